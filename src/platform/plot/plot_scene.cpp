/*
 * Runs a small state machine beside Qt's own mouse handling. A press that leaves a mouse grabber
 * stays with Qt; any other press collects the items under the pointer as candidates. Enough
 * movement turns it into a drag, offered to the candidates until one accepts, and a release before
 * that turns it into a click. Candidates are held through guarded pointers, because an item may be
 * deleted while the button is down.
 */
#include "platform/plot/plot_scene.h"

#include <QGraphicsSceneMouseEvent>
#include <QGraphicsView>
#include <QLineF>

#include "platform/plot/graphics_object.h"

namespace vantrel::plot {
namespace plot_scene_cpp {

MouseEventPoint pointOf(const QGraphicsSceneMouseEvent* event) {
  return {event->scenePos(), QPointF(event->screenPos())};
}

}  // namespace plot_scene_cpp

PlotScene::PlotScene(QObject* parent) : QGraphicsScene(parent) {
  // Items move on every pan; a spatial index would be rebuilt all the time.
  setItemIndexMethod(NoIndex);
}

QList<GraphicsObject*> PlotScene::itemsForButton(QPointF scenePos, Qt::MouseButton button) const {
  QTransform device;
  // The hit test needs the view's transform to place items that ignore transformations, such as
  // the region handles. The first view stands for all, and without a view the identity is used.
  if (!views().isEmpty()) device = views().first()->viewportTransform();
  QList<GraphicsObject*> out;
  const auto under = items(scenePos, Qt::IntersectsItemShape, Qt::DescendingOrder, device);
  for (QGraphicsItem* item : under) {
    auto* object = qobject_cast<GraphicsObject*>(item->toGraphicsObject());
    if (!object || !object->isVisible() || !object->isEnabled()) continue;
    if (!(object->acceptedMouseButtons() & button)) continue;
    out.append(object);
  }
  return out;
}

void PlotScene::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsScene::mousePressEvent(event);
  if (mouseGrabberItem()) {
    press_ = Press::None;  // a Qt item took it the usual way
    return;
  }
  press_ = Press::Pending;
  button_ = event->button();
  down_ = last_ = plot_scene_cpp::pointOf(event);
  drag_.clear();
  candidates_.clear();
  // The list is fixed at press time, so the drag or click goes to the items under the press point
  // even if the pointer has moved a little since.
  for (GraphicsObject* object : itemsForButton(event->scenePos(), button_)) candidates_.append(object);
  event->accept();
}

void PlotScene::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  Q_EMIT sigMouseMoved(event->scenePos());
  QGraphicsScene::mouseMoveEvent(event);
  if (mouseGrabberItem() || press_ == Press::None) return;
  if (!(event->buttons() & button_)) {
    // The release went elsewhere (outside the window): end the gesture here.
    if (press_ == Press::Dragging) sendDrag(event, true);
    press_ = Press::None;
    drag_.clear();
    candidates_.clear();
    return;
  }
  if (press_ == Press::Pending) {
    // Measured on screen, so zoom has no influence. A move of 3 right and 2 down is about 3.6
    // pixels and still waits; 3 and 3 is about 4.2 and starts the drag.
    if (QLineF(down_.screen, QPointF(event->screenPos())).length() < kDragDistancePx) return;
    press_ = Press::Dragging;
    // The press point serves as both the first and the last point, so the distance covered before
    // the threshold is still part of the drag.
    MouseDragEvent start(button_, event->buttons(), event->modifiers(), down_, down_,
                         plot_scene_cpp::pointOf(event), true, false);
    for (const auto& candidate : std::as_const(candidates_)) {
      if (!candidate) continue;
      start.setCurrentItem(candidate.data());
      // Cleared before each offer, so an item has to accept explicitly to get the drag.
      start.ignore();
      candidate->mouseDragEvent(start);
      if (start.isAccepted()) {
        drag_ = candidate;
        break;
      }
    }
    // If nobody accepted, drag_ stays null but the state remains Dragging: later moves reach no
    // item and the release does not count as a click.
    last_ = plot_scene_cpp::pointOf(event);
    event->accept();
    return;
  }
  if (press_ == Press::Dragging) {
    sendDrag(event, false);
    event->accept();
  }
}

void PlotScene::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  // Read before the base class runs, because its release handling can let go of the grabber.
  const bool nativeGrab = mouseGrabberItem() != nullptr;
  QGraphicsScene::mouseReleaseEvent(event);
  if (nativeGrab || event->button() != button_) return;
  const Press state = press_;
  // Reset before the item handlers run, so one that re-enters the scene's event handling finds no
  // gesture in progress.
  press_ = Press::None;
  if (state == Press::Dragging) {
    sendDrag(event, true);
  } else if (state == Press::Pending) {
    sendClick(event, false);
  }
  drag_.clear();
  candidates_.clear();
  event->accept();
}

void PlotScene::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  QGraphicsScene::mouseDoubleClickEvent(event);
  if (mouseGrabberItem()) {
    press_ = Press::None;
    return;
  }
  button_ = event->button();
  down_ = last_ = plot_scene_cpp::pointOf(event);
  candidates_.clear();
  for (GraphicsObject* object : itemsForButton(event->scenePos(), button_)) candidates_.append(object);
  sendClick(event, true);
  // The release that follows a double click is not another click.
  press_ = Press::Done;
  event->accept();
}

void PlotScene::sendDrag(QGraphicsSceneMouseEvent* event, bool finish) {
  const MouseEventPoint now = plot_scene_cpp::pointOf(event);
  if (drag_) {
    MouseDragEvent ev(button_, event->buttons(), event->modifiers(), down_, last_, now, false, finish);
    ev.setCurrentItem(drag_.data());
    // The item already owns the drag, so the event starts out accepted and the answer is not read
    // back.
    ev.accept();
    drag_->mouseDragEvent(ev);
  }
  last_ = now;
}

void PlotScene::sendClick(QGraphicsSceneMouseEvent* event, bool doubleClick) {
  MouseClickEvent click(button_, event->buttons(), event->modifiers(), plot_scene_cpp::pointOf(event),
                        doubleClick);
  for (const auto& candidate : std::as_const(candidates_)) {
    if (!candidate) continue;
    click.setCurrentItem(candidate.data());
    candidate->mouseClickEvent(click);
    if (click.isAccepted()) break;
  }
  // Slots get scene coordinates from pos(). The event lives on the stack, so they must not keep
  // the pointer after returning.
  click.setCurrentItem(nullptr);
  Q_EMIT sigMouseClicked(&click);
}

GraphicsObject* PlotScene::dragItem() const {
  return drag_.data();
}

}  // namespace vantrel::plot
