#include "ui/common/screen_diagnostics.h"

#include <QGuiApplication>
#include <QScreen>

#include "core/diagnostic_traces.h"

namespace vantrel {

Json collect_qt_screens() {
  Json screens = Json::array();
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return screens;
  for (const QScreen* screen : QGuiApplication::screens()) {
    if (!screen) continue;
    const QRect geometry = screen->geometry();
    const QRect available = screen->availableGeometry();
    screens.push_back({{"name", screen->name().toStdString()},
                       {"size", {geometry.width(), geometry.height()}},
                       {"position", {geometry.x(), geometry.y()}},
                       {"available_size", {available.width(), available.height()}},
                       {"logical_dpi", screen->logicalDotsPerInch()},
                       {"device_pixel_ratio", screen->devicePixelRatio()},
                       {"refresh_rate", screen->refreshRate()}});
  }
  return screens;
}

void install_screen_diagnostics() {
  set_qt_screen_info_provider(&collect_qt_screens);
}

}  // namespace vantrel
