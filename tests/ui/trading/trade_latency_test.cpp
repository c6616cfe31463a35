// Trade latency traces, provisional classic-order visuals and the latency
// autotest on the real window: the demo broker in process, the trace file
// in the test's own data folder, the lines read from the chart view the
// window's trade rays draw, and the autotest's steps on a manual scheduler.
#include <QDoubleSpinBox>
#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "application/trading_runtime/broker_time_context.h"
#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "core/diagnostic_traces.h"
#include "core/json.h"
#include "domain/bar_json.h"
#include "support/demo_trade_window.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/ready_gateway_session.h"
#include "support/scoped_env.h"
#include "support/trade_accounts_window_fixture.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/latency_autotest.h"
#include "ui/trading/opened_trade_lines.h"

namespace vantrel {
namespace trade_latency_test {

// Runs classic and magic orders on a real main window against an in-process demo broker or a
// loopback gateway, then reads back the trace file, the drawn lines and the orders that arrived.
// Diagnosis options and environment variables, where a test uses them, are set before the window
// opens. Traces are read from disk again at each check. The fixture's clock decides trace times
// and the age of provisional records, while worker results and chart drawing arrive in real time
// and are waited for through the Qt event loop.
constexpr const char* DEMO_KEY = test::DEMO_ACCOUNT_KEY;

// The window, panel, clock and demo account come from the base fixture; this one adds the trace
// readers, the order helpers and the manual scheduler.
struct TradeLatencyWindow : test::DemoTradeWindowFixture {
  // The diagnosis options are kept by free functions rather than by the window, so they are
  // emptied here to keep one test's choice from reaching the next.
  void TearDown() override {
    test::DemoTradeWindowFixture::TearDown();
    (void)store_diagnostic_settings(Json::object());
  }
  // The diagnosis options on, as the settings dialog stores them.
  static void options(const Json& on) { (void)store_diagnostic_settings(on); }
  // The window, its steps on the manual scheduler when asked.
  void open_window(bool manual = false) {
    // Both kinds of window read the manual clock. Without `manual` the window keeps its default
    // scheduler, so its delayed steps do not wait for scheduler.advance().
    MainWindow::Options o;
    o.start_collaborators = false;
    o.clock = &clock;
    if (manual) o.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, o);
    accounts->install(*window);
  }
  // One EURUSD chart whose panel shows `price`.
  void add_chart(double price = 1.1) {
    panel = MainWindowTestAccess::add_panel(*window);
    ASSERT_TRUE(panel && panel->view());
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    ASSERT_TRUE(
        panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", price}}}))));
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  MainWindowTradeExecution& family() {
    return (*window->trade_execution());
  }
  static QString trace_path() { return QDir(diagnostic_logs_dir()).filePath(MAGIC_COMMAND_TRACE_FILE); }
  // A file that cannot be opened, such as before the first trace is written, reads as empty text,
  // so a wait on events() can start early.
  static std::string trace_text() {
    QFile file(trace_path());
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
  }
  // Blank lines are skipped, and a line that does not parse stays in the list as a null value,
  // which is why events() and event_names() check is_object() first.
  static std::vector<Json> records() {
    std::vector<Json> out;
    for (const QByteArray& line : QByteArray::fromStdString(trace_text()).split('\n'))
      if (!line.trimmed().isEmpty()) out.push_back(parse_json(line.toStdString()).value_or(Json()));
    return out;
  }
  static std::vector<Json> events(const std::string& name) {
    std::vector<Json> out;
    for (const Json& r : records())
      if (r.is_object() && r.value("event", "") == name) out.push_back(r);
    return out;
  }
  // The events whose names begin with the prefix, by name.
  static std::vector<std::string> event_names(const std::string& prefix) {
    std::vector<std::string> out;
    for (const Json& r : records()) {
      const std::string name = r.is_object() ? r.value("event", "") : "";
      // Searching backwards from position 0 can only match at the start, so this is a prefix test.
      if (name.rfind(prefix, 0) == 0) out.push_back(name);
    }
    return out;
  }
  bool has_entry_line(long long ticket) const {
    return lines().count(line_id(DEMO_KEY, ticket) + "-entry") > 0;
  }
  // Returns as soon as the state holds, so it can show that a line came or went but not that it
  // stays; for that the tests wait a fixed time and then call has_entry_line().
  bool wait_entry_line(long long ticket, bool present) {
    return QTest::qWaitFor([&] { return has_entry_line(ticket) == present; }, 5000);
  }
  // Sets the lot and clicks the real widgets, so the order takes the same path as a user's click.
  // A failed ASSERT here ends only this helper, not the test that called it.
  void press_buy(double lot) {
    auto* input = panel->findChild<QDoubleSpinBox*>(QStringLiteral("tradeLotInput"));
    ASSERT_TRUE(input);
    input->setValue(lot);
    QPushButton* buy = panel->findChild<ChartPanelTradePanel*>()->buy_button();
    ASSERT_TRUE(buy->isEnabled());
    buy->click();
  }
  // An accepted order without a position: the set-up draws it under the
  // provisional ticket of its request id.
  long long open_provisional(const std::string& request_id) {
    TradeLinesAfterOpen open;
    open.chart_id = panel->chart_id();
    open.symbol = "EURUSD";
    open.side = "buy";
    open.volume = 0.1;
    open.result = Json{{"accepted", true}, {"clientRequestId", request_id}, {"price", 1.1}};
    open.account_key = DEMO_KEY;
    open.open_trade_kind = "classic";
    const std::size_t before = monitor().classic_provisional_visuals().size();
    window->opened_trade_lines()->set_up(open);
    EXPECT_EQ(monitor().classic_provisional_visuals().size(), before + 1);
    // The last entry is the record with the highest ticket. That is the new one as long as no
    // other record is held, which is how the tests here use it: a second open comes after the
    // first record was removed.
    return monitor().classic_provisional_visuals().rbegin()->first;
  }
  bool recorded(long long ticket) { return monitor().classic_provisional_visuals().count(ticket) > 0; }
  // One forced positions poll of the demo account, applied.
  bool poll_once() {
    // The worker count is read before the poll is asked for. Waiting on poll_inflight() alone
    // could succeed before the worker has started, with the old rows still in place.
    const int started = monitor().workers_started();
    monitor()._schedule_live_trades_poll(true);
    return QTest::qWaitFor(
        [&] { return monitor().workers_started() > started && !monitor().poll_inflight(); }, 10000);
  }
  // The default row matches what open_provisional() sends: EURUSD, a buy (type 0), 0.1 lots. Keys
  // in `more` are added or replace the defaults, so row(77, {{"type", 1}}) differs only in its
  // side.
  static Json row(long long ticket, Json more = Json::object()) {
    Json r{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1}};
    for (auto it = more.begin(); it != more.end(); ++it) r[it.key()] = it.value();
    return r;
  }

  // Members are built before SetUp runs, so the variable is dealt with before a window opens and
  // the options stored by a test decide what is traced.
  test::ScopedEnv master_{DIAGNOSTIC_TRACES_ENV, std::nullopt};
  // Shares the fixture's clock, which the base class has already constructed at this point.
  test::ManualScheduler scheduler{clock};
};

// ---- the latency trace

TEST_F(TradeLatencyWindow, AnEventCarriesItsTicketsElapsedMsAndTraceIdAfterTheHeader) {
  options({{"magic_trade", true}});
  open_window();
  monitor().note_classic_latency_context(123, {{"trace_id", "classic_0123456789"},
                                               {"started_perf", clock.monotonic_s()},
                                               {"chart_id", 1},
                                               {"symbol", "EURUSD"},
                                               {"side", "buy"}});
  // started_perf is in seconds of the monotonic clock, while elapsed times are written in
  // milliseconds: a quarter of a second later reads as 250.
  clock.advance_ms(250);
  monitor()._trade_latency_trace("create_lines_call", {{"chart_id", 1}, {"ticket", 123}});
  const std::vector<Json> all = records();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all[0].value("event", ""), "diagnostic_header");
  EXPECT_EQ(all[0].value("component", ""), "magic_trade");
  const std::vector<Json> written = events("classic_latency_create_lines_call");
  ASSERT_EQ(written.size(), 1u) << trace_text();
  const Json& event = written[0];
  EXPECT_EQ(event.value("event", ""), "classic_latency_create_lines_call");
  EXPECT_EQ(event.at("elapsed_by_ticket_ms"), (Json{{"123", 250}}));
  EXPECT_EQ(event.at("trace_id"), "classic_0123456789");
  EXPECT_EQ(event.at("ticket"), 123);

