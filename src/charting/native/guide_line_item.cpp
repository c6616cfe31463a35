/*
 * Implements guide lines that can be dragged on a chart. The base class holds the scene geometry,
 * pens, hover state and the press, move and release sequence; the straight line and the ray supply
 * the mapping between chart values and scene points. The chart values are what counts:
 * sync_geometry maps them to the scene and stores the result, or clears the item when the mapping
 * fails. A drag runs the other way, as update_from_scene turns the pointer into values, syncs, and
 * returns whether they changed, which decides the signals. The scene geometry is a cached result,
 * so a change of view needs a new sync.
 */
#include "charting/native/guide_line_item.h"

#include <QCursor>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>

#include "charting/native/drawing_item_host.h"

namespace vantrel::charting {
namespace guide_line_item_cpp {

// A cosmetic pen keeps its width in pixels under any transform. The pen setters pass their pens
// through here.
QPen cosmetic(QPen pen) {
  pen.setCosmetic(true);
  return pen;
}

QPen default_pen() {
  return cosmetic(QPen(QColor(GuideItemBase::kDefaultPenColor), 1.0));
}

// A rectangle with an infinite side still passes isValid, hence the separate finite tests.
bool usable(const QRectF& rect) {
  return rect.isValid() && !rect.isEmpty() && std::isfinite(rect.left()) && std::isfinite(rect.top()) &&
         std::isfinite(rect.width()) && std::isfinite(rect.height());
}

bool finite_point(QPointF p) {
  return std::isfinite(p.x()) && std::isfinite(p.y());
}

}  // namespace guide_line_item_cpp

namespace glc = guide_line_item_cpp;

// ---------------------------------------------------------------- GuideItemBase

GuideItemBase::GuideItemBase(DrawingItemHost* owner, bool movable, bool interactive, bool auto_show_on_sync)
    : owner_(owner),
      pen_(glc::default_pen()),
      hover_pen_(pen_),
      movable_(movable),
      interactive_(interactive),
      auto_show_on_sync_(auto_show_on_sync) {
  // With no button accepted, presses pass through to whatever lies below the line.
  setAcceptedMouseButtons(interactive ? Qt::LeftButton : Qt::NoButton);
  setAcceptHoverEvents(interactive);
  setFlag(ItemUsesExtendedStyleOption, true);
  // Stays hidden until a sync finds a place for it. Without auto_show_on_sync the caller has to
  // show it.
  hide();
}

void GuideItemBase::setPen(const QPen& pen) {
  pen_ = glc::cosmetic(pen);
  update();
}

void GuideItemBase::setHoverPen(const QPen& pen) {
  hover_pen_ = glc::cosmetic(pen);
  update();
}

void GuideItemBase::setSelected(bool selected) {
  selected_ = selected;
  update();
}

void GuideItemBase::setMovable(bool movable) {
  movable_ = movable;
  update();
}

QPen GuideItemBase::effective_pen() const {
  return glc::cosmetic(hovered_ && interactive_ ? hover_pen_ : pen_);
}

double GuideItemBase::half_extent() const {
  const double width = effective_pen().widthF();
  // A width that is not finite would spread into the bounds, so a fixed extent takes its place.
  if (!std::isfinite(width)) return kUnreadableHalfExtentPx;
  return std::max(kMinHalfExtentPx, width / 2.0 + kHitMarginPx);
}

// Equal y values mean a horizontal line, and any other pair is treated as vertical, with start as
// the left or top end. The length is at least 1, so that a line of no length still gets bounds
// that are not empty; paint takes empty bounds to mean that there is nothing to draw.
QRectF GuideItemBase::band_rect(QPointF start, QPointF end) const {
  const double half = half_extent();
  const double thickness = std::max(1.0, 2.0 * half);
  const QRectF rect =
      start.y() == end.y()
          ? QRectF(start.x(), start.y() - half, std::max(1.0, end.x() - start.x()), thickness)
          : QRectF(start.x() - half, start.y(), thickness, std::max(1.0, end.y() - start.y()));
  return rect.adjusted(-kBoundsMarginPx, -kBoundsMarginPx, kBoundsMarginPx, kBoundsMarginPx);
}

// Returns at once when the item is already empty and hidden, so repeated failed syncs cause no
// repaint. clear_extra lets a subclass reset its own geometry in the same step.
void GuideItemBase::clear_geometry(const std::function<void()>& clear_extra) {
  if (bounds_.isEmpty() && !isVisible()) return;
  if (!bounds_.isEmpty()) prepareGeometryChange();
  bounds_ = QRectF();
  line_start_ = line_end_ = QPointF();
  if (clear_extra) clear_extra();
  hide();
  update();
}

// extra_changed reports a difference in geometry that only the subclass knows. store_extra runs
// after the early return, so the subclass's copies are replaced together with the base's.
void GuideItemBase::store_geometry(const Geometry& next, bool extra_changed,
                                   const std::function<void()>& store_extra) {
  // Without auto show, a sync keeps the visibility as it is.
  const bool want_visible = auto_show_on_sync_ || isVisible();
  const bool bounds_changed = next.bounds != bounds_;
  if (!bounds_changed && !extra_changed && next.start == line_start_ && next.end == line_end_ &&
      want_visible == isVisible())
    return;
  const QRectF old = bounds_;
  // Must come before bounds_ is overwritten, because the scene still needs the old bounds at this
  // point.
  if (bounds_changed) prepareGeometryChange();
  bounds_ = next.bounds;
  line_start_ = next.start;
  line_end_ = next.end;
  if (store_extra) store_extra();
  setVisible(want_visible);
  // Repaints the old and the new place together, so that a line moved from y 100 to y 140 leaves
  // no trace at 100.
  if (bounds_changed && scene()) scene()->update(mapRectToScene(old.united(bounds_)));
  update();
}

QPainterPath GuideItemBase::shape() const {
  QPainterPath path;
  // Both ends at the origin mean that no line is stored, which is how clear_geometry leaves them.
  if (line_start_ != QPointF() || line_end_ != QPointF()) {
    QPainterPath line(line_start_);
    line.lineTo(line_end_);
    QPainterPathStroker stroker;
    // The hit area is wider than the drawn line by a margin on each side, so a thin line can still
    // be grabbed.
    stroker.setWidth(std::max(1.0, effective_pen().widthF()) + 2.0 * kHitMarginPx);
    path = stroker.createStroke(line);
  }
  add_extra_shape(path);
  return path;
}

void GuideItemBase::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty()) return;
  const QPen pen = effective_pen();
  // The lines run along the axes, where antialiasing would only smear them over two rows or
  // columns of pixels.
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(pen);
  painter->drawLine(line_start_, line_end_);
  paint_extra(painter, pen);
}

