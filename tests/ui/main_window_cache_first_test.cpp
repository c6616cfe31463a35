// The cache-first chart load on a real store in a temporary HOME: bars the
// store holds are shown at once, and a saved view is applied only when it
// fits them.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QTest>
#include <QVariant>

#include "charting/native/native_chart_view.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_cache_first.h"
#include "ui/main_window_chart_lifecycle.h"
#include "ui/main_window_view_states.h"

namespace vantrel {
namespace main_window_cache_first_test {

// The bars in view are the span divided by the bar length. Four hours of M1 are 240 bars and give
// 360; 180 and 90 bars both give 300, the lower limit; 60 days of 300-second bars are 17,280 and
// are cut to 2400.
TEST(CacheFirstRules, SavedViewTargetBars) {
  const auto view = [](long long span) {
    return R"({"engine":"native","x_time":[1700000000,)" + std::to_string(1700000000 + span) + "]}";
  };
  EXPECT_EQ(estimate_saved_view_target_bars(60, view(4 * 3600)), 360);
  EXPECT_EQ(estimate_saved_view_target_bars(60, view(3 * 3600)), 300);
  EXPECT_EQ(estimate_saved_view_target_bars(300, view(60LL * 86400)), 2400);
  EXPECT_EQ(estimate_saved_view_target_bars(60, view(90 * 60)), 300);
  EXPECT_EQ(estimate_saved_view_target_bars(0, view(4 * 3600)), 360)
      << "an unknown bar length counts as 60 s";
}

class CacheFirstTest : public test::PlanWindowTest {
 protected:
  // The name under which SetUp stores the bars. Loads must ask for this same name to find them.
  std::string full;
  qint64 first_t = 0;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    open_plan("VC2", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}});
    full = MainWindowTestAccess::full_symbol(*window, "EURUSD");
    // Integer division rounds down to a full minute, so 1,700,000,059 becomes 1,700,000,040. The
    // 300 bars then run from 300 minutes to one minute before that time.
    const qint64 now = QDateTime::currentSecsSinceEpoch() / 60 * 60;
    first_t = now - 300 * 60;
    std::vector<Bar> bars;
    for (int i = 0; i < 300; ++i) {
      Bar bar;
      bar.time = first_t + i * 60;
      bar.open = bar.close = 1.1 + i * 0.0001;
      bar.high = bar.close + 0.0005;
      bar.low = bar.close - 0.0005;
      bars.push_back(bar);
    }
    ASSERT_TRUE(store->upsert_bars(full, "M1", bars).ok);
  }
  MainWindowCacheFirst& cache() { return window->cache_first(); }
  // Saves a view for panel 0 that ends at the last stored bar and reaches span seconds back. Its
  // price range of 1.0 to 1.2 holds all the stored bars, which close between 1.1 and 1.1299.
  void save_view(long long span) {
    const qint64 right = first_t + 299 * 60;
    window->view_states().on_panel_view_state(0, "EURUSD", "M1",
                                              R"({"engine":"native","x":[0,1],"x_time":[)" +
                                                  std::to_string(right - span) + "," + std::to_string(right) +
                                                  R"(],"y":[1.0,1.2]})");
  }
};

TEST_F(CacheFirstTest, AViewThatNeedsMoreBarsThanShownWaitsUnapplied) {
  save_view(4 * 3600);
  // The 4-hour view asks for 360 bars and only 300 are loaded, so its restore is deferred. The
  // lower-case "m1" comes back as "M1" in the restore state.
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "m1", 300, false));
  EXPECT_EQ(panel(0).view()->all_candles().size(), 300u);
  const auto restore = cache().startup_view_restore_state(panel(0));
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->defer);
  EXPECT_EQ(restore->target_bars, 360);
  EXPECT_EQ(restore->timeframe, "M1");
  // The live attach cancels it before its first step.
  cache().clear_panel_startup_view_restore(panel(0));
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  // The token for the panel stays on record after its restore state is gone.
  EXPECT_GE(cache().startup_view_restore_tokens().at(0), 2);
}

TEST_F(CacheFirstTest, AViewThatFitsIsPlannedWithoutDeferAndNoneWithAReset) {
  save_view(3 * 3600);
  // The 3-hour view asks for exactly the 300 bars that are loaded; equal is enough, so nothing is
  // deferred.
  const auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->defer);
  EXPECT_EQ(plan->target_bars, 300);
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, false));
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  // The last argument asks for a reset, which leaves the saved view out although it would fit.
  EXPECT_FALSE(cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, true));
  panel(0).setProperty("_skip_saved_view_once", true);
  EXPECT_FALSE(cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false));
}

// SetUp stores bars for EURUSD only, so panel 1 has a symbol with nothing in the store.
TEST_F(CacheFirstTest, AnEmptyCacheShowsNothing) {
  const std::string other = MainWindowTestAccess::full_symbol(*window, "GBPUSD");
  // Switched on first, so that the check below shows the failed load itself ending the loading
  // state.
  panel(1).set_loading(true);
  EXPECT_FALSE(cache().load_cached_chart_into_panel(panel(1), other, "M1", 300, false));
  EXPECT_FALSE(panel(1).loading_active());
  EXPECT_TRUE(panel(1).view()->all_candles().empty());
}

TEST_F(CacheFirstTest, TheInitLoadWithoutCoordinatorShowsTheCacheFirst) {
  // The old window goes before the new one is built on the same store, which still holds the 300
  // bars.
  close_window();
  window.reset();
  MainWindow::Options options = MainWindowTestAccess::quiet();
  options.fail_coordinator_construction = true;
  window = std::make_unique<MainWindow>(*store, options);
  MainWindowTestAccess::attach_bodies(*window);
  ASSERT_EQ(window->load_coordinator(), nullptr);
  // Saved again through the new window, since save_view goes through the view states of the
  // current one.
  save_view(4 * 3600);
  window->chart_lifecycle().queue_durir_init_load(0, false, true);
  // Checked with no wait after the call, so the cached bars must be on the chart by the time it
  // returns.
  EXPECT_EQ(panel(0).view()->all_candles().size(), 300u);
  EXPECT_EQ(window->chart_lifecycle().init_jobs().pending(0), nullptr) << "the server is not asked";
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0))) << "the live attach cancels the restore";
  EXPECT_FALSE(panel(0).loading_active());
}

}  // namespace main_window_cache_first_test
}  // namespace vantrel
