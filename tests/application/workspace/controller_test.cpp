/*
 * Turns a layout code, saved charts and symbol lists into an activation plan: a mode, a grid size,
 * one panel per slot and the state pairs to store. The single mode yields one panel, while the
 * plan mode sizes its grid from the layout code and fills each slot from the saved chart or from
 * defaults. Both go through the same rules for symbols and timeframes, with BTCUSD and M1 as the
 * last resort.
 */
#include <gtest/gtest.h>

#include "application/workspace/controller.h"

namespace vantrel {
namespace controller_test {

using Pairs = std::vector<std::pair<std::string, std::string>>;

TEST(WorkspaceLayout, CodesTable) {
  struct Case {
    const char* code;
    int rows;
    int cols;
  };
  // In the grid codes the first number is the columns: GRID3X2 gives 2 rows and 3 columns. Case
  // and outer spaces are ignored, and an unknown or empty code gives one slot.
  const Case cases[] = {
      {"HC2", 1, 2},     {"hc3", 1, 3},     {" HC4 ", 1, 4},   {"VC2", 2, 1}, {"VC3", 3, 1},
      {"GRID2X2", 2, 2}, {"grid3x2", 2, 3}, {"GRID4X2", 2, 4}, {"HC5", 1, 1}, {"", 1, 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(layout_slots(c.code), (std::pair<int, int>{c.rows, c.cols})) << c.code;
}

TEST(WorkspaceNormalising, SymbolsTimeframesAndLists) {
  EXPECT_EQ(normalized_symbol(" eurusd "), "EURUSD");
  // The second argument is used only when the first is blank after trimming, and it is normalised
  // in the same way.
  EXPECT_EQ(normalized_symbol("  ", " xauusd "), "XAUUSD");
  EXPECT_EQ(normalized_symbol(nullptr), "");
  EXPECT_EQ(normalized_timeframe(" h1 "), "H1");
  EXPECT_EQ(normalized_timeframe("", "d1"), "D1");
  EXPECT_EQ(normalized_timeframe("", " "), "M1");
  EXPECT_EQ(normalized_timeframe("m2"), "M2");  // not checked against the table

  // Blanks are dropped but duplicates stay, so positions in the list can still be matched to
  // slots. The second list counts only when the first has nothing left.
  EXPECT_EQ(active_symbols_or_default({" eurusd", "", "EURUSD", "xau"}, {"BTC"}),
            (std::vector<std::string>{"EURUSD", "EURUSD", "XAU"}));
  EXPECT_EQ(active_symbols_or_default({" "}, {"", "gbpusd"}), std::vector<std::string>{"GBPUSD"});
  EXPECT_EQ(active_symbols_or_default({}, {" "}), std::vector<std::string>{"BTCUSD"});
}

TEST(WorkspaceSinglePlan, OneChartAndItsState) {
  // The given symbol wins over the active list, so XAUUSD must not appear.
  const auto plan = single_workspace_activation_plan(
      {.symbol = " eurusd ", .timeframe = "", .active_symbols = {"XAUUSD"}, .sync_tools_enabled = false});
  EXPECT_EQ(plan.mode, "single");
  EXPECT_FALSE(plan.active_plan_id);
  EXPECT_EQ(plan.rows, 1);
  EXPECT_EQ(plan.cols, 1);
  ASSERT_EQ(plan.panels.size(), 1u);
  EXPECT_EQ(plan.panels[0].slot, 0);
  EXPECT_EQ(plan.panels[0].chart_id, 1);
  EXPECT_EQ(plan.panels[0].symbol, "EURUSD");
  EXPECT_EQ(plan.panels[0].timeframe, "M1");
  EXPECT_FALSE(plan.panels[0].sync_tools_enabled);
  // The pairs are compared in order, and the stored values are the normalised ones.
  EXPECT_EQ(plan.store_state, (Pairs{{"mode", "single"}, {"single_symbol", "EURUSD"}, {"single_tf", "M1"}}));
  EXPECT_EQ(plan.first_symbol, "EURUSD");

  // With no symbol and no active list, the fallback chain ends at BTCUSD.
  const auto defaulted = single_workspace_activation_plan({.symbol = "", .timeframe = "h4"});
  EXPECT_EQ(defaulted.panels[0].symbol, "BTCUSD");
  EXPECT_EQ(defaulted.panels[0].timeframe, "H4");
}

TEST(WorkspaceLayoutPlan, SlotsFromTheSavedCharts) {
  // Saved charts and sync flags are keyed by slot, counted from 0. Slot 0 has no saved chart, so
  // it takes the first active symbol and M1; slot 1 takes XAUUSD and H1 from its saved chart
  // instead of the second active symbol.
  const auto plan = plan_workspace_activation_plan(
      {.plan_id = 7,
       .layout_code = "HC2",
       .saved_charts = {{1, {{"symbol", "xauusd"}, {"tf", "h1"}}}, {5, {{"symbol", "GBPUSD"}, {"tf", "M5"}}}},
       .active_symbols = {"eurusd", "btcusd"},
       .sync_tools_by_slot = {{1, false}}});
  EXPECT_EQ(plan.mode, "plan");
  EXPECT_EQ(plan.active_plan_id, 7);
  EXPECT_EQ(plan.rows, 1);
  EXPECT_EQ(plan.cols, 2);
  ASSERT_EQ(plan.panels.size(), 2u);  // slot 5 lies beyond the layout
  // Chart ids count from 1, so each is the slot plus one.
  EXPECT_EQ(plan.panels[0].chart_id, 1);
  EXPECT_EQ(plan.panels[0].symbol, "EURUSD");
  EXPECT_EQ(plan.panels[0].timeframe, "M1");
  // A slot without an entry in the sync map has its tools synced.
  EXPECT_TRUE(plan.panels[0].sync_tools_enabled);
  EXPECT_EQ(plan.panels[1].slot, 1);
  EXPECT_EQ(plan.panels[1].chart_id, 2);
  EXPECT_EQ(plan.panels[1].symbol, "XAUUSD");
  EXPECT_EQ(plan.panels[1].timeframe, "H1");
  EXPECT_FALSE(plan.panels[1].sync_tools_enabled);
  EXPECT_EQ(plan.first_symbol, "EURUSD");
  // The plan id is stored as text.
  EXPECT_EQ(plan.store_state, (Pairs{{"mode", "plan"}, {"last_plan_id", "7"}}));
}

TEST(WorkspaceLayoutPlan, GridsAndDefaults) {
  const auto grid = plan_workspace_activation_plan({.plan_id = 2, .layout_code = "grid3x2"});
  EXPECT_EQ(grid.rows, 2);
  EXPECT_EQ(grid.cols, 3);
  ASSERT_EQ(grid.panels.size(), 6u);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(grid.panels[i].slot, i);
    EXPECT_EQ(grid.panels[i].chart_id, i + 1);
    EXPECT_EQ(grid.panels[i].symbol, "BTCUSD");
    EXPECT_EQ(grid.panels[i].timeframe, "M1");
  }
  const auto column = plan_workspace_activation_plan({.plan_id = 3, .layout_code = "VC3"});
  EXPECT_EQ(column.rows, 3);
  EXPECT_EQ(column.cols, 1);
  EXPECT_EQ(column.panels.size(), 3u);
  // The unknown code leaves one slot. Its saved symbol is blank, so the default list fills it,
  // while the saved M2 is kept.
  const auto unknown = plan_workspace_activation_plan({.plan_id = 4,
                                                       .layout_code = "HC5",
                                                       .saved_charts = {{0, {{"symbol", ""}, {"tf", "M2"}}}},
                                                       .default_symbols = {"XAUUSD"}});
  ASSERT_EQ(unknown.panels.size(), 1u);
  EXPECT_EQ(unknown.panels[0].symbol, "XAUUSD");
  EXPECT_EQ(unknown.panels[0].timeframe, "M2");
}

}  // namespace controller_test
}  // namespace vantrel
