#pragma once
// Reaches inside a chart's drawing editor for its tests and benchmarks:
// states a test cannot reach through the chart itself (another panel's
// move, a selection without its render, a duplicate sync that failed
// half-way, a screen's dots per inch), and the single steps they measure or
// check on their own (hit tests, layouts, pens, one edit or one draft step).
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_overlay_policy.h"

namespace vantrel::charting {

class ChartDrawingEditorProbe {
 public:
  // --- States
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
  static DrawingItemRecord& record(NativeChartView& v, const std::string& id) {
    return v.drawing_editor().drawing_items_.at(id);
  }

  // --- What the editor holds
  // Passes of the render and of the geometry sync after it, since the start.
  static int render_count(const NativeChartView& v) { return v.drawing_editor().drawings_render_count_; }
  static int geometry_flush_count(const NativeChartView& v) {
    return v.drawing_editor().drawings_geometry_flush_count_;
  }
  // Empty while no drawing moves.
  static const std::string& moving_id(const NativeChartView& v) {
    return v.drawing_editor().moving_drawing_id_;
  }
  // A move's release may never arrive: what it held back waits for its end.
  static bool render_deferred_while_moving(const NativeChartView& v) {
    return v.drawing_editor().drawings_render_deferred_while_moving_;
  }
  // The Ctrl-drag duplicate's session (null when none) and its sync guard.
  static const Json& duplicate_state(const NativeChartView& v) {
    return v.drawing_editor().ctrl_drag_duplicate_state_;
  }
  static bool duplicate_syncing(const NativeChartView& v) {
    return v.drawing_editor().ctrl_drag_duplicate_syncing_;
  }
  static bool replace_managed_trade_overlays_once(const NativeChartView& v) {
    return v.drawing_editor().replace_managed_trade_overlays_once_;
  }
  static const std::set<std::string>& externally_hidden_ids(const NativeChartView& v) {
    return v.drawing_editor().externally_hidden_drawing_ids_;
  }
  static const std::vector<QGraphicsItem*>& draft_previews(const NativeChartView& v) {
    return v.drawing_editor().draft_preview_items_;
  }
  // The template each drawing last had picked, by shape id.
  static const std::map<std::string, long long>& template_selections(const NativeChartView& v) {
    return v.drawing_editor().drawing_template_selection_by_shape_id_;
  }
  // The focus UI: the panel's anchor and offsets, the lock badge, the
  // signature of what the panel was last given.
  static QPointF panel_anchor(const NativeChartView& v) {
    return v.drawing_editor().drawing_properties_panel_anchor_;
  }
  static std::optional<QPointF> panel_offset(const NativeChartView& v) {
    return v.drawing_editor().drawing_properties_panel_offset_;
  }
  static const std::map<std::string, QPointF>& panel_offsets_by_shape_id(const NativeChartView& v) {
    return v.drawing_editor().drawing_properties_panel_offsets_by_shape_id_;
  }
  static QLabel* lock_badge(const NativeChartView& v) { return v.drawing_editor().drawing_lock_badge_; }
  static bool focus_layout_refresh_pending(const NativeChartView& v) {
    return v.drawing_editor().drawing_focus_layout_refresh_pending_;
  }
  static const std::optional<FocusPanelSignature>& focus_panel_signature(const NativeChartView& v) {
    return v.drawing_editor().drawing_focus_panel_state_signature_;
  }

