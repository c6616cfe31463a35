#pragma once
// The modal "Trade Accounts" window: one tab per kind of trade account
// (demo, remote, broker, Darid-Izor), the release gate over the remote and
// broker tabs, and the selected-account key handed back to the window. The
// demo tab lists the cached demo accounts and fetches them from the site on
// a worker thread; the Darid-Izor tab tests, consents, saves and selects the
// user's own terminal accounts; the broker tab proves a broker account
// against the broker gateway before it stores and selects it; the remote
// tab lists the site's remote accounts from the cache, refreshes them from
// the site and checks an account's MetaTrader login through its relay (or
// the broker gateway), recording the outcome in that account's cached row.
//
// A fetch outlives a closed dialog: the dialog stays hidden, applies the
// late result (cache replaced, accounts_changed, message box) and is
// deleted once no worker runs. The fetch thread has no parent, so nothing
// destroys it while it runs. A Darid-Izor test holds the runtime lock and
// one activity epoch for its single terminal call; the dialog refuses to
// close until it ends, and a test worker still running is never destroyed.
// A broker test, a remote refresh and a remote check do not hold the dialog
// open: their results land on the hidden dialog, which waits for them
// before it is deleted.
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <QThread>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/remote_account_checks.h"
#include "core/json.h"
#include "desktop_api/broker_gateway.h"
#include "desktop_api/demo_accounts.h"
#include "ui/accounts/trade_accounts_manager_dialog.h"

class QCloseEvent;
class QComboBox;
class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTabWidget;
class QVariant;

namespace vantrel {

class CandleStore;
class LocalMetaHost;
class LocalMetaRuntimeLock;

// The remote tab reads this many cached rows and lists the first REMOTE_LIMIT.
inline constexpr int REMOTE_ACCOUNTS_READ_LIMIT = 50;
inline constexpr double REMOTE_FETCH_TIMEOUT_S = 12.0;
inline constexpr double DEMO_FETCH_TIMEOUT_S = 12.0;
inline constexpr int DEMO_ACCOUNTS_LIST_LIMIT = 500;
inline constexpr int LOCAL_META_ACCOUNTS_LIST_LIMIT = 200;
inline constexpr int BROKER_ACCOUNTS_LIST_LIMIT = 200;
// Each network step of a broker test: the open-session request and each socket.
inline constexpr double BROKER_TEST_TIMEOUT_S = 20.0;
// Duplicate detection looks further than the list shows.
inline constexpr int LOCAL_META_IDENTITY_SCAN_LIMIT = 500;

// Tab order.
inline constexpr int TRADE_ACCOUNTS_TAB_DEMO = 0;
inline constexpr int TRADE_ACCOUNTS_TAB_REMOTE = 1;
inline constexpr int TRADE_ACCOUNTS_TAB_BROKER = 2;
inline constexpr int TRADE_ACCOUNTS_TAB_LOCAL_META = 3;

// The thread of one demo fetch: a plain thread that runs the job through
// run_off_thread and deletes itself when it ends.
using DemoFetchWorker = QThread;
// The remote tab's refresh and check run the same way, one of each at a time.
using RemoteFetchWorker = QThread;
using RemoteTestWorker = QThread;

// One terminal test of the Darid-Izor tab: a single test_connection under
// the epoch it was given, reported once through resultReady (the account
// information as a JSON object text).
class LocalMetaTestWorker : public QThread {
  Q_OBJECT
 public:
  LocalMetaTestWorker(const std::string& terminal_path, const std::string& account_number,
                      qint64 runtime_epoch, QObject* parent = nullptr);

 signals:
  void resultReady(bool ok, const QString& error, const QString& meta_json);

 protected:
  void run() override;

 private:
  std::string terminal_path_;
  std::string account_number_;
  qint64 runtime_epoch_;
};

// One live test of a broker account: a gateway session opened for it, both
// sockets connected and closed at once, reported once through resultReady
// (the session's id, manager server, account group and permissions as a
// JSON object text, empty when no session opened). The request carries the
// broker password; nothing of it is logged.
class BrokerGatewayTestWorker : public QThread {
  Q_OBJECT
 public:
  BrokerGatewayTestWorker(std::string session_open_url, BrokerGatewayOpenRequest request,
                          QObject* parent = nullptr);

