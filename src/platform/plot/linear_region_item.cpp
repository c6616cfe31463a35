/*
 * Fills the band between two child lines, whose values are the sole record of the region. A
 * dragged line signals its move, which rebuilds the cached rectangle and announces the new region.
 * Dragging the band or calling setRegion() moves both lines with their signals blocked, then takes
 * that same step once.
 */
#include "platform/plot/linear_region_item.h"

#include <QGraphicsSceneEvent>
#include <QPainter>
#include <algorithm>

#include "platform/plot/infinite_line.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {

LinearRegionItem::LinearRegionItem(double from, double to, const QBrush& brush, bool movable,
                                   QGraphicsItem* parent)
    : GraphicsObject(parent),
      lines_{new InfiniteLine(from, Qt::Vertical, QPen(), movable, this),
             new InfiniteLine(to, Qt::Vertical, QPen(), movable, this)},
      brush_(brush) {
  for (InfiniteLine* line : lines_) {
    connect(line, &InfiniteLine::sigPositionChanged, this, [this] { lineMoved(); });
    connect(line, &InfiniteLine::sigPositionChangeFinished, this,
            [this] { Q_EMIT sigRegionChangeFinished(this); });
  }
  setMovable(movable);
  updateBounds();
}

std::array<double, 2> LinearRegionItem::region() const {
  const double a = lines_[0]->value(), b = lines_[1]->value();
  // Lines may be dragged past one another, so neither index is tied to the lower end.
  return {std::min(a, b), std::max(a, b)};
}

void LinearRegionItem::setRegion(double from, double to) {
  // Unblocked, the two moves would announce two regions, the first with one new end and one old.
  // Other listeners on the lines miss these moves as well.
  const QSignalBlocker b0(lines_[0]), b1(lines_[1]);
  const auto before = region();
  lines_[0]->setValue(from);
  lines_[1]->setValue(to);
  // Compares ordered pairs, so turning (2, 5) into (5, 2) stays silent.
  if (region() != before) lineMoved();
}

void LinearRegionItem::setBrush(const QBrush& brush) {
  brush_ = brush;
  update();
}

void LinearRegionItem::setMovable(bool movable) {
  movable_ = movable;
  for (InfiniteLine* line : lines_) line->setMovable(movable);
  setAcceptedMouseButtons(movable ? Qt::LeftButton : Qt::NoButton);
}

void LinearRegionItem::lineMoved() {
  prepareGeometryChange();
  updateBounds();
  update();
  Q_EMIT sigRegionChanged(this);
}

void LinearRegionItem::updateBounds() {
  const auto [a, b] = region();
  QRectF visible;
  // With no view box the height is zero, and paint() draws nothing.
  if (ViewBox* box = viewBox()) visible = mapRectFromScene(box->sceneBoundingRect());
  bounds_ = QRectF(a, visible.top(), b - a, visible.height());
}

void LinearRegionItem::viewTransformChanged() {
  prepareGeometryChange();
  updateBounds();
  update();
}

QRectF LinearRegionItem::boundingRect() const {
  return bounds_;
}

void LinearRegionItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (brush_.style() == Qt::NoBrush || bounds_.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->fillRect(bounds_, brush_);
}

void LinearRegionItem::mouseDragEvent(MouseDragEvent& event) {
  if (!movable_ || event.button() != Qt::LeftButton) return event.ignore();
  if (event.isStart()) {
    dragging_ = true;
    // Kept in line order, not sorted, so crossed lines stay crossed through the drag.
    dragStart_ = {lines_[0]->value(), lines_[1]->value()};
  } else if (!dragging_) {
    return event.ignore();
  }
  event.accept();
  // Measured from the press, not from the last event, so rounding does not build up. Lines at 2
  // and 5, pressed at 3 and now at 4.5, give dx = 1.5 and move to 3.5 and 6.5.
  const double dx = mapFromScene(event.scenePos()).x() - mapFromScene(event.buttonDownScenePos()).x();
  setRegion(dragStart_[0] + dx, dragStart_[1] + dx);
  if (event.isFinish()) {
    dragging_ = false;
    // Needed here because the lines' own finish signals come from dragging a line, not the band.
    Q_EMIT sigRegionChangeFinished(this);
  }
}

void LinearRegionItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->ignore();
}

}  // namespace vantrel::plot
