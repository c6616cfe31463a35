/*
 * Connects the window to a local terminal account and takes it down again, under one runtime lock.
 * A selection checks the stored record, falls back to data-only mode, takes the lock, opens an
 * activity epoch and starts a worker thread numbered by attempt. The worker's answer, the deadline
 * and the thread's end arrive as separate GUI-thread steps, which compare their attempt with the
 * current one before acting. Success activates the account and posts a finalising step that starts
 * the pollers. The lock goes back once running consumers have drained; a request that comes too
 * early waits as a pending retry.
 */
#include "ui/accounts/darid_izor.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <mutex>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_status.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/startup_diagnostics.h"
#include "core/value_rules.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/account_fields.h"
#include "local_meta/account_probe.h"
#include "local_meta/activity_gate.h"
#include "local_meta/chart_feed.h"
#include "local_meta/forensics.h"
#include "local_meta/session.h"
#include "local_meta/ward_haven_bridge.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/common/background_threads.h"
#include "ui/common/guarded_connect.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/positions/positions_monitor.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace darid_izor_cpp {

constexpr const char* REPLACED_ATTEMPT = "A newer Darid-Izor connection request replaced this attempt.";
constexpr const char* REPLACED_PENDING_ATTEMPT =
    "A newer Darid-Izor connection request replaced this pending attempt.";
constexpr const char* REPLACED_PENDING_RETRY =
    "A newer Darid-Izor connection request replaced this pending retry.";
constexpr const char* ALREADY_IN_PROGRESS = "Darid-Izor connection is already in progress.";
constexpr const char* SELECTION_CHANGED = "Darid-Izor selection was changed.";
constexpr const char* TIMED_OUT_NOTICE =
    "Darid-Izor timed out. Vantrel opened in data-only mode; select the account to retry.";
constexpr const char* CONNECTION_FAILED = "Darid-Izor connection failed.";
constexpr const char* WARD_HAVEN_LOCKED_MESSAGE =
    "WardHaven has locked this account for the current trading day. Vantrel is available in Review-only "
    "mode; MetaTrader was not opened.";
// The slot names under which deps_.threads is asked for the two pollers. They have to match the
// names the pollers are registered with: a poller under another name would not be found by
// _quiesce_local_meta_consumers.
constexpr const char* POSITIONS_POLLER = "_local_meta_positions_poller";
constexpr const char* QUOTES_POLLER = "_local_meta_quotes_poller";
constexpr int FAILURE_NOTICE_MS = 12000;
constexpr int CONNECT_FAILED_NOTICE_MS = 9000;
constexpr int IN_PROGRESS_NOTICE_MS = 5000;
constexpr int FINALIZED_NOTICE_MS = 4500;

// A completion told at most once, whichever path reaches it first.
DaridIzorLifecycle::Completion once(DaridIzorLifecycle::Completion completion) {
  // An empty completion stays empty; wrapped, it would test as set.
  if (!completion) return completion;
  // Copies of the returned completion share this flag, so if one copy tells a failure and another
  // a success later, the requester hears the failure alone. The flag is set before the inner call,
  // which also drops a call made from within it. It is a plain bool: the copies must be called on
  // one thread.
  auto told = std::make_shared<bool>(false);
  auto inner = std::make_shared<DaridIzorLifecycle::Completion>(std::move(completion));
  return DaridIzorLifecycle::Completion(
      std::function<void(bool, const std::string&)>([told, inner](bool ok, const std::string& message) {
        if (*told) return;
        *told = true;
        _notify_local_meta_selection_completion(*inner, ok, message);
      }));
}

std::string account_key(long long account_id) {
  return make_local_meta_account_key(account_id);
}

// A runtime lock whose terminal call may still run: it stays held until the
// process ends, whatever becomes of the window.
void retain_runtime_lock(std::unique_ptr<LocalMetaRuntimeLock> lock) {
  // Function-local statics outlive the DaridIzorLifecycle that gives its lock up, which is what
  // keeps the lock held after the window is gone. A null pointer is not stored.
  static std::mutex mu;
  static std::vector<std::unique_ptr<LocalMetaRuntimeLock>> kept;
  std::lock_guard<std::mutex> hold(mu);
  if (lock) kept.push_back(std::move(lock));
}

// Runs a posted step, logging and swallowing a failure as the window's steps do.
void guarded(const std::string& name, const std::function<void()>& step) {
  (void)capture("DaridIzorLifecycle." + name, step);
}

}  // namespace darid_izor_cpp

using namespace darid_izor_cpp;

// ---- the connect worker

LocalMetaConnectWorker::LocalMetaConnectWorker(qint64 attempt_id, long long account_id, Json record,
                                               Connector connector, QObject* parent)
    : QThread(parent),
      attempt_id_(attempt_id),
      account_id_(account_id),
      record_(std::move(record)),
      connector_(std::move(connector)) {
  setObjectName(QStringLiteral("LocalMetaConnectWorker"));
  setProperty(LOCAL_META_ATTEMPT_TAG, attempt_id);
}

// Runs on the worker's own thread and works on its copies of the record and connector. A failure
// caught by capture becomes the error text of the result, so resultReady is sent in that case too
// and the lifecycle need not wait for the deadline.
void LocalMetaConnectWorker::run() {
  QElapsedTimer elapsed;
  elapsed.start();
  auto answered = capture("LocalMetaConnectWorker.connect", [&] { return connector_(account_id_, record_); });
  LocalMetaConnection result;
  if (answered.ok) {
    result = std::move(answered.data);
  } else {
    result.error = answered.error;
  }
  // The receiver parses an object, so null or another kind of value is sent as an empty object.
  if (!result.account.is_object()) result.account = Json::object();
  // The account crosses the threads as text. Invalid UTF-8 is replaced instead of throwing, as
  // this dump runs outside capture, where an exception would leave the thread.
  const std::string account = result.account.dump(-1, ' ', false, Json::error_handler_t::replace);
  emit resultReady(attempt_id_, account_id_, result.ok, QString::fromStdString(account),
                   QString::fromStdString(result.error), elapsed.elapsed());
}

// ---- the family

