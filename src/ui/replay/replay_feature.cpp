/*
 * Connects chart replay to the chart panels, the dialogs and the status line. Start requests and
 * chart events go to the coordinator first; what it declines is handled here, with one master
 * panel leading and the other panels following its time. replay_active_ and
 * replay_master_panel_idx_ serve both routes and are copied from the coordinator when it took an
 * event; an index of -1 means no master. The coordinator calls back through the functions set in
 * the constructor to show progress, failures and questions.
 */
#include "ui/replay/replay_feature.h"

#include <QCoreApplication>
#include <QDateTime>
#include <limits>

#include "application/chart_loading/ports.h"
#include "application/chart_replay/models.h"
#include "application/trading_runtime/trade_texts.h"
#include "charting/native/native_chart_view.h"
#include "core/check.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/theme_mode.h"
#include "ui/replay/chart_replay_coordinator.h"
#include "ui/replay/last_used_panel.h"
#include "ui/replay/replay_dialogs.h"

namespace vantrel {

namespace replay_feature_cpp {

constexpr int kFailureLines = 8;

charting::NativeChartView* view_of(ChartPanel* panel) {
  return panel ? panel->view() : nullptr;
}

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace replay_feature_cpp

namespace rf = replay_feature_cpp;

// The callbacks capture this or the host by reference and are moved into the coordinator, so the
// host has to outlive it.
ReplayFeature::ReplayFeature(Dependencies deps, QObject* parent) : QObject(parent), deps_(std::move(deps)) {
  ChartReplayCoordinator::Options options;
  options.panels_provider = [this] { return deps_.panels; };
  // The Store keys a chart's bars by the full symbol chart loading writes them under.
  const chart_loading::ChartLoadingHost& host = deps_.host;
  options.full_symbol_for = [&host](const std::string& symbol) { return host.full_symbol(symbol); };
  options.store = &deps_.store;
  options.feed = deps_.feed;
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
  options.history_store = deps_.history_store;
  coordinator_ = std::make_unique<ChartReplayCoordinator>(std::move(options));
}

// Defaulted in this file because destroying the owned coordinator needs its full type, which the
// include above supplies.
ReplayFeature::~ReplayFeature() = default;

ReplayCheckingDialog* ReplayFeature::checking_dialog() const {
  return checking_dialog_.data();
}

// The dialogs' theme: "dark" unless the window's is "light".
QString ReplayFeature::theme() const {
  const std::string mode = deps_.theme ? deps_.theme->mode() : std::string();
  return rf::q(mode == "light" ? mode : std::string("dark"));
}

bool ReplayFeature::confirm_chart_context_change(int slot, const std::string& question) {
  (void)slot;
  return coordinator_->can_change_chart_context(question);
}

void ReplayFeature::_on_reply_placeholder_clicked() {
  _start_chart_replay(std::nullopt);
}

void ReplayFeature::_start_chart_replay(std::optional<int> requester) {
  // -1 tells the coordinator that no panel asked. A true result means it took the request over,
  // and the steps below must not run alongside it.
  if (coordinator_->start_requested(requester.value_or(-1))) return;
  const auto& panels = deps_.panels;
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
  // Stays false until a "started" event arrives; a "tick" before that moves no follower.
  replay_active_ = false;
  replay_master_panel_idx_ = master;
  ChartPanel* panel = panels[static_cast<std::size_t>(master)];
  // The master was resolved as a panel with a view.
  VANTREL_CHECK(rf::view_of(panel), {
    _chart_replay_status_message("Chart replay could not be started on this chart.");
    return;
  });
  panel->apply_replay_default_position();
  // Selecting is not yet replaying: followers start in on_chart_replay_event() when the master
  // reports "started".
  panel->view()->enter_chart_replay_select_mode();
  _chart_replay_status_message("Replay selection is ready on " + panel->symbol().toStdString() + " " +
                               panel->timeframe().toStdString() +
                               ". Move the vertical line and click to start.");
}

// Tries the preferred slot, then the last used one, then the shortest timeframe; -1 when no panel
// has a view. Timeframes of 3600, 300 and 300 seconds compare as 60, 5 and 5 minutes and give
// index 1, since the strict comparison keeps the earlier panel on a tie.
int ReplayFeature::_resolve_replay_master_panel_idx(std::optional<int> preferred) const {
  const auto& panels = deps_.panels;
  if (panels.empty()) return -1;
  const int count = static_cast<int>(panels.size());
  const auto usable = [&](std::optional<int> slot) {
    // The range test comes before the index, so a -1 from the last used panel or a slot beyond the
    // list is refused without touching panels.
    return slot && *slot >= 0 && *slot < count && rf::view_of(panels[*slot]);
  };
  if (usable(preferred)) return *preferred;
  if (deps_.last_used) {
    const int last = deps_.last_used->last_interacted_panel_idx();
    if (usable(last)) return last;
  }
  int best = -1;
  long long best_minutes = std::numeric_limits<long long>::max();
  for (int i = 0; i < count; ++i) {
    if (!rf::view_of(panels[i])) continue;
    // Used for a timeframe of unknown length: it loses to ordinary timeframes but is below the
    // starting maximum, so such a panel can still be chosen.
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

// Leaves out the current master; with an index of -1 nothing is left out and all panels with a
// view are stopped.
void ReplayFeature::_stop_replay_followers(bool restore_full_view) {
  const auto& panels = deps_.panels;
  for (int i = 0; i < static_cast<int>(panels.size()); ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = rf::view_of(panels[i]);
    if (!view) continue;
    view->replay().stop(restore_full_view, false);
  }
}

void ReplayFeature::_sync_replay_followers(qint64 replay_time, bool started) {
  const auto& panels = deps_.panels;
  const int count = static_cast<int>(panels.size());
  if (replay_master_panel_idx_ < 0 || replay_master_panel_idx_ >= count) return;
  for (int i = 0; i < count; ++i) {
    if (i == replay_master_panel_idx_) continue;
    charting::NativeChartView* view = rf::view_of(panels[i]);
    if (!view) continue;
    // A start puts the follower into replay at the master's time; later ticks move a replay
    // already begun.
    if (started)
      view->replay().start_at_time(replay_time, false, false, false);
    else
      view->replay().sync_to_time(replay_time);
  }
}

void ReplayFeature::on_chart_replay_event(int slot, const std::string& symbol, const std::string& timeframe,
                                          const std::string& raw_event, qint64 time) {
  (void)symbol, (void)timeframe;
  const std::string event = to_lower(trim(raw_event));
  if (event.empty() || slot < 0) return;
  // When the coordinator handles the event its state is copied over, so a later event it declines
  // is judged against the current master.
  if (coordinator_->handle_replay_event(slot, event, time)) {
    replay_active_ = coordinator_->active();
    replay_master_panel_idx_ = coordinator_->control_panel_idx();
    return;
  }
  if (replay_master_panel_idx_ < 0) replay_master_panel_idx_ = slot;
  // Events from followers end here; otherwise their reports would drive the other panels in turn.
  if (slot != replay_master_panel_idx_) return;
  if (event == "started") {
    replay_active_ = true;
    _sync_replay_followers(time, true);
  } else if (event == "tick") {
    if (replay_active_) _sync_replay_followers(time, false);
  } else if (event == "stopped") {
    // Followers are stopped while the master index is still set; were it cleared first, the loop
    // would stop the master as well.
    _stop_replay_followers(true);
    replay_active_ = false;
    replay_master_panel_idx_ = -1;
  }
}

void ReplayFeature::_chart_replay_status_message(const std::string& message, int timeout_ms) {
  emit status_message(QString::fromStdString(message), timeout_ms);
}

bool ReplayFeature::_chart_replay_confirm_context_change(const std::string& message) {
  const std::string text = trim(message).empty() ? "Changing this chart may affect replay." : message;
  ReplayParticipantChangeDialog dialog(deps_.window, rf::q(text), theme());
  // exec() blocks until answered. Anything but Yes, closing the dialog included, counts as a
  // refusal.
  return dialog.exec() == QMessageBox::Yes;
}

void ReplayFeature::_chart_replay_show_checking(const std::string& message) {
  const QString text = rf::q(trim(message).empty() ? std::string(REPLAY_CHECKING_TITLE) : message);
  // One dialog is reused until it is hidden. Reuse takes up the theme now in force and puts the
  // bar back to busy, so an old percentage does not linger.
  if (!checking_dialog_) {
    checking_dialog_ = new ReplayCheckingDialog(deps_.window, text, theme());
    emit checking_dialog_changed(checking_dialog_.data());
  } else {
    checking_dialog_->apply_theme(theme());
    checking_dialog_->set_message(text);
    checking_dialog_->set_progress(std::nullopt);
  }
  checking_dialog_->show();
  checking_dialog_->raise();
  // Paints it now; user input waits, so no click re-enters the check from here.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void ReplayFeature::_chart_replay_set_checking_progress(std::optional<int> value,
                                                        const std::string& message) {
  // Progress may come before a show or after a hide, so the dialog is opened on demand.
  if (!checking_dialog_) _chart_replay_show_checking(REPLAY_CHECKING_TITLE);
  // Shown just now, unless the painting above closed it.
  if (!checking_dialog_) return;
  checking_dialog_->set_progress(value, rf::q(trim(message).empty() ? "Fetching replay data..." : message));
}

void ReplayFeature::_chart_replay_hide_checking() {
  if (!checking_dialog_) return;
  ReplayCheckingDialog* dialog = checking_dialog_.data();
  // The member is cleared and listeners are told first, so a show triggered from the signal builds
  // a new dialog. deleteLater() waits for the event loop, in case this runs inside one of the
  // dialog's own events.
  checking_dialog_.clear();
  emit checking_dialog_changed(nullptr);
  dialog->hide();
  dialog->deleteLater();
}

// Prefers the trade time text in the display time zone; if that is empty, the computer's local
// time; if that is not valid, the bare count of seconds.
std::string ReplayFeature::_chart_replay_format_time(qint64 seconds) {
  const std::string text = _format_trade_time_text(Json(seconds), _trade_display_time_zone_id(deps_.store));
  if (!text.empty()) return text;
  const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds);
  if (local.isValid()) return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
  return std::to_string(seconds);
}

std::string ReplayFeature::_chart_replay_failure_message(
    const chart_replay::ReplayAvailabilityResult& result) {
  std::vector<std::string> lines;
  const auto& failures = result.failures;
  if (!failures.empty())
    lines.push_back("Selected start: " + _chart_replay_format_time(failures.front().start_time));
  const std::size_t shown = std::min<std::size_t>(failures.size(), rf::kFailureLines);
  for (std::size_t i = 0; i < shown; ++i) {
    const chart_replay::ReplayFailure& f = failures[i];
    const std::string label = trim(f.participant.label()).empty() ? "chart" : f.participant.label();
    const std::string reason = trim(f.reason).empty() ? "missing data" : f.reason;
    // Both ends at zero mean no local data; if just one is set, both are still formatted, the zero
    // included.
    const std::string local = f.local_first_time == 0 && f.local_last_time == 0
                                  ? std::string("no local data")
                                  : _chart_replay_format_time(f.local_first_time) + " -> " +
                                        _chart_replay_format_time(f.local_last_time);
    lines.push_back(label + ": " + reason + ". Local: " + local);
  }
  // With 11 failures the first 8 get a line each and this adds "... and 3 more chart(s)."
  if (failures.size() > rf::kFailureLines)
    lines.push_back("... and " + std::to_string(failures.size() - rf::kFailureLines) + " more chart(s).");
  if (result.earliest_common_start > 0) {
    lines.emplace_back();
    lines.push_back("Earliest common start: " + _chart_replay_format_time(result.earliest_common_start));
  }
  if (lines.empty()) return "Replay data is not available for all charts.";
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

// Offers the earliest start under the same condition that puts its time into the message, so text
// and button agree. The result of exec() is dropped because choice() already tells the answer,
// "close" included.
std::string ReplayFeature::_chart_replay_show_failure(const chart_replay::ReplayAvailabilityResult& result) {
  ReplayFailureDialog dialog(deps_.window, QStringLiteral("Replay cannot start from this point"),
                             rf::q(_chart_replay_failure_message(result)), result.earliest_common_start > 0,
                             theme());
  (void)dialog.exec();
  const std::string choice = dialog.choice();
  return choice.empty() ? std::string("close") : choice;
}

}  // namespace vantrel
