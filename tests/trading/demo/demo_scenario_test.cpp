// Market and pending orders on EURUSD, XAUUSD, USDJPY and an index stored
// with its exchange, checked against figures worked out by hand.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_scenario_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

class DemoScenario : public DemoFixture {
 protected:
  void SetUp() override {
    DemoFixture::SetUp();
    add_default_catalog();
    add_cache(kAccount, "Practice", 10000.0, 100);
  }

  Json exit_deals() {
    Json out = Json::array();
    for (const auto& d : ok_data(repo->history(kAccount, "deals", 0, nullptr)))
      if (d["entry"] == DEAL_ENTRY_OUT) out.push_back(d);
    return out;
  }
  double balance() { return ok_data(repo->account_info(kAccount))["balance"].get<double>(); }
};

// Pushes stalled at 10:45:05 while the stored bars moved on. The stop-loss
// set at 10:50:30 counts from the opening at 10:50:00, not from the stale
// bar, so the 10:47 dip to 1.0945 does not close the position (it would have
// lost 50 pips x 10 USD x 1 lot = 500 USD); the 10:51 dip does.
TEST_F(DemoScenario, StaleQuoteModifyCountsFromTheOpening) {
  clock.set_wall_ms(ms_at(10, 45, 5));
  push("EURUSD", at(10, 44), 1.1000);
  push("EURUSD", at(10, 45), 1.1000);
  clock.set_wall_ms(ms_at(10, 50));
  const qint64 ticket = ok_data(repo->order_create(kAccount, "EURUSD", "buy", 1.0))["position"];
  for (int m = 46; m <= 49; ++m) add_candle("EURUSD", "M1", at(10, m), 1.1, 1.1, m == 47 ? 1.0945 : 1.1, 1.1);

  clock.set_wall_ms(ms_at(10, 50, 30));
  ok_data(repo->position_modify(kAccount, ticket, "", 1.0950));
  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_EQ(positions[0]["time_update_msc"], ms_at(10, 50));
  EXPECT_EQ(count("SELECT time_msc FROM demo_position_events WHERE event_type = 'modify'"), ms_at(10, 50));
  EXPECT_DOUBLE_EQ(balance(), 10000.0);

  add_candle("EURUSD", "M1", at(10, 51), 1.1, 1.1, 1.0945, 1.1);
  clock.set_wall_ms(ms_at(10, 52, 5));
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.0950);
  EXPECT_NEAR(exits[0]["profit"].get<double>(), -500.0, 1e-6);
  EXPECT_EQ(exits[0]["time"], at(10, 51));
}

// A clock set back does not move a pending order's setup before itself.
TEST_F(DemoScenario, PendingModifyNeverStampsBeforeTheSetup) {
  clock.set_wall_ms(ms_at(10, 50));
  warm("EURUSD", 1.1000);
  const qint64 ticket = ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.1, 1.0950))["order"];
  clock.set_wall_ms(ms_at(10, 45, 5));
  ok_data(repo->pending_order_modify(kAccount, ticket, "", 1.0940));
  const Json orders = ok_data(repo->pending_orders(kAccount));
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0]["time_setup_msc"], ms_at(10, 50));
  EXPECT_EQ(orders[0]["time_setup"], at(10, 50));
}

// A metadata row stored as "FX:SPX500": listed once as SPX500, specified from
// its row (1 digit, point 0.1, 0.1 USD a point), and tradable.
TEST_F(DemoScenario, ExchangePrefixedMetadataIsListedSpecifiedAndTradable) {
  add_metadata("FX:SPX500", 1, 0.1, 0.1);
  add_metadata("EURUSD", 5, 0.00001, 1.0);
  add_metadata("FX:EURUSD", 5, 0.00001, 1.0);
  EXPECT_EQ(repo->catalog_symbols(), (std::vector<std::string>{"EURUSD", "SPX500"}));
  for (const char* name : {"SPX500", "FX:SPX500", "fx:spx500"}) {
    const auto spec = repo->spec_for_symbol(name);
    ASSERT_TRUE(spec) << name;
    EXPECT_EQ(spec->symbol, "SPX500");
    EXPECT_EQ(spec->digits, 1);
    EXPECT_DOUBLE_EQ(spec->point, 0.1);
    EXPECT_DOUBLE_EQ(spec->pip_value, 0.1);
    EXPECT_DOUBLE_EQ(spec->trade_tick_value(), 0.1);
    EXPECT_DOUBLE_EQ(spec->contract_size, 1.0);
  }
  warm("SPX500", 5000.0);
  const Json order = ok_data(repo->order_create(kAccount, "FX:SPX500", "buy", 2.0));
  EXPECT_DOUBLE_EQ(order["price_open"].get<double>(), 5000.0);
  clock.advance_ms(60'000);
  push("SPX500", at(10, 31), 5012.5);
  // 125 points x 0.1 USD x 2 lots.
  EXPECT_DOUBLE_EQ(ok_data(repo->positions(kAccount))[0]["profit"].get<double>(), 25.0);
}

// 0.3 - 0.1 lots is 0.19999999999999998 in binary; the position keeps 0.2.
TEST_F(DemoScenario, PartialCloseLeavesTheVolumeOnTheStep) {
  add_flat_candle("EURUSD", "M1", at(10, 29), 1.1000);  // the price after the restart
  warm("EURUSD", 1.1000);
  const qint64 ticket = ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.3))["position"];
  const Json part = ok_data(repo->position_close(kAccount, ticket, "", 0.1));
  EXPECT_EQ(part["retcode"], RETCODE_DONE_PARTIAL);
  EXPECT_EQ(ok_data(repo->positions(kAccount)).at(0)["volume"].get<double>(), 0.2);
  restart();
  EXPECT_EQ(ok_data(repo->positions(kAccount)).at(0)["volume"].get<double>(), 0.2);
  const Json rest = ok_data(repo->position_close(kAccount, ticket, "", 0.2));
  EXPECT_EQ(rest["retcode"], RETCODE_DONE);
  EXPECT_EQ(rest["volume"].get<double>(), 0.2);
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
}

