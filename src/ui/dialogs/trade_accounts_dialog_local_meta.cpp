// The Darid-Izor tab of the trade-accounts dialog: the saved accounts of the
// user's own terminal, the form, Test & Add under the runtime lock and one
// activity epoch, the consent, the save with its read-back check, and the
// hand-over of the lock to the window that connects the account.
#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>

#include <set>
#include <utility>

#include "application/trading_runtime/account_status.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/consent.h"
#include "local_meta/trace.h"
#include "storage/sqlite_store.h"
#include "trading/account_selection.h"
#include "ui/dialogs/trade_accounts_dialog.h"
#include "ui/common/guarded_connect.h"
#include "ui/accounts/darid_izor/consent_dialog.h"
#include "ui/accounts/darid_izor/host.h"

namespace vantrel {

namespace trade_accounts_dialog_local_meta_cpp {

constexpr const char* kTitle = "Darid-Izor";
constexpr const char* kNewForm = "Enter terminal path and account no, then click Test & Add.";
constexpr const char* kSavedWithoutStatus =
    "Saved locally. Click Select This Account to connect, or Test & Add to verify again.";
constexpr const char* kCloseRefused =
    "The Darid-Izor test is still running. Please wait for it to finish before closing this window.";
constexpr const char* kAlreadyRunning = "A Darid-Izor test is already running. Please wait...";
constexpr const char* kOwnedHere =
    "Darid-Izor is already active or finishing another connection in this Vantrel instance. Select 'Only "
    "data "
    "from Vantrel servers' and wait for the current attempt to finish before testing an account.";
// Left open at the end on purpose: the lock step appends its reason and a closing bracket, giving
// for example "(mutex_reason=busy)".
constexpr const char* kOtherInstance =
    "Darid-Izor is already in use by another Vantrel instance. Close or disconnect that Darid-Izor session "
    "before Test & Add. (mutex_reason=";
constexpr const char* kEpochRefused =
    "A previous Darid-Izor operation is still finishing. Please wait and try again.";
constexpr const char* kNoResult = "The Darid-Izor test ended without returning a result. Please try again.";
constexpr const char* kTesting = "Testing local MetaTrader connection...";
constexpr const char* kPassed = "Local MetaTrader test passed. Account was saved and will be selected now.";
constexpr const char* kSaveFailed = "The Darid-Izor account could not be saved locally.";
constexpr const char* kConsentDeclined =
    "افزودن حساب لغو شد؛ پذیرش بیانیه ریسک برای استفاده از Darid-Izor الزامی است.";
constexpr const char* kConsentFormFailed = "نمایش یا ثبت فرم تأییدیه انجام نشد. حساب ذخیره نشد.";
constexpr const char* kConsentInvalid = "اعتبارسنجی تأییدیه انجام نشد. برای ایمنی، حساب ذخیره نمیشود.";
constexpr const char* kReceiptNotCurrent = "ثبت قابلاعتبار تأییدیه انجام نشد؛ حساب فعال و انتخاب نشد.";

// White space, then double quotes, off both ends.
std::string unquoted(const std::string& text) {
  // The text is trimmed once, before the quotes go, so blanks inside the quotes stay. A pasted `
  // "C:\MT5\terminal64.exe" ` becomes `C:\MT5\terminal64.exe`.
  std::string out = trim(text);
  // Blank text and text made of nothing but quotes both end here as empty, which the form check
  // then reports as a missing path.
  const auto first = out.find_first_not_of('"');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of('"');
  return out.substr(first, last - first + 1);
}

// Links and dot segments resolved as far as the path exists; the rest kept
// as written, cleaned. Empty when nothing can be resolved.
QString resolved_as_far_as_exists(const QString& absolute) {
  // Walks down from the root one part at a time, replacing what it has by the canonical path at
  // each step. If /home/u/link points to /opt/mt5 and x.exe is not there, /home/u/link/x.exe
  // becomes /opt/mt5/x.exe.
  const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString done = QStringLiteral("/");
  int at = 0;
  for (; at < parts.size(); ++at) {
    const QString next = QDir(done).filePath(parts[at]);
    if (!QFileInfo::exists(next)) break;
    const QString canonical = QFileInfo(next).canonicalFilePath();
    // A path that existed a moment ago can fail to resolve, for example when it is removed in
    // between. Empty tells the caller to use the text as typed.
    if (canonical.isEmpty()) return {};
    done = canonical;
  }
  // `at` is the index of the first part that does not exist, so this takes that part and what
  // follows it; when the whole path exists, the list holds only `done`.
  QStringList rest = parts.mid(at);
  rest.prepend(done);
  return QDir::cleanPath(rest.join(QLatin1Char('/')));
}

// The terminal path of a saved record, with a second key tried when the first is missing or blank.
// Identity checks read records through this, so both spellings of the key compare alike.
std::string record_path(const Json& record) {
  std::string path = trim(to_text(record.value("terminal_path", Json())));
  if (path.empty()) path = trim(to_text(record.value("metatrader_path", Json())));
  return path;
}

// Same fallback as for the path: `login` counts only when `account_number` is blank. The form's
// payload writes both keys with one value.
std::string record_number(const Json& record) {
  std::string number = trim(to_text(record.value("account_number", Json())));
  if (number.empty()) number = trim(to_text(record.value("login", Json())));
  return number;
}

// Zero stands for "no saved account" throughout the dialog. A record that is no object, or has no
// usable id, gives 0 and is passed over by the lookups.
long long record_id(const Json& record) {
  return record.is_object() ? to_int_or(record.value("id", Json(0)), 0) : 0;
}

}  // namespace trade_accounts_dialog_local_meta_cpp

using namespace trade_accounts_dialog_local_meta_cpp;

// ---- the worker

LocalMetaTestWorker::LocalMetaTestWorker(const std::string& terminal_path, const std::string& account_number,
                                         qint64 runtime_epoch, QObject* parent)
    : QThread(parent),
      terminal_path_(trim(terminal_path)),
      account_number_(trim(account_number)),
      runtime_epoch_(runtime_epoch) {
  setObjectName(QStringLiteral("LocalMetaTestWorker"));
}

// Runs on the worker's own thread and touches no widget. The answer leaves only through the
// signal, and a failure inside the client travels as ok == false with its text.
void LocalMetaTestWorker::run() {
  auto answered = capture("LocalMetaTestWorker.test_connection", [this] {
    LocalMetaClientOptions options;
    // Ties the client's calls to the epoch opened for this test, the one that releasing the lock
    // retires.
    options.runtime_epoch = Json(runtime_epoch_);
    LocalMetaTerminalClient client(terminal_path_, account_number_, options);
    return client.test_connection();
  });
  // The receiver parses this text back as an object, so a failed test or an odd answer is sent as
  // {}. Invalid UTF-8 is replaced during the dump, since the strict mode would throw outside the
  // capture above.
  const Json meta = answered.ok && answered.data.is_object() ? answered.data : Json::object();
  // Its receiver is the dialog's guarded slot.
  emit resultReady(answered.ok, to_qstring(answered.ok ? std::string() : answered.error),
                   to_qstring(meta.dump(-1, ' ', false, Json::error_handler_t::replace)));
}

// ---- the tab

void TradeAccountsDialog::_build_local_meta_tab() {
  // The shared frame builder calls back to fill the form, so the path and account fields exist
  // once it returns. The slots connected further down rely on them and on the buttons taken from
  // the frame.
  const AccountTabFrame frame = build_account_tab_frame(
      QStringLiteral(
          "Darid-Izor connects this app to the user's own local MetaTrader terminal. The terminal must "
          "already be logged in to the account number below."),
      QStringLiteral("localMetaAccountsList"), QString::fromUtf8(kNewForm),
      [this](QWidget* right, QFormLayout* form) {
        auto* path_row = new QHBoxLayout();
        path_row->setSpacing(6);
        lm_path_ = new QLineEdit(right);
        lm_path_->setPlaceholderText(QStringLiteral("C:\\Program Files\\MetaTrader 5\\terminal64.exe"));
        lm_browse_btn_ = new QPushButton(QStringLiteral("Browse"), right);
        lm_browse_btn_->setCursor(Qt::PointingHandCursor);
        path_row->addWidget(lm_path_, 1);
        path_row->addWidget(lm_browse_btn_);
        form->addRow(QStringLiteral("MetaTrader executable"), path_row);
        lm_account_ = new QLineEdit(right);
        lm_account_->setPlaceholderText(QStringLiteral("Account no"));
        form->addRow(QStringLiteral("Account no"), lm_account_);
      });
  lm_list_ = frame.list;
  // Buttons are picked by position: new then delete under the list, test then select among the
  // actions. A change of order in the frame builder would silently swap their meaning here.
  lm_new_btn_ = frame.under_list[0];
  lm_delete_btn_ = frame.under_list[1];
  // Delete and select act on the shown saved account, so they stay off until a list row fills the
  // form.
  lm_delete_btn_->setEnabled(false);
  lm_status_ = frame.status;
  lm_test_btn_ = frame.actions[0];
  lm_select_btn_ = frame.actions[1];
  lm_select_btn_->setEnabled(false);
  lm_close_btn_ = frame.close_button;

  connect(lm_list_, &QListWidget::currentRowChanged, this, [this] { _on_local_meta_list_changed(); });
  connect(lm_list_, &QListWidget::itemDoubleClicked, this, [this] { _select_local_meta_account_from_dialog(); });
  connect(lm_new_btn_, &QPushButton::clicked, this, [this] { _new_local_meta_account_form(); });
  connect(lm_delete_btn_, &QPushButton::clicked, this, [this] { _delete_local_meta_account(); });
  connect(lm_browse_btn_, &QPushButton::clicked, this, [this] { _browse_local_meta_terminal(); });
  connect(lm_test_btn_, &QPushButton::clicked, this, [this] { _test_and_add_local_meta_account(); });
  connect(lm_select_btn_, &QPushButton::clicked, this, [this] { _select_local_meta_account_from_dialog(); });
  tabs_->addTab(frame.page, QString::fromUtf8(kTitle));
}

void TradeAccountsDialog::_local_meta_warning(const QString& text) {
  _show_message_box(QMessageBox::Warning, QString::fromUtf8(kTitle), text);
}

// ---- list and form

void TradeAccountsDialog::_reload_local_meta_accounts() {
  // Refreshes the in-memory records first and the list widget from them afterwards, because the
  // row handler looks accounts up in these records. A failed read shows an empty list and no
  // warning.
  auto read = capture("TradeAccountsDialog.list_local_meta_accounts_cache", [this] {
    return store_.list_local_meta_accounts_cache(Json(LOCAL_META_ACCOUNTS_LIST_LIMIT));
  });
  local_meta_accounts_ = read.ok ? std::move(read.data) : std::vector<Json>{};
  const long long wanted_id = current_local_meta_account_id_.value_or(0);
  std::vector<std::pair<QString, QVariant>> rows;
  // Row to select again after the refresh, or -1 when the shown account is gone or none was shown.
  // With rows 7, 9, 12 and account 9 shown, it becomes 1.
  int wanted = -1;
  for (const Json& account : local_meta_accounts_) {
    const long long id = record_id(account);
    if (wanted_id > 0 && id == wanted_id && wanted < 0) wanted = static_cast<int>(rows.size());
    rows.emplace_back(to_qstring(format_local_meta_account_label(account)),
                      QVariant::fromValue<qlonglong>(id));
  }
  fill_account_list(lm_list_, rows, wanted, [this] { _new_local_meta_account_form(); });
}

// Copies the chosen record into the form. The row carries only the id; the rest comes from the
// records of the last reload, without another read of the store.
void TradeAccountsDialog::_on_local_meta_list_changed() {
  const QListWidgetItem* item = lm_list_->currentItem();
  const long long id = item ? item->data(Qt::UserRole).toLongLong() : 0;
  const auto account = std::find_if(local_meta_accounts_.begin(), local_meta_accounts_.end(),
                                    [id](const Json& record) { return record_id(record) == id; });
  // No current row, a row without an id and an id missing from the loaded records all lead to the
  // blank form, so the shown id never points at an account that was not found.
  if (id <= 0 || account == local_meta_accounts_.end()) return _new_local_meta_account_form();
  current_local_meta_account_id_ = id;
  lm_path_->setText(to_qstring(trim(to_text(account->value("terminal_path", Json())))));
  lm_account_->setText(to_qstring(record_number(*account)));
  // The newer-looking key is not preferred by date: `connection_status` simply wins, and `status`
  // is read when it is blank. With "failed" and the error "timeout" the line reads "Last status:
  // failed - timeout".
  std::string status = trim(to_text(account->value("connection_status", Json())));
  if (status.empty()) status = trim(to_text(account->value("status", Json())));
  const std::string error = trim(to_text(account->value("last_error", Json())));
  if (status.empty()) {
    lm_status_->setText(QString::fromUtf8(kSavedWithoutStatus));
  } else {
    lm_status_->setText(
        to_qstring("Last status: " + status + (error.empty() ? std::string() : " - " + error)));
  }
  lm_select_btn_->setEnabled(true);
  lm_delete_btn_->setEnabled(true);
}

// Dropping the id makes the next test start as a new account, unless the typed path and number
// match a saved one, whose id is then reused.
void TradeAccountsDialog::_new_local_meta_account_form() {
  current_local_meta_account_id_.reset();
  lm_path_->clear();
  lm_account_->clear();
  lm_status_->setText(QString::fromUtf8(kNewForm));
  lm_select_btn_->setEnabled(false);
  lm_delete_btn_->setEnabled(false);
}

void TradeAccountsDialog::_browse_local_meta_terminal() {
  const QString chosen = QFileDialog::getOpenFileName(
      this, QStringLiteral("Select MetaTrader executable"), lm_path_->text().trimmed(),
      QStringLiteral(
          "MetaTrader executable (terminal64.exe terminal.exe *.exe);;Executable (*.exe);;All files (*)"));
  // Cancelling the file dialog returns an empty string, and the path already typed must survive
  // that.
  if (!chosen.isEmpty()) lm_path_->setText(chosen);
}

// ---- identity

LocalMetaIdentityKey TradeAccountsDialog::local_meta_identity_key(const std::string& path_text,
                                                                  const std::string& account_number) {
  // Builds the pair by which two entries count as the same account: the resolved, case-folded path
  // and the trimmed number. The path part is for comparing only; the payload keeps the path as the
  // user wrote it.
  QString path = to_qstring(unquoted(path_text));
  // Expands the home folder for "~" alone or "~/...". `mid(1)` keeps the slash, so "~/mt5/t.exe"
  // becomes the home path followed by "/mt5/t.exe". A form such as "~name" is left as it is.
  if (path == QStringLiteral("~") || path.startsWith(QStringLiteral("~/")))
    path = QDir::homePath() + path.mid(1);
  QString key;
  // An empty path must not reach QDir, which would take it as the current directory and give an
  // unset path a real identity.
  if (!path.isEmpty() && !path.contains(QChar(0))) key = resolved_as_far_as_exists(QDir(path).absolutePath());
  // Fallback when nothing could be resolved: the text itself, with one kind of separator and no
  // trailing one, so "C:/MT5/" and "C:\MT5" still give one key.
  if (key.isEmpty()) {
    key = path;
    key.replace(QLatin1Char('/'), QLatin1Char('\\'));
    while (key.endsWith(QLatin1Char('\\'))) key.chop(1);
  }
  return {key.toCaseFolded().toStdString(), trim(account_number)};
}

// Finds a saved account with the same identity, looking at the loaded records first and then at a
// wider read of the store. For an id found in both, the loaded copy is the one compared.
std::optional<Json> TradeAccountsDialog::_local_meta_account_for_identity(const std::string& path,
                                                                          const std::string& number) {
  const LocalMetaIdentityKey wanted = local_meta_identity_key(path, number);
  std::vector<Json> candidates = local_meta_accounts_;
  auto stored = capture("TradeAccountsDialog.list_local_meta_accounts_cache", [this] {
    return store_.list_local_meta_accounts_cache(Json(LOCAL_META_IDENTITY_SCAN_LIMIT));
  });
  // A failed read of the store is not reported; the search then covers the loaded records alone.
  if (stored.ok) candidates.insert(candidates.end(), stored.data.begin(), stored.data.end());
  std::set<long long> seen;
  for (const Json& candidate : candidates) {
    const long long id = record_id(candidate);
    // Skips records without an id and ids already tried, which also spares resolving the same path
    // on disk twice.
    if (id <= 0 || !seen.insert(id).second) continue;
    if (local_meta_identity_key(record_path(candidate), record_number(candidate)) == wanted) return candidate;
  }
  return std::nullopt;
}

// Turns the form into the payload that the test and the save share, and decides which saved
// account it belongs to. Returns false after warning the user; the payload is then an empty
// object.
std::pair<bool, Json> TradeAccountsDialog::_validate_local_meta_form() {
  const std::string path = unquoted(lm_path_->text().toStdString());
  const std::string number = trim(lm_account_->text().toStdString());
  if (path.empty()) {
    _local_meta_warning(QStringLiteral("MetaTrader executable path is required."));
    return {false, Json::object()};
  }
  if (number.empty()) {
    _local_meta_warning(QStringLiteral("Account no is required."));
    return {false, Json::object()};
  }
  // The id is settled in two steps. Say account 7 is shown with number 1001 and the user types
  // 2002: the id drops to 0, then becomes 9 if 2002 at that path is saved as 9. Otherwise it stays
  // 0, meaning a new account. If the shown record cannot be read, its id is kept.
  long long id = current_local_meta_account_id_.value_or(0);
  const LocalMetaIdentityKey key = local_meta_identity_key(path, number);
  if (id > 0) {
    auto shown = capture("TradeAccountsDialog.get_local_meta_account_cache",
                         [this, id] { return store_.get_local_meta_account_cache(id); });
    // The edited form describes another account than the one shown.
    if (shown.ok && shown.data &&
        local_meta_identity_key(record_path(*shown.data), record_number(*shown.data)) != key)
      id = 0;
  }
  if (id <= 0) {
    if (const std::optional<Json> saved = _local_meta_account_for_identity(path, number))
      id = record_id(*saved);
  }
  Json payload{{"id", id},
               {"terminal_path", path},
               {"account_number", number},
               {"login", number},
               {"display_name",
                format_local_meta_account_label(Json{{"account_number", number}, {"terminal_path", path}})}};
  return {true, std::move(payload)};
}

// ---- Test & Add

bool TradeAccountsDialog::local_meta_test_is_active() const {
  // Either half alone leaves a gap: the lock is taken before the thread starts, and the thread can
  // still be winding down after the lock was released.
  return lm_lock_acquired_for_test_ || (lm_worker_ && lm_worker_->isRunning());
}

// Derives the buttons from the current state instead of taking a flag, so it can be called after
// any step of the test, in any order. Select also needs a saved account on show.
void TradeAccountsDialog::_sync_local_meta_test_controls() {
  const bool active = local_meta_test_is_active();
  lm_test_btn_->setEnabled(!active);
  lm_close_btn_->setEnabled(!active);
  lm_select_btn_->setEnabled(!active && current_local_meta_account_id_.value_or(0) > 0);
}

void TradeAccountsDialog::_show_local_meta_test_close_blocked() {
  lm_status_->setText(QString::fromUtf8(kCloseRefused));
}

// Stops Escape and other rejections while a test is active. `accept()` does not come through here,
// so a successful save can close the dialog although the lock is still held at that moment.
void TradeAccountsDialog::reject() {
  if (local_meta_test_is_active()) return _show_local_meta_test_close_blocked();
  QDialog::reject();
}

void TradeAccountsDialog::closeEvent(QCloseEvent* event) {
  if (local_meta_test_is_active()) {
    _show_local_meta_test_close_blocked();
    // Without this the window would close while the worker and the lock are still in use.
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// Order matters: the form is checked before anything is taken, then comes the lock, then the
// epoch, then the thread. Each refusal gives back what the earlier steps took.
void TradeAccountsDialog::_test_and_add_local_meta_account() {
  auto [valid, payload] = _validate_local_meta_form();
  if (!valid) return;
  // Checked apart from the lock, because the previous thread may still be running after its result
  // was handled and its lock released.
  if (lm_worker_ && lm_worker_->isRunning()) {
    lm_status_->setText(QString::fromUtf8(kAlreadyRunning));
    return;
  }
  const auto [acquired, refusal] = _acquire_local_meta_test_runtime_lock();
  if (!acquired) {
    lm_status_->setText(to_qstring(refusal));
    return _local_meta_warning(to_qstring(refusal));
  }
  // The epoch is opened only under the lock. A value of zero or less means it was refused, and the
  // lock just taken has to be given back before leaving.
  const qint64 epoch = resume_local_meta_activity();
  if (epoch <= 0) {
    _release_local_meta_test_runtime_lock();
    lm_status_->setText(QString::fromUtf8(kEpochRefused));
    return _local_meta_warning(QString::fromUtf8(kEpochRefused));
  }
  _sync_local_meta_test_controls();
  lm_status_->setText(QString::fromUtf8(kTesting));
  local_meta_trace("ui_test_add_start", Json{{"account_id", payload["id"]},
                                             {"account_number", payload["account_number"]},
                                             {"terminal_path", payload["terminal_path"]}});
  _start_local_meta_test_worker(payload, epoch);
}

// Takes over with the lock held and the epoch open. From here they are given up by the result
// handler, by the finished handler, or by the failure branch below.
void TradeAccountsDialog::_start_local_meta_test_worker(const Json& payload, qint64 epoch) {
  // Declared outside the captured block so the cleanup can tell how far the start got: null means
  // that step was not completed.
  LocalMetaTestWorker* worker = nullptr;
  LocalMetaHost* host = nullptr;
  const auto started = capture("TradeAccountsDialog._start_local_meta_test_worker", [&] {
    worker = new LocalMetaTestWorker(payload.value("terminal_path", std::string()),
                                     payload.value("account_number", std::string()), epoch, this);
    // The worker, its payload and the result flag are in place before `start()`, because the
    // handlers depend on them as soon as the thread answers.
    lm_worker_ = worker;
    lm_pending_payload_ = payload;
    lm_result_received_ = false;
    guarded_connect(worker, &LocalMetaTestWorker::resultReady, this,
                    "TradeAccountsDialog._on_local_meta_test_worker_result",
                    [this](bool ok, const QString& error, const QString& meta) {
                      _on_local_meta_test_worker_result(ok, error.toStdString(),
                                                        parse_json_object(meta.toStdString()));
                    });
    // The finished call is queued, so the worker may be gone when it runs. The guarded pointer
    // then gives null, which the handler accepts.
    const QPointer<LocalMetaTestWorker> ended(worker);
    connect(
        worker, &QThread::finished, this,
        [this, ended] { _on_local_meta_test_worker_finished(ended.data()); }, Qt::QueuedConnection);
    host = _track_local_meta_test_worker_with_parent(worker);
    worker->start();
    return true;
  });
  if (started) return;
  const std::string error = started.error;
  // Undoes the start in order: forget the worker and payload, release the lock, take the worker
  // off the host's list, and only then delete it, so the host does not keep a pointer to a deleted
  // thread.
  lm_worker_ = nullptr;
  lm_pending_payload_ = Json::object();
  _release_local_meta_test_runtime_lock();
  if (host && worker)
    (void)capture("TradeAccountsDialog.untrack_local_meta_worker",
                  [&] { host->untrack_local_meta_worker(worker); });
  // Destroying a QThread that is still running aborts the program, hence the check. The dialog is
  // its parent, so a worker left alone here is still owned.
  if (worker && !worker->isRunning()) delete worker;
  _sync_local_meta_test_controls();
  lm_status_->setText(to_qstring("Could not start Darid-Izor test: " + error));
  _local_meta_warning(to_qstring("Could not start Darid-Izor test.\n\n" + error));
}

// Marks the thread and lets the host window, if there is one among the parents, keep track of it.
// Null just means the test runs without a host.
LocalMetaHost* TradeAccountsDialog::_track_local_meta_test_worker_with_parent(LocalMetaTestWorker* worker) {
  worker->setProperty(LOCAL_META_CONSUMER_TAG, true);
  LocalMetaHost* host = find_local_meta_host(parentWidget());
  if (host) host->track_local_meta_worker(worker);
  return host;
}

// ---- the runtime lock

LocalMetaRuntimeLock* TradeAccountsDialog::_resolve_local_meta_test_runtime_lock() {
  // The host's lock comes first because only a shared lock object can later be handed over without
  // being released in between. The flag records which kind was chosen, and the result handler
  // reads it.
  if (LocalMetaHost* host = find_local_meta_host(parentWidget())) {
    if (LocalMetaRuntimeLock* lock = host->local_meta_host_runtime_lock()) {
      lm_uses_parent_lock_ = true;
      return lock;
    }
  }
  lm_uses_parent_lock_ = false;
  // Made on first need and kept for later tests of this dialog.
  if (!lm_own_lock_) lm_own_lock_ = std::make_unique<LocalMetaRuntimeLock>();
  return lm_own_lock_.get();
}

std::pair<bool, std::string> TradeAccountsDialog::_acquire_local_meta_test_runtime_lock() {
  auto resolved = capture("TradeAccountsDialog._resolve_local_meta_test_runtime_lock",
                          [this] { return _resolve_local_meta_test_runtime_lock(); });
  if (!resolved.ok) return {false, resolved.error};
  LocalMetaRuntimeLock* lock = resolved.data;
  // A host lock that is already owned may serve its live connection. Going on would let the end of
  // this test release a lock it never took.
  if (lock->owned()) return {false, kOwnedHere};
  if (!lock->try_acquire(0.0)) {
    // The refusal text carries the lock's own reason, or "busy" when it gives none.
    std::string reason = trim(lock->last_result().reason);
    if (reason.empty()) reason = "busy";
    return {false, kOtherInstance + reason + ")"};
  }
  // Set only after success, so a release after a refused attempt does nothing and leaves a lock
  // held by others alone.
  lm_test_lock_ = lock;
  lm_lock_acquired_for_test_ = true;
  return {true, {}};
}

void TradeAccountsDialog::_release_local_meta_test_runtime_lock() {
  // Makes the call harmless to repeat: several endings of a test can reach it, and the flag is
  // cleared before any work, so only the first one acts.
  if (!lm_lock_acquired_for_test_) return;
  lm_lock_acquired_for_test_ = false;
  // The test's epoch is retired first, so no late call of it can start once
  // the lock may belong to someone else.
  (void)capture("TradeAccountsDialog.quiesce_local_meta_activity",
                [] { (void)quiesce_local_meta_activity(); });
  // Runs even if retiring the epoch failed, since that failure was captured; otherwise the lock
  // would stay held after the test.
  if (lm_test_lock_)
    (void)capture("TradeAccountsDialog.release_runtime_lock", [this] { lm_test_lock_->release(); });
}

// Tells whether a window above the dialog has taken up the connection. The first host holding this
// same lock decides by its state; hosts with another lock are skipped.
bool TradeAccountsDialog::_parent_adopted_local_meta_test_lock() const {
  for (QWidget* widget = parentWidget(); widget; widget = widget->parentWidget()) {
    auto* host = dynamic_cast<LocalMetaHost*>(widget);
    if (!host || host->local_meta_host_runtime_lock() != lm_test_lock_) continue;
    // Case and outer blanks do not count, so " Connecting " is accepted. Any other state means the
    // lock was not taken up and the test must release it.
    const std::string state = to_lower(trim(host->local_meta_host_connection_state()));
    return state == "connected" || state == "connecting";
  }
  return false;
}

// ---- the worker's answers

void TradeAccountsDialog::_on_local_meta_test_worker_result(bool ok, const std::string& error,
                                                            const Json& meta) {
  // Set before the handling, which can open dialogs with their own event loop. The thread's
  // finished call may arrive during that loop, and would otherwise report a missing result and
  // release the lock too early.
  lm_result_received_ = true;
  // Takes the payload out and leaves an empty object, so it belongs to this one answer only.
  Json payload = std::exchange(lm_pending_payload_, Json::object());
  auto handled = capture("TradeAccountsDialog._on_local_meta_test_finished",
                         [&] { return _on_local_meta_test_finished(ok, error, std::move(payload), meta); });
  // A handler that failed counts as not handed over, and so ends in the release below.
  const bool handed_over = handled.ok && handled.data;
  // The save has already emitted the selection by now, so the host's state shows whether it began
  // to connect. All three must hold: saved, host's lock used, host connecting or connected.
  if (handed_over && lm_uses_parent_lock_ && _parent_adopted_local_meta_test_lock()) {
    // The window connects the account under this very lock and its own epoch.
    lm_lock_acquired_for_test_ = false;
    lm_test_lock_ = nullptr;
  } else {
    _release_local_meta_test_runtime_lock();
  }
  _sync_local_meta_test_controls();
}

void TradeAccountsDialog::_on_local_meta_test_worker_finished(LocalMetaTestWorker* sender) {
  // A late call from an earlier worker must not clear the worker or release the lock of the test
  // now running; it only gets its thread deleted.
  const bool current = sender && sender == lm_worker_;
  if (current) lm_worker_ = nullptr;
  // The thread ended without an answer, so no result handler ran and the payload and lock have to
  // be cleared here.
  if (current && !lm_result_received_) {
    lm_pending_payload_ = Json::object();
    _release_local_meta_test_runtime_lock();
    lm_status_->setText(QString::fromUtf8(kNoResult));
  }
  // Deferred deletion, as calls for this object may still be waiting in the event queue.
  if (sender) sender->deleteLater();
  _sync_local_meta_test_controls();
  _delete_if_released();
}

// Takes a passed test through merge, consent and save. True means the account was saved, read back
// and offered for selection; each false return leaves the caller to release the lock.
bool TradeAccountsDialog::_on_local_meta_test_finished(bool ok, const std::string& error_text, Json payload,
                                                       const Json& meta) {
  _sync_local_meta_test_controls();
  local_meta_trace("ui_test_add_finished", Json{{"ok", ok},
                                                {"account_id", payload.value("id", Json(0))},
                                                {"account_number", payload.value("account_number", Json(""))},
                                                {"error", error_text}});
  if (!ok) {
    // A blank error would leave the message ending in a colon, so a plain word stands in for it.
    const std::string error = trim(error_text).empty() ? std::string("error") : error_text;
    lm_status_->setText(to_qstring("Darid-Izor test failed: " + error));
    _local_meta_warning(to_qstring("Could not connect to the local MetaTrader terminal.\n\n" + error));
    return false;
  }
  const Json account = meta.value("account", Json::object());
  const std::string server =
      account.is_object() ? trim(to_text(account.value("server", Json()))) : std::string();
  // Written only when the terminal reported a server, so a name stored earlier is not overwritten
  // by an empty one.
  if (!server.empty()) payload["server_name"] = server;
  payload["connection_status"] = "connected";
  payload["last_error"] = "";
  payload["last_checked_at"] = QDateTime::currentSecsSinceEpoch();

  const long long id = to_int_or(payload.value("id", Json(0)), 0);
  // What gets saved is the stored record with the payload laid over it. If account 7 holds a
  // consent receipt and the payload only brings number, path and status, the receipt survives. A
  // new account, or one that cannot be read, is saved from the payload alone.
  Json record = payload;
  if (id > 0) {
    auto stored = capture("TradeAccountsDialog.get_local_meta_account_cache",
                          [this, id] { return store_.get_local_meta_account_cache(id); });
    if (stored.ok && stored.data && stored.data->is_object()) {
      record = *stored.data;
      for (auto it = payload.begin(); it != payload.end(); ++it) record[it.key()] = it.value();
    }
  }
  // A merged record whose consent is still current skips the form, so testing a saved account
  // again does not ask twice.
  if (!has_current_local_meta_consent(record)) {
    // Failing to read the instance id does not stop the add; the consent request then gets an
    // empty string.
    auto install = capture("TradeAccountsDialog.get_broker_gateway_client_instance_id", [this] {
      return trim(general_settings::get_broker_gateway_client_instance_id(store_));
    });
    auto answered = capture("TradeAccountsDialog.request_local_meta_consent", [&] {
      return request_local_meta_consent(this, record, "account_add", config::app_version().toStdString(),
                                        install.ok ? install.data : std::string(), &store_);
    });
    // Declined and failed both leave no receipt and save nothing. They differ in `answered.ok`:
    // only a failure also opens a warning with its text.
    const std::optional<Json> receipt = answered.ok ? answered.data : std::nullopt;
    if (!receipt) {
      lm_status_->setText(QString::fromUtf8(kConsentDeclined));
      local_meta_trace(
          "risk_consent_declined_on_account_add",
          Json{{"account_id", id}, {"account_number", payload.value("account_number", Json(""))}});
      if (!answered.ok)
        _local_meta_warning(QString::fromUtf8(kConsentFormFailed) + QStringLiteral("\n\n") +
                            to_qstring(answered.error));
      return false;
    }
    record = apply_local_meta_consent_record(record, *receipt);
    // The new receipt has to pass the same test as a stored one before anything is written.
    if (!has_current_local_meta_consent(record)) {
      _local_meta_warning(QString::fromUtf8(kConsentInvalid));
      return false;
    }
  }
  return _save_local_meta_test_payload(payload, record);
}

// Writes the record, then trusts only what the store gives back. `payload` serves for the trace
// and for telling a new account from an existing one.
bool TradeAccountsDialog::_save_local_meta_test_payload(const Json& payload, const Json& record) {
  const Json number = payload.value("account_number", Json(""));
  auto saved = capture("TradeAccountsDialog.upsert_local_meta_account_cache",
                       [&] { return store_.upsert_local_meta_account_cache(record); });
  // Three outcomes count as failure: the call failed, it gave no id, or the id is not positive.
  // The last two have no error text, so the trace says "empty account id".
  if (!saved.ok || !saved.data || *saved.data <= 0) {
    const std::string error = saved.ok ? std::string() : trim(saved.error);
    const QString message =
        to_qstring(error.empty() ? std::string(kSaveFailed) : kSaveFailed + ("\n\n" + error));
    lm_status_->setText(message);
    _local_meta_warning(message);
    local_meta_trace("ui_test_add_save_failed",
                     Json{{"account_id", payload.value("id", Json(0))},
                          {"account_number", number},
                          {"error", error.empty() ? std::string("empty account id") : error}});
    return false;
  }
  // The store's id is used from here on, because the payload of a new account still says 0.
  const qint64 id = *saved.data;
  auto back = capture("TradeAccountsDialog.get_local_meta_account_cache",
                      [this, id] { return store_.get_local_meta_account_cache(id); });
  // The read-back shows that the consent was really stored. A payload with id 0 saved as 12 has
  // row 12 deleted again when it was not.
  if (!back.ok || !back.data || !has_current_local_meta_consent(*back.data)) {
    // A new account goes again; one that existed before keeps what it had.
    if (to_int_or(payload.value("id", Json(0)), 0) <= 0)
      (void)capture("TradeAccountsDialog.delete_local_meta_account_cache",
                    [this, id] { return store_.delete_local_meta_account_cache(id); });
    lm_status_->setText(QString::fromUtf8(kReceiptNotCurrent));
    _local_meta_warning(QString::fromUtf8(kReceiptNotCurrent));
    return false;
  }
  // Taken from the row read back, so the trace names the receipt that is stored and not merely the
  // one that was sent.
  const Json receipt = back.data->value(LOCAL_META_CONSENT_STORAGE_KEY, Json::object());
  local_meta_trace(
      "ui_test_add_saved",
      Json{{"account_id", id},
           {"account_number", number},
           {"terminal_path", payload.value("terminal_path", Json(""))},
           {"consent_receipt_id", receipt.is_object() ? receipt.value("receipt_id", Json()) : Json()},
           {"consent_document_version",
            receipt.is_object() ? receipt.value("document_version", Json()) : Json()}});
  // Set before the reload, which uses it to find and select the row of the account just saved.
  current_local_meta_account_id_ = id;
  _reload_local_meta_accounts();
  emit accounts_changed();
  // Placed after the reload, because selecting a row there writes its own status text and would
  // replace this one.
  lm_status_->setText(QString::fromUtf8(kPassed));
  // Emitted while the lock is still held and after the list change was announced, so a listener
  // hears of a new account before it is asked to select it. The result handler then checks whether
  // the window took the lock.
  emit selection_requested(to_qstring(make_local_meta_account_key(id)));
  accept();
  return true;
}

// ---- select and delete

void TradeAccountsDialog::_select_local_meta_account_from_dialog() {
  // Connects without a test: only the saved account's key is sent and the dialog closes. Edits in
  // the form are not saved by this.
  const long long id = current_local_meta_account_id_.value_or(0);
  if (id <= 0) return;
  emit selection_requested(to_qstring(make_local_meta_account_key(id)));
  accept();
}

void TradeAccountsDialog::_delete_local_meta_account() {
  const long long id = current_local_meta_account_id_.value_or(0);
  if (id <= 0) return;
  auto removed = capture("TradeAccountsDialog.delete_local_meta_account_cache",
                         [this, id] { return store_.delete_local_meta_account_cache(id); });
  // If the call failed or nothing was removed, the form and list stay as they are and no change is
  // announced.
  if (!removed.ok || !removed.data) return;
  // Cleared before the reload so that it does not look for the deleted account's row.
  current_local_meta_account_id_.reset();
  _reload_local_meta_accounts();
  emit accounts_changed();
}

}  // namespace vantrel
