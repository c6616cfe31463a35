#include "trading/engines/broker_account.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <initializer_list>

#include "core/value_rules.h"
#include "trading/ports/broker_gateway_sessions.h"
#include "trading/ports/trade_gateway.h"

namespace vantrel {

namespace broker_account_cpp {

using Context = TradeConnectionContext;

constexpr double CLOSE_VOLUME_TOLERANCE = 0.000000001;

TradeGateway& gateway_or_default(TradeGateway* gateway) {
  // Without a gateway every member answers as if missing; the defaults are stateless.
  static TradeGateway missing;
  return gateway ? *gateway : missing;
}

TradeEngineResult answer(Result<Json> result) {
  if (result.data.is_null()) result.data = Json::object();
  return TradeEngineResult{result.ok, std::move(result.data), std::move(result.error)};
}

long long account_id_for(const TradeEngine& engine, TradeGateway& gateway, long long given) {
  if (given > 0) return given;
  if (engine.selection().local_account_id > 0) return engine.selection().local_account_id;
  const Result<long long> id =
      capture("broker selected account", [&] { return gateway.selected_trade_account_local_id(); });
  return id.ok && id.data > 0 ? id.data : 0;
}

Context connection_for(const TradeEngine& engine, TradeGateway& gateway,
                       const std::optional<Context>& given) {
  if (given) return *given;
  Context context;
  (void)capture("broker proxy connection", [&] {
    const Context current = gateway.mt5_proxy_connection();
    context.host = trim(current.host);
    context.port = current.port;
    context.session = trim(current.session);
  });
  context.account_id = account_id_for(engine, gateway, 0);
  return context;
}

std::optional<std::string> broker_symbol_for(TradeGateway& gateway, const std::string& symbol,
                                             long long account_id) {
  std::string resolved = to_upper(trim(symbol));
  (void)capture("broker symbol mapping", [&] {
    const Result<std::string> mapped = gateway.resolve_trade_symbol_for_account(resolved, account_id);
    if (mapped.ok) resolved = to_upper(trim(mapped.data));
  });
  if (resolved.empty()) return std::nullopt;
  return resolved;
}

// Where an operation goes and under which account and symbol; a refusal
// when the connection is not a ready broker-gateway session.
struct Target {
  Context context;
  long long account_id = 0;
  std::optional<std::string> symbol{};
  std::optional<TradeEngineResult> refusal{};
};

Target target_for(const TradeEngine& engine, TradeGateway& gateway, const std::optional<Context>& connection,
                  const std::string& symbol) {
  Target target{connection_for(engine, gateway, connection)};
  if (!target.context.is_ready()) {
    target.refusal = TradeEngineResult::failure("not connected");
  } else if (!broker_gateway_sessions()->is_broker_gateway_session(target.context.session)) {
    target.refusal = TradeEngineResult::failure("Broker account is not connected to the broker gateway.");
  } else {
    target.account_id = account_id_for(engine, gateway, target.context.account_id);
    target.symbol = broker_symbol_for(gateway, symbol, target.account_id);
  }
  return target;
}

struct Snapshot {
  std::optional<Json> position;
  std::string error;
};

Snapshot snapshot(TradeGateway& gateway, long long ticket, const std::optional<std::string>& symbol,
                  bool refresh) {
  Result<Json> found = capture("position snapshot",
                               [&] { return gateway.find_open_position_snapshot(ticket, symbol, refresh); });
  if (found.ok && found.data.is_object()) return {std::move(found.data), {}};
  return {std::nullopt, found.error.empty() ? std::string("position not found") : found.error};
}

std::optional<double> first_positive(const Json& snapshot, std::initializer_list<const char*> keys,
                                     double units_per_lot) {
  for (const char* key : keys) {
    if (!snapshot.contains(key)) continue;
    const std::optional<double> value = to_finite(snapshot[key]);
    if (!value || std::fabs(*value) <= 0.0) continue;
    if (units_per_lot == 1.0) return std::fabs(*value);
    return round_half_even(std::fabs(*value) / units_per_lot, 8);
  }
  return std::nullopt;
}

std::optional<double> level(const Json& snapshot, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    if (!snapshot.contains(key)) continue;
    const std::optional<double> value = to_finite(snapshot[key]);
    if (!value) continue;
    return *value <= 0.0 ? 0.0 : *value;
  }
  return std::nullopt;
}

// A requested level: 0 or less removes it, an unreadable one sends nothing.
std::optional<double> requested_level(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  return value <= 0.0 ? 0.0 : value;
}

std::optional<double> positive_abs(const std::optional<double>& value) {
  if (!value || !std::isfinite(*value) || std::fabs(*value) <= 0.0) return std::nullopt;
  return std::fabs(*value);
}

Json optional_json(const std::optional<double>& value) {
  return value ? Json(*value) : Json(nullptr);
}
Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

bool contains_any(const std::string& text, std::initializer_list<const char*> needles) {
  for (const char* needle : needles) {
    if (text.find(needle) != std::string::npos) return true;
  }
  return false;
}

bool may_resend(TradeGateway& gateway, const std::string& error) {
  const Result<bool> reconnect =
      capture("broker reconnect check", [&] { return gateway.broker_gateway_error_needs_reconnect(error); });
  return reconnect.ok && reconnect.data && broker_order_never_reached_gateway(error);
}

}  // namespace broker_account_cpp

