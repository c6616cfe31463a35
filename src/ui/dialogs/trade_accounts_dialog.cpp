#include "ui/dialogs/trade_accounts_dialog.h"

#include <QDateTime>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

#include "application/trading_runtime/account_policy.h"
#include "auth/token_auth.h"
#include "core/async.h"
#include "core/general_settings.h"
#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/activity_gate.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor/host.h"
#include "ui/accounts/trade_accounts_dock.h"

namespace vantrel {

namespace trade_accounts_dialog_cpp {

constexpr const char* kDemoTitle = "Demo Accounts";
constexpr const char* kNotResolved = "Not resolved";

const char* const kDemoFields[] = {"Display Name", "Connected Email", "Account No",
                                   "Initial Margin", "Leverage",        "Fetched At"};

std::string or_default(const std::string& text, const char* fallback) {
  const std::string trimmed = trim(text);
  return trimmed.empty() ? std::string(fallback) : trimmed;
}

void pointing(QPushButton* button) {
  button->setCursor(Qt::PointingHandCursor);
}

// The window's seat over one dialog: when the window lets go, the dialog is
// given up rather than deleted, so a fetch in flight still lands.
class TradeAccountsDialogHandle final : public TradeAccountsManagerDialog {
 public:
  explicit TradeAccountsDialogHandle(TradeAccountsDialog* dialog) : dialog_(dialog) {}
  ~TradeAccountsDialogHandle() override {
    if (dialog_) dialog_->release_when_idle();
  }
  void set_current_selection_key(const std::string& key) override {
    if (dialog_) dialog_->set_current_selection_key(key);
  }
  void on_accounts_changed(std::function<void()> handler) override {
    if (dialog_) dialog_->on_accounts_changed(std::move(handler));
  }
  void on_selection_requested(std::function<void(const std::string&)> handler) override {
    if (dialog_) dialog_->on_selection_requested(std::move(handler));
  }
  void run_modal() override {
    if (dialog_) dialog_->run_modal();
  }

