// The window's chart lifecycle on a real store in a temporary HOME: the
// body-attach queue before and after the first show, panel changes and the
// view wiring, the delayed view reset, and the init path without a
// coordinator against the local peer on 127.0.0.1.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QTest>
#include <QToolButton>

#include "application/chart_loading/ports.h"
#include "charting/factory.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "feeds/dp_chart_feed.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/main_window.h"
#include "ui/replay/replay_feature.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace workspace_chart_lifecycle_test {

// One call of the reload hook. Entries stay in call order, so a test can check both a request's
// options and when it came relative to the others.
struct Reload {
  int slot;
  bool reset_view;
  bool clear_existing;
  std::string reason;
  int bodies;  // chart bodies in the window when it was asked
  // Stays -1 while the show timer has not been started, which tells a request made before the show
  // from a later one.
  qint64 after_show_ms;
};

// The local peer as the window's data server for one test.
struct PeerServer {
  // Must be declared first: site reads its base_url() while the members are initialised. Being
  // first it is also destroyed last, after the override and the default have been put back.
  test::LocalPeer peer;
  // Keeps the default read before the override is set and before the constructor body replaces it,
  // since member initialisers run first. The destructor writes it back, so a later test does not
  // inherit this peer's address.
  struct Restore {
    std::string base;
    ~Restore() { (void)config::set_server_default(base); }
  } restore{config::get_server_default()};
  test::ScopedEnv site{"VANTREL_SITE_BASE_OVERRIDE", peer.base_url()};
  PeerServer() { (void)config::set_server_default(peer.base_url()); }
};

// What the lifecycle reports of a panel.
class PanelReports {
 public:
  // Slots in the order the guard was asked for; a repeated request shows as a second entry.
  std::vector<int> guards;
  int crosshairs = 0;
  // Both connections have context_ as receiver, so Qt drops them when this object goes, even if
  // the lifecycle lives on.
  explicit PanelReports(ChartLifecycle& lifecycle) {
    QObject::connect(&lifecycle, &ChartLifecycle::symbol_change_reload_guard_requested, &context_,
                     [this](int slot) { guards.push_back(slot); });
    QObject::connect(
        &lifecycle, &ChartLifecycle::panel_crosshair, &context_,
        [this](int, const std::string&, const std::string&, qint64, double, bool) { ++crosshairs; });
  }

 private:
  // Declared after guards and crosshairs, so it is destroyed before them and no lambda can write
  // to a member that is already gone.
  QObject context_;
};

// Answers no to every question and records it, so a test can tell a refused change from one that
// was never asked about.
class RefusingReplay final : public ChartContextGate {
 public:
  std::vector<std::string> questions;
  bool confirm_chart_context_change(int, const std::string& question) override {
    questions.push_back(question);
    return false;
  }
};

class ChartLifecycleTest : public test::TempStoreTest {
 protected:
  // Its callers rely on the layout giving four panels, slots 0 to 3.
  qint64 grid_plan() {
    const auto id = store->create_plan("Grid", "GRID2X2");
    // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  // Reads the chart's own row past the plan, so it can differ from plan_chart_symbol() if only one
  // of the two is written. A missing row gives an empty text.
  std::string chart_symbol(int chart_id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      const auto value = db.query_value("SELECT symbol FROM charts WHERE chart_id = ?", {chart_id});
      return value ? value->to_text() : std::string();
    });
  }
  // The symbol as the plan records it for the slot. An absent slot and an absent key both give an
  // empty text, so the caller's comparison fails with a readable message.
  std::string plan_chart_symbol(qint64 plan, int slot) {
    const auto charts = store->get_plan_charts(plan);
    const auto it = charts.data.find(slot);
    return it == charts.data.end() ? std::string() : it->second.value("symbol", std::string());
  }
  // The hook keeps references to all three arguments, so they must outlive the window. The window
  // comes as a reference to a pointer because the options are needed before the window exists; the
  // caller fills the pointer in afterwards.
  MainWindow::Options recording(std::vector<Reload>& reloads, MainWindow*& window, QElapsedTimer& shown) {
    MainWindow::Options options;
    options.on_chart_reload = [&reloads, &window, &shown](int slot, bool reset, bool clear,
                                                          const std::string& reason) {
      int bodies = 0;
      // A call that comes before the caller has set the pointer is recorded with 0 bodies.
      if (window) {
        for (ChartPanel* panel : window->chart_panels()) bodies += panel->has_chart_body() ? 1 : 0;
      }
      reloads.push_back({slot, reset, clear, reason, bodies, shown.isValid() ? shown.elapsed() : -1});
    };
    return options;
  }
};

