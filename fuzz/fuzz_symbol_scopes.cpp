// What the symbol scopes keep in the store's app state, as a settings
// archive may bring it in: the first byte picks the key, the rest is its
// stored text, and every reader of the scopes reads it.
#include <memory>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/config.h"
#include "fuzz_support.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"

VANTREL_FUZZ_TARGET(fuzz_symbol_scopes) {
  using namespace vantrel;
  fuzz::ensure_app();
  if (size == 0) return 0;
  static const std::unique_ptr<CandleStore> store = std::make_unique<CandleStore>(config::db_file());
  static const char* const kScope = "darid-izor:local:3";
  static SymbolScopeStore scopes(
      *store, [] { return std::string(R"([3,"501","demo-server","c:/mt5/terminal64.exe"])"); },
      [] { return parse_selected_trade_account_state(kScope); });
  static const char* const kKeys[] = {STATE_KEY_TRADE_ACCOUNT_FAVORITES, STATE_KEY_CHART_SYMBOL_FAVORITES,
                                      STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE,
                                      STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO,
                                      STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE};
  for (const char* key : kKeys) store->set_state(key, "{}");
  const char* key = kKeys[data[0] % 5];
  if (!store->set_state(key, fuzz::text_of(data + 1, size - 1))) return 0;
  for (const std::string& scope :
       {std::string(kScope), std::string(VANTREL_DATA_ONLY_KEY), std::string("7")}) {
    for (const std::string& symbol : scopes.favorites_for_scope(scope)) fuzz::check(!symbol.empty());
    (void)scopes.symbol_metadata_for_scope(scope);
    (void)scopes.symbol_cache_signature_matches(scope);
  }
  const std::vector<std::string> cached = scopes.cached_symbols_for_account(3, kScope);
  fuzz::check(cached.size() <= 300);
  (void)scopes.cached_symbols_for_account(7);
  return 0;
}
