// The pending-order cancel, the level cancel and the demo projection on the
// real window: two offscreen chart panels (EURUSD chart 1, GBPUSD chart 2)
// over a real store, on a manual clock and scheduler. The demo account's
// orders sit in the real demo broker; the remote account's session is on
// the loopback relay, its release gate opened. The cancel is the chart
// line's own button pressed, the line actions the view's own signal.
#include <QApplication>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "core/async.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/shown_chart_view.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/pending_orders.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace pending_cancel_test {

// The demo key and its session both end in 1001, the account number that SetUp puts in the store.
constexpr const char* DEMO_KEY = "trade-account:vantrel:demo:1001";
constexpr const char* DEMO_SESSION = "demo:1001";
constexpr const char* RELAY_KEY = "trade-account:vantrel:remote:3";
// No test selects this account. Metas stored under it share a ticket with the selected account's
// order and must survive whatever happens to that order.
constexpr const char* OTHER_KEY = "trade-account:vantrel:remote:9";
constexpr const char* TAG = "magic_00000000cc";

// Builds the id under which a line of the order is drawn. The roles used here are order, sl and
// tp, so one tag can own up to three shapes on a chart.
std::string line_id(const std::string& tag, const std::string& role) {
  return "pending-" + trade_rays::uid_slug(tag) + "-" + role;
}

// The tag follows the colon. Broker rows, positions and metas get the same text, so they agree on
// which tag they belong to.
std::string comment_for(const std::string& tag) {
  return "Vantrel-magic vantrel-kelm:" + tag;
}

// A placed meta of the tag as a chart keeps it.
Json meta(const std::string& tag, int chart_id, const std::string& symbol, long long ticket,
          const std::string& account, Json more = Json::object()) {
  Json m{{"client_tag", tag},     {"chart_id", chart_id}, {"symbol", symbol},       {"side", "buy"},
         {"state", "placed"},     {"order_kind", "buy_limit"}, {"order_ticket", ticket}, {"price", 1.0998},
         {"volume", 0.1},         {"account_key", account}, {"comment", comment_for(tag)}};
  // Extra keys go in last and so replace the defaults: passing {"state", "draft"} turns the placed
  // meta into a draft.
  for (auto& [k, v] : more.items()) m[k] = v;
  return m;
}

