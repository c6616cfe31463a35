// The sidebar width rules and the edge-tab groups over plain values.
#include <gtest/gtest.h>

#include "presentation/shell/dock_policy.h"

namespace vantrel {
namespace dock_policy_test {

TEST(DockPolicy, WideSidebarNamesAndLimits) {
  // Surrounding spaces are ignored here, while letter case counts.
  EXPECT_TRUE(is_wide_sidebar_dock_name(" symbolListDock "));
  EXPECT_TRUE(is_wide_sidebar_dock_name("tradeAccountsDock"));
  EXPECT_FALSE(is_wide_sidebar_dock_name("liveTradesDock"));
  EXPECT_FALSE(is_wide_sidebar_dock_name("tradeaccountsdock")) << "object names are exact";
  EXPECT_EQ(sidebar_min_width(true), 280);
  EXPECT_EQ(sidebar_min_width(false), 0);

  struct Case {
    std::optional<int> window;
    int max;
  };
  // The expected values agree with 45% of the window held between 280 and 540: 1000 gives 450, 600
  // gives 270 and is raised to 280, 1400 gives 630 and is cut to 540. A missing, zero or negative
  // window counts as unknown and gives 540.
  for (const Case& c : {Case{1400, 540}, Case{1000, 450}, Case{600, 280}, Case{0, 540},
                        Case{std::nullopt, 540}, Case{-20, 540}}) {
    EXPECT_EQ(sidebar_max_width(true, c.window), c.max) << c.window.value_or(-1);
  }
  EXPECT_EQ(sidebar_max_width(false, 1400), 0);
  EXPECT_EQ(sidebar_max_width(true, 1000, 500), 500) << "a larger minimum wins";
}

TEST(DockPolicy, ClampAndDefaultWidths) {
  struct Case {
    std::optional<int> width;
    std::optional<int> window;
    int clamped;
  };
  // A missing, zero or negative width becomes 360 before the limits apply. At a window of 600 the
  // lower and upper limits are both 280, so 400 ends there.
  for (const Case& c :
       {Case{0, 1000, 360}, Case{100, 1000, 280}, Case{900, 1000, 450}, Case{std::nullopt, 1000, 360},
        Case{-5, 1000, 360}, Case{900, 1400, 540}, Case{400, 600, 280}, Case{700, std::nullopt, 540}}) {
    EXPECT_EQ(sidebar_clamp_width(c.width, true, c.window), c.clamped)
        << c.width.value_or(-1) << " in " << c.window.value_or(-1);
  }
  // The window plays no part for other docks: 900 becomes 540 here, where a sidebar in the same
  // window gets 450.
  EXPECT_EQ(sidebar_clamp_width(900, false, 1000), 540) << "not a sidebar: 0..540";
  EXPECT_EQ(sidebar_clamp_width(0, false, 1000), 360);

  // The stored width passes through the same limits, so 600 in a window of 1000 comes out as 450.
  EXPECT_EQ(sidebar_default_width(600, true, 1000), 450);
  EXPECT_EQ(sidebar_default_width(0, true, 1400), 360);
  EXPECT_EQ(sidebar_default_width(std::nullopt, true, 1400), 360);
  EXPECT_EQ(sidebar_default_width(420, true, 1400), 420);
  EXPECT_EQ(sidebar_default_width(420, false, 1400), 0);
}

TEST(DockPolicy, ResizeOnlyWhenMoreThanTheToleranceOff) {
  // The default tolerance of 8 is itself still tolerated: 360 - 352 = 8 leaves the dock alone, 360
  // - 351 = 9 resizes it, and so does 9 in the other direction.
  EXPECT_FALSE(should_resize_sidebar(352, 360)) << "exactly 8 off";
  EXPECT_TRUE(should_resize_sidebar(351, 360));
  EXPECT_TRUE(should_resize_sidebar(369, 360));
  // Without a positive target or a known current width there is nothing to compare, so no resize
  // is asked for.
  EXPECT_FALSE(should_resize_sidebar(100, 0));
  EXPECT_FALSE(should_resize_sidebar(100, -4));
  EXPECT_FALSE(should_resize_sidebar(std::nullopt, 360));
  EXPECT_FALSE(should_resize_sidebar(300, std::nullopt));
  EXPECT_TRUE(should_resize_sidebar(359, 360, -3)) << "a negative tolerance counts as 0";
  EXPECT_FALSE(should_resize_sidebar(360, 360, -3));
}

TEST(DockPolicy, RememberOnlyWidthsWorthKeeping) {
  // The default delta of 4 is inclusive, unlike the resize tolerance: a change of 3 is dropped, a
  // change of 4 is kept.
  EXPECT_EQ(remember_sidebar_width(360, 363, true, 1400), std::nullopt);
  EXPECT_EQ(remember_sidebar_width(360, 364, true, 1400), 364);
  EXPECT_EQ(remember_sidebar_width(360, 356, true, 1400), 356);
  // The new width is clamped before it is compared: 900 becomes 540. Fed back as the previous
  // width, 540 meets 540 and is not reported again.
  const std::optional<int> wide = remember_sidebar_width(360, 900, true, 1400);
  ASSERT_EQ(wide, 540);
  EXPECT_EQ(remember_sidebar_width(*wide, 900, true, 1400), std::nullopt) << "kept once";
  EXPECT_EQ(remember_sidebar_width(360, 900, false, 1400), std::nullopt);
  EXPECT_EQ(remember_sidebar_width(360, 0, true, 1400), std::nullopt);
  EXPECT_EQ(remember_sidebar_width(360, std::nullopt, true, 1400), std::nullopt);
  EXPECT_EQ(remember_sidebar_width(std::nullopt, 300, true, 1400), 300);
  EXPECT_EQ(remember_sidebar_width(360, 361, true, 1400, -2), 361) << "a negative delta counts as 0";
  // As the comparison is inclusive, a delta of 0 lets even an unchanged width through.
  EXPECT_EQ(remember_sidebar_width(360, 360, true, 1400, 0), 360);
}

TEST(DockPolicy, EdgeTabGroups) {
  const std::vector<std::string> left = {"symbols", "accounts"};
  const std::vector<std::string> bottom = {"live", "pendings", "history"};
  EXPECT_EQ(edge_tab_group_keys(" Accounts "), left);
  EXPECT_EQ(edge_tab_group_keys("symbols"), left);
  EXPECT_EQ(edge_tab_group_keys("HISTORY"), bottom);
  EXPECT_TRUE(edge_tab_group_keys("journal").empty());
  EXPECT_TRUE(edge_tab_group_keys("").empty());

  EXPECT_EQ(first_visible_edge_tab_index(bottom, {}), -1);
  // A key absent from the map, such as history here, counts as hidden.
  EXPECT_EQ(first_visible_edge_tab_index(bottom, {{"live", false}, {"pendings", false}}), -1);
  // The group's order decides, not the order of the map: pendings at index 1 comes before history
  // at 2.
  EXPECT_EQ(first_visible_edge_tab_index(bottom, {{"history", true}, {"pendings", true}}), 1);
  EXPECT_EQ(first_visible_edge_tab_index(left, {{"symbols", true}, {"accounts", true}}), 0);
}

// The texts are the keys the docks are registered and known under; each
// dock answers to its own only, exactly.
TEST(DockPolicy, BottomDocksAndTheirTabKeys) {
  const std::vector<std::pair<BottomDock, std::string>> docks = {{BottomDock::LiveTrades, "live"},
                                                                 {BottomDock::Pendings, "pendings"},
                                                                 {BottomDock::TradeHistory, "history"}};
  // Must hold before the loop, which indexes BOTTOM_DOCKS by positions in this list.
  ASSERT_EQ(docks.size(), BOTTOM_DOCKS.size());
  for (std::size_t i = 0; i < docks.size(); ++i) {
    const auto& [dock, key] = docks[i];
    SCOPED_TRACE(key);
    EXPECT_EQ(BOTTOM_DOCKS[i], dock);
    EXPECT_EQ(bottom_dock_key(dock), key);
    EXPECT_EQ(bottom_dock_of_key(key), dock);
    // Ties the tab order of the group to the order of BOTTOM_DOCKS, so reordering one without the
    // other fails here.
    EXPECT_EQ(edge_tab_group_keys(key)[i], key);
  }
  // "Live" and " history" are refused here although edge_tab_group_keys accepts such spellings.
  for (const char* other : {"", "symbols", "accounts", "Live", " history", "trade_history", "journal"})
    EXPECT_EQ(bottom_dock_of_key(other), std::nullopt) << other;
}

}  // namespace dock_policy_test
}  // namespace vantrel
