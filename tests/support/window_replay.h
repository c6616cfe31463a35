#pragma once
// A replay on a window as a user runs it: the menu bar's Replay, a click on
// the chart to start it there, and later the replay bar's Close.
#include <QTest>
#include <QToolButton>

#include "application/chart_replay/models.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/replay_controls.h"
#include "platform/plot/plot_widget.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/replay/chart_replay_coordinator.h"
#include "ui/replay/replay_feature.h"

namespace vantrel::test {

// True once the replay started on the panel's chart is ready to play.
inline bool start_replay_on_chart(MainWindow& window, ChartPanel& panel) {
  const ChartReplayCoordinator& replay = window.replay().coordinator();
  QTest::mouseClick(window.menus().reply_action_btn(), Qt::LeftButton);
  if (replay.state() != ReplaySessionState::armed || !panel.view()) return false;
  QWidget* chart = panel.view()->scene().plot()->viewport();
  QTest::mouseMove(chart, chart->rect().center());
  QTest::mouseClick(chart, Qt::LeftButton, {}, chart->rect().center());
  return QTest::qWaitFor([&] { return replay.state() == ReplaySessionState::ready; }, 30'000);
}

// True once the replay bar's Close has stopped the replay.
inline bool close_replay(MainWindow& window, ChartPanel& panel) {
  auto* controls = panel.view() ? panel.view()->findChild<charting::ReplayControls*>() : nullptr;
  if (!controls || !controls->button(QStringLiteral("Close"))) return false;
  QTest::mouseClick(controls->button(QStringLiteral("Close")), Qt::LeftButton);
  const ChartReplayCoordinator& replay = window.replay().coordinator();
  return QTest::qWaitFor([&] { return replay.state() == ReplaySessionState::stopped; }, 10'000);
}

}  // namespace vantrel::test
