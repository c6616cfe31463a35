#include "charting/native/policy/drawing_state.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>
#include <vector>

#include "core/value_rules.h"

namespace vantrel::charting {

namespace drawing_state {

Json copy_payload(const Json& payload) {
  return payload.is_object() ? payload : empty_view_payload();
}

std::string folded(const Json& value) {
  return to_lower(trim(to_text(value)));
}

void set_shapes(Json& payload, Json shapes) {
  payload["shapes"] = std::move(shapes);
}

}  // namespace drawing_state

Json empty_view_payload() {
  return Json{{"v", 2}, {"engine", "native"}, {"shapes", Json::array()}};
}

Json payload_shapes(const Json& payload) {
  const Json& shapes = record_field(payload, "shapes");
  return shapes.is_array() ? shapes : Json::array();
}

namespace drawing_state {

// payload_shapes without the copy; the payload must outlive the answer.
const Json& shapes_of(const Json& payload) {
  static const Json none = Json::array();
  const Json& shapes = record_field(payload, "shapes");
  return shapes.is_array() ? shapes : none;
}

}  // namespace drawing_state

std::set<std::string> payload_shape_ids(const Json& payload) {
  std::set<std::string> ids;
  for (const Json& s : drawing_state::shapes_of(payload)) {
    std::string id = shape_id(s);
    if (!id.empty()) ids.insert(std::move(id));
  }
  return ids;
}

bool should_preserve_pending_order_drag_shape(const Json& shape) {
  if (shape_tag(shape) != "trade_pending_order") return false;
  const Json& style = record_field(shape, "style");
  const std::string role = drawing_state::folded(record_field(style, "role"));
  return (role == "sl" || role == "tp") && drawing_state::folded(record_field(style, "state")) != "draft";
}

std::string drawings_payload_compare_key(const Json& payload) {
  if (!payload.is_object()) return "";
  Json copy = payload;
  copy.erase("ts");
  if (copy.contains("shapes")) {
    std::vector<Json> shapes;
    for (const Json& s : payload_shapes(copy)) {
      if (s.is_object()) shapes.push_back(s);
    }
    const auto sort_key = [](const Json& s) {
      return std::make_tuple(to_text(record_field(s, "src")), to_text(record_field(s, "type")),
                             to_text(record_field(s, "id")));
    };
    std::stable_sort(shapes.begin(), shapes.end(),
                     [&](const Json& a, const Json& b) { return sort_key(a) < sort_key(b); });
    copy["shapes"] = Json(shapes);
  }
  return dump_compact(copy);
}

namespace drawing_state {

// Equal as their compact texts are: same types, keys in the same order.
bool same_json(const Json& a, const Json& b) {
  if (a.is_number_integer() && b.is_number_integer()) return a == b;  // signed or not, one text
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y)
      if (x.key() != y.key() || !same_json(x.value(), y.value())) return false;
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float())
    return a.get<double>() == b.get<double>() &&
           std::signbit(a.get<double>()) == std::signbit(b.get<double>());
  return a == b;
}

// The object shapes in the compare key's order.
std::vector<const Json*> ordered_shapes(const Json& shapes) {
  using Key = std::tuple<std::string, std::string, std::string>;
  std::vector<std::pair<Key, const Json*>> keyed;
  if (shapes.is_array()) {
    for (const Json& s : shapes) {
      if (!s.is_object()) continue;
      keyed.emplace_back(Key{to_text(record_field(s, "src")), to_text(record_field(s, "type")),
                             to_text(record_field(s, "id"))},
                         &s);
    }
  }
  std::stable_sort(keyed.begin(), keyed.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  std::vector<const Json*> out;
  out.reserve(keyed.size());
  for (const auto& entry : keyed) out.push_back(entry.second);
  return out;
}

// Whether both lists hold shapes with the same sort keys in the same order:
// sorting then pairs them as they stand. Equal values give equal key texts.
bool same_key_order(const Json& a, const Json& b) {
  if (!a.is_array() || !b.is_array() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const Json& s = a[i];
    const Json& t = b[i];
    if (!s.is_object() || !t.is_object()) return false;
    for (const char* key : {"src", "type", "id"})
      if (record_field(s, key) != record_field(t, key)) return false;
  }
  return true;
}

bool same_shapes(const Json& a, const Json& b) {
  if (same_key_order(a, b)) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  const std::vector<const Json*> x = ordered_shapes(a);
  const std::vector<const Json*> y = ordered_shapes(b);
  if (x.size() != y.size()) return false;
  for (std::size_t i = 0; i < x.size(); ++i)
    if (!same_json(*x[i], *y[i])) return false;
  return true;
}

}  // namespace drawing_state

