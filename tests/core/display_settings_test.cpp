/*
 * Checks that display scales and named presets come back complete and within limits, whatever was
 * passed in or stored. Plain normalising functions do the clamping, and the load and save
 * functions run the same rules against the temporary store of the fixture. Some tests write raw
 * text straight into the store, which shows that loading cannot rely on an earlier save having
 * tidied it.
 */
#include <gtest/gtest.h>

#include "core/display_settings.h"
#include "support/temp_store.h"

namespace vantrel {
namespace display_settings_test {

namespace ds = display_settings;

using DisplaySettings = test::TempStoreTest;

// A null settings value leaves the key out altogether, which differs from a preset carrying
// settings of the wrong type.
Json preset(const std::string& name, const Json& settings = Json()) {
  Json p = Json::object();
  p["name"] = name;
  if (!settings.is_null()) p["settings"] = settings;
  return p;
}

TEST_F(DisplaySettings, FreshStoreGivesDefaultsAndNoPresets) {
  const Json s = ds::load_display_settings(*store);
  ASSERT_EQ(s.size(), 14u);
  size_t i = 0;
  for (const auto& [key, value] : s.items()) {
    // The object keeps insertion order, so walking it must match the key table step by step. The
    // size assertion above keeps i below 14.
    EXPECT_EQ(key, ds::DISPLAY_SCALE_KEYS[i++].key);
    EXPECT_EQ(value, 1.0) << key;
  }
  EXPECT_EQ(s, ds::default_display_settings());
  EXPECT_EQ(ds::load_display_custom_presets(*store), Json::array());
}

// Limits differ by key: topBarScale stops at 1.4, so 1.45 becomes 1.4, while chartHeaderScale may
// reach 1.5. Values below 0.3 rise to it, and others round to two decimals, as 0.875 to 0.88. Text
// holding a number is read as one; other text and null give 1.0.
TEST_F(DisplaySettings, ScalesAreClampedAndRounded) {
  struct Case {
    const char* key;
    Json value;
    double expected;
  } cases[] = {
      {"topBarScale", 1.45, 1.4},        {"topBarScale", 0.1, 0.3},      {"chartHeaderScale", 0.25, 0.3},
      {"chartHeaderScale", 1.499, 1.5},  {"dockTabsScale", 0.875, 0.88}, {"dockTabsScale", 0.125, 0.3},
      {"axisTagsScale", 1.245, 1.25},    {"axisTagsScale", "1.2", 1.2},  {"sdwButtonsScale", "big", 1.0},
      {"sdwButtonsScale", nullptr, 1.0}, {"bandwidthLabelScale", 9, 1.5}};
  for (const auto& c : cases) {
    Json in = Json::object();
    in[c.key] = c.value;
    EXPECT_DOUBLE_EQ(ds::normalize_display_settings(in)[c.key].get<double>(), c.expected)
        << c.key << " " << c.value.dump();
  }
  EXPECT_DOUBLE_EQ(ds::normalize_top_bar_scale(1.45), 1.4);
  // The second argument is the fallback for a value that is not a number.
  EXPECT_DOUBLE_EQ(ds::normalize_chart_display_scale("x", 0.8), 0.8);
  EXPECT_DOUBLE_EQ(ds::normalize_display_ui_scale_factor(2), 1.5);
  EXPECT_EQ(ds::normalize_display_settings(Json::array()), ds::default_display_settings());
}

TEST_F(DisplaySettings, SaveNormalisesAndDropsStrangers) {
  Json in = Json::object();
  in["extra"] = 3;
  in["tradePanelScale"] = 1.456;
  const Json saved = ds::save_display_settings(*store, in);
  EXPECT_EQ(saved.size(), 14u);
  EXPECT_FALSE(saved.contains("extra"));
  EXPECT_DOUBLE_EQ(saved["tradePanelScale"].get<double>(), 1.46);
  EXPECT_EQ(ds::load_display_settings(*store), saved);
  // Looks at the stored text itself, since a load would drop the extra key and hide that it had
  // been saved.
  EXPECT_EQ(store->get_state(ds::STATE_KEY_DISPLAY_SETTINGS).find("extra"), std::string::npos);

  // A stored object with a key missing and one extra reads as the full set.
  ASSERT_TRUE(store->set_state(ds::STATE_KEY_DISPLAY_SETTINGS, R"({"topBarScale": 1.2, "zzz": 1})"));
  const Json loaded = ds::load_display_settings(*store);
  EXPECT_EQ(loaded.size(), 14u);
  EXPECT_DOUBLE_EQ(loaded["topBarScale"].get<double>(), 1.2);
  EXPECT_DOUBLE_EQ(loaded["dockContentScale"].get<double>(), 1.0);
  // Wrong types, broken text and blanks all read as the defaults, so a damaged entry does not stop
  // the load.
  for (const char* bad : {"[]", "{broken", "  ", "7"}) {
    ASSERT_TRUE(store->set_state(ds::STATE_KEY_DISPLAY_SETTINGS, bad));
    EXPECT_EQ(ds::load_display_settings(*store), ds::default_display_settings()) << bad;
  }
}

// Names are trimmed, cut to 48 characters and then compared, and the first of two equal names
// wins. Work, the long name and Night survive from the first seven entries, which leaves 17 of the
// 20 places for P0 to P16.
TEST_F(DisplaySettings, PresetListRules) {
  Json list = Json::array();
  list.push_back(preset("Work", Json{{"uiScaleFactor", 2}, {"topBarScale", 1.45}}));
  list.push_back(preset("work"));  // same name once case-folded
  list.push_back(preset("   "));
  list.push_back(Json("not an object"));
  list.push_back(preset(std::string(60, 'n')));
  list.push_back(preset(std::string(48, 'n') + "tail"));  // cuts to a name already taken
  list.push_back(preset("  Night  ", Json::array()));
  for (int i = 0; i < 25; ++i) list.push_back(preset("P" + std::to_string(i)));

  const Json out = ds::normalize_display_custom_presets(list);
  ASSERT_EQ(out.size(), 20u);
  EXPECT_EQ(out[0]["name"], "Work");
  EXPECT_DOUBLE_EQ(out[0]["settings"]["uiScaleFactor"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(out[0]["settings"]["topBarScale"].get<double>(), 1.4);
  // The 14 scales plus uiScaleFactor, which is present because this preset gave one.
  EXPECT_EQ(out[0]["settings"].size(), 15u);
  EXPECT_EQ(out[1]["name"], std::string(48, 'n'));
  EXPECT_EQ(out[1]["settings"], ds::default_display_settings())
      << "no settings give the defaults, without a UI scale";
  EXPECT_EQ(out[2]["name"], "Night");
  EXPECT_EQ(out[3]["name"], "P0");
  EXPECT_EQ(out[19]["name"], "P16");

  EXPECT_EQ(ds::normalize_display_custom_presets(Json::object()), Json::array());
}

// The first two names are equal once folded, so the third entry moves up to index 1.
TEST_F(DisplaySettings, PresetNamesFoldCaseBeyondAscii) {
  const Json out =
      ds::normalize_display_custom_presets(Json::array({preset("ÉTÉ"), preset("été"), preset("Été 2")}));
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["name"], "Été 2");
}

TEST_F(DisplaySettings, PresetsRoundTripThroughTheStore) {
  const Json saved =
      ds::save_display_custom_presets(*store, Json::array({preset("نمایش", Json{{"dockTabsScale", 0.7}})}));
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(ds::load_display_custom_presets(*store), saved);
  // The name is stored as readable UTF-8, not as escape sequences.
  EXPECT_NE(store->get_state(ds::STATE_KEY_DISPLAY_CUSTOM_PRESETS).find("نمایش"), std::string::npos);
  for (const char* bad : {R"({"name": "x"})", "[broken", ""}) {
    ASSERT_TRUE(store->set_state(ds::STATE_KEY_DISPLAY_CUSTOM_PRESETS, bad));
    EXPECT_EQ(ds::load_display_custom_presets(*store), Json::array()) << bad;
  }
}

}  // namespace display_settings_test
}  // namespace vantrel
