#pragma once
// The Darid-Izor positions of the main window: the pending money-management
// plans of orders sent to the terminal, their attachment to the positions
// the terminal reports, and the automatic risk-reward drawings of those
// positions on the charts. GUI thread.
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "application/trading_runtime/local_meta_pending_mm_plans.h"
#include "core/json.h"
#include "ui/accounts/darid_izor/dependencies.h"

namespace vantrel {

class ChartPanel;
class PositionsMonitor;
struct AutoRrIdentity;
namespace charting {
class NativeChartView;
}

class DaridIzorPositions {
 public:
  explicit DaridIzorPositions(DaridIzorPositionsDependencies deps);
  ~DaridIzorPositions();
  DaridIzorPositions(const DaridIzorPositions&) = delete;
  DaridIzorPositions& operator=(const DaridIzorPositions&) = delete;

  // The positions monitor once the window installed it (null: not yet):
  // its classic records route charts and it answers position snapshots.
  void set_positions_monitor(PositionsMonitor* monitor) { monitor_ = monitor; }

  // ---- pending money-management plans
  // The chart risk trade's record of a market order about to be sent.
  void _remember_local_meta_pending_mm_plan(const Json& plan);
  // The sizing of the plan the row takes, with the match fields; empty when none.
  Json _consume_local_meta_pending_mm_plan_for_position(const std::string& account_key, const Json& row);
  // A copy of the position's known sizing snapshot; empty when none.
  Json _local_meta_position_mm_snapshot(const std::string& account_key, long long ticket);
  const LocalMetaPendingMmPlans& _local_meta_pending_mm_plans() const { return plans_; }

  // The rows with their money-management snapshots attached; rows that are
  // not mappings, or empty, are left out.
  Json _attach_local_meta_money_management_to_positions(const std::string& account_key, const Json& rows);

  // While one lives, the rows this family is given are those of the last
  // report named `rows_serial`, in the same order, with only their numbers
  // of `profit`, `price_current` and `swap` changed (the poller's shortcut
  // vouches for that); the attach and the drawings sync take it up.
  class MovingOnlyReport {
   public:
    MovingOnlyReport(DaridIzorPositions& family, unsigned long long rows_serial);
    ~MovingOnlyReport();
    MovingOnlyReport(const MovingOnlyReport&) = delete;
    MovingOnlyReport& operator=(const MovingOnlyReport&) = delete;

   private:
    DaridIzorPositions& family_;
  };
  // The ordered chart ids the position is drawn on; `snapshot` is the trade
  // rays' snapshot of the position, null: the manager is asked.
  std::vector<int> _local_meta_chart_ids_for_position(long long ticket, const std::string& account_key,
                                                      const std::string& symbol, const Json& row = nullptr,
                                                      const Json& snapshot = nullptr);
  // A text that changes whenever anything a chart list reads, besides the
  // position's row and the trade-rays manager's caches, may have changed:
  // the panels, the single chart's symbol, the chart last used, the money
  // management's chart of each position and the classic orders' records.
  std::string chart_routing_stamp() const;
  // The drawings of the account's open positions; every ticket of
  // `refresh_tickets` is drawn again.
  void _local_meta_sync_auto_rr_from_positions(
      const std::string& account_key, const Json& rows,
      const std::optional<std::set<long long>>& refresh_tickets = std::nullopt);
  // A closed position: its drawing goes from every chart and its state is forgotten.
  void _local_meta_remove_auto_rr_for_ticket(long long ticket, const std::string& account_key,
                                             const Json& previous_row = nullptr);
  // Drawings and states of the account whose ticket is no longer open.
  void _local_meta_prune_orphan_auto_rr_snapshots(const std::string& account_key,
                                                  const std::set<long long>& open_tickets);

  // While one lives, the chart views hold their drawing renders back and
  // render once when it ends, so many drawings changed together cost one
  // render per chart instead of one per drawing.
  class DrawingsBatch {
   public:
    explicit DrawingsBatch(const std::vector<ChartPanel*>& panels);
    ~DrawingsBatch();
    DrawingsBatch(const DrawingsBatch&) = delete;
    DrawingsBatch& operator=(const DrawingsBatch&) = delete;

