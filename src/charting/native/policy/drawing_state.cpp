#include "charting/native/policy/drawing_state.h"

#include <algorithm>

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

std::set<std::string> payload_shape_ids(const Json& payload) {
  std::set<std::string> ids;
  for (const Json& s : payload_shapes(payload)) {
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
  try {
    return dump_compact(copy);
  } catch (const std::exception&) {  // text that is not UTF-8 cannot be written
    return "";
  }
}

Json decode_drawings_payload(const Json& state, const ShapeNormaliser& normalise) {
  Json parsed;
  if (state.is_object()) {
    parsed = state;
  } else {
    const std::string text = trim(to_text(state));
    if (!text.empty()) parsed = parse_json(text).value_or(Json());
  }
  if (!parsed.is_object()) parsed = empty_view_payload();
  Json shapes = Json::array();
  for (const Json& s : payload_shapes(parsed)) {
    if (!s.is_object()) continue;
    Json normalised = normalise ? normalise(s) : s;
    if (normalised.is_object()) shapes.push_back(std::move(normalised));
  }
  return Json{{"v", payload_version(parsed, 2)}, {"engine", "native"}, {"shapes", std::move(shapes)}};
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
  IncomingDrawingsStatePlan plan{drawing_state::copy_payload(incoming), false, {}};
  const std::string moving_id = trim(to_text(moving_shape_id));
  plan.preserve_pending_drag = !moving_id.empty() && moving_shape.is_object() &&
                               should_preserve_pending_order_drag_shape(moving_shape);
  Json shapes = payload_shapes(plan.payload);
  const bool incoming_has_managed = std::any_of(shapes.begin(), shapes.end(), is_managed_trade_overlay_shape);
  if (!replace_managed_once && !incoming_has_managed) {
    bool appended = false;
    for (const Json& s : payload_shapes(current)) {
      if (!is_managed_trade_overlay_shape(s)) continue;
      shapes.push_back(s);
      appended = true;
    }
    if (appended) drawing_state::set_shapes(plan.payload, std::move(shapes));
  } else if (plan.preserve_pending_drag) {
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
