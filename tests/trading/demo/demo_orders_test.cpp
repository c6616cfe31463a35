/*
 * Follows orders from placement through modification, cancelling and closing to the history built
 * from them. Prices and levels are rounded to the symbol's digits before they are judged, and a
 * refused request must leave the stored rows as they were. Market orders depend on live bars, so
 * most tests warm a symbol first, while listings and closes can fall back on stored candles. Time
 * comes from the manual clock, which the duplicate window and the history ranges rely on.
 */
#include <gtest/gtest.h>

#include "core/value_rules.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_orders_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

class DemoOrders : public DemoFixture {
 protected:
  void SetUp() override {
    DemoFixture::SetUp();
    add_default_catalog();
    add_cache(kAccount, "Practice", 10000.0, 100);
  }
};

// The steps put right one obstacle after another, and each refusal names the next one. The order
// type, metadata and lot size are judged even while there is no live market.
TEST_F(DemoOrders, RefusalsBeforeAnythingIsWritten) {
  EXPECT_EQ(repo->order_create(kAccount, "EURUSD", "hold", 1.0).error, "unsupported order type");
  // Being in the catalog is not enough: the symbol also needs trading metadata, and this one has
  // none.
  add_symbols({"DOGEUSD"});
  EXPECT_EQ(repo->order_create(kAccount, "DOGEUSD", "buy", 1.0).error,
            "Trading metadata is not available for this symbol yet. Please refresh the symbol catalog and "
            "try again.");
  EXPECT_EQ(repo->order_create(kAccount, "EURUSD", "buy", 0.004).error, "invalid lot size");
  EXPECT_EQ(repo->order_create(kAccount, "EURUSD", "buy", 1.0).error,
            "Live market data is not active for EURUSD");
  // One accepted bar does not yet make the market live for a market order.
  push("EURUSD", at(10, 30), 1.1);
  EXPECT_EQ(repo->order_create(kAccount, "EURUSD", "buy", 1.0).error,
            "Live market data is not active for EURUSD");
  push("EURUSD", at(10, 30), 1.1);
  EXPECT_EQ(repo->order_create(kAccount, "EURUSD", "buy_limit", 1.0).error, "entry price is required");
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_positions") + count("SELECT COUNT(*) FROM demo_pending_orders"),
            0);
}

