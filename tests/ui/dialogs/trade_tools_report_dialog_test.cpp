// The trade-tools report on real database files: the demo broker's tables
// filled by the test, a store without them, a failing query, a folder whose
// name holds URI characters; file names and log tails; the dialog driven
// offscreen with a worker held on a locked database; the Help menu's entry
// on the real window.
#include "ui/accounts/trade_accounts.h"
#include "ui/dialogs/trade_tools_report_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/config.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/demo_engine_repo.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/settings/settings_dialogs.h"

namespace vantrel {
namespace trade_tools_report_dialog_test {

// Checks the trade-tools report from the bottom up: the collected JSON, the written file and its
// name, the log tails, then the dialog that runs these on a worker thread, and last the Help menu
// entry. The lower tests call the collecting and writing functions directly and pass this fixed
// time in place of the clock, which makes time stamps predictable. Dialog tests click the real
// button and run the event loop until worker() is null again. Prompts and opened folders are
// recorded by fakes, so nothing waits for a user or reaches the desktop.
constexpr std::time_t NOW = 1767604353;  // 2026-01-05 09:12:33 UTC

// Creates missing parent folders and replaces earlier content. It returns void because ASSERT_TRUE
// needs that; a failed open leaves this helper but not the calling test.
void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A file that cannot be opened or parsed gives a null Json, so later comparisons fail instead of
// throwing here.
Json read_json_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Json();
  return parse_json(file.readAll().toStdString()).value_or(Json());
}

// Keeps the object's own order. The expected lists are in the order the report is written, not
// alphabetical, so moving a section fails the test.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

class TradeToolsReportTest : public test::TempStoreTest {
 protected:
  // The demo broker's own tables, then rows written straight into them.
  void make_demo_tables() { DemoRepo repo(DemoRepoOptions{config::db_file()}); }
  // Opens its own connection and closes it on return, so no lock or open transaction is left when
  // the report reads the file.
  void exec(const std::string& sql) {
    sqlite::Database db(config::db_file());
    db.exec(sql);
  }
};

TEST_F(TradeToolsReportTest, DemoTablesGiveDuplicateExitsMismatchesAndTheReconciliation) {
  make_demo_tables();
  // Position 5 is opened by deal 10 and left by deals 11 and 12, half the volume each, which makes
  // it the one duplicate exit group. Positions 8 and 9 have a single exit each, with volumes
  // chosen just inside and just outside the tolerance. The account balances are set to give
  // differences of 0, -50 and 10.
  exec(
      "INSERT INTO demo_deals(ticket, account_no, position_id, symbol, type, entry, reason, volume, price, "
      "profit, time, time_msc) VALUES "
      "(10, '1001', 5, 'EURUSD', 0, 0, 0, 1.0, 1.1, 0, 1, 1000),"
      "(11, '1001', 5, 'EURUSD', 1, 1, 4, 0.5, 1.09, 1.1234567, 2, 2000),"
      "(12, '1001', 5, 'EURUSD', 1, 1, 4, 0.5, 1.09, 2.0000001, 3, 3000),"
      "(13, '1001', 8, 'EURUSD', 1, 1, 0, 0.30000005, 1.09, 0, 3, 3000),"
      "(14, '1001', 9, 'EURUSD', 1, 1, 0, 0.3000002, 1.09, 0, 3, 3000);"
      "INSERT INTO demo_positions(ticket, account_no, symbol, type, volume, initial_volume, price_open, time, "
      "time_msc, time_update, time_update_msc, closed) VALUES "
      "(5, '1001', 'EURUSD', 0, 0.0, 1.0, 1.1, 1, 1000, 3, 3000, 1),"
      "(6, '1001', 'EURUSD', 0, 0.3, 0.3, 1.1, 1, 1000, 3, 3000, 1),"
      "(7, '1001', 'EURUSD', 0, 0.2, 0.2, 1.1, 1, 1000, 3, 3000, 0),"
      "(8, '1001', 'EURUSD', 0, 0.0, 0.3, 1.1, 1, 1000, 3, 3000, 1),"
      "(9, '1001', 'EURUSD', 0, 0.0, 0.3, 1.1, 1, 1000, 3, 3000, 1);"
      "INSERT INTO demo_account_state(account_no, balance, base_balance) VALUES "
      "('1001', 1003.123457, 1000), ('1002', 450, 500), ('1003', 110, 100);");

  const Json report = TradeToolsReportThread::_collect_report(config::db_file(), Json{{"a", 1}}, NOW);
  EXPECT_EQ(keys_of(report),
            (std::vector<std::string>{"kind", "generated_at", "app", "context", "db", "demo_account_state",
                                      "duplicate_exit_groups", "duplicate_sl_exit_groups", "last_demo_deals",
                                      "closed_position_exit_mismatches", "last_demo_positions",
                                      "balance_reconciliation", "last_demo_position_events",
                                      "last_demo_pending_orders", "chart_symbol_metadata"}));
  EXPECT_EQ(report["kind"], "trade-tools-report");
  EXPECT_EQ(report["generated_at"], NOW);
  EXPECT_EQ(report["app"]["version"], config::app_version().toStdString());
  EXPECT_EQ(report["context"], (Json{{"a", 1}}));
  EXPECT_EQ(report["db"]["exists"], true);

  for (const char* member : {"duplicate_exit_groups", "duplicate_sl_exit_groups"}) {
    ASSERT_EQ(report[member].size(), 1u) << member;
    const Json& group = report[member][0];
    EXPECT_EQ(group["position_id"], 5) << member;
    EXPECT_EQ(group["cnt"], 2) << member;
    // 1.1234567 + 2.0000001 is 3.1234568, which is rounded to six decimals.
    EXPECT_DOUBLE_EQ(group["profit_sum"].get<double>(), 3.123457) << member;
    // Deal 10 is missing here because its entry value is 0: it opened the position.
    EXPECT_EQ(group["tickets"], "11,12") << member;
    EXPECT_EQ(group["volumes"], "0.5,0.5") << member;
  }
  EXPECT_EQ(report["duplicate_exit_groups"][0]["reason"], 4);
  // The second list has no reason member, though it finds the same two deals.
  EXPECT_FALSE(report["duplicate_sl_exit_groups"][0].contains("reason"));

  // Position 5's exits make up its initial volume and 8's within 0.0000001;
  // 9's are 0.0000002 over, 6 has none, 7 is open. Newest ticket first.
  const Json& mismatches = report["closed_position_exit_mismatches"];
  ASSERT_EQ(mismatches.size(), 2u) << mismatches.dump();
  EXPECT_EQ(mismatches[0]["ticket"], 9);
  EXPECT_EQ(mismatches[0]["exit_count"], 1);
  EXPECT_EQ(mismatches[0]["exit_deals"], "14");
  EXPECT_EQ(mismatches[1]["ticket"], 6);
  // A position without exits must still be listed, with a count of 0 and an empty string rather
  // than being dropped or holding null.
  EXPECT_EQ(mismatches[1]["exit_count"], 0);
  EXPECT_EQ(mismatches[1]["exit_deals"], "");

  std::vector<std::string> accounts;
  for (const Json& row : report["balance_reconciliation"]) accounts.push_back(row["account_no"]);
  // Sorted by the size of the difference, whatever its sign. 1002 has 450 - 500 = -50, 1003 has
  // 110 - 100 = 10, and 1001 has 1003.123457 - 1000 - 3.123457 = 0.
  EXPECT_EQ(accounts, (std::vector<std::string>{"1002", "1003", "1001"}));
  EXPECT_DOUBLE_EQ(report["balance_reconciliation"][0]["delta"].get<double>(), -50.0);
  EXPECT_DOUBLE_EQ(report["balance_reconciliation"][2]["realized"].get<double>(), 3.123457);
  // Deals 11 to 14 are the exits; the opening deal 10 is not counted.
  EXPECT_EQ(report["balance_reconciliation"][2]["exit_deal_count"], 4);
  EXPECT_EQ(report["last_demo_deals"][0]["ticket"], 14);
  // The closed and the open positions are both listed, unlike in the mismatches, where open
  // position 7 is left out.
  EXPECT_EQ(report["last_demo_positions"].size(), 5u);
}

TEST_F(TradeToolsReportTest, WithoutDemoTablesOnlyTheStoreAndWithoutAFileNothing) {
  const Json report = TradeToolsReportThread::_collect_report(config::db_file(), Json::object(), NOW);
  // Sections whose table is absent are left out entirely, not written as empty lists.
  EXPECT_EQ(keys_of(report), (std::vector<std::string>{"kind", "generated_at", "app", "context", "db",
                                                       "chart_symbol_metadata"}));
  const Json& tables = report["db"]["tables"];
  EXPECT_NE(std::find(tables.begin(), tables.end(), Json("chart_symbol_metadata")), tables.end());
  EXPECT_TRUE(std::is_sorted(tables.begin(), tables.end()));

  const QString missing = home_path() + "/none/missing.sqlite";
  const Json nothing = TradeToolsReportThread::_collect_report(missing, Json::object(), NOW);
  EXPECT_EQ(keys_of(nothing), (std::vector<std::string>{"kind", "generated_at", "app", "context", "db"}));
  EXPECT_EQ(nothing["db"], (Json{{"path", missing.toStdString()}, {"exists", false}}));
  // Opening a missing SQLite file in the default mode would create it, so collecting a report must
  // not leave a new database behind.
  EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(TradeToolsReportTest, AFailedQueryIsItsErrorAndAFolderWithUriCharactersIsRead) {
  // In an SQLite URI, # starts the fragment, ? starts the query and %20 decodes to a space. Unless
  // the path is escaped, a different file would be opened.
  const QString path = home_path() + "/a#b?c/%20x.sqlite";
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
  {
    sqlite::Database db(path);
    // The table has no reason column, so the query that groups by it must fail while simpler ones
    // succeed. The blob holds A, B, the byte ff and C.
    db.exec(
        "CREATE TABLE demo_deals(ticket INTEGER PRIMARY KEY, account_no TEXT, position_id INTEGER, entry INTEGER,"
        " volume REAL, price REAL, profit REAL, note BLOB);"
        "INSERT INTO demo_deals VALUES(1, '7', 3, 1, 0.1, 1.5, 2.5, x'4142ff43');");
  }
  const Json report = TradeToolsReportThread::_collect_report(path, Json::object(), NOW);
  EXPECT_EQ(report["db"]["tables"], Json::array({"demo_deals"}));
  ASSERT_EQ(report["duplicate_exit_groups"].size(), 1u);
  // The error takes the place of the rows, as one object in the section's list, so the rest of the
  // report keeps its shape.
  const Json& failure = report["duplicate_exit_groups"][0];
  EXPECT_NE(failure["_query_error"].get<std::string>().find("reason"), std::string::npos) << failure.dump();
  // The failing statement is quoted, but cut to its first 240 characters.
  EXPECT_EQ(failure["_sql"].get<std::string>().size(), 240u);
  EXPECT_EQ(failure["_sql"].get<std::string>().rfind("SELECT account_no, position_id, entry, reason", 0), 0u);
  // The other queries of the table still run; a blob comes as its text.
  ASSERT_EQ(report["last_demo_deals"].size(), 1u);
  // The byte ff is not valid UTF-8 and is dropped, leaving "ABC".
  EXPECT_EQ(report["last_demo_deals"][0]["note"], "ABC");
  EXPECT_EQ(report["last_demo_deals"][0]["profit"], 2.5);
}

// A Qt message handler is a plain function and cannot capture, so the messages are kept in a
// global. The test clears it before installing the handler.
std::vector<std::string> g_warnings;
void keep_warning(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type == QtWarningMsg) g_warnings.push_back(text.toStdString());
}

// A file that is no database: the table counts as absent, and the log says
// which table and why.
TEST_F(TradeToolsReportTest, ATableCheckThatCannotReadTheFileSaysWhy) {
  const QString path = home_path() + "/not_a_database.sqlite";
  // SQLite reads the header at the first query rather than on opening, so the connection below is
  // made and the table check is what fails.
  write_file(path, QByteArray(4096, 'x'));
  sqlite::Database db(path);
  g_warnings.clear();
  const QtMessageHandler previous = qInstallMessageHandler(keep_warning);
  const bool found = _table_exists(db, "demo_deals");
  // The handler is process-wide, so the earlier one is put back before the expectations.
  qInstallMessageHandler(previous);
  EXPECT_FALSE(found);
  ASSERT_EQ(g_warnings.size(), 1u);
  EXPECT_NE(g_warnings[0].find("trade tools report: table demo_deals"), std::string::npos) << g_warnings[0];
  EXPECT_NE(g_warnings[0].find("not a database"), std::string::npos) << g_warnings[0];
}

TEST_F(TradeToolsReportTest, FileNamesFollowTheAccountAndTheSecond) {
  const QString folder = home_path() + "/reports";
  const auto write = [&](const Json& context) {
    Json report{{"kind", "trade-tools-report"}, {"context", context}};
    return TradeToolsReportThread::_write_report_file(report, folder, NOW);
  };
  // Formatted in local time, as the file name is, so the test does not depend on the machine's
  // time zone.
  const QString stamp = QDateTime::fromSecsSinceEpoch(NOW).toString("yyyyMMdd_HHmmss");
  // The number is preferred over the key. " 12/34 " is trimmed and the slash, which would split
  // the path, becomes an underscore.
  const QString numbered = write(Json{{"selected_trade_account", {{"account_no", " 12/34 "}, {"key", "k"}}}});
  EXPECT_EQ(QFileInfo(numbered).fileName(), "trade-tools-report_" + stamp + "_12_34.json");
  // An empty number falls back to the key, whose colons become underscores.
  const QString keyed = write(Json{{"selected_trade_account", {{"account_no", ""}, {"key", "vantrel:remote:9"}}}});
  EXPECT_EQ(QFileInfo(keyed).fileName(), "trade-tools-report_" + stamp + "_vantrel_remote_9.json");
  const QString bare = write(Json::object());
  EXPECT_EQ(QFileInfo(bare).fileName(), "trade-tools-report_" + stamp + ".json");
  // The same second and account: one file, the later report.
  (void)write(Json{{"selected_trade_account", {{"account_no", "12/34"}}}, {"again", true}});
  // Four writes leave three files: "12/34" and " 12/34 " give the same name within the same
  // second, so the last write replaced the first.
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 3);
  const Json written = read_json_file(numbered);
  EXPECT_EQ(written["context"]["again"], true);
  // The path and the note are added by the writer; the report passed in had neither.
  EXPECT_EQ(written["report_file"]["path"], numbered.toStdString());
  EXPECT_EQ(written["report_file"]["note"], "This file was generated locally. It was not sent automatically.");

