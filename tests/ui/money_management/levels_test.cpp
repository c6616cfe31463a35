// Money management's default take profit and trailing stop on the real
// window: the modifies go through the window's position modify to the demo
// broker in process, whose positions show what was sent.
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_command_rules.h"
#include "core/json.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "trading/money/mm_position_state.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window_trade_execution.h"

namespace vantrel {
namespace levels_test {

// Runs money management's passes by hand on demo buys and checks the outcome in three places: the
// demo's position row, the stored position state and the window's status bar messages. Modifies
// finish asynchronously, so expected results are awaited through the event loop, while the wait
// between attempts is driven by advancing the fixture's clock. Most tests write the position state
// themselves; one lets the window register it after a modify. DEMO ends in the same account key
// that uid() and the handwritten states use.
const RelayCommandRunner::Endpoint DEMO{"demo-local", 1, "demo:1001"};

// The symbol and the demo repo are in place before the window opens, and the account is selected
// before the first quotes arrive.
struct MoneyLevelsFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    open();
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    window->trade_accounts()._select_trade_account_demo("1001");
    // The demo quotes a symbol from its second price on.
    quote(1.0999, 1.1);
    quote(1.0999, 1.1);
    // Drops whatever setup showed in the status bar, so the message counts start from zero in each
    // test.
    messages.clear();
  }
  // The repo goes last, so it is still installed while the base fixture tears down.
  void TearDown() override {
    test::TradeAccountsWindowFixture::TearDown();
    _install_repo(nullptr);
  }
  MoneyManagement& mm() { return window->money_management(); }
  void quote(double bid, double ask) {
    // Each quote gets its own M1 bar, 60 seconds after the previous one, so a later price never
    // lands on an earlier bar time.
    bar_time += 60;
    demo_push_live_bar("EURUSD", "M1",
                       Json{{"time", bar_time}, {"open", bid}, {"high", bid}, {"low", bid}, {"close", bid},
                            {"bid", bid}, {"ask", ask}});
  }
  // A demo buy filled at 1.1000 with its stop at 1.0950, under money management.
  long long open_buy(const Json& mm_settings) {
    const Result<Json> opened =
        window->trade_accounts().commands()._proxy_order_create_blocking(DEMO, "EURUSD", "buy", 0.1, std::nullopt, 1.095);
    EXPECT_TRUE(opened.ok) << opened.error;
    // Ticket 0 takes the first EURUSD row, which is the right one because a test opens a single
    // position.
    const long long ticket = open_position_row_ticket(row_of(0));
    // Entry and risk are written here rather than read from the demo's row, and the expected
    // levels follow from them: a take profit value of 2 gives 1.1 + 2 × 0.005 = 1.11.
    Json state{{"side", "buy"},  {"entry", 1.1},       {"initial_sl", 1.095},       {"risk_distance", 0.005},
               {"digits", 5},    {"point", 0.00001},   {"ticket", ticket},          {"symbol", "EURUSD"},
               {"account_key", "demo:1001"},           {"mm", mm_settings}};
    mm().set_position_state(uid(ticket), state);
    return ticket;
  }
  std::string uid(long long ticket) const { return _mm_position_uid(Json("demo:1001"), Json(ticket)); }
  // The demo's row of the ticket (0: the first one).
  Json row_of(long long ticket) {
    const Result<Json> rows = window->trade_accounts().commands()._proxy_positions_list_blocking(DEMO, "EURUSD");
    // A failed listing looks like a missing position: the empty object makes level() return 0.0,
    // so a waiting test simply polls again.
    if (!rows.ok || !rows.data.is_array()) return Json::object();
    for (const Json& row : rows.data)
      if (ticket == 0 || open_position_row_ticket(row) == ticket) return row;
    return Json::object();
  }
  // One pass of the default take profit, then the trailing stop, as the poll runs them.
  void pass(long long ticket) {
    // Both steps share one state object and one row, so the trailing stop sees what the take
    // profit step changed in the state, but not a level the demo accepts in the meantime.
    Json state = mm().position_state(uid(ticket));
    const Json row = row_of(ticket);
    mm()._mm_apply_default_tp_for_state(state, row);
    mm()._mm_apply_trail_for_state(state, row);
  }
  // A missing or non-numeric level reads as 0.0, which the tests take to mean that no level is
  // set.
  static double level(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
  }
  std::size_t count_starting(const std::string& start) const {
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const std::string& m) {
      // Searching backwards from position 0 can match only at the very start, which makes this a
      // prefix test.
      return m.rfind(start, 0) == 0;
    }));
  }
  std::size_t failures() const { return count_starting("Modify failed"); }
  // Every modify the window sent shows one of these.
  std::size_t modifies() const { return failures() + count_starting("SL/TP updated"); }
  bool wait_level(long long ticket, const char* key, double value) {
    // Waiting keeps the event loop running, so a pending modify can complete between polls. The
    // tolerance is far below one 0.00001 point, so a neighbouring price doesn't pass.
    return QTest::qWaitFor([&] { return std::abs(level(row_of(ticket), key) - value) < 1e-9; }, 10000);
  }

  qint64 bar_time = 1'700'000'000;
  std::vector<std::string> messages;
};