// Holds the window together with everything it runs on. A test selects an account with demo_on()
// or relay_on(), sets up orders at the broker or in the relay's list, acts through the chart's
// signals or buttons, and then compares the broker, the metas, the live rows, the drawn lines and
// the status bar texts.
struct PendingCancelFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 2}, {"XAUUSD", 3}}).ok);
    ASSERT_TRUE(relay.listening());
    // Set before the window exists, so its first request already finds an answer.
    relay.set_answer([this](const Json& request) { return answer(request); });
    MainWindow::Options options;
    options.start_collaborators = false;
    // The window gets pointers to fixture members, which therefore have to outlive it; TearDown
    // destroys the window first.
    options.clock = &clock;
    options.scheduler = &scheduler;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    while (window->chart_panels().size() < 2) ASSERT_TRUE(MainWindowTestAccess::add_panel(*window));
    for (const char* symbol : {"EURUSD", "GBPUSD"}) {
      // The number of panels collected so far is also the next index: EURUSD takes panel 0 and
      // GBPUSD panel 1.
      ChartPanel* panel = window->chart_panels()[panels.size()];
      ASSERT_TRUE(panel && panel->view());
      panel->set_selection(QString::fromLatin1(symbol), QStringLiteral("M1"));
      panels.push_back(panel);
    }
    // Slots count from 0 and chart ids from 1. The tests use both: lines(0) are the lines of
    // chart_id 1.
    ASSERT_EQ(panels[0]->chart_id(), 1);
    ASSERT_EQ(panels[1]->chart_id(), 2);
    // As the first load of each chart wires its view.
    for (int slot = 0; slot < 2; ++slot) window->chart_lifecycle().wire_panel_view_signals(panels[slot], slot);
    ASSERT_TRUE(orders());
    // Records every change of the status text in order, including the empty text Qt reports when a
    // message is cleared. messages.back() is therefore only good right after a call that answers
    // at once; said() searches the whole list.
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    // The demo broker's prices.
    for (const auto& [symbol, close] : {std::pair{"EURUSD", 1.1}, {"GBPUSD", 1.27}, {"XAUUSD", 2000.0}}) {
      // Two bars a minute apart per symbol, with times in seconds, so the ms clock is divided by
      // 1000. XAUUSD gets a price too, although no chart shows it, because a test places an order
      // on it. Buy limits in the tests lie below these closes and sell limits above them.
      demo_push_live_bar(symbol, "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", close}});
      demo_push_live_bar(symbol, "M1", {{"time", clock.wall_ms() / 1000}, {"close", close}});
    }
  }
  void TearDown() override {
    // The window was built on the store, the clock and the scheduler, so it goes before the base
    // class takes the store down.
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }

  // Stands in for the remote account's server. Each request is recorded before it is answered, so
  // sent() also sees the refused ones. The lock covers the whole call because the tests change the
  // replies and the list while the window is sending.
  test::LoopbackRelayReply answer(const Json& request) {
    std::lock_guard lock(mu);
    const std::string cmd = request.value("cmd", "");
    commands.push_back(request);
    if (cmd == "order.cancel") return test::LoopbackRelayReply::of(cancel_reply);
    // The request names the ticket "order" and the row names it "ticket". A level that is missing
    // or null leaves the row alone, while 0.0 is written, which is how a removed level reaches the
    // list.
    if (cmd == "order.modify") {
      // The relay's book takes the levels it was sent.
      for (Json& row : listed)
        if (row.value("ticket", 0LL) == request.value("order", 0LL))
          for (const char* level : {"sl", "tp"})
            if (request.contains(level) && !request[level].is_null()) row[level] = request[level];
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}});
    }
    // The list goes back unfiltered whatever symbol was asked for; a test that cares about the
    // symbol checks the recorded request.
    if (cmd == "orders.pending")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"orders", listed}}}});
    if (cmd == "positions.list")
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"positions", Json::array()}}}});
    if (cmd == "account.info")
      return test::LoopbackRelayReply::of(
          {{"ok", true}, {"data", {{"account", {{"balance", 1000.0}, {"equity", 1000.0}}}}}});
    // Other commands succeed with empty data, so requests a test is not about do not fail.
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", Json::object()}});
  }
  // Returns copies made under the lock, so a test can read them while further requests come in.
  std::vector<Json> sent(const std::string& cmd) {
    std::lock_guard lock(mu);
    std::vector<Json> out;
    for (const Json& request : commands)
      if (request.value("cmd", "") == cmd) out.push_back(request);
    return out;
  }

  // The demo account selected on its session, its monitor not polling.
  void demo_on() {
    (void)accounts()._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts().set_session(Json(DEMO_SESSION), "demo-local", 1, 0);
  }
  void relay_on() {
    (void)accounts()._set_selected_trade_account_state("vantrel:remote:3", false);
    // Host and port are those of the loopback relay, so this account's commands end up in
    // answer().
    accounts().set_session(Json("relay-s1"), relay.host(), relay.port(), 3);
  }
  // A pending order at the demo broker; its ticket.
  long long place(const std::string& symbol, const std::string& kind, double price, Json sl, Json tp,
                  const std::string& comment = {}) {
    // The volume is fixed at 0.1, which the tests later expect as broker_volume. A null sl or tp
    // places the order without that level.
    const Result<Json> placed = demo_order_create_call(DEMO_SESSION, symbol, kind, 0.1, price, sl, tp, comment);
    EXPECT_TRUE(placed.ok) << placed.error;
    return placed.data.value("order", 0LL);
  }
  Json demo_orders() {
    const Result<Json> listed_now = demo_pending_orders_list_call(DEMO_SESSION);
    return listed_now.ok ? listed_now.data : Json::array();
  }
  // Asks the broker itself, whereas listed_ticket() looks at the rows the window holds. A cancel
  // has to show in both.
  std::optional<Json> demo_order(long long ticket) {
    for (const Json& row : demo_orders())
      if (row.value("ticket", 0LL) == ticket) return row;
    return std::nullopt;
  }

  TradeAccounts& accounts() { return window->trade_accounts(); }
  PendingOrders* orders() { return installed_pending_orders(window->trade_execution()); }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  Json state(const std::string& tag) { return orders()->pending_order_state(tag); }
  Json states() { return orders()->pending_order_states(); }
  // The window's own list of live orders, which may differ from the broker's until a refresh or
  // poll has published.
  Json live_rows() { return *accounts().live_trade_lists().pending_orders(); }
  bool listed_ticket(long long ticket) {
    for (const Json& row : live_rows())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  }

  // Reads the chart's exported drawings and keeps the shapes styled as pending-order lines, keyed
  // by id. Each call exports afresh, so the wait helpers below see lines appear and vanish.
  std::map<std::string, Json> lines(int slot) {
    std::map<std::string, Json> out;
    const Json held = parse_json(panels[slot]->view()->drawing_editor().export_drawings_state().toStdString())
                          .value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order")
        out[shape.value("id", "")] = shape;
    return out;
  }
  // The trade rays flush the charts on Qt's timers.
  bool drawn(const std::string& tag, int slot, const std::string& role = "order") {
    return QTest::qWaitFor([&] { return lines(slot).count(line_id(tag, role)) > 0; }, 3000);
  }
  // Looks at the order line alone; tests that remove a stop loss or take profit wait for that line
  // themselves.
  bool undrawn(const std::string& tag, int slot) {
    return QTest::qWaitFor([&] { return lines(slot).count(line_id(tag, "order")) == 0; }, 3000);
  }
  // Any earlier text of the same test also matches. A test that expects a text again, or goes on
  // to a new phase, clears messages first. On failure all the texts that were shown are listed.
  testing::AssertionResult said(const std::string& text, int timeout_ms = 5000) {
    if (QTest::qWaitFor([&] { return std::find(messages.begin(), messages.end(), text) != messages.end(); },
                        timeout_ms))
      return testing::AssertionSuccess();
    testing::AssertionResult out = testing::AssertionFailure() << "not shown: " << text << "; shown:";
    for (const std::string& message : messages) out << "\n  " << message;
    return out;
  }
  // The meta stored and its line drawn, as a chart placement leaves it.
  void draw(const std::string& tag, const Json& m) { orders()->_pending_order_repaint_book_meta(tag, m, 0, false); }
  bool poll_done() {
    // Waits for a running poll to end, so that its result cannot arrive in the middle of the next
    // step.
    return wait_until([&] { return !monitor().poll_inflight(); }, 5000);
  }

  // The line's cancel button pressed with the mouse on the shown chart.
  void press_cancel(const std::string& tag, int slot) { press_button(tag, slot, "order", "pending_cancel_order"); }
  // A button of one of the order's lines pressed with the mouse.
  void press_button(const std::string& tag, int slot, const std::string& role, const char* button) {
    // Goes from the line's id to its drawing record, from there to the overlay item that holds the
    // buttons, and then clicks the centre of the named button. The line must already be drawn, and
    // show_chart() must have run for the button to have a size.
    charting::NativeChartView* view = panels[slot]->view();
    const charting::DrawingItemRecord* record = view->drawing_editor().drawing_item(line_id(tag, role));
    ASSERT_TRUE(record && record->managed_trade_action_item) << role;
    auto* overlay =
        qobject_cast<charting::ManagedTradeActionOverlayItem*>(record->managed_trade_action_item->toGraphicsObject());
    ASSERT_TRUE(overlay);
    // The rectangle stays empty until the overlay has been laid out, so the press waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !overlay->button_rect(button).isEmpty(); }, 3000)) << button;
    QWidget* viewport = view->scene().plot()->viewport();
    // Button rectangles are in scene coordinates, while mouse events need viewport ones.
    const QPoint at = view->scene().plot()->mapFromScene(overlay->button_rect(button).center());
    // As Qt reports real clicks, the left button is the cause of both events but is held down only
    // during the press.
    for (const auto& [type, buttons] : {std::pair{QEvent::MouseButtonPress, Qt::MouseButtons(Qt::LeftButton)},
                                        std::pair{QEvent::MouseButtonRelease, Qt::MouseButtons(Qt::NoButton)}}) {
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), Qt::LeftButton, buttons,
                        Qt::NoModifier);
      // sendEvent delivers at once, so the click has been handled when this helper returns.
      QApplication::sendEvent(viewport, &event);
    }
  }
  // The window shown with EURUSD bars around 1.1 on chart 1, so its lines have buttons.
  void show_chart() {
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Five decimals with a step of 0.00001, so prices such as 1.0998 and 1.0995 stay apart on the
    // axis.
    panels[0]->view()->set_price_precision(5, 0.00001);
    panels[0]->view()->set_candles(charting::parse_candle_payloads(test_support::minute_bars_json(400)));
    QApplication::processEvents();
  }

  // Starts at a fixed wall time in ms and moves only when a test advances it. It is declared
  // before the scheduler, which is built on it.
  ManualClock clock{1'900'000'000'000};
  test::ManualScheduler scheduler{clock};
  test::LoopbackRelay relay;
  // Guards commands, cancel_reply and listed, the three members that answer() shares with the
  // tests.
  std::mutex mu;
  std::vector<Json> commands;
  // A success by default; a test replaces it to make the relay refuse.
  Json cancel_reply = {{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}};
  // The relay's pending orders. A cancel does not take rows out, so a cancelled order is still
  // listed until the test changes this.
  Json listed = Json::array();
  std::unique_ptr<MainWindow> window;
  std::vector<ChartPanel*> panels;
  std::vector<std::string> messages;
};

