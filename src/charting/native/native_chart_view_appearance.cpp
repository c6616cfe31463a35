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

QColor NativeChartView::chart_color(const char* key, const QColor& fallback) const {
  const auto v = chart_panel_value(chart_panel_settings_, key);
  if (!v) return fallback;
  return QColor(QString::fromStdString(to_text(*v)).trimmed());
}

QColor NativeChartView::chart_background_color() const {
  return chart_color("backgroundColor", chart_theme(theme_.toStdString()).background);
}

QColor NativeChartView::chart_price_text_color() const {
  return chart_color("priceTimeTextColor", chart_theme(theme_.toStdString()).text);
}

QColor NativeChartView::chart_up_color() const {
  return chart_color("upColor", chart_theme(theme_.toStdString()).bull);
}

QColor NativeChartView::chart_down_color() const {
  return chart_color("downColor", chart_theme(theme_.toStdString()).bear);
}

QString NativeChartView::chart_last_price_text_color() const {
  const auto v = chart_panel_value(chart_panel_settings_, "lastPriceBoxTextColor");
  return v ? QString::fromStdString(to_text(*v)) : QString("#ffffff");
}

QColor NativeChartView::chart_grid_color() const {
  const auto v = chart_panel_value(chart_panel_settings_, "gridColor");
  const QColor palette = chart_theme(theme_.toStdString()).grid;
  return charting::chart_grid_color(v ? QString::fromStdString(to_text(*v)) : palette.name(QColor::HexArgb),
                                    palette, theme_ == "light");
}

bool NativeChartView::chart_grid_visible() const {
  const auto v = chart_panel_value(chart_panel_settings_, "showGrid");
  return v ? truthy(*v) : true;
}

double NativeChartView::chart_grid_line_width() const {
  return charting::chart_grid_line_width(chart_panel_settings_);
}

QPen NativeChartView::chart_grid_pen() const {
  return charting::chart_grid_pen(chart_grid_color(), chart_grid_line_width());
}

void NativeChartView::set_theme(const QString& theme) {
  magnet_.clear_hunt_marks();
  theme_ = theme.trimmed().toLower() == "light" ? "light" : "dark";
  viewport_.apply_zoom_box_style();
  _apply_tf_quick_style();
  const QPen line_pen(chart_theme(theme_.toStdString()).line, 1.0);
  crosshair_.set_line_pen(line_pen);
  replay_.apply_theme();
  drawings_->apply_drawing_properties_panel_theme();
  drawings_->render_drawings();
  drawings_->refresh_drawing_focus_ui();
  if (!_defer_render_while_suspended()) _render_current_data(false, true);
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
  chart_panel_settings_ = settings.is_object() ? settings : Json::object();
  const auto it = chart_panel_settings_.find("showPriceTimeBar");
  if (it != chart_panel_settings_.end()) set_price_scale_visible(!it->is_null() && truthy(*it));
  _apply_chart_panel_visual_settings();
}

void NativeChartView::_apply_chart_panel_visual_settings() {
  plot_->setBackground(chart_background_color());
  const QPen text_pen(chart_price_text_color());
  for (plot::AxisItem* axis :
       {static_cast<plot::AxisItem*>(time_axis_), static_cast<plot::AxisItem*>(price_axis_)}) {
    axis->setTextPen(text_pen);
    axis->setPen(text_pen);
  }
  chart_type_ = charting::chart_type_value(chart_panel_settings_);
  QColor line = chart_up_color();
  if (!line.isValid()) line = chart_theme(theme_.toStdString()).selection;
  QPen pen(line, 1.4);
  pen.setCosmetic(true);
  line_item_->setPen(pen);
  _update_right_axis_width();
  grid_overlay_->sync_geometry();
  _rebuild_session_overlay_payload();
  if (!_defer_render_while_suspended()) _refresh_candle_render_window(true);
  _update_last_price_line();
  crosshair_.apply_badge_style();
}

bool NativeChartView::price_scale_visible() const {
  return plot_->plotItem()->isAxisVisible(plot::PlotItem::AxisSide::Right);
}

void NativeChartView::set_price_scale_visible(bool visible) {
  plot_->plotItem()->showAxis(plot::PlotItem::AxisSide::Right, visible);
  if (!visible) {
    _set_vertical_pan_enabled(false);
    finish_price_scale_drag();
    _set_vertical_pan_enabled(false);
  }
  price_alerts_.refresh_items();
  trade_overlays_->refresh_managed_trade_overlays(false);
  trade_overlays_->refresh_trade_cursor();
  _update_last_price_line();
  last_price_overlay_->sync_geometry();
  ask_price_overlay_->sync_geometry();
}

void NativeChartView::apply_perf_config(const Json& config) {
  if (!config.is_object()) return;
  const auto number = [&](const char* key) -> std::optional<double> {
    const auto it = config.find(key);
    if (it == config.end()) return std::nullopt;
    const auto n = to_number(*it);
    return n && std::isfinite(*n) ? n : std::nullopt;
  };
  if (const auto v = number("panSpeedX")) pan_speed_x_ = std::max(0.1, *v);
  if (const auto v = number("panSpeedY")) pan_speed_y_ = std::max(0.1, *v);
  if (const auto v = number("wheelZoomSpeed")) wheel_zoom_speed_ = std::clamp(*v, 0.2, 4.0);
  if (const auto it = config.find("overlayRedrawFps"); it != config.end()) {
    if (const auto t = overlay_redraw_timing(*it)) {
      overlay_redraw_fps_ = t->fps;
      viewport_.refresh_pass().set_interval_ms(t->interval_ms);
    }
  }
  magnet_.apply_settings(config);
}

