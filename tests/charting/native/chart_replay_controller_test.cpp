// The replay controller on a shown chart: picking the start bar, its own
// playback and the coordinator's, the dataset it holds the live one aside
// for, the throttled frames with their follow camera, and the control bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_replay_controller.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_camera_policy.h"
#include "charting/native/replay_controls.h"
#include "charting/native/time_axis_item.h"
#include "core/clock.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Plays replays on a shown NativeChartView and checks the cursor, the bars shown, the window and
// the bridge's replay events. Most tests load bars, start the replay by a click, an index or a
// dataset, then move the hand-driven clock before each new cursor time, because frames that follow
// too closely are put off. That clock does not drive Qt's timers, so helpers run the pending frame
// or a playback step directly. A stub coordinator stands in where the buttons and the start click
// are handed on, and the camera policy is tested on plain inputs without a view.
class ChartReplayControllerTest : public ::testing::Test {
 protected:
  // A multiple of 60, so every bar opens on a whole minute.
  static constexpr qint64 kStart = 1'700'000'040;

  static qint64 t(int i) { return kStart + 60 * qint64(i); }
  // High and low are set around both open and close, which keeps the candle consistent for any
  // close: 1.2 gives a high of 1.2003 and a low of 1.0997.
  static Json bar(int i, double close) {
    return {{"time", t(i)},
            {"open", 1.1},
            {"high", std::max(1.1, close) + 0.0003},
            {"low", std::min(1.1, close) - 0.0003},
            {"close", close}};
  }
  // The close depends on the bar's number and not on its place in the array, so two overlapping
  // calls agree on the bars they share. Bar 7 closes at 1.1007 in each of them.
  static Json bars(int first, int count) {
    Json out = Json::array();
    for (int i = first; i < first + count; ++i) out.push_back(bar(i, 1.1 + 0.0001 * (i % 13)));
    return out;
  }

  // No candles are loaded here, as the lookup test starts from an empty chart; the other tests
  // bring their own.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    QApplication::processEvents();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
  }
  // Runs after the test body's locals are gone. A test that sets a local coordinator must
  // therefore take it off again before it ends, or the view would still hold a dangling pointer
  // here.
  void TearDown() override { view_.reset(); }

  ChartReplayController& replay() const { return view_->replay(); }
  // Runs the deferred frame as its timer would.
  void fire_frame_timer() {
    // Stopped first, so that the timer cannot fire a second time for the frame flushed by hand.
    replay().frame_timer_->stop();
    replay().flush_deferred_frame();
  }
  int frames() const { return replay().frame_count_; }
  bool frame_pending() const { return replay().frame_pending_; }
  // Two timers are at work: this one holds back a frame that came too early, the next one steps
  // the view's own playback.
  QTimer* frame_timer() const { return replay().frame_timer_; }
  QTimer* own_timer() const { return replay().timer_; }
  plot::ViewRange range() const { return view_->scene().plot()->viewBox()->viewRange(); }
  void request_frame() { replay().request_frame_render(); }
  // Pointer events go to the plot's viewport, as a user's would.
  QWidget* viewport() const { return view_->scene().plot()->viewport(); }
  // The price 1.1 is the open of every test bar. If the scene has no position for the point, the
  // result is the viewport's corner.
  QPoint viewport_pos(double plot_x) const {
    const auto scene = view_->scene().scene_pos_for_plot_point(plot_x, 1.1);
    return scene ? view_->scene().plot()->mapFromScene(*scene) : QPoint();
  }
  void click_at_plot_x(double x) { QTest::mouseClick(viewport(), Qt::LeftButton, {}, viewport_pos(x)); }
  // A hover with no button held. It reaches the view through a proxy
  // limited by the test's clock, which moves on past that limit first.
  void move_to_plot_x(double x, double expected_line_x) {
    clock_.advance_ms(100);
    const QPoint p = viewport_pos(x);
    QMouseEvent e(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::NoButton,
                  Qt::NoModifier);
    QApplication::sendEvent(viewport(), &e);
    // The line snaps to a whole bar, so a hover at 250.3 is expected to give exactly 250.0 and
    // plain equality is enough. A failure here leaves only this helper; the calling test goes on.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return view_->replay().selection_line()->value() == expected_line_x; }, 3000))
        << x;
  }
  // Finds the button by the label it carries at the moment, so the play button is "Pause" once
  // playback runs.
  void press(const QString& text) {
    QToolButton* b = view_->replay().controls()->button(text);
    ASSERT_NE(b, nullptr) << text.toStdString();
    b->click();
  }
  std::size_t shown() const { return view_->bars().shown_count(); }
  void interact() { view_->mark_chart_interaction(); }
  void end_interaction() { view_->clear_chart_interaction_if_idle(); }
  // An absolute time on the test's clock in milliseconds, not a remaining duration.
  qint64 suppressed_until() const { return replay().follow_suppressed_until_ms_; }
  // A running count of how often the base layer was recorded; tests compare two readings of it.
  int base_records() const { return view_->candle_layers().candle_layer()->record_count(); }
  Candle shown_candle(std::size_t i) const { return view_->bars().shown_candle(i); }
  bool step_forward() { return replay().on_next(); }
  // Takes one playback step without waiting for the interval to pass.
  void own_tick() { replay().on_timer(); }
  // Runs the range-change steps queued by a window move at once.
  void run_refresh_pass() { view_->viewport().refresh_pass().flush(); }
  void restore_after_cut(const plot::ViewRange& r) { replay().restore_view_after_cut(r); }

  // Must outlive view_, which is given its address; the order of these two members sees to that.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

