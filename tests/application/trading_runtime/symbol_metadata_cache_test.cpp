// The symbol metadata cache on the real store: the queue's revisions,
// supersession, eight-scope bound, shutdown and clearing with the worker on
// a real thread; the same bytes from both encoders; commissions learned
// from deals, looked up and carried across snapshots.
#include "application/trading_runtime/symbol_metadata_cache.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "application/trading_runtime/local_meta_commission.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/json.h"
#include "core/json_object_writer.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"

namespace vantrel {
namespace symbol_metadata_cache_test {

// Scope key of account 3 in the Darid-Izor family. The fixture reports it as the selected account,
// so it goes with the id 3 used in select_symbols.
constexpr const char* LOCAL3 = "darid-izor:local:3";

// Runs the cache on a manual clock and a real worker thread. Time moves when a test advances the
// clock, so a queued snapshot stays pending for as long as the test needs, while the write itself
// still happens on another thread.
class SymbolMetadataCacheTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    scopes = std::make_unique<SymbolScopeStore>(
        *store, [] { return std::string(); }, [] { return parse_selected_trade_account_state(LOCAL3); },
        &clock);
    cache = std::make_unique<SymbolMetadataCache>(
        *store, [] { return std::string(); }, [] { return parse_selected_trade_account_state(LOCAL3); },
        &clock,
        [this](std::function<void()> loop) {
          // The cache asks for its worker through this callback. Returning true tells it that the
          // loop is running; the thread is kept for TearDown to join.
          ++threads_started;
          workers.emplace_back(std::move(loop));
          return true;
        });
  }
  void TearDown() override {
    // The loop must end before the join, or the join would wait forever, and the cache goes before
    // the base class takes the store down. One test has shut the cache down already, so a second
    // shutdown has to succeed too.
    EXPECT_TRUE(cache->shutdown(5.0));
    for (std::thread& worker : workers) worker.join();
    cache.reset();
    test::TempStoreTest::TearDown();
  }

  Json stored_map() {
    // Read from the store and not from the cache, so a test sees what was written and not what is
    // merely held in memory.
    return Json::parse(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, "{}"));
  }
  // Past the ready time of everything queued, then until the worker is idle.
  bool drain() {
    clock.advance_ms(SYMBOL_METADATA_READY_DELAY_MS + 1);
    return cache->wait_idle(5.0);
  }
  static Json rows(std::initializer_list<const char*> names, int digits) {
    Json out = Json::object();
    for (const char* name : names) out[name] = Json{{"digits", digits}};
    return out;
  }
  static Json many(int count) {
    Json out = Json::object();
    for (int i = 0; i < count; ++i) out["SYM" + std::to_string(i)] = Json{{"digits", 5}};
    return out;
  }
  void select_symbols(std::vector<std::string> symbols) {
    // Rows of LOCAL3 that are not on this list are left out by the cache, and without a list
    // schedule refuses the account; merge has a bound of its own for that case.
    ASSERT_TRUE(scopes->set_cached_symbols_for_account(3, Json(symbols), LOCAL3));
  }

  ManualClock clock;
  std::unique_ptr<SymbolScopeStore> scopes;
  std::unique_ptr<SymbolMetadataCache> cache;
  std::vector<std::thread> workers;
  int threads_started = 0;
};

TEST_F(SymbolMetadataCacheTest, ABurstWritesOnceAndOlderOrEqualRevisionsOfTheSameFeedAreRefused) {
  select_symbols({"EURUSD", "XAUUSD"});
  ASSERT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD", "XAUUSD"}, 5), std::nullopt, 5, 1));
  // Queued before the first is ready, so it replaces it: one write with digits 6, and the marker
  // names feed 1 at revision 6.
  ASSERT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD", "XAUUSD"}, 6), std::nullopt, 6, 1));
  EXPECT_EQ(cache->pending_scopes(), std::vector<std::string>{LOCAL3});
  ASSERT_TRUE(drain());
  EXPECT_EQ(cache->store_writes(), 1u);
  EXPECT_EQ(stored_map()[LOCAL3]["symbols"]["XAUUSD"]["digits"], 6);
  EXPECT_EQ(cache->persisted_marker(LOCAL3), (SymbolMetadataMarker{"", 1, 6}));

  // Revision 6 of feed 1 is already on disk, so 6 and 4 are both refused, although their rows
  // differ from the stored ones.
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 7), std::nullopt, 6, 1));
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 7), std::nullopt, 4, 1));
  // A replaced feed numbers its revisions anew; another signature too.
  EXPECT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD"}, 7), std::nullopt, 6, 2));
  EXPECT_TRUE(cache->schedule("vantrel:remote:9", rows({"EURUSD"}, 7), std::string("sig-b"), 6, 1));
  ASSERT_TRUE(drain());
  EXPECT_EQ(stored_map()[LOCAL3]["symbols"]["EURUSD"]["digits"], 7);
  EXPECT_EQ(threads_started, 1);
}