// Looks for either tooltip, so the button is found in its busy and its idle state alike. Null when
// no button carries one of the two texts.
QToolButton* reload_button(ChartPanel& panel) {
  for (QToolButton* button : panel.findChildren<QToolButton*>()) {
    if (button->toolTip() == "Reload is in progress" || button->toolTip() == "Reload Data") return button;
  }
  return nullptr;
}

// Finds the label by its object name; a panel without one gives an empty text, just like a label
// that shows nothing.
QString overlay_text(ChartPanel& panel) {
  auto* label = panel.findChild<QLabel*>(QStringLiteral("fullLoadingMessage"));
  return label ? label->text() : QString();
}

TEST_F(ChartLifecycleTest, BodiesAttachOnePerTurnFromTheFirstShow) {
  PeerServer server;
  grid_plan();
  std::vector<Reload> reloads;
  MainWindow* window_ptr = nullptr;
  QElapsedTimer shown;
  MainWindow::Options options = recording(reloads, window_ptr, shown);
  // The null view makes the attach fail for slot 2 only. With a good slot after it, the test can
  // tell a queue that skips a failure from one that stops there.
  options.create_chart_view = [](int slot) -> charting::NativeChartView* {
    return slot == 2 ? nullptr : charting::create_chart_view();
  };
  MainWindow window(*store, options);
  // From here on the hook can count bodies.
  window_ptr = &window;
  ASSERT_EQ(window.chart_panels().size(), 4u);
  ChartLifecycle& lifecycle = window.chart_lifecycle();

  window.chart_lifecycle().reload_chart_data(1, true, true, "first");
  window.chart_lifecycle().reload_chart_data(1, false, true, "second");
  window.chart_lifecycle().reload_chart_data(1, true, false, "third");
  // Runs the event loop long enough for an attach that did not wait for the show to be noticed.
  QTest::qWait(200);
  const SlotJobQueue& jobs = lifecycle.body_attach_jobs();
  // The three requests for slot 1 share one entry: a newer request replaces the options of the
  // waiting job and adds no second job.
  EXPECT_EQ(std::count(jobs.queue().begin(), jobs.queue().end(), 1), 1) << "queued once";
  const SlotJob* newest = jobs.pending(1);
  ASSERT_TRUE(newest);
  EXPECT_TRUE(newest->reset_view);
  EXPECT_FALSE(newest->clear_existing);
  EXPECT_EQ(newest->reason, "third") << "the last request's options";
  for (ChartPanel* panel : window.chart_panels())
    EXPECT_FALSE(panel->has_chart_body()) << "nothing before the show";
  ChartPanel* second = window.chart_panels()[1];
  ASSERT_TRUE(reload_button(*second));
  // A job that only waits for its body already counts as a reload in progress, so the user cannot
  // ask again meanwhile.
  EXPECT_FALSE(reload_button(*second)->isEnabled());
  EXPECT_EQ(reload_button(*second)->toolTip(), "Reload is in progress");

  // Drops what was recorded before the show, so the entries below describe only the start-up
  // reload and the attaches. The timer starts just before show(), so a measured time cannot come
  // out shorter than the real delay.
  reloads.clear();
  shown.start();
  window.show();
  // Slot 3 is the last one, so its body shows that the queue has passed the failing slot 2.
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.chart_panels()[3]->has_chart_body(); }, 10000));
  // A body can exist while its job is still running, so the record is read only once nothing waits
  // and nothing is active.
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.queue().empty() && jobs.active_count() == 0; }, 5000));

  // The start-up reload asks for every slot; each body is made in its own
  // turn and then loaded with its newest job's options.
  std::vector<Reload> attached;
  // Splits the record by the body count. Requests with 0 bodies came before the first attach and
  // must keep the start-up delay of at least 120 ms; those with a body are the loads that follow
  // an attach.
  for (const Reload& r : reloads) {
    if (r.bodies > 0) attached.push_back(r);
    if (r.after_show_ms >= 0 && r.bodies == 0) { EXPECT_GE(r.after_show_ms, 120) << "the start-up reload"; }
  }
  ASSERT_EQ(attached.size(), 3u) << "slot 2 never got a view";
  EXPECT_EQ(attached[0].slot, 0);
  // The counts 1, 2, 3 prove the turns: had all bodies been made before the first load, every
  // entry would read 3.
  EXPECT_EQ(attached[0].bodies, 1);
  EXPECT_EQ(attached[1].slot, 1);
  EXPECT_EQ(attached[1].bodies, 2);
  EXPECT_EQ(attached[2].slot, 3);
  EXPECT_EQ(attached[2].bodies, 3) << "the queue went on past the failed slot";
  // Slot 1 was asked three times before the show and once by the start-up
  // reload; the start-up request is the newest, and opens the stored view.
  EXPECT_FALSE(attached[1].reset_view);
  EXPECT_TRUE(attached[1].clear_existing);
  EXPECT_EQ(attached[1].reason, "reload");

  ChartPanel* failed = window.chart_panels()[2];
  EXPECT_FALSE(failed->has_chart_body());
  EXPECT_EQ(overlay_text(*failed), "Chart engine failed to load");
  for (int slot : {0, 1, 3}) {
    ChartPanel* panel = window.chart_panels()[static_cast<std::size_t>(slot)];
    // A view alone proves little; bars in it show that the peer's history went the whole way to
    // the chart.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->view() && !panel->view()->bars().all().empty(); }, 20000))
        << slot;
  }
  // Waits, because the button is released when the load ends, which may be after the bars are in
  // the view.
  ASSERT_TRUE(QTest::qWaitFor([&] { return reload_button(*second)->isEnabled(); }, 10000));
  window.close();
}

