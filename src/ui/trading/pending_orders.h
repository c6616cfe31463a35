#pragma once
// The pending orders on the charts, kept in step with the broker and with
// the user's hand. After every positions poll the lines sync ties each
// order meta (the published `pending_order_states`, by client tag) to its
// live order and redraws its line, turns a filled order into position
// lines with money management, and forgets orders that are gone, cancelled
// or of another account. Every drawings report of a chart goes through the
// payload reader: a stop-loss or take-profit line the user still holds only
// previews; once it is let go one modify goes out 280 ms later with the
// order's own price, and the dragged level stays on the line until the
// broker reports it (the drag hold). A stop-loss drag also re-sizes the
// volume money management would give the order: the line and the Pendings
// book show it as the order's `volume`, `broker_volume` keeps the broker's.
//
// GUI thread. The modify and the re-sizing's fetches run on workers keyed
// by the drag token: an answer applies only while its token is the order's
// newest. A cancel drops the order's meta, rows and line once the account
// took it (or no longer knows the order) and holds it hidden while polls
// catch up; on a demo account each orders fetch projects the demo broker's
// list onto the metas and lines. The chart's requests come typed; the
// commands go to the session's backend through the relay command runner.
// It reads the connection, the monitor, the trade rays and money
// management it is handed; the Pendings dock builds on the
// cancel and the state calls below.
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/async.h"
#include "core/json.h"
#include "trading/pending/pending_order_drag.h"
#include "trading/relay/relay_transport.h"
#include "ui/positions/monitor_pending_orders.h"
#include "ui/trading/opened_trade_lines.h"

namespace vantrel {

class ChartPanel;
class Clock;
class DrawingsGlue;
class LiveTradeLists;
class MoneyManagement;
class PositionsMonitor;
class RelayCommandRunner;
class Scheduler;
class TradeConnection;
class TradeRays;
class TradeToolModes;
struct PendingResizeFacts;

// The chart's SET of a pending order at a price (panel index, tag, price).
struct PendingOrderSetRequest {
  int slot = -1;
  std::string client_tag;
  double price = 0.0;
};

// A cancel of a whole order; `source` ("chart", "chart-context", "panel")
// is named in the draft message. An empty symbol is none.
struct PendingOrderCancelRequest {
  std::string client_tag;
  long long order_ticket = 0;
  std::optional<std::string> symbol;
  std::string source = "chart";
};

// A line button of the chart: "cancel", "cancel_tp", "cancel_sl"; others ignored.
struct PendingOrderLineAction {
  std::string client_tag;
  long long order_ticket = 0;
  std::string symbol;
  std::string action;
};

// Whether a meta differs from the one before beyond its last sighting
// (`last_seen_ms`); true when there was none before.
bool pending_meta_changed_beyond_sighting(const Json& before, const Json& after);

class PendingOrders : public QObject, public MonitorPendingOrders {
  Q_OBJECT

 public:
  static constexpr qint64 MISSING_GRACE_PLACED_MS = 1800;
  static constexpr qint64 MISSING_GRACE_OTHER_MS = 900;
  static constexpr int LINE_DELAY_MS = 35;
  static constexpr int SET_REFUSAL_STATUS_MS = 12'000;
  static constexpr int NO_LONGER_LISTED_STATUS_MS = 12'000;
  // When money management acts on a position that came from a filled order.
  static inline const std::vector<int> POST_OPEN_DELAYS_MS = {650, 1800, 3400};

  // Starts a named worker; false, with the job not run, when none can be
  // started (the window closed).
  using Workers = std::function<bool(const char* name, std::function<void()> job)>;
  struct Dependencies {
    const TradeConnection& connection;
    const Clock& clock;
    Scheduler& scheduler;
    // Where the metas and the live rows are published.
    LiveTradeLists& lists;
    // The commands to the session's backend; any thread.
    RelayCommandRunner& commands;
    // The workspace's charts by slot, whose views tell a held line.
    const std::vector<ChartPanel*>& panels;
    // Empty: the global pool.
    Workers workers;
    // The charts' gestures, asked whether a chart's trade sync is suspended; null: none is.
    TradeToolModes* tool_modes = nullptr;
    // The risk settings and a symbol's trade math for the stop-loss re-sizing; null: none.
    const MoneyManagement* money_management = nullptr;
    // Its account key, a tag's ticket, the cancel holds and a symbol's
    // charts; null: no key, no hold, every chart matches its symbol and none
    // is a candidate.
    PositionsMonitor* monitor = nullptr;
    // Holds the trade rays, asked at each use (a test may put in others);
    // null: no lines are drawn.
    const DrawingsGlue* drawings = nullptr;
  };
  explicit PendingOrders(Dependencies dependencies, QObject* parent = nullptr);
  ~PendingOrders() override;
  PendingOrders(const PendingOrders&) = delete;
  PendingOrders& operator=(const PendingOrders&) = delete;

