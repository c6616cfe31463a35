// The chart's Magic and Parallel risk trades on the real window, driven by
// the chart bridge's own signals: the demo broker in process, a TCP relay
// on the loopback relay, a broker-gateway session on the loopback gateway
// and the simulated terminal for Darid-Izor orders.
#include <QApplication>
#include <QComboBox>
#include <QMouseEvent>
#include <QDateTime>
#include <QLabel>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "application/trading_runtime/risk_trade.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "application/trading_runtime/trade_risk_texts.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "domain/bar_json.h"
#include "local_meta/activity_gate.h"
#include "platform/plot/plot_widget.h"
#include "storage/sqlite_store.h"
#include "support/consent_answerer.h"
#include "support/darid_izor_connection.h"
#include "support/demo_quotes.h"
#include "support/loopback_relay.h"
#include "support/magic_drag.h"
#include "support/main_window_test_access.h"
#include "support/ready_gateway_session.h"
#include "support/simulated_terminal_install.h"
#include "support/trade_accounts_window_fixture.h"
#include "trading/demo_engine_repo.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/accounts/darid_izor/quotes.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/pending_orders_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/pending_orders.h"
#include "ui/trading/risk_trades.h"
#include "ui/widgets/dock_widgets.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace risk_trades_test {

constexpr const char* DEMO_KEY = "trade-account:vantrel:demo:1001";
const RelayCommandRunner::Endpoint DEMO{"demo-local", 1, "demo:1001"};

Json settings(double risk, double boost = 0, const char* mode = "fixed", bool default_tp = false) {
  return Json{{"risk_mode", mode},
              {"risk", {{mode, {{"value", risk}, {"boost", boost}, {"lot_risk", 0}}}}},
              {"defaults", {{"default_tp", {{"enabled", default_tp}, {"value", 2}}}}}};
}

struct RiskTradesFixture : test::TradeAccountsWindowFixture {
  void SetUp() override {
    test::TradeAccountsWindowFixture::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}, {"XAUUSD", Json::object()}}).ok);
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    use_settings(settings(100, 20));
  }
  void TearDown() override {
    test::TradeAccountsWindowFixture::TearDown();
    _install_repo(nullptr);
  }
  void use_settings(const Json& record) {
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, record.dump()));
  }
  void open_chart(double price = 1.1) {
    open();
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    panel = MainWindowTestAccess::add_panel(*window);
    ASSERT_TRUE(panel && panel->view());
    const std::vector<ChartPanel*>& panels = window->chart_panels();
    slot = static_cast<int>(std::find(panels.begin(), panels.end(), panel) - panels.begin());
    ASSERT_TRUE(window->chart_lifecycle().wire_panel_view_signals(panel, slot));
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    if (price > 0) {
      ASSERT_TRUE(
          panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", price}}}))));
    }
  }
  void demo_on() {
    t()._select_trade_account_demo("1001");
    test::quote_demo_eurusd();  // bid 1.1, ask 1.1001
  }
  TradeAccounts& t() { return window->trade_accounts(); }
  MainWindowTradeExecution& family() { return (*window->trade_execution()); }
  RiskTrades& risk() { return *family().risk_trades; }
  charting::NativeChartBridge& bridge() { return *panel->view()->chart_bridge(); }
  void magic(double entry, double stop, const char* type = "market") {
    emit bridge().magic_trade_requested(entry, stop, QString::fromLatin1(type));
  }
  void parallel(double stop) { emit bridge().parallel_trade_requested(stop); }
  bool wait_status_from(const std::string& start, int timeout_ms = 10000) {
    return QTest::qWaitFor([&] { return status_message().rfind(start, 0) == 0; }, timeout_ms);
  }
  std::size_t count_starting(const std::string& start) const {
    return static_cast<std::size_t>(std::count_if(
        messages.begin(), messages.end(), [&](const std::string& m) { return m.rfind(start, 0) == 0; }));
  }
  Json demo_rows(bool pending) {
    const Result<Json> rows = pending ? t().commands()._proxy_pending_orders_list_blocking(DEMO, "EURUSD")
                                      : t().commands()._proxy_positions_list_blocking(DEMO, "EURUSD");
    return rows.ok && rows.data.is_array() ? rows.data : Json::array();
  }
  std::map<std::string, Json> lines() const {
    std::map<std::string, Json> out;
    const Json held =
        parse_json(panel->view()->export_trade_positions_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array())) out[shape.value("id", "")] = shape;
    return out;
  }
  // The pending-order lines the chart view holds.
  std::size_t pending_lines() const {
    std::size_t n = 0;
    const Json held =
        parse_json(panel->view()->drawing_editor().export_drawings_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      if (shape.value("style", Json::object()).value("tag", "") == "trade_pending_order") ++n;
    return n;
  }
  static std::string line_id(const std::string& account_key, long long ticket) {
    return "trade-" + trade_rays::uid_slug(trade_rays::make_uid(account_key, Json(ticket)));
  }
  static void settle(int ms = 100) { QTest::qWait(ms); }
  std::string shown() const {
    std::string out;
    for (const std::string& m : messages) out += "\n  " + m;
    return out;
  }

  // The chart shown at a chart's size with two hours of bars, the demo account on.
  void show_demo_chart() {
    open_chart(0);
    Json bars = Json::array();
    for (int i = 0; i < 120; ++i)
      bars.push_back({{"time", 1'700'000'040 + 60 * i},
                      {"open", 1.1},
                      {"high", 1.1015},
                      {"low", 1.0945},
                      {"close", 1.1 + 0.0001 * (i % 5)}});
    ASSERT_TRUE(panel->set_bars(bars_from_json(bars)));
    window->resize(1400, 900);
    window->show();
    // The test's panel is not in the window's grid: shown on its own, at a chart's size.
    panel->resize(1200, 700);
    panel->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    demo_on();
  }
  // The trade panel's order type and Magic button, then a drag on the
  // chart's viewport from the entry to the stop: the user's Magic trade.
  void drag_magic(const char* order_type, double entry, double stop) {
    test::drag_magic(*panel, order_type, entry, stop);
  }
  // The texts a table shows under the given column titles (a sort marker
  // after a title counts) in the row whose first cell is the ticket, and
  // the first cell's tooltip; empty when no row shows the ticket.
  static std::vector<std::string> row_texts(const QAbstractItemModel& model, long long ticket,
                                            const std::vector<QString>& titles, std::string* tooltip) {
    std::vector<int> columns;
    for (const QString& title : titles)
      for (int c = 0; c < model.columnCount(); ++c)
        if (model.headerData(c, Qt::Horizontal).toString().startsWith(title)) {
          columns.push_back(c);
          break;
        }
    for (int r = 0; r < model.rowCount(); ++r) {
      if (model.index(r, 0).data().toString() != QString::number(ticket)) continue;
      std::vector<std::string> out;
      for (const int c : columns) out.push_back(model.index(r, c).data().toString().toStdString());
      if (tooltip && !columns.empty())
        *tooltip = model.index(r, columns.front()).data(Qt::ToolTipRole).toString().toStdString();
      return out;
    }
    return {};
  }

  ChartPanel* panel = nullptr;
  int slot = 0;
  std::vector<std::string> messages;
};

// ---- demo market orders

TEST_F(RiskTradesFixture, AMagicDragOnDemoSizesTheRiskOpensAndDrawsItsLinesLater) {
  open_chart(1.1);
  demo_on();
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  const long long bursts = monitor->trade_sync_burst_token();
  // 40 pips below the demo ask of 1.1 at 10 a pip: 400 a lot, 480 with the boost of 20 %.
  messages.clear();
  magic(1.1, 1.096);
  EXPECT_TRUE(messages.empty()) << "nothing before the view's emission returned";
  ASSERT_TRUE(wait_status_from("Magic BUY opened: ")) << shown();
  EXPECT_EQ(count_starting("Calculating magic trade size for EURUSD ..."), 1u);
  EXPECT_EQ(count_starting("Sending BUY 0.2 EURUSD with SL 1.096 (target risk 100.00, actual 96.00) ..."), 1u);
  const Json positions = demo_rows(false);
  ASSERT_EQ(positions.size(), 1u);
  const Json& row = positions.front();
  const long long ticket = open_position_row_ticket(row);
  EXPECT_EQ(status_message(), "Magic BUY opened: 0.2 EURUSD #" + std::to_string(ticket));
  EXPECT_DOUBLE_EQ(row.value("volume", 0.0), 0.2);
  EXPECT_DOUBLE_EQ(row.value("sl", 0.0), 1.096);
  EXPECT_EQ(row.value("comment", ""), "Vantrel-magic");
  const std::string id = line_id(DEMO_KEY, ticket);
  EXPECT_FALSE(lines().count(id + "-entry")) << "the follow-up waits 120 ms";
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().count(id + "-sl") > 0; }, 5000));
  EXPECT_EQ(lines().at(id + "-sl")["p"], 1.096);
  EXPECT_EQ(monitor->trade_sync_burst_token(), bursts + 1);

  // A stop of 0 is no request at all.
  messages.clear();
  magic(1.1, 0);
  settle();
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(demo_rows(false).size(), 1u);
}