  for (const long long ticket : {5, 7})
    monitor().note_classic_latency_context(
        ticket, {{"trace_id", "t" + std::to_string(ticket)}, {"started_perf", clock.monotonic_s()}});
  clock.advance_ms(40);
  // Of the tickets 5, 5, 0 and 7 the repeat counts once and 0 is left out. The event has room for
  // a single trace_id, and it is that of the first ticket, t5.
  monitor()._trade_latency_trace("trade_rays_set_positions_state_done",
                                 {{"chart_id", 1}, {"position_tickets", {5, 5, 0, 7}}});
  const std::vector<Json> flush = events("classic_latency_trade_rays_set_positions_state_done");
  ASSERT_EQ(flush.size(), 1u);
  EXPECT_EQ(flush[0].at("elapsed_by_ticket_ms"), (Json{{"5", 40}, {"7", 40}}));
  EXPECT_EQ(flush[0].at("trace_id"), "t5");
}

// A real Buy: every step of the order is traced under its client tag, and
// the steps after the fill know how long ago the click was.
TEST_F(TradeLatencyWindow, ABuyOnTheTradePanelIsTracedFromRequestToLines) {
  options({{"magic_trade", true}});
  open_window();
  add_chart(1.1);
  demo_on();
  press_buy(0.1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !events("classic_latency_create_lines_call").empty(); }, 10000))
      << trace_text();
  // The line manager's own event is a separate record from the call that asks for the lines, so it
  // gets its own wait.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !events("classic_latency_trade_rays_create_lines_for_position").empty(); }, 5000));
  const std::string tag = events("classic_latency_action_requested").at(0).value("trace_id", "");
  EXPECT_EQ(tag.rfind("classic_", 0), 0u) << tag;
  // Eight characters of "classic_" and ten more make 18.
  EXPECT_EQ(tag.size(), 18u);
  // Exactly one of each: a second one would mean that a step of the single click ran twice.
  for (const char* name :
       {"classic_latency_send_enter", "classic_latency_send_result", "classic_latency_apply_result",
        "classic_latency_finalize_open_enter", "classic_latency_setup_enter"})
    ASSERT_EQ(events(name).size(), 1u) << name;
  // The ticket is taken from the demo broker rather than from the trace, so the key in
  // elapsed_by_ticket_ms is checked against an independent source.
  const long long ticket = open_position_row_ticket(demo_positions().at(0));
  const Json lines_call = events("classic_latency_create_lines_call").at(0);
  EXPECT_EQ(lines_call.at("trace_id"), tag);
  EXPECT_EQ(lines_call.at("elapsed_by_ticket_ms"), (Json{{std::to_string(ticket), 0}}))
      << "the manual clock stood still since the click";
  EXPECT_EQ(events("classic_latency_trade_rays_create_lines_for_position").at(0).at("trace_id"), tag)
      << "the manager's own events are enriched too";
}

