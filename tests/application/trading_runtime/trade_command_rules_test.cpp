/*
 * Checks the rules a trade command passes through: which kind of session it goes to, which open
 * position or pending order it means, how a request for a pending order is built, and how the
 * reply's return code is read. Rows and chart states are plain Json written in each test, so the
 * cases also show which alternative field names are accepted. Live rows and chart states are two
 * sources for the same order, and several tests check how one fills in for the other.
 */
#include "application/trading_runtime/trade_command_rules.h"

#include <gtest/gtest.h>

#include "application/trading_runtime/relay_trade_commands.h"
#include "core/field_rules.h"

namespace vantrel {

TEST(TradeCommandRules, SessionKinds) {
  EXPECT_EQ(trade_session_kind(" Darid-Izor:5 "), TradeSessionKind::local_meta);
  EXPECT_EQ(trade_session_kind("DEMO:1001"), TradeSessionKind::demo);
  EXPECT_EQ(trade_session_kind("broker-gateway:s-1"), TradeSessionKind::broker_gateway);
  // This prefix is matched with its exact case, unlike the two local ones above, so the
  // capitalised form falls through to relay, the kind for text that matches no prefix.
  EXPECT_EQ(trade_session_kind("Broker-Gateway:s-1"), TradeSessionKind::relay);
  EXPECT_EQ(trade_session_kind("abc::tok"), TradeSessionKind::relay);
  EXPECT_EQ(trade_session_kind("  "), TradeSessionKind::none);
}

TEST(TradeCommandRules, PositionRowsAndCloseHints) {
  const Json rows = Json::array({Json{{"id", 3}, {"symbol", "eurusd"}, {"qty", -0.4}, {"type_name", "Sell"}},
                                 Json{{"ticket", 4}, {"symbol", "XAUUSD"}, {"type", "0"}, {"volume", 0}},
                                 "not a row"});
  // The symbol is compared trimmed and without regard to case. When one is given it must agree
  // with the row, so the right ticket with XAUUSD finds nothing.
  EXPECT_EQ(pick_open_position(rows, 3, " EURUSD ")->value("id", 0), 3);
  EXPECT_FALSE(pick_open_position(rows, 3, "XAUUSD"));
  EXPECT_FALSE(pick_open_position(rows, 0, ""));
  // A size is taken as its magnitude, so a qty of -0.4 closes 0.4, while a volume of 0 counts as
  // no size at all.
  EXPECT_EQ(position_row_close_volume(rows[0]), 0.4);
  EXPECT_FALSE(position_row_close_volume(rows[1]));
  EXPECT_EQ(close_hint_side_of_snapshot(rows[0]), "sell");
  // This row has no type_name, so the side comes from type, read even as the text "0". Type 4
  // below is neither buy nor sell and gives no side.
  EXPECT_EQ(close_hint_side_of_snapshot(rows[1]), "buy");
  EXPECT_FALSE(close_hint_side_of_snapshot(Json{{"type", 4}}));
  EXPECT_EQ(close_hint_volume_of_snapshot(Json{{"volumeCurrent", 0.2}}), 0.2);

  const PositionCloseHints given = position_close_hints(std::string(" SELL "), -0.3);
  EXPECT_EQ(given.side, "sell");
  EXPECT_EQ(given.position_volume, 0.3);
  const PositionCloseHints none = position_close_hints(std::string("long"), 0.0);
  EXPECT_FALSE(none.side);
  EXPECT_FALSE(none.position_volume);
}

TEST(TradeCommandRules, LivePendingTicketCheck) {
  const Json states = {{"a", {{"order_ticket", 11}, {"symbol", "XAUUSD"}, {"order_kind", "sell_stop"}}},
                       {"b", {{"order_ticket", 12}, {"instrument", "EURUSD"}}}};
  const Json live = Json::array({Json{{"ticket", 13}, {"symbol", "EURUSD"}, {"type", 2}},
                                 Json{{"ticket", 14}, {"symbol", "EURUSD"}, {"type", 1}},
                                 Json{{"ticket", 12}, {"symbol", "EURUSD"}, {"type", 3}}});
  // Stands in for the lookup that turns a broker's symbol name into the system's; names other than
  // GOLD pass through unchanged.
  const SystemSymbolForm gold = [](std::string_view s) { return s == "GOLD" ? std::string("XAUUSD") : std::string(s); };
  struct Case {
    Json ticket;
    const char* symbol;
    bool confirmed;
  } cases[] = {
      {11, "XAUUSD", true},   // the chart's state alone, by its kind
      {11, "GOLD", true},     // the broker's name of the same symbol
      {11, "EURUSD", false},  // another symbol: no candidate
      {13, "", true},         {14, "EURUSD", false},  // a market row
      {12, "EURUSD", true},   // the live row's kind when the state has none
      {99, "", false},        {0, "", false},         {"x", "", false},
  };
  // A ticket that is no positive number, such as "x", becomes 0 here, and 0 is not confirmed
  // whatever the rows hold.
  for (const Case& c : cases)
    EXPECT_EQ(broker_pending_order_ticket_supported(positive_id(c.ticket).value_or(0), c.symbol, live, states, gold),
              c.confirmed)
        << c.ticket << " " << c.symbol;
}

TEST(TradeCommandRules, PendingSymbolScanAndTarvoskRequest) {
  const Json live = Json::array({Json{{"ticket", 5}, {"symbol", "-"}}, Json{{"order", 6}, {"symbol", " gold "}}});
  const Json states = {{"t", {{"order_ticket", 7}, {"instrument", "eurusd"}}}};
  // The live rows are searched first, with order accepted in place of ticket. Order 7 is missing
  // there, so the next check finds it in the chart states by instrument.
  EXPECT_EQ(pending_order_symbol_scan(6, live, states), "GOLD");
  EXPECT_EQ(pending_order_symbol_scan(7, live, states), "EURUSD");
  EXPECT_EQ(pending_order_symbol_scan(8, live, Json::object()), "");

  // The slash inside the login must be escaped, or it would split the path into one more segment.
  EXPECT_EQ(tarvosk_order_path("a/b c~", 42), "/vantrel-api/accounts/a%2Fb%20c~/orders/42");
  const Json modify = tarvosk_pending_order_payload("GOLD", 42, 1900.5, std::nullopt, 1950.0, true);
  EXPECT_EQ(modify.value("orderId", ""), "42");
  EXPECT_EQ(modify.value("instrument", ""), "GOLD");
  EXPECT_EQ(modify.value("price", 0.0), 1900.5);
  EXPECT_FALSE(modify.contains("sl"));
  EXPECT_EQ(modify.value("tp", 0.0), 1950.0);
  EXPECT_EQ(modify.value("takeProfit", 0.0), 1950.0);
  EXPECT_EQ(modify.value("clientRequestId", "").size(), 32u);
  // With the last argument false the price is left out even though one was passed.
  EXPECT_FALSE(tarvosk_pending_order_payload("GOLD", 42, 1.0, 1.0, 1.0, false).contains("price"));
  const Json result = tarvosk_order_result(Json{{"ok", true}, {"result", {{"retcode", 10009}}}});
  EXPECT_EQ(result.value("retcode", 0), 10009);
  EXPECT_TRUE(result.contains("data"));
  EXPECT_EQ(broker_login_for_tarvosk(Json{{"account_no", " 77 "}, {"login", "x"}}), "77");
}

TEST(TradeCommandRules, TradeReturnCodes) {
  // A missing or unreadable return code counts as success. For a failure the text comes from
  // comment, then comment2, and last from a message built around the code.
  struct Case {
    Json record;
    bool ok;
    const char* error;
  } cases[] = {
      {{{"retcode", 10009}}, true, ""},
      {{{"retcode", 10006}, {"comment", "Rejected"}}, false, "Rejected"},
      {{{"retcode", 10006}, {"comment2", " why "}}, false, "why"},
      {{{"retcode", 10013}}, false, "trade failed (retcode=10013)"},
      {{{"retcode", "busy"}}, true, ""},
      {Json::object(), true, ""},
  };
  for (const Case& c : cases) {
    const Result<Json> got = relay::trade_retcode_outcome(c.record);
    EXPECT_EQ(got.ok, c.ok) << c.record;
    EXPECT_EQ(got.error, c.error) << c.record;
    // The whole record comes back as data on failure too, so a caller can still read the broker's
    // reply.
    EXPECT_EQ(got.data, c.record);
  }
}

}  // namespace vantrel