// The names the risk columns read a row's actual risk under.
const std::initializer_list<const char*> RISK_KEYS{"actual_risk", "risk_actual", "riskActual"};

// The risk the trade was sized for stays with its position: the polled row
// carries it and the Live Trades risk columns show it.
TEST_F(RiskTradesFixture, ADemoMagicTradesRiskReachesItsLiveTradesRow) {
  open_chart(1.1);
  demo_on();
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  window->show();  // the docks refresh only while they are shown
  window->positions_monitor()->open_dock(BottomDock::LiveTrades);
  magic(1.1, 1.096);
  // Any message since, not the one on show: the open docks' own messages may
  // already have replaced it on a slow machine.
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY opened: ") > 0; }, 10000)) << shown();
  const Json opened = demo_rows(false);
  ASSERT_EQ(opened.size(), 1u);
  const long long ticket = open_position_row_ticket(opened.front());
  const auto risk_of = [&] {
    const Json rows = *monitor->live_trades_positions();
    for (const Json& row : rows)
      if (open_position_row_ticket(row) == ticket) return _trade_row_mm_float(row, RISK_KEYS);
    return 0.0;
  };
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::round(risk_of()) == 96.0; }, 5000)) << risk_of();
  ASSERT_NE(monitor->live_trades()->table(), nullptr);
  QAbstractItemModel* table = monitor->live_trades()->table()->model();
  ASSERT_TRUE(QTest::qWaitFor([&] { return table->rowCount() == 1 && table->index(0, 11).data().isValid(); }, 5000));
  EXPECT_EQ(table->index(0, 11).data().toString(), "96.00");

  // Closed, its history row still shows the risk.
  ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
  clock.advance_ms(15000);  // past the new position's visual hold
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->live_trades_positions()->empty(); }, 5000));
  window->open_bottom_dock(BottomDock::TradeHistory);
  const auto history_risk = [&] {
    for (const Json& row : window->trade_history_feature().rows())
      if (row.value("id", Json()) == Json(ticket)) return _trade_row_mm_float(row, RISK_KEYS);
    return 0.0;
  };
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::round(history_risk()) == 96.0; }, 5000))
      << window->trade_history_feature().rows().dump();
}

