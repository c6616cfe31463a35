#pragma once
// The native chart widget: candles on a gapless bar axis over the plotting
// layer, its signals (its own and those of its bridge object), the chart
// context, the render gate that holds all paint work while the panel is
// hidden, its one-way disposal, the page object that answers state queries
// by script text, and the chart-reload trace.
#include <QCursor>
#include <QDateTime>
#include <QFont>
#include <QIcon>
#include <QPen>
#include <QPointF>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QVariant>
#include <QWidget>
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

#include "charting/native/candle_normalization_policy.h"
#include "charting/native/chart_auto_rr.h"
#include "charting/native/chart_bars.h"
#include "charting/native/chart_candle_layers.h"
#include "charting/native/chart_crosshair.h"
#include "charting/native/chart_drawing_clipboard.h"
#include "charting/native/chart_drawing_history.h"
#include "charting/native/chart_drawing_interactions.h"
#include "charting/native/chart_drawing_magnet.h"
#include "charting/native/chart_lazy_history.h"
#include "charting/native/chart_live_refresh.h"
#include "charting/native/chart_look.h"
#include "charting/native/chart_neighbours.h"
#include "charting/native/chart_price_alerts.h"
#include "charting/native/chart_price_lines.h"
#include "charting/native/chart_render_gate.h"
#include "charting/native/chart_replay_controller.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_sessions.h"
#include "charting/native/chart_timeframe_input.h"
#include "charting/native/chart_tools_panel.h"
#include "charting/native/chart_tuning.h"
#include "charting/native/chart_view_state.h"
#include "charting/native/chart_viewport.h"
#include "charting/native/drawing_item_factory.h"
#include "charting/native/drawing_item_host.h"
#include "charting/native/models.h"
#include "charting/native/policy/drawing_focus_panel_policy.h"
#include "charting/native/policy/drawing_history.h"
#include "charting/native/policy/drawing_render_policy.h"
#include "charting/native/replay_state.h"
#include "charting/native/sessions_overlay.h"
#include "charting/native/time_index_policy.h"
#include "charting/native/viewport_policy.h"
#include "core/json.h"
#include "platform/plot/plot_types.h"

class QAbstractButton;
class QFrame;
class QGraphicsSceneMouseEvent;
class QGraphicsItem;
class QGraphicsPolygonItem;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QAction;
class QMouseEvent;
class QScrollArea;
class QShortcut;
class QTimer;
class QToolButton;

namespace vantrel {
class Clock;
}

namespace vantrel::plot {
class CurveItem;
class Handle;
class InfiniteLine;
class ROI;
class MouseClickEvent;
class MouseDragEvent;
class PlotWidget;
class SignalProxy;
class ViewBox;
}  // namespace vantrel::plot

namespace vantrel::charting {

class CandleItem;
class CandleSource;
class ChartDrawingEditor;
class DrawingPropertiesPanel;
struct CandleStyle;
class ChartGridOverlayItem;
class GuideItemBase;
class LevelBandOverlayItem;
class AnnotationLabelItem;
struct FibLevelSpec;
struct LevelBandCallbacks;
struct RrLevelDescriptor;
struct RulerLabelLayout;
struct LiveTailStoragePlan;
struct SessionSource;
class LastPriceOverlayItem;
class PriceAlertOverlayItem;
class TimeAxisOverlayItem;
class ReplayControls;
class GaplessTimeAxis;
class PriceAxis;
class NativeChartView;

// Where a line drawing's label goes: a point in plot coordinates, its turn
// and whether it covers the line, with the style it is drawn with.
struct LineLabelPlacement {
  QString text;
  double x = 0.0, price = 0.0, rotation = 0.0;
  bool cut_line = false;
  Json style;
};

// The view's outgoing requests. Symbols are upper case; the timeframe is
// the code of the view's context.
class NativeChartBridge final : public QObject {
  Q_OBJECT
 public:
  explicit NativeChartBridge(QObject* parent) : QObject(parent) {}

