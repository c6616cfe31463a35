/*
 * Turns loosely typed settings and raw numbers into values the chart can draw with, so unusable
 * input ends in a default, a limit or no value. Panel settings go through one lookup that treats
 * missing, null and empty text alike; numbers are then converted, defaulted and clamped. The
 * functions keep no state between calls.
 */
#include "charting/native/chart_appearance_policy.h"

#include <algorithm>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel::charting {
namespace chart_appearance_policy_cpp {

double clamped_factor(double factor) {
  // A negative factor is finite and not zero, so it becomes 0.5. The result is never zero, which
  // the division in display_zoom_neutral_cursor_px relies on.
  return std::isfinite(factor) && factor != 0.0 ? std::clamp(factor, 0.5, 2.0) : 1.0;
}

}  // namespace chart_appearance_policy_cpp

std::optional<Json> chart_panel_value(const Json& settings, const char* key) {
  if (!settings.is_object()) return std::nullopt;
  const auto it = settings.find(key);
  if (it == settings.end() || it->is_null()) return std::nullopt;
  if (it->is_string() && it->get_ref<const std::string&>().empty()) return std::nullopt;
  return *it;
}

QString chart_type_value(const Json& settings) {
  const auto v = chart_panel_value(settings, "chartType");
  const QString text = QString::fromStdString(v ? to_text(*v) : "Candlestick").trimmed().toLower();
  if (text.contains("line")) return "line";
  if (text.contains("hollow")) return "hollow";
  return "candlestick";
}

double chart_grid_line_width(const Json& settings) {
  const auto v = chart_panel_value(settings, "gridLineWidth");
  const auto n = v ? to_number(*v) : std::optional<double>(1.0);
  if (!n || !std::isfinite(*n)) return 1.0;
  return std::clamp(*n, 0.5, 2.0);
}

QColor chart_grid_color(const QString& text, const QColor& palette_grid, bool light) {
  QColor c(text.trimmed());
  if (!c.isValid()) c = palette_grid;
  const int floor = light ? 46 : 52;
  if (c.alpha() == 255) {
    c.setAlpha(light ? 84 : 88);
  } else if (c.alpha() < floor) {
    c.setAlpha(floor);
  }
  return c;
}

QPen chart_grid_pen(const QColor& color, double width) {
  QPen pen(color, width);
  pen.setCosmetic(true);
  // Qt counts dashes in pen widths, so a width of 2 gives 2 on and 7 off.
  pen.setDashPattern({1.0, 3.5});
  return pen;
}

std::optional<OverlayRedrawTiming> overlay_redraw_timing(const Json& value) {
  int fps = 60;
  if (!value.is_null()) {
    const auto n = to_int(value);
    if (!n) return std::nullopt;
    // Clamped as long long before narrowing to int, so a huge number gives 120 and does not wrap.
    fps = *n == 0 ? 60 : int(std::clamp<long long>(*n, 12, 120));
  }
  fps = std::clamp(fps, 12, 120);
  return OverlayRedrawTiming{fps, std::clamp(int(std::ceil(1000.0 / fps)), 8, 84)};
}

PerfTuning perf_tuning_plan(const Json& update_flush_ms, const Json& crosshair_fps) {
  PerfTuning t;
  const auto flush = to_int(update_flush_ms);
  t.update_flush_ms = flush ? int(std::max<long long>(16, *flush)) : 500;
  const auto fps = to_int(crosshair_fps);
  t.crosshair_sync_fps = fps ? int(std::clamp<long long>(*fps, 5, 120)) : 20;
  // The refresh has its own range of 20 to 60 fps: a crosshair rate of 5 still gives 50 ms, and
  // 120 is held to 60, giving 17 ms.
  const int live_fps = std::clamp(t.crosshair_sync_fps, 20, 60);
  t.live_ui_refresh_interval_ms = std::clamp(int(std::ceil(1000.0 / live_fps)), 16, 50);
  t.mouse_rate = t.crosshair_sync_fps;
  return t;
}

int view_state_persist_ms_value(const Json& ms) {
  const auto n = to_int(ms);
  return n ? int(std::max<long long>(50, *n)) : 500;
}

int scaled_ui_px(double factor, double base, int min_px, int max_px) {
  const double f = chart_appearance_policy_cpp::clamped_factor(factor);
  // At factor 0.5 a base of 5 gives 2.5, which rounds to 2. The pixel limits apply last and need
  // min_px no greater than max_px.
  return std::clamp(int(round_half_even(base * f)), min_px, max_px);
}

int display_zoom_neutral_cursor_px(double factor, double base, int min_px, int max_px) {
  const double f = chart_appearance_policy_cpp::clamped_factor(factor);
  return std::clamp(int(round_half_even(base / f)), min_px, max_px);
}

}  // namespace vantrel::charting
