#include "application/trading_runtime/symbol_scope_store.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <string>
#include <vector>

#include "application/trading_runtime/symbol_metadata_merge.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "core/user_archives.h"
#include "local_meta/symbol_catalog.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"

namespace vantrel {
namespace symbol_scope_store_test {

using Symbols = std::vector<std::string>;

constexpr const char* LOCAL3 = "darid-izor:local:3";

// The real store in a temporary HOME; the test sets the active Darid-Izor
// signature and the selected account.
class SymbolScopeStoreTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    scopes = std::make_unique<SymbolScopeStore>(
        *store, [this] { return signature; }, [this] { return parse_selected_trade_account_state(selected); },
        &clock);
  }

  Json stored(const char* key) { return Json::parse(store->get_state(key, "{}"), nullptr, false); }

  Json rows(std::initializer_list<const char*> names) {
    Json out = Json::object();
    for (const char* name : names) out[name] = Json{{"digits", 5}};
    return out;
  }

  static Json many(int count, const char* prefix) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i) out.push_back(std::string(prefix) + std::to_string(i));
    return out;
  }

  std::string signature;
  std::string selected = LOCAL3;
  ManualClock clock;
  std::unique_ptr<SymbolScopeStore> scopes;
};

TEST_F(SymbolScopeStoreTest, AccountSymbolsFollowTheSourceSignature) {
  signature = R"([3,"501","demo-server","c:/mt5/terminal64.exe"])";
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({" EURUSD.m", "XAUUSD"}), LOCAL3));
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"EURUSD.m", "XAUUSD"}));
  EXPECT_EQ(stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO)[LOCAL3],
            (Json{{"signature", signature}, {"fetched_at", clock.wall_ms() / 1000}}));

  // Another terminal, account or server is active: the list belongs to the old one.
  signature = R"([3,"502","demo-server","c:/mt5/terminal64.exe"])";
  EXPECT_TRUE(scopes->cached_symbols_for_account(3, LOCAL3).empty());
  // No Darid-Izor context at all: the list is taken as it is.
  signature.clear();
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"EURUSD.m", "XAUUSD"}));

  // A list stored with no context active is accepted by any later one.
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"GBPUSD.m"}), LOCAL3));
  signature = R"([3,"777","other","d:/mt5"])";
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"GBPUSD.m"}));
}

// Repeated reads are served from the last one while nothing they depend on
// changed: a write by another object, a new signature or another selected
// account must each be seen at once.
TEST_F(SymbolScopeStoreTest, RepeatedReadsSeeEveryChangeWhoeverMadeIt) {
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"EURUSD"}), LOCAL3));
  ASSERT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"EURUSD"}));
  ASSERT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"EURUSD"}));

  const std::string first = R"([3,"501","demo-server","c:/mt5/terminal64.exe"])";
  SymbolScopeStore other(*store, [&] { return first; }, [] { return SelectedTradeAccount(); }, &clock);
  ASSERT_TRUE(other.set_cached_symbols_for_account(3, Json::array({"GBPUSD", "XAUUSD"}), LOCAL3));
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"GBPUSD", "XAUUSD"}));

  signature = R"([3,"777","other-server","c:/mt5/terminal64.exe"])";
  EXPECT_TRUE(scopes->cached_symbols_for_account(3, LOCAL3).empty());
  signature = first;
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"GBPUSD", "XAUUSD"}));

  // Without a key the selected account decides where the list is read.
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"USDJPY"}), "vantrel:remote:3"));
  EXPECT_EQ(scopes->cached_symbols_for_account(3), (Symbols{"GBPUSD", "XAUUSD"}));
  selected = "vantrel:remote:3";
  EXPECT_EQ(scopes->cached_symbols_for_account(3), (Symbols{"USDJPY"}));
}

TEST_F(SymbolScopeStoreTest, AccountIdsOfZeroOrLessAreIgnored) {
  for (long long id : {0LL, -4LL}) {
    EXPECT_FALSE(scopes->set_cached_symbols_for_account(id, Json::array({"EURUSD"}), LOCAL3)) << id;
    EXPECT_TRUE(scopes->cached_symbols_for_account(id, LOCAL3).empty()) << id;
  }
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, ""), "");
}

