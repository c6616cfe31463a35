#pragma once
// The chart's trade gestures beside the line drags: the stop-loss and
// take-profit bracket drag from an entry or order line, the one-click trade
// tool with its cursor, press icon and measuring ruler, the crosshair tool's
// measuring ruler, and the parallel stop line with its SET and X. Owned by
// the chart's trade lines, which route input and overlay calls here.
#include <QCursor>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

class QGraphicsItem;
class QGraphicsPixmapItem;
class QGraphicsSceneMouseEvent;
class QKeyEvent;
class QMouseEvent;
class QObject;
class QPen;

namespace vantrel::plot {
class InfiniteLine;
}

namespace vantrel::charting {

class ChartDrawingEditor;
class ChartTradeLines;
class ManagedTradeActionOverlayItem;
class ChartBars;
class ChartLook;
class ChartScene;
class NativeChartView;

// The level id of an entry or order line for a role ("sl" or "tp").
std::string trade_bracket_level_id(const Json& entry_shape, const std::string& role);
// "sl" or "tp" for a level at a price, from the side and the reference price.
std::string trade_bracket_role_for_price(const std::string& side, double reference, double price);

class ChartTradeTools {
 public:
  ChartTradeTools(NativeChartView& view, ChartTradeLines& lines);
  ~ChartTradeTools();
  ChartTradeTools(const ChartTradeTools&) = delete;
  ChartTradeTools& operator=(const ChartTradeTools&) = delete;

  // --- The panel's calls
  void set_magic_trade_mode(bool enabled, const QString& order_type);
  void set_parallel_trade_mode(bool enabled);
  void clear_parallel_trade_draft() { clear_parallel_line(false); }

  // --- Input the trade lines route here; true when consumed
  bool handle_key(QKeyEvent* event);
  bool handle_viewport_mouse(QMouseEvent* event);
  bool handle_scene_mouse(QGraphicsSceneMouseEvent* event);
  bool gesture_active() const;

  // --- Cursors
  void refresh_cursor();
  const QCursor* active_trade_tool_cursor() const;
  // Gives back the application cursor this view pushed (hidden or going away).
  void release_override_cursor();

  // --- The parallel line's overlay
  Json parallel_overlay_state() const;
  std::optional<double> parallel_line_price() const;
  void on_parallel_action(const std::string& action);
  ManagedTradeActionOverlayItem* parallel_overlay() const;
  std::vector<QGraphicsItem*> tracked_scene_items() const;

  // --- State (read by tests and the view)
  bool magic_armed() const { return magic_enabled_; }
  const QString& magic_order_type() const { return magic_order_type_; }
  bool magic_drag_active() const { return magic_drag_active_; }
  bool parallel_active() const { return parallel_active_; }
  plot::InfiniteLine* parallel_line() const { return parallel_line_; }
  bool bracket_drag_active() const { return bracket_.active; }
  plot::InfiniteLine* bracket_preview_line() const { return bracket_preview_; }
  bool transient_ruler_active() const { return ruler_active_; }
  const QString& transient_ruler_source() const { return ruler_source_; }
  const Json& transient_ruler_shape() const { return ruler_shape_; }
  QGraphicsPixmapItem* magic_preview_icon() const { return preview_icon_; }
  bool override_cursor_pushed() const { return override_pushed_; }

  // --- Bracket drag steps (the input routing calls them)
  const Json* trade_entry_shape_at_scene_pos(std::optional<QPointF> scene_pos) const;
  bool start_trade_bracket_drag(const Json& shape, QPointF scene_pos);
  bool update_trade_bracket_drag(QPointF scene_pos);
  bool finish_trade_bracket_drag();
  void cancel_trade_bracket_drag(bool notify_mode = true);
  std::optional<double> trade_bracket_current_market_price() const;
  // The last close of the shown bars, else of all bars, when above 0.
  std::optional<double> last_close() const;

 private:
  struct BracketDrag {
    bool active = false;
    bool started = false;
    std::string source_id;
    std::string mode;
    std::string side;
    double entry_price = 0.0;
    double reference_price = 0.0;
    double price = 0.0;
    QPointF start;
  };

  // Bracket drag
  void ensure_bracket_preview();
  void show_bracket_preview(const std::string& role, double price);
  // "drawings", "trade" or empty.
  std::string upsert_trade_bracket_level(const Json& entry_shape, const std::string& role, double price);
  // One-click drag
  bool try_start_magic_trade(std::optional<QPointF> scene_pos);
  bool start_magic_trade_drag(QPointF scene_pos);
  bool update_magic_trade_drag(QPointF scene_pos);
  bool finish_magic_trade_drag();
  void cancel_magic_trade_drag(bool notify_mode = true);
  void update_preview_icon(std::optional<QPointF> scene_pos);
  // Transient ruler
  bool start_transient_ruler(QPointF scene_pos, const QString& source, const QString& color = {});
  bool update_transient_ruler(QPointF scene_pos);
  void finish_transient_ruler(bool restore_cursor = true);
  std::optional<std::pair<qint64, double>> ruler_point(QPointF scene_pos) const;
  void draw_transient_ruler();
  void remove_ruler_items();
  // Parallel line
  void ensure_parallel_line();
  void clear_parallel_line(bool notify_mode);
  // Cursors
  QCursor magic_cursor();
  bool start_refused(std::optional<QPointF> scene_pos) const;
  void emit_mode(const char* tool, bool active);

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  ChartDrawingEditor& editor_;
  ChartTradeLines& lines_;
  std::unique_ptr<QObject> context_;

  BracketDrag bracket_;
  plot::InfiniteLine* bracket_preview_ = nullptr;

  bool magic_enabled_ = false;
  QString magic_order_type_ = "market";
  bool magic_drag_active_ = false;
  bool magic_drag_started_ = false;
  QPointF magic_start_scene_;
  double magic_entry_price_ = 0.0;
  double magic_stop_price_ = 0.0;
  QGraphicsPixmapItem* preview_icon_ = nullptr;
  std::map<std::tuple<QString, QString, int>, QCursor> cursor_cache_;
  std::optional<QCursor> active_cursor_;
  bool override_pushed_ = false;

  bool parallel_active_ = false;
  plot::InfiniteLine* parallel_line_ = nullptr;
  QPointer<ManagedTradeActionOverlayItem> parallel_overlay_;

  bool ruler_active_ = false;
  QString ruler_source_;
  Json ruler_shape_;
  std::vector<QGraphicsItem*> ruler_items_;
};

}  // namespace vantrel::charting