 private:
  QPointer<TradeAccountsDialog> dialog_;
};

}  // namespace trade_accounts_dialog_cpp

using namespace trade_accounts_dialog_cpp;

int trade_accounts_initial_tab(const std::string& section_text, bool gate) {
  const std::string section = to_lower(trim(section_text));
  int tab = TRADE_ACCOUNTS_TAB_REMOTE;
  if (section == "demo") {
    tab = TRADE_ACCOUNTS_TAB_DEMO;
  } else if (section == "broker" || section == "ruvo") {
    tab = TRADE_ACCOUNTS_TAB_BROKER;
  } else if (section == "darid-izor" || section == "local_meta" || section == "localmeta") {
    tab = TRADE_ACCOUNTS_TAB_LOCAL_META;
  }
  if (gate && (tab == TRADE_ACCOUNTS_TAB_REMOTE || tab == TRADE_ACCOUNTS_TAB_BROKER))
    tab = TRADE_ACCOUNTS_TAB_DEMO;
  return tab;
}

std::unique_ptr<TradeAccountsManagerDialog> make_trade_accounts_dialog(CandleStore& store, QWidget* parent,
                                                                       const TradeAccountsDialogOptions& options) {
  auto* dialog =
      new TradeAccountsDialog(store, parent, options.initial_section, options.disable_remote_broker_accounts);
  return std::make_unique<TradeAccountsDialogHandle>(dialog);
}

// ---- construction

TradeAccountsDialog::TradeAccountsDialog(CandleStore& store, QWidget* parent, const std::string& initial_section,
                                         bool disable_remote_broker_accounts)
    : QDialog(parent),
      store_(store),
      initial_section_(to_lower(trim(initial_section))),
      gate_(disable_remote_broker_accounts),
      gate_message_(QString::fromUtf8(REMOTE_BROKER_DISABLED_MESSAGE)) {
  if (initial_section_.empty()) initial_section_ = "remote";
  setWindowTitle(QStringLiteral("Trade Accounts"));
  setModal(true);
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  resize(920, 540);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(14, 12, 14, 12);
  root->setSpacing(10);
  _build_title_row();
  tabs_ = new QTabWidget(this);
  root->addWidget(tabs_, 1);
  _build_demo_tab();
  _build_remote_tab();
  _build_broker_tab();
  _build_local_meta_tab();
  _apply_gate_and_initial_tab();
  connect(tabs_, &QTabWidget::currentChanged, this, [this] { _update_title_hint(); });
  _reload_demo_accounts();
  _reload_local_meta_accounts();
  _reload_broker_accounts();
  _reload_remote_accounts();
  _show_tab(trade_accounts_initial_tab(initial_section_, gate_));
  if (!gate_ && trade_accounts_initial_tab(initial_section_, gate_) == TRADE_ACCOUNTS_TAB_REMOTE) {
    QTimer::singleShot(0, this, [this] { _refresh_remote_accounts(); });
  }
}

TradeAccountsDialog::~TradeAccountsDialog() {
  _detach_broker_test_worker();
  LocalMetaTestWorker* worker = lm_worker_.data();
  if (!worker || !worker->isRunning()) {
    _release_local_meta_test_runtime_lock();
    return;
  }
  // A running thread is never destroyed: it leaves on its own, and the lock
  // it holds goes only once the terminal has answered.
  worker->setParent(nullptr);
  connect(worker, &QThread::finished, worker, &QObject::deleteLater);
  if (!lm_lock_acquired_for_test_) return;
  (void)capture("TradeAccountsDialog.quiesce_local_meta_activity",
                [] { (void)quiesce_local_meta_activity(); });
  std::shared_ptr<LocalMetaRuntimeLock> own(std::move(lm_own_lock_));
  LocalMetaRuntimeLock* lock = lm_test_lock_;
  // A window's lock is released only while that window still lives.
  QPointer<QWidget> holder;
  for (QWidget* widget = parentWidget(); widget && !own; widget = widget->parentWidget()) {
    auto* host = dynamic_cast<LocalMetaHost*>(widget);
    if (host && host->local_meta_host_runtime_lock() == lock) holder = widget;
    if (holder) break;
  }
  connect(worker, &QThread::finished, worker, [own, lock, holder] {
    LocalMetaRuntimeLock* target = own ? own.get() : holder ? lock : nullptr;
    if (target) (void)capture("TradeAccountsDialog.release_runtime_lock", [target] { target->release(); });
  });
}

void TradeAccountsDialog::_build_title_row() {
  auto* row = new QHBoxLayout();
  auto* title = new QLabel(QStringLiteral("Trade Accounts"), this);
  QFont font = title->font();
  font.setBold(true);
  const double size = font.pointSizeF() > 0 ? font.pointSizeF() + 1.0 : 10.0;
  font.setPointSizeF(std::max(10.0, size));
  title->setFont(font);
  hint_ = new QLabel(QStringLiteral("Manage Vantrel Demo / Remote / Broker / Darid-Izor accounts"), this);
  hint_->setObjectName(QStringLiteral("mutedHint"));
  hint_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  row->addWidget(title);
  row->addWidget(hint_);
  row->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

QPushButton* TradeAccountsDialog::_close_button(QWidget* parent) {
  auto* close = new QPushButton(QStringLiteral("Close"), parent);
  pointing(close);
  connect(close, &QPushButton::clicked, this, &QDialog::reject);
  return close;
}

void TradeAccountsDialog::_build_demo_tab() {
  auto* page = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(page);
  auto* intro = new QLabel(
      QStringLiteral("Fetch the demo accounts that the user created on the Vantrel website. Fetched accounts are "
                     "cached locally and appear in the Accounts panel as vTl-Demo-{AccountNo}."),
      page);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* splitter = new QSplitter(Qt::Horizontal, page);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter, 1);

  auto* left = new QWidget(splitter);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  demo_list_ = new QListWidget(left);
  demo_list_->setObjectName(QStringLiteral("demoAccountsList"));
  left_layout->addWidget(demo_list_, 1);
  auto* buttons = new QHBoxLayout();
  demo_fetch_btn_ = new QPushButton(QStringLiteral("Fetch"), left);
  demo_select_btn_ = new QPushButton(QStringLiteral("Select This Account"), left);
  demo_select_btn_->setEnabled(false);
  pointing(demo_fetch_btn_);
  pointing(demo_select_btn_);
  buttons->addWidget(demo_fetch_btn_);
  buttons->addWidget(demo_select_btn_);
  buttons->addStretch(1);
  left_layout->addLayout(buttons);

  auto* right = new QWidget(splitter);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight);
  form->setHorizontalSpacing(10);
  form->setVerticalSpacing(8);
  for (const char* field : kDemoFields) {
    auto* value = new QLabel(QStringLiteral("-"), right);
    value->setWordWrap(true);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(QString::fromUtf8(field), value);
    demo_values_.emplace_back(QString::fromUtf8(field), value);
  }
  right_layout->addLayout(form);
  demo_status_ = new QLabel(QStringLiteral("Use Fetch to load the demo accounts from the website."), right);
  demo_status_->setWordWrap(true);
  right_layout->addWidget(demo_status_);
  right_layout->addStretch(1);
  auto* bottom = new QHBoxLayout();
  bottom->addStretch(1);
  bottom->addWidget(_close_button(right));
  right_layout->addLayout(bottom);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setSizes({320, 540});

