// The window's position actions on the real window: the demo broker in
// process and a TCP relay on the loopback relay, the chart's line buttons
// pressed through a real panel's view, and the lines checked on a recording
// trade-rays manager handed to the drawings glue.
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>

#include "application/trading_runtime/position_exit_rules.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/demo_quotes.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/ready_gateway_session.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/trade_rays_manager.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/docks.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace position_actions_test {

using test::LoopbackRelayReply;

// What the actions asked of the lines.
struct RecordingRays : TradeRaysManager {
  // One redraw request: the ticket and the two levels asked for. An empty level means the caller
  // passed something other than a number, so "no level" stays distinct from a level of 0.
  struct Lines {
    long long ticket = 0;
    std::optional<double> sl, tp;
  };
  void handle_drawings_changed(int, const std::string&, const std::string&, const std::string&) override {}
  void handle_trade_positions_changed(int, const std::string&, const std::string&) override {}
  // Only records the request, in call order. The tests read front() as the first drawing and
  // back() as the one left standing, so nothing may be merged or dropped here.
  void refresh_position_lines(long long ticket, const std::string&, const Json& sl, const Json& tp,
                              int) override {
    const auto level = [](const Json& price) {
      return price.is_number() ? std::optional<double>(price.get<double>()) : std::nullopt;
    };
    refreshed.push_back({ticket, level(sl), level(tp)});
  }
  // The empty set reports that no chart was touched; the tests look only at the recorded ticket.
  std::set<int> remove_position_lines(long long ticket, const std::string&, int) override {
    removed.push_back(ticket);
    return {};
  }
  Json get_position_snapshot(long long, const std::string&) const override { return snapshot; }
  std::vector<Lines> refreshed;
  std::vector<long long> removed;
  Json snapshot = Json::object();
};

// The envelope of a relay answer that got through. A trade refusal also travels in it: ok is true
// and the refusal sits in data.result, while {"ok": false, "error": ...} is a failure of the
// command itself.
Json relay_ok(const Json& data) {
  return Json{{"ok", true}, {"data", data}};
}
// The answer the tests use for an accepted trade, with the retcode at data.result.retcode. The
// refusals further down have the same shape with another retcode.
Json trade_done() {
  return relay_ok(Json{{"result", {{"retcode", 10009}}}});
}

