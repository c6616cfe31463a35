// The stream socket of a gateway session: subscription, the reader thread,
// the mirror of the account it keeps, and the drain of its events.
#include <QThread>

#include <algorithm>
#include <thread>

#include "core/json_object_writer.h"
#include "core/value_rules.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"

namespace vantrel {
namespace broker_gateway_socket {
namespace broker_gateway_stream_cpp {

constexpr const char* STREAM_NOT_CONNECTED = "broker gateway stream is not connected";

// The first member present and neither empty nor zero, trimmed; a value that
// is not a mapping is its own key.
std::string row_key(const Json& row, std::initializer_list<const char*> names) {
  if (!row.is_object()) return trim(to_text(row));
  for (const char* name : names) {
    const auto it = row.find(name);
    if (it == row.end() || it->is_null()) continue;
    if (it->is_number() && it->get<double>() == 0) continue;
    std::string text = trim(to_text(*it));
    if (!text.empty() && text != "0") return text;
  }
  return {};
}

std::string position_key(const Json& row) {
  return row_key(row, {"position", "position_id", "positionId", "ticket", "id"});
}
std::string order_key(const Json& row) {
  return row_key(row, {"order", "order_id", "orderId", "ticket", "id"});
}
std::string history_key(const Json& row) {
  return row_key(row, {"id", "deal", "ticket", "orderId", "positionId"});
}

bool blank(const Json& value) {
  return value.is_null() || (value.is_string() && value.get<std::string>().empty()) ||
         ((value.is_array() || value.is_object()) && value.empty());
}

bool empty_member(const Json& row, const char* name) {
  const auto it = row.find(name);
  return it == row.end() || it->is_null() || (it->is_string() && it->get<std::string>().empty());
}

void fill(Json& row, const char* name, const Json& value) {
  if (!row.contains(name)) row[name] = value;
}

std::string type_word(const Json& value) {
  std::string text = to_lower(trim(to_text(value)));
  std::replace(text.begin(), text.end(), ' ', '_');
  return text;
}

Json normalize_order_row(const Json& source) {
  Json row = source;
  std::string symbol;
  for (const char* name : {"symbol", "instrument", "Symbol", "Instrument"}) {
    if (!empty_member(row, name)) {
      symbol = to_upper(trim(to_text(row[name])));
      if (!symbol.empty()) break;
    }
  }
  if (!symbol.empty() && symbol != "-") {
    row["symbol"] = symbol;
    fill(row, "instrument", symbol);
  }
  const std::string key = order_key(row);
  if (!key.empty()) {
    for (const char* name : {"order", "ticket", "id"}) fill(row, name, key);
  }
  for (const char* name : {"volume", "volume_current", "qty"}) {
    if (empty_member(row, name)) continue;
    const Json volume = row[name];
    fill(row, "volume", volume);
    fill(row, "volume_current", volume);
    break;
  }
  for (const char* name : {"price", "price_open", "limitPrice", "stopPrice"}) {
    if (empty_member(row, name)) continue;
    const Json price = row[name];
    fill(row, "price", price);
    fill(row, "price_open", price);
    break;
  }
  if (empty_member(row, "sl") && !empty_member(row, "stopLoss")) row["sl"] = row["stopLoss"];
  if (empty_member(row, "tp") && !empty_member(row, "takeProfit")) row["tp"] = row["takeProfit"];
  std::string type_name;
  for (const char* name : {"type_name", "order_type", "orderType"}) {
    if (empty_member(row, name)) continue;
    type_name = type_word(row[name]);
    if (!type_name.empty()) break;
  }
  if (type_name.empty()) {
    const std::string type = type_word(row.value("type", Json()));
    if (type.find("limit") != std::string::npos || type.find("stop") != std::string::npos) {
      const std::string side = to_lower(trim(to_text(row.value("side", Json()))));
      type_name =
          (type == "stop" || type == "limit") && (side == "buy" || side == "sell") ? side + "_" + type : type;
    }
  }
  if (!type_name.empty()) row["type_name"] = type_name;
  return row;
}

Json as_list(const Json& value) {
  if (value.is_array()) return value;
  Json list = Json::array();
  if (value.is_object()) {
    if (!position_key(value).empty()) {
      list.push_back(value);
      return list;
    }
    for (const auto& member : value) {
      if (member.is_object()) list.push_back(member);
    }
  }
  return list;
}

Json as_position_list(const Json& value) {
  Json list = Json::array();
  for (const auto& row : as_list(value)) {
    if (row.is_object() && !position_key(row).empty()) list.push_back(row);
  }
  return list;
}

Json as_order_list(const Json& value) {
  Json list = Json::array();
  if (value.is_object()) {
    if (!order_key(value).empty()) {
      list.push_back(normalize_order_row(value));
      return list;
    }
    for (const auto& member : value) {
      if (member.is_object() && !order_key(member).empty()) list.push_back(normalize_order_row(member));
    }
    return list;
  }
  for (const auto& row : as_list(value)) {
    if (row.is_object() && !order_key(row).empty()) list.push_back(normalize_order_row(row));
  }
  return list;
}

Json upsert(const Json& rows, const Json& row, std::string (*key_of)(const Json&), bool front, bool orders) {
  const std::string key = key_of(row);
  if (key.empty()) return rows;
  Json result = Json::array();
  bool merged = false;
  for (const auto& old : rows.is_array() ? rows : Json::array()) {
    if (!old.is_object()) continue;
    Json kept = old;
    if (key_of(old) == key) {
      JsonObjectWriter members(kept);
      for (auto it = row.begin(); it != row.end(); ++it) {
        if (!blank(it.value())) members[it.key()] = it.value();
      }
      merged = true;
    }
    result.push_back(orders ? normalize_order_row(kept) : kept);
  }
  if (!merged) {
    const Json added = orders ? normalize_order_row(row) : row;
    if (front) {
      result.insert(result.begin(), added);
    } else {
      result.push_back(added);
    }
  }
  return result;
}

Json remove(const Json& rows, const Json& which, std::string (*key_of)(const Json&), bool orders) {
  const std::string key = key_of(which);
  if (key.empty()) return rows;
  Json result = Json::array();
  for (const auto& row : rows.is_array() ? rows : Json::array()) {
    if (!row.is_object() || key_of(row) == key) continue;
    result.push_back(orders ? normalize_order_row(row) : row);
  }
  return result;
}

// The message's `position`, else `ticket`, else `id` (and likewise for orders).
Json removal_target(const Json& payload, const char* primary) {
  for (const char* name : {primary, "ticket", "id"}) {
    const auto it = payload.find(name);
    if (it != payload.end() && !blank(*it)) return *it;
  }
  return Json();
}

bool authoritative(const Json& payload) {
  for (const char* name : {"positions_authoritative", "authoritative", "complete"}) {
    if (payload.value(name, Json()) == Json(true)) return true;
  }
  std::string reason = to_lower(trim(to_text(payload.value("reason", Json()))));
  if (reason.empty()) reason = to_lower(trim(to_text(payload.value("source", Json()))));
  return reason == "positions.closed" || reason == "pl_authoritative" || reason == "position.closed";
}

bool account_wide(const Json& record) {
  std::string scope = to_lower(trim(to_text(record.value("positions_scope", Json()))));
  if (scope.empty()) scope = to_lower(trim(to_text(record.value("scope", Json()))));
  return scope == "account" || scope == "pl_account" || scope == "account_full" || scope == "full_account";
}

bool identity_matches(const Json& mirror, const Json& payload) {
  const std::string mine = to_upper(trim(to_text(mirror.value("symbol", Json()))));
  const std::string theirs = to_upper(trim(to_text(payload.value("symbol", Json()))));
  if (!mine.empty() && !theirs.empty() && mine != theirs && !account_wide(payload) && !account_wide(mirror)) {
    return false;
  }
  const std::string account = trim(to_text(mirror.value("trading_account", Json())));
  const std::string named = _payload_text(payload, {"trading_account", "account"});
  return account.empty() || named.empty() || account == named;
}

// Answers the positions to keep and whether they replaced the mirror's.
std::pair<Json, bool> snapshot_positions(const Json& identity, const Json& payload) {
  const Json current = identity.value("positions", Json::array());
  Json rows = as_position_list(payload.value("positions", Json()));
  if (!rows.empty()) return {rows, true};
  const std::string reason = to_lower(trim(to_text(payload.value("reason", Json()))));
  if (authoritative(payload) && !reason.starts_with("pl_bootstrap") && identity_matches(identity, payload)) {
    return {Json::array(), true};
  }
  if (!current.is_array() || current.empty()) return {Json::array(), true};
  return {current, false};
}

Json broker_time_context(const Json& payload) {
  const auto it = payload.find("broker_time_context");
  if (it != payload.end() && it->is_object()) return *it;
  const auto time = payload.find("broker_time");
  return time != payload.end() ? *time : Json();
}

void copy_members(Json& mirror, const Json& payload, std::initializer_list<const char*> names) {
  for (const char* name : names) {
    if (payload.contains(name)) mirror[name] = payload[name];
  }
}

void settle(Json& mirror) {
  mirror["ok"] = true;
  mirror["deferred"] = false;
}

std::string stream_error_of(const Json& payload) {
  const Json error = payload.value("error", Json());
  if (_is_transient_broker_time_error(blank(error) ? payload : error)) return {};
  if (error.is_object()) {
    const std::string text = _payload_text(error, {"message", "code"});
    return text.empty() ? "stream error" : text;
  }
  const std::string text = trim(to_text(error));
  return text.empty() ? "stream error" : text;
}

void stream_reader(const BundlePtr& b) {
  if (QThread* thread = QThread::currentThread()) {
    thread->setObjectName(QString::fromStdString("broker-gateway-stream-" + thread_tail(b->session_key)));
  }
  std::shared_ptr<BlockingWebSocket> socket;
  {
    std::lock_guard lock(b->stream_lock);
    socket = b->stream_ws;
  }
  if (!socket) return;
  while (!b->stop_event.is_set()) {
    const Result<WebSocketFrame> frame = socket->receive(timings().stream_read_timeout_s);
    if (!frame) {
      if (_is_socket_timeout(frame.error)) continue;
      std::lock_guard lock(b->stream_lock);
      b->stream_last_error.set(frame.error);
      break;
    }
    const Result<Json> message = _loads_wire_payload(frame.data);
    if (!message) {
      b->stream_last_error.set("bad stream payload: " + message.error);
      _detach_stream_socket(b, socket);
      return;
    }
    if (!message.data.is_object()) continue;
    _apply_stream_payload(*b, message.data);
    const Json status = _status_from_payload(message.data);
    if (status.contains("session") && _session_status(status["session"]) == "Dead") {
      std::string detail = trim(to_text(status.value("session_detail", Json())));
      b->session_last_error.set(detail.empty() ? "broker gateway session is dead" : detail);
      _drop_bundle(b);
      return;
    }
  }
  if (b->stop_event.is_set()) return;
  if (!_attempt_bundle_light_reconnect(b, "stream_reader")) _detach_stream_socket(b, socket);
}

void resubscribe_if_needed(const BundlePtr& b, std::string_view symbol) {
  const std::string wanted = to_upper(trim(symbol));
  if (wanted.empty()) return;
  std::string current;
  {
    std::lock_guard lock(b->stream_lock);
    current = to_upper(b->stream_symbol);
  }
  if (wanted != current) (void)_send_stream_subscribe(b, wanted);
}

}  // namespace broker_gateway_stream_cpp

namespace stream = broker_gateway_stream_cpp;

bool _send_stream_subscribe(const BundlePtr& b, const std::string& symbol) {
  if (!b) return false;
  std::lock_guard lock(b->stream_lock);
  if (!b->stream_ws) return false;
  std::string wanted = to_upper(trim(symbol.empty() ? b->stream_symbol : symbol));
  if (wanted.empty()) wanted = "EURUSD";
  const Result<bool> sent =
      b->stream_ws->send_text(_dumps_wire_payload(Json{{"type", "subscribe"}, {"symbol", wanted}}));
  if (!sent) {
    b->stream_last_error.set(sent.error.empty() ? "stream subscription failed" : sent.error);
    return false;
  }
  b->stream_symbol = wanted;
  return true;
}

void start_stream_reader(const BundlePtr& b) {
  if (b->stream_thread_running.exchange(true)) return;
  std::thread([b] {
    (void)capture("broker gateway stream reader", [&] { stream::stream_reader(b); });
    b->stream_thread_running = false;
  }).detach();
}

void _apply_stream_payload(BrokerGatewaySocketBundle& b, const Json& payload) {
  std::lock_guard lock(b.stream_lock);
  const qint64 now = _now_ms();
  Json mirror = b.stream_snapshot.is_object() ? b.stream_snapshot : Json::object();
  b.stream_last_message_ms = now;
  _apply_broker_status_payload(b, payload, "STREAM");
  const std::string type = trim(to_text(payload.value("type", Json())));
  _record_stream_timings(b, payload, type);
  const Json identity = mirror;
  if (payload.contains("symbol")) mirror["symbol"] = to_upper(trim(to_text(payload["symbol"])));
  const std::string account = _payload_text(payload, {"trading_account", "account"});
  if (!account.empty() && !payload.value("account", Json()).is_object()) mirror["trading_account"] = account;

  bool queue = true;
  enum class ErrorRule { clear, keep, set } error_rule = ErrorRule::clear;
  const auto touch = [&](std::atomic<qint64>& field) { field = now; };
  const Json fallback_symbol = identity.contains("symbol") ? identity["symbol"] : Json(b.stream_symbol);

  if (type == "snapshot") {
    const bool is_deferred = payload.value("deferred", Json(false)) == Json(true);
    mirror["deferred"] = is_deferred;
    mirror["ok"] = payload.value("ok", Json(true)) == Json(true) && !is_deferred;
    if (payload.contains("session_id")) mirror["session_id"] = payload["session_id"];
    if (payload.contains("trading_account")) mirror["trading_account"] = payload["trading_account"];
    mirror["symbol"] = payload.contains("symbol") ? payload["symbol"] : fallback_symbol;
    touch(b.stream_last_update_ms);
    if (!is_deferred) {
      stream::copy_members(mirror, payload,
                           {"scope", "positions_scope", "authoritative", "positions_authoritative",
                            "complete", "orders_scope"});
      if (payload.value("state", Json()).is_object()) mirror["account"] = payload["state"];
      if (!mirror.contains("account")) mirror["account"] = Json::object();
      const auto [positions, replaced] = stream::snapshot_positions(identity, payload);
      mirror["positions"] = positions;
      mirror["orders"] = stream::as_order_list(payload.value("orders", Json()));
      mirror["history"] = stream::as_list(payload.value("history", Json()));
      if (payload.value("quote", Json()).is_object()) mirror["quote"] = payload["quote"];
      if (!mirror.contains("quote")) mirror["quote"] = Json::object();
      mirror["errors"] = stream::as_list(payload.value("errors", Json()));
      for (auto* field : {&b.stream_orders_update_ms, &b.stream_account_update_ms,
                          &b.stream_history_update_ms, &b.stream_quote_update_ms}) {
        touch(*field);
      }
      if (replaced) touch(b.stream_positions_update_ms);
    }
    queue = !is_deferred;
  } else if (type == "positions.snapshot") {
    stream::settle(mirror);
    stream::copy_members(
        mirror, payload,
        {"scope", "positions_scope", "authoritative", "positions_authoritative", "complete"});
    const auto [positions, replaced] = stream::snapshot_positions(identity, payload);
    mirror["positions"] = positions;
    touch(b.stream_last_update_ms);
    if (replaced) touch(b.stream_positions_update_ms);
  } else if (type == "position.upsert" || type == "position.partial_closed") {
    stream::settle(mirror);
    const Json position = payload.value("position", Json());
    const bool has = position.is_object() && !position.empty();
    if (has) {
      mirror["positions"] = stream::upsert(mirror.value("positions", Json::array()), position,
                                           stream::position_key, false, false);
    }
    if (type == "position.upsert") {
      queue = has;
      if (!has) error_rule = ErrorRule::keep;
      if (has) touch(b.stream_last_update_ms);
    } else {
      touch(b.stream_last_update_ms);
    }
    if (has) touch(b.stream_positions_update_ms);
  } else if (type == "position.closed") {
    stream::settle(mirror);
    mirror["positions"] =
        stream::remove(mirror.value("positions", Json::array()), stream::removal_target(payload, "position"),
                       stream::position_key, false);
    touch(b.stream_last_update_ms);
    touch(b.stream_positions_update_ms);
  } else if (type == "account.state") {
    stream::settle(mirror);
    if (payload.value("state", Json()).is_object()) mirror["account"] = payload["state"];
    touch(b.stream_last_update_ms);
    touch(b.stream_account_update_ms);
  } else if (type == "orders.snapshot") {
    stream::settle(mirror);
    stream::copy_members(mirror, payload, {"orders_scope"});
    mirror["orders"] = stream::as_order_list(payload.value("orders", Json()));
    touch(b.stream_last_update_ms);
    touch(b.stream_orders_update_ms);
  } else if (type == "order.upsert") {
    stream::settle(mirror);
    const Json order = payload.value("order", Json());
    touch(b.stream_last_update_ms);
    if (order.is_object() && !order.empty()) {
      mirror["orders"] =
          stream::upsert(mirror.value("orders", Json::array()), order, stream::order_key, false, true);
      touch(b.stream_orders_update_ms);
    }
  } else if (type == "order.deleted") {
    stream::settle(mirror);
    mirror["orders"] = stream::remove(mirror.value("orders", Json::array()),
                                      stream::removal_target(payload, "order"), stream::order_key, true);
    touch(b.stream_last_update_ms);
    touch(b.stream_orders_update_ms);
  } else if (type == "history.snapshot") {
    stream::settle(mirror);
    mirror["history"] = stream::as_list(payload.value("history", Json()));
    touch(b.stream_last_update_ms);
    touch(b.stream_history_update_ms);
  } else if (type == "history.deal") {
    stream::settle(mirror);
    Json deal = payload.value("history", Json());
    if (!deal.is_object() || deal.empty()) deal = payload.value("deal", Json());
    touch(b.stream_last_update_ms);
    if (deal.is_object() && !deal.empty()) {
      mirror["history"] =
          stream::upsert(mirror.value("history", Json::array()), deal, stream::history_key, true, false);
      touch(b.stream_history_update_ms);
    }
  } else if (type == "quote.tick" || type == "broker.time") {
    const Json context = stream::broker_time_context(payload);
    const bool has_context = context.is_object() && !context.empty();
    if (has_context) {
      mirror["broker_time_context"] = context;
      mirror["broker_time"] = context;
    }
    if (type == "quote.tick") {
      stream::settle(mirror);
      if (payload.value("quote", Json()).is_object()) mirror["quote"] = payload["quote"];
      mirror["symbol"] = payload.contains("symbol") ? payload["symbol"] : fallback_symbol;
      touch(b.stream_last_update_ms);
      touch(b.stream_quote_update_ms);
    } else {
      queue = has_context;
      if (!has_context) error_rule = ErrorRule::keep;
    }
  } else if (type == "error") {
    error_rule = ErrorRule::set;
  } else if (type == "pong" || type == "refresh" || type == "connected" || type == "heartbeat" ||
             type == "subscribed") {
    queue = false;
  } else {
    queue = false;
    error_rule = ErrorRule::keep;
  }

  if (error_rule == ErrorRule::clear) b.stream_last_error.set("");
  if (error_rule == ErrorRule::set) b.stream_last_error.set(stream::stream_error_of(payload));
  if (queue) {
    Json event = payload;
    if (!event.contains("received_at_ms")) event["received_at_ms"] = now;
    if (type == "snapshot") event["type"] = "snapshot.full";
    b.stream_events.push(std::move(event));
  }
  b.stream_snapshot = std::move(mirror);
}

}  // namespace broker_gateway_socket

namespace bgw = broker_gateway_socket;

Json broker_gateway_drain_stream_events(std::string_view session, std::string_view symbol, long long limit) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b) return Json::array();
  bgw::stream::resubscribe_if_needed(b, symbol);
  const std::size_t take = limit == 0 ? 1000 : (limit < 0 ? 1 : static_cast<std::size_t>(limit));
  std::lock_guard lock(b->stream_lock);
  Json events = Json::array();
  for (Json& event : b->stream_events.take(take)) events.push_back(std::move(event));
  return events;
}

