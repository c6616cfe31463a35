#include "ui/accounts/broker_time.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <thread>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/async.h"
#include "support/loopback_relay.h"
#include "support/ready_gateway_session.h"
#include "support/trade_accounts_window_fixture.h"
#include "ui/main_window.h"
#include "ui/accounts/trade_accounts.h"

namespace vantrel {

using test::LoopbackRelay;
using test::LoopbackRelayReply;

namespace {

constexpr long long kBrokerT = 1'700'000'000;

struct BrokerTimeWindow : test::TradeAccountsWindowFixture {
  // A broker account selected on the gateway session, read once on the GUI
  // thread as the monitor does, so a worker asks with that selection.
  TradeAccounts& broker_on(const std::string& session) {
    open();
    TradeAccounts& t = accounts_of();
    (void)t._set_selected_trade_account_state("broker:local:7", false);
    t.set_session(Json(session), "broker-gateway", 443, 7);
    (void)t.broker_time_context();
    return t;
  }
  Result<TradeConnectionContext> check(TradeAccounts& t, const std::string& session) {
    return t.ensure_broker_gateway_socket_connected("broker-gateway", 443, session, 7, "EURUSD", false);
  }
};

}  // namespace

TEST_F(BrokerTimeWindow, GatewaySessionLearnsTheClockWithoutBlockingAndConvertsRows) {
  LoopbackRelay relay;
  relay.set_answer([](const Json&) {
    return LoopbackRelayReply::of({{"ok", true}, {"data", {{"broker_time", {{"broker_utc_offset_sec", 10800}}}}}})
        .in_chunks(2, 100);
  });
  open();
  TradeAccounts& t = accounts_of();
  ASSERT_NE(t.broker_time(), nullptr);
  (void)t._set_selected_trade_account_state("broker:local:7", false);
  t.set_session(Json("broker-gateway:acc-7::tok"), "127.0.0.1", relay.port(), 7);
  EXPECT_TRUE(t.broker_time_context().empty());

  // The family's gate with the window's own selection: on the GUI thread a
  // forced check answers at once with the wait for the clock.
  const std::shared_ptr<BrokerTime> family = install_broker_time_context(*window);
  const BrokerTimeGate first = family->contexts().ensure_required(family->scope(), {}, true);
  ASSERT_FALSE(first.ok);
  EXPECT_TRUE(_broker_time_error_is_transient(Json(first.error))) << first.error;
  ASSERT_TRUE(wait_until([&] { return !t.broker_time_context().empty(); }, 20000));
  EXPECT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests().front().json.at("session"), "broker-gateway:acc-7");
  EXPECT_EQ(relay.requests().front().json.at("token"), "tok");
  EXPECT_TRUE(family->contexts().ensure_required(family->scope()).ok);
  EXPECT_EQ(t.broker_time_context().at("broker_utc_offset_sec"), 10800);

  const Json row{{"ticket", 3}, {"time", kBrokerT}};
  const Json shown = t.broker_time_to_utc(row, "", "time");
  EXPECT_EQ(shown.at("time"), kBrokerT - 10800);
  EXPECT_EQ(shown.at("time_broker_raw"), kBrokerT);
}

TEST_F(BrokerTimeWindow, DaridIzorPollRowsPassThroughTheInstalledConversion) {
  open();
  TradeAccounts& t = accounts_of();
  t.set_session(Json("darid-izor:5"), "darid-izor", 1, 5);
  const TradeRowsPassInputs inputs = t.trade_rows_pass_inputs(5);
  ASSERT_TRUE(inputs.local_meta_context);
  ASSERT_TRUE(inputs.broker_time_to_utc);
  const Json rows = Json::array({Json{{"ticket", 9}, {"symbol", "EURUSD"}, {"time", kBrokerT}, {"type", 0}}});
  const Json out = _normalize_proxy_trade_rows_for_account(rows, inputs, false);
  ASSERT_EQ(out.size(), 1u);
  // No offset known yet: the time stays, marked as read from the terminal.
  EXPECT_EQ(out[0].at("time_broker_raw"), kBrokerT);
  EXPECT_EQ(out[0].at("time_utc"), kBrokerT);
}

