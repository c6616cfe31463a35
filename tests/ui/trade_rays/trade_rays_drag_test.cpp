// Drag-to-modify on a moved clock: the check against the price, the roles a
// first level takes, the one modify 260 ms after the last drag, the default
// take profit, and the levels held, restored or given up as the answers come.
#include <gtest/gtest.h>

#include <string>

#include "support/manual_scheduler.h"
#include "ui/trade_rays/trade_rays_drag_fixture.h"

namespace vantrel {
namespace trade_rays_drag_test {

using test::TradeRaysDragTest;
// Spells out ticket 1, so it matches the refusal only in a test that places its position under
// that ticket.
constexpr const char* kRefused = "Ignored immediate-trigger trade level for ticket=1.";

TEST_F(TradeRaysDragTest, AStopWithinAQuarterPointOfThePriceIsRefusedAndOneJustOutsideIsSent) {
  place(1, "buy", 1.09, 1.095, nullptr, 1.1);
  // Taken before the drag, so the wait below can end only on a push that finishes after this point
  // and not on one already counted for placing the lines.
  const int pushes = sources->count("set_positions_state_done", 1);
  // With the fixture's point of 0.00001 a quarter point is 0.0000025. This stop is 0.000002 under
  // the price of 1.1 and is refused; the later one at 1.099997 is 0.000003 under it and passes.
  drag(1, 1, {{"entry", 1.09}, {"sl", 1.0999980}});
  ASSERT_EQ(sources->statuses.size(), 1u);
  EXPECT_EQ(sources->statuses[0], std::make_pair(std::string(kRefused), 5000));
  EXPECT_EQ(state(1), nullptr);
  EXPECT_EQ(shown(1).sl, 1.095) << "the live row's stop";
  ASSERT_TRUE(wait_until([&] { return sources->count("set_positions_state_done", 1) > pushes; }, 5000))
      << "the chart is given its lines back although the caches did not change";

  drag(1, 1, {{"entry", 1.09}, {"sl", 1.0999970}});
  ASSERT_NE(state(1), nullptr);
  EXPECT_TRUE(state(1)->dirty);
  EXPECT_EQ(shown(1).sl, 1.099997) << "the chart keeps the dragged level";
  // The two steps pin the delay from both sides: nothing at 259 ms, the modify at exactly 260 ms.
  scheduler.advance(259);
  EXPECT_TRUE(sources->modifies.empty());
  scheduler.advance(1);
  ASSERT_EQ(sources->modifies.size(), 1u);
  EXPECT_EQ(sources->modifies[0].sl, 1.099997);
  EXPECT_EQ(sources->modifies[0].tp, std::nullopt);
  EXPECT_TRUE(state(1)->inflight);
  EXPECT_EQ(sources->statuses.size(), 1u);
}

// The position has neither stop nor take profit, so the dragged line's role is open: the side and
// the price of 1.1 decide it. A level of 1.105 becomes a buy's take profit or a sell's stop,
// whichever line was dragged, while 1.095 is accepted only as a buy's stop.
TEST_F(TradeRaysDragTest, AFirstLevelAtOrAboveThePriceGoesInTheRoleThatBelongsThere) {
  struct Case {
    const char* what;
    std::string side, role;
    double price;
    bool refused;
    // The levels the one modify must carry; both stay empty for a refused case, which sends none.
    std::optional<double> sl, tp;
  };
  const std::optional<double> none;
  const std::vector<Case> cases = {
      {"a buy's stop above the price is its take profit", "buy", "sl", 1.105, false, none, 1.105},
      {"a sell's take profit above the price is its stop", "sell", "tp", 1.105, false, 1.105, none},
      {"a buy's take profit below the price", "buy", "tp", 1.095, true, none, none},
      {"a sell's stop below the price", "sell", "sl", 1.095, true, none, none},
      {"a buy's stop below the price", "buy", "sl", 1.095, false, 1.095, none},
  };
  long long ticket = 10;
  for (const Case& c : cases) {
    // A new ticket for each case, from 11 up, so no drag record or cached level of an earlier case
    // can make the dragged level count as a second one.
    ++ticket;
    sources->statuses.clear();
    sources->modifies.clear();
    place(ticket, c.side, 1.1, nullptr, nullptr, 1.1);
    drag(1, ticket, {{"entry", 1.1}, {c.role, c.price}});
    // Run for refused cases too: with the full delay over, an empty list of modifies shows that
    // nothing was queued, not just that nothing was sent yet.
    scheduler.advance(260);
    EXPECT_EQ(sources->statuses.size(), c.refused ? 1u : 0u) << c.what;
    if (c.refused) {
      EXPECT_TRUE(sources->modifies.empty()) << c.what;
      continue;
    }
    ASSERT_EQ(sources->modifies.size(), 1u) << c.what;
    EXPECT_EQ(sources->modifies[0].sl, c.sl) << c.what;
    EXPECT_EQ(sources->modifies[0].tp, c.tp) << c.what;
  }
}

TEST_F(TradeRaysDragTest, TwoDragsWithinTheDelaySendOnceWithTheLaterLevel) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  drag(1, 1, {{"sl", 1.096}, {"tp", 1.12}});
  scheduler.advance(100);
  drag(1, 1, {{"sl", 1.097}, {"tp", 1.12}});
  EXPECT_EQ(state(1)->previous.sl, 1.096) << "what the first drag left on the chart";
  // The first drag's timer is due at 260 ms and the second's at 360 ms. This step ends at 359 ms,
  // so the first has already fired without sending, and the next millisecond brings the only
  // modify.
  scheduler.advance(259);
  EXPECT_TRUE(sources->modifies.empty()) << "the first drag's timer found a newer token";
  scheduler.advance(1);
  ASSERT_EQ(sources->modifies.size(), 1u);
  EXPECT_EQ(sources->modifies[0].sl, 1.097);
  EXPECT_EQ(sources->modifies[0].tp, 1.12) << "the take profit goes unchanged";
  // Long enough for a leftover timer to fire, which would show up as a second modify.
  scheduler.advance(1000);
  EXPECT_EQ(sources->modifies.size(), 1u);
}

TEST_F(TradeRaysDragTest, AStopAloneCarriesTheDefaultTakeProfitAndATakeProfitAloneTheCachedStop) {
  store_settings({{"defaults", {{"default_tp", {{"enabled", true}, {"value", 2.0}}}}}});
  // The price is set apart from the entry so that the expected take profit tells which of them the
  // default is measured from.
  place(1, "buy", 1.1, nullptr, nullptr, 1.1005);
  drag(1, 1, {{"sl", 1.095}});
  scheduler.advance(260);
  ASSERT_EQ(sources->modifies.size(), 1u);
  EXPECT_EQ(sources->modifies[0].sl, 1.095);
  ASSERT_TRUE(sources->modifies[0].tp);
  // The risk is the entry less the stop, 1.1 - 1.095 = 0.005; the setting of 2 doubles it to 0.01,
  // added to the entry. Measured from the price of 1.1005 it would be 1.1115.
  EXPECT_NEAR(*sources->modifies[0].tp, 1.11, 1e-9);
  EXPECT_NEAR(*shown(1).tp, 1.11, 1e-9) << "drawn beside the stop";
  EXPECT_NEAR(*state(1)->desired.tp, 1.11, 1e-9);

  place(2, "buy", 1.1, 1.095, 1.12, 1.1005);
  // The stop is left out of the reported lines, so the 1.095 in the modify can only come from the
  // cached levels. The default is still enabled but must not replace the dragged 1.13.
  drag(1, 2, {{"tp", 1.13}});
  scheduler.advance(260);
  ASSERT_EQ(sources->modifies.size(), 2u);
  EXPECT_EQ(sources->modifies[1].sl, 1.095);
  EXPECT_EQ(sources->modifies[1].tp, 1.13);
}

TEST_F(TradeRaysDragTest, AFailedModifyPutsThePreviousLevelsBackAndIgnoresTheEchoFor800Ms) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  drag(1, 1, {{"sl", 1.096}, {"tp", 1.12}});
  scheduler.advance(260);
  ASSERT_EQ(sources->modifies.size(), 1u);
  sources->modifies[0].done(false);
  EXPECT_EQ(state(1), nullptr);
  EXPECT_EQ(shown(1).sl, 1.095);
  EXPECT_TRUE(TradeRaysTestAccess::ignoring(*rays, 1, uid(1), clock.wall_ms()));
  // The ignore time runs from the failed answer: a drag at 799 ms leaves no record, and the same
  // drag at 800 ms starts one.
  scheduler.advance(799);
  drag(1, 1, {{"sl", 1.0965}, {"tp", 1.12}});
  EXPECT_EQ(state(1), nullptr) << "the chart's echo is ignored";
  scheduler.advance(1);
  drag(1, 1, {{"sl", 1.0965}, {"tp", 1.12}});
  ASSERT_NE(state(1), nullptr);
  // Still the level from before the failed drag, so neither 1.096 nor the ignored echo has become
  // the level to go back to.
  EXPECT_EQ(state(1)->previous.sl, 1.095);
  EXPECT_EQ(sources->bursts, 0);
}

