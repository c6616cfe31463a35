/*
 * Checks hunt detection, the magnet's snapping rules and the tool mode tables through plain
 * function calls, with no chart or window behind them. Most tests walk a local table of cases and
 * stream the case's name or inputs into the failure message, so a broken row can be told from its
 * neighbours. Nothing is shared between tests but two candle times, so they can run in any order.
 */
#include "charting/native/policy/hunt_detection.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "charting/native/policy/magnet_snap.h"
#include "charting/native/policy/tool_modes.h"

namespace vantrel::charting {
namespace hunt_detection_test_cpp {

// The hunt tests rely on k1000 being the older of the two; the gap of 300 matters only in being
// more than zero.
constexpr long long k1000 = 1'700'000'000, k1005 = k1000 + 300;

}  // namespace hunt_detection_test_cpp

namespace hdt = hunt_detection_test_cpp;

TEST(HuntDetection, DecidesWhetherTheNewerExtremeTookOutTheOlder) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    HuntPair pair;
    bool success;
    std::size_t levels;
    const char* side;
  };
  // Each pair is time and price of one pick, time and price of the other, then side and step.
  // Differences such as 1.2001 - 1.2000 are not exactly the double 0.0001, so the one-step rows
  // also pin how rounding is absorbed. An unusable price leaves no levels, while an ordinary
  // failure still reports both.
  const Case cases[] = {
      {"newer high one step above",
       {hdt::k1000, 1.2000, hdt::k1005, 1.2001, "high", 0.0001},
       true,
       2,
       "high"},
      {"picked newer first", {hdt::k1005, 1.2001, hdt::k1000, 1.2000, "high", 0.0001}, true, 2, "high"},
      {"equal highs", {hdt::k1000, 1.2000, hdt::k1005, 1.2000, "high", 0.0001}, false, 2, "high"},
      {"less than a step", {hdt::k1000, 1.2000, hdt::k1005, 1.20005, "high", 0.0001}, false, 2, "high"},
      {"newer low one step below", {hdt::k1000, 50.00, hdt::k1005, 49.99, "low", 0.01}, true, 2, "low"},
      {"newer low higher", {hdt::k1000, 50.00, hdt::k1005, 50.01, "low", 0.01}, false, 2, "low"},
      {"one candle", {hdt::k1000, 1.0, hdt::k1000, 9.0, "high", 0.0001}, false, 2, "high"},
      {"a price of NaN", {hdt::k1000, nan, hdt::k1005, 1.3, "high", 0.0001}, false, 0, "high"},
      {"a price that is no number", {hdt::k1000, "x", hdt::k1005, 1.3, "high", 0.0001}, false, 0, "high"},
      {"LOW in capitals with a blank", {hdt::k1000, 50.00, hdt::k1005, 49.99, "LOW ", 0.01}, true, 2, "low"},
      {"any other side is high", {hdt::k1000, 50.00, hdt::k1005, 49.99, "lows", 0.01}, false, 2, "high"},
      {"a step of 0 takes any higher high",
       {hdt::k1000, 1.0, hdt::k1005, 1.0000001, "high", 0.0},
       true,
       2,
       "high"},
      {"a time that is no number counts as 0 for both",
       {"soon", 1.0, hdt::k1005, 2.0, "high", 0.01},
       false,
       2,
       "high"},
  };
  for (const Case& c : cases) {
    const HuntDetection d = detect_hunt_pair(c.pair);
    EXPECT_EQ(d.success, c.success) << c.name;
    EXPECT_EQ(d.levels.size(), c.levels) << c.name;
    EXPECT_EQ(d.side, c.side) << c.name;
    EXPECT_EQ(d.selected_levels.size(), d.levels.size()) << c.name;
  }
}

TEST(HuntDetection, LevelsAreOldestFirstAndOnlyTheOlderIsTaken) {
  // The newer candle is passed first on purpose, so the order expected below can come only from
  // sorting by time.
  const HuntDetection d = detect_hunt_pair({hdt::k1005, 1.2001, hdt::k1000, 1.2000, "high", 0.0001});
  ASSERT_EQ(d.levels.size(), 2u);
  EXPECT_EQ(d.levels[0], (HuntLevel{-1, hdt::k1000, 1.2000, true}));
  EXPECT_EQ(d.levels[1], (HuntLevel{-1, hdt::k1005, 1.2001, false}));
  // Fractions of a second are cut off; equal times keep the picked order.
  const HuntDetection same = detect_hunt_pair({1000.9, 2.0, 1000.2, 1.0, "high", 0.01});
  // 1000.9 and 1000.2 both become 1000, so neither is older: the first pick, priced 2.0, stays in
  // front and is not taken.
  ASSERT_EQ(same.levels.size(), 2u);
  EXPECT_EQ(same.levels[0].time, 1000);
  EXPECT_EQ(same.levels[0].price, 2.0);
  EXPECT_FALSE(same.levels[0].taken);
}

