#include "application/trading_runtime/relay_trade_commands.h"

#include <cmath>
#include <set>

#include "application/trading_runtime/trade_rows.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "trading/demo_engine.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel::relay {

namespace relay_trade_commands_cpp {

// The command's own fields; a text answers the command unsent with that error.
using Fields = std::function<std::optional<std::string>(Json&)>;

Json opt(std::optional<double> value) { return value ? Json(*value) : Json(); }

std::string upper(const std::string& text) { return to_upper(trimmed(text)); }

bool demo_session(const RelayEndpoint& endpoint) { return is_demo_session(trimmed(endpoint.session)); }

Result<Json> send(const RelayEndpoint& endpoint, const char* cmd, double tcp_s, double http_s,
                  const RelayDemoCall& demo, const Fields& fields, bool empty_line_is_empty_mapping = false) {
  RelayTimeouts timeouts{tcp_s, http_s};
  timeouts.empty_line_is_empty_mapping = empty_line_is_empty_mapping;
  return relay_command_call(endpoint, cmd, timeouts, demo, [&](Json envelope) -> Result<Json> {
    if (std::optional<std::string> refused = fields(envelope)) return Failure{std::move(*refused)};
    return Result<Json>::success(std::move(envelope));
  });
}

std::optional<std::string> symbol_required(Json& envelope, const std::string& symbol) {
  if (symbol.empty()) return std::string(SYMBOL_REQUIRED_ERROR);
  envelope["symbol"] = symbol;
  return std::nullopt;
}

Fields optional_symbol_field(const std::string& symbol) {
  return [symbol = upper(symbol)](Json& e) {
    if (!symbol.empty()) e["symbol"] = symbol;
    return std::optional<std::string>();
  };
}

// An accepted reply's `data` object; a failed one keeps its error text.
Result<Json> accepted_data(const Result<Json>& reply) {
  if (!reply.ok) return Failure{reply.error};
  return reply_data_object(reply.data);
}

Json first_present(const Json& data, std::initializer_list<const char*> keys) {
  if (!data.is_object()) return Json();
  for (const char* key : keys) {
    const Json& value = json_member(data, key);
    if (truthy(value)) return value;
  }
  return Json();
}

Result<Json> decode_order_result(const Result<Json>& reply) {
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  const Json raw = data.data.contains("result") ? data.data.at("result") : data.data;
  Json record = raw.is_object() ? raw : Json{{"result", raw}};
  if (!record.contains("data")) record["data"] = data.data;
  return trade_retcode_outcome(_normalize_proxy_order_result_fields(record));
}

Result<Json> decode_trade_result(const Result<Json>& reply) {
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  const Json& raw = json_member(data.data, "result");
  if (!truthy(raw)) return trade_retcode_outcome(Json::object());
  return trade_retcode_outcome(raw.is_object() ? raw : Json{{"result", raw}});
}

Result<Json> decode_rows(const Result<Json>& reply, const char* key) {
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return Result<Json>::failure(data.error, Json::array());
  const Json items = first_present(data.data, {key, "items"});
  Json rows = Json::array();
  if (items.is_array())
    for (const Json& item : items) rows.push_back(item.is_object() ? _normalize_proxy_trade_row_fields(item) : item);
  return Result<Json>::success(std::move(rows));
}

Result<Json> mapping(const Json& value) { return Result<Json>::success(value.is_object() ? value : Json::object()); }

// Distinct symbol texts in plain character order.
Result<Json> decode_symbols(const Result<Json>& reply) {
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return Result<Json>::failure(data.error, Json::array());
  const Json& symbols = json_member(data.data, "symbols");
  if (!symbols.is_null() && !symbols.is_array())
    return Result<Json>::failure(invalid_reply_error("symbols", "a list"), Json::array());
  std::set<std::string> names;
  if (symbols.is_array())
    for (const Json& item : symbols)
      if (std::string name = trimmed(to_text(item)); !name.empty()) names.insert(std::move(name));
  Json list = Json::array();
  for (const std::string& name : names) list.push_back(name);
  return Result<Json>::success(std::move(list));
}

Json number_or_text(const Json& value) {
  if (value.is_number()) return value;
  return trimmed(to_text(value));
}

const char* close_endpoint_kind(const RelayEndpoint& endpoint) {
  return is_http_proxy_endpoint(endpoint.host) ? "http" : "socket";
}

Json close_response_fields(const Result<Json>& outcome) {
  const Json& result = outcome.data;
  Json fields{{"ok", outcome.ok}};
  if (!outcome.ok) {
    fields["error"] = outcome.error;
    if (result.contains("retcode")) {
      fields["retcode"] = result.at("retcode");
      fields["position_closed"] = json_member(result, "position_closed");
      fields["closed_volume"] = json_member(result, "closed_volume");
    }
    return fields;
  }
  const Json& position = json_member(result, "position");
  fields["retcode"] = json_member(result, "retcode");
  fields["position"] = position.is_null() ? json_member(result, "ticket") : position;
  fields["position_closed"] = json_member(result, "position_closed");
  fields["closed_volume"] = json_member(result, "closed_volume");
  fields["deal"] = json_member(result, "deal");
  return fields;
}

}  // namespace relay_trade_commands_cpp

