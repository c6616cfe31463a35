/*
 * Checks how demo symbol specs are built and how they decide what may be traded. The built-in
 * table and the small parsing helpers are tested on their own; the fixture tests then write
 * metadata and catalog rows to the database and ask the repository for specs. A usable metadata
 * row wins over the built-in table, and new orders pass through the same catalog gate that is
 * tested directly.
 */
#include <gtest/gtest.h>

#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_specs_test {

using demo_test::DemoFixture;
using demo_test::kAccount;

// Rows with 3 or 5 digits expect a pip of ten points: 5 digits means 0.00001 times 10, or 0.0001.
// Rows with 1 or 2 digits expect a pip of one point, so XAUUSD with 2 digits has 0.01.
TEST(DemoSpecTable, BuiltInSpecsAndTheirDerivedValues) {
  struct Row {
    const char* symbol;
    int digits;
    double pip_size;
    double tick_value;
    double contract;
    double volume_min;
  };
  const Row rows[] = {
      {"XAUUSD", 2, 0.01, 1.0, 100.0, 0.01},       {"EURUSD", 5, 0.0001, 1.0, 100000.0, 0.01},
      {"GBPUSD", 5, 0.0001, 1.0, 100000.0, 0.01},  {"USDJPY", 3, 0.01, 0.91, 100000.0, 0.01},
      {"AUDUSD", 5, 0.0001, 1.0, 100000.0, 0.01},  {"NZDUSD", 5, 0.0001, 1.0, 100000.0, 0.01},
      {"USDCAD", 5, 0.0001, 0.75, 100000.0, 0.01}, {"DJIUSD", 1, 0.1, 1.0, 1.0, 0.1},
      {"BTCUSD", 2, 0.01, 0.01, 1.0, 0.01},        {"ETHUSD", 2, 0.01, 0.01, 1.0, 0.01},
  };
  // Pins the table size, so a symbol added to the built-in specs without a row above fails here.
  ASSERT_EQ(default_demo_specs().size(), 10u);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.symbol);
    const auto spec = builtin_demo_spec(r.symbol);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->digits, r.digits);
    EXPECT_NEAR(spec->pip_size(), r.pip_size, 1e-12);
    EXPECT_NEAR(spec->trade_tick_value(), r.tick_value, 1e-12);
    EXPECT_EQ(spec->trade_tick_size(), spec->point);
    EXPECT_EQ(spec->contract_size, r.contract);
    EXPECT_EQ(spec->volume_min, r.volume_min);
    EXPECT_EQ(spec->volume_max, 100.0);
  }
  EXPECT_FALSE(builtin_demo_spec("SPX500"));
  // The lookup normalises the name itself: it trims, drops the prefix before the colon and
  // upper-cases.
  EXPECT_EQ(builtin_demo_spec(" oanda:xauusd ")->symbol, "XAUUSD");

  DemoSymbolSpec none;
  none.digits = 5;
  none.point = 0.00001;
  EXPECT_EQ(none.trade_tick_value(), 0.0);  // no pip value
}