// A money-managed trade, at market or from a limit that fills, carries the
// risk its sizing took: its Live Trades and Trade History rows show the
// price, spread (the demo broker quotes none), total and calculation time
// (none on the test's clock), and the tooltip on those cells says the same.
TEST_F(RiskTradesFixture, AMagicTradesRiskColumnsShowItsSizingAtMarketAndFromAFilledLimit) {
  const std::vector<QString> risk_titles{"Price Risk", "Spread Risk", "Total", "Calc"};
  struct Case {
    const char* name;
    const char* order_type;
    double entry, stop;
    std::function<void()> fill;  // what turns the placed order into a position
    bool managed = true;         // false: no risk-reward drawing, default take profit or trail
  };
  const std::vector<Case> cases{
      {"market", "market", 1.1, 1.096, [] {}},
      {"market, with settings that manage nothing", "market", 1.1, 1.096, [] {}, false},
      {"buy limit", "limit", 1.099, 1.095,
       [] {
         demo_push_live_bar("EURUSD", "M1",
                            Json{{"time", 1'700'000'120},
                                 {"open", 1.0995},
                                 {"high", 1.0996},
                                 {"low", 1.0985},
                                 {"close", 1.0988}});
       }},
  };
  ASSERT_NO_FATAL_FAILURE(show_demo_chart());
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  monitor->open_dock(BottomDock::LiveTrades);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = settings(100, 20);
    if (!c.managed) record["defaults"]["auto_rr"] = {{"enabled", false}};
    use_settings(record);
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(drag_magic(c.order_type, c.entry, c.stop));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY") > 0; }, 10000)) << shown();
    c.fill();
    monitor->_schedule_live_trades_poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return demo_rows(false).size() == 1; }, 5000)) << shown();
    const long long ticket = open_position_row_ticket(demo_rows(false).front());
    const auto live = [&](std::string* tip = nullptr) {
      return row_texts(*monitor->live_trades()->table()->model(), ticket, risk_titles, tip);
    };
    // The sized risk as the row has it, which the Total shows.
    std::string total;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          monitor->_schedule_live_trades_poll(true);
          const std::vector<std::string> texts = live();
          if (texts.size() != 4 || texts[2] == "-") return false;
          total = texts[2];
          return true;
        },
        8000))
        << "no risk on the row of " << ticket << ": " << shown();
    std::string tip;
    const std::vector<std::string> shown_live = live(&tip);
    EXPECT_NEAR(QString::fromStdString(total).toDouble(), 96.0, 8.0)
        << "the target of 100 with a boost of 20 %";
    EXPECT_EQ(shown_live[0], total) << "all of it is price risk";
    EXPECT_EQ(shown_live[1], "0.00") << "the demo broker quotes no spread";
    EXPECT_EQ(tip.rfind("Symbol: EURUSD\nPrice Risk: " + total + "\nSpread Risk: 0.00\nTotal: " + total +
                            "\nTarget risk: 100",
                        0),
              0u)
        << tip;

    // Closed, its history row shows the same.
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
    clock.advance_ms(15000);  // past the new position's visual hold
    monitor->_schedule_live_trades_poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->live_trades_positions()->empty(); }, 5000));
    window->open_bottom_dock(BottomDock::TradeHistory);
    TradeHistoryDock* history = window->trade_history_feature().dock();
    ASSERT_TRUE(history && history->table());
    std::string history_tip;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          return row_texts(*history->table()->model(), ticket, risk_titles, &history_tip) == shown_live;
        },
        8000))
        << ::testing::PrintToString(row_texts(*history->table()->model(), ticket, risk_titles, nullptr));
    EXPECT_EQ(history_tip.rfind("Symbol: EURUSD\nPrice Risk: " + total, 0), 0u) << history_tip;
    monitor->open_dock(BottomDock::LiveTrades);
  }
}