TEST_F(SymbolScopeStoreTest, ListFormsFollowTheScope) {
  const Json input = Json::array({"EURUSD.m", "eurusd.M", " ", "XAUUSD", "xauusd"});
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, input, LOCAL3));
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, input, "vantrel:remote:3"));
  EXPECT_EQ(stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE),
            (Json{{LOCAL3, {"EURUSD.m", "XAUUSD"}}, {"vantrel:remote:3", {"EURUSD.M", "XAUUSD"}}}));
  EXPECT_EQ(scopes->cached_symbols_for_account(3, "vantrel:remote:3"), (Symbols{"EURUSD.M", "XAUUSD"}));
  // A key in another letter case is the same account.
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"GBPUSD.m"}), " Darid-Izor:Local:3 "));
  EXPECT_EQ(scopes->cached_symbols_for_account(3, LOCAL3), (Symbols{"GBPUSD.m"}));

  // Favourites take the same forms.
  ASSERT_TRUE(scopes->set_favorites_for_scope(LOCAL3, input));
  EXPECT_EQ(scopes->favorites_for_scope(LOCAL3), (Symbols{"EURUSD.m", "XAUUSD"}));
  ASSERT_TRUE(scopes->set_favorites_for_scope("vantrel:remote:3", input));
  EXPECT_EQ(scopes->favorites_for_scope("vantrel:remote:3"), (Symbols{"EURUSD.M", "XAUUSD"}));
}

TEST_F(SymbolScopeStoreTest, DaridIzorListsKeepAtMostThreeHundred) {
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, many(301, "SYM"), LOCAL3));
  const Symbols kept = scopes->cached_symbols_for_account(3, LOCAL3);
  ASSERT_EQ(kept.size(), 300u);
  EXPECT_EQ(kept.back(), "SYM299");

  // An over-full list stored by someone else counts as no selection.
  Json map = stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE);
  map[LOCAL3] = many(301, "X");
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, map.dump()));
  EXPECT_TRUE(scopes->cached_symbols_for_account(3, LOCAL3).empty());
  // A remote list has no limit.
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(4, many(301, "R"), "vantrel:remote:4"));
  EXPECT_EQ(scopes->cached_symbols_for_account(4, "vantrel:remote:4").size(), 301u);
}

TEST_F(SymbolScopeStoreTest, OlderEntriesUnderTheBareIdServeOnlyCallsWithoutAKey) {
  selected = "vantrel:data-only";
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, R"({"7": ["eurusd", "gbpusd"]})"));
  EXPECT_EQ(scopes->cached_symbols_for_account(7), (Symbols{"EURUSD", "GBPUSD"}));
  EXPECT_TRUE(scopes->cached_symbols_for_account(7, "vantrel:remote:7").empty());
  // Broken or wrong-kind entries read as empty and are replaced on the next write.
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE, "[not json"));
  EXPECT_TRUE(scopes->cached_symbols_for_account(7).empty());
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(7, Json::array({"usdjpy"})));
  EXPECT_EQ(stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE), (Json{{"vantrel:remote:7", {"USDJPY"}}}));
}

TEST_F(SymbolScopeStoreTest, DataOnlyFavouritesAdoptTheChartFavouritesOnce) {
  ASSERT_TRUE(store->set_state(STATE_KEY_CHART_SYMBOL_FAVORITES, R"(["eurusd", "EURUSD", "xauusd"])"));
  EXPECT_EQ(scopes->favorites_for_scope(""), (Symbols{"EURUSD", "XAUUSD"}));
  EXPECT_EQ(stored(STATE_KEY_TRADE_ACCOUNT_FAVORITES), (Json{{"vantrel:data-only", {"EURUSD", "XAUUSD"}}}));
  // An empty list of its own is kept: the chart favourites are not adopted again.
  ASSERT_TRUE(scopes->set_favorites_for_scope("vantrel:data-only", Json::array()));
  EXPECT_TRUE(scopes->favorites_for_scope("vantrel:data-only").empty());
  // Another scope never adopts them.
  EXPECT_TRUE(scopes->favorites_for_scope("vantrel:remote:2").empty());
}

