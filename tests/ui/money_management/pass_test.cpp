// Money management's registration and per-poll pass on the real window:
// two offscreen EURUSD chart panels, a real store, the demo broker in
// process with account 1001 selected, and a manual clock. The rows are the
// demo's own positions; the snapshots are shapes of the charts' owned
// drawings, as the drawings glue keeps them.
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_command_rules.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "trading/money/mm_position_state.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/money_management/money_management.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {
namespace pass_test {

// Each test places demo orders, passes the listed rows to the money management pass by hand, and
// reads the result back from the in-memory states, the store and the charts' held drawings.
// Position ids are built from the monitor's current account key, so they mean something only while
// an account that can trade is selected. Drawings are addressed by panel slot, while states and
// lookups name charts by id, one higher than the slot. Where a step finishes through the event
// loop the test waits for it; elsewhere it calls the pass or one of its steps directly, so the
// outcome is there on return. Thresholds are tested by advancing the manual clock, not by
// sleeping.
const RelayCommandRunner::Endpoint DEMO{"demo-local", 1, "demo:1001"};

struct MoneyPassFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    // The repo takes its time from the test's own clock and is installed before the window opens,
    // so the account selection and quotes in open_window already run against it.
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    open_window();
  }
  void TearDown() override {
    test::TradeAccountsWindowFixture::TearDown();
    // The repo was given a pointer to this fixture's clock, so it is uninstalled before the
    // fixture goes away.
    _install_repo(nullptr);
  }
  // Also used in the middle of a test as a restart: the new window is built over the same store,
  // so what was persisted survives and the in-memory position states do not. It selects the
  // account and quotes the symbol again, which leaves the window ready for orders.
  void open_window() {
    // The old window goes first, so two windows do not work on the same store at once.
    window.reset();
    open();
    while (window->chart_panels().size() < 2) ASSERT_TRUE(MainWindowTestAccess::add_panel(*window));
    // Each chart's view reports its drawings to the window, as a loaded chart's does.
    for (std::size_t i = 0; i < window->chart_panels().size(); ++i) {
      ChartPanel* panel = window->chart_panels()[i];
      panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
      window->chart_lifecycle().apply_panel_runtime_after_body_attach(static_cast<int>(i), *panel);
    }
    // Slots count from 0 and chart ids from 1, so slot 1 holds chart 2. Several tests pass a slot
    // to hold() and then expect the chart id one higher.
    ASSERT_EQ(window->chart_panels()[1]->chart_id(), 2);
    window->trade_accounts()._select_trade_account_demo("1001");
    // The demo quotes a symbol from its second price on.
    quote(1.0999, 1.1);
    quote(1.0999, 1.1);
  }
  MoneyManagement& mm() { return window->money_management(); }
  // Moves the bar time on by a minute before pushing, so each call is a new M1 bar and not an
  // update of the last one. The bar is flat at the bid. With the fixture's quote of 1.0999 / 1.1 a
  // buy fills at the ask, hence the entry of 1.1 that the tests expect.
  void quote(double bid, double ask) {
    bar_time += 60;
    demo_push_live_bar("EURUSD", "M1",
                       Json{{"time", bar_time}, {"open", bid}, {"high", bid}, {"low", bid}, {"close", bid},
                            {"bid", bid}, {"ask", ask}});
  }
  // Asks the monitor again on each call, so the key follows the selected account. It is empty when
  // no account can trade.
  std::string key() const {
    const Result<std::string> read = positions_monitor_account_key(window->positions_monitor());
    return read.ok ? read.data : std::string();
  }
  // The id is the account key and the ticket joined by a colon, such as
  // "trade-account:vantrel:demo:1001:42". Because it goes through key(), a test that reopens the
  // window or changes the account takes the id first and keeps it in a string.
  std::string uid(long long ticket) const { return _mm_position_uid(Json(key()), Json(ticket)); }
  AutoRrIdentity identity(long long ticket) const { return AutoRrIdentity{uid(ticket), ticket, key(), "EURUSD"}; }
  // Buys 0.1 lots and returns the ticket of the last listed row, so it relies on the newest
  // position being listed last. The result is 0 when nothing is listed.
  long long open_buy(std::optional<double> sl) {
    const Result<Json> opened =
        window->trade_accounts().commands()._proxy_order_create_blocking(DEMO, "EURUSD", "buy", 0.1, std::nullopt, sl);
    EXPECT_TRUE(opened.ok) << opened.error;
    const Json all = rows();
    return all.empty() ? 0 : open_position_row_ticket(all.back());
  }
  // A failed listing and an account without positions both come back as an empty array.
  Json rows() {
    const Result<Json> listed = window->trade_accounts().commands()._proxy_positions_list_blocking(DEMO, "EURUSD");
    return listed.ok && listed.data.is_array() ? listed.data : Json::array();
  }
  // Replaces the whole settings record. Money management reads the record from the store on use,
  // so the next pass works with the new values without a new window.
  void set_settings(const Json& record) {
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, record.dump()));
  }
  // The position's open time in seconds, as the demo lists it.
  long long open_time_of(long long ticket) {
    for (const Json& row : rows()) {
      if (open_position_row_ticket(row) != ticket) continue;
      // Prefers the seconds field and falls back to the milliseconds one. A value above
      // 9,999,999,999 is taken as milliseconds whichever field it came from: 1,700,000,000,000
      // becomes 1,700,000,000.
      long long time = row.value("time", 0LL);
      if (time <= 0) time = row.value("time_msc", 0LL);
      return time > 9'999'999'999LL ? time / 1000 : time;
    }
    // No row carries the ticket.
    return 0;
  }
  // A snapshot shape of the position, as a chart draws it; it starts at the open unless told.
  Json snapshot(const std::string& id, long long ticket, int slot, int candles = 3, long long start = 0) {
    // The span is counted in M1 bars of 60 seconds: three candles from time T end at T + 180. The
    // levels are fixed at an entry of 1.1 and a stop of 1.095, whatever stop the position itself
    // has, and the style carries both the uid and the ticket by which a lookup can match the
    // shape.
    if (start <= 0) start = open_time_of(ticket);
    return Json{{"id", id},
                {"type", "rr"},
                {"src", slot},
                {"locked", true},
                {"t1", start},
                {"p1", 1.1},
                {"t2", start + candles * 60},
                {"p2", 1.095},
                {"style",
                 {{"tag", "auto_rr_snapshot"},
                  {"uid", uid(ticket)},
                  {"ticket", ticket},
                  {"account_key", key()},
                  {"symbol", "EURUSD"},
                  {"side", "buy"},
                  {"candles", candles}}}};
  }
  // Replaces everything the slot holds for EURUSD, so an empty array removes all its drawings.
  void hold(int slot, const Json& shapes) { window->drawings_glue().persist_owned_drawings(slot, "EURUSD", shapes); }
  // Reads through the same load and parse calls as the window's drawings code, so it sees what a
  // pass has left there and not what the test put in.
  Json held_shapes(int slot) {
    const Json payload =
        window->drawings_glue().parse_drawings_payload(window->drawings_glue().load_owned_drawings(slot, "EURUSD"));
    return payload.value("shapes", Json::array());
  }
  static bool has_shape(const Json& shapes, const std::string& id) {
    return std::any_of(shapes.begin(), shapes.end(), [&](const Json& s) { return s.value("id", "") == id; });
  }

  qint64 bar_time = 1'700'000'000;
};

