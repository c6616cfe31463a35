#pragma once
// The window's trade-rays manager: per chart and position uid, the position
// metas, shown levels and holds of every position drawn on the charts, in
// the order they were made; their money math from the catalog, the
// money-management trade math or the relay's symbol information; the level
// texts and badges; and the open-position lines each chart view is given,
// in coalesced flushes; the account's positions followed and pruned, and a
// dragged stop loss or take profit sent as one modify 260 ms after the last
// drag, its level held on the chart until the account shows it. GUI thread
// only. The relay's symbol-information lookup runs on a worker and never
// holds the GUI thread; its answer completes the metas of its symbol and
// flushes their charts. The modify's answer arrives later on this thread.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <atomic>
#include <functional>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_neighbours.h"
#include "core/async.h"
#include "core/json.h"
#include "trading/relay/relay_commands.h"
#include "ui/common/trade_rays_manager.h"
#include "application/trading_runtime/trade_rays_core.h"

namespace vantrel {

class CandleStore;
class ChartData;
class ChartPanel;
class Clock;
class DaridIzorTradeRows;
class LiveTradeLists;
class MoneyManagement;
class PendingOrderBook;
class PositionLevelModify;
class TradeRaysMonitor;
class Scheduler;
class TradeConnection;
class TradeRaysTestAccess;
class TradeChartSync;
namespace charting {
class NativeChartView;
struct ProfitBadgeUpdate;
}

// What the manager asks of the window itself; each default answers
// "nothing there".
class TradeRaysSources {
 public:
  virtual ~TradeRaysSources() = default;
  virtual std::string theme() const { return "dark"; }
  // Sends the levels (none: left as they are) to the account; done(ok)
  // runs once on this thread, unless a newer modify of the ticket took over.
  // Asked only while no position actions are bound.
  virtual void modify_position(long long ticket, const std::string& symbol, std::optional<double> sl,
                               std::optional<double> tp, std::function<void(bool ok)> done) {
    (void)ticket, (void)symbol, (void)sl, (void)tp;
    if (done) done(false);
  }
};

struct TradeRaysDeps {
  CandleStore& store;
  const Clock& clock;
  std::function<std::vector<ChartPanel*>()> panels;
  std::shared_ptr<TradeRaysSources> sources;
  // Where the relay lookups run; empty: the shared pool.
  Launcher launcher{};
  // The drag-to-modify timers and the drawings cleanups; null: Qt's.
  Scheduler* scheduler = nullptr;
  relay::RelayTimeouts symbol_info_timeouts{relay::SYMBOL_INFO_TCP_TIMEOUT_S,
                                            relay::SYMBOL_INFO_HTTP_TIMEOUT_S};
  // The positions monitor's account; none: data only. Empty: the bound
  // monitor's, none before it.
  std::function<std::optional<std::string>()> monitor_account_key{};
};

// The other features' objects the lines read. The window builds them after
// the rays and hands them over once they exist (TradeRays::bind); until
// then, and for each left null, the lines read "nothing there".
struct TradeRaysFeatures {
  // Further charts of a symbol and the pending cancel holds; none: the
  // panels showing the symbol, nothing held.
  TradeRaysMonitor* positions_monitor = nullptr;
  // The Pendings dock's book of the monitored account; none: no book, so
  // every pending-order state is drawn.
  PendingOrderBook* pending_orders_dock = nullptr;
  // The selected account's connection, for the relay lookups.
  const TradeConnection* connection = nullptr;
  // The monitor's last positions and the pending-order states.
  const LiveTradeLists* live_lists = nullptr;
  // The chart symbol metadata.
  const ChartData* chart_data = nullptr;
  // The trade math of a Darid-Izor symbol and the settings (default take profit).
  const MoneyManagement* money_management = nullptr;
  // The line gestures under way; none: only the manager's own drags hold a chart.
  TradeChartSync* tool_modes = nullptr;
  // Takes a dragged line's modify to the account; none: the sources' modify.
  PositionLevelModify* position_actions = nullptr;
  // The take profit money management set on a Darid-Izor position (the
  // Darid-Izor trade lines, which hold the rays themselves); none: 0.
  std::shared_ptr<const DaridIzorTradeRows> local_meta_rows{};
};

// Keys and values in the order first stored; an update keeps its place.
// Its revision moves with every insertion, removal and write through [];
// its keys' revision only when a key comes or goes.
template <class K, class V>
class InsertionMap {
 public:
  V* find(const K& key) {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : &at->second->second;
  }
  const V* find(const K& key) const {
    const auto at = index_.find(key);
    return at == index_.end() ? nullptr : &at->second->second;
  }
  V& operator[](const K& key) {
    ++revision_;
    if (V* v = find(key)) return *v;
    ++keys_revision_;
    items_.emplace_back(key, V{});
    index_[key] = std::prev(items_.end());
    return items_.back().second;
  }
  bool erase(const K& key) {
    const auto at = index_.find(key);
    if (at == index_.end()) return false;
    items_.erase(at->second);
    index_.erase(at);
    ++revision_;
    ++keys_revision_;
    return true;
  }
  void clear() {
    if (!items_.empty()) ++revision_, ++keys_revision_;
    items_.clear();
    index_.clear();
  }
  unsigned long long revision() const { return revision_; }
  unsigned long long keys_revision() const { return keys_revision_; }
  // Finds keys asked in ascending order from where the last one was: a step
  // or two along the index instead of a search from its root. Any other
  // order is searched for as find does.
  class AscendingFinder {
   public:
    explicit AscendingFinder(const InsertionMap& map) : index_(map.index_), at_(map.index_.end()) {}
    const V* find(const K& key) {
      if (at_ == index_.end() || key < at_->first) {
        at_ = index_.lower_bound(key);
      } else {
        for (int steps = 0; at_ != index_.end() && at_->first < key; ++steps)
          at_ = steps < 2 ? std::next(at_) : index_.lower_bound(key);
      }
      return at_ == index_.end() || key < at_->first ? nullptr : &at_->second->second;
    }

