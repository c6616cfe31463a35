#pragma once
// The window's pending orders on the charts, kept in step with the broker
// and with the user's hand. After every positions poll the lines sync ties
// each order meta (the window's `pending_order_states`, by client tag) to
// its live order and redraws its line, turns a filled order into position
// lines with money management, and forgets orders that are gone, cancelled
// or of another account. Every drawings report of a chart goes through the
// payload reader: a stop-loss or take-profit line the user still holds only
// previews; once it is let go one modify goes out 280 ms later with the
// order's own price, and the dragged level stays on the line until the
// broker reports it (the drag hold). A stop-loss drag also re-sizes the
// volume money management would give the order: the line and the Pendings
// book show it as the order's `volume`, `broker_volume` keeps the broker's.
//
// GUI thread. The modify and the re-sizing's fetches run on tracked workers
// keyed by the drag token: an answer applies only while its token is the
// order's newest. It is given the window; `install_pending_orders` hands
// its reader and sync to the trade-tool modes and the positions monitor.
// A cancel drops the order's meta, rows and line once the account took it
// (or no longer knows the order) and holds it hidden while polls catch up;
// on a demo account each orders fetch projects the demo broker's list onto
// the metas and lines. The Pendings dock builds on the cancel and the
// state calls below.
#include <QtGlobal>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"
#include "trading/pending/pending_order_drag.h"

class QObject;

namespace vantrel {

class MainWindow;
struct PendingResizeFacts;
struct PositionRegistration;

// Whether a meta differs from the one before beyond its last sighting
// (`last_seen_ms`); true when there was none before.
bool pending_meta_changed_beyond_sighting(const Json& before, const Json& after);

// Steps of other families the sync and the modify start; an empty hook is
// skipped until its family brings it.
struct PendingOrderHooks {
  // A filled order's position handed to money management (discovered via "pending").
  std::function<void(const PositionRegistration& position)> mm_register_position;
  std::function<void(const Json& state)> mm_apply_auto_rr_for_state;
  std::function<void(const std::string& uid, const std::vector<int>& delays_ms)>
      mm_schedule_post_open_actions;
  // The Pendings window brought up to date, when it is shown.
  std::function<void()> refresh_pending_orders_window;
};

class MainWindowPendingOrders {
 public:
  static constexpr qint64 MISSING_GRACE_PLACED_MS = 1800;
  static constexpr qint64 MISSING_GRACE_OTHER_MS = 900;
  static constexpr int LINE_DELAY_MS = 35;
  // When money management acts on a position that came from a filled order.
  static inline const std::vector<int> POST_OPEN_DELAYS_MS = {650, 1800, 3400};

  explicit MainWindowPendingOrders(MainWindow& window);
  ~MainWindowPendingOrders();
  MainWindowPendingOrders(const MainWindowPendingOrders&) = delete;
  MainWindowPendingOrders& operator=(const MainWindowPendingOrders&) = delete;

  PendingOrderHooks hooks;

  // ---- the order metas by client tag (copies in and out)
  Json pending_order_states() const;
  // Empty when the tag has none.
  Json pending_order_state(const std::string& client_tag) const;
  void store_pending_order_state(const std::string& client_tag, const Json& meta);
  void remove_pending_order_state(const std::string& client_tag);

  // ---- the lines sync: after a poll whose orders fetch succeeded. Without
  // an account key every pending line and meta goes.
  void _sync_pending_order_lines(const std::optional<std::string>& account_key, const Json& positions,
                                 const Json& pending_orders);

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
                                        bool refresh_panel = true);
  long long drag_token_seq() const { return drag_token_seq_; }

  // ---- the cancel (main_window_pending_cancel.cpp): the one entry point of
  // the chart's buttons and the Pendings table; `source` ("chart",
  // "chart-context", "panel") is named in the draft message. A symbol is
  // upper-cased; empty is none. The command runs on a tracked
  // "_PendingCancelWorker"; its answer comes back here.
  void _request_pending_order_cancel(const std::string& client_tag, long long order_ticket,
                                     const std::optional<std::string>& symbol,
                                     const std::string& source = "chart");
  // Removes the order's "sl" or "tp" at the broker; the lookup and the
  // modify run on workers.
  void _cancel_pending_order_level(const std::string& client_tag, long long order_ticket,
                                   const std::optional<std::string>& symbol, const std::string& level_kind);
  // The chart's line actions: "cancel", "cancel_tp", "cancel_sl"; others ignored.
  void _on_pending_order_line_action(const std::string& client_tag, long long order_ticket,
                                     const std::string& symbol, const std::string& action);

  // ---- the demo projection (main_window_demo_pending_sync.cpp): a demo
  // account's listed orders become its states, Pendings rows and lines.
  // False only for an empty key.
  bool _sync_demo_pending_projection_from_snapshot(const std::string& account_key, const Json& pending_orders);
  // The demo broker's whole list projected now (the symbol does not narrow
  // it); false off a demo session, without an account key or when the
  // listing fails.
  bool _refresh_demo_pending_projection_snapshot_now(const std::optional<std::string>& symbol = std::nullopt);
  // Orders of the account that became open positions lose state, line and row; any account kind.
  void _drop_converted_pending_projection_for_positions(const std::string& account_key, const Json& positions);

 private:
  struct CancelJob;
  void finish_cancel(const CancelJob& job, bool ok, const std::string& error);
  struct LevelJob;
  void continue_level_cancel(const LevelJob& job, const Json& rows);
  void finish_level_cancel(const LevelJob& job, const Json& row, bool ok, const std::string& error);
  void show_status(const std::string& text, int timeout_ms) const;
  void refresh_pendings_window();

  struct Connection;
  Connection connection() const;
  qint64 now_ms() const;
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
  void launch(std::function<void()> job);

  MainWindow& w_;
  long long drag_token_seq_ = 0;
  // By tag: the token whose flush timer runs, and the one the account took.
  std::map<std::string, long long> armed_flush_;
  std::map<std::string, long long> confirmed_drag_;
  std::unique_ptr<QObject> alive_;  // deliveries and timers die with the family
};

// Builds the family on the window and hands it to the trade family, the
// trade-tool modes (the drawings reader) and the positions monitor (the
// lines sync and the drag hold); nothing when another trade family is installed.
std::shared_ptr<MainWindowPendingOrders> install_pending_orders(MainWindow& window);
// The installed family; null when none.
MainWindowPendingOrders* installed_pending_orders(const MainWindow& window);

}  // namespace vantrel
