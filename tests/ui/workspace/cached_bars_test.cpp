// Cached bars before a chart trusts them: the current bar's plausibility,
// future and inconsistent history tails cut back, pages with bars that should
// long have been confirmed refused, and a loaded chart widening its history
// from the cache up to the configured depth.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>

#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_control_session.h"
#include "storage/sqlite_store.h"
#include "support/bar_fixtures.h"
#include "support/main_window_test_access.h"
#include "support/peer_data_server.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/shell/status.h"

namespace vantrel {

namespace cached_bars_test {

// Runs a real MainWindow over a temporary SQLite store and checks how its ChartLifecycle treats
// bars that are already cached. The tests write bars to the store or the chart, call the
// lifecycle, then read back the store, the chart's bars or the status diagnostics. The first
// fixture works from the store alone; the second adds a local peer server and reads the history
// requests that reach it. Bar times are derived from the wall clock, so bounds near now leave
// slack for the seconds a test takes. In both fixtures the window is built on the store and has to
// be destroyed before it.
qint64 now_s() {
  return QDateTime::currentSecsSinceEpoch();
}

// Minute-aligned, so bar times sit on the grid the guard expects.
qint64 minute_floor(qint64 t) {
  // Drops the seconds past the minute: 130 gives 130 - 10 = 120.
  return t - t % 60;
}

class CachedBarsTest : public test::TempStoreTest {
 protected:
  // The base SetUp comes first because it provides the store the window is built on. Attaching the
  // bodies gives the panels the views that later tests draw into, and full is the symbol key used
  // for the store calls.
  void SetUp() override {
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    MainWindowTestAccess::attach_bodies(*window);
    full = MainWindowTestAccess::full_symbol(*window, "XAUUSD");
  }
  void TearDown() override {
    // The window refers to the store, so it goes before the base class takes the store down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  ChartLifecycle& life() { return window->chart_lifecycle(); }
  void put_current(qint64 t) {
    CurrentBar bar;
    bar.time = t;
    bar.open = bar.high = bar.low = bar.close = 2000.0;
    // A failed ASSERT here leaves only this helper; the calling test carries on with its next
    // line.
    ASSERT_TRUE(store->upsert_current_bar(full, "M1", bar).ok);
  }
  bool has_current() {
    const auto current = store->get_current_bar(full, "M1");
    // A failed read counts as no current bar, the same as an empty result.
    return current.ok && current.data.has_value();
  }
  std::vector<Bar> history(qint64 start, int count, double price = 2000.0) {
    // Bars are 60 seconds apart, so the run fits M1 only; the last one opens at start + 60 *
    // (count - 1).
    std::vector<Bar> bars = test::bar_run(start, count, 60, price);
    for (Bar& bar : bars) bar.source = "dp";
    return bars;
  }

  std::unique_ptr<MainWindow> window;
  std::string full;
};

TEST_F(CachedBarsTest, TheCurrentBarMustLieNearNowAndTheLastHistoryBar) {
  const qint64 now = now_s();
  struct Case {
    qint64 t;
    qint64 history;
    bool reasonable;
  };
  // An hour back, so the cases around h are far from the limit on future times and only their
  // distance from the history bar decides.
  const qint64 h = minute_floor(now) - 3600;
  // A history of 0 means there is no last bar to compare with. Up to two M1 lengths, 120 seconds,
  // are allowed on either side of the history bar: h + 120 and h - 120 pass, h + 180 and h - 121
  // do not. Ahead of now, 100 seconds pass and 130 do not, which leaves room for the clock to move
  // on during the test.
  const Case cases[] = {{now + 100, 0, true}, {now + 130, 0, false},      {0, 0, false},
                        {h + 120, h, true},   {h + 180, h, false},        {h - 121, h, false},
                        {h - 120, h, true},   {now + 100, now + 60, true}};
  for (const Case& c : cases)
    EXPECT_EQ(life().is_reasonable_current_bar_time("M1", c.t, c.history), c.reasonable)
        << c.t - now << " " << c.history;
}

TEST_F(CachedBarsTest, AnImplausibleCachedCurrentBarIsDeletedAndRecorded) {
  const qint64 now = now_s();
  put_current(now + 100);
  // With no history cached, only the distance from now counts, and 100 seconds ahead is still
  // accepted; false means nothing was deleted.
  EXPECT_FALSE(life().prune_invalid_cached_current_bar(full, "M1"));
  EXPECT_TRUE(has_current());

  const qint64 h = minute_floor(now) - 3600;
  // Eleven bars from h - 600 put the last one exactly on h, so the current bar at h + 180 lies
  // three bar lengths past it, one more than allowed.
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(h - 600, 11)).ok);
  put_current(h + 180);
  EXPECT_TRUE(life().prune_invalid_cached_current_bar(full, "M1"));
  EXPECT_FALSE(has_current());
  const Json& diag = window->status().chart_diag();
  EXPECT_EQ(diag["last_pruned_current_tf"], "M1");
  EXPECT_EQ(diag["last_pruned_current_time"], h + 180);
}

TEST_F(CachedBarsTest, AFutureHistoryTailIsCutBackToNow) {
  // Bar 50 opens on the present minute and bar 59, the last, nine minutes after it.
  const qint64 start = minute_floor(now_s()) - 60 * 50;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 60)).ok);  // ten bars run past now
  life().prune_invalid_cached_history_tail(full, "M1");
  const auto last = store->get_last_history_bar_time(full, "M1");
  ASSERT_TRUE(last.ok && last.data);
  // The clock is read again here, and the allowance of two bars also covers a minute that turns
  // over during the prune.
  EXPECT_LE(*last.data, now_s() + 120);
  EXPECT_GE(*last.data, minute_floor(now_s()) - 120);  // nothing up to now went

  // A tail within two bar lengths of now is left alone.
  const qint64 before = *last.data;
  life().prune_invalid_cached_history_tail(full, "M1");
  EXPECT_EQ(*store->get_last_history_bar_time(full, "M1").data, before);
}

