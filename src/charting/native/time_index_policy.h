#pragma once
// The gapless bar axis: bar i of the stored candles sits at plot x =
// i x bar step whatever the time between bars. Conversions between times and
// plot x, with clamping or extrapolation by the nominal bar length outside
// the data. The times are the stored, ascending bar times; the plot x of a
// stored time is found by binary search (it is its index times the step), so
// no second table per bar is kept.
#include <QtGlobal>

#include <optional>
#include <span>
#include <string>
#include <utility>

namespace vantrel::charting {

// Index of a stored time, or nothing.
std::optional<std::size_t> time_index_of(qint64 time, std::span<const qint64> timestamps);

double plot_x_for_time(double time, std::span<const qint64> timestamps, double plot_bar_step,
                       double timeframe_seconds, bool clamp = true);
double time_value_for_plot_x(double x, std::span<const qint64> timestamps, double plot_bar_step,
                             double timeframe_seconds, bool clamp = true);
qint64 time_for_plot_x(double x, std::span<const qint64> timestamps, double plot_bar_step,
                       double timeframe_seconds, bool clamp = true);

// (symbol, timeframe) the index was built for.
using TimeIndexContextKey = std::pair<std::string, std::string>;
TimeIndexContextKey time_index_context_key(const std::string& symbol, const std::string& timeframe);
bool time_index_ready(std::span<const qint64> timestamps, const std::string& context_symbol,
                      const std::string& context_timeframe,
                      const std::optional<TimeIndexContextKey>& index_key);

// Seconds between the bar times at the two edges of the view, at least
// max(timeframe, 60).
long long visible_time_span_seconds(std::span<const qint64> timestamps,
                                    std::optional<std::pair<double, double>> x_range, double plot_bar_step,
                                    double timeframe_seconds);

}  // namespace vantrel::charting
