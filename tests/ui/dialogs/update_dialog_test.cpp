// The update dialog on its real buttons against a loopback HTTPS site whose
// certificate the test trusts: the check at opening, notes as plain text,
// download, staging into a started runner stand-in and the quit hook, the
// history window, and a close that cancels.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "core/config.h"
#include "core/general_settings.h"
#include "core/user_archives.h"
#include "storage/sqlite_store.h"
#include "support/loopback_http_server.h"
#include "support/message_box_answerer.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/dialogs/update_dialog.h"
#include "update/update_runner.h"

namespace vantrel {
namespace update_dialog_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;

// Gives 64 lowercase hex digits, the form in which package_manifest names the package's hash.
std::string hex_sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

// The archive is made by the program's own zip writer in a temporary folder and read back whole,
// and the folder goes away on return. A file that cannot be opened gives an empty string.
std::string zip_bytes(const std::vector<ArchiveMember>& members) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.zip");
  _atomic_zip_write(path, members);
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// With VANTREL_TEST_SHOT_DIR set, a picture of the widget for a person to look at.
void shot(QWidget* widget, const char* name) {
  const QString dir = qEnvironmentVariable("VANTREL_TEST_SHOT_DIR");
  if (!dir.isEmpty()) widget->grab().save(dir + QLatin1Char('/') + QLatin1String(name) + ".png");
}

// Gives each test a loopback site, an installed version 0.1.0, a user token and a script in place
// of the update runner. A test sets the site's replies first and then calls open(), because the
// dialog checks for updates as soon as it opens.
class UpdateDialogTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_TRUE(site.listening());
    // The default TLS configuration belongs to the whole process, so it is kept here and put back
    // in TearDown. The site's certificate is added to a copy, which leaves the usual authorities
    // in place.
    saved_tls = QSslConfiguration::defaultConfiguration();
    QSslConfiguration trusted = saved_tls;
    trusted.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(site.certificate_pem())));
    QSslConfiguration::setDefaultConfiguration(trusted);
    // Has to be set before a dialog is opened, so that its requests go to the loopback site.
    site_env.emplace(config::SITE_BASE_OVERRIDE_ENV, site.base_url());
    QDir().mkpath(config::data_dir());
    QFile marker(config::installed_version_file());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    // The dialog shows this as the current version, and the manifests' versions are compared with
    // it: 0.3.9 is an update, 0.1.0 is not.
    marker.write("0.1.0");
    marker.close();
    (void)general_settings::set_desktop_token(*store, "tok-123");
    // The runner stand-in: it notes its arguments; the install folder is its own.
    install = root.filePath("install");
    QDir().mkpath(install);
    standin = install + "/vantrel";
    QFile script(standin);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    // The arguments go one per line into a temporary file, which is then renamed. A test that
    // waits for the .args file therefore finds it complete, never half written.
    script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.args.tmp\" && mv \"$0.args.tmp\" \"$0.args\"\n");
    script.close();
    // Without the execute permission the script could not be started as a program.
    QFile::setPermissions(standin, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  void TearDown() override {
    // The dialog holds a pointer to the store, so it has to go before the base class tears down.
    dialog.reset();
    QSslConfiguration::setDefaultConfiguration(saved_tls);
    TempStoreTest::TearDown();
  }
  // Counts from the next check on; a dialog already open keeps what it has read. A delay keeps the
  // check running long enough to look at the busy state.
  void manifest(const std::string& json, int delay_ms = 0) {
    LoopbackReply reply{200, json};
    reply.delay_ms = delay_ms;
    site.set_reply("/updates/latest.json", reply);
  }
  // Describes the package by its real hash, so that the download passes the check. Extra is raw
  // JSON put before the closing brace and has to begin with a comma, as in ,"notes":"x". The
  // relative address leads to /updates/pkg.zip, where the tests put the package.
  std::string package_manifest(const std::string& bytes, const std::string& extra = "") {
    return R"({"version":"0.3.9","url":"pkg.zip","kind":"zip","sha256":")" + hex_sha256(bytes) + "\"" + extra + "}";
  }
  // Only the executable and the quit hook differ from the running system's own options. The script
  // is started in place of the program, and quitting is counted, since really quitting would end
  // the test run.
  void open() {
    UpdateDialog::Options options;
    update::UpdateSystem system = update::current_update_system();
    system.executable = standin;
    options.system = system;
    options.quit = [this] { ++quits; };
    dialog = std::make_unique<UpdateDialog>(store.get(), nullptr, options);
    dialog->show();
  }
  // The check button is off while the dialog works, so it stands for the whole dialog being idle.
  bool idle() const { return dialog->check_button()->isEnabled(); }
  bool wait_idle(int timeout_ms = 20000) {
    // qWaitFor keeps the event loop turning, without which no reply would arrive, and gives false
    // when the time runs out.
    return QTest::qWaitFor([&] { return idle(); }, timeout_ms);
  }
  QString status() const { return dialog->state_label()->text(); }
  // Empty both when no details window is open and when it has no such label.
  QString details_text() const {
    if (!dialog->details_window()) return {};
    auto* label = dialog->details_window()->findChild<QLabel*>("update_details_text");
    return label ? label->text() : QString();
  }

  LoopbackHttpServer site{LoopbackHttpServer::Options{true, 0}};
  QSslConfiguration saved_tls;
  std::optional<test::ScopedEnv> site_env;
  QTemporaryDir root;
  QString install;
  QString standin;
  std::unique_ptr<UpdateDialog> dialog;
  int quits = 0;
};

