#include "application/workspace/controller.h"

#include <algorithm>
#include <tuple>

#include "core/value_rules.h"

namespace vantrel {
namespace controller_cpp {

struct Layout {
  const char* code;
  int rows;
  int cols;
};

// In a grid code the first number counts columns, the second rows.
constexpr Layout kLayouts[] = {{"HC2", 1, 2}, {"HC3", 1, 3},     {"HC4", 1, 4},     {"VC2", 2, 1},
                               {"VC3", 3, 1}, {"GRID2X2", 2, 2}, {"GRID3X2", 2, 3}, {"GRID4X2", 2, 4}};

const Json kNoChart;

const Json& member(const Json& item, const char* key) {
  if (!item.is_object()) return kNoChart;
  auto it = item.find(key);
  return it == item.end() ? kNoChart : *it;
}

}  // namespace controller_cpp

std::pair<int, int> layout_slots(std::string_view layout_code) {
  const std::string code = to_upper(trim(layout_code));
  for (const auto& layout : controller_cpp::kLayouts)
    if (code == layout.code) return {layout.rows, layout.cols};
  return {1, 1};
}

std::string normalized_symbol(const Json& value, std::string_view fallback) {
  std::string symbol = to_upper(trim(to_text(value)));
  return symbol.empty() ? to_upper(trim(fallback)) : symbol;
}

std::string normalized_timeframe(const Json& value, std::string_view fallback) {
  std::string tf = normalized_symbol(value, fallback);
  return tf.empty() ? std::string("M1") : tf;
}

std::vector<std::string> active_symbols_or_default(const std::vector<std::string>& active_symbols,
                                                   const std::vector<std::string>& default_symbols) {
  for (const auto* list : {&active_symbols, &default_symbols}) {
    std::vector<std::string> symbols;
    for (const auto& s : *list) {
      std::string symbol = to_upper(trim(s));
      if (!symbol.empty()) symbols.push_back(std::move(symbol));
    }
    if (!symbols.empty()) return symbols;
  }
  return {"BTCUSD"};
}

WorkspaceActivationPlan single_workspace_activation_plan(const SingleWorkspaceRequest& request) {
  const auto symbols = active_symbols_or_default(request.active_symbols, request.default_symbols);
  PanelWorkspaceSpec panel;
  panel.symbol = normalized_symbol(request.symbol, symbols.front());
  panel.timeframe = normalized_timeframe(request.timeframe);
  panel.sync_tools_enabled = request.sync_tools_enabled;

  WorkspaceActivationPlan plan;
  plan.mode = "single";
  plan.store_state = {{"mode", "single"}, {"single_symbol", panel.symbol}, {"single_tf", panel.timeframe}};
  plan.first_symbol = panel.symbol;
  plan.panels.push_back(std::move(panel));
  return plan;
}

WorkspaceActivationPlan plan_workspace_activation_plan(const PlanWorkspaceRequest& request) {
  using controller_cpp::member;
  WorkspaceActivationPlan plan;
  plan.mode = "plan";
  plan.active_plan_id = request.plan_id;
  std::tie(plan.rows, plan.cols) = layout_slots(request.layout_code);
  const int slot_count = std::max(1, plan.rows * plan.cols);
  const auto symbols = active_symbols_or_default(request.active_symbols, request.default_symbols);
  for (int slot = 0; slot < slot_count; ++slot) {
    auto saved = request.saved_charts.find(slot);
    const Json& chart = saved == request.saved_charts.end() ? controller_cpp::kNoChart : saved->second;
    auto sync = request.sync_tools_by_slot.find(slot);
    PanelWorkspaceSpec panel;
    panel.slot = slot;
    panel.chart_id = slot + 1;
    panel.symbol = normalized_symbol(member(chart, "symbol"), symbols.front());
    panel.timeframe = normalized_timeframe(member(chart, "tf"));
    panel.sync_tools_enabled = sync == request.sync_tools_by_slot.end() ? true : sync->second;
    plan.panels.push_back(std::move(panel));
  }
  plan.store_state = {{"mode", "plan"}, {"last_plan_id", std::to_string(request.plan_id)}};
  plan.first_symbol = plan.panels.front().symbol;
  return plan;
}

}  // namespace vantrel