 Q_SIGNALS:
  void history_before_requested(const QString& symbol, const QString& timeframe, qint64 before_time,
                                int bar_count, const QString& request_id);
  void timeframe_minutes_requested(int minutes);
  void crosshair_moved(const QString& symbol, const QString& timeframe, qint64 bar_time, double price,
                       bool visible);
  void drawings_changed(const QString& symbol, const QString& timeframe, const QString& drawings_payload);
  void drawing_move_state_changed(const QString& symbol, const QString& timeframe, const QString& shape_id,
                                  bool active);
  void view_state_changed(const QString& symbol, const QString& timeframe, const QString& view_state);
  void replay_event(const QString& symbol, const QString& timeframe, const QString& event, qint64 time);
  void price_alert_add_requested(const QString& symbol, const QString& timeframe, double price);
  void price_alert_update_requested(qint64 alert_id, double price);
  void price_alert_delete_requested(qint64 alert_id);
  void price_alert_edit_requested(qint64 alert_id);
  void pending_order_set_requested(const QString& client_tag, double price);
  void magic_trade_requested(double entry_price, double stop_price, const QString& order_type);
  void parallel_trade_requested(double stop_price);
  void trade_tool_mode_changed(const QString& tool, bool active);
  // The trade side's requests of its lines and the payload of its open positions.
  void trade_line_action_requested(qint64 ticket, const QString& symbol, const QString& action);
  void trade_positions_changed(const QString& symbol, const QString& payload);
  void pending_order_cancel_requested(const QString& client_tag, qint64 ticket, const QString& symbol);
  void pending_order_line_action_requested(const QString& client_tag, qint64 ticket, const QString& symbol,
                                           const QString& action);
};

// Answers "exportState" and "getViewState" scripts the way a page would.
class PageShim {
 public:
  using Callback = std::function<void(const QVariant& result)>;
  explicit PageShim(NativeChartView* owner) : owner_(owner) {}
  // The callback, when given, runs before this returns, with the result or
  // an invalid QVariant; a failure inside it is swallowed.
  void runJavaScript(const QString& script, const Callback& callback = {});
  void runJavaScript(const QString& script, int world_id, const Callback& callback);

 private:
  NativeChartView* owner_;
};

class NativeChartView : public QWidget {
  Q_OBJECT
 public:
  // clock: the system clock when none is given; it must outlive the view.
  explicit NativeChartView(QWidget* parent = nullptr, const Clock* clock = nullptr);
  ~NativeChartView() override;

  NativeChartBridge* chart_bridge() const { return bridge_; }
  PageShim* page() { return page_.get(); }
  // The bars with their context, prices and time index, and the look.
  const ChartBars& bars() const { return bars_; }
  const ChartLook& look() const { return look_; }
  // The plot with its maps, rectangles and the pointer over it.
  ChartScene& scene() { return scene_; }
  const ChartScene& scene() const { return scene_; }

  // --- Context and identity
  void set_context(const QString& symbol, const QString& timeframe);
  // The chart id is at least 1.
  void set_panel_id(int panel_id) { panel_id_ = panel_id; }
  void set_chart_id(int chart_id) { chart_id_ = std::max(1, chart_id); }
  int panel_id() const { return panel_id_; }
  int chart_id() const { return chart_id_; }
  void set_title(const QString& title);

  // --- Render gate and lifetime
  void set_ui_rendering_suspended(bool suspended);
  bool ui_rendering_suspended() const { return gate_.suspended(); }
  ChartRenderGate& render_gate() { return gate_; }
  void dispose();
  bool is_disposed() const { return disposed_; }

  // --- Neighbours (do-nothing defaults until they are installed; the
  // drawing tools installed run after the view's own)
  void set_drawing_tools(std::unique_ptr<ChartDrawingTools> tools);
  void set_trade_overlays(std::unique_ptr<ChartTradeOverlays> overlays);
  ChartDrawingTools& drawing_tools() const;
  ChartTradeOverlays& trade_overlays() const { return *trade_overlays_; }

  // --- Drawings: the drawing editor keeps the payload, the selection, the
  // items and every edit of them.
  ChartDrawingEditor& drawing_editor() { return *drawings_; }
  const ChartDrawingEditor& drawing_editor() const { return *drawings_; }
  // Drawing renders wait until the last batch ends, which renders once.
  void begin_drawings_batch();
  void end_drawings_batch();

  // A position's locked automatic risk-reward snapshot.
  ChartAutoRiskReward& auto_rr() { return auto_rr_; }

  // --- Open-position lines (the trade side keeps them)
  // The trade-rays manager's payload, JSON text or a mapping; it emits
  // trade_positions_changed only when not silent and the payload changed.
  void set_trade_positions_state(const Json& state, bool silent = true);
  void set_trade_positions_state(const QString& state, bool silent = true);
  // Profit-badge updates of the entry lines; silent has no effect.
  void set_trade_position_profit_badges(const Json& state, bool silent = true);
  void set_trade_position_profit_badges(const QString& state, bool silent = true);
  // Compact JSON of the held payload.
  QString export_trade_positions_state() const;

  // --- Prices
  // Precision: an integer >= 0, else 2; minimum move: a number >= 0, else 0.01.
  void set_price_precision(const QVariant& precision, const QVariant& min_move);