// Without a stop there is no risk distance to manage, so the pass leaves the position out of both
// the memory map and the store. The stop set later is what lets it in.
TEST_F(MoneyPassFixture, APositionWithoutStopIsManagedOnlyOnceAModifyGivesItOne) {
  const long long ticket = open_buy(std::nullopt);
  ASSERT_GT(ticket, 0);
  mm()._process_money_management_positions(rows());
  EXPECT_FALSE(mm().has_position_state(uid(ticket)));
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(uid(ticket)).empty());

  // The demo accepts the stop; the modify's step registers the position. The
  // monitor's own poll would register it too once it has a stop, so it rests.
  window->positions_monitor()->stop_live_trades_polling();
  ASSERT_TRUE(window->trade_accounts().commands()._proxy_position_modify_blocking(DEMO, ticket, "EURUSD", 1.095, std::nullopt).ok);
  mm()._mm_maybe_register_after_position_level_modify(ticket, std::string("EURUSD"), 1.095, std::nullopt);
  // The registration arrives through the event loop and not on return from the call, so the test
  // has to let events run. Ten seconds is a ceiling, not a delay.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mm().has_position_state(uid(ticket)); }, 10000));
  const Json state = mm().position_state(uid(ticket));
  // This value tells the two ways in apart: a position found by the pass says "poll" instead.
  EXPECT_EQ(state.value("discovered_via", ""), "level_modify");
  EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), 1.095);
  EXPECT_EQ(state.value("open_trade_kind", ""), "classic");
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(uid(ticket)).empty());

  // A take-profit change on a position without a stop registers nothing.
  const long long bare = open_buy(std::nullopt);
  mm()._mm_maybe_register_after_position_level_modify(bare, std::string("EURUSD"), std::nullopt, 1.12);
  EXPECT_FALSE(mm().has_position_state(uid(bare)));
}

