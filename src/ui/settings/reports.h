#pragma once
// The two report openers of the Help menu, the runtime context handed to
// the trade-tools report (a relay session's access token never reaches
// the file), and the one-slot queue of a trade-history refresh asked for
// while a fetch is still running.
#include <QObject>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class ShellPrompts;
class ShellSettingsDialogs;
class LiveTradeLists;
class TradeConnection;

inline constexpr int REPORT_SAMPLE_ROWS = 30;

class Reports final : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;
    // The workspace's panels, read on every call.
    const std::vector<ChartPanel*>& panels;
    QWidget* parent;  // of the report dialogs and their warnings
    // The dialogs and prompts in force (tests replace them after construction).
    std::function<ShellSettingsDialogs&()> settings_dialogs;
    std::function<ShellPrompts&()> prompts;
    // The positions monitor's account key, and the lists it shows.
    std::function<Result<std::string>()> monitor_account_key;
    std::function<const LiveTradeLists&()> live_lists;
    std::function<std::string()> data_server_status;
    // The selected trade account's stored record, as text.
    std::function<std::string()> stored_trade_account;
    // A Trade History fetch is running.
    std::function<bool()> history_inflight;
    // The selected account's relay connection; empty: none.
    std::function<const TradeConnection&()> connection;
  };
  explicit Reports(Dependencies dependencies, QObject* parent = nullptr);

  void _on_bug_report();
  void _on_trade_tools_report();
  Json _trade_tools_report_context() const;

  void _queue_trade_history_refresh(bool force = false);
  void _drain_trade_history_refresh_queue();
  bool trade_history_refresh_pending() const { return pending_; }
  bool trade_history_pending_force() const { return pending_force_; }
  // A fetch that starts answers what was waiting.
  void clear_trade_history_refresh_queue() { pending_ = pending_force_ = false; }

 signals:
  // The queued refresh is due, on a later turn than the fetch that ended.
  void trade_history_refresh_due(bool force);

 private:
  Dependencies d_;
  bool pending_ = false;
  bool pending_force_ = false;
};

}  // namespace vantrel
