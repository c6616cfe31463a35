#include "application/trading_runtime/trade_command_rules.h"

#include <cmath>

#include "application/trading_runtime/trade_rows.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "trading/pending/pending_order_model.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

namespace {

bool starts_with_folded(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  return to_lower(text.substr(0, prefix.size())) == prefix;
}

std::string upper_symbol(const Json& row) {
  if (!row.is_object()) return {};
  Json value = row.value("symbol", Json());
  if (!value.is_string() || trimmed(value.get<std::string>()).empty()) value = row.value("instrument", Json());
  return value.is_string() ? to_upper(trimmed(value.get<std::string>())) : std::string();
}

std::optional<double> first_volume(const Json& row, std::initializer_list<const char*> keys) {
  if (!row.is_object()) return std::nullopt;
  for (const char* key : keys) {
    if (!row.contains(key)) continue;
    const double volume = std::fabs(_proxy_row_float(row.at(key), 0.0));
    if (std::isfinite(volume) && volume > 0) return volume;
  }
  return std::nullopt;
}

std::string percent_encoded(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

}  // namespace

TradeSessionKind trade_session_kind(std::string_view session) {
  const std::string text = trimmed(session);
  if (text.empty()) return TradeSessionKind::none;
  if (starts_with_folded(text, "darid-izor:")) return TradeSessionKind::local_meta;
  if (starts_with_folded(text, "demo:")) return TradeSessionKind::demo;
  if (text.rfind("broker-gateway:", 0) == 0) return TradeSessionKind::broker_gateway;
  return TradeSessionKind::relay;
}

long long open_position_row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  return _proxy_row_int(_proxy_row_first(row, {"ticket", "position", "id"}), 0);
}

bool open_position_row_matches(const Json& row, long long ticket, std::string_view upper_symbol) {
  if (ticket <= 0 || !row.is_object() || open_position_row_ticket(row) != ticket) return false;
  if (upper_symbol.empty()) return true;
  const Json symbol = row.value("symbol", Json());
  return symbol.is_string() && to_upper(trimmed(symbol.get<std::string>())) == upper_symbol;
}

std::optional<Json> pick_open_position(const Json& rows, long long ticket, std::string_view symbol_filter) {
  if (!rows.is_array() || ticket <= 0) return std::nullopt;
  const std::string filter = to_upper(trimmed(symbol_filter));
  for (const Json& row : rows)
    if (open_position_row_matches(row, ticket, filter)) return row;
  return std::nullopt;
}

std::optional<double> position_row_close_volume(const Json& row) {
  return first_volume(row, {"volume", "qty", "lots", "Volume", "VolumeCurrent", "volume_current", "volumeCurrent",
                            "currentVolume"});
}

std::optional<double> close_hint_volume_of_snapshot(const Json& row) {
  return first_volume(row, {"volume", "qty", "lots", "volume_current", "volumeCurrent", "currentVolume"});
}

std::optional<std::string> close_hint_side_of_snapshot(const Json& row) {
  if (!row.is_object()) return std::nullopt;
  const std::string word = to_lower(first_text(row, {"side", "position_side", "type_name"}));
  if (word == "buy" || word == "sell") return word;
  const Json type = row.value("type", Json());
  if (type.is_null() || type.is_boolean() || type.is_object() || type.is_array()) return std::nullopt;
  const long long value = _proxy_row_int(type, -1);
  if (value == 0) return std::string("buy");
  if (value == 1) return std::string("sell");
  return std::nullopt;
}

PositionCloseHints position_close_hints(const std::optional<std::string>& side,
                                        std::optional<double> position_volume) {
  PositionCloseHints hints;
  if (side) {
    const std::string word = to_lower(trimmed(*side));
    if (word == "buy" || word == "sell") hints.side = word;
  }
  if (position_volume && std::isfinite(*position_volume) && std::fabs(*position_volume) > 0)
    hints.position_volume = std::fabs(*position_volume);
  return hints;
}

bool broker_pending_order_ticket_supported(long long ticket, std::string_view symbol, const Json& live_pending,
                                           const Json& states, const SystemSymbolForm& system_form) {
  if (ticket <= 0) return false;
  const auto form = [&](std::string text) {
    if (text.empty() || !system_form) return text;
    return to_upper(trimmed(system_form(text)));
  };
  const std::string wanted = form(to_upper(trimmed(symbol)));
  std::vector<const Json*> candidates;
  const auto consider = [&](const Json& row, long long row_ticket) {
    if (!row.is_object() || row_ticket != ticket) return;
    const std::string row_symbol = form(upper_symbol(row));
    if (!wanted.empty() && !row_symbol.empty() && wanted != row_symbol) return;
    candidates.push_back(&row);
  };
  if (live_pending.is_array())
    for (const Json& row : live_pending) consider(row, _pending_order_row_ticket(row));
  if (states.is_object())
    for (const Json& meta : states)
      if (meta.is_object()) consider(meta, _proxy_row_int(meta.value("order_ticket", Json()), 0));
  if (candidates.empty()) return false;
  for (const Json* row : candidates)
    if (_pending_order_row_is_explicit_market(*row)) return false;
  for (const Json* row : candidates) {
    const Json kind = row->value("order_kind", Json());
    if (!_pending_order_supported_kind(*row, kind.is_string() ? kind.get<std::string>() : std::string()).empty())
      return true;
  }
  return false;
}

std::string pending_order_symbol_scan(long long ticket, const Json& live_pending, const Json& states) {
  const auto scan = [&](const Json& row) -> std::string {
    if (!row.is_object()) return {};
    long long row_ticket = 0;
    for (const char* key : {"order_ticket", "order", "ticket", "id"}) {
      row_ticket = _proxy_row_int(row.value(key, Json()), 0);
      if (row_ticket != 0) break;
    }
    if (ticket > 0 && row_ticket > 0 && row_ticket != ticket) return {};
    const std::string symbol = upper_symbol(row);
    return symbol == "-" ? std::string() : symbol;
  };
  if (live_pending.is_array())
    for (const Json& row : live_pending)
      if (std::string symbol = scan(row); !symbol.empty()) return symbol;
  if (states.is_object())
    for (const Json& meta : states)
      if (std::string symbol = scan(meta); !symbol.empty()) return symbol;
  return {};
}

std::string tarvosk_order_path(std::string_view login, long long ticket) {
  return "/vantrel-api/accounts/" + percent_encoded(login) + "/orders/" + percent_encoded(std::to_string(ticket));
}

Json tarvosk_pending_order_payload(const std::string& symbol, long long ticket, std::optional<double> price,
                                   std::optional<double> sl, std::optional<double> tp, bool modify) {
  Json body = {{"clientRequestId", relay::new_request_id()},
               {"instrument", symbol},
               {"symbol", symbol},
               {"orderId", std::to_string(ticket)}};
  if (!modify) return body;
  if (price) body["price"] = *price;
  if (sl) body["stopLoss"] = body["sl"] = *sl;
  if (tp) body["takeProfit"] = body["tp"] = *tp;
  return body;
}

Json tarvosk_order_result(const Json& reply) {
  Json record = reply.is_object() && reply.contains("result") && reply.at("result").is_object()
                    ? reply.at("result")
                    : (reply.is_object() ? reply : Json::object());
  if (!record.contains("data")) record["data"] = reply;
  return _normalize_proxy_order_result_fields(record);
}

std::string broker_login_for_tarvosk(const Json& record) {
  if (!record.is_object()) return {};
  return first_text(record, {"account_number", "account_no", "login"});
}

}  // namespace vantrel