// ---- the demo projection

TEST_F(PendingCancelFixture, ADemoSnapshotBecomesTheAccountsMetasRowsAndLines) {
  demo_on();
  const long long t11 = place("GBPUSD", "buy_limit", 1.2650, 1.2600, 1.2750, comment_for(TAG));
  // No comment and no stop: this order can only get a tag made from its ticket, and it must draw
  // no sl line.
  const long long t12 = place("EURUSD", "sell_limit", 1.1050, Json(), 1.0950);
  const long long gold = place("XAUUSD", "buy_limit", 1990.0, 1980.0, 2010.0);
  const long long gone = place("EURUSD", "buy_limit", 1.0950, 1.0900, 1.1000);
  ASSERT_TRUE(t11 > 0 && t12 > 0 && gold > 0 && gone > 0);
  // What the window knew: T from chart 2, an order since cancelled at the
  // broker, a draft, and another account's order under the same ticket.
  orders()->store_pending_order_state(TAG, meta(TAG, 2, "GBPUSD", t11, DEMO_KEY));
  orders()->store_pending_order_state("gone", meta("gone", 1, "EURUSD", gone, DEMO_KEY));
  orders()->store_pending_order_state("draft-1", meta("draft-1", 1, "EURUSD", 0, DEMO_KEY, {{"state", "draft"}}));
  // Carries ticket t12 under another account, so matching by ticket alone would overwrite or drop
  // it.
  const Json foreign = meta("foreign", 1, "EURUSD", t12, OTHER_KEY);
  orders()->store_pending_order_state("foreign", foreign);
  // Cancelled at the broker directly, so the window still holds a stale meta that the refresh has
  // to remove.
  ASSERT_TRUE(demo_pending_order_cancel_call(DEMO_SESSION, gone).ok);

  // The symbol passed here does not narrow the result: the GBPUSD and XAUUSD orders are expected
  // below as well.
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now(std::string("EURUSD")));
  const std::string unseen = "demo-order-" + std::to_string(t12);
  const std::string unseen_gold = "demo-order-" + std::to_string(gold);
  EXPECT_EQ(state(TAG)["chart_id"], 2);
  EXPECT_EQ(state(TAG)["order_ticket"], t11);
  EXPECT_EQ(state(unseen)["chart_id"], 1) << "the first chart of its symbol";
  EXPECT_EQ(state(unseen)["order_ticket"], t12);
  EXPECT_EQ(state(unseen_gold)["chart_id"], 0) << "no chart shows XAUUSD";
  EXPECT_TRUE(state("gone").empty()) << "the broker no longer lists it";
  EXPECT_EQ(state("draft-1")["state"], "draft");
  EXPECT_EQ(state("foreign"), foreign);
  // The tagged order, the two made from tickets, the draft and the foreign one.
  EXPECT_EQ(states().size(), 5u);
  for (const long long ticket : {t11, t12, gold}) EXPECT_TRUE(listed_ticket(ticket)) << ticket;
  EXPECT_FALSE(listed_ticket(gone));
  EXPECT_EQ(monitor().live_pending_orders_last_update_ms(), clock.wall_ms());

  ASSERT_TRUE(drawn(TAG, 1));
  EXPECT_TRUE(lines(1).count(line_id(TAG, "sl")));
  ASSERT_TRUE(drawn(unseen, 0));
  EXPECT_TRUE(lines(0).count(line_id(unseen, "tp")));
  EXPECT_FALSE(lines(0).count(line_id(unseen, "sl"))) << "a stop of 0 draws no stop line";
  EXPECT_FALSE(lines(0).count(line_id("gone", "order")));
  // The gold order has chart 0, so neither chart may carry a line for it.
  for (int slot : {0, 1})
    for (const auto& [id, shape] : lines(slot)) EXPECT_EQ(id.find(trade_rays::uid_slug(unseen_gold)), std::string::npos);
}

