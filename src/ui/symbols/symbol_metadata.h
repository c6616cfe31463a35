#pragma once
// The Darid-Izor commission per lot learned from the account's deals, kept
// in the symbol metadata cache. GUI thread.
#include <QtGlobal>

#include <memory>
#include <string>

#include "application/trading_runtime/local_meta_commission.h"
#include "core/result.h"
#include "trading/engines/base.h"

namespace vantrel {

class AccountBrokerSymbols;
class Clock;
class DaridIzorContext;
class SymbolMetadataCache;

// What the lookup reads: the accounts' symbol mappings (the trade accounts
// in the program), the metadata cache, the clock and the Darid-Izor context
// that builds the engine asking the terminal (null: none to ask).
struct LocalMetaCommissionSources {
  AccountBrokerSymbols& accounts;
  SymbolMetadataCache& metadata_cache;
  const Clock& clock;
  const DaridIzorContext* darid_izor_context = nullptr;
};

struct LocalMetaCommissionQuery {
  std::string broker_symbol;  // empty: resolved for the account
  long long account_id = 0;   // 0: the selected account's
  std::string scope_key;      // empty: the account's Darid-Izor key
  std::string session;        // empty: the installed session
};

// The cached "history" value, else the deals of the last 366 days (stored
// as "history"), else a cached value, else 6.0 stored as "default_6".
// Blocks on the terminal unless a "history" value is cached.
CommissionPerLot local_meta_commission_per_lot_for_symbol(const LocalMetaCommissionSources& sources,
                                                          const std::string& symbol,
                                                          const LocalMetaCommissionQuery& query = {});
// The same lookup in three steps, so the terminal's history query can run
// on a worker: the cache and engine read on the GUI thread, the query on any
// thread, the answer stored on the GUI thread.
struct LocalMetaCommissionLookup {
  long long account_id = 0;
  std::string scope;
  std::string system;
  std::string broker;
  CommissionPerLot cached;
  qint64 now_s = 0;
  std::shared_ptr<const TradeEngine> engine;  // null: no history to ask
  TradeConnectionContext connection;
  bool cached_from_history() const;
};
LocalMetaCommissionLookup begin_local_meta_commission_lookup(const LocalMetaCommissionSources& sources,
                                                             const std::string& symbol,
                                                             const LocalMetaCommissionQuery& query = {});
// The commission the account's deals show (0.0: none); a failed query fails.
Result<double> query_local_meta_commission_history(const LocalMetaCommissionLookup& lookup);
CommissionPerLot finish_local_meta_commission_lookup(const LocalMetaCommissionSources& sources,
                                                     const LocalMetaCommissionLookup& lookup, double learned);
// The account's broker symbol of a symbol, else its stored Darid-Izor
// mapping, else the symbol itself.
std::string local_meta_broker_symbol_for_commission(const LocalMetaCommissionSources& sources,
                                                    const std::string& symbol, long long account_id = 0);

}  // namespace vantrel
