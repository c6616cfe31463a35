// The relay command runner's routes. Commands run on order, close and poll
// workers as well as on the GUI thread, so the selection and the lists are
// read only through locked copies and snapshots.
#include "ui/common/relay_command_runner.h"

#include <QCoreApplication>
#include <QThread>

#include <cmath>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/market_open.h"
#include "application/trading_runtime/order_backend.h"
#include "application/trading_runtime/relay_trade_commands.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "core/attempt.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "local_meta/consent.h"
#include "local_meta/engine.h"
#include "local_meta/trace.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "trading/engines/factory.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "trading/ports/local_meta_bridge.h"
#include "trading/ports/trade_gateway.h"
#include "ui/common/traces.h"

namespace vantrel {

namespace {

bool on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

std::string session_text(const std::string& session) { return trimmed(session); }

Json mapping_or_empty(const Json& data) { return data.is_object() ? data : Json::object(); }

Result<Json> as_mapping(Result<Json> result) {
  result.data = mapping_or_empty(result.data);
  return result;
}

std::optional<std::string> optional_symbol(const std::string& mapped, const std::optional<std::string>& given) {
  if (!mapped.empty()) return mapped;
  if (given && !trimmed(*given).empty()) return to_upper(trimmed(*given));
  return std::nullopt;
}

std::optional<Json> opt_json(std::optional<double> value) {
  if (!value) return std::nullopt;
  return Json(*value);
}

}  // namespace

Result<TradeConnectionContext> BrokerGatewayRecovery::reconnect_broker_gateway_blocking(long long, const std::string&,
                                                                                        bool) {
  return Failure{"broker gateway reconnect is not available"};
}

RelayCommandRunner::RelayCommandRunner(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void RelayCommandRunner::set_broker_gateway_recovery(std::shared_ptr<BrokerGatewayRecovery> recovery) {
  std::lock_guard lock(recovery_mu_);
  recovery_ = std::move(recovery);
}

// ---- what the wrappers read, any thread

SelectedTradeAccount RelayCommandRunner::selection_copy() const {
  return deps_.connection.selection();
}

long long RelayCommandRunner::_resolve_proxy_mapping_account_id(long long account_id) const {
  return account_id > 0 ? account_id : deps_.connection.selected_local_id();
}

std::string RelayCommandRunner::_remote_account_not_connected_message() const {
  return remote_account_not_connected_message(selection_copy());
}

bool RelayCommandRunner::refused_without_session(long long account_id, const std::string& session) {
  return deps_.account && deps_.account->refuse_without_session(account_id, session);
}

AccountSymbolSnapshot RelayCommandRunner::command_symbols(long long account_id) {
  if (on_gui_thread() && deps_.gui_symbols) return deps_.gui_symbols->symbol_snapshot(account_id);
  // A worker reads the mapping caches under their own lock; a Darid-Izor
  // account's exact spelling needs the GUI thread's sources, so there the
  // symbol goes as the caller wrote it, upper-cased.
  const SelectedTradeAccount selection = selection_copy();
  AccountSymbolSnapshot account;
  account.account_id = account_id > 0 ? account_id : selection.local_account_id;
  if (account.account_id <= 0) return account;
  account.family = selection.is_broker()       ? "broker"
                   : selection.is_local_meta() ? "darid-izor"
                                               : "remote";
  if (account.family != "darid-izor") account.mapping = deps_.symbol_maps.family_map(account.family, account.account_id);
  return account;
}

std::string RelayCommandRunner::mapped_symbol(const std::string& symbol, long long account_id) {
  if (trimmed(symbol).empty()) return {};
  return resolve_trade_symbol(symbol, command_symbols(account_id));
}

TradeRowsPassInputs RelayCommandRunner::command_pass_inputs(long long account_id, const std::string& session) {
  if (on_gui_thread() && deps_.gui_symbols) return deps_.gui_symbols->trade_rows_pass_inputs(account_id);
  TradeRowsPassInputs inputs;
  inputs.account_id = account_id;
  const SelectedTradeAccount selection = selection_copy();
  const bool local_meta_context = selection.is_local_meta() || local_meta_bridge()->is_local_meta_session(session);
  inputs.symbols = command_symbols(account_id);
  inputs.local_meta_symbols = inputs.symbols.family == "darid-izor" || local_meta_context;
  inputs.local_meta_context = local_meta_context;
  inputs.broker_gateway_session = broker_gateway_sessions()->is_broker_gateway_session(session);
  inputs.previous_positions = *deps_.live_lists.positions();
  return inputs;
}

std::shared_ptr<const TradeEngine> RelayCommandRunner::local_meta_engine(long long account_id,
                                                                             const std::string& session) {
  if (deps_.account) return deps_.account->local_meta_trade_engine(account_id, session);
  const SelectedTradeAccount selection = parse_selected_trade_account_state(make_local_meta_account_key(account_id));
  return std::shared_ptr<const TradeEngine>(local_meta_bridge()->build_trade_engine(selection, &deps_.gateway));
}

std::shared_ptr<const TradeEngine> RelayCommandRunner::broker_account_engine(
    const SelectedTradeAccount& selection) {
  if (!selection.is_broker()) return nullptr;
  // Engines are immutable: a worker builds its own rather than share the GUI thread's.
  std::shared_ptr<const TradeEngine> engine(build_trade_engine(selection, &deps_.gateway));
  return engine && engine->account_type() == "broker-account" ? engine : nullptr;
}

bool RelayCommandRunner::demo_session_refused(const std::string& session) {
  const SelectedTradeAccount selection = selection_copy();
  return (selection.is_remote() || selection.is_broker()) && is_demo_session(trimmed(session));
}

Result<Json> RelayCommandRunner::with_reconnect_retry(const Endpoint& endpoint, long long account_id,
                                                           const std::string& symbol,
                                                           const std::function<Result<Json>(const Endpoint&)>& command) {
  const Result<TradeConnectionContext> socket = deps_.gateway.ensure_broker_gateway_socket_connected(
      endpoint.host, endpoint.port, endpoint.session, account_id, symbol, true);
  if (!socket.ok) return Failure{socket.error};
  const Endpoint assured{socket.data.host, relay::relay_port(socket.data.port), socket.data.session};
  Result<Json> first = command(assured);
  if (first.ok || !selection_copy().is_broker() || !_broker_gateway_error_needs_reconnect(first.error)) return first;
  std::shared_ptr<BrokerGatewayRecovery> recovery;
  {
    std::lock_guard lock(recovery_mu_);
    recovery = recovery_;
  }
  BrokerGatewayRecovery none;
  const Result<TradeConnectionContext> again =
      (recovery ? *recovery : none).reconnect_broker_gateway_blocking(account_id, symbol, true);
  if (!again.ok) return Result<Json>::failure(again.error, first.data);
  return command({again.data.host, relay::relay_port(again.data.port), again.data.session});
}

// ---- the wrappers

Result<Json> RelayCommandRunner::_proxy_order_create_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                   const std::string& order_type, double volume,
                                                                   std::optional<double> price, std::optional<double> sl,
                                                                   std::optional<double> tp, const std::string& comment,
                                                                   long long account_id_in) {
  const NewOrder order{symbol, order_type, volume, price, sl, tp, comment,
                       _resolve_proxy_mapping_account_id(account_id_in)};
  if (order_backend_for(endpoint.session, false) == OrderBackend::DaridIzor)
    return darid_izor_order_create(endpoint, order);
  return relay_order_create(endpoint, order);
}

Result<Json> RelayCommandRunner::darid_izor_order_create(const Endpoint& endpoint, const NewOrder& order) {
  const long long account_id = order.account_id > 0 ? order.account_id : deps_.connection.selected_local_id();
  const std::string session = session_text(endpoint.session);
  const std::string& symbol = order.symbol;
  const std::string mapped = mapped_symbol(symbol, account_id);
  return as_mapping(attempt([&]() -> Result<Json> {
    const std::optional<Json> account = deps_.store.get_local_meta_account_cache(account_id);
    if (!account || !has_current_local_meta_consent(*account)) {
      local_meta_trace("risk_consent_blocked_order_dispatch", {{"account_id", account_id},
                                                               {"symbol", to_upper(trimmed(symbol))},
                                                               {"order_type", to_lower(trimmed(order.order_type))}});
      return Failure{LOCAL_META_CONSENT_REQUIRED_ERROR};
    }
    auto engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(local_meta_engine(account_id));
    if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
    LocalMetaOrderOptions options{opt_json(order.price), opt_json(order.sl), opt_json(order.tp), order.comment};
    return engine->create_order(mapped.empty() ? symbol : mapped, order.order_type, Json(order.volume), options,
                                TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session,
                                                       account_id});
  }));
}

