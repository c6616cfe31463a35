#pragma once
// Puts a chart's drawing editor into states a test cannot reach through the
// chart itself: another panel's move, a selection without its render, a
// duplicate sync that failed half-way, a screen's dots per inch.
#include <optional>
#include <string>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"

namespace vantrel::charting {

class ChartDrawingEditorProbe {
 public:
  static void set_moving(NativeChartView& v, const std::string& id) {
    v.drawing_editor().moving_drawing_id_ = id;
  }
  static void select(NativeChartView& v, const std::string& id) {
    v.drawing_editor().selected_drawing_id_ = id;
  }
  static void leave_duplicate_sync_guard_up(NativeChartView& v) {
    v.drawing_editor().ctrl_drag_duplicate_syncing_ = true;
  }
  static void set_dpi(NativeChartView& v, std::optional<double> dpi) {
    v.drawing_editor().logical_dpi_for_handles_ = dpi;
  }
};

}  // namespace vantrel::charting
