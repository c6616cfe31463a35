/*
 * Follows a classic order from the click to its lines on the chart. The click becomes a normalised
 * request, a guard refuses quick repeats, and status texts are made from the order's values. The
 * reply then goes into a plan that aborts, skips, waits or draws, under a provisional ticket when
 * the order is only queued. A drawn plan yields a hint row that is put into the list of live
 * positions.
 */
#include "application/trading_runtime/classic_orders.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/local_position_hints.h"

namespace vantrel {
namespace classic_orders_test {

TEST(ClassicOrders, TheClickIsTrimmedAndCasedWithNumbersThatAreNoNumberAsZero) {
  // Not-a-number and infinity are given to the request to show that neither reaches an order as a
  // volume or price.
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::string in_symbol, in_side, in_type;
    double in_volume, in_price;
    std::string symbol, side, trade_type;
    double volume, price;
  };
  // An empty type means a market order, and a negative price loses its sign. An empty symbol or
  // side stays empty, so the request is returned and not rejected at this point.
  const std::vector<Case> cases{
      {"blanks and case", " eurusd ", " Buy ", "", 0.1, 0.0, "EURUSD", "buy", "market", 0.1, 0.0},
      {"a negative price", "XAUUSD", "SELL", " Limit ", 0.25, -2345.5, "XAUUSD", "sell", "limit", 0.25,
       2345.5},
      {"a volume and a price that are no number", "EURUSD", "buy", "", nan, inf, "EURUSD", "buy", "market",
       0.0, 0.0},
      {"nothing usable", "", "", "", nan, nan, "", "", "market", 0.0, 0.0},
  };
  for (const Case& c : cases) {
    const ClassicOrderRequest r =
        make_classic_order_request(c.in_symbol, c.in_side, c.in_type, c.in_volume, c.in_price);
    EXPECT_EQ(r.symbol, c.symbol) << c.name;
    EXPECT_EQ(r.side, c.side) << c.name;
    EXPECT_EQ(r.trade_type, c.trade_type) << c.name;
    EXPECT_DOUBLE_EQ(r.volume, c.volume) << c.name;
    EXPECT_DOUBLE_EQ(r.price, c.price) << c.name;
  }
  const std::string id = make_classic_trace_id();
  // Eight characters of prefix and ten hex digits make 18. The search further down starts at
  // position 8, behind the prefix.
  ASSERT_EQ(id.size(), 18u);
  EXPECT_EQ(id.rfind("classic_", 0), 0u);
  EXPECT_EQ(id.find_first_not_of("0123456789abcdef", 8), std::string::npos);
  // A second id must differ, or the traces of two orders could not be told apart.
  EXPECT_NE(make_classic_trace_id(), id);
}

TEST(ClassicOrders, StatusTextsPrintSixSignificantDigits) {
  // 1.0845671 is cut to six significant digits, 1.08457, and 2345.678 further down to 2345.68.
  // Digits are counted over the whole number and not after the point.
  EXPECT_EQ(classic_sending_text("buy", 0.1, "EURUSD", 1.0845671), "Sending BUY 0.1 EURUSD @ 1.08457 ...");
  // A price of 0 means there is none to show, so the part with the @ is left out.
  EXPECT_EQ(classic_sending_text("sell", 2, "XAUUSD", 0), "Sending SELL 2 XAUUSD ...");
  EXPECT_EQ(classic_opened_text("buy", 0.1, "EURUSD", "123"), "BUY 0.1 EURUSD opened #123");
  // The same holds for an empty ticket, which leaves no "#" behind.
  EXPECT_EQ(classic_opened_text("sell", 0.25, "XAUUSD", ""), "SELL 0.25 XAUUSD opened");
  EXPECT_EQ(classic_sending_text("buy", 0.01, "US30", 2345.678), "Sending BUY 0.01 US30 @ 2345.68 ...");
  EXPECT_EQ(classic_sent_to_darid_izor_text("sell", 0.1, "EURUSD"),
            "SELL 0.1 EURUSD sent to Darid-Izor. Waiting for MT5 confirmation...");
}

// An identical order is refused for 3 s after the previous one went,
// whatever its outcome; another volume, session or account is another order.
TEST(ClassicOrders, TheBrokerGuardRefusesAnIdenticalOrderForThreeSeconds) {
  BrokerClassicOrderGuard guard;
  const std::string key = "trade-account:broker:local:7";
  const std::string s = "broker-gateway:s-1";
  const qint64 t0 = 1'700'000'000'000;
  // The time is passed in by the caller, which lets the test step through the three seconds
  // without waiting.
  EXPECT_TRUE(guard.admit(key, s, "EURUSD", "buy", 0.1, t0));
  EXPECT_FALSE(guard.admit(key, s, "EURUSD", "buy", 0.1, t0 + 1000));
  // Volumes are compared after rounding, so noise from floating-point sums does not turn a repeat
  // into a new order.
  EXPECT_FALSE(guard.admit(key, s, "EURUSD", "buy", 0.1 + 1e-10, t0 + 2999)) << "the same to 8 decimals";
  EXPECT_TRUE(guard.admit(key, s, "EURUSD", "buy", 0.11, t0 + 1000));
  EXPECT_TRUE(guard.admit(key, s, "EURUSD", "sell", 0.1, t0 + 1000));
  EXPECT_TRUE(guard.admit(key, "broker-gateway:s-2", "EURUSD", "buy", 0.1, t0 + 1000));
  // An empty account key is a key like any other and does not match the filled one.
  EXPECT_TRUE(guard.admit("", s, "EURUSD", "buy", 0.1, t0 + 1000));
  // 3.5 s after the admitted order but only 501 ms after the last refused one. It passes, so a
  // refused attempt does not start the wait again.
  EXPECT_TRUE(guard.admit(key, s, "EURUSD", "buy", 0.1, t0 + 3500));
  // The four variants and the first order, whose entry was renewed and not doubled.
  EXPECT_EQ(guard.size(), 5u);
  // Entries more than 7 s old go at the next order.
  EXPECT_TRUE(guard.admit(key, s, "GBPUSD", "buy", 0.1, t0 + 1000 + 7001));
  EXPECT_EQ(guard.size(), 2u);
}

TEST(ClassicOrders, AProvisionalTicketIsTheSameForTheSameSeedAndStaysInItsRange) {
  // The name-based id of RFC 4122 in the DNS namespace, as any implementation gives it.
  EXPECT_EQ(_classic_provisional_ticket(Json("R")), 965169078);
  EXPECT_EQ(_classic_provisional_ticket(Json(" req-42 ")), 937123399);
  EXPECT_EQ(_classic_provisional_ticket(Json("R")), _classic_provisional_ticket(Json("R")));
  // A set drops duplicates, so four entries at the end mean four different tickets.
  std::set<long long> blank;
  // Null, empty and blank seeds are covered, null twice. A fixed ticket for a missing seed would
  // make unrelated orders share their lines.
  for (const Json& seed : {Json(), Json(""), Json("   "), Json()}) {
    const long long ticket = _classic_provisional_ticket(seed);
    EXPECT_GE(ticket, 900'000'000);
    EXPECT_LE(ticket, 979'999'999);
    blank.insert(ticket);
  }
  EXPECT_EQ(blank.size(), 4u) << "a blank seed is a random one";
}

// A ticket a live position already has would take over that position's lines.
TEST(ClassicOrders, AProvisionalTicketThatIsListedIsSeededAgain) {
  const long long first = _classic_provisional_ticket(Json("R"));
  // A list that does not hold the ticket leaves the first choice alone.
  EXPECT_EQ(classic_provisional_ticket_unlisted(Json("R"), {41}), first);
  // The first choice is taken, so a new one is derived from the same seed. It must still lie in
  // the provisional range.
  const long long second = classic_provisional_ticket_unlisted(Json("R"), {41, first});
  EXPECT_NE(second, first);
  EXPECT_GE(second, 900'000'000);
  EXPECT_LE(second, 979'999'999);
  // The second choice is repeatable, so asking again for the same order under the same conditions
  // leads to the same lines.
  EXPECT_EQ(classic_provisional_ticket_unlisted(Json("R"), {first}), second)
      << "the same seed, the same ticket";
  // With the first two both listed the search goes on to a third.
  const long long third = classic_provisional_ticket_unlisted(Json("R"), {first, second});
  EXPECT_NE(third, first);
  EXPECT_NE(third, second);
}

// An open with good values for everything except the reply, which the test supplies. The default
// key is a demo account, and nullopt means that the order carries no key, so the selected account
// decides. The symbol is in lower case on purpose.
TradeLinesAfterOpen open_of(Json result, std::optional<std::string> key = "trade-account:vantrel:demo:1001") {
  TradeLinesAfterOpen open;
  open.chart_id = 1;
  open.symbol = "eurusd";
  open.side = "buy";
  open.volume = 0.1;
  open.result = std::move(result);
  open.account_key = std::move(key);
  open.open_trade_kind = "classic";
  return open;
}

TEST(ClassicOrders, TheSetUpPlanAbortsSkipsWaitsOrDraws) {
  TradeLinesSetupFacts facts;
  facts.now_ms = 1'700'000'000'500;
  facts.panel_last_price = 1.2;
  // A complete fill with a ticket, a price and a stop. Its take-profit is null, as in a reply that
  // has none.
  const Json fill{{"position", 77}, {"price_open", 1.1}, {"sl", 1.09}, {"tp", Json()}};
  struct Case {
    const char* name;
    TradeLinesAfterOpen open;
    bool selected_broker;
    std::string action, reason;
  };
  // This copy and the two after it each spoil one field of a good open, so the reason returned can
  // only come from that field.
  TradeLinesAfterOpen no_chart = open_of(fill);
  no_chart.chart_id = 0;
  TradeLinesAfterOpen no_symbol = open_of(fill);
  no_symbol.symbol = " ";
  TradeLinesAfterOpen hold = open_of(fill);
  hold.side = "hold";
  // The order of this list matters: the request id is checked below through index 6, the
  // acknowledged case.
  const std::vector<Case> cases{
      {"no chart", no_chart, false, "abort", "setup_abort_no_chart"},
      {"no symbol", no_symbol, false, "abort", "setup_abort_no_symbol"},
      {"side hold", hold, false, "abort", "setup_abort_bad_side"},
      {"a broker key", open_of(fill, "trade-account:broker:local:7"), false, "skip_broker", ""},
      {"no key, broker selected", open_of(fill, std::nullopt), true, "skip_broker", ""},
      {"no key, demo selected", open_of(fill, std::nullopt), false, "draw", ""},
      {"acknowledged", open_of({{"local_meta_async_ack", true}, {"commandRequestId", "c-1"}}), false,
       "wait_local_meta", ""},
      {"no ticket, not queued", open_of({{"retcode", 10009}, {"price", 1.1}}), false, "abort",
       "setup_abort_no_ticket"},
      {"no reply price: the panel's", open_of({{"position", 77}}), false, "draw", ""},
  };
  for (const Case& c : cases) {
    TradeLinesSetupFacts f = facts;
    // Counts only for an open without a key of its own. An open with a broker key is skipped even
    // though this is false.
    f.selected_context_is_broker = c.selected_broker;
    const TradeLinesSetupPlan plan = plan_trade_lines_after_open(c.open, f);
    EXPECT_EQ(plan.action, c.action) << c.name;
    EXPECT_EQ(plan.reason, c.reason) << c.name;
  }
  // The plan that waits has to carry the request id, since the reply has no ticket by which the
  // later confirmation could be found.
  EXPECT_EQ(plan_trade_lines_after_open(cases[6].open, facts).request_id, "c-1");
  // With neither a price in the reply nor one on the panel there is no entry to draw from, so even
  // a known ticket is not enough.
  facts.panel_last_price = 0;
  EXPECT_EQ(plan_trade_lines_after_open(open_of({{"position", 77}}), facts).reason, "setup_abort_no_entry");

  // The fill corrects the request.
  const TradeLinesSetupPlan sell =
      plan_trade_lines_after_open(open_of({{"position", 9},
                                           {"type", 1},
                                           {"volume", -0.2},
                                           {"price", 1.1},
                                           {"sl", "1.12"},
                                           {"_classic_latency_trace_id", "classic_0a"}}),
                                  facts);
  EXPECT_EQ(sell.action, "draw");
  // The open says buy, but the reply's type of 1 makes it a sell. The volume of -0.2 is taken
  // without its sign, and the stop given as text is read as a number.
  EXPECT_EQ(sell.side, "sell");
  EXPECT_DOUBLE_EQ(sell.volume, 0.2);
  EXPECT_EQ(sell.sl, 1.12);
  // The reply names no take-profit, and it stays null instead of turning into a price of 0.
  EXPECT_TRUE(sell.tp.is_null());
  EXPECT_EQ(sell.ticket, 9);
  EXPECT_FALSE(sell.provisional);
  EXPECT_EQ(sell.trace_id, "classic_0a");
  EXPECT_DOUBLE_EQ(sell.entry, 1.1);

  // Only the first price key present counts, even at 0.
  facts.panel_last_price = 1.2;
  // price_open is present with 0, so the price of 1.1 beside it is not tried. The entry falls back
  // to the panel's 1.2.
  EXPECT_DOUBLE_EQ(
      plan_trade_lines_after_open(open_of({{"position", 9}, {"price_open", 0}, {"price", 1.1}}), facts).entry,
      1.2);
}

TEST(ClassicOrders, AQueuedOrderIsDrawnUnderAProvisionalTicketOfItsRequest) {
  TradeLinesSetupFacts facts;
  facts.now_ms = 1'700'000'000'500;
  facts.panel_last_price = 1.1;
  // The reply has been accepted but names no ticket. The request id and the stop lie two levels
  // down, inside the echoed request.
  const Json queued{{"accepted", true},
                    {"data", {{"request", {{"clientRequestId", "R"}, {"stopLoss", 1.09}}}}}};
  const TradeLinesSetupPlan plan = plan_trade_lines_after_open(open_of(queued), facts);
  ASSERT_EQ(plan.action, "draw");
  EXPECT_TRUE(plan.provisional);
  // The same number that the seed "R" gives on its own, so the ticket follows from the request id
  // alone.
  EXPECT_EQ(plan.ticket, 965169078);
  EXPECT_EQ(plan.sl, 1.09) << "the request's stop";
  EXPECT_DOUBLE_EQ(plan.entry, 1.1) << "the chart's last price";
  // The ticket is also written into the working reply, as position and as order, so code that
  // reads the reply finds the same number as the plan.
  EXPECT_EQ(plan.working["position"], 965169078);
  EXPECT_EQ(plan.working["order"], 965169078);
  EXPECT_EQ(plan.working["confirmation_source"], "client_queued_provisional");
  EXPECT_EQ(plan.working["post_trade_lookup_skipped"], true);
  TradeLinesSetupFacts listed = facts;
  // A live position already has the ticket that "R" would give, which forces the second choice.
  listed.listed_tickets = {965169078};
  const TradeLinesSetupPlan again = plan_trade_lines_after_open(open_of(queued), listed);
  EXPECT_TRUE(again.provisional);
  EXPECT_NE(again.ticket, 965169078) << "a listed ticket is never taken";
  // The replacement has to reach the working reply too, or its lines would be filed under the
  // other position's number.
  EXPECT_EQ(again.working["position"], again.ticket);
  // The same request id gives the same ticket, in whichever place it travels.
  EXPECT_EQ(plan_trade_lines_after_open(
                open_of({{"commandRequestStatus", "Queued"}, {"clientRequestId", "R"}}), facts)
                .ticket,
            965169078);
  // Without any id the seed is symbol, side and time.
  EXPECT_EQ(plan_trade_lines_after_open(open_of({{"queued", true}}), facts).ticket, 922094361);
  // Only the trade tools' kinds are drawn provisionally.
  TradeLinesAfterOpen other = open_of(queued);
  // Without a trade kind the same queued reply is treated as one that lacks a ticket.
  other.open_trade_kind.reset();
  EXPECT_EQ(plan_trade_lines_after_open(other, facts).reason, "setup_abort_no_ticket");
  // Any one of these signs is enough, at the top or inside data. The words are matched without
  // regard to case, as "Queued" above shows.
  for (const Json& reply :
       {Json{{"batched", 1}}, Json{{"data", {{"queued", true}}}},
        Json{{"data", {{"batch_waiter_id", "w-1"}}}}, Json{{"commandRequestStatus", "accepted"}}})
    EXPECT_TRUE(classic_reply_accepted_and_queued(reply)) << reply.dump();
  // A refusal, a finished request and a reply that is no object must not count as queued, or lines
  // would be drawn for an order that is not pending.
  for (const Json& reply : {Json{{"accepted", false}}, Json{{"commandRequestStatus", "done"}}, Json::array()})
    EXPECT_FALSE(classic_reply_accepted_and_queued(reply)) << reply.dump();
}

TEST(ClassicOrders, TheOpenHintReplacesItsTicketInPlaceOrAppendsLast) {
  const qint64 now = 1'700'000'123'456;
  // The second row has only a position and no ticket, so finding it for hint 2 shows that either
  // field identifies a row. The text between the rows is there to be dropped.
  const Json rows = Json::array({Json{{"ticket", 1}, {"symbol", "XAUUSD"}}, "not a row",
                                 Json{{"position", 2}, {"symbol", "EURUSD"}, {"volume", 0.5}},
                                 Json{{"ticket", 3}, {"symbol", "GBPUSD"}}});
  const Json hint{{"ticket", 2},
                  {"symbol", " eurusd "},
                  {"type", 1},
                  {"volume", 0.2},
                  {"price_open", 1.1},
                  {"sl", 1.12},
                  {"tp", 0.0},
                  {"magic", 0},
                  {"time", 1'700'000'000},
                  {"comment", " Vantrel-classic "},
                  {"confirmation_source", "x"}};
  const std::optional<Json> replaced = live_positions_with_open_hint(rows, hint, now);
  ASSERT_TRUE(replaced);
  ASSERT_EQ(replaced->size(), 3u) << "the text row goes";
  // Once the text is gone the replaced row stands at index 1, still between its old neighbours.
  const Json& row = (*replaced)[1];
  EXPECT_EQ(row["ticket"], 2);
  EXPECT_EQ(row["position"], 2);
  EXPECT_EQ(row["symbol"], "EURUSD");
  EXPECT_EQ(row["type"], 1);
  // The hint's volume replaces the row's old 0.5.
  EXPECT_EQ(row["volume"], 0.2);
  // The hint has no current price, so the opening price stands in for it.
  EXPECT_EQ(row["price_current"], 1.1);
  // A magic of 0 in the hint is treated as missing and replaced by the default.
  EXPECT_EQ(row["magic"], 2026);
  EXPECT_EQ(row["swap"], 0.0);
  EXPECT_EQ(row["time"], 1'700'000'000);
  // The hint gives time but not time_msc. The missing field is filled from now and not worked out
  // from time, so the two can name different moments.
  EXPECT_EQ(row["time_msc"], now);
  EXPECT_EQ(row["time_update"], now / 1000);
  EXPECT_EQ(row["comment"], "Vantrel-classic");
  EXPECT_EQ(row["confirmation_source"], "x");
  // A field the hint does not have is left out of the row and not added as null.
  EXPECT_FALSE(row.contains("clientRequestId"));

  Json another = hint;
  another["ticket"] = 4;
  const std::optional<Json> appended = live_positions_with_open_hint(rows, another, now);
  ASSERT_TRUE(appended);
  ASSERT_EQ(appended->size(), 4u);
  EXPECT_EQ(appended->back()["ticket"], 4);
  // A null list is taken as an empty one and gives a list with just the hint.
  EXPECT_EQ(live_positions_with_open_hint(Json(), another, now)->size(), 1u);
  // Without a ticket or without a symbol there is no position to show. The result is then empty,
  // which a caller can tell apart from an unchanged list.
  EXPECT_FALSE(live_positions_with_open_hint(rows, Json{{"ticket", 0}, {"symbol", "EURUSD"}}, now));
  EXPECT_FALSE(live_positions_with_open_hint(rows, Json{{"ticket", 5}, {"symbol", ""}}, now));
}

TEST(ClassicOrders, TheHintRowOfADrawnTicket) {
  // The plan's tp is left unset to see what the row makes of it: 0.0, as the comparison shows.
  TradeLinesSetupPlan plan;
  plan.ticket = 9;
  plan.symbol = "EURUSD";
  plan.side = "sell";
  plan.volume = 0.2;
  plan.entry = 1.1;
  plan.sl = 1.12;
  // Swap, time and comment come from the reply and not from the plan's own fields. The comment is
  // trimmed on the way.
  plan.working = {{"swap", -0.5}, {"time", 1'700'000'000}, {"comment", " c "}};
  const Json row = classic_open_hint_row(plan);
  // Compares the whole row, so a field too many fails the test as much as a missing one.
  EXPECT_EQ(row, (Json{{"ticket", 9},
                       {"position", 9},
                       {"symbol", "EURUSD"},
                       {"type", 1},
                       {"volume", 0.2},
                       {"price_open", 1.1},
                       {"price_current", 1.1},
                       {"sl", 1.12},
                       {"tp", 0.0},
                       {"swap", -0.5},
                       {"time", 1'700'000'000},
                       {"comment", "c"},
                       {"magic", 2026}}));
  // The kind picks the schedule, and "Magic" is accepted with its capital. Its three delays are
  // longer than those of the classic kind throughout.
  EXPECT_EQ(post_open_mm_delays_ms("Magic"), (std::vector<int>{1100, 2600, 4600}));
  EXPECT_EQ(post_open_mm_delays_ms("classic"), (std::vector<int>{650, 1800, 3400}));
}

}  // namespace classic_orders_test
}  // namespace vantrel
