// The chart panel's own colours: gold on near-black in the dark theme, dark
// grey on white in the light one, with a translucent floating trade panel.
#include <QLabel>
#include <QToolButton>

#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_palette.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"

namespace vantrel {
// At factor 1 the combo boxes get 6 px of side padding, an 8 px radius and a 10 px radius for the
// list. The sheet is set on the panel itself and so reaches its child widgets, which is why the
// header's sizes and positions are applied again after it.
void ChartPanel::_apply_styles() {
  const char* key = "chartHeaderScale";
  const int pad = chart_scaled_px(key, 6, 4, 12);
  const int radius = chart_scaled_px(key, 8, 5, 12);
  const int popup = chart_scaled_px(key, 10, 6, 16);
  theming::set_style_sheet(
      this, QStringLiteral("QWidget#chartPanelRoot { background: transparent; }"
                           "QWidget#chartOverlay { background: transparent; }"
                           "QWidget#chartHeader { border-radius: 0px; }"
                           "QWidget#chartBottomBar { background: transparent; }"
                           "QComboBox { padding: 0px %1px; border-radius: %2px; }"
                           "QComboBox QLineEdit { background: transparent; border: none; padding: 0px 2px;"
                           " margin: 0px; }"
                           "QComboBox QAbstractItemView { padding: 4px; border-radius: %3px; }")
                .arg(pad)
                .arg(radius)
                .arg(popup));
  _apply_chart_header_display_settings();
}

// Asks settings_theme_mode_ afresh instead of reusing theme_mode_, so a changed setting is picked
// up.
void ChartPanel::_apply_toolbar_theme() {
  apply_theme(to_qstring(settings_theme_mode_()));
}

// Only the border of a checked toggle takes a theme colour; the hover fill is the same in both
// themes.
QString chart_panel_toggle_sheet(bool light) {
  return QStringLiteral(
             "QToolButton { border: none; background: transparent; font-weight: bold; }"
             "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 6px; }"
             "QToolButton:checked { border: 2px solid %1; border-radius: 6px; }")
      .arg(QString::fromLatin1(chart_panel_colors(light).active_border));
}

void ChartPanel::apply_theme(const QString& mode) {
  const QString m = mode.trimmed().toLower();
  // Set before the steps below, because _apply_ohlcv_panel_display_settings reads the member. A
  // blank mode becomes dark, and any other word than "light" is drawn with the dark colours.
  theme_mode_ = m.isEmpty() ? QStringLiteral("dark") : m;
  const bool light = theme_mode_ == QLatin1String("light");
  const QString toggle_sheet = chart_panel_toggle_sheet(light);
  for (QToolButton* b : {btn_S_, btn_D_, btn_W_}) theming::set_style_sheet(b, toggle_sheet);
  header_bar_->apply_theme(light);
  _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _apply_ohlcv_panel_display_settings();
  trade_panel_->apply_theme(light, scale_);
  _apply_status_toast_theme();
  // Sizes follow the colours, so a theme change alone also leaves the header and toggles at the
  // current scale.
  _apply_chart_header_display_settings();
  _apply_sdw_buttons_display_settings();
  trade_panel_->apply_scale(scale_);
  // Placed last, once the trade panel has both its theme and its scale.
  trade_panel_->place_corner_buttons();
}

}  // namespace vantrel