namespace chart_replay_controller_test {

// Only notes the calls and never moves the replay, so a cursor that does move shows that the view
// acted by itself.
struct CoordinatorStub : ChartReplayDelegate {
  bool accept_start = true;
  std::vector<qint64> starts;
  int toggles = 0, forwards = 0, backs = 0, stops = 0;
  std::vector<int> speeds;
  bool throw_on_play = false;
  // True means the coordinator takes over the start and the view stays inactive; false lets the
  // view start on its own.
  bool select_replay_start_from_view(NativeChartView*, qint64 start_time) override {
    starts.push_back(start_time);
    return accept_start;
  }
  void toggle_play_from_view() override {
    // Thrown before the count goes up, so toggles holds only the calls that succeeded.
    if (throw_on_play) throw std::runtime_error("coordinator gone");
    ++toggles;
  }
  // The comma expression counts the call and then returns true, which reports the step as handled.
  bool step_forward_from_view() override { return ++forwards, true; }
  bool step_back_from_view() override { return ++backs, true; }
  void set_speed_from_view(int speed) override { speeds.push_back(speed); }
  void request_stop_from_view() override { ++stops; }
};

// The default current bar, 1.0 to 1.1, lies well inside the price window of 0.5 to 1.5, so the
// horizontal cases are not mixed with a vertical correction.
ReplayCameraInput camera_input(double left, double right, double cursor_x, double low = 1.0,
                               double high = 1.1) {
  ReplayCameraInput in;
  in.replay_active = true;
  in.view_range = {{left, right}, {0.5, 1.5}};
  in.cursor_x = cursor_x;
  in.current_low = low;
  in.current_high = high;
  return in;
}

TEST(ReplayCameraPolicy, GapsShiftTheWindowByExactlyWhatIsMissing) {
  struct Case {
    double left, right, cursor;
    std::optional<std::pair<double, double>> x;
  };
  // The needed gap is no fixed share of the window: on the right it is 24 of 200 bars, 60 of 1,000
  // and 20 of 20. In the second case the cursor at 180 has 20 bars to its right and needs 24, so
  // both edges move by 4. In the last one it has 10 and needs 20, which moves the window by 10 and
  // leaves the cursor on the left edge.
  const Case cases[] = {
      {0, 200, 170, std::nullopt},   // 30 bars from the right, 170 from the left: inside
      {0, 200, 180, {{4, 204}}},     // 200 visible: right gap 24
      {0, 200, 10, {{-2, 198}}},     // left gap 12
      {0, 1000, 950, {{10, 1010}}},  // 1,000 visible: right gap 60
      {0, 1000, 20, {{-10, 990}}},   // left gap 30
      {0, 20, 10, {{10, 30}}},       // both cannot be met: the right gap (20 bars) wins
  };
  for (const Case& c : cases) {
    const ReplayCameraPlan plan = replay_follow_camera_plan(camera_input(c.left, c.right, c.cursor));
    // Fatal on purpose of the next lines: the range is dereferenced below and must exist.
    ASSERT_EQ(plan.x_range.has_value(), c.x.has_value()) << c.cursor;
    if (c.x) {
      EXPECT_NEAR(plan.x_range->first, c.x->first, 1e-9) << c.cursor;
      EXPECT_NEAR(plan.x_range->second, c.x->second, 1e-9) << c.cursor;
      EXPECT_EQ(plan.action, "set_range");
    }
  }
  const ReplayCameraPlan inside = replay_follow_camera_plan(camera_input(0, 200, 100));
  EXPECT_EQ(inside.action, "skip");
  EXPECT_EQ(inside.reason, "inside_safe_zone");
}

TEST(ReplayCameraPolicy, SkipsWithTheirReasons) {
  // With the cursor at 199 of 200 this input would move the window if left alone, so each skip
  // below is due to the one field changed.
  ReplayCameraInput in = camera_input(0, 200, 199);
  struct Case {
    std::function<void(ReplayCameraInput&)> change;
    const char* reason;
  };
  const Case cases[] = {
      {[](ReplayCameraInput& i) { i.replay_active = false; }, "inactive"},
      {[](ReplayCameraInput& i) { i.follow_enabled = false; }, "disabled"},
      {[](ReplayCameraInput& i) { i.follow_suppressed = true; }, "suppressed"},
      {[](ReplayCameraInput& i) { i.view_range.second.first = NAN; }, "bad_view"},
      {[](ReplayCameraInput& i) { i.cursor_x = NAN; }, "bad_cursor"},
  };
  for (const Case& c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    ReplayCameraInput changed = in;
    c.change(changed);
    const ReplayCameraPlan plan = replay_follow_camera_plan(changed);
    EXPECT_EQ(plan.action, "skip");
    EXPECT_EQ(plan.reason, c.reason);
    // A skip carries no range at all, so there is nothing a caller could apply by mistake.
    EXPECT_FALSE(plan.x_range || plan.y_range);
  }
}

TEST(ReplayCameraPolicy, ASpikeIsFittedWithPaddingAndTheRangeNeverNarrows) {
  const std::vector<Candle> visible = {{1, 1.0, 1.2, 0.9, 1.1}, {2, 1.1, 1.3, 1.0, 1.2}};
  // The current bar reaches 2.0 while the window ends at 1.5, which is what sets off the vertical
  // fit. The lowest target, 0.9, comes from the visible bars.
  ReplayCameraInput in = camera_input(0, 200, 100, 1.2, 2.0);
  in.visible_candles = visible;
  in.price_min_move = 0.00001;
  ReplayCameraPlan plan = replay_follow_camera_plan(in);
  ASSERT_TRUE(plan.y_range);
  EXPECT_FALSE(plan.x_range);
  // Targets 0.9..2.0, span 1.1, padding 14 %: 0.746..2.154.
  EXPECT_NEAR(plan.y_range->first, 0.9 - 0.154, 1e-9);
  EXPECT_NEAR(plan.y_range->second, 2.0 + 0.154, 1e-9);
  // A wide range is kept wide, only moved to the bars.
  in.view_range.second = {-10.0, 1.1};
  plan = replay_follow_camera_plan(in);
  ASSERT_TRUE(plan.y_range);
  // The padded targets need a span of only 1.408, yet the old span of 11.1, from -10.0 to 1.1, is
  // kept.
  EXPECT_NEAR(plan.y_range->second - plan.y_range->first, 11.1, 1e-9);
  // A swapped low and high count the same.
  in = camera_input(0, 200, 100, 2.0, 1.2);
  in.visible_candles = visible;
  in.price_min_move = 0.00001;
  EXPECT_NEAR(replay_follow_camera_plan(in).y_range->second, 2.154, 1e-9);
}

// The render gate and disposal of the view reach the replay's timers.
TEST_F(ChartReplayControllerTest, SuspensionStopsAndRestoresAPlayingTimerAndDisposeStopsIt) {
  // 140 is none of the intervals that the speed buttons give (700, 233 and 70), so finding it
  // again shows that the interval was remembered and not worked out anew.
  own_timer()->start(140);
  view_->set_ui_rendering_suspended(true);
  EXPECT_FALSE(own_timer()->isActive());
  view_->set_ui_rendering_suspended(false);
  EXPECT_TRUE(own_timer()->isActive());
  EXPECT_EQ(own_timer()->interval(), 140);
  // The opposite case: a timer that was idle at suspension must not be started by the resume.
  own_timer()->stop();
  view_->set_ui_rendering_suspended(true);
  view_->set_ui_rendering_suspended(false);
  EXPECT_FALSE(own_timer()->isActive());

  own_timer()->start(140);
  // Disposal happens while the timer runs, and lifting a suspension afterwards must not bring it
  // back.
  view_->dispose();
  view_->set_ui_rendering_suspended(false);
  EXPECT_FALSE(own_timer()->isActive());
  EXPECT_FALSE(frame_timer()->isActive());
}

TEST_F(ChartReplayControllerTest, LookupAndPayloads) {
  // Without bars a lookup gives -1 or no candle, and both ways into a replay do nothing.
  EXPECT_EQ(view_->replay().index_for_time(t(3)), -1);
  EXPECT_FALSE(view_->replay().candle_for_time(t(3)));
  view_->enter_chart_replay_select_mode();
  EXPECT_FALSE(view_->replay().state().selecting);
  view_->replay().start_at_time(t(3));
  EXPECT_FALSE(view_->replay().active());

  view_->set_candles(charting::parse_candle_payloads(bars(0, 50)));
  // A time belongs to the last bar that opened at or before it, held within the data: t(7) + 30
  // gives 7, a time before the first bar gives 0 and t(400) gives 49.
  const struct {
    qint64 time;
    long long index;
  } cases[] = {{t(0) - 1000, 0}, {t(0), 0}, {t(7) + 30, 7}, {t(49), 49}, {t(400), 49}};
  for (const auto& c : cases) EXPECT_EQ(view_->replay().index_for_time(c.time), c.index) << c.time;
  // The last second of bar 7 still belongs to it; one second later bar 8 opens.
  const auto candle = view_->replay().candle_for_time(t(7) + 59);
  ASSERT_TRUE(candle);
  EXPECT_EQ(*candle, view_->bars().all().at(7));
  const auto times = view_->replay().available_times();
  ASSERT_EQ(times.size(), 50u);
  EXPECT_EQ(times.front(), t(0));
  EXPECT_EQ(times.back(), t(49));
}

// The drawings render purges scene items it does not know; the replay's own
// items must not be among them.
TEST_F(ChartReplayControllerTest, TheSelectionItemsOutliveADrawingsRender) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 300)));
  // Clearing causes the render that purges. It has to run before selection begins, so that
  // selection then shows items that have been through it.
  view_->drawing_editor().clear_all_drawings();
  QApplication::processEvents();
  view_->enter_chart_replay_select_mode();
  ASSERT_NE(view_->replay().selection_line()->scene(), nullptr);
  EXPECT_TRUE(view_->replay().selection_line()->isVisible());
  EXPECT_TRUE(view_->replay_selection_time_tag()->isVisible());
}

