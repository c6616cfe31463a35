// The relay command runner built alone, as the accounts build it but without
// a window: a real store with the account's symbol mapping, the account
// connection, the live lists and the gateway of a window without session
// recovery, against a loopback relay.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "application/trading_runtime/trade_command_rules.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/field_rules.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "trading/ports/trade_gateway.h"
#include "ui/common/relay_command_runner.h"

namespace vantrel {
namespace relay_command_runner_test {

constexpr long long ACCOUNT = 7;

// The account's part as a test gives it: each refusal asked is recorded,
// and only a command without a session is refused. No Darid-Izor session
// comes here, so no engine is asked for.
struct RecordedRefusals : RelayCommandAccount {
  std::shared_ptr<const TradeEngine> local_meta_trade_engine(long long, const std::string&) override {
    return nullptr;
  }
  bool refuse_without_session(long long account_id, const std::string& session) override {
    std::lock_guard hold(mu);
    asked.emplace_back(account_id, session);
    return session.empty();
  }
  std::mutex mu;
  std::vector<std::pair<long long, std::string>> asked;
};

struct RelayCommandRunnerAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(relay.listening());
    relay.set_answer([this](const Json& request) {
      const std::string cmd = request.value("cmd", "");
      Json data = Json::object();
      if (cmd == "positions.list")
        data = {{"positions", Json::array({{{"ticket", 501}, {"symbol", "EURUSD.X"}, {"type", 0}, {"volume", 0.3}}})}};
      if (cmd == "order.create") data = {{"result", {{"retcode", 10009}, {"order", 77}}}};
      if (cmd == "symbol.tick") data = {{"bid", 1.1004}, {"ask", 1.1005}};
      return test::LoopbackRelayReply::of({{"ok", true}, {"data", data}});
    });
    maps = std::make_unique<AccountSymbolMaps>(*store);
    // Stored through the store, so the runner reads it back from there.
    ASSERT_EQ(AccountSymbolMaps(*store).set_mapping(ACCOUNT, "EURUSD", "eurusd.x", "remote"), "EURUSD.X");
    runner = std::make_unique<RelayCommandRunner>(
        RelayCommandRunner::Dependencies{*store, connection, lists, gateway, *maps, nullptr, &refusals});
  }
  void remote_on(const std::string& session) {
    connection.set_selection(parse_selected_trade_account_state(make_vantrel_remote_key(ACCOUNT)));
    connection.set_session(Json(session), relay.host(), relay.port(), ACCOUNT);
  }
  RelayCommandRunner::Endpoint endpoint() const {
    const TradeConnectionContext at = connection.context();
    return {at.host, at.port, at.session};
  }
  std::vector<Json> sent(const std::string& cmd) const {
    std::vector<Json> found;
    for (const test::LoopbackRelayRequest& r : relay.requests())
      if (r.json.value("cmd", "") == cmd) found.push_back(r.json);
    return found;
  }

  test::LoopbackRelay relay;
  AccountConnection connection;
  LiveTradeLists lists;
  TradeGateway gateway;  // no session recovery: a socket is used as given
  std::unique_ptr<AccountSymbolMaps> maps;
  RecordedRefusals refusals;
  std::unique_ptr<RelayCommandRunner> runner;
};

