// Review-only mode over signed risk-lock files in a temporary data root:
// a poll finding a lock enters the mode (also for an account that still has
// the placeholder server), the same lock again does nothing, an unlock
// offers the resume, and an unprovisioned machine writes no review file.
#include <gtest/gtest.h>

#include <QTimer>
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <map>
#include <optional>
#include <string>

#include "core/async.h"
#include "core/clock.h"
#include "core/features.h"
#include "local_meta/history_mirror.h"
#include "local_meta/ward_haven_bridge.h"
#include "storage/sqlite_store.h"
#include "application/trading_runtime/trade_level_traces.h"
#include "trading/account_selection.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "support/ward_haven_files.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/history/trade_history_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/positions_monitor.h"
#include "ui/trading/risk_lock.h"

namespace vantrel {

namespace risk_lock_test {

MainWindow::Options quiet() {
  return MainWindowTestAccess::quiet();
}

Json locked_trades() {
  return Json::array(
      {Json{{"position_id", 41}, {"symbol", "EURUSD"}, {"close_time", 1'765'760'000}, {"profit", -20}},
       Json{{"position_id", 42}, {"symbol", "EURUSD"}, {"close_time", 1'765'761'000}, {"profit", -30}}});
}

class RiskLockTest : public test::TempStoreTest {
 protected:
  void build(const char* server) {
    // The edition with the journal review, whose menu carries the day check.
    const QString profile = home_path() + QStringLiteral("/build_profile.json");
    QFile file(profile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(Json{{"features", {{"journal", true}, {"journal_review", true}}}}.dump().c_str());
    file.close();
    features::set_build_profile_path(profile);
    account_id = *store->upsert_local_meta_account_cache(
        Json{{"account_number", "7001"}, {"server_name", server}, {"terminal_path", "C:/mt5"}});
    // The history's range ("Today") holds the locked day's trades.
    MainWindow::Options options = quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    // The lifecycle's fallbacks, from its own log, and each new list of the history's rows.
    window->darid_izor()->on_log_event = [this](const std::string& event, const Json& fields) {
      if (event == "local_meta_runtime_fallback") fallbacks.push_back(fields.value("reason", ""));
    };
    QObject::connect(&window->trade_history_feature(), &TradeHistoryFeature::rows_changed,
                     [this] { ++row_updates; });
    window->risk_lock()._ensure_ward_haven_monitor_for_account(account_id);
  }
  const Json& rows() const { return window->trade_history_feature().rows(); }
  void TearDown() override {
    window.reset();
    features::set_build_profile_path(QString());
    clear_ward_haven_runtime_lock(Json("7001"));
    test::TempStoreTest::TearDown();
  }
  void wait_for_rows(std::size_t count) {
    ASSERT_TRUE(wait_until(
        [&] { return rows().size() == count && !window->risk_lock().history_read_running(); }, 5000))
        << rows().dump();
  }

  std::unique_ptr<test::WardHavenInstall> install = std::make_unique<test::WardHavenInstall>();
  qint64 account_id = 0;
  ManualClock clock{1'765'770'000'000};
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> fallbacks;
  int row_updates = 0;
};

TEST_F(RiskLockTest, APollFindingALockEntersReviewOnlyMode) {
  build("Broker-Live");
  RiskLock& lock = window->risk_lock();
  ASSERT_TRUE(lock.feature_available());
  ASSERT_TRUE(lock.monitor_timer()->isActive());
  EXPECT_EQ(lock.monitor_timer()->interval(), 5000);
  EXPECT_FALSE(lock._ward_haven_review_mode_active());
  window->trade_history_feature().set_rows(
      Json::array({Json{{"position_id", 40}, {"symbol", "EURUSD"}, {"close_time", 1'765'759'000}}}));

  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  window->risk_lock()._poll_ward_haven_runtime();
  EXPECT_TRUE(lock._ward_haven_review_mode_active());
  EXPECT_EQ(window->darid_izor()->connection_state(), "review_only");
  EXPECT_EQ(fallbacks, std::vector<std::string>{"ward_haven_locked"});
  EXPECT_TRUE(window->windowTitle().endsWith("Review-only")) << window->windowTitle().toStdString();
  ASSERT_NE(window->menus().act_ward_haven_check_day(), nullptr);
  EXPECT_EQ(window->menus().act_ward_haven_check_day()->text(), "Check for new trading day");
  EXPECT_EQ(
      window->darid_izor()->status_overrides().at(std::to_string(account_id)).at("connection_status"),
      "review_only");
  // The rows shown before the lock go to the mirror with the lock's own trades.
  wait_for_rows(3);
  EXPECT_EQ(rows()[0].at("position_id"), 42);
  EXPECT_EQ(rows()[0].at("_history_source"), "ward_haven_snapshot");
  EXPECT_EQ(rows()[2].at("position_id"), 40);
  EXPECT_TRUE(QFileInfo::exists(lock.mirror()->db_path()));

  // The same lock again does nothing.
  const int updates = row_updates;
  window->risk_lock()._poll_ward_haven_runtime();
  QTest::qWait(50);
  EXPECT_EQ(row_updates, updates);
  EXPECT_EQ(fallbacks.size(), 1u);

  // A trade added to the lock refreshes the snapshot without leaving the mode.
  Json more = locked_trades();
  more.push_back(Json{{"position_id", 43}, {"close_time", 1'765'762'000}});
  install->write_accounts(Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, more)}));
  window->risk_lock()._poll_ward_haven_runtime();
  wait_for_rows(4);
  EXPECT_EQ(fallbacks.size(), 1u);

  // An unlock offers the resume but keeps the mode.
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", false, Json::array())}));
  window->risk_lock()._poll_ward_haven_runtime();
  EXPECT_TRUE(lock._ward_haven_review_mode_active());
  QAction* action = window->menus().act_ward_haven_check_day();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Resume Local Meta");
  EXPECT_TRUE(action->isVisible());
  EXPECT_TRUE(action->isEnabled());
}

TEST_F(RiskLockTest, ANeverConnectedAccountWithThePlaceholderServerIsFound) {
  build("Local MetaTrader");
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  window->risk_lock()._poll_ward_haven_runtime();
  EXPECT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  wait_for_rows(2);
}

TEST_F(RiskLockTest, ActivationEndsTheModeAndHidesTheCheck) {
  build("Broker-Live");
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  window->risk_lock()._poll_ward_haven_runtime();
  ASSERT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  wait_for_rows(2);
  window->darid_izor()->set_connection_state("connected");
  window->risk_lock()._on_ward_haven_local_meta_activated(account_id);
  EXPECT_EQ(window->risk_lock().review_account_id(), 0);
  EXPECT_TRUE(window->risk_lock().monitor_fingerprint().empty());
  EXPECT_FALSE(window->risk_lock()._ward_haven_review_mode_active());
}

// The review rows shown carry the level traces the window's monitor keeps
// for its account; a trade it has none for is shown without any.
TEST_F(RiskLockTest, ReviewRowsShownCarryTheMonitorsLevelTraces) {
  build("Broker-Live");
  (void)window->trade_accounts()._set_selected_trade_account_state(make_vantrel_demo_key("1001"), false);
  PositionsMonitor* monitor = window->positions_monitor();
  ASSERT_TRUE(monitor && monitor->level_traces());
  const std::optional<std::string> key = monitor->_get_trade_monitor_account_key();
  ASSERT_TRUE(key && !key->empty());
  monitor->level_traces()->record_modify_result(*key, 41, Json(1.05), Json(), Json::array());
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  window->risk_lock()._poll_ward_haven_runtime();
  ASSERT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  wait_for_rows(2);
  // The lifecycle's fallback left the selection data-only, which has no key:
  // the demo account again, and the rows read once more.
  (void)window->trade_accounts()._set_selected_trade_account_state(make_vantrel_demo_key("1001"), false);
  ASSERT_EQ(monitor->_get_trade_monitor_account_key(), key);
  ASSERT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  window->risk_lock()._load_ward_haven_review_history("review_only");
  wait_for_rows(2);
  std::map<long long, Json> by_position;
  for (const Json& row : rows()) by_position[row.value("position_id", 0LL)] = row;
  ASSERT_EQ(by_position.count(41), 1u) << rows().dump();
  ASSERT_EQ(by_position.count(42), 1u) << rows().dump();
  const Json traced = by_position[41].value("sl_trace", Json());
  ASSERT_TRUE(traced.is_array() && traced.size() == 1u) << by_position[41].dump();
  EXPECT_DOUBLE_EQ(traced[0].value("value", 0.0), 1.05);
  EXPECT_EQ(traced[0].value("source", ""), "modify");
  EXPECT_EQ(by_position[42].value("sl_trace", Json()), Json::array()) << by_position[42].dump();
  EXPECT_EQ(by_position[42].value("sl_histogram_tooltip", ""), "No recorded levels.");
}

// The lock's status text reaches the window's status bar.
TEST_F(RiskLockTest, EnteringTheModeSaysSoOnTheWindowsStatusBar) {
  build("Broker-Live");
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  window->risk_lock()._poll_ward_haven_runtime();
  ASSERT_TRUE(window->risk_lock()._ward_haven_review_mode_active());
  EXPECT_EQ(window->statusBar()->currentMessage(),
            "WardHaven is active: trading is disabled. History and Journal Review remain available.");
  wait_for_rows(2);
}

// A lock whose lifecycle, menu and history are not handed yet reads "idle":
// a lock found then stays out of the mode, its entry touches none of them,
// and the day check answers that the selection is not available.
TEST_F(RiskLockTest, ALockAloneBeforeItsOwnersAreHandedStaysIdle) {
  ManualClock clock(1'765'770'000'000);
  RiskLock lock(RiskLock::Dependencies{*store, clock, Launcher()});
  std::vector<QString> statuses;
  QObject::connect(&lock, &RiskLock::status_message, [&](const QString& text, int) { statuses.push_back(text); });
  lock._init_optional_ward_haven_runtime();
  ASSERT_TRUE(lock.feature_available());
  const qint64 id = *store->upsert_local_meta_account_cache(
      Json{{"account_number", "7001"}, {"server_name", "Broker-Live"}, {"terminal_path", "C:/mt5"}});
  lock._ensure_ward_haven_monitor_for_account(id);
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", true, locked_trades())}));
  lock._poll_ward_haven_runtime();
  EXPECT_EQ(lock.review_account_id(), id);
  EXPECT_FALSE(lock._ward_haven_review_mode_active());
  ASSERT_TRUE(wait_until([&] { return !lock.history_read_running(); }, 5000));
  // Unlocked: the day check has no selection to ask and says so.
  install->write_accounts(
      Json::array({test::WardHavenInstall::lock_row(7001, "Broker-Live", false, Json::array())}));
  lock._check_ward_haven_new_trading_day();
  ASSERT_FALSE(statuses.empty());
  EXPECT_EQ(statuses.back(), "Could not verify a new trading day: the Darid-Izor selection is not available");
  lock.shutdown(1.5);
}

TEST(RiskLockRules, ReviewRowsMergeByKeyWithinTheRange) {
  const Json mirror = Json::array(
      {Json{{"id", 41}, {"profit", 1}, {"close_time", 1500}}, Json{{"symbol", "X"}, {"close_time", 1200}}});
  const Json snapshot = {
      {"trades", Json::array({Json{{"position_id", 41}, {"profit", -5}, {"close_time", 1600}},
                              Json{{"position_id", 50}, {"close_time", 2500}}, 7})}};
  const Json rows = merge_ward_haven_review_rows(mirror, snapshot, 1000, 2000);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("profit"), -5.0);
  EXPECT_EQ(rows[1].at("symbol"), "X");
  EXPECT_EQ(ward_haven_review_row_key(Json{{"symbol", "X"}, {"close_time", 1200}}), "X|||1200||");
  EXPECT_EQ(local_meta_review_mirror_path("/data/vantrel_cache.sqlite"),
            "/data/vantrel_cache.darid-izor-review.sqlite3");
  EXPECT_NE(ward_haven_lock_fingerprint(snapshot), ward_haven_lock_fingerprint(Json::object()));
}

class UnprovisionedTest : public test::TempStoreTest {};

TEST_F(UnprovisionedTest, NoReviewFileAppears) {
  test::WardHavenInstall install(/*provisioned=*/false);
  const qint64 id = *store->upsert_local_meta_account_cache(Json{{"account_number", "7001"}});
  MainWindow window(*store, quiet());
  RiskLock& lock = window.risk_lock();
  EXPECT_FALSE(lock.feature_available());
  EXPECT_EQ(lock.mirror(), nullptr);
  EXPECT_EQ(lock.monitor_timer(), nullptr);
  lock._ensure_ward_haven_monitor_for_account(id);
  lock._queue_local_meta_history_mirror(id, Json::object(), Json::array({Json{{"id", 1}}}));
  window.risk_lock()._poll_ward_haven_runtime();
  EXPECT_FALSE(lock._ward_haven_review_mode_active());
  EXPECT_FALSE(QFileInfo::exists(local_meta_review_mirror_path(store->db_path())));
}

}  // namespace risk_lock_test
}  // namespace vantrel
