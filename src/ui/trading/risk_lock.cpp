#include "ui/trading/risk_lock.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <map>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/account_fields.h"
#include "local_meta/history_mirror.h"
#include "local_meta/ward_haven_bridge.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/common/guarded_connect.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/monitor_reads.h"

namespace vantrel {

namespace risk_lock_cpp {

std::optional<long long> whole(const Json& value) {
  if (value.is_null()) return std::nullopt;
  const std::optional<double> number = to_number(value);
  if (!number || !std::isfinite(*number) || std::fabs(*number) > 9.2e18) return std::nullopt;
  return static_cast<long long>(std::trunc(*number));
}

Json member(const Json& row, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (row.is_object() && row.contains(key)) return row.at(key);
  }
  return nullptr;
}

Json snapshot_trades(const Json& snapshot) {
  Json trades = Json::array();
  if (!snapshot.is_object() || !snapshot.contains("trades") || !snapshot.at("trades").is_array())
    return trades;
  for (const Json& trade : snapshot.at("trades")) {
    if (trade.is_object()) trades.push_back(trade);
  }
  return trades;
}

long long sort_time_ms(const Json& row) {
  if (const std::optional<long long> ms = whole(member(row, {"close_time_msc"})); ms && *ms > 0) return *ms;
  return whole(member(row, {"close_time"})).value_or(0) * 1000;
}

std::string login_of(const Json& record) {
  return first_text(record, {"account_number", "account_no", "login"});
}

std::string server_of(const Json& record) {
  return first_text(record, {"server_name", "server"});
}

}  // namespace risk_lock_cpp

// ---- rules

std::string ward_haven_lock_fingerprint(const Json& snapshot) {
  using risk_lock_cpp::member;
  Json trades = Json::array();
  for (const Json& trade : risk_lock_cpp::snapshot_trades(snapshot)) {
    trades.push_back(
        Json::array({member(trade, {"position_id", "id"}), member(trade, {"deal_ticket", "ticket"}),
                     member(trade, {"close_time"}), member(trade, {"profit", "net_profit"})}));
  }
  const Json s = snapshot.is_object() ? snapshot : Json::object();
  return dump_canonical(Json{{"marker", s.value("lock_marker_id", Json())},
                             {"day", s.value("day_start_epoch", Json())},
                             {"risk", s.value("risk_count", Json())},
                             {"trades", trades}});
}

std::string ward_haven_review_row_key(const Json& row) {
  using namespace risk_lock_cpp;
  for (const char* key : {"id", "position_id", "position", "deal_ticket", "ticket"}) {
    if (!row.is_object() || !row.contains(key)) continue;
    const std::optional<long long> value = whole(row.at(key));
    if (value && *value > 0) return std::to_string(*value);
  }
  std::string key;
  bool first = true;
  for (const char* field : {"symbol", "side", "open_time", "close_time", "volume", "profit"}) {
    if (!first) key += "|";
    first = false;
    if (row.is_object() && row.contains(field) && !row.at(field).is_null()) key += to_text(row.at(field));
  }
  return key;
}

Json merge_ward_haven_review_rows(const Json& mirror_rows, const Json& snapshot, long long range_from,
                                  long long range_to) {
  using namespace risk_lock_cpp;
  std::vector<std::string> order;
  std::map<std::string, Json> merged;
  const auto put = [&](const Json& row) {
    const std::string key = ward_haven_review_row_key(row);
    if (!merged.count(key)) order.push_back(key);
    merged[key] = row;
  };
  if (mirror_rows.is_array()) {
    for (const Json& row : mirror_rows) {
      if (row.is_object()) put(row);
    }
  }
  for (const Json& trade : snapshot_trades(snapshot)) {
    const Json row = normalize_ward_haven_trade(trade);
    const long long close = row.value("close_time", 0LL);
    const long long time = close != 0 ? close : row.value("open_time", 0LL);
    if (range_from > 0 && time < range_from) continue;
    if (range_to > 0 && time >= range_to) continue;
    put(row);
  }
  Json rows = Json::array();
  for (const std::string& key : order) rows.push_back(merged.at(key));
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Json& a, const Json& b) { return sort_time_ms(a) > sort_time_ms(b); });
  return rows;
}

QString local_meta_review_mirror_path(const QString& db_path) {
  const QFileInfo info(db_path);
  return QDir(info.absolutePath())
      .filePath(info.completeBaseName() + QStringLiteral(".darid-izor-review.sqlite3"));
}

// ---- the family

RiskLock::RiskLock(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)) {}

RiskLock::~RiskLock() {
  if (mirror_) mirror_->close(0.0);
}

void RiskLock::set_review_owners(DaridIzorLifecycle* lifecycle, QAction* check_day_action,
                                 TradeHistoryFeature* history) {
  lifecycle_ = lifecycle;
  check_day_action_ = check_day_action;
  history_ = history;
}

