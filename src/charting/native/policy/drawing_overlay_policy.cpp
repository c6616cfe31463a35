/*
 * Works out the extras drawn around a drawing: level lines with labels, ruler text, label sizes
 * and whether a root item has to move. Level data flows in stages: stored style entries become
 * specs, specs become prices, and a layout function sends each visible price through the caller's
 * mapping and clipping callbacks to get scene lines and labels. Fibonacci and risk-reward drawings
 * share the entry parser and the step that adds one level, so they skip bad entries and drop
 * clipped lines alike. Values that don't convert fall back to defaults or give an empty result.
 */
#include "charting/native/policy/drawing_overlay_policy.h"

#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_overlay_policy_cpp {

// Falls back to one static empty object, so a reference can be returned and callers can look up
// fields without testing the style first.
const Json& style_of(const Json& shape) {
  static const Json empty = Json::object();
  const Json& style = record_field(shape, "style");
  return style.is_object() ? style : empty;
}

// Level entries: mappings with "value" (else "level") and "visible", or bare numbers.
struct ParsedLevel {
  double value;
  bool visible;
  // Points into the parsed list, so it holds only while that list lives unchanged; null for a bare
  // number.
  const Json* entry;
};
// Keeps the stored order and duplicates, and skips entries without a number instead of rejecting
// the whole list.
std::vector<ParsedLevel> parse_levels(const Json& list) {
  std::vector<ParsedLevel> out;
  if (!list.is_array()) return out;
  for (const Json& entry : list) {
    if (entry.is_object()) {
      // A "value" key that is present wins even if it doesn't convert; "level" is not tried then.
      const Json& raw = entry.contains("value") ? entry["value"] : record_field(entry, "level");
      const std::optional<double> value = to_number(raw);
      if (!value) continue;
      out.push_back({*value, !entry.contains("visible") || truthy(entry["visible"]), &entry});
    } else if (const std::optional<double> value = to_number(entry)) {
      out.push_back({*value, true, nullptr});
    }
  }
  return out;
}

// The fallback replaces only a failed conversion; finiteness is not tested here.
double number_or(const Json& value, double fallback) {
  const std::optional<double> n = to_number(value);
  return n ? *n : fallback;
}

// Two decimals or fewer, without trailing zeros or point.
std::string trimmed_fixed(double value, int digits) {
  std::string text = format_fixed(value, digits);
  // Zeros are stripped only after a decimal point, so "0.500" becomes "0.5" and "1.000" becomes
  // "1", while a text like "100" keeps its zeros.
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  // A small negative such as -0.0001 at three digits formats as "-0.000" and is stripped to "-0",
  // hence this last step.
  if (text == "-0") text = "0";
  return text;
}

int label_size(const Json& text_size) {
  const std::optional<long long> size = to_whole_int(text_size);
  return size ? int(std::max<long long>(1, *size)) : 8;
}

// Fractions are cut off and the result is at least 1; a zero or non-finite width counts as 1. A
// stored 2.7 gives 2, or 3 when selected.
int line_width(const LevelBandStyle& style) {
  const double raw = number_or(style.line_width, 1.0);
  const int width = std::max(1, int(raw == 0.0 || !std::isfinite(raw) ? 1 : raw));
  return width + (style.selected ? 1 : 0);
}