TEST_F(PendingCancelFixture, TheDemoPollProjectsTheBrokersOrdersAndKeepsAQueuedDrag) {
  demo_on();
  // The broker has price 1.0980 and volume 0.1, while the stored meta has 1.0998 and 0.2. The
  // checks below can thus tell which side each value came from.
  const long long ticket = place("EURUSD", "buy_limit", 1.0980, 1.0950, 1.1020, comment_for(TAG));
  // A stop-loss drag queued on the line, its modify not yet sent.
  orders()->store_pending_order_state(
      TAG, meta(TAG, 1, "EURUSD", ticket, DEMO_KEY,
                {{"drag_token", 7}, {"drag_dirty", true}, {"book_authoritative", true}, {"volume", 0.2}}));
  monitor()._schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return listed_ticket(ticket); }, 5000));
  ASSERT_TRUE(poll_done());
  EXPECT_DOUBLE_EQ(state(TAG).value("price", 0.0), 1.098) << "the broker's row";
  EXPECT_EQ(state(TAG)["book_authoritative"], true);
  EXPECT_EQ(state(TAG)["drag_token"], 7) << "the queued modify still owns the order";
  EXPECT_EQ(state(TAG)["volume"], 0.2) << "the volume a stop-loss re-sizing gave it";
  EXPECT_EQ(state(TAG)["broker_volume"], 0.1);
  EXPECT_TRUE(drawn(TAG, 0));
}

