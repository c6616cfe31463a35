// The diagnosis settings and bug report dialogs run by the window's own
// settings dialogs from their menu entries: diagnosis in a data folder of
// its own, bug reports against the local peer with its faults.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <functional>
#include <optional>
#include <string>

#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "desktop_api/site_http.h"
#include "storage/sqlite_store.h"
#include "support/event_loop_stall.h"
#include "support/local_peer.h"
#include "support/main_window_test_access.h"
#include "support/scoped_env.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/common/command_table.h"
#include "ui/dialogs/bug_report_dialog.h"
#include "ui/dialogs/diagnosis_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/theme.h"

namespace vantrel {
namespace diagnosis_bug_report_test {

// Drives the diagnosis and bug report dialogs through a real main window and checks what comes
// out: the settings and snapshot files, the prompts, the status bar and the requests a local peer
// received. In the tests that open a dialog from the window, `prompts->on_exec` gets the dialog in
// place of a modal loop, clicks through it and returns its result, so it has to be set before the
// entry is triggered. The bug report fixture adds the peer, points the site override at it and
// stores its token. The tests at the end call the `bug_report` functions without a window.
Json read_json_file(const QString& path) {
  QFile file(path);
  // A file that cannot be opened and text that does not parse both come back as a default Json, so
  // a caller cannot tell the two apart.
  if (!file.open(QIODevice::ReadOnly)) return Json();
  return parse_json(file.readAll().toStdString()).value_or(Json());
}

// Makes the parent folder first, because opening a file for writing does not create it. A failed
// ASSERT returns from this helper only; the test that called it runs on.
void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The GPU listing runs through a login shell, which reads the profile in
// the test's home folder: there the command is made to hang.
void hold_gpu_listing(int seconds) {
  // A shell function takes precedence over a program of the same name. With 3 seconds the profile
  // reads "lspci() { sleep 3; echo 'VGA held adapter'; }", so the listing is slow and its one line
  // is known beforehand.
  write_file(QDir::homePath() + "/.bash_profile",
             QByteArray("lspci() { sleep ") + QByteArray::number(seconds) + "; echo 'VGA held adapter'; }\n");
}

// A window on the test's own store, with fake prompts that hand each dialog to the test. Tests
// replace `prompts->on_exec` before each opening that needs other behaviour.
class WindowDialogsTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    // The base comes first: it provides the store that the window is built on in the next line.
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    // The handle is kept so that a test can adjust the dialogs later, such as the send timeout.
    dialogs = install_settings_dialogs(*window);
  }
  void TearDown() override {
    // The window was built on the store, so it goes before the base tears the store down. A test
    // that has already reset the window loses nothing here, since resetting an empty pointer does
    // nothing.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  QAction* command(CommandId id) const { return window->menus().action(id); }
  // Looks a worker up by object name among the threads the window tracks as running. The match is
  // exact, so renaming a worker turns the positive checks false and lets the negative ones pass
  // unnoticed.
  bool runs_thread(const char* name) const {
    for (QThread* thread : window->background_threads().running())
      if (thread->objectName() == QLatin1String(name)) return true;
    return false;
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  std::shared_ptr<SettingsDialogs> dialogs;
};

// ---- diagnosis

TEST_F(WindowDialogsTest, AllClearStoresSevenFalseKeysAndForgetsForeignOnes) {
  // One key the dialog knows, ticked, beside two that must not survive the save.
  write_file(diagnostic_settings_file(), R"({"chart_reload": true, "foreign": true, "old_group": 1})");
  (void)load_diagnostic_settings(false);  // a stale cached copy the opener must bypass
  bool ticked = false;
  prompts->on_exec = [&](QDialog& shown) {
    auto& dialog = dynamic_cast<DiagnosisSettingsDialog&>(shown);
    // Read before the box is changed: it proves that the dialog was filled from the file on disk.
    ticked = dialog.option_box("chart_reload")->isChecked();
    dialog.option_box("chart_reload")->setChecked(false);
    dialog.save_button()->click();
    // The callback's return value stands for what running the dialog would have returned, here the
    // result the Save click left behind.
    return dialog.result();
  };
  QAction* entry = command(CommandId::DiagnosisSettings);
  ASSERT_TRUE(entry->isEnabled());
  entry->trigger();
  EXPECT_TRUE(ticked);
  EXPECT_EQ(window->statusBar()->currentMessage(), "Diagnosis logging disabled.");
  const Json stored = read_json_file(diagnostic_settings_file());
  ASSERT_EQ(stored.size(), 7u);
  // The fallback is true, so a key missing from the file fails this check just as a key stored as
  // true would.
  for (const auto& option : diagnostic_trace_options())
    EXPECT_EQ(stored.value(std::string(option.key), true), false) << option.key;
  EXPECT_FALSE(stored.contains("foreign"));
  EXPECT_EQ(load_diagnostic_settings(), normalize_diagnostic_settings(Json::object()));
  // With every group off there is nothing to take a snapshot for: neither the worker nor its file
  // may appear.
  EXPECT_FALSE(runs_thread("_DiagnosisSnapshotThread"));
  EXPECT_FALSE(QFile::exists(diagnostic_system_snapshot_file()));

  // Cancel stores nothing.
  prompts->on_exec = [](QDialog& shown) {
    // The box is ticked but Save is not clicked, and Rejected is returned directly. The file must
    // still equal what the first opening stored.
    dynamic_cast<DiagnosisSettingsDialog&>(shown).option_box("live_feed")->setChecked(true);
    return int(QDialog::Rejected);
  };
  entry->trigger();
  EXPECT_EQ(read_json_file(diagnostic_settings_file()), stored);
}

TEST_F(WindowDialogsTest, EnabledGroupsAreNamedAndTheSnapshotIsWrittenOffTheGuiThread) {
  // Has to be in place before Save, which starts the snapshot. If the listing ran on the GUI
  // thread, its 3 s sleep would show up as a stall of about 3000 ms against the 500 ms allowed
  // below.
  hold_gpu_listing(3);
  // The old content marks the wait: as long as the event reads "stale", the new snapshot has not
  // been written.
  write_file(diagnostic_system_snapshot_file(), R"({"event": "stale"})");
  prompts->on_exec = [](QDialog& shown) {
    auto& dialog = dynamic_cast<DiagnosisSettingsDialog&>(shown);
    // Ticked out of table order: the message keeps the table's.
    dialog.option_box("local_meta")->setChecked(true);
    dialog.option_box("chart_reload")->setChecked(true);
    dialog.save_button()->click();
    return dialog.result();
  };
  QString message;
  bool tracked = false;
  const qint64 stall = test::longest_event_loop_stall_ms(
      [&] {
        window->settings()._open_diagnosis_settings();
        // Both values are taken as soon as the opener returns, while the held listing is still
        // asleep. Read after the wait, the worker could have finished and the message could have
        // changed.
        message = window->statusBar()->currentMessage();
        tracked = runs_thread("_DiagnosisSnapshotThread");
      },
      [] { return read_json_file(diagnostic_system_snapshot_file()).value("event", "") == "stale"; }, 15000);
  EXPECT_EQ(message, "Diagnosis logging enabled: chart_reload, local_meta");
  EXPECT_TRUE(tracked);
  EXPECT_LT(stall, 500);
  const Json snapshot = read_json_file(diagnostic_system_snapshot_file());
  EXPECT_EQ(snapshot["event"], "diagnostic_system_info");
  // The snapshot lists the groups in table order too, although they were ticked the other way
  // round.
  EXPECT_EQ(snapshot["system"]["diagnosis"]["enabled_options"],
            (Json::array({"chart_reload", "local_meta"})));
  EXPECT_EQ(snapshot["system"]["hardware"]["gpus"], (Json::array({Json{{"name", "VGA held adapter"}}})));
  EXPECT_EQ(read_json_file(diagnostic_settings_file())["local_meta"], true);
}

// ---- bug report

// Against the local peer, over HTTPS with a certificate nobody trusts when
// `Tls`.
template <bool Tls>
class BugReportFixture : public WindowDialogsTest {
 protected:
  // Static, because it is called from the initializer of `peer`, before the fixture is fully
  // constructed.
  static test::LocalPeer::Options peer_options() {
    test::LocalPeer::Options options;
    options.tls = Tls;
    return options;
  }

  void SetUp() override {
    WindowDialogsTest::SetUp();
    // The peer is a member and so exists before SetUp runs. Its token goes into the store only
    // after the base has made the store; a failure here keeps the test body from running.
    ASSERT_TRUE(general_settings::set_desktop_token(*store, peer.token()).ok);
  }

  // What one opening of the dialog came to. The values are copied out inside the callback, so a
  // test can check them once the dialog is done with.
  struct Run {
    bool accepted = false;
    bool stayed_open = false;  // the dialog was still up with its fields after the answer
    QString title, text;       // the fields after the answer
  };
  // Runs the Help menu's Bug Report with the fields typed and Send clicked,
  // waiting for the answer.
  Run send(const QString& title, const QString& text) {
    Run run;
    // The callback captures this call's locals by reference and stays installed after `send`
    // returns. A later opening needs a callback of its own, which each further call to `send`
    // sets.
    prompts->on_exec = [&](QDialog& shown) {
      auto& dialog = dynamic_cast<BugReportDialog&>(shown);
      // The fake does not show the dialog by itself, and `stayed_open` below depends on its being
      // visible.
      dialog.show();
      dialog.title_edit()->setText(title);
      dialog.text_edit()->setPlainText(text);
      // The send runs on a worker, so the wait that follows keeps the event loop turning until the
      // answer is in, for 10 s at most. It ends at once when nothing is on its way.
      QTest::mouseClick(dialog.send_button(), Qt::LeftButton);
      (void)QTest::qWaitFor([&] { return !dialog.sending(); }, 10000);
      run.stayed_open =
          dialog.isVisible() && dialog.send_button()->isEnabled() && dialog.cancel_button()->isEnabled();
      run.title = dialog.title_edit()->text();
      run.text = dialog.text_edit()->toPlainText();
      return dialog.result();
    };
    window->menus().bug_report_button()->click();
    // Judged by the last prompt alone: "information" means accepted. The list of prompts grows
    // from call to call, so a test that sends repeatedly clears it first.
    run.accepted = !prompts->asked.empty() && prompts->asked.back().kind == "information";
    return run;
  }

  // Declared before `site`, whose initializer asks the peer for its address. Members are destroyed
  // in reverse order and after TearDown, so the peer outlives both the override and the window.
  test::LocalPeer peer{peer_options()};
  // The added "/" gives a base that ends in a slash, which the posted path must not double.
  test::ScopedEnv site{"VANTREL_SITE_BASE_OVERRIDE", peer.base_url() + "/"};
};
using BugReportTest = BugReportFixture<false>;
using BugReportOverTlsTest = BugReportFixture<true>;

// The private site override with VANTREL_SITE_TLS_UNVERIFIED=1 relaxes the
// certificate check for the report as for every other site call; without
// it the report meets the ordinary check.
TEST_F(BugReportOverTlsTest, TheReportFollowsTheSiteOverridesCertificateRule) {
  // `rfind(text, 0) == 0` is a "starts with" test. Were the peer on plain HTTP, the rows below
  // would say nothing about certificates.
  ASSERT_EQ(peer.base_url().rfind("https://127.0.0.1:", 0), 0u);
  const struct {
    const char* name;
    std::optional<std::string> unverified;
    bool sent;
  } cases[] = {{"relaxed", "1", true}, {"checked", std::nullopt, false}, {"other value", "yes", false}};
  // Only "1" relaxes the check: "yes" must fail just as a missing value does. The setting is
  // scoped to one round, so no row inherits the value of the one before.
  for (const auto& c : cases) {
    test::ScopedEnv setting(config::SITE_TLS_UNVERIFIED_ENV, c.unverified);
    prompts->asked.clear();
    const std::size_t before = peer.bug_report_requests().size();
    const Run run = send("Chart", "It froze.");
    ASSERT_EQ(prompts->asked.size(), 1u) << c.name;
    EXPECT_EQ(run.accepted, c.sent) << c.name << ": " << prompts->asked[0].text.toStdString();
    // The peer's list keeps growing, so each row compares with its own start: the relaxed row goes
    // from 0 to 1, and the two refused rows stay at 1.
    EXPECT_EQ(peer.bug_report_requests().size(), before + (c.sent ? 1 : 0)) << c.name;
    if (c.sent) {
      EXPECT_EQ(prompts->asked[0].text.toStdString().rfind("Bug report submitted. ID: ", 0), 0u) << c.name;
    } else {
      EXPECT_EQ(prompts->asked[0].kind, "warning") << c.name;
      EXPECT_TRUE(run.stayed_open) << c.name;
      EXPECT_EQ(run.text, "It froze.") << c.name;
    }
  }
}

TEST_F(BugReportTest, SendsTheTokenAndUnescapedPersianAndClosesWithTheId) {
  peer.set_bug_report_reply(Json{{"ok", true}, {"id", 42}});
  ASSERT_TRUE(window->menus().bug_report_button()->isEnabled());
  // Both fields are typed with blanks and line breaks around them; the posted body further down
  // must hold the bare text.
  const Run run =
      send(QStringLiteral("  گزارش خطا \n"), QStringLiteral("\n نمودار باز نمی‌شود  \t"));
  EXPECT_TRUE(run.accepted);
  ASSERT_EQ(prompts->asked.size(), 1u);
  EXPECT_EQ(prompts->asked[0].title, "Bug Report");
  EXPECT_EQ(prompts->asked[0].text, "Bug report submitted. ID: 42");

  // Kept in a local vector because `request` refers into it.
  const std::vector<test::LoopbackRequest> requests = peer.bug_report_requests();
  ASSERT_EQ(requests.size(), 1u);
  const test::LoopbackRequest& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/public/bug-report/");  // one "/" after a base ending in "/"
  EXPECT_EQ(request.header("User-Agent"), "Vantrel-KELM-BugReport");
  EXPECT_EQ(request.header("X-User-Token"), "local-dev");
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  // The token travels in X-User-Token alone; these two headers must not appear beside it.
  EXPECT_FALSE(request.has_header("Authorization"));
  EXPECT_FALSE(request.has_header("X-Desktop-Token"));
  // The letters themselves, not \u escapes.
  EXPECT_NE(request.body.find("گزارش خطا"), std::string::npos) << request.body;
  EXPECT_EQ(request.body.find("\\u"), std::string::npos) << request.body;
  const Json body = parse_json_object(request.body);
  // The extra parentheses are needed: the preprocessor would otherwise split the braced list at
  // its commas into several macro arguments.
  EXPECT_EQ(body, (Json{{"title", "گزارش خطا"}, {"text", "نمودار باز نمی‌شود"}}));
}

TEST_F(BugReportTest, RefusesBeforeSendingWhatItCannotSend) {
  const std::string emoji = "😀";  // one code point, two UTF-16 units
  std::string longest;
  // 5,000 emoji are 10,000 UTF-16 units and 20,000 UTF-8 bytes. A limit that counted QChars or
  // bytes would refuse the first row, which must go through.
  for (int i = 0; i < BUG_REPORT_MAX_CODE_POINTS; ++i) longest += emoji;
  const struct {
    const char* name;
    QString title, text;
    bool token;
    const char* warning;  // nullptr: sent
  } cases[] = {
      {"5,000 emoji", "t", QString::fromStdString(longest), true, nullptr},
      {"5,001 emoji", "t", QString::fromStdString(longest + emoji), true,
       "Text is too long (max 5000 characters)."},
      {"blank text", "t", " \n\t ", true, "Both title and text are required."},
      {"blank title", "\n", "text", true, "Both title and text are required."},
      {"no token", "t", "text", false, "Token is missing. Please restart the app and login again."},
  };
  // The row without a token has to stay last: it empties the stored token and nothing puts it
  // back.
  for (const auto& c : cases) {
    if (!c.token) (void)store->set_state(general_settings::KEY_DESKTOP_TOKEN, "");
    prompts->asked.clear();
    const std::size_t before = peer.bug_report_requests().size();
    const Run run = send(c.title, c.text);
    ASSERT_EQ(prompts->asked.size(), 1u) << c.name;
    if (!c.warning) {
      EXPECT_TRUE(run.accepted) << c.name;
      ASSERT_EQ(peer.bug_report_requests().size(), before + 1) << c.name;
      const Json body = parse_json_object(peer.bug_report_requests().back().body);
      // The longest allowed text must arrive whole, neither cut nor altered.
      EXPECT_EQ(body.value("text", ""), longest) << c.name;
      continue;
    }
    EXPECT_FALSE(run.accepted) << c.name;
    EXPECT_EQ(prompts->asked[0].kind, "warning") << c.name;
    EXPECT_EQ(prompts->asked[0].text, c.warning) << c.name;
    EXPECT_TRUE(run.stayed_open) << c.name;
    // A refusal happens before the network: the peer must not see a request for it.
    EXPECT_EQ(peer.bug_report_requests().size(), before) << c.name;
  }
}

TEST_F(BugReportTest, AFailedSendKeepsTheDialogAndItsFields) {
  const struct {
    const char* name;
    std::function<void(test::LocalPeer&)> arrange;
    const char* warning;
  } cases[] = {
      {"rejected",
       [](test::LocalPeer& p) {
         p.set_bug_report_reply(Json{{"ok", false}});
       },
       "Server rejected the request"},
      {"rejected with a reason",
       [](test::LocalPeer& p) {
         p.set_bug_report_reply(Json{{"ok", false}, {"error", "Too many reports"}});
       },
       "Too many reports"},
      {"HTTP 500",
       [](test::LocalPeer& p) { p.set_fault(test::PeerFault::ServerError, test::PeerSurface::BugReport); },
       "Server returned HTTP 500: Internal Server Error"},
  };
  // What a row arranges stays on the peer for the rows after it. The HTTP 500 fault comes last and
  // would otherwise hide the two replies.
  for (const auto& c : cases) {
    c.arrange(peer);
    prompts->asked.clear();
    const Run run = send("Chart", "It froze.");
    ASSERT_EQ(prompts->asked.size(), 1u) << c.name;
    EXPECT_EQ(prompts->asked[0].kind, "warning") << c.name;
    EXPECT_EQ(prompts->asked[0].text, c.warning) << c.name;
    EXPECT_TRUE(run.stayed_open) << c.name;
    EXPECT_EQ(run.title, "Chart") << c.name;
    EXPECT_EQ(run.text, "It froze.") << c.name;
    EXPECT_FALSE(run.accepted) << c.name;
  }
  // Three rows, three requests: a failed send is not repeated on its own, not even after a server
  // error.
  EXPECT_EQ(peer.bug_report_requests().size(), 3u);
}

TEST_F(BugReportTest, ClosedDuringASilentSendTheWorkerTimesOutOntoTheStatusBar) {
  peer.set_fault(test::PeerFault::Silent, test::PeerSurface::BugReport);
  // Set before the dialog is opened. The value also appears in the expected message, "timed out
  // after 0.5 s".
  dialogs->set_bug_report_timeout_s(0.5);
  // The window hands each message on as a chart toast and clears the bar.
  std::vector<QString> shown;
  QObject::connect(window->statusBar(), &QStatusBar::messageChanged, window.get(),
                   [&](const QString& message) {
                     if (!message.isEmpty()) shown.push_back(message);
                   });
  bool tracked = false;
  // Inside this callback `shown` is the dialog and hides the vector of messages of the same name.
  prompts->on_exec = [&](QDialog& shown) {
    auto& dialog = dynamic_cast<BugReportDialog&>(shown);
    dialog.show();
    dialog.title_edit()->setText("Chart");
    dialog.text_edit()->setPlainText("It froze.");
    QTest::mouseClick(dialog.send_button(), Qt::LeftButton);
    // The click returns while the worker waits for the silent peer, so the dialog is seen in
    // mid-send: Cancel is disabled and the thread is tracked.
    EXPECT_TRUE(dialog.sending());
    EXPECT_FALSE(dialog.cancel_button()->isEnabled());
    tracked = runs_thread("_BugReportThread");
    // The window's close control while the report is on its way.
    dialog.close();
    return dialog.result();
  };
  window->menus().bug_report_button()->click();
  EXPECT_TRUE(tracked);
  // Makes sure that the report really reached the peer, so the failure below is an unanswered
  // request and not one that was never sent.
  ASSERT_TRUE(peer.server().wait_for_requests(1, 5000));
  EXPECT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
  EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("Bug report failed: timed out after 0.5 s")});
  // With the dialog closed, the failure is told on the status bar only; no prompt may pop up for
  // it.
  EXPECT_TRUE(prompts->asked.empty());
  EXPECT_TRUE(QTest::qWaitFor([&] { return !runs_thread("_BugReportThread"); }, 5000));
}

