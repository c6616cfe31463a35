/*
 * Drives the candle store's writes, reads and deletes with the clock fixed at one instant, and
 * compares the rows left in the table as well as what the calls answer. Writes normalise bars
 * first: milliseconds become seconds, blanks take defaults and future times are dropped. The
 * changed-rows write has the plain write as its model: both start from equal rows in separate
 * pairs and must end with equal rows. Rows read ahead on another connection may serve that write
 * only while the file is as they saw it. The forming bar is kept apart from history and merged in
 * on reading.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "core/clock.h"
#include "domain/bar_json.h"
#include "infrastructure/storage/candle_write_repository.h"
#include "storage/candle_changed_rows.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/bar_fixtures.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace candle_store_test {

using test::bar_run;
using test::make_bar;
using test::times_of;

constexpr qint64 kNow = 1'710'460'800;  // 2024-03-15 00:00:00 UTC

class CandleStoreTest : public test::StoreFixture {
 protected:
  // The fixture's clock counts milliseconds. The cutoffs and ages in the tests are measured from
  // this instant.
  CandleStoreTest() : StoreFixture(kNow * 1000) {}

  // ASSERT cannot be used in a function that returns a value, so a failed read is recorded and the
  // test goes on with the data it got.
  std::vector<Bar> bars(const char* symbol = ":EURUSD", const char* tf = "M1") {
    auto r = store->get_bars(symbol, tf);
    EXPECT_TRUE(r.ok) << r.error;
    return r.data;
  }
  // Every column of the pair's rows, through quote() where NULL and 0 differ.
  std::vector<std::string> rows(const char* symbol) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      std::vector<std::string> out;
      // The symbol is left out so that rows of different pairs can be compared, and the order by t
      // makes the lists line up. The 12 in the loop is the number of columns selected here; change
      // both together.
      auto st = db.prepare(
          "SELECT t, broker_open_ts, open_time_utc, close_time_utc, broker_open_time, quote(o), quote(h), "
          "quote(l), quote(c), quote(v), confirmed, source FROM candles WHERE symbol = ? ORDER BY t");
      st.bind_text(1, symbol);
      while (st.step()) {
        std::string row;
        for (int i = 0; i < 12; ++i) row += st.column_text(i) + "|";
        out.push_back(row);
      }
      return out;
    });
  }
};

TEST_F(CandleStoreTest, FutureBarsAreLeftOutAndListed) {
  // The cutoff lies two bars ahead of the clock: 2 x 60 for M1, 2 x 604,800 for W1. A timeframe
  // the store does not know gets the 120 of M1.
  EXPECT_EQ(store->_future_cutoff_t("M1"), kNow + 120);
  EXPECT_EQ(store->_future_cutoff_t("W1"), kNow + 1'209'600);
  EXPECT_EQ(store->_future_cutoff_t("X7"), kNow + 120);

  // A bar exactly at the cutoff is kept and one a second later is not. A time in milliseconds
  // reads as far in the future and is dropped the same way.
  const std::vector<Bar> input{make_bar(kNow + 60), make_bar(kNow + 120), make_bar(kNow + 121),
                               make_bar(kNow * 1000)};
  const auto plan = build_candle_write_plan(":EURUSD", "M1", input, store->_future_cutoff_t("M1"), 60);
  EXPECT_EQ(plan.dropped_future_times, (std::vector<qint64>{kNow + 121, kNow * 1000}));

  // Dropped bars do not fail the call; they are only missing from the count.
  auto written = store->upsert_bars(" :eurusd ", "m1", input);
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_EQ(written.data, 2);
  EXPECT_EQ(times_of(bars()), (std::vector<qint64>{kNow + 60, kNow + 120}));

  // With the clock at zero the cutoff is 0, not 120.
  ManualClock stopped(0);
  CandleStoreOptions options;
  options.clock = &stopped;
  CandleStore no_clock(dir.filePath("other.sqlite"), options);
  EXPECT_EQ(no_clock._future_cutoff_t("M1"), 0);
}

TEST_F(CandleStoreTest, RowsTakeTheirDefaultsAndSecondsFromMilliseconds) {
  // Blank fields take their defaults: the open time comes from the bar's own time, the volume
  // becomes 0 and a source of spaces counts as none. A missing broker time stays 0 and is not made
  // up.
  Bar plain = make_bar(kNow - 600);
  plain.open_time_utc = 0;
  plain.volume.reset();
  plain.source = "  ";
  // Times given in milliseconds are cut to seconds, while the broker's text is only trimmed.
  Bar millis = make_bar(kNow - 300);
  millis.open_time_utc = (kNow - 300) * 1000;
  millis.broker_open_ts = (kNow - 300 + 7200) * 1000;
  millis.broker_open_time = " 2024.03.14 23:55 ";
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M5", {plain, millis}).ok);

  const auto stored = bars(":EURUSD", "M5");
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0].open_time_utc, kNow - 600);
  EXPECT_EQ(stored[0].close_time_utc, kNow - 300);  // open time + 300
  EXPECT_EQ(stored[0].volume, 0.0);
  EXPECT_EQ(stored[0].source, "du_rir");
  EXPECT_EQ(stored[0].broker_open_ts, 0);
  EXPECT_EQ(stored[1].open_time_utc, kNow - 300);
  EXPECT_EQ(stored[1].broker_open_ts, kNow - 300 + 7200);
  EXPECT_EQ(stored[1].broker_open_time, "2024.03.14 23:55");
  EXPECT_TRUE(stored[1].confirmed);
}

// No column is protected: a confirmed row can go back to unconfirmed and one source can replace
// another. A caller that wants to keep the better row has to decide that before writing.
TEST_F(CandleStoreTest, TheLastWriterWinsEveryColumn) {
  Bar bar = make_bar(kNow - 60, 1.1, true, "du_rir");
  ASSERT_TRUE(store->upsert_bar(":EURUSD", "M1", bar).ok);
  bar.confirmed = false;
  bar.close = 1.2;
  bar.high = 1.3;
  bar.source = "dp";
  ASSERT_TRUE(store->upsert_bar(":EURUSD", "M1", bar).ok);
  auto stored = bars();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_FALSE(stored[0].confirmed);
  EXPECT_EQ(stored[0].close, 1.2);
  EXPECT_EQ(stored[0].source, "dp");

  bar.confirmed = true;
  ASSERT_TRUE(store->upsert_bar(":EURUSD", "M1", bar).ok);
  EXPECT_TRUE(bars()[0].confirmed);
}

// A write of changed rows only leaves every column as the plain write does,
// from every starting state, and writes nothing the pair already holds.
TEST_F(CandleStoreTest, AChangedRowsWriteLeavesWhatAPlainWriteLeaves) {
  const std::vector<Bar> seed = bar_run(kNow - 3000, 10);
  // Gives the seed with only bar i altered, so a case's count comes from that one change.
  const auto changed = [&](int i, auto change) {
    std::vector<Bar> bars = seed;
    change(bars[static_cast<std::size_t>(i)]);
    return bars;
  };
  Bar doubled_first = seed[2];
  doubled_first.close = 9.0;
  // Rows differing, rows the pair lacks (between its rows and after them), the rest as stored.
  std::vector<Bar> mixed = seed;
  mixed[2].close += 0.5;
  mixed[6].source = "history-file-cache";
  // This bar falls 30 s after seed[4], where the pair has no row. With the two altered bars and
  // the two appended below it makes the 5 rows the case expects.
  mixed.insert(mixed.begin() + 5, make_bar(seed[4].time + 30, 1.3));
  for (const Bar& bar : bar_run(seed.back().time + 60, 2, 60, 1.4)) mixed.push_back(bar);
  struct Case {
    const char* name;
    bool seeded;
    std::vector<Bar> bars;
    // Rows the changed-rows write has to send; 0 when the pair already holds them all.
    int written;
    bool null_volume = false;      // seeded with a volume the Store never set
    bool fractional_time = false;  // seeded with a time between two whole seconds
  };
  // Every other bar, one of them changed: the pair's rows between them are not the write's.
  std::vector<Bar> every_other;
  for (std::size_t i = 0; i < seed.size(); i += 2) every_other.push_back(seed[i]);
  every_other[3].low -= 0.25;
  // Prices are compared exactly, so 1e-9 on a high is a change. Times are compared after
  // normalising, so milliseconds of the same time are none. Of two bars with the same time only
  // the last one counts: if it equals the stored row nothing is written, even though the first
  // differed.
  const Case cases[] = {
      {"into an empty pair", false, seed, 10},
      {"the same bars", true, seed, 0},
      {"one price", true, changed(3, [](Bar& b) { b.high += 1e-9; }), 1},
      {"the source", true, changed(4, [](Bar& b) { b.source = "history-file-cache"; }), 1},
      {"confirmed", true, changed(5, [](Bar& b) { b.confirmed = false; }), 1},
      {"the broker text", true, changed(6, [](Bar& b) { b.broker_open_time = "2024.03.14 23:00"; }), 1},
      {"a broker time", true, changed(7, [](Bar& b) { b.broker_open_ts = b.time + 7200; }), 1},
      {"milliseconds of the same time", true, changed(1, [](Bar& b) { b.open_time_utc *= 1000; }), 0},
      {"a volume over none", true, seed, 1, true},
      {"the same time twice, the last as stored", true, {doubled_first, seed[2]}, 0},
      {"the same time twice, the last new", true, {seed[2], doubled_first}, 1},
      {"a future bar", true, {make_bar(kNow + 600)}, 0},
      {"a broker offset only", true, changed(8, [](Bar& b) { b.utc_offset_sec = 7200; }), 0},
      {"some differing, some missing, the rest equal", true, mixed, 5},
      {"every other bar, one differing", true, every_other, 1},
      // Not the row of the bar's time: the write adds that one.
      {"a time stored with a fraction", true, seed, 1, false, true},
  };
  const StoredCandleReads reads(*store);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Three pairs start alike: one for the plain write, one for the changed-rows write that reads
    // for itself, and one for the same write given rows read ahead.
    for (const char* symbol : {":PLAIN", ":CHANGED", ":AHEAD"}) {
      ASSERT_TRUE(store->clear_symbol_timeframe_history(symbol, "M1").ok);
      if (c.seeded) { ASSERT_TRUE(store->upsert_bars(symbol, "M1", seed).ok); }
    }
    // Neither of these updates names a symbol, so all three pairs get the odd value and stay
    // comparable.
    if (c.null_volume) exec("UPDATE candles SET v = NULL WHERE t = ?", {seed[0].time});
    // Half a second moves the row off the bar's time. The write must add a row at the whole second
    // and leave this one alone; a lookup that cut t to whole seconds would take the bar for stored
    // and write 0.
    if (c.fractional_time) exec("UPDATE candles SET t = t + 0.5 WHERE t = ?", {seed[5].time});
    // The same write with the stored rows read ahead on a connection of their own.
    const auto [first, last] = std::minmax_element(c.bars.begin(), c.bars.end(),
                                                   [](const Bar& a, const Bar& b) { return a.time < b.time; });
    // The read tidies the names itself: this asks for :AHEAD and M1.
    const auto ahead = reads.read(" :ahead ", "m1", first->time, last->time);
    ASSERT_TRUE(ahead);
    ASSERT_TRUE(store->upsert_bars(":PLAIN", "M1", c.bars).ok);
    const auto written = upsert_changed_bars(*store, ":CHANGED", "M1", c.bars);
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.data, c.written);
    EXPECT_EQ(rows(":PLAIN"), rows(":CHANGED"));
    const auto written_ahead = upsert_changed_bars(*store, ":AHEAD", "M1", c.bars, ahead.get());
    ASSERT_TRUE(written_ahead.ok) << written_ahead.error;
    EXPECT_EQ(written_ahead.data, c.written);
    EXPECT_EQ(rows(":PLAIN"), rows(":AHEAD"));
  }
  // The case with only a broker offset writes no row, yet its offset must be remembered, and the
  // clears between the cases do not forget it.
  EXPECT_EQ(store->remembered_utc_offset(":CHANGED", "M1"), 7200);
}

// A read ahead stands in for the write's own read only while it still is
// what the file holds: after any commit since it (by the Store's own
// connection or another one), for other times or another pair, or inside
// a caller's transaction, the write reads the rows again, and leaves what a
// plain write leaves.
TEST_F(CandleStoreTest, AReadAheadThatNoLongerHoldsIsNotTrusted) {
  const std::vector<Bar> seed = bar_run(kNow - 3000, 10);
  const StoredCandleReads reads(*store);
  // Differs from the seed in one row, so writing the seed over it counts 1.
  std::vector<Bar> moved = seed;
  moved[4].close += 0.5;
  const qint64 first = seed.front().time;
  // Run before the read, this makes the stored first row differ from the bar to be written, so the
  // write must send exactly that row.
  const auto change_first = [&] {
    exec("UPDATE candles SET c = c + 0.5 WHERE symbol = ':AHEAD' AND t = ?", {first});
  };
  struct Case {
    const char* name;
    std::function<void()> before_read;
    std::function<void()> after_read;
    // Start of the times read ahead; first + 60 leaves the first bar uncovered.
    qint64 first_t;
    const char* read_symbol = ":AHEAD";
    bool in_transaction = false;
    int written = 1;
  };
  const auto nothing = [] {};
  // In the first two cases a trusted read would show the seed unchanged, so 0 rows would be
  // written and the altered close would stay. A commit to another pair also ends the read's use,
  // but reading again finds this pair equal to the seed, hence 0 there.
  const Case cases[] = {
      {"a row changed by the Store", nothing,
       [&] { ASSERT_TRUE(store->upsert_bars(":AHEAD", "M1", moved).ok); }, first},
      {"a row changed by another connection", nothing,
       [&] {
         sqlite::Database other(store->db_path());
         other.execute("UPDATE candles SET c = c + 0.5 WHERE symbol = ':AHEAD' AND t = ?", {seed[4].time});
       },
       first},
      {"a row of another pair changed", nothing,
       [&] { ASSERT_TRUE(store->upsert_bars(":OTHER", "M1", moved).ok); }, first, ":AHEAD", false, 0},
      {"times the read does not cover", change_first, nothing, first + 60},
      // The other pair holds the bars as they are: its read must not speak for this one.
      {"a read of another pair", change_first, nothing, first, ":OTHER"},
      {"inside a caller's transaction", change_first, nothing, first, ":AHEAD", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* symbol : {":PLAIN", ":AHEAD", ":OTHER"}) {
      ASSERT_TRUE(store->clear_symbol_timeframe_history(symbol, "M1").ok);
      ASSERT_TRUE(store->upsert_bars(symbol, "M1", seed).ok);
    }
    c.before_read();
    const auto ahead = reads.read(c.read_symbol, "M1", c.first_t, seed.back().time);
    ASSERT_TRUE(ahead);
    c.after_read();
    // The write covers every row of the pair: a plain write leaves the seed, as :PLAIN holds it.
    const auto written = CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      // Opened on the store's own connection, and only for the case that asks for it, so the write
      // runs inside a transaction it did not start. It is committed here, before the rows are
      // compared.
      std::optional<sqlite::Transaction> outer;
      if (c.in_transaction) outer.emplace(db);
      auto result = upsert_changed_bars(*store, ":AHEAD", "M1", seed, ahead.get());
      if (outer) outer->commit();
      return result;
    });
    ASSERT_TRUE(written.ok) << written.error;
    EXPECT_EQ(written.data, c.written);
    EXPECT_EQ(rows(":PLAIN"), rows(":AHEAD"));
  }
}

// Rows go many to a statement; each is still inserted or updated in its
// turn. Sizes around the statement's 32 rows, times repeated across its
// edge, over an empty pair and one holding other versions: both writes
// leave what writing the bars one call at a time leaves.
TEST_F(CandleStoreTest, RowsWrittenManyToAStatementLeaveWhatOneAtATimeLeaves) {
  // One row short of a full statement, exactly one, one row over, two and one row over, and three
  // with 4 rows left.
  for (int count : {31, 32, 33, 65, 100}) {
    for (bool seeded : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (seeded ? " over other versions" : " into an empty pair"));
      std::vector<Bar> bars = bar_run(kNow - 20'000, count);
      // The same time again just across each statement's edge, the later one different.
      for (std::size_t edge = 31; edge + 1 < bars.size(); edge += 32) {
        bars[edge + 1].time = bars[edge].time;
        bars[edge + 1].close += 0.5;
      }
      // Puts the last two thirds out of time order. Repeated times in that part change places, so
      // there the bar with the unchanged close comes last and wins. With 100 bars the turn starts
      // at index 33, so the pair at 31 and 32 stays across the first edge.
      std::reverse(bars.begin() + count / 3, bars.end());
      for (const char* symbol : {":ONE", ":MANY", ":CHANGED"}) {
        ASSERT_TRUE(store->clear_symbol_timeframe_history(symbol, "M1").ok);
        // The older rows lie 120 s apart and the new bars 60 s, so about half the bars update a
        // row and the others are inserted, mixed within a statement.
        if (seeded) { ASSERT_TRUE(store->upsert_bars(symbol, "M1", bar_run(kNow - 20'000, count, 120, 1.3)).ok); }
      }
      // The model: one call for each bar, in list order, so a later bar overwrites an earlier one
      // of the same time.
      for (const Bar& bar : bars) ASSERT_TRUE(store->upsert_bar(":ONE", "M1", bar).ok);
      ASSERT_TRUE(store->upsert_bars(":MANY", "M1", bars).ok);
      ASSERT_TRUE(upsert_changed_bars(*store, ":CHANGED", "M1", bars).ok);
      EXPECT_EQ(rows(":MANY"), rows(":ONE"));
      EXPECT_EQ(rows(":CHANGED"), rows(":ONE"));
    }
  }
}

TEST_F(CandleStoreTest, TheFirstBarCarryingAnOffsetDecidesEvenWhenDropped) {
  struct Case {
    const char* tf;
    Json records;
    qint64 expected;
  };
  // 180 is read as minutes, 180 x 60 = 10,800, while 721 is taken as seconds. An offset of 0 is a
  // value and is remembered as such. Each case has its own timeframe, so an offset left by an
  // earlier case cannot answer for it.
  const Case cases[] = {
      {"M1",
       Json::array(
           {{{"time", kNow}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}, {"utc_offset", 180}}}),
       10'800},
      {"M5",
       Json::array(
           {{{"time", kNow}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}, {"utc_offset", 721}}}),
       721},
      {"M15",
       Json::array({{{"time", kNow}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}, {"utc_offset", 0}}}),
       0},
      // A future bar and a record without a time still name the offset.
      {"H1",
       Json::array(
           {{{"time", kNow + 999'999},
             {"open", 1},
             {"high", 1},
             {"low", 1},
             {"close", 1},
             {"utc_offset", 60}},
            {{"utc_offset", 120}},
            {{"time", kNow}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}, {"utc_offset", 180}}}),
       3600},
  };
  for (const auto& c : cases) {
    // In the H1 case the first bar lies past the cutoff and is not stored, yet its 60 wins over
    // the 120 and 180 after it: 60 x 60 = 3,600. The offset therefore has to be picked before bars
    // are dropped.
    ASSERT_TRUE(store->upsert_bars(":EURUSD", c.tf, c.records).ok) << c.tf;
    EXPECT_EQ(store->remembered_utc_offset(":EURUSD", c.tf), c.expected) << c.tf;
  }
}

TEST_F(CandleStoreTest, RecordsWithBadPricesFailTheWholeCall) {
  // The first record is good and still must not be stored: one bad price keeps the whole batch
  // out, and the error names the field.
  const Json records =
      Json::array({{{"time", kNow - 120}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}},
                   {{"time", kNow - 60}, {"open", "x"}, {"high", 1}, {"low", 1}, {"close", 1}}});
  auto r = store->upsert_bars(":EURUSD", "M1", records);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("open"), std::string::npos);
  EXPECT_TRUE(bars().empty());

  // Records that are no bar, or have no whole-number time, are skipped.
  const Json mixed =
      Json::array({5,
                   {{"open", 1}},
                   {{"time", "12.5"}, {"open", 1}},
                   {{"time", "1710460740"}, {"open", 1}, {"high", 1}, {"low", 1}, {"close", 1}}});
  // Only the last record is written; its time is text but a whole number, kNow - 60. The ones
  // without a usable time are passed over although they also lack prices, so the time is what
  // decides first.
  r = store->upsert_bars(":EURUSD", "M1", mixed);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.data, 1);
  // A volume left out is accepted, as above, but one given as null fails the call.
  EXPECT_FALSE(store
                   ->upsert_bars(":EURUSD", "M1",
                                 Json::array({{{"time", kNow},
                                               {"open", 1},
                                               {"high", 1},
                                               {"low", 1},
                                               {"close", 1},
                                               {"volume", nullptr}}}))
                   .ok);
}

TEST_F(CandleStoreTest, CurrentBarIsReplacedWhateverItsTime) {
  // A time of 0 stores no bar and is no failure: ok is true and data is false. The offset it
  // carries still counts, 120 x 60 = 7,200.
  auto r = store->upsert_current_bar(":EURUSD", "M1", Json{{"time", 0}, {"close", 1.1}, {"utc_offset", 120}});
  ASSERT_TRUE(r.ok);
  EXPECT_FALSE(r.data);
  EXPECT_EQ(store->remembered_utc_offset(":EURUSD", "M1"), 7200);
  EXPECT_FALSE(store->get_current_bar(":EURUSD", "M1").data);

  // An empty bid does not fail the call, while a close that is no number does, further down.
  ASSERT_TRUE(
      store->upsert_current_bar(":EURUSD", "M1", Json{{"time", kNow}, {"close", 1.2}, {"bid", ""}}).data);
  // This bar is 600 s older than the one held and still replaces it: a pair has one forming bar
  // and the last call wins.
  ASSERT_TRUE(store->upsert_current_bar(":EURUSD", "M1", Json{{"time", kNow - 600}, {"close", 1.3}}).data);
  auto current = store->get_current_bar(":eurusd", "m1");
  ASSERT_TRUE(current.ok && current.data);
  EXPECT_EQ(current.data->time, kNow - 600);
  EXPECT_EQ(current.data->close, 1.3);
  EXPECT_FALSE(store->upsert_current_bar(":EURUSD", "M1", Json{{"time", kNow}, {"close", "abc"}}).ok);
  // One second past the cutoff of kNow + 120. The answer is in data, so a caller that needs to
  // know whether the bar was stored must look there and not only at ok.
  EXPECT_FALSE(store->upsert_current_bar(":EURUSD", "M1", Json{{"time", kNow + 121}, {"close", 1}}).data);

  // Plain reads match the pair as given, the normalised ones do not care.
  ASSERT_TRUE(store->upsert_bar(":EURUSD", "M1", make_bar(kNow - 60)).ok);
  EXPECT_TRUE(store->get_bars(":eurusd", "M1").data.empty());
  EXPECT_TRUE(store->get_current_bar(":eurusd", "M1").data);

  ASSERT_EQ(store->delete_current_bar(":eurusd", "m1").data, 1);
  EXPECT_FALSE(store->get_current_bar(":EURUSD", "M1").data);
}

TEST_F(CandleStoreTest, RecentBarsMergeTheFormingBar) {
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", {make_bar(100), make_bar(160), make_bar(220)}).ok);
  struct Case {
    qint64 current;
    std::vector<qint64> expected;
    double last_close;
  };
  // With a limit of 3 over 100, 160 and 220, a newer forming bar is appended and pushes out the
  // oldest, and one at the last bar's time replaces that bar. One older than the last bar leaves
  // the end alone, so the last close stays the stored 1.101.
  const Case cases[] = {
      {280, {160, 220, 280}, 9.0},
      {220, {100, 160, 220}, 9.0},
      {160, {100, 160, 220}, 1.101},
  };
  for (const auto& c : cases) {
    CurrentBar current;
    current.time = c.current;
    current.close = 9.0;
    ASSERT_TRUE(store->upsert_current_bar(":EURUSD", "M1", current).ok);
    auto r = store->get_recent_bars_with_current(":EURUSD", "M1", 3);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(times_of(r.data), c.expected) << c.current;
    EXPECT_DOUBLE_EQ(r.data.back().close, c.last_close) << c.current;
  }
  // A limit of 0 means no bars, not all of them.
  EXPECT_TRUE(store->get_recent_bars_with_current(":EURUSD", "M1", 0).data.empty());
  // The forming bar is still the one at 160 from the last case; that time is listed once although
  // a stored bar has it too.
  EXPECT_EQ(times_of(store->get_bars_with_current(":EURUSD", "M1", 150).data),
            (std::vector<qint64>{160, 220}));
}

TEST_F(CandleStoreTest, PagesAndRanges) {
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", bar_run(600, 4)).ok);  // 600, 660, 720, 780
  // The given time is excluded. The page is the newest 2 bars before it, in ascending order, and
  // has_more is true because 600 remains.
  auto page = store->get_bars_before_page(":EURUSD", "M1", 780, 2);
  ASSERT_TRUE(page.ok);
  EXPECT_EQ(times_of(page.data.bars), (std::vector<qint64>{660, 720}));
  EXPECT_TRUE(page.data.has_more);
  // Exactly two bars lie before 720: a full page alone does not mean there are more.
  page = store->get_bars_before_page(":EURUSD", "M1", 720, 2);
  EXPECT_EQ(times_of(page.data.bars), (std::vector<qint64>{600, 660}));
  EXPECT_FALSE(page.data.has_more);
  // A time of 0 gives an empty page; it does not stand for "from the newest".
  EXPECT_TRUE(store->get_bars_before_page(":EURUSD", "M1", 0, 2).data.bars.empty());

  // The start is included and the end is not, so adjoining ranges share no bar.
  EXPECT_EQ(times_of(store->get_bars_range(":EURUSD", "M1", 660, 780).data), (std::vector<qint64>{660, 720}));
  EXPECT_EQ(store->get_last_bar_time(":EURUSD", "M1").data, 780);
  EXPECT_EQ(store->get_last_history_bar_time(":EURUSD", "M1").data, 780);
  EXPECT_FALSE(store->get_last_bar_time(":GBPUSD", "M1").data);
  EXPECT_DOUBLE_EQ(*store->get_last_close(" :eurusd", "m1").data, bar_run(600, 4).back().close);
}

TEST_F(CandleStoreTest, BrokerOpenTimeLookups) {
  Bar a = make_bar(600);
  a.broker_open_ts = 7800;
  Bar b = make_bar(660);
  // This bar has no broker time as a number, so the lookups have to parse the text: 2 x 3,600 + 11
  // x 60.
  b.broker_open_time = "1970-01-01T02:11:00Z";  // 7860
  Bar c = make_bar(720);
  c.broker_open_ts = 7920;
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", {a, b}).ok);
  // Asked before the third bar is stored, while the newest bar is the one that has only the text.
  EXPECT_EQ(store->get_last_history_broker_open_ts(":EURUSD", "M1").data, 7860);
  ASSERT_TRUE(store->upsert_bar(":EURUSD", "M1", c).ok);
  EXPECT_EQ(store->lookup_broker_open_ts(":EURUSD", "M1", 600).data, 7800);
  EXPECT_EQ(store->lookup_broker_open_ts(":EURUSD", "M1", 660).data, 7860);
  // No bar at that time: the newest bar's.
  EXPECT_EQ(store->lookup_broker_open_ts(":EURUSD", "M1", 9999).data, 7920);
  // A time of 0 gets no answer and does not fall back to the newest bar; a pair without bars has
  // none to fall back to.
  EXPECT_FALSE(store->lookup_broker_open_ts(":EURUSD", "M1", 0).data);
  EXPECT_FALSE(store->lookup_broker_open_ts(":GBPUSD", "M1", 600).data);
}

TEST_F(CandleStoreTest, MatureUnconfirmedWindowIgnoresYoungBars) {
  std::vector<Bar> input;
  // Unconfirmed bars 10, 5, 3 and 1 minutes old; only the oldest has a broker time.
  for (qint64 t : {kNow - 600, kNow - 300, kNow - 180, kNow - 60}) {
    Bar bar = make_bar(t, 1.1, false);
    if (t == kNow - 600) bar.broker_open_ts = kNow - 600 + 7200;
    input.push_back(bar);
  }
  input.push_back(make_bar(kNow - 240));  // confirmed
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", input).ok);
  auto w = store->get_mature_unconfirmed_window(":EURUSD", "M1", 60);
  ASSERT_TRUE(w.ok && w.data);
  // In order: the first and last time, the first bar's broker time, and the count. The bar 60 s
  // old is too young. The confirmed one at kNow - 240 lies inside the window but is not counted.
  EXPECT_EQ(*w.data, (UnconfirmedWindow{kNow - 600, kNow - 180, kNow - 600 + 7200, 3}));
  // With 20 as the last argument even the bar 600 s old does not qualify, and the answer is no
  // window, not one with a count of 0.
  EXPECT_FALSE(store->get_mature_unconfirmed_window(":EURUSD", "M1", 60, 20).data);
}

TEST_F(CandleStoreTest, PruneAndDeletes) {
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", bar_run(600, 10)).ok);
  ASSERT_TRUE(store->prune_keep_last(":EURUSD", "M1", 4).ok);
  EXPECT_EQ(times_of(bars()), (std::vector<qint64>{960, 1020, 1080, 1140}));
  // Keeping 0 deletes nothing, so a zero limit cannot empty the pair. Keeping more than there is
  // deletes nothing either.
  EXPECT_EQ(store->prune_keep_last(":EURUSD", "M1", 0).data, 0);
  EXPECT_EQ(store->prune_keep_last(":EURUSD", "M1", 50).data, 0);

  // A time of 0 is no order to delete everything after it.
  EXPECT_EQ(store->delete_bars_after(":EURUSD", "M1", 0).data, 0);
  // The bars at 1,080 and 1,140 go; the one at the given time stays.
  EXPECT_EQ(store->delete_bars_after(":eurusd", "M1", 1020).data, 2);
  EXPECT_EQ(times_of(bars()), (std::vector<qint64>{960, 1020}));

  store->remember_utc_offset(":EURUSD", "M1", qint64{7200});
  CurrentBar current;
  current.time = 1080;
  ASSERT_TRUE(store->upsert_current_bar(":EURUSD", "M1", current).ok);
  // Two history bars and the forming bar make 3. The offset outlives this clear, unlike the clear
  // of the whole cache.
  EXPECT_EQ(store->clear_symbol_timeframe_history(":EURUSD", "m1").data, 3);
  EXPECT_TRUE(bars().empty());
  EXPECT_FALSE(store->get_current_bar(":EURUSD", "M1").data);
  EXPECT_EQ(store->get_utc_offset(":EURUSD", "M1"), 7200);
}

TEST_F(CandleStoreTest, ClearAllAnswersTheCountsBeforeAndForgetsOffsets) {
  ASSERT_TRUE(store->upsert_bars(":EURUSD", "M1", bar_run(600, 3)).ok);
  ASSERT_TRUE(store->upsert_bars(":GBPUSD", "M5", bar_run(600, 2, 300)).ok);
  CurrentBar current;
  current.time = 900;
  ASSERT_TRUE(store->upsert_current_bar(":EURUSD", "M1", current).ok);
  store->remember_utc_offset(":EURUSD", "M1", qint64{7200});
  // Underscores in the key pattern are no wildcards.
  ASSERT_TRUE(store->set_kv("utcXoffsetXsec:keep", "1"));

  // History bars of both pairs (3 + 2), forming bars, and their sum.
  EXPECT_EQ(store->count_candle_cache_records(), (CandleStore::CandleCacheCounts{5, 1, 6}));
  // The answer holds the counts taken before the rows went, so it equals the count above and not
  // the zeros that follow.
  auto cleared = store->clear_all_candle_cache();
  ASSERT_TRUE(cleared.ok) << cleared.error;
  EXPECT_EQ(cleared.data, (CandleStore::CandleCacheCounts{5, 1, 6}));
  EXPECT_EQ(store->count_candle_cache_records(), (CandleStore::CandleCacheCounts{0, 0, 0}));
  EXPECT_FALSE(store->get_kv("utc_offset_sec::EURUSD:M1"));
  // In an SQL LIKE pattern a bare underscore matches any one character, so without escaping this
  // key would be deleted too.
  EXPECT_TRUE(store->get_kv("utcXoffsetXsec:keep"));
  // The offset has to leave the store's memory along with the file, or it would go on being
  // answered after the clear.
  EXPECT_FALSE(store->remembered_utc_offset(":EURUSD", "M1"));
}

TEST_F(CandleStoreTest, AClosedStoreAnswersFailuresNotCrashes) {
  // Calls that return a result report the closed store through ok. The count has no such field and
  // answers zeros, so it cannot be told from an empty cache.
  store->close();
  EXPECT_FALSE(store->upsert_bar(":EURUSD", "M1", make_bar(600)).ok);
  EXPECT_FALSE(store->get_bars(":EURUSD", "M1").ok);
  EXPECT_FALSE(store->get_recent_bars_with_current(":EURUSD", "M1", 5).ok);
  EXPECT_EQ(store->count_candle_cache_records(), (CandleStore::CandleCacheCounts{}));
}

}  // namespace candle_store_test
}  // namespace vantrel
