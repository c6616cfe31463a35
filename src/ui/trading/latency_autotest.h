#pragma once
// The classic-order latency autotest: a developer switch that, once after
// start-up, waits for a connected trade account and a loaded chart and then
// sends one small market order (classic, or a one-click or parallel risk
// trade) so that its latency trace can be read. Each step that has to wait
// traces why and tries again a second later; after the last attempt it
// gives up. It lives on the window's trade family; GUI thread.
#include <memory>
#include <string>

#include "core/json.h"

class QObject;

namespace vantrel {

class MainWindow;
struct ClassicLatencyAutotestSettings;

class MainWindowLatencyAutotest {
 public:
  explicit MainWindowLatencyAutotest(MainWindow& window);
  ~MainWindowLatencyAutotest();
  MainWindowLatencyAutotest(const MainWindowLatencyAutotest&) = delete;
  MainWindowLatencyAutotest& operator=(const MainWindowLatencyAutotest&) = delete;

  // One step; reached through the window's guarded dispatcher.
  void _maybe_run_classic_latency_autotest(int attempt = 0);
  // `_classic_latency_autotest_sent`: the order went (or was handed over); no step runs again.
  bool sent() const { return sent_; }
  // The step `attempt` through `_safe_call`, after the delay.
  void schedule(int attempt, int delay_ms);

 private:
  // The waits before the order; true when this step must wait.
  bool wait_for_connection(int attempt, const std::string& tag, const std::string& session,
                           const std::string& host, long long port);
  bool wait_for_gateway(int attempt, const std::string& tag, const std::string& session,
                        long long account_id);
  bool wait_for_trade_account(int attempt);
  void send(const ClassicLatencyAutotestSettings& settings, int panel_index, const std::string& tag);
  void trace(const std::string& event, const Json& fields) const;

  MainWindow& w_;
  bool sent_ = false;
  std::unique_ptr<QObject> alive_;  // single shots die with it
};

// Builds the autotest on the window's trade family and, when
// VANTREL_CLASSIC_LATENCY_AUTOTEST is on, schedules its first step 3.5 s
// later; null when another trade family is installed.
std::shared_ptr<MainWindowLatencyAutotest> install_classic_latency_autotest(MainWindow& window);

}  // namespace vantrel
