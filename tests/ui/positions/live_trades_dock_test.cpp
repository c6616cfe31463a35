#include "ui/positions/live_trades_dock.h"

#include <gtest/gtest.h>

#include <QBrush>
#include <QDateTime>
#include <QDockWidget>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/async.h"
#include "core/clock.h"
#include "desktop_api/broker_gateway_socket.h"
#include "support/loopback_gateway_session.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "ui/main_window.h"
#include "ui/shell/docks.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/theme.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/trade_rays/trade_rays_test_access.h"

namespace vantrel {
namespace live_trades_dock_test {

constexpr const char* DEMO_KEY = "trade-account:vantrel:demo:1001";

struct LiveTradesFixture : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"XAUUSD", 2}}).ok);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::open_release_gate(*window);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  LiveTradesDock& live() { return *monitor().live_trades(); }
  TradeAccounts& accounts() { return window->trade_accounts(); }
  QTableView* table() { return live().table(); }
  QAbstractItemModel* model() { return table()->model(); }
  QVariant data(int row, int column, int role) { return model()->index(row, column).data(role); }
  QString cell(int row, int column) {
    const QVariant text = data(row, column, Qt::DisplayRole);
    return text.isValid() ? text.toString() : QStringLiteral("<none>");
  }
  QWidget* cell_widget(int row, int column) { return table()->indexWidget(model()->index(row, column)); }
  // The P/L cell as the table paints it: its text, bold, in its colour (none: the table's).
  struct PlCell {
    QString text;
    std::optional<QColor> color;
    bool bold = false;
    bool shows(const char* hex) const { return color && color->name() == QString::fromLatin1(hex); }
  };
  std::shared_ptr<const PlCell> pl_label(int row) {
    if (row < 0 || row >= model()->rowCount()) return nullptr;
    auto cell = std::make_shared<PlCell>();
    cell->text = data(row, LIVE_TRADES_PL_COLUMN, Qt::DisplayRole).toString();
    const QVariant foreground = data(row, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole);
    if (foreground.canConvert<QBrush>()) cell->color = foreground.value<QBrush>().color();
    cell->bold = data(row, LIVE_TRADES_PL_COLUMN, Qt::FontRole).value<QFont>().bold();
    return cell;
  }
  // What the screen shows is what the model answers.
  std::shared_ptr<const PlCell> shown_label(int row) { return pl_label(row); }
  std::pair<int, int> rows_in_view() {
    const int first = table()->rowAt(0);
    const int last = table()->rowAt(table()->viewport()->height() - 1);
    return {first, last < 0 ? model()->rowCount() - 1 : last};
  }
  QPushButton* close_button(int row) {
    QWidget* widget = cell_widget(row, LIVE_TRADES_ACTION_COLUMN);
    return widget ? widget->findChild<QPushButton*>(QStringLiteral("liveTradesCloseBtn")) : nullptr;
  }
  void click_live_edge_tab() {
    QTabBar* bar = window->docks().bottom_edge_tabbar();
    ASSERT_TRUE(bar->isTabEnabled(0));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
  }
  // The demo account selected, its dock open, and its monitor stopped so the
  // rows a test publishes stay what the dock shows.
  void demo_dock_without_polls() {
    accounts()._select_trade_account_demo("1001");
    window->positions_monitor()->open_dock(BottomDock::LiveTrades);
    // The dock's first poll; the next one may already be out when this one
    // lands, and the stop drops whatever answer is still to come.
    (void)wait_until([&] { return !monitor().poll_inflight(); }, 5000);
    monitor()._stop_live_trades_monitor();
    accounts().set_session(Json("demo:1001"), "demo-local", 1, 0);
  }
  // Tickets 100 to 139, row i's profit base + step * i; newest first for order 1, last for -1.
  static Json forty_rows(double base, double step, int order) {
    Json out = Json::array();
    for (int i = 0; i < 40; ++i)
      out.push_back(Json{{"ticket", 100 + i},
                         {"symbol", "EURUSD"},
                         {"type", 0},
                         {"volume", 1},
                         {"profit", base + step * i},
                         {"time", 1000 - order * i}});
    return out;
  }
  void show_rows(const Json& rows) {
    accounts().live_trade_lists().publish_positions(rows);
    monitor().refresh_position_tables();
  }

  ManualClock clock{QDateTime::currentMSecsSinceEpoch()};
  std::unique_ptr<MainWindow> window;
};

