/*
 * Checks how symbol names are cleaned, sorted into categories and chosen from a catalog keyed by
 * symbol. The category decides more than a label: default_account_symbols leaves out what falls
 * under "Other", and selected_metadata writes the category into its records. The functions take
 * loose JSON, so the tests mix in blank names, differing case and entries that are not records.
 */
#include <gtest/gtest.h>

#include "core/json.h"
#include "local_meta/symbol_catalog.h"

namespace vantrel {
namespace symbol_catalog_test {

TEST(SymbolCatalog, ListsKeepTheFirstSpellingAndTheLimit) {
  // Names are trimmed and compared without regard to case, so " EURUSD " repeats "eurusd" and the
  // first spelling stays.
  EXPECT_EQ(normalize_symbol_list(Json::array({"eurusd", " EURUSD ", "", "GBPUSD"})),
            (std::vector<std::string>{"eurusd", "GBPUSD"}));
  Json many = Json::array();
  for (int i = 0; i < 350; ++i) many.push_back("S" + std::to_string(i));
  // Without a limit the first 300 of 350 names are kept, S0 to S299. A limit of 0 means no limit,
  // and 301 shows that 300 is a default and not a ceiling.
  const auto cut = normalize_symbol_list(many);
  ASSERT_EQ(cut.size(), 300u);
  EXPECT_EQ(cut.front(), "S0");
  EXPECT_EQ(cut.back(), "S299");
  EXPECT_EQ(normalize_symbol_list(many, 0).size(), 350u);
  EXPECT_EQ(normalize_symbol_list(many, 301).size(), 301u);
}

TEST(SymbolCatalog, CategoryTable) {
  struct Case {
    const char* symbol;
    Json row;
    const char* expected;
  };
  // The order of the rules matters. A path hint wins over the name, so XAUUSD under "Forex/Majors"
  // is Forex and only without a hint Metals. The match on crypto names comes before the currency
  // pair, which is why CADAUD differs from EURUSD although both carry two currencies.
  const std::vector<Case> cases = {
      {"XAUUSD", Json{{"path", "Forex/Majors"}}, "Forex"},
      {"ABC", Json{{"description", "Some coin"}}, "Crypto"},
      {"XAUUSD", Json::object(), "Metals"},
      {"US30.cash", Json::object(), "Indices"},
      {"EURUSD", Json{{"currency_base", "EUR"}, {"currency_profit", "USD"}}, "Forex"},
      {"ZZZQQQ", Json::object(), "Other"},
      // ADA inside CADAUD counts when no hint says otherwise.
      {"CADAUD", Json{{"currency_base", "CAD"}, {"currency_profit", "AUD"}}, "Crypto"},
      {"", Json{{"name", "BTCUSD"}}, "Crypto"},
      {"GER", Json{{"path", "CFD/Indices/DE"}}, "Indices"},
      {"SILVER", Json{{"description", "Precious metal"}}, "Metals"},
  };
  for (const auto& c : cases) EXPECT_EQ(symbol_category(c.symbol, c.row), c.expected) << c.symbol;
  EXPECT_EQ(symbol_category("XAGUSD"), "Metals");
}

TEST(SymbolCatalog, DefaultsPreferVisibleAndSkipOther) {
  const Json metadata = {{"EURUSD", Json{{"path", "Forex\\EURUSD"}, {"visible", false}}},
                         {"XAUUSD", Json{{"path", "Metals\\XAUUSD"}, {"visible", true}}},
                         {"ZZZQQQ", Json{{"visible", true}}},
                         {"GBPUSD", Json{{"path", "Forex\\GBPUSD"}, {"visible", false}, {"select", true}}},
                         {"US500", "not a record"}};
  // ZZZQQQ is visible but has no known category, so it is left out. GBPUSD is selected though not
  // visible and comes before EURUSD. US500 has no usable record, yet its name alone gives a
  // category.
  EXPECT_EQ(default_account_symbols(metadata),
            (std::vector<std::string>{"XAUUSD", "GBPUSD", "EURUSD", "US500"}));
  EXPECT_EQ(default_account_symbols(metadata, 1), (std::vector<std::string>{"XAUUSD"}));
}

TEST(SymbolCatalog, SelectedMetadataFindsTheCatalogSpelling) {
  const Json metadata = {{"EURUSD", Json{{"path", "Forex"}, {"name", " "}}},
                         {"eurusd", Json{{"name", "eurusd"}, {"broker_symbol", "eurusd.x"}}},
                         {"XAUUSD", Json::object()}};
  // One requested name matches both spellings in the catalog, so two records come back under their
  // own keys.
  const Json selected = selected_metadata(metadata, Json::array({"eurusd"}));
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected["EURUSD"]["symbol"], "EURUSD");
  // A blank name and a missing broker_symbol are filled from the key. The broker_symbol "eurusd.x"
  // was given and stays.
  EXPECT_EQ(selected["EURUSD"]["name"], "EURUSD");
  EXPECT_EQ(selected["EURUSD"]["broker_symbol"], "EURUSD");
  EXPECT_EQ(selected["EURUSD"]["category"], "Forex");
  EXPECT_EQ(selected["eurusd"]["broker_symbol"], "eurusd.x");
  EXPECT_FALSE(selected.contains("XAUUSD"));
}

}  // namespace symbol_catalog_test
}  // namespace vantrel
