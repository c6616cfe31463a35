// The chart lifecycle on its own, without a window: real chart panels on a
// real store, the real chart data and drawings, loaded by the real
// coordinator through the data-proxy feed from the local peer on 127.0.0.1
// (HTTP history and the one-minute stream), wired as the window wires them.
#include <gtest/gtest.h>

#include <QPointer>
#include <QSplitter>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/dp_feed_port.h"
#include "application/workspace/chart_bar_guard.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "feeds/dp_chart_feed.h"
#include "support/chart_loading_fakes.h"
#include "support/local_peer.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"
#include "support/workspace_alone.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/replay/replay_feature.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/workspace/chart_panel_ports.h"
#include "ui/workspace/panel_state.h"
#include "ui/workspace/view_states.h"
#include "ui/workspace/workspace_activation.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace chart_lifecycle_alone_test {

// Monday 6 May 2024, 09:30:15 UTC.
constexpr qint64 kMondayMs = 1714987815000;

// The replay's answer to a reload: yes unless told otherwise; every question kept.
class Replay final : public ChartContextGate {
 public:
  // The question is stored before the answer is given, so refused reloads can be counted too. The
  // slot plays no part.
  bool confirm_chart_context_change(int, const std::string& question) override {
    questions.push_back(question);
    return allow;
  }
  bool allow = true;
  std::vector<std::string> questions;
};

// One reload that passed the guard. The body count is taken at that moment, so bodies made later
// do not change it.
struct Reload {
  int slot;
  std::string reason;
  int bodies;  // panels with a chart body when it passed the guard
};

class ChartLifecycleAloneTest : public test::TempStoreTest {
 protected:
  // The order follows the references: the peer gives the address, the port wraps the feed, the
  // parts take the feed, and the coordinator takes the parts' data and the port. Peer, feed, parts
  // and coordinator all share the one manual clock.
  void SetUp() override {
    TempStoreTest::SetUp();
    test::LocalPeer::Options peer_options;
    peer_options.clock = &clock;
    peer_options.live_interval_ms = 100;
    peer = std::make_unique<test::LocalPeer>(peer_options);
    DpChartFeedOptions feed_options;
    feed_options.clock = &clock;
    // The feed gets a function for the address rather than a fixed string, and that function reads
    // the peer pointer whenever it is called. The peer therefore has to exist for as long as the
    // feed may ask.
    feed = std::make_unique<DpChartFeed>(
        store.get(), [this] { return peer->api_base(); }, feed_options);
    port = std::make_unique<chart_loading::DpChartFeedPort>(*feed);
    parts = std::make_unique<test::ChartPartsAlone>(*store, clock, feed.get(), replay);
    parts->answers.api.base = peer->api_base();
    chart_loading::CoordinatorOptions options;
    options.clock = &clock;
    options.scheduler = &scheduler;
    options.progressive_bootstrap_enabled = true;
    options.demo_push_live_bar = [](const std::string&, const std::string&, const Bar&) {};
    // The broker runs two hours ahead of UTC: 7200 s is 7200000 ms, so its clock reads 11:30:15
    // when the test clock reads 09:30:15.
    broker_clock.msc = kMondayMs + 7200 * 1000;
    coordinator = std::make_unique<chart_loading::DpLoadCoordinator>(*parts->data, *port, broker_clock,
                                                                     config::db_file(), options);
    // The coordinator is built on the data and the data points back to it, so this second link can
    // be made only now. TearDown cuts it before the coordinator is destroyed.
    parts->data->set_coordinator(coordinator.get());
    // As the window connects the feed's news.
    chart_loading::connect_chart_feed(*feed, *parts->data, parts->data.get());
    // Started last, once its signals are connected, so no early news is lost.
    feed->start();
  }
  // The lifecycle goes first, while everything it works on is still there. The feed is stopped and
  // the coordinator closed before the data forgets the coordinator. The parts hold a bare pointer
  // to the feed, so they go before it, and the peer goes last because the feed asks it for its
  // address.
  void TearDown() override {
    parts->lifecycle.reset();
    feed->stop();
    coordinator->close();
    parts->data->set_coordinator(nullptr);
    coordinator.reset();
    parts.reset();
    feed.reset();
    peer.reset();
    TempStoreTest::TearDown();
  }

