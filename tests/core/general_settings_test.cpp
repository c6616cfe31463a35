/*
 * Checks the accessors that keep general settings as text rows in a candle store. Each test works
 * on the store its fixture provides, and they mostly come at it from two sides: raw text is
 * planted with set_state and read through a getter, or a setter is called and the raw row is
 * inspected with get_state. That keeps the reading rules and the writing rules apart, since they
 * differ in places. The load-candles tests also depend on an environment variable that holds the
 * runtime profile, and the token tests on the key that protects secrets.
 */
#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/general_settings.h"
#include "core/runtime_profile.h"
#include "platform/protected_secret.h"
#include "support/scoped_env.h"
#include "support/secret_key.h"
#include "support/temp_store.h"

namespace vantrel {
namespace general_settings_test {

namespace gs = general_settings;

using GeneralSettings = test::TempStoreTest;

TEST_F(GeneralSettings, FreshStoreGivesEveryDefault) {
  CandleStore& s = *store;
  EXPECT_EQ(gs::get_chart_load_candles(s), 1000);
  EXPECT_EQ(gs::get_chart_default_zoom(s), 200);
  EXPECT_EQ(gs::get_chart_right_margin_bars(s), 20);
  EXPECT_DOUBLE_EQ(gs::get_pan_speed_x(s), 1.9);
  EXPECT_DOUBLE_EQ(gs::get_pan_speed_y(s), 1.35);
  EXPECT_DOUBLE_EQ(gs::get_wheel_zoom_speed(s), 1.0);
  EXPECT_EQ(gs::get_update_flush_ms(s), 500);
  EXPECT_EQ(gs::get_crosshair_sync_fps(s), 20);
  EXPECT_DOUBLE_EQ(gs::get_viewstate_save_interval_s(s), 10.0);
  EXPECT_EQ(gs::get_time_zone(s), "system");
  EXPECT_EQ(gs::get_alert_sound_id(s), 1);
  EXPECT_EQ(gs::get_magnet_soft_px(s), 14);
  EXPECT_EQ(gs::get_magnet_hard_px(s), 30);
  EXPECT_EQ(gs::get_magnet_mode(s), "soft");
  EXPECT_EQ(gs::get_desktop_token(s), "");
  EXPECT_EQ(gs::get_public_msg_last_seen_id(s), 0);
  // Takes no store: this number comes from a fixed 300 and the runtime profile, as the profile cap
  // test below shows.
  EXPECT_EQ(gs::get_initial_chart_load_candles(), 300);
  // Reading never writes.
  EXPECT_EQ(s.get_state(gs::KEY_DESKTOP_TOKEN, "<none>"), "<none>");
}

// Stored text is parsed as a decimal number, cut to a whole one, then clamped: "12.9" becomes 12
// and is raised to 20. Text that is blank, not a number or infinite gives the default instead, so
// "inf" reads as 500 while the finite "1e30" is clamped to 1000.
TEST_F(GeneralSettings, IntegerKeysReadTruncatedAndClamped) {
  struct Case {
    const char* key;
    const char* stored;
    int (*get)(CandleStore&);
    int expected;
  } cases[] = {
      {gs::KEY_UPDATE_FLUSH_MS, "12.9", gs::get_update_flush_ms, 20},
      {gs::KEY_UPDATE_FLUSH_MS, "250.9", gs::get_update_flush_ms, 250},
      {gs::KEY_UPDATE_FLUSH_MS, "fast", gs::get_update_flush_ms, 500},
      {gs::KEY_UPDATE_FLUSH_MS, "  ", gs::get_update_flush_ms, 500},
      {gs::KEY_UPDATE_FLUSH_MS, "inf", gs::get_update_flush_ms, 500},
      {gs::KEY_UPDATE_FLUSH_MS, "1e30", gs::get_update_flush_ms, 1000},
      {gs::KEY_CHART_DEFAULT_ZOOM, "1e3", gs::get_chart_default_zoom, 1000},
      {gs::KEY_CHART_DEFAULT_ZOOM, "9999", gs::get_chart_default_zoom, 5000},
      {gs::KEY_CHART_DEFAULT_ZOOM, "5", gs::get_chart_default_zoom, 10},
      {gs::KEY_CHART_RIGHT_MARGIN_BARS, "-4", gs::get_chart_right_margin_bars, 0},
      {gs::KEY_CHART_RIGHT_MARGIN_BARS, "501", gs::get_chart_right_margin_bars, 500},
      {gs::KEY_CROSSHAIR_SYNC_FPS, "9", gs::get_crosshair_sync_fps, 10},
      {gs::KEY_CROSSHAIR_SYNC_FPS, "121", gs::get_crosshair_sync_fps, 120},
      {gs::KEY_ALERT_SOUND_ID, "6", gs::get_alert_sound_id, 5},
      {gs::KEY_ALERT_SOUND_ID, "0", gs::get_alert_sound_id, 1},
      {gs::KEY_MAGNET_SOFT_PX, "1", gs::get_magnet_soft_px, 2},
      {gs::KEY_MAGNET_HARD_PX, "81", gs::get_magnet_hard_px, 80},
      {gs::KEY_CHART_LOAD_CANDLES, "0", gs::get_chart_load_candles, 1},
      {gs::KEY_CHART_LOAD_CANDLES, "2500", gs::get_chart_load_candles, 2000},
  };
  for (const auto& c : cases) {
    // Rows share keys, so a failed write would leave the previous row's text in place and the
    // getter would be judged against the wrong input.
    ASSERT_TRUE(store->set_state(c.key, c.stored));
    EXPECT_EQ(c.get(*store), c.expected) << c.key << " = " << c.stored;
  }
}

// Infinity is treated differently here than for whole numbers: it is clamped like any large value,
// so "inf" gives 5.0 and "-inf" gives 0.2. Only "nan" and text that is no number fall back to the
// default.
TEST_F(GeneralSettings, DecimalKeysReadClamped) {
  struct Case {
    const char* key;
    const char* stored;
    double (*get)(CandleStore&);
    double expected;
  } cases[] = {
      {gs::KEY_PAN_SPEED_X, "2.75", gs::get_pan_speed_x, 2.75},
      {gs::KEY_PAN_SPEED_X, "0.1", gs::get_pan_speed_x, 0.2},
      {gs::KEY_PAN_SPEED_Y, "inf", gs::get_pan_speed_y, 5.0},
      {gs::KEY_PAN_SPEED_Y, "-inf", gs::get_pan_speed_y, 0.2},
      {gs::KEY_PAN_SPEED_Y, "nan", gs::get_pan_speed_y, 1.35},
      {gs::KEY_WHEEL_ZOOM_SPEED, "slow", gs::get_wheel_zoom_speed, 1.0},
      {gs::KEY_VIEWSTATE_SAVE_INTERVAL_S, "0.05", gs::get_viewstate_save_interval_s, 0.2},
      {gs::KEY_VIEWSTATE_SAVE_INTERVAL_S, "500", gs::get_viewstate_save_interval_s, 120.0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(store->set_state(c.key, c.stored));
    EXPECT_DOUBLE_EQ(c.get(*store), c.expected) << c.key << " = " << c.stored;
  }
}

// Setters take Json, so numbers, text, booleans and null can all arrive. The number 250.9 is
// truncated to 250, but the text "300.5" is refused and gives the default 500, although a getter
// would accept the same text from the store. Null stores the default as well, so a setter call
// always leaves a definite value in these cases.
TEST_F(GeneralSettings, SettersStoreTheClampedTextForm) {
  struct IntCase {
    const char* key;
    int (*set)(CandleStore&, const Json&);
    Json value;
    int expected;
    const char* stored;
  } ints[] = {
      {gs::KEY_CHART_LOAD_CANDLES, gs::set_chart_load_candles, 5000, 2000, "2000"},
      {gs::KEY_UPDATE_FLUSH_MS, gs::set_update_flush_ms, 250.9, 250, "250"},
      {gs::KEY_UPDATE_FLUSH_MS, gs::set_update_flush_ms, " 300 ", 300, "300"},
      // Text must hold a whole number.
      {gs::KEY_UPDATE_FLUSH_MS, gs::set_update_flush_ms, "300.5", 500, "500"},
      {gs::KEY_CHART_DEFAULT_ZOOM, gs::set_chart_default_zoom, nullptr, 200, "200"},
      {gs::KEY_CROSSHAIR_SYNC_FPS, gs::set_crosshair_sync_fps, 500, 120, "120"},
      {gs::KEY_ALERT_SOUND_ID, gs::set_alert_sound_id, true, 1, "1"},
      {gs::KEY_MAGNET_HARD_PX, gs::set_magnet_hard_px, -3, 2, "2"},
  };
  for (const auto& c : ints) {
    EXPECT_EQ(c.set(*store, c.value), c.expected) << c.key << " <- " << c.value.dump();
    EXPECT_EQ(store->get_state(c.key), c.stored) << c.key;
  }
  // Decimals are written with a fractional part even when whole: 9 is clamped to 5.0 and stored as
  // "5.0", not "5". Text "nan" stores the default, while the huge but finite 1e300 is clamped to
  // 120.0.
  struct DecimalCase {
    const char* key;
    double (*set)(CandleStore&, const Json&);
    Json value;
    double expected;
    const char* stored;
  } decimals[] = {
      {gs::KEY_PAN_SPEED_X, gs::set_pan_speed_x, 9, 5.0, "5.0"},
      {gs::KEY_PAN_SPEED_Y, gs::set_pan_speed_y, "1.9", 1.9, "1.9"},
      {gs::KEY_WHEEL_ZOOM_SPEED, gs::set_wheel_zoom_speed, 0.2, 0.2, "0.2"},
      {gs::KEY_VIEWSTATE_SAVE_INTERVAL_S, gs::set_viewstate_save_interval_s, "often", 10.0, "10.0"},
      {gs::KEY_VIEWSTATE_SAVE_INTERVAL_S, gs::set_viewstate_save_interval_s, "nan", 10.0, "10.0"},
      {gs::KEY_VIEWSTATE_SAVE_INTERVAL_S, gs::set_viewstate_save_interval_s, 1e300, 120.0, "120.0"},
  };
  for (const auto& c : decimals) {
    EXPECT_DOUBLE_EQ(c.set(*store, c.value), c.expected) << c.key << " <- " << c.value.dump();
    EXPECT_EQ(store->get_state(c.key), c.stored) << c.key;
  }
}

// A setter's return value is the normalised input, not proof that it was kept. After close,
// setting 5 still answers 20, yet the getter then reports the default 500.
TEST_F(GeneralSettings, ClosedStoreStillAnswersTheNormalisedValue) {
  store->close();
  EXPECT_EQ(gs::set_update_flush_ms(*store, 5), 20);
  EXPECT_DOUBLE_EQ(gs::set_pan_speed_x(*store, 9), 5.0);
  EXPECT_EQ(gs::get_update_flush_ms(*store), 500);
  EXPECT_EQ(gs::set_time_zone(*store, " GMT "), "utc");
}

// The profile caps what is read: the result is the smaller of the stored 1500 and the profile's
// number, and the initial load is the smaller of 300 and that number. A cap of 250 therefore
// lowers both. A cap of 0, a cap given as text, or a profile that is not JSON counts as no cap.
TEST_F(GeneralSettings, ChartLoadCandlesFollowTheProfileCap) {
  ASSERT_TRUE(store->set_state(gs::KEY_CHART_LOAD_CANDLES, "1500"));
  EXPECT_EQ(gs::get_chart_load_candles(*store), 1500);
  struct Case {
    const char* profile;
    int candles;
    int initial;
  } cases[] = {
      {R"({"name": "compatibility_cpu", "chart_load_candles": 400})", 400, 300},
      {R"({"name": "performance", "chart_load_candles": 1400})", 1400, 300},
      {R"({"name": "ultra_low_cpu", "chart_load_candles": 250})", 250, 250},
      {R"({"chart_load_candles": 0})", 1500, 300},
      {R"({"chart_load_candles": "lots"})", 1500, 300},
      {"not json", 1500, 300},
  };
  for (const auto& c : cases) {
    // The variable changes on each pass within one process, so the getters have to look at it on
    // every call. A profile remembered from the first row would give 400 where the second expects
    // 1400.
    test::ScopedEnv env(runtime_profile::RUNTIME_PROFILE_ENV, c.profile);
    EXPECT_EQ(gs::get_chart_load_candles(*store), c.candles) << c.profile;
    EXPECT_EQ(gs::get_initial_chart_load_candles(), c.initial) << c.profile;
  }
  // The cap applies on reading only.
  test::ScopedEnv env(runtime_profile::RUNTIME_PROFILE_ENV, R"({"chart_load_candles": 400})");
  // 1800 lies under the setter's own limit of 2000, so it is stored whole despite the cap of 400.
  // The user's choice thus survives a run under a weaker profile.
  EXPECT_EQ(gs::set_chart_load_candles(*store, 1800), 1800);
  EXPECT_EQ(store->get_state(gs::KEY_CHART_LOAD_CANDLES), "1800");
}

// Aliases are matched after trimming and without regard to case, with blank text meaning "system".
// Other names pass through in the case given, so "europe/Berlin" is not corrected.
TEST_F(GeneralSettings, TimeZoneAndMagnetModeRules) {
  struct Case {
    const char* in;
    const char* out;
  } zones[] = {{" GMT ", "utc"},
               {"Local", "system"},
               {"DEFAULT", "system"},
               {"", "system"},
               {"UTC", "utc"},
               {"  ", "system"},
               {"Asia/Tehran", "Asia/Tehran"},
               {"europe/Berlin", "europe/Berlin"}};
  for (const auto& c : zones) {
    EXPECT_EQ(gs::set_time_zone(*store, c.in), c.out) << c.in;
    EXPECT_EQ(gs::get_time_zone(*store), c.out) << c.in;
  }
  const std::string long_zone = "Zone/" + std::string(60, 'x') + "é";
  // The text is 66 characters long and the limit is 64, so "Zone/" and 59 of the 60 x's remain.
  // Cutting the expected value by bytes works only because those characters are all ASCII.
  EXPECT_EQ(gs::set_time_zone(*store, long_zone), long_zone.substr(0, 64));
  // A longer stored text is read back as it is.
  ASSERT_TRUE(store->set_state(gs::KEY_TIME_ZONE, std::string(70, 'z')));
  // The length limit belongs to the setter alone; the getter returns all 70 characters.
  EXPECT_EQ(gs::get_time_zone(*store), std::string(70, 'z'));
  // The cut counts characters, not bytes.
  const std::string persian = std::string(63, 'a') + "ایران";
  // 63 letters plus one Persian letter make 64 characters but 65 bytes in UTF-8. A cut at 64 bytes
  // would split that letter and leave invalid text.
  EXPECT_EQ(gs::set_time_zone(*store, persian), std::string(63, 'a') + "ا");

  EXPECT_EQ(gs::normalize_magnet_mode(" HARD "), "hard");
  // The whole word has to match; a text that merely starts with "hard" gives the default, as do
  // null and numbers.
  EXPECT_EQ(gs::normalize_magnet_mode("hardest"), "soft");
  EXPECT_EQ(gs::normalize_magnet_mode(Json()), "soft");
  EXPECT_EQ(gs::normalize_magnet_mode(3), "soft");
  EXPECT_EQ(gs::set_magnet_mode(*store, "Hard"), "hard");
  EXPECT_EQ(gs::get_magnet_mode(*store), "hard");
}

TEST_F(GeneralSettings, PublicMessageIdIsNeverNegative) {
  ASSERT_TRUE(store->set_state(gs::KEY_PUBLIC_MSG_LAST_SEEN_ID, "-5"));
  EXPECT_EQ(gs::get_public_msg_last_seen_id(*store), 0);
  ASSERT_TRUE(store->set_state(gs::KEY_PUBLIC_MSG_LAST_SEEN_ID, "x"));
  EXPECT_EQ(gs::get_public_msg_last_seen_id(*store), 0);
  EXPECT_EQ(gs::set_public_msg_last_seen_id(*store, "42"), 42);
  EXPECT_EQ(gs::get_public_msg_last_seen_id(*store), 42);
  EXPECT_EQ(gs::set_public_msg_last_seen_id(*store, -7), 0);
  EXPECT_EQ(gs::set_public_msg_last_seen_id(*store, "soon"), 0);
  // Input that cannot be used resets the id: the 42 stored above is gone, not kept.
  EXPECT_EQ(store->get_state(gs::KEY_PUBLIC_MSG_LAST_SEEN_ID), "0");
  // This is 2^53 + 1, which a double cannot hold and would round to 9007199254740992. The id must
  // stay an integer through parsing, storing and reading.
  EXPECT_EQ(gs::set_public_msg_last_seen_id(*store, "9007199254740993"), 9007199254740993LL);
  EXPECT_EQ(gs::get_public_msg_last_seen_id(*store), 9007199254740993LL);
}

// The first call makes the id and stores it, and later calls return the stored one. An id already
// in the store is trimmed and cut to 120 characters, whatever its form.
TEST_F(GeneralSettings, ClientInstanceIdIsMadeOnce) {
  const std::string id = gs::get_broker_gateway_client_instance_id(*store);
  EXPECT_TRUE(QRegularExpression("^win-[0-9a-f]{32}$").match(QString::fromStdString(id)).hasMatch()) << id;
  EXPECT_EQ(store->get_state(gs::KEY_CLIENT_INSTANCE_ID), id);
  EXPECT_EQ(gs::get_broker_gateway_client_instance_id(*store), id);

  ASSERT_TRUE(store->set_state(gs::KEY_CLIENT_INSTANCE_ID, "  " + std::string(200, 'k') + " "));
  EXPECT_EQ(gs::get_broker_gateway_client_instance_id(*store), std::string(120, 'k'));

  // Without a working store every call makes a new one.
  store->close();
  const std::string a = gs::get_broker_gateway_client_instance_id(*store);
  const std::string b = gs::get_broker_gateway_client_instance_id(*store);
  EXPECT_NE(a, b);
}

TEST_F(GeneralSettings, DesktopTokenIsKeptOnlyProtected) {
  EXPECT_EQ(gs::set_desktop_token(*store, "  tok-123  ").data, "tok-123");
  const std::string stored = store->get_state(gs::KEY_DESKTOP_TOKEN);
  // rfind with position 0 looks only at the start, so this tests that the row begins with the tag
  // and a colon.
  EXPECT_EQ(stored.rfind(std::string(platform::PROTECTED_SECRET_TAG) + ":", 0), 0u) << stored;
  EXPECT_EQ(stored.find("tok-123"), std::string::npos);
  EXPECT_EQ(gs::get_desktop_token(*store), "tok-123");

  EXPECT_EQ(gs::set_desktop_token(*store, "   ").data, "");
  EXPECT_EQ(store->get_state(gs::KEY_DESKTOP_TOKEN, "<none>"), "");
  EXPECT_EQ(gs::get_desktop_token(*store), "");
}

// A token that cannot be protected is reported, and the token kept so far
// stays as it was rather than being overwritten with nothing.
TEST_F(GeneralSettings, ATokenThatCannotBeProtectedFailsAndKeepsTheOldOne) {
  ASSERT_TRUE(gs::set_desktop_token(*store, "tok-old").ok);
  const std::string before = store->get_state(gs::KEY_DESKTOP_TOKEN);
  // The key is damaged only after the first token was stored, so the failure falls on the second
  // call alone.
  ASSERT_TRUE(test::damage_secret_key_beyond_repair());
  const auto r = gs::set_desktop_token(*store, "tok-new");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("could not be stored protected"), std::string::npos) << r.error;
  // Comparing raw rows keeps this check independent of the damaged key.
  EXPECT_EQ(store->get_state(gs::KEY_DESKTOP_TOKEN), before);
}

// Here a read does write: a token without a tag is returned trimmed and its row is replaced by the
// protected form. The second read goes through that form and must give the same token.
TEST_F(GeneralSettings, BareTokenIsProtectedOnFirstRead) {
  ASSERT_TRUE(store->set_state(gs::KEY_DESKTOP_TOKEN, " bare-token "));
  EXPECT_EQ(gs::get_desktop_token(*store), "bare-token");
  const std::string stored = store->get_state(gs::KEY_DESKTOP_TOKEN);
  EXPECT_EQ(stored.find("bare-token"), std::string::npos) << stored;
  EXPECT_EQ(gs::get_desktop_token(*store), "bare-token");
}

TEST_F(GeneralSettings, UnreadableTokensReadAsNone) {
  // Another machine's Windows blob, a damaged blob, a tag without a blob.
  for (const char* stored :
       {"win32-dpapi-v1:AQAAANCMnd8BFdERjHoAwE", "aes256gcm-v1:bm90IGEgYmxvYg==", "aes256gcm-v1:"}) {
    // A known tag marks the text as protected even when nothing usable follows it. Were it taken
    // for a bare token, the getter would return the tagged text itself.
    ASSERT_TRUE(store->set_state(gs::KEY_DESKTOP_TOKEN, stored));
    EXPECT_EQ(gs::get_desktop_token(*store), "") << stored;
    EXPECT_EQ(store->get_state(gs::KEY_DESKTOP_TOKEN), stored) << "left for the token dialog to replace";
  }
}

}  // namespace general_settings_test
}  // namespace vantrel