TEST_F(TradeRaysDragTest, AfterSuccessTheSentLevelsHoldFiveSecondsUnlessTheAccountShowsThem) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  const std::string id = uid(1);
  // Stands in for an account poll, handing the manager a list with the given stop; the take profit
  // stays at the sent 1.12, so only the stop decides whether the list agrees.
  const auto poll = [&](double sl) {
    rays->sync_open_positions_cache(Json::array({{{"ticket", 1},
                                                  {"symbol", "EURUSD"},
                                                  {"type", 0},
                                                  {"price_open", 1.09},
                                                  {"sl", sl},
                                                  {"tp", 1.12}}}),
                                    test::kDragAccount, 0);
  };
  drag(1, 1, {{"sl", 1.096}, {"tp", 1.12}});
  scheduler.advance(260);
  poll(1.095);
  EXPECT_EQ(shown(1).sl, 1.096) << "in flight, the dragged level stays";
  sources->modifies[0].done(true);
  EXPECT_EQ(sources->bursts, 1);
  ASSERT_NE(state(1), nullptr);
  EXPECT_FALSE(state(1)->inflight);
  EXPECT_TRUE(rays->position_drag_active_on_chart(1));
  EXPECT_FALSE(rays->position_drag_active_on_chart(2));
  // The hold counts from the successful answer, not from the drag or the send. An old list is
  // overruled up to 4999 ms and wins at 5000 ms.
  scheduler.advance(4999);
  poll(1.095);
  EXPECT_EQ(shown(1).sl, 1.096) << "a list still carrying the old stop";
  scheduler.advance(1);
  poll(1.095);
  EXPECT_EQ(shown(1).sl, 1.095) << "the hold ran out";
  EXPECT_EQ(state(1), nullptr);

  drag(1, 1, {{"sl", 1.097}, {"tp", 1.12}});
  scheduler.advance(260);
  sources->modifies[1].done(true);
  // No time passes between the answer and this list, so the record can end only because the levels
  // match.
  poll(1.097);
  EXPECT_EQ(state(1), nullptr) << "the account shows the sent stop: the hold ends at once";
  EXPECT_FALSE(rays->position_drag_active_on_chart(1));
  (void)id;
}

