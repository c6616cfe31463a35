#pragma once
// The rules around a Darid-Izor account's own chart symbols, chosen from the
// broker catalog the terminal reports: the list, a symbol's category, the
// default proposal and the catalog rows the interface needs. No state; never
// raises.
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr int LOCAL_META_SYMBOL_LIMIT = 300;
inline const std::vector<std::string> LOCAL_META_DEFAULT_CATEGORIES = {"Forex", "Indices", "Metals",
                                                                       "Crypto"};

// Trimmed, blanks and case-insensitive repeats dropped, first order kept;
// at most `limit` (0: no limit).
std::vector<std::string> normalize_symbol_list(const Json& values, int limit = LOCAL_META_SYMBOL_LIMIT);
// "Forex", "Indices", "Metals", "Crypto" or "Other"; `row` may be null.
std::string symbol_category(std::string_view symbol, const Json& row = Json());
// Symbol name to catalog row in, proposed symbols out.
std::vector<std::string> default_account_symbols(const Json& metadata, int limit = LOCAL_META_SYMBOL_LIMIT);
// Symbol to completed row, for the catalog entries the symbols name.
Json selected_metadata(const Json& metadata, const Json& symbols);

}  // namespace vantrel
