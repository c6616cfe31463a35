// The window's symbol metadata cache and what uses it: the persistence
// thread tracked and stopped by the close, the Darid-Izor commission per lot
// asked of the simulated terminal, and a remote account's symbol refresh
// answered by a loopback relay.
#include <gtest/gtest.h>

#include <QThread>

#include <memory>
#include <string>
#include <vector>

#include "application/trading_runtime/symbol_metadata_cache.h"
#include "application/trading_runtime/symbol_scope_store.h"
#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "platform/simulated_mt5_terminal.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/main_window_test_access.h"
#include "support/simulated_terminal_install.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/main_window.h"
#include "ui/symbols/symbol_metadata.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {
namespace symbol_metadata_test {

class SymbolMetadataWindow : public test::TempStoreTest {
 protected:
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  MainWindow& open() {
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    return *window;
  }
  Json stored_metadata() {
    return Json::parse(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, "{}"), nullptr, false);
  }
  QThread* persistence_thread() {
    for (QThread* thread : window->background_threads().running())
      if (thread->objectName() == SYMBOL_METADATA_CACHE_THREAD) return thread;
    return nullptr;
  }

  ManualClock clock{system_clock().wall_ms(), 1'000'000};
  std::unique_ptr<MainWindow> window;
};

TEST_F(SymbolMetadataWindow, TheCloseWritesWaitingSnapshotsAndStopsTheTrackedThread) {
  MainWindow& w = open();
  SymbolMetadataCache& cache = w.symbol_metadata_cache();
  ASSERT_TRUE(cache.schedule("vantrel:remote:4", Json{{"EURUSD", {{"digits", 5}}}}, std::nullopt, 3, 1));
  ASSERT_NE(persistence_thread(), nullptr);
  // The clock stands still: the snapshot's ready time never comes by itself.
  EXPECT_FALSE(stored_metadata().contains("vantrel:remote:4"));
  w.close();
  EXPECT_FALSE(cache.worker_running());
  EXPECT_EQ(stored_metadata()["vantrel:remote:4"]["symbols"]["EURUSD"]["digits"], 5);
  EXPECT_FALSE(cache.schedule("vantrel:remote:4", Json{{"EURUSD", {{"digits", 6}}}}, std::nullopt, 4, 1));
  EXPECT_TRUE(wait_until([&] { return persistence_thread() == nullptr; }, 4000));
}

// ---- commission per lot on the simulated terminal

class CommissionWindow : public SymbolMetadataWindow {
 protected:
  void SetUp() override {
    SymbolMetadataWindow::SetUp();
    if (!local_meta_activity_accepting()) { ASSERT_GT(resume_local_meta_activity(), 0); }
  }
  void install(Json deals) {
    sim = std::make_unique<test::SimulatedTerminalInstall>(*store, deals);
    ASSERT_TRUE(store->upsert_local_meta_account_cache(sim->account_record(5)));
    open();
    TradeAccounts& accounts = window->trade_accounts();
    (void)accounts._set_selected_trade_account_state(key, false);
    accounts.set_session(Json("darid-izor:5"), "darid-izor", 1, 5);
    ASSERT_TRUE(window->symbol_scopes().store_scopes().set_cached_symbols_for_account(
        5, Json::array({"EURUSD", "XAUUSD"}), key));
  }
  int history_calls() const {
    int n = 0;
    for (const Mt5Call& call : sim->terminal->call_log()) n += call.operation == "history_deals_get";
    return n;
  }
  Json deal(const char* symbol, long long position, double commission, long long ago_s) const {
    return Json{{"ticket", position * 10 + ago_s % 7},
                {"position_id", position},
                {"symbol", symbol},
                {"volume", 1.0},
                {"commission", commission},
                {"time", clock.wall_ms() / 1000 - ago_s}};
  }
  void TearDown() override {
    window.reset();
    sim.reset();
    SymbolMetadataWindow::TearDown();
  }

  const std::string key = make_local_meta_account_key(5);
  std::unique_ptr<test::SimulatedTerminalInstall> sim;
};

TEST_F(CommissionWindow, HistoryIsAskedOnceThenTheCachedValueAnswers) {
  install(Json::array({deal("EURUSD", 41, -3.5, 7200), deal("EURUSD", 41, -3.5, 3600),
                       deal("EURUSD", 40, -2.0, 90000), deal("XAUUSD", 42, -9.0, 60)}));
  const CommissionPerLot first = local_meta_commission_per_lot_for_symbol(
      local_meta_commission_sources(*window), "eurusd", {.account_id = 5, .scope_key = key});
  EXPECT_DOUBLE_EQ(first.per_lot, 7.0);
  EXPECT_EQ(first.source, "history");
  ASSERT_EQ(history_calls(), 1);
  // Stored with the account's scope, for the next start as well.
  const Json row = window->symbol_scopes().store_scopes().symbol_metadata_for_scope(key)["EURUSD"];
  EXPECT_EQ(row["commission_per_lot"], 7.0);
  EXPECT_EQ(row["commission_source"], "history");
  EXPECT_EQ(row["commission_account_key"], key);

  const CommissionPerLot again = local_meta_commission_per_lot_for_symbol(
      local_meta_commission_sources(*window), "EURUSD", {.account_id = 5});
  EXPECT_DOUBLE_EQ(again.per_lot, 7.0);
  EXPECT_EQ(again.source, "history");
  EXPECT_EQ(history_calls(), 1);
}

