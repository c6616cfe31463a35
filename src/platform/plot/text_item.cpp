#include "platform/plot/text_item.h"

#include <QGraphicsTextItem>
#include <QTextDocument>
#include <cmath>

namespace vantrel::plot {

TextItem::TextItem(const QString& text, const QColor& color, QPointF anchor, QGraphicsItem* parent)
    : GraphicsObject(parent), text_(new QGraphicsTextItem(this)), color_(color), anchor_(anchor) {
  setFlag(ItemIgnoresTransformations, true);
  // The label takes the mouse as a whole; the inner item only renders.
  text_->setAcceptedMouseButtons(Qt::NoButton);
  text_->setAcceptHoverEvents(false);
  text_->setDefaultTextColor(color_);
  text_->setPlainText(text);
  updateTextPos();
}

void TextItem::setText(const QString& text, const QColor& color) {
  if (color.isValid()) setColor(color);
  setPlainText(text);
}

void TextItem::setPlainText(const QString& text) {
  prepareGeometryChange();
  text_->setPlainText(text);
  updateTextPos();
}

void TextItem::setHtml(const QString& html) {
  prepareGeometryChange();
  text_->setHtml(html);
  updateTextPos();
}

QString TextItem::toPlainText() const {
  return text_->toPlainText();
}
QString TextItem::toHtml() const {
  return text_->toHtml();
}

void TextItem::setColor(const QColor& color) {
  if (!color.isValid()) return;
  color_ = color;
  text_->setDefaultTextColor(color);
}

void TextItem::setFont(const QFont& font) {
  prepareGeometryChange();
  text_->setFont(font);
  updateTextPos();
}

QFont TextItem::font() const {
  return text_->font();
}

void TextItem::setAnchor(QPointF anchor) {
  if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y())) return;
  prepareGeometryChange();
  anchor_ = anchor;
  updateTextPos();
}

void TextItem::setAngle(double degrees) {
  if (!std::isfinite(degrees)) return;
  angle_ = degrees;
  // Screen y grows downwards, so a counter-clockwise turn is a negative rotation.
  setRotation(-degrees);
}

void TextItem::updateTextPos() {
  prepareGeometryChange();
  const QRectF r = text_->boundingRect();
  text_->setPos(-anchor_.x() * r.width(), -anchor_.y() * r.height());
}

QRectF TextItem::boundingRect() const {
  return mapRectFromItem(text_, text_->boundingRect());
}

void TextItem::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) {}

}  // namespace vantrel::plot