  // --- Edits: the editor's own path, which selects and records an undo step
  static void append_shape(NativeChartView& v, const Json& shape, bool select = true,
                           const Json& template_id = Json()) {
    v.drawing_editor()._append_shape(shape, select, template_id);
  }
  static void toggle_selected_lock(NativeChartView& v) { v.drawing_editor()._toggle_selected_shape_lock(); }
  static bool apply_selected_updates(NativeChartView& v, const Json& style_patch) {
    return v.drawing_editor()._apply_selected_shape_updates(style_patch);
  }
  static void record_action(NativeChartView& v, const Json& op, SharedDrawingsHistoryEntry before,
                            SharedDrawingsHistoryEntry after, const Json& meta = Json()) {
    v.drawing_editor()._record_drawings_action(op, std::move(before), std::move(after), meta);
  }
  static void begin_move(NativeChartView& v, const std::string& id) {
    v.drawing_editor()._begin_drawing_move(id);
  }
  static void begin_draft(NativeChartView& v, const QString& kind, const QPointF& scene_pos) {
    v.drawing_editor()._begin_draft(kind, scene_pos);
  }
  static void update_draft(NativeChartView& v, const QPointF& scene_pos) {
    v.drawing_editor()._update_draft(scene_pos);
  }
  static bool focus_for_direct_interaction(NativeChartView& v, const std::string& id) {
    return v.drawing_editor()._focus_drawing_for_direct_interaction(id);
  }
  static void flush_deferred_refresh(NativeChartView& v) {
    v.drawing_editor()._flush_deferred_drawings_refresh();
  }
  static void apply_item_state(NativeChartView& v, const std::string& id) {
    ChartDrawingEditor& editor = v.drawing_editor();
    editor._apply_drawing_item_state(id, *editor.shape_by_id(id), editor.drawing_items_.at(id));
  }
  static void clear_rendered(NativeChartView& v) { v.drawing_editor()._clear_rendered_drawings(); }
  static bool preview_overlays(NativeChartView& v, const std::string& id) {
    return v.drawing_editor()._preview_shape_overlay_items(id);
  }

  // --- Styles and templates
  static Json default_style(const NativeChartView& v, const std::string& kind, bool include_saved = true) {
    return v.drawing_editor()._default_shape_style(kind, include_saved);
  }
  static std::pair<Json, long long> default_style_and_template(NativeChartView& v, const std::string& kind) {
    return v.drawing_editor()._default_shape_style_and_template(kind);
  }
  static Json list_templates(const NativeChartView& v, const std::string& kind) {
    return v.drawing_editor()._list_shape_templates(Json{{"type", kind}});
  }
  static std::pair<qint64, double> snap_segment_to_45(const NativeChartView& v, const std::string& kind,
                                                      qint64 t1, double p1, qint64 t2, double p2) {
    return v.drawing_editor()._snap_segment_to_45(kind, t1, p1, t2, p2);
  }
  static QPen freehand_pen(const NativeChartView& v, const Json& shape) {
    return v.drawing_editor()._make_freehand_pen(shape);
  }
  static double rem_like_px(const NativeChartView& v, double multiplier, double minimum, double maximum) {
    return v.drawing_editor()._rem_like_px(multiplier, minimum, maximum);
  }
  static int tool_label_font_size(const NativeChartView& v, const Json& style,
                                  const std::vector<std::string>& keys) {
    return v.drawing_editor()._tool_label_font_size(style, keys);
  }
  static auto ruler_label(const NativeChartView& v, const Json& shape) {
    return v.drawing_editor()._ruler_overlay_label_layout(shape).text;
  }
  static auto display_text_for_render(const QString& text) {
    return ChartDrawingEditor::_display_text_for_render(text);
  }

  // --- Hit tests and the focus UI's place
  static std::string id_by_proximity(const NativeChartView& v, QPointF scene_pos) {
    return v.drawing_editor()._drawing_id_by_proximity(scene_pos);
  }
  static std::string id_at(const NativeChartView& v, QPointF scene_pos) {
    return v.drawing_editor()._drawing_id_at_scene_pos(scene_pos);
  }
  static QRectF scene_rect(const NativeChartView& v, const std::string& id) {
    return v.drawing_editor()._drawing_scene_rect(id);
  }
  static std::optional<QPointF> focus_anchor(const NativeChartView& v, const std::string& id) {
    return v.drawing_editor()._drawing_focus_anchor_scene_pos(id, *v.drawing_editor().shape_by_id(id));
  }
  static std::optional<double> fib_rr_primary_level_distance(const NativeChartView& v, const std::string& id,
                                                             QPointF scene_pos) {
    return v.drawing_editor()._fib_rr_primary_level_distance(*v.drawing_editor().shape_by_id(id), scene_pos);
  }
};

}  // namespace vantrel::charting