TEST_F(CommissionWindow, WithoutDealsTheDefaultIsStoredAndHistoryIsAskedEachTime) {
  install(Json::array({deal("XAUUSD", 42, -9.0, 60)}));
  for (int round = 1; round <= 2; ++round) {
    const CommissionPerLot found = local_meta_commission_per_lot_for_symbol(
        local_meta_commission_sources(*window), "EURUSD", {.account_id = 5});
    EXPECT_DOUBLE_EQ(found.per_lot, 6.0);
    EXPECT_EQ(found.source, "default_6");
    EXPECT_EQ(history_calls(), round);
  }
  EXPECT_EQ(
      window->symbol_scopes().store_scopes().symbol_metadata_for_scope(key)["EURUSD"]["commission_source"],
      "default_6");
}

TEST_F(SymbolMetadataWindow, WithoutAnAccountTheDefaultIsStoredOnlyUnderAGivenScope) {
  open();
  const CommissionPerLot none =
      local_meta_commission_per_lot_for_symbol(local_meta_commission_sources(*window), "EURUSD");
  EXPECT_DOUBLE_EQ(none.per_lot, 6.0);
  EXPECT_EQ(none.source, "default_6");
  EXPECT_TRUE(stored_metadata().empty());
  const CommissionPerLot scoped = local_meta_commission_per_lot_for_symbol(
      local_meta_commission_sources(*window), "EURUSD", {.scope_key = "vantrel:remote:4"});
  EXPECT_EQ(scoped.source, "default_6");
  EXPECT_EQ(stored_metadata()["vantrel:remote:4"]["symbols"]["EURUSD"]["commission_per_lot"], 6.0);
}

// ---- a remote account's symbols from its relay

class RemoteSymbolsRefresh : public SymbolMetadataWindow {
 protected:
  void SetUp() override {
    SymbolMetadataWindow::SetUp();
    ASSERT_TRUE(relay.listening());
    // "symbols.tradeable" is not offered; "symbols.list" answers.
    relay.set_answer([](const Json& request) {
      if (request.value("cmd", "") == "symbols.list")
        return test::LoopbackRelayReply::ok({{"symbols", Json::array({"xauusd", "EURUSD", "GBPUSD"})}});
      return test::LoopbackRelayReply::of({{"ok", false}, {"error", "unknown command"}});
    });
    open();
    select(REMOTE);
    window->trade_accounts().set_session(Json("sess-7"), relay.host(), relay.port(), 7);
  }
  void select(const std::string& key) { (void)window->trade_accounts()._set_selected_trade_account_state(key, false); }
  bool refreshed() {
    return wait_until(
        [&] { return !window->symbol_scopes().store_scopes().cached_symbols_for_account(7, REMOTE).empty(); },
        8000);
  }

  static constexpr const char* REMOTE = "vantrel:remote:7";
  test::LoopbackRelay relay;
};

TEST_F(RemoteSymbolsRefresh, StoresTheRelaysListUnderTheAccountsKey) {
  window->symbol_scopes().refresh_account_symbols_async();
  EXPECT_NE(window->background_threads().slot(ACCOUNT_SYMBOLS_WORKER), nullptr);
  ASSERT_TRUE(refreshed());
  EXPECT_EQ(window->symbol_scopes().store_scopes().cached_symbols_for_account(7, REMOTE),
            (std::vector<std::string>{"EURUSD", "GBPUSD", "XAUUSD"}));
  std::vector<std::string> commands;
  for (const test::LoopbackRelayRequest& request : relay.requests()) {
    commands.push_back(request.json.value("cmd", ""));
    EXPECT_EQ(request.json.value("session", ""), "sess-7");
  }
  EXPECT_EQ(commands, (std::vector<std::string>{"symbols.tradeable", "symbols.list"}));
}

TEST_F(RemoteSymbolsRefresh, AResultAfterASwitchIsStoredForTheOldAccountOnly) {
  window->symbol_scopes().refresh_account_symbols_async();
  // The result is applied on the GUI thread, after the user picked another account.
  select("vantrel:remote:8");
  ASSERT_TRUE(refreshed());
  EXPECT_TRUE(
      window->symbol_scopes().store_scopes().cached_symbols_for_account(8, "vantrel:remote:8").empty());
  EXPECT_FALSE(stored_metadata().contains(REMOTE));
}

}  // namespace symbol_metadata_test
}  // namespace vantrel
