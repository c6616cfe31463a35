#pragma once
// The `price_alert_events` table, the firing log of the price alerts; not
// linked to the alerts, so events outlive them. Called only by the store
// while it holds its lock; failures throw sqlite::Error.
#include <QtGlobal>

#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
}

namespace vantrel {

class PriceAlertEventRepository {
 public:
  PriceAlertEventRepository(sqlite::Database& db, qint64 now_s);

  // False, writing nothing, for a blank symbol, a threshold or hit price
  // that is no number, or a firing time not above 0 (none given: now).
  bool log_event(long long alert_id, std::string_view symbol, std::string_view condition,
                 const Json& threshold, const Json& hit_price, std::string_view note,
                 const Json& triggered_at = nullptr, bool commit = true);
  // Newest firing first, at most limit (1..2000; 200 when not a whole number).
  std::vector<Json> list_events(std::string_view symbol, const Json& limit = 200);
  bool clear_events(std::string_view symbol, bool commit = true);
  // Keeps the symbol's keep_last newest events (500 when not above 0).
  void purge_events(std::string_view symbol, const Json& keep_last = 500, bool commit = true);

 private:
  sqlite::Database& db_;
  qint64 now_s_;
};

}  // namespace vantrel