TEST_F(TradeLatencyWindow, WithOnlyTheTradeOverlaysOptionOnlyTradeRaysEventsAreWritten) {
  options({{"trade_overlays", true}});
  open_window();
  add_chart(1.1);
  demo_on();
  press_buy(0.1);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !events("classic_latency_trade_rays_create_lines_for_position").empty(); }, 10000))
      << trace_text();
  // This event is asked for directly and its name does not begin with trade_rays_, so the loop
  // below would catch it if it were written.
  monitor()._trade_latency_trace("setup_enter", {{"chart_id", 1}});
  std::vector<std::string> names = event_names("classic_latency_");
  // Without this the loop could pass on an empty list.
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_EQ(name.rfind("classic_latency_trade_rays_", 0), 0u) << name;
}

TEST_F(TradeLatencyWindow, NestedSecretsNeverReachTheFile) {
  options({{"magic_trade", true}});
  open_window();
  // Each planted value contains the word SECRET, and they sit at three depths: in the event
  // itself, in an object and in objects within an array. One search for that word therefore covers
  // them all.
  monitor()._trade_latency_trace(
      "setup_provisional_ticket",
      {{"ticket", 1},
       {"session", "demo:1001::top-SECRET-0"},
       {"data",
        {{"token", "tok-SECRET-1"},
         {"session", "demo:1001::sess-SECRET-2"},
         {"items", Json::array({Json{{"password", "pw-SECRET-3"}, {"broker_password_blob", "blob-SECRET-4"}},
                                Json{{"broker_password", "bp-SECRET-5"}, {"volume", 0.1}}})}}}});
  const std::vector<Json> written = events("classic_latency_setup_provisional_ticket");
  ASSERT_EQ(written.size(), 1u) << trace_text();
  const std::string text = trace_text();
  EXPECT_EQ(text.find("SECRET"), std::string::npos) << text;
  // The quotes are part of each search text, so "password" is not found inside the longer key
  // names.
  for (const char* key : {"\"token\"", "\"password\"", "\"broker_password\"", "\"broker_password_blob\""})
    EXPECT_EQ(text.find(key), std::string::npos) << key;
  const Json& data = written[0].at("data");
  // A session value is cut at its "::", so demo:1001::sess-SECRET-2 becomes demo:1001.
  EXPECT_EQ(data.at("session"), "demo:1001") << "the session id stays, its token goes";
  // Removing a key leaves its neighbours alone: volume, next to the removed broker_password, keeps
  // its value.
  EXPECT_EQ(data.at("items")[1].at("volume"), 0.1);
}

