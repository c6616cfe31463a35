#include "charting/native/chart_bars.h"

#include "charting/native/candle_item.h"
#include "charting/native/candle_normalization_policy.h"
#include "domain/timeframes.h"

namespace vantrel::charting {

ChartBars::ChartBars() : shown_(std::make_unique<CandleSource>(all_)) {}

ChartBars::~ChartBars() = default;

double ChartBars::quantize_price(double value) const {
  return quantize_price_value(value, price_min_move_, price_precision_);
}

QString ChartBars::format_price(double price) const {
  return QString::number(quantize_price(price), 'f', price_precision_);
}

std::size_t ChartBars::shown_count() const {
  return shown_->size();
}

Candle ChartBars::shown_candle(std::size_t index) const {
  return shown_->candle(index);
}

double ChartBars::plot_x_for_time(double time, bool clamp) const {
  return charting::plot_x_for_time(time, all_.times(), bar_step_, timeframe_seconds_, clamp);
}

double ChartBars::time_value_for_plot_x(double x, bool clamp) const {
  return charting::time_value_for_plot_x(x, all_.times(), bar_step_, timeframe_seconds_, clamp);
}

qint64 ChartBars::time_for_plot_x(double x, bool clamp) const {
  return charting::time_for_plot_x(x, all_.times(), bar_step_, timeframe_seconds_, clamp);
}

double ChartBars::nominal_timeframe_seconds() const {
  return double(vantrel::timeframe_seconds(timeframe_.toStdString(), 60));
}

bool ChartBars::index_ready() const {
  return time_index_ready(all_.times(), symbol_.toStdString(), timeframe_.toStdString(), index_key_);
}

bool ChartBars::set_context(const QString& symbol, const QString& timeframe) {
  const QString sym = symbol.trimmed().toUpper();
  QString tf = timeframe.trimmed().toUpper();
  if (tf.isEmpty()) tf = "M1";
  const bool changed = sym != symbol_.trimmed().toUpper() || tf != timeframe_.trimmed().toUpper();
  symbol_ = sym;
  timeframe_ = tf;
  timeframe_seconds_ = nominal_timeframe_seconds();
  candle_width_seconds_ = 0.7;
  if (changed) index_key_.reset();
  return changed;
}

void ChartBars::set_price_precision(int precision, double min_move) {
  price_precision_ = precision;
  price_min_move_ = min_move;
}

void ChartBars::mark_indexed() {
  shown_->set_bar_step(bar_step_);
  index_key_ = time_index_context_key(symbol_.toStdString(), timeframe_.toStdString());
}

}  // namespace vantrel::charting
