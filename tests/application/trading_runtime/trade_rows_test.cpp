/*
 * Feeds differently spelled trade rows, account reports and order results to their normalizers and
 * checks the common keys that come out. The later tests run the per-account pass, which also maps
 * symbols, compares positions with their previous rows and hands broker times to a callback. That
 * pass takes its whole context from one inputs struct, and the last test relies on this by running
 * it on a copy in a worker thread.
 */
#include "application/trading_runtime/trade_rows.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vantrel {
namespace trade_rows_test {

TEST(TradeRows, CapitalisedServerRow) {
  const Json row = _normalize_proxy_trade_row_fields(
      Json{{"Ticket", 5}, {"Type", 0}, {"Volume", 10000}, {"PriceOpen", 1.1}, {"Symbol", " eurusd "}});
  EXPECT_EQ(row["ticket"], 5);
  EXPECT_EQ(row["position"], 5);
  // A plain ticket fills position but not order; an order identifier, as in the orderId case
  // further down, fills both ticket and order.
  EXPECT_FALSE(row.contains("order"));
  EXPECT_EQ(row["type"], 0);
  EXPECT_DOUBLE_EQ(row["volume"].get<double>(), 1.0);
  EXPECT_EQ(row["volume_raw"], 10000);
  EXPECT_DOUBLE_EQ(row["price_open"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(row["price"].get<double>(), 1.1);
  EXPECT_EQ(row["symbol"], "EURUSD");
  EXPECT_EQ(row["instrument"], "EURUSD");
}

TEST(TradeRows, VolumeRule) {
  struct Case {
    Json row;
    double lots;
  };
  // Each key has its own scale: VolumeExt 150000000 / 100000000 is 1.5 lots and Volume 12345 /
  // 10000 is 1.2345. Lower-case volume and qty are already lots, and a volume of 0 counts as
  // given, so it wins over Volume. A nested value is unwrapped before scaling.
  const Case cases[] = {
      {{{"VolumeExt", 150000000}}, 1.5},
      {{{"Volume", 12345}}, 1.2345},
      {{{"volume", 0}, {"Volume", 10000}}, 0.0},
      {{{"qty", "0.3"}}, 0.3},
      {{{"VolumeCurrent", {{"value", 20000}}}}, 2.0},
      {Json::object(), 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    EXPECT_DOUBLE_EQ(_proxy_row_volume_lots(c.row), c.lots);
  }
  const Json kept = _normalize_proxy_trade_row_fields(Json{{"volume", 0}, {"Volume", 10000}});
  EXPECT_EQ(kept["volume"], 0);
  EXPECT_EQ(kept["volume_raw"], 10000);
}

TEST(TradeRows, TypeRule) {
  struct Case {
    Json row;
    Json type;
    Json type_name;  // null: no type_name key
  };
  // Buy sides give 0 and sell sides 1. A bare "limit" stays as the type, and the side only
  // completes its name to buy_limit. Number text is truncated, "2.9" to 2, and "market" names no
  // side, so cmd decides.
  const Case cases[] = {
      {{{"type", "limit"}, {"side", "buy"}}, "limit", "buy_limit"},
      {{{"type", "Buy Limit"}}, "buy_limit", "buy_limit"},
      {{{"side", "SELL"}}, 1, Json()},
      {{{"type", "2.9"}}, 2, Json()},
      {{{"Action", "market"}, {"cmd", "long"}}, 0, Json()},
      {{{"type", "stop"}, {"orderType", "Sell_Stop"}}, "stop", "sell_stop"},
      // A number past the 64-bit range is no type: the side decides.
      {{{"type", 1e19}, {"side", "sell"}}, 1, Json()},
      {{{"type", -1e19}, {"side", "buy"}}, 0, Json()},
      {{{"type", 9223372036854775808ULL}, {"side", "sell"}}, 1, Json()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    const Json row = _normalize_proxy_trade_row_fields(c.row);
    EXPECT_EQ(row["type"], c.type);
    if (c.type_name.is_null()) {
      EXPECT_FALSE(row.contains("type_name"));
    } else {
      EXPECT_EQ(row["type_name"], c.type_name);
    }
  }
}

TEST(TradeRows, FillRuleAndSymbols) {
  // Text already under the common key is kept as text; the "9" taken over from orderId below
  // becomes the number 9.
  const Json digits = _normalize_proxy_trade_row_fields(Json{{"ticket", "42"}});
  EXPECT_EQ(digits["ticket"], "42");
  // Empty text turns into 0 and is not filled from position, so the two keys can differ in one
  // row.
  const Json empty = _normalize_proxy_trade_row_fields(Json{{"ticket", ""}, {"position", 7}});
  EXPECT_EQ(empty["ticket"], 0);
  EXPECT_EQ(empty["position"], 7);
  // A dash counts as a given symbol: instrument does not replace it.
  const Json dash = _normalize_proxy_trade_row_fields(Json{{"symbol", "-"}, {"instrument", "x"}});
  EXPECT_EQ(dash["symbol"], "-");
  EXPECT_EQ(dash["instrument"], "x");
  const Json camel = _normalize_proxy_trade_row_fields(Json{
      {"orderId", "9"}, {"avgPrice", "1.5"}, {"stopLoss", 1.4}, {"pnl", 3}, {"Comment", 0}, {"Magic", 77}});
  EXPECT_EQ(camel["ticket"], 9);
  EXPECT_EQ(camel["order"], 9);
  EXPECT_DOUBLE_EQ(camel["price_open"].get<double>(), 1.5);
  EXPECT_DOUBLE_EQ(camel["sl"].get<double>(), 1.4);
  EXPECT_DOUBLE_EQ(camel["profit"].get<double>(), 3.0);
  EXPECT_EQ(camel["comment"], "");
  EXPECT_EQ(camel["magic"], 77);
  EXPECT_TRUE(_normalize_proxy_trade_row_fields(Json()).empty());
  // The source row is never changed.
  const Json source{{"Ticket", 1}};
  (void)_normalize_proxy_trade_row_fields(source);
  EXPECT_EQ(source, (Json{{"Ticket", 1}}));
}

// A row's first ticket names it; a new ticket must avoid both of a row
// whose ticket and position differ.
TEST(TradeRows, PositionRowTicketsFirstOrEvery) {
  struct Case {
    const char* name;
    Json rows;
    std::set<long long> first, every;
  };
  // Numeric text is read, while 0 and negative numbers are no tickets, so the search moves on to
  // position. Entries that are not objects are skipped, and an object in place of the array gives
  // an empty set.
  const std::vector<Case> cases{
      {"both keys differ", Json::array({{{"ticket", 7}, {"position", 9}}}), {7}, {7, 9}},
      {"position only, as text", Json::array({{{"position", "12"}}}), {12}, {12}},
      {"ticket not above 0", Json::array({{{"ticket", 0}, {"position", 4}}}), {4}, {4}},
      {"neither", Json::array({{{"ticket", -3}}, Json("x"), Json::object()}), {}, {}},
      {"not an array", Json::object({{"ticket", 5}}), {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(position_row_tickets(c.rows), c.first);
    EXPECT_EQ(position_row_tickets(c.rows, PositionRowTickets::every), c.every);
  }
}

TEST(TradeRows, AccountInfo) {
  const Json free = _normalize_proxy_account_info_fields(Json{{"MarginFree", 500}});
  EXPECT_DOUBLE_EQ(free["margin_free"].get<double>(), 500.0);
  EXPECT_DOUBLE_EQ(free["free_margin"].get<double>(), 500.0);
  // One source fills both spellings, so readers of profit and of floating get the same 12.
  const Json floating = _normalize_proxy_account_info_fields(Json{{"Floating", 12}});
  EXPECT_DOUBLE_EQ(floating["profit"].get<double>(), 12.0);
  EXPECT_DOUBLE_EQ(floating["floating"].get<double>(), 12.0);
  const Json group =
      _normalize_proxy_account_info_fields(Json{{"Group", 0}, {"Leverage", "100"}, {"Login", 7.9}});
  // A numeric 0 is no group name and becomes empty text; a fractional login is truncated, 7.9 to
  // 7.
  EXPECT_EQ(group["group"], "");
  EXPECT_EQ(group["leverage"], 100);
  EXPECT_EQ(group["login"], 7);
}

TEST(TradeRows, OrderResults) {
  // Fields nested under result are lifted to the top, where the one order number also serves as
  // position and ticket, and the one price as opening and current price.
  const Json nested =
      _normalize_proxy_order_result_fields(Json{{"ok", true}, {"result", {{"order", 123}, {"price", 1.1}}}});
  EXPECT_EQ(nested["order"], 123);
  EXPECT_EQ(nested["position"], 123);
  EXPECT_EQ(nested["ticket"], 123);
  EXPECT_DOUBLE_EQ(nested["price"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(nested["price_open"].get<double>(), 1.1);
  EXPECT_DOUBLE_EQ(nested["price_current"].get<double>(), 1.1);

  // A stop of 0 at the top gives way to the nested 1.09, but stays 0 when nothing nested replaces
  // it.
  const Json stop = _normalize_proxy_order_result_fields(Json{{"sl", 0}, {"result", {{"stopLoss", 1.09}}}});
  EXPECT_DOUBLE_EQ(stop["sl"].get<double>(), 1.09);
  const Json none = _normalize_proxy_order_result_fields(Json{{"sl", 0}});
  EXPECT_EQ(none["sl"], 0);

  const Json side =
      _normalize_proxy_order_result_fields(Json{{"data", {{"side", "SELL"}, {"instrument", " gbpusd "}}}});
  EXPECT_EQ(side["type"], 1);
  EXPECT_EQ(side["symbol"], "GBPUSD");
  // A key present at the top, even null, is not overwritten by the identifier.
  const Json kept =
      _normalize_proxy_order_result_fields(Json{{"position", nullptr}, {"data", {{"order", 5}}}});
  EXPECT_EQ(kept["ticket"], 5);
  EXPECT_EQ(kept["order"], 5);
  EXPECT_TRUE(_normalize_proxy_order_result_fields(Json("text")).empty());

  // An identifier past the 64-bit range gives no ticket or order (it once
  // wrapped to a negative ticket later commands addressed).
  for (const Json& id : {Json(1e19), Json(18446744073709551615ULL), Json(9223372036854775808ULL), Json("1e19")}) {
    SCOPED_TRACE(id.dump());
    const Json magic = _normalize_proxy_order_result_fields(Json{{"result", {{"retcode", 10009}, {"position", id}}}});
    EXPECT_FALSE(magic.contains("ticket"));
    EXPECT_FALSE(magic.contains("order"));
    // The position key itself may remain; what counts is that reading it as an integer falls back
    // to 0.
    EXPECT_EQ(_proxy_row_int(magic.value("position", Json()), 0), 0);
  }
  // The largest signed 64-bit value is still accepted, one below the smallest integer refused
  // above.
  const Json largest = _normalize_proxy_order_result_fields(Json{{"result", {{"order", 9223372036854775807LL}}}});
  EXPECT_EQ(largest["ticket"], 9223372036854775807LL);
}

// Shared starting point for the pass tests. Mapping pairs put the common name first and the
// broker's name second, and the account id is set both here and in the symbol context.
TradeRowsPassInputs remote_account() {
  TradeRowsPassInputs inputs;
  inputs.account_id = 4;
  inputs.symbols.account_id = 4;
  inputs.symbols.family = "remote";
  inputs.symbols.mapping = {{"XAUUSD", "GOLD"}};
  return inputs;
}

TEST(TradeRows, PerAccountPass) {
  TradeRowsPassInputs inputs = remote_account();
  const Json rows =
      Json::array({Json{{"ticket", 1}, {"symbol", "gold"}}, Json("text"), Json{{"symbol", "EURUSD"}}});
  const Json out = _normalize_proxy_trade_rows_for_account(rows, inputs);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[0]["symbol"], "XAUUSD");
  EXPECT_EQ(out[0]["instrument"], "GOLD");
  // An entry that is not an object passes through unchanged and keeps its place, so output indexes
  // match the input.
  EXPECT_EQ(out[1], "text");
  EXPECT_EQ(out[2]["symbol"], "EURUSD");

  TradeRowsPassInputs local;
  local.account_id = 9;
  local.local_meta_symbols = true;
  local.symbols.account_id = 9;
  local.symbols.family = "darid-izor";
  // The cached list is matched regardless of case and its own spelling is used, so the lower-case
  // m survives.
  local.symbols.local_meta.cached_symbols = {"EURUSD.m"};
  const Json exact =
      _normalize_proxy_trade_rows_for_account(Json::array({Json{{"symbol", "eurusd.M"}}}), local);
  EXPECT_EQ(exact[0]["symbol"], "EURUSD.m");
  EXPECT_EQ(exact[0]["instrument"], "EURUSD.m");
}

TEST(TradeRows, PerAccountPassStabilisesAgainstThePreviousRow) {
  TradeRowsPassInputs inputs = remote_account();
  inputs.broker_gateway_session = true;
  inputs.previous_positions = Json::array(
      {Json{{"ticket", 3}, {"symbol", "EURUSD"}, {"type", 0}, {"price_open", 1.1}, {"volume", 0.1}}});
  // Ticket, symbol, type and volume match the previous row, but the opening price jumps from 1.1
  // to 1.15 while the current price is 1.101. That marks the row as repaired.
  const Json rows = Json::array({Json{{"ticket", 3},
                                      {"symbol", "EURUSD"},
                                      {"type", 0},
                                      {"price_open", 1.15},
                                      {"price_current", 1.101},
                                      {"volume", 0.1}}});
  const Json stable = _normalize_proxy_trade_rows_for_account(rows, inputs);
  EXPECT_EQ(stable[0]["display_price_repaired"], true);
  // With false as the last argument the same rows and previous positions leave no repair mark.
  const Json pending = _normalize_proxy_trade_rows_for_account(rows, inputs, false);
  EXPECT_FALSE(pending[0].contains("display_price_repaired"));
}

TEST(TradeRows, BrokerClockTimesConvertUntilOneFails) {
  TradeRowsPassInputs inputs = remote_account();
  inputs.local_meta_context = true;
  inputs.broker_time_to_utc = [](Json& row, const std::string& prefix) {
    // The exception stays inside the pass and ends the conversions for this row: times done
    // earlier keep their results, and time_done_setup is not tried.
    if (prefix == "time_setup") throw std::runtime_error("no context");
    row[prefix + "_utc"] = true;
  };
  const Json out = _normalize_proxy_trade_rows_for_account(
      Json::array({Json{{"time", 100}, {"time_update", 100}, {"time_setup", 100}, {"time_done_setup", 100}}}),
      inputs);
  EXPECT_TRUE(out[0].contains("time_utc"));
  EXPECT_TRUE(out[0].contains("time_update_utc"));
  EXPECT_FALSE(out[0].contains("time_setup_utc"));
  EXPECT_FALSE(out[0].contains("time_done_setup_utc"));

  // Only the times a row has are handed over: its milliseconds or the broker
  // time an earlier pass kept count as one.
  std::vector<std::string> asked;
  inputs.broker_time_to_utc = [&asked](Json&, const std::string& prefix) { asked.push_back(prefix); };
  (void)_normalize_proxy_trade_rows_for_account(
      Json::array({Json{{"ticket", 1}, {"time_msc", 100'000}, {"time_setup", nullptr}},
                   Json{{"ticket", 2}, {"time_update_broker_raw", 5}}}),
      inputs);
  // The first row is asked for time because of time_msc, and its null time_setup is skipped; the
  // second is asked for time_update because of the kept broker time.
  EXPECT_EQ(asked, (std::vector<std::string>{"time", "time_update"}));
}

// The pass reads only the inputs copied for it, so a worker can run it while
// the GUI thread goes on editing the account's live mapping.
TEST(TradeRows, PassOnAWorkerWhileTheMappingChanges) {
  TradeRowsPassInputs live = remote_account();
  // Must be taken before the worker starts; from then on the worker reads the copy and this thread
  // changes just the live mapping.
  const TradeRowsPassInputs copied = live;
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) rows.push_back(Json{{"ticket", i + 1}, {"symbol", "GOLD"}, {"volume", 0.1}});
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 0; i < 20; ++i) {
      const Json out = _normalize_proxy_trade_rows_for_account(rows, copied);
      EXPECT_EQ(out[199]["symbol"], "XAUUSD");
    }
    done = true;
  });
  // Appending can move the vector's storage, which would break a pass still reading it. The count
  // limits the mapping's growth if the worker is slow.
  for (int i = 0; !done && i < 100000; ++i) live.symbols.mapping.emplace_back("S" + std::to_string(i), "B");
  // The worker refers to locals of this test, so it has to finish before they go out of scope.
  worker.join();
}

}  // namespace trade_rows_test
}  // namespace vantrel
