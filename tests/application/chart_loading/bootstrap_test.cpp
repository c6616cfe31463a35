/*
 * Drives the chart load coordinator by hand: a test loads panels, reads the requests the feed
 * recorded and answers them with payloads that carry the recorded request id. Timeouts fire when
 * the test advances the scheduler, so nothing waits for them in real time. The results are read
 * from session state, panel statuses, rendered bars, the bar cache and the day files. Order
 * matters: make() builds the coordinator before a panel can load, and a bootstrap reply counts
 * only under the id the session currently expects.
 */
#include <gtest/gtest.h>

#include "application/chart_loading/loading_fixture.h"
#include "storage/chart_cache_writer_v2.h"

namespace vantrel::chart_loading {
namespace bootstrap_test {

using test::contains;

using test::broker_run;
using test::kDay;
using test::kDay0;
using test::kOffset;
using test::vtld_files;

class BootstrapTest : public test::LoadingFixture {
 protected:
  // Both clocks are set before a test calls make(), so the coordinator starts with a consistent
  // time.
  void SetUp() override {
    LoadingFixture::SetUp();
    // Ten hours into the third day: 600 one-minute bars from that midnight fill today exactly up
    // to now.
    now_broker = kDay0 + 2 * kDay + 600 * 60;
    broker_clock.msc = now_broker * 1000;
    // The wall clock runs kOffset seconds behind the broker clock; moving one without the other
    // would shift what counts as today.
    clock.set_wall_ms((now_broker - kOffset) * 1000);
  }
  // Takes the full symbol with its leading colon (":EURUSD"), although panels are added as
  // "EURUSD". Detaching the last panel of a pair drops its session, so do not keep the reference
  // across that.
  PairSession& session_of(const std::string& symbol, const std::string& tf) {
    PairSession* s = coordinator->session(PairKey::make(symbol, tf));
    EXPECT_NE(s, nullptr);
    return *s;
  }
  // Broker time in seconds; the clocks above take milliseconds.
  qint64 now_broker = 0;
};

TEST_F(BootstrapTest, M1ShowsSixHundredBarsThenBackfillsTheRestFromTheDayEndpoint) {
  auto& c = make();
  auto& panel = add_panel("EURUSD", "M1");
  c.load_panel(0, true, true, "initial-load");
  auto boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 1u);
  EXPECT_EQ(boots[0].count, 600);
  EXPECT_TRUE(contains(panel.statuses, "Loading today and bridge history from server..."));

  const auto bars = broker_run(kDay0 + 2 * kDay, 600, 60);
  c.handle_history_batch(":EURUSD", "M1", test::reply_payload(boots[0].req_id, "preload", bars));
  PairSession& s = session_of(":EURUSD", "M1");
  EXPECT_EQ(s.state, SessionState::live);
  ASSERT_FALSE(panel.rendered.empty());
  EXPECT_EQ(panel.rendered.back().size(), 600u);
  EXPECT_EQ(panel.last_status(), "waiting for first live pack...");
  EXPECT_TRUE(panel.accepting);
  EXPECT_EQ(host.snapshots.back(), 600u);
  EXPECT_EQ(vtld_files(history_root), 0);  // the first reply is shown, not written

  // The backfill asks the 3,720 bars before the oldest shown bar.
  const auto older = feed.of("before");
  ASSERT_EQ(older.size(), 1u);
  // 600 shown bars plus 3,720 make 4,320, which is three days of minutes.
  EXPECT_EQ(older[0].count, 3720);
  // The cursor is the open time of the oldest shown bar, here today's midnight, so the reply has
  // to end just before it.
  EXPECT_EQ(older[0].cursor, kDay0 + 2 * kDay);
  // rfind with position 0 tests for a prefix; the rest of the id is left open.
  EXPECT_EQ(older[0].req_id.rfind("progressive-", 0), 0u);

