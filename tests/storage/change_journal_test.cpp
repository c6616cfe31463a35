// The change journals: what they answer, and that every writer of
// `candles`, on any connection, reaches the rows journal at its commit and
// never before it, or else makes it answer "unknown".
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

#include "storage/candle_changed_rows.h"
#include "storage/change_journal.h"
#include "storage/chart_cache_store_v2.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/bar_fixtures.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace change_journal_test {

using Span = ChangeJournal::Span;
using test::bar_run;
using test::make_bar;

constexpr qint64 kNow = 1'710'460'800;  // 2024-03-15 00:00:00 UTC
constexpr qint64 kT = kNow - 86'400;
// The journal marks a span with an open end by the limits of qint64: a prune has no lower bound
// and a delete after a time has no upper one.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

TEST(ChangeJournal, AnswersThePairsChangesAfterAPositionOrThatItCannotTell) {
  // This journal holds three entries, so the fourth record below pushes out the first. A reader
  // who starts before that lost entry gets no answer, even though a later EURUSD M1 entry is still
  // held.
  ChangeJournal journal(3);
  const qint64 start = journal.position();
  journal.record("FX:EURUSD", "M1", {300, 100}, 3);
  journal.record("FX:GBPUSD", "M1", {100, 200}, 2);
  const qint64 middle = journal.position();
  journal.record("FX:EURUSD", "M1", {500, 500});
  journal.record("FX:EURUSD", "H1", {0, 3600});

  // Never narrower than the truth: the oldest entry is gone, so from the start nothing is known.
  EXPECT_FALSE(journal.changed_since("FX:EURUSD", "M1", start));
  const auto after = journal.changed_since("FX:EURUSD", "M1", middle);
  ASSERT_TRUE(after);
  // The H1 entry for the same symbol stays out, since changes are kept by symbol and timeframe
  // together. The one row comes from a record call that gave no count.
  EXPECT_EQ(after->spans, (std::vector<Span>{{500, 500}}));
  EXPECT_EQ(after->rows, 1);
  EXPECT_EQ(after->position, journal.position());
  EXPECT_TRUE(journal.changed_since("FX:GBPUSD", "M1", middle)->spans.empty());
  EXPECT_TRUE(journal.changed_since("FX:EURUSD", "M1", journal.position())->spans.empty());

  // An unknown entry counts against every pair, so GBPUSD loses its answer although nothing was
  // recorded for it by name. A reader who starts from the position after it gets answers again.
  const qint64 before_unknown = journal.position();
  journal.record_unknown();
  EXPECT_FALSE(journal.changed_since("FX:GBPUSD", "M1", before_unknown));
  const auto since = journal.changed_since("FX:GBPUSD", "M1", journal.position());
  ASSERT_TRUE(since);
  EXPECT_TRUE(since->spans.empty());
}

class CandleRowChangesTest : public test::StoreFixture {
 protected:
  // kNow is in seconds and the fixture takes milliseconds.
  CandleRowChangesTest() : StoreFixture(kNow * 1000) {}
};

