#pragma once
// The state machine around one Darid-Izor connection: a
// selected account is recorded, probed on a worker thread under a deadline,
// activated on the GUI thread and finalised a turn later. Older attempts are
// superseded, one retry waits for a worker or a drain to end, and the
// cross-process runtime lock is given up only once no native call of a
// retired activity epoch still runs. A failure always leaves data only in
// force with the user's choice kept, so selecting the account again retries.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "local_meta/client.h"
#include "local_meta/connection_completions.h"
#include "ui/accounts/darid_izor/host.h"
#include "ui/common/darid_izor_lifecycle_parts.h"

class QTimer;
class QWidget;

namespace vantrel {

class AccountConnection;
class BackgroundThreads;
class CandleStore;
class Clock;
class LocalMetaActivityDrain;
class LocalMetaChartFeed;
class LocalMetaRuntimeLock;
class Scheduler;
class TradeAccountSelection;

inline constexpr const char* LOCAL_META_ATTEMPT_TAG = "_vantrel_local_meta_attempt_id";
inline constexpr const char* LOCAL_META_OVERLAY_OWNER = "trade_account:account";
inline constexpr int LOCAL_META_DRAIN_POLL_MS = 50;
// The deadline of one connection attempt (the start-up one included).
inline constexpr int LOCAL_META_CONNECT_DEADLINE_MS = 30000;
// The tracked-worker slot of the connect worker.
inline constexpr const char* LOCAL_META_CONNECT_WORKER = "_local_meta_connect_worker";
// What waiting requesters are told when the window shuts down.
inline constexpr const char* SHUTTING_DOWN_MESSAGE = "Vantrel is shutting down.";

// Runs the connector once on its own thread and reports what it answered.
// It touches no window state; a connector that throws reports a failure.
class LocalMetaConnectWorker : public QThread {
  Q_OBJECT

 public:
  using Connector = std::function<LocalMetaConnection(long long account_id, const Json& record)>;
  LocalMetaConnectWorker(qint64 attempt_id, long long account_id, Json record, Connector connector,
                         QObject* parent = nullptr);
  qint64 attempt_id() const { return attempt_id_; }

 signals:
  void resultReady(qint64 attempt_id, qint64 account_id, bool ok, const QString& account_json,
                   const QString& error, qint64 elapsed_ms);

 protected:
  void run() override;

 private:
  qint64 attempt_id_;
  long long account_id_;
  Json record_;
  Connector connector_;
};


// The lifecycle owns the connection's state (its word and error, the
// accounts' status overrides), the attempt numbering, the deadline and the
// process's runtime lock; what it changes elsewhere it reaches through its
// dependencies, and what others follow it announces.
class DaridIzorLifecycle : public QObject {
  Q_OBJECT

 public:
  using Completion = LocalMetaSelectionCompletion;

  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    // The selection in force and the stored one; the lifecycle switches both.
    TradeAccountSelection& selection;
    // The session installed for an activated account.
    AccountConnection& connection;
    // The window's tracked workers, which its shutdown waits for.
    BackgroundThreads& threads;
    // The trade accounts' steps beside the selection and the session; none: skipped.
    DaridIzorAccountSteps* accounts = nullptr;
    // The review-only mode of a risk-locked account; none: no account is locked.
    DaridIzorReview* review = nullptr;
    Scheduler* scheduler = nullptr;    // the deadline; a QTimer when null
    QObject* worker_parent = nullptr;  // of the connect worker
    QWidget* title_window = nullptr;   // whose title names the account; none: no title
  };
  explicit DaridIzorLifecycle(Dependencies dependencies, QObject* parent = nullptr);
  ~DaridIzorLifecycle() override;

  // ---- what is built after the lifecycle, handed over by the window once
  // built (null: not yet): the chart feed when it is a Darid-Izor one, and
  // the pollers that follow an activated account.
  void set_feed(LocalMetaChartFeed* feed) { feed_ = feed; }
  void set_pollers(DaridIzorPollers* pollers) { pollers_ = pollers; }

  // What the connect worker runs, within the epoch opened for its attempt:
  // the account probe unless a test swaps it.
  using ProbeConnector =
      std::function<LocalMetaConnection(long long account_id, const Json& record, qint64 runtime_epoch)>;
  ProbeConnector connector;
  // Told every support-log event after it is written.
  std::function<void(const std::string& event, const Json& fields)> on_log_event;

