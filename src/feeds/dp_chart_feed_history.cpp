// History requests of the data-proxy feed: the public request operations,
// registration with supersession by lane and generation, the history API
// call on the worker pool, and the replies built from its containers.
#include <QElapsedTimer>
#include <QUrl>
#include <QUuid>

#include "core/clock.h"
#include "core/config.h"
#include "core/value_rules.h"
#include "domain/symbols.h"
#include "feeds/dp_chart_feed.h"
#include "feeds/dp_history_container.h"
#include "feeds/dp_history_executor.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace dp_chart_feed_history_cpp {

// Upper bound for reason texts on the reject path: preparation and submit errors are cut to it
// before rejection, and _reject_history_api_request cuts whatever it receives once more.
constexpr std::size_t kMaxReasonChars = 500;
// Matched exactly, case included. The rejection text in _start_history_api_request spells the same
// list out by hand, so a timeframe added here has to be added there too.
constexpr const char* kSupportedTimeframes[] = {"M1", "M5", "M15", "M30", "H1", "H2", "H4", "D1", "W1"};
constexpr const char* kQueueFull = "history request queue is full or feed is stopped";

// A blank or all-space id counts as none and is replaced by a random one of 32 hex digits, without
// braces or dashes. A given id comes back trimmed, so passing an id through twice changes nothing.
std::string fresh_request_id(std::string_view wanted) {
  std::string id = trim(wanted);
  if (id.empty()) id = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  return id;
}

bool supported_timeframe(std::string_view timeframe) {
  for (const char* tf : kSupportedTimeframes)
    if (timeframe == tf) return true;
  return false;
}

// This one test decides three things for a request: whether it takes part in lane supersession,
// which endpoint and container it uses, and which signal reports its failure. Case and outer
// spaces in the action do not matter.
bool is_older(const PendingRequest& request) {
  return to_lower(trim(request.action)) == "older";
}

std::string pair_text(const PendingRequest& request) {
  return request.symbol + "/" + request.timeframe;
}

// An object holds one value per name, so if a name occurs twice the later value wins. Names
// differing only in case stay separate entries.
Json headers_to_json(const HttpHeaders& headers) {
  Json out = Json::object();
  for (const auto& [name, value] : headers) out[name] = value;
  return out;
}

HttpHeaders headers_from_json(const Json& headers) {
  HttpHeaders out;
  if (!headers.is_object()) return out;
  for (auto it = headers.begin(); it != headers.end(); ++it) out.emplace_back(it.key(), to_text(*it));
  return out;
}

// A header that is absent or blank reads as 0; one that is not a whole number fails.
std::optional<qint64> header_int(const HttpHeaders& headers, std::string_view name) {
  std::string text;
  for (const auto& [key, value] : headers)
    if (to_lower(key) == to_lower(name)) {
      // The first header of that name decides. If it is blank the result is 0, even when a later
      // one of the same name carries a number.
      text = trim(value);
      break;
    }
  if (text.empty()) return 0;
  const auto value = to_whole_int(Json(text));
  if (!value) return std::nullopt;
  return static_cast<qint64>(*value);
}

// Lenient counterpart of header_int: a missing member, one that is not a whole number and a
// payload that is no object all read as 0. The object test comes first because value() throws on
// other types.
qint64 int_member(const Json& payload, const char* key) {
  return payload.is_object() ? to_whole_int(payload.value(key, Json())).value_or(0) : 0;
}

// The reply an older-page request gets when it fails or is rejected. It has the shape of a real
// page with no bars and has_more false, and carries the request id so the receiver can match it to
// its request.
Json empty_older_payload(const PendingRequest& request, std::string_view reason) {
  return Json{{"request_id", request.request_id},
              {"mode", "older"},
              {"source", "history_day_api"},
              {"bars", Json::array()},
              {"has_more", false},
              {"reason", std::string(reason)}};
}

}  // namespace dp_chart_feed_history_cpp

