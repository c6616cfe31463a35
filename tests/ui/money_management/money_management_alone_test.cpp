// Money management built alone, as the window builds it but with no window:
// the real store, the accounts' real connection and relay command runner,
// the demo broker in process with account 1001 selected, a manual clock and
// one real EURUSD chart panel, the positions monitor of that account and the
// position actions, whose modify goes to the demo through the same runner.
#include "ui/money_management/money_management.h"

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "support/accounts_alone.h"
#include "support/positions_account_alone.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"
#include "trading/money/mm_position_state.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/relay_command_runner.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/opened_trade_lines.h"
#include "ui/trading/position_actions.h"

namespace vantrel {
namespace money_management_alone_test {

const RelayCommandRunner::Endpoint DEMO{"demo-local", 1, "demo:1001"};
constexpr const char* KEY = "trade-account:vantrel:demo:1001";

// The position actions' modify, each one the level automations send counted.
struct CountedModify final : PositionLevelModify {
  CountedModify(PositionActions& actions, int& count) : actions_(actions), count_(count) {}
  void modify_position_levels(long long ticket, const std::string& symbol, std::optional<double> sl,
                              std::optional<double> tp, std::function<void(bool ok)> done) override {
    ++count_;
    actions_.modify_position_levels(ticket, symbol, sl, tp, std::move(done));
  }
  PositionActions& actions_;
  int& count_;
};

struct MoneyManagementAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    // The demo quotes a symbol from its second price on.
    quote(1.0999, 1.1);
    quote(1.0999, 1.1);
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                                 R"({"defaults":{"default_tp":{"enabled":true,"value":2}}})"));

    selection = std::make_unique<test::AloneSelection>(*store);
    selection->connection.set_selection(parse_selected_trade_account_state(make_vantrel_demo_key("1001")));
    selection->connection.set_session(Json(DEMO.session), DEMO.host, DEMO.port, 0);
    maps = std::make_unique<AccountSymbolMaps>(*store);
    commands = std::make_unique<RelayCommandRunner>(
        RelayCommandRunner::Dependencies{*store, selection->connection, lists, selection->gateway, *maps});

    window.resize(1200, 800);
    panel = new ChartPanel({"EURUSD"}, {}, &window);
    window.setCentralWidget(panel);
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    panels = {panel};

    MoneyManagement::Dependencies d;
    d.store = store.get();
    d.clock = &clock;
    d.connection = &selection->connection;
    d.commands = commands.get();
    d.chart_panels = &panels;
    money = std::make_unique<MoneyManagement>(std::move(d));
    // The positions monitor of the selected account, and the position
    // actions whose modify the level automations send, as the window hands them.
    account = std::make_unique<test::SelectedAccount>(selection->connection);
    account->select(make_vantrel_demo_key("1001"), Json(DEMO.session), DEMO.host, DEMO.port);
    PositionsMonitor::Dependencies m;
    m.store = store.get();
    m.clock = &clock;
    m.connection = &selection->connection;
    m.account = account.get();
    m.context = &window;
    m.money_management = money.get();
    monitor = std::make_unique<PositionsMonitor>(std::move(m));
    actions = std::make_unique<PositionActions>(PositionActions::Dependencies{
        selection->connection, *commands, panels, {}, *money, monitor.get(), nullptr});
    counted = std::make_unique<CountedModify>(*actions, modifies);
    money->set_positions(monitor.get());
    money->set_level_modify(counted.get());
    QObject::connect(money.get(), &MoneyManagement::trade_sync_burst_requested, [this] { ++bursts; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_TRUE(panel->view());
  }
  void TearDown() override {
    counted.reset();
    actions.reset();
    monitor.reset();
    money.reset();
    commands.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  void quote(double bid, double ask) {
    bar_time += 60;
    demo_push_live_bar("EURUSD", "M1",
                       Json{{"time", bar_time}, {"open", bid}, {"high", bid}, {"low", bid}, {"close", bid},
                            {"bid", bid}, {"ask", ask}});
  }
  Json rows() {
    const Result<Json> listed = commands->_proxy_positions_list_blocking(DEMO, "EURUSD");
    return listed.ok && listed.data.is_array() ? listed.data : Json::array();
  }
  Json row_of(long long ticket) {
    for (const Json& row : rows())
      if (open_position_row_ticket(row) == ticket) return row;
    return Json::object();
  }
  static double level(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
  }
  static std::string uid(long long ticket) { return _mm_position_uid(Json(KEY), Json(ticket)); }
  // The chart's automatic risk-reward shapes of the ticket.
  std::vector<Json> snapshots(long long ticket) {
    std::vector<Json> out;
    const Json& shapes = panel->view()->drawing_editor().drawings_payload().value("shapes", Json::array());
    for (const Json& shape : shapes)
      if (MoneyManagement::_is_auto_rr_shape(shape) && shape["style"].value("ticket", 0LL) == ticket)
        out.push_back(shape);
    return out;
  }

  ManualClock clock{1'700'000'000'000};
  qint64 bar_time = 1'700'000'000;
  std::unique_ptr<test::AloneSelection> selection;
  LiveTradeLists lists;
  std::unique_ptr<AccountSymbolMaps> maps;
  std::unique_ptr<RelayCommandRunner> commands;
  QMainWindow window;
  ChartPanel* panel = nullptr;
  std::vector<ChartPanel*> panels;
  std::unique_ptr<MoneyManagement> money;
  std::unique_ptr<test::SelectedAccount> account;
  std::unique_ptr<PositionsMonitor> monitor;
  std::unique_ptr<PositionActions> actions;
  std::unique_ptr<CountedModify> counted;
  int modifies = 0;
  int bursts = 0;
};

// A position without a stop is left alone; once its stop is set, the levels
// are laid out from the stop the account keeps: the state, the risk-reward
// snapshot on the symbol's chart from the entry to the stop, and the
// default take profit at twice the risk, sent once.
TEST_F(MoneyManagementAlone, AStopSetOnAPositionLaysOutItsLevelsFromThatStop) {
  ASSERT_TRUE(commands->_proxy_order_create_blocking(DEMO, "EURUSD", "buy", 0.1).ok);
  const Json opened = rows().empty() ? Json::object() : rows().back();
  const long long ticket = open_position_row_ticket(opened);
  ASSERT_GT(ticket, 0);
  const double entry = level(opened, "price_open");
  ASSERT_GT(entry, 0.0);
  money->_process_money_management_positions(rows());
  EXPECT_FALSE(money->has_position_state(uid(ticket)));
  EXPECT_TRUE(snapshots(ticket).empty());

  // The stop moves from none to 1.095, as a modify the account accepted tells.
  ASSERT_TRUE(commands->_proxy_position_modify_blocking(DEMO, ticket, "EURUSD", 1.095, std::nullopt).ok);
  money->_mm_maybe_register_after_position_level_modify(ticket, std::string("EURUSD"), 1.095, std::nullopt);
  ASSERT_TRUE(QTest::qWaitFor([&] { return money->has_position_state(uid(ticket)); }, 10000));
  const double target = std::round((entry + 2 * (entry - 1.095)) * 1e5) / 1e5;
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(level(row_of(ticket), "tp") - target) < 1e-9; }, 10000))
      << row_of(ticket).dump();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bursts > 0; }, 5000)) << "a sent level asks for the next polls sooner";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return money->position_state(uid(ticket)).value("default_tp_applied", false); }, 5000));

  const Json state = money->position_state(uid(ticket));
  EXPECT_EQ(state.value("discovered_via", ""), "level_modify");
  EXPECT_DOUBLE_EQ(state.value("initial_sl", 0.0), 1.095);
  EXPECT_DOUBLE_EQ(state.value("entry", 0.0), entry);
  EXPECT_EQ(state.value("chart_id", 0), 1);
  EXPECT_DOUBLE_EQ(state.value("default_tp_target", 0.0), target);
  EXPECT_EQ(state.value("auto_rr_created", false), true);
  EXPECT_FALSE(money->_mm_get_persisted_position_state(uid(ticket)).empty()) << "kept in the store";
  const std::vector<Json> drawn = snapshots(ticket);
  ASSERT_EQ(drawn.size(), 1u) << panel->view()->drawing_editor().drawings_payload().dump();
  EXPECT_DOUBLE_EQ(drawn[0].value("p1", 0.0), entry);
  EXPECT_DOUBLE_EQ(drawn[0].value("p2", 0.0), 1.095);

  // The next polls keep the levels: one snapshot, no second take profit.
  const int sent = modifies;
  clock.advance_ms(5000);
  money->_process_money_management_positions(rows());
  money->_process_money_management_positions(rows());
  QTest::qWait(200);
  EXPECT_EQ(modifies, sent);
  EXPECT_EQ(snapshots(ticket).size(), 1u);
  EXPECT_DOUBLE_EQ(level(row_of(ticket), "tp"), target);
}

