// The cache-first chart load on a real store in a temporary HOME: bars the
// store holds are shown at once, and a saved view is applied only when it
// fits them.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTest>
#include <QVariant>
#include <cstdlib>

#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "domain/bar_json.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "support/shell_dialog_fakes.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_overlays.h"
#include "ui/main_window.h"
#include "ui/workspace/cache_first.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/view_states.h"

namespace vantrel {
namespace cache_first_test {

// The expected values are the bars in the span plus 120, held between 300 and 2400. Four hours of
// M1 are 240 bars, so 360; 90 minutes are 90 bars, so 210, raised to 300; 60 days of 300 s bars
// are 17280, cut to 2400.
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

// Opens a plan with EURUSD in panel 0 and GBPUSD in panel 1, and stores 300 consecutive M1 bars
// for EURUSD alone. Panel 1 therefore stands for a pair with an empty cache.
class CacheFirstTest : public test::PlanWindowTest {
 protected:
  std::string full;
  qint64 first_t = 0;

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    open_plan("VC2", {{"EURUSD", "M1"}, {"GBPUSD", "M1"}});
    full = MainWindowTestAccess::full_symbol(*window, "EURUSD");
    // Integer division cuts the time to a whole minute, so bar times lie on the M1 grid. The last
    // of the 300 bars is at first_t + 299 * 60, one minute before now.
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
  // Server pages reach the window's own routes only without the load coordinator.
  void reopen_without_coordinator() {
    // The old window is closed and destroyed before the new one opens on the same store, so the
    // cached bars survive. Views are saved through the current window, so the tests reopen first
    // and call save_view afterwards.
    close_window();
    window.reset();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.fail_coordinator_construction = true;
    window = std::make_unique<MainWindow>(*store, options);
    MainWindowTestAccess::attach_bodies(*window);
  }
  // `n` more cached bars just before the first of the 300.
  void add_older(int n) {
    std::vector<Bar> bars;
    // Counting down gives ascending times that end at first_t - 60, so the older bars join the 300
    // without a gap. With n = 0 an empty list is written, which must succeed too.
    for (int i = n; i >= 1; --i) {
      Bar bar;
      bar.time = first_t - i * 60;
      bar.open = bar.close = 1.09;
      bar.high = 1.0905;
      bar.low = 1.0895;
      bars.push_back(bar);
    }
    ASSERT_TRUE(store->upsert_bars(full, "M1", bars).ok);
  }
  // The visible span of the panel's chart in seconds; 0 when it has none.
  long long shown_span(int slot) {
    const std::optional<Json> state = parse_json(panel(slot).view()->view_state().json().toStdString());
    if (!state || !(*state)["x_time"].is_array() || (*state)["x_time"].size() != 2) return 0;
    // Fractions of a second are cut off. Callers allow 120 s of difference, which is two M1 bars.
    return static_cast<long long>((*state)["x_time"][1].get<double>() - (*state)["x_time"][0].get<double>());
  }
  CacheFirst& cache() { return window->cache_first(); }
  // Saves a view for panel 0 whose right edge is the last of the 300 bars and whose left edge lies
  // `span` seconds earlier. The tests judge it by x_time; the x range of 0 to 1 is the same for
  // all spans.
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
  // Four hours need 240 + 120 = 360 bars and 300 are loaded, so the bars appear at once while the
  // view waits. The timeframe goes in as "m1" and comes back as "M1" in the restore state.
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "m1", 300, false));
  EXPECT_EQ(panel(0).view()->bars().all().size(), 300u);
  const auto restore = cache().startup_view_restore_state(panel(0));
  ASSERT_TRUE(restore);
  EXPECT_TRUE(restore->defer);
  EXPECT_EQ(restore->target_bars, 360);
  EXPECT_EQ(restore->timeframe, "M1");
  // The live attach cancels it before its first step.
  cache().clear_panel_startup_view_restore(panel(0));
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  // Clearing removes the state but not the panel's token, which has gone on rising.
  EXPECT_GE(cache().startup_view_restore_tokens().at(0), 2);
}

