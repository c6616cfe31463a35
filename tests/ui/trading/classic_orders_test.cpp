// The chart trade panel's classic market orders on the real window: the
// demo broker in process, a TCP relay on the loopback relay, a broker-gateway
// session on the loopback gateway and the simulated terminal for Darid-Izor
// orders; the lines checked on the chart view the window's trade rays draw.
#include <QDateTime>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "domain/bar_json.h"
#include "local_meta/activity_gate.h"
#include "storage/sqlite_store.h"
#include "support/consent_answerer.h"
#include "support/darid_izor_connection.h"
#include "support/demo_quotes.h"
#include "support/demo_trade_window.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/message_box_answerer.h"
#include "support/ready_gateway_session.h"
#include "support/simulated_terminal_install.h"
#include "support/trade_accounts_window_fixture.h"
#include "support/typed_number_texts.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/classic_orders.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace classic_orders_test {

constexpr const char* DEMO_KEY = test::DEMO_ACCOUNT_KEY;
const RelayCommandRunner::Endpoint DEMO = test::DEMO_ENDPOINT;

struct ClassicOrdersFixture : test::DemoTradeWindowFixture {
  // The window with one EURUSD chart whose panel shows `price` (0: none).
  void open_chart(double price = 1.1) {
    open();
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    panel = MainWindowTestAccess::add_panel(*window);
    ASSERT_TRUE(panel && panel->view());
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    if (price > 0) {
      ASSERT_TRUE(
          panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", price}}}))));
    }
    QObject::connect(&opened(), &OpenedTradeLines::position_opened,
                     [this](const PositionRegistration& p, const Json&, const std::vector<int>&) { registered.push_back(p); });
  }
  TradeAccounts& t() { return window->trade_accounts(); }
  ClassicOrders& orders() { return *window->classic_orders(); }
  OpenedTradeLines& opened() { return *window->opened_trade_lines(); }
  ChartPanelTradePanel& trade_panel() { return *panel->findChild<ChartPanelTradePanel*>(); }
  // Buy or Sell pressed on the trade panel with the lot typed in.
  void press(const char* side, double lot) {
    auto* input = panel->findChild<QDoubleSpinBox*>(QStringLiteral("tradeLotInput"));
    ASSERT_TRUE(input);
    input->setValue(lot);
    QPushButton* button =
        std::string(side) == "buy" ? trade_panel().buy_button() : trade_panel().sell_button();
    ASSERT_TRUE(button->isEnabled());
    button->click();
  }
  // The box's text replaced by the typed one key by key, then Enter when the
  // case says so, then the focus taken by the press on Buy, as a real press
  // takes it before its click.
  static void type_lot(QDoubleSpinBox& input, const test::TypedText& typed) {
    input.selectAll();
    QTest::keyClick(&input, Qt::Key_Backspace);
    QTest::keyClicks(&input, QString::fromLatin1(typed.text));
    ASSERT_EQ(input.text().toStdString(), typed.text) << "no keystroke is dropped";
    if (typed.enter) QTest::keyClick(&input, Qt::Key_Return);
    QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
    QApplication::sendEvent(&input, &leave);
  }
  // The volumes of the demo account's EURUSD positions, oldest first.
  std::vector<double> demo_volumes() {
    std::vector<std::pair<long long, double>> rows;
    for (const Json& row : demo_positions())
      rows.emplace_back(open_position_row_ticket(row), row.value("volume", 0.0));
    std::sort(rows.begin(), rows.end());
    std::vector<double> out;
    for (const auto& [ticket, volume] : rows) out.push_back(volume);
    return out;
  }
  void request(const ClassicOrderRequest& order) { orders().place(panel->chart_id(), order); }
  static ClassicOrderRequest buy(double volume = 0.1, const char* type = "market") {
    return make_classic_order_request("EURUSD", "buy", type, volume, 0.0);
  }
  bool wait_status_from(const std::string& start, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return status_message().rfind(start, 0) == 0; }, timeout_ms);
  }
  std::size_t count_starting(const std::string& start) const {
    return static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; }));
  }
  bool live_row(long long ticket) {
    for (const Json& row : *t().live_trade_lists().positions())
      if (open_position_row_ticket(row) == ticket) return true;
    return false;
  }
  // Lets the set-up's next turns run.
  static void settle(int ms = 100) { QTest::qWait(ms); }

  std::vector<std::string> messages;  // every status-bar text, in order
  std::vector<PositionRegistration> registered;
};