// Takes one panel through three changes: a new symbol, a new timeframe alone, and a pair that the
// gate refuses. The selectors are set before each call, since on_panel_changed() handles a change
// already made on the panel.
TEST_F(ChartLifecycleTest, PanelChangesStoreReloadAndAskTheGuard) {
  const qint64 plan = grid_plan();
  MainWindow::Options options;
  options.start_collaborators = false;
  std::vector<Reload> reloads;
  options.on_chart_reload = [&](int slot, bool reset, bool clear, const std::string& reason) {
    reloads.push_back({slot, reset, clear, reason, 0, 0});
  };
  MainWindow window(*store, options);
  // Made after the window, so guard requests from the window's construction are not counted, and
  // destroyed before it.
  auto family = std::make_shared<PanelReports>(window.chart_lifecycle());
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  ASSERT_EQ(window.chart_panels().size(), 4u);
  EXPECT_FALSE(window.chart_panels()[2]->property("_force_reset_view_once").toBool())
      << "not marked by its own first selection";

  reloads.clear();
  ChartPanel* third = window.chart_panels()[2];
  third->set_selection("EURUSD", "M1");
  // Lower case on purpose: the stored symbol and the remembered pair must still come out as EURUSD
  // and M1.
  lifecycle.on_panel_changed(2, "eurusd", "m1");
  EXPECT_EQ(plan_chart_symbol(plan, 2), "EURUSD");
  // Slot 2 holds chart 3, and the plan's record and the chart's own row must both carry the new
  // symbol.
  EXPECT_EQ(chart_symbol(3), "EURUSD");
  ASSERT_EQ(reloads.size(), 1u);
  EXPECT_EQ(reloads[0].slot, 2);
  EXPECT_EQ(reloads[0].reason, "context-change");
  EXPECT_TRUE(reloads[0].reset_view && reloads[0].clear_existing);
  EXPECT_EQ(family->guards, (std::vector<int>{2}));
  // Set by the symbol change, in contrast to the check above, where the panel's first selection
  // left it unset.
  EXPECT_TRUE(third->property("_force_reset_view_once").toBool());
  EXPECT_EQ(lifecycle.symbol_change_pairs().at(2), (std::pair<std::string, std::string>{"EURUSD", "M1"}));

  // A timeframe of its own: reloaded, no guard.
  third->set_selection("EURUSD", "H1");
  lifecycle.on_panel_changed(2, "EURUSD", "H1");
  EXPECT_EQ(reloads.size(), 2u);
  EXPECT_EQ(family->guards.size(), 1u);

  // A refused replay question puts the selectors back and reloads nothing.
  auto replay = std::make_shared<RefusingReplay>();
  lifecycle.set_context_gate(replay);
  third->set_selection("GBPUSD", "M5");
  lifecycle.on_panel_changed(2, "GBPUSD", "M5");
  // Back to the last accepted pair, EURUSD H1 from the step before, and not to the one the panel
  // started with.
  EXPECT_EQ(third->symbol(), "EURUSD");
  EXPECT_EQ(third->timeframe(), "H1");
  EXPECT_EQ(reloads.size(), 2u);
  EXPECT_EQ(plan_chart_symbol(plan, 2), "EURUSD");
  ASSERT_EQ(replay->questions.size(), 1u);
  EXPECT_EQ(replay->questions[0], CONTEXT_CHANGE_REPLAY_QUESTION);
  // A reload asks as well, before looking at the slot.
  window.chart_lifecycle().reload_chart_data(9);
  // Slot 9 is outside the four panels, so a slot check made first would have returned without a
  // question.
  EXPECT_EQ(replay->questions.back(), RELOAD_REPLAY_QUESTION);
  EXPECT_EQ(reloads.size(), 2u);
}