  // ---- selection and activation
  void _select_local_meta_account(long long account_id, bool startup = false, Completion completion = {});
  // Fails when the activity gate closed while the worker connected.
  Result<bool> _activate_local_meta_account(long long account_id, const Json& record, const std::string& label,
                                            const Json& info);
  void _finalize_local_meta_account_activation(long long account_id, bool algo_disabled, const Json& info);
  void _notify_local_meta_algo_trading_disabled();
  const std::string& algo_trading_warning_account_key() const { return algo_warning_account_key_; }
  // The symbol refresh's success for an account: the algo notice once more.
  void on_remote_symbols_refreshed(long long account_id);

  // ---- lifecycle
  bool begin_startup_local_meta_connection(Completion completion);
  void _start_local_meta_connection_async(long long account_id, const Json& record, const std::string& label,
                                          bool startup = false, Completion completion = {});
  void _on_local_meta_connection_result(qint64 attempt_id, long long account_id, bool ok, const Json& info,
                                        const std::string& error, qint64 elapsed_ms);
  void _on_local_meta_connection_timeout(qint64 attempt_id);
  void _on_local_meta_connection_worker_finished(qint64 attempt_id, QThread* worker);
  // clear_backend false: the backend in force is another account's and stays.
  void _apply_local_meta_runtime_fallback(const std::string& reason, const std::string& error = {},
                                          bool clear_backend = true);
  void _leave_local_meta_runtime(const std::string& reason = "account_changed");
  void _release_local_meta_runtime_lock(const std::string& reason);
  void _mark_local_meta_runtime_disconnected(long long account_id);
  void _mark_local_meta_selection_failed(long long account_id, const std::string& label,
                                         const std::string& error, const std::string& state = "failed",
                                         bool persist_status = true);
  bool _cancel_scheduled_local_meta_retry(const std::string& reason, bool notify = true);
  void _on_local_meta_drain_worker_finished(QThread* thread);
  // The shutdown's Darid-Izor steps, before and after its wait for threads.
  void cancel_for_shutdown(const std::string& reason);
  void quiesce_for_shutdown();
  void _stop_deadline();

  // ---- the connection's state
  // "idle", "pending", "connecting", "connected", "failed", "busy",
  // "timed_out", "cancelled", "review_only"; the error of the last failure.
  const std::string& connection_state() const { return state_; }
  const std::string& connection_error() const { return error_; }
  void set_connection_state(const std::string& state, const std::string& error = {});
  // Per account id (as text): connection_status, last_error, last_checked_at.
  const Json& status_overrides() const { return overrides_; }
  void set_status_override(long long account_id, const Json& status);
  // The process's one runtime lock; null once retained or when it could not be made.
  LocalMetaRuntimeLock* runtime_lock() const { return lock_.get(); }
  // The lock held until the process ends: a native call may still use the terminal.
  void retain_runtime_lock_until_exit();
  // The deadline's timer when there is no scheduler; the window stops it with its own.
  QTimer* deadline_timer() const { return deadline_timer_; }

  // ---- what other parts of the window ask
  bool runtime_lock_owned() const;
  // Lock held, gate open, account connected: trading may call the terminal.
  bool runtime_accepting() const;
  qint64 attempt_id() const { return attempt_id_; }
  bool worker_running() const;
  QThread* connect_worker() const { return worker_.data(); }
  std::size_t running_drain_count() const;
  bool release_after_drain() const { return release_after_drain_; }
  bool retry_pending() const { return pending_retry_.has_value(); }
  bool retry_scheduled() const { return scheduled_retry_.has_value(); }
  std::pair<long long, double> last_connection_request() const { return last_request_; }

 signals:
  // The accounts' rows show a new connection status, and the selection's row is marked anew.
  void account_statuses_changed();
  void selection_marked();
  // An account's cached symbols go (its terminal or login changed), and the
  // active account's symbols are fetched again in the background.
  void account_symbols_forgotten(const std::string& account_key);
  void account_symbols_refresh_wanted();
  // What follows an activation and a fall-back: the Trade History fetched
  // anew, and the chart feed refreshed (the charts reloaded, or forced).
  void history_refresh_wanted();
  void chart_feed_refresh_wanted(bool reload_charts, bool force_reload_charts);
  // For the status bar and the loading overlay of the workspace.
  void status_message(const QString& text, int timeout_ms);
  void loading_shown(const std::string& owner, const std::string& text);
  void loading_hidden(const std::string& owner);

