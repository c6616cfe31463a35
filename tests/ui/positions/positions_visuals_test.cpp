// The trade visuals on the real window: the reconcile over offscreen plan
// panels for the demo account on the real store, the broker-gateway fast
// path through the poll on the loopback gateway, and the local position
// hints after the demo broker's own answers; the lines read back from the
// chart views the window's trade rays draw.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "support/demo_quotes.h"
#include "support/loopback_gateway_session.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "support/scoped_env.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {
namespace positions_visuals_test {

// The account number is the one SetUp puts in the demo accounts cache and selects. Line ids and
// position snapshots are looked up under the account key, so these constants must match the
// accounts the fixtures select.
constexpr const char* DEMO_KEY = "trade-account:vantrel:demo:1001";
constexpr const char* BROKER_KEY = "trade-account:broker:local:4";

using Ids = std::set<int>;

// The ids come back in the order the snapshot holds them, so a comparison with a vector checks
// both the charts and their order. A snapshot without the list gives an empty vector.
std::vector<int> snapshot_charts(const Json& snapshot) {
  std::vector<int> out;
  for (const Json& id : snapshot.value("chart_ids", Json::array())) out.push_back(id.get<int>());
  return out;
}

// Shapes of a view by id: its open-position lines, or the pending-order
// lines inside its drawings.
std::map<std::string, Json> position_lines(ChartPanel& panel) {
  std::map<std::string, Json> out;
  const Json held = parse_json(panel.view()->export_trade_positions_state().toStdString()).value_or(Json());
  for (const Json& shape : held.value("shapes", Json::array())) out[shape.value("id", "")] = shape;
  return out;
}
// Pending-order lines sit among the other drawings of the chart, hence the filter on the style
// tag, which position_lines does without because positions have an export of their own.
std::map<std::string, Json> pending_lines(ChartPanel& panel) {
  std::map<std::string, Json> out;
  const Json held =
      parse_json(panel.view()->drawing_editor().export_drawings_state().toStdString()).value_or(Json());
  for (const Json& shape : held.value("shapes", Json::array()))
    if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order")
      out[shape.value("id", "")] = shape;
  return out;
}
// The id is rebuilt with the same slug function the trade rays offer, so a test can look a line up
// by its client tag. For an order without a tag, pass the name derived from the ticket, such as
// mt5-order-501.
std::string pending_id(const std::string& tag, const std::string& role = "order") {
  return "pending-" + trade_rays::uid_slug(tag) + "-" + role;
}
// The uid is made from account key and ticket together, so a lookup needs the right key as well as
// the right ticket.
std::string position_id(const std::string& key, long long ticket, const std::string& role = "entry") {
  return "trade-" + trade_rays::uid_slug(trade_rays::make_uid(key, Json(ticket))) + "-" + role;
}

// The book row of a buy limit, type 2. The symbol is lower case on purpose: the state is expected
// to come out as EURUSD. Fields in the last argument overwrite the defaults, so passing type 0
// turns the same ticket into a market row.
Json order(long long ticket, double price, Json more = Json::object()) {
  Json row{
      {"ticket", ticket}, {"symbol", "eurusd"}, {"type", 2}, {"volume_current", 0.1}, {"price_open", price}};
  for (auto& [k, v] : more.items()) row[k] = v;
  return row;
}
// A buy of 0.1 from 1.1 with its target at 1.12. Only the stop has a parameter of its own, as the
// redraw cases vary it; other fields are overwritten through the last argument.
Json position(long long ticket, double sl = 1.09, Json more = Json::object()) {
  Json row{{"ticket", ticket},  {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1},
           {"price_open", 1.1}, {"sl", sl},           {"tp", 1.12}};
  for (auto& [k, v] : more.items()) row[k] = v;
  return row;
}

// ---- the reconcile: slots EURUSD, GBPUSD, EURUSD (charts 1, 2 and 3) and the demo account

struct ReconcileFixture : test::PlanWindowTest {
  // The order matters: the repo, the symbols and the demo account are in place before the window
  // opens, and the account is selected only once the three panels exist, so the first poll finds
  // everything it reads.
  void SetUp() override {
    test::PlanWindowTest::SetUp();
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"GBPUSD", Json::object()}}).ok);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC3", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}, {"EURUSD", "M1"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 3u);
    window->trade_accounts()._select_trade_account_demo("1001");
    // The first poll of the account has applied: later ones leave these lines alone.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return monitor().live_trades_snapshot_account_key() == DEMO_KEY; }, 5000));
  }
  // The installed repo was given the address of clock, a member of this fixture, so it is taken
  // out here, before the clock is destroyed. The base tear-down runs first, while the repo is
  // still installed.
  void TearDown() override {
    test::PlanWindowTest::TearDown();
    _install_repo(nullptr);
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  TradeRays& rays() { return window->trade_rays(); }
  Json states() { return *window->trade_accounts().live_trade_lists().pending_order_states(); }
  void set_states(Json states) {
    window->trade_accounts().live_trade_lists().publish_pending_order_states(std::move(states));
  }
  // Calls the reconcile directly with hand-made lists instead of going through a poll, and returns
  // the ids of the charts it reports as touched. An empty set means that it reported none.
  Ids reconcile(const Json& positions, const Json& orders = Json::array()) {
    return monitor()._reconcile_mt5_trade_visuals(DEMO_KEY, positions, orders).charts;
  }
  // Slots count from 0 and chart ids from 1, so slot 0 is chart 1 and slot 2 is chart 3. The wait
  // runs the event loop, because a line may reach the view only after the reconcile has returned.
  bool pending_drawn(int slot, const std::string& tag) {
    return QTest::qWaitFor([&] { return pending_lines(panel(slot)).count(pending_id(tag)) > 0; }, 3000);
  }
  // This holds at once when the line was never drawn, so it proves a removal only after
  // pending_drawn has succeeded for the same slot and tag.
  bool pending_gone(int slot, const std::string& tag) {
    return QTest::qWaitFor([&] { return pending_lines(panel(slot)).count(pending_id(tag)) == 0; }, 3000);
  }

  // Time stands still until a test advances it, which is why last_seen_ms can be compared for
  // equality with the clock.
  ManualClock clock{1'700'000'000'000};
};

