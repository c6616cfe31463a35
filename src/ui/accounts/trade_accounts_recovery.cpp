// Bringing a broker account's gateway session back without the user: in
// the background, one attempt at a time under a watchdog (five fast ones,
// then silent ones every minute), and blocking, right before a command.
// Both open through the routine the user's connect uses, under the same
// lock, so no two sessions of the window are ever opened at once.
#include <QCoreApplication>
#include <QMetaObject>
#include <QMutexLocker>
#include <QRecursiveMutex>
#include <QTimer>
#include <QWidget>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/gateway_session_open.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/common/background_threads.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace trade_accounts_recovery_cpp {

constexpr const char* RECOVERY_WORKER_SLOT = "_broker_gateway_reconnect_worker";
constexpr int RECOVERY_ATTEMPT_TIMEOUT_MS = 5000;
constexpr int BLOCKING_WAIT_STEP_MS = 50;
constexpr int BLOCKING_WAIT_STEPS = 160;  // 8.0 s
constexpr const char* NO_ACCOUNT_ID = "broker account id is not available";
constexpr const char* NO_ACCOUNT_RECORD = "broker account metadata is not available";
constexpr const char* RECOVERY_BROKER_TIME_REQUIRED =
    "Broker time context is required before this broker session can trade.";

std::string recovery_session_text(const Json& session) {
  return session.is_string() ? trim(session.get<std::string>()) : std::string();
}

std::string recovery_untrimmed(const Json& record, std::initializer_list<const char*> keys) {
  if (!record.is_object()) return {};
  for (const char* key : keys) {
    const auto it = record.find(key);
    if (it != record.end() && it->is_string() && !it->get<std::string>().empty()) return it->get<std::string>();
  }
  return {};
}

std::string incomplete_metadata_error() {
  return _broker_gateway_error_payload(BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX, 0,
                                       "BROKER_ACCOUNT_METADATA_INCOMPLETE", "broker gateway metadata is incomplete");
}

bool live_gateway_session(const std::string& session) {
  return is_broker_gateway_session(session) && broker_gateway_socket_connected(session);
}

// The window's own session recovery, the one the trade-command wrappers
// ask for after a command failed for want of a fresh session.
class WindowGatewayRecovery final : public BrokerGatewayRecovery {
 public:
  explicit WindowGatewayRecovery(TradeAccounts& accounts) : accounts_(accounts) {}
  Result<TradeConnectionContext> reconnect_broker_gateway_blocking(long long account_id, const std::string& symbol,
                                                                   bool update_ui) override {
    return accounts_._reconnect_broker_gateway_blocking(account_id, symbol, update_ui);
  }

 private:
  TradeAccounts& accounts_;
};

}  // namespace trade_accounts_recovery_cpp

using namespace trade_accounts_recovery_cpp;

std::shared_ptr<BrokerGatewayRecovery> make_window_gateway_recovery(TradeAccounts& accounts) {
  return std::make_shared<WindowGatewayRecovery>(accounts);
}

TradeAccounts::GatewayAccountData TradeAccounts::gateway_account_fields(const Json& record,
                                                                        long long account_id) {
  GatewayAccountData data;
  data.account_id = account_id;
  data.record = record;
  data.session_open_url = first_text(record, {"broker_gateway_session_open_url", "session_open_url"});
  data.broker_slug = first_text(record, {"broker_slug"});
  data.login = first_text(record, {"login", "account_number"});
  data.broker_email = first_text(record, {"broker_email"});
  data.broker_password = recovery_untrimmed(record, {"broker_password", "password"});
  return data;
}

std::optional<TradeAccounts::GatewayAccountData> TradeAccounts::gateway_account_data(long long account_id,
                                                                                     std::string& error) {
  const std::optional<Json> record = store_.get_broker_account_cache(account_id);
  if (!record || !record->is_object()) {
    error = NO_ACCOUNT_RECORD;
    return std::nullopt;
  }
  return gateway_account_fields(*record, account_id);
}

BrokerGatewaySessionPlan TradeAccounts::gateway_session_plan(const GatewayAccountData& data,
                                                             const std::string& symbol) {
  BrokerGatewaySessionPlan plan;
  plan.session_open_url = data.session_open_url;
  plan.client_token = general_settings::get_desktop_token(store_);
  plan.client_instance_id = general_settings::get_broker_gateway_client_instance_id(store_);
  plan.broker_slug = data.broker_slug;
  plan.login = data.login;
  plan.broker_email = data.broker_email;
  plan.broker_password = data.broker_password;
  const std::string upper = to_upper(trim(symbol));
  plan.symbol = upper.empty() ? std::string(BROKER_GATEWAY_DEFAULT_STREAM_SYMBOL) : upper;
  plan.reconnect_metadata = _load_broker_gateway_reconnect_state(data.account_id);
  return plan;
}