 private:
  struct Attempt {
    long long account_id = 0;
    Json account = Json::object();
    std::string label;
    bool startup = false;
    qint64 started_ms = 0;
    qint64 runtime_epoch = 0;
  };
  struct Retry {
    long long account_id = 0;
    Json account = Json::object();
    std::string label;
    bool startup = false;
    Completion completion;
  };
  struct ScheduledRetry {
    qint64 generation = 0;
    Retry payload;
  };
  // A running consumer thread or a drain of the activity gate.
  struct DrainHandle {
    QPointer<QThread> thread;
    std::shared_ptr<const LocalMetaActivityDrain> gate;
    bool running() const;
    bool same(const DrainHandle& other) const;
  };

  bool _shutting_down() const;
  bool _current_attempt_pending() const;
  void _finish_callback(qint64 attempt_id, bool ok, const std::string& message);
  void _tell(Completion& completion, bool ok, const std::string& message);
  void _set_override(long long account_id, const std::string& state, const std::string& error = {});
  void _log(const std::string& event, const Json& fields);
  void _show_status(const std::string& text, int timeout_ms);
  void _show_overlay(const std::string& text);
  void _hide_overlay(const std::string& text, int timeout_ms);
  void _refresh_accounts_dock();
  void _refresh_connection_indicators();
  void _sync_selection_ui();
  void _sync_accounts_dock();
  LocalMetaChartFeed* _feed() const;
  void _clear_runtime();
  void _set_server_statuses(const std::string& word);
  void _refresh_symbol_ui();
  void _set_title(const Json& record, const std::string& status, const std::string& label);
  void _start_deadline();
  bool _acquire_lock(std::string* reason);
  void _start_worker(qint64 attempt_id, long long account_id, const Json& record);
  std::vector<DrainHandle> _quiesce_local_meta_consumers(const std::string& reason);
  bool _register_local_meta_drain_workers(const std::vector<DrainHandle>& candidates, bool release_after,
                                          const std::string& reason);
  std::vector<DrainHandle> _local_meta_running_drain_workers();
  std::vector<QThread*> _local_meta_tagged_background_consumers() const;
  void _schedule_local_meta_activity_drain_poll(std::shared_ptr<const LocalMetaActivityDrain> drain);
  void _drain_finished(const DrainHandle& handle);
  void _schedule_local_meta_pending_retry(Retry retry);
  void _run_scheduled_retry(qint64 generation);
  void _run_finalize_step(const char* span, const std::function<void()>& step);
  // Starts the account's pollers; when they cannot run, logs it and marks
  // the account's status and the title instead of "Connected".
  Result<bool> start_pollers(long long account_id);
  Json _account_record(long long account_id);
  void _check_symbol_cache_identity(long long account_id, const Json& record);

  Dependencies deps_;
  LocalMetaChartFeed* feed_ = nullptr;
  DaridIzorPollers* pollers_ = nullptr;
  std::string state_ = "idle";
  std::string error_;
  Json overrides_ = Json::object();
  std::unique_ptr<LocalMetaRuntimeLock> lock_;
  QTimer* deadline_timer_ = nullptr;
  qint64 attempt_id_ = 0;
  std::map<qint64, Attempt> contexts_;
  LocalMetaCompletionBook callbacks_;
  std::set<qint64> expired_;
  std::set<qint64> cancelled_;
  std::set<qint64> release_lock_attempts_;
  QPointer<LocalMetaConnectWorker> worker_;
  std::optional<Retry> pending_retry_;
  std::optional<ScheduledRetry> scheduled_retry_;
  qint64 retry_generation_ = 0;
  std::vector<DrainHandle> drains_;
  bool release_after_drain_ = false;
  std::string release_after_drain_reason_;
  std::pair<long long, double> last_request_{0, 0.0};
  qint64 deadline_generation_ = 0;
  std::string algo_warning_account_key_;
  QObject context_;  // context of the lifecycle's connections: none outlives it
};

}  // namespace vantrel
