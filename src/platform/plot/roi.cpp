/*
 * Implements an editable region and its drag handles. The region keeps a position, a size and a
 * list of handle records. Dragging the body changes the position, while a dragged handle calls
 * movePoint(), which either moves a free handle alone or resizes the region about a fixed point.
 * Both paths end in stateChanged(), which compares the state with the last one reported and sends
 * the signals.
 */
#include "platform/plot/roi.h"

#include <QGraphicsScene>
#include <QGraphicsSceneEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "core/json.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_geometry.h"

namespace vantrel::plot {
namespace roi_cpp {

// Pixels around the outline that still count as the region's body.
constexpr double kBodyMarginPx = 3.0;

// Reads [x, y]; false when the value is not a pair of numbers.
bool readPair(const Json& value, double& a, double& b) {
  if (!value.is_array() || value.size() < 2 || !value[0].is_number() || !value[1].is_number()) return false;
  // Both outputs are already written when a non-finite number makes the result false, so callers
  // must test the result before using them.
  a = value[0].get<double>();
  b = value[1].get<double>();
  return std::isfinite(a) && std::isfinite(b);
}

}  // namespace roi_cpp

// ---------------------------------------------------------------- Handle

Handle::Handle(double radius, Type type, ROI* roi)
    : GraphicsObject(roi),
      type_(type),
      roi_(roi),
      radius_(radius),
      pen_(cosmeticPen(roi->handlePen())),
      hoverPen_(cosmeticPen(roi->handleHoverPen())),
      brush_(roi->handlePen().color()),
      hoverBrush_(roi->handleHoverPen().color()),
      outline_(type == Type::Free ? kRoundOutline : kSquareOutline) {
  // The handle's own units become screen pixels, so it looks the same at any zoom, while its
  // position stays in the region's coordinates.
  setFlag(ItemIgnoresTransformations, true);
  setAcceptHoverEvents(true);
  // The left button drags the handle and the right one asks for its removal.
  setAcceptedMouseButtons(Qt::LeftButton | Qt::RightButton);
  buildPath();
}

void Handle::setRadius(double px) {
  if (!std::isfinite(px) || px <= 0.0) return;
  radius_ = px;
  buildPath();
}

void Handle::setPen(const QPen& pen) {
  // boundingRect() takes in the wider of the two pens, so the scene must be told before a pen
  // changes.
  prepareGeometryChange();
  pen_ = cosmeticPen(pen);
  update();
}

void Handle::setHoverPen(const QPen& pen) {
  prepareGeometryChange();
  hoverPen_ = cosmeticPen(pen);
  update();
}

void Handle::setBrush(const QBrush& brush) {
  brush_ = brush;
  update();
}

void Handle::setHoverBrush(const QBrush& brush) {
  hoverBrush_ = brush;
  update();
}

void Handle::setOutline(Outline outline) {
  outline_ = outline;
  buildPath();
}

void Handle::setFilled(bool filled) {
  filled_ = filled;
  update();
}

void Handle::setAntialias(bool on) {
  antialias_ = on;
  update();
}

// The outline's corners are scaled from a unit outline worked out once per
// form; the path itself is made when first painted or asked for, so a
// handle restyled after it was made builds it once.
void Handle::buildPath() {
  prepareGeometryChange();
  // boundingRect() needs this rectangle at once, so it is scaled here without building the path. A
  // unit outline reaching from -1 to 1 with a radius of 5 gives -5 to 5.
  outlineRect_ = QRectF(unitOutline(outline_).boundingRect().topLeft() * radius_,
                        unitOutline(outline_).boundingRect().size() * radius_);
  pathDirty_ = true;
  update();
}

// The corners lie on a circle of radius 1 and are shared by all handles with the same outline. The
// reference points into a vector that may reallocate when another outline is added, so callers use
// it at once or copy it.
const QPolygonF& Handle::unitOutline(Outline outline) {
  static std::vector<std::pair<Outline, QPolygonF>> unit_outlines;
  auto it = std::find_if(unit_outlines.begin(), unit_outlines.end(),
                         [outline](const auto& entry) { return entry.first == outline; });
  if (it == unit_outlines.end()) {
    // Fewer than three corners would enclose no area.
    const int n = std::max(3, outline.sides);
    QPolygonF corners;
    corners.reserve(n + 1);
    for (int i = 0; i < n; ++i) {
      // Four sides starting at 45 degrees give corners at 45, 135, 225 and 315 degrees, which is a
      // square with level edges.
      const double a = (outline.startAngleDeg + 360.0 * i / n) * std::numbers::pi / 180.0;
      corners << QPointF(std::cos(a), std::sin(a));
    }
    corners << corners.front();
    unit_outlines.emplace_back(outline, std::move(corners));
    it = std::prev(unit_outlines.end());
  }
  return it->second;
}

const QPainterPath& Handle::outlinePath() const {
  if (pathDirty_) {
    // A copy, because the shared unit outline must stay unscaled.
    QPolygonF scaled = unitOutline(outline_);
    for (QPointF& p : scaled) p *= radius_;
    path_ = QPainterPath();
    path_.addPolygon(scaled);
    path_.closeSubpath();
    pathDirty_ = false;
  }
  return path_;
}

QRectF Handle::boundingRect() const {
  const double m = std::max(pen_.widthF(), hoverPen_.widthF()) + 1.0;
  const double r = hitRadius();
  // The hit circle can be larger than the drawn outline. Both must lie inside this rectangle, or
  // Qt would miss hits and leave traces when the handle moves.
  return QRectF(-r, -r, 2 * r, 2 * r).united(outlineRect_).adjusted(-m, -m, m, m);
}

double Handle::hitRadius() const {
  // Small handles stay easy to grab: a radius of 3 gives 6 pixels, a radius of 5 gives 7.
  return std::max(radius_, 4.0) + 2.0;
}

QPainterPath Handle::shape() const {
  QPainterPath hit;
  const double r = hitRadius();
  hit.addEllipse(QPointF(0, 0), r, r);
  return hit;
}

void Handle::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing, antialias_);
  painter->setPen(currentPen());
  painter->setBrush(filled_ ? currentBrush() : QBrush(Qt::NoBrush));
  painter->drawPath(outlinePath());
}

