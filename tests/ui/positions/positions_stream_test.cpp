/*
 * Feeds hand-made gateway events to the stream reducer and checks the positions, orders, quote and
 * account state that come back. The first fixture calls the reducer directly on a manual clock;
 * the reducer keeps its state between calls, so the steps of a test build on each other and their
 * order matters. Holds on positions depend on time and are aged by advancing that clock. The
 * second fixture sends real messages through a loopback gateway, waits until the client has taken
 * them in, then runs a poll and reads what the window's positions monitor shows.
 */
#include "application/trading_runtime/gateway_stream_reducer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <QLabel>
#include <QTest>

#include "core/async.h"
#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "desktop_api/broker_gateway_socket.h"
#include "support/loopback_gateway_session.h"
#include "support/main_window_test_access.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/traces.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace positions_stream_test {

// Partial-close holds and the broker time context are stored under this key as well, so a test
// that sets or reads them must use the same key as its reduce calls. The session below is
// separate: another session name under the same key starts with empty positions.
constexpr const char* STREAM_KEY = "trade-account:broker:local:4";
constexpr const char* STREAM_SESSION = "broker-gateway:s-1";

// The row carries its own numeric "type"; the event helpers nest it under "position" or
// "positions", so it cannot clash with the event's "type" string.
Json stream_row(long long ticket, double volume = 1.0) {
  return {{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", volume}, {"price_open", 1.1}};
}

// Going through a set sorts the tickets and folds duplicates, so comparisons do not depend on the
// order of the rows. A row without a ticket counts as 0.
std::vector<long long> stream_tickets(const Json& rows) {
  std::set<long long> out;
  for (const Json& r : rows) out.insert(r.value("ticket", 0LL));
  return {out.begin(), out.end()};
}

std::vector<long long> stream_tickets(const std::shared_ptr<const Json>& rows) {
  return stream_tickets(*rows);
}

// Gives -1.0 for a ticket that is not listed as well as for a row without a volume, so a check for
// "> 0" doubles as a check that the row is there.
double stream_volume_of(const std::shared_ptr<const Json>& rows, long long ticket) {
  for (const Json& r : *rows)
    if (r.value("ticket", 0LL) == ticket) return r.value("volume", -1.0);
  return -1.0;
}

struct StreamFixture : test::TempStoreTest {
  void SetUp() override {
    // The base comes first because the window below is built on the store it provides.
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    MainWindow::Options options;
    options.start_collaborators = false;
    // Time in the window moves only when a test advances this clock, so holds of several seconds
    // run out without sleeping.
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
  }
  void TearDown() override {
    // The window works on the base's store, so it has to go before the base tears down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  // Each call goes to the window's one reducer under the same session and key, so it continues
  // from the state the last call left. Tests that need a fresh start call the reducer themselves
  // with another session name.
  GatewayStreamResult reduce(const Json& events, const Json& mirror = Json::object()) {
    return monitor().stream_reducer()._broker_gateway_reduce_stream_events(STREAM_SESSION, STREAM_KEY, 0, events,
                                                                           mirror);
  }
  // An event stamped with its receipt time (now unless given).
  Json event(const std::string& type, Json fields = Json::object(), qint64 at_ms = 0) {
    // Type and receipt time are written last and replace fields of the same name in the caller's
    // object. A time of 0 or less means the clock's present time.
    fields["type"] = type;
    fields["received_at_ms"] = at_ms > 0 ? at_ms : clock.wall_ms();
    return fields;
  }
  // The scope fields (authoritative, reason, symbol, scope) sit beside the rows at the top of the
  // event. Without them the slice makes no claim to be complete.
  Json slice(const Json& rows, Json scope = Json::object(), qint64 at_ms = 0) {
    scope["positions"] = rows;
    return event("positions.snapshot", scope, at_ms);
  }
  Json authoritative(const Json& rows, Json extra = Json::object()) {
    extra["authoritative"] = true;
    return slice(rows, extra);
  }
  Json upsert(const Json& row) { return event("position.upsert", {{"position", row}}); }
  Json one(const Json& e) { return Json::array({e}); }

  // Declared before the window, which holds a pointer to it; members are destroyed in reverse
  // order, so the clock outlives the window.
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<MainWindow> window;
};

TEST_F(StreamFixture, TheFirstSliceChangesEvenEmptyAndARepeatDoesNot) {
  // The mirror says ok is false, so its row for ticket 1 must not be taken over. The result still
  // has a positions array, an empty one rather than a null pointer.
  const GatewayStreamResult idle = reduce(Json::array(), {{"ok", false}, {"positions", Json::array({stream_row(1)})}});
  EXPECT_FALSE(idle.changed || idle.positions_changed || idle.orders_changed || idle.account_changed ||
               idle.quote_changed);
  EXPECT_TRUE(idle.positions->empty());

  // Knowing that there are no positions differs from knowing nothing yet, so the first empty slice
  // is reported as a change and the second is not.
  EXPECT_TRUE(reduce(one(slice(Json::array()))).positions_changed);
  EXPECT_FALSE(reduce(one(slice(Json::array()))).changed);
  const Json rows = Json::array({stream_row(1), stream_row(2)});
  EXPECT_TRUE(reduce(one(slice(rows))).changed);
  // Profit and the current price are the quote step's business: no change here.
  Json noisy = rows;
  noisy[0]["profit"] = 12.5;
  noisy[1]["price_current"] = 1.2;
  const GatewayStreamResult repeat = reduce(one(slice(noisy)));
  EXPECT_FALSE(repeat.changed);
  EXPECT_EQ(stream_tickets(repeat.positions), (std::vector<long long>{1, 2}));
  // Rows without tickets change nothing.
  EXPECT_FALSE(reduce(one(slice(Json::array({{{"symbol", "EURUSD"}, {"volume", 1}}})))).changed);
  // With no events the reducer hands back the rows it has stored, here tickets 1 and 2.
  EXPECT_EQ(reduce(Json::array()).positions->size(), 2u);
  // A new session starts from an empty state.
  EXPECT_TRUE(monitor()
                  .stream_reducer()
                  ._broker_gateway_reduce_stream_events("broker-gateway:s-2", STREAM_KEY, 0, one(slice(rows)),
                                                        Json::object())
                  .positions_changed);
}

TEST_F(StreamFixture, OlderSlicesNeverOverwriteNewerOnes) {
  const qint64 t = clock.wall_ms();
  // Sets the time that the cases below are measured against.
  ASSERT_TRUE(reduce(one(slice(Json::array({stream_row(1)}), {}, t))).changed);
  struct Case {
    const char* name;
    qint64 at_ms;
    bool applied;
  };
  // The cases run in this order on one state. The slice at t - 1 is refused, the one at t applies
  // because equal times are accepted, and the one at t + 5 moves the reference time on.
  const Case cases[] = {{"1 ms older", t - 1, false}, {"same time", t, true}, {"newer", t + 5, true}};
  long long ticket = 10;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new ticket for each case (11, 12, 13) makes an applied slice visible as a new row; ticket
    // 11 from the refused slice must not show up.
    ++ticket;
    const GatewayStreamResult r = reduce(one(slice(Json::array({stream_row(ticket)}), {}, c.at_ms)));
    EXPECT_EQ(r.positions_changed, c.applied);
    EXPECT_EQ(stream_volume_of(r.positions, ticket) > 0, c.applied);
  }
  // The mirror: positions only when strictly newer, the quote also when as new.
  const qint64 last = t + 5;
  // Both timestamps equal those of the newest data already applied, which is the borderline case
  // for positions and quote alike.
  Json mirror{{"ok", true},
              {"symbol", "EURUSD"},
              {"positions", Json::array({stream_row(20)})},
              {"positions_update_ms", last},
              {"quote", {{"bid", 1.1}}},
              {"quote_update_ms", last}};
  // Stores a quote with bid 1.0 at the same time as the mirror's, so that taking the mirror's 1.1
  // can be seen.
  EXPECT_TRUE(reduce(one(event("quote.tick", {{"symbol", "EURUSD"}, {"quote", {{"bid", 1.0}}}}, last))).quote_changed);
  const GatewayStreamResult same = reduce(Json::array(), mirror);
  EXPECT_FALSE(same.positions_changed);
  EXPECT_TRUE(same.quote_changed);
  EXPECT_EQ(same.quote.value("bid", 0.0), 1.1);
  // One millisecond is enough to make the mirror's positions newer. They replace the stored rows
  // as a whole, which leaves only ticket 20.
  mirror["positions_update_ms"] = last + 1;
  const GatewayStreamResult newer = reduce(Json::array(), mirror);
  EXPECT_TRUE(newer.positions_changed);
  EXPECT_EQ(stream_tickets(newer.positions), (std::vector<long long>{20}));
  EXPECT_FALSE(newer.quote_changed);  // the same quote again
}

TEST_F(StreamFixture, SlicesThatAreNotTheWholeTruthKeepWhatTheyCannotSpeakFor) {
  struct Case {
    const char* name;
    Json scope;
    Json rows;
    std::vector<long long> kept;
  };
  // Each case starts from tickets 1, 2 and 3 with a hold on 3. In the second case the slice lists
  // only 1: ticket 2 is dropped even though the slice is not authoritative, and 3 stays because of
  // its hold. Only an empty slice of that kind leaves all three in place.
  const Case cases[] = {
      {"a non-authoritative empty slice keeps all", Json::object(), Json::array(), {1, 2, 3}},
      {"a non-authoritative partial slice keeps the partial-close hold", Json::object(),
       Json::array({stream_row(1)}), {1, 3}},
      {"an authoritative slice is the truth", {{"authoritative", true}}, Json::array({stream_row(1)}), {1, 3}},
      {"pl_bootstrap acts as non-authoritative", {{"authoritative", true}, {"reason", "pl_bootstrap_initial"}},
       Json::array(), {1, 2, 3}},
      {"another symbol without account scope acts as non-authoritative",
       {{"authoritative", true}, {"symbol", "XAUUSD"}}, Json::array(), {1, 2, 3}},
      {"another symbol with account scope is the truth",
       {{"authoritative", true}, {"symbol", "XAUUSD"}, {"scope", "account"}}, Json::array({stream_row(2)}), {2, 3}},
  };
  long long session = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A session name of its own gives each case an empty reducer state, so no rows leak in from
    // the case before.
    const std::string name = "s-" + std::to_string(++session);
    const auto run = [&](const Json& events, const Json& mirror) {
      return monitor().stream_reducer()._broker_gateway_reduce_stream_events(name, STREAM_KEY, 0, events, mirror);
    };
    // The mirror brings only the current symbol. That is what makes XAUUSD "another symbol" in the
    // last two cases.
    const Json mirror{{"symbol", "EURUSD"}};
    run(one(slice(Json::array({stream_row(1), stream_row(2), stream_row(3)}))), mirror);
    clock.advance_ms(5000);  // past the recent-upsert holds of the first slice
    // Ticket 3 was listed at volume 1.0, so finding 0.4 afterwards shows that the hold was applied
    // and not just that the row was kept. This must hold in all cases, even where the slice leaves
    // the ticket out.
    monitor()._remember_broker_partial_close_hold(STREAM_KEY, 3, 0.4);
    const GatewayStreamResult r = run(one(slice(c.rows, c.scope)), mirror);
    EXPECT_EQ(stream_tickets(r.positions), c.kept);
    EXPECT_EQ(stream_volume_of(r.positions, 3), 0.4);
    // The hold belongs to the stream key and not to the session, so a new session name alone would
    // not get rid of it.
    monitor()._clear_broker_partial_close_hold(STREAM_KEY, 3);
  }
}

// A slice may have been put together before the broker listed a new position, so a ticket upserted
// a moment ago outlives even an authoritative slice that omits it. Here it is kept 1,000 ms after
// the upsert and dropped at 4,200 ms.
TEST_F(StreamFixture, APositionJustOpenedSurvivesASliceThatDoesNotListItYet) {
  ASSERT_TRUE(reduce(one(slice(Json::array({stream_row(1)})))).changed);
  clock.advance_ms(5000);
  ASSERT_TRUE(reduce(one(upsert(stream_row(2)))).changed);
  clock.advance_ms(1000);
  EXPECT_EQ(stream_tickets(reduce(one(authoritative(Json::array({stream_row(1)})))).positions),
            (std::vector<long long>{1, 2}));
  clock.advance_ms(3200);  // 4,200 ms after the upsert
  EXPECT_EQ(stream_tickets(reduce(one(authoritative(Json::array({stream_row(1)})))).positions),
            (std::vector<long long>{1}));

  // A close slice overrides the hold.
  ASSERT_TRUE(reduce(one(upsert(stream_row(3)))).changed);
  // 100 ms is well inside the time for which ticket 2 was kept above, so only the reason
  // "position.closed" can explain that ticket 3 goes.
  clock.advance_ms(100);
  EXPECT_EQ(stream_tickets(reduce(one(authoritative(Json::array({stream_row(1)}), {{"reason", "position.closed"}})))
                               .positions),
            (std::vector<long long>{1}));

  // A slice that brings one new ticket and omits an old one keeps the old one in that pass.
  clock.advance_ms(5000);
  // The last upsert is more than 5,000 ms old, so no recent-upsert hold is at work here. Ticket 1
  // stays because 4 is new in the same slice.
  const GatewayStreamResult opening = reduce(one(authoritative(Json::array({stream_row(4)}))));
  EXPECT_EQ(stream_tickets(opening.positions), (std::vector<long long>{1, 4}));
  // The next slice brings no new ticket, so its omission of 1 is now believed and only 4 is left.
  clock.advance_ms(5000);
  EXPECT_EQ(stream_tickets(reduce(one(authoritative(Json::array({stream_row(4)})))).positions),
            (std::vector<long long>{4}));
}

TEST_F(StreamFixture, APartialCloseHoldShowsTheExpectedVolumeUntilTheBrokerReportsIt) {
  ASSERT_TRUE(reduce(one(slice(Json::array({stream_row(7, 1.0)})))).changed);
  clock.advance_ms(5000);
  // Announces that ticket 7 should shrink from 1.0 to 0.5 before any slice says so.
  monitor()._remember_broker_partial_close_hold(STREAM_KEY, 7, 0.5);
  const GatewayStreamResult stale = reduce(one(authoritative(Json::array({stream_row(7, 1.0)}))));
  EXPECT_EQ(stream_volume_of(stale.positions, 7), 0.5);
  // The broker still reports 1.0, but the row handed back goes from 1.0 to 0.5, and that counts as
  // a change.
  EXPECT_TRUE(stale.positions_changed);
  EXPECT_TRUE(monitor()._broker_partial_close_hold_for(STREAM_KEY, 7).active());
  const GatewayStreamResult caught_up = reduce(one(authoritative(Json::array({stream_row(7, 0.5)}))));
  EXPECT_EQ(stream_volume_of(caught_up.positions, 7), 0.5);
  // The slice now agrees with the expected 0.5. The row already showed that volume, so nothing
  // changes, but the hold has done its work and is cleared.
  EXPECT_FALSE(caught_up.positions_changed);
  EXPECT_FALSE(monitor()._broker_partial_close_hold_for(STREAM_KEY, 7).active());

  // A close during a hold keeps the row at the expected volume; after the hold it removes it.
  monitor()._remember_broker_partial_close_hold(STREAM_KEY, 7, 0.2);
  const GatewayStreamResult held = reduce(one(event("position.closed", {{"ticket", 7}})));
  EXPECT_EQ(stream_volume_of(held.positions, 7), 0.2);
  // A close that is held back must not leave forced journal work pending either.
  EXPECT_EQ(window->journal().forced_journal_pending(), 0u);
  // Lets the hold run out, so that the same kind of event now removes the row. This time the
  // ticket is nested under "position"; both forms are understood.
  clock.advance_ms(6000);
  const GatewayStreamResult closed = reduce(one(event("position.closed", {{"position", {{"ticket", 7}}}})));
  EXPECT_TRUE(closed.positions_changed);
  EXPECT_TRUE(closed.positions->empty());
  // The ticket is gone and the event carries no row to merge, so there is nothing to change or
  // bring back.
  EXPECT_FALSE(reduce(one(event("position.partial_closed", {{"ticket", 7}}))).changed);
}

TEST_F(StreamFixture, UpsertsMergeWhatTheyCarryAndKeepTheFirstOpenTime) {
  Json first = stream_row(5);
  first["time"] = 1'700'000'000;
  first["sl"] = 1.05;
  ASSERT_TRUE(reduce(one(upsert(first))).positions_changed);
  // A partial event: only the new volume and a new open time.
  const GatewayStreamResult r =
      reduce(one(event("position.partial_closed", {{"position", {{"ticket", 5}, {"volume", 0.4}, {"time", 1'700'000'300}, {"comment", ""}}}})));
  ASSERT_EQ(r.positions->size(), 1u);
  const Json& row = (*r.positions)[0];
  EXPECT_TRUE(r.positions_changed);
  EXPECT_EQ(row["volume"], 0.4);
  // The event had no stop, so the one from the first upsert stays.
  EXPECT_EQ(row["sl"], 1.05);
  // The first open time wins: the later 1'700'000'300 does not replace "time" but is kept in
  // "time_update".
  EXPECT_EQ(row["time"], 1'700'000'000);
  EXPECT_EQ(row["time_update"], 1'700'000'300);
  // A refused row changes nothing.
  EXPECT_FALSE(reduce(one(upsert({{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 2}, {"volume", 1}, {"price", 1.1}})))
                   .changed);
}

// A repeated slice reuses what its rows normalised to; a reducer that
// remembers nothing is the measure that nothing it hands back is stale.
TEST_F(StreamFixture, ARepeatedSliceNeverHandsBackAStaleRow) {
  // The key is in upper case while the row below says "EURUSD.x"; the lookup still succeeds
  // because the reducer asks with the upper-case name.
  std::map<std::string, std::string> mapping{{"EURUSD.X", "EURUSD"}};
  GatewayStreamHooks hooks;
  hooks.clock = &clock;
  // The mapping is captured by reference, so the cases can change it under a reducer that already
  // exists. An empty answer means unknown, and the row then keeps the broker's name in upper case.
  hooks.symbols = [&mapping](long long) -> GatewaySymbolResolver {
    return [&mapping](std::string_view broker) {
      const auto it = mapping.find(std::string(broker));
      return it == mapping.end() ? std::string() : it->second;
    };
  };
  GatewayStreamReducer remembering(hooks);
  auto reduce_with = [&](GatewayStreamReducer& reducer, const Json& rows) {
    // The clock stands still, so these slices share one receipt time. They are still applied,
    // since equal times are accepted.
    return reducer._broker_gateway_reduce_stream_events(STREAM_SESSION, STREAM_KEY, 4, one(slice(rows)),
                                                        Json::object());
  };
  Json rows = Json::array({stream_row(1), stream_row(2)});
  rows[0]["symbol"] = "EURUSD.x";
  rows[1]["profit"] = 2.5;
  ASSERT_TRUE(reduce_with(remembering, rows).positions_changed);

  struct Case {
    const char* name;
    std::function<void()> change;
    bool positions_changed;
    const char* symbol;  // of ticket 1
  };
  // Each change is added to those before it. Two cases write to rows[1], so they have to run
  // before the one that erases a row and shortens the array. The row that comes back is already
  // named EURUSD and needs no mapping, which is empty by then.
  const Case cases[] = {
      {"the same slice", [] {}, false, "EURUSD"},
      {"a moved stop", [&] { rows[1]["sl"] = 1.05; }, true, "EURUSD"},
      {"a new profit", [&] { rows[1]["profit"] = 3.0; }, false, "EURUSD"},
      {"an integer profit", [&] { rows[1]["profit"] = 3; }, false, "EURUSD"},
      {"a remapped symbol", [&] { mapping["EURUSD.X"] = "EURUSD2"; }, true, "EURUSD2"},
      {"a dropped mapping", [&] { mapping.clear(); }, true, "EURUSD.X"},
      {"a row gone and back", [&] { rows.erase(0); }, true, ""},
      {"the row back", [&] { rows.insert(rows.begin(), stream_row(1)); }, true, "EURUSD"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    const GatewayStreamResult r = reduce_with(remembering, rows);
    // A new reducer for each case has no earlier rows to reuse, so its result is computed from the
    // present input and mapping alone.
    GatewayStreamReducer fresh(hooks);
    const GatewayStreamResult expected = reduce_with(fresh, rows);
    EXPECT_EQ(r.positions_changed, c.positions_changed);
    // The text is compared because JSON numbers 3.0 and 3 are equal by value but print
    // differently. It also catches an old profit left in a row, which positions_changed does not
    // report.
    EXPECT_EQ(r.positions->dump(), expected.positions->dump());
    std::string symbol;
    for (const Json& row : *r.positions)
      if (row.value("ticket", 0LL) == 1) symbol = row.value("symbol", "");
    EXPECT_EQ(symbol, c.symbol);
  }
}

TEST_F(StreamFixture, OrdersAndTheAccountFollowTheirEvents) {
  const Json limit{{"ticket", 31}, {"symbol", "EURUSD"}, {"type", 2}, {"volume", 0.1}, {"price_open", 1.05}};
  const Json stop{{"ticket", 32}, {"symbol", "EURUSD"}, {"type", 4}, {"volume", 0.1}, {"price_open", 1.15}};
  GatewayStreamResult r = reduce(one(event("orders.snapshot", {{"orders", Json::array({limit, stop})}})));
  EXPECT_TRUE(r.orders_changed);
  EXPECT_TRUE(r.orders_ok);
  EXPECT_EQ(r.orders.size(), 2u);
  Json filled = limit;
  filled["type"] = 0;  // a market order now
  r = reduce(one(event("order.upsert", {{"order", filled}})));
  EXPECT_TRUE(r.orders_changed);
  // Type 0 is no longer a pending order, so the upsert takes ticket 31 out of the list and leaves
  // only 32.
  ASSERT_EQ(r.orders.size(), 1u);
  EXPECT_EQ(r.orders[0]["ticket"], 32);
  EXPECT_TRUE(reduce(one(event("order.deleted", {{"ticket", 32}}))).orders.empty());
  // Puts an order back first, so that the snapshot below has something to empty and its change
  // flag can be seen.
  ASSERT_TRUE(reduce(one(event("order.upsert", {{"order", limit}}))).orders_changed);
  // A snapshot without an "orders" field counts as an empty list and not as missing data.
  r = reduce(one(event("orders.snapshot")));
  EXPECT_TRUE(r.orders_changed);
  EXPECT_TRUE(r.orders.empty());

  r = reduce(one(event("account.state", {{"state", {{"balance", 1000.0}, {"margin", 10.0}, {"equity", 990}}}})));
  EXPECT_TRUE(r.account_changed);
  EXPECT_TRUE(r.account_ok);
  // The balance differs by only 0.001, and the fall in equity from 990 to 5 does not count as an
  // account change.
  EXPECT_FALSE(reduce(one(event("account.state", {{"state", {{"balance", 1000.001}, {"margin", 10.0}, {"equity", 5}}}})))
                   .account_changed);
}

TEST_F(StreamFixture, OfTooManyEventsTheNewestThousandApply) {
  Json events = Json::array();
  // The events share one receipt time, so the newest are those at the end of the array. Of 1500,
  // the first 500 are dropped and tickets 501 to 1500 remain.
  for (long long ticket = 1; ticket <= 1500; ++ticket) events.push_back(upsert(stream_row(ticket)));
  const GatewayStreamResult r = reduce(events);
  ASSERT_EQ(r.positions->size(), 1000u);
  const std::vector<long long> tickets = stream_tickets(r.positions);
  EXPECT_EQ(tickets.front(), 501);
  EXPECT_EQ(tickets.back(), 1500);
}

TEST_F(StreamFixture, ASnapshotRemembersTheBrokerClockAndRebasesUnconfirmedRows) {
  const qint64 now = clock.wall_ms();
  Json provisional = stream_row(9);
  provisional["comment"] = "Vantrel-magic";
  provisional["time_msc"] = now - 1000;
  // Built by hand because one event carries the time context, the positions and the account state
  // together; the offset must already apply to the rows that arrive with it.
  const Json full{{"type", "snapshot.full"},
                  {"received_at_ms", now},
                  {"broker_time_context", {{"broker_utc_offset_sec", 7200}, {"utc_time_msc", now}}},
                  {"positions", Json::array({provisional})},
                  {"state", {{"balance", 500.0}}}};
  const GatewayStreamResult r = reduce(one(full));
  ASSERT_EQ(r.positions->size(), 1u);
  // 7200 seconds of offset are 7,200,000 ms, added to the row's own time of now - 1000.
  EXPECT_EQ((*r.positions)[0]["time_msc"], now - 1000 + 7'200'000);
  EXPECT_TRUE(r.account_changed);
  // The context is stored with the trade accounts under the stream key, where it can be read after
  // the reduce.
  EXPECT_EQ(window->trade_accounts().broker_time_context_for(STREAM_KEY).value("broker_utc_offset_sec", 0),
            7200);
}

TEST_F(StreamFixture, WithTheTraceOnTheApplyUpsertAndCloseStagesAreWritten) {
  const QString path = QDir(home_path()).filePath("broker_partial_close_trace.jsonl");
  // The switches and the file path must be in place before the reduce, which is when the stages
  // are written.
  test::ScopedEnv on("VANTREL_BROKER_PARTIAL_TRACE", "1");
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv file(BROKER_PARTIAL_TRACE_FILE_ENV, path.toStdString());
  // The last slice has a row without a ticket, which leads to the "invalid" stage instead of
  // "apply".
  reduce(Json::array({slice(Json::array({stream_row(1)})), upsert(stream_row(2)),
                      event("position.closed", {{"ticket", 1}}),
                      slice(Json::array({{{"symbol", "EURUSD"}}}))}));
  QFile trace(path);
  ASSERT_TRUE(trace.open(QIODevice::ReadOnly));
  std::vector<std::string> stages;
  // Trimming removes the final line break, so the split yields no empty last line. Lines that do
  // not parse to an object with a stage are passed over.
  for (const QByteArray& line : trace.readAll().trimmed().split('\n')) {
    const std::optional<Json> record = parse_json(line.toStdString());
    if (record && record->is_object() && record->contains("stage")) stages.push_back(record->value("stage", ""));
  }
  // Each of the four events writes two stages, its receipt and then its outcome, in the order of
  // the batch.
  const std::vector<std::string> expected{"windows.reducer.event.received",
                                          "windows.reducer.positions_snapshot.apply",
                                          "windows.reducer.event.received",
                                          "windows.reducer.position_upsert",
                                          "windows.reducer.event.received",
                                          "windows.reducer.position_closed.removed",
                                          "windows.reducer.event.received",
                                          "windows.reducer.positions_snapshot.invalid"};
  EXPECT_EQ(stages, expected);
}

// ---- the window on the loopback gateway

// Sends a stream message and waits until the client has taken it in.
bool stream_send(test::LoopbackGatewaySession& session, const Json& message) {
  // Read before sending: if the message arrived first, the time would already have moved and the
  // wait for a later one would run into its timeout.
  const qint64 before = broker_gateway_stream_snapshot(session.key.data).value("last_update_ms", 0LL);
  session.gateway.send(test::GatewayRole::stream, message);
  return wait_until(
      [&] { return broker_gateway_stream_snapshot(session.key.data).value("last_update_ms", 0LL) > before; }, 8000);
}

struct StreamWindowFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    // Built on the base's store, so it comes after the base's SetUp and is reset before the base's
    // TearDown.
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    MainWindowTestAccess::open_release_gate(*window);
    panel = MainWindowTestAccess::add_panel(*window);
  }
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  // Selects the broker account and gives it the gateway's own session key, so the window follows
  // the same stream that the test sends to and inspects.
  void on_broker_session(const std::string& session) {
    TradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state("broker:local:4", false);
    accounts.set_session(Json(session), "broker-gateway", 443, 4);
  }
  void poll() { monitor()._schedule_live_trades_poll(true, false); }
  // Reads what the last poll left and does not poll itself, so a message shows up here only after
  // poll().
  std::vector<long long> shown() { return stream_tickets(*monitor().live_trades_positions()); }
  QString monitor_text() {
    // The label is looked up by its object name; without a panel or label the text is empty.
    auto* label = panel ? panel->findChild<QLabel*>(QStringLiteral("brokerGatewayMonitor")) : nullptr;
    return label ? label->text() : QString();
  }

  std::unique_ptr<MainWindow> window;
  ChartPanel* panel = nullptr;
};

TEST_F(StreamWindowFixture, ABrokerAccountFollowsTheStreamWithinOnePollEach) {
  // The offset completes the warm-up and gives a time context, so the "Syncing broker time" notice
  // must be absent later on.
  test::LoopbackGatewaySession gateway({}, true, Json{{"broker_utc_offset_sec", 7200}});
  ASSERT_TRUE(gateway.ready()) << gateway.key.error;
  on_broker_session(gateway.key.data);
  poll();  // takes the warm-up events in

  const Json full{{"type", "snapshot"},
                  {"authoritative", true},
                  {"positions", Json::array({stream_row(101), stream_row(102, 0.3)})},
                  {"state", {{"balance", 1000.0}}}};
  ASSERT_TRUE(stream_send(gateway, full));
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{101, 102}));
  EXPECT_FALSE(monitor_text().contains(QStringLiteral("Syncing broker time"))) << monitor_text().toStdString();

  ASSERT_TRUE(stream_send(gateway, Json{{"type", "position.upsert"}, {"position", stream_row(103)}}));
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{101, 102, 103}));

  ASSERT_TRUE(stream_send(gateway, Json{{"type", "position.closed"}, {"ticket", 102}}));
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{101, 103}));

  // The same snapshot again, a moment later: nothing is applied anew.
  const qint64 applied = monitor().live_trades_last_update_ms();
  Json repeat = full;
  // Lists just what is on show after 103 was added and 102 closed, so the slice repeats the
  // present state although the first snapshot looked different.
  repeat["positions"] = Json::array({stream_row(101), stream_row(103)});
  // Lets the real clock move on, so that applying the snapshot anew would leave a later update
  // time than the one noted.
  QTest::qWait(20);
  ASSERT_TRUE(stream_send(gateway, repeat));
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{101, 103}));
  EXPECT_EQ(monitor().live_trades_last_update_ms(), applied);
}

TEST_F(StreamWindowFixture, WarmingUpDrainsNothingAndLiveWithoutAnOffsetStillApplies) {
  {
    // Lives in its own block, so this session is gone before the second gateway starts.
    test::LoopbackGatewaySession warming;  // never sees the warm-up items
    ASSERT_TRUE(warming.key.ok) << warming.key.error;
    on_broker_session(warming.key.data);
    ASSERT_TRUE(warming.gateway.wait_for_frames(test::GatewayRole::stream, 1, 5000));
    warming.gateway.send(test::GatewayRole::stream,
                         Json{{"type", "position.upsert"}, {"position", stream_row(201)}});
    // Makes sure that the client has received the upsert before the poll. An empty list afterwards
    // then means that the poll left it alone, not that it came too late.
    ASSERT_TRUE(wait_until(
        [&] { return broker_gateway_stream_snapshot(warming.key.data).value("positions_update_ms", 0LL) > 0; },
        8000));
    poll();
    EXPECT_TRUE(shown().empty());
    bool queued = false;
    // Draining takes the events out of the queue, so this comes after the poll. The loop looks
    // through all of them, as others may be queued beside ticket 201.
    for (const Json& e : broker_gateway_drain_stream_events(warming.key.data))
      queued = queued || (e.value("type", "") == "position.upsert" && e["position"].value("ticket", 0) == 201);
    EXPECT_TRUE(queued) << "the upsert is still queued";
  }

  // A broker time without an offset completes the warm-up but gives no context.
  test::LoopbackGatewaySession gateway({}, true, Json{{"server_name", "Demo"}});
  ASSERT_TRUE(gateway.ready()) << gateway.key.error;
  on_broker_session(gateway.key.data);
  ASSERT_TRUE(stream_send(gateway, Json{{"type", "position.upsert"}, {"position", stream_row(301)}}));
  poll();
  // The notice stays up because no offset is known, yet ticket 301 is shown: a missing offset does
  // not hold back live positions.
  EXPECT_TRUE(monitor_text().contains(QStringLiteral("Syncing broker time"))) << monitor_text().toStdString();
  EXPECT_EQ(shown(), (std::vector<long long>{301}));
}

}  // namespace positions_stream_test
}  // namespace vantrel
