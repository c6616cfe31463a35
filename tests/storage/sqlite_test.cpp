/*
 * Exercises the thin C++ layer over SQLite: statements, typed values, error kinds, transactions,
 * backup and retried writes. Each test starts with an open connection to a new file holding one
 * empty table t, whose columns cover the storage types plus a NOT NULL one used to provoke
 * constraint errors. The retry test adds a second connection to the same file, because a lock
 * conflict needs two of them.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "storage/sqlite.h"

namespace vantrel::sqlite {
namespace sqlite_test {

class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    db = Database(path());
    db.exec(
        "CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, r REAL, s TEXT, b BLOB, n TEXT NOT NULL DEFAULT "
        "'')");
  }
  QString path(const QString& name = "main.sqlite") const { return dir.filePath(name); }
  std::int64_t count() { return db.query_value("SELECT COUNT(*) FROM t")->to_int64(); }

  QTemporaryDir dir;
  // Declared after dir, so it is destroyed first and the connection closes before the directory is
  // deleted.
  Database db;
};

TEST_F(SqliteLayer, BindsAndReadsEveryType) {
  const Blob blob{0, 1, 2, 255};
  auto ins = db.prepare("INSERT INTO t(i, r, s, b) VALUES(:i, :r, :s, :b)");
  // 9007199254740993 is 2^53 + 1, the first positive integer a double cannot hold. Passing through
  // a double anywhere would return ...992.
  ins.bind(":i", std::int64_t{9007199254740993}).bind(":r", 1.25).bind(":s", "é").bind(":b", blob);
  EXPECT_EQ(ins.run(), 1);
  // SQLite rejects new bindings on a statement that has been stepped and not reset. A reset alone
  // keeps the old values, hence the separate clear.
  ins.reset();
  ins.clear_bindings();
  // The explicit length 3 keeps the embedded NUL; built from the bare literal, the string would
  // stop after "a".
  ins.bind_all({nullptr, nullptr, std::string("a\0b", 3), Blob{}});
  ins.run();

  auto sel = db.prepare("SELECT i, r, s, b FROM t ORDER BY id");
  ASSERT_TRUE(sel.step());
  EXPECT_EQ(sel.column_int64(0), 9007199254740993);
  EXPECT_EQ(sel.column_double(1), 1.25);
  EXPECT_EQ(sel.column_text(2), "é");
  EXPECT_EQ(sel.column_blob(3), blob);
  ASSERT_TRUE(sel.step());
  EXPECT_TRUE(sel.is_null(0));
  EXPECT_TRUE(sel.column_value(1).is_null());
  EXPECT_EQ(sel.column_text(2), std::string("a\0b", 3));
  // An empty blob is a blob, not a null.
  EXPECT_FALSE(sel.is_null(3));
  EXPECT_FALSE(sel.step());
}

TEST_F(SqliteLayer, ErrorsCarryTheirKind) {
  try {
    db.exec("SELECT * FROM missing_table");
    // Reached only when nothing was thrown. FAIL() records the failure and returns from the test,
    // so the catch block does not hide it.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::operational);
    EXPECT_FALSE(e.is_locked());
  }
  try {
    db.execute("INSERT INTO t(id, n) VALUES(1, NULL)");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::integrity);
  }
  auto st = db.prepare("SELECT ?");
  // The statement has one nameless parameter, so :nope matches nothing and must raise an error,
  // not be ignored.
  EXPECT_THROW(st.bind(":nope", 1), Error);
  db.close();
  try {
    db.exec("SELECT 1");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.kind(), ErrorKind::programming);
  }
  db.close();  // again: nothing
}

TEST_F(SqliteLayer, TransactionsRollBackUnlessCommittedAndNestAsSavepoints) {
  {
    Transaction tx(db);
    db.execute("INSERT INTO t(i) VALUES(1)");
  }
  // The transaction left its scope without commit(), so its destructor rolled the insert back.
  EXPECT_EQ(count(), 0);
  EXPECT_FALSE(db.in_transaction());

  {
    Transaction outer(db, TransactionMode::immediate);
    db.execute("INSERT INTO t(i) VALUES(1)");
    {
      // A transaction is already open on db, so this one becomes a savepoint and its rollback
      // undoes only row 2.
      Transaction inner(db);
      EXPECT_TRUE(inner.is_savepoint());
      db.execute("INSERT INTO t(i) VALUES(2)");
    }
    {
      Transaction inner(db);
      db.execute("INSERT INTO t(i) VALUES(3)");
      inner.commit();
    }
    outer.commit();
  }
  // Row 3 was released into the outer transaction and persists only because that one commits too.
  EXPECT_EQ(db.query_value("SELECT group_concat(i) FROM (SELECT i FROM t ORDER BY i)")->to_text(), "1,3");
}

TEST_F(SqliteLayer, OnlineBackupCopiesTheDatabase) {
  db.execute("INSERT INTO t(i, s) VALUES(?, ?)", {42, "kept"});
  db.backup_to_file(path("copy.sqlite"));
  Database copy(path("copy.sqlite"));
  EXPECT_EQ(copy.query_value("SELECT s FROM t WHERE i = 42")->to_text(), "kept");
  EXPECT_EQ(copy.table_columns("t"), (std::vector<std::string>{"id", "i", "r", "s", "b", "n"}));
  EXPECT_TRUE(copy.has_table("t"));
  EXPECT_FALSE(copy.has_table("t2"));
}

TEST_F(SqliteLayer, WriteRetryWaitsOnlyForLockedErrors) {
  db.exec("PRAGMA journal_mode=WAL");
  // With one millisecond on both connections, a conflict surfaces almost at once and the waiting
  // is left to the retry policy.
  db.set_busy_timeout(1);
  Database other(path(), Database::default_flags(), 1);
  // Takes the write lock immediately and holds it until the ROLLBACK issued from the sleep
  // callback below.
  other.exec("BEGIN IMMEDIATE");
  other.execute("INSERT INTO t(i) VALUES(0)");

  std::vector<int> waits;
  WriteRetry policy{3, 50, [&](int ms) { waits.push_back(ms); }};
  const auto insert = [&] { db.execute("INSERT INTO t(i) VALUES(1)"); };
  EXPECT_FALSE(run_with_write_retry(db, policy, insert));
  // Three attempts have two waits between them, and none follows the last. The callback records
  // the waits instead of sleeping.
  EXPECT_EQ(waits, (std::vector<int>{50, 50}));

  // The lock goes away during the second wait: the third attempt succeeds.
  waits.clear();
  policy.sleep = [&](int ms) {
    waits.push_back(ms);
    if (waits.size() == 2) other.exec("ROLLBACK");
  };
  EXPECT_TRUE(run_with_write_retry(db, policy, insert));
  EXPECT_EQ(waits.size(), 2u);
  // Only the successful attempt counts: the other connection's row was rolled back and the locked
  // attempts stored nothing.
  EXPECT_EQ(count(), 1);

  // Not a lock: one attempt, no wait.
  waits.clear();
  const auto missing = run_with_write_retry(db, policy, [&] { db.exec("INSERT INTO missing(x) VALUES(1)"); });
  EXPECT_FALSE(missing.ok);
  EXPECT_TRUE(waits.empty());
  EXPECT_NE(missing.error.find("missing"), std::string::npos);
  // Not operational at all: reaches the caller.
  EXPECT_THROW((void)run_with_write_retry(db, policy, [&] { db.execute("INSERT INTO t(id, n) VALUES(1, NULL)"); }),
               Error);
}

}  // namespace sqlite_test
}  // namespace vantrel::sqlite