Result<RelayCommandRunner::OrderRoute> RelayCommandRunner::order_route(const Endpoint& endpoint,
                                                                       const NewOrder& order) {
  const long long account_id = order.account_id > 0 ? order.account_id : deps_.connection.selected_local_id();
  const std::string session = session_text(endpoint.session);
  const std::string mapped = mapped_symbol(order.symbol, account_id);
  if (refused_without_session(account_id, session)) return Failure{_remote_account_not_connected_message()};
  const Result<TradeConnectionContext> socket =
      deps_.gateway.ensure_broker_gateway_socket_connected(endpoint.host, endpoint.port, endpoint.session, account_id, mapped, false);
  if (!socket.ok) return Failure{socket.error};
  return Result<OrderRoute>::success(
      OrderRoute{{socket.data.host, relay::relay_port(socket.data.port), socket.data.session}, mapped});
}

Result<Json> RelayCommandRunner::relay_order_create(const Endpoint& endpoint, const NewOrder& order) {
  const Result<OrderRoute> route = order_route(endpoint, order);
  if (!route.ok) return Failure{route.error};
  return relay::order_create(route.data.endpoint, route.data.symbol, order.order_type, order.volume,
                             order.price, order.sl, order.tp, order.comment);
}

Result<Json> RelayCommandRunner::demo_order_create(const Endpoint& endpoint, const NewOrder& order) {
  const Result<OrderRoute> route = order_route(endpoint, order);
  if (!route.ok) return Failure{route.error};
  return relay::demo_order_create(route.data.endpoint, route.data.symbol, order.order_type, order.volume,
                                  order.price, order.sl, order.tp, order.comment);
}

