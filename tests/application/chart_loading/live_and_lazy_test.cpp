/*
 * Drives a coordinator through live batches, gap recovery and lazy history pages, with the test
 * playing the server. A test builds the coordinator, adds a panel, loads it and answers the
 * handshake, then hands replies straight to the handlers and reads what the panel, feed and files
 * recorded. Replies are tied to requests by id, taken from the recorded request or chosen in the
 * lazy request. Delays are checked by moving the scheduler by hand. Lazy requests pass a bar's UTC
 * time, while the cursors sent to the feed are on the broker clock, 7200 s ahead.
 */
#include <gtest/gtest.h>

#include "application/chart_loading/loading_fixture.h"
#include "storage/chart_cache_writer_v2.h"

namespace vantrel::chart_loading {
namespace live_and_lazy_test {

using test::contains;

using test::broker_run;
using test::kDay;
using test::kDay0;
using test::kOffset;
using test::vtld_files;

class LiveAndLazyTest : public test::LoadingFixture {
 protected:
  void SetUp() override {
    LoadingFixture::SetUp();
    // Broker time is 10:00 on the third day: kDay0 is Monday midnight, so two days and 600 minutes
    // later is Wednesday 10:00, and the wall clock reads 08:00 UTC. now_broker is in seconds, both
    // clocks in milliseconds.
    now_broker = kDay0 + 2 * kDay + 600 * 60;
    broker_clock.msc = now_broker * 1000;
    clock.set_wall_ms((now_broker - kOffset) * 1000);
  }

  // Loads panel 0 and answers its preload with `bars`.
  PairSession& loaded(const std::string& symbol, const std::string& tf, const std::vector<Bar>& bars) {
    coordinator->load_panel(0);
    const std::string id = feed.of("handshake").back().req_id;
    coordinator->handle_history_batch(":" + symbol, tf, test::reply_payload(id, "preload", bars));
    PairSession* s = coordinator->session(PairKey::make(":" + symbol, tf));
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(s->state, SessionState::live);
    return *s;
  }

