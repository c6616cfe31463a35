#include "bootstrap/display_zoom.h"

#include <QByteArray>
#include <QtGlobal>

#include <cmath>

namespace vantrel::bootstrap {

double apply_display_zoom_env(double scale) {
  if (!std::isfinite(scale) || std::fabs(scale - 1.0) < 0.005) {
    qunsetenv("QT_SCALE_FACTOR");
    qunsetenv("QT_SCALE_FACTOR_ROUNDING_POLICY");
    return std::isfinite(scale) ? scale : 1.0;
  }
  qputenv("QT_SCALE_FACTOR_ROUNDING_POLICY", "RoundPreferFloor");
  qputenv("QT_SCALE_FACTOR", QByteArray::number(scale, 'f', 2));
  return scale;
}

}  // namespace vantrel::bootstrap
