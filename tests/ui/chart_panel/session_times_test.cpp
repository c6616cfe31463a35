/*
 * Follows session times from a server reply through parsing into two files, the cache with its
 * expiry and the user's settings. The plain tests cover parsing and expiry arithmetic; the fixture
 * tests work on files under a temporary home. The fetch tests run SessionTimesFetcher against a
 * loopback server with a manual clock, and learn the outcome from its finished signal, so they
 * need a turning event loop. A failed fetch is also reported through that signal, with empty
 * times.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTimer>

#include "core/clock.h"
#include "support/loopback_http_server.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "ui/chart_panel/session_times.h"

namespace vantrel::session_times {
namespace session_times_test {

using SessionTimesTest = test::TempHomeTest;

TEST(SessionTimesReply, TheFourShapesAndTheirKeys) {
  struct Case {
    const char* body;
    Json expected;
  };
  // The times may sit under session_setting, times or data, or at the top level. When
  // session_setting is present, the AsiaEnd under times is not merged in. Keys are matched after
  // trimming and ignoring case, and newyork_start_time wins over ny_start_time when both are
  // given. A clock text needs two-digit hours: 3:30 and 25:00 are dropped, 24:00 is kept.
  const Case cases[] = {
      {R"({"session_setting":{"asia_start_time":"02:00","ny_end_time":"22:30"},"times":{"AsiaEnd":"01:00"}})",
       Json{{"AsiaStart", "02:00"}, {"NyEnd", "22:30"}}},
      {R"({"times":{"london_start_time":"10:00","newyork_start_time":"15:30"}})",
       Json{{"LondonStart", "10:00"}, {"NyStart", "15:30"}}},
      {R"({"data":{"AsiaStart":"04:00"}})", Json{{"AsiaStart", "04:00"}}},
      {R"({" ASIA_START_TIME ":"05:00","ny_start_time":"16:00","newyork_start_time":"17:00"})",
       Json{{"AsiaStart", "05:00"}, {"NyStart", "17:00"}}},
      // Only the six keys with clock texts are kept.
      {R"({"foo":"01:00","bar":2})", Json::object()},
      {R"({"AsiaStart":"3:30","AsiaEnd":"25:00","LondonStart":7,"LondonEnd":"<b>x</b>","NyEnd":"24:00"})",
       Json{{"NyEnd", "24:00"}}},
      {R"([{"AsiaStart":"01:00"}])", Json::object()},
      {R"({"session_setting":{}})", Json::object()},
      {"not json", Json::object()},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_session_times_reply(c.body), c.expected) << c.body;
}

// The expiry is 01:00 on the following calendar day, not the next 01:00 to come. From 23:30 that
// is 90 minutes; from 00:30 it is 24.5 hours, because the 01:00 half an hour away belongs to the
// same day. secsTo counts elapsed seconds, so a date on which the local clocks change would alter
// these numbers.
TEST(SessionTimesCache, ExpiresAtOneInTheMorningOfTheNextDay) {
  const QDateTime late(QDate(2025, 3, 1), QTime(23, 30), Qt::LocalTime);
  EXPECT_EQ(late.secsTo(cache_expiry_for(late)), 90 * 60);
  const QDateTime early(QDate(2025, 3, 1), QTime(0, 30), Qt::LocalTime);
  EXPECT_EQ(early.secsTo(cache_expiry_for(early)), 24 * 3600 + 30 * 60);
  EXPECT_EQ(cache_expiry_for(late).time(), QTime(1, 0));
}

TEST_F(SessionTimesTest, CacheFileRoundTripsAndNeedsAZonedExpiry) {
  // A missing file reads as empty times, not as an error.
  EXPECT_TRUE(load_cache(cache_file()).times.empty());
  const QDateTime now = QDateTime::currentDateTime();
  ASSERT_TRUE(save_cache(cache_file(), builtin_session_times(), now));
  const Json stored = parse_json_object(test::read_file(cache_file()).toStdString());
  const QString expires = QString::fromStdString(stored.value("expires_at", ""));
  // The stored text carries the machine's own zone, so the ending is Z or a signed offset
  // depending on where the test runs.
  EXPECT_TRUE(expires.endsWith(QStringLiteral("01:00:00Z")) ||
              expires.contains(QRegularExpression("01:00:00[+-]")))
      << expires.toStdString();
  const CachedSessionTimes cached = load_cache(cache_file());
  EXPECT_EQ(cached.times, builtin_session_times());
  EXPECT_TRUE(cached.valid_at(now));
  // Two days is enough for any start time, since the expiry lies about 25 hours ahead at most.
  EXPECT_FALSE(cached.valid_at(now.addDays(2)));

  // The date is far in the future, so only the missing zone can make this cache invalid.
  ASSERT_TRUE(test::write_file(cache_file(),
                               R"({"times":{"AsiaStart":"01:00"},"expires_at":"2999-01-01T01:00:00"})"));
  EXPECT_FALSE(load_cache(cache_file()).valid_at(now));
  for (const QByteArray& broken : {QByteArray("[]"), QByteArray("{"), QByteArray(R"({"times":[1]})")}) {
    ASSERT_TRUE(test::write_file(cache_file(), broken));
    EXPECT_TRUE(load_cache(cache_file()).times.empty()) << broken.toStdString();
  }
}

// The update replaces only the times key and keeps the others, and it refuses empty times. A file
// it cannot read as an object, or one with auto set to false, is refused and must stay byte for
// byte as it was.
TEST_F(SessionTimesTest, TheSettingsFileKeepsItsKeysAndIsNeverLost) {
  const QString path = settings_file();
  const Json times{{"AsiaStart", "01:00"}};
  EXPECT_FALSE(update_settings_file(path, Json::object()));
  ASSERT_TRUE(update_settings_file(path, times));
  EXPECT_EQ(parse_json_object(test::read_file(path).toStdString()), (Json{{"times", times}}));

  ASSERT_TRUE(test::write_file(path, R"({"show_times":false,"times":{"AsiaStart":"09:00"}})"));
  ASSERT_TRUE(update_settings_file(path, times));
  EXPECT_EQ(parse_json_object(test::read_file(path).toStdString()),
            (Json{{"show_times", false}, {"times", times}}));

  for (const QByteArray& kept :
       {QByteArray(R"({"auto":false,"times":{}})"), QByteArray("{broken"), QByteArray("[1]")}) {
    ASSERT_TRUE(test::write_file(path, kept));
    EXPECT_FALSE(update_settings_file(path, times)) << kept.toStdString();
    EXPECT_EQ(test::read_file(path), kept);
  }
}

// Members are destroyed in reverse order, so the fetcher goes before the clock it points to; keep
// the clock declared first. The clock stands at 23:30 to give the 90-minute expiry checked below.
struct FetchFixture : SessionTimesTest {
  void SetUp() override {
    SessionTimesTest::SetUp();
    ASSERT_TRUE(server.listening());
  }
  // The base ends in a slash, and the request must still arrive at /backend/api/session-settings
  // without a doubled one.
  QString api_base() const { return QString::fromStdString(server.url("/backend/api/")); }

  test::LoopbackHttpServer server;
  ManualClock clock{QDateTime(QDate(2025, 3, 1), QTime(23, 30), Qt::LocalTime).toMSecsSinceEpoch()};
  SessionTimesFetcher fetcher{nullptr, &clock};
};

TEST_F(FetchFixture, AFetchWritesTheCacheAndTheSettingsFile) {
  server.set_reply("/backend/api/session-settings",
                   {200, R"({"session_setting":{"asia_start_time":"02:00","ny_end_time":"22:00"}})"});
  QSignalSpy finished(&fetcher, &SessionTimesFetcher::finished);
  fetcher.fetch(api_base());
  fetcher.fetch(api_base());  // shares the running request
  EXPECT_TRUE(fetcher.in_flight());
  ASSERT_TRUE(finished.wait(5000));
  const Json expected{{"AsiaStart", "02:00"}, {"NyEnd", "22:00"}};
  EXPECT_EQ(finished.at(0).at(0).value<Json>(), expected);
  // Two fetch calls lead to one request, because the second joined the one in flight.
  EXPECT_EQ(server.request_count("/backend/api/session-settings"), 1);
  EXPECT_TRUE(server.requests().at(0).header("Authorization").empty());

  const CachedSessionTimes cached = load_cache(cache_file());
  EXPECT_EQ(cached.times, expected);
  ASSERT_TRUE(cached.expires_at.has_value());
  // The expiry is measured from the manual clock, which shows that the fetcher takes its time from
  // there and not from the system.
  const QDateTime fetched_at = QDateTime::fromMSecsSinceEpoch(clock.wall_ms());
  EXPECT_EQ(fetched_at.secsTo(*cached.expires_at), 90 * 60);
  EXPECT_EQ(parse_json_object(test::read_file(settings_file()).toStdString())["times"], expected);
}

TEST_F(FetchFixture, FailuresAnswerEmptyTimesAndWriteNothing) {
  // The body would parse, so the empty answer comes from the status 500 alone.
  server.set_reply("/backend/api/session-settings", {500, R"({"AsiaStart":"01:00"})"});
  QSignalSpy finished(&fetcher, &SessionTimesFetcher::finished);
  fetcher.fetch(api_base());
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_TRUE(finished.at(0).at(0).value<Json>().empty());
  // An empty base must also answer through the event loop: QSignalSpy::wait only sees signals sent
  // while it waits, so an emission inside fetch would make the next line fail.
  fetcher.fetch(QString());
  ASSERT_TRUE(finished.wait(5000));
  EXPECT_TRUE(finished.at(1).at(0).value<Json>().empty());
  EXPECT_FALSE(QFile::exists(cache_file()));
  EXPECT_FALSE(QFile::exists(settings_file()));
}

TEST_F(FetchFixture, ASlowServerTimesOutAfterSixSecondsWithoutBlocking) {
  server.set_reply("/backend/api/session-settings", test::LoopbackReply::never());
  QSignalSpy finished(&fetcher, &SessionTimesFetcher::finished);
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  ticker.start(100);
  QElapsedTimer elapsed;
  elapsed.start();
  fetcher.fetch(api_base());
  // The wait is longer than the upper bound below, so a late time-out fails on the bound and not
  // as a missing signal.
  ASSERT_TRUE(finished.wait(10000));
  // Qt runs the transfer time-out on a coarse timer (within 5 %).
  EXPECT_GE(elapsed.elapsed(), FETCH_TIMEOUT_MS * 95 / 100 - 50);
  EXPECT_LT(elapsed.elapsed(), FETCH_TIMEOUT_MS + 2500);
  // Six seconds at one tick per 100 ms gives about 60 ticks; 40 leaves room for a loaded machine,
  // while a blocking fetch would give close to none.
  EXPECT_GE(ticks, 40);  // the event loop kept turning
  EXPECT_TRUE(finished.at(0).at(0).value<Json>().empty());
}

}  // namespace session_times_test
}  // namespace vantrel::session_times
