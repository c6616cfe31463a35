#pragma once
// The chart trade panel's classic market orders. A Buy or Sell click's
// typed request is checked against the request, the selected account and
// its connection in a fixed order on the GUI thread; the one order goes out
// on a worker with the values of the click, so a later change of account
// does not redirect it, to the backend `order_backend_for` picks; the
// outcome comes back to the GUI thread as a status text, and a fill as
// `order_opened`, which the window hands to the trade lines. It reads the
// connection, the account's checks, the monitor's account key, the
// Darid-Izor consent, the charts' and the price alerts' prices through what
// it is given. GUI thread.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/order_backend.h"
#include "core/async.h"
#include "core/json.h"

namespace vantrel {

class ChartLifecycle;
class ChartPanel;
class Clock;
class DaridIzorContext;
class PositionsMonitor;
class RelayCommandRunner;
class TradeAccountChecks;
class TradeConnection;

// A market order that was filled or acknowledged, for the trade lines.
struct ClassicOrderOpened {
  int chart_id = 0;
  ClassicOrderRequest request;
  Json result = Json::object();  // the backend's reply with the send's latency keys
  std::optional<std::string> account_key;
  long long account_id = 0;
  bool acknowledged = false;  // a Darid-Izor terminal confirms it later
  OrderBackend backend = OrderBackend::Relay;
  std::string trace_id;       // the click's
  double started_perf = 0.0;  // monotonic seconds at the click
};

class ClassicOrders : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    const TradeConnection& connection;
    const Clock& clock;
    // The window's charts, whose shown price the click expects.
    const std::vector<ChartPanel*>& panels;
    // The selected account's checks and engine, asked in the rules' order;
    // a failed check lets the order through only where the rules say.
    TradeAccountChecks& account;
    // The Darid-Izor and relay doors; any thread.
    RelayCommandRunner& commands;
    // Starts each order's worker; empty: the global pool.
    Launcher launch;
    // Whose account key the order carries and whose latency traces
    // ("classic_latency_<event>" when their diagnostics are on) its events
    // join; null: none, the events written as they are.
    PositionsMonitor* monitor = nullptr;
    // The Darid-Izor first-trade consent: false ends the request (the check
    // shows its own texts); null: the check fails.
    DaridIzorContext* darid_izor = nullptr;
    // The last live price the price alerts saw for the symbol, expected
    // when the chart shows none; null: none.
    const ChartLifecycle* lifecycle = nullptr;
  };
  explicit ClassicOrders(Dependencies dependencies, QObject* parent = nullptr);
  ~ClassicOrders() override;
  ClassicOrders(const ClassicOrders&) = delete;
  ClassicOrders& operator=(const ClassicOrders&) = delete;

 public Q_SLOTS:
  void place(int chart_id, const vantrel::ClassicOrderRequest& request);

 Q_SIGNALS:
  void status_message(const QString& text, int timeout_ms);
  // After the outcome's status text, on the GUI thread.
  void order_opened(const vantrel::ClassicOrderOpened& opened);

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
  static Sent send_blocking(const Click& click);
  void apply(const std::shared_ptr<const Click>& click, const Sent& sent);
  void show(const std::string& text, int timeout_ms);
  // The account's own refusal text, else the not-connected one when even
  // that cannot be read: an unanswered check refuses, it never sends blind.
  void show_refusal(const std::string& name, const std::function<std::string()>& text, int timeout_ms);
  void trace_local_meta(const Click& click, const std::string& event, Json fields) const;

  Dependencies d_;
  BrokerClassicOrderGuard broker_inflight_;  // `_broker_classic_order_inflight`
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::ClassicOrderOpened)
