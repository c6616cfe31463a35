/*
 * Builds the metadata row a chart uses for a symbol and checks which source it may come from. On
 * the local side, a feed snapshot is held in a runtime cache by scope, then turned into a row by
 * walking the candidate broker names, with a persisted copy read when the feed has nothing for the
 * symbol. On the server side, the row comes from the store and is used depending on two state
 * values, the base it was synced from and the sync status. An empty row means that no usable
 * metadata was found.
 */
#include <gtest/gtest.h>

#include "application/workspace/chart_symbol_metadata.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"

namespace vantrel {
namespace chart_symbol_metadata_test {

TEST(LocalMetaMetadataRow, BuildsTheChartRowTable) {
  // Mixes several spellings, such as tick_size and volume_min_lots, which the row must return
  // under its own key names. The tick size equals the point, so a tick value of 1 gives a point
  // value of 1.0.
  const Json eurusd_terminal = {{"digits", 5},
                                {"point", 0.00001},
                                {"trade_tick_value", 1},
                                {"tick_size", 0.00001},
                                {"trade_contract_size", 100000},
                                {"volume_min_lots", 0.01},
                                {"volume_max", 50},
                                {"volume_step", 0.01}};
  struct Case {
    const char* name;
    Json terminal;
    const char* key;
    // Holds the one value expected under the key; the rest of the row, apart from the symbol, is
    // not compared.
    Json want;  // the fields checked
  };
  const Case cases[] = {
      {"point value from tick value and size", eurusd_terminal, "point_value_usd", 1.0},
      {"minimum volume from the _lots name", eurusd_terminal, "volume_min", 0.01},
      {"contract size", eurusd_terminal, "trade_contract_size", 100000.0},
      {"tick size falls back to the point", {{"digits", 3}, {"point", 0.001}}, "trade_tick_size", 0.001},
      {"a point value given wins",
       {{"digits", 2}, {"point", 0.01}, {"point_value", 7.5}},
       "point_value_usd",
       7.5},
      {"tick value from the profit value",
       {{"digits", 2}, {"point", 0.01}, {"trade_tick_value_profit", 0.5}},
       "tick_value",
       0.5},
      {"unreadable volume counts as 0",
       {{"digits", 2}, {"point", 0.01}, {"volume_max", "n/a"}},
       "volume_max",
       0.0},
      {"source", {{"digits", 2}, {"point", 0.01}}, "metadata_source", "local_meta_symbol_metadata"},
  };
  for (const Case& c : cases) {
    // The symbol is passed in lower case while the metadata key is upper case, so the lookup also
    // covers normalising.
    const Json row = local_meta_symbol_metadata_row_for({{"EURUSD", c.terminal}}, "eurusd", {"EURUSD"});
    // Stops the test on a missing key, because at() on a const object would throw.
    ASSERT_TRUE(row.contains(c.key)) << c.name;
    // JSON numbers compare by value across integer and floating types, so 100000 matches 100000.0.
    EXPECT_EQ(row.at(c.key), c.want) << c.name;
    EXPECT_EQ(row.at("symbol"), "EURUSD");
  }
}

TEST(LocalMetaMetadataRow, CandidatesAndCommission) {
  // The requested symbol comes last, after the two broker names, and the result is in upper case.
  EXPECT_EQ(local_meta_metadata_candidates("eurusd", "eurusd.m", "EURUSD_X"),
            (std::vector<std::string>{"EURUSD.M", "EURUSD_X", "EURUSD"}));
  // A blank name is dropped and names that differ only in case collapse into one entry.
  EXPECT_EQ(local_meta_metadata_candidates("EURUSD", "", "eurusd"), (std::vector<std::string>{"EURUSD"}));
  const Json metadata = {
      {"EURUSD.M", {{"digits", 0}, {"point", 0.00001}}},  // digits 0: skipped
      {"EURUSD_X",
       {{"digits", 5},
        {"point", 0.00001},
        {"commission_per_lot", 3.5},
        {"commission_source", "deal"},
        {"commission_broker_symbol", ""}}},
      {"EURUSD", {{"digits", 4}, {"point", 0.0001}}},
  };
  // EURUSD.M is tried first but has digits 0, so EURUSD_X supplies the row although plain EURUSD
  // would be usable too.
  const Json row = local_meta_symbol_metadata_row_for(
      metadata, "EURUSD", local_meta_metadata_candidates("EURUSD", "EURUSD.M", "EURUSD_X"));
  EXPECT_EQ(row.at("broker_symbol"), "EURUSD_X");
  EXPECT_EQ(row.at("commission_per_lot"), 3.5);
  EXPECT_EQ(row.at("commission_source"), "deal");
  // An empty commission broker symbol is left out rather than copied as an empty string.
  EXPECT_FALSE(row.contains("commission_broker_symbol"));
  // A commission that is zero, negative or not a number leaves the key out, so a reader must test
  // for it before using at().
  for (const Json commission : {Json(0), Json(-2), Json("x")}) {
    const Json plain = local_meta_symbol_metadata_row_for(
        {{"EURUSD", {{"digits", 5}, {"point", 0.00001}, {"commission_per_lot", commission}}}}, "EURUSD",
        {"EURUSD"});
    EXPECT_FALSE(plain.contains("commission_per_lot")) << commission.dump();
  }
  // A blank symbol gives no row even when a candidate matches, and neither does metadata that is
  // not an object.
  EXPECT_TRUE(local_meta_symbol_metadata_row_for(metadata, " ", {"EURUSD"}).empty());
  EXPECT_TRUE(local_meta_symbol_metadata_row_for("text", "EURUSD", {"EURUSD"}).empty());
}

// Feed whose revision the test sets by hand and which counts how often its snapshot is taken, so
// reuse by the cache becomes visible.
class CountingFeed : public LocalMetaMetadataFeed {
 public:
  qint64 metadata_revision() const override { return revision; }
  // Returns the revision together with the data it belongs to, so the two are taken in one call.
  std::pair<qint64, Json> metadata_snapshot() const override {
    ++snapshots;
    return {revision, metadata};
  }
  qint64 revision = 3;
  Json metadata = {{"XAUUSD", {{"digits", 2}, {"point", 0.01}, {"point_value_usd", 1}}}};
  // Mutable because the snapshot method that counts is const.
  mutable int snapshots = 0;
};

TEST(LocalMetaRuntimeCache, ReusesARevisionAndEvictsTheFirstScope) {
  CountingFeed feed;
  LocalMetaRuntimeMetadataCache cache;
  int persisted = 0;
  // The initialisers go by position: scope, feed, symbol, candidates, the callback that receives
  // metadata to persist, and last the reader of the persisted copy, empty here.
  LocalMetaMetadataLookup lookup{
      "darid-izor:local:1", &feed, "XAUUSD", {"XAUUSD"}, [&](const Json&, qint64) { ++persisted; }, {}};
  EXPECT_EQ(local_meta_chart_symbol_metadata(cache, lookup).at("digits"), 2);
  EXPECT_EQ(local_meta_chart_symbol_metadata(cache, lookup).at("digits"), 2);
  EXPECT_EQ(feed.snapshots, 1) << "an unchanged revision takes no new snapshot";
  // The callback runs on both lookups, including the one served without a new snapshot.
  EXPECT_EQ(persisted, 2);
  feed.revision = 4;
  local_meta_chart_symbol_metadata(cache, lookup);
  EXPECT_EQ(feed.snapshots, 2);
  CountingFeed other_feed;
  lookup.feed = &other_feed;
  local_meta_chart_symbol_metadata(cache, lookup);
  EXPECT_EQ(other_feed.snapshots, 1) << "another feed object is not reused";

  // Seven more scopes beside the one from the lookups fill the cache to its limit of eight.
  for (int i = 2; i <= 8; ++i) cache.store("scope-" + std::to_string(i), &feed, 1, Json::object());
  ASSERT_EQ(cache.scopes().size(), 8u);
  EXPECT_EQ(cache.scopes().front(), "darid-izor:local:1");
  cache.store("scope-9", &feed, 1, Json::object());
  EXPECT_EQ(cache.scopes().size(), 8u);
  EXPECT_EQ(cache.scopes().front(), "scope-2") << "the ninth scope evicts the first";
  EXPECT_EQ(cache.scopes().back(), "scope-9");
  // Looking up the scope stored first again keeps it and evicts the next one.
  cache.store("scope-2", &feed, 2, Json::object());
  // Storing a known scope again moves it to the back, so the order is now scope-3 to scope-9, then
  // scope-2.
  EXPECT_EQ(cache.scopes().front(), "scope-3");
  EXPECT_EQ(cache.scopes().back(), "scope-2");
}

TEST(LocalMetaRuntimeCache, FallsBackToThePersistedCache) {
  CountingFeed feed;
  // An empty object makes the feed answer without knowing the symbol, which forces the fallback.
  feed.metadata = Json::object();
  LocalMetaRuntimeMetadataCache cache;
  LocalMetaMetadataLookup lookup{
      "s",        &feed, "XAUUSD",
      {"XAUUSD"}, {},    [] {
                                   return Json{{"XAUUSD", {{"digits", 3}, {"point", 0.001}}}}; }};
  const Json row = local_meta_chart_symbol_metadata(cache, lookup);
  EXPECT_EQ(row.at("digits"), 3);
  // The source name differs from that of a live row, so a caller can tell the two apart.
  EXPECT_EQ(row.at("metadata_source"), "local_meta_symbol_metadata_cache");
  // Without a reader there is nothing to fall back to, and the row stays empty instead of the call
  // failing.
  lookup.persisted = {};
  EXPECT_TRUE(local_meta_chart_symbol_metadata(cache, lookup).empty());
}

using ServerMetadataTest = test::TempStoreTest;

TEST_F(ServerMetadataTest, OnlyMetadataSyncedFromTheCurrentBaseTable) {
  // This single stored row serves every case; only the two state values and the arguments change.
  ASSERT_TRUE(store->replace_chart_symbol_metadata(
      {Json{{"symbol", "EURUSD"}, {"digits", 5}, {"point", 0.00001}, {"point_value_usd", 1.0}}}));
  struct Case {
    const char* synced_base;
    const char* status;
    const char* current_base;
    const char* symbol;
    bool found;
  };
  // A trailing slash on either base makes no difference. A different base is refused unless the
  // status begins with a fallback text as in the fifth case, and an empty base on either side
  // never matches.
  const Case cases[] = {
      {"http://a/backend/api", "ok", "http://a/backend/api", "EURUSD", true},
      {"http://a/backend/api/", "ok", "http://a/backend/api", "eurusd", true},
      {"http://a/backend/api", "ok", "http://a/backend/api/", "EURUSD", true},
      {"http://b/backend/api", "ok", "http://a/backend/api", "EURUSD", false},
      {"http://b/backend/api", "Fallback: old list", "http://a/backend/api", "EURUSD", true},
      {"", "ok", "http://a/backend/api", "EURUSD", false},
      {"http://a/backend/api", "ok", "", "EURUSD", false},
      {"http://a/backend/api", "ok", "http://a/backend/api", "GBPUSD", false},
  };
  for (const Case& c : cases) {
    // Both keys are written on each pass, so no case inherits the state of the one before.
    store->set_state(STATE_KEY_CHART_METADATA_SYNC_BASE, c.synced_base);
    store->set_state(STATE_KEY_CHART_METADATA_SYNC_STATUS, c.status);
    const Json row = server_chart_symbol_metadata(*store, c.symbol, c.current_base);
    EXPECT_EQ(!row.empty(), c.found) << c.synced_base << " / " << c.status << " / " << c.current_base;
    if (c.found) { EXPECT_EQ(row.at("digits"), 5); }
  }
}

}  // namespace chart_symbol_metadata_test
}  // namespace vantrel
