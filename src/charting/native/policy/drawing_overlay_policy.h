#pragma once
// What a chart draws next to a drawing besides its own line and handles:
// the level sets of Fibonacci and risk-reward drawings, the risk-reward
// targets, level lines and labels laid out in scene pixels and clipped to
// the data area, the ruler's measurement text, and the label size of tool
// labels. Pure functions; the view supplies maps and clipping as callbacks.
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

struct FibLevelSpec {
  double value = 0.0;
  bool visible = true;
  std::string color;  // empty: the drawing's stroke colour
};
struct RrTpLevelSpec {
  double value = 0.0;
  bool visible = true;
};
struct RrLevelDescriptor {
  std::string label;
  double price = 0.0;
  std::string line_color;
  std::string text_color;
};

std::vector<FibLevelSpec> default_fib_level_specs(const std::string& stroke_color = {});
std::vector<RrTpLevelSpec> default_rr_tp_level_specs();
// From the style's "fibLevels"; the defaults when nothing usable is stored.
std::vector<FibLevelSpec> fib_level_specs(const Json& shape, const std::string& stroke_color);
// From "rrTpLevels", else a count in "tpLevels" (1 to 10, 3 by default).
std::vector<RrTpLevelSpec> rr_tp_level_specs(const Json& shape);
// "SL", "E", then one target per visible level; none when the risk is zero.
std::vector<RrLevelDescriptor> rr_level_descriptors(const Json& entry, const Json& stop,
                                                    const std::vector<RrTpLevelSpec>& tp_levels,
                                                    const std::string& entry_color,
                                                    const std::string& risk_color,
                                                    const std::string& reward_color);
// (start, end) plot x; a drawing whose two times coincide spans three bars.
std::pair<double, double> rr_plot_x_bounds(const Json& t1, const Json& t2, const Json& bar_step);
// Three decimals without trailing zeros: "0.236", "1", "-0.27".
std::string fib_level_label(const Json& level);

struct LevelBandLine {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  std::string color;
  int width = 1;
  std::vector<double> dash;
};
struct LevelBandLabel {
  std::string text;
  double x = 0, y = 0;  // left edge, vertical centre
  std::string color;
  int font_size = 8;
};
struct LevelBandLayout {
  std::vector<LevelBandLine> lines;
  std::vector<LevelBandLabel> labels;
  // The form the level band item takes.
  Json lines_json() const;
  Json labels_json() const;
};
struct ScenePoint {
  double x = 0, y = 0;
};
struct ClampedLine {
  double left = 0, y = 0, right = 0;
};
using MapPlotPoint = std::function<std::optional<ScenePoint>(double plot_x, double price)>;
using ClampLine = std::function<std::optional<ClampedLine>(double x1, double y1, double x2, double y2)>;
using ClampLabel =
    std::function<std::optional<ScenePoint>(const std::string& text, double x, double y, int font_size)>;
struct LevelBandCallbacks {
  MapPlotPoint map_point;
  ClampLine clamp_line;
  ClampLabel clamp_label;
};
struct LevelBandStyle {
  std::string fallback_color;
  Json line_width = 1;
  bool selected = false;
  std::vector<double> dash;
  Json text_size = 8;
};
LevelBandLayout fib_level_band_layout(const std::vector<FibLevelSpec>& levels, const Json& t1, const Json& p1,
                                      const Json& t2, const Json& p2, const Json& bar_step,
                                      const LevelBandStyle& style, bool show_text,
                                      const LevelBandCallbacks& callbacks);
LevelBandLayout rr_level_band_layout(const std::vector<RrLevelDescriptor>& descriptors, const Json& start_x,
                                     const Json& end_x, const LevelBandStyle& style,
                                     const LevelBandCallbacks& callbacks);
// A horizontal level line cut to a rectangle; nothing when it lies outside.
std::optional<ClampedLine> clamp_level_band_scene_line(double x1, double y1, double x2, double y2,
                                                       double left, double top, double right, double bottom);
// A label kept inside a rectangle, 2 px from its left and right edges.
std::optional<ScenePoint> clamp_level_band_label_position(const std::string& text, double x, double y,
                                                          double width, double height, double left,
                                                          double top, double right, double bottom);

struct RulerLabelLayout {
  std::string text;
  double x = 0, y = 0;  // plot x, price
  double anchor_x = 0.5, anchor_y = 1.0;
  int font_size = 10;
};
RulerLabelLayout ruler_overlay_label_layout(const std::string& text, const Json& t1, const Json& p1,
                                            const Json& t2, const Json& p2);
// "125 pt | +1.25% | 14 bars".
std::string ruler_label_text(const Json& p1, const Json& p2, const Json& t1, const Json& t2,
                             const Json& price_min_move, const Json& timeframe_seconds,
                             const Json& bar_count = Json());

// How a line's root item follows its shape: "set_value" (or "set_anchor")
// when the target moved beyond the tolerance, else "sync_geometry"; "noop"
// when a value does not convert.
struct RootValueSyncPlan {
  std::string action = "noop";
  std::optional<double> value;
};
RootValueSyncPlan root_value_sync_plan(const Json& target, const Json& current, double tolerance = 1e-12);
struct RayAnchorSyncPlan {
  std::string action = "noop";
  std::optional<double> x, price;
};
RayAnchorSyncPlan ray_anchor_sync_plan(const Json& target_x, const Json& target_price, const Json& current_x,
                                       const Json& current_price, double tolerance = 1e-12);

// The point size of a tool label: stored sizes up to 12 take the default,
// larger ones stay; then the display scale, rounded half to even, clamped.
int tool_label_font_size(const Json& style, const std::vector<std::string>& keys, int default_size,
                         int minimum, int maximum, double display_scale);

}  // namespace vantrel::charting