// A command for the selected account goes to its relay under the broker
// symbol stored for it, on the GUI thread and on a worker alike, and the
// rows come back under the system symbol.
TEST_F(RelayCommandRunnerAlone, CommandsReachTheRelayUnderTheStoredMappingFromAnyThread) {
  remote_on("sess-1");
  const Result<Json> order = runner->_proxy_order_create_blocking(endpoint(), "eurusd", "buy", 0.3);
  ASSERT_TRUE(order.ok) << order.error;
  Result<Json> tick = Result<Json>::failure("not run");
  std::thread worker([&] { tick = runner->_proxy_symbol_tick_blocking(endpoint(), "EURUSD"); });
  worker.join();
  ASSERT_TRUE(tick.ok) << tick.error;
  EXPECT_DOUBLE_EQ(tick.data.value("bid", 0.0), 1.1004);

  const std::vector<Json> orders = sent("order.create");
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].value("symbol", ""), "EURUSD.X");
  EXPECT_EQ(orders[0].value("session", ""), "sess-1");
  ASSERT_EQ(sent("symbol.tick").size(), 1u);
  EXPECT_EQ(sent("symbol.tick")[0].value("symbol", ""), "EURUSD.X");
  {
    std::lock_guard hold(refusals.mu);
    ASSERT_EQ(refusals.asked.size(), 1u);  // the order asked; a quote read does not
    EXPECT_EQ(refusals.asked[0], (std::pair<long long, std::string>{ACCOUNT, "sess-1"}));
  }

  const Result<Json> rows = runner->_proxy_positions_list_blocking(endpoint(), "EURUSD");
  ASSERT_TRUE(rows.ok) << rows.error;
  ASSERT_EQ(rows.data.size(), 1u);
  EXPECT_EQ(rows.data[0].value("symbol", ""), "EURUSD");
  EXPECT_EQ(sent("positions.list").back().value("symbol", ""), "EURUSD.X");
}

// Without a live session nothing reaches the relay: a refused order answers
// the selection's not-connected text, and a remote account holding a demo
// session is refused its lists with it.
TEST_F(RelayCommandRunnerAlone, NothingReachesTheRelayWithoutALiveSession) {
  remote_on("");
  const std::string not_connected = runner->_remote_account_not_connected_message();
  ASSERT_FALSE(not_connected.empty());
  const Result<Json> order = runner->_proxy_order_create_blocking({relay.host(), relay.port(), ""}, "EURUSD", "buy", 0.1);
  EXPECT_FALSE(order.ok);
  EXPECT_EQ(order.error, not_connected);

  remote_on("demo:1001");
  const Result<Json> rows = runner->_proxy_positions_list_blocking(endpoint(), "EURUSD");
  EXPECT_FALSE(rows.ok);
  EXPECT_EQ(rows.error, not_connected);
  EXPECT_TRUE(rows.data.is_array());
  EXPECT_TRUE(relay.requests().empty());
}

// A position lookup answers from the monitor's last list first; a ticket it
// does not hold is asked of the installed session's relay only when asked to.
TEST_F(RelayCommandRunnerAlone, PositionLookupsUseTheLastListBeforeTheRelay) {
  remote_on("sess-1");
  lists.publish_positions(Json::array({{{"ticket", 42}, {"symbol", "EURUSD"}, {"volume", 0.2}}}));
  const auto [listed, none] = runner->_find_open_position_snapshot(42, std::nullopt, true);
  EXPECT_EQ(listed.value("ticket", 0), 42);
  EXPECT_TRUE(none.empty());
  EXPECT_TRUE(relay.requests().empty());

  EXPECT_TRUE(runner->_find_open_position_snapshot(501, std::nullopt, false).first.is_null());
  EXPECT_TRUE(relay.requests().empty());
  const auto [fetched, error] = runner->_find_open_position_snapshot(501, std::nullopt, true);
  ASSERT_FALSE(fetched.is_null()) << error;
  EXPECT_EQ(fetched.value("ticket", 0), 501);
  EXPECT_EQ(sent("positions.list").size(), 1u);
  EXPECT_EQ(runner->_resolve_position_close_volume_hint(501, std::nullopt, std::nullopt, true), 0.3);

  // A ticket from a record or the wire is read by its caller (positive_id) first.
  EXPECT_EQ(runner->_find_open_position_snapshot(positive_id(Json("x")).value_or(0), std::nullopt, true).second,
            TICKET_REQUIRED_ERROR);
}

}  // namespace relay_command_runner_test
}  // namespace vantrel
