/*
 * Brings the stored bars behind a replay up to the window it needs, first from the daily history
 * files and then with older pages asked of the chart feed. A run builds one requirement per symbol
 * and timeframe, hydrates them, and places a feed request where coverage still falls short. A
 * reply is stored, hydrated and measured again, and then settles its request, asks an older page
 * under the same id or records a failure. Once nothing is pending the result is rebuilt from the
 * Store; it is signalled unless the run ended inside the starting call, which then returns an
 * empty token. The pending, completed and failed sets carry the run's state, and a new run starts
 * by cancelling the last.
 */
#include "application/chart_replay/history_materializer.h"

#include <QUuid>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "application/chart_loading/models.h"
#include "application/chart_replay/day_files.h"
#include "application/chart_replay/history_feed.h"
#include "application/chart_replay/hydration_memo.h"
#include "application/chart_replay/ports.h"
#include "core/result.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "infrastructure/storage/candle_write_repository.h"
#include "storage/candle_changed_rows.h"
#include "storage/history_file_store.h"
#include "storage/sqlite_store.h"

namespace vantrel::chart_replay {

namespace history_materializer_cpp {

constexpr const char* kMaterializing = "Materializing replay history...";
constexpr const char* kFetchingOlder = "Fetching older replay history...";
constexpr const char* kMaterialized = "Replay history materialized.";
// Caps one hydrate walk at 64 pages. A walk still short of its floor by then ends there, and the
// coverage check decides what is asked of the feed.
constexpr int kDayFilePages = 64;
constexpr int kDayFilePageBars = 5000;
// Both in seconds: the search for a broker offset runs from a week before the replay start to a
// day after the horizon.
constexpr qint64 kOffsetLookBack = 604'800;
constexpr qint64 kOffsetLookAhead = 86'400;
// Bars read at a time while looking for one that carries a broker time.
constexpr qint64 kOffsetReadBars = 1000;

std::string upper_trimmed(const std::string& text) {
  return to_upper(trim(text));
}

// A missing member or one that is not a whole number reads as 0, which request_older_page skips as
// "no cursor given".
qint64 int_member(const Json& payload, const char* key) {
  return to_whole_int(payload.value(key, Json())).value_or(0);
}

// The smallest positive broker-or-time, else 0.
qint64 oldest_order_time(const std::vector<Bar>& bars) {
  // 0 doubles as "none yet", so times of 0, 500 and 300 give 300. Callers take a 0 result as the
  // end of the walk.
  qint64 oldest = 0;
  for (const Bar& bar : bars) {
    const qint64 t = order_time(bar);
    if (t > 0 && (oldest == 0 || t < oldest)) oldest = t;
  }
  return oldest;
}

// The sanitiser's bars, else the bars as given (and `failed` set).
std::vector<Bar> sanitized(const ReplayHistoryMaterializer::BarSanitizer& sanitizer,
                           const std::string& symbol, const std::string& timeframe, std::vector<Bar> bars,
                           bool* failed = nullptr) {
  // `failed` is written only past this return, so the caller sets it to false beforehand.
  if (bars.empty() || !sanitizer) return bars;
  Result<std::vector<Bar>> clean =
      capture("ReplayHistoryMaterializer sanitizer", [&] { return sanitizer(symbol, timeframe, bars); });
  if (failed) *failed = !clean.ok;
  return clean.ok ? std::move(clean.data) : bars;
}

// The Store writes a walk over the day-file pages made itself.
struct Tally {
  qint64 writes = 0;  // calls that changed rows
  qint64 rows = 0;
  // One failed write is enough for hydrate to keep no pages of the walk in the memo.
  bool failed = false;
};

using DayPageRead = Result<HistoryFileStore::DayPage>;

// The day-file page before the cursor. Touches only the daily history
// files (safe from any thread), so the next page can be read while this one
// is written.
DayPageRead read_page(HistoryFileStore& days, const ReplayHistoryKey& key, qint64 cursor) {
  return capture("ReplayHistoryMaterializer day page",
                 [&] { return days.read_day_page(key.symbol, key.timeframe, cursor, kDayFilePageBars); });
}

using StoredRead = std::future<std::unique_ptr<StoredCandleRead>>;

// A day-file page and the Store's rows of its bar times, read beside the
// caller. The write of the page takes that read only if nothing was
// committed to the file since and it covers the times left after the
// sanitiser; else the write reads them again (see upsert_changed_bars).
struct PageRead {
  DayPageRead read;
  StoredRead stored;
};

// Spans the page's earliest to latest positive time, so one range read serves all its bars. An
// invalid future means nothing was read ahead, and the write then looks the rows up itself.
StoredRead read_stored(const StoredCandleReads* reads, const ReplayHistoryKey& key, const std::vector<Bar>& bars) {
  if (!reads) return {};
  qint64 first = 0;
  qint64 last = 0;
  for (const Bar& bar : bars) {
    if (bar.time <= 0) continue;
    // A `first` of 0 means no bar taken yet; a plain min would stay at 0.
    first = first ? std::min(first, bar.time) : bar.time;
    last = std::max(last, bar.time);
  }
  if (last <= 0) return {};
  try {
    // The async policy forces a real thread; a deferred read would only run when the writer asks
    // for it. The key is copied, but `reads` must outlive the future, whose destructor waits for
    // the read to end.
    return std::async(std::launch::async,
                      [reads, key, first, last] { return reads->read(key.symbol, key.timeframe, first, last); });
  } catch (const std::system_error&) {
    return {};  // without a thread to spare the write reads the rows itself
  }
}

// The page has to come first, since its bar times give the range of the Store read. A failed page
// carries no Store read.
PageRead read_page_and_stored(HistoryFileStore& days, const StoredCandleReads* reads, const ReplayHistoryKey& key,
                              qint64 cursor) {
  PageRead page{read_page(days, key, cursor), {}};
  if (page.read.ok) page.stored = read_stored(reads, key, page.read.data.page.bars);
  return page;
}

// The walk's pages from one on, read on a thread of its own a few pages
// ahead of the writes: which page follows which comes from the reads alone,
// so the reader walks as the writer will, and the Store's rows of each page
// are read while the next page is. The writer takes the pages in order.
class PageReader {
 public:
  // Whether the walk goes on to the page at `next` after page i (with `more` pages before it).
  using GoesOn = std::function<bool(std::size_t i, qint64 next, bool more, const std::set<qint64>& used)>;