// The risk a position was sized for is taken at its stop when it opens:
// a later modify of its levels, from the chart (the take profit's X, a
// dragged stop or take profit) or by money management (the trail), leaves
// its risk columns and their tooltip as they were, in Live Trades and, once
// it is closed, in Trade History.
TEST_F(RiskTradesFixture, AModifyOfAMagicTradesLevelsKeepsItsRiskColumns) {
  const std::vector<QString> risk_titles{"Price Risk", "Spread Risk", "Total", "Calc"};
  ASSERT_NO_FATAL_FAILURE(show_demo_chart());
  // Prices from 1.094 to 1.106: the stop and the default take profit are on the plot.
  Json bars = Json::array();
  for (int i = 0; i < 120; ++i)
    bars.push_back({{"time", 1'700'000'040 + 60 * i},
                    {"open", 1.1},
                    {"high", 1.106},
                    {"low", 1.094},
                    {"close", 1.1 + 0.0001 * (i % 5)}});
  ASSERT_TRUE(panel->set_bars(bars_from_json(bars)));
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  monitor->open_dock(BottomDock::LiveTrades);
  charting::NativeChartView& view = *panel->view();
  auto& trade_lines = dynamic_cast<charting::ChartTradeLines&>(view.trade_overlays());
  QWidget* viewport = view.scene().plot()->viewport();
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  const auto overlay = [&](long long ticket, const char* role) -> charting::ManagedTradeActionOverlayItem* {
    const auto& shown_lines = trade_lines.trade_position_lines();
    const auto it = shown_lines.find(line_id(DEMO_KEY, ticket) + "-" + role);
    return it == shown_lines.end() ? nullptr : it->second.overlay.data();
  };
  // A level of a row, 0 for none.
  const auto level = [](const Json& row, const char* role) {
    const auto it = row.find(role);
    return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  const auto demo_row = [&](long long ticket) {
    for (const Json& row : demo_rows(false))
      if (open_position_row_ticket(row) == ticket) return row;
    return Json::object();
  };
  // The line of the role pressed at the plot's middle, moved by `pixels` up, released.
  const auto drag_line = [&](long long ticket, const char* role, int pixels) {
    const double at = level(demo_row(ticket), role);
    const QRectF data = view.scene().plot_data_scene_rect();
    const QPoint from =
        view.scene().plot()->mapFromScene(QPointF(data.center().x(), *view.scene().scene_y_for_price(at)));
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i)
      send(QEvent::MouseMove, from - QPoint(0, pixels * i / 3), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from - QPoint(0, pixels), Qt::LeftButton, Qt::NoButton);
    return at;
  };
  struct Case {
    const char* name;
    // Sends the modify; the level it moves, before.
    std::function<double(long long ticket)> modify;
    // Whether the broker's row shows the modify done, given the level before.
    std::function<bool(const Json& row, double before)> done;
    bool trail = false;
  };
  const std::vector<Case> cases{
      {"the take profit removed with its X",
       [&](long long ticket) {
         charting::ManagedTradeActionOverlayItem* tp = nullptr;
         EXPECT_TRUE(QTest::qWaitFor(
             [&] {
               tp = overlay(ticket, "tp");
               return tp && tp->isVisible() && !tp->button_rect("trade_cancel_tp").isEmpty();
             },
             5000));
         if (!tp) return 0.0;
         const QPoint at = view.scene().plot()->mapFromScene(tp->button_rect("trade_cancel_tp").center());
         send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
         send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
         send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
         return level(demo_row(ticket), "tp");
       },
       [&](const Json& row, double) { return level(row, "tp") == 0.0; }},
      {"the stop dragged down", [&](long long ticket) { return drag_line(ticket, "sl", -20); },
       [&](const Json& row, double before) { return level(row, "sl") < before - 1e-6; }},
      {"the take profit dragged up", [&](long long ticket) { return drag_line(ticket, "tp", 20); },
       [&](const Json& row, double before) { return level(row, "tp") > before + 1e-6; }},
      {"the trail moving the stop up",
       [&](long long ticket) {
         const double stop = level(demo_row(ticket), "sl");
         // A whole risk in the trade's favour: two of the trail's steps of 0.5 R.
         const double bid = 1.1 + (1.1 - stop);
         demo_push_live_bar("EURUSD", "M1",
                            Json{{"time", 1'700'000'060},
                                 {"open", 1.1},
                                 {"high", bid},
                                 {"low", 1.1},
                                 {"close", bid},
                                 {"bid", bid},
                                 {"ask", bid + 0.0001}});
         return stop;
       },
       [&](const Json& row, double before) { return level(row, "sl") > before + 1e-6; }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::quote_demo_eurusd();
    Json record = settings(100, 20, "fixed", true);
    if (c.trail) record["defaults"]["trail"] = {{"enabled", true}, {"value", 0.5}};
    use_settings(record);
    messages.clear();
    ASSERT_NO_FATAL_FAILURE(drag_magic("market", 1.1, 1.098));
    ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY opened: ") > 0; }, 10000)) << shown();
    ASSERT_EQ(demo_rows(false).size(), 1u);
    const long long ticket = open_position_row_ticket(demo_rows(false).front());
    ASSERT_GT(level(demo_row(ticket), "tp"), 0.0) << "opened with its default take profit";
    const auto live = [&](std::string* tip = nullptr) {
      return row_texts(*monitor->live_trades()->table()->model(), ticket, risk_titles, tip);
    };
    // As sized: what the columns show before any modify.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          monitor->_schedule_live_trades_poll(true);
          const std::vector<std::string> texts = live();
          return texts.size() == 4 && texts[0] != "-" && texts[2] != "-";
        },
        8000))
        << ::testing::PrintToString(live());
    std::string sized_tip;
    const std::vector<std::string> sized = live(&sized_tip);
    ASSERT_TRUE(QTest::qWaitFor([&] { return overlay(ticket, "sl") && overlay(ticket, "tp"); }, 5000));
    const std::size_t updates = count_starting("SL/TP updated (ticket=");

    clock.advance_ms(20000);  // past the open's holds, as a user's later modify
    const double before = c.modify(ticket);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          monitor->_schedule_live_trades_poll(true);
          return c.done(demo_row(ticket), before);
        },
        10000))
        << demo_row(ticket).dump() << shown();
    if (!c.trail) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("SL/TP updated (ticket=") > updates; }, 5000))
          << shown();
    }
    // The modify listed, and money management's passes after it done.
    const Json modified = demo_row(ticket);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          monitor->_schedule_live_trades_poll(true);
          for (const Json& row : *monitor->live_trades_positions())
            if (open_position_row_ticket(row) == ticket)
              return level(row, "sl") == level(modified, "sl") && level(row, "tp") == level(modified, "tp");
          return false;
        },
        8000))
        << monitor->live_trades_positions()->dump() << "\n"
        << demo_row(ticket).dump() << shown();
    std::string tip;
    EXPECT_FALSE(QTest::qWaitFor(
        [&] {
          monitor->_schedule_live_trades_poll(true);
          return live(&tip) != sized || tip != sized_tip;
        },
        5000))
        << ::testing::PrintToString(live(&tip)) << " after " << ::testing::PrintToString(sized) << "\n"
        << tip;

    // Closed, its history row shows the same.
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
    clock.advance_ms(15000);  // past the new position's visual hold
    monitor->_schedule_live_trades_poll(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor->live_trades_positions()->empty(); }, 5000));
    window->open_bottom_dock(BottomDock::TradeHistory);
    TradeHistoryDock* history = window->trade_history_feature().dock();
    ASSERT_TRUE(history && history->table());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return row_texts(*history->table()->model(), ticket, risk_titles, nullptr) == sized; }, 8000))
        << ::testing::PrintToString(row_texts(*history->table()->model(), ticket, risk_titles, nullptr))
        << " after " << ::testing::PrintToString(sized);
    monitor->open_dock(BottomDock::LiveTrades);
  }
}

