/*
 * Checks the functions that turn a drawing's JSON style into level lists, labels, clipped lines
 * and sync plans. Fibonacci level specs go straight into their band layout, while risk-reward
 * specs are first turned into priced descriptors. Both layouts reach the scene through three
 * callbacks, and square_area supplies plain geometric ones so that expected coordinates can be
 * worked out by hand. The tests share no state.
 */
#include <gtest/gtest.h>

#include "charting/native/policy/drawing_overlay_policy.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace drawing_overlay_policy_test {

Json fib(Json levels) {
  return Json{{"type", "fib"}, {"style", {{"fibLevels", std::move(levels)}}}};
}

std::vector<double> values_of(const std::vector<FibLevelSpec>& specs) {
  std::vector<double> out;
  for (const FibLevelSpec& s : specs) out.push_back(s.value);
  return out;
}

TEST(DrawingOverlayPolicy, FibonacciLevelSets) {
  const std::vector<double> defaults{0, 0.236, 0.382, 0.5, 0.618, 1};
  // No style, an empty list and a list without one usable number each fall back to the six
  // defaults, in the fallback colour passed in.
  for (const Json& shape : {Json{{"type", "fib"}}, fib(Json::array()), fib({"x", Json::object()})}) {
    const auto specs = fib_level_specs(shape, "#aabbcc");
    EXPECT_EQ(values_of(specs), defaults) << shape.dump();
    EXPECT_EQ(specs.front().color, "#aabbcc");
  }
  // The given order is kept, not sorted, and "no" is dropped, so four entries give three specs. A
  // level may be a bare number, or an object with its number under level or value, even as text. A
  // missing colour is filled from the second argument.
  const auto mixed = fib_level_specs(
      fib({0.786, "no", {{"level", 1.618}, {"visible", false}, {"color", "#ff0000"}}, {{"value", "0.5"}}}),
      "#111111");
  EXPECT_EQ(values_of(mixed), (std::vector<double>{0.786, 1.618, 0.5}));
  EXPECT_TRUE(mixed[0].visible);
  EXPECT_FALSE(mixed[1].visible);
  EXPECT_EQ(mixed[1].color, "#ff0000");
  EXPECT_EQ(mixed[2].color, "#111111");
  for (const auto& [level, text] : std::vector<std::pair<Json, std::string>>{{0, "0"},
                                                                             {0.236, "0.236"},
                                                                             {0.5, "0.5"},
                                                                             {1, "1"},
                                                                             {1.618, "1.618"},
                                                                             {-0.27, "-0.27"},
                                                                             {1.2345, "1.234"},
                                                                             {"x", "0"}})
    EXPECT_EQ(fib_level_label(level), text) << level.dump();
}

TEST(DrawingOverlayPolicy, TakeProfitCountsAndTargets) {
  // Zero and text give the default of three, 25 is cut to ten, and an empty rrTpLevels list gives
  // way to the tpLevels count.
  const struct {
    Json style;
    std::size_t count;
  } rows[] = {{{{"tpLevels", 5}}, 5},      {{{"tpLevels", 0}}, 3},
              {Json::object(), 3},         {{{"tpLevels", 25}}, 10},
              {{{"tpLevels", "text"}}, 3}, {{{"rrTpLevels", Json::array()}, {"tpLevels", 2}}, 2}};
  for (const auto& row : rows)
    EXPECT_EQ(rr_tp_level_specs(Json{{"style", row.style}}).size(), row.count) << row.style.dump();

  // Risk is 100 - 99 = 1, so a target of 2 lands at 100 + 2 * 1 = 102. The hidden 1.5 gets no
  // descriptor: stop, entry and three visible targets make five, in that order.
  std::vector<RrTpLevelSpec> tps{{1, true}, {1.5, false}, {2, true}, {3, true}};
  const auto buy = rr_level_descriptors(100, 99, tps, "e", "r", "w");
  ASSERT_EQ(buy.size(), 5u);
  const std::pair<std::string, double> want_buy[] = {
      {"SL", 99}, {"E", 100}, {"1", 101}, {"2", 102}, {"3", 103}};
  for (std::size_t i = 0; i < buy.size(); ++i) {
    EXPECT_EQ(buy[i].label, want_buy[i].first);
    EXPECT_DOUBLE_EQ(buy[i].price, want_buy[i].second);
  }
  EXPECT_EQ(buy[0].line_color, "r");
  EXPECT_EQ(buy[1].text_color, "e");
  EXPECT_EQ(buy[4].line_color, "w");
  // A stop above the entry means a sell, so targets run downwards: 100 - 3 * 1 = 97.
  const auto sell = rr_level_descriptors(100, 101, tps, "e", "r", "w");
  EXPECT_DOUBLE_EQ(sell[2].price, 99);
  EXPECT_DOUBLE_EQ(sell[4].price, 97);
  // With entry equal to stop there is neither a direction nor a risk to multiply, so nothing is
  // laid out.
  EXPECT_TRUE(rr_level_descriptors(100, 100, tps, "e", "r", "w").empty());
  EXPECT_EQ(rr_level_descriptors(100, 99, {{2.25, true}, {1.234567, true}}, "", "", "")[3].label, "1.23457");

  EXPECT_EQ(rr_plot_x_bounds(5, 5, 1), std::make_pair(5.0, 8.0)) << "coinciding times span three bars";
  EXPECT_EQ(rr_plot_x_bounds(9, 8, 1), std::make_pair(8.0, 9.0)) << "one bar stays one bar";
}