  // The thread starts in the body, when the queue, mutex and flags it uses are already built. It
  // gets a `used` set of its own, so the writer's set is not shared between threads.
  PageReader(HistoryFileStore& days, const StoredCandleReads* stored, ReplayHistoryKey key, std::size_t first,
             qint64 cursor, std::set<qint64> used, GoesOn goes_on)
      : days_(days), stored_(stored), key_(std::move(key)), goes_on_(std::move(goes_on)) {
    thread_ = std::thread([this, first, cursor, used = std::move(used)]() mutable { run(first, cursor, used); });
  }
  ~PageReader() {
    {
      // Set under the mutex so that a reader between testing its condition and going to sleep
      // cannot miss the stop. The join then waits for a page read already under way.
      const std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  PageReader(const PageReader&) = delete;
  PageReader& operator=(const PageReader&) = delete;

  // The page at the cursor when it is the next one read; nothing once the walks part.
  std::optional<PageRead> take(qint64 cursor) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Also wakes when the reader has ended, as an empty queue would otherwise be waited on for
    // good. Pages already queued are still handed out after that.
    changed_.wait(lock, [&] { return !ready_.empty() || done_; });
    // A front page at another cursor means the writer's walk took a different turn. The reader is
    // told to stop and hydrate reads the page itself.
    if (ready_.empty() || ready_.front().first != cursor) {
      stop_ = true;
      changed_.notify_all();
      return std::nullopt;
    }
    PageRead page = std::move(ready_.front().second);
    ready_.pop_front();
    // Taking a page frees a slot for a reader waiting on a full queue.
    changed_.notify_all();
    return page;
  }

 private:
  // Pages read and not yet taken, at most: each holds a page of bars and its stored rows.
  static constexpr std::size_t kAhead = 3;

  // Repeats hydrate's walk without the writes. It owns `used` alone and holds the mutex only
  // around the queue and the flags.
  void run(std::size_t i, qint64 cursor, std::set<qint64>& used) {
    try {
      while (true) {
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return stop_ || ready_.size() < kAhead; });
          if (stop_) break;
        }
        // Read without the lock, so the writer can take finished pages meanwhile.
        PageRead page = read_page_and_stored(days_, stored_, key_, cursor);
        const bool read = page.read.ok && !page.read.data.page.bars.empty();
        // Worked out before the page is moved into the queue, because from then on it belongs to
        // the writer.
        const qint64 next = read ? oldest_order_time(page.read.data.page.bars) : 0;
        const bool more = read && page.read.data.page.has_more;
        {
          const std::lock_guard<std::mutex> guard(mutex_);
          // Failed and empty pages are queued too, so the writer sees the end of the walk instead
          // of reading that page again.
          ready_.emplace_back(cursor, std::move(page));
        }
        changed_.notify_all();
        // Recorded before the test below, so a page whose oldest bar lies at its own cursor ends
        // the read-ahead instead of repeating it.
        used.insert(cursor);
        if (!read || !goes_on_(i, next, more, used)) break;
        cursor = next;
        ++i;
      }
    } catch (const std::exception& error) {
      // The writer reads what is missing itself.
      result_detail::log_captured("replay history: page read-ahead " + key_.symbol + " " + key_.timeframe, error.what());
    } catch (...) {
      result_detail::log_captured("replay history: page read-ahead " + key_.symbol + " " + key_.timeframe, "unknown error");
    }
    {
      const std::lock_guard<std::mutex> guard(mutex_);
      // Reached after a normal end, a stop and a caught exception alike; without it take() could
      // wait forever on an empty queue.
      done_ = true;
    }
    changed_.notify_all();
  }

  HistoryFileStore& days_;
  const StoredCandleReads* stored_;
  const ReplayHistoryKey key_;
  const GoesOn goes_on_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Each page with the cursor it was read at, in walk order. The queue and both flags are guarded
  // by mutex_.
  std::deque<std::pair<qint64, PageRead>> ready_;
  bool stop_ = false;
  bool done_ = false;
  std::thread thread_;
};

