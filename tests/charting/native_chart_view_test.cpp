/*
 * Checks the native chart view as a whole: how it normalises its context and inputs, which bars it
 * draws, what it puts off while suspended, and what it answers to page scripts and writes to the
 * reload trace. The fixture supplies generated bars, a manual clock and static helpers that read
 * or set the view's inner state. Bars reach a view through parse_candle_payloads and set_candles,
 * and results are largely read straight after the call, before the event loop runs. The trace
 * tests set environment variables first, since these decide whether a file is written.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "charting/factory.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/chart_reload_trace.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/scoped_env.h"

namespace vantrel::charting {

// Reaches the view's internals for the tests.
class NativeChartViewTest : public ::testing::Test {
 protected:
  // The start lies on a full minute (1,700,000,040 is 60 * 28,333,334), so the times fall on M1
  // bars. The price rises by 0.0003 three times and falls by 0.0002 four times in every seven
  // bars, a net gain of 0.0001, so it stays close to 1.1 even over 5000 bars.
  static Json bars(int count, qint64 start = 1'700'000'040, int step = 60) {
    Json out = Json::array();
    double p = 1.1;
    for (int i = 0; i < count; ++i) {
      out.push_back({{"time", start + qint64(i) * step},
                     {"open", p},
                     {"high", p + 0.001},
                     {"low", p - 0.001},
                     {"close", p + 0.0002}});
      p += (i % 7 < 3 ? 0.0003 : -0.0002);
    }
    return out;
  }
  // TEST_F makes a subclass for each test, and C++ friendship isn't inherited, so inner members
  // such as full_render_count_ and gate_ are read through these helpers and not in the test
  // bodies.
  static int full_renders(const NativeChartView& v) { return v.full_render_count_; }
  static bool dirty(const NativeChartView& v) { return v.gate_.dirty(); }
  static QTimer* last_price_timer(const NativeChartView& v) { return v.price_lines().countdown_timer(); }
  static const QString& pending_view_state(const NativeChartView& v) { return v.view_state().pending(); }
  static void set_pending_view_state(NativeChartView& v, const QString& s) { v.view_state_.pending_ = s; }
  static bool lazy_exhausted(const NativeChartView& v) { return v.lazy_history().exhausted(); }
  static const std::optional<TimeIndexContextKey>& index_key(const NativeChartView& v) {
    return v.bars().index_key();
  }
  static std::vector<std::string> pending_steps(const NativeChartView& v) {
    return v.viewport().refresh_pass().pending();
  }
  static void drop_pending_steps(NativeChartView& v) { v.viewport().refresh_pass().clear(); }
  // Adds a line through the view's own edit path, which records an undo step.
  static void add_line(NativeChartView& v) {
    ChartDrawingEditorProbe::append_shape(v, Json{{"type", "hline"}, {"p", 1.1}});
  }
  static std::size_t undo_depth(const NativeChartView& v) {
    return v.drawing_editor().drawing_history().undo_depth();
  }

  ManualClock clock_;
};

namespace native_chart_view_test {

TEST_F(NativeChartViewTest, ContextIsNormalisedAndOnlyAChangeResetsState) {
  NativeChartView view(nullptr, &clock_);
  add_line(view);
  ASSERT_EQ(undo_depth(view), 1u);
  view.set_context("eurusd", "h1");
  EXPECT_EQ(undo_depth(view), 0u);
  EXPECT_EQ(view.bars().symbol(), "EURUSD");
  EXPECT_EQ(view.bars().timeframe(), "H1");
  EXPECT_DOUBLE_EQ(view.bars().timeframe_seconds(), 3600.0);
  view.set_candles(charting::parse_candle_payloads(bars(10)));
  ASSERT_TRUE(index_key(view));
  set_pending_view_state(view, "{}");
  view.lazy_history().set_exhausted(true);
  add_line(view);
  // The same symbol and timeframe as before: the pending view state, the exhausted flag and the
  // time index survive. The undo stack is emptied all the same, which the line added just before
  // makes visible.
  view.set_context("EURUSD", "H1");  // unchanged
  EXPECT_EQ(pending_view_state(view), "{}");
  EXPECT_TRUE(lazy_exhausted(view));
  EXPECT_TRUE(index_key(view));
  EXPECT_EQ(undo_depth(view), 0u);  // the undo stacks are emptied every time
  view.set_context("EURUSD", "");
  EXPECT_EQ(view.bars().timeframe(), "M1");
  EXPECT_TRUE(pending_view_state(view).isEmpty());
  EXPECT_FALSE(lazy_exhausted(view));
  EXPECT_FALSE(index_key(view));
  EXPECT_FALSE(view.bars().index_ready());
  view.set_context("EURUSD", "M2");
  EXPECT_EQ(view.bars().timeframe(), "M2");
  EXPECT_DOUBLE_EQ(view.bars().timeframe_seconds(), 60.0);
}

TEST_F(NativeChartViewTest, PanelAndChartIdsAreIntegers) {
  NativeChartView view(nullptr, &clock_);
  struct Case {
    int in;
    int panel, chart;
  };
  const Case cases[] = {{0, 0, 1}, {-3, -3, 1}, {5, 5, 5}, {7, 7, 7}};
  for (const Case& c : cases) {
    view.set_panel_id(c.in);
    view.set_chart_id(c.in);
    EXPECT_EQ(view.panel_id(), c.panel) << c.in;
    EXPECT_EQ(view.chart_id(), c.chart) << c.in;
  }
}

// Unreadable and out-of-range input take different paths. A min move of -1 is a number and is
// raised to 0, while "y" is no number and gives 0.01. A precision of 2.5 is cut to 2, "x" gives 2
// and -4 gives 0.
TEST_F(NativeChartViewTest, PricePrecisionFallsBackOnBadInput) {
  NativeChartView view(nullptr, &clock_);
  view.set_price_precision(5, 0.00001);
  EXPECT_EQ(view.bars().price_precision(), 5);
  EXPECT_DOUBLE_EQ(view.bars().price_min_move(), 0.00001);
  view.set_price_precision(2.5, -1);
  EXPECT_EQ(view.bars().price_precision(), 2);
  EXPECT_DOUBLE_EQ(view.bars().price_min_move(), 0.0);
  view.set_price_precision("x", "y");
  EXPECT_EQ(view.bars().price_precision(), 2);
  EXPECT_DOUBLE_EQ(view.bars().price_min_move(), 0.01);
  // With a step of 0.25, 101.375 is 405.5 steps, and the tie goes to the even 406, which is 101.5.
  // Rounding that to 0 digits is another tie and goes to 102. Both roundings matter: straight to
  // whole numbers it would be 101.
  view.set_price_precision(-4, 0.25);
  EXPECT_EQ(view.bars().price_precision(), 0);
  EXPECT_DOUBLE_EQ(view.bars().quantize_price(101.375), 102.0);  // 101.5 then 0 digits, ties to even
}

// The window adds 180 bars on each side of the view and its end is exclusive: 1000 to 1100 gives
// 820 up to 1100 + 180 + 1 = 1281. Reversed bounds are swapped, no range gives the last 1680 bars,
// and a view past the data gives an empty window at its end.
TEST_F(NativeChartViewTest, RenderWindowFollowsTheVisibleRange) {
  NativeChartView view(nullptr, &clock_);
  view.set_candles(charting::parse_candle_payloads(bars(5000)));
  using W = std::pair<std::size_t, std::size_t>;
  EXPECT_EQ(view.candle_layers().render_window_for_view(std::pair{1000.0, 1100.0}), W(820, 1281));
  EXPECT_EQ(view.candle_layers().render_window_for_view(std::pair{1100.0, 1000.0}), W(820, 1281));
  EXPECT_EQ(view.candle_layers().render_window_for_view(std::nullopt), W(5000 - 1680, 5000));
  EXPECT_EQ(view.candle_layers().render_window_for_view(std::pair{-50.0, 10.0}), W(0, 191));
  EXPECT_EQ(view.candle_layers().render_window_for_view(std::pair{6000.0, 6100.0}), W(5000, 5000 + 0));
  // The window holds indices 820 to 1280. A shift of 120 puts the view's end at 1220 and leaves 60
  // bars, and -120 puts its start at 880, again 60 away. One bar more leaves 59, and the window no
  // longer counts as covering the view.
  const W w(820, 1281);
  for (double shift : {0.0, 120.0, -120.0})
    EXPECT_TRUE(view.candle_layers().render_window_covers_view(w, 5000, 1000 + shift, 1100 + shift)) << shift;
  for (double shift : {121.0, -121.0})
    EXPECT_FALSE(view.candle_layers().render_window_covers_view(w, 5000, 1000 + shift, 1100 + shift))
        << shift;
  // A window that reaches the data's end is safe on that side.
  EXPECT_TRUE(view.candle_layers().render_window_covers_view(W(4700, 5000), 5000, 4900, 4999));
  EXPECT_FALSE(view.candle_layers().render_window_covers_view(std::nullopt, 5000, 0, 10));
  EXPECT_FALSE(view.candle_layers().render_window_covers_view(w, 0, 1000, 1100));
}

TEST_F(NativeChartViewTest, DatasetIsIndexedAndWindowedAfterSetCandles) {
  NativeChartView view(nullptr, &clock_);
  view.resize(800, 500);
  view.set_context("EURUSD", "M1");
  view.set_candles(charting::parse_candle_payloads(bars(3000)));
  EXPECT_EQ(view.bars().all().size(), 3000u);
  EXPECT_TRUE(view.bars().index_ready());
  const auto range = view.scene().plot()->viewBox()->viewRange();
  // The last-zoom reset: 192 bars, 2 before and 15 after.
  EXPECT_DOUBLE_EQ(range[0][0], 3000 - 192 - 2);
  EXPECT_DOUBLE_EQ(range[0][1], 2999 + 15);
  ASSERT_TRUE(view.candle_layers().render_window());
  EXPECT_EQ(view.candle_layers().render_window()->second, 3000u);
  EXPECT_DOUBLE_EQ(view.bars().plot_x_for_time(1'700'000'040 + 60 * 10), 10.0);
  view.set_candles({});
  EXPECT_EQ(view.candle_layers().render_window(), (std::pair<std::size_t, std::size_t>(0, 0)));
}

// While suspended, set_candles still stores and indexes the bars but only marks the view dirty.
// Resuming draws once, within the call, and applies the zoom reset that the load had left open.
TEST_F(NativeChartViewTest, SuspendedViewStoresDataAndRendersOnceOnResume) {
  NativeChartView view(nullptr, &clock_);
  view.resize(800, 500);
  view.show();
  QApplication::processEvents();
  QSignalSpy painted(&view, &NativeChartView::render_complete);
  const int renders = full_renders(view);  // construction renders once
  view.set_ui_rendering_suspended(true);
  view.set_ui_rendering_suspended(true);  // twice changes nothing
  EXPECT_FALSE(last_price_timer(view)->isActive());
  view.set_candles(charting::parse_candle_payloads(bars(500)));
  EXPECT_EQ(view.bars().all().size(), 500u);
  EXPECT_TRUE(view.bars().index_ready());
  EXPECT_EQ(full_renders(view), renders);
  EXPECT_TRUE(dirty(view));
  QApplication::processEvents();
  EXPECT_EQ(painted.count(), 0);

  view.set_ui_rendering_suspended(false);
  EXPECT_EQ(full_renders(view), renders + 1);
  EXPECT_FALSE(dirty(view));
  EXPECT_TRUE(last_price_timer(view)->isActive());
  const auto steps = pending_steps(view);
  EXPECT_NE(std::find(steps.begin(), steps.end(), "update_replay_mask"), steps.end());
  EXPECT_GE(steps.size(), 7u);
  // The reset the load owed happens with that render.
  EXPECT_DOUBLE_EQ(view.scene().plot()->viewBox()->viewRange()[0][1], 499 + 15);
  EXPECT_TRUE(QTest::qWaitFor([&] { return painted.count() > 0; }, 5000));

  // Resuming with nothing received renders nothing but still queues the steps.
  drop_pending_steps(view);
  view.set_ui_rendering_suspended(true);
  view.set_ui_rendering_suspended(false);
  EXPECT_EQ(full_renders(view), renders + 1);
  EXPECT_EQ(pending_steps(view).size(), 7u);
}

// Disposing suspends the view and cuts its connections for good. Lifting the suspension afterwards
// changes the flag, but the countdown timer stays stopped and a range change queues no steps.
TEST_F(NativeChartViewTest, DisposeIsOneWay) {
  NativeChartView view(nullptr, &clock_);
  view.dispose();
  EXPECT_TRUE(view.is_disposed());
  EXPECT_TRUE(view.ui_rendering_suspended());
  view.dispose();
  view.set_ui_rendering_suspended(false);
  EXPECT_FALSE(view.ui_rendering_suspended());
  EXPECT_FALSE(last_price_timer(view)->isActive());
  QSignalSpy ranges(view.chart_bridge(), &NativeChartBridge::view_state_changed);
  view.scene().plot()->viewBox()->setXRange(0, 10);  // no longer connected: nothing queued
  EXPECT_TRUE(pending_steps(view).empty());
}

TEST_F(NativeChartViewTest, PageShimAnswersStateScripts) {
  NativeChartView view(nullptr, &clock_);
  view.drawing_editor().set_drawings_state(Json::parse(R"({"shapes":[{"id":"a","type":"hline","p":1.5}]})"));
  view.resize(800, 500);
  view.set_candles(charting::parse_candle_payloads(bars(300)));
  QVariant got = "unset";
  int calls = 0;
  view.page()->runJavaScript("window.getViewState && window.getViewState()", 0, [&](const QVariant& v) {
    got = v;
    ++calls;
  });
  ASSERT_EQ(calls, 1);
  const Json state = Json::parse(got.toString().toStdString());
  EXPECT_EQ(state["engine"], "native");
  EXPECT_EQ(state["x_time"].size(), 2u);
  EXPECT_EQ(got.toString().toStdString().find(", "), std::string::npos);

  // When a script names both calls, the answer is the drawings export and not the view state.
  view.page()->runJavaScript("exportState(); getViewState()", 0, [&](const QVariant& v) { got = v; });
  EXPECT_EQ(got.toString(), view.drawing_editor().export_drawings_state());
  EXPECT_NE(got.toString().indexOf(R"("id":"a")"), -1);
  view.page()->runJavaScript("setDrawingsState({})", 0, [&](const QVariant& v) { got = v; });
  EXPECT_FALSE(got.isValid());
  view.page()->runJavaScript("getViewState()");  // no callback: nothing happens
}

TEST_F(NativeChartViewTest, EmptyViewStateWithoutCandles) {
  NativeChartView view(nullptr, &clock_);
  EXPECT_EQ(view.view_state().json(), R"({"engine":"native","x":[],"x_time":[],"y":[]})");
}

// The trace has its own switch, but it only works while the switch for diagnostic traces in
// general is on. The inner block sets just the former and expects no file, so a file left from
// earlier has to be deleted first.
TEST_F(NativeChartViewTest, ReloadTraceOnlyWhenItsGroupIsOn) {
  QFile::remove(chart_reload_trace_file());
  {
    test::ScopedEnv a("VANTREL_ENABLE_DIAGNOSTIC_TRACES", std::nullopt);
    test::ScopedEnv b("VANTREL_CHART_RELOAD_TRACE", "1");
    NativeChartView view(nullptr, &clock_);
    view.set_candles(charting::parse_candle_payloads(bars(3)));
    EXPECT_FALSE(QFile::exists(chart_reload_trace_file()));
  }
  test::ScopedEnv a("VANTREL_ENABLE_DIAGNOSTIC_TRACES", "1");
  test::ScopedEnv b("VANTREL_CHART_RELOAD_TRACE", "yes");
  NativeChartView view(nullptr, &clock_);
  view.set_context("eurusd", "m1");
  view.set_candles(charting::parse_candle_payloads(bars(3)));
  QFile f(chart_reload_trace_file());
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = f.readAll().split('\n');
  ASSERT_GE(lines.size(), 3);
  EXPECT_EQ(Json::parse(lines[0].toStdString())["event"], "diagnostic_header");
  Json first;
  for (const QByteArray& line : lines) {
    if (line.isEmpty()) continue;
    first = Json::parse(line.toStdString());
    if (first["event"] == "native_set_candles") break;
  }
  EXPECT_EQ(first["event"], "native_set_candles");
  EXPECT_EQ(first["symbol"], "EURUSD");
  EXPECT_EQ(first["parsed_count"], 3);
  // The time comes from the fixture's clock, not the system's, and is in seconds.
  EXPECT_DOUBLE_EQ(first["ts"].get<double>(), 1'700'000'000.0);
}

// The event name alone has 19 letters, so 200 records come to more than 4096 bytes and at least
// one rotation must happen. Both files are deleted first, since a .1 file from an earlier run
// would satisfy the last check.
TEST_F(NativeChartViewTest, ReloadTraceIsCappedByRotation) {
  test::ScopedEnv a("VANTREL_ENABLE_DIAGNOSTIC_TRACES", "1");
  test::ScopedEnv b("VANTREL_CHART_RELOAD_TRACE", "1");
  const QString path = chart_reload_trace_file();
  QFile::remove(path);
  QFile::remove(path + ".1");
  for (int i = 0; i < 200; ++i) write_chart_reload_trace("native_render_start", Json{{"i", i}}, 0, 4096);
  EXPECT_LE(QFileInfo(path).size(), 4096);
  EXPECT_TRUE(QFile::exists(path + ".1"));
}

// The engine named in the environment makes no difference to what is built. The view has no
// parent, so the caller owns it, here through unique_ptr; a Qt parent would delete its child as
// well.
TEST_F(NativeChartViewTest, FactoryBuildsTheNativeViewForEveryEngineName) {
  for (const char* engine : {"legacy", "native", "webengine"}) {
    test::ScopedEnv env("VANTREL_CHART_ENGINE", engine);
    std::unique_ptr<NativeChartView> view(create_chart_view());
    ASSERT_TRUE(view);
    EXPECT_EQ(view->objectName(), "nativeChartView");
    EXPECT_EQ(view->parent(), nullptr);
    EXPECT_EQ(get_effective_chart_engine(), "native");
  }
}

}  // namespace native_chart_view_test
}  // namespace vantrel::charting
