#pragma once
// The Trade History's closed trades on the charts: the "Show history on
// chart" switch, and the redraw that hands every chart panel the records
// of its own symbol's trades (the view draws them). While the user drags on
// a chart the redraw waits on the window redraw's 30 ms queue. The switch
// is not saved: every start begins unchecked. GUI thread only.
#include <optional>

#include "core/json.h"

namespace vantrel {

class TradeHistoryDock;
class TradeHistoryFeature;

class TradeHistoryOverlays {
 public:
  TradeHistoryOverlays(TradeHistoryFeature& feature, TradeHistoryDock& history);
  ~TradeHistoryOverlays();
  TradeHistoryOverlays(const TradeHistoryOverlays&) = delete;
  TradeHistoryOverlays& operator=(const TradeHistoryOverlays&) = delete;

  bool enabled() const { return enabled_; }
  // Every chart's list again (cleared when off; deferred during a chart drag).
  void _refresh_trade_history_chart_overlays();
  void _clear_trade_history_chart_overlays();
  void _on_trade_history_show_on_chart_toggled(bool checked);
  // The monitored account's broker offset in seconds, 0 when none is known.
  long long broker_offset_seconds() const;
  // How many times the charts' lists were handed out since the start.
  int refreshes() const { return refreshes_; }

 private:
  TradeHistoryFeature& feature_;
  TradeHistoryDock& history_;
  bool enabled_ = false;
  int refreshes_ = 0;
};

}  // namespace vantrel
