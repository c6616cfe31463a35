#pragma once
// The concrete regions: a two-handle segment, a rectangle, an ellipse and a
// free-handle polyline.
#include <QList>
#include <optional>

#include "platform/plot/roi.h"

namespace vantrel::plot {

// A region drawn as a line through its free handles. Its state adds
// "points", the handle positions relative to "pos".
class PointsROI : public ROI {
  Q_OBJECT
 public:
  explicit PointsROI(QPointF pos, QGraphicsItem* parent = nullptr);

  Json getState() const override;
  QRectF stateRect() const override;
  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 protected:
  virtual QPainterPath linePath() const;
};

// A segment between two free handles.
class LineSegmentROI : public PointsROI {
  Q_OBJECT
 public:
  LineSegmentROI(QPointF p1, QPointF p2, QPointF pos = QPointF(),
                 const QPen& pen = QPen(QColor(255, 255, 255)), QGraphicsItem* parent = nullptr);

  void setState(const Json& state, bool update = true) override;
};

// A rectangle from pos with size, resized by a corner handle (and side
// handles when asked for).
class RectROI : public ROI {
  Q_OBJECT
 public:
  RectROI(QPointF pos, QSizeF size, bool centered = false, bool sideScalers = false,
          QGraphicsItem* parent = nullptr);
};

// An ellipse inscribed in pos and size, resized by two edge handles.
class EllipseROI : public ROI {
  Q_OBJECT
 public:
  EllipseROI(QPointF pos, QSizeF size, QGraphicsItem* parent = nullptr);

  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
};

// An open or closed polyline through free handles; its state adds "closed".
// A right click on a vertex removes it while more than two remain.
class PolyLineROI : public PointsROI {
  Q_OBJECT
 public:
  explicit PolyLineROI(const QList<QPointF>& positions, bool closed = false, QPointF pos = QPointF(),
                       QGraphicsItem* parent = nullptr);

  // Replaces every vertex; closed, when given, replaces the flag. Reports once.
  void setPoints(const QList<QPointF>& points, std::optional<bool> closed = std::nullopt);
  void clearPoints();
  bool closed() const { return closed_; }

  Handle* addHandle(const HandleInfo& info, int index = -1) override;
  bool checkRemoveHandle(Handle* handle) const override;
  Json getState() const override;
  void setState(const Json& state, bool update = true) override;

 protected:
  QPainterPath linePath() const override;

 private:
  void onRemoveRequested(Handle* handle);

  bool closed_;
};

}  // namespace vantrel::plot
