#pragma once
// The positions monitor's latest lists and the chart's pending-order states,
// as the trade command wrappers read them from any thread. The owner (the
// GUI thread) replaces a list whole; a reader takes one immutable snapshot
// and scans that, so a replacement in the middle of a scan cannot tear it.
#include <memory>

#include "core/json.h"
#include "core/whole_value.h"

namespace vantrel {

using JsonSnapshot = std::shared_ptr<const Json>;

class LiveTradeLists {
 public:
  LiveTradeLists();
  LiveTradeLists(const LiveTradeLists&) = delete;
  LiveTradeLists& operator=(const LiveTradeLists&) = delete;

  // ---- publishing (the positions monitor and the pending-order states)
  // Open-position rows of the last poll; anything but a list publishes [].
  void publish_positions(Json rows);
  // Live pending-order rows of the last poll, normalised; [] for non-lists.
  void publish_pending_orders(Json rows);
  // Client tag to pending-order meta; {} for anything but a mapping.
  void publish_pending_order_states(Json states);

  // ---- reading, any thread; never null
  JsonSnapshot positions() const { return positions_.get(); }
  JsonSnapshot pending_orders() const { return pending_orders_.get(); }
  JsonSnapshot pending_order_states() const { return pending_order_states_.get(); }

 private:
  WholeValue<JsonSnapshot> positions_;
  WholeValue<JsonSnapshot> pending_orders_;
  WholeValue<JsonSnapshot> pending_order_states_;
};

}  // namespace vantrel