bool drawings_payloads_equivalent(const Json& a, const Json& b) {
  if (!a.is_object() || !b.is_object()) return false;
  auto x = a.begin();
  auto y = b.begin();
  const auto skip_ts = [](auto& it, const Json& payload) {
    while (it != payload.end() && it.key() == "ts") ++it;
  };
  for (;; ++x, ++y) {
    skip_ts(x, a);
    skip_ts(y, b);
    if (x == a.end() || y == b.end()) return x == a.end() && y == b.end();
    if (x.key() != y.key()) return false;
    const bool same = x.key() == "shapes" ? drawing_state::same_shapes(x.value(), y.value())
                                          : drawing_state::same_json(x.value(), y.value());
    if (!same) return false;
  }
}

namespace drawing_state {

// The shapes the filter keeps, normalised, with the payload's version.
template <typename Keep>
std::pair<Json, long long> decoded_shapes(const Json& state, const ShapeNormaliser& normalise, Keep keep) {
  // A mapping is read where it is; only text is parsed into a copy.
  Json parsed;
  const Json* source = &state;
  if (!state.is_object()) {
    const std::string text = trim(to_text(state));
    if (!text.empty()) parsed = parse_json(text).value_or(Json());
    if (!parsed.is_object()) parsed = empty_view_payload();
    source = &parsed;
  }
  Json shapes = Json::array();
  for (const Json& s : drawing_state::shapes_of(*source)) {
    if (!s.is_object() || !keep(s)) continue;
    Json normalised = normalise ? normalise(s) : s;
    if (normalised.is_object()) shapes.push_back(std::move(normalised));
  }
  return {std::move(shapes), payload_version(*source, 2)};
}

}  // namespace drawing_state

Json decode_drawings_payload(const Json& state, const ShapeNormaliser& normalise) {
  auto [shapes, version] = drawing_state::decoded_shapes(state, normalise, [](const Json&) { return true; });
  return Json{{"v", version}, {"engine", "native"}, {"shapes", std::move(shapes)}};
}

namespace drawing_state {

// Normalising keeps the type and the tag, so the others are dropped before it.
bool trade_position_line(const Json& s) {
  return drawing_state::folded(record_field(s, "type")) == "hline" && shape_tag(s) == "trade_sltp";
}

}  // namespace drawing_state

Json decode_trade_positions_payload(const Json& state, const ShapeNormaliser& normalise) {
  auto [shapes, version] = drawing_state::decoded_shapes(state, normalise, drawing_state::trade_position_line);
  return Json{{"v", version}, {"engine", "native-trade"}, {"shapes", std::move(shapes)}};
}

Json decode_trade_position_shape(const Json& shape, const ShapeNormaliser& normalise) {
  if (!shape.is_object() || !drawing_state::trade_position_line(shape)) return Json();
  Json normalised = normalise ? normalise(shape) : shape;
  return normalised.is_object() ? std::move(normalised) : Json();
}

