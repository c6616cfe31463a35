/*
 * Checks when pending orders fill and when stops and targets close positions, from live bars and
 * from stored one-minute bars. A test sets the clock, then pushes a live bar or stores candles; a
 * push and a listing such as positions() both run a sync that applies the triggers. After
 * restart() the repository works from the tables and candles again, which changes how a bar
 * touching both levels is judged. Checks that must not cause another sync therefore count table
 * rows directly.
 */
#include <gtest/gtest.h>

#include "domain/bars.h"
#include "storage/sqlite_store.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_triggers_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

class DemoTriggers : public DemoFixture {
 protected:
  void SetUp() override {
    DemoFixture::SetUp();
    add_default_catalog();
    add_cache(kAccount, "Practice", 10000.0, 100);
    add_cache("2002", "Second", 10000.0, 100);
  }

  // Keeps the deals that closed volume and drops the opening ones, in the order the history gives
  // them.
  Json exit_deals(const char* account = kAccount) {
    Json out = Json::array();
    for (const auto& d : ok_data(repo->history(account, "deals", 0, nullptr)))
      if (d["entry"] == DEAL_ENTRY_OUT) out.push_back(d);
    return out;
  }

  // Stored one-minute bars from..to (inclusive), all at one price unless
  // given a low for one of them.
  void store_minutes(int from_minute, int to_minute, double price, int low_minute = -1, double low = 0.0) {
    // Each bar spans 0.0002 to either side of its price: 1.10030 gives 1.10010 to 1.10050, which
    // stays above a limit at 1.10000. The default low_minute of -1 matches no minute.
    for (int m = from_minute; m <= to_minute; ++m)
      add_candle("EURUSD", "M1", at(10, m), price, price + 0.0002, m == low_minute ? low : price - 0.0002,
                 price);
  }
};

TEST_F(DemoTriggers, BuyLimitFillsFromStoredBarsAfterARestart) {
  clock.set_wall_ms(ms_at(10, 30, 0, 500));
  push("EURUSD", at(10, 29), 1.10060);
  push("EURUSD", at(10, 30), 1.10050);
  const qint64 order = ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.5, 1.10000))["ticket"];
  // The live lows of 1.10020 stay above the limit of 1.10000, so the order must still be waiting
  // when the process stops.
  for (int m = 31; m <= 34; ++m) {
    clock.set_wall_ms(ms_at(10, m, 10));
    push("EURUSD", at(10, m), 1.10040, 1.10045, 1.10020);
  }
  EXPECT_EQ(ok_data(repo->pending_orders(kAccount)).size(), 1u);

  // Closed from 10:35 to 10:50. After the start the chart loader stores the
  // bars of that time through the main store; only 10:41 dips below the limit.
  clock.set_wall_ms(ms_at(10, 50, 5));
  restart();
  {
    // The candle store is opened in its own block and closed again before the listing that has to
    // find its bars.
    auto store = CandleStore::open(path);
    ASSERT_TRUE(store.ok) << store.error;
    std::vector<Bar> bars;
    for (int m = 30; m <= 49; ++m) {
      Bar bar;
      bar.time = at(10, m);
      bar.open = bar.close = 1.10030;
      bar.high = 1.10050;
      bar.low = m == 41 ? 1.09995 : 1.10010;
      bars.push_back(bar);
    }
    const auto written = store.data->upsert_bars("EURUSD", "M1", bars);
    ASSERT_TRUE(written.ok) << written.error;
    // Minutes 30 to 49 inclusive make 20 bars.
    ASSERT_EQ(written.data, 20);
  }

  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 1u);
  // The fill takes the limit price, not the bar's low of 1.09995. It is dated at the open of the
  // 10:41 bar, although the sync that finds it runs at 10:50:05.
  EXPECT_DOUBLE_EQ(positions[0]["price_open"].get<double>(), 1.10000);
  EXPECT_EQ(positions[0]["time"], at(10, 41));
  EXPECT_EQ(positions[0]["time_msc"], ms_at(10, 41));
  EXPECT_EQ(positions[0]["source_order_id"], order);
  EXPECT_EQ(positions[0]["type"], POSITION_TYPE_BUY);
  EXPECT_TRUE(ok_data(repo->pending_orders(kAccount)).empty());
  const Json deal = ok_data(repo->history(kAccount, "deals", 0, nullptr))[0];
  EXPECT_EQ(deal["order"], order);
  EXPECT_EQ(deal["time"], at(10, 41));
  EXPECT_DOUBLE_EQ(deal["price"].get<double>(), 1.10000);
}

