// Qt sets the process locale to the user's, so under a comma locale ("2,5")
// C's own number functions change meaning; the number rules must not.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

#include "core/general_settings.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"

namespace vantrel {
namespace comma_locale_test {

constexpr const char* kCommaLocale = "de_DE.UTF-8";

// Puts the numeric locale of the process to a comma locale for the scope.
class CommaLocale : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    saved_ = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, kCommaLocale), nullptr)
        << kCommaLocale << " is not generated here; scripts/setup generates it";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    ASSERT_STREQ(probe, "2,5");  // the locale is really in force
  }
  void TearDown() override {
    std::setlocale(LC_NUMERIC, saved_.c_str());
    TempStoreTest::TearDown();
  }

 private:
  std::string saved_;
};

TEST_F(CommaLocale, NumberRulesReadAndWriteThePoint) {
  EXPECT_EQ(to_number(Json("2.5")), 2.5);
  EXPECT_EQ(to_number(std::string_view(" 0.8 ")), 0.8);
  EXPECT_EQ(to_number(Json("1e-3")), 0.001);
  EXPECT_FALSE(to_number(Json("2,5")));
  EXPECT_EQ(to_int(Json("7.9")), 7);
  EXPECT_EQ(number_in_range("2.5", 1.9, 0.2, 5.0), 2.5);
  EXPECT_EQ(int_in_range("12.7", 0, 0, 100), 12);
  EXPECT_EQ(format_g(2.5), "2.5");
  EXPECT_EQ(format_g(1234567.0, 6), "1.23457e+06");
  EXPECT_EQ(format_fixed(1.25, 3), "1.250");
  EXPECT_EQ(format_fixed(0.0001, 8), "0.00010000");
  EXPECT_DOUBLE_EQ(round_half_even(2.675, 2), 2.67);
  EXPECT_DOUBLE_EQ(round_half_even(1.0000000000000002, 17), 1.0000000000000002);
  EXPECT_EQ(dump_compact(Json(0.8)), "0.8");
  EXPECT_EQ(parse_json("[2.5]").value(), Json::array({2.5}));
}

TEST_F(CommaLocale, SettingsRoundTrip) {
  // A stored "2.5" pan speed and a "0.8" display scale read back as such.
  EXPECT_EQ(general_settings::set_pan_speed_x(*store, Json(2.5)), 2.5);
  EXPECT_EQ(store->get_state(general_settings::KEY_PAN_SPEED_X), "2.5");
  EXPECT_EQ(general_settings::get_pan_speed_x(*store), 2.5);
  store->set_state(general_settings::KEY_PAN_SPEED_Y, "0.75");
  EXPECT_EQ(general_settings::get_pan_speed_y(*store), 0.75);

  EXPECT_EQ(settings::set_ui_scale_factor(Json("0.8")), 0.8);
  EXPECT_EQ(settings::get_ui_scale_factor(), 0.8);
  EXPECT_EQ(settings::load_settings().value("ui_scale_factor", Json()), Json(0.8));
}

}  // namespace comma_locale_test
}  // namespace vantrel