   private:
    std::vector<QPointer<charting::NativeChartView>> views_;
  };

 private:
  struct SyncContext;
  void sync_position(SyncContext& sync, const Json& row);
  // Whether the row, the one the last sync found settled at the same place,
  // still is, without working its charts out again.
  bool still_settled(SyncContext& sync, std::size_t index, const Json& row);
  ChartPanel* panel_by_chart_id(int chart_id) const;
  // Removes the drawings matching the meta from the views of the charts, each once.
  void remove_from_views(const std::vector<int>& chart_ids, const Json& meta);
  // The stored drawings of charts that show the position under an alias of
  // its symbol, which money management's removal does not look at.
  void remove_from_alias_drawings(const std::vector<int>& chart_ids, const AutoRrIdentity& who);
  long long chart_time(long long raw_seconds, const std::string& account_key) const;
  long long chart_time(const SyncContext& sync, long long raw_seconds) const;  // its pass conversion
  std::vector<int> chart_ids_for_position(long long ticket, const std::string& account_key,
                                          const std::string& symbol, const Json& row, const Json& snapshot);

  // Chart lists already worked out, by (ticket, account key, symbol), with
  // the row fields they came from; they hold while the routing stamp and
  // the manager's positions revision stay.
  struct KnownCharts {
    Json fields;
    std::vector<int> charts;
  };
  // What the routing stamp is made of, compared in place: building the
  // stamp for every ask costs more than the lists it guards.
  struct RoutingInputs {
    unsigned long long assignments = 0;
    unsigned long long classic_records = 0;
    int last_panel = 0;
    std::optional<QString> single_symbol;
    std::vector<std::pair<int, QString>> panels;
    bool operator==(const RoutingInputs&) const = default;
  };
  RoutingInputs routing_inputs() const;
  // Whether the chart lists worked out lately still hold: the routing inputs
  // and the manager's revision are those they were worked out under.
  bool charts_current() const;
  std::optional<RoutingInputs> charts_routing_;
  unsigned long long charts_serial_ = 1;  // moves whenever the known lists are dropped
  std::optional<unsigned long long> charts_positions_revision_;
  std::map<std::tuple<long long, std::string, std::string>, KnownCharts> known_charts_;

  // What a position's last sync read and left, by uid: a sync that finds
  // the same row (its moving prices aside), charts, chart time, take-profit
  // inputs, settings and state would leave everything as it is.
  // Kept while the position stays open, so that a sync that works on it
  // again writes over what changed instead of a fresh copy.
  struct SyncedPosition {
    bool current = false;  // false while a sync works on it, until it is remembered again
    Json row;
    std::vector<int> charts;
    long long open_chart = 0;
    double materialized_tp = 0.0;
    unsigned long long attempts = 0;  // the trade lines' attempts revision it was read under
    Json confirmed_tp;  // what the default take-profit step reads of the terminal's row
    Json state;
    unsigned long long state_checked = 0;  // the sync that last found the live state equal to `state`
    long long ticket = 0;
    long long open_raw = 0;                // the row's open time in seconds
    unsigned long long charts_serial = 0;  // the known lists' serial `charts` held under; 0: none
  };
  bool sync_unchanged(const SyncContext& sync, const std::string& uid, const Json& row,
                      const std::vector<int>& charts);
  void remember_synced(const std::string& uid, const Json& row, const std::vector<int>& charts,
                       unsigned long long charts_serial);
  // The rest of sync_unchanged, once the row and its charts are known to be as seen.
  bool settled_since(const SyncContext& sync, const std::string& uid, SyncedPosition& seen, const Json& row);
  // Of a position whose sync would leave it as it is: whether drawing it
  // again would too, its levels being the row's and each chart holding its
  // one current drawing.
  bool redraw_unchanged(SyncContext& sync, const std::string& uid, long long ticket,
                        const std::string& symbol, const Json& row, const std::vector<int>& charts);
  std::map<std::string, SyncedPosition> synced_;
  Json synced_settings_;
  // Of the last sync, by the place of each row: the position it found or
  // left settled, else synced_'s end; good while synced_ loses no entry.
  std::vector<std::map<std::string, SyncedPosition>::iterator> settled_at_, settled_spare_;
  std::string settled_key_;
  unsigned long long synced_epoch_ = 1;   // moves whenever synced_ loses an entry
  unsigned long long settled_epoch_ = 0;  // the epoch settled_at_ was made in
  // Syncs are numbered; a sync during which no state was written vouches,
  // while the states' revision stays where it left it, for the states it
  // found equal to what it had seen, and the next sync compares them no more.
  unsigned long long sync_serial_ = 0;
  std::optional<unsigned long long> vouched_states_;
  // Of the last sync, when it found every position settled, was given the
  // rows of a report that moved only the moving numbers and wrote nothing:
  // what the next such sync must find again to leave everything as it is.
  struct StillSync {
    unsigned long long generation = 0;  // the attach generation of its rows
    std::string key;
    std::size_t rows = 0;
    unsigned long long charts_serial = 0;
    unsigned long long attempts = 0;
    // The trade lines' rows whose take profits every position was last found to match.
    unsigned long long baseline = 0;
    std::string rows_key;
  };
  std::optional<StillSync> still_sync_;
  bool sync_stands_still(SyncContext& sync, const Json& rows);
  void keep_still_sync(const SyncContext& sync, const Json& rows);

