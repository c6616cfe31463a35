/*
 * Checks how the last price line, the ask line and their axis tags decide what to show, first
 * through plan functions that take plain inputs and return a state, then through a shown chart
 * view. The countdown combines the newest bar's time, the timeframe, the current time and the last
 * time the live feed was heard. In the view tests a hand-set clock supplies the time, so the
 * expected texts are exact. A last test covers the tag on the time axis.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/last_price_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/time_axis_item.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"

namespace vantrel::charting {
namespace {

constexpr qint64 kNoon = 1'709'640'000;  // 2024-03-05 12:00:00 UTC

TEST(LastPriceCountdown, Cases) {
  struct Case {
    const char* name;
    long long tf;
    // Times are in seconds. bar is when the newest bar opened, wall is when the feed last reported
    // it; a wall of 0 stands for no live update, and the feed's bar time is then left at 0 too.
    qint64 bar, now, wall;
    const char* external;
    const char* text;
  };
  // At 43 s into a minute bar, with an update 3 s old, 60 - 43 = 17 s remain. An update 7 s old
  // blanks the text. At 62 s, with an update 4 s old, the count moves on to the next bar: 120 - 62
  // = 58. At 67 s the update is 9 s old and nothing is shown. Without a live update the count
  // simply runs to the bar's close, 60 - 20 = 40.
  const Case cases[] = {
      {"fresh live update", 60, kNoon, kNoon + 43, kNoon + 40, "", "00:17"},
      {"stale feed", 60, kNoon, kNoon + 47, kNoon + 40, "", ""},
      {"rollover", 60, kNoon, kNoon + 62, kNoon + 58, "", "00:58"},
      {"too late to roll over", 60, kNoon, kNoon + 67, kNoon + 58, "", ""},
      {"snapshot counts to the close", 60, kNoon, kNoon + 20, 0, "", "00:40"},
      {"external text wins", 60, kNoon, kNoon + 20, 0, " 00:01 ", "00:01"},
      {"blank external text", 60, kNoon, kNoon + 20, 0, "  ", "00:40"},
      {"hour bar without hours", 3600, kNoon, kNoon + 1, 0, "", "59:59"},
      {"day bar with hours", 86400, kNoon, kNoon + 86400 - (5 * 3600 + 4 * 60 + 3), 0, "", "05:04:03"},
  };
  for (const Case& c : cases) {
    CountdownInput in;
    in.external_text = c.external;
    in.newest_time = c.bar;
    in.timeframe_seconds = c.tf;
    in.now_sec = c.now;
    in.feed_wall_sec = c.wall;
    in.feed_bar_time_sec = c.wall ? c.bar : 0;
    EXPECT_EQ(last_price_countdown_text_plan(in), c.text) << c.name;
  }
  // A timeframe alone is not enough; without a newest bar there is no close to count to.
  CountdownInput none;
  none.timeframe_seconds = 60;
  EXPECT_EQ(last_price_countdown_text_plan(none), "");
  // 3909 s is 1 h, 5 min and 9 s. Without hours the hour is left out, not added to the minutes as
  // 65. Negative time is held at zero.
  EXPECT_EQ(format_last_price_remaining_time(3909, true), "01:05:09");
  EXPECT_EQ(format_last_price_remaining_time(3909, false), "05:09");
  EXPECT_EQ(format_last_price_remaining_time(-5), "00:00");
}

// A given timeframe wins and becomes whole seconds. With 0 it is worked out from the bars: the
// steps are 60, 60, 60 and 10, and the odd last one does not change the answer. Two bars give a
// single step, too little to go by, and the result 0 means unknown.
TEST(LastPriceCountdown, TimeframeFallsBackToBarSteps) {
  const std::vector<qint64> times = {0, 60, 120, 180, 190};
  EXPECT_EQ(last_price_timeframe_seconds(300.4, times), 300);
  EXPECT_EQ(last_price_timeframe_seconds(0, times), 60);
  EXPECT_EQ(last_price_timeframe_seconds(0, std::vector<qint64>{0, 60}), 0);
}

// The plan starts without a candle and says why it shows nothing. An unreadable text colour falls
// back to white.
TEST(LastPriceLine, StatePlan) {
  LastPriceLineInput in;
  in.up_color = "#22c55e";
  in.down_color = "#ef4444";
  in.text_color = "bogus";
  in.format_price = [](double p) { return QString::number(p, 'f', 2); };
  EXPECT_EQ(last_price_line_state_plan(in).reason, "no_candles");
  in.newest = Candle{1, 10, 11, 9, 10, 0};  // close = open: the up colour
  auto st = last_price_line_state_plan(in);
  ASSERT_TRUE(st.show);
  EXPECT_EQ(st.line_color, QColor("#22c55e"));
  EXPECT_EQ(st.text_color, QColor("#ffffff"));
  EXPECT_EQ(st.price_text, "10.00");
  in.override_enabled = true;
  in.override_price = -1;
  EXPECT_DOUBLE_EQ(last_price_line_state_plan(in).price, 10.0);  // off for a price <= 0
  // The override is now 9.5, below the candle's open of 10, yet the line keeps the up colour: the
  // direction comes from the candle, not from the override. An unreadable override colour does not
  // replace it.
  in.override_price = 9.5;
  in.override_color = "nope";
  st = last_price_line_state_plan(in);
  EXPECT_DOUBLE_EQ(st.price, 9.5);
  EXPECT_EQ(st.price_text, "9.50");
  EXPECT_EQ(st.line_color, QColor("#22c55e"));
  in.override_text = "bid 9.5";
  in.override_color = "#123456";
  st = last_price_line_state_plan(in);
  EXPECT_EQ(st.price_text, "bid 9.5");
  EXPECT_EQ(st.line_color, QColor("#123456"));
}

// The plan returns a value when the state differs from the previous one and nothing when it does
// not, so a caller can skip redrawing. A price of 0 gives a disabled state, which equals the
// default prev and so returns nothing.
TEST(AskLine, StateAndDisplayPlans) {
  AskLineState prev;
  auto st = ask_price_line_state_plan(true, 1.1, " ", "", prev);
  ASSERT_TRUE(st);
  EXPECT_TRUE(st->enabled);
  EXPECT_EQ(st->color, DEFAULT_ASK_LINE_COLOR);
  EXPECT_FALSE(ask_price_line_state_plan(true, 1.1, "", "", *st));  // unchanged
  EXPECT_EQ(ask_price_line_state_plan(true, 1.1, "", "not a colour", prev)->color, DEFAULT_ASK_LINE_COLOR);
  EXPECT_FALSE(ask_price_line_state_plan(true, 0.0, "", "", prev));  // a price of 0 is off, as before
  const AskLineDisplay shown = ask_price_line_display_plan(*st, "#000000");
  EXPECT_TRUE(shown.show);
  EXPECT_EQ(shown.text_color, QColor("#000000"));
  // A disabled line still gets a valid colour, so the caller need not treat it apart.
  const AskLineDisplay off = ask_price_line_display_plan(AskLineState{}, "");
  EXPECT_FALSE(off.show);
  EXPECT_EQ(off.line_color, QColor(DISABLED_ASK_LINE_COLOR));
}

// The tag takes its left edge and width from the axis and is centred on the price: 250 - 34 / 2 =
// 233. The last flag picks the height, 34 or 18.
TEST(LastPriceTag, Placement) {
  const QRectF plot(0, 0, 800, 500), axis(800, 0, 60, 500);
  auto g = last_price_overlay_geometry_plan(true, 250.0, plot, axis, false, true);
  ASSERT_TRUE(g.show);
  EXPECT_EQ(g.label, QRectF(800, 233, 60, 34));
  EXPECT_EQ(last_price_overlay_geometry_plan(true, 250.0, plot, axis, false, false).label.height(), 18);
  // Off screen the tag sticks to the edge; the ask tag hides.
  EXPECT_DOUBLE_EQ(last_price_overlay_geometry_plan(true, -90.0, plot, axis, false, false).label.top(), 0);
  EXPECT_EQ(last_price_overlay_geometry_plan(true, -90.0, plot, axis, true, false).reason, "outside_plot");
  // Half a pixel above the plot still counts as inside for the ask tag, so it does not vanish
  // right at the edge.
  EXPECT_TRUE(last_price_overlay_geometry_plan(true, -0.5, plot, axis, true, false).show);
  EXPECT_EQ(last_price_overlay_geometry_plan(true, 5.0, plot, QRectF(), false, false).reason,
            "invalid_axis_rect");
  EXPECT_EQ(last_price_overlay_geometry_plan(true, std::nullopt, plot, axis, false, false).reason,
            "missing_scene_y");
  EXPECT_EQ(last_price_overlay_geometry_plan(false, 5.0, plot, axis, false, false).reason, "not_visible");
}

// 52 is the least width even with no text; a long price widens it, so the axis has to ask again
// after the state changes.
TEST(LastPriceTag, MinimumAxisWidth) {
  LastPriceOverlayItem tag(nullptr);
  EXPECT_GE(tag.minimum_axis_width(), 52.0);
  LastPriceOverlayItem::State st;
  st.price = 1.0;
  st.price_text = "123456789.12345";
  st.visible = true;
  tag.set_state(st);
  EXPECT_GT(tag.minimum_axis_width(), 52.0);
}

// A shown EURUSD M1 view holding 50 flat bars, the newest opening at `last`.
void show_minute_bars(NativeChartView& view, qint64 last) {
  view.resize(900, 500);
  view.show();
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  Json bars = Json::array();
  for (int i = 0; i < 50; ++i)
    bars.push_back({{"time", last - 60 * (49 - i)},
                    {"open", 1.1},
                    {"high", 1.1005},
                    {"low", 1.0995},
                    {"close", 1.1002}});
  view.set_candles(charting::parse_candle_payloads(bars));
}

TEST(LastPriceLine, ViewShowsLineTagAndAskLine) {
  // The clock is in milliseconds and stands 43 s into the newest bar, hence "00:17". It is
  // declared before the view, which holds a pointer to it, so that it outlives the view.
  ManualClock clock(kNoon * 1000 + 43'000);
  NativeChartView view(nullptr, &clock);
  show_minute_bars(view, kNoon);
  EXPECT_TRUE(view.price_lines().last_price_line()->isVisible());
  EXPECT_EQ(view.price_lines().last_price_overlay()->price_text(), "1.10020");
  EXPECT_EQ(view.price_lines().last_price_overlay()->time_text(), "00:17");
  // An external countdown text and a price override each replace one part of the tag; clearing the
  // override brings back the candle's close.
  view.price_lines().set_countdown_text("ext");
  EXPECT_EQ(view.price_lines().last_price_overlay()->time_text(), "ext");
  view.price_lines().set_override(true, 1.09990, "", "");
  EXPECT_EQ(view.price_lines().last_price_overlay()->price_text(), "1.09990");
  view.price_lines().clear_override();
  EXPECT_EQ(view.price_lines().last_price_overlay()->price_text(), "1.10020");
  EXPECT_FALSE(view.price_lines().ask_price_line()->isVisible());
  view.price_lines().set_ask_line_state(true, 1.1004);
  EXPECT_TRUE(view.price_lines().ask_price_line()->isVisible());
  EXPECT_EQ(view.price_lines().ask_price_line()->pen().style(), Qt::DashLine);
  view.price_lines().clear_ask_line();
  EXPECT_FALSE(view.price_lines().ask_price_line()->isVisible());
  // Hiding the price scale removes the tag that sits on it but leaves the line in the plot. With
  // no candles the line goes as well.
  view.set_price_scale_visible(false);
  EXPECT_FALSE(view.price_lines().last_price_overlay()->isVisible());
  EXPECT_TRUE(view.price_lines().last_price_line()->isVisible());
  view.set_candles({});
  EXPECT_FALSE(view.price_lines().last_price_line()->isVisible());
}

// While the chart replays, its tag counts no bar down on the wall clock,
// though the live feed's bar would still be open; after the replay it does again.
TEST(LastPriceLine, AReplayedChartShowsNoWallClockCountdown) {
  ManualClock clock(kNoon * 1000 + 43'000);
  NativeChartView view(nullptr, &clock);
  show_minute_bars(view, kNoon - 60);
  // Comes in as a live update rather than with the loaded bars, which end a minute earlier.
  view.update_candle(
      charting::Candle::from_mapping(
          {{"time", kNoon}, {"open", 1.1}, {"high", 1.1006}, {"low", 1.0995}, {"close", 1.1003}})
          .value());
  ASSERT_EQ(view.price_lines().last_price_overlay()->time_text(), "00:17");
  view.replay().start_at_index(20);
  for (int step = 1; step <= 3; ++step) {
    clock.advance_ms(1000);
    // Bar 20 opened at kNoon - 60 * 30, so the steps go to bars 21, 22 and 23.
    view.replay().sync_to_time(kNoon - 60 * (30 - step));
    EXPECT_EQ(view.price_lines().last_price_overlay()->time_text(), "") << step;
  }
  // Three steps of 1 s put the clock at 46 s, so 14 s remain. The live update is then 3 s old,
  // still fresh enough to be counted from.
  view.replay().stop(true, false);
  EXPECT_EQ(view.price_lines().last_price_overlay()->time_text(), "00:14");
}

}  // namespace
}  // namespace vantrel::charting

namespace vantrel::charting {
namespace {

TEST(TimeAxisTag, ScalesAndHidesOutsideThePlot) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  view.resize(900, 500);
  view.show();
  Json bars = Json::array();
  for (int i = 0; i < 300; ++i)
    bars.push_back(
        {{"time", kNoon + 60 * i}, {"open", 1.1}, {"high", 1.1005}, {"low", 1.0995}, {"close", 1.1002}});
  view.set_candles(charting::parse_candle_payloads(bars));
  // Lets pending layout work run first, since the tag is placed by the axis rectangle.
  QApplication::processEvents();
  TimeAxisOverlayItem* tag = view.replay_selection_time_tag();
  TimeAxisOverlayItem::State st;
  st.time_value = double(kNoon + 60 * 299);
  // Reads the optional set on the line before, so the order matters.
  st.time_text = view.look().format_crosshair_time_value(*st.time_value);
  st.visible = true;
  tag->set_state(st);
  EXPECT_TRUE(tag->isVisible());
  EXPECT_GE(tag->label_rect().width(), 54.0);
  EXPECT_LE(tag->label_rect().right(), view.scene().bottom_axis_scene_rect().right() + 1e-9);
  st.time_value = double(kNoon);  // far left of the last-zoom window
  tag->set_state(st);
  EXPECT_FALSE(tag->isVisible());
  // The scale is capped at 1.7: 10 pt becomes 17 pt and the padding 6 becomes 10.2, not five times
  // as much. A scale of 0 gives the plain 10 pt instead of a font of no size.
  tag->set_display_scale(5.0);
  EXPECT_DOUBLE_EQ(tag->tag_font().pointSizeF(), 17.0);
  EXPECT_DOUBLE_EQ(tag->text_padding_x(), 6.0 * 1.7);
  tag->set_display_scale(0.0);
  EXPECT_DOUBLE_EQ(tag->tag_font().pointSizeF(), 10.0);
}

}  // namespace
}  // namespace vantrel::charting
