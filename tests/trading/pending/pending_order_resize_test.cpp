// The volume a pending order would get at a new stop loss: the stops that
// change nothing, the target risk in each mode, the symbol facts and their
// defaults, the boost, and the broker volume kept beside the new one.
#include <gtest/gtest.h>

#include <string>

#include "trading/pending/pending_order_resize.h"

namespace vantrel {
namespace pending_order_resize_test {

// A EURUSD buy limit at 1.1 of 0.3 lots at the broker, with its drag state.
Json order(Json more = Json::object()) {
  Json meta{{"client_tag", "magic_00000000aa"},
            {"symbol", "EURUSD"},
            {"side", "buy"},
            {"state", "placed"},
            {"order_ticket", 71},
            {"price", 1.1},
            {"sl", 1.09},
            {"volume", 0.3},
            {"broker_volume", 0.3},
            {"drag_token", 4},
            {"drag_dirty", true}};
  for (auto& [k, v] : more.items()) meta[k] = v;
  return meta;
}

// Five digits, ten dollars a pip per lot.
PendingResizeFacts eurusd(Json settings = {{"risk_mode", "fixed"}, {"risk_value", 100.0}}) {
  PendingResizeFacts facts;
  facts.settings = std::move(settings);
  facts.local_math = {{"digits", 5}, {"point", 0.00001}, {"pip_value_per_lot", 10.0}};
  return facts;
}

TEST(PendingOrderResize, StopsOnTheWrongSideOrAtTheEntryChangeNothing) {
  struct Case {
    const char* name;
    Json meta;
    Json stop;
  };
  const Case cases[] = {
      {"a buy's stop above its entry", order(), 1.101},
      {"a buy's stop at its entry", order(), 1.1},
      {"a stop within a quarter point", order(), 1.1 - 0.000002},
      {"a sell's stop below its entry", order({{"side", "sell"}}), 1.09},
      {"no stop", order(), 0.0},
      {"no symbol", order({{"symbol", ""}}), 1.08},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_pending_order_recalculate_volume_for_sl(c.meta, c.stop, Json(), eurusd()), c.meta) << c.name;
}

TEST(PendingOrderResize, FixedRiskSizesTheStopAndKeepsTheBrokerVolume) {
  const Json out = _pending_order_recalculate_volume_for_sl(order(), 1.09, Json(), eurusd());
  // 100 pips at 10 a pip: 1,000 a lot, so 0.1 lot for 100.
  EXPECT_DOUBLE_EQ(out.value("volume", 0.0), 0.1) << "the line and the book show the new volume";
  EXPECT_EQ(out["broker_volume"], 0.3) << "the broker's stays beside it";
  EXPECT_FALSE(out.contains("sized_volume"));
  EXPECT_NEAR(out.value("stop_pips", 0.0), 100.0, 1e-9);
  EXPECT_NEAR(out.value("risk_per_lot_total", 0.0), 1000.0, 1e-6);
  EXPECT_DOUBLE_EQ(out.value("risk_target", 0.0), 100.0);
  EXPECT_EQ(out["sl"], 1.09);
  EXPECT_EQ(out["book_authoritative"], true);
  EXPECT_NEAR(out.value("point_value_usd", 0.0), 1.0, 1e-9);
  // What the sizing does not write stays.
  for (const char* key : {"drag_token", "drag_dirty", "order_ticket", "state", "client_tag"})
    EXPECT_EQ(out[key], order()[key]) << key;
  // With no volume limits anywhere: 0.01 to 100 lots in steps of 0.01.
  EXPECT_EQ(out["volume_min"], 0.01);
  EXPECT_EQ(out["volume_step"], 0.01);
  EXPECT_EQ(out["volume_max"], 100.0);

  // A boost of 50 percent makes each lot cost half again: a smaller volume.
  const Json boosted = _pending_order_recalculate_volume_for_sl(
      order(), 1.09, Json(), eurusd({{"risk_mode", "fixed"}, {"risk_value", 100.0}, {"boost_pct", 50.0}}));
  EXPECT_NEAR(boosted.value("risk_per_lot_total", 0.0), 1500.0, 1e-6);
  EXPECT_LT(boosted.value("volume", 1.0), out.value("volume", 0.0));

  // A meta that never noted the broker's volume takes the volume it showed.
  Json unnoted = order();
  unnoted.erase("broker_volume");
  EXPECT_EQ(_pending_order_recalculate_volume_for_sl(unnoted, 1.09, Json(), eurusd())["broker_volume"], 0.3);
}

// 2.5 lots at 1.09852 with the stop dragged from 1.09812 to 1.09833: 1.9 pips
// for 100 is 5.26 lots, 99.94 at risk.
TEST(PendingOrderResize, ANearerStopGivesTheLargerVolumeForTheSameRisk) {
  const Json out = _pending_order_recalculate_volume_for_sl(
      order({{"price", 1.09852}, {"sl", 1.09812}, {"volume", 2.5}, {"broker_volume", 2.5}}), 1.09833, Json(),
      eurusd());
  EXPECT_NEAR(out.value("volume", 0.0), 5.26, 1e-9);
  EXPECT_NEAR(out.value("risk_actual", 0.0), 99.94, 1e-6);
  EXPECT_EQ(out["broker_volume"], 2.5);
}

TEST(PendingOrderResize, PercentRiskUsesTheAccountOnlyWhenConnected) {
  const Json percent = {{"risk_mode", "percent"}, {"risk_value", 1.0}};
  PendingResizeFacts offline = eurusd(percent);
  // Not connected: the target the order was sized for before.
  EXPECT_EQ(_pending_order_recalculate_volume_for_sl(order(), 1.09, Json(), offline), order());
  const Json stored =
      _pending_order_recalculate_volume_for_sl(order({{"risk_target", 50.0}}), 1.09, Json(), offline);
  EXPECT_DOUBLE_EQ(stored.value("risk_target", 0.0), 50.0);
  EXPECT_DOUBLE_EQ(stored.value("volume", 0.0), 0.05);

  PendingResizeFacts online = eurusd(percent);
  online.connected = true;
  online.account_info = {{"balance", 30000.0}, {"equity", 20000.0}};
  online.symbol_info = {{"volume_min", 0.1}, {"volume_step", 0.1}, {"volume_max", 5.0}};
  const Json sized =
      _pending_order_recalculate_volume_for_sl(order({{"risk_target", 50.0}}), 1.09, Json(), online);
  EXPECT_DOUBLE_EQ(sized.value("risk_target", 0.0), 200.0) << "1 percent of the equity";
  EXPECT_DOUBLE_EQ(sized.value("volume", 0.0), 0.2);
  EXPECT_EQ(sized["volume_min"], 0.1);
  EXPECT_EQ(sized["volume_max"], 5.0);
  EXPECT_TRUE(pending_resize_needs_account_info(order(), percent));
  EXPECT_FALSE(pending_resize_needs_account_info(order(), {{"risk_mode", "fixed"}, {"risk_value", 1.0}}));
}

// Without pip facts the ticks size it, and the costs' commission joins each lot.
TEST(PendingOrderResize, TicksAndCommissionSizeWhenNoPipValueIsKnown) {
  PendingResizeFacts facts;
  facts.settings = {{"risk_mode", "fixed"}, {"risk_value", 90.0}};
  facts.connected = true;
  facts.symbol_costs = {
      {"commission_per_lot", -7.0},
      {"symbol_info", {{"trade_tick_size", 0.01}, {"trade_tick_value", 1.0}, {"digits", 2}}}};
  const Json gold = order({{"symbol", "XAUUSD"}, {"price", 2000.0}, {"sl", 1990.0}});
  const Json out = _pending_order_recalculate_volume_for_sl(gold, 1992.0, Json(), facts);
  // 8.00 is 800 ticks of 1.0, plus 7 commission: 807 a lot.
  EXPECT_NEAR(out.value("risk_per_lot_total", 0.0), 807.0, 1e-6);
  EXPECT_TRUE(out["stop_pips"].is_null());
  EXPECT_DOUBLE_EQ(out.value("volume", 0.0), 0.11);
  EXPECT_EQ(out["commission_per_lot"], 7.0);
  EXPECT_FALSE(_pending_order_allow_volume_replacement());
}

// The sized risk's parts follow the new volume and stop; the spread stays
// the one the order was first sized with.
TEST(PendingOrderResize, TheRiskPartsFollowTheNewStop) {
  const Json out = _pending_order_recalculate_volume_for_sl(
      order({{"spread_points", 20.0}, {"price_risk", 50.0}, {"spread_risk", 1.0}}), 1.09, Json(),
      eurusd({{"risk_mode", "fixed"}, {"risk_value", 100.0}, {"boost_pct", 25.0}}));
  // 100 pips at 10 a pip and a quarter more: 1,250 a lot, 0.08 lots, 100 at risk.
  EXPECT_DOUBLE_EQ(out.value("volume", 0.0), 0.08);
  EXPECT_NEAR(
      out.value("price_risk", 0.0) + out.value("spread_risk", 0.0) + out.value("commission_risk", 0.0),
      out.value("risk_actual", -1.0), 1e-9);
  // Two pips of spread: 20 a lot, 25 by the boosted measure, 2 for 0.08 lots.
  EXPECT_NEAR(out.value("spread_risk", 0.0), 2.0, 1e-9);
  EXPECT_NEAR(out.value("spread_points", 0.0), 20.0, 1e-9);
}

}  // namespace pending_order_resize_test
}  // namespace vantrel