TEST_F(CachedBarsTest, AHistoryTailRunningPastTheGuardsLastBarIsCutBackToIt) {
  // With the broker offset known, a row stamped on the broker clock is put
  // back on UTC by the guard, so the raw tail lies two hours past the last
  // bar the guard keeps.
  emit window->control_session()->snapshot_changed(
      Json{{"storage_time", Json{{"broker_offset_minutes", 120}}}});
  // Three hours back keeps even a time shifted two hours forward about an hour in the past. The
  // rule about future bars therefore can't cause the cut, and only the comparison with the guard's
  // last bar can.
  const qint64 last = minute_floor(now_s()) - 3 * 3600;
  // The run starts 99 minutes before last, so its hundredth bar opens exactly on it.
  std::vector<Bar> bars = history(last - 60 * 99, 100);
  for (Bar& bar : bars) bar.broker_open_ts = bar.time + 7200;
  ASSERT_TRUE(store->upsert_bars(full, "M1", bars).ok);
  life().prune_invalid_cached_history_tail(full, "M1");
  EXPECT_EQ(*store->get_last_history_bar_time(full, "M1").data, last) << "a consistent tail stays";
  // The diagnostic is written only when something was cut, so its absence shows that the
  // consistent tail was not touched.
  EXPECT_FALSE(window->status().chart_diag().contains("last_pruned_history_time"));

  // The stray's time is itself a broker time. Taking off 7200 seconds gives last - 120, a minute
  // the history already holds, so the guard's last bar stays at last while the raw tail moves to
  // last + 7080.
  Bar stray = test::make_bar(last - 120 + 7200, 2000.0);
  stray.open_time_utc = 0;
  stray.broker_open_ts = stray.time;
  stray.source = "dp";
  ASSERT_TRUE(store->upsert_bars(full, "M1", std::vector<Bar>{stray}).ok);
  // Confirms that the stray really is the raw tail; otherwise the check after the prune could pass
  // without a cut.
  ASSERT_EQ(*store->get_last_history_bar_time(full, "M1").data, stray.time);
  life().prune_invalid_cached_history_tail(full, "M1");
  EXPECT_EQ(*store->get_last_history_bar_time(full, "M1").data, last);
  const Json& diag = window->status().chart_diag();
  EXPECT_EQ(diag["last_pruned_history_tf"], "M1");
  // The diagnostics name both ends of the cut: the raw tail that was found and the bar that
  // remains as the new tail.
  EXPECT_EQ(diag["last_pruned_history_time"], stray.time);
  EXPECT_EQ(diag["last_pruned_history_kept_tail"], last);
  EXPECT_EQ(diag["last_pruned_history_hard"], false);
}

