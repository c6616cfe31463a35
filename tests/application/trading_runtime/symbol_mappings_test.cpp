/*
 * Checks how an account's system symbols are mapped to its broker's symbols and back.
 * AccountSymbolMaps keeps the maps in the store and caches them; an AccountSymbolSnapshot carries
 * one account's id, family and map, and the resolvers work on that snapshot alone. This lets a
 * worker resolve rows while another thread changes the maps. Tests on the fixture go through the
 * store, the SymbolResolution tests build their snapshots by hand.
 */
#include "application/trading_runtime/symbol_mappings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "application/trading_runtime/trade_rows.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace symbol_mappings_test {

class SymbolMappingsTest : public test::StoreFixture {
 protected:
  // The map is copied at the moment of the call, so a mapping saved later does not appear in this
  // snapshot.
  AccountSymbolSnapshot remote(long long id) {
    AccountSymbolSnapshot account;
    account.account_id = id;
    account.family = "remote";
    account.mapping = maps().family_map("remote", id);
    return account;
  }
  AccountSymbolMaps& maps() {
    if (!maps_) maps_ = std::make_unique<AccountSymbolMaps>(*store);
    return *maps_;
  }
  std::unique_ptr<AccountSymbolMaps> maps_;
};

TEST_F(SymbolMappingsTest, RemoteMappingBothWays) {
  ASSERT_EQ(maps().set_mapping(4, "xauusd", "gold", "remote"), "GOLD");
  const AccountSymbolSnapshot account = remote(4);
  EXPECT_EQ(resolve_trade_symbol(" xauusd ", account), "GOLD");
  EXPECT_EQ(resolve_system_symbol("gold", account), "XAUUSD");
  EXPECT_EQ(resolve_trade_symbol("EURUSD", account), "EURUSD");
  EXPECT_EQ(resolve_system_symbol("eurusd", account), "EURUSD");
  EXPECT_EQ(resolve_trade_symbol("  ", account), "");
  EXPECT_EQ(resolve_system_symbol("", account), "");
  // The table holds the row, a fresh cache reads it back.
  AccountSymbolMaps fresh(*store);
  EXPECT_EQ(mapped_broker_symbol(fresh.family_map("remote", 4), "XAUUSD"), "GOLD");
}

TEST_F(SymbolMappingsTest, SavingAndDeleting) {
  for (const char* family : {"remote", "broker"}) {
    SCOPED_TRACE(family);
    EXPECT_EQ(maps().set_mapping(5, "XAUUSD", "xauusd.M", family), "XAUUSD.M");
    EXPECT_EQ(mapped_broker_symbol(maps().family_map(family, 5), "XAUUSD"), "XAUUSD.M");
    EXPECT_EQ(maps().set_mapping(5, "XAUUSD", "", family), "");
    EXPECT_TRUE(maps().family_map(family, 5).empty());
    EXPECT_EQ(maps().set_mapping(5, "XAUUSD", "GOLD", family), "GOLD");
    // A symbol mapped to itself needs no row: the answer is empty, and the GOLD row saved just
    // before is removed. The fresh cache below shows that it left the store too.
    EXPECT_EQ(maps().set_mapping(5, "XAUUSD", "xauusd", family), "");
    EXPECT_TRUE(maps().family_map(family, 5).empty());
    EXPECT_TRUE(AccountSymbolMaps(*store).family_map(family, 5).empty());
  }
  // The families keep apart.
  ASSERT_EQ(maps().set_mapping(6, "EURUSD", "EURUSD.X", "broker"), "EURUSD.X");
  EXPECT_TRUE(maps().family_map("remote", 6).empty());
}

TEST_F(SymbolMappingsTest, TheDaridIzorFamilyStoresNothing) {
  EXPECT_EQ(maps().set_mapping(7, "EURUSD", "EURUSD.m", "darid-izor"), "");
  // Written past the cache, and seen because no map of account 7 has been read yet. Such rows are
  // still read, and upper-cased, although set_mapping adds none for this family.
  ASSERT_TRUE(store->set_local_meta_account_symbol_mapping(7, "EURUSD", "EURUSD.m").ok);
  EXPECT_EQ(mapped_broker_symbol(maps().family_map("darid-izor", 7), "EURUSD"), "EURUSD.M");
}

