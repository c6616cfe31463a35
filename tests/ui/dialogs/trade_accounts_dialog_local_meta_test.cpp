// The Darid-Izor tab of the trade-accounts dialog on a real store in a
// temporary HOME, with the simulated terminal as the process's terminal
// library and the runtime lock in a runtime folder of the test's own: the
// list and form, identity keys, Test & Add with its consent, save and
// selection, the refusals, a test held inside the terminal, and the main
// window as the host whose lock the test hands over.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/value_rules.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/consent.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/consent_answerer.h"
#include "support/lock_holder.h"
#include "support/main_window_test_access.h"
#include "support/message_box_answerer.h"
#include "support/modal_script.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"
#include "support/trade_accounts_dialog_signals.h"
#include "ui/accounts/darid_izor.h"
#include "ui/common/command_table.h"
#include "ui/dialogs/trade_accounts_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace trade_accounts_dialog_local_meta_test {

using test::BoxAnswerer;
using test::ConsentAnswerer;
using test::Emitted;

// Upper limit for the waits below, which return as soon as their condition holds, so a passing run
// never spends the full 15 seconds.
constexpr int WAIT_MS = 15000;
constexpr const char* kNewForm = "Enter terminal path and account no, then click Test & Add.";
// Expected twice in the held test: for Escape and for closing the window.
constexpr const char* kCloseRefused =
    "The Darid-Izor test is still running. Please wait for it to finish before closing this window.";
// Used when the window's own lock was taken before the test began. The status line and the message
// box must both carry this text.
constexpr const char* kOwnedHere =
    "Darid-Izor is already active or finishing another connection in this Vantrel instance. Select 'Only "
    "data from Vantrel servers' and wait for the current attempt to finish before testing an account.";
constexpr const char* kEpochRefused =
    "A previous Darid-Izor operation is still finishing. Please wait and try again.";
// In English: adding the account was cancelled, and accepting the risk statement is required to
// use Darid-Izor. Shown in the status line only, since declining opens no message box.
constexpr const char* kConsentDeclined =
    "افزودن حساب لغو شد؛ پذیرش بیانیه ریسک برای استفاده از Darid-Izor الزامی است.";

// Converts to UTF-8 so that a label compares directly with the constants above, the Persian one
// included.
std::string text(const QLabel* label) {
  return label->text().toStdString();
}

// Finds the row by the id kept under Qt::UserRole, so the tests need not assume how the store
// orders accounts. An id that is not listed gives -1, which as a current row means no selection.
int row_of(const QListWidget* list, long long id) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->data(Qt::UserRole).toLongLong() == id) return i;
  return -1;
}

// The counterpart of test::accept_statement, for the one refusal case in which the user says no to
// the risk statement.
void decline_statement(LocalMetaConsentDialog& dialog) {
  dialog.reject_button()->click();
}