   private:
    const std::map<K, typename std::list<std::pair<K, V>>::iterator>& index_;
    typename std::map<K, typename std::list<std::pair<K, V>>::iterator>::const_iterator at_;
  };
  bool empty() const { return items_.empty(); }
  std::size_t size() const { return items_.size(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }

 private:
  std::list<std::pair<K, V>> items_;
  std::map<K, typename std::list<std::pair<K, V>>::iterator> index_;
  unsigned long long revision_ = 0;
  unsigned long long keys_revision_ = 0;
};

// A position's lines on a chart, as a caller asks for them.
struct PositionLinesRequest {
  int chart_id = 0;
  std::string symbol;
  long long ticket = 0;
  double entry = 0.0;
  Json sl;  // a level above 0, else none
  Json tp;
  std::string side;
  std::optional<double> volume;
  std::string account_key;  // empty: the active one
  // Absent: 35 ms; negative: the caches only, the caller flushes.
  std::optional<int> flush_delay_ms;
};

// A pending order's lines as a caller asks for them; the lines drawn are
// always those of the window's order state of the tag.
struct PendingOrderLineRequest {
  int chart_id = 0;
  std::string symbol;
  std::string client_tag;
  std::string order_kind;
  double price = 0.0;
  std::optional<double> volume;
  std::string side;
  std::string account_key;  // empty: the active one
  long long order_ticket = 0;
  bool locked = false;
  std::string state = "draft";
  Json sl;
  Json tp;
  int delay_ms = 35;  // negative: nothing is scheduled
};

class TradeRays final : public QObject, public TradeRaysManager {
  Q_OBJECT
  friend class TradeRaysTestAccess;

 public:
  using ChartUid = std::pair<int, std::string>;
  using Levels = trade_rays::TradeLevels;
  // A dragged position on a chart: queued (dirty), in flight, or held after
  // the account took it.
  struct DragState {
    long long ticket = 0;
    std::string symbol;
    std::string account_key;  // empty: none
    Levels desired;
    Levels previous;  // restored when the modify fails
    bool dirty = false;
    bool inflight = false;
    long long token = 0;
    qint64 hold_until_ms = 0;
  };
  // What upsert_position_cache_for_chart also does.
  struct UpsertOptions {
    bool flush_now = false;
    bool ensure_math = true;
  };