  qint64 now_broker = 0;
};

// Follows one gap through the wait for the connection, the request, the reply and the throttle.
// The order matters, since each step starts from the time and state the last one left.
TEST_F(LiveAndLazyTest, LiveGapAsksOneRecoveryThrottledAndGatedOnTheConnection) {
  auto options = default_options();
  // The tests here that load an M1 or M5 base through loaded() switch this off; the D1 tests keep
  // the default.
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M1");
  // 600 one-minute bars from midnight to 09:59, so the base ends one candle before broker time.
  const auto base = broker_run(now_broker - 600 * 60, 600, 60);
  PairSession& s = loaded("EURUSD", "M1", base);
  const qint64 last = base.back().broker_open_ts;

  // The connection has just come up: the recovery waits 750 ms.
  coordinator->handle_live_connection(":EURUSD", "M1", true);
  // The next bar opens at 10:02 after a base ending at 09:59: 180 s at 60 s a candle gives the 3
  // in the status.
  auto jump = broker_run(last + 180, 1, 60);
  coordinator->handle_live_tail(":EURUSD", "M1", jump);
  EXPECT_TRUE(contains(panel.statuses, "Recovering 3 missed live candle(s) from server..."));
  EXPECT_EQ(panel.last_status(), "Waiting for realtime connection before recovery...");
  EXPECT_TRUE(panel.accepting);
  EXPECT_TRUE(s.deferred_live_recovery_pending);
  EXPECT_TRUE(feed.of("sync_broker").empty());
  ASSERT_FALSE(panel.live_updates.empty());  // the batch is still shown
  EXPECT_EQ(panel.live_updates.back().back().broker_open_ts, last + 180);

  // Stops one millisecond short of the 750 ms wait, so the next step shows the exact moment the
  // request goes out.
  scheduler.advance(749);
  EXPECT_TRUE(feed.of("sync_broker").empty());
  scheduler.advance(1);
  auto recoveries = feed.of("sync_broker");
  ASSERT_EQ(recoveries.size(), 1u);
  // The cursor is the last bar before the gap, not the bar that revealed it, so the reply can fill
  // what lies between.
  EXPECT_EQ(recoveries[0].cursor, last);
  EXPECT_EQ(s.state, SessionState::recovering);

  // The recovery ends; the same jump again within 10 s asks nothing.
  coordinator->handle_history_batch(":EURUSD", "M1",
                                    test::reply_payload(recoveries[0].req_id, "recover", {}));
  EXPECT_EQ(s.state, SessionState::live);
  // Puts the session back to the original base with no live bars. Without it the earlier jump
  // would still be known and the next batch would not show the same gap.
  auto rewind = [&] {
    s.base_snapshot = base;
    s.live_window.clear();
  };
  rewind();
  // The manual clock now stands 5000 ms after the first request, inside the 10 s throttle. The
  // later 5001 ms bring it to 10001 ms, just past it, and a second request goes out.
  clock.advance_ms(5000);
  coordinator->handle_live_tail(":EURUSD", "M1", broker_run(last + 240, 1, 60));
  EXPECT_EQ(feed.of("sync_broker").size(), 1u);
  rewind();
  clock.advance_ms(5001);
  coordinator->handle_live_tail(":EURUSD", "M1", broker_run(last + 300, 1, 60));
  EXPECT_EQ(feed.of("sync_broker").size(), 2u);

  // A batch that only repeats known bars asks nothing, and an identical window is not applied twice.
  s.state = SessionState::live;
  s.pending_remote_mode.clear();
  const auto applied = panel.live_updates.size();
  coordinator->handle_live_tail(":EURUSD", "M1", {base.back()});
  coordinator->handle_live_tail(":EURUSD", "M1", {base.back()});
  // At most one update may come from the two equal batches: the first may redraw the window, the
  // second must not.
  EXPECT_LE(panel.live_updates.size(), applied + 1);
}

TEST_F(LiveAndLazyTest, D1LiveBatchFromFeedMappingsIsAppliedAndCached) {
  make();
  auto& panel = add_panel("EURUSD", "D1");
  // 1000 daily bars, the last one opening at kDay0, so the live batch below repeats that bar and
  // adds the next day.
  const auto base = broker_run(kDay0 - 999 * kDay, 1000, kDay);
  loaded("EURUSD", "D1", base);
  Json closed = bar_to_json(base.back());
  // The two fields disagree on purpose: confirmed is false while status says closed. The bar must
  // still come out confirmed, as hot[9] checks.
  closed["confirmed"] = false;
  closed["status"] = "closed";
  Bar today_bar = broker_run(kDay0 + kDay, 1, kDay)[0];
  today_bar.confirmed = false;
  coordinator->handle_live_tail(":EURUSD", "D1",
                                live_bars_from_json(Json::array({closed, bar_to_json(today_bar)})));
  ASSERT_FALSE(panel.live_updates.empty());
  const auto& hot = panel.live_updates.back();
  // The update is a short window, not the whole series: ten bars of the base, then the new day at
  // index 10.
  ASSERT_EQ(hot.size(), 11u);
  EXPECT_TRUE(hot[9].confirmed);
  EXPECT_FALSE(hot[10].confirmed);
  EXPECT_EQ(panel.live_status_bars.back().broker_open_ts, kDay0 + kDay);
  // The cache is written through the writer, so it must be flushed before reading back, or the new
  // bar might not be there yet.
  ASSERT_TRUE(coordinator->writer()->flush(5.0));
  auto cached = coordinator->cache()->get_recent_bars_with_current(":EURUSD", "D1", 2);
  ASSERT_TRUE(cached.ok);
  ASSERT_FALSE(cached.data.empty());
  EXPECT_EQ(cached.data.back().broker_open_ts, kDay0 + kDay);
  // The same window again is not applied twice.
  const auto applied = panel.live_updates.size();
  coordinator->handle_live_tail(":EURUSD", "D1",
                                live_bars_from_json(Json::array({closed, bar_to_json(today_bar)})));
  EXPECT_EQ(panel.live_updates.size(), applied);
}

// The handshake is left unanswered, so the session has no base for the live bar to join, and the
// panel must get nothing.
TEST_F(LiveAndLazyTest, LiveBatchBeforeTheBaseIsDropped) {
  make();
  auto& panel = add_panel("EURUSD", "M1");
  coordinator->load_panel(0);
  coordinator->handle_live_tail(":EURUSD", "M1", broker_run(now_broker, 1, 60));
  EXPECT_TRUE(panel.live_updates.empty());
}

// Walks back one server day at a time: a full page, then the empty last page, then the same day
// again from disk.
TEST_F(LiveAndLazyTest, DayByDayLazyPagesWriteDaysAndEndWithNoMoreData) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M1");
  const auto base = broker_run(kDay0 + 2 * kDay, 600, 60);
  PairSession& s = loaded("EURUSD", "M1", base);
  // Settles day writes from the preload first, so the file count below shows just what the lazy
  // page wrote.
  ASSERT_TRUE(coordinator->flush_day_writes(5.0));