// Covers one order through its life: placed, seen again unchanged, moved, then turned into a
// market row. Order 501 has no comment and is filed under a name made from its ticket; 502 carries
// a comment and is filed under the part after the colon, abc_1.
TEST_F(ReconcileFixture, OrdersDrawUnderTheirTagAndAMarketRowDropsLineAndState) {
  EXPECT_EQ(reconcile(Json::array(),
                      Json::array({order(501, 1.09), order(502, 1.08, {{"comment", "Vantrel-kelm:abc_1"}})})),
            (Ids{1}));
  const Json placed = states();
  ASSERT_TRUE(placed.contains("mt5-order-501")) << placed.dump();
  const Json& untagged = placed["mt5-order-501"];
  EXPECT_EQ(untagged["state"], "placed");
  // Charts 1 and 3 both show EURUSD, yet a new order is given one chart, here the first.
  EXPECT_EQ(untagged["chart_id"], 1);
  EXPECT_EQ(untagged["symbol"], "EURUSD");
  EXPECT_EQ(untagged["side"], "buy");
  EXPECT_EQ(untagged["order_kind"], "buy_limit");
  EXPECT_EQ(untagged["order_ticket"], 501);
  EXPECT_EQ(untagged["volume"], 0.1);
  EXPECT_EQ(untagged["broker_volume"], 0.1);
  EXPECT_EQ(untagged["account_key"], DEMO_KEY);
  EXPECT_EQ(untagged["last_seen_ms"], clock.wall_ms());
  EXPECT_EQ(untagged["missing_since_ms"], 0);
  EXPECT_EQ(placed["abc_1"]["order_ticket"], 502);
  ASSERT_TRUE(pending_drawn(0, "mt5-order-501"));
  EXPECT_TRUE(pending_drawn(0, "abc_1"));
  EXPECT_EQ(pending_lines(panel(0)).at(pending_id("mt5-order-501"))["p"], 1.09);

  // Seen again unchanged, the states are refreshed and no chart is touched; a moved price is.
  clock.advance_ms(1000);
  EXPECT_TRUE(reconcile(Json::array(), Json::array({order(501, 1.09),
                                                    order(502, 1.08, {{"comment", "Vantrel-kelm:abc_1"}})}))
                  .empty());
  EXPECT_EQ(states()["mt5-order-501"]["last_seen_ms"], clock.wall_ms());
  // The price moves from 1.09 to 1.095, so chart 1 is reported. Order 502 is left out of this list
  // on purpose: the last check of the test relies on its state surviving that.
  EXPECT_EQ(reconcile(Json::array(), Json::array({order(501, 1.095)})), (Ids{1}));
  // The presence check has to come before the lookup, since at throws for a missing key, and the
  // line may be absent from the view at some moment of the wait.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return pending_lines(panel(0)).count(pending_id("mt5-order-501")) &&
               pending_lines(panel(0)).at(pending_id("mt5-order-501"))["p"] == 1.095;
      },
      3000));

  // The same ticket again, now a market row: its state and line go.
  EXPECT_TRUE(reconcile(Json::array(), Json::array({order(501, 1.09, {{"type", 0}})})).empty());
  // The reconcile reported no touched chart although a line goes away, so the removal has to be
  // checked on the state and on the view rather than on the returned set.
  EXPECT_FALSE(states().contains("mt5-order-501"));
  EXPECT_TRUE(pending_gone(0, "mt5-order-501"));
  EXPECT_TRUE(states().contains("abc_1")) << "an order this pass does not list keeps its state";
}

