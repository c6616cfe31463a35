// Drawings and their trash; every failure answers the empty result.
#include "core/clock.h"
#include "infrastructure/storage/drawing_repository.h"
#include "storage/sqlite_store.h"
#include "storage/store_family_guard.h"

namespace vantrel {
namespace sqlite_store_drawings_cpp {

// Runs f on a repository that exists only for this call. The plain auto return type hands the
// result back by value, so f's answer does not refer to the repository after it is gone.
template <class F>
auto read(CandleStore& store, const char* operation, F&& f) {
  const qint64 now_s = store.clock().wall_ms() / 1000;
  return store_family_guard::quietly(store, operation, [&](sqlite::Database& db) {
    DrawingRepository drawings(db, now_s);
    return f(drawings);
  });
}

// Like read, but with a transaction around f, so several changes made by one operation are
// committed together. It returns nothing, so callers do not learn of a failure from it.
template <class F>
void write(CandleStore& store, const char* operation, F&& f) {
  // The clock is read once, before the callback, so the repository works with a single time in
  // whole seconds for the entire operation.
  const qint64 now_s = store.clock().wall_ms() / 1000;
  store_family_guard::quietly(store, operation, [&](sqlite::Database& db) {
    sqlite::Transaction tx(db);
    DrawingRepository drawings(db, now_s);
    f(drawings);
    // Reached only when f returns normally; an exception from f skips the commit.
    tx.commit();
  });
}

}  // namespace sqlite_store_drawings_cpp

// Looks up by symbol and chart together, unlike get_active_drawings_for_symbol, which takes no
// chart.
std::vector<std::string> CandleStore::get_active_drawing_ids(std::string_view symbol, qint64 owner_chart_id) {
  return sqlite_store_drawings_cpp::read(*this, "get_active_drawing_ids", [&](DrawingRepository& drawings) {
    return drawings.get_active_drawing_ids(symbol, owner_chart_id);
  });
}

std::vector<CandleStore::OwnedDrawing> CandleStore::get_active_drawings(std::string_view symbol,
                                                                        qint64 owner_chart_id) {
  return sqlite_store_drawings_cpp::read(*this, "get_active_drawings", [&](DrawingRepository& drawings) {
    return drawings.get_active_drawings(symbol, owner_chart_id);
  });
}

std::vector<CandleStore::SymbolDrawing> CandleStore::get_active_drawings_for_symbol(std::string_view symbol) {
  return sqlite_store_drawings_cpp::read(
      *this, "get_active_drawings_for_symbol",
      [&](DrawingRepository& drawings) { return drawings.get_active_drawings_for_symbol(symbol); });
}

// False can also come from a failed read, so it is not proof that the symbol has no drawings.
bool CandleStore::has_any_active_drawings(std::string_view symbol) {
  return sqlite_store_drawings_cpp::read(*this, "has_any_active_drawings", [&](DrawingRepository& drawings) {
    return drawings.has_any_active_drawings(symbol);
  });
}

// All rows share one transaction: if one of them throws, none of the batch is committed.
void CandleStore::upsert_drawings_batch(const std::vector<DrawingUpsert>& rows) {
  sqlite_store_drawings_cpp::write(*this, "upsert_drawings_batch",
                                   [&](DrawingRepository& drawings) { drawings.upsert_batch(rows, false); });
}

// Needs the symbol and the owning chart as well as the ids, while soft_delete_drawing_ids goes by
// the ids alone.
void CandleStore::soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                                       const std::vector<std::string>& ids) {
  sqlite_store_drawings_cpp::write(*this, "soft_delete_drawings", [&](DrawingRepository& drawings) {
    drawings.soft_delete_drawings(symbol, owner_chart_id, ids, false);
  });
}

void CandleStore::soft_delete_drawing_ids(const std::vector<std::string>& ids) {
  sqlite_store_drawings_cpp::write(*this, "soft_delete_drawing_ids", [&](DrawingRepository& drawings) {
    drawings.soft_delete_drawing_ids(ids, false);
  });
}

// Counterpart of soft_delete_drawing_ids: it takes the same kind of id list, again without symbol
// or chart.
void CandleStore::restore_drawing_ids(const std::vector<std::string>& ids) {
  sqlite_store_drawings_cpp::write(*this, "restore_drawing_ids", [&](DrawingRepository& drawings) {
    drawings.restore_drawing_ids(ids, false);
  });
}

// An empty optional covers both an id that was not found and a failed read.
std::optional<CandleStore::DrawingRow> CandleStore::get_drawing_row(std::string_view drawing_id) {
  return sqlite_store_drawings_cpp::read(*this, "get_drawing_row", [&](DrawingRepository& drawings) {
    return drawings.get_drawing_row(drawing_id);
  });
}

// The limit is passed on as Json without being checked here, so its reading is up to the
// repository.
std::vector<std::string> CandleStore::get_recent_deleted_drawing_ids(std::string_view symbol,
                                                                     const Json& limit) {
  return sqlite_store_drawings_cpp::read(
      *this, "get_recent_deleted_drawing_ids",
      [&](DrawingRepository& drawings) { return drawings.get_recent_deleted_drawing_ids(symbol, limit); });
}

// keep_last is also passed on as raw Json. The purge runs in one transaction, so an exception
// partway leaves it uncommitted.
void CandleStore::purge_deleted_drawings(std::string_view symbol, const Json& keep_last) {
  sqlite_store_drawings_cpp::write(*this, "purge_deleted_drawings", [&](DrawingRepository& drawings) {
    drawings.purge_deleted_drawings(symbol, keep_last, false);
  });
}

}  // namespace vantrel
