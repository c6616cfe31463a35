// The positions monitor and the journal in an edition with the journal, on
// a real store, the demo broker and the window's own recorder (capture
// simulated): what the polls find open is filmed, also right after a
// restart, and a close the user never clicked ends its recording and asks
// for its journal entry.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "core/async.h"
#include "core/clock.h"
#include "core/journal_settings.h"
#include "core/runtime_profile.h"
#include "storage/sqlite_store.h"
#include "support/journal_edition.h"
#include "support/scoped_env.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_store.h"
#include "support/test_files.h"
#include "support/xvfb_display.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_video_log.h"
#include "ui/journal/trade_journal_dialog.h"
#include "ui/main_window.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {
namespace positions_monitor_journal_test {

class MonitorJournalTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(test::use_journal_edition(home_path()));
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
    folder = QDir(home_path()).filePath("videos");
    Json settings = default_journal_settings();
    settings["record_video"] = true;
    settings["trade_counter"] = 5;
    settings["video_save_dir"] = folder.toStdString();
    settings["prompt_journal_after_close"] = true;
    settings["fields"] = Json::array({{{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}}});
    (void)save_journal_settings(*store, settings);
  }
  void TearDown() override {
    window.reset();
    _install_repo(nullptr);
    test::leave_journal_edition();
    test::TempStoreTest::TearDown();
  }
  void open_window() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    prompts = std::make_shared<test::FakePrompts>();
    // The required entry is answered by leaving it; what it was opened for is kept.
    prompts->on_exec = [this](QDialog& dialog) {
      if (dynamic_cast<TradeJournalDialog*>(&dialog)) ++journal_dialogs;
      return int(QDialog::Rejected);
    };
    window->set_prompts(prompts);
    auto* installed = dynamic_cast<JournalDialogs*>(&window->journal().dialogs());
    ASSERT_NE(installed, nullptr);
    if (!simulated_capture) return;
    JournalRecorderEnvironment environment;
    environment.backend = std::make_shared<test::SimulatedCaptureBackend>();
    environment.free_bytes = [](const QString&) { return qint64(-1); };
    installed->set_recorder_environment(std::move(environment));
  }
  JournalFeature& journal() { return window->journal(); }
  Json positions() {
    auto* monitor = window->positions_monitor();
    return monitor ? *monitor->live_trades_positions() : Json::array();
  }
  void warm_quotes(double price) {
    demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000 - 60}, {"close", price}});
    demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", price}});
  }
  long long open_buy(double sl) {
    const Result<Json> order = demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1, nullptr, sl, 1.2);
    EXPECT_TRUE(order.ok) << order.error;
    return order.data.value("position", 0LL);
  }
  std::string video_path(long long counter, long long ticket) {
    return QDir(folder).filePath(QStringLiteral("%1 - trade_%2.mp4").arg(counter).arg(ticket)).toStdString();
  }
  Json stored_entry(long long ticket) {
    return load_journal_entries(*store).value(std::to_string(ticket), Json::object());
  }

  ManualClock clock{1'700'000'000'000};
  bool simulated_capture = true;
  QString folder;
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  int journal_dialogs = 0;
};

// A demo stop loss closes the trade: the next poll ends its recording, its
// entry gets the file, and the required journal entry is opened for it.
TEST_F(MonitorJournalTest, AStopLossTheUserNeverClickedEndsTheRecordingAndAsksForTheJournal) {
  open_window();
  warm_quotes(1.1);
  const long long ticket = open_buy(1.09);
  ASSERT_GT(ticket, 0);
  const std::string key = std::to_string(ticket);
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{key}; }, 5000));
  EXPECT_EQ(journal().counter_assignments().at(key), 5);

  clock.advance_ms(60'000);
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 1.0895}});
  ASSERT_TRUE(wait_until([&] { return positions().empty(); }, 5000));
  ASSERT_TRUE(wait_until([&] { return stored_entry(ticket).value("video_path", "") == video_path(5, ticket); },
                         8000))
      << stored_entry(ticket).dump();
  EXPECT_TRUE(journal().recording_keys().empty());
  ASSERT_TRUE(wait_until([&] { return journal_dialogs == 1; }, 8000));
  EXPECT_EQ(journal().forced_journal_pending(), 0u);
}

