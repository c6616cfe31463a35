#include "theming/theme_manager.h"

#include <QApplication>
#include <QPointer>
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

// Qt answers a new application sheet by re-polishing every widget once for
// itself and once more for each polished ancestor, so a deep window is styled
// many times over. Dropping the style's caches first leaves Qt nothing to
// revisit; each widget it had styled, with everything under it, is then
// polished once, parents first.
void repolish_once(QWidget* widget, bool styled_above) {
  const bool visit = styled_above || widget->testAttribute(Qt::WA_StyleSheet);
  if (visit) {
    widget->style()->polish(widget);
    QEvent change(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &change);
  }
  QList<QPointer<QWidget>> children;
  for (QObject* child : widget->children()) {
    if (child->isWidgetType()) children.append(static_cast<QWidget*>(child));
  }
  for (const QPointer<QWidget>& child : children) {
    if (child) repolish_once(child, visit);
  }
}

void set_application_style_sheet(QApplication* app, const QString& sheet) {
  QStyle* style = QApplication::style();
  const bool by_hand = style && style->inherits("QStyleSheetStyle") && !sheet.isEmpty();
  if (by_hand) style->unpolish(app);
  app->setStyleSheet(sheet);
  if (!by_hand) return;
  // Windows with a parent (popups, dialogs) are reached through it.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (!window->parentWidget() && window->windowType() != Qt::Desktop) repolish_once(window, false);
  }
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
  theme_manager_cpp::set_application_style_sheet(app, render_stylesheet(normalized));
  app->setProperty(APPLIED_THEME_PROPERTY, to_qstring(normalized));
  theme_manager_cpp::colour_title_bars(normalized);
  return true;
}

bool application_theme_is_light() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && is_light_mode(to_std(app->property(THEME_PROPERTY).toString()));
}

}  // namespace vantrel::theming
