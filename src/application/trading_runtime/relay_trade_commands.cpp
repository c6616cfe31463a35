#include "application/trading_runtime/relay_trade_commands.h"

#include <cmath>

#include "application/trading_runtime/trade_rows.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "trading/demo_engine.h"
#include "trading/order_comments.h"
#include "trading/pending/pending_order_model.h"

namespace vantrel::relay {

namespace {

using Fields = std::function<void(Json&)>;

Json opt(std::optional<double> value) { return value ? Json(*value) : Json(); }

std::string upper(const std::string& text) { return to_upper(trimmed(text)); }

Result<Json> send(const RelayEndpoint& endpoint, const char* cmd, double tcp_s, double http_s,
                  const RelayDemoCall& demo, const Fields& fields) {
  return relay_command_call(endpoint, cmd, {tcp_s, http_s}, demo, [&](Json envelope) -> Result<Json> {
    fields(envelope);
    return Result<Json>::success(std::move(envelope));
  });
}

Json reply_data(const Result<Json>& reply) {
  const Json data = reply.data.is_object() ? reply.data.value("data", Json()) : Json();
  return data.is_null() ? Json::object() : data;
}

Json first_present(const Json& data, std::initializer_list<const char*> keys) {
  if (!data.is_object()) return Json();
  for (const char* key : keys) {
    if (!data.contains(key)) continue;
    const Json& value = data.at(key);
    if (value.is_null() || (value.is_array() && value.empty()) || (value.is_object() && value.empty()) ||
        (value.is_string() && value.get<std::string>().empty()))
      continue;
    return value;
  }
  return Json();
}

Result<Json> decode_order_result(const Result<Json>& reply) {
  if (!reply.ok) return Failure{reply.error};
  const Json data = reply_data(reply);
  const Json raw = data.is_object() && data.contains("result") ? data.at("result") : data;
  Json record = raw.is_object() ? raw : Json{{"result", raw}};
  if (data.is_object() && !record.contains("data")) record["data"] = data;
  return trade_retcode_outcome(_normalize_proxy_order_result_fields(record));
}

Result<Json> decode_trade_result(const Result<Json>& reply) {
  if (!reply.ok) return Failure{reply.error};
  const Json data = reply_data(reply);
  Json raw = data.is_object() ? data.value("result", Json()) : Json();
  if (raw.is_null() || (raw.is_object() && raw.empty())) raw = Json::object();
  return trade_retcode_outcome(raw.is_object() ? raw : Json{{"result", raw}});
}

Result<Json> decode_rows(const Result<Json>& reply, const char* key) {
  if (!reply.ok) return Result<Json>::failure(reply.error, Json::array());
  const Json items = first_present(reply_data(reply), {key, "items"});
  Json rows = Json::array();
  if (items.is_array())
    for (const Json& item : items) rows.push_back(item.is_object() ? _normalize_proxy_trade_row_fields(item) : item);
  return Result<Json>::success(std::move(rows));
}

Result<Json> mapping(const Json& value) {
  return Result<Json>::success(value.is_object() ? value : Json::object());
}

}  // namespace

Result<Json> trade_retcode_outcome(Json record) {
  const Json code = record.is_object() ? record.value("retcode", Json()) : Json();
  std::optional<long long> retcode;
  if (code.is_number_integer()) retcode = code.get<long long>();
  if (code.is_number_float() && std::floor(code.get<double>()) == code.get<double>())
    retcode = static_cast<long long>(code.get<double>());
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

Result<Json> order_create(const RelayEndpoint& endpoint, const std::string& symbol_in, const std::string& order_type,
                          double volume, std::optional<double> price, std::optional<double> sl,
                          std::optional<double> tp, const std::string& comment_in) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_order_create_call(session, symbol_in, order_type, volume, opt(price), opt(sl), opt(tp), comment_in);
  };
  const std::string symbol = upper(symbol_in);
  if (symbol.empty() && !is_demo_session(trimmed(endpoint.session))) return Failure{SYMBOL_REQUIRED_ERROR};
  const std::string type = to_lower(trimmed(order_type));
  std::string comment = trimmed(comment_in);
  if (comment.empty()) comment = _trade_open_comment("classic");
  return decode_order_result(send(endpoint, "order.create", 15, 45, demo, [&](Json& e) {
    e["clientRequestId"] = e["id"];
    e["symbol"] = symbol;
    e["order_type"] = type;
    e["volume"] = volume;
    e["deviation"] = 20;
    e["magic"] = PENDING_ORDER_OWN_MAGIC;
    e["comment"] = comment;
    if (type == "buy" || type == "sell") e["fastExecute"] = true;
    if (price) e["price"] = *price;
    if (sl) e["sl"] = *sl;
    if (tp) e["tp"] = *tp;
  }));
}

