/*
 * Turns loose JSON point lists into strokes and shows a stroke as a selectable plot item that can
 * be made draggable. Simplifying goes through normalizing, so both drop the same unreadable
 * entries. The item leaves its points as given during a drag and lets only its position change.
 * rebuild_geometry derives the path, pick shape and bounds from the points, pen and view, and the
 * setters call it between prepareGeometryChange and update. The mouse handlers compare the
 * position with the one saved at the press to tell a click from a move.
 */
#include "charting/native/freehand.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "core/value_rules.h"
#include "platform/plot/plot_geometry.h"

namespace vantrel::charting {
namespace freehand_cpp {

// Floor for both thinning tolerances. With a tolerance of 0 the ">=" tests would hold for any
// point, and repeated points would all be kept.
constexpr double kMinTolerance = 1e-9;
constexpr double kEndTolerance = 1e-12;
// A lone point gets this much length so that it paints (a dot with a round cap).
constexpr double kSinglePointLength = 1e-6;

// A missing or empty coordinate counts as 0; a value that is no finite number spoils the point.
std::optional<double> coordinate(const Json& value, bool empty_is_zero) {
  // Set for mapping entries and not for lists: {"t": 5} reads as (5, 0), while the second value of
  // [5, ""] is left to to_number.
  if (empty_is_zero &&
      (value.is_null() || (value.is_string() && value.get_ref<const std::string&>().empty())))
    return 0.0;
  const auto number = to_number(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  return number;
}

// An absent key is passed on as null and so meets the same zero rule as an explicit null. List
// values after the second are ignored: [1, 2, 9] gives (1, 2).
std::optional<QPointF> read_point(const Json& item) {
  std::optional<double> x, y;
  if (item.is_object()) {
    x = coordinate(item.contains("t") ? item["t"] : Json(), true);
    y = coordinate(item.contains("p") ? item["p"] : Json(), true);
  } else if (item.is_array() && item.size() >= 2) {
    x = coordinate(item[0], false);
    y = coordinate(item[1], false);
  }
  if (!x || !y) return std::nullopt;
  return QPointF(*x, *y);
}

// An empty list stays empty; only a lone point is repeated. push_back may take a reference into
// its own vector.
FreehandPoints with_single_doubled(FreehandPoints points) {
  if (points.size() == 1) points.push_back(points.front());
  return points;
}

QPen normalized_pen(const QPen& pen) {
  QPen out = plot::cosmeticPen(pen);
  // Written as a negation so that a NaN width is replaced too; a plain "<= 0" test would let it
  // through.
  if (!(out.widthF() > 0.0)) out.setWidthF(1.0);
  return out;
}

}  // namespace freehand_cpp

namespace fhc = freehand_cpp;

FreehandPoints normalize_freehand_points(const Json& raw, bool duplicate_single) {
  FreehandPoints out;
  if (!raw.is_array()) return out;
  for (const Json& item : raw) {
    if (const auto p = fhc::read_point(item)) out.push_back(*p);
  }
  return duplicate_single ? fhc::with_single_doubled(std::move(out)) : out;
}

// With both tolerances 1, the points (0,0), (0.4,0.4), (1.2,0), (1.5,0) become (0,0), (1.2,0),
// (1.5,0): the second is too near the first, the third is 1.2 away in x, and the last is kept as
// the end.
FreehandPoints simplify_freehand_points(const Json& raw, double x_tolerance, double y_tolerance) {
  const FreehandPoints points = normalize_freehand_points(raw, false);
  if (points.size() <= 1) return fhc::with_single_doubled(points);
  // A negative tolerance counts by its size, and one that is not finite counts as 0 before the
  // floor applies.
  const double tx = std::max(std::isfinite(x_tolerance) ? std::fabs(x_tolerance) : 0.0, fhc::kMinTolerance);
  const double ty = std::max(std::isfinite(y_tolerance) ? std::fabs(y_tolerance) : 0.0, fhc::kMinTolerance);
  FreehandPoints kept{points.front()};
  for (std::size_t i = 1; i + 1 < points.size(); ++i) {
    // Fetched anew on each turn, since push_back can move the vector's storage. Measuring from the
    // last kept point lets a slow drift add up until a point is kept.
    const QPointF& last = kept.back();
    if (std::fabs(points[i].x() - last.x()) >= tx || std::fabs(points[i].y() - last.y()) >= ty)
      kept.push_back(points[i]);
  }
  const QPointF& end = points.back();
  // The loop stops before the last point, which is added here however near it lies, unless it
  // coincides with the last kept one. A list of equal points thus shrinks to one, which is then
  // doubled.
  if (std::fabs(end.x() - kept.back().x()) >= fhc::kEndTolerance ||
      std::fabs(end.y() - kept.back().y()) >= fhc::kEndTolerance)
    kept.push_back(end);
  return fhc::with_single_doubled(std::move(kept));
}

// ---------------------------------------------------------------- FreehandStrokeItem

FreehandStrokeItem::FreehandStrokeItem(const QString& shape_id, FreehandPoints points, const QPen& pen,
                                       const Options& options)
    : shape_id_(shape_id.trimmed()),
      points_(std::move(points)),
      pen_(fhc::normalized_pen(pen)),
      pick_padding_(
          std::max(std::isfinite(options.pick_padding) ? options.pick_padding : 0.0, kMinPickPaddingPx)) {
  if (options.selection_pen) selection_pen_ = fhc::normalized_pen(*options.selection_pen);
  setAcceptedMouseButtons(Qt::LeftButton);
  setFlag(ItemIsSelectable, true);
  setFlag(ItemIsMovable, options.movable);
  setFlag(ItemSendsGeometryChanges, true);
  rebuild_geometry();
}

FreehandStrokeItem::FreehandStrokeItem(const QString& shape_id, FreehandPoints points, const QPen& pen)
    : FreehandStrokeItem(shape_id, std::move(points), pen, Options{}) {}

void FreehandStrokeItem::setMovableEnabled(bool movable) {
  setFlag(ItemIsMovable, movable);
}

void FreehandStrokeItem::set_points(FreehandPoints points) {
  // Has to run while boundingRect still gives the old bounds, so that the scene clears the old
  // area and keeps its index right. The other setters keep the same order.
  prepareGeometryChange();
  points_ = std::move(points);
  rebuild_geometry();
  update();
}

FreehandPoints FreehandStrokeItem::points() const {
  FreehandPoints out;
  out.reserve(points_.size());
  const QPointF offset = pos();
  for (const QPointF& p : points_) out.push_back(p + offset);
  return out;
}

void FreehandStrokeItem::setPen(const QPen& pen) {
  prepareGeometryChange();
  pen_ = fhc::normalized_pen(pen);
  rebuild_geometry();
  update();
}

void FreehandStrokeItem::setSelectionPen(const std::optional<QPen>& pen) {
  prepareGeometryChange();
  selection_pen_ = pen ? std::optional<QPen>(fhc::normalized_pen(*pen)) : std::nullopt;
  rebuild_geometry();
  update();
}

void FreehandStrokeItem::viewTransformChanged() {
  prepareGeometryChange();
  rebuild_geometry();
  update();
}

void FreehandStrokeItem::rebuild_geometry() {
  path_ = QPainterPath();
  if (!points_.empty()) {
    path_.moveTo(points_.front());
    if (points_.size() == 1) {
      path_.lineTo(points_.front() + QPointF(fhc::kSinglePointLength, 0.0));
    } else {
      for (std::size_t i = 1; i < points_.size(); ++i) path_.lineTo(points_[i]);
    }
  }
  // A pen of width 2 with a padding of 8 asks for a band 10 pixels wide. Cap and join follow the
  // pen, so the band has the shape of the stroke.
  shape_path_ = path_.isEmpty() ? QPainterPath()
                                : plot::screenBand(*this, path_, std::max(pen_.widthF() + pick_padding_, 1.0),
                                                   pen_.capStyle(), pen_.joinStyle());
  const double base_width = std::max(pen_.widthF(), 1.0);
  QRectF rect = shape_path_.isEmpty() ? path_.controlPointRect() : shape_path_.controlPointRect();
  // An item without points still gets bounds: with a pen of width 1 and a padding of 8 they run
  // from -4 to 5 on both axes.
  if (rect.isNull()) rect = QRectF(0, 0, 1, 1);
  const double grow = std::max(base_width, pick_padding_) * 0.5;
  bounds_ = rect.adjusted(-grow, -grow, grow, grow);
}

void FreehandStrokeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (points_.empty()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setBrush(Qt::NoBrush);
  // The halo goes down first so that the stroke covers its middle and only the rim shows.
  if (isSelected() && selection_pen_) {
    painter->setPen(*selection_pen_);
    painter->drawPath(path_);
  }
  painter->setPen(pen_);
  painter->drawPath(path_);
}

bool FreehandStrokeItem::moved_since_press() const {
  const QPointF d = pos() - press_pos_;
  return std::fabs(d.x()) > kMovedTolerance || std::fabs(d.y()) > kMovedTolerance;
}

void FreehandStrokeItem::emit_deferred(void (FreehandStrokeItem::*signal)(const QString&)) {
  // Copied because the signal goes out after this call has returned. A stroke with a blank id
  // reports nothing.
  const QString id = shape_id_.trimmed();
  if (id.isEmpty()) return;
  // Bound to this item: a stroke deleted before the next turn says nothing.
  QTimer::singleShot(0, this, [this, signal, id] { Q_EMIT(this->*signal)(id); });
}

void FreehandStrokeItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Saved before the base handler runs, since move and release both measure against it.
  press_pos_ = pos();
  move_started_ = false;
  setSelected(true);
  plot::GraphicsObject::mousePressEvent(event);
  // Comes after the base call so that it overrides the base's choice: an item that ignores the
  // press gets no move or release.
  event->accept();
}

void FreehandStrokeItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  plot::GraphicsObject::mouseMoveEvent(event);
  // Sent once per drag, at the first step beyond the tolerance, and directly, not on the next
  // turn.
  if (!move_started_ && moved_since_press()) {
    move_started_ = true;
    if (!shape_id_.isEmpty()) Q_EMIT move_started(shape_id_);
  }
  event->accept();
}

void FreehandStrokeItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  // Compares only the end position with the press, so a stroke dragged out and back to its start
  // reports clicked, even after move_started.
  const bool moved = moved_since_press();
  plot::GraphicsObject::mouseReleaseEvent(event);
  event->accept();
  emit_deferred(moved ? &FreehandStrokeItem::move_finished : &FreehandStrokeItem::clicked);
}

void FreehandStrokeItem::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) {
  setSelected(true);
  // Only queued here, so the base handler and the accept below come before the listeners.
  emit_deferred(&FreehandStrokeItem::double_clicked);
  plot::GraphicsObject::mouseDoubleClickEvent(event);
  event->accept();
}

}  // namespace vantrel::charting
