// The Accounts dock built alone (no window): its rows from a real store's
// account caches, the stored selection of the real selection part marked,
// and a picked row handed to the selection operations it is given.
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
#include "ui/accounts/trade_account_selection.h"
#include "ui/accounts/trade_accounts_dock.h"

namespace vantrel {
namespace trade_accounts_dock_alone_test {

struct AccountsDockAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}}, Json{{"account_no", "1002"}}}), 2);
    local_meta_id = store->upsert_local_meta_account_cache(Json{{"account_number", "5001"}, {"display_name", "Alpha"}});
    ASSERT_TRUE(local_meta_id);
    alone = std::make_unique<test::AloneSelection>(*store);
    selection = &alone->selection;
    MainWindowAccountsDock::Operations ops;
    ops.select_data_only = [this] { picked.push_back("data-only"); };
    ops.select_demo = [this](const std::string& no) { picked.push_back("demo " + no); };
    ops.select_remote = [this](long long id) { picked.push_back("remote " + std::to_string(id)); };
    ops.select_broker = [this](long long id) { picked.push_back("broker " + std::to_string(id)); };
    ops.select_local_meta = [this](long long id) { picked.push_back("darid-izor " + std::to_string(id)); };
    ops.apply_gate_plan = [this](const TradeAccountGatePlan& plan) {
      if (!plan.allowed && !plan.notify.empty()) notices.push_back(plan.notify);
      return plan.allowed;
    };
    ops.notify_gate = [this](std::string_view reason) { notices.emplace_back(reason); };
    ops.open_manager = [this](const char* section) { picked.push_back(std::string("manager ") + section); };
    MainWindowAccountsDock::Dependencies d{*store, *selection, clock, std::move(ops)};
    d.build_frame = [this](const char*, const QString& title, const QString& object_name, const QString&) {
      return test::bare_sidebar_frame(&host, title, object_name);
    };
    d.theme = [] { return QStringLiteral("dark"); };
    d.apply_theme = [](const QString&) {};
    d.offers_dialog = [] { return true; };
    d.refresh_menu = [this] { dock->_refresh_trade_accounts_dock(); };
    d.guarded = test::run_step;
    d.local_meta_status_overrides = [this] { return overrides; };
    d.local_meta_connection_state = [this] { return local_meta_state; };
    d.local_meta_connect_running = [] { return false; };
    d.last_local_meta_request = [] { return std::pair<long long, double>{0, 0.0}; };
    dock = std::make_unique<MainWindowAccountsDock>(std::move(d));
    ASSERT_NE(dock->_build_trade_accounts_dock(), nullptr);
  }
  QTreeWidgetItem* row(const std::string& key) {
    for (QTreeWidgetItem* item : dock->_trade_accounts_dock_leaf_items())
      if (trade_accounts_dock_row(item).selection_key == key) return item;
    return nullptr;
  }

  ManualClock clock;
  QMainWindow host;
  std::unique_ptr<test::AloneSelection> alone;
  TradeAccountSelection* selection = nullptr;
  std::unique_ptr<MainWindowAccountsDock> dock;
  std::optional<qint64> local_meta_id;
  Json overrides = Json::object();
  std::string local_meta_state = "idle";
  std::vector<std::string> picked;
  std::vector<std::string> notices;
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
  overrides[std::to_string(*local_meta_id)] = Json{{"connection_status", "failed"}, {"last_error", "gone"}};
  dock->_refresh_trade_accounts_dock();
  ASSERT_NE(row(key), nullptr);
  EXPECT_EQ(row(key)->text(0).toStdString(), "Alpha \u2014 Connection failed");
  EXPECT_EQ(row(key)->toolTip(0), "gone");

  (void)selection->set_selected(key, true);
  local_meta_state = "connected";
  dock->_on_trade_accounts_dock_item_clicked(row(key));
  EXPECT_TRUE(picked.empty()) << "already connected";
  local_meta_state = "failed";
  dock->_on_trade_accounts_dock_item_clicked(row(key));
  EXPECT_EQ(picked, std::vector<std::string>{"darid-izor " + std::to_string(*local_meta_id)});
}

}  // namespace trade_accounts_dock_alone_test
}  // namespace vantrel