// Maps, clips and appends one level; false when its line is dropped.
bool add_level(LevelBandLayout& out, double left, double right, double price, const std::string& color,
               const LevelBandStyle& style, const LevelBandCallbacks& cb, const std::string* label_text,
               const std::string& label_color) {
  // Both callbacks are needed for a line, and calling an empty std::function would throw.
  if (!cb.map_point || !cb.clamp_line) return false;
  const std::optional<ScenePoint> a = cb.map_point(left, price), b = cb.map_point(right, price);
  if (!a || !b) return false;
  const std::optional<ClampedLine> line = cb.clamp_line(a->x, a->y, b->x, b->y);
  if (!line) return false;
  // The clipped line has a single y, used for both ends, so the stored line is horizontal even if
  // the mapped ends differed slightly.
  out.lines.push_back({line->left, line->y, line->right, line->y, color, line_width(style), style.dash});
  // From here on only the label can be lost: without text, a label callback or a position from it,
  // the line stays and the result is still true.
  if (!label_text || !cb.clamp_label) return true;
  const int size = label_size(style.text_size);
  // The label is asked for 2 px right of the clipped line's end, not of the unclipped one, so it
  // follows the visible part.
  if (const std::optional<ScenePoint> at = cb.clamp_label(*label_text, line->right + 2.0, line->y, size))
    out.labels.push_back({*label_text, at->x, at->y, label_color, size});
  return true;
}

// Orders the edges in place, so callers may pass them in either order. Refuses non-finite edges
// and a rectangle with neither width nor height; one that is flat in a single direction passes.
bool normalise_rect(double& left, double& top, double& right, double& bottom) {
  for (double v : {left, top, right, bottom})
    if (!std::isfinite(v)) return false;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  return !(right - left == 0.0 && bottom - top == 0.0);
}

}  // namespace drawing_overlay_policy_cpp

namespace dop = drawing_overlay_policy_cpp;

std::vector<FibLevelSpec> default_fib_level_specs(const std::string& stroke_color) {
  std::vector<FibLevelSpec> out;
  for (double v : {0.0, 0.236, 0.382, 0.5, 0.618, 1.0}) out.push_back({v, true, stroke_color});
  return out;
}

std::vector<RrTpLevelSpec> default_rr_tp_level_specs() {
  return {{1.0, true}, {2.0, true}, {3.0, true}};
}

// The defaults apply only when no entry parses. Hidden entries count as parsed, so a list with all
// levels hidden stays hidden instead of bringing the defaults back.
std::vector<FibLevelSpec> fib_level_specs(const Json& shape, const std::string& stroke_color) {
  std::vector<FibLevelSpec> out;
  for (const dop::ParsedLevel& level : dop::parse_levels(record_field(dop::style_of(shape), "fibLevels"))) {
    std::string color = level.entry ? to_text(record_field(*level.entry, "color")) : std::string();
    out.push_back({level.value, level.visible, color.empty() ? stroke_color : color});
  }
  return out.empty() ? default_fib_level_specs(stroke_color) : out;
}

std::vector<RrTpLevelSpec> rr_tp_level_specs(const Json& shape) {
  const Json& style = dop::style_of(shape);
  // Copied because a generated list may take its place below.
  Json source = record_field(style, "rrTpLevels");
  if (!source.is_array() || source.empty()) {
    const Json& count_value = record_field(style, "tpLevels");
    long long count = 3;
    // Zero or an unreadable count leaves 3, while 25 becomes 10 and -4 becomes 1. A count of 2
    // generates the levels 1 and 2, meaning targets at one and two times the risk.
    if (const std::optional<long long> n = to_whole_int(count_value); n && *n != 0)
      count = std::clamp<long long>(*n, 1, 10);
    source = Json::array();
    for (long long i = 1; i <= count; ++i) source.push_back(i);
  }
  std::vector<RrTpLevelSpec> out;
  for (const dop::ParsedLevel& level : dop::parse_levels(source)) out.push_back({level.value, level.visible});
  // Reached with nothing when a non-empty "rrTpLevels" has no usable entry; the default three
  // apply then, not the "tpLevels" count.
  return out.empty() ? default_rr_tp_level_specs() : out;
}