// Where the walk goes after a page and whether it stops there, from the read alone.
ReplayHydrationMemo::Page page_of(qint64 cursor, const HistoryFileStore::DayPage& read) {
  // Uses the bars as read, before the sanitiser, because the read-ahead thread sees only those and
  // must reach the same next cursor. The fields that depend on the sanitised bars are filled in by
  // store_page.
  ReplayHydrationMemo::Page page;
  page.cursor = cursor;
  page.oldest = oldest_order_time(read.page.bars);
  page.more = read.page.has_more;
  page.first_day = read.first_day;
  page.last_day = read.last_day;
  return page;
}

// Sanitises a page read and writes it to the Store.
void store_page(const ReplayHistoryMaterializer::Options& o, const ReplayHistoryKey& key,
                std::vector<Bar> read_bars, StoredRead stored, ReplayHydrationMemo::Page& page, Tally& tally) {
  bool unsanitized = false;
  const std::vector<Bar> bars =
      sanitized(o.sanitizer, key.symbol, key.timeframe, std::move(read_bars), &unsanitized);
  // When the sanitiser failed the raw bars are stored, so the page is marked as not repeatable.
  page.repeatable = !unsanitized;
  page.utc_offset = first_utc_offset_seconds(bars);
  for (const Bar& bar : bars) {
    if (bar.time <= 0) continue;
    // page.rows is still false at the first bar with a positive time, which sets both ends; later
    // bars widen them. Times 0, 120 and 60 give first_t 60 and last_t 120.
    page.first_t = page.rows ? std::min(page.first_t, bar.time) : bar.time;
    page.last_t = page.rows ? std::max(page.last_t, bar.time) : bar.time;
    page.rows = true;
  }
  // The sanitiser may drop every bar; there is then nothing to write, and the page still takes its
  // place in the walk.
  if (bars.empty()) return;
  // A bar past the Store's cut-off is left out now and may be taken later.
  if (page.rows && page.last_t > o.store->_future_cutoff_t(key.timeframe)) page.repeatable = false;
  // Rows already stored as they are cost a read, not a write.
  const Result<int> written = capture("ReplayHistoryMaterializer upsert_bars", [&] {
    // get() waits for the read and rethrows what it threw. Inside the capture that counts as a
    // failed write and does not leave hydrate.
    const std::unique_ptr<StoredCandleRead> ahead = stored.valid() ? stored.get() : nullptr;
    return upsert_changed_bars(*o.store, key.symbol, key.timeframe, bars, ahead.get());
  });
  if (!written.ok) {
    tally.failed = true;
  } else if (written.data > 0) {
    ++tally.writes;
    tally.rows += written.data;
  }
}

}  // namespace history_materializer_cpp

namespace hm = history_materializer_cpp;

// An older-history reply as the materializer reads it.
struct ReplayHistoryMaterializer::Reply {
  chart_loading::HistoryReply page;
  // 0 when the reply did not carry the value, as for the field below.
  qint64 next_cursor = 0;
  qint64 oldest_broker_open_ts = 0;
};

// Trimmed and upper-cased, so " eurusd" and "EURUSD" share one requirement, one set of stored bars
// and one failure entry. persist applies the same rule and the same M1 default.
ReplayHistoryKey replay_history_key(const ReplayParticipant& participant) {
  ReplayHistoryKey key{hm::upper_trimmed(store_symbol_of(participant)),
                       hm::upper_trimmed(participant.timeframe)};
  if (key.timeframe.empty()) key.timeframe = "M1";
  return key;
}

ReplayAvailabilityResult ReplayHistoryMaterializationResult::to_availability_result() const {
  ReplayAvailabilityResult out;
  out.ready = ready;
  out.failures = failures;
  out.earliest_common_start = earliest_common_start;
  out.horizon_time = horizon_time;
  out.participant_latest = participant_latest;
  return out;
}

// Visible bars plus margin plus 120, held between 300 and 1200. A view with 200 visible bars and
// no margin gives 200 + 20 + 120 = 340; a participant without a view gives 140, raised to 300. A
// margin of 0 counts as unset.
int replay_history_context_bars(const ReplayParticipant& participant) {
  const int visible = participant.view ? participant.view->default_visible_candles().value_or(0) : 0;
  int margin = participant.view ? participant.view->default_right_margin_bars().value_or(0) : 0;
  if (margin == 0) margin = 20;
  return std::max(300, std::min(1200, visible + margin + 120));
}

std::vector<ReplayHistoryRequirement> build_replay_history_requirements(
    const std::vector<ReplayParticipant>& participants, qint64 start_time, qint64 horizon_time) {
  std::map<ReplayHistoryKey, ReplayHistoryRequirement> by_key;
  for (const ReplayParticipant& p : participants) {
    // A participant without a symbol or timeframe gets no requirement, so it neither holds up the
    // run nor shows up as a failure.
    if (trim(store_symbol_of(p)).empty() || trim(p.timeframe).empty()) continue;
    ReplayHistoryRequirement requirement;
    requirement.participant = p;
    requirement.start_time = start_time;
    requirement.horizon_time = horizon_time;
    requirement.context_bars = replay_history_context_bars(p);
    // With a start of 1,000,000, bars of 60 seconds and 300 context bars this is 1,000,000 -
    // 18,000 = 982,000. It is held at 0 for starts close to the epoch.
    requirement.coverage_start =
        std::max<qint64>(0, start_time - replay_seconds(p.timeframe_seconds) * requirement.context_bars);
    const auto [it, added] = by_key.emplace(requirement.key(), requirement);
    // Of two participants sharing a key the one reaching further back wins, participant included.
    // emplace was given a copy, so the requirement is still whole and can be moved here.
    if (!added && requirement.coverage_start < it->second.coverage_start) it->second = std::move(requirement);
  }
  std::vector<ReplayHistoryRequirement> out;
  out.reserve(by_key.size());
  for (auto& [key, requirement] : by_key) out.push_back(std::move(requirement));
  return out;
}

