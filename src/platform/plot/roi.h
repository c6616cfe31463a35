#pragma once
// Regions of interest: items in view coordinates with a position, a size
// and draggable handles. Free handles move one point; scale handles resize
// the region about a fixed point. The state (position, size and, for point
// regions, the points) can be saved and restored as a JSON mapping.
#include <QBrush>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <memory>
#include <nlohmann/json_fwd.hpp>

#include "platform/plot/graphics_object.h"

class QPolygonF;

namespace vantrel {
using Json = nlohmann::ordered_json;
}

namespace vantrel::plot {

// A handle drawn in pixels at a point of its region.
class Handle : public GraphicsObject {
  Q_OBJECT
 public:
  enum class Type { Free, Scale };
  // A regular polygon; many sides make it round.
  struct Outline {
    int sides;
    double startAngleDeg;
    bool operator==(const Outline&) const = default;
  };
  static constexpr Outline kRoundOutline{24, 0.0};
  static constexpr Outline kSquareOutline{4, 45.0};

  Handle(double radius, Type type, ROI* roi);

  Type handleType() const { return type_; }
  ROI* roi() const { return roi_; }

  void setRadius(double px);
  double radius() const { return radius_; }
  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }
  void setHoverPen(const QPen& pen);
  QPen hoverPen() const { return hoverPen_; }
  QPen currentPen() const { return isHovered() || dragging_ ? hoverPen_ : pen_; }
  void setBrush(const QBrush& brush);
  QBrush brush() const { return brush_; }
  void setHoverBrush(const QBrush& brush);
  QBrush hoverBrush() const { return hoverBrush_; }
  QBrush currentBrush() const { return isHovered() || dragging_ ? hoverBrush_ : brush_; }
  void setOutline(Outline outline);
  Outline outline() const { return outline_; }
  // Filled handles paint their outline with the current brush as well as the pen.
  void setFilled(bool filled);
  bool filled() const { return filled_; }
  void setAntialias(bool on);
  bool antialias() const { return antialias_; }
  // Rebuilds the outline path after a change of radius or outline.
  void buildPath();
  QPainterPath path() const { return outlinePath(); }

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void mouseDragEvent(MouseDragEvent& event) override;
  // A right click asks for removal when the region allows it.
  void mouseClickEvent(MouseClickEvent& event) override;

 Q_SIGNALS:
  void sigRemoveRequested(vantrel::plot::Handle* handle);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  Type type_;
  ROI* roi_;
  double radius_;
  QPen pen_;
  QPen hoverPen_;
  QBrush brush_;
  QBrush hoverBrush_;
  Outline outline_;
  bool filled_ = false;
  bool antialias_ = true;
  bool dragging_ = false;
  static const QPolygonF& unitOutline(Outline outline);
  const QPainterPath& outlinePath() const;
  double hitRadius() const;
  mutable QPainterPath path_;
  mutable bool pathDirty_ = true;
  QRectF outlineRect_;
};

struct HandleInfo {
  Handle* item = nullptr;
  Handle::Type type = Handle::Type::Free;
  // Free: the point in region coordinates. Scale: fractions of the size.
  QPointF pos;
  // Scale only: the point, in fractions of the size, that stays put.
  QPointF center;
};

class ROI : public GraphicsObject {
  Q_OBJECT
 public:
  explicit ROI(QPointF pos, QSizeF size = QSizeF(1.0, 1.0), QGraphicsItem* parent = nullptr);
  ~ROI() override;

  // update: refresh and announce a change; finish: announce the end of it.
  // Hides QGraphicsItem::setPos so that a region always moves through its state.
  void setPos(QPointF pos, bool update = true, bool finish = true);
  void setSize(QSizeF size, bool update = true, bool finish = true);
  void translate(QPointF delta, bool update = true, bool finish = true);
  QSizeF size() const { return size_; }

