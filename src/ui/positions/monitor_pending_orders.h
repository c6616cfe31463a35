#pragma once
// What the positions monitor, its docks and the Darid-Izor positions ask of
// the pending orders: their published states, a repaint and a cancel, the
// lines sync after a poll, the demo projection, and the sizing a filled order
// hands its position. The pending orders answer it in the program. GUI thread.

#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

class MonitorPendingOrders {
 public:
  virtual ~MonitorPendingOrders() = default;
  // By client tag; empty when none.
  virtual Json pending_order_states() const = 0;
  // Empty when the tag has none.
  virtual Json pending_order_state(const std::string& client_tag) const = 0;
  virtual void _pending_order_repaint_book_meta(const std::string& client_tag, const Json& meta,
                                                int delay_ms = 0, bool refresh_panel = true) = 0;
  virtual void _request_pending_order_cancel(const std::string& client_tag, long long order_ticket,
                                             const std::optional<std::string>& symbol,
                                             const std::string& source = "chart") = 0;
  virtual void _sync_pending_order_lines(const std::optional<std::string>& account_key, const Json& positions,
                                         const Json& pending_orders) = 0;
  virtual bool _sync_demo_pending_projection_from_snapshot(const std::string& account_key,
                                                           const Json& pending_orders) = 0;
  virtual void _drop_converted_pending_projection_for_positions(const std::string& account_key,
                                                                const Json& positions) = 0;
  virtual Json risk_snapshot_for_position(const std::string& account_key, const Json& position) const = 0;
  virtual Json order_sizing(const std::string& account_key, long long order_ticket) const = 0;
};

}  // namespace vantrel
