#pragma once
// Pen and marker strokes: the point-list rules the draft and the path tool
// share, and the stroke item. The item lives in the plot's view box (item
// coordinates are plot x and price) and picks in screen pixels: its pick
// band is rebuilt on every pan and zoom, so it is equally wide at any zoom.
// Clicks, double clicks and the end of a drag are reported on the next turn
// of the event loop, and never by an item that is gone by then.
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>
#include <optional>
#include <vector>

#include "core/json.h"
#include "platform/plot/graphics_object.h"

namespace vantrel::charting {

using FreehandPoints = std::vector<QPointF>;

// Mappings give ("t", "p"), a missing or empty value counting as 0; lists of
// two or more give (first, second); anything else, and values that are not
// finite numbers, are skipped. With duplicate_single a lone point is doubled.
FreehandPoints normalize_freehand_points(const Json& raw, bool duplicate_single = true);
// Keeps the ends and every inner point that lies at least a tolerance (in
// the points' own units, at least 1e-9) from the last kept point in x or y.
FreehandPoints simplify_freehand_points(const Json& raw, double x_tolerance, double y_tolerance);

class FreehandStrokeItem : public plot::GraphicsObject {
  Q_OBJECT
 public:
  static constexpr double kMinPickPaddingPx = 4.0;
  static constexpr double kMovedTolerance = 1e-6;

  struct Options {
    // The halo drawn under the stroke while the item is selected.
    std::optional<QPen> selection_pen = std::nullopt;
    bool movable = false;
    double pick_padding = 8.0;
  };
  FreehandStrokeItem(const QString& shape_id, FreehandPoints points, const QPen& pen, const Options& options);
  FreehandStrokeItem(const QString& shape_id, FreehandPoints points, const QPen& pen);

  QString shapeId() const { return shape_id_; }
  void setMovableEnabled(bool movable);
  // The position offset of a drag is kept.
  void set_points(FreehandPoints points);
  // The stored points shifted by the item's position: where a dragged stroke is now.
  FreehandPoints points() const;
  QPen pen() const { return pen_; }
  std::optional<QPen> selectionPen() const { return selection_pen_; }
  double pickPadding() const { return pick_padding_; }
  void setPen(const QPen& pen);
  void setSelectionPen(const std::optional<QPen>& pen);
  QPainterPath path() const { return path_; }

  QRectF boundingRect() const override { return bounds_; }
  QPainterPath shape() const override { return shape_path_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;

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
  void rebuild_geometry();
  bool moved_since_press() const;
  void emit_deferred(void (FreehandStrokeItem::*signal)(const QString&));

  QString shape_id_;
  FreehandPoints points_;
  QPen pen_;
  std::optional<QPen> selection_pen_;
  double pick_padding_;
  QPainterPath path_;
  QPainterPath shape_path_;
  QRectF bounds_;
  QPointF press_pos_;
  bool move_started_ = false;
};

}  // namespace vantrel::charting
