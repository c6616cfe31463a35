#pragma once
// The `drawings` table: one row per drawing, soft-deleted into a per-symbol
// trash. Called only by the store while it holds its lock; failures throw
// sqlite::Error.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel::sqlite {
class Database;
class Value;
}  // namespace vantrel::sqlite

namespace vantrel {

// One drawing as written and read back. Reads of one chart's drawings leave
// symbol and owner empty; reads of a symbol's drawings leave symbol empty;
// only the full row read gives deleted_at. Type reads as "shape" and points
// as "{}" when stored empty, except in the full row read.
struct DrawingRecord {
  std::string drawing_id;
  std::string symbol;
  std::string type;
  qint64 owner_chart_id = 0;
  std::string points_json;
  std::string props_json;
  std::optional<qint64> deleted_at;  // none while active
};

class DrawingRepository {
 public:
  DrawingRepository(sqlite::Database& db, qint64 now_s);

  std::vector<std::string> get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id);
  std::vector<DrawingRecord> get_active_drawings(std::string_view symbol, qint64 owner_chart_id);
  std::vector<DrawingRecord> get_active_drawings_for_symbol(std::string_view symbol);
  bool has_any_active_drawings(std::string_view symbol);
  // All or nothing: a row whose owner chart does not exist fails the batch.
  void upsert_batch(const std::vector<DrawingRecord>& rows, bool commit = true);
  void soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                            const std::vector<std::string>& ids, bool commit = true);
  void soft_delete_drawing_ids(const std::vector<std::string>& ids, bool commit = true);
  void restore_drawing_ids(const std::vector<std::string>& ids, bool commit = true);
  std::optional<DrawingRecord> get_drawing_row(std::string_view drawing_id);
  std::vector<std::string> get_recent_deleted_drawing_ids(std::string_view symbol, const Json& limit = 100);
  void purge_deleted_drawings(std::string_view symbol, const Json& keep_last = 100, bool commit = true);

 private:
  void mark_deleted(const std::string& sql_tail, const std::vector<std::string>& ids,
                    const std::vector<sqlite::Value>& extra, bool commit);

  sqlite::Database& db_;
  qint64 now_s_;
};

}  // namespace vantrel