  // Letters outside ASCII, digits, the hyphen and the underscore stay; the number sign is replaced
  // by an underscore.
  EXPECT_EQ(_trade_report_account_label(Json{{"selected_trade_account", {{"account_no", "Счёт-№7_x"}}}}),
            QStringLiteral("Счёт-_7_x"));
  // A label of 60 characters is cut to 40, which bounds the length of the file name.
  EXPECT_EQ(_trade_report_account_label(Json{{"selected_trade_account", {{"key", std::string(60, 'a')}}}}).size(),
            40);
}

TEST_F(TradeToolsReportTest, LogTailsAreWholeWhenShortAbsentWhenEmptyAndTheLastSixThousandCharacters) {
  const QString dir = home_path() + "/logs";
  write_file(dir + "/short.log", "one line\n");
  write_file(dir + "/empty.log", "");
  EXPECT_EQ(_read_text_tail(dir + "/short.log"), "one line\n");
  EXPECT_EQ(_read_text_tail(dir + "/empty.log"), "");
  EXPECT_EQ(_read_text_tail(dir + "/absent.log"), "");
  // A folder cannot be read as a file, so it gives the same empty text as a missing one.
  EXPECT_EQ(_read_text_tail(dir), "");

  QString ascii(7000, 'a');
  // Index 1000 is the first of the last 6000 characters in 7000. A tail one character short would
  // lose the b, and one too long would start with an a.
  ascii[1000] = 'b';
  write_file(dir + "/long.log", ascii.toUtf8());
  EXPECT_EQ(_read_text_tail(dir + "/long.log"), ascii.right(6000));
  // Three bytes a character and a seek that lands inside one.
  const QString euros = QString(10000, QChar(0x20AC)) + "z";
  write_file(dir + "/euro.log", euros.toUtf8());
  // The text is 30001 bytes long, and the tail must be 5999 euro signs and the z. The limit
  // therefore counts characters, not bytes, and no broken character may appear at the cut.
  EXPECT_EQ(_read_text_tail(dir + "/euro.log"), euros.right(6000));

  // In the report: a short log of the data folder's diagnosis logs, not the empty one.
  write_file(config::diag_dir() + "/startup_recovery.log", "recovered\n");
  write_file(config::diag_dir() + "/last_error.log", "");
  const Json report = TradeToolsReportThread::_collect_report(config::db_file(), Json::object(), NOW);
  ASSERT_TRUE(report.contains("log_tails"));
  // Each tail is stored under the full path of its log. The empty last_error.log gets no member at
  // all.
  EXPECT_EQ(report["log_tails"],
            (Json{{QDir(config::diag_dir()).filePath("startup_recovery.log").toStdString(), "recovered\n"}}));
}

