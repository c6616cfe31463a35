#include "ui/symbols/symbol_metadata.h"

#include <QThread>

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
#include "ui/main_window.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/main_window_families.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

namespace main_window_symbol_metadata_cpp {

SelectedTradeAccount published_selection(MainWindow& w) {
  const MainWindowDaridIzorContext* context = w.darid_izor_context_if_built();
  return context ? context->selection() : w.trade_accounts()._selected_trade_account_ref();
}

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

}  // namespace main_window_symbol_metadata_cpp

SymbolMetadataCache& MainWindow::symbol_metadata_cache() const {
  using namespace main_window_symbol_metadata_cpp;
  if (symbol_metadata_cache_) return *symbol_metadata_cache_;
  MainWindow& w = const_cast<MainWindow&>(*this);
  // The thread is started from the scheduling call, on the GUI thread.
  SymbolMetadataCache::ThreadStarter start = [&w](std::function<void()> loop) {
    QThread* thread = QThread::create(std::move(loop));
    thread->setObjectName(QString::fromLatin1(SYMBOL_METADATA_CACHE_THREAD));
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    w.background_threads().track(thread, [&w] { w.symbol_metadata_cache().request_stop(); });
    thread->start();
    // Cannot have ended yet: the loop waits for the queue the caller holds.
    return thread->isRunning();
  };
  symbol_metadata_cache_ = std::make_unique<SymbolMetadataCache>(
      store_, [&w] { return window_local_meta_symbol_cache_signature(w); },
      [&w] { return published_selection(w); }, options_.clock, std::move(start));
  return *symbol_metadata_cache_;
}

void MainWindow::_clear_symbol_cache_for_scope(const std::string& scope_key, bool clear_symbols,
                                               bool clear_metadata) {
  const std::string key = trim(scope_key);
  if (key.empty()) return;
  symbol_metadata_cache().clear_scope(key, clear_symbols, clear_metadata);
  if (clear_metadata && chart_data_) chart_data_->forget_runtime_metadata(key);
}

std::string local_meta_broker_symbol_for_commission(MainWindow& window, const std::string& symbol,
                                                    long long account_id) {
  const std::string stripped = trim(symbol);
  if (stripped.empty()) return {};
  MainWindowTradeAccounts& accounts = window.trade_accounts();
  std::string broker;
  (void)capture("local_meta_broker_symbol_for_commission.resolve", [&] {
    broker = trim(accounts._resolve_trade_symbol_for_account(stripped, Json(account_id)));
  });
  if (!broker.empty()) return broker;
  if (account_id > 0) {
    const std::string upper = to_upper(stripped);
    SymbolMap map;
    (void)capture("local_meta_broker_symbol_for_commission.map",
                  [&] { map = accounts._get_local_meta_account_symbol_map(Json(account_id)); });
    for (const auto& [system, mapped] : map)
      if (to_upper(trim(system)) == upper && !trim(mapped).empty()) return trim(mapped);
  }
  return stripped;
}

LocalMetaCommissionLookup begin_local_meta_commission_lookup(MainWindow& window, const std::string& symbol,
                                                             const LocalMetaCommissionQuery& query) {
  LocalMetaCommissionLookup lookup;
  lookup.account_id = query.account_id;
  if (lookup.account_id <= 0) lookup.account_id = window.trade_accounts()._selected_trade_account_local_id();
  lookup.scope = trim(query.scope_key);
  if (lookup.scope.empty() && lookup.account_id > 0)
    lookup.scope = make_local_meta_account_key(Json(lookup.account_id));
  lookup.system = to_upper(trim(symbol));
  lookup.broker = trim(query.broker_symbol);
  if (lookup.broker.empty())
    lookup.broker = local_meta_broker_symbol_for_commission(window, symbol, lookup.account_id);
  if (lookup.broker.empty()) lookup.broker = trim(symbol);
  lookup.cached = local_meta_symbol_commission_cache_lookup(window.symbol_metadata_cache(), lookup.scope,
                                                            lookup.system, lookup.broker);
  lookup.now_s = window.clock().wall_ms() / 1000;
  if (lookup.account_id > 0 && !lookup.broker.empty())
    (void)capture("local_meta_commission_per_lot_for_symbol.engine", [&] {
      MainWindowDaridIzorContext& context = window.darid_izor_context();
      const std::optional<std::string> session =
          query.session.empty() ? std::nullopt : std::optional<std::string>(query.session);
      lookup.engine = context._local_meta_trade_engine(lookup.account_id, session);
      lookup.connection = context._local_meta_trade_context(session, lookup.account_id);
    });
  return lookup;
}

bool LocalMetaCommissionLookup::cached_from_history() const {
  return cached.per_lot > 0 && case_fold(cached.source) == LOCAL_META_COMMISSION_SOURCE_HISTORY;
}

Result<double> query_local_meta_commission_history(const LocalMetaCommissionLookup& lookup) {
  using namespace main_window_symbol_metadata_cpp;
  if (!lookup.engine) return Failure{"Darid-Izor trade engine is not available."};
  const TradeEngineResult reply = lookup.engine->get_history(lookup.now_s - LOCAL_META_COMMISSION_HISTORY_S,
                                                             lookup.now_s, lookup.broker, lookup.connection);
  if (!reply.ok) return Failure{reply.error.empty() ? std::string("history query failed") : reply.error};
  return Result<double>::success(local_meta_commission_per_lot_from_history_rows(deal_rows(reply.data), lookup.broker));
}

CommissionPerLot finish_local_meta_commission_lookup(MainWindow& window, const LocalMetaCommissionLookup& lookup,
                                                     double learned) {
  SymbolMetadataCache& cache = window.symbol_metadata_cache();
  const Clock& clock = window.clock();
  if (learned > 0) {
    set_local_meta_symbol_commission_metadata(cache, clock, lookup.scope, lookup.system, lookup.broker, learned,
                                              LOCAL_META_COMMISSION_SOURCE_HISTORY);
    return {learned, LOCAL_META_COMMISSION_SOURCE_HISTORY};
  }
  if (lookup.cached.per_lot > 0) return lookup.cached;
  set_local_meta_symbol_commission_metadata(cache, clock, lookup.scope, lookup.system, lookup.broker,
                                            LOCAL_META_DEFAULT_COMMISSION_PER_LOT,
                                            LOCAL_META_COMMISSION_SOURCE_DEFAULT);
  return {LOCAL_META_DEFAULT_COMMISSION_PER_LOT, LOCAL_META_COMMISSION_SOURCE_DEFAULT};
}

CommissionPerLot local_meta_commission_per_lot_for_symbol(MainWindow& window, const std::string& symbol,
                                                          const LocalMetaCommissionQuery& query) {
  const LocalMetaCommissionLookup lookup = begin_local_meta_commission_lookup(window, symbol, query);
  if (lookup.cached_from_history()) return {lookup.cached.per_lot, LOCAL_META_COMMISSION_SOURCE_HISTORY};
  double learned = 0.0;
  if (lookup.engine) {
    const Result<double> history = capture("local_meta_commission_per_lot_for_symbol.history",
                                           [&] { return query_local_meta_commission_history(lookup); });
    if (history.ok) learned = history.data;
  }
  return finish_local_meta_commission_lookup(window, lookup, learned);
}

}  // namespace vantrel