TEST_F(TradeRaysDragTest, ADragDuringAModifyInFlightDropsTheFirstAnswer) {
  place(1, "buy", 1.09, 1.095, 1.12, 1.1);
  drag(1, 1, {{"sl", 1.096}, {"tp", 1.12}});
  scheduler.advance(260);
  drag(1, 1, {{"sl", 1.098}, {"tp", 1.12}});
  // Taken as the current answer, this failure would put the old stop back and start the ignore
  // time; the newer drag must keep its level and its own timer.
  sources->modifies[0].done(false);
  ASSERT_NE(state(1), nullptr) << "the newer drag owns the record";
  EXPECT_TRUE(state(1)->dirty);
  EXPECT_EQ(shown(1).sl, 1.098);
  scheduler.advance(260);
  ASSERT_EQ(sources->modifies.size(), 2u);
  EXPECT_EQ(sources->modifies[1].sl, 1.098);
  sources->modifies[1].done(true);
  EXPECT_EQ(state(1)->desired.sl, 1.098);
  // Only the second answer asks for a burst.
  EXPECT_EQ(sources->bursts, 1);
}

TEST_F(TradeRaysDragTest, WithoutALiveRowTheLevelsGoAsDraggedAndAnAnswerThatNeverComesStopsHolding) {
  place(1, "buy", 1.09, 1.095, nullptr, 1.1);
  // Takes away the row that place published. The side is read from the live row, so the "buy"
  // given with the lines does not bring the price check back, and a stop of 1.2 above the price
  // goes out.
  lists.publish_positions(Json::array());
  drag(1, 1, {{"sl", 1.2}});
  EXPECT_TRUE(sources->statuses.empty()) << "no side, so no refusal";
  scheduler.advance(260);
  ASSERT_EQ(sources->modifies.size(), 1u);
  EXPECT_EQ(sources->modifies[0].sl, 1.2);
  // The answer never comes (a newer modify of the ticket took it over).
  scheduler.advance(TradeRays::DRAG_INFLIGHT_HOLD_MS - 1);
  EXPECT_TRUE(rays->position_drag_active_on_chart(1));
  scheduler.advance(1);
  EXPECT_FALSE(rays->position_drag_active_on_chart(1));
}


