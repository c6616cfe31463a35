#pragma once
// Base of the layer's items: a graphics object that the scene offers drags
// and clicks to, and that its view box tells when the view-to-screen mapping
// changes (pan, zoom, resize).
#include <QGraphicsObject>

#include "platform/plot/plot_types.h"

namespace vantrel::plot {

class GraphicsObject : public QGraphicsObject {
  Q_OBJECT
 public:
  explicit GraphicsObject(QGraphicsItem* parent = nullptr);

  // Offered by the scene once a press has moved past the drag distance; an
  // item that accepts the start event receives the rest of the drag.
  virtual void mouseDragEvent(MouseDragEvent& event);
  // Offered on a release without a drag, and on a double click.
  virtual void mouseClickEvent(MouseClickEvent& event);
  // Called by the view box after every change of its range or size.
  virtual void viewTransformChanged() {}

  // The view box whose data area holds this item, or none.
  ViewBox* viewBox() const;
  // Size of one device pixel in this item's coordinates (absolute values).
  QSizeF pixelSize() const;
  // The scene's first view, whose transform decides device pixels.
  QTransform deviceTransformOrIdentity() const;
  // The part of this item's coordinates that a paint can show: the exposed
  // rectangle cut to the painter's device and to the view box's data area.
  // Qt hands out the whole bounding rectangle as exposed when it renders
  // outside a normal repaint, so items that draw a range of data use this.
  QRectF paintableRect(const QPainter* painter, const QStyleOptionGraphicsItem* option) const;

  // Whether the pointer is over the item (for items that take hover events).
  bool isHovered() const { return hovered_; }

 protected:
  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void clearHovered() { hovered_ = false; }

 private:
  bool hovered_ = false;
};

}  // namespace vantrel::plot
