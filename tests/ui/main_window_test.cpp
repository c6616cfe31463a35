#include <gtest/gtest.h>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QElapsedTimer>

#include <atomic>
#include <stdexcept>

#include "core/json.h"
#include "feeds/proxy_chart_feed.h"
#include "feeds/ws_feed.h"
#include "infrastructure/runtime_lock/local_meta_runtime_lock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/client.h"
#include "local_meta/storage.h"
#include "storage/sqlite_store.h"
#include "support/scoped_env.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/common/guarded_connect.h"
#include "ui/main_window.h"

namespace vantrel {
namespace main_window_test {

using MainWindowTest = test::TempStoreTest;

// No server loop, feed or control thread: nothing leaves the process.
MainWindow::Options quiet() {
  MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

TEST_F(MainWindowTest, WithoutADaridIzorSelectionNothingIsRestored) {
  for (const char* saved : {"", "vantrel:data-only", "vantrel:demo:1001", "broker:local:7"}) {
    store->set_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, saved);
    MainWindow window(*store, quiet());
    EXPECT_FALSE(window.isVisible());
    int calls = 0;
    EXPECT_FALSE(window.darid_izor()->begin_startup_local_meta_connection(
        std::function<void(bool, const std::string&)>([&](bool, const std::string&) { ++calls; })))
        << saved;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window.darid_izor()->attempt_id(), 0);
  }
}

TEST_F(MainWindowTest, ADaridIzorSelectionCompletesOnce) {
  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime_dir.path().toStdString());
  const auto id = store->local_meta_accounts().upsert_account(
      Json{{"id", 7}, {"account_number", "5001"}, {"terminal_path", "C:/MT5/terminal64.exe"}});
  ASSERT_TRUE(id.has_value());
  // A missing account is told before the call returns; a stored one once
  // its connect worker has answered (no terminal here: a failure).
  const std::vector<std::pair<std::string, bool>> selections = {{"darid-izor:local:42", false},
                                                                {"darid-izor:local:7", true}};
  for (const auto& [saved, stored] : selections) {
    store->set_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, saved);
    MainWindow window(*store, quiet());
    std::vector<std::pair<bool, std::string>> calls;
    EXPECT_TRUE(window.darid_izor()->begin_startup_local_meta_connection(std::function<void(bool, const std::string&)>(
        [&](bool ok, const std::string& message) { calls.emplace_back(ok, message); })));
    if (stored) {
      ASSERT_TRUE(QTest::qWaitFor([&] { return !calls.empty(); }, 15000));
    }
    ASSERT_EQ(calls.size(), 1u) << saved;
    EXPECT_FALSE(calls[0].first);
    EXPECT_FALSE(calls[0].second.empty());
    EXPECT_EQ(calls[0].second.find("not found") != std::string::npos, !stored) << calls[0].second;
    EXPECT_EQ(window.darid_izor()->attempt_id(), stored ? 1 : 0);
    // The attempt is over: its deadline and the shutdown change nothing.
    window.darid_izor()->_on_local_meta_connection_timeout(1);
    window.darid_izor()->_on_local_meta_connection_timeout(99);
    window.background_threads().shutdown(5000);
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(store->get_state(STATE_KEY_SELECTED_TRADE_ACCOUNT), saved);
  }
}

TEST_F(MainWindowTest, ShutdownStopsTrackedThreadsOnce) {
  MainWindow window(*store, quiet());
  std::atomic<bool> stop = false;
  QThread* flagged = QThread::create([&] {
    while (!stop) QThread::msleep(5);
  });
  QThread* interruptible = QThread::create([] {
    while (!QThread::currentThread()->isInterruptionRequested()) QThread::msleep(5);
  });
  int stop_requests = 0;
  window.background_threads().track(flagged, [&] {
    ++stop_requests;
    stop = true;
  });
  window.background_threads().track(interruptible);
  flagged->start();
  interruptible->start();
  window.background_threads().shutdown(5000);
  EXPECT_TRUE(flagged->isFinished());
  EXPECT_TRUE(interruptible->isFinished());
  EXPECT_TRUE(window.background_threads().shut_down());
  window.background_threads().shutdown(5000);
  EXPECT_EQ(stop_requests, 1);
  delete flagged;
  delete interruptible;
}

