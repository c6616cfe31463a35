/*
 * Checks how sessions given as clock texts become boxes and separators on the chart. Texts are
 * parsed to minutes of the day, the configured pairs become windows, and a scan over the bars
 * groups those inside a window into records with a start, an end and a colour. The first tests
 * call these functions directly on made-up UTC bars; the last one sends candles and a config
 * through NativeChartView and counts its full scans.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "charting/native/native_chart_view.h"
#include "charting/native/sessions_policy.h"
#include "core/clock.h"

namespace vantrel::charting {
namespace sessions_test {

// This is a whole number of days (19786 times 86400), so kMonday + 3600 * h is hour h on the UTC
// clock.
constexpr qint64 kMonday = 1'709'510'400;  // 2024-03-04 00:00 UTC, a Monday

TEST(Sessions, WindowTexts) {
  struct Case {
    Json text;
    std::optional<int> minutes;
  };
  // A valid text gives hours times 60 plus minutes, so " 9:30 " is trimmed and gives 570. 24:00 is
  // out of range, which makes a whole window drop out in the scan test below.
  const Case cases[] = {{"22:00", 1320},         {"00:00", 0},        {"23:59", 1439},
                        {"24:00", std::nullopt}, {"9", std::nullopt}, {"ab:cd", std::nullopt},
                        {"", std::nullopt},      {" 9:30 ", 570},     {Json(), std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(parse_session_time_minutes(c.text), c.minutes) << c.text.dump();
  // A start after the end wraps past midnight: 1330 passes as it is at or after 1320, 300 as it is
  // before 360. The end itself is outside.
  EXPECT_TRUE(session_in_window(1330, 1320, 360));  // 22:10 in 22:00-06:00
  EXPECT_TRUE(session_in_window(300, 1320, 360));   // 05:00
  EXPECT_FALSE(session_in_window(360, 1320, 360));  // 06:00 is out
  EXPECT_TRUE(session_in_window(479, 480, 480));    // equal ends: the whole day
  EXPECT_FALSE(session_in_window(479, 480, 600));
}

CandleSeries hourly(int hours) {
  CandleSeries s;
  for (int h = 0; h < hours; ++h) s.push_back({kMonday + 3600 * h, 1.0, 1.0 + 0.01 * (h % 24), 0.9, 1.0, 0});
  return s;
}

TEST(Sessions, ScanAttributesWrappingWindowsToTheirFirstDay) {
  const Json cfg = {{"times",
                     {{"AsiaStart", "22:00"},
                      {"AsiaEnd", "06:00"},
                      {"LondonStart", "08:00"},
                      {"LondonEnd", "08:00"},
                      {"NyStart", "24:00"},
                      {"NyEnd", "05:00"}}}};
  const auto windows = session_windows(cfg);
  ASSERT_EQ(windows.size(), 2u);  // New York is disabled by 24:00
  // 72 bars run from Monday 00:00 to Wednesday 23:00, so the Asia window that opens on Wednesday
  // at 22:00 still gets two bars and a record.
  const CandleSeries bars = hourly(72);
  const SessionSource src =
      scan_session_source(bars, windows, ZoneCalendar("UTC"), ZoneCalendar("UTC"), 3600);
  // Asia: Monday 00:00-05:00 belongs to Sunday's session, then Mon 22:00 - Tue 05:00, and so on.
  std::vector<const SessionRecord*> asia, london;
  for (const SessionRecord& r : src.sessions) (r.name == "asia" ? asia : london).push_back(&r);
  ASSERT_EQ(asia.size(), 4u);  // Sunday's, Monday's, Tuesday's and Wednesday's
  EXPECT_EQ(asia[1]->start_t, kMonday + 22 * 3600);
  // end_t is the open time of the last bar inside: 29 hours is Tuesday 05:00, as the 06:00 bar is
  // already out.
  EXPECT_EQ(asia[1]->end_t, kMonday + 29 * 3600);
  // London 08:00-08:00 is a whole day from 08:00: Sunday's (00-07), Monday's, Tuesday's, Wednesday's.
  ASSERT_EQ(london.size(), 4u);
  EXPECT_EQ(london[1]->start_t, kMonday + 8 * 3600);
  EXPECT_EQ(london[1]->end_t, kMonday + 31 * 3600);
  EXPECT_EQ(london[0]->alpha, 26);
  EXPECT_EQ(london[0]->fill, QColor("#22C55E"));
  EXPECT_EQ(asia[0]->label, "ASIA 22:00-06:00");
  EXPECT_EQ(src.day, (std::vector<qint64>{kMonday + 86400, kMonday + 2 * 86400}));
  EXPECT_TRUE(src.week.empty());  // the first bar never starts a separator
}

TEST(Sessions, OpacityLimits) {
  Json cfg = {{"times", {{"AsiaStart", "00:00"}, {"AsiaEnd", "12:00"}}},
              {"colors", {{"asia", {{"color", "#112233"}, {"opacity", 0.01}}}}}};
  auto src =
      scan_session_source(hourly(3), session_windows(cfg), ZoneCalendar("UTC"), ZoneCalendar("UTC"), 3600);
  // 0.01 of 255 is under 3 and is raised to 12; below, 2 is cut to the full 255.
  EXPECT_EQ(src.sessions.front().alpha, 12);
  EXPECT_EQ(src.sessions.front().fill, QColor("#112233"));
  cfg["colors"]["asia"]["opacity"] = 2;
  src = scan_session_source(hourly(3), session_windows(cfg), ZoneCalendar("UTC"), ZoneCalendar("UTC"), 3600);
  EXPECT_EQ(src.sessions.front().alpha, 255);
}

TEST(Sessions, ViewProjectsBoxesAndPatchesTheLiveBar) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  view.resize(1000, 600);
  view.show();
  view.set_context("EURUSD", "M15");
  view.set_price_precision(5, 0.00001);
  Json bars = Json::array();
  for (int i = 0; i < 200; ++i)
    bars.push_back(
        {{"time", kMonday + 900 * i}, {"open", 1.1}, {"high", 1.101}, {"low", 1.099}, {"close", 1.1}});
  view.set_candles(charting::parse_candle_payloads(bars));
  view.sessions().set_config({{"enabled", true},
                              {"separators", {{"day", true}, {"week", false}, {"month", false}}},
                              {"times", {{"LondonStart", "08:00"}, {"LondonEnd", "20:00"}}},
                              {"sessions_tz", "UTC"}});
  QApplication::processEvents();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !view.sessions().payload().sessions.empty(); }, 2000));
  EXPECT_TRUE(view.sessions().overlay()->isVisible());
  EXPECT_FALSE(view.sessions().payload().sessions.empty());
  // Both ticks below keep the last bar's time, so they change that bar instead of adding one and
  // must not cause another full scan.
  const int scans = view.sessions().full_scan_count();
  // A close-only tick does no sessions work; a new high inside London patches the box.
  Json tick = bars.back();
  tick["close"] = 1.1005;
  view.update_candle(charting::Candle::from_mapping(tick).value());
  tick["high"] = 1.2;
  tick["close"] = 1.19;
  view.update_candle(charting::Candle::from_mapping(tick).value());
  // The manual clock moves only by this call, and the event pass lets postponed work run before
  // the scans are counted.
  clock.advance_ms(100);
  QApplication::processEvents();
  EXPECT_EQ(view.sessions().full_scan_count(), scans);
  // Only separators: no boxes.
  view.sessions().set_config({{"enabled", false}, {"separators", {{"day", true}}}});
  EXPECT_TRUE(view.sessions().payload().sessions.empty());
  EXPECT_TRUE(view.sessions().overlay_visible());
  view.sessions().set_config(Json::object());
  EXPECT_FALSE(view.sessions().overlay()->isVisible());
}

}  // namespace sessions_test
}  // namespace vantrel::charting