TEST_F(SymbolMetadataCacheTest, RefusedSnapshots) {
  // No selection of the Darid-Izor account: nothing to keep.
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, 1, 1));
  select_symbols({"EURUSD"});
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"GBPUSD"}, 5), std::nullopt, 1, 1));
  EXPECT_FALSE(cache->schedule(LOCAL3, Json::object(), std::nullopt, 1, 1));
  EXPECT_FALSE(cache->schedule(LOCAL3, Json::array({1}), std::nullopt, 1, 1));
  EXPECT_FALSE(cache->schedule("", rows({"EURUSD"}, 5), std::nullopt, 1, 1));
  // From here the rows are good and the numbers are not: a negative revision, a revision that is
  // text and a feed that is text.
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, -1, 1));
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, "x", 1));
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, 1, "feed"));
  EXPECT_TRUE(cache->pending_scopes().empty());
  // The worker is started by a snapshot that is taken, so refusals cost no thread.
  EXPECT_EQ(threads_started, 0);
}

TEST_F(SymbolMetadataCacheTest, NineScopesQueuedWriteTheNewestEight) {
  // The clock stands still, so no scope becomes ready while the queue fills. The digits equal the
  // scope number and show later whose rows were written.
  for (int i = 1; i <= 9; ++i)
    ASSERT_TRUE(
        cache->schedule("vantrel:remote:" + std::to_string(i), rows({"EURUSD"}, i), std::nullopt, 1, 1));
  ASSERT_EQ(cache->pending_scopes().size(), SYMBOL_METADATA_PENDING_SCOPES);
  EXPECT_EQ(cache->pending_scopes().front(), "vantrel:remote:2");
  ASSERT_TRUE(drain());
  const Json map = stored_map();
  EXPECT_EQ(map.size(), 8u);
  EXPECT_FALSE(map.contains("vantrel:remote:1"));
  EXPECT_EQ(map["vantrel:remote:9"]["symbols"]["EURUSD"]["digits"], 9);
  EXPECT_EQ(cache->store_writes(), 8u);
  // The dropped scope is not retried but a new snapshot of it is taken.
  EXPECT_TRUE(cache->schedule("vantrel:remote:1", rows({"EURUSD"}, 1), std::nullopt, 1, 1));
}

TEST_F(SymbolMetadataCacheTest, ALearnedCommissionSurvivesAQueuedSnapshotByKeyAndByBrokerSymbol) {
  select_symbols({"XAUUSD", "GOLD", "EURUSD"});
  ASSERT_TRUE(cache->merge(LOCAL3, rows({"XAUUSD", "EURUSD", "GOLD"}, 2)));
  // Records 7.0 under the system symbol and the broker symbol XAUUSD.m. The snapshot below has no
  // commission at all, so what remains afterwards was carried over.
  set_local_meta_symbol_commission_metadata(*cache, clock, LOCAL3, "xauusd", "XAUUSD.m", 7.0, "history");
  Json snapshot = rows({"XAUUSD", "EURUSD"}, 3);
  // GOLD had no commission of its own. It gets 7.0 because its broker symbol is the one the
  // commission was learned for, while EURUSD matches neither way and stays without.
  snapshot["GOLD"] = Json{{"broker_symbol", "XAUUSD.m"}, {"digits", 3}};
  ASSERT_TRUE(cache->schedule(LOCAL3, snapshot, std::nullopt, 1, 1));
  ASSERT_TRUE(drain());
  const Json kept = stored_map()[LOCAL3]["symbols"];
  EXPECT_EQ(kept["XAUUSD"]["digits"], 3);
  EXPECT_EQ(kept["XAUUSD"]["commission_per_lot"], 7.0);
  EXPECT_EQ(kept["XAUUSD"]["commission_source"], "history");
  EXPECT_EQ(kept["GOLD"]["commission_per_lot"], 7.0);
  EXPECT_FALSE(kept["EURUSD"].contains("commission_per_lot"));
  EXPECT_EQ(local_meta_symbol_commission_cache_lookup(*cache, LOCAL3, "XAUUSD").per_lot, 7.0);
}

