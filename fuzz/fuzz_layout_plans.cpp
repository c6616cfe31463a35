// The stored layout plans as their readers take them: the store's plan maps
// ("plans"), one plan's saved charts by slot ("charts") and a replay plan
// ("reply") shown with one of them. Every listed plan has a text and a chart
// count; its workspace has one panel per slot, each with a symbol and a
// timeframe.
#include <charconv>

#include "application/workspace/controller.h"
#include "application/workspace/plan_records.h"
#include "core/value_rules.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_layout_plans) {
  using namespace vantrel;
  const std::optional<Json> input = parse_json(fuzz::text_of(data, size));
  if (!input) return 0;
  std::vector<Json> plans;
  if (const Json& stored = json_member(*input, "plans"); stored.is_array())
    plans.assign(stored.begin(), stored.end());
  const std::vector<LayoutPlanEntry> entries = layout_plan_entries(plans);
  fuzz::check(entries.size() <= plans.size());
  for (const LayoutPlanEntry& entry : entries) {
    fuzz::check(!layout_plan_entry_text(entry).empty());
    const int charts = reply_chart_count(entry.code);
    fuzz::check(charts >= 1 && charts <= 8);
  }
  if (const std::optional<ReplyPlanRecord> reply = read_reply_plan(json_member(*input, "reply"))) {
    const std::optional<std::size_t> shown = reply_plan_layout_entry(entries, *reply);
    fuzz::check(!shown || *shown < entries.size());
  }

  PlanWorkspaceRequest request;
  if (!plans.empty()) request.layout_code = to_text(json_member(plans.front(), "layout_code"));
  if (const Json& charts = json_member(*input, "charts"); charts.is_object()) {
    for (auto it = charts.begin(); it != charts.end(); ++it) {
      int slot = 0;
      const std::string& key = it.key();
      if (std::from_chars(key.data(), key.data() + key.size(), slot).ec == std::errc())
        request.saved_charts[slot] = *it;
    }
  }
  if (const Json& active = json_member(*input, "active"); active.is_array())
    for (const Json& symbol : active) request.active_symbols.push_back(to_text(symbol));
  request.default_symbols = {"XAUUSD", "EURUSD"};
  const WorkspaceActivationPlan plan = plan_workspace_activation_plan(request);
  fuzz::check(plan.rows >= 1 && plan.cols >= 1 && plan.rows * plan.cols <= WORKSPACE_MAX_SLOTS);
  fuzz::check(static_cast<int>(plan.panels.size()) == plan.rows * plan.cols);
  for (const PanelWorkspaceSpec& panel : plan.panels) {
    fuzz::check(!panel.symbol.empty() && !panel.timeframe.empty());
    fuzz::check(panel.chart_id == panel.slot + 1);
  }
  return 0;
}
