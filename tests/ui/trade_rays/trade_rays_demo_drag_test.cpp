// The typical drag of a take profit, end to end: a demo account on the real
// store, a shown window whose chart draws the position's lines, the take
// profit dragged with the mouse on the chart's own view, and the demo broker
// taking one modify 260 ms after the release, on a moved clock and
// scheduler; the chart stays suspended and keeps the level for 5 s, and the
// burst's poll lists the new take profit.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "platform/plot/plot_widget.h"
#include "storage/sqlite_store.h"
#include "support/manual_scheduler.h"
#include "support/plan_window_fixture.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/money_management/money_management.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"
#include "ui/trading/tool_modes.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace trade_rays_demo_drag_test {

constexpr const char* kAccount = "trade-account:vantrel:demo:1001";
constexpr double kTakeProfit = 1.1012;

class DemoDragTest : public test::PlanWindowTest {
 protected:
  ManualClock clock{1'700'000'000'000};
  test::ManualScheduler scheduler{clock};
  std::vector<std::string> messages;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    _install_repo(nullptr);  // the demo broker opens this case's data folder
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 2}}).ok);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    options.scheduler = &scheduler;
    open_plan("VC2", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 2u);
    for (int i = 0; i < 2; ++i)
      window->chart_lifecycle().wire_panel_view_signals(window->chart_panels()[i], i);
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    window->resize(1400, 900);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  }
  void TearDown() override {
    test::PlanWindowTest::TearDown();
    _install_repo(nullptr);
  }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }
  charting::NativeChartView& view() { return *panel(0).view(); }
  // Runs what falls due now and the event loop until `done`.
  bool pump(const std::function<bool()>& done, int timeout_ms = 8000) {
    return wait_until(
        [&] {
          scheduler.advance(0);
          return done();
        },
        timeout_ms);
  }
  std::optional<double> demo_tp(long long ticket) {
    const Result<Json> listed = demo_positions_list_call("demo:1001", "EURUSD");
    if (!listed.ok) return std::nullopt;
    for (const Json& row :
         listed.data.is_array() ? listed.data : listed.data.value("positions", Json::array()))
      if (row.value("ticket", 0LL) == ticket) return level_of(row, "tp");
    return std::nullopt;
  }
  static double level_of(const Json& row, const char* key) {
    const auto it = row.find(key);
    return it != row.end() && it->is_number() ? it->get<double>() : 0.0;
  }
  std::optional<double> listed_tp(long long ticket) {
    for (const Json& row : *monitor().live_trades_positions())
      if (row.value("ticket", 0LL) == ticket) return level_of(row, "tp");
    return std::nullopt;
  }
  std::optional<double> shown(const char* role) {
    const Json held = parse_json(view().export_trade_positions_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      if (shape["style"].value("role", "") == role) return shape.value("p", 0.0);
    return std::nullopt;
  }
  std::optional<double> shown_tp() { return shown("tp"); }
  std::optional<double> shown_sl() { return shown("sl"); }
  int updates() const {
    return static_cast<int>(std::count_if(messages.begin(), messages.end(), [](const std::string& text) {
      return text.rfind("SL/TP updated (ticket=", 0) == 0;
    }));
  }
  bool suspended() { return installed_trade_tool_modes(window->trade_execution())->trade_chart_sync_is_suspended(1); }
  // A demo buy at 1.1 with its stop and take profit, listed by the monitor
  // and drawn on chart 1 as the positions' reconcile draws it.
  long long open_position(Json tp = Json(kTakeProfit), const std::string& side = "buy") {
    Json bars = Json::array();
    const qint64 now_s = clock.wall_ms() / 1000;
    for (int i = 0; i < 300; ++i)
      bars.push_back({{"time", now_s - 60 * (299 - i)},
                      {"open", 1.1},
                      {"high", 1.1015},
                      {"low", 1.0985},
                      {"close", 1.1}});
    EXPECT_TRUE(panel(0).set_bars(bars_from_json(bars)));
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s - 60}, {"close", 1.1}});
    demo_push_live_bar("EURUSD", "M1", {{"time", now_s}, {"close", 1.1}});
    const Result<Json> order =
        demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1, nullptr, 1.098, tp);
    EXPECT_TRUE(order.ok) << order.error;
    const long long ticket = order.data.value("position", 0LL);
    if (ticket <= 0) return 0;
    window->trade_accounts()._select_trade_account_demo("1001");
    if (!pump([&] { return listed_tp(ticket).has_value(); })) return 0;
    PositionLinesRequest lines;
    lines.chart_id = 1;
    lines.symbol = "EURUSD";
    lines.ticket = ticket;
    lines.entry = order.data.value("price", 1.1);
    lines.sl = 1.098;
    lines.tp = tp;
    lines.side = side;
    lines.volume = 0.1;
    lines.account_key = kAccount;
    lines.flush_delay_ms = 0;
    window->trade_rays().create_lines_for_position(lines);
    if (!pump([&] { return shown_sl().has_value() && shown_tp().has_value() == !tp.is_null(); })) return 0;
    return ticket;
  }
  // A press on the line, three moves up with the button held, a release.
  void drag_line_up(double price, int pixels) {
    QWidget* viewport = view().scene().plot()->viewport();
    const QRectF data = view().scene().plot_data_scene_rect();
    const QPoint from = view().scene().plot()->mapFromScene(
        QPointF(data.center().x(), *view().scene().scene_y_for_price(price)));
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= 3; ++i)
      send(QEvent::MouseMove, from - QPoint(0, pixels * i / 3), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from - QPoint(0, pixels), Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
  }
};