// Shared ground for the tab's tests. The terminal and the main window are made only when a test
// first asks for them, so a test can also run the dialog with no window behind it. TearDown takes
// things down in a fixed order, because worker threads and the window may still use the terminal
// and the store.
class LocalMetaTabTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(runtime_dir_.isValid());
    ASSERT_TRUE(terminal_dir_.isValid());
    terminal_path_ = test::make_terminal_file(terminal_dir_.path());
    test::detach_terminal_for_test();
  }

  void TearDown() override {
    // A test that stopped at a failed ASSERT may have left a worker blocked in initialize. Without
    // this release the wait for background threads below would run into its time limit.
    if (terminal_) terminal_->release("initialize");
    // The window refers to the store, so it has to go before TempStoreTest::TearDown.
    window_.reset();
    // Waits for the threads before the terminal library is swapped back and the store is torn
    // down.
    EXPECT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, WAIT_MS));
    // The wait above returns without processing events when the count is already zero, so objects
    // passed to deleteLater are deleted here, while the store still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // previous_ is set only when terminal() ran. Restoring it keeps this test's terminal from
    // being the process's library in the next test.
    if (terminal_) (void)install_mt5_terminal_library(previous_);
    TempStoreTest::TearDown();
  }

  // The terminal keeps the logins given and is logged in to the first.
  SimulatedMt5Terminal& terminal(const std::vector<long long>& logins = {5001}) {
    // The logins count only on the first call. After terminal({5001, 5002}), a plain terminal()
    // returns that same object and ignores its default of 5001.
    if (!terminal_) {
      Json accounts = Json::array();
      for (long long login : logins) accounts.push_back(Json{{"login", login}, {"server", "Broker-Demo"}});
      terminal_ = std::make_shared<SimulatedMt5Terminal>(Json{{"accounts", accounts}}, system_clock());
      previous_ = install_mt5_terminal_library(terminal_);
    }
    return *terminal_;
  }

  // Made on first use and kept until TearDown, so repeated calls give the same window and
  // therefore the same runtime lock.
  MainWindow& window() {
    if (!window_) window_ = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    return *window_;
  }

  // Saves an account at the fixture's terminal path and returns its id. Fields in extra are copied
  // last and so replace the defaults. ASSERT cannot be used in a function that returns a value, so
  // a failed save is recorded by EXPECT and gives 0.
  long long store_account(const std::string& number, Json extra = Json::object()) {
    Json record{{"terminal_path", terminal_path_}, {"account_number", number}};
    for (auto it = extra.begin(); it != extra.end(); ++it) record[it.key()] = it.value();
    const std::optional<qint64> id = store->upsert_local_meta_account_cache(record);
    EXPECT_TRUE(id.has_value());
    return id.value_or(0);
  }

  // Asks for 1000, well above the 201 accounts of the largest test, so that counts and id sets
  // cover the whole store.
  std::vector<Json> accounts() { return store->list_local_meta_accounts_cache(Json(1000)); }

  // A set, so comparisons do not depend on the order in which the store returns its rows.
  std::set<long long> account_ids() {
    std::set<long long> out;
    for (const Json& record : accounts()) out.insert(to_int_or(record.value("id", Json(0)), 0));
    return out;
  }

  // An unknown id gives an empty object, on which value() with a default still works, so the
  // caller's expectation fails instead of the lookup.
  Json account(long long id) {
    return store->get_local_meta_account_cache(id).value_or(Json::object());
  }

  // Passes the strings on exactly as given, with their spaces and quotes, because cleaning them is
  // the dialog's part and is what several tests check.
  static void type_form(TradeAccountsDialog& dialog, const std::string& path, const std::string& number) {
    dialog.local_meta_path_field()->setText(QString::fromStdString(path));
    dialog.local_meta_account_field()->setText(QString::fromStdString(number));
  }

  // Types the form, clicks Test & Add and waits until the test has ended.
  static bool test_and_add(TradeAccountsDialog& dialog, const std::string& path, const std::string& number) {
    type_form(dialog, path, number);
    // A result of true means only that the attempt has ended, not that it passed: a refusal also
    // leaves no active test and no worker. Callers check the outcome themselves, and must have
    // their consent and box answerers in place before this click.
    dialog.local_meta_test_button()->click();
    return QTest::qWaitFor(
        [&] { return !dialog.local_meta_test_is_active() && !dialog.local_meta_test_worker(); }, WAIT_MS);
  }

  // Declared before runtime_env_, whose initializer reads this path. Swapping the two would read a
  // folder that is not yet constructed.
  QTemporaryDir runtime_dir_;
  // Points the runtime lock at a folder of this test alone, so a running Vantrel or a test in
  // another process does not hold the same lock file.
  test::ScopedEnv runtime_env_{"XDG_RUNTIME_DIR", runtime_dir_.path().toStdString()};
  QTemporaryDir terminal_dir_;
  std::string terminal_path_;
  // Stays null until terminal() is called. The tests also use it directly to release a held call
  // or to see how many calls wait.
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  std::shared_ptr<const Mt5TerminalLibrary> previous_;
  std::unique_ptr<MainWindow> window_;
};