TEST_F(LiveTradesFixture, TheEdgeTabOpensTheDemoAccountsPositionsNewestFirst) {
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("live"), nullptr);
  EXPECT_TRUE(window->docks().bottom_edge_tabbar()->tabToolTip(0).isEmpty());
  const qint64 now_s = clock.wall_ms() / 1000;
  demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
  demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});
  std::vector<long long> tickets;
  for (int i = 0; i < 3; ++i) {
    // Each one a second after the last, so the open times tell them apart.
    const qint64 second = _now_pair().first;
    if (i > 0) { ASSERT_TRUE(wait_until([&] { return _now_pair().first > second; }, 3000)); }
    const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", i == 1 ? "sell" : "buy", 0.1);
    ASSERT_TRUE(order.ok) << order.error;
    tickets.push_back(order.data.value("position", 0LL));
  }
  accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return monitor().live_trades_positions()->size() == 3; }, 5000));

  click_live_edge_tab();
  QDockWidget* dock = window->docks().dock_by_edge_tab_key("live");
  ASSERT_NE(dock, nullptr);
  EXPECT_EQ(dock, live().dock());
  EXPECT_EQ(dock->objectName(), "liveTradesDock");
  EXPECT_EQ(dock->windowTitle(), "Live Trades");
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(window->dockWidgetArea(dock), Qt::BottomDockWidgetArea);
  EXPECT_EQ(edge_tab_index(window->docks().bottom_edge_tabbar()), 0);
  ASSERT_EQ(model()->rowCount(), 3);
  EXPECT_EQ(model()->columnCount(), LIVE_TRADES_COLUMN_COUNT);
  EXPECT_EQ(model()->headerData(LIVE_TRADES_PL_COLUMN, Qt::Horizontal).toString(), "P/L");
  for (int row = 0; row < 3; ++row) {
    EXPECT_EQ(cell(row, 0), QString::number(tickets[static_cast<std::size_t>(2 - row)])) << row;
    EXPECT_EQ(data(row, 0, Qt::UserRole).toLongLong(),
              tickets[static_cast<std::size_t>(2 - row)]);
    EXPECT_EQ(cell(row, 1), "EURUSD");
    EXPECT_EQ(cell(row, 3), "0.1");
    ASSERT_NE(close_button(row), nullptr);
    EXPECT_TRUE(close_button(row)->isEnabled());
    EXPECT_EQ(close_button(row)->text(), QString::fromUtf8("×"));
  }
  EXPECT_EQ(cell(1, 2), "SELL");
  EXPECT_EQ(cell(0, 2), "BUY");
  EXPECT_EQ(live().status_label()->text(), "Monitoring 3 open position(s).");
  EXPECT_TRUE(live().hint_label()->text().contains(QStringLiteral("Open 3")))
      << live().hint_label()->text().toStdString();
  ASSERT_NE(live().columns_button(), nullptr);
  EXPECT_EQ(live().columns_button()->objectName(), "liveTradesColumnsButton");
  EXPECT_FALSE(table()->verticalHeader()->isVisible());
  EXPECT_EQ(table()->selectionMode(), QAbstractItemView::NoSelection);
  // The account figures are asked for from now on, the dock having been built.
  ASSERT_TRUE(wait_until([&] { return monitor().live_trades_account_info_last_update_ms() > 0; }, 5000));

  // The tab closes it again; the corner button opens the same dock.
  click_live_edge_tab();
  EXPECT_FALSE(dock->isVisible());
  ASSERT_TRUE(window->menus().live_trades_btn()->isEnabled());
  window->menus().live_trades_btn()->click();
  EXPECT_TRUE(dock->isVisible());
  EXPECT_EQ(window->docks().dock_by_edge_tab_key("live"), dock);
}

TEST_F(LiveTradesFixture, CellsShowTheirTextsAndTheProfitItsColour) {
  demo_dock_without_polls();
  show_rows(Json::array({
      Json{
          {"ticket", 0}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.10}, {"profit", 0.0}, {"time", 300}},
      Json{{"ticket", 7}, {"symbol", ""}, {"type", 2}, {"volume", 0.0}, {"profit", 12.5}, {"time", 200}},
      Json{{"position", 8},
           {"symbol", "XAUUSD"},
           {"type", 1},
           {"volume", 2.0},
           {"profit", -3.2},
           {"swap", -0.5},
           {"price_open", 2000.5},
           {"sl", 0},
           {"time", 100}},
  }));
  ASSERT_EQ(model()->rowCount(), 3);
  struct Case {
    int row, column;
    const char* text;
  };
  const Case cases[] = {{0, 0, "-"},     {0, 2, "BUY"}, {0, 3, "0.1"},    {0, 8, "0.00"},   {1, 0, "7"},
                        {1, 1, "-"},     {1, 2, "-"},   {1, 3, "-"},      {1, 8, "+12.50"}, {2, 0, "8"},
                        {2, 2, "SELL"},  {2, 3, "2"},   {2, 4, "2000.5"}, {2, 5, "-"},      {2, 7, "-0.50"},
                        {2, 8, "-3.20"}, {0, 7, "-"},   {2, 9, "-"}};
  for (const Case& c : cases) {
    EXPECT_EQ(cell(c.row, c.column), QString::fromUtf8(c.text)) << c.row << "," << c.column;
    EXPECT_EQ(data(c.row, c.column, Qt::TextAlignmentRole).toInt(), static_cast<int>(Qt::AlignCenter));
    EXPECT_EQ(data(c.row, c.column, Qt::ToolTipRole).toString(), QString::fromUtf8(c.text));
  }
  // Ticket 0 cannot be closed.
  EXPECT_FALSE(close_button(0)->isEnabled());
  EXPECT_TRUE(close_button(1)->isEnabled());
  // The label over the P/L item shows the same text, bold, in the dark theme's colours.
  const struct {
    int row;
    const char* text;
    const char* color;
  } pl[] = {{0, "0.00", nullptr}, {1, "+12.50", "#4ade80"}, {2, "-3.20", "#fb7185"}};
  for (const auto& p : pl) {
    const auto label = pl_label(p.row);
    ASSERT_NE(label, nullptr) << p.row;
    EXPECT_EQ(label->text, p.text);
    EXPECT_TRUE(label->bold);
    EXPECT_EQ(label->color.has_value(), p.color != nullptr) << p.row;
    if (p.color) { EXPECT_TRUE(label->shows(p.color)) << p.row; }
    EXPECT_TRUE(data(p.row, LIVE_TRADES_PL_COLUMN, Qt::FontRole).value<QFont>().bold());
  }

  // The light theme changes the colours, not the texts.
  window->theme_family()._on_theme_toggled(false);
  EXPECT_TRUE(pl_label(1)->shows("#15803d"));
  EXPECT_TRUE(pl_label(2)->shows("#b91c1c"));
  EXPECT_EQ(cell(1, 8), "+12.50");
}