// Turning the features off stops new registrations but not the upkeep of states that already
// exist. The earlier state is put into memory by hand, because with these settings the pass would
// not create it.
TEST_F(MoneyPassFixture, WithEveryFeatureOffNothingIsRegisteredButEarlierStatesAreRefreshed) {
  set_settings(Json{{"defaults", {{"auto_rr", {{"enabled", false}}}}}});
  const long long earlier = open_buy(1.095);
  mm().set_position_state(uid(earlier), Json{{"uid", uid(earlier)}, {"ticket", earlier}, {"account_key", key()},
                                             {"symbol", "EURUSD"}, {"side", "buy"}, {"entry", 1.1},
                                             {"initial_sl", 1.095}});
  const long long later = open_buy(1.094);
  // Moves the clock so that last_seen_ms below can only match if this pass wrote it.
  clock.advance_ms(1000);
  mm()._process_money_management_positions(rows());
  EXPECT_FALSE(mm().has_position_state(uid(later)));
  const Json refreshed = mm().position_state(uid(earlier));
  EXPECT_EQ(refreshed.value("last_seen_ms", 0LL), clock.wall_ms());
  EXPECT_DOUBLE_EQ(refreshed.value("current_volume", 0.0), 0.1);
  // The fallback is the opposite of the expected value, so a missing key fails instead of passing
  // by default. The same device is used for other flags expected to be false.
  EXPECT_EQ(refreshed["mm"].value("auto_rr_enabled", true), false);
}

TEST_F(MoneyPassFixture, APolledPositionIsRegisteredAndAdoptsItsHeldSnapshot) {
  const long long ticket = open_buy(1.095);
  // Slot 1 is chart 2, which is the chart id the state takes over from the snapshot it adopts.
  hold(1, Json::array({snapshot("held", ticket, 1)}));
  mm()._process_money_management_positions(rows());
  const Json state = mm().position_state(uid(ticket));
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state.value("discovered_via", ""), "poll");
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_EQ(state.value("auto_rr_snapshot_verified", false), true);
  // Taken from the held shape, which spans three candles; nothing had to be drawn to get here.
  EXPECT_EQ(state.value("auto_rr_candles_applied", 0), 3);
  EXPECT_EQ(state.value("chart_id", 0), 2);
  EXPECT_DOUBLE_EQ(state.value("initial_volume", 0.0), 0.1);
  EXPECT_GT(state.value("risk_money", 0.0), 0.0);
  // Registering it again keeps what it had and fills only what is missing.
  PositionRegistration again;
  // Entry, stop and volume all differ from the first registration, so a value that was overwritten
  // would show.
  again.symbol = "EURUSD";
  again.side = "buy";
  again.volume = 0.05;
  again.ticket = ticket;
  again.entry = 1.2;
  again.sl = 1.15;
  again.account_key = key();
  again.comment = "later";
  mm()._mm_register_position(again);
  const Json kept = mm().position_state(uid(ticket));
  EXPECT_DOUBLE_EQ(kept.value("entry", 0.0), 1.1);
  EXPECT_DOUBLE_EQ(kept.value("initial_sl", 0.0), 1.095);
  EXPECT_DOUBLE_EQ(kept.value("initial_volume", 0.0), 0.1);
  // The one value here that follows the second registration: the volume still open changes, as
  // after a partial close, while the initial volume stays the basis for the risk.
  EXPECT_DOUBLE_EQ(kept.value("current_volume", 0.0), 0.05);
}

// The search does not stop at the preferred chart's first hit: a uid names the account as well as
// the ticket, so it outranks a bare ticket match wherever it is held.
TEST_F(MoneyPassFixture, AUidMatchOnChartTwoBeatsATicketMatchOnThePreferredChartOne) {
  const long long ticket = open_buy(1.095);
  Json by_ticket = snapshot("by-ticket", ticket, 0);
  // Spoils the uid and leaves the ticket, so this shape can match by ticket alone.
  by_ticket["style"]["uid"] = "an-older-uid";
  hold(0, Json::array({by_ticket}));
  hold(1, Json::array({snapshot("by-uid", ticket, 1, 5)}));
  const Json found = mm()._mm_find_cached_auto_rr_snapshot(AutoRrIdentity{uid(ticket), ticket, key(), "EURUSD"}, 1);
  EXPECT_EQ(found.value("shape_id", ""), "by-uid");
  EXPECT_EQ(found.value("chart_id", 0), 2);
  EXPECT_EQ(found.value("candles", 0), 5);
  // Each held text is searched once: chart 2's list is also the symbol's held list.
  const std::vector<HeldDrawingsPayload> held = mm()._mm_iter_cached_drawings_payloads("eurusd", 1);
  ASSERT_FALSE(held.empty());
  // The preferred chart's payload comes first in the list, and the lower-case symbol finds the
  // same drawings as the upper-case one.
  EXPECT_EQ(held.front().chart_id.value_or(0), 1);
  // Compares the addresses of the parsed payloads, not their contents. After sorting, a payload
  // listed twice would have two equal neighbours, which std::unique would drop, and its result
  // would no longer be the end.
  std::vector<const ParsedDrawingsPayload*> parsed;
  for (const HeldDrawingsPayload& entry : held) parsed.push_back(entry.parsed.get());
  std::sort(parsed.begin(), parsed.end());
  EXPECT_EQ(std::unique(parsed.begin(), parsed.end()), parsed.end());
}