  // The test itself, blocking, for any thread: the session's meta on
  // success, else the open-session or socket failure.
  static Result<Json> prove(const std::string& session_open_url, BrokerGatewayOpenRequest request);

 signals:
  void resultReady(bool ok, const QString& error, const QString& meta_json);

 protected:
  void run() override;

 private:
  std::string session_open_url_;
  BrokerGatewayOpenRequest request_;
};

// (path key, account number): two Darid-Izor accounts are the same account
// when both are equal.
using LocalMetaIdentityKey = std::pair<std::string, std::string>;

// The buttons of an account tab: under the list, and the actions before
// Close, by their texts.
struct AccountTabButtons {
  std::vector<QString> under_list{QStringLiteral("New"), QStringLiteral("Delete")};
  std::vector<QString> actions{QStringLiteral("Test && Add"), QStringLiteral("Select This Account")};
};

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

  // Refused, with the close-refused text, while a Darid-Izor test is active.
  void reject() override;

  // Path trimmed of white space and quotes, the home mark expanded, resolved
  // by the file system as far as it exists and case-folded; the number trimmed.
  static LocalMetaIdentityKey local_meta_identity_key(const std::string& path,
                                                      const std::string& account_number);
  bool local_meta_test_is_active() const;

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
  QListWidget* local_meta_list() const { return lm_list_; }
  QLineEdit* local_meta_path_field() const { return lm_path_; }
  QLineEdit* local_meta_account_field() const { return lm_account_; }
  QLabel* local_meta_status() const { return lm_status_; }
  QPushButton* local_meta_new_button() const { return lm_new_btn_; }
  QPushButton* local_meta_delete_button() const { return lm_delete_btn_; }
  QPushButton* local_meta_browse_button() const { return lm_browse_btn_; }
  QPushButton* local_meta_test_button() const { return lm_test_btn_; }
  QPushButton* local_meta_select_button() const { return lm_select_btn_; }
  QPushButton* local_meta_close_button() const { return lm_close_btn_; }
  LocalMetaTestWorker* local_meta_test_worker() const { return lm_worker_.data(); }
  // The lock of the dialog's own, made at its first test without a host.
  LocalMetaRuntimeLock* own_local_meta_runtime_lock() const { return lm_own_lock_.get(); }
  QListWidget* broker_list() const { return broker_list_; }
  QLineEdit* broker_server_field() const { return broker_server_; }
  QComboBox* broker_combo() const { return broker_combo_; }
  QLineEdit* broker_account_field() const { return broker_account_; }
  QLineEdit* broker_username_field() const { return broker_username_; }
  QLineEdit* broker_password_field() const { return broker_password_; }
  QLabel* broker_status() const { return broker_status_; }
  QPushButton* broker_new_button() const { return broker_new_btn_; }
  QPushButton* broker_delete_button() const { return broker_delete_btn_; }
  QPushButton* broker_test_button() const { return broker_test_btn_; }
  QPushButton* broker_select_button() const { return broker_select_btn_; }
  BrokerGatewayTestWorker* broker_test_worker() const { return broker_worker_.data(); }
  QListWidget* remote_list() const { return remote_list_; }
  QPushButton* remote_refresh_button() const { return remote_refresh_btn_; }
  QPushButton* remote_open_page_button() const { return remote_open_btn_; }
  QPushButton* remote_check_button() const { return remote_check_btn_; }
  QPushButton* remote_select_button() const { return remote_select_btn_; }
  QLabel* remote_status() const { return remote_status_; }
  // "Remote Account", "Broker Server", "Assigned Host / Slot", "Website
  // Status", "Meta Trader Account Binding Status", "Container".
  QLabel* remote_value(const QString& field) const;
  QLineEdit* remote_broker_email_field() const { return remote_email_; }
  QLineEdit* remote_broker_password_field() const { return remote_password_; }
  // The fields the form keeps but never shows.
  QLineEdit* remote_host_field() const { return remote_host_; }
  QLineEdit* remote_port_field() const { return remote_port_; }
  QLineEdit* remote_login_field() const { return remote_login_; }
  QLineEdit* remote_server_field() const { return remote_server_; }
  const std::string& remote_setup_url() const { return remote_setup_url_; }
  RemoteFetchWorker* remote_fetch_worker() const { return remote_fetch_worker_.data(); }
  RemoteTestWorker* remote_test_worker() const { return remote_test_worker_.data(); }