TEST_F(LiveTradesFixture, AnUnchangedRefreshWritesNothingAndAHiddenDockIsLeftAlone) {
  demo_dock_without_polls();
  const Json rows =
      Json::array({Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}, {"time", 2}},
                   Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 1}, {"time", 1}}});
  show_rows(rows);
  ASSERT_EQ(model()->rowCount(), 2);
  QWidget* close_cell = cell_widget(0, LIVE_TRADES_ACTION_COLUMN);
  const long long writes = live().cell_writes();
  const int layouts = live().layout_refreshes();
  monitor().refresh_position_tables();
  EXPECT_EQ(live().cell_writes(), writes);
  EXPECT_EQ(live().layout_refreshes(), layouts);
  EXPECT_EQ(cell_widget(0, LIVE_TRADES_ACTION_COLUMN), close_cell) << "the close cell is reused";

  // A newer update time moves a row up; its close cell follows its ticket.
  Json moved = rows;
  moved[1]["time_update"] = 9;
  show_rows(moved);
  EXPECT_EQ(cell(0, 0), "6");
  EXPECT_EQ(cell_widget(0, LIVE_TRADES_ACTION_COLUMN)->property("ticket").toLongLong(), 6);

  // Hidden, the dock keeps what it showed.
  live().dock()->hide();
  const long long hidden_writes = live().cell_writes();
  show_rows(Json::array({Json{{"ticket", 9}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}}}));
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(model()->rowCount(), 2);
  EXPECT_EQ(live().cell_writes(), hidden_writes);
  // The open call shows what is stored now.
  window->positions_monitor()->open_dock(BottomDock::LiveTrades);
  ASSERT_EQ(model()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "9");

  // Disconnected: no rows, whatever is stored.
  accounts().set_session(Json(), "", 0, 0);
  monitor().refresh_position_tables();
  EXPECT_EQ(model()->rowCount(), 0);
  EXPECT_EQ(live().status_label()->text(), "Not connected to a Trade Account.");
  EXPECT_EQ(live().hint_label()->text(),
            "Select a Trade Account from the Accounts tab and wait for -> Connected.");
}

// Rows written once and kept are written again whenever what they show
// moves: their cells after the rows were dropped and came back, a level or
// profit of the same row, and the profit's colour with its sign.
TEST_F(LiveTradesFixture, KeptRowsAreWrittenAgainWhenWhatTheyShowMoves) {
  demo_dock_without_polls();
  const Json rows = Json::array({Json{{"ticket", 5},
                                      {"symbol", "EURUSD"},
                                      {"type", 0},
                                      {"volume", 1},
                                      {"price_open", 1.1},
                                      {"sl", 1.05},
                                      {"profit", 4.0},
                                      {"time", 2}}});
  show_rows(rows);
  ASSERT_EQ(model()->rowCount(), 1);
  const QVariant green = data(0, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole);
  ASSERT_TRUE(green.isValid());

  accounts().set_session(Json(), "", 0, 0);
  monitor().refresh_position_tables();
  ASSERT_EQ(model()->rowCount(), 0);
  accounts().set_session(Json("demo:1001"), "demo-local", 1, 0);
  show_rows(rows);
  ASSERT_EQ(model()->rowCount(), 1);
  for (int column = 0; column < LIVE_TRADES_ACTION_COLUMN; ++column)
    EXPECT_NE(cell(0, column), "<none>") << column;
  EXPECT_EQ(cell(0, 5), "1.05");
  EXPECT_EQ(data(0, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole), green);
  ASSERT_NE(pl_label(0), nullptr);
  EXPECT_EQ(pl_label(0)->text, "+4.00");

  Json moved = rows;
  moved[0]["sl"] = 1.07;
  moved[0]["profit"] = -2.0;
  show_rows(moved);
  EXPECT_EQ(cell(0, 5), "1.07");
  EXPECT_EQ(cell(0, 8), "-2.00");
  EXPECT_EQ(pl_label(0)->text, "-2.00");
  EXPECT_TRUE(pl_label(0)->shows("#fb7185"));
  EXPECT_NE(data(0, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole), green);

  // The profit pass after a full refresh, and the full refresh after it, agree.
  accounts().live_trade_lists().publish_positions(rows);
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(pl_label(0)->text, "+4.00");
  show_rows(moved);
  EXPECT_EQ(pl_label(0)->text, "-2.00");
  EXPECT_EQ(cell(0, 8), "-2.00");
}

