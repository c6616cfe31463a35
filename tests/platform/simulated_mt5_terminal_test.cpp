// The simulated terminal as a terminal: what it accepts it lists, pending
// orders, stops and targets are filled when the quote crosses them, its
// market moves with the injected clock alike on every run, and a scenario
// file that changes is read again.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/json.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/test_files.h"

namespace vantrel {
namespace platform_simulated_terminal_test {

constexpr qint64 kStartMs = 1'765'843'200'000;  // a midnight, UTC
constexpr qint64 kStartS = kStartMs / 1000;
// The broker's clock runs two hours ahead of UTC. Times in rows and ticks are on that clock, so
// expected values are built from kBrokerStartS or by adding this offset.
constexpr qint64 kOffsetS = 7200;
constexpr qint64 kBrokerStartS = kStartS + kOffsetS;
constexpr qint64 kM1 = 1;
constexpr qint64 kH1 = 16385;

// The login and server are the ones the fixtures pass to initialize(). The account starts flat, so
// every later difference from 1000 comes from a deal or an open position.
Json account() {
  return Json{{"login", 7},       {"server", "Sim"}, {"currency", "USD"},     {"balance", 1000.0},
              {"equity", 1000.0}, {"margin", 0.0},   {"margin_free", 1000.0}, {"profit", 0.0}};
}

// One step of 0.00001 is worth 1.0 for a volume of 1. Profits in these tests are therefore the
// price difference in steps times the volume: 20 steps at 0.1 make 2.0.
Json eurusd() {
  return Json{{"name", "EURUSD"},
              {"digits", 5},
              {"point", 0.00001},
              {"trade_tick_size", 0.00001},
              {"trade_tick_value", 1.0}};
}

// A closed market: the quote moves only when the test sets it.
Json fixed_scenario() {
  return Json{{"broker_utc_offset_seconds", kOffsetS},
              {"accounts", Json::array({account()})},
              {"symbols", Json::array({eurusd()})},
              {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.1002}, {"last", 0.0}}}}},
              {"constants", Json{{"TIMEFRAME_M1", kM1}, {"TIMEFRAME_H1", kH1}}}};
}

// Fixed ticks are taken out and a market is put in, which gives a new quote every 1000 ms. The
// spread of 12 points makes the ask 0.00012 higher than the bid.
Json moving_scenario() {
  Json scenario = fixed_scenario();
  scenario.erase("ticks");
  scenario["market"] = Json{
      {"tick_ms", 1000},
      {"symbols", Json{{"EURUSD", Json{{"price", 1.085}, {"spread_points", 12}, {"swing_points", 100}}}}}};
  return scenario;
}

Json quote(double bid, double ask) {
  return Json{{"bid", bid}, {"ask", ask}, {"last", 0.0}};
}

// Type 0 buys and type 1 sells. The price is left at 0.0, and the terminal fills at its own quote.
Json market(int type, double volume, double sl = 0.0, double tp = 0.0) {
  return Json{{"action", 1},       {"symbol", "EURUSD"},
              {"volume", volume},  {"type", type},
              {"price", 0.0},      {"sl", sl},
              {"tp", tp},          {"deviation", 20},
              {"magic", 20260614}, {"comment", "Vantrel-magic"},
              {"type_filling", 2}};
}
// A close is a deal in the opposite direction that names its position, so a buy is closed with
// type 1. A volume below the held one closes a part.
Json close(qint64 position, double volume, int type) {
  return Json{{"action", 1},
              {"symbol", "EURUSD"},
              {"volume", volume},
              {"type", type},
              {"position", position},
              {"magic", 20260614},
              {"comment", "Vantrel Darid-Izor close"}};
}
// Replaces both levels of an open position at once, so a level that should stay has to be passed
// again.
Json stops(qint64 position, double sl, double tp) {
  return Json{{"action", 6}, {"symbol", "EURUSD"}, {"position", position}, {"sl", sl}, {"tp", tp}};
}
// Types 2 and 3 are the buy and sell limit, 4 and 5 the buy and sell stop. Here the price is the
// order's own and decides when it fills.
Json pending(int type, double price, double sl = 0.0, double tp = 0.0) {
  return Json{{"action", 5},    {"symbol", "EURUSD"}, {"volume", 0.2},
              {"type", type},   {"price", price},     {"sl", sl},
              {"tp", tp},       {"magic", 20260614},  {"comment", "Vantrel-KELM:magic_0a1b2c3d4e"},
              {"type_time", 0}, {"type_filling", 2}};
}
// Besides the price this sends fixed levels, 1.09 and 1.12, whatever the order had before.
Json change(qint64 order, double price) {
  return Json{{"action", 7}, {"order", order}, {"price", price}, {"sl", 1.09}, {"tp", 1.12}};
}
Json removal(qint64 order) {
  return Json{{"action", 8}, {"order", order}};
}

