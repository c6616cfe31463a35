#pragma once
// The chart view's drawings payload: decoding, the compare key, the
// open-position lines taken out of it, clearing, deleting by id and the
// plan for a payload that comes in from outside.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "application/drawings/payloads.h"
#include "core/json.h"

namespace vantrel::charting {

using vantrel::is_managed_trade_overlay_shape;
using vantrel::shape_id;
using vantrel::shape_style;
using vantrel::shape_tag;

Json empty_view_payload();
Json payload_shapes(const Json& payload);
std::set<std::string> payload_shape_ids(const Json& payload);
bool should_preserve_pending_order_drag_shape(const Json& shape);

std::string drawings_payload_compare_key(const Json& payload);
// True when both compare keys are the same (and not empty), without
// writing them: shapes in key order, "ts" left out.
bool drawings_payloads_equivalent(const Json& a, const Json& b);
// The normaliser answers the normalised record, or anything but a mapping
// to drop the entry.
using ShapeNormaliser = std::function<Json(const Json& shape)>;
Json decode_drawings_payload(const Json& state, const ShapeNormaliser& normalise);
Json trade_positions_payload_from_drawings(const Json& payload);
// The open-position lines payload: the "hline" shapes tagged "trade_sltp",
// normalised, and the version (2 when missing, zero or unreadable).
Json decode_trade_positions_payload(const Json& state, const ShapeNormaliser& normalise);
// One shape of it: the normalised record, or null when it is dropped.
Json decode_trade_position_shape(const Json& shape, const ShapeNormaliser& normalise);

struct DrawingsPayloadMutation {
  Json payload;
  std::vector<Json> removed;
  std::set<std::string> keep_ids;
};
DrawingsPayloadMutation clear_unlocked_drawings(const Json& payload);
// ids: one text or a list of values.
DrawingsPayloadMutation delete_shape_ids_from_payload(const Json& payload, const Json& ids);

struct IncomingDrawingsStatePlan {
  Json payload;
  bool preserve_pending_drag = false;
  std::set<std::string> keep_ids;
};
IncomingDrawingsStatePlan plan_incoming_drawings_state(const Json& incoming, const Json& current,
                                                       const Json& moving_shape_id = Json(),
                                                       const Json& moving_shape = Json(),
                                                       bool replace_managed_once = false);
// The same, taking the incoming payload over.
IncomingDrawingsStatePlan plan_incoming_drawings_state(Json&& incoming, const Json& current,
                                                       const Json& moving_shape_id = Json(),
                                                       const Json& moving_shape = Json(),
                                                       bool replace_managed_once = false);

}  // namespace vantrel::charting