// One dialog goes through several checks in a row, so each step also shows that nothing of the one
// before is left over.
TEST_F(UpdateDialogTest, OpeningChecksAndShowsWhatTheManifestSays) {
  // The delay holds the reply back, so the expectations up to wait_idle see the check still
  // running.
  manifest(R"({"version":"0.3.9","url":"pkg.zip","sha256":"ab"})", 400);
  open();
  EXPECT_EQ(dialog->windowTitle(), "Update");
  EXPECT_TRUE(dialog->isModal());
  EXPECT_FALSE(dialog->check_button()->isEnabled());
  EXPECT_FALSE(dialog->close_button()->isEnabled());
  EXPECT_FALSE(dialog->update_button()->isEnabled());
  EXPECT_EQ(dialog->progress_bar()->maximum(), 100);  // an empty bar, not a busy one
  EXPECT_EQ(dialog->current_label()->text(), "Current version: 0.1.0");
  EXPECT_EQ(dialog->latest_label()->text(), "Latest version: -");
  ASSERT_TRUE(wait_idle());
  EXPECT_TRUE(dialog->close_button()->isEnabled());
  EXPECT_TRUE(dialog->update_button()->isEnabled());
  EXPECT_FALSE(dialog->detail_button()->isEnabled());  // no history URL
  EXPECT_EQ(dialog->latest_label()->text(), "Latest version: 0.3.9");
  EXPECT_EQ(status(), "Status: new update available (zip)");
  EXPECT_TRUE(dialog->notes_area()->isHidden());
  EXPECT_EQ(site.requests().back().header("X-User-Token"), "tok-123");

  // Notes arrive as typed, never as markup.
  manifest(R"({"version":"0.3.9","url":"pkg.zip","sha256":"ab","notes":"<b>x</b>"})");
  dialog->check_button()->click();
  // The button has to go off within the click itself. Otherwise wait_idle would pass at once on
  // the idle state from before.
  EXPECT_FALSE(idle());
  ASSERT_TRUE(wait_idle());
  EXPECT_FALSE(dialog->notes_area()->isHidden());
  EXPECT_EQ(dialog->notes_label()->text(), "Notes:\n<b>x</b>");
  EXPECT_EQ(dialog->notes_label()->textFormat(), Qt::PlainText);
  EXPECT_GE(dialog->notes_area()->maximumHeight(), 140);
  EXPECT_LE(dialog->notes_area()->maximumHeight(), 260);

  // The same version as the installed one, and no notes: the update button and the notes shown by
  // the check before both have to go.
  manifest(R"({"version":"0.1.0","url":"pkg.zip","sha256":"ab"})");
  dialog->check_button()->click();
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(status(), "Status: up to date");
  EXPECT_FALSE(dialog->update_button()->isEnabled());
  EXPECT_TRUE(dialog->notes_area()->isHidden());

  // A failed check warns and leaves the dialog usable.
  test::BoxAnswerer boxes;
  // Valid JSON, but a list where an object is needed.
  manifest("[1]");
  dialog->check_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
  EXPECT_EQ(boxes.seen.front().title, "Update");
  EXPECT_EQ(boxes.seen.front().text, "Invalid manifest");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(status(), "Status: Invalid manifest");

  // A manifest that goes on past a NUL byte is not read as the part before it.
  manifest(std::string(R"({"version":"0.3.9","url":"pkg.zip","sha256":"ab"})") + '\0' + "trailing junk {{{");
  // The part before the NUL is a complete manifest for 0.3.9. Read only that far, it would offer
  // an update, so the label must stay at 0.1.0 from the last good check and the update button must
  // stay off.
  dialog->check_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == 2; }, 20000));
  EXPECT_EQ(boxes.seen[1].text, "the JSON holds a NUL byte");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(status(), "Status: the JSON holds a NUL byte");
  EXPECT_EQ(dialog->latest_label()->text(), "Latest version: 0.1.0");
  EXPECT_FALSE(dialog->update_button()->isEnabled());
}