QThread* TradeAccounts::start_gateway_session_worker(BrokerGatewaySessionPlan plan, const char* name,
                                                     const char* slot, const std::string& keep,
                                                     GatewayOutcomeDelivery deliver) {
  std::shared_ptr<QRecursiveMutex> lock = reconnect_lock_;
  QPointer<QWidget> guard(&d_.owner);
  auto worker = std::make_shared<QThread*>(nullptr);
  run_off_thread(
      &d_.owner, std::string(name) + ".run",
      [lock, guard, keep, plan = std::move(plan)]() mutable {
        QThread* self = QThread::currentThread();
        plan.cancelled = [self] { return self->isInterruptionRequested(); };
        BrokerGatewaySessionOutcome out;
        {
          QMutexLocker held(lock.get());
          out = open_or_resume_broker_gateway_session(plan);
        }
        if (!guard && out.ok && out.session_key != keep) close_broker_gateway_socket(out.session_key);
        return out;
      },
      [this, name, worker, deliver = std::move(deliver)](const Result<BrokerGatewaySessionOutcome>& answer) {
        (void)guarded(std::string(name) + ".finished", [&] {
          BrokerGatewaySessionOutcome out = answer.data;
          if (!answer.ok) out.error = answer.error;
          deliver(*worker, out);
        });
      },
      tracked_worker(name, slot, worker));
  return *worker;
}

std::function<void(std::function<void()>)> TradeAccounts::tracked_worker(const char* name, const char* slot,
                                                                         std::shared_ptr<QThread*> started) {
  return [this, name, slot, started](std::function<void()> body) {
    *started = d_.threads.start(name, std::move(body), slot);
  };
}

// ---- background recovery

void TradeAccounts::_maybe_start_broker_gateway_reconnect(long long account_id_in,
                                                          const std::string& symbol_in) {
  const long long account_id = commands_->_resolve_proxy_mapping_account_id(account_id_in);
  const std::string current = recovery_session_text(_mt5_proxy_session());
  const Json current_status = _broker_gateway_current_status(current);
  if (live_gateway_session(current) && _broker_gateway_status_is_active(current_status)) {
    _reset_broker_gateway_reconnect_state();
    return;
  }
  if (account_id > 0 && _broker_gateway_auth_reconnect_blocked(account_id)) return;
  if (gateway_connect_inflight_ || relay_connect_running() || reconnect_inflight_) return;
  const BrokerGatewayReconnectState::Snapshot state = reconnect_->snapshot();
  if (d_.clock.wall_ms() < state.next_ms) return;

  const bool silent = state.exhausted;
  int number = 0;
  if (!silent) {
    number = state.attempt + 1;
    if (number > BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS) {
      // Marks the fast attempts used up, the danger shown, the next in a minute.
      _broker_gateway_reconnect_failed(state.last_error, BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS, false,
                                       current_status, BROKER_GATEWAY_RECOVERY_SILENT_DELAY_MS);
      return;
    }
    reconnect_->set_attempt(number);  // also clears the next time
    _set_broker_gateway_monitor_panels(_broker_gateway_recovery_monitor_status(current_status), true);
  }
  if (account_id <= 0) return _broker_gateway_reconnect_failed(NO_ACCOUNT_ID, number, silent, current_status);
  std::string missing;
  const std::optional<GatewayAccountData> data = gateway_account_data(account_id, missing);
  if (!data) return _broker_gateway_reconnect_failed(missing, number, silent, current_status);
  if (data->session_open_url.empty() || !data->has_credentials()) {
    (void)_record_broker_gateway_auth_rejected(account_id, incomplete_metadata_error(), current_status);
    return;
  }

  const std::string symbol = trim(symbol_in).empty() ? primary_chart_symbol() : symbol_in;
  BrokerGatewaySessionPlan plan = gateway_session_plan(*data, symbol);
  plan.previous_session = current;
  // The watchdog, not a request's own equal time-out, ends a hanging
  // attempt: with both at 5 s a busy GUI thread let the request win.
  const double past_watchdog_s = RECOVERY_ATTEMPT_TIMEOUT_MS / 1000.0 + 1.0;
  plan.reconnect_timeout_s = plan.open_timeout_s = plan.connect_timeout_s = past_watchdog_s;
  const Json live = broker_gateway_session_reconnect_metadata(current);
  if (!first_text(live, {"reconnect_token"}).empty()) plan.reconnect_metadata = live;

  const qint64 generation = reconnect_->advance_token();
  reconnect_inflight_ = true;
  QThread* worker = start_gateway_session_worker(
      std::move(plan), "BrokerGatewayReconnectWorker", RECOVERY_WORKER_SLOT, current,
      [this, generation, account_id, number, silent, current, current_status](QThread* self,
                                                                               const BrokerGatewaySessionOutcome& out) {
        if (reconnect_worker_ == self) {
          reconnect_inflight_ = false;
          reconnect_worker_ = nullptr;
        }
        finish_gateway_recovery(generation, account_id, number, silent, current, current_status, out.ok,
                                out.session_key, out.error);
      });
  reconnect_worker_ = worker;
  QTimer::singleShot(
      RECOVERY_ATTEMPT_TIMEOUT_MS, &d_.owner, [this, generation, worker, number, silent, current_status] {
        guarded("_broker_gateway_reconnect_watchdog",
                [&] { gateway_recovery_timed_out(generation, worker, number, silent, current_status); });
      });
}

