#pragma once
// The symbol scopes of the main window: the selected account's symbol list,
// favourites and metadata in the store, the active symbols the combos,
// panels and Symbols dock offer, and the Symbol List modal's two lists.
// GUI thread only.
#include <string>

namespace vantrel {

class MainWindow;
class SymbolScopeStore;

// The window's scopes over its store, with the selected account and the
// Darid-Izor context of its chart feed.
SymbolScopeStore window_symbol_scopes(MainWindow& window);

inline constexpr const char* ACCOUNT_SYMBOLS_OVERLAY_OWNER = "symbols";
inline constexpr const char* ACCOUNT_SYMBOLS_WORKER = "_symbol_cache_worker";

// Fetches the selected Darid-Izor account's symbols and metadata from its
// terminal on a tracked worker and stores them; nothing for any other
// account or without a session.
void refresh_account_symbols_async(MainWindow& window);

// The Darid-Izor signature of the chart feed's active context; empty: none.
std::string window_local_meta_symbol_cache_signature(MainWindow& window);

}  // namespace vantrel
