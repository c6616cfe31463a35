/*
 * Pins down how one closed trade row is turned into the overlay record for a chart, and which rows
 * yield no record. The helpers build the input: sl_trace makes the stop history, trade wraps it in
 * a complete row, and record runs the converter with a context and unwraps the result. The tests
 * vary that row and compare fields of the record, down to exact colours, marker texts and time
 * lists. The last test calls the smaller rules directly. No state is shared, so the tests do not
 * depend on their order.
 */
#include "ui/trade_tables/trade_history_overlay_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace trade_history_overlay_records_test {

constexpr long long kOpen = 1'704'448'800;  // 2024-01-05 10:00 UTC

// Spaces the events 60.5 seconds apart in milliseconds, so that the cut to whole seconds shows:
// the second event lands at kOpen + 60 and the third, exactly 121 seconds in, at kOpen + 121. A
// value of 0 stands for no stop.
Json sl_trace(std::vector<double> values) {
  Json out = Json::array();
  long long at = kOpen * 1000;
  for (double v : values) {
    out.push_back({{"time_msc", at}, {"value", v}});
    at += 60'500;
  }
  return out;
}

// The row's own times are in seconds, while the trace counts in milliseconds. A null trace leaves
// the sl_trace key out altogether, which is a different input from an empty list; the no_sl cases
// use both.
Json trade(const std::string& side, double entry, double exit, double profit, Json trace = Json()) {
  Json row{{"id", 7},
           {"symbol", "fx:eurusd"},
           {"side", side},
           {"entry_price", entry},
           {"exit_price", exit},
           {"profit", profit},
           {"swap", 0.0},
           {"commission", 0.0},
           {"open_time", kOpen},
           {"close_time", kOpen + 3600}};
  if (!trace.is_null()) row["sl_trace"] = std::move(trace);
  return row;
}

// An empty optional becomes a null value here, so the test that needs to see the refusal itself
// calls trade_history_overlay_item_for_row directly.
Json record(const Json& row, TradeHistoryOverlayContext context = {}) {
  const std::optional<Json> r = trade_history_overlay_item_for_row(row, context);
  return r ? *r : Json();
}

// The number of targets is the best reward in whole multiples of the risk, but at least one. The
// risk is the distance from entry to stop: the first case risks 0.005 and gains 0.0125, which is
// 2.5 and so two levels.
TEST(TradeHistoryOverlayRecords, TargetLevelsFollowTheBestReward) {
  struct Case {
    const char* name;
    Json row;
    int targets;
  };
  // The exit alone would give two targets. The partial close at 1.116 gains 0.016 over a risk of
  // 0.005, which is 3.2 and lifts the count to three; the partial with price 0 adds nothing.
  Json partial = trade("buy", 1.1, 1.1125, 12.5, sl_trace({1.095}));
  partial["partials"] = Json::array({Json{{"price", 1.116}}, Json{{"price", 0}}});
  const Case cases[] = {
      {"a buy at 2.5 R", trade("BUY", 1.1, 1.1125, 12.5, sl_trace({1.095})), 2},
      {"a partial close at 3.2 R", partial, 3},
      {"exactly 3 R despite rounding", trade("buy", 1.1, 1.115, 15, sl_trace({1.095})), 3},
      {"a losing sell", trade("sell", 1.1, 1.104, -4, sl_trace({1.102})), 1},
      {"a sell at 1.5 R", trade("sell", 1.1, 1.097, 3, sl_trace({1.102})), 1},
  };
  for (const Case& c : cases) {
    const Json r = record(c.row);
    EXPECT_EQ(r["kind"], "rr") << c.name;
    EXPECT_EQ(r["tp_levels_visible"], c.targets) << c.name;
  }
}