  // The time passed in is 22:00 UTC on Tuesday, which is Wednesday midnight on the broker clock.
  // The cursor expected below is that midnight.
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M1", base.front().time, 300, "lazy-1"));
  EXPECT_TRUE(contains(panel.messages, "Loading History..."));
  auto older = feed.of("before");
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].cursor, kDay0 + 2 * kDay);
  EXPECT_EQ(older[0].req_id, "lazy-1");

  // The server's day: written complete, prepended, more to come.
  Json day = test::reply_payload("lazy-1", "older", broker_run(kDay0 + kDay, 1440, 60));
  day["has_more"] = true;
  coordinator->handle_history_before(":EURUSD", "M1", day);
  EXPECT_EQ(vtld_files(history_root), 1);
  // A reference, so pages prepended later show up in it without asking the view again.
  auto& prepends = panel.recording_view().prepends;
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_EQ(prepends[0].req_id, "lazy-1");
  EXPECT_EQ(prepends[0].bars.size(), 1440u);
  EXPECT_TRUE(prepends[0].has_more);
  EXPECT_FALSE(panel.loading);
  // 1440 bars of the full day plus the 600 already shown.
  EXPECT_EQ(s.base_snapshot.size(), 2040u);

  // The next page is empty and final: "No More Data ..." for 2 s.
  ASSERT_TRUE(
      coordinator->handle_lazy_request(0, "EURUSD", "M1", s.base_snapshot.front().time, 300, "lazy-2"));
  older = feed.of("before");
  ASSERT_EQ(older.size(), 2u);
  EXPECT_EQ(older[1].cursor, kDay0 + kDay);
  Json empty = test::reply_payload("lazy-2", "older", {});
  empty["has_more"] = false;
  coordinator->handle_history_before(":EURUSD", "M1", empty);
  ASSERT_EQ(prepends.size(), 2u);
  EXPECT_TRUE(prepends[1].bars.empty());
  EXPECT_FALSE(prepends[1].has_more);
  EXPECT_EQ(panel.last_message(), "No More Data ...");
  // The overlay stays up although the request is over, because it carries the end-of-history
  // message until its 2 s have run out.
  EXPECT_TRUE(panel.loading);
  scheduler.advance(1999);
  EXPECT_TRUE(panel.loading);
  scheduler.advance(1);
  EXPECT_FALSE(panel.loading);

  // After a reload that shows only today, the stored complete day answers
  // without the server.
  s.base_snapshot = base;
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M1", base.front().time, 300, "lazy-3"));
  EXPECT_EQ(feed.of("before").size(), 2u);
  ASSERT_EQ(prepends.size(), 3u);
  EXPECT_EQ(prepends[2].bars.size(), 1440u);
  EXPECT_TRUE(prepends[2].has_more);
}

// An empty page alone must not end the history: has_more from the reply decides, so the view can
// go on asking.
TEST_F(LiveAndLazyTest, EmptyDayPageKeepsHasMoreWhenTheServerSaysMore) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M1");
  const auto base = broker_run(kDay0 + 2 * kDay, 600, 60);
  loaded("EURUSD", "M1", base);
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M1", base.front().time, 300, "lazy-1"));
  // Bars only after the target day: nothing to write or show.
  Json later = test::reply_payload("lazy-1", "older", broker_run(kDay0 + 2 * kDay, 10, 60));
  later["has_more"] = true;
  coordinator->handle_history_before(":EURUSD", "M1", later);
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_TRUE(prepends[0].bars.empty());
  EXPECT_TRUE(prepends[0].has_more);
  EXPECT_FALSE(contains(panel.messages, "No More Data ..."));
  EXPECT_FALSE(panel.loading);
  EXPECT_EQ(vtld_files(history_root), 0);
}

