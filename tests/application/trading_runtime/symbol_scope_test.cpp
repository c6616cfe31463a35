/*
 * Checks how the text key of a selected trade account turns into a scope key, a mapping account
 * id, a family and a storage key, and how raw symbol lists are cleaned. Most account cases go
 * through sel, which parses the key first, and hand the parsed account to the function under test.
 * The tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "application/trading_runtime/symbol_scope.h"

namespace vantrel {
namespace symbol_scope_test {

SelectedTradeAccount sel(const char* key) {
  return parse_selected_trade_account_state(key);
}

TEST(SymbolScope, ScopeKeys) {
  EXPECT_EQ(selected_symbol_scope_key("42"), "vantrel:remote:42");
  EXPECT_EQ(selected_symbol_scope_key("nothing at all"), "vantrel:data-only");
  // The prefix is matched without regard to case and comes back in lower case, but the id after it
  // keeps its own case: D7 stays D7.
  EXPECT_EQ(selected_symbol_scope_key(" Vantrel:Demo:D7 "), "vantrel:demo:D7");
  EXPECT_EQ(selected_symbol_scope_key(SelectedTradeAccount{.key = "  "}), "vantrel:data-only");
  EXPECT_EQ(selected_symbol_scope_key(sel("darid-izor:local:3")), "darid-izor:local:3");
}

TEST(SymbolScope, MappingAccountAndFamily) {
  EXPECT_EQ(selected_remote_symbol_mapping_account_id(sel("broker:local:5")), 5);
  EXPECT_EQ(selected_remote_symbol_mapping_account_id(sel("vantrel:remote:4")), 4);
  EXPECT_EQ(selected_remote_symbol_mapping_account_id(sel("darid-izor:local:3")), 3);
  EXPECT_EQ(selected_remote_symbol_mapping_account_id(sel("vantrel:demo:D7")), 0);
  EXPECT_EQ(selected_remote_symbol_mapping_account_id(sel("ruvo:not-implemented")), 0);

  // A local account keeps its own family when the asked id is its own or not positive; id 7
  // against broker:local:5 gives remote.
  struct Case {
    const char* key;
    long long account_id;
    const char* family;
  } cases[] = {
      {"broker:local:5", 5, "broker"},         {"broker:local:5", 0, "broker"},
      {"broker:local:5", -1, "broker"},        {"broker:local:5", 7, "remote"},
      {"darid-izor:local:3", 3, "darid-izor"}, {"darid-izor:local:3", 4, "remote"},
      {"vantrel:remote:4", 4, "remote"},       {"vantrel:data-only", 0, "remote"},
      {"vantrel:demo:D7", 0, "remote"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(selected_mapping_family(sel(c.key), c.account_id), c.family) << c.key << " " << c.account_id;
  }
}

TEST(SymbolScope, StorageKeys) {
  const SelectedTradeAccount local_meta = sel("darid-izor:local:5");
  EXPECT_EQ(trade_account_scoped_storage_key(0, "broker:local:5", &local_meta), "");
  EXPECT_EQ(trade_account_scoped_storage_key(-2), "");
  EXPECT_EQ(trade_account_scoped_storage_key(5, " BROKER:local:5 "), "broker:local:5");
  // The given key names account 6, not 5, so it is passed over and the selected account, whose id
  // is 5, supplies the result.
  EXPECT_EQ(trade_account_scoped_storage_key(5, "broker:local:6", &local_meta), "darid-izor:local:5");
  EXPECT_EQ(trade_account_scoped_storage_key(5, "vantrel:demo:5", &local_meta), "darid-izor:local:5");
  EXPECT_EQ(trade_account_scoped_storage_key(5), "vantrel:remote:5");
  const SelectedTradeAccount other = sel("broker:local:9");
  EXPECT_EQ(trade_account_scoped_storage_key(5, "", &other), "vantrel:remote:5");
}

TEST(SymbolScope, NormalisedLists) {
  EXPECT_EQ(normalized_symbol_list(std::vector<std::string>{" eurusd", "EURUSD", "", "xauusd "}),
            (std::vector<std::string>{"EURUSD", "XAUUSD"}));
  // Null and blank entries are skipped and 42 becomes text. Repeats are found after trimming and
  // upper-casing, and the first one keeps its place.
  EXPECT_EQ(normalized_symbol_list(Json::array({"gbpusd", nullptr, 42, " GBPUSD ", "  "})),
            (std::vector<std::string>{"GBPUSD", "42"}));
  EXPECT_TRUE(normalized_symbol_list(Json(nullptr)).empty());
}

}  // namespace symbol_scope_test
}  // namespace vantrel