  static constexpr int NEW_POSITION_HOLD_MS = 5000;
  static constexpr int SUSPENDED_RETRY_MS = 180;
  static constexpr int SUSPENDED_RETRIES = 60;
  static constexpr int IMMEDIATE_RETRY_MS = 50;
  static constexpr int IMMEDIATE_RETRIES = 20;
  static constexpr int PROFIT_BADGE_FLUSH_INTERVAL_MS = 500;
  // How long a failed relay lookup of an account's symbol is not asked again.
  static constexpr qint64 SYMBOL_INFO_FAILURE_HOLD_MS = 60'000;
  static constexpr int DRAG_MODIFY_DELAY_MS = 260;
  static constexpr qint64 DRAG_QUEUED_HOLD_MS = 7000;
  static constexpr qint64 DRAG_SUCCESS_HOLD_MS = 5000;
  static constexpr qint64 DRAG_FAILURE_IGNORE_MS = 800;
  // An answer that never comes (a newer modify of the ticket took over)
  // stops holding the chart after this long; longer than any relay waits.
  static constexpr qint64 DRAG_INFLIGHT_HOLD_MS = 60'000;
  static constexpr int REFUSED_LEVEL_STATUS_MS = 5000;
  static constexpr int DRAWINGS_CLEANUP_RETRY_MS = 150;
  static constexpr int DRAWINGS_CLEANUP_RETRIES = 10;

  explicit TradeRays(TradeRaysDeps deps, QObject* parent = nullptr);
  ~TradeRays() override;

  // The features the lines read from now on, in place of those bound before.
  void bind(TradeRaysFeatures features) { features_ = std::move(features); }

  // ---- what the window hands over
  void handle_drawings_changed(int chart_id, const std::string& symbol, const std::string& timeframe,
                               const std::string& payload) override;
  void handle_trade_positions_changed(int chart_id, const std::string& symbol,
                                      const std::string& payload) override;

  // ---- line operations; drawing happens in the flushes
  void create_lines_for_position(const PositionLinesRequest& request);
  // Every panel without ids; the account given, else the chart's, else the active one.
  void flush_position_overlays_now(const std::vector<int>& chart_ids = {},
                                   const std::string& account_key = {});
  void schedule_chart_flush(int chart_id, const std::string& account_key = {},
                            std::optional<int> delay_ms = CHART_FLUSH_DELAY_MS);
  // Pushes the next flush's payload even when the chart's view holds it already.
  void schedule_chart_ready_flush(int chart_id, const std::string& account_key = {},
                                  int delay_ms = 0) override;
  // The next positions flush of the chart pushes even an unchanged payload.
  void forget_pushed_positions(int chart_id) override;
  // The chart's view has appeared: a flush that found none runs now, as
  // does one for a chart whose payload went to an earlier view.
  void on_chart_view_attached(int chart_id);
  void refresh_position_lines(long long ticket, const std::string& account_key, const Json& sl,
                              const Json& tp, int flush_delay_ms = 0) override;
  // The charts under which the position had cache entries.
  std::set<int> remove_position_lines(long long ticket, const std::string& account_key = {},
                                      int flush_delay_ms = CHART_FLUSH_DELAY_MS) override;
  void clear_all_trade_lines();
  // Keeps the position's caches under one chart; the charts whose entries went.
  std::set<int> restrict_position_to_chart(long long ticket, const std::string& account_key, int chart_id,
                                           int flush_delay_ms = 0) override;
  // The volume of a position on every chart that holds it, whose lines are flushed.
  void set_position_volume(long long ticket, const std::string& account_key, double volume);
  // The chart and every further chart showing the symbol.
  std::set<int> position_visibility_chart_ids(int chart_id, const std::string& symbol,
                                              const std::string& account_key) const {
    return _position_visibility_chart_ids(chart_id, symbol, account_key);
  }
  // ---- the Darid-Izor trade lines' reads and cache writes (trade_rays_local_meta.cpp)
  std::optional<Json> cached_position_levels(int chart_id, long long ticket,
                                             const std::string& account_key) const override;
  // With no flush and no money-math lookup.
  bool upsert_position_cache_for_chart(int chart_id, const Json& row,
                                       const std::string& account_key) override;
  bool positions_delivered_to(int chart_id, const charting::NativeChartView* view) const override;
  // A non-empty uid joins the chart's waiting badges; absent delay: 500 ms.
  void schedule_profit_badge_flush(int chart_id, const std::string& account_key = {},
                                   const std::string& uid = {}, std::optional<int> delay_ms = std::nullopt);

  // ---- pending-order lines; each asks for the affected charts to be flushed
  void create_pending_order_line(const PendingOrderLineRequest& request);
  void clear_all_pending_order_lines();
  // The tags to keep are not consulted: the states already say what stays.
  void prune_pending_orders(const std::set<std::string>& keep_client_tags, const std::string& account_key);
  void remove_pending_order_line(const std::string& client_tag = {}, long long order_ticket = 0,
                                 const std::string& account_key = {});