// A page that brings nothing new to the screen must not reach the view as an empty one. The
// coordinator stores it and asks for the day before, keeping the id so that the view's one request
// stays open.
TEST_F(LiveAndLazyTest, DayAlreadyShownHopsToThePreviousDayUnderTheSameId) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M1");
  const auto base = broker_run(kDay0 + 2 * kDay, 600, 60);
  PairSession& s = loaded("EURUSD", "M1", base);
  const auto day1 = broker_run(kDay0 + kDay, 1440, 60);
  s.base_snapshot = merge_series(day1, s.base_snapshot);  // day 1 already on screen
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M1", base.front().time, 300, "lazy-1"));
  // The payload has no has_more field, yet the hop still goes out, from the start of the day just
  // received.
  coordinator->handle_history_before(":EURUSD", "M1", test::reply_payload("lazy-1", "older", day1));
  EXPECT_EQ(vtld_files(history_root), 1);
  auto older = feed.of("before");
  ASSERT_EQ(older.size(), 2u);
  EXPECT_EQ(older[1].req_id, "lazy-1");
  EXPECT_EQ(older[1].cursor, kDay0 + kDay);
  EXPECT_TRUE(panel.recording_view().prepends.empty());
  // The hop's day is empty and the server has no more: the end of history.
  coordinator->handle_history_before(":EURUSD", "M1", test::reply_payload("lazy-1", "older", {}));
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_TRUE(prepends[0].bars.empty());
  EXPECT_FALSE(prepends[0].has_more);
  EXPECT_EQ(panel.last_message(), "No More Data ...");
}

TEST_F(LiveAndLazyTest, ReplyListingTwoServerDaysWritesAndShowsBoth) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M5");
  const auto base = broker_run(kDay0 + 2 * kDay, 120, 300);
  loaded("EURUSD", "M5", base);
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M5", base.front().time, 300, "lazy-1"));
  // 576 five-minute bars are two days of 288 each, Monday and Tuesday.
  auto bars = broker_run(kDay0, 576, 300);
  Json reply = test::reply_payload("lazy-1", "older", bars);
  // The two entries use different key names for their bounds, and both must be understood. Each
  // day becomes its own file, but the view gets them as one page.
  reply["server_days"] =
      Json::array({Json{{"start", kDay0}, {"end", kDay0 + kDay}},
                   Json{{"server_day_start", kDay0 + kDay}, {"server_day_end", kDay0 + 2 * kDay}}});
  coordinator->handle_history_before(":EURUSD", "M5", reply);
  EXPECT_EQ(vtld_files(history_root), 2);
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_EQ(prepends[0].bars.size(), 576u);
  EXPECT_FALSE(prepends[0].has_more);
}

TEST_F(LiveAndLazyTest, LazyTimeOutTellsTheView) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  make(options);
  auto& panel = add_panel("EURUSD", "M1");
  const auto base = broker_run(kDay0 + 2 * kDay, 600, 60);
  loaded("EURUSD", "M1", base);
  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "M1", base.front().time, 300, "lazy-1"));
  // The message changes after 900 ms of waiting; 12000 ms more take the request past its time
  // limit.
  scheduler.advance(900);
  EXPECT_EQ(panel.last_message(), "Loading Server History...");
  scheduler.advance(12000);
  EXPECT_TRUE(contains(panel.recording_view().lazy_errors, "lazy-1"));
  EXPECT_FALSE(panel.loading);
  // A late reply changes nothing.
  coordinator->handle_history_before(
      ":EURUSD", "M1", test::reply_payload("lazy-1", "older", broker_run(kDay0 + kDay, 1440, 60)));
  EXPECT_TRUE(panel.recording_view().prepends.empty());
}

