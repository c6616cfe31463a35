/*
 * Checks how a main window learns the offset of a broker's clock and uses it to turn the times of
 * trade rows into UTC. The first test sets a gateway session whose relay answers with the offset:
 * the context is empty at first, the gate refuses with a transient error, and once the reply is
 * in, the gate opens and rows are converted. The second sends poll rows through the same installed
 * conversion while no offset is known. Both open the window before they use its account sources.
 */
#include "ui/main_window_broker_time.h"

#include <gtest/gtest.h>

#include "application/trading_runtime/gateway_errors.h"
#include "application/trading_runtime/trade_rows.h"
#include "core/async.h"
#include "support/loopback_relay.h"
#include "support/trade_accounts_window_fixture.h"
#include "ui/main_window.h"
#include "ui/main_window_trade_accounts.h"

namespace vantrel {

using test::LoopbackRelay;
using test::LoopbackRelayReply;

namespace {

constexpr long long kBrokerT = 1'700'000'000;

struct BrokerTimeWindow : test::TradeAccountsWindowFixture {};

}  // namespace

TEST_F(BrokerTimeWindow, GatewaySessionLearnsTheClockWithoutBlockingAndConvertsRows) {
  LoopbackRelay relay;
  relay.set_answer([](const Json&) {
    return LoopbackRelayReply::of({{"ok", true}, {"data", {{"broker_time", {{"broker_utc_offset_sec", 10800}}}}}})
        .in_chunks(2, 100);
  });
  open();
  MainWindowTradeAccounts& t = accounts_of();
  ASSERT_TRUE(t.sources.broker_time_context && t.sources.broker_time_to_utc);
  (void)t._set_selected_trade_account_state("broker:local:7", false);
  // The relay later sees this text split at "::", as session "broker-gateway:acc-7" and token
  // "tok".
  t.set_session(Json("broker-gateway:acc-7::tok"), "127.0.0.1", relay.port(), 7);
  // Read straight after set_session, so an empty context shows that the call returned without
  // waiting for the reply.
  EXPECT_TRUE(t.sources.broker_time_context().empty());

  // The family's gate with the window's own selection: on the GUI thread a
  // forced check answers at once with the wait for the clock.
  const std::shared_ptr<MainWindowBrokerTime> family = install_broker_time_context(*window);
  const BrokerTimeGate first = family->contexts().ensure_required(family->scope(), {}, true);
  ASSERT_FALSE(first.ok);
  EXPECT_TRUE(_broker_time_error_is_transient(Json(first.error))) << first.error;
  ASSERT_TRUE(wait_until([&] { return !t.sources.broker_time_context().empty(); }, 20000));
  // The session change and the forced check together led to one request, not two.
  EXPECT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(relay.requests().front().json.at("session"), "broker-gateway:acc-7");
  EXPECT_EQ(relay.requests().front().json.at("token"), "tok");
  EXPECT_TRUE(family->contexts().ensure_required(family->scope()).ok);
  EXPECT_EQ(t.sources.broker_time_context().at("broker_utc_offset_sec"), 10800);

  // With an offset of 10800 seconds, 1,700,000,000 becomes 1,699,989,200, and the broker's own
  // value is kept in time_broker_raw.
  const Json row{{"ticket", 3}, {"time", kBrokerT}};
  const Json shown = t.sources.broker_time_to_utc(row, "", "time");
  EXPECT_EQ(shown.at("time"), kBrokerT - 10800);
  EXPECT_EQ(shown.at("time_broker_raw"), kBrokerT);
}

TEST_F(BrokerTimeWindow, DaridIzorPollRowsPassThroughTheInstalledConversion) {
  open();
  MainWindowTradeAccounts& t = accounts_of();
  t.set_session(Json("darid-izor:5"), "darid-izor", 1, 5);
  const TradeRowsPassInputs inputs = t.trade_rows_pass_inputs(Json(5));
  // Both hooks have to be set in the inputs, as it is through them that the window's conversion
  // reaches the row pass.
  ASSERT_TRUE(inputs.local_meta_context);
  ASSERT_TRUE(inputs.broker_time_to_utc);
  const Json rows = Json::array({Json{{"ticket", 9}, {"symbol", "EURUSD"}, {"time", kBrokerT}, {"type", 0}}});
  const Json out = _normalize_proxy_trade_rows_for_account(rows, inputs, false);
  ASSERT_EQ(out.size(), 1u);
  // No offset known yet: the time stays, marked as read from the terminal.
  EXPECT_EQ(out[0].at("time_broker_raw"), kBrokerT);
  EXPECT_EQ(out[0].at("time_utc"), kBrokerT);
}

}  // namespace vantrel
