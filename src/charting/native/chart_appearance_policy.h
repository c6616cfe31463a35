#pragma once
// Pure rules of the chart's look and tuning: chart type, grid pen, tuning
// values and UI-scale rounding.
#include <QColor>
#include <QPen>
#include <QString>
#include <optional>

#include "core/json.h"

namespace vantrel::charting {

// The settings value, or nothing when missing, null or empty text.
std::optional<Json> chart_panel_value(const Json& settings, const char* key);

// "line" when the text holds "line", else "hollow" when it holds "hollow",
// else "candlestick" (missing: "Candlestick").
QString chart_type_value(const Json& settings);

// gridLineWidth within 0.5..2.0; 1.0 when not a number.
double chart_grid_line_width(const Json& settings);
// The grid colour with its alpha rule: opaque becomes 88 (dark) or 84
// (light); below 52 (dark) or 46 (light) is raised to that floor. Text that
// Qt cannot parse gives the palette grid colour.
QColor chart_grid_color(const QString& text, const QColor& palette_grid, bool light);
// Cosmetic, dotted 1 on 3.5 off.
QPen chart_grid_pen(const QColor& color, double width);

struct OverlayRedrawTiming {
  int fps = 60;
  int interval_ms = 17;
};
// overlayRedrawFps: 0 or none counts 60, within 12..120; the interval is
// ceil(1000 / fps) within 8..84 ms. Nothing for a value that is not a number.
std::optional<OverlayRedrawTiming> overlay_redraw_timing(const Json& value);

struct PerfTuning {
  int update_flush_ms = 500;
  int crosshair_sync_fps = 20;
  int live_ui_refresh_interval_ms = 50;
  int mouse_rate = 20;
};
PerfTuning perf_tuning_plan(const Json& update_flush_ms, const Json& crosshair_fps);

// max(50, ms); 500 when not a number.
int view_state_persist_ms_value(const Json& ms);

// base x factor (clamped 0.5..2.0, 1.0 when 0 or not finite), halves to
// even, within [min_px, max_px].
int scaled_ui_px(double factor, double base, int min_px, int max_px);
// The same with the base divided by the factor.
int display_zoom_neutral_cursor_px(double factor, double base, int min_px, int max_px);

}  // namespace vantrel::charting