// Loads by hand instead of through loaded(), because a request has to come between the load and
// its answer.
TEST_F(LiveAndLazyTest, D1LazyPageUsesTheChartCacheThenTheServer) {
  make();
  auto& panel = add_panel("EURUSD", "D1");
  // Before the base is shown the view is told to ask again later.
  coordinator->load_panel(0);
  // True means that the request was taken, not that bars will follow; the refusal reaches the view
  // as an error under the same id.
  EXPECT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "D1", kDay0, 300, "early"));
  EXPECT_TRUE(contains(panel.recording_view().lazy_errors, "early"));

  const auto base = broker_run(kDay0 - 999 * kDay, 1000, kDay);
  const std::string id = feed.of("handshake").back().req_id;
  coordinator->handle_history_batch(":EURUSD", "D1", test::reply_payload(id, "preload", base));
  PairSession& s = *coordinator->session(PairKey::make(":EURUSD", "D1"));
  ASSERT_EQ(s.state, SessionState::live);
  // Fifty older days in the chart cache, ending the day before the oldest shown bar.
  const auto stored = broker_run(kDay0 - 1049 * kDay, 50, kDay);
  ASSERT_TRUE(coordinator->cache()->upsert_bars(":EURUSD", "D1", stored).ok);

  ASSERT_TRUE(coordinator->handle_lazy_request(0, "EURUSD", "D1", base.front().time, 120, "d1-lazy"));
  auto& prepends = panel.recording_view().prepends;
  // The cache has 50 of the 120 bars asked for. They are shown at once, and the server is then
  // asked for what lies before the oldest of them.
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_EQ(prepends[0].bars.size(), 50u);
  EXPECT_TRUE(prepends[0].has_more);
  const auto older = feed.of("before");
  ASSERT_EQ(older.size(), 1u);
  EXPECT_EQ(older[0].cursor, stored.front().broker_open_ts);
  EXPECT_EQ(older[0].count, 250);
  EXPECT_EQ(older[0].req_id, "d1-lazy");

  // 250 days that end at kDay0 - 1050, the day before the oldest cached bar.
  Json page = test::reply_payload("d1-lazy", "older", broker_run(kDay0 - 1299 * kDay, 250, kDay));
  page["has_more"] = true;
  coordinator->handle_history_before(":EURUSD", "D1", page);
  ASSERT_EQ(prepends.size(), 2u);
  EXPECT_EQ(prepends[1].bars.size(), 250u);
  // The base and both pages add up to 1300 bars, so the 1250 expected here is not a plain sum of
  // what was shown.
  EXPECT_EQ(s.base_snapshot.size(), 1250u);
}

TEST_F(LiveAndLazyTest, ResetRequiredQueuesAFreshBootstrap) {
  make();
  auto& panel = add_panel("EURUSD", "D1");
  PairSession& s = loaded("EURUSD", "D1", broker_run(kDay0 - 999 * kDay, 1000, kDay));
  host.zoom = 200;
  coordinator->handle_history_reset_required(":EURUSD", "D1");
  EXPECT_TRUE(contains(panel.statuses, "Recovery window exceeded. Loading fresh 300 bars..."));
  EXPECT_EQ(feed.of("handshake").size(), 2u);
  // The old bars stay until the new handshake is answered, so the chart is not emptied in the
  // meantime.
  EXPECT_EQ(s.base_snapshot.size(), 1000u);
}

TEST_F(LiveAndLazyTest, D1CalendarContract) {
  make();
  add_panel("EURUSD", "M1");
  coordinator->load_panel(0);
  PairSession& s = *coordinator->session(PairKey::make(":EURUSD", "M1"));
  const std::vector<Bar> calendar = broker_run(kDay0, 3, kDay);  // Mon, Tue, Wed
  // The tuple holds the start of the day, its end and the start of the day before. Tuesday 01:00
  // gives Tuesday, Wednesday and Monday.
  EXPECT_EQ(ChartLoadingTestAccess::d1_contract_before(s, calendar, kDay0 + kDay + 3600),
            std::make_tuple(kDay0 + kDay, kDay0 + 2 * kDay, kDay0));
  // A cursor far past the calendar still gives Tuesday: a day's end is the start of the next
  // entry, and Wednesday has none after it.
  EXPECT_EQ(ChartLoadingTestAccess::d1_contract_before(s, calendar, kDay0 + 5 * kDay),
            std::make_tuple(kDay0 + kDay, kDay0 + 2 * kDay, kDay0));
  // A single entry has no next day to end it, so the answer is all zeros.
  EXPECT_EQ(ChartLoadingTestAccess::d1_contract_before(s, {calendar[0]}, kDay0 + 5 * kDay),
            std::make_tuple(qint64{0}, qint64{0}, qint64{0}));
}

}  // namespace live_and_lazy_test
}  // namespace vantrel::chart_loading
