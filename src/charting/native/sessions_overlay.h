#pragma once
// The session boxes and period separators of the chart, in scene
// coordinates below the candles. The view projects its session records into
// a payload; this item records the payload once into a picture.
#include <QColor>
#include <QPointer>
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "charting/native/picture_overlay_item.h"

namespace vantrel::charting {

class NativeChartView;

struct SessionBox {
  double left = 0, right = 0, top = 0, bottom = 0, mid_y = 0;
  QColor fill, line;
  int alpha = 26;
  QString label;
  QColor text_color;
};

struct SeparatorMark {
  double x = 0;
  QColor color;
  double opacity = 0.4;
  QString label;
  QColor text_color;
};

struct SessionPayload {
  std::vector<SessionBox> sessions;
  // "day", "week", "month", drawn in that order.
  std::vector<std::pair<std::string, std::vector<SeparatorMark>>> separators;
  bool show_times = true;
  bool show_midline = true;
  int revision = 0;  // a new payload, even with equal contents
};

class ChartSessionsOverlayItem final : public PictureOverlayItem {
  Q_OBJECT
 public:
  explicit ChartSessionsOverlayItem(NativeChartView* owner);

  void sync_geometry();
  const SessionPayload& payload() const { return payload_; }

 private:
  void draw(QPainter& p) const;

  QPointer<NativeChartView> owner_;
  SessionPayload payload_;
};

}  // namespace vantrel::charting
