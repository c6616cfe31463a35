/*
 * Draws one straight line across the visible area and lets the user drag it. The value, pens,
 * label and view mapping all feed a cached bounding band, so each setter that touches one of them
 * announces the geometry change, stores, then rebuilds the band. Dragging goes through setValue(),
 * which makes a dragged line and one moved by code report changes the same way. The hit shape is
 * worked out apart from the bounds and is narrower.
 */
#include "platform/plot/infinite_line.h"

#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_geometry.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot {
namespace infinite_line_cpp {

constexpr double kLabelGapPx = 4.0;

}  // namespace infinite_line_cpp

InfiniteLine::InfiniteLine(double value, Qt::Orientation orientation, const QPen& pen, bool movable,
                           QGraphicsItem* parent)
    : GraphicsObject(parent),
      orientation_(orientation),
      value_(std::isfinite(value) ? value : 0.0),
      pen_(cosmeticPen(pen)),
      hoverPen_(pen_) {
  // Runs in the body because it also sets the hover and button flags of the base item.
  setMovable(movable);
  updateBounds();
}

void InfiniteLine::setValue(double value) {
  // Dropping an equal value also ends feedback between listeners that set the line back to the
  // value it just reported.
  if (!std::isfinite(value) || value == value_) return;
  prepareGeometryChange();
  value_ = value;
  updateBounds();
  update();
  // Emitted last, so a listener that reads value() or the bounds finds them up to date.
  Q_EMIT sigPositionChanged(this);
}

void InfiniteLine::setPen(const QPen& pen) {
  const QPen next = cosmeticPen(pen);
  if (next == pen_) return;
  prepareGeometryChange();
  pen_ = next;
  updateBounds();
  update();
}

void InfiniteLine::setHoverPen(const QPen& pen) {
  prepareGeometryChange();
  hoverPen_ = cosmeticPen(pen);
  updateBounds();
  update();
}

QPen InfiniteLine::currentPen() const {
  return movable_ && (isHovered() || moving_) ? hoverPen_ : pen_;
}

void InfiniteLine::setMovable(bool movable) {
  movable_ = movable;
  setAcceptHoverEvents(movable);
  setAcceptedMouseButtons(movable ? Qt::LeftButton : Qt::NoButton);
  if (!movable) {
    // With hover events off, a leave event may not arrive to reset the flag, and the line would
    // look hovered once made movable again.
    clearHovered();
    moving_ = false;
  }
  update();
}

void InfiniteLine::setLabel(const QString& text, double position, const QColor& color) {
  prepareGeometryChange();
  label_ = text;
  labelPosition_ = std::isfinite(position) ? std::clamp(position, 0.0, 1.0) : 0.5;
  labelColor_ = color;
  updateBounds();
  update();
}

QRectF InfiniteLine::band(double marginPx) const {
  // Without a view box or a scene this stays empty, the band has no length, and paint() returns
  // early until a later rebuild finds one.
  QRectF visible;
  if (ViewBox* box = viewBox()) {
    visible = mapRectFromScene(box->sceneBoundingRect());
  } else if (scene()) {
    visible = mapRectFromScene(scene()->sceneRect());
  }
  const QSizeF px = pixelSize();
  if (orientation_ == Qt::Horizontal) {
    // Converts pixels to value units on the axis across the line. At 100 pixels per unit, a margin
    // of 6.5 pixels gives m = 0.065 and a band 0.13 high.
    const double m = marginPx * px.height();
    return QRectF(visible.left(), value_ - m, visible.width(), 2 * m);
  }
  const double m = marginPx * px.width();
  return QRectF(value_ - m, visible.top(), 2 * m, visible.height());
}

void InfiniteLine::updateBounds() {
  // Uses the wider of the two pens so that hovering needs no geometry change. Pens of width 1 give
  // 5 + 0.5 + 1 = 6.5 pixels, one more than shape() takes.
  double margin = kHitMarginPx + std::max(pen_.widthF(), hoverPen_.widthF()) / 2.0 + 1.0;
  if (!label_.isEmpty()) {
    const QFontMetricsF fm{QFont()};
    // The label sits on one side, but the band is symmetric, so the margin covers it on both.
    // Taking the larger of text width and height serves either orientation.
    margin = std::max(
        margin, std::max(fm.horizontalAdvance(label_), fm.height()) + 2 * infinite_line_cpp::kLabelGapPx);
  }
  bounds_ = band(margin);
}

