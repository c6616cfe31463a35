// The Trade History's trades on the charts of a real window with three
// panels: the "Show history on chart" box, each chart getting its own
// symbol's trades, the clicked trade highlighted, redraws held back while a
// drawing is dragged, and the cache-first load redrawing them.
#include "ui/history/trade_history_overlays.h"
#include "charting/native/chart_drawing_editor.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QTest>

#include <set>
#include <string>
#include <vector>

#include "charting/native/chart_history_overlays.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bars.h"
#include "platform/plot/plot_widget.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/manual_scheduler.h"
#include "support/plan_window_fixture.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/history/trade_history_table_model.h"
#include "ui/main_window.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/widgets/dock_widgets.h"
#include "ui/workspace/cache_first.h"

namespace vantrel {
namespace trade_history_overlays_test {

// Bars, trades and the dragged drawing are all placed by seconds added to this time, so one
// trade's position follows from its id: trade 2 opens at kStart + 1200 and closes at kStart +
// 1500.
constexpr long long kStart = 1'704'448'800;  // 2024-01-05 10:00 UTC

// A flat series in which each bar opens and closes at the price, with 0.003 of range either way.
// The default 120 one-minute bars run to kStart + 7140, which covers trades 1 to 5, the last
// closing at kStart + 3300.
Json bars(double price, int count = 120, int step = 60) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i)
    out.push_back({{"time", kStart + step * i},
                   {"open", price},
                   {"high", price + 0.003},
                   {"low", price - 0.003},
                   {"close", price}});
  return out;
}

// Ids double as the time slot: trades start 600 s apart and last 300 s, so no two overlap on a
// chart. Symbol and side go in exactly as given, which lets a test pass odd letter case.
Json trade(long long id, const std::string& symbol, const std::string& side, double entry, double exit,
           double stop, double profit) {
  Json row{{"id", id},
           {"symbol", symbol},
           {"side", side},
           {"volume", 0.1},
           {"entry_price", entry},
           {"exit_price", exit},
           {"profit", profit},
           {"swap", 0.0},
           {"commission", 0.0},
           {"open_time", kStart + 600 * id},
           {"close_time", kStart + 600 * id + 300}};
  // The stop becomes a one-point trace at the opening time, in milliseconds where the other times
  // are seconds. A stop of 0 leaves the key out altogether, which is how a test asks for a trade
  // without a stop.
  if (stop > 0)
    row["sl_trace"] = Json::array({Json{{"time_msc", (kStart + 600 * id) * 1000}, {"value", stop}}});
  return row;
}

