#include "infrastructure/storage/price_alert_repository.h"

#include <algorithm>
#include <cmath>

#include "core/field_rules.h"
#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace price_alert_repository_cpp {

constexpr const char* kColumns =
    "SELECT id, symbol, price, condition, is_active, is_one_shot, note, triggered_at, created_at, "
    "updated_at, "
    "owner_chart_id, sync_all_charts FROM price_alerts";

Json optional_whole(const sqlite::Value& value) {
  const auto n = row_values::whole_of(value);
  return n ? Json(*n) : Json(nullptr);
}

std::optional<Json> alert_record(sqlite::Statement& st) {
  const auto id = row_values::whole_of(st.column_value(0));
  const auto price = row_values::number_of(st.column_value(2));
  if (!id || !price || std::isnan(*price)) return std::nullopt;
  Json record = Json::object();
  record["id"] = *id;
  record["symbol"] = to_upper(row_values::text_of(st.column_value(1)));
  record["price"] = *price;
  record["condition"] = normalize_price_alert_condition(row_values::text_of(st.column_value(3)));
  record["is_active"] = row_values::whole_of(st.column_value(4)).value_or(0) != 0;
  record["is_one_shot"] = row_values::whole_of(st.column_value(5)).value_or(0) != 0;
  record["note"] = row_values::text_of(st.column_value(6));
  record["triggered_at"] = optional_whole(st.column_value(7));
  record["created_at"] = optional_whole(st.column_value(8));
  record["updated_at"] = optional_whole(st.column_value(9));
  const qint64 owner = row_values::whole_of(st.column_value(10)).value_or(0);
  record["owner_chart_id"] = owner > 0 ? owner : 1;
  record["sync_all_charts"] = row_values::whole_of(st.column_value(11)).value_or(0) != 0;
  return record;
}

}  // namespace price_alert_repository_cpp

std::string normalize_price_alert_condition(std::string_view condition) {
  const std::string c = to_lower(trim(condition));
  return c == "cross_up" || c == "cross_down" ? c : std::string("cross");
}

PriceAlertRepository::PriceAlertRepository(sqlite::Database& db, qint64 now_s) : db_(db), now_s_(now_s) {}

std::vector<Json> PriceAlertRepository::list_alerts(std::string_view symbol, bool include_inactive) {
  const std::string key = to_upper(trim(symbol));
  std::string sql = price_alert_repository_cpp::kColumns;
  if (!key.empty()) {
    sql += include_inactive ? " WHERE symbol = ? ORDER BY is_active DESC, price ASC, id ASC"
                            : " WHERE symbol = ? AND is_active = 1 ORDER BY price ASC, id ASC";
  } else {
    sql += include_inactive ? " ORDER BY symbol ASC, is_active DESC, price ASC, id ASC"
                            : " WHERE is_active = 1 ORDER BY symbol ASC, price ASC, id ASC";
  }
  auto st = db_.prepare(sql);
  if (!key.empty()) st.bind_text(1, key);
  std::vector<Json> alerts;
  while (st.step())
    if (auto record = price_alert_repository_cpp::alert_record(st)) alerts.push_back(std::move(*record));
  return alerts;
}

std::optional<Json> PriceAlertRepository::get_alert(long long alert_id) {
  if (alert_id <= 0) return std::nullopt;
  auto st = db_.prepare(std::string(price_alert_repository_cpp::kColumns) + " WHERE id = ?");
  st.bind_int64(1, alert_id);
  std::optional<Json> alert;
  if (st.step()) alert = price_alert_repository_cpp::alert_record(st);
  return alert;
}

std::optional<qint64> PriceAlertRepository::create_alert(std::string_view symbol, const Json& price,
                                                         std::string_view condition, bool is_one_shot,
                                                         bool is_active, std::string_view note,
                                                         const Json& owner_chart_id, bool sync_all_charts,
                                                         bool commit) {
  const std::string key = to_upper(trim(symbol));
  const auto level = to_finite(price);
  if (key.empty() || !level || *level <= 0.0) return std::nullopt;
  const long long owner = std::max(1LL, to_int(owner_chart_id).value_or(1));
  RepositoryTransaction tx(db_, commit);
  db_.execute(
      "INSERT INTO price_alerts(symbol, price, condition, is_active, is_one_shot, note, triggered_at, "
      "created_at, "
      "updated_at, owner_chart_id, sync_all_charts) VALUES(?, ?, ?, ?, ?, ?, NULL, ?, ?, ?, ?)",
      {sqlite::Value(key), sqlite::Value(*level), sqlite::Value(normalize_price_alert_condition(condition)),
       sqlite::Value(is_active ? 1 : 0), sqlite::Value(is_one_shot ? 1 : 0), sqlite::Value(note),
       sqlite::Value(now_s_), sqlite::Value(now_s_), sqlite::Value(owner),
       sqlite::Value(sync_all_charts ? 1 : 0)});
  const qint64 id = db_.last_insert_rowid();
  tx.commit();
  return id;
}

bool PriceAlertRepository::update_alert(long long alert_id, const PriceAlertChanges& changes, bool commit) {
  if (alert_id <= 0) return false;
  // Column names are this function's own constants.
  std::string sets;
  std::vector<sqlite::Value> params;
  const auto set = [&](const char* column, sqlite::Value value) {
    sets += std::string(sets.empty() ? "" : ", ") + column + " = ?";
    params.push_back(std::move(value));
  };
  if (changes.price) {
    // A price that is no level above 0 is passed over, not refused.
    const auto level = to_finite(*changes.price);
    if (level && *level > 0.0) set("price", *level);
  }
  if (changes.condition) set("condition", normalize_price_alert_condition(*changes.condition));
  if (changes.is_one_shot) set("is_one_shot", *changes.is_one_shot ? 1 : 0);
  if (changes.is_active) set("is_active", *changes.is_active ? 1 : 0);
  if (changes.note) set("note", *changes.note);
  if (changes.sync_all_charts) set("sync_all_charts", *changes.sync_all_charts ? 1 : 0);
  if (sets.empty()) return false;
  set("updated_at", now_s_);
  params.emplace_back(alert_id);
  RepositoryTransaction tx(db_, commit);
  db_.execute("UPDATE price_alerts SET " + sets + " WHERE id = ?", params);
  tx.commit();
  return true;
}

bool PriceAlertRepository::mark_triggered(long long alert_id, const Json& triggered_at, bool commit) {
  if (alert_id <= 0) return false;
  const qint64 at = triggered_at.is_null() ? now_s_ : to_int(triggered_at).value_or(now_s_);
  RepositoryTransaction tx(db_, commit);
  db_.execute("UPDATE price_alerts SET triggered_at = ?, updated_at = ? WHERE id = ?",
              {sqlite::Value(at), sqlite::Value(now_s_), sqlite::Value(alert_id)});
  tx.commit();
  return true;
}

bool PriceAlertRepository::delete_alert(long long alert_id, bool commit) {
  if (alert_id <= 0) return false;
  RepositoryTransaction tx(db_, commit);
  db_.execute("DELETE FROM price_alerts WHERE id = ?", {sqlite::Value(alert_id)});
  tx.commit();
  return true;
}

}  // namespace vantrel