TEST_F(PendingCancelFixture, AnOrderThatBecameAPositionLosesLineMetaAndRowOnAnyAccount) {
  struct Case {
    const char* name;
    const char* key;
    bool demo;
  };
  for (const Case& c : {Case{"demo", DEMO_KEY, true}, Case{"relay", RELAY_KEY, false}}) {
    SCOPED_TRACE(c.name);
    c.demo ? demo_on() : relay_on();
    // The demo broker has no such order. Meta, line and live rows are put in place by hand, so the
    // outcome depends only on the conversion call.
    const long long ticket = 11;
    draw(TAG, meta(TAG, 1, "EURUSD", ticket, c.key));
    orders()->store_pending_order_state("foreign", meta("foreign", 1, "EURUSD", ticket, OTHER_KEY));
    orders()->store_pending_order_state("draft-1", meta("draft-1", 1, "EURUSD", 0, c.key, {{"state", "draft"}}));
    accounts().live_trade_lists().publish_pending_orders(Json::array(
        {{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 2}, {"comment", comment_for(TAG)}},
         {{"ticket", 12}, {"symbol", "EURUSD"}, {"type", 2}}}));
    ASSERT_TRUE(drawn(TAG, 0));
    // The position has its own ticket 5001; source_order_id 11 is what names the order it came
    // from. Row 12 shares neither ticket nor comment and has to stay.
    const Json position{{"ticket", 5001}, {"symbol", "EURUSD"}, {"type", 0},        {"volume", 0.1},
                        {"price_open", 1.0998}, {"source_order_id", ticket}, {"comment", comment_for(TAG)}};
    orders()->_drop_converted_pending_projection_for_positions(c.key, Json::array({position}));
    EXPECT_TRUE(state(TAG).empty());
    EXPECT_FALSE(listed_ticket(ticket));
    EXPECT_TRUE(listed_ticket(12));
    EXPECT_FALSE(state("foreign").empty()) << "another account's order";
    EXPECT_FALSE(state("draft-1").empty());
    EXPECT_TRUE(undrawn(TAG, 0));
    // The foreign meta and the draft outlive the conversion by design, so they are cleared before
    // the next account's turn. The live rows need no reset, since that turn publishes its own.
    accounts().live_trade_lists().publish_pending_order_states(Json::object());
  }
}

TEST_F(PendingCancelFixture, TheImmediateRefreshAnswersFalseOffADemoSession) {
  struct Case {
    const char* account;
    const char* session;
    const char* host;
    int port;
  };
  // Something has to be stored, or a refresh that wrongly wiped the states would go unnoticed.
  orders()->store_pending_order_state(TAG, meta(TAG, 1, "EURUSD", 11, RELAY_KEY));
  const Json before = states();
  // Three kinds of session, none of them demo. Each must be refused without touching the states,
  // although an account is selected and a session is set.
  for (const Case& c : {Case{"vantrel:remote:3", "relay-s1", "127.0.0.1", 5},
                        Case{"broker:local:4", "broker-gateway:abc", "broker-gateway", 443},
                        Case{"local_meta:5", "darid-izor:5", "darid-izor", 1}}) {
    (void)accounts()._set_selected_trade_account_state(c.account, false);
    accounts().set_session(Json(c.session), c.host, c.port, 3);
    EXPECT_FALSE(orders()->_refresh_demo_pending_projection_snapshot_now()) << c.session;
    EXPECT_EQ(states(), before) << c.session;
  }
  // A blank first argument with an empty snapshot is refused too; taken as a real answer, it could
  // clear the metas.
  EXPECT_FALSE(orders()->_sync_demo_pending_projection_from_snapshot(" ", Json::array()));
  EXPECT_EQ(states(), before);
}

// ---- the cancel

TEST_F(PendingCancelFixture, TheCancelButtonOfADemoLineCancelsItAtTheBrokerAndHidesIt) {
  // The press needs a laid-out chart, and the bars around 1.1 keep the line at 1.0998 in view.
  show_chart();
  demo_on();
  const long long ticket = place("EURUSD", "buy_limit", 1.0998, 1.0995, 1.1004, comment_for(TAG));
  // As a placement from the chart leaves it, then the immediate refresh.
  orders()->store_pending_order_state(TAG, meta(TAG, 1, "EURUSD", ticket, DEMO_KEY));
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now());
  // Stored only after the refresh, so the cancel is the one step that could wrongly remove it.
  const Json foreign = meta("foreign", 1, "EURUSD", ticket, OTHER_KEY);
  orders()->store_pending_order_state("foreign", foreign);
  ASSERT_TRUE(drawn(TAG, 0));

  press_cancel(TAG, 0);
  const std::string number = std::to_string(ticket);
  // The cancel reports twice, once when it starts and once when the broker has answered. The
  // checks after the second text can rely on the work being done.
  EXPECT_TRUE(said("Canceling pending order (ticket=" + number + ")..."));
  ASSERT_TRUE(said("Pending order canceled (ticket=" + number + ")."));
  EXPECT_FALSE(demo_order(ticket));
  EXPECT_TRUE(state(TAG).empty());
  EXPECT_FALSE(listed_ticket(ticket));
  EXPECT_EQ(state("foreign"), foreign) << "another account's meta with the same ticket";
  EXPECT_TRUE(undrawn(TAG, 0));
  // After a cancel the order is held back for a while, so that a listing read before the cancel
  // took effect cannot bring it back.
  EXPECT_TRUE(monitor()._pending_cancel_hold_active(TAG, ticket, "EURUSD", DEMO_KEY));
  // The hold's end is exclusive: it is still active at 11999 ms and over at exactly 12000.
  clock.advance_ms(11999);
  EXPECT_TRUE(monitor()._pending_cancel_hold_active(TAG, ticket, "EURUSD", DEMO_KEY)) << "held for 12 s";
  clock.advance_ms(1);
  EXPECT_FALSE(monitor()._pending_cancel_hold_active(TAG, ticket, "EURUSD", DEMO_KEY));
}

