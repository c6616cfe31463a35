#pragma once
// The chart's replay: picking the start bar, swapping the live dataset for a
// replay dataset and back, stepping and its own playback, the floating
// control bar, and the throttled replay frames with their follow camera.
// Owned by the view; the dataset, the candle layers and the window it
// changes through the view's public calls, and it reaches none of the
// view's members.
#include <QPointF>
#include <QtGlobal>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "charting/native/models.h"
#include "charting/native/replay_state.h"
#include "platform/plot/plot_types.h"

class QTimer;

namespace vantrel {
class Clock;
}

namespace vantrel::plot {
class InfiniteLine;
class PlotWidget;
}  // namespace vantrel::plot

namespace vantrel::charting {

class ChartReplayDelegate;
class ChartBars;
class ChartCandleLayers;
class ChartViewport;
class ChartLook;
class ChartRenderGate;
class ChartScene;
class NativeChartView;
class ReplayControls;

// What the replay asks of the chart it runs on: the dataset it swaps, the
// render of its frames and the window its camera moves. The view answers it.
class ChartReplayView {
 public:
  virtual ~ChartReplayView() = default;
  // Replaces the bars with a replay dataset; false (nothing changed) when
  // no bar of it is usable.
  virtual bool load_replay_bars(std::span<const Candle> candles) = 0;
  virtual void restore_live_bars(CandleSeries candles, double timeframe_seconds,
                                 std::optional<std::pair<std::size_t, std::size_t>> render_window) = 0;
  // Sessions and drawings after the bars were swapped (nothing while hidden).
  virtual void refresh_after_dataset_swap() = 0;
  virtual void render_dataset(bool reset_view, bool keep_view) = 0;
  // The replay prefix and its partial bar, with the last price line.
  virtual void apply_frame_candles() = 0;
  // Moves the window without an auto-fit and brings the overlays after it;
  // false when the move failed.
  virtual bool move_view_for_camera(const plot::ViewRange& target) = 0;
  // Frames the bars with the cursor at the right; true when framed.
  virtual bool frame_cursor(int visible_bars, int right_margin_bars) = 0;
  // A gesture is under way that frames wait for.
  virtual bool gesture_under_way() const = 0;
};

class ChartReplayController {
 public:
  ChartReplayController(NativeChartView& view, ChartReplayView& chart, const Clock& clock);
  ChartReplayController(const ChartReplayController&) = delete;
  ChartReplayController& operator=(const ChartReplayController&) = delete;

  // The playback and frame timers (children of the view).
  void build_timers();
  // The hidden start-selection line on the plot and the hidden control bar.
  void build(plot::PlotWidget* plot);

  // --- The replay (times are Unix seconds)
  // The start-selection line follows the pointer until a left click picks the bar.
  void enter_select_mode();
  // Empty clears it; a delegate stops the controller's own playback timer.
  void set_delegate(ChartReplayDelegate* delegate);
  // View coordinates; ignored when either is missing.
  void set_controls_default_position(std::optional<double> left, std::optional<double> top);
  // Swaps the live dataset for a replay dataset (the live one is kept aside
  // once); true when the replay is active afterwards.
  bool enter_dataset(std::span<const Candle> candles, qint64 replay_time, bool show_controls = true,
                     bool preserve_view = false, bool emit_event = true);
  bool update_dataset(std::span<const Candle> candles, std::optional<qint64> replay_time = std::nullopt);
  void start_at_time(qint64 replay_time, bool show_controls = true, bool preserve_view = false,
                     bool emit_event = true);
  void start_at_index(long long index, bool show_controls = true, bool preserve_view = false,
                      bool emit_event = true);
  // Moves the cursor (joining the replay from idle); a partial candle of the
  // cursor bar's time stands in for it while it forms.
  void sync_to_time(qint64 replay_time, const std::optional<Candle>& partial_candle = std::nullopt);
  void set_playback_state(std::optional<bool> playing, std::optional<int> speed = std::nullopt);
  // While set during a replay, live bars are kept and applied when it stops.
  void set_live_render_suspended(bool suspended) { live_render_suspended_ = suspended; }
  void stop(bool restore_full_view = true, bool emit_event = true);
  std::vector<qint64> available_times() const;
  // The last bar at or before the time (0 before the first, -1 on an empty chart).
  long long index_for_time(qint64 replay_time) const;
  std::optional<Candle> candle_for_time(qint64 replay_time) const;