// ---- the road of one demo trade

TEST_F(ClassicOrdersFixture, ABuyOnTheTradePanelOpensADemoPositionWithItsLinesRowAndBurst) {
  open_chart(1.1);
  demo_on();
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  const long long bursts = monitor->trade_sync_burst_token();
  press("buy", 0.1);
  ASSERT_TRUE(wait_status_from("BUY 0.1 EURUSD opened #")) << status_message();
  EXPECT_EQ(count_starting("Sending BUY 0.1 EURUSD @ 1.1 ..."), 1u);
  const Json positions = demo_positions();
  ASSERT_EQ(positions.size(), 1u);
  const long long ticket = open_position_row_ticket(positions.front());
  EXPECT_EQ(status_message(), "BUY 0.1 EURUSD opened #" + std::to_string(ticket));
  EXPECT_EQ(positions.front().value("comment", ""), "Vantrel-classic");

  const std::string id = line_id(DEMO_KEY, ticket);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().count(id + "-entry") > 0; }, 10000));
  EXPECT_EQ(lines().at(id + "-entry")["style"]["text"], "BUY 0.1");
  EXPECT_FALSE(lines().count(id + "-sl")) << "a classic order has no stop";
  EXPECT_TRUE(live_row(ticket));
  EXPECT_TRUE(registered.empty()) << "without a stop nothing is registered";
  EXPECT_EQ(monitor->trade_sync_burst_token(), bursts + 1);
  EXPECT_EQ(window->background_threads().slot("_order_worker"), nullptr) << "the worker went with its send";
}

// Each refusal sends nothing; the account's own refusal comes first.
TEST_F(ClassicOrdersFixture, RefusalsComeInTheirOrderAndSendNothing) {
  open_chart(1.1);
  demo_on();
  const std::string account_text = [&] {
    t()._select_trade_account_vantrel();
    return t()._selected_trade_account_unavailable_message();
  }();
  ASSERT_FALSE(account_text.empty());
  struct Case {
    const char* name;
    std::function<void()> setup;
    ClassicOrderRequest order;
    std::string text;  // empty: nothing shown
  };
  const std::vector<Case> cases{
      {"no symbol", [] {}, make_classic_order_request(" ", "buy", "", 0.1, 0.0), ""},
      {"side hold", [] {}, make_classic_order_request("EURUSD", "hold", "", 0.1, 0.0), ""},
      {"lot 0", [] {}, buy(0), CLASSIC_INVALID_LOT_MESSAGE},
      {"limit", [] {}, buy(0.1, "limit"), CLASSIC_PENDING_USE_MAGIC_MESSAGE},
      {"trailing", [] {}, buy(0.1, "trailing"), CLASSIC_UNSUPPORTED_TYPE_MESSAGE},
      {"limit on data only", [&] { t()._select_trade_account_vantrel(); }, buy(0.1, "limit"), account_text},
      {"no connection", [&] { t().set_session(Json(), "", 0, 0); }, buy(), CLASSIC_NOT_CONNECTED_MESSAGE},
  };
  for (const Case& c : cases) {
    demo_on();
    c.setup();
    messages.clear();
    request(c.order);
    const std::vector<std::string> shown = messages;  // a refusal shows its text at once
    EXPECT_EQ(shown, c.text.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.text})
        << c.name;
  }
  settle();
  demo_on();
  EXPECT_TRUE(demo_positions().empty());
}

