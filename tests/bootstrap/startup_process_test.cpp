// The real program, started as the user starts it, against loopback sites.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

#include "core/field_rules.h"
#include "core/general_settings.h"
#include "core/json.h"
#include "desktop_api/local_meta_consent.h"
#include "storage/sqlite_store.h"
#include "support/local_peer.h"
#include "support/loopback_site_peer.h"
#include "support/scoped_env.h"
#include "support/scoped_sites_file.h"
#include "support/test_files.h"

namespace vantrel::bootstrap {
namespace startup_process_test {

using test::LoopbackSitePeer;
using test::ScopedEnv;

constexpr const char* kToken = "KELM-7d1e-valid";

// The defaults describe a process that did not start. finished is therefore false both for a
// failed start and for a timeout, and exit_code tells something only when finished is true and
// crashed is false.
struct ProcessRun {
  int exit_code = -1;
  bool crashed = false;
  bool finished = false;
  QString out;
  QString err;
};

// Each test runs the built program as a child process in a fresh temporary home. The test and the
// program share only files under that home, environment variables and loopback connections. A test
// prepares the store first, lets run() wait for the process to end, and then reads the store, the
// start-up log and what the peers recorded. VANTREL_TEST_ variables make the program quit or close
// its dialogs by itself, as nobody is there to do it.
class StartupProcess : public ::testing::Test {
 protected:
  QTemporaryDir home_;

  // This must stay the folder the program derives from HOME, which run() points at the same
  // temporary home.
  QString data_dir() const { return home_.path() + "/.vantrel"; }
  QString db_path() const { return data_dir() + "/vantrel_cache.sqlite"; }

  // Runs the program to its end and collects its output. The program argument lets a test start a
  // linked copy or a wrapper instead of the built file.
  ProcessRun run(const QStringList& args, const std::vector<std::pair<QString, QString>>& env,
                 int timeout_ms = 60000,
                 const QString& program = QStringLiteral(VANTREL_BINARY_DIR "/src/vantrel")) {
    QProcess process;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", home_.path());
    e.insert("QT_QPA_PLATFORM", "offscreen");
    // These two could come from the developer's shell and steer the program to another server or
    // scale.
    e.remove("VANTREL_SITE_BASE_OVERRIDE");
    e.remove("QT_SCALE_FACTOR");
    // The test's own pairs go in last, so they win: a test that passes VANTREL_SITE_BASE_OVERRIDE
    // puts back what was removed just above.
    for (const auto& [k, v] : env) e.insert(k, v);
    process.setProcessEnvironment(e);
    process.setWorkingDirectory(home_.path());
    process.start(program, args);
    ProcessRun r;
    if (!process.waitForStarted(10000)) return r;
    r.finished = process.waitForFinished(timeout_ms);
    if (!r.finished) {
      // A program that overruns its time is killed and waited for, so it does not live on beside
      // the next test. finished stays false, and the kill then shows up as a crash.
      process.kill();
      process.waitForFinished(5000);
    }
    r.crashed = process.exitStatus() == QProcess::CrashExit;
    r.exit_code = process.exitCode();
    r.out = QString::fromUtf8(process.readAllStandardOutput());
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
  }

  // Opened as the program's own user, so protected values read back.
  template <class F>
  void with_store(F&& f) {
    // The key that protects stored secrets lies under the home folder, so HOME has to change
    // before the store is opened.
    ScopedEnv home("HOME", home_.path().toStdString());
    auto opened = CandleStore::open(db_path());
    // A failed assertion returns from this helper alone. The failure is recorded and f is not run,
    // but the calling test goes on.
    ASSERT_TRUE(opened.ok) << opened.error;
    f(*opened.data);
    // Closed here so that the test holds no open store when the program starts.
    opened.data->close();
  }

