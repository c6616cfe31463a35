// The hover side of the pointer: the hover values the drawing tools read,
// the local crosshair it shows and hides (and tells other charts of), and
// the crosshair mirrored from another chart.
#include <QCursor>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/result.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {

// Turns pointer positions into magnet-snapped hover values that the drawing tools and the
// crosshair share. A mouse move stores the scene position, maps it to plot coordinates and asks
// the magnet for a point; cursor mode records that point, draws it and sends it over the bridge,
// while pointer mode only records it. Recording does not depend on drawing, so crosshair_ holds
// current values even with no lines shown. Hiding uses the same bridge signal with a false flag.
ChartHoverPoint NativeChartView::magnet_point_at(const QPointF& plot_point) const {
  return magnet_.hover_point(plot_point.x(), plot_point.y());
}

void NativeChartView::_on_mouse_moved(const QVariantList& args) {
  if (disposed_ || args.isEmpty()) return;
  const QPointF scene_pos = args.front().toPointF();
  // Both positions start out equal, but leaving the plot clears only the hover one; the last
  // position stays as a fallback for later refreshes.
  scene_.set_last_mouse_pos(scene_pos);
  scene_.set_hover_mouse_pos(scene_pos);
  // The trade cursor reads the price scale: vertical resize over it, else the arrow.
  if (const bool over_scale = is_in_price_scale_area(scene_pos); over_scale != price_scale_hovered_) {
    price_scale_hovered_ = over_scale;
    trade_overlays_->refresh_trade_cursor();
  }
  if (!scene_.plot()->plotItem()->sceneBoundingRect().contains(scene_pos)) {
    scene_.set_hover_mouse_pos(std::nullopt);
    _hide_local_crosshair();
    return;
  }
  const auto plot_point = scene_.scene_to_point(scene_pos);
  if (!plot_point) return;
  // The replay preview follows the raw x, before any magnet snapping.
  if (replay_.selecting()) replay_.update_preview_from_plot_x(plot_point->x());
  const QString mode = tool_mode_;
  if (mode == "cursor") {
    const ChartHoverPoint p = magnet_point_at(*plot_point);
    _apply_local_hover_guides(p.plot_x, p.price, p.time, true);
    return;
  }
  if (mode == "pointer") {
    const ChartHoverPoint p = magnet_point_at(*plot_point);
    _apply_hidden_hover_state(p.plot_x, p.price, p.time, scene_.scene_pos_for_plot_point(p.plot_x, p.price));
  }
  // Pointer mode gets here too, after its values are recorded. A draft or a replay selection keeps
  // the crosshair up.
  if (!drawings_->has_drawing_draft() && !replay_.selecting()) _hide_local_crosshair();
}

void NativeChartView::_record_hover_state(double plot_x, double price, qint64 time,
                                          std::optional<QPointF> scene_pos) {
  crosshair_.record(plot_x, price, time);
  // The snapped point replaces the raw mouse position as hover position; if it cannot be mapped to
  // the scene, the earlier position stays.
  if (!scene_pos) scene_pos = scene_.scene_pos_for_plot_point(plot_x, price);
  if (scene_pos) scene_.set_hover_mouse_pos(scene_pos);
}

void NativeChartView::_apply_hidden_hover_state(double plot_x, double price, qint64 time,
                                                std::optional<QPointF> scene_pos) {
  _record_hover_state(plot_x, price, time, scene_pos);
}

void NativeChartView::_refresh_pointer_hover_state(std::optional<QPointF> scene_pos) {
  // Tried in order: the caller's position, the last mouse position, then the real cursor if it is
  // inside the viewport.
  std::optional<QPointF> point = scene_pos ? scene_pos : scene_.last_mouse_pos();
  if (!point) {
    const QPoint local = scene_.plot()->viewport()->mapFromGlobal(QCursor::pos());
    if (scene_.plot()->viewport()->rect().contains(local)) point = scene_.plot()->mapToScene(local);
  }
  if (!point || !scene_.plot()->plotItem()->sceneBoundingRect().contains(*point)) {
    scene_.set_hover_mouse_pos(std::nullopt);
    return;
  }
  const auto plot_point = scene_.scene_to_point(*point);
  if (!plot_point) {
    // The raw point is kept, and the values in crosshair_ stay as they were.
    scene_.set_hover_mouse_pos(point);
    return;
  }
  const ChartHoverPoint p = magnet_point_at(*plot_point);
  const auto snapped = scene_.scene_pos_for_plot_point(p.plot_x, p.price);
  _apply_hidden_hover_state(p.plot_x, p.price, p.time, snapped ? snapped : point);
}

void NativeChartView::_apply_local_hover_guides(double plot_x, double price, qint64 time, bool emit_bridge) {
  _record_hover_state(plot_x, price, time);
  crosshair_.show_at(plot_x, price, time);
  if (emit_bridge) Q_EMIT bridge_->crosshair_moved(bars_.symbol(), bars_.timeframe(), time, price, true);
}

void NativeChartView::_hide_local_crosshair() {
  // When hide() returns false nothing is sent, so other charts get no needless signal.
  if (!crosshair_.hide()) return;
  Q_EMIT bridge_->crosshair_moved(bars_.symbol(), bars_.timeframe(), 0, 0.0, false);
}

void NativeChartView::_show_cursor_immediately() {
  if (tool_mode_ != "cursor") return;
  capture("chart view: show cursor", [&] {
    std::optional<QPointF> scene_pos;
    const QPoint local = scene_.plot()->viewport()->mapFromGlobal(QCursor::pos());
    // The real cursor comes first here and the last mouse position second, the reverse of
    // _refresh_pointer_hover_state.
    if (scene_.plot()->viewport()->rect().contains(local)) scene_pos = scene_.plot()->mapToScene(local);
    if (!scene_pos) scene_pos = scene_.last_mouse_pos();
    if (!scene_pos) return;
    const std::optional<QPointF> point = scene_.scene_to_point(*scene_pos);
    if (!point) return;
    const ChartHoverPoint p = magnet_.hover_point(point->x(), point->y());
    _apply_local_hover_guides(p.plot_x, p.price, p.time, true);
  });
}

}  // namespace vantrel::charting
