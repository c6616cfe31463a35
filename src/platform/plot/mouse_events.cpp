/*
 * Keeps the scene and screen points as they were given and converts a scene point only when asked,
 * through whichever item is current at that moment. One event can therefore be offered to several
 * items in turn, with the current item changed between offers, and each of them reads positions in
 * its own coordinates.
 */
#include "platform/plot/mouse_events.h"

#include <QGraphicsItem>

namespace vantrel::plot {

MouseDragEvent::MouseDragEvent(Qt::MouseButton button, Qt::MouseButtons buttons,
                               Qt::KeyboardModifiers modifiers, MouseEventPoint buttonDown,
                               MouseEventPoint last, MouseEventPoint current, bool start, bool finish)
    : button_(button),
      buttons_(buttons),
      modifiers_(modifiers),
      down_(buttonDown),
      last_(last),
      current_(current),
      start_(start),
      finish_(finish) {}

QPointF MouseDragEvent::map(QPointF scene) const {
  return item_ ? item_->mapFromScene(scene) : scene;
}
QPointF MouseDragEvent::buttonDownPos() const {
  return map(down_.scene);
}
QPointF MouseDragEvent::pos() const {
  return map(current_.scene);
}
QPointF MouseDragEvent::lastPos() const {
  return map(last_.scene);
}

MouseClickEvent::MouseClickEvent(Qt::MouseButton button, Qt::MouseButtons buttons,
                                 Qt::KeyboardModifiers modifiers, MouseEventPoint point, bool doubleClick)
    : button_(button), buttons_(buttons), modifiers_(modifiers), point_(point), double_(doubleClick) {}

// Once the scene has set the current item back to null, just before it emits sigMouseClicked, this
// gives the same point as scenePos().
QPointF MouseClickEvent::pos() const {
  return item_ ? item_->mapFromScene(point_.scene) : point_.scene;
}

}  // namespace vantrel::plot