TEST_F(MoneyPassFixture, AVanishedBrokerSnapshotCountsAsGoneOnlyAfterThreeSeconds) {
  const std::string broker = "trade-account:broker:7";
  // No chart holds a shape for this position, so each reconcile below is a miss.
  Json state{{"uid", broker + ":77"}, {"ticket", 77},     {"account_key", broker}, {"symbol", "EURUSD"},
             {"entry", 1.1},          {"initial_sl", 1.095}, {"auto_rr_created", true}, {"chart_id", 1}};
  // The miss count and the time of the first miss travel inside the state, so the returned state
  // has to be passed into the next call; starting again from the old one would restart the wait.
  state = mm()._mm_reconcile_auto_rr_shape_presence(state);
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_EQ(state.value("auto_rr_missing_count", 0), 1);
  // One millisecond short of the limit: a second miss is counted, but the snapshot still stands.
  // The step of 1 ms further down brings the total to 3000 and tips it over.
  clock.advance_ms(2999);
  state = mm()._mm_reconcile_auto_rr_shape_presence(state);
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_EQ(state.value("auto_rr_missing_count", 0), 2);
  clock.advance_ms(1);
  state = mm()._mm_reconcile_auto_rr_shape_presence(state);
  EXPECT_EQ(state.value("auto_rr_created", true), false);
  // The start of the wait is cleared with the flag, so a later disappearance is timed from its own
  // first miss.
  EXPECT_FALSE(state.contains("auto_rr_missing_since_ms"));

  // A demo position's snapshot is gone at the first miss.
  Json demo{{"uid", "ticket:5"}, {"ticket", 5}, {"symbol", "EURUSD"}, {"entry", 1.1},
            {"initial_sl", 1.095}, {"auto_rr_created", true}};
  EXPECT_EQ(mm()._mm_reconcile_auto_rr_shape_presence(demo).value("auto_rr_created", true), false);
}

TEST_F(MoneyPassFixture, AZeroVolumeRowIsCleanedUpWithItsSnapshot) {
  const long long ticket = open_buy(1.095);
  const Json shape = snapshot("gone-with-it", ticket, 0);
  // The snapshot is put in three places, the chart's held drawings, the symbol's stored payload
  // and the drawings table, because the cleanup has to reach all of them. The plain line beside it
  // has to survive.
  hold(0, Json::array({shape, Json{{"id", "mine"}, {"type", "hline"}, {"p", 1.2}}}));
  ASSERT_TRUE(store->set_kv("drawings:EURUSD", Json{{"v", 2}, {"shapes", Json::array({shape})}}.dump()));
  store->upsert_drawings_batch({DrawingRecord{"gone-with-it", "EURUSD", "rr", 1, "{}", "{}", std::nullopt}});
  // The first pass registers the position and adopts the snapshot, so there is a state for the
  // second one to clean up.
  mm()._process_money_management_positions(rows());
  ASSERT_EQ(mm().position_state(uid(ticket)).value("auto_rr_created", false), true);

  Json zero = rows();
  // The row is still listed but has nothing left open, and the pass treats that as closed.
  for (Json& row : zero) row["volume"] = 0.0;
  mm()._process_money_management_positions(zero);
  EXPECT_FALSE(mm().has_position_state(uid(ticket)));
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(uid(ticket)).empty());
  EXPECT_FALSE(has_shape(held_shapes(0), "gone-with-it"));
  EXPECT_TRUE(has_shape(held_shapes(0), "mine"));
  const Json stored = window->drawings_glue().parse_drawings_payload(store->get_kv("drawings:EURUSD", "").value_or(""));
  EXPECT_FALSE(has_shape(stored.value("shapes", Json::array()), "gone-with-it"));
  const std::optional<DrawingRecord> row = store->get_drawing_row("gone-with-it");
  ASSERT_TRUE(row);
  // The row is marked as deleted and not removed, so it can still be read back here.
  EXPECT_TRUE(row->deleted_at.has_value());
}