TradeHistoryDock* RiskLock::_history_dock() const {
  return history_ ? history_->dock() : nullptr;
}

TradeHistoryRefresh* RiskLock::_history_fetch() const {
  TradeHistoryDock* history = _history_dock();
  return history ? history->fetch() : nullptr;
}

Json RiskLock::_history_rows() const {
  return history_ ? history_->rows() : Json::array();
}

std::string RiskLock::_connection_state() const {
  return lifecycle_ ? lifecycle_->connection_state() : std::string("idle");
}

void RiskLock::_init_optional_ward_haven_runtime() {
  available_ = ward_haven_service_available();
  if (!available_) return;
  const QString db = d_.store.db_path().isEmpty() ? config::db_file() : d_.store.db_path();
  mirror_ = std::make_shared<LocalMetaHistoryMirror>(local_meta_review_mirror_path(db));
  timer_ = new QTimer(this);
  timer_->setInterval(WARD_HAVEN_MONITOR_INTERVAL_MS);
  guarded_connect(timer_, &QTimer::timeout, this, "RiskLock._poll_ward_haven_runtime",
                  [this] { _poll_ward_haven_runtime(); });
  const QString folder = ward_haven_runtime_directory();
  if (QFileInfo(folder).isDir()) {
    watcher_ = new QFileSystemWatcher(QStringList{folder}, this);
    QObject::connect(watcher_, &QFileSystemWatcher::directoryChanged, this, [this] {
      QTimer::singleShot(0, this, [this] {
        (void)capture("RiskLock._poll_ward_haven_runtime", [this] { _poll_ward_haven_runtime(); });
      });
    });
  }
}

void RiskLock::_ensure_ward_haven_monitor_for_account(long long account_id) {
  if (!available_ || account_id <= 0) return;
  monitor_account_id_ = account_id;
  if (timer_ && !timer_->isActive()) timer_->start();
}

bool RiskLock::_ward_haven_review_mode_active() const {
  return available_ && review_account_id_ > 0 && to_lower(_connection_state()) == "review_only";
}

Json RiskLock::_account_record(long long account_id) const {
  if (account_id <= 0) return nullptr;
  std::optional<Json> record;
  record = d_.store.get_local_meta_account_cache(account_id);
  return record && record->is_object() ? *record : Json();
}

WardHavenAccountStatus RiskLock::_ward_haven_status_for_local_meta_account(
    const Json& record) const {
  // A never-connected account keeps the placeholder server; the lock on
  // disk names the real one, so look the login up on any server.
  std::string server = risk_lock_cpp::server_of(record);
  if (local_meta_fields::placeholder_server(server)) server.clear();
  return read_ward_haven_account_status(Json(risk_lock_cpp::login_of(record)), server);
}

void RiskLock::_set_check_action(const QString& text, bool visible, bool enabled) {
  QAction* action = check_day_action_.data();
  if (!action) return;
  action->setText(text);
  action->setVisible(visible);
  action->setEnabled(enabled);
}

void RiskLock::_show_status(const QString& text, int duration_ms) {
  Q_EMIT status_message(text, duration_ms);
}

void RiskLock::_poll_ward_haven_runtime() {
  if (!available_) return;
  const long long account_id = review_account_id_ > 0 ? review_account_id_ : monitor_account_id_;
  const Json record = _account_record(account_id);
  if (!record.is_object()) return;
  const WardHavenAccountStatus status = _ward_haven_status_for_local_meta_account(record);
  const bool reviewing = to_lower(_connection_state()) == "review_only";
  if (status.locked) {
    remember_ward_haven_runtime_lock(status);
    const Json snapshot = status.as_snapshot();
    const std::string fingerprint = ward_haven_lock_fingerprint(snapshot);
    const bool changed = fingerprint != fingerprint_;
    fingerprint_ = fingerprint;
    if (!reviewing || review_account_id_ != account_id) {
      _enter_ward_haven_review_only(
          account_id, record, format_local_meta_account_label(record), status,
          "WardHaven locked this account. Trading and MetaTrader reconnect are disabled.");
    } else if (changed) {
      review_snapshot_ = snapshot;
      _queue_local_meta_history_mirror(account_id, record, risk_lock_cpp::snapshot_trades(snapshot),
                                       "ward_haven_snapshot");
      _load_ward_haven_review_history("ward_haven_update");
    }
    return;
  }
  if (reviewing) {
    clear_ward_haven_runtime_lock(Json(risk_lock_cpp::login_of(record)), risk_lock_cpp::server_of(record));
    _set_check_action(QString::fromUtf8(WARD_HAVEN_RESUME_TEXT), true, true);
  }
}