std::optional<std::string> read_position_side(const Json& value) {
  if (value.is_string()) {
    const std::string text = to_lower(trim(value.get_ref<const std::string&>()));
    if (text == "0" || text == "buy" || text == "long") return "buy";
    if (text == "1" || text == "sell" || text == "short") return "sell";
  }
  const std::optional<long long> number = to_int(value);
  if (number == 0) return "buy";
  if (number == 1) return "sell";
  return std::nullopt;
}

std::optional<std::string> position_snapshot_side(const Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  for (const char* key : {"side", "position_side", "positionSide", "type", "Type", "Action"}) {
    if (!snapshot.contains(key)) continue;
    if (auto side = read_position_side(snapshot[key])) return side;
  }
  return std::nullopt;
}

std::optional<double> position_snapshot_volume(const Json& snapshot) {
  using broker_account_cpp::first_positive;
  if (!snapshot.is_object()) return std::nullopt;
  if (auto lots =
          first_positive(snapshot, {"volume", "qty", "lots", "volume_current", "currentVolume"}, 1.0)) {
    return lots;
  }
  if (auto lots = first_positive(snapshot, {"VolumeCurrent", "Volume"}, 10000.0)) return lots;
  return first_positive(snapshot, {"VolumeExt", "volume_ext"}, 100000000.0);
}

std::optional<double> position_snapshot_stop_loss(const Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  return broker_account_cpp::level(snapshot, {"sl", "stopLoss", "PriceSL"});
}

std::optional<double> position_snapshot_take_profit(const Json& snapshot) {
  if (!snapshot.is_object()) return std::nullopt;
  return broker_account_cpp::level(snapshot, {"tp", "takeProfit", "PriceTP"});
}

bool broker_order_never_reached_gateway(std::string_view error) {
  using broker_account_cpp::contains_any;
  const std::string text = to_lower(error);
  // Checked first: "socket is not connected: empty response" is an answer
  // that went missing after the send, not a send that never happened.
  if (contains_any(text, {"empty response", "connection reset", "connection aborted", "broken pipe",
                          "forcibly closed", "winerror 10054", "connection to remote host was lost",
                          "socket is already closed", "timed out", "timeout"})) {
    return false;
  }
  return contains_any(
      text, {"session_not_found", "session not found", "session_not_active", "session not active",
             "socket_ticket_not_usable", "socket_ticket_not_found", "broker gateway socket is not connected",
             "broker gateway command socket is not connected", "handshake status 403",
             "command_runtime_not_ready", "command runtime not ready", "runtime readiness failed"});
}

