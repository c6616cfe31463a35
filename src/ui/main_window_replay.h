#pragma once
// The window's side of chart replay: the "Replay" button, the replay
// coordinator it owns, and the single-chart replay it runs when the
// coordinator declines, in which the master chart drives every other chart
// to its replay time.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "ui/main_window_families.h"

namespace vantrel {

class ChartReplayCoordinator;
class MainWindow;

class MainWindowReplay : public ShellReplayFamily {
 public:
  explicit MainWindowReplay(MainWindow& window);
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

  ChartReplayCoordinator& coordinator() const { return *coordinator_; }
  bool replay_active() const { return replay_active_; }
  int replay_master_panel_idx() const { return replay_master_panel_idx_; }

 private:
  MainWindow& window_;
  std::unique_ptr<ChartReplayCoordinator> coordinator_;
  bool replay_active_ = false;
  int replay_master_panel_idx_ = -1;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