TEST_F(DemoDragTest, ADraggedTakeProfitReachesTheDemoBrokerOnce260MsAfterReleaseAndHoldsFiveSeconds) {
  const long long ticket = open_position();
  ASSERT_GT(ticket, 0);
  ASSERT_FALSE(suspended());

  drag_line_up(kTakeProfit, 24);
  const double dragged = shown_tp().value_or(0.0);
  ASSERT_GT(dragged, kTakeProfit + 0.00005) << "the line followed the mouse";
  EXPECT_TRUE(suspended()) << "the gesture ended and the modify is queued";
  scheduler.advance(259);
  QApplication::processEvents();
  EXPECT_EQ(updates(), 0);
  EXPECT_NEAR(demo_tp(ticket).value_or(0.0), kTakeProfit, 1e-9);

  scheduler.advance(1);
  EXPECT_TRUE(suspended()) << "in flight";
  ASSERT_TRUE(wait_until([&] { return updates() == 1; }, 8000)) << "the demo broker answers on a worker";
  EXPECT_NEAR(demo_tp(ticket).value_or(0.0), dragged, 1e-5);
  const qint64 success_ms = clock.wall_ms();

  // The burst's first poll, 250 ms later, lists the new take profit.
  scheduler.advance(250);
  ASSERT_TRUE(pump([&] { return std::abs(listed_tp(ticket).value_or(0.0) - dragged) < 1e-5; }));
  const std::string uid = trade_rays::make_uid(kAccount, ticket);
  EXPECT_NEAR(TradeRaysTestAccess::levels(window->trade_rays(), 1, uid)->tp.value_or(0.0), dragged, 1e-12);

  clock.advance_ms(success_ms + 4999 - clock.wall_ms());
  EXPECT_TRUE(suspended()) << "held 5 s after the account took it";
  EXPECT_NEAR(shown_tp().value_or(0.0), dragged, 1e-12);
  clock.advance_ms(1);
  EXPECT_FALSE(suspended());
  scheduler.advance(2000);
  QApplication::processEvents();
  EXPECT_EQ(updates(), 1) << "one modify";
  EXPECT_NEAR(shown_tp().value_or(0.0), dragged, 1e-12);
}