// Checks the pair of path and number by which the dialog decides that two entries are the same
// account. The path is resolved as far as the file system allows and then case-folded, and the
// number is trimmed.
TEST_F(LocalMetaTabTest, IdentityKeysFollowTheFileSystemAndFoldCase) {
  // The temporary folder may itself be reached through a link, so the expected keys start from its
  // canonical form.
  const QString dir = QFileInfo(terminal_dir_.path()).canonicalFilePath();
  ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("sub")));
  ASSERT_TRUE(QFile::link(QString::fromStdString(terminal_path_), dir + QStringLiteral("/link.exe")));
  // The folding covers the folder names too, because the temporary folder's generated name can
  // hold capital letters.
  const std::string base = QString(dir + QStringLiteral("/terminal64.exe")).toCaseFolded().toStdString();
  const std::string home = QFileInfo(QDir::homePath()).canonicalFilePath().toStdString();
  struct Case {
    const char* name;
    std::string path;
    std::string number;
    LocalMetaIdentityKey key;
  };
  const std::string d = dir.toStdString();
  // The quoted case has two quotes in front and one behind, so quotes need not balance to be
  // removed. Where the file is missing, dot segments are still cleaned: /Missing/../Gone/T.exe
  // becomes /gone/t.exe below the folder. An entry of nothing but quotes gives an empty path.
  const std::vector<Case> cases = {
      {"as written", terminal_path_, "5001", {base, "5001"}},
      {"white space and quotes", "  \"\"" + terminal_path_ + "\" ", " 5001\t", {base, "5001"}},
      {"dot segments", d + "/./sub/../terminal64.exe", "5001", {base, "5001"}},
      {"a link", d + "/link.exe", "5001", {base, "5001"}},
      {"other letter case", d + "/TERMINAL64.EXE", "5001", {base, "5001"}},
      {"missing tail cleaned",
       d + "/Missing/../Gone/T.exe",
       "7",
       {QString::fromStdString(d + "/gone/t.exe").toCaseFolded().toStdString(), "7"}},
      {"home mark",
       "~/MT5/terminal.exe",
       "1",
       {QString::fromStdString(home + "/mt5/terminal.exe").toCaseFolded().toStdString(), "1"}},
      {"only quotes", "\"\"", "1", {"", "1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TradeAccountsDialog::local_meta_identity_key(c.path, c.number), c.key);
  }
}

TEST_F(LocalMetaTabTest, TheFormFollowsTheListAndSelectAndDeleteActOnTheShownAccount) {
  // One account with a stored result and error, and one without either, because the status line is
  // worded differently for the two.
  const long long failed =
      store_account("5001", Json{{"connection_status", "failed"}, {"last_error", "Terminal gone"}});
  const long long plain = store_account("5002", Json{{"login", "5002"}});
  // Has to exist before any click that opens a message box, since such a box blocks the click
  // until it is answered.
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
  Emitted emitted(dialog);
  QListWidget* list = dialog.local_meta_list();
  EXPECT_EQ(list->objectName(), "localMetaAccountsList");
  EXPECT_EQ(dialog.tabs()->tabText(TRADE_ACCOUNTS_TAB_LOCAL_META), "Darid-Izor");
  // In a button's text a single ampersand marks a shortcut key, so the visible "Test & Add" is
  // written with two.
  EXPECT_EQ(dialog.local_meta_test_button()->text(), "Test && Add");
  ASSERT_EQ(list->count(), 2);
  EXPECT_EQ(list->currentRow(), 0) << "the first row is shown";

  list->setCurrentRow(row_of(list, failed));
  EXPECT_EQ(dialog.local_meta_path_field()->text().toStdString(), terminal_path_);
  EXPECT_EQ(dialog.local_meta_account_field()->text(), "5001");
  // Joined from the stored connection_status and last_error. With no error the text ends after the
  // status, as the held test shows with "Last status: connected".
  EXPECT_EQ(text(dialog.local_meta_status()), "Last status: failed - Terminal gone");
  EXPECT_TRUE(dialog.local_meta_select_button()->isEnabled());
  EXPECT_TRUE(dialog.local_meta_delete_button()->isEnabled());
  list->setCurrentRow(row_of(list, plain));
  EXPECT_EQ(text(dialog.local_meta_status()),
            "Saved locally. Click Select This Account to connect, or Test & Add to verify again.");

  // New detaches the form from the stored account while the list keeps its current row. Select and
  // Delete are therefore disabled although a row is still highlighted.
  dialog.local_meta_new_button()->click();
  EXPECT_TRUE(dialog.local_meta_path_field()->text().isEmpty());
  EXPECT_TRUE(dialog.local_meta_account_field()->text().isEmpty());
  EXPECT_EQ(text(dialog.local_meta_status()), kNewForm);
  EXPECT_FALSE(dialog.local_meta_select_button()->isEnabled());
  EXPECT_FALSE(dialog.local_meta_delete_button()->isEnabled());
  EXPECT_EQ(list->currentRow(), row_of(list, plain)) << "New leaves the list alone";

  struct Invalid {
    std::string path;
    std::string number;
    const char* box;
  };
  // The second path is not empty as typed but becomes so once spaces and quotes are removed, so
  // the check has to work on the cleaned value. The same goes for a number made of spaces.
  for (const Invalid& c : std::vector<Invalid>{{"", "5001", "MetaTrader executable path is required."},
                                               {" \"\" ", "5001", "MetaTrader executable path is required."},
                                               {terminal_path_, "   ", "Account no is required."}}) {
    SCOPED_TRACE(c.box);
    const std::size_t before = boxes.seen.size();
    type_form(dialog, c.path, c.number);
    // No wait is needed: the check runs inside the click, which returns once the box is answered,
    // and no worker is started.
    dialog.local_meta_test_button()->click();
    ASSERT_EQ(boxes.seen.size(), before + 1);
    EXPECT_EQ(boxes.seen.back().title, "Darid-Izor");
    EXPECT_EQ(boxes.seen.back().text, c.box);
    EXPECT_EQ(dialog.local_meta_test_worker(), nullptr);
    EXPECT_EQ(text(dialog.local_meta_status()), kNewForm) << "the status line is left alone";
  }
  EXPECT_FALSE(terminal_) << "no test reached a terminal";

  dialog.show();
  // The list still stands on the plain account after New, so this is a real change of row and
  // binds the form to a stored account again.
  list->setCurrentRow(row_of(list, failed));
  dialog.local_meta_select_button()->click();
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"darid-izor:local:" + std::to_string(failed)}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);

  // Selecting accepted and hid the dialog, so it is shown again for the deletions.
  dialog.show();
  list->setCurrentRow(row_of(list, plain));
  dialog.local_meta_delete_button()->click();
  EXPECT_EQ(account_ids(), (std::set<long long>{failed}));
  ASSERT_EQ(list->count(), 1);
  // No row is chosen first. After the first deletion the dialog shows the remaining account by
  // itself, and this click deletes that one.
  dialog.local_meta_delete_button()->click();
  EXPECT_TRUE(accounts().empty());
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(text(dialog.local_meta_status()), kNewForm);
  EXPECT_FALSE(dialog.local_meta_delete_button()->isEnabled());
  // One entry from the selection and one "changed" for each of the two deletions.
  EXPECT_EQ(emitted.order.size(), 3u);
  EXPECT_EQ(emitted.order[1], "changed");
  EXPECT_EQ(emitted.order[2], "changed");
}

