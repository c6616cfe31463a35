/*
 * Keeps a recorded picture with the bounds and signature it was made for, and replays it on paint.
 * A subclass calls begin_update, records only when that returns true, and finish_update then shows
 * the item and repaints the old and new areas. Hiding clears the picture and changes the
 * signature, so the next update records again.
 */
#include "charting/native/picture_overlay_item.h"

#include <QGraphicsScene>
#include <QPainter>

namespace vantrel::charting {

PictureOverlayItem::PictureOverlayItem(double z) {
  setAcceptedMouseButtons(Qt::NoButton);
  setAcceptHoverEvents(false);
  setZValue(z);
  hide();
}

void PictureOverlayItem::hide_overlay() {
  if (signature_ == "hidden" && bounds_.isEmpty() && !isVisible()) return;
  const QRectF old = bounds_;
  // The scene must be told before boundingRect changes, or its index keeps the old rectangle.
  if (!old.isEmpty()) prepareGeometryChange();
  bounds_ = QRectF();
  picture_ = QPicture();
  signature_ = "hidden";
  hide();
  if (scene() && !old.isEmpty()) scene()->update(old);
  update();
}

bool PictureOverlayItem::begin_update(const QRectF& area, const QString& signature) {
  const QRectF next = area.adjusted(-1, -1, 1, 1);
  // The rectangle is part of the signature, so a resize alone forces a new recording: an area of
  // 100 by 50 at the origin gives "v|-1,-1,102,52|" before the caller's text.
  const QString sig =
      QString("v|%1,%2,%3,%4|").arg(next.left()).arg(next.top()).arg(next.width()).arg(next.height()) +
      signature;
  if (sig == signature_ && isVisible()) return false;
  old_bounds_ = bounds_;
  if (next != bounds_) prepareGeometryChange();
  bounds_ = next;
  signature_ = sig;
  return true;
}

void PictureOverlayItem::finish_update() {
  ++record_count_;
  show();
  if (scene() && bounds_ != old_bounds_) scene()->update(old_bounds_.united(bounds_));
  update();
}

void PictureOverlayItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (bounds_.isEmpty() || !paint_allowed()) return;
  painter->drawPicture(0, 0, picture_);
}

}  // namespace vantrel::charting