DaridIzorLifecycle::DaridIzorLifecycle(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(std::move(dependencies)) {
  // The connector used unless another is put in its place: it carries the attempt's activity epoch
  // into the probe options. _start_worker copies this member for each worker, so a change takes
  // effect with the next attempt.
  connector = [](long long account_id, const Json& record, qint64 runtime_epoch) {
    LocalMetaProbeOptions options;
    options.runtime_epoch = Json(runtime_epoch);
    return _connect_selected_local_meta_terminal(account_id, record, options);
  };
  (void)capture("DaridIzorLifecycle._create_local_meta_runtime_lock",
                [this] { lock_ = std::make_unique<LocalMetaRuntimeLock>(); });
  // Used when no scheduler is given; see _start_deadline. The handler reads attempt_id_ when the
  // timer fires, and _on_local_meta_connection_timeout drops the call if that attempt is no longer
  // connecting.
  deadline_timer_ = new QTimer(this);
  deadline_timer_->setSingleShot(true);
  guarded_connect(deadline_timer_, &QTimer::timeout, this,
                  "DaridIzorLifecycle._on_local_meta_connection_timeout",
                  [this] { _on_local_meta_connection_timeout(attempt_id_); });
  // The saved account is connected later, by start-up; until then it is pending.
  const SelectedTradeAccount& persisted = deps_.selection.persisted();
  // Pending is a state without an attempt: no worker, no context and no lock yet. A saved id of 0
  // or less gets the state but no override, since there is no account to show it on.
  if (persisted.is_local_meta()) {
    state_ = "pending";
    if (persisted.local_account_id > 0)
      overrides_[std::to_string(persisted.local_account_id)] = {{"connection_status", "pending"},
                                                                {"last_error", ""},
                                                                {"last_checked_at", QDateTime::currentSecsSinceEpoch()}};
  }
}

DaridIzorLifecycle::~DaridIzorLifecycle() = default;

// ---- the connection's state

void DaridIzorLifecycle::set_connection_state(const std::string& state, const std::string& error) {
  state_ = state;
  error_ = error;
}

void DaridIzorLifecycle::set_status_override(long long account_id, const Json& status) {
  // Keyed by the id as decimal text, 42 as "42", and replaced as a whole: fields missing from the
  // new status are not kept from the old one.
  overrides_[std::to_string(account_id)] = status;
}

void DaridIzorLifecycle::retain_runtime_lock_until_exit() {
  // Moves the lock out, so lock_ is null afterwards. From then on runtime_lock_owned() is false
  // and _acquire_lock answers "lock_unavailable": this object cannot connect again, which suits a
  // process on its way out.
  if (lock_ && lock_->owned()) retain_runtime_lock(std::move(lock_));
}

// ---- small steps

bool DaridIzorLifecycle::_shutting_down() const {
  return deps_.threads.shut_down();
}

bool DaridIzorLifecycle::runtime_lock_owned() const {
  const LocalMetaRuntimeLock* lock = lock_.get();
  return lock && lock->owned();
}

bool DaridIzorLifecycle::runtime_accepting() const {
  // Three separate conditions, as they change at different moments: the gate may be closed by a
  // quiesce while the lock is still held, and the state may read connected before the caller has
  // changed it.
  return runtime_lock_owned() && local_meta_activity_accepting() &&
         state_ == "connected";
}

bool DaridIzorLifecycle::worker_running() const {
  // False does not mean that the worker's end has been handled: the thread may have stopped while
  // its finished step is still queued, with worker_ still set. _drain_finished tests worker_
  // itself for that reason.
  return worker_ && worker_->isRunning();
}

bool DaridIzorLifecycle::_current_attempt_pending() const {
  // A worker can still be running while this is false, for instance after its attempt timed out or
  // was cancelled. _start_local_meta_connection_async then queues the new request instead of
  // answering that a connection is in progress.
  return attempt_id_ > 0 && contexts_.count(attempt_id_) && !expired_.count(attempt_id_) &&
         !cancelled_.count(attempt_id_) && state_ == "connecting";
}

void DaridIzorLifecycle::_finish_callback(qint64 attempt_id, bool ok, const std::string& message) {
  (void)callbacks_.finish(attempt_id, ok, message);
}

void DaridIzorLifecycle::_tell(Completion& completion, bool ok, const std::string& message) {
  // The caller's completion is emptied before the call, so code that runs inside it and comes back
  // here finds nothing to tell again. The explicit assignment is needed because a moved-from
  // function object need not be empty.
  Completion told = std::move(completion);
  completion = Completion();
  _notify_local_meta_selection_completion(told, ok, message);
}

void DaridIzorLifecycle::_set_override(long long account_id, const std::string& state,
                                       const std::string& error) {
  // Ids of 0 or less name no account, so a failure of an invalid selection shows in state_ alone.
  // The time is brought from milliseconds to seconds, the unit the constructor writes too.
  if (account_id <= 0) return;
  set_status_override(account_id,
                                                 Json{{"connection_status", state},
                                                      {"last_error", error},
                                                      {"last_checked_at", deps_.clock.wall_ms() / 1000}});
}

void DaridIzorLifecycle::_log(const std::string& event, const Json& fields) {
  (void)startup_local_meta_log(event, fields);
  if (on_log_event) on_log_event(event, fields);
}

void DaridIzorLifecycle::_show_status(const std::string& text, int timeout_ms) {
  emit status_message(QString::fromStdString(text), timeout_ms);
}

// The overlay repaints through the event loop, so callers show it last.
void DaridIzorLifecycle::_show_overlay(const std::string& text) {
  emit loading_shown(LOCAL_META_OVERLAY_OWNER, text);
}

void DaridIzorLifecycle::_hide_overlay(const std::string& text, int timeout_ms) {
  emit loading_hidden(LOCAL_META_OVERLAY_OWNER);
  // An empty text hides the overlay and leaves the status line as it is, as
  // _leave_local_meta_runtime wants.
  if (!text.empty()) _show_status(text, timeout_ms);
}

void DaridIzorLifecycle::_refresh_accounts_dock() {
  emit account_statuses_changed();
}

void DaridIzorLifecycle::_refresh_connection_indicators() {
  // The accounts may be absent; this and the similar helpers below then do nothing, and the
  // connection steps run on without them.
  if (deps_.accounts) deps_.accounts->_show_trade_statuses();
}

void DaridIzorLifecycle::_sync_selection_ui() {
  if (deps_.accounts) deps_.accounts->_sync_trade_accounts_menu_checks(deps_.selection.persisted().key);
  _sync_accounts_dock();
}

void DaridIzorLifecycle::_sync_accounts_dock() {
  emit selection_marked();
}

LocalMetaChartFeed* DaridIzorLifecycle::_feed() const {
  return feed_;
}

void DaridIzorLifecycle::_clear_runtime() {
  if (deps_.accounts) deps_.accounts->_clear_selected_trade_backend_runtime();
}

void DaridIzorLifecycle::_set_server_statuses(const std::string& word) {
  if (deps_.accounts) deps_.accounts->set_server_statuses(word, word);
}

void DaridIzorLifecycle::_refresh_symbol_ui() {
  if (deps_.accounts) deps_.accounts->_refresh_selected_trade_account_symbol_ui();
}

void DaridIzorLifecycle::_set_title(const Json& record, const std::string& status, const std::string& label) {
  if (deps_.accounts)
    (void)deps_.accounts->_set_trade_account_window_title(record, status, label, "darid-izor");
}

Json DaridIzorLifecycle::_account_record(long long account_id) {
  const std::optional<Json> record = deps_.store.get_local_meta_account_cache(account_id);
  // A record that is missing or not an object comes back as an empty object, which
  // _select_local_meta_account tests with empty() to tell an unknown account.
  return record && record->is_object() ? *record : Json::object();
}

void DaridIzorLifecycle::_start_deadline() {
  // The scheduler's shot is not cancelled, it is outdated: if start sets the generation to 5 and
  // stop or a new start makes it 6, the old callback compares 5 with 6 and returns. The plain
  // timer needs no such check, as starting it again replaces its earlier shot.
  const qint64 generation = ++deadline_generation_;
  if (Scheduler* scheduler = deps_.scheduler) {
    (void)scheduler->single_shot(LOCAL_META_CONNECT_DEADLINE_MS, &context_, [this, generation] {
      if (generation != deadline_generation_) return;
      guarded("_on_local_meta_connection_timeout", [this] { _on_local_meta_connection_timeout(attempt_id_); });
    });
    return;
  }
  deadline_timer_->start(LOCAL_META_CONNECT_DEADLINE_MS);
}

void DaridIzorLifecycle::_stop_deadline() {
  // Both kinds of deadline are ended here, whichever was started: the count outdates a scheduler
  // shot, stop() ends the timer.
  ++deadline_generation_;
  deadline_timer_->stop();
}

// ---- marks

void DaridIzorLifecycle::_mark_local_meta_runtime_disconnected(long long account_id) {
  if (account_id <= 0) return;
  _set_override(account_id, "disconnected");
  (void)deps_.store.update_local_meta_account_runtime_status(account_id, "disconnected");
}

void DaridIzorLifecycle::_mark_local_meta_selection_failed(long long account_id, const std::string& label,
                                                           const std::string& error, const std::string& state,
                                                           bool persist_status) {
  // Turns a failure into what the user sees: state, override, server statuses, title and status
  // line. It touches neither the selection nor the lock, so callers pair it with the fallback and,
  // where they hold the lock, its release. With persist_status false the stored status stays, as
  // for a missing record or a busy lock. The stored word is "error" whatever the state: a timeout
  // reads "timed_out" in memory and "error" in the store.
  std::string message = trim(error);
  if (message.empty()) message = "Darid-Izor account could not be selected.";
  std::string kind = to_lower(trim(state));
  if (kind.empty()) kind = "failed";
  set_connection_state(kind, message);
  _set_override(account_id, kind, message);
  if (persist_status)
    (void)deps_.store.update_local_meta_account_runtime_status(account_id, "error", message);
  _set_server_statuses("disconnected");
  _refresh_connection_indicators();
  _show_status("Darid-Izor account switch failed: " + message, FAILURE_NOTICE_MS);
  _set_title(_account_record(account_id), "Connection failed", label);
  _refresh_accounts_dock();
  _log("local_meta_connection_failed", Json{{"account_id", account_id},
                                            {"state", kind},
                                            {"persisted_status", persist_status},
                                            {"error", message}});
}

// ---- selection

void DaridIzorLifecycle::_check_symbol_cache_identity(long long account_id, const Json& record) {
  const std::string identity = local_meta_symbol_cache_identity(record);
  const std::string state_key = LOCAL_META_SYMBOL_CACHE_IDENTITY_PREFIX + std::to_string(account_id);
  const std::optional<std::string> stored = deps_.store.read_state(state_key, "");
  // No answer from the store means nothing is forgotten or written. If "A" was stored and the
  // record now gives "B", the symbols are forgotten first and "B" is saved after, so an
  // interruption between the two repeats the forgetting instead of keeping symbols of the old
  // identity.
  if (!stored || *stored == identity) return;
  emit account_symbols_forgotten(account_key(account_id));
  (void)deps_.store.set_state(state_key, identity);
}

void DaridIzorLifecycle::_select_local_meta_account(long long account_id, bool startup,
                                                    Completion completion) {
  // Several paths can end one request, such as a replacement, the deadline and a shutdown. Wrapped
  // at the entrance, the completion tells the first of them and ignores the rest.
  completion = once(std::move(completion));
  if (account_id <= 0) {
    const std::string error =
        "Invalid saved Darid-Izor account id. Vantrel is running in data-only mode for this session.";
    // State and fallback are set directly instead of through _mark_local_meta_selection_failed,
    // which is made for an account that has an id to mark.
    set_connection_state("failed", error);
    _apply_local_meta_runtime_fallback("invalid_local_meta_account", error);
    _tell(completion, false, error);
    return;
  }
  const Json record = _account_record(account_id);
  if (record.empty()) {
    const std::string error =
        "Saved Darid-Izor account was not found. Vantrel is running in data-only mode for this session.";
    _mark_local_meta_selection_failed(account_id, "Darid-Izor " + std::to_string(account_id), error, "failed",
                                      false);
    _apply_local_meta_runtime_fallback("saved_local_meta_account_missing", error);
    _tell(completion, false, error);
    return;
  }
  _check_symbol_cache_identity(account_id, record);
  const std::string label = format_local_meta_account_label(record);
  (void)deps_.selection.set_requested(account_key(account_id));
  // The account is merely requested so far. set_selected waits for _activate_local_meta_account,
  // so a connect that fails leaves data-only mode in force while the menu and the dock show what
  // was asked for.
  _sync_selection_ui();

  // Has to come before the connection starts, as the worker's probe is what reaches the terminal.
  // A locked account takes neither the runtime lock nor an attempt number, and its requester is
  // told at once.
  if (deps_.review &&
      deps_.review->enter_review_if_locked(account_id, record, label, WARD_HAVEN_LOCKED_MESSAGE)) {
    _tell(completion, false, WARD_HAVEN_LOCKED_MESSAGE);
    return;
  }

  _start_local_meta_connection_async(account_id, record, label, startup, completion);
}

bool DaridIzorLifecycle::begin_startup_local_meta_connection(Completion completion) {
  const SelectedTradeAccount persisted = deps_.selection.persisted();
  // False means that nothing was begun and the completion will not be called, so the caller goes
  // on by itself. True says just that a selection was begun; it may have failed already, which the
  // completion tells.
  if (!persisted.is_local_meta()) return false;
  _log("local_meta_startup_restore_requested", Json{{"account_id", persisted.local_account_id},
                                                    {"desired_key", persisted.key},
                                                    {"effective_key", deps_.selection.selected().key}});
  _select_local_meta_account(persisted.local_account_id, true, std::move(completion));
  return true;
}

// ---- starting a connection

bool DaridIzorLifecycle::_acquire_lock(std::string* reason) {
  // Null when the constructor could not create the lock. The reason is filled in on success too,
  // and ends up in the log entry of the started connection.
  LocalMetaRuntimeLock* lock = lock_.get();
  if (!lock) {
    *reason = "lock_unavailable";
    return false;
  }
  // A lock this process already holds is adopted: a superseded attempt or
  // the accounts dialog's test handed it on.
  if (lock->owned()) {
    *reason = lock->last_result().reason;
    return true;
  }
  const bool acquired = lock->try_acquire(0.0);
  *reason = lock->last_result().reason;
  return acquired;
}

// Ends in one of four ways: told at once, queued behind a running worker, queued behind draining
// consumers, or started as a new attempt. The order of the steps carries the rules: the fallback
// closes the activity gate before drains are counted, the lock is taken when no drain runs, and
// the gate is opened again under the lock. Callers may pass a completion already wrapped by
// once(); wrapping it twice changes nothing.
void DaridIzorLifecycle::_start_local_meta_connection_async(long long account_id, const Json& record,
                                                            const std::string& label, bool startup,
                                                            Completion completion) {
  completion = once(std::move(completion));
  (void)_cancel_scheduled_local_meta_retry(REPLACED_PENDING_RETRY);
  if (_shutting_down()) {
    _tell(completion, false, SHUTTING_DOWN_MESSAGE);
    return;
  }
  last_request_ = {account_id, deps_.clock.monotonic_s()};

  const bool running = worker_running();
  const bool pending = _current_attempt_pending();
  if (running) {
    if (pending && contexts_[attempt_id_].account_id == account_id) {
      _show_status(ALREADY_IN_PROGRESS, IN_PROGRESS_NOTICE_MS);
      // The running attempt keeps its own completion; this request is told
      // here so that every requester hears once.
      _tell(completion, false, ALREADY_IN_PROGRESS);
      return;
    }
    // Another account is wanted, or the running attempt has already expired or been cancelled. Its
    // thread cannot be stopped, so the attempt is disowned and its requester told now. One slot
    // holds the next request: with A connecting and B queued, a request for C tells B that it was
    // replaced and keeps C. The end of A's worker then schedules C, with the lock still held.
    cancelled_.insert(attempt_id_);
    _finish_callback(attempt_id_, false, REPLACED_ATTEMPT);
    if (pending_retry_) _tell(pending_retry_->completion, false, REPLACED_PENDING_ATTEMPT);
    pending_retry_ = Retry{account_id, record, label, startup, completion};
    _apply_local_meta_runtime_fallback("connection_superseded");
    return;
  }
  // The thread has ended but its result is still queued. The cancelled mark makes
  // _on_local_meta_connection_result ignore it when it arrives.
  if (pending) {
    cancelled_.insert(attempt_id_);
    _finish_callback(attempt_id_, false, REPLACED_ATTEMPT);
    _stop_deadline();
  }

  const SelectedTradeAccount selected = deps_.selection.selected();
  const std::string state = state_;
  // Asking for the account already in force succeeds without touching its session. The lock is
  // part of the test: connected without it does not count, and the account is connected anew.
  if (state == "connected" && selected.is_local_meta() && selected.local_account_id == account_id &&
      runtime_lock_owned()) {
    _tell(completion, true, "");
    return;
  }
  // Marked before the fallback below replaces the selection by data-only.
  if (state == "connected" && selected.is_local_meta() && selected.local_account_id != account_id)
    _mark_local_meta_runtime_disconnected(selected.local_account_id);

  // Runs even for a first connection: it closes the gate and enters consumers still at work into
  // drains_, which the next test relies on.
  _apply_local_meta_runtime_fallback("connection_start");

  if (!_local_meta_running_drain_workers().empty()) {
    if (pending_retry_) _tell(pending_retry_->completion, false, REPLACED_PENDING_ATTEMPT);
    pending_retry_ = Retry{account_id, record, label, startup, completion};
    // An earlier wish to release the lock after the drain is withdrawn, as the queued request is
    // going to adopt the lock. The state says connecting although no attempt exists yet;
    // _drain_finished starts it when the last drain has ended.
    release_after_drain_ = false;
    release_after_drain_reason_.clear();
    set_connection_state("connecting", "");
    _set_override(account_id, "connecting");
    _refresh_accounts_dock();
    _show_overlay("Waiting for the previous Darid-Izor activity to stop safely...");
    return;
  }

  std::string mutex_reason;
  if (!_acquire_lock(&mutex_reason)) {
    const std::string reason = mutex_reason.empty() ? std::string("busy") : mutex_reason;
    const std::string error =
        "Darid-Izor is already active in another Vantrel instance. This instance is running with Only data "
        "from Vantrel servers. (mutex_reason=" +
        reason + ")";
    // Busy tells about another process, not about this account, so the stored status is left
    // alone. The lock was not obtained, so there is nothing to release on this path.
    _mark_local_meta_selection_failed(account_id, label, error, "busy", false);
    _apply_local_meta_runtime_fallback("mutex_busy", error);
    _tell(completion, false, error);
    Json error_code;
    // Stays null in the log when the lock gives no error code.
    if (const LocalMetaRuntimeLock* lock = lock_.get()) {
      const auto code = lock->last_result().error_code;
      if (code) error_code = *code;
    }
    _log("local_meta_mutex_busy",
         Json{{"account_id", account_id}, {"reason", reason}, {"error_code", error_code}});
    return;
  }

  const qint64 epoch = resume_local_meta_activity();
  // Epoch 0 means that the gate did not open. The lock was taken a moment ago for this attempt
  // alone, so it is given back here; no worker exists whose end would do it.
  if (epoch == 0) {
    const std::string error =
        "Darid-Izor could not start because a previous native MetaTrader operation is still draining. Select "
        "the account again to retry.";
    _mark_local_meta_selection_failed(account_id, label, error, "failed", false);
    _apply_local_meta_runtime_fallback("activity_resume_failed", error);
    _release_local_meta_runtime_lock("activity_resume_failed");
    _tell(completion, false, error);
    return;
  }

  // Numbers go up by one and are not reused, which lets late steps be told apart: when attempt 5
  // starts, whatever still arrives for 4 fails the comparison with attempt_id_.
  const qint64 attempt = attempt_id_ + 1;
  attempt_id_ = attempt;
  callbacks_.store(attempt, completion);
  // Must be in place before _start_worker, which reads the epoch from it. The start is taken from
  // the monotonic clock, so setting the system time does not move the deadline.
  contexts_[attempt] = Attempt{account_id, record, label, startup, deps_.clock.monotonic_ms(), epoch};

  set_connection_state("connecting", "");
  _set_override(account_id, "connecting");
  _refresh_accounts_dock();
  _log("local_meta_connection_started", Json{{"attempt_id", attempt},
                                             {"account_id", account_id},
                                             {"startup", startup},
                                             {"terminal_path", local_meta_record_terminal_path(record)},
                                             {"account_number", local_meta_record_account_number(record)},
                                             {"server", local_meta_record_server(record)},
                                             {"deadline_ms", LOCAL_META_CONNECT_DEADLINE_MS},
                                             {"mutex_reason", mutex_reason},
                                             {"runtime_epoch", epoch}});
  _start_worker(attempt, account_id, record);
  // An attempt that has already ended has no later step to hide the overlay, so it is shown for
  // one still current.
  if (contexts_.count(attempt) && attempt == attempt_id_)
    _show_overlay("Connecting Darid-Izor account " + label + "...");
}

void DaridIzorLifecycle::_start_worker(qint64 attempt, long long account_id, const Json& record) {
  // Each worker probes within the epoch opened for its attempt, so a late
  // worker can never call into a newer attempt's terminal session.
  const qint64 epoch = contexts_.at(attempt).runtime_epoch;
  // Copied, so that the worker thread does not read a member of this object while the GUI thread
  // may be changing it.
  const ProbeConnector probe = connector;
  auto* worker = new LocalMetaConnectWorker(
      attempt, account_id, record,
      [probe, epoch](long long id, const Json& account) { return probe(id, account, epoch); },
      deps_.worker_parent);
  worker_ = worker;
  // Across threads: both run queued on the GUI thread.
  guarded_connect(
      worker, &LocalMetaConnectWorker::resultReady, &context_,
      "DaridIzorLifecycle._on_local_meta_connection_result",
      [this](qint64 attempt_id, qint64 id, bool ok, const QString& account_json, const QString& error,
             qint64 elapsed_ms) {
        _on_local_meta_connection_result(attempt_id, id, ok, parse_json_object(account_json.toStdString()),
                                         error.toStdString(), elapsed_ms);
      });
  // The finished step is queued, and the thread object may be deleted before it runs; the pointer
  // then reads null instead of dangling. The attempt number is captured as well, so the
  // bookkeeping can still be cleared.
  const QPointer<QThread> ended(worker);
  guarded_connect(
      worker, &QThread::finished, &context_, "DaridIzorLifecycle._on_local_meta_connection_worker_finished",
      [this, attempt, ended] { _on_local_meta_connection_worker_finished(attempt, ended.data()); });
  // A native call is never interrupted: the worker ends when the terminal answers.
  deps_.threads.track(
      worker, [] {}, LOCAL_META_CONNECT_WORKER);
  // Armed before the thread starts, so the time until the thread gets going counts towards the
  // deadline.
  _start_deadline();
  worker->start();
}

// ---- results, deadline and worker end

void DaridIzorLifecycle::_on_local_meta_connection_result(qint64 attempt_id, long long account_id, bool ok,
                                                          const Json& info, const std::string& error,
                                                          qint64 elapsed_ms) {
  const auto found = contexts_.find(attempt_id);
  const bool has_context = found != contexts_.end();
  // Measured from the attempt's own start, so time the result spent queued behind a busy GUI
  // thread counts. The worker's figure serves just for the log when the context is gone.
  const qint64 elapsed = has_context ? deps_.clock.monotonic_ms() - found->second.started_ms : elapsed_ms;
  const bool current =
      attempt_id == attempt_id_ && !expired_.count(attempt_id) && !cancelled_.count(attempt_id);
  // The result can be handled before a timer that is already due. Reaching the deadline exactly
  // counts as timed out, even with ok true, so the outcome does not hang on which event came
  // first.
  if (current && has_context && elapsed >= LOCAL_META_CONNECT_DEADLINE_MS) {
    _on_local_meta_connection_timeout(attempt_id);
    return;
  }
  if (!current || !has_context) {
    _log("local_meta_connection_late_result_ignored", Json{{"attempt_id", attempt_id},
                                                           {"account_id", account_id},
                                                           {"ok", ok},
                                                           {"duration_ms", elapsed},
                                                           {"error", error}});
    return;
  }
  _stop_deadline();
  const Attempt context = found->second;
  const std::string label =
      context.label.empty() ? "Darid-Izor " + std::to_string(account_id) : context.label;
  bool success = ok;
  std::string failure = error;
  // The lock may have been given up while the worker was busy, for instance by
  // retain_runtime_lock_until_exit. A connected terminal without it must not be activated.
  if (success && !runtime_lock_owned()) {
    success = false;
    failure = "Darid-Izor runtime mutex ownership was lost before activation.";
  } else if (success) {
    const Result<bool> activated = _activate_local_meta_account(account_id, context.account, label, info);
    if (!activated.ok) {
      success = false;
      failure = "Darid-Izor connected but runtime activation failed: " + activated.error;
    }
  }
  if (success) {
    set_connection_state("connected", "");
    _finish_callback(attempt_id, true, "");
    _log("local_meta_connection_succeeded",
         Json{{"attempt_id", attempt_id}, {"account_id", account_id}, {"duration_ms", elapsed}});
    return;
  }
  const std::string text = trim(failure).empty() ? std::string(CONNECTION_FAILED) : failure;
  // The fallback comes first, as it finds the consumers still running and registers them; the
  // release below then sees them and waits if need be. The worker's end asks for the release once
  // more, which does no harm: a lock given back is skipped, and one waiting for drains goes on
  // waiting.
  _apply_local_meta_runtime_fallback("connection_failed", text);
  _mark_local_meta_selection_failed(account_id, label, text, "failed", true);
  _release_local_meta_runtime_lock("connection_failed");
  _hide_overlay("Darid-Izor connection failed: " + text, CONNECT_FAILED_NOTICE_MS);
  _finish_callback(attempt_id, false, text);
}

void DaridIzorLifecycle::_on_local_meta_connection_timeout(qint64 attempt_id) {
  // Several sources can call this for one attempt: the timer, the scheduler and a late result. The
  // first call marks it expired, and the next ones stop here.
  if (attempt_id <= 0 || attempt_id != attempt_id_ || expired_.count(attempt_id) ||
      cancelled_.count(attempt_id) || state_ != "connecting")
    return;
  const auto found = contexts_.find(attempt_id);
  if (found == contexts_.end()) return;
  const Attempt context = found->second;
  const bool running = worker_running();
  // A timer may fire a little early; the text and the log then still give the full deadline, not a
  // shorter time.
  const qint64 elapsed =
      std::max<qint64>(LOCAL_META_CONNECT_DEADLINE_MS, deps_.clock.monotonic_ms() - context.started_ms);
  const std::string error = local_meta_connection_timeout_error(elapsed, context.account);
  // Marked before the fallback sends its signals. The mark makes a late result be ignored, and it
  // is also what tells the worker's end to release the lock.
  expired_.insert(attempt_id);
  _apply_local_meta_runtime_fallback("connection_timeout", error);
  _mark_local_meta_selection_failed(context.account_id, context.label, error, "timed_out", true);
  // The worker may still be inside a native call: the lock waits for it.
  if (!running) _release_local_meta_runtime_lock("connection_timeout_worker_already_finished");
  _hide_overlay(TIMED_OUT_NOTICE, FAILURE_NOTICE_MS);
  _finish_callback(attempt_id, false, error);
  _log("local_meta_connection_timed_out", Json{{"attempt_id", attempt_id},
                                               {"account_id", context.account_id},
                                               {"duration_ms", elapsed},
                                               {"error", error},
                                               {"mutex_retained_until_worker_exit", running}});
}

// Clears up after a connect thread and decides who gets the lock next: a connected session keeps
// it, a waiting retry adopts it, otherwise it is released. The result was sent by the same thread
// earlier, so it has been handled by now.
void DaridIzorLifecycle::_on_local_meta_connection_worker_finished(qint64 attempt_id, QThread* worker) {
  // When attempt 4 ends while 5 is current, the entries of 4 are dropped and nothing else: lock,
  // pending retry and worker_ belong to the newer attempt.
  const bool stale = attempt_id != attempt_id_ || (worker_ && worker_.data() != worker);
  if (stale) {
    release_lock_attempts_.erase(attempt_id);
    expired_.erase(attempt_id);
    cancelled_.erase(attempt_id);
    contexts_.erase(attempt_id);
    _log("local_meta_stale_worker_finished_ignored",
         Json{{"attempt_id", attempt_id}, {"current_attempt_id", attempt_id_}});
    return;
  }
  if (worker_ && worker_.data() == worker) worker_ = nullptr;
  contexts_.erase(attempt_id);
  const std::string state = state_;
  // Besides the explicit marks, a state that is neither connected nor connecting asks for the
  // release, for instance after a failed connect. Connecting without an attempt is a request
  // waiting for drains, which needs the lock.
  bool release = release_lock_attempts_.count(attempt_id) || expired_.count(attempt_id) ||
                 cancelled_.count(attempt_id) || (state != "connected" && state != "connecting");
  // An optional that was moved from still counts as set, so the reset is needed to keep the same
  // retry from being taken twice.
  std::optional<Retry> retry = std::move(pending_retry_);
  pending_retry_.reset();
  if (_shutting_down()) {
    if (retry) _tell(retry->completion, false, SHUTTING_DOWN_MESSAGE);
    retry.reset();
    release = true;
  }
  // A retry already posted by the end of the last drain adopts the lock too.
  if (release && !retry && !scheduled_retry_) _release_local_meta_runtime_lock("connection_worker_finished");
  release_lock_attempts_.erase(attempt_id);
  expired_.erase(attempt_id);
  cancelled_.erase(attempt_id);
  _log(
      "local_meta_connection_worker_finished",
      Json{{"attempt_id", attempt_id}, {"release_requested", release}, {"retry_pending", retry.has_value()}});
  // The lock stays held: the retry adopts it.
  if (retry) _schedule_local_meta_pending_retry(std::move(*retry));
}

// ---- retries

void DaridIzorLifecycle::_schedule_local_meta_pending_retry(Retry retry) {
  (void)_cancel_scheduled_local_meta_retry(REPLACED_PENDING_RETRY);
  // Cancelling has raised the count already, so from 3 it goes to 4 there and to 5 here, and the
  // posted step carries 5. Posting also lets the handler that ends the old worker return before a
  // new attempt begins.
  const qint64 generation = ++retry_generation_;
  scheduled_retry_ = ScheduledRetry{generation, std::move(retry)};
  QTimer::singleShot(0, &context_, [this, generation] {
    guarded("_run_scheduled_local_meta_retry", [&] { _run_scheduled_retry(generation); });
  });
}

void DaridIzorLifecycle::_run_scheduled_retry(qint64 generation) {
  if (!scheduled_retry_ || scheduled_retry_->generation != generation) return;
  Retry retry = std::move(scheduled_retry_->payload);
  scheduled_retry_.reset();
  std::string error;
  if (_shutting_down()) {
    error = SHUTTING_DOWN_MESSAGE;
  } else {
    // The user may have chosen another account between the posting and this step. The lock was
    // kept for this retry alone, so when the retry is dropped it has to be released here.
    const SelectedTradeAccount& persisted = deps_.selection.persisted();
    if (!persisted.is_local_meta() || persisted.local_account_id != retry.account_id)
      error = "Darid-Izor selection was changed before the pending retry started.";
  }
  if (!error.empty()) {
    _tell(retry.completion, false, error);
    _release_local_meta_runtime_lock("scheduled_retry_invalidated");
    return;
  }
  _start_local_meta_connection_async(retry.account_id, retry.account, retry.label, retry.startup,
                                     once(std::move(retry.completion)));
}

bool DaridIzorLifecycle::_cancel_scheduled_local_meta_retry(const std::string& reason, bool notify) {
  // Leaves the lock alone: the caller either adopts it for a new attempt or releases it. Answers
  // whether a retry was waiting; with notify false its requester is not told.
  std::optional<ScheduledRetry> scheduled = std::move(scheduled_retry_);
  scheduled_retry_.reset();
  ++retry_generation_;
  if (!scheduled) return false;
  if (notify)
    _tell(scheduled->payload.completion, false,
          trim(reason).empty() ? std::string("Darid-Izor retry was cancelled.") : reason);
  return true;
}

// ---- quiesce and drains

bool DaridIzorLifecycle::DrainHandle::running() const {
  // A handle stands for either the activity gate's drain or a thread. One with neither counts as
  // not running.
  if (gate) return !gate->done();
  return thread && thread->isRunning();
}

bool DaridIzorLifecycle::DrainHandle::same(const DrainHandle& other) const {
  // Gates are compared by the identity of their drain object, and a gate does not match a thread.
  // A handle with neither matches nothing, itself included, which is why _drain_finished clears
  // such entries in a separate step.
  if (gate || other.gate) return gate == other.gate;
  return thread && thread.data() == other.thread.data();
}

std::vector<QThread*> DaridIzorLifecycle::_local_meta_tagged_background_consumers() const {
  std::vector<QThread*> out;
  for (QThread* thread : deps_.threads.running()) {
    if (thread->property(LOCAL_META_CONSUMER_TAG).toBool()) out.push_back(thread);
  }
  return out;
}

std::vector<DaridIzorLifecycle::DrainHandle> DaridIzorLifecycle::_quiesce_local_meta_consumers(
    const std::string& reason) {
  // Captured before the caller stops the pollers, so one still ending counts.
  // Other workers count only when they say they use the terminal (the
  // accounts dialog's test): any terminal call of a worker is in the gate's
  // drain below, and one that lives as long as the window (the symbol
  // metadata cache's) would otherwise keep the terminal until the exit.
  std::vector<DrainHandle> candidates;
  for (const char* slot : {POSITIONS_POLLER, QUOTES_POLLER}) {
    QThread* poller = deps_.threads.slot(slot);
    if (poller) candidates.push_back(DrainHandle{poller, nullptr});
  }
  for (QThread* thread : _local_meta_tagged_background_consumers()) {
    const DrainHandle handle{thread, nullptr};
    // A poller that also carries the consumer tag would otherwise be listed twice.
    if (std::none_of(candidates.begin(), candidates.end(),
                     [&](const DrainHandle& h) { return h.same(handle); }))
      candidates.push_back(handle);
  }
  // Closes the gate to new terminal calls and answers with a drain for those still inside. Each
  // quiesce makes its own drain object, so two in quick succession can both stand in drains_; the
  // lock waits for both.
  auto drain = std::make_shared<const LocalMetaActivityDrain>(quiesce_local_meta_activity());
  if (LocalMetaChartFeed* feed = _feed()) {
    const std::string why = trim(reason).empty() ? std::string("runtime_fallback") : reason;
    (void)feed->quiesce_local_meta_runtime(why);
  }
  const DrainHandle gate{nullptr, drain};
  // With no call in flight there is nothing to wait for, and the gate is not listed.
  if (gate.running()) candidates.push_back(gate);
  return candidates;
}

bool DaridIzorLifecycle::_register_local_meta_drain_workers(const std::vector<DrainHandle>& candidates,
                                                            bool release_after, const std::string& reason) {
  std::vector<DrainHandle> counted;
  for (const DrainHandle& handle : candidates) {
    // Handles that have stopped since they were captured are skipped. If none is left the answer
    // is false and nothing is recorded, not even release_after.
    if (!handle.gate && !handle.thread) continue;
    if (!handle.running()) continue;
    counted.push_back(handle);
  }
  if (counted.empty()) return false;
  for (const DrainHandle& handle : counted) {
    const bool known =
        std::any_of(drains_.begin(), drains_.end(), [&](const DrainHandle& h) { return h.same(handle); });
    // A consumer still ending from an earlier fallback is already listed; adding it again would
    // start a second poll and leave a duplicate behind after its end.
    if (known) continue;
    drains_.push_back(handle);
    // A thread announces its end through _on_local_meta_drain_worker_finished; a gate sends no
    // signal and has to be polled.
    if (handle.gate) _schedule_local_meta_activity_drain_poll(handle.gate);
  }
  if (release_after) {
    release_after_drain_ = true;
    release_after_drain_reason_ = trim(reason).empty() ? std::string("local_meta_workers_drained") : reason;
  }
  _log("local_meta_workers_draining", Json{{"worker_count", static_cast<qint64>(counted.size())},
                                           {"release_after", release_after},
                                           {"reason", reason}});
  return true;
}

std::vector<DaridIzorLifecycle::DrainHandle> DaridIzorLifecycle::_local_meta_running_drain_workers() {
  std::vector<DrainHandle> out;
  for (const DrainHandle& handle : drains_) {
    if (handle.running()) out.push_back(handle);
  }
  return out;
}

std::size_t DaridIzorLifecycle::running_drain_count() const {
  return static_cast<std::size_t>(
      std::count_if(drains_.begin(), drains_.end(), [](const DrainHandle& h) { return h.running(); }));
}

void DaridIzorLifecycle::_schedule_local_meta_activity_drain_poll(
    std::shared_ptr<const LocalMetaActivityDrain> drain) {
  // Polled, never waited for: the GUI thread does not block on the terminal.
  auto poll = std::make_shared<std::function<void()>>();
  // The function holds itself weakly, as a strong copy inside its own closure would keep it alive
  // for good. The armed timer carries the strong copy, so once no timer is armed the function is
  // freed.
  std::weak_ptr<std::function<void()>> weak = poll;
  *poll = [this, drain, weak] {
    const DrainHandle handle{nullptr, drain};
    const bool member =
        std::any_of(drains_.begin(), drains_.end(), [&](const DrainHandle& h) { return h.same(handle); });
    // The handle has been taken out of drains_ by another path, so the poll ends without arming a
    // new timer.
    if (!member) return;
    if (!handle.running()) {
      guarded("_on_local_meta_drain_worker_finished", [&] { _drain_finished(handle); });
      return;
    }
    if (auto next = weak.lock()) {
      QTimer::singleShot(LOCAL_META_DRAIN_POLL_MS, &context_, [next] { (*next)(); });
    }
  };
  // The poll keeps itself alive through the timer it arms next.
  QTimer::singleShot(0, &context_, [poll] { (*poll)(); });
}

void DaridIzorLifecycle::_on_local_meta_drain_worker_finished(QThread* thread) {
  if (!thread) return;
  _drain_finished(DrainHandle{thread, nullptr});
}

// Takes one ended consumer off the list and acts when no other runs. With two pollers and a gate
// draining, the first two ends return early and the third goes on. A waiting retry then takes
// precedence over a wished release, since it adopts the lock. A handle that is not listed is
// ignored, so being told twice does no harm.
void DaridIzorLifecycle::_drain_finished(const DrainHandle& handle) {
  const auto it =
      std::find_if(drains_.begin(), drains_.end(), [&](const DrainHandle& h) { return h.same(handle); });
  if (it == drains_.end()) return;
  drains_.erase(it);
  drains_.erase(std::remove_if(drains_.begin(), drains_.end(),
                               [](const DrainHandle& h) { return !h.gate && !h.thread; }),
                drains_.end());
  if (std::any_of(drains_.begin(), drains_.end(), [](const DrainHandle& h) { return h.running(); })) return;
  // A retry queued behind a connect worker waits for that worker's end to be
  // handled, which also decides the lock: starting it now would run two
  // attempts against the terminal and let the old worker's end give the lock
  // away. The thread may have stopped already with its end still queued.
  if (worker_) return;
  std::optional<Retry> retry = std::move(pending_retry_);
  pending_retry_.reset();
  // Read and cleared before acting, as _release_local_meta_runtime_lock writes the same two
  // fields.
  const bool release = release_after_drain_;
  const std::string reason = release_after_drain_reason_.empty() ? std::string("local_meta_workers_drained")
                                                                 : release_after_drain_reason_;
  release_after_drain_ = false;
  release_after_drain_reason_.clear();
  if (_shutting_down()) {
    if (retry) _tell(retry->completion, false, SHUTTING_DOWN_MESSAGE);
    _release_local_meta_runtime_lock("application_shutdown_after_local_meta_drain");
    return;
  }
  if (retry) {
    _schedule_local_meta_pending_retry(std::move(*retry));
  } else if (release && !scheduled_retry_) {
    _release_local_meta_runtime_lock(reason);
  }
}

// May be called at any time and repeatedly. While consumers drain, the release is noted with its
// latest reason and carried out by _drain_finished; giving the lock up earlier would let another
// process in while calls of this one are still inside the terminal.
void DaridIzorLifecycle::_release_local_meta_runtime_lock(const std::string& reason) {
  LocalMetaRuntimeLock* lock = lock_.get();
  const std::size_t draining = running_drain_count();
  if (!lock || !lock->owned()) {
    // Without a lock and without drains, an old wish is dropped so that it cannot release a lock
    // taken later.
    if (draining == 0) {
      release_after_drain_ = false;
      release_after_drain_reason_.clear();
    }
    return;
  }
  if (draining > 0) {
    release_after_drain_ = true;
    release_after_drain_reason_ = trim(reason).empty() ? std::string("local_meta_workers_draining") : reason;
    _log("local_meta_mutex_release_deferred",
         Json{{"reason", release_after_drain_reason_}, {"draining_workers", static_cast<qint64>(draining)}});
    return;
  }
  lock->release();
  release_after_drain_ = false;
  release_after_drain_reason_.clear();
  _log("local_meta_mutex_released", Json{{"reason", reason}});
}

// ---- fall-back and leave

void DaridIzorLifecycle::_apply_local_meta_runtime_fallback(const std::string& reason,
                                                            const std::string& error, bool clear_backend) {
  // Takes the window back to data-only mode without deciding about state_ or the lock, which are
  // the caller's. The consumers are captured first: clearing the backend below can stop the
  // pollers, and they would then be missing from the list.
  const std::vector<DrainHandle> candidates = _quiesce_local_meta_consumers(reason);
  const Json session = deps_.connection.session_value();
  const bool session_open = session.is_string() && !session.get<std::string>().empty();
  // Worked out before set_selected, after which the key would compare equal every time. When
  // data-only was in force with no session open, symbols and charts are not refreshed needlessly.
  const bool changed = deps_.selection.selected().key != VANTREL_DATA_ONLY_KEY || session_open;
  (void)deps_.selection.set_selected(VANTREL_DATA_ONLY_KEY, false);
  if (clear_backend) _clear_runtime();
  (void)_register_local_meta_drain_workers(candidates, false,
                                           trim(reason).empty() ? std::string("runtime_fallback") : reason);
  if (changed) {
    _refresh_symbol_ui();
    emit chart_feed_refresh_wanted(true, false);
  }
  _sync_selection_ui();
  _log("local_meta_runtime_fallback", Json{{"reason", reason},
                                           {"error", error},
                                           {"desired_key", deps_.selection.persisted().key},
                                           {"effective_key", std::string(VANTREL_DATA_ONLY_KEY)}});
}

void DaridIzorLifecycle::_leave_local_meta_runtime(const std::string& reason) {
  const SelectedTradeAccount selected = deps_.selection.selected();
  // With no Darid-Izor runtime in force or on its way, the backend in force
  // is another account's: tearing it down would drop its running connect.
  const bool live = selected.is_local_meta() || contexts_.count(attempt_id_) || worker_running() ||
                    pending_retry_ || scheduled_retry_ || runtime_lock_owned() || running_drain_count() > 0;
  (void)_cancel_scheduled_local_meta_retry(SELECTION_CHANGED);
  const long long previous_id = selected.is_local_meta() ? selected.local_account_id : 0;
  const std::string previous_state = state_;
  std::optional<Retry> retry = std::move(pending_retry_);
  pending_retry_.reset();
  if (retry) _tell(retry->completion, false, SELECTION_CHANGED);
  const qint64 attempt = attempt_id_;
  const bool running = worker_running();
  // A result already queued for this attempt is thereby ignored and cannot activate an account the
  // user has just left.
  if (contexts_.count(attempt)) cancelled_.insert(attempt);
  _apply_local_meta_runtime_fallback(reason, {}, live);
  // The worker may be inside a terminal call, so its end is asked to release the lock. Without a
  // worker the release can go ahead, or wait for the drains just registered.
  if (running) {
    release_lock_attempts_.insert(attempt);
  } else {
    _release_local_meta_runtime_lock(reason);
  }
  _stop_deadline();
  _finish_callback(attempt, false, SELECTION_CHANGED);
  // Idle means that no connection was tried, so there is none to call cancelled.
  if (state_ != "idle")
    set_connection_state("cancelled", "");
  if (previous_state == "connected" && previous_id > 0) {
    _mark_local_meta_runtime_disconnected(previous_id);
    _refresh_accounts_dock();
    _refresh_connection_indicators();
  }
  if (live) _hide_overlay("", 0);
  _log("local_meta_runtime_left",
       Json{{"reason", reason}, {"attempt_id", attempt}, {"worker_running", running}});
}

// ---- shutdown

void DaridIzorLifecycle::cancel_for_shutdown(const std::string& reason) {
  (void)_cancel_scheduled_local_meta_retry(reason);
  // Tells whoever still waits, the scheduled retry, the pending one and the current attempt, with
  // the same reason. It neither stops the worker nor touches the lock; the worker's end finds the
  // cancelled mark and sees to that.
  std::optional<Retry> retry = std::move(pending_retry_);
  pending_retry_.reset();
  if (retry) _tell(retry->completion, false, reason);
  if (contexts_.count(attempt_id_)) {
    cancelled_.insert(attempt_id_);
    _finish_callback(attempt_id_, false, reason);
  }
  _stop_deadline();
}

void DaridIzorLifecycle::quiesce_for_shutdown() {
  // Copied, as the selection is moved to data-only below. The consumers are captured before the
  // runtime is cleared, and those still running are registered with release_after, so the end of
  // the last one gives the lock back.
  const SelectedTradeAccount selected = deps_.selection.selected();
  if (selected.is_local_meta() && state_ == "connected")
    _mark_local_meta_runtime_disconnected(selected.local_account_id);
  const std::vector<DrainHandle> candidates = _quiesce_local_meta_consumers("application_shutdown");
  (void)deps_.selection.set_selected(VANTREL_DATA_ONLY_KEY, false);
  _clear_runtime();
  (void)_register_local_meta_drain_workers(candidates, true, "application_shutdown");
}

// ---- activation and finalisation

Result<bool> DaridIzorLifecycle::_activate_local_meta_account(long long account_id, const Json& record,
                                                              const std::string& label, const Json& info) {
  const Json account = info.is_object() ? info : Json::object();
  forensic_trace("local_meta_activation_enter", Json{{"account_id", account_id},
                                                     {"login", account.value("login", Json())},
                                                     {"server", account.value("server", Json())}});
  // Tested before anything is stored or selected, so this failure leaves nothing to undo.
  if (!local_meta_activity_accepting())
    return Failure{"Darid-Izor activity gate is not active after connection."};
  const std::string key = account_key(account_id);
  const bool algo_disabled = _local_meta_algo_trading_disabled(account);
  // Remembered for on_remote_symbols_refreshed, which repeats the notice once. An account with
  // trading enabled clears a warning left by an earlier one.
  algo_warning_account_key_ = algo_disabled ? key : std::string();

  const std::string server = trim(to_text(account.value("server", Json(""))));
  // The name the terminal reports wins over the cached one; a blank answer leaves the record as it
  // is.
  if (!server.empty() && server != to_text(record.value("server_name", Json("")))) {
    Json updated = record;
    updated["server_name"] = server;
    (void)deps_.store.upsert_local_meta_account_cache(updated);
  }
  (void)deps_.store.update_local_meta_account_runtime_status(account_id, "connected");
  set_connection_state("connected", "");
  _set_override(account_id, "connected");

  (void)deps_.selection.set_selected(key, true);
  _refresh_accounts_dock();
  // The old backend goes before the new session is set; the other way round the clearing would
  // meet the session just opened.
  _clear_runtime();
  deps_.connection.set_session(Json(make_local_meta_session(account_id)), "darid-izor", 1, account_id);
  _set_server_statuses("connected");
  _refresh_connection_indicators();

  _refresh_symbol_ui();
  _sync_accounts_dock();
  _set_title(record, "Connected", label);
  _sync_selection_ui();

  // Posted, so that the result handler can finish and tell its requester first. What the step
  // needs is captured by value, as the result's data is gone by then.
  QTimer::singleShot(0, &context_, [this, account_id, algo_disabled, account] {
    guarded("_finalize_local_meta_account_activation",
            [&] { _finalize_local_meta_account_activation(account_id, algo_disabled, account); });
  });
  forensic_trace("local_meta_finalization_queued", Json{{"account_id", account_id}});

  _log("local_meta_connection_activated", Json{{"account_id", account_id},
                                               {"account_number", account.value("login", Json())},
                                               {"server", account.value("server", Json())}});
  if (deps_.review) deps_.review->_on_ward_haven_local_meta_activated(account_id);
  forensic_trace("local_meta_activation_exit", Json{{"account_id", account_id}});
  return Result<bool>::success(true);
}

void DaridIzorLifecycle::_run_finalize_step(const char* span, const std::function<void()>& step) {
  // An exception from a step passes through here to the guard around the whole finalising, so the
  // steps after it do not run.
  ForensicSpan scope(span);
  step();
}

void DaridIzorLifecycle::_finalize_local_meta_account_activation(long long account_id, bool algo_disabled,
                                                                 const Json& info) {
  (void)info;
  forensic_trace("local_meta_finalization_enter", Json{{"account_id", account_id}});
  const SelectedTradeAccount selected = deps_.selection.selected();
  const Json session = deps_.connection.session_value();
  const bool session_is_local_meta = session.is_string() && is_local_meta_session(session.get<std::string>());
  // Between the posting and this run the user may have left the account or the lock may be gone.
  // If data-only was chosen in that gap, the selection test fails and no poller is started for an
  // account no longer in force. The log gets the values tested, to show which one failed.
  const bool holds =
      !_shutting_down() && selected.is_local_meta() && selected.local_account_id == account_id &&
      state_ == "connected" && session_is_local_meta && runtime_lock_owned();
  if (!holds) {
    forensic_trace("local_meta_finalization_skipped",
                   Json{{"background_shutdown", _shutting_down()},
                        {"selected_is_local_meta", selected.is_local_meta()},
                        {"selected_local_account_id", selected.local_account_id},
                        {"connection_state", state_},
                        {"session_is_local_meta", session_is_local_meta},
                        {"runtime_lock_owned", runtime_lock_owned()}});
    return;
  }

  _run_finalize_step("finalize.refresh_selected_symbol_ui", [&] { _refresh_symbol_ui(); });
  _run_finalize_step("finalize.reset_trade_history_runtime", [&] {
    if (deps_.accounts) deps_.accounts->_reset_trade_history_runtime_state();
  });
  // Kept until the end: pollers that did not start change the closing notice, not the steps in
  // between, so symbols, history and charts are still loaded.
  const Result<bool> polling = start_pollers(account_id);
  _run_finalize_step("finalize.schedule_symbol_catalog_warmup", [&] {
    if (LocalMetaChartFeed* feed = _feed()) feed->warmup_local_meta_async();
  });
  _run_finalize_step("finalize.refresh_remote_symbols_cache_async",
                     [&] { emit account_symbols_refresh_wanted(); });
  _run_finalize_step("finalize.start_live_trades_monitor", [&] {
    if (pollers_) pollers_->start_live_trades_monitor();
  });
  _run_finalize_step("finalize.trade_history_refresh", [&] { emit history_refresh_wanted(); });
  _run_finalize_step("finalize.refresh_active_chart_feed",
                     [&] { emit chart_feed_refresh_wanted(true, true); });
  if (!polling.ok) {
    _hide_overlay("Darid-Izor account is not polling: " + polling.error, FINALIZED_NOTICE_MS);
    forensic_trace("local_meta_finalization_exit", Json{{"account_id", account_id}, {"polling", false}});
    return;
  }
  _hide_overlay("Darid-Izor account loaded. Finalizing symbols...", FINALIZED_NOTICE_MS);
  if (algo_disabled) _notify_local_meta_algo_trading_disabled();
  forensic_trace("local_meta_finalization_exit", Json{{"account_id", account_id}});
}

Result<bool> DaridIzorLifecycle::start_pollers(long long account_id) {
  ForensicSpan scope("finalize.start_pollers");
  // Pollers that were not provided give the same kind of failure as pollers that refuse to start.
  const Result<bool> started = pollers_ ? pollers_->start_local_meta_pollers(account_id)
                                        : Result<bool>(Failure{LOCAL_META_POLLERS_UNAVAILABLE});
  if (started.ok) return started;
  // The terminal is connected, but nothing would follow its positions and
  // quotes: the account says so instead of showing as connected.
  _log("local_meta_pollers_not_started", Json{{"account_id", account_id}, {"error", started.error}});
  // Goes to the override alone: state_ stays "connected" and the lock stays held, as the session
  // itself is open.
  _set_override(account_id, "error", started.error);
  if (QWidget* window = deps_.title_window) {
    QString title = window->windowTitle();
    const QString connected = QStringLiteral(" -> Connected");
    // A title ending in " -> Connected" loses those 13 characters before the new ending is added;
    // another title just gets the ending appended.
    if (title.endsWith(connected)) title.chop(connected.size());
    window->setWindowTitle(title + QStringLiteral(" -> Not polling"));
  }
  _refresh_accounts_dock();
  return started;
}

void DaridIzorLifecycle::_notify_local_meta_algo_trading_disabled() {
  _show_status(LOCAL_META_ALGO_TRADING_DISABLED_NOTICE, LOCAL_META_ALGO_TRADING_NOTICE_MS);
}

void DaridIzorLifecycle::on_remote_symbols_refreshed(long long account_id) {
  const std::string key = account_key(account_id);
  if (algo_warning_account_key_.empty() || algo_warning_account_key_ != key) return;
  // Cleared before the selection is looked at, so the warning is used up by the first refresh of
  // its account. If the warning is for 7 and 9 is selected when 7's symbols arrive, nothing is
  // shown, then or later.
  algo_warning_account_key_.clear();
  const SelectedTradeAccount& selected = deps_.selection.selected();
  if (selected.is_local_meta() && selected.local_account_id == account_id)
    _notify_local_meta_algo_trading_disabled();
}

}  // namespace vantrel
