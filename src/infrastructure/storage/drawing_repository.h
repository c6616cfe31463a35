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
#include "storage/sqlite_store.h"

namespace vantrel {

class DrawingRepository {
 public:
  DrawingRepository(sqlite::Database& db, qint64 now_s);

  std::vector<std::string> get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id);
  std::vector<CandleStore::OwnedDrawing> get_active_drawings(std::string_view symbol, qint64 owner_chart_id);
  std::vector<CandleStore::SymbolDrawing> get_active_drawings_for_symbol(std::string_view symbol);
  bool has_any_active_drawings(std::string_view symbol);
  // All or nothing: a row whose owner chart does not exist fails the batch.
  void upsert_batch(const std::vector<CandleStore::DrawingUpsert>& rows, bool commit = true);
  void soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                            const std::vector<std::string>& ids, bool commit = true);
  void soft_delete_drawing_ids(const std::vector<std::string>& ids, bool commit = true);
  void restore_drawing_ids(const std::vector<std::string>& ids, bool commit = true);
  std::optional<CandleStore::DrawingRow> get_drawing_row(std::string_view drawing_id);
  std::vector<std::string> get_recent_deleted_drawing_ids(std::string_view symbol, const Json& limit = 100);
  void purge_deleted_drawings(std::string_view symbol, const Json& keep_last = 100, bool commit = true);

 private:
  void mark_deleted(const std::string& sql_tail, const std::vector<std::string>& ids,
                    const std::vector<sqlite::Value>& extra, bool commit);

  sqlite::Database& db_;
  qint64 now_s_;
};

}  // namespace vantrel