TEST_F(ChartReplayControllerTest, SelectionFollowsThePointerAndAClickStartsTheViewsOwnReplay) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 300)));
  QSignalSpy events(view_->chart_bridge(), &NativeChartBridge::replay_event);
  view_->enter_chart_replay_select_mode();
  ASSERT_TRUE(view_->replay().state().selecting);
  EXPECT_FALSE(view_->replay().active());
  EXPECT_TRUE(view_->replay().selection_line()->isVisible());
  EXPECT_TRUE(view_->replay_selection_time_tag()->isVisible());

  move_to_plot_x(250.3, 250.0);
  // Read after the hover and just before the click, so only the click can account for a
  // difference.
  const plot::ViewRange before = range();
  click_at_plot_x(250.3);
  EXPECT_TRUE(view_->replay().active());
  EXPECT_FALSE(view_->replay().state().selecting);
  EXPECT_EQ(view_->replay().state().current_index, 250);
  // Bars 0 to 250 make 251; the 49 bars after the start are hidden while the window stays put.
  EXPECT_EQ(shown(), 251u);
  EXPECT_FALSE(view_->replay().selection_line()->isVisible());
  // The window stays where it was.
  EXPECT_NEAR(range()[0][0], before[0][0], 1e-6);
  EXPECT_NEAR(range()[0][1], before[0][1], 1e-6);
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events[0][0].toString(), "EURUSD");
  EXPECT_EQ(events[0][1].toString(), "M1");
  EXPECT_EQ(events[0][2].toString(), "started");
  EXPECT_EQ(events[0][3].toLongLong(), t(250));
  EXPECT_TRUE(view_->replay().controls()->isVisible());
  // The expected text goes through the view's own time conversion, so the check holds in whatever
  // time zone the chart shows.
  EXPECT_EQ(view_->replay().controls()->status_text(),
            view_->look().display_datetime(double(t(250)))->toString("yyyy-MM-dd HH:mm"));
}

