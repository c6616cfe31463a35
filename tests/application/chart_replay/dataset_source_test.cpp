// Replay datasets over a real store and offscreen chart views that hold part
// of the bars: the rows' precedence, the timeline's half-open Store read,
// and extensions as the replay clock steps on.
#include <gtest/gtest.h>

#include <algorithm>

#include "application/chart_replay/dataset_source.h"
#include "replay_charts_fixture.h"

namespace vantrel::chart_replay {

namespace dataset_source_test {

using test::minute;

// Both ends count in minutes and the last is left out, so minutes(2'000, 4'000) ends at minute
// 3999.
std::vector<qint64> minutes(qint64 first, qint64 last) {
  std::vector<qint64> out;
  for (qint64 i = first; i < last; ++i) out.push_back(minute(i));
  return out;
}

// Appends the parts as given, neither sorting nor dropping duplicates. To match a dataset's
// timestamps they must be passed oldest first and must not overlap.
std::vector<qint64> joined(std::initializer_list<std::vector<qint64>> parts) {
  std::vector<qint64> out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// The result points into the dataset's own bars, so it must not outlive them. It is null when no
// bar has exactly this time; callers that dereference it at once rely on the bar being there.
const Bar* bar_at(const ReplayPreparedDataset& dataset, qint64 time) {
  const auto it = std::find_if(dataset.bars.begin(), dataset.bars.end(),
                               [time](const Bar& bar) { return bar.time == time; });
  return it != dataset.bars.end() ? &*it : nullptr;
}

// The flat price of 2.0 marks a row's origin: the Store's bars open below it, and these carry no
// broker time.
std::vector<Bar> view_bars(qint64 first, qint64 last) {
  std::vector<Bar> bars;
  for (qint64 i = first; i < last; ++i) bars.push_back(vantrel::test::make_bar(minute(i), 2.0));
  return bars;
}

// The Store holds M1 minutes 1000-1199 and 1900-4000; the first view holds
// minutes 1670-1699, which the Store lacks, and 1950-2050, which it has.
class ReplayDatasets : public test::ReplayChartsTest {
 protected:
  // Both constants are minute counts, not timestamps, and go through minute() before use.
  static constexpr qint64 kStart = 2'000;
  static constexpr qint64 kHorizon = 4'000;

  void SetUp() override {
    ReplayChartsTest::SetUp();
    store_bars("EURUSD", "M1", test::stored_bars(minute(1'000), minute(1'200), 60));
    // The end is exclusive, so 4'001 puts the bar of minute 4000 in the Store. The horizon tests
    // need it there: its absence from a dataset then comes from the read, not from missing data.
    store_bars("EURUSD", "M1", test::stored_bars(minute(1'900), minute(4'001), 60));
    std::vector<Bar> bars = view_bars(1'670, 1'700);
    const std::vector<Bar> later = view_bars(1'950, 2'051);
    bars.insert(bars.end(), later.begin(), later.end());
    add_chart("EURUSD", "M1", bars);
    source = ReplayDataSource(store.get());
  }

  // Starts without a store and is replaced at the end of SetUp, once the bars and the first chart
  // are in place.
  ReplayDataSource source{nullptr};
};

TEST_F(ReplayDatasets, CountsComeFromTheViewsDefaults) {
  const ReplayDatasetSpec spec = ReplayDataSource::spec_for(participants()[0], minute(kStart), 0);
  // These counts explain the minutes expected below: from start 2000, 2000 - 340 = 1660 and 2000 +
  // 920 = 2920.
  EXPECT_EQ(spec.context_bars, 340);
  EXPECT_EQ(spec.forward_bars, 920);
  EXPECT_EQ(spec.prefetch_bars, 280);
  EXPECT_EQ(spec.horizon_time, minute(kStart));  // no horizon: the start
}

TEST_F(ReplayDatasets, StoreRowsWinAndEveryRowSourceStays) {
  const ReplayPreparedSession session =
      source.prepare_session(participants(), minute(kStart), minute(kHorizon));
  const ReplayDatasetPtr dataset = session.dataset_for(0);
  ASSERT_TRUE(dataset);
  // Compares the pointers: the session and the source hand out the same dataset, not equal copies.
  EXPECT_EQ(source.dataset_for(0), dataset);
  EXPECT_EQ(dataset->panel_idx(), 0);

  // The context page reaches past the gap; the view fills what the Store lacks.
  EXPECT_EQ(dataset->timestamps(),
            joined({minutes(1'000, 1'200), minutes(1'670, 1'700), minutes(1'900, 2'920)}));
  // At a time both hold, the Store's row with its broker time.
  const Bar* both = bar_at(*dataset, minute(2'000));
  ASSERT_TRUE(both);
  // The stored bars' broker time runs 7,200 seconds, two hours, ahead of their own time.
  EXPECT_EQ(both->broker_open_ts, minute(2'000) + 7'200);
  EXPECT_LT(both->open, 2.0);
  const Bar* view_only = bar_at(*dataset, minute(1'680));
  ASSERT_TRUE(view_only);
  EXPECT_EQ(view_only->broker_open_ts, 0);
  EXPECT_DOUBLE_EQ(view_only->open, 2.0);

  // The timeline runs to the horizon, whose Store bar the half-open read leaves out.
  EXPECT_EQ(dataset->timeline, minutes(2'000, 4'000));
  // The bound comes from the count, 2000 - 340, and not from the oldest row, which is minute 1000.
  // The Store has only 100 + 200 = 300 bars before the start, fewer than 340, so all of them are
  // in the rows.
  EXPECT_EQ(dataset->loaded_from, minute(1'660));
  // An exclusive bound: 2000 + 920 = 2920, while the last row is minute 2919. The horizon at 4000
  // lies further on, hence has_more.
  EXPECT_EQ(dataset->loaded_until, minute(2'920));
  EXPECT_TRUE(dataset->has_more);

  EXPECT_EQ(source.participant_with_timeline(participants()[0]).local_timestamps, dataset->timeline);
  // No dataset was prepared for panel 5, so its participant comes back with its timestamps
  // untouched and its cursor yields null.
  ReplayParticipant stranger = participants()[0];
  stranger.panel_idx = 5;
  EXPECT_EQ(source.participant_with_timeline(stranger).local_timestamps, stranger.local_timestamps);
  EXPECT_EQ(source.ensure_cursor(5, minute(3'000)), nullptr);
  source.reset();
  EXPECT_EQ(source.dataset_for(0), nullptr);
}

TEST_F(ReplayDatasets, TheHorizonBarComesOnlyFromAViewThatHoldsIt) {
  // Becomes panel 1. Its bars at 2095-2099 overlap the timeline read from the Store, and 2100 is
  // the horizon itself.
  add_chart("EURUSD", "M1", view_bars(2'095, 2'101));
  const ReplayPreparedSession session = source.prepare_session(participants(), minute(kStart), minute(2'100));
  const ReplayDatasetPtr without = session.dataset_for(0);
  const ReplayDatasetPtr with = session.dataset_for(1);
  ASSERT_TRUE(without && with);
  EXPECT_EQ(without->timeline.back(), minute(2'099));
  EXPECT_EQ(without->bars.back().time, minute(2'099));
  EXPECT_FALSE(without->has_more);
  EXPECT_EQ(with->timeline.back(), minute(2'100));
  EXPECT_EQ(with->bars.back().time, minute(2'100));
  // The Store holds minute 2100 too, but the price of 2.0 shows that this row is the view's. At
  // 2095, inside the half-open range, the Store's row still wins.
  EXPECT_DOUBLE_EQ(with->bars.back().open, 2.0);
  EXPECT_EQ(bar_at(*with, minute(2'095))->broker_open_ts, minute(2'095) + 7'200);
  // 2000 + 920 would be 2920; the horizon caps it at 2100, so nothing is left to load.
  EXPECT_EQ(with->loaded_until, minute(2'100));
  EXPECT_FALSE(with->has_more);
}

TEST_F(ReplayDatasets, AHorizonAtTheStartLoadsNothingMore) {
  const ReplayPreparedSession session =
      source.prepare_session(participants(), minute(kStart), minute(kStart));
  const ReplayDatasetPtr dataset = session.dataset_for(0);
  ASSERT_TRUE(dataset);
  // A half-open range from 2000 to 2000 is empty, yet the timeline keeps the start's minute, which
  // the view holds.
  EXPECT_EQ(dataset->timeline, std::vector<qint64>{minute(kStart)});
  EXPECT_EQ(dataset->loaded_until, minute(kStart));
  EXPECT_FALSE(dataset->has_more);
  EXPECT_EQ(source.ensure_cursor(0, minute(kStart)), dataset);
}

TEST_F(ReplayDatasets, SteppingPastThePrefetchThresholdExtendsOverTheHeldBars) {
  source.prepare_session(participants(), minute(kStart), minute(kHorizon));
  // The clock is built from the participant's timestamps, so the dataset's timeline has to be put
  // in first for it to step through to the horizon.
  const ReplayParticipant chart = source.participant_with_timeline(participants()[0]);
  ReplayClock clock = ReplayClock::from_participants({chart}, minute(kStart), minute(kHorizon));
  ReplayDatasetPtr held = source.dataset_for(0);
  std::vector<qint64> grown_at;
  while (clock.step_forward()) {
    const ReplayDatasetPtr now = source.ensure_cursor(0, clock.current_time());
    ASSERT_TRUE(now);
    // An unchanged pointer means no extension happened at this step.
    if (now == held) continue;
    grown_at.push_back(clock.current_time());
    // Every bar held before is still there, the new ones after it.
    const std::vector<qint64> before = held->timestamps();
    const std::vector<qint64> after = now->timestamps();
    // std::includes needs both ranges sorted, so this also relies on timestamps() being ascending.
    EXPECT_TRUE(std::includes(after.begin(), after.end(), before.begin(), before.end()));
    EXPECT_GT(after.size(), before.size());
    // An extension moves only the loaded end; the timeline was complete from the start, so the
    // clock built on it stays valid.
    EXPECT_EQ(now->timeline, held->timeline);
    EXPECT_EQ(now->loaded_from, held->loaded_from);
    held = now;
  }
  // Thresholds 280 bars before the loaded end: 2920 - 280, then 3840 - 280.
  EXPECT_EQ(grown_at, (std::vector<qint64>{minute(2'640), minute(3'560)}));
  EXPECT_EQ(held->timestamps(),
            joined({minutes(1'000, 1'200), minutes(1'670, 1'700), minutes(1'900, 4'000)}));
  // The second extension would reach 3840 + 920 = 4760 and is capped at the horizon, which is why
  // no third one follows.
  EXPECT_EQ(held->loaded_until, minute(4'000));
  EXPECT_FALSE(held->has_more);
  EXPECT_EQ(bar_at(*held, minute(3'900))->broker_open_ts, minute(3'900) + 7'200);
}

TEST_F(ReplayDatasets, WithoutAStoreTheViewsBarsAlone) {
  ReplayDataSource views_only(nullptr);
  const ReplayDatasetPtr dataset =
      views_only.prepare_session(participants(), minute(kStart), minute(kHorizon)).dataset_for(0);
  ASSERT_TRUE(dataset);
  EXPECT_EQ(dataset->timestamps(), joined({minutes(1'670, 1'700), minutes(1'950, 2'051)}));
  // With no Store to read, the timeline stops at the view's last bar, minute 2050, well short of
  // the horizon; has_more stays true all the same.
  EXPECT_EQ(dataset->timeline, minutes(2'000, 2'051));
  EXPECT_TRUE(dataset->has_more);
  // Nothing to load further: the same dataset.
  EXPECT_EQ(views_only.ensure_cursor(0, minute(2'900)), dataset);
}

}  // namespace dataset_source_test

}  // namespace vantrel::chart_replay