  connect(demo_list_, &QListWidget::currentRowChanged, this, [this] { _on_demo_list_changed(); });
  connect(demo_list_, &QListWidget::itemDoubleClicked, this, [this] { _select_demo_account_from_dialog(); });
  connect(demo_fetch_btn_, &QPushButton::clicked, this, [this] { _fetch_demo_accounts(); });
  connect(demo_select_btn_, &QPushButton::clicked, this, [this] { _select_demo_account_from_dialog(); });
  tabs_->addTab(page, QString::fromUtf8("Vantrel – Demo Account"));
}

TradeAccountsDialog::AccountTabFrame TradeAccountsDialog::build_account_tab_frame(
    const QString& hint_text, const QString& list_name, const QString& status,
    const std::function<void(QWidget*, QFormLayout*)>& fill_form, const AccountTabButtons& buttons) {
  AccountTabFrame frame;
  frame.page = new QWidget(tabs_);
  auto* layout = new QVBoxLayout(frame.page);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(10);
  auto* hint = new QLabel(hint_text, frame.page);
  hint->setWordWrap(true);
  layout->addWidget(hint);

  auto* splitter = new QSplitter(Qt::Horizontal, frame.page);
  splitter->setChildrenCollapsible(false);
  layout->addWidget(splitter, 1);

  auto* left = new QWidget(splitter);
  auto* left_layout = new QVBoxLayout(left);
  left_layout->setContentsMargins(0, 0, 0, 0);
  left_layout->setSpacing(8);
  frame.list = new QListWidget(left);
  frame.list->setObjectName(list_name);
  left_layout->addWidget(frame.list, 1);
  auto* list_buttons = new QHBoxLayout();
  list_buttons->setSpacing(6);
  for (const QString& text : buttons.under_list) {
    frame.under_list.push_back(new QPushButton(text, left));
    list_buttons->addWidget(frame.under_list.back());
  }
  list_buttons->addStretch(1);
  left_layout->addLayout(list_buttons);

  auto* right = new QWidget(splitter);
  auto* right_layout = new QVBoxLayout(right);
  right_layout->setContentsMargins(0, 0, 0, 0);
  right_layout->setSpacing(10);
  auto* form = new QFormLayout();
  form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
  form->setFormAlignment(Qt::AlignTop);
  form->setHorizontalSpacing(10);
  form->setVerticalSpacing(8);
  fill_form(right, form);
  right_layout->addLayout(form);
  frame.status = new QLabel(status, right);
  frame.status->setWordWrap(true);
  right_layout->addWidget(frame.status);
  right_layout->addStretch(1);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(8);
  actions->addStretch(1);
  for (const QString& text : buttons.actions) {
    frame.actions.push_back(new QPushButton(text, right));
    actions->addWidget(frame.actions.back());
  }
  frame.close_button = _close_button(right);
  actions->addWidget(frame.close_button);
  right_layout->addLayout(actions);
  splitter->addWidget(left);
  splitter->addWidget(right);
  splitter->setSizes({320, 540});
  for (QPushButton* button : frame.under_list) pointing(button);
  for (QPushButton* button : frame.actions) pointing(button);
  return frame;
}