// Adds a scripted relay, a recording rays manager and a log of status texts to the accounts window
// fixture. A test usually calls open_window() first, then relay_on(), then cache(), and only then
// starts an action.
struct TradeExecutionFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    // Both symbols are stored with empty details, so the limits a test cares about come from the
    // relay's symbol.info answer.
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"XAUUSD", Json::object()}}).ok);
    ASSERT_TRUE(relay.listening());
    // Every command the relay does not script is done; positions come from `relay_positions`.
    relay.set_answer([this](const Json& request) {
      const std::string cmd = request.value("cmd", "");
      // The answer handler and the test body share relay_positions, symbol_info and scripted, so
      // both sides take mu around them.
      std::lock_guard lock(mu);
      // This command and symbol.info are answered before the scripted table is looked at, so
      // script() has no effect on either. Change relay_positions or symbol_info instead.
      if (cmd == "positions.list")
        return LoopbackRelayReply::of(relay_ok(Json{{"positions", relay_positions}}));
      if (cmd == "symbol.info") return LoopbackRelayReply::of(relay_ok(Json{{"info", symbol_info}}));
      // The reply is copied and stays in the table, so later requests of the same command get it
      // too until script() replaces it.
      if (auto it = scripted.find(cmd); it != scripted.end()) return it->second;
      return LoopbackRelayReply::of(trade_done());
    });
  }
  // The rays can be handed over only once the window and its drawings glue exist. The status texts
  // are recorded from here on, so messages holds nothing shown while the window was opening.
  MainWindow& open_window() {
    open();
    window->drawings_glue().set_trade_rays(rays);
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    return *window;
  }
  // Valid only after open_window(), as is family(), because both reach through the window.
  TradeAccounts& t() { return window->trade_accounts(); }
  PositionActions& family() { return *(*window->trade_execution()).actions; }
  // Connects the window to the loopback relay. Until a test calls this the actions have no account
  // to send to, which some tests rely on.
  void relay_on() { t().set_session(Json("relay-s1"), relay.host(), relay.port(), 3); }
  // Publishes rows as the window's known live positions without asking the relay. It does not
  // change relay_positions, so the cache and the account can be made to disagree.
  void cache(const Json& rows) { t().live_trade_lists().publish_positions(rows); }
  void script(const std::string& cmd, LoopbackRelayReply reply) {
    std::lock_guard lock(mu);
    scripted[cmd] = std::move(reply);
  }
  // The requests of one command since the relay started, oldest first. The list is never reset, so
  // tests that send several times compare against a size taken before the action.
  std::vector<Json> sent(const std::string& cmd) const {
    std::vector<Json> out;
    for (const test::LoopbackRelayRequest& request : relay.requests())
      if (request.json.is_object() && request.json.value("cmd", "") == cmd) out.push_back(request.json);
    return out;
  }
  // Turns the event loop until the status bar shows exactly this text. It succeeds at once if the
  // text is already there, and it can miss a text that is quickly replaced; for those, search
  // messages.
  bool wait_status(const std::string& text, int timeout_ms = 8000) {
    return QTest::qWaitFor([&] { return status_message() == text; }, timeout_ms);
  }
  // A button of a position line, pressed on a real panel's view.
  void press_line_button(long long ticket, const std::string& symbol, const std::string& action) {
    // The panel is made on the first press and reused. Its view signals have to be wired as well,
    // or the signal emitted below would reach no handler. A failed assertion here leaves only this
    // helper, not the calling test.
    if (!panel) {
      panel = MainWindowTestAccess::add_panel(*window);
      ASSERT_TRUE(panel && panel->view());
      (void)window->chart_lifecycle().wire_panel_view_signals(panel, 0);
    }
    Q_EMIT panel->view()->chart_bridge()->trade_line_action_requested(ticket, QString::fromStdString(symbol),
                                                                      QString::fromStdString(action));
  }

  test::LoopbackRelay relay;
  std::mutex mu;
  // Empty by default, so a ticket that is missing from the cache is not found on the account
  // either.
  Json relay_positions = Json::array();
  Json symbol_info = Json::object();
  std::map<std::string, LoopbackRelayReply> scripted;
  // Shared with the window's drawings glue, so the test reads the very object the actions write
  // to.
  std::shared_ptr<RecordingRays> rays = std::make_shared<RecordingRays>();
  ChartPanel* panel = nullptr;
  std::vector<std::string> messages;  // every status-bar text, in order
};

// ---- modify and level cancel

TEST_F(TradeExecutionFixture, MovingTheStopSendsTheDefaultTakeProfitOnlyWhenThePositionHasNone) {
  // Stored before the window opens, so the default is in place however early the window reads it.
  ASSERT_TRUE(store->set_state(
      MONEY_MANAGEMENT_STATE_KEY,
      dump_compact(Json{{"defaults", {{"default_tp", {{"enabled", true}, {"value", 2}}}}}})));
  open_window();
  relay_on();
  // Ticket 41 has no take profit and 42 has one at 1.12; otherwise the rows match in what the
  // default is worked out from.
  cache(Json::array(
      {Json{{"ticket", 41}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"volume", 0.1}},
       Json{{"ticket", 42}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"tp", 1.12}}}));
  struct Case {
    long long ticket;
    double stop;
    bool sends_tp;
  };
  // For ticket 41 a stop of 1.095 is 0.005 below the entry of 1.1, so the default of 2 gives 1.1 +
  // 2 * 0.005 = 1.11. With the stop at 1.1 the distance is 0 and twice that is the entry itself,
  // so no take profit is expected in the frame.
  for (const Case& c : {Case{41, 1.095, true}, Case{42, 1.095, false}, Case{41, 1.1, false}}) {
    SCOPED_TRACE(c.ticket);
    const std::size_t before = sent("position.modify").size();
    bool done = false, ok = false;
    // The empty fourth value means the caller moves the stop and asks for no take profit, which is
    // what leaves room for the default.
    family()._proxy_position_modify({c.ticket, std::string("EURUSD"), c.stop, std::nullopt, true},
                                    [&](bool answer) { done = true, ok = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 8000));
    EXPECT_TRUE(ok);
    const std::vector<Json> frames = sent("position.modify");
    ASSERT_EQ(frames.size(), before + 1);
    EXPECT_DOUBLE_EQ(frames.back().value("sl", 0.0), c.stop);
    // The key must be absent, not 0: a tp of 0 is what a cancelled take profit sends, so it would
    // wipe the 1.12 of ticket 42.
    EXPECT_EQ(frames.back().contains("tp"), c.sends_tp);
    if (c.sends_tp) {
      EXPECT_DOUBLE_EQ(frames.back().value("tp", 0.0), 1.11);  // entry + 2 R, at the symbol's digits
      EXPECT_EQ(status_message(), "SL/TP updated (ticket=41). SL=1.095 TP=1.11");
    }
  }
}