// A 100 x 100 data area at the origin, one price unit to one pixel, y downwards.
LevelBandCallbacks square_area() {
  // Price 60 maps to y 40. The label callback claims a fixed 20 by 10 size whatever the text, and
  // the label positions below rest on that.
  return {[](double x, double price) {
            return std::optional(ScenePoint{x, 100.0 - price});
          },
          [](double x1, double y1, double x2, double y2) {
            return clamp_level_band_scene_line(x1, y1, x2, y2, 0, 0, 100, 100);
          },
          [](const std::string& text, double x, double y, int) {
            return clamp_level_band_label_position(text, x, y, 20, 10, 0, 0, 100, 100);
          }};
}

TEST(DrawingOverlayPolicy, BandsAreClippedToTheDataArea) {
  LevelBandStyle style{"#d4af37", 1, false, {}, 10};
  // Three-bar and one-bar spans: a fib with coinciding times spans one bar.
  const auto one_bar =
      fib_level_band_layout({{0.5, true, ""}}, 20, 60, 20, 40, 1, style, true, square_area());
  // Level 0.5 between prices 60 and 40 is price 50, hence y 50; the empty colour takes the
  // style's.
  ASSERT_EQ(one_bar.lines.size(), 1u);
  EXPECT_DOUBLE_EQ(one_bar.lines[0].x2 - one_bar.lines[0].x1, 1.0);
  EXPECT_DOUBLE_EQ(one_bar.lines[0].y1, 50.0);
  EXPECT_EQ(one_bar.lines[0].color, "#d4af37");

  // Levels above the area vanish; a level running off the right is cut and
  // its label pushed back inside.
  const auto cut =
      fib_level_band_layout(default_fib_level_specs(), 50, 90, 150, 50, 1, style, true, square_area());
  ASSERT_EQ(cut.lines.size(), 6u);
  EXPECT_DOUBLE_EQ(cut.lines[0].x2, 100.0);
  // Right edge 100, less the label's width 20 and a margin of 2, gives 78.
  EXPECT_DOUBLE_EQ(cut.labels[0].x, 100.0 - 20.0 - 2.0);
  const auto above =
      fib_level_band_layout(default_fib_level_specs(), 10, 300, 20, 150, 1, style, true, square_area());
  EXPECT_TRUE(above.lines.empty());
  EXPECT_TRUE(above.labels.empty());
  const auto left_of =
      fib_level_band_layout(default_fib_level_specs(), -30, 60, -10, 40, 1, style, true, square_area());
  EXPECT_TRUE(left_of.lines.empty());

  EXPECT_TRUE(fib_level_band_layout(default_fib_level_specs(), 10, 60, 20, 40, 1, style, false, square_area())
                  .labels.empty());
  style.selected = true;
  const auto selected = rr_level_band_layout(
      rr_level_descriptors(50, 40, default_rr_tp_level_specs(), "", "", ""), 10, 30, style, square_area());
  EXPECT_EQ(selected.lines.size(), 5u);
  EXPECT_EQ(selected.labels.size(), 5u) << "risk-reward labels always show";
  EXPECT_EQ(selected.lines[0].width, 2) << "a selected drawing's lines are a pixel wider";
  EXPECT_EQ(selected.labels[1].text, "E");
  EXPECT_EQ(selected.lines_json()[0]["width"], 2);

  EXPECT_FALSE(clamp_level_band_scene_line(0, 0, 1, 0, 5, 5, 5, 5)) << "a collapsed area";
  // x is held 2 px in from the left edge. y is the label's centre: the height 4 is raised to 8,
  // and half of that is the least y.
  const auto label = clamp_level_band_label_position("x", -10, 1, 4, 4, 0, 0, 100, 100);
  ASSERT_TRUE(label);
  EXPECT_DOUBLE_EQ(label->x, 2.0);
  EXPECT_DOUBLE_EQ(label->y, 4.0) << "at least 8 px high, kept inside";
  EXPECT_FALSE(clamp_level_band_label_position("", 10, 10, 8, 8, 0, 0, 100, 100));
}