TEST_F(LiveTradesFixture, TheQuotePatchCopiesPricesAndProfitsOntoTheListedRowsOnly) {
  demo_dock_without_polls();
  show_rows(
      Json::array({Json{{"ticket", 5},
                        {"symbol", "EURUSD"},
                        {"type", 0},
                        {"volume", 1},
                        {"profit", 1.0},
                        {"profit_source", "broker"},
                        {"time", 2}},
                   Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 1}, {"time", 1}}}));
  ASSERT_EQ(cell(0, 8), "+1.00");
  const Json patch = Json::array({Json{{"ticket", 5}, {"price_current", 1.2}, {"profit", 25.0}},
                                  Json{{"ticket", 6}, {"profit", -4.0}, {"price_current", 1.3}},
                                  Json{{"ticket", 77}, {"profit", 3.0}}});
  const Json account{{"floating", 21.0}, {"equity", 1021.0}, {"balance", 5.0}};
  // Another account's patch, or one for no key, changes nothing.
  EXPECT_FALSE(
      live()._apply_broker_gateway_quote_pl_update(std::string("trade-account:other"), patch, account));
  EXPECT_FALSE(live()._apply_broker_gateway_quote_pl_update(std::nullopt, patch, account));
  EXPECT_EQ(cell(0, 8), "+1.00");

  const qint64 before = monitor().live_trades_last_update_ms();
  clock.advance_ms(10);
  EXPECT_TRUE(live()._apply_broker_gateway_quote_pl_update(std::string(DEMO_KEY), patch, account));
  const Json stored = *monitor().live_trades_positions();
  ASSERT_EQ(stored.size(), 2u) << "an unknown ticket adds no row";
  EXPECT_EQ(stored[0]["profit"], 25.0);
  EXPECT_EQ(stored[0]["price_current"], 1.2);
  EXPECT_EQ(stored[1]["profit"], -4.0);
  EXPECT_EQ(monitor().live_trades_account_info()["floating"], 21.0);
  EXPECT_EQ(monitor().live_trades_account_info()["equity"], 1021.0);
  EXPECT_FALSE(monitor().live_trades_account_info().contains("balance")) << "the patch carries P/L keys only";
  EXPECT_GT(monitor().live_trades_last_update_ms(), before);
  EXPECT_EQ(cell(0, 8), "+25.00");
  EXPECT_EQ(pl_label(1)->text, "-4.00");
  EXPECT_EQ(model()->rowCount(), 2);

  // The same patch again changes nothing; an empty profit keeps the old,
  // an empty source clears.
  EXPECT_FALSE(live()._apply_broker_gateway_quote_pl_update(std::string(DEMO_KEY), patch, account));
  EXPECT_TRUE(live()._apply_broker_gateway_quote_pl_update(
      std::string(DEMO_KEY), Json::array({Json{{"ticket", 5}, {"profit", ""}, {"profit_source", ""}}}),
      Json()));
  EXPECT_EQ((*monitor().live_trades_positions())[0]["profit"], 25.0);
  EXPECT_EQ((*monitor().live_trades_positions())[0]["profit_source"], "");
}

// The monitor announces a quote patch; the window hands its rows to the
// chart lines of the same account, whose profit follows the quote.
TEST_F(LiveTradesFixture, AQuotePatchReachesTheChartLinesProfitOfItsAccountOnly) {
  demo_dock_without_polls();
  const Json row{{"ticket", 5},  {"symbol", "EURUSD"}, {"type", 0},   {"volume", 1},
                 {"price_open", 1.1}, {"sl", 1.09},  {"tp", 1.12}, {"profit", 1.0}, {"time", 2}};
  show_rows(Json::array({row}));
  TradeRays& rays = window->trade_rays();
  ASSERT_TRUE(rays.upsert_position_cache_for_chart(1, row, DEMO_KEY));
  const auto line_profit = [&] {
    const Json* meta = TradeRaysTestAccess::meta(rays, 1, trade_rays::make_uid(DEMO_KEY, 5));
    return meta ? meta->value("profit", Json()) : Json();
  };
  ASSERT_EQ(line_profit(), 1.0);
  QSignalSpy patched(&monitor(), &PositionsMonitor::quote_patched);

  // Another account's patch reaches neither the rows nor the lines.
  const Json patch = Json::array({Json{{"ticket", 5}, {"price_current", 1.2}, {"profit", 25.0}}});
  EXPECT_FALSE(live()._apply_broker_gateway_quote_pl_update(std::string("trade-account:other"), patch, Json()));
  EXPECT_EQ(patched.count(), 0);
  EXPECT_EQ(line_profit(), 1.0);

  EXPECT_TRUE(live()._apply_broker_gateway_quote_pl_update(std::string(DEMO_KEY), patch, Json()));
  ASSERT_EQ(patched.count(), 1);
  EXPECT_EQ(patched[0][1].toString().toStdString(), DEMO_KEY);
  EXPECT_EQ(line_profit(), 25.0);
  EXPECT_EQ(cell(0, 8), "+25.00");
}

TEST_F(LiveTradesFixture, TheProfitRefreshSkipsARowWhoseTicketMoved) {
  demo_dock_without_polls();
  show_rows(Json::array(
      {Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}, {"profit", 1.0}, {"time", 2}},
       Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 1}, {"profit", 2.0}, {"time", 1}}}));
  // Ticket 6 is newer now, but only the full refresh moves rows.
  accounts().live_trade_lists().publish_positions(Json::array(
      {Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}, {"profit", 9.0}, {"time", 2}},
       Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 1}, {"profit", 8.0}, {"time", 3}}}));
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(cell(0, 0), "5");
  EXPECT_EQ(cell(0, 8), "+1.00") << "row 0 shows ticket 5, the copy's first is 6";
  EXPECT_EQ(cell(1, 8), "+2.00");
  monitor().refresh_position_tables();
  EXPECT_EQ(cell(0, 0), "6");
  EXPECT_EQ(cell(0, 8), "+8.00");
}

