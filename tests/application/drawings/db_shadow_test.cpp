/*
 * Runs drawings snapshots into the database table and back, and checks how pending payloads become
 * queued write tasks. The fixture cases send a snapshot through apply_owned_snapshot_to_db, then
 * look at the rows with SQL or through restore_owned_drawings_from_db. Steps within a case build
 * on the rows and the manual clock left by the steps before, so their order matters. An owner
 * index is a panel's position counted from 0, and its rows lie under the chart id one higher. The
 * queue test at the end needs no database.
 */
#include <gtest/gtest.h>

#include "application/drawings/db_shadow.h"
#include "application/drawings/drawings_test_support.h"
#include "application/drawings/payloads.h"
#include "application/drawings/shadow_queue.h"
#include "application/drawings/undo_redo.h"
#include "storage/sqlite_store.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace db_shadow_test {

std::vector<std::string> ids_of(const std::string& payload) {
  std::vector<std::string> ids;
  const Json parsed = parse_drawings_payload(payload);
  for (const Json& s : parsed["shapes"]) ids.push_back(shape_id(s));
  return ids;
}

// The shapes differ in nothing but their id, so a case is told by its id list. An empty list gives
// a valid payload with no shapes, which is the request to remove what is there.
std::string snapshot(const std::vector<std::string>& ids) {
  Json shapes = Json::array();
  for (const auto& id : ids) shapes.push_back(Json{{"id", id}, {"type", "box"}, {"src", 0}, {"p1", 1.5}});
  return dump_drawings_payload(Json{{"v", 2}, {"shapes", shapes}});
}

class DrawingsShadowStore : public test::StoreFixture {
 protected:
  // The base SetUp has to run first: the counting store wraps the store it opens.
  void SetUp() override {
    StoreFixture::SetUp();
    drawings = std::make_unique<test::CountingStore>(*store);
  }
  // Symbol and timeframe are given in lower case while the cases look for EURUSD and H1, so these
  // writes also exercise the normalising.
  OwnedSnapshotWrite write(const std::vector<std::string>& ids, bool db_primary = true) {
    OwnedSnapshotWrite w;
    w.owner_idx = 0;
    w.symbol = "eurusd";
    w.timeframe = "h1";
    w.snapshot_json = snapshot(ids);
    w.db_primary = db_primary;
    return w;
  }
  // Counts rows of the symbol whatever their owner. A soft-deleted row stays in the table with
  // deleted_at set, so it has to be left out here.
  std::int64_t active(const std::string& symbol = "EURUSD") {
    return count("SELECT COUNT(*) FROM drawings WHERE symbol = ? AND deleted_at IS NULL",
                 {sqlite::Value(symbol)});
  }
  std::int64_t trashed() { return count("SELECT COUNT(*) FROM drawings WHERE deleted_at IS NOT NULL"); }
  std::unique_ptr<test::CountingStore> drawings;
};

TEST_F(DrawingsShadowStore, AnEmptySnapshotInDbModeSoftDeletesEveryRowAndPurges) {
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write({"a", "b", "c"})));
  EXPECT_EQ(active(), 3);
  // Owner 0 is stored as chart 1, and the write also creates the chart row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM charts WHERE chart_id = 1 AND tf = 'H1' AND symbol = 'EURUSD'"), 1);
  // Moves the clock so that the deletion time differs from the time of the first write. The column
  // holds seconds: 5000 ms later reads as 1'700'000'005.
  clock.advance_ms(5000);
  const auto result = apply_owned_snapshot_to_db(*drawings, write({}));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->row_count, 0);
  EXPECT_EQ(result->removed_ids, (std::set<std::string>{"a", "b", "c"}));
  EXPECT_EQ(active(), 0);
  EXPECT_EQ(trashed(), 3);
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawings WHERE deleted_at = ?", {sqlite::Value(1'700'000'005LL)}), 3);

  // A later snapshot holding one of them again revives it.
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write({"b"})));
  EXPECT_EQ(active(), 1);
  // A blank symbol gives no result at all, unlike an empty snapshot, which gives a result with
  // zero rows.
  EXPECT_FALSE(apply_owned_snapshot_to_db(*drawings, [&] {
    auto w = write({});
    w.symbol = " ";
    return w;
  }()));
}

