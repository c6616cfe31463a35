#pragma once
// The commission per lot of a Darid-Izor symbol: derived from the account's
// deals, kept in the scope's symbol metadata rows so it survives restarts
// (and later snapshots, which carry it over), and 6.0 when nothing is known.
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace vantrel {

class Clock;
class SymbolMetadataCache;

inline constexpr double LOCAL_META_DEFAULT_COMMISSION_PER_LOT = 6.0;
inline constexpr const char* LOCAL_META_COMMISSION_SOURCE_HISTORY = "history";
inline constexpr const char* LOCAL_META_COMMISSION_SOURCE_METADATA = "metadata";
inline constexpr const char* LOCAL_META_COMMISSION_SOURCE_DEFAULT = "default_6";
// The risk trade's own fallback when the whole lookup failed.
inline constexpr const char* LOCAL_META_COMMISSION_SOURCE_FALLBACK = "default_6_fallback";
// How far back the deal history is asked: 366 days.
inline constexpr long long LOCAL_META_COMMISSION_HISTORY_S = 31'622'400;

struct CommissionPerLot {
  double per_lot = 0.0;
  std::string source;  // empty: none known
};

// The newest position's commissions summed over its largest deal volume (a
// deal without a position counts by itself); deals of another symbol are
// skipped, deals naming none count. 0.0 when no deal has a commission.
double local_meta_commission_per_lot_from_history_rows(const Json& rows, std::string_view symbol = {});

// The cached commission of the broker symbol, else of the symbol; {0, ""}
// when none is cached under the scope's current signature.
CommissionPerLot local_meta_symbol_commission_cache_lookup(SymbolMetadataCache& cache,
                                                           const std::string& scope_key,
                                                           const std::string& symbol,
                                                           const std::string& broker_symbol = {});
// Writes the commission into the symbol's rows and merges them at once.
void set_local_meta_symbol_commission_metadata(SymbolMetadataCache& cache, const Clock& clock,
                                               const std::string& scope_key, const std::string& symbol,
                                               const std::string& broker_symbol, double commission_per_lot,
                                               const std::string& source);

}  // namespace vantrel