// ---- provisional visuals

TEST_F(TradeLatencyWindow, ARecordSurvivesRowsThatDoNotConfirmItAndGoesWithItsLinesForOneThatDoes) {
  open_window();
  add_chart(1.1);
  demo_on();
  monitor()._stop_live_trades_monitor();  // the rows here are the test's
  // Ticket 41 is on the account before the order, so the record lists it as known and a row for it
  // does not count as the new position.
  monitor()._apply_local_position_open_hint(row(41, {{"price_open", 1.1}}));
  const long long ticket = open_provisional("R");
  EXPECT_EQ(monitor().classic_provisional_visuals().at(ticket).at("known_live_tickets"), Json::array({41}));
  ASSERT_TRUE(wait_entry_line(ticket, true));

  struct Case {
    const char* name;
    std::string account;
    Json rows;
  };
  // Row 77 with the defaults would confirm the record, as the last call of this test shows. Each
  // case here changes one thing: the ticket is an old one, or the symbol, side, volume or account
  // differs.
  const std::vector<Case> survivors{
      {"a known ticket", DEMO_KEY, Json::array({row(41)})},
      {"another symbol", DEMO_KEY, Json::array({row(77, {{"symbol", "XAUUSD"}})})},
      {"another side", DEMO_KEY, Json::array({row(77, {{"type", 1}})})},
      {"another volume", DEMO_KEY, Json::array({row(77, {{"volume", 0.25}})})},
      {"another account", "trade-account:vantrel:demo:2002", Json::array({row(77)})},
  };
  for (const Case& c : survivors) {
    monitor()._clear_matching_classic_provisional_visuals(c.account, c.rows);
    EXPECT_TRUE(recorded(ticket)) << c.name;
  }
  // Gives a queued removal time to run before the lines are checked.
  QTest::qWait(100);
  EXPECT_TRUE(has_entry_line(ticket));

  // Ticket 41 is passed over as known; 77 is new and agrees in symbol, side, volume and account,
  // so it is the row that confirms the record.
  monitor()._clear_matching_classic_provisional_visuals(DEMO_KEY, Json::array({row(41), row(77)}));
  EXPECT_FALSE(recorded(ticket));
  EXPECT_TRUE(wait_entry_line(ticket, false)) << "its lines go at once";
}