  Handle* addFreeHandle(QPointF pos, int index = -1);
  Handle* addScaleHandle(QPointF pos, QPointF center, int index = -1);
  // info.item is made when empty; index -1 appends. Adding and removing
  // change the handle list only: callers report with stateChanged().
  virtual Handle* addHandle(const HandleInfo& info, int index = -1);
  virtual void removeHandle(Handle* handle);
  void removeHandle(int index);
  // Whether a handle may be removed at the user's request.
  virtual bool checkRemoveHandle(Handle* handle) const;
  const QList<HandleInfo>& handles() const { return handles_; }
  QList<Handle*> getHandles() const;
  int indexOfHandle(const Handle* handle) const;
  QList<QPointF> getLocalHandlePositions() const;
  QList<QPointF> getSceneHandlePositions() const;
  // Moves a handle to a scene point (kept inside maxBounds) and announces it.
  void movePoint(Handle* handle, QPointF scenePos, bool finish = true);

  // The look and size of handles made from now on.
  void setHandleSize(double radius);
  double handleSize() const { return handleSize_; }
  void setHandlePen(const QPen& pen);
  QPen handlePen() const { return handlePen_; }
  void setHandleHoverPen(const QPen& pen);
  QPen handleHoverPen() const { return handleHoverPen_; }

  // Pens are made cosmetic.
  void setPen(const QPen& pen);
  QPen pen() const { return pen_; }
  void setHoverPen(const QPen& pen);
  QPen hoverPen() const { return hoverPen_; }
  QPen currentPen() const;
  void setBrush(const QBrush& brush);
  QBrush brush() const { return brush_; }
  void setHoverBrush(const QBrush& brush);
  QBrush hoverBrush() const { return hoverBrush_; }
  QBrush currentBrush() const;
  void setAntialias(bool on);
  bool antialias() const { return antialias_; }

  // Whether a drag on the body moves the whole region.
  void setTranslatable(bool on) { translatable_ = on; }
  bool translatable() const { return translatable_; }
  // A rectangle in parent (view) coordinates that drags and handle moves stay
  // inside; a null rectangle means no limit.
  void setMaxBounds(const QRectF& bounds) { maxBounds_ = bounds.normalized(); }
  QRectF maxBounds() const { return maxBounds_; }

  // {"pos": [x, y], "size": [w, h], "angle": 0.0}; point regions add theirs.
  virtual Json getState() const;
  virtual Json saveState() const;
  // Reads what saveState() wrote; keys it lacks leave those parts alone.
  virtual void setState(const Json& state, bool update = true);
  // Emits sigRegionChanged when the state differs from the last one seen,
  // and sigRegionChangeFinished when finish is set.
  void stateChanged(bool finish = true);

  // The region's extent in its own coordinates.
  virtual QRectF stateRect() const;
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void viewTransformChanged() override;
  void mouseDragEvent(MouseDragEvent& event) override;
  void mouseClickEvent(MouseClickEvent& event) override;

  // A handle's drag has begun.
  void handleDragStarted(Handle* handle);

 Q_SIGNALS:
  void sigRegionChangeStarted(vantrel::plot::ROI* roi);
  void sigRegionChanged(vantrel::plot::ROI* roi);
  void sigRegionChangeFinished(vantrel::plot::ROI* roi);
  void sigClicked(vantrel::plot::ROI* roi, vantrel::plot::MouseClickEvent* event);

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void placeHandles();
  // Keeps a parent-coordinate point inside maxBounds.
  QPointF clampToBounds(QPointF parentPoint) const;
  // Takes the current state as the one later changes compare against; the
  // constructors of subclasses call it once their handles exist.
  void resetStateCache();
  // Moves a free handle to a point in region coordinates, announcing nothing.
  void setHandlePos(int index, QPointF pos);

 private:
  void moveBy(QPointF delta);

  QSizeF size_;
  QList<HandleInfo> handles_;
  double handleSize_ = 5.0;
  QPen handlePen_;
  QPen handleHoverPen_;
  QPen pen_;
  QPen hoverPen_;
  QBrush brush_;
  QBrush hoverBrush_;
  bool antialias_ = true;
  bool translatable_ = true;
  QRectF maxBounds_;
  bool dragging_ = false;
  QPointF dragStartPos_;
  std::unique_ptr<Json> lastState_;
};

}  // namespace vantrel::plot
