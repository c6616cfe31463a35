#pragma once
// The pending orders' neighbours when a test builds the feature alone: no
// monitor or trade rays yet, as before the window builds them, so their
// answers are none; the monitor's account key is the one given.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "ui/trading/pending_orders.h"

namespace vantrel::test {

struct NoPendingNeighbours final : PendingOrdersContext {
  explicit NoPendingNeighbours(std::string account_key) : key(std::move(account_key)) {}
  std::string key;
  std::optional<std::string> monitor_account_key() override { return key; }
  TradeRays* trade_rays() override { return nullptr; }
  std::vector<ChartPanel*> panels() override { return {}; }
  long long resolve_order_ticket(const std::string&, const std::string&) override { return 0; }
  bool row_cancel_hold_active(const Json&, const std::string&, qint64) override { return false; }
  bool cancel_hold_active(const std::string&, long long, const std::string&, const std::string&,
                          qint64) override {
    return false;
  }
  bool chart_id_matches_symbol(int, const std::string&) override { return true; }
  std::vector<int> chart_ids_for_symbol(const std::string&) override { return {}; }
};

}  // namespace vantrel::test
