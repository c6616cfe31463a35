/*
 * Checks how zone ids are turned into zones and how Unix times become local date-times. An id
 * resolves to UTC, a fixed offset, a named zone or the system zone, and one that cannot be
 * resolved is marked invalid and falls back to the system zone. The tests that depend on the
 * system zone set TZ for their scope, so the result does not depend on the machine.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>

#include "core/timezone_utils.h"
#include "support/scoped_env.h"

namespace vantrel {
namespace timezone_utils_test {

// Sets TZ for the scope, and puts it back, with the C library told each time.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* tz) {
    env_ = std::make_unique<test::ScopedEnv>("TZ", std::string(tz));
    ::tzset();
  }
  ~ScopedTimeZone() {
    // Members are destroyed after the destructor body, so the old value has to be put back
    // explicitly here. Otherwise tzset() would read the test's zone again.
    env_.reset();
    ::tzset();
  }

 private:
  std::unique_ptr<test::ScopedEnv> env_;
};

TEST(TimeZones, ResolvesTheIdForms) {
  // The id is the normalised form of the input. Minutes above 59 carry over: "+03:75" is 3 * 3600
  // + 75 * 60 = 15300 seconds, or +04:15. The total has to stay below a day, so "+23:59" passes
  // while "+23:60", 86400 seconds, does not.
  struct Case {
    const char* in;
    const char* id;
    bool valid;
    std::optional<int> offset;
  } cases[] = {
      {" utc ", "UTC", true, 0},
      {"Z", "UTC", true, 0},
      {"gmt", "UTC", true, 0},
      {"UTC+3", "fixed:+03:00", true, 10800},
      {"+3", "fixed:+03:00", true, 10800},
      {"fixed:+3", "fixed:+03:00", true, 10800},
      {"+03:00", "fixed:+03:00", true, 10800},
      {"FIXED:+03:00", "fixed:+03:00", true, 10800},
      {"utc -0530", "fixed:-05:30", true, -19800},
      {"- 5", "fixed:-05:00", true, -18000},
      {"-00:00", "fixed:+00:00", true, 0},
      {"+03:75", "fixed:+04:15", true, 15300},
      {"+23:59", "fixed:+23:59", true, 86340},
      {"+20 (UTC+20:00)", "fixed:+20:00", true, 72000},
      {"+24", "system", false, std::nullopt},
      {"+99", "system", false, std::nullopt},
      {"+23:60", "system", false, std::nullopt},
      {"Not/AZone", "system", false, std::nullopt},
      // POSIX rules are not zone names.
      {"abc", "system", false, std::nullopt},
      {"EST5EDT,M3.2.0/2,M11.1.0", "system", false, std::nullopt},
  };
  for (const auto& c : cases) {
    const ZoneResolution r = resolve_zone_id(c.in);
    EXPECT_EQ(r.id, c.id) << c.in;
    EXPECT_EQ(r.valid, c.valid) << c.in;
    EXPECT_EQ(r.offset_s, c.offset) << c.in;
    // An unresolved id has no rule of its own, although its id reads "system" like a valid system
    // zone.
    EXPECT_EQ(r.has_rule(), c.valid) << c.in;
  }
}

TEST(TimeZones, NamedAndSystemZones) {
  const ZoneResolution labelled = resolve_zone_id("Asia/Tehran (UTC+03:30)");
  EXPECT_EQ(labelled.id, "Asia/Tehran");
  EXPECT_TRUE(labelled.valid);
  EXPECT_TRUE(labelled.zone.isValid());
  // A named zone carries no single offset, because its offset can change with the date.
  EXPECT_FALSE(labelled.offset_s.has_value());

  // The lookup ignores case, but the id keeps the spelling it was given.
  const ZoneResolution other_case = resolve_zone_id("asia/tehran");
  EXPECT_EQ(other_case.id, "asia/tehran");
  EXPECT_TRUE(other_case.valid);

  // Names outside Qt's own list that the zone database still has.
  for (const char* id : {"Europe/Kiev", "Etc/GMT+3", "US/Eastern"}) {
    const ZoneResolution alias = resolve_zone_id(id);
    EXPECT_EQ(alias.id, id);
    EXPECT_TRUE(alias.valid) << id;
  }
  // Etc names have the sign reversed: GMT+3 lies three hours behind UTC.
  EXPECT_EQ(datetime_for_zone_id(1704067200.0, "Etc/GMT+3")->offsetFromUtc(), -3 * 3600);

  // Blank text and the words for the system zone are valid choices, unlike an unknown name, which
  // gives the same id with valid set to false.
  for (const char* id : {"", "  ", "system", "Local", "system local", "DEFAULT", "default (UTC+01:00)"}) {
    const ZoneResolution r = resolve_zone_id(id);
    EXPECT_EQ(r.id, "system") << id;
    EXPECT_TRUE(r.valid) << id;
    EXPECT_TRUE(r.zone.isValid()) << id;
  }
}

TEST(TimeZones, FixedOffsetIds) {
  EXPECT_EQ(fixed_offset_zone_id(12600), "fixed:+03:30");
  EXPECT_EQ(fixed_offset_zone_id(-18000), "fixed:-05:00");
  // The sign comes from the number itself, so one second below zero still gives a minus in front
  // of zero minutes.
  EXPECT_EQ(fixed_offset_zone_id(-1), "fixed:-00:00");
  // 90000 seconds are 25 hours; no day limit is applied when the text is built.
  EXPECT_EQ(fixed_offset_zone_id(90000), "fixed:+25:00");
  EXPECT_EQ(fixed_offset_zone_id(0), "fixed:+00:00");
  // The 59 seconds beyond 03:30 are dropped, since the id holds whole minutes.
  EXPECT_EQ(fixed_offset_zone_id(12659), "fixed:+03:30");
  // A value that is not a number counts as zero, while numeric text is read as a number.
  EXPECT_EQ(fixed_offset_zone_id(Json("abc")), "fixed:+00:00");
  EXPECT_EQ(fixed_offset_zone_id(Json(nullptr)), "fixed:+00:00");
  EXPECT_EQ(fixed_offset_zone_id(Json(12600.9)), "fixed:+03:30");
  EXPECT_EQ(fixed_offset_zone_id(Json("-18000")), "fixed:-05:00");
}

TEST(TimeZones, DateTimesOfUnixTimes) {
  // 2024-01-01 00:00:00 UTC
  const qint64 new_year = 1704067200;
  const auto tehran = datetime_for_zone_id(static_cast<double>(new_year), "Asia/Tehran");
  ASSERT_TRUE(tehran);
  EXPECT_EQ(tehran->offsetFromUtc(), 12600);
  EXPECT_EQ(tehran->time(), QTime(3, 30));
  // The zone changes the clock reading, not the instant.
  EXPECT_EQ(tehran->toSecsSinceEpoch(), new_year);

  const auto far_east = datetime_for_zone_id(Json(new_year), "fixed:+20:00");
  ASSERT_TRUE(far_east);
  EXPECT_EQ(far_east->offsetFromUtc(), 72000);
  EXPECT_EQ(far_east->time(), QTime(20, 0));

  const auto utc = datetime_for_zone_id(Json(std::to_string(new_year)), "z");
  ASSERT_TRUE(utc);
  EXPECT_EQ(utc->offsetFromUtc(), 0);
  EXPECT_EQ(utc->date(), QDate(2024, 1, 1));

  // Fractions round to the nearest second with ties going to the even one: 1.5 and 2.5 both give
  // 2, and -0.5 gives 0.
  EXPECT_EQ(datetime_for_zone_id(1.5, "UTC")->toSecsSinceEpoch(), 2);
  EXPECT_EQ(datetime_for_zone_id(2.5, "UTC")->toSecsSinceEpoch(), 2);
  EXPECT_EQ(datetime_for_zone_id(-0.5, "UTC")->toSecsSinceEpoch(), 0);

  EXPECT_FALSE(datetime_for_zone_id(Json("soon"), "UTC"));
  EXPECT_FALSE(datetime_for_zone_id(Json(nullptr), "UTC"));
  EXPECT_FALSE(datetime_for_zone_id(std::nan(""), "UTC"));
  // Times far outside the calendar range give no value. The last check accepts 9999-12-31 23:59:59
  // UTC.
  EXPECT_FALSE(datetime_for_zone_id(1e12, "UTC"));
  EXPECT_FALSE(datetime_for_zone_id(-1e12, "UTC"));
  EXPECT_TRUE(datetime_for_zone_id(253402300799.0, "UTC"));
}

TEST(TimeZones, UnknownZoneGivesLocalTime) {
  // Tokyo is nine hours ahead all year, so a fallback to UTC would be noticed.
  ScopedTimeZone tz("Asia/Tokyo");
  for (const char* id : {"Nowhere/Atlantis", "Nowhere", "+24"}) {
    const auto dt = datetime_for_zone_id(1704067200.0, id);
    ASSERT_TRUE(dt) << id;
    EXPECT_EQ(dt->offsetFromUtc(), 9 * 3600) << id;
    EXPECT_EQ(dt->toSecsSinceEpoch(), 1704067200) << id;
  }
}

TEST(TimeZones, SystemZoneUsesTheOffsetOfEachDate) {
  ScopedTimeZone tz("Europe/Berlin");
  // 2024-01-15 12:00 UTC is winter time, 2024-07-15 12:00 UTC summer time,
  // whatever today's offset is.
  const auto winter = datetime_for_zone_id(1705320000.0, "system");
  const auto summer = datetime_for_zone_id(1721044800.0, "local");
  ASSERT_TRUE(winter && summer);
  EXPECT_EQ(winter->offsetFromUtc(), 3600);
  EXPECT_EQ(winter->time(), QTime(13, 0));
  EXPECT_EQ(summer->offsetFromUtc(), 7200);
  EXPECT_EQ(summer->time(), QTime(14, 0));

  // Across the spring change itself (2024-03-31 01:00 UTC).
  EXPECT_EQ(datetime_for_zone_id(1711846799.0, "")->offsetFromUtc(), 3600);
  // One second later the offset jumps from one hour to two; the empty id stands for the system
  // zone.
  EXPECT_EQ(datetime_for_zone_id(1711846800.0, "")->offsetFromUtc(), 7200);
}

}  // namespace timezone_utils_test
}  // namespace vantrel
