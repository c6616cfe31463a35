#pragma once
// The demo store's statement lease and operation guard, shared by its files.
#include <exception>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "trading/demo_engine_repo.h"

namespace vantrel {

// A cached prepared statement, borrowed for one use. A statement already
// lent out (a query run inside the loop of the same query) gets a fresh one.
class DemoRepo::Query {
 public:
  Query(DemoRepo& repo, std::string sql)
      : repo_(repo), sql_(std::move(sql)), st_(repo_.take_statement(sql_)) {}
  ~Query() { repo_.give_back_statement(sql_, std::move(st_)); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;

  Query& bind(std::initializer_list<sqlite::Value> values) {
    st_.bind_all(values);
    return *this;
  }
  Query& bind(const std::vector<sqlite::Value>& values) {
    st_.bind_all(values);
    return *this;
  }
  bool step() { return st_.step(); }
  int run() { return st_.run(); }
  const sqlite::Statement& statement() const { return st_; }

 private:
  DemoRepo& repo_;
  std::string sql_;
  sqlite::Statement st_;
};

// A public operation: under the lock, and a failure of the database or of
// memory rolls back what was not committed and becomes a failed result
// carrying the operation's empty value.
template <class F>
Result<Json> DemoRepo::guarded(Json empty, F&& body) {
  auto guard = lock();
  bool ran = false;
  Result<Json> result = capture("demo store", [&]() -> Result<Json> {
    Result<Json> answer = std::forward<F>(body)();
    // Every path commits what it wrote; a refusal never leaves a write open.
    if (db_.in_transaction()) {
      if (answer.ok) {
        commit_locked();
      } else {
        rollback_locked();
      }
    }
    ran = true;
    return answer;
  });
  if (!ran) {
    rollback_locked();
    return Result<Json>::failure("demo store failure: " + result.error, std::move(empty));
  }
  return result;
}

}  // namespace vantrel
