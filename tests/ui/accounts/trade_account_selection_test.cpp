// The account selection built alone, with a real store, the account
// connection and the gateway of a window without session recovery.
#include <gtest/gtest.h>

#include "application/trading_runtime/account_connection.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/backends/base.h"
#include "trading/engines/base.h"
#include "trading/ports/trade_gateway.h"
#include "ui/accounts/trade_account_selection.h"

namespace vantrel {
namespace trade_account_selection_test {

struct TradeAccountSelectionAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    QObject::connect(&connection, &AccountConnection::changed, [this] { ++announced; });
    selection = std::make_unique<TradeAccountSelection>(
        TradeAccountSelection::Dependencies{*store, connection, gateway, {selected, persisted}});
  }
  std::string stored_key() { return store->get_state(STATE_KEY_TRADE_ACCOUNT_SELECTED, "<none>"); }

  SelectedTradeAccount selected;
  SelectedTradeAccount persisted;
  AccountConnection connection;
  TradeGateway gateway;
  std::unique_ptr<TradeAccountSelection> selection;
  int announced = 0;
};

// A selection in force is stored when asked, copied to the connection the
// workers read, given its runtime and announced once; one only asked for
// is stored and nothing else.
TEST_F(TradeAccountSelectionAlone, SelectingStoresCopiesRebuildsAndAnnounces) {
  const std::string demo = make_vantrel_demo_key(Json("1001"));
  EXPECT_EQ(selection->set_selected(demo, true).key, demo);
  EXPECT_EQ(stored_key(), demo);
  EXPECT_EQ(selected.key, demo);
  EXPECT_EQ(persisted.key, demo);
  EXPECT_EQ(connection.selection().key, demo);
  ASSERT_NE(selection->backend(), nullptr);
  ASSERT_NE(selection->engine(), nullptr);
  EXPECT_TRUE(selection->engine()->is_active_for(selected));
  EXPECT_EQ(announced, 1);

  const std::string broker = make_broker_account_key(9);
  (void)selection->set_selected(broker, false);
  EXPECT_EQ(stored_key(), demo);  // not persisted
  EXPECT_EQ(persisted.key, demo);
  EXPECT_EQ(selection->local_id(), 9);
  EXPECT_EQ(connection.selected_local_id(), 9);
  EXPECT_EQ(announced, 2);

  const std::string remote = make_vantrel_remote_key(4);
  (void)selection->set_requested(remote);
  EXPECT_EQ(stored_key(), remote);
  EXPECT_EQ(persisted.key, remote);
  EXPECT_EQ(selected.key, broker);
  EXPECT_EQ(announced, 2);
}

// An empty effective record reads as data only; nothing stored reads as
// data only and is written back; the release gate starts closed as built.
TEST_F(TradeAccountSelectionAlone, EmptyRecordsReadAsDataOnly) {
  EXPECT_EQ(selection->effective().key, std::string(VANTREL_DATA_ONLY_KEY));
  EXPECT_EQ(connection.selection().key, std::string(VANTREL_DATA_ONLY_KEY));
  EXPECT_EQ(selection->local_id(), 0);
  EXPECT_FALSE(selection->requires_proxy());
  EXPECT_EQ(stored_key(), "<none>");
  EXPECT_EQ(selection->stored().key, std::string(VANTREL_DATA_ONLY_KEY));
  const TradeAccountGateFlags gate = selection->gate_flags();
  EXPECT_EQ(gate.remote_broker_disabled, TRADE_ACCOUNT_RELEASE_GATE.remote_broker_disabled);
}

}  // namespace trade_account_selection_test
}  // namespace vantrel
