#pragma once
// The drawing editor's copy and paste: a copy goes to the system clipboard
// as prefixed JSON, so any chart of any running instance can paste it, and
// stays in memory for this view when the clipboard no longer holds one.
// Owned by the view; it reads the view's window, bar step and price step
// through its public calls.
#include <optional>
#include <utility>

#include "core/json.h"

namespace vantrel::charting {

class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;

class ChartDrawingClipboard {
 public:
  explicit ChartDrawingClipboard(const NativeChartView& view);
  ChartDrawingClipboard(const ChartDrawingClipboard&) = delete;
  ChartDrawingClipboard& operator=(const ChartDrawingClipboard&) = delete;

  // False (the clipboard left alone) for a shape that cannot be copied.
  bool copy(const Json& shape);
  // The system clipboard's drawing, else the copy kept here; nothing when
  // neither is a drawing that can be pasted.
  std::optional<Json> paste_source() const;
  // How far a paste lands from its source: (seconds, price).
  std::pair<long long, double> offsets() const;

 private:
  const NativeChartView& view_;
  const ChartBars& bars_;
  const ChartScene& scene_;
  std::optional<Json> copy_;
};

}  // namespace vantrel::charting
