#pragma once
// When to ask for older history as the window nears the oldest bar, how
// many bars to ask for, and how a page of older bars merges in.
#include <QString>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charting/native/models.h"

namespace vantrel::charting {

struct LazyRequestInput {
  bool disabled = false;
  bool suspended = false;
  bool inflight = false;
  bool exhausted = false;
  std::size_t candle_count = 0;
  std::optional<double> left_x;
  std::optional<double> first_x;
  double plot_bar_step = 1.0;
  double trigger_bars = 80;
  int sequence = 0;
  int panel_id = 0;
  qint64 oldest_time = 0;
  int count = 300;
};
struct LazyRequestPlan {
  bool request = false;
  std::string reason;
  double threshold = 0;
  int next_sequence = 0;
  QString request_id;
  qint64 before_time = 0;
  int count = 1;
};
LazyRequestPlan lazy_history_request_plan(const LazyRequestInput& in);
// "native_lazy_<panel>_<seq>".
QString lazy_request_id(int panel_id, int sequence);

struct LazyCountInput {
  std::optional<double> span_bars;
  int min_visible = 24;
  int max_visible = 1500;
  int default_visible = 200;
  int right_margin = 20;
};
int lazy_history_request_count_plan(const LazyCountInput& in);

struct PrependMergePlan {
  bool merge = false;
  std::vector<Candle> merged;  // ascending
  std::size_t added_count = 0;
  std::optional<bool> lazy_history_exhausted;  // none: leave as it is
};
PrependMergePlan history_prepend_merge_plan(const CandleSeries& existing, std::span<const Candle> parsed,
                                            bool has_more);

}  // namespace vantrel::charting