  // ---- the order metas by client tag (copies in and out)
  Json pending_order_states() const override;
  // Empty when the tag has none.
  Json pending_order_state(const std::string& client_tag) const override;
  void store_pending_order_state(const std::string& client_tag, const Json& meta);
  void remove_pending_order_state(const std::string& client_tag);

  // ---- the lines sync: after a poll whose orders fetch succeeded. Without
  // an account key every pending line and meta goes.
  void _sync_pending_order_lines(const std::optional<std::string>& account_key, const Json& positions,
                                 const Json& pending_orders) override;

  // ---- the drawings payload of a chart (parsed; none when unreadable)
  void _process_pending_order_drawings_payload(int chart_id, const std::string& symbol,
                                               const std::optional<Json>& payload,
                                               const std::optional<std::string>& account_key);
  // The (client tag, role) of the pending-order line the chart's user is
  // moving now; (none, none) otherwise.
  std::pair<std::optional<std::string>, std::optional<std::string>> _pending_order_drag_context(
      int chart_id) const;

  // ---- the queued modify
  void _queue_pending_order_drag_modify(const Json& meta, const PendingDragModify& drag);
  // Sends the queued modify of the tag when `token` is still its newest.
  void _flush_pending_order_drag_modify(const std::string& client_tag, long long token);
  // The meta stored under its tag and its line redrawn (the Pendings edit).
  void _pending_order_repaint_book_meta(const std::string& client_tag, const Json& meta, int delay_ms = 0,
                                        bool refresh_panel = true) override;
  long long drag_token_seq() const { return drag_token_seq_; }

  // ---- the cancel (pending_cancel.cpp): the one entry point of the
  // chart's buttons and the Pendings table; `source` ("chart",
  // "chart-context", "panel") is named in the draft message. A symbol is
  // upper-cased; empty is none. The command runs on a
  // "_PendingCancelWorker"; its answer comes back here.
  void _request_pending_order_cancel(const std::string& client_tag, long long order_ticket,
                                     const std::optional<std::string>& symbol,
                                     const std::string& source = "chart") override;
  // Removes the order's "sl" or "tp" at the broker; the lookup and the
  // modify run on workers.
  void _cancel_pending_order_level(const std::string& client_tag, long long order_ticket,
                                   const std::optional<std::string>& symbol, const std::string& level_kind);

 public Q_SLOTS:
  // Pending orders are placed with the Magic tool only: a SET at a price
  // above 0 shows why.
  void request_set(const vantrel::PendingOrderSetRequest& request);
  void request_cancel(const vantrel::PendingOrderCancelRequest& request);
  void request_line_action(const vantrel::PendingOrderLineAction& action);

 Q_SIGNALS:
  void status_message(const QString& text, int timeout_ms);
  // A filled order's position (discovered via "pending"), for money
  // management, which acts on it after `post_open_delays_ms`.
  void position_opened(const vantrel::PositionRegistration& position, const Json& risk_snapshot,
                       const std::vector<int>& post_open_delays_ms);
  // The positions monitor's steps, each run within its emit (unconnected:
  // none): the hold of a cancelled order, the note that the orders were
  // published, the trade-sync burst, a positions poll, and the Pendings
  // window brought up to date when it is shown.
  void recently_canceled_hold_wanted(const std::string& client_tag, long long order_ticket,
                                     const std::string& symbol, const std::string& account_key);
  void pending_orders_updated(qint64 now_ms);
  void trade_sync_burst_wanted();
  void positions_poll_wanted();
  void pending_orders_window_refresh_wanted();