using namespace relay_trade_commands_cpp;

Result<Json> trade_retcode_outcome(Json record) {
  const Json code = record.is_object() ? record.value("retcode", Json()) : Json();
  std::optional<long long> retcode;
  // A code past the 64-bit range reads as absent, like any unreadable one.
  if (code.is_number_integer()) retcode = to_int(code);
  if (code.is_number_float() && std::floor(code.get<double>()) == code.get<double>())
    retcode = truncated_int(code.get<double>());
  if (code.is_string()) {
    const std::string text = trimmed(code.get<std::string>());
    if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos) retcode = _safe_int(Json(text));
  }
  if (!retcode || *retcode == 10008 || *retcode == 10009 || *retcode == 10010)
    return Result<Json>::success(std::move(record));
  std::string message = first_text(record, {"comment", "comment2"});
  if (message.empty()) message = "trade failed (retcode=" + std::to_string(*retcode) + ")";
  return Result<Json>::failure(std::move(message), std::move(record));
}

Result<Json> mt5_connect(const Mt5ConnectRequest& request) {
  const auto failed = [](std::string error) {
    return Result<Json>::failure(error.empty() ? std::string(REPLY_ERROR_FALLBACK) : std::move(error), Json());
  };
  const std::string token = trimmed(request.token);
  const Json envelope{{"id", new_request_id()},     {"cmd", "mt5.connect"},   {"login", request.login},
                      {"password", request.password}, {"server", request.server}, {"token", token},
                      {"use_terminal", true},        {"timeout_ms", 10000}};
  Result<Json> reply = Failure{EMPTY_RESPONSE_ERROR};
  if (is_http_proxy_endpoint(request.host)) {
    reply = proxy_http_call(request.host, envelope, token, RELAY_HTTP_DEFAULT_TIMEOUT_S);
  } else {
    TcpExchangeOptions options;
    options.timeout_s = 10;
    options.connect_reply = true;
    reply = proxy_tcp_exchange(request.host, request.port, envelope, options).reply;
    if (reply.ok && json_member(reply.data, "ok") != Json(true)) return failed(reply_error_text(reply.data));
  }
  if (!reply.ok) return failed(reply.error);
  std::string session = trimmed(to_text(json_member(json_member(reply.data, "data"), "session")));
  if (!session.empty() && !token.empty() && session.find("::") == std::string::npos) session += "::" + token;
  return Result<Json>::success(Json(session));
}

Result<Json> symbols_list(const RelayEndpoint& endpoint) {
  const RelayDemoCall demo = [](const std::string& session) { return demo_symbols_list_call(session); };
  const Fields none = [](Json&) { return std::optional<std::string>(); };
  const Result<Json> tradeable = send(endpoint, "symbols.tradeable", 10, 45, demo, none);
  if (demo_session(endpoint)) return tradeable;
  Result<Json> symbols = decode_symbols(tradeable);
  if (symbols.ok) return symbols;
  symbols = decode_symbols(send(endpoint, "symbols.list", 10, 45, demo, none));
  if (symbols.error.empty() && !symbols.ok) symbols.error = REPLY_ERROR_FALLBACK;
  return symbols;
}

Result<Json> order_create(const RelayEndpoint& endpoint, const std::string& symbol,
                          const std::string& order_type, double volume, std::optional<double> price,
                          std::optional<double> sl, std::optional<double> tp, const std::string& comment) {
  if (demo_session(endpoint))
    return demo_order_create(endpoint, symbol, order_type, volume, price, sl, tp, comment);
  return wire_order_create(endpoint, symbol, order_type, volume, price, sl, tp, comment);
}

