#pragma once
// The window's one replay session over all its charts: arming every chart
// for the start choice, the data checks (history materialisation, local
// coverage, missing and context bars fetched once), the ready session on
// prepared datasets with the shared clock, playback and steps with the
// forming candles of the higher timeframes, and the stop that gives the
// charts their live data back. A Qt object on the GUI thread; late reports
// of its collaborators are dropped by state and token.
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/chart_replay/intrabar.h"
#include "application/chart_replay/models.h"
#include "charting/native/chart_neighbours.h"

class QTimer;

namespace vantrel {

class CandleStore;
class ChartPanel;
class ChartPanelReplayPort;
class DpChartFeed;
class HistoryFileStore;

namespace chart_replay {
class ReplayAvailabilityChecker;
class ReplayDataProvider;
class ReplayDataSource;
class ReplayHistoryFeed;
class ReplayHistoryMaterializer;
struct ReplayHistoryMaterializationResult;
}  // namespace chart_replay

using ReplaySessionState = chart_replay::ReplaySessionState;

class ChartReplayCoordinator : public QObject, public charting::ChartReplayDelegate {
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
    // The failure dialog: "earliest" or "close".
    std::function<std::string(const chart_replay::ReplayAvailabilityResult&)> show_failure;
    std::function<bool(const std::string&)> confirm_change;
    std::function<std::vector<Bar>(const std::string&, const std::string&, const std::vector<Bar>&)>
        sanitizer;
    HistoryFileStore* history_store = nullptr;
  };

  explicit ChartReplayCoordinator(Options options, QObject* parent = nullptr);
  ~ChartReplayCoordinator() override;

  ReplaySessionState state() const { return state_; }
  // Armed, checking, ready, playing or paused.
  bool active() const;
  int control_panel_idx() const { return control_panel_idx_; }
  // Kept across sessions.
  int speed() const { return speed_; }
  qint64 start_time() const { return start_time_; }
  qint64 horizon_time() const { return horizon_time_; }
  // The clock's cursor, 0 outside a ready session.
  qint64 current_time() const { return clock_.current_time(); }
  const std::vector<chart_replay::ReplayParticipant>& participants() const { return participants_; }

  // The "Replay" command: arms every chart, or cancels an armed selection.
  // False (nothing changed) when no chart can replay.
  bool start_requested(int requester_idx = -1);
  // True when the event belonged to the coordinator's session.
  bool handle_replay_event(int panel_idx, const std::string& event, qint64 time);
  // Whether a chart's symbol or timeframe may change, or its data reload,
  // now; a ready, playing or paused session asks (when it can) and stops on yes.
  bool can_change_chart_context(const std::string& description = {});
  // The views are told unless they stopped themselves.
  void stop(bool restore_full_view = true, bool emit_to_views = true);

  // --- The views' replay delegate
  bool select_replay_start_from_view(charting::NativeChartView* view, qint64 start_time) override;
  void toggle_play_from_view() override;
  bool step_forward_from_view() override;
  bool step_back_from_view() override;
  void set_speed_from_view(int speed) override;
  void request_stop_from_view() override;

 private:
  friend class ChartReplayCoordinatorProbe;

  std::vector<chart_replay::ReplayParticipant> collect();
  ChartPanelReplayPort* port_for(ChartPanel* panel);
  charting::NativeChartView* native_view(const chart_replay::ReplayParticipant& participant) const;
  void set_delegate(const chart_replay::ReplayParticipant& participant, bool on);
  void status(const std::string& text, int timeout_ms);
  void show_checking(const std::string& text);
  void hide_checking();

  void begin_check(int panel_idx, qint64 time);
  void schedule_preflight();
  void preflight();
  std::vector<chart_replay::ReplayParticipant> intrabar_companions() const;
  chart_replay::ReplayAvailabilityResult combined_check() const;
  void go_on_when_ready(const chart_replay::ReplayAvailabilityResult& result, bool keep_fetched);
  bool start_context_prefetch(const chart_replay::ReplayAvailabilityResult& result);
  std::vector<chart_replay::ReplayFailure> context_gaps(const chart_replay::ReplayAvailabilityResult& result) const;
  void fail(const chart_replay::ReplayAvailabilityResult& result);
  void start_ready_session(const chart_replay::ReplayAvailabilityResult& result);
  void enter_view(const chart_replay::ReplayParticipant& participant, qint64 replay_time, bool show_controls);
  void load_intrabar_series();
  std::optional<chart_replay::PartialCandle> forming_candle(const chart_replay::ReplayParticipant& participant,
                                                            qint64 cursor) const;

  void on_materialization_finished(const QString& token,
                                   const chart_replay::ReplayHistoryMaterializationResult& result);
  void on_fetches_finished(const QString& token);
  void on_progress(int value, const QString& message, const char* fallback);

  bool in_session() const;
  void arm_timer();
  void on_tick();
  void sync_views();
  // Each view at the cursor, a higher-timeframe chart with its bar as it
  // stood then; and each panel's status line with that bar.
  void show_at_cursor(qint64 cursor);
  // The panel's status line shows the forming candle, else the view's bar at the cursor.
  void show_replay_bar(const chart_replay::ReplayParticipant& participant, qint64 cursor, const Bar* forming);
  void update_controls();
  void end_session(bool restore_full_view, bool tell_views, int except_panel);
  void reset_session();

  Options options_;
  std::unique_ptr<chart_replay::ReplayHistoryFeed> feed_port_;
  std::unique_ptr<chart_replay::ReplayAvailabilityChecker> checker_;
  std::unique_ptr<chart_replay::ReplayDataProvider> provider_;
  std::unique_ptr<chart_replay::ReplayHistoryMaterializer> materializer_;
  std::unique_ptr<chart_replay::ReplayDataSource> data_source_;
  QTimer* play_timer_ = nullptr;
  // The panels as replay sees them; a port outlives its panel harmlessly.
  std::vector<std::unique_ptr<ChartPanelReplayPort>> ports_;

  ReplaySessionState state_ = ReplaySessionState::idle;
  std::vector<chart_replay::ReplayParticipant> participants_;
  qint64 start_time_ = 0;
  qint64 horizon_time_ = 0;
  int control_panel_idx_ = -1;
  chart_replay::ReplayClock clock_;
  int speed_ = 1;
  std::set<int> fetched_panels_;
  std::map<int, chart_replay::IntrabarSeries> intrabar_;
  std::map<int, std::shared_ptr<const chart_replay::ReplayPreparedDataset>> datasets_;
  std::string pending_fetch_token_;
  std::string pending_materialization_token_;
  bool materialization_completed_ = false;
  bool context_prefetch_attempted_ = false;
  // Moves on every check start and stop, so a queued preflight of an older check does nothing.
  quint64 check_generation_ = 0;
};

}  // namespace vantrel