TEST_F(CacheFirstTest, AViewThatFitsIsPlannedWithoutDeferAndNoneWithAReset) {
  save_view(3 * 3600);
  // Three hours need 180 + 120 = 300 bars, exactly the number loaded, so nothing is deferred.
  // Planning alone changes no view; the load below applies it.
  const auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  EXPECT_FALSE(plan->defer);
  EXPECT_EQ(plan->target_bars, 300);
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, false));
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  EXPECT_NEAR(shown_span(0), 3 * 3600, 120) << "the saved view is applied to the bars shown";
  // The same saved view yields no plan when the load asks for a reset, nor when the panel carries
  // the skip property.
  EXPECT_FALSE(cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, true));
  panel(0).setProperty("_skip_saved_view_once", true);
  EXPECT_FALSE(cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false));
}

TEST_F(CacheFirstTest, AnEmptyCacheShowsNothing) {
  const std::string other = MainWindowTestAccess::full_symbol(*window, "GBPUSD");
  // The loading state is set by hand to show that a load which finds no bars still ends it, so the
  // panel is not left waiting.
  panel(1).set_loading(true);
  EXPECT_FALSE(cache().load_cached_chart_into_panel(panel(1), other, "M1", 300, false));
  EXPECT_FALSE(panel(1).loading_active());
  EXPECT_TRUE(panel(1).view()->bars().all().empty());
}

TEST_F(CacheFirstTest, TheInitLoadWithoutCoordinatorShowsTheCacheFirst) {
  reopen_without_coordinator();
  ASSERT_EQ(window->load_coordinator(), nullptr);
  save_view(4 * 3600);
  window->chart_lifecycle().queue_durir_init_load(0, false, true);
  // Checked without running the event loop: the cached bars must be there when the call returns.
  EXPECT_EQ(panel(0).view()->bars().all().size(), 300u);
  EXPECT_EQ(window->chart_lifecycle().init_jobs().pending(0), nullptr) << "the server is not asked";
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0))) << "the live attach cancels the restore";
  EXPECT_FALSE(panel(0).loading_active());
  // Gives queued steps time to run, so that a restore which was not really cancelled would show up
  // in the span below.
  QTest::qWait(100);
  EXPECT_GT(std::llabs(shown_span(0) - 4 * 3600), 600) << "the 4 h view stays unapplied";
}

TEST_F(CacheFirstTest, TheRestorePagesTheCacheUntilTheSavedViewFits) {
  add_older(700);
  save_view(10 * 3600);  // 600 bars and the margin: 720
  // The 300 bars are set directly because load_cached_chart_into_panel would start the restore
  // itself, and here the plan is to be inspected first.
  panel(0).view()->set_candles(
      charting::candles_from_bars(store->get_recent_bars_with_current(full, "M1", 300).data));
  const auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  ASSERT_TRUE(plan->defer);
  ASSERT_EQ(plan->target_bars, 720);
  cache().start_panel_startup_view_restore(panel(0), *plan);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cache().startup_view_restore_state(panel(0)); }, 3000));
  // Pages of 300 and then 120 bars: the view's bars and no more.
  ASSERT_EQ(panel(0).view()->bars().all().size(), 720u);
  // 720 - 300 = 420 bars were paged in, so the chart begins 420 minutes before first_t. The store
  // holds 1000 bars; the oldest 280 stay unread.
  EXPECT_EQ(panel(0).view()->bars().all().time(0), first_t - 420 * 60);
  EXPECT_NEAR(shown_span(0), 10 * 3600, 120);
}

