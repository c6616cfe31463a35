// The chart panel's own colours: gold on near-black in the dark theme, dark
// grey on white in the light one, with a translucent floating trade panel.
#include <QLabel>
#include <QToolButton>

#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel.h"
#include "ui/chart_panel_palette.h"

namespace vantrel {
namespace chart_panel_theme_cpp {

QString q(const char* text) {
  return QString::fromLatin1(text);
}

}  // namespace chart_panel_theme_cpp

// Sets the panel-wide geometry: padding, corner radii and the popup's corners, each scaled from
// the header setting. The chained arg() calls fill %1, %2 and %3 in that order, so the order must
// follow the sheet's markers.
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
  // Runs after the panel sheet is in place, because child widgets inherit that sheet and the
  // header settings are applied on top of it.
  _apply_chart_header_display_settings();
}

// Asks the settings for the current mode and runs the full theme pass, so a theme change goes
// through the same steps as a direct apply_theme call.
void ChartPanel::_apply_toolbar_theme() {
  apply_theme(to_qstring(settings_theme_mode_()));
}

// Builds one sheet for the whole trade panel from the light or dark palette. Rule order matters:
// where two selectors are equally specific the later one wins, so moving a block can change how
// hovered or checked buttons look.
QString ChartPanel::_trade_panel_stylesheet(bool light) const {
  using chart_panel_theme_cpp::q;
  const auto& c = light ? CHART_PANEL_LIGHT : CHART_PANEL_DARK;
  // The font size follows the trade panel's own scale setting, not the header's. The rule that
  // uses it covers all descendants of the panel, so it reaches the labels and inputs too.
  const int font = chart_scaled_px("tradePanelScale", 11, 8, 18);
  const QString type = QStringLiteral("QToolButton[role=\"tradeType\"]");
  const QString action = QStringLiteral("QPushButton[role=\"tradeAction\"]");
  QString s;
  s += QStringLiteral("QWidget#tradePanel { background: %1; border: 1px solid %2; border-radius: 10px; }")
           .arg(q(c.trade_bg), q(c.trade_border));
  s += QStringLiteral("QWidget#tradePanel * { font-size: %1px; }").arg(font);
  s += QStringLiteral("QFrame#tradeSectionDivider { background: %1; border: none; }").arg(q(c.divider));
  s += type +
       QStringLiteral(
           " { background: %1; border: 1px solid %2; border-radius: 0px; color: %3; padding: 0px 6px; }")
           .arg(q(c.control_bg), q(c.control_border), q(c.control_text));
  s += type + QStringLiteral(":hover { background: %1; }").arg(q(c.control_hover));
  // Placed after the hover rule, with equal weight, so a checked type button keeps the primary
  // colour while the pointer is over it.
  s += type + QStringLiteral(":checked { background: %1; border-color: %1; color: %2; font-weight: 700; }")
                  .arg(q(c.primary), q(c.primary_text));
  s += type +
       QStringLiteral("[segPos=\"left\"] { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }");
  s += type + QStringLiteral(
                  "[segPos=\"right\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px; }");
  s += type + QStringLiteral("[segPos=\"single\"] { border-radius: 5px; }");
  s += type + QStringLiteral("[segPos=\"mid\"] { border-radius: 0px; }");
  // Middle and right segments drop their left border, so joined buttons share a single 1-pixel
  // line instead of showing two side by side. Left and single segments keep all four borders.
  s += type + QStringLiteral("[segPos=\"mid\"], ") + type +
       QStringLiteral("[segPos=\"right\"] { border-left: none; }");
  s += QStringLiteral(
           "QToolButton[role=\"tradeCollapse\"] { border: none; border-radius: 8px; background: transparent; "
           "padding: 0px; }"
           "QToolButton[role=\"tradeCollapse\"]:hover { background: %1; }")
           .arg(q(c.control_hover));
  s += QStringLiteral(
           "QToolButton[role=\"tradeSettings\"] { border: none; border-radius: 7px; background: transparent; "
           "padding: 0px; }"
           "QToolButton[role=\"tradeSettings\"]:hover { background: %1; }")
           .arg(q(c.control_hover));
  // The checked rule comes last and sets the plain control background again, so a checked mini
  // button does not take the hover fill; its mark is the 2-pixel primary border.
  s +=
      QStringLiteral(
          "QToolButton[role=\"tradeMini\"] { background: %1; border: 1px solid %2; border-radius: 4px;"
          " padding: 0px; }"
          "QToolButton[role=\"tradeMini\"]:hover, QToolButton[role=\"tradeMini\"]:pressed { background: %3; }"
          "QToolButton[role=\"tradeMini\"]:checked { background: %1; border: 2px solid %4; }")
          .arg(q(c.control_bg), q(c.control_border), q(c.control_hover), q(c.primary));
  s += QStringLiteral(
           "QDoubleSpinBox#tradeLotInput { background: %1; border: 1px solid %2; border-radius: 0px;"
           " color: %3; padding: 0px; }"
           "QDoubleSpinBox#tradeLotInput:focus { border-color: %4; }"
           "QDoubleSpinBox#tradeLotInput[segPos=\"mid\"] { border-radius: 0px; border-left: none; }"
           "QDoubleSpinBox#tradeLotInput QLineEdit { background: transparent; border: none; color: %3;"
           " padding: 0px 8px; }")
           .arg(q(c.control_bg), q(c.control_border), q(c.control_text), q(c.primary));
  // The base look for action buttons, with square corners. The segment rules below round only the
  // outer corners, and the side rules replace the background for sell and buy.
  s += action + QStringLiteral(
                    " { background: %1; border: 1px solid %2; border-radius: 0px; padding: 0px 6px;"
                    " font-weight: 700; color: %3; }")
                    .arg(q(c.control_bg), q(c.control_border), q(c.action_text));
  s += action +
       QStringLiteral("[segPos=\"left\"] { border-top-left-radius: 5px; border-bottom-left-radius: 5px; }");
  s += action + QStringLiteral(
                    "[segPos=\"right\"] { border-top-right-radius: 5px; border-bottom-right-radius: 5px;"
                    " border-left: none; }");
  s += action + QStringLiteral("[segPos=\"mid\"] { border-radius: 0px; border-left: none; }");
  s += action + QStringLiteral(":hover { background: %1; }").arg(q(c.control_hover));
  // A side rule weighs as much as the plain action hover rule above and comes later, so it would
  // hide that hover colour. Each side therefore has its own hover rule, raising the alpha from 128
  // to 160 of 255, about 50 to 63 percent.
  s += action + QStringLiteral("[side=\"sell\"] { background: rgba(239,83,80,128); }");
  s += action + QStringLiteral("[side=\"sell\"]:hover { background: rgba(239,83,80,160); }");
  s += action + QStringLiteral("[side=\"buy\"] { background: rgba(38,166,154,128); }");
  s += action + QStringLiteral("[side=\"buy\"]:hover { background: rgba(38,166,154,160); }");
  return s;
}