// A drawing tool chosen before "Replay" ends, so the click picks the start
// and places no drawing point; a drawing begun with it is dropped.
TEST_F(ChartReplayControllerTest, TheStartClickIsNoDrawingPoint) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 300)));
  // The trend tool has a half-drawn line to drop and goes back to the pointer; the cursor tool
  // places nothing and stays chosen.
  for (const char* tool : {"trend", "cursor"}) {
    view_->set_tool_mode(tool);
    if (QString(tool) == "trend") click_at_plot_x(200.0);  // the first point of a line
    // Counted after the line's first point, so an equal count at the end shows that the start
    // click did not complete that line.
    const std::size_t drawn =
        view_->drawing_editor().drawings_payload().value("shapes", Json::array()).size();
    view_->enter_chart_replay_select_mode();
    EXPECT_FALSE(view_->drawing_editor().has_drawing_draft()) << tool;
    EXPECT_EQ(view_->tool_mode(), QString(tool) == "trend" ? "pointer" : "cursor") << tool;
    move_to_plot_x(250.3, 250.0);
    click_at_plot_x(250.3);
    EXPECT_TRUE(view_->replay().active()) << tool;
    EXPECT_EQ(view_->replay().state().current_index, 250) << tool;
    EXPECT_FALSE(view_->drawing_editor().has_drawing_draft()) << tool;
    EXPECT_EQ(view_->drawing_editor().drawings_payload().value("shapes", Json::array()).size(), drawn)
        << tool;
    // Ends this turn's replay, so the next tool begins on a chart without one.
    view_->replay().stop(true, false);
  }
}

TEST_F(ChartReplayControllerTest, ACoordinatorThatTakesTheStartLeavesTheViewWaiting) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 300)));
  CoordinatorStub coordinator;
  view_->replay().set_delegate(&coordinator);
  QSignalSpy events(view_->chart_bridge(), &NativeChartBridge::replay_event);
  view_->enter_chart_replay_select_mode();
  move_to_plot_x(120, 120.0);
  click_at_plot_x(120);
  ASSERT_EQ(coordinator.starts, std::vector<qint64>{t(120)});
  // Having handed the start over, the view has left selection but has no replay yet, and it sends
  // no "started" event for a start it did not make.
  EXPECT_FALSE(view_->replay().active());
  EXPECT_FALSE(view_->replay().state().selecting);
  EXPECT_FALSE(view_->replay().selection_line()->isVisible());
  EXPECT_EQ(events.count(), 0);

  // A coordinator that declines: the view starts by itself.
  coordinator.accept_start = false;
  view_->enter_chart_replay_select_mode();
  move_to_plot_x(150, 150.0);
  click_at_plot_x(150);
  EXPECT_EQ(coordinator.starts.back(), t(150));
  EXPECT_TRUE(view_->replay().active());
  EXPECT_EQ(view_->replay().state().current_index, 150);
  // The stub is a local and dies before TearDown destroys the view.
  view_->replay().set_delegate(nullptr);
}

TEST_F(ChartReplayControllerTest, OwnStepsEmitTicksAndStopAtTheEnds) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 5)));
  view_->replay().start_at_index(0);
  // Attached after the start, so the "started" event is not among those counted.
  QSignalSpy events(view_->chart_bridge(), &NativeChartBridge::replay_event);
  press("◀");  // at bar 0 it stays there and still ticks
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events[0][2].toString(), "tick");
  EXPECT_EQ(events[0][3].toLongLong(), t(0));
  for (int i = 1; i <= 4; ++i) {
    // More than the 40 ms between frames, so each step is drawn at once and the shown count is up
    // to date.
    clock_.advance_ms(100);
    press("▶");
    EXPECT_EQ(view_->replay().state().current_index, i);
    EXPECT_EQ(shown(), std::size_t(i + 1));
  }
  // One tick from the step back at bar 0 and four from the steps forward.
  EXPECT_EQ(events.count(), 5);
  EXPECT_EQ(events.last()[3].toLongLong(), t(4));
  EXPECT_FALSE(step_forward());  // the last bar: nothing happens
  EXPECT_EQ(events.count(), 5);

  // Own playback at the last bar ends playing.
  view_->replay().start_at_index(3);
  press("Play");
  EXPECT_TRUE(view_->replay().state().playing);
  EXPECT_EQ(view_->replay().controls()->play_text(), "Pause");
  // Nothing runs the event loop here, so the timer cannot add a step of its own. This tick goes
  // from bar 3 to bar 4, and the next finds no further bar and ends playback.
  own_tick();
  EXPECT_EQ(view_->replay().state().current_index, 4);
  own_tick();
  EXPECT_FALSE(view_->replay().state().playing);
  EXPECT_EQ(view_->replay().controls()->play_text(), "Play");
  EXPECT_FALSE(own_timer()->isActive());
}

