#pragma once
// The chart trade panel's classic market orders and the trade lines every
// market open draws at once. A Buy or Sell click is checked against the
// request, the selected account and its connection in a fixed order on the
// GUI thread; the one order goes out on a tracked worker with the values of
// the click, so a later change of account does not redirect it; its result
// comes back to the GUI thread, and after a fill the position's lines, its
// live row, its money-management registration and a trade-sync burst
// follow without waiting for the next poll. It is given the window; the
// window's trade family forwards the panels' requests to it.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "core/json.h"

class QObject;

namespace vantrel {

class MainWindow;
class MainWindowTradeExecution;
class TradeEngine;

// A position handed to money management after it opened.
struct PositionRegistration {
  int chart_id = 0;
  std::string symbol;
  std::string side;
  double volume = 0.0;
  long long ticket = 0;
  double entry = 0.0;
  double sl = 0.0;
  std::optional<double> tp;
  std::optional<std::string> account_key;
  std::optional<std::string> open_trade_kind;
  std::optional<std::string> comment;
  qint64 open_time = 0;  // seconds or milliseconds; 0: unknown
  std::string discovered_via = "open";
};

// Money management's steps after an open; an empty hook is skipped until
// its family brings it.
struct ClassicOrderHooks {
  std::function<void(const PositionRegistration& position)> mm_register_position;
  std::function<void(const Json& state)> mm_apply_auto_rr_for_state;
  std::function<void(const std::string& uid, const std::vector<int>& delays_ms)>
      mm_schedule_post_open_actions;
};

class MainWindowClassicOrders {
 public:
  explicit MainWindowClassicOrders(MainWindow& window);
  ~MainWindowClassicOrders();
  MainWindowClassicOrders(const MainWindowClassicOrders&) = delete;
  MainWindowClassicOrders& operator=(const MainWindowClassicOrders&) = delete;

  ClassicOrderHooks hooks;

  // A click's request {symbol, side, volume, trade_type[, price, last_price]}
  // for the chart; GUI thread.
  void _on_trade_action_requested(const Json& chart_id, const Json& payload);
  // The lines, live row and registration of a just-opened position; GUI thread.
  void _setup_trade_rays_after_open(const TradeLinesAfterOpen& open);
  // The row into the live positions in place of its ticket's rows (the positions monitor's hint).
  void _apply_local_position_open_hint(const Json& row);
  // The selected account or session is a broker one, or the key is a broker account's.
  bool _selected_trade_context_is_broker(const std::string& account_key = {});

 private:
  struct Click;
  struct Sent {
    bool ok = false;
    Json result = Json::object();
    std::string error;
  };
  bool refuse_unless_tradable(const Click& click);
  bool refuse_without_local_meta_consent(const Click& click);
  bool refuse_remote_without_terminal(const Click& click);
  bool broker_order_in_flight(const Click& click);
  void start_send(const std::shared_ptr<const Click>& click);
  // Worker thread: only the values of the click, the order call and traces.
  static Sent _send_classic_order_blocking(const Click& click);
  void _apply(const std::shared_ptr<const Click>& click, const Sent& sent);
  void _finalize_open(const std::shared_ptr<const Click>& click, const Json& result);
  void _apply_visuals_and_mm(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open);
  void register_after_open(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open);
  double panel_last_price(int chart_id) const;
  void show(const std::string& text, int timeout_ms) const;
  // The account's own refusal text, else the not-connected one when even
  // that cannot be read: an unanswered check refuses, it never sends blind.
  void show_refusal(const std::string& name, const std::function<std::string()>& text, int timeout_ms) const;
  // `_trade_latency_trace`: "classic_latency_<event>" in the trade command trace.
  void trace(const std::string& event, Json fields) const;
  void trace_local_meta(const Click& click, const std::string& event, Json fields) const;
  // Runs now when a zero-delay single shot cannot be armed.
  void next_turn(const char* name, std::function<void()> step);

  MainWindow& w_;
  BrokerClassicOrderGuard broker_inflight_;  // `_broker_classic_order_inflight`
  std::unique_ptr<QObject> alive_;           // results and single shots die with the family
};

// The selected account or session of the window is a broker one, or the key
// is a broker account's; an unreadable selection counts as none.
bool selected_trade_context_is_broker(MainWindow& window, const std::string& account_key = {});

// Builds the classic orders on the window and hands them to its trade
// family, which then offers the panels' Buy and Sell; nothing when the
// installed trade family is another one.
std::shared_ptr<MainWindowClassicOrders> install_classic_orders(MainWindow& window);

}  // namespace vantrel
