// The view's drawing calls: its public drawing operations, which the drawing
// editor answers, and what the editor and the trade overlays ask of the view
// (the view's own layers, the trade payload's shapes).
#include <QGraphicsEffect>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "application/drawings/payloads.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_state.h"
#include "charting/native/sessions_overlay.h"
#include "charting/native/time_axis_item.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

// --- Scene services -------------------------------------------------------------

std::vector<QGraphicsItem*> NativeChartView::chart_scene_items() const {
  std::vector<QGraphicsItem*> out;
  for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
           candle_item_, live_static_tail_item_, replay_live_candle_item_, line_item_, crosshair_.lines()[0],
           crosshair_.lines()[1], crosshair_.lines()[2], crosshair_.lines()[3], last_price_line_,
           ask_price_line_, sessions_overlay_, grid_overlay_, last_price_overlay_, ask_price_overlay_,
           replay_selection_time_tag_, replay_.selection_line()})
    if (item) out.push_back(item);
  for (QGraphicsItem* item : trade_overlays_->tracked_scene_items())
    if (item) out.push_back(item);
  for (QGraphicsItem* alert : price_alerts_.scene_items()) out.push_back(alert);
  for (QGraphicsItem* item : magnet_.hunt_marks())
    if (item) out.push_back(item);
  return out;
}

Qt::KeyboardModifiers NativeChartView::keyboard_modifiers() {
  return QGuiApplication::keyboardModifiers();
}

bool NativeChartView::scene_hits_movable_trade_position(std::optional<QPointF> scene_pos) const {
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->scene() : nullptr;
  if (!scene_pos || !scene) return false;
  const std::vector<QGraphicsItem*> targets = trade_overlays_->trade_position_hit_items();
  if (targets.empty()) return false;
  for (QGraphicsItem* hit : scene->items(*scene_pos))
    for (QGraphicsItem* current = hit; current; current = current->parentItem())
      if (std::find(targets.begin(), targets.end(), current) != targets.end()) return true;
  return false;
}

Json NativeChartView::decode_trade_positions_payload(const Json& state) const {
  return charting::decode_trade_positions_payload(
      state, [this](const Json& s) { return drawings_->normalize_shape(s); });
}

// --- Public drawing operations ----------------------------------------------------

ChartDrawingEditor& NativeChartView::drawing_editor() {
  return *drawings_;
}
const ChartDrawingEditor& NativeChartView::drawing_editor() const {
  return *drawings_;
}
void NativeChartView::set_drawing_tool_templates(std::unique_ptr<DrawingToolTemplates> templates) {
  drawings_->set_drawing_tool_templates(std::move(templates));
}
void NativeChartView::set_drawing_properties_dialog_runner(DrawingPropertiesDialogRunner runner) {
  drawings_->set_drawing_properties_dialog_runner(std::move(runner));
}
DrawingPropertiesPanel* NativeChartView::drawing_properties_panel() {
  return drawings_->ensure_drawing_properties_panel();
}
void NativeChartView::set_drawing_item_factory(std::unique_ptr<DrawingItemFactory> factory) {
  drawings_->set_drawing_item_factory(std::move(factory));
}
void NativeChartView::set_drawings_state(const Json& state, bool silent) {
  drawings_->set_drawings_state(state, silent);
}
void NativeChartView::set_drawings_state(const QString& state, bool silent) {
  drawings_->set_drawings_state(state, silent);
}
void NativeChartView::begin_drawings_batch() {
  ++drawings_batch_depth_;
  drawings_->begin_render_batch();
}

void NativeChartView::end_drawings_batch() {
  if (drawings_batch_depth_ > 0 && --drawings_batch_depth_ == 0) batch_rr_style_.reset();
  drawings_->end_render_batch();
}

QString NativeChartView::export_drawings_state() const {
  return drawings_->export_drawings_state();
}
void NativeChartView::clear_all_drawings() {
  drawings_->clear_all_drawings();
}
void NativeChartView::emit_drawings_state() {
  drawings_->emit_drawings_state();
}
Json* NativeChartView::shape_by_id(const std::string& id) {
  return drawings_->shape_by_id(id);
}
const Json* NativeChartView::shape_by_id(const std::string& id) const {
  return std::as_const(*drawings_).shape_by_id(id);
}
const Json& NativeChartView::drawings_payload() const {
  return drawings_->drawings_payload();
}

unsigned long long NativeChartView::drawings_revision() const {
  return drawings_->drawings_revision();
}
bool NativeChartView::has_drawing_shapes() const {
  return drawings_->has_drawing_shapes();
}
const std::string& NativeChartView::selected_drawing_id() const {
  return drawings_->selected_drawing_id();
}
void NativeChartView::set_replace_managed_trade_overlays_once(bool replace) {
  drawings_->set_replace_managed_trade_overlays_once(replace);
}
void NativeChartView::clear_drawings_history() {
  drawings_->drawing_history().clear();
}
ChartDrawingHistory& NativeChartView::drawing_history() {
  return drawings_->drawing_history();
}
const ChartDrawingHistory& NativeChartView::drawing_history() const {
  return std::as_const(*drawings_).drawing_history();
}
const ChartDrawingClipboard& NativeChartView::drawing_clipboard() const {
  return drawings_->drawing_clipboard();
}
const DrawingItemRecord* NativeChartView::drawing_item(const std::string& id) const {
  return drawings_->drawing_item(id);
}
std::size_t NativeChartView::drawing_item_count() const {
  return drawings_->drawing_item_count();
}
void NativeChartView::schedule_deferred_drawings_refresh(bool emit_state) {
  drawings_->schedule_deferred_drawings_refresh(emit_state);
}
void NativeChartView::schedule_deferred_drawings_emit() {
  drawings_->schedule_deferred_drawings_emit();
}
void NativeChartView::refresh_dynamic_drawing_overlays() {
  drawings_->refresh_dynamic_drawing_overlays();
}
void NativeChartView::set_external_drawing_move_hidden(const std::string& shape_id, bool hidden) {
  drawings_->set_external_drawing_move_hidden(shape_id, hidden);
}
bool NativeChartView::drawing_gesture_active() const {
  return drawings_->drawing_gesture_active();
}
bool NativeChartView::drawings_refresh_waiting() const {
  return drawings_->drawings_refresh_waiting();
}
void NativeChartView::end_drawing_gestures_for_window_transition() {
  drawings_->end_drawing_gestures_for_window_transition();
}
bool NativeChartView::has_drawing_draft() const {
  return drawings_->has_drawing_draft();
}
bool NativeChartView::scene_hits_movable_drawing(QPointF scene_pos) const {
  return drawings_->scene_hits_movable_drawing(scene_pos);
}

}  // namespace vantrel::charting
