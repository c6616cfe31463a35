/*
 * Pins how chart panel settings are cleaned, merged and loaded, using small JSON inputs with
 * missing, mistyped or extreme values. Normalising yields a complete tree of light, dark and
 * shared sections, while merging lays partial overrides over a base and loading picks between the
 * file and the built-in table. The tests that write the defaults file run on the temporary home
 * fixture, and the others need no such set-up.
 */
#include <gtest/gtest.h>

#include "core/config.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "ui/chart_panel/chart_panel_settings.h"

namespace vantrel::chart_panel_settings {
namespace chart_panel_settings_test {

using DefaultsFileTest = test::TempHomeTest;

// Wraps entries as the light section of an otherwise empty settings tree.
Json with_light(const Json& entries) {
  return Json{{"light", entries}};
}

TEST(ChartPanelSettings, TradePanelToolsNormalise) {
  const Json all_true = default_trade_panel_tools();
  for (const Json& input : {Json(), Json::array({1, 2}), Json::object(), Json("market")}) {
    EXPECT_EQ(normalize_trade_panel_tools(input), all_true) << input.dump();
  }
  // Unknown keys go, 0 counts as false and absent tools default to true. Comparing the dump also
  // pins the order of the keys, which comparing single values would not.
  const Json out = normalize_trade_panel_tools(Json{{"extra", false}, {"magic", false}, {"stop", 0}});
  EXPECT_EQ(out.dump(),
            R"({"market":true,"limit":true,"stop":false,"magic":false,"parallel":true,"classic":true})");
}

TEST(ChartPanelSettings, NumbersNormaliseToTheirBounds) {
  struct Case {
    Json value;
    long long grid_width;
    long long zoom;
  };
  // Columns are the input, the grid width (1 to 6) and the zoom (2 to 200). Fractions are cut, so
  // 2.7 gives 2, but the text "2.5" is no whole number and gives the defaults 1 and 200. Zoom 0
  // also means the default 200, whereas 1 and -3 are raised to 2, and true counts as 1.
  const Case cases[] = {
      {0, 1, 200}, {9, 6, 9},       {2.7, 2, 2}, {"abc", 1, 200},  {1, 1, 2},    {500, 6, 200},
      {"4", 4, 4}, {"2.5", 1, 200}, {-3, 1, 2},  {Json(), 1, 200}, {true, 1, 2}, {Json::array({1}), 1, 200},
  };
  for (const auto& c : cases) {
    const Json out = normalize_settings(
        Json{{"light", {{"gridLineWidth", c.value}}}, {"shared", {{"defaultZoom", c.value}}}});
    EXPECT_EQ(out["light"]["gridLineWidth"], c.grid_width) << c.value.dump();
    EXPECT_EQ(out["shared"]["defaultZoom"], c.zoom) << c.value.dump();
  }
}

TEST(ChartPanelSettings, GridColourDependsOnTheBackground) {
  // Without a usable gridColor the grid is dark on a white background and light on a dark one.
  // White is recognised by name or hex value, ignoring case and outer spaces; a missing background
  // counts as white.
  const std::vector<std::pair<Json, std::string>> cases = {
      {Json{{"backgroundColor", "WHITE"}}, "rgba(0,0,0,0.06)"},
      {Json{{"backgroundColor", " #FFFFFF "}}, "rgba(0,0,0,0.06)"},
      {Json{{"backgroundColor", "#0b0f14"}}, "rgba(255,255,255,0.06)"},
      {Json{{"backgroundColor", "#0b0f14"}, {"gridColor", "  "}}, "rgba(255,255,255,0.06)"},
      {Json{{"backgroundColor", "#0b0f14"}, {"gridColor", "#123456"}}, "#123456"},
      {Json::object(), "rgba(0,0,0,0.06)"},
  };
  for (const auto& [section, grid] : cases) {
    EXPECT_EQ(normalize_settings(with_light(section))["light"]["gridColor"], grid) << section.dump();
  }
}

TEST(ChartPanelSettings, AnEmptyMappingGivesLightValuesEverywhere) {
  for (const Json& input : {Json::object(), Json(), Json::array(), Json{{"dark", "broken"}}}) {
    const Json out = normalize_settings(input);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out.begin().key(), "light");
    for (const char* theme : {"light", "dark"}) {
      // A dark section that is missing or no object is filled with the light values, not with the
      // built-in dark ones.
      EXPECT_EQ(out[theme], builtin_defaults()["light"]) << input.dump();
    }
    EXPECT_EQ(out["shared"], builtin_defaults()["shared"]);
  }
}

TEST(ChartPanelSettings, NormalisingDropsUnknownKeysAndFillsEmptyTexts) {
  const Json out = normalize_settings(Json{
      {"extra", 1},
      {"dark", {{"upColor", ""}, {"chartType", "Line"}, {"lastPriceBoxTextColor", "   "}, {"unknown", true}}},
      {"shared", {{"showGrid", 0}, {"toolsOpen", false}, {"x", 1}}}});
  EXPECT_FALSE(out.contains("extra"));
  EXPECT_FALSE(out["dark"].contains("unknown"));
  EXPECT_EQ(out["dark"]["upColor"], "#26a69a");
  EXPECT_EQ(out["dark"]["chartType"], "Line");
  EXPECT_EQ(out["dark"]["lastPriceBoxTextColor"], "#ffffff");
  EXPECT_EQ(out["shared"]["showGrid"], false);
  EXPECT_EQ(out["shared"]["toolsOpen"], false);
  EXPECT_EQ(out["shared"]["showPriceTimeBar"], true);
  EXPECT_FALSE(out["shared"].contains("x"));
  // The size check catches both a stray key left in and a default left out of the shared section.
  EXPECT_EQ(out["shared"].size(), 5u);
}

TEST(ChartPanelSettings, MergeLaysOverridesOverTheDefaults) {
  const Json base = builtin_defaults();
  // The override names one tool three levels down; its sibling tools and the rest of the shared
  // section must survive the merge.
  const Json tools = merge_settings(base, Json{{"shared", {{"tradePanelTools", {{"classic", false}}}}}});
  Json expected_tools = default_trade_panel_tools();
  expected_tools["classic"] = false;
  EXPECT_EQ(tools["shared"]["tradePanelTools"], expected_tools);
  EXPECT_EQ(tools["shared"]["defaultZoom"], 200);

  const Json up = merge_settings(base, Json{{"dark", {{"upColor", "#00ff00"}}}});
  EXPECT_EQ(up["dark"]["upColor"], "#00ff00");
  Json changed = base;
  changed["dark"]["upColor"] = "#00ff00";
  EXPECT_EQ(up, changed);

  // A section override that is no object is ignored, and so is a section the base does not have.
  EXPECT_EQ(merge_settings(base, Json{{"light", Json::array({1})}, {"other", 1}}), base);
  // Other base sections stay; neither argument changes.
  Json with_extra = base;
  with_extra["extra"] = 5;
  const Json merged = merge_settings(with_extra, Json{{"shared", {{"showGrid", false}}}});
  EXPECT_EQ(merged["extra"], 5);
  EXPECT_EQ(with_extra["shared"]["showGrid"], true);
  // A base section that is no object becomes an empty one, even with no overrides.
  EXPECT_EQ(merge_settings(Json{{"light", "broken"}}, Json::object())["light"], Json::object());
}

TEST_F(DefaultsFileTest, DefaultsComeFromTheFileOrTheBuiltInTable) {
  EXPECT_EQ(load_defaults(), builtin_defaults());
  EXPECT_EQ(default_file(), config::data_dir() + QStringLiteral("/default-chart-panel/default.json"));

  // Valid JSON that is no object, and an empty file, load as an empty object; text that cannot be
  // parsed falls back to the built-in table. Values are returned as written, without normalising,
  // so "other" is still there.
  const std::vector<std::pair<QByteArray, Json>> cases = {
      {"[]", Json::object()},
      {"null", Json::object()},
      {"", Json::object()},
      {"{not json", builtin_defaults()},
      {R"({"dark":{"upColor":"#010101"},"other":1})", Json{{"dark", {{"upColor", "#010101"}}}, {"other", 1}}},
  };
  for (const auto& [text, expected] : cases) {
    ASSERT_TRUE(test::write_file(default_file(), text));
    EXPECT_EQ(load_defaults(), expected) << text.toStdString();
  }
  ASSERT_TRUE(test::write_file(default_file(), "[]"));
  const Json normalised = normalize_settings(load_defaults());
  // The empty object skips the built-in table, so normalising fills dark with light values: a
  // white background and dark text.
  EXPECT_EQ(normalised["dark"]["backgroundColor"], "#ffffff");
  EXPECT_EQ(normalised["dark"]["priceTimeTextColor"], "#111827");
}

TEST(ChartPanelSettings, ThePackagedDefaultsFileHoldsTheBuiltInDefaults) {
  // Reads the asset from the source tree, so a change to the built-in table must be made in that
  // file too.
  EXPECT_EQ(load_defaults(QStringLiteral(VANTREL_SOURCE_DIR) +
                          QStringLiteral("/assets/default-chart-panel/default.json")),
            builtin_defaults());
}

}  // namespace chart_panel_settings_test
}  // namespace vantrel::chart_panel_settings
