#pragma once
// A window's Darid-Izor account on the simulated terminal, selected as the
// accounts menu selects it and connected by the window's own lifecycle:
// back once the lifecycle says connected, its runtime accepts calls and the
// activation's finalisation has run; and whether the window's own positions
// poller follows it.
#include <gtest/gtest.h>

#include <QStatusBar>
#include <QTest>

#include <string>

#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/simulated_terminal_install.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/darid_izor/poller.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/main_window.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel::test {

// The account is stored as the terminal's unless the test stored it first
// (with its consent, say).
inline void connect_darid_izor_account(MainWindow& window, CandleStore& store,
                                       const SimulatedTerminalInstall& sim, long long id,
                                       int wait_ms = 15000) {
  if (!store.get_local_meta_account_cache(id)) {
    ASSERT_TRUE(store.upsert_local_meta_account_cache(sim.account_record(id)));
  }
  window.trade_accounts()._select_trade_account_by_key("darid-izor:local:" + std::to_string(id));
  DaridIzorLifecycle& lifecycle = *window.darid_izor();
  // Done once it connected and finalised, or once it is neither connecting nor connected.
  const auto settled = [&] {
    const std::string& state = lifecycle.connection_state();
    if (state == "connecting") return false;
    if (state != "connected") return true;
    return lifecycle.runtime_accepting() &&
           MainWindowTestAccess::app_loading_text(window, LOCAL_META_OVERLAY_OWNER).empty();
  };
  ASSERT_TRUE(QTest::qWaitFor(settled, wait_ms)) << "still " << lifecycle.connection_state();
  ASSERT_EQ(lifecycle.connection_state(), "connected")
      << lifecycle.connection_error() << " / " << window.statusBar()->currentMessage().toStdString();
  ASSERT_EQ(window.selected_trade_account().key, "darid-izor:local:" + std::to_string(id));
}

// The window's own positions poller runs for the account, the one poller it started.
inline bool positions_poller_follows(const MainWindow& window, long long account_id) {
  const PositionsMonitor* monitor = window.positions_monitor();
  const DaridIzorPoller* poller = monitor ? monitor->local_meta_poller() : nullptr;
  return poller && poller->positions_poller() && poller->positions_poller_signature() &&
         poller->positions_poller_signature()->account_id == account_id && poller->pollers_created() == 1;
}

}  // namespace vantrel::test
