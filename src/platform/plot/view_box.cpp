/*
 * Keeps the visible range and turns it into one transform on a child group, so added items use
 * view coordinates while the box itself is measured in pixels. Range setters, panning, zooming and
 * new limits all end in applyRange(), which orders and limits the values, stores them, rebuilds
 * the transform and then emits sigRangeChanged. Nested plot objects hear of a new transform before
 * sigTransformChanged goes out, so listeners to either signal can already map with the new range.
 * Mouse handlers map scene positions through the same group.
 */
#include "platform/plot/view_box.h"

#include <QGraphicsScene>
#include <QGraphicsSceneWheelEvent>
#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/plot/mouse_events.h"

namespace vantrel::plot {
namespace view_box_cpp {

// Item data key that marks an item as left out of childrenBounds().
constexpr int kIgnoreBoundsKey = 0x706c6f74;
// Zoom per wheel unit (120 units are one notch: about 11 %).
constexpr double kWheelZoomBase = 0.999;
// Zoom per pixel of a right-button drag.
constexpr double kDragZoomPerPixel = 0.01;

bool finite(double a, double b) {
  return std::isfinite(a) && std::isfinite(b);
}

// Ordered span widened by padding × span on each side.
std::pair<double, double> padded(double a, double b, double padding) {
  // Swapped first, or a reversed pair would give a negative span and padding. 10 to 20 with
  // padding 0.02 is widened by 0.2 on each side, to 9.8 and 20.2.
  if (a > b) std::swap(a, b);
  const double pad = (b - a) * padding;
  return {a - pad, b + pad};
}

}  // namespace view_box_cpp

// The item whose transform maps view coordinates into the box's pixels.
class ViewBox::ChildGroup final : public QGraphicsItem {
 public:
  explicit ChildGroup(QGraphicsItem* parent) : QGraphicsItem(parent) { setFlag(ItemHasNoContents, true); }
  QRectF boundingRect() const override { return {}; }
  void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

ViewBox::ViewBox(QGraphicsItem* parent) : GraphicsObject(parent), group_(new ChildGroup(this)) {
  // No child clipping: Qt hit-tests the children of a clipping item by their
  // bounding rectangles instead of their shapes. The plot's frame covers
  // whatever reaches past the data area instead.
  setAcceptedMouseButtons(Qt::AllButtons);
  // Gives the group a valid transform for the starting range of 0 to 1 before the layout has set a
  // size.
  updateTransform();
}

ViewBox::~ViewBox() = default;

ViewRange ViewBox::viewRange() const {
  return {{{x0_, x1_}, {y0_, y1_}}};
}

QRectF ViewBox::viewRect() const {
  // The rectangle's top is the lowest y value, not the upper edge on screen. setRange() reads
  // rectangles the same way, so the result can be passed back to it.
  return {x0_, y0_, x1_ - x0_, y1_ - y0_};
}

bool ViewBox::setRange(const ViewRange& range, double padding) {
  if (!view_box_cpp::finite(range[0][0], range[0][1]) || !view_box_cpp::finite(range[1][0], range[1][1]) ||
      !std::isfinite(padding))
    return false;
  const auto [x0, x1] = view_box_cpp::padded(range[0][0], range[0][1], padding);
  const auto [y0, y1] = view_box_cpp::padded(range[1][0], range[1][1], padding);
  return applyRange(x0, x1, y0, y1);
}

bool ViewBox::setRange(const QRectF& rect, double padding) {
  return setRange(ViewRange{{{rect.left(), rect.right()}, {rect.top(), rect.bottom()}}}, padding);
}

bool ViewBox::setXRange(double min, double max, double padding) {
  if (!view_box_cpp::finite(min, max) || !std::isfinite(padding)) return false;
  const auto [x0, x1] = view_box_cpp::padded(min, max, padding);
  return applyRange(x0, x1, y0_, y1_);
}

bool ViewBox::setYRange(double min, double max, double padding) {
  if (!view_box_cpp::finite(min, max) || !std::isfinite(padding)) return false;
  const auto [y0, y1] = view_box_cpp::padded(min, max, padding);
  return applyRange(x0_, x1_, y0, y1);
}

void ViewBox::translateBy(double dx, double dy) {
  if (!view_box_cpp::finite(dx, dy)) return;
  applyRange(x0_ + dx, x1_ + dx, y0_ + dy, y1_ + dy);
}

void ViewBox::scaleBy(double sx, double sy, QPointF center) {
  // A factor of zero would collapse the span and a negative one would mirror it, so both are
  // refused.
  if (!view_box_cpp::finite(sx, sy) || sx <= 0.0 || sy <= 0.0 ||
      !view_box_cpp::finite(center.x(), center.y()))
    return;
  // Scales the distance of each end from the centre, which keeps the centre at its place on screen
  // unless a limit steps in. 0 to 10 scaled by 0.5 around 2 becomes 1 to 6, and 2 still lies a
  // fifth of the way along.
  applyRange(center.x() + (x0_ - center.x()) * sx, center.x() + (x1_ - center.x()) * sx,
             center.y() + (y0_ - center.y()) * sy, center.y() + (y1_ - center.y()) * sy);
}

void ViewBox::setLimits(const ViewLimits& limits) {
  limits_ = limits;
  // Runs the current range through the new limits at once; if it already fits, nothing is emitted.
  applyRange(x0_, x1_, y0_, y1_);
}

void ViewBox::setMouseEnabled(bool x, bool y) {
  mouseX_ = x;
  mouseY_ = y;
}

// Expects finite values, which the callers check for what they are given. The result is true even
// when limits changed the request or the range stayed as it was.
bool ViewBox::applyRange(double x0, double x1, double y0, double y1) {
  if (x0 > x1) std::swap(x0, x1);
  if (y0 > y1) std::swap(y0, y1);
  // A zero span has no transform; open it up by half a unit.
  if (x1 - x0 <= 0.0) x0 -= 0.5, x1 += 0.5;
  if (y1 - y0 <= 0.0) y0 -= 0.5, y1 += 0.5;

  const ViewLimits& l = limits_;
  double span = x1 - x0;
  double target = span;
  // The order settles conflicts: the minimum span beats the maximum, and the width between xMin
  // and xMax beats both. With limits 0 to 100 and a minimum span of 150, a request 20 wide grows
  // to 150 and is then cut to 100.
  if (l.maxXRange && *l.maxXRange > 0.0) target = std::min(target, *l.maxXRange);
  if (l.minXRange && *l.minXRange > 0.0) target = std::max(target, *l.minXRange);
  if (l.xMin && l.xMax && *l.xMax > *l.xMin) target = std::min(target, *l.xMax - *l.xMin);
  // Resizes around the middle of the request: 0 to 40 with a maximum span of 10 becomes 15 to 25.
  if (target != span) {
    const double c = (x0 + x1) / 2.0;
    x0 = c - target / 2.0;
    x1 = c + target / 2.0;
    span = target;
  }
  // Past an edge the range is shifted, not cut, so panning against a limit does not zoom. With
  // xMin at 0, -5 to 15 becomes 0 to 20.
  if (l.xMin && x0 < *l.xMin) {
    x0 = *l.xMin;
    x1 = x0 + span;
  }
  if (l.xMax && x1 > *l.xMax) {
    x1 = *l.xMax;
    x0 = x1 - span;
  }

  // Compared after limiting, so a pan that a limit holds back entirely emits nothing. It also ends
  // the loop when a listener sets the same range again.
  if (x0 == x0_ && x1 == x1_ && y0 == y0_ && y1 == y1_) return true;
  x0_ = x0;
  x1_ = x1;
  y0_ = y0;
  y1_ = y1;
  updateTransform();
  Q_EMIT sigRangeChanged(this, viewRange());
  return true;
}

void ViewBox::updateTransform() {
  // A side under one pixel counts as one, which keeps the scale above zero and the transform
  // invertible for mapping back.
  const double w = std::max(size_.width(), 1.0), h = std::max(size_.height(), 1.0);
  const double sx = w / (x1_ - x0_), sy = h / (y1_ - y0_);
  // View y grows upwards and screen y downwards, hence the negative scale and the offset from y1_.
  // For y from 10 to 20 on 200 pixels, sy is 20 and the offset 400: 20 lands on pixel 0 and 10 on
  // pixel 200.
  group_->setTransform(QTransform(sx, 0.0, 0.0, -sy, -x0_ * sx, y1_ * sy));
  notifyItems(group_);
  Q_EMIT sigTransformChanged(this);
}

// Walks the whole tree below parent, which is not notified itself. Plain items are skipped but
// still descended into, since plot objects may sit beneath them.
void ViewBox::notifyItems(QGraphicsItem* parent) {
  const auto children = parent->childItems();
  for (QGraphicsItem* child : children) {
    if (auto* object = qobject_cast<GraphicsObject*>(child->toGraphicsObject()))
      object->viewTransformChanged();
    notifyItems(child);
  }
}

void ViewBox::addItem(QGraphicsItem* item, bool ignoreBounds) {
  if (!item) return;
  item->setData(view_box_cpp::kIgnoreBoundsKey, ignoreBounds);
  // The group now owns the item and deletes it with the box, unless it is removed or given another
  // parent first.
  item->setParentItem(group_);
  if (auto* object = qobject_cast<GraphicsObject*>(item->toGraphicsObject())) object->viewTransformChanged();
  notifyItems(item);
}

void ViewBox::removeItem(QGraphicsItem* item) {
  // Only direct children of the group can be removed; anything else is left untouched.
  if (!item || item->parentItem() != group_) return;
  item->setParentItem(nullptr);
  // Without its parent the item would stay in the scene as a top-level item. Taking it out hands
  // ownership to the caller.
  if (QGraphicsScene* s = item->scene()) s->removeItem(item);
}

QList<QGraphicsItem*> ViewBox::addedItems() const {
  return group_->childItems();
}

std::optional<QRectF> ViewBox::childrenBounds() const {
  double left = 0, right = 0, top = 0, bottom = 0;
  bool any = false;
  // Joins the edges by hand because QRectF::united() ignores rectangles without width and height,
  // and the anchor points included below are just that.
  const auto include = [&](const QRectF& r) {
    if (!any) {
      left = r.left(), right = r.right(), top = r.top(), bottom = r.bottom();
      any = true;
      return;
    }
    left = std::min(left, r.left()), right = std::max(right, r.right());
    top = std::min(top, r.top()), bottom = std::max(bottom, r.bottom());
  };
  for (QGraphicsItem* item : group_->childItems()) {
    if (!item->isVisible() || item->data(view_box_cpp::kIgnoreBoundsKey).toBool()) continue;
    // An item drawn in pixels counts only with its anchor point.
    if (item->flags() & QGraphicsItem::ItemIgnoresTransformations) {
      include(QRectF(item->pos(), QSizeF(0, 0)));
      continue;
    }
    const QRectF r = item->boundingRect();
    // Null means both sides are zero, so a flat horizontal line still counts. The group's
    // coordinates are the view coordinates, so mapping to the parent is enough.
    if (!r.isNull()) include(item->mapRectToParent(r));
  }
  if (!any) return std::nullopt;
  return QRectF(QPointF(left, top), QPointF(right, bottom));
}

bool ViewBox::autoRange(double padding) {
  const auto r = childrenBounds();
  // A single point has no span for the padding to widen; applyRange() opens it up, so x = 3 shows
  // 2.5 to 3.5.
  return r && setRange(*r, padding);
}

QPointF ViewBox::mapViewToScene(QPointF point) const {
  return group_->mapToScene(point);
}
QPointF ViewBox::mapSceneToView(QPointF point) const {
  return group_->mapFromScene(point);
}
QRectF ViewBox::mapViewToScene(const QRectF& rect) const {
  return group_->mapToScene(rect).boundingRect().normalized();
}
QRectF ViewBox::mapSceneToView(const QRectF& rect) const {
  return group_->mapFromScene(rect).boundingRect().normalized();
}

QSizeF ViewBox::viewPixelSize() const {
  const double w = std::max(size_.width(), 1.0), h = std::max(size_.height(), 1.0);
  // Uses the same one-pixel floor as updateTransform(), so both agree on the scale. 50 units
  // across 200 pixels give 0.25.
  return {(x1_ - x0_) / w, (y1_ - y0_) / h};
}

QGraphicsItem* ViewBox::childGroup() const {
  return group_;
}

void ViewBox::setSize(QSizeF size) {
  if (size == size_) return;
  prepareGeometryChange();
  size_ = size;
  // The range stays and only the scale changes, so a resize emits sigTransformChanged but not
  // sigRangeChanged.
  updateTransform();
}

QRectF ViewBox::boundingRect() const {
  return {QPointF(0, 0), size_};
}

void ViewBox::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

void ViewBox::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // An ignored press does not make the box the mouse grabber, and Qt offers it to items beneath.
  // Drags come in through mouseDragEvent() instead.
  event->ignore();
}

void ViewBox::mouseDragEvent(MouseDragEvent& event) {
  const Qt::MouseButton b = event.button();
  if ((b == Qt::LeftButton || b == Qt::MiddleButton) && (mouseX_ || mouseY_)) {
    // Previous minus current position, so the content follows the pointer: a drag to the right
    // moves the range to lower x. Both points are mapped before translateBy() changes the
    // transform.
    const QPointF delta = mapSceneToView(event.lastScenePos()) - mapSceneToView(event.scenePos());
    translateBy(mouseX_ ? delta.x() : 0.0, mouseY_ ? delta.y() : 0.0);
    event.accept();
    return;
  }
  if (b == Qt::RightButton && (mouseX_ || mouseY_)) {
    const QPointF dif = event.scenePos() - event.lastScenePos();
    // Exponential steps multiply, so dragging out and back restores the span. 100 pixels to the
    // right leave about 37 % of it; the y sign is reversed so that dragging up zooms in.
    const double sx = mouseX_ ? std::exp(-dif.x() * view_box_cpp::kDragZoomPerPixel) : 1.0;
    const double sy = mouseY_ ? std::exp(dif.y() * view_box_cpp::kDragZoomPerPixel) : 1.0;
    // The press point is the fixed centre, mapped afresh since each step changes the transform.
    scaleBy(sx, sy, mapSceneToView(event.buttonDownScenePos()));
    event.accept();
    return;
  }
  event.ignore();
}

void ViewBox::wheelEvent(QGraphicsSceneWheelEvent* event) {
  if (event->delta() == 0 || (!mouseX_ && !mouseY_)) {
    event->ignore();
    return;
  }
  // One notch forward, 120 units, shrinks the span to about 0.887 of its size; a notch back
  // divides by the same factor.
  const double s = std::pow(view_box_cpp::kWheelZoomBase, event->delta());
  scaleBy(mouseX_ ? s : 1.0, mouseY_ ? s : 1.0, mapSceneToView(event->scenePos()));
  event->accept();
}

}  // namespace vantrel::plot
