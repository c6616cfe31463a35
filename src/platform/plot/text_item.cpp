/*
 * Draws a label in one of two modes. Plain text is painted from a cached document that labels with
 * equal font and text share; once rich text or the inner item is asked for, a child text item
 * takes over and paint() does nothing. text_ tells the modes apart, and the switch goes one way
 * only. Setters either fetch another shared document or hand the value to the child and place it
 * again for the anchor.
 */
#include "platform/plot/text_item.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QGraphicsTextItem>
#include <QHash>
#include <QPainter>
#include <QPalette>
#include <QTextDocument>
#include <cmath>
#include <utility>

namespace vantrel::plot {
namespace text_item_cpp {

// Enough for the labels a chart shows at once; items keep the documents they
// hold when the cache is emptied.
constexpr qsizetype kCacheLimit = 512;

using Key = std::pair<QFont, QString>;
using Cache = QHash<Key, std::shared_ptr<QTextDocument>>;

Cache& cache() {
  static Cache* documents = [] {
    // Documents go before the application does.
    qAddPostRoutine([] { cache().clear(); });
    // Held by pointer and not deleted, so no static destructor touches the map after the
    // application is gone; the post routine only empties it.
    return new Cache();
  }();
  return *documents;
}

std::shared_ptr<QTextDocument> shared_document(const QFont& font, const QString& text) {
  Cache& documents = cache();
  Key key{font, text};
  if (auto found = documents.constFind(key); found != documents.cend()) return found.value();
  // A hit has returned already, so only a new pair can empty the map. With 512 entries held, the
  // next new pair clears them and becomes the only one.
  if (documents.size() >= kCacheLimit) documents.clear();
  auto document = std::make_shared<QTextDocument>();
  document->setUndoRedoEnabled(false);
  document->setDefaultFont(font);
  document->setPlainText(text);
  documents.insert(std::move(key), document);
  return document;
}

}  // namespace text_item_cpp
namespace tic = text_item_cpp;

TextItem::TextItem(const QString& text, const QColor& color, QPointF anchor, QGraphicsItem* parent)
    : GraphicsObject(parent), color_(color), anchor_(anchor) {
  // Cancels the view's scale for the label. ViewBox::childrenBounds() also tests this flag and
  // then counts just the label's position.
  setFlag(ItemIgnoresTransformations, true);
  setShared(text);
}

// Const for the caller, yet the first call switches the label to its own item for good.
QGraphicsTextItem* TextItem::textItem() const {
  return const_cast<TextItem*>(this)->ensureTextItem();
}

QGraphicsTextItem* TextItem::ensureTextItem() {
  if (text_) return text_;
  prepareGeometryChange();
  const QString text = sharedText_;
  text_ = new QGraphicsTextItem(this);
  // The label takes the mouse as a whole; the inner item only renders.
  text_->setAcceptedMouseButtons(Qt::NoButton);
  text_->setAcceptHoverEvents(false);
  text_->setDefaultTextColor(color_);
  text_->setFont(font_);
  text_->setPlainText(text);
  // The child has the text by now, so the label gives up its share; the cache or other labels may
  // still hold the document.
  shared_.reset();
  sharedText_.clear();
  updateTextPos();
  return text_;
}

void TextItem::setShared(const QString& text) {
  // Comparing the text alone is not enough: a new label with empty text would match the empty
  // sharedText_ and be left without the document that toHtml() reads.
  if (shared_ && text == sharedText_) return;
  prepareGeometryChange();
  sharedText_ = text;
  shared_ = tic::shared_document(font_, text);
  sharedSize_ = shared_->size();
  update();
}

void TextItem::setText(const QString& text, const QColor& color) {
  if (color.isValid()) setColor(color);
  setPlainText(text);
}

void TextItem::setPlainText(const QString& text) {
  if (!text_) return setShared(text);
  prepareGeometryChange();
  text_->setPlainText(text);
  updateTextPos();
}

void TextItem::setHtml(const QString& html) {
  // Markup goes into the label's own document, so it cannot show up in labels that share the plain
  // one.
  ensureTextItem();
  prepareGeometryChange();
  text_->setHtml(html);
  updateTextPos();
}

QString TextItem::toPlainText() const {
  return text_ ? text_->toPlainText() : sharedText_;
}
QString TextItem::toHtml() const {
  return text_ ? text_->toHtml() : shared_->toHtml();
}

void TextItem::setColor(const QColor& color) {
  if (!color.isValid() || color == color_) return;
  color_ = color;
  if (text_) {
    text_->setDefaultTextColor(color);
  } else {
    update();
  }
}

void TextItem::setFont(const QFont& font) {
  font_ = font;
  if (!text_) {
    // The font is part of the cache key, so the current document no longer fits. Dropping it also
    // gets past the early return in setShared(), as the text is unchanged.
    shared_.reset();
    return setShared(sharedText_);
  }
  prepareGeometryChange();
  text_->setFont(font);
  updateTextPos();
}

QFont TextItem::font() const {
  return text_ ? text_->font() : font_;
}

void TextItem::setAnchor(QPointF anchor) {
  if (!std::isfinite(anchor.x()) || !std::isfinite(anchor.y()) || anchor == anchor_) return;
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
  if (!text_) return;
  const QRectF r = text_->boundingRect();
  // Puts the anchor point at the label's origin, about which setAngle() turns. Anchor (0.5, 1) on
  // an 80 by 20 text moves the child to (-40, -20), so the middle of its bottom edge lies on the
  // origin.
  text_->setPos(-anchor_.x() * r.width(), -anchor_.y() * r.height());
}

QRectF TextItem::boundingRect() const {
  if (text_) return mapRectFromItem(text_, text_->boundingRect());
  return {QPointF(-anchor_.x() * sharedSize_.width(), -anchor_.y() * sharedSize_.height()), sharedSize_};
}

void TextItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
  if (text_ || !shared_) return;
  // As the inner item would: the document's layout in the text colour,
  // clipped to the label.
  const QRectF r = boundingRect();
  painter->save();
  painter->translate(r.topLeft());
  const QRectF clip(QPointF(0, 0), sharedSize_);
  painter->setClipRect(clip, Qt::IntersectClip);
  QAbstractTextDocumentLayout::PaintContext context;
  // The colour comes in while drawing and is not stored in the document, which lets labels of
  // different colours share one.
  context.palette.setColor(QPalette::Text, color_);
  context.clip = clip;
  shared_->documentLayout()->draw(painter, context);
  painter->restore();
}

}  // namespace vantrel::plot