TEST_F(TradeLatencyWindow, ARowWithTheProvisionalTicketKeepsTheLinesItNowOwns) {
  options({{"magic_trade", true}});
  open_window();
  add_chart(1.1);
  demo_on();
  monitor()._stop_live_trades_monitor();
  const long long ticket = open_provisional("R");
  ASSERT_TRUE(wait_entry_line(ticket, true));
  // The live position carries the very ticket the lines were drawn under, so removing them would
  // take away the lines of a real position. Only the record goes.
  monitor()._clear_matching_classic_provisional_visuals(DEMO_KEY, Json::array({row(ticket)}));
  EXPECT_FALSE(recorded(ticket));
  QTest::qWait(200);
  EXPECT_TRUE(has_entry_line(ticket));
  const std::vector<Json> removed = events("classic_latency_provisional_removed");
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].at("ticket"), ticket);
  EXPECT_EQ(removed[0].at("account_key"), DEMO_KEY);
  EXPECT_EQ(removed[0].at("lines_kept"), true);
}

// The demo account's own polls: an empty list keeps a young record, 20 s
// on it goes; a real position confirms the next one.
TEST_F(TradeLatencyWindow, DemoSnapshotsClearARecordWhenItsPositionArrivesOrAfterTwentySeconds) {
  open_window();
  add_chart(1.1);
  demo_on();
  const long long old = open_provisional("R");
  ASSERT_TRUE(wait_entry_line(old, true));
  // The demo account has no position yet, so these polls deliver an empty list and age alone
  // decides: at 20,000 ms the record stays, at 20,001 it goes.
  clock.advance_ms(20'000);
  ASSERT_TRUE(poll_once());
  EXPECT_TRUE(recorded(old)) << "20 s is not over 20 s";
  EXPECT_TRUE(has_entry_line(old));
  clock.advance_ms(1);
  ASSERT_TRUE(poll_once());
  EXPECT_FALSE(recorded(old));
  EXPECT_TRUE(wait_entry_line(old, false));

  const long long provisional = open_provisional("S");
  ASSERT_TRUE(wait_entry_line(provisional, true));
  // Opens a real position with the symbol, side and volume of the provisional order, but through
  // the account commands rather than the trade panel, so it is left to the next poll to link the
  // two.
  const Result<Json> opened =
      window->trade_accounts().commands()._proxy_order_create_blocking(test::DEMO_ENDPOINT, "EURUSD", "buy", 0.1, 1.1);
  ASSERT_TRUE(opened.ok) << opened.error;
  const long long real = open_position_row_ticket(demo_positions().at(0));
  ASSERT_TRUE(poll_once());
  EXPECT_FALSE(recorded(provisional));
  // The provisional and the real lines have different tickets and so different ids; both waits are
  // needed to show the exchange.
  EXPECT_TRUE(wait_entry_line(provisional, false));
  EXPECT_TRUE(wait_entry_line(real, true)) << "the position's own lines come with the sync";
}

// ---- the autotest

TEST_F(TradeLatencyWindow, WithoutAChartTheAutotestWaitsEachSecondThenGivesUp) {
  // Spaces and capitals are accepted in the switch: " Yes " turns the autotest on.
  test::ScopedEnv on("VANTREL_CLASSIC_LATENCY_AUTOTEST", " Yes ");
  test::ScopedEnv attempts("VANTREL_CLASSIC_LATENCY_AUTOTEST_ATTEMPTS", "3");
  options({{"magic_trade", true}});
  open_window(true);
  MainWindowTestAccess::clear_panels(*window);  // the workspace's own chart
  demo_on();
  scheduler.advance(3499);
  EXPECT_TRUE(event_names("classic_latency_autotest_").empty()) << "not before 3.5 s";
  scheduler.advance(1);
  // The first check runs in the same step as the start, not a second later.
  EXPECT_EQ(
      event_names("classic_latency_autotest_"),
      (std::vector<std::string>{"classic_latency_autotest_start", "classic_latency_autotest_wait_chart"}));
  const Json start = events("classic_latency_autotest_start").at(0);
  EXPECT_EQ(start.at("max_attempts"), 3);
  EXPECT_EQ(start.at("env_symbol"), "");
  // After attempt 0 at 3.5 s come attempts 1 and 2 at 4.5 and 5.5 s. At 6.5 s the limit of 3 is
  // reached and give_up is written; the last two seconds show that nothing more follows.
  for (int i = 0; i < 5; ++i) scheduler.advance(1000);
  EXPECT_EQ(
      event_names("classic_latency_autotest_"),
      (std::vector<std::string>{"classic_latency_autotest_start", "classic_latency_autotest_wait_chart",
                                "classic_latency_autotest_wait_chart", "classic_latency_autotest_wait_chart",
                                "classic_latency_autotest_give_up"}));
  std::vector<int> attempts_seen;
  for (const Json& wait : events("classic_latency_autotest_wait_chart"))
    attempts_seen.push_back(wait.at("attempt").get<int>());
  EXPECT_EQ(attempts_seen, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(events("classic_latency_autotest_give_up").at(0).at("attempts"), 3);
  EXPECT_FALSE(family().latency_autotest->sent());
}

TEST_F(TradeLatencyWindow, TheAutotestWaitsForTheAccountThenSendsOneClassicBuy) {
  test::ScopedEnv on("VANTREL_CLASSIC_LATENCY_AUTOTEST", "1");
  // The lower-case symbol still finds the EURUSD chart, and the trace names it in capitals.
  test::ScopedEnv symbol("VANTREL_CLASSIC_LATENCY_SYMBOL", "eurusd");
  options({{"magic_trade", true}});
  open_window(true);
  MainWindowTestAccess::clear_panels(*window);
  add_chart(1.1);
  // With a chart but no account the first check gets past the chart and stops at the connection.
  scheduler.advance(3500);
  const std::vector<Json> waits = events("classic_latency_autotest_wait_connection");
  ASSERT_EQ(waits.size(), 1u) << trace_text();
  EXPECT_EQ(waits[0].at("session_tail"), "");

  demo_on();
  scheduler.advance(1000);
  // The scheduler only starts the order; its result arrives through the event loop, hence the real
  // wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return demo_positions().size() == 1; }, 10000)) << trace_text();
  EXPECT_TRUE(family().latency_autotest->sent());
  const Json position = demo_positions().at(0);
  // This test sets neither a volume nor a side, so 0.01 lots and a buy are the autotest's own
  // defaults.
  EXPECT_DOUBLE_EQ(position.value("volume", 0.0), 0.01);
  EXPECT_EQ(position.value("type", -1), 0);
  // Runs the scheduler through five more check times: had the chain not stopped after sending, a
  // second position could appear.
  for (int i = 0; i < 5; ++i) scheduler.advance(1000);
  QTest::qWait(200);
  EXPECT_EQ(demo_positions().size(), 1u) << "no second order";
  const std::vector<Json> sent = events("classic_latency_autotest_send_classic");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("chart_id"), panel->chart_id());
  EXPECT_EQ(sent[0].at("symbol"), "EURUSD");
  EXPECT_EQ(sent[0].at("side"), "buy");
  EXPECT_EQ(sent[0].at("volume"), 0.01);
  EXPECT_EQ(sent[0].at("price"), 1.1);
  // Autotest events carry at most this short tail of the session; the loop below makes sure that
  // the session id itself is in none of them.
  const std::string tag = sent[0].value("session_tail", "");
  EXPECT_EQ(tag.size(), 8u);
  for (const Json& r : records())
    if (r.value("event", "").rfind("classic_latency_autotest_", 0) == 0) {
      EXPECT_EQ(dump_compact(r).find("demo:1001"), std::string::npos)
          << "no session text: " << dump_compact(r);
    }
  // Counted as well as the positions, since an order that was asked for and refused would leave no
  // position behind.
  EXPECT_EQ(events("classic_latency_action_requested").size(), 1u);
}

TEST_F(TradeLatencyWindow, AMagicSellAutotestSetsItsStopAboveThePrice) {
  test::ScopedEnv on("VANTREL_CLASSIC_LATENCY_AUTOTEST", "1");
  test::ScopedEnv mode("VANTREL_CLASSIC_LATENCY_MODE", "magic");
  test::ScopedEnv side("VANTREL_CLASSIC_LATENCY_SIDE", "sell");
  options({{"magic_trade", true}});
  open_window(true);
  MainWindowTestAccess::clear_panels(*window);
  add_chart(1.2);
  demo_on();
  scheduler.advance(3500);
  const std::vector<Json> sent = events("classic_latency_autotest_send_magic");
  ASSERT_EQ(sent.size(), 1u) << trace_text();
  EXPECT_EQ(sent[0].at("panel_index"), 0);
  EXPECT_EQ(sent[0].at("side"), "sell");
  EXPECT_EQ(sent[0].at("price"), 1.2);
  // The stop lies 2.0 from the price, and for a sell on the upper side: 1.2 + 2.0 = 3.2.
  EXPECT_DOUBLE_EQ(sent[0].at("stop_price").get<double>(), 3.2);
  EXPECT_TRUE(family().latency_autotest->sent());
  for (int i = 0; i < 3; ++i) scheduler.advance(1000);
  EXPECT_EQ(events("classic_latency_autotest_send_magic").size(), 1u);
  // Magic mode replaces the classic order rather than adding to it.
  EXPECT_TRUE(events("classic_latency_autotest_send_classic").empty());
}

// On a broker account the autotest waits for the gateway's socket, then for
// the broker time the accounts report missing, and sends one order to the
// loopback gateway once it is known.
TEST_F(TradeLatencyWindow, OnABrokerAccountTheAutotestWaitsForTheSocketAndTheBrokerTimeThenSendsOnce) {
  test::ScopedEnv on("VANTREL_CLASSIC_LATENCY_AUTOTEST", "1");
  test::ScopedEnv attempts("VANTREL_CLASSIC_LATENCY_AUTOTEST_ATTEMPTS", "5");
  options({{"magic_trade", true}});
  test::ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  // The gateway is set to answer order.create before the window exists, so the reply is ready
  // whenever the order is sent.
  test::answer_gateway_command(session.gateway, "order.create");
  // Counts the frames that reached the gateway, which shows a second order even if the window did
  // not trace it.
  const auto orders = [&] { return test::gateway_command_frames(session.gateway, "order.create").size(); };
  open_window(true);
  MainWindowTestAccess::clear_panels(*window);
  add_chart(1.1);
  MainWindowTestAccess::open_release_gate(*window);
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state("broker:local:7", false);
  // The account is chosen, but this session key belongs to no open connection, so the check stops
  // at the socket.
  accounts.set_session(Json("broker-gateway:gone"), "broker-gateway", 443, 7);
  scheduler.advance(3500);
  EXPECT_EQ(event_names("classic_latency_autotest_"),
            (std::vector<std::string>{"classic_latency_autotest_start", "classic_latency_autotest_wait_gateway_socket"}));

  // The live session: the gateway is ready, the broker time is not known yet.
  accounts.set_session(Json(session.key.data), "broker-gateway", 443, 7);
  // The socket is checked before the broker time, so the second check, attempt 1, gets one step
  // further and reports the error for the missing time.
  scheduler.advance(1000);
  const std::vector<Json> waits = events("classic_latency_autotest_wait_broker_time");
  ASSERT_EQ(waits.size(), 1u) << trace_text();
  EXPECT_EQ(waits[0].at("attempt"), 1);
  EXPECT_EQ(waits[0].at("err"), BROKER_TIME_REQUIRED_ERROR);
  EXPECT_FALSE(family().latency_autotest->sent());

  // An offset of 7200 s, two hours, is enough to make the broker time known; the next check then
  // sends.
  accounts.remember_broker_time_context(Json{{"broker_utc_offset_sec", 7200}}, "");
  scheduler.advance(1000);
  EXPECT_TRUE(family().latency_autotest->sent());
  // sent() is already true after the scheduler step, while the frame reaches the gateway later, so
  // the count needs a wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders() == 1; }, 10000)) << trace_text();
  const std::vector<Json> sent = events("classic_latency_autotest_send_classic");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("symbol"), "EURUSD");
  EXPECT_EQ(sent[0].at("side"), "buy");
  for (int i = 0; i < 3; ++i) scheduler.advance(1000);
  QTest::qWait(200);
  EXPECT_EQ(orders(), 1u) << "no second order";
  // The four are start, wait_gateway_socket, wait_broker_time and send_classic; a fifth would mean
  // that the checks went on after sending.
  EXPECT_EQ(event_names("classic_latency_autotest_").size(), 4u) << trace_text();
}