TEST_F(MoneyLevelsFixture, TheDefaultTakeProfitIsSentOnceAndRespectsTheUsersChanges) {
  const long long ticket = open_buy(Json{{"default_tp_enabled", true}, {"default_tp_value", 2}});
  pass(ticket);
  ASSERT_TRUE(wait_level(ticket, "tp", 1.11)) << row_of(ticket).dump();
  // The level can be visible at the demo before the window has recorded the result, so the flag
  // needs a wait of its own.
  ASSERT_TRUE(QTest::qWaitFor([&] { return mm().position_state(uid(ticket)).value("default_tp_applied", false); },
                              5000));
  EXPECT_DOUBLE_EQ(mm().position_state(uid(ticket))["default_tp_target"].get<double>(), 1.11);
  EXPECT_EQ(mm()._mm_get_persisted_position_state(uid(ticket)).value("default_tp_applied", false), true);
  EXPECT_EQ(std::count(messages.begin(), messages.end(),
                       "SL/TP updated (ticket=" + std::to_string(ticket) + "). SL=1.095 TP=1.11"),
            1);

  // Moved by the user beyond the tolerance: overridden for good, nothing sent.
  ASSERT_TRUE(window->trade_accounts().commands()._proxy_position_modify_blocking(DEMO, ticket, "EURUSD", 1.095, 1.1150).ok);
  // Counted after the user's modify, so only what the passes send would raise the number.
  const std::size_t before = modifies();
  // Goes past the three-second retry delay, so silence in the next passes comes from the override
  // and not from waiting.
  clock.advance_ms(5000);
  pass(ticket);
  // By now the recorded target is the user's 1.115, so a second pass shows that the override holds
  // even when row and target agree again.
  pass(ticket);
  const Json state = mm().position_state(uid(ticket));
  EXPECT_EQ(state.value("default_tp_user_override", false), true);
  EXPECT_DOUBLE_EQ(state["default_tp_target"].get<double>(), 1.115);
  QTest::qWait(200);
  EXPECT_EQ(modifies(), before);
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), 1.115);
}

