// The chart views' side of money management's snapshots: drawing a
// position's snapshot on a chart and taking it off again.
#include <utility>

#include "charting/native/native_chart_view.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/money_management/money_management.h"

namespace vantrel {

bool MoneyManagement::view_create_auto_rr(ChartPanel& panel, double entry, double stop, int candles,
                                                    const Json& meta, std::function<void(bool ok)> done) {
  charting::NativeChartView* view = panel.view();
  if (!view) return false;
  view->auto_rr().create(entry, stop, candles, meta, std::move(done));
  return true;
}

void MoneyManagement::view_remove_auto_rr(ChartPanel& panel, const Json& meta) {
  if (charting::NativeChartView* view = panel.view()) view->auto_rr().remove(meta);
}

}  // namespace vantrel
