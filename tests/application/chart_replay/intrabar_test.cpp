// The forming candle of a higher-timeframe chart at the replay cursor, the
// series that serves it per step, and the lowest-timeframe and index rules.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "application/chart_replay/intrabar.h"

namespace vantrel::chart_replay {

namespace intrabar_test {

constexpr qint64 S = 1'698'998'400;  // an hour's open
constexpr qint64 H1 = 3'600;

// The one-minute row of minute i of the hour: prices rising a cent a minute.
Bar row(int i) {
  Bar bar;
  bar.time = S + 60 * i;
  bar.open = 1.0 + 0.01 * i;
  bar.high = bar.open + 0.005;
  bar.low = bar.open - 0.003;
  bar.close = bar.open + 0.002;
  bar.volume = 1.0 + i;
  return bar;
}

std::vector<Bar> rows(int first, int last) {
  std::vector<Bar> out;
  for (int i = first; i <= last; ++i) out.push_back(row(i));
  return out;
}

Bar target() {
  Bar bar;
  bar.time = S;
  bar.broker_open_ts = S + 7'200;
  bar.open = 0.9;
  bar.high = 2.0;
  bar.low = 0.5;
  bar.close = 1.7;
  bar.volume = 999.0;
  bar.source = "dp";
  return bar;
}

// Both roads give the same candle: the one-off build and the session's series.
std::optional<PartialCandle> both(const std::vector<Bar>& base, qint64 cursor, const Bar& t = target()) {
  const auto built = build_partial_candle(t, base, cursor, H1);
  const auto stepped = IntrabarSeries::from_rows(base).partial_candle(t, cursor, H1);
  EXPECT_EQ(built.has_value(), stepped.has_value()) << cursor;
  if (built && stepped) {
    EXPECT_EQ(built->bar, stepped->bar) << cursor;
    EXPECT_EQ(built->status, stepped->status) << cursor;
  }
  return built;
}

TEST(PartialCandle, FormsFromTheRowsUpToTheCursor) {
  const std::vector<Bar> hour = rows(0, 59);
  struct Case {
    qint64 cursor;
    int last_row;
    const char* status;
  };
  const Case cases[] = {
      {S, 0, "current"},          {S + 60, 1, "current"},    {S + 119, 1, "current"},
      {S + 3'540, 59, "current"},  // the hour's last row counts, its last second has not come
      {S + 3'599, 59, "closed"},  {S + 9'000, 59, "closed"},
  };
  for (const Case& c : cases) {
    const auto candle = both(hour, c.cursor);
    ASSERT_TRUE(candle) << c.cursor;
    const Bar& b = candle->bar;
    EXPECT_EQ(b.time, S);
    EXPECT_DOUBLE_EQ(b.open, row(0).open);
    EXPECT_DOUBLE_EQ(b.high, row(c.last_row).high);
    EXPECT_DOUBLE_EQ(b.low, row(0).low);
    EXPECT_DOUBLE_EQ(b.close, row(c.last_row).close);
    double volume = 0;
    for (int i = 0; i <= c.last_row; ++i) volume += *row(i).volume;
    EXPECT_DOUBLE_EQ(*b.volume, volume);
    EXPECT_EQ(candle->status, c.status) << c.cursor;
    EXPECT_EQ(b.confirmed, std::string(c.status) == "closed");
    EXPECT_EQ(b.source, PARTIAL_CANDLE_SOURCE);
    EXPECT_EQ(b.broker_open_ts, S + 7'200);  // the target's other fields stay
  }
}

TEST(PartialCandle, MissingRowsAndFieldsFallBack) {
  // The hour's first two minutes are missing: the target's own open.
  auto late = both(rows(2, 5), S + 300);
  ASSERT_TRUE(late);
  EXPECT_DOUBLE_EQ(late->bar.open, 0.9);
  EXPECT_DOUBLE_EQ(late->bar.low, 0.9);
  EXPECT_DOUBLE_EQ(late->bar.high, row(5).high);

  // A row without a high: its open stands in; a row without a close closes at the open.
  std::vector<Bar> odd = rows(0, 1);
  odd[1].high = 0.0;
  odd[1].close = 0.0;
  odd[1].volume.reset();
  auto candle = both(odd, S + 60);
  ASSERT_TRUE(candle);
  EXPECT_DOUBLE_EQ(candle->bar.high, std::max(row(0).high, row(1).open));
  EXPECT_DOUBLE_EQ(candle->bar.close, row(0).open);
  EXPECT_DOUBLE_EQ(*candle->bar.volume, *row(0).volume);

  // Without a target open the first row's open is taken.
  Bar no_open = target();
  no_open.open = 0.0;
  auto from_rows = both(rows(2, 3), S + 180, no_open);
  ASSERT_TRUE(from_rows);
  EXPECT_DOUBLE_EQ(from_rows->bar.open, row(2).open);
}

TEST(PartialCandle, NothingOutsideTheTargetBar) {
  // Rows of the next hour never count, whatever the cursor.
  std::vector<Bar> next = rows(60, 70);
  EXPECT_FALSE(both(next, S + 5'000));
  std::vector<Bar> spill = rows(58, 62);
  auto candle = both(spill, S + 5'000);
  ASSERT_TRUE(candle);
  EXPECT_DOUBLE_EQ(candle->bar.close, row(59).close);
  EXPECT_DOUBLE_EQ(*candle->bar.volume, *row(58).volume + *row(59).volume);

  EXPECT_FALSE(both(rows(0, 59), S - 1));  // cursor before the bar
  Bar timeless = target();
  timeless.time = 0;
  EXPECT_FALSE(both(rows(0, 59), S + 60, timeless));
  EXPECT_FALSE(both(rows(2, 5), S + 60));  // the cursor comes before any row
  EXPECT_FALSE(both({}, S + 60));
}

TEST(PartialCandle, RowsOutOfOrderAreSortedOnce) {
  std::vector<Bar> shuffled = {row(2), row(0), row(1)};
  Bar timeless = row(1);
  timeless.time = 0;
  shuffled.push_back(timeless);
  const IntrabarSeries series = IntrabarSeries::from_rows(shuffled);
  EXPECT_EQ(series.times, (std::vector<qint64>{S, S + 60, S + 120}));
  const auto candle = both(shuffled, S + 120);
  ASSERT_TRUE(candle);
  EXPECT_DOUBLE_EQ(candle->bar.close, row(2).close);
}

ReplayParticipant chart(int panel_idx, std::string timeframe, qint64 seconds) {
  ReplayParticipant p;
  p.panel_idx = panel_idx;
  p.timeframe = std::move(timeframe);
  p.timeframe_seconds = seconds;
  return p;
}

TEST(ReplayTimeframes, LowestTimeframeAndIndexForTime) {
  EXPECT_EQ(lowest_timeframe({}).timeframe, "M1");
  EXPECT_EQ(lowest_timeframe({}).seconds, 60);
  const ReplayTimeframe m15 = lowest_timeframe({chart(1, "H1", 3'600), chart(0, "m15 ", 900)});
  EXPECT_EQ(m15.timeframe, "M15");
  EXPECT_EQ(m15.seconds, 900);
  const ReplayTimeframe unread = lowest_timeframe({chart(0, "", 0)});
  EXPECT_EQ(unread.timeframe, "M1");
  EXPECT_EQ(unread.seconds, 60);

  EXPECT_EQ(index_for_time({}, 100), -1);
  EXPECT_EQ(index_for_time({0, -5}, 100), -1);
  EXPECT_EQ(index_for_time({100, 200}, 50), 0);
  EXPECT_EQ(index_for_time({100, 200}, 150), 0);
  EXPECT_EQ(index_for_time({100, 200}, 200), 1);
  EXPECT_EQ(index_for_time({200, 100, 200}, 250), 1);
}

}  // namespace intrabar_test

}  // namespace vantrel::chart_replay