  // A folder on the search path holding a stand-in ffmpeg, which the
  // self-test looks for when the journal is on.
  QString ffmpeg_path() {
    const QString bin = home_.filePath("bin");
    QDir().mkpath(bin);
    QFile f(bin + "/ffmpeg");
    if (f.open(QIODevice::WriteOnly)) f.write("#!/bin/sh\nexit 0\n");
    f.close();
    // A search along PATH passes over files without an execute bit, so the script needs one to be
    // found.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return bin + ":" + qEnvironmentVariable("PATH");
  }

  // A report that cannot be opened gives an empty object.
  Json selftest_report(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? parse_json_object(file.readAll().toStdString()) : Json::object();
  }

  // Opens the store anew for each key, so it belongs before or after a run and not during one. If
  // the store does not open, the failure is recorded and the result is "".
  std::string state(const std::string& key) {
    std::string value;
    with_store([&](CandleStore& store) { value = store.get_state(key); });
    return value;
  }

  // Reads one JSON object per line and skips blank ones, such as the empty piece after the last
  // newline. With no log file the result is empty, which some tests use to show that no normal
  // start took place.
  std::vector<Json> startup_log() const {
    std::vector<Json> out;
    QFile file(data_dir() + "/diagnosis/startup_local_meta.jsonl");
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
      if (!line.trimmed().isEmpty()) out.push_back(parse_json_object(line.toStdString()));
    }
    return out;
  }

  std::vector<std::string> startup_events() const {
    std::vector<std::string> out;
    for (const Json& line : startup_log()) out.push_back(line.value("event", ""));
    return out;
  }

  // Writes the two server lists under the temporary home. The program uses them only if the test
  // passes the returned path in VANTREL_TEST_SITES_FILE.
  QString sites_file(const std::vector<std::string>& servers, const std::vector<std::string>& emergency) {
    const QString path = home_.filePath("sites.json");
    EXPECT_TRUE(test::write_sites_file(path, servers, emergency));
    return path;
  }

  // The local peer program with these extra arguments, its token saved for
  // the program; its base URL, or "" when it did not come up.
  QString start_local_peer(QProcess& peer, const QStringList& extra) {
    const QString url_file = home_.filePath("peer-url");
    peer.start(QStringLiteral(VANTREL_BINARY_DIR) + "/tools/local_peer",
               QStringList{"--url-file", url_file} + extra);
    if (!peer.waitForStarted(10000)) return {};
    QString base;
    // The peer's address is known only once it has written the file, so the file is polled. A
    // hundred rounds of at most 100 ms each bound the wait to about ten seconds.
    for (int i = 0; i < 100 && base.isEmpty(); ++i) {
      peer.waitForReadyRead(100);
      QFile file(url_file);
      if (file.open(QIODevice::ReadOnly)) base = QString::fromUtf8(file.readAll()).trimmed();
    }
    if (!base.isEmpty()) {
      with_store([](CandleStore& store) {
        // This must be the token the peer itself accepts; the peer prints the same one on its
        // output.
        EXPECT_TRUE(general_settings::set_desktop_token(store, "local-dev").ok);
      });
    }
    return base;
  }

