// Cached bars before a chart trusts them: the current bar's plausibility,
// future and inconsistent history tails cut back, pages with bars that should
// long have been confirmed refused, and a loaded chart widening its history
// from the cache up to the configured depth.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>

#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "domain/bar_json.h"
#include "storage/sqlite_store.h"
#include "support/bar_fixtures.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_chart_lifecycle.h"
#include "ui/main_window_status.h"

namespace vantrel {

namespace main_window_cached_bars_test {

qint64 now_s() {
  return QDateTime::currentSecsSinceEpoch();
}

// Minute-aligned, so bar times sit on the grid the guard expects.
qint64 minute_floor(qint64 t) {
  // Dropping the remainder rounds down: 1000 becomes 1000 - 40 = 960.
  return t - t % 60;
}

// Each test gets its own quiet window over the temporary store. The helpers write straight to that
// store, so a test can lay out cached bars first and then ask the chart lifecycle what it makes of
// them.
class CachedBarsTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    // The base goes first because the window is built on the store it provides.
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    MainWindowTestAccess::attach_bodies(*window);
    full = MainWindowTestAccess::full_symbol(*window, "XAUUSD");
  }
  void TearDown() override {
    // The reverse of SetUp: the window was built on the store, so it has to be gone before the
    // base tears down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  MainWindowChartLifecycle& life() { return window->chart_lifecycle(); }
  // All four prices are equal because only the bar's time matters here. A failed ASSERT leaves
  // this helper but not the calling test.
  void put_current(qint64 t) {
    CurrentBar bar;
    bar.time = t;
    bar.open = bar.high = bar.low = bar.close = 2000.0;
    ASSERT_TRUE(store->upsert_current_bar(full, "M1", bar).ok);
  }
  // A failed read also counts as no bar.
  bool has_current() {
    const auto current = store->get_current_bar(full, "M1");
    return current.ok && current.data.has_value();
  }
  // Bars are one minute apart, so the last of them opens at start + 60 * (count - 1).
  std::vector<Bar> history(qint64 start, int count, double price = 2000.0) {
    std::vector<Bar> bars = test::bar_run(start, count, 60, price);
    for (Bar& bar : bars) bar.source = "dp";
    return bars;
  }

  std::unique_ptr<MainWindow> window;
  // The symbol's full name as the window resolves it; every store call here uses it as the key.
  std::string full;
};

TEST_F(CachedBarsTest, TheCurrentBarMustLieNearNowAndTheLastHistoryBar) {
  const qint64 now = now_s();
  struct Case {
    qint64 t;
    qint64 history;
    bool reasonable;
  };
  // With h as the last history bar, M1 allows two bar lengths either way: h + 120 and h - 120
  // pass, h + 180 and h - 121 do not. A history of 0 stands for none, and then only the distance
  // to now counts. The 100 and 130 second rows keep clear of the limit, so a clock that ticks on
  // during the test does not flip them.
  const qint64 h = minute_floor(now) - 3600;
  const Case cases[] = {{now + 100, 0, true}, {now + 130, 0, false},      {0, 0, false},
                        {h + 120, h, true},   {h + 180, h, false},        {h - 121, h, false},
                        {h - 120, h, true},   {now + 100, now + 60, true}};
  for (const Case& c : cases)
    EXPECT_EQ(life().is_reasonable_current_bar_time("M1", c.t, c.history), c.reasonable)
        << c.t - now << " " << c.history;
}

TEST_F(CachedBarsTest, AnImplausibleCachedCurrentBarIsDeletedAndRecorded) {
  const qint64 now = now_s();
  // No history is stored yet, so being close to now is enough. False means nothing was deleted.
  put_current(now + 100);
  EXPECT_FALSE(life().prune_invalid_cached_current_bar(full, "M1"));
  EXPECT_TRUE(has_current());

  const qint64 h = minute_floor(now) - 3600;
  // Eleven bars from h - 600 end exactly at h, which makes h the last history time.
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(h - 600, 11)).ok);
  // Three bar lengths after h, one more than the guard allows.
  put_current(h + 180);
  EXPECT_TRUE(life().prune_invalid_cached_current_bar(full, "M1"));
  EXPECT_FALSE(has_current());
  const Json& diag = window->status().chart_diag();
  // The deletion leaves its timeframe and the bar's time in the diagnostics, so a vanished bar can
  // be traced.
  EXPECT_EQ(diag["last_pruned_current_tf"], "M1");
  EXPECT_EQ(diag["last_pruned_current_time"], h + 180);
}