TEST_F(TradeExecutionFixture, ARefusedModifyPutsTheLineBackAndUnconnectedSendsNothing) {
  open_window();
  cache(Json::array(
      {Json{{"ticket", 51}, {"symbol", "EURUSD"}, {"type", 1}, {"price_open", 1.2}, {"sl", 1.21}}}));
  // ok starts as true, so the check below proves that the callback really delivered false.
  bool done = false, ok = true;
  family()._proxy_position_modify({51, std::string("EURUSD"), 1.205, std::nullopt, true},
                                  [&](bool answer) { done = true, ok = answer; });
  // Checked without turning the event loop: with no connection the callback runs before the call
  // returns.
  EXPECT_TRUE(done);
  EXPECT_FALSE(ok);
  EXPECT_EQ(status_message(), "Cannot modify position: not connected to a Trade Account.");
  EXPECT_TRUE(rays->refreshed.empty());
  EXPECT_EQ(relay.connection_count(), 0);

  relay_on();
  // One refusal carries a comment and the other only a retcode. The status quotes the comment when
  // there is one and otherwise builds its text from the number.
  for (const Json& refusal :
       {Json{{"retcode", 10016}, {"comment", "Invalid stops"}}, Json{{"retcode", 10013}}}) {
    script("position.modify", LoopbackRelayReply::of(relay_ok(Json{{"result", refusal}})));
    // Each pass counts its own two redraws, so those of the pass before must go.
    rays->refreshed.clear();
    done = false;
    family()._proxy_position_modify({51, std::string("EURUSD"), 1.205, std::nullopt, true},
                                    [&](bool answer) { done = true, ok = answer; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 8000));
    EXPECT_FALSE(ok);
    EXPECT_EQ(status_message(), refusal.contains("comment")
                                    ? "Modify failed (ticket=51): Invalid stops"
                                    : "Modify failed (ticket=51): trade failed (retcode=10013)");
    // The cached stop is still 1.21 because no modify was accepted, so both passes draw 1.205
    // first and then return to 1.21.
    ASSERT_EQ(rays->refreshed.size(), 2u);
    EXPECT_EQ(rays->refreshed.front().sl, 1.205);  // drawn at once
    EXPECT_EQ(rays->refreshed.back().sl, 1.21);    // and back where it was
  }
}

TEST_F(TradeExecutionFixture, CancellingALevelReSendsTheOtherAndAVanishedTicketLosesItsLines) {
  open_window();
  relay_on();
  cache(Json::array({Json{
      {"ticket", 61}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"sl", 1.08}, {"tp", 1.13}}}));
  press_line_button(61, "EURUSD", "cancel_tp");
  // A request seen by the relay does not mean that the window has handled the reply, so the test
  // also waits for two redraws of ticket 61 before it reads the last one.
  ASSERT_TRUE(relay.wait_for_requests(1, 8000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return !rays->refreshed.empty() && rays->refreshed.back().ticket == 61 && rays->refreshed.size() >= 2;
      },
      8000));
  const std::vector<Json> frames = sent("position.modify");
  ASSERT_EQ(frames.size(), 1u);
  // A modify names both levels, so cancelling one must repeat the other: the stop of 1.08 goes out
  // again beside a tp of 0. Without it the stop could be lost along with the take profit.
  EXPECT_DOUBLE_EQ(frames.front().value("sl", 0.0), 1.08);
  // The fallback of -1 tells a missing key from a real 0.
  EXPECT_DOUBLE_EQ(frames.front().value("tp", -1.0), 0.0);
  EXPECT_EQ(rays->refreshed.back().sl, 1.08);
  // The frame says 0 but the line is asked for with no level at all, otherwise a line could be
  // drawn at price 0.
  EXPECT_FALSE(rays->refreshed.back().tp);

  // Not in the cache and not on the account: its lines go.
  press_line_button(62, "EURUSD", " CANCEL_SL ");
  // The padded, upper-case action still counts as a stop cancel. The ticket is in neither the
  // cache nor relay_positions, so the flow ends before a modify is sent and the count below stays
  // at one.
  ASSERT_TRUE(wait_status("Position not found (ticket=62). position not found"));
  EXPECT_EQ(rays->removed, std::vector<long long>{62});
  EXPECT_EQ(sent("position.modify").size(), 1u);
}

