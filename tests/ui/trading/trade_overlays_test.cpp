// The action overlays of trade lines on the real window: a shown EURUSD
// chart with the demo broker of this data folder behind account 1001. The
// positions are opened with the chart trade panel's Buy or the program's own
// order command, the pending orders placed at the broker and projected by
// the window; every press is a mouse press on the chart's viewport at the
// pixel of the button it means.
#include <QApplication>
#include <QDoubleSpinBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_command_rules.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "platform/plot/plot_widget.h"
#include "support/demo_trade_window.h"
#include "support/main_window_test_access.h"
#include "support/shown_chart_view.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_execution.h"
#include "ui/positions/positions_monitor.h"
#include "ui/shell/docks.h"
#include "ui/trading/pending_orders.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace trade_overlays_test {

using charting::ManagedTradeActionOverlayItem;

constexpr const char* DEMO_KEY = test::DEMO_ACCOUNT_KEY;
constexpr const char* DEMO_SESSION = "demo:1001";
constexpr const char* TAG = "magic_00000000dd";

// Label and buttons: what an overlay shows on its row.
QRectF parts(const ManagedTradeActionOverlayItem& item) {
  QRectF out = item.label_rect();
  for (const auto& [id, rect] : item.button_rects()) out = out.isNull() ? rect : out.united(rect);
  return out;
}

struct TradeOverlaysFixture : test::DemoTradeWindowFixture {
  void SetUp() override {
    test::DemoTradeWindowFixture::SetUp();
    open();
    QObject::connect(window->statusBar(), &QStatusBar::messageChanged,
                     [this](const QString& text) { messages.push_back(text.toStdString()); });
    // The window's own chart, or a new one where it has none.
    MainWindowTestAccess::attach_bodies(*window);
    panel =
        window->chart_panels().empty() ? MainWindowTestAccess::add_panel(*window) : window->chart_panels()[0];
    ASSERT_TRUE(panel && panel->view());
    ASSERT_EQ(window->chart_panels().size(), 1u);
    panel->set_selection(QStringLiteral("EURUSD"), QStringLiteral("M1"));
    // As the first load of the chart sets up and wires its view.
    window->chart_lifecycle().apply_panel_runtime_after_body_attach(0, *panel);
    window->resize(1600, 1000);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    view()->set_price_precision(5, 0.00001);
    ASSERT_TRUE(panel->set_bars(bars_from_json(test_support::minute_bars_json(400))));
    QApplication::processEvents();
    demo_on();
  }

  charting::NativeChartView* view() { return panel->view(); }
  charting::ChartTradeLines& trade_lines() {
    return dynamic_cast<charting::ChartTradeLines&>(view()->trade_overlays());
  }
  PendingOrders* orders() { return installed_pending_orders(window->trade_execution()); }
  PositionsMonitor& monitor() { return *window->positions_monitor(); }

  // The demo broker's next prices.
  void quote(double bid, double ask) {
    bar_time += 60;
    demo_push_live_bar("EURUSD", "M1",
                       Json{{"time", bar_time},
                            {"open", bid},
                            {"high", ask},
                            {"low", bid},
                            {"close", bid},
                            {"bid", bid},
                            {"ask", ask}});
  }
  // Buy pressed on the chart's trade panel: the new position's ticket.
  long long buy(double lot) {
    auto* input = panel->findChild<QDoubleSpinBox*>(QStringLiteral("tradeLotInput"));
    QPushButton* button = panel->findChild<ChartPanelTradePanel*>()->buy_button();
    if (!input || !button || !button->isEnabled()) return 0;
    const std::size_t before = demo_positions().size();
    input->setValue(lot);
    button->click();
    if (!QTest::qWaitFor([&] { return demo_positions().size() > before; }, 10000)) return 0;
    return open_position_row_ticket(demo_positions().back());
  }
  std::optional<Json> demo_position(long long ticket) {
    for (const Json& row : demo_positions())
      if (open_position_row_ticket(row) == ticket) return row;
    return std::nullopt;
  }
  // A row's level: 0 when it has none.
  static double level(const std::optional<Json>& row, const char* key) {
    return row ? to_finite(json_member(*row, key)).value_or(0.0) : -1.0;
  }
  std::optional<Json> demo_order(long long ticket) {
    const Result<Json> listed = demo_pending_orders_list_call(DEMO_SESSION);
    if (listed.ok)
      for (const Json& row : listed.data)
        if (row.value("ticket", 0LL) == ticket) return row;
    return std::nullopt;
  }