TEST_F(MoneyPassFixture, ClosedPositionsGoAtTheirAccountsFirstPollAndOtherAccountsStay) {
  const long long open_ticket = open_buy(1.095);
  const std::string other = "trade-account:vantrel:demo:2002";
  // Saves to the store only, as if an earlier run had left the state. The pass has to find closed
  // positions there too, not just among those it holds in memory.
  const auto persist = [&](const std::string& account, long long ticket) {
    const std::string id = _mm_position_uid(Json(account), Json(ticket));
    mm()._mm_save_persisted_position_state(
        id, Json{{"uid", id}, {"ticket", ticket}, {"account_key", account}, {"symbol", "EURUSD"},
                 {"entry", 1.1}, {"initial_sl", 1.095}, {"auto_rr_created", true}});
    return id;
  };
  const std::string closed = persist(key(), 999001);
  const std::string elsewhere = persist(other, 999002);
  const std::string still_open = persist(key(), open_ticket);
  // The rows list the open ticket alone. The state under 999001 has the polled account's key and
  // no row, so it goes; 999002 has no row either, but these rows say nothing about its account.
  mm()._process_money_management_positions(rows());
  EXPECT_TRUE(mm()._mm_get_persisted_position_state(closed).empty());
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(elsewhere).empty());
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(still_open).empty());
  EXPECT_TRUE(mm().has_position_state(still_open));
}

// An empty row list normally means that everything on the account was closed. Without an account
// key it proves nothing about any account, so the pass must not delete on the strength of it.
TEST_F(MoneyPassFixture, APassWithoutAnAccountKeyLeavesEveryStoredState) {
  const long long ticket = open_buy(1.095);
  mm()._process_money_management_positions(rows());
  // Taken before the account changes, because uid() would build a different id once key() is
  // empty.
  const std::string mine = uid(ticket);
  ASSERT_FALSE(mm()._mm_get_persisted_position_state(mine).empty());
  const std::string theirs = _mm_position_uid(Json("trade-account:vantrel:demo:2002"), Json(5));
  mm()._mm_save_persisted_position_state(theirs, Json{{"uid", theirs}, {"ticket", 5}, {"symbol", "EURUSD"},
                                                      {"account_key", "trade-account:vantrel:demo:2002"}});
  // Data only: no account can trade, so the monitor has no key.
  window->trade_accounts()._select_trade_account_vantrel();
  ASSERT_TRUE(key().empty());
  mm()._process_money_management_positions(Json::array());
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(mine).empty());
  EXPECT_FALSE(mm()._mm_get_persisted_position_state(theirs).empty());
}

// The stored state carries the original entry, stop and registration time across a restart. Rows
// that have changed since then must not redefine the position's initial risk.
TEST_F(MoneyPassFixture, ANewWindowTakesTheStoredStatesUpAgain) {
  const long long ticket = open_buy(1.095);
  hold(0, Json::array({snapshot("kept", ticket, 0)}));
  mm()._process_money_management_positions(rows());
  const Json first = mm().position_state(uid(ticket));
  ASSERT_EQ(first.value("auto_rr_created", false), true);
  const std::string id = uid(ticket);

  open_window();
  ASSERT_FALSE(mm().has_position_state(id));
  const Json stored = mm()._mm_get_persisted_position_state(id);
  EXPECT_EQ(stored.value("auto_rr_created", false), true);
  EXPECT_EQ(stored.value("auto_rr_snapshot_verified", false), true);
  EXPECT_EQ(stored.value("auto_rr_candles_applied", 0), 3);
  // A value that changes at every poll is left out of what is saved, which spares the store a
  // write each time.
  EXPECT_FALSE(stored.contains("last_seen_ms"));
  // The demo moved its entry: the stored entry and stop still rule.
  Json moved = rows();
  for (Json& row : moved) {
    // An entry of 1.2 with a stop of 1.19 would double the risk distance from 0.005 to 0.01, so
    // taking the row's values would show below.
    row["price_open"] = 1.2;
    row["sl"] = 1.19;
  }
  mm()._process_money_management_positions(moved);
  const Json again = mm().position_state(id);
  ASSERT_FALSE(again.empty());
  EXPECT_DOUBLE_EQ(again.value("entry", 0.0), 1.1);
  EXPECT_DOUBLE_EQ(again.value("initial_sl", 0.0), 1.095);
  // The two sides use different fallbacks, so the key missing from both states cannot pass as
  // equal.
  EXPECT_DOUBLE_EQ(again.value("risk_distance", 0.0), first.value("risk_distance", -1.0));
  EXPECT_EQ(again.value("registered_ms", 0LL), first.value("registered_ms", -1LL));
  EXPECT_EQ(again.value("discovered_via", ""), "poll");
}

TEST_F(MoneyPassFixture, ThePositionsMonitorsPollRunsThePass) {
  const long long ticket = open_buy(1.095);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  // Nothing in this test calls the pass directly: the poll is scheduled, its rows come back
  // through the event loop, and the state appears only if the monitor hands them on.
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return mm().has_position_state(uid(ticket)); }, 10000));
  EXPECT_EQ(mm().position_state(uid(ticket)).value("discovered_via", ""), "poll");
}

