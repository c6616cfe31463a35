#include "charting/native/policy/auto_rr_snapshot.h"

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
