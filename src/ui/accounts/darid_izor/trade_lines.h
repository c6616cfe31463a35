#pragma once
// The Darid-Izor trade lines of the main window: every open position of
// the terminal gets its entry, stop-loss and take-profit lines on the charts
// that should show it; a position opened with a stop loss but no take profit
// first gets the money-management default take profit written to the
// terminal (materialisation, on a worker, retried on a timer); lines a chart
// view lost are delivered again (hydration) and looked at again until they
// are on screen (reconcile). Every chart that has just received its bars
// gets a chart-ready flush of its trade lines, whatever the account kind.
// GUI thread; it is given what it uses at construction.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "core/json.h"

namespace vantrel {

class ChartPanel;
class Clock;
class Scheduler;
class TradeRaysManager;

struct LocalMetaTradeLinesServices {
  const Clock* clock = nullptr;
  Scheduler* scheduler = nullptr;  // null: Qt's single shots
  std::function<TradeRaysManager*()> trade_rays;
  std::function<std::vector<ChartPanel*>()> panels;
  std::function<std::string()> monitor_account_key;
  std::function<Json()> money_management_settings;
  // The symbol's digits and point as the money management knows them.
  std::function<Json(const std::string& symbol)> symbol_trade_math;
  // The charts that should show a position (chart ids above 0).
  std::function<std::vector<int>(long long ticket, const std::string& account_key, const std::string& symbol,
                                 const Json& row)>
      chart_ids_for_position;
  // Upper case, the symbol itself first.
  std::function<std::vector<std::string>(const std::string& symbol, const std::string& account_key)>
      symbol_aliases;
  // The position modify without status messages; `done(ok, error)` on the GUI thread.
  std::function<void(long long ticket, const std::string& symbol, std::optional<double> sl,
                     std::optional<double> tp, std::function<void(bool ok, const std::string& error)> done)>
      modify;
  std::function<void(long long ticket, std::optional<double> sl, std::optional<double> tp)>
      apply_local_position_level_hint;
  // Runs a step under the name, logging and swallowing a failure.
  std::function<bool(const std::string& name, const std::function<void()>& step)> guarded;
  // A text that changes whenever anything a position's chart list reads,
  // besides its row and the manager's caches, may have changed; empty: none
  // is kept, and every pass looks at every row again.
  std::function<std::string()> chart_routing_stamp;
};

class DaridIzorTradeLines {
 public:
  explicit DaridIzorTradeLines(LocalMetaTradeLinesServices services);
  ~DaridIzorTradeLines();
  DaridIzorTradeLines(const DaridIzorTradeLines&) = delete;
  DaridIzorTradeLines& operator=(const DaridIzorTradeLines&) = delete;

  // ---- the terminal's positions, as the last snapshot gave them
  void set_local_meta_positions(const std::string& account_key, const Json& rows);
  // The same, keeping the rows themselves.
  void take_local_meta_positions(const std::string& account_key, Json&& rows);
  // The same again, writing over the kept rows member by member where the
  // same tickets come in the same order (a poll's rows mostly do).
  // What a caller knows of the rows it refreshes with, given the kept rows
  // at `kept_revision`: row i's ticket is tickets[i] in both, and its
  // members differ, if at all, only at the indices from row_begin[i] to
  // row_begin[i + 1] in `at` and from tail_from[i] on (0: anywhere).
  struct RefreshHint {
    unsigned long long kept_revision = 0;
    std::vector<long long> tickets;
    std::vector<std::uint32_t> tail_from, row_begin, at;
  };
  void refresh_local_meta_positions(const std::string& account_key, const Json& rows,
                                    const RefreshHint* hint = nullptr);
  // Moves with every change of the kept rows, theirs or another's.
  unsigned long long positions_revision() const { return pl_revision_; }
  // What the last refresh in place wrote: by row (row i's entries from
  // row_begin[i] to row_begin[i + 1]) the indices of the members it wrote,
  // or WHOLE when it wrote the row whole; from the kept rows at `before`
  // to those at `after`.
  struct RefreshedMembers {
    static constexpr std::uint32_t WHOLE = 0xffffffffu;
    unsigned long long before = 0, after = 0;
    std::vector<std::uint32_t> row_begin, members;
  };
  // Null unless the kept rows are those the last refresh in place left.
  const RefreshedMembers* refreshed_in_place() const {
    return refreshed_.after != 0 && refreshed_.after == pl_revision_ ? &refreshed_ : nullptr;
  }
  // Moves whenever an attempt's outcome (ok, tp, confirmed) changes.
  unsigned long long attempts_revision() const { return attempts_revision_; }
  const Json& local_meta_pl_list() const { return pl_list_; }
  // The latest row of the ticket; null when none.
  Json local_meta_pl_row(long long ticket) const;
  // The same read in place; null when none.
  const Json* peek_local_meta_pl_row(long long ticket) const;
  const std::string& local_meta_pl_account_key() const { return pl_account_key_; }
  // What every snapshot (repeated ones too) runs: keep the rows, ensure the
  // events, drain them on every chart and schedule a reconcile.
  void apply_local_meta_positions_snapshot(const std::string& account_key, const Json& rows);
  // The same for the rows kept already: ensure, drain, schedule a reconcile.
  // Once every position is settled on its charts and nothing it stands on
  // moved, it returns at once.
  void materialize_local_meta_positions();