std::vector<RrLevelDescriptor> rr_level_descriptors(const Json& entry_value, const Json& stop_value,
                                                    const std::vector<RrTpLevelSpec>& tp_levels,
                                                    const std::string& entry_color,
                                                    const std::string& risk_color,
                                                    const std::string& reward_color) {
  const std::optional<double> entry = to_number(entry_value), stop = to_number(stop_value);
  if (!entry || !stop) return {};
  const double risk = std::abs(*entry - *stop);
  // Written as a negation so that a NaN risk is refused as well as a zero one.
  if (!(risk > 0.0)) return {};
  // The side follows from the stop: below the entry is a buy, with targets above. Entry 100 and
  // stop 95 put level 2 at 110; a stop at 105 puts it at 90.
  const bool buy = *stop < *entry;
  std::vector<RrLevelDescriptor> out{{"SL", *stop, risk_color, risk_color},
                                     {"E", *entry, entry_color, entry_color}};
  for (const RrTpLevelSpec& level : tp_levels) {
    if (!level.visible) continue;
    const double price = buy ? *entry + risk * level.value : *entry - risk * level.value;
    out.push_back({format_g(level.value, 6), price, reward_color, reward_color});
  }
  return out;
}

std::pair<double, double> rr_plot_x_bounds(const Json& t1, const Json& t2, const Json& bar_step) {
  const std::optional<double> a = to_number(t1), b = to_number(t2);
  double start = 0.0, end = 0.0;
  if (a && b) std::tie(start, end) = std::minmax(*a, *b);
  // Also covers times that don't convert, which leave start at 0. Two times at 50 with a bar step
  // of 5 give (50, 65); a step below 1 counts as 1.
  if (!(end > start)) end = start + 3.0 * std::max(1.0, dop::number_or(bar_step, 1.0));
  return {start, end};
}

std::string fib_level_label(const Json& level) {
  return dop::trimmed_fixed(dop::number_or(level, 0.0), 3);
}

Json LevelBandLayout::lines_json() const {
  Json out = Json::array();
  for (const LevelBandLine& l : lines)
    out.push_back({{"x1", l.x1},
                   {"y1", l.y1},
                   {"x2", l.x2},
                   {"y2", l.y2},
                   {"color", l.color},
                   {"width", l.width},
                   {"dash", l.dash}});
  return out;
}

Json LevelBandLayout::labels_json() const {
  Json out = Json::array();
  for (const LevelBandLabel& l : labels)
    out.push_back({{"text", l.text}, {"x", l.x}, {"y", l.y}, {"color", l.color}, {"font_size", l.font_size}});
  return out;
}

LevelBandLayout fib_level_band_layout(const std::vector<FibLevelSpec>& levels, const Json& t1, const Json& p1,
                                      const Json& t2, const Json& p2, const Json& bar_step,
                                      const LevelBandStyle& style, bool show_text,
                                      const LevelBandCallbacks& callbacks) {
  const std::optional<double> a = to_number(t1), b = to_number(t2);
  double left = 0.0, right = 0.0;
  if (a && b) std::tie(left, right) = std::minmax(*a, *b);
  // Coinciding or unreadable times get a width of one bar step here, where the risk-reward bounds
  // use three.
  if (!(right > left)) right = left + dop::number_or(bar_step, 1.0);
  const double start = dop::number_or(p1, 0.0), end = dop::number_or(p2, 0.0);
  LevelBandLayout out;
  for (const FibLevelSpec& level : levels) {
    if (!level.visible || !std::isfinite(level.value)) continue;
    // Level 0 sits on the second point and level 1 on the first. With p1 = 100 and p2 = 200, level
    // 0.236 lies at 200 - 100 * 0.236 = 176.4.
    const double price = end + (start - end) * level.value;
    const std::string color = !level.color.empty() ? level.color : style.fallback_color;
    const std::string text = fib_level_label(level.value);
    // The pointer to the local text is enough, since add_level copies the label before it returns.
    dop::add_level(out, left, right, price, color, style, callbacks, show_text ? &text : nullptr, color);
  }
  return out;
}

