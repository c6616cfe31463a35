#pragma once
// The drawing shape record held as the JSON mapping itself, so keys this
// code does not name survive: owner rule, point lists, the ray rule,
// normalisation, geometry copies, clones, signatures and the style reads.
// None of these fails on malformed input.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel::charting {

inline constexpr const char* TWO_POINT_SHAPES[] = {"rr",    "box",   "fib",   "ray",
                                                   "arrow", "ruler", "trend", "circle"};
inline constexpr const char* POINT_SHAPES[] = {"pen", "path", "marker"};

bool is_two_point_shape(const std::string& kind);
bool is_point_shape(const std::string& kind);
// Trimmed, lower-cased text of a kind, tag or role value.
std::string folded_kind(const Json& value);

long long normalize_shape_src(const Json& value, const Json& panel_id);

struct ShapePoints {
  long long t1 = 0;
  double p1 = 0.0;
  long long t2 = 0;
  double p2 = 0.0;
};
ShapePoints shape_points(const Json& shape);

Json& enforce_ray_geometry(Json& shape, const Json& timeframe_s = Json(60));

using ShapePoint = std::pair<double, double>;
std::vector<ShapePoint> normalize_shape_points(const Json& raw, bool duplicate_single = true);

Json normalize_shape_payload(const Json& raw, const Json& generated_id, const Json& panel_id,
                             const Json& timeframe_s = Json(60));
Json& copy_shape_geometry_fields(Json& target, const Json& source, const Json& timeframe_s = Json(60));
Json clone_shape_with_offsets(const Json& shape, const Json& generated_id, const Json& panel_id,
                              const Json& time_shift, const Json& price_shift);
// A JSON array equal for two records whose geometry is the same.
Json shape_geometry_signature(const Json& shape);

std::string shape_tool_kind(const Json& shape);
std::string shape_primary_color_key(const Json& shape);
Json shape_quick_capabilities(const Json& shape, bool properties = false);
std::string drawing_panel_offset_family_key(const Json& shape);
bool marker_pen_shapes_present(const Json& payload);
Json drawing_opacity_style_patch(const Json& shape, const Json& opacity);
double style_opacity(const Json& style);
double style_fill_opacity(const Json& style);
double shape_render_opacity(const Json& shape, const std::string& kind = {});
std::optional<std::string> shape_label_text(const Json& shape);
// Fractions from the left and top edge of the text box that sit on the anchor.
std::pair<double, double> text_anchor_for_style(const Json& style);

}  // namespace vantrel::charting
