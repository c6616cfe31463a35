/*
 * Opens market orders against a loopback relay and checks what the caller gets back, then tests
 * three of the rules behind that flow as plain tables. The fixture ties two callbacks to the
 * relay, one that sends order.create and one that fetches positions.list. A reply that already
 * describes the position ends the flow at once, while a bare retcode leads to polling the position
 * list until a row fits or the attempts run out. Each test scripts the relay first, then opens,
 * then compares the merged result and often the number of commands the relay saw.
 */
#include "application/trading_runtime/market_open.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "core/json.h"
#include "support/loopback_relay.h"
#include "trading/relay/relay_transport.h"

namespace vantrel {

using test::LoopbackRelay;
using test::LoopbackRelayReply;

namespace {

// Despite the name, type 1 makes the row a sell; the netting test uses that. A stop of 0 means the
// position has none.
Json buy_row(long long ticket, double price, double volume, double sl = 0, int magic = 0,
             const std::string& comment = "", int type = 0) {
  // The ticket doubles as the open time, so a higher ticket is also the newer position.
  return Json{{"ticket", ticket}, {"symbol", "EURUSD"}, {"type", type}, {"volume", volume},
              {"price_open", price}, {"sl", sl}, {"magic", magic}, {"comment", comment}, {"time", ticket}};
}

// The order and positions commands as a relay carries them, reduced to what
// the market-open flow reads.
MarketOrderSender relay_sender() {
  // Everything the order needs is taken from the MarketOrderSend, so the sender keeps no state and
  // can be made anew for each call.
  return [](const MarketOrderSend& order) -> Result<Json> {
    const Result<Json> reply = relay::relay_command_call(
        {order.host, order.port, order.session}, "order.create", {5, 5}, nullptr, [&](Json envelope) -> Result<Json> {
          envelope["symbol"] = order.symbol;
          envelope["order_type"] = order.order_type;
          envelope["volume"] = order.volume;
          // An unset stop or take profit is left out of the envelope altogether, which keeps "none
          // asked for" apart from a price of 0.
          if (order.sl) envelope["sl"] = *order.sl;
          if (order.tp) envelope["tp"] = *order.tp;
          envelope["comment"] = order.comment;
          return Result<Json>::success(std::move(envelope));
        });
    // A failure goes back untouched, so the relay's own message reaches the caller. On success
    // only the "data" member is passed on, as an empty object if the relay sent none.
    if (!reply.ok) return reply;
    return Result<Json>::success(reply.data.value("data", Json::object()));
  };
}

OpenPositionsFetcher relay_fetcher() {
  return [](const std::string& host, int port, const std::string& session, const std::string& symbol) -> Result<Json> {
    const Result<Json> reply = relay::relay_command_call(
        {host, port, session}, "positions.list", {5, 5}, nullptr, [&](Json envelope) -> Result<Json> {
          envelope["symbol"] = symbol;
          return Result<Json>::success(std::move(envelope));
        });
    if (!reply.ok) return reply;
    // A reply without data or positions reads as an empty list. The flow then sees "no position
    // yet" and polls on, where an error would be something else to handle.
    return Result<Json>::success(reply.data.value("data", Json::object()).value("positions", Json::array()));
  };
}

class MarketOpen : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no listening relay each test would fail for the wrong reason, so the fatal check stops
    // it here.
    ASSERT_TRUE(relay.listening());
    lookup.fetch = relay_fetcher();
    // The pause between two lists is counted and not slept, which keeps the polling tests fast and
    // lets them check how many pauses there were.
    lookup.sleep = [this](std::chrono::milliseconds) { pauses.fetch_add(1); };
  }

  // The relay answers order.create with `order` and every positions.list
  // with the rows `positions_at(n)` gives for the n-th list (from 1).
  void answer(Json order, std::function<Json(int)> positions_at) {
    // The counter sits behind a shared pointer so that copies of the handler go on counting
    // together. Each call of answer() makes a new one, so the list numbers start from 1 again.
    relay.set_answer([order, positions_at, lists = std::make_shared<std::atomic<int>>(0)](const Json& request) {
      if (request.value("cmd", "") == "order.create") return LoopbackRelayReply::ok(order);
      return LoopbackRelayReply::ok({{"positions", positions_at(lists->fetch_add(1) + 1)}});
    });
  }
  int commands(const std::string& cmd) const {
    int n = 0;
    for (const auto& r : relay.requests()) n += r.json.value("cmd", "") == cmd;
    return n;
  }
  // The symbol is passed in lower case while the rows and the expected results have "EURUSD", so
  // these tests also cover the upper-casing. The price is the one asked for and serves both as a
  // fallback value and in scoring rows.
  Result<Json> open(const std::string& side, double volume, std::optional<double> sl, std::string comment = "",
                    std::optional<double> price = 1.1) {
    MarketOpenRequest request{relay.host(), relay.port(), "s1", "eurusd", side, volume, std::move(comment), price, sl};
    return _open_market_position_and_apply_sl_static(request, relay_sender(), lookup);
  }

