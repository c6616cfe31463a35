// The replay records' derived members, the open panels as participants and
// the replay clock over the base chart's bar times.
#include <gtest/gtest.h>

#include <stdexcept>

#include "application/chart_replay/models.h"
#include "application/chart_replay/participants.h"
#include "table_ports.h"

namespace vantrel::chart_replay {

namespace participants_clock_test {

using test::TablePanel;
using test::TableView;

// The returned rule adds lower-case text and outer spaces on purpose: a caller sees "FX:EURUSD"
// only if the collector trims and upper-cases what the rule gives back.
FullSymbolFor prefixed() {
  return [](const std::string& s) { return " fx:" + s + " "; };
}

// Slot 0 holds a null panel, so the one kept panel must report index 1: the index is the slot's
// position in the input, not a count of the charts kept.
TEST(ReplayParticipants, ReadsEachSlotThatHasAViewAndASymbol) {
  TableView view;
  // Unsorted, with a repeat and two values that are not positive; the participant should hold just
  // 100 and 300, ascending.
  view.times = std::vector<qint64>{300, 0, 100, 300, -5};
  TablePanel eurusd{&view, " eurusd ", "m1", 1, std::nullopt};
  TablePanel blank{&view, "  ", "M1", 1, 7};
  TablePanel bodyless{nullptr, "XAUUSD", "M1", 1, 8};

  const auto got = collect_replay_participants({nullptr, &eurusd, &blank, &bodyless}, prefixed());
  ASSERT_EQ(got.size(), 1u);
  const ReplayParticipant& p = got[0];
  EXPECT_EQ(p.panel_idx, 1);
  EXPECT_EQ(p.chart_id, 2);  // no chart id: the panel index + 1
  EXPECT_EQ(p.symbol, "EURUSD");
  EXPECT_EQ(p.full_symbol, "FX:EURUSD");
  EXPECT_EQ(p.timeframe, "M1");
  EXPECT_EQ(p.timeframe_minutes, 1);
  EXPECT_EQ(p.timeframe_seconds, 60);
  // The participant points at the caller's own view and panel, so both have to outlive it.
  EXPECT_EQ(p.view, &view);
  EXPECT_EQ(p.panel, &eurusd);
  EXPECT_EQ(p.local_timestamps, (std::vector<qint64>{100, 300}));
  EXPECT_EQ(p.label(), "EURUSD M1");

  EXPECT_TRUE(collect_replay_participants({}, prefixed()).empty());
  EXPECT_TRUE(collect_replay_participants({nullptr, &blank, &bodyless}, prefixed()).empty());
}

TEST(ReplayParticipants, TimeframeMinutesSecondsAndChartIdFallBack) {
  // A panel's timeframe text and stored minutes go in; the normalised text, minutes and seconds
  // are expected out.
  struct Case {
    std::string timeframe;
    std::optional<int> minutes;
    std::string want_timeframe;
    qint64 want_minutes;
    qint64 want_seconds;
  };
  // Seconds follow the timeframe text, not the stored minutes: "M15" with 0 minutes still gives
  // 900 s while its minutes become 1, so the two fields can disagree. Only absent minutes are
  // worked out from the seconds, as in 14,400 / 60 = 240 for H4.
  const Case cases[] = {
      {" h4 ", std::nullopt, "H4", 240, 14'400},  // minutes unreadable: from the seconds
      {"H1", 60, "H1", 60, 3'600},
      {"X7", std::nullopt, "X7", 1, 60},  // not in the table: 60 s
      {"", std::nullopt, "M1", 1, 60},
      {"M15", 0, "M15", 1, 900},  // minutes stored as at least 1
  };
  TableView view;
  for (const Case& c : cases) {
    TablePanel panel{&view, "EURUSD", c.timeframe, c.minutes, 12};
    const auto got = collect_replay_participants({&panel}, {});
    ASSERT_EQ(got.size(), 1u) << c.timeframe;
    EXPECT_EQ(got[0].timeframe, c.want_timeframe);
    EXPECT_EQ(got[0].timeframe_minutes, c.want_minutes) << c.timeframe;
    EXPECT_EQ(got[0].timeframe_seconds, c.want_seconds) << c.timeframe;
    EXPECT_EQ(got[0].chart_id, 12);
    EXPECT_TRUE(got[0].local_timestamps.empty());  // the view's times could not be read
  }
}

// An empty rule, a rule that throws and one that returns blanks must all leave the chart usable
// under its upper-cased display symbol; the exception must not escape the collector.
TEST(ReplayParticipants, FullSymbolFallsBackToTheDisplaySymbol) {
  TableView view;
  TablePanel panel{&view, "eurusd", "M1", 1, 1};
  const std::pair<FullSymbolFor, std::string> cases[] = {
      {{}, "EURUSD"},
      {[](const std::string&) -> std::string { throw std::runtime_error("no exchange"); }, "EURUSD"},
      {[](const std::string&) { return std::string("  "); }, "EURUSD"},
      {prefixed(), "FX:EURUSD"},
  };
  for (const auto& [rule, want] : cases) {
    const auto got = collect_replay_participants({&panel}, rule);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].full_symbol, want);
  }
}

// Timeframe text and full symbol keep their defaults here, which the label checks further down
// build on.
ReplayParticipant chart(int panel_idx, qint64 seconds, std::vector<qint64> times) {
  ReplayParticipant p;
  p.panel_idx = panel_idx;
  p.symbol = "EURUSD";
  p.timeframe_seconds = seconds;
  p.local_timestamps = std::move(times);
  return p;
}

TEST(ReplayClockTest, BuildsFromTheBaseChartsTimesInTheWindow) {
  // A horizon of 0 sets no upper limit; any other horizon is inclusive, so 220 keeps the bar at
  // 220 and drops the one at 280.
  struct Case {
    const char* name;
    std::vector<ReplayParticipant> charts;
    qint64 start, horizon;
    std::vector<qint64> timeline;
    int index;
    qint64 current;
  };
  // With start 130 the bar at 100 falls out and the clock opens on 160. When no bar lies in the
  // window, the whole timeline stays and the index rests on the last bar before the start: 160 for
  // a start of 500. Panels 0 and 2 tie at 300 s, and panel 0 wins although it is listed second.
  const Case cases[] = {
      {"from the start on", {chart(0, 60, {100, 160, 220})}, 130, 0, {160, 220}, 0, 160},
      {"nothing in the window", {chart(0, 60, {100, 160})}, 500, 600, {100, 160}, 1, 160},
      {"no times: the start alone", {chart(0, 60, {})}, 500, 0, {500}, 0, 500},
      {"horizon bounds it", {chart(0, 60, {100, 160, 220, 280})}, 100, 220, {100, 160, 220}, 0, 100},
      {"lowest panel among equals",
       {chart(2, 300, {600, 900}), chart(0, 300, {300, 600, 1200}), chart(1, 3'600, {0, 3'600})},
       300,
       0,
       {300, 600, 1200},
       0,
       300},
      {"fewest seconds, 0 counting as 60",
       {chart(0, 0, {60, 120}), chart(1, 120, {120, 240})},
       60,
       0,
       {60, 120},
       0,
       60},
      {"no chart", {}, 500, 0, {}, 0, 0},
  };
  for (const Case& c : cases) {
    const ReplayClock clock = ReplayClock::from_participants(c.charts, c.start, c.horizon);
    EXPECT_EQ(clock.timeline, c.timeline) << c.name;
    EXPECT_EQ(clock.index, c.index) << c.name;
    EXPECT_EQ(clock.current_time(), c.current) << c.name;
  }
}

// A step returns whether the clock moved; a refused step leaves the index where it was, so callers
// can use the result to detect either end.
TEST(ReplayClockTest, StepsStopAtBothEnds) {
  ReplayClock clock = ReplayClock::from_participants({chart(0, 60, {100, 160, 220})}, 100, 0);
  EXPECT_FALSE(clock.step_back());
  EXPECT_EQ(clock.index, 0);
  EXPECT_TRUE(clock.step_forward());
  EXPECT_TRUE(clock.step_forward());
  EXPECT_EQ(clock.current_time(), 220);
  EXPECT_FALSE(clock.step_forward());
  EXPECT_EQ(clock.index, 2);
  EXPECT_TRUE(clock.step_back());
  EXPECT_EQ(clock.current_time(), 160);

  // Without bar times the timeline is the start alone, which is both first and last entry, so
  // neither direction can move.
  ReplayClock lone = ReplayClock::from_participants({chart(0, 60, {})}, 500, 0);
  EXPECT_FALSE(lone.step_forward());
  EXPECT_FALSE(lone.step_back());
  ReplayClock empty;
  EXPECT_FALSE(empty.step_forward());
  EXPECT_FALSE(empty.step_back());
  EXPECT_EQ(empty.current_time(), 0);
}

TEST(ReplayRecords, LabelsAndFailureLinesNameTheChart) {
  ReplayParticipant p = chart(0, 60, {});
  // An empty reason reads as "missing data", and a first local time of 0 prints as "-".
  ReplayFailure failure{p, "", 100, 200, 0, 200};
  EXPECT_EQ(failure.message_line(), "EURUSD M1: missing data (local - -> 200)");
  failure.reason = "missing start candle";
  failure.local_first_time = 160;
  EXPECT_EQ(failure.message_line(), "EURUSD M1: missing start candle (local 160 -> 200)");

  // The label falls back from symbol to full symbol to "UNKNOWN", and a blank timeframe reads as
  // M1.
  p.symbol.clear();
  p.full_symbol = "FX:EURUSD";
  p.timeframe = " ";
  EXPECT_EQ(p.label(), "FX:EURUSD M1");
  p.full_symbol.clear();
  EXPECT_EQ(p.label(), "UNKNOWN M1");

  ReplayAvailabilityResult result;
  // One participant comes back per failure, in the order of the failures.
  result.failures = {failure, ReplayFailure{chart(3, 60, {}), "x"}};
  const auto missing = result.missing_participants();
  ASSERT_EQ(missing.size(), 2u);
  EXPECT_EQ(missing[1].panel_idx, 3);

  // These texts are pinned by hand, so a new state needs its own row here to be checked.
  const std::pair<ReplaySessionState, const char*> states[] = {
      {ReplaySessionState::idle, "idle"},         {ReplaySessionState::armed, "armed"},
      {ReplaySessionState::checking, "checking"}, {ReplaySessionState::ready, "ready"},
      {ReplaySessionState::playing, "playing"},   {ReplaySessionState::paused, "paused"},
      {ReplaySessionState::failed, "failed"},     {ReplaySessionState::stopped, "stopped"},
  };
  for (const auto& [state, text] : states) EXPECT_EQ(replay_session_state_text(state), text);

  // A session with no datasets answers a lookup with null instead of throwing, so callers must
  // test the pointer.
  ReplayPreparedSession session;
  EXPECT_EQ(session.dataset_for(0), nullptr);
}

}  // namespace participants_clock_test

}  // namespace vantrel::chart_replay
