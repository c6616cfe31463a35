#pragma once
// The chart's drawing editor: the drawings payload and the selection, the
// rendered items and their wiring, moves and the Ctrl-drag duplicate,
// drafts, the quick-style panel and templates, the special drags, the
// overlays of lines, zones and level bands, the render pass, undo and copy.
// Owned by the view; it reads the view's maps, bars, theme and tool mode
// through the view's public calls and keeps every drawing member itself.
#include <QCursor>
#include <QPen>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>
#include <array>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "charting/native/chart_drawing_clipboard.h"
#include "charting/native/chart_drawing_history.h"
#include "charting/native/drawing_item_factory.h"
#include "charting/native/drawing_item_host.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/policy/drawing_focus_panel_policy.h"
#include "charting/native/policy/drawing_history.h"
#include "core/json.h"

class QGraphicsItem;
class QGraphicsPolygonItem;
class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QLabel;
class QMouseEvent;

namespace vantrel::plot {
class Handle;
class MouseClickEvent;
class ROI;
}  // namespace vantrel::plot

namespace vantrel::charting {

class AnnotationLabelItem;
class DrawingPropertiesPanel;
class GuideItemBase;
class LevelBandOverlayItem;
struct FibLevelSpec;
struct LevelBandCallbacks;
struct RrLevelDescriptor;
struct RulerLabelLayout;

class ChartDrawingEditor {
 public:
  explicit ChartDrawingEditor(NativeChartView& view)
      : view_(view),
        bars_(view.bars()),
        look_(view.look()),
        scene_(view.scene()),
        gate_(view.render_gate()) {}
  ChartDrawingEditor(const ChartDrawingEditor&) = delete;
  ChartDrawingEditor& operator=(const ChartDrawingEditor&) = delete;

  // --- Neighbours
  void set_drawing_tool_templates(std::unique_ptr<DrawingToolTemplates> templates);
  // Runs the properties dialog of a drawing modally: its result payload, or
  // nothing when it was cancelled. The editor's own runs the dialog; tests
  // answer it themselves.
  using DrawingPropertiesDialogRunner =
      std::function<std::optional<Json>(const std::string& kind, const Json& shape, const QString& theme)>;
  void set_drawing_properties_dialog_runner(DrawingPropertiesDialogRunner runner) {
    drawing_properties_dialog_runner_ = std::move(runner);
  }
  void set_drawing_item_factory(std::unique_ptr<DrawingItemFactory> factory);

  // --- The payload
  // An incoming payload, JSON text or a mapping. It never emits, whatever
  // silent says; a payload equal to the current one changes nothing.
  void set_drawings_state(const Json& state, bool silent = true);
  void set_drawings_state(const QString& state, bool silent = true);
  // Compact JSON of the payload.
  QString export_drawings_state() const;
  // Removes every unlocked drawing.
  void clear_all_drawings();
  // Sends the payload on the bridge; nothing while an incoming payload or a
  // history entry is being applied.
  void emit_drawings_state();
  // The live record, valid only until the payload next changes; null when
  // no drawing has the id.
  Json* shape_by_id(const std::string& id);
  const Json* shape_by_id(const std::string& id) const;
  const Json& drawings_payload() const { return drawings_payload_; }
  // Moves with every write of the payload and every hand given that may
  // write it; no two editors share a value, so a new chart's is never an old one's.
  unsigned long long drawings_revision() const { return drawings_revision_; }
  bool has_drawing_shapes() const;
  const std::string& selected_drawing_id() const { return selected_drawing_id_; }
  // The shape the user is moving now; empty when none.
  const std::string& moving_drawing_id() const { return moving_drawing_id_; }
  // The trade overlays set it just before a payload whose managed trade
  // lines replace the chart's; the next payload reads and clears it.
  void set_replace_managed_trade_overlays_once(bool replace) {
    replace_managed_trade_overlays_once_ = replace;
  }
  ChartDrawingHistory& drawing_history() { return history_; }
  const ChartDrawingHistory& drawing_history() const { return history_; }
  const ChartDrawingClipboard& drawing_clipboard() const { return clipboard_; }
  // A shape as the payload keeps it, with an id made up when it has none;
  // the trade payload's shapes are read the same way.
  Json normalize_shape(const Json& raw) const;
  // A new drawing as one undoable creation, selected when asked.
  void append_shape(const Json& shape, bool select) { _append_shape(shape, select); }
  // Drops every shape the test picks, outside the undo history; when any
  // went it renders, emits and lays the focus UI out again. How many went.
  std::size_t remove_shapes_if(const std::function<bool(const Json&)>& pick);
  // The kind's default style under the user's template or last settings.
  Json default_shape_style(const std::string& kind) const { return _default_shape_style(kind, true); }
  // The payload's shapes replaced outside the undo history (a trade level
  // the chart wrote); the caller renders and emits.
  void replace_shapes(Json shapes);

