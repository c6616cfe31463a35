// The risk trades built alone, as the window builds them but with no
// window: the real store, the accounts' real connection and relay command
// runner, this data folder's demo broker, the loopback relay, a real
// chart panel, and the real money management and pending orders on the same
// store and lists. The account's checks come from the real selection and its
// trade rules; a Magic trade must reach the one backend its session names.
#include "domain/bar_json.h"
#include "ui/trading/risk_trades.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>
#include <string>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "support/demo_quotes.h"
#include "support/loopback_relay.h"
#include "support/temp_store.h"
#include "support/trade_account_checks_alone.h"
#include "support/trade_commands_alone.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trading/pending_orders.h"

namespace vantrel {
namespace risk_trades_alone_test {

constexpr const char* DEMO_SESSION = "demo:1001";
constexpr int CHART_ID = 3;

// Money management's stored settings: a fixed risk of 100 with a boost of 20 %.
constexpr const char* MONEY_MANAGEMENT =
    R"({"risk_mode":"fixed","risk":{"fixed":{"value":100,"boost":20}},"defaults":{"default_tp":{"enabled":false}}})";

struct RiskTradesAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    test::quote_demo_eurusd();  // bid 1.1, ask 1.1001
    ASSERT_TRUE(relay.listening());
    // A broker that keeps no stop level, 10 a pip; each order is filled.
    relay.set_answer([](const Json& request) {
      const std::string cmd = request.value("cmd", "");
      Json data = Json::object();
      if (cmd == "symbol.tick") data = Json{{"bid", 1.1}, {"ask", 1.1001}};
      if (cmd == "symbol.info")
        data = Json{{"info",
                     {{"digits", 5}, {"point", 0.00001}, {"volume_min", 0.01}, {"volume_step", 0.01},
                      {"volume_max", 50}}}};
      if (cmd == "symbol.costs") data = Json{{"pip_value", 10.0}, {"commission_per_lot", 0}};
      if (cmd == "position.create.magic")
        data = Json{{"result", {{"retcode", 10009}, {"position", 9}, {"volume", 0.24}}}};
      if (cmd == "order.create") data = Json{{"result", {{"retcode", 10009}, {"order", 77}}}};
      return test::LoopbackRelayReply::of(Json{{"ok", true}, {"data", data}});
    });

    panel = new ChartPanel({"EURUSD"}, {}, &host, false);
    panel->set_chart_id(CHART_ID);
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    ASSERT_TRUE(
        panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.1}}}))));

    runner = std::make_unique<test::AloneTradeCommands>(*store);
    panels = {panel};
    checks = std::make_unique<test::SelectionChecks>(runner->selection.connection);
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, MONEY_MANAGEMENT));
    MoneyManagement::Dependencies mm;
    mm.store = store.get();
    mm.connection = &runner->selection.connection;
    mm.commands = &runner->commands;
    money = std::make_unique<MoneyManagement>(std::move(mm));
    pending = std::make_unique<PendingOrders>(PendingOrders::Dependencies{
        runner->selection.connection, system_clock(), qt_scheduler(), runner->lists, runner->commands, no_panels,
        {}});
    // No monitor, Darid-Izor context or commission lookup: none of these sessions asks them.
    trades = std::make_unique<RiskTrades>(RiskTrades::Dependencies{runner->selection.connection, system_clock(),
                                                                   panels, *checks, runner->commands,
                                                                   runner->selection.gateway, {}, *money,
                                                                   pending.get()});
    QObject::connect(trades.get(), &RiskTrades::trade_sync_burst_wanted,
                     [this](bool magic) { burst_steps.push_back(magic); });
    QObject::connect(trades.get(), &RiskTrades::pending_order_line_wanted,
                     [this](const PendingOrderLineRequest& line) { pending_lines.push_back(line.client_tag); });
    QObject::connect(trades.get(), &RiskTrades::status_message,
                     [this](const QString& text, int) { messages.push_back(text.toStdString()); });
    QObject::connect(trades.get(), &RiskTrades::position_opened,
                     [this](const TradeLinesAfterOpen& open) { opens.push_back(open); });
  }
  void TearDown() override {
    trades.reset();
    pending.reset();
    money.reset();
    checks.reset();
    runner.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  void select(const std::string& key, const std::string& session, const std::string& host_name, int port) {
    runner->select(key, session, host_name, port);
  }
  void clear() {
    messages.clear();
    opens.clear();
  }
  std::string last_message() const { return messages.empty() ? std::string() : messages.back(); }
  bool wait_message_from(const std::string& start) {
    return QTest::qWaitFor([&] { return last_message().rfind(start, 0) == 0; }, 10000);
  }
  static std::size_t demo_positions() { return test::demo_positions(DEMO_SESSION); }
  // The client tags of the order metas the pending orders keep.
  std::vector<std::string> pendings_stored() const {
    std::vector<std::string> tags;
    const Json states = pending->pending_order_states();
    if (states.is_object())
      for (auto it = states.begin(); it != states.end(); ++it) tags.push_back(it.key());
    return tags;
  }
  std::size_t relay_commands(const std::string& cmd) const { return test::relay_commands(relay, cmd); }

  QWidget host;
  ChartPanel* panel = nullptr;
  test::LoopbackRelay relay;
  std::unique_ptr<test::AloneTradeCommands> runner;
  std::vector<ChartPanel*> panels;  // the one chart, as the window's charts
  std::unique_ptr<test::SelectionChecks> checks;
  std::unique_ptr<MoneyManagement> money;
  std::vector<ChartPanel*> no_panels;  // the pending orders' charts: none, no monitor or trade rays either
  std::unique_ptr<PendingOrders> pending;
  std::unique_ptr<RiskTrades> trades;
  std::vector<std::string> pending_lines;
  std::vector<bool> burst_steps;  // the monitor's trade-sync bursts asked for: magic or not
  std::vector<std::string> messages;
  std::vector<TradeLinesAfterOpen> opens;
};