TEST_F(DemoOrders, MarketOrderLevelsAgainstTheEntry) {
  warm("EURUSD", 1.10000);
  struct Case {
    const char* side;
    Json sl, tp;
    const char* error;
  };
  // The levels look valid but are rounded to five digits first. 1.099996 becomes 1.10000, which
  // equals the entry, and a level on the entry is refused.
  const Case cases[] = {
      {"buy", 1.099996, nullptr, "for BUY, stop loss must be below entry"},
      {"buy", nullptr, 1.100004, "for BUY, take profit must be above entry"},
      {"sell", 1.100004, nullptr, "for SELL, stop loss must be above entry"},
      {"sell", nullptr, 1.099996, "for SELL, take profit must be below entry"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(repo->order_create(kAccount, "EURUSD", c.side, 0.1, nullptr, c.sl, c.tp).error, c.error)
        << c.side;

  // 1.099994 rounds to 1.09999 and so passes as a stop below 1.10000. The symbol and side are
  // accepted in another case, and a blank comment is replaced by the default.
  const Json buy = ok_data(repo->order_create(kAccount, "eurusd", "BUY", 250, nullptr, 1.099994, 1.2, "  "));
  EXPECT_EQ(buy["retcode"], RETCODE_DONE);
  EXPECT_EQ(buy["order"], buy["position"]);
  EXPECT_DOUBLE_EQ(buy["sl"].get<double>(), 1.09999);
  EXPECT_EQ(buy["comment"], "Vantrel-classic");
  const Json row = ok_data(repo->positions(kAccount))[0];
  EXPECT_EQ(row["volume"], 100.0);  // cut to the maximum
  EXPECT_EQ(row["magic"], MAGIC);
  EXPECT_EQ(row["time_msc"], ms_at(10, 30));
  // 0 marks a position that did not come from a pending order.
  EXPECT_EQ(row["source_order_id"], 0);
  EXPECT_TRUE(row["tp"].is_number());
  const Json deal = ok_data(repo->history(kAccount, "deals", 0, nullptr))[0];
  EXPECT_EQ(deal["entry"], DEAL_ENTRY_IN);
  // A market order has no number of its own, so its deal refers to the position.
  EXPECT_EQ(deal["order"], buy["position"]);
  EXPECT_EQ(deal["profit"], 0.0);
}

// Limits must wait on the better side of the market and stops on the worse side, and a price equal
// to the market is refused. The pushed bars have no spread, so bid and ask are both 2000.00, and
// one step of 0.01 separates a refused price from an accepted one.
TEST_F(DemoOrders, PendingPlacementAgainstTheMarket) {
  warm("XAUUSD", 2000.00);
  struct Case {
    const char* kind;
    double price;
    const char* error;  // empty: placed
  };
  const Case cases[] = {
      {"buy_limit", 2000.00, "BUY LIMIT entry must be below current Ask (2000.00)"},
      {"buy_limit", 1999.99, ""},
      {"sell_limit", 2000.00, "SELL LIMIT entry must be above current Bid (2000.00)"},
      {"sell_limit", 2000.01, ""},
      {"buy_stop", 1999.99, "BUY STOP entry must be above current Ask (2000.00)"},
      {"buy_stop", 2000.01, ""},
      {"sell_stop", 2000.00, "SELL STOP entry must be below current Bid (2000.00)"},
      {"sell_stop", 1999.99, ""},
  };
  for (const Case& c : cases) {
    // Levels of 0 mean no level, which the answer shows as null and not as 0.
    const auto r = repo->order_create(kAccount, "XAUUSD", c.kind, 0.1, c.price, 0, 0, c.kind);
    EXPECT_EQ(r.error, c.error) << c.kind << " " << c.price;
    if (r.ok) {
      EXPECT_EQ(r.data["retcode"], RETCODE_PLACED);
      EXPECT_EQ(r.data["order"], r.data["ticket"]);
      EXPECT_TRUE(r.data["sl"].is_null());
    }
  }
  // Changed from the plain rule: a pending order's levels must lie on the
  // right side of its own entry, or its position would close at once.
  EXPECT_EQ(repo->order_create(kAccount, "XAUUSD", "buy_limit", 0.1, 1990.00, 1995.00).error,
            "for BUY, stop loss must be below entry");
  // 1995.00 is below the market of 2000.00 but above the entry of 1990.00. The refusal shows that
  // the entry is what counts.
  EXPECT_EQ(repo->order_create(kAccount, "XAUUSD", "sell_stop", 0.1, 1990.00, 0, 1995.00).error,
            "for SELL, take profit must be below entry");

  const Json orders = ok_data(repo->pending_orders(kAccount));
  // Only the four accepted orders are stored, and they are listed in the order they were placed.
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0]["type"], ORDER_TYPE_BUY_LIMIT);
  EXPECT_EQ(orders[1]["type_name"], "sell_limit");
  EXPECT_EQ(orders[2]["type"], ORDER_TYPE_BUY_STOP);
  EXPECT_EQ(orders[3]["type"], ORDER_TYPE_SELL_STOP);
  EXPECT_EQ(orders[0]["time_setup_msc"], ms_at(10, 30));
}

// An equal order within 7,000 ms of the first returns the first ticket and stores nothing. The
// window runs from the first order, so repeats do not extend it: those at 3,000 and 7,000 ms are
// duplicates, yet the one at 7,500 ms is new.
TEST_F(DemoOrders, DuplicatePendingOrdersWithinSevenSeconds) {
  warm("EURUSD", 1.10000);
  // Only the comment varies between calls, so it alone decides whether an order at the same moment
  // is a duplicate.
  auto place = [&](const char* comment = "ladder") {
    return ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.1, 1.09, 1.08, 0, comment));
  };
  const Json first = place();
  clock.advance_ms(3000);
  const Json again = place();
  EXPECT_EQ(again["ticket"], first["ticket"]);
  EXPECT_EQ(again["deduped"], true);
  EXPECT_EQ(again["retcode"], RETCODE_PLACED);
  // A different comment makes a different order, even inside the window.
  EXPECT_NE(place("other")["ticket"], first["ticket"]);
  clock.advance_ms(4000);  // exactly 7,000 ms after the first
  EXPECT_EQ(place()["ticket"], first["ticket"]);
  clock.advance_ms(500);
  const Json later = place();
  EXPECT_NE(later["ticket"], first["ticket"]);
  EXPECT_FALSE(later.contains("deduped"));
  // The first, the one with the other comment, and the late one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_pending_orders"), 3);
}