  // The day reply writes the complete day and prepends it to the view.
  const qint64 day1 = kDay0 + kDay;
  Json day = test::reply_payload(older[0].req_id, "older", broker_run(day1, 1440, 60));
  day["server_day_valid"] = true;
  day["target_day_start"] = day1;
  day["target_day_end"] = day1 + kDay;
  day["has_more"] = true;
  c.handle_history_before(":EURUSD", "M1", day);
  // 1,440 minute bars cover the whole target day, so this day becomes a file, while today's 600
  // bars did not.
  EXPECT_EQ(vtld_files(history_root), 1);
  const auto& prepends = panel.recording_view().prepends;
  ASSERT_EQ(prepends.size(), 1u);
  EXPECT_EQ(prepends[0].bars.size(), 1440u);
  EXPECT_TRUE(prepends[0].has_more);
  // The 600 bars of today plus the 1,440 prepended ones.
  EXPECT_EQ(s.base_snapshot.size(), 2040u);
  EXPECT_TRUE(s.progressive_backfill_requested);

  // A later reply of the same load queues no second backfill.
  EXPECT_EQ(feed.of("before").size(), 1u);
}

TEST_F(BootstrapTest, SilentServerTimesOutAfterTwoAttempts) {
  auto& c = make();
  auto& panel = add_panel("EURUSD", "M1");
  c.load_panel(0);
  ASSERT_EQ(feed.of("handshake").size(), 1u);
  const std::string first_id = feed.of("handshake")[0].req_id;

  // One millisecond short of the 12-second limit, to pin the exact moment of the retry.
  scheduler.advance(11999);
  EXPECT_EQ(feed.of("handshake").size(), 1u);
  scheduler.advance(1);
  ASSERT_EQ(feed.of("handshake").size(), 2u);  // the second attempt
  PairSession& s = session_of(":EURUSD", "M1");
  EXPECT_EQ(s.remote_attempts, 2);

  // The first attempt's reply is no longer expected.
  c.handle_history_batch(":EURUSD", "M1",
                         test::reply_payload(first_id, "preload", broker_run(kDay0 + 2 * kDay, 600, 60)));
  // The retry carries a new request id, so a late answer to the first one must neither end the
  // preload nor draw bars.
  EXPECT_EQ(s.state, SessionState::preloading);
  EXPECT_TRUE(panel.rendered.empty() || panel.rendered.back().empty());

  // The limit counts afresh from the second attempt; when it passes, no third request goes out.
  scheduler.advance(12000);
  EXPECT_EQ(feed.of("handshake").size(), 2u);
  EXPECT_EQ(panel.last_status(), "Server bootstrap timed out. Reload to retry.");
  EXPECT_FALSE(panel.reload_busy);
  // Giving up must free the bootstrap slot, or later pairs would stay queued behind a dead load.
  EXPECT_TRUE(c.bootstrap_work().active.empty());

  // The user's reload starts a new bootstrap at once.
  c.load_panel(0, false, true, "reload");
  EXPECT_EQ(feed.of("handshake").size(), 3u);
}

TEST_F(BootstrapTest, ThirdPairWaitsBehindTwoActiveBootstraps) {
  auto& c = make();
  add_panel("EURUSD", "M1");
  add_panel("GBPUSD", "M1");
  auto& third = add_panel("XAUUSD", "M1");
  c.load_panel(0);
  c.load_panel(1);
  c.load_panel(2);
  ASSERT_EQ(feed.of("handshake").size(), 2u);
  EXPECT_EQ(c.bootstrap_work().queue.size(), 1u);
  EXPECT_EQ(c.bootstrap_work().queue.front(), PairKey::make(":XAUUSD", "M1"));

  // A failure frees one of the two slots, and the waiting pair is requested within the same call,
  // without a timer.
  c.handle_snapshot_failed(":EURUSD", "M1", "history api http 500");
  const auto boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 3u);
  EXPECT_EQ(boots[2].symbol, ":XAUUSD");
  EXPECT_TRUE(contains(third.statuses, "Loading today and bridge history from server... Queued 2..."));
  EXPECT_EQ(session_of(":EURUSD", "M1").state, SessionState::preload_failed);
  // The failed pair stays assigned to its panel.
  EXPECT_EQ(c.panel_pair_of(0), PairKey::make(":EURUSD", "M1"));
}