// The profit pass remembers what it wrote into each P/L cell and skips a
// cell that already shows its text and colour. What it leaves must be what
// a fresh write leaves, through sign flips, theme changes and a cell whose
// widget was replaced behind its back.
TEST_F(LiveTradesFixture, TheProfitRefreshLeavesEachProfitCellAsAFreshWriteWould) {
  demo_dock_without_polls();
  const auto rows = [](double a, double b) {
    return Json::array(
        {Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}, {"profit", a}, {"time", 2}},
         Json{{"ticket", 6}, {"symbol", "EURUSD"}, {"type", 1}, {"volume", 1}, {"profit", b}, {"time", 1}}});
  };
  show_rows(rows(1.0, -1.0));
  ASSERT_EQ(model()->rowCount(), 2);
  const auto expect_cell = [&](int row, const char* text, const char* color, const char* where) {
    ASSERT_LT(row, model()->rowCount()) << where;
    EXPECT_EQ(cell(row, LIVE_TRADES_PL_COLUMN), QString::fromLatin1(text)) << where << " row " << row;
    EXPECT_EQ(data(row, LIVE_TRADES_PL_COLUMN, Qt::ToolTipRole).toString(), QString::fromLatin1(text))
        << where << " row " << row;
    const QVariant foreground = data(row, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole);
    EXPECT_EQ(foreground.isValid(), color != nullptr) << where << " row " << row;
    if (color) {
      EXPECT_EQ(foreground.value<QBrush>().color(), QColor(QString::fromLatin1(color)))
          << where << " row " << row;
    }
    const auto label = pl_label(row);
    ASSERT_NE(label, nullptr) << where;
    EXPECT_EQ(label->text, QString::fromLatin1(text)) << where << " row " << row;
    EXPECT_EQ(label->color.has_value(), color != nullptr) << where << " row " << row;
    if (color) { EXPECT_TRUE(label->shows(color)) << where << " row " << row; }
  };
  // Each pass tells the table's views of every cell it wrote.
  const auto quote = [&](const Json& stored) {
    std::vector<QString> before;
    for (int row = 0; row < model()->rowCount(); ++row) before.push_back(cell(row, LIVE_TRADES_PL_COLUMN));
    QSignalSpy told(table()->model(), &QAbstractItemModel::dataChanged);
    accounts().live_trade_lists().publish_positions(stored);
    live()._refresh_live_trades_quote_pl_cells();
    for (int row = 0; row < static_cast<int>(before.size()); ++row) {
      if (cell(row, LIVE_TRADES_PL_COLUMN) == before[static_cast<std::size_t>(row)]) continue;
      bool covered = false;
      for (const QList<QVariant>& notice : told) {
        const auto top = notice[0].value<QModelIndex>();
        const auto bottom = notice[1].value<QModelIndex>();
        covered =
            covered || (top.row() <= row && row <= bottom.row() && top.column() <= LIVE_TRADES_PL_COLUMN &&
                        LIVE_TRADES_PL_COLUMN <= bottom.column());
      }
      EXPECT_TRUE(covered) << "row " << row << " changed unannounced";
    }
  };
  struct Step {
    double a, b;
    bool light;
    const char *text_a, *color_a, *text_b, *color_b;
  };
  const Step steps[] = {
      {2.0, -2.0, false, "+2.00", "#4ade80", "-2.00", "#fb7185"},  // texts move, colours stay
      {-2.0, 0.0, false, "-2.00", "#fb7185", "0.00", nullptr},     // signs flip and vanish
      {-2.0, 0.0, true, "-2.00", "#b91c1c", "0.00", nullptr},      // the theme alone
      {3.0, 1e-13, true, "+3.00", "#15803d", "0.00", nullptr},     // what reads 0.00 has no colour
      {3.0, 4.0, false, "+3.00", "#4ade80", "+4.00", "#4ade80"},
  };
  for (const Step& step : steps) {
    if (step.light != (window->theme_family().mode() == "light")) {
      window->theme_family()._on_theme_toggled(!step.light);
      quote(rows(9.0, 9.0));  // the theme's full refresh has what was stored before
    }
    quote(rows(step.a, step.b));
    expect_cell(0, step.text_a, step.color_a, step.text_a);
    expect_cell(1, step.text_b, step.color_b, step.text_b);
  }

  // The same profit again leaves the cell as it is.
  quote(rows(3.0, 4.0));
  expect_cell(0, "+3.00", "#4ade80", "same profit");
  // A row whose cells were made again with the same texts is written.
  accounts().set_session(Json(), "", 0, 0);
  monitor().refresh_position_tables();
  ASSERT_EQ(model()->rowCount(), 0);
  accounts().set_session(Json("demo:1001"), "demo-local", 1, 0);
  show_rows(rows(3.0, 4.0));
  quote(rows(-3.0, 4.0));
  expect_cell(0, "-3.00", "#fb7185", "rebuilt row");
  expect_cell(1, "+4.00", "#4ade80", "rebuilt row");

  // Forty rows, most out of view: the pass owes their labels, and each one
  // is written before it can be seen or read. Row i's profit is base + i.
  const auto many = [](double base, int order) { return forty_rows(base, 1.0, order); };
  struct Fresh {
    std::string text;
    const char* color;
  };
  const auto fresh = [&](double profit) {
    const bool light = window->theme_family().mode() == "light";
    const std::optional<bool> sign = live_trades_profit_sign(Json(profit));
    return Fresh{live_trades_money_text(Json(profit)), !sign   ? nullptr
                                                       : *sign ? (light ? "#15803d" : "#4ade80")
                                                               : (light ? "#b91c1c" : "#fb7185")};
  };
  // The rows as the screen shows them, read without the dock's help.
  const auto expect_shown = [&](int first, int last, double base, const char* where) {
    for (int row = first; row <= last; ++row) {
      const Fresh want = fresh(base + (cell(row, 0).toInt() - 100));
      const auto label = shown_label(row);
      ASSERT_NE(label, nullptr) << where;
      EXPECT_EQ(label->text.toStdString(), want.text) << where << " row " << row;
      EXPECT_EQ(label->color.has_value(), want.color != nullptr) << where << " row " << row;
      if (want.color) { EXPECT_TRUE(label->shows(want.color)) << where << " row " << row; }
    }
  };
  const auto expect_read = [&](double base, const char* where) {
    for (int row = 0; row < model()->rowCount(); ++row) {
      const Fresh want = fresh(base + (cell(row, 0).toInt() - 100));
      expect_cell(row, want.text.c_str(), want.color, where);
    }
  };
  QScrollBar* bar = table()->verticalScrollBar();
  show_rows(many(-20.0, 1));
  ASSERT_EQ(model()->rowCount(), 40);
  bar->setValue(0);
  const auto [top, bottom] = rows_in_view();
  ASSERT_EQ(top, 0);
  ASSERT_LT(bottom, 30) << "rows must be out of view";
  quote(many(-10.5, 1));
  expect_shown(top, bottom, -10.5, "in view");
  // A row out of view answers the quote too.
  for (int row = bottom + 1; row < 40; ++row) {
    const Fresh want = fresh(-10.5 + row);
    EXPECT_EQ(cell(row, LIVE_TRADES_PL_COLUMN).toStdString(), want.text) << "row " << row;
    EXPECT_EQ(data(row, LIVE_TRADES_PL_COLUMN, Qt::ToolTipRole).toString().toStdString(), want.text)
        << "row " << row;
    EXPECT_EQ(data(row, LIVE_TRADES_PL_COLUMN, Qt::ForegroundRole).isValid(), want.color != nullptr)
        << "row " << row;
  }
  // Scrolled into view.
  bar->setValue(bar->maximum());
  const auto [low_top, low_bottom] = rows_in_view();
  ASSERT_GT(low_top, bottom);
  expect_shown(low_top, low_bottom, -10.5, "scrolled");
  // Rows made lower, so more come into view: written before they are painted.
  bar->setValue(0);
  quote(many(-15.0, 1));
  table()->verticalHeader()->setDefaultSectionSize(table()->verticalHeader()->defaultSectionSize() / 2);
  table()->viewport()->repaint();
  const auto [short_top, short_bottom] = rows_in_view();
  ASSERT_GT(short_bottom, bottom);
  expect_shown(short_top, short_bottom, -15.0, "lower rows");
  // The dock's content hidden (as behind another dock's tab), the table
  // made taller meanwhile and the content shown again.
  quote(many(-25.0, 1));
  live().dock()->widget()->hide();
  table()->setMinimumHeight(table()->height() * 2);
  live().dock()->widget()->show();
  // Only the layouts: showing the dock's content starts a poll of the demo account.
  for (int i = 0; i < 3; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  ASSERT_EQ(model()->rowCount(), 40);
  const auto [shown_top, shown_bottom] = rows_in_view();
  ASSERT_GT(shown_bottom, short_bottom);
  expect_shown(shown_top, shown_bottom, -25.0, "shown again");
  // Newer times turn the order round in the full refresh, over owed cells.
  quote(many(-5.0, 1));
  show_rows(many(-5.0, -1));
  ASSERT_EQ(cell(0, 0), "139");
  expect_shown(rows_in_view().first, rows_in_view().second, -5.0, "re-sorted");
  // Every cell read through the dock is the fresh one, in view or not.
  quote(many(-7.0, -1));
  expect_read(-7.0, "read");
}

