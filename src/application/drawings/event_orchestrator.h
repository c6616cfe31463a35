#pragma once
// From one panel's `drawings_changed` to the owners to rewrite: each
// owner's new shapes and the ids it lost, whether automatic risk-reward
// snapshots were involved and whether the symbol is broadcast.
#include <QtGlobal>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/drawings/drawings_panel.h"
#include "application/drawings/persistence.h"

namespace vantrel {

struct DrawingOwnerPersistPlan {
  long long owner_idx = 0;
  Json shapes = Json::array();
  std::vector<std::string> removed_ids;
  bool should_record_deleted = false;
};

struct PanelDrawingsEventPlan {
  long long source_idx = 0;
  std::string symbol;
  std::string timeframe;
  Json payload;
  std::string payload_json;
  std::optional<qint64> timestamp_ms;
  std::vector<DrawingOwnerPersistPlan> persist_plans;
  bool force_auto_rr_flush = false;
  bool should_notify_trade_rays = true;
  bool should_broadcast = false;
};

struct PanelDrawingsEvent {
  DrawingsPanels panels;
  Json source_idx = 0;
  std::string symbol;
  std::string timeframe;
  std::string state_json;
  Json last_symbol_timestamp_ms = 0;
  DrawingsLoader load_owned;
  ParsedDrawingsLookup parsed_owned;  // optional
  // Whether the plan writes out `payload_json`; a caller that never reads it
  // saves writing the whole report again.
  bool wants_payload_text = true;
  bool suppress_undo_recording = false;
  AutoRrTest is_auto_rr_shape;
  // The trade account the panels show: an owner's automatic snapshots of
  // other accounts are hidden from the panels, so their absence from an
  // emitted payload is no deletion.
  std::string active_account_key;
};

// Null when the event is to be ignored (no panels, a source outside them,
// no symbol, or a payload older than the last broadcast).
std::optional<PanelDrawingsEventPlan> build_panel_drawings_event_plan(const PanelDrawingsEvent& event);

std::vector<std::string> shape_ids(const Json& shapes);
std::vector<std::string> removed_shape_ids(const Json& previous, const Json& current);
bool shapes_include_auto_rr(const Json& shapes, const AutoRrTest& is_auto_rr_shape);
bool removed_shapes_include_auto_rr(const Json& previous, const std::vector<std::string>& removed_ids,
                                    const AutoRrTest& is_auto_rr_shape);
std::set<long long> owners_to_ensure_for_payload(const DrawingsPanels& panels, long long source_idx,
                                                 std::string_view symbol);

// The panel's symbol trimmed and upper case; empty when the call fails.
std::string panel_symbol(const DrawingsPanel* panel);
// The panel's Sync Tools switch; `on_failure` when the call fails.
bool panel_sync_tools(const DrawingsPanel* panel, bool on_failure = true);

}  // namespace vantrel
