#pragma once
// The label of a line, ray or trend drawing: centred lines of text drawn as
// glyph paths, with an optional rounded fill and border, placed so that
// its anchor point (fractions of its size) sits at a scene position and
// turned about that point. It keeps its pixel size at any zoom and takes
// no mouse input.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>
#include <vector>

namespace vantrel::charting {

struct AnnotationLabelState {
  QString text = QString();
  QFont font = QFont();
  QColor text_color = QColor("#ffffff");
  QPointF scene_pos = QPointF();
  // Clamped to [0, 1].
  double anchor_x = 0.5;
  double anchor_y = 0.5;
  // Clockwise on screen, about the anchor.
  double rotation_deg = 0.0;
  bool show_fill = false;
  // None is transparent.
  std::optional<QColor> fill_color = std::nullopt;
  bool show_border = false;
  std::optional<QColor> border_color = std::nullopt;
  // Pixels, at least 0; none keeps the previous padding.
  std::optional<double> padding_x = std::nullopt;
  std::optional<double> padding_y = std::nullopt;
  // Clamped to [0, 1].
  double opacity = 1.0;
  double z_value = 0.0;
};

class AnnotationLabelItem : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr double kCornerRadiusPx = 5.0;

  explicit AnnotationLabelItem(QGraphicsItem* parent = nullptr);

  void set_state(const AnnotationLabelState& state);

  QString text() const { return text_; }
  QFont font() const { return font_; }
  QColor textColor() const { return text_color_; }
  double paddingX() const { return padding_x_; }
  double paddingY() const { return padding_y_; }
  double anchorX() const { return anchor_x_; }
  double anchorY() const { return anchor_y_; }
  QRectF textRect() const { return text_rect_; }
  double lineSpacing() const { return line_spacing_; }
  int lineCount() const { return int(lines_.size()); }
  // Where each line's glyphs are painted, in item coordinates.
  std::vector<QRectF> paintedLineRects() const;
  // How often the glyph paths were built.
  int geometryBuilds() const { return geometry_builds_; }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  struct Line {
    QPainterPath path;
    QRectF rect;
  };
  void rebuild_geometry();
  // The offset that centres line i as the paint does.
  QPointF line_offset(std::size_t index) const;

  QString text_;
  QFont font_;
  QColor text_color_ = QColor("#ffffff");
  QColor fill_color_ = QColor(0, 0, 0, 0);
  bool show_fill_ = false;
  QColor border_color_ = QColor(0, 0, 0, 0);
  bool show_border_ = false;
  double padding_x_ = 8.0;
  double padding_y_ = 4.0;
  double anchor_x_ = 0.5;
  double anchor_y_ = 0.5;
  QRectF text_rect_;
  QRectF bounds_;
  std::vector<Line> lines_;
  double line_spacing_ = 1.0;
  int geometry_builds_ = 0;
};

}  // namespace vantrel::charting