// Each write of the table, through the store, the chart cache's connection
// or a bare one: the spans and rows it leaves in the journal, or nothing
// when the journal must answer that it cannot tell.
TEST_F(CandleRowChangesTest, EveryWriteReachesTheJournalAtItsCommit) {
  // The cache opens its own connection to the store's file, and both report to the one journal
  // behind candle_row_changes().
  ChartCacheStoreV2 cache(path());
  struct Case {
    const char* name;
    std::function<void()> write;
    std::optional<std::vector<Span>> spans;  // nothing: unknown
    qint64 rows = 0;
  };
  const std::vector<Bar> three = bar_run(kT, 3);
  std::vector<Bar> one_changed = three;
  one_changed[1].close += 0.001;
  // The cases run in this order on one table, and each builds on the rows the last one left. Three
  // rows go in, the delete takes kT + 120, the prune takes kT, and the clear takes the remaining
  // kT + 60. Moving or removing a case changes the counts of those after it.
  const std::vector<Case> cases = {
      {"a plain write", [&] { ASSERT_TRUE(store->upsert_bars("FX:EURUSD", "M1", three).ok); },
       std::vector<Span>{{kT, kT + 120}}, 3},
      {"a changed-rows write of rows stored as they are",
       [&] { ASSERT_EQ(upsert_changed_bars(*store, "FX:EURUSD", "M1", three).data, 0); },
       std::vector<Span>{}},
      {"a changed-rows write of one changed row",
       [&] { ASSERT_EQ(upsert_changed_bars(*store, "FX:EURUSD", "M1", one_changed).data, 1); },
       std::vector<Span>{{kT + 60, kT + 60}}, 1},
      {"a delete after a time",
       [&] { ASSERT_EQ(store->delete_bars_after("FX:EURUSD", "M1", kT + 60).data, 1); },
       std::vector<Span>{{kT + 61, kMax}}, 1},
      {"a prune", [&] { ASSERT_EQ(store->prune_keep_last("FX:EURUSD", "M1", 1).data, 1); },
       std::vector<Span>{{kMin, kT + 59}}, 1},
      {"a cleared pair", [&] { ASSERT_TRUE(store->clear_symbol_timeframe_history("FX:EURUSD", "M1").ok); },
       std::vector<Span>{{kMin, kMax}}, 1},
      {"a refused write, rolled back",
       [&] {
         // The trigger must be dropped again here, or the later cases that insert candles would
         // fail too.
         refuse_writes("candles");
         EXPECT_FALSE(store->upsert_bars("FX:EURUSD", "M1", three).ok);
         exec("DROP TRIGGER refuse_candles_INSERT");
       },
       std::vector<Span>{}},
      {"the chart cache's batch, at its commit",
       [&] {
         // The inner mark shows that the open batch leaves no trace yet. The loop's own check then
         // finds the three rows, because they are recorded at the commit.
         const qint64 mark = candle_row_changes().position();
         ASSERT_TRUE(cache.upsert_bars("FX:EURUSD", "M1", three, false).ok);
         EXPECT_TRUE(candle_row_changes().changed_since("FX:EURUSD", "M1", mark)->spans.empty());
         ASSERT_TRUE(cache.commit().ok);
       },
       std::vector<Span>{{kT, kT + 120}}, 3},
      {"the chart cache's replaced pair",
       [&] { ASSERT_TRUE(cache.replace_pair("FX:EURUSD", "M1", bar_run(kT, 2)).ok); },
       std::vector<Span>{{kMin, kMax}}, 5},
      {"a write nobody noted", [&] { exec("UPDATE candles SET c = c + 1 WHERE symbol = 'FX:EURUSD'"); },
       std::nullopt},
      {"off-grid bars",
       [&] {
         // This bare update already makes the journal answer unknown, so the delete is measured
         // from a mark taken after it. The opening times end up 7 seconds off the 60-second grid,
         // which makes both remaining rows off-grid.
         exec("UPDATE candles SET broker_open_ts = t + 7, source = 'dp' WHERE symbol = 'FX:EURUSD'");
         const qint64 settled = candle_row_changes().position();
         EXPECT_EQ(store->delete_off_grid_bars("dp", {{"M1", 60}}), 2);
         EXPECT_FALSE(candle_row_changes().changed_since("FX:EURUSD", "M1", settled));
       },
       std::nullopt},
      {"the whole table cleared", [&] { ASSERT_TRUE(store->clear_all_candle_cache().ok); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qint64 before = candle_row_changes().position();
    // A failed ASSERT inside a write returns from that lambda only, so the checks below still run
    // for the case.
    c.write();
    const auto changes = candle_row_changes().changed_since("FX:EURUSD", "M1", before);
    if (!c.spans) {
      EXPECT_FALSE(changes);
      continue;
    }
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->spans, *c.spans);
    EXPECT_EQ(changes->rows, c.rows);
    // A write to one pair must not show up as a change of another.
    EXPECT_TRUE(candle_row_changes().changed_since("FX:GBPUSD", "M1", before)->spans.empty());
  }
}

}  // namespace change_journal_test
}  // namespace vantrel
