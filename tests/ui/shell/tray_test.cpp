// The update badge, the silent checks chained with the public messages, the
// repeating price-alert sound on an injected clock, the failed-update notice
// and F11, on an offscreen window (no tray there: notices go to a sink).
#include <gtest/gtest.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTest>
#include <QTimer>

#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/settings.h"
#include "storage/sqlite_store.h"
#include "support/loopback_http_server.h"
#include "support/temp_store.h"
#include "ui/main_window.h"
#include "ui/notices/public_messages.h"
#include "ui/main_window_menus.h"
#include "ui/common/background_threads.h"
#include "ui/shell/tray.h"
#include "update/update_manager.h"
#include "update/update_runner.h"

namespace vantrel {
namespace tray_test {

// An update manager answering from a thread of its own, as the real one does.
class FakeUpdateManager final : public UpdateManager {
 public:
  struct Log {
    std::mutex mu;
    int checks = 0;
    std::string manifest;
    std::string token;
    bool busy = false;
    int shutdowns = 0;
  };
  FakeUpdateManager(Log& log, UpdateInfo answer) : log_(log), answer_(std::move(answer)) {}
  ~FakeUpdateManager() override {
    if (worker_.joinable()) worker_.join();
  }
  void set_manifest_url(const std::string& url) override { log_.manifest = url; }
  void set_user_token(const std::string& token) override { log_.token = token; }
  bool is_busy() const override { return log_.busy; }
  void check() override {
    ++log_.checks;
    if (fail) {
      emit_failed("manifest unreachable");
      return;
    }
    if (worker_.joinable()) worker_.join();
    worker_ = std::thread([this] { emit_checked(answer_); });
  }
  void shutdown(int) override {
    ++log_.shutdowns;
    if (worker_.joinable()) worker_.join();
  }
  bool fail = false;

 private:
  Log& log_;
  UpdateInfo answer_;
  std::thread worker_;
};

class TrayTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    tray().set_notice_sink([this](const QString& title, const QString& text, int ms) {
      notices.push_back(
          QString(title + QLatin1Char('|') + text + QLatin1Char('|') + QString::number(ms)).toStdString());
    });
    tray().set_sound_player([this](int id) { sounds.emplace_back(clock.wall_ms() - start_ms, id); },
                            [this] { ++stops; });
    tray().set_site_base_provider([] { return std::string("http://127.0.0.1:1/ "); });
  }
  void TearDown() override {
    window.reset();
    TempStoreTest::TearDown();
  }
  WindowTray& tray() { return window->tray(); }
  FakeUpdateManager& use_manager(UpdateInfo answer) {
    auto manager = std::make_unique<FakeUpdateManager>(log, std::move(answer));
    FakeUpdateManager& ref = *manager;
    tray().set_update_manager(std::move(manager));
    return ref;
  }
  static UpdateInfo available(const std::string& version, const std::string& notes = {}) {
    UpdateInfo info;
    info.available = true;
    info.latest_version = version;
    info.notes = notes;
    return info;
  }
  std::string update_text() { return window->menus().act_update()->text().toStdString(); }
  bool badge_shown() { return !window->menus().help_menu()->menuAction()->icon().isNull(); }

  ManualClock clock;
  qint64 start_ms = clock.wall_ms();
  std::unique_ptr<MainWindow> window;
  FakeUpdateManager::Log log;
  std::vector<std::string> notices;
  std::vector<std::pair<qint64, int>> sounds;
  int stops = 0;
  // The window's real public-message checks since the last reset.
  int public_checks() { return window->public_messages().checks_asked() - public_base; }
  int public_base = 0;
};

