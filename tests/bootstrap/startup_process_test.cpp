// The real program, started as the user starts it, against loopback sites.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "core/general_settings.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/loopback_site_peer.h"
#include "support/scoped_env.h"
#include "support/scoped_sites_file.h"

namespace vantrel::bootstrap {
namespace startup_process_test {

using test::LoopbackSitePeer;
using test::ScopedEnv;

constexpr const char* kToken = "KELM-7d1e-valid";

struct ProcessRun {
  int exit_code = -1;
  bool crashed = false;
  bool finished = false;
  QString out;
  QString err;
};

class StartupProcess : public ::testing::Test {
 protected:
  QTemporaryDir home_;

  QString data_dir() const { return home_.path() + "/.vantrel"; }
  QString db_path() const { return data_dir() + "/vantrel_cache.sqlite"; }

  ProcessRun run(const QStringList& args, const std::vector<std::pair<QString, QString>>& env,
                 int timeout_ms = 60000) {
    QProcess process;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert("HOME", home_.path());
    e.insert("QT_QPA_PLATFORM", "offscreen");
    e.remove("VANTREL_SITE_BASE_OVERRIDE");
    e.remove("QT_SCALE_FACTOR");
    for (const auto& [k, v] : env) e.insert(k, v);
    process.setProcessEnvironment(e);
    process.setWorkingDirectory(home_.path());
    process.start(QStringLiteral(VANTREL_BINARY_DIR) + "/src/vantrel", args);
    ProcessRun r;
    if (!process.waitForStarted(10000)) return r;
    r.finished = process.waitForFinished(timeout_ms);
    if (!r.finished) {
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
    ScopedEnv home("HOME", home_.path().toStdString());
    auto opened = CandleStore::open(db_path());
    ASSERT_TRUE(opened.ok) << opened.error;
    f(*opened.data);
    opened.data->close();
  }

  std::string state(const std::string& key) {
    std::string value;
    with_store([&](CandleStore& store) { value = store.get_state(key); });
    return value;
  }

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

  QString sites_file(const std::vector<std::string>& servers, const std::vector<std::string>& emergency) {
    const QString path = home_.filePath("sites.json");
    EXPECT_TRUE(test::write_sites_file(path, servers, emergency));
    return path;
  }

  static bool contains(const std::vector<std::string>& events, const std::string& event) {
    return std::find(events.begin(), events.end(), event) != events.end();
  }
};

TEST_F(StartupProcess, AValidSavedTokenReachesTheMainWindowAndQuitsCleanly) {
  LoopbackSitePeer site;
  site.set_valid_token(kToken);
  with_store([](CandleStore& store) { general_settings::set_desktop_token(store, kToken); });

  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1500"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed) << r.err.toStdString();
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("vantrel-test-hook: quitting")) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("closed dialog")) << r.err.toStdString();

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
      EXPECT_EQ(line.value("reason", ""), "workspace_ready_without_local_meta");
      EXPECT_EQ(line.value("local_meta_ok", false), true);
    }
    if (line.value("event", "") == "startup_qapplication_created") {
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
    ASSERT_EQ(symbols.data.size(), 10u);
    EXPECT_EQ(symbols.data.front(), "XAUUSD");
  });
}

// What scripts/run does: the local peer program first, the program pointed at
// it; with the peer's token stored the first window is the main window.
TEST_F(StartupProcess, TheLocalPeerProgramSignsTheProgramIn) {
  QProcess peer;
  const QString url_file = home_.filePath("peer-url");
  peer.start(QStringLiteral(VANTREL_BINARY_DIR) + "/tools/local_peer",
             {"--url-file", url_file, "--seed", "3"});
  ASSERT_TRUE(peer.waitForStarted(10000));
  QString base;
  for (int i = 0; i < 100 && base.isEmpty(); ++i) {
    peer.waitForReadyRead(100);
    QFile file(url_file);
    if (file.open(QIODevice::ReadOnly)) base = QString::fromUtf8(file.readAll()).trimmed();
  }
  ASSERT_FALSE(base.isEmpty()) << peer.readAllStandardError().toStdString();
  with_store([](CandleStore& store) { general_settings::set_desktop_token(store, "local-dev"); });

  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", base},
                                {"VANTREL_TEST_QUIT_AFTER_MS", "1500"},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_FALSE(r.err.contains("closed dialog")) << r.err.toStdString();
  EXPECT_TRUE(contains(startup_events(), "startup_main_window_shown"));

  peer.terminate();
  ASSERT_TRUE(peer.waitForFinished(10000));
  EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(peer.exitCode(), 0);
  EXPECT_TRUE(QString::fromUtf8(peer.readAllStandardOutput()).contains("Desktop token: local-dev"));
}

