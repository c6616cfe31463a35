#include "charting/native/native_view_box.h"

#include <QGraphicsSceneWheelEvent>

#include "charting/native/native_chart_view.h"
#include "platform/plot/mouse_events.h"

namespace vantrel::charting {

NativeViewBox::NativeViewBox(NativeChartView* owner) : owner_(owner) {}

void NativeViewBox::mouseDragEvent(plot::MouseDragEvent& event) {
  if (owner_) owner_->mark_chart_interaction();
  plot::ViewBox::mouseDragEvent(event);
}

void NativeViewBox::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (!owner_ || event->delta() == 0) {
    plot::ViewBox::wheelEvent(event);
    return;
  }
  owner_->mark_chart_interaction();
  owner_->wheel_zoom_step(event->delta() > 0, mapSceneToView(event->scenePos()).x());
  event->accept();
}

}  // namespace vantrel::charting