  LoopbackRelay relay;
  PositionLookupOptions lookup;
  std::atomic<int> pauses{0};
};

}  // namespace

TEST_F(MarketOpen, AReplyThatDescribesThePositionAsksNoPositions) {
  // Ticket, price, volume and type together make a full snapshot. The empty position list would
  // leave the result without a ticket if the flow relied on it.
  answer({{"position", 41}, {"price", 1.1002}, {"volume", 0.1}, {"type", 0}}, [](int) { return Json::array(); });
  const Result<Json> done = open("buy", 0.1, 1.095);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(commands("order.create"), 1);
  EXPECT_EQ(commands("positions.list"), 0);
  EXPECT_EQ(done.data.at("position"), 41);
  EXPECT_EQ(done.data.at("sl"), 1.095);  // filled from the request
  EXPECT_EQ(done.data.at("symbol"), "EURUSD");
}

TEST_F(MarketOpen, AQueuedAcknowledgementIsFilledFromTheRequestAndNotLookedUp) {
  // The reply carries neither ticket nor price. The flag alone stops the lookup, and a stop of 0
  // counts as missing, so the requested 1.105 replaces it.
  answer({{"local_meta_async_ack", true}, {"sl", 0}}, [](int) { return Json::array(); });
  const Result<Json> done = open("sell", 0.2, 1.105, "", 1.1);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(commands("positions.list"), 0);
  EXPECT_EQ(done.data.at("type"), 1);
  EXPECT_EQ(done.data.at("volume"), 0.2);
  EXPECT_EQ(done.data.at("price_open"), 1.1);
  EXPECT_EQ(done.data.at("sl"), 1.105);
}

TEST_F(MarketOpen, AFailedSendFailsAtOnceWithItsData) {
  relay.set_answer([](const Json&) {
    // The message sits inside the "error" object and is expected back as the plain error text.
    return LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "market closed"}}}});
  });
  const Result<Json> done = open("buy", 0.1, 1.095);
  EXPECT_FALSE(done.ok);
  EXPECT_EQ(done.error, "market closed");
  EXPECT_EQ(commands("positions.list"), 0);
}

TEST_F(MarketOpen, OverAnHttpRelayAtMostFourListsAreAsked) {
  answer({{"retcode", 10009}}, [](int) { return Json::array(); });
  // The 18 attempts allowed are cut to 4 because the relay is reached over HTTP; the weak-buys
  // test below gets all 5 of its attempts over the plain connection.
  lookup.max_attempts = 18;
  // The request is built by hand because open() uses the relay's host and port, while here the URL
  // takes the place of the host and the port is 0.
  MarketOpenRequest request{relay.http_url(), 0, "s1::desk", "EURUSD", "buy", 0.1, "", 1.1, 1.095};
  const Result<Json> done = _open_market_position_and_apply_sl_static(request, relay_sender(), lookup);
  ASSERT_TRUE(done.ok) << done.error;
  int lists = 0;
  for (const auto& r : relay.http().requests()) lists += r.body.find("positions.list") != std::string::npos;
  EXPECT_EQ(lists, 4);
  EXPECT_EQ(pauses.load(), 3);  // none after the last attempt
}

TEST_F(MarketOpen, TwoWeakBuysArePolledToTheEndAndAddNothing) {
  // Far from the asked price, volume and stop, no magic or comment: 0 points each.
  answer({{"retcode", 10009}},
         [](int) { return Json::array({buy_row(7, 1.3, 2.0), buy_row(8, 1.31, 3.0)}); });
  // Neither row stands out, so each list ends without a choice and all five attempts are used.
  lookup.max_attempts = 5;
  const Result<Json> done = open("buy", 0.1, 1.095);
  // The order itself went through, so the result is a success even though no position could be
  // tied to it. Guessing one of the two would hand the caller a stranger's ticket.
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(commands("positions.list"), 5);
  EXPECT_FALSE(done.data.contains("position"));
  EXPECT_FALSE(done.data.contains("ticket"));
}

