/*
 * Connects chart replay to the main window: it hands the replay coordinator its data sources and
 * dialogs, and passes start requests and chart events to it. Whatever the coordinator does not
 * take falls back to a simpler replay here, in which one master chart leads and the other charts
 * follow its time. The active flag and the master index serve both paths and are copied from the
 * coordinator when it takes an event. Work that opens or updates a dialog runs inside capture, so
 * a failure there ends in a default answer or a skipped step.
 */
#include "ui/main_window_replay.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStatusBar>
#include <limits>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/ports.h"
#include "application/chart_replay/models.h"
#include "application/trading_runtime/trade_texts.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "ui/chart_panel.h"
#include "ui/chart_replay/chart_replay_coordinator.h"
#include "ui/chart_replay/replay_dialogs.h"
#include "ui/main_window.h"
#include "ui/main_window_commands.h"
#include "ui/main_window_drawings_glue.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_shell_widgets.h"
#include "ui/main_window_theme.h"

namespace vantrel {

namespace main_window_replay_cpp {

// Longest list of failed charts in the message; the rest are only counted.
constexpr int kFailureLines = 8;

charting::NativeChartView* view_of(ChartPanel* panel) {
  return panel ? panel->view() : nullptr;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

// The window's mode as the dialogs take it: "dark" unless it is "light".
QString theme_of(MainWindow& window) {
  const std::string& mode = window.theme_family().mode();
  return q(mode == "light" ? mode : std::string("dark"));
}

}  // namespace main_window_replay_cpp

namespace mwr = main_window_replay_cpp;

// The callbacks keep this object and a reference to the host, so both must outlive the
// coordinator. Panels are asked for at each call, so charts opened later are seen.
MainWindowReplay::MainWindowReplay(MainWindow& window, const chart_loading::ChartLoadingHost& host)
    : window_(window) {
  ChartReplayCoordinator::Options options;
  options.panels_provider = [this] { return window_.chart_panels(); };
  // The Store keys a chart's bars by the full symbol chart loading writes them under.
  options.full_symbol_for = [&host](const std::string& symbol) { return host.full_symbol(symbol); };
  options.store = &window_.store();
  options.feed = window_.feed();
  options.status_message = [this](const std::string& text, int ms) {
    _chart_replay_status_message(text, ms);
  };
  options.show_checking = [this](const std::string& text) { _chart_replay_show_checking(text); };
  options.set_checking_progress = [this](int value, const std::string& text) {
    _chart_replay_set_checking_progress(value, text);
  };
  options.hide_checking = [this] { _chart_replay_hide_checking(); };
  options.show_failure = [this](const chart_replay::ReplayAvailabilityResult& result) {
    return _chart_replay_show_failure(result);
  };
  options.confirm_change = [this](const std::string& text) {
    return _chart_replay_confirm_context_change(text);
  };
  options.sanitizer = [&host](const std::string& full_symbol, const std::string& timeframe,
                              const std::vector<Bar>& bars) {
    return host.sanitize_bar_series_for_chart(full_symbol, timeframe, bars);
  };
  // Read once, here: the history store is passed on only if the window already has its load
  // coordinator when this object is built.
  if (chart_loading::DpLoadCoordinator* loading = window_.load_coordinator())
    options.history_store = loading->history_store();
  coordinator_ = std::make_unique<ChartReplayCoordinator>(std::move(options));
  window_.menus().bind(CommandId::Replay, &context_, [this] { _on_reply_placeholder_clicked(); });
}

MainWindowReplay::~MainWindowReplay() = default;

// Null before the first check and again after _chart_replay_hide_checking.
ReplayCheckingDialog* MainWindowReplay::checking_dialog() const {
  return checking_dialog_.data();
}

// The slot plays no part: the coordinator decides from the question alone.
bool MainWindowReplay::confirm_chart_context_change(MainWindow&, int slot, const std::string& question) {
  (void)slot;
  return coordinator_->can_change_chart_context(question);
}

void MainWindowReplay::_on_reply_placeholder_clicked() {
  _start_chart_replay(std::nullopt);
}

// The coordinator is asked first, with -1 for no requester. Only if it declines does the fallback
// pick a master and put that chart into selection mode.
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
  // Stays false until the chart reports "started", because at this point the user has yet to click
  // a start bar.
  replay_active_ = false;
  replay_master_panel_idx_ = master;
  ChartPanel* panel = panels[static_cast<std::size_t>(master)];
  // A failure in any of these steps leads to the status message below instead of leaving the
  // handler.
  const auto started = capture("MainWindow._start_chart_replay", [&] {
    panel->apply_replay_default_position();
    panel->view()->enter_chart_replay_select_mode();
    _chart_replay_status_message("Replay selection is ready on " + panel->symbol().toStdString() + " " +
                                 panel->timeframe().toStdString() +
                                 ". Move the vertical line and click to start.");
  });
  if (!started) _chart_replay_status_message("Chart replay could not be started on this chart.");
}

// Prefers the requested slot, then the chart last interacted with, then the one with the shortest
// timeframe. Charts of 60, 5 and 15 minutes give index 1; on a tie the lower index wins. The
// result is -1 when no panel has a view.
int MainWindowReplay::_resolve_replay_master_panel_idx(std::optional<int> preferred) const {
  const auto& panels = window_.chart_panels();
  if (panels.empty()) return -1;
  const int count = static_cast<int>(panels.size());
  // The range is checked before indexing, since a remembered slot may point past the current
  // panels.
  const auto usable = [&](std::optional<int> slot) {
    return slot && *slot >= 0 && *slot < count && mwr::view_of(panels[*slot]);
  };
  if (usable(preferred)) return *preferred;
  const int last = window_.drawings_glue().last_interacted_panel_idx();
  if (usable(last)) return last;
  int best = -1;
  long long best_minutes = std::numeric_limits<long long>::max();
  for (int i = 0; i < count; ++i) {
    if (!mwr::view_of(panels[i])) continue;
    // A chart with an unknown timeframe ranks behind the known ones but still below the starting
    // maximum, so it is chosen when nothing better exists.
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

// Skips the panel at the master index; with an index of -1 every chart that has a view is stopped.
void MainWindowReplay::_stop_replay_followers(bool restore_full_view) {
  const auto& panels = window_.chart_panels();
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = mwr::view_of(panels[i]);
    if (!view) continue;
    view->stop_chart_replay(restore_full_view, false);
  }
}

void MainWindowReplay::_sync_replay_followers(qint64 replay_time, bool started) {
  const auto& panels = window_.chart_panels();
  const int count = static_cast<int>(panels.size());
  // The panel list may have changed since the master was chosen, so an index outside it moves
  // nothing.
  if (replay_master_panel_idx_ < 0 || replay_master_panel_idx_ >= count) return;
  for (int i = 0; i < count; ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = mwr::view_of(panels[i]);
    if (!view) continue;
    // The first call puts the followers into replay at the master's time; later ticks only move
    // them along.
    if (started)
      view->start_chart_replay_at_time(replay_time, false, false, false, false);
    else
      view->sync_chart_replay_to_time(replay_time, false);
  }
}

// The event name is trimmed and lower-cased first, so " Started " works as "started". Empty names
// and negative slots are dropped before they reach the coordinator.
void MainWindowReplay::on_chart_replay_event(MainWindow&, int slot, const std::string& symbol,
                                             const std::string& timeframe, const std::string& raw_event,
                                             qint64 time) {
  (void)symbol, (void)timeframe;
  const std::string event = to_lower(trim(raw_event));
  if (event.empty() || slot < 0) return;
  bool taken = false;
  taken = coordinator_->handle_replay_event(slot, event, time);
  if (taken) {
    // Copying the coordinator's state keeps the two members from holding an old fallback replay.
    replay_active_ = coordinator_->active();
    replay_master_panel_idx_ = coordinator_->control_panel_idx();
    return;
  }
  // With no master set, the first chart to report an event becomes it.
  if (replay_master_panel_idx_ < 0) replay_master_panel_idx_ = slot;
  // Events from the followers stop here; otherwise a follower moved by the master could drive the
  // other charts in turn.
  if (slot != replay_master_panel_idx_) return;
  if (event == "started") {
    replay_active_ = true;
    _sync_replay_followers(time, true);
  } else if (event == "tick") {
    // A tick that arrives before "started" is ignored.
    if (replay_active_) _sync_replay_followers(time, false);
  } else if (event == "stopped") {
    // The followers are stopped while the master index is still set, so the chart that has just
    // reported its own stop is skipped. Clearing the index first would stop that one as well.
    _stop_replay_followers(true);
    replay_active_ = false;
    replay_master_panel_idx_ = -1;
  }
}

// In Qt a timeout of 0 leaves the message up until another replaces it or it is cleared.
void MainWindowReplay::_chart_replay_status_message(const std::string& message, int timeout_ms) {
  window_.statusBar()->showMessage(QString::fromStdString(message), timeout_ms);
}

// Only an explicit Yes allows the change; closing the dialog or failing to show it counts as a
// refusal.
bool MainWindowReplay::_chart_replay_confirm_context_change(const std::string& message) {
  const std::string text = trim(message).empty() ? "Changing this chart may affect replay." : message;
  const auto answer = capture("MainWindow._chart_replay_confirm_context_change", [&] {
    ReplayParticipantChangeDialog dialog(&window_, mwr::q(text), mwr::theme_of(window_));
    return dialog.exec() == QMessageBox::Yes;
  });
  return answer.ok && answer.data;
}

// Creates the dialog on first use and reuses it while it exists, bringing theme and text up to
// date. A copy of the pointer goes to the shell widgets and must be cleared together with this
// one.
void MainWindowReplay::_chart_replay_show_checking(const std::string& message) {
  (void)capture("MainWindow._chart_replay_show_checking", [&] {
    const QString text = mwr::q(trim(message).empty() ? std::string(REPLAY_CHECKING_TITLE) : message);
    if (!checking_dialog_) {
      checking_dialog_ = new ReplayCheckingDialog(&window_, text, mwr::theme_of(window_));
      window_.shell_widgets().chart_replay_checking_dialog = checking_dialog_.data();
    } else {
      checking_dialog_->apply_theme(mwr::theme_of(window_));
      checking_dialog_->set_message(text);
      // Clears the progress left by the previous use, so a new check does not open on an old
      // value.
      checking_dialog_->set_progress(std::nullopt);
    }
    checking_dialog_->show();
    checking_dialog_->raise();
    // Paints it now; user input waits, so no click re-enters the check from here.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  });
}

void MainWindowReplay::_chart_replay_set_checking_progress(std::optional<int> value,
                                                           const std::string& message) {
  (void)capture("MainWindow._chart_replay_set_checking_progress", [&] {
    // Progress can arrive before the dialog exists, so it is opened here. The second test is
    // needed because showing swallows its own failures and may leave no dialog.
    if (!checking_dialog_) _chart_replay_show_checking(REPLAY_CHECKING_TITLE);
    if (!checking_dialog_) return;
    checking_dialog_->set_progress(value,
                                   mwr::q(trim(message).empty() ? "Fetching replay data..." : message));
  });
}

void MainWindowReplay::_chart_replay_hide_checking() {
  (void)capture("MainWindow._chart_replay_hide_checking", [&] {
    if (!checking_dialog_) return;
    ReplayCheckingDialog* dialog = checking_dialog_.data();
    // Both pointers are cleared before the dialog goes. deleteLater only deletes once control
    // returns to the event loop, and a check started before then must build a new dialog rather
    // than reuse the dying one.
    checking_dialog_.clear();
    window_.shell_widgets().chart_replay_checking_dialog.clear();
    dialog->hide();
    dialog->deleteLater();
  });
}

// Tries the trade display time zone first, then the computer's local time, and last the bare
// number of seconds, so the caller always gets some text.
std::string MainWindowReplay::_chart_replay_format_time(qint64 seconds) {
  auto text = capture("MainWindow._chart_replay_format_time", [&] {
    return _format_trade_time_text(Json(seconds), _trade_display_time_zone_id(window_.store()));
  });
  if (text.ok && !text.data.empty()) return text.data;
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
  if (local.isValid()) return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  return std::to_string(seconds);
}

// Builds the text from the selected start, one line per failed chart and the earliest common
// start. With 11 failures it lists the first 8 and adds "... and 3 more chart(s)."
std::string MainWindowReplay::_chart_replay_failure_message(
    const chart_replay::ReplayAvailabilityResult& result) {
  std::vector<std::string> lines;
  const auto& failures = result.failures;
  if (!failures.empty())
    lines.push_back("Selected start: " + _chart_replay_format_time(failures.front().start_time));
  const std::size_t shown = std::min<std::size_t>(failures.size(), mwr::kFailureLines);
  for (std::size_t i = 0; i < shown; ++i) {
    const chart_replay::ReplayFailure& f = failures[i];
    // Each line is built in its own capture, so one that fails is left out and the others still
    // appear.
    const auto line = capture("MainWindow failure line", [&] {
      const std::string label = trim(f.participant.label()).empty() ? "chart" : f.participant.label();
      const std::string reason = trim(f.reason).empty() ? "missing data" : f.reason;
      // Only when both ends are 0 does the chart count as having no local data.
      const std::string local = f.local_first_time == 0 && f.local_last_time == 0
                                    ? std::string("no local data")
                                    : _chart_replay_format_time(f.local_first_time) + " -> " +
                                          _chart_replay_format_time(f.local_last_time);
      return label + ": " + reason + ". Local: " + local;
    });
    if (line.ok) lines.push_back(line.data);
  }
  if (failures.size() > mwr::kFailureLines)
    lines.push_back("... and " + std::to_string(failures.size() - mwr::kFailureLines) + " more chart(s).");
  if (result.earliest_common_start > 0) {
    // An empty entry becomes a blank line that sets the common start apart from the failures.
    lines.emplace_back();
    lines.push_back("Earliest common start: " + _chart_replay_format_time(result.earliest_common_start));
  }
  if (lines.empty()) return "Replay data is not available for all charts.";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// The dialog is told whether a common start exists by the same test that adds it to the message,
// so the two agree. A failure or an empty choice is returned as "close".
std::string MainWindowReplay::_chart_replay_show_failure(
    const chart_replay::ReplayAvailabilityResult& result) {
  const auto choice = capture("MainWindow._chart_replay_show_failure", [&] {
    ReplayFailureDialog dialog(&window_, QStringLiteral("Replay cannot start from this point"),
                               mwr::q(_chart_replay_failure_message(result)),
                               result.earliest_common_start > 0, mwr::theme_of(window_));
    (void)dialog.exec();
    return dialog.choice();
  });
  return choice.ok && !choice.data.empty() ? choice.data : std::string("close");
}

}  // namespace vantrel
