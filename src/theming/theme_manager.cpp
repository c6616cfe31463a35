#include "theming/theme_manager.h"

#include <QApplication>
#include <QStyle>
#include <QWidget>

#include "core/json.h"
#include "theming/palette.h"
#include "theming/stylesheet.h"
#include "theming/tokens.h"
#include "theming/window_chrome.h"

namespace vantrel::theming {
namespace theme_manager_cpp {

void colour_title_bars(const std::string& mode) {
  for (QWidget* window : QApplication::topLevelWidgets()) apply_native_title_bar_theme(window, mode);
}

void ensure_fusion_style(QApplication* app) {
  if (app->property(FUSION_READY_PROPERTY).toBool()) return;
  const QStyle* style = QApplication::style();
  const bool fusion = style && style->name().trimmed().toLower() == QStringLiteral("fusion");
  if (!fusion) QApplication::setStyle(QStringLiteral("Fusion"));
  app->setProperty(FUSION_READY_PROPERTY, true);
}

}  // namespace theme_manager_cpp

bool apply_theme(QApplication* app, std::string_view mode, bool force) {
  if (!app) return false;
  const std::string normalized = normalize_theme_mode(mode);
  if (!force && to_std(app->property(APPLIED_THEME_PROPERTY).toString()) == normalized) {
    theme_manager_cpp::colour_title_bars(normalized);
    return false;
  }
  app->setProperty(THEME_PROPERTY, to_qstring(normalized));
  theme_manager_cpp::ensure_fusion_style(app);
  QApplication::setPalette(build_palette(tokens_for(normalized)));
  app->setStyleSheet(render_stylesheet(normalized));
  app->setProperty(APPLIED_THEME_PROPERTY, to_qstring(normalized));
  theme_manager_cpp::colour_title_bars(normalized);
  return true;
}

bool application_theme_is_light() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && is_light_mode(to_std(app->property(THEME_PROPERTY).toString()));
}

}  // namespace vantrel::theming