TEST_F(DemoTriggers, StoredFillAndItsLaterStopLossApplyInOneSync) {
  push("EURUSD", at(10, 29), 1.10060);
  push("EURUSD", at(10, 30), 1.10050);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 1.0, 1.10000, 1.09900));
  store_minutes(30, 49, 1.10030, 41, 1.09995);
  // Gives the 10:45 bar a low of 1.09850, under the stop of 1.09900 and four minutes after the bar
  // that fills the order.
  add_candle("EURUSD", "M1", at(10, 45), 1.1, 1.1, 1.09850, 1.1);
  clock.set_wall_ms(ms_at(10, 50, 5));
  restart();
  // Fill and stop both happen inside this one call: the stored bars after the fill have to be
  // checked against the new position's levels as well.
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.09900);
  EXPECT_EQ(exits[0]["reason"], DEAL_REASON_SL);
  EXPECT_EQ(exits[0]["time"], at(10, 45));
  // One lot moves from 1.10000 to 1.09900, which is -0.00100 times 100000, or -100. The balance
  // falls from 10000 to 9900, so nothing else is charged.
  EXPECT_NEAR(exits[0]["profit"].get<double>(), -100.0, 1e-6);
  EXPECT_NEAR(ok_data(repo->account_info(kAccount))["balance"].get<double>(), 9900.0, 1e-6);
}

TEST_F(DemoTriggers, BarTouchingBothLevelsTakesTheStopOnlyAfterARebuild) {
  clock.set_wall_ms(ms_at(10, 30, 10));
  warm("EURUSD", 1.1000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 1.0950, 1.1050));
  add_candle("EURUSD", "M1", at(10, 31), 1.1, 1.1001, 1.0999, 1.1);
  // The range 1.0940 to 1.1060 covers both the stop at 1.0950 and the target at 1.1050, and a bar
  // does not tell which was touched first.
  add_candle("EURUSD", "M1", at(10, 32), 1.1, 1.1060, 1.0940, 1.1);
  clock.set_wall_ms(ms_at(10, 33));

  // Opened in this process: the bar is left to the live rule.
  ASSERT_EQ(ok_data(repo->positions(kAccount)).size(), 1u);
  {
    // The guard ends with this block, before restart() replaces the repository whose lock it
    // holds.
    auto guard = repo->lock();
    const auto& rt = repo->_runtime_account_locked(kAccount);
    EXPECT_EQ(rt.live_trades_by_symbol.at("EURUSD").begin()->second.ambiguity_state, "sl_tp_same_bar");
  }

  restart();
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  // The rebuild settles the open question with the worse outcome, the stop, at its exact level and
  // dated at that bar's open.
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.0950);
  EXPECT_EQ(exits[0]["reason"], DEAL_REASON_SL);
  EXPECT_EQ(exits[0]["time"], at(10, 32));
  EXPECT_EQ(exits[0]["time_msc"], ms_at(10, 32));
  const Json summary = ok_data(repo->history_summary(kAccount, 0, nullptr))[0];
  EXPECT_EQ(summary["status"], "SL");
  EXPECT_EQ(summary["close_time"], at(10, 32));
}

TEST_F(DemoTriggers, LiveStopLossClosesExactlyAtItsLevel) {
  warm("EURUSD", 1.10000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 1.09950));
  clock.set_wall_ms(ms_at(10, 31, 1));
  // One point above the stop must not close the position; the next push lands exactly on the level
  // and must.
  push("EURUSD", at(10, 31), 1.09951);
  EXPECT_EQ(ok_data(repo->positions(kAccount)).size(), 1u);
  EXPECT_DOUBLE_EQ(ok_data(repo->positions(kAccount))[0]["price_current"].get<double>(), 1.09951);
  clock.set_wall_ms(ms_at(10, 32, 1));
  push("EURUSD", at(10, 32), 1.09950);
  // Read from the table before any listing, which proves that the push itself ran the sync and
  // closed the position.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions WHERE closed = 1"), 1);
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.09950);
  EXPECT_EQ(exits[0]["reason"], DEAL_REASON_SL);
  EXPECT_EQ(exits[0]["time"], at(10, 32));
}

