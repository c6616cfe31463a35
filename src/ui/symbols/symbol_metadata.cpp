/*
 * Answers what a trade of a symbol costs per lot by passing one lookup record through three steps.
 * The begin step fixes the account, scope, symbol names, cached value, time and engine; the query
 * step asks that engine for deals; the finish step picks the answer and writes to the cache when
 * the answer is new. The query step reads nothing but the record, which is what lets it run away
 * from the GUI thread. The blocking entry point at the end runs the steps in a row and stops after
 * the first when a value learned from deals is cached.
 */
#include "ui/symbols/symbol_metadata.h"

#include <memory>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope.h"
#include "application/workspace/chart_symbol_metadata.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "trading/account_selection.h"
#include "trading/engines/base.h"
#include "ui/accounts/account_broker_symbols.h"
#include "ui/accounts/darid_izor_context.h"

namespace vantrel {

namespace symbol_metadata_cpp {

// Accepts a bare array, or an object holding the array under one of three keys tried in order. A
// key whose value is not an array is passed over, so {"deals": null, "rows": [...]} yields the
// rows. Any other shape gives an empty array, not a failure.
Json deal_rows(const Json& data) {
  if (data.is_array()) return data;
  if (data.is_object()) {
    for (const char* key : {"deals", "rows", "history"}) {
      const auto it = data.find(key);
      if (it != data.end() && it->is_array()) return *it;
    }
  }
  return Json::array();
}

}  // namespace symbol_metadata_cpp

std::string local_meta_broker_symbol_for_commission(const LocalMetaCommissionSources& sources,
                                                    const std::string& symbol, long long account_id) {
  const std::string stripped = trim(symbol);
  if (stripped.empty()) return {};
  AccountBrokerSymbols& accounts = sources.accounts;
  std::string broker;
  (void)capture("local_meta_broker_symbol_for_commission.resolve", [&] {
    // A throw in the resolver leaves broker empty, so the stored mapping below still gets its
    // turn.
    broker = trim(accounts._resolve_trade_symbol_for_account(stripped, account_id));
  });
  if (!broker.empty()) return broker;
  if (account_id > 0) {
    const std::string upper = to_upper(stripped);
    SymbolMap map;
    (void)capture("local_meta_broker_symbol_for_commission.map",
                  [&] { map = accounts._get_local_meta_account_symbol_map(account_id); });
    // Both sides are trimmed and upper-cased, so a stored " eurusd " matches EURUSD. An entry
    // mapped to blank is skipped and the search goes on.
    for (const auto& [system, mapped] : map)
      if (to_upper(trim(system)) == upper && !trim(mapped).empty()) return trim(mapped);
  }
  return stripped;
}

LocalMetaCommissionLookup begin_local_meta_commission_lookup(const LocalMetaCommissionSources& sources,
                                                             const std::string& symbol,
                                                             const LocalMetaCommissionQuery& query) {
  LocalMetaCommissionLookup lookup;
  lookup.account_id = query.account_id;
  // The account is settled first because the scope and the broker symbol are derived from it.
  if (lookup.account_id <= 0) lookup.account_id = sources.accounts._selected_trade_account_local_id();
  lookup.scope = trim(query.scope_key);
  if (lookup.scope.empty() && lookup.account_id > 0)
    lookup.scope = make_local_meta_account_key(lookup.account_id);
  lookup.system = to_upper(trim(symbol));
  lookup.broker = trim(query.broker_symbol);
  if (lookup.broker.empty())
    lookup.broker = local_meta_broker_symbol_for_commission(sources, symbol, lookup.account_id);
  if (lookup.broker.empty()) lookup.broker = trim(symbol);
  lookup.cached = local_meta_symbol_commission_cache_lookup(sources.metadata_cache, lookup.scope,
                                                            lookup.system, lookup.broker);
  // Whole seconds from milliseconds: 1,700,999 ms becomes 1,700 s. It is read once here, so both
  // ends of the history window come from the same moment.
  lookup.now_s = sources.clock.wall_ms() / 1000;
  const DaridIzorContext* built = sources.darid_izor_context;
  // Without a context, an account or a symbol the engine stays null, which the later steps take as
  // no deals to ask for.
  if (built && lookup.account_id > 0 && !lookup.broker.empty())
    (void)capture("local_meta_commission_per_lot_for_symbol.engine", [&] {
      const DaridIzorContext& context = *built;
      const std::optional<std::string> session =
          query.session.empty() ? std::nullopt : std::optional<std::string>(query.session);
      lookup.engine = context._local_meta_trade_engine(lookup.account_id, session);
      lookup.connection = context._local_meta_trade_context(session, lookup.account_id);
    });
  return lookup;
}

// A cached default does not count as learned, so it does not stop the deals from being asked
// again.
bool LocalMetaCommissionLookup::cached_from_history() const {
  return cached.per_lot > 0 && case_fold(cached.source) == LOCAL_META_COMMISSION_SOURCE_HISTORY;
}

Result<double> query_local_meta_commission_history(const LocalMetaCommissionLookup& lookup) {
  using namespace symbol_metadata_cpp;
  if (!lookup.engine) return Failure{"Darid-Izor trade engine is not available."};
  const TradeEngineResult reply = lookup.engine->get_history(lookup.now_s - LOCAL_META_COMMISSION_HISTORY_S,
                                                             lookup.now_s, lookup.broker, lookup.connection);
  // The failure carries a text even when the engine gave none.
  if (!reply.ok) return Failure{reply.error.empty() ? std::string("history query failed") : reply.error};
  return Result<double>::success(local_meta_commission_per_lot_from_history_rows(deal_rows(reply.data), lookup.broker));
}

CommissionPerLot finish_local_meta_commission_lookup(const LocalMetaCommissionSources& sources,
                                                     const LocalMetaCommissionLookup& lookup,
                                                     double learned) {
  SymbolMetadataCache& cache = sources.metadata_cache;
  const Clock& clock = sources.clock;
  // A failed query and one that found no commission both arrive as 0.0. Neither overwrites a
  // cached value, which is returned as it is.
  if (learned > 0) {
    set_local_meta_symbol_commission_metadata(cache, clock, lookup.scope, lookup.system, lookup.broker, learned,
                                              LOCAL_META_COMMISSION_SOURCE_HISTORY);
    return {learned, LOCAL_META_COMMISSION_SOURCE_HISTORY};
  }
  if (lookup.cached.per_lot > 0) return lookup.cached;
  // Stored with its own source tag, so the next lookup finds a cached value and still asks the
  // deals.
  set_local_meta_symbol_commission_metadata(cache, clock, lookup.scope, lookup.system, lookup.broker,
                                            LOCAL_META_DEFAULT_COMMISSION_PER_LOT,
                                            LOCAL_META_COMMISSION_SOURCE_DEFAULT);
  return {LOCAL_META_DEFAULT_COMMISSION_PER_LOT, LOCAL_META_COMMISSION_SOURCE_DEFAULT};
}

CommissionPerLot local_meta_commission_per_lot_for_symbol(const LocalMetaCommissionSources& sources,
                                                          const std::string& symbol,
                                                          const LocalMetaCommissionQuery& query) {
  const LocalMetaCommissionLookup lookup = begin_local_meta_commission_lookup(sources, symbol, query);
  if (lookup.cached_from_history()) return {lookup.cached.per_lot, LOCAL_META_COMMISSION_SOURCE_HISTORY};
  double learned = 0.0;
  if (lookup.engine) {
    const Result<double> history = capture("local_meta_commission_per_lot_for_symbol.history",
                                           [&] { return query_local_meta_commission_history(lookup); });
    // A failed query leaves learned at 0.0, and the finish step falls back as if there were no
    // deals.
    if (history.ok) learned = history.data;
  }
  return finish_local_meta_commission_lookup(sources, lookup, learned);
}

}  // namespace vantrel