// A stop dragged on a position without a take profit: the modify adds the
// default take profit, and the chart shows it with the modify, not once the
// drag's hold is over.
TEST_F(DemoDragTest, TheDefaultTakeProfitAModifyAddsShowsWithIt) {
  const long long ticket = open_position(Json());
  ASSERT_GT(ticket, 0);
  ASSERT_FALSE(shown_tp());
  // Turned on after money management took the position up, so that only the drag adds it.
  ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY,
                               R"({"defaults":{"default_tp":{"enabled":true,"value":2}}})"));
  drag_line_up(1.098, -24);
  const double dragged = shown_sl().value_or(0.0);
  ASSERT_LT(dragged, 1.098 - 0.00005) << "the line followed the mouse";
  scheduler.advance(260);
  ASSERT_TRUE(wait_until([&] { return updates() == 1; }, 8000));
  const std::optional<double> at_broker = demo_tp(ticket);
  ASSERT_TRUE(at_broker && *at_broker > 1.1) << "one modify with both levels";
  EXPECT_TRUE(suspended()) << "the drag's hold is on";
  ASSERT_TRUE(pump([&] { return shown_tp().has_value(); }, 2000)) << "the take profit shows at once";
  EXPECT_NEAR(*shown_tp(), *at_broker, 1e-5) << "within a tick: the broker rounds it";
  EXPECT_NEAR(shown_sl().value_or(0.0), dragged, 1e-5);
  scheduler.advance(2000);
  QApplication::processEvents();
  EXPECT_EQ(updates(), 1) << "no second modify";
}

TEST_F(DemoDragTest, AModifyOfAPositionClosedMeanwhilePutsTheLevelsBackAndIgnoresTheEcho) {
  const long long ticket = open_position();
  ASSERT_GT(ticket, 0);
  const std::string uid = trade_rays::make_uid(kAccount, ticket);
  drag_line_up(kTakeProfit, 24);
  ASSERT_GT(shown_tp().value_or(0.0), kTakeProfit + 0.00005);
  ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
  scheduler.advance(260);
  ASSERT_TRUE(wait_until(
      [&] {
        return std::any_of(messages.begin(), messages.end(), [](const std::string& text) {
          return text.rfind("Modify failed (ticket=", 0) == 0;
        });
      },
      8000));
  TradeRays& rays = window->trade_rays();
  EXPECT_EQ(TradeRaysTestAccess::drag_state(rays, 1, uid), nullptr);
  EXPECT_EQ(TradeRaysTestAccess::levels(rays, 1, uid)->tp, kTakeProfit) << "the level before the drag";
  EXPECT_TRUE(TradeRaysTestAccess::ignoring(rays, 1, uid, clock.wall_ms()));
  // The chart's echo within 800 ms is not read as a drag.
  scheduler.advance(100);
  drag_line_up(shown_tp().value_or(kTakeProfit), 12);
  EXPECT_EQ(TradeRaysTestAccess::drag_state(rays, 1, uid), nullptr);
  // Once the gesture's hold is over, the chart is given the level back.
  clock.advance_ms(700);
  ASSERT_TRUE(pump([&] { return std::abs(shown_tp().value_or(0.0) - kTakeProfit) < 1e-12; }));
}

// A stop dragged above a buy's price is refused: the lines go back and the
// window's own status bar says so.
TEST_F(DemoDragTest, AStopDraggedAboveThePriceIsRefusedOnTheWindowsStatusBar) {
  const long long ticket = open_position();
  ASSERT_GT(ticket, 0);
  const int pixels =
      static_cast<int>(*view().scene().scene_y_for_price(1.098) - *view().scene().scene_y_for_price(1.1008));
  ASSERT_GT(pixels, 0);
  drag_line_up(1.098, pixels);
  const std::string refused = "Ignored immediate-trigger trade level for ticket=" + std::to_string(ticket) + ".";
  ASSERT_TRUE(pump([&] { return window->statusBar()->currentMessage().toStdString() == refused; }, 4000));
  scheduler.advance(260);
  QApplication::processEvents();
  EXPECT_EQ(updates(), 0) << "nothing sent";
  EXPECT_EQ(std::count(messages.begin(), messages.end(), refused), 1);
}

}  // namespace trade_rays_demo_drag_test
}  // namespace vantrel
