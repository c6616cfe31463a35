#pragma once
// The chart grid: dotted lines at nice steps of bar index and price across
// the data area, below the candles. Lines are recorded once into a picture
// and replayed on paint; the picture is rebuilt only when the data area, a
// line position or the pen changes.
#include <QGraphicsObject>
#include <QPicture>
#include <QPointer>
#include <QString>

namespace vantrel::charting {

class NativeChartView;

class ChartGridOverlayItem final : public QGraphicsObject {
  Q_OBJECT
 public:
  explicit ChartGridOverlayItem(NativeChartView* owner);

  void sync_geometry();
  // Times the picture was recorded.
  int record_count() const { return record_count_; }

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

 private:
  QPointer<NativeChartView> owner_;
  QRectF bounds_;
  QPicture picture_;
  QString signature_;
  int record_count_ = 0;
};

}  // namespace vantrel::charting
