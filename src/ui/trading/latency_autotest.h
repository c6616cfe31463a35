#pragma once
// The classic-order latency autotest: a developer switch that, once after
// start-up, waits for a connected trade account and a loaded chart and then
// asks for one small market order (classic, or a one-click or parallel risk
// trade) so that its latency trace can be read. Each step that has to wait
// traces why and tries again a second later; after the last attempt it
// gives up. GUI thread.
#include <QObject>

#include <memory>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "core/json.h"

namespace vantrel {

class ChartPanel;
class PositionsMonitor;
class Scheduler;
class TradeAccountChecks;
class TradeConnection;
struct ClassicLatencyAutotestSettings;

class LatencyAutotest : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    const TradeConnection& connection;
    // Whether the selected account trades, its gateway's status and broker time.
    TradeAccountChecks& account;
    // The charts in workspace order.
    const std::vector<ChartPanel*>& panels;
    // Whose latency traces ("classic_latency_<event>" when their diagnostics
    // are on) its events join; null: written as they are.
    PositionsMonitor* monitor = nullptr;
    Scheduler* scheduler = nullptr;  // null: Qt's timers
  };
  explicit LatencyAutotest(Dependencies dependencies, QObject* parent = nullptr);
  ~LatencyAutotest() override;
  LatencyAutotest(const LatencyAutotest&) = delete;
  LatencyAutotest& operator=(const LatencyAutotest&) = delete;

  // One step; a step that throws ends that attempt.
  void _maybe_run_classic_latency_autotest(int attempt = 0);
  // `_classic_latency_autotest_sent`: the order went (or was handed over); no step runs again.
  bool sent() const { return sent_; }
  // The step `attempt`, after the delay.
  void schedule(int attempt, int delay_ms);

 Q_SIGNALS:
  // The order it asks for: a risk trade at market with its stop (source
  // "magic" or "parallel"; money management sizes it), or a classic one.
  void risk_trade_requested(int panel_index, const std::string& source, double stop);
  void classic_order_requested(int chart_id, const vantrel::ClassicOrderRequest& request);

 private:
  // The waits before the order; true when this step must wait.
  bool wait_for_connection(int attempt, const std::string& tag, const std::string& session,
                           const std::string& host, long long port);
  bool wait_for_gateway(int attempt, const std::string& tag, const std::string& session,
                        long long account_id);
  bool wait_for_trade_account(int attempt);
  void send(const ClassicLatencyAutotestSettings& settings, int panel_index, const std::string& tag);
  void trace(const std::string& event, const Json& fields) const;

  Dependencies d_;
  bool sent_ = false;
};

}  // namespace vantrel
