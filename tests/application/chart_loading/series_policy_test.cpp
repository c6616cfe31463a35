/*
 * Fixes the rules for merging, windowing, marking and comparing bar series, for queueing pairs and
 * for reading a history reply from JSON. The series tests call the functions directly on small
 * inputs, without a session, clock or feed. A bar's key is its broker_open_ts, or its plain time
 * when that is 0. The queue test is one long sequence in which each step builds on the state left
 * before it.
 */
#include <gtest/gtest.h>

#include "application/chart_loading/models.h"
#include "application/chart_loading/queue_policy.h"
#include "application/chart_loading/series_policy.h"
#include "support/bar_fixtures.h"

namespace vantrel::chart_loading {
namespace series_policy_test {

using test::make_bar;

// The close serves as a label: when two bars share a key, the surviving close shows which one the
// merge kept.
Bar keyed(qint64 time, qint64 broker, double close = 1.0) {
  Bar bar = make_bar(time);
  bar.broker_open_ts = broker;
  bar.close = close;
  return bar;
}

std::vector<qint64> keys_of(const std::vector<Bar>& bars) {
  std::vector<qint64> out;
  for (const Bar& bar : bars) out.push_back(bar_identity_key(bar));
  return out;
}

TEST(MergeSeries, Table) {
  struct Case {
    const char* name;
    std::vector<Bar> left;
    std::vector<Bar> right;
    std::vector<qint64> keys;
    std::vector<double> closes;
  };
  // Equal keys keep the later bar, with the right side counted after the left, and results ascend
  // by key. Bars at (0, 0) and (-5, 0) have no key and drop out. A bar at (3600, 7200) has key
  // 7200, so it does not collide with a plain 3600.
  const std::vector<Case> cases = {
      {"both empty", {}, {}, {}, {}},
      {"no keys at all", {keyed(0, 0)}, {keyed(0, 0), keyed(-5, 0)}, {}, {}},
      {"right wins an equal key", {keyed(100, 0, 1)}, {keyed(100, 0, 2)}, {100}, {2}},
      {"swapped arguments keep the other", {keyed(100, 0, 2)}, {keyed(100, 0, 1)}, {100}, {1}},
      {"later adjacent duplicate wins",
       {keyed(100, 0, 1), keyed(200, 0, 2), keyed(200, 0, 3)},
       {},
       {100, 200},
       {1, 3}},
      {"broker time and plain time share a key", {keyed(3600, 0, 1)}, {keyed(1, 3600, 2)}, {3600}, {2}},
      {"broker time decides the key", {keyed(3600, 7200, 1)}, {keyed(3600, 0, 2)}, {3600, 7200}, {2, 1}},
      {"interleaved ordered sides",
       {keyed(100, 0, 1), keyed(300, 0, 3)},
       {keyed(200, 0, 2), keyed(300, 0, 4), keyed(400, 0, 5)},
       {100, 200, 300, 400},
       {1, 2, 4, 5}},
      {"unordered input sorts",
       {keyed(300, 0, 3), keyed(100, 0, 1)},
       {keyed(200, 0, 2), keyed(100, 0, 9)},
       {100, 200, 300},
       {9, 2, 3}},
  };
  for (const Case& c : cases) {
    const auto merged = merge_series(c.left, c.right);
    EXPECT_EQ(keys_of(merged), c.keys) << c.name;
    std::vector<double> closes;
    for (const Bar& bar : merged) closes.push_back(bar.close);
    EXPECT_EQ(closes, c.closes) << c.name;
  }
}

TEST(MergeSeries, UnorderedEqualsSortedInput) {
  std::vector<Bar> left = test::bar_run(1000, 50, 60);
  // The right run starts 25 bars into the left one, as 2500 - 1000 = 25 * 60, so 25 keys occur on
  // both sides. The same bars must win when the left side arrives reversed.
  std::vector<Bar> right = test::bar_run(2500, 50, 60, 2.0);
  const auto sorted = merge_series(left, right);
  std::vector<Bar> shuffled_left(left.rbegin(), left.rend());
  const auto unordered = merge_series(shuffled_left, right);
  EXPECT_EQ(sorted, unordered);
  for (std::size_t i = 1; i < sorted.size(); ++i)
    EXPECT_LT(bar_identity_key(sorted[i - 1]), bar_identity_key(sorted[i]));
}

TEST(SeriesRules, TailWindowAndEnds) {
  std::vector<Bar> bars = test::bar_run(1000, 30, 60);
  std::reverse(bars.begin(), bars.end());
  const auto tail = tail_window(bars);
  ASSERT_EQ(tail.size(), 11u);
  EXPECT_EQ(tail.front().time, 1000 + 19 * 60);
  EXPECT_EQ(tail.back().time, 1000 + 29 * 60);
  EXPECT_EQ(tail_window(bars, 0).size(), 11u);
  // Broker time alone gives a bar an identity key, but the tail needs the plain time and leaves
  // this bar out.
  Bar no_time = keyed(0, 5000);
  EXPECT_TRUE(tail_window({no_time}).empty());
  EXPECT_EQ(oldest_bar(bars)->time, 1000);
  EXPECT_EQ(latest_bar(bars)->time, 1000 + 29 * 60);
  EXPECT_FALSE(oldest_bar({}).has_value());
}

TEST(SeriesRules, RemotePageAgainstFallback) {
  const std::vector<Bar> fallback = {keyed(940, 0), keyed(1000, 0)};
  auto page = [](std::vector<qint64> times) {
    std::vector<Bar> out;
    for (qint64 t : times) out.push_back(keyed(t, 0));
    return out;
  };
  // The newest fallback bar is at 1000 and the step is 60. A page from 1060 continues it, one from
  // 1120 leaves 1060 missing, and one at 1000 overlaps.
  EXPECT_TRUE(remote_page_reaches_fallback(page({1060, 1120}), fallback, 60));
  EXPECT_FALSE(remote_page_reaches_fallback(page({1120}), fallback, 60));
  EXPECT_TRUE(remote_page_reaches_fallback(page({1000}), fallback, 60));
  EXPECT_FALSE(remote_page_reaches_fallback({}, fallback, 60));
  EXPECT_TRUE(remote_has_bars_after_fallback(page({1120}), fallback));
  EXPECT_FALSE(remote_has_bars_after_fallback(page({900, 1000}), fallback));
}

TEST(SeriesRules, ConfirmationMarks) {
  Bar plain = make_bar(100, 1.1, false, "");
  Bar local = make_bar(200, 1.1, false, "darid-izor-history");
  // History marks fill in a source only where none is set, and an empty argument falls back to
  // dp-history. Live marks overwrite the source instead.
  const auto confirmed = history_confirmed_bars({plain, local}, "");
  EXPECT_TRUE(confirmed[0].confirmed);
  EXPECT_EQ(confirmed[0].source, "dp-history");
  EXPECT_EQ(confirmed[1].source, "darid-izor-history");
  const auto provisional = live_provisional_bars({local});
  EXPECT_FALSE(provisional[0].confirmed);
  EXPECT_EQ(provisional[0].source, "dp-live");
}

TEST(SeriesRules, Signatures) {
  const auto bars = test::bar_run(1000, 3);
  EXPECT_EQ(live_window_signature(bars), live_window_signature(bars));
  auto changed = bars;
  changed.back().close += 1;
  EXPECT_NE(live_window_signature(bars), live_window_signature(changed));
  EXPECT_TRUE(trade_quote_signature(":EURUSD", "", std::nullopt).empty);
  const auto sig = trade_quote_signature(" :eurusd ", "", bars.back());
  EXPECT_EQ(sig.full_symbol, ":EURUSD");
  EXPECT_EQ(sig.timeframe, "M1");
}

TEST(PairWorkQueue, Operations) {
  const PairKey a = PairKey::make(":eurusd", "m1");
  const PairKey b = PairKey::make(":gbpusd", "");
  const PairKey c = PairKey::make(":xauusd", "H1");
  EXPECT_EQ(b.timeframe, "M1");
  EXPECT_EQ(PairWorkQueue(0).limit, 1);
  EXPECT_EQ(PairWorkQueue(-3).limit, 1);

  PairWorkQueue q(2);
  q.request(a);
  q.request(a);
  EXPECT_EQ(q.queue.size(), 1u);
  auto first = q.pop_next();
  ASSERT_TRUE(first);
  // After popping, the caller marks the pair active so that it counts against the limit. The
  // return value is the number of active pairs.
  EXPECT_EQ(q.mark_active(*first), 1);
  q.request(a);  // active: nothing
  EXPECT_TRUE(q.queue.empty());
  q.request(b);
  q.request(c);
  q.requeue_front(c);  // queued: keeps its place
  EXPECT_EQ(q.queue.front(), b);
  q.mark_active(*q.pop_next());
  EXPECT_FALSE(q.can_start());  // two active, limit 2, c waiting
  EXPECT_FALSE(q.pop_next().has_value());
  // Putting an active pair back frees its slot and places it ahead of c, so it is not queued and
  // active at once.
  q.requeue_front(a);
  EXPECT_FALSE(q.is_active(a));
  EXPECT_EQ(q.queue.front(), a);
  q.drop(a);
  EXPECT_EQ(q.queue.size(), 1u);
  EXPECT_EQ(q.queue.front(), c);
  q.release(b);
  q.release(b);
  EXPECT_TRUE(q.can_start());
  q.clear();
  EXPECT_TRUE(q.queue.empty() && q.active.empty());
}

TEST(HistoryReplyRecord, ReadsPayloadMapping) {
  const Json payload = {
      {"req_id", "r1"},
      {"mode", "older"},
      {"bars", Json::array({Json{{"time", 100},
                                 {"broker_open_ts", 200},
                                 {"open", 1.0},
                                 {"high", 1.0},
                                 {"low", 1.0},
                                 {"close", 1.0}}})},
      {"server_days", Json::array({Json{{"server_day_start", 86400}}, Json{{"start", "x"}}})},
      {"target_day_start", "bad"}};
  // A missing has_more stays unset, which differs from false. A day entry with an unreadable start
  // still keeps its place in the list, and text in target_day_start reads as 0.
  const HistoryReply reply = HistoryReply::from_json(payload);
  EXPECT_EQ(reply.request_id, "r1");
  ASSERT_EQ(reply.bars.size(), 1u);
  EXPECT_EQ(reply.bars[0].broker_open_ts, 200);
  EXPECT_FALSE(reply.has_more.has_value());
  ASSERT_EQ(reply.server_days.size(), 2u);
  EXPECT_EQ(reply.server_days[0].start, 86400);
  EXPECT_EQ(reply.target_day_start, 0);
  EXPECT_TRUE(HistoryReply::from_json(Json(5)).bars.empty());
}

}  // namespace series_policy_test
}  // namespace vantrel::chart_loading
