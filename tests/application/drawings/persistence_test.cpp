/*
 * Checks how drawings are stored and found again, first through the pure helpers for keys, rows
 * and migration plans, then through the loaders on a temporary store. A load of owned drawings may
 * be answered from the cache, the table, a key of its own or the older key shared by a symbol's
 * owners. Moving that older key over is guarded by a flag per symbol, and several cases follow the
 * key and the flag through success, failure and a second load. Chart ids in the table are one
 * higher than the owner indexes passed to the loaders.
 */
#include <gtest/gtest.h>

#include "application/drawings/db_shadow.h"
#include "application/drawings/drawings_test_support.h"
#include "application/drawings/owned_loader.h"
#include "application/drawings/payloads.h"
#include "application/drawings/persistence.h"
#include "application/drawings/restore_policy.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"

namespace vantrel {
namespace persistence_test {

Json j(const char* text) {
  return parse_json_or_throw(text);
}

// Keeps the payload's order, so comparing the lists checks the order too.
std::vector<std::string> ids_of(const std::string& payload) {
  std::vector<std::string> ids;
  const Json parsed = parse_drawings_payload(payload);
  for (const Json& s : parsed["shapes"]) ids.push_back(shape_id(s));
  return ids;
}

TEST(DrawingsPersistence, KeysAndNormalisers) {
  // The kind is matched without regard to case, and one that is not known counts as owned. An
  // owner that is no number becomes 0, yet a negative one is kept in the key.
  EXPECT_EQ(drawing_state_key("LOCAL", "x", " eurusd"), "drawings_local:0:EURUSD");
  EXPECT_EQ(drawing_state_key("owned", -2, "gbpusd"), "drawings_owned:-2:GBPUSD");
  EXPECT_EQ(drawing_state_key("other", 0, ""), "drawings_owned:0:");
  EXPECT_EQ(migration_key(" xauusd "), "drawings_migrated:XAUUSD");
  EXPECT_EQ(normalize_owner_idx(-3), 0);
  EXPECT_EQ(normalize_owner_idx("4"), 4);
  EXPECT_EQ(normalize_owner_idx("word"), 0);
  // Unlike normalize_owner_idx, the loader's version lets a negative owner through.
  EXPECT_EQ(loader_owner_idx(-3), -3);
  EXPECT_EQ(normalize_drawings_symbol("eurusd "), "EURUSD");
  EXPECT_FALSE(payload_has_shapes(EMPTY_DRAWINGS_JSON));
  EXPECT_FALSE(payload_has_shapes("not json"));
  EXPECT_TRUE(payload_has_shapes(R"({"shapes":[{"id":"a"}]})"));

  DrawingsCache cache{{{0, "EURUSD"}, EMPTY_DRAWINGS_JSON}, {{1, "GBPUSD"}, R"({"shapes":[{"id":"a"}]})"}};
  // An entry without shapes does not count as cached drawings, even though the key is present.
  EXPECT_FALSE(has_cached_owned_drawings_for_symbol(cache, "eurusd"));
  EXPECT_TRUE(has_cached_owned_drawings_for_symbol(cache, "gbpusd"));
  EXPECT_FALSE(has_cached_owned_drawings_for_symbol(cache, ""));
}

TEST(DrawingsPersistence, OwnedPayloadDropsManagedLines) {
  const Json shapes = j(R"([1, {"id":"a"}, {"id":"t","style":{"tag":"trade_sltp"}}])");
  // A timestamp of 0 is written as given; leaving the argument out means the current time.
  EXPECT_EQ(dump_compact(build_owned_drawings_payload(shapes, 0)), R"({"v":2,"shapes":[{"id":"a"}],"ts":0})");
  EXPECT_EQ(build_owned_drawings_json(shapes, 7), R"({"v": 2, "shapes": [{"id": "a"}], "ts": 7})");
  // The bound also tells the unit: a present-day time in seconds has ten digits and would fall far
  // below it.
  EXPECT_GT(build_owned_drawings_payload(shapes)["ts"].get<qint64>(), 1'600'000'000'000);
}

TEST(DrawingsPersistence, ShapeToRowAndBack) {
  const Json trend = j(R"({"id":"tr","src":0,"type":"trend","t1":100,"p1":1.5,"style":{"color":"#fff"},
                          "locked":true})");
  // Times and prices go to points, the remaining keys to props. id, type and src are in neither,
  // as the row has columns for them.
  const ShapeDbParts parts = split_shape_for_db(trend);
  EXPECT_EQ(dump_compact(parts.points), R"({"t1":100,"p1":1.5})");
  EXPECT_EQ(dump_compact(parts.props), R"({"style":{"color":"#fff"},"locked":true})");
  const OwnedShapeRows rows = drawing_db_rows_for_owned_shapes("eurusd", 4, Json::array({trend}));
  ASSERT_EQ(rows.rows.size(), 1u);
  const DrawingRecord& row = rows.rows[0];
  EXPECT_EQ(row.symbol, "EURUSD");
  EXPECT_EQ(row.type, "trend");
  // The owner passed in wins over the src of 0 inside the shape.
  EXPECT_EQ(row.owner_chart_id, 4);
  // src is again taken from the argument, here 3, and not from the row's chart id.
  const Json back = shape_from_db_parts(row.drawing_id, row.type, 3, row.points_json, row.props_json);
  EXPECT_EQ(dump_compact(back),
            R"({"id":"tr","type":"trend","src":3,"t1":100,"p1":1.5,"style":{"color":"#fff"},"locked":true})");

  // The blank id and the bare 5 are skipped. The two shapes named b both give a row, though the id
  // set holds b once; a blank type is stored as "shape".
  const OwnedShapeRows skipped = drawing_db_rows_for_owned_shapes(
      "EURUSD", 1, j(R"([{"id":" ","type":"box"}, 5, {"id":"b","type":" "}, {"id":"b","type":"Box"}])"));
  EXPECT_EQ(skipped.ids, std::set<std::string>{"b"});
  ASSERT_EQ(skipped.rows.size(), 2u);  // the database keeps the later
  EXPECT_EQ(skipped.rows[0].type, "shape");
  EXPECT_TRUE(drawing_db_rows_for_owned_shapes("", 1, Json::array({trend})).rows.empty());

  EXPECT_TRUE(shape_from_db_parts(" ", "box", 0, "{}", "{}").is_null());
  // Points that do not parse and props that are not an object are ignored, so the shape still
  // comes back with its id, type and owner.
  EXPECT_EQ(dump_compact(shape_from_db_parts("x", "", 1, "not json", "[1]")),
            R"({"id":"x","type":"shape","src":1})");

  std::vector<DrawingRecord> symbol_rows(3);
  symbol_rows[0] = {"a", "", "box", 1, R"({"p1":1})", "{}", std::nullopt};
  symbol_rows[1] = {"a", "", "box", 2, R"({"p1":2})", "{}", std::nullopt};
  symbol_rows[2] = {"b", "", "trend", 3, "{}", "{}", std::nullopt};
  // Of two rows with the same id the first wins, hence p1 is 1. Each shape gets the asking owner 5
  // as src.
  EXPECT_EQ(dump_compact(shapes_from_symbol_db_rows(symbol_rows, 5)),
            R"([{"id":"a","type":"box","src":5,"p1":1},{"id":"b","type":"trend","src":5}])");
}

TEST(DrawingsPersistence, LegacyPlanAndAdoptionFilter) {
  const LegacyMigrationPlan plan = legacy_migration_plan(
      R"({"ts":"55","shapes":[{"id":"a","src":2},{"id":"b"},{"id":"c","src":-1},{"id":"d","src":2}, 7]})", 1);
  // Groups stand in the order their owners first appear: 2 with a and d, then 1 for b, which has
  // no src and goes to the asker, then 0 for c, whose -1 is raised to 0. The bare 7 is dropped.
  ASSERT_EQ(plan.groups_by_owner.size(), 3u);
  EXPECT_EQ(plan.groups_by_owner[0].first, 2);
  EXPECT_EQ(plan.groups_by_owner[0].second.size(), 2u);
  EXPECT_EQ(plan.groups_by_owner[1].first, 1);
  EXPECT_EQ(plan.groups_by_owner[2].first, 0);
  EXPECT_EQ(plan.timestamp_ms, 55);
  // A ts of 0 counts as no timestamp.
  EXPECT_FALSE(legacy_migration_plan(R"({"ts":0,"shapes":[]})", 0).timestamp_ms);

  std::vector<DrawingRecord> rows;
  for (const qint64 chart : {1, 2, 3, 4, 0})
    rows.push_back({"d" + std::to_string(chart), "", "box", chart, "{}", "{}", std::nullopt});
  std::vector<std::string> kept;
  // Owner 1 asks, so chart 2 is its own. Chart 1 belongs to panel 0, which shows the symbol, and
  // is left out. Chart 3's panel shows GBPUSD, and charts 4 and 0 have no panel, so their rows may
  // be taken.
  for (const auto& r :
       filter_symbol_restore_rows_for_owner(rows, 1, "eurusd", {"EURUSD", "eurusd", "GBPUSD"})) {
    kept.push_back(r.drawing_id);
  }
  EXPECT_EQ(kept, (std::vector<std::string>{"d2", "d3", "d4", "d0"}));
}

class DrawingsLoaders : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    drawings = std::make_unique<CandleStoreDrawings>(*store);
  }
  // Takes a chart id, not an owner index: put_rows(1, ...) gives rows to owner 0. The chart row is
  // written before the drawings that refer to it.
  void put_rows(qint64 chart_id, const std::vector<std::string>& ids, const std::string& symbol = "EURUSD") {
    store->upsert_chart(chart_id, symbol, "M1");
    std::vector<DrawingRecord> rows;
    for (const auto& id : ids)
      rows.push_back({id, symbol, "box", chart_id, R"({"p1":1})", R"({"locked":false})", std::nullopt});
    store->upsert_drawings_batch(rows);
  }
  // Tells a key that was never written from one emptied to "", which is the state a finished
  // migration leaves.
  std::string kv(const std::string& key) { return store->get_kv(key).value_or("<absent>"); }
  std::unique_ptr<CandleStoreDrawings> drawings;
};

TEST_F(DrawingsLoaders, CachedEmptyPayloadGivesTheStoredRows) {
  test::TestGlue glue(*drawings);
  glue.owned[{0, "EURUSD"}] = EMPTY_DRAWINGS_JSON;
  EXPECT_EQ(glue.load_owned(0, "eurusd"), EMPTY_DRAWINGS_JSON);  // no rows: the cached text
  put_rows(1, {"a", "b"});
  const std::string loaded = glue.load_owned(0, "eurusd");
  EXPECT_EQ(ids_of(loaded), (std::vector<std::string>{"a", "b"}));
  // The rows replace the empty entry in the cache.
  EXPECT_EQ((glue.owned[{0, "EURUSD"}]), loaded);
}

TEST_F(DrawingsLoaders, NothingStoredSetsTheFlagOnceAndSkipsTheLegacyKeyAfter) {
  test::TestGlue glue(*drawings);
  EXPECT_EQ(glue.load_owned(0, "EURUSD"), "");
  // The flag is set even though there was nothing to move, so the older key is not looked at again
  // for this symbol.
  EXPECT_EQ(kv("drawings_migrated:EURUSD"), "1");
  ASSERT_TRUE(store->set_kv("drawings:EURUSD", R"({"v":2,"shapes":[{"id":"late","src":0}]})"));
  EXPECT_EQ(glue.load_owned(0, "EURUSD"), "");
  EXPECT_TRUE(glue.persisted.empty());
  // The late value is ignored, not deleted.
  EXPECT_EQ(kv("drawings:EURUSD"), R"({"v":2,"shapes":[{"id":"late","src":0}]})");
}

TEST_F(DrawingsLoaders, LegacyPayloadIsSplitAmongItsOwners) {
  test::TestGlue glue(*drawings);
  ASSERT_TRUE(
      store->set_kv("drawings:EURUSD",
                    R"({"v":2,"ts":9,"shapes":[{"id":"a","src":0},{"id":"c","src":2},{"id":"b","src":0}]})"));
  // Owner 1 has no shapes in the payload and gets nothing, but its request still moves the shapes
  // of owners 0 and 2.
  EXPECT_EQ(glue.load_owned(1, "EURUSD"), "");
  EXPECT_EQ(glue.persisted, (std::vector<long long>{0, 2}));
  EXPECT_EQ(ids_of(glue.owned[{0, "EURUSD"}]), (std::vector<std::string>{"a", "b"}));
  // The payload's own ts travels with the shapes instead of the time of the migration.
  EXPECT_EQ(parse_drawings_payload(glue.owned[{2, "EURUSD"}])["ts"], 9);
  // The key is emptied rather than removed, and the flag is set beside it.
  EXPECT_EQ(kv("drawings:EURUSD"), "");
  EXPECT_EQ(kv("drawings_migrated:EURUSD"), "1");

  // Shapes without an owner go to the one asking.
  ASSERT_TRUE(store->set_kv("drawings:GBPUSD", R"({"v":2,"shapes":[{"id":"x"},{"id":"y"}]})"));
  const std::string own = glue.load_owned(1, "GBPUSD");
  EXPECT_EQ(ids_of(own), (std::vector<std::string>{"x", "y"}));
  // The shape had no src, so it now names owner 1.
  EXPECT_EQ(parse_drawings_payload(own)["shapes"][0]["src"], 1);
}

TEST_F(DrawingsLoaders, AFailedPersistKeepsTheKeyAndTheFlagForTheNextLoad) {
  test::TestGlue glue(*drawings);
  const std::string legacy = R"({"v":2,"shapes":[{"id":"a","src":0},{"id":"c","src":2}]})";
  ASSERT_TRUE(store->set_kv("drawings:EURUSD", legacy));
  // Owner 0 is persisted before owner 2 fails, so the migration stops halfway.
  glue.failing_owner = 2;
  const std::string first = glue.load_owned(0, "EURUSD");
  EXPECT_EQ(ids_of(first), (std::vector<std::string>{"a"}));
  EXPECT_EQ(glue.persisted, (std::vector<long long>{0}));
  // Both stay as they were, so the next load can run the whole migration again. Clearing the key
  // here would lose c.
  EXPECT_EQ(kv("drawings:EURUSD"), legacy);
  EXPECT_EQ(kv("drawings_migrated:EURUSD"), "<absent>");

  glue.failing_owner = -1;
  // Takes away the cached result of the first load. The glue's persist writes to the cache and not
  // to the table, so the second load has just the older key to work from.
  glue.owned.clear();
  EXPECT_EQ(ids_of(glue.load_owned(0, "EURUSD")), (std::vector<std::string>{"a"}));
  EXPECT_EQ(kv("drawings:EURUSD"), "");
  EXPECT_EQ(kv("drawings_migrated:EURUSD"), "1");
}

TEST_F(DrawingsLoaders, ASymbolWithRowsIsNeverMigrated) {
  put_rows(3, {"other"});
  test::TestGlue glue(*drawings);
  // Chart 3 belongs to the third panel, so that panel has to show EURUSD to keep its row from
  // being adopted.
  glue.panel_symbols = {"EURUSD", "EURUSD", "EURUSD"};
  ASSERT_TRUE(store->set_kv("drawings:EURUSD", R"({"v":2,"shapes":[{"id":"a","src":0}]})"));
  // Owner 0 has no rows and chart 3's panel shows the symbol: nothing to adopt.
  EXPECT_EQ(glue.load_owned(0, "EURUSD"), "");
  // Existing rows of another owner are enough to mark the symbol as migrated, and the older key
  // keeps its text.
  EXPECT_EQ(kv("drawings_migrated:EURUSD"), "1");
  EXPECT_NE(kv("drawings:EURUSD"), "");
  EXPECT_TRUE(glue.persisted.empty());
}

TEST_F(DrawingsLoaders, AnEmptyOwnerAdoptsRowsOfPanelsNotShowingTheSymbol) {
  put_rows(1, {"c1"});
  put_rows(2, {"c2"});
  put_rows(3, {"c3"});
  put_rows(4, {"c4"});
  test::TestGlue glue(*drawings);
  glue.panel_symbols = {"EURUSD", "EURUSD", "GBPUSD"};
  // Chart 1 stays with panel 0, which shows the symbol; chart 4 has no
  // open panel and chart 3's panel shows another symbol.
  SymbolRestoreRequest q;
  q.owner_idx = 1;
  q.symbol = "eurusd";
  q.db_primary = true;
  q.panel_symbols = glue.panel_symbols;
  const auto adopted = restore_symbol_drawings_from_db(*drawings, q);
  ASSERT_TRUE(adopted);
  // Owner 1's own chart is 2, so c2 is among the rows next to those adopted from charts 3 and 4.
  EXPECT_EQ(ids_of(adopted->payload_json), (std::vector<std::string>{"c2", "c3", "c4"}));
  // The shape from chart 4 now carries the new owner as src.
  EXPECT_EQ(parse_drawings_payload(adopted->payload_json)["shapes"][2]["src"], 1);
  // The caller is asked to queue a snapshot, as the restored shapes now differ in owner from the
  // rows they came from.
  EXPECT_TRUE(adopted->should_queue_snapshot);

  // The two conditions are tried one at a time: a cached payload for the symbol stops the
  // adoption, and so does a table that is not primary.
  q.has_cached_owned = true;
  EXPECT_FALSE(restore_symbol_drawings_from_db(*drawings, q));
  q.has_cached_owned = false;
  q.db_primary = false;
  EXPECT_FALSE(restore_symbol_drawings_from_db(*drawings, q));
}

TEST_F(DrawingsLoaders, LocalLoaderAndWriters) {
  test::TestGlue glue(*drawings, false);
  DrawingsCache local;
  // Neither empty nor unreadable text is stored, and the cache gets no entry for it.
  EXPECT_EQ(persist_local_drawings(*drawings, local, 0, "EURUSD", ""), "");
  EXPECT_EQ(persist_local_drawings(*drawings, local, 0, "EURUSD", "word"), "");
  EXPECT_TRUE(local.empty());
  const std::string stored =
      persist_local_drawings(*drawings, local, 0, "eurusd",
                             R"( {"v":2,"shapes":[{"id":"a"},{"id":"t","style":{"tag":"trade_sltp"}}]})");
  // The managed line is dropped before storing, and what is returned is the same text that goes
  // under the key.
  EXPECT_EQ(stored, R"({"v": 2, "shapes": [{"id": "a"}]})");
  EXPECT_EQ(kv("drawings_local:0:EURUSD"), stored);

  // An empty cache makes the loader go to the stored key, after which it fills the cache.
  DrawingsCache fresh;
  DrawingsLoadRequest r = glue.request(0, "EURUSD");
  EXPECT_EQ(load_local_drawings(*drawings, fresh, r), stored);
  EXPECT_EQ((fresh[{0, "EURUSD"}]), stored);

  SymbolDrawingsCache global;
  EXPECT_EQ(persist_global_drawings_export(*drawings, global, "EURUSD", R"({"v":2,"shapes":[]})", true),
            R"({"v":2,"shapes":[]})");
  EXPECT_EQ(kv("drawings:EURUSD"), "<absent>");  // database primary writes no key
  // The export still reaches the cache, with its text unchanged.
  EXPECT_EQ(global["EURUSD"], R"({"v":2,"shapes":[]})");

  // Database primary: an empty cached local payload gives the owner's rows.
  put_rows(1, {"r1"});
  // The entry is present but has no shapes, so it must not hide the row of chart 1, which is owner
  // 0.
  DrawingsCache primary_local{{{0, "EURUSD"}, EMPTY_DRAWINGS_JSON}};
  test::TestGlue primary(*drawings, true);
  EXPECT_EQ(ids_of(load_local_drawings(*drawings, primary_local, primary.request(0, "EURUSD"))),
            (std::vector<std::string>{"r1"}));
}

TEST_F(DrawingsLoaders, OwnedLoaderReadsTheKeyWhenTheTableIsNotPrimary) {
  test::TestGlue glue(*drawings, false);
  ASSERT_TRUE(store->set_kv("drawings_owned:2:EURUSD", R"({"v":2,"shapes":[{"id":"k"}]})"));
  // The text under the key is returned and cached as stored, without being written anew in the
  // spaced form.
  EXPECT_EQ(glue.load_owned(2, "EURUSD"), R"({"v":2,"shapes":[{"id":"k"}]})");
  EXPECT_EQ((glue.owned[{2, "EURUSD"}]), R"({"v":2,"shapes":[{"id":"k"}]})");
  // No key: the table answers once, then the pair is remembered as tried.
  put_rows(1, {"r"});
  EXPECT_EQ(ids_of(glue.load_owned(0, "EURUSD")), (std::vector<std::string>{"r"}));
  // A pair in this set is not looked up in the table again by a shadow read.
  EXPECT_EQ(glue.attempted.count({0, "EURUSD"}), 1u);
  // An empty symbol gives an empty payload.
  EXPECT_EQ(glue.load_owned(1, ""), "");
}

}  // namespace persistence_test
}  // namespace vantrel
