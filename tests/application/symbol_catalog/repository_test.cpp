#include <gtest/gtest.h>

#include "application/symbol_catalog/repository.h"

namespace vantrel {
namespace symbol_catalog_repository_test {

TEST(SymbolCatalogMap, EveryNameOfARowTheFirstClaimWins) {
  const std::vector<Json> rows = {
      {{"name", "XAUUSD"},
       {"canonical_symbol", "xau/usd"},
       {"provider_symbol", "GOLD"},
       {"display_name", "xauusd"}},
      {{"name", "GOLDSPOT"}, {"display_name", " xauusd "}, {"provider_symbol", ""}},
      Json("not a row"),
  };
  const auto map = symbol_catalog_map(rows);
  EXPECT_EQ(map.size(), 4u);
  EXPECT_EQ(map.at("XAUUSD"), rows[0]);
  EXPECT_EQ(map.at("XAU/USD"), rows[0]);
  EXPECT_EQ(map.at("GOLD"), rows[0]);
  EXPECT_EQ(map.at("GOLDSPOT"), rows[1]);
}

TEST(SymbolCatalogNames, RowsFirstLegacyOnlyWithoutThem) {
  const std::vector<Json> rows = {
      {{"name", " eurusd "}},
      {{"name", ""}, {"display_name", "gold"}},
      {{"canonical_symbol", "btc/usd"}},
      {{"provider_symbol", "EURUSD"}},
      {{"name", " "}},
  };
  EXPECT_EQ(vantrel_catalog_symbols(rows, {"LEGACY"}),
            (std::vector<std::string>{"EURUSD", "GOLD", "BTC/USD"}));
  EXPECT_EQ(vantrel_catalog_symbols({Json{{"name", ""}}}, {" eurusd", "", "EURUSD", "xau"}),
            (std::vector<std::string>{"EURUSD", "XAU"}));
  EXPECT_TRUE(vantrel_catalog_symbols({}).empty());
}

}  // namespace symbol_catalog_repository_test
}  // namespace vantrel