// ---- the dialog

// Records the folders handed to the desktop.
class FolderOpener : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> opened;
 public Q_SLOTS:
  // QDesktopServices calls this by name, so it has to be a slot of a class with Q_OBJECT; that is
  // also why the file includes its own moc output at the end.
  void open(const QUrl& url) { opened.push_back(url); }
};

class TradeToolsReportDialogTest : public TradeToolsReportTest {
 protected:
  void SetUp() override {
    TradeToolsReportTest::SetUp();
    // Takes over file addresses for the whole process, so a finished report puts its folder into
    // opener.opened instead of starting a file manager.
    QDesktopServices::setUrlHandler("file", &opener, "open");
  }
  void TearDown() override {
    // Must happen while opener still exists, because the registration points at it.
    QDesktopServices::unsetUrlHandler("file");
    TradeToolsReportTest::TearDown();
  }
  bool wait_idle(TradeToolsReportDialog& dialog) {
    // Waiting runs the event loop, which the worker's signals need to reach the dialog. False
    // after 15 seconds means the worker never finished.
    return QTest::qWaitFor([&] { return dialog.worker() == nullptr; }, 15000);
  }

  FolderOpener opener;
  test::FakePrompts prompts;
};

TEST_F(TradeToolsReportDialogTest, WhileTheWorkerRunsOnlyOneStartsAndNothingClosesTheDialog) {
  // A database in rollback-journal mode held by an exclusive write keeps the
  // worker waiting on its busy time-out until the test lets go.
  const QString path = home_path() + "/held.sqlite";
  sqlite::Database holder(path);
  // The journal mode matters: in WAL mode a reader could go on beside the writer, and the worker
  // would finish before the checks below.
  holder.exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(x); BEGIN EXCLUSIVE; INSERT INTO t VALUES(1);");

  TradeToolsReportDialog dialog(path, Json::object(), &prompts);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  EXPECT_EQ(dialog.windowTitle(), "trade-tools-report");
  EXPECT_TRUE(dialog.collect_button()->isDefault());
  EXPECT_EQ(dialog.progress_bar()->value(), 0);
  dialog.collect_button()->click();
  // The first click has disabled the button, so this one must not start a second worker.
  dialog.collect_button()->click();
  EXPECT_EQ(dialog.workers_started(), 1);
  EXPECT_FALSE(dialog.collect_button()->isEnabled());
  EXPECT_FALSE(dialog.cancel_button()->isEnabled());
  // The bar stops at 8 while the worker waits for the lock, which shows it has begun but not yet
  // read the database.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.progress_bar()->value() == 8; }, 5000));
  EXPECT_EQ(dialog.status_label()->text(), "Collecting trade diagnostics...");

  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  dialog.close();
  EXPECT_TRUE(dialog.isVisible());
  // Neither attempt finished the dialog, so its result is still the initial 0.
  EXPECT_EQ(dialog.result(), 0);

  // Ends the exclusive lock. It has to come before the worker's busy time-out runs out, or the
  // queries would report a locked database.
  holder.exec("COMMIT");
  ASSERT_TRUE(wait_idle(dialog));
  // A finished report accepts the dialog without another click.
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(prompts.count("information"), 1);
  EXPECT_TRUE(prompts.asked.back().text.startsWith("Report file created.\n\n" + home_path()));
  EXPECT_TRUE(prompts.asked.back().text.endsWith(".json\n\nSend this file to support."));
  // The report folder is handed to the desktop once, although the button was clicked twice.
  ASSERT_EQ(opener.opened.size(), 1);
  EXPECT_EQ(opener.opened[0].toLocalFile(), QDir(config::data_dir()).filePath("trade_tools_reports"));
}