TEST(MainWindowModule, CadenceFollowsTheProcessorTier) {
  struct Case {
    Json profile;
    int status_ms, quotes_ms, positions_ms, remote_ms;
  };
  const std::vector<Case> cases = {
      {Json{{"cpu_count", 2}}, 2000, 100, 300, 1000},
      {Json{{"cpu_count", 4}}, 1500, 80, 250, 750},
      {Json{{"cpu_count", 8}}, 1000, 30, 50, 500},
      {Json{{"cpu_count", 8}, {"tier", "weak"}}, 1500, 80, 250, 750},
  };
  for (const Case& c : cases) {
    const PollingCadence cadence = _runtime_polling_cadence(c.profile);
    EXPECT_EQ(cadence.status_ms, c.status_ms) << dump_compact(c.profile);
    EXPECT_EQ(cadence.local_quotes_ms, c.quotes_ms);
    EXPECT_EQ(cadence.local_positions_ms, c.positions_ms);
    EXPECT_EQ(cadence.remote_trade_ms, c.remote_ms);
  }
}

TEST(MainWindowModule, ChartInitConcurrencyIsOneOrTwo) {
  const std::vector<std::pair<Json, int>> cases = {
      {Json::object(), 2},
      {Json{{"chart_init_concurrency", 5}}, 2},
      {Json{{"chart_init_concurrency", 1}}, 1},
      {Json{{"chart_init_concurrency", 0}}, 2},
      {Json{{"chart_init_concurrency", "many"}}, 1},
  };
  for (const auto& [profile, expected] : cases) {
    EXPECT_EQ(chart_init_concurrency(profile), expected) << dump_compact(profile);
  }
}

TEST_F(MainWindowTest, ConstructionResolvesTheSavedSelection) {
  {
    store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "darid-izor:local:7");
    MainWindow window(*store, quiet());
    EXPECT_TRUE(window.persisted_trade_account().is_local_meta());
    EXPECT_TRUE(window.selected_trade_account().is_vantrel_data_only());
    EXPECT_EQ(window.darid_izor()->connection_state(), "pending");
    EXPECT_EQ(window.darid_izor()->status_overrides().at("7").at("connection_status"), "pending");
    EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:7");
  }
  {
    // Broker accounts are off in this release: the saved key is rewritten.
    store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "broker:local:3");
    MainWindow window(*store, quiet());
    EXPECT_TRUE(window.selected_trade_account().is_vantrel_data_only());
    EXPECT_EQ(window.darid_izor()->connection_state(), "idle");
    EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "vantrel:data-only");
  }
}

TEST_F(MainWindowTest, ConstructionBuildsOneChartPanelOnTheLoadingCoordinator) {
  MainWindow window(*store, quiet());
  ASSERT_EQ(window.chart_panels().size(), 1u);
  EXPECT_NE(window.load_coordinator(), nullptr);
  EXPECT_NE(window.feed(), nullptr);
  EXPECT_NE(window.control_session(), nullptr);
  EXPECT_NE(window.server_manager(), nullptr);
}

TEST_F(MainWindowTest, TheAlternativeFeedsAreBuiltAndNeverStarted) {
  MainWindow window(*store, quiet());
  ASSERT_NE(window.market_feed(), nullptr);
  ASSERT_NE(window.proxy_feed(), nullptr);
  EXPECT_FALSE(window.market_feed()->ws_url().isEmpty());
  EXPECT_TRUE(window.proxy_feed()->stream_targets().empty());
  EXPECT_EQ(window.proxy_feed()->stream_count(), 2000);
  QTest::qWait(300);
  EXPECT_FALSE(window.market_feed()->is_connected());
  EXPECT_EQ(window.market_feed()->get_stats()["connected"], 0.0);
}

TEST_F(MainWindowTest, AThrowingSlotIsLoggedAndSkippedAtItsEdge) {
  MainWindow window(*store, quiet());
  QAction action;
  std::vector<std::string> ran;
  guarded_connect(&action, &QAction::triggered, &window, "test.broken", [&] {
    ran.push_back("broken");
    throw std::runtime_error("boom");
  });
  guarded_connect(&action, &QAction::triggered, &window, "test.next",
                  [&](bool checked) { ran.push_back(checked ? "next checked" : "next"); });
  action.trigger();
  // The failure stays at its slot: the next receiver runs, nothing escapes.
  EXPECT_EQ(ran, (std::vector<std::string>{"broken", "next"}));
  EXPECT_FALSE(window._safe_call("step", [] { throw std::runtime_error("step failed"); }));
  EXPECT_TRUE(window._safe_call("step", [] {}));
}

TEST_F(MainWindowTest, AFinishedWorkerLeavesANewerWorkersSlotAlone) {
  MainWindow window(*store, quiet());
  QThread* first = QThread::create([] {});
  first->setParent(&window);
  window.background_threads().track(first, {}, "_symbols_worker");
  QThread* second = QThread::create([] {});
  second->setParent(&window);
  window.background_threads().set_slot("_symbols_worker", second);
  first->start();
  ASSERT_TRUE(first->wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.background_threads().tracked_count() == 0; }, 5000));
  EXPECT_EQ(window.background_threads().slot("_symbols_worker"), second);

  QThread* third = QThread::create([] {});
  third->setParent(&window);
  window.background_threads().track(third, {}, "_order_worker");
  third->start();
  ASSERT_TRUE(third->wait(5000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window.background_threads().slot("_order_worker") == nullptr; }, 5000));
}