// A storage-cache reset retires a restore in progress: the page it waited
// for no longer moves the view.
TEST_F(CacheFirstTest, AStorageResetRetiresARestoreInProgress) {
  reopen_without_coordinator();
  save_view(10 * 3600);
  panel(0).view()->set_candles(
      charting::candles_from_bars(store->get_recent_bars_with_current(full, "M1", 300).data));
  auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  // A request id in the plan makes the restore wait for that server page instead of finishing with
  // the bars at hand, so it is still in progress when the reset comes.
  plan->remote_request_id = "startup_restore_remote_0_1";
  cache().start_panel_startup_view_restore(panel(0), *plan);
  QTest::qWait(60);
  ASSERT_TRUE(cache().startup_view_restore_state(panel(0)));
  const qint64 token = cache().startup_view_restore_tokens().at(0);
  window->chart_lifecycle().reset_chart_cache_runtime_state();
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  // The token moves on as the state goes, so work begun under the old token can be told apart from
  // a later restore.
  EXPECT_GT(cache().startup_view_restore_tokens().at(0), token);
  // The awaited page arrives late under its old id; it must neither revive the restore nor move
  // the view.
  cache().on_startup_view_restore_page(0, "startup_restore_remote_0_1", false);
  QTest::qWait(60);
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0)));
  EXPECT_GT(std::llabs(shown_span(0) - 10 * 3600), 600) << "the saved view was not applied";
}

TEST_F(CacheFirstTest, AServerPageContinuesTheRestoreUntilTheServerHasNoMore) {
  reopen_without_coordinator();
  save_view(10 * 3600);
  panel(0).view()->set_candles(
      charting::candles_from_bars(store->get_recent_bars_with_current(full, "M1", 300).data));
  auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  // The cache had nothing older, so the restore asked the server for a page.
  plan->remote_request_id = "startup_restore_remote_0_1";
  // The route ties the request id to slot 0, and the id in the emitted page must match it. The
  // last check expects -1 for that id, as the route is dropped once the page is handled.
  window->chart_lifecycle().route_history_request(plan->remote_request_id, 0);
  cache().start_panel_startup_view_restore(panel(0), *plan);
  QTest::qWait(60);
  ASSERT_TRUE(cache().startup_view_restore_state(panel(0))) << "it waits for the page";

  Json page = Json::array();
  // Oldest first, ending at first_t - 60, so the page joins the 300 bars without a gap.
  for (int i = 200; i >= 1; --i) {
    const double price = 1.09;
    page.push_back({{"time", first_t - 60 * i},
                    {"open", price},
                    {"high", price + 0.0005},
                    {"low", price - 0.0005},
                    {"close", price}});
  }
  emit window->feed()->history_before(
      QString::fromStdString(full), QStringLiteral("M1"),
      Json{{"request_id", "startup_restore_remote_0_1"}, {"bars", page}, {"has_more", false}});
  EXPECT_EQ(panel(0).view()->bars().all().size(), 500u) << "the page is shown";
  // The server has no more and the cache holds nothing older: the view is applied to what there is.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cache().startup_view_restore_state(panel(0)); }, 3000));
  EXPECT_EQ(panel(0).view()->bars().all().size(), 500u);
  // 500 bars fall short of the 720 wanted and cover about 8 h 20 min, yet the full 10 h span is
  // shown.
  EXPECT_NEAR(shown_span(0), 10 * 3600, 120);
  EXPECT_EQ(window->chart_lifecycle().lazy_request_slot("startup_restore_remote_0_1"), -1) << "route done";
}

// One way a restore can end. The saved view spans 10 h and so wants 720 bars. The name becomes
// part of the test name, so it may hold only letters and digits.
struct RestoreEnd {
  const char* name;
  int older;          // cached bars before the 300 shown
  bool other_pair;    // the plan was made for a pair the panel no longer shows
  bool cancel;        // a live attach cancels it before its first step
  std::size_t shown;  // bars at the end
  bool applied;
};

class CacheFirstRestoreEndTest : public CacheFirstTest, public ::testing::WithParamInterface<RestoreEnd> {};

