#pragma once
// The chart's view state: the window as the stored state holds it (bar
// times at its edges), its emission once the window has been still for the
// persist delay, and a stored state kept until the bars of its chart are
// indexed and then placed. Owned by the view; it reads the bars and the
// scene and sends the state on the view's bridge.
#include <QString>

#include <optional>

#include "core/json.h"

class QTimer;

namespace vantrel::charting {

class ChartBars;
class ChartScene;
class NativeChartView;

class ChartViewState {
 public:
  ChartViewState(const ChartBars& bars, const ChartScene& scene) : bars_(bars), scene_(scene) {}
  ChartViewState(const ChartViewState&) = delete;
  ChartViewState& operator=(const ChartViewState&) = delete;

  // The emission's timer, a child of the owner, whose bridge the state leaves on.
  void build(NativeChartView* owner);
  // The window now; none for an empty chart or edges before the year 2000.
  std::optional<Json> payload() const;
  // Compact JSON of the payload, or of an empty one.
  QString json() const;
  // The state leaves once the window has been still for the whole delay.
  void schedule_emit(int delay_ms);
  void stop();

  // A stored state, placed at once when the bars of this chart are indexed.
  void set_pending(const QString& state);
  const QString& pending() const { return pending_; }
  void clear_pending() { pending_.clear(); }
  // Another chart: no state handed over stands.
  void forget() {
    pending_.clear();
    load_.clear();
  }
  // A load's bars arrive: the state last handed over goes on them, also
  // when it was already set on the bars shown before.
  void arm_for_load() {
    if (pending_.isEmpty()) pending_ = load_;
    load_.clear();
  }
  // Places the stored state once the bars of its chart are indexed (so it
  // lands on those bars, not on what was loaded before); true when the
  // window moved.
  bool apply_pending();

 private:
  friend class NativeChartViewTest;

  void emit_now();

  const ChartBars& bars_;
  const ChartScene& scene_;
  NativeChartView* owner_ = nullptr;
  QTimer* timer_ = nullptr;
  QString pending_;
  // The state last handed over, set again on the bars the next load brings.
  QString load_;
};

}  // namespace vantrel::charting
