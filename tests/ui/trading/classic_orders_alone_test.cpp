// The classic orders built alone, as the window builds them but with no
// window: the real store, the accounts' real connection and relay command
// runner, this data folder's demo broker, the loopback relay and the
// loopback broker gateway. The account's checks come from the real
// selection and its trade rules; each order must reach the one backend its
// session names and no other.
#include "domain/bar_json.h"
#include "ui/trading/classic_orders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "core/clock.h"
#include "desktop_api/broker_gateway_socket.h"
#include "support/loopback_relay.h"
#include "support/ready_gateway_session.h"
#include "support/temp_store.h"
#include "support/trade_account_checks_alone.h"
#include "support/trade_commands_alone.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"

namespace vantrel {
namespace classic_orders_alone_test {

constexpr const char* DEMO_SESSION = "demo:1001";

constexpr int CHART_ID = 3;

struct ClassicOrdersAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    const qint64 now_s = QDateTime::currentMSecsSinceEpoch() / 1000;
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});
    ASSERT_TRUE(relay.listening());
    relay.set_answer([](const Json&) {
      return test::LoopbackRelayReply::of(
          Json{{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", 5}, {"position", 5}}}}}});
    });

    // The one chart shows 1.1; no price alert has seen a price.
    panel = new ChartPanel({"EURUSD"}, {}, &host, false);
    panel->set_chart_id(CHART_ID);
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    ASSERT_TRUE(panel->set_bars(bars_from_json(Json::array({Json{{"time", now_s}, {"close", 1.1}}}))));
    panels = {panel};

    runner = std::make_unique<test::AloneTradeCommands>(*store);
    const AccountConnection& connection = runner->selection.connection;
    checks = std::make_unique<test::SelectionChecks>(connection);
    // No monitor or Darid-Izor context: none of these sessions asks them.
    orders = std::make_unique<ClassicOrders>(
        ClassicOrders::Dependencies{connection, system_clock(), panels, *checks, runner->commands, {}});
    QObject::connect(orders.get(), &ClassicOrders::status_message,
                     [this](const QString& text, int) { messages.push_back(text.toStdString()); });
    QObject::connect(orders.get(), &ClassicOrders::order_opened,
                     [this](const ClassicOrderOpened& opened) { opens.push_back(opened); });
  }
  void TearDown() override {
    orders.reset();
    checks.reset();
    runner.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  void select(const std::string& key, const std::string& session, const std::string& host, int port,
              long long account_id = 0) {
    runner->select(key, session, host, port, account_id);
  }
  static ClassicOrderRequest buy(double volume = 0.1) {
    ClassicOrderRequest request;
    request.symbol = "EURUSD";
    request.side = "buy";
    request.trade_type = "market";
    request.volume = volume;
    return request;
  }
  std::string last_message() const { return messages.empty() ? std::string() : messages.back(); }
  bool wait_message_from(const std::string& start) {
    return QTest::qWaitFor([&] { return last_message().rfind(start, 0) == 0; }, 10000);
  }
  static std::size_t demo_positions() { return test::demo_positions(DEMO_SESSION); }
  std::size_t relay_orders() const { return test::relay_commands(relay, "order.create"); }

  QWidget host;
  ChartPanel* panel = nullptr;
  std::vector<ChartPanel*> panels;  // the one chart, as the window's charts
  test::LoopbackRelay relay;
  std::unique_ptr<test::AloneTradeCommands> runner;
  std::unique_ptr<test::SelectionChecks> checks;
  std::unique_ptr<ClassicOrders> orders;
  std::vector<std::string> messages;
  std::vector<ClassicOrderOpened> opens;
};

// Each session's order reaches its backend alone, and the fill comes back
// to the trade lines with the click's values.
TEST_F(ClassicOrdersAlone, EachOrderReachesOnlyTheBackendItsSessionNames) {
  test::ReadyGatewaySession gateway;
  ASSERT_TRUE(gateway.key.ok) << gateway.key.error;
  ASSERT_TRUE(gateway.ready);
  test::answer_gateway_command(gateway.gateway, "order.create");
  const auto gateway_orders = [&] { return test::gateway_command_frames(gateway.gateway, "order.create").size(); };
  struct Case {
    const char* name;
    std::function<void()> select;
    OrderBackend backend;
    std::string opened;  // the outcome's text begins so
    std::size_t demo, relay, gateway;  // orders each backend holds after the case
  };
  const std::vector<Case> cases{
      {"demo", [&] { select(make_vantrel_demo_key("1001"), DEMO_SESSION, "demo-local", 1); },
       OrderBackend::DemoBroker, "BUY 0.1 EURUSD opened #", 1, 0, 0},
      {"relay", [&] { select(make_vantrel_demo_key("1001"), "relay-s1", relay.host(), relay.port()); },
       OrderBackend::Relay, "BUY 0.1 EURUSD opened #5", 1, 1, 0},
      {"broker gateway", [&] { select(make_broker_account_key(7), gateway.key.data, "broker-gateway", 443, 7); },
       OrderBackend::BrokerGateway, "BUY 0.1 EURUSD opened", 1, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.select();
    messages.clear();
    opens.clear();
    orders->place(CHART_ID, buy());
    ASSERT_TRUE(wait_message_from(c.opened)) << last_message();
    EXPECT_EQ(messages.front(), "Sending BUY 0.1 EURUSD @ 1.1 ...");
    ASSERT_TRUE(QTest::qWaitFor([&] { return opens.size() == 1; }, 5000)) << "the fill goes on to the trade lines";
    EXPECT_EQ(opens.front().chart_id, 3);
    EXPECT_EQ(opens.front().request.symbol, "EURUSD");
    EXPECT_EQ(opens.front().backend, c.backend);
    EXPECT_EQ(demo_positions(), c.demo);
    EXPECT_EQ(relay_orders(), c.relay);
    EXPECT_EQ(gateway_orders(), c.gateway);
  }
}

// A refusal of the backend is shown with its reason, and no lines follow;
// an order the account cannot take never leaves.
TEST_F(ClassicOrdersAlone, ARefusedOrderShowsWhyAndNothingFollows) {
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of(Json{{"ok", false}, {"error", {{"message", "Market is closed"}}}});
  });
  select(make_vantrel_demo_key("1001"), "relay-s1", relay.host(), relay.port());
  orders->place(CHART_ID, buy());
  ASSERT_TRUE(wait_message_from(CLASSIC_ORDER_FAILED_PREFIX)) << last_message();
  EXPECT_NE(last_message().find("Market is closed"), std::string::npos) << last_message();
  EXPECT_EQ(relay_orders(), 1u);
  QTest::qWait(50);
  EXPECT_TRUE(opens.empty());

  // Data only: the account's own text, nothing sent anywhere.
  select("vantrel:data-only", "relay-s1", relay.host(), relay.port());
  messages.clear();
  orders->place(CHART_ID, buy());
  EXPECT_EQ(messages, std::vector<std::string>{"no account to trade on"});
  QTest::qWait(50);
  EXPECT_EQ(relay_orders(), 1u);
  EXPECT_EQ(demo_positions(), 0u);
}

// A Darid-Izor order whose first-trade consent cannot be asked (no
// Darid-Izor context yet) is refused with the check's text and sent nowhere.
TEST_F(ClassicOrdersAlone, ADaridIzorOrderWhoseConsentCannotBeAskedNeverLeaves) {
  select(make_local_meta_account_key(3), "darid-izor:s1", relay.host(), relay.port(), 3);
  orders->place(CHART_ID, buy());
  EXPECT_EQ(messages, std::vector<std::string>{std::string(CLASSIC_CONSENT_CHECK_FAILED_PREFIX) +
                                               DARID_IZOR_CONTEXT_MISSING});
  QTest::qWait(50);
  EXPECT_TRUE(opens.empty());
  EXPECT_EQ(relay_orders(), 0u);
  EXPECT_EQ(demo_positions(), 0u);
}

}  // namespace classic_orders_alone_test
}  // namespace vantrel
