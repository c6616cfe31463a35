/*
 * Checks how the store keeps chart drawings: batch upserts, soft deletion, restoring, reading by
 * symbol and owner, and purging of deleted rows. The fixture adds two EURUSD charts, and the tests
 * call the store's drawing methods, then compare the answers with rows read by plain SQL. Times
 * come from the fixture's clock, which stands still until a test advances it, so expected
 * timestamps are exact.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "support/store_fixture.h"

namespace vantrel {
namespace drawings_test {

class Drawings : public test::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    // Owners must exist before drawings do: a batch that names an unknown chart stores nothing,
    // and deleting a chart removes its drawings.
    store->upsert_chart(1, "EURUSD", "M1");
    store->upsert_chart(2, "EURUSD", "H1");
  }
  static CandleStore::DrawingUpsert row(const std::string& id, qint64 owner,
                                        const std::string& symbol = "EURUSD",
                                        const std::string& points = R"({"x":1})") {
    return {id, symbol, "trendline", owner, points, R"({"style":{}})"};
  }
  // Returning a set drops the order of the ids, so comparisons through this helper test membership
  // only.
  std::set<std::string> active(const std::string& symbol, qint64 owner) {
    auto ids = store->get_active_drawing_ids(symbol, owner);
    return {ids.begin(), ids.end()};
  }
  qint64 seconds() const { return clock.wall_ms() / 1000; }
};

TEST_F(Drawings, UpsertKeepsTheFirstOwnerAndRevivesDeletedRows) {
  store->upsert_drawings_batch({row("a", 1), row("b", 2)});
  clock.advance_ms(1000);
  store->soft_delete_drawing_ids({"a"});
  EXPECT_EQ(active("EURUSD", 1), std::set<std::string>{});

  clock.advance_ms(1000);
  // Under another owner and with new content: active again, still chart 1's.
  store->upsert_drawings_batch({row("a", 2, "EURUSD", R"({"x":2})")});
  EXPECT_EQ(active("EURUSD", 1), std::set<std::string>{"a"});
  EXPECT_EQ(active("EURUSD", 2), std::set<std::string>{"b"});
  auto full = store->get_drawing_row("a");
  ASSERT_TRUE(full);
  EXPECT_EQ(full->owner_chart_id, 1);
  EXPECT_EQ(full->points_json, R"({"x":2})");
  EXPECT_FALSE(full->deleted_at);
  // The row was created at T, deleted at T+1 and revived at T+2. Creation time therefore lies two
  // seconds back, which shows that the revival updated the old row instead of inserting a new one.
  EXPECT_EQ(count("SELECT created_at FROM drawings WHERE drawing_id = 'a'"), seconds() - 2);
  EXPECT_EQ(count("SELECT updated_at FROM drawings WHERE drawing_id = 'a'"), seconds());
}

TEST_F(Drawings, ABatchWithAMissingOwnerStoresNothing) {
  // The bad row stands in the middle, so "a" before it has to be undone as well as "b" after it
  // skipped.
  store->upsert_drawings_batch({row("a", 1), row("orphan", 9), row("b", 2)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawings"), 0);
  store->upsert_drawings_batch({});
  store->upsert_drawings_batch({row("a", 1), row("b", 2)});
  EXPECT_EQ(count("SELECT COUNT(*) FROM drawings"), 2);
}

TEST_F(Drawings, SoftDeleteKeepsTheFirstTimeAndMatchesItsScope) {
  store->upsert_drawings_batch({row("a", 1), row("b", 1)});
  const qint64 first = seconds();
  store->soft_delete_drawings(" eurusd ", 2, {"a"});  // wrong owner: nothing
  EXPECT_EQ(active("EURUSD", 1), (std::set<std::string>{"a", "b"}));
  // Ids are trimmed before matching, and an empty id matches nothing.
  store->soft_delete_drawings("eurusd", 1, {" a ", ""});
  clock.advance_ms(10'000);
  // "a" is already deleted and keeps its first time, while "b" is deleted only now, ten seconds
  // later.
  store->soft_delete_drawing_ids({"a", "b"});
  EXPECT_EQ(store->get_drawing_row("a")->deleted_at, first);
  EXPECT_EQ(store->get_drawing_row("b")->deleted_at, seconds());

  // Restoring an active drawing only moves its update time.
  store->restore_drawing_ids({"a"});
  clock.advance_ms(5000);
  store->restore_drawing_ids({"a"});
  EXPECT_FALSE(store->get_drawing_row("a")->deleted_at);
  EXPECT_EQ(count("SELECT updated_at FROM drawings WHERE drawing_id = 'a'"), seconds());
  EXPECT_EQ(active("EURUSD", 1), std::set<std::string>{"a"});
}

TEST_F(Drawings, ReadsNormaliseTheirArguments) {
  // Plain SQL gets empty type and JSON texts into the table, so the defaults seen below come from
  // the read. The update time of 5 makes this row the oldest.
  exec(
      "INSERT INTO drawings(drawing_id, symbol, type, owner_chart_id, points_json, props_json, updated_at) "
      "VALUES('old', 'EURUSD', '', 2, '', '', 5)");
  store->upsert_drawings_batch({row("new", 1)});
  store->upsert_drawings_batch({row("gold", 1, "XAUUSD")});

  auto owned = store->get_active_drawings(" eurusd ", 2);
  ASSERT_EQ(owned.size(), 1u);
  EXPECT_EQ(owned[0].type, "shape");
  EXPECT_EQ(owned[0].points_json, "{}");
  EXPECT_EQ(owned[0].props_json, "{}");
  EXPECT_TRUE(store->get_active_drawings("EURUSD", 0).empty());
  EXPECT_TRUE(store->get_active_drawing_ids("", 1).empty());

  auto all = store->get_active_drawings_for_symbol("eurusd");
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].drawing_id, "old");  // oldest update first
  EXPECT_EQ(all[0].owner_chart_id, 2);
  EXPECT_EQ(all[1].drawing_id, "new");

  EXPECT_TRUE(store->has_any_active_drawings(" xauusd"));
  EXPECT_FALSE(store->has_any_active_drawings("GBPUSD"));
  // The full row keeps an empty type as it is.
  EXPECT_EQ(store->get_drawing_row(" old ")->type, "");
  EXPECT_FALSE(store->get_drawing_row(""));
  EXPECT_FALSE(store->get_drawing_row("nope"));
}

TEST_F(Drawings, TrashKeepsTheNewestHundredOfEachSymbol) {
  std::vector<CandleStore::DrawingUpsert> rows;
  for (int i = 0; i < 150; ++i) rows.push_back(row("e" + std::to_string(i), 1));
  rows.push_back(row("gold-deleted", 1, "XAUUSD"));
  rows.push_back(row("kept-active", 2));
  store->upsert_drawings_batch(rows);
  store->soft_delete_drawing_ids({"gold-deleted"});
  for (int i = 0; i < 150; ++i) {
    clock.advance_ms(1000);
    store->soft_delete_drawing_ids({"e" + std::to_string(i)});
  }

  auto newest = store->get_recent_deleted_drawing_ids("EURUSD", 1);
  EXPECT_EQ(newest, std::vector<std::string>{"e149"});
  // A negative limit falls back to 100, but 100 is no ceiling: asking for 1000 returns all 150.
  EXPECT_EQ(store->get_recent_deleted_drawing_ids("EURUSD", -5).size(), 100u);
  EXPECT_EQ(store->get_recent_deleted_drawing_ids("EURUSD", 1000).size(), 150u);

  // Zero and text both act as 100, so neither empties the trash. The first pass removes 50 rows;
  // the later two must leave the count alone.
  for (const Json& keep : {Json(0), Json(100), Json("x")}) {
    store->purge_deleted_drawings("eurusd", keep);
    EXPECT_EQ(count("SELECT COUNT(*) FROM drawings WHERE symbol = 'EURUSD' AND deleted_at IS NOT NULL"), 100)
        << keep.dump();
  }
  // Deletions ran one second apart from e0 to e149, so the newest hundred are e50 to e149.
  EXPECT_FALSE(store->get_drawing_row("e49"));
  EXPECT_TRUE(store->get_drawing_row("e50"));
  EXPECT_TRUE(store->get_drawing_row("gold-deleted"));
  EXPECT_TRUE(store->get_drawing_row("kept-active"));

  store->purge_deleted_drawings("EURUSD", 10);
  auto kept = store->get_recent_deleted_drawing_ids("EURUSD", 1000);
  ASSERT_EQ(kept.size(), 10u);
  EXPECT_EQ(kept.front(), "e149");
  EXPECT_EQ(kept.back(), "e140");
}

TEST_F(Drawings, DeletingTheChartIdentityDeletesItsDrawings) {
  store->upsert_drawings_batch({row("a", 1), row("b", 2)});
  // No drawing method is called here, so the removal of "b" has to come from the database schema.
  exec("DELETE FROM charts WHERE chart_id = 2");
  EXPECT_FALSE(store->get_drawing_row("b"));
  EXPECT_TRUE(store->get_drawing_row("a"));
}

TEST_F(Drawings, AClosedStoreAnswersEmpty) {
  store->upsert_drawings_batch({row("a", 1)});
  store->close();
  EXPECT_TRUE(store->get_active_drawing_ids("EURUSD", 1).empty());
  EXPECT_FALSE(store->has_any_active_drawings("EURUSD"));
  EXPECT_FALSE(store->get_drawing_row("a"));
  // After closing, the writing calls must return quietly too; an exception would fail the test.
  store->soft_delete_drawing_ids({"a"});
  store->purge_deleted_drawings("EURUSD");
}

}  // namespace drawings_test
}  // namespace vantrel