void TradeAccounts::finish_gateway_recovery(qint64 generation, long long account_id, int attempt, bool silent,
                                            const std::string& previous, const Json& previous_status, bool ok,
                                            const std::string& session, const std::string& err) {
  const std::string current = recovery_session_text(_mt5_proxy_session());
  if (generation != reconnect_->snapshot().token) {
    // Late or superseded: its session is nobody's.
    if (ok && !session.empty() && session != current) close_broker_gateway_socket(session);
    return;
  }
  if (!ok) {
    if (_broker_gateway_error_is_credentials_required(err) || _broker_gateway_error_is_auth_rejected(err)) {
      if (_record_broker_gateway_auth_rejected(account_id, err, previous_status)) return;
      _broker_gateway_reconnect_failed(_broker_gateway_user_auth_reject_message(err), attempt, false,
                                       previous_status, BROKER_GATEWAY_RECOVERY_FAST_DELAY_MS);
      return;
    }
    _broker_gateway_reconnect_failed(err.empty() ? std::string("broker gateway reconnect failed") : err, attempt,
                                     silent, previous_status);
    return;
  }
  adopt_recovered_session(previous, session, account_id);
  _set_broker_gateway_monitor_panels(_broker_gateway_current_status(session), true);
  set_connection_states(std::string("connected"), std::string("connected"));
  schedule_live_trades_poll_soon();
}

void TradeAccounts::gateway_recovery_timed_out(qint64 generation, QThread* worker, int attempt, bool silent,
                                               const Json& previous_status) {
  if (reconnect_->snapshot().token != generation || !reconnect_inflight_ || reconnect_worker_ != worker) return;
  // The late result goes stale; the worker ends by itself, and the next
  // attempt's worker waits for the lock until it has.
  (void)reconnect_->advance_token();
  reconnect_inflight_ = false;
  reconnect_worker_ = nullptr;
  std::optional<qint64> delay;
  if (!silent && attempt < BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS) delay = 0;
  _broker_gateway_reconnect_failed("broker gateway reconnect attempt timed out", attempt, silent, previous_status,
                                   delay);
  schedule_live_trades_poll_soon();
}

void TradeAccounts::adopt_recovered_session(const std::string& previous, const std::string& session,
                                            long long account_id) {
  if (is_broker_gateway_session(previous) && previous != session) close_broker_gateway_socket(previous);
  set_session(session.empty() ? Json() : Json(session), std::string(BROKER_GATEWAY_HOST), BROKER_GATEWAY_DEFAULT_PORT, account_id);
  _reset_broker_gateway_reconnect_state();
  _reset_broker_gateway_auth_reject_state(account_id);
  (void)store_.set_state("mt5_proxy_host", std::string(BROKER_GATEWAY_HOST));
  (void)store_.set_state("mt5_proxy_port", std::to_string(BROKER_GATEWAY_DEFAULT_PORT));
  (void)store_.set_state("mt5_proxy_session", session);
  (void)_remember_broker_gateway_reconnect_state(account_id, session);
}

void TradeAccounts::schedule_live_trades_poll_soon() {
  // The monitor's commands guard themselves.
  QTimer::singleShot(0, &d_.owner, [this] {
    if (monitor_) monitor_->schedule_live_trades_poll(true);
  });
}

// ---- blocking recovery, any thread