TEST_F(TradeToolsReportDialogTest, AnUnwritableFolderFailsAndASecondTryStartsANewWorker) {
  const QString folder = QDir(config::data_dir()).filePath("trade_tools_reports");
  // A plain file under the folder's name makes creating the folder fail whatever the user's rights
  // are, so the test also holds when run as an administrator.
  write_file(folder, "a file where the folder goes");

  TradeToolsReportDialog dialog(config::db_file(), Json::object(), &prompts);
  dialog.show();
  dialog.collect_button()->click();
  ASSERT_TRUE(wait_idle(dialog));
  EXPECT_EQ(dialog.status_label()->text(), "Failed.");
  ASSERT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(prompts.asked.back().title, "trade-tools-report");
  EXPECT_TRUE(prompts.asked.back().text.contains("report folder")) << prompts.asked.back().text.toStdString();
  EXPECT_TRUE(dialog.collect_button()->isEnabled());
  EXPECT_TRUE(dialog.cancel_button()->isEnabled());
  EXPECT_TRUE(dialog.isVisible());
  // Collecting had finished and writing failed, so the bar stays where it was, neither reset nor
  // filled.
  EXPECT_EQ(dialog.progress_bar()->value(), 78);

  // Clears the obstacle, so the same dialog can succeed on its second try.
  ASSERT_TRUE(QFile::remove(folder));
  dialog.collect_button()->click();
  // The count runs over the dialog's whole life, so 2 means a new worker rather than a restarted
  // one.
  EXPECT_EQ(dialog.workers_started(), 2);
  ASSERT_TRUE(wait_idle(dialog));
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_EQ(dialog.progress_bar()->value(), 100);
  EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), 1);
  // Just the successful try opened the folder.
  EXPECT_EQ(opener.opened.size(), 1);
}

