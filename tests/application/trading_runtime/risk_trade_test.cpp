/*
 * Follows a risk-sized trade from loose broker JSON to the texts about it, step by step: symbol
 * parameters, prices, money target, levels, volume, then the sizing record. Each step feeds the
 * next, so later tests build parameters and settings with the functions checked earlier and fill
 * in the remaining structs by hand. Case tables print the name of the case that fails. The last
 * test carries the record on through the row formatters and a pending order's meta.
 */
#include "application/trading_runtime/risk_trade.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/trading_runtime/trade_risk_texts.h"
#include "trading/money/dynamic_risk_plan.h"

namespace vantrel {
namespace risk_trade_test {

// The sources disagree on the keys they share, so each expectation shows which one answered. The
// preference is set per key, not per source: digits and point come from info (5 and 0.00001)
// although math has 3 and 0.001, while the tick size comes from math.
TEST(RiskTrade, SymbolParametersTakeTheFirstPositiveSourceAndTheirDefaults) {
  const Json math{{"digits", 3}, {"point", 0.001}, {"pip_value", 7.0}, {"trade_tick_size", 0.001},
                  {"commission_per_lot", -4.0}};
  // Both spellings of the stop level are present and zero. A zero does not end the search, which
  // goes on to the symbol_info object nested in costs and finds 12.
  const Json info{{"digits", 5}, {"point", 0.00001}, {"tick_size", 0.00002}, {"volume_min", 0.1},
                  {"StopsLevel", 0}, {"stops_level", 0}};
  // The zero commission here does not count as an answer either, so math's -4.0 is used, with its
  // sign dropped, and the source reads symbol_metadata.
  const Json costs{{"pip_value", 9.0},
                   {"commission_per_lot", 0},
                   {"symbol_info", {{"stops_level", 12}, {"tick_value", 1.5}}}};
  const RiskSymbolParams p = resolve_risk_symbol_params(math, info, costs);
  EXPECT_EQ(p.digits, 5) << "info before math";
  EXPECT_DOUBLE_EQ(p.point, 0.00001);
  EXPECT_DOUBLE_EQ(p.tick_size, 0.001) << "math before info for the tick";
  EXPECT_DOUBLE_EQ(p.tick_value, 1.5);
  EXPECT_DOUBLE_EQ(p.volume_min, 0.1);
  EXPECT_DOUBLE_EQ(p.volume_step, 0.1) << "the step falls back to the minimum";
  EXPECT_DOUBLE_EQ(p.volume_max, 100.0);
  EXPECT_EQ(p.stops_level, 12) << "zeros are skipped";
  EXPECT_DOUBLE_EQ(p.pip_value_per_lot, 7.0);
  EXPECT_DOUBLE_EQ(p.commission_per_lot, 4.0);
  EXPECT_EQ(p.commission_source, "symbol_metadata");
  // No source gives a pip size. At five digits it is ten points, 10 x 0.00001 = 0.0001, and the
  // point value follows as 7.0 x 0.00001 / 0.0001 = 0.7.
  EXPECT_DOUBLE_EQ(p.pip_size, 0.0001);
  EXPECT_NEAR(p.point_value, 0.7, 1e-12) << "pip value x point / pip size";

  struct Case {
    const char* name;
    Json math, info, costs;
    // Digits to use when the sources have none. The point follows from the digits, so 3 gives
    // 0.001 and 0 gives 1.0.
    int fast_digits;
    int digits;
    double point, min, step, max, commission;
    std::string commission_source;
  };
  // In the third row no minimum is given and the step of 0.05 comes out as the minimum too; the
  // maximum of 0.01 lies below it, and the default of 100 is returned. The costs commission of
  // -3.5 beats the 2 from math.
  const std::vector<Case> cases{
      {"nothing", {}, {}, {}, 0, 0, 1.0, 0.01, 0.01, 100.0, 0.0, ""},
      {"fast path digits", {}, {}, {}, 3, 3, 0.001, 0.01, 0.01, 100.0, 0.0, ""},
      {"costs commission wins",
       {{"commission_per_lot", 2}},
       {{"volume_step", 0.05}, {"volume_max", 0.01}},
       {{"commission_per_lot", -3.5}},
       0,
       0,
       1.0,
       0.05,
       0.05,
       100.0,
       3.5,
       "symbol_costs"},
      {"lots keys", {}, {{"volume_min_lots", 0.2}, {"volume_max_lots", 50}}, {}, 0, 0, 1.0, 0.2, 0.2, 50.0, 0.0, ""},
  };
  for (const Case& c : cases) {
    const RiskSymbolParams r = resolve_risk_symbol_params(c.math, c.info, c.costs, c.fast_digits);
    EXPECT_EQ(r.digits, c.digits) << c.name;
    EXPECT_DOUBLE_EQ(r.point, c.point) << c.name;
    EXPECT_DOUBLE_EQ(r.volume_min, c.min) << c.name;
    EXPECT_DOUBLE_EQ(r.volume_step, c.step) << c.name;
    EXPECT_DOUBLE_EQ(r.volume_max, c.max) << c.name;
    EXPECT_DOUBLE_EQ(r.commission_per_lot, c.commission) << c.name;
    EXPECT_EQ(r.commission_source, c.commission_source) << c.name;
  }
}

// A market order whose quote lies far from the chart takes the chart price for bid, ask and last.
// A Darid-Izor book and a pending order keep their bid and ask. A missing Darid-Izor book is an
// error even when a chart price is at hand.
TEST(RiskTrade, AQuoteFarFromTheChartGivesWayExceptADaridIzorBook) {
  struct Case {
    const char* name;
    Json quote;
    double chart;
    bool market, local_meta;
    double bid, ask, last;
    std::string error;
  };
  const Json far{{"bid", 1.2}, {"ask", 1.2002}};
  const std::vector<Case> cases{
      {"near quote kept", {{"bid", 1.1}, {"ask", 1.1001}}, 1.1, true, false, 1.1, 1.1001, 1.1, ""},
      {"far quote: the chart on all sides", far, 1.1, true, false, 1.1, 1.1, 1.1, ""},
      {"far Darid-Izor book kept, last from the chart", far, 1.1, true, true, 1.2, 1.2002, 1.1, ""},
      {"Darid-Izor without a book", {}, 1.1, true, true, 0, 0, 0,
       "Darid-Izor quote for EURUSD is still syncing. Try again in a moment."},
      {"pending orders keep the quote", far, 1.1, false, false, 1.2, 1.2002, 1.1, ""},
      {"no chart price: the mid", far, 0, true, false, 1.2, 1.2002, 1.2001, ""},
      {"nothing at all", {}, 0, true, false, 0, 0, 0, "No valid market price available for EURUSD."},
  };
  for (const Case& c : cases) {
    const RiskPrices p = reconcile_risk_trade_prices(c.quote, c.chart, c.market, c.local_meta, "EURUSD");
    EXPECT_EQ(p.error, c.error) << c.name;
    if (!c.error.empty()) continue;
    EXPECT_DOUBLE_EQ(p.bid, c.bid) << c.name;
    EXPECT_DOUBLE_EQ(p.ask, c.ask) << c.name;
    EXPECT_NEAR(p.last, c.last, 1e-12) << c.name;
  }
}

// Fixed mode takes risk_value as money and needs no account, hence the empty object. Percent mode
// takes it as a share of the equity, or of the balance when the equity is zero: 1 percent of 1000
// is 10.
TEST(RiskTrade, TheTargetIsTheRiskOrItsShareOfTheAccount) {
  const RiskTradeSettings fixed = read_risk_trade_settings(
      Json{{"risk_mode", "fixed"}, {"risk_value", 100}, {"boost_pct", 20}, {"min_lot_loss_cap_pct", 30}});
  EXPECT_DOUBLE_EQ(risk_trade_target(fixed, Json::object()).target, 100);
  EXPECT_DOUBLE_EQ(fixed.boost_pct, 20);
  EXPECT_DOUBLE_EQ(fixed.min_lot_loss_cap_pct, 30);
  EXPECT_DOUBLE_EQ(fixed.lot_002_upgrade_cap_pct, 50) << "absent: 50";

  const RiskTradeSettings percent =
      read_risk_trade_settings(Json{{"risk_mode", "percent"}, {"risk_value", 1}, {"boost_pct", 20}});
  EXPECT_EQ(percent.boost_pct, 0) << "percent mode has no overrun";
  EXPECT_EQ(percent.min_lot_loss_cap_pct, 0);
  const RiskTarget t = risk_trade_target(percent, Json{{"equity", 0}, {"balance", 1000}});
  EXPECT_DOUBLE_EQ(t.target, 10);
  EXPECT_EQ(t.account_value, 1000);
  EXPECT_EQ(risk_trade_target(percent, Json{{"equity", 0}}).error, RISK_PERCENT_ACCOUNT_MISSING_MESSAGE);
  EXPECT_EQ(read_risk_trade_settings(Json::object()).risk_mode, "fixed");
}

// The side is not an input. An entry above the stop is a buy and one below it a sell; a market
// order compares the stop with the book, so 1.0990 gives a buy at the ask and 1.1020 a sell at the
// bid.
TEST(RiskTrade, LevelsAreCheckedInTheirOrderWithTheBrokersStopLevel) {
  RiskSymbolParams eurusd = resolve_risk_symbol_params(Json::object(), Json{{"digits", 5}, {"point", 0.00001}},
                                                       Json::object());
  // Ten points of 0.00001 are 0.0001, so a buy limit has to lie more than that below the ask of
  // 1.1005: 1.1004 is refused and 1.1003 passes. Without a stop level 1.1004 is accepted.
  RiskSymbolParams ten = eurusd;
  ten.stops_level = 10;
  const RiskPrices book{1.1004, 1.1005, 1.1004, ""};
  struct Case {
    const char* name;
    std::string type;
    std::optional<double> entry;
    double stop;
    const RiskSymbolParams* params;
    std::string kind;  // or the error
    // Zero marks a row that expects an error, which works because no accepted row has an entry of
    // zero.
    double entry_out = 0;
  };
  const std::vector<Case> cases{
      {"buy limit clear of the stop level", "limit", 1.1003, 1.0990, &ten, "buy_limit", 1.1003},
      {"buy limit inside the stop level", "limit", 1.1004, 1.0990, &ten,
       "BUY LIMIT entry must be below current Ask (1.10050)."},
      {"the same without a stop level", "limit", 1.1004, 1.0990, &eurusd, "buy_limit", 1.1004},
      {"buy limit above the ask", "limit", 1.1006, 1.0990, &eurusd,
       "BUY LIMIT entry must be below current Ask (1.10050)."},
      {"sell stop above the bid", "stop", 1.1005, 1.1020, &eurusd,
       "SELL STOP entry must be below current Bid (1.10040)."},
      {"sell limit", "limit", 1.1010, 1.1030, &eurusd, "sell_limit", 1.101},
      {"no entry", "limit", std::nullopt, 1.0990, &eurusd, "Entry price is missing for this pending setup."},
      {"entry on the stop", "stop", 1.1010, 1.1010, &eurusd,
       "Entry and stop are too close. Draw a clear risk distance."},
      {"market buy at the ask", "market", std::nullopt, 1.0990, &eurusd, "buy", 1.1005},
      {"market sell at the bid", "market", std::nullopt, 1.1020, &eurusd, "sell", 1.1004},
  };
  for (const Case& c : cases) {
    RiskLevelsInput in;
    in.source = "magic";
    in.trade_type = c.type;
    in.entry = c.entry;
    in.stop = c.stop;
    in.prices = book;
    in.params = *c.params;
    in.settings_payload = Json{{"default_tp_enabled", true}, {"default_tp_value", 2}};
    const RiskLevels l = plan_risk_trade_levels(in);
    if (c.entry_out == 0) {
      EXPECT_EQ(l.error, c.kind) << c.name;
      continue;
    }
    EXPECT_EQ(l.error, "") << c.name;
    EXPECT_EQ(l.order_kind, c.kind) << c.name;
    EXPECT_NEAR(l.entry, c.entry_out, 1e-12) << c.name;
    EXPECT_NEAR(l.distance, std::fabs(c.entry_out - c.stop), 1e-9) << c.name;
    // Asserted before the next comparison, since two empty optionals are equal and the send_tp
    // check would pass without a take profit.
    ASSERT_TRUE(l.default_tp) << c.name;
    EXPECT_EQ(l.send_tp, l.default_tp) << c.name;
  }

  RiskLevelsInput darid;
  darid.source = "magic";
  darid.trade_type = "market";
  darid.stop = 1.0990;
  darid.prices = book;
  darid.params = eurusd;
  darid.local_meta_market = true;
  darid.settings_payload = Json{{"default_tp_enabled", true}, {"default_tp_value", 2}};
  const RiskLevels l = plan_risk_trade_levels(darid);
  EXPECT_TRUE(l.default_tp) << "computed";
  EXPECT_FALSE(l.send_tp) << "but a Darid-Izor market order goes without it";
}

TEST(RiskTrade, ABoostMakesEachLotRiskierAndLowersTheVolume) {
  RiskSymbolParams p = resolve_risk_symbol_params(Json{{"pip_value", 10.0}}, Json{{"digits", 5}, {"point", 0.00001}},
                                                  Json::object());
  const RiskSizing s = size_risk_trade_per_lot(0.004, 100, 20, p, "EURUSD");
  ASSERT_EQ(s.error, "");
  EXPECT_DOUBLE_EQ(s.risk_per_lot, 400);
  EXPECT_DOUBLE_EQ(s.risk_per_lot_total, 480);
  EXPECT_NEAR(s.target_volume, 0.2083, 1e-4);
  EXPECT_DOUBLE_EQ(s.volume, 0.2);
  EXPECT_NEAR(s.actual_risk, 96, 1e-9);
  EXPECT_NEAR(*s.stop_pips, 40, 1e-9);

  RiskSymbolParams ticks = resolve_risk_symbol_params(
      Json::object(), Json{{"digits", 2}, {"point", 0.01}, {"tick_size", 0.01}, {"tick_value", 1.0}}, Json::object());
  // Without a pip value the ticks decide: 5.0 / 0.01 = 500 ticks at 1.0 each make 500 a lot, and
  // 50 / 500 = 0.1. The stop then has no length in pips.
  ticks.pip_value_per_lot = 0;
  const RiskSizing by_tick = size_risk_trade_per_lot(5.0, 50, 0, ticks, "XAUUSD");
  EXPECT_DOUBLE_EQ(by_tick.risk_per_lot, 500);
  EXPECT_FALSE(by_tick.stop_pips);
  EXPECT_DOUBLE_EQ(by_tick.volume, 0.1);

  RiskSymbolParams none = ticks;
  none.tick_value = 0;
  EXPECT_EQ(size_risk_trade_per_lot(5.0, 50, 0, none, "XAUUSD").error,
            "Cannot calculate monetary risk for XAUUSD. Proxy returned no valid pip/tick value.");
}

TEST(RiskTrade, TheRecordAndTheTextsNameWhatWasChosen) {
  const RiskTradeSettings st = read_risk_trade_settings(Json{{"risk_value", 100}, {"boost_pct", 20}});
  RiskSymbolParams p = resolve_risk_symbol_params(Json{{"pip_value", 10.0}}, Json{{"digits", 5}, {"point", 0.00001}},
                                                  Json::object());
  RiskLevels l;
  l.side = "buy";
  l.entry = 1.1;
  l.stop = 1.096;
  l.distance = 0.004;
  const RiskSizing z = size_risk_trade_per_lot(0.004, 100, 20, p, "EURUSD");
  // The input holds pointers, so the settings, parameters, levels and sizing must live until the
  // call returns. The last two values are the account value, absent here, and the calculation time
  // in milliseconds.
  const Json r = risk_trade_sizing_record({&st, &p, &l, &z, 100, std::nullopt, 1.25});
  EXPECT_EQ(r["book_authoritative"], true);
  EXPECT_EQ(r["risk_actual"], r["sizing_actual_risk"]);
  // The two kinds of absence differ: a missing default take profit is written as null, while a
  // missing account value leaves its key out.
  EXPECT_TRUE(r["risk_default_tp"].is_null());
  EXPECT_FALSE(r.contains("risk_account_value"));
  EXPECT_EQ(r["stop_pips"], z.stop_pips.value());

  DynamicRiskPlan plan;
  plan.max_allowed_risk = 0;
  Json darid = r;
  add_local_meta_sizing_keys(darid, plan, st, "default_6_fallback", true);
  EXPECT_EQ(darid["commission_source"], "default_6_fallback");
  EXPECT_EQ(darid["default_tp_deferred_to_pl"], true);
  EXPECT_EQ(darid["max_allowed_risk"], 100.0) << "the target when the plan has none";
  EXPECT_TRUE(darid["risk_default_tp"].is_null());

  EXPECT_EQ(risk_server_sending_text("buy", "EURUSD", 1.096, 1.108, 100),
            "Sending BUY EURUSD with SL 1.096 with default TP 1.108 (target risk 100.00) ...");
  EXPECT_EQ(risk_local_sending_text("sell", 0.2, "EURUSD", 1.1, std::nullopt, 100, 96),
            "Sending SELL 0.2 EURUSD with SL 1.1 (target risk 100.00, actual 96.00) ...");
  EXPECT_EQ(risk_pending_placing_text("buy_limit", 0.2, "EURUSD", 1.099, 1.095, 1.107),
            "Placing BUY LIMIT 0.2 EURUSD @ 1.099 with SL 1.095 TP 1.107 ...");
  EXPECT_EQ(risk_pending_placed_text("magic", "sell_stop", 0.2, "EURUSD", 1.099, 96, 100, 0),
            "Magic SELL STOP placed: 0.2 EURUSD @ 1.099 | risk 96.00/100.00");
  // The ticket 7 adds the closing part, while the 0 in the call above leaves it out.
  EXPECT_EQ(risk_pending_placed_text("magic", "buy_limit", 0.2, "EURUSD", 1.099, 96, 100, 7),
            "Magic BUY LIMIT placed: 0.2 EURUSD @ 1.099 | risk 96.00/100.00 | ticket=7");
  for (const auto& [volume, text] : std::vector<std::pair<Json, std::string>>{
           {Json(), "-"}, {Json(""), "-"}, {Json(0.25), "0.25"}, {Json("n/a"), "n/a"}})
    EXPECT_EQ(risk_result_volume_text(Json{{"volume", volume}}), text) << volume.dump();
  EXPECT_EQ(make_risk_client_tag("parallel").size(), std::string("parallel_").size() + 10);
  EXPECT_EQ(make_risk_flow_id().rfind("lm_", 0), 0u);
}

// The record splits the sized risk as the rows show it, and an order's meta
// hands the same record on to the position the order fills into.
TEST(RiskTrade, TheRecordSplitsTheRiskAndAPlacedOrdersMetaHandsItOn) {
  const RiskTradeSettings st = read_risk_trade_settings(Json{{"risk_value", 100}, {"boost_pct", 20}});
  RiskSymbolParams p = resolve_risk_symbol_params(Json{{"pip_value", 10.0}},
                                                  Json{{"digits", 5}, {"point", 0.00001}}, Json::object());
  RiskLevels l;
  l.side = "buy";
  l.entry = 1.1;
  l.stop = 1.096;
  l.distance = 0.004;
  // The spread of 0.0002 is two pips, which cost 2 x 10 x 1.2 = 24 a lot and 4.80 at 0.2 lots.
  // Price risk is the rest, 96.00 - 4.80 = 91.20.
  RiskPrices quote;
  quote.bid = 1.0998;
  quote.ask = 1.1;
  const RiskSizing z = size_risk_trade_per_lot(0.004, 100, 20, p, "EURUSD");
  RiskRecordInput in{&st, &p, &l, &z, 100, std::nullopt, 1.25};
  in.prices = &quote;
  const Json record = risk_trade_sizing_record(in);
  // 40 pips at 10 a pip, a fifth more with the boost: 0.2 lots, 96 at risk,
  // of which the two points of spread are 4.80.
  const Json row{{"symbol", "EURUSD"}, {"volume", 0.2}, {"money_management", record}};
  EXPECT_EQ(_format_trade_mm_risk_component_text(row, "price"), "91.20");
  EXPECT_EQ(_format_trade_mm_risk_component_text(row, "spread"), "4.80");
  EXPECT_EQ(_format_trade_mm_risk_component_text(row, "total"), "96.00");
  EXPECT_EQ(_format_trade_mm_calc_time_text(row), "1.25 ms");
  EXPECT_EQ(_trade_mm_risk_tooltip(row).rfind(
                "Symbol: EURUSD\nPrice Risk: 91.20\nSpread Risk: 4.80\nTotal: 96.00", 0),
            0u)
      << _trade_mm_risk_tooltip(row);
  in.prices = nullptr;
  EXPECT_EQ(_format_trade_mm_risk_component_text(
                Json{{"volume", 0.2}, {"money_management", risk_trade_sizing_record(in)}}, "spread"),
            "0.00")
      << "no quote: no spread";

  // The pending path keeps the record among the meta's own keys.
  Json meta{{"client_tag", "magic_00000000aa"},
            {"symbol", "EURUSD"},
            {"side", "buy"},
            {"volume", 0.2},
            {"price", 1.1},
            {"sl", 1.096},
            {"state", "placed"},
            {"order_ticket", 71}};
  for (auto it = record.begin(); it != record.end(); ++it) meta[it.key()] = it.value();
  const Json handed = risk_sizing_snapshot_of_pending_meta(meta);
  // Equal sizes show that no key of the meta itself, such as client_tag, came along. This check
  // also catches a lost key whose value is null, as the default in the loop below is null too.
  EXPECT_EQ(handed.size(), record.size());
  for (auto it = record.begin(); it != record.end(); ++it)
    EXPECT_EQ(handed.value(it.key(), Json()), it.value()) << it.key();
  meta["risk_account_value"] = 5000.0;
  EXPECT_EQ(risk_sizing_snapshot_of_pending_meta(meta).value("risk_account_value", 0.0), 5000.0);
  // A meta without sizing keys, a null and a bare number: each gives an empty snapshot.
  for (const Json& unsized :
       {Json{{"client_tag", "x"}, {"order_ticket", 71}, {"price", 1.1}}, Json(), Json(3)})
    EXPECT_TRUE(risk_sizing_snapshot_of_pending_meta(unsized).empty()) << unsized.dump();
}

}  // namespace risk_trade_test
}  // namespace vantrel