void Handle::mouseDragEvent(MouseDragEvent& event) {
  // Refusing the start event lets the scene offer the drag to the next item under the pointer.
  if (event.button() != Qt::LeftButton) return event.ignore();
  if (event.isStart()) {
    dragging_ = true;
    roi_->handleDragStarted(this);
  } else if (!dragging_) {
    return event.ignore();
  }
  event.accept();
  // The start event moves the handle too, since the pointer has already travelled the drag
  // threshold. On the last event the region sends its finished signal from inside this call, while
  // dragging_ is still set.
  roi_->movePoint(this, event.scenePos(), event.isFinish());
  if (event.isFinish()) {
    dragging_ = false;
    update();
  }
}

void Handle::mouseClickEvent(MouseClickEvent& event) {
  // The region decides whether the handle may go; if it refuses, the click passes to the items
  // underneath.
  if (event.button() == Qt::RightButton && roi_->checkRemoveHandle(this)) {
    event.accept();
    Q_EMIT sigRemoveRequested(this);
    return;
  }
  event.ignore();
}

// An ignored press leaves Qt without a mouse grabber, and only then does the plot scene turn the
// gesture into drag and click events.
void Handle::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->ignore();
}

// ---------------------------------------------------------------- ROI

ROI::ROI(QPointF pos, QSizeF size, QGraphicsItem* parent)
    : GraphicsObject(parent),
      size_(size),
      handlePen_(QColor(150, 255, 255), 1.0),
      handleHoverPen_(QColor(255, 255, 0), 1.0),
      pen_(cosmeticPen(QPen(QColor(255, 255, 255), 1.0))),
      hoverPen_(cosmeticPen(QPen(QColor(255, 255, 0), 1.0))) {
  QGraphicsItem::setPos(pos);
  setAcceptHoverEvents(true);
  setAcceptedMouseButtons(Qt::LeftButton);
  // Takes the initial state as already reported, so the first stateChanged() announces a change
  // only if something differs from it.
  resetStateCache();
}

ROI::~ROI() = default;

