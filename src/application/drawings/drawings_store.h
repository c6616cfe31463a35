/*
 * Separates the drawings logic from the concrete store: callers work on a DrawingsStore reference,
 * and CandleStoreDrawings connects it to a CandleStore. Owners appear here as chart ids, which the
 * mirroring code derives as owner index plus one.
 */
#pragma once
// The store operations the drawings layer uses: key-value documents, the
// chart identity rows and the drawings table. Reads answer empty and writes
// do nothing on failure; a call that throws counts as failed. The adapter
// puts them on the application's one store.
#include <QtGlobal>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/storage/drawing_repository.h"

namespace vantrel {

// A forward declaration is enough for the reference kept below, so users of this header do not
// pull in the SQLite store; the source file includes the full type.
class CandleStore;

// Every operation is pure, so another implementation has to supply them all. The chart row must be
// upserted before drawings that name it as owner, since the table refuses rows without one.
class DrawingsStore {
 public:
  virtual ~DrawingsStore() = default;

  // No value means there is nothing to read under the key, which differs from a stored empty
  // string.
  virtual std::optional<std::string> get_kv(std::string_view key) = 0;
  virtual void set_kv(std::string_view key, std::string_view value) = 0;
  virtual void upsert_chart(qint64 chart_id, std::string_view symbol, std::string_view timeframe,
                            bool sync_tools_enabled) = 0;
  virtual std::vector<std::string> get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id) = 0;
  // Oldest update first.
  virtual std::vector<DrawingRecord> get_active_drawings(std::string_view symbol, qint64 owner_chart_id) = 0;
  virtual std::vector<DrawingRecord> get_active_drawings_for_symbol(std::string_view symbol) = 0;
  virtual bool has_any_active_drawings(std::string_view symbol) = 0;
  virtual void upsert_drawings_batch(const std::vector<DrawingRecord>& rows) = 0;
  // Takes no symbol or owner, so the ids alone must identify the rows; the next call narrows the
  // deletion to one chart's drawings.
  virtual void soft_delete_drawing_ids(const std::vector<std::string>& ids) = 0;
  virtual void soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                                    const std::vector<std::string>& ids) = 0;
  virtual void purge_deleted_drawings(std::string_view symbol, long long keep_last) = 0;
};

// Does not own the store: the CandleStore passed in must outlive the adapter.
class CandleStoreDrawings : public DrawingsStore {
 public:
  explicit CandleStoreDrawings(CandleStore& store) : store_(store) {}

  std::optional<std::string> get_kv(std::string_view key) override;
  void set_kv(std::string_view key, std::string_view value) override;
  void upsert_chart(qint64 chart_id, std::string_view symbol, std::string_view timeframe,
                    bool sync_tools_enabled) override;
  std::vector<std::string> get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id) override;
  std::vector<DrawingRecord> get_active_drawings(std::string_view symbol, qint64 owner_chart_id) override;
  std::vector<DrawingRecord> get_active_drawings_for_symbol(std::string_view symbol) override;
  bool has_any_active_drawings(std::string_view symbol) override;
  void upsert_drawings_batch(const std::vector<DrawingRecord>& rows) override;
  void soft_delete_drawing_ids(const std::vector<std::string>& ids) override;
  void soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                            const std::vector<std::string>& ids) override;
  void purge_deleted_drawings(std::string_view symbol, long long keep_last) override;

 private:
  // Being a reference, it is bound once at construction and cannot be null or pointed at another
  // store later.
  CandleStore& store_;
};

}  // namespace vantrel