// A lot typed into the box is exactly the lot a click sends, whatever the box
// had time to take; a text that is no lot ("-1", "1e2", "1,2,3", "0" after
// Enter) is refused with the message, sends nothing and stays in the box, so
// the box and the message agree. A comma is the decimal point: "0,5" sends
// half a lot, never 5.
TEST_F(ClassicOrdersFixture, ATypedLotIsTheLotSentOrARefusalTheBoxStillShows) {
  open_chart(1.1);
  demo_on();
  auto* input = panel->findChild<QDoubleSpinBox*>(QStringLiteral("tradeLotInput"));
  ASSERT_TRUE(input);
  std::vector<test::TypedText> cases(std::begin(test::TYPED_TEXTS), std::end(test::TYPED_TEXTS));
  cases.push_back({"0.00", false, 0.0, 2, true});
  cases.push_back({"200000", false, 200000.0, 0, false});
  cases.push_back({"0.075", false, 0.075, 3, true});
  std::vector<double> opened;
  for (const test::TypedText& c : cases) {
    SCOPED_TRACE(c.label());
    input->setValue(0.05);
    type_lot(*input, c);
    const std::optional<double> lot = test::taken_by_field(c, 0.01, 100000.0, 2);
    messages.clear();
    QTest::mouseClick(trade_panel().buy_button(), Qt::LeftButton);
    if (lot) {
      EXPECT_EQ(input->text().toStdString(), format_fixed(*lot, 2)) << "the box shows the lot it sends";
      ASSERT_TRUE(wait_status_from("BUY " + format_g(*lot) + " EURUSD opened #")) << status_message();
      opened.push_back(*lot);
    } else {
      EXPECT_EQ(input->text().toStdString(), c.text) << "the refused text stays in view";
      settle();
      ASSERT_FALSE(messages.empty());
      EXPECT_EQ(messages.front(), CLASSIC_INVALID_LOT_MESSAGE);
      EXPECT_EQ(count_starting("Sending"), 0u);
    }
    EXPECT_EQ(demo_volumes(), opened);
  }

  // A second click on a refused text refuses it again; a wheel step puts
  // back the lot the box holds, which the next click sends.
  input->setValue(0.05);
  type_lot(*input, {"abc", false, std::nullopt});
  for (int click = 0; click < 2; ++click) {
    messages.clear();
    QTest::mouseClick(trade_panel().buy_button(), Qt::LeftButton);
    settle();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front(), CLASSIC_INVALID_LOT_MESSAGE);
  }
  EXPECT_EQ(input->text(), "abc");
  input->stepBy(1);
  EXPECT_EQ(input->text(), "0.05");
  QTest::mouseClick(trade_panel().buy_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_status_from("BUY 0.05 EURUSD opened #")) << status_message();
  opened.push_back(0.05);
  EXPECT_EQ(demo_volumes(), opened);
}

// Without any price the order goes without one; a request without its own
// price takes the chart's.
TEST_F(ClassicOrdersFixture, TheExpectedPriceFallsBackToThePanelElseNone) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of(
        Json{{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", 5}, {"position", 5}}}}}});
  });
  open_chart(0);
  demo_on();
  t().set_session(Json("relay-s1"), relay.host(), relay.port(), 0);
  const auto sent = [&] {
    std::vector<Json> out;
    for (const test::LoopbackRelayRequest& r : relay.requests())
      if (r.json.is_object() && r.json.value("cmd", "") == "order.create") out.push_back(r.json);
    return out;
  };
  request(buy());
  ASSERT_TRUE(wait_status_from("BUY 0.1 EURUSD opened #5")) << status_message();
  EXPECT_EQ(count_starting("Sending BUY 0.1 EURUSD ..."), 1u);
  ASSERT_EQ(sent().size(), 1u);
  EXPECT_FALSE(sent().front().contains("price"));
  EXPECT_EQ(sent().front().value("comment", ""), "Vantrel-classic");
  settle();
  EXPECT_TRUE(lines().empty()) << "no price to draw at";

  ASSERT_TRUE(
      panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.0845}}}))));
  request(buy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent().size() == 2; }, 10000));
  EXPECT_EQ(sent().back().value("price", 0.0), 1.0845);
  EXPECT_EQ(count_starting("Sending BUY 0.1 EURUSD @ 1.0845 ..."), 1u);
}

