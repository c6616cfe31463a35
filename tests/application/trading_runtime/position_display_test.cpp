/*
 * Checks how broker positions are made fit to show, from single price comparisons up to a whole
 * list of live rows. The small rules decide whether an entry fits its stop and target, whether a
 * level is believable beside the row's price, and what profit two prices imply. The row tests then
 * expect a corrected copy in which a bad value gives way to another alias, to the previous row or
 * to zero. Each test builds its own JSON, so nothing carries over between tests.
 */
#include "application/trading_runtime/position_display.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vantrel {
namespace position_display_test {

TEST(PositionDisplay, EntryAgainstLevels) {
  struct Case {
    Json side;
    double entry, sl, tp;
    bool matches;
  };
  // A buy needs its stop below the entry and its target above; a sell needs the reverse. Zero
  // stands for an absent value: the "buy" at 1.1 with no stop fails on its 1.09 target alone, and
  // an entry of 0 matches even levels of 1.2 and 1.3.
  const Case cases[] = {
      {0, 1.1000, 1.0950, 1.1100, true},
      {0, 1.1000, 1.1050, 1.1100, false},
      {"buy", 1.1, 0, 1.09, false},
      {"sell", 1.1, 1.11, 1.09, true},
      {1, 1.1, 1.09, 0, false},
      {"short", 1.1, 0, 1.2, false},
      {0, 0, 1.2, 1.3, true},
      {0, 1.1, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side.dump() + " " + std::to_string(c.entry));
    EXPECT_EQ(_broker_display_entry_matches_levels(c.side, c.entry, c.sl, c.tp), c.matches);
  }
  // The answer is 0 for a buy and 1 for a sell. 0.4 still counts as 0, while 5 and null both give
  // 1, so a missing side is treated as a sell.
  EXPECT_EQ(_broker_display_side_type(Json("LONG")), 0);
  EXPECT_EQ(_broker_display_side_type(Json(1.7)), 1);
  EXPECT_EQ(_broker_display_side_type(Json(0.4)), 0);
  EXPECT_EQ(_broker_display_side_type(Json(5)), 1);
  EXPECT_EQ(_broker_display_side_type(Json()), 1);
}

TEST(PositionDisplay, LevelPlausibility) {
  const Json row{{"price_open", 1.1}};
  struct Case {
    Json level;
    bool plausible;
  };
  // The level is judged by its ratio to the 1.1 entry. 0.05 is about 1/22 of it and passes, 0.04
  // is 1/27.5 and fails; 27 is 24.5 times the entry and passes, 28 is 25.5 times and fails. Zero
  // means no level and is accepted, and 1e-13 passes with it despite its tiny ratio.
  const Case cases[] = {{0.05, true}, {0.04, false}, {27, true},   {28, false},
                        {0, true},    {-1, false},   {"x", false}, {1e-13, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level.dump());
    EXPECT_EQ(_broker_display_level_is_plausible(c.level, row, Json()), c.plausible);
  }
  EXPECT_TRUE(_broker_display_level_is_plausible(500.0, Json::object(), Json()));  // no anchor
  // A zero price cannot serve as the anchor, so the search moves on from the row to the previous
  // row and finds 2.5.
  EXPECT_EQ(_broker_display_level_anchor(Json{{"price", 0}}, Json{{"last", 2.5}}), 2.5);
}

TEST(PositionDisplay, LevelSanitising) {
  struct Case {
    const char* name;
    Json row;
    Json previous;
    Json sl;  // null: the key stays absent
    Json tp;
  };
  // Beside an entry of 1.105, a stop of 110.5 is 100 times too large and a target of 300 about 271
  // times, so both are rejected. The replacement comes from another alias in the row or from the
  // previous row; with neither, the level becomes 0.0.
  const Case cases[] = {
      {"a later alias wins", {{"price_open", 1.105}, {"sl", 110.5}, {"stopLoss", 1.1}}, Json(), 1.1, Json()},
      {"previous level",
       {{"price_open", 1.105}, {"tp", 300.0}},
       {{"price_open", 1.1}, {"tp", 1.12}},
       Json(),
       1.12},
      {"no previous", {{"price_open", 1.105}, {"tp", 300.0}}, Json(), Json(), 0.0},
      {"zero kept", {{"price_open", 1.1}, {"sl", 0}}, Json(), 0.0, Json()},
      {"no levels", {{"price_open", 1.1}}, Json(), Json(), Json()},
      {"unreadable", {{"price_open", 1.1}, {"sl", "junk"}}, Json(), 0.0, Json()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = _broker_display_sanitize_position_levels(c.row, c.previous);
    if (c.sl.is_null()) {
      EXPECT_FALSE(out.contains("sl"));
    } else {
      EXPECT_DOUBLE_EQ(out["sl"].get<double>(), c.sl.get<double>());
    }
    if (c.tp.is_null()) {
      EXPECT_FALSE(out.contains("tp"));
    } else {
      EXPECT_DOUBLE_EQ(out["tp"].get<double>(), c.tp.get<double>());
    }
  }
  // The alias members are left as they were.
  const Json out =
      _broker_display_sanitize_position_levels(Json{{"price_open", 1.105}, {"sl", 110.5}, {"stopLoss", 1.1}});
  EXPECT_EQ(out["stopLoss"], 1.1);
}

TEST(PositionDisplay, ProfitFromPrices) {
  // A move of 0.001 on 0.1 lots of 100,000 units gives 10.
  EXPECT_DOUBLE_EQ(_broker_display_profit_from_prices("EURUSD", 0, 0.1, 1.1, 1.101), 10.0);
  // The sell gains 1 yen on each of 100,000 units. Those 100,000 yen are converted at the closing
  // price, 100,000 / 149 = 671.14; the entry price of 150 would give 666.67.
  EXPECT_DOUBLE_EQ(_broker_display_profit_from_prices("USDJPY", "sell", 1, 150.0, 149.0), 671.14);
  // Not currency pairs: metals, crypto and indices give no recomputed profit.
  for (const char* symbol : {"XAUUSD", "BTCUSD", "US500", "GER40"})
    EXPECT_EQ(_broker_display_profit_from_prices(symbol, 0, 1, 2000, 2010), 0.0) << symbol;
  EXPECT_EQ(_broker_display_profit_from_prices("EURUSD", 0, 0, 1.1, 1.2), 0.0);
  EXPECT_TRUE(is_currency_pair_symbol(" eurusd "));
  EXPECT_FALSE(is_currency_pair_symbol("XAUUSD"));
  EXPECT_FALSE(is_currency_pair_symbol("BTCUSD"));
  EXPECT_DOUBLE_EQ(_broker_display_price_drift_limit("XAUUSD"), 0.2);
  EXPECT_DOUBLE_EQ(_broker_display_cached_entry_tolerance("GBPJPY"), 0.0015);
}

TEST(PositionDisplay, StabilisationRepairsADriftedEntry) {
  const Json previous{{"ticket", 1}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"volume", 0.1}};
  const Json row{{"ticket", 1},        {"symbol", "EURUSD"},     {"type", 0},
                 {"price_open", 1.15}, {"price_current", 1.101}, {"volume", 0.1},
                 {"profit", -490.0}};
  // The row has no stop or target to contradict its entry, so the distance from the previous 1.1
  // is what exposes 1.15. The profit has to be worked out again from the restored entry: (1.101 -
  // 1.1) x 0.1 x 100,000 = 10.
  const Json out = _stabilize_broker_position_display_row(row, previous, true);
  EXPECT_DOUBLE_EQ(out["price_open"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(out["price"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(out["price_open_provider"].get<double>(), 1.15);
  EXPECT_DOUBLE_EQ(out["profit_provider"].get<double>(), -490.0);
  EXPECT_EQ(out["display_price_repaired"], true);
  EXPECT_DOUBLE_EQ(out["profit"].get<double>(), 10.0);

  // Not a broker-gateway session: untouched, levels included.
  const Json odd = Json{{"price_open", 1.1}, {"sl", 110.0}};
  EXPECT_EQ(_stabilize_broker_position_display_row(odd, Json(), false), odd);
}

TEST(PositionDisplay, StabilisationOfAnIndexWhoseEntryContradictsItsLevels) {
  const Json previous{{"symbol", "US500"}, {"type", 0}, {"price_open", 5000.0}};
  const Json row{{"symbol", "US500"}, {"type", 0},     {"price_open", 5120.0},
                 {"sl", 4950.0},      {"tp", 5100.0},  {"price_current", 5001.0},
                 {"volume", 1.0},     {"profit", 33.5}};
  // A buy entered at 5120 cannot have its target at 5100, while the previous 5000 lies between
  // stop and target. US500 is no currency pair, so the repaired profit is 0.0 and the reported
  // 33.5 survives only under the provider key.
  const Json out = _stabilize_broker_position_display_row(row, previous, true);
  EXPECT_EQ(out["display_price_repaired"], true);
  EXPECT_DOUBLE_EQ(out["price_open"].get<double>(), 5000.0);
  EXPECT_DOUBLE_EQ(out["profit"].get<double>(), 0.0);
  EXPECT_DOUBLE_EQ(out["profit_provider"].get<double>(), 33.5);
}

TEST(PositionDisplay, StabilisationLeavesASoundRow) {
  const Json previous{{"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}};
  const Json row{{"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1002}, {"price_current", 1.101}};
  // A shift of 0.0002 from the previous entry is tolerated, so the new 1.1002 stays. On a sound
  // row the repair flag is absent, not false.
  const Json out = _stabilize_broker_position_display_row(row, previous, true);
  EXPECT_FALSE(out.contains("display_price_repaired"));
  EXPECT_DOUBLE_EQ(out["price_open"].get<double>(), 1.1002);
}

// The live positions: levels made sane and both times converted only with
// broker time; a failing conversion keeps the row as it stood before it.
TEST(PositionDisplay, LivePositionsForDisplay) {
  const Json rows = Json::array(
      {Json{{"ticket", 1}, {"price_open", 1.105}, {"sl", 110.5}, {"stopLoss", 1.1}, {"time", 100}},
       "not a row",
       Json{{"ticket", 2}, {"price_open", 1.2}, {"tp", 99.0}, {"time", 200}, {"time_update", 300}}});
  std::vector<std::string> asked;
  const BrokerTimeToUtc to_utc = [&](Json& row, const std::string& prefix) {
    // Recorded before the throw, so that a failed conversion still appears in the expected order
    // of calls.
    asked.push_back(std::to_string(row.value("ticket", 0)) + ":" + prefix);
    if (row.value("ticket", 0) == 2 && prefix == "time_update") throw std::runtime_error("no offset");
    row[prefix] = row.value(prefix, 0) - 10;
  };

  // Must run before the pass with broker time, because both share the list of calls and it has to
  // be still empty here.
  EXPECT_EQ(broker_sanitize_live_positions_for_display(rows, false, to_utc), rows);
  EXPECT_TRUE(asked.empty());

  const Json shown = broker_sanitize_live_positions_for_display(rows, true, to_utc);
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_DOUBLE_EQ(shown[0]["sl"].get<double>(), 1.1);
  EXPECT_EQ(shown[0]["stopLoss"], 1.1) << "the aliases stay as they were";
  EXPECT_EQ(shown[0]["time"], 90);
  EXPECT_FALSE(shown[0].contains("tp"));
  EXPECT_EQ(shown[1], "not a row");
  EXPECT_DOUBLE_EQ(shown[2]["tp"].get<double>(), 0.0);
  // The two conversions stand alone: 200 - 10 = 190 is kept although the second one throws.
  EXPECT_EQ(shown[2]["time"], 190);
  EXPECT_EQ(shown[2]["time_update"], 300) << "its conversion failed";
  EXPECT_EQ(asked, (std::vector<std::string>{"1:time", "1:time_update", "2:time", "2:time_update"}));
  EXPECT_EQ(broker_sanitize_live_positions_for_display(rows, true, nullptr)[2]["time"], 200);
  EXPECT_EQ(broker_sanitize_live_positions_for_display(Json::object(), true, to_utc), Json::array());
}

}  // namespace position_display_test
}  // namespace vantrel
