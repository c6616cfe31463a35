/*
 * Finds the payload text for one owner and symbol, starting with the in-memory cache and falling
 * back to the key-value store or the restore callbacks, depending on `db_primary`. For owned
 * drawings with the database as primary, the last resort is to split the old symbol-wide payload
 * among its owners. A failed store call is reduced to an empty or false answer, so loading carries
 * on with the next source.
 */
#include "application/drawings/owned_loader.h"

#include "application/drawings/drawings_store.h"
#include "application/drawings/restore_policy.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {
namespace owned_loader_cpp {

std::string kv(DrawingsStore& store, const std::string& key) {
  auto r = capture("drawings get_kv", [&] { return store.get_kv(key).value_or(std::string()); });
  return r.ok ? r.data : std::string();
}

void set_kv(DrawingsStore& store, const std::string& key, const std::string& value) {
  (void)capture("drawings set_kv", [&] { store.set_kv(key, value); });
}

// The store is asked with the index plus one, so owner 0 is looked up as 1. A failed query counts
// as no rows.
bool owner_has_rows(DrawingsStore& store, const std::string& symbol, long long owner_idx) {
  auto r = capture("get_active_drawing_ids",
                   [&] { return !store.get_active_drawing_ids(symbol, owner_idx + 1).empty(); });
  return r.ok && r.data;
}

std::string cached(const DrawingsCache& cache, long long owner_idx, const std::string& symbol) {
  const auto it = cache.find({owner_idx, symbol});
  return it == cache.end() ? std::string() : it->second;
}

// The old symbol-wide payload split among its owners. The flag is set and
// the old key blanked only once every owner's group was stored, so a failed
// write leaves both for the next load to try again.
std::string migrate_legacy(DrawingsStore& store, DrawingsCache& owned_cache,
                           const DrawingsLoadRequest& request, long long owner_idx,
                           const std::string& symbol) {
  const std::string flag = migration_key(symbol);
  // Any non-blank flag ends the migration for this symbol, so the legacy text is not split again
  // on later loads.
  if (!trim(kv(store, flag)).empty()) return {};
  const auto any_rows =
      capture("has_any_active_drawings", [&] { return store.has_any_active_drawings(symbol); });
  // Rows already present mean that the table holds drawings for this symbol, so the legacy payload
  // is not laid over them.
  if (any_rows.ok && any_rows.data) {
    set_kv(store, flag, "1");
    return {};
  }
  const std::string legacy_key = "drawings:" + symbol;
  const std::string legacy = kv(store, legacy_key);
  if (legacy.empty()) {
    set_kv(store, flag, "1");
    return {};
  }
  const auto plan =
      capture("legacy_migration_plan", [&] { return legacy_migration_plan(legacy, owner_idx); });
  // A payload that cannot be planned is marked as done, so later loads do not try it again; its
  // old key keeps its text.
  if (!plan.ok) {
    set_kv(store, flag, "1");
    return {};
  }
  bool all_stored = true;
  for (const auto& group : plan.data.groups_by_owner) {
    const auto& owner = group.first;
    const auto& shapes = group.second;
    // An unset persister counts as a failed write, which keeps the flag unset and the old text in
    // place.
    const bool stored = request.persist_owned_drawings && capture("persist_owned_drawings", [&] {
                          request.persist_owned_drawings(owner, symbol, shapes, plan.data.timestamp_ms);
                        });
    // `stored` is worked out before it is combined, so one failing owner does not stop the rest:
    // if the second of three groups fails, the third is still attempted.
    all_stored = all_stored && stored;
  }
  if (all_stored) {
    set_kv(store, flag, "1");
    set_kv(store, legacy_key, "");
  }
  // The text comes from the cache, not from the plan, so it is non-empty only if the cache has an
  // entry for this owner by now, for instance one the persister put there.
  return cached(owned_cache, owner_idx, symbol);
}

}  // namespace owned_loader_cpp

std::string load_owned_drawings(DrawingsStore& store, DrawingsCache& owned_cache,
                                const DrawingsLoadRequest& request) {
  using namespace owned_loader_cpp;
  const long long idx = loader_owner_idx(request.owner_idx);
  const std::string symbol = normalize_drawings_symbol(request.symbol);
  if (symbol.empty()) return {};
  const std::string hit = cached(owned_cache, idx, symbol);
  if (!hit.empty()) {
    // A cached payload without shapes is doubted when the table has rows for the owner. If the
    // restore then brings nothing, the cached text is still the answer.
    if (request.db_primary && !payload_has_shapes(hit) && owner_has_rows(store, symbol, idx)) {
      std::string restored = call_drawings_loader(request.restore_owned_from_db, idx, symbol);
      if (!restored.empty()) return restored;
    }
    return hit;
  }
  // Without the database as primary, stored text is put in the cache for the next call. The
  // symbol-wide restore and the migration are not reached on this path.
  if (!request.db_primary) {
    std::string stored = kv(store, drawing_state_key("owned", idx, symbol));
    if (!stored.empty()) {
      owned_cache[{idx, symbol}] = stored;
      return stored;
    }
    return call_drawings_loader(request.restore_owned_from_db, idx, symbol);
  }
  // The owner's own rows come before the symbol-wide ones. Either answer sets the migration flag,
  // since the legacy payload is no longer needed once the database has supplied drawings.
  for (const DrawingsLoader* loader : {&request.restore_owned_from_db, &request.restore_symbol_from_db}) {
    std::string answer = call_drawings_loader(*loader, idx, symbol);
    if (!answer.empty()) {
      set_kv(store, migration_key(symbol), "1");
      return answer;
    }
  }
  return migrate_legacy(store, owned_cache, request, idx, symbol);
}

std::string load_local_drawings(DrawingsStore& store, DrawingsCache& local_cache,
                                const DrawingsLoadRequest& request) {
  using namespace owned_loader_cpp;
  const long long idx = loader_owner_idx(request.owner_idx);
  const std::string symbol = normalize_drawings_symbol(request.symbol);
  if (symbol.empty()) return {};
  const std::string hit = cached(local_cache, idx, symbol);
  if (!hit.empty()) {
    if (request.db_primary && !payload_has_shapes(hit)) {
      // The owned restore is tried only if the owner has rows; the symbol-wide restore after it
      // needs no such check and may adopt drawings for an owner with none.
      if (owner_has_rows(store, symbol, idx)) {
        std::string restored = call_drawings_loader(request.restore_owned_from_db, idx, symbol);
        if (!restored.empty()) return restored;
      }
      std::string adopted = call_drawings_loader(request.restore_symbol_from_db, idx, symbol);
      if (!adopted.empty()) return adopted;
    }
    return hit;
  }
  // This lookup does not depend on `db_primary`. Empty text is not cached, so a later call asks
  // the store again.
  std::string stored = kv(store, drawing_state_key("local", idx, symbol));
  if (!stored.empty()) local_cache[{idx, symbol}] = stored;
  return stored;
}

}  // namespace vantrel
