/*
 * Supplies what plot items share: default refusal of drags and clicks, a hover flag, and the
 * conversions between item units and device pixels. Those conversions look up the scene, its first
 * view and the enclosing view box on each call, so their results hold just until the mapping
 * changes. Items that cache bounds built on them must rebuild in viewTransformChanged().
 */
#include "platform/plot/graphics_object.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QPaintDevice>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <cmath>

#include "platform/plot/mouse_events.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {

GraphicsObject::GraphicsObject(QGraphicsItem* parent) : QGraphicsObject(parent) {}

void GraphicsObject::mouseDragEvent(MouseDragEvent& event) {
  event.ignore();
}
void GraphicsObject::mouseClickEvent(MouseClickEvent& event) {
  event.ignore();
}

ViewBox* GraphicsObject::viewBox() const {
  // Starts at the parent, so an item that is itself a view box gets the one around it.
  for (QGraphicsItem* p = parentItem(); p; p = p->parentItem()) {
    if (auto* box = qobject_cast<ViewBox*>(p->toGraphicsObject())) return box;
  }
  return nullptr;
}

QTransform GraphicsObject::deviceTransformOrIdentity() const {
  if (QGraphicsScene* s = scene()) {
    const auto views = s->views();
    if (!views.isEmpty()) return views.first()->viewportTransform();
  }
  return {};
}

QRectF GraphicsObject::paintableRect(const QPainter* painter, const QStyleOptionGraphicsItem* option) const {
  QRectF r = option ? option->exposedRect : boundingRect();
  bool invertible = false;
  const QTransform fromDevice = painter->worldTransform().inverted(&invertible);
  // A singular painter transform cannot map the device back, so the cut to the device is skipped
  // then.
  if (invertible && painter->device()) {
    const QPaintDevice* d = painter->device();
    r &= fromDevice.mapRect(QRectF(0, 0, d->width(), d->height()));
  }
  if (ViewBox* box = viewBox()) r &= mapRectFromScene(box->sceneBoundingRect());
  return r;
}

void GraphicsObject::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  hovered_ = true;
  update();
  QGraphicsObject::hoverEnterEvent(event);
}

void GraphicsObject::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  hovered_ = false;
  update();
  QGraphicsObject::hoverLeaveEvent(event);
}

QSizeF GraphicsObject::pixelSize() const {
  bool ok = false;
  const QTransform inv = (sceneTransform() * deviceTransformOrIdentity()).inverted(&ok);
  // A collapsed mapping, such as zero scale on one axis, has no inverse; one unit per pixel keeps
  // callers' margins finite.
  if (!ok) return {1.0, 1.0};
  // Axis-aligned maps are the rule here; the lengths cover the general case.
  const double px = std::hypot(inv.m11(), inv.m12());
  const double py = std::hypot(inv.m21(), inv.m22());
  return {px, py};
}

}  // namespace vantrel::plot