  // --- Rendered items
  const DrawingItemRecord* drawing_item(const std::string& id) const;
  std::size_t drawing_item_count() const { return drawing_items_.size(); }
  const std::map<std::string, DrawingItemRecord>& drawing_items() const { return drawing_items_; }
  // The payload's items; it waits while the view is hidden or a drawing moves.
  void render_drawings();
  // While a batch is open renders wait, so a run of edits costs one render
  // when the last batch closes; payload, history and emits are unchanged.
  void begin_render_batch() { ++render_batch_depth_; }
  void end_render_batch();
  // Removes scene items that look like drawings but belong to no record;
  // the view's own layers are never touched.
  void purge_untracked_scene_drawing_items();
  // One render (and emission when asked) per event-loop turn, however many ask.
  void schedule_deferred_drawings_refresh(bool emit_state = false);
  void schedule_deferred_drawings_emit();
  // Lays scene-pixel drawing items out again after the view's maps changed.
  void refresh_dynamic_drawing_overlays();
  // A ruler that is no drawing (the trade tools' measuring drag): its line
  // and measurement label, added to the plot.
  std::vector<QGraphicsItem*> build_ruler_preview_items(const Json& ruler);
  // Every rendered drawing's items and handles take the trade-tool cursor
  // rule again (the one-click tool was armed or disarmed).
  void refresh_trade_tool_item_cursors();
  // The drawings' pen and selection shadow, which trade lines share.
  QPen shape_pen(const Json& shape, bool selected = false) const;
  void set_item_shadow(QGraphicsItem* item, bool active);

  // --- Input the view routes here; each is true when it took the event
  // Undo, redo, copy, paste and delete.
  bool handle_drawings_key(QKeyEvent* event);
  // Drafts: placing a new drawing point by point, or by one click.
  bool handle_draft_viewport_mouse(QMouseEvent* event);
  bool handle_draft_scene_mouse(QGraphicsSceneMouseEvent* event);
  // The selection steps of a left press and of a click.
  bool handle_drawing_selection_press(QGraphicsSceneMouseEvent* event);
  bool handle_drawing_selection_click(plot::MouseClickEvent& event);
  // The Fibonacci/risk-reward footprint drag, its hover cursor, and the
  // Shift edit of a trend end, which a draft carries to its release.
  bool fib_rr_footprint_drag_active() const { return _active_fib_rr_footprint_drag() != nullptr; }
  bool update_fib_rr_footprint_drag(QPointF scene_pos);
  bool finish_fib_rr_footprint_drag();
  bool refresh_fib_rr_hover_cursor(std::optional<QPointF> scene_pos = std::nullopt);
  bool finish_trend_shift_edit_session();

  // --- Gestures
  // Another panel moves this drawing: it stays hidden here until that move ends.
  void set_external_drawing_move_hidden(const std::string& shape_id, bool hidden);
  // A drawing moves, a footprint drags or a trend-shift edit runs.
  bool drawing_gesture_active() const;
  // A deferred drawings refresh or drawings-only emission waits.
  bool drawings_refresh_waiting() const;
  // The window went inactive: a Ctrl-drag copy is taken back, other panels
  // see the move end, and what a move held back is rendered on the next turn.
  void end_drawing_gestures_for_window_transition();
  // A new drawing is being placed (or a hunt measured).
  bool has_drawing_draft() const { return !draft_shape_.is_null(); }
  // Drops an unfinished drawing, its preview and its hold on the mouse.
  void cancel_draft();
  const Json& draft_shape() const { return draft_shape_; }
  // Draws the draft again (a magnet change moves its snapped points).
  void render_draft_preview();
  bool scene_hits_movable_drawing(QPointF scene_pos) const;

