#pragma once
// The window's side of chart replay: the "Replay" button, the replay
// coordinator it owns, and the single-chart replay it runs when the
// coordinator declines, in which the master chart drives every other chart
// to its replay time.
#include <QObject>
#include <QPointer>
#include <memory>
#include <optional>
#include <string>

#include "ui/main_window_families.h"

namespace vantrel {

class ChartReplayCoordinator;
class MainWindow;
class ReplayCheckingDialog;
namespace chart_loading {
class ChartLoadingHost;
}
namespace chart_replay {
struct ReplayAvailabilityResult;
}

class MainWindowReplay : public ShellReplayFamily {
 public:
  // The host gives the window's full-symbol rule and its bar sanitiser.
  MainWindowReplay(MainWindow& window, const chart_loading::ChartLoadingHost& host);
  ~MainWindowReplay() override;

  bool confirm_chart_context_change(MainWindow&, int slot, const std::string& question) override;
  void on_chart_replay_event(MainWindow&, int slot, const std::string& symbol, const std::string& timeframe,
                             const std::string& event, qint64 time) override;

  void _on_reply_placeholder_clicked();
  void _start_chart_replay(std::optional<int> requester = std::nullopt);
  int _resolve_replay_master_panel_idx(std::optional<int> preferred) const;
  void _stop_replay_followers(bool restore_full_view = true);
  void _sync_replay_followers(qint64 replay_time, bool started);
  void _chart_replay_status_message(const std::string& message, int timeout_ms = 7'000);
  bool _chart_replay_confirm_context_change(const std::string& message);
  // The checking dialog, made on first use and reused until hidden.
  void _chart_replay_show_checking(const std::string& message = "Checking data ...");
  void _chart_replay_set_checking_progress(std::optional<int> value, const std::string& message = {});
  void _chart_replay_hide_checking();
  // "earliest" or "close".
  std::string _chart_replay_show_failure(const chart_replay::ReplayAvailabilityResult& result);
  std::string _chart_replay_failure_message(const chart_replay::ReplayAvailabilityResult& result);
  std::string _chart_replay_format_time(qint64 seconds);

  ChartReplayCoordinator& coordinator() const { return *coordinator_; }
  bool replay_active() const { return replay_active_; }
  int replay_master_panel_idx() const { return replay_master_panel_idx_; }
  // Null while none is shown.
  ReplayCheckingDialog* checking_dialog() const;

 private:
  MainWindow& window_;
  std::unique_ptr<ChartReplayCoordinator> coordinator_;
  bool replay_active_ = false;
  int replay_master_panel_idx_ = -1;
  QPointer<ReplayCheckingDialog> checking_dialog_;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