// ---- the window's Help entry

TEST_F(TradeToolsReportDialogTest, TheHelpEntryWritesAReportWithoutTheRelayToken) {
  auto window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
  auto window_prompts = std::make_shared<test::FakePrompts>();
  window->set_prompts(window_prompts);
  // The session text joins a name and a token with "::". The report may carry the name, and the
  // checks below look for the token in the written file.
  window->trade_accounts().set_session(Json("relay-session::secret-relay-token"), "127.0.0.1", 9100, 0);
  (void)install_settings_dialogs(*window);

  QString written;
  // Stands in for the modal exec: it shows the dialog, runs a report to its end and returns the
  // result. The cast to a reference throws if the entry opens another kind of dialog.
  window_prompts->on_exec = [&](QDialog& shown) {
    auto& dialog = dynamic_cast<TradeToolsReportDialog&>(shown);
    dialog.show();
    dialog.collect_button()->click();
    (void)QTest::qWaitFor([&] { return dialog.worker() == nullptr; }, 15000);
    return dialog.result();
  };
  QAction* entry = window->menus().action(CommandId::TradeToolsReport);
  // Triggering a disabled action does nothing, so without this check a disabled entry would show
  // up later as a missing prompt.
  ASSERT_TRUE(entry->isEnabled());
  entry->trigger();
  ASSERT_EQ(window_prompts->count("information"), 1);
  const QStringList files =
      QDir(QDir(config::data_dir()).filePath("trade_tools_reports")).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(QDir(config::data_dir()).filePath("trade_tools_reports/" + files[0]));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  // Searches the raw bytes of the file, so the token is found under whatever member it might
  // appear.
  EXPECT_FALSE(text.contains("secret-relay-token"));
  const Json report = parse_json(text.toStdString()).value_or(Json());
  // The part before "::" is kept, so the report still tells which session was in use.
  EXPECT_EQ(report["context"]["mt5_proxy_session"], "relay-session");
  // The entry passes the path of the window's own store, not a path typed in by the user.
  EXPECT_EQ(report["db"]["path"], store->db_path().toStdString());
  // The window uses *store, so it is destroyed before the fixture's tear-down begins.
  window.reset();
}

}  // namespace trade_tools_report_dialog_test
}  // namespace vantrel

#include "trade_tools_report_dialog_test.moc"