// Browse opens the file dialog at the typed path, trimmed; cancelling it
// leaves the path as typed.
TEST_F(LocalMetaTabTest, BrowseOpensAtTheTypedPath) {
  TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
  dialog.show();
  const QString folder = QFileInfo(QString::fromStdString(terminal_path_)).absolutePath();
  // Two spaces on each side tell trimming for the lookup apart from changing the field, which must
  // keep them.
  const QString typed = QStringLiteral("  ") + folder + QStringLiteral("  ");
  dialog.local_meta_path_field()->setText(typed);
  QString title;
  QStringList filters;
  QString directory;
  // Set up before the click, because the click does not return while the file dialog is open. The
  // step gives false until the file dialog is the active modal widget, then reads it and cancels
  // it.
  test::ModalScript script({[&] {
    auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!files) return false;
    // Copied out here and compared after the click, when the file dialog is no longer open.
    title = files->windowTitle();
    filters = files->nameFilters();
    directory = files->directory().absolutePath();
    files->reject();
    return true;
  }});
  dialog.local_meta_browse_button()->click();
  ASSERT_TRUE(script.done());
  EXPECT_EQ(title, "Select MetaTrader executable");
  EXPECT_EQ(filters, (QStringList{"MetaTrader executable (terminal64.exe terminal.exe *.exe)",
                                  "Executable (*.exe)", "All files (*)"}));
  // Both sides are made canonical, since the file dialog may report the temporary folder through a
  // different link.
  EXPECT_EQ(QFileInfo(directory).canonicalFilePath(), QFileInfo(folder).canonicalFilePath());
  EXPECT_EQ(dialog.local_meta_path_field()->text(), typed);
}