TEST_F(PendingCancelFixture, AMetaWithoutATicketIsOnlyDroppedHere) {
  relay_on();
  draw(TAG, meta(TAG, 1, "EURUSD", 0, RELAY_KEY, {{"state", "draft"}}));
  ASSERT_TRUE(drawn(TAG, 0));
  // The lowercase symbol must still find the EURUSD meta. No order exists at a broker here, so the
  // text is there as soon as the signal returns.
  Q_EMIT panels[0]->view()->chart_bridge()->pending_order_cancel_requested(QString::fromLatin1(TAG), 0,
                                                                           QStringLiteral("eurusd"));
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Pending-order draft canceled. [chart]");
  EXPECT_TRUE(state(TAG).empty());
  EXPECT_TRUE(undrawn(TAG, 0));
  // A placed meta whose ticket no listing knows goes the same way.
  orders()->store_pending_order_state("lost", meta("lost", 1, "EURUSD", 0, RELAY_KEY));
  // The action name is accepted with spaces around it and in any case. The suffix in the text
  // tells this route from the chart's own signal.
  orders()->request_line_action({"lost", 0, "EURUSD", " Cancel "});
  EXPECT_EQ(messages.back(), "Pending-order draft canceled. [chart-context]");
  EXPECT_TRUE(state("lost").empty());
  EXPECT_TRUE(sent("order.cancel").empty());
  // The single request belongs to "lost"; the draft caused none.
  EXPECT_EQ(sent("orders.pending").size(), 1u) << "the ticket was looked for once";
}

TEST_F(PendingCancelFixture, ANotFoundOrderCountsAsCanceledAndOtherFailuresKeepEverything) {
  struct Case {
    const char* error;
    bool canceled;
  };
  const long long ticket = 71;
  const Json row{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 2},           {"volume_current", 0.1},
                 {"price_open", 1.0998}, {"sl", 1.0990},   {"tp", 1.1010}, {"comment", comment_for(TAG)}};
  relay_on();
  // Both errors say "not found", but only the one about the order means that it is gone. The
  // failing case runs first, and the second then sets its meta and line up again.
  for (const Case& c : {Case{"session not found", false}, Case{"Order not found", true}}) {
    SCOPED_TRACE(c.error);
    {
      // The inner block frees the lock before the poll starts, because answering the poll needs
      // the same lock.
      std::lock_guard lock(mu);
      cancel_reply = {{"ok", false}, {"error", c.error}};
      listed = Json::array({row});
    }
    monitor()._schedule_live_trades_poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed_ticket(ticket); }, 5000));
    ASSERT_TRUE(poll_done());
    draw(TAG, meta(TAG, 1, "EURUSD", ticket, RELAY_KEY));
    ASSERT_TRUE(drawn(TAG, 0));
    messages.clear();
    // Sends the view's signal directly, since the window is not shown here and its lines have no
    // buttons to press.
    Q_EMIT panels[0]->view()->chart_bridge()->pending_order_cancel_requested(QString::fromLatin1(TAG), ticket,
                                                                             QStringLiteral("EURUSD"));
    const std::string number = std::to_string(ticket);
    if (!c.canceled) {
      ASSERT_TRUE(said("Pending-order cancel failed (ticket=" + number + "): session not found"));
      EXPECT_FALSE(state(TAG).empty());
      EXPECT_TRUE(listed_ticket(ticket));
      // Leaves time for a late removal, so that the line found afterwards has really been kept.
      QTest::qWait(150);
      EXPECT_TRUE(lines(0).count(line_id(TAG, "order")));
      continue;
    }
    ASSERT_TRUE(said("Pending order canceled (ticket=" + number + ")."));
    EXPECT_TRUE(state(TAG).empty());
    EXPECT_TRUE(undrawn(TAG, 0));
    // The relay still lists it: polls keep it hidden for 12 s, then show it again.
    ASSERT_TRUE(poll_done());
    // The list still holds the row, so this poll would bring the order back if the hold did not
    // filter it.
    monitor()._schedule_live_trades_poll(true);
    ASSERT_TRUE(poll_done());
    EXPECT_FALSE(listed_ticket(ticket));
    EXPECT_TRUE(states().empty());
    // Just past the 12000 ms hold. The relay never stopped listing the order, so the next poll
    // shows it again.
    clock.advance_ms(12001);
    monitor()._schedule_live_trades_poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed_ticket(ticket); }, 5000));
  }
  // One request per case: neither answer leads to a second try.
  EXPECT_EQ(sent("order.cancel").size(), 2u);
  EXPECT_EQ(sent("order.cancel").back().value("order", 0LL), ticket);
}

