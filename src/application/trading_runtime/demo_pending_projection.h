#pragma once
// Joins the window's chart-side pending-order states of one demo account
// (client tags, charts, chart trade types, drafts) with the account's
// current pending orders at the demo broker: the new set of states, the
// rows of the Pendings table and the client tags whose chart lines stay.
// Pure, with no Qt, so it builds into the core library.
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

struct DemoPendingProjection {
  Json states = Json::object();      // client tag -> state: drafts, then one placed state per live order
  Json live_orders = Json::array();  // sorted by symbol, ticket, client tag
  std::set<std::string> keep_tags;
};

struct DemoPendingProjectionInput {
  Json existing_states;  // client tag -> state, or null
  Json pending_orders;   // order rows, or null
  std::optional<std::string> account_key;
  // The charts that show an upper-case symbol, in panel order.
  std::function<std::vector<long long>(const std::string& symbol)> chart_ids_for_symbol;
  long long now_ms = 0;
};

DemoPendingProjection build_demo_pending_projection(const DemoPendingProjectionInput& input);

}  // namespace vantrel