  // --- Data (candles with time <= 0 are left out)
  // Replaces the dataset and resets the view.
  void set_candles(std::span<const Candle> candles);
  // The same of the bars a chart panel is given, each read once as its candle.
  void set_bars(std::span<const Bar> bars);
  // One live bar.
  void update_candle(const Candle& bar);
  void update_candles_batch(std::span<const Candle> bars);
  // The feed's coalesced live tail; another mode is handled as a batch.
  void update_candles_live_tail(std::span<const Candle> bars, const QString& update_mode = "live_tail");
  // The candle layers and the line of a line chart over the render window.
  ChartCandleLayers& candle_layers() { return layers_; }
  const ChartCandleLayers& candle_layers() const { return layers_; }

  // --- Appearance and tuning
  // "light", else "dark".
  void set_theme(const QString& theme);
  void apply_chart_panel_settings(const Json& settings);
  void set_price_scale_visible(bool visible);
  bool price_scale_visible() const;
  void apply_perf_config(const Json& config);
  void set_perf_tuning(const Json& update_flush_ms = 500, const Json& crosshair_sync_fps = 20);
  void set_view_state_persist_ms(const Json& ms);
  void apply_display_settings(const Json& settings);
  const ChartTuning& tuning() const { return tuning_; }

  // --- Display time zone
  void set_time_zone(const QString& zone_id);

  // --- Price lines: the last price with its countdown tag, its override and the ask line
  ChartPriceLines& price_lines() { return price_lines_; }
  const ChartPriceLines& price_lines() const { return price_lines_; }

  // --- One-click trade and parallel stop tools (the trade side keeps them;
  // the chart panel arms them)
  // The order type is "market", "limit" or "stop" (trimmed, any case);
  // anything else reads "market".
  void set_magic_trade_mode(bool enabled, const QString& order_type = QStringLiteral("market"));
  void set_parallel_trade_mode(bool enabled);
  // Removes the parallel stop line without announcement.
  void clear_parallel_trade_draft();

  // --- Scene items
  ChartGridOverlayItem* grid_overlay() const { return grid_overlay_; }
  TimeAxisOverlayItem* replay_selection_time_tag() const { return replay_selection_time_tag_; }
  // The view's own scene items (layers, guides, trade overlays, alerts,
  // hunt marks): never a drawing's, whatever their class.
  std::vector<QGraphicsItem*> chart_scene_items() const;

  // --- View
  void reset_view_to_last_zoom(double zoom = 8);
  void reset_view_to_chart_end(int visible_bars = 200, int right_margin_bars = 15);
  void reset_view_to_chart_start(int visible_bars = 200, int right_margin_bars = 15);
  void reset_view_to_first_zoom120();
  // A wheel step, pan step or drag start: the live camera pauses.
  void mark_chart_interaction();
  // The window, its camera and the refresh pass.
  ChartViewport& viewport() { return viewport_; }
  const ChartViewport& viewport() const { return viewport_; }
  // The window as a stored view state, and a stored state waiting for its bars.
  ChartViewState& view_state() { return view_state_; }
  const ChartViewState& view_state() const { return view_state_; }
  // Older bars answering a lazy request; the window keeps showing the same bars.
  void prepend_candles(std::span<const Candle> candles, const QString& req_id = {}, bool has_more = true);
  // Requests of older bars as the window nears the oldest bar.
  ChartLazyHistory& lazy_history() { return lazy_; }
  const ChartLazyHistory& lazy_history() const { return lazy_; }
  // Session boxes and day, week and month separators.
  ChartSessions& sessions() { return sessions_; }
  const ChartSessions& sessions() const { return sessions_; }
  // --- Price alerts and the price axis
  ChartPriceAlerts& price_alerts() { return price_alerts_; }
  const ChartPriceAlerts& price_alerts() const { return price_alerts_; }
  bool is_in_price_scale_area(const QPointF& scene_pos) const;
  int price_scale_interaction_width() const { return price_scale_interaction_width_; }
  bool start_price_scale_drag(const QPointF& scene_pos);
  void apply_price_scale_drag(const QPointF& scene_pos);
  void finish_price_scale_drag();
  bool price_scale_drag_active() const { return price_scale_drag_active_; }
  bool vertical_pan_unlocked() const { return vertical_pan_unlocked_; }

  // --- Replay (times are Unix seconds)
  // The start-selection line follows the pointer until a left click picks the bar.
  void enter_chart_replay_select_mode();
  // The replay's state, start selection, datasets, playback and frames.
  ChartReplayController& replay() { return replay_; }
  const ChartReplayController& replay() const { return replay_; }

