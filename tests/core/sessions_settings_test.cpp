/*
 * Covers a session payload kept in the store with its expiry, and the calculation of that expiry
 * as 01:00 on the following day in the given time's own zone. The cache tests use the fixture's
 * temporary store and also write raw text under the same keys to see how bad values are read. The
 * expiry tests need no store and compare epoch seconds, including across clock changes and in the
 * process's local zone.
 */
#include <gtest/gtest.h>

#include <QTimeZone>

#include <ctime>

#include "core/sessions_settings.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"

namespace vantrel {
namespace sessions_settings_test {

namespace ss = sessions_settings;

using SessionsCache = test::TempStoreTest;

TEST_F(SessionsCache, EmptyStoreHasNoPayload) {
  EXPECT_FALSE(ss::get_cached_session_payload(*store).has_value());
  EXPECT_EQ(ss::get_cache_expiry(*store), 0);
}

TEST_F(SessionsCache, PayloadAndExpiryRoundTrip) {
  const Json payload = Json::parse(R"({"session_setting": {"london": "08:00-16:30", "note": "لندن"}})");
  ASSERT_TRUE(ss::set_cached_session_payload(*store, payload, 1'700'003'600));
  EXPECT_EQ(ss::get_cached_session_payload(*store), payload);
  EXPECT_EQ(ss::get_cache_expiry(*store), 1'700'003'600);
  EXPECT_EQ(store->get_state(ss::KEY_SESSIONS_PAYLOAD_EXP), "1700003600");
  EXPECT_NE(store->get_state(ss::KEY_SESSIONS_PAYLOAD_CACHE).find("لندن"), std::string::npos);

  // A null payload is saved as an empty object, so it reads back as a payload and not as an empty
  // cache.
  ASSERT_TRUE(ss::set_cached_session_payload(*store, Json(), 5));
  EXPECT_EQ(ss::get_cached_session_payload(*store), Json::object());
}

TEST_F(SessionsCache, UnusableStoredValues) {
  // An array and a string are valid JSON but not objects, so they are refused just like broken or
  // blank text.
  for (const char* bad : {"[1, 2]", "{broken", "   ", "\"text\""}) {
    ASSERT_TRUE(store->set_state(ss::KEY_SESSIONS_PAYLOAD_CACHE, bad));
    EXPECT_FALSE(ss::get_cached_session_payload(*store).has_value()) << bad;
  }
  ASSERT_TRUE(store->set_state(ss::KEY_SESSIONS_PAYLOAD_EXP, "tomorrow"));
  EXPECT_EQ(ss::get_cache_expiry(*store), 0);
  store->close();
  EXPECT_FALSE(ss::set_cached_session_payload(*store, Json::object(), 1));
  EXPECT_FALSE(ss::get_cached_session_payload(*store).has_value());
}

TEST(SessionsExpiry, OneInTheMorningOfTheNextDay) {
  const QTimeZone tehran("Asia/Tehran");
  ASSERT_TRUE(tehran.isValid());
  const QDateTime late(QDate(2024, 5, 10), QTime(23, 30), tehran);
  EXPECT_EQ(ss::next_expiry_epoch(late) - late.toSecsSinceEpoch(), 90 * 60);
  const QDateTime early(QDate(2024, 5, 10), QTime(0, 30), tehran);
  // At 00:30 the same day's 01:00 is only 30 minutes away, but the rule takes the next calendar
  // day, so the wait is 24.5 hours.
  EXPECT_EQ(ss::next_expiry_epoch(early) - early.toSecsSinceEpoch(), 24 * 3600 + 30 * 60);

  const QDateTime utc(QDate(2024, 12, 31), QTime(12, 0), Qt::UTC);
  EXPECT_EQ(ss::next_expiry_epoch(utc),
            QDateTime(QDate(2025, 1, 1), QTime(1, 0), Qt::UTC).toSecsSinceEpoch());
  const QDateTime fixed(QDate(2024, 1, 1), QTime(22, 0), Qt::OffsetFromUTC, 12'600);
  EXPECT_EQ(ss::next_expiry_epoch(fixed) - fixed.toSecsSinceEpoch(), 3 * 3600);
}

TEST(SessionsExpiry, FollowsTheNextDaysRulesAcrossAClockChange) {
  // Havana moves its clocks at midnight, so 01:00 of the change day
  // already has the new offset.
  const QTimeZone havana("America/Havana");
  ASSERT_TRUE(havana.isValid());
  const QDateTime before_spring(QDate(2024, 3, 9), QTime(12, 0), havana);
  ASSERT_EQ(before_spring.offsetFromUtc(), -5 * 3600);
  // 01:00 at the new offset of -4 hours is 05:00 UTC, 12 hours after noon. Using the old offset,
  // or adding a fixed 13 hours, would give 06:00.
  EXPECT_EQ(ss::next_expiry_epoch(before_spring),
            QDateTime(QDate(2024, 3, 10), QTime(5, 0), Qt::UTC).toSecsSinceEpoch());
  const QDateTime before_autumn(QDate(2024, 11, 2), QTime(12, 0), havana);
  ASSERT_EQ(before_autumn.offsetFromUtc(), -4 * 3600);
  // 01:00 at -5 hours is 06:00 UTC, which is 14 hours after noon at -4.
  EXPECT_EQ(ss::next_expiry_epoch(before_autumn),
            QDateTime(QDate(2024, 11, 3), QTime(6, 0), Qt::UTC).toSecsSinceEpoch());
}

TEST(SessionsExpiry, LocalTimeUsesTheLocalZonesRules) {
  // Locals are destroyed in reverse order, so this has to be declared before tz: the variable is
  // restored first, then tzset reads it. Swapped, later tests would keep the Havana rules.
  struct ZoneReset {
    ~ZoneReset() { tzset(); }
  } reset;  // after TZ is put back
  test::ScopedEnv tz("TZ", "America/Havana");
  tzset();
  const QDateTime local(QDate(2024, 3, 9), QTime(12, 0), Qt::LocalTime);
  // Where changing TZ does not move Qt's local zone, the expected values below would not apply, so
  // the test is skipped instead of failing.
  if (local.offsetFromUtc() != -5 * 3600) GTEST_SKIP() << "the local zone cannot be moved here";
  EXPECT_EQ(ss::next_expiry_epoch(local),
            QDateTime(QDate(2024, 3, 10), QTime(5, 0), Qt::UTC).toSecsSinceEpoch());
  const long long now_expiry = ss::next_expiry_epoch();
  const QDateTime now = QDateTime::currentDateTime();
  EXPECT_EQ(now_expiry, QDateTime(now.date().addDays(1), QTime(1, 0), Qt::LocalTime).toSecsSinceEpoch());
}

}  // namespace sessions_settings_test
}  // namespace vantrel
