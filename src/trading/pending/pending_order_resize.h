#pragma once
// The volume money management would give a pending order at a new stop
// loss, with the whole sizing written into the order's meta. The broker
// order keeps its volume (`broker_volume`); the meta's `volume`, which the
// line and the Pendings book show, becomes the re-sized one. Pure over the
// facts its caller fetched; any thread; never throws.
#include <optional>

#include "core/json.h"

namespace vantrel {

// What the re-sizing reads besides the meta; an empty mapping is a fact
// nobody could give.
struct PendingResizeFacts {
  Json settings = Json::object();      // the money-management settings payload
  bool connected = false;              // the selected account's connection is installed
  Json account_info = Json::object();  // `equity`, `balance`
  Json symbol_info = Json::object();
  Json symbol_costs = Json::object();  // for one lot, with its own `symbol_info`
  Json local_math = Json::object();    // the symbol's trade math from local metadata
};

// Whether the account's figures are worth asking for: percent risk with a
// value above 0, from the settings or else the meta.
bool pending_resize_needs_account_info(const Json& meta, const Json& settings);

// The sized copy of the meta, or an unchanged copy when a step cannot go
// on (no entry or stop, a stop on the wrong side or within a quarter point,
// no symbol, no target risk, no per-lot risk).
Json _pending_order_recalculate_volume_for_sl(const Json& meta, const Json& stop_loss, const Json& entry,
                                              const PendingResizeFacts& facts);

// Orders are never re-placed to change their volume.
constexpr bool _pending_order_allow_volume_replacement() {
  return false;
}

}  // namespace vantrel
