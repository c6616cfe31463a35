/*
 * Checks how chart settings become colours, sizes, rates and labels, on two levels. The
 * table-driven tests call free functions and pin down their limits, fallbacks and rounding. The
 * view tests build a NativeChartView on a ManualClock, pass raw settings through its setters and
 * read the outcome back through accessors such as look() and tuning(). Both levels meet on shared
 * numbers: 5 overlay redraws per second becomes 12 with an 84 ms interval in either. Unusable
 * input has to end in a default, an empty result or the value already held. State carries over
 * between the calls on one view, so their order matters.
 */
#include <gtest/gtest.h>

#include <QApplication>

#include "charting/native/chart_appearance_policy.h"
#include "charting/native/chart_themes.h"
#include "charting/native/grid_policy.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/scene_rect_policy.h"
#include "charting/native/time_label_policy.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "support/scoped_env.h"

namespace vantrel::charting {
namespace chart_appearance_test {

TEST(ChartAppearance, GridColourAlphaRules) {
  const QColor dark_grid = chart_theme("dark").grid, light_grid = chart_theme("light").grid;
  struct Case {
    const char* text;
    bool light;
    int alpha;
    QColor rgb;
  };
  // A translucent colour keeps its own alpha down to a floor of 52 on dark and 46 on light, so
  // 0x80 stays 128. A colour without an alpha part, or the palette fallback, gets the standard 88
  // or 84 instead, so an opaque setting does not draw a solid grid.
  const Case cases[] = {
      {"rgba(0,0,0,0.06)", false, 88, dark_grid},  // CSS form does not parse: palette
      {"rgba(0,0,0,0.06)", true, 84, light_grid},
      {"#20ff0000", false, 52, QColor(255, 0, 0)},  // alpha 32 raised to the floor
      {"#20ff0000", true, 46, QColor(255, 0, 0)},
      {"#80ff0000", false, 128, QColor(255, 0, 0)},
      {"#00ff00", false, 88, QColor(0, 255, 0)},
      {"#00ff00", true, 84, QColor(0, 255, 0)},
  };
  for (const Case& c : cases) {
    const QColor got = chart_grid_color(c.text, c.light ? light_grid : dark_grid, c.light);
    EXPECT_EQ(got.alpha(), c.alpha) << c.text << " light=" << c.light;
    // QColor::rgb() reports full opacity whatever the alpha is, so this compares the hue alone and
    // the line above covers the alpha.
    EXPECT_EQ(got.rgb(), c.rgb.rgb()) << c.text;
  }
  // A cosmetic pen keeps its width on screen when the view is zoomed. Qt counts dash lengths in
  // pen widths, so 1.0 and 3.5 mean one width drawn and three and a half left open.
  const QPen pen = chart_grid_pen(QColor("#00ff00"), 1.5);
  EXPECT_TRUE(pen.isCosmetic());
  EXPECT_EQ(pen.dashPattern(), (QList<qreal>{1.0, 3.5}));
}

TEST(ChartAppearance, SettingsValues) {
  struct TypeCase {
    Json settings;
    const char* type;
  };
  // Matching ignores case. When a text names both kinds, line wins over hollow, and an unknown
  // name such as "bars" falls back to candlestick.
  const TypeCase types[] = {{Json::object(), "candlestick"},
                            {{{"chartType", "Line"}}, "line"},
                            {{{"chartType", "hollow line"}}, "line"},
                            {{{"chartType", "Hollow"}}, "hollow"},
                            {{{"chartType", "Candlestick"}}, "candlestick"},
                            {{{"chartType", "bars"}}, "candlestick"},
                            {{{"chartType", ""}}, "candlestick"}};
  for (const TypeCase& c : types) EXPECT_EQ(chart_type_value(c.settings), c.type) << c.settings.dump();
  // The width is held between 0.5 and 2.0, so 6 gives 2.0 and 0.2 gives 0.5. Text or a missing key
  // gives 1.0.
  EXPECT_DOUBLE_EQ(chart_grid_line_width({{"gridLineWidth", 6}}), 2.0);
  EXPECT_DOUBLE_EQ(chart_grid_line_width({{"gridLineWidth", 0.2}}), 0.5);
  EXPECT_DOUBLE_EQ(chart_grid_line_width({{"gridLineWidth", "wide"}}), 1.0);
  EXPECT_DOUBLE_EQ(chart_grid_line_width(Json::object()), 1.0);
}

TEST(ChartAppearance, OverlayRedrawIntervals) {
  struct Case {
    Json fps;
    std::optional<std::pair<int, int>> expected;
  };
  // Zero and null select the default of 60, and other numbers are held between 12 and 120. The
  // interval is 1000 / fps rounded up, so the real rate does not exceed the requested one: 1000 /
  // 45 = 22.2 gives 23. Text gives no timing, which lets a caller keep what it has.
  const Case cases[] = {{0, std::pair{60, 17}}, {Json(), std::pair{60, 17}}, {500, std::pair{120, 9}},
                        {5, std::pair{12, 84}}, {45, std::pair{45, 23}},     {120, std::pair{120, 9}},
                        {"fast", std::nullopt}};
  for (const Case& c : cases) {
    const auto t = overlay_redraw_timing(c.fps);
    // This has to be an ASSERT on both sides, because expected is dereferenced below as soon as a
    // timing is present.
    ASSERT_EQ(t.has_value(), c.expected.has_value()) << c.fps.dump();
    if (t) {
      EXPECT_EQ(t->fps, c.expected->first) << c.fps.dump();
      EXPECT_EQ(t->interval_ms, c.expected->second) << c.fps.dump();
    }
  }
}

TEST(ChartAppearance, PerfTuningAndPersistDelay) {
  struct Case {
    Json flush, fps;
    int flush_ms, sync_fps, live_ms, mouse;
  };
  // Flush time has a floor of 16 ms and the rate is held between 5 and 120. The live interval is
  // 1000 / rate rounded up, then held between 17 and 50: 30 gives 34, 120 would give 9 and is
  // raised to 17, and 5 would give 200 and is cut to 50. Text falls back to 500 ms and 20 per
  // second.
  const Case cases[] = {{5, 200, 16, 120, 17, 120},
                        {500, 1, 500, 5, 50, 5},
                        {500, 20, 500, 20, 50, 20},
                        {500, 30, 500, 30, 34, 30},
                        {"x", "y", 500, 20, 50, 20}};
  for (const Case& c : cases) {
    const PerfTuning t = perf_tuning_plan(c.flush, c.fps);
    EXPECT_EQ(t.update_flush_ms, c.flush_ms);
    EXPECT_EQ(t.crosshair_sync_fps, c.sync_fps);
    EXPECT_EQ(t.live_ui_refresh_interval_ms, c.live_ms) << c.fps.dump();
    EXPECT_EQ(t.mouse_rate, c.mouse);
  }
  EXPECT_EQ(view_state_persist_ms_value(10), 50);
  EXPECT_EQ(view_state_persist_ms_value("soon"), 500);
  EXPECT_EQ(view_state_persist_ms_value(2000), 2000);
  EXPECT_EQ(scaled_ui_px(1.25, 18, 9, 28), 22);  // 22.5 goes to the even neighbour
  // The three results fit 24 divided by the scale: 24 / 1.25 = 19.2 gives 19, 24 / 0.5 gives 48
  // and 24 / 1.5 gives 16. Larger candles therefore need fewer of them in view.
  EXPECT_EQ(scaled_min_visible_candles(1.25), 19);
  EXPECT_EQ(scaled_min_visible_candles(0.5), 48);
  EXPECT_EQ(scaled_min_visible_candles(1.5), 16);
  // The cursor size is divided by the zoom, 20 / 2.0 = 10, so that it looks the same size on
  // screen.
  EXPECT_EQ(display_zoom_neutral_cursor_px(2.0, 20, 10, 40), 10);
}

TEST(ChartAppearance, GridSteps) {
  // The raw step is span / count, raised to a round number: 200 / 6 = 33.3 becomes 50, and 1.2 /
  // 10 = 0.12 becomes 0.2. A zero span gives 1.0 rather than a zero step, and the sign of the span
  // is ignored.
  EXPECT_DOUBLE_EQ(nice_grid_step(200, 6), 50);
  EXPECT_DOUBLE_EQ(nice_grid_step(1.2, 10), 0.2);
  EXPECT_DOUBLE_EQ(nice_grid_step(0, 6), 1.0);
  EXPECT_DOUBLE_EQ(nice_grid_step(-200, 6), 50);
  const GridLineValues bars = grid_line_values(1000, 1200, 6, 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(bars.step, 50);
  EXPECT_EQ(bars.values, (std::vector<double>{1000, 1050, 1100, 1150, 1200}));
  const GridLineValues few = grid_line_values(10, 13, 6, 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(few.step, 1.0);
  EXPECT_EQ(few.values.size(), 4u);
  // Reversed bounds give the same lines.
  EXPECT_EQ(grid_line_values(1200, 1000, 6, 1.0, 1e-6).values, bars.values);
  // A narrow price range uses the minimum move.
  EXPECT_DOUBLE_EQ(grid_line_values(1.10000, 1.10004, 10, 0.00001, 1e-9).step, 0.00001);
  // A degenerate step never hangs.
  EXPECT_LE(grid_line_values(0, 1e12, 10, 1e-9, 1e-9).values.size(), 10'000u);
}

TEST(ChartAppearance, RightAxisWidthPlan) {
  // The axis is the text width plus 14, here 40 + 14 = 54, and the offset centres the text: (54 -
  // 40) / 2 = 7.
  const auto first = right_axis_width_plan({"1.08268"}, 40.0, 0.0, "f|10|400", "");
  EXPECT_TRUE(first.update);
  EXPECT_EQ(first.axis_width, 54);
  EXPECT_EQ(first.tick_text_offset, 7);
  // Passing back the signature of the earlier plan with unchanged inputs must report no update, so
  // a repeated pass does not trigger another layout.
  const auto same = right_axis_width_plan({"1.08268"}, 40.0, 0.0, "f|10|400", first.signature);
  EXPECT_FALSE(same.update);
  // Short labels meet the minimum width of 52, and the text is still centred: (52 - 6) / 2 = 23.
  const auto narrow = right_axis_width_plan({"0"}, 6.0, 0.0, "f|10|400", "");
  EXPECT_EQ(narrow.axis_width, 52);
  EXPECT_EQ(narrow.tick_text_offset, 23);
  // A tag wider than the padded ticks decides the width, and 70.5 is rounded up to 71 so that the
  // tag is not cut off.
  const auto tag = right_axis_width_plan({"1.0"}, 20.0, 70.5, "f|10|400", "");
  EXPECT_EQ(tag.axis_width, 71);
  // A rectangle without width gives no result, while a negative size is turned round: the corner
  // (10, 10) with size -5 by -5 covers (5, 5) to (10, 10).
  EXPECT_FALSE(normalized_scene_rect(QRectF(0, 0, 0, 10)));
  EXPECT_EQ(*normalized_scene_rect(QRectF(10, 10, -5, -5)), QRectF(5, 5, 5, 5));
  EXPECT_EQ(*plot_data_scene_rect(QRectF(), QRectF(0, 0, 8, 8)), QRectF(0, 0, 8, 8));
  EXPECT_FALSE(axis_scene_rect(false, QRectF(0, 0, 8, 8)));
}

TEST(ChartTimeLabels, FormatsBySpan) {
  const auto dt = display_datetime(1709649000.0, "UTC");  // 2024-03-05 14:30 UTC
  ASSERT_TRUE(dt);
  struct Case {
    long long span;
    bool boundary;
    const char* text;
  };
  // The limits are inclusive: up to 604800 s (7 days) the label is a time, up to 10368000 s (120
  // days) a day and month, and beyond that a year and month. The boundary flag adds the date only
  // where the label is a time.
  const Case cases[] = {{3600, false, "14:30"},          {604800, false, "14:30"},
                        {604800, true, "05 Mar\n14:30"}, {604801, true, "05 Mar"},
                        {10368000, false, "05 Mar"},     {10368001, false, "2024-03"}};
  for (const Case& c : cases) EXPECT_EQ(format_time_axis_value(*dt, c.span, c.boundary), c.text) << c.span;
  EXPECT_EQ(format_crosshair_time_value(*display_datetime(1709649000.0, "fixed:+03:30")), "2024-03-05 18:00");
  // Half seconds go to the even neighbour, so 1.5 and 2.5 both become 2.
  EXPECT_EQ(display_datetime(1.5, "UTC")->time().second(), 2);
  EXPECT_EQ(display_datetime(2.5, "UTC")->time().second(), 2);
  EXPECT_FALSE(display_datetime(NAN, "UTC"));
}

TEST(ChartTimeLabels, MonthNamesAreEnglishInAnyLocale) {
  const QLocale before;
  // The default locale is shared by the whole process, so it is put back at the end. The check in
  // between is an EXPECT, which lets the restore run even when it fails.
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  EXPECT_EQ(format_time_axis_value(*display_datetime(1709649000.0, "UTC"), 604801), "05 Mar");
  QLocale::setDefault(before);
}

TEST(ChartTimeLabels, ViewStoresCanonicalZones) {
  // The clock is declared before the view that holds its address, so it is destroyed after it.
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  struct Case {
    const char* in;
    const char* id;
  };
  // Different spellings of an offset end in one form, with sign and two-digit hours and minutes. A
  // zone that cannot be resolved becomes "system" and does not keep the zone set before it.
  const Case cases[] = {{"", "system"},
                        {"GMT", "UTC"},
                        {"UTC+3", "fixed:+03:00"},
                        {"+3:30", "fixed:+03:30"},
                        {"Asia/Tehran", "Asia/Tehran"},
                        {"Nowhere/Land", "system"}};
  for (const Case& c : cases) {
    view.set_time_zone(c.in);
    EXPECT_EQ(view.look().time_zone_id(), c.id) << c.in;
  }
  view.set_time_zone("fixed:+03:30");
  EXPECT_EQ(view.look().format_crosshair_time_value(1709649000.0), "2024-03-05 18:00");
}

TEST(ChartAppearance, ViewAppliesSettingsAndTuning) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  // Theme names are trimmed and compared without case, and an unknown name selects dark rather
  // than keeping the current theme.
  view.set_theme("LIGHT ");
  EXPECT_EQ(view.look().theme(), "light");
  // The replay selection line takes the theme's selection colour at once.
  EXPECT_EQ(view.replay().selection_line()->pen().color(), chart_theme("light").selection);
  view.set_theme("solarized");
  EXPECT_EQ(view.look().theme(), "dark");
  EXPECT_EQ(view.replay().selection_line()->pen().color(), chart_theme("dark").selection);
  view.apply_chart_panel_settings({{"backgroundColor", ""}, {"showGrid", false}, {"chartType", "Hollow"}});
  EXPECT_EQ(view.look().background_color(), chart_theme("dark").background);
  EXPECT_FALSE(view.look().grid_visible());
  EXPECT_EQ(view.look().chart_type(), "hollow");
  EXPECT_TRUE(view.price_scale_visible());
  // A key that is present with null counts as false, unlike a missing key, which leaves the
  // setting alone.
  view.apply_chart_panel_settings({{"showPriceTimeBar", nullptr}});
  EXPECT_FALSE(view.price_scale_visible());
  view.apply_chart_panel_settings({{"showPriceTimeBar", true}});
  EXPECT_TRUE(view.price_scale_visible());
  view.apply_chart_panel_settings(Json::object());  // no key: unchanged
  EXPECT_TRUE(view.price_scale_visible());

  // Values out of range are pulled to the nearest limit, not rejected: 0.01 becomes 0.1 and 9
  // becomes 4.0. The new redraw rate must also reach the refresh pass, where 12 per second means
  // 84 ms.
  view.apply_perf_config({{"overlayRedrawFps", 5}, {"panSpeedX", 0.01}, {"wheelZoomSpeed", 9}});
  EXPECT_EQ(view.tuning().overlay_redraw_fps, 12);
  EXPECT_EQ(view.viewport().refresh_pass().interval_ms(), 84);
  EXPECT_DOUBLE_EQ(view.tuning().pan_speed_x, 0.1);
  EXPECT_DOUBLE_EQ(view.tuning().wheel_zoom_speed, 4.0);
  // One unusable value does not discard the rest of the same call: the redraw rate stays at 12
  // while the pan speed is applied.
  view.apply_perf_config({{"overlayRedrawFps", "fast"}, {"panSpeedY", 2}});
  EXPECT_EQ(view.tuning().overlay_redraw_fps, 12);
  EXPECT_DOUBLE_EQ(view.tuning().pan_speed_y, 2.0);
  EXPECT_DOUBLE_EQ(view.tuning().mouse_proxy_rate_limit, 60);
  // The rate given here also replaces the mouse limit, which goes from 60 to 20.
  view.set_perf_tuning(500, 20);
  EXPECT_DOUBLE_EQ(view.tuning().mouse_proxy_rate_limit, 20);
  EXPECT_EQ(view.tuning().live_ui_refresh_interval_ms, 50);
  view.set_view_state_persist_ms(10);
  EXPECT_EQ(view.tuning().view_state_persist_ms, 50);
}

TEST(ChartAppearance, ViewportBackendFollowsTheEnvironment) {
  ManualClock clock;
  {
    // The variable is set before the view is built. "gl" is not an accepted short form, so the
    // raster backend is used.
    test::ScopedEnv env("VANTREL_NATIVE_CHART_VIEWPORT_MODE", "gl");
    NativeChartView view(nullptr, &clock);
    EXPECT_EQ(view.tuning().native_chart_viewport_backend, "raster");
  }
  // The offscreen platform has no GL context: the raster viewport stays.
  test::ScopedEnv env("VANTREL_NATIVE_CHART_VIEWPORT_MODE", "OpenGL ");
  NativeChartView view(nullptr, &clock);
  // The expected value asks the platform, so the check holds with or without OpenGL. It also shows
  // that the mode is trimmed and read without case.
  EXPECT_EQ(view.tuning().native_chart_viewport_backend,
            QString(plot::openGLAvailable() ? "opengl" : "raster"));
}

TEST(ChartAppearance, AxisDisplayScales) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  view.apply_display_settings({{"timeAxisFontScale", 0.3}, {"priceAxisFontScale", 1.5}});
  // A scaled size is held between the last two arguments. With 0.3 the results sit on the lower
  // limits, while 10 * 1.5 = 15 lies within 7.5 to 18 and is kept.
  EXPECT_EQ(view.look().scaled_px("timeAxisFontScale", 40, 30, 66), 30);
  EXPECT_EQ(view.look().scaled_px("timeAxisFontScale", 5, 3, 10), 3);
  EXPECT_DOUBLE_EQ(view.look().axis_font("timeAxisFontScale", 10, 7.5, 18).pointSizeF(), 7.5);
  EXPECT_DOUBLE_EQ(view.look().axis_font("priceAxisFontScale", 10, 7.5, 18).pointSizeF(), 15);
  // Setting the same key again scales from the base size, not from the earlier result: 40 * 1.5 =
  // 60.
  view.apply_display_settings({{"timeAxisFontScale", 1.5}});
  EXPECT_EQ(view.look().scaled_px("timeAxisFontScale", 40, 30, 66), 60);
  EXPECT_EQ(view.look().scaled_px("timeAxisFontScale", 5, 3, 10), 8);  // 7.5 to the even neighbour
}

}  // namespace chart_appearance_test
}  // namespace vantrel::charting