// The return value tells whether new connections were made: false without a body, true the first
// time, false on a repeat or for a null panel.
TEST_F(ChartLifecycleTest, ViewSignalsAreWiredOnce) {
  MainWindow::Options options;
  options.start_collaborators = false;
  MainWindow window(*store, options);
  auto family = std::make_shared<PanelReports>(window.chart_lifecycle());
  ChartPanel* panel = window.chart_panels().at(0);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  EXPECT_FALSE(lifecycle.wire_panel_view_signals(panel, 0)) << "no chart body yet";
  ASSERT_TRUE(panel->ensure_chart_body());
  EXPECT_TRUE(lifecycle.wire_panel_view_signals(panel, 0));
  EXPECT_FALSE(lifecycle.wire_panel_view_signals(panel, 0));
  EXPECT_FALSE(lifecycle.wire_panel_view_signals(nullptr, 0));
  // Sent from the view's own bridge, so the signal runs through the wiring under test. A second
  // set of connections would make the count 2.
  emit panel->view()->chart_bridge()->crosshair_moved("XAUUSD", "M1", 1'700'000'000, 2000.0, true);
  EXPECT_EQ(family->crosshairs, 1);
}

// A panel takes the chart-panel settings while it has no body yet; the body
// attached later must still paint with them, not with the theme's colours.
TEST_F(ChartLifecycleTest, ABodyAttachedLaterTakesTheChartPanelSettings) {
  Json settings = chart_panel_settings::builtin_defaults();
  // Only the dark set is changed, so the colour check at the end also rests on the window using
  // that set.
  settings["dark"]["upColor"] = "#123456";
  // Stored before the window is built, so the window finds the setting while its panels are still
  // without bodies.
  ASSERT_TRUE(store->set_state(chart_panel_settings::STATE_KEY, dump_compact(settings)));
  MainWindow::Options options;
  options.start_collaborators = false;
  MainWindow window(*store, options);
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_FALSE(panel->has_chart_body());
  ASSERT_TRUE(panel->ensure_chart_body());
  // ensure_chart_body() makes the body outside the attach queue, so the step that hands the
  // settings to a new view is called by hand.
  window.chart_lifecycle().apply_panel_runtime_after_body_attach(0, *panel);
  EXPECT_EQ(panel->view()->look().up_color(), QColor("#123456"));
}

// A port without any view behind it: it counts resets and notes how long after the start of since
// the latest one came.
class CountingPort final : public chart_loading::ChartPanelPort {
 public:
  QObject life;
  // Public so that a test can empty it and play a panel without a symbol.
  std::string sym = "XAUUSD";
  int resets = 0;
  QElapsedTimer since;
  qint64 reset_after_ms = -1;
  QObject* lifetime_object() override { return &life; }
  std::string symbol() const override { return sym; }
  // Lower case, while the view state is stored under M1: the saved view is found only if the
  // lookup changes the case.
  std::string timeframe() const override { return "m1"; }
  void reset_view_to_default() override {
    ++resets;
    reset_after_ms = since.elapsed();
  }
};

TEST_F(ChartLifecycleTest, OnlyTheNewestResetViewRunsAndASavedViewIsKept) {
  MainWindow::Options options;
  options.start_collaborators = false;
  MainWindow window(*store, options);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  CountingPort port;
  port.since.start();
  lifecycle.schedule_reset_view(port);
  // Replaces the reset that is still waiting from the line above; if both ran, the count would end
  // at 2.
  lifecycle.schedule_reset_view(port);
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.resets > 0; }, 3000));
  // Both calls were made together, so a surviving first timer would have run within this time.
  QTest::qWait(250);
  EXPECT_EQ(port.resets, 1);
  // The lower bound for the default delay. since was started before the first call, so it covers
  // the whole wait.
  EXPECT_GE(port.reset_after_ms, 180);

  ASSERT_TRUE(store->set_kv("view_state:XAUUSD:M1",
                            R"({"engine":"native","x":[1,2],"x_time":[1700000000,1700003600],"y":[1,2]})"));
  lifecycle.schedule_reset_view(port, 10);
  // Leaves the 10 ms timer ample time, so an unchanged count means the reset was skipped and not
  // merely late.
  QTest::qWait(120);
  EXPECT_EQ(port.resets, 1) << "a saved view state is kept";
  // The third argument forces the reset although the saved view is still in the store.
  lifecycle.schedule_reset_view(port, 10, true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.resets == 2; }, 3000)) << "forced";
  port.sym.clear();
  lifecycle.schedule_reset_view(port, 10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return port.resets == 3; }, 3000)) << "no symbol: no saved state to keep";
}