// A send still on its way when the window closes: the close gives it up
// rather than wait out its 20 s, and the late answer goes nowhere.
TEST_F(BugReportTest, AWindowClosedMidSendGivesTheSendUp) {
  peer.set_fault(test::PeerFault::Silent, test::PeerSurface::BugReport);
  prompts->on_exec = [](QDialog& shown) {
    auto& dialog = dynamic_cast<BugReportDialog&>(shown);
    dialog.title_edit()->setText("Chart");
    dialog.text_edit()->setPlainText("It froze.");
    dialog.send_button()->click();
    // Returns straight after the click, without waiting for an answer, so the dialog is over while
    // its request is still out.
    return int(QDialog::Rejected);
  };
  // The count belongs to the class and not to this window, so it is compared with its value from
  // before instead of with zero.
  const std::size_t retained = BackgroundThreads::retained();
  window->menus().bug_report_button()->click();
  // Without this wait the window could close before the request is out, and the test would not
  // cover a send under way.
  ASSERT_TRUE(peer.server().wait_for_requests(1, 5000));
  QElapsedTimer took;
  took.start();
  window.reset();
  // Two seconds leaves room for a slow machine and is still far below the 20 s a full wait would
  // take.
  EXPECT_LT(took.elapsed(), 2000);
  EXPECT_EQ(BackgroundThreads::retained(), retained);
}