  // {ticket, uid, account_key, symbol, side, volume, entry, sl, tp, chart_ids}
  // as the charts hold the position; null where no chart holds a value.
  Json get_position_snapshot(long long ticket, const std::string& account_key = {}) const override;
  // The snapshots of every position of the account the charts hold, by ticket, in one pass.
  std::map<long long, Json> position_snapshots(const std::string& account_key) const;

  // ---- following the account's positions (trade_rays_sync.cpp); these use
  // the account key they are given, never the active one
  // Whether the chart's meta or level pair of the position changed.
  bool upsert_position_cache_for_chart(int chart_id, const Json& row, const std::string& account_key,
                                       UpsertOptions options);
  // Levels, sides, volumes, open prices and profits of the cached positions;
  // absent delay: 35 ms.
  void sync_open_positions_cache(const Json& positions, const std::string& account_key,
                                 std::optional<int> flush_delay_ms = std::nullopt);
  // Profits alone, as badge updates.
  void update_existing_position_profits(const Json& positions, const std::string& account_key);
  // Drops the cached positions the rows no longer list (a new one stays for
  // its hold) and those of other accounts; flushes only with a delay.
  void prune_positions(const Json& positions, const std::string& account_key,
                       std::optional<int> native_flush_delay_ms = std::nullopt);

  // A drag-to-modify on the chart is queued, in flight or held.
  bool position_drag_active_on_chart(int chart_id) const override;
  std::optional<unsigned long long> positions_revision() const override {
    return meta_.keys_revision() + last_prices_.revision();
  }

  // Gives up the relay lookups still running; their answers are dropped.
  void stop_lookups();

 signals:
  // A dragged level's modify went through: the account's positions are
  // polled at the burst pace for a while, so the chart follows soon.
  void trade_sync_burst_wanted();
  // A step of the lines' way to the chart, for the trade latency trace.
  void trade_latency_traced(const std::string& event, const Json& fields) const;
  // A refused level, for the status bar.
  void status_wanted(const std::string& text, int timeout_ms);

 private:
  // ---- services of the window
  std::optional<std::string> _get_active_account_key() const;
  std::vector<ChartPanel*> _iter_panels() const;
  ChartPanel* _panel_for(int chart_id) const;
  void _trace_latency(const std::string& event, Json fields) const;

  // ---- holds
  void _hold_new_position(int chart_id, const std::string& uid, qint64 hold_ms = NEW_POSITION_HOLD_MS);
  void _clear_new_position_hold(const std::string& uid, std::optional<int> chart_id = std::nullopt);
  bool _is_new_position_held(int chart_id, const std::string& uid,
                             std::optional<qint64> now_ms = std::nullopt);

  // ---- metadata
  Json _get_chart_symbol_catalog_meta(const std::string& symbol) const;
  // Without `may_ask_relay` only what is known now, and no lookup starts.
  Json _get_symbol_info_cached(const std::string& symbol, const std::string& account_key,
                               bool may_ask_relay = true);
  Json _get_pending_state_meta(const std::string& client_tag) const;
  Json _pending_meta_with_catalog(const Json& record) const;
  void _ensure_meta_math(int chart_id, const std::string& uid, const std::string& symbol,
                         const std::string& account_key);
  void _start_symbol_info_lookup(const std::string& account, const std::string& symbol,
                                 const relay::RelayEndpoint& endpoint);
  void _apply_symbol_info_answer(const std::string& account, const std::string& symbol,
                                 const Result<Json>& answer);

  // ---- labels and badges
  std::string _level_label(int chart_id, const std::string& uid, const std::string& role, double price);
  std::string _pending_level_label(int chart_id, const std::string& client_tag, const std::string& role,
                                   double price) const;
  std::optional<trade_rays::Badge> _entry_profit_badge(int chart_id, const std::string& uid) const;
  std::optional<trade_rays::Badge> _pending_level_badge(int chart_id, const std::string& client_tag,
                                                        const std::string& role, double price) const;
  bool _entry_profit_badges_enabled() const { return trade_entry_profit_badges_enabled_; }

  // ---- reading dragged levels back from a chart (trade_rays_sync.cpp)
  void _handle_position_shapes_payload(int chart_id, const std::string& symbol, const Json& payload);
  // The previous take profit when the row lacks one that money management set.
  std::optional<double> _kept_default_tp(const std::string& account_key, long long ticket,
                                         std::optional<double> row_tp,
                                         std::optional<double> previous_tp) const;
  struct OpenPositions {
    std::set<long long> tickets;
    std::set<std::string> uids;
  };
  void _cleanup_chart_drawings(int chart_id, const OpenPositions& open, const std::string& account_key,
                               int attempt);