Result<Json> RelayCommandRunner::wire_order_create(const Endpoint& endpoint, const NewOrder& order) {
  const Result<OrderRoute> route = order_route(endpoint, order);
  if (!route.ok) return Failure{route.error};
  return relay::wire_order_create(route.data.endpoint, route.data.symbol, order.order_type, order.volume,
                                  order.price, order.sl, order.tp, order.comment);
}

Result<Json> RelayCommandRunner::_proxy_positions_list_blocking(const Endpoint& endpoint,
                                                                const std::string& symbol,
                                                                long long account_id) {
  return trade_rows_list(endpoint, symbol, account_id, true);
}

Result<Json> RelayCommandRunner::_proxy_pending_orders_list_blocking(const Endpoint& endpoint,
                                                                     const std::string& symbol,
                                                                     long long account_id) {
  return trade_rows_list(endpoint, symbol, account_id, false);
}

Result<Json> RelayCommandRunner::trade_rows_list(const Endpoint& endpoint, const std::string& symbol,
                                                 long long account_id_in, bool positions) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = session_text(endpoint.session);
  const std::string mapped = mapped_symbol(symbol, account_id);
  Result<Json> rows = Result<Json>::failure("", Json::array());
  if (local_meta_bridge()->is_local_meta_session(session)) {
    rows = attempt([&]() -> Result<Json> {
      const std::shared_ptr<const TradeEngine> engine = local_meta_engine(account_id);
      const std::string& asked = mapped.empty() ? symbol : mapped;
      const TradeConnectionContext context{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session,
                                           account_id};
      return positions ? engine->list_positions(asked, context) : engine->list_pending_orders(asked, context);
    });
  } else {
    if (demo_session_refused(session))
      return Result<Json>::failure(_remote_account_not_connected_message(), Json::array());
    rows = positions ? relay::positions_list(endpoint, mapped) : relay::pending_orders_list(endpoint, mapped);
  }
  if (!rows.ok) return Result<Json>::failure(rows.error, Json::array());
  return Result<Json>::success(_normalize_proxy_trade_rows_for_account(
      rows.data, command_pass_inputs(account_id, session), positions));
}

Result<Json> RelayCommandRunner::symbol_read_command(const Endpoint& endpoint, const std::string& symbol,
                                                          long long account_id_in, const SymbolEngineCall& engine_call,
                                                          const SymbolRelayCall& relay_call) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string mapped = mapped_symbol(symbol, account_id);
  const std::string session = session_text(endpoint.session);
  if (local_meta_bridge()->is_local_meta_session(session)) {
    return as_mapping(attempt([&]() -> Result<Json> {
      auto engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(local_meta_engine(account_id));
      if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
      return engine_call(*engine, mapped,
                         TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id});
    }));
  }
  if (demo_session_refused(session)) return Failure{_remote_account_not_connected_message()};
  return as_mapping(with_reconnect_retry(endpoint, account_id, mapped,
                                         [&](const Endpoint& at) { return relay_call(at, mapped); }));
}

