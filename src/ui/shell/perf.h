#pragma once
// Chart responsiveness: the user's settings, the machine's runtime profile
// and the adaptive governor's constraints combined into one tuning record,
// pushed into the feed's live coalescing and every chart panel. The profile
// and the governor only ever slow presentation down.
#include <QObject>

#include <functional>
#include <memory>
#include <vector>

#include "core/json.h"

namespace vantrel {

class AdaptivePerformanceGovernor;
class CandleStore;
class ChartPanel;
class DpChartFeed;

class MainWindowPerf {
 public:
  struct Dependencies {
    CandleStore& store;
    // The machine's runtime profile; empty: the published one.
    const Json& runtime_profile;
    std::function<DpChartFeed*()> feed;  // null: none was built
    const std::vector<ChartPanel*>& panels;
    // A panel's session zones follow its new time zone.
    std::function<void(ChartPanel* panel, const QString& zone)> refresh_session_context;
    // The governor's parent.
    QObject& governor_parent;
  };
  explicit MainWindowPerf(Dependencies dependencies);
  ~MainWindowPerf();

  Json _current_perf_tuning() const;
  void _apply_perf_tuning_to_all();
  void _apply_perf_tuning_to_panel(ChartPanel* panel, const Json& tuning);
  void _start_adaptive_performance_governor();
  void _on_adaptive_performance_tuning(const Json& constraints);
  void stop_adaptive_performance_governor();

  const Json& adaptive_perf_constraints() const { return constraints_; }
  AdaptivePerformanceGovernor* adaptive_perf_governor() const { return governor_; }
  int applications() const { return applications_; }

 private:
  Dependencies d_;
  Json constraints_ = Json{{"pressure_level", 0}};
  AdaptivePerformanceGovernor* governor_ = nullptr;  // owned by the governor's parent
  int applications_ = 0;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