void GuideItemBase::update_cursor(bool active) {
  if (!interactive_) return;
  setCursor(active && movable_ ? drag_cursor() : Qt::ArrowCursor);
}

void GuideItemBase::set_hovered(bool hovered) {
  hovered_ = hovered;
  update();
}

void GuideItemBase::hoverEnterEvent(QGraphicsSceneHoverEvent* event) {
  update_cursor(true);
  set_hovered(true);
  QGraphicsObject::hoverEnterEvent(event);
}

void GuideItemBase::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  // Repeats the work of entering, so that the cursor follows a setMovable call made while the
  // pointer rests on the item.
  update_cursor(true);
  set_hovered(true);
  QGraphicsObject::hoverMoveEvent(event);
}

void GuideItemBase::hoverLeaveEvent(QGraphicsSceneHoverEvent* event) {
  update_cursor(false);
  set_hovered(false);
  QGraphicsObject::hoverLeaveEvent(event);
}

void GuideItemBase::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  // Sent on the press, not on the release, and ahead of the interactive test, unlike sigPressed.
  Q_EMIT sigClicked();
  if (!interactive_) return event->ignore();
  // An interactive item that is not movable still accepts the press and reports the release, but
  // starts no drag.
  drag_active_ = movable_;
  drag_moved_ = false;
  if (drag_active_) begin_drag(event->scenePos());
  update_cursor(drag_active_);
  Q_EMIT sigPressed();
  event->accept();
}

void GuideItemBase::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!drag_active_) return event->ignore();
  // A step that leaves the value as it was sends no signal and does not count as a move.
  if (update_from_scene(event->scenePos())) {
    drag_moved_ = true;
    Q_EMIT sigDragged();
    Q_EMIT sigPositionChanged();
  }
  event->accept();
}

