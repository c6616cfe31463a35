/*
 * Declares one adapter per dock, each implementing the interface through which its dock sees the
 * rest of the program. The docks thus depend on the interfaces and not on the monitor's full set
 * of members. Both adapters hold plain references, taken at construction, so the monitor and its
 * account must outlive them.
 */
#pragma once
// What the Live Trades and Pendings docks read of the positions monitor,
// answered by the monitor's own lists, times, holds and polls, its selected
// account, and the pending orders and position actions handed to it.
#include <QtGlobal>

#include <memory>
#include <optional>
#include <string>

#include "core/json.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/pending_orders_dock.h"

namespace vantrel {

// Forward declarations suffice here because the adapters hold only references; the source file
// includes the full monitor.
class PositionsAccount;
class PositionsMonitor;

// Serves the Live Trades dock. Most answers come from the monitor; the connection test, the
// display rules and the broker time come from the account.
class MonitorLiveTradesSources final : public LiveTradesSources {
 public:
  explicit MonitorLiveTradesSources(PositionsMonitor& monitor);

  std::optional<std::string> monitor_account_key() override;
  std::shared_ptr<const Json> positions() const override;
  std::shared_ptr<const Json> pending_orders() const override;
  Json account_info() const override;
  std::optional<std::string> snapshot_account_key() const override;
  std::string last_error() const override;
  qint64 last_update_ms() const override;
  qint64 account_info_last_update_ms() const override;
  void store_quote_patch(Json positions, Json account_info) override;
  void schedule_poll() override;
  void dock_built() override;
  bool connected() override;
  Json display_positions(const Json& stored, const std::optional<std::string>& account_key) override;
  Json broker_time(const std::string& account_key) override;
  Json symbol_trade_math(const std::string& symbol) override;
  bool close_inflight(long long ticket) override;
  void positions_patched(const Json& positions, const std::string& account_key) override;

 private:
  // A reference cannot be pointed elsewhere, so another monitor needs another adapter.
  PositionsMonitor& monitor_;
  PositionsAccount& account_;
};

// Serves the Pendings dock. The order states depend on has_order_states: when it is false, the
// state getters answer with empty objects and storing or cancelling has no effect.
class MonitorPendingOrdersSources final : public PendingOrdersSources {
 public:
  explicit MonitorPendingOrdersSources(PositionsMonitor& monitor);

  std::shared_ptr<const Json> live_pending_orders() const override;
  std::optional<std::string> monitor_account_key() override;
  // Part of what the dock compares before it reuses its kept book, so a changed number makes it
  // build the rows again.
  long long cancel_holds_revision() const override;
  bool cancel_held(const std::string& tag, long long ticket, const std::string& symbol, const std::string& key,
                   qint64 now_ms) override;
  bool row_cancel_held(const Json& row, const std::string& key, qint64 now_ms) override;
  std::optional<qint64> next_cancel_hold_deadline(qint64 after_ms) const override;
  std::string last_error() const override;
  qint64 last_update_ms() const override;
  void schedule_poll() override;
  void kick_trade_sync_burst() override;
  bool has_order_states() const override;
  std::shared_ptr<const Json> published_order_states() const override;
  Json order_states() const override;
  Json order_state(const std::string& client_tag) const override;
  void store_modified_order_state(const std::string& client_tag, const Json& entry) override;
  void cancel_order(const std::string& client_tag, long long ticket, const std::string& symbol) override;
  relay::RelayEndpoint session_endpoint() const override;
  long long session_account_id() const override;
  std::string symbol_hint(long long ticket, long long account_id) override;
  // Any thread: the account is read, not the monitor.
  Result<Json> modify_order(const relay::RelayEndpoint& endpoint, long long ticket, const std::string& symbol,
                            double price, double sl, double tp, long long account_id) override;

 private:
  PositionsMonitor& monitor_;
  // Used from a worker thread in modify_order, and on the GUI thread by the other methods.
  PositionsAccount& account_;
};

}  // namespace vantrel