  void add_panel(const std::string& symbol) { (void)parts->add_panel(symbol, "M1"); }

  // The lifecycle is also the context of the connection, so the recording ends when it is
  // destroyed. Connecting here, before the test asks for anything, means the first reload is
  // recorded as well.
  ChartLifecycle& build() {
    ChartLifecycle& lifecycle = parts->build_lifecycle();
    QObject::connect(&lifecycle, &ChartLifecycle::chart_reload_passed, &lifecycle,
                     [this](int slot, bool, bool, const std::string& reason) {
                       reloads.push_back({slot, reason, bodies()});
                     });
    return lifecycle;
  }

  int bodies() const {
    int n = 0;
    for (ChartPanel* panel : parts->panels) n += panel->has_chart_body() ? 1 : 0;
    return n;
  }

  // Must stay above the scheduler, which is built from it: members are constructed in the order
  // they are declared.
  ManualClock clock{kMondayMs, 1'000'000};
  test::ManualScheduler scheduler{clock};
  std::unique_ptr<test::LocalPeer> peer;
  std::unique_ptr<DpChartFeed> feed;
  std::unique_ptr<chart_loading::DpChartFeedPort> port;
  test::SettableBrokerClock broker_clock;
  // The parts take this by reference, so it is declared first and destroyed after them.
  Replay replay;
  std::unique_ptr<test::ChartPartsAlone> parts;
  std::unique_ptr<chart_loading::DpLoadCoordinator> coordinator;
  std::vector<Reload> reloads;
};

TEST_F(ChartLifecycleAloneTest, APanelTakesItsBodyAndLoadsItsBarsFromThePeer) {
  add_panel("EURUSD");
  ChartLifecycle& lifecycle = build();
  lifecycle.reload_chart_data(0, true, true, "first");
  EXPECT_FALSE(parts->panels[0]->has_chart_body()) << "no body before the window is up";
  // A job that is only waiting for its body already makes the panel busy.
  EXPECT_TRUE(lifecycle.panel_reload_guard_busy(0));

  lifecycle.arm_startup_chart_init();
  // The wait runs the event loop, which timers and sockets need to make progress. Its timeout is
  // real time, not the manual clock's.
  ASSERT_TRUE(QTest::qWaitFor([&] { return parts->panels[0]->has_chart_body(); }, 5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return !parts->panels[0]->view()->bars().all().empty(); }, 10000));
  EXPECT_EQ(parts->panels[0]->view()->bars().all().size(), 600u);
  // Waited for separately, since the bars can be on view before the guard is released.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !lifecycle.panel_reload_guard_busy(0); }, 5000));
  // The start-up reset asked again before the body came: its job is the one the body loads.
  ASSERT_FALSE(reloads.empty());
  // The last entry is the reload made with the body in place. Its reason would be "first" if the
  // job queued before start-up had survived.
  EXPECT_EQ(reloads.back().bodies, 1);
  EXPECT_EQ(reloads.back().reason, "reload");
  EXPECT_EQ(replay.questions.front(), RELOAD_REPLAY_QUESTION);
}

TEST_F(ChartLifecycleAloneTest, AReloadTheReplayRefusesLoadsNothing) {
  add_panel("EURUSD");
  ChartLifecycle& lifecycle = build();
  lifecycle.arm_startup_chart_init();
  // The panel has no view until its body is made, so the pointer is tested before the bars are
  // read.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !parts->panels[0]->view() ? false : !parts->panels[0]->view()->bars().all().empty(); },
      10000));
  // Start-up has already recorded reloads, so the check is on growth from here and not on an empty
  // list.
  const std::size_t before = reloads.size();
  // Refused only now, after the bars have loaded, so that there is something on show for the
  // refused reload to leave alone.
  replay.allow = false;
  replay.questions.clear();
  lifecycle.reload_chart_data(0, true, true, "user");
  lifecycle.reload_chart_data(7, true, true, "user");  // asked before the slot is looked at
  EXPECT_EQ(replay.questions, (std::vector<std::string>{RELOAD_REPLAY_QUESTION, RELOAD_REPLAY_QUESTION}));
  // Gives a load that was wrongly queued the time to show itself; without the wait the count could
  // match too early.
  QTest::qWait(100);
  EXPECT_EQ(reloads.size(), before) << "nothing passed the guard";
  EXPECT_FALSE(parts->panels[0]->view()->bars().all().empty()) << "the bars shown stay";
  // A refusal must not leave a job behind that marks the panel as busy.
  EXPECT_FALSE(lifecycle.panel_reload_guard_busy(0));
}

