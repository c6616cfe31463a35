// The window's replay: the "Replay" button arms every chart through the
// coordinator; while the coordinator is idle, a chart's own replay drives
// every other chart to its time, and stopping it puts them all back.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QApplication>
#include <QStatusBar>

#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/chart_panel.h"
#include "ui/chart_replay/chart_replay_coordinator.h"
#include "ui/main_window.h"
#include "ui/main_window_chart_lifecycle.h"
#include "ui/main_window_replay.h"
#include "ui/main_window_commands.h"
#include "ui/main_window_menus.h"

namespace vantrel {

namespace main_window_replay_test {

// Divisible by 60, so M1 bars open on whole minutes.
constexpr qint64 kStart = 1'700'000'040;

// Prices are the same in every bar; only the time tells them apart, and the replay cursor is
// checked by time.
Json minute_bars(int count, qint64 step) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i)
    out.push_back(
        {{"time", kStart + step * i}, {"open", 1.1}, {"high", 1.1005}, {"low", 1.0995}, {"close", 1.1002}});
  return out;
}

// Gives each test a window with scripted answers to its questions, plus helpers that open charts
// and read the replay's state.
class ReplayWindowTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    prompts = std::make_shared<test::FakePrompts>();
    // The test keeps a share of the prompts, so it can set the answer and read later what was
    // asked.
    window->set_prompts(prompts);
    window->resize(1400, 900);
  }
  void TearDown() override {
    // Destroyed before the base tears down the store on which it was built.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // Panels in slot order with the given timeframes, each with bars of its own length.
  void open_panels(const std::vector<std::pair<const char*, qint64>>& frames) {
    MainWindowTestAccess::attach_bodies(*window);
    std::size_t slot = 0;
    for (const auto& [tf, step] : frames) {
      // The restored workspace's panels come first.
      ChartPanel* panel = slot < window->chart_panels().size() ? window->chart_panels()[slot]
                                                               : MainWindowTestAccess::add_panel(*window);
      // Moved on here already, which is why the wiring below uses slot - 1.
      ++slot;
      panel->set_selection("XAUUSD", tf);
      panel->view()->set_context("XAUUSD", tf);
      // Each chart gets 200 bars of its own step, so M1 covers 200 minutes and H1 covers 200
      // hours.
      panel->view()->set_candles(minute_bars(200, step));
      (void)window->chart_lifecycle().wire_panel_view_signals(panel, static_cast<int>(slot - 1));
    }
    // The charts are shown and laid out before a test asks them to replay.
    window->show();
    QApplication::processEvents();
  }
  // The cast to a reference throws if the window carries another replay family, so a wrong setup
  // fails at once.
  MainWindowReplay& replay() { return dynamic_cast<MainWindowReplay&>(window->replay_family()); }
  charting::NativeChartView* view(int i) {
    return window->chart_panels()[static_cast<std::size_t>(i)]->view();
  }
  QString status() { return window->statusBar()->currentMessage(); }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(ReplayWindowTest, WithoutChartsTheButtonSaysSo) {
  // A new window already has a panel, so it has to be removed to reach the case without charts.
  MainWindowTestAccess::clear_panels(*window);
  window->menus().reply_action_btn()->click();
  EXPECT_EQ(status(), "Open a chart first to use replay.");
  // -1 means that no chart is master.
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::idle);
}

TEST_F(ReplayWindowTest, TheMasterIsThePreferredChartElseTheLowestTimeframe) {
  open_panels({{"H1", 3600}, {"M5", 300}, {"M1", 60}, {"M5", 300}});
  struct Case {
    std::optional<int> preferred;
    int master;
  };
  // Slot 2 holds M1, the lowest timeframe. Existing slots 0 and 3 are taken as asked, while 7 and
  // -1 name no panel and fall back to slot 2.
  for (const Case& c : {Case{std::nullopt, 2}, Case{0, 0}, Case{3, 3}, Case{7, 2}, Case{-1, 2}})
    EXPECT_EQ(replay()._resolve_replay_master_panel_idx(c.preferred), c.master)
        << (c.preferred ? *c.preferred : -99);
}

