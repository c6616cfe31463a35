#include "infrastructure/storage/price_alert_event_repository.h"

#include <algorithm>

#include "core/field_rules.h"
#include "core/value_rules.h"
#include "infrastructure/storage/price_alert_repository.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace price_alert_event_repository_cpp {

constexpr long long kDefaultListLimit = 200;
constexpr long long kMaxListLimit = 2000;
constexpr long long kDefaultKeep = 500;

Json optional_whole(const sqlite::Value& value) {
  const auto n = row_values::whole_of(value);
  return n ? Json(*n) : Json(nullptr);
}

}  // namespace price_alert_event_repository_cpp

PriceAlertEventRepository::PriceAlertEventRepository(sqlite::Database& db, qint64 now_s)
    : db_(db), now_s_(now_s) {}

bool PriceAlertEventRepository::log_event(long long alert_id, std::string_view symbol,
                                          std::string_view condition, const Json& threshold,
                                          const Json& hit_price, std::string_view note,
                                          const Json& triggered_at, bool commit) {
  const std::string key = to_upper(trim(symbol));
  const auto level = to_finite(threshold);
  const auto hit = to_finite(hit_price);
  if (key.empty() || !level || !hit) return false;
  const long long at = triggered_at.is_null() ? now_s_ : to_int(triggered_at).value_or(0);
  if (at <= 0) return false;
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "INSERT INTO price_alert_events(symbol, alert_id, condition, threshold, hit_price, note, triggered_at, "
      "created_at) VALUES(?, ?, ?, ?, ?, ?, ?, ?)",
      {sqlite::Value(key), alert_id > 0 ? sqlite::Value(alert_id) : sqlite::Value(nullptr),
       sqlite::Value(normalize_price_alert_condition(condition)), sqlite::Value(*level), sqlite::Value(*hit),
       sqlite::Value(note), sqlite::Value(at), sqlite::Value(now_s_)});
  tx.commit();
  return true;
}

std::vector<Json> PriceAlertEventRepository::list_events(std::string_view symbol, const Json& limit) {
  using namespace price_alert_event_repository_cpp;
  const std::string key = to_upper(trim(symbol));
  if (key.empty()) return {};
  const long long n = std::clamp(to_int(limit).value_or(kDefaultListLimit), 1LL, kMaxListLimit);
  auto st = db_.prepare(
      "SELECT id, symbol, alert_id, condition, threshold, hit_price, note, triggered_at, created_at "
      "FROM price_alert_events WHERE symbol = ? ORDER BY triggered_at DESC, id DESC LIMIT ?");
  st.bind_all({sqlite::Value(key), sqlite::Value(n)});
  std::vector<Json> events;
  while (st.step()) {
    const auto id = row_values::whole_of(st.column_value(0));
    const auto level = row_values::number_of(st.column_value(4));
    const auto hit = row_values::number_of(st.column_value(5));
    if (!id || !level || !hit) continue;
    Json event = Json::object();
    event["id"] = *id;
    event["symbol"] = to_upper(row_values::text_of(st.column_value(1)));
    event["alert_id"] = optional_whole(st.column_value(2));
    event["condition"] = normalize_price_alert_condition(row_values::text_of(st.column_value(3)));
    event["threshold"] = *level;
    event["hit_price"] = *hit;
    event["note"] = row_values::text_of(st.column_value(6));
    event["triggered_at"] = optional_whole(st.column_value(7));
    event["created_at"] = optional_whole(st.column_value(8));
    events.push_back(std::move(event));
  }
  return events;
}

bool PriceAlertEventRepository::clear_events(std::string_view symbol, bool commit) {
  const std::string key = to_upper(trim(symbol));
  if (key.empty()) return false;
  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM price_alert_events WHERE symbol = ?", {sqlite::Value(key)});
  tx.commit();
  return true;
}

void PriceAlertEventRepository::purge_events(std::string_view symbol, const Json& keep_last, bool commit) {
  const std::string key = to_upper(trim(symbol));
  if (key.empty()) return;
  const auto keep = to_int(keep_last);
  const long long n = keep && *keep > 0 ? *keep : price_alert_event_repository_cpp::kDefaultKeep;
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "DELETE FROM price_alert_events WHERE symbol = ? AND id NOT IN ("
      "SELECT id FROM price_alert_events WHERE symbol = ? ORDER BY triggered_at DESC, id DESC LIMIT ?)",
      {sqlite::Value(key), sqlite::Value(key), sqlite::Value(n)});
  tx.commit();
}

}  // namespace vantrel
