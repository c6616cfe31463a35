// Connecting the selected remote or broker trade account and tearing its
// runtime down. The relay and gateway connects run on tracked workers;
// each result carries its attempt token and account id, so a result that
// arrives after another connect or after the account was left installs
// nothing and closes whatever session it opened.
#include <QCoreApplication>
#include <QDockWidget>
#include <QMetaObject>
#include <QStatusBar>
#include <QTimer>

#include <algorithm>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/gateway_session_open.h"
#include "application/trading_runtime/positions_monitor.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/general_settings.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/broker_time.h"
#include "ui/accounts/symbol_dock.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/risk_review.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace trade_accounts_connect_cpp {

constexpr const char* CONNECT_LOADING_OWNER = "trade_account:account";
constexpr const char* CONNECT_WORKER_SLOT = "_mt5_connect_worker";
constexpr int WARMUP_CHECK_MS = 150;
constexpr qint64 WARMUP_DEADLINE_MS = 6000;
constexpr int CONNECTED_NOTICE_MS = 3500;
constexpr int FAILED_NOTICE_MS = 9000;
constexpr int ACCOUNT_CHECK_NOTICE_MS = 12000;
constexpr int BROKER_TIME_NOTICE_MS = 15000;
constexpr int NOT_READY_NOTICE_MS = 10000;
constexpr int GATEWAY_RETRY_MS = 1200;
constexpr int RELAY_RETRY_MS = 2500;
constexpr const char* GATEWAY_CONNECT_CANCELLED = "broker gateway connect cancelled";
constexpr const char* CONNECTED_TEXT = "MetaTrader account is connected.";
constexpr const char* WARMING_TEXT = "Broker gateway session is warming up.";
constexpr const char* BROKER_TIME_REQUIRED =
    "Broker time context is required before this broker session can trade.";

std::string session_of(const Json& session) {
  return session.is_string() ? trim(session.get<std::string>()) : std::string();
}

// The mt5.connect command of the relay: (ok, session text, error). The
// fixed saved-login marker stands in for a password, so none travels.
struct RelayConnectOutcome {
  bool ok = false;
  Json session;
  std::string error;
};

RelayConnectOutcome relay_mt5_connect(const TradeRelayEndpoint& at) {
  const Result<Json> connected =
      relay::mt5_connect({at.host, at.port, at.login, RELAY_SAVED_LOGIN_MARKER, at.server, at.token});
  return {connected.ok, connected.data, connected.error};
}

}  // namespace trade_accounts_connect_cpp

using namespace trade_accounts_connect_cpp;