// Builds the full address of a history endpoint from the configured base, or returns an empty
// string when the base is empty or has no usable host. Only scheme, host and port of the base
// survive: with port 8080 and path /x, the port is kept and /x is replaced by the fixed API path.
std::string DpChartFeed::_history_api_url(std::string_view endpoint, const Json& query) const {
  const std::string base = _api_base();
  if (base.empty()) return {};
  const std::string with_scheme = base.find("://") == std::string::npos ? "http://" + base : base;
  QUrl origin(QString::fromStdString(with_scheme));
  if (!origin.isValid() || origin.host().isEmpty()) return {};
  QUrl url;
  url.setScheme(origin.scheme().isEmpty() ? "http" : origin.scheme());
  url.setHost(origin.host());
  // QUrl reports -1 when the base names no port; the port is then left out and the default of the
  // scheme applies.
  if (origin.port() > 0) url.setPort(origin.port());
  url.setPath("/api/proxy/history/v1/" + QString::fromUtf8(endpoint.data(), endpoint.size()) + "/");
  // Form encoding: spaces as "+", everything but the unreserved characters escaped.
  QByteArray form;
  if (query.is_object()) {
    for (auto it = query.begin(); it != query.end(); ++it) {
      // Null and empty text values are left out of the query altogether. A numeric 0 is neither,
      // so it is sent as "0"; a caller that wants a zero omitted must not add it.
      if (it->is_null() || (it->is_string() && it->get_ref<const std::string&>().empty())) continue;
      if (!form.isEmpty()) form += '&';
      // The space is exempted from escaping so that it can be turned into "+" afterwards. A real
      // plus sign has already become %2B by then, so the two stay distinct: "A B+C" gives
      // "A+B%2BC".
      form += QUrl::toPercentEncoding(QString::fromStdString(it.key()), " ").replace(' ', '+');
      form += '=';
      form += QUrl::toPercentEncoding(QString::fromStdString(to_text(*it)), " ").replace(' ', '+');
    }
  }
  // The text is already percent-encoded, so it is parsed strictly as it stands instead of being
  // corrected a second time.
  if (!form.isEmpty()) url.setQuery(QString::fromLatin1(form), QUrl::StrictMode);
  return url.toString(QUrl::FullyEncoded).toStdString();
}

// ---- request operations

std::string DpChartFeed::send_chart_handshake(std::string_view symbol, std::string_view timeframe, int count,
                                              std::string_view request_id) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty()) return {};
  auto request = std::make_shared<PendingRequest>();
  request->action = "preload";
  request->request_id = dp_chart_feed_history_cpp::fresh_request_id(request_id);
  request->symbol = pair.first;
  request->timeframe = pair.second;
  // Zero means the default: 0 gives 300, while 50 stays 50 and -5 becomes 1.
  request->limit = count == 0 ? 300 : std::max(1, count);
  request->tag = "init";
  _queue_history_api_request(request);
  return request->request_id;
}

bool DpChartFeed::snapshot_live_allowed(std::string_view, std::string_view) const {
  return true;
}

// The id made by the handshake is dropped here, so a caller can match the reply only by symbol and
// timeframe.
void DpChartFeed::request_bars(std::string_view symbol, std::string_view timeframe, int count,
                               std::string_view) {
  send_chart_handshake(symbol, timeframe, count);
}

void DpChartFeed::request_history_before(std::string_view symbol, std::string_view timeframe, qint64 before_t,
                                         int count, std::string_view request_id, std::string_view tag) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty()) return;
  qint64 cursor = 0;
  // The server pages by broker open time, so the given time is first looked up in the local store.
  // Without a store, on a failed lookup or when no bar matches, the cursor stays 0 and nothing is
  // sent.
  if (store_) {
    const auto found = store_->lookup_broker_open_ts(pair.first, pair.second, before_t);
    if (found.ok && found.data) cursor = *found.data;
  }
  if (cursor <= 0) {
    // This miss is reported through _mark_error alone. No request exists yet, so no history_before
    // or history_request_failed signal follows.
    _mark_error("dp history before requires broker cursor: " + pair.first + "/" + pair.second +
                " before_t=" + std::to_string(before_t));
    return;
  }
  request_history_before_broker(pair.first, pair.second, cursor, count, request_id, tag);
}

void DpChartFeed::request_history_before_broker(std::string_view symbol, std::string_view timeframe,
                                                qint64 before_broker_open_ts, int count,
                                                std::string_view request_id, std::string_view tag) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty() || before_broker_open_ts <= 0) return;
  auto request = std::make_shared<PendingRequest>();
  request->action = "older";
  request->request_id = dp_chart_feed_history_cpp::fresh_request_id(request_id);
  request->symbol = pair.first;
  request->timeframe = pair.second;
  request->before_broker_open_ts = before_broker_open_ts;
  // Unlike the handshake, 0 has no default meaning here: 0 and negative counts both become 1.
  request->count = std::max(1, count);
  request->tag = trim(tag).empty() ? "lazy" : trim(tag);
  _queue_history_api_request(request);
}

std::string DpChartFeed::request_history_before_utc(std::string_view symbol, std::string_view timeframe,
                                                    qint64 before_utc, int count, std::string_view request_id,
                                                    std::string_view tag) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty() || before_utc <= 0) return {};
  // Here the cursor comes from _exact_broker_open_ts instead of a direct store lookup. A result
  // not above 0 ends the call with an error mark and an empty id.
  const qint64 cursor = _exact_broker_open_ts(pair.first, pair.second, before_utc);
  if (cursor <= 0) {
    _mark_error("dp history before requires broker offset: " + pair.first + "/" + pair.second +
                " before_utc=" + std::to_string(before_utc));
    return {};
  }
  // The id is settled here because request_history_before_broker returns nothing. That method
  // trims it again without effect, so the id returned below is the one the reply will carry.
  const std::string id = dp_chart_feed_history_cpp::fresh_request_id(request_id);
  request_history_before_broker(pair.first, pair.second, cursor, count, id, tag);
  return id;
}

