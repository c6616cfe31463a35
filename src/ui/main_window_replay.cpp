#include "ui/main_window_replay.h"

#include <QStatusBar>
#include <limits>

#include "application/chart_loading/coordinator.h"
#include "application/workspace/chart_bar_guard.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "ui/chart_panel.h"
#include "ui/chart_replay/chart_replay_coordinator.h"
#include "ui/main_window.h"
#include "ui/main_window_commands.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_shell_dialogs.h"

namespace vantrel {

namespace main_window_replay_cpp {

charting::NativeChartView* view_of(ChartPanel* panel) {
  return panel ? panel->view() : nullptr;
}

}  // namespace main_window_replay_cpp

MainWindowReplay::MainWindowReplay(MainWindow& window) : window_(window) {
  ChartReplayCoordinator::Options options;
  options.panels_provider = [this] { return window_.chart_panels(); };
  options.store = &window_.store();
  options.feed = window_.feed();
  options.status_message = [this](const std::string& text, int ms) {
    _chart_replay_status_message(text, ms);
  };
  options.confirm_change = [this](const std::string& text) {
    return _chart_replay_confirm_context_change(text);
  };
  options.sanitizer = [this](const std::string&, const std::string& timeframe, const std::vector<Bar>& bars) {
    ChartBarGuard* guard = window_.bar_guard();
    return guard ? guard->sanitize_series(timeframe, bars) : bars;
  };
  if (chart_loading::DpLoadCoordinator* loading = window_.load_coordinator())
    options.history_store = loading->history_store();
  coordinator_ = std::make_unique<ChartReplayCoordinator>(std::move(options));
  window_.menus().bind(CommandId::Replay, &context_, [this] { _on_reply_placeholder_clicked(); });
}

MainWindowReplay::~MainWindowReplay() = default;

bool MainWindowReplay::confirm_chart_context_change(MainWindow&, int slot, const std::string& question) {
  (void)slot;
  return coordinator_->can_change_chart_context(question);
}

void MainWindowReplay::_on_reply_placeholder_clicked() {
  _start_chart_replay(std::nullopt);
}

void MainWindowReplay::_start_chart_replay(std::optional<int> requester) {
  bool taken = false;
  taken = coordinator_->start_requested(requester.value_or(-1));
  if (taken) return;
  const auto& panels = window_.chart_panels();
  if (panels.empty()) {
    _chart_replay_status_message("Open a chart first to use replay.");
    return;
  }
  const int master = _resolve_replay_master_panel_idx(requester);
  if (master < 0) {
    _chart_replay_status_message("Chart replay could not find a valid chart.");
    return;
  }
  _stop_replay_followers(true);
  replay_active_ = false;
  replay_master_panel_idx_ = master;
  ChartPanel* panel = panels[static_cast<std::size_t>(master)];
  const auto started = capture("MainWindow._start_chart_replay", [&] {
    panel->apply_replay_default_position();
    panel->view()->enter_chart_replay_select_mode();
    _chart_replay_status_message("Replay selection is ready on " + panel->symbol().toStdString() + " " +
                                 panel->timeframe().toStdString() +
                                 ". Move the vertical line and click to start.");
  });
  if (!started) _chart_replay_status_message("Chart replay could not be started on this chart.");
}

int MainWindowReplay::_resolve_replay_master_panel_idx(std::optional<int> preferred) const {
  namespace r = main_window_replay_cpp;
  const auto& panels = window_.chart_panels();
  if (panels.empty()) return -1;
  const int count = static_cast<int>(panels.size());
  if (preferred && *preferred >= 0 && *preferred < count && r::view_of(panels[*preferred])) return *preferred;
  int best = -1;
  long long best_minutes = std::numeric_limits<long long>::max();
  for (int i = 0; i < count; ++i) {
    if (!r::view_of(panels[i])) continue;
    long long minutes = 1'000'000'000;
    const long long seconds = timeframe_seconds(panels[i]->timeframe().toStdString(), 0);
    if (seconds > 0) minutes = seconds / 60;
    if (minutes < best_minutes) {
      best = i;
      best_minutes = minutes;
    }
  }
  return best;
}

void MainWindowReplay::_stop_replay_followers(bool restore_full_view) {
  const auto& panels = window_.chart_panels();
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = main_window_replay_cpp::view_of(panels[i]);
    if (!view) continue;
    view->stop_chart_replay(restore_full_view, false);
  }
}

void MainWindowReplay::_sync_replay_followers(qint64 replay_time, bool started) {
  const auto& panels = window_.chart_panels();
  const int count = static_cast<int>(panels.size());
  if (replay_master_panel_idx_ < 0 || replay_master_panel_idx_ >= count) return;
  for (int i = 0; i < count; ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = main_window_replay_cpp::view_of(panels[i]);
    if (!view) continue;
    if (started)
      view->start_chart_replay_at_time(replay_time, false, false, false, false);
    else
      view->sync_chart_replay_to_time(replay_time, false);
  }
}

void MainWindowReplay::on_chart_replay_event(MainWindow&, int slot, const std::string& symbol,
                                             const std::string& timeframe, const std::string& raw_event,
                                             qint64 time) {
  (void)symbol, (void)timeframe;
  const std::string event = to_lower(trim(raw_event));
  if (event.empty() || slot < 0) return;
  bool taken = false;
  taken = coordinator_->handle_replay_event(slot, event, time);
  if (taken) {
    replay_active_ = coordinator_->active();
    replay_master_panel_idx_ = coordinator_->control_panel_idx();
    return;
  }
  if (replay_master_panel_idx_ < 0) replay_master_panel_idx_ = slot;
  if (slot != replay_master_panel_idx_) return;
  if (event == "started") {
    replay_active_ = true;
    _sync_replay_followers(time, true);
  } else if (event == "tick") {
    if (replay_active_) _sync_replay_followers(time, false);
  } else if (event == "stopped") {
    _stop_replay_followers(true);
    replay_active_ = false;
    replay_master_panel_idx_ = -1;
  }
}

void MainWindowReplay::_chart_replay_status_message(const std::string& message, int timeout_ms) {
  window_.statusBar()->showMessage(QString::fromStdString(message), timeout_ms);
}

bool MainWindowReplay::_chart_replay_confirm_context_change(const std::string& message) {
  bool yes = false;
  const std::string text = trim(message).empty() ? "Changing this chart may affect replay." : message;
  yes = window_.prompts().question(&window_, QStringLiteral("Replay"), QString::fromStdString(text), false);
  return yes;
}

}  // namespace vantrel
