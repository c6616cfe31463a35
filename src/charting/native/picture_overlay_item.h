#pragma once
// Base of the chart's full-area overlays (grid, sessions): a scene item
// over the data area that records its content once into a picture and
// replays it, hiding with empty bounds while it has nothing to show.
#include <QGraphicsObject>
#include <QPainter>
#include <QPicture>
#include <QString>

namespace vantrel::charting {

class PictureOverlayItem : public QGraphicsObject {
  Q_OBJECT
 public:
  explicit PictureOverlayItem(double z);

  QRectF boundingRect() const override { return bounds_; }
  void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;
  int record_count() const { return record_count_; }

 protected:
  // Hides the item and drops its picture (nothing when already hidden).
  void hide_overlay();
  // The bounds for `area` with the signature of what is drawn; false when
  // nothing changed since the last call.
  bool begin_update(const QRectF& area, const QString& signature);
  // Records the new picture with `draw`, then shows and repaints the item.
  template <typename Draw>
  void record(Draw&& draw) {
    picture_ = QPicture();
    QPainter p(&picture_);
    draw(p);
    p.end();
    finish_update();
  }
  virtual bool paint_allowed() const { return true; }
  const QRectF& bounds() const { return bounds_; }

 private:
  void finish_update();

  QRectF bounds_;
  QRectF old_bounds_;
  QPicture picture_;
  QString signature_;
  int record_count_ = 0;
};

}  // namespace vantrel::charting
