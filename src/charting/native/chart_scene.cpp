/*
 * Maps between the chart's prices, plot points and scene points, and takes items off the plot. The
 * conversions read the plot widget and its view box afresh on each call and keep no copy of the
 * range, so an answer holds only until the next pan, zoom or resize. attach stores the pointers
 * that the rest works through, so it has to run before the geometry is asked for. Price and scene
 * y are tied by the data area's rectangle and the view's y range, while whole points go through
 * the view box's own maps.
 */
#include "charting/native/chart_scene.h"

#include <QCursor>
#include <QGraphicsEffect>
#include <QGraphicsItem>
#include <QGraphicsObject>
#include <QPointer>
#include <QTimer>

#include <cmath>
#include <initializer_list>

#include "charting/native/chart_bars.h"
#include "charting/native/grid_policy.h"
#include "charting/native/native_axes.h"
#include "charting/native/scene_rect_policy.h"
#include "charting/native/time_index_policy.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_scene_cpp {

// Removed item objects of one turn share one deferred deletion: a render
// pass removes thousands, and each posted deletion wakes the event loop.
// Children of the batch, they leave it when something else deletes them.
QObject* removed_items_batch() {
  // deleteLater is posted as soon as the batch exists, so whatever is parented to it before that
  // event is handled dies with it. The QPointer then reads null and the next removal starts a new
  // batch.
  static QPointer<QObject> batch;
  if (!batch) {
    batch = new QObject();
    batch->deleteLater();
  }
  return batch;
}

void destroy_item_later(QGraphicsItem* item, QObject* context) {
  if (QGraphicsObject* object = item->toGraphicsObject()) {
    // This sets the QObject parent, not the graphics parent: the batch now owns the object and its
    // destructor deletes it.
    object->setParent(removed_items_batch());
    return;
  }
  // Plain items are no objects; the deletion waits for the next turn all the same.
  QTimer::singleShot(0, context, [item] { delete item; });
}

}  // namespace chart_scene_cpp

void ChartScene::attach(plot::PlotWidget* plot, GaplessTimeAxis* time_axis, PriceAxis* price_axis) {
  plot_ = plot;
  time_axis_ = time_axis;
  price_axis_ = price_axis;
}

// --- Geometry -------------------------------------------------------------------

QRectF ChartScene::plot_scene_rect() const {
  const QRect vp = plot_->viewport()->rect();
  // Two opposite viewport corners are mapped and the rectangle between them is normalized; no
  // usable result becomes an empty rectangle.
  const QRectF r(plot_->mapToScene(vp.topLeft()), plot_->mapToScene(vp.bottomRight()));
  return normalized_scene_rect(r).value_or(QRectF());
}

QRectF ChartScene::plot_data_scene_rect() const {
  const plot::ViewBox* vb = plot_->viewBox();
  const QRectF box = vb ? vb->sceneBoundingRect() : QRectF();
  // The charting:: prefix is needed, because inside the class the plain name finds this member and
  // not the free function.
  return charting::plot_data_scene_rect(box, plot_scene_rect()).value_or(QRectF());
}

QRectF ChartScene::right_axis_scene_rect() const {
  return axis_scene_rect(price_axis_->isVisible(), price_axis_->sceneBoundingRect()).value_or(QRectF());
}

QRectF ChartScene::bottom_axis_scene_rect() const {
  return axis_scene_rect(time_axis_->isVisible(), time_axis_->sceneBoundingRect()).value_or(QRectF());
}

std::optional<double> ChartScene::scene_y_for_price(double price) const {
  return price_rows().y(price);
}

ChartScene::PriceRows ChartScene::price_rows() const {
  PriceRows rows;
  rows.area = plot_data_scene_rect();
  // The view range is read only for a non-empty area; rows left empty here make y() answer nothing
  // for each price.
  if (rows.area.isEmpty()) return rows;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  rows.low = r[1][0];
  rows.high = r[1][1];
  return rows;
}

// Linear map with y growing downward. With the area's top at 100, height 400 and a range of 10 to
// 20, price 12.5 gives 100 + 7.5 / 10 * 400 = 400. Prices outside the range are not clamped and
// land above or below the area.
std::optional<double> ChartScene::PriceRows::y(double price) const {
  if (area.isEmpty() || !std::isfinite(price)) return std::nullopt;
  // A range with no height would divide by about zero, so each price sits on the middle line.
  if (std::fabs(high - low) <= 1e-12) return area.center().y();
  return area.top() + (high - price) / (high - low) * area.height();
}

