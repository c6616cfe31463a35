// The chart panel's display scaling: factors from the display settings,
// the scaled sizes of the header, bottom bar, full overlay and monitor, and
// the merge of the chart-panel settings handed to the view.
#include <QLabel>
#include <QLayout>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

#include "charting/native/native_chart_view.h"
#include "core/value_rules.h"
#include "theming/widget_style.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/chart_panel/price_scale_toggle.h"

namespace vantrel {

double ChartPanel::chart_display_scale(const char* key, double fallback) const {
  return scale_.factor(key, fallback);
}

int ChartPanel::chart_scaled_px(const char* key, double base, int minimum, int maximum) const {
  return scale_.px(key, base, minimum, maximum);
}

void ChartPanel::apply_display_settings(const Json& settings) {
  // Stored before anything else, because the style sheets, fonts and pixel sizes worked out below
  // read their factors from scale_.
  scale_.set_settings(settings);
  _apply_styles();
  apply_theme(theme_mode_);
  trade_panel_->apply_scale(scale_);
  _apply_sdw_buttons_display_settings();
  _apply_live_feed_status_theme();
  _refresh_live_feed_status_text();
  _refresh_candle_close_status_text();
  _position_live_feed_status();
  _apply_status_toast_theme();
  _position_status_toast();
  _apply_ohlcv_panel_display_settings();
  _apply_full_loading_display_settings();
  _position_trade_panel();
  _position_full_loading();
  // The view gets the normalised settings held by scale_, not the raw argument, so it works from
  // the same values as the panel.
  if (view_) view_->apply_display_settings(scale_.settings());
}

// The header takes its new scale first and the margins and bars are placed afterwards.
// _apply_styles ends here, so a new style sheet is followed by this placing too.
void ChartPanel::_apply_chart_header_display_settings() {
  header_bar_->apply_scale(scale_);
  _update_overlay_content_margins();
  _position_header();
  _position_bottom_bar();
}

// At factor 1 the toggles are 28 px squares with 5 px between them; at factor 2 the side would be
// 56 and is held at 50. The bar is placed last because its contents have just changed size.
void ChartPanel::_apply_sdw_buttons_display_settings() {
  const char* key = "sdwButtonsScale";
  bottom_layout_->setSpacing(chart_scaled_px(key, 5, 1, 10));
  const int side = chart_scaled_px(key, 28, 14, 50);
  for (QToolButton* b : {btn_S_, btn_D_, btn_W_}) {
    b->setFixedSize(side, side);
    scale_.apply_font(b, key, 8.2, 5.2, 13.0);
  }
  price_scale_toggle_->setVisualSize(chart_scaled_px(key, 34, 16, 56), chart_scaled_px(key, 16, 8, 28));
  _position_bottom_bar();
}

// Only the mode "error", in any case and with outer blanks ignored, gives the red tints and the
// larger message; any other mode gets the loading look. At factor 1 the message is 24 px against
// 20 px, while at factor 2 both reach the limit of 36.
QString ChartPanel::full_loading_overlay_stylesheet(const QString& mode) const {
  const bool error = mode.trimmed().toLower() == QLatin1String("error");
  const char* key = "chartNotificationScale";
  const int message_font = chart_scaled_px(key, error ? 24 : 20, 15, 36);
  const int button_font = chart_scaled_px(key, 14, 10, 22);
  const int mpv = chart_scaled_px(key, 8, 5, 16), mph = chart_scaled_px(key, 16, 10, 30);
  const int bpv = chart_scaled_px(key, 8, 5, 16), bph = chart_scaled_px(key, 14, 9, 28);
  const int radius = chart_scaled_px(key, 10, 6, 18);
  // The two-string arg() fills %1 and %2 in one pass, and each later arg() fills the lowest number
  // left, so the calls must stay in the order of %3 to %9. The radius in %6 serves the message and
  // the button alike.
  return QStringLiteral(
             "QWidget#fullLoadingOverlay { background: %1; }"
             "QLabel#fullLoadingMessage { background: %2; color: white; font-weight: bold; font-size: %3px;"
             " padding: %4px %5px; border-radius: %6px; }"
             "QPushButton { background: rgba(255,255,255,26); color: white; border: 1px solid "
             "rgba(255,255,255,89);"
             " padding: %7px %8px; border-radius: %6px; font-size: %9px; }"
             "QPushButton:hover { background: rgba(255,255,255,41); }"
             "QPushButton:pressed { background: rgba(255,255,255,20); }")
      .arg(error ? QStringLiteral("rgba(120,0,0,115)") : QStringLiteral("rgba(0,0,0,36)"),
           error ? QStringLiteral("rgba(72,0,0,82)") : QStringLiteral("rgba(0,0,0,72)"))
      .arg(message_font)
      .arg(mpv)
      .arg(mph)
      .arg(radius)
      .arg(bpv)
      .arg(bph)
      .arg(button_font);
}

// Both sheets are rebuilt before the null check, so they follow the current factor even while
// there is no overlay to style.
void ChartPanel::_apply_full_loading_display_settings() {
  overlay_style_loading_ = full_loading_overlay_stylesheet(QStringLiteral("loading"));
  overlay_style_error_ = full_loading_overlay_stylesheet(QStringLiteral("error"));
  if (!full_loading_overlay_) return;
  theming::set_style_sheet(full_loading_overlay_, full_loading_overlay_mode_ == QLatin1String("error")
                                                      ? overlay_style_error_
                                                      : overlay_style_loading_);
  const int margin = chart_scaled_px("chartNotificationScale", 18, 10, 34);
  if (QLayout* layout = full_loading_overlay_->layout())
    layout->setContentsMargins(margin, margin, margin, margin);
  _sync_full_loading_message_width();
}

// Compares theme_mode_ as it stands, relying on apply_theme having trimmed and lowered it. It runs
// for a theme change as well as a scale change, since the sheet holds both the colour and the
// sizes.
void ChartPanel::_apply_ohlcv_panel_display_settings() {
  const char* key = "ohlcvPanelScale";
  const bool light = theme_mode_ == QLatin1String("light");
  theming::set_style_sheet(
      gateway_monitor_label_,
      QStringLiteral("QLabel#brokerGatewayMonitor { background: transparent; color: %1; font-size: %2px;"
                     " line-height: %3px; font-family: Consolas, 'Cascadia Mono', 'Segoe UI', Arial; }")
          .arg(light ? QStringLiteral("rgba(31,41,55,155)") : QStringLiteral("rgba(226,235,246,138)"))
          .arg(chart_scaled_px(key, 14, 10, 24))
          .arg(chart_scaled_px(key, 16, 12, 28)));
  scale_.apply_font(gateway_monitor_label_, key, 10.0, 7.5, 17.0);
  _position_broker_gateway_monitor();
}

// Anything but an object clears the overrides. They are only stored here and reach the view with
// the next apply_chart_panel_settings.
void ChartPanel::set_panel_overrides(const Json& overrides) {
  panel_overrides_ = overrides.is_object() ? overrides : Json::object();
}

// Flattens the sections into one object for the view: the theme's entries, then the shared ones,
// then this panel's overrides, a later entry winning. A gridColor in the overrides therefore
// replaces the one from the theme section.
void ChartPanel::apply_chart_panel_settings(const Json& settings, const QString& theme_mode) {
  const QString mode = theme_mode.trimmed().toLower();
  // A blank mode counts as dark; any other word than "dark" reads the light section.
  const char* theme_key = mode.isEmpty() || mode == QLatin1String("dark") ? "dark" : "light";
  Json merged = Json::object();
  // Replaces whole values: a nested object takes the place of an earlier one and is not merged
  // with it. A part that is no object adds nothing.
  const auto lay = [&merged](const Json& part) {
    if (!part.is_object()) return;
    for (const auto& [k, v] : part.items()) merged[k] = v;
  };
  // A named null value for the two references below to bind to when a section is missing; being no
  // object, it is skipped by lay and by the later checks.
  const Json empty;
  const Json& theme_part =
      settings.is_object() && settings.contains(theme_key) ? settings.at(theme_key) : empty;
  const Json& shared = settings.is_object() && settings.contains("shared") ? settings.at("shared") : empty;
  lay(theme_part);
  lay(shared);
  if (!panel_overrides_.empty()) lay(panel_overrides_);
  if (view_) view_->apply_chart_panel_settings(merged);
  // The toggle follows the shared section alone, not the panel's overrides, and keeps its state
  // when the key is absent. Its signals are blocked so that setting it from here does not run the
  // handlers of a click.
  if (shared.is_object() && shared.contains("showPriceTimeBar")) {
    const QSignalBlocker blocker(price_scale_toggle_);
    price_scale_toggle_->setChecked(truthy(shared.at("showPriceTimeBar")));
    _position_bottom_bar();
  }
  // A shared object without a usable tradePanelTools still passes an empty object on; without a
  // shared object the call is left out.
  if (shared.is_object()) {
    const auto it = shared.find("tradePanelTools");
    set_trade_panel_tools_visibility(it != shared.end() && it->is_object() ? *it : Json::object());
  }
}

}  // namespace vantrel
