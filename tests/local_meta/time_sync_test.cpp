/*
 * Follows a broker's clock offset from tick times to the chart and the cache file.
 * estimate_broker_utc_offset_sec turns ticks into an offset, build_time_context wraps the offset
 * and the current time in a JSON context, and position_time_for_chart uses that context to bring
 * position times to UTC. The cache functions keep one context per account in a shared JSON file
 * and pass out only entries that are young enough and have a possible offset. An empty object
 * stands for no context throughout. Units change along the way: ticks are in milliseconds, offsets
 * and position times in seconds.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <limits>
#include <optional>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "local_meta/time_sync.h"
#include "support/temp_home.h"

namespace vantrel {
namespace time_sync_test {

// This is 2023-11-14 22:13:20 UTC, late enough in the day that a broker three hours ahead is
// already on the next date.
constexpr qint64 kNowMs = 1'700'000'000'000;

TEST(BrokerOffset, EstimateTable) {
  struct Case {
    std::vector<qint64> ahead_s;
    std::optional<qint64> previous;
    std::optional<qint64> expected;
  };
  // Offsets snap to the nearest 900 s: 7'649 is 449 past 7'200 and goes down, 7'651 is 451 past it
  // and goes up to 8'100. A single outlier among three samples does not move the result, though
  // the mean of 7'200, 7'200 and 10'800 would be 8'400. With no usable sample the previous offset
  // is returned, if there is one.
  const std::vector<Case> cases = {
      {{7'205}, std::nullopt, 7'200},
      {{7'649}, std::nullopt, 7'200},
      {{7'651}, std::nullopt, 8'100},
      {{7'200, 7'200, 10'800}, std::nullopt, 7'200},
      // Two disagreeing samples: back on the quarter-hour grid, not 450.
      {{0, 900}, std::nullopt, 0},
      {{3'600, 4'500}, std::nullopt, 3'600},
      // A tick a day old is no offset any broker has.
      {{-86'400}, 3'600, 3'600},
      {{}, std::nullopt, std::nullopt},
      {{}, 1'800, 1'800},
  };
  for (const auto& c : cases) {
    std::vector<qint64> ticks;
    for (const qint64 s : c.ahead_s) ticks.push_back(kNowMs + s * 1000);
    EXPECT_EQ(estimate_broker_utc_offset_sec(ticks, kNowMs, c.previous), c.expected) << ticks.size();
  }
  // Ticks of zero or less are no samples. Without a valid current time there is no estimate
  // either, and the previous 900 comes back.
  EXPECT_EQ(estimate_broker_utc_offset_sec({0, -5}, kNowMs, std::nullopt), std::nullopt);
  EXPECT_EQ(estimate_broker_utc_offset_sec({kNowMs}, 0, 900), 900);
}

TEST(BrokerTimeContext, BuiltInKeyOrderWithBothClocks) {
  const Json context = build_time_context(10'800, kNowMs + 500);
  std::vector<std::string> keys;
  for (const auto& [key, value] : context.items()) keys.push_back(key);
  // The order of the keys is part of the check, not only their presence.
  EXPECT_EQ(keys, (std::vector<std::string>{"source", "broker_utc_offset_sec", "broker_offset_minutes",
                                            "mt5_time_basis", "tick_time_basis", "position_time_basis",
                                            "position_time_basis_source", "utc_time_msc", "utc_time",
                                            "broker_time_msc", "broker_time", "generated_at_utc_msc",
                                            "date_key", "ttl_sec", "valid"}));
  EXPECT_EQ(context["source"], "darid-izor.tick");
  EXPECT_EQ(context["broker_offset_minutes"], 180);
  EXPECT_EQ(context["mt5_time_basis"], "broker");
  // Whole seconds: the extra 500 ms are cut off here but kept in broker_time_msc.
  EXPECT_EQ(context["utc_time"], 1'700'000'000);
  EXPECT_EQ(context["broker_time_msc"], kNowMs + 500 + 10'800'000);
  // The date is the UTC date. On the broker's clock, three hours ahead, it is already 01:13 on the
  // 15th.
  EXPECT_EQ(context["date_key"], "2023-11-14");
  // An offset of 30 s is too small to count as a broker clock, so the basis is "utc".
  EXPECT_EQ(build_time_context(30, kNowMs)["tick_time_basis"], "utc");
  EXPECT_TRUE(build_time_context(std::nullopt, kNowMs).empty());
  EXPECT_TRUE(build_time_context(0, 0).empty());
}

TEST(BrokerTimeContext, NormalisationTable) {
  ManualClock clock(kNowMs);
  // 120 minutes become 7'200 s. The missing fields are filled in: the creation time from the
  // clock, the lifetime with 129'600 s, which is 36 hours, and the tick basis from the offset.
  const Json minutes = normalize_time_context(Json{{"broker_offset_minutes", 120}}, &clock);
  EXPECT_EQ(minutes["broker_utc_offset_sec"], 7'200);
  EXPECT_EQ(minutes["tick_time_basis"], "broker");
  EXPECT_EQ(minutes["position_time_basis"], "utc");
  EXPECT_EQ(minutes["generated_at_utc_msc"], kNowMs);
  EXPECT_EQ(minutes["ttl_sec"], 129'600);
  // A context marked as not valid is dropped even though its offset is good. One without an offset
  // is dropped too.
  EXPECT_TRUE(normalize_time_context(Json{{"broker_utc_offset_sec", 3600}, {"valid", false}}).empty());
  EXPECT_TRUE(normalize_time_context(Json{{"source", "x"}}).empty());
  EXPECT_TRUE(normalize_time_context(Json::array()).empty());
  // An offset given as text is read as a number, an unknown tick basis is replaced by the derived
  // one, a known basis is lower-cased and a lifetime of 60 s is raised to 3'600. Unknown keys pass
  // through.
  const Json odd = normalize_time_context(Json{{"broker_utc_offset_sec", "3600"},
                                               {"tick_time_basis", "Nonsense"},
                                               {"position_time_basis", "AUTO"},
                                               {"ttl_sec", 60},
                                               {"extra", 1}},
                                          &clock);
  EXPECT_EQ(odd["broker_utc_offset_sec"], 3'600);
  EXPECT_EQ(odd["tick_time_basis"], "broker");
  EXPECT_EQ(odd["position_time_basis"], "auto");
  EXPECT_EQ(odd["ttl_sec"], 3'600);
  EXPECT_EQ(odd["extra"], 1);
}

TEST(PositionTime, ATerminalsPositionTimesAreOnTheBrokerClockWhateverTheirAge) {
  const Json context = build_time_context(10'800, 1'000'000'000'000);
  // The current time is 1'000'000'000 s. The raw time less 10'800 is 999'999'900, so the raw time
  // lies 10'700 s from now and the converted one 100 s. The distances are reported without a sign.
  const Json broker = position_time_for_chart(1'000'010'700, context);
  EXPECT_EQ(broker["basis"], "broker");
  EXPECT_EQ(broker["chart_time"], 999'999'900);
  EXPECT_EQ(broker["converted"], true);
  EXPECT_EQ(broker["basis_reason"], "position times are on the broker clock");
  EXPECT_EQ(broker["utc_distance_sec"], 10'700);
  EXPECT_EQ(broker["broker_distance_sec"], 100);
  // On a +2 h broker at 07:09:00 UTC, positions opened an hour, two hours
  // (the raw time is UTC-now itself), five hours, forty days, half an hour
  // and a moment ago: each time is on the broker's clock.
  const qint64 utc_now = 1'798'441'740;  // 2026-12-28 07:09:00 UTC
  const Json plus_two = build_time_context(7'200, utc_now * 1000);
  // The converter reads the context once and must give the same chart time as the JSON function.
  const PositionTimeConverter converter(plus_two);
  for (const qint64 opened_ago : {3'674LL, 7'200LL, 7'203LL, 18'000LL, 40LL * 86'400, 1'800LL, 200LL}) {
    // Builds what the terminal would report: the UTC opening time moved two hours ahead. For 7'200
    // s ago this equals utc_now, so guessing the basis from the distance to now would take it for
    // UTC.
    const qint64 raw = utc_now - opened_ago + 7'200;
    const Json shown = position_time_for_chart(raw, plus_two);
    EXPECT_EQ(shown["basis"], "broker") << opened_ago;
    EXPECT_EQ(shown["chart_time"], utc_now - opened_ago) << opened_ago;
    EXPECT_EQ(shown["converted"], true) << opened_ago;
    EXPECT_EQ(converter.chart_time(raw), utc_now - opened_ago) << opened_ago;
  }
  const Json near_zero = position_time_for_chart(1'000'000'030, build_time_context(30, 1'000'000'000'000));
  EXPECT_EQ(near_zero["basis"], "utc");
  EXPECT_EQ(near_zero["basis_reason"], "broker offset is near zero");
  EXPECT_EQ(near_zero["converted"], false);
  // Without a context the raw time is passed on unchanged and the basis is "unknown".
  const Json none = position_time_for_chart(1'000'000'000, Json::object());
  EXPECT_EQ(none["basis"], "unknown");
  EXPECT_EQ(none["chart_time"], 1'000'000'000);
  // A raw time that is not a number is reported as 0.
  EXPECT_EQ(position_time_for_chart("x", context)["raw_time"], 0);
  const Json keys = position_time_for_chart(1'000'010'700, context);
  EXPECT_EQ(keys.begin().key(), "chart_time");
  EXPECT_EQ(keys.back(), context["date_key"]);
}

class BrokerTimeCacheTest : public test::TempHomeTest {};

TEST_F(BrokerTimeCacheTest, ExpiryAndTheSmallestLifetime) {
  ManualClock clock(kNowMs);
  const BrokerTimeAccount account{7, " 12345 ", "C:\\MT5\\Terminal64.exe", "Broker-Live"};
  // The key trims the account number and lower-cases the path with forward slashes, so different
  // spellings of one terminal share an entry. The server keeps its case.
  EXPECT_EQ(broker_time_cache_key(account), "7|12345|Broker-Live|c:/mt5/terminal64.exe");
  EXPECT_TRUE(load_cached_time_context(account, &clock).empty());

  // The context is 37 hours old and its lifetime is 36, so the save succeeds but the load gives
  // nothing.
  ASSERT_TRUE(
      save_cached_time_context(build_time_context(7'200, kNowMs - 37LL * 3600 * 1000), account, &clock));
  EXPECT_TRUE(load_cached_time_context(account, &clock).empty());

  // Half an hour old with a lifetime of 60 s, this entry loads only because the lifetime is raised
  // to an hour. After 31 more minutes it is 61 minutes old and has expired.
  Json short_lived = build_time_context(7'200, kNowMs - 30 * 60 * 1000);
  short_lived["ttl_sec"] = 60;
  ASSERT_TRUE(save_cached_time_context(short_lived, account, &clock));
  const Json loaded = load_cached_time_context(account, &clock);
  EXPECT_EQ(loaded["broker_utc_offset_sec"], 7'200);
  EXPECT_EQ(loaded["ttl_sec"], 3'600);
  clock.advance_ms(31 * 60 * 1000);
  EXPECT_TRUE(load_cached_time_context(account, &clock).empty());
}

TEST_F(BrokerTimeCacheTest, RewritesOnlyForANewOffsetOrAnOldEntry) {
  ManualClock clock(kNowMs);
  const BrokerTimeAccount mine{7, "12345", "C:/T/terminal64.exe", "S"};
  const BrokerTimeAccount other{8, "999", "C:/T/terminal64.exe", "S"};
  ASSERT_TRUE(save_cached_time_context(build_time_context(3'600, kNowMs), other, &clock));
  ASSERT_TRUE(save_cached_time_context(build_time_context(7'200, kNowMs), mine, &clock));
  // The same offset 30 s later reports success but leaves the stored entry alone, so frequent
  // saves do not rewrite the file. At 61 s the entry is old enough to be replaced.
  ASSERT_TRUE(save_cached_time_context(build_time_context(7'200, kNowMs + 30'000), mine, &clock));
  EXPECT_EQ(load_cached_time_context(mine, &clock)["generated_at_utc_msc"], kNowMs);
  ASSERT_TRUE(save_cached_time_context(build_time_context(7'200, kNowMs + 61'000), mine, &clock));
  EXPECT_EQ(load_cached_time_context(mine, &clock)["generated_at_utc_msc"], kNowMs + 61'000);
  // A changed offset is written at once, although the stored entry is only one second older.
  ASSERT_TRUE(save_cached_time_context(build_time_context(10'800, kNowMs + 62'000), mine, &clock));
  EXPECT_EQ(load_cached_time_context(mine, &clock)["broker_utc_offset_sec"], 10'800);
  // Saving one account must keep the entries of the others in the same file.
  EXPECT_EQ(load_cached_time_context(other, &clock)["broker_utc_offset_sec"], 3'600);
  EXPECT_FALSE(save_cached_time_context(Json{{"valid", true}}, mine, &clock));

  // A corrupt file reads as empty and the next save replaces it.
  QFile file(QString::fromStdString(broker_time_cache_path()));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write("{not json");
  file.close();
  EXPECT_TRUE(load_cached_time_context(mine, &clock).empty());
  ASSERT_TRUE(save_cached_time_context(build_time_context(7'200, kNowMs), mine, &clock));
  EXPECT_EQ(load_cached_time_context(mine, &clock)["broker_utc_offset_sec"], 7'200);
  // The entry of the other account went with the corrupt file, since the save could not merge with
  // it.
  EXPECT_TRUE(load_cached_time_context(other, &clock).empty());
}

// The file is outside bytes: an offset no broker runs at (days, or minutes
// past what seconds hold) loads as no context, the bounds themselves load.
TEST_F(BrokerTimeCacheTest, OffsetsNoBrokerRunsAtLoadAsNone) {
  ManualClock clock(kNowMs);
  const BrokerTimeAccount account{7, "12345", "C:/T/terminal64.exe", "S"};
  const std::string key = broker_time_cache_key(account);
  const QString path = QString::fromStdString(broker_time_cache_path());
  // The test writes the file itself, without an earlier save, so the folder may not exist yet.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  struct Case {
    Json entry;
    std::optional<qint64> loaded;
  };
  // 14 * 60 + 1 minutes is one minute past 14 hours. The largest qint64 in minutes would overflow
  // when multiplied by 60, so the range has to be checked before the conversion. The same number
  // as a lifetime must not spoil a good offset.
  const std::vector<Case> cases = {
      {{{"broker_utc_offset_sec", 5 * 86'400}}, std::nullopt},
      {{{"broker_utc_offset_sec", -10 * 86'400}}, std::nullopt},
      {{{"broker_offset_minutes", 14 * 60 + 1}}, std::nullopt},
      {{{"broker_offset_minutes", std::numeric_limits<qint64>::max()}}, std::nullopt},
      {{{"broker_utc_offset_sec", 10'800}, {"ttl_sec", std::numeric_limits<qint64>::max()}}, 10'800},
      {{{"broker_utc_offset_sec", BROKER_OFFSET_MAX_SEC}}, BROKER_OFFSET_MAX_SEC},
      {{{"broker_offset_minutes", -12 * 60}}, BROKER_OFFSET_MIN_SEC},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry.dump());
    Json entry = c.entry;
    // Stamped with the current time, so an empty result can only come from the offset and not from
    // age.
    entry["generated_at_utc_msc"] = kNowMs;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray::fromStdString(Json{{key, entry}}.dump()));
    file.close();
    const Json loaded = load_cached_time_context(account, &clock);
    if (c.loaded) {
      // A missing key gives null here, which fails the comparison and does not throw.
      EXPECT_EQ(loaded.value("broker_utc_offset_sec", Json()), *c.loaded);
    }
    else
      EXPECT_TRUE(loaded.empty()) << loaded.dump();
  }
}

}  // namespace time_sync_test
}  // namespace vantrel