TEST_F(ChartLifecycleTest, AResetViewReloadPausesLazyHistory) {
  MainWindow::Options options;
  options.start_collaborators = false;
  MainWindow window(*store, options);
  // The suspended flag belongs to the view, so the bodies must exist before the reloads.
  MainWindowTestAccess::attach_bodies(window);
  ChartPanel* panel = window.chart_panels().at(0);
  ASSERT_TRUE(panel->view());
  // The reload without a reset goes first, because the pause left by the other one would hide its
  // result.
  window.chart_lifecycle().reload_chart_data(0, false, true, "x");
  EXPECT_FALSE(panel->view()->lazy_history().suspended());
  window.chart_lifecycle().reload_chart_data(0, true, true, "x");
  EXPECT_TRUE(panel->view()->lazy_history().suspended());
  // Still inside the pause of 1,500 ms. The wait below then allows 3,000 ms more for it to end by
  // itself.
  QTest::qWait(1200);
  EXPECT_TRUE(panel->view()->lazy_history().suspended()) << "1,500 ms";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->view()->lazy_history().suspended(); }, 3000));
}

TEST_F(ChartLifecycleTest, WithoutACoordinatorNewestInitFirstTwoInFlightAndATimeOut) {
  // Gone before the window, so the silent requests end with it.
  auto server = std::make_unique<PeerServer>();
  // History requests get no answer at all, so an init load can end only through its time-out.
  server->peer.set_fault(test::PeerFault::Silent, test::PeerSurface::History);
  const auto plan = store->create_plan("Three", "HC3");
  ASSERT_TRUE(plan.ok);
  MainWindow::Options options;
  // Makes the window do without its coordinator, which leaves the loads to the init queue tested
  // here.
  options.fail_coordinator_construction = true;
  MainWindow window(*store, options);
  ASSERT_EQ(window.chart_panels().size(), 3u);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  EXPECT_EQ(lifecycle.durir_init_timeout_ms(), 12000);
  // Cut from 12,000 ms so that two rounds of time-outs fit the waits below; set before any load is
  // queued.
  lifecycle.set_durir_init_timeout_ms(1000);
  MainWindowTestAccess::attach_bodies(window);
  // Each new job goes to the front, so queueing 0, 1, 2 leaves 2, 1, 0.
  for (int slot : {0, 1, 2}) lifecycle.queue_durir_init_load(slot, true, true);
  const SlotJobQueue& jobs = lifecycle.init_jobs();
  EXPECT_EQ(jobs.queue(), (std::deque<int>{2, 1, 0})) << "the newest first";
  EXPECT_EQ(jobs.active_count(), 0u) << "nothing before the window is up";

  window.show();
  // The two places are filled from the front, by slots 2 and 1, and slot 0 waits until one of them
  // ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.active_count() == 2; }, 5000));
  EXPECT_TRUE(jobs.active(2));
  EXPECT_TRUE(jobs.active(1));
  EXPECT_EQ(jobs.queue(), (std::deque<int>{0}));
  ChartPanel* newest = window.chart_panels()[2];
  EXPECT_FALSE(reload_button(*newest)->isEnabled());

  const QString failed = "history load failed: Timed out waiting for the initial chart snapshot.";
  ASSERT_TRUE(QTest::qWaitFor([&] { return newest->live_feed_status_text().contains(failed); }, 5000))
      << newest->live_feed_status_text().toStdString();
  // A time-out frees a place and slot 0 moves up. Its own 1,000 ms begin only then, hence the
  // separate wait for its failure text.
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.active(0) != nullptr; }, 3000)) << "the last slot's turn";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return window.chart_panels()[0]->live_feed_status_text().contains(failed); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return reload_button(*newest)->isEnabled(); }, 3000));
  window.close();
  // server is declared before the window and would otherwise be destroyed after it; the explicit
  // reset turns that order round.
  server.reset();
}

