#include "ui/common/connection_indicators.h"

#include <QString>

namespace vantrel {

namespace status_bar {

std::string normalize_connection_state(std::string_view state) {
  const QString s = QString::fromUtf8(state.data(), static_cast<qsizetype>(state.size())).trimmed().toLower();
  if (s == QLatin1String("connected") || s == QLatin1String("connecting")) return s.toStdString();
  return "disconnected";
}

}  // namespace status_bar

}  // namespace vantrel