TEST_F(CachedBarsTest, MatureUnconfirmedBarsAreSplitOffAndRefuseTheirPage) {
  const qint64 now = now_s();
  // Two M5 lengths are 600 seconds. This bar has just reached that age and only gets older, while
  // the one at 540 seconds has a minute to spare before it would count as mature.
  Bar old_open = test::make_bar(now - 600, 2000.0, false);
  Bar young = test::make_bar(now - 540, 2000.0, false);
  // Ten times older than the limit, which shows that age doesn't matter once a bar is confirmed.
  Bar confirmed = test::make_bar(now - 6000, 2000.0, true);
  EXPECT_TRUE(life().cached_bar_is_mature_unconfirmed("M5", old_open));
  EXPECT_FALSE(life().cached_bar_is_mature_unconfirmed("M5", young));
  EXPECT_FALSE(life().cached_bar_is_mature_unconfirmed("M5", confirmed));

  // The split returns the usable bars in their given order and, when something was set aside, an
  // optional window with the first time and the count of those bars.
  const auto [clean, window_of_dirty] =
      life().split_mature_unconfirmed_cached_bars("M5", {confirmed, old_open, young});
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].time, confirmed.time);
  EXPECT_EQ(clean[1].time, young.time);
  ASSERT_TRUE(window_of_dirty);
  EXPECT_EQ(window_of_dirty->first_t, old_open.time);
  EXPECT_EQ(window_of_dirty->count, 1);
  EXPECT_FALSE(life().split_mature_unconfirmed_cached_bars("M5", {confirmed}).second);

  // A cached page holding one such bar gives nothing.
  const qint64 start = minute_floor(now) - 60 * 400;
  std::vector<Bar> bars = history(start, 100);
  ASSERT_TRUE(store->upsert_bars(full, "M1", bars).ok);
  // The end lies one minute after bar 99, so a page of 50 holds bars 50 to 99, and the 50 older
  // ones make has_more true.
  BarPage page = life().get_cached_history_before(full, "M1", start + 60 * 100, 50);
  EXPECT_EQ(page.bars.size(), 50u);
  EXPECT_TRUE(page.has_more);
  // Bar 70 falls inside that page and is about 330 minutes old, far past two M1 lengths. One such
  // bar empties the whole page, not just its own place.
  bars[70].confirmed = false;
  ASSERT_TRUE(store->upsert_bars(full, "M1", std::vector<Bar>{bars[70]}).ok);
  page = life().get_cached_history_before(full, "M1", start + 60 * 100, 50);
  EXPECT_TRUE(page.bars.empty());
  EXPECT_FALSE(page.has_more);
}

TEST_F(CachedBarsTest, ALoadedChartWidensFromTheCacheToAtLeastThreeHundredBars) {
  ChartPanel* panel = window->chart_panels().front();
  ASSERT_TRUE(panel->view());
  // The 900 bars end about 101 minutes before now, so none of them is near the future limit.
  const qint64 start = minute_floor(now_s()) - 60 * 1000;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 900)).ok);
  // The chart shows the newest 100 of them.
  panel->view()->set_candles(charting::candles_from_bars(history(start + 60 * 800, 100)));
  ASSERT_EQ(panel->view()->bars().all().size(), 100u);

  life().schedule_panel_history_expand(*panel, 100);  // a depth below 300 still widens to 300
  ASSERT_TRUE(wait_until([&] { return panel->view()->bars().all().size() >= 300; }, 3000));
  // Runs what is still queued, so a further widening step that is already due would show up in the
  // exact size check.
  QApplication::processEvents();
  EXPECT_EQ(panel->view()->bars().all().size(), 300u);
  // The newest 300 of 900 bars start at index 600.
  EXPECT_EQ(panel->view()->bars().all().time(0), start + 60 * 600);
}

