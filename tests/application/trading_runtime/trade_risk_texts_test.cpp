/*
 * Pins the exact texts and numbers derived from a trade row's JSON and from the account summary
 * inputs. Risk figures come from a nested mapping or, failing that, from the row's own flat keys.
 * Table cases compare the derived components as numbers, then build the cells from the same row,
 * so both must agree. The summary tests fix which parts of the line appear, in what order and from
 * which source.
 */
#include "application/trading_runtime/trade_risk_texts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vantrel {
namespace trade_risk_texts_test {

// The texts one row gives. Both cells_of and the case tables fill it by position, so a reordered
// member would swap texts without a compile error.
struct RiskCells {
  std::string price, spread, total, calc;
};

// Asking for " Total " makes each table case also check that the component name is trimmed and
// read regardless of case.
RiskCells cells_of(const Json& row) {
  return {_format_trade_mm_risk_component_text(row, "price"),
          _format_trade_mm_risk_component_text(row, "spread"),
          _format_trade_mm_risk_component_text(row, " Total "), _format_trade_mm_calc_time_text(row)};
}

TEST(TradeRiskTexts, SnapshotIsTheFirstMappingElseTheFlatKeys) {
  const Json sizing = {{"price_risk", 7}};
  // An empty mapping does not end the search: money_management is present but holds nothing, so
  // risk_sizing supplies the snapshot.
  EXPECT_EQ(_trade_row_mm_risk_snapshot(Json{{"money_management", Json::object()}, {"risk_sizing", sizing}}),
            sizing);
  EXPECT_EQ(_trade_row_mm_risk_snapshot(Json{{"moneyManagement", sizing}, {"riskSizing", {{"x", 1}}}}),
            sizing);
  // A later flat key that holds a value overwrites an earlier one; empty text does not.
  EXPECT_EQ(_trade_row_mm_risk_snapshot(Json{{"risk_actual", 20},
                                             {"actual_risk", 25},
                                             {"riskTarget", 40},
                                             {"target_risk", ""},
                                             {"calculation_ms", nullptr}}),
            (Json{{"actual_risk", 25}, {"target_risk", 40}}));
  EXPECT_EQ(_trade_row_mm_risk_snapshot(Json{{"symbol", "EURUSD"}}), Json::object());
  EXPECT_EQ(_trade_row_mm_risk_snapshot(Json("row")), Json::object());

  // The number reader: the snapshot's value, else the row's, skipping what does not read.
  const Json row = {
      {"money_management", {{"volume", "x"}, {"price_risk", ""}}}, {"price_risk", "4.5"}, {"qty", 2}};
  EXPECT_DOUBLE_EQ(_trade_row_mm_float(row, {"price_risk"}), 4.5);
  // Volume reads nowhere, as the snapshot holds "x" and the row has no such key, so the search
  // goes on to qty and finds 2.
  EXPECT_DOUBLE_EQ(_trade_row_mm_float(row, {"volume", "qty"}), 2.0);
  EXPECT_DOUBLE_EQ(_trade_row_mm_float(row, {"missing"}), 0.0);
}

TEST(TradeRiskTexts, ComponentsAndTheirTexts) {
  // Per-lot figures are multiplied by the volume: 50 x 0.2 is a price risk of 10. In the second
  // case 20 x 0.5 is 10 and commission adds 2 x 0.5 = 1, for a total of 11.
  const struct {
    const char* what;
    Json row;
    // Spread is normally what the actual risk leaves after price and commission, 30 - 25 - 2 = 3,
    // while raw_spread keeps the stated 1.5. Without an actual risk the total is 25 + 2 = 27 and
    // spread is 0. A dynamic snapshot counts the stated spread and ignores the actual 99: 25 + 1.5
    // + 2 = 28.5.
    double price, spread, raw_spread, total;
    // A dash marks a missing part. Spread reads 0.00 beside a known price risk, but is a dash when
    // price and spread are both 0, as with a lone actual risk of 12.
    RiskCells cells;
  } cases[] = {
      {"per-lot price times the volume",
       {{"money_management", {{"price_risk_per_lot", 50}, {"volume", 0.2}, {"actual_risk", 10}}}},
       10,
       0,
       0,
       10,
       {"10.00", "0.00", "10.00", "-"}},
      {"the volume of the row when the snapshot has none",
       {{"volume", 0.5}, {"risk_sizing", {{"price_risk_per_lot", 20}, {"commission_per_lot", 2}}}},
       10,
       0,
       0,
       11,
       {"10.00", "0.00", "11.00", "-"}},
      {"a total beyond price and commission is spread",
       {{"money_management",
         {{"actual_risk", 30}, {"price_risk", 25}, {"commission_risk", 2}, {"spread_risk", 1.5}}}},
       25,
       3,
       1.5,
       30,
       {"25.00", "3.00", "30.00", "-"}},
      {"no actual risk: price and commission, no spread",
       {{"money_management", {{"price_risk", 25}, {"commission_risk", 2}, {"spread_risk", 1.5}}}},
       25,
       0,
       1.5,
       27,
       {"25.00", "0.00", "27.00", "-"}},
      {"a dynamic snapshot sums its parts",
       {{"money_management",
         {{"risk_formula", " Dynamic_Risk_Components_v1 "},
          {"actual_risk", 99},
          {"price_risk", 25},
          {"spread_risk", 1.5},
          {"commission_risk", 2}}}},
       25,
       1.5,
       1.5,
       28.5,
       {"25.00", "1.50", "28.50", "-"}},
      {"dynamic by its flag",
       {{"moneyManagement", {{"spreadIncludedInTotal", true}, {"priceRisk", 5}, {"spreadRisk", 1}}}},
       5,
       1,
       1,
       6,
       {"5.00", "1.00", "6.00", "-"}},
      {"a truthy text is no flag",
       {{"moneyManagement", {{"spreadIncludedInTotal", "true"}, {"priceRisk", 5}, {"spreadRisk", 1}}}},
       5,
       0,
       1,
       5,
       {"5.00", "0.00", "5.00", "-"}},
      // Without a price part the whole risk is not taken for spread cost.
      {"only an actual risk", {{"risk_actual", 12}}, 0, 0, 0, 12, {"-", "-", "12.00", "-"}},
      {"an own spread without a price part is kept",
       {{"money_management", {{"actual_risk", 12}, {"spread_risk", 2}, {"calculation_ms", 0.005}}}},
       0,
       2,
       2,
       12,
       {"-", "2.00", "12.00", "0.0050 ms"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto components = _trade_mm_risk_components(c.row);
    // Must hold before the dereferences below; ASSERT leaves the whole test, so later cases do not
    // run after a failure.
    ASSERT_TRUE(components);
    EXPECT_DOUBLE_EQ(components->price, c.price);
    EXPECT_DOUBLE_EQ(components->spread, c.spread);
    EXPECT_DOUBLE_EQ(components->raw_spread, c.raw_spread);
    EXPECT_DOUBLE_EQ(components->total, c.total);
    const RiskCells cells = cells_of(c.row);
    EXPECT_EQ(cells.price, c.cells.price);
    EXPECT_EQ(cells.spread, c.cells.spread);
    EXPECT_EQ(cells.total, c.cells.total);
    EXPECT_EQ(cells.calc, c.cells.calc);
  }
  const Json none = {{"symbol", "EURUSD"}, {"volume", 1}};
  EXPECT_FALSE(_trade_mm_risk_components(none));
  const RiskCells cells = cells_of(none);
  EXPECT_EQ(cells.price + cells.spread + cells.total + cells.calc, "----");
  EXPECT_EQ(_format_trade_mm_risk_text(none), "-");
  EXPECT_EQ(_trade_mm_risk_tooltip(none), "");
}

TEST(TradeRiskTexts, ActualTargetAndCalculationTexts) {
  EXPECT_EQ(_format_trade_mm_risk_text(Json{{"risk_actual", 12.345}, {"riskTarget", 15}}), "12.35/15.00");
  // Without a target the slash goes too. Without an actual risk, as in the next check, a dash
  // holds its place so that 20 still reads as the target.
  EXPECT_EQ(_format_trade_mm_risk_text(Json{{"money_management", {{"actual_risk", 9}}}}), "9.00");
  EXPECT_EQ(_format_trade_mm_risk_text(Json{{"target_risk", "20"}}), "-/20.00");
  // Decimals shrink as the time grows: 0.0042 keeps four, 0.35 three and 12.4 two. Zero and
  // unreadable text both give a dash.
  const struct {
    Json ms;
    const char* text;
  } calc[] = {{0.005, "0.0050 ms"}, {0.0042, "0.0042 ms"}, {0.5, "0.500 ms"}, {0.35, "0.350 ms"},
              {3, "3.00 ms"},       {12.4, "12.40 ms"},    {0, "-"},          {Json("slow"), "-"}};
  for (const auto& c : calc) {
    SCOPED_TRACE(c.ms.dump());
    EXPECT_EQ(_format_trade_mm_calc_time_text(Json{{"riskCalculationMs", c.ms}}), c.text);
  }
}

TEST(TradeRiskTexts, TooltipLinesInOrder) {
  const Json row = {{"symbol", " eurusd "},
                    {"target_risk", 77},  // the row's own keys never reach lines 5 to 8
                    {"money_management",
                     {{"price_risk", 25},
                      {"spread_risk", 1.5},
                      {"commission_risk", 2},
                      {"actual_risk", 30},
                      {"risk_target", 50},
                      {"volume", 1234567},
                      {"entry_price", 1.085123},
                      {"stop_loss", 0},
                      {"risk_volume_rule", " floor "},
                      {"calculation_ms", 0.35},
                      {"total_ms", 12.5}}}};
  // Spread is 30 - 25 - 2 = 3.00, while the raw estimate prints the snapshot's own 1.5. Volume and
  // entry are cut to six significant digits, and the stop loss of 0 yields no line.
  EXPECT_EQ(_trade_mm_risk_tooltip(row),
            "Symbol: EURUSD\n"
            "Price Risk: 25.00\n"
            "Spread Risk: 3.00\n"
            "Total: 30.00\n"
            "Target risk: 50\n"
            "Volume: 1.23457e+06\n"
            "Entry: 1.08512\n"
            "Commission Risk: 2.00\n"
            "Raw tick spread estimate: 1.50\n"
            "Rule: floor\n"
            "Calculation: 0.350 ms\n"
            "Total command: 12.500 ms");
  // Once there is a risk figure the first four lines stay, with 0.00 where the table cells would
  // show a dash.
  EXPECT_EQ(_trade_mm_risk_tooltip(Json{{"risk_actual", 12}}),
            "Symbol: -\nPrice Risk: 0.00\nSpread Risk: 0.00\nTotal: 12.00");
}

TEST(TradeRiskTexts, LiveTradesSummaryLine) {
  const std::string sep = "   |   ";
  LiveTradesSummaryInputs in;
  in.zone_id = "utc";
  in.account_info = {
      {"balance", 1000}, {"equity", 1005}, {"margin", 10}, {"margin_free", 995}, {"margin_level", 10050}};
  in.positions_last_update_ms = 1'700'000'000'000LL;
  in.account_info_last_update_ms = 1'600'000'000'000LL;
  // The text entry is no position, so Open is 1. The later of the two times is the positions' one,
  // and 22:13:20 shows that it is used.
  EXPECT_EQ(_build_live_trades_summary_line(Json::array({Json{{"profit", 5}}, Json("not a row")}), in),
            "Balance 1000.00" + sep + "Equity 1005.00" + sep + "Margin 10.00" + sep + "Free 995.00" + sep +
                "Margin Level 10050.00%" + sep + "Float +5.00" + sep + "Open 1" + sep + "Pending 0" + sep +
                "Updated 22:13:20");

  const struct {
    const char* what;
    // Sources of Float are told apart by values that disagree: profit_calculated gives -2.5
    // although equity less balance is 90 - 100 = -10. With margin 0, the level shows as ∞ if
    // equity is positive and is left out if equity is 0 too.
    Json info;
    // Profits add up to 10 - 4 = 6; the "?" row adds nothing to Float but still counts towards
    // Open 3.
    Json positions;
    long long pending;
    long long account_update_ms;
    std::string line;
  } cases[] = {
      {"nothing known", Json(), Json(), 0, 0, "Open 0" + sep + "Pending 0"},
      {"the account report's time when the positions have none", Json::object(), Json::array(), 3,
       1'700'000'001'000LL, "Open 0" + sep + "Pending 3" + sep + "Updated 22:13:21"},
      {"no margin against equity",
       {{"equity", 1000}, {"margin", 0}, {"margin_level", 0}},
       Json::array(),
       0,
       0,
       "Equity 1000.00" + sep + "Margin 0.00" + sep + "Margin Level ∞" + sep + "Open 0" + sep + "Pending 0"},
      {"no margin and no equity",
       {{"equity", 0}, {"margin", 0}},
       Json::array(),
       0,
       0,
       "Equity 0.00" + sep + "Margin 0.00" + sep + "Open 0" + sep + "Pending 0"},
      {"positions' profits",
       {{"free_margin", "12.5"}},
       Json::array({Json{{"profit", 10}}, Json{{"profit", -4}}, Json{{"profit", "?"}}}),
       0,
       0,
       "Free 12.50" + sep + "Float +6.00" + sep + "Open 3" + sep + "Pending 0"},
      {"the calculated floating",
       {{"profit_calculated", -2.5}, {"balance", 100}, {"equity", 90}},
       Json::array(),
       0,
       0,
       "Balance 100.00" + sep + "Equity 90.00" + sep + "Float -2.50" + sep + "Open 0" + sep + "Pending 0"},
      {"equity less balance",
       {{"balance", 100}, {"equity", 90}},
       Json::array(),
       0,
       0,
       "Balance 100.00" + sep + "Equity 90.00" + sep + "Float -10.00" + sep + "Open 0" + sep + "Pending 0"},
      {"a floating of zero",
       {{"floating", 0}},
       Json::array(),
       0,
       0,
       "Float 0.00" + sep + "Open 0" + sep + "Pending 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Built anew for each case with the positions' time left unset, so Updated can come just from
    // the account report.
    LiveTradesSummaryInputs inputs;
    inputs.zone_id = "utc";
    inputs.account_info = c.info;
    inputs.pending_count = c.pending;
    inputs.account_info_last_update_ms = c.account_update_ms;
    EXPECT_EQ(_build_live_trades_summary_line(c.positions, inputs), c.line);
  }
}

}  // namespace trade_risk_texts_test
}  // namespace vantrel