TEST_F(ReplayWindowTest, TheButtonArmsEveryChartThroughTheCoordinator) {
  open_panels({{"M5", 300}, {"M1", 60}});
  window->menus().reply_action_btn()->click();
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::armed);
  EXPECT_TRUE(view(0)->replay_state().selecting);
  EXPECT_TRUE(view(1)->replay_state().selecting);
  EXPECT_EQ(status(), "Replay is armed. Click any chart to choose the replay start time.");
  // The single-chart replay is not started.
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  EXPECT_FALSE(replay().replay_active());

  // The same button cancels while armed. The session then ends as stopped, not idle, and both
  // charts leave selection mode.
  window->menus().reply_action_btn()->click();
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::stopped);
  EXPECT_EQ(status(), "Replay selection cancelled.");
  EXPECT_FALSE(view(0)->replay_state().selecting);
  EXPECT_FALSE(view(1)->replay_state().selecting);
}

TEST_F(ReplayWindowTest, TheMastersReplayDrivesTheOtherChartsAndItsStopReleasesThem) {
  open_panels({{"M1", 60}, {"M1", 60}, {"M5", 300}});
  // With the coordinator idle, the first chart that starts its own replay is the master.
  const qint64 start = kStart + 60 * 120;
  view(0)->start_chart_replay_at_time(start);
  ASSERT_EQ(replay().replay_master_panel_idx(), 0);
  ASSERT_TRUE(replay().replay_active());
  for (int i : {1, 2}) {
    EXPECT_TRUE(view(i)->replay_active()) << i;
    // Followers replay without showing controls of their own, so the master stays the one place to
    // steer from. Controls that were never created count as not shown.
    EXPECT_FALSE(view(i)->replay_controls() && view(i)->replay_controls()->isVisible()) << i;
  }
  // Chart 1 has the same M1 bars as the master, so its cursor can match the start time exactly.
  EXPECT_EQ(view(1)->replay_cursor_time(), start);

  // A follower's own event moves nobody.
  replay().on_chart_replay_event(*window, 1, "XAUUSD", "M1", "tick", start + 600);
  EXPECT_EQ(view(1)->replay_cursor_time(), start);

  // Event names are compared without regard to case or surrounding spaces, so this moves the
  // follower on by one bar.
  replay().on_chart_replay_event(*window, 0, "XAUUSD", "M1", " TICK ", start + 60);
  EXPECT_EQ(view(1)->replay_cursor_time(), start + 60);

  // Stopping goes through the view, so the release has to arrive by the signals wired in
  // open_panels.
  view(0)->stop_chart_replay();
  EXPECT_FALSE(replay().replay_active());
  EXPECT_EQ(replay().replay_master_panel_idx(), -1);
  for (int i : {1, 2}) EXPECT_FALSE(view(i)->replay_active()) << i;
}

TEST_F(ReplayWindowTest, AnIdleOrArmedCoordinatorLetsChartsChangeWithoutAsking) {
  open_panels({{"M1", 60}});
  EXPECT_TRUE(window->replay_family().confirm_chart_context_change(
      *window, 0, "Reloading chart data will stop the active replay. Continue?"));
  // An idle coordinator declines a chart's own start event, which leaves the chart free to become
  // master by itself.
  EXPECT_FALSE(replay().coordinator().handle_replay_event(0, "started", kStart));
  // Moves the coordinator from idle to armed, the second state in which no question is due.
  EXPECT_TRUE(replay().coordinator().start_requested(0));
  EXPECT_TRUE(window->replay_family().confirm_chart_context_change(
      *window, 0, "Reloading chart data will stop the active replay. Continue?"));
  // Asking for permission must not disturb the armed session.
  EXPECT_EQ(replay().coordinator().state(), ReplaySessionState::armed);
  EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(ReplayWindowTest, TheChangeQuestionHasADefaultTextAndAnswersNoOnFailure) {
  prompts->answer_yes = true;
  // Text made only of spaces counts as empty and is replaced by the default question.
  EXPECT_TRUE(replay()._chart_replay_confirm_context_change("  "));
  // Checked with ASSERT because the next line reads the first entry.
  ASSERT_EQ(prompts->asked.size(), 1u);
  EXPECT_EQ(prompts->asked[0].text, "Changing this chart may affect replay.");
  prompts->answer_yes = false;
  // The user's no comes back as false, and a text that is not blank is shown unchanged.
  EXPECT_FALSE(replay()._chart_replay_confirm_context_change("Switch?"));
  EXPECT_EQ(prompts->asked[1].text, "Switch?");
}

}  // namespace main_window_replay_test
}  // namespace vantrel
