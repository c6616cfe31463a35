#pragma once
// Stands where the Trade History feature's refresh, chart overlays and
// window redraw answer, for tests of what the dock and the others ask of them.
#include <functional>
#include <string>

#include "ui/history/trade_history_feature.h"

namespace vantrel {

class TradeHistoryFeatureTestAccess {
 public:
  struct StandIn {
    std::function<bool()> inflight;
    std::function<void(bool force, const std::string& source)> refresh;
    std::function<void(const std::string& reason, int delay_ms)> schedule_refresh;
    std::function<bool()> overlays_shown;
    std::function<void()> refresh_overlays;
  };
  static void stand_in(TradeHistoryFeature& feature, StandIn stand_in) {
    feature.stand_in_ = {std::move(stand_in.inflight), std::move(stand_in.refresh),
                         std::move(stand_in.schedule_refresh), std::move(stand_in.overlays_shown),
                         std::move(stand_in.refresh_overlays), feature.stand_in_.redraw_window};
  }
  // The dock's redraw requests go here instead of the window's redraw.
  static void stand_in_redraw(TradeHistoryFeature& feature, std::function<void(bool allow_defer)> redraw) {
    feature.stand_in_.redraw_window = std::move(redraw);
  }
};

}  // namespace vantrel