TEST_F(ChartReplayControllerTest, OwnPlaybackIntervalsAndSpeeds) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 50)));
  view_->replay().start_at_index(10);
  press("Play");
  // One bar takes 700 ms at 1x, divided by the speed and cut to whole milliseconds: 700 / 3 gives
  // 233 and 700 / 10 gives 70.
  const struct {
    const char* button;
    int interval;
  } cases[] = {{"1x", 700}, {"3x", 233}, {"10x", 70}};
  for (const auto& c : cases) {
    // Pressed while playing, so a change of speed has to reach the running timer without a pause.
    press(c.button);
    EXPECT_TRUE(own_timer()->isActive()) << c.button;
    EXPECT_EQ(own_timer()->interval(), c.interval) << c.button;
    EXPECT_EQ(view_->replay().controls()->checked_speed(), view_->replay().state().speed);
  }
  press("Pause");
  EXPECT_FALSE(own_timer()->isActive());

  // Speeds from the coordinator: 2 checks no button, 0 counts as 1.
  view_->replay().set_playback_state(std::nullopt, 2);
  EXPECT_EQ(view_->replay().state().speed, 2);
  EXPECT_FALSE(view_->replay().controls()->checked_speed());
  // A speed of 0 would be a division by zero in an interval, and here it becomes 1. The button
  // reads "Pause" because the coordinator reports playing.
  view_->replay().set_playback_state(true, 0);
  EXPECT_EQ(view_->replay().state().speed, 1);
  EXPECT_EQ(view_->replay().controls()->checked_speed(), 1);
  EXPECT_EQ(view_->replay().controls()->play_text(), "Pause");
  EXPECT_FALSE(own_timer()->isActive());  // the coordinator's clock drives it
}

TEST_F(ChartReplayControllerTest, ButtonsGoToTheCoordinatorAndFallBackWhenItFails) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 50)));
  view_->replay().start_at_index(10);
  CoordinatorStub coordinator;
  view_->replay().set_delegate(&coordinator);
  press("◀");
  press("▶");
  press("Play");
  press("3x");
  EXPECT_EQ(coordinator.backs, 1);
  EXPECT_EQ(coordinator.forwards, 1);
  EXPECT_EQ(coordinator.toggles, 1);
  EXPECT_EQ(coordinator.speeds, std::vector<int>{3});
  EXPECT_EQ(view_->replay().state().current_index, 10);  // the coordinator moves the cursor
  // The checked button follows the speed the view was told, not the press, so it stays at 1 until
  // the coordinator sets another.
  EXPECT_EQ(view_->replay().controls()->checked_speed(), 1);
  coordinator.throw_on_play = true;
  press("Play");  // the failure falls back to the view's own toggle
  EXPECT_TRUE(view_->replay().state().playing);
  // With a coordinator, Close is only a request: the replay stays active until the coordinator
  // ends it.
  press("Close");
  EXPECT_EQ(coordinator.stops, 1);
  EXPECT_TRUE(view_->replay().active());
  // Now the same button ends the replay directly. This also lets go of the stub before it is
  // destroyed.
  view_->replay().set_delegate(nullptr);
  press("Close");
  EXPECT_FALSE(view_->replay().active());
}

TEST_F(ChartReplayControllerTest, FramesAreThrottledAndDeferredWhileTheUserInteracts) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 400)));
  view_->replay().start_at_index(100);
  // The start may draw frames itself, so the later counts are relative to this one.
  const int base = frames();
  view_->replay().sync_to_time(t(101));
  EXPECT_EQ(frames(), base + 1);  // at once
  clock_.advance_ms(10);
  view_->replay().sync_to_time(t(102));
  EXPECT_EQ(frames(), base + 1);
  EXPECT_TRUE(frame_pending());
  EXPECT_TRUE(frame_timer()->isActive());
  // The last frame was drawn 10 ms ago, which leaves 30 of the 40 ms.
  EXPECT_EQ(frame_timer()->interval(), 30);  // 40 ms after the first
  // A later request never pushes the pending frame back.
  clock_.advance_ms(5);
  // A request made during an interaction may wait 140 ms, but the frame already pending keeps its
  // earlier deadline.
  interact();
  request_frame();
  EXPECT_EQ(frame_timer()->interval(), 30);
  // Completes the 40 ms: 10, then 5, then 25.
  clock_.advance_ms(25);
  fire_frame_timer();
  EXPECT_EQ(frames(), base + 2);
  EXPECT_EQ(shown(), 103u);

  // While the user interacts a frame waits 140 ms, unless the interaction ends first.
  clock_.advance_ms(100);
  // The interaction begun above is still open. Without it, 100 ms after the last frame, this one
  // would be drawn at once.
  view_->replay().sync_to_time(t(103));
  EXPECT_EQ(frames(), base + 2);
  EXPECT_EQ(frame_timer()->interval(), 140);
  end_interaction();
  // The end of the interaction moves the waiting frame up to the next turn of the event loop; it
  // is not drawn inside the call.
  EXPECT_EQ(frame_timer()->interval(), 0);
  fire_frame_timer();
  EXPECT_EQ(frames(), base + 3);
  EXPECT_EQ(shown(), 104u);
}