// Measures the Store against one requirement: `core` asks for bars around the start and up to the
// horizon, `full` also for the context before it. Only the edges are tested; bars in between are
// not counted. A null store or a failed read leaves no times, and so no coverage when the start is
// positive.
ReplayHistoryCoverage replay_history_coverage(CandleStore* store, const ReplayHistoryRequirement& r) {
  ReplayHistoryCoverage out;
  const qint64 t = replay_seconds(r.participant.timeframe_seconds);
  const qint64 s = r.start_time;
  const qint64 end = std::max(r.horizon_time, s) + 3 * t;
  // The window's first second is never after the core's, so one read serves both.
  const qint64 from = std::min(r.coverage_start, s - 3 * t);
  std::vector<qint64> times;
  if (store) {
    const ReplayHistoryKey key = r.key();
    const Result<std::vector<Bar>> rows = store->get_bars_range(key.symbol, key.timeframe, from, end);
    if (rows.ok) {
      times.reserve(rows.data.size());
      for (const Bar& bar : rows.data)
        if (bar.time > 0) times.push_back(bar.time);
      times = distinct_positive_times(std::move(times));
    }
  }
  const auto window = std::lower_bound(times.begin(), times.end(), r.coverage_start);
  if (window != times.end()) {
    // Filled in even when the coverage falls short, since failures report which times are there.
    out.first_time = *window;
    out.last_time = times.back();
  }
  // Without a positive start there is nothing to measure against, so the requirement counts as met
  // whatever is stored.
  if (s <= 0) {
    out.core = out.full = true;
    return out;
  }
  const auto core = std::lower_bound(times.begin(), times.end(), s - 3 * t);
  if (core == times.end()) return out;
  const qint64 tolerance = std::max<qint64>(2 * t, 60);
  const auto at_start = std::lower_bound(core, times.end(), s);
  // With 60-second bars and a start of 6000 the tolerance is 120. The first bar from 5820 on must
  // lie at or before 6060, a bar must lie between 6000 and 6120, and the last must reach the
  // horizon less 120.
  out.core = *core <= s + t && at_start != times.end() && *at_start <= s + tolerance &&
             times.back() >= r.horizon_time - tolerance;
  // The context may begin up to three bars late, and at least 60 seconds: with 60-second bars and
  // a coverage start of 3000, a first bar at 3180 still passes.
  out.full = out.core && window != times.end() &&
             (r.coverage_start >= s || *window <= r.coverage_start + std::max<qint64>(3 * t, 60));
  return out;
}

ReplayHistoryMaterializer::ReplayHistoryMaterializer(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)), memo_(std::make_unique<ReplayHydrationMemo>()) {
  scheduler_ = options_.scheduler ? options_.scheduler : &qt_scheduler();
  // Before the first run there is nothing to wait for, so the result starts out ready.
  last_result_.ready = true;
  if (options_.feed) {
    (void)capture("ReplayHistoryMaterializer connect", [&] {
      // `this` is the context, so the feed stops calling once the materializer is gone. The inner
      // capture keeps an exception in the handling of a reply from reaching the feed.
      return options_.feed->connect_history_before(
          this, [this](const std::string& symbol, const std::string& timeframe, const Json& reply) {
            (void)capture("ReplayHistoryMaterializer.on_history_before",
                          [&] { on_history_before(symbol, timeframe, reply); });
          });
    });
  }
}

// Defaulted here, where the types behind the unique_ptr members are complete and can be deleted.
ReplayHistoryMaterializer::~ReplayHistoryMaterializer() = default;

bool ReplayHistoryMaterializer::enabled() const {
  return options_.store && options_.feed && options_.history_store &&
         (options_.feed->offers_history_before_utc() || options_.feed->offers_history_before_broker());
}