  // ---- cache tests
  bool _local_meta_trade_ray_cache_has_chart(TradeRaysManager* manager, int chart_id, const std::string& account_key,
                                             long long ticket) const;
  bool _local_meta_trade_ray_cache_missing_tp_for_chart(TradeRaysManager* manager, int chart_id,
                                                        const std::string& account_key, long long ticket) const;

  // ---- default take-profit materialisation
  bool _local_meta_row_needs_default_tp_materialize(const std::string& account_key, const Json& row) const;
  static std::string _local_meta_default_tp_materialize_key(const std::string& account_key, long long ticket);
  // The take profit the materialisation set while the terminal has not shown
  // it yet; 0 otherwise.
  double _local_meta_materialized_default_tp_for_ticket(const std::string& account_key, long long ticket) const;
  Json _local_meta_prepare_default_tp_for_trade_ray_create(const std::string& account_key, const Json& row,
                                                           bool force_retry = false);
  void _schedule_local_meta_default_tp_materialize_retry(const std::string& account_key, long long ticket,
                                                         int delay_ms = 1200);
  void _run_local_meta_default_tp_materialize_retry(const std::string& materialize_key,
                                                    const std::string& account_key, long long ticket);

  // ---- events
  void _remember_local_meta_trade_ray_materialize_event(const std::string& account_key, const Json& row);
  void _forget_local_meta_trade_ray_materialize_event(const std::string& account_key, long long ticket);
  void _ensure_local_meta_trade_ray_materialize_events_from_rows(const std::string& account_key, const Json& rows);
  void _drain_local_meta_trade_ray_materialize_events_for_visible_charts(
      const std::optional<std::string>& account_key = std::nullopt, int delay_ms = 0);
  void _local_meta_materialize_trade_ray_event_for_chart(ChartPanel* panel,
                                                         const std::optional<std::string>& account_key = std::nullopt,
                                                         int delay_ms = 0);

  // ---- hydration, rendered check, reconcile
  void _local_meta_hydrate_trade_rays_for_chart(ChartPanel* panel,
                                                const std::optional<std::string>& account_key = std::nullopt,
                                                int delay_ms = 0, bool force_send = false);
  void _local_meta_hydrate_trade_rays_for_visible_charts(int delay_ms = 0, bool force_send = false);
  bool _local_meta_trade_rays_rendered_for_visible_charts(
      const std::optional<std::string>& account_key = std::nullopt) const;
  void _schedule_local_meta_trade_ray_reconcile();
  void _run_local_meta_trade_ray_reconcile(long long generation);

  // ---- chart-ready flush after new bars, for every account kind
  void _schedule_trade_overlay_chart_ready_flush(ChartPanel* panel, int delay_ms = 0);

  // ---- what tests and the bench read
  const Json& materialize_events() const { return events_; }
  Json materialize_attempt(const std::string& materialize_key) const;
  long long reconcile_generation() const { return reconcile_generation_; }
  int reconcile_attempt() const { return reconcile_attempt_; }
  bool reconcile_pending() const { return reconcile_pending_; }