Result<Json> RelayCommandRunner::_proxy_symbol_tick_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                  long long account_id) {
  return symbol_read_command(
      endpoint, symbol, account_id,
      [](const LocalMetaTradeEngine& e, const std::string& s, const TradeConnectionContext& c) {
        return e.symbol_tick(s, c);
      },
      [](const Endpoint& at, const std::string& s) { return relay::symbol_tick(at, s); });
}

Result<Json> RelayCommandRunner::_proxy_symbol_info_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                  long long account_id) {
  return symbol_read_command(
      endpoint, symbol, account_id,
      [](const LocalMetaTradeEngine& e, const std::string& s, const TradeConnectionContext& c) {
        return e.symbol_info(s, c);
      },
      [](const Endpoint& at, const std::string& s) { return relay::proxy_symbol_info_blocking(at, s); });
}

Result<Json> RelayCommandRunner::_proxy_symbol_costs_blocking(const Endpoint& endpoint, const std::string& symbol,
                                                                   double lot, long long account_id) {
  return symbol_read_command(
      endpoint, symbol, account_id,
      [lot](const LocalMetaTradeEngine& e, const std::string& s, const TradeConnectionContext& c) {
        return e.symbol_costs(s, Json(lot), c);
      },
      [lot](const Endpoint& at, const std::string& s) { return relay::symbol_costs(at, s, lot); });
}

Result<Json> RelayCommandRunner::_proxy_position_modify_blocking(const Endpoint& endpoint, long long ticket,
                                                                      const std::optional<std::string>& symbol,
                                                                      std::optional<double> sl,
                                                                      std::optional<double> tp,
                                                                      long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = session_text(endpoint.session);
  const std::optional<std::string> sym = optional_symbol(mapped_symbol(symbol.value_or(""), account_id), symbol);
  if (local_meta_bridge()->is_local_meta_session(session)) {
    return as_mapping(attempt([&]() -> Result<Json> {
      return local_meta_engine(account_id)->modify_position(
          {ticket, sym, sl, tp,
           TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id}});
    }));
  }
  if (refused_without_session(account_id, session)) return Failure{_remote_account_not_connected_message()};
  if (broker_gateway_sessions()->is_broker_gateway_session(session)) {
    // Without forcing, the broker time context is only looked up, never a
    // reason to stop, so the command goes ahead here.
    if (auto engine = broker_account_engine(selection_copy())) {
      // An engine that throws leaves the command to the relay.
      const auto routed = capture("RelayCommandRunner._proxy_position_modify_blocking.engine", [&] {
        return std::optional<Result<Json>>(engine->modify_position(
            {ticket, sym, sl, tp, TradeConnectionContext{endpoint.host, endpoint.port, session, account_id}}));
      });
      if (routed.ok && routed.data) return as_mapping(*routed.data);
    }
  }
  return relay::position_modify(endpoint, ticket, sym, sl, tp);
}

Result<Json> RelayCommandRunner::_proxy_position_close_blocking(const Endpoint& endpoint, long long ticket,
                                                                     const std::optional<std::string>& symbol,
                                                                     std::optional<double> volume,
                                                                     const std::optional<std::string>& side,
                                                                     std::optional<double> position_volume,
                                                                     long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = session_text(endpoint.session);
  const std::optional<std::string> sym = optional_symbol(mapped_symbol(symbol.value_or(""), account_id), symbol);
  if (local_meta_bridge()->is_local_meta_session(session)) {
    return as_mapping(attempt([&]() -> Result<Json> {
      return local_meta_engine(account_id)->close_position(
          {ticket, sym, volume, side, position_volume,
           TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id}});
    }));
  }
  if (refused_without_session(account_id, session)) return Failure{_remote_account_not_connected_message()};
  PositionCloseHints hints = position_close_hints(side, position_volume);
  std::optional<double> close_volume = volume;
  if (broker_gateway_sessions()->is_broker_gateway_session(session)) {
    if (auto engine = broker_account_engine(selection_copy())) {
      const auto routed = capture("RelayCommandRunner._proxy_position_close_blocking.engine", [&] {
        return std::optional<Result<Json>>(
            engine->close_position({ticket, sym, volume, hints.side, hints.position_volume,
                                    TradeConnectionContext{endpoint.host, endpoint.port, session, account_id}}));
      });
      if (routed.ok && routed.data) return as_mapping(*routed.data);
    }
    // A full close on the gateway names the position's whole volume.
    close_volume = _resolve_position_close_volume_hint(ticket, sym, volume, false);
    if (!close_volume) close_volume = _resolve_position_close_volume_hint(ticket, sym, volume, true);
    for (bool refresh : {false, true}) {
      if (hints.side && hints.position_volume) break;
      const auto [row, error] = _find_open_position_snapshot(ticket, sym, refresh);
      if (row.is_null()) continue;
      if (!hints.side) hints.side = close_hint_side_of_snapshot(row);
      if (!hints.position_volume) hints.position_volume = close_hint_volume_of_snapshot(row);
      if (hints.side || hints.position_volume) break;
    }
  }
  return relay::position_close(endpoint, ticket, sym, close_volume, hints.side, hints.position_volume,
                               _broker_partial_trace);
}

