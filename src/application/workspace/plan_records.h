#pragma once
// The stored layout plans as the replay dialog lists them, and the replay
// plans kept as one JSON array under "reply_plans", read into typed
// records. Pure: no widgets, no store.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

inline constexpr const char* REPLY_PLANS_KEY = "reply_plans";

// A stored layout plan: its whole-number id, trimmed name and trimmed,
// upper-cased layout code.
struct LayoutPlanEntry {
  long long id = 0;
  std::string name;
  std::string code;
};

// The store's plan maps that carry a whole-number id, in the store's order.
std::vector<LayoutPlanEntry> layout_plan_entries(const std::vector<Json>& plans);
// "<name> (<code>)", "Plan <id>" standing in for an empty name.
std::string layout_plan_entry_text(const LayoutPlanEntry& plan);

// Charts of a layout code (upper-cased first); 3 for any code not offered.
int reply_chart_count(std::string_view layout_code);

struct ReplyPlanStart {
  std::string mode;  // as stored; an unlisted one reads as "days_before"
  long long n = 1;   // 1 when missing, 0 or unreadable
  std::string datetime;
};

struct ReplyPlanChart {
  std::string symbol;  // trimmed, upper case
  std::string tf;      // trimmed, upper case, "M1" when empty
};

struct ReplyPlanRecord {
  long long id = 0;
  std::string name;
  long long updated_at = 0;
  long long chart_count = 0;  // 0: missing, 0 or unreadable
  std::optional<long long> kelm_plan_id;
  std::string kelm_layout_code;  // trimmed, upper case
  std::vector<ReplyPlanChart> charts;
  ReplyPlanStart start;
};

// The stored text's object entries; text that is not JSON or not an array
// gives none.
std::vector<Json> read_reply_plans(std::string_view text);
// A record's whole-number id (also as text), else none.
std::optional<long long> reply_plan_id(const Json& record);
// 1 more than the largest whole-number id; ids that are not numbers are skipped.
long long reply_plan_next_id(const std::vector<Json>& plans);
// None for a record whose id is not a whole number.
std::optional<ReplyPlanRecord> read_reply_plan(const Json& record);
ReplyPlanStart read_reply_plan_start(const Json& start);
// How the table shows a start: "All server data", "From …", "<n> day(s) before", …
std::string reply_start_text(const ReplyPlanStart& start);
// The layout plan a stored plan is shown with: its own id, else the first of
// its layout code, else the first of its chart count (3 when unset); none
// when nothing matches.
std::optional<std::size_t> reply_plan_layout_entry(const std::vector<LayoutPlanEntry>& plans,
                                                   const ReplyPlanRecord& record);

}  // namespace vantrel