class TerminalBook : public ::testing::Test {
 protected:
  // Attaches to the account before a test sends anything. Failing here stops the test, as the
  // replies that follow would mean nothing.
  void SetUp() override { ASSERT_TRUE(terminal_.initialize({"terminal64.exe", 7, "Sim", 1000})); }
  Json send(const Json& request) { return terminal_.order_send(request); }
  Json positions() { return terminal_.positions_get({}); }
  Json orders() { return terminal_.orders_get({}); }
  // The upper bound lies far beyond the broker times used here, so the whole history comes back.
  Json deals() { return terminal_.history_deals_get(0, 4'000'000'000, ""); }
  void at(double bid, double ask) { terminal_.set_tick("EURUSD", quote(bid, ask)); }

  // The clock is declared before the terminal that is built on it, so it is constructed first and
  // destroyed last.
  ManualClock clock_{kStartMs};
  SimulatedMt5Terminal terminal_{fixed_scenario(), clock_};
};

// Follows one position through opening, a moved quote, a partial close, new stops and the final
// close, then an order through placing, change and removal. The steps build on each other:
// tickets, balance and deal counts carry over from one to the next.
TEST_F(TerminalBook, WhatItAcceptsItListsAndEachChangeShows) {
  Json reply = send(market(0, 0.1, 1.09, 1.12));
  EXPECT_EQ(reply,
            (Json{{"retcode", 10009}, {"comment", "Request executed"}, {"order", 500001}, {"deal", 500001}}));
  ASSERT_EQ(positions().size(), 1u);
  Json row = positions()[0];
  EXPECT_EQ(row["ticket"], 500001);
  EXPECT_EQ(row["identifier"], 500001);
  EXPECT_EQ(row["type"], 0);
  EXPECT_EQ(row["price_open"], 1.1002) << "a buy opens at the ask";
  EXPECT_EQ(row["price_current"], 1.1);
  // Opened at the ask 1.1002 and valued at the bid 1.1, the position starts 20 steps down: 20
  // times 0.1 is a loss of 2.0, and the equity is 998.
  EXPECT_DOUBLE_EQ(row["profit"].get<double>(), -2.0);
  EXPECT_EQ(row["sl"], 1.09);
  EXPECT_EQ(row["tp"], 1.12);
  EXPECT_EQ(row["comment"], "Vantrel-magic");
  EXPECT_EQ(row["magic"], 20260614);
  EXPECT_EQ(row["time"], kBrokerStartS) << "on the broker clock";
  EXPECT_EQ(terminal_.positions_get({"", 500001}).size(), 1u);
  EXPECT_TRUE(terminal_.positions_get({"XAUUSD", {}}).empty());
  ASSERT_EQ(deals().size(), 1u);
  EXPECT_EQ(deals()[0]["entry"], 0);
  EXPECT_EQ(deals()[0]["position_id"], 500001);
  EXPECT_EQ(deals()[0]["price"], 1.1002);
  EXPECT_EQ(deals()[0]["time"], kBrokerStartS);
  EXPECT_EQ(terminal_.account_info()["equity"], 998.0);

  at(1.101, 1.1012);
  // The bid of 1.101 is 80 steps above the opening price, so 0.1 earns 8.0. The balance does not
  // change until something is closed.
  EXPECT_DOUBLE_EQ(positions()[0]["profit"].get<double>(), 8.0);
  EXPECT_EQ(positions()[0]["price_current"], 1.101);
  EXPECT_EQ(terminal_.account_info()["equity"], 1008.0);

  clock_.advance_ms(60'000);
  // Closing 0.04 of 0.1 at 80 steps books 3.2 into the balance. The remaining 0.06 still shows
  // 4.8, so the equity stays at 1008 across the close.
  reply = send(close(500001, 0.04, 1));
  EXPECT_EQ(reply["retcode"], 10009);
  EXPECT_EQ(reply["order"], 500002);
  EXPECT_EQ(positions()[0]["volume"], 0.06) << "a part closed";
  EXPECT_EQ(positions()[0]["ticket"], 500001);
  ASSERT_EQ(deals().size(), 2u);
  EXPECT_EQ(deals()[1]["entry"], 1);
  EXPECT_EQ(deals()[1]["volume"], 0.04);
  EXPECT_DOUBLE_EQ(deals()[1]["profit"].get<double>(), 3.2);
  EXPECT_EQ(deals()[1]["time"], kBrokerStartS + 60);
  Json figures = terminal_.account_info();
  EXPECT_EQ(figures["balance"], 1003.2);
  EXPECT_EQ(figures["equity"], 1008.0);
  EXPECT_EQ(figures["profit"], 4.8);

  EXPECT_EQ(send(stops(500001, 1.095, 1.13))["retcode"], 10009);
  EXPECT_EQ(positions()[0]["sl"], 1.095);
  EXPECT_EQ(positions()[0]["tp"], 1.13);
  // The clock was moved by a minute before the close, so the time of the update can be told from
  // the opening time.
  EXPECT_EQ(positions()[0]["time_update"], kBrokerStartS + 60);

  EXPECT_EQ(send(close(500001, 0.06, 1))["retcode"], 10009);
  EXPECT_TRUE(positions().empty());
  EXPECT_EQ(deals().size(), 3u);
  // The remaining 4.8 joins the 1003.2, and balance and equity meet at 1008.
  EXPECT_EQ(terminal_.account_info()["balance"], 1008.0);

  // The number 500004 shows what uses up a ticket: the opening and the two closes took one each,
  // the change of stops took none. The deal is 0 because nothing has been filled yet.
  reply = send(pending(2, 1.1, 1.09, 1.12));
  EXPECT_EQ(reply,
            (Json{{"retcode", 10009}, {"comment", "Request executed"}, {"order", 500004}, {"deal", 0}}));
  ASSERT_EQ(orders().size(), 1u);
  row = orders()[0];
  EXPECT_EQ(row["ticket"], 500004);
  EXPECT_EQ(row["type"], 2);
  EXPECT_EQ(row["price_open"], 1.1);
  EXPECT_EQ(row["volume_current"], 0.2);
  EXPECT_EQ(row["time_setup"], kBrokerStartS + 60);
  EXPECT_EQ(row["comment"], "Vantrel-KELM:magic_0a1b2c3d4e");
  // The new price of 1.0995 is still below the ask of 1.1012, so the order keeps waiting and can
  // be removed afterwards.
  EXPECT_EQ(send(change(500004, 1.0995))["retcode"], 10009);
  EXPECT_EQ(orders()[0]["price_open"], 1.0995);
  EXPECT_EQ(send(removal(500004))["retcode"], 10009);
  EXPECT_TRUE(orders().empty());
  EXPECT_EQ(deals().size(), 3u) << "orders make no deals";
}

TEST_F(TerminalBook, RefusedRequestsLeaveTheBookAsItWas) {
  ASSERT_EQ(send(market(0, 0.1))["order"], 500001);
  ASSERT_EQ(send(pending(2, 1.09))["order"], 500002);
  // A copy of everything a request could touch, taken once there is a position and an order to
  // refer to. Comparing it whole after each refusal also catches side effects nobody thought to
  // list.
  const Json book = Json::array({positions(), orders(), deals(), terminal_.account_info()});
  struct Case {
    const char* what;
    Json request;
    qint64 retcode;
  };
  // The request is otherwise a valid market order; the scenario's catalog has EURUSD alone.
  Json unknown_symbol = market(0, 0.1);
  unknown_symbol["symbol"] = "GBPUSD";
  Json stop_limit = pending(6, 1.09);
  // The price cases rest on the fixed quote of 1.1 and 1.1002. A buy limit at 1.2 or a sell stop
  // at 1.2 would be due at once, and so would moving the waiting buy limit there, hence 10015 for
  // all three.
  for (const Case& c :
       {Case{"a close of an unknown position", close(999, 0.1, 1), 10036},
        Case{"a close of more than is held", close(500001, 0.5, 1), 10014},
        Case{"a change of an unknown position", stops(999, 1.0, 1.2), 10036},
        Case{"a market order of no volume", market(0, 0.0), 10014},
        Case{"a symbol the catalog lacks", unknown_symbol, 10013},
        Case{"a buy limit above the ask", pending(2, 1.2), 10015},
        Case{"a sell stop above the bid", pending(5, 1.2), 10015}, Case{"a stop limit", stop_limit, 10013},
        Case{"a change of an unknown order", change(999, 1.08), 10013},
        Case{"a change that would be due at once", change(500002, 1.2), 10015},
        Case{"a removal of an unknown order", removal(999), 10013},
        Case{"an unknown action", Json{{"action", 99}}, 10013}}) {
    // The code tells the causes apart: 10036 for a missing position, 10014 for the volume, 10015
    // for the price, and 10013 for the other requests that cannot be carried out.
    EXPECT_EQ(send(c.request)["retcode"], c.retcode) << c.what;
    EXPECT_EQ(Json::array({positions(), orders(), deals(), terminal_.account_info()}), book) << c.what;
  }

  Json scenario = fixed_scenario();
  // Trading switched off does not hinder attaching or reading. It shows in the reply to an order,
  // 10027, and in the empty list of positions.
  scenario["terminal"] = Json{{"trade_allowed", false}};
  SimulatedMt5Terminal off(scenario, clock_);
  ASSERT_TRUE(off.initialize({"terminal64.exe", 7, "Sim", 1000}));
  EXPECT_EQ(off.order_send(market(0, 0.1))["retcode"], 10027);
  EXPECT_TRUE(off.positions_get({}).empty());
}

TEST_F(TerminalBook, APendingOrderFillsAtItsPriceWhenTheQuoteCrossesIt) {
  struct Case {
    const char* kind;
    int type;
    double price;
    Json short_of;  // a move toward the price that does not reach it
    Json across;
    int position_type;
  };
  for (const Case& c : {Case{"buy limit", 2, 1.099, quote(1.0995, 1.0997), quote(1.0985, 1.0987), 0},
                        Case{"sell limit", 3, 1.101, quote(1.1005, 1.1007), quote(1.1012, 1.1014), 1},
                        Case{"buy stop", 4, 1.101, quote(1.1005, 1.1007), quote(1.1009, 1.1011), 0},
                        Case{"sell stop", 5, 1.099, quote(1.0995, 1.0997), quote(1.0989, 1.0991), 1}}) {
    // A fresh terminal for each kind keeps tickets and history apart. The clock is shared and runs
    // on from case to case, so the expected time is read from it.
    SimulatedMt5Terminal terminal(fixed_scenario(), clock_);
    ASSERT_TRUE(terminal.initialize({"terminal64.exe", 7, "Sim", 1000}));
    // The levels 1.05 and 1.15 lie outside every quote used here, so the filled position is not
    // closed again before it is looked at.
    const qint64 order = terminal.order_send(pending(c.type, c.price, 1.05, 1.15))["order"].get<qint64>();
    terminal.set_tick("EURUSD", c.short_of);
    EXPECT_EQ(terminal.orders_get({}).size(), 1u) << c.kind;
    EXPECT_TRUE(terminal.positions_get({}).empty()) << c.kind;
    // Half a minute between placing and filling makes sure that the position carries the time of
    // the fill and not that of the order.
    clock_.advance_ms(30'000);
    terminal.set_tick("EURUSD", c.across);
    EXPECT_TRUE(terminal.orders_get({}).empty()) << c.kind;
    const Json opened = terminal.positions_get({});
    ASSERT_EQ(opened.size(), 1u) << c.kind;
    // The position takes over the ticket of the order it came from, so a caller can follow it by
    // the number it got when placing.
    EXPECT_EQ(opened[0]["ticket"], order) << c.kind;
    EXPECT_EQ(opened[0]["type"], c.position_type) << c.kind;
    EXPECT_EQ(opened[0]["price_open"], c.price) << c.kind << ": at its price, not the quote's";
    EXPECT_EQ(opened[0]["volume"], 0.2) << c.kind;
    EXPECT_EQ(opened[0]["sl"], 1.05) << c.kind;
    EXPECT_EQ(opened[0]["comment"], "Vantrel-KELM:magic_0a1b2c3d4e") << c.kind;
    EXPECT_EQ(opened[0]["magic"], 20260614) << c.kind;
    EXPECT_EQ(opened[0]["time"], clock_.wall_ms() / 1000 + kOffsetS) << c.kind;
    const Json entry = terminal.history_deals_get(0, 4'000'000'000, "");
    ASSERT_EQ(entry.size(), 1u) << c.kind;
    EXPECT_EQ(entry[0]["order"], order) << c.kind;
    EXPECT_EQ(entry[0]["price"], c.price) << c.kind;
  }
}

// A buy leaves at the bid and a sell at the ask. The sell's stop at 1.105 is hit by the ask of
// 1.1051 although the bid is 1.1049, and the sell's target is hit by an ask equal to it, so
// touching the level is enough.
TEST_F(TerminalBook, StopsAndTargetsCloseAtTheirLevelWhenTheQuoteCrossesThem) {
  struct Case {
    const char* what;
    int type;
    Json across;
    double level;
    qint64 reason;
    const char* comment;
  };
  for (const Case& c : {Case{"a buy's stop", 0, quote(1.0949, 1.0951), 1.095, 4, "[sl 1.09500]"},
                        Case{"a buy's target", 0, quote(1.1051, 1.1053), 1.105, 5, "[tp 1.10500]"},
                        Case{"a sell's stop", 1, quote(1.1049, 1.1051), 1.105, 4, "[sl 1.10500]"},
                        Case{"a sell's target", 1, quote(1.0948, 1.095), 1.095, 5, "[tp 1.09500]"}}) {
    SimulatedMt5Terminal terminal(fixed_scenario(), clock_);
    ASSERT_TRUE(terminal.initialize({"terminal64.exe", 7, "Sim", 1000}));
    const bool buy = c.type == 0;
    // For a sell the two levels change places: the stop lies above the opening price and the
    // target below it.
    const Json opened = terminal.order_send(market(c.type, 0.1, buy ? 1.095 : 1.105, buy ? 1.105 : 1.095));
    const double open = buy ? 1.1002 : 1.1;
    terminal.set_tick("EURUSD", c.across);
    EXPECT_TRUE(terminal.positions_get({}).empty()) << c.what;
    const Json exits = terminal.history_deals_get(0, 4'000'000'000, "");
    // The first deal is the entry and the second the exit that the quote caused; the test sent no
    // request for it.
    ASSERT_EQ(exits.size(), 2u) << c.what;
    const Json& exit = exits[1];
    EXPECT_EQ(exit["position_id"], opened["order"]) << c.what;
    EXPECT_EQ(exit["price"], c.level) << c.what;
    EXPECT_EQ(exit["reason"], c.reason) << c.what;
    EXPECT_EQ(exit["comment"], c.comment) << c.what;
    // For the buy's stop this is 1.095 - 1.1002, or -520 steps, times 0.1: a loss of 52.00.
    // Rounding to cents removes what the division of doubles leaves over.
    const double expected = std::round((buy ? c.level - open : open - c.level) / 0.00001 * 0.1 * 100) / 100;
    EXPECT_NEAR(exit["profit"].get<double>(), expected, 1e-9) << c.what;
    EXPECT_NEAR(terminal.account_info()["balance"].get<double>(), 1000.0 + expected, 1e-9) << c.what;
  }

  // A row given already past its stop waits until the quote crosses it.
  terminal_.set_positions(Json::array({Json{{"ticket", 42},
                                            {"symbol", "EURUSD"},
                                            {"type", 0},
                                            {"volume", 0.1},
                                            {"price_open", 1.2},
                                            {"sl", 1.15},
                                            {"profit", -99.0}}}));
  // The bid is 1.1, below the stop of 1.15, and yet the position is still there.
  EXPECT_EQ(positions().size(), 1u);
  EXPECT_EQ(positions()[0]["profit"], -99.0) << "its figures as given until its quote moves";
  // Brings the bid above the stop, so that a later fall can cross it. The profit is now worked out
  // anew: 1.16 is 4000 steps below 1.2, which at 0.1 makes -400.
  at(1.16, 1.1602);
  EXPECT_DOUBLE_EQ(positions()[0]["profit"].get<double>(), -400.0);
  at(1.149, 1.1492);
  EXPECT_TRUE(positions().empty());
  // The bid had already gone down to 1.149, but the deal is booked at the stop's own level.
  EXPECT_EQ(deals().back()["price"], 1.15);
}

// ---- the moving market

class MovingMarket : public ::testing::Test {
 protected:
  // Static so that tests can attach further terminals too. An ASSERT needs a function returning
  // void, and when it fails it leaves this helper but not the test that called it.
  static void attach(SimulatedMt5Terminal& terminal) {
    ASSERT_TRUE(terminal.initialize({"terminal64.exe", 7, "Sim", 1000}));
  }
  void SetUp() override { attach(terminal_); }

  ManualClock clock_{kStartMs};
  SimulatedMt5Terminal terminal_{moving_scenario(), clock_};
};

TEST_F(MovingMarket, QuotesMoveWithTheClockAndEveryRunSeesTheSame) {
  Json tick = terminal_.symbol_info_tick("EURUSD");
  EXPECT_EQ(tick["bid"], 1.085) << "the described price holds at the start";
  // The described price is the bid, and the spread of 12 points comes on top of it.
  EXPECT_EQ(tick["ask"], 1.08512);
  EXPECT_EQ(tick["time_msc"], kStartMs + kOffsetS * 1000);

  // The second terminal has a clock of its own, so it can stay at the start while the first one is
  // stepped.
  ManualClock other_clock{kStartMs};
  SimulatedMt5Terminal other(moving_scenario(), other_clock);
  attach(other);
  std::set<double> bids;
  // One terminal is asked after every second, the other once after a single jump of ten minutes.
  // Equal ticks mean that the quote follows from the scenario and the clock, not from how often it
  // was asked for.
  for (int second = 1; second <= 600; ++second) {
    clock_.advance_ms(1000);
    tick = terminal_.symbol_info_tick("EURUSD");
    bids.insert(tick["bid"].get<double>());
    EXPECT_NEAR(tick["ask"].get<double>() - tick["bid"].get<double>(), 0.00012, 1e-9);
  }
  EXPECT_GT(bids.size(), 20u) << "the quote moves";
  // The band of 0.01 is 1000 points, ten times the swing the scenario names, so the check catches
  // a drifting price without fixing its exact path.
  EXPECT_LT(*bids.rbegin() - *bids.begin(), 0.01) << "within a band around its price";
  EXPECT_EQ(tick["time_msc"], kStartMs + 600'000 + kOffsetS * 1000);
  other_clock.advance_ms(600'000);
  EXPECT_EQ(other.symbol_info_tick("EURUSD"), tick) << "one jump of the clock sees what the steps saw";
  // Less than the 1000 ms between ticks, so the whole tick must be the same, its time included.
  clock_.advance_ms(400);
  EXPECT_EQ(terminal_.symbol_info_tick("EURUSD"), tick) << "a quote holds until the next tick";
}

TEST_F(MovingMarket, BarsReachTheFormingOneAndHistoryStaysAsItWas) {
  // Two and a half minutes in, the bars starting at 0 and 60 seconds are complete and the one
  // starting at 120 is still forming.
  clock_.advance_ms(150'500);
  const Json tick = terminal_.symbol_info_tick("EURUSD");
  // Position 0 is the forming bar and counting goes back from there, but the rows come oldest
  // first, so it is the last of the three.
  const Json last = terminal_.copy_rates_from_pos("EURUSD", kM1, 0, 3);
  ASSERT_EQ(last.size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const Json& bar = last[static_cast<std::size_t>(i)];
    EXPECT_EQ(bar["time"], kBrokerStartS + 60 * i) << "aligned on the broker clock";
    EXPECT_LE(bar["low"].get<double>(), std::min(bar["open"].get<double>(), bar["close"].get<double>()));
    EXPECT_GE(bar["high"].get<double>(), std::max(bar["open"].get<double>(), bar["close"].get<double>()));
    EXPECT_EQ(bar["spread"], 12);
  }
  EXPECT_EQ(last[2]["close"], tick["bid"]) << "the forming bar closes at the quote";
  EXPECT_EQ(last[1]["close"], terminal_.copy_rates_from_pos("EURUSD", kM1, 1, 1)[0]["close"]);
  // Asks for more bars than there are and gets what exists: 43200 for the thirty days before the
  // start plus the three since.
  const Json history = terminal_.copy_rates_from_pos("EURUSD", kM1, 0, 250'000);
  EXPECT_EQ(history.size(), 30u * 1440 + 3) << "thirty days before the start";
  const Json hour = terminal_.copy_rates_from_pos("EURUSD", kH1, 0, 1);
  ASSERT_EQ(hour.size(), 1u);
  EXPECT_EQ(hour[0]["time"], kBrokerStartS);
  EXPECT_EQ(hour[0]["close"], tick["bid"]);

  clock_.advance_ms(7'200'000);
  const Json later = terminal_.copy_rates_from_pos("EURUSD", kM1, 0, 30 * 1440 + 123);
  // Two hours add 120 one-minute bars, and the request was made large enough to reach back to the
  // same first bar. That is why equal indexes below mean the same minute.
  ASSERT_EQ(later.size(), history.size() + 120);
  // The last bar of the earlier reading is left out, since it was still forming then and may have
  // changed.
  for (std::size_t i = 0; i + 1 < history.size(); ++i)
    ASSERT_EQ(later[i], history[i]) << "bar " << i << " changed with the clock";
  EXPECT_EQ(terminal_.copy_rates_from_pos("EURUSD", kH1, 0, 1)[0]["time"], kBrokerStartS + 7200);

  // Bars the scenario lists come first; the market's follow the last of them.
  terminal_.set_rates(
      "EURUSD", kH1,
      Json::array(
          {Json{{"time", kStartS - 7200}, {"open", 1.08}, {"high", 1.09}, {"low", 1.07}, {"close", 1.0849}},
           Json{{"time", kStartS - 3600},
                {"open", 1.0849},
                {"high", 1.09},
                {"low", 1.08},
                {"close", 1.085}}}));
  const Json hours = terminal_.copy_rates_from_pos("EURUSD", kH1, 0, 10);
  // Two listed bars plus the hours starting at 0, 3600 and 7200 seconds, the last one forming. The
  // listed bars replace the thirty days of history for this timeframe, and their times, given in
  // UTC, come back on the broker clock.
  ASSERT_EQ(hours.size(), 5u);
  EXPECT_EQ(hours[1]["close"], 1.085);
  for (std::size_t i = 0; i < hours.size(); ++i)
    EXPECT_EQ(hours[i]["time"], kBrokerStartS - 7200 + 3600 * static_cast<qint64>(i));
}

TEST_F(MovingMarket, ALimitFillsOnTheTickThatCrossesItWhateverTheCallsBetween) {
  const double ask = terminal_.symbol_info_tick("EURUSD")["ask"].get<double>();
  // Sets the limit 30 points under the ask, rounded to five digits so that it is a price the
  // symbol can have.
  const double price = std::round((ask - 0.0003) * 100000) / 100000;
  ManualClock jump_clock{kStartMs};
  SimulatedMt5Terminal jumping(moving_scenario(), jump_clock);
  attach(jumping);
  ASSERT_EQ(terminal_.order_send(pending(2, price, price - 0.05))["retcode"], 10009);
  // The same order goes to a terminal whose clock stays put for now. Its stop is 0.05 away, too
  // far to interfere with the fill.
  ASSERT_EQ(jumping.order_send(pending(2, price, price - 0.05))["retcode"], 10009);

  qint64 waited_s = 0;
  // Asking for the positions each second lets the terminal catch up with the clock. The cap of
  // four hours turns an order that does not fill into a failure instead of an endless loop.
  while (terminal_.positions_get({}).empty() && waited_s < 4 * 3600) {
    clock_.advance_ms(1000);
    ++waited_s;
  }
  const Json filled = terminal_.positions_get({});
  ASSERT_EQ(filled.size(), 1u) << "no fill in four hours";
  EXPECT_EQ(filled[0]["price_open"], price);
  // The row's time is on the broker clock, so the offset is taken off before comparing with the
  // injected one.
  const qint64 fill_ms = filled[0]["time_msc"].get<qint64>() - kOffsetS * 1000;
  EXPECT_EQ(fill_ms, clock_.wall_ms()) << "filled on the tick of the call that saw it";

  // The quotes around it, read afresh: the ask came down through the price.
  ManualClock reading_clock{kStartMs};
  SimulatedMt5Terminal reading(moving_scenario(), reading_clock);
  attach(reading);
  // Looks one tick before the fill and then at the fill itself: the ask must be above the limit
  // first and at or below it after.
  reading_clock.set_wall_ms(fill_ms - 1000);
  EXPECT_GT(reading.symbol_info_tick("EURUSD")["ask"].get<double>(), price);
  reading_clock.set_wall_ms(fill_ms);
  EXPECT_LE(reading.symbol_info_tick("EURUSD")["ask"].get<double>(), price);

  // Jumps an hour past the fill in one go. The position must still carry the time and price of the
  // tick that crossed the limit, not those of the late call.
  jump_clock.advance_ms(waited_s * 1000 + 3'600'000);
  const Json jumped = jumping.positions_get({});
  ASSERT_EQ(jumped.size(), 1u);
  for (const char* key : {"ticket", "time", "time_msc", "price_open", "volume", "sl"})
    EXPECT_EQ(jumped[0][key], filled[0][key]) << key;
  EXPECT_EQ(jumping.history_deals_get(0, 4'000'000'000, "")[0]["time_msc"],
            terminal_.history_deals_get(0, 4'000'000'000, "")[0]["time_msc"]);
}

// ---- a scenario file read again

class ScenarioFile : public ::testing::Test {
 protected:
  // Only settles the path. No file exists yet, which the test uses to see that loading without one
  // gives a null pointer.
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    path_ = dir_.filePath(QStringLiteral("terminal.json"));
  }
  // Each writing carries a later time, as an editor's save does.
  void write(const Json& scenario) {
    ASSERT_TRUE(test::write_file(path_, QByteArray::fromStdString(dump_pretty(scenario))));
    set_time();
  }
  void write_text(const QByteArray& text) {
    ASSERT_TRUE(test::write_file(path_, text));
    set_time();
  }
  void set_time() {
    QFile file(path_);
    // Qt sets file times on an open file, and ReadWrite opens it without cutting off what was just
    // written.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    // The counter grows with every writing, so the times differ by a whole second however quickly
    // the test runs.
    ASSERT_TRUE(file.setFileTime(QDateTime::fromMSecsSinceEpoch(kStartMs + 1000 * ++writes_),
                                 QFileDevice::FileModificationTime));
  }
  // The tickets 700001 and 800001 lie apart from those the terminal hands out itself, which start
  // at 500001, so it is plain which rows came from the file.
  static Json first() {
    Json scenario = moving_scenario();
    scenario["positions"] = Json::array({Json{{"ticket", 700001},
                                              {"symbol", "EURUSD"},
                                              {"type", 0},
                                              {"volume", 0.1},
                                              {"price_open", 1.08},
                                              {"profit", 50.0}}});
    scenario["orders"] = Json::array({Json{{"ticket", 800001},
                                           {"symbol", "EURUSD"},
                                           {"type", 2},
                                           {"volume_current", 0.1},
                                           {"price_open", 1.07}}});
    return scenario;
  }

  QTemporaryDir dir_;
  QString path_;
  int writes_ = 0;
  ManualClock clock_{kStartMs};
};

TEST_F(ScenarioFile, AChangeIsReadAgainAndWhatTheTerminalAcceptedStays) {
  EXPECT_EQ(SimulatedMt5Terminal::from_file(path_, clock_), nullptr) << "no file";
  write(first());
  const auto terminal = SimulatedMt5Terminal::from_file(path_, clock_);
  ASSERT_NE(terminal, nullptr);
  ASSERT_TRUE(terminal->initialize({"terminal64.exe", 7, "Sim", 1000}));
  // This position exists only in the terminal and not in the file, so it shows whether a new
  // reading keeps what was accepted.
  ASSERT_EQ(terminal->order_send(market(0, 0.1))["order"], 500001);
  clock_.advance_ms(60'000);
  const Json bars_before = terminal->copy_rates_from_pos("EURUSD", kM1, 0, 100);
  const Json tick_before = terminal->symbol_info_tick("EURUSD");

  Json second = first();
  // One new reading has to bring several things: another price, one position replaced by another,
  // a moved order, a prepared reply for the next request and a new balance.
  second["market"]["symbols"]["EURUSD"]["price"] = 1.095;
  second["positions"][0]["ticket"] = 700002;
  second["orders"][0]["price_open"] = 1.075;
  second["order_send_replies"] = Json::array({Json{{"retcode", 10027}, {"comment", "AutoTrading disabled"}}});
  second["accounts"][0]["balance"] = 2000.0;
  write(second);
  EXPECT_EQ(terminal->symbol_info_tick("EURUSD"), tick_before) << "looked at twice a second at most";

  clock_.advance_ms(500);
  EXPECT_EQ(terminal->symbol_info_tick("EURUSD")["bid"], 1.095) << "the new price from now";
  std::set<qint64> open;
  for (const Json& row : terminal->positions_get({})) open.insert(row["ticket"].get<qint64>());
  EXPECT_EQ(open, (std::set<qint64>{500001, 700002})) << "what the terminal accepted stays";
  const Json deals = terminal->history_deals_get(0, 4'000'000'000, "");
  // The first deal is the entry of 500001. The position 700001 came from the file without an entry
  // deal, so the second is its exit.
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[1]["position_id"], 700001) << "a position the file no longer lists is closed";
  EXPECT_EQ(deals[1]["entry"], 1);
  ASSERT_EQ(terminal->orders_get({}).size(), 1u);
  EXPECT_EQ(terminal->orders_get({})[0]["price_open"], 1.075);
  // The file's new balance is the base, and the profit of the position closed by the same reading
  // is added to it.
  EXPECT_NEAR(terminal->account_info()["balance"].get<double>(), 2000.0 + deals[1]["profit"].get<double>(),
              1e-9);
  // The request itself is valid; the refusal is the reply the file now prepares.
  EXPECT_EQ(terminal->order_send(market(0, 0.1))["retcode"], 10027);
  // Starting at position 1 leaves out the forming bar, so these are the 99 finished ones of the
  // earlier reading. The new price must not rewrite them.
  const Json bars_after = terminal->copy_rates_from_pos("EURUSD", kM1, 1, 99);
  ASSERT_EQ(bars_after.size(), 99u);
  for (std::size_t i = 0; i < bars_after.size(); ++i) EXPECT_EQ(bars_after[i], bars_before[i]) << i;

  // A file caught half written changes nothing; its finished writing is read.
  write_text("{\"market\": ");
  clock_.advance_ms(500);
  // Still 500001 and 700002. An unreadable file must not be taken for one that lists no positions,
  // which would close the second.
  EXPECT_EQ(terminal->positions_get({}).size(), 2u);
  second["positions"] = Json::array();
  // The finished file really lists none, so 700002 goes, while the terminal's own position stays
  // once more.
  write(second);
  clock_.advance_ms(500);
  ASSERT_EQ(terminal->positions_get({}).size(), 1u);
  EXPECT_EQ(terminal->positions_get({})[0]["ticket"], 500001);
}

// The scenario the platform README gives for manual runs.
TEST(ManualRunScenario, AttachesToItsAccountAndItsMarketMovesOnEveryChartTimeframe) {
  ManualClock clock{kStartMs};
  const auto terminal = SimulatedMt5Terminal::from_file(
      QStringLiteral(VANTREL_TEST_DATA_DIR "/platform/darid_izor_terminal.json"), clock);
  ASSERT_NE(terminal, nullptr);
  // The login and server must be those of the account in the scenario file, which the test expects
  // to attach.
  ASSERT_TRUE(terminal->initialize({"/tmp/vantrel-mt5/terminal64.exe", 5001, "Broker-Demo", 1000}));
  EXPECT_EQ(terminal->account_info()["balance"], 10000.0);
  EXPECT_EQ(terminal->symbols_get().size(), 2u);
  EXPECT_EQ(terminal->symbol_info_tick("EURUSD")["bid"], 1.085);
  EXPECT_EQ(terminal->symbol_info_tick("XAUUSD")["bid"], 2650.0);
  clock.advance_ms(120'000);
  // Two minutes on, the bid must have left the price it started from, so the manual run shows a
  // live chart.
  EXPECT_NE(terminal->symbol_info_tick("EURUSD")["bid"], 1.085);
  for (const char* timeframe :
       {"TIMEFRAME_M1", "TIMEFRAME_M5", "TIMEFRAME_M15", "TIMEFRAME_M30", "TIMEFRAME_H1", "TIMEFRAME_H2",
        "TIMEFRAME_H4", "TIMEFRAME_D1", "TIMEFRAME_W1"}) {
    // The timeframe's number is looked up by name in the terminal. A name it does not know gives
    // an empty optional, which the next line reports before it is read.
    const std::optional<qint64> constant = mt5_constant(*terminal, timeframe);
    ASSERT_TRUE(constant) << timeframe;
    // Four bars are asked of each timeframe, which for the weekly one means bars reaching back
    // three weeks before the current one.
    EXPECT_EQ(terminal->copy_rates_from_pos("XAUUSD", *constant, 0, 4).size(), 4u) << timeframe;
  }
}

}  // namespace platform_simulated_terminal_test
}  // namespace vantrel