// ---- the snapshots drawn by the charts' views

TEST_F(MoneyPassFixture, AFiveCandleSnapshotIsDeletedAndDrawnAgainWithThree) {
  set_settings(Json{{"defaults", {{"auto_rr", {{"enabled", true}, {"candles", 5}}}}}});
  const long long ticket = open_buy(1.095);
  hold(0, Json::array({snapshot("five", ticket, 0, 5)}));
  store->upsert_drawings_batch({DrawingRecord{"five", "EURUSD", "rr", 1, "{}", "{}", std::nullopt}});
  mm()._process_money_management_positions(rows());
  // A snapshot whose span agrees with the settings is adopted as it is. Changing the setting to
  // three candles is what makes the same shape outdated at the next pass.
  ASSERT_EQ(mm().position_state(uid(ticket)).value("auto_rr_candles_applied", 0), 5);

  set_settings(Json{{"defaults", {{"auto_rr", {{"enabled", true}, {"candles", 3}}}}}});
  mm()._process_money_management_positions(rows());
  const Json state = mm().position_state(uid(ticket));
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_EQ(state.value("auto_rr_candles_applied", 0), 3);
  EXPECT_FALSE(has_shape(held_shapes(0), "five"));
  const Json found = mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1);
  EXPECT_EQ(found.value("candles", 0), 3);
  // The fallback is the old id, so finding no snapshot fails as well as finding the old one.
  EXPECT_NE(found.value("shape_id", std::string("five")), "five");
  const std::optional<DrawingRecord> row = store->get_drawing_row("five");
  ASSERT_TRUE(row);
  EXPECT_TRUE(row->deleted_at.has_value());
}

// With nothing held beforehand, the first pass draws the snapshot itself, starting at the
// position's open time and with the default span of three candles.
TEST_F(MoneyPassFixture, AVanishedSnapshotIsDrawnAgainAtTheNextStep) {
  const long long ticket = open_buy(1.095);
  mm()._process_money_management_positions(rows());
  const Json drawn = mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1);
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.value("open_time", 0LL), open_time_of(ticket));
  EXPECT_EQ(drawn.value("candles", 0), 3);
  // Gone from every held payload, as when another device's drawings replaced them.
  mm()._mm_remove_auto_rr_from_cached_drawings(mm().position_state(uid(ticket)));
  ASSERT_TRUE(mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1).empty());
  // A demo position gets no three-second grace, so a single pass both notices the loss and draws
  // the snapshot again.
  clock.advance_ms(2000);
  mm()._process_money_management_positions(rows());
  EXPECT_EQ(mm().position_state(uid(ticket)).value("auto_rr_created", false), true);
  EXPECT_FALSE(mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1).empty());
}

// The pass takes the state up again only after a step that wrote it: what
// the drawing step wrote stays, and so does what a later poll set itself.
TEST_F(MoneyPassFixture, ThePassKeepsWhatItsDrawingStepWroteAndWhatEachPollSets) {
  const long long ticket = open_buy(1.095);
  const qint64 first = clock.wall_ms();
  mm()._process_money_management_positions(rows());
  // Read back from the map after the pass, so it holds the pass's own values and those the drawing
  // step wrote during it. Were the pass to write back a copy taken before that step, the created
  // flag and the attempt time would be lost.
  const Json drawn = mm().position_state(uid(ticket));
  EXPECT_EQ(drawn.value("auto_rr_created", false), true);
  EXPECT_EQ(drawn.value("auto_rr_last_attempt_ms", 0LL), first) << "the drawing step's own write";
  EXPECT_EQ(drawn.value("last_seen_ms", 0LL), first);

  clock.advance_ms(1500);
  const unsigned long long before = mm().states_revision();
  mm()._process_money_management_positions(rows());
  const Json again = mm().position_state(uid(ticket));
  // Even a poll that merely saw the position again counts as a change of the states.
  EXPECT_NE(mm().states_revision(), before);
  EXPECT_EQ(again.value("last_seen_ms", 0LL), first + 1500);
  EXPECT_EQ(again.value("auto_rr_last_attempt_ms", 0LL), first) << "nothing drawn again";
  // Starts from the whole state after the first pass and changes just what the second may change,
  // so the comparison also catches a key that was added, lost or altered by mistake.
  Json expected = drawn;
  expected["last_seen_ms"] = first + 1500;
  expected["auto_rr_time_verified"] = true;  // the drawing's open time, checked once it is there
  EXPECT_EQ(again, expected) << "a poll that only saw the position again";

  clock.advance_ms(1500);
  mm()._process_money_management_positions(rows());
  // By the third pass the time check is done, and last_seen_ms is the one value that still moves.
  expected["last_seen_ms"] = first + 3000;
  EXPECT_EQ(mm().position_state(uid(ticket)), expected) << "a settled poll";
}

