#pragma once
// The real window over a store of its own, on a manual clock, with the demo
// account 1001 cached, the accounts family recording what the selection
// asks of it (the trade-accounts dialog is another family) and the
// Darid-Izor lifecycle's leaves as its support log records them.
#include <QStatusBar>

#include <memory>
#include <string>

#include "core/clock.h"
#include "support/recording_trade_accounts.h"
#include "support/temp_store.h"
#include "ui/accounts/darid_izor.h"
#include "ui/main_window.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel::test {

struct TradeAccountsWindowFixture : TempStoreTest {
  void SetUp() override {
    TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
  }
  void TearDown() override {
    window.reset();
    TempStoreTest::TearDown();
  }
  MainWindow& open() {
    MainWindow::Options options;
    options.start_collaborators = false;
    options.clock = &clock;
    window = std::make_unique<MainWindow>(*store, options);
    accounts->install(*window);
    window->darid_izor()->on_log_event = [this](const std::string& event, const Json& fields) {
      if (event == "local_meta_runtime_left") left.push_back(fields.value("reason", std::string()));
    };
    return *window;
  }
  TradeAccounts& accounts_of() { return window->trade_accounts(); }
  std::string status_message() { return window->statusBar()->currentMessage().toStdString(); }

  ManualClock clock{1'700'000'000'000};
  std::shared_ptr<RecordingTradeAccounts> accounts = std::make_shared<RecordingTradeAccounts>();
  std::unique_ptr<MainWindow> window;
  std::vector<std::string> left;  // the Darid-Izor runtime's leaves, by reason
};

}  // namespace vantrel::test