TEST_F(TradeExecutionFixture, WhileTheRelayHoldsAModifyTheWindowKeepsTurningAndShowsTheNewLevel) {
  open_window();
  relay_on();
  cache(Json::array(
      {Json{{"ticket", 71}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"sl", 1.09}}}));
  // The answer is held back for about three seconds, long enough to see whether the wait blocks
  // the window's own thread.
  script("position.modify", LoopbackRelayReply::of(trade_done()).in_chunks(2, 3000));
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(50);
  bool done = false;
  family()._proxy_position_modify({71, std::string("EURUSD"), 1.095, std::nullopt, true},
                                  [&](bool) { done = true; });
  // Checked right after the call, before the event loop turns again, so the new level was drawn
  // without waiting for the relay.
  ASSERT_EQ(rays->refreshed.size(), 1u);
  EXPECT_EQ(rays->refreshed.front().sl, 1.095);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 15000));
  // Three seconds of a 50 ms timer, with room for a loaded machine.
  EXPECT_GT(ticks, 20);
  EXPECT_EQ(rays->refreshed.size(), 1u);  // the answer agreed with what was drawn
}

// A second drag before the first answer: the older answer, a refusal,
// neither puts the line back nor overwrites the newer one's status.
TEST_F(TradeExecutionFixture, ANewerModifyOfTheTicketWinsOverAnOlderAnswer) {
  open_window();
  relay_on();
  cache(Json::array(
      {Json{{"ticket", 75}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"sl", 1.09}}}));
  script(
      "position.modify",
      LoopbackRelayReply::of(relay_ok(Json{{"result", {{"retcode", 10016}, {"comment", "Invalid stops"}}}}))
          .in_chunks(2, 1500));
  // Counters instead of flags, to show that the first callback is never called and the second is
  // called exactly once.
  int first_done = 0, second_done = 0;
  family()._proxy_position_modify({75, std::string("EURUSD"), 1.093, std::nullopt, true},
                                  [&](bool) { ++first_done; });
  // The first request has to be in before the script changes, or it could be answered with the
  // success meant for the second.
  ASSERT_TRUE(relay.wait_for_requests(1, 8000));
  script("position.modify", LoopbackRelayReply::of(trade_done()));
  family()._proxy_position_modify({75, std::string("EURUSD"), 1.097, std::nullopt, true},
                                  [&](bool) { ++second_done; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return second_done == 1; }, 8000));
  // Longer than the 1500 ms hold, so the late refusal has had its chance to do damage before the
  // checks below.
  QTest::qWait(2500);  // the held refusal has come and gone
  // The callback of a modify that was overtaken is dropped, not called with false. Code that waits
  // on it must not count on an answer.
  EXPECT_EQ(first_done, 0);
  for (const std::string& text : messages) EXPECT_EQ(text.find("Modify failed"), std::string::npos) << text;
  EXPECT_NE(std::find(messages.begin(), messages.end(), "SL/TP updated (ticket=75). SL=1.097"),
            messages.end());
  ASSERT_FALSE(rays->refreshed.empty());
  // Had the old refusal been obeyed, the last drawing would be the cached stop of 1.09.
  EXPECT_EQ(rays->refreshed.back().sl, 1.097);
}

// ---- closes

