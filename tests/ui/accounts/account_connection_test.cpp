// The account connection alone: what the trade features read of it, and
// that every change of session or selection is announced.
#include <gtest/gtest.h>

#include "application/trading_runtime/account_connection.h"
#include "trading/account_selection.h"

namespace vantrel {
namespace account_connection_test {

// The selection's runtime as a test sets it.
struct Runtime : SelectionRuntime {
  explicit Runtime(bool up) : up(up) {}
  bool runtime_connected() const override { return up; }
  bool up;
};

TEST(AccountConnection, ReadsTheInstalledSessionAndAnnouncesEveryChange) {
  Runtime runtime(true);
  AccountConnection connection;
  connection.set_runtime(&runtime);
  int changes = 0;
  QObject::connect(&connection, &AccountConnection::changed, [&] { ++changes; });

  connection.set_selection(parse_selected_trade_account_state(make_broker_account_key(9)));
  EXPECT_EQ(changes, 0);  // the owner announces once its runtime is rebuilt
  connection.announce_change();
  EXPECT_EQ(changes, 1);
  connection.set_session(Json("  gw-s1 "), " broker-gateway ", 443, 9);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(connection.session(), "gw-s1");
  EXPECT_EQ(connection.host(), "broker-gateway");
  EXPECT_EQ(connection.raw_host(), " broker-gateway ");
  EXPECT_EQ(connection.port(), 443);
  EXPECT_EQ(connection.account_id(), 9);
  const TradeConnectionContext context = connection.context();
  EXPECT_EQ(context.session, "  gw-s1 ");
  EXPECT_EQ(context.account_id, 9);
  EXPECT_TRUE(connection.connected());
  runtime.up = false;
  EXPECT_FALSE(connection.connected());

  // The session's owner below 1 reads as none; no session at all is null.
  connection.set_session(Json(), "", 0, -4);
  EXPECT_EQ(connection.context().account_id, 0);
  EXPECT_TRUE(connection.session_value().is_null());
  EXPECT_EQ(connection.session(), "");
}

// An account selection holding a demo session is not connected, whatever
// the runtime says; a demo or data-only selection owns no account id.
TEST(AccountConnection, ADemoSessionOnAnAccountSelectionIsNotConnected) {
  struct Case {
    std::string key;
    long long account_id;
    bool connected;
  };
  const Case cases[] = {{make_vantrel_remote_key(3), 3, false},
                        {make_broker_account_key(4), 4, false},
                        {make_local_meta_account_key(5), 5, false},
                        {make_vantrel_demo_key(Json("1001")), 0, true},
                        {make_vantrel_data_only_key(), 0, true}};
  for (const Case& c : cases) {
    const Runtime up(true);
    AccountConnection connection;
    connection.set_runtime(&up);
    connection.set_selection(parse_selected_trade_account_state(c.key));
    connection.set_session(Json("demo:1001"), "demo-local", 1, 0);
    EXPECT_EQ(connection.account_id(), c.account_id) << c.key;
    EXPECT_EQ(connection.connected(), c.connected) << c.key;
  }
  AccountConnection without_runtime;
  EXPECT_FALSE(without_runtime.connected());
}

}  // namespace account_connection_test
}  // namespace vantrel