TEST_F(SymbolScopeStoreTest, DaridIzorMetadataKeepsTheAccountsSymbols) {
  // No selection yet: more than 300 rows are refused, 300 are stored whole.
  Json big = Json::object();
  for (int i = 0; i < 301; ++i) big["S" + std::to_string(i)] = Json{{"digits", 5}};
  EXPECT_FALSE(scopes->merge_symbol_metadata_for_scope(LOCAL3, big));
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, ""), "");
  big.erase("S300");
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(LOCAL3, big));
  EXPECT_EQ(scopes->symbol_metadata_for_scope(LOCAL3).size(), 300u);

  // With a selection only its rows stay, matched in any letter case.
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"eurusd.m", "XAUUSD"}), LOCAL3));
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(LOCAL3, rows({"EURUSD.m", "XAUUSD", "GBPUSD.m"})));
  const Json kept = scopes->symbol_metadata_for_scope(LOCAL3);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept["EURUSD.M"]["broker_symbol"], "EURUSD.m");
  EXPECT_EQ(kept["EURUSD.M"]["name"], "EURUSD.m");
  EXPECT_EQ(kept["XAUUSD"]["category"], "Metals");
  // Nothing of the catalog's rows is kept when none is selected.
  EXPECT_FALSE(scopes->merge_symbol_metadata_for_scope(LOCAL3, rows({"GBPUSD.m"})));
}

TEST_F(SymbolScopeStoreTest, MetadataOfAnotherSourceReadsEmptyAndIsReplaced) {
  selected = "vantrel:remote:5";
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope("vantrel:remote:5", rows({"eurusd"}), "sig-a"));
  EXPECT_EQ(scopes->symbol_metadata_for_scope("vantrel:remote:5", "sig-a").size(), 1u);
  EXPECT_TRUE(scopes->symbol_metadata_for_scope("vantrel:remote:5", "sig-b").empty());
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope("vantrel:remote:5", rows({"GBPUSD"}), "sig-b"));
  const Json entry = stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE)["vantrel:remote:5"];
  EXPECT_EQ(entry["signature"], "sig-b");
  EXPECT_EQ(entry["symbols"].size(), 1u);
  EXPECT_TRUE(entry["symbols"].contains("GBPUSD"));
  // Without a signature the scope's own (its key) is used.
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope("vantrel:remote:5", rows({"GBPUSD"})));
  EXPECT_EQ(stored(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE)["vantrel:remote:5"]["signature"],
            "vantrel:remote:5");
  EXPECT_FALSE(scopes->merge_symbol_metadata_for_scope("", rows({"GBPUSD"})));
  EXPECT_FALSE(scopes->merge_symbol_metadata_for_scope("vantrel:remote:5", Json::array()));
}

TEST_F(SymbolScopeStoreTest, UnchangedRowsAreNotWrittenAgain) {
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(LOCAL3, rows({"EURUSD"})));
  const std::string before = store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
  clock.advance_ms(60'000);
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(LOCAL3, rows({"EURUSD"})));
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE), before);
}

TEST_F(SymbolScopeStoreTest, LearnedCommissionsSurviveRowsWithoutOne) {
  selected = "vantrel:remote:5";
  const char* scope = "vantrel:remote:5";
  Json first = Json::object();
  first["XAUUSD"] = Json{{"digits", 2},
                         {"commission_per_lot", 7.0},
                         {"commission_source", "deal"},
                         {"commission_broker_symbol", "GOLD.x"}};
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(scope, first));
  Json later = Json::object();
  later["XAUUSD"] = Json{{"digits", 3}};
  later["GOLD"] = Json{{"broker_symbol", "gold.X"}, {"commission_per_lot", nullptr}};
  later["EURUSD"] = Json{{"digits", 5}, {"commission_per_lot", 2.5}};
  ASSERT_TRUE(scopes->merge_symbol_metadata_for_scope(scope, later));
  const Json kept = scopes->symbol_metadata_for_scope(scope);
  EXPECT_EQ(kept["XAUUSD"]["digits"], 3);
  EXPECT_EQ(kept["XAUUSD"]["commission_per_lot"], 7.0);
  EXPECT_EQ(kept["XAUUSD"]["commission_source"], "deal");
  // Matched through the broker symbol the commission was learned for.
  EXPECT_EQ(kept["GOLD"]["commission_per_lot"], 7.0);
  EXPECT_EQ(kept["EURUSD"]["commission_per_lot"], 2.5);
  EXPECT_FALSE(kept["EURUSD"].contains("commission_source"));
}