 signals:
  void accounts_changed();
  void selection_requested(const QString& key);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void _build_title_row();
  void _build_demo_tab();
  // The frame the saved-account tabs share: hint, list with New and Delete,
  // the form (`fill_form` adds its rows, before the controls below it so
  // the focus order follows the layout), the status line and Test & Add,
  // Select This Account and Close. The caller adds the page to the tabs.
  struct AccountTabFrame {
    QWidget* page = nullptr;
    QListWidget* list = nullptr;
    QLabel* status = nullptr;
    std::vector<QPushButton*> under_list;
    std::vector<QPushButton*> actions;
    QPushButton* close_button = nullptr;
  };
  AccountTabFrame build_account_tab_frame(const QString& hint, const QString& list_name,
                                          const QString& status,
                                          const std::function<void(QWidget*, QFormLayout*)>& fill_form,
                                          const AccountTabButtons& buttons = AccountTabButtons());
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
  // Starts a job on a named thread of its own, held in `slot` until it ends;
  // the thread has no parent, so nothing destroys it while it runs.
  std::function<void(std::function<void()>)> _worker_launcher(QPointer<QThread>& slot, const char* name);
  // Fills the list quietly (`decorate` styles each new item), then makes
  // the wanted row current (else the first), which shows it; an empty list
  // shows the empty form instead.
  static void fill_account_list(QListWidget* list, const std::vector<std::pair<QString, QVariant>>& rows,
                                int wanted, const std::function<void()>& show_empty,
                                const std::function<void(QListWidgetItem*, int row)>& decorate = {});

  // The Darid-Izor tab (trade_accounts_dialog_local_meta.cpp).
  void _build_local_meta_tab();
  void _reload_local_meta_accounts();
  void _new_local_meta_account_form();
  void _on_local_meta_list_changed();
  void _browse_local_meta_terminal();
  std::optional<Json> _local_meta_account_for_identity(const std::string& path, const std::string& number);
  std::pair<bool, Json> _validate_local_meta_form();
  void _test_and_add_local_meta_account();
  void _start_local_meta_test_worker(const Json& payload, qint64 epoch);
  void _sync_local_meta_test_controls();
  void _show_local_meta_test_close_blocked();
  LocalMetaHost* _track_local_meta_test_worker_with_parent(LocalMetaTestWorker* worker);
  LocalMetaRuntimeLock* _resolve_local_meta_test_runtime_lock();
  std::pair<bool, std::string> _acquire_local_meta_test_runtime_lock();
  void _release_local_meta_test_runtime_lock();
  bool _parent_adopted_local_meta_test_lock() const;
  void _on_local_meta_test_worker_result(bool ok, const std::string& error, const Json& meta);
  void _on_local_meta_test_worker_finished(LocalMetaTestWorker* sender);
  bool _on_local_meta_test_finished(bool ok, const std::string& error, Json payload, const Json& meta);
  bool _save_local_meta_test_payload(const Json& payload, const Json& record);
  void _select_local_meta_account_from_dialog();
  void _delete_local_meta_account();
  void _local_meta_warning(const QString& text);

  // The broker tab (trade_accounts_dialog_broker.cpp).
  void _build_broker_tab();
  Json _selected_broker_definition() const;
  void _sync_broker_server_field_from_definition(bool force = false);
  void _reload_broker_accounts();
  void _new_broker_account_form();
  void _on_broker_list_changed();
  std::pair<bool, Json> _validate_broker_form();
  void _test_and_add_broker_account();
  void _on_broker_test_finished(bool ok, const std::string& error, Json record, const Json& meta);
  void _select_broker_account_from_dialog();
  void _delete_broker_account();
  void _broker_warning(const QString& text);
  // A running test is never destroyed with the dialog: it ends on its own.
  void _detach_broker_test_worker();