TEST(DrawingOverlayPolicy, RulerTextAndLabel) {
  const struct {
    // Points are the price change over 0.01, and the percentage is taken from the first price:
    // -1.25 / 101.25 is -1.23%. A first price of 0 shows +0.00% since it cannot be divided by, and
    // 0.4 bars still reads 1.
    Json p1, p2, bars;
    const char* text;
  } rows[] = {{100, 101.25, 14, "125 pt | +1.25% | 14 bars"},
              {101.25, 100, 14, "-125 pt | -1.23% | 14 bars"},
              {100, 100, 14, "0 pt | +0.00% | 14 bars"},
              {0, 1, 0.4, "100 pt | +0.00% | 1 bars"},
              {100, 100.125, 2.5, "12.5 pt | +0.12% | 2 bars"}};
  for (const auto& row : rows)
    EXPECT_EQ(ruler_label_text(row.p1, row.p2, 0, 0, 0.01, 60, row.bars), row.text) << row.text;
  EXPECT_EQ(ruler_label_text(1, 1, 0, 5400, 0.01, 900), "0 pt | +0.00% | 6 bars") << "90 minutes on M15";

  const RulerLabelLayout layout = ruler_overlay_label_layout("t", 10, 1.1, 20, 1.3);
  EXPECT_DOUBLE_EQ(layout.x, 15.0);
  EXPECT_DOUBLE_EQ(layout.y, 1.3);
  EXPECT_DOUBLE_EQ(layout.anchor_y, 1.0);
}

TEST(DrawingOverlayPolicy, ToolLabelSizes) {
  // The size is scaled before the limits 7 and 18 apply: 40 * 0.3 = 12 fits, while 10 * 0.3 = 3 is
  // raised to 7. At scale 1, 12 comes out as the default 10 but 14 is kept.
  const struct {
    Json size;
    double scale;
    int want;
  } rows[] = {{8, 1, 10},    {10, 1, 10},      {12, 1, 10},   {14, 1, 14}, {40, 1, 18},
              {10, 0.75, 8}, {Json(), 0.3, 7}, {40, 0.3, 12}, {-3, 1, 10}, {"x", 1, 10}};
  for (const auto& row : rows)
    EXPECT_EQ(tool_label_font_size(Json{{"fontSize", row.size}}, {}, 10, 7, 18, row.scale), row.want)
        << row.size.dump() << " at " << row.scale;
  // An rr without its own size takes the Fibonacci one.
  EXPECT_EQ(tool_label_font_size(Json{{"fibTextSize", 16}}, {"rrTextSize", "fibTextSize"}, 10, 7, 18, 1), 16);
}

TEST(DrawingOverlayPolicy, LineRootSyncPlans) {
  // A difference of 1e-13 counts as equal, so just the geometry is synced. Numeric text is
  // accepted as a target; a missing number on either side means noop.
  const struct {
    Json target, current;
    const char* action;
  } values[] = {{1.1, 1.1, "sync_geometry"}, {1.1, 1.1 + 1e-13, "sync_geometry"},
                {1.2, 1.1, "set_value"},     {"1.2", 1.1, "set_value"},
                {"x", 1.1, "noop"},          {1.2, Json(), "noop"}};
  for (const auto& row : values) {
    const RootValueSyncPlan plan = root_value_sync_plan(row.target, row.current);
    EXPECT_EQ(plan.action, row.action) << row.target << " " << row.current;
    if (plan.action != "noop") { EXPECT_DOUBLE_EQ(*plan.value, to_number(row.target).value()); }
  }
  EXPECT_EQ(ray_anchor_sync_plan(10.0, 1.1, 10.0, 1.1).action, "sync_geometry");
  EXPECT_EQ(ray_anchor_sync_plan(10.5, 1.1, 10.0, 1.1).action, "set_anchor");
  EXPECT_EQ(ray_anchor_sync_plan(10.0, 1.2, 10.0, 1.1).action, "set_anchor");
  EXPECT_EQ(ray_anchor_sync_plan(10.0, Json(), 10.0, 1.1).action, "noop");
  EXPECT_FALSE(ray_anchor_sync_plan(10.0, Json(), 10.0, 1.1).x.has_value());
}

}  // namespace drawing_overlay_policy_test
}  // namespace vantrel::charting
