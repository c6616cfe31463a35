// The closed-trade history mirror on its own SQLite file: debounced writes
// in one transaction, trade keys and account scopes, ranges of the read,
// the risk-lock projections, and a writer that never started.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <thread>

#include "core/async.h"
#include "core/clock.h"
#include "local_meta/history_mirror.h"
#include "storage/sqlite.h"

namespace vantrel {

namespace history_mirror_test {

const Json ACCOUNT = {{"account_number", "5001"}, {"server_name", "Demo-Server"}, {"company", "Broker"}};

class HistoryMirrorTest : public ::testing::Test {
 protected:
  QString path() const { return dir.filePath("review/vantrel_cache.darid-izor-review.sqlite3"); }
  int count_rows(const char* table) {
    sqlite::Database db(path());
    return static_cast<int>(db.query_value(std::string("SELECT COUNT(*) FROM ") + table)->to_int64());
  }
  QTemporaryDir dir;
  ManualClock clock{1'700'000'000'000};
};

TEST_F(HistoryMirrorTest, TwoEnqueuesCloseTogetherMakeOneTransaction) {
  LocalMetaHistoryMirror mirror(path(), 0.35, &clock);
  mirror.enqueue_upsert(7, ACCOUNT,
                        Json::array({Json{{"position_id", 1}, {"profit", 1.0}, {"close_time", 1500}},
                                     Json{{"position_id", 2}, {"profit", 2.0}, {"close_time", 1600}}}));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // the scenario's spacing, not a wait
  mirror.enqueue_upsert(7, ACCOUNT,
                        Json::array({Json{{"position_id", 2}, {"profit", 9.0}, {"close_time", 1600}}, 5}),
                        "ward_haven_snapshot", 1000, 2000);
  ASSERT_TRUE(wait_until([&] { return mirror.commits() >= 1; }, 5000));
  mirror.close();
  EXPECT_EQ(mirror.commits(), 1);
  const Json rows = mirror.read_rows(7, ACCOUNT);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].at("position_id"), 2);
  EXPECT_EQ(rows[0].at("profit"), 9.0);
  EXPECT_EQ(rows[0].at("_history_source"), "ward_haven_snapshot");
  EXPECT_EQ(rows[1].at("_history_source"), "ward_haven_snapshot");
  sqlite::Database db(path());
  EXPECT_EQ(db.query_value("SELECT last_to FROM local_meta_history_sync")->to_int64(), 2000);
  EXPECT_EQ(db.query_value("SELECT updated_at FROM local_meta_history LIMIT 1")->to_int64(), 1'700'000'000);

  // After close, enqueues do nothing.
  mirror.enqueue_upsert(7, ACCOUNT, Json::array({Json{{"position_id", 3}}}));
  EXPECT_EQ(mirror.read_rows(7, ACCOUNT).size(), 2u);
}

TEST_F(HistoryMirrorTest, TradeKeysPreferPositionThenDealThenAStableHash) {
  EXPECT_EQ(local_meta_history_trade_key(Json{{"id", 0}, {"position_id", "12.0"}}), "position:12");
  EXPECT_EQ(local_meta_history_trade_key(Json{{"id", 0}, {"position_id", 0}, {"deal_ticket", 88}}),
            "deal:88");
  EXPECT_EQ(local_meta_history_trade_key(Json{{"ticket", "77"}}), "deal:77");
  const Json plain = {{"symbol", "EURUSD"}, {"side", "BUY"}, {"open_time", 10},
                      {"close_time", 20},   {"volume", 0.1}, {"profit", -3}};
  const std::string key = local_meta_history_trade_key(plain);
  EXPECT_EQ(key.rfind("row:", 0), 0u);
  EXPECT_EQ(key.size(), 4u + 64u);
  Json reordered = Json::object();
  for (const char* k : {"profit", "volume", "close_time", "open_time", "side", "symbol"})
    reordered[k] = plain.at(k);
  EXPECT_EQ(local_meta_history_trade_key(reordered), key);
  Json other = plain;
  other["profit"] = -4;
  EXPECT_NE(local_meta_history_trade_key(other), key);
}

TEST_F(HistoryMirrorTest, ScopesFollowTheAccountIdentity) {
  const std::string scope = local_meta_history_account_scope(7, ACCOUNT);
  EXPECT_EQ(scope.size(), 64u);
  Json shouting = ACCOUNT;
  shouting["server_name"] = " DEMO-server ";
  EXPECT_EQ(local_meta_history_account_scope(7, shouting), scope);
  Json moved = ACCOUNT;
  moved["server_name"] = "Live-Server";
  EXPECT_NE(local_meta_history_account_scope(7, moved), scope);
  Json other_login = ACCOUNT;
  other_login["account_number"] = "5002";
  EXPECT_NE(local_meta_history_account_scope(7, other_login), scope);
  Json with_id = ACCOUNT;
  with_id["id"] = 7;
  EXPECT_EQ(local_meta_history_account_scope(0, with_id), scope);
}

TEST_F(HistoryMirrorTest, ReadsTakeTheRangeOnTheEffectiveTimeNewestFirst) {
  {
    LocalMetaHistoryMirror mirror(path(), 0.05, &clock);
    mirror.enqueue_upsert(7, ACCOUNT,
                          Json::array({Json{{"position_id", 1}, {"close_time", 1999}},
                                       Json{{"position_id", 2}, {"close_time", 2000}},
                                       Json{{"position_id", 3}, {"open_time", 1500}, {"close_time", 0}},
                                       Json{{"position_id", 4}, {"close_time", 999}},
                                       Json{{"position_id", 5}, {"close_time", 1'700'000'000'123LL}}}));
    mirror.close(5.0);
    ASSERT_EQ(mirror.commits(), 1);
  }
  LocalMetaHistoryMirror reader(path(), 0.05, &clock);
  const Json ranged = reader.read_rows(7, ACCOUNT, 1000, 2000);
  ASSERT_EQ(ranged.size(), 2u);
  EXPECT_EQ(ranged[0].at("position_id"), 1);
  EXPECT_EQ(ranged[1].at("position_id"), 3);
  const Json all = reader.read_rows(7, ACCOUNT);
  ASSERT_EQ(all.size(), 5u);
  EXPECT_EQ(all[0].at("position_id"), 5);  // milliseconds read as seconds
  sqlite::Database db(path());
  EXPECT_EQ(
      db.query_value("SELECT close_time FROM local_meta_history WHERE trade_key = 'position:5'")->to_int64(),
      1'700'000'000);
  Json moved = ACCOUNT;
  moved["server_name"] = "Live-Server";
  EXPECT_TRUE(reader.read_rows(7, moved).empty());
  reader.close();
}

TEST_F(HistoryMirrorTest, AReadBeforeTheFirstWriteMakesNoFile) {
  LocalMetaHistoryMirror mirror(path(), 0.35, &clock);
  EXPECT_TRUE(mirror.read_rows(7, ACCOUNT).empty());
  EXPECT_TRUE(mirror.read_rows(7, ACCOUNT, 1, 2).empty());
  EXPECT_FALSE(QFileInfo::exists(path()));
  mirror.close();
  EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(HistoryMirrorTest, AWriterThatCannotStartDropsWhatIsQueued) {
  QFile blocker(dir.filePath("blocker"));
  ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
  blocker.close();
  LocalMetaHistoryMirror mirror(dir.filePath("blocker/sub/x.sqlite3"), 0.05, &clock);
  mirror.enqueue_upsert(7, ACCOUNT, Json::array({Json{{"position_id", 1}}}));
  ASSERT_TRUE(wait_until([&] { return !mirror.writer_running(); }, 5000));
  EXPECT_EQ(mirror.dropped_batches(), 1);
  mirror.enqueue_upsert(7, ACCOUNT, Json::array({Json{{"position_id", 2}}}));
  mirror.close();
  EXPECT_EQ(mirror.commits(), 0);
  EXPECT_EQ(mirror.dropped_batches(), 1);
}

TEST_F(HistoryMirrorTest, AFailedWriteRollsBackTheWholeSet) {
  LocalMetaHistoryMirror mirror(path(), 0.05, &clock);
  mirror.enqueue_upsert(7, ACCOUNT,
                        Json::array({Json{{"position_id", 1}, {"close_time", 10}},
                                     Json{{"position_id", 2}, {"close_time", "soon"}}}));
  ASSERT_TRUE(wait_until([&] { return mirror.dropped_batches() == 1; }, 5000));
  mirror.close();
  EXPECT_EQ(count_rows("local_meta_history"), 0);
  EXPECT_EQ(count_rows("local_meta_history_sync"), 0);
}

TEST(WardHavenTrades, ProjectionsBecomeHistoryRows) {
  const Json ms = normalize_ward_haven_trade(Json{{"close_time_msc", 1'700'000'123'456LL}, {"ticket", 9}});
  EXPECT_EQ(ms.at("close_time"), 1'700'000'123);
  EXPECT_EQ(ms.at("close_time_msc"), 1'700'000'123'456LL);
  EXPECT_EQ(ms.at("id"), 9);
  const Json seconds = normalize_ward_haven_trade(Json{{"close_time", 1'700'000'123}});
  EXPECT_EQ(seconds.at("close_time_msc"), 1'700'000'123'000LL);
  const Json in_ms = normalize_ward_haven_trade(Json{{"close_time", 1'700'000'123'456LL}});
  EXPECT_EQ(in_ms.at("close_time"), 1'700'000'123);
  EXPECT_EQ(in_ms.at("close_time_msc"), 1'700'000'123'456LL);

  const Json money =
      normalize_ward_haven_trade(Json{{"net_profit", -12.5}, {"price_open", 1.1}, {"fee", 0.5}});
  EXPECT_EQ(money.at("profit"), -12.5);
  EXPECT_EQ(money.at("entry_price"), 1.1);
  EXPECT_TRUE(money.at("exit_price").is_null());
  EXPECT_EQ(money.at("commission"), 0.5);
  EXPECT_TRUE(normalize_ward_haven_trade(Json::object()).at("entry_price").is_null());

  struct Case {
    Json trade;
    const char* reason;
    const char* status;
  };
  const Case cases[] = {{Json{{"close_reason", 4}}, "sl", "SL"},
                        {Json{{"close_reason", "take_profit"}}, "tp", "TP"},
                        {Json{{"close_reason_name", " Margin Call "}}, "margin call", "Manual"},
                        {Json{{"side", " buy "}}, "manual", "Manual"}};
  for (const Case& k : cases) {
    const Json row = normalize_ward_haven_trade(k.trade);
    EXPECT_EQ(row.at("status_key"), k.reason) << k.trade.dump();
    EXPECT_EQ(row.at("status"), k.status) << k.trade.dump();
    EXPECT_EQ(row.at("_history_source"), "ward_haven_snapshot");
  }
  EXPECT_EQ(normalize_ward_haven_trade(Json{{"side", " buy "}}).at("side"), "BUY");
}

}  // namespace history_mirror_test
}  // namespace vantrel
