#pragma once
// The path drawing's item: a polyline through free handles that the user
// edits in place. A click with the insert modifier (Ctrl) near a segment
// puts a vertex there; a right click on a handle removes it while more than
// two remain. Every change of the handle list is reported as a finished
// region change, so the owner sees each edit. Item coordinates are plot
// coordinates; the hit band and the insert tolerance are screen pixels.
#include <QList>
#include <QPen>
#include <QPointF>

#include "platform/plot/roi_shapes.h"

namespace vantrel::charting {

class EditablePathROI : public plot::PolyLineROI {
  Q_OBJECT
 public:
  static constexpr double kMinInsertTolerancePx = 4.0;
  static constexpr double kMinHitBandPx = 6.0;

  struct Options {
    bool closed = false;
    Qt::KeyboardModifier insert_modifier = Qt::ControlModifier;
    double insert_tolerance_px = 12.0;
    QPointF pos = QPointF();
    QPen pen = QPen(QColor(255, 255, 255));
    // Whether a drag on the body moves the whole path.
    bool movable = true;
  };
  EditablePathROI(const QList<QPointF>& positions, const Options& options);

  void setInsertEnabled(bool enabled) { insert_enabled_ = enabled; }
  bool insertEnabled() const { return insert_enabled_; }
  double insertTolerancePx() const { return insert_tolerance_px_; }
  void setHandlesVisible(bool visible);

  using plot::ROI::removeHandle;
  plot::Handle* addHandle(const plot::HandleInfo& info, int index = -1) override;
  void removeHandle(plot::Handle* handle) override;
  void setState(const Json& state, bool update = true) override;

  // Puts a vertex on the nearest segment when the scene point lies within
  // the insert tolerance of it (ties go to the earlier segment); true when
  // a vertex was inserted. The chart also calls it for a Ctrl press on the
  // selected path.
  bool insert_point_from_scene_pos(const QPointF& scene_pos);
  static double distance_to_segment(QPointF point, QPointF start, QPointF end);

  QRectF boundingRect() const override;
  QPainterPath shape() const override;
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  void mouseClickEvent(plot::MouseClickEvent& event) override;

 private:
  void on_remove_requested(plot::Handle* handle);

  Qt::KeyboardModifier insert_modifier_;
  double insert_tolerance_px_;
  bool insert_enabled_ = true;
};

}  // namespace vantrel::charting