TEST_F(UpdateDialogTest, StagedUpdatesStartTheRunnerAndQuit) {
  // The program lies one folder deeper than the top of the archive, so the runner has to be given
  // the folder found inside the stage, not the stage itself.
  const std::string zip = zip_bytes({{"Vantrel-0.3.9/exe_folder/vantrel", "new program"}});
  LoopbackReply package{200, zip};
  package.chunked = true;  // no length: the bar stays busy
  site.set_reply("/updates/pkg.zip", package);
  manifest(package_manifest(zip));
  open();
  ASSERT_TRUE(wait_idle());
  int busy_progress = 0;
  // Counts the progress signals that arrive while the bar's maximum is 0, which is how
  // QProgressBar shows work of unknown length.
  QObject::connect(&dialog->manager(), &SiteUpdateManager::progress, dialog.get(),
                   [&] { busy_progress += dialog->progress_bar()->maximum() == 0 ? 1 : 0; });
  test::BoxAnswerer boxes;
  dialog->update_button()->click();
  EXPECT_FALSE(dialog->update_button()->isEnabled());
  EXPECT_EQ(dialog->progress_bar()->maximum(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return quits == 1; }, 20000));
  EXPECT_GE(busy_progress, 1);
  // The box is already noted when the quit hook has run, so the user is told before the program
  // closes.
  ASSERT_EQ(boxes.seen.size(), 1u);
  EXPECT_EQ(boxes.seen.front().title, "Update");
  EXPECT_EQ(boxes.seen.front().text, "Update downloaded. The app will close now and restart after a moment.");
  EXPECT_EQ(status(), "Status: Update downloaded");  // not the manager's "Extracting..."
  shot(dialog.get(), "update_dialog_downloaded");
  // The runner is a process of its own and may write its arguments only after the quit hook was
  // called, so its file has to be waited for.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(standin + ".args"); }, 20000));
  QFile args(standin + ".args");
  ASSERT_TRUE(args.open(QIODevice::ReadOnly));
  const QString stage = update::stage_folder_path("0.3.9");
  // In order: the flag, the folder to copy from, the folder to install into and the version. The
  // script ends each line with a line break, and skipping empty parts drops the piece after the
  // last one.
  EXPECT_EQ(QString::fromUtf8(args.readAll()).split('\n', Qt::SkipEmptyParts),
            (QStringList{"--apply-update", stage + "/Vantrel-0.3.9/exe_folder", install, "0.3.9"}));
  EXPECT_EQ(dialog->progress_bar()->value(), 100);
}

