/*
 * Draws the chart grid from stored line positions and a stored pen. sync_geometry fetches the data
 * area, positions and pen from the owner, folds positions and pen into a signature, and replaces
 * the stored copies only when begin_update lets it. paint works from those copies, splits the
 * repainted area into pieces and draws in each the parts of the lines that cross it. Both do
 * nothing visible when the owner is gone or the grid is switched off.
 */
#include "charting/native/grid_overlay.h"

#include <QPaintEngine>
#include <QPainter>
#include <QRegion>
#include <QStyleOptionGraphicsItem>
#include <cmath>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

ChartGridOverlayItem::ChartGridOverlayItem(NativeChartView* owner) : PictureOverlayItem(-20), owner_(owner) {
  // Without this flag Qt reports the whole item as exposed, and paint could not limit itself to
  // the dirty strip.
  setFlag(ItemUsesExtendedStyleOption, true);
}

bool ChartGridOverlayItem::paint_allowed() const {
  return owner_ && owner_->look().grid_visible();
}

void ChartGridOverlayItem::sync_geometry() {
  const QRectF area = owner_ ? owner_->scene().plot_data_scene_rect() : QRectF();
  if (area.isEmpty() || !paint_allowed()) return hide_overlay();
  const QList<double> xs = owner_->scene().grid_vertical_scene_positions();
  const QList<double> ys = owner_->scene().grid_horizontal_scene_positions();
  const QPen pen = owner_->look().grid_pen();
  // Positions enter with two decimals, so a shift from 100.001 to 100.002 gives the same text and
  // does not count as a change.
  QString sig;
  for (double x : xs) sig += QString::number(x, 'f', 2) + ",";
  sig += "|";
  for (double y : ys) sig += QString::number(y, 'f', 2) + ",";
  sig += QString("|%1|%2").arg(pen.color().rgba()).arg(pen.widthF());
  for (double d : pen.dashPattern()) sig += "," + QString::number(d);
  if (!begin_update(area, sig)) return;
  xs_ = xs;
  ys_ = ys;
  pen_ = pen;
  // The recorded picture stays empty because paint draws the lines itself.
  record([](QPainter&) {});
}

void ChartGridOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
  const QRectF b = bounds();
  if (b.isEmpty() || !paint_allowed()) return;
  painter->setRenderHint(QPainter::Antialiasing, true);
  painter->setPen(pen_);
  const QRectF exposed = option ? option->exposedRect : b;
  // Each repainted piece gets only the part of a line that crosses it, so a
  // live frame's thin strips do not walk every dotted line end to end. The
  // part starts a whole number of dash periods from the line's start, so its
  // dots fall where the whole line puts them.
  QList<QRectF> pieces;
  // The system clip is in device coordinates, hence the inverse transform that brings its
  // rectangles back to the item.
  const QRegion device_clip = painter->paintEngine() ? painter->paintEngine()->systemClip() : QRegion();
  bool invertible = false;
  const QTransform to_item = painter->deviceTransform().inverted(&invertible);
  const bool plain_pen = pen_.isCosmetic() && pen_.widthF() <= 1.0;
  // Falls back to one piece, the whole exposed area, when the clip is unknown or cannot be mapped
  // back, when the pen is wide or not cosmetic, or when there are many rectangles, as each piece
  // goes through all the lines.
  if (device_clip.isEmpty() || !invertible || !plain_pen || device_clip.rectCount() > 64) {
    pieces.push_back(exposed);
  } else {
    for (const QRect& r : device_clip) {
      const QRectF piece = to_item.mapRect(QRectF(r)).intersected(exposed);
      if (!piece.isEmpty()) pieces.push_back(piece);
    }
  }
  double period = 0.0;
  if (pen_.style() != Qt::SolidLine)
    for (double d : pen_.dashPattern()) period += d;
  // Rounds outwards to whole periods, then keeps within the line. For a line from 0 to 100, a
  // piece from 10 to 21 and a period of 4, it gives 8 to 24.
  const auto span = [&](double start, double end, double lo, double hi) -> std::pair<double, double> {
    if (pieces.size() == 1 && pieces.front() == exposed && !plain_pen) return {start, end};
    if (period <= 0.0) return {std::max(start, lo), std::min(end, hi)};
    return {std::max(start, start + std::floor((lo - start) / period) * period),
            std::min(end, start + std::ceil((hi - start) / period) * period)};
  };
  for (const QRectF& piece : pieces) {
    // A line just outside the piece can still reach into it with its antialiased edge, so the
    // search is two units wider.
    const QRectF near = piece.adjusted(-2, -2, 2, 2);
    // Pieces touch: each paints only itself, or a line would blend twice where they meet.
    if (pieces.size() > 1) painter->setClipRect(piece);
    for (double x : xs_) {
      if (x < near.left() || x > near.right()) continue;
      const auto [y0, y1] = span(b.top(), b.bottom(), near.top(), near.bottom());
      if (y1 > y0) painter->drawLine(QPointF(x, y0), QPointF(x, y1));
    }
    for (double y : ys_) {
      if (y < near.top() || y > near.bottom()) continue;
      const auto [x0, x1] = span(b.left(), b.right(), near.left(), near.right());
      if (x1 > x0) painter->drawLine(QPointF(x0, y), QPointF(x1, y));
    }
  }
  if (pieces.size() > 1) painter->setClipping(false);
}

}  // namespace vantrel::charting
