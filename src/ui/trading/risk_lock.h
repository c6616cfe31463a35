#pragma once
// Review-only mode: when the risk-lock product has locked a Darid-Izor
// account for the trading day, the window keeps that account out of the
// terminal and out of trading but shows its closed trades from the offline
// history mirror and the lock's own trade list, and offers a check for a
// new trading day. Inert unless the product is provisioned on the machine.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "core/async.h"
#include "core/json.h"
#include "ui/common/darid_izor_lifecycle_parts.h"
#include "ui/common/risk_review.h"
#include "ui/journal/review_snapshot_source.h"

class QAction;
class QFileSystemWatcher;
class QTimer;

namespace vantrel {

class CandleStore;
class Clock;
class LocalMetaHistoryMirror;
class DaridIzorLifecycle;
class PositionsMonitor;
class TradeHistoryDock;
class TradeHistoryFeature;
class TradeHistoryRefresh;
struct WardHavenAccountStatus;

inline constexpr int WARD_HAVEN_MONITOR_INTERVAL_MS = 5000;
inline constexpr const char* WARD_HAVEN_CHECK_DAY_TEXT = "Check for new trading day";
inline constexpr const char* WARD_HAVEN_RESUME_TEXT = "Resume Local Meta";
inline constexpr const char* WARD_HAVEN_STILL_LOCKED_MESSAGE =
    "The current WardHaven trading-day lock is still active.";

// The fingerprint of a lock: its marker, day, risk count and trades.
std::string ward_haven_lock_fingerprint(const Json& snapshot);
// The merge key of a review row: its first positive identifier, else its trade fields.
std::string ward_haven_review_row_key(const Json& row);
// Mirror rows and snapshot trades merged, the snapshot's within the range, newest first.
Json merge_ward_haven_review_rows(const Json& mirror_rows, const Json& snapshot, long long range_from,
                                  long long range_to);
// The review file beside the database file: "<stem>.darid-izor-review.sqlite3".
QString local_meta_review_mirror_path(const QString& db_path);

class RiskLock : public QObject, public DaridIzorReview, public ReviewSnapshotSource, public RiskReview {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    const Clock& clock;
    // Starts the offline history read; empty: the global pool.
    Launcher launch;
  };
  explicit RiskLock(Dependencies dependencies, QObject* parent = nullptr);
  ~RiskLock() override;

  void _init_optional_ward_haven_runtime();
  void _ensure_ward_haven_monitor_for_account(long long account_id);
  void _poll_ward_haven_runtime() override;
  void _queue_local_meta_history_mirror(long long account_id, const Json& record, const Json& rows,
                                        const std::string& source = "metatrader", long long range_from = 0,
                                        long long range_to = 0) override;
  bool _ward_haven_review_mode_active() const override;
  void _load_ward_haven_review_history(const std::string& source = "review_only") override;
  void _apply_ward_haven_review_history(long long token, bool ok, const Json& rows, const std::string& error,
                                        const std::string& source);
  WardHavenAccountStatus _ward_haven_status_for_local_meta_account(const Json& record) const;
  void _enter_ward_haven_review_only(long long account_id, const Json& record, const std::string& label,
                                     const std::optional<WardHavenAccountStatus>& status,
                                     const std::string& message);
  void _check_ward_haven_new_trading_day();
  void _on_ward_haven_day_probe_completed(bool ok, const std::string& message);
  void _on_ward_haven_local_meta_activated(long long account_id) override;
  // A Darid-Izor account about to connect: when the feature runs and the
  // account is locked, review-only is entered with the message instead.
  bool enter_review_if_locked(long long account_id, const Json& record, const std::string& label,
                              const std::string& message) override;
  // At the window's close: the timer stops, the mirror closes within the time-out.
  void shutdown(double timeout_s = 1.5);

  bool feature_available() const override { return available_; }
  LocalMetaHistoryMirror* mirror() const { return mirror_.get(); }
  QTimer* monitor_timer() const { return timer_; }
  long long monitor_account_id() const { return monitor_account_id_; }
  long long review_account_id() const { return review_account_id_; }
  const Json& review_snapshot() const override { return review_snapshot_; }
  const std::string& monitor_fingerprint() const { return fingerprint_; }
  bool history_read_running() const { return read_running_; }
  long long history_request_token() const { return request_token_; }

  // The monitor whose level traces the review rows get, built after the
  // lock; none until then: the rows are shown as read.
  void set_positions_monitor(PositionsMonitor* monitor) { monitor_ = monitor; }
  // The Darid-Izor lifecycle whose state the mode reads and sets and whose
  // selection checks the lock again, the menu's "Check for new trading day"
  // action, and the Trade History feature that shows the review rows, all
  // built after the lock; until then (or with one gone) the state reads
  // "idle", review entry leaves it as it is, the fallback is not applied,
  // the selection answers it is not available, the action is not touched,
  // the history has no rows and an open range, and nothing is shown.
  void set_review_owners(DaridIzorLifecycle* lifecycle, QAction* check_day_action,
                         TradeHistoryFeature* history);

 Q_SIGNALS:
  void status_message(const QString& text, int timeout_ms);
  // "<label> -> Review-only" for the window's title.
  void window_title_changed(const QString& title);
  // The lock's snapshot of a locked account, for the journal's review.
  void review_snapshot_taken(const vantrel::Json& snapshot);
  // The connection indicators have a new state to show.
  void connection_status_changed();

 private:
  Json _account_record(long long account_id) const;
  void _set_check_action(const QString& text, bool visible, bool enabled);
  void _show_status(const QString& text, int duration_ms);
  std::string _connection_state() const;
  // The history's dock, built after the feature; null: none.
  TradeHistoryDock* _history_dock() const;
  TradeHistoryRefresh* _history_fetch() const;
  Json _history_rows() const;

  Dependencies d_;
  PositionsMonitor* monitor_ = nullptr;
  QPointer<DaridIzorLifecycle> lifecycle_;
  QPointer<QAction> check_day_action_;
  QPointer<TradeHistoryFeature> history_;
  bool available_ = false;
  std::shared_ptr<LocalMetaHistoryMirror> mirror_;
  QTimer* timer_ = nullptr;
  QFileSystemWatcher* watcher_ = nullptr;
  long long monitor_account_id_ = 0;
  long long review_account_id_ = 0;
  Json review_snapshot_ = Json::object();
  std::string fingerprint_;
  bool read_running_ = false;
  long long request_token_ = 0;
  std::string pending_source_;
};

}  // namespace vantrel