std::string DpChartFeed::request_sync(std::string_view symbol, std::string_view timeframe, qint64 open_time) {
  ChartSyncOptions options;
  options.tag = "sync";
  return request_chart_sync(symbol, timeframe, open_time, options);
}

std::string DpChartFeed::request_chart_sync(std::string_view symbol, std::string_view timeframe,
                                            qint64 from_t, const ChartSyncOptions& options) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty()) return {};
  qint64 cursor = 0;
  if (store_) {
    const auto lookup = [&](qint64 utc) -> qint64 {
      if (utc <= 0) return 0;
      const auto found = store_->lookup_broker_open_ts(pair.first, pair.second, utc);
      return found.ok && found.data ? *found.data : 0;
    };
    // The cursor is chosen in order of preference: the bar at baseline_t, then the bar at from_t,
    // then the last history bar stored for the pair. If all three fail it stays 0, and the broker
    // variant below turns the sync into a fresh preload.
    cursor = lookup(options.baseline_t);
    if (cursor <= 0) cursor = lookup(from_t);
    if (cursor <= 0) {
      const auto last = store_->get_last_history_broker_open_ts(pair.first, pair.second);
      if (last.ok && last.data) cursor = *last.data;
    }
  }
  return request_chart_sync_broker(pair.first, pair.second, cursor, options.limit, options.sync_id);
}

std::string DpChartFeed::request_chart_sync_broker(std::string_view symbol, std::string_view timeframe,
                                                   qint64 broker_open_ts, int limit,
                                                   std::string_view sync_id) {
  const FeedPair pair = feed_pair(symbol, timeframe);
  if (pair.first.empty()) return {};
  // With no cursor there is nothing to recover from, so a preload of at least 300 bars goes out
  // under the same sync id: a limit of 0 asks for 300, a limit of 500 for 500. Its reply therefore
  // has mode "preload", not "recover".
  if (broker_open_ts <= 0)
    return send_chart_handshake(pair.first, pair.second, std::max(300, limit), sync_id);
  auto request = std::make_shared<PendingRequest>();
  request->action = "recover_from";
  request->request_id = dp_chart_feed_history_cpp::fresh_request_id(sync_id);
  request->symbol = pair.first;
  request->timeframe = pair.second;
  request->from_broker_open_ts = broker_open_ts;
  // The cursor and a real limit go out, so the server answers from the
  // cursor on instead of guessing what a limit of 0 means.
  request->limit = std::max(600, limit);
  request->tag = "sync";
  _queue_history_api_request(request);
  return request->request_id;
}

// ---- registration

bool DpChartFeed::_queue_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  // Registration happens before the start, so the request already counts as pending while it is
  // checked and submitted. _start_history_api_request registers it once more, which is harmless
  // because the same record is recognised.
  if (!_register_history_api_request(request)) {
    _reject_history_api_request(request, dp_chart_feed_history_cpp::kQueueFull);
    return false;
  }
  return _start_history_api_request(request);
}

// Enters a request in the pending table and retires those it replaces. Returns false, changing
// nothing, for a null request, an empty id, a stopped feed or a full table; the caller then has to
// report the rejection.
bool DpChartFeed::_register_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  if (!request || request->request_id.empty()) return false;
  // Jobs of replaced requests are gathered under the lock, but their cancel calls run only after
  // it is released at the end of the block.
  std::vector<std::shared_ptr<TaskFuture>> cancelled;
  {
    std::lock_guard lock(history_request_lock_);
    if (stop_) return false;
    // Only preload and recover_from requests share a lane per symbol and timeframe, where the
    // newest replaces the one before. Older pages have no lane, so several may be pending for one
    // pair, and a preload does not push them out.
    const bool laned = !dp_chart_feed_history_cpp::is_older(*request);
    const FeedPair lane{request->symbol, request->timeframe};
    auto existing = pending_requests_.find(request->request_id);
    // The same record registered again is not a replacement of itself. Without this branch the
    // second registration would drop its own entry and cancel its own job.
    if (existing != pending_requests_.end() && existing->second == request) {
      if (laned) history_request_latest_by_lane_[lane] = request->request_id;
      return true;
    }
    // Up to two different ids can land here: the pending request that leads the lane, and another
    // record that already holds this id. The first is added only when its id differs from the new
    // one, so no id is counted twice.
    std::vector<std::string> superseded;
    if (laned) {
      auto latest = history_request_latest_by_lane_.find(lane);
      if (latest != history_request_latest_by_lane_.end() && latest->second != request->request_id &&
          pending_requests_.count(latest->second))
        superseded.push_back(latest->second);
    }
    if (existing != pending_requests_.end()) superseded.push_back(request->request_id);
    // Entries about to be replaced do not count against the limit, so a full table still accepts a
    // successor. With a limit of 8 and 8 pending, one of them replaced, 8 - 1 = 7 passes. Each
    // counted id is in the table, so the subtraction cannot wrap below zero.
    if (static_cast<int>(pending_requests_.size() - superseded.size()) >= history_request_max_pending_)
      return false;
    for (const auto& id : superseded) {
      auto it = pending_requests_.find(id);
      if (it == pending_requests_.end()) continue;
      const auto old = it->second;
      pending_requests_.erase(it);
      // The lane entry goes only if it still names the replaced id; another request may lead that
      // lane.
      auto old_lane = history_request_latest_by_lane_.find({old->symbol, old->timeframe});
      if (old_lane != history_request_latest_by_lane_.end() && old_lane->second == id)
        history_request_latest_by_lane_.erase(old_lane);
      if (auto job = history_request_future_by_id_.find(id); job != history_request_future_by_id_.end()) {
        cancelled.push_back(job->second);
        history_request_future_by_id_.erase(job);
      }
    }
    pending_requests_[request->request_id] = request;
    if (laned) history_request_latest_by_lane_[lane] = request->request_id;
  }
  // A queued job never runs; a running one finishes and its reply is dropped.
  for (auto& job : cancelled) job->cancel();
  return true;
}