TEST_F(SymbolMappingsTest, NoAccountReadsNothing) {
  // Account 1 has a row, so the empty answers below come from the ids and not from an empty table.
  ASSERT_TRUE(store->set_remote_account_symbol_mapping(1, "EURUSD", "EU").ok);
  for (const Json& id : {Json(0), Json(-1), Json("x")}) {
    SCOPED_TRACE(id.dump());
    // An id from a record or the wire is read by its caller (to_int_or) first.
    EXPECT_TRUE(maps().family_map("remote", to_int_or(id, 0)).empty());
    EXPECT_EQ(maps().set_mapping(to_int_or(id, 0), "EURUSD", "EU", "remote"), "");
    AccountSymbolSnapshot none;
    none.account_id = to_int_or(id, 0);
    EXPECT_EQ(resolve_trade_symbol("eurusd", none), "EURUSD");
    EXPECT_EQ(resolve_system_symbol("eurusd", none), "EURUSD");
  }
}

TEST_F(SymbolMappingsTest, CachedMapsAreReadOnceAndHandedOutAsCopies) {
  ASSERT_TRUE(store->set_remote_account_symbol_mapping(3, "XAUUSD", "GOLD").ok);
  SymbolMap first = maps().family_map("remote", 3);
  // Empties the caller's copy. One entry in the second answer shows both that the cached map was
  // not touched and that SILVER is not known.
  first.clear();
  // Written behind the cache's back: seen only after the next start.
  ASSERT_TRUE(store->set_remote_account_symbol_mapping(3, "XAGUSD", "SILVER").ok);
  const SymbolMap again = maps().family_map("remote", 3);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0], (std::pair<std::string, std::string>{"XAUUSD", "GOLD"}));
}

// A positions poll runs the pass on its worker over the snapshot taken
// before it, while the GUI thread goes on saving mappings of the account.
TEST_F(SymbolMappingsTest, APassOnAWorkerWhileTheGuiThreadSavesMappings) {
  ASSERT_EQ(maps().set_mapping(4, "XAUUSD", "GOLD", "remote"), "GOLD");
  TradeRowsPassInputs inputs;
  inputs.account_id = 4;
  // Taken before the worker starts. The worker reads this snapshot and does not call maps(), whose
  // cache the loop below is changing.
  inputs.symbols = remote(4);
  Json rows = Json::array();
  for (int i = 0; i < 200; ++i) rows.push_back(Json{{"ticket", i + 1}, {"symbol", "gold"}});
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread worker([&] {
    for (int i = 0; i < 30; ++i) {
      const Json out = _normalize_proxy_trade_rows_for_account(rows, inputs);
      // Counted instead of asserted on the worker, and read after the join. The last of the 200
      // rows stands for the batch.
      if (out[199]["symbol"] != "XAUUSD") ++wrong;
    }
    done = true;
  });
  // Saves overlap with the passes until the worker is done, and stop after 400 so that a slow
  // worker does not fill the map without end.
  for (int i = 0; !done && i < 400; ++i) {
    const std::string n = std::to_string(i);
    (void)maps().set_mapping(4, std::string("S").append(n), std::string("B").append(n), "remote");
    (void)maps().family_map("remote", 4);
  }
  worker.join();
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(mapped_broker_symbol(maps().family_map("remote", 4), "XAUUSD"), "GOLD");
}

