/*
 * Exercises a whole chart panel with its header, overlays, trade panel, live status, countdown,
 * toasts and session settings. Tests act through public calls, widget clicks or the render
 * handlers, then read the panel's state, its child widgets or its signals. Time for the countdown
 * comes from a manual clock, while Qt timers still run in real time, so some tests both advance
 * the clock and wait in the event loop. Most panels start without a chart body, and a test that
 * needs the view calls ensure_chart_body first.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "charting/native/chart_trade_lines.h"
#include "charting/native/chart_trade_tools.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "domain/bar_json.h"
#include "support/bar_fixtures.h"
#include "support/event_tally.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_live_status.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"
#include "ui/chart_panel/price_scale_toggle.h"
#include "ui/chart_panel/session_times.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

// Gathers the access to the panel's underscore members in one place, so a renamed member or
// handler needs a change here and not in the tests.
class ChartPanelTest {
 public:
  static ChartPanelHeaderBar* header(ChartPanel& p) { return p.header_bar_; }
  static QToolButton* btn_S(ChartPanel& p) { return p.btn_S_; }
  static ChartPanelTradePanel* trade_panel(ChartPanel& p) { return p.trade_panel_; }
  static QWidget* full_overlay(ChartPanel& p) { return p.full_loading_overlay_; }
  static QLabel* full_message(ChartPanel& p) { return p.full_loading_; }
  static QLabel* loading_badge(ChartPanel& p) { return p.loading_label_; }
  static QTimer* toast_timer(ChartPanel& p) { return p.status_toast_timer_; }
  static QString toast_kind(ChartPanel& p) { return p.status_toast_kind_; }
  static QWidget* toast(ChartPanel& p) { return p.status_toast_; }
  static PriceScaleToggle* price_scale_toggle(ChartPanel& p) { return p.price_scale_toggle_; }
  // This and the next two call the panel's handlers directly, so a test can finish a render or ask
  // for a timeframe without a chart having to paint.
  static void render_complete(ChartPanel& p) { p._on_chart_render_complete(); }
  static void lazy_render_complete(ChartPanel& p, const QString& id) { p._on_chart_lazy_render_complete(id); }
  static void quick_timeframe(ChartPanel& p, int minutes) { p._on_timeframe_minutes_requested(minutes); }
};

namespace chart_panel_test {

// Owns what the panels borrow: the services hold pointers to the clock and the fetcher, and the
// change handler writes to changes. Panels are locals of the test bodies, so they are gone before
// these members are.
struct PanelFixture : test::TempHomeTest {
  ChartPanelServices services(const std::string& theme = "dark") {
    ChartPanelServices s;
    s.clock = &clock;
    s.fetcher = &fetcher;
    // The theme is captured by value, since the function outlives the argument it was made from.
    s.theme_mode = [theme] { return theme; };
    return s;
  }
  // Builds a parentless panel with a recording change handler and a fixed size. Deferring is the
  // default here, so the view does not exist until a test asks for it.
  std::unique_ptr<ChartPanel> make_panel(const QStringList& symbols, bool defer = true,
                                         const std::string& theme = "dark") {
    auto panel = std::make_unique<ChartPanel>(
        symbols, [this](const QString& s, const QString& tf) { changes.emplace_back(s, tf); }, nullptr, defer,
        services(theme));
    panel->resize(900, 600);
    return panel;
  }

  ManualClock clock{1'704'196'800'000, 5'000'000};  // 2024-01-02 12:00 UTC
  // Declared after the clock because it takes the clock's address. Panels made in one test share
  // this fetcher, which is what lets them share a request.
  session_times::SessionTimesFetcher fetcher{nullptr, &clock};
  std::vector<std::pair<QString, QString>> changes;
};

TEST_F(PanelFixture, DeferredAndImmediatePanelsInOneWindow) {
  QWidget window;
  // Both panels are children of the window on the stack, which deletes them when the test ends.
  auto* deferred = new ChartPanel({"EURUSD", "XAUUSD"}, {}, &window, true, services());
  auto* immediate = new ChartPanel({"A", "B"}, {}, &window, false, services());
  EXPECT_FALSE(deferred->has_chart_body());
  ASSERT_TRUE(immediate->has_chart_body());
  // The body was made before the symbol list was filled.
  EXPECT_EQ(immediate->view()->bars().symbol(), QString());
  EXPECT_EQ(immediate->view()->bars().timeframe(), QStringLiteral("M1"));
  EXPECT_EQ(immediate->symbol(), QStringLiteral("A"));

  // Set while there is no view, so the panel has to remember both values and hand them over when
  // the body is made.
  deferred->set_precision(5, 0.00001);
  deferred->set_chart_id(3);
  ASSERT_TRUE(deferred->ensure_chart_body());
  charting::NativeChartView* view = deferred->view();
  // A second call succeeds without building anything: the view pointer stays the same, and the
  // window ends up with two views for two panels.
  ASSERT_TRUE(deferred->ensure_chart_body());
  EXPECT_EQ(deferred->view(), view);
  EXPECT_EQ(view->bars().price_precision(), 5);
  EXPECT_EQ(view->chart_id(), 3);
  EXPECT_EQ(view->bars().symbol(), QStringLiteral("EURUSD"));
  EXPECT_EQ(window.findChildren<charting::NativeChartView*>().size(), 2);
}

TEST_F(PanelFixture, AFailingFactoryLeavesThePanelBodyless) {
  ChartPanelServices s = services();
  // A null view stands for a chart that could not be made. The panel must report failure and stay
  // usable, so set_bars returns false instead of reaching for a view.
  s.create_view = [] { return static_cast<charting::NativeChartView*>(nullptr); };
  ChartPanel panel({"EURUSD"}, {}, nullptr, true, s);
  EXPECT_FALSE(panel.ensure_chart_body());
  EXPECT_FALSE(panel.has_chart_body());
  EXPECT_FALSE(panel.set_bars(bars_from_json(Json::array({Json{{"time", 1}, {"close", 2.0}}}))));
}

TEST_F(PanelFixture, OnlyTheUsersChoiceRunsTheChangeHandler) {
  // Blank names and repeats that differ only in case are dropped and the first spelling stays,
  // which leaves eurusd and XAUUSD. That is why index 1 below is XAUUSD.
  auto panel = make_panel({"eurusd", "EURUSD", "  ", "XAUUSD"});
  EXPECT_EQ(panel->symbol(), QStringLiteral("eurusd"));
  EXPECT_TRUE(changes.empty());

  ChartPanelTest::header(*panel)->symbol_combo()->setCurrentIndex(1);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0], std::make_pair(QStringLiteral("XAUUSD"), QStringLiteral("M1")));
  ChartPanelTest::header(*panel)->timeframe_combo()->setCurrentIndex(4);
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_EQ(changes[1], std::make_pair(QStringLiteral("XAUUSD"), QStringLiteral("H1")));
  // The new list lacks the chosen symbol, yet the selection stays and the handler is not called.
  panel->set_symbols({"GBPUSD", "BTCUSD"});
  EXPECT_EQ(panel->symbol(), QStringLiteral("XAUUSD"));
  // The symbol is trimmed but keeps its case, and the timeframe is upper-cased. A symbol outside
  // the list is accepted too.
  panel->set_selection(QStringLiteral(" usdjpy "), QStringLiteral("h4"));
  EXPECT_EQ(panel->symbol(), QStringLiteral("usdjpy"));
  EXPECT_EQ(panel->timeframe(), QStringLiteral("H4"));
  // Still the two changes made through the combo boxes: a selection set by code must not look like
  // a user's choice, or the handler would run for it as well.
  EXPECT_EQ(changes.size(), 2u);
}

TEST_F(PanelFixture, QuickTimeframeSwitch) {
  auto panel = make_panel({"EURUSD"});
  // No timeframe has 7, 0 or -5 minutes, and 1 is the M1 already chosen, so none of the four
  // counts as a change.
  for (int minutes : {7, 0, -5, 1}) ChartPanelTest::quick_timeframe(*panel, minutes);
  EXPECT_TRUE(changes.empty());
  ChartPanelTest::quick_timeframe(*panel, 60);
  EXPECT_EQ(panel->timeframe(), QStringLiteral("H1"));
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_EQ(changes[0].second, QStringLiteral("H1"));
  EXPECT_EQ(panel->timeframe_minutes(), 60);
}

TEST_F(PanelFixture, LoadingReleaseTable) {
  // One attempt to end the wait: the id it was armed with, the id given at release, whether it is
  // forced, and whether the wait should end. Unforced, the two ids must be equal after trimming,
  // with empty matching empty; force ends any wait.
  struct Case {
    const char* armed;
    const char* given;
    bool force;
    bool released;
  };
  const Case cases[] = {
      {"", "", false, true},
      {"", "", true, true},
      {"", "lazy-1", false, false},
      {"", "lazy-1", true, true},
      {"lazy-1", "", false, false},
      {"lazy-1", "", true, true},
      {"lazy-1", "lazy-2", false, false},
      {"lazy-1", "lazy-2", true, true},
      {"lazy-1", " lazy-1 ", false, true},
  };
  auto panel = make_panel({"EURUSD"});
  for (const auto& c : cases) {
    panel->arm_loading_until_render(QStringLiteral("Loading History..."), QString::fromLatin1(c.armed));
    ASSERT_TRUE(panel->loading_until_render());
    // The second argument asks for the overlay to be hidden as well, so the loading state follows
    // the wait in the checks below.
    EXPECT_EQ(panel->release_loading_until_render(QString::fromLatin1(c.given), true, c.force), c.released)
        << c.armed << " / " << c.given << " / " << c.force;
    EXPECT_EQ(panel->loading_until_render(), !c.released);
    EXPECT_EQ(panel->loading_active(), !c.released);
    // Refused releases leave the panel armed, so a forced one clears the wait before the next row.
    panel->release_loading_until_render({}, true, true);
  }
  // hide false releases the wait but leaves the overlay showing.
  panel->arm_loading_until_render({}, QStringLiteral("x"));
  EXPECT_TRUE(panel->release_loading_until_render(QStringLiteral("x"), false));
  EXPECT_TRUE(panel->loading_active());
  EXPECT_FALSE(ChartPanelTest::full_overlay(*panel)->isHidden());
}

TEST_F(PanelFixture, RenderWaitsHoldTheOverlay) {
  auto panel = make_panel({"EURUSD"});
  panel->set_loading(true);
  // Bars without a body are not kept, yet the overlay waits for a render.
  EXPECT_FALSE(panel->set_bars(bars_from_json(Json::array({Json{{"time", 1'700'000'000}, {"close", 1.1}}}))));
  EXPECT_TRUE(panel->loading_until_render());
  // While the wait is on, this call cannot take the overlay away. The render's completion does so
  // later, which keeps the user from seeing an empty chart between data and drawing.
  panel->set_loading(false);
  EXPECT_TRUE(panel->loading_active());
  ChartPanelTest::render_complete(*panel);
  EXPECT_FALSE(panel->loading_active());
  EXPECT_TRUE(ChartPanelTest::full_overlay(*panel)->isHidden());

  panel->arm_loading_until_render({}, QStringLiteral("lazy-7"));
  // A finished render with another id must not end the wait, since it may belong to an earlier
  // load.
  ChartPanelTest::lazy_render_complete(*panel, QStringLiteral("lazy-8"));
  EXPECT_TRUE(panel->loading_until_render());
  ChartPanelTest::lazy_render_complete(*panel, QStringLiteral("lazy-7"));
  EXPECT_FALSE(panel->loading_until_render());
  panel->arm_loading_until_render();
  // Armed without an id, the wait ends on any lazy render. This differs from the direct release in
  // the table above, where an empty armed id refuses "lazy-1".
  ChartPanelTest::lazy_render_complete(*panel, QStringLiteral("any"));
  EXPECT_FALSE(panel->loading_until_render());

  panel->set_loading(true);
  // With no bars there is nothing to draw, so no wait may start; no render would come to end it.
  EXPECT_FALSE(panel->set_bars({}));
  EXPECT_FALSE(panel->loading_until_render());
}

TEST_F(PanelFixture, MessagesOfTheOverlays) {
  auto panel = make_panel({"EURUSD"});
  // A blank message falls back to a fixed word, so the overlay never appears without text.
  panel->set_error_overlay(QStringLiteral("  "));
  EXPECT_EQ(ChartPanelTest::full_message(*panel)->text(), QStringLiteral("Error"));
  panel->set_loading_message(QString());
  EXPECT_EQ(ChartPanelTest::full_message(*panel)->text(), QStringLiteral("Loading ..."));
  panel->set_loading_message(QStringLiteral("Loading History...\nday 2 of 5"));
  EXPECT_EQ(ChartPanelTest::full_message(*panel)->text(), QStringLiteral("Loading History...\nday 2 of 5"));
  // The small badge takes the first line alone, while the full overlay shows the progress line
  // too.
  EXPECT_EQ(ChartPanelTest::loading_badge(*panel)->text(), QStringLiteral("Loading History..."));
  QSignalSpy reload(panel.get(), &ChartPanel::load_data_requested);
  // The overlay's button asks for a reload through the panel's signal; click() works on an enabled
  // button even though the panel is not shown.
  ChartPanelTest::full_overlay(*panel)->findChild<QPushButton*>()->click();
  EXPECT_EQ(reload.count(), 1);
}

TEST_F(PanelFixture, LastPriceIdsAndLifecycle) {
  auto panel = make_panel({"EURUSD"});
  // The last bar's close and its first known time: UTC open, broker open, then the UTC open it names.
  const auto bar = [](qint64 time, qint64 broker_open_ts, qint64 open_time_utc, double close) {
    Bar b;
    b.time = time, b.broker_open_ts = broker_open_ts, b.open_time_utc = open_time_utc, b.close = close;
    return b;
  };
  // The second bar is the last one. Its time is 0, so the broker's open 300 is taken ahead of the
  // UTC open 200.
  panel->set_bars(std::vector<Bar>{bar(100, 0, 0, 1.5), bar(0, 300, 200, 2.5)});
  EXPECT_DOUBLE_EQ(panel->last_price(), 2.5);
  EXPECT_EQ(panel->last_price_time(), 300);
  panel->set_bars(std::vector<Bar>{bar(0, 0, 400, 2.75)});
  EXPECT_EQ(panel->last_price_time(), 400);
  // A close of 0 is no price, so the last known 2.75 stays.
  panel->set_bars(std::vector<Bar>{bar(500, 0, 0, 0.0)});
  EXPECT_DOUBLE_EQ(panel->last_price(), 2.75);
  // A live bar without any time still brings a new price, and the time known before stays at 400.
  panel->apply_live_tail_updates(std::vector<Bar>{bar(0, 0, 0, 3.0)});
  EXPECT_DOUBLE_EQ(panel->last_price(), 3.0);
  EXPECT_EQ(panel->last_price_time(), 400);

  // Chart ids start at 1, so lower values are raised to it. The panel id has no such floor at 0,
  // as the check after the loop shows.
  for (const int id : {0, -4}) {
    panel->set_chart_id(id);
    EXPECT_EQ(panel->chart_id(), 1) << id;
  }
  panel->set_panel_id(0);
  EXPECT_EQ(panel->panel_id(), 0);
  panel->set_panel_id(3);
  EXPECT_EQ(panel->panel_id(), 3);

  ASSERT_TRUE(panel->ensure_chart_body());
  panel->set_ui_rendering_suspended(true);
  EXPECT_TRUE(panel->view()->ui_rendering_suspended());
  panel->dispose();
  // Disposing twice must do no harm, and the view object is still there to be asked afterwards.
  panel->dispose();
  EXPECT_TRUE(panel->view()->is_disposed());
}

TEST_F(PanelFixture, ResetViewDefaultsAndSyncTools) {
  auto panel = make_panel({"EURUSD"});
  // Columns are the zoom and margin given, then the zoom and margin kept. Zoom 5 is raised to 10,
  // 0 or unreadable input means 200, and 400 passes unchanged. A margin of -3 or null becomes 0,
  // but the text "x" becomes 20.
  const std::vector<std::tuple<Json, Json, int, int>> cases = {
      {5, -3, 10, 0}, {0, 0, 200, 0}, {"abc", "x", 200, 20}, {Json(), Json(), 200, 0}, {400, 30, 400, 30}};
  for (const auto& [bars, margin, zoom, right] : cases) {
    panel->set_reset_view_defaults(bars, margin);
    EXPECT_EQ(panel->default_zoom(), zoom) << bars.dump();
    EXPECT_EQ(panel->right_margin_bars(), right) << margin.dump();
  }
  QSignalSpy sync(panel.get(), &ChartPanel::sync_tools_toggled);
  // Setting the state by code is silent unless the second argument asks for the signal. The user's
  // click always reports, so linked panels could otherwise echo each other's changes.
  panel->set_sync_tools_enabled(false);
  EXPECT_FALSE(panel->sync_tools_enabled());
  EXPECT_EQ(sync.count(), 0);
  ChartPanelTest::header(*panel)->sync_button()->click();
  ASSERT_EQ(sync.count(), 1);
  EXPECT_TRUE(sync.at(0).at(0).toBool());
  EXPECT_TRUE(panel->sync_tools_enabled());
  panel->set_sync_tools_enabled(false, true);
  ASSERT_EQ(sync.count(), 2);
  EXPECT_FALSE(sync.at(1).at(0).toBool());
}

TEST(PriceScaleToggle, ThumbFollowsSizeAndState) {
  PriceScaleToggle toggle;
  // The toggle starts checked, which puts the thumb on the right.
  EXPECT_EQ(toggle.thumb_rect(), QRect(21, 3, 10, 10));
  toggle.setChecked(false);
  EXPECT_EQ(toggle.thumb_rect(), QRect(3, 3, 10, 10));
  toggle.setVisualSize(16, 8);
  // At 16 by 8 the thumb is 4 wide with a gap of 2, so it sits at x = 2 when off and at 16 - 4 - 2
  // = 10 when on.
  EXPECT_EQ(toggle.thumb_rect(), QRect(2, 2, 4, 4));
  toggle.setChecked(true);
  EXPECT_EQ(toggle.thumb_rect(), QRect(10, 2, 4, 4));
  EXPECT_EQ(toggle.sizeHint(), QSize(16, 8));
}

TEST_F(PanelFixture, HeaderScalesWithTheDisplaySettings) {
  auto panel = make_panel({"EURUSD"});
  EXPECT_EQ(ChartPanelTest::header(*panel)->height(), 28);
  // The base height of 28 times 1.5 gives 42.
  panel->apply_display_settings(Json{{"chartHeaderScale", 1.5}});
  EXPECT_EQ(ChartPanelTest::header(*panel)->height(), 42);
  // The chart's body starts below the taller header.
  ASSERT_TRUE(panel->ensure_chart_body());
  EXPECT_EQ(panel->view()->parentWidget()->layout()->contentsMargins().top(), 42);
  panel->apply_display_settings(Json{{"chartHeaderScale", 0.3}, {"chartNotificationScale", 0.75}});
  // 28 times 0.3 would be 8.4; a lower bound keeps the header at 22. The existing body's top
  // margin must shrink along with it, or a gap would stay under the header.
  EXPECT_EQ(ChartPanelTest::header(*panel)->height(), 22);
  EXPECT_EQ(panel->view()->parentWidget()->layout()->contentsMargins().top(), 22);
  const QString sheet = panel->full_loading_overlay_stylesheet();
  EXPECT_TRUE(sheet.contains(QStringLiteral("font-size: 15px; padding: 6px 12px; border-radius: 8px;")))
      << sheet.toStdString();
  // 18 times 0.75 is 13.5, which rounds up to 14 and lies within the bounds 10 and 34.
  EXPECT_EQ(panel->chart_scaled_px("chartNotificationScale", 18, 10, 34), 14);
}

TEST_F(PanelFixture, ThemePassStoresTheModeAndColours) {
  auto panel = make_panel({"EURUSD"});
  panel->apply_theme(QStringLiteral("Light"));
  EXPECT_EQ(panel->theme_mode(), QStringLiteral("light"));
  EXPECT_TRUE(ChartPanelTest::header(*panel)->styleSheet().contains(QStringLiteral("#f2f2f2")));
  EXPECT_TRUE(ChartPanelTest::header(*panel)->sync_button()->styleSheet().contains(
      QStringLiteral("2px solid #000000")));
  EXPECT_TRUE(ChartPanelTest::trade_panel(*panel)->styleSheet().contains(
      QStringLiteral(":checked { background: #0b0f14; border-color: #0b0f14; color: #ffffff;")));
  // An empty mode means dark. An unknown name such as sepia is stored as given, yet the header is
  // still styled, with #0a0d12 and not the light theme's #f2f2f2.
  panel->apply_theme(QString());
  EXPECT_EQ(panel->theme_mode(), QStringLiteral("dark"));
  panel->apply_theme(QStringLiteral("sepia"));
  EXPECT_EQ(panel->theme_mode(), QStringLiteral("sepia"));
  EXPECT_TRUE(ChartPanelTest::header(*panel)->styleSheet().contains(QStringLiteral("#0a0d12")));
  panel->apply_display_settings(Json{{"tradePanelScale", 1.5}});
  EXPECT_TRUE(ChartPanelTest::trade_panel(*panel)->styleSheet().contains(QStringLiteral("font-size: 16px;")));
}

// The control snapshot's server clock as the feed reports it: the broker's
// time and its offset from UTC (here UTC+2).
Json server_clock(qint64 utc_ms) {
  // The offset of 120 minutes appears in both fields, as 7,200,000 ms added to the time and as the
  // offset itself. Change both together, or the UTC time worked out from them shifts.
  return Json{{"broker_time_msc", utc_ms + 120 * 60'000}, {"broker_offset_minutes", 120}};
}

TEST_F(PanelFixture, LiveStatusShowsSpansAndTheStateDot) {
  auto panel = make_panel({"EURUSD"});
  // The constructor resets the line before the symbols are filled.
  EXPECT_EQ(panel->live_feed_status_text(), QStringLiteral("M1 | waiting for live OHLCV..."));
  // The close of 100 is far from the other prices so that "C 100" can be found again in the checks
  // below.
  const Bar bar = test::price_bar(1.1, 1.2, 1.0, 100.0);
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), bar);
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("idle"));  // not armed yet
  panel->arm_live_feed();
  // The pair matches without regard to case or the prefix before the colon, and an empty timeframe
  // is taken as the panel's. The text then shows the packet's own symbol, upper-cased.
  panel->set_live_feed_status(QStringLiteral("fx:eurusd"), QString(), bar);
  EXPECT_EQ(panel->live_feed_status_text(),
            QStringLiteral("FX:EURUSD M1 | O 1.1 | H 1.2 | L 1 | C 100 | Live"));
  const QString rich = panel->live_feed_status_rich_text();
  EXPECT_TRUE(rich.contains(QStringLiteral("<span style=\"color:#4fc3f7\">O</span> 1.1")))
      << rich.toStdString();
  EXPECT_TRUE(rich.contains(QStringLiteral("<span style=\"color:#b388ff\">C</span> 100")));
  EXPECT_TRUE(rich.endsWith(
      QStringLiteral("<span style=\"color:#26a69a;font-size:14px;font-weight:900;\">&#9679;</span>")));
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("live"));

  panel->set_global_live_line_state(QStringLiteral("yellow"));
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("warning"));
  EXPECT_TRUE(panel->live_feed_status_rich_text().contains(QStringLiteral("#f6c344")));
  EXPECT_TRUE(panel->live_feed_status_text().contains(QStringLiteral("C 100")));
  panel->set_global_live_line_state(QStringLiteral("nonsense"));
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("error"));
  // An error replaces the text and stops packets until the feed is armed again, but the last bar
  // is kept: the green state below brings its values back.
  panel->set_live_feed_error(QString());
  EXPECT_EQ(panel->live_feed_status_text(), QStringLiteral("EURUSD M1 | error"));
  EXPECT_FALSE(panel->accepts_live_feed_packets());
  panel->set_global_live_line_state(QStringLiteral("green"));
  EXPECT_TRUE(panel->live_feed_status_text().contains(QStringLiteral("C 100")));

  // A packet for another pair is dropped.
  panel->arm_live_feed();
  panel->set_live_feed_status(QStringLiteral("XAUUSD"), QStringLiteral("M1"), bar);
  // Arming put the kind back to idle, so a packet wrongly accepted would show up here as live.
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("idle"));
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M5"), bar);
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("idle"));
}

TEST_F(PanelFixture, TheLiveStatusLineFollowsTheFeedBesideTheTradePanel) {
  auto panel = make_panel({"EURUSD"});
  // The label's visibility and the trade panel's geometry mean something only once the window is
  // on screen and its layouts have run.
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  auto* line = panel->findChild<ChartPanelLiveStatus*>(QStringLiteral("liveFeedStatus"));
  ASSERT_NE(line, nullptr);
  panel->arm_live_feed();
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"),
                              test::price_bar(1.1, 1.2, 1.0, 1.15));
  ASSERT_TRUE(line->isVisible());
  const QRect trade = ChartPanelTest::trade_panel(*panel)->geometry();
  EXPECT_EQ(line->geometry().topLeft(), QPoint(trade.right() + 10, trade.top()));
  EXPECT_EQ(line->textFormat(), Qt::RichText);
  EXPECT_EQ(line->toolTip(), panel->live_feed_status_text());
  // The expected border comes from the same colour function as the label's, so the test checks
  // which kind is used and not a certain shade.
  EXPECT_TRUE(
      line->styleSheet().contains(live_feed_texts::badge_colors(QStringLiteral("live"), false).border));

  panel->set_live_feed_error(QStringLiteral("feed lost"));
  EXPECT_EQ(line->toolTip(), QStringLiteral("EURUSD M1 | feed lost"));
  EXPECT_TRUE(
      line->styleSheet().contains(live_feed_texts::badge_colors(QStringLiteral("error"), false).border));
  panel->apply_display_settings(Json{{"ohlcvPanelScale", 1.5}});
  EXPECT_TRUE(line->styleSheet().contains(QStringLiteral("font-size: 16px;")))
      << line->styleSheet().toStdString();
}

TEST_F(PanelFixture, CountdownWithAnInjectedClock) {
  auto panel = make_panel({"EURUSD"});
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  panel->arm_live_feed();
  const qint64 open_ms = 1'704'196'800'000;  // 12:00:00.000 UTC
  const Bar bar = test::price_bar(1.1, 1.1, 1.1, 1.1, open_ms / 1000, false);
  // The server's time is put 17.5 s into the one-minute bar, which leaves 60 - 17.5 = 42.5 s,
  // shown as 00:42.500. The manual clock stands still, so the real time spent waiting does not
  // change the text.
  panel->update_candle_countdown_clock(server_clock(open_ms + 17'500));
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), bar);
  panel->seed_live_countdown(QStringLiteral("EURUSD"), QStringLiteral("M1"), bar);
  // The text appears when the event loop runs, not within the calls above.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->candle_close_status_text().isEmpty(); }, 2000));
  EXPECT_EQ(panel->candle_close_status_text(), QStringLiteral("Close: 00:42.500"));
  // The spread is added to the text at once, with no refresh to wait for.
  panel->set_real_server_spread_text(QStringLiteral("12"));
  EXPECT_EQ(panel->candle_close_status_text(), QStringLiteral("Close: 00:42.500 | Spread: 12"));

  panel->set_global_live_line_state(QStringLiteral("red"));
  // A countdown would mislead while the line is down, so red clears it without waiting for a
  // refresh.
  EXPECT_TRUE(panel->candle_close_status_text().isEmpty());
  panel->reset_live_feed_status();
  panel->arm_live_feed();
  panel->seed_live_countdown(QStringLiteral("EURUSD"), QStringLiteral("M1"),
                             test::price_bar(0, 0, 0, 0, open_ms / 1000, true));
  QTest::qWait(150);  // past the countdown's next refresh
  EXPECT_TRUE(panel->candle_close_status_text().isEmpty());
}

// The countdown's text changes ten times a second and the status line's with
// each pack; neither may make the panel's layouts run again (each such run
// climbs to the window's own layout and repaints the window).
TEST_F(PanelFixture, TheTickingCountdownAndNewPacksAskNoLayoutOfThePanel) {
  auto panel = make_panel({"EURUSD"});
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  QWidget* overlay = panel->findChild<QWidget*>(QStringLiteral("chartOverlay"));
  ASSERT_NE(overlay, nullptr);
  panel->arm_live_feed();
  const qint64 open_ms = 1'704'196'800'000;
  const auto pack = [&](double close) {
    return test::price_bar(1.1, 1.2, 1.0, close, open_ms / 1000, false);
  };
  panel->update_candle_countdown_clock(server_clock(open_ms + 17'500));
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), pack(1.1009));
  panel->seed_live_countdown(QStringLiteral("EURUSD"), QStringLiteral("M1"), pack(1.1009));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->candle_close_status_text().isEmpty(); }, 2000));
  // Lets layout requests caused by showing the first texts run out, so that the tally made below
  // counts just what the ticking causes.
  QTest::qWait(150);
  const QString first = panel->candle_close_status_text();

  test::EventTally tally({panel.get(), overlay});
  for (int i = 1; i <= 8; ++i) {
    // The clock moves by hand while the wait gives the real refresh timer time to fire; without
    // either one the countdown text would not change.
    clock.advance_ms(100);
    panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), pack(1.1000 + 0.0001 * i));
    QTest::qWait(120);
  }
  // This and the next check prove that the texts did change. Without them the zero counts below
  // would also pass on a panel that did nothing. The last pack closes at 1.1000 + 0.0008 = 1.1008.
  EXPECT_NE(panel->candle_close_status_text(), first);
  EXPECT_TRUE(panel->live_feed_status_text().contains(QStringLiteral("1.1008")))
      << panel->live_feed_status_text().toStdString();
  EXPECT_EQ(tally.count(overlay, QEvent::LayoutRequest), 0);
  EXPECT_EQ(tally.count(panel.get(), QEvent::LayoutRequest), 0);

  // Without room beside the trade panel both badges stay hidden while the
  // countdown and the packs go on.
  auto* line = panel->findChild<ChartPanelLiveStatus*>(QStringLiteral("liveFeedStatus"));
  auto* countdown = panel->findChild<QLabel*>(QStringLiteral("candleCloseStatus"));
  ASSERT_TRUE(line && countdown);
  // At 260 pixels the trade panel leaves too little room for the badges, so both are hidden by
  // placement and not by a lack of data.
  panel->resize(260, 600);
  QTest::qWait(50);
  ASSERT_TRUE(line->isHidden());
  ASSERT_TRUE(countdown->isHidden());
  test::EventTally hidden({line, countdown});
  for (int i = 1; i <= 4; ++i) {
    clock.advance_ms(100);
    panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), pack(1.1010 + 0.0001 * i));
    QTest::qWait(120);
  }
  EXPECT_TRUE(line->isHidden());
  EXPECT_TRUE(countdown->isHidden());
  // Counting Show events also catches a badge that came up for a moment and was hidden again,
  // which the two checks above would miss.
  EXPECT_EQ(hidden.count(line, QEvent::Show) + hidden.count(countdown, QEvent::Show), 0);
  panel->resize(900, 600);
  QTest::qWait(50);
  EXPECT_TRUE(line->isVisible());
  EXPECT_TRUE(countdown->isVisible());
}

// While a replay shows a bar, the line shows that bar and the close
// countdown hides; live packets meanwhile are what it shows once the replay ends.
TEST_F(PanelFixture, DuringAReplayTheStatusLineShowsTheReplayedBarNotTheLiveOne) {
  auto panel = make_panel({"EURUSD"});
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));
  auto* line = panel->findChild<ChartPanelLiveStatus*>(QStringLiteral("liveFeedStatus"));
  auto* countdown = panel->findChild<QLabel*>(QStringLiteral("candleCloseStatus"));
  ASSERT_TRUE(line && countdown);
  const qint64 open_ms = 1'704'196'800'000;
  const auto live_bar = [&](double close) {
    return test::price_bar(1.1, 1.3, 1.0, close, open_ms / 1000, false);
  };
  panel->update_candle_countdown_clock(server_clock(open_ms + 17'500));
  panel->arm_live_feed();
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), live_bar(1.2));
  panel->seed_live_countdown(QStringLiteral("EURUSD"), QStringLiteral("M1"), live_bar(1.2));
  // The countdown must be visible first, or its absence during the replay would prove nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return countdown->isVisible(); }, 2000));

  // The replayed bar's prices differ from the live ones in all four places, so the full text shows
  // which bar it came from.
  panel->show_replay_bar_status(test::price_bar(1.05, 1.07, 1.04, 1.06, 1'699'005'600));
  const QString replayed = QStringLiteral("EURUSD M1 | O 1.05 | H 1.07 | L 1.04 | C 1.06 | Replay");
  EXPECT_TRUE(panel->shows_replay_bar_status());
  EXPECT_EQ(panel->live_feed_status_text(), replayed);
  EXPECT_EQ(line->toolTip(), replayed);
  // The label itself is read here as well as the panel's text, because the rich form has its own
  // ending: the word Replay in place of the dot.
  EXPECT_TRUE(line->text().contains(QStringLiteral("<span style=\"color:#b388ff\">C</span> 1.06")));
  EXPECT_TRUE(line->text().endsWith(QStringLiteral(" | Replay")));
  EXPECT_FALSE(line->text().contains(QStringLiteral("&#9679;")));  // no live dot
  EXPECT_FALSE(countdown->isVisible());

  // The feed goes on: new packets, the line's state, a new countdown anchor.
  panel->set_live_feed_status(QStringLiteral("EURUSD"), QStringLiteral("M1"), live_bar(1.25));
  panel->seed_live_countdown(QStringLiteral("EURUSD"), QStringLiteral("M1"), live_bar(1.25));
  panel->set_global_live_line_state(QStringLiteral("yellow"));
  QTest::qWait(150);
  EXPECT_EQ(panel->live_feed_status_text(), replayed);
  EXPECT_EQ(line->toolTip(), replayed);
  // The yellow state above is stored but not shown: during the replay the kind stays live, and it
  // turns to warning once the replay ends.
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("live"));
  EXPECT_FALSE(countdown->isVisible());
  // The next replayed bar.
  panel->show_replay_bar_status(test::price_bar(1.06, 1.08, 1.05, 1.075));
  EXPECT_EQ(panel->live_feed_status_text(),
            QStringLiteral("EURUSD M1 | O 1.06 | H 1.08 | L 1.05 | C 1.075 | Replay"));

  panel->end_replay_bar_status();
  EXPECT_FALSE(panel->shows_replay_bar_status());
  // The close of 1.25 arrived during the replay, so ending it must show the latest packet and not
  // the 1.2 from before.
  EXPECT_EQ(panel->live_feed_status_text(),
            QStringLiteral("EURUSD M1 | O 1.1 | H 1.3 | L 1 | C 1.25 | Live"));
  EXPECT_EQ(panel->live_feed_status_kind(), QStringLiteral("warning"));
  EXPECT_TRUE(line->text().contains(QStringLiteral("#f6c344")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return countdown->isVisible(); }, 2000));
  // The clock was never advanced, so the time left is still about 42.5 s; the prefix leaves the
  // last digits open.
  EXPECT_TRUE(panel->candle_close_status_text().startsWith(QStringLiteral("Close: 00:4")));
}

TEST_F(PanelFixture, ABuyClickEmitsTheActionRequest) {
  auto panel = make_panel({"eurusd"});
  QSignalSpy actions(panel.get(), &ChartPanel::trade_action_requested);
  ChartPanelTest::trade_panel(*panel)->buy_button()->click();
  ASSERT_EQ(actions.count(), 1);
  const ClassicOrderRequest buy = actions.at(0).at(0).value<ClassicOrderRequest>();
  // The panel lists the symbol in lower case, and the order request carries it in upper case.
  EXPECT_EQ(buy.symbol, "EURUSD");
  EXPECT_EQ(buy.side, "buy");
  EXPECT_EQ(buy.volume, 0.01);
  EXPECT_EQ(buy.trade_type, "market");
  EXPECT_EQ(buy.price, 0.0) << "no price before the chart has one";
  // The panel has no body, so these bars are not drawn, but their last close still becomes the
  // price of the next order.
  panel->set_bars(bars_from_json(Json::array({Json{{"time", 1}, {"close", 1.2345}}})));
  ChartPanelTest::trade_panel(*panel)->sell_button()->click();
  ASSERT_EQ(actions.count(), 2);
  EXPECT_EQ(actions.at(1).at(0).value<ClassicOrderRequest>().price, 1.2345);
  EXPECT_EQ(actions.at(1).at(0).value<ClassicOrderRequest>().side, "sell");

  auto empty = make_panel({});
  QSignalSpy none(empty.get(), &ChartPanel::trade_action_requested);
  // Without a symbol there is nothing to order, so the click must not send a request.
  ChartPanelTest::trade_panel(*empty)->buy_button()->click();
  EXPECT_EQ(none.count(), 0);
}

TEST_F(PanelFixture, TradeToolsFollowTheChartAndAPairChange) {
  auto panel = make_panel({"EURUSD", "XAUUSD"});
  ASSERT_TRUE(panel->ensure_chart_body());
  ChartPanelTradePanel* trade = ChartPanelTest::trade_panel(*panel);
  QSignalSpy changed(panel.get(), &ChartPanel::trade_ui_changed);
  trade->segment_button(QStringLiteral("limit"))->click();
  ASSERT_EQ(changed.count(), 1);
  // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
  EXPECT_EQ(panel->trade_ui_state(), (Json{{"open", true}, {"trade_type", "limit"}}));
  trade->segment_button(QStringLiteral("market"))->click();

  // Sends the view's own signal by hand, as if the tool had been switched on in the chart; the
  // buttons must follow it without a click.
  Q_EMIT panel->view()->chart_bridge()->trade_tool_mode_changed(QStringLiteral("parallel"), true);
  EXPECT_TRUE(trade->parallel_button()->isChecked());
  Q_EMIT panel->view()->chart_bridge()->trade_tool_mode_changed(QStringLiteral("magic"), true);
  EXPECT_TRUE(trade->magic_button()->isChecked());
  // Another symbol switches both tools off.
  ChartPanelTest::header(*panel)->symbol_combo()->setCurrentIndex(1);
  // The tools belong to the pair they were armed for, so neither may stay on for the new symbol.
  EXPECT_FALSE(trade->magic_button()->isChecked());
  EXPECT_FALSE(trade->parallel_button()->isChecked());

  QSignalSpy settings(panel.get(), &ChartPanel::trade_panel_settings_requested);
  // The button is found by its tooltip, so a changed text there makes the count below 0.
  for (QToolButton* b : trade->findChildren<QToolButton*>()) {
    if (b->toolTip() == QStringLiteral("Trade panel tools")) b->click();
  }
  EXPECT_EQ(settings.count(), 1);
  panel->apply_chart_panel_settings(Json{{"shared", {{"tradePanelTools", {{"classic", false}}}}}},
                                    QStringLiteral("dark"));
  // The settings name one tool and the rest keep their defaults. isVisibleTo is used because the
  // panel itself is never shown, which would make isVisible false for any row.
  EXPECT_FALSE(trade->classic_row()->isVisibleTo(trade));
}

TEST_F(PanelFixture, TheMagicAndParallelButtonsReachTheView) {
  auto panel = make_panel({"EURUSD"});
  ASSERT_TRUE(panel->ensure_chart_body());
  panel->show();
  ChartPanelTradePanel* trade = ChartPanelTest::trade_panel(*panel);
  // Casting to a reference throws if the view has other trade overlays, so the test fails here and
  // not on a bad pointer later.
  auto& tools =
      dynamic_cast<charting::ChartTradeLines&>(panel->view()->trade_overlays()).trade_tools();
  trade->segment_button(QStringLiteral("limit"))->click();
  // The click travels from the button through the panel to the chart's tools, taking the chosen
  // segment along as the order type. A second click switches the tool off.
  trade->magic_button()->click();
  EXPECT_TRUE(tools.magic_armed());
  EXPECT_EQ(tools.magic_order_type(), QStringLiteral("limit"));
  // The view's announcement keeps the button in step.
  EXPECT_TRUE(trade->magic_button()->isChecked());
  trade->magic_button()->click();
  EXPECT_FALSE(tools.magic_armed());

  trade->segment_button(QStringLiteral("market"))->click();
  trade->magic_button()->click();
  // The two tools exclude each other: starting the parallel line disarms magic and releases its
  // button.
  trade->parallel_button()->click();
  EXPECT_FALSE(tools.magic_armed());
  EXPECT_FALSE(trade->magic_button()->isChecked());
  ASSERT_TRUE(tools.parallel_line());
  EXPECT_TRUE(trade->parallel_button()->isChecked());
  // Clearing from the panel's side removes the line in the chart, and the button has to come up
  // with it.
  panel->clear_parallel_trade_draft();
  EXPECT_EQ(tools.parallel_line(), nullptr);
  EXPECT_FALSE(trade->parallel_button()->isChecked());
}

TEST_F(PanelFixture, SessionTogglesUseSettingsCacheOrOneSharedRequest) {
  test::LoopbackHttpServer server;
  // The reply holds two of the session times, under server names such as asia_start_time, which
  // the panel turns into keys such as AsiaStart.
  server.set_reply("/backend/api/session-settings",
                   {200, R"({"session_setting":{"asia_start_time":"02:00","ny_end_time":"22:00"}})"});
  auto first = make_panel({"EURUSD"});
  auto second = make_panel({"XAUUSD"});
  for (ChartPanel* p : {first.get(), second.get()})
    p->set_api_base_url(QString::fromStdString(server.url("/backend/api/")));
  // The trailing slash is dropped, so joining a path does not give a double slash.
  EXPECT_EQ(first->api_base_url(), QString::fromStdString(server.url("/backend/api")));
  QSignalSpy updated(first.get(), &ChartPanel::session_times_updated);

  ChartPanelTest::btn_S(*first)->click();
  EXPECT_TRUE(first->session_button()->isChecked());
  EXPECT_EQ(first->sessions_config()["enabled"], true);
  EXPECT_EQ(first->sessions_config()["times"], session_times::builtin_session_times());  // interim
  // No event loop has run since the first click, so the first request is still open. The second
  // panel has to join it, which the request count of 1 below confirms.
  ChartPanelTest::btn_S(*second)->click();
  ASSERT_TRUE(updated.wait(5000));
  const Json fetched{{"AsiaStart", "02:00"}, {"NyEnd", "22:00"}};
  EXPECT_EQ(updated.at(0).at(0).value<Json>(), fetched);
  EXPECT_EQ(first->sessions_config()["times"], fetched);
  // The spy watches the first panel alone, so the second one is given its own wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return second->sessions_config()["times"] == fetched; }, 2000));
  EXPECT_EQ(server.request_count("/backend/api/session-settings"), 1);

  // A valid cache answers without a request.
  auto third = make_panel({"GBPUSD"});
  third->set_api_base_url(QString::fromStdString(server.url("/backend/api")));
  QSignalSpy third_updated(third.get(), &ChartPanel::session_times_updated);
  third->on_sessions_toggled(true);
  // The first fetch left a cache, so the times are there right after the call, without waiting.
  EXPECT_EQ(third->sessions_config()["times"], fetched);
  EXPECT_FALSE(fetcher.in_flight());
  EXPECT_EQ(third_updated.count(), 0);
  EXPECT_EQ(server.request_count("/backend/api/session-settings"), 1);

  // Not automatic: the settings' own times, no cache, no request.
  ASSERT_TRUE(QFile::remove(session_times::cache_file()));
  third->apply_sessions_settings(Json{{"auto", false}, {"times", {{"AsiaStart", "01:15"}}}, {"base_tz", ""}});
  // Sessions are already on, so they go off and on again to make the panel choose its source of
  // times anew.
  third->on_sessions_toggled(false);
  third->on_sessions_toggled(true);
  EXPECT_EQ(third->sessions_config()["times"], (Json{{"AsiaStart", "01:15"}}));
  // An empty base zone is replaced by the fixed default and is not kept as empty.
  EXPECT_EQ(third->sessions_config()["base_tz"], "fixed:+03:30");
  EXPECT_EQ(server.request_count("/backend/api/session-settings"), 1);
  third->on_month_sep_toggled(true);
  EXPECT_EQ(third->sessions_config()["separators"], (Json{{"day", false}, {"week", false}, {"month", true}}));
}

TEST_F(PanelFixture, ToastKindsAndDurations) {
  auto panel = make_panel({"EURUSD"});
  panel->show_status_toast(QStringLiteral("   "));
  EXPECT_TRUE(ChartPanelTest::toast(*panel)->isHidden());
  struct Case {
    int duration;
    const char* kind;
    int interval;
    const char* themed;
  };
  // Columns are the duration and kind given, the timer's interval, and the kind used for styling.
  // Duration 0 means 10000 ms and 300 is raised to 1000. Warning is styled as error, while info,
  // OK and a missing kind are styled as success.
  const Case cases[] = {{0, "info", 10000, "success"},
                        {300, "", 1000, "success"},
                        {2500, "warning", 2500, "error"},
                        {5000, "OK", 5000, "success"},
                        {5000, nullptr, 5000, "success"}};
  for (const auto& c : cases) {
    panel->show_status_toast(QStringLiteral("Order sent"), c.duration,
                             c.kind ? QString::fromLatin1(c.kind) : QString());
    EXPECT_EQ(ChartPanelTest::toast_timer(*panel)->interval(), c.interval) << c.duration;
    EXPECT_EQ(ChartPanelTest::toast_kind(*panel), QString::fromLatin1(c.themed))
        << (c.kind ? c.kind : "none");
    EXPECT_FALSE(ChartPanelTest::toast(*panel)->isHidden());
  }
  // With false the toast is hidden at once, so it can be checked straight away.
  panel->hide_status_toast(false);
  EXPECT_TRUE(ChartPanelTest::toast(*panel)->isHidden());
  // A suspended panel stops the hide timer; resuming restarts it with the
  // time the toast had left.
  panel->show_status_toast(QStringLiteral("Order sent"), 4000);
  // The toast has just started, so nearly all of its 4000 ms should be left. The bounds below
  // accept some loss on a slow machine and still rule out a restart with the default 10000.
  panel->set_ui_rendering_suspended(true);
  EXPECT_FALSE(ChartPanelTest::toast_timer(*panel)->isActive());
  panel->set_ui_rendering_suspended(false);
  EXPECT_TRUE(ChartPanelTest::toast_timer(*panel)->isActive());
  EXPECT_LE(ChartPanelTest::toast_timer(*panel)->interval(), 4300);  // coarse timers run up to 5 % late
  EXPECT_GT(ChartPanelTest::toast_timer(*panel)->interval(), 3000);
  panel->hide_status_toast(false);
  panel->set_ui_rendering_suspended(true);
  panel->set_ui_rendering_suspended(false);
  // There is no toast left to hide, so resuming must not start the timer.
  EXPECT_FALSE(ChartPanelTest::toast_timer(*panel)->isActive());
}

TEST_F(PanelFixture, ReloadGuard) {
  auto panel = make_panel({"eurusd"});
  // An empty symbol stands for the panel's own, and both parts of the target are upper-cased:
  // eurusd and h1 become EURUSD and H1, although the panel itself is on M1.
  panel->set_reload_in_progress(true, QString(), QStringLiteral("h1"));
  EXPECT_TRUE(panel->is_reload_in_progress());
  EXPECT_FALSE(ChartPanelTest::header(*panel)->reload_button()->isEnabled());
  EXPECT_EQ(panel->reload_target(), std::make_pair(QStringLiteral("EURUSD"), QStringLiteral("H1")));
  panel->set_reload_in_progress(false);
  EXPECT_FALSE(panel->is_reload_in_progress());
  // The button follows the guard both ways, so a second reload cannot be clicked while one is
  // running.
  EXPECT_TRUE(ChartPanelTest::header(*panel)->reload_button()->isEnabled());
}

TEST_F(PanelFixture, TheBodyGetsTheSwitchAndTheSessionsConfiguration) {
  auto panel = make_panel({"EURUSD"});
  // Sent before there is a view, so the panel has to store the settings and pass them on when the
  // body is made.
  panel->apply_sessions_settings(Json{{"times", {{"AsiaStart", "01:00"}}}, {"base_tz", "UTC"}});
  panel->on_day_sep_toggled(true);
  ASSERT_TRUE(panel->ensure_chart_body());
  EXPECT_EQ(panel->view()->sessions().config().value("base_tz", ""), "UTC");
  EXPECT_EQ(panel->view()->sessions().config()["separators"].value("day", false), true);
  // The switch starts on, so this click hides the price scale in the view. The settings applied
  // next turn it on again without a click, and the switch has to show that.
  ChartPanelTest::price_scale_toggle(*panel)->click();
  EXPECT_FALSE(panel->view()->price_scale_visible());
  panel->apply_chart_panel_settings(Json{{"shared", {{"showPriceTimeBar", true}}}}, QStringLiteral("dark"));
  EXPECT_TRUE(ChartPanelTest::price_scale_toggle(*panel)->isChecked());
}

}  // namespace chart_panel_test
}  // namespace vantrel