  // --- The selected drawing's commands (shortcuts and tool buttons)
  void clear_selected_drawing(bool render = true);
  bool copy_selected_shape_to_clipboard();
  bool paste_shape_from_clipboard();
  void delete_selected_shape();

  // --- The focus UI: quick-style panel, lock badge and their place
  void build_drawing_properties_panel();
  // Built on first use.
  DrawingPropertiesPanel* ensure_drawing_properties_panel();
  void apply_drawing_properties_panel_theme();
  void refresh_drawing_focus_ui(bool refresh_state = true);
  bool scene_hits_focus_ui(std::optional<QPointF> scene_pos) const { return _scene_hits_focus_ui(scene_pos); }

 private:
  // Its tests and benchmarks reach inside through the probe: states the
  // chart cannot put it in (another panel's move, a selection without its
  // render, a sync that failed half-way, a screen), what it holds, and
  // single steps measured on their own.
  friend class ChartDrawingEditorProbe;

  // Drawings: payload, shapes and styles
  Json _decode_drawings_payload(const Json& state) const;
  std::string _generate_shape_id() const;
  void _append_shape(const Json& shape, bool select = true, const Json& template_id = Json());
  void _toggle_selected_shape_lock();
  void _keep_drawing_selections_for(const std::set<std::string>& keep_ids);
  void _prune_shared_drawing_panel_offsets();
  Json _default_shape_style(const std::string& kind, bool include_saved = true) const;
  QString _default_tool_stroke_color() const;
  QColor _style_color(const Json& style, std::initializer_list<const char*> keys,
                      const QColor& fallback) const;
  std::pair<qint64, double> _snap_segment_to_45(const std::string& kind, qint64 t1, double p1, qint64 t2,
                                                double p2) const;
  bool _is_auto_rr_shape(const Json& shape) const;
  bool _is_managed_trade_overlay_id(const std::string& id) const;
  // Drawings: undo and redo
  void _record_drawings_action(const Json& op, SharedDrawingsHistoryEntry before_entry,
                               SharedDrawingsHistoryEntry after_entry, const Json& meta = Json());
  // A history step's state: shown with no recording and no emission.
  void _restore_drawings_state(const Json& payload, const std::string& selected_id);
  bool _values_equivalent(const Json& left, const Json& right) const;
  // Drawings: the quick-style panel, quick edits and templates
  // (chart_drawing_editor_quick_style.cpp)
  void _update_drawing_properties_panel_icons();
  void _on_drawing_properties_panel_position_changed(int x, int y);
  Json* _selected_shape();
  void _set_selected_drawing_quick_color(const QString& color);
  void _set_selected_drawing_secondary_color(const QString& color);
  void _set_selected_drawing_line_width(int width);
  void _set_selected_drawing_dash_style(const QString& preset_id);
  void _set_selected_drawing_opacity(double opacity);
  void _set_selected_drawing_extend_side(const QString& side);
  void _set_selected_drawing_border_visibility(bool visible);
  void _apply_selected_drawing_quick_update_plan(const Json& plan);
  bool _apply_selected_shape_updates(const Json& style_patch, const Json& shape_patch = Json(),
                                     bool replace_style = false, const std::string& op = "style",
                                     const Json& selected_template_id = Json());
  bool _apply_box_like_item_in_place(const std::string& id, const Json& shape);
  void _open_selected_drawing_properties_dialog();
  std::string _drawing_template_mode() const;
  Json template_selections() const;
  Json _list_shape_templates(const Json& shape) const;
  long long _selected_shape_template_id(const Json& shape) const;
  long long _last_shape_template_id(const std::string& kind) const;
  void _remember_last_shape_template(const std::string& kind, long long template_id);
  Json _template_settings_for_id(const std::string& kind, const Json& template_id) const;
  long long _resolved_last_shape_template_id(const std::string& kind);
  std::pair<Json, long long> _default_shape_style_and_template(const std::string& kind);
  void _persist_shape_last_settings(const Json& shape);
  void _persist_shape_template_settings(const Json& shape, const Json& template_id = Json());
  Json _default_template_settings(const std::string& kind) const;
  void _apply_selected_template_to_drawing(qint64 template_id);
  void _save_selected_drawing_template();
  void _delete_selected_drawing_template(qint64 template_id);
  void _reset_selected_shape_default_template();
  // Drawings: hit testing, selection and the focus UI
  // (chart_drawing_editor_selection.cpp)
  double _drawing_hit_margin_px() const;
  double _drawing_hit_margin_px_for_shape(const std::string& shape_type) const;
  double _scene_distance_to_segment(QPointF point, QPointF start, QPointF end, bool ray = false) const;
  bool _fib_rr_guide_visible(const Json& shape) const;
  std::optional<double> _fib_rr_primary_level_distance(const Json& shape, QPointF scene_pos) const;
  // Empty when no drawing lies within its margin.
  std::string _drawing_id_by_proximity(QPointF scene_pos) const;
  QRectF _drawing_scene_rect(const std::string& shape_id) const;
  QRectF _level_band_scene_rect(double left, double right, const std::vector<double>& prices,
                                double right_label_pad, double vertical_pad) const;
  QRectF _fib_scene_rect(const Json& shape) const;
  QRectF _rr_scene_rect(const Json& shape) const;
  std::optional<QPointF> _drawing_focus_anchor_scene_pos(const std::string& shape_id,
                                                         const Json& shape) const;
  std::string _drawing_id_at_scene_pos(std::optional<QPointF> scene_pos) const;
  bool _scene_hits_focus_ui(std::optional<QPointF> scene_pos) const;
  std::string _shape_tool_kind(const Json& shape) const;
  Json _shape_quick_capabilities(const Json& shape) const;
  std::string _drawing_panel_offset_family_key(const Json& shape) const;
  std::optional<QPointF> _saved_drawing_panel_offset(const std::string& shape_id, const Json* shape) const;
  void _store_drawing_panel_offset(const std::string& shape_id, const Json* shape, QPointF offset);
  bool _marker_pen_shapes_present() const;
  void _schedule_drawing_focus_layout_refresh();
  void _refresh_drawing_focus_ui_after_layout();
  void _apply_drawing_lock_badge_style();
  void _hide_drawing_focus_widgets();
  void _commit_selected_path_geometry_before_clear();
  void drawing_focus_extra_geometry(const std::string& shape_id, const Json& shape,
                                    FocusPanelPositionRequest& request) const;
  bool insert_selected_path_vertex(QPointF scene_pos);
  // Drawings: copy and paste
  bool _is_copyable_shape(const Json& shape) const;
  Json _clone_shape_with_offsets(const Json& shape, long long time_shift, double price_shift) const;
  void _cancel_ctrl_drag_duplicate_session(const Json& session);
  // Drawings: moves, the cross-panel move state and the Ctrl-drag duplicate
  bool _should_emit_external_drawing_move_state(const std::string& shape_id) const;
  void _emit_external_drawing_move_state(const std::string& shape_id, bool active);
  void _set_drawing_items_visible(const std::string& shape_id, bool visible);
  void _finalize_active_drawing_move(const std::string& shape_id);
  std::string _ctrl_drag_duplicate_effective_shape_id(const std::string& shape_id) const;
  void _arm_ctrl_drag_duplicate(const std::string& shape_id, const Json& shape, const QPointF& scene_pos);
  std::optional<std::string> _ensure_ctrl_drag_duplicate_clone(const std::string& shape_id);
  std::optional<DrawingItemRecord> _create_ctrl_drag_source_preview();
  std::optional<Json> _sync_ctrl_drag_duplicate_preview(const std::string& shape_id);
  void _flush_drawing_duplicate_preview();
  bool _finalize_ctrl_drag_duplicate(const std::string& shape_id);
  void _apply_shape_geometry_to_item(const std::string& shape_id);
  std::optional<Json> _extract_live_shape_from_item(const std::string& shape_id,
                                                    const Json& base_shape) const;
  // Drawings: line, ray and trend labels, price and time tags
  static bool _text_contains_rtl_script(const QString& text);
  static QString _display_text_for_render(const QString& text);
  static bool _font_supports_text(const QFont& font, const QString& text);
  QString _resolved_annotation_font_family(const Json& style, const QString& text) const;
  QFont _annotation_font(const Json& style, const QString& text) const;
  double _segment_text_rotation_degrees(double x1, double y1, double x2, double y2) const;
  QPointF _segment_text_anchor_point(double x1, double y1, double x2, double y2,
                                     const std::string& align) const;
  std::optional<LineLabelPlacement> _line_label_placement(const Json& shape) const;
  void _update_annotation_text_item(AnnotationLabelItem* label, const LineLabelPlacement& at, bool selected);
  QColor _line_tag_color(const Json& style) const;
  void _sync_line_tag(QGraphicsItem* tag, const Json& shape, bool selected);
  std::vector<QGraphicsItem*> _build_line_overlay_items(const Json& shape, bool selected);
  bool _sync_line_overlays(const std::string& shape_id, DrawingItemRecord& record, const Json& shape);
  void _refresh_shape_overlay_items(const std::string& shape_id, const Json* shape = nullptr);
  // Drawings: box and circle zones
  static bool _zone_extends(const Json& shape);
  QRectF _box_display_plot_rect(const Json& shape) const;
  QRectF _circle_display_plot_rect(const Json& shape) const;
  std::array<double, 4> _zone_label_layout(const Json& shape) const;
  QRectF _box_view_bounds_rect() const;
  QRectF _constrain_box_plot_rect_to_view(double left, double bottom, double right, double top) const;
  void _constrain_box_shape_to_view(Json& shape) const;
  void _apply_box_item_bounds(QGraphicsItem* root) const;
  std::vector<QGraphicsItem*> _build_zone_overlay_items(const Json& shape, bool selected);
  // move_root false: only the label follows (the root is the one dragged).
  bool _sync_zone_in_place(const std::string& shape_id, DrawingItemRecord& record, const Json& shape,
                           bool move_root = true);
  // Drawings: the Shift snap of a trend end
  double _view_point_scene_distance(double x1, double y1, double x2, double y2) const;
  Json _snap_trend_live_shape_for_shift_edit(const std::string& shape_id, const Json& live_shape) const;
  // Drawings: the Shift edit of a trend end handed to a draft, the
  // Fibonacci/risk-reward footprint drag and its hover cursor
  // (chart_drawing_editor_special_drags.cpp)
  Json _active_trend_shift_edit_session(const std::string& shape_id = {}) const;
  bool _maybe_begin_trend_shift_edit_session(const std::string& shape_id, double live_x1, double live_p1,
                                             double live_x2, double live_p2);
  bool _trend_shift_draft_end_unmoved(qint64 time, double price) const;
  const Json* _active_fib_rr_footprint_drag() const;
  bool _fib_rr_hits_edit_handle(const std::string& shape_id, QPointF scene_pos) const;
  bool _should_begin_fib_rr_footprint_drag(const std::string& shape_id,
                                           std::optional<QPointF> scene_pos) const;
  bool _begin_fib_rr_footprint_drag(const std::string& shape_id, QPointF scene_pos);
  std::string _fib_rr_interaction_id_at_scene_pos(std::optional<QPointF> scene_pos) const;
  // Drawings: render pass, items and their state
  void _clear_rendered_drawings();
  std::optional<DrawingItemRecord> _create_drawing_item(const Json& shape, bool selected);
  bool _build_region_item(DrawingItemRecord& record, const Json& shape, const std::string& kind, bool locked,
                          const QPen& pen);
  QPen _make_freehand_pen(const Json& shape, bool selected = false) const;
  QPen _make_freehand_selection_pen(const Json& shape) const;
  std::pair<double, double> _freehand_sample_thresholds() const;
  std::vector<QGraphicsItem*> _iter_live_scene_item_roots() const;
  bool _is_scene_drawing_candidate(QGraphicsItem* item) const;
  // Drawings: item wiring and live edits
  void _connect_drawing_item(const std::string& shape_id, QGraphicsItem* root);
  void _connect_roi_item(const std::string& shape_id, plot::ROI* roi);
  void _connect_line_item(const std::string& shape_id, GuideItemBase* line);
  void _begin_drawing_move(const std::string& shape_id);
  void _end_drawing_move(const std::string& shape_id);
  void _on_drawing_position_changed(const std::string& shape_id);
  void _on_drawing_live_changed(const std::string& shape_id);
  void _sync_shape_from_item(const std::string& shape_id);
  bool _write_item_geometry(Json& shape, const DrawingItemRecord& record) const;
  void _on_drawing_single_clicked(const std::string& shape_id);
  void _queue_drawing_double_click_focus(const std::string& shape_id);
  bool _focus_drawing_for_direct_interaction(const std::string& shape_id);
  void _on_drawing_changed(const std::string& shape_id);
  // Drawings: Fibonacci, risk-reward and ruler overlays
  int _tool_label_font_size(const Json& style, const std::vector<std::string>& keys, int default_size = 10,
                            int minimum = 7, int maximum = 18) const;
  QPen _guide_pen(const Json& shape, bool selected) const;
  QRectF _level_band_plot_clip() const;
  LevelBandCallbacks _level_band_callbacks(const QRectF& clip) const;
  std::vector<FibLevelSpec> _fib_level_specs(const Json& shape) const;
  std::vector<RrLevelDescriptor> _rr_level_descriptors(const Json& shape) const;
  bool _sync_level_band_item(LevelBandOverlayItem* band, const Json& shape, bool selected);
  std::vector<QGraphicsItem*> _build_level_band_overlay_items(const Json& shape, bool selected);
  std::optional<long long> _ruler_gapless_bar_count(double x1, double x2) const;
  RulerLabelLayout _ruler_overlay_label_layout(const Json& shape) const;
  std::vector<QGraphicsItem*> _build_ruler_overlay_items(const Json& shape);
  std::vector<QGraphicsItem*> _build_overlay_items(const std::string& kind, const Json& shape, bool selected);
  // Live overlay previews: the extras of one drawing follow a live copy of
  // its shape in place; false when the caller must build them again.
  bool _preview_shape_overlay_items(const std::string& shape_id, const Json* live_shape = nullptr);
  bool _preview_level_band_overlay_items(DrawingItemRecord& record, const Json& shape, bool selected);
  bool _preview_ruler_overlay_items(DrawingItemRecord& record, const Json& shape, bool selected);
  void _queue_drawings_geometry_sync_after_render();
  void _flush_drawings_geometry_sync_after_render();
  void _flush_deferred_drawings_refresh();
  void _flush_deferred_drawings_emit();
  void _apply_drawing_item_state(const std::string& shape_id, const Json& shape, DrawingItemRecord& info);
  void _set_item_movable(QGraphicsItem* item, bool movable);
  void _set_roi_handles_visible(QGraphicsItem* item, bool visible);
  double _rem_like_px(double multiplier = 1.0, double minimum = 0.0,
                      std::optional<double> maximum = {}) const;
  void _configure_box_handles(plot::ROI* item);
  void _configure_circle_handles(plot::ROI* item);
  void _style_roi_handle(plot::Handle* handle, const std::optional<QCursor>& cursor = std::nullopt);
  void _style_roi_handles(QGraphicsItem* item, const std::optional<QCursor>& cursor = std::nullopt);
  // Cursors of drawing items (the one-click trade cursor overrides them).
  std::optional<QCursor> _drawing_item_cursor(const std::string& kind) const;
  bool _trade_tool_cursor_active() const;
  void _apply_graphics_item_cursor(QGraphicsItem* item, const std::optional<QCursor>& cursor,
                                   bool trade_override);
  QGraphicsItem* _sync_arrow_child_item(DrawingItemRecord& info, plot::ROI* roi, const QColor& color,
                                        double pen_width, bool update_after_create = true);
  void _update_arrow_child(plot::ROI* roi, QGraphicsPolygonItem* arrow, const QColor& color,
                           double pen_width);