TEST_F(CachedBarsTest, ThreeHundredShownOfAThousandCachedGrowInSteps) {
  ChartPanel* panel = window->chart_panels().front();
  const qint64 start = minute_floor(now_s()) - 60 * 1100;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 1000)).ok);
  // The chart starts with bars 700 to 999, leaving 700 older ones in the cache.
  panel->view()->set_candles(charting::candles_from_bars(history(start + 60 * 700, 300)));
  ASSERT_EQ(life().desired_chart_history_depth(), 1000);

  struct Step {
    std::size_t shown;
    qint64 at_ms;
  };
  std::vector<Step> steps;
  // Started before the expansion is scheduled, so the first step's time includes the delay in
  // front of it.
  QElapsedTimer since;
  since.start();
  life().schedule_panel_history_expand(*panel, life().desired_chart_history_depth());
  // Each step runs in a turn of its own, so every size it leaves is seen.
  while (since.elapsed() < 5000 && panel->view()->bars().all().size() < 1000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const std::size_t shown = panel->view()->bars().all().size();
    // The starting size of 300 is not a step; after that an entry is added only when the size
    // differs from the last one recorded. The expected run is 600, 900, 1000: two pages of 300 and
    // then the remaining 100.
    if (steps.empty() ? shown != 300 : shown != steps.back().shown) steps.push_back({shown, since.elapsed()});
  }
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[0].shown, 600u);
  EXPECT_EQ(steps[1].shown, 900u);
  EXPECT_EQ(steps[2].shown, 1000u) << "the last page is what the cache has left";
  // One millisecond less than the delay is accepted, since elapsed() counts whole milliseconds.
  EXPECT_GE(steps[0].at_ms, 29) << "30 ms before the first";
  EXPECT_GE(steps[1].at_ms - steps[0].at_ms, 19) << "20 ms between cache steps";
  EXPECT_GE(steps[2].at_ms - steps[1].at_ms, 19);
  EXPECT_EQ(panel->view()->bars().all().time(0), start);
}

TEST_F(CachedBarsTest, AnotherExpansionOfTheSlotSupersedesTheFirst) {
  ChartPanel* panel = window->chart_panels().front();
  const qint64 start = minute_floor(now_s()) - 60 * 1000;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 900)).ok);
  panel->view()->set_candles(charting::candles_from_bars(history(start + 60 * 800, 100)));
  life().schedule_panel_history_expand(*panel, 900);
  life().schedule_panel_history_expand(*panel, 400);
  // Reaching 400 shows that the second request ran. The 300 ms watch that follows is long against
  // the 20 ms between cache steps, so a surviving request for 900 would be seen going past 400.
  ASSERT_TRUE(wait_until([&] { return panel->view()->bars().all().size() >= 400; }, 3000));
  // The first one's 900 never runs.
  EXPECT_FALSE(wait_until([&] { return panel->view()->bars().all().size() > 400; }, 300));
}

TEST_F(CachedBarsTest, AttachNeedsShownOrCachedBars) {
  const int slot = 0;
  // Nothing is shown and nothing is cached yet, so there is nothing to attach to.
  EXPECT_FALSE(life().attach_live_feed_to_loaded_panel(slot, true));
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(minute_floor(now_s()) - 6000, 10)).ok);
  EXPECT_TRUE(life().attach_live_feed_to_loaded_panel(slot, false));
  EXPECT_FALSE(window->chart_panels().front()->loading_active());
}

