#pragma once
// The "Accounts" sidebar: every saved account of the four families under
// its group, the selected account marked, the Darid-Izor connection shown
// per row. Picking a row hands the account to the selection operations; a
// click on a failed Darid-Izor row that is already selected retries it. The
// tree is rebuilt from the account caches, never patched.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/trading_runtime/account_policy.h"
#include "application/trading_runtime/account_status.h"
#include "core/json.h"
#include "ui/accounts/sidebar_dock_host.h"
#include "ui/accounts/trade_account_operations.h"

class QDockWidget;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace vantrel {

class CandleStore;
class Clock;
class DaridIzorLifecycle;
class TradeAccountSelection;

// What a Darid-Izor row shows for a status (trimmed, any case).
struct LocalMetaRowStatus {
  std::string suffix;  // after " — "; empty: the plain label
  std::string style;   // "local_meta_connected", "local_meta_connecting", "local_meta_error" or empty
};
LocalMetaRowStatus local_meta_row_status(std::string_view status);

// The payload of an account row, in the item's user-data role.
struct TradeAccountsDockRow {
  std::string kind;  // empty for placeholder and notice rows
  long long id = 0;
  std::string account_no;
  std::string selection_key;
};
TradeAccountsDockRow trade_accounts_dock_row(const QTreeWidgetItem* item);

inline constexpr qint64 LOCAL_META_RETRY_CLICK_GUARD_MS = 500;

class AccountsDock {
 public:
  struct Dependencies {
    CandleStore& store;                // the account caches the rows come from
    TradeAccountSelection& selection;  // the stored selection marked, the release gate
    const Clock& clock;                // the retry click's guard
    // What a picked row is handed to (the trade accounts).
    TradeAccountOperations& operations;
    // The Darid-Izor lifecycle as the rows and the retry click read it: the
    // per-account status overrides, the connection state, whether its
    // connect worker runs, and its last request (account, monotonic s).
    const DaridIzorLifecycle& lifecycle;
    SidebarDockHost& host;
  };
  explicit AccountsDock(Dependencies dependencies);

  // Registers the window's handlers of this dock by name.
  void install();
  void apply_theme();
  // The manage entries follow whether the accounts dialog is built.
  void refresh_manage_availability();

  QDockWidget* _build_trade_accounts_dock();
  void _refresh_trade_accounts_dock();
  void _sync_trade_accounts_dock_selection();
  std::vector<QTreeWidgetItem*> _trade_accounts_dock_leaf_items() const;
  void _on_trade_accounts_dock_selection_changed();
  void _on_trade_accounts_dock_item_clicked(QTreeWidgetItem* item);
  // A press on a row the release gate disabled shows the gate's notice.
  void _on_trade_accounts_dock_gated_row_pressed(QTreeWidgetItem* item);

  QDockWidget* dock() const;
  QTreeWidget* tree() const;
  QLabel* hint() const;
  bool syncing() const { return syncing_; }

 private:
  QString theme() const;
  void open_manager(const char* section, bool gated);

  Dependencies deps_;
  QObject context_;
  // What the last build showed of the manage entries; a refresh that would
  // change nothing skips rebuilding the tree.
  std::optional<bool> manage_built_with_dialog_;
  QPointer<QDockWidget> dock_;
  QPointer<QTreeWidget> list_;
  QPointer<QLabel> hint_;
  bool hooked_ = false;
  bool syncing_ = false;
};

}  // namespace vantrel