  // Drafts and previews (chart_drawing_editor_drafts.cpp)
  bool handle_draft_scene_press(QGraphicsSceneMouseEvent* event);
  std::pair<Json, Json> new_tool_shape(const std::string& tool);
  void create_click_shape(const QString& kind, const QPointF& scene_pos);
  void _begin_draft(const QString& kind, const QPointF& scene_pos);
  void _update_draft(const QPointF& scene_pos);
  void _append_path_draft_point(const QPointF& scene_pos);
  void _finish_path_draft();
  void _commit_draft();
  void _clear_draft_preview();
  void _set_draft_mouse_lock(bool active);
  std::optional<QPointF> _viewport_event_scene_pos(const QMouseEvent* event) const;
  void add_draft_preview_item(QGraphicsItem* item);
  // The hunt detector measures its draft and shows the magnet's marks.
  void _commit_hunt_detector_draft();

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  ChartRenderGate& gate_;
  std::unique_ptr<DrawingToolTemplates> drawing_tool_templates_;
  DrawingPropertiesDialogRunner drawing_properties_dialog_runner_;
  DrawingPropertiesPanel* drawing_properties_panel_ = nullptr;
  QPointF drawing_properties_panel_anchor_;
  std::optional<QPointF> drawing_properties_panel_offset_;
  std::string drawing_properties_panel_offset_shape_id_;
  QLabel* drawing_lock_badge_ = nullptr;
  // What the panel was last given, so an unchanged refresh leaves its widgets alone.
  std::optional<FocusPanelSignature> drawing_focus_panel_state_signature_;
  QSize drawing_focus_panel_size_;
  bool drawing_focus_layout_refresh_pending_ = false;
  // Drafts: null when none; draft preview items belong to the editor.
  Json draft_shape_;
  std::vector<QGraphicsItem*> draft_preview_items_;
  // Drawings. Handlers hold ids, never pointers into the payload.
  Json drawings_payload_ = Json{{"v", 2}, {"engine", "native"}, {"shapes", Json::array()}};
  static unsigned long long next_drawings_revision() {
    static unsigned long long made = 0;
    return ++made;
  }
  void touch_drawings() { drawings_revision_ = next_drawings_revision(); }
  unsigned long long drawings_revision_ = next_drawings_revision();
  std::string selected_drawing_id_;
  std::string moving_drawing_id_;
  std::map<std::string, long long> drawing_template_selection_by_shape_id_;
  std::map<std::string, QPointF> drawing_properties_panel_offsets_by_shape_id_;
  std::map<std::string, QPointF> drawing_properties_panel_offsets_by_family_;
  ChartDrawingClipboard clipboard_{view_};
  Json ctrl_drag_duplicate_state_;
  Json trend_shift_edit_session_;     // {shape_id, moving_endpoint} while a draft edits a trend
  Json fib_rr_footprint_drag_state_;  // {shape_id, snapshot, press_scene_pos, ctrl_duplicate,
                                      // move_initialized}
  bool drawings_muted_ = false;
  bool drawings_render_deferred_while_moving_ = false;
  bool replace_managed_trade_overlays_once_ = false;
  ChartDrawingHistory history_{*this, [this](const Json& payload, const std::string& selected_id) {
                                 _restore_drawings_state(payload, selected_id);
                               }};
  int drawings_render_count_ = 0;
  int render_batch_depth_ = 0;
  bool render_batch_dirty_ = false;
  std::map<std::string, DrawingItemRecord> drawing_items_;
  std::set<std::string> externally_hidden_drawing_ids_;
  std::unique_ptr<DrawingItemFactory> drawing_item_factory_ = make_standard_drawing_item_factory();
  SharedDrawingsHistoryEntry drawing_move_origin_entry_;    // the state before the move
  std::map<std::string, Json> drawing_move_origin_shapes_;  // each moving shape as its move began
  // The Ctrl-drag duplicate's items and undo entry; the session itself is
  // ctrl_drag_duplicate_state_.
  std::optional<DrawingItemRecord> ctrl_drag_source_preview_;
  SharedDrawingsHistoryEntry ctrl_drag_history_before_;
  bool ctrl_drag_duplicate_syncing_ = false;
  mutable std::map<QString, QString> annotation_font_families_;  // (family asked, text) -> family
  bool drawings_geometry_sync_pending_ = false;
  int drawings_geometry_flush_count_ = 0;
  bool drawings_refresh_pending_ = false;
  bool drawings_emit_pending_ = false;
  bool drawings_emit_only_pending_ = false;
  std::optional<double> logical_dpi_for_handles_;  // tests inject a screen's dots per inch
};

}  // namespace vantrel::charting
