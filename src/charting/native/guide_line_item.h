#pragma once
// Straight lines across the chart's data area and the horizontal ray. They
// live in the chart's scene with no parent and no transform, so their
// coordinates are scene pixels; each keeps its value in plot coordinates
// (plot x, price) and asks its host to map it whenever the view changes
// (sync_geometry). Pens are cosmetic and lines are drawn without
// antialiasing; a sync that changes nothing repaints nothing.
#include <QGraphicsObject>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <functional>

class QPainterPath;

namespace vantrel::charting {

class DrawingItemHost;

// What the line and the ray share: pens, flags, hover, cursors, the drag
// gesture and the six signals.
class GuideItemBase : public QGraphicsObject {
  Q_OBJECT
 public:
  static constexpr double kHitMarginPx = 5.0;
  static constexpr double kBoundsMarginPx = 2.0;
  static constexpr double kMinHalfExtentPx = 1.5;
  static constexpr double kUnreadableHalfExtentPx = 3.0;
  static constexpr double kSameValueTolerance = 1e-12;
  static constexpr const char* kDefaultPenColor = "#94a3b8";

  QPen pen() const { return pen_; }
  QPen hoverPen() const { return hover_pen_; }
  void setHoverPen(const QPen& pen);
  // Recorded only: the look of a selection comes from the pens the owner
  // sets. (Qt's own selection state is not used by these items.)
  virtual void setSelected(bool selected);
  bool selected() const { return selected_; }
  virtual void setPen(const QPen& pen);
  void setMovable(bool movable);
  void setMovableEnabled(bool movable) { setMovable(movable); }
  bool movable() const { return movable_; }
  bool interactive() const { return interactive_; }
  bool autoShowOnSync() const { return auto_show_on_sync_; }
  bool hovered() const { return hovered_; }
  bool dragActive() const { return drag_active_; }
  QPointF lineStart() const { return line_start_; }
  QPointF lineEnd() const { return line_end_; }

  virtual void sync_geometry() = 0;

  QRectF boundingRect() const override { return bounds_; }
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 Q_SIGNALS:
  void sigClicked();
  void sigPressed();
  void sigDragged();
  void sigPositionChanged();
  void sigPositionChangeFinished();
  void sigReleased(bool moved);

 protected:
  GuideItemBase(DrawingItemHost* owner, bool movable, bool interactive, bool auto_show_on_sync);

  // The pen drawn now: the hover pen while hovered (interactive items only).
  QPen effective_pen() const;
  // Half the pen width plus the hit margin, never below 1.5 px.
  double half_extent() const;
  QRectF band_rect(QPointF start, QPointF end) const;
  // Hides the item and empties its geometry, unless it is already so.
  void clear_geometry(const std::function<void()>& clear_extra = {});
  // Stores a new geometry and shows or hides the item, repainting only when
  // something changed; store_extra stores the subclass's own parts (after
  // the change is announced).
  struct Geometry {
    QRectF bounds;
    QPointF start, end;
  };
  void store_geometry(const Geometry& next, bool extra_changed,
                      const std::function<void()>& store_extra = {});

  // The gesture's own steps.
  virtual void begin_drag(QPointF scene_pos) { Q_UNUSED(scene_pos); }
  // True when the position changed.
  virtual bool update_from_scene(QPointF scene_pos) = 0;
  virtual void end_drag() {}
  virtual Qt::CursorShape drag_cursor() const = 0;
  // Extra parts of the painted item and its hit shape (the ray's handle).
  virtual void paint_extra(QPainter* painter, const QPen& pen) {
    Q_UNUSED(painter);
    Q_UNUSED(pen);
  }
  virtual void add_extra_shape(QPainterPath& path) const { Q_UNUSED(path); }

  void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

  DrawingItemHost* owner_;

 private:
  void update_cursor(bool active);
  void set_hovered(bool hovered);

  QPen pen_;
  QPen hover_pen_;
  bool selected_ = false;
  bool movable_;
  bool interactive_;
  bool auto_show_on_sync_;
  bool hovered_ = false;
  bool drag_active_ = false;
  bool drag_moved_ = false;
  QRectF bounds_;
  QPointF line_start_, line_end_;
};

// The hline and vline drawings, and the chart's crosshair and price lines
// (those built non-interactive and without auto show).
class GuideLineItem : public GuideItemBase {
  Q_OBJECT
 public:
  struct Options {
    // Vertical when it starts with "v" (trimmed, any case).
    QString orientation = "horizontal";
    bool movable = false;
    bool interactive = true;
    bool auto_show_on_sync = true;
  };
  GuideLineItem(DrawingItemHost* owner, const Options& options);

  bool vertical() const { return vertical_; }
  // A price for a horizontal line, a plot x for a vertical one.
  double value() const { return value_; }
  // Ignores a value that is not finite or equals the current one.
  void setValue(double value);
  // A pen equal to the current one changes nothing; the hover pen stays.
  void setPen(const QPen& pen) override;

  void sync_geometry() override;

 protected:
  bool update_from_scene(QPointF scene_pos) override;
  Qt::CursorShape drag_cursor() const override;

 private:
  bool vertical_;
  double value_ = 0.0;
};

// The ray drawing: from its anchor to the data area's right edge, with a
// round anchor handle while selected. A drag that starts on the handle
// moves the anchor to the pointer ("anchor"); elsewhere the whole ray
// follows the pointer with its offset kept ("move").
class HorizontalRayItem : public GuideItemBase {
  Q_OBJECT
 public:
  static constexpr double kHandleRadiusPx = 6.0;
  // max(handle radius + 3, 10).
  static constexpr double kHandleHitRadiusPx = 10.0;

  struct Options {
    bool movable = false;
    bool interactive = true;
    bool auto_show_on_sync = true;
  };
  HorizontalRayItem(DrawingItemHost* owner, const Options& options);

  double startPlotX() const { return start_x_; }
  double priceValue() const { return price_; }
  // Ignored unless both are finite.
  void setAnchor(double plot_x, double price);
  // A change shows or removes the handle at once.
  void setSelected(bool selected) override;
  // Empty while idle; "anchor" or "move" during a drag.
  QString dragMode() const { return drag_mode_; }
  QPointF anchorScenePoint() const { return anchor_scene_; }
  QRectF handleRect() const { return handle_rect_; }
  bool handleVisible() const;

  void sync_geometry() override;

 protected:
  void begin_drag(QPointF scene_pos) override;
  bool update_from_scene(QPointF scene_pos) override;
  void end_drag() override { drag_mode_.clear(); }
  Qt::CursorShape drag_cursor() const override { return Qt::SizeAllCursor; }
  void paint_extra(QPainter* painter, const QPen& pen) override;
  void add_extra_shape(QPainterPath& path) const override;

 private:
  void clear_ray();

  double start_x_ = 0.0;
  double price_ = 0.0;
  QString drag_mode_;
  QPointF press_scene_pos_;
  double drag_start_x_ = 0.0;
  double drag_start_price_ = 0.0;
  QPointF anchor_scene_;
  QRectF handle_rect_;
};

}  // namespace vantrel::charting