TradeRelayEndpoint resolve_trade_relay_endpoint(const Json& acc, const std::string& desktop_token) {
  TradeRelayEndpoint at;
  at.host = first_text(acc, {"proxy_host", "ip_address"});
  const std::optional<qint64> port = positive_id(acc.is_object() ? acc.value("proxy_port", Json()) : Json());
  at.port = port && *port <= 65535 ? static_cast<int>(*port) : RELAY_DEFAULT_PORT;
  const std::size_t colon = at.host.find(':');
  if (colon != std::string::npos && at.host.find(':', colon + 1) == std::string::npos) {
    const std::string tail = at.host.substr(colon + 1);
    const bool whole = !tail.empty() && std::all_of(tail.begin(), tail.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (whole) {
      const std::string head = at.host.substr(0, colon);
      if (!head.empty()) at.host = head;
      if (tail.size() <= 5) {
        const int number = std::stoi(tail);
        if (number >= 1 && number <= 65535) at.port = number;
      }
    }
  }
  at.token = first_text(acc, {"connection_token", "socket_token", "auth_token", "proxy_token"});
  const std::string url = first_text(acc, {"http_proxy_url", "trade_socket_url", "desktop_socket_url", "relay_url"});
  if (!url.empty()) {
    at.host = url;
    at.port = 443;
    at.token = desktop_token;
  }
  at.login = first_text(acc, {"login", "account_number"});
  at.server = first_text(acc, {"server_name", "broker_server_name"});
  return at;
}

bool TradeAccounts::relay_connect_running() const {
  return connect_worker_ && connect_worker_->isRunning();
}

void TradeAccounts::on_gui(const char* where, std::function<void()> step) {
  const QCoreApplication* app = QCoreApplication::instance();
  if (app && QThread::currentThread() == app->thread()) {
    step();
    return;
  }
  // The window as context: a step queued for a closed window never runs.
  QMetaObject::invokeMethod(
      &d_.owner, [this, where, step = std::move(step)] { (void)guarded(where, step); }, Qt::QueuedConnection);
}

void TradeAccounts::schedule_warmup_check(const std::string& label, long long account_id,
                                          qint64 deadline_ms) {
  QTimer::singleShot(WARMUP_CHECK_MS, &d_.owner, [this, label, account_id, deadline_ms] {
    (void)guarded("_finish_broker_gateway_ready_after_connect",
                  [&] { _finish_broker_gateway_ready_after_connect(label, account_id, deadline_ms); });
  });
}

// The gate keys on the trading selection; the local account id is not a context key.
Result<bool> TradeAccounts::require_broker_time(long long) {
  if (!broker_time_) return Result<bool>::success(true);
  const Result<bool> fetched = broker_time_->require(true);
  if (fetched.ok) return fetched;
  return Failure{fetched.error.empty() ? std::string(BROKER_TIME_REQUIRED) : fetched.error};
}

// ---- selection past the release gate

void TradeAccounts::_select_trade_account(long long local_id) {
  select_cached_trade_account(remote_trade_account_selection_plan(_trade_account_release_gate_flags()), local_id,
                              &CandleStore::get_remote_account_cache, &make_vantrel_remote_key, "remote");
}

void TradeAccounts::_select_broker_account(long long local_id) {
  select_cached_trade_account(broker_trade_account_selection_plan(_trade_account_release_gate_flags()), local_id,
                              &CandleStore::get_broker_account_cache, &make_broker_account_key, "broker");
}

void TradeAccounts::select_cached_trade_account(const TradeAccountGatePlan& plan, long long local_id,
                                                CachedAccountRead read, SelectionKeyMaker key_of,
                                                const std::string& kind) {
  if (!_apply_trade_account_gate_plan(plan)) return;
  const long long id = std::max(0LL, local_id);
  const std::optional<Json> record = id > 0 ? (store_.*read)(id) : std::nullopt;
  if (!record) return _select_trade_account_vantrel();
  _leave_local_meta_runtime(kind + "_selected");
  const std::string key = key_of(id);
  (void)_set_selected_trade_account_state(key);
  const std::string label =
      kind == "broker" ? format_broker_account_label(*record) : format_trade_account_label(*record);
  (void)_set_trade_account_window_title(*record, "", label, kind);
  _refresh_selected_trade_account_symbol_ui();
  _sync_selection_ui(key);
  _connect_selected_trade_account_via_proxy(*record, label);
}

// ---- connect

void TradeAccounts::_connect_selected_trade_account_via_proxy(const Json& acc, const std::string& label) {
  const long long account_id = positive_id(acc.is_object() ? acc.value("id", acc.value("account_id", Json())) : Json())
                                   .value_or(0);
  const bool gateway = !first_text(acc, {"broker_gateway_session_open_url", "session_open_url"}).empty();
  const std::string family = gateway ? "broker" : "remote";
  std::string title = format_trade_account_title_label(acc, label, family);
  if (title.empty()) title = label.empty() ? std::string("Trade Account") : label;
  last_title_label_ = title;
  const auto set_title = [&](std::string_view state) { show_window_title(title, state); };

  const std::string previous = session_of(_mt5_proxy_session());
  const long long previous_account = mt5_proxy_connection().account_id;
  const bool previous_gateway = is_broker_gateway_session(previous);
  const bool drop = !gateway || (previous_gateway && previous_account > 0 && previous_account != account_id);
  if (drop && !previous.empty()) {
    if (previous_gateway) close_broker_gateway_socket(previous);
    set_session(Json(), std::string(), 0, 0);
    (void)store_.set_state("mt5_proxy_session", "");
  }
  if (monitor_) monitor_->stop_live_trades_polling();

  if (relay_connect_running()) {
    if (gateway && connect_worker_gateway_ && connect_worker_account_id_ == account_id) {
      set_title("Opening broker session...");
      return;
    }
    connect_worker_->requestInterruption();
  }

  // The title label is kept in last_title_label_; the overlays name the account by its label.
  const std::string shown = label.empty() ? title : label;
  if (gateway) return start_gateway_connect(acc, shown, account_id);
  start_relay_connect(acc, shown, account_id);
}

void TradeAccounts::start_gateway_connect(const Json& acc, const std::string& label, long long account_id) {
  const std::string title = last_title_label_;
  const auto set_title = [&](std::string_view state) { show_window_title(title, state); };
  const std::string previous = session_of(_mt5_proxy_session());
  const long long previous_account = mt5_proxy_connection().account_id;
  // A live session of this account (or of none recorded) is used again.
  if (is_broker_gateway_session(previous) && (previous_account == 0 || previous_account == account_id) &&
      broker_gateway_socket_connected(previous)) {
    const Json status = _broker_gateway_current_status(previous);
    set_session(Json(previous), std::string(BROKER_GATEWAY_HOST), BROKER_GATEWAY_DEFAULT_PORT, account_id);
    if (_broker_gateway_status_is_trade_ready(status)) {
      set_title("Connected");
      _update_remote_account_runtime_status(account_id, "connected", "connected", CONNECTED_TEXT);
      set_connection_states(std::string("connected"), std::string("connected"));
      _set_broker_gateway_monitor_panels(status, true);
      if (monitor_) monitor_->start_live_trades_monitor();
      return;
    }
    set_title("Warming up...");
    _update_remote_account_runtime_status(account_id, "connected", "connected", WARMING_TEXT);
    _set_broker_gateway_monitor_panels(status, true);
    schedule_warmup_check(title, account_id, d_.clock.wall_ms() + WARMUP_DEADLINE_MS);
    return;
  }
  if (_broker_gateway_auth_reconnect_blocked(account_id)) {
    const std::string message =
        _broker_gateway_user_auth_reject_message(reconnect_->snapshot().auth_reject_last_error);
    set_title("Broker session requires account check");
    _update_remote_account_runtime_status(account_id, "connected", "disconnected", message);
    _show_status_message(message, ACCOUNT_CHECK_NOTICE_MS);
    return;
  }
  std::string missing;
  std::optional<GatewayAccountData> data = gateway_account_data(account_id, missing);
  // The record as selected (a remote record with a session-open URL has no broker record).
  if (!data) data = gateway_account_fields(acc, account_id);
  if (!data->has_credentials()) {
    _on_proxy_connect_finished(false, Json(),
                               _broker_gateway_error_payload(BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX, 0,
                                                             "BROKER_ACCOUNT_METADATA_INCOMPLETE",
                                                             "broker gateway metadata is incomplete"),
                               title, std::string(BROKER_GATEWAY_HOST), BROKER_GATEWAY_DEFAULT_PORT, account_id);
    return;
  }
  set_title("Opening broker session...");
  emit loading_shown(CONNECT_LOADING_OWNER, "Opening broker session for " + label + "...");

  BrokerGatewaySessionPlan plan = gateway_session_plan(*data, primary_chart_symbol());
  plan.reconnect_timeout_s = 10;
  plan.open_timeout_s = 20;
  plan.connect_timeout_s = 20;
  plan.ready_wait_s = 4.0;
  plan.attempts = 2;
  plan.cancelled_error = GATEWAY_CONNECT_CANCELLED;

  const qint64 token = ++gateway_connect_token_;
  (void)reconnect_->advance_token();
  gateway_connect_inflight_ = true;
  gateway_connect_account_id_ = account_id;
  connect_worker_ = start_gateway_session_worker(
      std::move(plan), "BrokerGatewayConnectWorker", CONNECT_WORKER_SLOT, std::string(),
      [this, token, account_id, acc](QThread*, const BrokerGatewaySessionOutcome& out) {
        _finish_broker_gateway_connect(token, account_id, acc, out.ok, out.session_key, out.error,
                                       out.manager_server, out.account_group);
      });
  connect_worker_gateway_ = true;
  connect_worker_account_id_ = account_id;
}

void TradeAccounts::_finish_broker_gateway_connect(qint64 token, long long account_id, const Json& acc,
                                                   bool ok, const std::string& session,
                                                   const std::string& err, const std::string& manager_server,
                                                   const std::string& account_group) {
  const SelectedTradeAccount selection = selection_copy();
  const bool still_selected = (selection.is_broker() || selection.is_remote()) &&
                              (account_id <= 0 || selection.local_account_id == account_id);
  if (token != gateway_connect_token_ || !still_selected) {
    if (ok && is_broker_gateway_session(session) && session != session_of(_mt5_proxy_session()))
      close_broker_gateway_socket(session);
    // A stale attempt still gives up its in-flight mark unless a newer one holds it.
    if (token == gateway_connect_token_) {
      gateway_connect_inflight_ = false;
      gateway_connect_account_id_ = 0;
      emit loading_hidden(CONNECT_LOADING_OWNER);
    }
    return;
  }
  gateway_connect_inflight_ = false;
  gateway_connect_account_id_ = 0;
  Json titled = acc;
  if (acc.is_object() && (!manager_server.empty() || !account_group.empty())) {
    // Only a broker record takes what the session reported; a remote
    // record's server and group stay in the remote cache.
    const bool broker_record = selection.is_broker() && store_.get_broker_account_cache(account_id).has_value();
    Json copy = acc;
    if (!manager_server.empty()) copy["server_name"] = copy["broker_server_name"] = manager_server;
    if (!account_group.empty()) copy["account_type"] = copy["account_group"] = account_group;
    titled = copy;
    if (broker_record) {
      (void)store_.upsert_broker_account_cache(copy);
    } else {
      std::vector<Json> records = store_.list_remote_accounts_cache(Json(1000));
      for (Json& record : records)
        if (record.is_object() && to_int_or(record.value("id", Json()), 0) == account_id) record = copy;
      (void)store_.replace_remote_accounts_cache(records);
    }
  }
  const std::string title = format_trade_account_title_label(titled, last_title_label_, "broker");
  _on_proxy_connect_finished(ok, ok ? Json(session) : Json(), err, title, std::string(BROKER_GATEWAY_HOST), BROKER_GATEWAY_DEFAULT_PORT,
                             account_id);
}

void TradeAccounts::start_relay_connect(const Json& acc, const std::string& label, long long account_id) {
  const std::string title = last_title_label_;
  const auto set_title = [&](std::string_view state) { show_window_title(title, state); };
  const TradeRelayEndpoint at = resolve_trade_relay_endpoint(acc, general_settings::get_desktop_token(store_));
  if (at.host.empty()) {
    set_title("Remote account is not ready");
    _show_status_message(
        "Selected remote account is not ready yet. Open Remote Accounts on the website, then refresh from site.",
        NOT_READY_NOTICE_MS);
    _update_remote_account_runtime_status(account_id, "not_ready", "unknown", "Remote account is not ready yet.");
    return;
  }
  if (at.token.empty()) {
    set_title("Remote account access is not ready");
    _update_remote_account_runtime_status(account_id, "not_ready", "unknown", "Remote account access is not ready.");
    return;
  }
  if (at.login.empty() || at.server.empty()) {
    set_title("Remote account metadata is incomplete");
    _update_remote_account_runtime_status(account_id, "not_ready", "unknown",
                                          "Remote account metadata is incomplete.");
    return;
  }
  set_title("Connecting...");
  emit loading_shown(CONNECT_LOADING_OWNER, "Connecting trade account " + label + "...");
  const qint64 token = ++relay_connect_token_;
  auto worker = std::make_shared<QThread*>(nullptr);
  run_off_thread(
      &d_.owner, "ProxyConnectWorker.run", [at] { return relay_mt5_connect(at); },
      [this, at, token, account_id, title](const Result<RelayConnectOutcome>& answer) {
        guarded("_on_proxy_connect_finished", [&] {
          const RelayConnectOutcome out = answer.ok ? answer.data : RelayConnectOutcome{false, Json(), answer.error};
          finish_relay_connect(token, account_id, out.ok, out.session, out.error, title, at.host, at.port);
        });
      },
      tracked_worker("ProxyConnectWorker", CONNECT_WORKER_SLOT, worker));
  connect_worker_ = *worker;
  connect_worker_gateway_ = false;
  connect_worker_account_id_ = account_id;
}

void TradeAccounts::finish_relay_connect(qint64 token, long long account_id, bool ok, const Json& session,
                                         const std::string& err, const std::string& label,
                                         const std::string& host, int port) {
  const SelectedTradeAccount selection = selection_copy();
  if (token != relay_connect_token_ || !selection.is_remote() ||
      (account_id > 0 && selection.local_account_id != account_id))
    return;  // a relay session holds nothing open on our side
  _on_proxy_connect_finished(ok, session, err, label, host, port, account_id);
}

void TradeAccounts::_on_proxy_connect_finished(bool ok, const Json& session_id, const std::string& err,
                                               const std::string& label, const std::string& host, int port,
                                               long long account_id_in) {
  emit loading_hidden(CONNECT_LOADING_OWNER);
  _show_status_message(ok ? std::string("Trade account connected.")
                          : "Trade account connection failed: " + (err.empty() ? std::string("error") : err),
                       ok ? CONNECTED_NOTICE_MS : FAILED_NOTICE_MS);
  const SelectedTradeAccount selection = selection_copy();
  const long long account_id = selection.local_account_id > 0 ? selection.local_account_id : account_id_in;
  const std::string session = session_of(session_id);
  const bool gateway_session = is_broker_gateway_session(session);
  std::string family = (is_broker_gateway_host(host) || gateway_session) ? "broker" : "remote";
  std::optional<Json> cached;
  if (selection.is_broker()) {
    cached = store_.get_broker_account_cache(account_id);
    family = "broker";
  } else if (selection.is_remote()) {
    cached = store_.get_remote_account_cache(account_id);
    family = "remote";
  }
  const Json record = cached.value_or(Json::object());
  const std::string given = label.empty() ? std::string("Trade Account") : label;
  const std::string title = cached ? format_trade_account_title_label(record, given, family) : given;
  const auto set_title = [&](std::string_view state) { show_window_title(title, state); };
  if (ok) {
    const std::string previous = session_of(_mt5_proxy_session());
    if (!previous.empty() && previous != session && is_broker_gateway_session(previous))
      close_broker_gateway_socket(previous);
    set_session(session.empty() ? Json() : Json(session), host, port, account_id);
    _update_remote_account_runtime_status(account_id, "connected", "connected", CONNECTED_TEXT);
    set_connection_states(std::string("connected"), std::string("connected"));
    if (monitor_) monitor_->reset_reconnect_after_connect();
    _reset_broker_gateway_reconnect_state();
    _reset_broker_gateway_auth_reject_state(account_id);
    (void)store_.set_state("mt5_proxy_host", host);
    (void)store_.set_state("mt5_proxy_port", std::to_string(port));
    (void)store_.set_state("mt5_proxy_session", session.find("::") != std::string::npos ? std::string() : session);
    if (gateway_session) {
      (void)_remember_broker_gateway_reconnect_state(account_id, session);
      const Result<bool> clock_known = require_broker_time(account_id);
      if (!clock_known.ok) {
        Json status = _broker_gateway_current_status(session);
        if (_broker_time_error_is_transient(Json(clock_known.error))) {
          if (first_text(status, {"session_note"}).empty()) status["session_note"] = "Syncing broker time";
          status["session_danger"] = false;
          status["error_message"] = "";
          _set_broker_gateway_monitor_panels(status, true);
        } else {
          if (PositionsMonitor* monitor = monitor_) monitor->set_live_trades_last_error(clock_known.error);
          _update_remote_account_runtime_status(account_id, "connected", "disconnected", clock_known.error);
          set_connection_states(std::string("connected"), std::string("disconnected"));
          status["session_danger"] = true;
          status["error_message"] = clock_known.error;
          _set_broker_gateway_monitor_panels(status, true);
          _show_status_message(clock_known.error, BROKER_TIME_NOTICE_MS);
          set_title("Broker time required");
          if (monitor_) monitor_->refresh_position_tables();
          return;
        }
      }
      const Json status = _broker_gateway_current_status(session);
      if (!_broker_gateway_status_is_trade_ready(status)) {
        set_title("Warming up...");
        _update_remote_account_runtime_status(account_id, "connected", "connected", WARMING_TEXT);
        _set_broker_gateway_monitor_panels(status, true);
        schedule_warmup_check(title, account_id, d_.clock.wall_ms() + WARMUP_DEADLINE_MS);
        return;
      }
      set_title("Connected");
      _set_broker_gateway_monitor_panels(status, true);
    } else {
      set_title("Connected");
      _clear_broker_gateway_monitor_panels();
    }
    if (monitor_) monitor_->start_live_trades_monitor();
    emit connect_finished(true);
    return;
  }

  set_session(Json(), host, port, 0);
  const auto stop_monitor = [&] {
    if (monitor_) monitor_->stop_live_trades_polling();
  };
  if (_broker_gateway_error_is_credentials_required(err) || _broker_gateway_error_is_auth_rejected(err)) {
    const std::string message = _broker_gateway_user_auth_reject_message(err);
    _update_remote_account_runtime_status(account_id, "connected", "disconnected", message);
    (void)_record_broker_gateway_auth_rejected(account_id, err);
    set_connection_states(std::string("connected"), std::string("disconnected"));
    set_title("Broker account check required");
    _show_status_message(message, ACCOUNT_CHECK_NOTICE_MS);
    stop_monitor();
    return;
  }
  if (is_broker_gateway_host(host) || to_lower(err).find("broker gateway") != std::string::npos) {
    const bool retry = _broker_gateway_error_needs_reconnect(err);
    const std::string message =
        retry ? "Broker gateway secure session was superseded during reconnect. Retrying will open a fresh secure "
                "session."
              : "Broker gateway secure session was interrupted. Reconnect the broker account and try again.";
    _update_remote_account_runtime_status(account_id, "connected", "disconnected", message);
    set_connection_states(std::string("connected"), std::string("disconnected"));
    set_title("Broker gateway reconnect required");
    _show_status_message(message, ACCOUNT_CHECK_NOTICE_MS);
    stop_monitor();
    if (PositionsMonitor* monitor = retry ? monitor_ : nullptr)
      monitor->_schedule_trade_proxy_reconnect(GATEWAY_RETRY_MS);
    return;
  }
  const RemoteConnectErrorClass failure = classify_remote_connect_error(Json(err));
  const std::string notice = remote_connect_error_notice(failure);
  _update_remote_account_runtime_status(account_id, failure.container_status, failure.mt5_status, notice);
  set_title(failure.message + " (" + failure.support_code + ")");
  _show_status_message(notice, ACCOUNT_CHECK_NOTICE_MS);
  stop_monitor();
  const bool container_up = failure.container_status == "connected" && failure.mt5_status != "connected";
  set_connection_states(std::string(container_up ? "connected" : "disconnected"), std::string("disconnected"));
  if (failure.container_status == "disconnected" || trade_monitor_error_kind_of_text(err) == "proxy")
    if (monitor_) monitor_->_schedule_trade_proxy_reconnect(RELAY_RETRY_MS);
  emit connect_finished(false);
}

void TradeAccounts::_finish_broker_gateway_ready_after_connect(const std::string& label, long long account_id,
                                                               qint64 deadline_ms) {
  const std::optional<Json> cached = store_.get_broker_account_cache(account_id);
  const Json record = cached.value_or(Json::object());
  const std::string given = label.empty() ? std::string("Trade Account") : label;
  const std::string title = cached ? format_trade_account_title_label(record, given, "broker") : given;
  const TradeConnectionContext installed = mt5_proxy_connection();
  if (account_id > 0 && installed.account_id > 0 && account_id != installed.account_id) return;
  if (!is_broker_gateway_session(installed.session)) return;
  const Json status = _broker_gateway_current_status(installed.session);
  _set_broker_gateway_monitor_panels(status, true);
  if (_broker_gateway_status_is_trade_ready(status)) {
    _reset_broker_gateway_reconnect_state();
    _update_remote_account_runtime_status(account_id > 0 ? account_id : installed.account_id, "connected",
                                          "connected", CONNECTED_TEXT);
    set_connection_states(std::string("connected"), std::string("connected"));
    show_window_title(title, "Connected");
    if (PositionsMonitor* monitor = monitor_) {
      monitor->start_live_trades_monitor();
      monitor->refresh_position_tables();
    }
    return;
  }
  show_window_title(title, "Warming up...");
  if (d_.clock.wall_ms() < deadline_ms) {
    schedule_warmup_check(label, account_id, deadline_ms);
    return;
  }
  // Past the deadline the monitor starts anyway; commands then wait at the
  // gateway's own warm-up gate.
  if (monitor_) monitor_->start_live_trades_monitor();
}

// ---- teardown

void TradeAccounts::_clear_selected_trade_backend_runtime() {
  if (monitor_) monitor_->stop_local_meta_pollers();
  const std::string installed = session_of(_mt5_proxy_session());
  if (is_broker_gateway_session(installed)) close_broker_gateway_socket(installed);
  // Results of connects started before this land nowhere.
  ++gateway_connect_token_;
  ++relay_connect_token_;
  gateway_connect_inflight_ = false;
  gateway_connect_account_id_ = 0;
  (void)reconnect_->advance_token();
  set_session(Json(), _mt5_proxy_host(), _mt5_proxy_port(), 0);
  proxy_status_ = "disconnected";
  mt_status_ = "disconnected";
  _show_trade_statuses();
  // A history request in flight is dropped; a review-only account keeps
  // the rows it shows.
  if (d_.risk_lock._ward_haven_review_mode_active()) {
    if (trade_history_) (void)trade_history_->advance_request_token();
  } else {
    _reset_trade_history_runtime_state();
  }
  if (monitor_) monitor_->stop_live_trades_polling();
}

}  // namespace vantrel
