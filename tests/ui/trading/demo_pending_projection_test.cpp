/*
 * Checks how stored order states and a demo account's order rows are merged into one projection:
 * states by tag, live rows in sorted order and the tags to keep. Each test passes its inputs by
 * position as stored states, rows, account key, chart lookup and current time in ms, then inspects
 * the returned value, so no window, store or broker takes part. A row is tied to a stored state by
 * its ticket, and a row no state knows gets the tag demo-order- plus its ticket.
 */
#include "application/trading_runtime/demo_pending_projection.h"

#include <gtest/gtest.h>

namespace vantrel {
namespace demo_pending_projection_test {

// The copy follows the container's own order, so expected lists are written in that order: T comes
// before demo-order-78 because capitals sort first.
std::vector<std::string> tags(const DemoPendingProjection& p) {
  return {p.keep_tags.begin(), p.keep_tags.end()};
}

TEST(DemoPendingProjection, EmptyInputsGiveAnEmptyProjection) {
  // Null, an empty array and a plain string must all read as no rows instead of throwing.
  for (const Json& rows : {Json(), Json::array(), Json("x")}) {
    const DemoPendingProjection p = build_demo_pending_projection({Json(), rows, std::nullopt, {}, 0});
    EXPECT_TRUE(p.states.empty());
    EXPECT_TRUE(p.live_orders.empty());
    EXPECT_TRUE(p.keep_tags.empty());
  }
}

TEST(DemoPendingProjection, RowsThatAreLeftOut) {
  // Each row misses one requirement: a nonzero ticket, a symbol that is not blank, or a type that
  // gives a pending kind. Numeric types 0 and 1 give none, while 2, 3, 4 and 7 do in the tests
  // below.
  const Json rows = Json::array({
      Json{{"ticket", 0}, {"symbol", "EURUSD"}, {"type_name", "buy_limit"}},
      Json{{"ticket", 1}, {"symbol", " "}, {"type_name", "buy_limit"}},
      Json{{"ticket", 2}, {"symbol", "EURUSD"}},
      Json{{"ticket", 3}, {"symbol", "EURUSD"}, {"type", 0}},
      Json{{"ticket", 4}, {"symbol", "EURUSD"}, {"type", 1}},
      Json{{"ticket", 5}, {"symbol", "EURUSD"}, {"type", "x"}},
      Json("not a row"),
  });
  const DemoPendingProjection p = build_demo_pending_projection({Json(), rows, "demo:1", {}, 0});
  EXPECT_TRUE(p.live_orders.empty());
  EXPECT_TRUE(p.states.empty());
}

TEST(DemoPendingProjection, KindsAndSides) {
  struct Case {
    Json row;
    std::string kind;
    std::string side;
  };
  // Numbers and numeric strings map to a kind, and names are trimmed and lowercased. An explicit
  // side wins over the one the kind implies, so type 2 with SeLL stays buy_limit but sells. An
  // unknown name such as oco is kept as the kind and leaves the side empty.
  const Case cases[] = {
      {{{"ticket", 1}, {"symbol", "eurusd"}, {"type", 4}}, "buy_stop", "buy"},
      {{{"ticket", 1}, {"symbol", "eurusd"}, {"type", 2}, {"side", "SeLL"}}, "buy_limit", "sell"},
      {{{"ticket", 1}, {"symbol", "eurusd"}, {"order_kind", " Sell_Limit "}}, "sell_limit", "sell"},
      {{{"ticket", 1}, {"symbol", "eurusd"}, {"order_type", "oco"}}, "oco", ""},
      {{{"ticket", 1}, {"symbol", "eurusd"}, {"type", "7"}}, "sell_stop_limit", "sell"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    const DemoPendingProjection p =
        build_demo_pending_projection({Json(), Json::array({c.row}), "demo:1", {}, 5});
    ASSERT_EQ(p.live_orders.size(), 1u);
    EXPECT_EQ(p.live_orders[0]["type_name"], c.kind);
    EXPECT_EQ(p.live_orders[0]["side"], c.side);
    EXPECT_EQ(p.live_orders[0]["symbol"], "EURUSD");
    EXPECT_EQ(p.states["demo-order-1"]["order_kind"], c.kind);
  }
}

TEST(DemoPendingProjection, DraftsOfTheAccountSurvive) {
  // Only drafts outlive a missing row. d1 matches the account whatever the case of its state, d2
  // belongs to demo:2, and d3 has no account, so it counts as this one's and is filed under its
  // trimmed client_tag. p is no draft and no row backs it.
  const Json states{{"d1", {{"state", "Draft"}, {"account_key", "demo:1"}, {"price", 1.2}}},
                    {"d2", {{"state", "draft"}, {"account_key", "demo:2"}}},
                    {"d3", {{"state", "draft"}, {"client_tag", " own "}}},
                    {"p", {{"state", "placing"}}}};
  const DemoPendingProjection p = build_demo_pending_projection({states, Json(), "demo:1", {}, 0});
  EXPECT_EQ(tags(p), (std::vector<std::string>{"d1", "own"}));
  EXPECT_EQ(p.states["d1"]["price"], 1.2);
  EXPECT_EQ(p.states["d1"]["client_tag"], "d1");
  EXPECT_EQ(p.states["own"]["client_tag"], "own");
  EXPECT_FALSE(p.states.contains("d2"));
  EXPECT_FALSE(p.states.contains("p"));
}

TEST(DemoPendingProjection, PlacedStatesFromPreviousStatesAndNewRows) {
  // T matches the second row by ticket 77. It keeps its chart, creation time and trade type, while
  // prices and volume come from the row.
  const Json states{{"T",
                     {{"state", "placed"},
                      {"order_ticket", 77},
                      {"chart_id", 3},
                      {"created_ms", 1000},
                      {"trade_type", " Risk "},
                      {"sl", 1.05},
                      {"note", "dropped"}}}};
  const Json rows = Json::array({
      Json{{"ticket", 78}, {"symbol", "gbpusd"}, {"type", 3}, {"price", 1.3}, {"volume", 0.2}},
      Json{{"ticket", 77},
           {"symbol", "eurusd"},
           {"type", 2},
           {"price_open", 1.1},
           {"volume_initial", 0.5},
           {"sl", 0},
           {"time_setup", 50}},
  });
  // The lookup's 0 is skipped, so the new GBPUSD order lands on chart 5. EURUSD gets no charts,
  // and T keeps its stored chart 3.
  auto charts = [](const std::string& symbol) {
    return symbol == "GBPUSD" ? std::vector<long long>{0, 5, 6} : std::vector<long long>{};
  };
  const DemoPendingProjection p = build_demo_pending_projection({states, rows, " demo:1 ", charts, 9000});
  const Json& placed = p.states["T"];
  // The whole object is compared, so a carried-over note would fail. The row's sl of 0 becomes
  // null in place of the stored 1.05, and time_setup 50 is in seconds, giving placed_ms 50 * 1000
  // = 50000.
  const Json expected{
      {"client_tag", "T"},  {"chart_id", 3},        {"symbol", "EURUSD"},        {"side", "buy"},
      {"volume", 0.5},      {"trade_type", "risk"}, {"order_kind", "buy_limit"}, {"price", 1.1},
      {"sl", nullptr},      {"tp", nullptr},        {"account_key", "demo:1"},   {"comment", ""},
      {"state", "placed"},  {"order_ticket", 77},   {"broker_volume", 0.5},      {"book_authoritative", true},
      {"created_ms", 1000}, {"placed_ms", 50000},   {"last_seen_ms", 9000},      {"missing_since_ms", 0}};
  EXPECT_EQ(placed, expected);
  const Json& fresh = p.states["demo-order-78"];
  EXPECT_EQ(fresh["order_ticket"], 78);
  EXPECT_EQ(fresh["chart_id"], 5);
  // With neither a stored state nor a setup time, both stamps fall back to the given time.
  EXPECT_EQ(fresh["created_ms"], 9000);
  EXPECT_EQ(fresh["placed_ms"], 9000);
  EXPECT_EQ(tags(p), (std::vector<std::string>{"T", "demo-order-78"}));
  // Ordered by symbol: EURUSD before GBPUSD whatever the input order.
  ASSERT_EQ(p.live_orders.size(), 2u);
  EXPECT_EQ(p.live_orders[0]["ticket"], 77);
  EXPECT_EQ(p.live_orders[0]["client_tag"], "T");
  // The row had only volume_initial; the live row fills volume_current from it.
  EXPECT_EQ(p.live_orders[0]["volume_current"], 0.5);
  EXPECT_EQ(p.live_orders[0]["price_open"], 1.1);
  EXPECT_EQ(p.live_orders[0]["account_key"], "demo:1");
  EXPECT_EQ(p.live_orders[1]["ticket"], 78);
}

TEST(DemoPendingProjection, AStateWithoutAccountIsTheGivenAccountsAndGoneOrdersDrop) {
  // No row carries ticket 11, so B goes. A is found although its row names the ticket "order".
  const Json states{{"A", {{"order_ticket", 10}, {"state", "placed"}}}, {"B", {{"order_ticket", 11}}}};
  const Json rows = Json::array({Json{{"order", 10}, {"symbol", "USDJPY"}, {"type_name", "sell_stop"}}});
  // A has no stored chart, so the lookup is needed; its exception must not escape and leaves
  // chart_id at 0.
  auto failing = [](const std::string&) -> std::vector<long long> { throw std::runtime_error("gone"); };
  const DemoPendingProjection p = build_demo_pending_projection({states, rows, "demo:1", failing, 0});
  EXPECT_EQ(tags(p), (std::vector<std::string>{"A"}));
  EXPECT_EQ(p.states["A"]["chart_id"], 0);
  EXPECT_EQ(p.states["A"]["last_seen_ms"], 0);
}

TEST(DemoPendingProjection, SeveralSymbolsSortBySymbolThenTicket) {
  Json rows = Json::array();
  // The input is sorted neither by symbol nor by ticket, so input order cannot pass for the
  // expected 3, 7, 1, 9.
  for (const auto& [ticket, symbol] :
       std::vector<std::pair<int, const char*>>{{9, "USDJPY"}, {3, "EURUSD"}, {1, "USDJPY"}, {7, "EURUSD"}})
    rows.push_back(Json{{"ticket", ticket}, {"symbol", symbol}, {"type", 2}});
  const DemoPendingProjection p = build_demo_pending_projection({Json(), rows, std::nullopt, {}, 0});
  std::vector<int> order;
  for (const Json& row : p.live_orders) order.push_back(row["ticket"].get<int>());
  EXPECT_EQ(order, (std::vector<int>{3, 7, 1, 9}));
  // Without an account the rows are still projected, with a null key.
  EXPECT_TRUE(p.live_orders[0]["account_key"].is_null());
}

}  // namespace demo_pending_projection_test
}  // namespace vantrel