Result<Json> pending_order_modify(const RelayEndpoint& endpoint, const Json& ticket,
                                  const std::optional<std::string>& symbol, std::optional<double> price,
                                  std::optional<double> sl, std::optional<double> tp) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_order_modify_call(session, ticket, symbol.value_or(""), opt(price), opt(sl), opt(tp));
  };
  const std::optional<qint64> order = positive_id(ticket);
  if (!order && !is_demo_session(trimmed(endpoint.session))) return Failure{ORDER_TICKET_REQUIRED_ERROR};
  return decode_trade_result(send(endpoint, "order.modify", 20, 45, demo, [&](Json& e) {
    e["order"] = order.value_or(0);
    e["price"] = opt(price);
    e["sl"] = opt(sl);
    e["tp"] = opt(tp);
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
  }));
}

Result<Json> pending_order_cancel(const RelayEndpoint& endpoint, const Json& ticket,
                                  const std::optional<std::string>& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_order_cancel_call(session, ticket, symbol.value_or(""));
  };
  const std::optional<qint64> order = positive_id(ticket);
  if (!order && !is_demo_session(trimmed(endpoint.session))) return Failure{ORDER_TICKET_REQUIRED_ERROR};
  return decode_trade_result(send(endpoint, "order.cancel", 20, 45, demo, [&](Json& e) {
    e["order"] = order.value_or(0);
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
  }));
}

Result<Json> positions_list(const RelayEndpoint& endpoint, const std::string& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) { return demo_positions_list_call(session, symbol); };
  const Result<Json> reply = send(endpoint, "positions.list", 15, 45, demo, [&](Json& e) {
    if (!upper(symbol).empty()) e["symbol"] = upper(symbol);
  });
  if (is_demo_session(trimmed(endpoint.session))) return reply;
  Result<Json> rows = decode_rows(reply, "positions");
  // A TCP relay's refusal without an error text.
  if (!rows.ok && !is_http_proxy_endpoint(endpoint.host) && reply.data.is_object() && !reply.data.empty() &&
      reply.data.value("error", Json()).is_null())
    rows.error = "proxy error";
  return rows;
}

Result<Json> pending_orders_list(const RelayEndpoint& endpoint, const std::string& symbol) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_pending_orders_list_call(session, symbol);
  };
  const Result<Json> reply = send(endpoint, "orders.pending", 15, 45, demo, [&](Json& e) {
    if (!upper(symbol).empty()) e["symbol"] = upper(symbol);
  });
  if (is_demo_session(trimmed(endpoint.session))) return reply;
  return decode_rows(reply, "orders");
}

