#pragma once
// The symbol scopes of the main window: the selected account's symbol list,
// favourites and metadata in the store, the active symbols the combos,
// panels and Symbols dock offer, and the Symbol List modal's two lists.
// GUI thread only.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/json.h"

namespace vantrel {

class MainWindow;
class SymbolCatalogFeature;

// The window's symbol catalog: its record filled from the window and its
// requests connected to the accounts family and the feeds.
std::unique_ptr<SymbolCatalogFeature> make_symbol_catalog_feature(MainWindow& window);

// The window's scopes over its store, with the selected account and the
// Darid-Izor context of its chart feed.
SymbolScopeStore window_symbol_scopes(MainWindow& window);

inline constexpr const char* ACCOUNT_SYMBOLS_OVERLAY_OWNER = "symbols";
inline constexpr const char* ACCOUNT_SYMBOLS_WORKER = "_symbol_cache_worker";

// Favourites written by account id, and the older chart favourites; each
// write refreshes the Symbols dock once.
class WindowSymbolFavorites {
 public:
  WindowSymbolFavorites(SymbolScopeStore scopes, std::function<void()> refresh_symbol_dock);
  std::vector<std::string> _get_favorites_for_account(long long account_id,
                                                      std::string_view storage_key = {}) const;
  void _set_favorites_for_account(long long account_id, const Json& favorites, std::string_view storage_key = {});
  std::vector<std::string> _get_chart_symbol_favorites() const;
  // Also the data-only scope's favourites.
  void _set_chart_symbol_favorites(const Json& favorites);
  // The Symbol List's write: the scope's favourites under a storage key,
  // else a Darid-Izor account's, else the chart favourites; one dock refresh.
  void _symbol_dialog_set_favorites(const Json& favorites, bool local_meta, long long account_id,
                                    std::string_view storage_key);

 private:
  SymbolScopeStore scopes_;
  std::function<void()> refresh_symbol_dock_;
};
WindowSymbolFavorites window_symbol_favorites(MainWindow& window);

// Fetches the selected Darid-Izor account's symbols and metadata from its
// terminal on a tracked worker and stores them; nothing for any other
// account or without a session.
void refresh_account_symbols_async(MainWindow& window);

// The Darid-Izor signature of the chart feed's active context; empty: none.
std::string window_local_meta_symbol_cache_signature(MainWindow& window);

}  // namespace vantrel
