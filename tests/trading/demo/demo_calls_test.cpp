/*
 * Exercises the free-function calls that take a session text, find the demo account in it and pass
 * the work to one process-wide installed store. The fixture-based tests install a store on a
 * temporary database, so the calls and the fixture's own connection see the same rows. The last
 * two tests start with no store installed, which makes the first call open one itself, once
 * successfully and once in a place where that fails.
 */
#include <gtest/gtest.h>

#include <QFileInfo>

#include <functional>

#include "core/config.h"
#include "core/value_rules.h"
#include "support/scoped_env.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_calls_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::ms_at;
using demo_test::ok_data;

// One call with its other arguments already bound, so that a loop can vary the session alone. The
// list flag tells which empty value a refusal must carry: an array for listings, an object for the
// rest.
struct Call {
  const char* name;
  std::function<Result<Json>(std::string_view)> run;
  bool list;
};

// Ticket 1 and the prices here need not exist or make sense, because the loop that runs these
// expects a refusal on the session before they matter.
std::vector<Call> every_call() {
  return {
      {"symbols", [](auto s) { return demo_symbols_list_call(s); }, true},
      {"order_create", [](auto s) { return demo_order_create_call(s, "EURUSD", "buy", 0.1); }, false},
      {"pending_modify", [](auto s) { return demo_pending_order_modify_call(s, 1); }, false},
      {"pending_cancel", [](auto s) { return demo_pending_order_cancel_call(s, 1); }, false},
      {"positions", [](auto s) { return demo_positions_list_call(s); }, true},
      {"pending_orders", [](auto s) { return demo_pending_orders_list_call(s); }, true},
      {"history_get", [](auto s) { return demo_history_get_call(s, "deals", 0, nullptr); }, true},
      {"history_rows", [](auto s) { return demo_history_rows_call(s, 0, nullptr); }, true},
      {"symbol_tick", [](auto s) { return demo_symbol_tick_call(s, "EURUSD"); }, false},
      {"symbol_info", [](auto s) { return demo_symbol_info_call(s, "EURUSD"); }, false},
      {"symbol_costs", [](auto s) { return demo_symbol_costs_call(s, "EURUSD"); }, false},
      {"account_info", [](auto s) { return demo_account_info_call(s); }, false},
      {"position_modify", [](auto s) { return demo_position_modify_call(s, 1, "", 1.0); }, false},
      {"position_close", [](auto s) { return demo_position_close_call(s, 1); }, false},
  };
}

class DemoCalls : public DemoFixture {
 protected:
  void SetUp() override {
    DemoFixture::SetUp();
    add_default_catalog();
    // This is a second store object on the same file as the fixture's repo. Rows are shared
    // through the database, but live quotes belong to one object, so bars for these calls must go
    // through demo_push_live_bar and not through the fixture's push.
    _install_repo(std::shared_ptr<DemoRepo>(open_repo()));
  }
  // Lets go of the installed store while the fixture's clock, which it points to, still exists.
  void TearDown() override { _install_repo(nullptr); }
};

TEST_F(DemoCalls, SessionsWithoutAnAccountAreNotConnected) {
  const auto calls = every_call();
  // Guards the table: a call added to or dropped from it must be matched here.
  ASSERT_EQ(calls.size(), 14u);
  // The first two have the prefix but no account number, the others lack the prefix; a bare "1001"
  // is not taken as an account.
  for (const char* session : {"demo:", " demo:  ", "", "darid-izor:local:1", "1001"}) {
    for (const Call& call : calls) {
      const Result<Json> r = call.run(session);
      EXPECT_FALSE(r.ok) << call.name << " " << session;
      EXPECT_EQ(r.error, "not connected") << call.name;
      EXPECT_EQ(r.data, call.list ? Json::array() : Json::object()) << call.name;
    }
  }
  EXPECT_EQ(parse_demo_account_no("DEMO:1001 "), "1001");
  EXPECT_EQ(parse_demo_account_no("  demo:1001  "), "1001");
}

