#pragma once
// One chart, or a saved layout plan, as a frozen activation plan: the grid,
// each slot's symbol, timeframe, chart id and sync-tools switch, and the
// app-state pairs the caller stores.
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr int WORKSPACE_MAX_SLOTS = 8;

struct PanelWorkspaceSpec {
  int slot = 0;
  int chart_id = 1;  // slot + 1
  std::string symbol{};
  std::string timeframe{};
  bool sync_tools_enabled = true;
};

struct WorkspaceActivationPlan {
  std::string mode{};  // "single" or "plan"
  std::optional<qint64> active_plan_id{};
  int rows = 1;
  int cols = 1;
  std::vector<PanelWorkspaceSpec> panels{};
  std::vector<std::pair<std::string, std::string>> store_state{};
  std::string first_symbol{};
};

// (rows, columns) of a layout code; one panel for any code not known.
std::pair<int, int> layout_slots(std::string_view layout_code);

// The value as text, trimmed and upper case, else the fallback so.
std::string normalized_symbol(const Json& value, std::string_view fallback = "");
// The same, falling back to "M1"; not checked against the timeframe table.
std::string normalized_timeframe(const Json& value, std::string_view fallback = "M1");
// The active symbols, else the defaults, else "BTCUSD"; blanks dropped,
// order and repeats kept.
std::vector<std::string> active_symbols_or_default(const std::vector<std::string>& active_symbols,
                                                   const std::vector<std::string>& default_symbols);

struct SingleWorkspaceRequest {
  Json symbol{};
  Json timeframe{};
  std::vector<std::string> active_symbols{};
  std::vector<std::string> default_symbols{};
  bool sync_tools_enabled = true;
};

struct PlanWorkspaceRequest {
  qint64 plan_id = 0;
  std::string layout_code{};
  // Slot to {symbol, tf}, the plan's saved charts.
  std::map<int, Json> saved_charts{};
  std::vector<std::string> active_symbols{};
  std::vector<std::string> default_symbols{};
  // A slot without an entry has sync tools on.
  std::map<int, bool> sync_tools_by_slot{};
};

WorkspaceActivationPlan single_workspace_activation_plan(const SingleWorkspaceRequest& request);
WorkspaceActivationPlan plan_workspace_activation_plan(const PlanWorkspaceRequest& request);

}  // namespace vantrel