TEST_F(TradeRaysDragTest, TheLiveRowReadIsTheTicketsOfTheSymbolElseOneWithoutASymbol) {
  // A buy's first level dragged to 1.105: above the row's price it is the
  // take profit, below it the stop; so the modify tells which row was read.
  const Json loose = {{"ticket", 1}, {"type", 0}, {"price_open", 1.1}, {"price_current", 1.11}};
  // The two rows differ in price so that 1.105 lies below the loose row's 1.11 and above this
  // one's 1.1.
  Json full = loose;
  full["symbol"] = "EURUSD";
  full["price_current"] = 1.1;
  struct Case {
    const char* what;
    Json rows;
    std::optional<double> sl, tp;
  };
  const std::vector<Case> cases = {
      {"the symbol's row, though one without a symbol comes first", Json::array({loose, full}), std::nullopt,
       1.105},
      {"the symbol's row alone", Json::array({full}), std::nullopt, 1.105},
      {"without the symbol's row, the one without a symbol", Json::array({loose}), 1.105, std::nullopt},
  };
  for (const Case& c : cases) {
    sources->modifies.clear();
    // The fixture's place appends to these rows, so they are emptied first; the case's own rows
    // then replace the published list before the drag.
    rows = Json::array();
    place(1, "buy", 1.1, nullptr, nullptr, 1.1);
    lists.publish_positions(c.rows);
    drag(1, 1, {{"sl", 1.105}});
    scheduler.advance(260);
    ASSERT_EQ(sources->modifies.size(), 1u) << c.what;
    EXPECT_EQ(sources->modifies[0].sl, c.sl) << c.what;
    EXPECT_EQ(sources->modifies[0].tp, c.tp) << c.what;
    // All cases share ticket 1, so each must clean up: the failed answer ends the drag record, the
    // advance outlasts the ignore time, and removing the lines drops the levels. Otherwise the
    // next drag could be ignored as an echo or not count as a first level.
    sources->modifies[0].done(false);
    scheduler.advance(TradeRays::DRAG_FAILURE_IGNORE_MS);
    (void)rays->remove_position_lines(1, test::kDragAccount, 0);
  }
}

}  // namespace trade_rays_drag_test
}  // namespace vantrel