  // ---- drag-to-modify (trade_rays_drag.cpp)
  // A level found in a chart's lines, or none when its role is not there.
  struct FoundLevel {
    bool present = false;
    std::optional<double> level;
  };
  // A position as dragged on one chart.
  struct DraggedPosition {
    int chart_id = 0;
    std::string uid;
    long long ticket = 0;
    std::string symbol;
    std::string account_key;
  };
  struct DragCheck {
    DraggedPosition position;
    FoundLevel sl;
    FoundLevel tp;
    Levels previous;
    bool sl_changed = false;
    bool tp_changed = false;
    std::optional<double> entry_line;
  };
  void _check_position_drag(const DragCheck& check);
  void _queue_position_modify_from_drag(const DraggedPosition& position, const Levels& desired,
                                        const Levels& previous);
  void _flush_position_modify_from_drag(int chart_id, const std::string& uid, long long token);
  void _finish_position_modify_from_drag(int chart_id, const std::string& uid, long long token,
                                         const DragState& sent, bool ok);
  Levels _apply_position_drag_hold(int chart_id, const std::string& uid, Levels live,
                                   std::optional<qint64> now_ms = std::nullopt);
  bool _position_drag_active(int chart_id, const std::string& uid,
                             std::optional<qint64> now_ms = std::nullopt) const;
  Json _position_snapshot_for_modify(long long ticket, const std::string& symbol,
                                     const std::string& account_key) const;
  struct ModifyPrices {
    std::string side;  // empty: unknown
    std::optional<double> current_price;
    std::optional<double> point;
    std::optional<int> digits;
    std::optional<double> open_price;
  };
  ModifyPrices _position_side_and_price_for_modify(int chart_id, const std::string& uid, const Json& info,
                                                   const Json& snapshot);
  Scheduler& _scheduler() const;

  // ---- flushes of the open-position lines
  std::set<int> _position_visibility_chart_ids(int chart_id, const std::string& symbol,
                                               const std::string& account_key) const;
  struct PositionRow {
    Json row;
    int meta_chart_id = 0;
  };
  std::vector<PositionRow> _collect_position_rows_for_chart(int chart_id,
                                                            const std::string& account_key) const;
  Json _build_position_shapes(int chart_id, const PositionRow& row);
  // The open-position lines payload as the shapes the chart takes, with
  // what the traces say of it.
  struct PositionsPayload {
    charting::TradePositionShapes shapes;
    std::size_t shape_count = 0;
    Json tickets = Json::array();
  };
  PositionsPayload _position_shapes_payload(int chart_id, const std::string& account_key);
  // The chart's positions payload pushed at once, through a drag's hold.
  void _push_positions_now(int chart_id, const std::string& account);
  void _push_positions_payload(int chart_id, charting::NativeChartView& view, const std::string& account_key);
  void _flush_chart_trade_shapes(int chart_id, int attempt);
  void _flush_position_overlay(int chart_id, const std::string& account_key, int attempt);
  bool _sync_suspended(int chart_id) const;
  std::string _flush_account(int chart_id, const std::string& given) const;
  void _schedule_charts(const std::set<int>& chart_ids, const std::string& account_key, int delay_ms);
  std::set<int> _open_chart_ids() const;

  // Drops the keys the test picks from the five per-position maps.
  struct RemovedKeys {
    std::set<int> charts;
    std::set<std::string> symbols;
  };
  RemovedKeys _drop_position_keys(const std::function<bool(const ChartUid&)>& picked);

  // ---- profit badges
  void _flush_chart_profit_badges(int chart_id, int attempt);
  // The updates read the plain way, as their payload.
  Json _profit_badge_updates_payload(int chart_id, const std::set<std::string>& uids) const;
  // The updates a flush hands the chart, in the uids' order: views into the
  // uids and the chart's heads, good until the next call for the chart.
  void _profit_badge_updates(int chart_id, const std::set<std::string>& uids,
                             std::vector<charting::ProfitBadgeUpdate>& out) const;
  // Marks a uid for the chart's next badge flush.
  void _queue_profit_badge_uid(int chart_id, const std::string& uid);
  // schedule_profit_badge_flush of each uid in turn, with the default delay;
  // the account and the uids come trimmed, the account not empty.
  void schedule_profit_badge_flushes(int chart_id, const std::string& account,
                                     const std::vector<const std::string*>& uids);
  // Gives the flushed uids' nodes back for the next ones.
  void _recycle_profit_badge_uids(std::set<std::string>& uids);
  // Calls each(uid, ticket, account key, badge parts) per update, in order.
  template <class Each>
  void _each_profit_badge_update(int chart_id, const std::set<std::string>& uids, Each&& each) const;