TEST(SymbolResolution, TwoSystemSymbolsOnOneBrokerSymbol) {
  AccountSymbolSnapshot account;
  account.account_id = 2;
  account.mapping =
      clean_symbol_map(std::map<std::string, std::string>{{"XAUUSD", "GOLD"}, {"GOLDX", "gold"}});
  // A std::map hands its keys over sorted, so GOLDX comes before XAUUSD and is the first match for
  // GOLD. AAA would win by name, but the order of the list decides and it is last.
  account.mapping.emplace_back("AAA", "GOLD");  // added after the read: last in order
  EXPECT_EQ(resolve_system_symbol("GOLD", account), "GOLDX");
  // Trimmed and upper-cased, the first pair maps A to itself and is dropped; so are the pairs with
  // an empty side.
  EXPECT_EQ(clean_symbol_map(SymbolMap{{" a ", " A "}, {"", "x"}, {"b", ""}, {"c", "d"}}),
            (SymbolMap{{"C", "D"}}));
}

// The poll's index answers as the walk does: first in map order, any case,
// no account and the Darid-Izor family unmapped.
TEST(SymbolResolution, ThePollIndexAnswersAsTheWalk) {
  AccountSymbolSnapshot account;
  account.account_id = 2;
  account.mapping =
      clean_symbol_map(std::map<std::string, std::string>{{"XAUUSD", "GOLD"}, {"GOLDX", "gold"}});
  account.mapping.emplace_back("AAA", "GOLD");
  account.mapping.emplace_back("XAGUSD", "SILVER");
  for (const char* family : {"remote", "broker", "darid-izor"}) {
    for (const long long id : {2LL, 0LL}) {
      account.family = family;
      account.account_id = id;
      const SystemSymbolIndex index(account);
      for (const char* symbol : {"GOLD", " gold ", "silver", "EURUSD", "", "  "}) {
        SCOPED_TRACE(std::string(family) + " " + std::to_string(id) + " '" + symbol + "'");
        EXPECT_EQ(index.resolve(symbol), resolve_system_symbol(symbol, account));
      }
    }
  }
  // The loop ends on darid-izor and id 0, so both are set again. A fixed answer is needed here,
  // since the comparison above would also pass if both ways were wrong alike.
  account.family = "broker";
  account.account_id = 2;
  EXPECT_EQ(SystemSymbolIndex(account).resolve("gold"), "GOLDX");
}

TEST(SymbolResolution, DaridIzorExactSpelling) {
  AccountSymbolSnapshot account;
  account.account_id = 9;
  account.family = "darid-izor";
  account.local_meta.feed_metadata = Json{{"EURUSD.m", {{"digits", 5}}}};
  EXPECT_EQ(resolve_trade_symbol("eurusd.m", account), "EURUSD.m");
  EXPECT_EQ(resolve_system_symbol("eurusd.m", account), "EURUSD.M");

  LocalMetaSymbolSources both;
  // EURUSD.m and EURUSD.M differ by case alone. An exact spelling is found at once, but eurusd.m
  // fits both and is handed back as typed, until cached_symbols names one of them.
  both.feed_metadata = Json{{"EURUSD.m", Json::object()}, {"x", {{"broker_symbol", "EURUSD.M"}}}};
  both.cached_metadata = Json::array({Json{{"name", "EURUSD.m"}}, Json{{"symbol", "EURUSD.M"}}});
  EXPECT_EQ(local_meta_exact_symbol("EURUSD.M", both), "EURUSD.M");
  EXPECT_EQ(local_meta_exact_symbol("eurusd.m", both), "eurusd.m");
  both.cached_symbols = {"EURUSD.m"};
  EXPECT_EQ(local_meta_exact_symbol("eurusd.m", both), "EURUSD.m");
  EXPECT_EQ(local_meta_exact_symbol("  ", both), "");
  // The feed's context is account 7: its metadata is not asked for account 9.
  const Json feed{{"EURUSD.m", Json::object()}};
  EXPECT_EQ(local_meta_exact_symbol("eurusd.m", local_meta_symbol_sources(9, 7, feed, Json::object(), {})),
            "eurusd.m");
  EXPECT_EQ(local_meta_exact_symbol("eurusd.m", local_meta_symbol_sources(7, 7, feed, Json::object(), {})),
            "EURUSD.m");
  LocalMetaSymbolSources empty;
  EXPECT_EQ(local_meta_exact_symbol(" Gold ", empty), "Gold");
}

}  // namespace symbol_mappings_test
}  // namespace vantrel