TEST_F(TrayTest, ChecksRunOnTheirTimerAndTheMessagesFollowTheResult) {
  QTimer* timer = tray().check_timer();
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 120000);
  EXPECT_FALSE(tray().tray());  // offscreen: no tray

  // The window's own manager refuses the plain-http site: the messages still follow.
  tray()._run_periodic_checks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return public_checks() == 1; }, 5000));
  EXPECT_EQ(update_text(), "Update");
  public_base = window->public_messages().checks_asked();

  use_manager(available("2.4.0", "Faster charts"));
  tray()._run_periodic_checks();
  EXPECT_TRUE(tray().pending_public_after_update());
  EXPECT_EQ(log.manifest, "http://127.0.0.1:1/updates/latest.json");
  ASSERT_TRUE(QTest::qWaitFor([&] { return public_checks() == 1; }, 5000));
  EXPECT_FALSE(tray().pending_public_after_update());
  EXPECT_EQ(update_text(), "Update (NEW)");
  EXPECT_TRUE(badge_shown());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front(), "Vantrel Update|New update available: 2.4.0\nFaster charts|10000");
  EXPECT_EQ(settings::get_last_notified_update_version(), "2.4.0");

  // Announced before (even in an earlier run): the badge, no notice.
  tray()._run_periodic_checks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return public_checks() == 2; }, 5000));
  EXPECT_EQ(notices.size(), 1u);
  EXPECT_TRUE(badge_shown());

  // No update any more: the badge goes.
  use_manager(UpdateInfo{});
  tray()._run_periodic_checks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return public_checks() == 3; }, 5000));
  EXPECT_EQ(update_text(), "Update");
  EXPECT_FALSE(badge_shown());

  // A check still running: the messages at once, no second check.
  const int checks = log.checks;
  log.busy = true;
  tray()._run_periodic_checks();
  EXPECT_EQ(public_checks(), 4);
  EXPECT_EQ(log.checks, checks);
  log.busy = false;

  // A failed check shows nothing and still leads to the messages.
  use_manager(UpdateInfo{}).fail = true;
  tray()._run_periodic_checks();
  ASSERT_TRUE(QTest::qWaitFor([&] { return public_checks() == 5; }, 5000));
  EXPECT_EQ(notices.size(), 1u);
}

TEST_F(TrayTest, OneAlertSoundsTwelveTimesAndASecondStartsAFreshTenSeconds) {
  // Every tick of the repeating timer that falls within until_ms of the start.
  const auto run = [&](qint64 until_ms) {
    while (tray().alert_beep_timer()->isActive() &&
           clock.wall_ms() - start_ms + ALERT_BEEP_INTERVAL_MS <= until_ms) {
      clock.advance_ms(ALERT_BEEP_INTERVAL_MS);
      tray()._on_alert_beep_tick();  // what the repeating timer runs
    }
  };
  tray().set_price_alert_sound_id(3);
  tray()._play_price_alert_sound();
  EXPECT_EQ(tray().alert_beep_timer()->interval(), ALERT_BEEP_INTERVAL_MS);
  run(60000);
  EXPECT_FALSE(tray().alert_beep_timer()->isActive());
  ASSERT_EQ(sounds.size(), 12u);
  EXPECT_EQ(sounds.front(), std::make_pair(qint64(0), 3));
  EXPECT_EQ(sounds.back(), std::make_pair(qint64(9350), 3));
  EXPECT_EQ(clock.wall_ms() - start_ms, 10200);  // the tick that stops
  EXPECT_EQ(stops, 1);

  // Two alerts 4 s apart: until 10 s after the second, with its sound.
  sounds.clear();
  start_ms = clock.wall_ms();
  tray()._play_price_alert_sound();
  run(4000);
  clock.advance_ms(4000 - (clock.wall_ms() - start_ms));
  tray().set_price_alert_sound_id(9);  // outside 1..5: sound 1
  tray()._play_price_alert_sound();
  run(60000);
  ASSERT_EQ(sounds.size(), 5u + 12u);
  EXPECT_EQ(sounds[5], std::make_pair(qint64(4000), 1));
  EXPECT_EQ(sounds.back(), std::make_pair(qint64(13350), 1));
  EXPECT_FALSE(tray().alert_beep_timer()->isActive());
  EXPECT_EQ(stops, 3);
  EXPECT_EQ(tray().alert_beep_mode(), 1);
  EXPECT_EQ(tray().alert_beep_end_ms(), start_ms + 14000);
}

TEST_F(TrayTest, AFailedUpdateIsReportedOnceWithItsLogWhenReadable) {
  struct Case {
    const char* name;
    QByteArray marker;
    bool log_line;
  };
  const std::vector<Case> cases = {{"log path", "  /tmp/apply_update_2.4.0.log \n", true},
                                   {"only blanks", " \n\t ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(QDir().mkpath(update::updates_dir()));
    QFile marker(update::update_failure_note_file());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.write(c.marker);
    marker.close();
    std::vector<std::string> shown;
    tray().set_warning_presenter([&](const QString& title, const QString& text) {
      shown.push_back(QString(title + "|" + text).toStdString());
    });
    tray()._show_update_failure_if_any();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.front().rfind("Update|Update failed to apply (most likely permissions).\n", 0), 0u);
    EXPECT_EQ(shown.front().find("Log: ") != std::string::npos, c.log_line);
    if (c.log_line) {
      EXPECT_NE(shown.front().find("Log: /tmp/apply_update_2.4.0.log\nTip: "), std::string::npos);
    }
    EXPECT_FALSE(QFile::exists(update::update_failure_note_file()));
    tray()._show_update_failure_if_any();
    EXPECT_EQ(shown.size(), 1u);
  }
}