TEST_F(UpdateDialogTest, RefusedInstallsAndFailedDownloadsLeaveTheDialogUsable) {
  // Each case is a bundle that downloads well, with the right hash, and is turned down only when
  // it is to be installed.
  const struct {
    const char* name;
    std::vector<ArchiveMember> members;
    const char* refusal;
  } refused[] = {
      // A Windows bundle's data folder, which this system cannot install.
      {"data folder",
       {{"exe_folder/vantrel", "new"}, {"data_folder/x.json", "{}"}},
       "This update holds data_folder, which the update runner cannot apply"},
      // A wildcard would delete the install folder's every file.
      {"deletes everything",
       {{"exe_folder/vantrel", "new"}, {"bundle_manifest.json", R"({"deleted_files":["*"]})"}},
       "Unsafe deleted_files entry in update bundle: '*'"},
  };
  test::BoxAnswerer boxes;
  for (const auto& c : refused) {
    const std::string zip = zip_bytes(c.members);
    site.set_reply("/updates/pkg.zip", {200, zip});
    manifest(package_manifest(zip));
    // The first case opens the dialog and the second goes on with the same one, which shows that a
    // refusal does not block a later check.
    if (dialog) {
      dialog->check_button()->click();
    } else {
      open();
    }
    ASSERT_TRUE(wait_idle()) << c.name;
    // Holds the percentage at the latest progress signal, or -1 while the bar is busy. These
    // replies are not chunked, so the bar has to count and end at 100.
    int seen_percent = -1;
    const QMetaObject::Connection watch =
        QObject::connect(&dialog->manager(), &SiteUpdateManager::progress, dialog.get(), [&] {
          seen_percent = dialog->progress_bar()->maximum() == 100 ? dialog->progress_bar()->value() : -1;
        });
    // Boxes add up over the whole test, so places are counted from here. Each case brings two
    // boxes, the refusal being the second: with none before it is at 1, and with two before it is
    // at 3.
    const std::size_t before = boxes.seen.size();
    dialog->update_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == before + 2; }, 20000)) << c.name;
    // The handler writes to a variable of this pass, so it has to be disconnected before the pass
    // ends.
    QObject::disconnect(watch);
    EXPECT_EQ(seen_percent, 100) << c.name;
    EXPECT_EQ(boxes.seen[before + 1].title, "Update") << c.name;
    EXPECT_EQ(boxes.seen[before + 1].text, c.refusal) << c.name;
    ASSERT_TRUE(wait_idle()) << c.name;
    // The line tells the refusal, not the last step of the download.
    EXPECT_EQ(status(), QStringLiteral("Status: ") + c.refusal) << c.name;
    EXPECT_TRUE(dialog->update_button()->isEnabled()) << c.name;
    EXPECT_TRUE(dialog->isVisible()) << c.name;
    EXPECT_EQ(quits, 0) << c.name;
    EXPECT_FALSE(QFileInfo::exists(standin + ".args")) << c.name;
  }
  shot(dialog.get(), "update_dialog_refused");

  // A package that is not the one the manifest names.
  site.set_reply("/updates/pkg.zip", {200, "tampered"});
  // The manifest read last still names the hash of the second bundle, which these bytes do not
  // have. One box is expected here instead of two, because the download itself fails.
  const std::size_t before = boxes.seen.size();
  dialog->update_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.seen.size() == before + 1; }, 20000));
  EXPECT_EQ(boxes.seen[before].text, "SHA256 mismatch");
  ASSERT_TRUE(wait_idle());
  EXPECT_EQ(status(), "Status: SHA256 mismatch");
  EXPECT_TRUE(dialog->update_button()->isEnabled());
  EXPECT_EQ(dialog->progress_bar()->maximum(), 100);
  EXPECT_EQ(dialog->progress_bar()->value(), 0);
  EXPECT_EQ(quits, 0);
  // Escape still closes it.
  dialog->activateWindow();
  QTest::keyClick(dialog.get(), Qt::Key_Escape);
  EXPECT_FALSE(dialog->isVisible());
}

