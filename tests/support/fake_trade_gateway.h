#pragma once
// Stand-ins for the main window and the broker-gateway client as the trade
// engines and backends see them. The client and the window's relay layer do
// not exist yet, so the engines are tested against their ports: scripted
// answers in, every call recorded.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/value_rules.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "trading/ports/trade_gateway.h"

namespace vantrel::testing_support {

struct SnapshotCall {
  long long ticket = 0;
  std::optional<std::string> symbol{};
  bool refresh = false;
};

struct EnsureCall {
  std::string host{};
  long long port = 0;
  std::string session{};
  long long account_id = 0;
  std::string symbol{};
  bool update_ui = true;
};

class FakeTradeGateway : public TradeGateway {
 public:
  // Window state.
  TradeConnectionContext connection;
  long long selected_id = 0;
  std::map<std::string, std::string> symbol_map;  // request symbol -> broker symbol

  // Scripted answers; an empty queue answers as noted at each member.
  std::deque<Result<Json>> snapshots;                  // empty: "position not found"
  std::deque<Result<TradeConnectionContext>> ensures;  // empty: the given connection
  std::deque<Result<Json>> orders;                     // empty: ok with an empty map
  std::deque<Result<Json>> modifies;
  std::deque<Result<Json>> closes;

  // What the engine asked.
  mutable std::vector<std::pair<std::string, long long>> resolve_calls;
  std::vector<SnapshotCall> snapshot_calls;
  std::vector<EnsureCall> ensure_calls;
  std::vector<ProxyOrderCreateCall> order_calls;
  std::vector<ProxyPositionModifyCall> modify_calls;
  std::vector<ProxyPositionCloseCall> close_calls;

  TradeConnectionContext mt5_proxy_connection() const override { return connection; }
  long long selected_trade_account_local_id() const override { return selected_id; }

  Result<std::string> resolve_trade_symbol_for_account(const std::string& symbol,
                                                       long long account_id) const override {
    resolve_calls.emplace_back(symbol, account_id);
    auto it = symbol_map.find(symbol);
    return Result<std::string>::success(it == symbol_map.end() ? symbol : it->second);
  }

  Result<Json> find_open_position_snapshot(long long ticket, const std::optional<std::string>& symbol,
                                           bool refresh_proxy) override {
    snapshot_calls.push_back({ticket, symbol, refresh_proxy});
    return next(snapshots, Result<Json>::failure("position not found"));
  }

  Result<TradeConnectionContext> ensure_broker_gateway_socket_connected(
      const std::string& host, long long port, const std::string& session, long long account_id,
      const std::string& symbol, bool update_ui) override {
    ensure_calls.push_back({host, port, session, account_id, symbol, update_ui});
    return next(ensures, Result<TradeConnectionContext>::success({host, port, session, account_id}));
  }

  // The window's own rule: which gateway errors a reconnect may cure.
  bool broker_gateway_error_needs_reconnect(const std::string& error) const override {
    const std::string text = to_lower(error);
    for (const char* needle :
         {"session_not_found", "session not found", "session_not_active", "session not active",
          "broker gateway socket is not connected", "broker gateway command socket is not connected",
          "command_runtime_not_ready", "runtime readiness failed", "forcibly closed", "empty response",
          "connection reset", "connection aborted", "broken pipe", "connection to remote host was lost"}) {
      if (text.find(needle) != std::string::npos) return true;
    }
    return false;
  }

  Result<Json> proxy_order_create_blocking(const ProxyOrderCreateCall& call) override {
    order_calls.push_back(call);
    return next(orders, Result<Json>::success(Json::object()));
  }
  Result<Json> proxy_position_modify_blocking(const ProxyPositionModifyCall& call) override {
    modify_calls.push_back(call);
    return next(modifies, Result<Json>::success(Json::object()));
  }
  Result<Json> proxy_position_close_blocking(const ProxyPositionCloseCall& call) override {
    close_calls.push_back(call);
    return next(closes, Result<Json>::success(Json::object()));
  }

 private:
  template <class T>
  static T next(std::deque<T>& queue, T fallback) {
    if (queue.empty()) return fallback;
    T value = std::move(queue.front());
    queue.pop_front();
    return value;
  }
};

// A broker-gateway client whose live sessions the test names.
class FakeBrokerGatewaySessions : public BrokerGatewaySessions {
 public:
  explicit FakeBrokerGatewaySessions(std::set<std::string> live) : _live(std::move(live)) {}
  bool broker_gateway_socket_connected(std::string_view session) const override {
    return _live.count(std::string(session)) > 0;
  }

 private:
  std::set<std::string> _live;
};

// Installs a port for one test and puts the previous one back.
class ScopedBrokerGatewaySessions {
 public:
  explicit ScopedBrokerGatewaySessions(std::set<std::string> live)
      : _previous(
            install_broker_gateway_sessions(std::make_shared<FakeBrokerGatewaySessions>(std::move(live)))) {}
  ~ScopedBrokerGatewaySessions() { install_broker_gateway_sessions(_previous); }

 private:
  std::shared_ptr<const BrokerGatewaySessions> _previous;
};

}  // namespace vantrel::testing_support