// Inverse of PriceRows::y: with the same area and range, y 400 gives 20 - 300 / 400 * 10 = 12.5.
// The result then passes through quantize_price, so a price mapped to y and back need not return
// exactly. The height test guards the division.
std::optional<double> ChartScene::price_for_scene_y(double scene_y) const {
  const QRectF area = plot_data_scene_rect();
  if (area.isEmpty() || area.height() <= 1e-6 || !std::isfinite(scene_y)) return std::nullopt;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  const double low = r[1][0], high = r[1][1];
  return bars_.quantize_price(high - (scene_y - area.top()) / area.height() * (high - low));
}

std::optional<QPointF> ChartScene::scene_pos_for_plot_point(double plot_x, double price) const {
  const plot::ViewBox* vb = plot_->viewBox();
  if (!vb || !std::isfinite(plot_x) || !std::isfinite(price)) return std::nullopt;
  const QPointF p = vb->mapViewToScene(QPointF(plot_x, price));
  // Finite input can still map to a point that is not finite, so the result is checked as well.
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
  return p;
}

std::optional<QPointF> ChartScene::scene_to_point(QPointF scene_pos) const {
  const plot::ViewBox* vb = plot_->viewBox();
  if (!vb || !std::isfinite(scene_pos.x()) || !std::isfinite(scene_pos.y())) return std::nullopt;
  const QPointF p = vb->mapSceneToView(scene_pos);
  if (!std::isfinite(p.x()) || !std::isfinite(p.y())) return std::nullopt;
  return p;
}

std::optional<PriceRange> ChartScene::visible_price_range() const {
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (!std::isfinite(r[1][0]) || !std::isfinite(r[1][1])) return std::nullopt;
  return PriceRange{r[1][0], r[1][1]};
}

std::optional<std::pair<double, double>> ChartScene::x_view_range() const {
  // Unlike visible_price_range, this can be asked before attach, when plot_ is still null.
  if (!plot_ || !plot_->viewBox()) return std::nullopt;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (!std::isfinite(r[0][0]) || !std::isfinite(r[0][1])) return std::nullopt;
  return std::pair{r[0][0], r[0][1]};
}

long long ChartScene::visible_time_span_seconds() const {
  return charting::visible_time_span_seconds(bars_.all().times(), x_view_range(), bars_.bar_step(),
                                             bars_.timeframe_seconds());
}

QList<double> ChartScene::grid_vertical_scene_positions() const {
  QList<double> out;
  const auto range = x_view_range();
  if (!range) return out;
  for (double v : grid_line_values(range->first, range->second, 6, 1.0, 1e-6).values)
    out.append(plot_->viewBox()->mapViewToScene(QPointF(v, 0)).x());
  return out;
}

QList<double> ChartScene::grid_horizontal_scene_positions() const {
  QList<double> out;
  const plot::ViewRange r = plot_->viewBox()->viewRange();
  if (!std::isfinite(r[1][0]) || !std::isfinite(r[1][1])) return out;
  // Without a positive minimum move the grid step may not go below 0.01.
  const double min_step = bars_.price_min_move() > 0 ? bars_.price_min_move() : 0.01;
  for (double v : grid_line_values(r[1][0], r[1][1], 10, min_step, 1e-9).values)
    if (const auto y = scene_y_for_price(v)) out.append(*y);
  return out;
}

std::optional<QPoint> ChartScene::panel_local_pos_for_scene_point(const QPointF& scene_pos) const {
  if (!std::isfinite(scene_pos.x()) || !std::isfinite(scene_pos.y())) return std::nullopt;
  return plot_->mapFromScene(scene_pos);
}

// --- The pointer -----------------------------------------------------------------

std::optional<QPointF> ChartScene::current_cursor_pos() const {
  // A remembered position wins over the real cursor, even if the cursor has moved since; the
  // global position is used only when none is stored.
  if (last_mouse_pos_) return last_mouse_pos_;
  QWidget* viewport = plot_ ? plot_->viewport() : nullptr;
  if (!viewport) return std::nullopt;
  return plot_->mapToScene(viewport->mapFromGlobal(QCursor::pos()));
}

// --- Items -----------------------------------------------------------------------

void ChartScene::remove_item(QGraphicsItem* item) const {
  if (!item) return;
  // Setting a null effect deletes the one installed, while the item is still whole.
  item->setGraphicsEffect(nullptr);
  // The scene is noted before the plot's own removal, so the loop below can tell whether the item
  // is still in it.
  QGraphicsScene* before = item->scene();
  if (before) plot_->removeItem(item);
  // Both pointers are read before the loop starts. They cover an item that stayed in its scene and
  // one that now sits in another; the test inside skips a scene the item has already left, so no
  // scene is asked to remove it twice.
  for (QGraphicsScene* scene : {item->scene(), before})
    if (scene && item->scene() == scene) scene->removeItem(item);
  // A graphics parent deletes its children, so the item must be detached before its own deletion
  // is queued.
  item->setParentItem(nullptr);
  item->hide();
  chart_scene_cpp::destroy_item_later(item, plot_);
}

}  // namespace vantrel::charting