TEST_F(SymbolScopeStoreTest, DaridIzorRowsAreTheSelectedRowsNormalisedWhateverTheirForm) {
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json::array({"eurusd", "GBPUSD", "ÄPFEL", "XAUUSD"}), LOCAL3));
  const Json selection = Json::array({"eurusd", "GBPUSD", "ÄPFEL", "XAUUSD"});
  const std::vector<Json> snapshots = {
      // Plain rows, one not selected, one not an object.
      Json{{"EURUSD", Json{{"digits", 5}}}, {"USDJPY", Json{{"digits", 3}}}, {"GBPUSD", 4}},
      // Field names to trim, one trimming onto another.
      Json{{"EURUSD", Json{{" digits", 5}, {"digits", 6}, {"name ", "EURUSD.x"}}}},
      // Two rows for one upper-case symbol, a key to trim, an empty key.
      Json{{"eurusd", Json{{"digits", 1}}},
           {"EURUSD", Json{{"digits", 2}}},
           {" GBPUSD ", Json{{"digits", 3}}},
           {"", Json{{"symbol", "xauusd"}, {"digits", 2}}}},
      // Non-ASCII names and a broker symbol that reads as false.
      Json{{"äpfel", Json{{"digits", 2}, {"broker_symbol", " "}}}, {"XAUUSD", Json{{"name", false}}}},
      // Rows with all, some or none of the fields the merge sets, in any order.
      Json{{"EURUSD",
            Json{{"category", "Stale"}, {"broker_symbol", "EURUSD.x"}, {"name", "n"}, {"symbol", "s"}}},
           {"GBPUSD", Json{{"digits", 5}, {"category", "Forex"}, {"path", "Forex\\Majors"}}},
           {"XAUUSD", Json::object()}},
  };
  for (const Json& snapshot : snapshots) {
    Json map = Json::object();
    ASSERT_EQ(scopes->merge_symbol_metadata_into(map, LOCAL3, snapshot, std::string("s")), MetadataMerge::changed)
        << snapshot.dump();
    EXPECT_EQ(dump_compact(map[LOCAL3]["symbols"]),
              dump_compact(normalize_symbol_metadata_rows(selected_metadata(snapshot, selection))))
        << snapshot.dump();
    // Rows taken out of a snapshot given up are the rows a copy gives.
    Json taken;
    ASSERT_EQ(
        merge_symbol_metadata_entry(*scopes, clock, nullptr, LOCAL3, Json(snapshot), std::string("s"), taken),
        MetadataMerge::changed);
    EXPECT_EQ(dump_compact(taken), dump_compact(map[LOCAL3])) << snapshot.dump();
  }
  // Stored rows in another form still lend their commissions.
  Json map = Json{{LOCAL3, Json{{"signature", "s"},
                                {"symbols", Json{{" eurusd", Json{{"commission_per_lot", 3.5}, {"digits", 5}}}}}}}};
  ASSERT_EQ(scopes->merge_symbol_metadata_into(map, LOCAL3, Json{{"EURUSD", Json{{"digits", 5}}}}, std::string("s")),
            MetadataMerge::changed);
  EXPECT_EQ(map[LOCAL3]["symbols"]["EURUSD"]["commission_per_lot"], 3.5);
}