TEST_F(DemoTriggers, ALiveBarSyncsEveryAccountHoldingItsSymbol) {
  warm("EURUSD", 1.10000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 0, 1.10100));
  ok_data(repo->order_create("2002", "EURUSD", "sell", 0.2, nullptr, 0, 1.09900));
  clock.set_wall_ms(ms_at(10, 31, 1));
  // This price reaches the first account's target but is on the losing side for the second
  // account's sell, so only one of the two closes.
  push("EURUSD", at(10, 31), 1.10100);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions WHERE closed = 1 AND account_no = '1001'"), 1);
  // Counted in the table, because a listing for account 2002 would start a sync of its own and
  // hide whether the live bar reached it.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions WHERE closed = 0 AND account_no = '2002'"), 1);
  clock.set_wall_ms(ms_at(10, 32, 1));
  push("EURUSD", at(10, 32), 1.09900);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions WHERE closed = 0"), 0);
  EXPECT_EQ(exit_deals("2002")[0]["reason"], DEAL_REASON_TP);
}

TEST_F(DemoTriggers, SellStopFilledOnALiveBarOpensAtTheBarTime) {
  clock.set_wall_ms(ms_at(13, 59, 30));
  warm("EURUSD", 1.1000);
  ok_data(repo->order_create(kAccount, "EURUSD", "sell_stop", 0.1, 1.0990));
  clock.set_wall_ms(ms_at(14, 0, 20));
  push("EURUSD", at(14, 0), 1.0985);
  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 1u);
  // The order was placed at 13:59:30, before this bar, so the position takes the bar's open at
  // 14:00:00 and not the clock's 14:00:20.
  EXPECT_EQ(positions[0]["time"], at(14, 0));
  EXPECT_EQ(positions[0]["type"], POSITION_TYPE_SELL);
  // The bar opened at 1.0985, through the stop: the first price traded there.
  EXPECT_DOUBLE_EQ(positions[0]["price_open"].get<double>(), 1.0985);
}

TEST_F(DemoTriggers, OrderPlacedInsideABarNeedsANewExtreme) {
  clock.set_wall_ms(ms_at(10, 30, 20));
  push("EURUSD", at(10, 30), 1.1000, 1.1005, 1.0990);
  push("EURUSD", at(10, 30), 1.1000, 1.1005, 1.0990);
  // The bar's low of 1.0990 is already under the limit of 1.0995 when the order arrives. That low
  // was traded earlier, so it must not fill the order.
  ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.1, 1.0995));
  clock.set_wall_ms(ms_at(10, 30, 30));
  push("EURUSD", at(10, 30), 1.1000, 1.1005, 1.0990);
  EXPECT_EQ(ok_data(repo->pending_orders(kAccount)).size(), 1u);
  push("EURUSD", at(10, 30), 1.1000, 1.1005, 1.098996);  // within half a point of the recorded low
  EXPECT_EQ(ok_data(repo->pending_orders(kAccount)).size(), 1u);
  // A low of 1.098996 is 0.000004 under the recorded 1.0990, less than half a point (0.000005),
  // and is ignored. This one is a full point lower and counts as a new extreme.
  push("EURUSD", at(10, 30), 1.1000, 1.1005, 1.09899);
  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 1u);
  EXPECT_DOUBLE_EQ(positions[0]["price_open"].get<double>(), 1.0995);
  // The bar opened before the order existed; the position opens when it was placed.
  EXPECT_EQ(positions[0]["time_msc"], ms_at(10, 30, 20));
}

