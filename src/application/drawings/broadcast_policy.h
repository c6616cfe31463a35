#pragma once
// What the panels of one symbol show: the synced payload merged from the
// owned payloads of its synced panels, who receives it, and how a panel
// that (re)loads its chart gets its drawings.
#include <QtGlobal>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/drawings/drawings_panel.h"
#include "application/drawings/persistence.h"

namespace vantrel {

using OwnedPayloads = std::vector<std::pair<long long, std::string>>;

struct SyncedDrawingsBroadcastPlan {
  std::string symbol;
  Json payload;  // what payload_json holds
  std::string payload_json;
  std::vector<long long> target_indices;
  OwnedPayloads owned_payloads;
};

struct PanelDrawingsApplyPlan {
  long long owner_idx = 0;
  std::string symbol;
  bool sync_enabled = true;
  std::string payload_json;  // the panel's own payload when Sync Tools is off
  bool should_apply_direct = false;
  bool should_broadcast = false;
};

std::vector<long long> synced_panel_indices(const DrawingsPanels& panels, std::string_view symbol);
OwnedPayloads synced_owned_payloads(const DrawingsPanels& panels, std::string_view symbol,
                                    const DrawingsLoader& load_owned);
// One shape per id, the last one winning in the place of the first.
Json compute_synced_drawings_payload(std::string_view symbol, const OwnedPayloads& owned_payloads,
                                     std::optional<qint64> timestamp_ms = std::nullopt,
                                     const ParsedDrawingsLookup& parsed_owned = {});
std::string compute_synced_drawings_js(std::string_view symbol, const OwnedPayloads& owned_payloads,
                                       std::optional<qint64> timestamp_ms = std::nullopt);
SyncedDrawingsBroadcastPlan build_synced_drawings_broadcast_plan(
    const DrawingsPanels& panels, std::string_view symbol, const DrawingsLoader& load_owned,
    const ParsedDrawingsLookup& parsed_owned = {});
std::optional<PanelDrawingsApplyPlan> build_panel_drawings_apply_plan(const DrawingsPanels& panels,
                                                                      const Json& owner_idx,
                                                                      const DrawingsLoader& load_owned);

}  // namespace vantrel
