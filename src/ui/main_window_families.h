#pragma once
// What the main window asks of the families that grow around it (accounts
// and the symbol catalog, trade commands, dialogs). Each default does nothing, so the
// window runs before they exist and each plugs in on its own.
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

#include "core/json.h"
#include "core/result.h"

namespace vantrel {

class MainWindow;
class TradeAccountsManagerDialog;
struct TradeAccountsDialogOptions;

// Accounts, Darid-Izor lifecycle and the symbol catalog.
class ShellAccountsFamily {
 public:
  virtual ~ShellAccountsFamily() = default;
  // The default rebuilds the trade-accounts menu and the Accounts dock
  // (accounts/trade_accounts_menu.cpp).
  virtual void refresh_trade_accounts_menu(MainWindow&, bool reapply_selection);
  // Whether the trade-accounts dialog is built (the default builds it); the
  // commands and the dock's manage entries that open it are disabled with
  // the not-available tip when it is not.
  virtual bool offers_trade_accounts_dialog() const { return true; }
  // The trade-accounts dialog for the window (store, parent) and a section;
  // none: the manager opens nothing. The default: TradeAccountsDialog.
  virtual std::unique_ptr<TradeAccountsManagerDialog> create_trade_accounts_dialog(
      MainWindow&, const TradeAccountsDialogOptions& options);
  // The account's exact broker spelling of a symbol; empty when unknown.
  virtual std::string local_meta_exact_symbol_for_account(MainWindow&, long long account_id,
                                                          const std::string& symbol) {
    (void)account_id, (void)symbol;
    return {};
  }
  // After the symbols on screen may have changed. The default: the
  // positions monitor's Darid-Izor quotes (accounts/darid_izor/quotes.cpp).
  virtual void refresh_local_meta_quotes_for_visible_panels(MainWindow&);
  // Fetches the symbol catalog and chart metadata from the window's API base;
  // a forced call while one runs queues one more. The default: the window's
  // symbol catalog sync (symbols/symbol_catalog_feature.cpp).
  virtual void sync_symbols_from_server(MainWindow&, bool force);
  // The symbol scopes' defaults below, unless another file is named, are the
  // window's (symbols/symbol_scopes.cpp).
  // The symbols of the selected account's scope: its favourites, else the
  // Darid-Izor account's symbols (possibly none), the demo symbols, the
  // catalog or the default symbols.
  virtual std::vector<std::string> active_symbols_for_ui(const MainWindow&);
  // Refills the Symbol List's lists, hints and buttons for the selected account.
  virtual void refresh_symbol_list_dialog(MainWindow&);
  // Refills the symbol combos of the window and its panels and the Symbols dock.
  virtual void apply_active_symbols_to_ui(MainWindow&);
  // The Symbol List's selected rows into, or out of, the scope's favourites.
  virtual void symbol_dialog_add_selected_to_favorites(MainWindow&);
  virtual void symbol_dialog_remove_selected_from_favorites(MainWindow&);
  // The account's own symbol list (an account key); empty when it has none,
  // it was read from another terminal, account or server, or it is over-full.
  virtual std::vector<std::string> cached_symbols_for_account(MainWindow&, const std::string& account_key);
  // Whether the list was stored as the account's symbol list.
  virtual bool set_cached_symbols_for_account(MainWindow&, const std::string& account_key,
                                              const std::vector<std::string>& symbols);
};

}  // namespace vantrel