TEST(MagnetSnapRules, NearestCandleAndPrice) {
  const std::vector<long long> times{100, 200, 300, 400};
  struct Case {
    double time;
    // The range is half open: last is one past the final index that may be returned.
    std::size_t first, last;
    std::optional<std::size_t> index;
  };
  // 250 is 50 away from both 200 and 300, and the earlier index 1 wins. Times outside the range
  // clamp to its ends, so 999 in 1..3 gives 2. An empty range gives no index, and a last of 9 is
  // cut to the four times there are.
  const Case cases[] = {{50, 0, 4, 0},  {450, 0, 4, 3}, {249, 0, 4, 1}, {251, 0, 4, 2},  {250, 0, 4, 1},
                        {300, 0, 4, 2}, {100, 2, 4, 2}, {999, 1, 3, 2}, {150, 3, 3, {}}, {150, 0, 9, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(nearest_time_index(times, c.first, c.last, c.time), c.index) << c.time << " " << c.first;

  // Open and close equally near: the earlier in open, high, low, close wins.
  const CandlePrices candle{1.0, 2.5, 0.5, 2.0};
  // Open 1.0 and close 2.0 are both 0.5 away from 1.5.
  EXPECT_EQ(nearest_candle_price(candle, 1.5), 1.0);
  EXPECT_EQ(nearest_candle_price(candle, 2.3), 2.5);
  // 2.45 is 0.05 from the high, within the 0.06 allowed; 2.40 is 0.10 away and comes back
  // unchanged.
  EXPECT_EQ(magnet_snapped_price(candle, 0.0, 2.45, 14, 0.06), 2.5);
  EXPECT_EQ(magnet_snapped_price(candle, 0.0, 2.40, 14, 0.06), 2.40);
  // Sideways the magnet reaches max(1.5 x threshold, 18) pixels.
  EXPECT_EQ(magnet_snapped_price(candle, 21.0, 2.45, 14, 0.06), 2.5);
  // With a threshold of 14 the reach is 21, so 21.5 is just outside. With 4 it would be 6, and the
  // minimum of 18 applies.
  EXPECT_EQ(magnet_snapped_price(candle, 21.5, 2.45, 14, 0.06), 2.45);
  EXPECT_EQ(magnet_snapped_price(candle, 18.0, 2.45, 4, 0.06), 2.5);
  // Hard mode takes the larger of the two distances, soft mode the first whatever the second is.
  EXPECT_EQ(active_magnet_threshold_px("hard", 20, 10), 20);
  EXPECT_EQ(active_magnet_threshold_px("hard", 14, 30), 30);
  EXPECT_EQ(active_magnet_threshold_px("soft", 14, 30), 14);
}

TEST(ToolModeTables, ModesSingleUseAndMagnetTools) {
  EXPECT_EQ(normalize_tool_mode("TREND "), "trend");
  EXPECT_EQ(normalize_tool_mode("laser"), "pointer");
  EXPECT_EQ(normalize_tool_mode(""), "pointer");
  int single = 0;
  // Each true adds 1, so a new single-use tool in the table changes the expected 12.
  for (const ToolSpec& spec : TOOL_SPECS) single += is_single_use_tool(spec.key);
  EXPECT_EQ(single, 12);
  for (const char* stays : {"pointer", "cursor", "pen", "marker", "path"})
    EXPECT_FALSE(is_single_use_tool(stays));
  for (const char* never : {"vline", "pen", "marker", "path", "hunt"})
    EXPECT_FALSE(magnet_allows_tool(never));
  for (const char* pulled : {"trend", " Cursor", "hline", "ray", "text"})
    EXPECT_TRUE(magnet_allows_tool(pulled));
  // An assert, because the next line dereferences the pointer.
  ASSERT_NE(tool_spec("rr"), nullptr);
  EXPECT_STREQ(tool_spec("rr")->dark_icon, "rr_text_gold.svg");
  EXPECT_STREQ(tool_action_spec("magnet")->tooltip, "Magnet");
  EXPECT_STREQ(TOOL_PANEL_LAYOUT.back(), "magnet");
}

}  // namespace vantrel::charting
