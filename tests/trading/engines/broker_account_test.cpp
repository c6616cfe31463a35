/*
 * Drives the broker trade engine against a fake gateway that returns queued answers and records
 * its calls. A market order is validated, has its symbol resolved and its session checked, and is
 * then sent, with one resend if the error shows it never left. Modify and close skip the session
 * check and read a position snapshot for values the caller omitted. The tests pin what is sent,
 * how often, and what the result tells the caller, since a repeated order could trade twice.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/fake_trade_gateway.h"
#include "trading/engines/broker_account.h"

namespace vantrel {
namespace broker_account_test {

using testing_support::FakeTradeGateway;

// The two connections differ in their session alone. The tests start on s1 and let a session check
// return s2, so the session of a recorded call tells which connection was used.
const TradeConnectionContext kLive{"broker-gateway", 443, "broker-gateway:s1", 0};
const TradeConnectionContext kFresh{"broker-gateway", 443, "broker-gateway:s2", 0};

class BrokerEngine : public ::testing::Test {
 protected:
  BrokerEngine() : engine(parse_selected_trade_account_state("broker:local:5"), &window) {
    window.connection = kLive;
  }

  // The empty last field is the connection, so by default the engine has to ask the gateway window
  // for one.
  static MarketOrderRequest order(std::string side = "buy", double volume = 0.1) {
    return MarketOrderRequest{"EURUSD", std::move(side), volume, 1.1, 1.0, 1.2, "c1", std::nullopt};
  }
  static Result<Json> fails(std::string error) { return Result<Json>::failure(std::move(error)); }
  static Result<Json> position(Json map) { return Result<Json>::success(std::move(map)); }

  // Declared before the engine, which works through a pointer to it: members are built in this
  // order and destroyed in reverse.
  FakeTradeGateway window;
  BrokerAccountTradeEngine engine;
};

TEST_F(BrokerEngine, RefusesBeforeAnythingWhenNotReady) {
  // The first three connections lack a host, a port or a non-blank session and count as not
  // connected. The others are complete but carry sessions that do not belong to the broker
  // gateway, which gets a different message.
  struct Case {
    TradeConnectionContext connection;
    const char* error;
  } cases[] = {
      {{"", 443, "broker-gateway:s1"}, "not connected"},
      {{"broker-gateway", 0, "broker-gateway:s1"}, "not connected"},
      {{"broker-gateway", 443, " "}, "not connected"},
      {{"demo-local", 1, "demo:77"}, "Broker account is not connected to the broker gateway."},
      {{"darid-izor", 1, "darid-izor:3"}, "Broker account is not connected to the broker gateway."},
      {{"10.0.0.2", 9000, "relay-7::tok"}, "Broker account is not connected to the broker gateway."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.connection.session);
    MarketOrderRequest market = order();
    market.connection = c.connection;
    const TradeEngineResult answers[] = {
        engine.open_market_order(market),
        engine.modify_position(PositionModifyRequest{.ticket = 1, .sl = 1.0, .connection = c.connection}),
        engine.close_position(PositionCloseRequest{.ticket = 1, .volume = 0.1, .connection = c.connection}),
    };
    for (const TradeEngineResult& r : answers) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
      // A refusal still carries an empty object, so callers can look up keys without first
      // checking for null.
      EXPECT_EQ(r.data, Json::object());
    }
  }
  EXPECT_TRUE(window.order_calls.empty());
  // Even the session check must not run, because the refusal has to come before any contact with
  // the gateway.
  EXPECT_TRUE(window.ensure_calls.empty());
  EXPECT_TRUE(window.snapshot_calls.empty());

  // Without a connection in the request the window's is used; an empty one is not connected.
  window.connection = {};
  EXPECT_EQ(engine.open_market_order(order()).error, "not connected");
}

TEST_F(BrokerEngine, MarketOrderSideAndVolume) {
  EXPECT_TRUE(engine.open_market_order(order(" BUY ")).ok);
  ASSERT_EQ(window.order_calls.size(), 1u);
  EXPECT_EQ(window.order_calls[0].order_type, "buy");
  EXPECT_TRUE(engine.open_market_order(order("Sell")).ok);
  EXPECT_EQ(window.order_calls[1].order_type, "sell");

  // Market orders accept just buy and sell, after trimming and lower-casing. Words such as long
  // and short are understood when reading a position snapshot, but not here.
  for (const char* side : {"long", "short", "0", ""}) {
    EXPECT_EQ(engine.open_market_order(order(side)).error, "Unsupported broker market side.") << side;
  }
  // NaN belongs in this list because it compares false with every number, so a plain test for
  // volume <= 0 would let it through.
  for (double volume : {0.0, -0.5, std::numeric_limits<double>::quiet_NaN()}) {
    EXPECT_EQ(engine.open_market_order(order("buy", volume)).error, "Invalid lot size.") << volume;
  }
  EXPECT_EQ(window.order_calls.size(), 2u);
}

// The symbol is trimmed and upper-cased to EURUSD, resolved for account 5, and the broker's name
// is cleaned in the same way to EURUSD.X. The session check gets that resolved name and the old
// session.
TEST_F(BrokerEngine, MarketOrderGoesOnTheEnsuredSessionWithTheBrokerSymbol) {
  window.symbol_map["EURUSD"] = " eurusd.x ";
  window.ensures.push_back(Result<TradeConnectionContext>::success(kFresh));
  MarketOrderRequest request = order();
  request.symbol = " eurusd ";
  const TradeEngineResult r = engine.open_market_order(request);
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data, Json::object());

  ASSERT_EQ(window.resolve_calls.size(), 1u);
  EXPECT_EQ(window.resolve_calls[0], std::make_pair(std::string("EURUSD"), 5LL));
  ASSERT_EQ(window.ensure_calls.size(), 1u);
  const auto& ensure = window.ensure_calls[0];
  EXPECT_EQ(ensure.session, "broker-gateway:s1");
  EXPECT_EQ(ensure.account_id, 5);
  EXPECT_EQ(ensure.symbol, "EURUSD.X");
  EXPECT_FALSE(ensure.update_ui);

  ASSERT_EQ(window.order_calls.size(), 1u);
  const ProxyOrderCreateCall& sent = window.order_calls[0];
  // The order must use the connection returned by the session check. Sending on s1 would use a
  // session that has just been replaced.
  EXPECT_EQ(sent.session, "broker-gateway:s2");
  EXPECT_EQ(sent.host, "broker-gateway");
  EXPECT_EQ(sent.port, 443);
  EXPECT_EQ(sent.symbol, "EURUSD.X");
  EXPECT_EQ(sent.volume, 0.1);
  EXPECT_EQ(sent.price, 1.1);
  EXPECT_EQ(sent.sl, 1.0);
  EXPECT_EQ(sent.tp, 1.2);
  EXPECT_EQ(sent.comment, "c1");
}

TEST_F(BrokerEngine, AccountIdComesFromRequestThenSelectionThenWindow) {
  MarketOrderRequest request = order();
  // The request's account number 9 wins over the 5 in the selection.
  request.connection = TradeConnectionContext{"broker-gateway", 443, "broker-gateway:s1", 9};
  (void)engine.open_market_order(request);
  EXPECT_EQ(window.ensure_calls.back().account_id, 9);

  // Neither the selection nor the connection, whose number is 0, names an account here, so the
  // window's selected 11 is used.
  window.selected_id = 11;
  const BrokerAccountTradeEngine unnumbered(parse_selected_trade_account_state("vantrel:data-only"), &window);
  (void)unnumbered.open_market_order(order());
  EXPECT_EQ(window.ensure_calls.back().account_id, 11);
}

TEST_F(BrokerEngine, FailedSessionCheckRefusesTheOrder) {
  window.ensures.push_back(Result<TradeConnectionContext>::failure("Broker time context is required."));
  EXPECT_EQ(engine.open_market_order(order()).error, "Broker time context is required.");
  // An empty error would leave the user without a reason, so a standard text takes its place.
  window.ensures.push_back(Result<TradeConnectionContext>::failure(""));
  EXPECT_EQ(engine.open_market_order(order()).error, "Broker gateway is not connected.");
  EXPECT_TRUE(window.order_calls.empty());
}

TEST_F(BrokerEngine, ResendsOnceWhenTheOrderNeverReachedTheGateway) {
  // The first attempt fails with an error saying that the session was unknown, which means the
  // order was not taken; the second is accepted.
  window.orders = {fails("session_not_found"), position(Json{{"ticket", 77}})};
  // The first answer serves the check before sending, the second the reconnect after the failure,
  // which moves the order from s1 to s2.
  window.ensures = {Result<TradeConnectionContext>::success(kLive),
                    Result<TradeConnectionContext>::success(kFresh)};
  const TradeEngineResult r = engine.open_market_order(order());
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.data["ticket"], 77);
  ASSERT_EQ(window.order_calls.size(), 2u);
  EXPECT_EQ(window.order_calls[0].session, "broker-gateway:s1");
  EXPECT_EQ(window.order_calls[1].session, "broker-gateway:s2");
  // The resend repeats the same order; only the session changes.
  EXPECT_EQ(window.order_calls[1].symbol, window.order_calls[0].symbol);
  EXPECT_EQ(window.order_calls[1].volume, window.order_calls[0].volume);
  ASSERT_EQ(window.ensure_calls.size(), 2u);
  // The reconnect is handed the session that failed, so the gateway knows which one to replace.
  EXPECT_EQ(window.ensure_calls[1].session, "broker-gateway:s1");
  EXPECT_EQ(window.ensure_calls[1].account_id, 5);
  EXPECT_FALSE(window.ensure_calls[1].update_ui);
}

TEST_F(BrokerEngine, NeverASecondResend) {
  // Both errors would qualify for a resend, yet there is just one. The caller gets the second
  // error, from the last attempt.
  window.orders = {fails("session_not_found"), fails("session not active")};
  const TradeEngineResult r = engine.open_market_order(order());
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "session not active");
  EXPECT_EQ(window.order_calls.size(), 2u);
}

TEST_F(BrokerEngine, NoResendAfterAFailureThatMayHaveCarriedTheOrder) {
  // The window would reconnect for each of these, yet the order may have been executed.
  for (const char* error : {"connection reset", "Connection reset by peer", "connection aborted",
                            "broken pipe", "An existing connection was forcibly closed by the remote host",
                            "broker gateway socket is not connected: empty response",
                            "connection to remote host was lost", "order failed (retcode=10004)"}) {
    SCOPED_TRACE(error);
    // The fake is shared by all rounds of the loop, so its records are cleared before each one.
    window.order_calls.clear();
    window.ensure_calls.clear();
    window.orders = {fails(error)};
    const TradeEngineResult r = engine.open_market_order(order());
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, error);
    EXPECT_EQ(window.order_calls.size(), 1u);
    // The single call is the check made before sending. A second would mean that the engine had
    // begun to reconnect for a resend.
    EXPECT_EQ(window.ensure_calls.size(), 1u);
  }
}

TEST_F(BrokerEngine, FailedReconnectAnswersWithItsError) {
  // This error allows a resend, but the reconnect fails, so the order is not sent again and the
  // reconnect's error explains why.
  window.orders = {fails("broker gateway command socket is not connected")};
  window.ensures = {Result<TradeConnectionContext>::success(kLive),
                    Result<TradeConnectionContext>::failure("Broker gateway reconnect failed: 401")};
  const TradeEngineResult r = engine.open_market_order(order());
  EXPECT_EQ(r.error, "Broker gateway reconnect failed: 401");
  EXPECT_EQ(window.order_calls.size(), 1u);

  window.orders = {fails("command_runtime_not_ready")};
  window.ensures = {Result<TradeConnectionContext>::success(kLive),
                    Result<TradeConnectionContext>::failure("")};
  // When the reconnect fails without a text, the order's own error is kept, so the caller still
  // sees a reason.
  EXPECT_EQ(engine.open_market_order(order()).error, "command_runtime_not_ready");
}

TEST_F(BrokerEngine, WindowWithoutReconnectRuleNeverResends) {
  // A resend needs two agreements: the gateway says the error calls for a reconnect, and the
  // engine finds that the order was not sent. Here session_not_found meets the second condition,
  // but the override denies the first.
  class NoRule : public FakeTradeGateway {
   public:
    bool broker_gateway_error_needs_reconnect(const std::string&) const override { return false; }
  } plain;
  plain.connection = kLive;
  plain.orders = {fails("session_not_found")};
  const BrokerAccountTradeEngine e(parse_selected_trade_account_state("broker:local:5"), &plain);
  EXPECT_EQ(e.open_market_order(order()).error, "session_not_found");
  EXPECT_EQ(plain.order_calls.size(), 1u);
}

TEST_F(BrokerEngine, WithoutAGatewayNothingIsSent) {
  const BrokerAccountTradeEngine orphan(parse_selected_trade_account_state("broker:local:5"), nullptr);
  // With neither a connection in the request nor a gateway to ask, the order stops at the
  // connection check.
  EXPECT_EQ(orphan.open_market_order(order()).error, "not connected");
  MarketOrderRequest market = order();
  market.connection = kLive;
  // A connection in the request passes that check, so the refusal now comes from the missing
  // transport. Each operation names its own.
  EXPECT_EQ(orphan.open_market_order(market).error, "Broker order transport is not available.");
  EXPECT_EQ(
      orphan.modify_position(PositionModifyRequest{.ticket = 1, .sl = 1.0, .tp = 2.0, .connection = kLive})
          .error,
      "Broker position modify transport is not available.");
  // The snapshot is not available either, so a close without a volume has nothing to close.
  EXPECT_EQ(orphan.close_position(PositionCloseRequest{.ticket = 1, .connection = kLive}).error,
            "position snapshot is not available");
  // Giving a volume gets past the missing snapshot, and the close then stops at the transport.
  EXPECT_EQ(
      orphan.close_position(PositionCloseRequest{.ticket = 1, .volume = 0.1, .connection = kLive}).error,
      "Broker position close transport is not available.");
}

TEST_F(BrokerEngine, ModifyIsNeverRetried) {
  window.modifies = {fails("session_not_found")};
  const TradeEngineResult r =
      engine.modify_position(PositionModifyRequest{.ticket = 3, .sl = 1.0, .tp = 2.0});
  EXPECT_EQ(r.error, "session_not_found");
  EXPECT_EQ(window.modify_calls.size(), 1u);
  // Modify goes straight to the gateway without a session check. The same error would have let a
  // market order go out again.
  EXPECT_TRUE(window.ensure_calls.empty());
}

TEST_F(BrokerEngine, ModifyKeepsCurrentLevelsItIsNotAskedToChange) {
  // An omitted level means keep it. Since the modify call carries both levels, the engine reads
  // the current ones and sends them along; the text 1.3 under takeProfit is accepted as a number.
  window.snapshots = {position(Json{{"ticket", 3}, {"sl", 1.05}, {"takeProfit", "1.3"}})};
  const TradeEngineResult r = engine.modify_position(PositionModifyRequest{.ticket = 3, .symbol = "eurusd"});
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(window.snapshot_calls.size(), 1u);
  // The first look uses what is already known; a refresh is requested only if a needed level is
  // missing from it.
  EXPECT_FALSE(window.snapshot_calls[0].refresh);
  EXPECT_EQ(window.snapshot_calls[0].symbol, "EURUSD");
  ASSERT_EQ(window.modify_calls.size(), 1u);
  EXPECT_EQ(window.modify_calls[0].ticket, 3);
  EXPECT_EQ(window.modify_calls[0].symbol, "EURUSD");
  EXPECT_EQ(window.modify_calls[0].sl, 1.05);
  EXPECT_EQ(window.modify_calls[0].tp, 1.3);
  // The answer names the levels that were set.
  EXPECT_EQ(r.data["sl"], 1.05);
  EXPECT_EQ(r.data["tp"], 1.3);
}

TEST_F(BrokerEngine, ModifyRefreshesWhenAKeptLevelIsUnknown) {
  // Neither snapshot knows a stop loss: none is sent, and none is claimed.
  window.snapshots = {position(Json{{"tp", 1.3}}), position(Json{{"PriceTP", 1.4}})};
  TradeEngineResult r = engine.modify_position(PositionModifyRequest{.ticket = 3, .tp = 1.5});
  ASSERT_EQ(window.snapshot_calls.size(), 2u);
  EXPECT_TRUE(window.snapshot_calls[1].refresh);
  EXPECT_EQ(window.modify_calls.back().sl, std::nullopt);
  EXPECT_EQ(window.modify_calls.back().tp, 1.5);
  EXPECT_FALSE(r.data.contains("sl"));

  // The refreshed snapshot replaces both current levels.
  window.snapshots = {fails("position not found"), position(Json{{"stopLoss", 1.01}, {"PriceTP", 1.4}})};
  (void)engine.modify_position(PositionModifyRequest{.ticket = 3});
  EXPECT_EQ(window.modify_calls.back().sl, 1.01);
  EXPECT_EQ(window.modify_calls.back().tp, 1.4);
}

TEST_F(BrokerEngine, ModifyLevelsAtOrBelowZeroRemoveTheLevel) {
  window.modifies = {position(Json{{"stopLoss", 0.0}, {"tp", 9.0}})};
  // Both levels are given, so zero and -3.0 are requests to remove them, and both go out as 0.0.
  // That is not the same as an omitted level, which keeps the current one.
  const TradeEngineResult r =
      engine.modify_position(PositionModifyRequest{.ticket = 3, .sl = -3.0, .tp = 0.0});
  EXPECT_EQ(window.modify_calls.back().sl, 0.0);
  EXPECT_EQ(window.modify_calls.back().tp, 0.0);
  // What the gateway answered wins over what was sent.
  EXPECT_FALSE(r.data.contains("sl"));
  EXPECT_EQ(r.data["tp"], 9.0);
  // Snapshot levels at or below zero read as "no level".
  EXPECT_EQ(position_snapshot_stop_loss(Json{{"sl", -1}}), 0.0);
  // An unreadable value under one key does not end the search; the next key name is tried.
  EXPECT_EQ(position_snapshot_stop_loss(Json{{"sl", "x"}, {"stopLoss", 2.5}}), 2.5);
  EXPECT_EQ(position_snapshot_take_profit(Json{{"PriceSL", 1.0}}), std::nullopt);
}

// Snapshots name the same fact in several ways. For the side, 0 is buy and 1 is sell, whether
// given as an integer, a decimal or text, and any other number is no side.
TEST(BrokerSnapshot, SideAndVolumeReading) {
  struct SideCase {
    Json snapshot;
    std::optional<std::string> side;
  } sides[] = {
      {Json{{"side", "BUY"}}, "buy"},
      {Json{{"position_side", " short "}}, "sell"},
      {Json{{"positionSide", "long"}}, "buy"},
      {Json{{"type", 1}}, "sell"},
      {Json{{"Type", "0"}}, "buy"},
      {Json{{"Action", 1.0}}, "sell"},
      {Json{{"side", "flat"}, {"type", 0}}, "buy"},  // an unusable key yields to the next
      {Json{{"side", nullptr}, {"Type", 1}}, "sell"},
      {Json{{"type", 2}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const SideCase& c : sides) EXPECT_EQ(position_snapshot_side(c.snapshot), c.side) << c.snapshot.dump();

  // The key decides the scale. VolumeCurrent and Volume are divided by 10000, so 1500 becomes 0.15
  // lots; VolumeExt and volume_ext are divided by 100000000, so 15000000 also becomes 0.15. The
  // other keys hold lots already. Signs are dropped, and a zero yields to the next key.
  struct VolumeCase {
    Json snapshot;
    std::optional<double> lots;
  } volumes[] = {
      {Json{{"volume", -0.3}}, 0.3},
      {Json{{"volume", 0}, {"qty", "0.2"}}, 0.2},
      {Json{{"currentVolume", 1.5}, {"VolumeCurrent", 99}}, 1.5},
      {Json{{"VolumeCurrent", 1500}}, 0.15},
      {Json{{"Volume", 10000}}, 1.0},
      {Json{{"VolumeExt", 15000000}}, 0.15},
      {Json{{"volume_ext", 123456789}}, 1.23456789},
      {Json{{"volume", "n/a"}}, std::nullopt},
      {Json::object(), std::nullopt},
  };
  for (const VolumeCase& c : volumes) {
    const std::optional<double> lots = position_snapshot_volume(c.snapshot);
    // Both sides must agree on whether a volume exists before either is read, because an empty
    // optional must not be dereferenced.
    ASSERT_EQ(lots.has_value(), c.lots.has_value()) << c.snapshot.dump();
    if (lots) {
      EXPECT_DOUBLE_EQ(*lots, *c.lots) << c.snapshot.dump();
    }
  }
}

TEST_F(BrokerEngine, CloseSendsVolumeSideAndPositionVolume) {
  // The caller gives just a ticket and a symbol, so volume and side come from the snapshot: 1500
  // becomes 0.15 lots and type 1 becomes sell.
  window.snapshots = {position(Json{{"ticket", 4}, {"VolumeCurrent", 1500}, {"type", 1}})};
  window.closes = {position(Json{{"retcode", 10009}, {"position_side", "keep"}})};
  const TradeEngineResult r = engine.close_position(PositionCloseRequest{.ticket = 4, .symbol = "eurusd"});
  ASSERT_TRUE(r.ok) << r.error;
  ASSERT_EQ(window.close_calls.size(), 1u);
  const ProxyPositionCloseCall& sent = window.close_calls[0];
  EXPECT_EQ(sent.ticket, 4);
  EXPECT_EQ(sent.symbol, "EURUSD");
  EXPECT_EQ(sent.volume, 0.15);
  EXPECT_EQ(sent.side, "sell");
  EXPECT_EQ(sent.position_volume, 0.15);
  EXPECT_EQ(sent.session, "broker-gateway:s1");
  // Added only where the answer is silent.
  EXPECT_EQ(r.data["requested_close_volume"], 0.15);
  EXPECT_EQ(r.data["position_volume"], 0.15);
  // The answer already had a position_side, so the engine leaves it alone instead of writing sell
  // over it.
  EXPECT_EQ(r.data["position_side"], "keep");
  EXPECT_EQ(r.data["retcode"], 10009);
  // A close never reconnects.
  EXPECT_TRUE(window.ensure_calls.empty());
}

TEST_F(BrokerEngine, CloseVolumeRules) {
  // A case without sent_volume expects a refusal. The sign of a requested volume is dropped, and
  // the limit allows an excess of about 1e-9 lots for rounding: against 1.0 open, 1.000000001
  // passes and 1.000000002 is refused.
  struct Case {
    std::optional<double> volume;
    std::optional<double> request_position_volume;
    Json snapshot;  // null: no position found
    std::optional<double> sent_volume;
    std::optional<double> sent_position_volume;
    const char* error;
  } cases[] = {
      {-0.5, std::nullopt, Json{{"volume", 1.0}}, 0.5, 1.0, ""},
      {1.000000001, std::nullopt, Json{{"volume", 1.0}}, 1.000000001, 1.0, ""},
      {1.000000002, std::nullopt, Json{{"volume", 1.0}}, std::nullopt, std::nullopt,
       "Close volume is greater than the current open position volume."},
      {1.00001, std::nullopt, Json{{"volume", 1.0}}, std::nullopt, std::nullopt,
       "Close volume is greater than the current open position volume."},
      // The larger of what the snapshot and the caller know is the open volume.
      {1.5, 2.0, Json{{"volume", 1.0}}, 1.5, 2.0, ""},
      {std::nullopt, 0.4, Json{{"volume", 0.3}}, 0.4, 0.4, ""},
      // No position found: the caller's knowledge is enough.
      {0.2, std::nullopt, nullptr, 0.2, std::nullopt, ""},
      {std::nullopt, 0.7, nullptr, 0.7, 0.7, ""},
      {std::nullopt, std::nullopt, nullptr, std::nullopt, std::nullopt, "position not found"},
      {std::nullopt, std::nullopt, Json{{"ticket", 4}}, std::nullopt, std::nullopt,
       "Position close volume is not available."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.snapshot.dump() + " volume " + (c.volume ? std::to_string(*c.volume) : "none"));
    window.close_calls.clear();
    window.snapshots.clear();
    // With nothing queued, the fake's snapshot fails with position not found, the error expected
    // when the caller gives no volume either.
    if (!c.snapshot.is_null()) window.snapshots.push_back(position(c.snapshot));
    const TradeEngineResult r = engine.close_position(PositionCloseRequest{
        .ticket = 4, .volume = c.volume, .side = "buy", .position_volume = c.request_position_volume});
    if (!c.sent_volume) {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error, c.error);
      // The refusal has to come before the gateway is asked to close anything.
      EXPECT_TRUE(window.close_calls.empty());
      continue;
    }
    ASSERT_EQ(window.close_calls.size(), 1u);
    EXPECT_EQ(window.close_calls[0].volume, c.sent_volume);
    EXPECT_EQ(window.close_calls[0].position_volume, c.sent_position_volume);
  }
}

TEST_F(BrokerEngine, CloseRefusalCarriesWhatTheEngineKnew) {
  // Two failures are queued because the engine looks twice when volume and side are unknown: once
  // as things stand and once with a refresh.
  window.snapshots = {fails("not connected"), fails("not connected")};
  const TradeEngineResult r = engine.close_position(PositionCloseRequest{.ticket = 8, .symbol = "gbpusd"});
  EXPECT_EQ(r.error, "not connected");
  // Missing volume and side: the second look refreshes from the relay.
  ASSERT_EQ(window.snapshot_calls.size(), 2u);
  EXPECT_FALSE(window.snapshot_calls[0].refresh);
  EXPECT_TRUE(window.snapshot_calls[1].refresh);
  // Unknown values appear as null and the snapshot as an empty object, so the keys are present
  // even when nothing was learned.
  EXPECT_EQ(r.data, (Json{{"position", 8},
                          {"symbol", "GBPUSD"},
                          {"requested_volume", nullptr},
                          {"position_volume", nullptr},
                          {"side", nullptr},
                          {"snapshot", Json::object()}}));

  window.snapshots = {position(Json{{"volume", 1.0}, {"side", "sell"}})};
  // 3.0 lots are asked for and 1.0 is open, so the close is refused. The result carries both
  // numbers and the snapshot, which lets the caller explain the refusal.
  const TradeEngineResult over = engine.close_position(PositionCloseRequest{.ticket = 8, .volume = 3.0});
  EXPECT_EQ(over.data["requested_volume"], 3.0);
  EXPECT_EQ(over.data["position_volume"], 1.0);
  EXPECT_EQ(over.data["side"], "sell");
  EXPECT_EQ(over.data["snapshot"]["side"], "sell");
}

TEST_F(BrokerEngine, CloseLooksTwiceOnlyWhenTheCallerLacksSomething) {
  // Volume, side and open volume all given: one look, no refresh.
  (void)engine.close_position(
      PositionCloseRequest{.ticket = 4, .volume = 0.1, .side = "sell", .position_volume = 0.3});
  // The engine looks once even when nothing is missing. No snapshot is queued, so no position is
  // found, but the caller's own figures are enough to send the close.
  EXPECT_EQ(window.snapshot_calls.size(), 1u);
  ASSERT_EQ(window.close_calls.size(), 1u);
  EXPECT_EQ(window.close_calls[0].side, "sell");

  // The snapshot's side wins over the caller's.
  window.snapshot_calls.clear();
  // The caller's side of 1 means sell, while the snapshot's Type 0 means buy. The position's own
  // record decides, and it also supplies the missing volume.
  window.snapshots = {position(Json{{"volume", 0.3}, {"Type", 0}})};
  (void)engine.close_position(PositionCloseRequest{.ticket = 4, .side = "1"});
  EXPECT_EQ(window.snapshot_calls.size(), 1u);
  EXPECT_EQ(window.close_calls.back().side, "buy");
}

TEST_F(BrokerEngine, PartialCloseIsTheCloseOperation) {
  window.snapshots = {position(Json{{"volume", 1.0}, {"side", "buy"}})};
  // A partial close takes the same route with a smaller volume: 0.25 is sent as the amount to
  // close and 1.0 as the open volume.
  const TradeEngineResult r =
      engine.partial_close_position(PositionCloseRequest{.ticket = 4, .volume = 0.25});
  EXPECT_TRUE(r.ok);
  ASSERT_EQ(window.close_calls.size(), 1u);
  EXPECT_EQ(window.close_calls[0].volume, 0.25);
  EXPECT_EQ(window.close_calls[0].position_volume, 1.0);
}

TEST(BrokerOrderResend, OnlyErrorsThatProveTheOrderWasNotSent) {
  // These errors arise before an order can be handed over: the session is missing or inactive, the
  // command channel is not ready, or the handshake was refused.
  for (const char* unsent :
       {"session_not_found", "Session not found", "socket_session_not_active",
        "broker gateway socket is not connected", "command_runtime_not_ready", "runtime readiness failed",
        "socket_ticket_not_usable", "handshake status 403"}) {
    EXPECT_TRUE(broker_order_never_reached_gateway(unsent)) << unsent;
  }
  // A connection that broke or timed out may have carried the order first, so these must not allow
  // a resend. Signs of a broken connection outweigh a session error in the same text, and an empty
  // or vague message proves nothing.
  for (const char* maybe_sent :
       {"empty response", "connection reset", "connection aborted", "broken pipe", "forcibly closed",
        "WinError 10054", "socket is already closed", "session_not_found after connection reset",
        "read timed out", "", "not connected"}) {
    EXPECT_FALSE(broker_order_never_reached_gateway(maybe_sent)) << maybe_sent;
  }
}

}  // namespace broker_account_test
}  // namespace vantrel
