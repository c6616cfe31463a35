#include "application/trading_runtime/gateway_position_rows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

namespace vantrel {
namespace gateway_position_rows_test {

Json gateway_buy_row(long long ticket) {
  return Json{{"ticket", ticket}, {"symbol", "eurusd"}, {"type", 0}, {"volume", 1.0}, {"price_open", 1.1}};
}

TEST(GatewayPositionRows, SideTypeFromWordsThenTypeThenNumber) {
  struct Case {
    Json row;
    int side;
  };
  const Case cases[] = {
      {{{"side", "Buy Limit"}}, 0},
      {{{"side", " SHORT "}, {"type", 0}}, 1},
      {{{"side", "flat"}, {"positionSide", "long"}}, 0},
      {{{"cmd", "1"}}, 1},
      {{{"type", 1}}, 1},
      {{{"type", "sell_stop"}}, 1},
      {{{"Type", "market_buy"}}, 0},
      {{{"type", "1"}}, 1},  // text "1" is not a word for `type`, but reads as the number
      {{{"type", 2}}, -1},
      {{{"type", "buy limit"}, {"side", "x"}}, 0},
      {{{"Action", true}}, -1},
      {Json::object(), -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row.dump());
    EXPECT_EQ(_broker_gateway_position_side_type(c.row), c.side);
  }
  Json no_side = gateway_buy_row(5);
  no_side["type"] = 2;
  EXPECT_FALSE(_broker_gateway_validate_position_row(no_side).has_value());
}

TEST(GatewayPositionRows, SignatureFloatsRoundHalfToEvenAndSmallValuesToZero) {
  struct Case {
    Json value;
    int digits;
    SigValue expected;
  };
  const Case cases[] = {
      {4e-12, 10, 0.0},       {-4e-12, 10, 0.0},    {"1.125", 2, 1.12},        {0.375, 2, 0.38},
      {2.5, 0, 2.0},          {"abc", 8, std::nullopt}, {Json(), 8, std::nullopt}, {true, 8, std::nullopt},
      {0.123456789, 8, 0.12345679},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value.dump() + " @" + std::to_string(c.digits));
    const SigValue got = _broker_gateway_sig_float(c.value, c.digits);
    ASSERT_EQ(got.has_value(), c.expected.has_value());
    if (got) {
      EXPECT_DOUBLE_EQ(*got, *c.expected);
      EXPECT_FALSE(*got == 0.0 && std::signbit(*got));
    }
  }
}

TEST(GatewayPositionRows, SignaturesSeeLevelsAndVolumeButNotProfitOrPrice) {
  Json a = gateway_buy_row(7);
  a["sl"] = 1.05;
  Json b = a;
  b["profit"] = 99.0;
  b["price_current"] = 1.2;
  EXPECT_EQ(_broker_gateway_position_signature(a), _broker_gateway_position_signature(b));
  for (const char* key : {"sl", "tp", "volume", "price_open"}) {
    Json c = a;
    c[key] = 1.3;
    EXPECT_NE(_broker_gateway_position_signature(a), _broker_gateway_position_signature(c)) << key;
  }
  // The positions signature follows tickets in ascending order, whatever the map was filled with.
  const GatewayPositionsSignature both = _broker_gateway_positions_signature({{9, gateway_buy_row(9)}, {7, a}});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].ticket, 7);

  struct AccountCase {
    Json leverage;
    long long expected;
  };
  const AccountCase leverages[] = {{"1:100", 0}, {100, 100}, {"200", 200}, {100.0, 100}, {100.5, 0}, {"", 0}, {Json(), 0}};
  for (const AccountCase& c : leverages) {
    SCOPED_TRACE(c.leverage.dump());
    EXPECT_EQ(_broker_gateway_account_signature({{"balance", 1000.004}, {"leverage", c.leverage}}).leverage, c.expected);
  }
  EXPECT_EQ(_broker_gateway_account_signature({{"balance", 1000.004}, {"equity", 5}}),
            _broker_gateway_account_signature({{"balance", 1000.0}, {"equity", 7}}));

  // Orders compare as a set of entries.
  const Json o1{{"ticket", 1}, {"symbol", "eurusd"}, {"type_name", "BUY_LIMIT"}, {"volume", 0.1}, {"price_open", 1.0}};
  const Json o2{{"ticket", 2}, {"symbol", "EURUSD"}, {"type", 3}, {"volume_current", 0.2}, {"price", 1.2}};
  EXPECT_EQ(_broker_gateway_orders_signature(Json::array({o1, o2})),
            _broker_gateway_orders_signature(Json::array({o2, o1})));
  Json o3 = o2;
  o3["tp"] = 1.1;
  EXPECT_NE(_broker_gateway_orders_signature(Json::array({o1, o2})),
            _broker_gateway_orders_signature(Json::array({o1, o3})));
  EXPECT_EQ(_broker_gateway_quote_signature({{"bid", 1.1}}, "eurusd"),
            _broker_gateway_quote_signature({{"bid", 1.1}, {"volume", 3}}, "EURUSD"));
}

