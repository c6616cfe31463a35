/*
 * Checks which alerts each chart panel of a symbol is told to show, using lists that mix valid
 * entries with unreadable ones. The plan keeps the usable alerts and creates one target per panel
 * of the symbol, each with the alerts owned by that chart or shared with all charts.
 */
#include <gtest/gtest.h>

#include <QtGlobal>

#include <vector>

#include "application/price_alerts/runtime.h"

#include <QtGlobal>

namespace vantrel {
namespace runtime_test {

// Throws if an id is missing or not a number, so it suits only alerts that have one.
std::vector<qint64> ids(const std::vector<Json>& alerts) {
  std::vector<qint64> out;
  for (const auto& a : alerts) out.push_back(a["id"].get<qint64>());
  return out;
}

TEST(PriceAlertPanelRefresh, PanelsShowTheirOwnAndSyncedAlerts) {
  const std::vector<Json> alerts = {
      {{"id", 1}, {"owner_chart_id", 3}},
      {{"id", 2}, {"owner_chart_id", 1}, {"sync_all_charts", true}},
      {{"id", 3}},                           // chart 1's
      {{"id", 4}, {"owner_chart_id", 0}},    // chart 1's
      {{"id", 5}, {"owner_chart_id", "x"}},  // unreadable: shown nowhere
      {{"id", 6}, {"owner_chart_id", 2}, {"sync_all_charts", 0}},
      Json("not an alert"),
  };
  const std::vector<Json> panels = {
      {{"index", 0}, {"symbol", "eurusd"}, {"chart_id", 1}},
      {{"index", 1}, {"symbol", "XAUUSD"}, {"chart_id", 2}},
      {{"index", 2}, {"symbol", " EURUSD "}},  // chart 3
      {{"index", 3}, {"symbol", "EURUSD"}, {"chart_id", 9}},
      Json(5),
  };
  // Alert 2 is shared and reaches all three targets. Alert 6 belongs to chart 2, whose panel shows
  // XAUUSD, so it appears in none. A panel without a chart_id counts as its index plus one, which
  // makes index 2 chart 3.
  const auto plan = price_alert_panel_refresh_plan(" eurusd ", alerts, panels);
  EXPECT_EQ(plan.symbol, "EURUSD");
  // The text entry is dropped, but alert 5 is kept despite its unreadable owner.
  EXPECT_EQ(plan.cached_alerts.size(), 6u);
  ASSERT_EQ(plan.panel_targets.size(), 3u);
  EXPECT_EQ(plan.panel_targets[0].panel_index, 0);
  EXPECT_EQ(ids(plan.panel_targets[0].alerts), (std::vector<qint64>{2, 3, 4}));
  EXPECT_EQ(plan.panel_targets[1].panel_index, 2);
  EXPECT_EQ(ids(plan.panel_targets[1].alerts), (std::vector<qint64>{1, 2}));
  // A panel of the symbol without matching alerts still gets a target.
  EXPECT_EQ(plan.panel_targets[2].panel_index, 3);
  EXPECT_EQ(ids(plan.panel_targets[2].alerts), std::vector<qint64>{2});
  EXPECT_EQ(plan.panel_targets[0].alerts[0], alerts[1]);
}

TEST(PriceAlertPanelRefresh, EmptySymbolAndEmptyTargets) {
  // The panel's symbol is blank too, yet two blanks must not count as a match.
  const auto none = price_alert_panel_refresh_plan("  ", {{{"id", 1}}}, {{{"index", 0}, {"symbol", ""}}});
  EXPECT_EQ(none.symbol, "");
  EXPECT_TRUE(none.cached_alerts.empty());
  EXPECT_TRUE(none.panel_targets.empty());

  // With no alerts at all the panel still gets a target, with an empty list, and its index "1" is
  // read as a number.
  const auto cleared = price_alert_panel_refresh_plan("GBPUSD", {}, {{{"index", "1"}, {"symbol", "gbpusd"}}});
  ASSERT_EQ(cleared.panel_targets.size(), 1u);
  EXPECT_EQ(cleared.panel_targets[0].panel_index, 1);
  EXPECT_TRUE(cleared.panel_targets[0].alerts.empty());
}

}  // namespace runtime_test
}  // namespace vantrel