// Follows one tag, t1, carried by both an order and a position. While the order counts as live its
// line stays, even at price 0; once it is held as cancelled, the same row no longer protects it
// and the position's lines appear.
TEST_F(ReconcileFixture, AnOrderWithoutPriceKeepsItsLineUntilItLeavesTheBookOrIsHeldCancelled) {
  const Json tagged{{"comment", "vantrel-kelm:t1"}};
  (void)reconcile(Json::array(), Json::array({order(601, 1.09, tagged)}));
  ASSERT_TRUE(pending_drawn(0, "t1"));
  // Filled meanwhile: the position carries the tag, the book lists the order at price 0.
  const Json filled = Json::array({position(71, 1.08, tagged)});
  (void)reconcile(filled, Json::array({order(601, 0.0, tagged)}));
  EXPECT_TRUE(states().contains("t1")) << "a live tag stays";
  // The book row said 0.0, so the 1.09 here is the price kept from the earlier pass: a row without
  // a price does not overwrite a known one.
  EXPECT_EQ(states()["t1"]["price"], 1.09);
  // Gives any queued redraw time to run. Without it the next check could pass merely because a
  // removal had not reached the view yet.
  QTest::qWait(80);
  EXPECT_TRUE(pending_lines(panel(0)).count(pending_id("t1")));

  // Held as cancelled, the order is not live: the position takes its place.
  monitor()._mark_recently_canceled_pending_hold("t1", 601, "EURUSD", DEMO_KEY);
  (void)reconcile(filled, Json::array({order(601, 1.09, tagged)}));
  EXPECT_FALSE(states().contains("t1"));
  EXPECT_TRUE(pending_gone(0, "t1"));
  EXPECT_FALSE(rays().get_position_snapshot(71, DEMO_KEY)["chart_ids"].empty());
}

// The state is seeded with values that differ from the book row, so each field shows which side
// won: price 1.08 against 1.085, stop 1.07 against 1.06, volume 0.2 against 0.1. The target is
// missing from the seed and is taken from the book.
TEST_F(ReconcileFixture, ABookAuthoritativeOrderKeepsItsOwnLevelsAndRecordsTheBrokerVolume) {
  set_states({{"own",
               {{"client_tag", "own"},
                {"chart_id", 3},
                {"symbol", "EURUSD"},
                {"price", 1.08},
                {"sl", 1.07},
                {"volume", 0.2},
                {"order_ticket", 701},
                {"state", "placed"},
                {"book_authoritative", true}}}});
  EXPECT_EQ(reconcile(Json::array(), Json::array({order(701, 1.085, {{"sl", 1.06}, {"tp", 1.1}})})),
            (Ids{3}));
  const Json own = states()["own"];
  EXPECT_EQ(own["price"], 1.08);
  EXPECT_EQ(own["sl"], 1.07);
  EXPECT_EQ(own["tp"], 1.1) << "a missing level is filled in";
  EXPECT_EQ(own["volume"], 0.2);
  // The book's volume is recorded beside the order's own 0.2 and does not replace it, so the two
  // can differ in one state.
  EXPECT_EQ(own["broker_volume"], 0.1);
  EXPECT_EQ(own["chart_id"], 3);
  EXPECT_EQ(own["book_authoritative"], true);
  // Slot 2 is chart 3, the chart named in the seeded state. An order that already has a chart
  // stays there, although chart 1 shows the same symbol.
  ASSERT_TRUE(pending_drawn(2, "own"));
  EXPECT_EQ(pending_lines(panel(2)).at(pending_id("own"))["p"], 1.08);
  EXPECT_FALSE(pending_lines(panel(0)).count(pending_id("own")));
}

