// The chart views' side of money management's snapshots: drawing a
// position's snapshot on a chart and taking it off again.
#include <utility>

#include "charting/native/native_chart_view.h"
#include "ui/chart_panel.h"
#include "ui/main_window_money_management.h"

namespace vantrel {

bool MainWindowMoneyManagement::view_create_auto_rr(ChartPanel& panel, double entry, double stop, int candles,
                                                    const Json& meta, std::function<void(bool ok)> done) {
  charting::NativeChartView* view = panel.view();
  if (!view) return false;
  // The chart view cannot draw a snapshot yet: no call is made.
  (void)entry, (void)stop, (void)candles, (void)meta, (void)done;
  return false;
}

void MainWindowMoneyManagement::view_remove_auto_rr(ChartPanel& panel, const Json& meta) {
  charting::NativeChartView* view = panel.view();
  if (!view) return;
  (void)meta;
}

}  // namespace vantrel
