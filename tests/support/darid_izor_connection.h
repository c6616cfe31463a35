#pragma once
// A window's Darid-Izor account connected on the simulated terminal, as its
// connection lifecycle leaves it: the account cached, stored, selected, its
// session installed and its runtime accepting calls.
#include <gtest/gtest.h>

#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/simulated_terminal_install.h"
#include "ui/main_window.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel::test {

inline void connect_darid_izor_account(MainWindow& window, CandleStore& store, const SimulatedTerminalInstall& sim,
                                       long long id) {
  ASSERT_TRUE(store.upsert_local_meta_account_cache(sim.account_record(id)));
  const std::string key = "darid-izor:local:" + std::to_string(id);
  MainWindowTestAccess::set_persisted(window, key);
  TradeAccounts& accounts = window.trade_accounts();
  (void)accounts._set_selected_trade_account_state(key, false);
  accounts.set_session(Json("darid-izor:" + std::to_string(id)), "darid-izor", 1, id);
  MainWindowTestAccess::set_local_meta_runtime_accepting(window, true);
  MainWindowTestAccess::set_local_meta_state(window, "connected");
}

}  // namespace vantrel::test