void GuideItemBase::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return event->ignore();
  // The last update follows the pointer without counting as a move; after
  // a press that never moved it is left out, so a click beside the line
  // does not pull it to the pointer unreported.
  if (drag_active_ && drag_moved_) static_cast<void>(update_from_scene(event->scenePos()));
  // Taken before the flags are reset, since both signals below depend on it. The drag state is
  // cleared before the listeners run, so they find the drag finished.
  const bool moved = drag_active_ && drag_moved_;
  drag_active_ = false;
  drag_moved_ = false;
  end_drag();
  update_cursor(hovered_);
  if (moved) Q_EMIT sigPositionChangeFinished();
  Q_EMIT sigReleased(moved);
  event->accept();
}

// ---------------------------------------------------------------- GuideLineItem

namespace guide_line_item_cpp {

// "V" and " vertical " both count as vertical; other text, including an empty string, means
// horizontal.
bool vertical_orientation(const QString& orientation) {
  return orientation.trimmed().toLower().startsWith('v');
}

}  // namespace guide_line_item_cpp

GuideLineItem::GuideLineItem(DrawingItemHost* owner, const Options& options)
    : GuideItemBase(owner, options.movable, options.interactive, options.auto_show_on_sync),
      vertical_(glc::vertical_orientation(options.orientation)) {}

void GuideLineItem::setValue(double value) {
  // The same value returns without a sync, so setting it again does not refresh the line after a
  // change of view.
  if (!std::isfinite(value) || value == value_) return;
  value_ = value;
  sync_geometry();
}

void GuideLineItem::setPen(const QPen& pen) {
  // Compares the cosmetic form, because that is what is stored; a pen that differs in that flag
  // alone counts as the same.
  if (glc::cosmetic(pen) == this->pen()) return;
  GuideItemBase::setPen(pen);
}

void GuideLineItem::sync_geometry() {
  const QRectF data = owner_ ? owner_->plot_data_scene_rect().normalized() : QRectF();
  std::optional<QPointF> point;
  if (owner_ && glc::usable(data)) {
    if (!vertical_) {
      // Only y matters for a horizontal line. The centre x merely completes the point for the
      // finite test.
      if (const auto y = owner_->scene_y_for_price(value_)) point = QPointF(data.center().x(), *y);
    } else if (const auto range = owner_->visible_price_range()) {
      // Only x is wanted here, but the mapping also needs a price. The middle of the visible range
      // serves: 90 to 110 gives 100.
      point = owner_->scene_pos_for_plot_point(value_, (range->low + range->high) / 2.0);
    }
  }
  if (!point || !glc::finite_point(*point)) return clear_geometry();
  Geometry next;
  if (!vertical_) {
    next.start = QPointF(data.left(), point->y());
    next.end = QPointF(data.right(), point->y());
  } else {
    next.start = QPointF(point->x(), data.top());
    next.end = QPointF(point->x(), data.bottom());
  }
  next.bounds = band_rect(next.start, next.end);
  store_geometry(next, false);
}

bool GuideLineItem::update_from_scene(QPointF scene_pos) {
  std::optional<double> next;
  if (owner_ && !vertical_) {
    next = owner_->price_for_scene_y(scene_pos.y());
  } else if (owner_) {
    if (const auto point = owner_->scene_to_point(scene_pos)) next = point->x();
  }
  if (!next || !std::isfinite(*next)) return false;
  // The value counts as unchanged, yet the sync still puts the line back where the stored value
  // belongs.
  if (std::fabs(*next - value_) <= kSameValueTolerance) {
    sync_geometry();
    return false;
  }
  value_ = *next;
  sync_geometry();
  return true;
}

Qt::CursorShape GuideLineItem::drag_cursor() const {
  return vertical_ ? Qt::SizeHorCursor : Qt::SizeVerCursor;
}

// ---------------------------------------------------------------- HorizontalRayItem

HorizontalRayItem::HorizontalRayItem(DrawingItemHost* owner, const Options& options)
    : GuideItemBase(owner, options.movable, options.interactive, options.auto_show_on_sync) {}

void HorizontalRayItem::setAnchor(double plot_x, double price) {
  // One bad coordinate rejects both, so the anchor is not left half updated.
  if (!std::isfinite(plot_x) || !std::isfinite(price)) return;
  start_x_ = plot_x;
  price_ = price;
  sync_geometry();
}

void HorizontalRayItem::setSelected(bool selected) {
  if (selected == this->selected()) return;
  GuideItemBase::setSelected(selected);
  // Selection decides whether the handle shows, and the handle is part of the bounds, so these
  // have to be worked out again.
  sync_geometry();
  update();
}

bool HorizontalRayItem::handleVisible() const {
  return selected() && interactive();
}

