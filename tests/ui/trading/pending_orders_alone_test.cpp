// The pending orders built alone, as the window builds them but with no
// window: the real store, the accounts' real connection and relay command
// runner, the lists they publish to, this data folder's demo broker and the
// loopback relay, and the positions monitor built alone on the selected
// account, which answers the account key. The other neighbours (trade rays,
// money management, charts) are absent: their answers are none.
#include "ui/trading/pending_orders.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTest>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "support/accounts_alone.h"
#include "support/loopback_relay.h"
#include "support/positions_account_alone.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/common/relay_command_runner.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace pending_orders_alone_test {

constexpr const char* DEMO_SESSION = "demo:1001";
constexpr const char* KEY = "trade-account:vantrel:demo:1001";
constexpr const char* TAG = "magic_00000000ab";

std::string comment_for(const std::string& tag) {
  return "Vantrel-magic vantrel-kelm:" + tag;
}

struct PendingOrdersAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    const qint64 now_s = QDateTime::currentMSecsSinceEpoch() / 1000;
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});
    ASSERT_TRUE(relay.listening());
    relay.set_answer([this](const Json& request) {
      std::lock_guard lock(mu);
      const std::string cmd = request.value("cmd", "");
      if (cmd == "order.cancel") return test::LoopbackRelayReply::of(cancel_reply);
      if (cmd == "order.create")
        return test::LoopbackRelayReply::of(
            {{"ok", true}, {"data", {{"result", {{"retcode", 10009}, {"order", 77}}}}}});
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", Json::object()}});
    });

    selection = std::make_unique<test::AloneSelection>(*store);
    maps = std::make_unique<AccountSymbolMaps>(*store);
    account = std::make_unique<test::SelectedAccount>(selection->connection);
    PositionsMonitor::Dependencies monitored;
    monitored.store = store.get();
    monitored.clock = &system_clock();
    monitored.connection = &selection->connection;
    monitored.account = account.get();
    monitored.context = &context;
    monitor = std::make_unique<PositionsMonitor>(std::move(monitored));
    commands = std::make_unique<RelayCommandRunner>(
        RelayCommandRunner::Dependencies{*store, selection->connection, lists(), selection->gateway, *maps});
    PendingOrders::Dependencies d{
        selection->connection, system_clock(), qt_scheduler(), lists(), *commands, panels, {}};
    d.monitor = monitor.get();
    orders = std::make_unique<PendingOrders>(std::move(d));
    QObject::connect(orders.get(), &PendingOrders::status_message,
                     [this](const QString& text, int) { messages.push_back(text.toStdString()); });
    account->selected = parse_selected_trade_account_state(make_vantrel_demo_key("1001"));
    selection->connection.set_selection(account->selected);
  }
  void TearDown() override {
    orders.reset();
    commands.reset();
    monitor.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  // The selected account's lists, where the feature and the monitor read and publish.
  LiveTradeLists& lists() const { return account->live_trade_lists(); }
  relay::RelayEndpoint endpoint() const {
    return {selection->connection.host(), relay::relay_port(selection->connection.port()),
            selection->connection.session()};
  }
  // A buy limit through the order door the Magic tool uses; its ticket.
  long long place_buy_limit() {
    const Result<Json> placed = commands->_proxy_order_create_blocking(endpoint(), "EURUSD", "buy_limit", 0.1,
                                                                       1.095, 1.09, 1.1, comment_for(TAG));
    EXPECT_TRUE(placed.ok) << placed.error;
    const Json& data = placed.data;
    if (data.is_object() && data.value("order", 0LL) > 0) return data.value("order", 0LL);
    const Json result = data.is_object() ? data.value("result", Json::object()) : Json::object();
    return result.is_object() ? result.value("order", 0LL) : 0;
  }
  static Json demo_orders() {
    const Result<Json> listed = demo_pending_orders_list_call(DEMO_SESSION);
    return listed.ok && listed.data.is_array() ? listed.data : Json::array();
  }
  bool listed(long long ticket) const {
    for (const Json& row : *lists().pending_orders())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  }
  Json state(const std::string& tag) const {
    const Json states = *lists().pending_order_states();
    return states.is_object() && states.contains(tag) ? states[tag] : Json::object();
  }
  std::vector<Json> relay_sent(const std::string& cmd) const {
    std::vector<Json> out;
    for (const test::LoopbackRelayRequest& r : relay.requests())
      if (r.json.is_object() && r.json.value("cmd", "") == cmd) out.push_back(r.json);
    return out;
  }
  std::string last_message() const { return messages.empty() ? std::string() : messages.back(); }
  bool said(const std::string& start) {
    return QTest::qWaitFor([&] { return last_message().rfind(start, 0) == 0; }, 10000);
  }

  test::LoopbackRelay relay;
  std::mutex mu;
  Json cancel_reply = {{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}};
  std::unique_ptr<test::AloneSelection> selection;
  std::unique_ptr<test::SelectedAccount> account;
  QObject context;
  std::unique_ptr<PositionsMonitor> monitor;
  std::vector<ChartPanel*> panels;
  std::unique_ptr<AccountSymbolMaps> maps;
  std::unique_ptr<RelayCommandRunner> commands;
  std::unique_ptr<PendingOrders> orders;
  std::vector<std::string> messages;
};