TEST_F(SymbolMetadataCacheTest, WithoutASelectionAMergeTakesAtMostThreeHundredRows) {
  // One row too many refuses the whole merge instead of cutting it to 300, and the store stays
  // empty.
  EXPECT_FALSE(cache->merge(LOCAL3, many(301)));
  EXPECT_TRUE(stored_map().empty());
  ASSERT_TRUE(cache->merge(LOCAL3, many(300)));
  EXPECT_EQ(stored_map()[LOCAL3]["symbols"].size(), 300u);
  EXPECT_EQ(cache->rows_for_scope(LOCAL3).size(), 300u);
}

// An entry of more rows than a scope holds comes only from another hand (an
// imported settings archive): read, it is cut once to its first rows in the
// form a merge writes, a smaller entry beside it is kept byte for byte, and
// a merge carries the commissions of the rows kept. A merge of more rows
// than that keeps as many.
TEST_F(SymbolMetadataCacheTest, AScopeHoldsAtMostItsShareOfRowsWhoeverStoredThem) {
  constexpr int LIMIT = static_cast<int>(SYMBOL_METADATA_SCOPE_ROW_LIMIT);
  const char* remote = "vantrel:remote:5";
  // Builds the text by hand, so the keys stay lower-case and in counting order, which a merge
  // would not leave as they are. Row 7 alone has a commission.
  const auto lower_rows = [](int count) {
    std::string text = "{";
    for (int i = 0; i < count; ++i)
      text += (i ? ",\"sym" : "\"sym") + std::to_string(i) + R"(":{"digits":5)" +
              (i == 7 ? R"(,"commission_per_lot":4.5})" : "}");
    return text + "}";
  };
  // The lower-case symbol would be changed by the rewriting that the large entry gets, so finding
  // it again shows that this entry was left alone.
  const std::string small = R"("vantrel:remote:6":{"eurusd":{" digits":5}})";
  // The older form has the rows directly under the scope; the entry form wraps them in symbols
  // beside a signature and a fetch time. Both have to be cut the same way.
  for (const bool older_form : {false, true}) {
    SCOPED_TRACE(older_form ? "older form" : "entry form");
    const std::string big =
        older_form ? lower_rows(LIMIT + 5000)
                   : R"({"signature":"","fetched_at":1,"symbols":)" + lower_rows(LIMIT + 5000) + "}";
    // The text must be in place before the new cache first reads, since a cache reads the store
    // once. Its callback returns false and starts no thread; the merge below needs no worker.
    store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE,
                     "{\"" + std::string(remote) + "\":" + big + "," + small + "}");
    // A window started over that text.
    SymbolMetadataCache started(
        *store, [] { return std::string(); }, [] { return parse_selected_trade_account_state(LOCAL3); },
        &clock, [](const std::function<void()>&) { return false; });
    const Json read = started.rows_for_scope(remote);
    ASSERT_EQ(read.size(), SYMBOL_METADATA_SCOPE_ROW_LIMIT);
    EXPECT_EQ(read.begin().key(), "SYM0");
    EXPECT_EQ((--read.end()).key(), "SYM" + std::to_string(LIMIT - 1));
    // The key and the symbol are upper-cased, while name and broker_symbol keep the stored
    // spelling sym7.
    EXPECT_EQ(read["SYM7"], (Json{{"digits", 5},
                                  {"commission_per_lot", 4.5},
                                  {"symbol", "SYM7"},
                                  {"name", "sym7"},
                                  {"broker_symbol", "sym7"}}));
    EXPECT_EQ(started.rows_for_scope("vantrel:remote:6"), (Json{{"eurusd", Json{{" digits", 5}}}}));

    // A merge replaces the rows of its scope, so two remain. The commission of SYM7 is carried
    // over although the old rows were not stored under the signature s.
    ASSERT_TRUE(started.merge(remote, rows({"SYM7", "SYM8"}, 6), std::string("s")));
    const std::string text = store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
    EXPECT_NE(text.find("," + small + "}"), std::string::npos) << text.substr(text.size() - 200);
    const Json kept =
        parse_json_object(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE))[remote]["symbols"];
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept["SYM7"]["commission_per_lot"], 4.5);
    EXPECT_EQ(kept["SYM8"]["digits"], 6);
  }
  Json incoming = Json::object();
  {
    JsonObjectWriter add(incoming);
    // The loop runs to LIMIT inclusive and makes one row more than a scope holds; SYM followed by
    // LIMIT is the one that gets dropped.
    for (int i = 0; i <= LIMIT; ++i) add["SYM" + std::to_string(i)] = Json{{"digits", 5}};
  }
  ASSERT_TRUE(cache->merge(remote, incoming, std::string("s")));
  const Json merged =
      parse_json_object(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE))[remote];
  EXPECT_EQ(merged["symbols"].size(), SYMBOL_METADATA_SCOPE_ROW_LIMIT);
  EXPECT_FALSE(merged["symbols"].contains("SYM" + std::to_string(LIMIT)));
}