void InfiniteLine::viewTransformChanged() {
  prepareGeometryChange();
  updateBounds();
  update();
}

QRectF InfiniteLine::boundingRect() const {
  return bounds_;
}

QPainterPath InfiniteLine::shape() const {
  QPainterPath path;
  // Leaves the label out, so the text does not widen the area that takes the mouse.
  path.addRect(band(kHitMarginPx + currentPen().widthF() / 2.0));
  return path;
}

void InfiniteLine::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty()) return;
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(currentPen());
  QLineF line;
  if (orientation_ == Qt::Horizontal) {
    line = QLineF(bounds_.left(), value_, bounds_.right(), value_);
  } else {
    line = QLineF(value_, bounds_.top(), value_, bounds_.bottom());
  }
  painter->drawLine(line);
  if (label_.isEmpty()) return;

  // The label is laid out in device pixels so that it keeps its size.
  const QTransform device = painter->worldTransform();
  const QPointF a = device.map(line.p1()), b = device.map(line.p2());
  const QFontMetricsF fm(painter->font());
  const double tw = fm.horizontalAdvance(label_), th = fm.height(), gap = infinite_line_cpp::kLabelGapPx;
  QRectF rect;
  if (orientation_ == Qt::Horizontal) {
    const double left = std::min(a.x(), b.x()), right = std::max(a.x(), b.x());
    double x = left + labelPosition_ * (right - left) - tw / 2.0;
    // For a line from 0 to 400 and a 40 pixel label at position 1, x starts at 380 and is pulled
    // back to 360. The inner max keeps the upper limit from falling below left when the label is
    // longer than the line, which std::clamp does not allow.
    x = std::clamp(x, left, std::max(left, right - tw));
    rect = QRectF(x, a.y() - gap - th, tw, th);
  } else {
    const double top = std::min(a.y(), b.y()), bottom = std::max(a.y(), b.y());
    // Device y grows downwards, so the fraction is taken from the bottom: 0.25 on a line from 0 to
    // 200 with text 20 high gives 200 - 50 - 10 = 140.
    double y = bottom - labelPosition_ * (bottom - top) - th / 2.0;
    y = std::clamp(y, top, std::max(top, bottom - th));
    rect = QRectF(a.x() + gap, y, tw, th);
  }
  painter->save();
  painter->resetTransform();
  painter->setPen(labelColor_.isValid() ? labelColor_ : pen_.color());
  painter->drawText(rect, Qt::AlignCenter, label_);
  painter->restore();
}

double InfiniteLine::valueAt(QPointF scenePos) const {
  const QPointF p = mapFromScene(scenePos);
  return orientation_ == Qt::Horizontal ? p.y() : p.x();
}

void InfiniteLine::mouseDragEvent(MouseDragEvent& event) {
  if (!movable_ || event.button() != Qt::LeftButton) return event.ignore();
  if (event.isStart()) {
    moving_ = true;
    // Remembers how far from the line the press landed, so the line does not jump to the pointer.
    // Pressed at 10.2 with the line at 10, the offset is -0.2, and a pointer at 12.2 sets 12.
    dragOffset_ = value_ - valueAt(event.buttonDownScenePos());
  } else if (!moving_) {
    // Refuses the rest of a drag whose start was not taken here, or that setMovable(false) cut
    // off.
    return event.ignore();
  }
  event.accept();
  setValue(valueAt(event.scenePos()) + dragOffset_);
  Q_EMIT sigDragged(this);
  if (event.isFinish()) {
    // Cleared before the signal, so listeners see isMoving() as false.
    moving_ = false;
    update();
    Q_EMIT sigPositionChangeFinished(this);
  }
}

void InfiniteLine::mouseClickEvent(MouseClickEvent& event) {
  if (event.button() != Qt::LeftButton) return event.ignore();
  // Fixed lines report clicks too, but do not accept the event themselves.
  Q_EMIT sigClicked(this, &event);
  if (movable_) event.accept();
}

void InfiniteLine::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // An ignored press does not make the line the scene's mouse grabber; dragging is handled in
  // mouseDragEvent().
  event->ignore();
}

}  // namespace vantrel::plot
