#pragma once
// The symbol catalog: the sync of the catalog and the chart symbol metadata
// from the selected data server (one worker at a time, a forced request
// during a run kept once), the Symbol List and Symbol Catalog modals with
// their buttons, and the Darid-Izor broker catalog picker for the selected
// account. GUI thread only; the sync worker and the picker's fetch worker
// only fetch.
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "trading/account_selection.h"

#include "ui/accounts/symbol_modals.h"
#include "ui/symbols/account_symbol_lists.h"

class QDialog;
class QThread;
class QWidget;

namespace vantrel {

class BackgroundThreads;
class CandleStore;
class ApiBaseSource;
class LocalMetaSymbolCatalogDialog;
class Mt5TerminalLibrary;
class Scheduler;
class ShellPrompts;
class TradeAccountSelection;
struct SymbolCatalogSyncResult;

inline constexpr const char* SYMBOL_CATALOG_SYNC_WORKER = "_symbol_catalog_worker";
inline constexpr int SYMBOL_MODAL_REFILL_DELAY_MS = 1800;

class SymbolCatalogFeature : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    ApiBaseSource& server;
    // The selection in force: the modals' mode and the picker's account.
    TradeAccountSelection& selection;
    // The account's own symbol list and its scope's metadata, which the picker adds to.
    AccountSymbolLists& account_symbols;
    // The sync worker and the picker's fetch worker run on threads the owner
    // waits for at its close.
    BackgroundThreads& threads;
    // The modals', the picker's and the sync worker's parent; the modals
    // open centred over its window.
    QWidget* parent = nullptr;
    Scheduler* scheduler = nullptr;  // the modals' refill delay; null: Qt's
  };
  explicit SymbolCatalogFeature(Dependencies deps);
  ~SymbolCatalogFeature() override;

  // The prompts the picker and the warnings ask through, as the owner
  // holds them now (null: none asked).
  void set_prompts(ShellPrompts* prompts) { prompts_ = prompts; }

  // ---- sync
  void _sync_symbols_from_server(bool force = false);
  void _set_symbol_catalog_sync_ui_busy(bool busy, const std::string& message = {});
  // The worker's result, on the GUI thread.
  void apply_sync_result(const SymbolCatalogSyncResult& result);
  bool sync_running() const { return !worker_.isNull(); }

  // ---- Symbol List modal
  QDialog* _build_symbol_list_modal();
  void _refresh_symbol_list_from_server_dialog();
  const SymbolListModal& symbol_list_modal() const { return list_; }

  // ---- Symbol Catalog modal
  QDialog* _build_symbol_catalog_modal();
  void _open_symbol_catalog_dialog();
  void _refresh_symbol_catalog_dialog();
  void _fetch_symbol_catalog_from_dialog();
  const SymbolCatalogModal& symbol_catalog_modal() const { return catalog_; }

  // ---- Darid-Izor broker catalog
  void _open_local_meta_broker_catalog_dialog();
  // The latest picker; null before the first.
  LocalMetaSymbolCatalogDialog* local_meta_catalog_dialog() const;
  // The terminal library the picker's fetcher uses; null: the installed one.
  void set_terminal_library(std::shared_ptr<const Mt5TerminalLibrary> library) { mt5_ = std::move(library); }

 signals:
  // A new catalog from the server was stored (the base it came from).
  void catalog_stored(const std::string& api_base);
  // The stored symbols may have changed: the lists on screen follow.
  void symbols_changed();
  // The open Symbol List asks to be refilled for the selected account.
  void symbol_list_refill_requested();
  // The Symbol List's selected rows go into, or out of, the favourites.
  void favorites_add_requested();
  void favorites_remove_requested();
  // The picker stored new symbols for the selected Darid-Izor account.
  void account_symbols_picked();

 private:
  friend class SymbolCatalogFeatureTestAccess;

  void start_worker(const std::string& api_base, const std::string& token);
  void on_worker_finished(QThread* thread);
  void apply_catalog_half(const SymbolCatalogSyncResult& result);
  void apply_metadata_half(const SymbolCatalogSyncResult& result);
  void refresh_symbol_widgets();
  void refill_later(const std::string& name, void (SymbolCatalogFeature::*refill)());
  void refill_symbol_list();
  void replace_picker(LocalMetaSymbolCatalogDialog* next);
  static void run_guarded(const std::string& name, const std::function<void()>& step);
  Result<std::string> apply_picked_symbols(const std::string& account_key,
                                           const std::vector<std::string>& ticked, const Json& catalog);

  Dependencies deps_;
  QObject context_;
  QPointer<QThread> worker_;
  bool pending_ = false;
  int syncs_started_ = 0;
  bool refuse_worker_start_ = false;  // tests: a worker that cannot start
  SymbolListModal list_;
  SymbolCatalogModal catalog_;
  QPointer<LocalMetaSymbolCatalogDialog> picker_;
  std::shared_ptr<const Mt5TerminalLibrary> mt5_;
  ShellPrompts* prompts_ = nullptr;
};

}  // namespace vantrel
