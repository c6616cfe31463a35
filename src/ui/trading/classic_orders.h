#pragma once
// The chart trade panel's classic market orders. A Buy or Sell click's
// typed request is checked against the request, the selected account and
// its connection in a fixed order on the GUI thread; the one order goes out
// on a worker with the values of the click, so a later change of account
// does not redirect it, to the backend `order_backend_for` picks; the
// outcome comes back to the GUI thread as a status text, and a fill as
// `order_opened`, which the window hands to the trade lines. It reads the
// connection, the account's checks and the charts' prices through what it
// is given. GUI thread.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/order_backend.h"
#include "core/async.h"
#include "core/json.h"

namespace vantrel {

class Clock;
class RelayCommandRunner;
class TradeConnection;
class TradeEngine;

// What an order asks of the selected account and its neighbours at the
// click, GUI thread. Each answer may throw; the order rules say which
// failed check lets the order through.
class ClassicOrderContext {
 public:
  virtual ~ClassicOrderContext() = default;
  virtual bool can_trade() = 0;
  virtual std::string unavailable_message() = 0;
  virtual bool can_trade_symbol(const std::string& symbol) = 0;
  virtual std::string symbol_unavailable_message(const std::string& symbol) = 0;
  // True when a remote account has no live terminal (its own text shown).
  virtual bool refuse_remote_without_terminal(long long account_id) = 0;
  virtual bool is_broker() = 0;
  // The selected account's engine; building one is the GUI thread's business.
  virtual std::shared_ptr<const TradeEngine> trade_engine() = 0;
  // The positions monitor's account key; empty: none.
  virtual std::string monitor_account_key() = 0;
  // The Darid-Izor first-trade consent of the account: false ends the
  // request (the check shows its own texts).
  virtual bool ensure_darid_izor_consent(long long account_id, const std::string& session) = 0;
  // The chart's last shown price, else the last live price seen for the symbol; 0: none.
  virtual double panel_last_price(int chart_id) = 0;
  virtual double seen_price(const std::string& symbol) = 0;
  // A GUI-thread latency event ("classic_latency_<event>" when its diagnostics are on).
  virtual void trace_latency(const std::string& event, const Json& fields) = 0;
};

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
    std::shared_ptr<ClassicOrderContext> context;  // never null
    // The Darid-Izor and relay doors; any thread.
    RelayCommandRunner& commands;
    // Starts each order's worker; empty: the global pool.
    Launcher launch;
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
  // Before each send, with the backend that takes it.
  void order_sent(const vantrel::ClassicOrderRequest& request, vantrel::OrderBackend backend);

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
