// The pending orders on the real window: two offscreen chart panels
// (EURUSD chart 1, GBPUSD chart 2) over a real store, a remote account
// selected with the release gate open, on a manual clock and scheduler,
// its session on the loopback relay. The lines sync is handed each poll's
// rows; the drags are the chart view's own pending-order lines moved and
// let go, their drawings payload handed to the reader; the modify reaches
// the relay.
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"
#include "trading/demo_engine_repo.h"
#include "trading/money/mm_position_state.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/pending_orders.h"

namespace vantrel {
namespace pending_orders_test {

// The metas, the rows' sync and the drawings payload all carry this key, and it matches the remote
// account that SetUp selects.
constexpr const char* KEY = "trade-account:vantrel:remote:3";
constexpr const char* TAG = "magic_00000000aa";
constexpr long long TICKET = 71;

// The id a pending order's shape has on the chart. The tests look lines up by it, with "order" for
// the entry line and "sl" for the stop, so it has to be built through the same slug function as
// the trade rays' ids.
std::string pending_id(const std::string& tag, const std::string& role) {
  return "pending-" + trade_rays::uid_slug(tag) + "-" + role;
}

// A EURUSD buy limit at 1.1 of 0.3 lots with its stop at 1.09 and target at 1.12.
Json meta(Json more = Json::object()) {
  Json m{{"client_tag", TAG},
         {"chart_id", 1},
         {"symbol", "EURUSD"},
         {"side", "buy"},
         {"state", "placed"},
         {"order_kind", "buy_limit"},
         {"order_ticket", TICKET},
         {"price", 1.1},
         {"sl", 1.09},
         {"tp", 1.12},
         {"volume", 0.3},
         {"account_key", KEY},
         {"comment", std::string("Vantrel-magic vantrel-kelm:") + TAG}};
  // The overrides go in last, so a test can replace a default field as well as add one:
  // meta({{"chart_id", 2}}) moves the order to chart 2 and leaves the rest alone.
  for (auto& [k, v] : more.items()) m[k] = v;
  return m;
}
// The order as the relay lists it.
Json live(double sl = 1.09, Json more = Json::object()) {
  // The stop is a parameter because polls that differ from the meta mostly differ in it. The
  // comment carries the tag, which ties the row to the meta, so a test that wants an unrelated
  // order blanks it.
  Json row{{"ticket", TICKET},  {"symbol", "EURUSD"},
           {"type", 2},         {"volume_current", 0.3},
           {"price_open", 1.1}, {"sl", sl},
           {"tp", 1.12},        {"comment", std::string("vantrel-kelm:") + TAG}};
  for (auto& [k, v] : more.items()) row[k] = v;
  return row;
}

// The window side runs on the test's thread while relay answers are built under mu, so the tests
// read what was sent through sent() and change the listed rows through list(). Time has two
// sources: the manual clock and scheduler drive the drag delays, while relay traffic and chart
// redraws need real event-loop time through qWaitFor or settle().
struct PendingOrdersFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 2}}).ok);
    ASSERT_TRUE(relay.listening());
    relay.set_answer([this](const Json& request) { return answer(request); });
    MainWindow::Options options;
    options.start_collaborators = false;
    // With the manual clock and scheduler a queued modify goes out when a test advances the
    // scheduler, so the tests can check the state one millisecond before and exactly at the delay.
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    // The window's own chart, then one more.
    while (window->chart_panels().size() < 2) ASSERT_TRUE(MainWindowTestAccess::add_panel(*window));
    for (const char* symbol : {"EURUSD", "GBPUSD"}) {
      // panels.size() is the index of the panel being set up: 0 on the first pass for EURUSD, 1 on
      // the second for GBPUSD, since each pass ends by adding its panel.
      ChartPanel* panel = window->chart_panels()[panels.size()];
      ASSERT_TRUE(panel && panel->view());
      panel->set_selection(QString::fromLatin1(symbol), QStringLiteral("M1"));
      panels.push_back(panel);
    }
    // The metas name chart 1 and hand() reports for chart 1, so these ids are a precondition of
    // the tests below and not a result under test.
    ASSERT_EQ(panels[0]->chart_id(), 1);
    ASSERT_EQ(panels[1]->chart_id(), 2);
    (void)window->trade_accounts()._set_selected_trade_account_state("vantrel:remote:3", false);
    ASSERT_TRUE(orders());
    // Keeps the registration and drops the other two arguments. An empty list after a sync means
    // no position was handed on.
    QObject::connect(orders(), &PendingOrders::position_opened,
                     [this](const PositionRegistration& p, const Json&, const std::vector<int>&) {
                       registered.push_back(p);
                     });
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
  }
  void TearDown() override {
    // The window was built on a reference to the store and on the clock and scheduler, so it has
    // to go before the store is torn down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }

  test::LoopbackRelayReply answer(const Json& request) {
    // Guards modifies, listed and modify_reply, which the test body shares with the relay's
    // answers.
    std::lock_guard lock(mu);
    const std::string cmd = request.value("cmd", "");
    if (cmd == "order.modify") {
      // The request is recorded before its reply is returned, so sent() can already show a modify
      // whose outcome the window has not handled. Tests that need the outcome also wait for
      // drag_inflight to turn false or for the stop to go back.
      modifies.push_back(request);
      return test::LoopbackRelayReply::of(modify_reply);
    }
    if (cmd == "orders.pending")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", listed}}}});
    // The relay never reports a position. A fill is staged by passing the position straight to
    // sync().
    if (cmd == "positions.list")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", Json::array()}}}});
    // These figures carry the sizing arithmetic: a tick of 0.00001 is worth 1.0 a lot, so a stop
    // 0.02 from the entry is 2,000 ticks and costs 2,000 a lot.
    if (cmd == "symbol.info")
      return test::LoopbackRelayReply::of({{"ok", true},
                                           {"data",
                                            {{"info",
                                              {{"digits", 5},
                                               {"point", 0.00001},
                                               {"trade_tick_size", 0.00001},
                                               {"trade_tick_value", 1.0},
                                               {"volume_min", 0.01},
                                               {"volume_step", 0.01},
                                               {"volume_max", 50.0}}}}}});
    // With a balance and equity of 100,000, one percent at risk is 1,000 whichever of the two is
    // used.
    if (cmd == "account.info")
      return test::LoopbackRelayReply::of(
          {{"ok", true}, {"data", {{"account", {{"balance", 100000.0}, {"equity", 100000.0}}}}}});
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", Json::object()}});
  }
  // Returns a copy taken under the lock, so the caller can go through it while more requests
  // arrive.
  std::vector<Json> sent() {
    std::lock_guard lock(mu);
    return modifies;
  }
  // Sets what later orders.pending requests are answered with. It does not touch the metas itself,
  // so tests pass the same rows to sync() when they want them applied at a known moment.
  void list(Json rows) {
    std::lock_guard lock(mu);
    listed = std::move(rows);
  }
  void connect() { window->trade_accounts().set_session(Json("relay-s1"), relay.host(), relay.port(), 3); }
  void disconnect() { window->trade_accounts().set_session(Json(), "", 0, 3); }

  PendingOrders* orders() { return installed_pending_orders(window->trade_execution()); }
  Json state(const std::string& tag = TAG) { return orders()->pending_order_state(tag); }
  // Stands in for one poll: the open positions, then the pending rows. Passing nullopt as the key
  // is the case of no account.
  void sync(const Json& positions, const Json& rows, std::optional<std::string> key = std::string(KEY)) {
    orders()->_sync_pending_order_lines(key, positions, rows);
  }
  // The meta drawn on its chart, as the trade rays flush it.
  void draw(const Json& m = meta()) {
    // The repaint also leaves the meta where state() finds it, which is why tests can sync or drag
    // right after draw() without storing it first.
    orders()->_pending_order_repaint_book_meta(TAG, m, 0, false);
    ASSERT_TRUE(drawn());
  }
  // The trade rays flush the charts on Qt's timers.
  bool drawn(const std::string& tag = TAG, int slot = 0) {
    return QTest::qWaitFor([&] { return lines(slot).count(pending_id(tag, "order")) > 0; }, 3000);
  }
  bool undrawn(int slot = 0) {
    // Waits until the panel has no pending-order line at all, whatever its tag, so it suits tests
    // where a single order is drawn.
    return QTest::qWaitFor([&] { return lines(slot).empty(); }, 3000);
  }
  bool line_at(const std::string& role, double price) {
    return QTest::qWaitFor([&] { return lines()[pending_id(TAG, role)].value("p", 0.0) == price; }, 3000);
  }
  // Reads the chart through its exported drawings, the same form the reader is given, and keeps
  // the shapes whose style tag marks them as pending-order lines. Other drawings on the panel are
  // left out.
  std::map<std::string, Json> lines(int slot = 0) {
    std::map<std::string, Json> out;
    const Json held = parse_json(panels[slot]->view()->drawing_editor().export_drawings_state().toStdString())
                          .value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order")
        out[shape.value("id", "")] = shape;
    return out;
  }
  // The chart's line of the role moved to the price, still held or let go;
  // the payload the view then reports goes to the reader.
  void drag(const std::string& role, double price, bool held) {
    charting::NativeChartView* view = panels[0]->view();
    const std::string id = pending_id(TAG, role);
    Json* shape = view->drawing_editor().shape_by_id(id);
    ASSERT_TRUE(shape) << id;
    (*shape)["p"] = price;
    // The moving id is what tells a held line from a released one: the line's own id while held,
    // an empty id once let go. It and the price must both be set before hand(), which exports the
    // state as it then stands.
    charting::ChartDrawingEditorProbe::set_moving(*view, held ? id : std::string());
    hand();
  }
  void hand() {
    const Json payload = parse_json(panels[0]->view()->drawing_editor().export_drawings_state().toStdString())
                             .value_or(Json());
    // The payload holds the whole drawing state of the first panel, so calling hand() with nothing
    // moved repeats the last report of the same lines.
    orders()->_process_pending_order_drawings_payload(1, "EURUSD", payload, std::string(KEY));
  }
  bool sent_count(std::size_t count) {
    // True as soon as the count is reached, so it cannot show that nothing more follows. Tests
    // that need that advance the scheduler, settle and compare the size again.
    return QTest::qWaitFor([&] { return sent().size() == count; }, 5000) && sent().size() == count;
  }
  // Lets workers' answers and real timers come in.
  static void settle(int ms = 150) { QTest::qWait(ms); }

  // Later than the wall clock, so the charts' reports are never older than the last one seen.
  ManualClock clock{1'900'000'000'000};
  test::ManualScheduler scheduler{clock};
  test::LoopbackRelay relay;
  std::mutex mu;
  std::vector<Json> modifies;
  // The relay accepts modifies by default. A test that wants a refusal replaces this before
  // connect(), while the session does not yet point at this relay.
  Json modify_reply = {{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", TICKET}}}}}};
  Json listed = Json::array();
  std::unique_ptr<MainWindow> window;
  // Borrowed from the window, which owns the panels; they must not be used once it is reset.
  std::vector<ChartPanel*> panels;
  std::vector<PositionRegistration> registered;
  std::vector<std::string> messages;
};

// ---- the lines sync

TEST_F(PendingOrdersFixture, WithoutAnAccountKeyEveryMetaAndLineGoes) {
  draw();
  ASSERT_TRUE(lines().count(pending_id(TAG, "order"))) << "drawn to begin with";
  // The row is still listed, so it is the missing key and not a missing order that clears
  // everything.
  sync(Json::array(), Json::array({live()}), std::nullopt);
  EXPECT_EQ(orders()->pending_order_states(), Json::object());
  EXPECT_TRUE(undrawn());
}

TEST_F(PendingOrdersFixture, AVanishedOrderStaysThroughItsGraceAndALaterFindResetsIt) {
  draw();
  sync(Json::array(), Json::array({live()}));
  EXPECT_EQ(state()["last_seen_ms"], clock.wall_ms());
  clock.advance_ms(1000);
  // The first poll without the order only stamps the time of the miss; the meta stays.
  sync(Json::array(), Json::array());
  const long long missing = clock.wall_ms();
  EXPECT_EQ(state()["missing_since_ms"], missing);
  clock.advance_ms(500);
  sync(Json::array(), Json::array({live()}));
  EXPECT_EQ(state()["missing_since_ms"], 0) << "found again";

  clock.advance_ms(100);
  sync(Json::array(), Json::array());
  const long long gone_at = clock.wall_ms();
  // The limit itself still belongs to the grace: at exactly 1,800 ms after the miss the order is
  // kept, and one millisecond more removes it. The count starts at the second miss, because the
  // find in between set the stamp back to 0.
  clock.advance_ms(PendingOrders::MISSING_GRACE_PLACED_MS);
  sync(Json::array(), Json::array());
  ASSERT_FALSE(state().empty()) << "1,800 ms after the first miss it is still shown";
  EXPECT_EQ(state()["missing_since_ms"], gone_at);
  settle();
  EXPECT_TRUE(lines().count(pending_id(TAG, "order")));
  clock.advance_ms(1);
  sync(Json::array(), Json::array());
  EXPECT_TRUE(state().empty());
  EXPECT_TRUE(undrawn());
}

TEST_F(PendingOrdersFixture, AFilledOrderBecomesItsPositionsLinesAndWithAStopJoinsMoneyManagement) {
  struct Case {
    const char* name;
    double sl;
    bool registered;
  };
  for (const Case& c : {Case{"with a stop", 1.09, true}, Case{"without a stop", 0.0, false}}) {
    registered.clear();
    draw();
    // source_order_id names the pending order's ticket, 71, and links the position to the meta
    // although the position has its own ticket, 8801.
    const Json position{{"ticket", 8801}, {"symbol", "EURUSD"},        {"type", 0},
                        {"volume", 0.3},  {"price_open", 1.1},         {"sl", c.sl},
                        {"tp", 1.12},     {"source_order_id", TICKET}, {"time", 1'700'000'100}};
    // The order has left the pending rows in the same poll that brings its position. The meta goes
    // at once, without the grace a plain disappearance gets.
    sync(Json::array({position}), Json::array());
    EXPECT_TRUE(state().empty()) << c.name;
    EXPECT_TRUE(undrawn()) << c.name;
    const Json snapshot = window->trade_rays().get_position_snapshot(8801, KEY);
    EXPECT_EQ(snapshot.value("chart_ids", Json::array()), Json::array({1})) << c.name << snapshot.dump();
    // A stop of 0.0 means none. Such a position still gets its lines on chart 1 but is not
    // announced through position_opened.
    ASSERT_EQ(registered.size(), c.registered ? 1u : 0u) << c.name;
    if (c.registered) {
      EXPECT_EQ(registered[0].discovered_via, "pending");
      EXPECT_EQ(registered[0].ticket, 8801);
      EXPECT_EQ(registered[0].chart_id, 1);
      EXPECT_EQ(registered[0].open_trade_kind, "magic");
      EXPECT_EQ(registered[0].account_key, KEY);
    }
    // Both cases use ticket 8801, so the first one's lines are removed to keep the second from
    // finding a snapshot that is already there.
    window->trade_rays().remove_position_lines(8801, KEY, 0);
  }
}

// The filled order reaches the window's own money management the way an
// order opened at once does: registered under the account's key.
TEST_F(PendingOrdersFixture, AFilledOrdersPositionIsManagedByTheWindowsMoneyManagement) {
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                               Json{{"defaults", {{"default_tp", {{"enabled", true}, {"value", 2}}}}}}.dump()));
  draw();
  const std::string uid = _mm_position_uid(std::string_view(KEY), 8802);
  // Nothing is managed under this uid beforehand, so the state found after the sync comes from the
  // fill.
  ASSERT_FALSE(window->money_management().has_position_state(uid));
  const Json position{{"ticket", 8802}, {"symbol", "EURUSD"},        {"type", 0},
                      {"volume", 0.3},  {"price_open", 1.1},         {"sl", 1.09},
                      {"tp", 0.0},      {"source_order_id", TICKET}, {"time", 1'700'000'100}};
  sync(Json::array({position}), Json::array());
  ASSERT_EQ(registered.size(), 1u);
  ASSERT_TRUE(window->money_management().has_position_state(uid));
  const Json managed = window->money_management().position_state(uid);
  EXPECT_EQ(managed.value("ticket", 0LL), 8802) << managed.dump();
  EXPECT_EQ(managed.value("symbol", ""), "EURUSD") << managed.dump();
  window->trade_rays().remove_position_lines(8802, KEY, 0);
}

TEST_F(PendingOrdersFixture, ABookAuthoritativeMetaKeepsItsStopAndAnyOtherFollowsTheBroker) {
  Json book = meta({{"book_authoritative", true}});
  // The comment is blanked because the default one carries TAG, which would tie this second order
  // to the first one's meta.
  Json other = meta({{"client_tag", "mt5-order-72"}, {"order_ticket", 72}, {"comment", ""}});
  orders()->store_pending_order_state(TAG, book);
  orders()->store_pending_order_state("mt5-order-72", other);
  // Both rows report a stop of 1.07 against the metas' 1.09, so whichever value is left shows who
  // won: the book for the first order, the broker for the second.
  sync(Json::array(), Json::array({live(1.07), live(1.07, {{"ticket", 72}, {"comment", ""}})}));
  EXPECT_EQ(state()["sl"], 1.09);
  EXPECT_EQ(state()["book_authoritative"], true);
  EXPECT_EQ(state("mt5-order-72")["sl"], 1.07);
  EXPECT_EQ(state("mt5-order-72")["broker_volume"], 0.3);
}

TEST_F(PendingOrdersFixture, AMetaWhoseChartShowsAnotherSymbolMovesToTheFirstChartShowingIt) {
  // Chart 2 shows GBPUSD while the order is on EURUSD, so the sync has to move it to chart 1.
  orders()->store_pending_order_state(TAG, meta({{"chart_id", 2}}));
  orders()->store_pending_order_state(
      "mt5-order-73",
      meta({{"client_tag", "mt5-order-73"}, {"symbol", "USDJPY"}, {"order_ticket", 73}, {"comment", ""}}));
  sync(Json::array(), Json::array({live(), live(1.09, {{"ticket", 73},
                                                       {"symbol", "USDJPY"},
                                                       {"price_open", 150.0},
                                                       {"sl", 149.0},
                                                       {"tp", 151.0},
                                                       {"comment", ""}})}));
  EXPECT_EQ(state()["chart_id"], 1);
  EXPECT_EQ(state("mt5-order-73")["chart_id"], 1) << "no chart shows it: it keeps its chart";
  EXPECT_TRUE(drawn());
  // Keeping chart 1 in the meta does not draw the order there, since that chart shows EURUSD and
  // the order is on USDJPY.
  EXPECT_FALSE(lines(0).count(pending_id("mt5-order-73", "order")));
}

// ---- dragging a placed order's lines

TEST_F(PendingOrdersFixture, AHeldStopOnlyPreviewsAndOneModifyFollowsTheRelease) {
  // One percent of the account at risk.
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                               R"({"risk_mode":"percent","risk":{"percent":{"value":1.0}}})"));
  connect();
  list(Json::array({live()}));
  draw();
  ASSERT_TRUE(lines().count(pending_id(TAG, "sl")));
  // Two held moves in a row: drag_prev_sl must stay 1.09, the level before the drag began, and not
  // become 1.085 from the first move.
  drag("sl", 1.085, true);
  drag("sl", 1.08, true);
  EXPECT_EQ(state()["sl"], 1.08);
  EXPECT_EQ(state()["drag_prev_sl"], 1.09);
  EXPECT_EQ(state()["drag_dirty"], false);
  scheduler.advance(1000);
  settle();
  EXPECT_TRUE(sent().empty()) << "nothing goes while the line is held";

  // The price is the same as in the last preview, so the release alone has to queue the modify.
  drag("sl", 1.08, false);  // let go where the preview was
  EXPECT_EQ(state()["drag_dirty"], true);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS - 1);
  settle();
  EXPECT_TRUE(sent().empty());
  scheduler.advance(1);
  ASSERT_TRUE(sent_count(1));
  const Json request = sent().front();
  EXPECT_EQ(request.value("order", 0), TICKET);
  EXPECT_EQ(request["price"], 1.1) << "the order's own price";
  EXPECT_EQ(request["sl"], 1.08);
  // Only the stop was dragged, so the target goes as null instead of repeating 1.12. The volume is
  // left out too, although the meta is about to show a new one.
  EXPECT_TRUE(request["tp"].is_null()) << request.dump();
  EXPECT_FALSE(request.contains("volume"));

  // The stop re-sized the order's volume: the meta, its lines and the book show
  // it, the broker's stays beside it.
  // 1,000 at risk over 2,000 ticks of 1.0 a lot: half a lot.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().value("volume", 0.0) == 0.5; }, 3000)) << state().dump();
  EXPECT_DOUBLE_EQ(state().value("risk_target", 0.0), 1000.0);
  EXPECT_NEAR(state().value("risk_actual", 0.0), 1000.0, 1e-6);
  EXPECT_EQ(state()["broker_volume"], 0.3);
  EXPECT_FALSE(state().contains("sized_volume"));
  EXPECT_EQ(state()["risk_stop"], 1.08);
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().value("drag_inflight", true) == false; }, 3000));
  EXPECT_TRUE(line_at("sl", 1.08));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines()[pending_id(TAG, "order")]["style"]["volume"] == 0.5; }, 3000))
      << lines()[pending_id(TAG, "order")].dump();
  EXPECT_EQ(lines()[pending_id(TAG, "sl")]["style"]["volume"], 0.5);
  // The stop's badge shows the loss at the new size: 0.5 lots times 2,000 ticks at 1.0 is
  // 1,000.00. At the broker's 0.3 lots it would be 600.
  EXPECT_NE(lines()[pending_id(TAG, "sl")]["style"].value("profitBadgeText", "").find("1,000.00"), std::string::npos)
      << lines()[pending_id(TAG, "sl")].dump();
  settle();
  EXPECT_EQ(sent().size(), 1u) << "the window's own redraw sends nothing more";

  // The next poll lists the broker's 0.3 lots: the order still shows its own.
  list(Json::array({live(1.08)}));
  // The row carries 0.3 lots and the new stop. The poll may refresh broker_volume but must not
  // overwrite the sized 0.5.
  sync(Json::array(), Json::array({live(1.08)}));
  EXPECT_DOUBLE_EQ(state().value("volume", 0.0), 0.5);
  EXPECT_EQ(state()["broker_volume"], 0.3);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor && monitor->pending_orders_dock());
  const std::optional<Json> book = monitor->pending_orders_dock()->_pending_order_book_rows();
  ASSERT_TRUE(book && book->is_array() && book->size() == 1u) << (book ? book->dump() : "no book");
  EXPECT_DOUBLE_EQ(book->at(0).value("volume", 0.0), 0.5) << "the Pendings book";
}

