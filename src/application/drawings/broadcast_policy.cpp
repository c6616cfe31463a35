/*
 * Works out what the panels of one symbol should show and which of them receive it. The broadcast
 * plan picks the synced panels, loads each one's owned payload, merges them by shape id and writes
 * the union as text. The apply plan handles a single panel: it is either sent to such a broadcast
 * or given its own payload directly. Symbols are normalised on entry, and an empty one ends the
 * work before any loader runs.
 */
#include "application/drawings/broadcast_policy.h"

#include <unordered_map>

#include "application/drawings/event_orchestrator.h"
#include "application/drawings/payloads.h"
#include "core/clock.h"
#include "core/value_rules.h"

namespace vantrel {

// A panel's position in the list is the index returned, so the result is ascending and valid only
// for this same list.
std::vector<long long> synced_panel_indices(const DrawingsPanels& panels, std::string_view symbol) {
  const std::string sym = normalize_drawings_symbol(symbol);
  std::vector<long long> indices;
  if (sym.empty()) return indices;
  for (size_t i = 0; i < panels.size(); ++i) {
    if (panel_symbol(panels[i]) == sym && panel_sync_tools(panels[i]))
      indices.push_back(static_cast<long long>(i));
  }
  return indices;
}

OwnedPayloads synced_owned_payloads(const DrawingsPanels& panels, std::string_view symbol,
                                    const DrawingsLoader& load_owned) {
  OwnedPayloads out;
  const std::string sym = normalize_drawings_symbol(symbol);
  if (sym.empty() || !load_owned) return out;
  for (const long long idx : synced_panel_indices(panels, sym)) {
    out.emplace_back(idx, call_drawings_loader(load_owned, idx, sym));
  }
  return out;
}

// Merges in the order of owned_payloads, so a later owner replaces an earlier one's shape without
// moving it. With owner 0 holding a, b and owner 2 holding a, c, the result is a (from owner 2),
// b, c. Entries that are not objects or have no id are dropped.
Json compute_synced_drawings_payload(std::string_view symbol, const OwnedPayloads& owned_payloads,
                                     std::optional<qint64> timestamp_ms,
                                     const ParsedDrawingsLookup& parsed_owned) {
  // This early answer carries no "ts", unlike the merged one below.
  if (normalize_drawings_symbol(symbol).empty()) return Json{{"v", 2}, {"shapes", Json::array()}};
  Json shapes = Json::array();
  std::unordered_map<std::string, size_t> place;
  for (const auto& [owner, text] : owned_payloads) {
    Json payload = parsed_drawings_payload(parsed_owned, owner, text);
    for (Json& shape : payload["shapes"]) {
      if (!shape.is_object()) continue;
      ensure_shape_meta(shape, owner);
      const std::string id = shape_id(shape);
      if (id.empty()) continue;
      // shapes.size() is the index the shape gets if it is pushed next. For a known id emplace
      // changes nothing, and it->second still names the first position.
      const auto [it, fresh] = place.emplace(id, shapes.size());
      if (fresh) {
        shapes.push_back(std::move(shape));
      } else {
        shapes[it->second] = std::move(shape);
      }
    }
  }
  // A given timestamp is used even when it is 0; the clock is read only when none is given.
  return Json{{"v", 2},
              {"shapes", std::move(shapes)},
              {"ts", timestamp_ms ? *timestamp_ms : system_clock().wall_ms()}};
}

std::string compute_synced_drawings_js(std::string_view symbol, const OwnedPayloads& owned_payloads,
                                       std::optional<qint64> timestamp_ms) {
  if (normalize_drawings_symbol(symbol).empty()) return EMPTY_DRAWINGS_JSON;
  return dump_drawings_payload(compute_synced_drawings_payload(symbol, owned_payloads, timestamp_ms));
}

// Targets and owned payloads come from the same panel list. With an empty load_owned the targets
// are still listed while the merged shapes are empty.
SyncedDrawingsBroadcastPlan build_synced_drawings_broadcast_plan(const DrawingsPanels& panels,
                                                                 std::string_view symbol,
                                                                 const DrawingsLoader& load_owned,
                                                                 const ParsedDrawingsLookup& parsed_owned) {
  SyncedDrawingsBroadcastPlan plan;
  plan.symbol = normalize_drawings_symbol(symbol);
  if (plan.symbol.empty()) {
    plan.payload_json = EMPTY_DRAWINGS_JSON;
    plan.payload = parse_drawings_payload(plan.payload_json);
    return plan;
  }
  plan.target_indices = synced_panel_indices(panels, plan.symbol);
  plan.owned_payloads = synced_owned_payloads(panels, plan.symbol, load_owned);
  plan.payload =
      compute_synced_drawings_payload(plan.symbol, plan.owned_payloads, std::nullopt, parsed_owned);
  // The text is written from the merged payload, so that both fields describe the same shapes.
  plan.payload_json = dump_drawings_payload(plan.payload);
  // A union that could not be written is shown as the text says: empty.
  if (plan.payload_json == EMPTY_DRAWINGS_JSON) plan.payload = parse_drawings_payload(plan.payload_json);
  return plan;
}

// Gives nothing when the owner is not a whole number, lies outside the list or its panel has no
// symbol. Otherwise exactly one of should_broadcast and should_apply_direct is set.
std::optional<PanelDrawingsApplyPlan> build_panel_drawings_apply_plan(const DrawingsPanels& panels,
                                                                      const Json& owner_idx,
                                                                      const DrawingsLoader& load_owned) {
  const std::optional<long long> owner = to_whole_int(owner_idx);
  // The range is checked while the index is still signed; a negative value cast to size_t would
  // turn into a huge position.
  if (!owner || *owner < 0 || *owner >= static_cast<long long>(panels.size())) return std::nullopt;
  const DrawingsPanel* panel = panels[static_cast<size_t>(*owner)];
  PanelDrawingsApplyPlan plan;
  plan.owner_idx = *owner;
  plan.symbol = panel_symbol(panel);
  if (plan.symbol.empty()) return std::nullopt;
  plan.sync_enabled = panel_sync_tools(panel);
  const std::string own = call_drawings_loader(load_owned, plan.owner_idx, plan.symbol);
  if (plan.sync_enabled) {
    plan.should_broadcast = true;  // the load above filled the cache and ran the migration
  } else {
    // An owner with nothing stored gets the empty drawings document instead of an empty string.
    plan.payload_json = own.empty() ? std::string(EMPTY_DRAWINGS_JSON) : own;
    plan.should_apply_direct = true;
  }
  return plan;
}

}  // namespace vantrel