// Without a window the dialog makes a lock of its own at its first test,
// keeps it for the next and releases it after each result.
TEST_F(LocalMetaTabTest, TestAndAddWithoutAWindowSavesWithConsentUnderItsOwnLock) {
  // With the default logins the terminal is on 5001, the number tested below.
  terminal();
  ConsentAnswerer consent(test::accept_statement);
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
  Emitted emitted(dialog);
  dialog.show();
  EXPECT_EQ(dialog.tabs()->currentIndex(), TRADE_ACCOUNTS_TAB_LOCAL_META);
  EXPECT_EQ(dialog.own_local_meta_runtime_lock(), nullptr);

  // Quotes and spaces are typed on purpose: the saved record must hold the bare path and number,
  // and the display name is built from the number and the file name.
  ASSERT_TRUE(test_and_add(dialog, " \"" + terminal_path_ + "\" ", " 5001 "));
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(consent.runs, 1);
  ASSERT_EQ(accounts().size(), 1u);
  const Json saved = accounts()[0];
  const long long id = to_int_or(saved.value("id", Json(0)), 0);
  EXPECT_EQ(saved.value("display_name", std::string()), "Darid-Izor 5001 / terminal64.exe");
  EXPECT_EQ(saved.value("terminal_path", std::string()), terminal_path_);
  EXPECT_EQ(to_text(saved.value("account_number", Json())), "5001");
  EXPECT_EQ(saved.value("connection_status", std::string()), "connected");
  EXPECT_EQ(saved.value("server_name", std::string()), "Broker-Demo");
  EXPECT_TRUE(has_current_local_meta_consent(saved));
  // "changed" comes before the selection, so a listener can reload the accounts before it is asked
  // to select the new id.
  EXPECT_EQ(emitted.order, (std::vector<std::string>{"changed", "darid-izor:local:" + std::to_string(id)}));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(dialog.isVisible());
  LocalMetaRuntimeLock* own = dialog.own_local_meta_runtime_lock();
  ASSERT_NE(own, nullptr);
  // The lock object is kept but no longer owned, so the next test can use the same object without
  // blocking anyone in between.
  EXPECT_FALSE(own->owned());

  // The saved account is the form now; its receipt is current, so no consent.
  dialog.show();
  EXPECT_EQ(dialog.local_meta_path_field()->text().toStdString(), terminal_path_);
  ASSERT_TRUE(test_and_add(dialog, terminal_path_, "5001"));
  // Still 1: the receipt saved by the first test was accepted, and the statement was not shown
  // again.
  EXPECT_EQ(consent.runs, 1);
  EXPECT_EQ(account_ids(), (std::set<long long>{id}));
  EXPECT_EQ(dialog.own_local_meta_runtime_lock(), own);
  EXPECT_FALSE(own->owned());
  EXPECT_EQ(emitted.order.size(), 4u);
  // A second lock object asks for the lock itself and does not rely on what the dialog's object
  // reports. The 0.0 means it does not wait, so a lock still held would fail at once.
  LocalMetaRuntimeLock other;
  EXPECT_TRUE(other.try_acquire(0.0)) << "nothing holds the lock after the test";
  other.release();
}