bool DpChartFeed::_start_history_api_request(const std::shared_ptr<PendingRequest>& request) {
  namespace h = dp_chart_feed_history_cpp;
  if (!request) return false;
  // In this and the later failure branches the record is forgotten before the rejection is
  // emitted, so a receiver that asks again under the same id does not meet the dead entry.
  if (!h::supported_timeframe(request->timeframe)) {
    _forget_history_request(request);
    _reject_history_api_request(request, "history api unsupported timeframe: " + h::pair_text(*request) +
                                             "; supported=M1/M5/M15/M30/H1/H2/H4/D1/W1");
    return false;
  }
  const std::string action = to_lower(trim(request->action));
  if (action != "older" && action != "preload" && action != "recover_from") {
    _forget_history_request(request);
    _reject_history_api_request(request, "history api unsupported action: " + request->action);
    return false;
  }
  if (!_register_history_api_request(request)) {
    _reject_history_api_request(request, h::kQueueFull);
    return false;
  }
  // Held to the end of the method, so no other thread can replace the request between the activity
  // check and the tracking of its job. The calls below take this lock again on the same thread, so
  // it has to stay re-entrant.
  std::lock_guard lock(history_request_lock_);
  if (!_history_request_is_active(request)) return false;
  // An unfinished job under this id already serves the request, so a repeated start succeeds
  // without sending a second call.
  if (auto job = history_request_future_by_id_.find(request->request_id);
      job != history_request_future_by_id_.end() && !job->second->done())
    return true;
  // The address and headers are fixed on the calling thread before submission, so a worker
  // normally finds them ready, and a missing base address is rejected without using a worker.
  if (auto prepared = _prepare_history_api_request(*request); !prepared.ok) {
    _forget_history_request(request);
    _reject_history_api_request(request, left_chars(prepared.error, h::kMaxReasonChars));
    return false;
  }
  // The executor is created with the first request that needs it; doing so under the lock keeps
  // two threads from creating one each.
  if (!history_request_executor_) {
    history_request_executor_ = std::make_shared<BoundedDaemonExecutor>(
        BoundedDaemonExecutor::Options{history_request_max_workers_, 32, "vantrel-dp-history-api"});
  }
  // The job keeps the generation it was submitted under. Once the feed's counter differs, the
  // activity checks fail and the reply is dropped, even if the record is still in the table.
  const qint64 generation = history_request_generation_;
  // The job shares ownership of the request, so the record outlives its removal from the pending
  // table. The feed is captured as a plain pointer and must outlive its jobs.
  auto submitted = history_request_executor_->submit(
      [this, request, generation] { _run_history_api_request(request, generation); });
  if (!submitted.ok) {
    _forget_history_request(request);
    _reject_history_api_request(request, submitted.error.empty()
                                             ? std::string("history executor submit failed")
                                             : left_chars(submitted.error, h::kMaxReasonChars));
    return false;
  }
  const auto job = submitted.data;
  // Both maps are filled before the callback that empties them is attached. The other way round, a
  // job that finished at once could be untracked first and then be entered for good.
  history_request_futures_.insert(job);
  history_request_future_by_id_[request->request_id] = job;
  const std::string id = request->request_id;
  job->add_done_callback([this, id](TaskFuture& done) {
    std::lock_guard untrack(history_request_lock_);
    // The callback receives a plain reference, not the shared pointer stored in the set, so the
    // entry is found by comparing addresses.
    for (auto it = history_request_futures_.begin(); it != history_request_futures_.end(); ++it) {
      if (it->get() != &done) continue;
      history_request_futures_.erase(it);
      break;
    }
    auto by_id = history_request_future_by_id_.find(id);
    // The id may have passed to a newer job by now; the entry is removed only if it still belongs
    // to the job that just finished.
    if (by_id != history_request_future_by_id_.end() && by_id->second.get() == &done)
      history_request_future_by_id_.erase(by_id);
  });
  return true;
}

