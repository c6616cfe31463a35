#pragma once
// Keeping broker position rows steady for display: a stop-loss or
// take-profit on an impossible scale is replaced by the previous plausible
// one (or 0), and an entry that jumped away from the market or contradicts
// the row's own levels is shown as the entry displayed before, with the
// provider's values kept beside it and the profit recomputed. Pure.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

double _broker_display_price_drift_limit(std::string_view symbol);
double _broker_display_cached_entry_tolerance(std::string_view symbol);
// 0 for buy, 1 for sell (also for anything unreadable).
int _broker_display_side_type(const Json& side_or_type);
bool _broker_display_entry_matches_levels(const Json& side_or_type, const Json& entry, const Json& sl,
                                          const Json& tp);
std::optional<double> _broker_display_positive_float(const Json& value);
double _broker_display_level_anchor(const Json& row, const Json& previous);
std::vector<const char*> _broker_display_level_keys(std::string_view kind);
Json _broker_display_first_level_value(const Json& row, std::string_view kind);
std::optional<double> _broker_display_level_float(const Json& value);
bool _broker_display_level_is_plausible(const Json& level, const Json& row, const Json& previous);
// A level, 0, or nothing when no value was given.
std::optional<double> _broker_display_normalized_level(const Json& value, std::string_view kind,
                                                       const Json& row, const Json& previous);
Json _broker_display_sanitize_position_levels(const Json& row, const Json& previous = Json());
double _broker_display_profit_from_prices(std::string_view symbol, const Json& side_or_type, double volume,
                                          double entry, double current);
// The repair applies only to rows of a broker-gateway session.
Json _stabilize_broker_position_display_row(const Json& row, const Json& previous,
                                            bool broker_gateway_session);

// One row's `<prefix>` times from the broker clock to UTC, written into the
// row; may fail, and one that fails has left the row as it was.
using BrokerTimeToUtc = std::function<void(Json& row, const std::string& prefix)>;
// The live positions as the table shows them. Without broker time, the rows
// as they are; with it, each mapping row has its levels made sane and its
// `time`, then `time_update`, converted (a failing conversion leaves the row
// as it stood before it). Rows that are not mappings pass unchanged.
Json broker_sanitize_live_positions_for_display(const Json& rows, bool broker_time,
                                                const BrokerTimeToUtc& to_utc);

// A currency pair: six letters whose halves are both known currency codes.
bool is_currency_pair_symbol(std::string_view symbol);

}  // namespace vantrel