void ROI::setPos(QPointF pos, bool update, bool finish) {
  if (std::isfinite(pos.x()) && std::isfinite(pos.y())) QGraphicsItem::setPos(pos);
  // Runs even when the position was rejected, so a caller that asks for the finished signal still
  // gets it.
  if (update) stateChanged(finish);
}

void ROI::setSize(QSizeF size, bool update, bool finish) {
  if (std::isfinite(size.width()) && std::isfinite(size.height())) {
    prepareGeometryChange();
    size_ = size;
    placeHandles();
    this->update();
  }
  if (update) stateChanged(finish);
}

void ROI::translate(QPointF delta, bool update, bool finish) {
  setPos(pos() + delta, update, finish);
}

Handle* ROI::addFreeHandle(QPointF pos, int index) {
  return addHandle(HandleInfo{nullptr, Handle::Type::Free, pos, QPointF()}, index);
}

Handle* ROI::addScaleHandle(QPointF pos, QPointF center, int index) {
  return addHandle(HandleInfo{nullptr, Handle::Type::Scale, pos, center}, index);
}

Handle* ROI::addHandle(const HandleInfo& info, int index) {
  HandleInfo entry = info;
  if (!entry.item) {
    entry.item = new Handle(handleSize_, entry.type, this);
  } else if (entry.item->parentItem() != this) {
    entry.item->setParentItem(this);
  }
  prepareGeometryChange();
  // An index out of range, such as -1, means append.
  if (index < 0 || index > handles_.size()) index = int(handles_.size());
  handles_.insert(index, entry);
  placeHandles();
  update();
  return entry.item;
}

void ROI::removeHandle(Handle* handle) {
  const int index = indexOfHandle(handle);
  if (index < 0) return;
  prepareGeometryChange();
  handles_.removeAt(index);
  // Detached from the parent and then from the scene, so that it disappears now although it is
  // deleted later.
  handle->setParentItem(nullptr);
  if (QGraphicsScene* s = handle->scene()) s->removeItem(handle);
  // It may be inside its own event handler (a remove request).
  handle->deleteLater();
  update();
}

void ROI::removeHandle(int index) {
  if (index >= 0 && index < handles_.size()) removeHandle(handles_[index].item);
}

bool ROI::checkRemoveHandle(Handle*) const {
  return false;
}

QList<Handle*> ROI::getHandles() const {
  QList<Handle*> out;
  for (const HandleInfo& h : handles_) out.append(h.item);
  return out;
}

int ROI::indexOfHandle(const Handle* handle) const {
  for (int i = 0; i < handles_.size(); ++i) {
    if (handles_[i].item == handle) return i;
  }
  return -1;
}

QList<QPointF> ROI::getLocalHandlePositions() const {
  QList<QPointF> out;
  for (const HandleInfo& h : handles_) out.append(h.item->pos());
  return out;
}

QList<QPointF> ROI::getSceneHandlePositions() const {
  QList<QPointF> out;
  for (const HandleInfo& h : handles_) out.append(mapToScene(h.item->pos()));
  return out;
}

// Free handles store a position in the region's coordinates, the others a fraction of its size:
// (1, 0.5) in a region of 200 by 80 lands at (200, 40). Scale handles must therefore be placed
// again after each change of size.
void ROI::placeHandles() {
  for (const HandleInfo& h : handles_) {
    if (h.type == Handle::Type::Free) {
      h.item->setPos(h.pos);
    } else {
      h.item->setPos(h.pos.x() * size_.width(), h.pos.y() * size_.height());
    }
  }
}

void ROI::setHandlePos(int index, QPointF pos) {
  if (index < 0 || index >= handles_.size()) return;
  prepareGeometryChange();
  handles_[index].pos = pos;
  placeHandles();
  update();
}

QPointF ROI::clampToBounds(QPointF p) const {
  // A null rectangle, with zero width and zero height, means no limit. The bounds are in the
  // parent's coordinates, so points have to be mapped there first.
  if (maxBounds_.isNull()) return p;
  return {std::clamp(p.x(), maxBounds_.left(), maxBounds_.right()),
          std::clamp(p.y(), maxBounds_.top(), maxBounds_.bottom())};
}