  // ---- pending-order lines inside the drawings payload
  std::vector<Json> _collect_pending_rows_for_chart(int chart_id, const std::string& account_key) const;
  Json _build_pending_order_shapes(int chart_id, const Json& row) const;
  void _pending_drawings_pass(int chart_id, charting::NativeChartView& view, const std::string& account_key);

  // Whether a flush is outstanding, when it is due, and the account remembered for it.
  struct FlushMarks {
    std::map<int, bool> pending;
    std::map<int, qint64> due_ms;
    std::map<int, std::string> account;
  };
  // The coalescing rule: whether one more timer is started, and the trace it gets.
  std::optional<std::string> _coalesce(FlushMarks& marks, int chart_id, int delay_ms);
  // The view a chart's payload went to: its object, and its serial, so a new
  // body at a reused address is told apart.
  struct PushedView {
    QPointer<charting::NativeChartView> view;
    quint64 serial = 0;
  };
  static quint64 _view_serial(charting::NativeChartView& view);

  TradeRaysDeps deps_;
  TradeRaysFeatures features_;
  const std::shared_ptr<std::atomic<bool>> stopping_ = std::make_shared<std::atomic<bool>>(false);

  // Per (chart id, uid), in the order first stored.
  InsertionMap<ChartUid, Json> meta_;
  InsertionMap<ChartUid, Levels> last_prices_;
  InsertionMap<ChartUid, qint64> pending_ignore_until_ms_;
  InsertionMap<ChartUid, DragState> position_drag_state_;
  long long position_drag_seq_ = 0;
  InsertionMap<ChartUid, qint64> new_position_hold_until_ms_;

  // Per chart id.
  FlushMarks chart_flush_;
  // Charts whose last flush found no view (a restart's first poll runs
  // before the chart bodies attach).
  std::set<int> flush_awaiting_view_;
  // Per chart, the serial of the body an attach flushed the lines to, until
  // the chart-ready flush of the load that follows (or another push to that
  // body): that load's lines went with the attach.
  std::map<int, quint64> attach_flushed_serial_;
  FlushMarks profit_badge_flush_;
  std::map<int, std::set<std::string>> profit_badge_pending_uids_;
  // The nodes of flushed uids, taken again by the next ones: the same
  // positions come back every poll, and a flush then frees nothing.
  std::vector<std::set<std::string>::node_type> profit_badge_spare_uids_;
  // Per chart and uid, what its update names besides the badge: its entry
  // line's id, made once, the account key last read, and the badge's text,
  // each kept in its memory from poll to poll, and where its meta is.
  struct BadgeHead {
    std::string id;
    std::string account;
    std::string text;
    // Its meta, good while the metas' keys are those of meta_keys.
    const Json* meta = nullptr;
    unsigned long long meta_keys = 0;
    bool meta_known = false;
  };
  mutable std::map<int, std::map<std::string, BadgeHead, std::less<>>> profit_badge_heads_;
  // The shapes last pushed to each chart.
  std::map<int, charting::TradePositionShapes> chart_position_payload_;
  // Per chart and uid, a row's lines and what they were built from, so an
  // unchanged row is not built again (and hands the chart the same shapes).
  struct RowShapesMemo {
    Json row;
    int meta_chart_id = 0;
    std::string theme;
    bool badges = true;
    std::vector<std::shared_ptr<const Json>> shapes;
  };
  std::map<int, std::map<std::string, RowShapesMemo>> row_shapes_memo_;
  std::map<int, PushedView> chart_position_payload_view_;

  // Found symbol information by (account key, symbol); a failed or empty
  // relay answer is not asked again before its time.
  std::map<std::pair<std::string, std::string>, Json> symbol_info_cache_;
  std::map<std::pair<std::string, std::string>, qint64> symbol_info_retry_after_ms_;
  std::set<std::pair<std::string, std::string>> symbol_info_inflight_;

  bool trade_entry_profit_badges_enabled_ = true;
};

}  // namespace vantrel