TEST_F(LocalMetaTabTest, TheSameAccountWrittenOtherwiseUpdatesItsIdAndAnotherNumberAddsOne) {
  // The last case tests 5002 while the terminal is on 5001, so the terminal has to keep both
  // logins for that case to pass.
  terminal({5001, 5002});
  const QString dir = QFileInfo(terminal_dir_.path()).canonicalFilePath();
  ASSERT_TRUE(QDir(dir).mkdir(QStringLiteral("sub")));
  // Another file on this file system; one file where letter case does not count.
  ASSERT_TRUE(QFile::copy(QString::fromStdString(terminal_path_), dir + QStringLiteral("/TERMINAL64.EXE")));
  ConsentAnswerer consent(test::accept_statement);
  BoxAnswerer boxes;
  struct Case {
    const char* name;
    std::string path;
    std::string number;
    // When false, New is not clicked and the form still belongs to the stored 5001 account. That
    // is the case where saving could wrongly overwrite the shown account.
    bool from_new_form;
    bool same_id;
  };
  const std::string d = dir.toStdString();
  // Three spellings of one identity must update the stored id. The last case changes only the
  // number, which makes a new identity even though the form started from a stored account.
  const std::vector<Case> cases = {
      {"other letter case", d + "/TERMINAL64.EXE", "5001", true, true},
      {"quoted", "\"" + terminal_path_ + "\"", "5001", true, true},
      {"a dot segment", d + "/sub/../terminal64.exe", "5001", true, true},
      {"the shown account with another number", terminal_path_, "5002", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a single account. account_ids() returns a set of its own, so deleting
    // from the store does not disturb the loop.
    for (long long id : account_ids()) store->delete_local_meta_account_cache(id);
    // Stored before the dialog is built, so that the dialog lists it and shows it as its first
    // row.
    const long long base = store_account("5001");
    TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
    if (c.from_new_form) dialog.local_meta_new_button()->click();
    ASSERT_TRUE(test_and_add(dialog, c.path, c.number));
    EXPECT_TRUE(boxes.seen.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const std::set<long long> ids = account_ids();
    if (c.same_id) {
      EXPECT_EQ(ids, (std::set<long long>{base}));
    } else {
      ASSERT_EQ(ids.size(), 2u);
      EXPECT_EQ(to_text(account(base).value("account_number", Json())), "5001") << "the shown account stays";
      EXPECT_NE(account(base).value("connection_status", std::string()), "connected")
          << "the shown account stays";
    }
    for (long long id : ids) {
      // Picks the tested account: the base when the id is kept, otherwise the one that is not the
      // base. In the last case the base is skipped, as it was never tested.
      if (id != base || c.same_id) {
        EXPECT_TRUE(has_current_local_meta_consent(account(id))) << "the tested account has a receipt";
      }
    }
  }
}

// Beyond the 200 rows the list shows, an account saved with the form's
// identity is still found and updated rather than added again.
TEST_F(LocalMetaTabTest, TheListShows200AccountsWhileDuplicatesAreFoundAmong500) {
  // Numbers 7000 to 7200, one account more than the list shows.
  for (int i = 0; i < 201; ++i) store_account(std::to_string(7000 + i));
  TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
  ASSERT_EQ(dialog.local_meta_list()->count(), 200);
  std::set<long long> listed;
  for (int i = 0; i < 200; ++i)
    listed.insert(dialog.local_meta_list()->item(i)->data(Qt::UserRole).toLongLong());
  // Exactly one of the 201 ids is missing from the 200 rows. Looking for it avoids assuming which
  // end of the order is cut off.
  long long hidden = 0;
  for (long long id : account_ids())
    if (!listed.count(id)) hidden = id;
  ASSERT_GT(hidden, 0);
  const std::string number = to_text(account(hidden).value("account_number", Json()));
  // Made only now, because the terminal has to be logged in to the hidden account's number and
  // that was not known before.
  terminal({std::stoll(number)});
  ConsentAnswerer consent(test::accept_statement);
  dialog.local_meta_new_button()->click();
  ASSERT_TRUE(test_and_add(dialog, terminal_path_, number));
  // A missed duplicate would make this 202.
  EXPECT_EQ(account_ids().size(), 201u);
  EXPECT_TRUE(has_current_local_meta_consent(account(hidden)));
}

// Each refusal leaves the dialog open, saves nothing and leaves the
// window's lock as it found it (or released, once the tab took it).
TEST_F(LocalMetaTabTest, RefusalsOfTestAndAddUnderTheWindow) {
  // Only 5002 is kept, so the case that asks for 5001 fails in the terminal itself.
  terminal({5002});
  MainWindow& w = window();
  LocalMetaRuntimeLock* lock = w.darid_izor()->runtime_lock();
  ASSERT_NE(lock, nullptr);
  // These two live outside the loop so that a case's arrange step can fill them and they last
  // until the end of that case.
  std::unique_ptr<test::LockHolder> holder;
  std::unique_ptr<LocalMetaActivityToken> inside;
  struct Case {
    const char* name;
    std::string number;
    std::function<void()> arrange;
    std::string status;  // a trailing "*" matches a prefix
    std::string box;     // empty: no box
    bool window_owns_after;
    // True for the refusals over the lock, which come before the dialog touches the activity
    // epoch.
    bool epoch_untouched;
    std::function<void(LocalMetaConsentDialog&)> consent;
  };
  // The cases run from the earliest refusal to the latest: the lock in this window, the lock
  // elsewhere, an unfinished epoch, the terminal, and last the consent. From the third on the tab
  // has already taken the lock and must give it back.
  const std::vector<Case> cases = {
      {"the window owns the lock", "5002", [&] { ASSERT_TRUE(lock->try_acquire(0.0)); }, kOwnedHere,
       kOwnedHere, true, true, test::accept_statement},
      {"another process holds it", "5002",
       [&] {
         // Holds the lock file under the default name, the one the window's lock competes for,
         // which makes the refusal report "busy".
         holder =
             std::make_unique<test::LockHolder>(local_meta_lock_file_path(DEFAULT_LOCAL_META_MUTEX_NAME));
         ASSERT_TRUE(holder->holding());
       },
       std::string(
           "Darid-Izor is already in use by another Vantrel instance. Close or disconnect that Darid-Izor "
           "session before Test & Add. (mutex_reason=busy)"),
       std::string(
           "Darid-Izor is already in use by another Vantrel instance. Close or disconnect that Darid-Izor "
           "session before Test & Add. (mutex_reason=busy)"),
       false, true, test::accept_statement},
      {"an older epoch's call is still inside", "5002",
       [&] {
         // The token has to be taken while its epoch is current. Quiescing afterwards closes the
         // epoch with the token still inside, and that lasts until inside is reset.
         inside = begin_local_meta_activity(Json(resume_local_meta_activity()));
         ASSERT_NE(inside, nullptr);
         (void)quiesce_local_meta_activity();
       },
       kEpochRefused, kEpochRefused, false, false, test::accept_statement},
      {"the terminal is on another account", "5001", [] {}, "Darid-Izor test failed: *",
       "Could not connect to the local MetaTrader terminal.\n\n*", false, false, test::accept_statement},
      {"consent declined", "5002", [] {}, kConsentDeclined, "", false, false, decline_statement},
  };
  // With a trailing star only the text before it has to match at the start: "Darid-Izor test
  // failed: *" compares 24 characters and leaves the reason open. Without a star the texts must be
  // equal.
  const auto matches = [](const std::string& seen, const std::string& wanted) {
    if (!wanted.empty() && wanted.back() == '*')
      return seen.rfind(wanted.substr(0, wanted.size() - 1), 0) == 0;
    return seen == wanted;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConsentAnswerer consent(c.consent);
    BoxAnswerer boxes;
    c.arrange();
    // Read after arrange, because the epoch case moves the epoch itself.
    const qint64 epoch_before = current_local_meta_activity_epoch();
    // With the window as parent the dialog uses the window's lock and makes none of its own.
    TradeAccountsDialog dialog(*store, &w, "darid-izor");
    dialog.show();
    ASSERT_TRUE(test_and_add(dialog, terminal_path_, c.number));
    EXPECT_TRUE(matches(text(dialog.local_meta_status()), c.status)) << text(dialog.local_meta_status());
    if (c.box.empty()) {
      EXPECT_TRUE(boxes.seen.empty());
    } else {
      ASSERT_EQ(boxes.seen.size(), 1u);
      EXPECT_EQ(boxes.seen[0].title, "Darid-Izor");
      EXPECT_TRUE(matches(boxes.seen[0].text.toStdString(), c.box)) << boxes.seen[0].text.toStdString();
    }
    if (c.epoch_untouched) { EXPECT_EQ(current_local_meta_activity_epoch(), epoch_before); }
    EXPECT_EQ(lock->owned(), c.window_owns_after);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.local_meta_test_button()->isEnabled());
    EXPECT_TRUE(dialog.local_meta_close_button()->isEnabled());
    EXPECT_TRUE(accounts().empty());
    EXPECT_EQ(dialog.own_local_meta_runtime_lock(), nullptr) << "the window's lock was the one used";
    // Undoes each kind of arrangement whatever the case was, so the next one starts with a free
    // lock and no call inside.
    lock->release();
    holder.reset();
    inside.reset();
  }
}

TEST_F(LocalMetaTabTest, ATestHeldInTheTerminalKeepsTheDialogOpen) {
  const long long first = store_account("6001");
  const long long second = store_account("6002", Json{{"connection_status", "connected"}});
  // Set before the click, so the worker stops inside initialize while the GUI thread carries on
  // with the checks.
  terminal().hold("initialize");
  ConsentAnswerer consent(test::accept_statement);
  BoxAnswerer boxes;
  TradeAccountsDialog dialog(*store, nullptr, "darid-izor");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  // Puts the list on the first account before New, so choosing the second one later is a real
  // change of row.
  dialog.local_meta_list()->setCurrentRow(row_of(dialog.local_meta_list(), first));
  dialog.local_meta_new_button()->click();
  type_form(dialog, terminal_path_, "5001");
  dialog.local_meta_test_button()->click();
  // Waits until the call is really inside the terminal. From here until the release the test
  // cannot end, so the checks below do not race with it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return terminal_->waiting("initialize") > 0; }, WAIT_MS));
  EXPECT_TRUE(dialog.local_meta_test_is_active());
  EXPECT_EQ(text(dialog.local_meta_status()), "Testing local MetaTrader connection...");
  EXPECT_FALSE(dialog.local_meta_close_button()->isEnabled());
  EXPECT_FALSE(dialog.local_meta_test_button()->isEnabled());

  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(text(dialog.local_meta_status()), kCloseRefused);
  // Emptied so that the next refusal has to write the message again. Escape and close() reach the
  // dialog by different ways, and both must be refused.
  dialog.local_meta_status()->clear();
  EXPECT_FALSE(dialog.close()) << "the window's close button is refused too";
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(text(dialog.local_meta_status()), kCloseRefused);

  // The list stays usable during a test: the form follows the new row, and Select and Delete act
  // on it.
  dialog.local_meta_list()->setCurrentRow(row_of(dialog.local_meta_list(), second));
  EXPECT_EQ(dialog.local_meta_account_field()->text(), "6002");
  EXPECT_EQ(text(dialog.local_meta_status()), "Last status: connected");
  EXPECT_TRUE(dialog.local_meta_select_button()->isEnabled());
  EXPECT_TRUE(dialog.local_meta_delete_button()->isEnabled());

  terminal_->release("initialize");
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return !dialog.local_meta_test_is_active() && !dialog.local_meta_test_worker(); }, WAIT_MS));
  EXPECT_TRUE(boxes.seen.empty());
  // The form showed 6002 when the test ended, yet 5001 was added. The running test keeps the
  // values it started with; using the form's would have left two accounts.
  EXPECT_EQ(account_ids().size(), 3u) << "the tested account was added";
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// The main window's menu entry opens the dialog on this tab; a passed test
// saves the account, asks the window to select it and closes, and the
// window connects it under the very lock the test took.
TEST_F(LocalMetaTabTest, TheMenuEntryTestsAddsAndHandsTheLockToTheWindow) {
  terminal();
  MainWindow& w = window();
  LocalMetaRuntimeLock* lock = w.darid_izor()->runtime_lock();
  ASSERT_NE(lock, nullptr);
  QAction* entry = w.menus().action(CommandId::OpenDaridIzorAccounts);
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->isEnabled());
  ConsentAnswerer consent(test::accept_statement);
  BoxAnswerer boxes;
  bool seen_owned = false;
  bool lost_after_owned = false;
  // With an interval of 0 it fires whenever the event loop has nothing else to do, also within the
  // dialog's modal loop, and so watches the lock throughout the handover.
  QTimer sampler;
  sampler.setInterval(0);
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    // Not owning the lock counts as a loss only after it was owned once, since before the test
    // takes it the lock is free.
    if (lock->owned()) {
      seen_owned = true;
    } else if (seen_owned) {
      lost_after_owned = true;
    }
  });
  // Turns null when the dialog is deleted, which the wait near the end relies on.
  QPointer<TradeAccountsDialog> dialog;
  std::unique_ptr<Emitted> emitted;
  int tab_when_open = -1;
  // Prepared before the menu entry is triggered, because the trigger blocks until the dialog
  // closes. The recorder is attached here, as soon as the dialog exists and before the click, so
  // no signal is missed.
  test::ModalScript script({[&] {
    dialog = qobject_cast<TradeAccountsDialog*>(QApplication::activeModalWidget());
    if (!dialog) return false;
    tab_when_open = dialog->tabs()->currentIndex();
    emitted = std::make_unique<Emitted>(*dialog);
    type_form(*dialog, terminal_path_, "5001");
    sampler.start();
    QTest::mouseClick(dialog->local_meta_test_button(), Qt::LeftButton);
    return true;
  }});
  entry->trigger();  // modal until the passed test accepts the dialog
  ASSERT_TRUE(script.done());
  // Read right after the trigger returns, before more events run, to show that the window had
  // begun to connect by the time the dialog closed. Connecting goes on by itself, so either state
  // is accepted.
  const std::string state_at_close = w.darid_izor()->connection_state();
  const bool owned_at_close = lock->owned();
  sampler.stop();

  EXPECT_EQ(tab_when_open, TRADE_ACCOUNTS_TAB_LOCAL_META);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(consent.runs, 1);
  ASSERT_EQ(accounts().size(), 1u);
  const Json saved = accounts()[0];
  const long long id = to_int_or(saved.value("id", Json(0)), 0);
  const std::string key = "darid-izor:local:" + std::to_string(id);
  EXPECT_EQ(saved.value("display_name", std::string()), "Darid-Izor 5001 / terminal64.exe");
  EXPECT_TRUE(has_current_local_meta_consent(saved));
  ASSERT_TRUE(emitted);
  EXPECT_EQ(emitted->order, (std::vector<std::string>{"changed", key}));
  EXPECT_TRUE(state_at_close == "connecting" || state_at_close == "connected") << state_at_close;
  EXPECT_TRUE(owned_at_close);
  EXPECT_TRUE(seen_owned);
  EXPECT_FALSE(lost_after_owned) << "the lock was released and taken again in between";
  EXPECT_EQ(w.persisted_trade_account().key, key);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog; }, WAIT_MS)) << "the closed dialog goes";
  // Lets the connection attempt finish, whatever its result, before TearDown destroys the window.
  EXPECT_TRUE(QTest::qWaitFor([&] { return w.darid_izor()->connection_state() != "connecting"; }, WAIT_MS));
}

// Screenshots of the tab over the window, in both themes, under build/screenshots.
TEST_F(LocalMetaTabTest, ScreenshotsOfTheTab) {
  store_account(
      "5001", Json{{"connection_status", "connected"}, {"display_name", "Darid-Izor 5001 / terminal64.exe"}});
  store_account("5002", Json{{"connection_status", "failed"},
                             {"last_error", "MetaTrader is logged into account 5001, expected 5002."}});
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  MainWindow& w = window();
  // The dialog is built anew for each theme, after the theme is applied to the window.
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    w.theme_family().apply_theme(mode);
    w.resize(1280, 800);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    TradeAccountsDialog dialog(*store, &w, "darid-izor");
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    dialog.local_meta_list()->setCurrentRow(1);
    // Gives pending layout and paint events time to run before the picture is taken.
    QTest::qWait(100);
    const QString path = out + QStringLiteral("/trade_accounts_darid_izor_%1.png").arg(QLatin1String(mode));
    ASSERT_TRUE(dialog.grab().save(path));
    // Only checks that a file with content was written; the pictures are not compared with
    // anything.
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
}

}  // namespace trade_accounts_dialog_local_meta_test
}  // namespace vantrel