void TradeAccountsDialog::_apply_gate_and_initial_tab() {
  if (!gate_) return;
  for (int tab : {TRADE_ACCOUNTS_TAB_REMOTE, TRADE_ACCOUNTS_TAB_BROKER}) {
    tabs_->setTabEnabled(tab, false);
    tabs_->setTabToolTip(tab, gate_message_);
    if (QWidget* page = tabs_->widget(tab)) page->setToolTip(gate_message_);
  }
}

void TradeAccountsDialog::_show_tab(int index) {
  tabs_->setCurrentIndex(index);
  _update_title_hint();
}

void TradeAccountsDialog::_update_title_hint() {
  const int current = tabs_->currentIndex();
  hint_->setText(current >= 0 ? tabs_->tabText(current) : QStringLiteral("Trade Accounts"));
}

// ---- the window's seat

void TradeAccountsDialog::set_current_selection_key(const std::string& key) {
  const SelectedTradeAccount parsed = parse_selected_trade_account_state(key);
  const auto id_or_none = [](long long id) -> std::optional<long long> {
    return id > 0 ? std::optional<long long>(id) : std::nullopt;
  };
  if (parsed.is_demo()) {
    current_demo_account_no_ = trim(parsed.account_no);
    _show_tab(TRADE_ACCOUNTS_TAB_DEMO);
    _reload_demo_accounts();
  } else if (parsed.is_remote()) {
    if (gate_) return _show_tab(TRADE_ACCOUNTS_TAB_DEMO);
    current_remote_account_id_ = id_or_none(parsed.local_account_id);
    _show_tab(TRADE_ACCOUNTS_TAB_REMOTE);
    _reload_remote_accounts();
  } else if (parsed.is_broker()) {
    if (gate_) return _show_tab(TRADE_ACCOUNTS_TAB_DEMO);
    current_broker_account_id_ = id_or_none(parsed.local_account_id);
    _show_tab(TRADE_ACCOUNTS_TAB_BROKER);
    _reload_broker_accounts();
  } else if (parsed.is_local_meta()) {
    current_local_meta_account_id_ = id_or_none(parsed.local_account_id);
    _show_tab(TRADE_ACCOUNTS_TAB_LOCAL_META);
    _reload_local_meta_accounts();
  } else if (parsed.is_ruvo()) {
    _show_tab(gate_ ? TRADE_ACCOUNTS_TAB_DEMO : TRADE_ACCOUNTS_TAB_BROKER);
  } else {
    _show_tab(trade_accounts_initial_tab(initial_section_, gate_));
  }
}

void TradeAccountsDialog::set_current_account_id(std::optional<long long> id) {
  if (gate_) return _show_tab(TRADE_ACCOUNTS_TAB_DEMO);
  current_remote_account_id_ = id && *id > 0 ? id : std::nullopt;
  _show_tab(TRADE_ACCOUNTS_TAB_REMOTE);
  _reload_remote_accounts();
}

void TradeAccountsDialog::on_accounts_changed(std::function<void()> handler) {
  connect(this, &TradeAccountsDialog::accounts_changed, this, [handler = std::move(handler)] {
    if (handler) (void)capture("TradeAccountsDialog.accounts_changed", [&] { handler(); });
  });
}