// Settled passes keep the presence they found; whatever it was read from,
// changed between two polls, changes it at the next one.
TEST_F(MoneyPassFixture, ASettledPresenceFollowsEachChangeAtTheNextPoll) {
  // The change is made between two polls, and the check looks at the state after exactly one more.
  // A presence kept from the settled polls would therefore show as a stale result.
  struct Case {
    const char* name;
    std::function<void(long long ticket)> change;
    std::function<void(long long ticket, const Json& state)> check;
  };
  const auto moved = [this](long long ticket) {
    Json shape = snapshot("mine", ticket, 0);
    // Entry and stop both move up by 0.002, so the risk distance stays 0.005 and only the levels
    // tell the shapes apart.
    shape["p1"] = 1.102;
    shape["p2"] = 1.097;
    return shape;
  };
  // The drawing step draws a missing snapshot at once (it never tried), so a
  // snapshot seen again is one drawn at this poll.
  const auto drawn_now = [this](long long ticket, const Json& state) {
    EXPECT_EQ(state.value("auto_rr_created", false), true);
    // An attempt time equal to the current clock means that the drawing happened in this very
    // poll, since the clock moved on before the change was made.
    EXPECT_EQ(state.value("auto_rr_last_attempt_ms", 0LL), clock.wall_ms());
    EXPECT_NE(mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1).value("shape_id", std::string("mine")),
              "mine");
  };
  const std::vector<Case> cases = {
      {"the snapshot deleted from the chart's drawings", [this](long long) { hold(0, Json::array()); }, drawn_now},
      {"the snapshot moved to other levels",
       [this, moved](long long ticket) { hold(0, Json::array({moved(ticket)})); },
       [](long long, const Json& state) {
         // A held snapshot that was moved rules over the registered levels: the state takes its
         // entry and stop from the shape.
         EXPECT_DOUBLE_EQ(state.value("entry", 0.0), 1.102);
         EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), 1.097);
       }},
      {"another span in the settings",
       [this](long long) { set_settings(Json{{"defaults", {{"auto_rr", {{"enabled", true}, {"candles", 5}}}}}}); },
       [this, drawn_now](long long ticket, const Json& state) {
         drawn_now(ticket, state);
         EXPECT_EQ(state.value("auto_rr_candles_applied", 0), 5);
         EXPECT_FALSE(has_shape(held_shapes(0), "mine")) << "a snapshot of the old span goes";
       }},
      {"the state told it has no snapshot while the drawing stays",
       [this](long long ticket) {
         // Works on a copy and sets it back, so the map's state contradicts the drawing, which is
         // left in place.
         Json state = mm().position_state(uid(ticket));
         state["auto_rr_created"] = false;
         state["auto_rr_snapshot_verified"] = false;
         mm().set_position_state(uid(ticket), state);
       },
       [this](long long ticket, const Json& state) {
         EXPECT_EQ(state.value("auto_rr_created", false), true);
         EXPECT_EQ(state.value("auto_rr_snapshot_verified", false), true);
         // The key has to be there with the value 0: the fallback of -1 would expose a missing
         // one. A zero shows that the snapshot was found and adopted without a drawing attempt.
         EXPECT_EQ(state.value("auto_rr_last_attempt_ms", -1LL), 0) << "taken up again, not drawn";
         EXPECT_EQ(mm()._mm_find_cached_auto_rr_snapshot(identity(ticket), 1).value("shape_id", ""), "mine");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new window and a new position, so no presence remembered in memory
    // carries over from the case before.
    open_window();
    const long long ticket = open_buy(1.095);
    hold(0, Json::array({snapshot("mine", ticket, 0)}));
    // Several polls with nothing changed in between let the state settle; after a single one, the
    // next poll might look afresh anyway and the case would prove little.
    for (int poll = 0; poll < 4; ++poll) {
      clock.advance_ms(500);
      mm()._process_money_management_positions(rows());
    }
    const Json settled = mm().position_state(uid(ticket));
    ASSERT_EQ(settled.value("auto_rr_created", false), true);
    // Fixes the starting level, so the entry of 1.102 in the moved case is known to come from the
    // change.
    ASSERT_DOUBLE_EQ(settled.value("entry", 0.0), 1.1);
    clock.advance_ms(500);
    c.change(ticket);
    mm()._process_money_management_positions(rows());
    c.check(ticket, mm().position_state(uid(ticket)));
    // Closes the position and empties the settings, so the next case lists only its own row and
    // starts from the default span. The drawings need no such step, as hold() replaces what slot 0
    // has.
    demo_position_close_call("demo:1001", ticket, "EURUSD", Json());
    set_settings(Json::object());
  }
}

