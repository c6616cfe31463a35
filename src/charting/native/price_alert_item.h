#pragma once
// One price alert on the chart: a line at its price with a pill holding a
// bell and the price, edit and delete buttons, and a tag on the price axis.
// Dragging it moves the alert; every change leaves as a signal.
#include <QColor>
#include <QFont>
#include <QGraphicsObject>
#include <QPainterPath>
#include <QPointer>
#include <QString>

namespace vantrel::charting {

class NativeChartView;

class PriceAlertOverlayItem final : public QGraphicsObject {
  Q_OBJECT
 public:
  PriceAlertOverlayItem(NativeChartView* owner, qint64 alert_id, double price, const QString& theme);

  qint64 alert_id() const { return id_; }
  double price() const { return price_; }
  void set_theme(const QString& theme);
  void set_flash(bool on);
  bool flashing() const { return flash_; }
  void sync_geometry();
  QRectF pill_rect() const { return pill_; }
  QRectF close_rect() const { return close_; }
  QRectF edit_rect() const { return edit_; }
  QRectF axis_label_rect() const { return axis_label_; }
  double line_y() const { return line_y_; }
  // "close", "edit", "drag" or empty.
  QString part_at(const QPointF& scene_pos) const;

  QRectF boundingRect() const override { return bounds_; }
  QPainterPath shape() const override { return shape_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 Q_SIGNALS:
  void move_finished(qint64 alert_id, double price);
  void edit_requested(qint64 alert_id);
  void delete_requested(qint64 alert_id);

 protected:
  void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;
  void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
  void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;

 private:
  QPointer<NativeChartView> owner_;
  qint64 id_;
  double price_;
  QString theme_;
  bool flash_ = false;
  QFont font_;
  QRectF plot_, pill_, edit_, close_, axis_label_, bounds_;
  double line_left_ = 0, line_right_ = 0, line_y_ = 0;
  bool empty_ = true;
  QPainterPath shape_;
  QString signature_;
  QString hovered_, pressed_;
  bool dragging_ = false, moved_ = false;
  QPointF press_pos_;
  double start_price_ = 0;
};

}  // namespace vantrel::charting
