#pragma once
// Trade-rays sources for benches: one monitored account, and a count of the
// positions payloads the manager pushed to a chart.
#include <optional>
#include <string>
#include <utility>

#include "core/json.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel::bench {

class CountingPushes final : public TradeRaysSources {
 public:
  explicit CountingPushes(std::string account_key) : account_key_(std::move(account_key)) {}
  int pushes = 0;
  std::optional<std::string> trade_monitor_account_key() const override { return account_key_; }
  void trace_latency(const std::string& event, const Json& fields) override {
    (void)fields;
    if (event == "trade_rays_set_positions_state_done") ++pushes;
  }

 private:
  std::string account_key_;
};

}  // namespace vantrel::bench
