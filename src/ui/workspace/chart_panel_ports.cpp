#include "ui/workspace/chart_panel_ports.h"

#include "charting/native/native_chart_view.h"
#include "ui/chart_panel/chart_panel.h"

namespace vantrel {

namespace chart_panel_ports_cpp {

QString q(const std::string& text) {
  return QString::fromStdString(text);
}

std::vector<Bar> bars_of(const charting::CandleSeries& series, std::size_t first) {
  std::vector<Bar> out;
  out.reserve(series.size() - std::min(first, series.size()));
  for (std::size_t i = first; i < series.size(); ++i) out.push_back(charting::bar_from_candle(series.at(i)));
  return out;
}

}  // namespace chart_panel_ports_cpp

// ---- view

void ChartViewLoadingPort::set_context(const std::string& symbol, const std::string& timeframe) {
  if (panel_ && panel_->view())
    panel_->view()->set_context(chart_panel_ports_cpp::q(symbol), chart_panel_ports_cpp::q(timeframe));
}

void ChartViewLoadingPort::set_pending_view_state(const std::optional<std::string>& state) {
  if (panel_ && panel_->view())
    panel_->view()->view_state().set_pending(state ? chart_panel_ports_cpp::q(*state) : QString());
}

void ChartViewLoadingPort::update_candles_batch(const std::vector<Bar>& bars) {
  if (panel_ && panel_->view()) panel_->view()->update_candles_batch(charting::candles_from_bars(bars));
}

void ChartViewLoadingPort::prepend_candles(const std::vector<Bar>& bars, const std::string& req_id,
                                           bool has_more) {
  if (panel_ && panel_->view())
    panel_->view()->prepend_candles(charting::candles_from_bars(bars), chart_panel_ports_cpp::q(req_id),
                                    has_more);
}

void ChartViewLoadingPort::lazy_load_error(const std::string& req_id) {
  if (panel_ && panel_->view()) panel_->view()->lazy_history().load_error(chart_panel_ports_cpp::q(req_id));
}

std::vector<Bar> ChartViewLoadingPort::all_candles() const {
  if (!panel_ || !panel_->view()) return {};
  return chart_panel_ports_cpp::bars_of(panel_->view()->bars().all(), 0);
}

std::vector<Bar> ChartViewLoadingPort::current_candles() const {
  if (!panel_ || !panel_->view()) return {};
  const auto& series = panel_->view()->bars().all();
  const std::size_t shown = std::min(series.size(), panel_->view()->bars().shown_count());
  return chart_panel_ports_cpp::bars_of(series, series.size() - shown);
}

qint64 ChartViewLoadingPort::all_candle_count() const {
  if (!panel_ || !panel_->view()) return 0;
  return static_cast<qint64>(panel_->view()->bars().all().size());
}

// ---- panel

// Out of line: QPointer needs the complete panel type.
ChartViewLoadingPort::ChartViewLoadingPort(ChartPanel& panel) : panel_(&panel) {}

ChartPanel* ChartPanelLoadingPort::panel() const { return panel_; }

ChartPanelLoadingPort::ChartPanelLoadingPort(ChartPanel& panel)
    : panel_(&panel), view_(std::make_unique<ChartViewLoadingPort>(panel)) {}

QObject* ChartPanelLoadingPort::lifetime_object() {
  return panel_.data();
}

std::string ChartPanelLoadingPort::symbol() const {
  return panel_ ? panel_->symbol().toStdString() : std::string();
}

std::string ChartPanelLoadingPort::timeframe() const {
  return panel_ ? panel_->timeframe().toStdString() : std::string();
}

bool ChartPanelLoadingPort::has_chart_body() const {
  return panel_ && panel_->has_chart_body();
}

chart_loading::ChartViewPort* ChartPanelLoadingPort::view() const {
  return has_chart_body() ? view_.get() : nullptr;
}

void ChartPanelLoadingPort::set_precision(int digits, double min_move) {
  if (panel_) panel_->set_precision(digits, min_move);
}

bool ChartPanelLoadingPort::set_bars(const std::vector<Bar>& bars) {
  return panel_ && panel_->set_bars(bars);
}

void ChartPanelLoadingPort::apply_live_tail_updates(const std::vector<Bar>& bars) {
  if (panel_) panel_->apply_live_tail_updates(bars);
}

void ChartPanelLoadingPort::set_live_feed_status(const std::string& display_symbol,
                                                 const std::string& timeframe, const Bar& bar) {
  if (panel_)
    panel_->set_live_feed_status(chart_panel_ports_cpp::q(display_symbol),
                                 chart_panel_ports_cpp::q(timeframe), bar);
}

void ChartPanelLoadingPort::seed_live_countdown(const std::string& display_symbol,
                                                const std::string& timeframe, const Bar& bar) {
  if (panel_)
    panel_->seed_live_countdown(chart_panel_ports_cpp::q(display_symbol), chart_panel_ports_cpp::q(timeframe),
                                bar);
}

void ChartPanelLoadingPort::reset_live_feed_status(const std::string& symbol, const std::string& timeframe,
                                                   bool accept_live, const std::string& message) {
  if (panel_)
    panel_->reset_live_feed_status(chart_panel_ports_cpp::q(symbol), chart_panel_ports_cpp::q(timeframe),
                                   accept_live, chart_panel_ports_cpp::q(message));
}

void ChartPanelLoadingPort::set_reload_in_progress(bool busy, const std::string& symbol,
                                                   const std::string& timeframe) {
  if (panel_)
    panel_->set_reload_in_progress(busy, chart_panel_ports_cpp::q(symbol),
                                   chart_panel_ports_cpp::q(timeframe));
}

void ChartPanelLoadingPort::set_loading(bool loading) {
  if (panel_) panel_->set_loading(loading);
}

void ChartPanelLoadingPort::set_loading_message(const std::string& text) {
  if (panel_) panel_->set_loading_message(chart_panel_ports_cpp::q(text));
}

bool ChartPanelLoadingPort::arm_loading_until_render(const std::string& message, const std::string& req_id) {
  if (!panel_) return false;
  panel_->arm_loading_until_render(chart_panel_ports_cpp::q(message), chart_panel_ports_cpp::q(req_id));
  return true;
}

bool ChartPanelLoadingPort::release_loading_until_render(const std::string& req_id, bool hide, bool force) {
  return panel_ && panel_->release_loading_until_render(chart_panel_ports_cpp::q(req_id), hide, force);
}

bool ChartPanelLoadingPort::loading_until_render() const {
  return panel_ && panel_->loading_until_render();
}

void ChartPanelLoadingPort::reset_view_to_default() {
  if (panel_) panel_->reset_view_to_default();
}

}  // namespace vantrel