TEST_F(ChartLifecycleTest, LiveRetriesWaitLongerAndStopAfterEight) {
  MainWindow::Options options;
  options.start_collaborators = false;
  options.fail_coordinator_construction = true;
  MainWindow window(*store, options);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  ChartPanel* panel = window.chart_panels().at(0);
  // Without a stream id the call schedules nothing, so no entry and no timer are left behind.
  lifecycle.schedule_durir_live_retry(*panel, ":XAUUSD", "M1");
  EXPECT_TRUE(lifecycle.live_retries().empty()) << "no stream id yet";
  lifecycle.queue_durir_init_load(0, true, true);  // gives the stream id
  std::vector<int> waits;
  // The event loop does not run in here, so no retry fires in between; each call counts as one
  // more failed try.
  for (int i = 0; i < 8; ++i) {
    lifecycle.schedule_durir_live_retry(*panel, ":XAUUSD", "M1", "no live permission");
    waits.push_back(lifecycle.live_retries().at(0).delay_ms);
  }
  // The wait grows by 1,200 ms a try up to 6,000 ms: the third is 3 x 1,200 = 3,600, while the
  // sixth would be 7,200 and is held at 6,000.
  EXPECT_EQ(waits, (std::vector<int>{1200, 2400, 3600, 4800, 6000, 6000, 6000, 6000}));
  EXPECT_TRUE(panel->live_feed_status_text().contains("no live permission | retrying 8/8"))
      << panel->live_feed_status_text().toStdString();
  // The ninth call is one too many: it drops the entry instead of renewing it and shows the final
  // status.
  lifecycle.schedule_durir_live_retry(*panel, ":XAUUSD", "M1");
  EXPECT_TRUE(lifecycle.live_retries().empty());
  EXPECT_TRUE(panel->live_feed_status_text().endsWith("live unavailable"))
      << panel->live_feed_status_text().toStdString();
}

