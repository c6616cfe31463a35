#pragma once
// The window's one replay session over all its charts. The multi-chart
// session (data checks, replay datasets, the shared clock) is not part of
// this build: the coordinator stays idle, declines every start so the window
// runs its single-chart replay, and never holds a chart's context. Its data
// provider already keeps every bars snapshot of the feed.
#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "application/chart_replay/models.h"
#include "core/json.h"

namespace vantrel {

class CandleStore;
class ChartPanel;
class DpChartFeed;
class HistoryFileStore;

namespace chart_replay {
class ReplayDataProvider;
class ReplayHistoryFeed;
}  // namespace chart_replay

using ReplaySessionState = chart_replay::ReplaySessionState;

class ChartReplayCoordinator : public QObject {
 public:
  // Every callback is optional: a missing one skips its step or takes the default answer.
  struct Options {
    std::function<std::vector<ChartPanel*>()> panels_provider;
    std::function<std::string(const std::string&)> full_symbol_for;
    CandleStore* store = nullptr;
    DpChartFeed* feed = nullptr;
    std::function<void(const std::string&, int)> status_message;
    std::function<void(const std::string&)> show_checking;
    std::function<void(int, const std::string&)> set_checking_progress;
    std::function<void()> hide_checking;
    std::function<std::string(const Json&)> show_failure;
    std::function<bool(const std::string&)> confirm_change;
    std::function<std::vector<Bar>(const std::string&, const std::string&, const std::vector<Bar>&)>
        sanitizer;
    HistoryFileStore* history_store = nullptr;
  };

  explicit ChartReplayCoordinator(Options options, QObject* parent = nullptr);
  ~ChartReplayCoordinator() override;

  ReplaySessionState state() const { return state_; }
  // A session holds the charts from arming until it stops.
  bool active() const;
  int control_panel_idx() const { return control_panel_idx_; }

  // True when the coordinator took the start; false leaves it to the window.
  bool start_requested(int requester_idx = -1);
  // True when the event belonged to the coordinator's session.
  bool handle_replay_event(int panel_idx, const std::string& event, qint64 time);
  // Whether a chart's symbol or timeframe may change now; a ready, playing or
  // paused session asks (when it can) and stops on yes.
  bool can_change_chart_context(const std::string& description);
  void stop();

 private:
  Options options_;
  std::unique_ptr<chart_replay::ReplayHistoryFeed> feed_port_;
  std::unique_ptr<chart_replay::ReplayDataProvider> provider_;
  ReplaySessionState state_ = ReplaySessionState::idle;
  int control_panel_idx_ = -1;
};

}  // namespace vantrel
