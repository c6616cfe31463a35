#pragma once
// The two report openers of the Help menu, the runtime context handed to
// the trade-tools report (a relay session's access token never reaches
// the file), and the one-slot queue of a trade-history refresh asked for
// while a fetch is still running.
#include <QObject>

#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "ui/history/trade_history_refresh_queue.h"

class QWidget;

namespace vantrel {

class CandleStore;
class ChartPanel;
class DataServerIndicator;
class DialogsInForce;
class LiveTradeLists;
class PositionsMonitor;
class TradeConnection;
class TradeHistoryState;

inline constexpr int REPORT_SAMPLE_ROWS = 30;

class Reports final : public QObject, public TradeHistoryRefreshQueue {
  Q_OBJECT

 public:
  struct Dependencies {
    CandleStore& store;  // its selected trade account goes into the report
    // The workspace's panels, read on every call.
    const std::vector<ChartPanel*>& panels;
    QWidget* parent;  // of the report dialogs and their warnings
    // The dialogs and prompts in force (tests replace them after construction).
    const DialogsInForce& dialogs;
  };
  explicit Reports(Dependencies dependencies, QObject* parent = nullptr);

  // ---- what the features built later hand in; until then the report's
  // fields stay empty and the queue waits for no fetch.
  // The selected account's relay connection and the lists the monitor shows.
  void set_trade_account(const TradeConnection& connection, const LiveTradeLists& lists);
  void set_positions_monitor(PositionsMonitor* monitor) { monitor_ = monitor; }
  void set_data_server_indicator(const DataServerIndicator* indicator) { indicator_ = indicator; }
  void set_trade_history(const TradeHistoryState* history) { history_ = history; }

  void _on_bug_report();
  void _on_trade_tools_report();
  Json _trade_tools_report_context() const;

  void _queue_trade_history_refresh(bool force = false) override;
  void _drain_trade_history_refresh_queue() override;
  bool trade_history_refresh_pending() const { return pending_; }
  bool trade_history_pending_force() const { return pending_force_; }
  // A fetch that starts answers what was waiting.
  void clear_trade_history_refresh_queue() override { pending_ = pending_force_ = false; }

 signals:
  // The queued refresh is due, on a later turn than the fetch that ended.
  void trade_history_refresh_due(bool force);

 private:
  Dependencies d_;
  const TradeConnection* connection_ = nullptr;
  const LiveTradeLists* lists_ = nullptr;
  PositionsMonitor* monitor_ = nullptr;
  const DataServerIndicator* indicator_ = nullptr;
  const TradeHistoryState* history_ = nullptr;
  bool pending_ = false;
  bool pending_force_ = false;
};

}  // namespace vantrel
