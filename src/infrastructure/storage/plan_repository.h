#pragma once
// The `plans` and `plan_charts` tables. Called only by the store while it
// holds its lock; failures throw (sqlite::Error, or std::invalid_argument
// "name" and "layout" for a plan without them).
#include <QtGlobal>

#include <map>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
}

namespace vantrel {

class PlanRepository {
 public:
  explicit PlanRepository(sqlite::Database& db);

  // Maps {id, name, layout_code, priority} by priority, then id.
  std::vector<Json> get_plans();
  // Priority one above the greatest; names are unique.
  qint64 create_plan(std::string_view name, std::string_view layout_code, bool commit = true);
  void update_plan(qint64 plan_id, std::string_view name, std::string_view layout_code, bool commit = true);
  void delete_plan(qint64 plan_id, bool commit = true);
  void reorder_plan(qint64 plan_id, qint64 priority, bool commit = true);
  void normalize_priorities(bool commit = true);
  void move_plan(qint64 plan_id, int direction, bool commit = true);
  // Slot to {symbol, tf}, slots ascending.
  std::map<int, Json> get_plan_charts(qint64 plan_id);
  void set_plan_chart(qint64 plan_id, int slot, std::string_view symbol, std::string_view timeframe,
                      bool commit = true);

 private:
  std::vector<qint64> ids_in_order();
  void write_priorities(const std::vector<qint64>& ids);

  sqlite::Database& db_;
};

}  // namespace vantrel
