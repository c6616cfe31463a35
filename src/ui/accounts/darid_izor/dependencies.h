#pragma once
// What the Darid-Izor positions, pollers and quotes read of the rest of the
// program; the window builds both records once the parts they name exist.
// The positions are built before the positions monitor, which the window
// hands them once it is installed; the pollers and quotes are the monitor's.
#include <vector>

namespace vantrel {

class BackgroundThreads;
class BetterComboBox;
class CandleStore;
class ChartPanel;
class Clock;
class JournalFeature;
class DaridIzorContext;
class DrawingsGlue;
class DaridIzorPositions;
class DaridIzorTradeLines;
class MoneyManagement;
class DaridIzorQuoteLines;
class TradeAccounts;
class Scheduler;
class TradeHistoryFeature;
class TradeRays;
struct PollingCadence;

// The pending money-management plans and automatic risk-reward drawings.
struct DaridIzorPositionsDependencies {
  CandleStore& store;
  const Clock& clock;
  const std::vector<ChartPanel*>& panels;
  TradeAccounts& trade_accounts;
  DaridIzorTradeLines& trade_lines;
  MoneyManagement& money_management;
  TradeRays& trade_rays;
  DrawingsGlue& drawings_glue;
  const BetterComboBox* single_symbol_combo = nullptr;  // null: none
};

// The positions poller and the quotes.
struct DaridIzorPollerDependencies {
  CandleStore& store;
  const Clock& clock;
  Scheduler* scheduler = nullptr;  // null: Qt's single shots
  const PollingCadence& cadence;
  const std::vector<ChartPanel*>& panels;
  // Each poller thread is one the shutdown waits for.
  BackgroundThreads& threads;
  TradeAccounts& trade_accounts;
  DaridIzorContext& darid_izor_context;
  DaridIzorTradeLines& trade_lines;
  DaridIzorPositions& positions;
  MoneyManagement& money_management;
  JournalFeature& journal;
  TradeHistoryFeature& trade_history;
  TradeRays& trade_rays;
  DaridIzorQuoteLines& quote_lines;
};

}  // namespace vantrel