// Returns the token of a run that waits for the feed; materialization_finished carries the same
// token later. An empty return means the run ended inside the call: last_result_ is already set
// and that signal is not emitted.
std::string ReplayHistoryMaterializer::materialize(const std::vector<ReplayParticipant>& participants,
                                                   qint64 start_time, qint64 horizon_time, int timeout_ms) {
  // Comes first because it empties the sets filled below and makes the last run's timers and
  // replies void.
  cancel();
  token_ = QUuid::createUuid().toString(QUuid::Id128).toLower().toStdString();
  timeout_ms_ = timeout_ms == 0 ? DEFAULT_TIMEOUT_MS : timeout_ms;
  const qint64 start = std::max<qint64>(0, start_time);
  // A horizon of 0 stands for the start itself, and an earlier one is raised to it, so the window
  // cannot run backwards.
  const qint64 horizon = std::max(start, horizon_time == 0 ? start : horizon_time);
  requirements_ = build_replay_history_requirements(participants, start, horizon);
  global_offset_.reset();
  for (const ReplayHistoryRequirement& r : requirements_)
    if ((global_offset_ = stored_offset(r))) break;

  if (requirements_.empty() || !enabled()) {
    ReplayHistoryMaterializationResult ready;
    ready.ready = true;
    ready.horizon_time = horizon;
    // Coverage is not measured here; the horizon asked for stands as the latest time of each
    // requirement.
    for (const ReplayHistoryRequirement& r : requirements_)
      ready.participant_latest[r.participant.panel_idx] = r.horizon_time;
    last_result_ = std::move(ready);
    token_.clear();
    return {};
  }

  // The day files go first, so a pair they cover costs no feed request.
  for (const ReplayHistoryRequirement& r : requirements_) hydrate(r);
  placing_ = true;
  for (const ReplayHistoryRequirement& r : requirements_) {
    if (replay_history_coverage(options_.store, r).full)
      completed_.insert(r.key());
    else if (!place_first_page(r))
      failures_.push_back(failure_for(r, REASON_MATERIALIZE_NOT_REQUESTED));
  }
  // While this was set, finish_if_done did nothing. A feed answering inside its call could
  // otherwise empty pending_ and end the run after the first pair, before the second was asked.
  placing_ = false;

  // Either no request was needed or placed, or each one was answered inside its call. The empty
  // token tells the caller to read the result now.
  if (pending_.empty()) {
    last_result_ = result_from_requirements();
    emit_progress(100, hm::kMaterialized);
    token_.clear();
    return {};
  }
  emit_progress(0, hm::kMaterializing);
  arm_timeout();
  return token_;
}

// Feed requests already sent are not withdrawn. Their ids are gone from pending_ and carry the old
// token, so late replies are ignored.
void ReplayHistoryMaterializer::cancel() {
  pending_.clear();
  requirements_.clear();
  failures_.clear();
  completed_.clear();
  token_.clear();
  requests_placed_ = 0;
  // Armed timers still fire, but on_timeout finds another generation and returns.
  ++timeout_generation_;
  memo_->clear();
}

// ---- broker offsets and the daily history files

std::optional<qint64> ReplayHistoryMaterializer::stored_offset(const ReplayHistoryRequirement& r) const {
  if (!options_.store) return std::nullopt;
  const ReplayHistoryKey key = r.key();
  // One slice spans 1000 bars: 60,000 seconds for 60-second bars, so a week and a day takes at
  // most 12 reads when the horizon is the start.
  const qint64 step = replay_seconds(r.participant.timeframe_seconds) * hm::kOffsetReadBars;
  const qint64 until = r.horizon_time + hm::kOffsetLookAhead;
  // In slices, so the usual case (the first bar carries it) reads a few rows, not a week.
  for (qint64 from = std::max<qint64>(0, r.start_time - hm::kOffsetLookBack); from < until; from += step) {
    const Result<std::vector<Bar>> rows =
        options_.store->get_bars_range(key.symbol, key.timeframe, from, std::min(until, from + step));
    if (!rows.ok) return std::nullopt;
    // Broker time less bar time, in seconds: a bar at 1000 with broker time 11,800 gives 10,800,
    // three hours ahead. The first bar carrying both times decides.
    for (const Bar& bar : rows.data)
      if (bar.broker_open_ts > 0 && bar.time > 0) return bar.broker_open_ts - bar.time;
  }
  return std::nullopt;
}

// The pair's own bars come before the offset found for another pair at the start of the run. The
// Store is searched on each call, so an offset that arrives with a reply is picked up.
std::optional<qint64> ReplayHistoryMaterializer::offset_for(const ReplayHistoryRequirement& r) const {
  if (std::optional<qint64> own = stored_offset(r)) return own;
  return global_offset_;
}