TEST_F(SymbolMetadataCacheTest, ShutdownWritesWhatWaitsAndReportsAWriteStillHeld) {
  select_symbols({"EURUSD"});
  ASSERT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, 1, 1));
  ASSERT_TRUE(cache->schedule("vantrel:remote:4", rows({"EURUSD"}, 5), std::nullopt, 1, 1));
  {
    // The worker gets to the write and waits for this lock.
    std::unique_lock<std::recursive_mutex> held(cache->write_lock());
    // The lock is held by this thread, so the write cannot finish within 0.05 seconds: shutdown
    // reports false and the worker lives on. The block then releases the lock, without which the
    // second shutdown would fail as well.
    EXPECT_FALSE(cache->shutdown(0.05));
    EXPECT_TRUE(cache->worker_running());
  }
  // Ready times are not waited for once stopping.
  ASSERT_TRUE(cache->shutdown(5.0));
  EXPECT_EQ(stored_map().size(), 2u);
  EXPECT_FALSE(cache->schedule(LOCAL3, rows({"EURUSD"}, 6), std::nullopt, 2, 1));
}

TEST_F(SymbolMetadataCacheTest, AClearWhileASnapshotWaitsWritesNothingAndAcceptsTheSameRevisionNext) {
  select_symbols({"EURUSD"});
  ASSERT_TRUE(cache->merge(LOCAL3, rows({"EURUSD"}, 1)));
  ASSERT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, 3, 1));
  const std::size_t writes = cache->store_writes();
  // The false keeps the account's symbol list, which the schedule further down depends on. The
  // clear also removes the waiting snapshot, so draining the queue brings nothing back.
  cache->clear_scope(LOCAL3, false, true);
  ASSERT_TRUE(drain());
  EXPECT_FALSE(stored_map().contains(LOCAL3));
  EXPECT_EQ(cache->store_writes(), writes + 1);  // only the removal
  EXPECT_FALSE(cache->persisted_marker(LOCAL3));
  // The same feed and revision as before. It is taken because the clear left no marker to compare
  // it with.
  ASSERT_TRUE(cache->schedule(LOCAL3, rows({"EURUSD"}, 5), std::nullopt, 3, 1));
  ASSERT_TRUE(drain());
  EXPECT_EQ(stored_map()[LOCAL3]["symbols"]["EURUSD"]["digits"], 5);

  // Clearing the symbols drops the account's list and its record as well.
  cache->clear_scope(LOCAL3);
  EXPECT_TRUE(scopes->cached_symbols_for_account(3, LOCAL3).empty());
  EXPECT_FALSE(
      Json::parse(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_CACHE_INFO, "{}")).contains(LOCAL3));
}

