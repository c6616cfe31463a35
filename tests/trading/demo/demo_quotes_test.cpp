/*
 * Checks how pushed bars become a symbol's held live quote, when that quote takes the place of
 * stored prices, and what the symbol, cost and stored-bar readers return. The live tests send bars
 * through push_live_bar, directly or by the fixture's push, and read the record back with
 * _live_quote; the others mostly fill the tables first and then query the repository. The live
 * record carries over from one push to the next within a test, so the order of the pushes is part
 * of what is checked.
 */
#include <gtest/gtest.h>

#include "domain/bar_json.h"
#include "domain/bars.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_quotes_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

using DemoQuotes = DemoFixture;

TEST_F(DemoQuotes, LiveBarsBecomeTheLiveRecord) {
  struct Case {
    const char* name;
    Json bar;
    double last, open, high, low, close;
    qint64 time_msc;
  };
  // A zero last or close counts as missing, so the second case takes the middle of 1.1 and 1.1002,
  // which is 1.1001. In the last case the high of 1.2 rises to the last price of 1.5 and the low
  // of 1.1 falls to the open of 1.0.
  const Case cases[] = {
      {"close only", {{"time", at(10, 30)}, {"close", 1.1}}, 1.1, 1.1, 1.1, 1.1, 1.1, ms_at(10, 30)},
      {"bid and ask only",
       {{"time", at(10, 30)}, {"last", 0}, {"close", 0}, {"bid", 1.1}, {"ask", 1.1002}},
       1.1001,
       1.1001,
       1.1001,
       1.1001,
       1.1001,
       ms_at(10, 30)},
      {"compact keys",
       {{"time", at(10, 30)}, {"t_msc", ms_at(10, 30, 5)}, {"o", 1.0}, {"h", 1.3}, {"l", 0.9}, {"c", 1.2}},
       1.2,
       1.0,
       1.3,
       0.9,
       1.2,
       ms_at(10, 30, 5)},
      {"range widened to the prices",
       {{"time", at(10, 30)},
        {"time_msc", ms_at(10, 30, 9)},
        {"last", 1.5},
        {"open", 1.0},
        {"high", 1.2},
        {"low", 1.1},
        {"close", 1.4}},
       1.5,
       1.0,
       1.5,
       1.0,
       1.4,
       ms_at(10, 30, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the record of the previous case; otherwise warmup_count would carry on from it instead
    // of being 1.
    restart();
    // The prefixed lower-case names must reach the same record that is read below as EURUSD with
    // timeframe M1.
    repo->push_live_bar("fx:eurusd", "m1", c.bar);
    const auto live = repo->_live_quote("EURUSD");
    ASSERT_TRUE(live);
    EXPECT_NEAR(live->last, c.last, 1e-12);
    // Bid and ask both equal last, even in the case that supplies its own pair, so the live record
    // has no spread.
    EXPECT_NEAR(live->bid, c.last, 1e-12);
    EXPECT_NEAR(live->ask, c.last, 1e-12);
    EXPECT_NEAR(live->open, c.open, 1e-12);
    EXPECT_NEAR(live->high, c.high, 1e-12);
    EXPECT_NEAR(live->low, c.low, 1e-12);
    EXPECT_NEAR(live->close, c.close, 1e-12);
    EXPECT_EQ(live->time_msc, c.time_msc);
    EXPECT_EQ(live->tf, "M1");
    EXPECT_EQ(live->tf_sec, 60);
    EXPECT_EQ(live->warmup_count, 1);
  }
}

TEST_F(DemoQuotes, ChartBarRecordsAreAccepted) {
  Bar bar;
  bar.time = at(10, 30);
  bar.open = 1.1;
  bar.high = 1.2;
  bar.low = 1.0;
  bar.close = 1.15;
  repo->push_live_bar("EURUSD", "M1", bar_to_json(bar));
  auto live = repo->_live_quote("EURUSD");
  ASSERT_TRUE(live);
  EXPECT_DOUBLE_EQ(live->last, 1.15);
  EXPECT_DOUBLE_EQ(live->high, 1.2);
  EXPECT_EQ(live->time_msc, ms_at(10, 30));

  // The record is kept between the two pushes, which is why the count reaches 2 below.
  CurrentBar forming;
  forming.time = at(10, 31);
  forming.bid = 1.1600;
  forming.ask = 1.1602;
  repo->push_live_bar("EURUSD", "M1", current_bar_to_json(forming));
  live = repo->_live_quote("EURUSD");
  EXPECT_DOUBLE_EQ(live->last, 1.1601);  // no close: the middle of bid and ask
  EXPECT_EQ(live->warmup_count, 2);
}

TEST_F(DemoQuotes, OlderBarsAreDroppedAndAcceptanceNeverGoesBack) {
  // An array, a bar without a price and a bar with a negative close leave no record behind, and
  // neither does the empty symbol that follows.
  for (const Json& ignored :
       {Json::array(), Json{{"time", at(10, 30)}}, Json{{"time", at(10, 30)}, {"close", -1}}})
    repo->push_live_bar("EURUSD", "M1", ignored);
  repo->push_live_bar("", "M1", {{"time", at(10, 30)}, {"close", 1.1}});
  EXPECT_FALSE(repo->_live_quote("EURUSD"));

  push("EURUSD", at(10, 31), 1.1);
  push("EURUSD", at(10, 31), 1.2);  // the forming bar again counts
  auto live = repo->_live_quote("EURUSD");
  EXPECT_EQ(live->warmup_count, 2);
  EXPECT_DOUBLE_EQ(live->prev_last, 1.1);
  // The second push gets a stamp one millisecond after the first, so updates stay in order even
  // when the clock stands still.
  EXPECT_EQ(live->updated_msc, ms_at(10, 30) + 1);  // the clock did not move

  // Bars that had closed by the time the held one opened: dropped, not counted.
  push("EURUSD", at(10, 30), 1.3);
  // This H1 bar ended at 10:00, well before the held M1 bar opened at 10:31.
  push("EURUSD", at(9, 0), 1.3, 0, 0, "H1");
  live = repo->_live_quote("EURUSD");
  EXPECT_DOUBLE_EQ(live->last, 1.2);
  EXPECT_EQ(live->warmup_count, 2);

  // A longer bar that opened earlier but still forms is as fresh: the quote
  // follows it (a chart switched from M1 to H1 pushes only this one).
  push("EURUSD", at(10, 0), 1.25, 0, 0, "H1");
  // The 10:00 H1 bar runs until 11:00, past the held opening at 10:31, so it is accepted. The
  // previous price is 1.2 because the dropped 1.3 never entered the record.
  live = repo->_live_quote("EURUSD");
  EXPECT_DOUBLE_EQ(live->last, 1.25);
  EXPECT_EQ(live->tf, "H1");
  EXPECT_EQ(live->warmup_count, 3);
  EXPECT_DOUBLE_EQ(live->prev_last, 1.2);
  push("EURUSD", at(10, 0), 1.26, 0, 0, "H1");
  EXPECT_DOUBLE_EQ(repo->_live_quote("EURUSD")->last, 1.26);
  // Within one timeframe any earlier millisecond is older.
  repo->push_live_bar("EURUSD", "H1", {{"time", at(10, 0)}, {"time_msc", ms_at(10, 0, 9)}, {"close", 1.27}});
  repo->push_live_bar("EURUSD", "H1", {{"time", at(10, 0)}, {"time_msc", ms_at(10, 0, 5)}, {"close", 1.28}});
  EXPECT_DOUBLE_EQ(repo->_live_quote("EURUSD")->last, 1.27);

  // Market actions need two accepted pushes: none and one give no quote, and a repeat of the same
  // bar time is enough for the second.
  EXPECT_FALSE(repo->_quote_for_market_actions(kAccount, "BTCUSD"));
  push("BTCUSD", at(10, 31), 42000.0);
  EXPECT_FALSE(repo->_quote_for_market_actions(kAccount, "BTCUSD"));
  push("BTCUSD", at(10, 31), 42001.0);
  EXPECT_TRUE(repo->_quote_for_market_actions(kAccount, "BTCUSD"));
}

TEST_F(DemoQuotes, QuoteFallsBackToStoredBarsPreferringCurrentBidAsk) {
  EXPECT_EQ(repo->quote(kAccount, "DOGEUSD").error, "symbol is not supported in Vantrel Demo");
  EXPECT_EQ(repo->quote(kAccount, "EURUSD").error, "no market data for EURUSD");

  add_current("EURUSD", "M1", at(10, 29), 1.0990, 1.1000, 1.1002);
  add_flat_candle("EURUSD", "M1", at(10, 40), 1.2);  // newer, but close only
  Json q = ok_data(repo->quote(kAccount, "EURUSD"));
  // The middle of the stored 1.1000 and 1.1002 is used for bid, ask and last alike; the 1.0990 of
  // the same row is not.
  EXPECT_DOUBLE_EQ(q["bid"].get<double>(), 1.1001);
  EXPECT_DOUBLE_EQ(q["ask"].get<double>(), 1.1001);
  EXPECT_DOUBLE_EQ(q["last"].get<double>(), 1.1001);
  EXPECT_EQ(q["time"], at(10, 29));
  EXPECT_EQ(q["time_msc"], at(10, 29) * 1000);
  // Stored prices do not count as warm-up; only pushes do.
  EXPECT_EQ(q["warmup_count"], 0);
  EXPECT_EQ(q["volume"], 0.0);

  // Without a usable current bar the newest close wins, whatever its exchange prefix.
  main->exec("DELETE FROM bar_current");
  add_flat_candle("FX:XAUUSD", "M5", at(10, 45), 2001.0);
  add_flat_candle("XAUUSD", "H1", at(10, 0), 1990.0);
  q = ok_data(repo->quote(kAccount, "xauusd"));
  EXPECT_DOUBLE_EQ(q["last"].get<double>(), 2001.0);
  EXPECT_EQ(q["time"], at(10, 45));

  // A live record beats the stored price, with no warm-up needed.
  push("XAUUSD", at(10, 50), 2005.123);
  q = ok_data(repo->quote(kAccount, "XAUUSD"));
  // The quote is rounded to two decimals for this symbol, 2005.123 to 2005.12.
  EXPECT_DOUBLE_EQ(q["bid"].get<double>(), 2005.12);
  EXPECT_EQ(q["warmup_count"], 1);
  EXPECT_EQ(q["tf"], "M1");
}

TEST_F(DemoQuotes, SymbolInformationAndCosts) {
  EXPECT_EQ(repo->symbol_info(kAccount, "DOGEUSD").error, "symbol is not supported in Vantrel Demo");
  const Json info = ok_data(repo->symbol_info(kAccount, "USDJPY"));
  EXPECT_EQ(info["name"], "USDJPY");
  EXPECT_EQ(info["digits"], 3);
  EXPECT_DOUBLE_EQ(info["trade_tick_value"].get<double>(), 0.91);
  EXPECT_EQ(info["trade_contract_size"], 100000.0);
  EXPECT_EQ(info["spread"], 0.0);
  EXPECT_EQ(info["spread_float"], false);
  EXPECT_EQ(info["currency_margin"], "USD");

  struct Case {
    Json lot;
    double pip_value;
  };
  // One lot is worth 10.0 a pip. Zero, null and text that is no number fall back to one lot, a
  // negative lot counts by its size (0.5 x 10 = 5), and numeric text is parsed (2 x 10 = 20).
  for (const Case& c :
       {Case{0, 10.0}, Case{-0.5, 5.0}, Case{"x", 10.0}, Case{nullptr, 10.0}, Case{"2", 20.0}}) {
    const Json costs = ok_data(repo->symbol_costs(kAccount, "EURUSD", c.lot));
    EXPECT_DOUBLE_EQ(costs["pip_value"].get<double>(), c.pip_value) << c.lot.dump();
    EXPECT_EQ(costs["commission_per_lot"], 0.0);
    EXPECT_EQ(costs["symbol_info"]["digits"], 5);
  }
}

TEST_F(DemoQuotes, StoredBarsForReplay) {
  add_flat_candle("EURUSD", "M5", at(9, 50), 1.1);
  add_flat_candle("EURUSD", "M5", at(9, 55), 1.2);
  add_flat_candle("EURUSD", "M5", at(10, 0), 1.3);
  add_flat_candle("EURUSD", "H1", at(11, 0), 1.4);
  add_candle("OANDA:EURUSD", "M5", at(10, 0), 9.0, 9.0, 9.0, 9.0);  // the exact alias wins the same time
  add_candle("OANDA:EURUSD", "M5", at(10, 5), 1.31, 1.35, 1.30, 1.32);
  main->execute(
      "INSERT INTO bar_current (symbol, tf, t, o, h, l, c, bid, ask) VALUES (?, ?, ?, 0, 0, 0, ?, ?, ?)",
      {"EURUSD", "M5", at(10, 10), 1.33, 1.329, -1.0});
  add_flat_candle("EURUSDX", "M1", at(10, 0), 5.0);  // another symbol

  // The methods ending in _locked are called with the repository's lock already held, so the guard
  // has to live until the end of the test.
  auto guard = repo->lock();
  EXPECT_EQ(repo->_available_market_timeframes_locked("EURUSD"), (std::vector<std::string>{"M5", "H1"}));
  // M5 is read although H1 bars exist too. Its 300 seconds set the start: 10:00 less one bar is
  // 9:55, which leaves out the 9:50 bar.
  const DemoMarketBars read = repo->_market_bars_from_db_locked("EURUSD", at(10, 0));
  EXPECT_EQ(read.tf_sec, 300);
  // The bars are 9:55, 10:00, 10:05 and the current 10:10; the two rows stored for 10:00 under
  // different aliases merge into one.
  ASSERT_EQ(read.bars.size(), 4u);
  EXPECT_EQ(read.bars[0].t, at(9, 55));  // one bar before the requested time
  EXPECT_DOUBLE_EQ(read.bars[1].c, 1.3);
  EXPECT_DOUBLE_EQ(read.bars[2].h, 1.35);
  EXPECT_TRUE(read.bars[3].is_current);
  EXPECT_DOUBLE_EQ(read.bars[3].o, 1.33);  // missing open is the close
  EXPECT_DOUBLE_EQ(read.bars[3].bid, 1.329);
  // A stored ask of -1.0 is unusable and reads as zero.
  EXPECT_EQ(read.bars[3].ask, 0.0);
  EXPECT_EQ(read.latest_t, at(10, 10));
  // This looks across timeframes, so the H1 bar at 11:00 wins over the M5 bars read above; a
  // symbol without rows gives 0.
  EXPECT_EQ(repo->_latest_completed_bar_time_locked("EURUSD"), at(11, 0));
  EXPECT_EQ(repo->_latest_completed_bar_time_locked("GBPUSD"), 0);
  EXPECT_TRUE(repo->_market_bars_from_db_locked("GBPUSD").bars.empty());
}

}  // namespace demo_quotes_test
}  // namespace vantrel