void NativeChartView::set_perf_tuning(const Json& update_flush_ms, const Json& crosshair_sync_fps) {
  const PerfTuning t = perf_tuning_plan(update_flush_ms, crosshair_sync_fps);
  update_flush_ms_ = t.update_flush_ms;
  crosshair_sync_fps_ = t.crosshair_sync_fps;
  live_ui_refresh_interval_ms_ = t.live_ui_refresh_interval_ms;
  if (t.mouse_rate != mouse_proxy_rate_limit_) set_mouse_proxy_rate(t.mouse_rate);
}

void NativeChartView::set_mouse_proxy_rate(double rate) {
  mouse_proxy_rate_limit_ = rate;
  if (disposed_) return;
  // The new proxy follows before the old one lets go, so no move is lost.
  auto* proxy = new plot::SignalProxy(rate, this, &clock_);
  proxy->follow(plot_->plotScene(), &plot::PlotScene::sigMouseMoved);
  connect(proxy, &plot::SignalProxy::sigDelayed, this, &NativeChartView::_on_mouse_moved);
  plot::SignalProxy* old = std::exchange(mouse_proxy_, proxy);
  if (old) {
    old->disconnect();
    old->deleteLater();
  }
}

void NativeChartView::set_view_state_persist_ms(const Json& ms) {
  view_state_persist_ms_ = view_state_persist_ms_value(ms);
}

void NativeChartView::apply_display_settings(const Json& settings) {
  display_settings_ = display_settings::normalize_display_settings(settings);
  _apply_axis_display_settings();
  _apply_axis_tag_display_settings();
  tools_panel_.apply_display_settings();
}

double NativeChartView::chart_display_scale(const char* key, double fallback) const {
  const auto it = display_settings_.find(key);
  if (it == display_settings_.end()) return fallback;
  const auto n = to_number(*it);
  return n && std::isfinite(*n) ? *n : fallback;
}

int NativeChartView::chart_scaled_px(const char* key, double base, int min_px, int max_px) const {
  return std::clamp(int(round_half_even(base * chart_display_scale(key))), min_px, max_px);
}

QFont NativeChartView::chart_axis_font(const char* key, double base_pt, double min_pt, double max_pt) const {
  QFont f = QApplication::font();
  f.setPointSizeF(std::clamp(base_pt * chart_display_scale(key), min_pt, max_pt));
  return f;
}

void NativeChartView::_apply_axis_display_settings() {
  const QFont price_font = chart_axis_font("priceAxisFontScale", 10, 7.5, 18);
  const QFont time_font = chart_axis_font("timeAxisFontScale", 10, 7.5, 18);
  price_axis_->setTickFont(price_font);
  time_axis_->setTickFont(time_font);
  time_axis_->setTickTextOffset(chart_scaled_px("timeAxisFontScale", 5, 3, 10));
  time_axis_->setHeight(chart_scaled_px("timeAxisFontScale", 40, 30, 66));
  right_axis_width_signature_.clear();
  _update_right_axis_width();
  price_axis_->update();
  time_axis_->update();
}

void NativeChartView::_apply_axis_tag_display_settings() {
  const double s = chart_display_scale("axisTagsScale");
  drawings_->render_drawings();
  for (LastPriceOverlayItem* tag : {last_price_overlay_, ask_price_overlay_}) tag->set_display_scale(s);
  replay_selection_time_tag_->set_display_scale(s);
  _update_right_axis_width();
  _update_last_price_line();
  crosshair_.apply_badge_style();
  crosshair_.update_badges();
}

void NativeChartView::_apply_native_chart_viewport_backend() {
  native_chart_viewport_backend_ = "raster";
  const QString mode =
      qEnvironmentVariable("VANTREL_NATIVE_CHART_VIEWPORT_MODE", "raster").trimmed().toLower();
  if (mode != "opengl") return;
  // The plot widget checks that a GL context can be made and keeps the raster viewport otherwise.
  if (plot_->useOpenGL(true)) native_chart_viewport_backend_ = "opengl";
}

void NativeChartView::set_time_zone(const QString& zone_id) {
  const QString id = zone_id.trimmed().isEmpty() ? QString("system") : zone_id;
  display_time_zone_id_ = QString::fromStdString(resolve_zone_id(id.toStdString()).id);
  replay_.update_controls();
  time_axis_->refreshLabels();
  plot_->viewport()->update();
}

std::optional<QDateTime> NativeChartView::display_datetime(double timestamp) const {
  return charting::display_datetime(timestamp, display_time_zone_id_.toStdString());
}

QString NativeChartView::format_time_axis_value(double timestamp, long long span, bool day_boundary) const {
  const auto dt = display_datetime(timestamp);
  return dt ? charting::format_time_axis_value(*dt, span, day_boundary) : QString();
}

QString NativeChartView::format_crosshair_time_value(double timestamp) const {
  const auto dt = display_datetime(timestamp);
  return dt ? charting::format_crosshair_time_value(*dt) : QString();
}

}  // namespace vantrel::charting
