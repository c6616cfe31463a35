#pragma once
// The `price_alerts` table. Called only by the store while it holds its
// lock; failures throw sqlite::Error.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
}  // namespace vantrel::sqlite

namespace vantrel {

// The members of an alert to change; unset ones stay.
struct PriceAlertChanges {
  std::optional<Json> price;  // set only when above 0
  std::optional<std::string> condition;
  std::optional<bool> is_one_shot;
  std::optional<bool> is_active;
  std::optional<std::string> note;
  std::optional<bool> sync_all_charts;
};

// "cross", "cross_up" or "cross_down"; anything else is "cross".
std::string normalize_price_alert_condition(std::string_view condition);

class PriceAlertRepository {
 public:
  PriceAlertRepository(sqlite::Database& db, qint64 now_s);

  // A blank symbol lists every symbol's alerts; rows whose price is no
  // number are left out.
  std::vector<Json> list_alerts(std::string_view symbol, bool include_inactive = true);
  std::optional<Json> get_alert(long long alert_id);
  std::optional<qint64> create_alert(std::string_view symbol, const Json& price, std::string_view condition,
                                     bool is_one_shot, bool is_active, std::string_view note,
                                     const Json& owner_chart_id, bool sync_all_charts, bool commit = true);
  bool update_alert(long long alert_id, const PriceAlertChanges& changes, bool commit = true);
  bool mark_triggered(long long alert_id, const Json& triggered_at = nullptr, bool commit = true);
  bool delete_alert(long long alert_id, bool commit = true);

 private:
  sqlite::Database& db_;
  qint64 now_s_;
};

}  // namespace vantrel
