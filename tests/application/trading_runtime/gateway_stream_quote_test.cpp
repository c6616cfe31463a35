/*
 * Feeds a GatewayStreamReducer with batches of events on a hand-moved clock and checks what a
 * quote does to the open positions, the account figures and the closing marks. Most tests lay down
 * rows with a snapshot or an upsert, send quotes, and read the returned result next to the
 * reducer's stored state. State builds up across the calls of one test, so the order of events
 * inside a test matters. The profit rules are also checked without a reducer, through a table of
 * cases handed straight to the valuation function.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "application/trading_runtime/gateway_stream_reducer.h"
#include "core/clock.h"

namespace vantrel {
namespace gateway_stream_quote_test {

// The fixture passes this key and session to both the reduce call and the state lookup. The two
// must agree, or state() would look at another stream than the one the events went to.
constexpr const char* QUOTE_KEY = "trade-account:broker:local:4";
constexpr const char* QUOTE_SESSION = "broker-gateway:s-1";

// Builds a position as the broker would list it: type 0 is a buy, type 1 a sell. The extra members
// are written last, so they also replace a base field of the same name. No profit is set unless
// the caller gives one, which lets tests take a "profit" member as proof that a quote valued the
// row.
Json quote_row(long long ticket, const std::string& symbol, int type, double volume, double entry,
               Json extra = Json::object()) {
  Json row{{"ticket", ticket}, {"symbol", symbol}, {"type", type}, {"volume", volume}, {"price_open", entry}};
  for (const auto& [key, value] : extra.items()) row[key] = value;
  return row;
}

// The pointer leads into the shared array and holds no share of it, so it is good only while some
// result or snapshot keeps that array alive. A ticket that is not listed gives nullptr; tests that
// expect the row dereference without asking.
const Json* row_of(const std::shared_ptr<const Json>& rows, long long ticket) {
  for (const Json& row : *rows)
    if (row.value("ticket", 0LL) == ticket) return &row;
  return nullptr;
}

// A reducer of its own, without trade math unless a test gives some, whose
// hooks count what the window would be told.
struct QuoteFixture : ::testing::Test {
  // The hooks capture this and the address of the clock, so the reducer must not outlive the
  // fixture. They are read at call time: a test may set held_ticket or eurusd_math after
  // construction and still be heard.
  QuoteFixture() {
    GatewayStreamHooks hooks;
    hooks.clock = &clock;
    // Reports a hold of 0.05 lots for held_ticket alone. Its default of 0 matches none of the
    // tickets used here, so no position counts as partially closing unless a test says so.
    hooks.partial_hold = [this](const std::string&, long long ticket, qint64) -> GatewayPartialHold {
      if (ticket == held_ticket) return 0.05;
      return std::nullopt;
    };
    hooks.position_closed = [this](long long ticket, const Json&, const std::string&) {
      closed.push_back(ticket);
    };
    hooks.tracing = [] { return true; };
    // The quote step's own stage; the reducer writes its others too.
    hooks.trace = [this](std::string_view stage, const Json& fields) {
      if (stage == "windows.reducer.position_closed.speculative_tpsl")
        traces.push_back(Json{{"stage", std::string(stage)}, {"fields", fields}});
    };
    // Counts before it looks at the symbol, so a lookup for a symbol without math counts as well.
    // An empty object means no trade math and leaves the valuation to the row's own fields or the
    // built-in rules.
    hooks.trade_math = [this](const std::string& symbol) {
      ++math_lookups;
      return symbol == "EURUSD" ? eurusd_math : Json::object();
    };
    reducer = std::make_unique<GatewayStreamReducer>(std::move(hooks));
  }
  // Each call works on the same session and key, so rows, quote and marks carry over from one call
  // to the next. An empty array of events is a valid call too, and is how a test lets time alone
  // take effect.
  GatewayStreamResult reduce(const Json& events) {
    return reducer->_broker_gateway_reduce_stream_events(QUOTE_SESSION, QUOTE_KEY, 0, events, Json::object());
  }
  // The clock moves only by advance_ms, so quotes sent in a row bear the same receive time. They
  // are accepted all the same: a quote is stale only when it is older than the last, not when it
  // is equally old.
  Json stamped(Json event) {
    event["received_at_ms"] = clock.wall_ms();
    return event;
  }
  // Sends the rows without the "authoritative" flag. A test that needs a missing ticket to count
  // as closed has to build its own event with that flag set.
  GatewayStreamResult slice(const Json& rows) {
    return reduce(Json::array({stamped({{"type", "positions.snapshot"}, {"positions", rows}})}));
  }
  // The symbol goes on the event and the prices into a nested object, so a test can leave out a
  // side, or all prices, without losing the symbol.
  GatewayStreamResult quote(const std::string& symbol, Json prices) {
    return reduce(Json::array({stamped({{"type", "quote.tick"}, {"symbol", symbol}, {"quote", prices}})}));
  }
  GatewayStreamResult account(double balance) {
    return reduce(Json::array({stamped({{"type", "account.state"}, {"state", {{"balance", balance}}}})}));
  }
  // Hands out the reducer's live state, not a copy, so each call reads what the latest reduce left
  // behind.
  GatewayStreamState& state() { return reducer->_broker_gateway_stream_state(QUOTE_SESSION, QUOTE_KEY); }

  // Declared before the reducer, and so destroyed after it, because the reducer's hooks keep a
  // pointer to this clock.
  ManualClock clock{1'700'000'000'000};
  std::unique_ptr<GatewayStreamReducer> reducer;
  Json eurusd_math = Json::object();
  long long held_ticket = 0;
  int math_lookups = 0;
  std::vector<long long> closed;
  std::vector<Json> traces;
};

TEST_F(QuoteFixture, AQuoteValuesThePositionsOfItsSymbolOnceAndTheAccountFollows) {
  // The balance has to be known first: the equity checked below is this 1000.00 plus the floating
  // profit.
  ASSERT_TRUE(account(1000.0).account_changed);
  ASSERT_TRUE(slice(Json::array({quote_row(1, "EURUSD", 0, 0.10, 1.10000,
                                           {{"point", 0.00001}, {"point_value_usd", 1.0}}),
                                 quote_row(2, "GBPUSD", 1, 1.0, 1.25, {{"profit", -10.004}})}))
                  .positions_changed);

  // The buy closes at the bid: (1.10250 - 1.10000) / 0.00001 is 250 points, times 1.0 per point
  // and 0.10 lots gives 25.00. The ask is there to show that a buy does not use it.
  const GatewayStreamResult valued = quote("EURUSD", {{"bid", 1.10250}, {"ask", 1.10262}});
  EXPECT_TRUE(valued.quote_changed);
  EXPECT_TRUE(valued.quote_pl_changed);
  EXPECT_FALSE(valued.changed) << "a valuation is no positions change";
  const Json& row = *row_of(valued.positions, 1);
  EXPECT_DOUBLE_EQ(row["price_current"].get<double>(), 1.10250);
  EXPECT_DOUBLE_EQ(row["last"].get<double>(), 1.10250);
  EXPECT_DOUBLE_EQ(row["profit"].get<double>(), 25.00);
  EXPECT_DOUBLE_EQ(row["pl"].get<double>(), 25.00);
  EXPECT_DOUBLE_EQ(row["profit_calculated"].get<double>(), 25.00);
  EXPECT_EQ(row["profit_source"], "common_quote");
  EXPECT_EQ(row["quote_update_ms"], clock.wall_ms());
  // The other symbol keeps what its broker said, and both count in the account.
  EXPECT_DOUBLE_EQ((*row_of(valued.positions, 2))["profit"].get<double>(), -10.004);
  // The sum is rounded, not its parts: 25.00 - 10.004 is 14.996, which becomes 15.00, while the
  // GBPUSD row keeps its -10.004.
  EXPECT_DOUBLE_EQ(valued.account["floating"].get<double>(), 15.00);
  EXPECT_DOUBLE_EQ(valued.account["profit_calculated"].get<double>(), 15.00);
  EXPECT_DOUBLE_EQ(valued.account["equity"].get<double>(), 1015.00);
  EXPECT_EQ(valued.account["profit_source"], "common_quote");
  // The new floating and equity are in the result, yet the flag stays down: it speaks of account
  // events, and a valuation is none.
  EXPECT_FALSE(valued.account_changed);

  // The same quote again revalues nothing, not even a row that came in between.
  const GatewayStreamResult opened = reduce(Json::array(
      {stamped({{"type", "position.upsert"}, {"position", quote_row(3, "EURUSD", 0, 1.0, 1.1)}})}));
  ASSERT_TRUE(opened.positions_changed);
  const GatewayStreamResult repeat = quote("EURUSD", {{"bid", 1.10250}, {"ask", 1.10262}});
  EXPECT_FALSE(repeat.quote_changed || repeat.quote_pl_changed || repeat.changed);
  EXPECT_FALSE(row_of(repeat.positions, 3)->contains("profit"));

  // Another symbol's quote leaves the EURUSD rows as they were.
  const GatewayStreamResult other = quote("GBPUSD", {{"bid", 1.3}, {"ask", 1.3002}});
  EXPECT_TRUE(other.quote_changed);
  EXPECT_DOUBLE_EQ((*row_of(other.positions, 1))["price_current"].get<double>(), 1.10250);
  EXPECT_DOUBLE_EQ((*row_of(other.positions, 2))["price_current"].get<double>(), 1.3002)
      << "a sell closes at the ask";
  // Compact keys still count; an unknown row gets its price but keeps no profit.
  const GatewayStreamResult compact = quote("EURUSD", {{"]", 1.1030}});
  EXPECT_TRUE(compact.quote_pl_changed);
  EXPECT_DOUBLE_EQ((*row_of(compact.positions, 1))["profit"].get<double>(), 30.00);
}

// The rows a result hands out are the reducer's own: a list still held is
// never written, and one let go is brought up to date by the next quote,
// reading as the stored rows (members added on the way included).
TEST_F(QuoteFixture, AHeldResultKeepsItsValuesAndALaterQuoteReadsAsTheStoredRows) {
  // Both rows carry their point values, and the times differ so that the order of the list can be
  // checked: ticket 1 with time 20 has to come before ticket 2 with time 10.
  const auto row = [](long long ticket, int type, double entry, int time) {
    return quote_row(ticket, "EURUSD", type, 0.10, entry,
                     {{"point", 0.00001}, {"point_value_usd", 1.0}, {"time", time}});
  };
  ASSERT_TRUE(slice(Json::array({row(1, 0, 1.10000, 20), row(2, 1, 1.10500, 10)})).positions_changed);
  (void)quote("EURUSD", {{"bid", 1.10200}});  // no ask: the sell is not valued yet
  // Kept alive across the following quotes on purpose. As long as this result shares the list, the
  // reducer has to write the next values somewhere else.
  const GatewayStreamResult held = quote("EURUSD", {{"bid", 1.10250}});
  std::optional<GatewayStreamResult> later = quote("EURUSD", {{"bid", 1.10300}, {"ask", 1.10310}});
  EXPECT_DOUBLE_EQ((*row_of(held.positions, 1))["profit"].get<double>(), 25.00)
      << "a held list is not written";
  EXPECT_FALSE(row_of(held.positions, 2)->contains("profit"));
  EXPECT_DOUBLE_EQ((*row_of(later->positions, 1))["profit"].get<double>(), 30.00);
  // The sell gains as the ask falls below its entry: 1.10500 - 1.10310 is 190 points, at 0.10 lots
  // 19.00.
  EXPECT_DOUBLE_EQ((*row_of(later->positions, 2))["profit"].get<double>(), 19.00);
  // Lets go of the newest list, so that the next quote meets one with no outside holder. The loop
  // below does the same at the end of each round, when its result goes out of scope.
  later.reset();

  // The first quote prices both sides, the second only the buy. The list must match the stored
  // rows in both cases, also where one row is touched and the other is not.
  for (const Json& bid_ask : {Json{{"bid", 1.10350}, {"ask", 1.10360}}, Json{{"bid", 1.10400}}}) {
    const GatewayStreamResult next = quote("EURUSD", bid_ask);
    ASSERT_TRUE(next.quote_pl_changed);
    ASSERT_EQ(next.positions->size(), 2u);
    EXPECT_EQ((*next.positions)[0]["ticket"], 1) << "newest first";
    for (const Json& row : *next.positions)
      EXPECT_EQ(row, state().positions_by_ticket.at(row["ticket"].get<long long>()));
  }
}

// What a row was valued with is read again whenever the broker sends it again.
TEST_F(QuoteFixture, ARowSentAgainIsValuedWithItsNewFields) {
  const Json math{{"point", 0.00001}, {"point_value_usd", 1.0}};
  ASSERT_TRUE(slice(Json::array({quote_row(1, "EURUSD", 0, 0.10, 1.10000, math)})).positions_changed);
  // Values the row once before it is sent again; without this the test could not tell fresh fields
  // from remembered ones.
  ASSERT_DOUBLE_EQ((*row_of(quote("EURUSD", {{"bid", 1.10250}}).positions, 1))["profit"].get<double>(),
                   25.00);

  // Volume and take profit both change. At 1.10300 the row is 300 points up, so 0.20 lots give
  // 60.00, where the old volume would give 30.00. That price is still below the new take profit of
  // 1.10400, hence no mark yet.
  Json bigger = quote_row(1, "EURUSD", 0, 0.20, 1.10000, math);
  bigger["tp"] = 1.10400;
  ASSERT_TRUE(
      reduce(Json::array({stamped({{"type", "position.upsert"}, {"position", bigger}})})).positions_changed);
  const GatewayStreamResult doubled = quote("EURUSD", {{"bid", 1.10300}});
  EXPECT_DOUBLE_EQ((*row_of(doubled.positions, 1))["profit"].get<double>(), 60.00);
  EXPECT_FALSE(row_of(doubled.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
  EXPECT_EQ((*row_of(quote("EURUSD", {{"bid", 1.10401}}).positions, 1))[GATEWAY_QUOTE_CLOSING_FIELD], "tp")
      << "the new take profit";

  // A slice that lists it as a sell with a new entry and no take profit.
  clock.advance_ms(GATEWAY_QUOTE_CLOSE_MARK_MS + 1);
  ASSERT_TRUE(slice(Json::array({quote_row(1, "EURUSD", 1, 0.10, 1.10500, math)})).positions_changed);
  // As a sell from 1.10500 the row closes at the ask: 100 points at 0.10 lots are 10.00. Bid and
  // ask differ so that the price shows which one was taken.
  const GatewayStreamResult sold = quote("EURUSD", {{"bid", 1.10390}, {"ask", 1.10400}});
  EXPECT_DOUBLE_EQ((*row_of(sold.positions, 1))["price_current"].get<double>(), 1.10400);
  EXPECT_DOUBLE_EQ((*row_of(sold.positions, 1))["profit"].get<double>(), 10.00);
  EXPECT_FALSE(row_of(sold.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
}

TEST_F(QuoteFixture, AQuoteWithoutAPriceOrOlderThanTheLastIsIgnored) {
  ASSERT_TRUE(slice(Json::array({quote_row(1, "EURUSD", 0, 1.0, 1.1)})).positions_changed);
  // No prices at all, a symbol but no price, and a bid and ask that are present but hold an empty
  // string and null. This has to run before the first good quote, since it also checks that no
  // quote has been loaded.
  for (const Json& prices :
       {Json::object(), Json{{"symbol", "EURUSD"}}, Json{{"bid", ""}, {"ask", nullptr}}}) {
    const GatewayStreamResult ignored = quote("EURUSD", prices);
    EXPECT_FALSE(ignored.quote_changed) << prices.dump();
    EXPECT_TRUE(ignored.quote.empty()) << prices.dump();
    EXPECT_FALSE(state().quote_loaded);
  }
  // A quote without a symbol anywhere is ignored too.
  EXPECT_FALSE(
      reduce(Json::array({stamped({{"type", "quote.tick"}, {"quote", {{"bid", 1.2}}}})})).quote_changed);

  ASSERT_TRUE(quote("EURUSD", {{"bid", 1.2}}).quote_changed);
  const qint64 at = clock.wall_ms();
  // One millisecond older than the stored quote is enough to be refused, and the stored bid stays
  // at 1.2.
  EXPECT_FALSE(reduce(Json::array({Json{{"type", "quote.tick"},
                                        {"symbol", "EURUSD"},
                                        {"quote", {{"bid", 1.3}}},
                                        {"received_at_ms", at - 1}}}))
                   .quote_changed)
      << "stale";
  EXPECT_DOUBLE_EQ(state().quote["bid"].get<double>(), 1.2);
  // A quote with only the last price closes buys and sells alike at it.
  ASSERT_TRUE(reduce(Json::array({stamped(
                         {{"type", "position.upsert"}, {"position", quote_row(2, "EURUSD", 1, 1.0, 1.1)}})}))
                  .positions_changed);
  // The bid of 1.2 from the earlier quote is not mixed in: the buy takes 1.15 from this quote, not
  // the older bid.
  const GatewayStreamResult last = quote("EURUSD", {{"last", 1.15}});
  EXPECT_DOUBLE_EQ((*row_of(last.positions, 1))["price_current"].get<double>(), 1.15);
  EXPECT_DOUBLE_EQ((*row_of(last.positions, 2))["price_current"].get<double>(), 1.15);
}

// Calls the valuation directly, so each case depends on nothing but its position, quote and trade
// math.
TEST(QuoteProfitRules, EachRuleAsTheFieldsAllow) {
  struct Case {
    const char* name;
    Json position;
    Json quote;
    Json math;
    // An empty close means the quote has no price for that side. An empty profit beside a filled
    // close means the price is known but the profit cannot be worked out.
    std::optional<double> close;
    std::optional<double> profit;
  };
  const Json no_math = Json::object();
  // Worked figures: US30 falls 10.0, which is 20 ticks of 0.5, times 0.25 and 2 lots is 10.00.
  // Gold: 1.50 x 100 is 150.00. Silver: 0.1 x 5,000 x 0.1 lots is 50.00. GBPUSD: 0.001 x 100,000 x
  // 0.5 lots is 50.00. USDJPY: 0.5 x 100,000 is 50,000 yen, divided by the close of 150.5 is
  // 332.23. A contract size of 10 on the row replaces the 100 for gold: 2.0 x 10 is 20.00. The
  // rounding case makes 0.00333, which becomes 0.00.
  const std::vector<Case> cases{
      {"point value",
       quote_row(1, "EURUSD", 0, 0.10, 1.10000, {{"point", 0.00001}, {"point_value_usd", 1.0}}),
       {{"bid", 1.10250}},
       no_math,
       1.10250,
       25.00},
      {"point value of the trade math",
       quote_row(1, "EURUSD", 0, 0.10, 1.10000),
       {{"bid", 1.10250}},
       {{"point", 0.00001}, {"point_value_usd", 1.0}},
       1.10250,
       25.00},
      {"tick size and value",
       quote_row(1, "US30", 1, 2.0, 39000.0, {{"trade_tick_size", 0.5}, {"tick_value", 0.25}}),
       {{"ask", 38990.0}},
       no_math,
       38990.0,
       10.00},
      {"gold without trade math",
       quote_row(1, "XAUUSD", 0, 1.0, 2000.00),
       {{"bid", 2001.50}},
       no_math,
       2001.50,
       150.00},
      {"silver", quote_row(1, "XAGUSD", 0, 0.1, 25.0), {{"bid", 25.1}}, no_math, 25.1, 50.00},
      {"crypto is no currency pair",
       quote_row(1, "BTCUSD", 0, 1.0, 60000.0),
       {{"bid", 60100.0}},
       no_math,
       60100.0,
       100.00},
      {"a spot pair at 100,000",
       quote_row(1, "GBPUSD", 1, 0.5, 1.25),
       {{"bid", 1.2}, {"ask", 1.2490}},
       no_math,
       1.2490,
       50.00},
      {"a dollar-based pair in dollars",
       quote_row(1, "USDJPY", 0, 1.0, 150.0),
       {{"bid", 150.5}},
       no_math,
       150.5,
       332.23},
      {"the position's contract size",
       quote_row(1, "XAUUSD", 0, 1.0, 2000.0, {{"contract_size", 10}}),
       {{"bid", 2002.0}},
       no_math,
       2002.0,
       20.00},
      {"the rounding to cents",
       quote_row(1, "BTCUSD", 1, 0.333, 100.0),
       {{"ask", 99.99}},
       no_math,
       99.99,
       0.00},
      {"no entry: the price alone",
       quote_row(1, "EURUSD", 0, 1.0, 0.0),
       {{"bid", 1.1}},
       no_math,
       1.1,
       std::nullopt},
      {"no volume: the price alone",
       quote_row(1, "EURUSD", 0, 0.0, 1.1),
       {{"bid", 1.1}},
       no_math,
       1.1,
       std::nullopt},
      {"no side: the last price alone",
       quote_row(1, "EURUSD", 5, 1.0, 1.1),
       {{"bid", 1.2}, {"last", 1.3}},
       no_math,
       1.3,
       std::nullopt},
      {"a sell without an ask",
       quote_row(1, "EURUSD", 1, 1.0, 1.1),
       {{"bid", 1.2}},
       no_math,
       std::nullopt,
       std::nullopt},
  };
  for (const Case& c : cases) {
    const GatewayQuoteValue value = _quote_profit_for_position(c.position, c.quote, c.math);
    // Presence is compared on its own first; the values are read only when both sides have one, so
    // a wrong case is reported by name and the loop goes on.
    EXPECT_EQ(value.close_price.has_value(), c.close.has_value()) << c.name;
    if (value.close_price && c.close) {
      EXPECT_DOUBLE_EQ(*value.close_price, *c.close) << c.name;
    }
    EXPECT_EQ(value.profit.has_value(), c.profit.has_value()) << c.name;
    if (value.profit && c.profit) {
      // The margin is far below a cent, so a profit left unrounded, such as 0.00333 for 0.00,
      // still fails.
      EXPECT_NEAR(*value.profit, *c.profit, 1e-9) << c.name;
    }
  }
}

TEST_F(QuoteFixture, ACrossedTakeProfitMarksTheRowClosingUntilTheBrokerClosesIt) {
  // The two rows are on opposite sides so that one quote can cross a level of one and not of the
  // other. The sell's stop lies far above the market until the test sends an ask beyond it.
  ASSERT_TRUE(slice(Json::array({quote_row(1, "EURUSD", 0, 0.10, 1.10000, {{"tp", 1.10500}, {"sl", 1.09}}),
                                 quote_row(2, "EURUSD", 1, 0.10, 1.10000, {{"sl", 1.20000}})}))
                  .positions_changed);
  // Exactly at the level crosses nothing.
  const GatewayStreamResult at_level = quote("EURUSD", {{"bid", 1.10500}, {"ask", 1.10510}});
  EXPECT_FALSE(at_level.positions_changed);
  EXPECT_FALSE(row_of(at_level.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));

  // The smallest step past the buy's take profit. The ask of 1.10511 is nowhere near the sell's
  // stop at 1.20000, so exactly one row is marked and one trace written.
  const GatewayStreamResult crossed = quote("EURUSD", {{"bid", 1.10501}, {"ask", 1.10511}});
  // Unlike a plain valuation, a new mark counts as a change of positions, because the row now
  // reads differently to whoever lists it.
  EXPECT_TRUE(crossed.positions_changed);
  EXPECT_TRUE(crossed.changed);
  EXPECT_EQ((*row_of(crossed.positions, 1))[GATEWAY_QUOTE_CLOSING_FIELD], "tp");
  EXPECT_FALSE(row_of(crossed.positions, 2)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
  EXPECT_DOUBLE_EQ((*row_of(crossed.positions, 1))["price_current"].get<double>(), 1.10501) << "still valued";
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0]["stage"], "windows.reducer.position_closed.speculative_tpsl");
  EXPECT_EQ(traces[0]["fields"]["reason"], "tp");
  EXPECT_EQ(traces[0]["fields"]["ticket"], 1);
  EXPECT_DOUBLE_EQ(traces[0]["fields"]["level"].get<double>(), 1.10500);
  EXPECT_DOUBLE_EQ(traces[0]["fields"]["close_price"].get<double>(), 1.10501);
  EXPECT_TRUE(closed.empty()) << "the quote alone closes nothing";

  // A further tick past the level changes no mark; the stop loss of the sell
  // crosses at the ask, whatever the bid.
  EXPECT_FALSE(quote("EURUSD", {{"bid", 1.10600}, {"ask", 1.10610}}).positions_changed);
  // The bid of 1.1 is far below the stop and only the ask is past it, so a check against the bid
  // would leave the sell unmarked.
  const GatewayStreamResult stop = quote("EURUSD", {{"bid", 1.1}, {"ask", 1.20001}});
  EXPECT_EQ((*row_of(stop.positions, 2))[GATEWAY_QUOTE_CLOSING_FIELD], "sl");
  EXPECT_EQ(traces.back()["fields"]["reason"], "sl");

  // The broker's close takes the row and its mark.
  const GatewayStreamResult gone =
      reduce(Json::array({stamped({{"type", "position.closed"}, {"ticket", 1}})}));
  EXPECT_EQ(row_of(gone.positions, 1), nullptr);
  // The closed hook has run once, for the broker's event; neither of the crossings before it
  // called the hook.
  EXPECT_EQ(closed, std::vector<long long>{1});
  EXPECT_FALSE(state().quote_close_marks.count(1));
  // A whole-truth slice that no longer lists the sell takes it too.
  const GatewayStreamResult listed = reduce(Json::array(
      {stamped({{"type", "positions.snapshot"}, {"authoritative", true}, {"positions", Json::array()}})}));
  EXPECT_EQ(row_of(listed.positions, 2), nullptr);
  // Marks are kept in the state beside the rows, so the row's removal by a snapshot has to remove
  // its mark as well.
  EXPECT_TRUE(state().quote_close_marks.empty());
}

TEST_F(QuoteFixture, AnUnconfirmedMarkRunsOutAndTheSameLevelIsNotMarkedAgain) {
  ASSERT_TRUE(
      slice(Json::array({quote_row(1, "EURUSD", 0, 0.10, 1.10000, {{"tp", 1.10500}})})).positions_changed);
  ASSERT_TRUE(quote("EURUSD", {{"bid", 1.10501}}).positions_changed);
  // The mark holds up to one millisecond before its lifetime ends and is gone exactly at the end.
  // An empty batch of events is enough to let it lapse; no quote is needed.
  clock.advance_ms(GATEWAY_QUOTE_CLOSE_MARK_MS - 1);
  EXPECT_FALSE(reduce(Json::array()).positions_changed);
  clock.advance_ms(1);
  const GatewayStreamResult lapsed = reduce(Json::array());
  EXPECT_TRUE(lapsed.positions_changed) << "the row shows open again";
  ASSERT_NE(row_of(lapsed.positions, 1), nullptr);
  EXPECT_FALSE(row_of(lapsed.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
  EXPECT_TRUE(closed.empty());

  // Still past the same level: no new mark, no new trace.
  const std::size_t traced = traces.size();
  // The crossed level is remembered after the mark has lapsed. Otherwise each quote past 1.10500
  // would mark the row afresh and it would flicker between closing and open.
  EXPECT_FALSE(quote("EURUSD", {{"bid", 1.10520}}).positions_changed);
  EXPECT_EQ(traces.size(), traced);
  // A moved take profit may be crossed again.
  ASSERT_TRUE(reduce(Json::array({stamped(
                         {{"type", "position.upsert"}, {"position", {{"ticket", 1}, {"tp", 1.10600}}}})}))
                  .positions_changed);
  // Past the old level of 1.10500 but short of the new 1.10600, so it shows that the old level no
  // longer counts.
  EXPECT_FALSE(quote("EURUSD", {{"bid", 1.10550}}).positions_changed);
  const GatewayStreamResult again = quote("EURUSD", {{"bid", 1.10601}});
  EXPECT_EQ((*row_of(again.positions, 1))[GATEWAY_QUOTE_CLOSING_FIELD], "tp");
  // A level moved while the row is marked clears the mark at once.
  const GatewayStreamResult moved = reduce(
      Json::array({stamped({{"type", "position.upsert"}, {"position", {{"ticket", 1}, {"tp", 1.11}}}})}));
  EXPECT_TRUE(moved.positions_changed);
  EXPECT_FALSE(row_of(moved.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
}

TEST_F(QuoteFixture, APositionBeingPartiallyClosedIsNotMarked) {
  // Set before the quote, because the hold is asked for while the quote is being worked on.
  held_ticket = 1;
  ASSERT_TRUE(
      slice(Json::array({quote_row(1, "EURUSD", 0, 0.05, 1.10000, {{"tp", 1.10500}})})).positions_changed);
  const GatewayStreamResult crossed = quote("EURUSD", {{"bid", 1.10600}});
  EXPECT_FALSE(crossed.positions_changed);
  // The hold keeps off the mark only: the row is still valued at the new bid, and its volume stays
  // as the broker gave it.
  EXPECT_TRUE(crossed.quote_pl_changed);
  EXPECT_FALSE(row_of(crossed.positions, 1)->contains(GATEWAY_QUOTE_CLOSING_FIELD));
  EXPECT_DOUBLE_EQ((*row_of(crossed.positions, 1))["volume"].get<double>(), 0.05);
  EXPECT_TRUE(traces.empty());
}

TEST_F(QuoteFixture, TheTradeMathIsAskedOncePerQuote) {
  // The rows carry no point values of their own, so the math has to come from the hook.
  eurusd_math = {{"point", 0.00001}, {"point_value_usd", 1.0}};
  Json rows = Json::array();
  for (long long t = 1; t <= 20; ++t) rows.push_back(quote_row(t, "EURUSD", 0, 0.10, 1.1));
  ASSERT_TRUE(slice(rows).positions_changed);
  const GatewayStreamResult valued = quote("EURUSD", {{"bid", 1.1001}});
  // Twenty rows of one symbol share a single lookup, and the snapshot before the quote asked for
  // none. The last row is then checked too: 10 points at 0.10 lots are 1.00.
  EXPECT_EQ(math_lookups, 1);
  EXPECT_DOUBLE_EQ((*row_of(valued.positions, 20))["profit"].get<double>(), 1.00);
}

}  // namespace gateway_stream_quote_test
}  // namespace vantrel