TEST(TradeHistoryOverlayRecords, KindsMarkersAndColours) {
  // A losing sell with its stop: red lines, one target, the closing triangle.
  Json r = record(trade("Sell", 1.1, 1.104, -4, sl_trace({0, 1.102, 1.101})), {7, 5, false, 0});
  EXPECT_EQ(r["kind"], "rr");
  EXPECT_DOUBLE_EQ(r["stop"].get<double>(), 1.102) << "the first stop above 0";
  EXPECT_EQ(r["side"], "sell");
  EXPECT_EQ(r["symbol"], "EURUSD");
  EXPECT_EQ(r["uid"], "7");
  EXPECT_EQ(r["trade_id"], 7);
  EXPECT_EQ(r["candles"], 5);
  // The context's first number is the id to highlight: 7 matches this row, whereas the 0 used in
  // later cases matches nothing.
  EXPECT_EQ(r["highlighted"], true);
  EXPECT_EQ(r["result_color"], "#F87171");
  EXPECT_EQ(r["rr_line_color"], "#F87171");
  EXPECT_EQ(r["entry_color"], "#FFD54A");
  EXPECT_EQ(r["neutral_color"], "#FFD54A");
  EXPECT_EQ(r["close_marker_text"], "▲");
  // Only the events after the first (the level at opening) become dots.
  EXPECT_EQ(r["sl_points"], Json::array({Json{{"time", kOpen + 60}, {"value", 1.102}},
                                         Json{{"time", kOpen + 121}, {"value", 1.101}}}));
  EXPECT_EQ(r["tp_points"], Json::array());

  // No stop known: "no_sl" with the side's triangles.
  for (const Json& trace : {Json(), sl_trace({}), sl_trace({0, 0})}) {
    r = record(trade("buy", 1.1, 1.105, 5, trace), {0, 3, true, 0});
    EXPECT_EQ(r["kind"], "no_sl") << trace;
    EXPECT_EQ(r["entry_marker_text"], "▲");
    EXPECT_EQ(r["close_marker_text"], "▼");
    EXPECT_EQ(r["result_color"], "#16A34A");
    EXPECT_EQ(r["highlighted"], false);
    EXPECT_FALSE(r.contains("stop"));
  }

  // Break-even: the neutral result colour, red lines.
  Json even = trade("buy", 1.1, 1.1, 2.0, sl_trace({1.095}));
  // The result is the sum of profit, swap and commission: 2.0 + 0.0 - 2.0 is 0, so the trade
  // counts as break-even although its profit field is positive.
  even["commission"] = -2.0;
  for (bool light : {false, true}) {
    r = record(even, {0, 3, light, 0});
    EXPECT_EQ(r["result_color"], light ? "#6B7280" : "#FFD54A");
    EXPECT_EQ(r["rr_line_color"], light ? "#DC2626" : "#F87171");
    EXPECT_EQ(r["entry_color"], light ? "#D97706" : "#FFD54A");
  }
}

TEST(TradeHistoryOverlayRecords, RowsThatNeverReachAChart) {
  // The unchanged row is one that yields a record, so a refusal comes from the one key touched.
  // Without a value the key is removed; with one it is overwritten, which tests blank or
  // unreadable content rather than absence.
  const auto without = [](const char* key, Json value = Json()) {
    Json row = trade("buy", 1.1, 1.105, 5);
    if (value.is_null()) {
      row.erase(key);
    } else {
      row[key] = value;
    }
    return row;
  };
  const std::pair<const char*, Json> cases[] = {
      {"no id", without("id")},
      {"no symbol", without("symbol", "  ")},
      {"another side", without("side", "hedge")},
      {"no entry", without("entry_price")},
      {"an unreadable exit", without("exit_price", "soon")},
      {"no open time", without("open_time", 0)},
      {"no close time", without("close_time")},
      {"no mapping", Json::array()},
  };
  for (const auto& [name, row] : cases)
    EXPECT_FALSE(trade_history_overlay_item_for_row(row, {})) << name;
}