  // The overlay of a position line or of a pending order's line, if drawn.
  ManagedTradeActionOverlayItem* position_overlay(long long ticket, const std::string& role) {
    const auto& drawn = trade_lines().trade_position_lines();
    const auto it = drawn.find(line_id(DEMO_KEY, ticket) + "-" + role);
    return it == drawn.end() ? nullptr : it->second.overlay.data();
  }
  ManagedTradeActionOverlayItem* pending_overlay(const std::string& role) {
    const charting::DrawingItemRecord* record =
        view()->drawing_editor().drawing_item("pending-" + trade_rays::uid_slug(TAG) + "-" + role);
    if (!record || !record->managed_trade_action_item) return nullptr;
    return qobject_cast<ManagedTradeActionOverlayItem*>(
        record->managed_trade_action_item->toGraphicsObject());
  }
  static bool shown(const ManagedTradeActionOverlayItem* item) {
    return item && item->isVisible() && !item->label_rect().isNull() && !item->button_rects().empty();
  }
  // Both shown, and neither's label or buttons cover the other's.
  static bool apart(const ManagedTradeActionOverlayItem* a, const ManagedTradeActionOverlayItem* b) {
    return shown(a) && shown(b) && !parts(*a).intersects(parts(*b));
  }

  // Whether its buttons end where every overlay's would alone: 8 pixels left
  // of the price axis, or of the plot's right edge with the axis hidden.
  bool at_anchor(const ManagedTradeActionOverlayItem* item) {
    const QRectF axis = view()->scene().right_axis_scene_rect();
    const double right =
        axis.isValid() && !axis.isNull() ? axis.left() : view()->scene().plot_data_scene_rect().right();
    return item && std::fabs(parts(*item).right() - (right - 8.0)) < 0.01;
  }
  // A real press and release on the chart at the pixel of the overlay's
  // button, as it is laid out now (the chart may build its overlays anew
  // between two looks).
  void press(const ManagedTradeActionOverlayItem* item, const char* button) {
    ASSERT_TRUE(item && !item->button_rect(button).isEmpty()) << button;
    QWidget* viewport = view()->scene().plot()->viewport();
    const QPoint at = view()->scene().plot()->mapFromScene(item->button_rect(button).center());
    QTest::mouseMove(viewport, at);
    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);
  }
  // How far apart the rows of two shown overlays are; none unless both are shown.
  static std::optional<double> rows(const ManagedTradeActionOverlayItem* a,
                                    const ManagedTradeActionOverlayItem* b) {
    if (!shown(a) || !shown(b)) return std::nullopt;
    return std::fabs(a->label_rect().center().y() - b->label_rect().center().y());
  }
  // Whether the chart shows over the scene rect what a full repaint of it
  // shows: no trace of an overlay that moved away.
  bool painted_afresh(const QRectF& scene_rect) {
    QWidget* viewport = view()->scene().plot()->viewport();
    const QRect area = view()
                           ->scene()
                           .plot()
                           ->mapFromScene(scene_rect)
                           .boundingRect()
                           .adjusted(-2, -2, 2, 2)
                           .intersected(viewport->rect());
    const auto shot = [&] {
      QApplication::processEvents();
      const QRect on_window(viewport->mapTo(window.get(), area.topLeft()), area.size());
      return window->screen()
          ->grabWindow(window->winId())
          .toImage()
          .copy(on_window)
          .convertToFormat(QImage::Format_RGB32);
    };
    const QImage shown = shot();
    viewport->repaint();
    return !area.isEmpty() && shot() == shown;
  }
  testing::AssertionResult said(const std::string& start, int timeout_ms = 10000) {
    if (QTest::qWaitFor(
            [&] {
              return std::any_of(messages.begin(), messages.end(),
                                 [&](const std::string& m) { return m.rfind(start, 0) == 0; });
            },
            timeout_ms))
      return testing::AssertionSuccess();
    testing::AssertionResult out = testing::AssertionFailure() << "not shown: " << start << "; shown:";
    for (const std::string& message : messages) out << "\n  " << message;
    return out;
  }

  // The price `pixels` above `price` on the chart now, to the point.
  double price_above(double price, double pixels) {
    const double per_point = std::fabs(*view()->scene().scene_y_for_price(price) -
                                       *view()->scene().scene_y_for_price(price + 0.001)) /
                             100.0;
    return price + 0.00001 * std::max(1.0, std::round(pixels / per_point));
  }

  qint64 bar_time = 1'700'000'060;
  std::vector<std::string> messages;
};