Result<Json> RelayCommandRunner::_proxy_pending_order_modify_blocking(const Endpoint& endpoint, long long ticket,
                                                                           const std::optional<std::string>& symbol,
                                                                           std::optional<double> price,
                                                                           std::optional<double> sl,
                                                                           std::optional<double> tp,
                                                                           long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = session_text(endpoint.session);
  const std::string mapped = mapped_symbol(symbol.value_or(""), account_id);
  const std::optional<std::string> sym = optional_symbol(mapped, symbol);
  if (local_meta_bridge()->is_local_meta_session(session)) {
    return as_mapping(attempt([&]() -> Result<Json> {
      auto engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(local_meta_engine(account_id));
      if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
      return engine->modify_pending_order(
          ticket, sym.value_or(""), LocalMetaOrderOptions{opt_json(price), opt_json(sl), opt_json(tp), {}},
          TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id});
    }));
  }
  if (refused_without_session(account_id, session)) return Failure{_remote_account_not_connected_message()};
  const bool gateway_session = broker_gateway_sessions()->is_broker_gateway_session(session);
  if (gateway_session && !_broker_pending_order_ticket_supported(ticket, sym.value_or("")))
    return Failure{PENDING_ORDER_NOT_LIVE_ERROR};
  Result<Json> sent = relay::pending_order_modify(endpoint, ticket, sym, price, sl, tp);
  const bool gateway_host = to_lower(trimmed(endpoint.host)) == BROKER_GATEWAY_HOST;
  if (sent.ok || !(gateway_host || gateway_session) || !relay::proxy_error_is_fx_tarvosk_unsupported(sent.error, sent.data))
    return sent;
  const long long order = std::max(0LL, ticket);
  const std::string fallback = mapped.empty() ? _pending_order_symbol_hint(order, symbol.value_or(""), account_id)
                                              : mapped;
  return _fx_tarvosk_pending_order_modify_direct(account_id, order, fallback, price, sl, tp);
}

Result<Json> RelayCommandRunner::_proxy_pending_order_cancel_blocking(const Endpoint& endpoint, long long ticket,
                                                                           const std::optional<std::string>& symbol,
                                                                           long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = session_text(endpoint.session);
  const std::string mapped = mapped_symbol(symbol.value_or(""), account_id);
  const std::optional<std::string> sym = optional_symbol(mapped, symbol);
  if (local_meta_bridge()->is_local_meta_session(session)) {
    return as_mapping(attempt([&]() -> Result<Json> {
      auto engine = std::dynamic_pointer_cast<const LocalMetaTradeEngine>(local_meta_engine(account_id));
      if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
      return engine->cancel_pending_order(
          ticket, sym.value_or(""),
          TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id});
    }));
  }
  if (refused_without_session(account_id, session)) return Failure{_remote_account_not_connected_message()};
  const bool gateway_session = broker_gateway_sessions()->is_broker_gateway_session(session);
  if (gateway_session && !_broker_pending_order_ticket_supported(ticket, sym.value_or("")))
    return Failure{PENDING_ORDER_NOT_LIVE_ERROR};
  Result<Json> sent = relay::pending_order_cancel(endpoint, ticket, sym);
  const bool gateway_host = to_lower(trimmed(endpoint.host)) == BROKER_GATEWAY_HOST;
  if (sent.ok || !(gateway_host || gateway_session) || !relay::proxy_error_is_fx_tarvosk_unsupported(sent.error, sent.data))
    return sent;
  const long long order = std::max(0LL, ticket);
  const std::string fallback = mapped.empty() ? _pending_order_symbol_hint(order, symbol.value_or(""), account_id)
                                              : mapped;
  return _fx_tarvosk_pending_order_cancel_direct(account_id, order, fallback);
}

