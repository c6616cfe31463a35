#pragma once
// Trade-rays sources for benches: one monitored account, and a count of the
// positions payloads the manager pushed to a chart.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel::bench {

class CountingPushes final : public TradeRaysSources {
 public:
  explicit CountingPushes(std::string account_key) : account_key_(std::move(account_key)) {}
  int pushes = 0;
  const std::string& account_key() const { return account_key_; }
  // Counts the manager's pushes from its latency trace.
  void count(TradeRays& rays) {
    QObject::connect(&rays, &TradeRays::trade_latency_traced, [this](const std::string& event, const Json&) {
      if (event == "trade_rays_set_positions_state_done") ++pushes;
    });
  }

 private:
  std::string account_key_;
};

// The manager's dependencies over the counting sources, their account the monitored one.
inline TradeRaysDeps counting_deps(CandleStore& store, const Clock& clock,
                                   std::function<std::vector<ChartPanel*>()> panels,
                                   std::shared_ptr<CountingPushes> sources) {
  TradeRaysDeps deps{store, clock, std::move(panels), sources, {}};
  deps.monitor_account_key = [sources]() -> std::optional<std::string> { return sources->account_key(); };
  return deps;
}

}  // namespace vantrel::bench
