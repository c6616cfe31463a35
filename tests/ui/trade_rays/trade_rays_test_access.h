/*
 * Gives tests and the benchmark static entry points into a TradeRays manager's internal state and
 * helper methods. The class holds nothing itself: the caller passes the manager in, and changes
 * land directly in that manager's containers. Records, levels, drag states and ignore deadlines
 * are looked up by the pair of chart id and uid, while queued profit badges are grouped by chart
 * first. A typical test plants a record, drives one internal step such as a badge flush, then
 * reads the outcome back as a value or as text it can compare.
 */
#pragma once
// The trade-rays manager's inside, for its tests and benchmark.
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "application/trading_runtime/trade_rays_core.h"
#include "charting/native/chart_neighbours.h"
#include "core/json.h"
#include "ui/trade_rays/trade_rays.h"

namespace vantrel {

class TradeRaysTestAccess {
 public:
  // Returns a pointer to the manager's own record, not a copy, so a write through it changes what
  // the manager sees next.
  static Json* meta(TradeRays& rays, int chart_id, const std::string& uid) {
    return rays.meta_.find({chart_id, uid});
  }
  // The key is built from the record's own "uid", so the JSON must carry that field as a string. A
  // record already held for the same chart and uid is replaced whole, not merged.
  static void put_meta(TradeRays& rays, int chart_id, const Json& meta) {
    rays.meta_[{chart_id, meta["uid"].get<std::string>()}] = meta;
  }
  static void erase_meta(TradeRays& rays, int chart_id, const std::string& uid) {
    rays.meta_.erase({chart_id, uid});
  }
  static void ensure(TradeRays& rays, int chart_id, const std::string& uid) {
    rays._ensure_meta_math(chart_id, uid, "", "");
  }
  static std::string level_label(TradeRays& rays, int chart_id, const std::string& uid,
                                 const std::string& role, double price) {
    return rays._level_label(chart_id, uid, role, price);
  }
  static void hold(TradeRays& rays, int chart_id, const std::string& uid, qint64 ms) {
    rays._hold_new_position(chart_id, uid, ms);
  }
  static bool held(TradeRays& rays, int chart_id, const std::string& uid) {
    return rays._is_new_position_held(chart_id, uid);
  }
  // The uid comes first here, and the chart is optional, unlike in the two hold helpers above.
  static void clear_hold(TradeRays& rays, const std::string& uid, std::optional<int> chart_id) {
    rays._clear_new_position_hold(uid, chart_id);
  }
  // The chart is fixed at 1, so anything the label should depend on has to be set up for chart 1.
  static std::string pending_label(TradeRays& rays, const std::string& tag, const std::string& role,
                                   double price) {
    return rays._pending_level_label(1, tag, role, price);
  }
  static std::optional<trade_rays::Badge> entry_badge(TradeRays& rays, int chart_id, const std::string& uid) {
    return rays._entry_profit_badge(chart_id, uid);
  }
  // Tells whether at least one symbol-info lookup is in flight; it doesn't say which.
  static bool lookup_running(const TradeRays& rays) { return !rays.symbol_info_inflight_.empty(); }
  // The record must already be there, for example from put_meta, because the found pointer is
  // dereferenced directly.
  static void set_profit(TradeRays& rays, int chart_id, const std::string& uid, double profit) {
    (*rays.meta_.find({chart_id, uid}))["profit"] = profit;
  }
  // Runs both halves back to back. Call them separately to mark uids several times before one
  // flush.
  static void flush_badges(TradeRays& rays, int chart_id, const std::set<std::string>& uids) {
    queue_badges(rays, chart_id, uids);
    flush_queued_badges(rays, chart_id);
  }
  // As the positions' polls mark them between two flushes.
  static void queue_badges(TradeRays& rays, int chart_id, const std::set<std::string>& uids) {
    for (const std::string& uid : uids) rays._queue_profit_badge_uid(chart_id, uid);
  }
  static void flush_queued_badges(TradeRays& rays, int chart_id) {
    rays._flush_chart_profit_badges(chart_id, 0);
  }
  // Looks the chart up with find, so asking about a chart with nothing queued gives 0 and adds no
  // entry to the map.
  static std::size_t queued_badges(const TradeRays& rays, int chart_id) {
    const auto it = rays.profit_badge_pending_uids_.find(chart_id);
    return it == rays.profit_badge_pending_uids_.end() ? 0 : it->second.size();
  }
  // Turns the shapes into one canonical string, so a test can compare the whole set of positions
  // at once.
  static std::string positions_text(TradeRays& rays, int chart_id, const std::string& account_key) {
    return dump_canonical(charting::trade_position_shapes_payload(rays._position_shapes_payload(chart_id, account_key).shapes));
  }
  // Text of the JSON form of the updates. It is dumped the same way as badge_updates_written,
  // which starts from the typed form, so the two strings can be compared directly.
  static std::string badge_updates_text(const TradeRays& rays, int chart_id,
                                        const std::set<std::string>& uids) {
    return dump_spaced(rays._profit_badge_updates_payload(chart_id, uids));
  }
  // What a badge flush hands the chart.
  static std::size_t badge_updates(const TradeRays& rays, int chart_id, const std::set<std::string>& uids,
                                   std::vector<charting::ProfitBadgeUpdate>& out) {
    // The count returned below is the size of the vector after this call, so pass an empty one if
    // it should stand for this call alone.
    rays._profit_badge_updates(chart_id, uids, out);
    return out.size();
  }
  // What a badge flush hands the chart, as the spaced text of its payload.
  static std::string badge_updates_written(const TradeRays& rays, int chart_id,
                                           const std::set<std::string>& uids) {
    std::vector<charting::ProfitBadgeUpdate> updates;
    rays._profit_badge_updates(chart_id, uids, updates);
    return dump_spaced(charting::profit_badge_updates_payload(updates));
  }
  static const TradeRays::DragState* drag_state(const TradeRays& rays, int chart_id, const std::string& uid) {
    return rays.position_drag_state_.find({chart_id, uid});
  }
  // Hands back a copy, which stays valid when the manager later changes or drops its entry;
  // nullopt means no levels are held.
  static std::optional<TradeRays::Levels> levels(const TradeRays& rays, int chart_id,
                                                 const std::string& uid) {
    const TradeRays::Levels* held = rays.last_prices_.find({chart_id, uid});
    return held ? std::optional<TradeRays::Levels>(*held) : std::nullopt;
  }
  static void set_levels(TradeRays& rays, int chart_id, const std::string& uid, TradeRays::Levels levels) {
    rays.last_prices_[{chart_id, uid}] = levels;
  }
  static void put_drag_state(TradeRays& rays, int chart_id, const std::string& uid,
                             TradeRays::DragState state) {
    rays.position_drag_state_[{chart_id, uid}] = std::move(state);
  }
  // The deadline itself no longer counts: with 500 stored, 499 is still ignored and 500 is not. No
  // stored deadline means not ignoring.
  static bool ignoring(const TradeRays& rays, int chart_id, const std::string& uid, qint64 now_ms) {
    const qint64* until = rays.pending_ignore_until_ms_.find({chart_id, uid});
    return until && *until > now_ms;
  }
  // A chart flush or profit-badge flush is outstanding on some chart.
  static bool flush_pending(const TradeRays& rays) {
    // A chart can stay in the map with its flag set to false, so the flag is tested, not the
    // presence of an entry.
    for (const auto* marks : {&rays.chart_flush_, &rays.profit_badge_flush_})
      for (const auto& [chart, pending] : marks->pending)
        if (pending) return true;
    return false;
  }
};

}  // namespace vantrel