// Starts from a position drawn on charts 1 and 3, which one reconcile must bring down to a single
// chart. The later cases then feed the same ticket with slightly different stops to find where a
// change counts as real.
TEST_F(ReconcileFixture, APositionOnTwoChartsEndsOnThePreferredOneAndRedrawsOnlyOnARealChange) {
  for (const int chart : {1, 3}) {
    PositionLinesRequest lines;
    lines.chart_id = chart;
    lines.symbol = "EURUSD";
    lines.ticket = 81;
    lines.entry = 1.1;
    lines.sl = 1.09;
    lines.tp = 1.12;
    lines.side = "buy";
    lines.volume = 0.1;
    lines.account_key = DEMO_KEY;
    rays().create_lines_for_position(lines);
  }
  // This is a panel index counted from 0, so 2 prefers chart 3. Without it the test would not say
  // which of the two EURUSD charts should keep the lines.
  window->drawings_glue().set_last_interacted_panel_idx(2);
  const Ids touched = reconcile(Json::array({position(81)}));
  EXPECT_TRUE(touched.count(1)) << "the chart it left";
  EXPECT_EQ(snapshot_charts(rays().get_position_snapshot(81, DEMO_KEY)), (std::vector<int>{3}));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return position_lines(panel(2)).count(position_id(DEMO_KEY, 81)); }, 3000));

  struct Case {
    double sl;
    bool redraws;
  };
  // Each stop is compared with what is drawn at that moment. A difference of 1e-10 counts as equal
  // and 1e-5 as a change, so the tolerance lies between them. The real change comes last, because
  // it replaces the stored 1.09 the other cases are measured against.
  for (const Case& c : {Case{1.09 + 1e-10, false}, Case{1.09, false}, Case{1.09 + 1e-5, true}}) {
    const Ids again = reconcile(Json::array({position(81, c.sl)}));
    EXPECT_EQ(!again.empty(), c.redraws) << c.sl;
  }
  EXPECT_DOUBLE_EQ(rays().get_position_snapshot(81, DEMO_KEY)["sl"].get<double>(), 1.09 + 1e-5);
  // A symbol no chart shows is not drawn at all.
  EXPECT_TRUE(reconcile(Json::array({position(82, 1.09, {{"symbol", "USDJPY"}})})).empty());
  EXPECT_TRUE(rays().get_position_snapshot(82, DEMO_KEY)["chart_ids"].empty());
}

// ---- the fast path through the poll on the loopback gateway

Json stream_row(long long ticket) {
  return {{"ticket", ticket},  {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1},
          {"price_open", 1.1}, {"sl", 1.09},         {"tp", 1.12}};
}