void RiskLock::_queue_local_meta_history_mirror(long long account_id, const Json& record,
                                                          const Json& rows, const std::string& source,
                                                          long long range_from, long long range_to) {
  if (!available_ || !mirror_) return;
  const bool snapshot = to_lower(trim(source)) == "ward_haven_snapshot";
  Json copies = Json::array();
  if (rows.is_array()) {
    for (const Json& row : rows) {
      if (row.is_object()) copies.push_back(snapshot ? normalize_ward_haven_trade(row) : row);
    }
  }
  mirror_->enqueue_upsert(account_id, record.is_object() ? record : Json::object(), copies,
                          source.empty() ? "metatrader" : source, range_from, range_to);
}

void RiskLock::_enter_ward_haven_review_only(long long account_id, const Json& record,
                                                       const std::string& label,
                                                       const std::optional<WardHavenAccountStatus>& status,
                                                       const std::string& message) {
  const bool was_active = _ward_haven_review_mode_active();
  _ensure_ward_haven_monitor_for_account(account_id);
  remember_ward_haven_runtime_lock(status);
  Json kept_rows = Json::array();
  if (!was_active) kept_rows = _history_rows();
  review_account_id_ = account_id;
  review_snapshot_ = status ? status->as_snapshot() : Json::object();
  if (kept_rows.is_array() && !kept_rows.empty())
    _queue_local_meta_history_mirror(account_id, record, kept_rows, "metatrader");
  const Json trades = risk_lock_cpp::snapshot_trades(review_snapshot_);
  if (!trades.empty()) _queue_local_meta_history_mirror(account_id, record, trades, "ward_haven_snapshot");
  if (lifecycle_) {
    lifecycle_->set_connection_state("review_only", message);
    lifecycle_->set_status_override(account_id, Json{{"connection_status", "review_only"},
                                                     {"last_error", message},
                                                     {"last_checked_at", d_.clock.wall_ms() / 1000}});
  }
  if (lifecycle_) lifecycle_->_apply_local_meta_runtime_fallback("ward_haven_locked", message);
  _load_ward_haven_review_history("ward_haven_locked");
  Q_EMIT review_snapshot_taken(review_snapshot_);
  _set_check_action(QString::fromUtf8(WARD_HAVEN_CHECK_DAY_TEXT), true, true);
  Q_EMIT window_title_changed(QString::fromStdString(label + " -> Review-only"));
  Q_EMIT connection_status_changed();
  _show_status(QStringLiteral(
                   "WardHaven is active: trading is disabled. History and Journal Review remain available."),
               15000);
}

void RiskLock::_load_ward_haven_review_history(const std::string& source) {
  if (!_ward_haven_review_mode_active()) return;
  if (read_running_) {
    pending_source_ = source;
    return;
  }
  const long long account_id = review_account_id_;
  Json record = _account_record(account_id);
  if (!record.is_object()) record = Json::object();
  std::pair<long long, long long> range{0, 0};
  if (TradeHistoryDock* history = _history_dock()) range = history->current_range_seconds();
  const long long token = ++request_token_;
  const Json snapshot = review_snapshot_;
  if (!mirror_) {
    Json rows = Json::array();
    for (const Json& trade : risk_lock_cpp::snapshot_trades(snapshot))
      rows.push_back(normalize_ward_haven_trade(trade));
    _apply_ward_haven_review_history(token, true, rows, {}, source);
    return;
  }
  read_running_ = true;
  std::shared_ptr<LocalMetaHistoryMirror> mirror = mirror_;
  run_off_thread(
      this, "RiskLock._WardHavenHistoryReadWorker",
      [mirror, account_id, record, range, snapshot] {
        // Rows queued just before this read (those shown when the lock came) are part of it.
        (void)mirror->wait_written(3.0);
        return merge_ward_haven_review_rows(mirror->read_rows(account_id, record, range.first, range.second),
                                            snapshot, range.first, range.second);
      },
      [this, token, source](const Result<Json>& answer) {
        read_running_ = false;
        _apply_ward_haven_review_history(token, answer.ok, answer.ok ? answer.data : Json::array(),
                                         answer.error, source);
      },
      d_.launch);
}

