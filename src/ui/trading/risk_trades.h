#pragma once
// The chart's Magic and Parallel risk trades. A request is deferred one
// event-loop turn (the view emits from inside its input handling), checked
// against the account, the symbol and the connection on the GUI thread, and
// sized from the money-management risk. The backend `order_backend_for`
// picks for the session decides the path: market orders of relay and
// broker-gateway sessions go with the target risk to the server, which
// sizes them; demo and Darid-Izor market orders and every pending order are
// sized here. Whatever blocks (prices, symbol and account fetches, the
// commission history, the order itself) runs on one named worker per step;
// the steps go on, in order, on the GUI thread with the panel found again by
// its chart id, so a chart closed meanwhile ends the request quietly.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/order_backend.h"
#include "core/json.h"

namespace vantrel {

class ChartPanel;
class Clock;
class DaridIzorContext;
class MoneyManagement;
class PendingOrders;
class PositionsMonitor;
class RelayCommandRunner;
class TradeAccountChecks;
class TradeConnection;
class TradeGateway;
struct LocalMetaCommissionSources;
struct PendingOrderLineRequest;

class RiskTrades : public QObject {
  Q_OBJECT

 public:
  // Starts a job on a worker of the given name; empty: the global pool.
  using NamedLauncher = std::function<void(const std::string& thread_name, std::function<void()> job)>;
  struct Dependencies {
    const TradeConnection& connection;
    const Clock& clock;
    // The charts in workspace order.
    const std::vector<ChartPanel*>& panels;
    // The selected account's checks, asked in the request's order; a
    // failure refuses.
    TradeAccountChecks& account;
    // The fetches and the orders; any thread.
    RelayCommandRunner& commands;
    // The account's symbol names and the broker gateway's readiness; any thread.
    TradeGateway& gateway;
    NamedLauncher launch;
    // The risk settings and a symbol's trade math from the metadata.
    const MoneyManagement& money_management;
    // Where a placed pending order is kept and a demo one projected; null: none.
    PendingOrders* pending_orders = nullptr;
    // The positions monitor's account figures, key and the Darid-Izor quote
    // its quotes poller last kept; null: none of them.
    PositionsMonitor* monitor = nullptr;
    // The Darid-Izor first-trade consent: false ends the request (the check
    // shows its own texts); null: the check fails.
    DaridIzorContext* darid_izor = nullptr;
    // What the Darid-Izor commission per lot is looked up in; null: the
    // symbol metadata's commission stays, as when the deals cannot be read.
    std::shared_ptr<const LocalMetaCommissionSources> commission;
  };
  explicit RiskTrades(Dependencies dependencies, QObject* parent = nullptr);
  ~RiskTrades() override;
  RiskTrades(const RiskTrades&) = delete;
  RiskTrades& operator=(const RiskTrades&) = delete;

  // The request itself, on the GUI thread.
  void _execute_risk_trade_from_chart(int panel_index, const std::string& source, const Json& stop,
                                      const Json& entry = Json(), const std::string& trade_type = "market");

  // The Darid-Izor quote {bid, ask, last} the monitor's quotes poller last
  // kept for a symbol; empty: none.
  Json darid_izor_quote(const std::string& symbol) const;

  // Wall-clock ms of the last send per demo pending order (`_demo_pending_order_inflight`).
  const std::map<std::string, qint64>& demo_pending_inflight() const { return demo_pending_inflight_; }

 public Q_SLOTS:
  // The chart's requests with the panel's slot; deferred one turn.
  void on_magic_trade_requested(int panel_index, double entry, double stop, const std::string& order_type);
  void on_parallel_trade_requested(int panel_index, double stop);

 Q_SIGNALS:
  void status_message(const QString& text, int timeout_ms);
  // A market order filled or acknowledged, for the trade lines.
  void position_opened(const vantrel::TradeLinesAfterOpen& open);
  // A Darid-Izor market order's money-management plan, before it is sent:
  // it waits for the order's position to show up.
  void darid_izor_order_planned(const Json& plan);
  // A placed pending order's line off a demo account, drawn at once: the
  // listener runs within the emit, after the order is kept and before the burst.
  void pending_order_line_wanted(const vantrel::PendingOrderLineRequest& line);
  // The positions monitor's steps after an order, each run within its emit
  // (unconnected: none): an acknowledged Darid-Izor order's positions
  // poller, the trade-sync burst, a positions poll when a demo pending
  // order was not projected, and the Pendings dock brought up to date.
  void darid_izor_pollers_wanted(long long account_id);
  void trade_sync_burst_wanted(bool magic);
  void positions_poll_wanted();
  void pending_orders_window_refresh_wanted();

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
  void show(const std::string& text, int timeout_ms);
  static void timeline(const Request& r, const std::string& event, Json fields);
  template <class Work, class Deliver>
  void on_worker(const char* thread_name, Work work, Deliver deliver);

  Dependencies d_;
  std::map<std::string, qint64> demo_pending_inflight_;
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::TradeLinesAfterOpen)