TEST_F(TradeExecutionFixture, PartialClosesQuantiseWithTheSymbolsMinimum) {
  open_window();
  relay_on();
  struct Case {
    long long ticket;
    double volume, minimum;
    const char* action;
    // For a full close the frame must carry no volume key at all, which is what the empty value
    // checks below.
    std::optional<double> close_volume;  // empty: a full close
    std::string status;
  };
  // A quarter of 0.07 is 0.0175, which goes out as 0.02. Neither 0.15 with a minimum of 0.10 nor
  // 0.01 with a minimum of 0.01 can be split into two parts that both reach the minimum, so those
  // halves become full closes.
  const Case cases[] = {
      {81, 0.07, 0.01, "close_25", 0.02, "Partial close sent (ticket=81, volume=0.02)."},
      {82, 0.30, 0.10, "close_25", 0.2, "Partial close sent (ticket=82, volume=0.2)."},
      {83, 0.15, 0.10, "close_50", std::nullopt, "Position closed (ticket=83)."},
      {84, 0.01, 0.01, "close_50", std::nullopt, "Position closed (ticket=84)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ticket);
    {
      // The lock ends with this block. Held across the press and the wait, it would keep the relay
      // from answering, since its handler needs the same mutex.
      std::lock_guard lock(mu);
      symbol_info = Json{{"volume_min", c.minimum}, {"volume_max", 100}};
    }
    cache(Json::array({Json{{"ticket", c.ticket}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", c.volume}}}));
    const std::size_t before = sent("position.close").size();
    press_line_button(c.ticket, "EURUSD", c.action);
    ASSERT_TRUE(wait_status(c.status)) << status_message();
    const std::vector<Json> frames = sent("position.close");
    ASSERT_EQ(frames.size(), before + 1);
    EXPECT_EQ(frames.back().value("position", 0LL), c.ticket);
    EXPECT_EQ(frames.back().contains("volume"), c.close_volume.has_value());
    if (c.close_volume) { EXPECT_DOUBLE_EQ(frames.back().value("volume", 0.0), *c.close_volume); }
    // A partial close holds the volume it expects to remain.
    const PartialCloseHold hold =
        window->positions_monitor()->_broker_partial_close_hold_for("", c.ticket);
    // For ticket 81 the hold expects 0.07 - 0.02 = 0.05 to remain. A full close leaves no such
    // hold.
    EXPECT_EQ(hold.active(), c.close_volume.has_value());
    if (c.close_volume) { EXPECT_NEAR(hold.expected_volume, c.volume - *c.close_volume, 1e-9); }
  }
  // The full close of a half that takes everything names the percentage it came from.
  EXPECT_NE(std::find(messages.begin(), messages.end(), "Closing position (ticket=84)... [chart-50%]"),
            messages.end());
  // Only the full closes take their lines away; what is left of a partly closed position keeps
  // them.
  EXPECT_EQ(rays->removed, (std::vector<long long>{83, 84}));
}

TEST_F(TradeExecutionFixture, ASecondCloseInFlightDoesNothingAndFailuresKeepTheLines) {
  open_window();
  relay_on();
  cache(Json::array({Json{{"ticket", 91}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.2}}}));
  // The answer is held for 800 ms, so there is time to look at the close in flight and to press
  // again.
  script("position.close",
         LoopbackRelayReply::of(relay_ok(Json{{"result", {{"retcode", 10009}}}})).in_chunks(2, 800));
  family()._request_position_close(91, "EURUSD", "live");
  EXPECT_EQ(status_message(), "Closing position (ticket=91)... [live]");
  // The ticket is marked before the request call returns, so a second press in the same moment
  // already finds it.
  ASSERT_TRUE(family().position_close_inflight(91));
  std::unique_ptr<QWidget> cell(window->docks().make_live_trades_close_cell(
      91, "EURUSD", family().position_close_inflight(91)));
  auto* button = cell->findChild<QPushButton*>();
  ASSERT_TRUE(button);
  EXPECT_EQ(button->text().toStdString(), "\xe2\x80\xa6");
  // Neither a full nor a partial close may start while one is in flight for the ticket; otherwise
  // the same position could be asked to close twice.
  press_line_button(91, "EURUSD", "close");
  press_line_button(91, "EURUSD", "close_50");
  ASSERT_TRUE(wait_status("Position closed (ticket=91)."));
  // Gives a wrongly sent second close time to reach the relay before the frames are counted.
  QTest::qWait(300);
  EXPECT_EQ(sent("position.close").size(), 1u);
  EXPECT_FALSE(family().position_close_inflight(91));
  // The monitor keeps the closed row away while the account catches up.
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  EXPECT_TRUE(monitor->_position_close_hold_active(91));

  struct Case {
    const char* error;
    std::string status;
    bool lines_go;
  };
  // "position not found" counts as an end already reached, so the lines go. The other error says
  // nothing about the position, so its lines stay. Ticket 92 is not in the cache, yet its close is
  // still sent.
  const Case cases[] = {{"position not found", "Position already closed (ticket=92).", true},
                        {"session not found", "Close failed (ticket=92): session not found", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    rays->removed.clear();
    script("position.close", LoopbackRelayReply::of(Json{{"ok", false}, {"error", c.error}}));
    press_line_button(92, "EURUSD", "close");
    ASSERT_TRUE(wait_status(c.status)) << status_message();
    EXPECT_EQ(rays->removed.empty(), !c.lines_go);
  }
  // An empty session disconnects the window again. The refusal is then read without waiting,
  // because it is shown within the press itself.
  t().set_session(Json(), "", 0, 0);
  press_line_button(92, "EURUSD", "close");
  EXPECT_EQ(status_message(), "Cannot close position: not connected to a Trade Account.");
}

TEST_F(TradeExecutionFixture, ADemoPositionClosesInProcess) {
  _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
  // A failed assertion returns from the test early, so the installed repo is taken back by a
  // destructor. Left in place, it would carry over into the tests that follow.
  struct Uninstall {
    ~Uninstall() { _install_repo(nullptr); }
  } uninstall;
  open_window();
  t()._select_trade_account_demo("1001");
  // The order below is filled from this quote, so it must be there first.
  test::quote_demo_eurusd();
  const RelayCommandRunner::Endpoint demo{"demo-local", 1, "demo:1001"};
  ASSERT_TRUE(t().commands()._proxy_order_create_blocking(demo, "EURUSD", "buy", 0.1).ok);
  const Result<Json> positions = t().commands()._proxy_positions_list_blocking(demo, "EURUSD");
  ASSERT_TRUE(positions.ok && positions.data.size() == 1u);
  // The ticket is given by the demo engine, so it is read from the row and not written into the
  // test.
  const long long ticket = open_position_row_ticket(positions.data.front());

  // Bought at the ask and valued at the bid: no profit, so no move to entry.
  press_line_button(ticket, "EURUSD", "rf");
  ASSERT_TRUE(wait_status(RF_PROFIT_ONLY_TEXT));
  press_line_button(ticket, "EURUSD", "close");
  ASSERT_TRUE(wait_status("Position closed (ticket=" + std::to_string(ticket) + ")."));
  EXPECT_TRUE(t().commands()._proxy_positions_list_blocking(demo, "EURUSD").data.empty());
  EXPECT_EQ(rays->removed, std::vector<long long>{ticket});
  // The whole life of the position stayed in process, as the relay never saw a connection.
  EXPECT_EQ(relay.connection_count(), 0);
}

// A gateway close names the whole volume, the side and the position volume;
// the gateway's own refusal fails the close and keeps the lines.
TEST_F(TradeExecutionFixture, AGatewayCloseSendsItsHintsAndItsRefusalFails) {
  test::ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  open_window();
  (void)t()._set_selected_trade_account_state("broker:local:7", false);
  t().set_session(Json(session.key.data), "broker-gateway", 443, 7);
  cache(Json::array({Json{{"ticket", 121}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 0.3}},
                     Json{{"ticket", 122}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 0.3}}}));
  // The answer is set up before the press, so the command finds it waiting.
  test::answer_gateway_command(session.gateway, "position.close");
  press_line_button(121, "EURUSD", "close");
  EXPECT_EQ(status_message(), "Closing position 0.3 lots (ticket=121)... [chart]");
  ASSERT_TRUE(wait_status("Position closed (ticket=121).")) << status_message();
  const std::vector<Json> frames = test::gateway_command_frames(session.gateway, "position.close");
  ASSERT_EQ(frames.size(), 1u);
  const Json& frame = frames.front();
  // A full close over the relay leaves the volume out; over the gateway it must be named.
  EXPECT_DOUBLE_EQ(frame.value("volume", 0.0), 0.3);
  // The side goes out under three spellings with the same value, here "sell" from the row's type
  // 1.
  for (const char* key : {"side", "position_side", "positionSide"})
    EXPECT_EQ(frame.value(key, ""), "sell") << key;
  EXPECT_DOUBLE_EQ(frame.value("position_volume", 0.0), 0.3);
  EXPECT_EQ(frame.value("fastExecute", false), true);

  rays->removed.clear();
  test::answer_gateway_command(session.gateway, "position.close", Json("session not found"));
  press_line_button(122, "EURUSD", "close");
  // rfind with position 0 tests for a prefix, so only the start of the text is fixed and the
  // gateway's wording after it is left open.
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return status_message().rfind("Close failed (ticket=122): ", 0) == 0; }, 15000))
      << status_message();
  EXPECT_TRUE(rays->removed.empty());
}

