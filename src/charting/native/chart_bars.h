#pragma once
// The chart's bars and their place on the plot: the context they belong to
// (symbol and timeframe), the instrument's price precision, the stored bars
// with the part of them shown (a replay shows a prefix), and the gapless time
// index over their times (plot x of bar i is i times the step). No widgets:
// the view owns and changes it, its parts read it.
#include <QString>
#include <QtGlobal>

#include <memory>
#include <optional>

#include "charting/native/models.h"
#include "charting/native/time_index_policy.h"

namespace vantrel::charting {

class CandleSource;

class ChartBars {
 public:
  ChartBars();
  ~ChartBars();
  ChartBars(const ChartBars&) = delete;
  ChartBars& operator=(const ChartBars&) = delete;

  // --- Context: upper case, "M1" for no timeframe
  const QString& symbol() const { return symbol_; }
  const QString& timeframe() const { return timeframe_; }
  // The bar length: the timeframe's, or the spacing the stored bars show.
  double timeframe_seconds() const { return timeframe_seconds_; }
  // The timeframe's own length (60 for one not known).
  double nominal_timeframe_seconds() const;
  double candle_width_seconds() const { return candle_width_seconds_; }

  // --- Prices
  int price_precision() const { return price_precision_; }
  double price_min_move() const { return price_min_move_; }
  double quantize_price(double value) const;
  // Quantized, with the precision's digits.
  QString format_price(double price) const;

  // --- Bars
  const CandleSeries& all() const { return all_; }
  // What the plot shows of them.
  const CandleSource& shown() const { return *shown_; }
  std::size_t shown_count() const;
  Candle shown_candle(std::size_t index) const;

  // --- Time index
  double bar_step() const { return bar_step_; }
  double plot_x_for_time(double time, bool clamp = true) const;
  double time_value_for_plot_x(double x, bool clamp = true) const;
  qint64 time_for_plot_x(double x, bool clamp = true) const;
  // The index is built over this context's bars.
  bool index_ready() const;
  const std::optional<TimeIndexContextKey>& index_key() const { return index_key_; }

  // --- The view's changes
  // True when the symbol or the timeframe changed; the bar length is the
  // timeframe's again either way.
  bool set_context(const QString& symbol, const QString& timeframe);
  void set_timeframe_seconds(double seconds) { timeframe_seconds_ = seconds; }
  void set_price_precision(int precision, double min_move);
  CandleSeries& edit_all() { return all_; }
  CandleSource& edit_shown() { return *shown_; }
  // The index now stands for the stored bars of this context.
  void mark_indexed();
  void forget_index() { index_key_.reset(); }

 private:
  QString symbol_;
  QString timeframe_ = "M1";
  double timeframe_seconds_ = 60.0;
  double candle_width_seconds_ = 0.7;
  int price_precision_ = 2;
  double price_min_move_ = 0.01;
  CandleSeries all_;
  std::unique_ptr<CandleSource> shown_;
  double bar_step_ = 1.0;
  std::optional<TimeIndexContextKey> index_key_;
};

}  // namespace vantrel::charting