TEST_F(ChartReplayControllerTest, APartialCandleStandsInOnlyForItsOwnBar) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 100)));
  view_->replay().start_at_index(50);
  clock_.advance_ms(100);
  // Bar 60 closes at 1.1008 in the dataset, so a shown close of 1.2 can only come from this
  // partial candle.
  const auto partial = Candle::from_mapping(bar(60, 1.2));
  view_->replay().sync_to_time(t(60) + 30, partial);
  ASSERT_EQ(shown(), 61u);
  EXPECT_DOUBLE_EQ(shown_candle(60).close, 1.2);
  clock_.advance_ms(100);
  // The cursor is now in bar 61 but the candle carries the time of bar 60. Accepting it would show
  // 1.3 in place of the dataset's 1.1009.
  view_->replay().sync_to_time(t(61) + 30, Candle::from_mapping(bar(60, 1.3)));  // another bar's time
  ASSERT_EQ(shown(), 62u);
  EXPECT_DOUBLE_EQ(shown_candle(61).close, view_->bars().all().close(61));
}

// The chart's own type holds through the replay's frames and after it.
TEST_F(ChartReplayControllerTest, ALineChartReplaysAsALine) {
  // The width of the range of bars the candle layer draws from; 0 means it draws none.
  const auto drawn_candles = [this] {
    const auto [first, last] = view_->candle_layers().candle_layer()->sourceWindow();
    return last - first;
  };
  view_->apply_chart_panel_settings({{"chartType", "Line"}});
  view_->set_candles(charting::parse_candle_payloads(bars(0, 100)));
  ASSERT_TRUE(view_->candle_layers().line_layer()->isVisible());
  view_->replay().start_at_index(50);
  for (int i : {51, 52}) {
    // Spaces the frames out, and the flush after the sync draws one that might still be waiting,
    // so the checks see the current bar.
    clock_.advance_ms(100);
    view_->replay().sync_to_time(t(i) + 30, Candle::from_mapping(bar(i, 1.2)));
    fire_frame_timer();
    ASSERT_EQ(shown(), std::size_t(i + 1));
    EXPECT_TRUE(view_->candle_layers().line_layer()->isVisible()) << i;
    EXPECT_EQ(drawn_candles(), 0u) << "no candles drawn at " << i;
    ASSERT_FALSE(view_->candle_layers().line_layer()->points().isEmpty());
    // The dataset closes bars 51 and 52 at 1.1012 and 1.1, so 1.2 proves that the line uses the
    // partial candle.
    EXPECT_DOUBLE_EQ(view_->candle_layers().line_layer()->points().back().y(), 1.2)
        << "the line ends on the forming close";
  }
  view_->replay().stop(true, false);
  EXPECT_TRUE(view_->candle_layers().line_layer()->isVisible());
  EXPECT_EQ(drawn_candles(), 0u);
}

TEST_F(ChartReplayControllerTest, StopRestoresTheLiveDatasetWithTheBarsThatCameInMeanwhile) {
  // The live data is bars 0 to 499. The replay then works on a shorter set, so the sizes tell the
  // two apart.
  view_->set_candles(charting::parse_candle_payloads(bars(0, 500)));
  Json replay_rows = bars(0, 300);
  ASSERT_TRUE(view_->replay().enter_dataset(charting::parse_candle_payloads(replay_rows), t(200), true, false,
                                            false));
  view_->replay().set_live_render_suspended(true);
  EXPECT_EQ(view_->bars().all().size(), 300u);
  EXPECT_EQ(shown(), 201u);
  // A second replay dataset keeps the first snapshot.
  ASSERT_TRUE(view_->replay().enter_dataset(charting::parse_candle_payloads(bars(0, 320)), t(210), false,
                                            false, false));
  // An update swaps the bars under a running replay and leaves the cursor on its bar.
  EXPECT_TRUE(view_->replay().update_dataset(charting::parse_candle_payloads(bars(0, 330))));
  EXPECT_EQ(view_->replay().state().current_index, 210);

  // Live bars during the replay: a new bar, its ticks, and a corrected older bar.
  view_->update_candle(charting::Candle::from_mapping(bar(500, 1.15)).value());
  // Bar 500 arrives three times, closing at 1.15, 1.16 and 1.17; the last must win when the live
  // data returns.
  view_->update_candles_live_tail(charting::parse_candle_payloads(Json::array({bar(500, 1.16)})));
  view_->update_candles_live_tail(
      charting::parse_candle_payloads(Json::array({bar(500, 1.17), bar(501, 1.18)})));
  view_->update_candles_batch(charting::parse_candle_payloads(Json::array({bar(499, 1.101)})));
  EXPECT_EQ(view_->bars().all().size(), 330u);  // the replay dataset is untouched

  QSignalSpy events(view_->chart_bridge(), &NativeChartBridge::replay_event);
  view_->replay().stop(true, true);
  EXPECT_FALSE(view_->replay().active());
  // The 500 bars held aside plus the new bars 500 and 501. The correction to bar 499 replaces a
  // bar and adds none.
  ASSERT_EQ(view_->bars().all().size(), 502u);
  EXPECT_EQ(view_->bars().all().time(500), t(500));
  EXPECT_DOUBLE_EQ(view_->bars().all().close(500), 1.17);
  EXPECT_DOUBLE_EQ(view_->bars().all().close(501), 1.18);
  EXPECT_DOUBLE_EQ(view_->bars().all().close(499), 1.101);
  EXPECT_EQ(shown(), 502u);
  EXPECT_FALSE(view_->replay().controls()->isVisible());
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events[0][2].toString(), "stopped");
  // The event gives the replay's last cursor time, not the time of the newest live bar.
  EXPECT_EQ(events[0][3].toLongLong(), t(210));

  // The live path is live again.
  view_->update_candle(charting::Candle::from_mapping(bar(502, 1.19)).value());
  EXPECT_EQ(view_->bars().all().size(), 503u);
}

