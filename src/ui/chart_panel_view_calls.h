#pragma once
// The chart view grows its operations one family at a time. The panel
// reaches the ones it needs through these calls, which forward to the view
// when it offers the operation and do nothing otherwise, the way the panel
// skips any step that cannot run.
#include "charting/native/native_chart_view.h"

namespace vantrel::chart_panel_view {

#define VANTREL_CHART_VIEW_CALL(name)                                      \
  template <class View, class... Args>                                     \
  void name(View* view, Args&&... args) {                                  \
    if constexpr (requires { view->name(std::forward<Args>(args)...); }) { \
      if (view) view->name(std::forward<Args>(args)...);                   \
    }                                                                      \
  }

VANTREL_CHART_VIEW_CALL(update_candles_live_tail)
VANTREL_CHART_VIEW_CALL(update_candles_batch)
VANTREL_CHART_VIEW_CALL(set_price_scale_visible)
VANTREL_CHART_VIEW_CALL(apply_display_settings)
VANTREL_CHART_VIEW_CALL(set_sessions_config)
VANTREL_CHART_VIEW_CALL(set_viewport_contract)
VANTREL_CHART_VIEW_CALL(reset_view_to_chart_end)
VANTREL_CHART_VIEW_CALL(toggle_tools)
VANTREL_CHART_VIEW_CALL(clear_all_drawings)
VANTREL_CHART_VIEW_CALL(set_last_price_countdown_text)
VANTREL_CHART_VIEW_CALL(set_replay_controls_default_position)
VANTREL_CHART_VIEW_CALL(set_tools_panel_anchor)
VANTREL_CHART_VIEW_CALL(set_magic_trade_mode)
VANTREL_CHART_VIEW_CALL(set_parallel_trade_mode)
VANTREL_CHART_VIEW_CALL(clear_parallel_trade_draft)

#undef VANTREL_CHART_VIEW_CALL

}  // namespace vantrel::chart_panel_view
