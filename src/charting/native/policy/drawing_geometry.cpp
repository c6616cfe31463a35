/*
 * Brings drawing shapes into a regular JSON form, copies and shifts their geometry, reduces it to
 * comparable signatures, and derives style facts such as colour keys, opacities and label text.
 * Nearly all of it branches on the folded "type", with two-point and point-list kinds told apart
 * by shared tables. Normalising flattens nested end points into t1, p1, t2 and p2, and the copy,
 * clone and signature functions read those flat fields, so a shape with nested points has to be
 * normalised first. No state is kept; functions returning a reference edit the shape they were
 * given.
 */
#include "charting/native/policy/drawing_geometry.h"

#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "core/value_rules.h"

namespace vantrel::charting {

namespace drawing_geometry {

double number(const Json& value, double fallback = 0.0) {
  return to_number_or(value, fallback);
}

// Nearest whole second, halves to even; unreadable or out of range gives 0.
long long whole_time(const Json& value) {
  const auto v = to_number(value);
  if (!v || !std::isfinite(*v)) return 0;
  const double r = round_half_even(*v);
  // The limit lies below the largest long long, about 9.22e18, so the cast that follows stays
  // defined.
  if (std::fabs(r) > 9.0e18) return 0;
  return static_cast<long long>(r);
}

// Copying, cloning and signatures read times through this conversion, while normalising uses
// whole_time.
long long truncated_time(const Json& value) {
  return to_int_or(value, 0);
}

// Seconds to add when a ray has no length: missing, unreadable or zero gives 60, and a negative
// step ends as 1. The clamp keeps huge values within what the integer cast can hold.
long long ray_step(const Json& timeframe_s) {
  const auto v = to_number(timeframe_s);
  if (timeframe_s.is_null() || !v || !std::isfinite(*v) || *v == 0.0) return 60;
  return std::max<long long>(1, static_cast<long long>(round_half_even(std::clamp(*v, -1e15, 1e15))));
}

bool in(const std::string& kind, std::initializer_list<const char*> kinds) {
  return std::any_of(kinds.begin(), kinds.end(), [&](const char* k) { return kind == k; });
}

// NaN and infinities pass through unrounded.
double round10(double value) {
  return std::isfinite(value) ? round_half_even(value, 10) : value;
}

}  // namespace drawing_geometry

bool is_two_point_shape(const std::string& kind) {
  return std::any_of(std::begin(TWO_POINT_SHAPES), std::end(TWO_POINT_SHAPES),
                     [&](const char* k) { return kind == k; });
}

bool is_point_shape(const std::string& kind) {
  return std::any_of(std::begin(POINT_SHAPES), std::end(POINT_SHAPES),
                     [&](const char* k) { return kind == k; });
}

// Trimmed and in lower case, so " Box" matches the lower-case literals that kinds are compared
// with here.
std::string folded_kind(const Json& value) {
  return to_lower(trim(to_text(value)));
}

long long normalize_shape_src(const Json& value, const Json& panel_id) {
  return normalize_owner_index(value, panel_id);
}

// Accepts two layouts: p1 and p2 as objects with their own t and p, or flat fields where p1 and p2
// are the prices themselves. The nested reading needs both to be objects.
ShapePoints shape_points(const Json& shape) {
  const Json& a = record_field(shape, "p1");
  const Json& b = record_field(shape, "p2");
  if (a.is_object() && b.is_object()) {
    return {
        drawing_geometry::whole_time(record_field(a, "t")), drawing_geometry::number(record_field(a, "p")),
        drawing_geometry::whole_time(record_field(b, "t")), drawing_geometry::number(record_field(b, "p"))};
  }
  return {drawing_geometry::whole_time(record_field(shape, "t1")), drawing_geometry::number(a),
          drawing_geometry::whole_time(record_field(shape, "t2")), drawing_geometry::number(b)};
}

// Makes a ray level and running forward in time. The earlier time becomes the start, but the price
// is always the first point's: (500, 10) to (200, 12) becomes (200, 10) to (500, 10). The points
// are read in full before any write, because writing p1 would replace a nested point that also
// holds a time.
Json& enforce_ray_geometry(Json& shape, const Json& timeframe_s) {
  if (!shape.is_object() || folded_kind(record_field(shape, "type")) != "ray") return shape;
  ShapePoints pts = shape_points(shape);
  if (pts.t2 < pts.t1) std::swap(pts.t1, pts.t2);
  // After the swap this is reached only by equal times: both at 300 with a step of 60 ends at 360.
  if (pts.t2 <= pts.t1) pts.t2 = pts.t1 + drawing_geometry::ray_step(timeframe_s);
  shape["t1"] = pts.t1;
  shape["p1"] = pts.p1;
  shape["t2"] = pts.t2;
  shape["p2"] = pts.p1;
  return shape;
}

// Reads vertices given as objects or as arrays of at least two values. An object without a key
// takes 0 for it, but a key that is there and unreadable drops the vertex, as does any other form
// of entry.
std::vector<ShapePoint> normalize_shape_points(const Json& raw, bool duplicate_single) {
  std::vector<ShapePoint> out;
  if (!raw.is_array()) return out;
  for (const Json& entry : raw) {
    std::optional<double> t;
    std::optional<double> p;
    if (entry.is_object()) {
      t = entry.contains("t") ? to_number(entry["t"]) : std::optional<double>(0.0);
      p = entry.contains("p") ? to_number(entry["p"]) : std::optional<double>(0.0);
    } else if (entry.is_array() && entry.size() >= 2) {
      t = to_number(entry[0]);
      p = to_number(entry[1]);
    }
    if (t && p) out.emplace_back(*t, *p);
  }
  // Repeats a lone vertex so that the list has the two ends of a segment.
  if (duplicate_single && out.size() == 1) out.push_back(out.front());
  return out;
}

namespace drawing_geometry {

Json points_json(const std::vector<ShapePoint>& points) {
  Json out = Json::array();
  for (const auto& [t, p] : points) out.push_back(Json::array({t, p}));
  return out;
}

}  // namespace drawing_geometry

// Starts from a copy of the input, so fields it does not know are carried along. Id, src, locked
// and style are settled for every kind; the geometry fields depend on the kind, and an unknown
// kind gets none.
Json normalize_shape_payload(const Json& raw, const Json& generated_id, const Json& panel_id,
                             const Json& timeframe_s) {
  Json out = raw.is_object() ? raw : Json::object();
  std::string kind = folded_kind(record_field(out, "type"));
  if (kind.empty()) kind = "hline";
  if (!truthy(record_field(out, "id"))) out["id"] = to_text(generated_id);
  out["src"] = normalize_shape_src(record_field(out, "src"), panel_id);
  out["locked"] = truthy(record_field(out, "locked"));
  const Json& style = record_field(out, "style");
  out["style"] = style.is_object() ? style : Json::object();
  if (kind == "hline") {
    out["p"] = drawing_geometry::number(record_field(out, "p"));
  } else if (kind == "vline") {
    out["t"] = drawing_geometry::whole_time(record_field(out, "t"));
  } else if (kind == "text") {
    out["t"] = drawing_geometry::whole_time(record_field(out, "t"));
    out["p"] = drawing_geometry::number(record_field(out, "p"));
    const Json& text = record_field(out, "text");
    out["text"] = truthy(text) ? to_text(text) : std::string("Text");
  } else if (is_two_point_shape(kind)) {
    const ShapePoints pts = shape_points(out);
    out["t1"] = pts.t1;
    out["p1"] = pts.p1;
    out["t2"] = pts.t2;
    out["p2"] = pts.p2;
    // Runs after the flat fields are written, since levelling a ray must have the last word on t2
    // and p2.
    if (kind == "ray") enforce_ray_geometry(out, timeframe_s);
  } else if (is_point_shape(kind)) {
    out["points"] = drawing_geometry::points_json(normalize_shape_points(record_field(out, "points"), true));
  }
  return out;
}

// The target's kind picks the fields, not the source's, and the target keeps its id, style and
// owner. A missing source coordinate is written as 0 rather than left alone.
Json& copy_shape_geometry_fields(Json& target, const Json& source, const Json& timeframe_s) {
  if (!target.is_object()) return target;
  const std::string kind = folded_kind(record_field(target, "type"));
  if (kind == "hline") {
    target["p"] = drawing_geometry::number(record_field(source, "p"));
  } else if (kind == "vline") {
    target["t"] = drawing_geometry::truncated_time(record_field(source, "t"));
  } else if (kind == "text") {
    target["t"] = drawing_geometry::truncated_time(record_field(source, "t"));
    target["p"] = drawing_geometry::number(record_field(source, "p"));
  } else if (is_two_point_shape(kind)) {
    target["t1"] = drawing_geometry::truncated_time(record_field(source, "t1"));
    target["p1"] = drawing_geometry::number(record_field(source, "p1"));
    target["t2"] = drawing_geometry::truncated_time(record_field(source, "t2"));
    target["p2"] = drawing_geometry::number(record_field(source, "p2"));
    if (kind == "ray") enforce_ray_geometry(target, timeframe_s);
  } else if (is_point_shape(kind)) {
    const Json& points = record_field(source, "points");
    // Vertices are taken over as they stand, without the filtering that normalising applies.
    target["points"] = points.is_null() ? Json::array() : points;
  }
  return target;
}

// Gives the copy a new id and owner and shifts its geometry in place. Missing coordinates count as
// 0, so they end up equal to the shift. A ray needs no levelling afterwards, because both ends
// move by the same amounts.
Json clone_shape_with_offsets(const Json& shape, const Json& generated_id, const Json& panel_id,
                              const Json& time_shift, const Json& price_shift) {
  Json out = shape.is_object() ? shape : Json::object();
  out["id"] = to_text(generated_id);
  const auto panel = to_whole_int(panel_id);
  out["src"] = panel ? Json(*panel) : panel_id;
  const long long dt = to_int_or(time_shift, 0);
  const double dp = drawing_geometry::number(price_shift);
  const auto shift_time = [&](const char* key) {
    out[key] = drawing_geometry::truncated_time(record_field(out, key)) + dt;
  };
  const auto shift_price = [&](const char* key) {
    out[key] = drawing_geometry::number(record_field(out, key)) + dp;
  };
  const std::string kind = folded_kind(record_field(out, "type"));
  if (kind == "hline") {
    shift_price("p");
  } else if (kind == "vline") {
    shift_time("t");
  } else if (kind == "text") {
    shift_time("t");
    shift_price("p");
  } else if (is_two_point_shape(kind)) {
    shift_time("t1");
    shift_price("p1");
    shift_time("t2");
    shift_price("p2");
  } else if (is_point_shape(kind)) {
    // No repeat of a lone vertex here, so a clone has as many vertices as could be read from its
    // source.
    std::vector<ShapePoint> points = normalize_shape_points(record_field(out, "points"), false);
    for (auto& [t, p] : points) {
      t += static_cast<double>(dt);
      p += dp;
    }
    out["points"] = drawing_geometry::points_json(points);
  }
  return out;
}

// An array to compare geometry by, with the kind first so that different kinds do not match.
// Prices are rounded to ten decimals, which makes 0.30000000000000004 equal to 0.3. Style, id and
// owner play no part, and a value that is no object gives an empty array.
Json shape_geometry_signature(const Json& shape) {
  if (!shape.is_object()) return Json::array();
  const std::string kind = folded_kind(record_field(shape, "type"));
  const auto t = [&](const char* key) {
    return Json(drawing_geometry::truncated_time(record_field(shape, key)));
  };
  const auto p = [&](const char* key) {
    return Json(drawing_geometry::round10(drawing_geometry::number(record_field(shape, key))));
  };
  if (kind == "hline") return Json::array({kind, p("p")});
  if (kind == "vline") return Json::array({kind, t("t")});
  // The second point is left out: enforce_ray_geometry gives it the first one's price, and a
  // change of its time alone does not count as a change here.
  if (kind == "ray") return Json::array({kind, t("t1"), p("p1")});
  if (kind == "text") return Json::array({kind, t("t"), p("p")});
  if (is_two_point_shape(kind)) return Json::array({kind, t("t1"), p("p1"), t("t2"), p("p2")});
  if (is_point_shape(kind)) {
    Json pairs = Json::array();
    // Vertex times are rounded to ten decimals, unlike the other kinds' times, which are read as
    // integers.
    for (const auto& [pt, pp] : normalize_shape_points(record_field(shape, "points"), false)) {
      pairs.push_back(Json::array({drawing_geometry::round10(pt), drawing_geometry::round10(pp)}));
    }
    return Json::array({kind, pairs});
  }
  return Json::array({kind});
}

std::string shape_tool_kind(const Json& shape) {
  return shape.is_object() ? folded_kind(record_field(shape, "type")) : std::string();
}

// An empty key for "rr" means that it has no single main colour; unknown kinds get the stroke
// colour.
std::string shape_primary_color_key(const Json& shape) {
  const std::string kind = shape_tool_kind(shape);
  if (kind == "marker") return "markerColor";
  if (kind == "pen") return "penColor";
  if (kind == "text") return "textColor";
  if (kind == "rr") return "";
  return "strokeColor";
}

// Tells the quick panel which controls a shape offers. An unknown kind loses width, dash and
// opacity but still gets a colour key and templates. For box and circle the opacity control works
// on the fill, under the same key drawing_opacity_style_patch writes, so the two have to change
// together.
Json shape_quick_capabilities(const Json& shape, bool properties) {
  const std::string kind = shape_tool_kind(shape);
  const bool known = drawing_geometry::in(kind, {"hline", "vline", "trend", "ray", "arrow", "ruler", "fib",
                                                 "rr", "box", "circle", "text", "pen", "marker", "path"});
  const bool fill = drawing_geometry::in(kind, {"box", "circle"});
  Json caps = Json::object();
  caps["color_key"] = shape_primary_color_key(shape);
  caps["secondary_color_key"] = fill ? "fillColor" : "";
  caps["line_width"] = known && !drawing_geometry::in(kind, {"rr", "text"});
  caps["dash"] = known && !drawing_geometry::in(kind, {"rr", "text", "pen", "marker"});
  caps["opacity"] = known;
  caps["opacity_key"] = fill ? "fillOpacity" : "opacity";
  caps["extend_side"] = kind == "box";
  caps["border_visibility"] = fill;
  caps["properties"] = properties;
  caps["template"] = true;
  return caps;
}

// This string is also the key drawing_focus_panel_family_offset_prune_keys returns; if they
// differed, the shared offset would not be forgotten.
std::string drawing_panel_offset_family_key(const Json& shape) {
  return drawing_geometry::in(shape_tool_kind(shape), {"pen", "marker"}) ? "marker_pen" : "";
}

bool marker_pen_shapes_present(const Json& payload) {
  const Json& shapes = record_field(payload, "shapes");
  if (!shapes.is_array()) return false;
  // Tests for any family key at all, so a second family added to drawing_panel_offset_family_key
  // would be counted here as well.
  return std::any_of(shapes.begin(), shapes.end(),
                     [](const Json& s) { return !drawing_panel_offset_family_key(s).empty(); });
}

Json drawing_opacity_style_patch(const Json& shape, const Json& opacity) {
  const auto v = to_number(opacity);
  const double value = (v && !std::isnan(*v)) ? std::clamp(*v, 0.0, 1.0) : 1.0;
  if (drawing_geometry::in(shape_tool_kind(shape), {"box", "circle"})) return Json{{"fillOpacity", value}};
  return Json{{"opacity", std::max(0.05, value)}};
}

namespace drawing_geometry {

// NaN is dropped because std::clamp would hand it straight back; infinities are kept and clamped
// by the callers.
std::optional<double> style_number(const Json& style, const char* key) {
  const auto v = to_number(record_field(style, key));
  if (!v || std::isnan(*v)) return std::nullopt;
  return v;
}

}  // namespace drawing_geometry

double style_opacity(const Json& style) {
  return std::clamp(drawing_geometry::style_number(style, "opacity").value_or(1.0), 0.05, 1.0);
}

// Falls from fillOpacity to opacity and then to 0.18, so a style with just opacity 0.4 fills at
// 0.4.
double style_fill_opacity(const Json& style) {
  const auto v = drawing_geometry::style_number(style, "fillOpacity");
  return std::clamp(v ? *v : drawing_geometry::style_number(style, "opacity").value_or(0.18), 0.0, 1.0);
}

double shape_render_opacity(const Json& shape, const std::string& kind) {
  if (!shape.is_object()) return 1.0;
  const std::string k = kind.empty() ? shape_tool_kind(shape) : to_lower(trim(kind));
  // Box and circle are drawn at full opacity as a whole, so their "opacity" field does not fade
  // the border along with the fill.
  if (drawing_geometry::in(k, {"box", "circle"})) return 1.0;
  return style_opacity(record_field(shape, "style"));
}

std::optional<std::string> shape_label_text(const Json& shape) {
  const Json& style = record_field(shape, "style");
  const std::string text = trim(to_text(record_field(style, "text")));
  const std::string badge = trim(to_text(record_field(style, "profitBadgeText")));
  // Two spaces part the text from the badge; when both are blank there is no label at all.
  if (!text.empty() && !badge.empty()) return text + "  " + badge;
  if (!text.empty()) return text;
  if (!badge.empty()) return badge;
  return std::nullopt;
}

// Fractions with x growing from left to right and y from bottom to top, so the default left and
// top give (0, 1). Any other horizontal word counts as right, and any other vertical word as
// bottom.
std::pair<double, double> text_anchor_for_style(const Json& style) {
  std::string align = folded_kind(record_field(style, "textAlign"));
  std::string valign = folded_kind(record_field(style, "textVAlign"));
  if (align.empty()) align = "left";
  if (valign.empty()) valign = "top";
  const double x = align == "left" ? 0.0 : align == "center" ? 0.5 : 1.0;
  const double y = valign == "top" ? 1.0 : valign == "middle" ? 0.5 : 0.0;
  return {x, y};
}

}  // namespace vantrel::charting