TEST_F(SymbolMetadataCacheTest, TheCooperativeEncoderWritesTheSameBytes) {
  Json big = Json::object();
  // The name holds a quote and a letter outside ASCII, the places where two encoders could escape
  // differently.
  for (int i = 0; i < 600; ++i) big["S" + std::to_string(i)] = Json{{"digits", i}, {"name", "é\"x"}};
  // Beside proper entries the list has older ones without a signature, an object that mixes rows
  // with text, and values that are not entries at all. Both encoders have to agree on these too.
  const std::vector<Json> maps = {
      Json::object(),
      Json{{"a", Json{{"signature", "[1,\"x\"]"}, {"fetched_at", 5}, {"symbols", big}}}},
      Json{{"older", Json{{"EURUSD", Json{{"digits", 5}}}, {"GBPUSD", Json::object()}}}},
      Json{{"mixed", Json{{"EURUSD", Json{{"digits", 5}}}, {"note", "text"}}},
           {"n", 3},
           {"e", Json::object()}},
      Json{{"odd", Json{{"symbols", "not rows"}, {"signature", nullptr}}}, {"ü", Json::array({1.5, true})}},
  };
  for (const Json& map : maps)
    EXPECT_EQ(SymbolMetadataCache::encode(map, true), SymbolMetadataCache::encode(map, false)) << map.dump();
}

TEST_F(SymbolMetadataCacheTest, TheStoredTextOfARepresentativeMapIsKeptByteForByte) {
  // The list says xauusd and the snapshot XAUUSD: the match ignores case. USDJPY is not listed and
  // does not reach the stored text.
  select_symbols({"EURUSD", "xauusd", "GER40"});
  store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE,
                   R"({"vantrel:remote:5":{"EURUSD":{"digits":5}},"darid-izor:local:3":{"signature":"",)"
                   R"("fetched_at":1,"symbols":{"xauusd":{"digits":2,"name":"XAUUSD.m",)"
                   R"("commission_per_lot":7.0,"commission_source":"history"}}}})");
  const auto snapshot = [](int digits) {
    Json out = Json::object();
    out["EURUSD"] = Json{{"digits", digits}, {"path", "Forex\\Majors"}, {"description", "Euro vs \"US\" Dollar"}};
    out["XAUUSD"] = Json{{"digits", 2}, {"broker_symbol", "XAUUSD.m"}, {"currency_profit", "USD"}};
    out["GER40"] = Json{{"digits", 1}, {"name", " GER40 "}, {"category", "Stale"}, {"point", 0.1}};
    out["USDJPY"] = Json{{"digits", 3}};
    return out;
  };
  // A row keeps the key order of the snapshot, gets its missing names after that and the carried
  // commission last. GER40 loses the blanks around its name, and its category Stale is replaced by
  // Other. The fetch time is the clock in whole seconds at the moment of the call, so this must be
  // called before the clock moves on.
  const auto expected = [&](int digits) {
    return R"({"vantrel:remote:5":{"EURUSD":{"digits":5}},"darid-izor:local:3":{"signature":"","fetched_at":)" +
           std::to_string(clock.wall_ms() / 1000) + R"(,"symbols":{"EURUSD":{"digits":)" +
           std::to_string(digits) +
           R"(,"path":"Forex\\Majors","description":"Euro vs \"US\" Dollar","symbol":"EURUSD","name":"EURUSD",)"
           R"("broker_symbol":"EURUSD","category":"Forex"},"XAUUSD":{"digits":2,"broker_symbol":"XAUUSD.m",)"
           R"("currency_profit":"USD","symbol":"XAUUSD","name":"XAUUSD.m","category":"Metals",)"
           R"("commission_per_lot":7.0,"commission_source":"history"},"GER40":{"digits":1,"name":"GER40",)"
           R"("category":"Other","point":0.1,"symbol":"GER40","broker_symbol":"GER40"}}}})";
  };
  // Once over rows stored by another hand, once over its own, both encoders.
  ASSERT_TRUE(cache->merge(LOCAL3, snapshot(5)));
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE), expected(5));
  clock.advance_ms(5'000);
  // merge_locked expects the caller to hold the lock. The mutex is recursive, so the plain merge
  // below can lock it again on the same thread.
  const std::lock_guard<std::recursive_mutex> hold(cache->write_lock());
  ASSERT_TRUE(cache->merge_locked(LOCAL3, snapshot(6), std::nullopt, true));
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE), expected(6));
  // A scope new to the map goes last.
  ASSERT_TRUE(cache->merge("vantrel:remote:6", rows({"GBPUSD"}, 4), std::string("s")));
  EXPECT_EQ(store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE),
            expected(6).substr(0, expected(6).size() - 1) + R"(,"vantrel:remote:6":{"signature":"s","fetched_at":)" +
                std::to_string(clock.wall_ms() / 1000) +
                R"(,"symbols":{"GBPUSD":{"digits":4,"symbol":"GBPUSD","name":"GBPUSD","broker_symbol":"GBPUSD"}}}})");
}