TEST_F(PendingOrdersFixture, TwoDragsWithinTheDelaySendOnceWithTheSecondLevel) {
  connect();
  list(Json::array({live()}));
  draw();
  // The first release queues a modify and the second, 200 ms later, starts the delay again. At 400
  // ms nothing has gone, as only 200 ms have passed since the second; at 500 ms one modify goes
  // with 1.08.
  drag("sl", 1.085, false);
  scheduler.advance(200);
  drag("sl", 1.08, false);
  scheduler.advance(200);
  settle();
  EXPECT_TRUE(sent().empty());
  scheduler.advance(100);
  ASSERT_TRUE(sent_count(1));
  EXPECT_EQ(sent().front()["sl"], 1.08);
  // Runs well past the delay to catch a leftover timer from the first drag, which would send a
  // second modify.
  scheduler.advance(1000);
  settle();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PendingOrdersFixture, ARefusedModifyPutsTheLineBackAndPayloadsWait800Ms) {
  modify_reply = {{"ok", false}, {"error", {{"message", "Invalid stops"}}}};
  connect();
  list(Json::array({live()}));
  draw();
  drag("sl", 1.08, false);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  ASSERT_TRUE(sent_count(1));
  // The meta returns to 1.09, the level before the drag. The wait is needed because the request is
  // recorded before the window has handled the refusal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().value("sl", 0.0) == 1.09; }, 3000)) << state().dump();
  EXPECT_FALSE(state().contains("drag_token"));
  EXPECT_EQ(state()["volume"], 0.3);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back().rfind("Pending order modify failed: ", 0), 0u) << messages.back();
  EXPECT_NE(messages.back().find("Invalid stops"), std::string::npos) << messages.back();
  EXPECT_TRUE(line_at("sl", 1.09)) << "the line is back";

  // Right after a refusal, reports from the chart are ignored, so this drag neither changes the
  // meta's stop nor queues anything.
  drag("sl", 1.07, false);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  settle();
  EXPECT_EQ(sent().size(), 1u) << "inside the echo window";
  EXPECT_EQ(state()["sl"], 1.09);
  // Moves the clock across the whole echo window. The ignored drag is not replayed when it ends,
  // so the line is dragged again to get the second modify.
  clock.advance_ms(PENDING_DRAG_FAILURE_ECHO_MS);
  drag("sl", 1.07, false);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  ASSERT_TRUE(sent_count(2));
  EXPECT_EQ(sent().back()["sl"], 1.07);
}