TEST_F(CachedBarsTest, ARefreshWithoutForceReattachesAPanelWithBarsAndReloadsTheRest) {
  // The reload hook is passed in the options at construction, so the window from SetUp is replaced
  // by one that has it.
  window.reset();
  MainWindow::Options options = MainWindowTestAccess::quiet();
  std::vector<std::pair<int, std::string>> reloads;
  options.on_chart_reload = [&](int slot, bool, bool, const std::string& reason) {
    reloads.emplace_back(slot, reason);
  };
  window = std::make_unique<MainWindow>(*store, options);
  // The second panel is added before the bodies are attached and is left without bars, so it is
  // the one expected to be reloaded.
  MainWindowTestAccess::add_panel(*window);
  MainWindowTestAccess::attach_bodies(*window);
  ASSERT_EQ(window->chart_panels().size(), 2u);
  ChartPanel* shown = window->chart_panels()[0];
  shown->view()->set_candles(charting::candles_from_bars(history(minute_floor(now_s()) - 6000, 50)));
  // Loading is switched on so that the check after the refresh can tell that it was cleared.
  shown->set_loading(true);
  life().refresh_active_chart_feed(true, false);
  EXPECT_EQ(reloads, (std::vector<std::pair<int, std::string>>{{1, "source-change"}}))
      << "the panel with bars is not reloaded";
  EXPECT_FALSE(shown->loading_active());
  EXPECT_TRUE(shown->accepts_live_feed_packets()) << "it joined the live stream";
  EXPECT_EQ(shown->view()->bars().all().size(), 50u);
}

// The same window with the local peer as its data server and the feed's
// live stream connected, so repairs and syncs reach the peer's history API.
class CachedBarsPeerTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // Only the server is started here; each test opens its own window, because the choice about
    // the coordinator is made at construction.
    server = std::make_unique<test::PeerDataServer>();
  }
  void TearDown() override {
    // The window goes first, since its feed talks to the server and its data lives in the store.
    window.reset();
    server.reset();
    test::TempStoreTest::TearDown();
  }
  void open_window(bool coordinator) {
    MainWindow::Options options = MainWindowTestAccess::quiet();
    // With coordinator false, construction is made to fail and load_coordinator() is null.
    options.fail_coordinator_construction = !coordinator;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::attach_bodies(*window);
    full = MainWindowTestAccess::full_symbol(*window, "XAUUSD");
  }
  ChartLifecycle& life() { return window->chart_lifecycle(); }
  ChartPanel& panel() { return *window->chart_panels().front(); }
  // Bars on the peer's broker clock, two hours ahead of UTC.
  std::vector<Bar> history(qint64 start, int count, bool confirmed = true) {
    std::vector<Bar> bars = test::bar_run(start, count, 60, 2350.0);
    for (Bar& bar : bars) {
      bar.source = "dp";
      bar.confirmed = confirmed;
      bar.broker_open_ts = bar.time + 7200;
    }
    return bars;
  }
  // Needs cached bars of the panel's pair: the attach arms the stream.
  void connect_feed() {
    window->feed()->set_api_base_url(window->api_base_url());
    window->feed()->start();
    ASSERT_TRUE(life().attach_live_feed_to_loaded_panel(0, false));
    ASSERT_TRUE(wait_until([&] { return life().chart_feed_connected(); }, 15000)) << "live stream";
    // Requests made while connecting are forgotten, so the tests count only those they cause
    // themselves.
    server->peer.server().clear_requests();
  }
  std::vector<test::LoopbackRequest> history_requests() const {
    std::vector<test::LoopbackRequest> out;
    for (const test::LoopbackRequest& request : server->peer.server().requests())
      if (request.path.rfind("/api/proxy/history/", 0) == 0) out.push_back(request);
    return out;
  }
  static std::string describe(const std::vector<test::LoopbackRequest>& requests) {
    std::string text;
    for (const test::LoopbackRequest& request : requests) text += request.path + "?" + request.query + "\n";
    return text;
  }

  std::unique_ptr<test::PeerDataServer> server;
  std::unique_ptr<MainWindow> window;
  std::string full;
};

