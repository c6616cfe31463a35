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
  // Collects the chart's own items from the layers, crosshair, price lines, overlays, replay,
  // trades, alerts and magnet into a new list on each call. The pointers are borrowed: their
  // owners may delete them later, so the list should be used at once and not stored.
  std::vector<QGraphicsItem*> out;
  for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{
           layers_.candle_items()[0], layers_.candle_items()[1], layers_.candle_items()[2], layers_.line(),
           crosshair_.lines()[0], crosshair_.lines()[1], crosshair_.lines()[2], crosshair_.lines()[3],
           price_lines_.last_price_line(), price_lines_.ask_price_line(), sessions_.overlay(), grid_overlay_,
           price_lines_.last_price_overlay(), price_lines_.ask_price_overlay(), replay_selection_time_tag_,
           replay_.selection_line()})
    if (item) out.push_back(item);
  // Trade items and hunt marks can hold null entries, which are left out so that callers need not
  // test for them.
  for (QGraphicsItem* item : trade_overlays_->tracked_scene_items())
    if (item) out.push_back(item);
  for (QGraphicsItem* alert : price_alerts_.scene_items()) out.push_back(alert);
  for (QGraphicsItem* item : magnet_.hunt_marks())
    if (item) out.push_back(item);
  return out;
}

bool NativeChartView::scene_hits_movable_trade_position(std::optional<QPointF> scene_pos) const {
  QGraphicsScene* scene = scene_.plot() ? scene_.plot()->scene() : nullptr;
  if (!scene_pos || !scene) return false;
  const std::vector<QGraphicsItem*> targets = trade_overlays_->trade_position_hit_items();
  // Without targets the scene lookup is skipped, as nothing could match.
  if (targets.empty()) return false;
  // Takes all items under the point, not just the topmost, and climbs from each to its root. A hit
  // on a child of a trade position therefore counts, even when another item covers it.
  for (QGraphicsItem* hit : scene->items(*scene_pos))
    for (QGraphicsItem* current = hit; current; current = current->parentItem())
      if (std::find(targets.begin(), targets.end(), current) != targets.end()) return true;
  return false;
}

// --- Public drawing operations ----------------------------------------------------

void NativeChartView::begin_drawings_batch() {
  // Each begin needs a matching end, or both batches stay open.
  auto_rr_.begin_batch();
  drawings_->begin_render_batch();
}

void NativeChartView::end_drawings_batch() {
  // Closed before the render batch, so drawing changes made while it ends would still fall inside
  // that batch.
  auto_rr_.end_batch();
  drawings_->end_render_batch();
}

}  // namespace vantrel::charting