// A merge writes the other scopes again from the text it wrote last; text
// another writer left in the store (spaced here) is written anew, compact.
TEST_F(SymbolMetadataCacheTest, EveryWriteIsTheCompactTextOfTheWholeMap) {
  select_symbols({"EURUSD", "XAUUSD"});
  store->set_state(
      STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE,
      R"({"vantrel:remote:5": {"EURUSD": {"digits": 5, "name": "é"}}, "vantrel:remote:6": [1, 2]})");
  // Re-encoding the parsed text must give the same text, which holds for compact output alone, and
  // the map in memory must equal the one in the store.
  const auto written_whole = [&] {
    const std::string text = store->get_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE);
    EXPECT_EQ(text, SymbolMetadataCache::encode(Json::parse(text)));
    EXPECT_EQ(Json::parse(text), cache->load_map());
    return Json::parse(text);
  };
  const std::lock_guard<std::recursive_mutex> hold(cache->write_lock());
  ASSERT_TRUE(cache->merge_locked(LOCAL3, rows({"EURUSD", "XAUUSD"}, 1), std::nullopt, true));
  EXPECT_EQ(written_whole()["vantrel:remote:5"]["EURUSD"]["name"], "é");
  // In place, in the middle and new at the end, one after another.
  ASSERT_TRUE(cache->merge_locked(LOCAL3, rows({"EURUSD"}, 2), std::nullopt, true));
  ASSERT_TRUE(cache->merge("vantrel:remote:5", rows({"GBPUSD"}, 3), std::string("s")));
  ASSERT_TRUE(cache->merge("vantrel:remote:7", rows({"GBPUSD"}, 4), std::string("s")));
  ASSERT_TRUE(cache->merge_locked(LOCAL3, rows({"XAUUSD"}, 5), std::nullopt, true));
  Json map = written_whole();
  EXPECT_EQ(map["vantrel:remote:6"], Json::array({1, 2}));
  EXPECT_EQ(map["vantrel:remote:5"]["symbols"]["GBPUSD"]["digits"], 3);
  EXPECT_EQ(map["vantrel:remote:7"]["symbols"]["GBPUSD"]["digits"], 4);
  EXPECT_EQ(map[LOCAL3]["symbols"].size(), 1u);
  // After a scope is cleared the next merge still writes the whole map.
  cache->clear_scope("vantrel:remote:5", false, true);
  ASSERT_TRUE(cache->merge_locked(LOCAL3, rows({"EURUSD", "XAUUSD"}, 6), std::nullopt, false));
  map = written_whole();
  EXPECT_FALSE(map.contains("vantrel:remote:5"));
  EXPECT_EQ(map[LOCAL3]["symbols"]["XAUUSD"]["digits"], 6);
}

TEST_F(SymbolMetadataCacheTest, TheMapIsReadOnceAndUnchangedRowsKeepTheirFetchTime) {
  store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE,
                   R"({"vantrel:remote:5":{"EURUSD":{"digits":5}}})");
  EXPECT_EQ(cache->rows_for_scope("vantrel:remote:5")["EURUSD"]["digits"], 5);
  // Later store text is not read again: the map in memory is the truth.
  store->set_state(STATE_KEY_TRADE_ACCOUNT_SYMBOL_METADATA_CACHE, "{}");
  EXPECT_EQ(cache->rows_for_scope("vantrel:remote:5").size(), 1u);

  ASSERT_TRUE(cache->merge("vantrel:remote:5", rows({"EURUSD"}, 5), std::string("sig")));
  const Json first = stored_map()["vantrel:remote:5"];
  EXPECT_EQ(first["signature"], "sig");
  // A minute passes so that a renewed fetch time would show. The merge still answers true, as its
  // rows are in the store already.
  clock.advance_ms(60'000);
  const std::size_t writes = cache->store_writes();
  ASSERT_TRUE(cache->merge("vantrel:remote:5", rows({"EURUSD"}, 5), std::string("sig")));
  EXPECT_EQ(cache->store_writes(), writes);
  EXPECT_EQ(stored_map()["vantrel:remote:5"]["fetched_at"], first["fetched_at"]);
  // Rows of another signature read as none and are replaced by the next merge.
  EXPECT_TRUE(cache->rows_for_scope("vantrel:remote:5", std::string("other")).empty());
  ASSERT_TRUE(cache->merge("vantrel:remote:5", rows({"GBPUSD"}, 5), std::string("other")));
  EXPECT_EQ(stored_map()["vantrel:remote:5"]["signature"], "other");
}