// Walks the day files backwards from the horizon to the coverage start and writes the pages to the
// Store. Returns how many pages were read, leaving out reused ones; 0 when no offset is known, as
// the walk runs on broker time.
int ReplayHistoryMaterializer::hydrate(const ReplayHistoryRequirement& r) {
  if (!options_.history_store || !options_.store) return 0;
  const std::optional<qint64> offset = offset_for(r);
  if (!offset) return 0;
  const ReplayHistoryKey key = r.key();
  const qint64 t = replay_seconds(r.participant.timeframe_seconds);
  // The cursor lies one bar past the horizon, because pages hold what is before it. A horizon of
  // 9000 with an offset of 3600 and 60-second bars starts at 12,660. The second value is the floor
  // where the walk may stop.
  const ReplayHydrationMemo::Walk walk{r.horizon_time + *offset + t, r.coverage_start + *offset};
  const ReplayHydrationMemo::Pair pair{key.symbol, key.timeframe};
  const ReplayHydrationMemo::Start start = memo_->start();
  const ReplayHydrationMemo::Reuse reuse = memo_->reusable(pair, walk);
  std::vector<ReplayHydrationMemo::Page> pages;
  hm::Tally tally;
  int reads = 0;
  qint64 cursor = walk.cursor;
  std::set<qint64> used;
  // A remembered page counts only at the same place in the walk, with the same cursor and no
  // rewrite asked for.
  const auto reused = [&](std::size_t i, qint64 at) {
    return i < reuse.pages.size() && !reuse.rewrite[i] && reuse.pages[i].cursor == at;
  };
  // The page after the one being written, read meanwhile: which pages the
  // walk reads follows from the reads alone, so only a page it goes on to
  // is read ahead.
  HistoryFileStore& days = *options_.history_store;
  // Made once and kept for later walks. If that fails the pointer stays null and each write reads
  // the stored rows itself.
  if (!stored_reads_)
    (void)capture("ReplayHistoryMaterializer stored reads",
                  [&] { stored_reads_ = std::make_unique<StoredCandleReads>(*options_.store); });
  const StoredCandleReads* stored_reads = stored_reads_.get();
  // Mirrors the loop's own stopping tests below, so a change to one needs the same change in the
  // other. Where they differ, take() meets another cursor and the pages read ahead are wasted.
  const hm::PageReader::GoesOn goes_on = [&walk, &reused](std::size_t i, qint64 next, bool more,
                                                          const std::set<qint64>& seen) {
    return next > 0 && next > walk.floor && more && i + 1 < std::size_t(hm::kDayFilePages) && !seen.count(next) &&
           !reused(i + 1, next);
  };
  // Declared after what its thread reads, so it is joined first.
  std::unique_ptr<hm::PageReader> reader;
  bool reader_started = false;
  for (std::size_t i = 0; i < std::size_t(hm::kDayFilePages); ++i) {
    // A cursor already used would bring the same page back, so the walk ends there.
    if (cursor <= 0 || !used.insert(cursor).second) break;
    std::optional<ReplayHydrationMemo::Page> page;
    // A page read again may end elsewhere; the old pages then no longer follow.
    if (reused(i, cursor)) {
      // Read and stored as the run's last copy left it: only the offset its write would remember.
      page = reuse.pages[i];
      if (page->utc_offset)
        (void)capture("ReplayHistoryMaterializer remember_utc_offset", [&] {
          options_.store->remember_utc_offset(key.symbol, key.timeframe, *page->utc_offset);
        });
    } else {
      std::optional<hm::PageRead> taken = reader ? reader->take(cursor) : std::nullopt;
      // The page is read here when there is no reader yet, it has ended, or its next page lies
      // elsewhere.
      hm::PageRead ahead_read =
          taken ? std::move(*taken) : hm::read_page_and_stored(days, stored_reads, key, cursor);
      hm::DayPageRead& read = ahead_read.read;
      ++reads;
      // A failed read counts as an empty page.
      if (!read.ok || read.data.page.bars.empty()) break;
      page = hm::page_of(cursor, read.data);
      // Without a thread to spare the pages are read in their turn.
      if (!reader_started && goes_on(i, page->oldest, page->more, used)) {
        // Set before the attempt, so a thread that could not be started is not tried again for
        // each page.
        reader_started = true;
        (void)capture("ReplayHistoryMaterializer read ahead", [&] {
          // Started before this page is written, so the next one is read while the write runs.
          reader = std::make_unique<hm::PageReader>(days, stored_reads, key, i + 1, page->oldest, used, goes_on);
        });
      }
      // Takes the bars away, which is why page_of has already noted the oldest time.
      hm::store_page(options_, key, std::move(read.data.page.bars), std::move(ahead_read.stored), *page, tally);
    }
    pages.push_back(*page);
    // Tested after the page is stored, so the page that crosses the floor is written whole.
    if (page->oldest <= 0 || page->oldest <= walk.floor || !page->more) break;
    cursor = page->oldest;
  }
  // After a failed write no page may count as stored, so the memo is given none.
  if (tally.failed) pages.clear();
  memo_->keep(pair, walk, std::move(pages), start, tally.writes, tally.rows);
  return reads;
}

// Stores a reply's bars under the normalised key. The day files are written even when the Store
// write fails, but only for bars that come with a reply.
void ReplayHistoryMaterializer::persist(const std::string& symbol, const std::string& timeframe,
                                        std::vector<Bar> bars, const Reply* reply) {
  if (bars.empty()) return;
  const std::string sym = hm::upper_trimmed(symbol);
  std::string tf = hm::upper_trimmed(timeframe);
  if (tf.empty()) tf = "M1";
  bars = hm::sanitized(options_.sanitizer, sym, tf, std::move(bars));
  if (bars.empty()) return;
  if (options_.store)
    (void)capture("ReplayHistoryMaterializer upsert_bars",
                  [&] { return options_.store->upsert_bars(sym, tf, bars); });
  if (!options_.history_store || !reply) return;
  (void)write_listed_replay_days(*options_.history_store, sym, tf, bars, reply->page);
}

// ---- feed pages