TEST(GatewayPositionRows, SnapshotNormalisationKeepsValidRowsAndCountsTheRest) {
  struct Case {
    const char* name;
    Json rows;
    bool valid;
    std::size_t kept;
    int dropped;
  };
  Json keyed = Json::object();
  keyed["11"] = gateway_buy_row(11);
  keyed["12"] = gateway_buy_row(12);
  keyed["note"] = "not a row";
  Json no_volume = gateway_buy_row(3);
  no_volume.erase("volume");
  Json no_entry = gateway_buy_row(4);
  no_entry["price_open"] = 0;
  const Case cases[] = {
      {"empty list", Json::array(), true, 0, 0},
      {"no tickets", Json::array({{{"symbol", "EURUSD"}, {"type", 0}, {"volume", 1}, {"price", 1.1}}}), false, 0, 1},
      {"a single row", gateway_buy_row(8), true, 1, 0},
      {"rows keyed by ticket", keyed, true, 2, 0},
      {"a text", Json("positions"), false, 0, 0},
      {"bad rows beside a good one", Json::array({no_volume, no_entry, 5, gateway_buy_row(9)}), true, 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const GatewayPositionSnapshot got = _broker_gateway_normalize_position_snapshot(c.rows);
    EXPECT_EQ(got.valid, c.valid);
    EXPECT_EQ(got.rows.size(), c.kept);
    EXPECT_EQ(got.dropped, c.dropped);
  }

  // A later row of a ticket replaces the earlier one in its place; symbols map to the system's.
  Json later = gateway_buy_row(1);
  later["volume"] = 2.0;
  const GatewaySymbolResolver resolve = [](std::string_view s) {
    return std::string(s) == "EURUSD.X" ? std::string("eurusd") : std::string();
  };
  Json suffixed = gateway_buy_row(2);
  suffixed["symbol"] = "EURUSD.x";
  const GatewayPositionSnapshot got =
      _broker_gateway_normalize_position_snapshot(Json::array({gateway_buy_row(1), suffixed, later}), resolve);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[0].first, 1);
  EXPECT_EQ(got.rows[0].second["volume"], 2.0);
  EXPECT_EQ(got.rows[1].second["symbol"], "EURUSD");
  const Json& row = got.rows[0].second;
  EXPECT_EQ(row["id"], "1");
  EXPECT_EQ(row["side"], "buy");
  EXPECT_EQ(row["qty"], 2.0);
  EXPECT_EQ(row["price_current"], 1.1);

  // A resolver that throws keeps the upper-case broker symbol.
  const GatewaySymbolResolver failing = [](std::string_view) -> std::string { throw std::runtime_error("store"); };
  const std::optional<Json> kept = _broker_gateway_normalize_position_partial(suffixed, failing);
  ASSERT_TRUE(kept.has_value());
  EXPECT_EQ((*kept)["symbol"], "EURUSD.X");
}

