/*
 * Answers broker-time questions for the selected trade account by joining a scope, built by
 * scope(), with the context memory in contexts_. On the GUI thread the selection is read from the
 * accounts and a copy kept in last_scope_; on another thread that copy stands in for it. The
 * question methods here pass a scope and an account key on to contexts_, except remembered(),
 * which looks up the key alone.
 */
#include "ui/accounts/broker_time.h"

#include <QCoreApplication>
#include <QThread>

#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/attempt.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "desktop_api/broker_gateway_socket.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

namespace broker_time_cpp {

// False as well while no application object exists, so scope() then answers with the stored copy.
bool broker_time_on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

}  // namespace broker_time_cpp

BrokerTime::BrokerTime(Dependencies deps)
    : d_(std::move(deps)),
      contexts_(
          system_clock(),
          [](const std::string& session, const std::string& symbol) {
            return broker_gateway_stream_snapshot(session, symbol);
          },
          [](const relay::RelayEndpoint& endpoint, bool force) {
            return relay::broker_time(endpoint, force);
          }) {}

BrokerTimeScope BrokerTime::scope() {
  TradeAccounts& accounts = d_.accounts;
  BrokerTimeScope scope;
  if (broker_time_cpp::broker_time_on_gui_thread()) {
    (void)capture("BrokerTime._broker_time_scope", [&] {
      const SelectedTradeAccount selection = accounts._selected_trade_account_ref();
      scope.broker_account = selection.is_broker();
      scope.local_meta_account = selection.is_local_meta();
      scope.selected_key = selection.key;
      if (selection.can_trade() && !selection.key.empty())
        scope.monitor_key = "trade-account:" + selection.key;
      scope.primary_symbol = accounts.primary_chart_symbol();
      scope.zone_id = _trade_display_time_zone_id(d_.store);
    });
    // Stored before session, host and port are filled in: those three are read anew below on
    // whichever thread asks, after this lock has been let go.
    std::lock_guard lock(scope_mutex_);
    last_scope_ = scope;
  } else {
    std::lock_guard lock(scope_mutex_);
    scope = last_scope_;
  }
  // The session fields are read under the family's own lock.
  const Json session = accounts._mt5_proxy_session();
  scope.session = session.is_string() ? session.get<std::string>() : std::string();
  scope.host = accounts._mt5_proxy_host();
  scope.port = accounts._mt5_proxy_port();
  return scope;
}

Json BrokerTime::current(const std::string& account_key) {
  return contexts_.current(scope(), account_key);
}

Json BrokerTime::remembered(const std::string& account_key) const {
  const Json entry = contexts_.entry(trim(account_key));
  return broker_time_context_has_offset(entry) ? entry : Json::object();
}

void BrokerTime::remember(const Json& context, const std::string& account_key) {
  (void)contexts_.remember(context, scope(), account_key);
}

long long BrokerTime::position_time_for_chart(const Json& time, const std::string& account_key) {
  return contexts_.position_time_for_chart(time, scope(), account_key);
}

std::function<long long(long long seconds)> BrokerTime::position_time_for_chart_pass(
    const std::string& account_key) {
  // The scope is taken here, once: a selection change after this call does not reach the converter
  // already handed out.
  return contexts_.position_time_converter(scope(), account_key);
}

Json BrokerTime::to_utc(const Json& row, const std::string& account_key, const std::string& prefix) {
  return contexts_.enrich_time_fields_for_row(row, scope(), account_key, prefix);
}

std::function<void(Json& row, const std::string& prefix)> BrokerTime::to_utc_for_pass(
    const std::string& account_key) {
  return contexts_.position_row_enricher(scope(), account_key);
}

TradeHistoryRowTimes BrokerTime::trade_history_row_times(const std::string& account_key) {
  return contexts_.trade_history_row_times(scope(), account_key);
}

Result<bool> BrokerTime::require(bool force) {
  // The gate keys on the trading selection; the local account id is not a
  // context key.
  const BrokerTimeGate gate = contexts_.ensure_required(scope(), {}, force);
  // Success carries true and a refusal is a Failure, so callers test ok, not the value.
  if (gate.ok) return Result<bool>::success(true);
  return Failure{gate.error};
}

std::shared_ptr<BrokerTime> install_broker_time_context(BrokerTime::Dependencies deps) {
  // Taken before deps is moved from. The scope() call below fills last_scope_ before the accounts
  // can hand the object to a worker; it has to run on the GUI thread for that, as elsewhere
  // scope() just reads the copy.
  TradeAccounts& accounts = deps.accounts;
  auto family = std::make_shared<BrokerTime>(std::move(deps));
  (void)family->scope();
  accounts.set_broker_time(family);
  return family;
}

}  // namespace vantrel