TradeEngineResult BrokerAccountTradeEngine::open_market_order(const MarketOrderRequest& request) const {
  using namespace broker_account_cpp;
  TradeGateway& gw = gateway_or_default(gateway());
  const Target target = target_for(*this, gw, request.connection, request.symbol);
  if (target.refusal) return *target.refusal;

  const std::string side = to_lower(trim(request.side));
  if (side != "buy" && side != "sell") return TradeEngineResult::failure("Unsupported broker market side.");
  const double volume = std::isfinite(request.volume) ? request.volume : 0.0;
  if (volume <= 0.0) return TradeEngineResult::failure("Invalid lot size.");

  const long long account_id = target.account_id;
  const std::string symbol = target.symbol.value_or(std::string());
  Context context = target.context;
  // A recovery that breaks (throws) leaves the connection the order already had.
  std::optional<Result<Context>> ensured;
  (void)capture("broker gateway connect", [&] {
    ensured = gw.ensure_broker_gateway_socket_connected(context.host, context.port, context.session,
                                                        account_id, symbol, false);
  });
  if (ensured && !ensured->ok) {
    return TradeEngineResult::failure(ensured->error.empty() ? "Broker gateway is not connected."
                                                             : ensured->error);
  }
  if (ensured) context = Context{ensured->data.host, ensured->data.port, ensured->data.session, account_id};

  const auto send = [&](const Context& on) {
    return gw.proxy_order_create_blocking(ProxyOrderCreateCall{on.host, on.port, on.session, symbol, side,
                                                               volume, request.price, request.sl, request.tp,
                                                               request.comment});
  };
  // Whether a send that broke (threw) carried the order is unknown, so it is
  // never repeated.
  struct Sent {
    Result<Json> answer;
  };
  Result<Sent> sent = capture("Broker order", [&] { return Sent{send(context)}; });
  if (!sent.ok) return TradeEngineResult::failure(sent.error);
  Result<Json> first = std::move(sent.data.answer);
  if (first.ok || !may_resend(gw, first.error)) return answer(std::move(first));

  // Exactly one re-send, and only of an order the gateway provably never took.
  std::optional<TradeEngineResult> resent;
  (void)capture("broker order re-send", [&] {
    const Result<Context> again = gw.ensure_broker_gateway_socket_connected(
        context.host, context.port, context.session, account_id, symbol, false);
    if (!again.ok) {
      if (!again.error.empty()) first.error = again.error;
      return;
    }
    resent = answer(send(Context{again.data.host, again.data.port, again.data.session, account_id}));
  });
  return resent ? std::move(*resent) : answer(std::move(first));
}

TradeEngineResult BrokerAccountTradeEngine::modify_position(const PositionModifyRequest& request) const {
  using namespace broker_account_cpp;
  TradeGateway& gw = gateway_or_default(gateway());
  const Target target = target_for(*this, gw, request.connection, request.symbol.value_or(std::string()));
  if (target.refusal) return *target.refusal;
  const Context& context = target.context;
  const std::optional<std::string>& symbol = target.symbol;

  const bool sl_missing = !request.sl.has_value();
  const bool tp_missing = !request.tp.has_value();
  std::optional<double> current_sl;
  std::optional<double> current_tp;
  const Snapshot last = snapshot(gw, request.ticket, symbol, false);
  if (last.position) {
    current_sl = position_snapshot_stop_loss(*last.position);
    current_tp = position_snapshot_take_profit(*last.position);
  }
  if ((sl_missing && !current_sl) || (tp_missing && !current_tp)) {
    const Snapshot fresh = snapshot(gw, request.ticket, symbol, true);
    if (fresh.position) {
      current_sl = position_snapshot_stop_loss(*fresh.position);
      current_tp = position_snapshot_take_profit(*fresh.position);
    }
  }
  const std::optional<double> send_sl = sl_missing ? current_sl : requested_level(*request.sl);
  const std::optional<double> send_tp = tp_missing ? current_tp : requested_level(*request.tp);

  Result<Json> sent = capture("Broker position modify", [&] {
    return gw.proxy_position_modify_blocking(ProxyPositionModifyCall{
        context.host, context.port, context.session, request.ticket, symbol, send_sl, send_tp});
  });
  // The answer names the levels that were set, also where the gateway's is silent.
  if (sent.ok && sent.data.is_object()) {
    if (send_sl && !sent.data.contains("sl") && !sent.data.contains("stopLoss")) sent.data["sl"] = *send_sl;
    if (send_tp && !sent.data.contains("tp") && !sent.data.contains("takeProfit")) sent.data["tp"] = *send_tp;
  }
  return answer(std::move(sent));
}

