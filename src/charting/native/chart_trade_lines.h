#pragma once
// The chart's open-position lines and the action overlays of every trade
// line: the positions payload the trade-rays manager pushes, one line item
// per shape updated in place, the drag of a stop loss or take profit back
// into the payload, the profit badges, and the state, dispatch, menus and
// coalesced refresh of the overlays. The chart view's default trade side.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "charting/native/chart_neighbours.h"
#include "charting/native/managed_trade_item.h"
#include "core/json.h"

class QPen;

namespace vantrel::plot {
class InfiniteLine;
}

namespace vantrel::charting {

class ChartDrawingEditor;
class ChartHistoryOverlays;
class ChartTradeTools;
class ChartBars;
class ChartLook;
class ChartRenderGate;
class ChartScene;
class NativeChartView;

// What a badge flush read of an entry line's shape, so that the next one
// finds its badge members without searching the payload: good while the
// payload is the one it was read from and the theme the same.
struct EntryBadgeMemo {
  std::uint64_t payload_generation = 0;  // 0: none
  QString theme;
  Json* values[4] = {};  // the badge members, in an update's order
  std::string texts[4];  // what they read
  ManagedTradeLabel given;  // to the overlay
  // Where the overlay and the line item were, for asking their memory ahead;
  // never used as objects.
  const void* overlay_hint = nullptr;
  const void* line_hint = nullptr;
};

// One rendered open-position line.
struct TradePositionLine {
  plot::InfiniteLine* line = nullptr;
  std::vector<QGraphicsItem*> items;  // the line, then its overlay
  QPointer<ManagedTradeActionOverlayItem> overlay;
  double last_price = 0.0;
  std::size_t shape_hash = 0;  // of the shape last drawn
  EntryBadgeMemo badge_memo;
};

class ChartTradeLines : public ChartTradeOverlays, public ManagedTradeOverlayHost {
 public:
  explicit ChartTradeLines(NativeChartView& view);
  ~ChartTradeLines() override;

  // --- The positions payload
  void set_trade_positions_state(const Json& state, bool silent) override;
  void set_trade_position_shapes(const TradePositionShapes& given, bool silent) override;
  void set_trade_position_profit_badges(const Json& state) override;
  void set_trade_position_profit_badge_updates(std::span<const ProfitBadgeUpdate> updates) override;
  std::string export_trade_positions_state() const override;
  const Json& trade_positions_payload() const { return payload_; }
  // The payload's shape (index first, then a scan), or null.
  const Json* trade_position_shape_by_id(const std::string& shape_id) const;
  Json* trade_position_shape_by_id(const std::string& shape_id);
  const Json* trade_position_shape_by_trimmed_id(std::string_view id) const;
  // The positions payload's shape, else the drawings payload's.
  const Json* managed_trade_shape_by_id(const std::string& shape_id) const;
  const std::map<std::string, TradePositionLine>& trade_position_lines() const { return lines_; }
  // Moves whenever a line is added to or taken from that map; no two views share a value but 0.
  unsigned long long trade_position_lines_revision() const { return lines_revision_; }
  const std::string& moving_position_line_id() const { return moving_id_; }
  bool render_deferred() const { return render_deferred_; }

  // --- The chart's calls
  void render_trade_positions() override;
  void refresh_managed_trade_overlays(bool force) override;
  bool handle_key(QKeyEvent* event) override;
  bool handle_viewport_mouse(QMouseEvent* event) override;
  bool handle_scene_mouse(QGraphicsSceneMouseEvent* event) override;
  bool gesture_active() const override;
  bool blocks_time_axis_drag() const override;
  void set_magic_trade_mode(bool enabled, const QString& order_type) override;
  void set_parallel_trade_mode(bool enabled) override;
  void clear_parallel_trade_draft() override;
  void release_trade_cursor() override;
  void refresh_trade_cursor() override;
  const QCursor* active_trade_tool_cursor() const override;
  bool on_movable_line(const QPointF& scene_pos) const override;
  // The bracket drag, one-click tool, ruler and parallel line.
  ChartTradeTools& trade_tools() const { return *tools_; }
  // The positions payload's shapes replaced (a level the chart wrote); the
  // caller renders and emits.
  void replace_trade_position_shapes(Json shapes);
  void emit_trade_positions_state();
  void render_trade_lines() override { render_trade_positions(); }
  void set_history_trade_overlays(const Json& records) override;
  void refresh_history_trade_overlays() override;
  void clear_history_trade_overlays() override;
  ChartHistoryOverlays& history_overlays() const { return *history_; }
  void reset_for_window_transition() override;
  void refresh_action_overlays() override { refresh_managed_trade_overlays(false); }
  std::vector<QGraphicsItem*> tracked_scene_items() const override;
  std::vector<QGraphicsItem*> trade_position_hit_items() const override;
  QGraphicsItem* make_managed_trade_action_item(NativeChartView& view, const std::string& shape_id) override;
  Json open_position_line(const std::string& shape_id) const override;
  void apply_managed_trade_action_item_state(QGraphicsItem* item, bool visible) override;

