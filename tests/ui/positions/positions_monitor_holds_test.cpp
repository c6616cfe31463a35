/*
 * Checks how long a recently closed, opened, cancelled or partly closed ticket overrides what a
 * broker listing says. The first five tests call the monitor's hold methods directly: one call
 * records a hold, others ask for it, filter rows by it or merge it into a listing. The last test
 * sets a loopback relay's listing, runs a poll and reads the rows the monitor then shows. The
 * fixture builds a real window on a temporary store and a manual clock, so a hold ends when a test
 * moves the time, not while it runs.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {
namespace positions_monitor_holds_test {

// The last test selects remote account 3 and expects its polls to use the holds under KEY_A, so
// the key must stay the selection with "trade-account:" before it.
constexpr const char* KEY_A = "trade-account:vantrel:remote:3";
constexpr const char* KEY_B = "trade-account:vantrel:remote:4";

// The volume defaults to 1.0, so a merged row that shows 0.3 or 0.4 must have taken it from a
// hold.
Json row(long long ticket, double volume = 1.0) {
  return {{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", volume}};
}

// Keeps the order of the rows, so comparisons also check where a row was put back.
std::vector<long long> tickets(const Json& rows) {
  std::vector<long long> out;
  for (const Json& r : rows) out.push_back(r.value("ticket", 0LL));
  return out;
}

struct HoldsFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
  }
  void TearDown() override {
    // The window works on the store and the clock, so it goes before the base fixture takes the
    // store down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  PositionsMonitor& monitor() {
    PositionsMonitor* m = window->positions_monitor();
    EXPECT_NE(m, nullptr);
    return *m;
  }

  // Declared before the window, which keeps a pointer to it, so it is destroyed after the window.
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<MainWindow> window;
};

TEST_F(HoldsFixture, HoldsAskedForZeroLastTheirLeastDuration) {
  PositionsMonitor& m = monitor();
  struct Case {
    const char* name;
    qint64 least_ms;
    std::function<void()> mark;
    std::function<bool()> held;
  };
  // The durations asked for are 0 or, for the cancel, -5; each kind raises them to its own floor,
  // so the cancel still lasts 1,000 ms.
  const std::vector<Case> cases{
      {"close", 250, [&] { m._mark_recently_closed_position_hold(11, 0); },
       [&] { return m._position_close_hold_active(11); }},
      {"visual open", 1500, [&] { m._remember_broker_visual_open_hold(KEY_A, {12}, 0); },
       [&] { return m._broker_visual_open_hold_active(KEY_A, 12); }},
      {"cancel", 1000, [&] { m._mark_recently_canceled_pending_hold("tag-13", 13, "EURUSD", KEY_A, -5); },
       [&] { return m._pending_cancel_hold_active("tag-13", 13, "EURUSD", KEY_A); }},
      {"partial close", 500, [&] { m._remember_broker_partial_close_hold(KEY_A, 14, 0.3, 0); },
       [&] { return m._broker_partial_close_hold_for(KEY_A, 14).active(); }},
  };
  for (const Case& c : cases) {
    const qint64 start = clock.wall_ms();
    c.mark();
    // The partial-close hold still counts at its end time; the others end before it.
    const qint64 last_held = std::string(c.name) == "partial close" ? c.least_ms : c.least_ms - 1;
    // With "close" the hold is active at 249 ms and over at 250; with "partial close" it is active
    // at 500 and over at 501.
    clock.set_wall_ms(start + last_held);
    EXPECT_TRUE(c.held()) << c.name;
    clock.set_wall_ms(start + last_held + 1);
    EXPECT_FALSE(c.held()) << c.name;
    // At the start time the hold would count again if its record were still there, so this shows
    // that the record was removed once its time had passed.
    clock.set_wall_ms(start);
    EXPECT_FALSE(c.held()) << c.name << ": a passed hold is gone, not just inactive";
    clock.advance_ms(60'000);
  }
  // Nothing is held for a ticket that is not a position's.
  m._mark_recently_closed_position_hold(0);
  // Tickets of zero or below, and expected volumes of zero or below, record nothing, whatever the
  // duration.
  m._remember_broker_visual_open_hold(KEY_A, {0, -3});
  m._remember_broker_partial_close_hold(KEY_A, 0, 0.5);
  m._remember_broker_partial_close_hold(KEY_A, 15, 0.0);
  m._remember_broker_partial_close_hold(KEY_A, 16, -1.0);
  EXPECT_FALSE(m._position_close_hold_active(0));
  EXPECT_FALSE(m._broker_visual_open_hold_active(KEY_A, 0));
  EXPECT_FALSE(m._broker_partial_close_hold_for(KEY_A, 15).active());
  EXPECT_FALSE(m._broker_partial_close_hold_for(KEY_A, 16).active());
}

TEST_F(HoldsFixture, HoldsReachAcrossAccountsAsTheirKeysSay) {
  PositionsMonitor& m = monitor();
  // A close hold is by ticket alone: the same ticket of another account is hidden too.
  m._mark_recently_closed_position_hold(21);
  // Three of the five entries go: both rows of ticket 21 and the string, which is no row at all. A
  // row without a ticket cannot match a hold and stays.
  const Json rows = Json::array({row(21), Json{{"ticket", 21}, {"account_key", KEY_B}}, "not a row",
                                 Json{{"symbol", "EURUSD"}}, Json{{"position", 22}}});
  const Json kept = m._filter_recently_closed_positions(rows);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0], (Json{{"symbol", "EURUSD"}}));
  EXPECT_EQ(kept[1], (Json{{"position", 22}}));

  // A visual-open hold under the empty key holds for every account; one under A only for A.
  m._remember_broker_visual_open_hold("", {31});
  m._remember_broker_visual_open_hold(KEY_A, {32});
  EXPECT_TRUE(m._broker_visual_open_hold_active(KEY_B, 31));
  EXPECT_TRUE(m._broker_visual_open_hold_active("trade-account:vantrel:demo:9", 31));
  EXPECT_TRUE(m._broker_visual_open_hold_active(KEY_A, 32));
  // Both entries are written: an account that remembers under A also fills the empty key.
  EXPECT_TRUE(m._broker_visual_open_hold_active(KEY_B, 32));

  // A partial-close hold under A is found under B and under the empty key, with its record.
  const qint64 set_at = clock.wall_ms();
  // Without a duration the hold lasts 5,000 ms. It is found under other keys, but its record still
  // names the account it was made for.
  m._remember_broker_partial_close_hold(KEY_A, 41, 0.3);
  for (const std::string key : {std::string(KEY_B), std::string()}) {
    const PartialCloseHold hold = m._broker_partial_close_hold_for(key, 41);
    ASSERT_TRUE(hold.active()) << key;
    EXPECT_EQ(hold.account_key, KEY_A);
    EXPECT_DOUBLE_EQ(hold.expected_volume, 0.3);
    EXPECT_EQ(hold.until_ms, set_at + 5000);
  }
  // The end time itself still counts, so the hold is found at 5,000 ms and gone at 5,001.
  clock.advance_ms(5000);
  EXPECT_TRUE(m._broker_partial_close_hold_for(KEY_B, 41).active());
  clock.advance_ms(1);
  EXPECT_FALSE(m._broker_partial_close_hold_for(KEY_B, 41).active());
  // A clear removes every copy.
  m._remember_broker_partial_close_hold(KEY_A, 42, 0.3);
  m._clear_broker_partial_close_hold(KEY_A, 42);
  EXPECT_FALSE(m._broker_partial_close_hold_for("", 42).active());
}

TEST_F(HoldsFixture, AnEmptySnapshotIsIgnoredOnlyWhileAPreviousOpeningIsHeld) {
  PositionsMonitor& m = monitor();
  const qint64 opened = clock.wall_ms();
  m._remember_broker_visual_open_hold(KEY_A, {51});
  const Json previous = Json::array({row(50), row(51)});
  // The opening hold with its default duration is still running at 11 s and over by 13 s.
  clock.set_wall_ms(opened + 11'000);
  EXPECT_TRUE(m._broker_should_hold_empty_position_snapshot(KEY_A, previous, Json::array()));
  // The next three checks each break one condition: the new list is not empty, there were no
  // previous rows, or the one previous row, 50, has no opening hold.
  EXPECT_FALSE(m._broker_should_hold_empty_position_snapshot(KEY_A, previous, Json::array({row(50)})));
  EXPECT_FALSE(m._broker_should_hold_empty_position_snapshot(KEY_A, Json::array(), Json::array()));
  EXPECT_FALSE(m._broker_should_hold_empty_position_snapshot(KEY_A, Json::array({row(50)}), Json::array()));
  clock.set_wall_ms(opened + 13'000);
  EXPECT_FALSE(m._broker_should_hold_empty_position_snapshot(KEY_A, previous, Json::array()));
}

TEST_F(HoldsFixture, ACancelWithoutTicketIsHeldByTagAndSymbolOnly) {
  using Key = PositionsMonitor::PendingCancelHoldKey;
  // Tag and account are trimmed. With a ticket the symbol is left out, and ticket and tag each get
  // a key for the account and one for the empty account.
  EXPECT_EQ(PositionsMonitor::_pending_cancel_hold_keys(" T1 ", 77, "eurusd", " A "),
            (std::vector<Key>{{"ticket", "A", "77"}, {"ticket", "", "77"}, {"tag", "A", "T1"}, {"tag", "", "T1"}}));
  // With neither tag nor ticket the symbol is the last resort, in upper case and under its own
  // account alone, since it would match far too much under the empty one.
  EXPECT_EQ(PositionsMonitor::_pending_cancel_hold_keys("", 0, "eurusd", "A"),
            (std::vector<Key>{{"symbol", "A", "EURUSD"}}));
  EXPECT_TRUE(PositionsMonitor::_pending_cancel_hold_keys("", 0, "", "A").empty());

  PositionsMonitor& m = monitor();
  // With ticket 0 the mark holds the tag and also the symbol, which the third order below relies
  // on.
  m._mark_recently_canceled_pending_hold("T1", 0, "eurusd", KEY_A);
  const Json orders = Json::array({
      Json{{"client_tag", "T1"}, {"ticket", 90}, {"symbol", "GBPUSD"}},          // by tag
      Json{{"comment", "vantrel-kelm:T1"}, {"order", 91}, {"symbol", "XAUUSD"}},  // tag from the comment
      Json{{"instrument", "eurusd"}},                                             // by symbol, no ticket
      Json{{"ticket", 92}, {"symbol", "EURUSD"}, {"comment", "vantrel-kelm:T2"}},  // listed with a ticket
      Json{{"ticket", 93}, {"symbol", "EURUSD"}, {"account_key", KEY_B}},
  });
  // Order 92 has the held symbol but also a ticket, and the symbol hold matches rows without one.
  // Order 93 has a ticket and another account, so both stay.
  const Json kept = m._filter_recently_canceled_pending_orders(orders, KEY_A);
  EXPECT_EQ(kept, Json::array({orders[3], orders[4]}));
  // Under another account only the tag, held under the empty key too, still matches.
  EXPECT_TRUE(m._pending_cancel_hold_active("T1", 0, "", KEY_B));
  EXPECT_FALSE(m._pending_cancel_hold_active("", 0, "EURUSD", KEY_B));
  // A row without an account key of its own reads the given one.
  EXPECT_TRUE(m._pending_order_row_cancel_hold_active(Json{{"symbol", "EURUSD"}, {"account_key", KEY_A}}, ""));
}

TEST_F(HoldsFixture, ThePollMergePutsHeldRowsBackAndSaysWhatClosed) {
  PositionsMonitor& m = monitor();
  // {1, 2} -> {2} with a partial-close hold on 1 expecting 0.3 lots.
  m._remember_broker_partial_close_hold(KEY_A, 1, 0.3);
  // Ticket 1 is missing from the new list, but its partial-close hold says 0.3 lots remain. The
  // previous row is put back behind the listed ones, with volume and qty set to 0.3 and the ticket
  // filled in as position and id.
  PollMerge merge = m._broker_live_positions_with_partial_holds(KEY_A, Json::array({row(1), row(2)}),
                                                                Json::array({row(2)}));
  EXPECT_EQ(tickets(merge.rows), (std::vector<long long>{2, 1}));
  EXPECT_DOUBLE_EQ(merge.rows[1]["volume"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(merge.rows[1]["qty"].get<double>(), 0.3);
  EXPECT_EQ(merge.rows[1]["position"], 1);
  EXPECT_EQ(merge.rows[1]["id"], 1);
  EXPECT_EQ(merge.previous_tickets, (std::vector<long long>{1, 2}));
  // The new tickets are taken after the merge and in ascending order, so 1 is among them although
  // the broker listed 2 alone.
  EXPECT_EQ(merge.new_tickets, (std::vector<long long>{1, 2}));
  EXPECT_EQ(merge.closed_tickets, (std::vector<long long>{1}));
  EXPECT_EQ(merge.held_tickets, (std::vector<long long>{1}));
  // Ticket 1 counts as closed and as held; the effective list leaves held tickets out, so nothing
  // would be treated as a finished trade.
  EXPECT_TRUE(merge.effective_closed_tickets.empty());

  // An empty list while ticket 8 was just opened keeps 8; 7 (not held) closes.
  m._remember_broker_visual_open_hold(KEY_A, {8});
  merge = m._broker_live_positions_with_partial_holds(KEY_A, Json::array({row(7), row(8)}), Json::array());
  EXPECT_EQ(tickets(merge.rows), (std::vector<long long>{8}));
  // Unlike a partly closed ticket, one kept by its opening hold is not counted as closed: 8 is
  // held, and 7 is in both closed lists.
  EXPECT_EQ(merge.closed_tickets, (std::vector<long long>{7}));
  EXPECT_EQ(merge.held_tickets, (std::vector<long long>{8}));
  EXPECT_EQ(merge.effective_closed_tickets, (std::vector<long long>{7}));

  // {5} -> {6} without holds.
  merge = m._broker_live_positions_with_partial_holds(KEY_A, Json::array({row(5)}), Json::array({row(6)}));
  EXPECT_EQ(tickets(merge.rows), (std::vector<long long>{6}));
  EXPECT_EQ(merge.previous_tickets, (std::vector<long long>{5}));
  EXPECT_EQ(merge.new_tickets, (std::vector<long long>{6}));
  EXPECT_EQ(merge.closed_tickets, (std::vector<long long>{5}));
  EXPECT_TRUE(merge.held_tickets.empty());
  EXPECT_EQ(merge.effective_closed_tickets, (std::vector<long long>{5}));
}

// The holds on the real poll: a relay that lists what the test says.
struct ListingRelay {
  ListingRelay() {
    relay.set_answer([this](const Json& request) {
      // The lock keeps a request from reading the lists while the test replaces them.
      std::lock_guard<std::mutex> hold(mu);
      if (request.value("cmd", "") == "positions.list")
        return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", positions}}}});
      if (request.value("cmd", "") == "orders.pending")
        return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", orders}}}});
      return test::LoopbackRelayReply::ok();
    });
  }
  // Replaces both lists, so leaving out the second argument also empties the pending orders.
  void list(Json rows, Json pending = Json::array()) {
    std::lock_guard<std::mutex> hold(mu);
    positions = std::move(rows);
    orders = std::move(pending);
  }
  test::LoopbackRelay relay;
  std::mutex mu;
  Json positions = Json::array();
  Json orders = Json::array();
};

TEST_F(HoldsFixture, ThePollShowsWhatTheHoldsKeepAndTheStopForgetsManagedStates) {
  ListingRelay listing;
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state("vantrel:remote:3", false);
  accounts.set_session(Json("s-1"), listing.relay.host(), listing.relay.port(), 3);
  PositionsMonitor& m = monitor();
  const auto poll = [&](bool force = false) {
    // The count is taken first, so the wait ends after a new worker has run and not merely because
    // none is running.
    const int before = m.workers_started();
    m._schedule_live_trades_poll(force, false);
    EXPECT_TRUE(wait_until([&] { return m.workers_started() > before && !m.poll_inflight(); }, 5000));
  };
  const auto shown = [&] { return tickets(*m.live_trades_positions()); };

  // The first snapshot holds every opening; a close hold hides a listed ticket.
  m._mark_recently_closed_position_hold(2);
  listing.list(Json::array({row(1), row(2), row(3)}));
  poll(true);
  EXPECT_EQ(shown(), (std::vector<long long>{1, 3}));
  EXPECT_TRUE(m._broker_visual_open_hold_active(KEY_A, 3));

  // An empty list within the opening hold keeps the lines; a partial close keeps 1 at its new volume.
  listing.list(Json::array());
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{1, 3}));
  // Ends the opening holds of the first poll, so that ticket 1 can be kept by its partial-close
  // hold alone.
  clock.advance_ms(12'000);
  m._remember_broker_partial_close_hold(KEY_A, 1, 0.4);
  listing.list(Json::array({row(3)}));
  poll();
  ASSERT_EQ(shown(), (std::vector<long long>{3, 1}));
  EXPECT_DOUBLE_EQ((*m.live_trades_positions())[1]["volume"].get<double>(), 0.4);
  clock.advance_ms(5001);
  poll();
  EXPECT_EQ(shown(), (std::vector<long long>{3}));

  // A cancelled order is not shown again while its hold lasts.
  m._mark_recently_canceled_pending_hold("", 501, "EURUSD", KEY_A);
  listing.list(Json::array({row(3)}), Json::array({Json{{"ticket", 501}, {"type", 2}, {"symbol", "EURUSD"}},
                                                   Json{{"ticket", 502}, {"type", 2}, {"symbol", "EURUSD"}}}));
  // The clock has not moved since the last poll; forcing this one makes it list the orders too.
  poll(true);
  ASSERT_EQ(m.live_pending_orders()->size(), 1u);
  EXPECT_EQ((*m.live_pending_orders())[0]["ticket"], 502);

  // A stop forgets the money-management states of the positions.
  window->money_management().set_position_state("trade-account:vantrel:remote:3:3", Json{{"chart_id", 1}});
  accounts._select_trade_account_vantrel();
  EXPECT_TRUE(m.live_trades_positions()->empty());
  EXPECT_FALSE(window->money_management().has_position_state("trade-account:vantrel:remote:3:3"));
}

}  // namespace positions_monitor_holds_test
}  // namespace vantrel