// Two positions 5 pixels apart on this chart: both labels show, each X
// closes its own ticket, and the one left goes back where it would be alone.
TEST_F(TradeOverlaysFixture, TwoPositionsAtNearlyOnePriceEachShowAndCloseFromTheirOwnX) {
  quote(1.10039, 1.10049);
  const long long first = buy(0.05);
  ASSERT_GT(first, 0) << status_message();
  const double ask = price_above(1.10049, 5.0);
  quote(ask - 0.0001, ask);
  const long long second = buy(0.01);
  ASSERT_GT(second, 0) << status_message();
  ASSERT_NE(first, second);
  const auto entry = [&](long long ticket) { return position_overlay(ticket, "entry"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(entry(first), entry(second)).has_value(); }, 10000));
  ASSERT_LT(rows(entry(first), entry(second)).value_or(99.0), 12.0) << "the two rows overlap";
  EXPECT_TRUE(QTest::qWaitFor([&] { return apart(entry(first), entry(second)); }, 5000))
      << "the entry labels cover each other";
  const QRectF plot = view()->scene().plot_data_scene_rect();
  for (const auto& [ticket, text] : {std::pair{first, "BUY 0.05"}, std::pair{second, "BUY 0.01"}}) {
    const ManagedTradeActionOverlayItem* item = entry(ticket);
    ASSERT_TRUE(shown(item)) << ticket;
    EXPECT_TRUE(item->label_text().startsWith(QLatin1String(text))) << ticket;
    EXPECT_TRUE(plot.contains(parts(*item))) << ticket;
  }

  // The one where both would be alone first, then the one that made way.
  const long long moved = at_anchor(entry(first)) ? second : first;
  const long long stayed = moved == first ? second : first;
  EXPECT_TRUE(at_anchor(entry(stayed)));
  const QRectF made_way = parts(*entry(moved));
  press(entry(stayed), "trade_close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !demo_position(stayed) || !demo_position(moved); }, 10000))
      << status_message();
  EXPECT_FALSE(demo_position(stayed)) << "the ticket whose X was pressed";
  ASSERT_TRUE(demo_position(moved)) << "the other ticket stays open";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !entry(stayed) && shown(entry(moved)) && at_anchor(entry(moved)); }, 10000))
      << "the one left goes back where it would be alone";
  EXPECT_TRUE(painted_afresh(made_way)) << "it leaves no trace where it made way";
  press(entry(moved), "trade_close");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !demo_position(moved); }, 10000)) << status_message();
}

// A position's take profit, then a pending order's placed later a few
// pixels below it: they are laid apart, a press on either X removes that
// take profit alone, and the position's goes back once the order's went.
TEST_F(TradeOverlaysFixture, AnOverlayArrivingBesideAnotherIsLaidApartAndEachXActsOnItsOwnLevel) {
  quote(1.1, 1.1001);
  const long long position = buy(0.01);
  ASSERT_GT(position, 0) << status_message();
  ASSERT_TRUE(demo_position_modify_call(DEMO_SESSION, position, "EURUSD", Json(), 1.1004).ok);
  monitor()._schedule_live_trades_poll(true);
  const auto position_tp = [&] { return position_overlay(position, "tp"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(position_tp()); }, 10000));
  ASSERT_TRUE(at_anchor(position_tp()));

  const Result<Json> placed = demo_order_create_call(DEMO_SESSION, "EURUSD", "buy_limit", 0.1, 1.0998, Json(),
                                                     2 * 1.1004 - price_above(1.1004, 4.0),
                                                     "Vantrel-magic vantrel-kelm:" + std::string(TAG));
  ASSERT_TRUE(placed.ok) << placed.error;
  const long long order = placed.data.value("order", 0LL);
  // As a placement from this chart leaves it, then the immediate refresh.
  orders()->store_pending_order_state(TAG,
                                      Json{{"client_tag", TAG},
                                           {"chart_id", panel->chart_id()},
                                           {"symbol", "EURUSD"},
                                           {"side", "buy"},
                                           {"state", "placed"},
                                           {"order_kind", "buy_limit"},
                                           {"order_ticket", order},
                                           {"price", 1.0998},
                                           {"volume", 0.1},
                                           {"account_key", DEMO_KEY},
                                           {"comment", "Vantrel-magic vantrel-kelm:" + std::string(TAG)}});
  ASSERT_TRUE(orders()->_refresh_demo_pending_projection_snapshot_now());
  const auto order_tp = [&] { return pending_overlay("tp"); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return rows(order_tp(), position_tp()).has_value(); }, 10000));
  ASSERT_LT(rows(order_tp(), position_tp()).value_or(99.0), 10.0) << "the two rows overlap";
  EXPECT_TRUE(QTest::qWaitFor([&] { return apart(order_tp(), position_tp()); }, 5000))
      << "the take profits cover each other";

  const QRectF made_way = parts(*position_tp());
  press(order_tp(), "pending_cancel_tp");
  ASSERT_TRUE(said("Pending order TP canceled (ticket=" + std::to_string(order) + ")."));
  EXPECT_EQ(level(demo_order(order), "tp"), 0.0) << "the order's take profit went";
  EXPECT_DOUBLE_EQ(level(demo_position(position), "tp"), 1.1004) << "the position's stays";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !order_tp(); }, 10000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown(position_tp()) && at_anchor(position_tp()); }, 5000))
      << "the position's take profit is back where it would be alone";
  EXPECT_TRUE(painted_afresh(made_way)) << "it leaves no trace where it made way";

  press(position_tp(), "trade_cancel_tp");
  ASSERT_TRUE(QTest::qWaitFor([&] { return level(demo_position(position), "tp") == 0.0; }, 10000))
      << status_message();
  EXPECT_TRUE(demo_order(order)) << "the order stays";
}