// On a demo session the order goes to the demo broker, whose list the
// feature publishes as the account's metas and rows; a cancel takes it out
// at the broker and from both. The chart's own SET places nothing.
TEST_F(PendingOrdersAlone, ADemoOrderIsPublishedFromTheBrokerAndACancelRemovesIt) {
  selection->connection.set_session(Json(DEMO_SESSION), "demo-local", 1, 0);
  orders->request_set({0, TAG, 1.095});
  EXPECT_EQ(
      last_message(),
      "Chart SET controls for pending orders are disabled. Use the Magic tool to place pending orders.");
  EXPECT_TRUE(demo_orders().empty()) << "a SET sends nothing";

  const long long ticket = place_buy_limit();
  ASSERT_GT(ticket, 0);
  ASSERT_EQ(demo_orders().size(), 1u) << "the demo broker holds the order";
  EXPECT_TRUE(relay_sent("order.create").empty()) << "and no relay";
  // What the Magic tool's outcome keeps of it: its tag and ticket only.
  orders->store_pending_order_state(TAG,
                                    {{"client_tag", TAG}, {"state", "placed"}, {"order_ticket", ticket}});
  ASSERT_TRUE(orders->_refresh_demo_pending_projection_snapshot_now());
  EXPECT_TRUE(listed(ticket));
  const Json projected = state(TAG);
  EXPECT_EQ(projected.value("order_ticket", 0LL), ticket);
  EXPECT_EQ(projected.value("account_key", ""), KEY);
  EXPECT_EQ(projected.value("order_kind", ""), "buy_limit");
  EXPECT_EQ(projected.value("symbol", ""), "EURUSD");
  EXPECT_EQ(projected["sl"], 1.09) << "the broker's levels";
  EXPECT_EQ(projected["tp"], 1.1);

  orders->request_cancel({TAG, ticket, "eurusd", "chart"});
  EXPECT_EQ(messages.back(), "Canceling pending order (ticket=" + std::to_string(ticket) + ")...");
  ASSERT_TRUE(said("Pending order canceled (ticket=" + std::to_string(ticket) + ").")) << last_message();
  EXPECT_TRUE(demo_orders().empty());
  EXPECT_FALSE(listed(ticket));
  EXPECT_TRUE(state(TAG).empty());
  EXPECT_TRUE(relay_sent("order.cancel").empty());
}

// On a relay session the order and its cancel go to the relay. A refusal
// shows the relay's reason and keeps the order's meta and row; a "not
// found" naming the order counts as done.
TEST_F(PendingOrdersAlone, TheRelayTakesOrRefusesTheCancelAndARefusalKeepsTheOrder) {
  selection->connection.set_session(Json("relay-s1"), relay.host(), relay.port(), 0);
  const long long ticket = place_buy_limit();
  ASSERT_EQ(ticket, 77);
  ASSERT_EQ(relay_sent("order.create").size(), 1u);
  EXPECT_EQ(relay_sent("order.create")[0].value("order_type", ""), "buy_limit");
  EXPECT_TRUE(demo_orders().empty()) << "the demo broker never saw it";
  struct Case {
    const char* name;
    Json reply;
    std::string said;
    bool kept;
  };
  const std::vector<Case> cases{
      {"refused",
       {{"ok", false}, {"error", {{"message", "Order is locked"}}}},
       "Pending-order cancel failed (ticket=77): ",
       true},
      {"already gone",
       {{"ok", false}, {"error", "Order not found"}},
       "Pending order canceled (ticket=77).",
       false},
      {"taken",
       {{"ok", true}, {"data", {{"result", {{"retcode", 10009}}}}}},
       "Pending order canceled (ticket=77).",
       false},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mu);
      cancel_reply = c.reply;
    }
    // What the Magic tool's outcome and the next poll leave: the placed meta and the row.
    orders->store_pending_order_state(TAG, {{"client_tag", TAG},
                                            {"chart_id", 1},
                                            {"symbol", "EURUSD"},
                                            {"state", "placed"},
                                            {"order_kind", "buy_limit"},
                                            {"order_ticket", ticket},
                                            {"price", 1.095},
                                            {"account_key", KEY},
                                            {"comment", comment_for(TAG)}});
    lists().publish_pending_orders(Json::array({{{"ticket", ticket},
                                                 {"symbol", "EURUSD"},
                                                 {"type", 2},
                                                 {"price_open", 1.095},
                                                 {"comment", comment_for(TAG)}}}));
    messages.clear();
    orders->request_cancel({TAG, ticket, "EURUSD", "chart"});
    ASSERT_TRUE(said(c.said)) << last_message();
    ASSERT_EQ(relay_sent("order.cancel").size(), ++sent);
    EXPECT_EQ(relay_sent("order.cancel").back().value("order", 0LL), ticket);
    if (c.kept) { EXPECT_NE(last_message().find("Order is locked"), std::string::npos) << last_message(); }
    EXPECT_EQ(!state(TAG).empty(), c.kept);
    EXPECT_EQ(listed(ticket), c.kept);
  }
}

}  // namespace pending_orders_alone_test
}  // namespace vantrel
