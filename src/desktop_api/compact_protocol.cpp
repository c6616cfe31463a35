#include "desktop_api/compact_protocol.h"

#include <array>
#include <unordered_map>
#include <utility>

namespace vantrel {
namespace compact_protocol {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 120> KEY_ALIAS_PAIRS = {{
    {"type", "a"},
    {"ok", "b"},
    {"id", "c"},
    {"seq", "d"},
    {"session_id", "e"},
    {"trading_account", "f"},
    {"broker_slug", "g"},
    {"manager_server", "h"},
    {"connection_type", "i"},
    {"symbol", "j"},
    {"state", "k"},
    {"positions", "l"},
    {"position", "m"},
    {"orders", "n"},
    {"history", "o"},
    {"quote", "p"},
    {"errors", "q"},
    {"error", "r"},
    {"source", "s"},
    {"command_id", "t"},
    {"command_type", "u"},
    {"server_time_ms", "v"},
    {"reason", "w"},
    {"deferred", "x"},
    {"account", "y"},
    {"data", "z"},
    {"timing", "A"},
    {"client_sent_at_ms", "B"},
    {"message", "C"},
    {"code", "D"},
    {"details", "E"},
    {"request", "F"},
    {"result", "G"},
    {"latencies", "H"},
    {"clock_skew_diagnostics", "I"},
    {"cache_updated_at_ms", "J"},
    {"backend_elapsed_ms", "K"},
    {"stream_source", "L"},
    {"stream_cached", "M"},
    {"cache_age_ms", "N"},
    {"received_at_ms", "O"},
    {"tick", "P"},
    {"items", "Q"},
    {"ticket", "R"},
    {"position_id", "S"},
    {"positionId", "T"},
    {"individualPositionId", "U"},
    {"order", "V"},
    {"orderId", "W"},
    {"side", "X"},
    {"positionSide", "Y"},
    {"position_side", "Z"},
    {"type_name", "0"},
    {"action", "1"},
    {"qty", "2"},
    {"volume", "3"},
    {"volume_current", "4"},
    {"volume_ext", "5"},
    {"volume_raw", "6"},
    {"price_open", "7"},
    {"price_current", "8"},
    {"price", "9"},
    {"sl", "~"},
    {"tp", "!"},
    {"stopLoss", "@"},
    {"takeProfit", "#"},
    {"swap", "%"},
    {"profit", "^"},
    {"commission", "&"},
    {"time", "*"},
    {"time_msc", "("},
    {"time_update", ")"},
    {"time_update_msc", "-"},
    {"login", "="},
    {"magic", "+"},
    {"comment", "["},
    {"bid", "]"},
    {"ask", "{"},
    {"last", "}"},
    {"retcode", ";"},
    {"deal", ":"},
    {"closed_volume", ","},
    {"position_closed", "."},
    {"remaining_position", "<"},
    {"remaining_volume", ">"},
    {"post_trade_lookup_skipped", "?"},
    {"position_lookup_skipped", "/"},
    {"fast", "|"},
    {"fastExecute", "`"},
    {"compact", "'"},
    {"state_epoch", "aa"},
    {"state_seq", "ab"},
    {"state_machine", "ac"},
    {"positions_count", "ad"},
    {"orders_count", "ae"},
    {"tarvosk_account", "af"},
    {"read_at_ms", "ag"},
    {"previous_position", "ah"},
    {"previous_order", "ai"},
    {"event_buffered_at_ms", "aj"},
    {"buffer_flushed_at_ms", "ak"},
    {"buffer_reason", "al"},
    {"batch_count", "am"},
    {"account_type", "an"},
    {"subscription_key", "ao"},
    {"common_state", "ap"},
    {"quote_seq", "aq"},
    {"producer_started_at_ms", "ar"},
    {"producer_finished_at_ms", "as"},
    {"producer_elapsed_ms", "at"},
    {"broker_time_context", "au"},
    {"broker_time", "av"},
    {"broker_utc_offset_sec", "aw"},
    {"broker_offset_minutes", "ax"},
    {"generated_at_utc_msc", "ay"},
    {"utc_time_msc", "az"},
    {"ttl_sec", "a0"},
    {"valid", "a1"},
    {"utc_time", "a2"},
    {"broker_time_msc", "a3"},
}};

constexpr std::array<Pair, 30> EVENT_TYPE_ALIAS_PAIRS = {{
    {"connected", "c"},
    {"detached", "B"},
    {"subscribed", "s"},
    {"snapshot", "S"},
    {"snapshot.full", "F"},
    {"refresh", "r"},
    {"heartbeat", "h"},
    {"ping", "i"},
    {"pong", "o"},
    {"quote.tick", "q"},
    {"state.pulse", "V"},
    {"account.state", "a"},
    {"positions.snapshot", "p"},
    {"position.upsert", "u"},
    {"position.closed", "x"},
    {"position.partial_closed", "P"},
    {"position.close.confirmed", "C"},
    {"orders.snapshot", "O"},
    {"order.upsert", "U"},
    {"order.deleted", "X"},
    {"history.snapshot", "H"},
    {"history.deal", "G"},
    {"broker.time", "T"},
    {"command.accepted", "A"},
    {"command.result", "R"},
    {"command.rejected", "J"},
    {"command.failed", "E"},
    {"command.applied", "D"},
    {"error", "e"},
    {"order.market", "m"},
}};

using Table = std::unordered_map<std::string_view, std::string_view>;

struct Tables {
  Table KEY_TO_ALIAS;
  Table ALIAS_TO_KEY;
  Table EVENT_TYPE_TO_ALIAS;
  Table EVENT_TYPE_BY_ALIAS;
};

const Tables& tables() {
  // Never destroyed: a gateway socket's thread past the shutdown wait may
  // still decode a frame while the process runs its exit handlers.
  static const Tables& built = *new Tables([] {
    Tables t;
    for (const auto& [name, alias] : KEY_ALIAS_PAIRS) {
      t.KEY_TO_ALIAS.emplace(name, alias);
      t.ALIAS_TO_KEY.emplace(alias, name);
    }
    for (const auto& [name, alias] : EVENT_TYPE_ALIAS_PAIRS) {
      t.EVENT_TYPE_TO_ALIAS.emplace(name, alias);
      t.EVENT_TYPE_BY_ALIAS.emplace(alias, name);
    }
    return t;
  }());
  return built;
}

std::string_view lookup(const Table& table, std::string_view key) {
  const auto it = table.find(key);
  return it == table.end() ? std::string_view() : it->second;
}

// One-character names that would read back as an alias or as an envelope
// member are written behind the escape prefix.
bool needs_escape(std::string_view name) {
  if (name.size() != 1) return false;
  if (name == MARKER_KEY || name == PAYLOAD_KEY || name == ESCAPE_PREFIX) return true;
  return !lookup(tables().ALIAS_TO_KEY, name).empty();
}

std::string _compact_key(std::string_view name) {
  const std::string_view alias = lookup(tables().KEY_TO_ALIAS, name);
  if (!alias.empty()) return std::string(alias);
  if (needs_escape(name)) return std::string(ESCAPE_PREFIX) + std::string(name);
  return {};
}

std::string _expand_key(std::string_view name) {
  if (name.size() == 2 && name.substr(0, 1) == ESCAPE_PREFIX) return std::string(name.substr(1));
  const std::string_view key = lookup(tables().ALIAS_TO_KEY, name);
  return key.empty() ? std::string(name) : std::string(key);
}

Json _compact_scalar(const Json& value, std::string_view source) {
  if (source == "type" && value.is_string()) {
    const std::string_view alias = lookup(tables().EVENT_TYPE_TO_ALIAS, value.get_ref<const std::string&>());
    if (!alias.empty()) return std::string(alias);
  }
  return value;
}

Json _expand_scalar(const Json& value, std::string_view source) {
  if (source == "type" && value.is_string()) {
    const std::string_view name = lookup(tables().EVENT_TYPE_BY_ALIAS, value.get_ref<const std::string&>());
    if (!name.empty()) return std::string(name);
  }
  return value;
}

Json _compact_value(const Json& value, std::string_view source) {
  if (value.is_object()) {
    Json out = Json::object();
    Json extension = Json::array();
    for (const auto& [name, member] : value.items()) {
      Json compacted = _compact_value(member, name);
      const std::string key = _compact_key(name);
      if (key.empty()) {
        extension.push_back(Json::array({name, std::move(compacted)}));
      } else {
        out[key] = std::move(compacted);
      }
    }
    if (!extension.empty()) out[std::string(EXTENSION_KEY)] = std::move(extension);
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(_compact_value(element, source));
    return out;
  }
  return _compact_scalar(value, source);
}

std::string text_form(const Json& value) {
  return value.is_string() ? value.get<std::string>() : dump_compact(value);
}

Json _expand_value(const Json& value, std::string_view source) {
  if (value.is_object()) {
    Json out = Json::object();
    for (const auto& [name, member] : value.items()) {
      if (name == EXTENSION_KEY && member.is_array()) {
        for (const Json& element : member) {
          if (!element.is_array() || element.size() != 2) continue;
          const std::string plain = text_form(element[0]);
          out[plain] = _expand_value(element[1], plain);
        }
        continue;
      }
      const std::string key = _expand_key(name);
      out[key] = _expand_value(member, key);
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& element : value) out.push_back(_expand_value(element, source));
    return out;
  }
  return _expand_scalar(value, source);
}

}  // namespace compact_protocol

Json compact_payload(const Json& value, bool wrap) {
  Json compacted = compact_protocol::_compact_value(value, "");
  if (!wrap) return compacted;
  Json envelope = Json::object();
  envelope[std::string(MARKER_KEY)] = WIRE_COMPACT_VERSION;
  envelope[std::string(PAYLOAD_KEY)] = std::move(compacted);
  return envelope;
}

bool is_compact_payload(const Json& value) {
  if (!value.is_object()) return false;
  const auto marker = value.find(std::string(MARKER_KEY));
  if (marker == value.end() || !marker->is_number() || marker->is_boolean()) return false;
  if (*marker != WIRE_COMPACT_VERSION) return false;
  return value.contains(std::string(PAYLOAD_KEY));
}

Json expand_payload(const Json& value) {
  if (!is_compact_payload(value)) return value;
  return compact_protocol::_expand_value(value.at(std::string(PAYLOAD_KEY)), "");
}

std::string compact_json(const Json& value) {
  return dump_compact(compact_payload(value));
}

}  // namespace vantrel
