#pragma once
// The level lines and labels of a Fibonacci or risk-reward drawing, painted
// by one item in scene pixels from a layout computed elsewhere. It takes no
// mouse input, so clicks reach the drawing beneath. An equal layout set
// again changes nothing and repaints nothing (it is set on every pan).
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPen>
#include <QRectF>
#include <QString>
#include <QVector>

#include <vector>

#include "core/json.h"

namespace vantrel::charting {

class LevelBandOverlayItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr const char* kDefaultColor = "#d4af37";
  static constexpr int kDefaultFontSize = 8;

  explicit LevelBandOverlayItem(QGraphicsItem* parent = nullptr);

  // Lines {"x1", "y1", "x2", "y2", "color", "width", "dash"} and labels
  // {"text", "x" (left), "y" (centre), "color", "font_size"}. Entries that
  // cannot be read are skipped; the rest are drawn.
  void set_layout(const Json& lines, const Json& labels);
  const Json& lines() const { return lines_; }
  const Json& labels() const { return labels_; }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  Json lines_ = Json::array();
  Json labels_ = Json::array();
  QRectF bounds_;
  // The entries as read when the layout was set: the chart repaints the
  // band on every tick, and reading them again each time cost more than drawing.
  struct PaintedLine {
    QPointF a, b;
    QPen pen;
  };
  struct PaintedLabel {
    QString text;
    QRectF box;
    QColor color;
    QFont font;
  };
  std::vector<PaintedLine> painted_lines_;
  std::vector<PaintedLabel> painted_labels_;
};

}  // namespace vantrel::charting
