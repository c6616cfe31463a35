#pragma once
// The text drawing's item: the user's text, escaped into one styled HTML
// block, pinned to a (plot x, price) point at a constant pixel size. It can
// be clicked, double-clicked and dragged; its four signals go out at once.
#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>

#include "platform/plot/text_item.h"

namespace vantrel::charting {

// What applyTextStyle changes; an absent field keeps its value.
struct TextStyleUpdate {
  std::optional<QString> text = std::nullopt;
  // An invalid colour keeps the current one.
  std::optional<QColor> color = std::nullopt;
  // Points, at least 6; a value that is not finite is ignored.
  std::optional<double> font_size = std::nullopt;
  // An empty family keeps the current one.
  std::optional<QString> font_family = std::nullopt;
  std::optional<QPointF> anchor = std::nullopt;
  // "ltr", "rtl" or "auto" (empty gives "auto").
  std::optional<QString> direction = std::nullopt;
  // "left", "center" or "right" (empty gives "left").
  std::optional<QString> text_align = std::nullopt;
};

class InteractiveTextItem : public plot::TextItem {
  Q_OBJECT
 public:
  static constexpr int kMinFontSize = 6;
  static constexpr double kMovedTolerance = 1e-6;

  struct Options {
    QColor color = QColor("#ffffff");
    // The bottom-left corner sits at the position.
    QPointF anchor = QPointF(0.0, 1.0);
    bool movable = false;
  };
  InteractiveTextItem(const QString& shape_id, const QString& text, const Options& options);
  InteractiveTextItem(const QString& shape_id, const QString& text);

  QString shapeId() const { return shape_id_; }
  void setMovableEnabled(bool movable);
  // Always ends by rebuilding the rich text.
  void applyTextStyle(const TextStyleUpdate& style);

  QString rawText() const { return raw_text_; }
  QColor textColor() const { return text_color_; }
  int fontSize() const { return font_size_; }
  QString fontFamily() const { return font_family_; }
  QString textDirection() const { return text_direction_; }
  QString textAlign() const { return text_align_; }
  // The HTML the item shows.
  QString richText() const { return rich_text_; }

 Q_SIGNALS:
  void clicked(const QString& shape_id);
  void double_clicked(const QString& shape_id);
  void move_started(const QString& shape_id);
  void move_finished(const QString& shape_id);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  void rebuild_rich_text();
  bool moved_since_press() const;

  QString shape_id_;
  QPointF press_pos_;
  bool move_started_ = false;
  QString raw_text_;
  QColor text_color_;
  int font_size_ = 12;
  QString font_family_;
  QString text_direction_ = "auto";
  QString text_align_ = "left";
  QString rich_text_;
};

// The block's HTML: a div styled with the colour ("#rrggbb", alpha dropped;
// white when invalid), size, family, alignment and direction, holding the
// escaped text with a line break element for every line break.
QString interactive_text_html(const QString& text, const QColor& color, int font_size, const QString& family,
                              const QString& align, const QString& direction);

}  // namespace vantrel::charting
