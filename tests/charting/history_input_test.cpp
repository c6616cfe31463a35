/*
 * Feeds one-minute bars, range changes, keys and mouse events to a native chart view and checks
 * what its bridge sends out: history requests, view states, timeframe choices and crosshair moves.
 * Plot x is the bar index, so bars added in front move the others to higher x and the visible
 * range has to move along. Range changes are handled in a refresh pass that the tests flush by
 * hand, while view states and crosshair moves are awaited through the event loop. The first two
 * tests check the planning functions without a view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include "charting/native/lazy_history_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/view_state_policy.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Makes views that share one setup. The context EURUSD and M1 and the panel id 3 set here reappear
// in the signal arguments and request ids that the tests expect.
class HistoryInputTest : public ::testing::Test {
 protected:
  // A whole number of minutes, so that the bars lie on exact minute times.
  static constexpr qint64 kStart = 1'700'000'040;

  // The closes cycle from 1.1 to 1.1004 and stay between the fixed low and high.
  static Json bars(int count, qint64 first_time) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
      out.push_back({{"time", first_time + 60 * qint64(i)},
                     {"open", 1.1},
                     {"high", 1.1006},
                     {"low", 1.0994},
                     {"close", 1.1 + 0.0001 * (i % 5)}});
    return out;
  }
  // Runs the waiting refresh at once, so that a request can be counted on the next line without
  // turning the event loop.
  static void flush_range_refresh(NativeChartView& v) { v.viewport().refresh_pass().flush(); }
  // The wait before a view state leaves (a named child of the view).
  static QTimer* view_state_timer(NativeChartView& v) {
    // Null when there is no such direct child, which is why the timer test asserts on it first.
    return v.findChild<QTimer*>(QStringLiteral("view_state_emit_timer"), Qt::FindDirectChildrenOnly);
  }
  static void set_x(NativeChartView& v, double left, double right) {
    // The zero keeps the limits as given; the emission test reads a left edge of 109 back as 109.
    v.scene().plot()->viewBox()->setXRange(left, right, 0.0);
    flush_range_refresh(v);
  }

  std::unique_ptr<NativeChartView> make_view() {
    auto view = std::make_unique<NativeChartView>(nullptr, &clock_);
    view->resize(1000, 600);
    view->show();
    view->set_context("EURUSD", "M1");
    view->set_panel_id(3);
    view->set_price_precision(5, 0.00001);
    return view;
  }

  // The views are given its address. They are locals of the test bodies and are gone before the
  // fixture is destroyed.
  ManualClock clock_;
};

namespace history_input_test {

TEST(LazyHistory, RequestCounts) {
  struct Case {
    double span;
    int max_visible;
    int count;
  };
  // The last two rows share a span of 1500 and differ in max_visible alone, which lifts the count
  // from 1500 to 2000.
  const Case cases[] = {{192, 1500, 300}, {1000, 1500, 1370}, {1500, 1500, 1500}, {1500, 2520, 2000}};
  for (const Case& c : cases) {
    LazyCountInput in;
    in.span_bars = c.span;
    in.max_visible = c.max_visible;
    EXPECT_EQ(lazy_history_request_count_plan(in), c.count) << c.span;
  }
  EXPECT_EQ(lazy_request_id(3, 7), "native_lazy_3_7");
}

TEST(ViewState, TimeRangeValidityAndApplyPlan) {
  // The lowest start that is accepted; one second less is refused below, as are a range of no
  // length and a list with one entry.
  EXPECT_TRUE(view_state_time_range_is_valid(Json::array({946684800, 946684860})));
  EXPECT_FALSE(view_state_time_range_is_valid(Json::array({946684799, 946684860})));
  EXPECT_FALSE(view_state_time_range_is_valid(Json::array({946684860, 946684860})));
  EXPECT_FALSE(view_state_time_range_is_valid(Json::array({1})));
  // Stored text from outside: times past what a whole number of seconds holds.
  EXPECT_FALSE(view_state_time_range_is_valid(Json::array({946684800, 1e308})));
  EXPECT_FALSE(view_state_time_range_is_valid(Json::array({9.3e18, 9.4e18})));
  // A signed 64-bit integer ends near 9.22e18, so 9.2e18 still fits and the 9.3e18 above does not.
  EXPECT_TRUE(view_state_time_range_is_valid(Json::array({946684800, 9.2e18})));
  // Dividing by 60 gives x values far from the stored 1 and 2, so a result shows which of the two
  // was used.
  const auto x_of = [](double t) { return t / 60.0; };
  EXPECT_FALSE(pending_view_state_apply_plan("not json", x_of).set_range);
  EXPECT_FALSE(pending_view_state_apply_plan(R"({"engine":"web","x":[1,2],"y":[1,2]})", x_of).set_range);
  // Without x_time the stored x values are applied as they are.
  const auto legacy = pending_view_state_apply_plan(R"({"engine":"native","x":[1,2],"y":[3,4]})", x_of);
  EXPECT_TRUE(legacy.set_range);
  EXPECT_DOUBLE_EQ(legacy.x1, 2);
  // When x_time is present it wins over x: the 1 and 2 are ignored and the limits come from the
  // times.
  const auto timed = pending_view_state_apply_plan(
      R"({"engine":"native","x":[1,2],"x_time":[1700000040,1700000640],"y":[3,4]})", x_of);
  EXPECT_DOUBLE_EQ(timed.x0, 1700000040 / 60.0);
  // Times that fail the check reject the whole plan; it does not fall back to the usable x values.
  EXPECT_FALSE(
      pending_view_state_apply_plan(R"({"engine":"native","x":[1,2],"x_time":[5,6],"y":[3,4]})", x_of)
          .set_range);
  EXPECT_FALSE(pending_view_state_apply_plan(
                   R"({"engine":"native","x_time":[9.2e18,1e308],"y":[-1e308,1e308],"x":[0,1]})", x_of)
                   .set_range);
}

TEST_F(HistoryInputTest, PanNearTheOldestBarAsksOnceAndAPrependKeepsTheBars) {
  auto view = make_view();
  view->set_candles(charting::parse_candle_payloads(bars(1000, kStart)));
  // Done before the spy exists, so that a request caused by the initial range is not counted.
  flush_range_refresh(*view);
  QSignalSpy requests(view->chart_bridge(), &NativeChartBridge::history_before_requested);
  // 81 is just outside the distance at which older bars are requested, and 80 is the first
  // position that triggers it.
  set_x(*view, 81, 81 + 192);
  EXPECT_EQ(requests.count(), 0);
  set_x(*view, 80, 80 + 192);
  ASSERT_EQ(requests.count(), 1);
  // Taking the entry out empties the spy, so the count of zero further down speaks for the later
  // moves alone.
  const QList<QVariant> args = requests.takeFirst();
  EXPECT_EQ(args[0].toString(), "EURUSD");
  EXPECT_EQ(args[1].toString(), "M1");
  EXPECT_EQ(args[2].toLongLong(), kStart);
  // The span of 192 bars gives 300, as in the table of request counts.
  EXPECT_EQ(args[3].toInt(), 300);
  EXPECT_EQ(args[4].toString(), "native_lazy_3_1");
  set_x(*view, 10, 10 + 192);
  set_x(*view, 5, 5 + 192);
  EXPECT_EQ(requests.count(), 0) << "nothing more while the request is in flight";

  QSignalSpy done(view.get(), &NativeChartView::lazy_render_complete);
  const auto before = view->scene().plot()->viewBox()->viewRange();
  // The page ends one minute before kStart, so its 300 bars are all new. It carries the id of the
  // request, and the request is no longer in flight afterwards.
  view->prepend_candles(charting::parse_candle_payloads(bars(300, kStart - 300 * 60)), "native_lazy_3_1",
                        true);
  EXPECT_EQ(view->bars().all().size(), 1300u);
  EXPECT_FALSE(view->lazy_history().inflight());
  const auto after = view->scene().plot()->viewBox()->viewRange();
  // The old bars moved up by 300 places, so a shift of the same size keeps them where the user saw
  // them.
  EXPECT_DOUBLE_EQ(after[0][0], before[0][0] + 300);
  EXPECT_DOUBLE_EQ(after[0][1], before[0][1] + 300);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.count() > 0; }, 2000));
  // One more turn of the event loop would bring out a second completion, which the exact count
  // then catches.
  QApplication::processEvents();
  EXPECT_EQ(done.count(), 1);
  EXPECT_EQ(done.front()[0].toString(), "native_lazy_3_1");
}

TEST_F(HistoryInputTest, PrependAnswers) {
  auto view = make_view();
  view->set_candles(charting::parse_candle_payloads(bars(500, kStart)));
  // An empty last page: no more requests, no completion.
  QSignalSpy done(view.get(), &NativeChartView::lazy_render_complete);
  // The false says that no older bars remain.
  view->prepend_candles({}, "x", false);
  EXPECT_TRUE(view->lazy_history().exhausted());
  // An overlapping page counts only the new times.
  view->set_candles(charting::parse_candle_payloads(bars(500, kStart)));
  const double left = view->scene().plot()->viewBox()->viewRange()[0][0];
  // The page starts 10 minutes before kStart and has 20 bars, so 10 are new and 10 overlap: 500
  // becomes 510 and the view shifts by 10, not 20.
  view->prepend_candles(charting::parse_candle_payloads(bars(20, kStart - 10 * 60)), "y", true);
  EXPECT_EQ(view->bars().all().size(), 510u);
  EXPECT_DOUBLE_EQ(view->scene().plot()->viewBox()->viewRange()[0][0], left + 10);
  // A page while the panel is hidden still keeps the user on the same bars.
  view->set_ui_rendering_suspended(true);
  // These 50 bars run from 60 to 11 minutes before kStart and join the 10 from the page before,
  // which makes the total shift 60.
  view->prepend_candles(charting::parse_candle_payloads(bars(50, kStart - 60 * 60)), "z", true);
  EXPECT_DOUBLE_EQ(view->scene().plot()->viewBox()->viewRange()[0][0], left + 60);
  view->set_ui_rendering_suspended(false);
  EXPECT_TRUE(QTest::qWaitFor([&] { return done.count() >= 2; }, 2000));
  // Pages y and z complete, the one that came while hidden included; the empty page x does not.
  EXPECT_EQ(done.count(), 2);
  // While lazy history is silenced a page is dropped.
  view->lazy_history().suspend_temporarily(50);
  // The false would mark the history as exhausted if the page were taken in, so the last check
  // shows that it was dropped whole.
  view->prepend_candles(charting::parse_candle_payloads(bars(5, kStart - 100 * 60)), "w", false);
  EXPECT_EQ(view->bars().all().size(), 560u);
  EXPECT_FALSE(view->lazy_history().exhausted());
}

TEST_F(HistoryInputTest, ViewStateIsExactAndRoundTrips) {
  auto view = make_view();
  view->set_candles(charting::parse_candle_payloads(bars(400, kStart)));
  // Edges between bars, to tell x from x_time: x keeps 100.5 and 300.25, while the times are those
  // of bars 100 and 300. 1700000040 plus 100 * 60 is 1700006040.
  view->scene().plot()->viewBox()->setRange(plot::ViewRange{{{100.5, 300.25}, {1.0975, 1.1025}}}, 0.0);
  const QString state = view->view_state().json();
  EXPECT_EQ(state.toStdString(),
            R"({"engine":"native","x":[100.5,300.25],"x_time":[1700006040,1700018040],"y":[1.0975,1.1025]})");
  auto other = make_view();
  other->view_state().set_pending(state);  // no bars yet: it waits
  EXPECT_EQ(other->view_state().pending(), state);
  other->set_candles(charting::parse_candle_payloads(bars(400, kStart)));
  // The waiting state is cleared once the bars arrive and it has been applied.
  EXPECT_TRUE(other->view_state().pending().isEmpty());
  const auto r = other->scene().plot()->viewBox()->viewRange();
  // The restored range comes from x_time, not from the exact x in the same text, so the fractions
  // are lost.
  EXPECT_DOUBLE_EQ(r[0][0], 100.0);  // the bar times are whole bars
  EXPECT_DOUBLE_EQ(r[0][1], 300.0);
  EXPECT_DOUBLE_EQ(r[1][0], 1.0975);
}

TEST_F(HistoryInputTest, TenChangesGiveOneEmissionAfterTheLast) {
  auto view = make_view();
  view->set_candles(charting::parse_candle_payloads(bars(400, kStart)));
  flush_range_refresh(*view);
  ASSERT_NE(view_state_timer(*view), nullptr);
  // Ends the wait started by loading the bars, so that the one emission below belongs to the range
  // changes.
  view_state_timer(*view)->stop();
  QSignalSpy states(view->chart_bridge(), &NativeChartBridge::view_state_changed);
  QElapsedTimer since_last;
  for (int i = 0; i < 10; ++i) {
    set_x(*view, 100 + i, 300 + i);
    // Started just after the range change, so the measured time may come out slightly shorter than
    // the timer's own wait; the bound below leaves room for that.
    since_last.start();
    EXPECT_GT(view_state_timer(*view)->remainingTime(), 400) << "each change restarts the wait";
    EXPECT_EQ(states.count(), 0);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return states.count() > 0; }, 3000));
  EXPECT_GE(since_last.elapsed(), 490);
  QApplication::processEvents();
  EXPECT_EQ(states.count(), 1);
  // The third argument is the state as text. The last of the ten left edges is 100 + 9, so the
  // emission carries the final range and not the first.
  EXPECT_EQ(Json::parse(states.front()[2].toString().toStdString())["x"][0], 109.0);
}

TEST_F(HistoryInputTest, KeyScriptsAndMiddleClick) {
  auto view = make_view();
  view->set_candles(charting::parse_candle_payloads(bars(100, kStart)));
  view->activateWindow();
  QSignalSpy minutes(view->chart_bridge(), &NativeChartBridge::timeframe_minutes_requested);
  QWidget* viewport = view->scene().plot()->viewport();
  // Typing a digit over the plot opens the input with that digit already in it; the next digit
  // goes to the input itself and makes 15.
  QTest::keyClick(viewport, Qt::Key_1, Qt::NoModifier);
  ASSERT_TRUE(view->timeframe_input().visible());
  auto* input = view->findChild<QLineEdit*>("nativeTfQuickInput");
  ASSERT_TRUE(input);
  EXPECT_EQ(input->text(), "1");
  QTest::keyClick(input, Qt::Key_5);
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_EQ(minutes.count(), 1);
  EXPECT_EQ(minutes.front()[0].toInt(), 15);
  EXPECT_FALSE(view->timeframe_input().visible());
  // 7 minutes is no timeframe: dropped quietly.
  QTest::keyClick(viewport, Qt::Key_7, Qt::NoModifier);
  QTest::keyClick(input, Qt::Key_Enter);
  EXPECT_EQ(minutes.count(), 1);
  // Persian and Arabic-Indic digits, as a Persian keyboard types them, read
  // as the same numbers: 5 and then 30 minutes.
  const auto type = [](QWidget* target, char16_t digit) {
    // The key code is unknown on purpose, so the digit can be recognised by the text of the event
    // alone.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(digit)));
    QApplication::sendEvent(target, &press);
  };
  type(viewport, u'\u06F5');  // Persian five
  ASSERT_TRUE(view->timeframe_input().visible());
  // The input shows the plain digit, not the Persian character that was typed.
  EXPECT_EQ(input->text(), "5");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_EQ(minutes.count(), 2);
  EXPECT_EQ(minutes.back()[0].toInt(), 5);
  type(viewport, u'\u06F3');  // Persian three
  // The two characters come from different digit sets and still form one number.
  type(input, u'\u0660');      // Arabic-Indic zero
  EXPECT_EQ(input->text(), "30");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_EQ(minutes.count(), 3);
  EXPECT_EQ(minutes.back()[0].toInt(), 30);

  EXPECT_EQ(view->tool_mode(), "pointer");
  // The middle button switches between pointer and cursor mode, so a second click leads back.
  QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, viewport->rect().center());
  EXPECT_EQ(view->tool_mode(), "cursor");
  QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, viewport->rect().center());
  EXPECT_EQ(view->tool_mode(), "pointer");
}

TEST_F(HistoryInputTest, CrosshairIsMirroredIntoASecondView) {
  auto a = make_view();
  auto b = make_view();
  a->set_candles(charting::parse_candle_payloads(bars(300, kStart)));
  b->set_candles(charting::parse_candle_payloads(bars(300, kStart)));
  // The sole link between the two views; the second view gets no mouse input of its own.
  QObject::connect(a->chart_bridge(), &NativeChartBridge::crosshair_moved,
                   [&](const QString&, const QString&, qint64 t, double p, bool visible) {
                     b->crosshair().set_external(t, p, visible);
                   });
  QWidget* viewport = a->scene().plot()->viewport();
  // Puts the first view into cursor mode before the pointer moves. The second stays in pointer
  // mode and has to show the mirrored line all the same.
  QTest::mouseClick(viewport, Qt::MiddleButton, Qt::NoModifier, viewport->rect().center());
  ASSERT_EQ(a->tool_mode(), "cursor");
  QSignalSpy moves(a->chart_bridge(), &NativeChartBridge::crosshair_moved);
  const QPointF at = viewport->rect().center() + QPoint(40, 10);
  QMouseEvent move(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  QApplication::sendEvent(viewport, &move);
  // The move is reported through the event loop, not while the event is being handled, so the test
  // waits for it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return moves.count() > 0; }, 2000));
  EXPECT_TRUE(a->crosshair().visible());
  const qint64 t = moves.back()[2].toLongLong();
  EXPECT_GT(t, kStart);
  ASSERT_TRUE(b->crosshair().external_vertical()->isVisible());
  EXPECT_DOUBLE_EQ(b->crosshair().external_vertical()->value(), b->bars().plot_x_for_time(double(t), false));
  // With the magnet off the local line follows the pointer; the signal and the mirror sit on its bar.
  EXPECT_NEAR(a->crosshair().vertical()->value(), b->crosshair().external_vertical()->value(), 0.5);
}

}  // namespace history_input_test
}  // namespace vantrel::charting
