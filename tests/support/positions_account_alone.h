/*
 * Answers PositionsAccount over a connection the test owns and trade lists held here. select()
 * parses the key into `selected`, which the selection getters read, and hands the same selection
 * and the session to the connection, which mt5_proxy_connection() reads back. Calls a test may
 * want to check leave a trace in sessions_dropped, proxy_state and reconnects; most others give a
 * fixed, mostly empty answer whatever the arguments.
 */
#pragma once
// The selected account as the accounts family would answer for it, for a
// test that builds the positions monitor without the window: the selection
// the test sets, on the accounts' real connection, its own published lists.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "core/json.h"
#include "trading/account_selection.h"
#include "ui/positions/positions_account.h"

namespace vantrel::test {

// The selected account as the accounts family would answer for it.
struct SelectedAccount final : PositionsAccount {
  // Keeps a reference, so the connection must outlive this object.
  explicit SelectedAccount(AccountConnection& connection) : connection_(connection) {}

  // The key is parsed first because the session is stored under the account id that comes out of
  // it.
  void select(const std::string& key, Json session, const std::string& host, int port) {
    selected = parse_selected_trade_account_state(key);
    connection_.set_selection(selected);
    connection_.set_session(std::move(session), host, port, selected.local_account_id);
  }

  // Hands out the member itself, so what the monitor publishes here comes back through
  // trade_rows_pass_inputs() as the previous positions.
  LiveTradeLists& live_trade_lists() override { return lists_; }
  SelectedTradeAccount _selected_trade_account_ref() override { return selected; }
  long long _selected_trade_account_local_id() override { return selected.local_account_id; }
  // Follows the selected key: an account that can trade is one that requires the proxy.
  bool _selected_trade_account_requires_proxy() override { return selected.can_trade(); }
  std::shared_ptr<const TradingBackend> trading_backend() const override { return nullptr; }
  TradeConnectionContext mt5_proxy_connection() const override { return connection_.context(); }
  // Swaps the session for a null Json but keeps host, port and account id, read from the
  // connection beforehand. `selected` stays as it was.
  void drop_session() override {
    ++sessions_dropped;
    const TradeConnectionContext context = connection_.context();
    connection_.set_session(Json(), context.host, context.port, context.account_id);
  }
  // Stays true even before select() and after drop_session().
  bool _selected_trade_account_is_proxy_connected() override { return true; }
  // An absent proxy state leaves the last one standing: "up" followed by nullopt still reads "up".
  // The second state is ignored.
  void set_connection_states(const std::optional<std::string>& proxy, const std::optional<std::string>&) override {
    if (proxy) proxy_state = *proxy;
  }
  // Echoes the id without comparing it to the selection; fields not set here keep their defaults.
  TradeRowsPassInputs trade_rows_pass_inputs(long long account_id) override {
    TradeRowsPassInputs in;
    in.account_id = account_id;
    in.previous_positions = *lists_.positions();
    return in;
  }
  AccountSymbolSnapshot symbol_snapshot(long long account_id) override {
    AccountSymbolSnapshot snapshot;
    snapshot.account_id = account_id;
    return snapshot;
  }
  SymbolMap _get_local_meta_account_symbol_map(long long) override { return {}; }
  // Success with an empty array, so the caller sees an account without pending orders rather than
  // a failed request.
  Result<Json> list_pending_orders(const relay::RelayEndpoint&, const std::string&, long long) override {
    return Result<Json>::success(Json::array());
  }
  std::string pending_order_symbol_hint(long long, long long) override { return {}; }
  Result<Json> modify_pending_order(const relay::RelayEndpoint&, long long, const std::string&, double, double,
                                    double, long long) override {
    return Failure{"no relay"};
  }
  // Its rows as they are, with no broker time.
  Json _broker_sanitize_live_positions_for_display(const Json& rows, const Json&) override { return rows; }
  void _set_broker_gateway_monitor_panels(const Json&, bool) override {}
  void _clear_broker_gateway_monitor_panels() override {}
  Json _broker_gateway_current_status(std::string_view) const override { return Json::object(); }
  Json _broker_gateway_recovery_monitor_status(const Json& status) const override { return status; }
  void _reset_broker_gateway_reconnect_state() override {}
  bool _broker_gateway_auth_reconnect_blocked(long long) override { return false; }
  void _update_remote_account_runtime_status(long long, const std::string&, const std::string&, const std::string&,
                                             std::string_view) override {}
  // Null here, but an empty object from broker_time_context_for(); an is_null() check tells the
  // two apart.
  Json broker_time_context() override { return Json(); }
  Json broker_time_context_for(const std::string&) override { return Json::object(); }
  void remember_broker_time_context(const Json&, const std::string&) override {}
  Json current_broker_time_context(const std::string&) override { return Json(); }
  // An empty std::function: calling it throws, so the caller has to test it first.
  std::function<void(Json&, const std::string&)> broker_time_to_utc_for_pass(const std::string&) override {
    return nullptr;
  }
  // No connect of its own: nothing runs, and a reconnect starts none.
  bool relay_connect_running() const override { return false; }
  bool broker_gateway_connect_inflight() const override { return false; }
  bool broker_gateway_reconnect_inflight() const override { return false; }
  // Repeated requests are each kept, in call order.
  void _maybe_start_broker_gateway_reconnect(long long account_id, const std::string& symbol) override {
    reconnects.emplace_back(account_id, symbol);
  }
  void _connect_selected_trade_account_via_proxy(const Json&, const std::string&) override {}

  SelectedTradeAccount selected;
  std::string proxy_state;
  int sessions_dropped = 0;
  // The gateway reconnects asked for: the account and the stream's symbol.
  std::vector<std::pair<long long, std::string>> reconnects;

 private:
  AccountConnection& connection_;
  LiveTradeLists lists_;
};

}  // namespace vantrel::test