// Slots 0 and 2 hold the same symbol on different timeframes and slot 1 holds another, so a test
// can tell "every chart of this symbol" from "every chart".
class HistoryOnCharts : public test::PlanWindowTest {
 protected:
  // The store is filled before the window opens on it, and the session and rows come last. A
  // failed ASSERT here makes gtest skip the test body, so the bodies can rely on three panels and
  // a built dock.
  void SetUp() override {
    test::PlanWindowTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}, {"GBPUSD", 1}}).ok);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    // The window takes its time from this manual pair, so a queued redraw runs when a test
    // advances the scheduler and not while real time passes.
    options.clock = &clock;
    options.scheduler = &scheduler;
    open_plan("HC3", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}, {"EURUSD", "M5"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 3u);
    window->resize(1600, 1000);
    window->show();
    // Later steps click and drag at real widget coordinates, so the window has to be on screen and
    // laid out first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Prices are set per symbol to match the trades' entries: 1.1 for EURUSD, 1.27 for GBPUSD. The
    // third chart gets the same level in 300 s steps for its M5 timeframe.
    view(0).set_candles(charting::parse_candle_payloads(bars(1.1)));
    view(1).set_candles(charting::parse_candle_payloads(bars(1.27)));
    view(2).set_candles(charting::parse_candle_payloads(bars(1.1, 120, 300)));
    // Trade 1 risks 0.005 (1.1 to 1.095) and gains 0.0125, or 2.5 times the risk, enough for two
    // targets. Trade 2 has no stop and odd letter case in symbol and side. Trade 3 is the GBPUSD
    // loss.
    rows = Json::array({trade(1, "EURUSD", "buy", 1.1, 1.1125, 1.095, 12.5),
                        trade(2, "eurusd", "SELL", 1.1, 1.101, 0, -1.0),
                        trade(3, "GBPUSD", "buy", 1.27, 1.26, 1.265, -10.0)});
    history()._open_trade_history_window();
    settle();
    // A connected demo session, with what a finished fetch leaves.
    TradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state("vantrel:demo:1001", false);
    accounts.set_session(Json("demo:1001"), "demo-local", 1, 0);
    window->trade_history_feature().set_rows(rows);
    // With false the redraw happens within the call; with true it is queued on the scheduler. The
    // tests below lean on that difference.
    history()._refresh_trade_history_window(false);
  }
  // The idle widget receives a full press and release, so the last mouse event of a test is a
  // release outside the window, even when an assertion ended the drag test with the button still
  // down.
  void TearDown() override {
    QWidget idle;
    idle.resize(10, 10);
    QTest::mouseEvent(QTest::MousePress, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseEvent(QTest::MouseRelease, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    test::PlanWindowTest::TearDown();
    _install_repo(nullptr);
  }
  // Posted events run first because they may queue a redraw; the advance then makes that redraw
  // due, and the second pass delivers whatever it posted.
  void settle() {
    QApplication::processEvents();
    scheduler.advance(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS);
    QApplication::processEvents();
  }
  TradeHistoryDock& history() { return *window->trade_history_if_built(); }
  charting::NativeChartView& view(int slot) { return *panel(slot).view(); }
  // The cast is to a reference, so a view with another kind of overlay object throws std::bad_cast
  // and fails the test instead of handing back a null pointer.
  charting::ChartHistoryOverlays& overlays(int slot) {
    return dynamic_cast<charting::ChartTradeLines&>(view(slot).trade_overlays()).history_overlays();
  }
  // The trade ids a chart was handed, and those of them highlighted.
  std::vector<long long> shown(int slot) {
    std::vector<long long> out;
    // Payload order is kept, so comparing with a vector checks the order of the trades as well as
    // their ids.
    for (const Json& r : overlays(slot).payloads()) out.push_back(r["trade_id"].get<long long>());
    return out;
  }
  std::set<long long> highlighted(int slot) {
    std::set<long long> out;
    for (const Json& r : overlays(slot).payloads())
      if (r["highlighted"].get<bool>()) out.insert(r["trade_id"].get<long long>());
    return out;
  }
  // Each call flips the box, so a second call unchecks it. The click lands 8 px from the left
  // edge, on the indicator, and does not depend on how wide the layout made the widget.
  void click_check() {
    QCheckBox* check = history().show_on_chart_check();
    ASSERT_NE(check, nullptr);
    QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
    QApplication::processEvents();
  }
  // The row is looked up by trade id because the table's sort order need not be the order of the
  // rows handed over. The profit column is a plain cell, while the partial count expands on a
  // click and the journal and video columns can hold buttons.
  void click_trade(long long id) {
    RowOutlineTableView& table = *history().table();
    const TradeHistoryTableModel& model = *history().table_model();
    for (int row = 0; row < model.rowCount(); ++row) {
      if (model.line(row)->trade_id != id) continue;
      const int column = window->trade_columns_if_built()->_trade_history_col_index("profit");
      const QModelIndex index = table.model()->index(row, column);
      // Scrolling comes before visualRect is read: the rectangle is relative to the viewport, and
      // that of a cell out of view gives a point the click cannot use.
      table.scrollTo(index);
      QApplication::processEvents();
      QTest::mouseClick(table.viewport(), Qt::LeftButton, Qt::NoModifier, table.visualRect(index).center());
      QApplication::processEvents();
      return;
    }
    ADD_FAILURE() << "no table row for trade " << id;
  }

  // In milliseconds, 11,200 s after kStart, so all trades used here are already closed. It is
  // declared before the scheduler, whose initialiser takes it.
  ManualClock clock{1'704'460'000'000};
  test::ManualScheduler scheduler{clock};
  // Tests append to this list and hand the whole of it to set_rows again, as a finished fetch
  // would.
  Json rows;
};

TEST_F(HistoryOnCharts, TheBoxDrawsEachChartsOwnTradesAndUncheckingClearsAll) {
  QCheckBox* check = history().show_on_chart_check();
  ASSERT_NE(check, nullptr);
  EXPECT_TRUE(check->isEnabled());
  EXPECT_TRUE(check->toolTip().isEmpty());
  EXPECT_FALSE(check->isChecked()) << "every start begins unchecked";
  for (int slot : {0, 1, 2}) EXPECT_TRUE(overlays(slot).items().empty());

  // No settle follows: checking the box draws the overlays within the click.
  click_check();
  ASSERT_TRUE(check->isChecked());
  EXPECT_TRUE(window->trade_history_feature().overlays_shown());
  // Trade 2 is stored as "eurusd" and still lands on the EURUSD charts, so symbols are matched
  // without regard to case.
  EXPECT_EQ(shown(0), (std::vector<long long>{1, 2}));
  EXPECT_EQ(shown(1), (std::vector<long long>{3}));
  EXPECT_EQ(shown(2), (std::vector<long long>{1, 2}));
  ASSERT_EQ(overlays(0).payloads().size(), 2u);
  // The stop decides the kind: trade 1 has a stop trace and gets the ruler, trade 2 has none.
  EXPECT_EQ(overlays(0).payloads()[0]["kind"], "rr");
  EXPECT_EQ(overlays(0).payloads()[1]["kind"], "no_sl");
  // A ruler with two targets (S, E, 1, 2 with labels and the close marker)
  // and a no-stop trade's three items.
  EXPECT_EQ(overlays(0).items().size(), 9u + 3u);
  // Start from the nine items of trade 1 and take away one target with its label: S, E and 1 with
  // labels make six, and the close marker is the seventh.
  EXPECT_EQ(overlays(1).items().size(), 7u) << "a losing trade shows one target";

  click_check();
  EXPECT_FALSE(check->isChecked());
  for (int slot : {0, 1, 2}) {
    EXPECT_TRUE(overlays(slot).items().empty()) << slot;
    EXPECT_TRUE(overlays(slot).payloads().empty()) << slot;
  }
  // Off, a redraw of the history leaves the charts alone.
  history()._refresh_trade_history_window(false);
  EXPECT_TRUE(overlays(0).items().empty());
}

TEST_F(HistoryOnCharts, AClickedTradeIsHighlightedOnEveryChartOfItsSymbol) {
  click_check();
  click_trade(1);
  EXPECT_EQ(history().selected_trade_id(), 1);
  EXPECT_EQ(highlighted(0), (std::set<long long>{1}));
  EXPECT_EQ(highlighted(2), (std::set<long long>{1}));
  EXPECT_TRUE(highlighted(1).empty());
  // The highlight moves rather than adds up: trade 1 must lose it on both EURUSD charts when trade
  // 2 is clicked.
  click_trade(2);
  EXPECT_EQ(highlighted(0), (std::set<long long>{2}));
  EXPECT_EQ(highlighted(2), (std::set<long long>{2}));
}

TEST_F(HistoryOnCharts, WhileADrawingIsDraggedAFinishedFetchWaitsForTheRelease) {
  click_check();
  ASSERT_EQ(shown(0).size(), 2u);
  charting::NativeChartView& v = view(0);
  // The trend line runs from kStart + 1200 at 1.099 to kStart + 3000 at 1.101, so its midpoint is
  // kStart + 2100 at 1.1, the point grabbed below.
  v.drawing_editor().set_drawings_state(Json{{"shapes", Json::array({Json{{"id", "t"},
                                                                          {"type", "trend"},
                                                                          {"t1", kStart + 1200},
                                                                          {"p1", 1.099},
                                                                          {"t2", kStart + 3000},
                                                                          {"p2", 1.101}}})}});
  QApplication::processEvents();
  QWidget* viewport = v.scene().plot()->viewport();
  // The first layout of the three panels can still be running: a point
  // taken from a chart squeezed to a few pixels would miss the drawing.
  QSize last;
  // Waits until the viewport is at least 200 px wide and kept its size over one 5 ms wait, for at
  // most 400 rounds. The size starts out invalid, so at least one wait takes place.
  for (int i = 0; i < 400 && (viewport->width() < 200 || viewport->size() != last); ++i) {
    last = viewport->size();
    QTest::qWait(5);
  }
  ASSERT_GE(viewport->width(), 200) << "the chart never got its share of the window";
  // Goes from time and price to the scene and from there to viewport pixels, the coordinates
  // QTest's mouse calls expect.
  const auto at = [&](qint64 t, double p) {
    return v.scene().plot()->mapFromScene(
        *v.scene().scene_pos_for_plot_point(v.bars().plot_x_for_time(double(t)), p));
  };
  const QPoint grab = at(kStart + 2100, 1.1);
  QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, grab);
  // The moves end at 30 px right and 15 px down, the same point the release uses, so the release
  // itself adds no movement.
  for (int i = 1; i <= 3; ++i) QTest::mouseMove(viewport, grab + QPoint(10 * i, 5 * i));
  ASSERT_TRUE(history().redraw()->_trade_history_chart_interaction_active());

  // The fetch brings a fourth trade and asks for its redraw.
  rows.push_back(trade(4, "EURUSD", "buy", 1.1, 1.102, 1.099, 2.0));
  window->trade_history_feature().set_rows(rows);
  history()._refresh_trade_history_window(true);
  // Far longer than the redraw delay, so a redraw that ignored the drag would have run by now.
  scheduler.advance(500);
  EXPECT_EQ(shown(0).size(), 2u) << "nothing redrawn while the button is held";
  window->trade_history_feature().refresh_overlays();
  EXPECT_EQ(shown(0).size(), 2u) << "a direct overlay refresh waits too";
  EXPECT_TRUE(history().redraw()->refresh_pending());

  QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, grab + QPoint(30, 15));
  QApplication::processEvents();
  ASSERT_NE(v.drawing_editor().shape_by_id("t"), nullptr);
  EXPECT_GT(v.drawing_editor().shape_by_id("t")->at("t1").get<qint64>(), kStart + 1200)
      << "the drawing was dragged";
  // One millisecond short of the delay nothing may change, and the next one must redraw: the delay
  // counts in full from the release, whatever time passed during the drag.
  scheduler.advance(TRADE_HISTORY_WINDOW_REFRESH_DELAY_MS - 1);
  EXPECT_EQ(shown(0).size(), 2u);
  scheduler.advance(1);
  EXPECT_EQ(shown(0), (std::vector<long long>{1, 2, 4})) << "about 30 ms after the release";
  EXPECT_EQ(shown(2), (std::vector<long long>{1, 2, 4}));
  EXPECT_FALSE(history().redraw()->refresh_pending());
}