TradeEngineResult BrokerAccountTradeEngine::close_position(const PositionCloseRequest& request) const {
  using namespace broker_account_cpp;
  TradeGateway& gw = gateway_or_default(gateway());
  const Target target = target_for(*this, gw, request.connection, request.symbol.value_or(std::string()));
  if (target.refusal) return *target.refusal;
  const Context& context = target.context;
  const std::optional<std::string>& symbol = target.symbol;
  const std::optional<std::string> lookup_symbol = symbol ? symbol : request.symbol;

  const std::optional<double> requested_volume = positive_abs(request.volume);
  const std::optional<double> request_position_volume = positive_abs(request.position_volume);
  const std::optional<std::string> request_side =
      request.side ? read_position_side(Json(*request.side)) : std::nullopt;

  Snapshot found = snapshot(gw, request.ticket, lookup_symbol, false);
  if (!found.position && (!requested_volume || !request_side || !request_position_volume)) {
    found = snapshot(gw, request.ticket, lookup_symbol, true);
  }

  const std::optional<double> snapshot_volume =
      found.position ? position_snapshot_volume(*found.position) : std::nullopt;
  std::optional<double> position_volume = snapshot_volume ? snapshot_volume : request_position_volume;
  if (snapshot_volume && request_position_volume) {
    position_volume = std::max(*snapshot_volume, *request_position_volume);
  }
  std::optional<std::string> side = found.position ? position_snapshot_side(*found.position) : std::nullopt;
  if (!side) side = request_side;
  const std::optional<double> close_volume = requested_volume ? requested_volume : position_volume;

  const auto refuse = [&](const std::string& message) {
    Json data = Json::object();
    data["position"] = request.ticket;
    data["symbol"] = optional_json(lookup_symbol);
    data["requested_volume"] = optional_json(request.volume);
    data["position_volume"] = optional_json(position_volume);
    data["side"] = optional_json(side);
    data["snapshot"] = found.position ? *found.position : Json::object();
    return TradeEngineResult::failure(message, std::move(data));
  };
  if (!close_volume || *close_volume <= 0.0) {
    return refuse(found.error.empty() ? std::string("Position close volume is not available.") : found.error);
  }
  // Rounded first, so that volumes written in decimals meet the tolerance as written.
  if (position_volume && round_half_even(*close_volume - *position_volume, 12) > CLOSE_VOLUME_TOLERANCE) {
    return refuse("Close volume is greater than the current open position volume.");
  }

  Result<Json> sent = capture("Broker position close", [&] {
    return gw.proxy_position_close_blocking(ProxyPositionCloseCall{context.host, context.port,
                                                                   context.session, request.ticket, symbol,
                                                                   close_volume, side, position_volume});
  });
  if (sent.data.is_object()) {
    if (!sent.data.contains("requested_close_volume")) sent.data["requested_close_volume"] = *close_volume;
    if (position_volume && !sent.data.contains("position_volume"))
      sent.data["position_volume"] = *position_volume;
    if (side && !sent.data.contains("position_side")) sent.data["position_side"] = *side;
  }
  return answer(std::move(sent));
}

TradeEngineResult BrokerAccountTradeEngine::partial_close_position(
    const PositionCloseRequest& request) const {
  return close_position(request);
}

}  // namespace vantrel