TEST_F(PendingCancelFixture, NotConnectedRefusesTheCancelAndTheLevelCancel) {
  relay_on();
  orders()->store_pending_order_state(TAG, meta(TAG, 1, "EURUSD", 71, RELAY_KEY));
  // The account stays selected but its session is null, which is what both cancels must notice.
  accounts().set_session(Json(), "", 0, 3);
  orders()->_request_pending_order_cancel(TAG, 71, std::string("EURUSD"), "panel");
  EXPECT_EQ(messages.back(), "Cannot cancel pending order: not connected to a Trade Account.");
  orders()->_cancel_pending_order_level(TAG, 71, std::string("EURUSD"), "tp");
  EXPECT_EQ(messages.back(), "Cannot cancel TP for pending order: not connected to a Trade Account.");
  // There is still no session, yet the text is about the ticket: with no tag and ticket 0 that
  // check comes first. The level is accepted in either case and shown in capitals.
  orders()->_cancel_pending_order_level("", 0, std::string("EURUSD"), "SL");
  EXPECT_EQ(messages.back(), "Pending order ticket is not available for cancel-SL.");
  // A refused cancel leaves the meta in place.
  EXPECT_FALSE(state(TAG).empty());
}

// ---- the level cancel

TEST_F(PendingCancelFixture, RemovingALevelSendsTheOrdersPriceAndTheOtherLevel) {
  demo_on();
  // Placed with a stop but no take profit, so the first action has nothing to remove.
  const long long ticket = place("EURUSD", "buy_limit", 1.0980, 1.0950, Json(), comment_for(TAG));
  orders()->store_pending_order_state(TAG, meta(TAG, 1, "EURUSD", ticket, DEMO_KEY));
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now());
  ASSERT_TRUE(drawn(TAG, 0, "sl"));
  const std::string number = std::to_string(ticket);
  const auto action = [&](const char* what) {
    Q_EMIT panels[0]->view()->chart_bridge()->pending_order_line_action_requested(
        QString::fromLatin1(TAG), ticket, QStringLiteral("EURUSD"), QString::fromLatin1(what));
  };
  // Answered from what the window knows, without a modify; the stop at the broker stays at 1.095.
  action("cancel_tp");
  ASSERT_TRUE(said("Pending order #" + number + " has no TP to cancel."));
  EXPECT_DOUBLE_EQ(demo_order(ticket).value_or(Json()).value("sl", 0.0), 1.095) << "nothing sent";

  // With a take profit now, the stop goes and the take profit stays.
  ASSERT_TRUE(demo_pending_order_modify_call(DEMO_SESSION, ticket, "EURUSD", nullptr, nullptr, 1.1020).ok);
  // The take profit was set at the broker behind the window's back. Without this refresh the
  // window would not know the level that it has to keep when the stop goes.
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now());
  action("cancel_sl");
  ASSERT_TRUE(said("Pending order SL canceled (ticket=" + number + ")."));
  // A modify has to carry the order's price and the level that stays, so all three values are
  // checked at the broker: sl gone, tp 1.102 and price 1.098.
  const Json at_broker = demo_order(ticket).value_or(Json());
  EXPECT_TRUE(at_broker["sl"].is_null()) << at_broker.dump();
  EXPECT_DOUBLE_EQ(at_broker.value("tp", 0.0), 1.102);
  EXPECT_DOUBLE_EQ(at_broker.value("price_open", 0.0), 1.098);
  EXPECT_TRUE(state(TAG)["sl"].is_null());
  EXPECT_DOUBLE_EQ(state(TAG).value("tp", 0.0), 1.102);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !lines(0).count(line_id(TAG, "sl")); }, 3000));
  EXPECT_TRUE(lines(0).count(line_id(TAG, "tp")));
}

