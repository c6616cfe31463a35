// The Live Trades dock built alone, as the window builds it but with no
// window: its real store, a main window frame for its dock, and the demo
// broker's positions as a poll would publish them. The close cells the test
// hands it close the position at the demo broker.
#include "ui/positions/live_trades_dock.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "support/plain_trade_dock_frame.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"

namespace vantrel {
namespace live_trades_dock_alone_test {

constexpr const char* SESSION = "demo:1001";
constexpr const char* KEY = "trade-account:vantrel:demo:1001";

// What the monitor would have published after a poll of the demo account.
struct DemoPositions final : LiveTradesSources {
  std::shared_ptr<const Json> stored = std::make_shared<const Json>(Json::array());
  Json account = Json::object();
  std::set<long long> closing;
  int polls = 0;
  bool built = false;
  std::vector<std::pair<Json, std::string>> patched;

  // A poll: the broker's list, published.
  void poll() {
    const Result<Json> listed = demo_positions_list_call(SESSION);
    ASSERT_TRUE(listed.ok) << listed.error;
    stored = std::make_shared<const Json>(listed.data);
  }

  std::optional<std::string> monitor_account_key() override { return std::string(KEY); }
  std::shared_ptr<const Json> positions() const override { return stored; }
  std::shared_ptr<const Json> pending_orders() const override { return nullptr; }
  Json account_info() const override { return account; }
  std::optional<std::string> snapshot_account_key() const override { return std::string(KEY); }
  std::string last_error() const override { return {}; }
  qint64 last_update_ms() const override { return QDateTime::currentMSecsSinceEpoch(); }
  qint64 account_info_last_update_ms() const override { return 0; }
  void store_quote_patch(Json positions, Json info) override {
    stored = std::make_shared<const Json>(std::move(positions));
    account = std::move(info);
  }
  void schedule_poll() override { ++polls; }
  void dock_built() override { built = true; }
  bool connected() override { return true; }
  Json display_positions(const Json& rows, const std::optional<std::string>&) override { return rows; }
  Json broker_time(const std::string&) override { return Json(); }
  Json symbol_trade_math(const std::string&) override { return Json::object(); }
  bool close_inflight(long long ticket) override { return closing.count(ticket) > 0; }
  void positions_patched(const Json& positions, const std::string& key) override {
    patched.emplace_back(positions, key);
  }
};

// The close cell as the window's docks make it: its button closes the position at the demo broker.
struct DemoCloseCells final : LiveTradesDockLook {
  explicit DemoCloseCells(std::vector<Result<Json>>& closes) : closes_(closes) {}
  void style_dock() override {}
  QWidget* make_close_cell(long long ticket, const QString& symbol, bool inflight) override {
    auto* wrap = new QWidget;
    wrap->setProperty("ticket", ticket);
    wrap->setProperty("symbol", symbol);
    wrap->setProperty("inflight", inflight);
    auto* button = new QPushButton(inflight ? QString::fromUtf8("…") : QString::fromUtf8("×"), wrap);
    button->setEnabled(ticket > 0 && !inflight);
    (new QHBoxLayout(wrap))->addWidget(button);
    QObject::connect(button, &QPushButton::clicked, [this, ticket, symbol] {
      closes_.push_back(demo_position_close_call(SESSION, ticket, symbol.toStdString()));
    });
    return wrap;
  }
  std::vector<Result<Json>>& closes_;
};

struct LiveTradesDockAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    const qint64 now_s = QDateTime::currentMSecsSinceEpoch() / 1000;
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});

    LiveTradesDock::Dependencies d;
    d.window = &frame;
    d.store = store.get();
    d.sources = sources;
    d.frame = std::make_shared<test::PlainTradeDockFrame>(prompts);
    d.look = std::make_shared<DemoCloseCells>(closes);
    d.placement.show_dock = [this](QDockWidget* shown) {
      frame.addDockWidget(Qt::BottomDockWidgetArea, shown);
      shown->show();
    };
    dock = std::make_unique<LiveTradesDock>(std::move(d));
    frame.resize(1200, 600);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  void TearDown() override {
    dock.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  long long buy() {
    const Result<Json> order = demo_order_create_call(SESSION, "EURUSD", "buy", 0.1);
    EXPECT_TRUE(order.ok) << order.error;
    return order.data.value("position", 0LL);
  }
  // A poll of the broker and the dock's refresh after it, as the monitor runs them.
  void poll_and_refresh() {
    sources->poll();
    dock->_refresh_live_trades_window();
  }
  LiveTradesTableModel& model() { return *dock->model(); }
  QString cell(int row, int column) { return model().index(row, column).data().toString(); }
  int row_of(long long ticket) {
    for (int row = 0; row < model().rowCount(); ++row)
      if (model().row(row)->ticket == ticket) return row;
    return -1;
  }
  QWidget* close_cell(long long ticket) {
    return dock->table()->indexWidget(model().index(row_of(ticket), LIVE_TRADES_ACTION_COLUMN));
  }

  test::FakePrompts prompts;
  QMainWindow frame;
  std::shared_ptr<DemoPositions> sources = std::make_shared<DemoPositions>();
  std::unique_ptr<LiveTradesDock> dock;
  std::vector<Result<Json>> closes;
};