// While the gateway's session warms up the autotest waits, tracing what the
// warm-up still lacks, and sends nothing; once the position and the quote
// are streamed it goes on to the broker time and sends one order.
TEST_F(TradeLatencyWindow, OnABrokerAccountTheAutotestWaitsForTheGatewayWarmUpThenSendsOnce) {
  test::ScopedEnv on("VANTREL_CLASSIC_LATENCY_AUTOTEST", "1");
  test::ScopedEnv attempts("VANTREL_CLASSIC_LATENCY_AUTOTEST_ATTEMPTS", "6");
  options({{"magic_trade", true}});
  // Passing false leaves the session connected but not warmed up, which the next two checks
  // confirm.
  test::ReadyGatewaySession session(false);
  ASSERT_TRUE(session.connected) << session.key.error;
  // The default of true makes a status without this field fail here instead of passing as not
  // ready.
  ASSERT_FALSE(broker_gateway_connection_status(session.key.data).value("warmup_ready", true));
  test::answer_gateway_command(session.gateway, "order.create");
  const auto orders = [&] { return test::gateway_command_frames(session.gateway, "order.create").size(); };
  open_window(true);
  MainWindowTestAccess::clear_panels(*window);
  add_chart(1.1);
  MainWindowTestAccess::open_release_gate(*window);
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state("broker:local:7", false);
  accounts.set_session(Json(session.key.data), "broker-gateway", 443, 7);
  // The broker time is known from the start, so the warm-up is what is left to wait for; the empty
  // wait_broker_time list further down relies on this.
  accounts.remember_broker_time_context(Json{{"broker_utc_offset_sec", 7200}}, "");
  // These two steps are attempts 0 and 1, at 3.5 s and 4.5 s, and each writes one wait event.
  scheduler.advance(3500);
  scheduler.advance(1000);
  const std::vector<Json> waits = events("classic_latency_autotest_wait_gateway_ready");
  ASSERT_EQ(waits.size(), 2u) << trace_text();
  for (const Json& wait : waits) {
    EXPECT_EQ(wait.at("gateway_session"), "warming up");
    const Json& missing = wait.at("warmup_missing");
    ASSERT_TRUE(missing.is_array());
    // Looks for this one entry only; the list may hold others.
    EXPECT_NE(std::find(missing.begin(), missing.end(), Json("state_snapshot")), missing.end()) << missing.dump();
  }
  EXPECT_EQ(waits[1].at("attempt"), 1);
  EXPECT_FALSE(family().latency_autotest->sent());
  EXPECT_EQ(orders(), 0u);

  ASSERT_TRUE(session.warm_up());
  // This is attempt 2 of the 6 allowed, so the limit does not come into play.
  scheduler.advance(1000);
  EXPECT_TRUE(family().latency_autotest->sent()) << trace_text();
  ASSERT_TRUE(QTest::qWaitFor([&] { return orders() == 1; }, 10000)) << trace_text();
  EXPECT_EQ(events("classic_latency_autotest_send_classic").size(), 1u);
  // Still the two from before: the check that sent the order did not report a wait first.
  EXPECT_EQ(events("classic_latency_autotest_wait_gateway_ready").size(), 2u);
  EXPECT_TRUE(events("classic_latency_autotest_wait_broker_time").empty());
  for (int i = 0; i < 3; ++i) scheduler.advance(1000);
  QTest::qWait(200);
  EXPECT_EQ(orders(), 1u) << "no second order";
}

}  // namespace trade_latency_test
}  // namespace vantrel