// What the opened trade lines hand over after a fill: the position is
// registered, keeps the risk its order was sized for (a state that already
// has one keeps its own), is drawn at once, and its passes after the open
// send the default take profit.
TEST_F(MoneyManagementAlone, AnOpenedPositionKeepsItsOrdersRiskIsDrawnAndGetsItsTakeProfitLater) {
  ASSERT_TRUE(commands->_proxy_order_create_blocking(DEMO, "EURUSD", "buy", 0.1, std::nullopt, 1.095).ok);
  const Json opened = rows().empty() ? Json::object() : rows().back();
  const long long ticket = open_position_row_ticket(opened);
  ASSERT_GT(ticket, 0);
  PositionRegistration position;
  position.chart_id = 1;
  position.symbol = "EURUSD";
  position.side = "buy";
  position.volume = 0.1;
  position.ticket = ticket;
  position.entry = level(opened, "price_open");
  position.sl = 1.095;
  position.account_key = KEY;
  position.open_trade_kind = "classic";
  const Json sized{{"actual_risk", 50.0}, {"target_risk", 50.0}};
  money->register_opened_position(position, sized, {0, 50});

  const Json state = money->position_state(uid(ticket));
  ASSERT_FALSE(state.empty());
  EXPECT_EQ(state.value("discovered_via", ""), "open");
  for (const char* name : {"money_management", "moneyManagement", "risk_sizing"})
    EXPECT_EQ(state.value(name, Json()), sized) << name;
  EXPECT_EQ(snapshots(ticket).size(), 1u) << "drawn at once, not at the next poll";
  EXPECT_EQ(modifies, 0) << "the take profit waits for the passes after the open";
  const double target = std::round((position.entry + 2 * (position.entry - 1.095)) * 1e5) / 1e5;
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(level(row_of(ticket), "tp") - target) < 1e-9; }, 10000))
      << row_of(ticket).dump();

  // Handed over again with another risk: the first one stays.
  money->register_opened_position(position, Json{{"actual_risk", 10.0}}, {});
  EXPECT_EQ(money->position_state(uid(ticket)).value("risk_sizing", Json()), sized);
  EXPECT_EQ(snapshots(ticket).size(), 1u);
}

}  // namespace money_management_alone_test
}  // namespace vantrel