void RiskLock::_apply_ward_haven_review_history(long long token, bool ok, const Json& rows,
                                                          const std::string& error,
                                                          const std::string& source) {
  if (token != request_token_) return;
  std::string last_error;
  if (!ok) last_error = error.empty() ? "Offline History is unavailable." : error;
  if (ok) {
    Json shown = rows;
    (void)capture("RiskLock._attach_trade_history_traces", [&] {
      TradeLevelTraces* traces = monitor_ ? monitor_->level_traces() : nullptr;
      const std::optional<std::string> key =
          traces ? trade_monitor_key(monitor_, BlankMonitorKey::kept) : std::nullopt;
      if (key) shown = traces->attach_history_traces(rows, *key);
    });
    if (TradeHistoryRefresh* fetch = _history_fetch()) fetch->set_review_rows(shown, {});
  } else if (TradeHistoryRefresh* fetch = _history_fetch()) {
    fetch->set_review_rows(_history_rows(), last_error);
  }
  if (TradeHistoryDock* history = _history_dock()) history->_refresh_trade_history_window(true);
  if (source == "history_export") {
    if (TradeHistoryRefresh* fetch = _history_fetch()) fetch->complete_review_export(ok, last_error);
  }
  if (!pending_source_.empty()) {
    const std::string next = pending_source_;
    pending_source_.clear();
    QTimer::singleShot(0, this, [this, next] {
      (void)capture("RiskLock._load_ward_haven_review_history",
                    [&] { _load_ward_haven_review_history(next); });
    });
  }
}

void RiskLock::_check_ward_haven_new_trading_day() {
  long long account_id = 0;
  const SelectedTradeAccount saved =
      parse_selected_trade_account_state(d_.store.get_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, ""));
  if (saved.is_local_meta()) account_id = saved.local_account_id;
  if (account_id <= 0) account_id = review_account_id_;
  const Json record = _account_record(account_id);
  if (!record.is_object()) return;
  _set_check_action(QStringLiteral("Checking signed WardHaven status..."), true, false);
  const WardHavenAccountStatus status = _ward_haven_status_for_local_meta_account(record);
  if (status.locked) {
    _enter_ward_haven_review_only(account_id, record, format_local_meta_account_label(record), status,
                                  WARD_HAVEN_STILL_LOCKED_MESSAGE);
    return;
  }
  if (!status.installed || !status.verified) {
    _set_check_action(QString::fromUtf8(WARD_HAVEN_CHECK_DAY_TEXT), true, true);
    _show_status(QStringLiteral("WardHaven status could not be verified. MetaTrader was not opened."), 10000);
    return;
  }
  clear_ward_haven_runtime_lock(Json(risk_lock_cpp::login_of(record)), risk_lock_cpp::server_of(record));
  QPointer<RiskLock> alive(this);
  std::function<void(bool ok, const std::string& message)> completion =
      [this, alive](bool ok, const std::string& message) {
        if (alive) _on_ward_haven_day_probe_completed(ok, message);
      };
  if (!lifecycle_) return completion(false, "the Darid-Izor selection is not available");
  lifecycle_->_select_local_meta_account(account_id, false, std::move(completion));
}

void RiskLock::_on_ward_haven_day_probe_completed(bool ok, const std::string& message) {
  if (ok) {
    _on_ward_haven_local_meta_activated(review_account_id_ > 0 ? review_account_id_ : monitor_account_id_);
    _show_status(QStringLiteral("A new trading day was confirmed. Local Meta is available again."), 10000);
    return;
  }
  const long long account_id = review_account_id_ > 0 ? review_account_id_ : monitor_account_id_;
  const Json record = _account_record(account_id);
  if (record.is_object()) {
    const WardHavenAccountStatus status = _ward_haven_status_for_local_meta_account(record);
    if (status.locked) {
      _enter_ward_haven_review_only(account_id, record, format_local_meta_account_label(record), status,
                                    WARD_HAVEN_STILL_LOCKED_MESSAGE);
      return;
    }
  }
  _set_check_action(QString::fromUtf8(WARD_HAVEN_CHECK_DAY_TEXT), true, true);
  _show_status(QStringLiteral("Could not verify a new trading day: ") +
                   QString::fromStdString(message.empty() ? "connection unavailable" : message),
               10000);
}

bool RiskLock::enter_review_if_locked(long long account_id, const Json& record, const std::string& label,
                                      const std::string& message) {
  if (!feature_available()) return false;
  _ensure_ward_haven_monitor_for_account(account_id);
  const WardHavenAccountStatus status = _ward_haven_status_for_local_meta_account(record);
  if (!status.locked) return false;
  _enter_ward_haven_review_only(account_id, record, label, status, message);
  return true;
}

void RiskLock::_on_ward_haven_local_meta_activated(long long account_id) {
  _ensure_ward_haven_monitor_for_account(account_id);
  if (available_) {
    const Json record = _account_record(account_id);
    if (record.is_object())
      clear_ward_haven_runtime_lock(Json(risk_lock_cpp::login_of(record)), risk_lock_cpp::server_of(record));
  }
  if (account_id == review_account_id_) {
    review_account_id_ = 0;
    review_snapshot_ = Json::object();
  }
  fingerprint_.clear();
  _set_check_action(QString::fromUtf8(WARD_HAVEN_CHECK_DAY_TEXT), false, false);
}

void RiskLock::shutdown(double timeout_s) {
  if (timer_) timer_->stop();
  if (mirror_) mirror_->close(timeout_s);
}

}  // namespace vantrel