TEST_F(TrayTest, RedDotF11AndShutdown) {
  const QImage dot = WindowTray::_make_red_dot_icon().pixmap(10, 10).toImage();
  EXPECT_EQ(dot.pixelColor(5, 5), QColor(255, 0, 0));
  EXPECT_EQ(dot.pixelColor(0, 0).alpha(), 0);

  window->showMaximized();
  tray()._toggle_fullscreen();
  EXPECT_TRUE(tray().is_fullscreen());
  tray()._toggle_fullscreen();
  EXPECT_FALSE(tray().is_fullscreen());
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);

  use_manager(UpdateInfo{});
  tray()._run_periodic_checks();
  window->close();
  EXPECT_FALSE(tray().check_timer()->isActive());
  EXPECT_FALSE(tray().pending_public_after_update());
  EXPECT_EQ(log.shutdowns, 1);
}

TEST_F(TrayTest, TheRealManagerAnswersTheSilentCheckOnTheGuiThread) {
  ASSERT_NE(dynamic_cast<SiteUpdateManager*>(tray().update_manager()), nullptr);
  test::LoopbackHttpServer site{test::LoopbackHttpServer::Options{true, 0}};
  const QSslConfiguration saved = QSslConfiguration::defaultConfiguration();
  QSslConfiguration trusted = saved;
  trusted.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(site.certificate_pem())));
  QSslConfiguration::setDefaultConfiguration(trusted);
  site.set_reply("/updates/latest.json",
                 {200, R"({"version":"99.0.0","url":"pkg.zip","sha256":"ab","notes":"Big one"})"});
  const std::string base = site.base_url();
  tray().set_site_base_provider([base] { return base; });
  tray()._run_periodic_checks();
  EXPECT_TRUE(QTest::qWaitFor([&] { return update_text() == "Update (NEW)"; }, 20000));
  EXPECT_TRUE(badge_shown());
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_EQ(notices.front(), "Vantrel Update|New update available: 99.0.0\nBig one|10000");
  EXPECT_EQ(site.requests().front().header("User-Agent"), "Vantrel-KELM-Updater");
  QSslConfiguration::setDefaultConfiguration(saved);
}

// The tray alone on a plain frame, with the menus and workers a window hands in.
class TrayAlone : public test::TempStoreTest {};

TEST_F(TrayAlone, AnAlertWithoutATrayGoesToTheStatusBarAndTheBadgeToTheMenusHandedIn) {
  ManualClock clock;
  QMainWindow frame;
  QMenu help(QStringLiteral("Help"));
  QAction* update = help.addAction(QStringLiteral("Update"));
  BackgroundThreads threads(BackgroundThreads::Dependencies{.owner = frame});
  int public_checks = 0;
  WindowTray tray(WindowTray::Dependencies{
      .window = frame,
      .store = *store,
      .clock = clock,
      .threads = threads,
      .help_menu = &help,
      .update_action = update,
  });
  QObject::connect(&tray, &WindowTray::public_messages_check_due, [&] { ++public_checks; });
  std::vector<int> sounds;
  tray.set_sound_player([&](int id) { sounds.push_back(id); }, [] {});
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    tray.show_price_alert("XAUUSD", "Price crossed 2400\nabove");
    EXPECT_EQ(frame.statusBar()->currentMessage(), QStringLiteral("XAUUSD: Price crossed 2400 — above"));
  }
  EXPECT_EQ(sounds, std::vector<int>{1});

  tray._init_update_checker();
  UpdateInfo info;
  info.available = true;
  info.latest_version = "9.9.9";
  tray.set_notice_sink([](const QString&, const QString&, int) {});
  tray._on_silent_update_checked(info);
  EXPECT_EQ(update->text(), QStringLiteral("Update (NEW)"));
  EXPECT_FALSE(help.menuAction()->icon().isNull());
  info.available = false;
  tray._on_silent_update_checked(info);
  EXPECT_EQ(update->text(), QStringLiteral("Update"));
  EXPECT_TRUE(help.menuAction()->icon().isNull());

  // After shut-down the first periodic check does not run.
  threads.shutdown(0);
  QTest::qWait(FIRST_PERIODIC_CHECK_DELAY_MS + 300);
  EXPECT_EQ(public_checks, 0);
  tray.shutdown(0);
}

}  // namespace tray_test
}  // namespace vantrel
