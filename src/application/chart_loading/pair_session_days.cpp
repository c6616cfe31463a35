// A pair session's day-by-day older history: complete daily files first,
// then one server day at a time, written back day by day, with continuation
// hops across days that add nothing, and the D1 calendar.
#include <algorithm>
#include <map>
#include <set>

#include "application/chart_loading/coordinator.h"
#include "application/chart_loading/diagnostics.h"
#include "core/clock.h"
#include "core/result.h"
#include "storage/history_file_store.h"

namespace vantrel::chart_loading {

namespace pair_session_days_cpp {

// Limits how many times one user request may move on to an older day after days that showed
// nothing; without it a long run of such days would keep sending requests.
constexpr int kHopLimit = 5;
// The same counter serves both kinds of hop. A request with 5 hops behind it can no longer move to
// an older day, but may still ask for the rest of its current day until the count is 10.
constexpr int kSameDayHopLimit = 10;

}  // namespace pair_session_days_cpp

// The page goes first in the merge, so where both hold the same bar the base's version stays.
void PairSession::merge_under_base(const std::vector<Bar>& bars) {
  if (!bars.empty()) base_snapshot = merge_series(bars, base_snapshot);
}

// Serves a scroll to the left from the day files when they hold a page before the cursor, and
// otherwise queues a server request for the day before it. The panel's time is first turned into a
// broker-time cursor, on which both routes depend.
void PairSession::_request_lazy_phase1(int panel_idx, qint64 before_t, qint64 count,
                                       const std::string& req_id) {
  if (!subscriber_at(panel_idx) || !history_store) return;
  _show_lazy_loading(panel_idx);
  const qint64 cursor = _resolve_lazy_broker_cursor(before_t, panel_idx, req_id, "phase1-request");
  if (cursor <= 0) return;
  const qint64 target_day = HistoryFileStore::target_day_before(cursor);
  if (target_day > 0) {
    // The page size comes from the timeframe's page target, then its expected bars per day, then
    // the configured page size, and is held between 1 and 10000.
    qint64 limit = HistoryFileStore::lazy_page_bar_target(timeframe);
    if (limit <= 0) limit = HistoryFileStore::expected_count(timeframe);
    if (limit <= 0) limit = coordinator.options().lazy_page_size;
    limit = std::clamp<qint64>(limit, 1, 10000);
    std::vector<Bar> page;
    capture("day-file page", [&] {
      auto read = history_store->get_bars_before_page(full_symbol, timeframe, cursor, limit);
      if (read.ok) page = _sanitize_bars(read.data.bars);
    });
    if (!page.empty()) {
      const std::vector<Bar> shown = _phase1_limit_prepend_bars(page);
      // A stored page can be cut down to nothing by the prepend limit. The code then goes on to
      // the server instead of delivering an empty page.
      if (!shown.empty()) {
        merge_under_base(shown);
        _prepend_lazy_candles(panel_idx, shown, req_id, true);
        return;
      }
    }
  }
  LazyRequest lazy;
  lazy.req_id = req_id;
  lazy.panel_idx = panel_idx;
  lazy.before_t = before_t;
  lazy.count = std::max<qint64>(1, count > 0 ? count : coordinator.options().lazy_page_size);
  // Both cursors start equal. Continuation hops move the server's cursor back, while the display
  // cursor keeps marking where the view's bars begin.
  lazy.before_broker_open_ts = cursor;
  lazy.display_before_broker_open_ts = cursor;
  lazy.target_day_start = target_day;
  put_lazy(lazy);
  coordinator.request_lazy(*this, lazy);
}

// Handles a server page in one of three ways: several listed days, one day with a known end, or a
// day whose end is unknown. It merges what can be shown under the base, delivers it and releases
// the lazy slot, unless a continuation hop has taken over the request.
void PairSession::_on_history_before_phase1(LazyRequest request, const std::vector<Bar>& reply,
                                            const HistoryReply& payload, const std::string& id) {
  using namespace pair_session_days_cpp;
  // The day bounds in the reply take precedence over those in the request, since the server may
  // have chosen another day.
  if (payload.target_day_start > 0) request.target_day_start = payload.target_day_start;
  if (payload.target_day_end > 0) request.target_day_end = payload.target_day_end;
  const bool valid_flag = payload.server_day_valid;
  const bool payload_more = payload.has_more.value_or(false);
  const auto days = _phase1_payload_server_days(payload);
  if (days.size() > 1 && _on_history_before_phase1_multi_day(request, reply, payload, id, days)) return;
  qint64 target = request.target_day_start;
  if (history_store && target == 0)
    target = HistoryFileStore::target_day_before(request.before_broker_open_ts);
  const qint64 source_time = _phase1_server_time_sec();
  std::vector<Bar> show;
  bool has_more = false;

  if (request.target_day_end > target && target > 0) {
    const qint64 end = request.target_day_end;
    const qint64 v = request.validation_day_start;
    std::vector<Bar> day_bars = bars_in_span(reply, target, end);
    // Bars gathered by earlier hops into this same day are joined here, so the day is judged as a
    // whole.
    if (!request.partial_day_bars.empty()) day_bars = merge_series(request.partial_day_bars, day_bars);
    // A witness is a bar older than the day, which shows that the reply reaches back past the
    // day's start and its first bars are not missing. With the day starting at 1000 and v at 900,
    // a bar at 950 counts and one at 850 does not. The server's own flag is accepted as well.
    bool witness = valid_flag;
    for (const Bar& bar : reply) {
      const qint64 t = continuity_time(bar);
      if (t < target && (v <= 0 || t >= v)) witness = true;
    }
    bool day_valid = false;
    if (history_store && !day_bars.empty() && witness) {
      capture("bounded day", [&] {
        std::vector<Bar> source;
        auto written =
            history_store->write_complete_day(full_symbol, timeframe, target, day_bars, end, source_time);
        // A stored day is read back, so what is shown matches the file. A day the store declines
        // is still shown from the reply; one that was written but cannot be read back shows
        // nothing.
        if (written.ok && written.data) {
          auto stored = history_store->load_day_if_complete(full_symbol, timeframe, target);
          if (stored.ok && !stored.data.empty()) {
            day_valid = true;
            source = stored.data;
          }
        } else {
          day_valid = true;
          source = day_bars;
        }
        if (!day_valid) return;
        // The page must stop where the view's bars begin. If the resulting cursor is unknown or
        // not after the day's start, it cannot cut this day and the day's end is used instead.
        qint64 limit = _lazy_display_broker_cursor(request);
        if (limit <= 0) limit = _lookup_broker_before(request.before_t);
        limit = std::min(limit, end);
        if (limit <= 0 || limit <= target) limit = end;
        show = _phase1_limit_prepend_bars(bars_in_span(_sanitize_bars(source), target, limit));
      });
    }
    if (!show.empty()) {
      merge_under_base(show);
    } else if (!day_bars.empty() && !witness && continuity_time(day_bars.front()) > target) {
      // The reply starts inside the day and nothing proves the rest is absent, so the same day is
      // asked again from its oldest bar, carrying the bars held so far. Returning at once is right
      // because the hop has already released the slot.
      if (_continue_phase1_lazy_same_d1(request, continuity_time(day_bars.front()), day_bars, id)) return;
    } else if (day_valid) {
      // The day is good but adds nothing to the view, so the search moves back. The server's word
      // that more exists is followed first, then the D1 calendar.
      if (payload_more && _continue_phase1_lazy_api_previous(request, target, id)) return;
      if (_continue_phase1_lazy_previous_d1(request, target, id)) return;
    }
    // The server's word that more exists keeps the view asking, even after
    // a page that showed nothing.
    has_more = payload_more || (day_valid && v > 0 && witness);
    _deliver_phase1_lazy_bars(request, show, id, has_more);
    coordinator.release_lazy(*this);
    return;
  }

  if (history_store && target > 0 && !reply.empty()) {
    std::map<qint64, std::vector<Bar>> by_day;
    capture("split_by_day", [&] { by_day = HistoryFileStore::split_by_day(reply); });
    // The requested day is tried first, then older ones from newest to oldest; later days are left
    // out. For target day 10 and a reply with days 8, 9 and 11, the order is 9, 8.
    std::vector<qint64> candidates;
    if (by_day.count(target)) candidates.push_back(target);
    for (auto it = by_day.rbegin(); it != by_day.rend(); ++it) {
      if (it->first < target) candidates.push_back(it->first);
    }
    // Remembers a day that was stored whole but had nothing new to show. As the loop runs
    // backwards in time, it ends up with the oldest such day, from which the next hop starts.
    qint64 shown_complete_day = 0;
    for (qint64 day : candidates) {
      bool stop = false;
      capture("open day", [&] {
        std::vector<Bar> day_bars = _sanitize_bars(by_day[day]);
        // Leaves the lambda and not the loop, so the next candidate day is tried.
        if (day_bars.empty()) return;
        auto stored = history_store->load_day_if_complete(full_symbol, timeframe, day);
        if (stored.ok && !stored.data.empty()) day_bars = merge_series(stored.data, day_bars);
        // The day's end is not known on this path, so 0 is passed in its place.
        auto written =
            history_store->write_complete_day(full_symbol, timeframe, day, day_bars, 0, source_time);
        std::vector<Bar> candidate;
        if (written.ok && written.data) {
          auto back = history_store->load_day_if_complete(full_symbol, timeframe, day);
          if (!back.ok || back.data.empty()) return;
          candidate = _phase1_limit_prepend_bars(back.data);
          if (candidate.empty()) {
            shown_complete_day = day;
            return;
          }
        } else {
          candidate = _phase1_limit_prepend_bars(day_bars);
          if (candidate.empty()) return;
        }
        // The first day that yields bars ends the search. The target moves to that day because the
        // tests for older history below are made against it.
        show = candidate;
        target = day;
        stop = true;
      });
      if (stop) break;
    }
    if (!show.empty()) {
      merge_under_base(show);
    } else if (shown_complete_day > 0 && _continue_phase1_lazy_older(request, shown_complete_day, id)) {
      return;
    }
  }
  has_more = payload_more;
  if (!show.empty()) {
    // After a page was shown, any of three signs keeps the view asking: the reply holds bars
    // before this day, the files hold an older complete day, or the page starts after the day's
    // own start and so leaves part of it out.
    for (const Bar& bar : reply) {
      if (continuity_time(bar) < target) has_more = true;
    }
    if (!has_more && history_store) {
      capture("latest_complete_day_before", [&] {
        auto before = history_store->latest_complete_day_before(full_symbol, timeframe, target);
        if (before.ok && before.data > 0) has_more = true;
      });
    }
    if (!has_more && continuity_time(show.front()) > target) has_more = true;
  }
  _deliver_phase1_lazy_bars(request, show, id, has_more);
  coordinator.release_lazy(*this);
}

// Stores each listed day and shows them together as one page. False means that it did nothing and
// the single-day path should go on; true means that the request was answered or passed to a hop.
bool PairSession::_on_history_before_phase1_multi_day(LazyRequest& request, const std::vector<Bar>& reply,
                                                      const HistoryReply& payload, const std::string& id,
                                                      const std::vector<ServerDaySpan>& days) {
  using namespace pair_session_days_cpp;
  if (!history_store || days.size() < 2) return false;
  const qint64 source_time = _phase1_server_time_sec();
  std::vector<Bar> candidates;
  for (const ServerDaySpan& day : days) {
    std::vector<Bar> day_bars = bars_in_span(reply, day.start, day.end);
    if (day_bars.empty()) continue;
    // The reply's bars are the starting value, so a day still appears when the store throws or
    // declines the write.
    std::vector<Bar> joined = day_bars;
    capture("multi day", [&] {
      auto stored = history_store->load_day_if_complete(full_symbol, timeframe, day.start);
      if (stored.ok && !stored.data.empty()) day_bars = merge_series(stored.data, day_bars);
      joined = day_bars;
      auto written = history_store->write_complete_day(full_symbol, timeframe, day.start, day_bars, day.end,
                                                       source_time);
      if (written.ok && written.data) {
        auto back = history_store->load_day_if_complete(full_symbol, timeframe, day.start);
        if (back.ok && !back.data.empty()) joined = back.data;
      }
    });
    candidates = merge_series(candidates, joined);
  }
  qint64 cursor = request.before_broker_open_ts;
  if (cursor <= 0) cursor = _lookup_broker_before(request.before_t);
  if (cursor > 0) {
    // Bars at or after the cursor are already in the view. With no usable cursor, nothing is cut.
    candidates.erase(std::remove_if(candidates.begin(), candidates.end(),
                                    [cursor](const Bar& bar) { return continuity_time(bar) >= cursor; }),
                     candidates.end());
  }
  const std::vector<Bar> show = _phase1_limit_prepend_bars(candidates);
  merge_under_base(show);
  const bool payload_more = payload.has_more.value_or(false);
  bool has_more = payload_more;
  if (!has_more) {
    capture("latest_complete_day_before", [&] {
      // The days are sorted by start, so the first one is the oldest and the search begins before
      // it.
      auto before = history_store->latest_complete_day_before(full_symbol, timeframe, days.front().start);
      if (before.ok && before.data > 0) has_more = true;
    });
  }
  if (show.empty() && payload_more && _continue_phase1_lazy_api_previous(request, days.front().start, id)) {
    return true;
  }
  // With nothing to show, an older day in the files does not count as more; the server's flag
  // alone decides.
  if (show.empty()) has_more = payload_more;
  _deliver_phase1_lazy_bars(request, show, id, has_more);
  coordinator.release_lazy(*this);
  return true;
}

// Builds the next hop of a request under the same id and panel, so several server calls answer one
// scroll. If the view begins at 1000 and the hop asks before 800, the server cursor is 800 and the
// display cursor stays 1000. The hop count grows by one, which is what makes the limits work.
LazyRequest PairSession::continuation(const LazyRequest& request, const std::string& id,
                                      qint64 server_cursor) const {
  LazyRequest hop;
  hop.req_id = id.empty() ? request.req_id : id;
  hop.panel_idx = request.panel_idx;
  hop.before_t = request.before_t;
  hop.count = request.count > 0 ? request.count : coordinator.options().lazy_page_size;
  hop.before_broker_open_ts = server_cursor;
  hop.display_before_broker_open_ts = request.display_before_broker_open_ts > 0
                                          ? request.display_before_broker_open_ts
                                      : request.before_broker_open_ts > 0 ? request.before_broker_open_ts
                                                                          : server_cursor;
  hop.duplicate_day_hops = request.duplicate_day_hops + 1;
  return hop;
}

// The hop is stored before the slot is released and requested after that, since the running
// request still holds the slot. It is looked up again afterwards, so it is not sent if it is gone
// by then. The result is true so that callers can stop, as the hop now owns the request.
bool PairSession::queue_continuation(LazyRequest hop) {
  put_lazy(hop);
  coordinator.release_lazy(*this);
  if (const LazyRequest* stored = find_lazy(hop.req_id)) coordinator.request_lazy(*this, *stored);
  return true;
}

// Moves one day back by fixed day length, without the calendar. For a previous day starting at P
// and a day length D, it asks for bars before P + D, within P to P + D, and accepts bars from P -
// D on as witnesses.
bool PairSession::_continue_phase1_lazy_older(const LazyRequest& request, qint64 day_start,
                                              const std::string& id) {
  if (!history_store || request.duplicate_day_hops >= pair_session_days_cpp::kHopLimit) return false;
  qint64 previous = HistoryFileStore::previous_day_start(day_start);
  // When no previous day is given, plain subtraction is used, provided the result stays above
  // zero.
  if (previous <= 0 && day_start > HistoryFileStore::DAY_SECONDS)
    previous = day_start - HistoryFileStore::DAY_SECONDS;
  if (previous <= 0) return false;
  LazyRequest hop = continuation(request, id, previous + HistoryFileStore::DAY_SECONDS);
  hop.target_day_start = previous;
  hop.target_day_end = previous + HistoryFileStore::DAY_SECONDS;
  hop.validation_day_start = previous - HistoryFileStore::DAY_SECONDS;
  return queue_continuation(std::move(hop));
}

// Takes the previous day from the D1 calendar, where a day ends at the next one's start, so a day
// before a closure can be longer than the standard length. Without a fitting calendar entry it
// refuses, and the caller delivers what it has.
bool PairSession::_continue_phase1_lazy_previous_d1(const LazyRequest& request, qint64 day_start,
                                                    const std::string& id) {
  if (request.duplicate_day_hops >= pair_session_days_cpp::kHopLimit) return false;
  const auto [start, end, previous] = _phase1_d1_contract_before(day_start);
  if (start <= 0 || end <= 0) return false;
  LazyRequest hop = continuation(request, id, end);
  hop.target_day_start = start;
  hop.target_day_end = end;
  hop.validation_day_start = previous;
  return queue_continuation(std::move(hop));
}

// Sets a cursor and no day bounds, leaving it to the reply to say which day it holds.
bool PairSession::_continue_phase1_lazy_api_previous(const LazyRequest& request, qint64 day_start,
                                                     const std::string& id) {
  if (request.duplicate_day_hops >= pair_session_days_cpp::kHopLimit || day_start <= 0) return false;
  return queue_continuation(continuation(request, id, day_start));
}

// Asks for the missing early part of a day and carries along the bars already received.
bool PairSession::_continue_phase1_lazy_same_d1(const LazyRequest& request, qint64 oldest_broker_open_ts,
                                                const std::vector<Bar>& partial, const std::string& id) {
  if (request.duplicate_day_hops >= pair_session_days_cpp::kSameDayHopLimit) return false;
  // Nothing of this day can lie before its own start, so a further hop would bring no progress.
  if (oldest_broker_open_ts <= request.target_day_start) return false;
  LazyRequest hop = continuation(request, id, oldest_broker_open_ts);
  hop.target_day_start = request.target_day_start;
  hop.target_day_end = request.target_day_end;
  hop.validation_day_start = request.validation_day_start;
  hop.partial_day_bars = partial;
  return queue_continuation(std::move(hop));
}

// A foreground page goes to the panel that asked, even when empty, so the view learns whether more
// exists. A background page goes to the subscribed panels not held by a replay, and an empty one
// is dropped since no view is waiting for it.
void PairSession::_deliver_phase1_lazy_bars(const LazyRequest& request, const std::vector<Bar>& bars,
                                            const std::string& id, bool has_more) {
  if (!request.background) {
    _prepend_lazy_candles(request.panel_idx, bars, id, has_more);
    return;
  }
  if (bars.empty()) return;
  for (const Subscriber& sub : current_subscribers()) {
    if (!sub.panel || _panel_blocks_lazy_history_for_replay(sub.panel)) continue;
    capture("prepend_candles", [&] {
      if (ChartViewPort* view = sub.panel->view()) view->prepend_candles(bars, id, has_more);
    });
  }
}

// ---- D1 calendar

void PairSession::_phase1_set_d1_calendar(const std::vector<Bar>& bars) {
  // Keying by time sorts the days and drops duplicates, the last one given winning. Broker time is
  // used where present, and bars with neither time are left out.
  std::map<qint64, Bar> by_time;
  for (const Bar& bar : bars) {
    const qint64 t = bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time;
    if (t > 0) by_time[t] = bar;
  }
  phase1_d1_calendar_.clear();
  for (auto& entry : by_time) phase1_d1_calendar_.push_back(entry.second);
  phase1_d1_calendar_at_ = clock().wall_s();
}

bool PairSession::_phase1_d1_calendar_fresh() const {
  // One entry is not enough, because a day's end is read from the entry after it.
  if (phase1_d1_calendar_.size() < 2) return false;
  const double now = clock().wall_s();
  if (now <= 0) return !phase1_d1_calendar_.empty();
  // The calendar is good for 120 seconds after it was set; after that it counts as stale.
  return now - phase1_d1_calendar_at_ <= 120.0;
}

// Returns the start, the end and the previous start of the calendar day before the cursor. With
// starts 100, 200, 300, a cursor of 250 gives 200, 300, 100, and 150 gives 100, 200, 0 as there is
// no earlier day. A cursor of 100 has no day before it and gives zeros, which callers read as no
// answer.
std::tuple<qint64, qint64, qint64> PairSession::_phase1_d1_contract_before(qint64 cursor) const {
  std::set<qint64> unique;
  for (const Bar& bar : phase1_d1_calendar_) {
    const qint64 t = bar.broker_open_ts > 0 ? bar.broker_open_ts : bar.time;
    if (t > 0) unique.insert(t);
  }
  const std::vector<qint64> starts(unique.begin(), unique.end());
  if (starts.size() < 2 || cursor <= 0) return {0, 0, 0};
  int i = -1;
  for (std::size_t k = 0; k < starts.size(); ++k) {
    if (starts[k] < cursor) i = static_cast<int>(k);
  }
  if (i < 0) return {0, 0, 0};
  // The newest entry has no successor and so no known end, so the day before it is taken: with the
  // same starts, a cursor of 350 also gives 200, 300, 100.
  if (i == static_cast<int>(starts.size()) - 1) --i;
  if (i < 0) return {0, 0, 0};
  const auto at = [&](int k) { return starts[static_cast<std::size_t>(k)]; };
  return {at(i), at(i + 1), i > 0 ? at(i - 1) : 0};
}

// Parks the lazy request while the D1 bars are fetched, and resumes it in on_d1_calendar_response.
// The slot stays taken meanwhile, so failure and time-out must both release it.
void PairSession::_phase1_request_d1_calendar(const LazyRequest& request) {
  std::string id = request.req_id + ":d1:" + std::to_string(clock().wall_ms());
  // Parked before the send, so a reply that arrives during the call already finds its entry.
  pending_d1_lazy.emplace_back(id, request);
  std::string answer;
  const bool sent = capture("send_chart_handshake",
                            [&] { answer = feed.send_chart_handshake(full_symbol, "D1", 512, id); });
  if (!sent) {
    pending_d1_lazy.erase(std::remove_if(pending_d1_lazy.begin(), pending_d1_lazy.end(),
                                         [&](const auto& e) { return e.first == id; }),
                          pending_d1_lazy.end());
    take_lazy(request.req_id);
    _show_lazy_no_more(request.panel_idx, request.req_id);
    coordinator.release_lazy(*this);
    return;
  }
  // The feed may answer with an id of its own. The entry takes that id, and the timer below
  // captures it too, or neither the reply nor the time-out would find the request.
  if (!answer.empty() && answer != id) {
    for (auto& e : pending_d1_lazy) {
      if (e.first == id) e.first = answer;
    }
    id = answer;
  }
  schedule(coordinator.options().lazy_timeout_ms, [this, id] { on_d1_calendar_timeout(id); });
}

// An entry that is gone was already answered, which makes this timer a no-op. Otherwise the
// request ends with an error for the view instead of a claim that no more history exists.
void PairSession::on_d1_calendar_timeout(const std::string& id) {
  auto it = std::find_if(pending_d1_lazy.begin(), pending_d1_lazy.end(),
                         [&](const auto& e) { return e.first == id; });
  if (it == pending_d1_lazy.end()) return;
  // Copied before the erase, which would leave a reference into the list dangling.
  const LazyRequest request = it->second;
  pending_d1_lazy.erase(it);
  take_lazy(request.req_id);
  tell_view_lazy_error(request.panel_idx, request.req_id);
  _hide_lazy_overlay(request.panel_idx, request.req_id);
  coordinator.release_lazy(*this);
}

// False tells the caller that the id belongs to no calendar request. Once the entry is found the
// reply is used up here, whether or not a day request can follow from it.
bool PairSession::on_d1_calendar_response(const std::string& id, const HistoryReply& payload) {
  auto it = std::find_if(pending_d1_lazy.begin(), pending_d1_lazy.end(),
                         [&](const auto& e) { return e.first == id; });
  if (it == pending_d1_lazy.end()) return false;
  const LazyRequest request = it->second;
  pending_d1_lazy.erase(it);
  _phase1_set_d1_calendar(history_confirmed_bars(payload.bars, "dp-d1-calendar"));
  if (!_phase1_start_m1_lazy_from_calendar(request)) {
    _prepend_lazy_candles(request.panel_idx, {}, request.req_id, false);
    take_lazy(request.req_id);
    _show_lazy_no_more(request.panel_idx, request.req_id);
    coordinator.release_lazy(*this);
  }
  return true;
}

// Picks the day before the view's first bar from the calendar and serves it from the files, or
// queues it for the server. False means that there is no store, cursor or calendar day, and the
// caller then ends the request.
bool PairSession::_phase1_start_m1_lazy_from_calendar(LazyRequest request) {
  using namespace pair_session_days_cpp;
  if (!history_store) return false;
  qint64 cursor = request.display_before_broker_open_ts;
  if (cursor <= 0) {
    cursor = _resolve_lazy_broker_cursor(request.before_t, request.panel_idx, request.req_id,
                                         "phase1-d1-calendar", false);
  }
  if (cursor <= 0) return false;
  const auto [start, end, previous] = _phase1_d1_contract_before(cursor);
  if (start <= 0) return false;
  std::vector<Bar> stored;
  // Copied: clang before 16 refuses a structured binding in a lambda.
  capture("calendar day", [&, day_start = start, day_end = end] {
    auto read = history_store->load_day_if_complete(full_symbol, timeframe, day_start);
    // Cut at the cursor so that bars already in the view are not sent again, and at the day's end
    // in case the cursor lies beyond it.
    if (read.ok) stored = bars_in_span(_sanitize_bars(read.data), day_start, std::min(cursor, day_end));
  });
  if (!stored.empty() && subscriber_at(request.panel_idx)) {
    merge_under_base(stored);
    _prepend_lazy_candles(request.panel_idx, stored, request.req_id, true);
    take_lazy(request.req_id);
    coordinator.release_lazy(*this);
    return true;
  }
  request.target_day_start = start;
  request.target_day_end = end;
  request.validation_day_start = previous;
  // The server is asked for the day from its end, not from the view's edge, so that the reply can
  // be stored as a whole day. The display cursor on the next line keeps the edge for cutting the
  // page later.
  request.before_broker_open_ts = end;
  if (request.display_before_broker_open_ts <= 0) request.display_before_broker_open_ts = cursor;
  int e = HistoryFileStore::expected_count(timeframe);
  if (e <= 0) e = coordinator.options().lazy_page_size;
  // Adds half a day's bars as a margin, between 120 and 620, so that the reply can reach past the
  // day's start and supply a witness. For 1440 expected bars the sum is 2060; for 288 it is 432,
  // raised to the floor of 2000.
  request.count = std::min(10000, std::max(2000, e + std::min(620, std::max(120, e / 2))));
  put_lazy(request);
  // The slot held through the calendar fetch has to be free before the day request can take it.
  coordinator.release_lazy(*this);
  if (const LazyRequest* stored_request = find_lazy(request.req_id))
    coordinator.request_lazy(*this, *stored_request);
  return true;
}

}  // namespace vantrel::chart_loading