TEST_F(ChartLifecycleAloneTest, TheAttachQueueMakesOneBodyPerTurn) {
  for (const char* symbol : {"EURUSD", "GBPUSD", "XAUUSD"}) add_panel(symbol);
  ChartLifecycle& lifecycle = build();
  // A zero-interval beat counts the event-loop turns; each body notes the turn it was made in.
  int turns = 0;
  QTimer beat;
  beat.setInterval(0);
  QObject::connect(&beat, &QTimer::timeout, [&] { ++turns; });
  std::vector<int> body_turns;
  QObject::connect(&lifecycle, &ChartLifecycle::chart_body_attached, &lifecycle,
                   [&](int) { body_turns.push_back(turns); });
  beat.start();
  // Asked for before start-up is armed, so no body can be made yet and the three jobs pile up in
  // slot order.
  for (int slot = 0; slot < 3; ++slot) lifecycle.reload_chart_data(slot, true, true, "load");
  EXPECT_EQ(lifecycle.body_attach_jobs().queue().size(), 3u);
  lifecycle.arm_startup_chart_init();
  ASSERT_TRUE(QTest::qWaitFor([&] { return bodies() == 3; }, 10000));
  // The third body can exist while its job is still finishing, so an empty queue and no active job
  // are awaited as well.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return lifecycle.body_attach_jobs().queue().empty() &&
               lifecycle.body_attach_jobs().active_count() == 0;
      },
      5000));
  ASSERT_EQ(body_turns.size(), 3u);
  // The comparison is strict because two bodies made in one turn note the same number: 5, 6, 7
  // passes and 5, 5, 6 fails.
  EXPECT_LT(body_turns[0], body_turns[1]) << "two bodies in one turn";
  EXPECT_LT(body_turns[1], body_turns[2]) << "two bodies in one turn";
  // Each body's reload saw the bodies made before it, and only those.
  std::vector<Reload> attached;
  // Reloads that passed while no panel had a body are left out. Of the rest, the first three must
  // be slot 0 seeing one body, slot 1 seeing two and slot 2 seeing three; later ones are allowed
  // and not checked.
  for (const Reload& r : reloads) {
    if (r.bodies > 0) attached.push_back(r);
  }
  ASSERT_GE(attached.size(), 3u);
  for (int slot = 0; slot < 3; ++slot) {
    EXPECT_EQ(attached[slot].slot, slot);
    EXPECT_EQ(attached[slot].bodies, slot + 1) << "slot " << slot;
  }
  // And every one of them loads its own pair.
  for (ChartPanel* panel : parts->panels) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->view()->bars().all().empty(); }, 10000))
        << panel->symbol().toStdString();
  }
}

// The workspace activation on the same parts: the plan built in place in a
// bare central widget, the old workspace and its delayed jobs gone with it.
using WorkspaceActivationAlone = ChartLifecycleAloneTest;

