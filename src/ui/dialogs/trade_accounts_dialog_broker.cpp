// The broker tab of the trade-accounts dialog: the broker accounts kept on
// this computer, the form, Test & Add against the broker gateway (a session
// opened, both sockets connected and closed again) and only then the save
// and the selection.
#include <QComboBox>
#include <QDateTime>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>

#include <utility>

#include "application/trading_runtime/account_status.h"
#include "application/trading_runtime/gateway_errors.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/broker_accounts.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/dialogs/trade_accounts_dialog.h"

namespace vantrel {

namespace trade_accounts_dialog_broker_cpp {

constexpr const char* kTitle = "Broker Account";
constexpr const char* kNewForm = "Enter broker account no, then click Test & Add.";
constexpr const char* kSavedWithoutStatus =
    "Saved locally. Click Select This Account to reconnect, or Test & Add to verify again.";
constexpr const char* kTesting =
    "Creating a broker-gateway session and testing the stream and command sockets...";
constexpr const char* kPassed = "Broker socket test passed. Account was saved and will be selected now.";
constexpr const char* kServerRequired = "Vantrel broker server is required.";
constexpr const char* kAccountRequired = "Account no is required.";
constexpr const char* kSaveFailed = "The broker account could not be saved locally.";
constexpr const char* kSocketFailed = "Could not establish the secure broker socket.";
constexpr const char* kDefaultSlug = "ruvo-finance";
constexpr const char* kDefaultName = "Ruvo-Finance";
constexpr const char* kTestSuffix = ":test";

std::string text_of(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  return it == record.end() || it->is_null() ? std::string() : trim(to_text(*it));
}

std::string first_text(const Json& record, const char* key, const char* fallback_key) {
  std::string value = text_of(record, key);
  return value.empty() ? text_of(record, fallback_key) : value;
}

long long record_id(const Json& record) {
  return record.is_object() ? to_int_or(record.value("id", Json(0)), 0) : 0;
}

QString definition_label(const Json& definition) {
  std::string label = text_of(definition, "name");
  if (label.empty()) label = text_of(definition, "slug");
  return to_qstring(label.empty() ? std::string("Broker") : label);
}

Json meta_of(const BrokerGatewayOpenSessionResult& session) {
  return Json{{"session_id", session.session_id},
              {"manager_server", session.manager_server},
              {"account_group", session.account_group},
              {"permissions", session.permissions}};
}

// The session's sockets, checked against who the session says it is.
BrokerGatewayConnectRequest socket_request(const BrokerGatewayOpenSessionResult& session) {
  BrokerGatewayConnectRequest request;
  request.socket_url = session.socket_url;
  request.timeout_s = BROKER_TEST_TIMEOUT_S;
  request.stream_url = session.stream_url;
  request.command_url = session.command_url;
  request.symbol = "EURUSD";
  request.expected_session_id = session.session_id;
  request.expected_session_uuid = session.session_uuid;
  request.expected_session_epoch = session.session_epoch;
  request.expected_client_instance_id = session.client_instance_id;
  request.expected_broker_slug = session.broker_slug;
  request.expected_trading_account = session.trading_account;
  return request;
}

}  // namespace trade_accounts_dialog_broker_cpp

// Named in full: the other tabs' files share this unity chunk and names.
namespace broker_tab = trade_accounts_dialog_broker_cpp;

// ---- the worker

BrokerGatewayTestWorker::BrokerGatewayTestWorker(std::string session_open_url,
                                                 BrokerGatewayOpenRequest request, QObject* parent)
    : QThread(parent), session_open_url_(std::move(session_open_url)), request_(std::move(request)) {
  setObjectName(QStringLiteral("BrokerGatewayTestWorker"));
}

Result<Json> BrokerGatewayTestWorker::prove(const std::string& session_open_url, BrokerGatewayOpenRequest request) {
  return capture("BrokerGatewayTestWorker.prove", [&]() -> Result<Json> {
    request.client_token = trim(request.client_token);
    request.client_instance_id = trim(request.client_instance_id);
    request.broker_slug = trim(request.broker_slug);
    request.trading_account = trim(request.trading_account);
    request.broker_email = trim(request.broker_email);
    request.symbol.clear();
    request.requested_permissions.reset();
    request.timeout_s = BROKER_TEST_TIMEOUT_S;
    const BrokerGatewayOpenSessionResult session = open_broker_gateway_session(trim(session_open_url), request);
    if (!session.ok) return Failure{_broker_gateway_open_error_text(session)};
    Json meta = broker_tab::meta_of(session);
    const Result<std::string> key = connect_broker_gateway_socket(broker_tab::socket_request(session));
    if (!key.ok) return Result<Json>::failure(key.error, std::move(meta));
    // The test proves the sockets; the account is connected later, by its own session.
    (void)capture("BrokerGatewayTestWorker.close_broker_gateway_socket",
                  [&] { close_broker_gateway_socket(key.data); });
    return Result<Json>::success(std::move(meta));
  });
}

void BrokerGatewayTestWorker::run() {
  const Result<Json> tested = prove(session_open_url_, request_);
  const Json meta = tested.data.is_object() ? tested.data : Json::object();
  // Its receiver is the dialog's guarded slot.
  emit resultReady(tested.ok, to_qstring(tested.ok ? std::string() : tested.error),
                   to_qstring(meta.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// ---- the tab

void TradeAccountsDialog::_build_broker_tab() {
  const AccountTabFrame frame = build_account_tab_frame(
      QStringLiteral("Broker accounts are stored locally in this Windows app. Test & Add opens a "
                     "broker-gateway session and verifies the secure stream and command sockets."),
      QStringLiteral("brokerAccountsList"), QString::fromUtf8(broker_tab::kNewForm),
      [this](QWidget* right, QFormLayout* form) {
        const QString default_base = to_qstring(broker_gateway_public_http_base());
        broker_server_ = new QLineEdit(default_base, right);
        broker_server_->setPlaceholderText(default_base);
        form->addRow(QStringLiteral("Vantrel broker server"), broker_server_);
        broker_combo_ = new QComboBox(right);
        for (const Json& definition : list_supported_brokers())
          broker_combo_->addItem(broker_tab::definition_label(definition),
                                 QVariant(to_qstring(definition.dump())));
        form->addRow(QStringLiteral("Broker"), broker_combo_);
        const auto line = [right](const char* text) {
          auto* edit = new QLineEdit(right);
          edit->setPlaceholderText(QString::fromUtf8(text));
          return edit;
        };
        broker_account_ = line("Account no");
        broker_username_ = line("broker-username");
        broker_password_ = line("broker-password");
        broker_password_->setEchoMode(QLineEdit::Password);
        form->addRow(QStringLiteral("Account no"), broker_account_);
        form->addRow(QStringLiteral("broker-username"), broker_username_);
        form->addRow(QStringLiteral("broker-password"), broker_password_);
      });
  broker_list_ = frame.list;
  broker_new_btn_ = frame.under_list[0];
  broker_delete_btn_ = frame.under_list[1];
  broker_delete_btn_->setEnabled(false);
  broker_status_ = frame.status;
  broker_test_btn_ = frame.actions[0];
  broker_select_btn_ = frame.actions[1];
  broker_select_btn_->setEnabled(false);

  connect(broker_combo_, &QComboBox::currentIndexChanged, this,
          [this] { _sync_broker_server_field_from_definition(); });
  connect(broker_list_, &QListWidget::currentRowChanged, this, [this] { _on_broker_list_changed(); });
  connect(broker_list_, &QListWidget::itemDoubleClicked, this, [this] { _select_broker_account_from_dialog(); });
  connect(broker_new_btn_, &QPushButton::clicked, this, [this] { _new_broker_account_form(); });
  connect(broker_delete_btn_, &QPushButton::clicked, this, [this] { _delete_broker_account(); });
  connect(broker_test_btn_, &QPushButton::clicked, this, [this] { _test_and_add_broker_account(); });
  connect(broker_select_btn_, &QPushButton::clicked, this, [this] { _select_broker_account_from_dialog(); });
  tabs_->addTab(frame.page, QString::fromUtf8(broker_tab::kTitle));
  _sync_broker_server_field_from_definition();
}

void TradeAccountsDialog::_broker_warning(const QString& text) {
  _show_message_box(QMessageBox::Warning, QString::fromUtf8(broker_tab::kTitle), text);
}

// ---- definition and server field

Json TradeAccountsDialog::_selected_broker_definition() const {
  const Json held = parse_json_object(broker_combo_->currentData().toString().toStdString());
  if (!held.empty()) return held;
  const std::vector<Json> brokers = list_supported_brokers();
  const std::string shown = to_lower(trim(broker_combo_->currentText().toStdString()));
  for (const Json& broker : brokers) {
    if (!shown.empty() && (to_lower(broker_tab::text_of(broker, "slug")) == shown ||
                           to_lower(broker_tab::text_of(broker, "name")) == shown))
      return broker;
  }
  return brokers.empty() ? Json::object() : brokers.front();
}

void TradeAccountsDialog::_sync_broker_server_field_from_definition(bool force) {
  if (!force && !broker_server_->text().trimmed().isEmpty()) return;
  const std::string open_url = broker_tab::text_of(_selected_broker_definition(), "session_open_url");
  broker_server_->setText(to_qstring(normalize_broker_gateway_http_base(open_url, true)));
}

// ---- list and form

void TradeAccountsDialog::_reload_broker_accounts() {
  auto read = capture("TradeAccountsDialog.list_broker_accounts_cache",
                      [this] { return store_.list_broker_accounts_cache(Json(BROKER_ACCOUNTS_LIST_LIMIT)); });
  broker_accounts_ = read.ok ? std::move(read.data) : std::vector<Json>{};
  const long long wanted_id = current_broker_account_id_.value_or(0);
  std::vector<std::pair<QString, QVariant>> rows;
  int wanted = -1;
  for (const Json& account : broker_accounts_) {
    const long long id = broker_tab::record_id(account);
    if (wanted_id > 0 && id == wanted_id && wanted < 0) wanted = static_cast<int>(rows.size());
    rows.emplace_back(to_qstring(format_broker_account_label(account)), QVariant::fromValue<qlonglong>(id));
  }
  fill_account_list(broker_list_, rows, wanted, [this] { _new_broker_account_form(); });
}

void TradeAccountsDialog::_on_broker_list_changed() {
  const QListWidgetItem* item = broker_list_->currentItem();
  const long long id = item ? item->data(Qt::UserRole).toLongLong() : 0;
  const auto account = std::find_if(broker_accounts_.begin(), broker_accounts_.end(),
                                    [id](const Json& record) { return broker_tab::record_id(record) == id; });
  if (id <= 0 || account == broker_accounts_.end()) return _new_broker_account_form();
  current_broker_account_id_ = id;
  const std::string slug = broker_tab::text_of(*account, "broker_slug");
  for (int i = 0; i < broker_combo_->count(); ++i) {
    const Json definition = parse_json_object(broker_combo_->itemData(i).toString().toStdString());
    if (broker_tab::text_of(definition, "slug") != slug) continue;
    broker_combo_->setCurrentIndex(i);
    break;
  }
  broker_account_->setText(to_qstring(broker_tab::first_text(*account, "account_number", "login")));
  broker_username_->setText(to_qstring(broker_tab::first_text(*account, "broker_username", "broker_email")));
  // The password as stored, untrimmed: it is the broker's secret as typed.
  const auto password = account->find("broker_password");
  broker_password_->setText(password != account->end() && password->is_string()
                                ? to_qstring(password->get<std::string>())
                                : QString());
  broker_server_->setText(to_qstring(normalize_broker_gateway_http_base(
      broker_tab::text_of(*account, "broker_gateway_session_open_url"), true)));
  const std::string status = broker_tab::first_text(*account, "connection_status", "status");
  const std::string error = broker_tab::text_of(*account, "last_error");
  broker_status_->setText(status.empty() ? QString::fromUtf8(broker_tab::kSavedWithoutStatus)
                                         : to_qstring("Last status: " + status +
                                                      (error.empty() ? std::string() : " - " + error)));
  // Not while a test runs: its result may select an account of its own.
  broker_select_btn_->setEnabled(!broker_worker_);
  broker_delete_btn_->setEnabled(true);
}

void TradeAccountsDialog::_new_broker_account_form() {
  current_broker_account_id_.reset();
  if (broker_combo_->count() > 0) broker_combo_->setCurrentIndex(0);
  broker_account_->clear();
  broker_username_->clear();
  broker_password_->clear();
  broker_server_->setText(to_qstring(broker_gateway_public_http_base()));
  broker_status_->setText(QString::fromUtf8(broker_tab::kNewForm));
  broker_select_btn_->setEnabled(false);
  broker_delete_btn_->setEnabled(false);
  _sync_broker_server_field_from_definition();
}

std::pair<bool, Json> TradeAccountsDialog::_validate_broker_form() {
  const Json definition = _selected_broker_definition();
  // A server typed without a scheme is read as https by the gateway's own
  // rule: the request carries the desktop token and the broker password.
  const std::string base =
      normalize_broker_gateway_http_base(trim(broker_server_->text().toStdString()), true);
  const std::string open_url = normalize_broker_gateway_session_open_url({}, base, true);
  if (base.empty() || open_url.empty()) {
    _broker_warning(QString::fromUtf8(broker_tab::kServerRequired));
    return {false, Json::object()};
  }
  const std::string number = trim(broker_account_->text().toStdString());
  if (number.empty()) {
    _broker_warning(QString::fromUtf8(broker_tab::kAccountRequired));
    return {false, Json::object()};
  }
  const std::string username = trim(broker_username_->text().toStdString());
  const std::string password = broker_password_->text().toStdString();
  std::string slug = broker_tab::text_of(definition, "slug");
  std::string name = broker_tab::text_of(definition, "name");
  const std::string shown_name = name.empty() ? std::string("Broker") : name;
  if (slug.empty()) slug = broker_tab::kDefaultSlug;
  if (name.empty()) name = broker_tab::kDefaultName;
  Json record{{"id", current_broker_account_id_.value_or(0)},
              {"broker_slug", slug},
              {"broker_name", name},
              {"broker_gateway_url", base},
              {"broker_gateway_session_open_url", open_url},
              {"account_number", number},
              {"login", number},
              {"broker_username", username},
              {"broker_email", username},
              {"broker_password", password},
              {"password", password},
              {"display_name", number + " / " + shown_name},
              {"socket_transport", "broker_gateway_wss"}};
  return {true, std::move(record)};
}

// ---- Test & Add

void TradeAccountsDialog::_test_and_add_broker_account() {
  auto [valid, record] = _validate_broker_form();
  if (!valid) return;
  if (broker_worker_) return;
  broker_test_btn_->setEnabled(false);
  broker_select_btn_->setEnabled(false);
  broker_status_->setText(QString::fromUtf8(broker_tab::kTesting));
  const std::string token = general_settings::get_desktop_token(store_);
  const std::string instance = general_settings::get_broker_gateway_client_instance_id(store_);
  BrokerGatewayOpenRequest request;
  request.client_token = token;
  request.broker_slug = record.value("broker_slug", std::string());
  request.trading_account = record.value("account_number", std::string());
  request.client_instance_id = trim(instance) + broker_tab::kTestSuffix;
  request.broker_email = record.value("broker_username", std::string());
  request.broker_password = record.value("broker_password", std::string());
  auto* worker = new BrokerGatewayTestWorker(record.value("broker_gateway_session_open_url", std::string()),
                                             request, this);
  broker_worker_ = worker;
  // The record as it was at the click: later edits of the form are not saved.
  connect(
      worker, &BrokerGatewayTestWorker::resultReady, this,
      [this, record = std::move(record)](bool ok, const QString& error, const QString& meta) {
        applying_result_ = true;
        (void)capture("TradeAccountsDialog._on_broker_test_finished", [&] {
          _on_broker_test_finished(ok, error.toStdString(), record, parse_json_object(meta.toStdString()));
        });
        applying_result_ = false;
      });
  connect(
      worker, &QThread::finished, this,
      [this, worker] {
        if (broker_worker_ == worker) broker_worker_ = nullptr;
        worker->deleteLater();
        if (!broker_worker_) broker_test_btn_->setEnabled(true);
        _delete_if_released();
      },
      Qt::QueuedConnection);
  worker->start();
}

void TradeAccountsDialog::_on_broker_test_finished(bool ok, const std::string& error_text, Json record,
                                                   const Json& meta) {
  broker_test_btn_->setEnabled(true);
  if (!ok) {
    const std::string error = trim(error_text).empty() ? std::string("error") : error_text;
    broker_status_->setText(to_qstring("Broker gateway test failed: " + error));
    return _broker_warning(QString::fromUtf8(broker_tab::kSocketFailed) + QStringLiteral("\n\n") +
                           to_qstring(error));
  }
  if (const std::string server = broker_tab::text_of(meta, "manager_server"); !server.empty())
    record["server_name"] = server;
  if (const std::string group = broker_tab::text_of(meta, "account_group"); !group.empty())
    record["account_type"] = group;
  record["connection_status"] = "connected";
  record["last_error"] = "";
  record["last_checked_at"] = QDateTime::currentSecsSinceEpoch();
  auto saved = capture("TradeAccountsDialog.upsert_broker_account_cache",
                       [&] { return store_.upsert_broker_account_cache(record); });
  if (!saved.ok || !saved.data || *saved.data <= 0)
    return _broker_warning(QString::fromUtf8(broker_tab::kSaveFailed));
  const qint64 id = *saved.data;
  current_broker_account_id_ = id;
  _reload_broker_accounts();
  emit accounts_changed();
  broker_status_->setText(QString::fromUtf8(broker_tab::kPassed));
  emit selection_requested(to_qstring(make_broker_account_key(id)));
  accept();
}

void TradeAccountsDialog::_detach_broker_test_worker() {
  BrokerGatewayTestWorker* worker = broker_worker_.data();
  if (!worker || !worker->isRunning()) return;
  worker->setParent(nullptr);
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
}

// ---- select and delete

void TradeAccountsDialog::_select_broker_account_from_dialog() {
  if (gate_) return;
  const long long id = current_broker_account_id_.value_or(0);
  if (id <= 0) return;
  emit selection_requested(to_qstring(make_broker_account_key(id)));
  accept();
}

void TradeAccountsDialog::_delete_broker_account() {
  const long long id = current_broker_account_id_.value_or(0);
  if (id <= 0) return;
  auto removed = capture("TradeAccountsDialog.delete_broker_account_cache",
                         [this, id] { return store_.delete_broker_account_cache(id); });
  if (!removed.ok || !removed.data) return;
  current_broker_account_id_.reset();
  _reload_broker_accounts();
  emit accounts_changed();
}

}  // namespace vantrel
