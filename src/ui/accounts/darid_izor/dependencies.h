#pragma once
// What the Darid-Izor pollers, quotes and positions read of the rest of the
// program; the window builds it. The parts are asked for at each use: some
// are built after the pollers' owners, the Darid-Izor context, the history
// dock and the positions monitor only later (null until then).
#include <QThread>

#include <functional>
#include <string>
#include <vector>

namespace vantrel {

class BetterComboBox;
class CandleStore;
class ChartPanel;
class Clock;
class JournalFeature;
class MainWindowDaridIzorContext;
class DrawingsGlue;
class MainWindowLocalMetaPositions;
class MainWindowLocalMetaTradeLines;
class MoneyManagement;
class MainWindowQuoteLines;
class MainWindowTradeAccounts;
class PositionsMonitor;
class Scheduler;
class TradeHistoryDock;
class TradeHistoryFeature;
class TradeRays;
struct PollingCadence;

struct DaridIzorPollerDependencies {
  CandleStore& store;
  const Clock& clock;
  Scheduler* scheduler = nullptr;  // null: Qt's single shots
  const PollingCadence& cadence;
  const std::vector<ChartPanel*>& panels;
  // Runs a step under the name, logging and swallowing a failure.
  std::function<bool(const std::string& name, const std::function<void()>& step)> guarded;
  // A worker the shutdown waits for, held in the named slot until it ends.
  std::function<void(QThread* thread, std::function<void()> request_stop, const std::string& slot)>
      track_worker;
  std::function<MainWindowTradeAccounts&()> trade_accounts;
  std::function<MainWindowDaridIzorContext*()> darid_izor_context;
  std::function<MainWindowLocalMetaTradeLines&()> trade_lines;
  std::function<MainWindowLocalMetaPositions&()> positions;
  std::function<MoneyManagement&()> money_management;
  std::function<JournalFeature&()> journal;
  std::function<TradeHistoryFeature&()> trade_history;
  std::function<const TradeHistoryDock*()> trade_history_dock;
  std::function<TradeRays&()> trade_rays;
  std::function<MainWindowQuoteLines&()> quote_lines;
  std::function<DrawingsGlue&()> drawings_glue;
  std::function<const BetterComboBox*()> single_symbol_combo;
  std::function<std::string()> primary_chart_symbol;
  // Null while none is installed.
  std::function<PositionsMonitor*()> monitor;
};

}  // namespace vantrel