Json trade_positions_payload_from_drawings(const Json& payload) {
  Json shapes = Json::array();
  for (const Json& s : payload_shapes(payload)) {
    if (s.is_object() && drawing_state::folded(record_field(s, "type")) == "hline" &&
        shape_tag(s) == "trade_sltp") {
      shapes.push_back(s);
    }
  }
  return Json{{"v", payload_version(payload, 1)}, {"engine", "native-trade"}, {"shapes", std::move(shapes)}};
}

namespace drawing_state {

template <typename Remove>
DrawingsPayloadMutation remove_shapes(const Json& payload, Remove remove) {
  DrawingsPayloadMutation out{drawing_state::copy_payload(payload), {}, {}};
  Json kept = Json::array();
  for (const Json& s : payload_shapes(out.payload)) {
    if (!s.is_object()) continue;
    if (remove(s)) {
      out.removed.push_back(s);
    } else {
      kept.push_back(s);
    }
  }
  drawing_state::set_shapes(out.payload, std::move(kept));
  out.keep_ids = payload_shape_ids(out.payload);
  return out;
}

}  // namespace drawing_state

DrawingsPayloadMutation clear_unlocked_drawings(const Json& payload) {
  return drawing_state::remove_shapes(payload,
                                      [](const Json& s) { return !truthy(record_field(s, "locked")); });
}

DrawingsPayloadMutation delete_shape_ids_from_payload(const Json& payload, const Json& ids) {
  std::set<std::string> wanted;
  if (ids.is_array()) {
    for (const Json& id : ids) wanted.insert(trim(to_text(id)));
  } else if (!ids.is_null()) {
    wanted.insert(trim(to_text(ids)));
  }
  wanted.erase("");
  return drawing_state::remove_shapes(payload, [&](const Json& s) {
    const std::string id = shape_id(s);
    return !id.empty() && wanted.count(id) > 0;
  });
}

IncomingDrawingsStatePlan plan_incoming_drawings_state(const Json& incoming, const Json& current,
                                                       const Json& moving_shape_id, const Json& moving_shape,
                                                       bool replace_managed_once) {
  return plan_incoming_drawings_state(drawing_state::copy_payload(incoming), current, moving_shape_id,
                                      moving_shape, replace_managed_once);
}

IncomingDrawingsStatePlan plan_incoming_drawings_state(Json&& incoming, const Json& current,
                                                       const Json& moving_shape_id, const Json& moving_shape,
                                                       bool replace_managed_once) {
  IncomingDrawingsStatePlan plan{
      incoming.is_object() ? std::move(incoming) : empty_view_payload(), false, {}};
  const std::string moving_id = trim(to_text(moving_shape_id));
  plan.preserve_pending_drag = !moving_id.empty() && moving_shape.is_object() &&
                               should_preserve_pending_order_drag_shape(moving_shape);
  const Json& incoming_shapes = drawing_state::shapes_of(plan.payload);
  const bool incoming_has_managed =
      std::any_of(incoming_shapes.begin(), incoming_shapes.end(), is_managed_trade_overlay_shape);
  if (!replace_managed_once && !incoming_has_managed) {
    // The shapes are copied only when the current managed overlays join them.
    const Json& current_shapes = drawing_state::shapes_of(current);
    if (std::any_of(current_shapes.begin(), current_shapes.end(), is_managed_trade_overlay_shape)) {
      Json shapes = payload_shapes(plan.payload);
      for (const Json& s : current_shapes)
        if (is_managed_trade_overlay_shape(s)) shapes.push_back(s);
      drawing_state::set_shapes(plan.payload, std::move(shapes));
    }
  } else if (plan.preserve_pending_drag) {
    Json shapes = payload_shapes(plan.payload);
    bool matched = false;
    for (Json& s : shapes) {
      if (s.is_object() && shape_id(s) == moving_id) {
        s = moving_shape;
        matched = true;
      }
    }
    if (!matched) shapes.push_back(moving_shape);
    drawing_state::set_shapes(plan.payload, std::move(shapes));
  }
  plan.keep_ids = payload_shape_ids(plan.payload);
  return plan;
}

}  // namespace vantrel::charting
