#pragma once
// The one store fixture: a store on a fresh file in a temporary folder, on a
// clock the test moves, with the write retry's waits recorded instead of
// slept. A fixture that needs another start time passes it up.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/clock.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store_internal.h"

namespace vantrel::test {

class StoreFixture : public ::testing::Test {
 protected:
  explicit StoreFixture(qint64 start_ms = 1'700'000'000'000) : clock(start_ms) {}

  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    options.clock = &clock;
    options.write_retry.sleep = [this](int ms) {
      waits.push_back(ms);
      if (on_wait) on_wait();
    };
    reopen();
  }
  QString path() const { return dir.filePath("vantrel_cache.sqlite"); }
  void reopen(int busy_timeout_ms = 15000) {
    store.reset();
    options.busy_timeout_ms = busy_timeout_ms;
    store = std::make_unique<CandleStore>(path(), options);
  }
  std::int64_t count(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      auto st = db.prepare(sql);
      st.bind_all(params);
      st.step();
      return st.column_int64(0);
    });
  }
  void exec(const std::string& sql, const std::vector<sqlite::Value>& params = {}) {
    CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) { db.execute(sql, params); });
  }
  // A trigger that fails every write of a table, to see the rollback.
  void refuse_writes(const std::string& table, const char* event = "INSERT") {
    exec("CREATE TRIGGER refuse_" + table + "_" + event + " BEFORE " + event + " ON " + table +
         " BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }

  QTemporaryDir dir;
  ManualClock clock;
  // The write retry's waits, in milliseconds, and a hook run at each.
  std::vector<int> waits;
  std::function<void()> on_wait;
  CandleStoreOptions options;
  std::unique_ptr<CandleStore> store;
};

}  // namespace vantrel::test
