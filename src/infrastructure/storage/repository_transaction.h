#pragma once
// The `commit` flag of the repositories' writes: with it the write runs in a
// transaction of its own (a savepoint inside the caller's) and commits;
// without it the statements join the caller's transaction, who commits.
#include <optional>

#include "storage/sqlite.h"

namespace vantrel {

class RepositoryTransaction {
 public:
  RepositoryTransaction(sqlite::Database& db, bool commit) {
    if (commit) tx_.emplace(db);
  }
  void commit() {
    if (tx_) tx_->commit();
  }

 private:
  std::optional<sqlite::Transaction> tx_;
};

}  // namespace vantrel
