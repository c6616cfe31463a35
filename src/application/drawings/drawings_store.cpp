/*
 * Passes each drawings operation straight to the CandleStore held by the adapter, with the same
 * arguments and no state of its own. Nothing is caught here, so an exception from the store
 * reaches the caller, which has to guard the call as the table mirroring does with capture.
 */
#include "application/drawings/drawings_store.h"

#include "storage/sqlite_store.h"

namespace vantrel {

std::optional<std::string> CandleStoreDrawings::get_kv(std::string_view key) {
  return store_.get_kv(key);
}

// The store's answer is dropped because the interface returns nothing, so a caller cannot tell
// from this call whether the value was written.
void CandleStoreDrawings::set_kv(std::string_view key, std::string_view value) {
  (void)store_.set_kv(key, value);
}

void CandleStoreDrawings::upsert_chart(qint64 chart_id, std::string_view symbol, std::string_view timeframe,
                                       bool sync_tools_enabled) {
  store_.upsert_chart(chart_id, symbol, timeframe, sync_tools_enabled);
}

std::vector<std::string> CandleStoreDrawings::get_active_drawing_ids(std::string_view symbol,
                                                                     qint64 owner_chart_id) {
  return store_.get_active_drawing_ids(symbol, owner_chart_id);
}

std::vector<DrawingRecord> CandleStoreDrawings::get_active_drawings(std::string_view symbol,
                                                                    qint64 owner_chart_id) {
  return store_.get_active_drawings(symbol, owner_chart_id);
}

// No owner is passed, so rows of several charts may come back together and the caller has to sort
// out whose they are.
std::vector<DrawingRecord> CandleStoreDrawings::get_active_drawings_for_symbol(std::string_view symbol) {
  return store_.get_active_drawings_for_symbol(symbol);
}

bool CandleStoreDrawings::has_any_active_drawings(std::string_view symbol) {
  return store_.has_any_active_drawings(symbol);
}

void CandleStoreDrawings::upsert_drawings_batch(const std::vector<DrawingRecord>& rows) {
  store_.upsert_drawings_batch(rows);
}

void CandleStoreDrawings::soft_delete_drawing_ids(const std::vector<std::string>& ids) {
  store_.soft_delete_drawing_ids(ids);
}

void CandleStoreDrawings::soft_delete_drawings(std::string_view symbol, qint64 owner_chart_id,
                                               const std::vector<std::string>& ids) {
  store_.soft_delete_drawings(symbol, owner_chart_id, ids);
}

// keep_last applies to the symbol, not to a single chart.
void CandleStoreDrawings::purge_deleted_drawings(std::string_view symbol, long long keep_last) {
  store_.purge_deleted_drawings(symbol, keep_last);
}

}  // namespace vantrel
