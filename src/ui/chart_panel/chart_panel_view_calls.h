#pragma once
// The drawing tools, trade overlays and replay families extend the chart
// view with operations of their own as they are built. The panel reaches
// those through these calls, which forward to the view when it offers the
// operation and do nothing otherwise, the way the panel skips any step that
// cannot run.
#include "charting/native/native_chart_view.h"

namespace vantrel::chart_panel_view {

#define VANTREL_CHART_VIEW_CALL(name)                                      \
  template <class View, class... Args>                                     \
  void name(View* view, Args&&... args) {                                  \
    if constexpr (requires { view->name(std::forward<Args>(args)...); }) { \
      if (view) view->name(std::forward<Args>(args)...);                   \
    }                                                                      \
  }

VANTREL_CHART_VIEW_CALL(toggle_tools)
VANTREL_CHART_VIEW_CALL(clear_all_drawings)
VANTREL_CHART_VIEW_CALL(set_replay_controls_default_position)
VANTREL_CHART_VIEW_CALL(set_tools_panel_anchor)
VANTREL_CHART_VIEW_CALL(set_magic_trade_mode)
VANTREL_CHART_VIEW_CALL(set_parallel_trade_mode)
VANTREL_CHART_VIEW_CALL(clear_parallel_trade_draft)

#undef VANTREL_CHART_VIEW_CALL

}  // namespace vantrel::chart_panel_view