// Fills prepared_url and prepared_headers of the request it is given. Older pages go to "day" with
// a cursor and a count, all others to "bootstrap" with a limit. Fails only when no address can be
// built.
Result<bool> DpChartFeed::_prepare_history_api_request(PendingRequest& request) const {
  const bool older = dp_chart_feed_history_cpp::is_older(request);
  Json query = Json::object();
  query["symbol"] = to_server_symbol(request.symbol);
  query["timeframe"] = request.timeframe;
  if (older) {
    query["before_broker_open_ts"] = request.before_broker_open_ts;
    query["count"] = request.count;
  } else {
    query["limit"] = request.limit;
    // The start cursor is sent only when above 0; without it the query holds just symbol,
    // timeframe and limit.
    if (request.from_broker_open_ts > 0) query["from_broker_open_ts"] = request.from_broker_open_ts;
  }
  request.prepared_url = _history_api_url(older ? "day" : "bootstrap", query);
  if (request.prepared_url.empty()) return Failure{"empty history api url"};
  request.prepared_headers = dp_chart_feed_history_cpp::headers_to_json(_headers());
  return Result<bool>::success(true);
}

// Removes the request only if the table still holds this very record. A request replaced by
// another under the same id therefore cannot remove its successor, and a second call does nothing.
void DpChartFeed::_forget_history_request(const std::shared_ptr<PendingRequest>& request) {
  if (!request) return;
  std::lock_guard lock(history_request_lock_);
  auto it = pending_requests_.find(request->request_id);
  if (it == pending_requests_.end() || it->second != request) return;
  pending_requests_.erase(it);
  auto lane = history_request_latest_by_lane_.find({request->symbol, request->timeframe});
  if (lane != history_request_latest_by_lane_.end() && lane->second == request->request_id)
    history_request_latest_by_lane_.erase(lane);
  // Its job may still be finishing after the reply went out; a new record
  // under the same identifier (the next page of a walk) must not count it
  // as its own and stay unsent.
  history_request_future_by_id_.erase(request->request_id);
}

// Looks up and removes in one locked step, so of two callers asking for the same id only the first
// gets the record and the other gets null. The local copy keeps the record alive, since the call
// to _forget_history_request erases the entry the iterator points to.
std::shared_ptr<PendingRequest> DpChartFeed::_take_pending_history_request(std::string_view request_id) {
  std::lock_guard lock(history_request_lock_);
  if (stop_) return nullptr;
  auto it = pending_requests_.find(std::string(request_id));
  if (it == pending_requests_.end()) return nullptr;
  auto request = it->second;
  _forget_history_request(request);
  return request;
}

// True only while the feed runs, the generation matches if one is given, and the table holds this
// same record rather than another with its id. The answer can change once the lock is released, so
// callers that act on it hold the lock around both.
bool DpChartFeed::_history_request_is_active(const std::shared_ptr<PendingRequest>& request,
                                             std::optional<qint64> generation) const {
  if (!request) return false;
  std::lock_guard lock(history_request_lock_);
  if (stop_) return false;
  if (generation && *generation != history_request_generation_) return false;
  auto it = pending_requests_.find(request->request_id);
  return it != pending_requests_.end() && it->second == request;
}

// ---- the call on a worker