TEST_F(CachedBarsPeerTest, ACacheOfOnlyDirtyBarsShowsNothingAndAsksTheServerToResend) {
  open_window(false);
  ASSERT_EQ(window->load_coordinator(), nullptr);
  // The newest of these 20 is still about 161 minutes old, so all of them are mature and
  // unconfirmed and no bar is left to show.
  const std::vector<Bar> dirty = history(minute_floor(now_s()) - 3 * 3600, 20, false);
  ASSERT_TRUE(store->upsert_bars(full, "M1", dirty).ok);
  connect_feed();
  // Set so that the later check proves the failed cache load switches loading off again.
  panel().set_loading(true);
  EXPECT_FALSE(window->cache_first().load_cached_chart_into_panel(panel(), full, "M1", 300, false));
  EXPECT_TRUE(panel().view()->bars().all().empty());
  EXPECT_FALSE(panel().loading_active());
  // The server is asked to resend from the first of them.
  const auto asked = [&] {
    for (const test::LoopbackRequest& request : history_requests())
      if (request.path == "/api/proxy/history/v1/bootstrap/" &&
          request.query_value("from_broker_open_ts") == std::to_string(dirty.front().broker_open_ts))
        return true;
    return false;
  };
  ASSERT_TRUE(wait_until(asked, 5000)) << describe(history_requests());
  for (const test::LoopbackRequest& request : history_requests())
    if (request.query_value("from_broker_open_ts") == std::to_string(dirty.front().broker_open_ts)) {
      // The limit is 600 although only 20 bars are dirty; it does not follow their count.
      EXPECT_EQ(request.query_value("limit"), "600");
    }
}

TEST_F(CachedBarsPeerTest, AttachingToAThousandBarsAsksATailSyncAndThenOnlyAStartUpRepair) {
  open_window(true);
  // Ten more cached bars before the thousand shown, so the repair's start
  // has a broker time of its own.
  const std::vector<Bar> cached = history(minute_floor(now_s()) - 60 * 1100, 1010);
  ASSERT_TRUE(store->upsert_bars(full, "M1", cached).ok);
  // Skips the ten extra bars, so bars.front() is cached[10] and the repair's start two bars
  // earlier is cached[8].
  const std::vector<Bar> bars(cached.begin() + 10, cached.end());
  connect_feed();
  // Drawn only after the feed is connected, so the attach under test is the first to find the
  // thousand bars on the chart. They already meet the desired depth of 1000, which leaves nothing
  // to widen.
  panel().view()->set_candles(charting::candles_from_bars(bars));
  ASSERT_EQ(life().desired_chart_history_depth(), 1000);

  ASSERT_TRUE(life().attach_live_feed_to_loaded_panel(0, true));
  ASSERT_TRUE(wait_until([&] { return history_requests().size() >= 2; }, 5000))
      << describe(history_requests());
  // Nothing follows them: no cache step and no older page was asked.
  EXPECT_FALSE(wait_until([&] { return history_requests().size() > 2; }, 400))
      << describe(history_requests());
  const std::vector<test::LoopbackRequest> requests = history_requests();
  ASSERT_EQ(requests.size(), 2u) << describe(requests);
  for (const test::LoopbackRequest& request : requests)
    EXPECT_EQ(request.path, "/api/proxy/history/v1/bootstrap/") << describe(requests);
  // The tail sync recovers from the last bar shown, 600 bars.
  EXPECT_EQ(requests[0].query_value("from_broker_open_ts"), std::to_string(bars.back().broker_open_ts));
  EXPECT_EQ(requests[0].query_value("limit"), "600");
  // The repair starts two bars before the oldest shown and covers the depth and its headroom.
  EXPECT_EQ(requests[1].query_value("from_broker_open_ts"), std::to_string(cached[8].broker_open_ts));
  // 1120 is the depth of 1000 plus 120 bars of headroom.
  EXPECT_EQ(requests[1].query_value("limit"), "1120");
  // The ten older cached bars would have become the first ones had a cache page been added.
  EXPECT_EQ(panel().view()->bars().all().time(0), bars.front().time) << "no cache page was prepended";
}

}  // namespace cached_bars_test
}  // namespace vantrel