bool ReplayHistoryMaterializer::place_first_page(const ReplayHistoryRequirement& r) {
  const ReplayHistoryKey key = r.key();
  const qint64 t = replay_seconds(r.participant.timeframe_seconds);
  // The token keeps ids of different runs apart, the counter those within one run.
  const std::string id = "replay_materialize_" + token_ + "_" + std::to_string(requests_placed_++);
  const qint64 span = std::max<qint64>(0, r.horizon_time - r.coverage_start);
  // The window in bars plus 100 to spare, held between 300 and 5000: a span of 18,000 seconds with
  // 60-second bars asks for 400.
  const int count = int(std::clamp<qint64>(span / t + 100, 300, 5000));
  // One bar past the horizon, so that the horizon's own bar falls before it.
  const qint64 before = r.horizon_time + t;
  ReplayHistoryFeed& feed = *options_.feed;
  // Recorded before the call: a request the feed rejects is answered inside it.
  pending_[id] = PendingMaterialization{id, r, count, {}, 1};

  bool placed = false;
  if (feed.offers_history_before_utc()) {
    const Result<std::optional<std::string>> answer =
        capture("ReplayHistoryMaterializer history before utc", [&] {
          return feed.request_history_before_utc(key.symbol, key.timeframe, before, count, id, REQUEST_TAG);
        });
    const std::string answered = answer.ok && answer.data ? *answer.data : std::string();
    placed = !answered.empty();
    // A feed answering under an id of its own: the reply will carry that one.
    if (placed && answered != id) {
      // extract() comes back empty when a reply inside the call has already settled the entry.
      // Otherwise the entry moves to the new key without being copied.
      if (auto node = pending_.extract(id)) {
        node.key() = answered;
        node.mapped().request_id = answered;
        pending_.insert(std::move(node));
      }
    }
  }
  // Without a known broker time the UTC time would be sent as one: no fallback then.
  const std::optional<qint64> offset = placed ? std::nullopt : offset_for(r);
  if (!placed && offset && before + *offset > 0 && feed.offers_history_before_broker()) {
    const Result<bool> sent = capture("ReplayHistoryMaterializer history before broker", [&] {
      return feed.request_history_before_broker(key.symbol, key.timeframe, before + *offset, count, id,
                                                REQUEST_TAG);
    });
    placed = sent.ok && sent.data;
  }
  // A request that was not taken gets no reply, and left in place it would hold the run until the
  // time-out.
  if (!placed) pending_.erase(id);
  return placed;
}

// Asks for the page before this reply under the same id. False when the feed has no more, gives no
// usable cursor, repeats one or does not take the request; the caller then settles or fails it.
bool ReplayHistoryMaterializer::request_older_page(const std::string& request_id, const Reply& reply) {
  if (!reply.page.has_more.value_or(false)) return false;
  qint64 cursor = 0;
  // The first positive value wins, so a next_cursor of 0 and an oldest broker time of 7200 ask
  // from 7200. The page's oldest bar is used only when all three are missing.
  for (qint64 candidate : {reply.next_cursor, reply.oldest_broker_open_ts, reply.page.target_day_start})
    if (candidate > 0) {
      cursor = candidate;
      break;
    }
  if (cursor <= 0) cursor = hm::oldest_order_time(reply.page.bars);
  const auto it = pending_.find(request_id);
  // A cursor seen before means the feed is not moving back; asking again would go round in
  // circles.
  if (cursor <= 0 || it == pending_.end() || it->second.seen_cursors.count(cursor)) return false;
  if (!options_.feed || !options_.feed->offers_history_before_broker()) return false;
  PendingMaterialization& p = it->second;
  const int count = p.request_count == 0 ? 5000 : std::max(1, p.request_count);
  const ReplayHistoryKey key = p.requirement.key();
  // Counted before the call, so a reply given inside it finds the page asked.
  p.seen_cursors.insert(cursor);
  ++p.page_count;
  const Result<bool> sent = capture("ReplayHistoryMaterializer older page", [&] {
    return options_.feed->request_history_before_broker(key.symbol, key.timeframe, cursor, count, request_id,
                                                        REQUEST_TAG);
  });
  if (sent.ok && sent.data) return true;
  // Looked up afresh, because a reply inside the call may have erased the entry and left `p`
  // dangling. The cursor and page count are taken back, as no page was asked for.
  if (const auto again = pending_.find(request_id); again != pending_.end()) {
    again->second.seen_cursors.erase(cursor);
    --again->second.page_count;
  }
  return false;
}

void ReplayHistoryMaterializer::on_history_before(const std::string& symbol, const std::string& timeframe,
                                                  const Json& payload) {
  if (!payload.is_object()) return;
  Reply reply;
  reply.page = chart_loading::HistoryReply::from_json(payload);
  // Replies under ids that are not pending, such as those of a cancelled run, are dropped here and
  // not stored.
  const auto it = pending_.find(reply.page.request_id);
  if (reply.page.request_id.empty() || it == pending_.end()) return;
  reply.next_cursor = hm::int_member(payload, "next_cursor");
  reply.oldest_broker_open_ts = hm::int_member(payload, "oldest_broker_open_ts");
  const std::string id = reply.page.request_id;
  // Copied, because the entry may be erased further down while the requirement is still needed.
  const ReplayHistoryRequirement requirement = it->second.requirement;
  const ReplayHistoryKey key = requirement.key();

  persist(trim(symbol).empty() ? key.symbol : symbol, trim(timeframe).empty() ? key.timeframe : timeframe,
          reply.page.bars, &reply);
  // Walked again because the reply may have brought the first bar with a broker time, or new day
  // files, and with them pages that could not be reached before.
  hydrate(requirement);
  const ReplayHistoryCoverage coverage = replay_history_coverage(options_.store, requirement);
  if (coverage.full) return settle_covered(id);
  if (request_older_page(id, reply)) {
    // A reply inside the call may have settled the request, or the run.
    if (!pending_.count(id)) return;
    emit_progress(current_progress(), hm::kFetchingOlder);
    // Each further page starts the time-out anew, so it limits the wait since the last request or
    // page and not the whole run.
    arm_timeout();
    return;
  }
  // With nothing older to be had, the bars around the replay itself are enough; the missing
  // context is not a failure.
  if (coverage.core) return settle_covered(id);
  pending_.erase(id);
  failures_.push_back(failure_for(
      requirement, reply.page.reason.empty() ? std::string(REASON_MATERIALIZE_NO_MORE) : reply.page.reason));
  emit_progress(current_progress(), hm::kMaterialized);
  finish_if_done();
}