// Two clocks are at work: the manual one decides the debounce of 4 s per slot, while the request
// time-out runs on real time in the event loop.
TEST_F(ChartLifecycleTest, TheLazyFallbackDebouncesQueuesAndTimesOut) {
  const auto plan = store->create_plan("Two", "HC2");
  ASSERT_TRUE(plan.ok);
  ManualClock clock(1'765'000'000'000);
  MainWindow::Options options;
  options.start_collaborators = false;
  options.fail_coordinator_construction = true;
  options.clock = &clock;
  std::vector<std::pair<int, std::string>> errors;
  // A request that is refused or times out must be answered under its own id, and this hook
  // records those answers.
  options.on_lazy_load_error = [&](int slot, const std::string& id) { errors.emplace_back(slot, id); };
  MainWindow window(*store, options);
  MainWindowTestAccess::attach_bodies(window);
  ChartLifecycle& lifecycle = window.chart_lifecycle();
  lifecycle.set_durir_lazy_request_timeout_ms(1000);
  using Errors = std::vector<std::pair<int, std::string>>;

  // Nothing is in flight, so this request starts at once without passing through the queue.
  lifecycle.on_lazy_load_requested(0, "XAUUSD", "M1", 1'764'000'000, 0, "a");
  EXPECT_EQ(lifecycle.durir_lazy_active_req_id(), "a");
  clock.advance_ms(3000);
  lifecycle.on_lazy_load_requested(0, "XAUUSD", "M1", 1'763'000'000, 300, "b");
  EXPECT_EQ(errors, (Errors{{0, "b"}})) << "within 4 s of the slot's last: answered with an error";
  // An empty symbol or a time of 0 is refused at once and never queued.
  lifecycle.on_lazy_load_requested(1, "", "M1", 1'763'000'000, 300, "empty");
  lifecycle.on_lazy_load_requested(1, "XAUUSD", "M1", 0, 300, "no-time");
  EXPECT_EQ(errors, (Errors{{0, "b"}, {1, "empty"}, {1, "no-time"}}));
  // Now 5 s after "a" but only 2 s after the refused requests. That "c" and "d" are accepted shows
  // that a refusal does not start a new debounce for its slot.
  clock.advance_ms(2000);
  lifecycle.on_lazy_load_requested(0, "XAUUSD", "M1", 1'763'000'000, 300, "c");
  lifecycle.on_lazy_load_requested(1, "XAUUSD", "M1", 1'763'000'000, 300, "d");
  EXPECT_EQ(lifecycle.durir_lazy_queue(), (std::deque<std::string>{"c", "d"}));
  EXPECT_EQ(lifecycle.durir_lazy_active_req_id(), "a") << "one in flight";

  // The silent request ends by its time-out, with an error for its view.
  ASSERT_TRUE(QTest::qWaitFor([&] { return lifecycle.durir_lazy_active_req_id() == "c"; }, 4000));
  // The error carries slot 0 and the id "a", although "c" has already taken its place in flight.
  EXPECT_EQ(errors.back(), (std::pair<int, std::string>{0, "a"}));
  // "c" gets no answer either, so the same time-out moves the queue on to "d".
  ASSERT_TRUE(QTest::qWaitFor([&] { return lifecycle.durir_lazy_active_req_id() == "d"; }, 4000));
  // A page for the request in flight completes it.
  emit window.feed()->history_before(":XAUUSD", "M1",
                                     Json{{"request_id", "d"}, {"bars", Json::array()}, {"has_more", false}});
  // A page without bars is still an answer: it ends the request and leaves nothing in flight.
  EXPECT_EQ(lifecycle.durir_lazy_active_req_id(), "");
  EXPECT_TRUE(lifecycle.durir_lazy_queue().empty());
  // -1 means the id is forgotten, so a late page for "d" no longer finds a slot.
  EXPECT_EQ(lifecycle.lazy_request_slot("d"), -1);
  // Only 1 s after "d", well within the 4 s that would refuse a request for slot 1.
  clock.advance_ms(1000);
  lifecycle.on_lazy_load_requested(1, "XAUUSD", "M1", 1'763'000'000, 300, "e");
  EXPECT_EQ(lifecycle.durir_lazy_active_req_id(), "e") << "the answered page lifted slot 1's debounce";
}

}  // namespace workspace_chart_lifecycle_test
}  // namespace vantrel