// Pictures of both dialogs over the window in both themes, written when
// VANTREL_SCREENSHOT_DIR names a folder.
TEST_F(WindowDialogsTest, DialogScreenshots) {
  const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR");
  // The application's theme is shared by every later test: it is put back.
  const char* before = theming::application_theme_is_light() ? "light" : "dark";
  for (const char* theme : {"dark", "light"}) {
    window->theme_family().apply_theme(theme);
    // Both dialogs are built anew in each round, after the theme has been applied.
    DiagnosisSettingsDialog diagnosis(DiagnosisSettingsDialogArgs{
        theme, Json{{"chart_reload", true}, {"local_meta", true}}, prompts.get(), {}, window.get()});
    BugReportDialogArgs args;
    args.store = store.get();
    args.parent = window.get();
    BugReportDialog report(std::move(args));
    report.title_edit()->setText(QStringLiteral("نمودار"));
    report.text_edit()->setPlainText(QStringLiteral("The chart stays empty after a reload."));
    for (QDialog* dialog : {static_cast<QDialog*>(&diagnosis), static_cast<QDialog*>(&report)}) {
      dialog->show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    }
    EXPECT_EQ(report.size(), QSize(720, 560));
    EXPECT_EQ(report.windowModality(), Qt::WindowModal);
    EXPECT_TRUE(report.send_button()->isDefault());
    // The field runs right to left even though the text in it is English.
    EXPECT_EQ(report.text_edit()->layoutDirection(), Qt::RightToLeft);
    // Without a folder the checks above still run in both themes; only the saving is skipped.
    if (dir.isEmpty()) continue;
    const QDir out(QString::fromLocal8Bit(dir));
    diagnosis.grab().save(out.filePath(QStringLiteral("diagnosis_settings_%1.png").arg(theme)));
    report.grab().save(out.filePath(QStringLiteral("bug_report_%1.png").arg(theme)));
  }
  window->theme_family().apply_theme(before);
}