Result<TradeConnectionContext> TradeAccounts::_reconnect_broker_gateway_blocking(long long account_id_in,
                                                                                 const std::string& symbol_in,
                                                                                 bool update_ui) {
  const long long account_id = commands_->_resolve_proxy_mapping_account_id(account_id_in);
  if (account_id <= 0) return Failure{NO_ACCOUNT_ID};
  if (_broker_gateway_auth_reconnect_blocked(account_id))
    return Failure{_broker_gateway_user_auth_reject_message(reconnect_->snapshot().auth_reject_last_error)};
  const auto installed_live = [&]() -> std::optional<TradeConnectionContext> {
    TradeConnectionContext c = mt5_proxy_connection();
    if (!live_gateway_session(c.session)) return std::nullopt;
    if (c.host.empty()) c.host = std::string(BROKER_GATEWAY_HOST);
    if (c.port <= 0) c.port = BROKER_GATEWAY_DEFAULT_PORT;
    return c;
  };
  if (gateway_connect_inflight_ || reconnect_inflight_) {
    for (int step = 0; step < BLOCKING_WAIT_STEPS && (gateway_connect_inflight_ || reconnect_inflight_); ++step) {
      if (auto live = installed_live()) return Result<TradeConnectionContext>::success(*live);
      QThread::msleep(BLOCKING_WAIT_STEP_MS);
    }
    if (auto live = installed_live()) return Result<TradeConnectionContext>::success(*live);
    if (gateway_connect_inflight_ || reconnect_inflight_) return Failure{"broker gateway secure session is connecting"};
  }
  std::shared_ptr<QRecursiveMutex> lock = reconnect_lock_;
  QMutexLocker held(lock.get());
  if (auto live = installed_live()) return Result<TradeConnectionContext>::success(*live);
  const std::string previous = mt5_proxy_connection().session;
  if (is_broker_gateway_session(previous)) {
    const Result<Json> probed = broker_gateway_probe_status(previous, 5.0);
    if (probed.ok && _broker_gateway_status_is_active(probed.data))
      if (auto live = installed_live()) return Result<TradeConnectionContext>::success(*live);
  }
  std::string missing;
  const std::optional<GatewayAccountData> data = gateway_account_data(account_id, missing);
  if (!data) return Failure{missing};
  if (data->session_open_url.empty() || !data->has_credentials()) {
    const std::string error = incomplete_metadata_error();
    (void)_record_broker_gateway_auth_rejected(account_id, error);
    return Failure{_broker_gateway_user_auth_reject_message(error)};
  }
  std::string symbol = symbol_in;
  const QCoreApplication* app = QCoreApplication::instance();
  if (trim(symbol).empty() && app && QThread::currentThread() == app->thread())
    symbol = primary_chart_symbol();
  BrokerGatewaySessionPlan plan = gateway_session_plan(*data, symbol);
  plan.probe_timeout_s = 0;  // probed above
  plan.reconnect_timeout_s = 8;
  plan.open_timeout_s = 20;
  plan.connect_timeout_s = 20;
  plan.ready_wait_s = 4.0;
  const BrokerGatewaySessionOutcome out = open_or_resume_broker_gateway_session(plan);
  if (broker_gateway_reconnect_refusal_is_final(out.reconnect_refusal))
    _clear_broker_gateway_reconnect_state(account_id);
  if (!out.ok) {
    if (out.open_failed &&
        (_broker_gateway_error_is_credentials_required(out.error) || _broker_gateway_error_is_auth_rejected(out.error))) {
      (void)_record_broker_gateway_auth_rejected(account_id, out.error);
      return Failure{_broker_gateway_user_auth_reject_message(out.error)};
    }
    return Failure{out.error.empty() ? std::string("broker gateway socket reconnect failed") : out.error};
  }
  if (!out.manager_server.empty() || !out.account_group.empty()) {
    Json copy = data->record;
    if (!out.manager_server.empty()) copy["server_name"] = copy["broker_server_name"] = out.manager_server;
    if (!out.account_group.empty()) copy["account_type"] = copy["account_group"] = out.account_group;
    (void)store_.upsert_broker_account_cache(copy);
  }
  adopt_recovered_session(previous, out.session_key, account_id);
  const Result<bool> clock_known = require_broker_time(account_id);
  if (!clock_known.ok) {
    Json status = broker_gateway_connection_status(out.session_key);
    if (_broker_time_error_is_transient(Json(clock_known.error))) {
      if (first_text(status, {"session_note"}).empty()) status["session_note"] = "Syncing broker time";
      status["session_danger"] = false;
      status["error_message"] = "";
      on_gui("_set_broker_gateway_monitor_panels", [this, status] { _set_broker_gateway_monitor_panels(status, true); });
    } else {
      const std::string message = clock_known.error.empty() ? std::string(RECOVERY_BROKER_TIME_REQUIRED) : clock_known.error;
      status["session_danger"] = true;
      status["error_message"] = message;
      on_gui("_set_broker_gateway_monitor_panels", [this, status, message] {
        PositionsMonitor* positions = monitor_;
        if (positions) positions->set_live_trades_last_error(message);
        set_connection_states(std::string("connected"), std::string("disconnected"));
        _set_broker_gateway_monitor_panels(status, true);
        if (positions) positions->refresh_position_tables();
      });
      return Failure{message};
    }
  }
  if (update_ui) {
    on_gui("_broker_gateway_recovered", [this, account_id, record = data->record] {
      _update_remote_account_runtime_status(account_id, "connected", "connected", "MetaTrader account is connected.");
      set_connection_states(std::string("connected"), std::string("connected"));
      (void)_set_trade_account_window_title(record, "Connected", format_broker_account_label(record), "broker");
      QTimer::singleShot(0, &d_.owner, [this] {
        if (monitor_) monitor_->start_live_trades_monitor();
      });
    });
  }
  TradeConnectionContext context;
  context.host = std::string(BROKER_GATEWAY_HOST);
  context.port = BROKER_GATEWAY_DEFAULT_PORT;
  context.session = out.session_key;
  context.account_id = account_id;
  return Result<TradeConnectionContext>::success(context);
}