// A chart that shows no price leaves the order the live price the price
// alerts last saw for the symbol; the chart's own price, once shown, wins.
TEST_F(ClassicOrdersFixture, WithoutAChartPriceTheOrderExpectsThePriceTheAlertsSaw) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of(
        Json{{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", 5}, {"position", 5}}}}}});
  });
  open_chart(0);
  demo_on();
  t().set_session(Json("relay-s1"), relay.host(), relay.port(), 0);
  const auto sent_prices = [&] {
    std::vector<double> out;
    for (const test::LoopbackRelayRequest& r : relay.requests())
      if (r.json.is_object() && r.json.value("cmd", "") == "order.create") out.push_back(r.json.value("price", 0.0));
    return out;
  };
  // As a live bar of another chart of the symbol reports it.
  window->chart_lifecycle().maybe_check_price_alerts("eurusd", 1.0901, 0);
  window->chart_lifecycle().maybe_check_price_alerts("GBPUSD", 1.2702, 0);
  request(buy());
  ASSERT_TRUE(wait_status_from("BUY 0.1 EURUSD opened #5")) << status_message();
  EXPECT_EQ(count_starting("Sending BUY 0.1 EURUSD @ 1.0901 ..."), 1u);
  EXPECT_EQ(sent_prices(), std::vector<double>{1.0901});

  ASSERT_TRUE(
      panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.0845}}}))));
  request(buy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return sent_prices().size() == 2; }, 10000));
  EXPECT_EQ(sent_prices().back(), 1.0845);
  EXPECT_EQ(count_starting("Sending BUY 0.1 EURUSD @ 1.0845 ..."), 1u);
}

// A failed send says why and leaves the window as it was.
TEST_F(ClassicOrdersFixture, AFailedSendShowsTheReasonAndStartsNoBurst) {
  test::LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of(Json{{"ok", false}, {"error", {{"message", "Market is closed"}}}});
  });
  open_chart(1.1);
  demo_on();
  t().set_session(Json("relay-s1"), relay.host(), relay.port(), 0);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  const long long bursts = monitor->trade_sync_burst_token();
  request(buy());
  ASSERT_TRUE(wait_status_from(CLASSIC_ORDER_FAILED_PREFIX)) << status_message();
  EXPECT_NE(status_message().find("Market is closed"), std::string::npos) << status_message();
  settle();
  EXPECT_EQ(monitor->trade_sync_burst_token(), bursts);
  EXPECT_TRUE(lines().empty());
}

// ---- the broker-gateway in-flight guard

struct BrokerGuardFixture : ClassicOrdersFixture {
  void SetUp() override {
    ClassicOrdersFixture::SetUp();
    broker_gateway_socket::set_clock(&clock);
  }
  void TearDown() override {
    ClassicOrdersFixture::TearDown();
    broker_gateway_socket::set_clock(nullptr);
  }
  std::size_t orders_sent() { return test::gateway_command_frames(session.gateway, "order.create").size(); }
  test::ReadyGatewaySession session;
};

