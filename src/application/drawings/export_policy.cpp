/*
 * Chooses the payload text or shapes to write for a panel's drawings from the caches and the
 * callbacks passed in, changing neither cache. Sources are tried in a fixed order, and empty text
 * means that a source has nothing, so the next one is asked.
 */
#include "application/drawings/export_policy.h"

#include "application/drawings/payloads.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {
namespace export_policy_cpp {

// An unset or failing callback gives empty text, which the caller treats like a source without
// drawings.
std::string ask(const std::function<std::string(const std::string&)>& fn, const std::string& symbol) {
  if (!fn) return {};
  auto r = capture("drawings export callback", [&] { return fn(symbol); });
  return r.ok ? r.data : std::string();
}

}  // namespace export_policy_cpp

std::string unloaded_panel_drawings_export_payload(const SymbolDrawingsCache& global_cache,
                                                   const UnloadedPanelExport& request) {
  const long long owner = normalize_owner_idx(request.owner_idx);
  const std::string symbol = normalize_drawings_symbol(request.symbol);
  if (symbol.empty()) return {};
  std::string found;
  // A syncing panel uses the symbol-wide sources: the cache, the legacy store if requested, then
  // the computed union. Otherwise the owner's own text comes before the local one. An empty cache
  // entry counts as a miss.
  if (request.sync_enabled) {
    const auto it = global_cache.find(symbol);
    if (it != global_cache.end()) found = it->second;
    if (found.empty() && request.include_legacy_global_kv) {
      found = export_policy_cpp::ask(request.load_legacy_global, symbol);
    }
    if (found.empty()) found = export_policy_cpp::ask(request.compute_synced, symbol);
  } else {
    found = call_drawings_loader(request.load_owned, owner, symbol);
    if (found.empty()) found = call_drawings_loader(request.load_local, owner, symbol);
  }
  return found;
}

std::string global_drawings_payload_for_legacy_flush(const SymbolDrawingsCache& global_cache,
                                                     std::string_view symbol, bool db_primary) {
  if (db_primary) return {};
  const auto it = global_cache.find(normalize_drawings_symbol(symbol));
  return it == global_cache.end() ? std::string() : it->second;
}

// Null means blank text. An export that holds no shape of this owner still gives a snapshot, with
// an empty list, so callers can tell the two apart.
std::optional<OwnedSnapshotForFlush> owned_snapshot_from_export_for_flush(std::string_view exported_json,
                                                                          const Json& owner_idx) {
  if (trim(exported_json).empty()) return std::nullopt;
  OwnedSnapshotForFlush snapshot;
  snapshot.owner_idx = normalize_owner_idx(owner_idx);
  const Json payload = normalize_drawings_payload(exported_json, snapshot.owner_idx);
  for (const Json& shape : payload["shapes"]) {
    if (!shape.is_object()) continue;
    // For owner 2, shapes with `src` 2 or none are kept, the latter because normalizing filled in
    // the owner, and a shape with `src` 0 is left out.
    if (to_whole_int(record_field(shape, "src")).value_or(snapshot.owner_idx) == snapshot.owner_idx) {
      snapshot.shapes.push_back(shape);
    }
  }
  const std::optional<long long> ts = to_whole_int(record_field(payload, "ts"));
  // A time of 0 or an unreadable one leaves the field unset instead of passing on a false time.
  if (ts && *ts != 0) snapshot.timestamp_ms = *ts;
  return snapshot;
}

std::string cached_owned_payload_for_flush(const DrawingsCache& owned_cache, const Json& owner_idx,
                                           std::string_view symbol) {
  const auto it = owned_cache.find({normalize_owner_idx(owner_idx), normalize_drawings_symbol(symbol)});
  return it == owned_cache.end() ? std::string() : it->second;
}

}  // namespace vantrel
