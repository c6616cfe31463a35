/*
 * Declares the two adapters through which replay code reaches a chart, one for the panel's
 * identity and status and one for the view that holds and plays the bars. The panel port creates
 * its view port for the same panel and owns it, so a pointer from view() must not be used after
 * the panel port is destroyed. Neither adapter owns the panel.
 */
#pragma once
// A chart panel and its chart view as chart replay sees them. A port follows
// its panel: once the panel is gone every read answers nothing and every
// call does nothing.
#include <QPointer>

#include <memory>

#include "application/chart_replay/ports.h"

namespace vantrel {

class ChartPanel;
namespace charting {
class NativeChartView;
}

// Keeps the panel and not the view, so a view that the panel replaces is picked up at the next
// call.
class ChartViewReplayPort final : public chart_replay::ReplayViewPort {
 public:
  explicit ChartViewReplayPort(ChartPanel& panel);
  // Null once the panel or its view is gone.
  charting::NativeChartView* native_view() const;

  std::optional<std::vector<qint64>> replay_available_times() const override;
  std::optional<Bar> replay_candle_payload_for_time(qint64 time) const override;
  // Both limits are inclusive; the bars come in ascending time.
  std::vector<Bar> candles_between(qint64 first, qint64 last) const override;
  std::optional<int> default_visible_candles() const override;
  std::optional<int> default_right_margin_bars() const override;

  void enter_chart_replay_select_mode() override;
  void start_chart_replay_at_time(qint64 replay_time, bool show_controls, bool preserve_view,
                                  bool emit_event) override;
  // partial may be null when there is no unfinished candle to show.
  void sync_chart_replay_to_time(qint64 replay_time, const chart_replay::PartialCandle* partial) override;
  void set_chart_replay_playback_state(bool playing, int speed) override;
  void stop_chart_replay(bool restore_full_view, bool emit_event) override;
  std::optional<bool> enter_chart_replay_dataset(const std::vector<Bar>& bars, qint64 replay_time,
                                                 bool show_controls, bool preserve_view,
                                                 bool emit_event) override;
  std::optional<bool> update_chart_replay_dataset(const std::vector<Bar>& bars, qint64 replay_time) override;
  bool set_replay_live_render_suspended(bool suspended) override;

 private:
  // Cleared by Qt when the panel is destroyed, which is what the null tests in each method rely
  // on.
  QPointer<ChartPanel> panel_;
};

class ChartPanelReplayPort final : public chart_replay::ReplayPanelPort {
 public:
  explicit ChartPanelReplayPort(ChartPanel& panel);
  ~ChartPanelReplayPort() override;
  ChartPanel* panel() const;

  chart_replay::ReplayViewPort* view() const override;
  std::string symbol() const override;
  std::string timeframe() const override;
  std::optional<int> timeframe_minutes() const override;
  std::optional<qint64> chart_id() const override;
  bool apply_replay_default_position() override;
  bool show_replay_bar(const Bar* bar) override;

 private:
  QPointer<ChartPanel> panel_;
  // Made in the constructor and kept for the port's whole life, also while view() answers null.
  std::unique_ptr<ChartViewReplayPort> view_;
};

}  // namespace vantrel