void ROI::movePoint(Handle* handle, QPointF scenePos, bool finish) {
  const int index = indexOfHandle(handle);
  if (index < 0 || !std::isfinite(scenePos.x()) || !std::isfinite(scenePos.y())) return;
  const QPointF parentPoint = clampToBounds(parentItem() ? parentItem()->mapFromScene(scenePos) : scenePos);
  const QPointF local = mapFromParent(parentPoint);
  HandleInfo& info = handles_[index];
  if (info.type == Handle::Type::Free) {
    prepareGeometryChange();
    info.pos = local;
    handle->setPos(local);
    update();
  } else {
    const double w = size_.width(), h = size_.height();
    const QPointF fixed(info.center.x() * w, info.center.y() * h);
    // Taken before the size and position change, because this is the point that has to stay where
    // it is.
    const QPointF fixedParent = mapToParent(fixed);
    // One device pixel is the smallest size a drag can give, so pulling a handle past the fixed
    // point neither empties nor flips the region.
    const QSizeF px = pixelSize();
    double nw = w, nh = h;
    // The size is solved so that the handle lands under the pointer. In a region 100 wide with the
    // handle at 1 and the centre at 0.5, the fixed x is 50, and a pointer at 150 gives (150 - 50)
    // / 0.5 = 200. When both fractions are equal the side keeps its size, which also avoids a
    // division by zero.
    if (info.pos.x() != info.center.x())
      nw = std::max((local.x() - fixed.x()) / (info.pos.x() - info.center.x()), px.width());
    if (info.pos.y() != info.center.y())
      nh = std::max((local.y() - fixed.y()) / (info.pos.y() - info.center.y()), px.height());
    prepareGeometryChange();
    size_ = QSizeF(nw, nh);
    // Moves the origin so that the fixed point stays put: for a fixed x of 50 in the parent, a
    // centre of 0.5 and a new width of 200, it goes to 50 - 100 = -50.
    QGraphicsItem::setPos(fixedParent - QPointF(info.center.x() * nw, info.center.y() * nh));
    placeHandles();
    update();
  }
  stateChanged(finish);
}

// Read when a handle is made, so existing handles keep their radius. The two handle pens below
// work the same way.
void ROI::setHandleSize(double radius) {
  if (std::isfinite(radius) && radius > 0.0) handleSize_ = radius;
}

void ROI::setHandlePen(const QPen& pen) {
  handlePen_ = cosmeticPen(pen);
}
void ROI::setHandleHoverPen(const QPen& pen) {
  handleHoverPen_ = cosmeticPen(pen);
}

void ROI::setPen(const QPen& pen) {
  prepareGeometryChange();
  pen_ = cosmeticPen(pen);
  update();
}

void ROI::setHoverPen(const QPen& pen) {
  prepareGeometryChange();
  hoverPen_ = cosmeticPen(pen);
  update();
}

QPen ROI::currentPen() const {
  // Only a region that can be moved reacts to the pointer. The drag flag keeps the hover look when
  // the pointer leaves the region during a drag.
  return translatable_ && (isHovered() || dragging_) ? hoverPen_ : pen_;
}

void ROI::setBrush(const QBrush& brush) {
  brush_ = brush;
  update();
}

void ROI::setHoverBrush(const QBrush& brush) {
  hoverBrush_ = brush;
  update();
}

QBrush ROI::currentBrush() const {
  // A hover brush without a style means that hovering does not change the fill.
  return translatable_ && (isHovered() || dragging_) && hoverBrush_.style() != Qt::NoBrush ? hoverBrush_
                                                                                           : brush_;
}

void ROI::setAntialias(bool on) {
  antialias_ = on;
  update();
}

Json ROI::getState() const {
  return Json{{"pos", Json::array({pos().x(), pos().y()})},
              {"size", Json::array({size_.width(), size_.height()})},
              {"angle", 0.0}};
}

Json ROI::saveState() const {
  return getState();
}

void ROI::setState(const Json& state, bool update) {
  double a = 0, b = 0;
  if (state.is_object()) {
    // Each part is applied on its own, so a missing or malformed one keeps its present value.
    // Neither setter reports, so one call below covers both changes.
    if (state.contains("pos") && roi_cpp::readPair(state["pos"], a, b)) setPos(QPointF(a, b), false);
    if (state.contains("size") && roi_cpp::readPair(state["size"], a, b)) setSize(QSizeF(a, b), false);
  }
  if (update) stateChanged(true);
}