 private:
  struct Attempt {
    bool ok = false;
    double tp = 0.0;
    qint64 updated_ms = 0;
    int retry_count = 0;
    bool inflight = false;
    // The terminal's row showed a take profit: the record writes no level any more.
    bool confirmed = false;
  };
  std::string working_key(const std::optional<std::string>& given) const;
  TradeRaysManager* rays() const;
  qint64 now_ms() const;
  bool single_shot(int delay_ms, std::function<void()> body, const char* name);
  bool guarded(const std::string& name, const std::function<void()>& step) const;
  std::vector<int> chart_ids_for(long long ticket, const std::string& account_key, const std::string& symbol,
                                 const Json& row) const;
  void finish_materialize(const std::string& materialize_key, const std::string& account_key, const Json& row,
                          double tp, bool ok, const std::string& error);
  // The row with the take profit the materialisation set, while the terminal lags.
  Json row_with_materialized_tp(const std::string& account_key, const Json& row) const;
  bool cache_matches_row(TradeRaysManager* manager, int chart_id, const std::string& account_key,
                         const Json& row) const;
  void chart_ready_flush(int chart_id, const std::string& account_key, int delay_ms);
  void set_attempt_outcome(Attempt& record, bool ok, double tp, bool confirmed);
  // The index, layout and confirmed take profits of the rows now kept.
  void index_kept_rows();
  // The take profits the terminal shows confirm their attempts.
  void confirm_shown_take_profits();
  // The materialisation key of the ticket, in a text the next call writes over.
  const std::string& attempt_key(const std::string& account_key, long long ticket) const;
  // Whether the row, found settled before, still is: its own lines fields and
  // everything the ensure pass read besides them are as they were.
  bool still_settled(long long ticket, const Json& row) const;
  // One row of an ensure pass; whether it is settled (no event was needed).
  bool ensure_row(const std::string& key, TradeRaysManager* manager, long long ticket,
                  const std::string& symbol, const Json& row, const Json& settings);
  bool needs_default_tp(const std::string& account_key, const Json& row, const Json& settings) const;
  bool has_events_for(const std::string& account_key) const;

  // What an ensure pass read besides the rows; equal contexts give equal answers.
  struct EnsureContext {
    std::string account_key;
    std::optional<unsigned long long> positions_revision;
    std::string routing;
    Json settings;
    unsigned long long attempts_revision = 0;
    bool operator==(const EnsureContext&) const = default;
  };
  EnsureContext ensure_context(const std::string& account_key) const;
  // What the rendered check read; equal stamps give equal answers.
  struct RenderedStamp {
    std::string account_key;
    unsigned long long layout_revision = 0;
    std::optional<unsigned long long> positions_revision;
    std::vector<std::tuple<int, std::string, const void*, unsigned long long>> charts;
    bool operator==(const RenderedStamp&) const = default;
  };
  std::optional<RenderedStamp> rendered_stamp(const std::string& account_key) const;
  bool rendered_on_charts(const std::string& account_key) const;

  LocalMetaTradeLinesServices s_;
  std::unique_ptr<QObject> alive_;  // single shots and answers die with it

  Json pl_list_ = Json::array();
  std::map<long long, std::size_t> pl_by_ticket_;  // into pl_list_
  std::string pl_account_key_;
  unsigned long long pl_revision_ = 1;  // moves with every change of the kept rows
  // Each kept position's ticket, symbol and whether it has an entry, and a
  // revision that moves only when they change.
  std::vector<std::tuple<long long, std::string, bool>> pl_layout_;
  unsigned long long pl_layout_revision_ = 1;
  unsigned long long attempts_revision_ = 0;

  // The rows the last ensure passes found settled (their lines fields, by
  // ticket) under the context they ran in; the kept rows' revision at which
  // every row was settled, 0 when not.
  std::optional<EnsureContext> settled_context_;
  std::map<long long, Json> settled_;
  unsigned long long all_settled_revision_ = 0;
  mutable std::optional<std::pair<RenderedStamp, bool>> rendered_memo_;

  std::map<std::string, Attempt, std::less<>> attempts_;
  // The last account's materialisation key prefix, and a key text written
  // over for each look-up: finding an attempt allocates nothing.
  mutable std::optional<std::pair<std::string, std::string>> attempt_prefix_;
  mutable std::string attempt_key_;
  // Moves whenever an attempt is added or its inflight mark changes.
  unsigned long long attempt_writes_ = 0;
  // What the last confirmation of the shown take profits saw.
  struct ConfirmStamp {
    unsigned long long rows_revision = 0;
    unsigned long long attempts_revision = 0;
    unsigned long long attempt_writes = 0;
    bool operator==(const ConfirmStamp&) const = default;
  };
  std::optional<ConfirmStamp> confirmed_at_;
  RefreshedMembers refreshed_;
  std::set<std::string> retry_pending_;
  Json events_ = Json::object();  // position uid -> event
  // The uids events_ holds: finds one without walking the object's members.
  std::set<std::string> event_uids_;

  long long reconcile_generation_ = 0;
  int reconcile_attempt_ = 0;
  bool reconcile_pending_ = false;
};

}  // namespace vantrel