TEST_F(PendingOrdersFixture, AfterSuccessTheLineKeepsTheNewStopWhilePollsReportTheOldOne) {
  connect();
  list(Json::array({live()}));
  draw();
  drag("sl", 1.08, false);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  ASSERT_TRUE(sent_count(1));
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().value("drag_inflight", true) == false; }, 3000));
  const long long done = clock.wall_ms();
  // The clock has not moved since the modify finished, so the end of the echo window can be
  // compared exactly.
  EXPECT_EQ(state()["ignore_until_ms"], done + PENDING_DRAG_SUCCESS_ECHO_MS);

  // One millisecond before the hold ends, a poll that still reports 1.09 must not pull the line
  // back from 1.08.
  clock.advance_ms(PENDING_DRAG_SUCCESS_HOLD_MS - 1);
  sync(Json::array(), Json::array({live(1.09)}));
  EXPECT_EQ(state()["sl"], 1.08) << "held for 5 s";
  hand();  // a later report of the chart's own line
  list(Json::array({live(1.08)}));
  // A poll that reports 1.08 agrees with the dragged level, which ends the hold and drops the drag
  // token.
  sync(Json::array(), Json::array({live(1.08)}));
  EXPECT_EQ(state()["sl"], 1.08);
  EXPECT_FALSE(state().contains("drag_token")) << "the broker confirmed it";
  scheduler.advance(1000);
  settle();
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(PendingOrdersFixture, UnconnectedNothingIsSentAndTheNextPayloadAfterReconnectingQueues) {
  list(Json::array({live()}));
  draw();
  drag("sl", 1.08, false);
  scheduler.advance(1000);
  settle();
  EXPECT_TRUE(sent().empty());
  // The default covers a meta that never got the flag: without a connection the drag must not be
  // marked as waiting to be sent.
  EXPECT_FALSE(state().value("drag_dirty", false));
  connect();
  // The line still stands at 1.08 on the chart, so repeating the report is enough to queue the
  // change once there is a session.
  hand();
  EXPECT_EQ(state()["drag_dirty"], true);
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  ASSERT_TRUE(sent_count(1));
  EXPECT_EQ(sent().front()["sl"], 1.08);

  // Queued, then the connection goes before the flush: it stays queued until a payload after reconnecting.
  ASSERT_TRUE(QTest::qWaitFor([&] { return state().value("drag_inflight", true) == false; }, 3000));
  // Steps past the echo window of the modify that just succeeded; inside it the next drag's report
  // would be ignored.
  clock.advance_ms(PENDING_DRAG_SUCCESS_ECHO_MS + 1);
  drag("sl", 1.075, false);
  // The drag is already queued when the session goes, so the flush finds no connection. It must
  // send nothing and keep both the dirty flag and the dragged level.
  disconnect();
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  settle();
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_EQ(state()["drag_dirty"], true);
  EXPECT_EQ(state()["sl"], 1.075) << "the dragged level stays on the line";
  connect();
  // Reconnecting is followed by a fresh report, and that starts a new delay, so the scheduler has
  // to be advanced again before the second modify goes.
  hand();
  scheduler.advance(PENDING_DRAG_MODIFY_DELAY_MS);
  ASSERT_TRUE(sent_count(2));
  EXPECT_EQ(sent().back()["sl"], 1.075);
}

}  // namespace pending_orders_test
}  // namespace vantrel