// The window's quote patch over forty rows, most out of view, and the
// table's own wheel scrolling them in: every row that comes into view shows
// the patched profit by the time it is painted, and a quote after it too.
TEST_F(LiveTradesFixture, RowsScrolledIntoViewShowTheQuotesTheyMissedOutOfView) {
  demo_dock_without_polls();
  show_rows(forty_rows(1.0, 0.0, 1));
  ASSERT_EQ(model()->rowCount(), 40);
  const auto patch = [&](double base) {
    Json quotes = Json::array();
    for (int i = 0; i < 40; ++i) quotes.push_back(Json{{"ticket", 100 + i}, {"profit", base - i}});
    ASSERT_TRUE(live()._apply_broker_gateway_quote_pl_update(std::string(DEMO_KEY), quotes, Json()));
  };
  const auto expect_view = [&](double base, const char* where) {
    const auto [first, last] = rows_in_view();
    ASSERT_GE(first, 0) << where;
    for (int row = first; row <= last; ++row) {
      const double profit = base - (cell(row, 0).toInt() - 100);
      EXPECT_EQ(shown_label(row)->text.toStdString(), live_trades_money_text(Json(profit)))
          << where << " row " << row;
      EXPECT_EQ(shown_label(row)->shows("#fb7185"), profit < 0)
          << where << " row " << row;
    }
  };
  QCoreApplication::processEvents();  // the view lays the rows out
  patch(20.0);
  ASSERT_LT(rows_in_view().second, 30) << "rows must be out of view";
  expect_view(20.0, "patched");
  QWidget* viewport = table()->viewport();
  QScrollBar* bar = table()->verticalScrollBar();
  double base = 20.0;
  for (int turn = 0; turn < 40 && bar->value() < bar->maximum(); ++turn) {
    const QPoint at = viewport->rect().center();
    QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(viewport, &wheel);
    viewport->repaint();
    expect_view(base, "wheel");
    if (turn == 1) {
      base = 10.0;
      patch(base);
      expect_view(base, "patched while scrolled");
    }
  }
  EXPECT_EQ(bar->value(), bar->maximum());
  EXPECT_EQ(rows_in_view().second, 39);
}

