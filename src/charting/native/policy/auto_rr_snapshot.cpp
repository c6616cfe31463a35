#include "charting/native/policy/auto_rr_snapshot.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "application/drawings/payloads.h"
#include "charting/native/policy/drawing_style.h"
#include "core/value_rules.h"

namespace vantrel::charting {
namespace auto_rr_snapshot_cpp {

// The identity fields both sides are read the same way by.
struct TradeIdentity {
  std::string uid;
  long long ticket = 0;
  std::string account_key;
  std::string symbol;
};

std::string text_field(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  return it == record.end() ? std::string() : trim(to_text(*it));
}

long long ticket_field(const Json& record) {
  if (!record.is_object()) return 0;
  const auto it = record.find("ticket");
  return it == record.end() ? 0 : to_int_or(*it, 0);
}

TradeIdentity identity_of(const Json& record) {
  return {text_field(record, "uid"), ticket_field(record), text_field(record, "account_key"),
          to_upper(text_field(record, "symbol"))};
}

bool texts_differ(const std::string& a, const std::string& b) {
  return !a.empty() && !b.empty() && a != b;
}

Json dash_dot_pattern() {
  const Json dash = dash_pattern_for_line_style_id("dash_dot");
  return dash.is_array() && !dash.empty() ? dash : Json::array({6, 3, 1, 3});
}

}  // namespace auto_rr_snapshot_cpp

namespace arr = auto_rr_snapshot_cpp;

long long auto_rr_candle_count(const Json& candles) {
  const long long count = to_int_or(candles, 0);
  return count < 1 ? 1 : count;
}

Json auto_rr_snapshot_style(Json base_style, const Json& meta, const std::string& chart_symbol, double entry,
                            double stop, long long candles) {
  Json style = base_style.is_object() ? std::move(base_style) : Json::object();
  std::string symbol = arr::text_field(meta, "symbol");
  if (symbol.empty()) symbol = trim(chart_symbol);
  std::string side = to_lower(arr::text_field(meta, "side"));
  if (side.empty()) side = stop < entry ? "buy" : "sell";
  style["tag"] = AUTO_RR_SNAPSHOT_TAG;
  style["uid"] = arr::text_field(meta, "uid");
  style["ticket"] = arr::ticket_field(meta);
  style["account_key"] = arr::text_field(meta, "account_key");
  style["symbol"] = to_upper(symbol);
  style["side"] = side;
  style["dash"] = arr::dash_dot_pattern();
  style["lineWidth"] = 1;
  style["opacity"] = 1.0;
  style["candles"] = candles;
  return style;
}

bool auto_rr_snapshot_style_is(const Json& style, const Json& base_style, const Json& meta,
                               const std::string& chart_symbol, double entry, double stop,
                               long long candles) {
  if (!style.is_object()) return false;
  std::string symbol = arr::text_field(meta, "symbol");
  if (symbol.empty()) symbol = trim(chart_symbol);
  std::string side = to_lower(arr::text_field(meta, "side"));
  if (side.empty()) side = stop < entry ? "buy" : "sell";
  const std::string uid = arr::text_field(meta, "uid");
  const std::string account_key = arr::text_field(meta, "account_key");
  symbol = to_upper(symbol);
  static const Json dash = arr::dash_dot_pattern();
  // The snapshot's own fields in the order auto_rr_snapshot_style writes
  // them: over a base member in its place, else after the base's.
  static constexpr std::string_view KEYS[] = {"tag",  "uid",  "ticket",    "account_key", "symbol",
                                              "side", "dash", "lineWidth", "opacity",     "candles"};
  constexpr std::size_t OWN = std::size(KEYS);
  const auto is_text = [](const Json& value, std::string_view text) {
    return value.is_string() && value.get_ref<const std::string&>() == text;
  };
  const auto own_is = [&](std::size_t which, const Json& value) {
    switch (which) {
      case 0:
        return is_text(value, AUTO_RR_SNAPSHOT_TAG);
      case 1:
        return is_text(value, uid);
      case 2:
        return value == Json(arr::ticket_field(meta));
      case 3:
        return is_text(value, account_key);
      case 4:
        return is_text(value, symbol);
      case 5:
        return is_text(value, side);
      case 6:
        return value == dash;
      case 7:
        return value == Json(1);
      case 8:
        return value == Json(1.0);
      default:
        return value == Json(candles);
    }
  };
  const auto own_index = [&](std::string_view key) {
    return static_cast<std::size_t>(std::find(std::begin(KEYS), std::end(KEYS), key) - std::begin(KEYS));
  };
  const auto& have = style.get_ref<const Json::object_t&>();
  auto at = have.begin();
  bool placed[OWN] = {};
  if (base_style.is_object()) {
    for (const auto& [key, value] : base_style.get_ref<const Json::object_t&>()) {
      if (at == have.end() || at->first != key) return false;
      const std::size_t which = own_index(key);
      if (which < OWN) {
        placed[which] = true;
        if (!own_is(which, at->second)) return false;
      } else if (at->second != value) {
        return false;
      }
      ++at;
    }
  }
  for (std::size_t which = 0; which < OWN; ++which) {
    if (placed[which]) continue;
    if (at == have.end() || at->first != KEYS[which] || !own_is(which, at->second)) return false;
    ++at;
  }
  return at == have.end();
}

bool auto_rr_shape_matches_meta(const Json& shape, const Json& meta) {
  if (!is_auto_rr_shape(shape)) return false;
  if (!meta.is_object() || meta.empty()) return true;
  const arr::TradeIdentity want = arr::identity_of(meta);
  const arr::TradeIdentity have = arr::identity_of(record_field(shape, "style"));
  if (arr::texts_differ(want.uid, have.uid) || arr::texts_differ(want.account_key, have.account_key) ||
      arr::texts_differ(want.symbol, have.symbol) ||
      (want.ticket > 0 && have.ticket > 0 && want.ticket != have.ticket))
    return false;
  if (!want.uid.empty()) return have.uid == want.uid;
  if (want.ticket > 0) return have.ticket == want.ticket;
  if (!want.symbol.empty()) return have.symbol == want.symbol;
  return true;
}

}  // namespace vantrel::charting