void HorizontalRayItem::clear_ray() {
  clear_geometry([this] {
    anchor_scene_ = QPointF();
    handle_rect_ = QRectF();
  });
}

void HorizontalRayItem::sync_geometry() {
  const QRectF data = owner_ ? owner_->plot_data_scene_rect().normalized() : QRectF();
  const std::optional<QPointF> anchor =
      owner_ && glc::usable(data) ? owner_->scene_pos_for_plot_point(start_x_, price_) : std::nullopt;
  if (!anchor || !glc::finite_point(*anchor)) return clear_ray();
  const double y = anchor->y();
  // The ray starts at its anchor, or at the left edge when the anchor lies beyond it. With data
  // from 50 to 800, an anchor at 20 draws from 50, while one at 900 puts left past right and
  // clears the ray.
  const double left = std::max(data.left(), anchor->x());
  const double right = data.right();
  if (y < data.top() || y > data.bottom() || left > right) return clear_ray();
  Geometry next;
  next.start = QPointF(left, y);
  next.end = QPointF(right, y);
  next.bounds = band_rect(next.start, next.end);
  QRectF handle;
  if (handleVisible()) {
    const double side = 2.0 * kHandleRadiusPx;
    handle = QRectF(anchor->x() - side / 2.0, y - side / 2.0, side, side)
                 .adjusted(-kBoundsMarginPx, -kBoundsMarginPx, kBoundsMarginPx, kBoundsMarginPx);
    // The bounds also hold the whole hit circle, so that a press anywhere
    // inside it reaches the item.
    const double hit = kHandleHitRadiusPx + kBoundsMarginPx;
    next.bounds |= handle | QRectF(anchor->x() - hit, y - hit, 2.0 * hit, 2.0 * hit);
  }
  // The anchor can move while the line stays the same, for instance from 20 to 30 with the left
  // edge at 50. Without this test the stored anchor would then be out of date.
  const bool extra_changed = *anchor != anchor_scene_ || handle != handle_rect_;
  store_geometry(next, extra_changed, [this, a = *anchor, handle] {
    anchor_scene_ = a;
    handle_rect_ = handle;
  });
}

void HorizontalRayItem::paint_extra(QPainter* painter, const QPen& pen) {
  if (!handleVisible() || handle_rect_.isEmpty()) return;
  painter->setBrush(pen.color());
  painter->drawEllipse(anchor_scene_, kHandleRadiusPx, kHandleRadiusPx);
}

void HorizontalRayItem::add_extra_shape(QPainterPath& path) const {
  if (!handleVisible() || handle_rect_.isEmpty()) return;
  path.addEllipse(anchor_scene_, kHandleHitRadiusPx, kHandleHitRadiusPx);
}

// Keeps the pointer and the values as they were at the press. Moves are worked out from these and
// not from the previous step, so rounding errors do not pile up.
void HorizontalRayItem::begin_drag(QPointF scene_pos) {
  press_scene_pos_ = scene_pos;
  drag_start_x_ = start_x_;
  drag_start_price_ = price_;
  const bool on_handle = handleVisible() && !handle_rect_.isEmpty() &&
                         QLineF(scene_pos, anchor_scene_).length() <= kHandleHitRadiusPx;
  // A press on the handle makes the anchor follow the pointer; a press elsewhere on the ray shifts
  // the ray by the distance dragged.
  drag_mode_ = on_handle ? "anchor" : "move";
}

bool HorizontalRayItem::update_from_scene(QPointF scene_pos) {
  if (!owner_) return false;
  const auto current = owner_->scene_to_point(scene_pos);
  if (!current) return false;
  // Mapped again on each step, so that both points are measured in the same view even if it was
  // panned or zoomed during the drag.
  const auto pressed = owner_->scene_to_point(press_scene_pos_);
  QPointF next = *current;
  // With the anchor at (10, 100), a press at (14, 100) and the pointer now at (16, 103), the
  // anchor goes to (12, 103), so the ray does not jump to the pointer.
  if (drag_mode_ == "move" && pressed)
    next = QPointF(drag_start_x_, drag_start_price_) + (*current - *pressed);
  if (!glc::finite_point(next)) return false;
  if (std::fabs(next.x() - start_x_) <= kSameValueTolerance &&
      std::fabs(next.y() - price_) <= kSameValueTolerance) {
    sync_geometry();
    return false;
  }
  start_x_ = next.x();
  price_ = next.y();
  sync_geometry();
  return true;
}

}  // namespace vantrel::charting