// Half the position closed from its entry label's menu on the chart, then a
// live bar that began before that close takes the stop: the stop is dated
// after the partial close, so the trade's history row ends on its stop.
TEST_F(RiskTradesFixture, AStopTakenAfterAPartialCloseFromTheChartIsTheTradesLastDeal) {
  ASSERT_NO_FATAL_FAILURE(show_demo_chart());
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor);
  ASSERT_NO_FATAL_FAILURE(drag_magic("market", 1.1, 1.096));
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY opened: ") == 1; }, 10000)) << shown();
  const Json opened = demo_rows(false);
  ASSERT_EQ(opened.size(), 1u);
  const long long ticket = open_position_row_ticket(opened.front());
  const double stop = opened.front().value("sl", 0.0);
  const double volume = opened.front().value("volume", 0.0);

  charting::NativeChartView& view = *panel->view();
  auto& trade_lines = dynamic_cast<charting::ChartTradeLines&>(view.trade_overlays());
  const std::string entry_id = line_id(DEMO_KEY, ticket) + "-entry";
  const auto entry = [&]() -> charting::ManagedTradeActionOverlayItem* {
    const auto& shown_lines = trade_lines.trade_position_lines();
    const auto it = shown_lines.find(entry_id);
    return it == shown_lines.end() ? nullptr : it->second.overlay.data();
  };
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return entry() && entry()->isVisible() && entry()->label_clickable(); }, 5000));
  QWidget* viewport = view.scene().plot()->viewport();
  const auto click_scene = [&](QPointF scene) {
    const QPoint at = view.scene().plot()->mapFromScene(scene);
    for (const auto& [type, button, buttons] :
         {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
          std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons(Qt::NoButton)}}) {
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    }
  };
  // 15 s into the bar that opened a minute after the first quote.
  clock.set_wall_ms(1'700'000'075'000);
  click_scene(entry()->label_rect().center());
  ASSERT_TRUE(entry()->menu_visible());
  click_scene(entry()->menu_button_rect("trade_close_50").center());
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        const Json rows = demo_rows(false);
        return rows.size() == 1 && rows.front().value("volume", 0.0) < volume - 1e-9;
      },
      8000))
      << shown();

  // That bar's low takes the stop.
  demo_push_live_bar("EURUSD", "M1",
                     Json{{"time", 1'700'000'060},
                          {"open", 1.1},
                          {"high", 1.1},
                          {"low", stop - 0.0005},
                          {"close", stop - 0.0002}});
  ASSERT_TRUE(demo_rows(false).empty());
  const Result<Json> deals = demo_history_get_call("demo:1001", "deals", Json(0), Json());
  ASSERT_TRUE(deals.ok) << deals.error;
  std::vector<std::pair<long long, long long>> exits;  // (reason, time_msc)
  for (const Json& deal : deals.data.is_array() ? deals.data : deals.data.value("deals", Json::array()))
    if (deal.value("position_id", 0LL) == ticket && deal.value("entry", 0) == DEAL_ENTRY_OUT)
      exits.emplace_back(deal.value("reason", -1LL), deal.value("time_msc", 0LL));
  ASSERT_EQ(exits.size(), 2u) << deals.data.dump();
  EXPECT_EQ(exits[0], std::make_pair(static_cast<long long>(DEAL_REASON_CLIENT), 1'700'000'075'000LL));
  EXPECT_EQ(exits[1], std::make_pair(static_cast<long long>(DEAL_REASON_SL), 1'700'000'075'000LL))
      << "no earlier than the partial close";

  clock.advance_ms(15000);
  monitor->_schedule_live_trades_poll(true);
  window->open_bottom_dock(BottomDock::TradeHistory);
  TradeHistoryDock* history = window->trade_history_feature().dock();
  ASSERT_TRUE(history && history->table());
  std::vector<std::string> row;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        row = row_texts(*history->table()->model(), ticket, {"Status", "Partials"}, nullptr);
        return !row.empty();
      },
      8000));
  EXPECT_EQ(row, (std::vector<std::string>{"SL", "1 \u25B8"}))
      << "ended on its stop, after one partial close";
}

// The whole road from the chart: the panel's Magic button arms the view, a
// drag on the view's own viewport is the request, the demo broker opens the
// sized position and its lines come onto the chart.
TEST_F(RiskTradesFixture, AOneClickMarketDragOnTheChartOpensASizedPositionWithItsLines) {
  ASSERT_NO_FATAL_FAILURE(show_demo_chart());
  std::vector<std::pair<double, double>> requests;
  QObject::connect(&bridge(), &charting::NativeChartBridge::magic_trade_requested, window.get(),
                   [&](double entry, double stop, const QString& type) {
                     if (type == QStringLiteral("market")) requests.emplace_back(entry, stop);
                   });
  ChartPanelTradePanel* trade = panel->findChild<ChartPanelTradePanel*>();
  ASSERT_TRUE(trade);
  messages.clear();
  ASSERT_NO_FATAL_FAILURE(
      drag_magic("market", 1.1, 1.096));  // the button armed, the chart's price axis settled

  ASSERT_EQ(requests.size(), 1u);
  const double stop = requests.front().second;
  EXPECT_NEAR(stop, 1.096, 0.0002) << "the stop is where the drag ended";
  EXPECT_FALSE(trade->magic_button()->isChecked()) << "one drag, one trade";
  // The messages as they came: on a loaded machine the status bar may have moved on already.
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY opened: ") == 1; }, 10000)) << shown();
  const Json positions = demo_rows(false);
  ASSERT_EQ(positions.size(), 1u);
  const Json& row = positions.front();
  const long long ticket = open_position_row_ticket(row);
  // Sized from the risk: 100 with a boost of 20 % over about 40 pips at 10 a pip.
  EXPECT_NEAR(row.value("volume", 0.0), 0.2, 0.05);
  EXPECT_NEAR(row.value("sl", 0.0), stop, 0.00001);
  const std::string id = line_id(DEMO_KEY, ticket);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines().count(id + "-entry") && lines().count(id + "-sl"); }, 5000))
      << shown();
  EXPECT_NEAR(lines().at(id + "-sl")["p"].get<double>(), stop, 0.00001);
}

TEST_F(RiskTradesFixture, AParallelStopTradesAtMarketAndTakesItsDraftAway) {
  open_chart(1.1);
  demo_on();
  ChartPanelTradePanel* trade_panel = panel->findChild<ChartPanelTradePanel*>();
  ASSERT_TRUE(trade_panel);
  panel->set_parallel_tool_active(true, false, true);
  ASSERT_TRUE(trade_panel->parallel_button()->isChecked());
  // Above the bid: a sell, 40 pips from it.
  parallel(1.104);
  ASSERT_TRUE(wait_status_from("Parallel SELL opened: 0.2 EURUSD #")) << status_message();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !trade_panel->parallel_button()->isChecked(); }, 2000)) << shown();
  const long long ticket = open_position_row_ticket(demo_rows(false).front());
  EXPECT_TRUE(QTest::qWaitFor([&] { return lines().count(line_id(DEMO_KEY, ticket) + "-sl") > 0; }, 5000));

  // The window's own handler with a limit type still trades at market.
  risk()._execute_risk_trade_from_chart(slot, "parallel", Json(1.104), Json(1.1), "limit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return demo_rows(false).size() == 2; }, 10000)) << status_message();
  EXPECT_TRUE(demo_rows(true).empty());
}

// ---- the checks: each ends the request with its text and sends nothing