// A trade left open at exit is filmed again as soon as the next start lists
// it, before any other trade opens.
TEST_F(MonitorJournalTest, ATradeStillOpenAfterARestartIsFilmedFromTheFirstPoll) {
  warm_quotes(1.1);
  const long long ticket = open_buy(1.0);
  const std::string key = std::to_string(ticket);
  open_window();
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{key}; }, 5000));
  window->close();
  window.reset();
  EXPECT_EQ(stored_entry(ticket).value("video_path", ""), video_path(5, ticket));

  open_window();
  window->trade_accounts()._refresh_trade_accounts_menu(true);
  ASSERT_TRUE(wait_until([&] { return positions().size() == 1; }, 5000));
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{key}; }, 5000));

  // Its entry holds only the first part's video: the close still asks for it.
  clock.advance_ms(60'000);
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 0.999}});
  ASSERT_TRUE(wait_until([&] { return positions().empty(); }, 5000));
  ASSERT_TRUE(wait_until([&] { return journal_dialogs == 1; }, 8000));
}

// The build's own capture filming a virtual X display.
class MonitorJournalFilmTest : public MonitorJournalTest {
 protected:
  void SetUp() override {
    MonitorJournalTest::SetUp();
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty() || QStandardPaths::findExecutable("ffprobe").isEmpty())
      GTEST_SKIP() << "ffmpeg is not installed";
    xvfb = std::make_unique<test::XvfbDisplay>();
    if (xvfb->display().isEmpty()) GTEST_SKIP() << "Xvfb did not start";
    display = std::make_unique<test::ScopedEnv>("DISPLAY", xvfb->display().toStdString());
    simulated_capture = false;
  }
  void TearDown() override {
    MonitorJournalTest::TearDown();
    display.reset();
    xvfb.reset();
  }
  static double seconds(const std::string& path) {
    QProcess probe;
    probe.start(QStandardPaths::findExecutable("ffprobe"),
                {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", QString::fromStdString(path)});
    if (!probe.waitForFinished(20'000)) return -1;
    return probe.readAllStandardOutput().trimmed().toDouble();
  }
  QStringList files() const { return QDir(folder).entryList(QDir::Files, QDir::Name); }

  test::ScopedEnv profile{runtime_profile::RUNTIME_PROFILE_ENV, std::string(R"({"weak_cpu": false})")};
  std::unique_ptr<test::XvfbDisplay> xvfb;
  std::unique_ptr<test::ScopedEnv> display;
};

// A trade left open at exit keeps its counter after the restart, and when
// it closes its entry holds one file with what was filmed before and after.
TEST_F(MonitorJournalFilmTest, ATradeFilmedAcrossARestartKeepsItsCounterAndEndsInOneFile) {
  warm_quotes(1.1);
  const long long ticket = open_buy(1.0);
  const std::string key = std::to_string(ticket);
  const std::string own = video_path(5, ticket);
  open_window();
  window->trade_accounts()._select_trade_account_demo("1001");
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{key}; }, 8000));
  // A blank display films small, and a loaded machine starts the capture
  // late: eight seconds keep each part and their join above the ready size.
  QTest::qWait(8000);
  window->close();
  window.reset();
  ASSERT_EQ(stored_entry(ticket).value("video_path", ""), own);
  const double before = seconds(own);
  ASSERT_GT(before, 1.0);

  open_window();
  window->trade_accounts()._refresh_trade_accounts_menu(true);
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{key}; }, 8000));
  EXPECT_EQ(journal().counter_assignments().at(key), 5);
  EXPECT_EQ(load_journal_settings(*store).value("trade_counter", 0), 6);  // no number taken
  // A blank display films small, and a loaded machine starts the capture
  // late: eight seconds keep each part and their join above the ready size.
  QTest::qWait(8000);
  clock.advance_ms(60'000);
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 0.999}});
  ASSERT_TRUE(wait_until([&] { return positions().empty(); }, 5000));
  // The joined file takes the entry's name last: until then the folder may hold the join's own file alone.
  const QStringList own_only{QFileInfo(QString::fromStdString(own)).fileName()};
  ASSERT_TRUE(wait_until([&] { return journal().recording_keys().empty() && files() == own_only; }, 30'000))
      << files().join(", ").toStdString() << "\n" << test::read_file(journal_video_log_file()).toStdString();
  EXPECT_EQ(stored_entry(ticket).value("video_path", ""), own);
  EXPECT_EQ(files(), QStringList{QFileInfo(QString::fromStdString(own)).fileName()});
  EXPECT_GT(seconds(own), before + 1.5);
}

// A hundred trades filmed together, left open over two restarts (the
// second while their recording runs): each keeps its counter, and when they
// close every entry holds one file with all three takes.
TEST_F(MonitorJournalFilmTest, AHundredTradesFilmedAcrossTwoRestartsKeepTheirCountersAndEveryPart) {
  warm_quotes(1.1);
  std::set<std::string> keys;
  for (int i = 0; i < 100; ++i) keys.insert(std::to_string(open_buy(1.0)));
  ASSERT_EQ(keys.size(), 100u);
  const auto film = [&] {
    window->trade_accounts()._refresh_trade_accounts_menu(true);
    window->trade_accounts()._select_trade_account_demo("1001");
    ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == keys; }, 20'000))
        << journal().recording_keys().size();
    // A blank display films small, and a loaded machine starts the capture
    // late: eight seconds keep each take and their join above the ready size.
    QTest::qWait(8000);
  };
  const auto entry_files = [&] {
    std::set<std::string> paths;
    for (const std::string& key : keys) paths.insert(stored_entry(std::stoll(key)).value("video_path", ""));
    return paths;
  };

  open_window();
  film();
  const std::map<std::string, long long> counters = journal().counter_assignments();
  ASSERT_EQ(counters.size(), 100u);
  window->close();
  window.reset();
  const std::set<std::string> first = entry_files();
  ASSERT_EQ(first.size(), 1u) << "one shared file";
  const double one = seconds(*first.begin());
  ASSERT_GT(one, 1.0);

  // What the second run filmed, kept beside the first file until the join.
  double second_take = 0;
  for (int run = 2; run <= 3; ++run) {
    SCOPED_TRACE(run);
    open_window();
    film();
    EXPECT_EQ(journal().counter_assignments(), counters);
    EXPECT_EQ(load_journal_settings(*store).value("trade_counter", 0), 105) << "no number taken";
    if (run == 3) break;
    window->close();
    window.reset();
    // Filmed while the app closed: the take is kept beside the first file.
    for (const std::string& key : keys) {
      const Json entry = stored_entry(std::stoll(key));
      EXPECT_EQ(entry.value("video_parts", Json::array()), Json::array({*first.begin()})) << key;
      EXPECT_EQ(entry.value("video_counter", 0), counters.at(key)) << key;
    }
    const QString first_name = QFileInfo(QString::fromStdString(*first.begin())).fileName();
    for (const QString& name : files())
      if (name != first_name) second_take += seconds(QDir(folder).filePath(name).toStdString());
  }
  clock.advance_ms(60'000);
  demo_push_live_bar("EURUSD", "M1", {{"time", clock.wall_ms() / 1000}, {"close", 0.999}});
  ASSERT_TRUE(wait_until([&] { return positions().empty(); }, 10'000));
  // The joined file takes the entries' name last: until then the folder may hold the join's own file alone.
  const auto joined = [&] {
    const std::set<std::string> paths = entry_files();
    return journal().recording_keys().empty() && paths.size() == 1 &&
           files() == QStringList{QFileInfo(QString::fromStdString(*paths.begin())).fileName()};
  };
  ASSERT_TRUE(wait_until(joined, 60'000))
      << files().join(", ").toStdString() << "\n"
      << test::read_file(journal_video_log_file()).toStdString();
  const std::set<std::string> last = entry_files();
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(files(), QStringList{QFileInfo(QString::fromStdString(*last.begin())).fileName()});
  // A loaded machine starts each capture late, so the takes are measured, not assumed.
  ASSERT_GT(second_take, 1.0);
  EXPECT_GT(seconds(*last.begin()), one + second_take + 1.0) << "the three takes joined";
  for (const std::string& key : keys)
    EXPECT_FALSE(stored_entry(std::stoll(key)).contains("video_parts")) << key;
}

}  // namespace positions_monitor_journal_test
}  // namespace vantrel