Result<Json> demo_order_create(const RelayEndpoint& endpoint, const std::string& symbol,
                               const std::string& order_type, double volume, std::optional<double> price,
                               std::optional<double> sl, std::optional<double> tp,
                               const std::string& comment) {
  const std::string session = trimmed(endpoint.session);
  if (session.empty()) return Failure{NOT_CONNECTED_ERROR};
  return capture("relay command", [&] {
    return demo_order_create_call(session, symbol, order_type, volume, opt(price), opt(sl), opt(tp), comment);
  });
}

Result<Json> wire_order_create(const RelayEndpoint& endpoint, const std::string& symbol_in,
                               const std::string& order_type, double volume, std::optional<double> price,
                               std::optional<double> sl, std::optional<double> tp,
                               const std::string& comment_in) {
  const std::string symbol = upper(symbol_in);
  const std::string type = to_lower(trimmed(order_type));
  std::string comment = trimmed(comment_in);
  if (comment.empty()) comment = _trade_open_comment("classic");
  RelayTimeouts timeouts{15, 45};
  return decode_order_result(relay_wire_call(endpoint, "order.create", timeouts, [&](Json e) -> Result<Json> {
    e["clientRequestId"] = e["id"];
    if (auto refused = symbol_required(e, symbol)) return Failure{std::move(*refused)};
    e["order_type"] = type;
    e["volume"] = volume;
    e["deviation"] = 20;
    e["magic"] = PENDING_ORDER_OWN_MAGIC;
    e["comment"] = comment;
    if (type == "buy" || type == "sell") e["fastExecute"] = true;
    if (price) e["price"] = *price;
    if (sl) e["sl"] = *sl;
    if (tp) e["tp"] = *tp;
    return Result<Json>::success(std::move(e));
  }));
}

Result<Json> position_create_magic(const RelayEndpoint& endpoint, const MagicPositionRequest& request) {
  const RelayDemoCall demo = [](const std::string&) { return Result<Json>(Failure{MAGIC_POSITION_DEMO_ERROR}); };
  const std::string symbol = upper(request.symbol);
  const std::string side = to_lower(trimmed(request.side));
  const double risk = to_finite(request.risk_amount).value_or(0);
  const double stop = to_finite(request.stop_loss).value_or(0);
  std::string comment = trimmed(request.comment);
  if (comment.empty()) comment = _trade_open_comment("magic");
  return decode_order_result(send(endpoint, "position.create.magic", 15, 45, demo, [&](Json& e) {
    e["clientRequestId"] = e["id"];
    if (auto refused = symbol_required(e, symbol)) return refused;
    if (side != "buy" && side != "sell") return std::optional<std::string>(SIDE_REQUIRED_ERROR);
    if (!(risk > 0)) return std::optional<std::string>(RISK_AMOUNT_REQUIRED_ERROR);
    if (!(stop > 0)) return std::optional<std::string>(STOP_LOSS_REQUIRED_ERROR);
    e["side"] = side;
    e["risk_amount"] = risk;
    e["sl"] = e["stopLoss"] = stop;
    e["default_tp_enabled"] = request.default_tp_enabled;
    e["default_tp_r"] = request.default_tp_r;
    e["min_lot_loss_cap_pct"] = request.min_lot_loss_cap_pct;
    e["lot_002_upgrade_cap_pct"] = request.lot_002_upgrade_cap_pct;
    e["boost_pct"] = request.boost_pct;
    e["source"] = to_lower(trimmed(request.source));
    e["magic"] = PENDING_ORDER_OWN_MAGIC;
    e["fastExecute"] = true;
    e["comment"] = comment;
    if (request.client_tag) e["client_tag"] = *request.client_tag;
    return std::optional<std::string>();
  }));
}

Result<Json> pending_order_modify(const RelayEndpoint& endpoint, long long ticket,
                                  const std::optional<std::string>& symbol, std::optional<double> price,
                                  std::optional<double> sl, std::optional<double> tp) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_order_modify_call(session, ticket, symbol.value_or(""), opt(price), opt(sl), opt(tp));
  };
  const Result<Json> reply = send(endpoint, "order.modify", 20, 45, demo, [&](Json& e) {
    if (ticket <= 0) return std::optional<std::string>(ORDER_TICKET_REQUIRED_ERROR);
    e["order"] = ticket;
    e["price"] = opt(price);
    e["sl"] = opt(sl);
    e["tp"] = opt(tp);
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    return std::optional<std::string>();
  });
  if (demo_session(endpoint)) return reply;
  return decode_trade_result(reply);
}

