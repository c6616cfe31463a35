#pragma once
// Which pipeline serves the charts for the selected trade account. Every
// account kind today charts from the Vantrel data servers; the decision
// record says why, for the chart diagnostics.
#include <string>

namespace vantrel {

struct SelectedTradeAccount;

inline constexpr const char* CHART_SOURCE_VANTREL_SERVER = "vantrel_server";
inline constexpr const char* CHART_SOURCE_REMOTE_TERMINAL = "remote_terminal";
inline constexpr const char* CHART_SOURCE_MANAGER_TERMINAL = "manager_terminal";

struct ChartSourceDecision {
  std::string key;
  std::string display;
  std::string reason;
  bool fallback = false;

  bool operator==(const ChartSourceDecision&) const = default;
};

// "vantrel_server", "Vantrel", "vantrel catalog/live pipeline".
ChartSourceDecision default_chart_source_decision();

// No selection counts as the data-only selection. The two flags are taken
// and change nothing.
ChartSourceDecision decide_chart_source(const SelectedTradeAccount* selection, bool proxy_connected = false,
                                        bool manager_connected = false);

}  // namespace vantrel