// Each session's Magic trade reaches its backend alone: the demo broker's
// market order is sized here, the relay's goes with the risk for the
// server to size, and a relay limit is placed as a pending order.
TEST_F(RiskTradesAlone, AMagicTradeReachesOnlyTheBackendItsSessionNames) {
  struct Case {
    const char* name;
    const char* session;
    const char* type;
    std::string outcome;  // the last text begins so
    std::size_t demo, magic, pending;  // orders each backend holds after the case
    bool opened;  // a position for the trade lines
  };
  // 40 pips below the ask at 10 a pip: 400 a lot, 480 with the boost: 0.2 for 100.
  const std::vector<Case> cases{
      {"demo market", DEMO_SESSION, "market", "Magic BUY opened: 0.2 EURUSD #", 1, 0, 0, true},
      {"relay market", "relay-s1", "market", "Magic BUY opened: 0.24 EURUSD #9", 1, 1, 0, true},
      {"relay limit", "relay-s1", "limit", "Magic BUY LIMIT placed: ", 1, 1, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool demo = std::string(c.session) == DEMO_SESSION;
    select(make_vantrel_demo_key("1001"), c.session, demo ? "demo-local" : relay.host(), demo ? 1 : relay.port());
    clear();
    const std::size_t bursts = burst_steps.size();
    trades->on_magic_trade_requested(0, std::string(c.type) == "limit" ? 1.099 : 1.1,
                                     std::string(c.type) == "limit" ? 1.095 : 1.096, c.type);
    EXPECT_TRUE(messages.empty()) << "nothing before the chart's emission returned";
    ASSERT_TRUE(wait_message_from(c.outcome)) << last_message();
    EXPECT_EQ(demo_positions(), c.demo);
    EXPECT_EQ(relay_commands("position.create.magic"), c.magic);
    EXPECT_EQ(relay_commands("order.create"), c.pending);
    if (c.opened) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return opens.size() == 1; }, 5000)) << "the fill goes on to the trade lines";
      EXPECT_EQ(opens.front().chart_id, CHART_ID);
      EXPECT_EQ(opens.front().symbol, "EURUSD");
      EXPECT_EQ(opens.front().side, "buy");
      EXPECT_EQ(opens.front().open_trade_kind, std::optional<std::string>("magic"));
      EXPECT_EQ(burst_steps.size(), bursts + 1);
    } else {
      // A pending order is kept and drawn instead: not a demo account, so drawn at once.
      EXPECT_EQ(pendings_stored().size(), 1u);
      EXPECT_EQ(pending_lines, pendings_stored());
      QTest::qWait(200);
      EXPECT_TRUE(opens.empty());
    }
  }
  // Only the demo market order was sized here from the fetched prices.
  EXPECT_EQ(relay_commands("symbol.tick"), 1u) << "the relay limit fetches, the relay market does not";
}

// A refusal of the backend is shown with its reason and nothing follows;
// a trade the account cannot take never leaves.
TEST_F(RiskTradesAlone, ARefusedTradeShowsWhyAndNothingFollows) {
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of(Json{{"ok", false}, {"error", {{"message", "Market is closed"}}}});
  });
  select(make_vantrel_demo_key("1001"), "relay-s1", relay.host(), relay.port());
  trades->on_magic_trade_requested(0, 1.1, 1.096, "market");
  ASSERT_TRUE(wait_message_from("Magic trade could not be completed: ")) << last_message();
  EXPECT_NE(last_message().find("Market is closed"), std::string::npos) << last_message();
  EXPECT_EQ(relay_commands("position.create.magic"), 1u);
  QTest::qWait(300);
  EXPECT_TRUE(opens.empty());
  EXPECT_TRUE(burst_steps.empty());
  EXPECT_EQ(demo_positions(), 0u);

  // Data only: the account's own text, nothing sent anywhere.
  select("vantrel:data-only", "relay-s1", relay.host(), relay.port());
  clear();
  const std::size_t asked = relay.requests().size();
  trades->on_parallel_trade_requested(0, 1.096);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 2000));
  EXPECT_EQ(messages, std::vector<std::string>{"no account to trade on"});
  QTest::qWait(100);
  EXPECT_EQ(relay.requests().size(), asked);
  EXPECT_EQ(demo_positions(), 0u);
}

// A Darid-Izor trade whose first-trade consent cannot be asked (no
// Darid-Izor context yet) is refused with the check's text and sent nowhere.
TEST_F(RiskTradesAlone, ADaridIzorTradeWhoseConsentCannotBeAskedNeverLeaves) {
  select(make_local_meta_account_key(3), "darid-izor:s1", relay.host(), relay.port());
  const std::size_t asked = relay.requests().size();
  trades->on_magic_trade_requested(0, 1.1, 1.096, "market");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.empty(); }, 2000));
  EXPECT_EQ(messages, std::vector<std::string>{std::string(CLASSIC_CONSENT_CHECK_FAILED_PREFIX) +
                                               DARID_IZOR_CONTEXT_MISSING});
  QTest::qWait(100);
  EXPECT_TRUE(opens.empty());
  EXPECT_EQ(relay.requests().size(), asked);
  EXPECT_EQ(demo_positions(), 0u);
}

}  // namespace risk_trades_alone_test
}  // namespace vantrel
