// The closed trades of the history pass to the view's trade side, which
// draws them (the default side's ChartHistoryOverlays).
#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

void NativeChartView::set_history_trade_overlays(const Json& records) {
  trade_overlays_->set_history_trade_overlays(records);
}

void NativeChartView::refresh_history_trade_overlays() {
  trade_overlays_->refresh_history_trade_overlays();
}

void NativeChartView::clear_history_trade_overlays() {
  trade_overlays_->clear_history_trade_overlays();
}

}  // namespace vantrel::charting
