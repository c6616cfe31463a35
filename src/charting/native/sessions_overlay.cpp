/*
 * Draws the session boxes, their midlines and labels, and then the period separators with their
 * label plates over them. sync_geometry is the entry: it asks the owner for the plot area and the
 * current payload, copies the payload when something changed, and has draw recorded into the
 * picture. draw reads nothing but the copy and the item's bounds, so the copy must be taken before
 * recording. Without an owner, an area or a visible overlay, the copy is emptied and the item
 * hides.
 */
#include "charting/native/sessions_overlay.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QPainter>
#include <cmath>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {
namespace sessions_overlay_cpp {

// Dash and gap lengths in units of the pen width; a kind other than day or week gets the last
// pattern.
QVector<qreal> dashes(const std::string& kind) {
  if (kind == "day") return {1.0, 5.0};
  if (kind == "week") return {1.2, 4.0};
  return {1.2, 3.2};
}

}  // namespace sessions_overlay_cpp

ChartSessionsOverlayItem::ChartSessionsOverlayItem(NativeChartView* owner)
    : PictureOverlayItem(-14), owner_(owner) {}

void ChartSessionsOverlayItem::sync_geometry() {
  const QRectF area = owner_ ? owner_->scene().plot_data_scene_rect() : QRectF();
  if (area.isEmpty() || !owner_ || !owner_->sessions().overlay_visible()) {
    payload_ = SessionPayload{};
    return hide_overlay();
  }
  // A new payload counts as a change even with the same projection, which
  // is how a live patch reaches the screen.
  const SessionPayload& current = owner_->sessions().payload();
  // The index key and the revision together tell one state from another, so a caller that changes
  // the payload must also change its revision.
  if (!begin_update(area, QString("%1|%2").arg(owner_->sessions().index_key()).arg(current.revision))) return;
  payload_ = current;
  record([this](QPainter& p) { draw(p); });
}

void ChartSessionsOverlayItem::draw(QPainter& p) const {
  const QRectF area = bounds();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setClipRect(area);
  QFont box_font = QApplication::font();
  box_font.setPointSizeF(8.5);
  QFont sep_font = QApplication::font();
  sep_font.setPointSizeF(8.0);
  for (const SessionBox& b : payload_.sessions) {
    // Bars outside the projection can give unusable coordinates; such a box is skipped and the
    // rest are still drawn.
    if (!std::isfinite(b.left) || !std::isfinite(b.right) || !std::isfinite(b.top) ||
        !std::isfinite(b.bottom) || b.right <= b.left || b.bottom <= b.top)
      continue;
    QColor fill = b.fill.isValid() ? b.fill : QColor("#000000");
    fill.setAlpha(std::clamp(b.alpha, 0, 255));
    // The fallback line takes the fill with its alpha, so it is as faint as the box.
    const QColor line = b.line.isValid() ? b.line : fill;
    const QRectF r(QPointF(b.left, b.top), QPointF(b.right, b.bottom));
    p.fillRect(r, fill);
    // A mid_y of 0 stands for no midline.
    if (payload_.show_midline && b.mid_y != 0) {
      QPen pen(line, 1.0);
      // A cosmetic pen keeps its width in pixels whatever the scale of the scene.
      pen.setCosmetic(true);
      pen.setDashPattern({3, 4});
      p.setPen(pen);
      p.drawLine(QPointF(b.left, b.mid_y), QPointF(b.right, b.mid_y));
    }
    // A box too small for its text stays unlabelled.
    if (payload_.show_times && !b.label.trimmed().isEmpty() && r.width() >= 42 && r.height() >= 18) {
      p.setFont(box_font);
      p.setPen(b.text_color.isValid() ? b.text_color : QColor("#ffffff"));
      p.drawText(r.adjusted(4, 3, -4, -3), Qt::AlignLeft | Qt::AlignTop, b.label.trimmed());
    }
  }
  for (const auto& [kind, marks] : payload_.separators) {
    for (const SeparatorMark& m : marks) {
      if (!std::isfinite(m.x)) continue;
      QColor c = m.color.isValid() ? m.color : QColor("#ffffff");
      // An opacity that is not finite counts as 0.4, which gives an alpha of 102.
      const double opacity = std::clamp(std::isfinite(m.opacity) ? m.opacity : 0.4, 0.0, 1.0);
      c.setAlpha(int(std::lround(opacity * 255)));
      QPen pen(c, kind == "month" ? 1.15 : 1.0);
      pen.setCosmetic(true);
      pen.setDashPattern(sessions_overlay_cpp::dashes(kind));
      p.setPen(pen);
      p.drawLine(QPointF(m.x, area.top()), QPointF(m.x, area.bottom()));
      if (!payload_.show_times || m.label.isEmpty()) continue;
      // Going through rgb() drops the separator's alpha, so the label stays opaque on a faint
      // line.
      QColor text = m.text_color.isValid() ? m.text_color : QColor(c.rgb());
      if (!text.isValid()) text = QColor("#ffffff");
      const QFontMetricsF fm(sep_font);
      // A label 40 wide gets a plate of 50; one 20 wide gets the minimum of 34.
      const double w = std::max(34.0, fm.horizontalAdvance(m.label) + 10),
                   h = std::max(14.0, fm.height() + 4);
      QRectF box(m.x - w / 2, area.bottom() - 3 - h, w, h);
      // Near an edge the plate slides inside the area and is no longer centred on its line.
      if (box.left() < area.left()) box.moveLeft(area.left());
      if (box.right() > area.right()) box.moveRight(area.right());
      p.setPen(Qt::NoPen);
      // Light text gets a dark plate and dark text a light one.
      p.setBrush(text.lightnessF() > 0.55 ? QColor(16, 19, 22, 222) : QColor(255, 255, 255, 236));
      p.drawRoundedRect(box, 4, 4);
      p.setFont(sep_font);
      p.setPen(text);
      p.drawText(box, Qt::AlignCenter, m.label);
    }
  }
}

}  // namespace vantrel::charting
