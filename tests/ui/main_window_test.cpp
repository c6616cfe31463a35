#include <gtest/gtest.h>

#include <QThread>

#include <atomic>

#include "core/json.h"
#include "local_meta/storage.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "ui/main_window.h"

namespace vantrel {
namespace main_window_test {

using MainWindowTest = test::TempStoreTest;

TEST_F(MainWindowTest, WithoutADaridIzorSelectionNothingIsRestored) {
  for (const char* saved : {"", "vantrel:data-only", "vantrel:demo:1001", "broker:local:7"}) {
    store->set_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, saved);
    MainWindow window(*store);
    EXPECT_FALSE(window.isVisible());
    int calls = 0;
    EXPECT_FALSE(window.begin_startup_local_meta_connection([&](bool, const std::string&) { ++calls; }))
        << saved;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(window._local_meta_connect_attempt_id(), 0);
  }
}

TEST_F(MainWindowTest, ADaridIzorSelectionCompletesOnceBeforeReturning) {
  const std::vector<std::pair<std::string, bool>> selections = {{"darid-izor:local:42", false},
                                                                {"darid-izor:local:7", true}};
  const auto id = store->local_meta_accounts().upsert_account(
      Json{{"id", 7}, {"account_number", "5001"}, {"terminal_path", "C:/MT5/terminal64.exe"}});
  ASSERT_TRUE(id.has_value());
  for (const auto& [saved, stored] : selections) {
    store->set_state(STATE_KEY_SELECTED_TRADE_ACCOUNT, saved);
    MainWindow window(*store);
    std::vector<std::pair<bool, std::string>> calls;
    EXPECT_TRUE(window.begin_startup_local_meta_connection(
        [&](bool ok, const std::string& message) { calls.emplace_back(ok, message); }));
    ASSERT_EQ(calls.size(), 1u) << saved;
    EXPECT_FALSE(calls[0].first);
    EXPECT_FALSE(calls[0].second.empty());
    EXPECT_EQ(calls[0].second.find("not found") != std::string::npos, !stored) << calls[0].second;
    EXPECT_EQ(window._local_meta_connect_attempt_id(), 1);
    // The attempt is over: its deadline and the shutdown change nothing.
    window._on_local_meta_connection_timeout(1);
    window._on_local_meta_connection_timeout(99);
    window.shutdown_background_threads(100);
    EXPECT_EQ(calls.size(), 1u);
  }
}

TEST_F(MainWindowTest, ShutdownStopsTrackedThreadsOnce) {
  MainWindow window(*store);
  std::atomic<bool> stop = false;
  QThread* flagged = QThread::create([&] {
    while (!stop) QThread::msleep(5);
  });
  QThread* interruptible = QThread::create([] {
    while (!QThread::currentThread()->isInterruptionRequested()) QThread::msleep(5);
  });
  int stop_requests = 0;
  window.track_background_thread(flagged, [&] {
    ++stop_requests;
    stop = true;
  });
  window.track_background_thread(interruptible);
  flagged->start();
  interruptible->start();
  window.shutdown_background_threads(5000);
  EXPECT_TRUE(flagged->isFinished());
  EXPECT_TRUE(interruptible->isFinished());
  EXPECT_TRUE(window.background_threads_shut_down());
  window.shutdown_background_threads(5000);
  EXPECT_EQ(stop_requests, 1);
  delete flagged;
  delete interruptible;
}

}  // namespace main_window_test
}  // namespace vantrel