// Hover sets only the background and checked sets only the border, so a checked button under the
// pointer shows both. The hover tint is the same faint white in both modes; only the checked
// border depends on the theme.
QString chart_panel_toggle_sheet(bool light) {
  return QStringLiteral(
             "QToolButton { border: none; background: transparent; font-weight: bold; }"
             "QToolButton:hover { background: rgba(255,255,255,20); border-radius: 6px; }"
             "QToolButton:checked { border: 2px solid %1; border-radius: 6px; }")
      .arg(QString::fromLatin1(chart_panel_colors(light).active_border));
}

// Repaints the whole panel for a mode. The bottom-bar buttons, header bar and trade panel must
// exist by now, since they are used without a check.
void ChartPanel::apply_theme(const QString& mode) {
  const QString m = mode.trimmed().toLower();
  // The trimmed, lower-cased text is kept as given, and blank becomes "dark". Only "light" selects
  // the light palette: "sepia" would be stored as "sepia" but drawn dark. The field is set before
  // the refresh calls below, so they run with the new mode in place.
  theme_mode_ = m.isEmpty() ? QStringLiteral("dark") : m;
  const bool light = theme_mode_ == QLatin1String("light");
  const QString toggle_sheet = chart_panel_toggle_sheet(light);
  // Each button gets its own sheet, which takes precedence over the rules inherited from the
  // panel.
  for (QToolButton* b : {btn_S_, btn_D_, btn_W_}) theming::set_style_sheet(b, toggle_sheet);
  header_bar_->apply_theme(light);
  _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _apply_ohlcv_panel_display_settings();
  theming::set_style_sheet(trade_panel_, _trade_panel_stylesheet(light));
  _update_trade_toggle_icon();
  _update_trade_settings_icon();
  _update_trade_mini_icons();
  _apply_status_toast_theme();
  // The display settings are applied after the new sheets and icons, so the user's sizes are laid
  // over the fresh theme rather than replaced by it.
  _apply_chart_header_display_settings();
  _apply_sdw_buttons_display_settings();
  _apply_trade_panel_display_settings();
  // Placed last, once the trade panel's display settings have been applied.
  _position_trade_toggle_btn();
}

}  // namespace vantrel
