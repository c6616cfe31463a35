// The remote tab of the trade-accounts dialog: the remote accounts the site
// provisions, as cached in the store; Refresh From Site; Check Status, a
// one-shot mt5.connect through the account's relay (or a broker-gateway
// session), whose outcome is written into that one cached row; the site's
// remote-accounts page; and the selection. Remote accounts are edited only
// on the site: the form is read-only but for the gateway's e-mail and
// password.
#include <QBrush>
#include <QColor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QUrl>

#include <algorithm>
#include <utility>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/remote_account_checks.h"
#include "auth/token_auth.h"
#include "core/async.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/remote_accounts.h"
#include "desktop_api/site_http.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/dialogs/trade_accounts_dialog.h"

namespace vantrel {

namespace trade_accounts_dialog_remote_cpp {

constexpr const char* kTabTitle = "Vantrel – Remote Account";
constexpr const char* kAccountTitle = "Remote Account";
constexpr const char* kSyncTitle = "Remote Accounts Sync";
constexpr const char* kStatusTitle = "Remote Account Status";
constexpr const char* kPageTitle = "Remote Accounts Page";
constexpr const char* kHint =
    "Remote accounts are managed on the Vantrel website. Use Refresh From Site to sync your provisioned "
    "accounts. The Windows app only reports and consumes the account state.";
constexpr const char* kStart = "Click Refresh From Site to load your provisioned remote accounts.";
constexpr const char* kEmpty = "No provisioned remote accounts are cached yet. Click Refresh From Site.";
constexpr const char* kChecking =
    "Checking MetaTrader account binding. The first check can take up to 30 seconds...";
constexpr const char* kPassed = "MetaTrader account is connected. This remote account is ready to select.";
constexpr const char* kConnected = "MetaTrader account is connected.";
constexpr const char* kReview = "Use Open Remote Accounts Page to review this account on the website.";
constexpr const char* kNoPage = "No remote accounts page link is available yet.";

const char* const kValueFields[] = {"Remote Account", "Assigned Host / Slot", "Website Status",
                                    "Meta Trader Account Binding Status", "Container", "Broker Server"};

std::string text_of(const Json& record, std::initializer_list<const char*> keys) {
  return site_http::first_truthy_text(record, keys);
}

long long record_id(const Json& record) {
  return record.is_object() ? to_int_or(record.value("id", Json(0)), 0) : 0;
}

std::string dash_or(const std::string& text) {
  return text.empty() ? std::string("-") : text;
}

// A read-only value of the form.
QLabel* value_label(QWidget* parent) {
  auto* label = new QLabel(QStringLiteral("-"), parent);
  label->setWordWrap(true);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  label->setMinimumHeight(24);
  label->setContentsMargins(0, 2, 0, 2);
  return label;
}

std::string assigned_host_slot(const Json& record) {
  const std::string host = text_of(record, {"assigned_host_name"});
  const long long slot = to_int_or(record.value("assigned_slot_no", Json(0)), 0);
  if (!host.empty() && slot > 0) return host + " / slot #" + std::to_string(slot);
  if (slot > 0) return "slot #" + std::to_string(slot);
  return dash_or(host);
}

}  // namespace trade_accounts_dialog_remote_cpp

// Named in full: the other tabs' files share this unity chunk and names.
namespace remote_tab = trade_accounts_dialog_remote_cpp;

// ---- the tab

void TradeAccountsDialog::_build_remote_tab() {
  AccountTabButtons buttons;
  buttons.under_list = {QStringLiteral("Refresh From Site")};
  buttons.actions = {QStringLiteral("Open Remote Accounts Page"), QStringLiteral("Check Status"),
                     QStringLiteral("Select This Account")};
  const AccountTabFrame frame = build_account_tab_frame(
      QString::fromUtf8(remote_tab::kHint), QStringLiteral("remoteAccountsList"),
      QString::fromUtf8(remote_tab::kStart),
      [this](QWidget* right, QFormLayout* form) {
        const auto value = [&](const char* field) {
          QLabel* label = remote_tab::value_label(right);
          remote_values_.emplace_back(QString::fromUtf8(field), label);
          form->addRow(QString::fromUtf8(field), label);
        };
        value("Remote Account");
        value("Broker Server");
        remote_email_ = new QLineEdit(right);
        remote_email_->setPlaceholderText(QStringLiteral("Broker Email"));
        form->addRow(QStringLiteral("Broker Email"), remote_email_);
        remote_password_ = new QLineEdit(right);
        remote_password_->setPlaceholderText(QStringLiteral("Broker Password"));
        remote_password_->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Broker Password"), remote_password_);
        value("Assigned Host / Slot");
        value("Website Status");
        value("Meta Trader Account Binding Status");
        value("Container");
        // Kept for the check and the selection, never shown.
        for (QLineEdit** hidden : {&remote_host_, &remote_port_, &remote_login_, &remote_server_}) {
          *hidden = new QLineEdit(right);
          (*hidden)->setVisible(false);
        }
        remote_form_ = form;
        form->setRowVisible(remote_email_, false);
        form->setRowVisible(remote_password_, false);
      },
      buttons);
  remote_list_ = frame.list;
  remote_refresh_btn_ = frame.under_list[0];
  remote_open_btn_ = frame.actions[0];
  remote_check_btn_ = frame.actions[1];
  remote_select_btn_ = frame.actions[2];
  remote_status_ = frame.status;
  for (QPushButton* button : {remote_open_btn_, remote_check_btn_, remote_select_btn_}) button->setEnabled(false);

  connect(remote_list_, &QListWidget::currentItemChanged, this, [this] { _on_remote_list_changed(); });
  connect(remote_list_, &QListWidget::itemDoubleClicked, this, [this] { _select_remote_account_from_dialog(); });
  connect(remote_refresh_btn_, &QPushButton::clicked, this, [this] { _refresh_remote_accounts(); });
  connect(remote_open_btn_, &QPushButton::clicked, this, [this] { _open_remote_setup_url(); });
  connect(remote_check_btn_, &QPushButton::clicked, this, [this] { _test_remote_account(); });
  connect(remote_select_btn_, &QPushButton::clicked, this, [this] { _select_remote_account_from_dialog(); });
  tabs_->insertTab(TRADE_ACCOUNTS_TAB_REMOTE, frame.page, QString::fromUtf8(remote_tab::kTabTitle));
}

QLabel* TradeAccountsDialog::remote_value(const QString& field) const {
  for (const auto& [name, label] : remote_values_)
    if (name == field) return label;
  return nullptr;
}

void TradeAccountsDialog::_remote_warning(const QString& title, const QString& text) {
  _show_message_box(QMessageBox::Warning, title, text);
}

// ---- list and form

void TradeAccountsDialog::_reload_remote_accounts() {
  auto read = capture("TradeAccountsDialog.list_remote_accounts_cache", [this] {
    return store_.list_remote_accounts_cache(Json(REMOTE_ACCOUNTS_READ_LIMIT));
  });
  remote_accounts_ = read.ok ? std::move(read.data) : std::vector<Json>{};
  if (remote_accounts_.size() > static_cast<std::size_t>(REMOTE_LIMIT)) remote_accounts_.resize(REMOTE_LIMIT);
  const long long wanted_id = current_remote_account_id_.value_or(0);
  std::vector<std::pair<QString, QVariant>> rows;
  int wanted = -1;
  for (const Json& account : remote_accounts_) {
    const long long id = remote_tab::record_id(account);
    if (wanted_id > 0 && id == wanted_id && wanted < 0) wanted = static_cast<int>(rows.size());
    rows.emplace_back(to_qstring(format_trade_account_label(account)), QVariant::fromValue<qlonglong>(id));
  }
  fill_account_list(
      remote_list_, rows, wanted,
      [this] { _clear_remote_account_info(QString::fromUtf8(remote_tab::kEmpty)); },
      [this](QListWidgetItem* item, int row) {
        const auto colors = remote_visual_state_colors(remote_account_runtime_visual_state(remote_accounts_[row]));
        if (!colors) return;
        item->setForeground(QBrush(QColor(colors->text)));
        item->setBackground(QBrush(QColor(colors->background)));
      });
}

void TradeAccountsDialog::_clear_remote_account_info(const QString& status) {
  current_remote_account_id_.reset();
  remote_loaded_ = false;
  remote_setup_url_.clear();
  remote_token_.clear();
  remote_relay_url_.clear();
  remote_gateway_url_.clear();
  remote_broker_slug_.clear();
  for (const auto& [name, label] : remote_values_) label->setText(QString());
  for (QLineEdit* field : {remote_email_, remote_password_, remote_host_, remote_port_, remote_login_, remote_server_})
    field->clear();
  remote_status_->setText(status);
  for (QPushButton* button : {remote_open_btn_, remote_check_btn_, remote_select_btn_}) button->setEnabled(false);
}

void TradeAccountsDialog::_on_remote_list_changed() {
  using remote_tab::text_of;
  const QListWidgetItem* item = remote_list_->currentItem();
  const long long id = item ? item->data(Qt::UserRole).toLongLong() : 0;
  const auto account = std::find_if(remote_accounts_.begin(), remote_accounts_.end(),
                                    [id](const Json& record) { return remote_tab::record_id(record) == id; });
  if (id <= 0 || account == remote_accounts_.end()) return;
  const Json& row = *account;
  current_remote_account_id_ = id;
  remote_token_ = text_of(row, {"connection_token", "socket_token", "auth_token", "proxy_token"});
  remote_relay_url_ = text_of(row, {"http_proxy_url", "trade_socket_url", "desktop_socket_url", "relay_url"});
  remote_gateway_url_ = text_of(row, {"broker_gateway_session_open_url"});
  remote_broker_slug_ = text_of(row, {"broker_slug"});

  std::string host = text_of(row, {"proxy_host"});
  int port = static_cast<int>(to_int_or(row.value("proxy_port", Json(0)), 0));
  if (host.empty() || port <= 0) {
    const RemoteHostPort parsed = _parse_host_port(text_of(row, {"proxy_endpoint", "ip_address"}));
    host = parsed.host;
    port = parsed.port;
  }
  remote_host_->setText(to_qstring(host));
  remote_port_->setText(host.empty() ? QString() : QString::number(port > 0 ? port : DEFAULT_PROXY_PORT));
  remote_login_->setText(to_qstring(text_of(row, {"login", "account_number"})));
  const std::string server = text_of(row, {"server_name", "broker_server_name"});
  remote_server_->setText(to_qstring(server));
  remote_password_->clear();
  remote_email_->setText(to_qstring(text_of(row, {"broker_email"})));

  const std::string status = to_upper(text_of(row, {"status"}));
  const std::string binding = _format_remote_binding_status(row);
  remote_value("Remote Account")->setText(to_qstring(format_trade_account_label(row)));
  remote_value("Broker Server")->setText(to_qstring(remote_tab::dash_or(server)));
  remote_value("Assigned Host / Slot")->setText(to_qstring(remote_tab::assigned_host_slot(row)));
  remote_value("Website Status")->setText(to_qstring(remote_tab::dash_or(status)));
  remote_value("Meta Trader Account Binding Status")->setText(to_qstring(binding));
  remote_value("Container")->setText(to_qstring(remote_tab::dash_or(text_of(row, {"container_name"}))));
  remote_loaded_ = true;

  const std::string base = capture("TradeAccountsDialog.get_auth_base_url", [] {
                             return auth::get_auth_base_url();
                           }).data;
  remote_setup_url_ = _remote_dashboard_url(base, row);

  const bool gateway = _is_broker_gateway_account(row);
  const std::string state = remote_account_runtime_visual_state(row);
  std::string line = "Website status: " + remote_tab::dash_or(status) + ". MetaTrader binding: " + binding;
  if (gateway) line += " The broker gateway opens a server-owned broker session for this account.";
  if (state == "container_disconnected") line += " The remote container is not reachable right now.";
  if (state == "mt5_not_connected") line += " Use Open Remote Accounts Page to complete or repair the MetaTrader login.";
  if (!remote_setup_url_.empty()) {
    line += truthy(row.value("has_vnc_setup", Json(false)))
                ? " If this is the first MT5 login, use Open Remote Accounts Page to finish broker/server setup."
                : " Use Open Remote Accounts Page to manage this account on the website.";
  }
  remote_status_->setText(to_qstring(line));

  remote_form_->setRowVisible(remote_email_, gateway);
  remote_form_->setRowVisible(remote_password_, gateway);
  const bool can_connect = truthy(row.value("can_connect", Json(false)));
  remote_open_btn_->setEnabled(!remote_setup_url_.empty());
  remote_check_btn_->setEnabled(can_connect && !remote_test_worker_);
  remote_select_btn_->setEnabled(can_connect);
}

// ---- refresh from the site

void TradeAccountsDialog::_refresh_remote_accounts() {
  auto base = capture("TradeAccountsDialog.get_auth_base_url",
                      [] { return site_http::strip_base(auth::get_auth_base_url()); });
  auto token = capture("TradeAccountsDialog.get_desktop_token",
                       [this] { return trim(general_settings::get_desktop_token(store_)); });
  const std::string base_url = base.ok ? base.data : std::string();
  const std::string desktop_token = token.ok ? token.data : std::string();
  if (base_url.empty()) return remote_status_->setText(QStringLiteral("Vantrel site base URL is not configured."));
  if (desktop_token.empty())
    return remote_status_->setText(
        QStringLiteral("Desktop token is missing. Set your token first, then refresh again."));
  if (remote_fetch_worker_) return;
  for (QPushButton* button : {remote_refresh_btn_, remote_check_btn_, remote_select_btn_}) button->setEnabled(false);
  remote_status_->setText(QStringLiteral("Fetching remote accounts from the website..."));
  run_off_thread(
      this, "TradeAccountsDialog.remote_fetch",
      [base_url, desktop_token] {
        return fetch_remote_accounts_detailed(base_url, desktop_token, REMOTE_FETCH_TIMEOUT_S);
      },
      [this, base_url](Result<RemoteAccountsFetchResult> answer) {
        RemoteAccountsFetchResult result;
        if (answer.ok) {
          result = std::move(answer.data);
        } else {
          result.base_url = base_url;
          result.error = answer.error;
        }
        applying_result_ = true;
        (void)capture("TradeAccountsDialog._on_remote_fetch_finished", [&] { _on_remote_fetch_finished(result); });
        applying_result_ = false;
        _delete_if_released();
      },
      _worker_launcher(remote_fetch_worker_, "vantrel-remote-accounts-fetch"));
}

void TradeAccountsDialog::_on_remote_fetch_finished(const RemoteAccountsFetchResult& result) {
  remote_refresh_btn_->setEnabled(true);
  if (result.ok) {
    auto written = capture("TradeAccountsDialog.replace_remote_accounts_cache",
                           [&] { return store_.replace_remote_accounts_cache(result.items); });
    const int count = written.ok && written.data ? *written.data : static_cast<int>(result.items.size());
    _reload_remote_accounts();
    remote_status_->setText(to_qstring("Loaded " + std::to_string(count) + " remote account(s) from the website."));
    emit accounts_changed();
    return;
  }
  auto cached = capture("TradeAccountsDialog.list_remote_accounts_cache", [this] {
    return static_cast<int>(store_.list_remote_accounts_cache(Json(REMOTE_ACCOUNTS_READ_LIMIT)).size());
  });
  const int kept = cached.ok ? cached.data : 0;
  _reload_remote_accounts();
  const std::string code = _remote_support_code(result);
  remote_status_->setText(to_qstring("Could not sync remote accounts. Existing cached items were kept if available. "
                                     "Support code: " +
                                     code + "."));
  _show_message_box(QMessageBox::Warning, QString::fromUtf8(remote_tab::kSyncTitle),
                    QStringLiteral("Could not sync remote accounts."),
                    to_qstring(_remote_sync_reason(result) + "\nSupport code: " + code),
                    to_qstring(_build_remote_fetch_details(result, kept)));
}

// ---- check

TradeAccountsDialog::RemoteCheckTarget TradeAccountsDialog::_validate_remote_form() {
  RemoteCheckTarget target;
  target.id = current_remote_account_id_.value_or(0);
  target.host = trim(remote_host_->text().toStdString());
  const std::string port_text = trim(remote_port_->text().toStdString());
  target.port = port_text.empty() ? DEFAULT_PROXY_PORT
                                  : static_cast<int>(to_whole_int(Json(port_text)).value_or(0));
  target.login = trim(remote_login_->text().toStdString());
  target.server = trim(remote_server_->text().toStdString());
  target.token = trim(remote_token_);
  if (!remote_relay_url_.empty()) {
    if (target.host.empty()) target.host = remote_relay_url_;
    if (target.port <= 0) target.port = 443;
  }
  if (!remote_gateway_url_.empty()) {
    target.host = remote_gateway_url_;
    target.port = 443;
    target.token = trim(general_settings::get_desktop_token(store_));
  }
  const auto refuse = [&](const char* text) {
    _remote_warning(QString::fromUtf8(remote_tab::kAccountTitle), QString::fromUtf8(text));
    return RemoteCheckTarget{};
  };
  if (target.host.empty())
    return refuse("This remote account is not ready yet. Open the Remote Accounts page on the website, then "
                  "refresh from site.");
  if (target.port < 1 || target.port > 65535)
    return refuse("This remote account has an invalid connection status. Refresh from site or contact support.");
  if (target.login.empty())
    return refuse("The remote account metadata is incomplete. Refresh from site or resolve it on the website.");
  if (target.token.empty() && remote_relay_url_.empty())
    return refuse("Remote account access is not ready. Refresh from site and try again.");
  if (!remote_gateway_url_.empty() && remote_broker_slug_.empty())
    return refuse("Broker gateway metadata is incomplete. Refresh from site or contact support.");
  if (target.server.empty())
    return refuse("Broker server metadata is incomplete. Resolve the remote account on the website, then "
                  "refresh from site.");
  target.ok = true;
  return target;
}

void TradeAccountsDialog::_test_remote_account() {
  const RemoteCheckTarget target = _validate_remote_form();
  if (!target.ok || remote_test_worker_) return;
  remote_check_btn_->setEnabled(false);
  remote_status_->setText(QString::fromUtf8(remote_tab::kChecking));
  const std::string desktop_token = trim(general_settings::get_desktop_token(store_));
  const std::string instance = trim(general_settings::get_broker_gateway_client_instance_id(store_));
  const std::string relay_url = remote_relay_url_;
  const std::string gateway_url = remote_gateway_url_;
  BrokerGatewayOpenRequest gateway;
  gateway.client_token = desktop_token;
  gateway.broker_slug = remote_broker_slug_;
  gateway.trading_account = target.login;
  gateway.client_instance_id = instance.empty() ? std::string("test") : instance + ":test";
  gateway.broker_email = trim(remote_email_->text().toStdString());
  gateway.broker_password = remote_password_->text().toStdString();  // as typed
  run_off_thread(
      this, "TradeAccountsDialog.remote_test",
      [target, relay_url, gateway_url, desktop_token, gateway]() -> Result<bool> {
        Result<Json> checked = Failure{"error"};
        if (!gateway_url.empty()) {
          checked = BrokerGatewayTestWorker::prove(gateway_url, gateway);
        } else if (!relay_url.empty()) {
          checked = _proxy_mt5_connect_probe_http(relay_url, desktop_token, target.login, target.server);
        } else {
          checked = _proxy_mt5_connect_probe(target.host, target.port, target.login, target.token, target.server);
        }
        if (!checked.ok) return Failure{checked.error};
        return Result<bool>::success(true);
      },
      [this, target](Result<bool> answer) {
        applying_result_ = true;
        (void)capture("TradeAccountsDialog._on_remote_test_finished",
                      [&] { _on_remote_test_finished(answer.ok, answer.ok ? std::string() : answer.error, target); });
        applying_result_ = false;
        _delete_if_released();
      },
      _worker_launcher(remote_test_worker_, "vantrel-remote-account-check"));
}

void TradeAccountsDialog::_on_remote_test_finished(bool ok, const std::string& error,
                                                   const RemoteCheckTarget& tested) {
  // Forgotten before its thread ends, so the reload below offers Check Status again.
  remote_test_worker_ = nullptr;
  if (ok) {
    _set_remote_runtime_status(tested.id, "connected", "connected", remote_tab::kConnected);
    remote_status_->setText(QString::fromUtf8(remote_tab::kPassed));
    return _update_remote_save_state();
  }
  const RemoteConnectErrorClass failure = _remote_probe_failure_status(Json(error));
  const std::string notice = failure.message + " Support code: " + failure.support_code;
  _set_remote_runtime_status(tested.id, failure.container_status, failure.mt5_status, notice);
  const bool page = !remote_setup_url_.empty();
  remote_status_->setText(to_qstring(notice + "." + (page ? std::string("\n") + remote_tab::kReview : "")));
  _update_remote_save_state();
  _show_message_box(QMessageBox::Warning, QString::fromUtf8(remote_tab::kStatusTitle),
                    to_qstring(failure.message + "\n\nSupport code: " + failure.support_code +
                               (page ? std::string("\n\n") + remote_tab::kReview : "")));
}

void TradeAccountsDialog::_set_remote_runtime_status(long long account_id, const std::string& container,
                                                     const std::string& mt5, const std::string& message) {
  if (account_id <= 0) return;
  // Only this row's check fields: every other cached row stays as stored. An
  // id the list lacks changes nothing.
  const auto updated = capture("TradeAccountsDialog.update_remote_account_runtime_status", [&] {
    return store_.update_remote_account_runtime_status(
        account_id, normalize_remote_runtime_status(Json(container)),
        normalize_remote_runtime_status(Json(mt5)), trim(message), QDateTime::currentSecsSinceEpoch());
  });
  if (!updated.ok || !updated.data) return;
  _reload_remote_accounts();
  emit accounts_changed();
}

void TradeAccountsDialog::_update_remote_save_state() {
  const bool loaded = current_remote_account_id_.value_or(0) > 0 && remote_loaded_;
  remote_open_btn_->setEnabled(!remote_setup_url_.empty());
  remote_check_btn_->setEnabled(loaded && !remote_test_worker_);
  remote_select_btn_->setEnabled(loaded);
}

// ---- page and selection

void TradeAccountsDialog::_open_remote_setup_url() {
  const QString title = QString::fromUtf8(remote_tab::kPageTitle);
  if (remote_setup_url_.empty())
    return _show_message_box(QMessageBox::Information, title, QString::fromUtf8(remote_tab::kNoPage));
  const QString url = to_qstring(remote_setup_url_);
  const Result<bool> opened = capture("TradeAccountsDialog.open_remote_setup_url",
                                      [&] { return QDesktopServices::openUrl(QUrl(url)); });
  if (!opened.ok) {
    const std::string error = trim(opened.error);
    return _show_message_box(QMessageBox::Warning, title,
                             to_qstring("Could not open the remote accounts page.\n\n" +
                                        (error.empty() ? std::string("browser launch failed") : error)));
  }
  if (!opened.data)
    _show_message_box(QMessageBox::Information, title,
                      QStringLiteral("Open this remote accounts page in your browser:\n\n") + url);
}

void TradeAccountsDialog::_select_remote_account_from_dialog() {
  if (gate_) return;
  const long long id = current_remote_account_id_.value_or(0);
  if (id <= 0) return;
  if (!_validate_remote_form().ok) return;
  emit selection_requested(to_qstring(make_vantrel_remote_key(id)));
  accept();
}

}  // namespace vantrel