Json broker_gateway_stream_snapshot(std::string_view session, std::string_view symbol) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b) return Json{{"ok", false}, {"error", bgw::stream::STREAM_NOT_CONNECTED}};
  bgw::stream::resubscribe_if_needed(b, symbol);
  std::lock_guard lock(b->stream_lock);
  Json copy = b->stream_snapshot.is_object() ? b->stream_snapshot : Json::object();
  Json positions = Json::array();
  for (const auto& row : copy.value("positions", Json::array())) {
    if (row.is_object() && !bgw::stream::position_key(row).empty()) positions.push_back(row);
  }
  copy["positions"] = positions;
  copy["orders"] = copy.value("orders", Json::array());
  copy["history"] = copy.value("history", Json::array());
  if (!copy.value("account", Json()).is_object()) copy.erase("account");
  if (!copy.value("quote", Json()).is_object()) copy.erase("quote");
  copy["last_update_ms"] = b->stream_last_update_ms.load();
  copy["positions_update_ms"] = b->stream_positions_update_ms.load();
  copy["orders_update_ms"] = b->stream_orders_update_ms.load();
  copy["account_update_ms"] = b->stream_account_update_ms.load();
  copy["history_update_ms"] = b->stream_history_update_ms.load();
  copy["quote_update_ms"] = b->stream_quote_update_ms.load();
  const std::string error = b->stream_last_error.get();
  copy["error"] = error;
  copy["ok"] =
      copy.value("ok", Json(true)) == Json(true) && b->stream_last_update_ms.load() > 0 && error.empty();
  return copy;
}

bool subscribe_broker_gateway_stream(std::string_view session, std::string_view symbol) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  return b && bgw::_send_stream_subscribe(b, std::string(symbol));
}

}  // namespace vantrel