void ReplayHistoryMaterializer::settle_covered(const std::string& request_id) {
  const auto it = pending_.find(request_id);
  if (it == pending_.end()) return;
  // The key is read from the entry, so this must come before the erase.
  completed_.insert(it->second.requirement.key());
  pending_.erase(it);
  emit_progress(current_progress(), hm::kMaterialized);
  finish_if_done();
}

void ReplayHistoryMaterializer::finish_if_done() {
  if (placing_ || !pending_.empty()) return;
  last_result_ = result_from_requirements();
  emit_progress(100, hm::kMaterialized);
  const QString token = QString::fromStdString(token_);
  // The signal gets copies, since a slot may start another run and change token_ and last_result_
  // while it is being delivered.
  const ReplayHistoryMaterializationResult result = last_result_;
  (void)capture("ReplayHistoryMaterializer.materialization_finished",
                [&] { emit materialization_finished(token, result); });
}

// ---- time-out

void ReplayHistoryMaterializer::arm_timeout() {
  const qint64 generation = ++timeout_generation_;
  // At least one second, so a time-out of 200 ms waits 1000. The timer is not cancelled; a later
  // generation makes it void.
  scheduler_->single_shot(std::max(1000, timeout_ms_), this, [this, generation] { on_timeout(generation); });
}

void ReplayHistoryMaterializer::on_timeout(qint64 generation) {
  if (generation != timeout_generation_ || pending_.empty()) return;
  for (const auto& [id, p] : pending_)
    failures_.push_back(failure_for(p.requirement, REASON_MATERIALIZE_TIMED_OUT));
  // Emptied before the call below, which does nothing while a request is pending.
  pending_.clear();
  finish_if_done();
}

// ---- results and progress

ReplayFailure ReplayHistoryMaterializer::failure_for(const ReplayHistoryRequirement& r,
                                                     const std::string& reason) const {
  // Measured at the moment of failure, so the entry tells which times the Store does hold.
  const ReplayHistoryCoverage coverage = replay_history_coverage(options_.store, r);
  return ReplayFailure{r.participant,       reason.empty() ? std::string(REASON_MATERIALIZE_MISSING) : reason,
                       r.start_time,        r.horizon_time,
                       coverage.first_time, coverage.last_time};
}

ReplayHistoryMaterializationResult ReplayHistoryMaterializer::result_from_requirements() const {
  ReplayHistoryMaterializationResult out;
  out.failures = failures_;
  std::set<ReplayHistoryKey> failed;
  for (const ReplayFailure& f : failures_) failed.insert(replay_history_key(f.participant));
  for (const ReplayHistoryRequirement& r : requirements_) {
    const ReplayHistoryCoverage coverage = replay_history_coverage(options_.store, r);
    // The latest of the first times: pairs starting at 5000 and 8000 share bars from 8000 on. A
    // pair without bars in its window does not move it.
    if (coverage.first_time > 0)
      out.earliest_common_start = std::max(out.earliest_common_start, coverage.first_time);
    out.participant_latest[r.participant.panel_idx] = coverage.last_time;
    out.horizon_time = std::max(out.horizon_time, r.horizon_time);
    const ReplayHistoryKey key = r.key();
    // Catches a pair that was neither settled nor recorded as failed. A pair completed on core
    // coverage alone is left out, though its context falls short.
    if (!completed_.count(key) && !failed.count(key) && !coverage.full)
      out.failures.push_back(ReplayFailure{r.participant, REASON_MATERIALIZE_MISSING, r.start_time,
                                           r.horizon_time, coverage.first_time, coverage.last_time});
  }
  out.ready = out.failures.empty();
  return out;
}

int ReplayHistoryMaterializer::current_progress() const {
  // At least 1, so an empty run does not divide by zero.
  const qint64 total = std::max<qint64>(1, qint64(requirements_.size()));
  std::set<ReplayHistoryKey> failed;
  for (const ReplayFailure& f : failures_) failed.insert(replay_history_key(f.participant));
  const qint64 done = qint64(completed_.size() + failed.size());
  // One of three pairs done gives 33. Held at 99 because 100 is kept for the end of the run, even
  // when the last pair has just been settled.
  return int(std::min<qint64>(99, done * 100 / total));
}

void ReplayHistoryMaterializer::emit_progress(int value, const std::string& message) {
  const int clamped = std::clamp(value, 0, 100);
  const QString text = QString::fromStdString(message.empty() ? std::string(hm::kMaterializing) : message);
  (void)capture("ReplayHistoryMaterializer.progress_changed", [&] { emit progress_changed(clamped, text); });
}

}  // namespace vantrel::chart_replay
