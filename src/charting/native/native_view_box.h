#pragma once
// The chart's data area: a drag pans (or zooms the time axis when it began
// on it) unless a drawing tool or a moving item owns it; a wheel step zooms
// by the keyboard step about the window's centre.
#include <QPointer>

#include "platform/plot/view_box.h"

namespace vantrel::charting {

class NativeChartView;

class NativeViewBox final : public plot::ViewBox {
  Q_OBJECT
 public:
  explicit NativeViewBox(NativeChartView* owner);

  void mouseDragEvent(plot::MouseDragEvent& event) override;
  void wheelEvent(QGraphicsSceneWheelEvent* event) override;

 private:
  QPointer<NativeChartView> owner_;
};

}  // namespace vantrel::charting