// The profit pass reads each shown row's stored row from where it found it
// while the order key holds; stored rows that swap places break the key.
TEST_F(LiveTradesFixture, TheProfitRefreshFollowsStoredRowsThatSwapPlaces) {
  demo_dock_without_polls();
  const auto row = [](long long ticket, double profit, int time) {
    return Json{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", 0},
                {"volume", 1},      {"profit", profit},   {"time", time}};
  };
  show_rows(Json::array({row(5, 1.0, 2), row(6, 2.0, 1)}));
  accounts().live_trade_lists().publish_positions(Json::array({row(5, 3.0, 2), row(6, 4.0, 1)}));
  live()._refresh_live_trades_quote_pl_cells();
  ASSERT_EQ(cell(0, 8), "+3.00");
  ASSERT_EQ(cell(1, 8), "+4.00");
  accounts().live_trade_lists().publish_positions(Json::array({row(6, 8.0, 1), row(5, 7.0, 2)}));
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(cell(0, 0), "5");
  EXPECT_EQ(cell(0, 8), "+7.00");
  EXPECT_EQ(cell(1, 8), "+8.00");
  EXPECT_EQ(pl_label(0)->text, "+7.00");
  // The next pass on the swapped rows reads them where they are now.
  accounts().live_trade_lists().publish_positions(Json::array({row(6, 8.5, 1), row(5, 7.5, 2)}));
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(cell(0, 8), "+7.50");
  EXPECT_EQ(cell(1, 8), "+8.50");
  // A time that moves breaks it too: the rows stay until the full refresh.
  accounts().live_trade_lists().publish_positions(Json::array({row(6, 9.0, 3), row(5, 1.5, 2)}));
  live()._refresh_live_trades_quote_pl_cells();
  EXPECT_EQ(cell(0, 8), "+7.50") << "row 0 shows ticket 5, the copy's first is 6";
  monitor().refresh_position_tables();
  EXPECT_EQ(cell(0, 0), "6");
  EXPECT_EQ(cell(0, 8), "+9.00");
  EXPECT_EQ(cell(1, 8), "+1.50");
}

// ---- the broker gateway's quote on the real window

bool stream_send(test::LoopbackGatewaySession& session, const Json& message) {
  const qint64 before = broker_gateway_stream_snapshot(session.key.data).value("last_update_ms", 0LL);
  session.gateway.send(test::GatewayRole::stream, message);
  return wait_until(
      [&] { return broker_gateway_stream_snapshot(session.key.data).value("last_update_ms", 0LL) > before; },
      8000);
}

TEST_F(LiveTradesFixture, AStreamedQuotePastTheTakeProfitShowsTheRowClosingUntilTheBrokerAnswers) {
  // The trading backend asks the real client whether the session is live.
  struct RealSessions {
    std::shared_ptr<const BrokerGatewaySessions> previous =
        install_broker_gateway_sessions(std::make_shared<BrokerGatewaySocketSessions>());
    ~RealSessions() { (void)install_broker_gateway_sessions(previous); }
  } real_sessions;
  test::LoopbackGatewaySession gateway({}, true, Json{{"broker_utc_offset_sec", 0}});
  ASSERT_TRUE(gateway.ready()) << gateway.key.error;
  (void)accounts()._set_selected_trade_account_state("broker:local:4", false);
  accounts().set_session(Json(gateway.key.data), "broker-gateway", 443, 4);
  const auto poll = [&] { monitor()._schedule_live_trades_poll(true, false); };
  poll();
  const auto row = [](long long ticket, double tp) {
    return Json{{"ticket", ticket}, {"symbol", "EURUSD"},   {"type", 0}, {"volume", 0.1}, {"price_open", 1.1},
                {"tp", tp},         {"time", 1000 + ticket}};
  };
  ASSERT_TRUE(stream_send(gateway, Json{{"type", "snapshot"},
                                        {"authoritative", true},
                                        {"positions", Json::array({row(101, 1.105), row(102, 1.2)})},
                                        {"state", {{"balance", 1000.0}}}}));
  poll();
  window->positions_monitor()->open_dock(BottomDock::LiveTrades);
  ASSERT_EQ(model()->rowCount(), 2) << live().status_label()->text().toStdString();
  EXPECT_EQ(cell(0, 0), "102");
  EXPECT_EQ(close_button(1)->text(), QString::fromUtf8("×"));

  // A quote valued the rows; one past 101's take profit shows it closing.
  ASSERT_TRUE(
      stream_send(gateway, Json{{"type", "quote.tick"}, {"symbol", "EURUSD"}, {"quote", {{"bid", 1.104}}}}));
  poll();
  EXPECT_EQ(cell(1, 8), "+40.00");
  ASSERT_TRUE(stream_send(gateway,
                          Json{{"type", "quote.tick"}, {"symbol", "EURUSD"}, {"quote", {{"bid", 1.10501}}}}));
  poll();
  ASSERT_EQ(model()->rowCount(), 2);
  EXPECT_EQ(close_button(1)->text(), QString::fromUtf8("…"));
  EXPECT_FALSE(close_button(1)->isEnabled());
  EXPECT_TRUE(close_button(0)->isEnabled());
  EXPECT_FALSE(monitor()._position_close_hold_active(101)) << "no close is taken for granted";

  // The broker closes it: the row goes.
  ASSERT_TRUE(stream_send(gateway, Json{{"type", "position.closed"}, {"ticket", 101}}));
  poll();
  ASSERT_EQ(model()->rowCount(), 1);
  EXPECT_EQ(cell(0, 0), "102");

  // 102 crossed, and the broker never closes it: after 5 s it shows open again.
  ASSERT_TRUE(
      stream_send(gateway, Json{{"type", "quote.tick"}, {"symbol", "EURUSD"}, {"quote", {{"bid", 1.2001}}}}));
  poll();
  EXPECT_EQ(close_button(0)->text(), QString::fromUtf8("…"));
  clock.advance_ms(GATEWAY_QUOTE_CLOSE_MARK_MS - 100);
  poll();
  EXPECT_EQ(close_button(0)->text(), QString::fromUtf8("…"));
  clock.advance_ms(100);
  poll();
  ASSERT_EQ(model()->rowCount(), 1);
  EXPECT_EQ(close_button(0)->text(), QString::fromUtf8("×"));
  EXPECT_TRUE(close_button(0)->isEnabled());
  EXPECT_FALSE(monitor().live_trades_positions()->at(0).contains(GATEWAY_QUOTE_CLOSING_FIELD));
  // The next tick past the same level leaves it open.
  ASSERT_TRUE(
      stream_send(gateway, Json{{"type", "quote.tick"}, {"symbol", "EURUSD"}, {"quote", {{"bid", 1.2002}}}}));
  poll();
  EXPECT_EQ(close_button(0)->text(), QString::fromUtf8("×"));
}

