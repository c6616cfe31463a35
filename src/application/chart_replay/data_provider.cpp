/*
 * Fetches missing replay bars through the feed, writes them to the Store and the day files, and
 * reports progress until the batch ends. request_missing_failures opens a batch under a new token
 * and places a request for each failure, with the cursor and count chosen by plan_replay_fetch.
 * Replies meet in on_reply, which persists the bars first and then asks for an older page or
 * settles the request. These steps share pending_, the progress counters and finished_; a batch
 * ends when pending_ runs empty or its latest timer fires.
 */
#include "application/chart_replay/data_provider.h"

#include <QMetaObject>
#include <QUuid>

#include <algorithm>
#include <optional>
#include <utility>

#include "application/chart_loading/models.h"
#include "application/chart_replay/day_files.h"
#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/history_materializer.h"
#include "application/chart_replay/ports.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "domain/bar_json.h"
#include "storage/history_file_store.h"
#include "storage/sqlite_store.h"

namespace vantrel::chart_replay {

namespace data_provider_cpp {

constexpr const char* kFetching = "Fetching replay data...";
constexpr const char* kFetchingOlder = "Fetching older replay data...";
constexpr const char* kCompleted = "Replay data check completed.";
// Bars read at a time while looking for one that carries a broker time.
constexpr qint64 kFirstReadBars = 8;
constexpr qint64 kReadBars = 512;

std::string upper_trimmed(const std::string& text) {
  return to_upper(trim(text));
}

bool reason_begins(const std::string& reason, const char* words) {
  // Searching backwards from position 0 can match only at the very start, so this is a prefix
  // test.
  return reason.rfind(words, 0) == 0;
}

// 0 stands for absent: a payload that is no object and a member that does not convert both give
// it, and callers accept only values above 0.
qint64 int_member(const Json& payload, const char* key) {
  return payload.is_object() ? to_whole_int(payload.value(key, Json())).value_or(0) : 0;
}

qint64 last_stored_time(CandleStore& store, const ReplayHistoryKey& key) {
  const auto last = store.get_last_bar_time(key.symbol, key.timeframe);
  return last.ok && last.data ? *last.data : 0;
}

// The oldest stored time, found by halving toward it from a known bar with
// one-bar reads (probes on the timeframe's grid) so a long series is never
// read whole; 0 for none.
qint64 first_stored_time(CandleStore& store, const ReplayHistoryKey& key, qint64 last, qint64 bar_seconds) {
  if (last <= 0) return 0;
  qint64 lo = 1, found = last;  // no bar before lo; a bar at found
  while (lo < found) {
    // The + 1 rounds the midpoint up, so it always lies above lo. Without it, lo = 7 and found = 8
    // with one-second bars would probe 7 again and again.
    const qint64 half = lo + (found - lo + 1) / 2;
    // Rounds up to a multiple of the bar length, but not past found: half = 1000 with 300-second
    // bars probes 1200.
    const qint64 mid = std::min(found, (half + bar_seconds - 1) / bar_seconds * bar_seconds);
    const Result<BarPage> page = store.get_bars_before_page(key.symbol, key.timeframe, mid, 1);
    if (!page.ok) return 0;
    // An empty page means no bar lies before mid, so lo can rise to it. A hit moves found down to
    // a bar that exists, and without more behind it that bar is the oldest.
    if (page.data.bars.empty() || page.data.bars.back().time <= 0) {
      lo = mid;
    } else {
      found = page.data.bars.back().time;
      if (!page.data.has_more) break;
    }
  }
  return found;
}

// The first bar at or after `from` that carries a broker time, up to the
// newest bar; windows grow from a few bars, as the first usually has one.
std::optional<Bar> first_broker_bar_from(CandleStore& store, const ReplayHistoryKey& key, qint64 from,
                                         qint64 last, qint64 bar_seconds) {
  qint64 bars = kFirstReadBars;
  for (qint64 at = std::max<qint64>(1, from); at > 0 && at <= last;) {
    const qint64 until = at + bar_seconds * bars;
    const Result<std::vector<Bar>> rows = store.get_bars_range(key.symbol, key.timeframe, at, until);
    if (!rows.ok) return std::nullopt;
    for (const Bar& bar : rows.data)
      if (bar.broker_open_ts > 0 && bar.time > 0) return bar;
    at = until;
    // Windows run 8, 32, 128 and then 512 bars, each starting where the one before ended.
    bars = std::min(bars * 4, kReadBars);
  }
  return std::nullopt;
}

// The newest bar's broker time among those that carry one, 0 for none.
qint64 newest_broker_time(CandleStore& store, const ReplayHistoryKey& key, qint64 last) {
  // The cursor starts at last + 1 so that the bar at last itself falls before it.
  for (qint64 before = last + 1; before > 0;) {
    const Result<BarPage> page = store.get_bars_before_page(key.symbol, key.timeframe, before, kReadBars);
    if (!page.ok || page.data.bars.empty()) return 0;
    for (auto it = page.data.bars.rbegin(); it != page.data.bars.rend(); ++it)
      if (it->broker_open_ts > 0) return it->broker_open_ts;
    if (!page.data.has_more) return 0;
    // The front is the oldest bar of the page, so the next read continues behind it.
    before = page.data.bars.front().time;
  }
  return 0;
}

// Finds the newest stored time, halves down to the oldest, then walks up to the first bar with a
// broker time. An empty Store gives 0 at the first step, and the later steps then find nothing.
qint64 oldest_broker_time(CandleStore& store, const ReplayHistoryKey& key, qint64 bar_seconds) {
  const qint64 last = last_stored_time(store, key);
  const std::optional<Bar> bar =
      first_broker_bar_from(store, key, first_stored_time(store, key, last, bar_seconds), last, bar_seconds);
  return bar ? bar->broker_open_ts : 0;
}

}  // namespace data_provider_cpp

namespace dp = data_provider_cpp;

int replay_provider_context_count(const ReplayParticipant& participant) {
  const int visible = participant.view ? participant.view->default_visible_candles().value_or(0) : 0;
  int margin = participant.view ? participant.view->default_right_margin_bars().value_or(0) : 0;
  if (margin == 0) margin = 20;
  // A margin that is 0 or absent became 20 above, so 200 visible candles give 200 + 20 + 80 = 300.
  // The result stays within 300 to 1000.
  return std::max(300, std::min(1000, visible + margin + 80));
}

// Turns a failure into needs, a bar count and a cursor, from the leading words of its reason and
// its local times. It may read the Store but sends nothing; without a Store no bridge is looked
// for.
ReplayFetchPlan plan_replay_fetch(CandleStore* store, const ReplayFailure& failure, qint64 batch_start) {
  ReplayFetchPlan plan;
  const qint64 t = std::max<qint64>(1, replay_seconds(failure.participant.timeframe_seconds));
  const qint64 s = failure.start_time > 0 ? failure.start_time : batch_start;
  const qint64 h = failure.horizon_time > 0 ? failure.horizon_time : s;
  const qint64 first = failure.local_first_time, last = failure.local_last_time;
  const std::string reason = to_lower(trim(failure.reason));
  const ReplayHistoryKey key = replay_history_key(failure.participant);

  // request_missing passes both local times as 0, so its failures count as having no local bars
  // whatever their reason says.
  plan.needs_utc_cursor = dp::reason_begins(reason, "no local candles") || (first <= 0 && last <= 0);
  plan.needs_older = dp::reason_begins(reason, "missing start") ||
                     dp::reason_begins(reason, "missing replay context") || (s > 0 && first > 0 && first > s);
  qint64 bridge_broker = 0;
  if (store && s > 0 && dp::reason_begins(reason, "missing candles after start")) {
    const std::optional<Bar> bar =
        dp::first_broker_bar_from(*store, key, s + 1, dp::last_stored_time(*store, key), t);
    // A stored bar beyond the tolerance marks the far edge of a hole after the start, which can be
    // filled by paging back from it. With t = 300 and s = 6000 the bar must be later than 6600.
    if (bar && bar->time > s + std::max<qint64>(2 * t, 60)) {
      plan.needs_bridge = true;
      plan.bridge_time = bar->time;
      bridge_broker = bar->broker_open_ts;
    }
  }

  // The left edge of the wanted stretch: the start less the context bars, not below 0.
  const qint64 left = std::max<qint64>(0, s - t * replay_provider_context_count(failure.participant));
  qint64 span = 300 * t;
  if (plan.needs_utc_cursor)
    span = std::max(300 * t, std::max(h, s + t) - left);
  else if (plan.needs_older && first > 0)
    span = std::max<qint64>(0, first - left);
  else if (plan.needs_bridge)
    span = std::max<qint64>(0, plan.bridge_time - left);
  else if (h > last && last > 0)
    span = h - last;
  // With t = 60, s = 100000, 300 context bars and h = 130000, the left edge is 82000. A fetch that
  // needs the UTC cursor then spans 48000 seconds, or 800 bars, and asks for 850. The limits are
  // 300 and 5000.
  plan.count = int(std::clamp<qint64>(span / t + 50, 300, 5000));

  // The cursor is a broker time, not UTC, because place hands it to request_history_before_broker.
  // Older bars come before a bridge when both are needed, and a cursor of 0 sends place to another
  // route.
  if (plan.needs_older)
    plan.older_cursor = store ? dp::oldest_broker_time(*store, key, t) : 0;
  else if (plan.needs_bridge)
    plan.older_cursor = bridge_broker;
  return plan;
}

// True when the Store has a bar at or before the left edge of the context and another at or
// shortly after the start. A failed read counts as not local, so request_older_page goes on
// asking.
bool replay_context_local(CandleStore* store, const ReplayParticipant& participant, qint64 start_time) {
  if (start_time <= 0) return true;
  if (!store) return false;
  const qint64 t = std::max<qint64>(1, replay_seconds(participant.timeframe_seconds));
  qint64 threshold = std::max<qint64>(0, start_time - t * replay_provider_context_count(participant));
  // When the context would reach back to time 0, a bar at or before the start itself is enough.
  if (threshold == 0) threshold = start_time;
  const qint64 near = start_time + std::max<qint64>(2 * t, 60);
  const ReplayHistoryKey key = replay_history_key(participant);
  const Result<BarPage> before = store->get_bars_before_page(key.symbol, key.timeframe, threshold + 1, 1);
  if (!before.ok || before.data.bars.empty() || before.data.bars.back().time <= 0) return false;
  const Result<std::vector<Bar>> at_start =
      store->get_bars_range(key.symbol, key.timeframe, start_time, near + 1);
  return at_start.ok && !at_start.data.empty();
}

ReplayDataProvider::ReplayDataProvider(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  scheduler_ = options_.scheduler ? options_.scheduler : &qt_scheduler();
  ReplayHistoryFeed* feed = options_.feed;
  // Without a feed nothing is connected; request_missing_failures then places nothing and still
  // reports completion.
  if (!feed) return;
  using S = const std::string&;
  (void)capture("ReplayDataProvider connect history_batch", [&] {
    return feed->connect_history_batch(this, [this](S symbol, S timeframe, const Json& reply) {
      (void)capture("ReplayDataProvider.on_history_batch",
                    [&] { on_history_batch(symbol, timeframe, reply); });
    });
  });
  (void)capture("ReplayDataProvider connect history_before", [&] {
    return feed->connect_history_before(this, [this](S symbol, S timeframe, const Json& reply) {
      (void)capture("ReplayDataProvider.on_history_before",
                    [&] { on_history_before(symbol, timeframe, reply); });
    });
  });
  (void)capture("ReplayDataProvider connect bars_snapshot", [&] {
    return feed->connect_bars_snapshot(this, [this](S symbol, S timeframe, const Json& bars) {
      (void)capture("ReplayDataProvider.on_bars_snapshot",
                    [&] { on_bars_snapshot(symbol, timeframe, bars); });
    });
  });
  (void)capture("ReplayDataProvider connect snapshot_failed", [&] {
    return feed->connect_snapshot_failed(this, [this](S symbol, S timeframe, S message) {
      (void)capture("ReplayDataProvider.on_snapshot_failed",
                    [&] { on_snapshot_failed(symbol, timeframe, message); });
    });
  });
}

// ---- batches

std::string ReplayDataProvider::request_missing_failures(const std::vector<ReplayFailure>& failures,
                                                         qint64 start_time, int timeout_ms) {
  // Starting a batch abandons the one before it: with its entries gone, late replies no longer
  // match an id and are ignored.
  pending_.clear();
  token_ = QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
  progress_total_ = progress_done_ = 0;
  timeout_ms_ = timeout_ms == 0 ? DEFAULT_TIMEOUT_MS : timeout_ms;
  finished_ = false;
  ++timeout_generation_;  // the last batch's timer no longer counts

  if (options_.feed) {
    // While this is set, finish_if_done and emit_progress do nothing. Otherwise a reply given
    // inside the first call could empty pending_ and end the batch before the second failure is
    // placed.
    placing_ = true;
    for (std::size_t n = 0; n < failures.size(); ++n) {
      const ReplayFailure& failure = failures[n];
      // One id per failure: a chart and its companion share a panel index.
      const std::string id =
          "replay_" + token_ + "_" + std::to_string(failure.participant.panel_idx) + "_" + std::to_string(n);
      (void)capture("ReplayDataProvider request", [&] { place(failure, id, start_time); });
    }
    placing_ = false;
  }
  // Reached with no feed, no failures, or when each request was turned down or answered during its
  // own call.
  if (pending_.empty()) {
    report_later();
    return token_;
  }
  emit_progress(current_progress(), dp::kFetching);
  arm_timeout();
  return token_;
}

std::string ReplayDataProvider::request_missing(const std::vector<ReplayParticipant>& participants,
                                                qint64 start_time, int timeout_ms) {
  std::vector<ReplayFailure> failures;
  failures.reserve(participants.size());
  for (const ReplayParticipant& p : participants)
    failures.push_back(ReplayFailure{p, "missing data", start_time, 0, 0, 0});
  return request_missing_failures(failures, start_time, timeout_ms);
}

// Tries history before a broker time or, without such a cursor, before a UTC time, and falls back
// to a chart sync. A route that declines is forgotten before the next is recorded, while a call
// that fails ends the attempts for this failure.
void ReplayDataProvider::place(const ReplayFailure& failure, const std::string& request_id,
                               qint64 batch_start) {
  const ReplayFetchPlan plan = plan_replay_fetch(options_.store, failure, batch_start);
  const ReplayHistoryKey key = replay_history_key(failure.participant);
  const qint64 t = std::max<qint64>(1, replay_seconds(failure.participant.timeframe_seconds));
  const qint64 s = failure.start_time > 0 ? failure.start_time : batch_start;
  const qint64 h = failure.horizon_time > 0 ? failure.horizon_time : s;
  ReplayHistoryFeed& feed = *options_.feed;

  // Recorded before each call: a request the feed rejects is answered inside it.
  const auto record = [&](bool older, qint64 cursor) {
    PendingFetch fetch{request_id, failure.participant, s, failure.horizon_time, plan.count, older,
                       {},         older ? 1 : 0};
    // The first cursor counts as seen, so a reply that names it again cannot ask for the same page
    // twice.
    if (cursor > 0) fetch.seen_cursors.insert(cursor);
    pending_[request_id] = std::move(fetch);
    ++progress_total_;
  };
  const auto forget = [&] {
    // The total shrinks only if the entry is still there; a reply inside the call may have settled
    // it already and counted it as done.
    if (pending_.erase(request_id)) --progress_total_;
  };
  const auto answered_as = [&](const std::string& answered) {
    if (answered.empty() || answered == request_id) return;
    // Replies are matched by id, so when the feed answers with an id of its own the entry moves to
    // that key. If a reply inside the call already settled the request, there is nothing to move.
    if (auto node = pending_.extract(request_id)) {
      node.key() = answered;
      node.mapped().request_id = answered;
      pending_.insert(std::move(node));
    }
  };

  if (plan.older_cursor > 0 && feed.offers_history_before_broker()) {
    record(true, plan.older_cursor);
    const Result<bool> sent = capture("ReplayDataProvider history before broker", [&] {
      return feed.request_history_before_broker(key.symbol, key.timeframe, plan.older_cursor, plan.count,
                                                request_id, REQUEST_TAG);
    });
    if (sent.ok && sent.data) return;
    forget();
    if (!sent.ok) return;
  } else if (plan.older_cursor <= 0 && plan.needs_utc_cursor && feed.offers_history_before_utc()) {
    // One bar, or at least 60 seconds, past the later of horizon and start, so a bar at the
    // horizon lies before the cursor: h = 9000 with t = 300 gives 9300.
    const qint64 utc = std::max(h, s) + std::max<qint64>(t, 60);
    if (utc > 0) {
      record(true, 0);
      const Result<std::optional<std::string>> answer = capture("ReplayDataProvider history before utc", [&] {
        return feed.request_history_before_utc(key.symbol, key.timeframe, utc, plan.count, request_id,
                                               REQUEST_TAG);
      });
      const std::string answered = answer.ok && answer.data ? *answer.data : std::string();
      if (!answered.empty()) return answered_as(answered);
      forget();
      if (!answer.ok) return;
    }
  }

  // The newest broker time lets the sync continue from what is stored; when there is none, the
  // sync goes by the batch start instead.
  const qint64 last_broker =
      options_.store
          ? dp::newest_broker_time(*options_.store, key, dp::last_stored_time(*options_.store, key))
          : 0;
  std::optional<std::string> answer;
  record(false, 0);
  const bool asked = capture("ReplayDataProvider chart sync", [&] {
    if (last_broker > 0 && feed.offers_chart_sync_broker())
      answer = feed.request_chart_sync_broker(key.symbol, key.timeframe, last_broker, plan.count, request_id);
    else if (feed.offers_chart_sync())
      answer = feed.request_chart_sync(key.symbol, key.timeframe, batch_start, REQUEST_TAG, request_id, true,
                                       batch_start);
  });
  // No answer drops the request, whereas an empty answer means it was taken under our own id.
  if (!asked || !answer) return forget();
  answered_as(answer->empty() ? request_id : *answer);
}

// ---- replies

void ReplayDataProvider::on_history_batch(const std::string& symbol, const std::string& timeframe,
                                          const Json& reply) {
  on_reply(symbol, timeframe, reply, false);
}

void ReplayDataProvider::on_history_before(const std::string& symbol, const std::string& timeframe,
                                           const Json& reply) {
  on_reply(symbol, timeframe, reply, true);
}

void ReplayDataProvider::on_reply(const std::string& symbol, const std::string& timeframe,
                                  const Json& payload, bool older_reply) {
  if (!payload.is_object()) return;
  const chart_loading::HistoryReply reply = chart_loading::HistoryReply::from_json(payload);
  // Replies for other requesters or an abandoned batch carry an id that is not pending, and
  // nothing of theirs is stored here.
  if (reply.request_id.empty() || !pending_.count(reply.request_id)) return;
  const std::string id = reply.request_id;
  const ReplayHistoryKey key = replay_history_key(pending_.at(id).participant);
  // Persisting comes before the paging decision, because request_older_page looks in the Store for
  // context that these very bars may complete.
  persist(trim(symbol).empty() ? key.symbol : symbol, trim(timeframe).empty() ? key.timeframe : timeframe,
          reply.bars, &reply, dp::int_member(payload, "current_day_start"));

  // Looked up anew, since persist calls out to the sanitizer and the stores and the entry may be
  // gone afterwards.
  const auto it = pending_.find(id);
  if (it == pending_.end()) return;
  // A history_before reply leads to another page only if its request was itself an older one; a
  // history_batch reply may always do so.
  const bool paged =
      (!older_reply || it->second.older) && request_older_page(it->second, payload, reply.bars);
  // The reply counts as done in both cases, while a further page has raised the total: a single
  // request that asks for one page goes from 0 of 1 to 1 of 2, or 50 percent.
  count_done();
  if (paged) {
    // A page rejected inside the call has settled the request, or the batch.
    if (!pending_.count(id) || finished_) return;
    emit_progress(current_progress(), dp::kFetchingOlder);
    // Each page restarts the time-out, so it limits the wait for the next reply and not the length
    // of the batch.
    arm_timeout();
    return;
  }
  pending_.erase(id);
  emit_progress(current_progress(), dp::kFetching);
  finish_if_done();
}

// Asks for the bars before this reply under the same id and returns true only if the feed took the
// request. It stops when the reply has no more, the context is local, or no new cursor can be
// found.
bool ReplayDataProvider::request_older_page(PendingFetch& fetch, const Json& payload,
                                            const std::vector<Bar>& bars) {
  if (!truthy(payload.value("has_more", Json()))) return false;
  if (replay_context_local(options_.store, fetch.participant, fetch.start_time)) return false;
  qint64 cursor = 0;
  // The order is a preference: the first member above 0 wins, and the smallest broker time among
  // the bars is used only when none of them has a value.
  for (const char* key : {"next_cursor", "oldest_broker_open_ts", "target_day_start"})
    if (const qint64 value = dp::int_member(payload, key); value > 0) {
      cursor = value;
      break;
    }
  if (cursor <= 0)
    for (const Bar& bar : bars)
      if (bar.broker_open_ts > 0 && (cursor == 0 || bar.broker_open_ts < cursor)) cursor = bar.broker_open_ts;
  // Refusing a cursor already used ends the paging when a feed keeps returning the same one.
  if (cursor <= 0 || fetch.seen_cursors.count(cursor)) return false;
  if (!options_.feed || !options_.feed->offers_history_before_broker()) return false;

  // The id and key are copied because a reply inside the call may erase the entry that fetch
  // refers to.
  const std::string id = fetch.request_id;
  const ReplayHistoryKey key = replay_history_key(fetch.participant);
  const int count = fetch.request_count == 0 ? 2000 : std::max(1, fetch.request_count);
  const bool was_older = fetch.older;
  // Counted before the call, so a reply given inside it finds the page asked.
  fetch.older = true;
  fetch.seen_cursors.insert(cursor);
  ++fetch.page_count;
  ++progress_total_;
  const Result<bool> sent = capture("ReplayDataProvider older page", [&] {
    return options_.feed->request_history_before_broker(key.symbol, key.timeframe, cursor, count, id,
                                                        REQUEST_TAG);
  });
  if (sent.ok && sent.data) return true;
  --progress_total_;
  // The refused page is taken back through a new lookup, as fetch may no longer be valid after the
  // call.
  if (const auto again = pending_.find(id); again != pending_.end()) {
    again->second.older = was_older;
    again->second.seen_cursors.erase(cursor);
    --again->second.page_count;
  }
  return false;
}

void ReplayDataProvider::on_bars_snapshot(const std::string& symbol, const std::string& timeframe,
                                          const Json& bars) {
  // A snapshot comes without a request id, so its bars are stored but no pending request is
  // settled by it.
  persist(symbol, timeframe, bars_from_json(bars), nullptr, 0);
}

void ReplayDataProvider::on_snapshot_failed(const std::string& symbol, const std::string& timeframe,
                                            const std::string& message) {
  (void)message;
  ReplayHistoryKey pair{dp::upper_trimmed(symbol), dp::upper_trimmed(timeframe)};
  if (pair.timeframe.empty()) pair.timeframe = "M1";
  // The failure names only a symbol and timeframe, so every pending request for that pair ends,
  // including several charts on the same one.
  const std::size_t dropped = std::erase_if(
      pending_, [&](const auto& item) { return replay_history_key(item.second.participant) == pair; });
  // A failure of no request of ours ends nothing.
  if (dropped == 0) return;
  // Each dropped request counts as done; otherwise progress would stay short of the total.
  for (std::size_t i = 0; i < dropped; ++i) count_done();
  emit_progress(current_progress(), dp::kFetching);
  finish_if_done();
}

void ReplayDataProvider::persist(const std::string& symbol, const std::string& timeframe,
                                 std::vector<Bar> bars, const chart_loading::HistoryReply* reply,
                                 qint64 current_day_start) {
  if (bars.empty()) return;
  if (options_.sanitizer) {
    const std::string received_tf = trim(timeframe).empty() ? std::string("M1") : timeframe;
    Result<std::vector<Bar>> clean = capture("ReplayDataProvider sanitizer",
                                             [&] { return options_.sanitizer(symbol, received_tf, bars); });
    // When the sanitizer fails, the bars go on as they were received.
    if (clean.ok) bars = std::move(clean.data);
  }
  const std::string sym = dp::upper_trimmed(symbol);
  std::string tf = dp::upper_trimmed(timeframe);
  if (tf.empty()) tf = "M1";
  if (bars.empty() || sym.empty()) return;
  // The outcome of this write is not examined, so the day files below are written even if it
  // fails.
  if (options_.store)
    (void)capture("ReplayDataProvider upsert_bars",
                  [&] { return options_.store->upsert_bars(sym, tf, bars); });
  if (!options_.history_store) return;
  HistoryFileStore& days = *options_.history_store;
  // Days listed in the reply come first. The missing-day path runs only if that writes nothing it
  // can report, or for a snapshot, which has no reply.
  if (reply && write_listed_replay_days(days, sym, tf, bars, *reply)) return;
  const qint64 current =
      current_day_start > 0 ? current_day_start : HistoryFileStore::latest_day_start(bars, 0);
  (void)write_missing_replay_days(days, sym, tf, bars, current);
}

// ---- completion, time-out and progress

void ReplayDataProvider::count_done() {
  // Capped at the total, and at 1 for an empty batch, so extra counts cannot carry progress past
  // 100 percent.
  progress_done_ = std::min(progress_done_ + 1, std::max(1, progress_total_));
}

void ReplayDataProvider::finish_if_done() {
  if (placing_ || finished_ || !pending_.empty()) return;
  finish();
}

void ReplayDataProvider::finish() {
  // Set before the signals go out: from here emit_progress lets only 100 through, and
  // finish_if_done cannot end the batch a second time.
  finished_ = true;
  pending_.clear();
  ++timeout_generation_;  // the timer stops with the batch
  emit_progress(100, dp::kCompleted);
  const QString token = QString::fromStdString(token_);
  (void)capture("ReplayDataProvider.fetches_finished", [&] { emit fetches_finished(token); });
}

// A batch with nothing outstanding still ends after its caller holds the token.
void ReplayDataProvider::report_later() {
  QMetaObject::invokeMethod(
      this,
      [this, token = token_] {
        // The token test keeps this queued call from ending a batch that was started in the
        // meantime.
        if (token == token_ && !finished_) finish();
      },
      Qt::QueuedConnection);
}

void ReplayDataProvider::arm_timeout() {
  // Only the newest timer counts: one armed as generation 4 does nothing once generation 5 exists.
  const qint64 generation = ++timeout_generation_;
  scheduler_->single_shot(std::max(0, timeout_ms_), this,
                          [this, token = token_, generation] { on_timeout(token, generation); });
}

void ReplayDataProvider::on_timeout(const std::string& token, qint64 generation) {
  if (token != token_ || generation != timeout_generation_ || pending_.empty()) return;
  // The batch ends with whatever has arrived, and finish drops the requests still open.
  finish();
}

int ReplayDataProvider::current_progress() const {
  // At least 1, so an empty batch does not divide by zero; 3 done of 4 gives 75.
  const int total = std::max(1, progress_total_);
  return std::clamp(progress_done_, 0, total) * 100 / total;
}

void ReplayDataProvider::emit_progress(int value, const std::string& message) {
  // A reply inside a request call is counted; the batch reports once placed.
  if (placing_ || (finished_ && value < 100)) return;
  const int clamped = std::clamp(value, 0, 100);
  const QString text = QString::fromStdString(message.empty() ? std::string(dp::kFetching) : message);
  (void)capture("ReplayDataProvider.fetch_progress_changed",
                [&] { emit fetch_progress_changed(clamped, text); });
}

}  // namespace vantrel::chart_replay