TEST(DemoHelpers, SymbolsTimeframesNumbersAndReasons) {
  EXPECT_EQ(_canonical_display_symbol("  fx:eurusd "), "EURUSD");
  // Only the text up to the first colon is dropped, so a second colon stays in the name.
  EXPECT_EQ(_canonical_display_symbol("a:b:c"), "B:C");
  EXPECT_EQ(_canonical_display_symbol(""), "");
  EXPECT_EQ(_db_symbol_aliases(" fx:eurusd"), (std::vector<std::string>{"FX:EURUSD", "EURUSD", ":EURUSD"}));
  // Without a prefix the full and the bare name are equal, and the repeat is left out.
  EXPECT_EQ(_db_symbol_aliases("eurusd"), (std::vector<std::string>{"EURUSD", ":EURUSD"}));
  EXPECT_TRUE(_db_symbol_aliases("  ").empty());

  EXPECT_EQ(_timeframe_seconds("m5"), 300);
  EXPECT_EQ(_timeframe_seconds("H3"), 10800);
  EXPECT_EQ(_timeframe_seconds(""), 1'000'000'000);
  EXPECT_EQ(_timeframe_seconds("tick"), 1'000'000'000);

  EXPECT_EQ(_safe_float("2.5"), 2.5);
  EXPECT_EQ(_safe_float("x", 7.0), 7.0);
  EXPECT_EQ(_safe_int("12.9"), 12);
  // Conversion truncates toward zero; rounding down would give -4.
  EXPECT_EQ(_safe_int(-3.7), -3);
  EXPECT_EQ(_safe_int(nullptr, 4), 4);

  EXPECT_EQ(_deal_reason_key("4"), "sl");
  EXPECT_EQ(_deal_reason_key(5), "tp");
  for (const Json& v : {Json(0), Json(1), Json("x"), Json(nullptr)}) EXPECT_EQ(_deal_reason_key(v), "manual");
  EXPECT_EQ(_deal_reason_label(4), "SL");
  EXPECT_EQ(_deal_reason_label(5), "TP");
  EXPECT_EQ(_deal_reason_label(9), "Manual");

  const auto [s, ms] = _now_pair();
  // Both values must come from one clock reading. Two readings could fall on either side of a
  // second boundary and break this equality.
  EXPECT_EQ(s, ms / 1000);
}

using DemoSpecs = DemoFixture;

TEST_F(DemoSpecs, MetadataRowsBuildTheSpecAndUnusableRowsFallBack) {
  add_metadata("EURUSD", 5, 0.00001, 1.0);
  add_metadata("SPX500", 1, 0.1, 0.1);
  add_metadata("XAUUSD", 0, 0.01, 1.0);     // no digits: ignored
  add_metadata("GBPUSD", 5, 0.0, 1.0);      // no point: ignored
  add_metadata("NZDUSD", 5, 0.00001, 0.0);  // no point value: ignored
  // The point value is text that is no number, so this row must be skipped like the zero ones
  // above.
  main->execute(
      "INSERT INTO chart_symbol_metadata (symbol, digits, point, point_value_usd) VALUES (?, ?, ?, ?)",
      {"USDJPY", "3", "0.001", "bad"});

  const auto eur = repo->spec_for_symbol("fx:eurusd");
  ASSERT_TRUE(eur);
  EXPECT_EQ(eur->symbol, "EURUSD");
  // One point is worth 1.0 and a 5-digit pip is ten points, hence 10.0; the tick value below comes
  // back to 1.0.
  EXPECT_DOUBLE_EQ(eur->pip_value, 10.0);
  EXPECT_EQ(eur->spread_points, 0.0);
  EXPECT_EQ(eur->contract_size, 100000.0);
  EXPECT_DOUBLE_EQ(eur->trade_tick_value(), 1.0);

  const auto spx = repo->spec_for_symbol("SPX500");
  ASSERT_TRUE(spx);
  EXPECT_DOUBLE_EQ(spx->pip_value, 0.1);  // one digit: pip is one point
  // SPX500 has no built-in spec and its row was written without a contract size or volume limits,
  // so these are the defaults.
  EXPECT_EQ(spx->contract_size, 1.0);
  EXPECT_EQ(spx->volume_min, 0.01);
  EXPECT_EQ(spx->volume_max, 100.0);
  EXPECT_EQ(spx->volume_step, 0.01);

  for (const char* fallback : {"XAUUSD", "GBPUSD", "NZDUSD", "USDJPY"}) {
    SCOPED_TRACE(fallback);
    const auto spec = repo->spec_for_symbol(fallback);
    ASSERT_TRUE(spec);
    EXPECT_EQ(spec->spread_points, builtin_demo_spec(fallback)->spread_points);
  }
  EXPECT_FALSE(repo->spec_for_symbol("DOGEUSD"));
  EXPECT_FALSE(repo->spec_for_symbol(""));
}

TEST_F(DemoSpecs, CatalogListsMetadataFirstThenCatalogNames) {
  EXPECT_TRUE(repo->catalog_symbols().empty());
  add_symbols({"gbpusd", "XAUUSD", "fx:GBPUSD", "EURUSD"});
  // Names are normalised before duplicates are dropped: gbpusd and fx:GBPUSD become one GBPUSD,
  // which keeps the earlier place.
  EXPECT_EQ(repo->catalog_symbols(), (std::vector<std::string>{"GBPUSD", "XAUUSD", "EURUSD"}));
  add_metadata("XAUUSD", 2, 0.01, 1.0);
  add_metadata("BTCUSD", 2, 0.01, 0.01);
  add_metadata("EURUSD", 0, 0.00001, 1.0);  // unusable
  // One usable metadata row is enough to switch the list over to metadata: GBPUSD, known to the
  // catalog alone, disappears, and so does EURUSD with its unusable row.
  EXPECT_EQ(repo->catalog_symbols(), (std::vector<std::string>{"BTCUSD", "XAUUSD"}));
}

TEST_F(DemoSpecs, TradeGateRefusesWithoutCatalogAndOutsideIt) {
  // The _locked methods expect the caller to hold this lock. It is held to the end of the test, so
  // order_create below also runs while this thread owns it.
  auto guard = repo->lock();
  EXPECT_EQ(repo->_catalog_trade_gate_locked("XAUUSD"),
            std::make_pair(false, std::string(DEMO_CATALOG_SYNC_ERROR)));
  add_symbols({"EURUSD"});
  EXPECT_EQ(
      repo->_catalog_trade_gate_locked("xauusd"),
      std::make_pair(false, std::string("XAUUSD is not tradable on the selected Vantrel Demo account.")));
  // A blank name leaves nothing to quote, so the message starts with the word Symbol instead.
  EXPECT_EQ(
      repo->_catalog_trade_gate_locked(" "),
      std::make_pair(false, std::string("Symbol is not tradable on the selected Vantrel Demo account.")));
  EXPECT_EQ(repo->_catalog_trade_gate_locked("fx:eurusd"), std::make_pair(true, std::string()));
  add_metadata("SPX500", 1, 0.1, 0.1);
  EXPECT_TRUE(repo->_catalog_trade_gate_locked("SPX500").first);  // metadata alone allows it

  // The order desk passes the gate first.
  const auto r = repo->order_create(kAccount, "XAUUSD", "buy", 1.0);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "XAUUSD is not tradable on the selected Vantrel Demo account.");
}

}  // namespace demo_specs_test
}  // namespace vantrel