Result<Json> pending_order_cancel(const RelayEndpoint& endpoint, long long ticket,
                                  const std::optional<std::string>& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_order_cancel_call(session, ticket, symbol.value_or(""));
  };
  const Result<Json> reply = send(endpoint, "order.cancel", 20, 45, demo, [&](Json& e) {
    if (ticket <= 0) return std::optional<std::string>(ORDER_TICKET_REQUIRED_ERROR);
    e["order"] = ticket;
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    return std::optional<std::string>();
  });
  if (demo_session(endpoint)) return reply;
  return decode_trade_result(reply);
}

Result<Json> positions_list(const RelayEndpoint& endpoint, const std::string& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) { return demo_positions_list_call(session, symbol); };
  const Result<Json> reply = send(endpoint, "positions.list", 15, 45, demo, optional_symbol_field(symbol));
  if (demo_session(endpoint)) return reply;
  Result<Json> rows = decode_rows(reply, "positions");
  if (!rows.ok && !is_http_proxy_endpoint(endpoint.host) && truthy(reply.data) &&
      json_member(reply.data, "error").is_null())
    rows.error = TCP_POSITIONS_ERROR_FALLBACK;
  return rows;
}

Result<Json> pending_orders_list(const RelayEndpoint& endpoint, const std::string& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_orders_list_call(session, symbol);
  };
  const Result<Json> reply = send(endpoint, "orders.pending", 15, 45, demo, optional_symbol_field(symbol));
  if (demo_session(endpoint)) return reply;
  return decode_rows(reply, "orders");
}

Result<Json> history_get(const RelayEndpoint& endpoint, const std::string& mode_in, const Json& from, const Json& to,
                         const std::string& symbol) {
  std::string mode = to_lower(trimmed(mode_in));
  if (mode.empty()) mode = "deals";
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_history_get_call(session, mode, from, to, symbol);
  };
  const Result<Json> reply = send(endpoint, "history.get", 30, 60, demo, [&](Json& e) {
    e["mode"] = mode;
    e["from"] = number_or_text(from);
    e["to"] = number_or_text(to);
    return optional_symbol_field(symbol)(e);
  });
  if (demo_session(endpoint)) return reply;
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return Result<Json>::failure(data.error, Json::array());
  // A TCP relay answers under `items` only.
  const Json items = is_http_proxy_endpoint(endpoint.host)
                         ? first_present(data.data, {"items", "history", "deals", "orders"})
                         : first_present(data.data, {"items"});
  return Result<Json>::success(items.is_array() ? items : Json::array());
}

Result<Json> symbol_tick(const RelayEndpoint& endpoint, const std::string& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) { return demo_symbol_tick_call(session, symbol); };
  const Result<Json> reply = send(endpoint, "symbol.tick", 15, 45, demo,
                                  [&](Json& e) { return symbol_required(e, upper(symbol)); });
  if (demo_session(endpoint)) return reply;
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  const Json tick = first_present(data.data, {"tick", "data"});
  return mapping(tick.is_null() ? data.data : tick);
}

Result<Json> broker_time(const RelayEndpoint& endpoint, bool force) {
  const RelayDemoCall demo = [](const std::string&) {
    const qint64 now_ms = system_clock().wall_ms();
    return Result<Json>::success(Json{{"valid", true},
                                      {"source", "client.demo"},
                                      {"broker_time_msc", now_ms},
                                      {"broker_time", now_ms / 1000},
                                      {"utc_time_msc", now_ms},
                                      {"utc_time", now_ms / 1000},
                                      {"generated_at_utc_msc", now_ms},
                                      {"broker_utc_offset_sec", 0},
                                      {"broker_offset_minutes", 0},
                                      {"timezone_min", 0},
                                      {"refresh_interval_sec", 900},
                                      {"ttl_sec", 1200}});
  };
  const Result<Json> reply = send(endpoint, "broker.time", 15, 20, demo, [&](Json& e) {
    if (force) e["force"] = true;
    return std::optional<std::string>();
  });
  if (demo_session(endpoint)) return reply;
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  for (const char* key : {"broker_time_context", "broker_time"})
    if (const Json& context = json_member(data.data, key); context.is_object()) return mapping(context);
  return mapping(data.data);
}