// One window with a single EURUSD panel, fed by a gateway running inside the test. No demo repo is
// installed, so the rows come from the stream or straight from a test.
struct FastPathFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    panel = MainWindowTestAccess::add_panel(*window);
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
  }
  // The window was built on a reference to the store, so it must be destroyed before the base
  // class tears the store down.
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  TradeRays& rays() { return window->trade_rays(); }
  // Selects the account first and then attaches the session of the same account, number 4. That
  // account has to agree with BROKER_KEY, under which drawn and cache_line look for the lines.
  void on_broker_session() {
    ASSERT_TRUE(gateway.ready()) << gateway.key.error;
    (void)window->trade_accounts()._set_selected_trade_account_state("broker:local:4", false);
    window->trade_accounts().set_session(Json(gateway.key.data), "broker-gateway", 443, 4);
  }
  // The tests read states and lines directly after this returns, without waiting, so they depend
  // on the broker path applying its result within the call.
  void poll() { monitor()._schedule_live_trades_poll(true, false); }
  static Json rows_of(const std::vector<long long>& tickets) {
    Json rows = Json::array();
    for (const long long t : tickets) rows.push_back(stream_row(t));
    return rows;
  }
  // An authoritative snapshot of these tickets received now on the test's
  // clock, taken in by the client, then one poll.
  void snapshot(const std::vector<long long>& tickets) {
    // The old update time must be read before sending. Read afterwards, it could already belong to
    // the new snapshot, and the wait below would then run out without seeing a later one.
    const qint64 before = broker_gateway_stream_snapshot(gateway.key.data).value("last_update_ms", 0LL);
    gateway.gateway.send(test::GatewayRole::stream, Json{{"type", "snapshot"},
                                                         {"authoritative", true},
                                                         {"positions", rows_of(tickets)},
                                                         {"received_at_ms", clock.wall_ms()}});
    // The message arrives asynchronously. Polling before the client has taken it in would only
    // apply the previous snapshot again.
    ASSERT_TRUE(wait_until(
        [&] {
          return broker_gateway_stream_snapshot(gateway.key.data).value("last_update_ms", 0LL) > before;
        },
        8000));
    poll();
  }
  // Asks the trade rays which charts hold the ticket, not the chart view, so it says nothing about
  // what has been painted. Tests that care about the painted line also look in position_lines.
  bool drawn(long long ticket) {
    return !rays().get_position_snapshot(ticket, BROKER_KEY)["chart_ids"].empty();
  }
  // Plants a line for a ticket no list contains, which makes it a probe for pruning: it vanishes
  // only when the manager clears lines without a listed position.
  void cache_line(long long ticket) {
    PositionLinesRequest lines;
    lines.chart_id = panel->chart_id();
    lines.symbol = "EURUSD";
    lines.ticket = ticket;
    lines.entry = 1.1;
    lines.side = "buy";
    lines.account_key = BROKER_KEY;
    rays().create_lines_for_position(lines);
  }
  // Tracing has to be switched on by the two environment variables the calling tests set. A
  // missing file gives an empty list, and a line that does not parse turns into a null value and
  // is skipped.
  std::vector<Json> trace(const std::string& event) {
    std::vector<Json> out;
    QFile file(QDir(diagnostic_logs_dir()).filePath(MAGIC_COMMAND_TRACE_FILE));
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().trimmed().split('\n')) {
      const Json record = parse_json(line.toStdString()).value_or(Json());
      if (record.is_object() && record.value("event", "") == "classic_latency_" + event)
        out.push_back(record);
    }
    return out;
  }

  // On the wall clock's time, so the gateway's receipt times and the holds agree.
  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<MainWindow> window;
  // Obtained from the window and not to be used once TearDown has reset it.
  ChartPanel* panel = nullptr;
  test::LoopbackGatewaySession gateway{{}, true, Json{{"broker_utc_offset_sec", 7200}}};
};

