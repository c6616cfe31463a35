#pragma once
// The trade lines every market open draws at once: after a fill the
// position's lines, its live row and its money-management registration,
// and for a classic order the trade-sync burst, without waiting for the
// next poll. It reads the charts, the accounts' broker rule, the monitor's
// latency traces and the trade rays it is handed, and tells the positions
// monitor, the Darid-Izor watch and money management through signals.
// GUI thread.
#include <QObject>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/classic_orders.h"
#include "core/json.h"
#include "ui/money_management/position_registration.h"

namespace vantrel {

class ChartPanel;
class Clock;
class DrawingsGlue;
class LiveTradeLists;
class PositionsAccount;
class PositionsMonitor;
class TradeRays;
struct ClassicOrderOpened;

class OpenedTradeLines : public QObject {
  Q_OBJECT

 public:
  struct Dependencies {
    const Clock& clock;
    // The live positions the monitor publishes to (a provisional ticket avoids theirs).
    const LiveTradeLists& lists;
    // The workspace's charts by slot, for a chart's price.
    const std::vector<ChartPanel*>& panels;
    // Whether the selected account or session, or a key's account, is a broker one.
    PositionsAccount& account;
    // Its latency traces ("classic_latency_<event>" when their diagnostics
    // are on); null: an event is written as given.
    PositionsMonitor* monitor = nullptr;
    // Holds the trade rays, asked at each use; null: no trade lines are drawn.
    const DrawingsGlue* drawings = nullptr;
  };
  explicit OpenedTradeLines(Dependencies dependencies, QObject* parent = nullptr);
  ~OpenedTradeLines() override;

  // A classic order's post-open step: the Darid-Izor poller of an
  // acknowledged order, the lines, and the trade-sync burst.
  void after_classic_open(const ClassicOrderOpened& opened);
  // The lines, live row and registration of a just-opened position.
  void set_up(const TradeLinesAfterOpen& open);

 signals:
  // A just-opened position with a stop, for money management: the order's
  // risk snapshot (empty: none) and the delays of the passes after the open.
  void position_opened(const PositionRegistration& position, const Json& risk_snapshot,
                       const std::vector<int>& post_open_delays_ms);
  // The positions monitor's steps for a just-opened position, each run
  // within its emit (unconnected: dropped). An acknowledged order's
  // Darid-Izor positions poller, the trade-sync burst after a classic open,
  // the notes of a provisional ticket's visual and of the open's latency
  // context, the hold of the open visual and the live row's open hint.
  void darid_izor_pollers_wanted(long long account_id);
  void trade_sync_burst_wanted();
  void provisional_visual_noted(long long ticket, const Json& visual);
  void latency_context_noted(long long ticket, const Json& context);
  void open_visual_hold_wanted(const std::string& account_key, long long ticket, qint64 hold_ms);
  void position_open_hinted(const Json& row);
  // An acknowledged Darid-Izor order whose position comes with the poll: a
  // later refusal of the order with this request id is told (the Darid-Izor
  // context's watch, within the emit).
  void darid_izor_order_watch_wanted(const std::string& request_id, const std::string& symbol,
                                     const std::string& side, double volume, const std::string& kind);

 private:
  void apply_visuals_and_mm(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open);
  void register_after_open(const TradeLinesSetupPlan& plan, const TradeLinesAfterOpen& open);
  // Runs now when a zero-delay single shot cannot be armed.
  void next_turn(const char* name, std::function<void()> step);
  TradeRays* trade_rays() const;
  void trace_latency(const std::string& event, const Json& fields);

  Dependencies d_;
};

}  // namespace vantrel