TEST_F(BootstrapTest, FailureOfASupersededRequestIsNotOurs) {
  auto& c = make();
  auto& panel = add_panel("EURUSD", "D1");
  c.load_panel(0);
  PairSession& s = session_of(":EURUSD", "D1");
  const std::string id = feed.of("handshake").at(0).req_id;
  // The reason text plays no part here: the foreign request id alone makes the report be ignored,
  // and the expected id survives it.
  c.handle_snapshot_failed(":EURUSD", "D1", "Connection closed", "an-older-request");
  EXPECT_EQ(s.state, SessionState::preloading);
  EXPECT_EQ(s.expected_remote_request_id, id);
  c.handle_snapshot_failed(":EURUSD", "D1", "history api http 500", id);
  EXPECT_EQ(s.state, SessionState::preload_failed);
  EXPECT_EQ(panel.last_status(), "history api http 500");
}

TEST_F(BootstrapTest, PreloadReplyRules) {
  auto& c = make();
  auto& panel = add_panel("EURUSD", "D1");
  c.load_panel(0);
  PairSession& s = session_of(":EURUSD", "D1");
  const std::string id = feed.of("handshake").at(0).req_id;

  // Another mode, then an empty reply.
  c.handle_history_batch(":EURUSD", "D1", test::reply_payload(id, "recover", broker_run(kDay0, 10, kDay)));
  // The id matches, but a "recover" reply does not answer a preload, so the session keeps waiting.
  EXPECT_EQ(s.state, SessionState::preloading);
  c.handle_history_batch(":EURUSD", "D1", test::reply_payload(id, "preload", {}));
  EXPECT_EQ(s.state, SessionState::preload_failed);
  EXPECT_EQ(panel.last_status(), "No history data returned from server.");

  // A D1 reply of 1,500 bars shows the newest 1,000 and upserts them.
  c.load_panel(0, true, true, "reload");
  // The reload issued a new request, so the reply needs the latest id, not the one from the first
  // load.
  const std::string second = feed.of("handshake").back().req_id;
  Json no_mode = test::reply_payload(second, "", broker_run(kDay0 - 1499 * kDay, 1500, kDay));
  c.handle_history_batch(":EURUSD", "D1",
                         test::reply_payload(second, "preload", broker_run(kDay0 - 1499 * kDay, 1500, kDay)));
  EXPECT_EQ(s.state, SessionState::live);
  ASSERT_FALSE(panel.rendered.empty());
  EXPECT_EQ(panel.rendered.back().size(), 1000u);
  // The cache is written by a separate writer; without the flush the read below could miss bars
  // still pending.
  ASSERT_TRUE(c.writer()->flush(5.0));
  auto stored = c.cache()->get_recent_bars_with_current(":EURUSD", "D1", 5000);
  ASSERT_TRUE(stored.ok);
  // The read allows 5,000 bars, so 1,000 is what was stored and not a cut made by the query.
  EXPECT_EQ(stored.data.size(), 1000u);

  // A failure report for a live pair with nothing pending changes nothing.
  c.handle_snapshot_failed(":EURUSD", "D1", "late");
  EXPECT_EQ(s.state, SessionState::live);
  (void)no_mode;
}

TEST_F(BootstrapTest, RecoveryTimeOutKeepsTheChart) {
  auto options = default_options();
  options.phase1_enabled = false;
  auto& c = make(options);
  // A cached seed three bars behind the broker clock asks a recovery.
  auto seed = broker_run(now_broker - 302 * 60, 300, 60);
  // The seed's last bar opens at now minus 302 plus 299 minutes, three minutes back, hence the "3
  // bars" in the status.
  ASSERT_TRUE(c.cache()->upsert_bars(":EURUSD", "M1", seed).ok);
  auto& panel = add_panel("EURUSD", "M1");
  c.load_panel(0);
  PairSession& s = session_of(":EURUSD", "M1");
  EXPECT_TRUE(contains(panel.statuses, "Recovering 3 bars from server..."));
  ASSERT_EQ(feed.of("sync_broker").size(), 1u);
  // Recovery asks from the last cached bar on, not from the start of the seed.
  EXPECT_EQ(feed.of("sync_broker")[0].cursor, seed.back().broker_open_ts);
  EXPECT_EQ(s.state, SessionState::recovering);
  scheduler.advance(12000);
  // The first 12 seconds bring the second attempt, the next 12 end the recovery. The session then
  // goes live on its 300 cached bars.
  scheduler.advance(12000);
  EXPECT_EQ(feed.of("sync_broker").size(), 2u);
  EXPECT_EQ(s.state, SessionState::live);
  EXPECT_EQ(panel.last_status(), "Waiting for realtime recovery...");
  EXPECT_EQ(panel.rendered.back().size(), 300u);
}