Result<Json> symbol_tick(const RelayEndpoint& endpoint, const std::string& symbol) {
  if (is_demo_session(trimmed(endpoint.session))) return demo_symbol_tick_call(trimmed(endpoint.session), symbol);
  if (upper(symbol).empty()) return Failure{SYMBOL_REQUIRED_ERROR};
  const Result<Json> reply = send(endpoint, "symbol.tick", 15, 45, nullptr, [&](Json& e) { e["symbol"] = upper(symbol); });
  if (!reply.ok) return Failure{reply.error};
  const Json data = reply_data(reply);
  Json tick = first_present(data, {"tick", "data"});
  return mapping(tick.is_null() ? data : tick);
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
                                      {"broker_utc_offset_sec", 0},
                                      {"broker_offset_minutes", 0},
                                      {"timezone_min", 0},
                                      {"refresh_interval_sec", 900},
                                      {"ttl_sec", 1200}});
  };
  if (is_demo_session(trimmed(endpoint.session))) return demo(trimmed(endpoint.session));
  const Result<Json> reply = send(endpoint, "broker.time", 15, 20, nullptr, [&](Json& e) {
    if (force) e["force"] = true;
  });
  if (!reply.ok) return Failure{reply.error};
  const Json data = reply_data(reply);
  Json context = first_present(data, {"broker_time_context", "broker_time"});
  return mapping(context.is_object() ? context : data);
}

Result<Json> symbol_info(const RelayEndpoint& endpoint, const std::string& symbol) {
  if (is_demo_session(trimmed(endpoint.session))) return demo_symbol_info_call(trimmed(endpoint.session), symbol);
  if (upper(symbol).empty()) return Failure{SYMBOL_REQUIRED_ERROR};
  const Result<Json> reply = send(endpoint, "symbol.info", 15, 45, nullptr, [&](Json& e) { e["symbol"] = upper(symbol); });
  if (!reply.ok) return Failure{reply.error};
  const Json data = reply_data(reply);
  return mapping(data.is_object() ? data.value("info", Json()) : Json());
}

Result<Json> symbol_costs(const RelayEndpoint& endpoint, const std::string& symbol, double lot) {
  if (!(lot > 0) || !std::isfinite(lot)) lot = 1.0;
  if (is_demo_session(trimmed(endpoint.session)))
    return demo_symbol_costs_call(trimmed(endpoint.session), symbol, lot);
  if (upper(symbol).empty()) return Failure{SYMBOL_REQUIRED_ERROR};
  const Result<Json> reply = send(endpoint, "symbol.costs", 20, 60, nullptr, [&](Json& e) {
    e["symbol"] = upper(symbol);
    e["lot"] = lot;
    e["lookback_days"] = 30;
    e["max_deals"] = 5000;
  });
  if (!reply.ok) return Failure{reply.error};
  return mapping(reply_data(reply));
}

Result<Json> position_modify(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                             std::optional<double> sl, std::optional<double> tp) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_position_modify_call(session, ticket, symbol.value_or(""), opt(sl), opt(tp));
  };
  return decode_trade_result(send(endpoint, "position.modify", 15, 45, demo, [&](Json& e) {
    e["position"] = ticket;
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    if (sl) e["sl"] = *sl;
    if (tp) e["tp"] = *tp;
  }));
}

Result<Json> position_close(const RelayEndpoint& endpoint, long long ticket, const std::optional<std::string>& symbol,
                            std::optional<double> volume, const std::optional<std::string>& side,
                            std::optional<double> position_volume) {
  const RelayDemoCall demo = [&](const std::string& session) {
    return demo_position_close_call(session, ticket, symbol.value_or(""), opt(volume));
  };
  return decode_trade_result(send(endpoint, "position.close", 20, 60, demo, [&](Json& e) {
    e["position"] = ticket;
    e["deviation"] = 20;
    e["magic"] = PENDING_ORDER_OWN_MAGIC;
    e["comment"] = POSITION_CLOSE_COMMENT;
    if (symbol && !upper(*symbol).empty()) e["symbol"] = upper(*symbol);
    if (volume) e["volume"] = *volume;
    if (side) e["side"] = e["position_side"] = e["positionSide"] = *side;
    if (position_volume && std::fabs(*position_volume) > 0) e["position_volume"] = std::fabs(*position_volume);
    if (side && position_volume && volume && *volume != 0) e["fastExecute"] = true;
  }));
}

}  // namespace vantrel::relay