TEST_F(DemoTriggers, FreshFillMeetsTheLiveQuoteOnlyFromTheNextSync) {
  warm("EURUSD", 1.1000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy_stop", 0.1, 1.1010, 1.1005));
  clock.set_wall_ms(ms_at(10, 31, 5));
  // The high of 1.1012 fills the buy stop at 1.1010, while the bar's price of 1.1004 is already
  // under the stop loss of 1.1005.
  push("EURUSD", at(10, 31), 1.1004, 1.1012, 1.1003);
  const Json positions = ok_data(repo->positions(kAccount));
  ASSERT_EQ(positions.size(), 0u) << "the next sync (this listing) closes it";
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  // The close takes the stop's level, not the quote of 1.1004 that set it off.
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.1005);
  EXPECT_EQ(exits[0]["reason"], DEAL_REASON_SL);
}

// Same set-up as the previous test, but the table is read without a listing. The position is still
// open, which shows that filling and closing take two syncs.
TEST_F(DemoTriggers, FreshFillStaysOpenThroughTheSyncThatFilledIt) {
  warm("EURUSD", 1.1000);
  ok_data(repo->order_create(kAccount, "EURUSD", "buy_stop", 0.1, 1.1010, 1.1005));
  clock.set_wall_ms(ms_at(10, 31, 5));
  push("EURUSD", at(10, 31), 1.1004, 1.1012, 1.1003);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions WHERE closed = 0"), 1);
}

TEST_F(DemoTriggers, StopLossSetInsideAStoredBarCountsFromTheNextBar) {
  warm("EURUSD", 1.1000);
  const qint64 ticket = ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1))["position"];
  clock.set_wall_ms(ms_at(10, 37, 20));
  push("EURUSD", at(10, 37), 1.1000);
  // The stop is set at 10:37:20, inside the 10:37 bar.
  ok_data(repo->position_modify(kAccount, ticket, "", 1.0980));
  // This low of 1.0970 is under the stop of 1.0980, but nothing shows that it came after the stop
  // was set, so the bar is passed over. The 10:38 low of 1.0990 does not reach the stop.
  add_candle("EURUSD", "M1", at(10, 37), 1.1, 1.1, 1.0970, 1.1);
  add_candle("EURUSD", "M1", at(10, 38), 1.1, 1.1, 1.0990, 1.1);
  clock.set_wall_ms(ms_at(10, 39, 5));
  EXPECT_EQ(ok_data(repo->positions(kAccount)).size(), 1u);
  // This bar opened wholly after the change and its low of 1.0975 crosses the stop, so the close
  // is dated 10:39.
  add_candle("EURUSD", "M1", at(10, 39), 1.1, 1.1, 1.0975, 1.1);
  clock.set_wall_ms(ms_at(10, 40, 5));
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
  const Json exits = exit_deals();
  ASSERT_EQ(exits.size(), 1u);
  EXPECT_DOUBLE_EQ(exits[0]["price"].get<double>(), 1.0980);
  EXPECT_EQ(exits[0]["time"], at(10, 39));
}

