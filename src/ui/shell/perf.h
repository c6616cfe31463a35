#pragma once
// Chart responsiveness: the user's settings, the machine's runtime profile
// and the adaptive governor's constraints combined into one tuning record,
// pushed into the feed's live coalescing and every chart panel. The profile
// and the governor only ever slow presentation down.
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

#include "core/json.h"

namespace vantrel {

class AdaptivePerformanceGovernor;
class CandleStore;
class ChartPanel;
class DpChartFeed;

class ChartPerfTuning : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    // The machine's runtime profile; empty: the published one.
    const Json& runtime_profile;
    const std::vector<ChartPanel*>& panels;
    // The governor's parent.
    QObject& governor_parent;
  };
  explicit ChartPerfTuning(Dependencies dependencies);
  ~ChartPerfTuning() override;

  // The feed whose live coalescing follows the tuning; none until handed in.
  void set_feed(DpChartFeed* feed) { feed_ = feed; }

  Json _current_perf_tuning() const;
  void _apply_perf_tuning_to_all();
  void _apply_perf_tuning_to_panel(ChartPanel* panel, const Json& tuning);
  void _start_adaptive_performance_governor();
  void _on_adaptive_performance_tuning(const Json& constraints);
  void stop_adaptive_performance_governor();

  const Json& adaptive_perf_constraints() const { return constraints_; }
  AdaptivePerformanceGovernor* adaptive_perf_governor() const { return governor_; }
  int applications() const { return applications_; }

 signals:
  // A panel's session zones follow its new time zone.
  void session_time_context_changed(ChartPanel* panel, const QString& zone);

 private:
  Dependencies d_;
  DpChartFeed* feed_ = nullptr;
  Json constraints_ = Json{{"pressure_level", 0}};
  AdaptivePerformanceGovernor* governor_ = nullptr;  // owned by the governor's parent
  int applications_ = 0;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