TEST_P(CacheFirstRestoreEndTest, ARestoreEndsWithWhatItHasOrUnapplied) {
  const RestoreEnd& c = GetParam();
  add_older(c.older);
  save_view(10 * 3600);
  panel(0).view()->set_candles(
      charting::candles_from_bars(store->get_recent_bars_with_current(full, "M1", 300).data));
  const long long before = shown_span(0);
  auto plan = cache().plan_panel_startup_view_restore(panel(0), full, "M1", 300, false);
  ASSERT_TRUE(plan);
  // Changed after planning, so the plan names GBPUSD while the panel still shows EURUSD.
  if (c.other_pair) plan->full_symbol = MainWindowTestAccess::full_symbol(*window, "GBPUSD");
  cache().start_panel_startup_view_restore(panel(0), *plan);
  if (c.cancel) cache().clear_panel_startup_view_restore(panel(0));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !cache().startup_view_restore_state(panel(0)); }, 3000));
  // The state can be gone while a queued step is still due; this wait lets such a step run before
  // the bars and the span are checked.
  QTest::qWait(60);
  EXPECT_EQ(panel(0).view()->bars().all().size(), c.shown);
  if (c.applied) {
    EXPECT_NEAR(shown_span(0), 10 * 3600, 120);
  } else {
    EXPECT_EQ(shown_span(0), before);
  }
}

// In the first two rows the bars run out below 720 and the view is applied all the same. The last
// two have 700 older bars, enough to reach 720, so a count still at 300 shows that no page was
// read.
INSTANTIATE_TEST_SUITE_P(Cases, CacheFirstRestoreEndTest,
                         ::testing::Values(RestoreEnd{"CacheRunsOut", 100, false, false, 400, true},
                                           RestoreEnd{"NoOlderBarNoFeed", 0, false, false, 300, true},
                                           RestoreEnd{"PairChanged", 700, true, false, 300, false},
                                           RestoreEnd{"Cancelled", 700, false, true, 300, false}),
                         [](const ::testing::TestParamInfo<RestoreEnd>& info) { return info.param.name; });

TEST_F(CacheFirstTest, AResetViewLoadEndsAtTheDefaultViewAfterTheDelay) {
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, false));
  panel(0).reset_view_to_default();
  const long long default_span = shown_span(0);
  // 90 minutes fit into the 300 bars, so it is the reset flag, not a lack of bars, that keeps this
  // view from being planned.
  save_view(90 * 60);
  QElapsedTimer since;
  since.start();
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, true));
  EXPECT_FALSE(cache().startup_view_restore_state(panel(0))) << "no plan";
  // What the user or a late state does to the view before the reset comes.
  const qint64 right = first_t + 299 * 60;
  // Moves the chart to a one-hour view first; without a span that differs from the default, the
  // wait below could pass before any reset had happened.
  panel(0).view()->view_state().set_pending(
      QString::fromStdString(R"({"engine":"native","x":[0,1],"x_time":[)" + std::to_string(right - 3600) +
                             "," + std::to_string(right) + R"(],"y":[1.0,1.2]})"));
  ASSERT_NEAR(shown_span(0), 3600, 120);
  // The forced reset goes to the default view despite the saved one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown_span(0) == default_span; }, 3000));
  // The timer started before the load, so the reset may come no sooner than 180 ms after it.
  EXPECT_GE(since.elapsed(), 180);
}

TEST_F(CacheFirstTest, TheTradeHistoryOverlaysFollowTheLoadWhenShownOnCharts) {
  TradeHistoryOverlays& overlays = *window->trade_history_if_built()->overlays();
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, false));
  EXPECT_EQ(overlays.refreshes(), 0) << "the option is off";
  // "Show history on chart" on: the charts' lists are handed out once at once.
  overlays._on_trade_history_show_on_chart_toggled(true);
  // Taken after the toggle, which refreshes by itself, so the next load must add exactly one.
  const int shown = overlays.refreshes();
  ASSERT_TRUE(cache().load_cached_chart_into_panel(panel(0), full, "M1", 300, false));
  EXPECT_EQ(overlays.refreshes(), shown + 1);
}

}  // namespace cache_first_test
}  // namespace vantrel