TEST_F(BrokerGuardFixture, IdenticalBrokerClicksWithinThreeSecondsSendOnce) {
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  test::answer_gateway_command(session.gateway, "order.create");
  open_chart(1.1);
  MainWindowTestAccess::open_release_gate(*window);
  (void)t()._set_selected_trade_account_state("broker:local:7", false);
  t().set_session(Json(session.key.data), "broker-gateway", 443, 7);
  const auto click_and_wait = [&](double lot, std::size_t sent_after) {
    messages.clear();
    request(buy(lot));
    return QTest::qWaitFor([&] { return orders_sent() == sent_after && count_starting("BUY ") == 1; }, 10000);
  };

  ASSERT_TRUE(click_and_wait(0.1, 1)) << status_message();
  EXPECT_EQ(status_message(), "BUY 0.1 EURUSD opened");
  clock.advance_ms(1000);
  request(buy(0.1));
  EXPECT_EQ(status_message(), CLASSIC_IN_FLIGHT_MESSAGE);
  ASSERT_TRUE(click_and_wait(0.11, 2)) << "another volume is another order: " << status_message();
  clock.advance_ms(2500);  // 3.5 s after the first
  ASSERT_TRUE(click_and_wait(0.1, 3)) << status_message();
  settle();
  EXPECT_EQ(orders_sent(), 3u);
  EXPECT_TRUE(lines().empty()) << "broker positions are drawn by the gateway's stream";
}

TEST_F(ClassicOrdersFixture, ADemoAccountNeverConsultsTheGuard) {
  open_chart(1.1);
  demo_on();
  request(buy());
  ASSERT_TRUE(wait_status_from("BUY 0.1 EURUSD opened #"));
  clock.advance_ms(1000);
  request(buy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("BUY 0.1 EURUSD opened #") == 2; }, 10000));
  EXPECT_EQ(demo_positions().size(), 2u);
}

// ---- trade lines after a market open

TEST_F(ClassicOrdersFixture, TheLinesFollowTheFillAndItsTicket) {
  open_chart(1.2);
  demo_on();
  // No poll replaces the rows the set-up writes.
  window->positions_monitor()->_stop_live_trades_monitor();
  int chart_id = panel->chart_id();
  const auto open_with = [&](Json result, std::optional<std::string> key = std::string(DEMO_KEY)) {
    TradeLinesAfterOpen open;
    open.chart_id = chart_id;
    open.symbol = "EURUSD";
    open.side = "buy";
    open.volume = 0.1;
    open.result = std::move(result);
    open.account_key = std::move(key);
    open.open_trade_kind = "classic";
    opened().set_up(open);
    settle();
  };
  const auto drawn = [&](const std::string& key, long long ticket) {
    return QTest::qWaitFor([&] { return lines().count(line_id(key, ticket) + "-entry") > 0; }, 5000);
  };
  // After the flushes had their time.
  const auto absent = [&](const std::string& key, long long ticket) {
    settle(200);
    return lines().count(line_id(key, ticket) + "-entry") == 0;
  };

  // The fill's side and volume win; with its stop it is registered.
  open_with({{"position", 41}, {"type", 1}, {"volume", 0.2}, {"price_open", 1.1}, {"sl", 1.12}});
  ASSERT_TRUE(drawn(DEMO_KEY, 41));
  EXPECT_EQ(lines().at(line_id(DEMO_KEY, 41) + "-entry")["style"]["text"], "SELL 0.2");
  EXPECT_EQ(lines().at(line_id(DEMO_KEY, 41) + "-sl")["p"], 1.12);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0].side, "sell");
  EXPECT_DOUBLE_EQ(registered[0].volume, 0.2);
  EXPECT_DOUBLE_EQ(registered[0].sl, 1.12);
  EXPECT_EQ(registered[0].ticket, 41);
  EXPECT_EQ(registered[0].discovered_via, "open");
  EXPECT_TRUE(live_row(41));

  // A broker account's key: the stream draws it.
  const std::string broker_key = "trade-account:broker:local:7";
  open_with({{"position", 42}, {"price_open", 1.1}, {"sl", 1.09}}, broker_key);
  EXPECT_TRUE(absent(broker_key, 42));
  EXPECT_FALSE(live_row(42));
  EXPECT_EQ(registered.size(), 1u);

  // Queued with request id R: the provisional ticket of R, lines, no row.
  const long long provisional = _classic_provisional_ticket(Json("R"));
  ASSERT_GE(provisional, 900'000'000);
  ASSERT_LE(provisional, 979'999'999);
  open_with({{"accepted", true}, {"clientRequestId", "R"}, {"price", 1.1}});
  ASSERT_TRUE(drawn(DEMO_KEY, provisional));
  EXPECT_FALSE(live_row(provisional));
  open_with({{"queued", true}, {"data", {{"request", {{"clientRequestId", "R"}}}}}, {"price", 1.1}});
  settle(200);
  EXPECT_EQ(lines().size(), 3u) << "41's entry and stop, and one provisional entry for R";

  // price_open 0 beside price 1.1: the chart's last price.
  open_with({{"position", 43}, {"price_open", 0}, {"price", 1.1}});
  ASSERT_TRUE(drawn(DEMO_KEY, 43));
  EXPECT_EQ(lines().at(line_id(DEMO_KEY, 43) + "-entry")["p"], 1.2);

  // No price in the reply and none on the chart: nothing.
  ChartPanel* bare = MainWindowTestAccess::add_panel(*window);
  bare->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
  ASSERT_EQ(bare->last_price(), 0.0);
  chart_id = bare->chart_id();
  open_with({{"position", 44}});
  EXPECT_TRUE(absent(DEMO_KEY, 44));
  EXPECT_FALSE(live_row(44));
}

