/*
 * Runs the trading client against a simulated terminal and checks both sides of a call: the result
 * handed back and the requests that reached the terminal. The fixture builds the same account,
 * quote, position, pending order and deal before each test, with terminal and client sharing one
 * manual clock. A test queues replies or failures first, then calls the client, then reads the
 * terminal's call log. That log grows through a test, so counts and indexes include the requests
 * of earlier steps.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/clock.h"
#include "core/field_rules.h"
#include "local_meta/client.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace client_trading_test {

// Keeps log order, so index 0 is the first order request since SetUp. The result is a copy; fetch
// it again after another client call.
std::vector<Json> sent(const SimulatedMt5Terminal& terminal) {
  std::vector<Json> requests;
  for (const auto& call : terminal.call_log())
    if (call.operation == "order_send") requests.push_back(call.arguments);
  return requests;
}

class ClientTradingTest : public test::TerminalFileTest {
 protected:
  void SetUp() override {
    test::TerminalFileTest::SetUp();
    // Bid 1.1 and ask 1.2 differ so that a request priced from the wrong side shows up. Position
    // 9001 has both levels set, while order 7001 has no tp, which lets the tests tell a kept level
    // from a changed one.
    const Json scenario = {
        {"terminal_path", path_},
        {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
        {"symbols", Json::array({Json{{"name", "EURUSD"}}})},
        {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.2}}}}},
        {"positions", Json::array({Json{{"ticket", 9001},
                                        {"symbol", "EURUSD"},
                                        {"type", 0},
                                        {"volume", 0.10},
                                        {"price_open", 1.1},
                                        {"sl", 1.05},
                                        {"tp", 1.3},
                                        {"time", 1'765'000'000}}})},
        {"orders", Json::array({Json{{"ticket", 7001},
                                     {"symbol", "EURUSD"},
                                     {"type", 2},
                                     {"volume_initial", 0.2},
                                     {"price_open", 1.0},
                                     {"sl", 0.9}}})},
        {"deals", Json::array({Json{
                      {"ticket", 1}, {"symbol", "EURUSD"}, {"position", 9001}, {"time", 1'700'000'100}}})}};
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario, clock_);
    LocalMetaClientOptions o;
    // The test keeps its own shared pointer to the terminal, so it can queue replies and read the
    // log while the client uses it.
    o.mt5_module = terminal_;
    o.server_name = "Broker-Live";
    o.clock = &clock_;
    client_ = std::make_unique<LocalMetaTerminalClient>(path_, "12345", o);
  }

  // Declared before its users: members are destroyed in reverse order, so the clock outlives the
  // client, which holds a pointer to it.
  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
  std::unique_ptr<LocalMetaTerminalClient> client_;
};

TEST_F(ClientTradingTest, ChecksBeforeTheFrameTouchNothing) {
  struct Case {
    std::function<LocalMetaResult(LocalMetaTerminalClient&)> call;
    const char* error;
  };
  // Position 9001 exists in the scenario, so its two cases fail on the volume and not on the
  // ticket. The text "x" is no id, so value_or turns it into ticket 0, which is refused like a
  // missing one.
  const Case cases[] = {
      {[](auto& c) { return c.open_market_order("EURUSD", "hold", 1); },
       "Unsupported Darid-Izor market side."},
      {[](auto& c) { return c.open_market_order(" ", "buy", 1); }, "symbol is required"},
      {[](auto& c) { return c.open_market_order("EURUSD", "buy", 0); }, "Invalid lot size."},
      {[](auto& c) { return c.place_pending_order("EURUSD", "buy_limit", 1); },
       "Pending order price is required."},
      {[](auto& c) { return c.modify_position(0, "", std::nullopt, std::nullopt); },
       "position ticket is required"},
      {[](auto& c) { return c.close_position(positive_id(Json("x")).value_or(0), "", std::nullopt); },
       "position ticket is required"},
      {[](auto& c) { return c.close_position(9001, "", Json(0)); },
       "Position close volume is not available."},
      {[](auto& c) { return c.close_position(9001, "", Json("half")); },
       "Position close volume is not available."},
      {[](auto& c) { return c.cancel_pending_order(-1); }, "order ticket is required"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(*client_).error, c.error);
  // An empty log means that the arguments were refused before any logged terminal call, reads
  // included.
  EXPECT_TRUE(terminal_->call_log().empty());
}

// Reply 10030 makes the client send the order again with another filling mode. Two such replies
// give three requests, with modes 2, 1 and 0, and the last one is accepted.
TEST_F(ClientTradingTest, MarketOrdersFillWithTheFirstModeTheBrokerTakes) {
  terminal_->queue_order_reply(Json{{"retcode", 10030}, {"comment", "Unsupported filling mode"}});
  terminal_->queue_order_reply(Json{{"retcode", 10030}, {"comment", "Invalid Filling"}});
  LocalMetaOrderOptions options;
  // 40 characters are more than the request carries; the client cuts the comment to 31.
  options.comment = std::string(40, 'c');
  // Symbol and side are accepted in either case, and the sign of the lot is dropped: -0.5 is sent
  // as 0.5. Zero has no such reading and is refused in the test above.
  const LocalMetaResult bought = client_->open_market_order("eurusd", "BUY", -0.5, options);
  ASSERT_TRUE(bought.ok) << bought.error;
  auto requests = sent(*terminal_);
  ASSERT_EQ(requests.size(), 3u);
  std::vector<int> fillings;
  for (const auto& r : requests) fillings.push_back(r["type_filling"].get<int>());
  EXPECT_EQ(fillings, (std::vector<int>{2, 1, 0}));
  EXPECT_EQ(requests[0]["symbol"], "EURUSD");
  EXPECT_EQ(requests[0]["price"], 1.2);
  EXPECT_EQ(requests[0]["volume"], 0.5);
  EXPECT_EQ(requests[0]["comment"], std::string(31, 'c'));
  EXPECT_EQ(requests[0]["magic"], 20260614);

  // A refusal that is not about filling is not retried, so this adds one request to the earlier
  // three. The broker's comment becomes the error, and the retcode stays in the data.
  terminal_->queue_order_reply(Json{{"retcode", 10019}, {"comment", "No money"}});
  const LocalMetaResult refused = client_->open_market_order("EURUSD", "sell", 1);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "No money");
  EXPECT_EQ(refused.data["retcode"], 10019);
  requests = sent(*terminal_);
  ASSERT_EQ(requests.size(), 4u);
  // A sell takes the bid, where the buy above took the ask.
  EXPECT_EQ(requests[3]["price"], 1.1);
  EXPECT_EQ(requests[3]["comment"], "Vantrel Darid-Izor");
}

TEST_F(ClientTradingTest, AlgoTradingOffIsNamedWhateverTheBrokerSays) {
  for (const Json& reply :
       {Json{{"retcode", 10027}}, Json{{"retcode", 10006}, {"comment", "AutoTrading Disabled by client"}}}) {
    // The first reply is recognised by its code alone, as it has no comment. The second has
    // another code and is recognised by its text, whatever the case of the letters.
    terminal_->queue_order_reply(reply);
    const LocalMetaResult result =
        client_->place_pending_order("EURUSD", "buy_limit", 1, {Json(1.0), {}, {}, ""});
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, LOCAL_META_ALGO_TRADING_DISABLED_ERROR);
  }
  // A reply without a retcode counts as a failure, even though the terminal did answer.
  terminal_->queue_order_reply(Json{{"comment", "odd"}});
  EXPECT_FALSE(client_->place_pending_order("EURUSD", "sell_stop", 1, {Json(1.0), {}, {}, ""}).ok);
  const LocalMetaResult stop_limit =
      client_->create_order("EURUSD", "Buy_Stop_Limit", 1, {Json(1.0), {}, {}, ""});
  EXPECT_EQ(stop_limit.error, "Unsupported Darid-Izor pending order type: buy_stop_limit");
  // Two requests from the loop and one sell_stop. The stop-limit type was refused before sending,
  // so it adds nothing.
  EXPECT_EQ(sent(*terminal_).size(), 3u);
}

TEST_F(ClientTradingTest, LevelsKeepOrRemoveAndClosesTakeTheirPart) {
  // An absent level keeps the current one, while an explicit 0 removes it: sl stays 1.05 and tp
  // goes from 1.3 to 0.
  ASSERT_TRUE(client_->modify_position(9001, "", std::nullopt, Json(0)).ok);
  auto requests = sent(*terminal_);
  EXPECT_EQ(requests.back()["sl"], 1.05);
  EXPECT_EQ(requests.back()["tp"], 0.0);
  EXPECT_EQ(requests.back()["action"], 6);

  // Position 9001 is a buy, so closing it sends the opposite type, 1, at the bid of 1.1. The
  // request names the position ticket, and 0.05 closes half of the 0.10.
  ASSERT_TRUE(client_->close_position(9001, "", Json(0.05), {"BUY", std::nullopt}).ok);
  requests = sent(*terminal_);
  EXPECT_EQ(requests.back()["volume"], 0.05);
  EXPECT_EQ(requests.back()["type"], 1);
  EXPECT_EQ(requests.back()["price"], 1.1);
  EXPECT_EQ(requests.back()["position"], 9001);
  EXPECT_EQ(requests.back()["comment"], "Vantrel Darid-Izor close");

  // Listed whole again (the terminal took the part closed above off it).
  terminal_->set_positions(Json::array({Json{{"ticket", 9001}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.10},
                                             {"price_open", 1.1}, {"sl", 1.05}, {"tp", 0.0}}}));
  // Without a volume the client takes the whole listed one, here 0.10.
  ASSERT_TRUE(client_->close_position(9001, "", std::nullopt).ok);
  EXPECT_EQ(sent(*terminal_).back()["volume"], 0.10);
  EXPECT_EQ(client_->close_position(4242, "EURUSD", std::nullopt).error, "position not found");

  // Price and sl are left out, so they are filled in from the listed order (1.0 and 0.9), and just
  // tp changes. An order that is not listed has nothing to fill in from, hence the error for 7002.
  ASSERT_TRUE(client_->modify_pending_order(7001, "", {std::nullopt, std::nullopt, Json(1.4), ""}).ok);
  requests = sent(*terminal_);
  EXPECT_EQ(requests.back()["price"], 1.0);
  EXPECT_EQ(requests.back()["sl"], 0.9);
  EXPECT_EQ(requests.back()["tp"], 1.4);
  EXPECT_EQ(client_->modify_pending_order(7002, "", {}).error, "pending order not found");

  // The order is gone; the remove still goes and the terminal decides (here: yes).
  terminal_->queue_order_reply(Json{{"retcode", 10009}, {"comment", "Request executed"}, {"order", 7777}, {"deal", 0}});
  // Counted beforehand to prove that the cancel sends exactly one request.
  const std::size_t before = sent(*terminal_).size();
  EXPECT_TRUE(client_->cancel_pending_order(7777, "eurusd").ok);
  requests = sent(*terminal_);
  ASSERT_EQ(requests.size(), before + 1);
  EXPECT_EQ(requests.back()["action"], 8);
  EXPECT_EQ(requests.back()["order"], 7777);
  EXPECT_EQ(requests.back()["symbol"], "EURUSD");
}

TEST_F(ClientTradingTest, RowsAreNormalisedAndAFailedPositionsReadDetaches) {
  const LocalMetaResult positions = client_->list_positions();
  ASSERT_TRUE(positions.ok);
  // The raw row has just type 0, a ticket and a time in seconds; side, position and time_msc are
  // derived, the last by multiplying by 1000.
  EXPECT_EQ(positions.data[0]["side"], "buy");
  EXPECT_EQ(positions.data[0]["position"], 9001);
  EXPECT_EQ(positions.data[0]["time_msc"], 1'765'000'000'000LL);
  const LocalMetaResult orders = client_->list_pending_orders("eurusd");
  ASSERT_TRUE(orders.ok);
  // Type 2 becomes buy_limit, and volume is taken from volume_initial.
  EXPECT_EQ(orders.data[0]["order_kind"], "buy_limit");
  EXPECT_EQ(orders.data[0]["volume"], 0.2);
  // The range start is in milliseconds and is divided down to 1'700'000'000, which is 22:13:20
  // UTC. The end has no offset and is read as UTC; it lies 400 seconds later, so the deal at
  // second 100 falls inside.
  const LocalMetaResult deals = client_->history_deals(Json(1'700'000'000'000LL), "2023-11-14T22:20:00");
  ASSERT_TRUE(deals.ok) << deals.error;
  EXPECT_EQ(deals.data[0]["position_id"], 9001);
  for (const auto& call : terminal_->call_log())
    if (call.operation == "history_deals_get") {
      EXPECT_EQ(call.arguments["from"], 1'700'000'000);
      EXPECT_EQ(call.arguments["to"], 1'700'000'400);
    }
  // With an offset of +01:00 the same wall time is one hour earlier in UTC.
  EXPECT_EQ(client_->deal_range_seconds("2023-11-14T22:13:20+01:00"), 1'700'000'000 - 3600);

  // After this failure the next account read still reuses the attached account.
  terminal_->fail_next("positions_get", -1, "");
  EXPECT_FALSE(client_->list_positions().ok);
  EXPECT_TRUE(client_->account_info().ok);
  EXPECT_EQ(client_->last_connection_diagnostics().stage, "reuse_account");

  // After this one the next account read reports "connected" instead of a reuse, so the client had
  // let go of the terminal and attached again.
  terminal_->fail_next("positions_get", -10004, "No IPC connection");
  const LocalMetaResult failed = client_->positions_and_account_info();
  EXPECT_FALSE(failed.ok);
  // The error joins code and message. The data keeps its shape on failure, so callers can still
  // read an empty positions list and the timing.
  EXPECT_EQ(failed.error, "-10004 No IPC connection");
  EXPECT_TRUE(failed.data["positions"].empty());
  EXPECT_TRUE(failed.data["_timing"].contains("positions_get_elapsed_ms"));
  EXPECT_TRUE(client_->account_info().ok);
  EXPECT_EQ(client_->last_connection_diagnostics().stage, "connected");
}

}  // namespace client_trading_test
}  // namespace vantrel