  // --- Overlays
  Json managed_trade_overlay_state(const std::string& shape_id) const override;
  QRectF overlay_plot_data_scene_rect() const override;
  QRectF overlay_right_axis_scene_rect() const override;
  std::optional<double> overlay_scene_y_for_price(double price) const override;
  std::optional<double> managed_trade_live_price(const std::string& shape_id) const override;
  bool managed_trade_menu_is_open(const std::string& shape_id) const override;
  void set_managed_trade_action_active(const std::string& shape_id, bool active) override;
  void set_managed_trade_menu_open(const std::string& shape_id, bool open) override;
  std::vector<ManagedTradeActionOverlayItem*> managed_trade_action_overlay_items() const override;
  void managed_trade_overlay_left(const ManagedTradeActionOverlayItem& overlay) override;
  void on_managed_trade_action_requested(const QString& shape_id, const QString& action_id);
  void collapse_managed_trade_action_menus();
  bool managed_trade_action_interaction_active() const;
  void flush_deferred_trade_positions_render_if_idle();
  void sync_managed_trade_overlay_item(const std::string& shape_id);
  bool scene_hits_managed_trade_action(QPointF scene_pos) const;
  const std::set<std::string>& open_menu_ids() const { return open_menu_ids_; }
  const std::set<std::string>& active_action_ids() const { return active_ids_; }
  bool overlay_refresh_pending() const { return refresh_pending_; }

  // --- Pending-order helpers the drawing tools call
  std::optional<double> pending_constrain_level_price(const Json& shape, double price) const override;
  std::string pending_level_live_label(const Json& shape, double price) const override;
  void update_pending_level_live_style(Json& shape, double price) const override;

  // What a moved stop loss or take profit of a position reads at a price.
  std::string trade_position_live_level_label(const Json& shape, double price) const;

