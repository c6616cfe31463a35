/*
 * Forwards the chart core's questions and events to a list of drawing tools, with the built tools
 * in the first slot and an optional installed set behind them. The built tools hold no state here
 * and pass gesture, refresh and reset calls to the editor.
 */
#include "charting/native/chart_drawing_interactions.h"

#include <algorithm>

#include "charting/native/chart_drawing_editor.h"
#include "core/result.h"

namespace vantrel::charting {

bool BuiltDrawingTools::gesture_active() const {
  return editor_.drawing_gesture_active();
}

bool BuiltDrawingTools::refresh_pending() const {
  return editor_.drawings_refresh_waiting();
}

void BuiltDrawingTools::reset_for_window_transition() {
  editor_.end_drawing_gestures_for_window_transition();
}

ChartDrawingInteractions::ChartDrawingInteractions(std::unique_ptr<ChartDrawingTools> built) {
  tools_.push_back(std::move(built));
}

void ChartDrawingInteractions::set_installed(std::unique_ptr<ChartDrawingTools> tools) {
  // Shrinking to one slot destroys the installed tools and keeps the built ones, which the
  // constructor put at index 0. A null argument therefore just uninstalls.
  tools_.resize(1);
  if (tools) tools_.push_back(std::move(tools));
}

bool ChartDrawingInteractions::gesture_active() const {
  return std::any_of(tools_.begin(), tools_.end(), [](const auto& t) { return t->gesture_active(); });
}

bool ChartDrawingInteractions::refresh_pending() const {
  return std::any_of(tools_.begin(), tools_.end(), [](const auto& t) { return t->refresh_pending(); });
}

void ChartDrawingInteractions::show_level_band_overlays() {
  for (const auto& t : tools_) t->show_level_band_overlays();
}

void ChartDrawingInteractions::reset_for_window_transition() {
  for (const auto& t : tools_) capture("chart view: drawings window transition", [&] { t->reset_for_window_transition(); });
}

bool ChartDrawingInteractions::handle_viewport_mouse(QMouseEvent* event) {
  // The search stops at the first tool that returns true, so later tools never see an event that
  // was taken. The scene mouse and click handlers follow the same order.
  return std::any_of(tools_.begin(), tools_.end(), [&](const auto& t) { return t->handle_viewport_mouse(event); });
}

bool ChartDrawingInteractions::handle_scene_mouse(QGraphicsSceneMouseEvent* event) {
  return std::any_of(tools_.begin(), tools_.end(), [&](const auto& t) { return t->handle_scene_mouse(event); });
}

bool ChartDrawingInteractions::handle_click(plot::MouseClickEvent& event) {
  return std::any_of(tools_.begin(), tools_.end(), [&](const auto& t) { return t->handle_click(event); });
}

}  // namespace vantrel::charting