TEST_F(WorkspaceActivationAlone, APlanIsBuiltInPlaceAndASwitchDropsItAndItsJobs) {
  const auto grid = store->create_plan("Grid", "GRID3X2");
  ASSERT_TRUE(grid.ok) << grid.error;
  ASSERT_TRUE(store->set_plan_chart(grid.data, 4, "EURUSD", "H1"));
  // No panel is added first: the activation below fills the parts' own panel list.
  ChartLifecycle& lifecycle = build();
  QWidget root;
  auto* layout = new QVBoxLayout(&root);
  // The panel state and the activation as the window wires them to the lifecycle.
  PanelState panel_state(PanelState::Dependencies{
      .store = *store,
      .panels = parts->panels,
      .scheduler = &scheduler,
      .workspace = parts->workspace,
      .lifecycle = lifecycle,
      .data = *parts->data,
      .drawings = parts->drawings,
  });
  parts->answers.symbols.list = {"XAUUSD", "EURUSD", "GBPUSD"};
  bool loaded = false;
  std::vector<std::string> news;
  std::vector<std::string> connected;
  // References to the parts' own objects, which the activation is given too, so the checks below
  // see each rebuild without fetching the list again.
  std::vector<ChartPanel*>& panels = parts->panels;
  PanelJobs& jobs = parts->jobs;
  WorkspaceActivation activation(WorkspaceActivation::Dependencies{
      .store = *store,
      .panels = panels,
      .panel_ports = parts->ports,
      .root = root,
      .root_layout = *layout,
      .workspace = parts->workspace,
      .lifecycle = lifecycle,
      .panel_state = panel_state,
      .view_states = parts->view_states,
      .data = *parts->data,
      .jobs = jobs,
      .api = parts->answers.api,
      .symbols = parts->answers.symbols,
      .panels_loaded = loaded,
  });
  QObject::connect(&activation, &WorkspaceActivation::panel_built, [&](ChartPanel* panel, int slot) {
    // The signal comes before the panel joins the list, so the list size equals the new slot. For
    // the fifth panel the slot is 4, the size is 4 and the chart id is 5.
    connected.push_back(slot == static_cast<int>(panels.size()) && panel->chart_id() == slot + 1 ? "ok"
                                                                                                 : "wrong");
  });
  QObject::connect(&activation, &WorkspaceActivation::panels_ready, [&] { news.push_back("ready"); });
  QObject::connect(&activation, &WorkspaceActivation::symbol_shown,
                   [&](const std::string& symbol) { news.push_back("shown " + symbol); });
  QObject::connect(&activation, &WorkspaceActivation::visible_symbols_changed,
                   [&] { news.push_back("visible"); });
  activation.build_placeholder();

  activation.activate_plan(grid.data);
  ASSERT_EQ(panels.size(), 6u);
  EXPECT_EQ(parts->ports.size(), 6u);
  EXPECT_EQ(panels[4]->symbol(), "EURUSD");
  EXPECT_EQ(panels[4]->timeframe(), "H1");
  EXPECT_EQ(connected, std::vector<std::string>(6, "ok"))
      << "each panel connected in its slot, with its chart id";
  for (const char* name : {"vantrelWorkspaceSplitterRow0", "vantrelWorkspaceSplitterRow1"}) {
    auto* row = root.findChild<QSplitter*>(name);
    ASSERT_TRUE(row) << name;
    EXPECT_EQ(row->count(), 3) << name;
  }
  // The order matters here as well as the content: the panels are ready before a symbol is
  // announced, and each signal comes once for the whole plan, not once per panel.
  EXPECT_EQ(news, (std::vector<std::string>{"ready", "shown XAUUSD", "visible"}));
  EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(grid.data));
  EXPECT_TRUE(activation.placeholder()->isHidden());

  // Taken while the plan is active and kept across the switch below, as a delayed job would be.
  const Json job = jobs.job_for(4);
  EXPECT_TRUE(jobs.job_matches_panel(job, 4));
  EXPECT_FALSE(jobs.job_matches_panel(job, 3)) << "another panel";
  // QPointer turns null when the widget is destroyed. A deletion put off to the event loop would
  // leave it set at the check, as no events are run in between.
  QPointer<QWidget> old = activation.container();
  activation.activate_single("GBPUSD", "M5");
  EXPECT_TRUE(old.isNull()) << "the old container is deleted at once";
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_EQ(parts->panels[0]->symbol(), "GBPUSD");
  EXPECT_FALSE(jobs.job_matches_panel(job, 0)) << "a job of the old workspace is dropped";
  // A job made after the switch is accepted, so the new workspace can queue work of its own.
  EXPECT_TRUE(jobs.job_matches_panel(jobs.job_for(0), 0));

  activation.activate_plan(grid.data + 100);
  EXPECT_EQ(activation.placeholder()->text(), "No plans.");
  EXPECT_FALSE(activation.placeholder()->isHidden());
  EXPECT_EQ(panels.size(), 1u) << "an unknown plan leaves the workspace standing";
  // The root widget ends with this test body while the parts live on until TearDown, so the list
  // of bare panel pointers has to be empty by then.
  activation.clear_container();
  EXPECT_TRUE(panels.empty());
}

}  // namespace chart_lifecycle_alone_test
}  // namespace vantrel
