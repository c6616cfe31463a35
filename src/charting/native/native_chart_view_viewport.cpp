// The view's window operations, forwarded to its viewport, and the price
// scale gesture's pan switch.
#include <QTimer>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

void NativeChartView::reset_view_to_chart_end(int visible_bars, int right_margin_bars) {
  lazy_.suspend_temporarily(700);
  // Without a window the view keeps its current range, but the price scale state is still reset
  // below.
  if (const auto w = viewport_.chart_end_window(visible_bars, right_margin_bars))
    _set_view_window(w->left, w->right, w->first, w->last);
  _reset_price_scale_gesture();
}

void NativeChartView::reset_view_to_chart_start(int visible_bars, int right_margin_bars) {
  lazy_.suspend_temporarily(700);
  if (const auto w = viewport_.chart_start_window(visible_bars, right_margin_bars))
    _set_view_window(w->left, w->right, w->first, w->last);
  _reset_price_scale_gesture();
}

void NativeChartView::reset_view_to_first_zoom120() {
  if (const auto w = viewport_.first_zoom120_window()) _set_view_window(w->left, w->right, w->first, w->last);
  _reset_price_scale_gesture();
}

// Stores the unlock flag and derives the mouse axes from it. In "pointer" mode with no draft and
// no price scale drag, false gives (true, false), a horizontal drag only; under a drawing tool
// both axes are off even when the flag is true.
void NativeChartView::_set_vertical_pan_enabled(bool enabled) {
  vertical_pan_unlocked_ = enabled;
  const bool pan_mode = tool_mode_ == "cursor" || tool_mode_ == "pointer";
  const bool drag_allowed = pan_mode && !drawings_->has_drawing_draft() && !price_scale_drag_active_;
  scene_.plot()->viewBox()->setMouseEnabled(drag_allowed, drag_allowed && enabled);
}

void NativeChartView::_reset_price_scale_gesture() {
  _set_vertical_pan_enabled(false);
  price_scale_drag_active_ = false;
  viewport_.set_manual_y_zoom_locked(false);
  viewport_.reset_auto_fit_tracking();
  trade_overlays_->refresh_trade_cursor();
  // The fit waits for the next turn of the event loop, so it runs after the caller has finished.
  // Passing this as context drops the call if the view is destroyed first, and disposed_ covers a
  // view that is disposed but still exists.
  QTimer::singleShot(0, this, [this] {
    if (!disposed_) viewport_.maybe_autofit_visible_y(true);
  });
}

}  // namespace vantrel::charting