 public:
  // ---- the demo projection (demo_pending_sync.cpp): a demo
  // account's listed orders become its states, Pendings rows and lines.
  // False only for an empty key.
  bool _sync_demo_pending_projection_from_snapshot(const std::string& account_key,
                                                   const Json& pending_orders) override;
  // The demo broker's whole list projected now (the symbol does not narrow
  // it); false off a demo session, without an account key or when the
  // listing fails.
  bool _refresh_demo_pending_projection_snapshot_now(const std::optional<std::string>& symbol = std::nullopt);
  // Orders of the account that became open positions lose state, line and row; any account kind.
  void _drop_converted_pending_projection_for_positions(const std::string& account_key,
                                                        const Json& positions) override;

  // The risk a filled order of the account was sized with, for the position
  // row it became (by the row's source order); empty when none is known.
  // Orders that leave the metas keep it for a while, since their positions
  // may be listed only later.
  Json risk_snapshot_for_position(const std::string& account_key, const Json& position) const override;
  // The same sizing found by the order's own ticket, as a terminal names
  // the order that opened a position, with the chart the order was placed
  // from (`chart_id`) and its `client_tag`; empty when none is known.
  Json order_sizing(const std::string& account_key, long long order_ticket) const override;

 private:
  struct CancelJob;
  void finish_cancel(const CancelJob& job, bool ok, const std::string& error);
  struct LevelJob;
  void continue_level_cancel(const LevelJob& job, const Json& rows);
  void finish_level_cancel(const LevelJob& job, const Json& row, bool ok, const std::string& error);
  void show_status(const std::string& text, int timeout_ms);
  void refresh_pendings_window();

  // The session's endpoint and the local account the commands act for;
  // ready with a host, a port above 0 and a session.
  struct Connection {
    relay::RelayEndpoint endpoint;
    long long account_id = 0;
    bool ready = false;
  };
  Connection connection() const;
  qint64 now_ms() const;
  // What the handed neighbours answer; none without them (see Dependencies).
  TradeRays* trade_rays() const;
  std::optional<std::string> monitor_account_key() const;  // a blank key is none
  long long resolve_ticket(const std::string& client_tag, const std::optional<std::string>& symbol) const;
  void redraw_line(const Json& meta, const std::string& client_tag, int delay_ms);
  // A filled order's position lines on the chart (0: none) and its registration.
  void _convert_filled_order(const Json& meta, const Json& position, int chart_id,
                             const std::string& account_key);
  // The re-sizing for the queued stop loss; fetched on a worker when connected.
  void start_resize(const std::string& client_tag, long long token, double stop_loss, double entry);
  void apply_resize(const std::string& client_tag, long long token, double stop_loss, double entry,
                    const PendingResizeFacts& facts);
  void finish_flush(const std::string& client_tag, long long token, const Json& local,
                    const PendingDragSend& sent, bool ok, const std::string& error);
  // A named worker's launcher for `run_off_thread`; `run_here` runs the job
  // here when no worker can be started, else it is dropped.
  Launcher workers(const char* name, bool run_here);

  // Keeps the sizing of a meta leaving the metas, by (account key, order ticket).
  void remember_filled_risk(const std::string& account_key, const Json& meta);
  struct FilledRisk {
    Json snapshot;
    long long chart_id = 0;
    std::string client_tag;
  };
  // The sizing of the account's order of that ticket: its meta's while it
  // has one, else the one kept when it left.
  std::optional<FilledRisk> filled_risk(const std::string& account_key, long long order_ticket) const;

  Dependencies d_;
  long long drag_token_seq_ = 0;
  std::map<std::pair<std::string, long long>, FilledRisk> filled_risk_;
  std::vector<std::pair<std::string, long long>> filled_risk_order_;  // oldest first
  // By tag: the token whose flush timer runs, and the one the account took.
  std::map<std::string, long long> armed_flush_;
  std::map<std::string, long long> confirmed_drag_;
  std::unique_ptr<QObject> alive_;  // deliveries and timers die with the feature
};

}  // namespace vantrel

Q_DECLARE_METATYPE(vantrel::PendingOrderSetRequest)
Q_DECLARE_METATYPE(vantrel::PendingOrderCancelRequest)
Q_DECLARE_METATYPE(vantrel::PendingOrderLineAction)
