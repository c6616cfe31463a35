#include "application/trading_runtime/live_trade_lists.h"

#include <utility>

namespace vantrel {

namespace live_trade_lists_cpp {

// Runs when the last reader lets a list go. Its rows are records: emptying
// each in place spares the JSON library's per-record heap stack, which
// would otherwise cost as much again as the values themselves.
void release_list(const Json* list) {
  // Made without const below, so the last owner may take it apart.
  Json* owned = const_cast<Json*>(list);
  for (Json& row : *owned)
    if (row.is_object()) row.get_ref<Json::object_t&>().clear();
  delete owned;
}

JsonSnapshot list_snapshot(Json rows) {
  return JsonSnapshot(new Json(rows.is_array() ? std::move(rows) : Json::array()), release_list);
}

// The list replaced is let go after the lock, so readers never wait on it.
void replace(WholeValue<JsonSnapshot>& slot, JsonSnapshot next) {
  const JsonSnapshot previous = slot.get();
  slot.set(std::move(next));
}

}  // namespace live_trade_lists_cpp

using namespace live_trade_lists_cpp;

LiveTradeLists::LiveTradeLists()
    : positions_(list_snapshot(Json::array())),
      pending_orders_(list_snapshot(Json::array())),
      pending_order_states_(std::make_shared<const Json>(Json::object())) {}

void LiveTradeLists::publish_positions(Json rows) {
  replace(positions_, list_snapshot(std::move(rows)));
}

void LiveTradeLists::publish_pending_orders(Json rows) {
  replace(pending_orders_, list_snapshot(std::move(rows)));
}

void LiveTradeLists::publish_pending_order_states(Json states) {
  pending_order_states_.set(
      std::make_shared<const Json>(states.is_object() ? std::move(states) : Json::object()));
}

}  // namespace vantrel
