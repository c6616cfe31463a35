#pragma once
// The modal "Trade Accounts" window: one tab per kind of trade account
// (demo, remote, broker, Darid-Izor), the release gate over the remote and
// broker tabs, and the selected-account key handed back to the window. The
// demo tab lists the cached demo accounts and fetches them from the site on
// a worker thread; the other tabs are placeholders until their kinds come.
//
// A fetch outlives a closed dialog: the dialog stays hidden, applies the
// late result (cache replaced, accounts_changed, message box) and is
// deleted once no worker runs. The worker thread has no parent, so nothing
// destroys it while it runs.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "desktop_api/demo_accounts.h"
#include "ui/trade_accounts_manager_dialog.h"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QThread;

namespace vantrel {

class CandleStore;

// Used by the remote tab.
inline constexpr int REMOTE_LIMIT = 10;
inline constexpr int DEFAULT_PROXY_PORT = 8900;
inline constexpr int REMOTE_PROXY_CONNECT_TIMEOUT_MS = 30000;
inline constexpr int REMOTE_PROXY_SOCKET_TIMEOUT_SECONDS = 35;

inline constexpr double DEMO_FETCH_TIMEOUT_S = 12.0;
inline constexpr int DEMO_ACCOUNTS_LIST_LIMIT = 500;

// Tab order.
inline constexpr int TRADE_ACCOUNTS_TAB_DEMO = 0;
inline constexpr int TRADE_ACCOUNTS_TAB_REMOTE = 1;
inline constexpr int TRADE_ACCOUNTS_TAB_BROKER = 2;
inline constexpr int TRADE_ACCOUNTS_TAB_LOCAL_META = 3;

// The thread of one demo fetch: a plain thread that runs the job through
// run_off_thread and deletes itself when it ends.
using DemoFetchWorker = QThread;

// The tab an initial section opens, the gate applied.
int trade_accounts_initial_tab(const std::string& section, bool gate);

class TradeAccountsDialog : public QDialog, public TradeAccountsManagerDialog {
  Q_OBJECT
 public:
  TradeAccountsDialog(CandleStore& store, QWidget* parent = nullptr,
                      const std::string& initial_section = "remote", bool disable_remote_broker_accounts = false);
  ~TradeAccountsDialog() override;

  // The window's seat.
  void set_current_selection_key(const std::string& key) override;
  void on_accounts_changed(std::function<void()> handler) override;
  void on_selection_requested(std::function<void(const std::string& key)> handler) override;
  void run_modal() override;

  // Under the gate the demo tab; otherwise the remote tab on that account.
  void set_current_account_id(std::optional<long long> id);

  // The window gave the dialog up: it hides and is deleted as soon as no
  // worker of it runs.
  void release_when_idle();

  // Unix seconds as local "%Y-%m-%d %H:%M:%S"; "-" for missing, non-whole,
  // zero, negative or unconvertible values.
  static std::string fmt_timestamp(const Json& value);
  // The value as trimmed text; the fallback for null, "", 0 and false.
  static std::string fmt_diag_value(const Json& value, const std::string& fallback = "-");
  // The lines behind a fetch's message box; the cached count only on success.
  static std::string build_demo_fetch_details(const DemoAccountsFetchResult& result,
                                              std::optional<int> cached_count = std::nullopt);

  // Controls and state, for tests and the window's focus handling.
  QTabWidget* tabs() const { return tabs_; }
  QLabel* title_hint() const { return hint_; }
  QListWidget* demo_list() const { return demo_list_; }
  QPushButton* demo_fetch_button() const { return demo_fetch_btn_; }
  QPushButton* demo_select_button() const { return demo_select_btn_; }
  QLabel* demo_status() const { return demo_status_; }
  // "Display Name", "Connected Email", "Account No", "Initial Margin",
  // "Leverage", "Fetched At".
  QLabel* demo_value(const QString& field) const;
  const std::string& current_demo_account_no() const { return current_demo_account_no_; }
  std::optional<long long> current_remote_account_id() const { return current_remote_account_id_; }
  std::optional<long long> current_broker_account_id() const { return current_broker_account_id_; }
  std::optional<long long> current_local_meta_account_id() const { return current_local_meta_account_id_; }
  DemoFetchWorker* demo_fetch_worker() const;
  const QString& gate_message() const { return gate_message_; }

 signals:
  void accounts_changed();
  void selection_requested(const QString& key);

 private:
  void _build_title_row();
  void _build_demo_tab();
  void _build_placeholder_tab(const QString& title, const QString& what);
  QPushButton* _close_button(QWidget* parent);
  void _apply_gate_and_initial_tab();
  void _show_tab(int index);
  void _update_title_hint();

  void _reload_demo_accounts();
  void _on_demo_list_changed();
  void _clear_demo_info();
  void _fetch_demo_accounts();
  void _on_demo_fetch_finished(const DemoAccountsFetchResult& result);
  void _select_demo_account_from_dialog();
  void _show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                         const QString& informative = {}, const QString& details = {});
  void _delete_if_released();

  CandleStore& store_;
  std::string initial_section_;
  bool gate_ = false;
  QString gate_message_;
  std::string current_demo_account_no_;
  std::optional<long long> current_remote_account_id_;
  std::optional<long long> current_broker_account_id_;
  std::optional<long long> current_local_meta_account_id_;
  std::vector<Json> demo_accounts_;
  QPointer<DemoFetchWorker> demo_worker_;
  bool released_ = false;
  bool applying_result_ = false;

  QLabel* hint_ = nullptr;
  QTabWidget* tabs_ = nullptr;
  QListWidget* demo_list_ = nullptr;
  QPushButton* demo_fetch_btn_ = nullptr;
  QPushButton* demo_select_btn_ = nullptr;
  QLabel* demo_status_ = nullptr;
  std::vector<std::pair<QString, QLabel*>> demo_values_;
};

// The dialog as the window's seat: the handle gives the dialog up when it
// goes, so a running fetch still lands.
std::unique_ptr<TradeAccountsManagerDialog> make_trade_accounts_dialog(CandleStore& store, QWidget* parent,
                                                                       const TradeAccountsDialogOptions& options);

}  // namespace vantrel