// Has no switch for text: every line that survives clipping offers its label, and clamp_label
// decides. An empty text colour takes the line's colour, which may itself be the fallback.
LevelBandLayout rr_level_band_layout(const std::vector<RrLevelDescriptor>& descriptors, const Json& start_x,
                                     const Json& end_x, const LevelBandStyle& style,
                                     const LevelBandCallbacks& callbacks) {
  const double left = dop::number_or(start_x, 0.0), right = dop::number_or(end_x, 0.0);
  LevelBandLayout out;
  for (const RrLevelDescriptor& d : descriptors) {
    if (!std::isfinite(d.price)) continue;
    const std::string color = !d.line_color.empty() ? d.line_color : style.fallback_color;
    dop::add_level(out, left, right, d.price, color, style, callbacks, &d.label,
                   d.text_color.empty() ? color : d.text_color);
  }
  return out;
}

std::optional<ClampedLine> clamp_level_band_scene_line(double x1, double y1, double x2, double y2,
                                                       double left, double top, double right, double bottom) {
  if (!dop::normalise_rect(left, top, right, bottom)) return std::nullopt;
  for (double v : {x1, y1, x2, y2})
    if (!std::isfinite(v)) return std::nullopt;
  // The ends of a level should share one y, so their mean stands for both. A line exactly on the
  // top or bottom edge is kept.
  const double y = (y1 + y2) / 2.0;
  if (y < top || y > bottom) return std::nullopt;
  // Taking min and max of the ends makes their order irrelevant. Ends at -10 and 500 in a
  // rectangle from 0 to 300 give 0 to 300; a line that only touches a side has no length left and
  // is dropped below.
  const double l = std::max(left, std::min(x1, x2)), r = std::min(right, std::max(x1, x2));
  if (!(r > l)) return std::nullopt;
  return ClampedLine{l, y, r};
}

std::optional<ScenePoint> clamp_level_band_label_position(const std::string& text, double x, double y,
                                                          double width, double height, double left,
                                                          double top, double right, double bottom) {
  if (text.empty() || !dop::normalise_rect(left, top, right, bottom)) return std::nullopt;
  if (!std::isfinite(x) || !std::isfinite(y)) return std::nullopt;
  // A missing or tiny measurement counts as 8 px, so the limits below always leave some room for
  // the text.
  const double w = std::max(8.0, std::isfinite(width) ? width : 8.0);
  const double h = std::max(8.0, std::isfinite(height) ? height : 8.0);
  // The bottom limit is applied last, so it wins if the label is taller than the rectangle. With
  // top 0 and height 12, a y of 2 becomes 6.
  const double centre = std::min(std::max(y, top + h / 2.0), bottom - h / 2.0);
  // The right limit wins in the same way when space is short. With a right edge at 300 and a width
  // of 40, an x of 290 becomes 258.
  const double edge = std::min(std::max(x, left + 2.0), right - w - 2.0);
  return ScenePoint{edge, centre};
}

// Places the label midway between the two times at the higher of the two prices; a value that
// doesn't convert counts as 0.
RulerLabelLayout ruler_overlay_label_layout(const std::string& text, const Json& t1, const Json& p1,
                                            const Json& t2, const Json& p2) {
  RulerLabelLayout out;
  out.text = text;
  out.x = (dop::number_or(t1, 0.0) + dop::number_or(t2, 0.0)) / 2.0;
  out.y = std::max(dop::number_or(p1, 0.0), dop::number_or(p2, 0.0));
  return out;
}

