#pragma once
// The drawing side of the chart's input routing: an ordered list of
// interaction objects behind the one drawing-tools seam the chart core asks.
// The view's own drawing tools come first, then the tools installed beside
// them; the core sees a gesture or a waiting refresh when any of them has
// one, and an event goes to each in turn until one takes it.
#include <memory>
#include <vector>

#include "charting/native/chart_neighbours.h"

namespace vantrel::charting {

class ChartDrawingEditor;

// The view's own drawing tools as the core sees them: a moving drawing, a
// footprint drag or a trend-shift edit is a gesture; a deferred drawings
// refresh or drawings-only emission is a waiting refresh.
class BuiltDrawingTools final : public ChartDrawingTools {
 public:
  explicit BuiltDrawingTools(ChartDrawingEditor& editor) : editor_(editor) {}

  bool gesture_active() const override;
  bool refresh_pending() const override;
  // Level bands stay visible through drags, so there is nothing to show.
  void show_level_band_overlays() override {}
  void reset_for_window_transition() override;

 private:
  ChartDrawingEditor& editor_;
};

class ChartDrawingInteractions final : public ChartDrawingTools {
 public:
  explicit ChartDrawingInteractions(std::unique_ptr<ChartDrawingTools> built);

  // Replaces the tools installed after the built ones (none: only the built).
  void set_installed(std::unique_ptr<ChartDrawingTools> tools);

  bool gesture_active() const override;
  bool refresh_pending() const override;
  void show_level_band_overlays() override;
  // Every tool resets; one that fails leaves the others to do theirs.
  void reset_for_window_transition() override;
  bool handle_viewport_mouse(QMouseEvent* event) override;
  bool handle_scene_mouse(QGraphicsSceneMouseEvent* event) override;
  bool handle_click(plot::MouseClickEvent& event) override;

 private:
  std::vector<std::unique_ptr<ChartDrawingTools>> tools_;
};

}  // namespace vantrel::charting