TEST_F(MoneyPassFixture, ABrokerPositionWaitsForTheBrokerTimeBeforeItsSnapshotIsDrawn) {
  const std::string broker = "trade-account:broker:7";
  const long long ticket = 77;
  const long long opened = 1'700'007'200;  // on the broker's clock, two hours ahead of UTC
  // The demo does not know this position, so its lines and its state are put in by hand and the
  // drawing step is called directly instead of running the pass over rows.
  PositionLinesRequest lines;
  lines.chart_id = 1;
  lines.symbol = "EURUSD";
  lines.ticket = ticket;
  lines.entry = 1.1;
  lines.sl = 1.095;
  lines.side = "buy";
  lines.volume = 0.1;
  lines.account_key = broker;
  lines.flush_delay_ms = -1;
  window->trade_rays().create_lines_for_position(lines);
  const std::string id = _mm_position_uid(Json(broker), Json(ticket));
  const Json state{{"uid", id},        {"ticket", ticket},     {"account_key", broker}, {"symbol", "EURUSD"},
                   {"side", "buy"},     {"entry", 1.1},         {"initial_sl", 1.095},   {"chart_id", 1},
                   {"open_time", opened}, {"mm", {{"auto_rr_enabled", true}, {"auto_rr_candles", 3}}}};
  mm().set_position_state(id, state);
  mm()._mm_apply_auto_rr_for_state(state);
  Json failed = mm().position_state(id);
  EXPECT_EQ(failed.value("auto_rr_failed", false), true);
  // The open time cannot be placed on the chart without the broker's offset. The step records why
  // it gave up and draws nothing, where a guess would put the snapshot at the wrong bar.
  EXPECT_EQ(failed.value("auto_rr_failed_reason", ""), "broker_time_unavailable");
  EXPECT_EQ(status_message(), "Auto RR skipped: broker time is not available for this position.");
  const AutoRrIdentity who{id, ticket, broker, "EURUSD"};
  EXPECT_TRUE(mm()._mm_find_cached_auto_rr_snapshot(who, 1).empty());

  window->trade_accounts().remember_broker_time_context(Json{{"broker_utc_offset_sec", 7200}}, broker);
  failed = mm()._mm_reconcile_auto_rr_shape_presence(failed);
  // Once the offset is known, the reconcile withdraws the failure, which lets the next drawing
  // step try again.
  EXPECT_EQ(failed.value("auto_rr_failed", true), false);
  // The reconcile returns the changed state, so it is put into the map before the drawing step
  // runs.
  mm().set_position_state(id, failed);
  clock.advance_ms(2000);
  mm()._mm_apply_auto_rr_for_state(failed);
  EXPECT_EQ(mm().position_state(id).value("auto_rr_created", false), true);
  const Json found = mm()._mm_find_cached_auto_rr_snapshot(who, 1);
  ASSERT_FALSE(found.empty());
  // The drawing is kept in UTC: 1,700,007,200 on the broker's clock less 7,200 gives
  // 1,700,000,000.
  EXPECT_EQ(found.value("open_time", 0LL), opened - 7200);
}

// The start of a held snapshot may differ from the open by one second, which allows for rounding
// between time sources. At two seconds the shape is replaced by one that starts exactly at the
// open.
TEST_F(MoneyPassFixture, ASnapshotTwoSecondsOffTheOpenIsRedrawnAndOneSecondOffIsKept) {
  const long long late = open_buy(1.095);
  const long long close_enough = open_buy(1.094);
  // Both shapes differ from a fresh drawing in their start time, at open + 2 and open + 1, and go
  // through the same pass, so the different outcomes come from the tolerance.
  hold(0, Json::array({snapshot("late", late, 0, 3, open_time_of(late) + 2),
                       snapshot("close-enough", close_enough, 0, 3, open_time_of(close_enough) + 1)}));
  mm()._process_money_management_positions(rows());
  const Json redrawn = mm()._mm_find_cached_auto_rr_snapshot(identity(late), 1);
  ASSERT_FALSE(redrawn.empty());
  // A new id shows that the shape was replaced and not shifted in place.
  EXPECT_NE(redrawn.value("shape_id", std::string("late")), "late");
  EXPECT_EQ(redrawn.value("open_time", 0LL), open_time_of(late));
  const Json kept = mm()._mm_find_cached_auto_rr_snapshot(identity(close_enough), 1);
  EXPECT_EQ(kept.value("shape_id", ""), "close-enough");
  EXPECT_EQ(mm().position_state(uid(close_enough)).value("auto_rr_time_verified", false), true);
}

}  // namespace pass_test
}  // namespace vantrel
