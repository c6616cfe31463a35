// Layout plans, their charts and the chart identity rows.
#include <algorithm>

#include "core/clock.h"
#include "core/failure_count.h"
#include "core/value_rules.h"
#include "infrastructure/storage/plan_repository.h"
#include "storage/schema.h"
#include "storage/sqlite_store.h"
#include "storage/store_family_guard.h"

namespace vantrel {
namespace sqlite_store_plans_cpp {

// One transaction per operation, committed by the store.
template <class F>
Result<> plan_write(CandleStore& store, F&& write) {
  // The lambda returns nothing, so reporting takes its void branch and answers a plain success;
  // whatever write or the commit throws comes back as the text of a failed Result.
  return store_family_guard::reporting<Json>(store, [&](sqlite::Database& db) {
    // Begun before the repository runs, so all the statements of one call stand or fall together:
    // if write throws, the commit below is not reached and the guard rolls back.
    sqlite::Transaction tx(db);
    PlanRepository plans(db);
    write(plans);
    tx.commit();
  });
}

}  // namespace sqlite_store_plans_cpp

Result<std::vector<Json>> CandleStore::get_plans() {
  return store_family_guard::reporting<std::vector<Json>>(
      *this, [](sqlite::Database& db) { return PlanRepository(db).get_plans(); });
}

Result<qint64> CandleStore::create_plan(std::string_view name, std::string_view layout_code) {
  // plan_write passes no value out, so this method opens its own transaction. The id is returned
  // after the commit, so a caller that gets a success holds the id of a stored plan.
  return store_family_guard::reporting<qint64>(*this, [&](sqlite::Database& db) {
    sqlite::Transaction tx(db);
    const qint64 id = PlanRepository(db).create_plan(name, layout_code, false);
    tx.commit();
    return id;
  });
}

Result<> CandleStore::update_plan(qint64 plan_id, std::string_view name, std::string_view layout_code) {
  return sqlite_store_plans_cpp::plan_write(
      *this, [&](PlanRepository& plans) { plans.update_plan(plan_id, name, layout_code, false); });
}

Result<> CandleStore::delete_plan(qint64 plan_id) {
  return sqlite_store_plans_cpp::plan_write(
      *this, [&](PlanRepository& plans) { plans.delete_plan(plan_id, false); });
}

Result<> CandleStore::reorder_plan(qint64 plan_id, qint64 priority) {
  return sqlite_store_plans_cpp::plan_write(
      *this, [&](PlanRepository& plans) { plans.reorder_plan(plan_id, priority, false); });
}

Result<> CandleStore::normalize_plan_priorities() {
  return sqlite_store_plans_cpp::plan_write(*this,
                                            [](PlanRepository& plans) { plans.normalize_priorities(false); });
}

Result<> CandleStore::move_plan(qint64 plan_id, int direction) {
  return sqlite_store_plans_cpp::plan_write(
      *this, [&](PlanRepository& plans) { plans.move_plan(plan_id, direction, false); });
}

Result<std::map<int, Json>> CandleStore::get_plan_charts(qint64 plan_id) {
  return store_family_guard::reporting<std::map<int, Json>>(
      *this, [&](sqlite::Database& db) { return PlanRepository(db).get_plan_charts(plan_id); });
}

Result<> CandleStore::set_plan_chart(qint64 plan_id, int slot, std::string_view symbol,
                                     std::string_view timeframe) {
  return sqlite_store_plans_cpp::plan_write(
      *this, [&](PlanRepository& plans) { plans.set_plan_chart(plan_id, slot, symbol, timeframe, false); });
}

void CandleStore::upsert_chart(const Json& chart_id, std::string_view symbol, std::string_view timeframe,
                               bool sync_tools_enabled) {
  // An id that to_int cannot read counts as 1, and a number below 1 is raised to it: -4 becomes 1,
  // 7 stays 7.
  const long long id = std::max(1LL, to_int(chart_id).value_or(1));
  const std::string sym = to_upper(trim(symbol));
  // Without a symbol there is nothing to store: the call ends before the lock is taken, with no
  // log entry.
  if (sym.empty()) return;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  // Same order as the five placeholders. Built once outside the lock, so the second attempt below
  // writes the same values and time; wall_ms is cut to whole seconds, 1999 giving 1.
  const std::vector<sqlite::Value> params{sqlite::Value(id), sqlite::Value(sym), sqlite::Value(tf),
                                          sqlite::Value(sync_tools_enabled ? 1 : 0),
                                          sqlite::Value(clock().wall_ms() / 1000)};
  // An update in place: replacing the row would cascade to its drawings.
  constexpr const char* kUpsert =
      "INSERT INTO charts(chart_id, symbol, tf, sync_tools_enabled, updated_at) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(chart_id) DO UPDATE SET symbol = excluded.symbol, tf = excluded.tf, "
      "sync_tools_enabled = excluded.sync_tools_enabled, updated_at = excluded.updated_at";
  store_family_guard::quietly(*this, "upsert_chart", [&](sqlite::Database& db) {
    try {
      db.execute(kUpsert, params);
    } catch (const sqlite::Error& e) {
      // A file without the table: made, then the write again.
      count_failure("store.upsert_chart", e.what());
      // Ends whatever the failed statement left open before the table is made and the row is
      // written again.
      db.rollback_quietly();
      store_schema::create_charts(db);
      // A failure here is outside the try, so it reaches quietly, which logs it and returns; the
      // write is tried twice at most.
      db.execute(kUpsert, params);
    }
  });
}

}  // namespace vantrel
