/*
 * Draws one alert and turns mouse input on it into signals. sync_geometry computes the rectangles,
 * line and hit shape that painting, hit testing and Qt's own queries then read, so it must run
 * after the price, the plot or the axis changes. All of these are in scene coordinates, which
 * works as long as the item is left at position (0, 0). A drag changes price_ and syncs on each
 * move; the release either reports the new price or puts the old one back. The owner may be
 * destroyed first, so it is checked before use.
 */
#include "charting/native/price_alert_item.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <cmath>

#include "charting/native/native_chart_view.h"

namespace vantrel::charting {
namespace price_alert_item_cpp {

struct Palette {
  QColor line, pill, pill_fg, btn_bg, btn_border, btn_fg;
};

Palette palette(const QString& theme, bool flash) {
  Palette p = theme == "light"
                  ? Palette{QColor("#dc2626"),          QColor("#dc2626"),       QColor("#ffffff"),
                            QColor(255, 255, 255, 236), QColor(220, 38, 38, 70), QColor("#b91c1c")}
                  : Palette{QColor("#ef4444"),       QColor("#b91c1c"),         QColor("#ffffff"),
                            QColor(18, 23, 31, 230), QColor(255, 255, 255, 42), QColor("#fca5a5")};
  // A flash replaces only the line and pill colours, with the same pair in both themes; the
  // buttons keep theirs.
  if (flash) p.line = QColor("#fda4af"), p.pill = QColor("#ef4444");
  return p;
}

}  // namespace price_alert_item_cpp

namespace pai = price_alert_item_cpp;

// Nothing shows until the first sync_geometry, because empty_ starts true and the bounds start
// empty. A negative id becomes 0.
PriceAlertOverlayItem::PriceAlertOverlayItem(NativeChartView* owner, qint64 alert_id, double price,
                                             const QString& theme)
    : owner_(owner), id_(std::max<qint64>(0, alert_id)), price_(price) {
  set_theme(theme);
  setAcceptedMouseButtons(Qt::LeftButton);
  setAcceptHoverEvents(true);
  setZValue(220);
  font_ = QApplication::font();
  font_.setPointSizeF(9);
}

void PriceAlertOverlayItem::set_theme(const QString& theme) {
  // Anything but "light" counts as dark. theme_ starts empty, so the constructor's call always
  // takes effect.
  const QString t = theme.trimmed().toLower() == "light" ? "light" : "dark";
  if (t == theme_) return;
  theme_ = t;
  update();
}

void PriceAlertOverlayItem::set_flash(bool on) {
  flash_ = on;
  update();
}

void PriceAlertOverlayItem::sync_geometry() {
  const QRectF plot = owner_ ? owner_->scene().plot_scene_rect() : QRectF();
  const auto y = owner_ ? owner_->scene().scene_y_for_price(price_) : std::nullopt;
  const QRectF axis = owner_ ? owner_->scene().right_axis_scene_rect() : QRectF();
  const QString text = owner_ ? owner_->bars().format_price(price_) : QString::number(price_, 'f', 2);
  // A text key of what the layout depends on, with -1e9 standing for a price that has no y. An
  // unchanged key skips the work below, so a new layout input has to be added here too.
  const QString sig = QString("%1,%2,%3,%4|%5|%6,%7,%8,%9|%10|%11")
                          .arg(plot.left())
                          .arg(plot.top())
                          .arg(plot.width())
                          .arg(plot.height())
                          .arg(y.value_or(-1e9))
                          .arg(axis.left())
                          .arg(axis.top())
                          .arg(axis.width())
                          .arg(axis.height())
                          .arg(text)
                          .arg(font_.pointSizeF());
  if (sig == signature_) return;
  signature_ = sig;
  const QRectF old = bounds_;
  // Qt has to hear of the change while boundingRect still returns the old bounds, or its scene
  // index goes stale.
  prepareGeometryChange();
  // Without a plot or a y the item hides: bounds and shape become empty, and the old area is
  // repainted to remove it.
  if (plot.isEmpty() || !y) {
    empty_ = true;
    bounds_ = QRectF();
    shape_ = QPainterPath();
    if (scene() && !old.isEmpty()) scene()->update(old);
    return;
  }
  empty_ = false;
  plot_ = plot;
  line_y_ = *y;
  // A text 50 wide gives a pill of 88: paint starts the text 24 in, right of the bell, and leaves
  // it 60. Text under 34 counts as 34, which makes the pill 72.
  const double text_w = std::max(34.0, QFontMetricsF(font_).horizontalAdvance(text));
  const double pill_w = std::max(62.0, text_w + 38);
  double pill_right;
  if (!axis.isEmpty()) {
    axis_label_ = QRectF(axis.left(), line_y_ - 12, axis.width(), 24);
    pill_right = axis.left() - 10;
  } else {
    axis_label_ = QRectF();
    pill_right = plot.right() - 10;
  }
  const double pill_left = std::max(plot.left() + 16, pill_right - pill_w);
  pill_ = QRectF(pill_left, line_y_ - 12, pill_right - pill_left, 24);
  // The buttons stack leftwards: with the pill starting at 500, close covers 477 to 495 and edit
  // 454 to 472.
  close_ = QRectF(pill_.left() - 5 - 18, line_y_ - 9, 18, 18);
  edit_ = QRectF(close_.left() - 5 - 18, line_y_ - 9, 18, 18);
  line_left_ = plot.left() + 4;
  // With an axis tag the line runs behind the pill and buttons up to the tag; without one it stops
  // 6 short of the leftmost part.
  line_right_ =
      !axis_label_.isEmpty() ? axis_label_.left() : std::min({pill_.left(), close_.left(), edit_.left()}) - 6;
  line_right_ = std::max(line_right_, line_left_ + 8);
  QPainterPath path;
  // The line's strip can cross the pill and buttons; the default odd-even fill would turn those
  // overlaps into holes in the hit shape.
  path.setFillRule(Qt::WindingFill);
  path.addRoundedRect(pill_, 10, 10);
  path.addRoundedRect(close_, 6, 6);
  path.addRoundedRect(edit_, 6, 6);
  if (!axis_label_.isEmpty()) path.addRect(axis_label_);
  path.addRect(QRectF(line_left_, line_y_ - 5, line_right_ - line_left_, 10));
  shape_ = path;
  bounds_ = path.controlPointRect().adjusted(-4, -4, 4, 4);
  if (scene()) scene()->update(old.united(bounds_));
  update();
}

QString PriceAlertOverlayItem::part_at(const QPointF& p) const {
  if (empty_) return {};
  // The buttons come first because the line may run behind them; tested later, a press on them
  // would start a drag.
  if (close_.contains(p)) return "close";
  if (edit_.contains(p)) return "edit";
  if (axis_label_.contains(p) || pill_.contains(p)) return "drag";
  if (p.x() >= line_left_ && p.x() <= line_right_ && std::fabs(p.y() - line_y_) <= 6) return "drag";
  return {};
}

void PriceAlertOverlayItem::paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) {
  if (empty_) return;
  const pai::Palette c = pai::palette(theme_, flash_);
  // Has to be the same text that sync_geometry measured, or it may not fit the pill.
  const QString text = owner_ ? owner_->bars().format_price(price_) : QString::number(price_, 'f', 2);
  p->save();
  p->setRenderHint(QPainter::Antialiasing, true);
  QPen line(c.line, 1.3);
  line.setCosmetic(true);
  p->setPen(line);
  p->drawLine(QPointF(line_left_, line_y_), QPointF(line_right_, line_y_));
  p->setFont(font_);
  if (!axis_label_.isEmpty()) {
    p->fillRect(axis_label_, c.pill);
    p->setPen(c.pill_fg);
    p->drawText(axis_label_, Qt::AlignCenter, text);
  }
  p->setPen(Qt::NoPen);
  p->setBrush(c.pill);
  p->drawRoundedRect(pill_, 10, 10);
  for (const auto& [rect, part] : {std::pair{close_, QString("close")}, std::pair{edit_, QString("edit")}}) {
    p->setPen(QPen(c.btn_border, 1));
    p->setBrush(hovered_ == part ? c.btn_bg.lighter(112) : c.btn_bg);
    p->drawRoundedRect(rect, 6, 6);
  }
  // The bell.
  const QRectF bell(pill_.left() + 7, pill_.top() + 6, 12, 12);
  QPainterPath b;
  b.moveTo(bell.left() + bell.width() / 4, bell.center().y());
  b.quadTo(QPointF(bell.center().x(), bell.top()),
           QPointF(bell.right() - bell.width() / 4, bell.center().y()));
  b.lineTo(bell.right() - bell.width() * 0.2, bell.bottom() - bell.height() * 0.2);
  b.lineTo(bell.left() + bell.width() * 0.2, bell.bottom() - bell.height() * 0.2);
  b.closeSubpath();
  p->setPen(QPen(c.pill_fg, 1.5));
  p->setBrush(Qt::NoBrush);
  p->drawPath(b);
  p->drawPoint(QPointF(bell.center().x(), bell.bottom() - 1.5));
  p->setPen(c.pill_fg);
  p->drawText(QRectF(pill_.left() + 24, pill_.top(), pill_.width() - 28, pill_.height()),
              Qt::AlignLeft | Qt::AlignVCenter, text);
  const QRectF x = close_.adjusted(4, 4, -4, -4);
  p->setPen(QPen(c.btn_fg, 1.8, Qt::SolidLine, Qt::RoundCap));
  p->drawLine(x.topLeft(), x.bottomRight());
  p->drawLine(x.topRight(), x.bottomLeft());
  const QRectF e = edit_.adjusted(4, 4, -4, -4);
  p->setPen(QPen(c.btn_fg, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p->drawLine(e.bottomLeft() + QPointF(1, -1), e.topRight() + QPointF(-2, 2));
  p->drawLine(e.bottomLeft() + QPointF(2.5, -3), e.bottomLeft() + QPointF(1, -1));
  p->drawLine(e.topRight() + QPointF(-2, 2), e.topRight() + QPointF(-0.5, 0.5));
  p->drawLine(e.bottomLeft(), e.bottomLeft() + QPointF(4.5, -0.5));
  p->restore();
}

void PriceAlertOverlayItem::hoverMoveEvent(QGraphicsSceneHoverEvent* event) {
  const QString part = part_at(event->scenePos());
  if (part != hovered_) {
    hovered_ = part;
    update();
  }
}

void PriceAlertOverlayItem::hoverLeaveEvent(QGraphicsSceneHoverEvent*) {
  if (hovered_.isEmpty()) return;
  hovered_.clear();
  update();
}

void PriceAlertOverlayItem::mousePressEvent(QGraphicsSceneMouseEvent* event) {
  // Records where and at what price the press began, for the release to judge against. Accepting
  // the event keeps this item the mouse grabber, so the moves and the release come here.
  pressed_ = part_at(event->scenePos());
  press_pos_ = event->scenePos();
  start_price_ = price_;
  moved_ = false;
  dragging_ = pressed_ == "drag";
  if (dragging_ && owner_) owner_->mark_chart_interaction();
  event->accept();
}

void PriceAlertOverlayItem::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
  if (!dragging_ || !owner_) return;
  const auto price = owner_->scene().price_for_scene_y(event->scenePos().y());
  if (!price) return;
  // moved_ stays set once the pointer has been 2 units above or below the press. price_ follows
  // even a smaller move, which the release then undoes.
  if (std::fabs(event->scenePos().y() - press_pos_.y()) >= 2) moved_ = true;
  price_ = *price;
  sync_geometry();
}

void PriceAlertOverlayItem::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
  event->accept();
  if (dragging_) {
    dragging_ = false;
    // A drag that comes back to its starting price is no change either, so no signal goes out.
    if (moved_ && std::fabs(price_ - start_price_) > 1e-9) {
      Q_EMIT move_finished(id_, price_);
    } else {
      price_ = start_price_;
      sync_geometry();
    }
    return;
  }
  const QPointF at = event->scenePos();
  // A slip off the button still counts as a click within 8 units of the press.
  const bool near_press = QLineF(at, press_pos_).length() <= 8;
  if (pressed_ == "close" && (part_at(at) == "close" || near_press)) Q_EMIT delete_requested(id_);
  if (pressed_ == "edit" && (part_at(at) == "edit" || near_press)) Q_EMIT edit_requested(id_);
  pressed_.clear();
}

}  // namespace vantrel::charting