TEST_F(LiveTradesDockAlone, ABrokerPollChangesOnlyTheRowsThatMovedAndTheCloseCellsFollowTheirPositions) {
  const std::vector<long long> tickets = {buy(), buy(), buy()};
  sources->poll();
  dock->_open_live_trades_window();
  ASSERT_NE(dock->dock(), nullptr);
  EXPECT_TRUE(sources->built);
  EXPECT_EQ(sources->polls, 1) << "the open call forces a poll";
  ASSERT_EQ(model().rowCount(), 3);
  EXPECT_EQ(dock->status_label()->text(), "Monitoring 3 open position(s).");
  std::map<long long, QWidget*> cells;
  for (const long long ticket : tickets) {
    ASSERT_GE(row_of(ticket), 0) << ticket;
    EXPECT_EQ(cell(row_of(ticket), 1), "EURUSD");
    EXPECT_EQ(cell(row_of(ticket), 2), "BUY");
    cells[ticket] = close_cell(ticket);
    ASSERT_NE(cells[ticket], nullptr);
    EXPECT_EQ(cells[ticket]->property("ticket").toLongLong(), ticket);
  }
  const auto same_cells = [&](const char* where) {
    for (const auto& [ticket, widget] : cells)
      if (row_of(ticket) >= 0) { EXPECT_EQ(close_cell(ticket), widget) << where << " ticket " << ticket; }
  };

  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
  QSignalSpy removed(&model(), &QAbstractItemModel::rowsRemoved);
  QSignalSpy inserted(&model(), &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&model(), &QAbstractItemModel::modelReset);
  // An unchanged poll tells the views nothing.
  poll_and_refresh();
  EXPECT_EQ(changed.count(), 0);

  // A stop moved at the broker: that row alone.
  const long long moved = tickets[1];
  ASSERT_TRUE(demo_position_modify_call(SESSION, moved, "EURUSD", Json(1.05)).ok);
  poll_and_refresh();
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().row(), row_of(moved));
  EXPECT_EQ(changed[0][1].value<QModelIndex>().row(), row_of(moved));
  EXPECT_EQ(cell(row_of(moved), 5), "1.05");
  same_cells("moved stop");

  // Its X closes it at the broker; the next poll drops the row.
  auto* button = close_cell(moved)->findChild<QPushButton*>();
  ASSERT_TRUE(button && button->isEnabled());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(closes.size(), 1u);
  EXPECT_TRUE(closes[0].ok) << closes[0].error;
  poll_and_refresh();
  ASSERT_EQ(model().rowCount(), 2);
  EXPECT_EQ(row_of(moved), -1);
  EXPECT_EQ(removed.count(), 1);
  EXPECT_EQ(dock->status_label()->text(), "Monitoring 2 open position(s).");
  same_cells("closed");

  // A new Buy comes in as one row with its own close cell.
  const long long added = buy();
  poll_and_refresh();
  ASSERT_EQ(model().rowCount(), 3);
  EXPECT_EQ(inserted.count(), 1);
  ASSERT_NE(close_cell(added), nullptr);
  EXPECT_EQ(close_cell(added)->property("ticket").toLongLong(), added);
  same_cells("added");

  // A close on its way shows on that row's cell alone.
  sources->closing.insert(tickets[0]);
  poll_and_refresh();
  EXPECT_NE(close_cell(tickets[0]), cells[tickets[0]]);
  EXPECT_TRUE(close_cell(tickets[0])->property("inflight").toBool());
  EXPECT_FALSE(close_cell(tickets[0])->findChild<QPushButton*>()->isEnabled());
  EXPECT_EQ(close_cell(tickets[2]), cells[tickets[2]]);
  EXPECT_EQ(reset.count(), 0) << "no poll resets the table";
}

