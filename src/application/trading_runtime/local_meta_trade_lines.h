#pragma once
// The rules of the Darid-Izor trade lines that need no window: how a
// terminal position row is read, the key of a position's default take-profit
// materialisation, the take profit it gets and the timings of its retries
// and of the reconcile passes. Pure, any thread; none throws.
#include <QtGlobal>

#include <optional>
#include <string>

#include "core/json.h"

namespace vantrel {

// Two default take-profit attempts of one position are this far apart, unless forced.
inline constexpr qint64 LOCAL_META_DEFAULT_TP_ATTEMPT_GAP_MS = 1500;
inline constexpr int LOCAL_META_DEFAULT_TP_RETRY_MS = 1200;
inline constexpr int LOCAL_META_DEFAULT_TP_RETRY_MIN_MS = 250;
inline constexpr int LOCAL_META_DEFAULT_TP_MAX_RETRIES = 6;
inline constexpr int LOCAL_META_RECONCILE_FIRST_MS = 80;
// Passes after the first, before the run gives up.
inline constexpr int LOCAL_META_RECONCILE_MAX_ATTEMPTS = 12;

// A terminal row's fields: `ticket`, else `position`; "buy" or "sell" from
// `type` (0, 1), else `side` or `position_side`; entry `price_open`, else
// `price`, else `avgPrice`; `sl`, else `stopLoss`; `tp`, else `takeProfit`.
// Unreadable numbers count as 0.
long long local_meta_row_ticket(const Json& row);
std::string local_meta_row_side(const Json& row);
double local_meta_row_entry(const Json& row);
double local_meta_row_sl(const Json& row);
double local_meta_row_tp(const Json& row);
std::string local_meta_row_symbol(const Json& row);  // upper case

// The account key without a leading "trade-account:" before "darid-izor:".
std::string local_meta_account_key_canonical(const std::string& account_key);
// Whether two keys name one account once canonical; an empty key matches none.
bool local_meta_account_keys_match(const std::string& a, const std::string& b);
// "<canonical account key>:<ticket>"; empty for a ticket not above 0.
std::string local_meta_default_tp_materialize_key(const std::string& account_key, long long ticket);
// What every such key of the account starts with.
std::string local_meta_default_tp_materialize_key_prefix(const std::string& account_key);

// The row lacks a take profit that the settings' default one would give.
bool local_meta_row_wants_default_tp(const Json& row, const Json& settings);
// The default take profit of a row with its entry and stop loss, or nothing.
std::optional<double> local_meta_row_default_tp(const Json& row, const Json& settings, std::optional<int> digits,
                                                std::optional<double> point);
// The row with the take profit written under both its keys.
void local_meta_row_set_tp(Json& row, double tp);

// The wait before the retry asked for with `delay_ms` (0: the default).
int local_meta_default_tp_retry_delay_ms(int delay_ms);
// The wait after reconcile pass `attempt` (0 after the first pass).
int local_meta_reconcile_delay_ms(int attempt);

}  // namespace vantrel
