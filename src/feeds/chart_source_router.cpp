/*
 * Picks the chart source record for the selected account; each branch gives the same key, display
 * name and fallback false, so the account kind changes just the reason text.
 */
#include "feeds/chart_source_router.h"

#include "trading/account_selection.h"

namespace vantrel {

ChartSourceDecision default_chart_source_decision() {
  return {CHART_SOURCE_VANTREL_SERVER, "Vantrel", "vantrel catalog/live pipeline", false};
}

ChartSourceDecision decide_chart_source(const SelectedTradeAccount* selection, bool, bool) {
  // The account checks below dereference the selection, so null has to leave here.
  if (!selection) return default_chart_source_decision();
  const auto pinned = [](const char* reason) {
    return ChartSourceDecision{CHART_SOURCE_VANTREL_SERVER, "Vantrel", reason, false};
  };
  // The first match supplies the reason: an account both remote and demo gets this one.
  if (selection->is_remote() || selection->is_broker() || selection->is_local_meta())
    return pinned("chart source pinned to vantrel live pipeline for trading account");
  if (selection->is_ruvo()) return pinned("chart source pinned to vantrel live pipeline for manager account");
  if (selection->is_demo()) return pinned("chart source pinned to vantrel live pipeline for demo account");
  return default_chart_source_decision();
}

}  // namespace vantrel
