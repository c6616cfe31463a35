/*
 * Checks which bars and prices the chart shows and how often it repaints. The plain tests hand
 * numbers to planning functions and compare the ranges and reason strings that come back, with no
 * widget involved. The fixture tests feed candles to a shown view on a manual clock, and pump
 * stands in for the refresh timer. They judge the outcome by two counters: flushes for repaints,
 * and the base layer's record count for renewed recordings of the candles.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "charting/native/candle_item.h"
#include "charting/native/live_camera_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/viewport_policy.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Tests reach the view's live_refresh_ through the static helpers. A TEST_F body is a class
// derived from this one, and C++ friendship is not inherited, so new reads of that kind belong
// here as well.
class ViewportCameraTest : public ::testing::Test {
 protected:
  // A multiple of 60, so the bars, 60 seconds apart, start on whole minutes as the M1 context
  // expects.
  static constexpr qint64 kStart = 1'700'000'040;

  static Json bars(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) out.push_back(bar(i, 1.1 + 0.0001 * (i % 13)));
    return out;
  }
  // High and low lie 0.0003 outside the open-close body, so any close gives a valid candle: close
  // 1.1002 yields high 1.1005 and low 1.0997.
  static Json bar(int i, double close) {
    return {{"time", kStart + 60 * qint64(i)},
            {"open", 1.1},
            {"high", std::max(1.1, close) + 0.0003},
            {"low", std::min(1.1, close) - 0.0003},
            {"close", close}};
  }
  // Runs the coalesced refresh when its timer would have fired by the manual clock.
  static void pump(NativeChartView& v, ManualClock& clock) {
    // With nothing pending, a flush would only inflate the count that the tests compare.
    if (!v.live_refresh_.armed()) return;
    const double due = v.live_refresh_.last_flush_ms() + v.tuning().live_ui_refresh_interval_ms;
    // Due time runs from the last flush, not from the tick that armed the refresh. With an
    // interval of 30 ms and a flush at 100, a pump at 128 does nothing and one at 130 flushes.
    if (double(clock.monotonic_ms()) >= due) v.live_refresh_.flush();
  }
  static int flushes(const NativeChartView& v) { return v.live_refresh_.flush_count(); }
  static int base_records(const NativeChartView& v) {
    return v.candle_layers().candle_layer()->record_count();
  }
  static double last_flush_ms(const NativeChartView& v) { return v.live_refresh_.last_flush_ms(); }
  static void flush_range_refresh(NativeChartView& v) { v.viewport().refresh_pass().flush(); }

  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    QApplication::processEvents();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
  }

  // Declared before view_, which is given its address: members die in reverse order, so the clock
  // outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

namespace viewport_camera_test {

TEST(Viewport, ContractTable) {
  struct Case {
    double visible, margin;
    bool given;
    int v, m, max;
  };
  // The maxima fit five times the visible count plus the margin, held between 1500 and 10000: 300
  // gives 1520, 200 would give 1020 and is raised, 2000 would give 10020 and is cut. NaN falls
  // back to 200 and 20, a count of 5 is raised to 10, and a negative margin becomes 0.
  const Case cases[] = {{200, 20, true, 200, 20, 1500}, {300, 20, true, 300, 20, 1520},
                        {500, 20, true, 500, 20, 2520}, {2000, 20, true, 2000, 20, 10000},
                        {0, 0, false, 200, 0, 1500},    {NAN, NAN, true, 200, 20, 1500},
                        {5, -3, true, 10, 0, 1500}};
  for (const Case& c : cases) {
    const ViewportContract got = viewport_contract_plan(c.visible, c.margin, c.given);
    EXPECT_EQ(got.default_visible_candles, c.v) << c.visible;
    EXPECT_EQ(got.default_right_margin_bars, c.m) << c.visible;
    EXPECT_EQ(got.max_visible_candles, c.max) << c.visible;
  }
}

TEST(Viewport, LimitsAndClamp) {
  XZoomLimitsInput in;
  in.timestamp_count = 100;
  const XZoomLimitsPlan lim = x_zoom_limits_plan(in);
  EXPECT_DOUBLE_EQ(lim.x_min, -120);
  // The last of 100 bars has index 99, and a full maximum range of 1500 may lie beyond it.
  EXPECT_DOUBLE_EQ(lim.x_max, 99 + 1500);
  EXPECT_DOUBLE_EQ(lim.min_x_range, 24);
  EXPECT_DOUBLE_EQ(lim.max_x_range, 1500);
  struct Case {
    double left, right;
    std::optional<double> target;
  };
  // Half a bar of tolerance applies at both limits: a width of 1500.5 is left alone while 1500.6
  // is pulled to 1500, and 23.5 passes while 23.4 becomes 24. An empty range also opens to the
  // minimum.
  const Case cases[] = {{0, 100, std::nullopt},  {0, 1500.5, std::nullopt}, {0, 1500.6, 1500.0},
                        {0, 23.5, std::nullopt}, {0, 23.4, 24.0},           {5, 5, 24.0}};
  for (const Case& c : cases) EXPECT_EQ(x_range_clamp_target(c.left, c.right, lim, 1.0), c.target) << c.right;
}

TEST(Viewport, KeyboardZoomAndZoomBox) {
  XZoomLimitsInput in;
  in.timestamp_count = 1000;
  const XZoomLimitsPlan lim = x_zoom_limits_plan(in);
  auto z = keyboard_zoom_range_plan(100, 300, true, 1.0, lim);
  // One step in takes 12 % off the 200 bars, leaving 176 around the unchanged centre 200.
  EXPECT_NEAR(z->second - z->first, 176, 1e-9);
  EXPECT_DOUBLE_EQ((z->first + z->second) / 2, 200);
  z = keyboard_zoom_range_plan(100, 300, false, 1.0, lim);
  EXPECT_NEAR(z->second - z->first, 224, 1e-9);
  // In and out are not inverses: 0.88 x 1.12 is 0.9856, so one step each way ends slightly
  // narrower than it began.
  EXPECT_NEAR(zoom_step_factor(true, 1.0) * zoom_step_factor(false, 1.0), 0.9856, 1e-12);
  // The step strength is bounded: 100 acts like 3 (3 x 0.12) and 0.01 acts like 0.2 (0.2 x 0.12).
  EXPECT_DOUBLE_EQ(zoom_step_factor(true, 100), 1 - 0.36);
  EXPECT_DOUBLE_EQ(zoom_step_factor(false, 0.01), 1 + 0.024);
  // Strength 4 also acts like 3, so 25 bars would shrink to 16, below the minimum of 24.
  z = keyboard_zoom_range_plan(0, 25, true, 4.0, lim);  // clamped to the minimum range
  EXPECT_NEAR(z->second - z->first, 24, 1e-9);
  // Neither box gives a plan: the first is too small in its first measure, 11, and the second
  // covers only half a bar on x.
  EXPECT_FALSE(zoom_box_range_plan(11, 50, 0, 0, 10, 1, 1.0, 0.01));
  EXPECT_FALSE(zoom_box_range_plan(50, 50, 0, 0, 0.5, 1, 1.0, 0.01));
  const auto box = zoom_box_range_plan(50, 50, 10, 2.0, 4, 2.0, 1.0, 0.01);
  ASSERT_TRUE(box);
  // The box ran from x 10 back to 4 at a single price, so the plan sorts the x ends and opens the
  // flat price by 0.01 each way.
  EXPECT_DOUBLE_EQ(box->x0, 4);
  EXPECT_DOUBLE_EQ(box->y0, 1.99);
  EXPECT_DOUBLE_EQ(box->y1, 2.01);
}

TEST(Viewport, ResetViewSpans) {
  // Eight units give 192 bars, 24 each, so the window starts at bar 808 with 2 bars of room on the
  // left and 15 on the right. One unit would be 24 bars and is raised to 60; with just 30 bars
  // loaded the start stays at 0.
  const auto last = reset_view_last_zoom_plan(1000, 1.0, 8);
  EXPECT_EQ(last->last - last->first, 192u);
  EXPECT_DOUBLE_EQ(last->left, 808 - 2);
  EXPECT_DOUBLE_EQ(last->right, 999 + 15);
  EXPECT_EQ(reset_view_last_zoom_plan(1000, 1.0, 1)->bars, 60);
  EXPECT_EQ(reset_view_last_zoom_plan(30, 1.0, 8)->first, 0u);
  EXPECT_FALSE(reset_view_last_zoom_plan(0, 1.0));
  const auto end = reset_view_edge_window_plan(1000, 1.0, "end", 200, 15);
  EXPECT_EQ(end->window.first, 800u);
  // Edge windows add half a bar on each side so that the outer candles are not cut in the middle.
  EXPECT_DOUBLE_EQ(end->window.left, 799.5);
  EXPECT_DOUBLE_EQ(end->window.right, 999 + 15.5);
  // The edge name is trimmed and case-folded, and a request for one bar is raised to two.
  const auto start = reset_view_edge_window_plan(1000, 1.0, " START ", 1, 0);
  EXPECT_EQ(start->requested_bars, 2);
  EXPECT_EQ(start->window.last, 2u);
  EXPECT_DOUBLE_EQ(start->window.left, -0.5);
  const auto first = reset_view_first_window_plan(1000, 1.0);
  EXPECT_EQ(first->last, 120u);
  EXPECT_DOUBLE_EQ(first->left, -1);
  EXPECT_DOUBLE_EQ(first->right, 121);
  // A flat price still gets a window of usable height, 0.01 to each side; a real span of 1.0 is
  // padded by an eighth instead.
  const PriceWindow flat = padded_price_window(2.0, 2.0, 0.0);
  EXPECT_NEAR(flat.high - flat.low, 2 * 0.01, 1e-12);
  const PriceWindow wide = padded_price_window(1.0, 2.0, 0.01);
  EXPECT_DOUBLE_EQ(wide.low, 1.0 - 0.125);
}

TEST(LiveCamera, PlanFollowsTheTail) {
  LiveCameraInput in;
  in.x_range = std::pair{800.0, 1000.0};
  in.y_range = std::pair{1.0, 2.0};
  in.latest_low = 1.4, in.latest_high = 1.5;
  in.viewport_width = 800;
  in.latest_x = 1002;
  // Bar 1002 is already two past the right edge of 1000 and still causes no move; 1003 does.
  EXPECT_EQ(live_follow_camera_plan(in).reason, "inside_safe_zone");
  in.latest_x = 1003;
  auto plan = live_follow_camera_plan(in);
  ASSERT_TRUE(plan.set_range);
  EXPECT_DOUBLE_EQ(plan.x_range->second, 1003 + 24);  // max(20, 200 x 0.12)
  EXPECT_DOUBLE_EQ(plan.x_range->second - plan.x_range->first, 200);
  // The latest bar, 1.4 to 1.5, sits in the middle of prices 1 to 2, so only x moves.
  EXPECT_FALSE(plan.y_range);
  in.x_range = std::pair{900.0, 1000.0};
  in.viewport_width = 300;
  plan = live_follow_camera_plan(in);
  EXPECT_DOUBLE_EQ(plan.x_range->second, 1003 + 14);  // capped at 100 x 0.14
  in.suppressed = true;
  EXPECT_EQ(live_follow_camera_plan(in).reason, "suppressed");
  in.suppressed = false;
  // Bar 779 is 121 to the left of a window only 100 wide: the user is looking elsewhere, so the
  // plan detaches instead of jumping.
  in.latest_x = 900 - 121;
  plan = live_follow_camera_plan(in);
  EXPECT_EQ(plan.reason, "tail_detached");
  EXPECT_EQ(plan.next_live_attached, false);
  // A high in the top 12 % re-centres prices without shrinking them.
  in.latest_x = 950;
  in.latest_high = 1.95, in.latest_low = 1.9;
  plan = live_follow_camera_plan(in);
  ASSERT_TRUE(plan.y_range);
  EXPECT_GE(plan.y_range->second - plan.y_range->first, 1.0);
  // Slack around the window differs by side: the tail may be 3 bars past the right edge but only 1
  // before the left.
  EXPECT_EQ(live_tail_attachment_plan(false, std::pair{0.0, 100.0}, 103.0, 1.0).attached, true);
  EXPECT_EQ(live_tail_attachment_plan(false, std::pair{0.0, 100.0}, 103.5, 1.0).attached, false);
  EXPECT_EQ(live_tail_attachment_plan(false, std::pair{0.0, 100.0}, -1.0, 1.0).attached, true);
  EXPECT_EQ(live_tail_attachment_plan(false, std::pair{0.0, 100.0}, -1.5, 1.0).reason, "away_from_tail");
}

TEST(LiveCamera, AutoFitNeedsAMoveOrAForce) {
  const std::vector<Candle> covered = {{1, 1, 2, 1, 2, 0}, {2, 2, 3, 2, 3, 0}};
  AutoFitInput in;
  in.candle_count = 2;
  in.covered = covered;
  in.x_range = std::pair{0.0, 100.0};
  in.viewport_width = 800;
  // The first call has no earlier centre to measure a drag from, so it only starts tracking.
  EXPECT_EQ(visible_y_autofit_plan(in).reason, "init_tracking");
  in.last_center_x = 50, in.last_span_x = 100;
  // 800 px over 100 bars is 8 px a bar, so a shift of 2 bars is 16 px.
  in.x_range = std::pair{2.0, 102.0};  // 16 px
  EXPECT_EQ(visible_y_autofit_plan(in).reason, "below_drag_threshold");
  in.x_range = std::pair{4.0, 104.0};  // 32 px
  const auto plan = visible_y_autofit_plan(in);
  EXPECT_TRUE(plan.set_y_range);
  // The covered candles run from 1 to 3, and an eighth of that span, 0.25, is added below.
  EXPECT_DOUBLE_EQ(plan.y_range->first, 1 - 0.25);
  in.manual_y_zoom_locked = true;
  EXPECT_EQ(visible_y_autofit_plan(in).reason, "manual_y_zoom_locked");
  // The index pair is wider than 2.5 to 4.2, which keeps spare candles on both sides of the view.
  EXPECT_EQ(visible_candles_for_range(10, 2.5, 4.2), (std::pair<std::size_t, std::size_t>(1, 7)));
}

TEST_F(ViewportCameraTest, TickPlayerRepaintsAtMostOncePerInterval) {
  view_->set_candles(charting::parse_candle_payloads(bars(400)));
  // The pending range refresh runs before the baseline is read, so that its own work is not blamed
  // on the ticks.
  flush_range_refresh(*view_);
  const int base_before = base_records(*view_);
  const int flush_before = flushes(*view_);
  std::vector<double> flush_times;
  int next_bar = 400;
  // One second at 500 Hz; a new bar every 250 ms.
  for (int tick = 1; tick <= 500; ++tick) {
    clock_.advance_ms(2);
    const int before = flushes(*view_);
    // 125 ticks of 2 ms make 250 ms, so new bars come at ticks 125, 250, 375 and 500.
    if (tick % 125 == 0) {
      view_->update_candle(charting::Candle::from_mapping(bar(next_bar++, 1.1002)).value());
      EXPECT_EQ(flushes(*view_), before + 1) << "a new bar is painted at once";
    } else {
      view_->update_candle(
          charting::Candle::from_mapping(bar(next_bar - 1, 1.1 + 0.00001 * (tick % 30))).value());
    }
    pump(*view_, clock_);
    if (flushes(*view_) != before) flush_times.push_back(last_flush_ms(*view_));
  }
  const int total = flushes(*view_) - flush_before;
  // One second of regular intervals, plus four immediate paints for the new bars, plus one for
  // where the intervals happen to start.
  EXPECT_LE(total, 1000 / view_->tuning().live_ui_refresh_interval_ms + 4 + 1);
  // The lower bound catches a refresh that stays armed but hardly ever runs.
  EXPECT_GE(total, 30);
  int tight = 0;
  for (std::size_t i = 1; i < flush_times.size(); ++i)
    if (flush_times[i] - flush_times[i - 1] < view_->tuning().live_ui_refresh_interval_ms) ++tight;
  EXPECT_LE(tight, 4) << "only the new bars may come sooner";
  // Ticks and four new bars left the recorded base alone (they went to the tail patch).
  EXPECT_EQ(base_records(*view_), base_before);
  EXPECT_EQ(view_->bars().all().size(), 404u);
}

TEST_F(ViewportCameraTest, RepeatedClosedBarsKeepTheBase) {
  view_->set_candles(charting::parse_candle_payloads(bars(400)));
  flush_range_refresh(*view_);
  const int base_before = base_records(*view_);
  Json tail = Json::array();
  // Bars 396 to 399 come from the same generator, so the closed ones equal what the view already
  // holds.
  for (int i = 396; i < 400; ++i) tail.push_back(bars(400)[std::size_t(i)]);
  tail.back()["close"] = 1.1009;
  clock_.advance_ms(20);
  view_->update_candles_live_tail(charting::parse_candle_payloads(tail));
  pump(*view_, clock_);
  EXPECT_EQ(base_records(*view_), base_before);
  tail[0]["high"] = 1.2;  // a real correction of a closed bar
  clock_.advance_ms(20);
  const int before = flushes(*view_);
  view_->update_candles_live_tail(charting::parse_candle_payloads(tail));
  // No pump comes between: correcting a closed bar has to flush within the call and record the
  // base again.
  EXPECT_EQ(flushes(*view_), before + 1);
  EXPECT_GT(base_records(*view_), base_before);
}

}  // namespace viewport_camera_test
}  // namespace vantrel::charting
