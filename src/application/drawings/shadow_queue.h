#pragma once
// The records with which the drawings glue coalesces owned snapshots and
// hands them to its shadow writer.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "application/drawings/drawings_panel.h"
#include "application/drawings/persistence.h"

namespace vantrel {

struct ShadowQueueSnapshot {
  long long owner_idx = 0;
  std::string symbol;
  std::string payload_json;  // the empty envelope for an emptied owner
};

struct ShadowQueueTask {
  long long owner_idx = 0;
  std::string symbol;
  std::string timeframe = "M1";
  int sync_enabled = 1;
  std::string payload_json;

  std::tuple<long long, std::string, std::string, int, std::string> as_tuple() const {
    return {owner_idx, symbol, timeframe, sync_enabled, payload_json};
  }
};

// None for an empty symbol.
std::optional<ShadowQueueSnapshot> normalize_shadow_snapshot(const Json& owner_idx, std::string_view symbol,
                                                             std::string_view owned_json);
// Trimmed upper case; "M1" when the call fails or answers nothing.
std::string panel_timeframe(const DrawingsPanel* panel);
// 1 unless the panel answers off; a failing call gives 1.
int panel_sync_enabled(const DrawingsPanel* panel);
// One task per pending (owner, symbol) entry; owners without an open panel
// get "M1" and Sync Tools on.
std::vector<ShadowQueueTask> build_shadow_flush_tasks(const DrawingsCache& pending,
                                                      const DrawingsPanels& panels);

}  // namespace vantrel
