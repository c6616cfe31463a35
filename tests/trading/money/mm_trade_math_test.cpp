/*
 * Checks the numbers that turn a price distance into money for a symbol. Metadata rows and a
 * default spec are merged into one trade-math object, the account's answers are laid over it, and
 * the gaps are derived last, because derivation must not replace a value already supplied. The
 * risk tests then price a stop with such figures and split a per-lot risk into its parts.
 */
#include "trading/money/mm_trade_math.h"

#include <gtest/gtest.h>

#include <limits>

namespace vantrel {
namespace mm_trade_math_test {

// Text is parsed like a number, and whatever is not finite and above zero reads as 0. The integer
// form cuts the fraction, so 3.99 gives 3.
TEST(MmTradeMath, PositiveNumberReads) {
  const struct {
    Json value;
    double as_float;
    long long as_int;
  } cases[] = {
      {Json("nan"), 0.0, 0},  {Json("inf"), 0.0, 0}, {Json("x"), 0.0, 0},    {Json(-1), 0.0, 0},
      {Json(0), 0.0, 0},      {Json("2.5"), 2.5, 2}, {Json("7.9"), 7.9, 7},  {Json(3.99), 3.99, 3},
      {Json("-2"), 0.0, 0},   {Json(), 0.0, 0},      {Json::array(), 0.0, 0}, {Json(std::numeric_limits<double>::infinity()), 0.0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.dump());
    EXPECT_EQ(_mm_positive_float(c.value), c.as_float);
    EXPECT_EQ(_mm_positive_int(c.value), c.as_int);
  }
  // The list is a priority order: 0 and "x" are passed over and "0.5" wins over the later 2. The
  // extra argument is returned when nothing qualifies.
  EXPECT_EQ(_mm_first_positive_float({Json(0), Json("x"), Json("0.5"), Json(2)}), 0.5);
  EXPECT_EQ(_mm_first_positive_float({Json(0), Json()}, 9.0), 9.0);
  EXPECT_EQ(_mm_first_positive_int({Json(-3), Json("4.2"), Json(5)}), 4);
  EXPECT_EQ(_mm_first_positive_int({Json(0)}, 7), 7);
}

TEST(MmTradeMath, PipSizeAndFieldFill) {
  // With 5 or 3 digits a pip is ten points, so 0.00001 gives 0.0001; with 2 digits it is the point
  // itself. Without a usable point the size is 0.
  EXPECT_DOUBLE_EQ(_mm_pip_size_from_digits_point(Json(5), Json(0.00001)), 0.0001);
  EXPECT_DOUBLE_EQ(_mm_pip_size_from_digits_point(Json(3), Json(0.001)), 0.01);
  EXPECT_DOUBLE_EQ(_mm_pip_size_from_digits_point(Json(2), Json(0.01)), 0.01);
  EXPECT_EQ(_mm_pip_size_from_digits_point(Json(3), Json(0)), 0.0);

  // A field is filled only where the target has no positive value: digits 0 becomes 3 (cut from
  // "3.7") and tick_value -1 becomes 2, while point keeps 0.001 against 0.1. volume_max is in
  // neither object and is not created.
  Json target = {{"digits", 0}, {"point", 0.001}, {"tick_value", -1}, {"volume_min", 0.01}};
  _mm_fill_positive_fields(target, {{"digits", "3.7"}, {"point", 0.1}, {"tick_value", "2"}, {"volume_min", 1}},
                           {"digits", "point", "tick_value", "volume_min", "volume_max"});
  EXPECT_EQ(target, (Json{{"digits", 3}, {"point", 0.001}, {"tick_value", 2.0}, {"volume_min", 0.01}}));
}

constexpr MmDefaultSymbolSpec kEurUsd{5, 0.00001, 10.0, 1.0};

TEST(MmTradeMath, MetadataFormFromTheDefaultSpec) {
  const Json math = mm_metadata_trade_math(Json::object(), kEurUsd);
  EXPECT_EQ(math["digits"], 5);
  EXPECT_EQ(math["point"], 0.00001);
  EXPECT_DOUBLE_EQ(math["point_value_usd"].get<double>(), 1.0);
  EXPECT_EQ(math["pip_value"], 10.0);
  EXPECT_EQ(math["pip_value_per_lot"], 10.0);
  EXPECT_DOUBLE_EQ(math["pip_size"].get<double>(), 0.0001);
  EXPECT_EQ(math["tick_size"], 0.00001);
  EXPECT_DOUBLE_EQ(math["tick_value"].get<double>(), 1.0);
  EXPECT_EQ(math["metadata_source"], "default_symbol_spec");
  EXPECT_EQ(mm_metadata_trade_math(Json::object(), std::nullopt), Json::object());
}

TEST(MmTradeMath, MetadataFormFromARow) {
  // Tick size 0 falls back to the point; the point value comes from the ticks.
  const Json row = {{"digits", 2},           {"point", "0.01"},        {"trade_tick_size", 0},
                    {"tick_value", 0.5},     {"trade_contract_size", 100}, {"volume_min_lots", 0.1},
                    {"volume_max", 50},      {"volume_step_lots", 0.1}, {"commission_per_lot", 7}};
  // With a tick of one point, 0.5 per tick is also 0.5 per point, and per pip at 2 digits. The
  // names ending in _lots are accepted for the volumes but come out as volume_min and volume_step.
  const Json math = mm_metadata_trade_math(row, std::nullopt);
  EXPECT_EQ(math["tick_size"], 0.01);
  EXPECT_EQ(math["trade_tick_size"], 0.01);
  EXPECT_EQ(math["tick_value"], 0.5);
  EXPECT_DOUBLE_EQ(math["point_value_usd"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(math["pip_value"].get<double>(), 0.5);
  EXPECT_EQ(math["trade_contract_size"], 100.0);
  EXPECT_EQ(math["volume_min"], 0.1);
  EXPECT_EQ(math["volume_max"], 50.0);
  EXPECT_EQ(math["volume_step"], 0.1);
  EXPECT_EQ(math["commission_per_lot"], 7.0);
  EXPECT_EQ(math["metadata_source"], "chart_symbol_metadata");

  // The demo symbol table fills what the row lacks, and its pip value wins over the row.
  const Json partial = mm_metadata_trade_math({{"point_value_usd", 2.0}}, kEurUsd);
  // Ten points at 2.0 would make a pip worth 20, yet the spec's 10 is reported. One usable field
  // in the row is enough for the source to name the row.
  EXPECT_EQ(partial["digits"], 5);
  EXPECT_EQ(partial["point_value_usd"], 2.0);
  EXPECT_EQ(partial["pip_value"], 10.0);
  EXPECT_EQ(partial["metadata_source"], "chart_symbol_metadata");
  // Digits without a point is not enough; a point value alone does not empty it.
  EXPECT_EQ(mm_metadata_trade_math({{"digits", 5}}, std::nullopt), Json::object());
  EXPECT_EQ(mm_metadata_trade_math({{"digits", 5}, {"point", 0.00001}}, std::nullopt)["point_value_usd"], 0.0);
}

TEST(MmTradeMath, FullFormDefaultsAccountAnswersAndDerivation) {
  // Even empty metadata yields 14 keys, with the volume limits preset and digits at 0, so the
  // later steps have a complete object to fill in place.
  Json math = mm_trade_math_from_metadata(Json::object());
  EXPECT_EQ(math["volume_step"], 0.01);
  EXPECT_EQ(math["volume_min"], 0.01);
  EXPECT_EQ(math["volume_max"], 100.0);
  EXPECT_EQ(math["digits"], 0);
  EXPECT_EQ(math.size(), 14u);

  // The metadata's volumes and contract size are not taken.
  const Json from_row = mm_trade_math_from_metadata(
      mm_metadata_trade_math({{"digits", 3}, {"point", 0.001}, {"volume_min", 1}, {"trade_contract_size", 100}},
                             std::nullopt));
  EXPECT_EQ(from_row["digits"], 3);
  EXPECT_EQ(from_row["volume_min"], 0.01);
  EXPECT_EQ(from_row["trade_contract_size"], 0.0);

  // The one tick value given serves both names. The unusable minimum 0 and maximum "x" leave the
  // earlier 0.01 and 100 standing.
  mm_take_account_symbol_info(math, {{"digits", 3}, {"point", 0.001}, {"trade_tick_size", 0.001},
                                     {"trade_tick_value", 0.9}, {"trade_contract_size", 100000},
                                     {"volume_step", 0.1}, {"volume_min", 0}, {"volume_max", "x"}});
  EXPECT_EQ(math["tick_value"], 0.9);
  EXPECT_EQ(math["trade_tick_value"], 0.9);
  EXPECT_EQ(math["volume_step"], 0.1);
  EXPECT_EQ(math["volume_min"], 0.01);
  EXPECT_EQ(math["volume_max"], 100.0);
  // The pip value is found inside symbol_info, and the commission is kept by size, so -6 becomes
  // 6.
  mm_take_account_symbol_costs(math, {{"symbol_info", {{"pip_value", 9.5}}}, {"commission_per_lot", -6.0}});
  EXPECT_EQ(math["pip_value_per_lot"], 9.5);
  EXPECT_EQ(math["commission_per_lot"], 6.0);
  // The ticks would give 0.9 per point and 9.0 per pip, but 9.5 is already set and stays. The
  // second object below has no such value and gets ten points at 1.0, which is 10.
  mm_derive_missing_trade_math(math);
  EXPECT_DOUBLE_EQ(math["pip_size"].get<double>(), 0.01);
  EXPECT_DOUBLE_EQ(math["point_value_usd"].get<double>(), 0.9);
  EXPECT_EQ(math["pip_value_per_lot"], 9.5);

  Json derived = mm_trade_math_from_metadata(Json::object());
  mm_take_account_symbol_info(derived, {{"digits", 5}, {"point", 0.00001}, {"trade_tick_size", 0.00001},
                                        {"trade_tick_value", 1.0}});
  mm_derive_missing_trade_math(derived);
  EXPECT_DOUBLE_EQ(derived["pip_value_per_lot"].get<double>(), 10.0);
}

TEST(MmTradeMath, RiskMoney) {
  const Json eurusd = {{"point", 0.00001}, {"point_value_usd", 1.0}};
  // The distance 0.005 is 500 points, and 500 * 1.0 * 0.5 lots is 250.
  auto [money, distance] = _mm_compute_risk_money(Json(1.1), Json(1.095), Json(0.5), eurusd);
  EXPECT_NEAR(distance, 0.005, 1e-12);
  EXPECT_NEAR(money, 250.0, 1e-6);

  // In the first row 10 / 0.01 is 1000 ticks, times 1 (the sign of tick_value is dropped) times
  // 0.1 lots is 100. Without math the money is 0 but the distance is still reported; an unusable
  // price or a volume of 0 clears both.
  const struct {
    Json entry, stop, volume, math;
    double money, distance;
  } cases[] = {
      // Ticks when there is no point value, then the contract size.
      {Json(2000.0), Json(1990.0), Json(0.1), {{"tick_size", 0.01}, {"tick_value", -1.0}}, 100.0, 10.0},
      {Json(2000.0), Json(1990.0), Json(0.2), {{"trade_contract_size", 100}}, 200.0, 10.0},
      {Json("1.2"), Json("1.1"), Json("1"), Json(), 0.0, 0.1},
      {Json(1.1), Json(1.1), Json(1), eurusd, 0.0, 0.0},
      {Json(1.1), Json(1.0), Json(0), eurusd, 0.0, 0.0},
      {Json(1.1), Json(-1.0), Json(1), eurusd, 0.0, 0.0},
      {Json("x"), Json(1.0), Json(1), eurusd, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.math.dump());
    const auto [m, d] = _mm_compute_risk_money(c.entry, c.stop, c.volume, c.math);
    EXPECT_NEAR(m, c.money, 1e-9);
    EXPECT_NEAR(d, c.distance, 1e-9);
  }
}

// A per-lot sizing's risk in the three parts its rows show; with a boost
// each part counts by the boosted measure, so the parts add up to the risk
// the volume was sized for.
TEST(MmTradeMath, PerLotRiskPartsAddUpToTheSizedRisk) {
  // The boosted case in numbers: 0.2 lots at 400 risk 80, and 20 % more makes 96. The spread is a
  // tenth of the distance, so it takes 9.6 and the price 86.4; commission is 7 * 0.2 * 1.2 = 1.68.
  // A spread wider than the distance is cut to it, which is why its points read 400 and not 1000.
  const struct Case {
    const char* name;
    PerLotRiskInput in;
    double price, spread, commission;  // for the volume
    double spread_points;
  } cases[] = {
      {"no spread", {0.2, 0.004, 400.0, 0.0, 0.0, 0.0, 0.00001}, 80.0, 0.0, 0.0, 0.0},
      {"a tenth of the distance is spread",
       {0.2, 0.004, 400.0, 0.0, 0.0, 0.0004, 0.00001},
       72.0,
       8.0,
       0.0,
       40.0},
      {"commission and a boost of 20 %",
       {0.2, 0.004, 400.0, -7.0, 20.0, 0.0004, 0.00001},
       86.4,
       9.6,
       1.68,
       40.0},
      {"a spread wider than the distance",
       {0.1, 0.004, 400.0, 0.0, 0.0, 0.01, 0.00001},
       0.0,
       40.0,
       0.0,
       400.0},
      {"a negative boost counts as none", {0.1, 0.004, 400.0, 0.0, -50.0, 0.0, 0.00001}, 40.0, 0.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json record = Json::object();
    mm_put_per_lot_risk_parts(record, c.in);
    // The fallback -1 matches none of the expected values, so a key that was not written fails the
    // check instead of passing as 0.
    EXPECT_NEAR(record.value("price_risk", -1.0), c.price, 1e-9);
    EXPECT_NEAR(record.value("spread_risk", -1.0), c.spread, 1e-9);
    EXPECT_NEAR(record.value("commission_risk", -1.0), c.commission, 1e-9);
    EXPECT_NEAR(record.value("price_risk_per_lot", -1.0) * c.in.volume, c.price, 1e-9);
    EXPECT_NEAR(record.value("spread_cost_per_lot", -1.0) * c.in.volume, c.spread, 1e-9);
    EXPECT_NEAR(record.value("spread_points", -1.0), c.spread_points, 1e-6);
  }
  // Nothing to split without a distance or a risk per lot.
  for (const PerLotRiskInput& none :
       {PerLotRiskInput{0.2, 0.0, 400.0}, PerLotRiskInput{0.2, 0.004, 0.0},
        PerLotRiskInput{0.2, std::numeric_limits<double>::quiet_NaN(), 400.0}}) {
    // The record must stay empty, with not even zeros written. NaN has its own case because it
    // fails every ordered comparison, so a test for <= 0 alone would let it through.
    Json record = Json::object();
    mm_put_per_lot_risk_parts(record, none);
    EXPECT_TRUE(record.empty()) << record.dump();
  }
}

}  // namespace mm_trade_math_test
}  // namespace vantrel
