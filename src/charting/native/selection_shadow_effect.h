#pragma once
// The selected drawing's drop shadow. Qt measures an effect's source as the
// item's rectangle united with its children's, and it counts children that
// ignore transformations (the region handles, sized in pixels) in the
// parent's units: on a chart a few pixels of handle become whole price units,
// and the stock effect renders and blurs an image millions of pixels tall.
// This one renders the source only where the item, its handles and the
// shadow can show on the painted device.
#include <QGraphicsDropShadowEffect>

class QGraphicsItem;

namespace vantrel::charting {

class SelectionShadowEffect final : public QGraphicsDropShadowEffect {
  Q_OBJECT
 public:
  // item: the item the effect is given to; it owns the effect.
  explicit SelectionShadowEffect(const QGraphicsItem* item, QObject* parent = nullptr);

  // The device rectangle the item and its children paint, before clipping.
  static QRectF painted_device_rect(const QGraphicsItem* item, const QTransform& item_to_device);

 protected:
  void draw(QPainter* painter) override;

 private:
  const QGraphicsItem* item_;
};

}  // namespace vantrel::charting