TEST_F(DemoOrders, PositionModifyRecordsLevelEvents) {
  warm("EURUSD", 1.10000);
  const qint64 ticket =
      ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 1.09, 1.11))["position"];
  clock.advance_ms(5000);
  // Levels left out mean keep them as they are. Nothing changes, so no event is written.
  Json r = ok_data(repo->position_modify(kAccount, ticket));
  EXPECT_DOUBLE_EQ(r["sl"].get<double>(), 1.09);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_position_events"), 0);
  // The clock is at 10:30:05 by now, but the stored update time is only one millisecond past the
  // opening.
  EXPECT_EQ(main->query_value("SELECT time_update_msc FROM demo_positions")->to_int64(), ms_at(10, 30) + 1);

  r = ok_data(repo->position_modify(kAccount, ticket, "EURUSD", 1.095));
  EXPECT_DOUBLE_EQ(r["sl"].get<double>(), 1.095);
  // 0 removes a level, whereas a null keeps it. The stop is rounded to five digits.
  r = ok_data(repo->position_modify(kAccount, ticket, "", 1.0951234, 0));
  EXPECT_DOUBLE_EQ(r["sl"].get<double>(), 1.09512);
  EXPECT_TRUE(r["tp"].is_null());
  // One event is kept per change, and its note lists which levels moved. A removed level is stored
  // as 0 in the new column.
  auto st =
      main->prepare("SELECT note, old_sl, new_sl, old_tp, new_tp FROM demo_position_events ORDER BY id");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "sl");
  ASSERT_TRUE(st.step());
  EXPECT_EQ(st.column_text(0), "sl,tp");
  EXPECT_DOUBLE_EQ(st.column_double(3), 1.11);
  EXPECT_EQ(st.column_double(4), 0.0);

  // Text that is no number turns into ticket 0, which is refused before any lookup.
  EXPECT_EQ(repo->position_modify(kAccount, to_int_or(Json("x"), 0)).error, "position ticket is required");
  EXPECT_EQ(repo->position_modify(kAccount, ticket, "XAUUSD", 1.0).error, "position symbol mismatch");
  EXPECT_EQ(repo->position_modify(kAccount, ticket + 1, "", 1.0).error, "position not found");
}