TEST_F(MarketOpen, MagicAndCommentWinAgainstPrice) {
  answer({{"retcode", 10009}}, [](int) {
    return Json::array({buy_row(7, 1.1, 0.5),  // the asked price: 20 points
                        buy_row(9, 1.2, 0.7, 0, 2026, "Vantrel-magic|a1")});  // 12 + 20 points
  });
  // No stop is asked for, so it can't add points to either row. Ticket 9 wins by 32 to 20 although
  // its price is 0.1 away, and that is clear enough to end the search on the first list.
  const Result<Json> done = open("buy", 0.1, std::nullopt, "Vantrel-magic|a1");
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.data.at("position"), 9);
  EXPECT_EQ(done.data.at("magic"), 2026);
  EXPECT_EQ(commands("positions.list"), 1);
}

TEST_F(MarketOpen, ANettingAccountReportsTheOppositePositionAndSkipsTheStop) {
  // A buy of 0.10 against a held 0.30 sell; the reply names the sell's ticket.
  answer({{"retcode", 10009}, {"position", 555}},
         [](int) { return Json::array({buy_row(555, 1.1, 0.3, 1.12, 2026, "Vantrel-classic", 1)}); });
  // The stop at 1.095 belongs below a buy. The position that remains is a sell of 0.30, so
  // applying it there would be wrong; the result reports the held position and says that the stop
  // was skipped.
  const Result<Json> done = open("buy", 0.1, 1.095);
  ASSERT_TRUE(done.ok) << done.error;
  EXPECT_EQ(done.data.at("position"), 555);
  EXPECT_EQ(done.data.at("type"), 1);
  EXPECT_EQ(done.data.at("volume"), 0.3);
  EXPECT_EQ(done.data.at("_netting_position_direction_mismatch"), true);
  EXPECT_EQ(done.data.at("_requested_order_side"), "buy");
  EXPECT_EQ(done.data.at("_actual_position_side"), "sell");
  EXPECT_EQ(done.data.at("_sl_apply_skipped"), true);
  EXPECT_EQ(done.data.at("_sl_apply_error"), NETTING_SL_NOT_APPLIED_ERROR);

  // Without a stop asked for, the mismatch is reported and nothing skipped.
  const Result<Json> no_stop = open("buy", 0.1, std::nullopt);
  ASSERT_TRUE(no_stop.ok);
  EXPECT_EQ(no_stop.data.at("_netting_position_direction_mismatch"), true);
  EXPECT_FALSE(no_stop.data.contains("_sl_apply_skipped"));
}

TEST_F(MarketOpen, AnOlderBuyIsNotAdoptedTheNewOneIs) {
  // The account held buy 77 before the order; the new buy 78 shows up on the third list.
  answer({{"retcode", 10009}}, [](int n) {
    Json rows = Json::array({buy_row(77, 1.2, 1.0)});
    if (n >= 3) rows.push_back(buy_row(78, 1.25, 2.0));
    return rows;
  });
  // These are the tickets known before the order. Without them buy 77 would be the only candidate
  // on the first two lists.
  lookup.tickets_before = {77};
  const Result<Json> done = open("buy", 0.1, 1.095);
  ASSERT_TRUE(done.ok) << done.error;
  // Buy 78 is as far from the asked price and volume as 77 is. Being new is what sets it apart.
  EXPECT_EQ(done.data.at("position"), 78);
  EXPECT_EQ(commands("positions.list"), 3);

  // Alone and old, it is never taken.
  answer({{"retcode", 10009}}, [](int) { return Json::array({buy_row(77, 1.2, 1.0)}); });
  // The list of earlier tickets still holds 77 from above, so three attempts pass without a
  // candidate.
  lookup.max_attempts = 3;
  const Result<Json> alone = open("buy", 0.1, 1.095);
  EXPECT_FALSE(alone.data.contains("ticket"));
}