TEST_F(LiveTradesDockAlone, AQuotePatchOfTheMonitoredAccountSetsTheProfitsAndHandsThePositionsOn) {
  const long long ticket = buy();
  sources->poll();
  dock->_open_live_trades_window();
  ASSERT_EQ(model().rowCount(), 1);
  const Json quote = Json::array({Json{{"ticket", ticket}, {"profit", 12.5}, {"price_current", 1.1125}}});
  EXPECT_FALSE(dock->_apply_broker_gateway_quote_pl_update(std::string("trade-account:other"), quote, Json()));
  EXPECT_TRUE(sources->patched.empty());

  QSignalSpy changed(&model(), &QAbstractItemModel::dataChanged);
  ASSERT_TRUE(dock->_apply_broker_gateway_quote_pl_update(std::string(KEY), quote, Json{{"floating", 12.5}}));
  EXPECT_EQ(sources->stored->at(0).at("profit"), 12.5);
  EXPECT_EQ(sources->account.value("floating", 0.0), 12.5);
  ASSERT_EQ(sources->patched.size(), 1u);
  EXPECT_EQ(sources->patched[0].second, KEY);
  EXPECT_EQ(cell(0, LIVE_TRADES_PL_COLUMN), "+12.50");
  EXPECT_EQ(model().index(0, LIVE_TRADES_PL_COLUMN).data(Qt::ForegroundRole).value<QBrush>().color(),
            QColor("#4ade80"));
  // Only the P/L cell is announced.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed[0][0].value<QModelIndex>().column(), LIVE_TRADES_PL_COLUMN);
  EXPECT_EQ(changed[0][1].value<QModelIndex>().column(), LIVE_TRADES_PL_COLUMN);
}

// The application's style sheet colours every item; the P/L text is painted
// in its own colour all the same, and without one in the widgets' text colour.
TEST_F(LiveTradesDockAlone, TheProfitIsPaintedInItsColourOverTheStyleSheets) {
  (void)buy();
  sources->poll();
  dock->_open_live_trades_window();
  ASSERT_EQ(model().rowCount(), 1);
  QTableView* table = dock->table();
  table->setStyleSheet(QStringLiteral("QTableView::item{color:#123456;}"));
  table->setPalette([&] {
    QPalette p = table->palette();
    p.setColor(QPalette::WindowText, QColor("#abcdef"));
    return p;
  }());
  const long long ticket = model().row(0)->ticket;
  const auto painted = [&](int column, const char* hex) {
    QCoreApplication::processEvents();
    const QImage image = table->viewport()->grab(table->visualRect(model().index(0, column))).toImage();
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (image.pixelColor(x, y) == QColor(QString::fromLatin1(hex))) return true;
    return false;
  };
  const auto quote = [&](double profit) {
    ASSERT_TRUE(dock->_apply_broker_gateway_quote_pl_update(
        std::string(KEY), Json::array({Json{{"ticket", ticket}, {"profit", profit}}}), Json()));
  };
  quote(12.5);
  EXPECT_TRUE(painted(LIVE_TRADES_PL_COLUMN, "#4ade80"));
  EXPECT_FALSE(painted(LIVE_TRADES_PL_COLUMN, "#123456"));
  EXPECT_TRUE(painted(0, "#123456")) << "the other cells keep the style sheet's colour";
  quote(-3.0);
  EXPECT_TRUE(painted(LIVE_TRADES_PL_COLUMN, "#fb7185"));
  quote(0.0);
  EXPECT_EQ(cell(0, LIVE_TRADES_PL_COLUMN), "0.00");
  EXPECT_TRUE(painted(LIVE_TRADES_PL_COLUMN, "#abcdef"));
  EXPECT_FALSE(painted(LIVE_TRADES_PL_COLUMN, "#123456"));
}

}  // namespace live_trades_dock_alone_test
}  // namespace vantrel