// ---- ownership, discard, ensure

bool TradeAccounts::_broker_gateway_session_matches_account(const std::string& session_in,
                                                            long long account_id_in) {
  const std::string session = trim(session_in);
  if (session.empty() || !is_broker_gateway_session(session)) return false;
  const long long account_id = commands_->_resolve_proxy_mapping_account_id(account_id_in);
  if (account_id <= 0) return true;
  const TradeConnectionContext installed = mt5_proxy_connection();
  if (session == trim(installed.session) && installed.account_id > 0 && installed.account_id != account_id)
    return false;
  const std::optional<Json> record = store_.get_broker_account_cache(account_id);
  const std::string expected =
      record ? first_text(*record, {"login", "account_number", "account_no"}) : std::string();
  if (expected.empty()) return true;
  const Json status = broker_gateway_connection_status(session);
  const std::string actual = first_text(status, {"trading_account", "account"});
  return actual.empty() || actual == expected;
}

void TradeAccounts::_discard_broker_gateway_session_if_current(const std::string& session_in) {
  const std::string session = trim(session_in);
  close_broker_gateway_socket(session);
  const std::string current = trim(mt5_proxy_connection().session);
  if (!current.empty() && current != session) return;
  set_session(Json(), std::string(), 0, 0);
  (void)store_.set_state("mt5_proxy_session", "");
}

Result<TradeConnectionContext> TradeAccounts::ensure_broker_gateway_socket_connected(
    const std::string& host, long long port, const std::string& session, long long account_id,
    const std::string& symbol, bool update_ui) {
  const TradeConnectionContext given{host, port, session, account_id};
  if (!selection_copy().is_broker()) return Result<TradeConnectionContext>::success(given);
  std::optional<TradeConnectionContext> candidate;
  const TradeConnectionContext installed = mt5_proxy_connection();
  if (live_gateway_session(installed.session)) {
    candidate = installed;
  } else if (live_gateway_session(trim(session))) {
    candidate = TradeConnectionContext{host, port, trim(session), account_id};
  }
  if (!candidate) return _reconnect_broker_gateway_blocking(account_id, symbol, update_ui);
  if (candidate->host.empty()) candidate->host = std::string(BROKER_GATEWAY_HOST);
  if (candidate->port <= 0) candidate->port = BROKER_GATEWAY_DEFAULT_PORT;
  if (!_broker_gateway_session_matches_account(candidate->session, account_id)) {
    _discard_broker_gateway_session_if_current(candidate->session);
    return _reconnect_broker_gateway_blocking(account_id, symbol, update_ui);
  }
  const Result<bool> clock_known = require_broker_time(commands_->_resolve_proxy_mapping_account_id(account_id));
  if (clock_known.ok || _broker_time_error_is_transient(Json(clock_known.error)))
    return Result<TradeConnectionContext>::success(*candidate);
  if (_broker_gateway_error_is_account_scope(clock_known.error)) {
    _discard_broker_gateway_session_if_current(candidate->session);
    return _reconnect_broker_gateway_blocking(account_id, symbol, update_ui);
  }
  return Failure{clock_known.error};
}

}  // namespace vantrel