TEST_F(RiskTradesFixture, ChecksRefuseInTheirOrderAndSendNothing) {
  open_chart(1.1);
  demo_on();
  ChartPanel* blank = MainWindowTestAccess::add_panel(*window);
  ASSERT_TRUE(blank);
  const int blank_slot = slot + 1;
  ASSERT_EQ(window->chart_panels().at(static_cast<std::size_t>(blank_slot)), blank);
  ASSERT_TRUE(window->chart_lifecycle().wire_panel_view_signals(blank, blank_slot));
  // The account's symbols refill the combos: the symbol goes after the account.
  const auto no_symbol = [blank] {
    for (QComboBox* combo : blank->findChildren<QComboBox*>())
      if (!combo->currentText().isEmpty() && combo->currentText() == blank->symbol()) combo->setCurrentIndex(-1);
  };
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::function<void()> request;
    std::string text;
  };
  const std::vector<Case> cases{
      {"no symbol", no_symbol,
       [&] { risk()._execute_risk_trade_from_chart(blank_slot, "magic", Json(1.096), Json(1.1)); },
       RISK_SELECT_SYMBOL_MESSAGE},
      {"not connected", [&] { t().set_session(Json(), "", 0, 0); }, [&] { magic(1.1, 1.0961); },
       CLASSIC_NOT_CONNECTED_MESSAGE},
      {"zero risk", [&] { use_settings(settings(0)); }, [&] { magic(1.1, 1.0961); }, RISK_ZERO_MESSAGE},
      {"a market buy whose stop is above the ask", [] {}, [&] { magic(1.2, 1.10005); },
       "For a market BUY, stop loss must be below the current price."},
      {"a buy limit above the ask", [] {}, [&] { magic(1.1010, 1.0970, "limit"); },
       "BUY LIMIT entry must be below current Ask (1.10000)."},
  };
  for (const Case& c : cases) {
    demo_on();
    use_settings(settings(100, 20));
    c.setup();
    messages.clear();
    c.request();
    // Cleared by the status bar on the next turn: looked for among all shown.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return std::find(messages.begin(), messages.end(), c.text) != messages.end(); }, 5000))
        << c.name << ": " << shown();
  }
  settle();
  EXPECT_TRUE(demo_rows(false).empty());
  EXPECT_TRUE(demo_rows(true).empty());
}

// ---- pending orders

TEST_F(RiskTradesFixture, ADemoLimitIsGuardedForThreeSecondsAndDrawnFromTheProjection) {
  open_chart(1.1);
  demo_on();
  // 40 pips from 1.099: 0.2 lots.
  magic(1.099, 1.095, "limit");
  ASSERT_TRUE(wait_status_from("Magic BUY LIMIT placed: 0.2 EURUSD @ 1.099 | risk 96.00/100.00")) << status_message();
  EXPECT_EQ(count_starting("Placing BUY LIMIT 0.2 EURUSD @ 1.099 with SL 1.095 ..."), 1u);
  const Json orders = demo_rows(true);
  ASSERT_EQ(orders.size(), 1u);
  const long long ticket = orders.front().value("ticket", orders.front().value("order", 0LL));
  EXPECT_NE(status_message().find(" | ticket=" + std::to_string(ticket)), std::string::npos) << status_message();
  // The meta under its client tag, and the projection's line on the chart.
  const Json metas = family().pending_orders->pending_order_states();
  ASSERT_EQ(metas.size(), 1u);
  const Json meta = metas.begin().value();
  EXPECT_EQ(meta.value("order_kind", ""), "buy_limit");
  EXPECT_EQ(meta.value("risk_target", 0.0), 100.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return pending_lines() > 0; }, 5000)) << "the demo projection draws the order";

  clock.advance_ms(1000);
  messages.clear();
  magic(1.099, 1.095, "limit");
  ASSERT_TRUE(wait_status_from(RISK_PENDING_IN_FLIGHT_MESSAGE)) << status_message();
  EXPECT_EQ(count_starting("Placing"), 0u);
  clock.advance_ms(2500);
  magic(1.099, 1.095, "limit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY LIMIT placed: ") == 1; }, 10000)) << shown();
}

// A relay account whose broker keeps a stop level of 10 points, in percent
// mode with no equity: the pending order is checked against the level and
// sized for 1 % of the balance.
struct RelayPending : RiskTradesFixture {
  void SetUp() override {
    RiskTradesFixture::SetUp();
    ASSERT_TRUE(relay.listening());
    relay.set_answer([this](const Json& request) {
      const std::string cmd = request.value("cmd", "");
      Json data = Json::object();
      if (cmd == "symbol.tick") data = Json{{"bid", 1.1004}, {"ask", 1.1005}};
      if (cmd == "symbol.info")
        data = Json{{"info",
                     {{"digits", 5}, {"point", 0.00001}, {"stops_level", 10}, {"volume_min", 0.01},
                      {"volume_step", 0.01}, {"volume_max", 50}}}};
      if (cmd == "symbol.costs") data = Json{{"pip_value", 10.0}, {"commission_per_lot", 0}};
      if (cmd == "account.info") data = Json{{"equity", 0}, {"balance", 1000}};
      if (cmd == "order.create") {
        sent.push_back(request);
        data = Json{{"result", {{"retcode", 10009}, {"order", 77}}}};
      }
      return test::LoopbackRelayReply::of(Json{{"ok", true}, {"data", data}});
    });
  }
  void relay_on() {
    demo_on();
    t().set_session(Json("relay-s1"), relay.host(), relay.port(), 0);
  }
  test::LoopbackRelay relay;
  std::vector<Json> sent;
};

TEST_F(RelayPending, TheStopLevelWidensTheEntryGapAndPercentModeUsesTheBalance) {
  use_settings(settings(1, 0, "percent"));
  open_chart(1.1004);
  relay_on();
  // 1.10040 is below the ask by one point, not by the eleven the stop level asks.
  magic(1.1004, 1.0990, "limit");
  ASSERT_TRUE(wait_status_from("BUY LIMIT entry must be below current Ask (1.10050).")) << shown();
  EXPECT_TRUE(sent.empty());

  // 1 % of a balance of 1000 is 10; 10 pips at 10 a pip is 100 a lot: 0.1.
  magic(1.1003, 1.0993, "limit");
  ASSERT_TRUE(wait_status_from("Magic BUY LIMIT placed: 0.1 EURUSD @ 1.1003 | risk 10.00/10.00 | ticket=77"))
      << status_message();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].value("type", sent[0].value("order_type", "")), "buy_limit") << sent[0].dump();
  EXPECT_DOUBLE_EQ(sent[0].value("volume", 0.0), 0.1);
  // Not a demo account: the line is drawn at once in state "placed".
  EXPECT_TRUE(QTest::qWaitFor([&] { return pending_lines() > 0; }, 2000));
}