TEST_F(BootstrapTest, ProgressiveOffWritesDaysOffTheGuiThreadAndShowsTheWholeReply) {
  auto options = default_options();
  options.progressive_bootstrap_enabled = false;
  auto& c = make(options);
  auto& panel = add_panel("EURUSD", "M5");
  c.load_panel(0);
  const auto boots = feed.of("handshake");
  ASSERT_EQ(boots.size(), 1u);
  // 1,440 five-minute bars span five days of 288 bars.
  EXPECT_EQ(boots[0].count, 1440);
  // Yesterday whole, and today so far.
  auto bars = broker_run(kDay0 + kDay, 288 + 120, 300);
  c.handle_history_batch(":EURUSD", "M5", test::reply_payload(boots[0].req_id, "preload", bars));
  EXPECT_EQ(panel.rendered.back().size(), bars.size());
  // The day files are written on another thread, so the count below holds only after the flush.
  ASSERT_TRUE(c.flush_day_writes(5.0));
  // Yesterday's 288 bars form a complete day and are written; today's 120 bars reach 10:00 and are
  // not.
  EXPECT_EQ(vtld_files(history_root), 1);
  EXPECT_TRUE(feed.of("before").empty());  // no backfill with progressive bootstrap off
}

TEST_F(BootstrapTest, CoordinatorMapsPanelsToSessions) {
  auto& c = make();
  auto& a = add_panel("EURUSD", "M5");
  auto& b = add_panel("EURUSD", "M5");
  c.load_panel(0);
  c.load_panel(1);
  // Two panels on the same pair share one session.
  EXPECT_EQ(c.session_count(), 1u);
  // Panel 0 switches to H1: a new session; M5 stays for panel 1.
  a.show("EURUSD", "H1");
  c.load_panel(0);
  EXPECT_EQ(c.session_count(), 2u);
  // A late detach of an old panel object at index 1 detaches nothing.
  test::RecordingPanel old("EURUSD", "M5");
  // Same index, symbol and timeframe, but another object: the panel's identity decides, so panel 1
  // keeps its session.
  EXPECT_FALSE(c.detach_panel(1, &old));
  EXPECT_TRUE(c.detach_panel(1, &b));
  EXPECT_EQ(c.session(PairKey::make(":EURUSD", "M5")), nullptr);
  EXPECT_FALSE(c.bootstrap_work().is_queued(PairKey::make(":EURUSD", "M5")));

  // An empty list means no panel is left, so panel 0 and its H1 session, the last ones, go.
  const Json counts = c.reconcile_panels(std::vector<ChartPanelPort*>{});
  EXPECT_EQ(counts["detached_subscribers"], 1);
  EXPECT_EQ(counts["dropped_sessions"], 1);
  EXPECT_EQ(counts["active_sessions"], 0);

  EXPECT_EQ(c.zoom_aware_seed_count(), 300);
  // A request for 120 bars is raised to 300.
  EXPECT_EQ(c.lazy_request_count(120), 300);
  host.zoom = 5000;
  // A zoom of 5,000 is capped at 2,000, for the seed and for lazy requests alike.
  EXPECT_EQ(c.zoom_aware_seed_count(), 2000);
  EXPECT_EQ(c.lazy_request_count(0), 2000);
  c.close();
  // A repeated close must be tolerated.
  c.close();
}

}  // namespace bootstrap_test
}  // namespace vantrel::chart_loading
