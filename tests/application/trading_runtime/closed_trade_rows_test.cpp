#include "application/trading_runtime/closed_trade_rows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "local_meta/client.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace closed_trade_rows_test {

constexpr long long T = 1'700'000'000;
constexpr long long kAll = 4'000'000'000LL;

enum Side { BUY = 0, SELL = 1 };
enum Entry { IN = 0, OUT = 1, INOUT = 2 };

// A MetaTrader deal; `at` is seconds after T.
Json deal(long long ticket, long long position, Side type, Entry entry, double volume, double price,
          long long at, Json extra = Json::object()) {
  Json d = {{"ticket", ticket},
            {"position_id", position},
            {"symbol", "EURUSD"},
            {"type", type},
            {"entry", entry},
            {"volume", volume},
            {"price", price},
            {"time", T + at},
            {"time_msc", (T + at) * 1000},
            {"commission", 0.0},
            {"fee", 0.0},
            {"swap", 0.0},
            {"profit", 0.0},
            {"comment", ""},
            {"reason", 0}};
  for (const auto& [key, value] : extra.items()) d[key] = value;
  return d;
}

double num(const Json& row, const char* key) {
  return row.at(key).get<double>();
}

TEST(ClosedTradeRows, OneOpenAndOneCloseMakeOneRow) {
  const Json rows = _build_closed_trade_rows_from_deals(
      Json::array(
          {deal(1, 10, BUY, IN, 1.0, 1.1000, 0, {{"commission", -3.5}, {"comment", " Vantrel-magic "}}),
           deal(2, 10, SELL, OUT, 1.0, 1.1050, 60,
                {{"commission", -3.0}, {"fee", -0.5}, {"profit", 50}, {"swap", -1.25}, {"symbol", " eurUSD\t"}})}),
      0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  const Json& r = rows[0];
  EXPECT_EQ(r["id"], 10);
  EXPECT_EQ(r["deal_ticket"], 2);
  EXPECT_EQ(r["symbol"], "EURUSD");
  EXPECT_EQ(r["side"], "BUY");
  EXPECT_DOUBLE_EQ(num(r, "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(r, "entry_price"), 1.1);
  EXPECT_DOUBLE_EQ(num(r, "exit_price"), 1.105);
  EXPECT_DOUBLE_EQ(num(r, "commission"), -7.0);
  EXPECT_DOUBLE_EQ(num(r, "profit"), 50.0);
  EXPECT_DOUBLE_EQ(num(r, "swap"), -1.25);
  EXPECT_EQ(r["open_time"], T);
  EXPECT_EQ(r["open_time_msc"], T * 1000);
  EXPECT_EQ(r["close_time"], T + 60);
  EXPECT_EQ(r["close_time_msc"], (T + 60) * 1000);
  EXPECT_EQ(r["close_reason"], 0);
  EXPECT_EQ(r["status_key"], "manual");
  EXPECT_EQ(r["status"], "Manual");
  EXPECT_EQ(r["partials"], Json::array());
  EXPECT_EQ(r["partial_count"], 0);
  EXPECT_EQ(r["sl_move_count"], 0);
  EXPECT_EQ(r["comment"], "Vantrel-magic");
  EXPECT_FALSE(r.contains("money_management"));
}

TEST(ClosedTradeRows, ScaleInAndPartialClosesShareTheEntryCosts) {
  const Json rows = _build_closed_trade_rows_from_deals(
      Json::array({deal(1, 10, BUY, IN, 0.5, 1.1000, 0, {{"commission", -2.0}}),
                   deal(2, 10, BUY, IN, 0.5, 1.1020, 10, {{"commission", -2.0}}),
                   deal(3, 10, SELL, OUT, 0.3, 1.1050, 20, {{"commission", -0.6}, {"profit", 12}}),
                   deal(4, 10, SELL, OUT, 0.7, 1.1080, 30, {{"commission", -1.4}, {"profit", 42}})}),
      0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  const Json& r = rows[0];
  EXPECT_DOUBLE_EQ(num(r, "entry_price"), 1.101);
  EXPECT_NEAR(num(r, "exit_price"), 0.3 * 1.105 + 0.7 * 1.108, 1e-12);
  EXPECT_DOUBLE_EQ(num(r, "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(r, "commission"), -6.0);
  EXPECT_DOUBLE_EQ(num(r, "profit"), 54.0);
  EXPECT_EQ(r["deal_ticket"], 4);
  ASSERT_EQ(r["partial_count"], 1);
  const Json& first = r["partials"][0];
  EXPECT_EQ(first["deal_ticket"], 3);
  EXPECT_DOUBLE_EQ(num(first, "volume"), 0.3);
  EXPECT_DOUBLE_EQ(num(first, "price"), 1.105);
  EXPECT_NEAR(num(first, "commission"), 0.3 * -4.0 - 0.6, 1e-12);  // 30 % of the entry costs
  EXPECT_EQ(first["time"], T + 20);
  EXPECT_EQ(first["status"], "Manual");
  // The last close carries the other 70 %: the row's sum less the first record's.
  EXPECT_NEAR(num(r, "commission") - num(first, "commission"), 0.7 * -4.0 - 1.4, 1e-12);
}

TEST(ClosedTradeRows, ClosesWithoutTheirOpeningAndBeyondTheOpenVolume) {
  // The position opened before the fetched deals: a row of its own, the
  // closed side opposite to the deal's.
  Json rows = _build_closed_trade_rows_from_deals(
      Json::array({deal(5, 20, SELL, OUT, 0.4, 1.2000, 0, {{"commission", -1}})}), 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["side"], "BUY");
  EXPECT_TRUE(rows[0]["entry_price"].is_null());
  EXPECT_EQ(rows[0]["open_time"], 0);
  EXPECT_DOUBLE_EQ(num(rows[0], "exit_price"), 1.2);
  EXPECT_DOUBLE_EQ(num(rows[0], "commission"), -1.0);

  // An out deal larger than the open volume closes only what is open.
  rows = _build_closed_trade_rows_from_deals(
      Json::array({deal(1, 21, BUY, IN, 1.0, 1.1, 0), deal(2, 21, SELL, OUT, 1.5, 1.2, 5)}), 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_DOUBLE_EQ(num(rows[0], "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(rows[0], "exit_price"), 1.2);
}

TEST(ClosedTradeRows, AReversalSplitsItsCostBetweenTheTwoLegs) {
  const Json rows = _build_closed_trade_rows_from_deals(
      Json::array({deal(1, 30, BUY, IN, 1.0, 1.1000, 0, {{"commission", -3.0}}),
                   deal(2, 30, SELL, INOUT, 1.5, 1.2000, 10, {{"commission", -6.0}, {"profit", 100}}),
                   deal(3, 30, BUY, OUT, 0.5, 1.1500, 20, {{"commission", -1.0}, {"profit", 25}})}),
      0, kAll);
  ASSERT_EQ(rows.size(), 2u);
  // Newest opening first: the sell leg opened at the reversal.
  const Json& sell = rows[0];
  const Json& buy = rows[1];
  EXPECT_EQ(buy["side"], "BUY");
  EXPECT_EQ(buy["id"], 30);
  EXPECT_DOUBLE_EQ(num(buy, "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(buy, "commission"), -3.0 + -6.0 * 2.0 / 3.0);
  EXPECT_DOUBLE_EQ(num(buy, "profit"), 100.0);
  EXPECT_EQ(buy["close_time"], T + 10);
  EXPECT_EQ(sell["side"], "SELL");
  EXPECT_EQ(sell["id"], 30);
  EXPECT_DOUBLE_EQ(num(sell, "volume"), 0.5);
  EXPECT_DOUBLE_EQ(num(sell, "entry_price"), 1.2);
  EXPECT_DOUBLE_EQ(num(sell, "exit_price"), 1.15);
  EXPECT_DOUBLE_EQ(num(sell, "commission"), -6.0 / 3.0 + -1.0);
  EXPECT_EQ(sell["open_time"], T + 10);
  // The two legs carry the reversing deal's cost once.
  EXPECT_DOUBLE_EQ(num(buy, "commission") + num(sell, "commission"), -3.0 - 6.0 - 1.0);
}

TEST(ClosedTradeRows, TheCommentNamesTheCloseBeforeTheReasonCode) {
  const struct {
    const char* comment;
    long long reason;
    const char* key;
    const char* status;
  } cases[] = {
      {"[sl 1.0850]", 0, "sl", "SL"},   {"closed by user", 5, "tp", "TP"},
      {"[TP 1.0925]", 4, "tp", "TP"},   {"take-profit hit", 0, "tp", "TP"},
      {"StopLoss", 0, "sl", "SL"},      {"stop loss, moved", 5, "sl", "SL"},
      {"slippage", 4, "sl", "SL"},      {"", 3, "manual", "Manual"},
      {"stops", 0, "manual", "Manual"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.comment);
    const Json rows = _build_closed_trade_rows_from_deals(
        Json::array({deal(1, 40, BUY, IN, 1, 1.1, 0),
                     deal(2, 40, SELL, OUT, 1, 1.09, 5, {{"comment", c.comment}, {"reason", c.reason}})}),
        0, kAll);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["close_reason"], c.reason);
    EXPECT_EQ(rows[0]["close_reason_name"], c.key);
    EXPECT_EQ(rows[0]["status_key"], c.key);
    EXPECT_EQ(rows[0]["status"], c.status);
  }
}

TEST(ClosedTradeRows, TimesAndTheHalfOpenRange) {
  // Without milliseconds the seconds serve both clocks.
  Json open = deal(1, 50, BUY, IN, 1, 1.1, 100);
  open["time_msc"] = 0;
  Json rows =
      _build_closed_trade_rows_from_deals(Json::array({deal(2, 50, SELL, OUT, 1, 1.2, 200), open}), 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["open_time"], T + 100);
  EXPECT_EQ(rows[0]["open_time_msc"], (T + 100) * 1000);
  EXPECT_EQ(rows[0]["close_time"], T + 200);

  // The range end excludes a row closing exactly there; its start includes it.
  const Json pair = Json::array({deal(1, 51, BUY, IN, 1, 1.1, 0), deal(2, 51, SELL, OUT, 1, 1.2, 60)});
  EXPECT_EQ(_build_closed_trade_rows_from_deals(pair, T, T + 60).size(), 0u);
  EXPECT_EQ(_build_closed_trade_rows_from_deals(pair, T + 60, T + 61).size(), 1u);
  EXPECT_EQ(_build_closed_trade_rows_from_deals(pair, T + 61, kAll).size(), 0u);

  // A close at time 0 is placed by its opening; equal times go by ticket.
  Json timeless_close = deal(9, 52, SELL, OUT, 1, 1.2, 0);
  Json timeless_open = deal(8, 52, BUY, IN, 1, 1.1, 0);
  for (Json* d : {&timeless_close, &timeless_open}) {
    (*d)["time"] = 0;
    (*d)["time_msc"] = 0;
  }
  const Json timeless = Json::array({timeless_close, timeless_open});
  rows = _build_closed_trade_rows_from_deals(timeless, 0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["side"], "BUY");
  EXPECT_DOUBLE_EQ(num(rows[0], "entry_price"), 1.1);
  EXPECT_EQ(rows[0]["close_time"], 0);
  EXPECT_EQ(_build_closed_trade_rows_from_deals(timeless, 1, kAll).size(), 0u);
}

TEST(ClosedTradeRows, OpenPositionsAndOtherDealsGiveNoRow) {
  // Partly closed inside the range and still open at the end.
  EXPECT_EQ(_build_closed_trade_rows_from_deals(
                Json::array({deal(1, 60, BUY, IN, 1, 1.1, 0), deal(2, 60, SELL, OUT, 0.4, 1.2, 10)}), 0, kAll)
                .size(),
            0u);
  Json balance = deal(3, 0, BUY, IN, 0, 0, 0);
  balance["type"] = 2;
  Json no_position = deal(4, 0, BUY, OUT, 1, 1.1, 0);
  Json no_symbol = deal(5, 61, SELL, OUT, 1, 1.1, 0);
  no_symbol["symbol"] = "  ";
  Json credit = deal(6, 62, SELL, OUT, 1, 1.1, 0);
  credit["type"] = "credit";
  EXPECT_EQ(
      _build_closed_trade_rows_from_deals(
          Json::array({balance, no_position, no_symbol, credit, Json("deal"), Json(7), Json()}), 0, kAll),
      Json::array());
  EXPECT_EQ(_build_closed_trade_rows_from_deals(Json(), 0, kAll), Json::array());
  EXPECT_EQ(_build_closed_trade_rows_from_deals(Json{{"deals", 1}}, 0, kAll), Json::array());

  // An opening on the other side replaces an open state without a row.
  const Json rows = _build_closed_trade_rows_from_deals(
      Json::array({deal(1, 63, BUY, IN, 1, 1.1, 0), deal(2, 63, SELL, OUT, 0.5, 1.2, 5),
                   deal(3, 63, SELL, IN, 2, 1.3, 10), deal(4, 63, BUY, OUT, 2, 1.25, 20)}),
      0, kAll);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]["side"], "SELL");
  EXPECT_DOUBLE_EQ(num(rows[0], "entry_price"), 1.3);
}

TEST(ClosedTradeRows, RiskSnapshotsAndTheOrderOfRows) {
  const Json mm = {{"actual_risk", 30}, {"target_risk", 40}, {"calculation_ms", 1.5}, {"volume", 1}};
  const Json rows = _build_closed_trade_rows_from_deals(
      Json::array({
          deal(1, 70, BUY, IN, 1, 1.1, 0, {{"money_management", mm}}),
          deal(2, 71, SELL, IN, 1, 1.1, 0, {{"riskActual", "12.5"}}),  // same opening time: kept in order
          deal(3, 72, BUY, IN, 1, 1.1, 50),
          deal(4, 71, BUY, OUT, 1, 1.0, 100),
          deal(5, 70, SELL, OUT, 1, 1.2, 100),
          deal(6, 72, SELL, OUT, 1, 1.2, 100),
      }),
      0, kAll);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]["id"], 72);
  EXPECT_EQ(rows[1]["id"], 71);  // closed before 70 at the same second: ticket order
  EXPECT_EQ(rows[2]["id"], 70);
  EXPECT_EQ(rows[2]["money_management"], mm);
  EXPECT_EQ(rows[2]["moneyManagement"], mm);
  EXPECT_EQ(rows[2]["risk_actual"], 30.0);
  EXPECT_EQ(rows[2]["riskTarget"], 40.0);
  EXPECT_EQ(rows[2]["risk_calculation_ms"], 1.5);
  EXPECT_EQ(rows[1]["money_management"], (Json{{"actual_risk", "12.5"}}));
  EXPECT_EQ(rows[1]["riskActual"], 12.5);
  EXPECT_FALSE(rows[1].contains("risk_target"));
  EXPECT_EQ(rows[1]["riskCalculationMs"], 0.0);
  EXPECT_FALSE(rows[0].contains("moneyManagement"));
}

// Deals as the Darid-Izor client reads them from the terminal, folded into
// the trades the account's positions went through.
class ClosedTradeRowsFromTerminal : public test::TerminalFileTest {
 protected:
  Json fold(long long from, long long to) {
    const Json scenario = {
        {"terminal_path", path_},
        {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
        {"symbols",
         Json::array({Json{{"name", "EURUSD"}}, Json{{"name", "XAUUSD"}}, Json{{"name", "USDJPY"}}})},
        {"deals", Json::array({
                      // a deposit
                      Json{{"ticket", 100},
                           {"type", 2},
                           {"entry", 0},
                           {"position_id", 0},
                           {"symbol", ""},
                           {"time", T - 500},
                           {"profit", 10000}},
                      // scale-in: two buys, one close
                      mt5(101, 1, "EURUSD", BUY, IN, 0.1, 1.1000, 0, -0.7, 0, ""),
                      mt5(102, 1, "EURUSD", BUY, IN, 0.2, 1.1030, 60, -1.4, 0, ""),
                      mt5(103, 1, "EURUSD", SELL, OUT, 0.3, 1.1060, 120, -2.1, 12, ""),
                      // partial close of a sell, the rest at its take profit
                      mt5(201, 2, "XAUUSD", SELL, IN, 1.0, 2000.0, 10, -5, 0, ""),
                      mt5(202, 2, "XAUUSD", BUY, OUT, 0.4, 1990.0, 70, -2, 400, ""),
                      mt5(203, 2, "XAUUSD", BUY, OUT, 0.6, 1980.0, 130, -3, 1200, "[tp 1980.00]"),
                      // reversal of a buy into a sell, closed later
                      mt5(301, 3, "USDJPY", BUY, IN, 1.0, 150.00, 20, -4, 0, ""),
                      mt5(302, 3, "USDJPY", SELL, INOUT, 1.5, 150.50, 80, -6, 333, ""),
                      mt5(303, 3, "USDJPY", BUY, OUT, 0.5, 150.20, 140, -2, 100, ""),
                  })}};
    terminal_ = std::make_shared<SimulatedMt5Terminal>(scenario, clock_);
    LocalMetaClientOptions o;
    o.mt5_module = terminal_;
    o.server_name = "Broker-Live";
    o.clock = &clock_;
    LocalMetaTerminalClient client(path_, "12345", o);
    const LocalMetaResult deals = client.history_deals(Json(from), Json(to));
    EXPECT_TRUE(deals.ok) << deals.error;
    return _build_closed_trade_rows_from_deals(deals.data, from, to);
  }

  static Json mt5(long long ticket, long long position, const char* symbol, Side type, Entry entry,
                  double volume, double price, long long at, double commission, double profit,
                  const char* comment) {
    return Json{
        {"ticket", ticket},   {"order", ticket + 1000}, {"time", T + at}, {"time_msc", (T + at) * 1000 + 250},
        {"type", type},       {"entry", entry},         {"magic", 2026},  {"position_id", position},
        {"reason", 3},        {"volume", volume},       {"price", price}, {"commission", commission},
        {"swap", 0.0},        {"profit", profit},       {"fee", 0.0},     {"symbol", symbol},
        {"comment", comment}, {"external_id", ""}};
  }

  ManualClock clock_;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
};

TEST_F(ClosedTradeRowsFromTerminal, ScaleInPartialCloseAndReversalFoldIntoTheirTrades) {
  const Json rows = fold(T - 3600, T + 3600);
  ASSERT_EQ(rows.size(), 4u);
  // Newest opening first: the reversal's sell leg (80), then 20, 10, 0.
  const Json& sell_jpy = rows[0];
  const Json& buy_jpy = rows[1];
  const Json& gold = rows[2];
  const Json& euro = rows[3];

  EXPECT_EQ(euro["id"], 1);
  EXPECT_EQ(euro["side"], "BUY");
  EXPECT_DOUBLE_EQ(num(euro, "volume"), 0.3);
  EXPECT_NEAR(num(euro, "entry_price"), (0.1 * 1.1 + 0.2 * 1.103) / 0.3, 1e-12);
  EXPECT_DOUBLE_EQ(num(euro, "exit_price"), 1.106);
  EXPECT_NEAR(num(euro, "commission"), -4.2, 1e-12);
  EXPECT_EQ(euro["partial_count"], 0);
  EXPECT_EQ(euro["open_time_msc"], T * 1000 + 250);
  EXPECT_EQ(euro["close_time"], T + 120);

  EXPECT_EQ(gold["id"], 2);
  EXPECT_EQ(gold["side"], "SELL");
  EXPECT_DOUBLE_EQ(num(gold, "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(gold, "entry_price"), 2000.0);
  EXPECT_DOUBLE_EQ(num(gold, "exit_price"), 0.4 * 1990.0 + 0.6 * 1980.0);
  EXPECT_DOUBLE_EQ(num(gold, "profit"), 1600.0);
  EXPECT_DOUBLE_EQ(num(gold, "commission"), -10.0);
  EXPECT_EQ(gold["status"], "TP");
  EXPECT_EQ(gold["close_reason"], 3);
  EXPECT_EQ(gold["comment"], "[tp 1980.00]");
  ASSERT_EQ(gold["partial_count"], 1);
  EXPECT_EQ(gold["partials"][0]["deal_ticket"], 202);
  EXPECT_DOUBLE_EQ(num(gold["partials"][0], "commission"), -5 * 0.4 - 2);
  EXPECT_EQ(gold["partials"][0]["status"], "Manual");

  EXPECT_EQ(buy_jpy["id"], 3);
  EXPECT_EQ(buy_jpy["side"], "BUY");
  EXPECT_DOUBLE_EQ(num(buy_jpy, "volume"), 1.0);
  EXPECT_DOUBLE_EQ(num(buy_jpy, "exit_price"), 150.5);
  EXPECT_DOUBLE_EQ(num(buy_jpy, "profit"), 333.0);
  EXPECT_DOUBLE_EQ(num(buy_jpy, "commission"), -4.0 - 4.0);
  EXPECT_EQ(sell_jpy["id"], 3);
  EXPECT_EQ(sell_jpy["side"], "SELL");
  EXPECT_DOUBLE_EQ(num(sell_jpy, "volume"), 0.5);
  EXPECT_DOUBLE_EQ(num(sell_jpy, "entry_price"), 150.5);
  EXPECT_DOUBLE_EQ(num(sell_jpy, "exit_price"), 150.2);
  EXPECT_DOUBLE_EQ(num(sell_jpy, "commission"), -2.0 - 2.0);
  EXPECT_EQ(sell_jpy["open_time"], T + 80);

  // A range that ends before the last closes keeps only the trades finished in it.
  const Json earlier = fold(T - 3600, T + 121);
  ASSERT_EQ(earlier.size(), 2u);
  EXPECT_EQ(earlier[0]["id"], 3);  // the buy leg closed by the reversal at 80
  EXPECT_EQ(earlier[1]["id"], 1);
}

}  // namespace closed_trade_rows_test
}  // namespace vantrel