TEST_F(SymbolMetadataCacheTest, AWriteTheStoreRefusesIsNotWrittenAndChangesNothing) {
  // A store of its own on the same file that gives up on a locked database at once.
  CandleStoreOptions options;
  // A refusal comes back after 20 ms and a single attempt, so the blocked writes below fail fast.
  options.busy_timeout_ms = 20;
  options.write_retry.attempts = 1;
  CandleStore impatient(config::db_file(), options);
  SymbolMetadataCache refused(
      impatient, [] { return std::string(); }, [] { return parse_selected_trade_account_state(LOCAL3); }, &clock,
      [this](std::function<void()> loop) {
        // This worker joins the fixture's list, so the cache has to be shut down in the test
        // itself; TearDown stops just its own cache and would wait for this thread.
        workers.emplace_back(std::move(loop));
        return true;
      });
  ASSERT_TRUE(refused.merge("vantrel:remote:5", rows({"EURUSD"}, 1)));
  {
    sqlite::Database holder(config::db_file());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, and other connections cannot write until
    // the rollback.
    holder.exec("BEGIN IMMEDIATE");
    EXPECT_FALSE(refused.merge("vantrel:remote:5", rows({"EURUSD"}, 2)));
    // Queueing succeeds even now; the failure comes later, on the worker. It does not keep the
    // snapshot for another try, so the queue gets idle and no marker is set.
    ASSERT_TRUE(refused.schedule("vantrel:remote:5", rows({"EURUSD"}, 3), std::nullopt, 1, 1));
    clock.advance_ms(SYMBOL_METADATA_READY_DELAY_MS + 1);
    ASSERT_TRUE(refused.wait_idle(5.0));
    EXPECT_FALSE(refused.persisted_marker("vantrel:remote:5"));
    // Memory keeps the last row that was really stored, neither the 2 of the failed merge nor the
    // 3 of the worker.
    EXPECT_EQ(refused.rows_for_scope("vantrel:remote:5")["EURUSD"]["digits"], 1);
    holder.exec("ROLLBACK");
  }
  EXPECT_EQ(stored_map()["vantrel:remote:5"]["symbols"]["EURUSD"]["digits"], 1);
  EXPECT_EQ(refused.store_writes(), 1u);
  // Not recorded as written: the same revision is taken again.
  ASSERT_TRUE(refused.schedule("vantrel:remote:5", rows({"EURUSD"}, 3), std::nullopt, 1, 1));
  clock.advance_ms(SYMBOL_METADATA_READY_DELAY_MS + 1);
  ASSERT_TRUE(refused.wait_idle(5.0));
  EXPECT_EQ(stored_map()["vantrel:remote:5"]["symbols"]["EURUSD"]["digits"], 3);
  EXPECT_TRUE(refused.shutdown(5.0));
}

// ---- commission from deals

struct DealCase {
  const char* name;
  Json deals;
  const char* symbol;
  // Commission for one lot as a positive amount; 0 means none was found.
  double expected;
};

