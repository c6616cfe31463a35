// The chart view's look and tuning: palette and chart-panel settings, the
// price scale, tuning values, display scales, the viewport backend and the
// display time zone.
#include <QApplication>
#include <QOpenGLWidget>
#include <algorithm>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_appearance_policy.h"
#include "charting/native/chart_themes.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_axes.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/time_axis_item.h"
#include "charting/native/time_label_policy.h"
#include "core/display_settings.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/signal_proxy.h"

namespace vantrel::charting {

// Carries theme, panel settings, display scales and tuning values into the plot, its axes and the
// parts that draw on it. The public setters store a value in look_ or tuning_ first, because the
// private apply steps read it back from there. A theme change runs all three of those steps, while
// panel and display settings run only the ones they affect. Candle drawing first asks
// gate_.defer() and is skipped here when that returns true. The theme's own render keeps the
// current window rather than resetting the view.
void NativeChartView::set_theme(const QString& theme) {
  magnet_.clear_hunt_marks();
  look_.set_theme(theme);
  viewport_.apply_zoom_box_style();
  tf_input_.apply_style(look_.light());
  const QPen line_pen(chart_theme(look_.theme().toStdString()).line, 1.0);
  crosshair_.set_line_pen(line_pen);
  replay_.apply_theme();
  drawings_->apply_drawing_properties_panel_theme();
  drawings_->render_drawings();
  drawings_->refresh_drawing_focus_ui();
  if (!gate_.defer()) _render_current_data(false, true);
  trade_overlays_->refresh_managed_trade_overlays(false);
  trade_overlays_->refresh_trade_cursor();
  price_alerts_.refresh_items();
  _apply_chart_panel_visual_settings();
  _apply_axis_display_settings();
  _apply_axis_tag_display_settings();
  tools_panel_.apply_icons();
  sync_tool_action_states();
  tools_panel_.apply_display_settings();
}

void NativeChartView::apply_chart_panel_settings(const Json& settings) {
  look_.set_panel_settings(settings);
  const auto it = look_.panel_settings().find("showPriceTimeBar");
  // The key is looked up in the settings look_ now holds. A missing key leaves the scale's
  // visibility alone, while a null or falsy value hides it.
  if (it != look_.panel_settings().end()) set_price_scale_visible(!it->is_null() && truthy(*it));
  _apply_chart_panel_visual_settings();
}

// Expects the plot, both axes, the line layer and the grid overlay to exist. Text and axis lines
// share the price text colour, so the two axes cannot differ.
void NativeChartView::_apply_chart_panel_visual_settings() {
  scene_.plot()->setBackground(look_.background_color());
  const QPen text_pen(look_.price_text_color());
  for (plot::AxisItem* axis : {static_cast<plot::AxisItem*>(scene_.time_axis()),
                               static_cast<plot::AxisItem*>(scene_.price_axis())}) {
    axis->setTextPen(text_pen);
    axis->setPen(text_pen);
  }
  look_.take_chart_type();
  QColor line = look_.up_color();
  // Without a valid up colour the line chart falls back to the theme's selection colour.
  if (!line.isValid()) line = chart_theme(look_.theme().toStdString()).selection;
  QPen pen(line, 1.4);
  // A cosmetic pen stays 1.4 pixels wide at any zoom; otherwise the width would be scaled with the
  // plot's coordinates.
  pen.setCosmetic(true);
  layers_.line()->setPen(pen);
  price_lines_.update_right_axis_width();
  grid_overlay_->sync_geometry();
  sessions_.rebuild_payload();
  if (!gate_.defer()) layers_.refresh(true);
  price_lines_.update();
  crosshair_.apply_badge_style();
}

// The plot item holds this state; the view keeps no flag of its own that could drift from it.
bool NativeChartView::price_scale_visible() const {
  return scene_.plot()->plotItem()->isAxisVisible(plot::PlotItem::AxisSide::Right);
}

void NativeChartView::set_price_scale_visible(bool visible) {
  scene_.plot()->plotItem()->showAxis(plot::PlotItem::AxisSide::Right, visible);
  if (!visible) {
    _set_vertical_pan_enabled(false);
    finish_price_scale_drag();
    // Locks panning a second time because finishing an active drag unlocks it. Without this call,
    // hiding the scale in the middle of a drag would leave vertical panning on.
    _set_vertical_pan_enabled(false);
  }
  price_alerts_.refresh_items();
  trade_overlays_->refresh_managed_trade_overlays(false);
  trade_overlays_->refresh_trade_cursor();
  price_lines_.update();
  price_lines_.sync_geometry();
}

void NativeChartView::apply_perf_config(const Json& config) {
  if (!config.is_object()) return;
  // Gives no value for a key that is absent, not a number or not finite, so the tuning already in
  // force stays. One bad entry does not stop the others from being applied.
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    const auto n = to_number(*it);
    return n && std::isfinite(*n) ? n : std::nullopt;
  };
  // Pan speeds have a lower bound only, so 0 becomes 0.1 and 50 stays 50. The wheel speed is
  // bounded on both sides, so 10 becomes 4.0.
  if (const auto v = number("panSpeedX")) tuning_.pan_speed_x = std::max(0.1, *v);
  if (const auto v = number("panSpeedY")) tuning_.pan_speed_y = std::max(0.1, *v);
  if (const auto v = number("wheelZoomSpeed")) tuning_.wheel_zoom_speed = std::clamp(*v, 0.2, 4.0);
  if (const auto it = config.find("overlayRedrawFps"); it != config.end()) {
    // The frame rate and the refresh pass interval come from the same result and change together,
    // or not at all when the value is rejected.
    if (const auto t = overlay_redraw_timing(*it)) {
      tuning_.overlay_redraw_fps = t->fps;
      viewport_.refresh_pass().set_interval_ms(t->interval_ms);
    }
  }
  magnet_.apply_settings(config);
}

