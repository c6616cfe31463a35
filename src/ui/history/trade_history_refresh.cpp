/*
 * Turns refresh requests into at most one running fetch, then hands its rows or its error to the
 * feature and redraws the history window. A request passes the review mode, connection, duplicate
 * and throttle checks in that order before a job is prepared and started under a new token. The
 * answer comes back through the feature's signal to apply_answer and ends in apply, which clears
 * the state of the running fetch and drains the queue. Save History takes the same way: its source
 * text travels with the fetch and tells apply to complete or fail the export, whose file work then
 * runs off the GUI thread.
 */
#include "ui/history/trade_history_refresh.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <utility>

#include "application/trading_runtime/broker_time_context.h"
#include "application/trading_runtime/closed_trade_rows.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/trade_connection.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/journal_settings.h"
#include "core/scheduler.h"
#include "core/user_archives.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "ui/common/risk_review.h"
#include "ui/common/shell_dialogs.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_refresh_queue.h"
#include "ui/journal/journal_feature.h"

namespace vantrel {

namespace trade_history_refresh_cpp {

constexpr const char* SAVE_TITLE = "Save Trade History";
// Has to stay trimmed and in lower case: the refresh normalises its source with source_key before
// comparing it with this text.
constexpr const char* EXPORT_SOURCE = "history_export";

QString fetch_qtext(const std::string& text) {
  return QString::fromStdString(text);
}

// Callers may pass a source in any case or padding: " Manual " becomes "manual", the form the
// comparisons and the interval lookup get.
std::string source_key(const std::string& text) {
  return to_lower(trim(text));
}

// Only prepare_job looks at the returned outcome. Elsewhere a failed step passes silently, so a
// variable that a step fills must already hold the value that is right for failure.
template <class F>
bool fetch_step(const char* name, F&& step) {
  return capture(std::string("TradeHistoryRefresh.") + name, std::forward<F>(step));
}

// The path when its file lies inside the folder once links are resolved; empty otherwise.
QString video_inside(const QString& path, const QString& folder) {
  if (path.isEmpty() || folder.isEmpty()) return {};
  // canonicalFilePath gives an empty string for a path that does not exist, so a missing file or
  // folder is turned away by the check below.
  const QString file = QFileInfo(path).canonicalFilePath();
  const QString root = QFileInfo(folder).canonicalFilePath();
  if (file.isEmpty() || root.isEmpty()) return {};
  // The added slash keeps sibling folders out: with the root /v/clips, /v/clips/a.mp4 passes and
  // /v/clips2/a.mp4 does not.
  return file.startsWith(root + QLatin1Char('/')) ? file : QString();
}

// Each list entry becomes one line, an empty entry a blank one. Of the warnings only their number
// is shown, not their texts.
QString saved_text(const HistoryExportResult& result) {
  QStringList lines{QStringLiteral("Trade history was saved successfully."),
                    QString(),
                    QStringLiteral("Folder:"),
                    result.folder,
                    QString(),
                    QStringLiteral("Trades: %1").arg(result.trade_count),
                    QStringLiteral("Journals: %1").arg(result.journal_count),
                    QStringLiteral("Videos moved: %1").arg(result.videos_moved),
                    QStringLiteral("Trades without an available video: %1").arg(result.videos_missing)};
  if (!result.warnings.empty()) {
    lines << QString();
    lines << QStringLiteral("Warnings: %1 (all source videos remain safe when a move fails).")
                 .arg(static_cast<int>(result.warnings.size()));
  }
  return lines.join(QLatin1Char('\n'));
}

}  // namespace trade_history_refresh_cpp

using namespace trade_history_refresh_cpp;

// ---- the family

TradeHistoryRefresh::TradeHistoryRefresh(TradeHistoryFeature& feature, TradeHistoryDock& history)
    : history_(history), feature_(feature) {
  // alive_ is the context of this connection and of the timers below: it is destroyed together
  // with this object, and Qt then drops them, so none runs with a dangling this.
  QObject::connect(&feature_, &TradeHistoryFeature::fetched, &alive_,
                   [this](const TradeHistoryAnswer& answer) {
                     fetch_step("_apply_trade_history_result", [&] { apply_answer(answer); });
                   });
}

TradeHistoryRefresh::~TradeHistoryRefresh() = default;

// A failed read also gives the empty key, so callers treat it like having no account.
std::string TradeHistoryRefresh::monitor_key() const {
  const Result<std::string> result = feature_.reads().monitor_account_key();
  return result.ok ? result.data : std::string();
}

void TradeHistoryRefresh::redraw(bool allow_defer) {
  history_._refresh_trade_history_window(allow_defer);
}

// Runs at the end of apply, after inflight_ is cleared. A request queued during the fetch would
// otherwise find that fetch still marked as running and be queued again.
void TradeHistoryRefresh::drain_queue() {
  fetch_step("_drain_trade_history_refresh_queue", [this] {
    if (TradeHistoryRefreshQueue* queue = feature_.dependencies().refresh_queue)
      queue->_drain_trade_history_refresh_queue();
  });
}

void TradeHistoryRefresh::set_status_text(const std::string& text) {
  if (QLabel* status = history_.status_label()) status->setText(fetch_qtext(text));
}

// ---- refresh

void TradeHistoryRefresh::_trade_history_refresh(bool force, const std::string& source_in) {
  const std::string source = source_key(source_in);
  ++asked_.count;
  asked_.forced += force ? 1 : 0;
  asked_.source = source;
  // Both steps come before the range is read further down, so that changes they make to it count
  // for this request's signature and fetch.
  fetch_step("_trade_history_commit_pending_input_edits",
             [this] { (void)history_._trade_history_commit_pending_input_edits(); });
  fetch_step("_trade_history_sync_dynamic_range", [this] { history_._trade_history_sync_dynamic_range(); });

  const TradeHistoryFeature::Dependencies& d = feature_.dependencies();
  // The review mode loads its own history, so the fetch state below stays untouched. An empty
  // source is passed on as "review_only".
  if (d.risk_lock && d.risk_lock->_ward_haven_review_mode_active()) {
    d.risk_lock->_load_ward_haven_review_history(source.empty() ? std::string("review_only") : source);
    return;
  }

  const TradeConnection& connection = feature_.connection();
  bool connected = false;
  // If the question itself fails, connected stays false and the account is treated as not
  // connected.
  fetch_step("_selected_trade_account_is_proxy_connected", [&] { connected = connection.connected(); });
  if (!connected) {
    // What an earlier fetch left behind goes: rows, expanded ids, error and update time. A waiting
    // export must be failed here, because no fetch is started whose apply could release its
    // controls.
    feature_.set_rows(Json::array());
    history_.clear_expanded_ids();
    feature_.set_last_error({});
    feature_.clear_updated();
    redraw(true);
    if (source == EXPORT_SOURCE) _fail_pending_trade_history_export("Trade account is not connected.");
    return;
  }

  const std::string session = connection.session();
  const std::string host = connection.host();
  const int port = connection.port();
  const bool demo = is_demo_session(session);
  const long long account_id = connection.account_id();
  // A demo session needs no address, while another one needs a host and a positive port: an empty
  // host with port 0 is enough for demo only. Unlike the branch above, this one sets an error and
  // leaves the expanded ids and the update time alone.
  if (session.empty() || (!demo && (host.empty() || port <= 0))) {
    feature_.set_rows(Json::array());
    feature_.set_last_error(TRADE_HISTORY_NOT_READY);
    redraw(true);
    if (source == EXPORT_SOURCE) _fail_pending_trade_history_export(TRADE_HISTORY_NOT_READY);
    return;
  }

  const auto [from_dt, to_dt] = history_._trade_history_current_range();
  const long long from_s = from_dt.toSecsSinceEpoch();
  const long long to_s = to_dt.toSecsSinceEpoch();
  // Requests count as the same when session, host, port and both range ends, in whole seconds,
  // agree. Source and force are not part of it.
  const TradeHistorySignature signature{session, host, port, from_s, to_s};

  if (inflight_) {
    // The running fetch answers this request, unless the user asked again.
    if (inflight_signature_ == signature && source != "manual") return;
    // A different signature or a manual repeat waits for the running fetch to end. Without a queue
    // the request is dropped.
    if (d.refresh_queue) d.refresh_queue->_queue_trade_history_refresh(force);
    return;
  }

  // The same signature is not fetched again until the source's interval has passed since the last
  // success; the window is only redrawn. With an interval of 5000, a success at 100000 holds back
  // a repeat at 104999 but not one at 105000. An interval of 0 turns the check off, and force does
  // not bypass it.
  const int interval = trade_history_source_min_interval_ms(source);
  const qint64 now = feature_.clock().wall_ms();
  if (interval > 0 && last_fetch_signature_ == signature && last_fetch_ms_ > 0 && now > 0 &&
      now - last_fetch_ms_ < interval) {
    redraw(true);
    return;
  }

  // Set only when a fetch begins, so the export later writes the range its rows were asked for.
  last_range_text_ = from_dt.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString() + " -> " +
                     to_dt.date().toString(QStringLiteral("yyyy-MM-dd")).toStdString();
  std::optional<TradeHistoryFetchJob> job = prepare_job(session, host, port, account_id, from_s, to_s);
  inflight_ = true;
  inflight_signature_ = signature;
  // A snapshot for show_plan, mirror_rows and apply: the connection and the date fields may change
  // while the fetch runs.
  started_ = Started{signature, session, source, account_id, from_s, to_s};
  feature_.set_last_error({});
  // The fetch starting now reads the current range and connection, so it stands in for whatever
  // was still queued.
  if (d.refresh_queue) d.refresh_queue->clear_trade_history_refresh_queue();
  redraw(true);
  // From here on answers with an older token are stale; apply_answer and apply compare theirs with
  // the current one.
  const long long token = feature_.advance_request_token();
  ++fetches_started_;
  // A missing engine goes through the ordinary apply with the current token, which clears the
  // state set above, shows the error and fails a waiting export.
  if (!job) {
    _apply_trade_history_result(token, false, Json::array(), "Darid-Izor trade engine is not available.");
    return;
  }
  // The demo broker too: its store may hold thousands of closed trades,
  // which the worker also makes ready to show.
  plan_ = show_plan();
  // Each fetch gets its full number of remakes. The plan had to be taken after started_ was
  // filled, because show_plan reads the range from there.
  remade_ = 0;
  feature_.start_fetch(std::move(*job), token, trade_history_preparation(*plan_));
}

// Common fields are enough for a demo session. Others get the time padding, and a local session
// also the broker offset and an engine. Empty is returned only for a local session whose engine
// could not be had.
std::optional<TradeHistoryFetchJob> TradeHistoryRefresh::prepare_job(const std::string& session,
                                                                             const std::string& host,
                                                                             int port, long long account_id,
                                                                             long long from_s,
                                                                             long long to_s) {
  TradeHistoryFetchJob job;
  job.session = session;
  job.host = host;
  job.port = port;
  job.from_s = from_s;
  job.to_s = to_s;
  if (is_demo_session(session)) {
    job.kind = TradeHistoryFetchJob::Kind::Demo;
    return job;
  }
  const std::string account_key = monitor_key();
  job.padding_s = history_._trade_history_time_padding_seconds(account_key);
  TradeHistoryReads& reads = feature_.reads();
  if (!reads.is_local_meta_session(session)) {
    job.kind = TradeHistoryFetchJob::Kind::Relay;
    return job;
  }
  job.kind = TradeHistoryFetchJob::Kind::DaridIzor;
  // A context without an offset, or a failed read, leaves the job's default in place; an offset
  // that is no integer counts as 0.
  fetch_step("_current_broker_time_context", [&] {
    const Json context = reads.broker_time_context(account_key);
    if (broker_time_context_has_offset(context))
      job.broker_offset_s = to_int_or(context.value("broker_utc_offset_sec", Json()), 0);
  });
  bool engine = false;
  const bool built = fetch_step("_local_meta_trade_engine",
                                [&] { engine = reads.local_meta_engine(job, account_id, session); });
  if (!built || !engine || !job.engine) return std::nullopt;
  return job;
}

void TradeHistoryRefresh::apply_answer(const TradeHistoryAnswer& answer) {
  // Failed and stale answers need no rows: apply does not read the list in either case.
  if (!answer.ok || answer.token != feature_.request_token())
    return apply(answer.token, answer.ok, nullptr, answer.error);
  // plan_ is the snapshot the worker used, now is the same taken afresh. Only when both are equal
  // do the prepared rows still match what the window should show.
  TradeHistoryShowPlan now = show_plan();
  if (!plan_ || !answer.prepared || !(now == *plan_)) {
    // What the rows were made from changed meanwhile (traces, sort, times):
    // made again on the worker from what holds now; a plan that keeps
    // changing, or a failed making, ends on the GUI thread.
    constexpr int REMAKES = 2;
    // remade_ goes from 0 to 2, so two remakes go to the worker and a third mismatch is settled
    // below. A remake reuses the fetched rows and the token, and inflight_ stays set, so new
    // requests still see a running fetch.
    if (plan_ && answer.prepared && remade_ < REMAKES) {
      ++remade_;
      plan_ = now;
      feature_.start_prepare(answer.fetched, answer.token, trade_history_preparation(now));
      return;
    }
    return apply(answer.token, true, trade_history_list(shown_rows(answer.rows(), now)), {});
  }
  // A sort that needs more than the rows was left out by the worker and is done here through the
  // dock.
  if (plan_->sorted) return apply(answer.token, true, answer.prepared, {});
  apply(answer.token, true, trade_history_list(sorted_here(*answer.prepared)), {});
}

// ---- apply

TradeHistoryShowPlan TradeHistoryRefresh::show_plan() {
  const std::string key = monitor_key();
  TradeHistoryShowPlan plan;
  // A step that fails leaves its part out, as a failed step at the apply did.
  TradeHistoryReads& reads = feature_.reads();
  fetch_step("_broker_enrich_trade_history_rows", [&] { plan.times = reads.row_times(key); });
  // The range is that of the started fetch, not of the date fields, so moving the dates meanwhile
  // does not change this part of the plan.
  plan.from_s = started_ ? started_->from_s : 0;
  plan.to_s = started_ ? started_->to_s : 0;
  fetch_step("_attach_trade_history_traces", [&] {
    TradeLevelTraces* traces = reads.level_traces();
    // Traces are looked up by account, so an empty key leaves them out.
    if (traces && !key.empty()) plan.traces = traces->history_traces(key);
  });
  plan.sort = history_._trade_history_effective_sort_specs();
  // Decides who sorts: true when the rows alone are enough, which the worker can do, false when
  // sorted_here has to.
  plan.sorted = trade_history_sort_reads_rows_only(plan.sort);
  return plan;
}

// Used when the worker's rows cannot be: after the last remake, when a preparation is missing, and
// for rows given to _apply_trade_history_result.
Json TradeHistoryRefresh::shown_rows(const Json& fetched, const TradeHistoryShowPlan& plan) {
  Json rows = trade_history_shown_rows(fetched, plan);
  return plan.sorted ? rows : sorted_here(std::move(rows));
}

Json TradeHistoryRefresh::sorted_here(Json rows) {
  Json sorted = Json::array();
  // A failed sort shows none, as before; the rows are then lost with it.
  fetch_step("_sorted_trade_history_rows",
             [&] { sorted = history_._sorted_trade_history_rows(std::move(rows)); });
  return sorted;
}

// Account, session and range come from started_, so this has to run before apply resets it. Only a
// local session with a positive account id is mirrored.
void TradeHistoryRefresh::mirror_rows(const Json& rows) {
  const TradeHistoryFeature::Dependencies& d = feature_.dependencies();
  if (!started_ || started_->account_id <= 0) return;
  RiskReview* risk = d.risk_lock;
  if (!risk || !risk->feature_available()) return;
  if (!feature_.reads().is_local_meta_session(started_->session)) return;
  // Without a store or a cached record the mirror is still queued, with an empty object as the
  // record.
  const std::optional<Json> record =
      d.store ? d.store->get_local_meta_account_cache(started_->account_id) : std::nullopt;
  risk->_queue_local_meta_history_mirror(started_->account_id, record.value_or(Json::object()), rows, "metatrader",
                                         started_->from_s, started_->to_s);
}

// Takes rows as fetched and makes them ready on the calling thread. For a failure or a stale token
// that work is skipped and apply gets a null list.
void TradeHistoryRefresh::_apply_trade_history_result(long long token, bool ok, const Json& rows,
                                                              const std::string& error) {
  std::shared_ptr<const Json> shown;
  if (ok && token == feature_.request_token()) shown = trade_history_list(shown_rows(rows, show_plan()));
  apply(token, ok, std::move(shown), error);
}

void TradeHistoryRefresh::apply(long long token, bool ok, std::shared_ptr<const Json> shown,
                                        const std::string& error) {
  // Cleared before the token is compared, so that even a stale answer frees the way for the next
  // fetch.
  inflight_ = false;
  inflight_signature_.reset();
  plan_.reset();
  // A stale answer changes neither rows nor error and causes no redraw here.
  if (token != feature_.request_token()) {
    started_.reset();
    drain_queue();
    return;
  }
  // Both are copied because started_ is reset before they are used, and draining the queue may
  // fill it again for another fetch.
  const std::string source = started_ ? started_->source : std::string();
  const bool demo = started_ && is_demo_session(started_->session);
  std::string error_text;
  if (ok) {
    feature_.set_last_error({});
    feature_.mark_updated();
    feature_.set_rows(std::move(shown));
    // Follows set_rows because the list has been moved into the feature and is read back from
    // there.
    fetch_step("_queue_local_meta_history_mirror", [&] { mirror_rows(feature_.rows()); });
    const qint64 now = feature_.last_update_ms();
    // Only a success feeds the throttle; a failed fetch leaves the last signature and time as they
    // were.
    if (started_) last_fetch_signature_ = started_->signature;
    last_fetch_ms_ = now;
    QTimer::singleShot(0, &alive_, [this] {
      fetch_step("_drain_forced_journal_queue", [this] {
        if (JournalFeature* journal = feature_.journal()) journal->_drain_forced_journal_queue();
      });
    });
  } else {
    // An empty text is what the success path uses to clear the error, so a failure without a
    // message gets a word of its own.
    error_text = error.empty() ? std::string("error") : error;
    // rfind from position 0 matches only at the start of the text. With this prefix the old rows
    // stay in place and the risk review is polled; after any other error the rows are emptied.
    if (error_text.rfind(TRADE_HISTORY_WARD_HAVEN_LOCKED_PREFIX, 0) == 0) {
      QTimer::singleShot(0, &alive_, [this] {
        fetch_step("_poll_ward_haven_runtime", [this] {
          if (RiskReview* risk = feature_.dependencies().risk_lock) risk->_poll_ward_haven_runtime();
        });
      });
    } else {
      feature_.set_rows(Json::array());
    }
    feature_.set_last_error(error_text);
  }
  started_.reset();
  redraw(!demo);
  drain_queue();
  if (source != EXPORT_SOURCE) return;
  if (ok) {
    // Started from the event loop, so that the export's dialog and preparation do not run inside
    // apply.
    QTimer::singleShot(0, &alive_, [this] {
      fetch_step("_complete_pending_trade_history_export", [this] { _complete_pending_trade_history_export(); });
    });
  } else {
    _fail_pending_trade_history_export(error_text.empty() ? std::string("History refresh failed.")
                                                          : error_text);
  }
}

// ---- the review mode's answers

void TradeHistoryRefresh::set_review_rows(const Json& rows, const std::string& last_error) {
  // The rows are replaced even when there is an error, but the update time moves only without one.
  // The fetch and throttle state is not touched.
  feature_.set_last_error(last_error);
  if (last_error.empty()) feature_.mark_updated();
  feature_.set_rows(rows);
}

void TradeHistoryRefresh::complete_review_export(bool ok, const std::string& error) {
  if (ok) return _complete_pending_trade_history_export();
  _fail_pending_trade_history_export(error.empty() ? std::string("History refresh failed.") : error);
}

// ---- Save History

void TradeHistoryRefresh::_set_trade_history_export_busy(bool busy) {
  // The range controls are locked too, so the range cannot be changed in them while its rows are
  // being saved. Whatever ends an export has to come back here with false, or they stay disabled.
  export_busy_ = busy;
  if (QPushButton* save = history_.save_button()) {
    save->setEnabled(!busy);
    save->setText(busy ? QStringLiteral("Saving...") : QStringLiteral("Save History..."));
  }
  QWidget* controls[] = {history_.range_combo(), history_.from_edit(), history_.to_edit(),
                         history_.refresh_button()};
  for (QWidget* control : controls)
    if (control) control->setEnabled(!busy);
}

void TradeHistoryRefresh::_on_save_trade_history_clicked() {
  ShellPrompts& prompts = feature_.prompts();
  QWidget* parent = feature_.dependencies().parent;
  // During a fetch the export's refresh would be dropped as a duplicate or queued without its
  // source, and apply would then not know that an export is waiting.
  if (inflight_) {
    prompts.information(
        parent, QString::fromLatin1(SAVE_TITLE),
        QStringLiteral("Trade history is still refreshing. Please wait for it to finish and try again."));
    return;
  }
  bool connected = false;
  fetch_step("_selected_trade_account_is_proxy_connected",
             [&] { connected = feature_.connection().connected(); });
  if (!connected) {
    prompts.information(parent, QString::fromLatin1(SAVE_TITLE),
                        QStringLiteral("Select and connect a Trade Account before saving its history."));
    return;
  }
  const QString folder = prompts.existing_directory(
      parent, QStringLiteral("Select Folder for Vantrel Trade History"), QDir::homePath());
  // Nothing has been changed up to here, so an empty choice can simply return.
  if (folder.trimmed().isEmpty()) return;
  // Has to be set before the refresh, which can fail the export within the same call, for instance
  // when the connection is gone; that failure clears it again.
  export_destination_ = folder.trimmed().toStdString();
  _set_trade_history_export_busy(true);
  set_status_text("Refreshing the selected date range before saving...");
  const Result<bool> started = capture("TradeHistoryRefresh._trade_history_refresh", [this] {
    _trade_history_refresh(true, EXPORT_SOURCE);
    return Result<bool>::success(true);
  });
  if (!started.ok) _fail_pending_trade_history_export(started.error);
}

void TradeHistoryRefresh::_fail_pending_trade_history_export(const std::string& message) {
  // The state is reset before the warning opens, so the controls are free again while it is shown.
  // There is no check for a pending export: a call shows the warning regardless.
  export_destination_.clear();
  _set_trade_history_export_busy(false);
  feature_.prompts().warning(feature_.dependencies().parent, QString::fromLatin1(SAVE_TITLE),
                            QStringLiteral("Trade history could not be refreshed for export.\n\n") +
                                fetch_qtext(message.empty() ? std::string("Unknown error") : message));
}

void TradeHistoryRefresh::_complete_pending_trade_history_export() {
  const QString destination = fetch_qtext(export_destination_);
  // Taking the destination ends the pending state, so a second call finds it empty and merely
  // releases the controls.
  export_destination_.clear();
  if (destination.isEmpty()) return _set_trade_history_export_busy(false);
  const Json rows = feature_.rows();
  if (!rows.is_array() || rows.empty()) {
    _set_trade_history_export_busy(false);
    feature_.prompts().information(feature_.dependencies().parent, QString::fromLatin1(SAVE_TITLE),
                                                 QStringLiteral("No closed trades were found in the selected date range."));
    return;
  }
  // Without a journal the trades are saved alone, keyed by their ids.
  JournalFeature* journal = feature_.journal();
  const QString video_folder = journal ? journal->video_folder() : QString();
  Json prepared = Json::array();
  for (const Json& row : rows) {
    Json copy = row;
    std::string key;
    if (journal)
      fetch_step("_trade_journal_key_for_row", [&] { key = journal->_trade_journal_key_for_row(row); });
    // Covers a missing journal, a failed lookup and an empty key alike.
    if (key.empty()) key = normalize_trade_id(row.value("id", Json()));
    copy["_journal_key"] = key;
    // Only files of the journal's own video folder are moved; a path read
    // from an entry could name any file.
    if (journal) fetch_step("_trade_video_status_for_row", [&] {
      const TradeVideoStatus status = journal->_trade_video_status_for_row(row);
      // The resolved path is stored, not the one the status gave. A video that is not ready or
      // lies elsewhere leaves _video_path out of the copy.
      const QString inside = status.ready ? video_inside(status.path, video_folder) : QString();
      if (!inside.isEmpty()) copy["_video_path"] = inside.toStdString();
    });
    prepared.push_back(std::move(copy));
  }
  const int total = std::max(1, static_cast<int>(prepared.size()));
  auto* dialog = new QProgressDialog(QStringLiteral("Preparing Vantrel trade history..."), QString(), 0,
                                     total, feature_.dependencies().parent);
  dialog->setWindowTitle(QString::fromLatin1(SAVE_TITLE));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setCancelButton(nullptr);
  dialog->setMinimumDuration(0);
  // With both switched off, reaching the maximum neither hides nor resets the dialog, and
  // close_dialog decides when it goes.
  dialog->setAutoClose(false);
  dialog->setAutoReset(false);
  dialog->setValue(0);
  dialog->show();
  // The parent may delete the dialog first; the pointer then turns null and close_dialog does
  // nothing.
  QPointer<QProgressDialog> guard(dialog);
  // A modal dialog's setValue turns the event loop, in which the export's
  // end may arrive: the dialog goes only once no setValue of it is running
  // (deleted inside one, the rest of that call reads freed memory).
  struct DialogUse {
    // A count, not a flag: the event loop turned by one setValue can run another queued progress
    // call, which enters setValue again.
    int in_set_value = 0;
    // Set once the result has been dealt with; progress calls still queued then return without
    // touching the dialog.
    bool finished = false;
  };
  auto use = std::make_shared<DialogUse>();
  const auto close_dialog = [guard] {
    if (!guard) return;
    guard->close();
    guard->deleteLater();
  };
  const ArchiveProgress progress = [guard, use, close_dialog](int done, int all, const std::string& label) {
    // Keeps the value in range: 7 of 5 gives 5, and 0 of 0 gives 0 of 1. A maximum of 0 would turn
    // the bar into a busy indicator.
    const int maximum = std::max(1, all);
    const int value = std::clamp(done, 0, maximum);
    const QString text = label.empty() ? QStringLiteral("Saving trade history...") : fetch_qtext(label);
    // Progress may be reported from the worker, while widgets belong to the GUI thread, so the
    // update is queued to the dialog's thread.
    QMetaObject::invokeMethod(
        guard.data(),
        [guard, use, close_dialog, maximum, value, text] {
          if (!guard || use->finished) return;
          guard->setMaximum(maximum);
          guard->setLabelText(text);
          ++use->in_set_value;
          guard->setValue(value);
          --use->in_set_value;
          // If the end of the export arrived during setValue, its handler saw a count of 1 and
          // left the dialog open. Back at 0, closing it falls to this call.
          if (use->finished && use->in_set_value == 0) close_dialog();
        },
        Qt::QueuedConnection);
  };
  // Read here on the GUI thread and copied into the work. If reading fails or there is no journal,
  // the export gets empty objects.
  Json entries = Json::object();
  Json settings = Json::object();
  if (journal) fetch_step("_journal_entries_current", [&] {
    entries = journal->_journal_entries_current();
    settings = journal->_journal_settings_current();
  });
  std::string account_key;
  fetch_step("_selected_trade_account_ref", [&] { account_key = feature_.reads().selected_account_key(); });
  const std::string range_text = last_range_text_;
  const std::string version = config::app_version().toStdString();
  // Holds values only and reads no member of this object, which stays with the GUI thread.
  auto work = [destination, prepared = std::move(prepared), entries, settings, account_key, range_text,
               version, progress] {
    return try_export_trade_history(destination, prepared, entries, settings, account_key, range_text,
                                    version, progress);
  };
  const Launcher launch = feature_.dependencies().export_launcher;
  run_off_thread(
      &alive_, "TradeHistoryRefresh._complete_pending_trade_history_export", std::move(work),
      [this, use, close_dialog](const Result<HistoryExportResult>& result) {
        // A failure in the journal update, the notice or the redraw is reported like a failed
        // export, and the clean-up below runs in either case.
        const Result<bool> shown =
            capture("TradeHistoryRefresh._complete_pending_trade_history_export", [&]() -> Result<bool> {
              if (!result.ok) return Failure{result.error};
              JournalFeature* journal = feature_.journal();
              if (journal && !result.data.video_path_updates.empty() && journal->_journal_feature_enabled()) {
                // The entries are read again instead of taking the copy given to the work, so that
                // journal changes made during the export are not overwritten.
                Json all = journal->_journal_entries_current();
                if (!all.is_object()) all = Json::object();
                for (const auto& [key, path] : result.data.video_path_updates) {
                  // An existing entry keeps its other fields and gets the new path; a key without
                  // a usable entry gets a minimal one.
                  Json entry = all.contains(key) && all.at(key).is_object()
                                   ? all.at(key)
                                   : Json{{"trade_id", key}, {"values", Json::object()}};
                  entry["video_path"] = path.toStdString();
                  all[key] = std::move(entry);
                }
                journal->_save_journal_entries_current(all);
              }
              feature_.prompts().information(
                  feature_.dependencies().parent, QStringLiteral("Trade History Saved"), saved_text(result.data));
              redraw(false);
              return Result<bool>::success(true);
            });
        if (!shown.ok)
          feature_.prompts().critical(
              feature_.dependencies().parent, QString::fromLatin1(SAVE_TITLE),
              QStringLiteral("Could not save trade history:\n\n") + fetch_qtext(shown.error));
        // Set before the count is tested: with a setValue still running, its own progress call
        // must find the flag and close the dialog.
        use->finished = true;
        if (use->in_set_value == 0) close_dialog();
        _set_trade_history_export_busy(false);
      },
      launch);
}

}  // namespace vantrel