TEST_F(FastPathFixture, TheFirstChangeAfterTheSwitchPrunesAndAHalfUpdatedListHoldsTheMissingRows) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv magic("VANTREL_MAGIC_TRADE_TRACE", "1");
  on_broker_session();
  cache_line(55);  // of no listed position, soon older than its new-position hold
  // A new line is protected for 5 s, so at 6 s ticket 55 is past its hold. That it still survives
  // the next poll is therefore due to the unchanged list and not to the hold.
  clock.advance_ms(6000);
  poll();  // the warm-up lists no position: nothing changed
  EXPECT_TRUE(drawn(55));
  snapshot({1, 2});
  EXPECT_FALSE(drawn(55)) << "the first change after the switch prunes, though no ticket closed";
  ASSERT_TRUE(drawn(1) && drawn(2));

  // The reducer's own hold keeps rows a snapshot that adds tickets lacks;
  // this list comes after it, adding 3 and lacking 1.
  monitor()._broker_gateway_apply_fast_trade_visuals(gateway.key.data, BROKER_KEY, rows_of({2, 3}),
                                                     Json::array());
  EXPECT_TRUE(drawn(1)) << "held for this pass";
  EXPECT_TRUE(drawn(3));
  // Against the earlier tickets 1 and 2, the list 2 and 3 opens 3 and lacks 1. Exactly one record
  // with those two tickets shows that the missing row was held on purpose, not overlooked.
  const std::vector<Json> held = trace("partial_open_visual_snapshot_held");
  ASSERT_EQ(held.size(), 1u);
  EXPECT_EQ(held[0]["account_key"], BROKER_KEY);
  EXPECT_EQ(held[0]["opened_tickets"], Json::array({3}));
  EXPECT_EQ(held[0]["held_tickets"], Json::array({1}));
  // The closing flush drew the new position at once.
  EXPECT_TRUE(position_lines(*panel).count(position_id(BROKER_KEY, 3)));
}

// The lists the reducer hands over after its own holds ran out.
TEST_F(FastPathFixture, AnEmptyListKeepsAJustOpenedPositionUntilItsHoldEnds) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv magic("VANTREL_MAGIC_TRADE_TRACE", "1");
  on_broker_session();
  poll();
  snapshot({7});
  ASSERT_TRUE(drawn(7));
  cache_line(99);  // of no listed position; its own hold ends in 5 s
  // Hands the empty lists straight to the fast path. Sent through the stream, they would meet the
  // reducer's holds first, and the test could not tell whose hold kept the position.
  const auto fast_empty = [&] {
    monitor()._broker_gateway_apply_fast_trade_visuals(gateway.key.data, BROKER_KEY, Json::array(),
                                                       Json::array());
  };
  // The clock has not moved since tickets 7 and 99 appeared, so both are now 3 s old, inside the 5
  // s hold. The next step makes them 13 s old, and both must go in the same pass.
  clock.advance_ms(3000);
  fast_empty();
  EXPECT_TRUE(drawn(7)) << "3 s after it opened";
  ASSERT_EQ(trace("empty_snapshot_held").size(), 1u);
  EXPECT_EQ(trace("empty_snapshot_held")[0]["previous_tickets"], Json::array({7}));
  EXPECT_TRUE(drawn(99)) << "no ticket went: nothing is pruned";

  clock.advance_ms(10000);
  fast_empty();
  EXPECT_FALSE(drawn(7)) << "13 s after, its lines go";
  EXPECT_FALSE(drawn(99)) << "and the manager is pruned";
  EXPECT_FALSE(position_lines(*panel).count(position_id(BROKER_KEY, 7)));
}

TEST_F(FastPathFixture, APendingLineChangedOnTheFastPathReachesItsChartWithinItsFlush) {
  on_broker_session();
  poll();
  const qint64 before = broker_gateway_stream_snapshot(gateway.key.data).value("last_update_ms", 0LL);
  gateway.gateway.send(test::GatewayRole::stream, Json{{"type", "orders.snapshot"},
                                                       {"orders", Json::array({{{"ticket", 901},
                                                                                {"symbol", "EURUSD"},
                                                                                {"type", 2},
                                                                                {"volume_current", 0.1},
                                                                                {"price_open", 1.05}}})}});
  ASSERT_TRUE(wait_until(
      [&] { return broker_gateway_stream_snapshot(gateway.key.data).value("last_update_ms", 0LL) > before; },
      8000));
  poll();
  ASSERT_TRUE(window->trade_accounts().live_trade_lists().pending_order_states()->contains("mt5-order-901"));
  // Measured on the real clock, as the fixture's clock does not move by itself. The state is
  // already there at this point, so the time covers only the way from state to chart; the 3 s of
  // the wait merely bound a failure.
  const qint64 started = QDateTime::currentMSecsSinceEpoch();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return pending_lines(*panel).count(pending_id("mt5-order-901")); }, 3000));
  EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - started, 1000) << "its chart's flush, not a later poll's";
}

// ---- the hints on the demo account