std::string ruler_label_text(const Json& p1, const Json& p2, const Json& t1, const Json& t2,
                             const Json& price_min_move, const Json& timeframe_seconds,
                             const Json& bar_count) {
  double point = 0.01;
  // The floor of 1e-12 keeps a zero or negative minimum move from becoming the divisor below.
  if (const std::optional<double> move = to_number(price_min_move))
    point = std::max(std::isfinite(*move) ? *move : 0.01, 1e-12);
  else if (price_min_move.is_null())
    point = 1e-12;
  const std::optional<double> a = to_number(p1), b = to_number(p2);
  // Both prices are needed; with only one, start and change are both 0 and the text reads "0 pt |
  // +0.00%".
  const double start = a && b ? *a : 0.0;
  const double change = a && b ? *b - *a : 0.0;
  const double points = std::abs(change) / point;
  // Division leaves floating-point noise, so a result within 1e-6 of a whole number prints as that
  // number; 12.5 points stay "12.5".
  std::string points_text = std::abs(points - std::round(points)) <= 1e-6
                                ? format_fixed(std::round(points), 0)
                                : dop::trimmed_fixed(points, 2);
  if (change < -1e-12) points_text = "-" + points_text;
  // A start price close to zero has no meaningful percentage, so 0 is shown instead of dividing by
  // it.
  const double percent = std::abs(start) > 1e-12 ? change / start * 100.0 : 0.0;
  std::string percent_text = format_fixed(percent, 2);
  // Must come before the plus sign is added: "-0.00" starts with a minus and would otherwise be
  // left as it is.
  if (percent_text == "-0.00") percent_text = "0.00";
  if (percent_text.front() != '-') percent_text = "+" + percent_text;
  long long bars = 1;
  // A finite bar count takes precedence over the times. Without one, a span of 840 seconds at a 60
  // second timeframe gives 14 bars. Either way the result is at least 1.
  if (const std::optional<double> count = to_number(bar_count); count && std::isfinite(*count)) {
    bars = std::max<long long>(1, (long long)round_half_even(*count));
  } else {
    const std::optional<double> ta = to_number(t1), tb = to_number(t2);
    double tf = dop::number_or(timeframe_seconds, 60.0);
    tf = std::isfinite(tf) ? std::max(1.0, tf) : 60.0;
    if (ta && tb && std::isfinite(*ta) && std::isfinite(*tb))
      bars = std::max<long long>(1, (long long)round_half_even(std::abs(*tb - *ta) / tf));
  }
  return points_text + " pt | " + percent_text + "% | " + std::to_string(bars) + " bars";
}

int tool_label_font_size(const Json& style, const std::vector<std::string>& keys, int default_size,
                         int minimum, int maximum, double display_scale) {
  int size = default_size;
  // Keys are tried in order and the first positive whole number ends the search, even when it is
  // 12 or less and so only selects the default size.
  for (const std::string& key : keys.empty() ? std::vector<std::string>{"fontSize"} : keys) {
    const std::optional<long long> stored = to_whole_int(record_field(style, key.c_str()));
    if (!stored || *stored <= 0) continue;
    size = *stored <= 12 ? default_size : int(std::min<long long>(*stored, 1000));
    break;
  }
  const double scale = std::isfinite(display_scale) && display_scale > 0 ? display_scale : 1.0;
  // A size of 10 at scale 1.25 is 12.5, which rounds to 12 before clamping. std::clamp needs
  // minimum to be no greater than maximum.
  return std::clamp(int(round_half_even(size * scale)), minimum, maximum);
}

RootValueSyncPlan root_value_sync_plan(const Json& target, const Json& current, double tolerance) {
  const std::optional<double> t = to_number(target), c = to_number(current);
  if (!t || !c) return {};
  // A difference equal to the tolerance is not a move. A non-finite target never asks for
  // "set_value", though it is still returned in the plan.
  const bool moved = std::isfinite(*t) && std::abs(*t - *c) > tolerance;
  return {moved ? "set_value" : "sync_geometry", *t};
}

RayAnchorSyncPlan ray_anchor_sync_plan(const Json& target_x, const Json& target_price, const Json& current_x,
                                       const Json& current_price, double tolerance) {
  const std::optional<double> tx = to_number(target_x), tp = to_number(target_price);
  const std::optional<double> cx = to_number(current_x), cp = to_number(current_price);
  if (!tx || !tp || !cx || !cp) return {};
  // One coordinate beyond the tolerance is enough, but both targets must be finite, so the anchor
  // is never set from half a usable point.
  const bool moved = std::isfinite(*tx) && std::isfinite(*tp) &&
                     (std::abs(*tx - *cx) > tolerance || std::abs(*tp - *cp) > tolerance);
  return {moved ? "set_anchor" : "sync_geometry", *tx, *tp};
}

}  // namespace vantrel::charting
