#include "application/trading_runtime/gateway_errors.h"

#include <gtest/gtest.h>

#include <string>

#include "desktop_api/broker_gateway.h"

namespace vantrel {
namespace gateway_errors_test {

TEST(GatewayErrors, PayloadAndPartsRoundTrip) {
  EXPECT_EQ(_broker_gateway_error_payload("", 401, "A|B", "bad|worse"),
            "BROKER_GATEWAY_AUTH_REJECTED|401|A/B|bad/worse");
  for (const Json& status : {Json(0), Json(""), Json()})
    EXPECT_EQ(_broker_gateway_error_payload(BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX, status, "C", "m"),
              "BROKER_GATEWAY_CREDENTIALS_REQUIRED|0|C|m");
  const GatewayErrorParts parts = _broker_gateway_error_parts(" BROKER_GATEWAY_AUTH_REJECTED|403| X | a|b ");
  EXPECT_EQ(parts.prefix, BROKER_GATEWAY_AUTH_REJECT_PREFIX);
  EXPECT_EQ(parts.status, 403);
  EXPECT_EQ(parts.code, "X");
  EXPECT_EQ(parts.message, "a|b");
  const GatewayErrorParts plain = _broker_gateway_error_parts("  session closed ");
  EXPECT_EQ(plain.prefix, "");
  EXPECT_EQ(plain.status, 0);
  EXPECT_EQ(plain.message, "session closed");
  EXPECT_EQ(_broker_gateway_error_parts("OTHER|1|2|3").message, "OTHER|1|2|3");
  EXPECT_EQ(_broker_gateway_error_parts("BROKER_GATEWAY_AUTH_REJECTED|x|c|m").status, 0);
}

TEST(GatewayErrors, SessionOpenClassification) {
  struct Case {
    Json result;
    bool credentials;
    bool rejected;
    std::string error;
  };
  const Case cases[] = {
      {{{"reason_code", "BROKER_EMAIL_REQUIRED"}, {"status_code", 401}, {"error", "need email"}},
       true,
       true,
       "BROKER_GATEWAY_CREDENTIALS_REQUIRED|401|BROKER_EMAIL_REQUIRED|need email"},
      {{{"reason_code", "VANTREL_SOMETHING_TOKEN"}, {"status_code", 500}},
       false,
       true,
       "BROKER_GATEWAY_AUTH_REJECTED|500|VANTREL_SOMETHING_TOKEN|broker gateway open-session failed"},
      {{{"reason_code", "invalid_credentials"}},
       false,
       true,
       "BROKER_GATEWAY_AUTH_REJECTED|0|invalid_credentials|broker gateway open-session failed"},
      {{{"reason_code", "BROKER_AUTH_WHATEVER"}},
       false,
       true,
       "BROKER_GATEWAY_AUTH_REJECTED|0|BROKER_AUTH_WHATEVER|broker gateway open-session failed"},
      {{{"status_code", 403}, {"error", "nope"}}, false, true, "BROKER_GATEWAY_AUTH_REJECTED|403||nope"},
      {{{"error", "Metadata is incomplete"}},
       true,
       false,
       "BROKER_GATEWAY_CREDENTIALS_REQUIRED|0||Metadata is incomplete"},
      {{{"reason_code", "UPSTREAM_DOWN"}, {"error", "gateway down"}},
       false,
       false,
       "UPSTREAM_DOWN: gateway down"},
      {{{"reason_code", "SAME"}, {"error", "SAME"}}, false, false, "SAME"},
      {{{"error", "timeout"}}, false, false, "timeout"},
      {Json::object(), false, false, "broker gateway open-session failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.dump());
    EXPECT_EQ(_broker_gateway_open_session_credentials_required(c.result), c.credentials);
    EXPECT_EQ(_broker_gateway_open_session_auth_rejected(c.result), c.rejected);
    EXPECT_EQ(_broker_gateway_open_session_error(c.result), c.error);
  }
}

TEST(GatewayErrors, ErrorTextClassificationAndUserMessage) {
  struct Case {
    std::string error;
    bool rejected;
    bool credentials;
    std::string message;
  };
  const std::string reject = BROKER_GATEWAY_AUTH_REJECT_USER_MESSAGE;
  const std::string creds = BROKER_GATEWAY_CREDENTIALS_REQUIRED_USER_MESSAGE;
  const Case cases[] = {
      {"Broker Authentication failed", true, false, reject},
      {"CREDENTIALS REJECTED by server", true, false, reject},
      {"user is Not Authorized", true, false, reject},
      {"INVALID_CREDENTIALS", false, false, reject},  // no payload: a bare code is no code
      {"BROKER_GATEWAY_AUTH_REJECTED|401|INVALID_CREDENTIALS|bad", true, false,
       reject + " Server code: INVALID_CREDENTIALS."},
      {"BROKER_GATEWAY_CREDENTIALS_REQUIRED|0||anything", false, true, creds},
      {"BROKER_GATEWAY_CREDENTIALS_REQUIRED|0|X|broker authentication failed", true, true,
       creds + " Server code: X."},
      {"BROKER_GATEWAY_AUTH_REJECTED|0|vantrel_token_missing|m", true, true,
       creds + " Server code: vantrel_token_missing."},
      {"socket closed", false, false, reject},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(_broker_gateway_error_is_auth_rejected(c.error), c.rejected);
    EXPECT_EQ(_broker_gateway_error_is_credentials_required(c.error), c.credentials);
    EXPECT_EQ(_broker_gateway_user_auth_reject_message(c.error), c.message);
  }
}

TEST(GatewayErrors, TransientBrokerTimeErrors) {
  struct Case {
    Json error;
    bool transient;
  };
  const Case cases[] = {
      {Json(), false},
      {Json(""), false},
      {Json::array(), false},
      {Json::object(), false},
      {Json{{"code", "FX_META_REDIS_BROKER_TIME_UNAVAILABLE"}}, true},
      {Json("Broker time context is required before this broker session can trade."), true},
      {Json("broker time is late"), false},
      {Json("Broker time not in redis snapshot"), true},
      {Json(R"({"error":{"detail":"broker_time_unavailable"}})"), true},
      {Json::array({Json{{"reason", "ok"}}, Json("broker time context missing")}), true},
      {Json("{not json broker_time_unavailable}"), true},
      {Json("broker time context ok"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.dump());
    EXPECT_EQ(_broker_time_error_is_transient(c.error), c.transient);
  }
}

TEST(GatewayErrors, TradeUserErrorMessages) {
  const std::string long_text = std::string(176, 'a') + "   and then more text than fits";
  struct Case {
    Json error;
    std::string message;
  };
  const Case cases[] = {
      {Json("broker_time_unavailable"), "Broker data is still syncing. Please try again in a moment."},
      {Json("  "), "Trade request could not be completed."},
      {Json(), "Trade request could not be completed."},
      {Json(R"({"error":{"code":"BROKER_GATEWAY_WARMUP_TIMEOUT"}})"),
       "Trade connection is still preparing. Please try again in a moment."},
      {Json(R"({"error":{"code":"BROKER_GATEWAY_DUPLICATE_COMMAND_SUPPRESSED","message":"x"}})"),
       "Previous order is still settling. Please wait for broker confirmation."},
      {Json(R"({"error":{"code":"E1","detail":" no margin "}})"), "no margin"},
      {Json(R"({"error":{"code":"E1"}})"), "E1"},
      {Json(R"({"error":"plain","message":" first "})"), "first"},
      {Json(R"({"error":" fallback "})"), "fallback"},
      {Json(R"({"nothing":1})"), "Trade request could not be completed."},
      {Json("Readiness timeout reached"),
       "Trade connection is still preparing. Please try again in a moment."},
      {Json("duplicate broker command"),
       "Previous order is still settling. Please wait for broker confirmation."},
      {Json("order failed retcode=10027"),
       "MetaTrader rejected the order because Algo Trading/AutoTrading is disabled. Turn on Algo Trading in "
       "MetaTrader and try again."},
      {Json(long_text), std::string(176, 'a') + "..."},
      {Json(std::string(180, 'b')), std::string(180, 'b')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error.dump());
    EXPECT_EQ(_trade_user_error_message(c.error), c.message);
  }
  EXPECT_EQ(_trade_user_error_message(Json(""), "Nope."), "Nope.");
}

TEST(GatewayErrors, TradeResultTicketTexts) {
  struct Case {
    Json result;
    std::string text;
  };
  const Case cases[] = {
      {Json{{"data", {{"order", 0}, {"deal", "88.0"}}}}, "88"},
      {Json{{"ticket", -5}}, "-5"},
      {Json{{"ticket", std::string(40, '7') + "x"}}, ""},
      {Json{{"ticket", 12.0}}, "12"},
      {Json{{"position", ""}, {"order", "ABC-1"}}, "ABC-1"},
      {Json{{"ticket", "0.0"}, {"result", {{"id", 9}}}}, "9"},
      {Json{{"ticket", {{"order", 4}}}}, "4"},
      {Json{{"ticket", "a{b"}}, ""},
      {Json::array({Json(), 0, 31}), "31"},
      {Json(), ""},
      {Json(" 77 "), "77"},
      {Json::object(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result.dump());
    EXPECT_EQ(_trade_result_ticket_text(c.result), c.text);
  }
}

TEST(GatewayErrors, ReconnectAndAccountScopeClasses) {
  struct Case {
    std::string error;
    bool reconnect;
    bool scope;
  };
  const Case cases[] = {
      {"send failed: [WinError 10054] An existing connection was FORCIBLY CLOSED by the remote host", true, false},
      {"Forcibly Closed", true, false},
      {"broker gateway security mismatch: session_id (connection reset)", false, false},
      {"SESSION_EPOCH_MISMATCH socket is already closed", false, false},
      {"session_device_mismatch", false, false},
      {"session_duplicate_active_socket: broken pipe", false, false},
      {"broker gateway command socket is not connected", true, false},
      {"Session not found [SESSION_NOT_FOUND]", true, false},
      {"Handshake status 403 Forbidden", true, false},
      {"Command runtime not ready", true, false},
      {"empty response", true, false},
      {"BROKER_GATEWAY_AUTH_REJECTED|401|INVALID_CREDENTIALS|bad password", true, false},
      {"BROKER_GATEWAY_CREDENTIALS_REQUIRED|400|BROKER_EMAIL_REQUIRED|", true, false},
      {"Broker data is still syncing. Please try again in a moment.", false, false},
      {"", false, false},
      {"   ", false, false},
      {"TRADE_COMMAND_REJECTED_SCOPE_MISMATCH: session serves 2002", false, true},
      {"Tarvosk account 1001 is unknown", false, true},
      {"tarvosk_account_not_found", false, true},
      {"scope_mismatch", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    EXPECT_EQ(_broker_gateway_error_needs_reconnect(c.error), c.reconnect);
    EXPECT_EQ(_broker_gateway_error_is_account_scope(c.error), c.scope);
  }
}

TEST(GatewayErrors, BrokerGatewayAccountTest) {
  struct Case {
    Json account;
    bool gateway;
  };
  const Case cases[] = {
      {{{"socket_transport", "broker_gateway_wss"}}, true},
      {{{"socket_transport", "  BROKER_Gateway_WSS "}}, true},
      {{{"socket_transport", "direct_tcp"}, {"broker_gateway_session_open_url", " https://gw/open/ "}}, true},
      {{{"socket_transport", "direct_tcp"}, {"broker_gateway_session_open_url", "   "}}, false},
      {{{"socket_transport", "desktop_http_relay"}}, false},
      {{{"broker_gateway_session_open_url", nullptr}, {"socket_transport", nullptr}}, false},
      {Json::object(), false},
      {Json::array({Json{{"socket_transport", "broker_gateway_wss"}}}), false},
      {Json("broker_gateway_wss"), false},
      {Json(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.account.dump());
    EXPECT_EQ(_is_broker_gateway_account(c.account), c.gateway);
  }
}

TEST(GatewayErrors, OpenSessionErrorTextForTheAccountTabs) {
  struct Case {
    std::string reason_code;
    std::string error;
    std::string text;
  };
  const Case cases[] = {
      {"BROKER_AUTH", "bad password", "BROKER_AUTH: bad password"},
      {" BROKER_AUTH ", " bad password ", "BROKER_AUTH: bad password"},
      {"HTTP 502", " HTTP 502 ", "HTTP 502"},
      {"SESSION_LIMIT", "", "SESSION_LIMIT"},
      {"", "connection refused", "connection refused"},
      {"", "", "broker gateway open-session failed"},
      {"  ", " ", "broker gateway open-session failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason_code + " / " + c.error);
    BrokerGatewayOpenSessionResult result;
    result.reason_code = c.reason_code;
    result.error = c.error;
    result.status_code = 403;
    EXPECT_EQ(_broker_gateway_open_error_text(result), c.text);
  }
}

}  // namespace gateway_errors_test
}  // namespace vantrel