// ---- server-sized market orders on a broker account

struct BrokerMagic : RiskTradesFixture {
  void SetUp() override {
    RiskTradesFixture::SetUp();
    broker_gateway_socket::set_clock(&clock);
  }
  void TearDown() override {
    RiskTradesFixture::TearDown();
    broker_gateway_socket::set_clock(nullptr);
  }
  void broker_on(const std::string& session_key) {
    MainWindowTestAccess::open_release_gate(*window);
    (void)t()._set_selected_trade_account_state("broker:local:7", false);
    t().set_session(Json(session_key), "broker-gateway", 443, 7);
  }
};

TEST_F(BrokerMagic, TheGatewaySizesTheTradeFromTheRiskAndTheStop) {
  test::ReadyGatewaySession session;
  ASSERT_TRUE(session.key.ok) << session.key.error;
  ASSERT_TRUE(session.ready);
  test::answer_gateway_command(session.gateway, "position.create.magic");
  use_settings(settings(100, 20, "fixed", true));
  open_chart(1.1);
  broker_on(session.key.data);
  magic(1.1, 1.096);
  ASSERT_TRUE(wait_status_from("Magic BUY opened: - EURUSD")) << status_message();
  EXPECT_EQ(count_starting("Sending BUY EURUSD with SL 1.096 with default TP 1.108 (target risk 100.00) ..."), 1u);
  EXPECT_EQ(count_starting("Calculating"), 0u) << "prepared from cached state only";
  const std::vector<Json> frames = test::gateway_command_frames(session.gateway, "position.create.magic");
  ASSERT_EQ(frames.size(), 1u);
  const Json& f = frames[0];
  EXPECT_EQ(f.value("risk_amount", 0.0), 100.0);
  EXPECT_EQ(f.value("sl", 0.0), 1.096);
  EXPECT_EQ(f.value("stopLoss", 0.0), 1.096);
  EXPECT_EQ(f.value("side", ""), "buy");
  EXPECT_EQ(f.value("boost_pct", 0.0), 20.0);
  EXPECT_EQ(f.value("min_lot_loss_cap_pct", 0.0), 50.0);
  EXPECT_EQ(f.value("lot_002_upgrade_cap_pct", 0.0), 50.0);
  EXPECT_EQ(f.value("default_tp_enabled", false), true);
  EXPECT_EQ(f.value("default_tp_r", 0.0), 2.0);
  EXPECT_EQ(f.value("source", ""), "magic");
  EXPECT_EQ(f.value("comment", ""), "Vantrel-magic");
  EXPECT_EQ(f.value("client_tag", "").rfind("magic_", 0), 0u) << f.dump();
}

TEST_F(BrokerMagic, AGatewayThatCannotBeMadeReadyIsTheReason) {
  open_chart(1.1);
  broker_on("broker-gateway:gone");
  magic(1.1, 1.096);
  ASSERT_TRUE(wait_status_from("Magic trade could not be completed: ", 30000)) << status_message();
  EXPECT_EQ(count_starting("Magic trade could not be completed: Runtime readiness failed: "), 1u)
      << status_message();
}

// ---- Darid-Izor market orders on the simulated terminal

class DaridIzorRiskTrades : public RiskTradesFixture {
 protected:
  void SetUp() override {
    RiskTradesFixture::SetUp();
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store);
    if (!local_meta_activity_accepting()) {
      ASSERT_GT(resume_local_meta_activity(), 0);
    }
    clock.set_wall_ms(QDateTime::currentMSecsSinceEpoch());
  }
  void TearDown() override {
    // The window stops its pollers while their terminal is still installed.
    window.reset();
    sim.reset();
    RiskTradesFixture::TearDown();
  }
  void connect() {
    open_chart(1.1);
    test::connect_darid_izor_account(*window, *store, *sim, 5);
    // The activation starts the account's pollers: the window's one positions poller follows it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return test::positions_poller_follows(*window, 5); }, 5000));
    keep_quote();
    QObject::connect(&risk(), &RiskTrades::darid_izor_order_planned, [this](const Json& plan) { plans.push_back(plan); });
  }
  // The terminal's EURUSD book, kept as the quotes poller keeps its report.
  void keep_quote() {
    sim->terminal->set_tick("EURUSD", quote);
    const PositionsMonitor* monitor = window->positions_monitor();
    DaridIzorQuotes* quotes = monitor ? monitor->local_meta_quotes() : nullptr;
    ASSERT_NE(quotes, nullptr);
    quotes->_apply_local_meta_quotes_to_panels(Json{{"EURUSD", quote}});
    ASSERT_FALSE(quotes->kept_quote("EURUSD").empty());
  }
  std::vector<Mt5Call> calls(const std::string& operation) const {
    std::vector<Mt5Call> out;
    for (const Mt5Call& call : sim->terminal->call_log())
      if (call.operation == operation) out.push_back(call);
    return out;
  }

  std::unique_ptr<test::SimulatedTerminalInstall> sim;
  Json quote{{"bid", 1.2}, {"ask", 1.2002}, {"last", 1.2001}};  // far from the chart's 1.1
  std::vector<Json> plans;
};

