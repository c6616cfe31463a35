#pragma once
// The payloads a panel's drawings are written from when its chart cannot
// export them, and those the flush at layout switches and at close writes.
#include <QtGlobal>

#include <optional>
#include <string>

#include "application/drawings/persistence.h"

namespace vantrel {

struct UnloadedPanelExport {
  Json owner_idx = 0;
  std::string symbol;
  bool sync_enabled = true;
  bool include_legacy_global_kv = false;
  std::function<std::string(const std::string& symbol)> load_legacy_global;
  std::function<std::string(const std::string& symbol)> compute_synced;
  DrawingsLoader load_owned;
  DrawingsLoader load_local;
};

std::string unloaded_panel_drawings_export_payload(const SymbolDrawingsCache& global_cache,
                                                   const UnloadedPanelExport& request);
std::string global_drawings_payload_for_legacy_flush(const SymbolDrawingsCache& global_cache,
                                                     std::string_view symbol, bool db_primary = false);

struct OwnedSnapshotForFlush {
  long long owner_idx = 0;
  Json shapes = Json::array();
  std::optional<qint64> timestamp_ms;
};
// The owner's own shapes of an exported union; none for empty text.
std::optional<OwnedSnapshotForFlush> owned_snapshot_from_export_for_flush(std::string_view exported_json,
                                                                          const Json& owner_idx);
std::string cached_owned_payload_for_flush(const DrawingsCache& owned_cache, const Json& owner_idx,
                                           std::string_view symbol);

}  // namespace vantrel