// Follows the history from a slow reply to the sorted text, then through replies of odd shapes,
// and last through one that cannot be parsed.
TEST_F(UpdateDialogTest, HistoryIsFetchedOffTheWindowSortedAndShownAsText) {
  manifest(R"({"version":"0.3.9","url":"pkg.zip","sha256":"ab","history_url":"history.json",
               "notes":"Faster chart loading.\nThe update dialog shows the release history."})");
  LoopbackReply history{200, R"({"items":[
      {"version":"0.2.0","update_time":"2025-02-01","debug_count":4,"notes":"Second","kind":"zip"},
      {"version":"0.3.9","update_time":"2025-03-01","text":"<i>Third</i>","url":"https://x.test/p.zip"},
      null,
      {"version":"0.1.0","update_time":"2025-01-01","notes":"First"}]})"};
  // Long enough for the ticker below to tell a fetch that leaves the event loop running from one
  // that blocks it.
  history.delay_ms = 2000;
  site.set_reply("/updates/history.json", history);
  open();
  ASSERT_TRUE(wait_idle());
  ASSERT_TRUE(dialog->detail_button()->isEnabled());
  shot(dialog.get(), "update_dialog");
  int ticks = 0;
  QTimer ticker;
  QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
  // At 10 ms a tick, two seconds give up to about 200. Asking for 50 leaves room for a slow
  // machine, while a blocking fetch would give next to none.
  ticker.start(10);
  dialog->detail_button()->click();
  EXPECT_FALSE(dialog->detail_button()->isEnabled());
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->details_window() != nullptr; }, 20000));
  EXPECT_GE(ticks, 50);  // the window kept turning through the 2 s reply
  EXPECT_EQ(dialog->details_window()->windowTitle(), "Update Details");
  QTest::qWait(100);
  shot(dialog->details_window(), "update_details");
  // Newest version first, although the reply begins with 0.2.0. The kind appears only where it is
  // given, a missing debug count leaves its place empty, text stands in for missing notes, and the
  // null entry becomes a blank one at the end. The <i> tags stay as characters.
  EXPECT_EQ(details_text(),
            "Version: 0.3.9   Time: 2025-03-01   Debug: \nURL: https://x.test/p.zip\n<i>Third</i>\n\n"
            "Version: 0.2.0   Time: 2025-02-01   Debug: 4   Kind: zip\nSecond\n\n"
            "Version: 0.1.0   Time: 2025-01-01   Debug: \nFirst\n\n"
            "Version:    Time:    Debug: \n");
  EXPECT_EQ(site.requests().back().header("X-User-Token"), "tok-123");
  EXPECT_EQ(site.requests().back().header("User-Agent"), "Vantrel-KELM-Updater");
  dialog->details_window()->close();
  // The pointer has to be null again before the next click; otherwise the next wait would be met
  // by the old window.
  ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->details_window() == nullptr; }, 5000));
  EXPECT_TRUE(dialog->detail_button()->isEnabled());

  // An empty list and replies without a usable one say that there are no updates. When items is
  // null, the list under updates is used instead.
  for (const auto& [body, expected] : std::vector<std::pair<std::string, std::string>>{
           {R"({"items":[]})", "No updates"},
           {R"({"items":null,"updates":[{"version":"1"}]})", "Version: 1   Time:    Debug: \n"},
           {R"({"results":{"no":"list"}})", "No updates"},
           {R"([1,2])", "No updates"}}) {
    site.set_reply("/updates/history.json", {200, body});
    dialog->detail_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->details_window() != nullptr; }, 20000)) << body;
    EXPECT_EQ(details_text().toStdString(), expected) << body;
    dialog->details_window()->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog->details_window() == nullptr; }, 5000));
  }

  // A history that is no JSON warns; the window does not open.
  test::BoxAnswerer boxes;
  site.set_reply("/updates/history.json", {200, "{broken"});
  dialog->detail_button()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.seen.empty(); }, 20000));
  EXPECT_EQ(boxes.seen.front().title, "Update Detail");
  EXPECT_EQ(dialog->details_window(), nullptr);
}

TEST_F(UpdateDialogTest, ClosingDuringADownloadCancelsItAtOnce) {
  const std::string zip = zip_bytes({{"exe_folder/vantrel", std::string(500000, 'z')}});
  LoopbackReply slow{200, zip};
  // Half of the archive's real size, whatever compression has made of the 500000 letters. The
  // reply stops there, so the download cannot finish by itself before the dialog is closed.
  slow.stall_after_bytes = static_cast<long long>(zip.size() / 2);
  site.set_reply("/updates/pkg.zip", slow);
  manifest(package_manifest(zip));
  open();
  ASSERT_TRUE(wait_idle());
  dialog->update_button()->click();
  // The first request is the check at opening and the second is the package. The short wait after
  // it gives the first half time to arrive, so the close falls in the middle of the download.
  ASSERT_TRUE(site.wait_for_requests(2, 20000));
  QTest::qWait(200);
  QElapsedTimer clock;
  clock.start();
  dialog->reject();  // Escape or the window's close control
  // The reply is still stalled, so returning this soon means that the close did not wait for it.
  EXPECT_LT(clock.elapsed(), 200);
  EXPECT_FALSE(dialog->isVisible());
  // Gives late work time to show itself. After a cancelled download there must be no stage folder,
  // no package file, no started runner and no call to quit.
  QTest::qWait(500);
  EXPECT_FALSE(QFileInfo::exists(update::stage_folder_path("0.3.9")));
  EXPECT_FALSE(QFileInfo::exists(update::updates_dir() + "/package-0.3.9.zip"));
  EXPECT_FALSE(QFileInfo::exists(standin + ".args"));
  EXPECT_EQ(quits, 0);
}

}  // namespace update_dialog_test
}  // namespace vantrel
