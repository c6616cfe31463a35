#pragma once
// Chart replay as the user meets it: the "Replay" button, the one replay
// coordinator, its checking, failure and change dialogs over the window,
// and the single-chart replay run when the coordinator declines, in which
// the master chart drives every other chart to its replay time.
#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class ChartReplayCoordinator;
class DpChartFeed;
class HistoryFileStore;
class LastUsedPanel;
class ReplayCheckingDialog;
class ThemeModeSource;
namespace chart_loading {
class ChartLoadingHost;
}
namespace chart_replay {
struct ReplayAvailabilityResult;
}

// Asked before the chart of a slot changes its symbol or timeframe or
// reloads, while a replay may run on it.
class ChartContextGate {
 public:
  virtual ~ChartContextGate() = default;
  virtual bool confirm_chart_context_change(int slot, const std::string& question) = 0;
};

class ReplayFeature : public QObject, public ChartContextGate {
  Q_OBJECT

 public:
  struct Dependencies {
    // The window's panel slots, read on every call.
    const std::vector<ChartPanel*>& panels;
    // The full-symbol rule and the bar sanitiser of chart loading.
    const chart_loading::ChartLoadingHost& host;
    CandleStore& store;
    DpChartFeed* feed = nullptr;
    // Chart loading's history files; null without chart loading.
    HistoryFileStore* history_store = nullptr;
    // Parent of the dialogs.
    QWidget* window = nullptr;
    // The theme its dialogs take, and the chart that is master when none is
    // asked for; each may be missing.
    const ThemeModeSource* theme = nullptr;
    const LastUsedPanel* last_used = nullptr;
  };

  explicit ReplayFeature(Dependencies deps, QObject* parent = nullptr);
  ~ReplayFeature() override;

  bool confirm_chart_context_change(int slot, const std::string& question) override;
  void on_chart_replay_event(int slot, const std::string& symbol, const std::string& timeframe,
                             const std::string& event, qint64 time);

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

 signals:
  void status_message(const QString& text, int timeout_ms);
  // The checking dialog shown, or null once it is hidden.
  void checking_dialog_changed(QWidget* dialog);

 private:
  QString theme() const;

  Dependencies deps_;
  std::unique_ptr<ChartReplayCoordinator> coordinator_;
  bool replay_active_ = false;
  int replay_master_panel_idx_ = -1;
  QPointer<ReplayCheckingDialog> checking_dialog_;
};

}  // namespace vantrel