TEST_F(CachedBarsTest, AFutureHistoryTailIsCutBackToNow) {
  // Bar 50 opens in the current minute and bar 59 nine minutes after it, well beyond the two bars
  // of tolerance.
  const qint64 start = minute_floor(now_s()) - 60 * 50;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 60)).ok);  // ten bars run past now
  life().prune_invalid_cached_history_tail(full, "M1");
  const auto last = store->get_last_history_bar_time(full, "M1");
  ASSERT_TRUE(last.ok && last.data);
  EXPECT_LE(*last.data, now_s() + 120);
  // The clock is read again here. If the minute turns during the test, this bound rises by 60,
  // which the 120 seconds of slack absorb.
  EXPECT_GE(*last.data, minute_floor(now_s()) - 120);  // nothing up to now went

  // A tail within two bar lengths of now is left alone.
  const qint64 before = *last.data;
  // A second run has to change nothing, or repeated pruning would eat into good history.
  life().prune_invalid_cached_history_tail(full, "M1");
  EXPECT_EQ(*store->get_last_history_bar_time(full, "M1").data, before);
}

TEST_F(CachedBarsTest, MatureUnconfirmedBarsAreSplitOffAndRefuseTheirPage) {
  const qint64 now = now_s();
  // Two M5 bar lengths are 600 seconds, so a bar opened 600 seconds ago is due for confirmation
  // and one opened 540 seconds ago is not.
  Bar old_open = test::make_bar(now - 600, 2000.0, false);
  Bar young = test::make_bar(now - 540, 2000.0, false);
  // Ten times older than the first bar, yet confirmed, so its age does not count against it.
  Bar confirmed = test::make_bar(now - 6000, 2000.0, true);
  EXPECT_TRUE(life().cached_bar_is_mature_unconfirmed("M5", old_open));
  EXPECT_FALSE(life().cached_bar_is_mature_unconfirmed("M5", young));
  EXPECT_FALSE(life().cached_bar_is_mature_unconfirmed("M5", confirmed));

  const auto [clean, window_of_dirty] =
      life().split_mature_unconfirmed_cached_bars("M5", {confirmed, old_open, young});
  // The remaining bars keep their order; only the overdue one is taken out.
  ASSERT_EQ(clean.size(), 2u);
  EXPECT_EQ(clean[0].time, confirmed.time);
  EXPECT_EQ(clean[1].time, young.time);
  ASSERT_TRUE(window_of_dirty);
  // The second part describes the range that was split off, here a single bar. It is empty when
  // nothing was split off.
  EXPECT_EQ(window_of_dirty->first_t, old_open.time);
  EXPECT_EQ(window_of_dirty->count, 1);
  EXPECT_FALSE(life().split_mature_unconfirmed_cached_bars("M5", {confirmed}).second);

  // A cached page holding one such bar gives nothing.
  const qint64 start = minute_floor(now) - 60 * 400;
  std::vector<Bar> bars = history(start, 100);
  ASSERT_TRUE(store->upsert_bars(full, "M1", bars).ok);
  // The page ends before bar 100 and takes the newest 50, bars 50 to 99. Bars 0 to 49 are still
  // older, hence has_more.
  BarPage page = life().get_cached_history_before(full, "M1", start + 60 * 100, 50);
  EXPECT_EQ(page.bars.size(), 50u);
  EXPECT_TRUE(page.has_more);
  // Bar 70 lies inside that page and opened 330 minutes ago, far past two M1 lengths.
  bars[70].confirmed = false;
  ASSERT_TRUE(store->upsert_bars(full, "M1", std::vector<Bar>{bars[70]}).ok);
  page = life().get_cached_history_before(full, "M1", start + 60 * 100, 50);
  EXPECT_TRUE(page.bars.empty());
  // The refusal also reports no more history, although 50 older bars are still in the store.
  EXPECT_FALSE(page.has_more);
}

