#pragma once
// A text label pinned to a point in view coordinates and drawn at a constant
// pixel size. The anchor is the point of the label, as fractions of its width
// and height on screen, that sits at the item's position: (0, 0) top-left,
// (1, 1) bottom-right. The angle turns it about that point, counter-clockwise
// in degrees.
//
// Plain text is drawn from a text document shared by every label with the
// same text and font, so a label costs no document or child item of its
// own; the label's own Qt text item is made when rich text or the item itself
// is asked for.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>

#include "platform/plot/graphics_object.h"

class QGraphicsTextItem;
class QTextDocument;

namespace vantrel::plot {

class TextItem : public GraphicsObject {
  Q_OBJECT
 public:
  explicit TextItem(const QString& text = QString(), const QColor& color = QColor(255, 255, 255),
                    QPointF anchor = QPointF(0.0, 0.0), QGraphicsItem* parent = nullptr);

  // Plain text; a valid colour replaces the text colour.
  void setText(const QString& text, const QColor& color = QColor());
  void setPlainText(const QString& text);
  void setHtml(const QString& html);
  QString toPlainText() const;
  QString toHtml() const;

  void setColor(const QColor& color);
  QColor color() const { return color_; }
  void setFont(const QFont& font);
  QFont font() const;
  void setAnchor(QPointF anchor);
  QPointF anchor() const { return anchor_; }
  void setAngle(double degrees);
  double angle() const { return angle_; }

  // The inner Qt text item whose document renders the text, made on the
  // first call (the label then keeps its own document).
  QGraphicsTextItem* textItem() const;
  // Places the text for the anchor again (after editing the document directly).
  void updateTextPos();

  QRectF boundingRect() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QGraphicsTextItem* ensureTextItem();
  void setShared(const QString& text);

  QGraphicsTextItem* text_ = nullptr;
  // While there is no inner item: the shared document and its size.
  std::shared_ptr<QTextDocument> shared_;
  QString sharedText_;
  QSizeF sharedSize_;
  QFont font_;
  QColor color_;
  QPointF anchor_;
  double angle_ = 0.0;
};

}  // namespace vantrel::plot