TEST(GatewayPositionRows, TheFirstOpenTimeSticksAndALaterOneBecomesTheUpdateTime) {
  const Json first{{"ticket", 1}, {"time", 1'700'000'000}, {"time_msc", 1'700'000'000'250LL}};
  struct Case {
    const char* name;
    Json incoming;
    Json time_update;
    Json time_update_msc;
  };
  const Case cases[] = {
      {"later in seconds", {{"ticket", 1}, {"time", 1'700'000'100}}, 1'700'000'100, 1'700'000'100'000LL},
      {"later in ms", {{"ticket", 1}, {"time_msc", 1'700'000'100'500LL}}, 1'700'000'100, 1'700'000'100'500LL},
      {"within a second", {{"ticket", 1}, {"time", 1'700'000'001}}, Json(), Json()},
      {"a time past 64 bits", {{"ticket", 1}, {"time_msc", 1e19}}, Json(), Json()},
      {"an unsigned time past 63 bits", {{"ticket", 1}, {"time_msc", 18446744073709551615ULL}}, Json(), Json()},
      {"an update already set", {{"ticket", 1}, {"time", 1'700'000'100}, {"time_update", 5}}, 5,
       1'700'000'100'000LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = _preserve_existing_position_open_time(c.incoming, first);
    EXPECT_EQ(out["time"], 1'700'000'000);
    EXPECT_EQ(out["time_msc"], 1'700'000'000'250LL);
    EXPECT_EQ(out.value("time_update", Json()), c.time_update);
    EXPECT_EQ(out.value("time_update_msc", Json()), c.time_update_msc);
  }
  const Json fresh{{"ticket", 1}, {"time", 5}};
  EXPECT_EQ(_preserve_existing_position_open_time(fresh, Json()), fresh);
  EXPECT_EQ(_preserve_existing_position_open_time(fresh, Json{{"ticket", 1}, {"time", 0}}), fresh);
}

TEST(GatewayPositionRows, ProvisionalRowsMoveOntoTheBrokerClock) {
  const long long now = 1'700'000'000'000LL;
  const Json context{{"broker_utc_offset_sec", 7200}};
  const Json magic{{"ticket", 1}, {"comment", "Vantrel-magic"}};
  const auto with_time = [](Json row, long long ms) {
    row["time_msc"] = ms;
    row["time"] = ms / 1000;
    return row;
  };
  struct Case {
    const char* name;
    Json row;
    Json context;
    Json time_msc;  // null: the row is returned unchanged
  };
  const Case cases[] = {
      {"a second before now", with_time(magic, now - 1000), context, now - 1000 + 7'200'000},
      {"ten minutes off", with_time(magic, now + 7'200'000 - 5000), context, Json()},
      {"without a time", magic, context, now + 7'200'000},
      {"not provisional", with_time({{"ticket", 1}, {"comment", "Vantrel-classic"}}, now - 1000), context, Json()},
      {"dealer send", with_time({{"ticket", 1}, {"confirmation_source", "Dealer_Send"}}, now - 1000), context,
       now - 1000 + 7'200'000},
      {"lookup skipped", with_time({{"ticket", 1}, {"position_lookup_skipped", true}}, now - 1000), context,
       now - 1000 + 7'200'000},
      {"skipped as text", with_time({{"ticket", 1}, {"position_lookup_skipped", "true"}}, now - 1000), context,
       Json()},
      {"no context", with_time(magic, now - 1000), Json::object(), Json()},
      {"offset 0", with_time(magic, now - 1000), Json{{"broker_utc_offset_sec", 0}}, Json()},
      {"negative offset", with_time(magic, now - 1000), Json{{"broker_utc_offset_sec", -3600}},
       now - 1000 - 3'600'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json out = _broker_gateway_rebase_provisional_position_time(c.row, c.context, Json(now), 0);
    if (c.time_msc.is_null()) {
      EXPECT_EQ(out, c.row);
    } else {
      EXPECT_EQ(out["time_msc"], c.time_msc);
      EXPECT_EQ(out["time"], c.time_msc.get<long long>() / 1000);
    }
  }
  // Without an update time the context's UTC time, else the wall clock, is now.
  EXPECT_EQ(_broker_gateway_rebase_provisional_position_time(magic, {{"broker_utc_offset_sec", 10}, {"utc_time_msc", now - 60'000}},
                                                             Json(), now)["time_msc"],
            now - 50'000);
  EXPECT_EQ(_broker_gateway_rebase_provisional_position_time(magic, context, Json("x"), now)["time_msc"],
            now + 7'200'000);
  EXPECT_EQ(_broker_gateway_epoch_milliseconds(Json(1'700'000'000)), 1'700'000'000'000LL);
  EXPECT_EQ(_broker_gateway_epoch_milliseconds(Json(-5)), 0);
  EXPECT_EQ(_broker_gateway_epoch_milliseconds(Json("12")), 12'000);
}

}  // namespace gateway_position_rows_test
}  // namespace vantrel