void TradeAccountsDialog::on_selection_requested(std::function<void(const std::string&)> handler) {
  connect(this, &TradeAccountsDialog::selection_requested, this,
          [handler = std::move(handler)](const QString& key) {
            if (handler)
              (void)capture("TradeAccountsDialog.selection_requested", [&] { handler(key.toStdString()); });
          });
}

void TradeAccountsDialog::run_modal() {
  exec();
}

void TradeAccountsDialog::release_when_idle() {
  released_ = true;
  hide();
  _delete_if_released();
}

void TradeAccountsDialog::_delete_if_released() {
  // Never from inside the result handler: its message box runs on this dialog.
  if (released_ && !demo_worker_ && !lm_worker_ && !broker_worker_ && !remote_fetch_worker_ &&
      !remote_test_worker_ && !applying_result_)
    deleteLater();
}

// ---- formatting

std::string TradeAccountsDialog::fmt_timestamp(const Json& value) {
  const std::optional<long long> seconds = to_whole_int(value);
  if (!seconds || *seconds <= 0) return "-";
  const QDateTime local = QDateTime::fromSecsSinceEpoch(*seconds);
  if (!local.isValid()) return "-";
  const QString text = local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  return text.isEmpty() ? std::string("-") : text.toStdString();
}

std::string TradeAccountsDialog::fmt_diag_value(const Json& value, const std::string& fallback) {
  if (!truthy(value)) return fallback;
  const std::string text = trim(to_text(value));
  return text.empty() ? fallback : text;
}