void DpChartFeed::_run_history_api_request(const std::shared_ptr<PendingRequest>& request,
                                           qint64 generation) {
  // A request replaced while its job waited in the queue ends here, before any network traffic.
  if (!_history_request_is_active(request, generation)) return;
  QElapsedTimer timer;
  timer.start();
  const bool older = dp_chart_feed_history_cpp::is_older(*request);
  const HttpResponse reply =
      _open_history_api(*request, older ? HISTORY_DAY_MEDIA_TYPE : HISTORY_BOOTSTRAP_MEDIA_TYPE);
  const bool success = reply.answered() && reply.status >= 200 && reply.status < 300;
  // The container is decoded here, before any lock is taken, so a large body does not hold up
  // other requests. The decltype only names the result type and decodes nothing.
  std::optional<decltype(decode_zlib_container(reply.body, HISTORY_DAY_MAGIC))> payload;
  if (success) payload.emplace(decode_zlib_container(reply.body, older ? HISTORY_DAY_MAGIC : HISTORY_BOOTSTRAP_MAGIC));
  // The figures are in place before the result is out, so whoever gets the
  // result reads the stats of its own request.
  {
    // Covers the whole call including the decoding of the body: 1,500,000 ns give 1.5 ms.
    const double elapsed_ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    // Where both locks are needed, history_request_lock_ is taken before lock_. Code that nests
    // them the other way round could deadlock with this block.
    std::lock_guard history_lock(history_request_lock_);
    // Only a stop or a new generation discards the figures. A request that was merely replaced
    // still counts towards the latency, although its reply is dropped below.
    if (stop_ || generation != history_request_generation_) return;
    std::lock_guard lock(lock_);
    last_latency_ms_ = elapsed_ms;
    max_latency_ms_ = std::max(max_latency_ms_, elapsed_ms);
  }
  // The order of these cases matters: payload exists only for a 2xx answer, so it may be read only
  // after the first two branches have ruled out everything else. Status 0 tells the error path
  // that no HTTP status explains the failure.
  if (!reply.answered()) {
    _emit_history_api_error(request, generation, 0,
                            reply.error.empty() ? "history api request failed" : reply.error);
  } else if (!success) {
    std::string description = "HTTP " + std::to_string(reply.status);
    if (!reply.reason_phrase.empty()) description += " " + reply.reason_phrase;
    _emit_history_api_error(request, generation, reply.status, description);
  } else if (!payload->ok) {
    // A 2xx body that is no container is an error, not an empty success.
    _emit_history_api_error(request, generation, 0, payload->error);
  } else if (older) {
    _emit_history_api_day(request, payload->data, reply.headers, generation);
  } else {
    _emit_history_api_bootstrap(request, payload->data, generation);
  }
}

HttpResponse DpChartFeed::_open_history_api(PendingRequest& request, std::string_view media_type) {
  // An empty URL left by a failed preparation is answered just below.
  if (request.prepared_url.empty()) (void)_prepare_history_api_request(request);
  HttpResponse failed;
  if (request.prepared_url.empty()) {
    failed.error = "empty history api url";
    return failed;
  }
  HttpRequest http;
  http.url = request.prepared_url;
  http.headers = request.prepared_headers
                     ? dp_chart_feed_history_cpp::headers_from_json(*request.prepared_headers)
                     : _headers();
  // An Accept header in whatever spelling is removed first, so the request carries exactly one,
  // naming the container type expected for this endpoint.
  std::erase_if(http.headers, [](const auto& h) { return to_lower(h.first) == "accept"; });
  http.headers.emplace_back("Accept",
                            media_type.empty() ? "application/octet-stream" : std::string(media_type));
  http.options = config::urlopen_kwargs_for(http.url, history_api_timeout_s_);
  http.cancel = history_cancel_;
  _note_send(http.url);
  HttpResponse reply = http_request(http);
  // Counts the body as received, before decoding and without headers, for failed replies as well.
  _note_recv_bytes(static_cast<qint64>(reply.body.size()));
  return reply;
}

// ---- replies

bool DpChartFeed::_emit_history_api_bootstrap(const std::shared_ptr<PendingRequest>& request,
                                              const Json& payload, qint64 generation) {
  using dp_chart_feed_history_cpp::int_member;
  std::lock_guard lock(history_request_lock_);
  if (!_history_request_is_active(request, generation)) return false;
  const FeedPair pair{request->symbol, request->timeframe};
  const Json bars = _normalize_dp_bars(payload.value("bars", Json::array()), pair);
  // An empty reply does not reach the pair's tail, so it cannot overwrite what is held there.
  if (!bars.empty()) _seed_pair_tail(pair, bars);
  const std::string source = trim(to_text(payload.value("source", Json())));
  const bool preload = to_lower(trim(request->action)) == "preload";
  // The latest time is read from the last bar and the oldest from the first, which relies on the
  // bars being in ascending order. Both are 0 without bars. Members of the wrong type fall back to
  // 0 or an empty array.
  const Json batch{{"request_id", request->request_id},
                   {"mode", preload ? "preload" : "recover"},
                   {"source", source.empty() ? std::string("history_day_bootstrap_api") : source},
                   {"bars", bars},
                   {"gap_count", 0},
                   {"latest_broker_open_ts", bars.empty() ? 0 : int_member(bars.back(), "broker_open_ts")},
                   {"oldest_broker_open_ts", bars.empty() ? 0 : int_member(bars.front(), "broker_open_ts")},
                   {"has_more", truthy(payload.value("has_more", Json()))},
                   {"next_cursor", int_member(payload, "next_cursor")},
                   {"bridge_day_start", int_member(payload, "bridge_day_start")},
                   {"current_day_start", int_member(payload, "current_day_start")},
                   {"server_days", payload.value("server_days", Json::array()).is_array()
                                       ? payload.value("server_days", Json::array())
                                       : Json::array()}};
  // Forgotten before the signals go out, so a slot that immediately asks for more under the same
  // id registers a new request instead of replacing this finished one.
  _forget_history_request(request);
  const QString sym = QString::fromStdString(pair.first), tf = QString::fromStdString(pair.second);
  emit history_batch(sym, tf, batch);
  // Both modes send history_batch first. Only a preload goes on to replace the snapshot and report
  // the pair as synced; a recovery leaves it at the batch.
  if (preload) {
    emit bars_snapshot(sym, tf, bars);
    emit history_synced(sym, tf);
  }
  return true;
}