TEST(MarketOpenRules, SideFromLevels) {
  // The stop's place against a reference price gives the side: a stop below it means buy, above it
  // sell. The reference is the entry for "magic" and the market for other sources, or for "magic"
  // without an entry. So "parallel" with a stop of 1.09 and a market of 1.05 is a sell, although
  // its entry of 1.1 lies above the stop.
  struct Case {
    const char* source;
    std::optional<double> entry;
    double stop, market;
    const char* side;
    const char* error;
  } cases[] = {
      {"magic", 1.1, 1.1, 1.2, "", ENTRY_STOP_TOO_CLOSE_ERROR},
      {"magic", 1.1, 1.09, 1.05, "buy", ""},   // the entry, not the market, decides
      {" Magic ", 1.1, 1.11, 1.2, "sell", ""},
      {"magic", std::nullopt, 1.09, 1.1, "buy", ""},
      {"parallel", 1.1, 1.09, 1.05, "sell", ""},  // the entry is ignored
      {"classic", std::nullopt, 1.1, 1.1, "", STOP_TOO_CLOSE_TO_MARKET_ERROR},
      {"classic", std::nullopt, 0, 1.1, "", NO_VALID_MARKET_PRICE_ERROR},
      {"classic", std::nullopt, 1.1, 0, "", NO_VALID_MARKET_PRICE_ERROR},
  };
  for (const Case& c : cases) {
    // The last argument is the point size. A stop equal to the reference gives no side, and the
    // error then names which reference it was too close to.
    const MarketSide got = _risk_trade_market_side_from_levels(c.source, c.entry, c.stop, c.market, 0.00001);
    EXPECT_EQ(got.side, c.side) << c.source << " " << c.stop;
    EXPECT_EQ(got.error, c.error) << c.source << " " << c.stop;
  }
}

TEST(MarketOpenRules, DefaultTakeProfit) {
  const Json on = {{"default_tp_enabled", true}, {"default_tp_value", 2}};
  // Two R from 1.1 with the stop at 1.095 is 1.1 + 2 × 0.005 = 1.11, mirrored to 1.09 for a sell.
  // A stop at 1.09999999 gives 1.10000002, which five digits round to 1.1, and a take profit on
  // the entry is no take profit.
  struct Case {
    double entry, stop;
    const char* side;
    Json settings;
    std::optional<double> tp;
  } cases[] = {
      {1.1, 1.095, "buy", on, 1.11},
      {1.1, 1.105, "SELL", on, 1.09},
      {1.1, 1.095, "buy", {{"default_tp_enabled", true}, {"default_tp_value", 0}}, std::nullopt},
      {1.1, 1.095, "buy", {{"default_tp_enabled", false}, {"default_tp_value", 2}}, std::nullopt},
      {1.1, 1.1, "buy", on, std::nullopt},
      {1.1, 1.095, "flat", on, std::nullopt},
      {1.1, 1.09999999, "buy", on, std::nullopt},  // rounds back onto the entry
  };
  for (const Case& c : cases) {
    const std::optional<double> tp = _risk_trade_default_tp_price(c.entry, c.stop, c.side, 5, 0.00001, c.settings);
    // The presence has to match before the value is read, since both optionals are dereferenced
    // below.
    ASSERT_EQ(tp.has_value(), c.tp.has_value()) << c.side << " " << c.settings.dump();
    if (tp) { EXPECT_NEAR(*tp, *c.tp, 1e-12); }
  }
}

TEST(MarketOpenRules, LivePositionSnapshot) {
  struct Case {
    Json result;
    bool live;
  };
  // This is the smallest full snapshot: a ticket, a price, a volume and a side. The cases below
  // change one member at a time or spell the same facts with other keys.
  const Json base = {{"position", 123}, {"price_open", 1.1}, {"volume", 0.1}, {"side", "Long"}};
  const auto with = [&base](const char* key, Json value) {
    Json out = base;
    out[key] = std::move(value);
    return out;
  };
  // Volume and price count by being other than zero, so negative values pass and 0 or null fail.
  // Only the types 0 and 1 are positions; 2 is a pending order. Text is accepted for the volume,
  // and the side is read without regard to case or blanks. An array fails even when it holds a
  // good snapshot.
  const Case cases[] = {
      {base, true},
      {with("volume", 0), false},
      {with("volume", -0.1), true},
      {with("price_open", -1.1), true},
      {with("price_open", nullptr), false},
      {with("price", 1.2), true},
      {with("side", "flat"), false},
      {Json{{"position", 5}, {"price", 1.0}, {"volume", 1.0}, {"type", 1}}, true},
      {Json{{"position", 5}, {"price", 1.0}, {"volume", 1.0}, {"type", 2}}, false},
      {Json{{"ticket", 9}, {"price_current", 2.0}, {"volume", "0.2"}, {"type", 0}}, true},
      {Json{{"ticket", 9}, {"price", 2.0}, {"volume", 0.2}, {"type_name", " SHORT "}}, true},
      {with("position", 0), false},
      {Json::array({base}), false},
  };
  for (const Case& c : cases) EXPECT_EQ(_order_result_has_live_position_snapshot(c.result), c.live) << c.result.dump();
}

}  // namespace vantrel
