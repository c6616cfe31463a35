/*
 * Mirrors an owner's snapshot into the drawings table and rebuilds payloads from its rows. A write
 * registers the chart, turns the shapes into rows, compares their ids with the previous ones, then
 * upserts the current rows and soft-deletes the vanished ones. Restores go the other way, for one
 * owner or for a whole symbol, and both end in rebuilt_payload. Store calls run inside capture, so
 * each step decides what a failure means.
 */
#include "application/drawings/db_shadow.h"

#include <algorithm>

#include "application/drawings/drawings_store.h"
#include "application/drawings/payloads.h"
#include "application/drawings/restore_policy.h"
#include "application/drawings/undo_redo.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {
namespace db_shadow_cpp {

// A failed read gives an empty set, which makes the caller remove nothing: shapes are not deleted
// on the strength of an unreadable table.
std::set<std::string> active_ids(DrawingsStore& store, const std::string& symbol, qint64 owner_chart_id) {
  std::set<std::string> ids;
  auto r =
      capture("get_active_drawing_ids", [&] { return store.get_active_drawing_ids(symbol, owner_chart_id); });
  if (!r.ok) return ids;
  for (const std::string& id : r.data) {
    std::string t = trim(id);
    if (!t.empty()) ids.insert(std::move(t));
  }
  return ids;
}

// The table is asked when it is primary or when the caller remembers no ids. A remembered but
// empty set is different from none: it says the last write left nothing, so nothing is removed.
std::set<std::string> previous_ids(DrawingsStore& store, const OwnedSnapshotWrite& write,
                                   const std::string& symbol, qint64 owner_chart_id) {
  if (write.db_primary || !write.previous_ids) return active_ids(store, symbol, owner_chart_id);
  std::set<std::string> ids;
  for (const std::string& id : *write.previous_ids) {
    std::string t = trim(id);
    if (!t.empty()) ids.insert(std::move(t));
  }
  return ids;
}

// Deletes by id alone first, and falls back to the call limited to symbol and owner only if that
// one fails. The purge comes last, so the rows just deleted are already among those it considers,
// and it covers the symbol as a whole, not one owner.
void soft_delete(DrawingsStore& store, const std::string& symbol, qint64 owner_chart_id,
                 const std::set<std::string>& removed, const Json& trash_limit) {
  const std::vector<std::string> ids(removed.begin(), removed.end());  // ascending
  if (!capture("soft_delete_drawing_ids", [&] { store.soft_delete_drawing_ids(ids); })) {
    (void)capture("soft_delete_drawings", [&] { store.soft_delete_drawings(symbol, owner_chart_id, ids); });
  }
  const long long keep = drawings_trash_limit(trash_limit);
  (void)capture("purge_deleted_drawings", [&] { store.purge_deleted_drawings(symbol, keep); });
}

// A timestamp of 0 leaves "ts" out of the payload; without a timestamp the clock supplies it.
std::string rebuilt_payload(Json shapes, std::optional<qint64> timestamp_ms) {
  Json payload{{"v", 2}, {"shapes", std::move(shapes)}};
  const qint64 ts = timestamp_ms ? *timestamp_ms : system_clock().wall_ms();
  if (ts != 0) payload["ts"] = ts;
  return dump_drawings_payload(payload);
}

}  // namespace db_shadow_cpp