std::string TradeAccountsDialog::build_demo_fetch_details(const DemoAccountsFetchResult& r,
                                                          std::optional<int> cached_count) {
  std::vector<std::string> lines = {
      "Connected Email: " + fmt_diag_value(Json(r.connected_email), kNotResolved),
      "API Base URL: " + fmt_diag_value(Json(r.base_url)),
      "Demo Endpoint: " + fmt_diag_value(Json(r.endpoint)),
      "Demo URL: " + fmt_diag_value(Json(r.url)),
      "Demo HTTP Status: " + fmt_diag_value(Json(r.status_code)),
      "Auth Endpoint: " + fmt_diag_value(Json(r.auth_endpoint)),
      "Auth URL: " + fmt_diag_value(Json(r.auth_url)),
      "Auth HTTP Status: " + fmt_diag_value(Json(r.auth_status_code)),
  };
  if (r.ok) {
    lines.push_back("API List Count: " + std::to_string(r.api_count));
    lines.push_back("Normalized Count: " + std::to_string(r.normalized_count));
    if (cached_count) lines.push_back("Cached Count: " + std::to_string(*cached_count));
  } else {
    lines.push_back("Fetch Error: " + or_default(r.error, "-"));
  }
  if (!trim(r.response_preview).empty()) lines.push_back("Demo Response Preview: " + r.response_preview);
  if (!trim(r.auth_error).empty()) lines.push_back("Auth Error: " + r.auth_error);
  if (!trim(r.auth_response_preview).empty())
    lines.push_back("Auth Response Preview: " + r.auth_response_preview);
  if (!r.attempts.empty()) {
    lines.push_back("Attempts:");
    for (const std::string& attempt : r.attempts) lines.push_back("  " + attempt);
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
  return out;
}

void TradeAccountsDialog::_show_message_box(QMessageBox::Icon icon, const QString& title, const QString& text,
                                            const QString& informative, const QString& details) {
  QMessageBox box(this);
  box.setIcon(icon);
  box.setWindowTitle(title.isEmpty() ? QStringLiteral("Message") : title);
  box.setText(text);
  if (!informative.isEmpty()) box.setInformativeText(informative);
  if (!details.isEmpty()) box.setDetailedText(details);
  box.setTextInteractionFlags(Qt::TextSelectableByMouse);
  box.exec();
}

DemoFetchWorker* TradeAccountsDialog::demo_fetch_worker() const {
  return demo_worker_.data();
}

QLabel* TradeAccountsDialog::demo_value(const QString& field) const {
  for (const auto& [name, label] : demo_values_)
    if (name == field) return label;
  return nullptr;
}

// ---- demo list and details

void TradeAccountsDialog::_reload_demo_accounts() {
  // The store answers an empty list when it cannot read.
  demo_accounts_ = store_.list_demo_accounts_cache(Json(DEMO_ACCOUNTS_LIST_LIMIT));
  std::vector<std::pair<QString, QVariant>> rows;
  int wanted = -1;
  for (const Json& account : demo_accounts_) {
    const std::string number = trim(to_text(account.value("account_no", Json())));
    if (!current_demo_account_no_.empty() && number == current_demo_account_no_ && wanted < 0)
      wanted = static_cast<int>(rows.size());
    rows.emplace_back(to_qstring(format_demo_account_label(account)), QVariant(to_qstring(number)));
  }
  fill_account_list(demo_list_, rows, wanted, [this] { _clear_demo_info(); });
}

void TradeAccountsDialog::fill_account_list(QListWidget* list,
                                            const std::vector<std::pair<QString, QVariant>>& rows, int wanted,
                                            const std::function<void()>& show_empty,
                                            const std::function<void(QListWidgetItem*, int)>& decorate) {
  {
    const QSignalBlocker quiet(list);
    list->clear();
    for (const auto& [label, data] : rows) {
      auto* item = new QListWidgetItem(label, list);
      item->setData(Qt::UserRole, data);
      if (decorate) decorate(item, list->count() - 1);
    }
    list->setCurrentRow(-1);
  }
  if (wanted >= 0) {
    list->setCurrentRow(wanted);
  } else if (list->count() > 0) {
    list->setCurrentRow(0);
  } else {
    show_empty();
  }
}

void TradeAccountsDialog::_on_demo_list_changed() {
  const QListWidgetItem* item = demo_list_->currentItem();
  const std::string number = item ? trim(item->data(Qt::UserRole).toString().toStdString()) : std::string();
  const auto account = std::find_if(demo_accounts_.begin(), demo_accounts_.end(), [&](const Json& record) {
    return trim(to_text(record.value("account_no", Json()))) == number;
  });
  if (number.empty() || account == demo_accounts_.end()) return _clear_demo_info();
  current_demo_account_no_ = number;
  const long long leverage = to_int_or(account->value("leverage", Json(0)), 0);
  demo_value("Display Name")->setText(to_qstring(format_demo_account_label(*account)));
  demo_value("Account No")->setText(to_qstring(number));
  demo_value("Initial Margin")->setText(to_qstring(format_double(to_number_or(account->value("initial_margin", Json(0)), 0.0))));
  demo_value("Leverage")->setText(leverage > 0 ? to_qstring("1:" + std::to_string(leverage)) : QStringLiteral("-"));
  demo_value("Fetched At")->setText(to_qstring(fmt_timestamp(account->value("fetched_at", Json()))));
  demo_select_btn_->setEnabled(true);
}

void TradeAccountsDialog::_clear_demo_info() {
  // The connected e-mail belongs to the last fetch, not to an account.
  current_demo_account_no_.clear();
  for (const char* field : {"Display Name", "Account No", "Initial Margin", "Leverage", "Fetched At"})
    demo_value(QString::fromUtf8(field))->setText(QStringLiteral("-"));
  demo_select_btn_->setEnabled(false);
}

void TradeAccountsDialog::_select_demo_account_from_dialog() {
  if (current_demo_account_no_.empty()) return;
  emit selection_requested(to_qstring(make_vantrel_demo_key(Json(current_demo_account_no_))));
  accept();
}

// ---- demo fetch

void TradeAccountsDialog::_fetch_demo_accounts() {
  if (demo_worker_) return;
  auto base = capture("TradeAccountsDialog.get_auth_base_url", [] { return site_http::strip_base(auth::get_auth_base_url()); });
  auto token = capture("TradeAccountsDialog.get_desktop_token",
                       [this] { return trim(general_settings::get_desktop_token(store_)); });
  const std::string base_url = base.ok ? base.data : std::string();
  const std::string desktop_token = token.ok ? token.data : std::string();
  if (base_url.empty()) {
    return _show_message_box(QMessageBox::Warning, to_qstring(kDemoTitle),
                             QStringLiteral("Desktop API base URL is not configured."));
  }
  if (desktop_token.empty()) {
    return _show_message_box(QMessageBox::Warning, to_qstring(kDemoTitle),
                             QStringLiteral("Desktop token is missing. Please sign in first."));
  }
  demo_fetch_btn_->setEnabled(false);
  demo_status_->setText(QStringLiteral("Fetching demo accounts from the website..."));
  demo_value("Connected Email")->setText(QStringLiteral("Resolving..."));
  run_off_thread(
      this, "TradeAccountsDialog.demo_fetch",
      [base_url, desktop_token] {
        return fetch_demo_accounts_detailed(base_url, desktop_token, DEMO_FETCH_TIMEOUT_S);
      },
      [this, base_url](Result<DemoAccountsFetchResult> answer) {
        DemoAccountsFetchResult result;
        if (answer.ok) {
          result = std::move(answer.data);
        } else {
          result.base_url = base_url;
          result.error = answer.error;
        }
        applying_result_ = true;
        (void)capture("TradeAccountsDialog._on_demo_fetch_finished", [&] { _on_demo_fetch_finished(result); });
        applying_result_ = false;
        _delete_if_released();
      },
      _worker_launcher(demo_worker_, "vantrel-demo-accounts-fetch"));
}

std::function<void(std::function<void()>)> TradeAccountsDialog::_worker_launcher(QPointer<QThread>& slot,
                                                                                  const char* name) {
  return [this, &slot, name](std::function<void()> job) {
    QThread* thread = QThread::create(std::move(job));
    thread->setObjectName(QString::fromUtf8(name));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this, [this, &slot, thread] {
      if (slot == thread) slot = nullptr;
      _delete_if_released();
    });
    slot = thread;
    thread->start();
  };
}