TEST_F(DemoCalls, EveryCallReachesTheSessionsAccount) {
  const Json info = ok_data(demo_account_info_call("DEMO:1001 "));
  EXPECT_EQ(info["login"], "1001");
  EXPECT_EQ(info["name"], "vTl-Demo-1001");

  // A market order needs two accepted bars, hence two pushes. The "FX:" prefix must be dropped for
  // the bars to count for EURUSD.
  demo_push_live_bar("FX:EURUSD", "M1", {{"time", at(10, 29)}, {"close", 1.1}});
  demo_push_live_bar("FX:EURUSD", "M1", {{"time", at(10, 30)}, {"close", 1.1}});
  const Json order = ok_data(demo_order_create_call(" demo:1001", "EURUSD", "buy", 0.1, nullptr, 1.09));
  const qint64 ticket = order["position"];
  const Json pending = ok_data(demo_order_create_call("demo:1001", "EURUSD", "sell_limit", 0.1, 1.2));
  EXPECT_EQ(ok_data(demo_positions_list_call("demo:1001", "eurusd")).size(), 1u);
  EXPECT_EQ(ok_data(demo_pending_orders_list_call("demo:1001")).size(), 1u);
  EXPECT_DOUBLE_EQ(ok_data(demo_symbol_tick_call("demo:1001", "EURUSD"))["bid"].get<double>(), 1.1);
  EXPECT_EQ(ok_data(demo_symbol_info_call("demo:1001", "EURUSD"))["digits"], 5);
  // The pip value scales with the volume: 10.0 for one lot times 0.5 lots is 5.0.
  EXPECT_DOUBLE_EQ(ok_data(demo_symbol_costs_call("demo:1001", "EURUSD", 0.5))["pip_value"].get<double>(),
                   5.0);
  EXPECT_EQ(ok_data(demo_symbols_list_call("demo:1001")).size(), 10u);
  // A sell limit has to stay above the market, and 1.21 does with the bid at 1.1.
  ok_data(demo_pending_order_modify_call("demo:1001", to_int_or(pending["ticket"], 0), "EURUSD", 1.21));
  ok_data(demo_pending_order_cancel_call("demo:1001", to_int_or(pending["ticket"], 0)));
  ok_data(demo_position_modify_call("demo:1001", ticket, "EURUSD", 1.095, nullptr));
  ok_data(demo_position_close_call("demo:1001", ticket, "EURUSD"));
  // The position leaves an entry deal and an exit deal, which fold into one closed trade. The
  // cancelled pending order adds nothing to either.
  EXPECT_EQ(ok_data(demo_history_get_call("demo:1001", "deals", 0, nullptr)).size(), 2u);
  EXPECT_EQ(ok_data(demo_history_rows_call("demo:1001", 0, nullptr)).size(), 1u);
  EXPECT_EQ(demo_symbol_info_call("demo:1001", "DOGEUSD").error, "symbol is not supported in Vantrel Demo");

  // Other demo accounts see nothing of it.
  EXPECT_TRUE(ok_data(demo_history_get_call("demo:2002", "deals", 0, nullptr)).empty());
  EXPECT_EQ(demo_symbols_list(), repo->catalog_symbols());
  EXPECT_DOUBLE_EQ(_spec_for_symbol("EURUSD")->pip_value, 10.0);
}

TEST_F(DemoCalls, AccountLabels) {
  EXPECT_EQ(demo_account_label(""), "Vantrel Demo");
  EXPECT_EQ(demo_account_label(nullptr), "Vantrel Demo");
  EXPECT_EQ(demo_account_label("1001"), "vTl-Demo-1001");
  // Asking for the label is enough to leave a state row for the account.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_account_state WHERE account_no = '1001'"), 1);
  // The cached name wins over the default one and is trimmed, and the account may be given as a
  // number.
  add_cache("2002", " Gold desk ", 100.0, 100);
  EXPECT_EQ(demo_account_label(2002), "Gold desk");
}

TEST(DemoCallsStore, FirstUseCreatesTheTablesInTheDataFoldersFile) {
  // With nothing installed, the next call has to open the store at config::db_file() by itself.
  _install_repo(nullptr);
  EXPECT_EQ(demo_account_label(" 1001 "), "vTl-Demo-1001");
  ASSERT_TRUE(QFileInfo::exists(config::db_file()));
  {
    sqlite::Database db(config::db_file());
    EXPECT_TRUE(db.has_table("demo_account_state"));
    EXPECT_TRUE(db.has_table("demo_position_events"));
  }
  // Without the main store's tables there is no catalog and no data, but no failure either.
  EXPECT_EQ(demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1).error, DEMO_CATALOG_SYNC_ERROR);
  EXPECT_TRUE(demo_symbols_list().empty());
  // The symbol lookup ignores case and still answers while the catalog is empty.
  EXPECT_EQ(_spec_for_symbol("xauusd")->symbol, "XAUUSD");
  // Drops the store opened here, so that later tests do not inherit it.
  _install_repo(nullptr);
}

TEST(DemoCallsStore, AStoreThatCannotOpenFailsQuietly) {
  _install_repo(nullptr);
  // No folder can be created under /proc, so opening the store must fail. This has to come before
  // the first call that would open it.
  test::ScopedEnv home("HOME", "/proc/vantrel-no-home");
  demo_push_live_bar("EURUSD", "M1", {{"time", 1}, {"close", 1.1}});
  // Pushing has no result to report through, so a value that is not a bar must simply be ignored.
  demo_push_live_bar("EURUSD", "M1", "not a bar");
  EXPECT_EQ(demo_account_label("1001"), "vTl-Demo-1001");
  const auto r = demo_account_info_call("demo:1001");
  EXPECT_FALSE(r.ok);
  // Only the start is compared, as the rest carries the reason for the failed open.
  EXPECT_EQ(r.error.rfind("demo store is not available: ", 0), 0u) << r.error;
  EXPECT_EQ(r.data, Json::object());
  EXPECT_TRUE(demo_symbols_list().empty());
  EXPECT_EQ(_spec_for_symbol("EURUSD")->pip_value, 10.0);  // the built-in table
  EXPECT_FALSE(_spec_for_symbol("DOGEUSD"));
}

}  // namespace demo_calls_test
}  // namespace vantrel
