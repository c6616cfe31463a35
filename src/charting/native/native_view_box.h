#pragma once
// The chart's data area: wheel steps zoom by the chart's own step about the
// pointer, and every wheel step and drag counts as a user interaction that
// pauses the live camera.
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
