#pragma once
// A store on a fresh file in a temporary folder, on a clock the test moves.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"

namespace vantrel::test {

class FamilyStore : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    options.clock = &clock;
    reopen();
  }
  void reopen() {
    store.reset();
    store = std::make_unique<CandleStore>(dir.filePath("vantrel_cache.sqlite"), options);
  }
  std::int64_t count(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    return store->with_connection([&](sqlite::Database& db) {
      auto st = db.prepare(sql);
      st.bind_all(params);
      st.step();
      return st.column_int64(0);
    });
  }
  void exec(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    store->with_connection([&](sqlite::Database& db) { db.execute(sql, params); });
  }
  // A trigger that fails every write of a table, to see the rollback.
  void refuse_writes(const std::string& table, const char* event = "INSERT") {
    exec("CREATE TRIGGER refuse_" + table + "_" + event + " BEFORE " + event + " ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }

  QTemporaryDir dir;
  ManualClock clock{1'700'000'000'000};
  CandleStoreOptions options;
  std::unique_ptr<CandleStore> store;
};

}  // namespace vantrel::test
