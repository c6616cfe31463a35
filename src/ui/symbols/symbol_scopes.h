#pragma once
// The symbol scopes of the selected account (`SymbolScopes`) and the
// favourites by account id. GUI thread only.
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/trading_runtime/symbol_scope_store.h"
#include "core/json.h"
#include "trading/account_selection.h"
#include "ui/common/account_symbol_scopes.h"
#include "ui/common/active_symbols.h"
#include "ui/symbols/account_symbol_lists.h"

class QComboBox;

namespace vantrel {

class BackgroundThreads;
class CandleStore;
class ChartPanel;
class LocalMetaChartFeed;
class DaridIzorContext;
class SymbolDock;
class TradeAccounts;
class SymbolMetadataCache;
struct SymbolListModal;

inline constexpr const char* ACCOUNT_SYMBOLS_OVERLAY_OWNER = "symbols";
inline constexpr const char* ACCOUNT_SYMBOLS_WORKER = "_symbol_cache_worker";

// The Darid-Izor signature of the feed's active context; empty: none.
std::string local_meta_symbol_cache_signature_of(LocalMetaChartFeed* feed);

// Favourites written by account id, and the older chart favourites; each
// write refreshes the Symbols dock once.
class WindowSymbolFavorites {
 public:
  WindowSymbolFavorites(SymbolScopeStore scopes, std::function<void()> refresh_symbol_dock);
  std::vector<std::string> _get_favorites_for_account(long long account_id,
                                                      std::string_view storage_key = {}) const;
  void _set_favorites_for_account(long long account_id, const Json& favorites,
                                  std::string_view storage_key = {});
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

// The symbol scopes of the selected account: its own symbol list,
// favourites and metadata in the store, the active symbols the combos,
// panels and Symbols dock offer, the Symbol List modal's two lists with
// Add and Remove, and the account symbol refresh on a worker after
// connecting (a Darid-Izor account's from its terminal, any other from its
// relay). GUI thread only; the worker only fetches.
class SymbolScopes : public QObject,
                     public AccountSymbolLists,
                     public ActiveSymbols,
                     public AccountSymbolScopes {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    const std::vector<ChartPanel*>& panels;
    TradeAccounts& accounts;
    SymbolMetadataCache& metadata_cache;
    // The single-chart symbol selector; null: none.
    QComboBox* single_symbol_combo = nullptr;
    // The account-symbols worker runs on a thread the owner waits for at its close.
    BackgroundThreads& threads;
  };
  explicit SymbolScopes(Dependencies deps);

  // ---- what is built after the scopes, handed over by the window once built
  // (null: not yet): the chart feed when it is a Darid-Izor one, the
  // Darid-Izor context the workers read the selection of, the Symbol List
  // modal and the Symbols dock.
  void set_feed(LocalMetaChartFeed* feed) { feed_ = feed; }
  void set_darid_izor_context(const DaridIzorContext* context) { darid_izor_context_ = context; }
  void set_symbol_list_modal(const SymbolListModal* modal) { symbol_list_modal_ = modal; }
  void set_symbol_dock(SymbolDock* dock) { symbol_dock_ = dock; }

  // The scopes over the store, with the selection the GUI thread published
  // and the signature of the feed's Darid-Izor context.
  SymbolScopeStore store_scopes() const override;
  WindowSymbolFavorites favorites() const;

  // The symbols of the selected account's scope: its favourites, else the
  // Darid-Izor account's symbols (possibly none), the demo symbols, the
  // catalog or the default symbols. May adopt and store a Darid-Izor
  // default selection.
  std::vector<std::string> active_symbols_for_ui() override;
  // Refills the symbol combos of the window and its panels and the Symbols dock.
  void apply_active_symbols_to_ui() override;
  // Refills the Symbol List's lists, hints and buttons for the selected account.
  void refresh_symbol_list_dialog();
  // The Symbol List's selected rows into, or out of, the scope's favourites.
  void add_selected_to_favorites();
  void remove_selected_from_favorites();
  // The account's own symbol list (an account key); empty when it has none,
  // it was read from another terminal, account or server, or it is over-full.
  std::vector<std::string> cached_symbols_for_account(const std::string& account_key) const override;
  // Whether the list was stored as the account's symbol list.
  bool set_cached_symbols_for_account(const std::string& account_key,
                                      const std::vector<std::string>& symbols) override;
  // The rows merged into the scope's metadata through the metadata cache.
  bool merge_symbol_metadata(const std::string& scope_key, const Json& metadata) override;
  // Fetches the selected Darid-Izor account's symbols and metadata from its
  // terminal (any other relay account's from its relay) on a tracked worker
  // and stores them; nothing for any other account or without a session.
  void refresh_account_symbols_async();

 signals:
  // An account's symbol list was written (the Darid-Izor context publishes it).
  void account_symbols_stored(const std::string& account_key, const std::vector<std::string>& symbols);
  // The combos, panels and dock now offer the active symbols; a Darid-Izor
  // default selection may have been adopted on the way (the context publishes it).
  void active_symbols_applied();
  // The account's symbols came from its terminal or relay (the Darid-Izor
  // lifecycle repeats its notice).
  void account_symbols_refreshed(long long account_id);
  // A panel was moved to a symbol the Darid-Izor account offers (the chart
  // lifecycle reloads it), and the selected account's symbols changed the
  // Darid-Izor chart feed (the lifecycle refreshes it).
  void panel_symbol_replaced(int slot, const std::string& symbol, const std::string& timeframe);
  void chart_feed_refresh_wanted();
  // For the status bar and the loading overlay of the workspace.
  void status_message(const QString& text, int timeout_ms);
  void loading_shown(const std::string& owner, const std::string& text);
  void loading_hidden(const std::string& owner);

 private:
  friend struct SymbolScopesParts;
  Dependencies d_;
  LocalMetaChartFeed* feed_ = nullptr;
  const DaridIzorContext* darid_izor_context_ = nullptr;
  const SymbolListModal* symbol_list_modal_ = nullptr;
  SymbolDock* symbol_dock_ = nullptr;
};

}  // namespace vantrel