// ---- Darid-Izor

class DaridIzorClassicOrders : public ClassicOrdersFixture {
 protected:
  void SetUp() override {
    ClassicOrdersFixture::SetUp();
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    if (!local_meta_activity_accepting()) {
      ASSERT_GT(resume_local_meta_activity(), 0);
    }
    // A consent is accepted at today's time, which the window's clock must not precede.
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
  }
  void TearDown() override {
    // The pollers' terminal calls end before the window closes and waits for them.
    if (sim) sim->terminal->release("positions_get");
    window.reset();
    sim.reset();
    ClassicOrdersFixture::TearDown();
  }
  // Darid-Izor account 5 connected by the window's own lifecycle.
  void connect() {
    open_chart(1.1);
    test::connect_darid_izor_account(*window, *store, *sim, 5);
    // The activation starts the account's pollers: the window's one positions poller follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::positions_poller_follows(*window, 5); }, 5000));
  }
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
};

TEST_F(DaridIzorClassicOrders, TheFirstClicksAskForConsentThenTheTerminalAcknowledges) {
  connect();
  test::BoxAnswerer boxes;  // none is expected; one would hold the test
  {
    test::ConsentAnswerer declines([](LocalMetaConsentDialog& d) { d.reject(); });
    request(buy());
    EXPECT_EQ(declines.runs, 1);
  }
  {
    // Even an accepted statement sends nothing: the user places the order again.
    test::ConsentAnswerer accepts(test::accept_statement);
    request(buy());
    EXPECT_EQ(accepts.runs, 1);
  }
  settle();
  EXPECT_EQ(count_starting("Sending"), 0u);
  EXPECT_FALSE(sim->order_sent());

  // The terminal holds the pollers' lists of positions: the order's own lines, if any, would show.
  sim->terminal->hold("positions_get");
  request(buy());
  ASSERT_TRUE(wait_status_from("BUY 0.1 EURUSD sent to Darid-Izor. Waiting for MT5 confirmation..."))
      << status_message();
  // The poller's first list of positions is at the terminal, off the GUI thread.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return test::positions_poller_follows(*window, 5) && sim->terminal->waiting("positions_get") > 0;
      },
      5000));
  settle();
  EXPECT_TRUE(test::positions_poller_follows(*window, 5));
  for (const Mt5Call& call : sim->terminal->call_log())
    if (call.operation == "positions_get") EXPECT_FALSE(call.main_thread);
  EXPECT_TRUE(lines().empty()) << "its lines come with the positions poll";
  EXPECT_TRUE(boxes.seen.empty()) << boxes.seen.front().text.toStdString();
}

}  // namespace classic_orders_test
}  // namespace vantrel
