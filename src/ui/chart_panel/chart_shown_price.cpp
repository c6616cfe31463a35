/*
 * Takes the first non-null panel with the wanted id and returns its last price without the sign,
 * so a caller can read 0 as no price.
 */
#include "ui/chart_panel/chart_shown_price.h"

#include <cmath>

#include "ui/chart_panel/chart_panel.h"

namespace vantrel {

double chart_shown_price(const std::vector<ChartPanel*>& panels, int chart_id) {
  if (chart_id <= 0) return 0.0;
  for (const ChartPanel* panel : panels)
    if (panel && panel->chart_id() == chart_id) {
      const double price = std::fabs(panel->last_price());
      return std::isfinite(price) ? price : 0.0;
    }
  return 0.0;
}

}  // namespace vantrel