  // --- Crosshair, tools panel and magnet
  // The local crosshair with its badges, and the one mirrored from another chart.
  ChartCrosshair& crosshair() { return crosshair_; }
  const ChartCrosshair& crosshair() const { return crosshair_; }
  // "pointer", "cursor" (crosshair) or a drawing tool.
  QString tool_mode() const { return tool_mode_; }
  ChartToolsPanel& tools() { return tools_panel_; }
  const ChartToolsPanel& tools() const { return tools_panel_; }
  // The magnet and the hunt detector's snaps and marks.
  ChartDrawingMagnet& magnet() { return magnet_; }
  const ChartDrawingMagnet& magnet() const { return magnet_; }

  // --- Gestures and interaction
  // The user is busy with the chart (any gesture).
  bool has_active_chart_interaction() const;
  // A gesture is under way that other chart work must wait for.
  bool has_blocking_chart_interaction() const;
  bool time_axis_drag_active() const { return time_axis_drag_active_; }
  // Whether a drag starting at the point belongs to an open-position
  // overlay rather than to panning.
  bool scene_hits_movable_trade_position(std::optional<QPointF> scene_pos) const;
  // Pan by a pointer movement in pixels; true when the window moved.
  bool apply_view_box_pan_drag(double dx, double dy);
  bool can_start_bottom_time_axis_drag(const QPointF& scene_pos) const;
  bool begin_bottom_time_axis_drag(const QPointF& scene_pos);
  bool update_bottom_time_axis_drag(const QPointF& scene_pos);
  void finish_bottom_time_axis_drag(std::optional<QPointF> scene_pos = std::nullopt);
  bool apply_bottom_time_axis_drag(plot::MouseDragEvent& event);
  void clear_chart_interaction_if_idle();
  // The timeframe quick input a digit typed on the chart opens.
  const ChartTimeframeInput& timeframe_input() const { return tf_input_; }

  // --- What the drawing editor asks of the view: tool modes, the pointer
  // and the keyboard, and the trade payload's shapes
  void set_tool_mode(const QString& mode);
  bool freehand_draw_only_mode_active() const;
  void sync_tool_action_states();
  // The pointer's hover values again, the local crosshair hidden, and in the
  // crosshair tool the crosshair at the pointer at once.
  void refresh_pointer_hover_state() { _refresh_pointer_hover_state(); }
  void hide_local_crosshair() { _hide_local_crosshair(); }
  void show_cursor_immediately() { _show_cursor_immediately(); }

 Q_SIGNALS:
  void render_complete();
  void lazy_render_complete(const QString& request_id);

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  friend class NativeChartViewTest;
  friend class ViewportCameraTest;

  void build_plot();
  void _chart_reload_trace(std::string_view event, const Json& fields) const;

  // The load of set_candles, of candles or of bars.
  template <class Row>
  void _load_rows(std::span<const Row> rows);
  std::vector<Candle> _parse_candles(std::span<const Candle> given);
  std::optional<Candle> _sanitize_incremental_candle(const Candle& candle);
  void _rebuild_gapless_time_index();
  void _invalidate_live_static_layer();
  void _note_live_static_append();
  // True when it placed the view on a pending view state.
  bool _render_current_data(bool reset_view = false, bool keep_view = false);
  void _set_view_window(double left, double right, std::size_t first, std::size_t last);
  void _on_candle_item_painted();
  // One step of the refresh pass.
  void _run_range_change_step(const std::string& step);
  // A live refresh is due: the price line, the newest bars and the camera.
  void _on_live_refresh_due(bool rebuild_sessions);
  void _apply_local_hover_guides(double plot_x, double price, qint64 time, bool emit_bridge);
  void _apply_hidden_hover_state(double plot_x, double price, qint64 time,
                                 std::optional<QPointF> scene_pos = std::nullopt);
  void _record_hover_state(double plot_x, double price, qint64 time,
                           std::optional<QPointF> scene_pos = std::nullopt);
  void _refresh_pointer_hover_state(std::optional<QPointF> scene_pos = std::nullopt);
  ChartHoverPoint magnet_point_at(const QPointF& plot_point) const;
  void _hide_local_crosshair();
  bool handle_scene_mouse(QGraphicsSceneMouseEvent* event);
  void _reset_transient_drawing_state_for_window_transition();
  void _restore_after_window_transition();
  bool handle_key_press(QKeyEvent* event);
  bool handle_viewport_mouse(QMouseEvent* event);
  void _set_vertical_pan_enabled(bool enabled);
  void _reset_price_scale_gesture();
  std::vector<Candle> sanitized_incremental(std::span<const Candle> bars);
  void apply_live_tail_plan(const LiveTailStoragePlan& plan, bool changed, bool follow_tail,
                            bool reset_sessions_on_append);
  void full_merge(std::vector<Candle> incoming);
  // The replay prefix of the bars, with its partial bar.
  void _apply_replay_current_candles();
  void _on_mouse_moved(const QVariantList& args);
  void _on_mouse_clicked(plot::MouseClickEvent* event);
  void _apply_chart_panel_visual_settings();
  void _apply_native_chart_viewport_backend();
  void _apply_axis_display_settings();
  void _apply_axis_tag_display_settings();
  void set_mouse_proxy_rate(double rate);