  // --- What the view tells it
  // The pointer moved to a plot x while the start is being picked.
  void update_preview_from_plot_x(double plot_x);
  // A left click while selecting picks the start bar.
  void choose_start(std::optional<QPointF> click_scene_pos);
  void update_selection_visuals();
  void update_controls(std::optional<bool> show = std::nullopt);
  void place_controls();
  void apply_theme();
  // True when a live entry point's input is kept for after the replay.
  bool keep_live_input(std::span<const Candle> bars, bool whole_dataset);
  bool blocks_lazy_history() const;
  // A user gesture holds the follow camera for a while.
  void suppress_follow_camera(std::optional<int> duration_ms = std::nullopt);
  // The interaction ended: a frame that waited for it comes on the next turn.
  void release_deferred_frame();
  // The render gate: the timers stop while hidden and playback resumes after.
  void suspend();
  void resume();
  void dispose();

  const ReplayState& state() const { return state_; }
  bool active() const { return state_.active; }
  bool selecting() const { return state_.selecting; }
  qint64 cursor_time() const { return cursor_time_; }
  // The bar the cursor forms while it forms, or nothing.
  const std::optional<Candle>& partial_candle() const { return partial_candle_; }
  ChartReplayDelegate* delegate() const { return delegate_; }
  ReplayControls* controls() const { return controls_; }
  plot::InfiniteLine* selection_line() const { return selection_line_; }

 private:
  friend class ChartReplayControllerTest;

  struct LiveSnapshot {
    CandleSeries candles;
    double timeframe_seconds = 0.0;
    std::optional<std::pair<std::size_t, std::size_t>> render_window;
  };

  long long slot_for_plot_x(double plot_x) const;
  void on_prev();
  bool on_next();
  void on_play_pause();
  void on_speed(int speed);
  void on_close();
  bool step_own(int delta);
  void arm_timer();
  void on_timer();
  std::optional<Candle> coerce_partial_candle(const std::optional<Candle>& given, long long index) const;
  void clear_frame_state();
  void request_frame_render();
  void schedule_deferred_frame(int delay_ms);
  void flush_deferred_frame();
  void render_frame();
  void apply_follow_camera();
  void restore_view_after_cut(const std::optional<plot::ViewRange>& remembered);
  bool restore_live_dataset();
  void apply_live_input_kept();

  NativeChartView& view_;
  const ChartBars& bars_;
  const ChartLook& look_;
  const ChartScene& scene_;
  ChartRenderGate& gate_;
  ChartCandleLayers& layers_;
  ChartViewport& viewport_;
  ChartReplayView& chart_;
  const Clock& clock_;
  ChartReplayDelegate* delegate_ = nullptr;
  plot::PlotWidget* plot_ = nullptr;
  plot::InfiniteLine* selection_line_ = nullptr;
  ReplayControls* controls_ = nullptr;
  QTimer* timer_ = nullptr;
  QTimer* frame_timer_ = nullptr;

  ReplayState state_;
  qint64 cursor_time_ = 0;
  long long preview_index_ = -1;
  qint64 preview_time_ = 0;
  bool live_render_suspended_ = false;
  std::optional<LiveSnapshot> live_snapshot_;
  // Live input that arrived while the replay held the live dataset aside: the
  // last whole dataset, then the newest version of each bar after it.
  std::optional<std::vector<Candle>> kept_live_dataset_;
  std::map<qint64, Candle> kept_live_bars_;
  std::optional<QPointF> controls_default_position_;
  std::optional<Candle> partial_candle_;
  bool frame_pending_ = false;
  qint64 last_frame_ms_ = 0;
  int idle_frame_interval_ms_ = 40;
  int busy_frame_interval_ms_ = 140;
  int follow_suppression_ms_ = 3500;
  qint64 follow_suppressed_until_ms_ = 0;
  qint64 follow_last_camera_time_ = 0;
  int frame_count_ = 0;
  bool timer_was_active_ = false;
};

}  // namespace vantrel::charting