// A trigger close is dated at its bar's open, but never before what its
// position did last: a partial close or a stop moved inside that bar comes
// first, on the live quote and in the stored bars replayed after a restart.
TEST_F(DemoTriggers, AStopNeverPrecedesTheSamePositionsEarlierPartialCloseOrStopMove) {
  struct Case {
    const char* name;
    bool partial;        // a partial close inside the bar, else the stop moved up
    qint64 stop_bar;     // the bar whose low takes the stop
    bool after_restart;  // found in the stored bars, else on the live quote
    qint64 close_msc;    // when the stop's deal is dated; 0: when the stop was moved
  };
  const qint64 inside_msc = ms_at(10, 31, 40, 250);
  // The expected date is the later of the bar's open and the position's last action. After a
  // partial close at 10:31:40.250, a stop in the 10:31 bar is dated 10:31:40.250, while one in the
  // 10:32 bar is dated 10:32:00.
  const std::vector<Case> cases{
      {"partial close, live, in its bar", true, at(10, 31), false, inside_msc},
      {"partial close, live, in the next bar", true, at(10, 32), false, ms_at(10, 32)},
      {"partial close, stored, in its bar", true, at(10, 31), true, inside_msc},
      {"stop moved, live, in its bar", false, at(10, 31), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Candles stored for an earlier case would otherwise be replayed against this case's position.
    main->execute("DELETE FROM candles");
    restart();  // each case with live quotes of its own
    clock.set_wall_ms(ms_at(10, 30, 10));
    warm("EURUSD", 1.1000);
    const qint64 ticket =
        ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.2, nullptr, 1.0990))["position"];
    clock.set_wall_ms(ms_at(10, 31, 5));
    push("EURUSD", at(10, 31), 1.1000);
    clock.set_wall_ms(inside_msc);
    // Closing 0.1 of 0.2 leaves 0.1 for the stop to take, hence two exit deals. Moving the stop
    // closes nothing, so that case has one.
    if (c.partial)
      ok_data(repo->position_close(kAccount, ticket, "", 0.1));
    else
      ok_data(repo->position_modify(kAccount, ticket, "", 1.0992));
    // 45 seconds into the stop's bar is later than the action at 40.25 seconds, so the clock does
    // not run backwards when both share a bar.
    clock.set_wall_ms(c.stop_bar * 1000 + 45'000);
    if (c.after_restart) {
      restart();
      add_candle("EURUSD", "M1", c.stop_bar, 1.1, 1.1, 1.0985, 1.0995);
      // 65 seconds after the bar's open, the one-minute bar is complete and can be replayed.
      clock.set_wall_ms((c.stop_bar + 65) * 1000);
      EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());
    } else {
      // The low of 1.0985 is under both the original stop of 1.0990 and the moved one of 1.0992.
      push("EURUSD", c.stop_bar, 1.0989, 1.1, 1.0985);
    }
    Json exits = Json::array();
    // The history still holds the deals of earlier cases, so they are filtered by this case's
    // ticket.
    for (const Json& deal : exit_deals())
      if (deal["position_id"] == ticket) exits.push_back(deal);
    ASSERT_EQ(exits.size(), c.partial ? 2u : 1u);
    if (c.partial) {
      EXPECT_EQ(exits[0]["reason"], DEAL_REASON_CLIENT);
      EXPECT_EQ(exits[0]["time_msc"], inside_msc);
    }
    // A level change is dated when the live quote it was made against arrived.
    const qint64 close_msc =
        c.close_msc > 0 ? c.close_msc
                        : count("SELECT MAX(time_msc) FROM demo_position_events WHERE position_id = " +
                                std::to_string(ticket));
    // Guards the test itself: if the recorded action came before the bar's open, the bar's open
    // would be the right date and the case would prove nothing.
    EXPECT_GE(close_msc, c.stop_bar * 1000);
    const Json& stop = exits[exits.size() - 1];
    EXPECT_EQ(stop["reason"], DEAL_REASON_SL);
    EXPECT_EQ(stop["time_msc"], close_msc);
    EXPECT_EQ(stop["time"], close_msc / 1000);
    EXPECT_EQ(count("SELECT close_time_msc FROM demo_positions WHERE ticket = " + std::to_string(ticket)),
              close_msc);
  }
}

TEST(DemoTriggerRules, RangeRule) {
  struct Case {
    const char* kind;
    double price, low, high;
    bool want;
  };
  // The tolerance is half a point, 0.000005 here: a low of 1.100004 fills a buy limit at 1.1 and
  // 1.100006 does not. Buy limits and sell stops look at the low, sell limits and buy stops at the
  // high. A price of zero and a market kind give false.
  const Case cases[] = {
      {"buy_limit", 1.1, 1.100004, 1.2, true},  {"buy_limit", 1.1, 1.100006, 1.2, false},
      {"sell_limit", 1.1, 1.0, 1.099996, true}, {"sell_limit", 1.1, 1.0, 1.099994, false},
      {"buy_stop", 1.1, 1.0, 1.099996, true},   {"sell_stop", 1.1, 1.100004, 1.2, true},
      {"buy_limit", 1.1, 1.2, 1.05, true},  // swapped range
      {"buy_limit", 0.0, 1.0, 1.2, false},      {"buy", 1.1, 1.0, 1.2, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(_pending_trigger_from_range(c.kind, c.price, c.low, c.high, 0.00001), c.want)
        << c.kind << " " << c.low << " " << c.high;
}

}  // namespace demo_triggers_test
}  // namespace vantrel