 private:
  // Reads a payload text member by member and shape by shape: a shape whose
  // text equals one of the last text's is not parsed or normalised again.
  // Whether the payload changed; nothing when the text is not read so (the
  // whole decode runs then and says what it is).
  std::optional<bool> set_trade_positions_text(std::string_view text);
  void rebuild_index();
  void refresh_changed_overlays(const std::vector<std::string>& ids);
  // Where labels moved in one pass, and the overlays it laid out.
  struct MovedLabels;
  // After some overlays were laid out again or left: in rank order, every
  // overlay on a row where one ranking before it moved is placed again.
  void settle_overlays(MovedLabels& moved);
  std::vector<ManagedTradeActionOverlayItem*> overlay_items_now() const;
  // The overlays of the drawings' lines (pending orders): the drawing render
  // pass lays them out one by one; the others follow once it is done.
  std::vector<ManagedTradeActionOverlayItem*> drawing_overlay_items() const;
  void schedule_drawing_overlays_settle();
  void settle_drawing_overlays();
  void remember_drawing_overlays();
  // A badge flush's pass over its updates.
  struct BadgePass;
  // After a new badge on the shape the id finds (null: not known): the
  // label alone when the overlay allows, else a sync.
  // remember: the shape is the one the id finds, kept in the line's memo.
  void relabel_after_badge(std::string_view shape_id, const Json* shape, BadgePass& pass, bool remember);
  void remember_badge(TradePositionLine& entry, const BadgePass& pass, const ManagedTradeLabel& texts) const;
  // The entry line a badge update names by its position, not by its id.
  Json* entry_shape_of_position(std::string_view uid, std::string_view account_key, long long ticket);
  // A badge update of an entry line whose memo holds: patched and
  // relabelled; false, changing nothing, when the memo does not hold.
  bool patch_badge_from_memo(std::string_view id, TradePositionLine& line, const std::string_view* values,
                             BadgePass& pass);
  void relabel_from_memo(std::string_view id, TradePositionLine& line, const bool* differs, BadgePass& pass);
  const TradePositionLine* position_line(std::string_view id) const;
  TradePositionLine* position_line(std::string_view id) {
    return const_cast<TradePositionLine*>(std::as_const(*this).position_line(id));
  }
  bool update_trade_position_item(const std::string& id, TradePositionLine& entry, const Json& shape);
  std::optional<TradePositionLine> create_trade_position_item(const std::string& id, const Json& shape);
  void remove_entry_items(TradePositionLine& entry);
  void invalidate_band(double price, bool deferred);
  void on_line_changed(const std::string& id);
  void begin_move(const std::string& id);
  void on_line_change_finished(const std::string& id);
  void end_move(const std::string& id);
  void clear_line_visual_state(plot::InfiniteLine* line, const QPen* pen);
  void emit_tool_mode(bool active);

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  ChartDrawingEditor& editor_;
  ChartRenderGate& gate_;
  // Connections and deferred calls die with this object, not with the view.
  std::unique_ptr<QObject> context_;
  Json payload_;
  // The held payload's compact text; empty once a shape changed in place.
  mutable std::string payload_text_;
  // Counts the payload's changes other than a badge flush's patches: what
  // points into it is good for one generation.
  std::uint64_t payload_generation_ = 1;
  // Found by a view of the id too: a badge update names its line in the payload text.
  struct IdHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
  };
  mutable std::unordered_map<std::string, std::size_t, IdHash, std::equal_to<>> index_;
  // The shapes of the last payload text, each with what it decoded to (null
  // when dropped); not kept for one whose normalising made up its id.
  struct DecodedShape {
    std::string text;  // empty for a handed-over shape
    Json shape;
    bool reusable = true;
    std::shared_ptr<const Json> given;  // the handed-over shape it decoded, else null
  };
  using Piece = std::shared_ptr<const DecodedShape>;
  // The handed-over shapes read as the text's are: one handed over again
  // (the same shared shape) is not normalised again.
  std::optional<bool> set_trade_position_pieces(const TradePositionShapes& given);
  // The whole decode of a payload; whether it changed the held one.
  bool set_whole_trade_positions_payload(const Json& state);
  bool decoded_context_is_current() const;
  // The decoded shapes taken as the held payload; whether it changed.
  bool take_decoded_pieces(std::vector<Piece> next, long long version);
  std::vector<std::shared_ptr<const DecodedShape>> decoded_shapes_;
  // The piece each of the payload's shapes was copied from; emptied when a
  // shape is changed in place.
  std::vector<std::shared_ptr<const DecodedShape>> payload_pieces_;
  // What the normalising of those depended on.
  int decoded_panel_id_ = 0;
  double decoded_timeframe_seconds_ = 0.0;
  std::map<std::string, TradePositionLine> lines_;
  unsigned long long lines_revision_ = 0;
  // The same lines by a view of their id; emptied whenever lines_ changes,
  // made again when asked.
  mutable std::unordered_map<std::string_view, const TradePositionLine*, IdHash, std::equal_to<>> line_index_;
  std::vector<std::string> line_order_;
  std::string moving_id_;
  bool render_deferred_ = false;
  std::set<std::string> programmatic_ids_;
  bool overlays_enabled_ = true;
  bool refresh_pending_ = false;
  // A deferred pass lays every overlay out: the chart may have moved meanwhile.
  bool refresh_all_after_render_ = true;
  int refresh_min_interval_ms_ = 80;
  std::set<std::string> open_menu_ids_;
  std::set<std::string> active_ids_;
  mutable std::optional<std::vector<ManagedTradeActionOverlayItem*>> overlay_items_cache_;
  // The list, once built, is kept until this is cleared.
  bool keep_overlay_items_ = false;
  // The drawings' overlays as the last settle left them.
  struct SeenOverlay {
    QPointer<ManagedTradeActionOverlayItem> item;
    int priority;
    std::string id;
    QRectF bounds, label;
    bool visible;
  };
  std::vector<SeenOverlay> drawing_overlays_seen_;
  bool drawing_settle_pending_ = false;
  // Overlays made for the drawing render pass.
  std::vector<QPointer<ManagedTradeActionOverlayItem>> drawing_overlays_;
  // The closed trades of the history.
  std::unique_ptr<ChartHistoryOverlays> history_;
  std::unique_ptr<ChartTradeTools> tools_;
};

}  // namespace vantrel::charting