void ROI::resetStateCache() {
  lastState_ = std::make_unique<Json>(getState());
}

// The changed signal goes out only when the state differs from the last one reported. The finished
// signal is sent on request even without a difference, as at the end of a drag whose last step
// moved nothing.
void ROI::stateChanged(bool finish) {
  Json now = getState();
  if (!lastState_ || *lastState_ != now) {
    // Stored before the signal, so a slot that sets the same state again does not trigger another
    // one.
    lastState_ = std::make_unique<Json>(std::move(now));
    update();
    Q_EMIT sigRegionChanged(this);
  }
  if (finish) Q_EMIT sigRegionChangeFinished(this);
}

QRectF ROI::stateRect() const {
  // A negative size is allowed: a width of -10 covers x from -10 to 0 once normalised.
  return QRectF(QPointF(0, 0), size_).normalized();
}

QRectF ROI::boundingRect() const {
  // Both pen and margin are in pixels, so the result in the region's units depends on the zoom.
  // With pens 1 pixel wide, each side grows by 0.5 + 3 = 3.5 pixels.
  return grownByPixels(stateRect(), pixelSize(),
                       std::max(pen_.widthF(), hoverPen_.widthF()) / 2.0 + roi_cpp::kBodyMarginPx);
}

QPainterPath ROI::shape() const {
  QPainterPath path;
  path.addRect(boundingRect());
  return path;
}

void ROI::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  painter->setRenderHint(QPainter::Antialiasing, antialias_);
  painter->setPen(currentPen());
  painter->setBrush(currentBrush());
  painter->drawRect(stateRect());
}

void ROI::viewTransformChanged() {
  // The same margin in pixels covers a different distance after a zoom, so the bounding rectangle
  // changes although the region does not.
  prepareGeometryChange();
  update();
}

void ROI::moveBy(QPointF delta) {
  // Counted from the position at the start of the drag, not from the last step. A pointer that
  // overshoots the bounds and comes back therefore finds the region at the same spot under it.
  QPointF next = dragStartPos_ + delta;
  if (!maxBounds_.isNull()) {
    // The far edges first, so that the near ones win for a region wider than its bounds.
    const QRectF s = stateRect();
    // With bounds from 0 to 100, a region 30 wide is held between 0 and 70. For one 120 wide the
    // first limit gives at most -20 and the second raises it to 0, so the left edges line up.
    next.setX(std::max(std::min(next.x(), maxBounds_.right() - s.right()), maxBounds_.left() - s.left()));
    next.setY(std::max(std::min(next.y(), maxBounds_.bottom() - s.bottom()), maxBounds_.top() - s.top()));
  }
  setPos(next, true, false);
}

void ROI::mouseDragEvent(MouseDragEvent& event) {
  if (!translatable_ || event.button() != Qt::LeftButton) return event.ignore();
  if (event.isStart()) {
    dragging_ = true;
    dragStartPos_ = pos();
    Q_EMIT sigRegionChangeStarted(this);
  } else if (!dragging_) {
    return event.ignore();
  }
  event.accept();
  const auto toParent = [this](QPointF scene) {
    return parentItem() ? parentItem()->mapFromScene(scene) : scene;
  };
  // Both points are mapped to the parent, because the region's own coordinates move along with it
  // during the drag.
  moveBy(toParent(event.scenePos()) - toParent(event.buttonDownScenePos()));
  if (event.isFinish()) {
    dragging_ = false;
    update();
    // moveBy() reports each step without finishing, so the end of the drag is announced here.
    stateChanged(true);
  }
}

void ROI::mouseClickEvent(MouseClickEvent& event) {
  if (event.button() != Qt::LeftButton) return event.ignore();
  // Accepted before the signal, so a slot can still ignore the event and leave it to the next
  // item.
  event.accept();
  Q_EMIT sigClicked(this, &event);
}

void ROI::handleDragStarted(Handle*) {
  Q_EMIT sigRegionChangeStarted(this);
}

void ROI::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  event->ignore();
}

}  // namespace vantrel::plot
