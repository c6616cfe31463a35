#include "infrastructure/storage/plan_repository.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "storage/sqlite.h"

namespace vantrel {

PlanRepository::PlanRepository(sqlite::Database& db) : db_(db) {}

std::vector<Json> PlanRepository::get_plans() {
  auto st = db_.prepare("SELECT id, name, layout_code, priority FROM plans ORDER BY priority ASC, id ASC");
  std::vector<Json> plans;
  while (st.step()) {
    Json plan = Json::object();
    plan["id"] = st.column_int64(0);
    plan["name"] = row_values::text_of(st.column_value(1));
    plan["layout_code"] = row_values::text_of(st.column_value(2));
    plan["priority"] = st.column_int64(3);
    plans.push_back(std::move(plan));
  }
  return plans;
}

qint64 PlanRepository::create_plan(std::string_view name, std::string_view layout_code, bool commit) {
  const std::string n = trim(name);
  const std::string code = trim(layout_code);
  if (n.empty()) throw std::invalid_argument("name");
  if (code.empty()) throw std::invalid_argument("layout");
  RepositoryTransaction tx(db_, commit);
  const qint64 priority = db_.query_value("SELECT COALESCE(MAX(priority), 0) FROM plans")->to_int64() + 1;
  db_.execute("INSERT INTO plans(name, layout_code, priority) VALUES(?, ?, ?)",
              {sqlite::Value(n), sqlite::Value(code), sqlite::Value(priority)});
  const qint64 id = db_.last_insert_rowid();
  tx.commit();
  return id;
}

void PlanRepository::update_plan(qint64 plan_id, std::string_view name, std::string_view layout_code,
                                 bool commit) {
  RepositoryTransaction tx(db_, commit);
  db_.execute("UPDATE plans SET name = ?, layout_code = ? WHERE id = ?",
              {sqlite::Value(trim(name)), sqlite::Value(trim(layout_code)), sqlite::Value(plan_id)});
  tx.commit();
}

void PlanRepository::delete_plan(qint64 plan_id, bool commit) {
  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM plans WHERE id = ?", {sqlite::Value(plan_id)});
  tx.commit();
}

void PlanRepository::reorder_plan(qint64 plan_id, qint64 priority, bool commit) {
  RepositoryTransaction tx(db_, commit);
  db_.execute("UPDATE plans SET priority = ? WHERE id = ?",
              {sqlite::Value(priority), sqlite::Value(plan_id)});
  tx.commit();
}

std::vector<qint64> PlanRepository::ids_in_order() {
  auto st = db_.prepare("SELECT id FROM plans ORDER BY priority ASC, id ASC");
  std::vector<qint64> ids;
  while (st.step()) ids.push_back(st.column_int64(0));
  return ids;
}

void PlanRepository::write_priorities(const std::vector<qint64>& ids) {
  auto st = db_.prepare("UPDATE plans SET priority = ? WHERE id = ?");
  for (size_t i = 0; i < ids.size(); ++i) {
    st.bind_all({sqlite::Value(static_cast<qint64>(i + 1)), sqlite::Value(ids[i])});
    st.run();
    st.reset();
  }
}

void PlanRepository::normalize_priorities(bool commit) {
  RepositoryTransaction tx(db_, commit);
  write_priorities(ids_in_order());
  tx.commit();
}

void PlanRepository::move_plan(qint64 plan_id, int direction, bool commit) {
  RepositoryTransaction tx(db_, commit);
  std::vector<qint64> ids = ids_in_order();
  const auto it = std::find(ids.begin(), ids.end(), plan_id);
  if (it == ids.end()) return;
  const auto at = static_cast<long long>(it - ids.begin());
  const long long to = at + (direction < 0 ? -1 : 1);
  if (to < 0 || to >= static_cast<long long>(ids.size())) return;
  std::swap(ids[static_cast<size_t>(at)], ids[static_cast<size_t>(to)]);
  write_priorities(ids);
  tx.commit();
}

std::map<int, Json> PlanRepository::get_plan_charts(qint64 plan_id) {
  auto st = db_.prepare("SELECT slot, symbol, tf FROM plan_charts WHERE plan_id = ? ORDER BY slot ASC");
  st.bind_int64(1, plan_id);
  std::map<int, Json> charts;
  while (st.step()) {
    Json chart = Json::object();
    chart["symbol"] = to_upper(row_values::text_of(st.column_value(1)));
    chart["tf"] = to_upper(row_values::text_of(st.column_value(2)));
    charts[static_cast<int>(st.column_int64(0))] = std::move(chart);
  }
  return charts;
}

void PlanRepository::set_plan_chart(qint64 plan_id, int slot, std::string_view symbol,
                                    std::string_view timeframe, bool commit) {
  const std::string sym = to_upper(trim(symbol));
  if (sym.empty()) return;
  std::string tf = to_upper(trim(timeframe));
  if (tf.empty()) tf = "M1";
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "INSERT INTO plan_charts(plan_id, slot, symbol, tf) VALUES(?, ?, ?, ?) "
      "ON CONFLICT(plan_id, slot) DO UPDATE SET symbol = excluded.symbol, tf = excluded.tf",
      {sqlite::Value(plan_id), sqlite::Value(slot), sqlite::Value(sym), sqlite::Value(tf)});
  tx.commit();
}

}  // namespace vantrel