void TradeAccountsDialog::_on_demo_fetch_finished(const DemoAccountsFetchResult& result) {
  demo_fetch_btn_->setEnabled(true);
  const std::string email = or_default(result.connected_email, kNotResolved);
  demo_value("Connected Email")->setText(to_qstring(email));
  const std::string status = fmt_diag_value(Json(result.status_code));
  if (!result.ok) {
    const std::string error = trim(result.error);
    demo_status_->setText(to_qstring("Fetch failed: " + (error.empty() ? std::string("error") : error)));
    return _show_message_box(QMessageBox::Warning, to_qstring(kDemoTitle), QStringLiteral("Failed to fetch demo accounts."),
                             to_qstring("Connected Email: " + email + "\nDemo HTTP Status: " + status +
                               "\nError: " + (error.empty() ? std::string("-") : error)),
                             to_qstring(build_demo_fetch_details(result)));
  }
  // The store answers 0 when it cannot write.
  const int count = store_.replace_demo_accounts_cache(result.items);
  // The site's first account, whatever the list's order.
  current_demo_account_no_ =
      count > 0 && !result.items.empty() ? trim(to_text(result.items.front().value("account_no", Json()))) : "";
  _reload_demo_accounts();
  demo_status_->setText(to_qstring("Fetched " + std::to_string(count) + " demo account(s) from the website. HTTP " +
                          std::to_string(result.status_code) + "; API returned " +
                          std::to_string(result.api_count) + " item(s)."));
  emit accounts_changed();
  _show_message_box(QMessageBox::Information, to_qstring(kDemoTitle), QStringLiteral("Demo accounts fetched successfully."),
                    to_qstring("Connected Email: " + email + "\nDemo HTTP Status: " + status +
                      "\nAPI List Count: " + std::to_string(result.api_count) +
                      "\nCached Count: " + std::to_string(count)),
                    to_qstring(build_demo_fetch_details(result, count)));
}

}  // namespace vantrel