bool DpChartFeed::_emit_history_api_day(const std::shared_ptr<PendingRequest>& request, const Json& payload,
                                        const HttpHeaders& headers, qint64 generation) {
  namespace h = dp_chart_feed_history_cpp;
  std::lock_guard lock(history_request_lock_);
  if (!_history_request_is_active(request, generation)) return false;
  const auto day_start = h::header_int(headers, "X-VTL-Day-Start");
  const auto day_end = h::header_int(headers, "X-VTL-Day-End");
  const auto next_cursor = h::header_int(headers, "X-VTL-Next-Cursor");
  // An absent header has read as 0 and passes; only text that is no whole number stops the page.
  // The request is still pending at this point, as the error path needs, because it drops requests
  // that are no longer active.
  if (!day_start || !day_end || !next_cursor) {
    _emit_history_api_error(request, generation, 0, "unreadable X-VTL day headers");
    return false;
  }
  const FeedPair pair{request->symbol, request->timeframe};
  const Json bars = _normalize_dp_bars(payload.value("bars", Json::array()), pair);
  // The header names the source first, then the payload, then the fixed text.
  std::string source = trim(_header_value(headers, "X-VTL-Source"));
  if (source.empty()) source = trim(to_text(payload.value("source", Json())));
  if (source.empty()) source = "history_day_api";
  // The payload's own day bounds win over the headers. With a header of 100, a payload without the
  // member gives 100, while one that says 0 gives 0.
  const auto from_payload = [&](const char* key, qint64 fallback) {
    const auto value = to_whole_int(payload.value(key, Json()));
    return value ? static_cast<qint64>(*value) : fallback;
  };
  const Json page{{"request_id", request->request_id},
                  {"mode", "older"},
                  {"source", source},
                  {"bars", bars},
                  {"has_more", to_lower(trim(_header_value(headers, "X-VTL-Has-Older"))) == "true"},
                  {"server_day_valid", !bars.empty()},
                  {"target_day_start", from_payload("server_day_start", *day_start)},
                  {"target_day_end", from_payload("server_day_end", *day_end)},
                  {"server_days", payload.value("server_days", Json::array()).is_array()
                                      ? payload.value("server_days", Json::array())
                                      : Json::array()},
                  {"next_cursor", *next_cursor}};
  _forget_history_request(request);
  emit history_before(QString::fromStdString(pair.first), QString::fromStdString(pair.second), page);
  return true;
}

// Ends an active request without bars. An older page still gets its history_before, with an empty
// page, so a receiver waiting for that signal is released; other actions get snapshot_failed.
// history_request_failed follows in both cases.
bool DpChartFeed::_emit_history_api_no_data(const std::shared_ptr<PendingRequest>& request,
                                            const HttpHeaders&, qint64 generation, std::string_view reason) {
  std::lock_guard lock(history_request_lock_);
  if (!_history_request_is_active(request, generation)) return false;
  _forget_history_request(request);
  const QString sym = QString::fromStdString(request->symbol),
                tf = QString::fromStdString(request->timeframe);
  if (dp_chart_feed_history_cpp::is_older(*request))
    emit history_before(sym, tf, dp_chart_feed_history_cpp::empty_older_payload(*request, reason));
  else
    emit snapshot_failed(sym, tf, QString::fromStdString(std::string(reason)));
  emit history_request_failed(
      sym, tf,
      Json{
          {"request_id", request->request_id}, {"action", request->action}, {"reason", std::string(reason)}});
  return true;
}

// Ends an active request with snapshot_failed and history_request_failed. _emit_history_api_error
// uses it for preloads and recoveries only; older pages take the no-data path, which answers with
// an empty page.
bool DpChartFeed::_emit_history_api_failure(const std::shared_ptr<PendingRequest>& request,
                                            std::string_view message, qint64 generation) {
  std::lock_guard lock(history_request_lock_);
  if (!_history_request_is_active(request, generation)) return false;
  _forget_history_request(request);
  const QString sym = QString::fromStdString(request->symbol),
                tf = QString::fromStdString(request->timeframe);
  emit snapshot_failed(sym, tf, QString::fromStdString(std::string(message)));
  emit history_request_failed(sym, tf,
                              Json{{"request_id", request->request_id},
                                   {"action", request->action},
                                   {"reason", std::string(message)}});
  return true;
}