TEST(LocalMetaCommissionFromDeals, Cases) {
  // A one-lot XAUUSD deal at -3.5; the given fields override or extend it.
  const auto deal = [](Json fields) {
    Json row = Json{{"symbol", "XAUUSD"}, {"volume", 1.0}, {"commission", -3.5}, {"time", 100}};
    for (const auto& [k, v] : fields.items()) row[k] = v;
    return row;
  };
  // Deals of one position are added up without their sign: 3.5 + 1.75 + 1.75 over 1.0 lot, not
  // over the 2.0 traded, is 7. The latest candidate wins, with time in seconds and time_msc in
  // milliseconds, so 200'000 is 200 and beats 100. A deal with volume 0 falls back to
  // volume_current: 5.0 / 2.0 = 2.5.
  const std::vector<DealCase> cases = {
      {"open and close of one position",
       Json::array({deal({{"position_id", 7}}), deal({{"position_id", 7}})}), "XAUUSD", 7.0},
      {"closed in two halves",
       Json::array({deal({{"position_id", 7}}),
                    deal({{"position_id", 7}, {"volume", 0.5}, {"commission", 1.75}}),
                    deal({{"position_id", 7}, {"volume", 0.5}, {"commission", 1.75}})}),
       "XAUUSD", 7.0},
      {"the newer position wins",
       Json::array({deal({{"position_id", 1}, {"commission", 7.0}, {"time", 100}}),
                    deal({{"position_id", 2}, {"commission", 8.0}, {"time_msc", 200'000}})}),
       "XAUUSD", 8.0},
      {"another symbol is skipped, none counts",
       Json::array({deal({{"symbol", "EURUSD"}, {"commission", 9.0}, {"time", 900}}),
                    deal({{"symbol", ""}, {"commission", 4.0}, {"time", 50}})}),
       "xauusd", 4.0},
      {"a deal without a position counts by itself",
       Json::array({deal({{"position_id", 0}, {"volume_current", 2.0}, {"volume", 0}, {"commission", 5.0}})}),
       "XAUUSD", 2.5},
      {"equal times: the earlier candidate",
       Json::array({deal({{"position", 3}, {"commission", 6.0}}), deal({{"commission", 9.0}})}), "XAUUSD",
       6.0},
      {"no commission, unreadable values, not rows",
       Json::array({deal({{"commission", 0}}), deal({{"volume", "x"}}), 5, Json::array()}), "XAUUSD", 0.0},
      {"not a list", Json{{"deals", 1}}, "XAUUSD", 0.0},
  };
  for (const DealCase& c : cases)
    EXPECT_DOUBLE_EQ(local_meta_commission_per_lot_from_history_rows(c.deals, c.symbol), c.expected)
        << c.name;
}

TEST_F(SymbolMetadataCacheTest, StoringACommissionFillsTheRowAndTheLookupPrefersTheBrokerSymbol) {
  select_symbols({"XAUUSD.m", "EURUSD"});
  // A time that ends in 123 whole seconds, so that commission_updated_at shows the step from
  // milliseconds to seconds.
  clock.set_wall_ms(1'700'000'123'000);
  // The symbol has blanks, the commission a sign and the source is empty: the row gets XAUUSD, 7.0
  // and metadata.
  set_local_meta_symbol_commission_metadata(*cache, clock, LOCAL3, " xauusd ", "XAUUSD.m", -7.0, "");
  // The row is filed under the broker symbol in upper case; the spelling XAUUSD.m survives in its
  // fields.
  const Json row = cache->rows_for_scope(LOCAL3)["XAUUSD.M"];
  EXPECT_EQ(row["commission_per_lot"], 7.0);
  EXPECT_EQ(row["commission_source"], "metadata");
  EXPECT_EQ(row["commission_updated_at"], 1'700'000'123);
  EXPECT_EQ(row["commission_account_key"], LOCAL3);
  EXPECT_EQ(row["commission_system_symbol"], "XAUUSD");
  EXPECT_EQ(row["commission_broker_symbol"], "XAUUSD.m");
  EXPECT_EQ(row["broker_symbol"], "XAUUSD.m");
  const CommissionPerLot found =
      local_meta_symbol_commission_cache_lookup(*cache, LOCAL3, "XAUUSD", "xauusd.m");
  EXPECT_EQ(found.per_lot, 7.0);
  EXPECT_EQ(found.source, "metadata");
  EXPECT_EQ(local_meta_symbol_commission_cache_lookup(*cache, LOCAL3, "EURUSD").per_lot, 0.0);
  EXPECT_EQ(local_meta_symbol_commission_cache_lookup(*cache, "", "XAUUSD", "XAUUSD.m").per_lot, 0.0);
  // Nothing is stored without a scope or a positive commission.
  const std::size_t writes = cache->store_writes();
  set_local_meta_symbol_commission_metadata(*cache, clock, "", "XAUUSD", "", 5.0, "history");
  set_local_meta_symbol_commission_metadata(*cache, clock, LOCAL3, "EURUSD", "", 0.0, "history");
  EXPECT_EQ(cache->store_writes(), writes);
}

}  // namespace symbol_metadata_cache_test
}  // namespace vantrel