TEST_F(HistoryOnCharts, UncheckingDropsADueRedrawAndACacheFirstLoadRedraws) {
  click_check();
  // A redraw due when the box is unchecked is dropped with the overlays.
  rows.push_back(trade(4, "EURUSD", "buy", 1.1, 1.102, 1.099, 2.0));
  window->trade_history_feature().set_rows(rows);
  history()._refresh_trade_history_window(true);
  ASSERT_TRUE(history().redraw()->refresh_pending());
  // The counter is read while the redraw is still queued, so a rebuild by the uncheck itself or by
  // the later advance would show up as a difference.
  const int rebuilds = history().redraw()->table_rebuilds();
  click_check();
  EXPECT_FALSE(history().redraw()->refresh_pending());
  scheduler.advance(1000);
  EXPECT_EQ(history().redraw()->table_rebuilds(), rebuilds) << "the table keeps its content";
  EXPECT_TRUE(overlays(0).items().empty());

  // Checked again, a chart loading from the cache redraws its own trades.
  click_check();
  ASSERT_EQ(shown(1), (std::vector<long long>{3}));
  rows.push_back(trade(5, "GBPUSD", "sell", 1.27, 1.268, 1.272, 4.0));
  // New rows alone do not reach the charts. No refresh is asked for here, so trade 5 can appear on
  // chart 1 only through the cache load below.
  window->trade_history_feature().set_rows(rows);
  const std::string full = MainWindowTestAccess::full_symbol(*window, "GBPUSD");
  std::vector<Bar> cached;
  // Stored bars repeat the flat GBPUSD series the chart already shows, so the load changes the
  // trades drawn and not the prices.
  for (const Json& b : bars(1.27)) {
    Bar bar;
    bar.time = b["time"].get<long long>();
    bar.open = bar.close = 1.27;
    bar.high = 1.273;
    bar.low = 1.267;
    cached.push_back(bar);
  }
  // The bars must be in the store under the full symbol and timeframe before the load, which reads
  // them by the same two keys and has to return true.
  ASSERT_TRUE(store->upsert_bars(full, "M1", cached).ok);
  ASSERT_TRUE(window->cache_first().load_cached_chart_into_panel(panel(1), full, "M1", 300, false));
  EXPECT_EQ(shown(1), (std::vector<long long>{3, 5}));
  EXPECT_FALSE(overlays(1).items().empty());
  // Trade 4 reached this chart when the box was checked again. Trade 5 is GBPUSD and must not show
  // up here.
  EXPECT_EQ(shown(0), (std::vector<long long>{1, 2, 4}));
}

}  // namespace trade_history_overlays_test
}  // namespace vantrel