// Scheduling asks only whether a snapshot names a selected symbol; the
// answer is whether selected_metadata() keeps a row of it.
TEST_F(SymbolScopeStoreTest, ASnapshotSelectsAnyExactlyWhenTheSelectionKeepsARow) {
  const std::string long_name(70, 'x');
  const Json selection = Json::array({"eurusd.m", " GBPUSD", "ÄPFEL", "Straße", long_name});
  ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, selection, LOCAL3));
  const std::vector<Json> snapshots = {
      rows({"EURUSD.M"}),
      rows({"USDJPY", "XAUUSD"}),
      rows({" gbpusd\t"}),
      Json{{"EURUSD.m", 5}},
      Json{{"", Json{{"symbol", "eurusd.M"}}}},
      Json{{"  ", Json{{"symbol", " "}, {"name", "gbpusd"}}}},
      Json{{"", Json{{"name", "USDJPY"}}}},
      rows({"äpfel"}),
      rows({"STRASSE"}),
      rows({"strasse"}),
      rows({"STRAßE"}),
      Json{{std::string(70, 'X'), Json::object()}},
      Json{{std::string(69, 'X'), Json::object()}},
      Json::object(),
      Json::array({"EURUSD.m"}),
  };
  for (const Json& snapshot : snapshots)
    EXPECT_EQ(scopes->cached_symbols_select_any(3, LOCAL3, snapshot),
              !selected_metadata(snapshot, selection).empty())
        << snapshot.dump();
  // Without a selection nothing is selected.
  EXPECT_FALSE(scopes->cached_symbols_select_any(4, "darid-izor:local:4", rows({"EURUSD.M"})));
  EXPECT_FALSE(scopes->cached_symbols_select_any(0, LOCAL3, rows({"EURUSD.M"})));
}

TEST(LocalMetaSymbolCacheSignature, Forms) {
  struct Case {
    Json context;
    const char* signature;
  } cases[] = {
      {Json{{"account_id", 3},
            {"account_number", " 501 "},
            {"server_name", "Demo-Server"},
            {"terminal_path", R"(C:\MT5\Terminal64.exe)"}},
       R"([3,"501","demo-server","c:/mt5/terminal64.exe"])"},
      {Json{{"account_id", "x"}, {"login", "77"}, {"server", "Live"}}, R"([0,"77","live",""])"},
      {Json{{"account_id", 3}, {"server_name", "Demo"}}, ""},
      {Json(), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(local_meta_symbol_cache_signature(c.context), c.signature) << c.context;
}

// A settings archive carries the favourites as stored text. Text nesting
// hundreds of thousands of levels imports, reads as no favourites (for a scope
// and through the older chart favourites) and gives way to the next save.
TEST_F(SymbolScopeStoreTest, DeepFavouritesFromASettingsArchiveReadAsNone) {
  const std::string deep = std::string(400'000, '[') + std::string(400'000, ']');
  ASSERT_TRUE(
      store->set_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES, "{\"" + std::string(LOCAL3) + "\":" + deep + "}"));
  ASSERT_TRUE(store->set_state(STATE_KEY_CHART_SYMBOL_FAVORITES, deep));
  QTemporaryDir out;
  const QString archive = out.filePath("deep.vtlsettings");
  const SettingsExportResult exported = export_user_settings(config::db_file(), config::data_dir(), archive);
  ASSERT_FALSE(exported.path.isEmpty());
  ASSERT_TRUE(store->set_state(STATE_KEY_TRADE_ACCOUNT_FAVORITES, "{}"));
  ASSERT_TRUE(store->set_state(STATE_KEY_CHART_SYMBOL_FAVORITES, "[]"));
  (void)import_user_settings(config::db_file(), config::data_dir(), exported.path);
  ASSERT_EQ(store->get_state(STATE_KEY_CHART_SYMBOL_FAVORITES), deep);

  EXPECT_TRUE(scopes->favorites_for_scope(LOCAL3).empty());
  EXPECT_TRUE(scopes->favorites_for_scope(std::string(VANTREL_DATA_ONLY_KEY)).empty());
  ASSERT_TRUE(scopes->set_favorites_for_scope(LOCAL3, Json::array({"EURUSD"})));
  EXPECT_EQ(scopes->favorites_for_scope(LOCAL3), (Symbols{"EURUSD"}));
}

}  // namespace symbol_scope_store_test
}  // namespace vantrel