// A USDJPY buy from 150.000 with its stop-loss at 149.950; the next bar opens
// at 149.900. The stop fills at the open: -0.100 / 0.01 x 9.1 USD x 1 lot =
// -91.0 USD instead of the -45.5 USD the level would give.
TEST_F(DemoScenario, StopLossGappedThroughClosesAtTheOpen) {
  struct Case {
    const char* name;
    bool stored;  // the gap bar is stored, else pushed live
  };
  for (const Case c : {Case{"stored bar", true}, Case{"live bar", false}}) {
    SCOPED_TRACE(c.name);
    main->execute("DELETE FROM candles");
    restart();
    clock.set_wall_ms(ms_at(10, 30));
    warm("USDJPY", 150.000);
    const qint64 ticket =
        ok_data(repo->order_create(kAccount, "USDJPY", "buy", 1.0, nullptr, 149.950))["position"];
    clock.set_wall_ms(ms_at(10, 31, 5));
    if (c.stored) {
      add_candle("USDJPY", "M1", at(10, 31), 149.900, 149.920, 149.880, 149.910);
      clock.set_wall_ms(ms_at(10, 32, 5));
    } else {
      push("USDJPY", at(10, 31), 149.900);
    }
    EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
    Json last_exit;
    for (const auto& d : exit_deals())
      if (d["position"] == ticket) last_exit = d;
    ASSERT_FALSE(last_exit.is_null());
    EXPECT_DOUBLE_EQ(last_exit["price"].get<double>(), 149.900);
    EXPECT_EQ(last_exit["reason"], DEAL_REASON_SL);
    EXPECT_NEAR(last_exit["profit"].get<double>(), -91.0, 1e-6);
  }
}

// The bar opens beyond every level: the buy stop and the sell stop fill at
// the open, the limit and the take-profit keep their levels.
TEST_F(DemoScenario, GapFillsStopsAtTheOpenAndLimitsAtTheirLevel) {
  clock.set_wall_ms(ms_at(10, 30));
  warm("USDJPY", 150.000);
  ok_data(repo->order_create(kAccount, "USDJPY", "buy_stop", 0.1, 150.100));
  ok_data(repo->order_create(kAccount, "USDJPY", "sell_limit", 0.1, 150.150));
  const qint64 long_ticket =
      ok_data(repo->order_create(kAccount, "USDJPY", "buy", 0.1, nullptr, nullptr, 150.120))["position"];
  warm("XAUUSD", 2000.00);
  ok_data(repo->order_create(kAccount, "XAUUSD", "sell_stop", 0.1, 1995.00));
  add_candle("USDJPY", "M1", at(10, 31), 150.200, 150.250, 150.180, 150.220);
  add_candle("XAUUSD", "M1", at(10, 31), 1990.00, 1991.00, 1989.00, 1990.50);
  clock.set_wall_ms(ms_at(10, 32, 5));

  std::map<std::string, double> opened;
  for (const auto& p : ok_data(repo->positions(kAccount))) {
    if (p["ticket"] == long_ticket) continue;
    opened[p["symbol"].get<std::string>() + (p["type"] == POSITION_TYPE_BUY ? " buy" : " sell")] =
        p["price_open"].get<double>();
  }
  EXPECT_EQ(opened, (std::map<std::string, double>{
                        {"USDJPY buy", 150.200}, {"USDJPY sell", 150.150}, {"XAUUSD sell", 1990.00}}));
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_EQ(exits[0]["position"], long_ticket);
  EXPECT_EQ(exits[0]["reason"], DEAL_REASON_TP);
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 150.120);
}

// USD is the base of USDJPY: 0.3 lots x 100,000 / 100 = 300.0 USD, whatever
// the price. Gold keeps price x contract: 2000.00 x 100 x 0.5 / 100 = 1000.0.
TEST_F(DemoScenario, MarginOfUsdBaseSymbolsIsTheirContract) {
  EXPECT_DOUBLE_EQ(_margin_required(150.000, 0.3, 100, *builtin_demo_spec("USDJPY")), 300.0);
  EXPECT_DOUBLE_EQ(_margin_required(1.35000, 0.3, 100, *builtin_demo_spec("USDCAD")), 300.0);
  EXPECT_DOUBLE_EQ(_margin_required(2000.00, 0.5, 100, *builtin_demo_spec("XAUUSD")), 1000.0);
  EXPECT_NEAR(_margin_required(1.10000, 1.0, 100, *builtin_demo_spec("EURUSD")), 1100.0, 1e-9);

  warm("USDJPY", 150.000);
  ok_data(repo->order_create(kAccount, "USDJPY", "buy", 0.3));
  EXPECT_DOUBLE_EQ(ok_data(repo->account_info(kAccount))["margin"].get<double>(), 300.0);
  warm("XAUUSD", 2000.00);
  ok_data(repo->order_create(kAccount, "XAUUSD", "buy", 0.5));
  const Json info = ok_data(repo->account_info(kAccount));
  EXPECT_DOUBLE_EQ(info["margin"].get<double>(), 1300.0);
  EXPECT_NEAR(info["margin_level"].get<double>(), 10000.0 / 1300.0 * 100.0, 1e-6);
}

}  // namespace demo_scenario_test
}  // namespace vantrel
