/*
 * Translates chart replay's calls into calls on a chart panel and its native view, converting
 * between application bars and chart candles on the way. The view port looks its view up again
 * through the panel on each call, and the panel port hands its view port out only while the panel
 * has a chart body. Neither port stores replay state of its own; that stays with the view's replay
 * object and the panel. Where the result type allows it, a missing target shows as an empty
 * optional, an empty list or false; the void calls just return.
 */
#include "ui/replay/replay_ports.h"

#include <algorithm>

#include "application/chart_replay/intrabar.h"
#include "charting/native/native_chart_view.h"
#include "ui/chart_panel/chart_panel.h"

namespace vantrel {

// ---- view

ChartViewReplayPort::ChartViewReplayPort(ChartPanel& panel) : panel_(&panel) {}

// Two steps can give null: the QPointer clears itself when the panel is destroyed, and a living
// panel may have no view. Callers therefore fetch the pointer per call, test it and do not keep
// it.
charting::NativeChartView* ChartViewReplayPort::native_view() const {
  return panel_ ? panel_->view() : nullptr;
}

// nullopt says there was no view to ask, which is different from a view that has an empty list of
// times.
std::optional<std::vector<qint64>> ChartViewReplayPort::replay_available_times() const {
  if (charting::NativeChartView* view = native_view()) return view->replay().available_times();
  return std::nullopt;
}

// nullopt has two causes here that the caller cannot tell apart: no view, or no candle for that
// time.
std::optional<Bar> ChartViewReplayPort::replay_candle_payload_for_time(qint64 time) const {
  charting::NativeChartView* view = native_view();
  if (!view) return std::nullopt;
  const std::optional<charting::Candle> candle = view->replay().candle_for_time(time);
  return candle ? std::optional(charting::bar_from_candle(*candle)) : std::nullopt;
}

// Both ends are included, and the times must be ascending for the binary searches. With times 10,
// 20, 30, 40 and the range 20 to 30, lo stops at 20 and hi at 40, so two bars come out.
std::vector<Bar> ChartViewReplayPort::candles_between(qint64 first, qint64 last) const {
  charting::NativeChartView* view = native_view();
  if (!view) return {};
  const charting::CandleSeries& series = view->bars().all();
  const std::span<const qint64> times = series.times();
  const auto lo = std::lower_bound(times.begin(), times.end(), first);
  // The search starts at lo, so hi can never lie before it. A reversed range then ends with hi
  // equal to lo and an empty result, where a negative distance would turn into a huge reserve.
  const auto hi = std::upper_bound(lo, times.end(), last);
  std::vector<Bar> out;
  out.reserve(std::size_t(hi - lo));
  // A time's position in the span is also its candle's index in the series, hence the distance
  // from begin() and not from lo.
  for (auto it = lo; it != hi; ++it)
    out.push_back(charting::bar_from_candle(series.at(std::size_t(it - times.begin()))));
  return out;
}

std::optional<int> ChartViewReplayPort::default_visible_candles() const {
  if (charting::NativeChartView* view = native_view()) return view->viewport().default_visible_candles();
  return std::nullopt;
}

std::optional<int> ChartViewReplayPort::default_right_margin_bars() const {
  if (charting::NativeChartView* view = native_view()) return view->viewport().default_right_margin_bars();
  return std::nullopt;
}

void ChartViewReplayPort::enter_chart_replay_select_mode() {
  if (charting::NativeChartView* view = native_view()) view->enter_chart_replay_select_mode();
}

void ChartViewReplayPort::start_chart_replay_at_time(qint64 replay_time, bool show_controls,
                                                     bool preserve_view, bool emit_event) {
  if (charting::NativeChartView* view = native_view())
    view->replay().start_at_time(replay_time, show_controls, preserve_view, emit_event);
}

// The partial candle is read during the call only. from_bar answers an optional itself, so a bar
// it yields nothing for reaches the view just as a null partial does.
void ChartViewReplayPort::sync_chart_replay_to_time(qint64 replay_time,
                                                    const chart_replay::PartialCandle* partial) {
  if (charting::NativeChartView* view = native_view())
    view->replay().sync_to_time(replay_time,
                                partial ? charting::Candle::from_bar(partial->bar) : std::nullopt);
}

void ChartViewReplayPort::set_chart_replay_playback_state(bool playing, int speed) {
  if (charting::NativeChartView* view = native_view()) view->replay().set_playback_state(playing, speed);
}

void ChartViewReplayPort::stop_chart_replay(bool restore_full_view, bool emit_event) {
  if (charting::NativeChartView* view = native_view()) view->replay().stop(restore_full_view, emit_event);
}

// Three outcomes: nullopt without a view, else the answer of the view's replay, which can be
// false. Testing has_value() alone would take a refusal for a success.
std::optional<bool> ChartViewReplayPort::enter_chart_replay_dataset(const std::vector<Bar>& bars,
                                                                    qint64 replay_time, bool show_controls,
                                                                    bool preserve_view, bool emit_event) {
  charting::NativeChartView* view = native_view();
  if (!view) return std::nullopt;
  return view->replay().enter_dataset(charting::candles_from_bars(bars), replay_time, show_controls,
                                      preserve_view, emit_event);
}

std::optional<bool> ChartViewReplayPort::update_chart_replay_dataset(const std::vector<Bar>& bars,
                                                                     qint64 replay_time) {
  charting::NativeChartView* view = native_view();
  if (!view) return std::nullopt;
  return view->replay().update_dataset(charting::candles_from_bars(bars), replay_time);
}

// The result tells whether a view was reached, not whether rendering is now suspended.
bool ChartViewReplayPort::set_replay_live_render_suspended(bool suspended) {
  charting::NativeChartView* view = native_view();
  if (!view) return false;
  view->replay().set_live_render_suspended(suspended);
  return true;
}

// ---- panel

ChartPanelReplayPort::ChartPanelReplayPort(ChartPanel& panel)
    : panel_(&panel), view_(std::make_unique<ChartViewReplayPort>(panel)) {}

ChartPanelReplayPort::~ChartPanelReplayPort() = default;

ChartPanel* ChartPanelReplayPort::panel() const {
  return panel_;
}

// The view port outlives a missing chart body: null is returned meanwhile, and the same object
// again once the body is back.
chart_replay::ReplayViewPort* ChartPanelReplayPort::view() const {
  return panel_ && panel_->has_chart_body() ? view_.get() : nullptr;
}

std::string ChartPanelReplayPort::symbol() const {
  return panel_ ? panel_->symbol().toStdString() : std::string();
}

std::string ChartPanelReplayPort::timeframe() const {
  return panel_ ? panel_->timeframe().toStdString() : std::string();
}

std::optional<int> ChartPanelReplayPort::timeframe_minutes() const {
  if (!panel_) return std::nullopt;
  return panel_->timeframe_minutes();
}

std::optional<qint64> ChartPanelReplayPort::chart_id() const {
  if (!panel_) return std::nullopt;
  return panel_->chart_id();
}

bool ChartPanelReplayPort::apply_replay_default_position() {
  if (!panel_) return false;
  panel_->apply_replay_default_position();
  return true;
}

// A null bar is a command of its own: it ends the replay status on the panel. False is kept for a
// panel that is gone.
bool ChartPanelReplayPort::show_replay_bar(const Bar* bar) {
  if (!panel_) return false;
  if (bar)
    panel_->show_replay_bar_status(*bar);
  else
    panel_->end_replay_bar_status();
  return true;
}

}  // namespace vantrel