TEST_F(StartupProcess, EveryCandidateFailingEndsWithCodeTwoAfterTheConnectionErrorBox) {
  LoopbackSitePeer a;
  LoopbackSitePeer b;
  LoopbackSitePeer c;
  for (auto* peer : {&a, &b, &c}) peer->set_probe_status(502);
  const QString sites = sites_file({a.base_url(), b.base_url()}, {c.base_url()});

  const ProcessRun r =
      run({}, {{"VANTREL_TEST_SITES_FILE", sites}, {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 2) << r.err.toStdString();
  EXPECT_TRUE(
      r.err.contains("closed dialog 'Connection Error': Unable to connect to any server.  Please check your "
                     "internet connection or server settings and try again."))
      << r.err.toStdString();
  for (auto* peer : {&a, &b, &c}) EXPECT_EQ(peer->probe_count(), 3);
  EXPECT_EQ(a.verify_count() + b.verify_count() + c.verify_count(), 0);
  // The start ended before its event loop: the next one takes the safe path.
  EXPECT_NE(state("gfx.boot_guard"), "");
}

TEST_F(StartupProcess, NoTokenAndTheDialogCancelledEndsWithCodeZeroAndTheGuardArmed) {
  LoopbackSitePeer site;
  site.set_valid_token(kToken);
  const ProcessRun r =
      run({" --SAFE-graphics "}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                  {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished) << r.err.toStdString();
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("closed dialog 'Authentication'")) << r.err.toStdString();
  EXPECT_EQ(site.verify_count(), 0);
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
  site.set_valid_token("another-token");
  with_store([](CandleStore& store) { general_settings::set_desktop_token(store, kToken); });
  const ProcessRun r = run({}, {{"VANTREL_SITE_BASE_OVERRIDE", QString::fromStdString(site.base_url())},
                                {"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "300"}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_EQ(site.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_TRUE(r.err.contains("closed dialog 'Authentication'")) << r.err.toStdString();
}

TEST_F(StartupProcess, TheProbeChoosesAndTheTokenMovesTheServer) {
  LoopbackSitePeer down;
  LoopbackSitePeer up;
  down.set_probe_status(503);
  down.set_verify_failure(503, "maintenance");
  up.set_valid_token(kToken);
  with_store([](CandleStore& store) { general_settings::set_desktop_token(store, kToken); });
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
  EXPECT_EQ(up.tokens_seen(), std::vector<std::string>{kToken});
  EXPECT_TRUE(contains(startup_events(), "startup_main_window_shown"));
}

TEST_F(StartupProcess, AStoreThatCannotOpenEndsWithAMessageAndCodeOne) {
  ASSERT_TRUE(QDir().mkpath(db_path() + "/not-a-file"));
  const ProcessRun r = run({}, {{"VANTREL_TEST_AUTO_CLOSE_DIALOGS_MS", "200"}});
  ASSERT_TRUE(r.finished);
  EXPECT_FALSE(r.crashed);
  EXPECT_EQ(r.exit_code, 1) << r.err.toStdString();
  EXPECT_TRUE(r.err.contains("closed dialog 'Vantrel': Vantrel could not open its local database."))
      << r.err.toStdString();
  const auto log = startup_log();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back().value("event", ""), "startup_store_open_failed");
  EXPECT_FALSE(log.back().value("error", "").empty());
}

TEST_F(StartupProcess, ApplyUpdateFirstStartsNothingElse) {
  const QString stage = home_.filePath("stage");
  const QString install = home_.filePath("install");
  QDir().mkpath(stage);
  QDir().mkpath(install);
  {
    QFile f(stage + "/vantrel.bin");
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("new");
  }
  ProcessRun r = run({"--apply-update", stage, install, "0.9.1"}, {});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  EXPECT_TRUE(QFile::exists(install + "/vantrel.bin"));
  EXPECT_FALSE(QFileInfo::exists(stage));
  EXPECT_FALSE(QFile::exists(db_path()));
  EXPECT_TRUE(startup_log().empty());
  QFile marker(data_dir() + "/installed_version.txt");
  ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
  EXPECT_EQ(marker.readAll(), "0.9.1");

  r = run({"--apply-update", stage}, {});
  EXPECT_EQ(r.exit_code, 2);
}

TEST_F(StartupProcess, ApplyUpdateAnywhereButFirstIsANormalStart) {
  LoopbackSitePeer site;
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
  ProcessRun r = run({"--safe-graphics", "--runtime-selftest"},
                     {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", " " + report_path + " "}});
  ASSERT_TRUE(r.finished);
  EXPECT_EQ(r.exit_code, 0) << r.err.toStdString();
  QFile file(report_path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  EXPECT_TRUE(text.startsWith("{\n  \"ok\": true,")) << text.toStdString();
  const Json report = parse_json_object(text.toStdString());
  std::vector<std::string> keys;
  for (const auto& item : report.items()) keys.push_back(item.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "frozen", "executable", "runtime_version", "order",
                                            "checks", "edition", "features", "release"}));
  EXPECT_EQ(report["order"], "default");
  EXPECT_EQ(report["release"]["has_en"], true);
  EXPECT_EQ(report["release"]["has_fa"], true);
  EXPECT_EQ(report["release"]["record_sha256"].get<std::string>().size(), 64u);
  std::vector<std::string> modules;
  for (const Json& check : report["checks"]) {
    modules.push_back(check["module"]);
    EXPECT_EQ(check["ok"], true) << check.dump();
  }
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

  r = run({"--runtime-selftest"}, {{"VANTREL_RUNTIME_SELFTEST_OUTPUT", report_path},
                                   {"VANTREL_RUNTIME_SELFTEST_ORDER", "MT5-FIRST"}});
  EXPECT_EQ(r.exit_code, 0);
  file.close();
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const Json again = parse_json_object(file.readAll().toStdString());
  EXPECT_EQ(again["order"], "mt5-first");
  EXPECT_EQ(again["checks"][0]["module"], "MetaTrader5");
  EXPECT_EQ(again["checks"][1]["module"], "sqlite3");
}

TEST_F(StartupProcess, RuntimeSelftestThatCannotWriteEndsWithCodeThree) {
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
