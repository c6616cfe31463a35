// The Accounts dock built alone (no window): its rows from a real store's
// account caches, the stored selection of the real selection part marked,
// the real Darid-Izor lifecycle's state shown, and a picked row handed to
// the selection operations it is given.
#include <gtest/gtest.h>

#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QTreeWidget>

#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/accounts_alone.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/accounts/darid_izor.h"
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/common/background_threads.h"

namespace vantrel {
namespace trade_accounts_dock_alone_test {

// Where a picked row goes, as the test reads it back.
struct RecordedOperations : TradeAccountOperations {
  void _select_trade_account_vantrel() override { picked.push_back("data-only"); }
  void _select_trade_account_demo(std::string_view no) override {
    picked.push_back("demo " + std::string(no));
  }
  void _select_trade_account(long long id) override { picked.push_back("remote " + std::to_string(id)); }
  void _select_broker_account(long long id) override { picked.push_back("broker " + std::to_string(id)); }
  void _select_local_meta_account(long long id) override {
    picked.push_back("darid-izor " + std::to_string(id));
  }
  bool _apply_trade_account_gate_plan(const TradeAccountGatePlan& plan) override {
    if (!plan.allowed && !plan.notify.empty()) notices.push_back(plan.notify);
    return plan.allowed;
  }
  void _notify_trade_account_gate(std::string_view reason) override { notices.emplace_back(reason); }
  void _open_trade_accounts_manager(std::string_view section) override {
    picked.push_back("manager " + std::string(section));
  }
  bool offers_trade_accounts_dialog() const override { return true; }
  void _refresh_trade_accounts_menu(bool) override {
    if (dock) dock->_refresh_trade_accounts_dock();
  }
  AccountsDock* dock = nullptr;
  std::vector<std::string> picked;
  std::vector<std::string> notices;
};

struct AccountsDockAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}}, Json{{"account_no", "1002"}}}), 2);
    local_meta_id = store->upsert_local_meta_account_cache(Json{{"account_number", "5001"}, {"display_name", "Alpha"}});
    ASSERT_TRUE(local_meta_id);
    alone = std::make_unique<test::AloneSelection>(*store);
    selection = &alone->selection;
    // The real lifecycle, whose state and overrides the rows show.
    lifecycle =
        std::make_unique<DaridIzorLifecycle>(DaridIzorLifecycle::Dependencies{.store = *store,
                                                                              .clock = clock,
                                                                              .selection = *selection,
                                                                              .connection = alone->connection,
                                                                              .threads = threads});
    dock = std::make_unique<AccountsDock>(AccountsDock::Dependencies{
        .store = *store,
        .selection = *selection,
        .clock = clock,
        .operations = operations,
        .lifecycle = *lifecycle,
        .host = frame,
    });
    operations.dock = dock.get();
    ASSERT_NE(dock->_build_trade_accounts_dock(), nullptr);
  }
  void TearDown() override {
    dock.reset();
    lifecycle.reset();
    alone.reset();
    test::TempStoreTest::TearDown();
  }
  QTreeWidgetItem* row(const std::string& key) {
    for (QTreeWidgetItem* item : dock->_trade_accounts_dock_leaf_items())
      if (trade_accounts_dock_row(item).selection_key == key) return item;
    return nullptr;
  }

  ManualClock clock;
  QMainWindow host;
  BackgroundThreads threads{BackgroundThreads::Dependencies{.owner = host}};
  test::BareSidebarHost frame{&host};
  RecordedOperations operations;
  std::unique_ptr<test::AloneSelection> alone;
  TradeAccountSelection* selection = nullptr;
  std::unique_ptr<DaridIzorLifecycle> lifecycle;
  std::unique_ptr<AccountsDock> dock;
  std::optional<qint64> local_meta_id;
  std::vector<std::string>& picked = operations.picked;
  std::vector<std::string>& notices = operations.notices;
};

// The rows come from the caches, the selection stored by the real part is
// marked after a sync, and picking rows of each kind hands them on, a gated
// one only with the gate's notice.
TEST_F(AccountsDockAlone, RowsFromTheStoreMarkTheStoredSelectionAndHandPicksOn) {
  QTreeWidget* tree = dock->tree();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->topLevelItem(1)->text(0), "Demo Accounts (2)");
  EXPECT_EQ(tree->topLevelItem(4)->text(0), "Darid-Izor (1)");
  EXPECT_EQ(tree->currentItem(), row(std::string(VANTREL_DATA_ONLY_KEY))) << "nothing stored: data only";

  const std::string demo = make_vantrel_demo_key(Json("1002"));
  (void)selection->set_selected(demo, true);
  alone->persisted = alone->selected;
  dock->_sync_trade_accounts_dock_selection();
  ASSERT_NE(row(demo), nullptr);
  EXPECT_EQ(tree->currentItem(), row(demo));
  EXPECT_TRUE(picked.empty()) << "a sync hands nothing on";

  tree->setCurrentItem(row(make_vantrel_demo_key(Json("1001"))));
  tree->setCurrentItem(row(make_local_meta_account_key(*local_meta_id)));
  tree->setCurrentItem(row(std::string(VANTREL_DATA_ONLY_KEY)));
  EXPECT_EQ(picked, (std::vector<std::string>{"demo 1001", "darid-izor " + std::to_string(*local_meta_id),
                                              "data-only"}));

  // The release gate keeps the remote entries off: a press shows its notice
  // and opens nothing.
  picked.clear();
  for (QTreeWidgetItem* item : dock->_trade_accounts_dock_leaf_items()) {
    if (trade_accounts_dock_row(item).kind != "manage-remote") continue;
    EXPECT_FALSE(item->flags() & Qt::ItemIsEnabled);
    dock->_on_trade_accounts_dock_gated_row_pressed(item);
  }
  EXPECT_TRUE(picked.empty());
  EXPECT_EQ(notices, std::vector<std::string>{"remote_broker_disabled"});
}

// A Darid-Izor row shows the lifecycle's status; a click on the selected,
// connected account asks nothing, on a failed one retries it.
TEST_F(AccountsDockAlone, DaridIzorRowsFollowTheLifecycleAndRetryOnlyWhenNotConnected) {
  const std::string key = make_local_meta_account_key(*local_meta_id);
  lifecycle->set_status_override(*local_meta_id,
                                 Json{{"connection_status", "failed"}, {"last_error", "gone"}});
  dock->_refresh_trade_accounts_dock();
  ASSERT_NE(row(key), nullptr);
  EXPECT_EQ(row(key)->text(0).toStdString(), "Alpha \u2014 Connection failed");
  EXPECT_EQ(row(key)->toolTip(0), "gone");

  (void)selection->set_selected(key, true);
  lifecycle->set_connection_state("connected");
  dock->_on_trade_accounts_dock_item_clicked(row(key));
  EXPECT_TRUE(picked.empty()) << "already connected";
  lifecycle->set_connection_state("failed");
  dock->_on_trade_accounts_dock_item_clicked(row(key));
  EXPECT_EQ(picked, std::vector<std::string>{"darid-izor " + std::to_string(*local_meta_id)});
}

}  // namespace trade_accounts_dock_alone_test
}  // namespace vantrel