Result<Json> symbol_costs(const RelayEndpoint& endpoint, const std::string& symbol, double lot) {
  if (!(lot > 0) || !std::isfinite(lot)) lot = 1.0;
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_symbol_costs_call(session, symbol, lot);
  };
  const Result<Json> reply = send(endpoint, "symbol.costs", 20, 60, demo, [&](Json& e) {
    if (auto refused = symbol_required(e, upper(symbol))) return refused;
    e["lot"] = lot;
    e["lookback_days"] = 30;
    e["max_deals"] = 5000;
    return std::optional<std::string>();
  });
  if (demo_session(endpoint)) return reply;
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  return mapping(data.data);
}

Result<Json> account_info(const RelayEndpoint& endpoint) {
  const RelayDemoCall demo = [](const std::string& session) { return demo_account_info_call(session); };
  const Result<Json> reply =
      send(endpoint, "account.info", 15, 45, demo, [](Json&) { return std::optional<std::string>(); });
  if (demo_session(endpoint)) return reply;
  const Result<Json> data = accepted_data(reply);
  if (!data.ok) return data;
  Json account = first_present(data.data, {"account", "info"});
  if (account.is_null()) account = data.data;
  return mapping(account.is_object() ? _normalize_proxy_account_info_fields(account) : Json::object());
}

Result<Json> position_modify(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                             std::optional<double> sl, std::optional<double> tp) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_position_modify_call(session, ticket, symbol.value_or(""), opt(sl), opt(tp));
  };
  const Result<Json> reply = send(endpoint, "position.modify", 15, 45, demo, [&](Json& e) {
    e["position"] = ticket;
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    if (sl) e["sl"] = *sl;
    if (tp) e["tp"] = *tp;
    return std::optional<std::string>();
  }, true);
  if (demo_session(endpoint)) return reply;
  return decode_trade_result(reply);
}

Result<Json> position_close(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                            std::optional<double> volume, const std::optional<std::string>& side_in,
                            std::optional<double> position_volume_in, const PositionCloseTrace& trace) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_position_close_call(session, ticket, symbol.value_or(""), opt(volume));
  };
  const std::string side = side_in ? to_lower(trimmed(*side_in)) : std::string();
  const bool side_known = side == "buy" || side == "sell";
  std::optional<double> position_volume;
  if (position_volume_in && std::isfinite(*position_volume_in) && std::fabs(*position_volume_in) > 0)
    position_volume = std::fabs(*position_volume_in);
  std::string request_id;
  const Result<Json> reply = send(endpoint, "position.close", 20, 60, demo, [&](Json& e) {
    e["position"] = ticket;
    e["deviation"] = 20;
    e["magic"] = PENDING_ORDER_OWN_MAGIC;
    e["comment"] = POSITION_CLOSE_COMMENT;
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    if (volume) e["volume"] = *volume;
    if (side_known) e["side"] = e["position_side"] = e["positionSide"] = side;
    if (position_volume) e["position_volume"] = *position_volume;
    const bool fast = side_known && position_volume && volume && *volume != 0;
    if (fast) e["fastExecute"] = true;
    request_id = e.value("id", "");
    if (trace)
      trace(POSITION_CLOSE_SEND_STAGE, Json{{"request_id", request_id},
                                            {"endpoint", close_endpoint_kind(endpoint)},
                                            {"ticket", ticket},
                                            {"symbol", json_member(e, "symbol")},
                                            {"close_volume", opt(volume)},
                                            {"position_volume", opt(position_volume)},
                                            {"side", side_known ? Json(side) : Json()},
                                            {"fastExecute", fast}});
    return std::optional<std::string>();
  }, true);
  if (demo_session(endpoint)) return reply;
  Result<Json> outcome = decode_trade_result(reply);
  // Nothing was sent when the session was refused before the envelope.
  if (trace && !request_id.empty()) {
    Json fields{{"request_id", request_id}, {"endpoint", close_endpoint_kind(endpoint)}, {"ticket", ticket}};
    fields.update(close_response_fields(outcome));
    trace(POSITION_CLOSE_RESPONSE_STAGE, fields);
  }
  return outcome;
}

}  // namespace vantrel::relay