// ---- account figures and the relay connect

Result<Json> RelayCommandRunner::_proxy_account_info_blocking(const Endpoint& endpoint,
                                                                   long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string session = trim(endpoint.session);
  if (!local_meta_bridge()->is_local_meta_session(session)) return relay::account_info(endpoint);
  Result<Json> state = attempt([&]() -> Result<Json> {
    const std::shared_ptr<const TradeEngine> engine = local_meta_engine(account_id, session);
    if (!engine) return Failure{LOCAL_META_TRADING_UNAVAILABLE};
    return engine->get_account_state(
        TradeConnectionContext{std::string(LOCAL_META_HOST), LOCAL_META_PORT, session, account_id});
  });
  if (!state.data.is_object()) state.data = Json::object();
  return state;
}

Result<Json> RelayCommandRunner::_proxy_mt5_connect_blocking(const std::string& host, int port,
                                                                  const std::string& login,
                                                                  const std::string& password,
                                                                  const std::string& server,
                                                                  const std::string& token) {
  return relay::mt5_connect({host, port, login, password, server, token});
}

// ---- lookups, hints and the Tarvosk fallback

std::pair<Json, std::string> RelayCommandRunner::_find_open_position_snapshot(
    long long ticket, const std::optional<std::string>& symbol, bool refresh_proxy) {
  if (ticket <= 0) return {Json(), TICKET_REQUIRED_ERROR};
  const std::string filter = symbol ? to_upper(trimmed(*symbol)) : std::string();
  if (std::optional<Json> row = pick_open_position(*deps_.live_lists.positions(), ticket, filter))
    return {std::move(*row), ""};
  if (!refresh_proxy) return {Json(), POSITION_NOT_FOUND_ERROR};
  const TradeConnectionContext connection = deps_.connection.context();
  if (trimmed(connection.host).empty() || connection.port == 0 || trimmed(connection.session).empty())
    return {Json(), relay::NOT_CONNECTED_ERROR};
  const Result<Json> fetched = _proxy_positions_list_blocking(
      {connection.host, relay::relay_port(connection.port), connection.session}, filter, connection.account_id);
  if (!fetched.ok) return {Json(), fetched.error.empty() ? std::string("error") : fetched.error};
  if (std::optional<Json> row = pick_open_position(fetched.data, ticket, filter)) return {std::move(*row), ""};
  return {Json(), POSITION_NOT_FOUND_ERROR};
}

std::optional<double> RelayCommandRunner::_resolve_position_close_volume_hint(
    long long ticket, const std::optional<std::string>& symbol, std::optional<double> volume, bool refresh_proxy) {
  if (volume && std::isfinite(*volume) && std::fabs(*volume) > 0) return std::fabs(*volume);
  const auto [row, error] = _find_open_position_snapshot(ticket, symbol, refresh_proxy);
  if (row.is_null()) return std::nullopt;
  return position_row_close_volume(row);
}

std::string RelayCommandRunner::_pending_order_symbol_hint(long long ticket, const std::string& fallback_symbol,
                                                                long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  const std::string fallback = to_upper(trimmed(fallback_symbol));
  if (!fallback.empty() && fallback != "-") return mapped_symbol(fallback, account_id);
  const std::string found =
      pending_order_symbol_scan(ticket, *deps_.live_lists.pending_orders(), *deps_.live_lists.pending_order_states());
  return found.empty() ? std::string() : mapped_symbol(found, account_id);
}

bool RelayCommandRunner::_broker_pending_order_ticket_supported(long long ticket, const std::string& symbol) {
  // The monitor's rows carry system symbols and the caller the broker's:
  // both sides are compared in system form.
  const AccountSymbolSnapshot symbols = command_symbols(0);
  return broker_pending_order_ticket_supported(
      ticket, symbol, *deps_.live_lists.pending_orders(), *deps_.live_lists.pending_order_states(),
      [&symbols](std::string_view text) { return resolve_system_symbol(text, symbols); });
}

