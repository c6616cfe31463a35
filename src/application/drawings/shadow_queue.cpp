/*
 * Turns pending owned snapshots into self-contained write tasks. build_shadow_flush_tasks walks
 * the pending cache, passes entries through normalize_shadow_snapshot, and adds the timeframe and
 * sync flag read from the owner's panel at that moment. The cache is only read, so clearing it is
 * left to the caller.
 */
#include "application/drawings/shadow_queue.h"

#include "application/drawings/event_orchestrator.h"
#include "application/drawings/payloads.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

std::optional<ShadowQueueSnapshot> normalize_shadow_snapshot(const Json& owner_idx, std::string_view symbol,
                                                             std::string_view owned_json) {
  ShadowQueueSnapshot snapshot;
  snapshot.symbol = normalize_drawings_symbol(symbol);
  if (snapshot.symbol.empty()) return std::nullopt;
  snapshot.owner_idx = normalize_owner_idx(owner_idx);
  // Empty text becomes the empty envelope, so an owner whose drawings were removed still yields a
  // task instead of being skipped.
  snapshot.payload_json = owned_json.empty() ? std::string(EMPTY_DRAWINGS_JSON) : std::string(owned_json);
  return snapshot;
}

std::string panel_timeframe(const DrawingsPanel* panel) {
  if (!panel) return "M1";
  auto r = capture("panel timeframe", [&] { return panel->timeframe(); });
  // A failed call and a blank answer both end as empty text, so one fallback covers them.
  std::string tf = r.ok ? to_upper(trim(r.data)) : std::string();
  return tf.empty() ? "M1" : tf;
}

int panel_sync_enabled(const DrawingsPanel* panel) {
  return panel_sync_tools(panel, true) ? 1 : 0;
}

std::vector<ShadowQueueTask> build_shadow_flush_tasks(const DrawingsCache& pending,
                                                      const DrawingsPanels& panels) {
  std::vector<ShadowQueueTask> tasks;
  for (const auto& [key, text] : pending) {
    const auto snapshot = normalize_shadow_snapshot(key.first, key.second, text);
    if (!snapshot) continue;
    ShadowQueueTask task;
    task.owner_idx = snapshot->owner_idx;
    task.symbol = snapshot->symbol;
    task.payload_json = snapshot->payload_json;
    // Only the upper bound needs a test, as normalize_owner_idx yields no negative index. With two
    // panels, owner 2 keeps the task's defaults.
    if (task.owner_idx < static_cast<long long>(panels.size())) {
      const DrawingsPanel* panel = panels[static_cast<size_t>(task.owner_idx)];
      task.timeframe = panel_timeframe(panel);
      task.sync_enabled = panel_sync_enabled(panel);
    }
    tasks.push_back(std::move(task));
  }
  return tasks;
}

}  // namespace vantrel