TEST_F(DrawingsShadowStore, PreviousIdsDecideWhatIsRemoved) {
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write({"a", "b", "x"})));
  auto w = write({"b", "c"}, false);
  // The ids are trimmed and blank ones ignored, so this reads as {a, b}. Taking away the new
  // snapshot's {b, c} leaves a as the one to remove.
  w.previous_ids = std::set<std::string>{"a", " b ", ""};
  const auto result = apply_owned_snapshot_to_db(*drawings, w);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->removed_ids, std::set<std::string>{"a"});
  EXPECT_EQ(result->current_ids, (std::set<std::string>{"b", "c"}));
  EXPECT_EQ(result->row_count, 2);
  EXPECT_EQ(active(), 3);  // x stays: the caller did not know it
  // Without previous ids the table's active ids count.
  const auto asked = apply_owned_snapshot_to_db(*drawings, write({"c"}, false));
  // Active in the table are b, c and x; the snapshot holds c, so b and x go.
  EXPECT_EQ(asked->removed_ids, (std::set<std::string>{"b", "x"}));
  // A shape without an id gives no row.
  auto no_id = write({"c"}, false);
  // The first shape has no id and is passed over, while the second is still written.
  no_id.snapshot_json = R"({"v":2,"shapes":[{"type":"box"},{"id":"c"}]})";
  EXPECT_EQ(apply_owned_snapshot_to_db(*drawings, no_id)->current_ids, std::set<std::string>{"c"});
}

TEST_F(DrawingsShadowStore, ThePurgeKeepsTheNewestHundred) {
  std::vector<std::string> ids;
  // 130 ids, d1000 to d1129. They have the same length, so the text comparison in the query below
  // agrees with their number order.
  for (int i = 1000; i < 1130; ++i) ids.push_back(std::string(1, 'd').append(std::to_string(i)));
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write(ids)));
  // Drop them ten at a time, each batch a second later than the one before.
  std::vector<std::string> left = ids;
  while (!left.empty()) {
    clock.advance_ms(1000);
    // The oldest ids go first, so the deletion times rise with the ids and it is known which rows
    // the purge has to drop.
    left.erase(left.begin(), left.begin() + 10);
    ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write(left)));
  }
  EXPECT_EQ(trashed(), 100);
  // 130 deleted less the 100 kept leaves 30 purged: the first three batches, d1000 to d1029.
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawings WHERE drawing_id < 'd1030'"), 0);
  auto limited = write({});
  // A limit that cannot be read as a number falls back to 100.
  limited.trash_limit = "word";
  EXPECT_EQ(drawings_trash_limit(limited.trash_limit), 100);
}

TEST_F(DrawingsShadowStore, RestoreAsksOnceInShadowReadAndEveryTimeInDb) {
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, write({"a"})));
  // Owner 3 is already marked as tried, so the restore must give up before it reads the table,
  // which the read counter confirms.
  std::set<OwnerSymbolKey> attempted{{3, "EURUSD"}};
  OwnedRestoreRequest q;
  q.owner_idx = 3;
  q.symbol = "eurusd";
  q.restore_attempted = &attempted;
  EXPECT_FALSE(restore_owned_drawings_from_db(*drawings, q));
  EXPECT_EQ(drawings->active_reads, 0);

  q.owner_idx = 2;  // no rows: a result to remember as tried
  const auto tried = restore_owned_drawings_from_db(*drawings, q);
  ASSERT_TRUE(tried);
  EXPECT_EQ(tried->payload_json, "");
  // The restore hands the key back for the caller to remember.
  EXPECT_EQ(tried->attempt_key, (OwnerSymbolKey{2, "EURUSD"}));
  EXPECT_FALSE(tried->should_write_legacy_owned_kv);

  q.db_primary = true;
  // In database mode the tried set is not needed and may be null. Finding no rows then gives no
  // result, where the shadow read above gave one with an empty payload.
  q.restore_attempted = nullptr;
  EXPECT_FALSE(restore_owned_drawings_from_db(*drawings, q));
  q.owner_idx = 0;
  // With a timestamp of 0 the expected payload has no ts key.
  q.timestamp_ms = 0;
  for (int i = 0; i < 2; ++i) {
    const auto found = restore_owned_drawings_from_db(*drawings, q);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->attempt_key);
    EXPECT_EQ(found->payload_json,
              R"({"v": 2, "shapes": [{"id": "a", "type": "box", "src": 0, "p1": 1.5}]})");
  }
  // One read for owner 2 in shadow mode, one for it in database mode and two for owner 0; the
  // refused first call added none.
  EXPECT_EQ(drawings->active_reads, 4);
  q.restore_enabled = false;
  EXPECT_FALSE(restore_owned_drawings_from_db(*drawings, q));
}