// The Darid-Izor lifecycle's shutdown steps as their effects show them, in
// order: a connect still inside its probe is told of the shutdown while the
// terminal's activity is accepted (cancelled), the activity is fenced
// (quiesced), and the runtime lock the connect took is given up last, as the
// support log records it (released). The probe returns once `release` is set.
struct ShutdownSteps {
  ShutdownSteps(MainWindow& window, std::atomic<bool>& release, bool release_when_told)
      : lifecycle(*window.darid_izor()) {
    if (!local_meta_activity_accepting()) EXPECT_GT(resume_local_meta_activity(), 0);
    EXPECT_TRUE(window.store().upsert_local_meta_account_cache(Json{
        {"id", 7}, {"terminal_path", "/terminal/7"}, {"account_number", "5001"}, {"server_name", "Live"}}));
    lifecycle.connector = [&release](long long, const Json&, qint64) {
      while (!release) QThread::msleep(5);
      return LocalMetaConnection{};
    };
    lifecycle.on_log_event = [this](const std::string& event, const Json& fields) {
      if (event == "local_meta_mutex_released")
        steps.push_back("released: " + fields.value("reason", std::string()) + fenced());
    };
    lifecycle._select_local_meta_account(
        7, false,
        std::function<void(bool, const std::string&)>(
            [this, &release, release_when_told](bool, const std::string& message) {
              steps.push_back("told: " + message + fenced());
              if (release_when_told) release = true;
            }));
    EXPECT_EQ(lifecycle.connection_state(), "connecting");
    EXPECT_TRUE(lifecycle.runtime_lock()->owned());
  }
  static std::string fenced() { return local_meta_activity_accepting() ? "" : " (fenced)"; }
  DaridIzorLifecycle& lifecycle;
  std::vector<std::string> steps;
};

TEST_F(MainWindowTest, CloseThenAboutToQuitShutsDownOnceAndKeepsTheSelection) {
  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime_dir.path().toStdString());
  store->set_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "darid-izor:local:7");
  MainWindow window(*store, quiet());
  std::atomic<bool> release = false;
  ShutdownSteps shutdown(window, release, true);
  QCloseEvent close;
  QCoreApplication::sendEvent(&window, &close);
  EXPECT_TRUE(close.isAccepted());
  window.background_threads().shutdown(BACKGROUND_SHUTDOWN_BUDGET_MS);
  EXPECT_EQ(window.background_threads().shutdown_runs(), 1);
  EXPECT_EQ(shutdown.steps, (std::vector<std::string>{"told: Vantrel is shutting down.",
                                                      "released: application_shutdown (fenced)"}));
  EXPECT_FALSE(window.darid_izor()->runtime_lock()->owned());
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED), "darid-izor:local:7");
}

TEST_F(MainWindowTest, WorkersIgnoringStopAreRetainedNotKilledAndShareOneBudget) {
  QTemporaryDir runtime_dir;
  test::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime_dir.path().toStdString());
  std::atomic<bool> release = false;
  QThread* poller = nullptr;
  QPointer<QThread> connect_worker;
  {
    MainWindow window(*store, quiet());
    // The connect's own worker stays inside its probe.
    ShutdownSteps shutdown(window, release, false);
    connect_worker = window.darid_izor()->connect_worker();
    ASSERT_NE(connect_worker, nullptr);
    poller = QThread::create([&] {
      while (!release) QThread::msleep(5);
    });
    poller->setParent(&window);
    window.background_threads().track(
        poller, [] {}, "_local_meta_quotes_poller");
    poller->start();
    QElapsedTimer took;
    took.start();
    window.background_threads().shutdown(300);
    EXPECT_LT(took.elapsed(), 2000);  // one budget for both, not one each
    EXPECT_TRUE(poller->isRunning());
    EXPECT_TRUE(connect_worker->isRunning());
    EXPECT_EQ(BackgroundThreads::retained(), 2u);
    // The connect worker is still inside its call: the runtime lock stays,
    // handed to the process.
    EXPECT_EQ(shutdown.steps, std::vector<std::string>{"told: Vantrel is shutting down."});
    EXPECT_FALSE(local_meta_activity_accepting()) << "quiesced";
    EXPECT_EQ(window.darid_izor()->runtime_lock(), nullptr);
  }
  // The window is gone; the workers were not destroyed with it.
  EXPECT_TRUE(poller->isRunning());
  release = true;
  ASSERT_TRUE(QTest::qWaitFor([] { return BackgroundThreads::retained() == 0; }, 5000));
}

}  // namespace main_window_test
}  // namespace vantrel