// A stop dragged to a price between ticks: the default take profit is measured
// from the stop the account keeps, and money management registers that stop.
TEST_F(MoneyLevelsFixture, ADraggedStopCountsAsTheAccountRoundedIt) {
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                               R"({"defaults":{"default_tp":{"enabled":true,"value":2}}})"));
  // Opened without a stop, so there is no risk to measure until the modify below sets one.
  ASSERT_TRUE(window->trade_accounts().commands()._proxy_order_create_blocking(DEMO, "EURUSD", "buy", 0.1).ok);
  const Json opened = row_of(0);
  const long long ticket = open_position_row_ticket(opened);
  const double entry = level(opened, "price_open");
  // The figures below are derived from this entry, so it is pinned first.
  ASSERT_DOUBLE_EQ(entry, 1.0999);
  std::optional<bool> done;
  ASSERT_TRUE(modify_position_via_trade_family(
      window->trade_execution(), MainWindowTradeExecution::ModifyRequest::of(ticket, "EURUSD", 1.0961734, std::nullopt),
      [&](bool ok) { done = ok; }));
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.has_value(); }, 10000));
  ASSERT_TRUE(*done) << (messages.empty() ? "" : messages.back());
  // 1.09617 kept: 37.3 points below the entry, so the target is 74.6 above it.
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "sl"), 1.09617);
  // From the kept stop: 1.0999 + 2 × (1.0999 − 1.09617) = 1.10736. From the dragged 1.0961734 it
  // would be 1.0999 + 2 × 0.0037266 = 1.1073532, which rounds to 1.10735.
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), 1.10736) << "not 1.10735 from the unrounded stop";
  EXPECT_EQ(count_starting("SL/TP updated (ticket=" + std::to_string(ticket) + "). SL=1.09617 TP=1.10736"), 1u)
      << (messages.empty() ? "" : messages.back());
  // The window registers the position under the full trade account key, so uid(), which uses the
  // short one, would not find this state.
  const std::string registered = _mm_position_uid(Json("trade-account:vantrel:demo:1001"), Json(ticket));
  ASSERT_TRUE(QTest::qWaitFor([&] { return mm().position_state(registered).contains("initial_sl"); }, 5000));
  const Json state = mm().position_state(registered);
  EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), 1.09617) << state.dump();
  EXPECT_DOUBLE_EQ(state.value("default_tp_target", 0.0), 1.10736) << state.dump();
}

TEST_F(MoneyLevelsFixture, AnExistingTakeProfitIsAdoptedAndNothingIsSent) {
  const long long ticket = open_buy(Json{{"default_tp_enabled", true}, {"default_tp_value", 2}});
  // Set before the first pass and different from the 1.11 the settings would give, so the target
  // shows which of the two was taken.
  ASSERT_TRUE(window->trade_accounts().commands()._proxy_position_modify_blocking(DEMO, ticket, "EURUSD", 1.095, 1.12).ok);
  pass(ticket);
  QTest::qWait(200);
  const Json state = mm().position_state(uid(ticket));
  EXPECT_EQ(state.value("default_tp_applied", false), true);
  EXPECT_DOUBLE_EQ(state["default_tp_target"].get<double>(), 1.12);
  EXPECT_EQ(modifies(), 0u);
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), 1.12);
}

// The demo refuses a stop above its bid: the take profit goes with it.
TEST_F(MoneyLevelsFixture, AFailedModifyIsTriedAgainNoSoonerThanThreeSeconds) {
  const long long ticket = open_buy(Json{{"default_tp_enabled", true}, {"default_tp_value", 2}});
  Json state = mm().position_state(uid(ticket));
  // A handmade row: its stop of 1.1005 lies above the bid of 1.0999 and is sent along with the
  // take profit. The real position keeps its stop at 1.095.
  const Json refused_row{{"ticket", ticket}, {"sl", 1.1005}, {"price_open", 1.1}};
  mm()._mm_apply_default_tp_for_state(state, refused_row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 1; }, 10000));
  // The steps add up to 0, 1500 and 2999 ms after the failure, all short of the delay. The single
  // millisecond added after the loop reaches exactly 3000, where the retry is due.
  for (const qint64 step : {0, 1500, 1499}) {
    clock.advance_ms(step);
    // Read again each time, because the previous attempt's outcome is kept in the stored state and
    // not in this copy.
    state = mm().position_state(uid(ticket));
    mm()._mm_apply_default_tp_for_state(state, refused_row);
  }
  QTest::qWait(300);
  EXPECT_EQ(failures(), 1u);
  clock.advance_ms(1);
  state = mm().position_state(uid(ticket));
  mm()._mm_apply_default_tp_for_state(state, refused_row);
  ASSERT_TRUE(QTest::qWaitFor([&] { return failures() == 2; }, 10000));
  // A refused modify must not count as applied, or the take profit would not be tried again.
  EXPECT_FALSE(mm().position_state(uid(ticket)).contains("default_tp_applied"));
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), 0.0);
}

