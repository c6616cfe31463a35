#pragma once
// The chart grid: dotted lines at nice steps of bar index and price across
// the data area, below the candles. The picture is rebuilt only when the
// data area, a line position or the pen changes.
#include <QPointer>

#include "charting/native/picture_overlay_item.h"

namespace vantrel::charting {

class NativeChartView;

class ChartGridOverlayItem final : public PictureOverlayItem {
  Q_OBJECT
 public:
  explicit ChartGridOverlayItem(NativeChartView* owner);
  void sync_geometry();

 protected:
  bool paint_allowed() const override;

 private:
  QPointer<NativeChartView> owner_;
};

}  // namespace vantrel::charting