  // The sizing snapshot a position's managed or persisted state gives, by
  // uid, with the revisions it was read under: a report asks it of every
  // position without a sizing record, and mostly no state moved since.
  struct KnownSnapshot {
    unsigned long long states = 0;
    unsigned long long persisted = 0;
    Json snapshot;
  };
  std::map<long long, KnownSnapshot> known_snapshots_;  // by ticket, of one account key
  std::string known_snapshots_key_;
  Json position_mm_snapshot(const std::string& key, long long ticket);  // `key` trimmed
  // The sizing of the pending order the position was opened by, with the
  // order's chart and the match's ticket and time; empty when none is known.
  Json filled_order_sizing(const std::string& key, long long ticket, const Json& row);
  // One row's sizing snapshot, written into the row and taken by its state.
  void attach_to_row(const std::string& key, long long ticket, Json& row);
  Json attach_rows(const std::string& key, const Json& rows);

  // ---- a report that moved only the moving numbers (see MovingOnlyReport)
  std::optional<unsigned long long> moving_rows_;  // the rows' serial while such a report runs
  bool attach_failed_ = false;                     // a step of the attach under way failed
  // The last attach of such a report, with what it read: the same rows under
  // the same revisions attach as it did, but for the moving numbers.
  struct KeptAttach {
    unsigned long long rows = 0;  // the rows' serial; 0: none kept
    std::string key;
    std::size_t given = 0;
    std::vector<long long> at;  // per given row, its place in `out`; -1: left out
    // Per given row, its number of members and the places of its moving ones (-1: none).
    std::vector<std::pair<std::size_t, std::array<int, 3>>> moving;
    Json out;
    unsigned long long snapshots = 0, states = 0, persisted = 0;
    long long keep_until = 0;  // no cached snapshot expires up to this time
  };
  KeptAttach kept_attach_;
  // Moves whenever an attach gives rows other than the last ones but for the moving numbers.
  unsigned long long attach_generation_ = 1;
  // The array of the rows the last attach of such a report gave, while the report runs.
  const void* moving_attached_ = nullptr;

  // What the last pruning that found no orphan was given and read: each
  // chart's view and its drawings' revision, in the panels' order.
  struct NoOrphans {
    std::string key;
    std::set<long long> open;
    std::vector<std::pair<const void*, unsigned long long>> drawings;
  };
  std::optional<NoOrphans> no_orphans_;
  std::vector<std::pair<const void*, unsigned long long>> drawings_read() const;

  // Runs a step under the window's name for it, logging and swallowing a failure.
  static bool guarded(const std::string& name, const std::function<void()>& step);

  DaridIzorPositionsDependencies d_;
  PositionsMonitor* monitor_ = nullptr;
  LocalMetaPendingMmPlans plans_;
  // While a sync runs: the alias charts of each (symbol, account key).
  int sync_depth_ = 0;
  std::map<std::pair<std::string, std::string>, std::vector<int>> alias_charts_memo_;
};

}  // namespace vantrel
