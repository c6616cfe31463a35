#pragma once
// The automatic risk-reward snapshot of a position: a locked "rr" drawing in
// the chart's drawings payload from the trade's open bar, so it is rendered,
// stored and synchronised like any drawing; the drawing tools keep the user
// from editing it. Owned by the view; it writes through the drawing editor.
#include <functional>
#include <optional>

#include "core/json.h"

namespace vantrel {
class Clock;
}

namespace vantrel::charting {

class ChartBars;
class ChartDrawingEditor;
class NativeChartView;

class ChartAutoRiskReward {
 public:
  ChartAutoRiskReward(const NativeChartView& view, ChartDrawingEditor& editor, const ChartBars& bars,
                      const Clock& clock);
  ChartAutoRiskReward(const ChartAutoRiskReward&) = delete;
  ChartAutoRiskReward& operator=(const ChartAutoRiskReward&) = delete;

  // A snapshot from the trade's open bar over `candles` bars, replacing the
  // trade's earlier one. done runs once before the return: true when the
  // snapshot was appended.
  void create(double entry, double stop, int candles = 3, const Json& meta = Json(),
              std::function<void(bool)> done = {});
  // Whether `held`, a snapshot of the payload, is the one create would
  // append now, its id aside.
  bool is_current(const Json& held, double entry, double stop, int candles, const Json& meta);
  // Removes the trade's snapshots (all of them for an empty meta), outside
  // the undo history; done runs once at the end either way.
  void remove(const Json& meta = Json(), std::function<void()> done = {});
  static bool shape_matches_meta(const Json& shape, const Json& meta);
  // A drawings batch reads the user's risk-reward style once.
  void begin_batch();
  void end_batch();

 private:
  // The snapshot shape create appends, without its id; none for unusable prices.
  std::optional<Json> shape(double entry, double stop, int candles, const Json& meta);
  // The risk-reward tool's style under the user's settings.
  Json base_style();

  const NativeChartView& view_;
  ChartDrawingEditor& editor_;
  const ChartBars& bars_;
  const Clock& clock_;
  int batch_depth_ = 0;
  std::optional<Json> batch_style_;  // while a drawings batch is open
};

}  // namespace vantrel::charting