// ---- the send rules without a dialog

TEST(BugReportRules, EndpointHasOneSlashAfterTheBase) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://site.test", "https://site.test/api/public/bug-report/"},
      {" https://site.test/ ", "https://site.test/api/public/bug-report/"},
      {"https://site.test///", "https://site.test/api/public/bug-report/"},
      {"", ""},
      {"  ", ""},
  };
  for (const auto& [base, url] : cases) EXPECT_EQ(bug_report::endpoint(base), url) << base;
}

TEST(BugReportRules, RepliesReadAsTheSiteMeansThem) {
  const std::string long_body(300, 'x');
  // With 200 or 201 the report counts as accepted unless "ok" is exactly false: a 0, an empty
  // body, broken JSON or a list all pass. An id of 0, "" or null counts as no id. Any other status
  // listed fails whatever its body claims, as the 400 row with "ok": true shows.
  const struct {
    int status;
    // On an HTTP error the body is quoted in the message: 300 letters are cut to 200, and bytes
    // that are not UTF-8 are dropped, which leaves the two spaces in "bad  bytes".
    std::string body;
    bool ok;
    std::string text;
  } cases[] = {
      {200, "", true, "Bug report submitted successfully."},
      {200, "not json", true, "Bug report submitted successfully."},
      {200, "[1, 2]", true, "Bug report submitted successfully."},
      {200, R"({"ok": true, "id": 42})", true, "Bug report submitted. ID: 42"},
      {201, R"({"id": "BR-7"})", true, "Bug report submitted. ID: BR-7"},
      {200, R"({"id": 0})", true, "Bug report submitted successfully."},
      {200, R"({"id": ""})", true, "Bug report submitted successfully."},
      {200, R"({"id": null, "ok": 0})", true, "Bug report submitted successfully."},
      {200, R"({"ok": false})", false, "Server rejected the request"},
      {200, R"({"ok": false, "error": ""})", false, "Server rejected the request"},
      {200, R"({"ok": false, "error": "Slow down", "id": 9})", false, "Slow down"},
      {404, long_body, false, "Server returned HTTP 404: " + std::string(200, 'x')},
      {500, "bad \xff\xfe bytes", false, "Server returned HTTP 500: bad  bytes"},
      {400, R"({"ok": true, "id": 1})", false, R"(Server returned HTTP 400: {"ok": true, "id": 1})"},
  };
  for (const auto& c : cases) {
    const Result<std::string> read = bug_report::read_reply(c.status, c.body);
    EXPECT_EQ(read.ok, c.ok) << c.status << " " << c.body;
    EXPECT_EQ(read.ok ? read.data : read.error, c.text) << c.status << " " << c.body;
  }
}

TEST(BugReportRules, NothingLeavesWithoutABaseATokenOrASafeRoute) {
  const BugReportPayload report{"t", "x"};
  // Each row is refused for a different reason: no base, a token of nothing but a blank, and a
  // token that would travel over plain HTTP to an address other than this machine.
  const struct {
    const char* base;
    const char* token;
    const char* error;
  } cases[] = {
      {"", "tok", "Auth server URL is not configured"},
      {"http://127.0.0.1:9", " ", "Token is missing"},
      {"http://203.0.113.5", "tok", site_http::PLAIN_HTTP_TOKEN_ERROR},
  };
  for (const auto& c : cases) {
    const Result<std::string> sent = bug_report::send(c.base, c.token, report, 1.0);
    EXPECT_FALSE(sent.ok) << c.base;
    EXPECT_EQ(sent.error, c.error) << c.base;
  }
}

}  // namespace diagnosis_bug_report_test
}  // namespace vantrel