  // Tool modes and the tools panel's wiring (native_chart_view_tools_panel.cpp)
  void build_tools_panel();
  void _install_chart_shortcuts();
  void _request_undo_shortcut();
  void _request_redo_shortcut();
  void _request_delete_selected_shape_shortcut();
  void _toggle_pointer_cursor_mode();
  void _focus_chart_surface();
  void _reset_time_axis_drag();
  // What a magnet change redraws: the draft, the cursor and the tool buttons.
  void _on_magnet_changed(bool toggled);
  void _show_cursor_immediately();
  const Clock& clock_;
  // The view's own state its parts read: declared first, built first.
  ChartBars bars_;
  ChartLook look_;
  ChartScene scene_{bars_};
  ChartRenderGate gate_;
  NativeChartBridge* bridge_ = nullptr;
  std::unique_ptr<PageShim> page_;
  std::unique_ptr<ChartDrawingInteractions> drawing_tools_;
  std::unique_ptr<ChartTradeOverlays> trade_overlays_;

  // Tool modes and the tools panel
  QString tool_mode_ = "pointer";
  ChartToolsPanel tools_panel_{*this};
  std::vector<QShortcut*> chart_shortcuts_;
  ChartDrawingMagnet magnet_;

  // Identity
  int panel_id_ = 0;
  int chart_id_ = 1;

  // The live path's reference statistics: seeded from the stored bars when
  // first needed, dropped on a rebuild, advanced by bars that close.
  OutlierFilter live_filter_;
  bool live_filter_ready_ = false;

  // Range refresh (the pass itself is the viewport's)
  bool view_reentry_ = false;

  ChartViewState view_state_{bars_, scene_};

  // Price scale gesture
  bool vertical_pan_unlocked_ = false;
  bool price_scale_drag_active_ = false;
  QPointF price_scale_drag_origin_;
  std::optional<std::pair<double, double>> price_scale_drag_start_range_;
  int price_scale_interaction_width_ = 56;

  ChartTuning tuning_;

  // Suspension and lifetime
  bool disposed_ = false;

  bool reset_view_on_resume_ = false;
  int full_render_count_ = 0;

  // Widgets and items
  ChartGridOverlayItem* grid_overlay_ = nullptr;
  TimeAxisOverlayItem* replay_selection_time_tag_ = nullptr;
  plot::SignalProxy* mouse_proxy_ = nullptr;
  ChartCrosshair crosshair_{*this};
  ChartViewport viewport_;
  ChartPriceAlerts price_alerts_{*this, clock_};
  // The view's answers to its replay (native_chart_view_replay.cpp).
  class ReplayDataset;
  std::unique_ptr<ChartReplayView> make_replay_dataset();
  std::unique_ptr<ChartReplayView> replay_dataset_ = make_replay_dataset();
  ChartReplayController replay_{*this, *replay_dataset_, clock_};
  ChartPriceLines price_lines_{bars_, look_, scene_, replay_, gate_, clock_};
  ChartSessions sessions_{bars_, look_, scene_};
  ChartLazyHistory lazy_{*this, bars_, scene_, viewport_, replay_};
  ChartCandleLayers layers_{*this, bars_, look_, scene_, viewport_, replay_, gate_};
  ChartLiveRefresh live_refresh_{clock_, tuning_, gate_};
  ChartTimeframeInput tf_input_;
  bool price_scale_hovered_ = false;
  bool drawing_interaction_active_ = false;
  bool time_axis_drag_active_ = false;
  QPointF time_axis_drag_origin_;
  std::optional<std::pair<double, double>> time_axis_drag_start_range_;
  QMetaObject::Connection range_changed_connection_;

  // Drawings: the payload, selection, items and every edit of them.
  std::unique_ptr<ChartDrawingEditor> drawings_;
  ChartAutoRiskReward auto_rr_{*this, *drawings_, bars_, clock_};

  // Timers
};

}  // namespace vantrel::charting