// ---- move to entry

TEST_F(TradeExecutionFixture, MoveToEntryChecksTheDemoPriceAndKeepsTheTakeProfit) {
  open_window();
  // The price is only 0.0000001 above the entry, which the demo check does not accept as past it,
  // although the row shows a profit of 4.5.
  const Json row{{"ticket", 101}, {"symbol", "EURUSD"}, {"type", 0},     {"price_open", 1.1},
                 {"sl", 1.09},    {"tp", 1.13},         {"profit", 4.5}, {"price_current", 1.1000001}};
  cache(Json::array({row}));
  t().set_session(Json("demo:1001"), "demo-local", 1, 0);
  press_line_button(101, "EURUSD", "rf");
  ASSERT_TRUE(wait_status("Cannot move SL to entry (ticket=101): current price is not past entry."));

  // The same row goes through on the relay account, so the comparison of price and entry belongs
  // to the demo path. The profit check at the end applies here too.
  relay_on();
  cache(Json::array({row}));
  press_line_button(101, "EURUSD", "rf");
  ASSERT_TRUE(wait_status("SL moved to entry (ticket=101). [chart]")) << status_message();
  const std::vector<Json> frames = sent("position.modify");
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_DOUBLE_EQ(frames.front().value("sl", 0.0), 1.1);
  // The take profit is sent again with the new stop, for the same reason as in a cancel: a modify
  // names both levels.
  EXPECT_DOUBLE_EQ(frames.front().value("tp", 0.0), 1.13);
  EXPECT_EQ(rays->refreshed.back().sl, 1.1);
  EXPECT_EQ(rays->refreshed.back().tp, 1.13);

  Json losing = row;
  // A profit of exactly 0 is not a profit, so the move is refused and no second modify goes out.
  losing["profit"] = 0;
  cache(Json::array({losing}));
  press_line_button(101, "EURUSD", "rf");
  ASSERT_TRUE(wait_status(RF_PROFIT_ONLY_TEXT));
  EXPECT_EQ(sent("position.modify").size(), 1u);
}