void DpChartFeed::_emit_history_api_error(const std::shared_ptr<PendingRequest>& request, qint64 generation,
                                          int http_status, std::string_view error) {
  namespace h = dp_chart_feed_history_cpp;
  std::lock_guard lock(history_request_lock_);
  // A superseded or stopped request fails silently: nobody waits for it.
  if (!_history_request_is_active(request, generation)) return;
  const std::string status = std::to_string(http_status);
  // For older pages the full error text goes to _mark_error and the receiver gets a short reason.
  // A 404 marks "history api http 404: HTTP 404 Not Found" and reports "http-404"; a failure
  // without a status reports "request-error".
  if (h::is_older(*request)) {
    if (http_status > 0) {
      _mark_error("history api http " + status + ": " + std::string(error));
      _emit_history_api_no_data(request, {}, generation, "http-" + status);
    } else {
      _mark_error("history api " + h::pair_text(*request) + ": " + std::string(error));
      _emit_history_api_no_data(request, {}, generation, "request-error");
    }
    return;
  }
  // Preloads and recoveries pass the message itself on. With a status it holds the number only,
  // such as "history api http 500"; without one it is the error text, or "history-api-error" when
  // that is empty.
  const std::string message = http_status > 0 ? "history api http " + status
                                              : (error.empty() ? "history-api-error" : std::string(error));
  _mark_error("history api " + h::pair_text(*request) + ": " + message);
  _emit_history_api_failure(request, message, generation);
}

// Reports a request that never got a job. Unlike the other failure paths it does not ask whether
// the request is pending, because callers have either failed to register it or already forgotten
// it. After a stop it emits nothing.
void DpChartFeed::_reject_history_api_request(const std::shared_ptr<PendingRequest>& request,
                                              std::string_view reason) {
  if (!request || stop_) return;
  std::string text = left_chars(reason, dp_chart_feed_history_cpp::kMaxReasonChars);
  if (text.empty()) text = "history-request-rejected";
  _mark_error(text);
  const QString sym = QString::fromStdString(request->symbol),
                tf = QString::fromStdString(request->timeframe);
  if (dp_chart_feed_history_cpp::is_older(*request))
    emit history_before(sym, tf, dp_chart_feed_history_cpp::empty_older_payload(*request, text));
  else
    emit snapshot_failed(sym, tf, QString::fromStdString(text));
  emit history_request_failed(
      sym, tf, Json{{"request_id", request->request_id}, {"action", request->action}, {"reason", text}});
}

// Names are compared without regard to case and the first match wins. An absent header and an
// empty one both give an empty string.
std::string DpChartFeed::_header_value(const HttpHeaders& headers, std::string_view name) {
  const std::string wanted = to_lower(name);
  for (const auto& [key, value] : headers)
    if (to_lower(key) == wanted) return value;
  return {};
}

Json DpChartFeed::get_stats() {
  std::lock_guard lock(lock_);
  const bool connected = !pair_connected_.empty() || !live_connected_.empty();
  std::set<FeedPair> targets;
  // The set counts pairs rather than charts: two charts on the same symbol and timeframe make one
  // stream target.
  for (const auto& [id, pair] : chart_targets_by_id_) targets.insert(pair);
  const double now = clock_->wall_s();
  std::string line = "red";
  if (!live_connected_.empty()) {
    // Green needs live data no more than 6 seconds old: an age of 6.0 is green, 6.1 is yellow. A
    // live connection that has not delivered yet has time 0 and is yellow, as is a feed with only
    // pair connections. With neither the state stays red.
    line = last_live_data_wall_ts_ > 0 && now - last_live_data_wall_ts_ <= 6.0 ? "green" : "yellow";
  } else if (connected) {
    line = "yellow";
  }
  return Json{{"connected", connected ? 1.0 : 0.0},
              {"requests", static_cast<double>(request_count_)},
              {"errors", static_cast<double>(error_count_)},
              {"bytes_up", static_cast<double>(bytes_up_)},
              {"bytes_down", static_cast<double>(bytes_down_)},
              {"bps_up", 0.0},
              {"bps_down", 0.0},
              {"last_latency_ms", last_latency_ms_},
              {"max_latency_ms", max_latency_ms_},
              {"stream_targets", static_cast<double>(targets.size())},
              {"source", source_name_},
              {"mode", mode_name_},
              {"last_error", last_error_},
              {"last_live_data_wall_ts", last_live_data_wall_ts_},
              {"last_live_data_kind", last_live_data_kind_},
              {"live_line_state", line},
              {"adaptive_produced", static_cast<double>(adaptive_produced_)},
              {"adaptive_consumed", static_cast<double>(adaptive_consumed_)},
              {"adaptive_coalesced", static_cast<double>(adaptive_coalesced_)},
              {"adaptive_pending_pairs", static_cast<double>(pending_live_tail_.size())},
              {"adaptive_flush_count", static_cast<double>(adaptive_flush_count_)},
              {"adaptive_last_flush_wall_ts", adaptive_last_flush_wall_ts_},
              {"adaptive_max_pairs_per_flush", static_cast<double>(adaptive_max_pairs_per_flush_)},
              {"adaptive_flush_interval_ms", static_cast<double>(push_coalesce_ms_)}};
}

}  // namespace vantrel