  static bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

TEST_F(StartupProcess, AValidSavedTokenReachesTheMainWindowAndQuitsCleanly) {
  LoopbackSitePeer site;
  site.set_valid_token(kToken);
  with_store([](CandleStore& store) { EXPECT_TRUE(general_settings::set_desktop_token(store, kToken).ok); });

  // Without the quit variable the main window would stay open until run() gives up. The dialog
  // variable is there for the unexpected case: a dialog would be closed and named on the error
  // output, where the check for "closed dialog" finds it.
  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1500"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("vantrel-test-hook: quitting")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("closed dialog")) << r.err.toStdString();

  // One entry means that the saved token was sent once and accepted without a second try.
  EXPECT_EQ(site.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_EQ(site.probe_count(), 0);  // a loopback override is taken without a probe
  const auto events = startup_events();
  for (const char* e :
       {"startup_qapplication_created", "startup_workspace_construction_started",
        "startup_workspace_constructed", "startup_main_window_shown", "startup_splash_finished"}) {
    EXPECT_TRUE(contains(events, e)) << e;
  }
  for (const Json& line : startup_log()) {
    if (line.value("event", "") == "startup_splash_finished") {
      // The fallback given to value() here and below differs from the expected value, so a missing
      // field fails the check instead of passing unseen.
      EXPECT_EQ(line.value("reason", ""), "workspace_ready_without_local_meta");
      EXPECT_EQ(line.value("local_meta_ok", false), true);
    }
    if (line.value("event", "") == "startup_qapplication_created") {
      // The program's own name is not counted as an argument.
      EXPECT_EQ(line.value("argument_count", -1), 0);
      EXPECT_EQ(line.value("safe_graphics_requested", true), false);
    }
  }
  // Quitting cleared the boot guard; the store was closed and reopens.
  EXPECT_EQ(state("gfx.boot_guard"), "");
  EXPECT_EQ(state("gfx.boot_fails"), "0");
  with_store([](CandleStore& store) {
    const auto symbols = store.get_symbols();
    ASSERT_TRUE(symbols.ok);
    // The store file already existed, because the token was saved into it before the run. Seeding
    // therefore goes by the empty table and not by a new file.
    ASSERT_EQ(symbols.data.size(), 10u);
    EXPECT_EQ(symbols.data.front(), "XAUUSD");
  });
}

// What scripts/run does: the local peer program first, the program pointed at
// it; with the peer's token stored the first window is the main window.
TEST_F(StartupProcess, TheLocalPeerProgramSignsTheProgramIn) {
  QProcess peer;
  const QString base = start_local_peer(peer, {"--seed", "3"});
  ASSERT_FALSE(base.isEmpty()) << peer.readAllStandardError().toStdString();

  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", base},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1500"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("closed dialog")) << r.err.toStdString();
  EXPECT_TRUE(contains(startup_events(), "startup_main_window_shown"));

  // On Unix this sends a signal whose default action would kill the peer and show as a crash exit.
  // The checks below want a normal exit with code 0, so the peer has to handle it.
  peer.terminate();
  ASSERT_TRUE(peer.waitForFinished(10000));
  EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(peer.exitCode(), 0);
  // Waiting for output in start_local_peer does not consume it, so the line printed at the peer's
  // start can still be read here.
  EXPECT_TRUE(QString::fromUtf8(peer.readAllStandardOutput()).contains("Desktop token: local-dev"));
}

// A history server that never answers does not hold the exit: the process
// ends within the shutdown budget after its window closes.
TEST_F(StartupProcess, ASilentHistoryServerDoesNotHoldTheExit) {
  QProcess peer;
  // Only the history requests go unanswered. Sign-in still works, so the main window opens and its
  // time can be taken from the log.
  const QString base = start_local_peer(peer, {"--fault", "silent", "--fault-surfaces", "history"});
  ASSERT_FALSE(base.isEmpty()) << peer.readAllStandardError().toStdString();
  constexpr qint64 kQuitAfterMs = 3000;
  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", base},
                                {"VANTREL_TEST_QUIT_AFTER_MS", QString::number(kQuitAfterMs)},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  // Taken as soon as run() returns, which is when the process has ended. The log's epoch_ms is
  // compared with it directly, so both must count milliseconds since the epoch.
  const qint64 ended = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  // Stays 0 if the window was not logged, which the assertion below catches. As an example, with
  // the window shown at 10000 the quit is due at 13000, and the process must have ended before
  // 21500.
  qint64 shown = 0;
  for (const Json& line : startup_log())
    if (line.value("event", "") == "startup_main_window_shown") shown = line.value("epoch_ms", qint64{0});
  ASSERT_GT(shown, 0);
  // The budget of the background threads, and a margin for a loaded machine.
  EXPECT_LT(ended - (shown + kQuitAfterMs), 6500 + 2000);
  peer.terminate();
  EXPECT_TRUE(peer.waitForFinished(10000));
}

// A consent report queued in an earlier run goes out at the next start; an
// outbox entry without an event is passed over and kept.
TEST_F(StartupProcess, AQueuedConsentReportIsSentAtTheNextStart) {
  test::LocalPeer peer;
  // The entry carries the hash of the token in use, so the missing event is what makes it unfit to
  // send.
  const Json malformed = {{"token_sha256", sha256_hex(peer.token())}, {"attempts", 0}};
  std::string queued;
  with_store([&](CandleStore& store) {
    ASSERT_TRUE(general_settings::set_desktop_token(store, peer.token()).ok);
    ConsentDecision decision;
    decision.account = {{"id", 3}, {"login", "5001234"}, {"server", "Broker-Live"}};
    decision.decision = "rejected";
    decision.source = "first_trade";
    const auto id = queue_local_meta_consent_decision(store, decision, false);
    ASSERT_TRUE(id.ok) << id.error;
    queued = id.data;
    Json entries = _load_outbox(store);
    // Placed in front, so the sender meets the bad entry first and has to go past it to reach the
    // good one.
    entries.insert(entries.begin(), malformed);
    ASSERT_TRUE(_save_outbox(store, entries));
  });
  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(peer.base_url())},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1500"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  const std::vector<Json> reports = peer.consent_reports();
  ASSERT_EQ(reports.size(), 1u) << r.err.toStdString();
  // The id returned when the decision was queued travels with the report, which ties what the peer
  // received to that one decision.
  EXPECT_EQ(reports[0]["event_id"], queued);
  // The sent entry has left the outbox. The malformed one is compared as a whole, so its attempts
  // count must still be 0.
  with_store([&](CandleStore& store) { EXPECT_EQ(_load_outbox(store), Json::array({malformed})); });
}

TEST_F(StartupProcess, EveryCandidateFailingEndsWithCodeTwoAfterTheConnectionErrorBox) {
  LoopbackSitePeer a;
  LoopbackSitePeer b;
  LoopbackSitePeer c;
  // A 502 counts as unreachable, unlike the 404 that a live server may give.
  for (auto* peer : {&a, &b, &c}) peer->set_probe_status(502);
  const QString sites = sites_file({a.base_url(), b.base_url()}, {c.base_url()});

  // No quit variable is needed, because the program ends by itself once the error box is closed.
  const ProcessRun r =
      run({}, {{"VANTREL_TEST_SITES_FILE", sites}, {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 2) << r.err.toStdString();
  EXPECT_TRUE(
      r.err.contains("closed dialog 'Connection Error': Unable to connect to any server.  Please check your "
                     "internet connection or server settings and try again."))
      << r.err.toStdString();
  // Each base has three probe URLs, and all of them are tried before it counts as failed. The
  // emergency server c gets the same treatment as the other two.
  for (auto* peer : {&a, &b, &c}) EXPECT_EQ(peer->probe_count(), 3);
  // With no server chosen, the start ends before any token check.
  EXPECT_EQ(a.verify_count() + b.verify_count() + c.verify_count(), 0);
  // The start ended before its event loop: the next one takes the safe path.
  EXPECT_NE(state("gfx.boot_guard"), "");
}

TEST_F(StartupProcess, NoTokenAndTheDialogCancelledEndsWithCodeZeroAndTheGuardArmed) {
  LoopbackSitePeer site;
  site.set_valid_token(kToken);
  // The flag is passed with spaces around it and in mixed case, and the log must still show it as
  // requested. No token is stored, so the program has to ask for one.
  const ProcessRun r =
      run({" --SAFE-graphics "}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                  {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("closed dialog 'Authentication'")) << r.err.toStdString();
  // The dialog was closed without a token, so there was nothing to send to the site.
  EXPECT_EQ(site.verify_count(), 0);
  // The main window was not reached, so the guard set during the start is still there for the next
  // one to find.
  EXPECT_NE(state("gfx.boot_guard"), "");
  EXPECT_FALSE(contains(startup_events(), "startup_main_window_shown"));
  for (const Json& line : startup_log()) {
    if (line.value("event", "") == "startup_qapplication_created") {
      EXPECT_EQ(line.value("safe_graphics_requested", false), true);
    }
  }
}

TEST_F(StartupProcess, ARejectedSavedTokenOpensTheDialog) {
  LoopbackSitePeer site;
  // The site accepts only a different token, so the saved one is refused and not merely
  // unreachable.
  site.set_valid_token("another-token");
  with_store([](CandleStore& store) { EXPECT_TRUE(general_settings::set_desktop_token(store, kToken).ok); });
  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  // The refused token was sent once; the program then asks the user instead of trying it again.
  EXPECT_EQ(site.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_TRUE(r.err.contains("closed dialog 'Authentication'")) << r.err.toStdString();
}

TEST_F(StartupProcess, TheProbeChoosesAndTheTokenMovesTheServer) {
  LoopbackSitePeer down;
  LoopbackSitePeer up;
  down.set_probe_status(503);
  // The 503 says nothing about the token itself, so the check must go on to the next base and not
  // open the sign-in dialog.
  down.set_verify_failure(503, "maintenance");
  up.set_valid_token(kToken);
  with_store([](CandleStore& store) { EXPECT_TRUE(general_settings::set_desktop_token(store, kToken).ok); });
  const QString sites = sites_file({down.base_url(), up.base_url()}, {});
  const ProcessRun r = run({}, {{"VANTREL_TEST_SITES_FILE", sites},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1000"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_EQ(down.probe_count(), 3);
  EXPECT_GE(up.probe_count(), 1);
  // The token check walks the region's list from its first base.
  EXPECT_EQ(down.verify_count(), 1);
  // The same saved token is sent on to the second base, once, and is accepted there.
  EXPECT_EQ(up.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_TRUE(contains(startup_events(), "startup_main_window_shown"));
}

TEST_F(StartupProcess, AStoreThatCannotOpenEndsWithAMessageAndCodeOne) {
  // A non-empty folder in the place of the database file cannot be opened as one, not even by
  // root, whom file modes would not stop. Making it also creates the data folder in which the
  // start-up log is written.
  ASSERT_TRUE(QDir().mkpath(db_path() + "/not-a-file"));
  const ProcessRun r = run({}, {{"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}});
  ASSERT_TRUE(r.finished);
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("closed dialog 'Vantrel': Vantrel could not open its local database."))
      << r.err.toStdString();
  const auto log = startup_log();
  ASSERT_FALSE(log.empty());
  // The failure must be the last entry, so the start logs nothing after it.
  EXPECT_EQ(log.back().value("event", ""), "startup_store_open_failed");
  EXPECT_FALSE(log.back().value("error", "").empty());
}

// A database file the user may not write (mode 0444 in a writable folder)
// is a store that cannot be opened, not a session whose changes vanish.
// Tests run as root, for whom modes do not apply, so the program then runs
// as "nobody".
TEST_F(StartupProcess, AReadOnlyStoreEndsWithAMessageNamingTheFileAndCodeOne) {
  // Makes a proper store with a known value first, so that the end of the test can show the value
  // was not lost.
  with_store([](CandleStore& store) { store.set_state("kept", "yes"); });
  // A temporary folder is made for its owner alone. 0x7777 gives read, write and enter rights to
  // owner, user, group and others, so "nobody" gets through both folders and is stopped only by
  // the mode of the file.
  for (const QString& dir : {home_.path(), data_dir()})
    ASSERT_TRUE(QFile::setPermissions(dir, QFileDevice::Permissions(0x7777)));
  ASSERT_TRUE(QFile::setPermissions(db_path(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
  QString program = QStringLiteral(VANTREL_BINARY_DIR "/src/vantrel");
  QStringList args;
  if (::geteuid() == 0) {
    // setpriv changes the user and group, drops the extra groups and then runs the program in its
    // own place. The exit code and output that run() sees are therefore those of the program.
    args = {"--reuid=65534", "--regid=65534", "--clear-groups", program};
    program = "/usr/bin/setpriv";
    ASSERT_TRUE(QFileInfo(program).isExecutable());
  }
  const ProcessRun r = run(args, {{"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}}, 60000, program);
  ASSERT_TRUE(r.finished);
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("Vantrel could not open its local database.")) << r.err.toStdString();
  // The message has to name the file, because that is what the user must look at to change its
  // mode.
  EXPECT_TRUE(r.err.contains(db_path())) << r.err.toStdString();
  const auto log = startup_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().value("event", ""), "startup_store_open_failed");
  EXPECT_NE(log.back().value("error", "").find("cannot be written"), std::string::npos);
  EXPECT_EQ(state("kept"), "yes");
}

// A damaged key for protected secrets is moved aside and replaced at start,
// and the start-up log says that what it protected is gone.
TEST_F(StartupProcess, ADamagedSecretKeyIsReplacedAndLogged) {
  const QString key = data_dir() + "/secret_protection.key";
  QDir().mkpath(data_dir());
  QFile f(key);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // These are 12 bytes, so the length alone shows that this is no valid key of 32.
  f.write("not 32 bytes");
  f.close();
  const ProcessRun r = run({}, {{"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}});
  ASSERT_TRUE(r.finished);
  // The new key takes the old path, while the damaged bytes are kept unchanged under the second
  // name.
  EXPECT_EQ(QFileInfo(key).size(), 32);
  EXPECT_EQ(test::read_file(key + ".corrupt"), "not 32 bytes");
  // Without this flag the test would pass when the event is missing, since the loop would then
  // check nothing.
  bool logged = false;
  for (const Json& line : startup_log()) {
    if (line.value("event", "") != "startup_secret_key_replaced") continue;
    logged = true;
    EXPECT_EQ(line.value("moved_to", ""), QString(key + ".corrupt").toStdString());
    EXPECT_NE(line.value("message", "").find("could not be read"), std::string::npos);
  }
  EXPECT_TRUE(logged) << r.err.toStdString();
}

// The runner is the installed program itself, started the way the update
// dialog starts it; the update replaces that very file, and the new program
// is what comes back, in the install folder, without arguments.
TEST_F(StartupProcess, ApplyUpdateFirstStartsNothingElseAndBringsTheNewProgramBack) {
  const QString stage = home_.filePath("stage");
  const QString install = home_.filePath("install");
  const QString restarted = home_.filePath("restarted");
  QDir().mkpath(stage);
  QDir().mkpath(install);
  const QString installed = install + "/vantrel";
  const QByteArray built = QByteArray(VANTREL_BINARY_DIR "/src/vantrel");
  // A hard link puts the program in the install folder without copying it, but cannot cross file
  // systems, hence the copy as a fallback. The link shares its data with the built file, so
  // writing into it in place would change the built program too.
  if (::link(built.constData(), QFile::encodeName(installed).constData()) != 0) {
    ASSERT_TRUE(QFile::copy(QString::fromUtf8(built), installed));
  }
  {
    // A second staged file shows that the whole folder is installed and not just the program.
    QFile f(stage + "/vantrel.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("new");
  }
  {
    QFile f(stage + "/vantrel");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QString("#!/bin/sh\necho \"$(pwd -P)|$#\" > '%1'\n").arg(restarted).toUtf8());
    f.close();
    // As a package made on Windows stages it: without execute bits.
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  }
  ProcessRun r = run({"--apply-update", stage, install, "0.9.1"}, {}, 60000, installed);
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("cannot start")) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(install + "/vantrel.bin"));
  EXPECT_FALSE(QFileInfo::exists(stage));
  // Neither a database nor a start-up log exists, so the update ran without any part of a normal
  // start that would make them.
  EXPECT_FALSE(QFile::exists(db_path()));
  EXPECT_TRUE(startup_log().empty());
  QFile marker(data_dir() + "/installed_version.txt");
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  // The version from the command line is stored exactly, with no newline after it.
  EXPECT_EQ(marker.readAll(), "0.9.1");
  // The new program runs on its own after the updater has ended, so its file may appear only after
  // run() returns. The size is polled because the shell creates the file before it writes to it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo(restarted).size() > 0; }, 10000))
      << "the program did not come back: " << r.err.toStdString();
  QFile back(restarted);
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  EXPECT_EQ(back.readAll().trimmed(), QString(QFileInfo(install).canonicalFilePath() + "|0").toUtf8());

  // With the install folder and the version left out, the update is refused with code 2.
  r = run({"--apply-update", stage}, {});
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(StartupProcess, ApplyUpdateAnywhereButFirstIsANormalStart) {
  LoopbackSitePeer site;
  // The word is honoured only as the first argument. Here it comes second, so the program opens
  // its store and asks for a token as usual, and the two folders named after it need not exist.
  const ProcessRun r = run({"--safe-graphics", "--apply-update", home_.filePath("s"), home_.filePath("t")},
                           {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                            {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(db_path()));
  EXPECT_TRUE(r.err.contains("closed dialog 'Authentication'")) << r.err.toStdString();
}

TEST_F(StartupProcess, RuntimeSelftestWritesItsReportAndPasses) {
  const QString report_path = home_.filePath("reports/selftest.json");
  // The path has spaces around it and its folder does not exist yet, so the self-test must trim
  // the one and create the other. Unlike --apply-update, this flag also works after another
  // argument.
  ProcessRun r = run({"--safe-graphics", "--runtime-selftest"},
                     {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", " " + report_path + " "}, {"PATH", ffmpeg_path()}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  QFile file(report_path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("{\n  \"ok\": true,")) << text.toStdString();
  const Json report = parse_json_object(text.toStdString());
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  // The order of the keys is checked as well. It is not alphabetical, so the report and the parser
  // both have to keep the order in which keys were written.
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "frozen", "executable", "runtime_version", "order",
                                            "checks", "edition", "features", "release"}));
  EXPECT_EQ(report["order"], "default");
  EXPECT_EQ(report["release"]["has_en"], true);
  EXPECT_EQ(report["release"]["has_fa"], true);
  EXPECT_EQ(report["release"]["record_sha256"].get<std::string>().size(), 64u);
  std::vector<std::string> modules;
  for (const Json& check : report["checks"]) {
    modules.push_back(check["module"]);
    // Holds for MetaTrader5 too, although it is reported as not available below: its absence is
    // recorded but is not a failure.
    EXPECT_EQ(check["ok"], true) << check.dump();
  }
  // Asserted, so that the lookups by index below stay inside the list.
  ASSERT_GE(modules.size(), 8u);
  EXPECT_EQ(modules[0], "sqlite3");
  EXPECT_EQ(modules[1], "MetaTrader5");
  EXPECT_EQ(report["checks"][1]["available"], false);
  EXPECT_NE(std::find(modules.begin(), modules.end(), "QtWidgets"), modules.end());
  EXPECT_NE(std::find(modules.begin(), modules.end(), "QtWebSockets"), modules.end());
  EXPECT_NE(report["checks"][0]["file"].get<std::string>().find("sqlite"), std::string::npos);
  // Nothing of a normal start ran.
  EXPECT_FALSE(QFile::exists(db_path()));
  EXPECT_TRUE(startup_log().empty());

  // The order is given in capitals and reported in small letters. It swaps the first two checks,
  // so MetaTrader5 now comes before sqlite3.
  r = run({"--runtime-selftest"}, {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", report_path},
                                   {"VANTREL_RUNTIME_SELFTEST_ORDER", "MT5-FIRST"},
                                   {"PATH", ffmpeg_path()}});
  EXPECT_EQ(r.exit_code, 0);
  // Closed and opened again so that the second report is read from its beginning, even if the file
  // was replaced by a new one.
  file.close();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json again = parse_json_object(file.readAll().toStdString());
  EXPECT_EQ(again["order"], "mt5-first");
  EXPECT_EQ(again["checks"][0]["module"], "MetaTrader5");
  EXPECT_EQ(again["checks"][1]["module"], "sqlite3");
}

// The report says what was found: no ffmpeg is a failed check, not "ok".
TEST_F(StartupProcess, RuntimeSelftestReportsAMissingFfmpeg) {
  const QString report_path = home_.filePath("selftest.json");
  // The search path holds only a folder that does not exist, so an ffmpeg installed on the machine
  // is not found either. The program itself starts all the same, since run() gives its full path.
  const ProcessRun r = run({"--runtime-selftest"}, {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", report_path},
                                                    {"PATH", home_.filePath("no-such-folder")}});
  ASSERT_TRUE(r.finished);
  const Json report = selftest_report(report_path);
  ASSERT_EQ(report["edition"], "internal");  // the journal, and so ffmpeg, is on
  const Json& last = report["checks"].back();
  EXPECT_EQ(last["module"], "ffmpeg");
  EXPECT_EQ(last["ok"], false);
  EXPECT_EQ(last["available"], false);
  EXPECT_NE(last.value("error", "").find("ffmpeg was not found on the search path"), std::string::npos);
  // A single failed check turns the whole report to false and the exit code to 2, but the report
  // is still written.
  EXPECT_EQ(report["ok"], false);
  EXPECT_EQ(r.exit_code, 2);
}

// "Packaged" has one meaning: assets beside a development build do not make
// it frozen while its edition stays internal.
TEST_F(StartupProcess, RuntimeSelftestFrozenAgreesWithTheEdition) {
  // Made beside the built program and not in the system's temporary folder, because the hard link
  // below needs both names on one file system.
  QTemporaryDir install(QStringLiteral(VANTREL_BINARY_DIR "/selftest-install-XXXXXX"));
  ASSERT_TRUE(install.isValid());
  // An assets folder next to the program is what could make it look packaged.
  QDir().mkpath(install.filePath("assets/icons"));
  const QString program = install.filePath("vantrel");
  // A hard link, so the program's own path is the one in the install folder.
  ASSERT_EQ(::link(QByteArray(VANTREL_BINARY_DIR "/src/vantrel").constData(), program.toUtf8().constData()),
            0);
  const QString report_path = home_.filePath("selftest.json");
  const ProcessRun r =
      run({"--runtime-selftest"}, {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", report_path}, {"PATH", ffmpeg_path()}},
          60000, program);
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  const Json report = selftest_report(report_path);
  // The report names the linked path and not the built file, so the assets folder really was
  // beside the running program.
  EXPECT_EQ(report["executable"], QFileInfo(program).canonicalFilePath().toStdString());
  // The first check states the rule for every edition and the second the value for this build.
  // Together they also say that the edition is not "public".
  EXPECT_EQ(report["frozen"], report["edition"] == "public") << report.dump();
  EXPECT_EQ(report["frozen"], false);
}

TEST_F(StartupProcess, RuntimeSelftestThatCannotWriteEndsWithCodeThree) {
  // A plain file stands where the report's folder would have to be, so the folder cannot be made,
  // whoever runs the test.
  const QString blocker = home_.filePath("a-file");
  {
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const ProcessRun r =
      run({"--runtime-selftest"}, {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", blocker + "/report.json"}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 3);
}

}  // namespace startup_process_test
}  // namespace vantrel::bootstrap