TEST_F(ChartReplayControllerTest, AReplayCutInPlaceAppliesItsKeptBarsAndAWholeDatasetOnStop) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 200)));
  // This replay cuts the live data itself and brings no dataset of its own, so a new live bar has
  // to be kept aside until the stop.
  view_->replay().start_at_index(100, true, false, false);
  view_->update_candle(charting::Candle::from_mapping(bar(200, 1.15)).value());
  EXPECT_EQ(view_->bars().all().size(), 200u);
  view_->replay().stop(true, false);
  EXPECT_EQ(view_->bars().all().size(), 201u);

  // A whole dataset replaces what was kept before it; later bars still apply.
  view_->replay().start_at_index(100, true, false, false);
  // Bar 201 is kept at first, then dropped when a whole dataset of 150 bars arrives. Had it
  // survived, the stop would leave 152 bars and not 151.
  view_->update_candle(charting::Candle::from_mapping(bar(201, 1.15)).value());
  view_->set_candles(charting::parse_candle_payloads(bars(0, 150)));
  view_->update_candle(charting::Candle::from_mapping(bar(150, 1.16)).value());
  view_->replay().stop(true, false);
  ASSERT_EQ(view_->bars().all().size(), 151u);
  EXPECT_DOUBLE_EQ(view_->bars().all().close(150), 1.16);
}

TEST_F(ChartReplayControllerTest, StoppingASelectionKeepsTheWindowAndReportsZero) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 300)));
  view_->enter_chart_replay_select_mode();
  const plot::ViewRange before = range();
  QSignalSpy events(view_->chart_bridge(), &NativeChartBridge::replay_event);
  // No start bar was picked yet, so the event has no cursor time to give and reports 0.
  view_->replay().stop();
  EXPECT_FALSE(view_->replay().state().selecting);
  EXPECT_FALSE(view_->replay().selection_line()->isVisible());
  EXPECT_NEAR(range()[0][0], before[0][0], 1e-6);
  ASSERT_EQ(events.count(), 1);
  EXPECT_EQ(events[0][3].toLongLong(), 0);
}

TEST_F(ChartReplayControllerTest, AnUnusableReplayDatasetIsRefusedAndTheLiveDataStays) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 100)));
  // Refused for want of bars; the next call fails on a row whose time is 0. In both cases the
  // replay must not become active halfway.
  EXPECT_FALSE(view_->replay().enter_dataset({}, t(5)));
  EXPECT_FALSE(
      view_->replay().enter_dataset(charting::parse_candle_payloads(Json::array({Json{{"time", 0}}})), t(5)));
  EXPECT_EQ(view_->bars().all().size(), 100u);
  EXPECT_FALSE(view_->replay().active());
  EXPECT_FALSE(view_->replay().update_dataset(charting::parse_candle_payloads(bars(0, 10))));  // not active
}

TEST_F(ChartReplayControllerTest, ReplayBlocksLazyHistoryAndDropsPages) {
  // The data begins at bar 100, so there are older bars that a pan to the left could ask for.
  view_->set_candles(charting::parse_candle_payloads(bars(100, 300)));
  view_->replay().start_at_index(150);
  QSignalSpy requests(view_->chart_bridge(), &NativeChartBridge::history_before_requested);
  QSignalSpy done(view_.get(), &NativeChartView::lazy_render_complete);
  // The left edge lies 50 bars before the first one, the kind of pan that asks for history when no
  // replay runs.
  view_->scene().plot()->viewBox()->setXRange(-50, 100, 0.0);
  run_refresh_pass();
  EXPECT_EQ(requests.count(), 0);
  // A page requested earlier can still come in during a replay. Its bars are dropped, but its
  // completion is reported so that whoever waits for "req-1" is released.
  view_->prepend_candles(charting::parse_candle_payloads(bars(0, 100)), "req-1", true);
  EXPECT_EQ(view_->bars().all().size(), 300u);
  ASSERT_TRUE(QTest::qWaitFor([&] { return done.count() == 1; }, 2000));
  EXPECT_EQ(done[0][0].toString(), "req-1");
  // The same kind of pan asks for older bars once the replay is over.
  view_->replay().stop(false, false);
  // The suspension may outlast the stop for a while, and a pan made before it lifts would ask for
  // nothing.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view_->lazy_history().suspended(); }, 3000));
  view_->scene().plot()->viewBox()->setXRange(-40, 110, 0.0);
  run_refresh_pass();
  EXPECT_EQ(requests.count(), 1);
}

