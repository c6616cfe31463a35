/*
 * Keeps chart drawings in the `drawings` table with soft deletion: a row whose deleted_at is NULL
 * is active, and one with a time there is in the trash. Reads turn the symbol into a trimmed,
 * upper case key and return nothing when it is empty. Writes wrap their statements in a
 * RepositoryTransaction and pass it the caller's commit flag. A drawing moves from active to trash
 * through the soft deletes, back through a restore or a new upsert, and out of the table for good
 * through the purge.
 */
#include "infrastructure/storage/drawing_repository.h"

#include "core/value_rules.h"
#include "infrastructure/storage/repository_transaction.h"
#include "infrastructure/storage/row_values.h"
#include "storage/sqlite.h"

namespace vantrel {
namespace drawing_repository_cpp {

// Stands in for a trash limit that is missing or not positive, both when listing and when purging,
// so the two agree on the default.
constexpr long long kTrashLimit = 100;

std::string symbol_key(std::string_view symbol) {
  return to_upper(trim(symbol));
}

// Guards the LIMIT clauses: SQLite reads a negative LIMIT as no limit, and 0 would make the purge
// keep nothing. With fallback 100, a value of 5 gives 5, while 0 or -3 gives 100.
long long positive_or(const Json& value, long long fallback) {
  const auto n = to_int(value);
  return n && *n > 0 ? *n : fallback;
}

std::string text_at(sqlite::Statement& st, int col) {
  return row_values::text_of(st.column_value(col));
}

// An empty column becomes an empty object, so the record holds JSON text instead of an empty
// string.
std::string json_at(sqlite::Statement& st, int col) {
  std::string text = text_at(st, col);
  return text.empty() ? "{}" : text;
}

std::string type_at(sqlite::Statement& st, int col) {
  std::string text = text_at(st, col);
  return text.empty() ? "shape" : text;
}

// Expects a statement that is already bound and has the id as its first column; rows with an empty
// id are dropped.
std::vector<std::string> ids_of(sqlite::Statement& st) {
  std::vector<std::string> ids;
  while (st.step()) {
    std::string id = text_at(st, 0);
    if (!id.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace drawing_repository_cpp

// The time is taken once, so every row written through one instance carries the same stamp.
DrawingRepository::DrawingRepository(sqlite::Database& db, qint64 now_s) : db_(db), now_s_(now_s) {}

std::vector<std::string> DrawingRepository::get_active_drawing_ids(std::string_view symbol,
                                                                   qint64 owner_chart_id) {
  const std::string key = drawing_repository_cpp::symbol_key(symbol);
  if (key.empty() || owner_chart_id < 1) return {};
  auto st = db_.prepare(
      "SELECT drawing_id FROM drawings WHERE symbol = ? AND owner_chart_id = ? AND deleted_at IS NULL");
  st.bind_all({sqlite::Value(key), sqlite::Value(owner_chart_id)});
  return drawing_repository_cpp::ids_of(st);
}

std::vector<DrawingRecord> DrawingRepository::get_active_drawings(std::string_view symbol,
                                                                  qint64 owner_chart_id) {
  using namespace drawing_repository_cpp;
  const std::string key = symbol_key(symbol);
  if (key.empty() || owner_chart_id < 1) return {};
  // Rows of one batch share updated_at, so rowid breaks the tie and keeps the order stable.
  // Rewriting a drawing moves it towards the end.
  auto st = db_.prepare(
      "SELECT drawing_id, type, points_json, props_json FROM drawings "
      "WHERE symbol = ? AND owner_chart_id = ? AND deleted_at IS NULL ORDER BY updated_at ASC, rowid ASC");
  st.bind_all({sqlite::Value(key), sqlite::Value(owner_chart_id)});
  std::vector<DrawingRecord> rows;
  while (st.step()) {
    std::string id = text_at(st, 0);
    if (id.empty()) continue;
    // Symbol and owner are not filled in, since the caller passed both.
    rows.push_back({.drawing_id = std::move(id),
                    .type = type_at(st, 1),
                    .points_json = json_at(st, 2),
                    .props_json = json_at(st, 3)});
  }
  return rows;
}

// Covers the drawings of every chart, so unlike the read for one chart it returns the owner with
// each record; an owner that does not read as a whole number becomes 0.
std::vector<DrawingRecord> DrawingRepository::get_active_drawings_for_symbol(std::string_view symbol) {
  using namespace drawing_repository_cpp;
  const std::string key = symbol_key(symbol);
  if (key.empty()) return {};
  auto st = db_.prepare(
      "SELECT drawing_id, type, owner_chart_id, points_json, props_json FROM drawings "
      "WHERE symbol = ? AND deleted_at IS NULL ORDER BY updated_at ASC, rowid ASC");
  st.bind_text(1, key);
  std::vector<DrawingRecord> rows;
  while (st.step()) {
    std::string id = text_at(st, 0);
    if (id.empty()) continue;
    rows.push_back({.drawing_id = std::move(id),
                    .type = type_at(st, 1),
                    .owner_chart_id = row_values::whole_of(st.column_value(2)).value_or(0),
                    .points_json = json_at(st, 3),
                    .props_json = json_at(st, 4)});
  }
  return rows;
}

bool DrawingRepository::has_any_active_drawings(std::string_view symbol) {
  const std::string key = drawing_repository_cpp::symbol_key(symbol);
  if (key.empty()) return false;
  // Only the presence of a row matters, so the query selects a constant and stops at the first
  // match.
  return db_.query_value("SELECT 1 FROM drawings WHERE symbol = ? AND deleted_at IS NULL LIMIT 1", {key})
      .has_value();
}

void DrawingRepository::upsert_batch(const std::vector<DrawingRecord>& rows, bool commit) {
  if (rows.empty()) return;
  RepositoryTransaction tx(db_, commit);
  // The owner stays with the chart that first stored the drawing.
  auto st = db_.prepare(
      "INSERT INTO drawings(drawing_id, symbol, type, owner_chart_id, points_json, props_json, deleted_at, "
      "created_at, updated_at) VALUES(?, ?, ?, ?, ?, ?, NULL, ?, ?) "
      "ON CONFLICT(drawing_id) DO UPDATE SET symbol = excluded.symbol, type = excluded.type, "
      "points_json = excluded.points_json, props_json = excluded.props_json, deleted_at = NULL, "
      "updated_at = excluded.updated_at");
  for (const auto& row : rows) {
    if (trim(row.drawing_id).empty()) continue;
    st.bind_all({sqlite::Value(row.drawing_id), sqlite::Value(row.symbol), sqlite::Value(row.type),
                 sqlite::Value(row.owner_chart_id), sqlite::Value(row.points_json),
                 sqlite::Value(row.props_json), sqlite::Value(now_s_), sqlite::Value(now_s_)});
    st.run();
    // SQLite refuses new bindings on a statement that was stepped and not reset, so the reset must
    // come before the next row is bound.
    st.reset();
  }
  tx.commit();
}

// Shared by both soft deletes. sql_tail becomes part of the SQL text, so it must be fixed text
// with placeholders, and extra must hold one value for each placeholder in the same order.
void DrawingRepository::mark_deleted(const std::string& sql_tail, const std::vector<std::string>& ids,
                                     const std::vector<sqlite::Value>& extra, bool commit) {
  RepositoryTransaction tx(db_, commit);
  // Already deleted rows keep their first deletion time.
  auto st = db_.prepare("UPDATE drawings SET deleted_at = ?, updated_at = ? WHERE drawing_id = ?" + sql_tail +
                        " AND deleted_at IS NULL");
  for (const auto& raw : ids) {
    const std::string id = trim(raw);
    if (id.empty()) continue;
    // Order follows the placeholders: deleted_at, updated_at, drawing_id, then the tail's values.
    // With the symbol and owner tail that makes five parameters.
    std::vector<sqlite::Value> params{sqlite::Value(now_s_), sqlite::Value(now_s_), sqlite::Value(id)};
    params.insert(params.end(), extra.begin(), extra.end());
    st.bind_all(params);
    st.run();
    st.reset();
  }
  tx.commit();
}

// Ids that belong to another symbol or chart match no row and are left as they are, without an
// error.
void DrawingRepository::soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                                             const std::vector<std::string>& ids, bool commit) {
  const std::string key = drawing_repository_cpp::symbol_key(symbol);
  if (key.empty() || owner_chart_id < 1 || ids.empty()) return;
  mark_deleted(" AND symbol = ? AND owner_chart_id = ?", ids,
               {sqlite::Value(key), sqlite::Value(owner_chart_id)}, commit);
}

// Deletes by id alone, whichever symbol or chart holds the drawing.
void DrawingRepository::soft_delete_drawing_ids(const std::vector<std::string>& ids, bool commit) {
  if (ids.empty()) return;
  mark_deleted("", ids, {}, commit);
}

// The new updated_at puts a restored drawing among the latest in the active order.
void DrawingRepository::restore_drawing_ids(const std::vector<std::string>& ids, bool commit) {
  if (ids.empty()) return;
  RepositoryTransaction tx(db_, commit);
  auto st = db_.prepare("UPDATE drawings SET deleted_at = NULL, updated_at = ? WHERE drawing_id = ?");
  for (const auto& raw : ids) {
    const std::string id = trim(raw);
    if (id.empty()) continue;
    st.bind_all({sqlite::Value(now_s_), sqlite::Value(id)});
    st.run();
    st.reset();
  }
  tx.commit();
}

// Finds trashed drawings too; the caller tells them apart by deleted_at. The type is returned as
// stored, without the default the list reads apply.
std::optional<DrawingRecord> DrawingRepository::get_drawing_row(std::string_view drawing_id) {
  using namespace drawing_repository_cpp;
  const std::string id = trim(drawing_id);
  if (id.empty()) return std::nullopt;
  auto st = db_.prepare(
      "SELECT drawing_id, symbol, type, owner_chart_id, points_json, props_json, deleted_at FROM drawings "
      "WHERE drawing_id = ?");
  st.bind_text(1, id);
  std::optional<DrawingRecord> found;
  if (!st.step()) return found;
  DrawingRecord& row = found.emplace();
  row.drawing_id = text_at(st, 0);
  row.symbol = text_at(st, 1);
  row.type = text_at(st, 2);
  row.owner_chart_id = row_values::whole_of(st.column_value(3)).value_or(0);
  row.points_json = json_at(st, 4);
  row.props_json = json_at(st, 5);
  row.deleted_at = row_values::whole_of(st.column_value(6));
  return found;
}

std::vector<std::string> DrawingRepository::get_recent_deleted_drawing_ids(std::string_view symbol,
                                                                           const Json& limit) {
  using namespace drawing_repository_cpp;
  const std::string key = symbol_key(symbol);
  if (key.empty()) return {};
  auto st = db_.prepare(
      "SELECT drawing_id FROM drawings WHERE symbol = ? AND deleted_at IS NOT NULL "
      "ORDER BY deleted_at DESC LIMIT ?");
  st.bind_all({sqlite::Value(key), sqlite::Value(positive_or(limit, kTrashLimit))});
  return ids_of(st);
}

// Removes rows permanently, so a purged drawing can no longer be restored.
void DrawingRepository::purge_deleted_drawings(std::string_view symbol, const Json& keep_last, bool commit) {
  using namespace drawing_repository_cpp;
  const std::string key = symbol_key(symbol);
  if (key.empty()) return;
  RepositoryTransaction tx(db_, commit);
  // The inner query picks the newest deletions to keep, and active rows are excluded by the outer
  // condition. With deletions at 10, 20 and 30 and keep_last 2, it keeps 30 and 20 and the row
  // from 10 goes. The key is bound twice, once for each query.
  db_.execute(
      "DELETE FROM drawings WHERE symbol = ? AND deleted_at IS NOT NULL AND drawing_id NOT IN ("
      "SELECT drawing_id FROM drawings WHERE symbol = ? AND deleted_at IS NOT NULL "
      "ORDER BY deleted_at DESC LIMIT ?)",
      {sqlite::Value(key), sqlite::Value(key), sqlite::Value(positive_or(keep_last, kTrashLimit))});
  tx.commit();
}

}  // namespace vantrel