struct HintsFixture : ReconcileFixture {
  PositionActions& trade() { return *(*window->trade_execution()).actions; }
  // Returns a copy, so a list saved before a hint stays as it was and can be compared with the
  // list afterwards.
  Json shown() { return *monitor().live_trades_positions(); }
  // A ticket that is not listed gives a null value, so is_object on the result is how the tests
  // ask whether the row is shown.
  Json row_of(long long ticket) {
    for (const Json& row : shown())
      if (row.value("ticket", 0LL) == ticket) return row;
    return Json();
  }
};

TEST_F(HintsFixture, HintsRewriteTheShownRowsAndOnlyWhatTheyName) {
  window->trade_accounts().live_trade_lists().publish_positions(
      Json::array({position(5), position(6), "not a row"}));
  const Json before = shown();
  monitor()._apply_local_position_volume_hint(404, 0.5);
  EXPECT_EQ(shown(), before) << "an unlisted ticket changes nothing";
  monitor()._apply_local_position_volume_hint(5, -1);
  EXPECT_EQ(shown(), before) << "a negative volume is ignored";
  monitor()._apply_local_position_volume_hint(5, 0.0);
  EXPECT_EQ(row_of(5)["volume"], 0.0) << "0 is allowed";
  // This field is in whole seconds. With the clock at 1'700'000'000'000 ms it becomes
  // 1'700'000'000.
  EXPECT_EQ(row_of(5)["time_update"], clock.wall_ms() / 1000);

  struct Level {
    std::optional<double> sl;
    double written;
  };
  // No level, a negative one, zero, infinity and NaN are all written as 0; only a finite positive
  // level is kept. The target is 1.13 in every round, showing that a bad stop does not spoil the
  // other level.
  for (const Level& c : {Level{std::nullopt, 0.0}, Level{-1.0, 0.0}, Level{0.0, 0.0},
                         Level{std::numeric_limits<double>::infinity(), 0.0},
                         Level{std::numeric_limits<double>::quiet_NaN(), 0.0}, Level{1.095, 1.095}}) {
    monitor()._apply_local_position_level_hint(6, c.sl, 1.13);
    EXPECT_EQ(row_of(6)["sl"], c.written);
    EXPECT_EQ(row_of(6)["tp"], 1.13);
  }
  // The millisecond field is derived from whole seconds: a clock at 1'700'000'000'500 would still
  // give 1'700'000'000'000.
  EXPECT_EQ(row_of(6)["time_update_msc"], clock.wall_ms() / 1000 * 1000);

  // Two forms of the hint are covered. The first names a listed ticket, with a symbol to be
  // trimmed and put in upper case and a magic of 0, for which 2026 is filled in. The second gives
  // its ticket under position instead of ticket and is not listed yet.
  monitor()._apply_local_position_open_hint(
      Json{{"ticket", 5}, {"symbol", " eurusd "}, {"type", 1}, {"magic", 0}});
  monitor()._apply_local_position_open_hint(
      Json{{"position", 9}, {"symbol", "GBPUSD"}, {"type", 0}, {"volume", 0.3}});
  const Json opened = shown();
  ASSERT_EQ(opened.size(), 3u) << "the row that is no mapping is dropped";
  EXPECT_EQ(opened[0]["ticket"], 5) << "replaced in place";
  EXPECT_EQ(opened[0]["symbol"], "EURUSD");
  EXPECT_EQ(opened[0]["magic"], 2026);
  EXPECT_EQ(opened[2]["ticket"], 9) << "appended last";
  EXPECT_EQ(opened[2]["volume"], 0.3);
}