TEST_F(CachedBarsTest, ALoadedChartWidensFromTheCacheToAtLeastThreeHundredBars) {
  ChartPanel* panel = window->chart_panels().front();
  ASSERT_TRUE(panel->view());
  // The cached bars run from 1000 to 101 minutes ago, so none of them touches the guard for future
  // bars.
  const qint64 start = minute_floor(now_s()) - 60 * 1000;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 900)).ok);
  // The chart shows the newest 100 of them.
  panel->view()->set_candles(bars_to_json(history(start + 60 * 800, 100)));
  ASSERT_EQ(panel->view()->all_candles().size(), 100u);

  life().schedule_panel_history_expand(*panel, 100);  // a depth below 300 still widens to 300
  // The expansion is scheduled rather than done in the call, so the result has to be waited for.
  ASSERT_TRUE(wait_until([&] { return panel->view()->all_candles().size() >= 300; }, 3000));
  // Lets pending events land first, so a chart that widened too far would fail the exact count
  // below.
  QApplication::processEvents();
  EXPECT_EQ(panel->view()->all_candles().size(), 300u);
  // The newest 300 of 900 bars are 600 to 899, so the oldest one shown is bar 600.
  EXPECT_EQ(panel->view()->all_candles().time(0), start + 60 * 600);
}

TEST_F(CachedBarsTest, AnotherExpansionOfTheSlotSupersedesTheFirst) {
  ChartPanel* panel = window->chart_panels().front();
  const qint64 start = minute_floor(now_s()) - 60 * 1000;
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(start, 900)).ok);
  panel->view()->set_candles(bars_to_json(history(start + 60 * 800, 100)));
  life().schedule_panel_history_expand(*panel, 900);
  // Same slot, asked again before the first request has been waited for; the later depth of 400
  // has to win.
  life().schedule_panel_history_expand(*panel, 400);
  // A chart of 900 bars would pass this wait too. The wait for more than 400 below tells the two
  // apart.
  ASSERT_TRUE(wait_until([&] { return panel->view()->all_candles().size() >= 400; }, 3000));
  // The first one's 900 never runs.
  EXPECT_FALSE(wait_until([&] { return panel->view()->all_candles().size() > 400; }, 300));
}

TEST_F(CachedBarsTest, AttachNeedsShownOrCachedBars) {
  const int slot = 0;
  // The chart shows no bars and the cache has none, so there is nothing to attach the feed to.
  EXPECT_FALSE(life().attach_live_feed_to_loaded_panel(slot, true));
  // The view still gets no candles; ten bars in the cache are enough by themselves.
  ASSERT_TRUE(store->upsert_bars(full, "M1", history(minute_floor(now_s()) - 6000, 10)).ok);
  EXPECT_TRUE(life().attach_live_feed_to_loaded_panel(slot, false));
  EXPECT_FALSE(window->chart_panels().front()->loading_active());
}

TEST_F(CachedBarsTest, ARefreshWithoutForceReattachesAPanelWithBarsAndReloadsTheRest) {
  // The reload callback is an option given at construction, so the window from SetUp has to be
  // replaced. It goes first, so that two windows never use the store at once.
  window.reset();
  MainWindow::Options options = MainWindowTestAccess::quiet();
  std::vector<std::pair<int, std::string>> reloads;
  options.on_chart_reload = [&](int slot, bool, bool, const std::string& reason) {
    reloads.emplace_back(slot, reason);
  };
  window = std::make_unique<MainWindow>(*store, options);
  // A second panel that stays empty, to set against the one with bars.
  MainWindowTestAccess::add_panel(*window);
  MainWindowTestAccess::attach_bodies(*window);
  ASSERT_EQ(window->chart_panels().size(), 2u);
  ChartPanel* shown = window->chart_panels()[0];
  shown->view()->set_candles(bars_to_json(history(minute_floor(now_s()) - 6000, 50)));
  // Loading is switched on by hand, so the check below can see the reattach clear it.
  shown->set_loading(true);
  life().refresh_active_chart_feed(true, false);
  // Only the empty slot 1 is reloaded; slot 0 has bars and keeps them.
  EXPECT_EQ(reloads, (std::vector<std::pair<int, std::string>>{{1, "source-change"}}))
      << "the panel with bars is not reloaded";
  EXPECT_FALSE(shown->loading_active());
  EXPECT_TRUE(shown->accepts_live_feed_packets()) << "it joined the live stream";
  EXPECT_EQ(shown->view()->all_candles().size(), 50u);
}

}  // namespace main_window_cached_bars_test
}  // namespace vantrel