void NativeChartView::set_perf_tuning(const Json& update_flush_ms, const Json& crosshair_sync_fps) {
  const PerfTuning t = perf_tuning_plan(update_flush_ms, crosshair_sync_fps);
  tuning_.update_flush_ms = t.update_flush_ms;
  tuning_.crosshair_sync_fps = t.crosshair_sync_fps;
  tuning_.live_ui_refresh_interval_ms = t.live_ui_refresh_interval_ms;
  // The proxy is replaced only when its rate really changes, so repeated calls with equal settings
  // leave the pointer connection alone.
  if (t.mouse_rate != tuning_.mouse_proxy_rate_limit) set_mouse_proxy_rate(t.mouse_rate);
}

void NativeChartView::set_mouse_proxy_rate(double rate) {
  tuning_.mouse_proxy_rate_limit = rate;
  // After disposal the rate is still recorded, but no new proxy is connected to the scene.
  if (disposed_) return;
  // The new proxy follows before the old one lets go, so no move is lost.
  auto* proxy = new plot::SignalProxy(rate, this, &clock_);
  proxy->follow(scene_.plot()->plotScene(), &plot::PlotScene::sigMouseMoved);
  connect(proxy, &plot::SignalProxy::sigDelayed, this, &NativeChartView::_on_mouse_moved);
  plot::SignalProxy* old = std::exchange(mouse_proxy_, proxy);
  if (old) {
    // Disconnecting stops the old proxy's delayed signal from reaching the view at once. Deletion
    // waits for the event loop, so the old proxy stays valid if this runs inside one of its own
    // signals.
    old->disconnect();
    old->deleteLater();
  }
}

void NativeChartView::set_view_state_persist_ms(const Json& ms) {
  tuning_.view_state_persist_ms = view_state_persist_ms_value(ms);
}

void NativeChartView::apply_display_settings(const Json& settings) {
  look_.set_display_settings(settings);
  _apply_axis_display_settings();
  _apply_axis_tag_display_settings();
  tools_panel_.apply_display_settings();
}

// The price axis and the time axis are scaled by separate keys, so either can grow alone. The time
// axis takes its font, text offset and height from the same key, which keeps the labels in
// proportion to their strip.
void NativeChartView::_apply_axis_display_settings() {
  const QFont price_font = look_.axis_font("priceAxisFontScale", 10, 7.5, 18);
  const QFont time_font = look_.axis_font("timeAxisFontScale", 10, 7.5, 18);
  scene_.price_axis()->setTickFont(price_font);
  scene_.time_axis()->setTickFont(time_font);
  scene_.time_axis()->setTickTextOffset(look_.scaled_px("timeAxisFontScale", 5, 3, 10));
  scene_.time_axis()->setHeight(look_.scaled_px("timeAxisFontScale", 40, 30, 66));
  price_lines_.update_right_axis_width(true);
  scene_.price_axis()->update();
  scene_.time_axis()->update();
}

void NativeChartView::_apply_axis_tag_display_settings() {
  // One scale serves the price line tags and the replay selection tag. The right axis width and
  // the crosshair badges are refreshed after both have it.
  const double s = look_.display_scale("axisTagsScale");
  drawings_->render_drawings();
  price_lines_.set_display_scale(s);
  replay_selection_time_tag_->set_display_scale(s);
  price_lines_.update_right_axis_width();
  price_lines_.update();
  crosshair_.apply_badge_style();
  crosshair_.update_badges();
}

void NativeChartView::_apply_native_chart_viewport_backend() {
  // Raster is recorded first, so the tuning value is right on every way out; "opengl" replaces it
  // only once the plot widget has accepted the switch.
  tuning_.native_chart_viewport_backend = "raster";
  // Case and outer spaces are ignored, so " OpenGL " selects OpenGL. An unset variable or any
  // other text keeps raster.
  const QString mode =
      qEnvironmentVariable("VANTREL_NATIVE_CHART_VIEWPORT_MODE", "raster").trimmed().toLower();
  if (mode != "opengl") return;
  // The plot widget checks that a GL context can be made and keeps the raster viewport otherwise.
  if (scene_.plot()->useOpenGL(true)) tuning_.native_chart_viewport_backend = "opengl";
}

// The zone is stored before the replay controls and time labels are refreshed. No candles are
// loaded or rendered again here; the viewport is only asked to repaint.
void NativeChartView::set_time_zone(const QString& zone_id) {
  look_.set_time_zone(zone_id);
  replay_.update_controls();
  scene_.time_axis()->refreshLabels();
  scene_.plot()->viewport()->update();
}

}  // namespace vantrel::charting