  // The remote tab (trade_accounts_dialog_remote.cpp).
  void _build_remote_tab();
  void _reload_remote_accounts();
  void _refresh_remote_accounts();
  void _on_remote_fetch_finished(const RemoteAccountsFetchResult& result);
  void _on_remote_list_changed();
  void _clear_remote_account_info(const QString& status);
  struct RemoteCheckTarget {
    bool ok = false;
    long long id = 0;
    std::string host;
    int port = 0;
    std::string login;
    std::string token;
    std::string server;
  };
  RemoteCheckTarget _validate_remote_form();
  void _test_remote_account();
  void _on_remote_test_finished(bool ok, const std::string& error, const RemoteCheckTarget& tested);
  void _set_remote_runtime_status(long long account_id, const std::string& container, const std::string& mt5,
                                  const std::string& message);
  void _update_remote_save_state();
  void _open_remote_setup_url();
  void _select_remote_account_from_dialog();
  void _remote_warning(const QString& title, const QString& text);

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

  std::vector<Json> local_meta_accounts_;
  QPointer<LocalMetaTestWorker> lm_worker_;
  Json lm_pending_payload_ = Json::object();
  LocalMetaRuntimeLock* lm_test_lock_ = nullptr;
  std::unique_ptr<LocalMetaRuntimeLock> lm_own_lock_;
  bool lm_lock_acquired_for_test_ = false;
  bool lm_uses_parent_lock_ = false;
  bool lm_result_received_ = false;
  QListWidget* lm_list_ = nullptr;
  QLineEdit* lm_path_ = nullptr;
  QLineEdit* lm_account_ = nullptr;
  QLabel* lm_status_ = nullptr;
  QPushButton* lm_new_btn_ = nullptr;
  QPushButton* lm_delete_btn_ = nullptr;
  QPushButton* lm_browse_btn_ = nullptr;
  QPushButton* lm_test_btn_ = nullptr;
  QPushButton* lm_select_btn_ = nullptr;
  QPushButton* lm_close_btn_ = nullptr;

  std::vector<Json> broker_accounts_;
  QPointer<BrokerGatewayTestWorker> broker_worker_;
  QListWidget* broker_list_ = nullptr;
  QLineEdit* broker_server_ = nullptr;
  QComboBox* broker_combo_ = nullptr;
  QLineEdit* broker_account_ = nullptr;
  QLineEdit* broker_username_ = nullptr;
  QLineEdit* broker_password_ = nullptr;
  QLabel* broker_status_ = nullptr;
  QPushButton* broker_new_btn_ = nullptr;
  QPushButton* broker_delete_btn_ = nullptr;
  QPushButton* broker_test_btn_ = nullptr;
  QPushButton* broker_select_btn_ = nullptr;

  std::vector<Json> remote_accounts_;  // the listed rows
  bool remote_loaded_ = false;
  std::string remote_setup_url_;
  std::string remote_token_;
  std::string remote_relay_url_;
  std::string remote_gateway_url_;
  std::string remote_broker_slug_;
  QPointer<RemoteFetchWorker> remote_fetch_worker_;
  QPointer<RemoteTestWorker> remote_test_worker_;
  QListWidget* remote_list_ = nullptr;
  QPushButton* remote_refresh_btn_ = nullptr;
  QPushButton* remote_open_btn_ = nullptr;
  QPushButton* remote_check_btn_ = nullptr;
  QPushButton* remote_select_btn_ = nullptr;
  QLabel* remote_status_ = nullptr;
  std::vector<std::pair<QString, QLabel*>> remote_values_;
  QLineEdit* remote_email_ = nullptr;
  QLineEdit* remote_password_ = nullptr;
  QLineEdit* remote_host_ = nullptr;
  QLineEdit* remote_port_ = nullptr;
  QLineEdit* remote_login_ = nullptr;
  QLineEdit* remote_server_ = nullptr;
  QFormLayout* remote_form_ = nullptr;
};

// The dialog as the window's seat: the handle gives the dialog up when it
// goes, so a running fetch still lands.
std::unique_ptr<TradeAccountsManagerDialog> make_trade_accounts_dialog(CandleStore& store, QWidget* parent,
                                                                       const TradeAccountsDialogOptions& options);

}  // namespace vantrel