TEST_F(MoneyLevelsFixture, TrailingWithTheDefaultTakeProfitOnPassesTheEntry) {
  // The value 4 puts the take profit at 1.1 + 4 × 0.005 = 1.12, out of reach of the quotes below;
  // a value of 2 would put it at 1.11, which the bid of 1.1102 passes.
  const long long ticket = open_buy(Json{{"default_tp_enabled", true}, {"default_tp_value", 4},
                                         {"trail_enabled", true}, {"trail_value", 1}});
  pass(ticket);
  ASSERT_TRUE(wait_level(ticket, "tp", 1.12));
  // The bid is one risk distance above the entry, (1.105 − 1.1) / 0.005 = 1, so the stop moves up
  // one step from 1.095 to 1.1.
  quote(1.105, 1.1051);
  clock.advance_ms(3000);
  pass(ticket);
  ASSERT_TRUE(wait_level(ticket, "sl", 1.1)) << row_of(ticket).dump();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return mm().position_state(uid(ticket)).value("trail_last_step", 0) == 1; }, 5000));
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), 1.12);  // the take profit rides along

  // 0.0102 / 0.005 = 2.04 counts as two whole steps, which puts the stop at 1.095 + 2 × 0.005 =
  // 1.105.
  quote(1.1102, 1.1103);
  clock.advance_ms(3000);
  pass(ticket);
  ASSERT_TRUE(wait_level(ticket, "sl", 1.105)) << row_of(ticket).dump();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return mm().position_state(uid(ticket)).value("trail_last_step", 0) == 2; }, 5000));
  EXPECT_DOUBLE_EQ(mm().position_state(uid(ticket)).value("trail_last_sl", 0.0), 1.105);
  // The trailing modifies carry the take profit too, and that must not be mistaken for a change by
  // the user.
  EXPECT_FALSE(mm().position_state(uid(ticket)).value("default_tp_user_override", false));
}

// A Darid-Izor position waits for the terminal; a stored auto exit closes nothing.
TEST_F(MoneyLevelsFixture, NeitherADaridIzorStateNorAStoredAutoExitSendsAnything) {
  const long long ticket = open_buy(Json{{"default_tp_enabled", true}, {"default_tp_value", 2},
                                         {"auto_exit_enabled", true}, {"auto_exit_round_mode", "exact"}});
  Json state = mm().position_state(uid(ticket));
  state["account_key"] = "darid-izor:5";
  const std::string di_uid = _mm_position_uid(Json("darid-izor:5"), Json(ticket));
  // Stored under its own uid, so the demo position's state stays as open_buy wrote it and can be
  // used for the auto exit below.
  mm().set_position_state(di_uid, state);
  mm()._mm_apply_default_tp_for_state(state, row_of(ticket));
  EXPECT_EQ(state.value("default_tp_waiting_for_pl", false), true);
  // The waiting flag must reach the stored state as well as the caller's copy, since later passes
  // start from the stored one.
  EXPECT_EQ(mm().position_state(di_uid).value("default_tp_waiting_for_pl", false), true);

  Json plain = mm().position_state(uid(ticket));
  mm()._mm_apply_auto_exit_for_state(plain, row_of(ticket));
  QTest::qWait(200);
  EXPECT_EQ(modifies(), 0u);
  const Json row = row_of(ticket);
  // A close would not show among the SL/TP messages, so the volume is checked: a partial close
  // would lower it, and a full one would leave no row and read as 0.0.
  EXPECT_DOUBLE_EQ(level(row, "volume"), 0.1);
  EXPECT_DOUBLE_EQ(level(row, "tp"), 0.0);
}

}  // namespace levels_test
}  // namespace vantrel