// ---- without a trade-rays manager

TEST_F(TradeExecutionFixture, EveryFlowCompletesWithoutATradeRaysManager) {
  open_window();
  // Replaces the recorder that open_window() installed, so every redraw or removal now meets an
  // empty manager.
  window->drawings_glue().set_trade_rays(nullptr);
  relay_on();
  // One row serves all four actions: it has a take profit to cancel, a profit and a price past
  // entry for the move, and a volume of 0.4, a quarter of which is 0.1.
  cache(Json::array({Json{{"ticket", 111},
                          {"symbol", "EURUSD"},
                          {"type", 0},
                          {"price_open", 1.1},
                          {"sl", 1.09},
                          {"tp", 1.12},
                          {"volume", 0.4},
                          {"profit", 3},
                          {"price_current", 1.11}}}));
  press_line_button(111, "EURUSD", "cancel_tp");
  ASSERT_TRUE(wait_status("SL/TP updated (ticket=111). SL=1.09 TP=0"));
  press_line_button(111, "EURUSD", "rf");
  ASSERT_TRUE(wait_status("SL moved to entry (ticket=111). [chart]"));
  press_line_button(111, "EURUSD", "close_25");
  ASSERT_TRUE(wait_status("Partial close sent (ticket=111, volume=0.1)."));
  press_line_button(111, "EURUSD", "close");
  ASSERT_TRUE(wait_status("Position closed (ticket=111)."));
}