// The stop-loss and take-profit lines of a placed order carry their own
// remove button, beside their label, and a press removes that level only.
TEST_F(PendingCancelFixture, TheLevelLinesRemoveButtonsRemoveTheirLevelAtTheBroker) {
  show_chart();
  demo_on();
  const long long ticket = place("EURUSD", "buy_limit", 1.0998, 1.0995, 1.1004, comment_for(TAG));
  orders()->store_pending_order_state(TAG, meta(TAG, 1, "EURUSD", ticket, DEMO_KEY));
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now());
  ASSERT_TRUE(drawn(TAG, 0, "sl"));
  ASSERT_TRUE(drawn(TAG, 0, "tp"));
  const std::string number = std::to_string(ticket);
  for (const char* role : {"sl", "tp"}) {
    // Casting to a reference throws if the overlays are of another type, so a wrong type fails the
    // test instead of passing as null.
    const Json overlay = dynamic_cast<charting::ChartTradeLines&>(panels[0]->view()->trade_overlays())
                             .managed_trade_overlay_state(line_id(TAG, role));
    EXPECT_TRUE(overlay.value("visible", false)) << role;
    const std::string label = overlay.value("label", "");
    // rfind with start position 0 tests for a prefix: the label must begin with SL or TP.
    EXPECT_EQ(label.rfind(role == std::string("sl") ? "SL" : "TP", 0), 0u) << label;
    const std::string money = lines(0)[line_id(TAG, role)]["style"].value("profitBadgeText", "");
    // The first and the last occurrence are the same place only if the amount appears once. Lines
    // without an amount are skipped.
    if (!money.empty()) { EXPECT_EQ(label.find(money), label.rfind(money)) << "the money said once: " << label; }
  }

  // The stop goes first, so this press must keep the take profit and the later one runs with no
  // other level left to keep.
  press_button(TAG, 0, "sl", "pending_cancel_sl");
  ASSERT_TRUE(said("Pending order SL canceled (ticket=" + number + ")."));
  Json at_broker = demo_order(ticket).value_or(Json());
  EXPECT_TRUE(at_broker["sl"].is_null()) << at_broker.dump();
  EXPECT_DOUBLE_EQ(at_broker.value("tp", 0.0), 1.1004);
  EXPECT_DOUBLE_EQ(at_broker.value("price_open", 0.0), 1.0998);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !lines(0).count(line_id(TAG, "sl")); }, 3000));

  press_button(TAG, 0, "tp", "pending_cancel_tp");
  ASSERT_TRUE(said("Pending order TP canceled (ticket=" + number + ")."));
  at_broker = demo_order(ticket).value_or(Json());
  EXPECT_TRUE(at_broker["tp"].is_null()) << at_broker.dump();
  EXPECT_DOUBLE_EQ(at_broker.value("price_open", 0.0), 1.0998) << "the order stays";
  EXPECT_TRUE(QTest::qWaitFor([&] { return !lines(0).count(line_id(TAG, "tp")); }, 3000));
  // With both levels gone the order line remains: removing levels never cancels the order.
  EXPECT_TRUE(lines(0).count(line_id(TAG, "order")));
}

TEST_F(PendingCancelFixture, ALevelCancelOfAnUnlistedOrderReadsTheAccountThenSendsOneModify) {
  relay_on();
  // The window starts with neither a meta nor a live row for this ticket, so price and levels have
  // to be fetched from the account.
  const long long ticket = 71;
  {
    std::lock_guard lock(mu);
    listed = Json::array({{{"ticket", ticket},
                           {"symbol", "EURUSD"},
                           {"type", 2},
                           {"price_open", 1.0998},
                           {"sl", 1.0990},
                           {"tp", 1.1010},
                           {"comment", comment_for(TAG)}}});
  }
  orders()->request_line_action({TAG, ticket, "eurusd", "cancel_tp"});
  ASSERT_TRUE(said("Pending order TP canceled (ticket=71)."));
  ASSERT_FALSE(sent("orders.pending").empty());
  // The action came in as "eurusd"; the request carries the symbol in capitals.
  EXPECT_EQ(sent("orders.pending")[0].value("symbol", ""), "EURUSD") << "the account's orders of the symbol";
  const std::vector<Json> modifies = sent("order.modify");
  ASSERT_EQ(modifies.size(), 1u);
  EXPECT_EQ(modifies[0]["order"], ticket);
  // Price and stop are the values of the listed row. The level being removed goes out as 0.0, not
  // as null or left out.
  EXPECT_EQ(modifies[0]["price"], 1.0998);
  EXPECT_EQ(modifies[0]["sl"], 1.099);
  EXPECT_EQ(modifies[0]["tp"], 0.0);
  // The fetched values are kept under the tag of the action, with the removed level as null.
  EXPECT_EQ(state(TAG)["sl"], 1.099) << "the meta is made for the tag";
  EXPECT_TRUE(state(TAG)["tp"].is_null());

  messages.clear();
  {
    std::lock_guard lock(mu);
    listed = Json::array();
  }
  // The list is empty now, so the lookup finds nothing and the action ends with a message and no
  // modify.
  orders()->request_line_action({"other", 98, "EURUSD", "cancel_sl"});
  EXPECT_TRUE(said("Pending order snapshot not found (ticket=98)."));
  // "move" is not an action known here and is ignored. The count stays at the one modify from the
  // first part.
  orders()->request_line_action({TAG, ticket, "EURUSD", "move"});
  EXPECT_EQ(sent("order.modify").size(), 1u) << "nothing more sent";
}

}  // namespace pending_cancel_test
}  // namespace vantrel