// The order path's connection check waits on its worker for the gateway's
// clock, keeps the session and remembers the clock; later checks ask nothing.
TEST_F(BrokerTimeWindow, AGatewayConnectionCheckOnAWorkerLearnsTheClockOnce) {
  test::ReadyGatewaySession session;
  ASSERT_TRUE(session.ready) << session.key.error;
  TradeAccounts& t = broker_on(session.key.data);
  ASSERT_TRUE(t.broker_time_context().empty());

  Result<TradeConnectionContext> checked = Failure{"not run"};
  std::thread worker([&] { checked = check(t, session.key.data); });
  worker.join();
  ASSERT_TRUE(checked.ok) << checked.error;
  EXPECT_EQ(checked.data.session, session.key.data);
  const std::vector<Json> asked = test::gateway_command_frames(session.gateway, "broker.time");
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.front().value("force", false), true);
  ASSERT_FALSE(t.broker_time_context().empty());
  EXPECT_EQ(t.broker_time_context().at("broker_utc_offset_sec"), 7200);

  std::thread again([&] { checked = check(t, session.key.data); });
  again.join();
  EXPECT_TRUE(checked.ok) << checked.error;
  EXPECT_TRUE(check(t, session.key.data).ok);
  EXPECT_EQ(test::gateway_command_frames(session.gateway, "broker.time").size(), 1u);
}

// A gateway that never answers the clock: the check on the GUI thread keeps
// the session and returns at once, with one request out however often it runs.
TEST_F(BrokerTimeWindow, ASilentGatewayClockNeverHoldsTheGuiThread) {
  test::ReadyGatewaySession session;
  ASSERT_TRUE(session.ready) << session.key.error;
  session.gateway.set_broker_time_context(std::nullopt);
  TradeAccounts& t = broker_on(session.key.data);

  QElapsedTimer held;
  held.start();
  const Result<TradeConnectionContext> first = check(t, session.key.data);
  const Result<TradeConnectionContext> second = check(t, session.key.data);
  // The command's own wait is 20 s.
  EXPECT_LT(held.elapsed(), 5000);
  EXPECT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(second.ok) << second.error;
  EXPECT_TRUE(wait_until([&] { return !test::gateway_command_frames(session.gateway, "broker.time").empty(); },
                         10000));
  EXPECT_EQ(test::gateway_command_frames(session.gateway, "broker.time").size(), 1u);
  EXPECT_TRUE(t.broker_time_context().empty());
}

namespace broker_time_test {

// What the Darid-Izor family and the window read of the accounts: the
// installed conversions, and with no entries the row unchanged, no chart
// time and no pass converter (the readers then keep the raw values).
TEST_F(BrokerTimeWindow, TheAccountsBrokerTimeAnswersConvertAndWithoutEntriesKeepTheRawValues) {
  LoopbackRelay relay;
  relay.set_answer([](const Json&) {
    return LoopbackRelayReply::of({{"ok", true}, {"data", {{"broker_time", {{"broker_utc_offset_sec", 10800}}}}}});
  });
  open();
  TradeAccounts& t = accounts_of();
  (void)t._set_selected_trade_account_state("broker:local:7", false);
  t.set_session(Json("broker-gateway:acc-7::tok"), "127.0.0.1", relay.port(), 7);
  const std::shared_ptr<BrokerTime> family = install_broker_time_context(*window);
  (void)family->contexts().ensure_required(family->scope(), {}, true);
  ASSERT_TRUE(wait_until([&] { return !t.broker_time_context().empty(); }, 20000));

  const Json row{{"ticket", 3}, {"time", kBrokerT}};
  const Json shown = t.broker_time_to_utc(row, "", "time");
  EXPECT_EQ(shown.at("time"), kBrokerT - 10800);
  EXPECT_EQ(shown.at("time_broker_raw"), kBrokerT);
  const long long chart = t.position_time_for_chart(Json(kBrokerT), "");
  EXPECT_GT(chart, 0);
  const std::function<long long(long long)> pass = t.position_time_for_chart_pass("");
  ASSERT_TRUE(pass);
  EXPECT_EQ(pass(kBrokerT), chart);

  t.set_broker_time(nullptr);
  EXPECT_EQ(t.broker_time_to_utc(row, "", "time"), row);
  EXPECT_EQ(t.position_time_for_chart(Json(kBrokerT), ""), 0);
  EXPECT_FALSE(t.position_time_for_chart_pass(""));
}

}  // namespace broker_time_test

}  // namespace vantrel