// Changed from the plain rule: a level beyond the current price would close
// the position at a price that was never traded, so it is refused.
TEST_F(DemoOrders, LevelsMovedThroughTheMarketAreRefused) {
  warm("EURUSD", 1.10000);
  const qint64 buy =
      ok_data(repo->order_create(kAccount, "EURUSD", "buy", 0.1, nullptr, 1.09, 1.11))["position"];
  const qint64 sell = ok_data(repo->order_create(kAccount, "EURUSD", "sell", 0.1))["position"];
  struct Case {
    qint64 ticket;
    Json sl, tp;
    const char* error;
  };
  // A buy closes at the bid and a sell at the ask, so each side is judged against its own price. A
  // level equal to the price is refused as well, as the second row shows.
  const Case cases[] = {
      {buy, 1.10001, nullptr, "for BUY, stop loss must be below current Bid (1.10000)"},
      {buy, 1.10000, nullptr, "for BUY, stop loss must be below current Bid (1.10000)"},
      {buy, nullptr, 1.09990, "for BUY, take profit must be above current Bid (1.10000)"},
      {sell, 1.09990, nullptr, "for SELL, stop loss must be above current Ask (1.10000)"},
      {sell, nullptr, 1.10010, "for SELL, take profit must be below current Ask (1.10000)"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(repo->position_modify(kAccount, c.ticket, "", c.sl, c.tp).error, c.error) << c.sl << c.tp;
  // A refused change must leave no trace in the event log, or the counts of stop moves in the
  // history would be wrong.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_position_events"), 0);

  // Unchanged levels are not re-judged; removing a level is always allowed.
  ok_data(repo->position_modify(kAccount, buy, "", 1.09, 0));
  // For a sell the stop lies above the market and the target below it, so both of these are
  // accepted.
  ok_data(repo->position_modify(kAccount, sell, "", 1.10010, 1.09990));
  // A bar at 1.10000 touches none of the remaining levels, 1.09 for the buy and 1.10010 and
  // 1.09990 for the sell, so both positions stay open.
  push("EURUSD", at(10, 30), 1.10000);
  EXPECT_EQ(ok_data(repo->positions(kAccount)).size(), 2u);
}

TEST_F(DemoOrders, PendingModifyAndCancel) {
  warm("EURUSD", 1.10000);
  const qint64 ticket = ok_data(repo->order_create(kAccount, "EURUSD", "buy_limit", 0.1, 1.09))["ticket"];
  clock.advance_ms(60'000);
  // The entry is rounded to 1.09123, and the null target stays unset.
  Json r = ok_data(repo->pending_order_modify(kAccount, ticket, "", 1.0912345, 1.08, nullptr));
  EXPECT_DOUBLE_EQ(r["price_open"].get<double>(), 1.09123);
  EXPECT_DOUBLE_EQ(r["sl"].get<double>(), 1.08);
  // Changing an order moves its setup time to the time of the change.
  EXPECT_EQ(main->query_value("SELECT time_setup_msc FROM demo_pending_orders")->to_int64(), ms_at(10, 31));

  // Changed from the plain rule: an entry moved through the market is refused.
  EXPECT_EQ(repo->pending_order_modify(kAccount, ticket, "", 1.1001).error,
            "BUY LIMIT entry must be below current Ask (1.10000)");
  // For the entry price 0 is an error, because an order cannot exist without one. A null, as in
  // the next call, keeps the old entry.
  EXPECT_EQ(repo->pending_order_modify(kAccount, ticket, "", 0).error, "entry price is invalid");
  // The new stop is judged against the stored entry: 1.095 is below the market but above 1.09123.
  EXPECT_EQ(repo->pending_order_modify(kAccount, ticket, "", nullptr, 1.095).error,
            "for BUY, stop loss must be below entry");
  EXPECT_EQ(repo->pending_order_modify(kAccount, ticket, "XAUUSD").error, "pending-order symbol mismatch");
  EXPECT_EQ(repo->pending_order_modify(kAccount, 0).error, "order ticket is required");
  // None of the refusals above changed the stored entry.
  EXPECT_EQ(ok_data(repo->pending_orders(kAccount))[0]["price"], 1.09123);

  EXPECT_EQ(repo->pending_order_cancel(kAccount, ticket, "GBPUSD").error, "pending-order symbol mismatch");
  // Cancelling deletes the order instead of marking it, so a second cancel finds nothing, and no
  // deal is booked for it.
  r = ok_data(repo->pending_order_cancel(kAccount, ticket, "eurusd"));
  EXPECT_EQ(r["retcode"], RETCODE_DONE);
  EXPECT_EQ(repo->pending_order_cancel(kAccount, ticket).error, "pending order not found");
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_pending_orders") + count("SELECT COUNT(*) FROM demo_deals"), 0);
  EXPECT_TRUE(ok_data(repo->pending_orders(kAccount)).empty());
}

// Changed from the plain rule: without live pushes the listing prices a
// position from the current quote instead of showing 0.
TEST_F(DemoOrders, ListingPricesPositionsWithoutLivePushesFromStoredBars) {
  warm("XAUUSD", 2000.00);
  ok_data(repo->order_create(kAccount, "XAUUSD", "buy", 1.0));
  // The new store has no live quote for the open position, so its price has to come from the
  // candle added next.
  restart();
  add_flat_candle("XAUUSD", "M1", at(10, 40), 2001.50);
  Json row = ok_data(repo->positions(kAccount, "xauusd"))[0];
  EXPECT_DOUBLE_EQ(row["price_current"].get<double>(), 2001.50);
  // 1.50 of movement on one lot of gold: 1.50 * 100.
  EXPECT_DOUBLE_EQ(row["profit"].get<double>(), 150.0);
  EXPECT_EQ(row["swap"], 0.0);
  EXPECT_TRUE(ok_data(repo->positions(kAccount, "EURUSD")).empty());

  // Market orders need live bars; closing works on the stored price.
  EXPECT_EQ(repo->order_create(kAccount, "XAUUSD", "buy", 1.0).error,
            "Live market data is not active for XAUUSD");
  const Json close = ok_data(repo->position_close(kAccount, to_int_or(row["ticket"], 0)));
  EXPECT_DOUBLE_EQ(close["price"].get<double>(), 2001.50);
}

// Builds one trade with two stop moves and three closes at rising prices, then checks how the
// ranges select it and how its deals and level events fold into one summary row.
TEST_F(DemoOrders, HistoryRangesAndClosedTradeSummaries) {
  warm("EURUSD", 1.10000);
  const qint64 ticket =
      ok_data(repo->order_create(kAccount, "EURUSD", "buy", 1.0, nullptr, 1.09))["position"];
  clock.advance_ms(1000);
  // The stop goes from 1.09 down to 1.085, which risks more and counts as worse. The next change
  // raises it to 1.095 and sets the first target, giving two stop moves and one target change.
  ok_data(repo->position_modify(kAccount, ticket, "", 1.085));  // a worse stop
  clock.advance_ms(1000);
  ok_data(repo->position_modify(kAccount, ticket, "", 1.095, 1.12));
  // The clock moves before each bar is pushed, so each close gets its own minute and price.
  clock.set_wall_ms(ms_at(10, 40));
  push("EURUSD", at(10, 40), 1.10100);
  ok_data(repo->position_close(kAccount, ticket, "", 0.5));
  clock.set_wall_ms(ms_at(10, 41));
  push("EURUSD", at(10, 41), 1.10200);
  ok_data(repo->position_close(kAccount, ticket, "", 0.25));
  clock.set_wall_ms(ms_at(10, 42));
  push("EURUSD", at(10, 42), 1.10300);
  ok_data(repo->position_close(kAccount, ticket));

  // An upper bound of 0 is a real time that excludes everything, while a null leaves the end open.
  EXPECT_TRUE(ok_data(repo->history(kAccount, "deals", 0, 0)).empty());
  // One entry and three exits.
  EXPECT_EQ(ok_data(repo->history(kAccount, "deals", nullptr, nullptr)).size(), 4u);
  // For deals both bounds are inclusive: a range of a single second still finds the exit at 10:41.
  EXPECT_EQ(ok_data(repo->history(kAccount, "deals", at(10, 41), at(10, 41), "EURUSD")).size(), 1u);
  EXPECT_TRUE(ok_data(repo->history(kAccount, "deals", 0, nullptr, "XAUUSD")).empty());

  const Json rows = ok_data(repo->history_summary(kAccount, 0, nullptr));
  ASSERT_EQ(rows.size(), 1u);
  const Json& t = rows[0];
  EXPECT_EQ(t["position_id"], ticket);
  EXPECT_EQ(t["side"], "BUY");
  EXPECT_DOUBLE_EQ(t["volume"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(t["entry_price"].get<double>(), 1.1);
  // The average weighted by volume: 0.5505 + 0.2755 + 0.27575 = 1.10175. A plain mean of the three
  // prices would give 1.102.
  EXPECT_NEAR(t["exit_price"].get<double>(), (0.5 * 1.101 + 0.25 * 1.102 + 0.25 * 1.103) / 1.0, 1e-12);
  // Pips times pip value times lots: 10 * 10 * 0.5, 20 * 10 * 0.25 and 30 * 10 * 0.25, or 175 in
  // total.
  EXPECT_NEAR(t["profit"].get<double>(), 50.0 + 50.0 + 75.0, 1e-6);
  // The close that ends the position is not a partial, so three exits give two.
  EXPECT_EQ(t["partial_count"], 2);
  EXPECT_EQ(t["partials"].size(), 2u);
  EXPECT_EQ(t["partials"][0]["status"], "Manual");
  EXPECT_EQ(t["close_reason"], 0);
  EXPECT_EQ(t["status_key"], "manual");
  EXPECT_EQ(t["open_time_msc"], ms_at(10, 30));
  // The trade counts as closed at its last exit, given here in seconds, unlike the opening time
  // above in milliseconds.
  EXPECT_EQ(t["close_time"], at(10, 42));
  EXPECT_EQ(t["sl_move_count"], 2);
  EXPECT_EQ(t["sl_worse_count"], 1);
  EXPECT_EQ(t["tp_change_count"], 1);
  // The row refers to the final exit deal, which has the highest ticket.
  EXPECT_EQ(t["deal_ticket"], main->query_value("SELECT MAX(ticket) FROM demo_deals")->to_int64());

  // The upper bound is exclusive.
  EXPECT_TRUE(ok_data(repo->history_summary(kAccount, 0, at(10, 42))).empty());
  // The bound applies to the time of the last exit. The partial closes at 10:40 and 10:41 did not
  // bring the trade into the shorter range; one more second does.
  EXPECT_EQ(ok_data(repo->history_summary(kAccount, 0, at(10, 42) + 1)).size(), 1u);
  EXPECT_EQ(ok_data(repo->symbols(kAccount)).size(), 10u);
}

}  // namespace demo_orders_test
}  // namespace vantrel
