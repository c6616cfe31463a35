/*
 * Decides who gets a drag or a wheel step over the chart's data area. A drag runs through a fixed
 * list of checks and the first match settles it: blocked modes swallow it, running gestures and
 * movable items get it through ignore(), and the time axis and panning are carried out by the
 * owner view. Whatever is left falls to the base view box, which also handles everything once the
 * owner is gone. The order of the checks therefore sets their priority.
 */
#include "charting/native/native_view_box.h"

#include <QGraphicsSceneWheelEvent>
#include <QTimer>
#include <cmath>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "platform/plot/mouse_events.h"

namespace vantrel::charting {

NativeViewBox::NativeViewBox(NativeChartView* owner) : owner_(owner) {}

void NativeViewBox::mouseDragEvent(plot::MouseDragEvent& event) {
  if (!owner_) {
    plot::ViewBox::mouseDragEvent(event);
    return;
  }
  NativeChartView& v = *owner_;
  const QString mode = v.tool_mode();
  // No panning under a drawing tool, a draft or a price-axis drag.
  if (v.price_scale_drag_active() || v.drawing_editor().has_drawing_draft() ||
      (mode != "cursor" && mode != "pointer")) {
    event.accept();
    return;
  }
  if (v.drawing_tools().gesture_active() || v.trade_overlays().gesture_active()) {
    event.ignore();
    return;
  }
  // The press position is tested, not the current one, so a pan that wanders onto the time axis
  // stays a pan.
  if (v.time_axis_drag_active() || v.can_start_bottom_time_axis_drag(event.buttonDownScenePos())) {
    v.apply_bottom_time_axis_drag(event);
    event.accept();
    return;
  }
  if (v.drawing_editor().scene_hits_movable_drawing(event.buttonDownScenePos()) ||
      v.scene_hits_movable_trade_position(event.buttonDownScenePos()) ||
      v.trade_overlays().on_movable_line(event.buttonDownScenePos())) {
    event.ignore();
    return;
  }
  if (event.button() == Qt::LeftButton || event.button() == Qt::MiddleButton) {
    // The pan takes the step since the previous event, not the distance from the press, so
    // successive events add up to the whole drag.
    const QPointF d = event.scenePos() - event.lastScenePos();
    if (v.apply_view_box_pan_drag(d.x(), d.y())) {
      event.accept();
      return;
    }
  }
  plot::ViewBox::mouseDragEvent(event);
}

void NativeViewBox::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (!owner_) {
    plot::ViewBox::wheelEvent(event);
    return;
  }
  NativeChartView& v = *owner_;
  if (v.price_scale_drag_active() || v.drawing_editor().has_drawing_draft()) {
    event->accept();
    return;
  }
  const double delta = event->delta();
  // A zero delta has no direction and would otherwise count as a zoom out, because the test below
  // is delta > 0.
  if (std::fabs(delta) < 0.000001) {
    event->accept();
    return;
  }
  v.mark_chart_interaction();
  v.viewport().keyboard_zoom(delta > 0);
  // Each wheel step starts its own timer, and the idle check decides whether the interaction
  // really ends. The lambda holds a QPointer copy, which turns null if the view goes away.
  QTimer::singleShot(160, &v, [view = owner_] {
    if (view) view->clear_chart_interaction_if_idle();
  });
  event->accept();
}

}  // namespace vantrel::charting