TEST_F(DaridIzorRiskTrades, TheTerminalsBookPricesTheTradeAndNothingBlocksTheWindow) {
  use_settings(settings(5000, 0, "fixed", true));
  connect();
  {
    test::ConsentAnswerer accepts(test::accept_statement);
    magic(1.1, 1.09);  // the consent given now ends this request
    settle();
  }
  const std::size_t before = sim->terminal->call_log().size();
  sim->terminal->fail_next("history_deals_get", 1, "history unavailable");
  magic(1.1, 1.09);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !plans.empty(); }, 10000)) << status_message();
  const Json& plan = plans.front();
  EXPECT_EQ(plan.value("side", ""), "buy");
  EXPECT_TRUE(plan["tp"].is_null());
  const Json& record = plan["money_management"];
  EXPECT_EQ(record.value("risk_entry", 0.0), 1.2002) << "the ask of the terminal's book, not the chart";
  EXPECT_EQ(record.value("price_risk_entry", 0.0), 1.2);
  EXPECT_EQ(record.value("commission_per_lot", 0.0), 6.0);
  EXPECT_EQ(record.value("commission_source", ""), "default_6_fallback");
  EXPECT_TRUE(record["risk_default_tp"].is_null());
  EXPECT_EQ(record.value("default_tp_deferred_to_pl", false), true);
  EXPECT_EQ(record.value("risk_formula", ""), "dynamic_risk_components_v1");

  // Sent without the default take profit, which the position's money management sets later.
  ASSERT_TRUE(wait_status_from("Magic BUY opened: ")) << shown();
  EXPECT_EQ(count_starting("Sending BUY 0.45 EURUSD with SL 1.09 (target risk 5000.00, actual "), 1u) << shown();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return test::positions_poller_follows(*window, 5) && !calls("positions_get").empty(); }, 10000))
      << status_message();
  const std::vector<Mt5Call> log = sim->terminal->call_log();
  ASSERT_GT(log.size(), before);
  EXPECT_TRUE(std::any_of(log.begin() + static_cast<long>(before), log.end(),
                          [](const Mt5Call& call) { return call.operation == "history_deals_get"; }));
  for (auto it = log.begin() + static_cast<long>(before); it != log.end(); ++it)
    EXPECT_FALSE(it->main_thread) << it->operation << " ran on the GUI thread";
}

// ---- Darid-Izor pending orders in the Pendings dock, with the window's own monitor

class DaridIzorPendings : public DaridIzorRiskTrades {
 protected:
  void connect_with_monitor() {
    open_chart(1.1);
    window->show();  // the docks refresh only while they are shown
    test::connect_darid_izor_account(*window, *store, *sim, 5);
    keep_quote();
    monitor = window->positions_monitor();
    ASSERT_NE(monitor, nullptr);
    monitor->open_dock(BottomDock::Pendings);
    ASSERT_NE(monitor->pending_orders_dock()->table(), nullptr);
  }
  QTableView* table() { return monitor->pending_orders_dock()->table(); }
  int rows() { return table()->model()->rowCount(); }
  QString status() { return monitor->pending_orders_dock()->status_label()->text(); }
  std::set<QString> listed_ids() {
    std::set<QString> ids;
    for (int row = 0; row < rows(); ++row) ids.insert(table()->model()->index(row, 0).data().toString());
    return ids;
  }
  PositionsMonitor* monitor = nullptr;
};

// The terminal's own orders are listed (read off the GUI thread) and the
// dock follows them; they go once the terminal no longer lists them.
TEST_F(DaridIzorPendings, TheTerminalsPendingOrdersAreListedInTheDock) {
  // On a +2 h broker the terminal sets its orders up on the broker's clock.
  const long long now_s = clock.wall_ms() / 1000;
  sim->terminal->set_broker_utc_offset_seconds(7200);
  sim->terminal->set_orders(Json::array(
      {Json{{"ticket", 800001}, {"symbol", "EURUSD"}, {"type", 3}, {"volume_current", 0.2}, {"price_open", 1.21},
            {"sl", 1.22}, {"tp", 1.18}, {"time_setup", now_s + 7200 - 600}, {"comment", ""}},
       Json{{"ticket", 800002}, {"symbol", "EURUSD"}, {"type", 4}, {"volume_current", 0.1}, {"price_open", 1.23},
            {"sl", 1.2}, {"tp", 0.0}, {"time_setup", now_s + 7200 - 300}, {"comment", ""}}}));
  connect_with_monitor();
  window->trade_accounts().remember_broker_time_context(
      Json{{"broker_utc_offset_sec", 7200}, {"utc_time", now_s}},
      positions_monitor_account_key(window->positions_monitor()).data);
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 2; }, 10000))
      << status().toStdString() << " orders_get=" << calls("orders_get").size() << " workers=" << monitor->workers_started()
      << " live=" << monitor->live_pending_orders()->dump() << " err=" << monitor->live_trades_last_error();
  EXPECT_EQ(listed_ids(), (std::set<QString>{"800001", "800002"}));
  EXPECT_EQ(status(), "Monitoring 2 pending order(s).");
  std::map<long long, long long> setup_times;
  for (const Json& order : *monitor->live_pending_orders())
    setup_times[order.value("ticket", 0LL)] = order.value("time_setup", 0LL);
  EXPECT_EQ(setup_times, (std::map<long long, long long>{{800001, now_s - 600}, {800002, now_s - 300}}));
  for (const Mt5Call& call : calls("orders_get")) EXPECT_FALSE(call.main_thread);

  sim->terminal->set_orders(Json::array());
  monitor->_schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows() == 0; }, 10000)) << status().toStdString();
  EXPECT_EQ(status(), "Monitoring 0 pending order(s).");
}

// A limit placed from the chart is in the dock as soon as it is placed.
TEST_F(DaridIzorPendings, ALimitPlacedOnTheTerminalIsInTheDockAtOnce) {
  sim->terminal->set_symbols(Json::array({Json{{"name", "EURUSD"},
                                                {"digits", 5},
                                                {"point", 0.00001},
                                                {"trade_tick_size", 0.00001},
                                                {"trade_tick_value", 1.0},
                                                {"trade_contract_size", 100000.0},
                                                {"volume_min", 0.01},
                                                {"volume_max", 100.0},
                                                {"volume_step", 0.01},
                                                {"select", true},
                                                {"visible", true}}}));
  sim->terminal->set_tick("EURUSD", Json{{"bid", 1.2}, {"ask", 1.2002}, {"last", 1.2001}});
  connect_with_monitor();
  {
    test::ConsentAnswerer accepts(test::accept_statement);
    magic(1.19, 1.18, "limit");  // the consent given now ends this request
    settle();
  }
  messages.clear();
  magic(1.19, 1.18, "limit");
  ASSERT_TRUE(QTest::qWaitFor([&] { return count_starting("Magic BUY LIMIT placed: ") == 1; }, 10000)) << shown();
  EXPECT_EQ(rows(), 1) << status().toStdString();
  EXPECT_EQ(status(), "Monitoring 1 pending order(s).");
}

}  // namespace risk_trades_test
}  // namespace vantrel