// Closes half of a real demo position and checks three places: the shown row, the cached lines and
// finally the text on the chart. The first two must already be right when the close's answer is
// applied; the text may follow later.
TEST_F(HintsFixture, ADemoPartialCloseShowsTheRemainingVolumeOnTheLineBeforeThePoll) {
  test::quote_demo_eurusd();
  const Result<Json> opened = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  ASSERT_TRUE(opened.ok) << opened.error;
  const long long ticket = opened.data.value("position", 0LL);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row_of(ticket).is_object(); }, 5000));
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return position_lines(panel(0)).count(position_id(DEMO_KEY, ticket)); }, 5000));
  EXPECT_EQ(position_lines(panel(0)).at(position_id(DEMO_KEY, ticket))["style"]["text"], "BUY 0.1");

  // Read at the moment the close's answer is applied, before any poll can run.
  Json row_then, lines_then;
  // A lambda connected without a context object runs directly inside the emit, so both reads
  // happen before control returns to the event loop, where a poll's result could replace the
  // hinted values.
  QObject::connect(&trade(), &PositionActions::trade_sync_burst_wanted, [&] {
    row_then = row_of(ticket);
    lines_then = rays().get_position_snapshot(ticket, DEMO_KEY);
  });
  trade()._request_position_close_volume(ticket, "EURUSD", 0.05);
  ASSERT_TRUE(QTest::qWaitFor([&] { return row_then.is_object(); }, 8000));
  EXPECT_DOUBLE_EQ(row_then["volume"].get<double>(), 0.05);
  EXPECT_DOUBLE_EQ(lines_then["volume"].get<double>(), 0.05);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Each call builds a new map, so it is kept in a local: the iterator from find and the end
        // it is compared with must belong to the same map.
        const auto lines = position_lines(panel(0));
        const auto at = lines.find(position_id(DEMO_KEY, ticket));
        return at != lines.end() && at->second["style"]["text"] == "BUY 0.05";
      },
      3000));
}

// Watches both ends of the connection: the spy records what the monitor asks for, and the token
// shows that the window's history acted on it.
TEST_F(HintsFixture, AClosedHintAsksTheWindowsTradeHistoryForTheCloseAfterItsDelay) {
  // What the monitor asks, and the window's history scheduling it.
  QSignalSpy asked(&monitor(), &PositionsMonitor::history_refresh_wanted);
  const long long scheduled = window->trade_history_feature().auto_refresh_token();
  window->trade_accounts().live_trade_lists().publish_positions(Json::array({position(5), position(6)}));
  monitor()._apply_local_position_closed_hint(404);
  EXPECT_TRUE(asked.empty()) << "an unlisted ticket asks nothing";
  EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), scheduled);
  monitor()._apply_local_position_closed_hint(5);
  ASSERT_EQ(asked.size(), 1);
  EXPECT_EQ(asked.at(0).at(0).toString(), "position.closed");
  EXPECT_EQ(asked.at(0).at(1).toInt(), TRADE_HISTORY_CLOSE_REFRESH_DELAY_MS);
  // A rise of exactly one means that the single close scheduled a single refresh. The token is
  // read without waiting, so the scheduling has to happen during the hint itself.
  EXPECT_EQ(window->trade_history_feature().auto_refresh_token(), scheduled + 1);
  EXPECT_FALSE(row_of(5).is_object());
}

TEST_F(HintsFixture, AClosedHintRemovesRowAndLinesAndTheNextPollDoesNotBringThemBack) {
  test::quote_demo_eurusd();
  const Result<Json> opened = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
  ASSERT_TRUE(opened.ok) << opened.error;
  const long long ticket = opened.data.value("position", 0LL);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return position_lines(panel(0)).count(position_id(DEMO_KEY, ticket)); }, 5000));

  // The close was marked held, as the close command does, while the broker still lists it.
  monitor()._mark_recently_closed_position_hold(ticket);
  // No close is sent to the demo broker, so its next lists still contain the ticket. Removing the
  // row here is not enough on its own; the hold marked just before has to keep it out.
  monitor()._apply_local_position_closed_hint(ticket);
  EXPECT_FALSE(row_of(ticket).is_object());
  EXPECT_TRUE(rays().get_position_snapshot(ticket, DEMO_KEY)["chart_ids"].empty());
  // Waiting for two further workers and for none in flight ensures that a poll begun after the
  // hint has also finished. A poll already running at this moment is in the count and cannot
  // satisfy the wait by itself.
  const int polls = monitor().workers_started();
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return monitor().workers_started() > polls + 1 && !monitor().poll_inflight(); }, 5000));
  EXPECT_FALSE(row_of(ticket).is_object());
  EXPECT_FALSE(position_lines(panel(0)).count(position_id(DEMO_KEY, ticket)));
}

}  // namespace positions_visuals_test
}  // namespace vantrel