std::optional<ApplyOwnedSnapshotResult> apply_owned_snapshot_to_db(DrawingsStore& store,
                                                                   const OwnedSnapshotWrite& write) {
  using namespace db_shadow_cpp;
  ApplyOwnedSnapshotResult result;
  result.symbol = normalize_drawings_symbol(write.symbol);
  if (result.symbol.empty()) return std::nullopt;
  result.owner_idx = normalize_owner_idx(write.owner_idx);
  // Chart ids start at 1 while owner indices start at 0, so owner 0 is chart 1. The restore below
  // uses the same shift and would miss the rows if the two differed.
  result.owner_chart_id = result.owner_idx + 1;
  std::string tf = to_upper(trim(write.timeframe));
  if (tf.empty()) tf = "M1";
  // A value that cannot be read as an integer counts as sync off.
  const bool sync = to_int(write.sync_enabled).value_or(0) != 0;
  // The table refuses drawing rows whose owner has no chart row.
  (void)capture("upsert_chart", [&] { store.upsert_chart(result.owner_chart_id, result.symbol, tf, sync); });

  const Json payload = parse_drawings_payload(write.snapshot_json);
  OwnedShapeRows rows =
      drawing_db_rows_for_owned_shapes(result.symbol, result.owner_chart_id, payload["shapes"]);
  result.current_ids = std::move(rows.ids);
  // With previous ids a, b, c and current ids b, c, d, only a is removed, while b, c and d are
  // upserted. A snapshot without shapes therefore removes every previous id.
  for (const std::string& id : previous_ids(store, write, result.symbol, result.owner_chart_id)) {
    if (!result.current_ids.count(id)) result.removed_ids.insert(id);
  }
  if (!rows.rows.empty()) {
    (void)capture("upsert_drawings_batch", [&] { store.upsert_drawings_batch(rows.rows); });
  }
  // Counts the rows built from the snapshot, whether or not the store accepted them.
  result.row_count = static_cast<long long>(rows.rows.size());
  if (!result.removed_ids.empty()) {
    soft_delete(store, result.symbol, result.owner_chart_id, result.removed_ids, write.trash_limit);
  }
  return result;
}

// Has three outcomes: nothing, a result with an empty payload that only reports the attempt, or a
// rebuilt payload. The middle one occurs only when the table is not primary.
std::optional<RestoreOwnedSnapshotResult> restore_owned_drawings_from_db(DrawingsStore& store,
                                                                         const OwnedRestoreRequest& request) {
  if (!request.restore_enabled) return std::nullopt;
  RestoreOwnedSnapshotResult result;
  result.symbol = normalize_drawings_symbol(request.symbol);
  if (result.symbol.empty()) return std::nullopt;
  result.owner_idx = normalize_owner_idx(request.owner_idx);
  result.owner_chart_id = result.owner_idx + 1;
  const OwnerSymbolKey key{result.owner_idx, result.symbol};
  if (!request.db_primary) {
    // The set is only read here. The caller has to add the returned attempt_key to it, or the same
    // pair is asked again.
    if (request.restore_attempted && request.restore_attempted->count(key)) return std::nullopt;
    result.attempt_key = key;
  }
  auto rows = capture("get_active_drawings",
                      [&] { return store.get_active_drawings(result.symbol, result.owner_chart_id); });
  // A failed read is treated like an owner without rows, so outside primary mode it uses up the
  // single attempt too.
  if (!rows.ok || rows.data.empty()) {
    if (request.db_primary) return std::nullopt;
    return result;  // remembered as tried
  }
  Json shapes = shapes_from_owned_db_rows(rows.data, result.owner_idx);
  // Counted before the shapes are moved into the payload.
  result.shape_count = static_cast<long long>(shapes.size());
  result.payload_json = db_shadow_cpp::rebuilt_payload(std::move(shapes), request.timestamp_ms);
  result.should_write_legacy_owned_kv = !request.db_primary;
  return result;
}

// Looks at the rows of all the symbol's owners, and only when the table is primary and the owner
// has nothing cached; otherwise the store is not touched.
std::optional<RestoreSymbolSnapshotResult> restore_symbol_drawings_from_db(
    DrawingsStore& store, const SymbolRestoreRequest& request) {
  if (!request.restore_enabled || !request.db_primary || request.has_cached_owned) return std::nullopt;
  RestoreSymbolSnapshotResult result;
  result.symbol = normalize_drawings_symbol(request.symbol);
  if (result.symbol.empty()) return std::nullopt;
  result.owner_idx = normalize_owner_idx(request.owner_idx);
  auto rows = capture("get_active_drawings_for_symbol",
                      [&] { return store.get_active_drawings_for_symbol(result.symbol); });
  if (!rows.ok || rows.data.empty()) return std::nullopt;
  const std::vector<DrawingRecord> kept =
      filter_symbol_restore_rows_for_owner(rows.data, result.owner_idx, result.symbol, request.panel_symbols);
  if (kept.empty()) return std::nullopt;
  Json shapes = shapes_from_symbol_db_rows(kept, result.owner_idx);
  // Rows may survive the filter and still yield no shapes. Both cases give nothing, so a returned
  // result holds at least one shape.
  if (shapes.empty()) return std::nullopt;
  result.shape_count = static_cast<long long>(shapes.size());
  result.payload_json = db_shadow_cpp::rebuilt_payload(std::move(shapes), request.timestamp_ms);
  return result;
}

}  // namespace vantrel
