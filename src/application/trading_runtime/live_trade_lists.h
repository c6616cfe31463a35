#pragma once
// The positions monitor's latest lists and the chart's pending-order states,
// as the trade command wrappers read them from any thread. The owner (the
// GUI thread) replaces a list whole; a reader takes one immutable snapshot
// and scans that, so a replacement in the middle of a scan cannot tear it.
// A list its last holder lets go is taken apart on one worker thread of the
// lists ("vantrel-lists"), which the lists drain and join when they go.
#include <memory>

#include "core/json.h"
#include "core/whole_value.h"

namespace vantrel {

using JsonSnapshot = std::shared_ptr<const Json>;

namespace live_trade_lists_cpp {
class ListReleaser;
}

class LiveTradeLists {
 public:
  LiveTradeLists();
  ~LiveTradeLists();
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

  // Lists handed to the worker and not yet taken apart; for tests.
  std::size_t releases_queued() const;

 private:
  JsonSnapshot list_snapshot(Json rows) const;

  // First, so it outlives the lists the slots still hold when they go.
  std::shared_ptr<live_trade_lists_cpp::ListReleaser> releaser_;
  WholeValue<JsonSnapshot> positions_;
  WholeValue<JsonSnapshot> pending_orders_;
  WholeValue<JsonSnapshot> pending_order_states_;
};

}  // namespace vantrel