std::string RelayCommandRunner::_broker_account_login_for_fx_tarvosk(long long account_id_in) {
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  if (account_id <= 0) return {};
  const std::optional<Json> record = deps_.store.get_broker_account_cache(account_id);
  return record ? broker_login_for_tarvosk(*record) : std::string();
}

namespace {

Result<Json> tarvosk_pending_direct(const std::string& login, const std::string& symbol, long long ticket,
                                    std::optional<double> price, std::optional<double> sl, std::optional<double> tp,
                                    bool modify) {
  if (login.empty()) return Failure{TARVOSK_LOGIN_MISSING_ERROR};
  if (symbol.empty()) return Failure{TARVOSK_SYMBOL_MISSING_ERROR};
  if (ticket <= 0) return Failure{TARVOSK_TICKET_MISSING_ERROR};
  const Result<Json> reply =
      relay::local_fx_tarvosk_json_request(modify ? "PUT" : "DELETE", tarvosk_order_path(login, ticket),
                                           tarvosk_pending_order_payload(symbol, ticket, price, sl, tp, modify),
                                           TARVOSK_PENDING_TIMEOUT_S);
  if (!reply.ok) return reply;
  return Result<Json>::success(tarvosk_order_result(reply.data));
}

}  // namespace

Result<Json> RelayCommandRunner::_fx_tarvosk_pending_order_modify_direct(
    long long account_id, long long ticket, const std::optional<std::string>& symbol, std::optional<double> price,
    std::optional<double> sl, std::optional<double> tp) {
  const std::string login = _broker_account_login_for_fx_tarvosk(account_id);
  if (login.empty()) return Failure{TARVOSK_LOGIN_MISSING_ERROR};
  const std::string sym = _pending_order_symbol_hint(ticket, symbol.value_or(""), account_id);
  return tarvosk_pending_direct(login, sym, ticket, price, sl, tp, true);
}

Result<Json> RelayCommandRunner::_fx_tarvosk_pending_order_cancel_direct(
    long long account_id, long long ticket, const std::optional<std::string>& symbol) {
  const std::string login = _broker_account_login_for_fx_tarvosk(account_id);
  if (login.empty()) return Failure{TARVOSK_LOGIN_MISSING_ERROR};
  const std::string sym = _pending_order_symbol_hint(ticket, symbol.value_or(""), account_id);
  return tarvosk_pending_direct(login, sym, ticket, std::nullopt, std::nullopt, std::nullopt, false);
}

// ---- market open then the position it opened

Result<Json> RelayCommandRunner::_open_market_position_and_apply_sl(
    const Endpoint& endpoint, const std::string& symbol, const std::string& side, double volume,
    const std::string& comment, long long account_id_in, std::optional<double> expected_price,
    std::optional<double> expected_sl, std::optional<double> expected_tp) {
  MarketOpenRequest request{endpoint.host, endpoint.port, endpoint.session, symbol, side, volume, comment,
                            expected_price, expected_sl, expected_tp};
  PositionLookupOptions lookup;
  for (const Json& row : *deps_.live_lists.positions())
    if (const long long ticket = open_position_row_ticket(row); ticket > 0) lookup.tickets_before.push_back(ticket);
  if (!local_meta_bridge()->is_local_meta_session(trimmed(endpoint.session))) {
    lookup.fetch = [](const std::string& host, int port, const std::string& session, const std::string& sym) {
      return relay::positions_list({host, port, session}, sym);
    };
    return _open_market_position_and_apply_sl_static(
        request,
        [](const MarketOrderSend& o) {
          return relay::order_create({o.host, o.port, o.session}, o.symbol, o.order_type, o.volume, o.price, o.sl,
                                     o.tp, o.comment);
        },
        lookup);
  }
  const long long account_id = _resolve_proxy_mapping_account_id(account_id_in);
  lookup.max_attempts = 5;
  lookup.pause = std::chrono::milliseconds(80);
  lookup.fetch = [this, account_id](const std::string& host, int port, const std::string& session,
                                    const std::string& sym) {
    return _proxy_positions_list_blocking({host, port, session}, sym, account_id);
  };
  return _open_market_position_and_apply_sl_static(
      request,
      [this, account_id](const MarketOrderSend& o) {
        return _proxy_order_create_blocking({o.host, o.port, o.session}, o.symbol, o.order_type, o.volume, o.price,
                                            o.sl, o.tp, o.comment, account_id);
      },
      lookup);
}

}  // namespace vantrel
