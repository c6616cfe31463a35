/*
 * Reads terminal position rows whose fields may come under several names, and derives the default
 * take profit with the key and waits that go with it. The row readers answer 0 or an empty string
 * for unusable input, and the take-profit functions build on those answers, so a broken row ends
 * as no result. Account keys are brought to one form before they are compared or put into a key.
 * No state is kept between calls.
 */
#include "application/trading_runtime/local_meta_trade_lines.h"

#include <algorithm>

#include "application/trading_runtime/market_open.h"
#include "core/value_rules.h"
#include "trading/money/mm_trade_math.h"

namespace vantrel {

namespace local_meta_trade_lines_cpp {

// Keys are tried in order, and a zero or unreadable value moves on to the next: sl 0 with stopLoss
// 1.08 gives 1.08.
double first_positive(const Json& row, std::initializer_list<const char*> keys) {
  if (!row.is_object()) return 0.0;
  for (const char* key : keys)
    if (const double value = _mm_positive_float(row.value(key, Json())); value > 0) return value;
  return 0.0;
}

constexpr const char* MONITOR_PREFIX = "trade-account:";

}  // namespace local_meta_trade_lines_cpp

namespace lmtl = local_meta_trade_lines_cpp;

long long local_meta_row_ticket(const Json& row) {
  if (!row.is_object()) return 0;
  for (const char* key : {"ticket", "position"})
    if (const long long ticket = to_whole_int(row.value(key, Json())).value_or(0); ticket > 0) return ticket;
  return 0;
}

std::string local_meta_row_side(const Json& row) {
  if (!row.is_object()) return {};
  // A readable type of 0 or 1 wins over the side text. Another number, such as 2, falls through to
  // the text keys.
  if (const std::optional<long long> type = to_whole_int(row.value("type", Json()))) {
    if (*type == 0) return "buy";
    if (*type == 1) return "sell";
  }
  for (const char* key : {"side", "position_side"}) {
    const std::string side = to_lower(trim(to_text(row.value(key, Json()))));
    if (side == "buy" || side == "sell") return side;
  }
  return {};
}

double local_meta_row_entry(const Json& row) {
  return lmtl::first_positive(row, {"price_open", "price", "avgPrice"});
}
double local_meta_row_sl(const Json& row) {
  return lmtl::first_positive(row, {"sl", "stopLoss"});
}
double local_meta_row_tp(const Json& row) {
  return lmtl::first_positive(row, {"tp", "takeProfit"});
}
std::string local_meta_row_symbol(const Json& row) {
  if (!row.is_object()) return {};
  const Json symbol = row.value("symbol", Json());
  return symbol.is_null() ? std::string() : to_upper(trim(to_text(symbol)));
}

std::string local_meta_account_key_canonical(const std::string& account_key) {
  const std::string key = trim(account_key);
  const std::string lower = to_lower(key);
  const std::string prefix = lmtl::MONITOR_PREFIX;
  // The prefix goes only when darid-izor: follows it, in whatever letter case, and the rest keeps
  // its case: "Trade-Account:darid-izor:55" becomes "darid-izor:55", while "trade-account:55"
  // stays whole.
  if (lower.rfind(prefix + "darid-izor:", 0) == 0) return trim(key.substr(prefix.size()));
  return key;
}

bool local_meta_account_keys_match(const std::string& a, const std::string& b) {
  // One key twice, as every position of a poll asks: one reading is enough.
  if (a == b) return !local_meta_account_key_canonical(a).empty();
  const std::string left = local_meta_account_key_canonical(a);
  const std::string right = local_meta_account_key_canonical(b);
  return !left.empty() && !right.empty() && left == right;
}

std::string local_meta_default_tp_materialize_key_prefix(const std::string& account_key) {
  return local_meta_account_key_canonical(account_key) + ":";
}

std::string local_meta_default_tp_materialize_key(const std::string& account_key, long long ticket) {
  if (ticket <= 0) return {};
  return local_meta_default_tp_materialize_key_prefix(account_key) + std::to_string(ticket);
}

bool local_meta_row_wants_default_tp(const Json& row, const Json& settings) {
  if (local_meta_row_ticket(row) <= 0 || local_meta_row_tp(row) > 0) return false;
  if (!settings.is_object() || !truthy(settings.value("default_tp_enabled", Json(false)))) return false;
  return _mm_positive_float(settings.value("default_tp_value", Json())) > 0;
}

std::optional<double> local_meta_row_default_tp(const Json& row, const Json& settings, std::optional<int> digits,
                                                std::optional<double> point) {
  return _risk_trade_default_tp_price(local_meta_row_entry(row), local_meta_row_sl(row), local_meta_row_side(row),
                                      digits, point, settings);
}

void local_meta_row_set_tp(Json& row, double tp) {
  if (!row.is_object()) return;
  // Both names are written so that a reader of either one sees the new level, not an old one.
  row["tp"] = tp;
  row["takeProfit"] = tp;
}

int local_meta_default_tp_retry_delay_ms(int delay_ms) {
  // 0 becomes 1200 ms. Another value, even a negative one, is raised to at least 250 ms, so 100
  // gives 250.
  return std::max(LOCAL_META_DEFAULT_TP_RETRY_MIN_MS, delay_ms == 0 ? LOCAL_META_DEFAULT_TP_RETRY_MS : delay_ms);
}

int local_meta_reconcile_delay_ms(int attempt) {
  // Attempt 0 waits 90 ms and attempt 5 waits 690 ms; from attempt 12 the cap of 1500 ms holds. A
  // negative attempt counts as 0.
  return std::min(1500, 90 + 120 * std::max(0, attempt));
}

}  // namespace vantrel