TEST(TradeHistoryOverlayRecords, TimeCandidatesOnEveryClockAndTheBrokerOffset) {
  Json row = trade("buy", 1.1, 1.105, 5);
  row["open_time_utc"] = kOpen;
  row["open_time_broker_raw"] = kOpen + 7200;
  row["open_time_msc"] = kOpen * 1000 + 400;
  row["open_time_msc_raw"] = (kOpen + 60) * 1000;
  row["open_time_user"] = 0;
  // Candidates are whole seconds without repeats or zeros: the UTC field equals kOpen, the
  // millisecond field is kOpen again once its 400 ms are cut, and the user field is 0. That leaves
  // three.
  EXPECT_EQ(trade_history_time_candidates_for_row(row, "open_time"),
            (std::vector<long long>{kOpen, kOpen + 7200, kOpen + 60}));
  // The offset appends each base time shifted down and up by 7200. Of the six shifted values,
  // kOpen + 7200 and kOpen + 7200 - 7200 are already listed, so four are added and the total is
  // seven.
  EXPECT_EQ(trade_history_time_candidates_for_row(row, "open_time", 7200),
            (std::vector<long long>{kOpen, kOpen + 7200, kOpen + 60, kOpen - 7200, kOpen + 14400,
                                    kOpen + 60 - 7200, kOpen + 60 + 7200}));
  const Json r = record(row, {0, 3, false, 7200});
  EXPECT_EQ(r["open_time_candidates"].size(), 7u);
  EXPECT_EQ(r["close_time_candidates"], Json::array({kOpen + 3600, kOpen - 3600, kOpen + 10800}));
}

TEST(TradeHistoryOverlayRecords, SmallRules) {
  // The closing marker is the opposite of the opening one, and a side other than buy is drawn like
  // a sell.
  EXPECT_EQ(trade_history_marker_symbol("BUY"), "▲");
  EXPECT_EQ(trade_history_marker_symbol("buy", true), "▼");
  EXPECT_EQ(trade_history_marker_symbol("anything"), "▼");
  EXPECT_EQ(trade_history_marker_symbol("sell", true), "▲");
  EXPECT_EQ(trade_history_display_symbol(Json("")), "");
  EXPECT_EQ(trade_history_display_symbol(Json(" gbpusd ")), "GBPUSD");
  // Only the size of the risk counts, not its sign: 0.01 over 0.005 is 2 on both sides. An unknown
  // side or a price of 0 yields 0 instead of a ratio.
  EXPECT_DOUBLE_EQ(trade_history_price_rr_ratio("buy", 1.1, 1.11, -0.005), 2.0);
  EXPECT_DOUBLE_EQ(trade_history_price_rr_ratio("sell", 1.1, 1.09, 0.005), 2.0);
  EXPECT_DOUBLE_EQ(trade_history_price_rr_ratio("hedge", 1.1, 1.11, 0.005), 0.0);
  EXPECT_DOUBLE_EQ(trade_history_price_rr_ratio("buy", 1.1, 0, 0.005), 0.0);
  // Numbers may arrive as text: "3.5" is read, "x" counts as 0, and 3.5 + 0 - 0.5 gives 3.
  EXPECT_DOUBLE_EQ(trade_history_result_value(Json{{"profit", "3.5"}, {"swap", "x"}, {"commission", -0.5}}), 3.0);
  EXPECT_EQ(trade_history_trace_point_payloads(Json("no list")), Json::array());
  // The time 1'000'999 ms is cut, not rounded, to 1000 s, and the event with value 0 is dropped.
  EXPECT_EQ(trade_history_trace_point_payloads(
                Json::array({Json{{"time_msc", 1'000'999}, {"value", 2.0}}, Json{{"time_msc", 5}, {"value", 0}}})),
            Json::array({Json{{"time", 1000}, {"value", 2.0}}}));
}

}  // namespace trade_history_overlay_records_test
}  // namespace vantrel