// The position actions are handed to the positions monitor when they are
// built: the Live Trades row of a position whose close is on its way shows
// it closing, and the row is itself again once the close is done.
TEST_F(TradeExecutionFixture, TheLiveTradesRowOfAPositionBeingClosedShowsItClosing) {
  open_window();
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  (void)t()._set_selected_trade_account_state("vantrel:remote:3", false);
  relay_on();
  const Json rows = Json::array({Json{{"ticket", 91}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.2}}});
  {
    // The account reports the same row as the cache, so a refresh from the relay cannot make it
    // vanish in the middle of the test.
    std::lock_guard lock(mu);
    relay_positions = rows;
  }
  cache(rows);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor && monitor->live_trades());
  monitor->open_dock(BottomDock::LiveTrades);
  LiveTradesDock& live = *monitor->live_trades();
  // Refreshes the dock and then reads the row. An empty result means that the row is not listed,
  // which differs from a row listed as not closing.
  const auto closing = [&]() -> std::optional<bool> {
    live._refresh_live_trades_window();
    const LiveTradesTableModel& model = *live.model();
    for (int at = 0; at < model.rowCount(); ++at)
      if (model.row(at)->ticket == 91) return model.row(at)->closing;
    return std::nullopt;
  };
  // This also requires the row to be there, since an empty optional is not equal to false.
  ASSERT_EQ(closing(), false);

  script("position.close",
         LoopbackRelayReply::of(relay_ok(Json{{"result", {{"retcode", 10009}}}})).in_chunks(2, 800));
  family()._request_position_close(91, "EURUSD", "live");
  ASSERT_TRUE(family().position_close_inflight(91));
  EXPECT_EQ(closing(), true);
  ASSERT_TRUE(wait_status("Position closed (ticket=91)."));
  // Accepts both a row that is no longer closing and a missing row, because the monitor may keep a
  // closed position out of the list for a while.
  EXPECT_NE(closing(), true);
}

// ---- the partial-exit notice

// The notice is a toast on the panel of the state's chart, else on the
// first panel of its symbol; no other panel shows it.
TEST_F(TradeExecutionFixture, ThePartialExitNoticeIsAToastOnThePanelOfItsChart) {
  open_window();
  ChartPanel* first = MainWindowTestAccess::add_panel(*window);
  ChartPanel* second = MainWindowTestAccess::add_panel(*window);
  ASSERT_TRUE(first && second);
  ASSERT_NE(first->chart_id(), second->chart_id());
  // A panel without the label counts as showing nothing, so the check does not depend on when the
  // label is created.
  const auto toast = [](ChartPanel* on) {
    auto* label = on->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel"));
    return label ? label->text().toStdString() : std::string();
  };
  // The volume passed below is 0.0175, which the notice shows with three decimals as 0.018.
  const std::string notice =
      "Partial exit volume 0.018 is not valid with Exact Vol. Partial exit cannot be executed.";
  struct Case {
    const char* name;
    Json state;
    ChartPanel* shown_on;
    ChartPanel* not_on;
  };
  // In the first case the chart id decides and the notice goes to the second panel, not the first.
  // In the second case no panel has id 999, so the symbol decides, and its lower case does not
  // matter.
  const std::vector<Case> cases{
      {"its chart", Json{{"chart_id", second->chart_id()}, {"symbol", "XAUUSD"}}, second, first},
      {"no such chart: the symbol's first", Json{{"chart_id", 999}, {"symbol", "xauusd"}}, first, second},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the second panel would still show the notice of the first case and fail the
    // check that it stays empty.
    for (ChartPanel* panel : {first, second})
      if (auto* label = panel->findChild<QLabel*>(QStringLiteral("chartStatusToastLabel"))) label->clear();
    family()._show_partial_exit_invalid_toast(c.state, 0.0175, std::string("exact"));
    EXPECT_EQ(toast(c.shown_on), notice);
    EXPECT_EQ(toast(c.not_on), "");
  }
}

}  // namespace position_actions_test
}  // namespace vantrel
