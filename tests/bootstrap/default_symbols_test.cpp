/*
 * Checks the seeding of the symbol table on a temporary store: an empty table gets the defaults in
 * a fixed order, while a table with rows or a closed store is left as it is. The boolean result
 * says whether seeding wrote anything, so each case checks it.
 */
#include <gtest/gtest.h>

#include "bootstrap/default_symbols.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"

namespace vantrel::bootstrap {
namespace default_symbols_test {

using DefaultSymbols = test::TempStoreTest;

TEST_F(DefaultSymbols, AnEmptyTableGetsTheTenDefaultsInOrder) {
  EXPECT_TRUE(seed_default_symbols(*store));
  const auto symbols = store->get_symbols();
  ASSERT_TRUE(symbols.ok) << symbols.error;
  EXPECT_EQ(symbols.data, (std::vector<std::string>{"XAUUSD", "EURUSD", "GBPUSD", "USDJPY", "AUDUSD",
                                                    "NZDUSD", "USDCAD", "DJIUSD", "BTCUSD", "ETHUSD"}));
  // A second start finds them and changes nothing.
  EXPECT_FALSE(seed_default_symbols(*store));
}

TEST_F(DefaultSymbols, AnyStoredSymbolIsKept) {
  // One row is enough to block seeding, so the defaults are not merged into a stored list.
  ASSERT_TRUE(store->replace_symbols({{"SPX500", 1}}).ok);
  EXPECT_FALSE(seed_default_symbols(*store));
  EXPECT_EQ(store->get_symbols().data, std::vector<std::string>{"SPX500"});
}

TEST_F(DefaultSymbols, AClosedStoreIsLeftAlone) {
  store->close();
  EXPECT_FALSE(seed_default_symbols(*store));
}

}  // namespace default_symbols_test
}  // namespace vantrel::bootstrap