TEST_F(ChartReplayControllerTest, TheCameraFollowsTheCursorUnlessTheUserJustInteracted) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 600)));
  view_->replay().start_at_index(300, true, false, false);
  view_->scene().plot()->viewBox()->setXRange(100, 300, 0.0);  // 200 visible bars, cursor at the edge
  clock_.advance_ms(100);
  view_->replay().sync_to_time(t(301));
  // With 200 bars visible the gap is 24, so the window becomes 125 to 325 and keeps its width.
  EXPECT_NEAR(range()[0][1] - 301.0, 24.0, 1e-6);
  EXPECT_NEAR(range()[0][1] - range()[0][0], 200.0, 1e-6);

  // A wheel step during playback holds the camera for 3.5 s; Play releases it.
  view_->replay().set_playback_state(true);
  view_->mark_chart_interaction();
  EXPECT_EQ(suppressed_until(), clock_.monotonic_ms() + 3500);
  // Ended right away, so frames are no longer put off; the hold on the camera is separate and runs
  // on.
  end_interaction();
  view_->scene().plot()->viewBox()->setXRange(100, 300, 0.0);
  clock_.advance_ms(3000);
  view_->replay().sync_to_time(t(330));
  // At 3,000 of the 3,500 ms the window stays at 300, although the cursor at 330 is already
  // outside it.
  EXPECT_NEAR(range()[0][1], 300.0, 1e-6);
  // Brings the time since the wheel step to 3,600 ms, so the camera moves again and the right edge
  // goes to 355.
  clock_.advance_ms(600);
  view_->replay().sync_to_time(t(331));
  EXPECT_NEAR(range()[0][1] - 331.0, 24.0, 1e-6);

  view_->scene().plot()->viewBox()->setXRange(100, 300, 0.0);
  view_->mark_chart_interaction();
  end_interaction();
  // Playing again lifts the hold at once: only 100 ms later the camera follows to a right edge of
  // 364.
  view_->replay().set_playback_state(true);
  clock_.advance_ms(100);
  view_->replay().sync_to_time(t(340));
  EXPECT_NEAR(range()[0][1] - 340.0, 24.0, 1e-6);
}

TEST_F(ChartReplayControllerTest, RestoreAfterCutEndsThreeBarsRightOfTheCursor) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 600)));
  view_->scene().plot()->viewBox()->setXRange(300, 500, 0.0);
  view_->replay().start_at_index(400, true, true, false);
  restore_after_cut(plot::ViewRange{{{300, 500}, {1.0, 1.2}}});
  // The cursor at 400 plus 3 gives the right edge, and the old width of 200 gives the left one.
  EXPECT_NEAR(range()[0][1], 403.0, 1e-6);
  EXPECT_NEAR(range()[0][0], 203.0, 1e-6);
  view_->replay().start_at_index(2, true, true, false);
  restore_after_cut(plot::ViewRange{{{300, 340}, {1.0, 1.2}}});
  // Three bars past the cursor at 2 would mean -35 to 5, so the window is pushed right to begin at
  // 0.
  EXPECT_NEAR(range()[0][0], 0.0, 1e-6);  // not before bar 0, same width
  EXPECT_NEAR(range()[0][1], 40.0, 1e-6);
}

TEST_F(ChartReplayControllerTest, TheControlBarTakesItsDefaultPlaceWhileHidden) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 100)));
  // Half a position is accepted without effect on the full pair that follows.
  view_->replay().set_controls_default_position(std::nullopt, 40.0);
  view_->replay().set_controls_default_position(120, 40);  // ints, as the panel passes them
  // The bar's position is in global coordinates, so the place given inside the view has to be
  // mapped.
  EXPECT_EQ(view_->replay().controls()->pos(), view_->mapToGlobal(QPoint(120, 40)));
  view_->replay().start_at_index(50);
  ASSERT_TRUE(view_->replay().controls()->isVisible());
  // Stands for a user moving the visible bar; a later frame must not pull it back to the default
  // place.
  view_->replay().controls()->move(view_->mapToGlobal(QPoint(300, 200)));
  view_->replay().sync_to_time(t(60));
  EXPECT_EQ(view_->replay().controls()->pos(), view_->mapToGlobal(QPoint(300, 200)));
  // The second argument decides whether the bar is shown, and false hides one that was already
  // visible.
  view_->replay().start_at_index(50, false);
  EXPECT_FALSE(view_->replay().controls()->isVisible());
}

TEST_F(ChartReplayControllerTest, AHiddenControlBarGoesBackToItsPlaceOnAResize) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 100)));
  view_->replay().set_controls_default_position(60, 30);
  // No replay has started, so the bar is hidden and this place is not one to keep.
  view_->replay().controls()->move(view_->mapToGlobal(QPoint(500, 300)));
  view_->resize(900, 500);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return view_->replay().controls()->pos() == view_->mapToGlobal(QPoint(60, 30)); }, 2000));
}

TEST_F(ChartReplayControllerTest, FramesRecordTheBaseOnlyWhenItsKeyChanges) {
  view_->set_candles(charting::parse_candle_payloads(bars(0, 600)));
  view_->replay().start_at_index(300, true, false, false);
  view_->scene().plot()->viewBox()->setXRange(100, 400, 0.0);
  clock_.advance_ms(100);
  view_->replay().sync_to_time(t(301));
  // Read after a frame at bar 301, so the base for that cursor is already recorded.
  const int records = base_records();
  // The same bar again, with a partial candle: the base stays, the newest bar changes.
  for (double close : {1.1005, 1.1006}) {
    clock_.advance_ms(100);
    view_->replay().sync_to_time(t(301) + 20, Candle::from_mapping(bar(301, close)));
    EXPECT_EQ(base_records(), records);
    // Shows that a frame did run with the new close, and that the unchanged count above is not due
    // to a missing frame.
    EXPECT_DOUBLE_EQ(shown_candle(301).close, close);
  }
  clock_.advance_ms(100);
  view_->replay().sync_to_time(t(302));
  // A new cursor bar changes the base, which is then recorded exactly once.
  EXPECT_EQ(base_records(), records + 1);
}

}  // namespace chart_replay_controller_test
}  // namespace vantrel::charting