// The automatic risk-reward drawing of an open position goes from the chart
// with the position's lines when data only is picked in the Accounts dock,
// and comes back with them when the demo account is picked again.
TEST_F(TradeOverlaysFixture, DataOnlyTakesAPositionsRiskRewardDrawingWithItsLines) {
  quote(1.1, 1.1001);
  const Result<Json> opened = window->trade_accounts().commands()._proxy_order_create_blocking(
      test::DEMO_ENDPOINT, "EURUSD", "buy", 0.1, std::nullopt, 1.0995);
  ASSERT_TRUE(opened.ok) << opened.error;
  const long long ticket = open_position_row_ticket(demo_positions().back());
  const auto snapshots = [&] {
    int n = 0;
    const Json held =
        parse_json(view()->drawing_editor().export_drawings_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array()))
      n += shape.value("type", "") == "rr" &&
           shape.value("style", Json::object()).value("tag", "") == "auto_rr_snapshot" &&
           shape.value("style", Json::object()).value("ticket", 0LL) == ticket;
    return n;
  };
  const auto lines_shown = [&] { return lines().count(line_id(DEMO_KEY, ticket) + "-entry") > 0; };
  monitor()._schedule_live_trades_poll(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return lines_shown() && snapshots() == 1; }, 10000))
      << "lines " << lines_shown() << ", snapshots " << snapshots();

  QTreeWidget* tree = window->accounts_dock().tree();
  window->docks().show_dock(window->accounts_dock().dock());
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, 5000));
  const auto click = [&](QTreeWidgetItem* row) {
    ASSERT_TRUE(row);
    tree->scrollToItem(row);
    const QRect rect = tree->visualItemRect(row);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, rect.center());
  };
  ASSERT_EQ(tree->topLevelItem(0)->child(0)->text(0).toStdString(), "Only data from Vantrel servers");
  click(tree->topLevelItem(0)->child(0));
  ASSERT_EQ(window->trade_accounts()._mt5_proxy_session(), Json()) << "data only";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lines_shown(); }, 10000)) << "the position's lines go";
  EXPECT_TRUE(QTest::qWaitFor([&] { return snapshots() == 0; }, 5000)) << "its risk-reward drawing with them";
  EXPECT_TRUE(demo_position(ticket)) << "the position itself stays open";

  QTreeWidgetItem* demo_row = nullptr;
  for (QTreeWidgetItem* row : window->accounts_dock()._trade_accounts_dock_leaf_items())
    if (trade_accounts_dock_row(row).selection_key == "vantrel:demo:1001") demo_row = row;
  click(demo_row);
  EXPECT_TRUE(QTest::qWaitFor([&] { return lines_shown() && snapshots() == 1; }, 10000))
      << "back with the demo account: lines " << lines_shown() << ", snapshots " << snapshots();
}

}  // namespace trade_overlays_test
}  // namespace vantrel