// ---- the close button under the user's press

// Two demo positions listed; the older one's button is the second row's.
struct LiveTradesCloseFixture : LiveTradesFixture {
  void SetUp() override {
    LiveTradesFixture::SetUp();
    const qint64 now_s = clock.wall_ms() / 1000;
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});
    older = open_position();
    newer = open_position();
    accounts()._select_trade_account_demo("1001");
    window->positions_monitor()->open_dock(BottomDock::LiveTrades);
    ASSERT_TRUE(wait_until([&] { return model()->rowCount() == 2 && close_button(1); }, 5000));
    ASSERT_EQ(cell(1, 0), QString::number(older));
  }
  // A second after the last, so the open times order the rows.
  long long open_position() {
    const qint64 second = _now_pair().first;
    if (opened_ && !wait_until([&] { return _now_pair().first > second; }, 3000)) return 0;
    opened_ = true;
    const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1);
    EXPECT_TRUE(order.ok) << order.error;
    return order.data.value("position", 0LL);
  }
  bool open(long long ticket) {
    const Result<Json> rows = demo_positions_list_call("demo:1001");
    for (const Json& row : rows.ok&& rows.data.is_array() ? rows.data : Json::array())
      if (row.value("ticket", 0LL) == ticket) return true;
    return false;
  }
  // The table as a poll brings it: what the broker holds now.
  void poll_until(const std::function<bool()>& done) {
    ASSERT_TRUE(wait_until(
        [&] {
          monitor()._schedule_live_trades_poll(true);
          return done();
        },
        5000));
  }

  std::string status_message() { return window->statusBar()->currentMessage().toStdString(); }

  long long older = 0;
  long long newer = 0;
  bool opened_ = false;
};

// A press on a close button, then a refresh before its release that takes
// the row above away (its position closed at the broker): the release still
// lands on the button pressed, and the close it asks is of the position that
// button showed.
TEST_F(LiveTradesCloseFixture, ARefreshDuringThePressKeepsTheButtonUnderIt) {
  QPointer<QPushButton> pressed = close_button(1);
  ASSERT_TRUE(pressed && pressed->isEnabled());
  // Pressed where it is drawn, once the table has laid out its rows and the
  // window its dock: a summary line that came longer asks the dock for more
  // height, and the window's grant of it, a few turns on, moves the rows up.
  // No user's press comes before those turns; this one waits for them too:
  // the dock holds what its content asks, and a turn left the button put.
  std::optional<QPoint> seen;
  ASSERT_TRUE(wait_until(
      [&] {
        const QPoint at = pressed->mapToGlobal(pressed->rect().center());
        const bool put = seen == at;
        seen = at;
        const QWidget* content = live().dock()->widget();
        return put && content->height() >= content->minimumSizeHint().height() && pressed->isVisible() &&
               table()
                   ->visualRect(model()->index(1, LIVE_TRADES_ACTION_COLUMN))
                   .contains(pressed->parentWidget()->geometry());
      },
      5000));
  const QPoint under = pressed->mapToGlobal(pressed->rect().center());
  QTest::mousePress(pressed, Qt::LeftButton, {}, pressed->rect().center());
  ASSERT_TRUE(pressed->isDown());
  ASSERT_TRUE(demo_position_close_call("demo:1001", newer).ok);
  poll_until([&] { return monitor().live_trades_positions()->size() == 1; });
  // The pointer has not moved; the button it went down on takes the release.
  ASSERT_FALSE(pressed.isNull());
  QTest::mouseRelease(pressed, Qt::LeftButton, {}, pressed->mapFromGlobal(under));
  ASSERT_TRUE(wait_until([&] { return !open(older); }, 5000)) << status_message();
  // The refresh it waited for comes after the release.
  poll_until([&] { return model()->rowCount() == 0; });
}

// A row comes with its wired button in the same turn: the first press a
// user can make after the row appeared already closes its position.
TEST_F(LiveTradesCloseFixture, ANewRowsButtonClosesItsPositionAtTheFirstTurn) {
  // Whether the row's button was there at that turn; the click itself
  // replaces it by the in-flight cell, so no pointer to it outlives the turn.
  bool pressed_at_first_turn = false;
  long long row_ticket = 0;
  QObject::connect(
      model(), &QAbstractItemModel::rowsInserted, table(),
      [&](const QModelIndex&, int row, int) {
        // The earliest an input event can be handled after the insertion.
        QTimer::singleShot(0, table(), [&, row] {
          QPushButton* first = close_button(row);
          row_ticket = data(row, 0, Qt::UserRole).toLongLong();
          pressed_at_first_turn = first != nullptr;
          if (first) QTest::mouseClick(first, Qt::LeftButton, {}, first->rect().center());
        });
      },
      Qt::SingleShotConnection);
  const long long newest = open_position();
  poll_until([&] { return row_ticket != 0; });
  ASSERT_TRUE(pressed_at_first_turn);
  EXPECT_EQ(row_ticket, newest);
  ASSERT_TRUE(wait_until([&] { return !open(newest); }, 5000)) << status_message();
  EXPECT_TRUE(open(older));
}

}  // namespace live_trades_dock_test
}  // namespace vantrel
