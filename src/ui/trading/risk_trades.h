#pragma once
// The chart's Magic and Parallel risk trades. A request is deferred one
// event-loop turn (the view emits from inside its input handling), checked
// against the account, the symbol and the connection on the GUI thread, and
// sized from the money-management risk. Market orders of remote and broker
// accounts go with the target risk to the server, which sizes them; demo
// and Darid-Izor market orders and every pending order are sized here.
// Whatever blocks (prices, symbol and account fetches, the commission
// history, the order itself) runs on one tracked worker per step; the steps
// go on, in order, on the GUI thread with the panel found again by its
// chart id, so a chart closed meanwhile ends the request quietly.
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/json.h"

class QObject;

namespace vantrel {

class ChartPanel;
class MainWindow;

// What other families bring; an empty hook counts as none.
struct RiskTradeHooks {
  // The latest Darid-Izor quote {bid, ask, last} of a system symbol; empty: none.
  std::function<Json(const std::string& symbol)> local_meta_quote;
  // Remembers a Darid-Izor market order's money-management plan until its position shows up.
  std::function<void(const Json& plan)> remember_local_meta_pending_mm_plan;
};

class MainWindowRiskTrades {
 public:
  explicit MainWindowRiskTrades(MainWindow& window);
  ~MainWindowRiskTrades();
  MainWindowRiskTrades(const MainWindowRiskTrades&) = delete;
  MainWindowRiskTrades& operator=(const MainWindowRiskTrades&) = delete;

  RiskTradeHooks hooks;

  // The chart bridge's requests with the panel's slot; deferred by a 0 ms single shot.
  void _on_magic_trade_requested(const Json& panel_index, const Json& entry, const Json& stop,
                                 const Json& order_type);
  void _on_parallel_trade_requested(const Json& panel_index, const Json& stop);
  // The request itself, on the GUI thread.
  void _execute_risk_trade_from_chart(int panel_index, const std::string& source, const Json& stop,
                                      const Json& entry = Json(), const std::string& trade_type = "market");

  // Wall-clock ms of the last send per demo pending order (`_demo_pending_order_inflight`).
  const std::map<std::string, qint64>& demo_pending_inflight() const { return demo_pending_inflight_; }

 private:
  struct Request;
  struct Prepared;
  struct Fetched;
  using RequestPtr = std::shared_ptr<Request>;
  using PreparedPtr = std::shared_ptr<const Prepared>;

  void defer(const std::string& source, std::function<void()> step);
  bool passes_checks(Request& r, int panel_index);
  void fetch_then_continue(const RequestPtr& r);
  static Fetched fetch_blocking(const Request& r);
  void continue_with(const RequestPtr& r, const Fetched& fetched);
  void size_local_meta_then_send(const RequestPtr& r, const std::shared_ptr<Prepared>& p);
  void finish_local_sizing(const std::shared_ptr<Prepared>& p);

  void send_server_sized(const PreparedPtr& p);
  void send_locally_sized(const PreparedPtr& p);
  void place_pending(const PreparedPtr& p);
  void apply_market_result(const PreparedPtr& p, bool ok, Json result, const std::string& error);
  void apply_pending_result(const PreparedPtr& p, const std::string& guard_key, bool ok, const Json& result,
                            const std::string& error);
  void follow_up(const PreparedPtr& p, const Json& result);

  ChartPanel* panel_by_chart_id(int chart_id) const;
  void show(const std::string& text, int timeout_ms) const;
  static void timeline(const Request& r, const std::string& event, Json fields);
  // Starts the job on a named tracked thread, else runs it here.
  template <class Work, class Deliver>
  void on_worker(const char* thread_name, Work work, Deliver deliver);

  MainWindow& w_;
  std::map<std::string, qint64> demo_pending_inflight_;
  std::unique_ptr<QObject> alive_;  // deliveries and single shots die with the family
};

// Builds the risk trades on the window and hands them to its trade family;
// nothing when the installed trade family is another one.
std::shared_ptr<MainWindowRiskTrades> install_risk_trades(MainWindow& window);

}  // namespace vantrel