TEST_F(DrawingsShadowStore, ARoundTripKeepsOrderStyleLockUnknownKeysAndText) {
  // The ids z, a, m are out of alphabetical order, so a read sorted by id would fail the
  // comparison.
  const std::string payload =
      R"({"v":2,"shapes":[)"
      R"({"id":"z","type":"Text","src":0,"t":1700000000,"p":1.1,"text":"Größe 日本 ✓","style":{"color":"#ff0000","fontSize":14}},)"
      R"({"id":"a","type":"trend","src":0,"t1":1,"p1":2.5,"t2":3,"p2":4.25,"locked":true,"custom":{"k":[1,"x"]},"style":{"dash":[4,2]}},)"
      R"({"id":"m","type":"box","src":0,"l1":1,"pts":[[1,2]],"unknown_flag":null}]})";
  auto w = write({});
  w.snapshot_json = payload;
  ASSERT_TRUE(apply_owned_snapshot_to_db(*drawings, w));
  OwnedRestoreRequest q;
  q.symbol = "EURUSD";
  q.db_primary = true;
  q.timestamp_ms = 0;
  const auto restored = restore_owned_drawings_from_db(*drawings, q);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->shape_count, 3);
  Json expected = parse_json_or_throw(payload);
  // The type comes back in lower case; this is the one difference allowed. Both sides are dumped
  // as text, so key order and number form count as well.
  expected["shapes"][0]["type"] = "text";
  EXPECT_EQ(dump_compact(parse_drawings_payload(restored->payload_json)), dump_compact(expected));
}

TEST(DrawingsShadowQueue, SnapshotsAndTasks) {
  // A negative owner becomes 0, the symbol is trimmed and upper-cased, and an empty payload turns
  // into the standard empty one. A blank symbol gives no snapshot.
  const auto empty = normalize_shadow_snapshot(-2, " eurusd", "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->owner_idx, 0);
  EXPECT_EQ(empty->symbol, "EURUSD");
  EXPECT_EQ(empty->payload_json, EMPTY_DRAWINGS_JSON);
  EXPECT_FALSE(normalize_shadow_snapshot(0, "", "{}"));

  // Panel 0 has a timeframe to tidy up, panel 1 has an empty one with sync off, and panel 2 throws
  // on each getter.
  test::TestPanels panels({test::TestPanel("EURUSD", true, " h4"), test::TestPanel("EURUSD", false, ""),
                           test::TestPanel("GBPUSD", true, "M5", true)});
  const DrawingsCache pending{{{7, "eurusd"}, "p7"},
                              {{0, "EURUSD"}, ""},
                              {{1, "EURUSD"}, "p1"},
                              {{2, "GBPUSD"}, "p2"},
                              {{3, " "}, "none"}};
  const auto tasks = build_shadow_flush_tasks(pending, panels.view);
  // Five entries give four tasks, as the one with a blank symbol is dropped. The tasks come in
  // owner order.
  ASSERT_EQ(tasks.size(), 4u);
  EXPECT_EQ(tasks[0].as_tuple(), std::make_tuple(0LL, std::string("EURUSD"), std::string("H4"), 1,
                                                 std::string(EMPTY_DRAWINGS_JSON)));
  EXPECT_EQ(tasks[1].as_tuple(),
            std::make_tuple(1LL, std::string("EURUSD"), std::string("M1"), 0, std::string("p1")));
  // The panel that throws does not stop the flush: its task falls back to M1 with sync on. Owner
  // 7, which has no panel, gets the same defaults.
  EXPECT_EQ(tasks[2].as_tuple(),
            std::make_tuple(2LL, std::string("GBPUSD"), std::string("M1"), 1, std::string("p2")));
  EXPECT_EQ(tasks[3].as_tuple(),
            std::make_tuple(7LL, std::string("EURUSD"), std::string("M1"), 1, std::string("p7")));
}

}  // namespace db_shadow_test
}  // namespace vantrel
