#pragma once
// What the chart view asks of the families that share its widget: the
// drawing tools, the trade overlays and the replay coordinator. Each has a
// default that does nothing, so the view works on its own and the real
// families plug in with set_drawing_tools / set_trade_overlays /
// set_replay_delegate.
#include <QtGlobal>

#include <QString>
#include <string>

namespace vantrel::charting {

class ChartDrawingTools {
 public:
  virtual ~ChartDrawingTools() = default;
  // A new context (or the same one again) forgets every undo step.
  virtual void clear_undo_stacks() {}
  virtual bool has_shapes() const { return false; }
  // A new drawing is being placed.
  virtual bool has_draft() const { return false; }
  // "pointer", "cursor" (crosshair) or a drawing tool.
  virtual QString tool_mode() const { return tool_mode_; }
  virtual void set_tool_mode(const QString& mode) { tool_mode_ = mode; }
  virtual void render_drawings() {}
  virtual void clear_hunt_overlay() {}
  // The drawings payload as compact JSON text.
  virtual std::string export_drawings_state() const { return R"({"v":2,"engine":"native","shapes":[]})"; }

 private:
  QString tool_mode_ = "pointer";
};

class ChartTradeOverlays {
 public:
  virtual ~ChartTradeOverlays() = default;
  virtual void render_trade_positions() {}
  // Closed-trade overlays follow the bar positions after the index is rebuilt.
  virtual void refresh_history_trade_overlays() {}
  virtual void refresh_managed_trade_overlays(bool force) { Q_UNUSED(force); }
};

class NativeChartView;

// The replay coordinator, as the view reaches it while it drives a replay.
class ChartReplayDelegate {
 public:
  virtual ~ChartReplayDelegate() = default;
  virtual bool select_replay_start_from_view(NativeChartView* view, qint64 start_time) {
    Q_UNUSED(view);
    Q_UNUSED(start_time);
    return false;
  }
  virtual void toggle_play_from_view() {}
  virtual bool step_forward_from_view() { return false; }
  virtual bool step_back_from_view() { return false; }
  virtual void set_speed_from_view(double speed) { Q_UNUSED(speed); }
  virtual void request_stop_from_view() {}
};

}  // namespace vantrel::charting
