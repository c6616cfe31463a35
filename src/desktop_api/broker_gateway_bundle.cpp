/*
 * Keeps the process-wide table of broker-gateway sessions and the helpers that read, write and
 * judge their messages. Bundles are stored under a prefixed session key, and a second map under
 * the same lock remembers why a session ended, so the reason can be read after its bundle is gone.
 * A frame is decoded by _loads_wire_payload, and _apply_broker_status_payload writes the status it
 * carries into the bundle, where the liveness and error helpers find it. Times come from one
 * replaceable clock.
 */
#include "desktop_api/broker_gateway_bundle.h"

#include <QDir>
#include <QUuid>

#include <chrono>
#include <cmath>
#include <vector>

#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "core/redaction.h"
#include "core/value_rules.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/compact_protocol.h"

namespace vantrel {

void StopEvent::set() {
  {
    // The flag changes under the mutex so that a waiter cannot test it, miss the change and then
    // sleep through the notification. The lock is released first so that woken threads can take it
    // at once.
    std::lock_guard lock(mutex_);
    set_ = true;
  }
  changed_.notify_all();
}

bool StopEvent::is_set() const {
  std::lock_guard lock(mutex_);
  return set_;
}

bool StopEvent::wait_for(double seconds) const {
  // NaN, infinity and negative times become 0, which makes the call a plain test of the flag.
  // Infinity therefore does not mean waiting forever.
  if (!std::isfinite(seconds) || seconds < 0) seconds = 0;
  std::unique_lock lock(mutex_);
  // The predicate makes an already set event return at once and keeps a spurious wake-up from
  // ending the wait early.
  return changed_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return set_; });
}

void BoundedEventQueue::push(Json event) {
  // Without this return a capacity of 0 would keep the loop below running on an empty deque, where
  // pop_front is undefined.
  if (capacity_ == 0) return;
  while (events_.size() >= capacity_) events_.pop_front();
  events_.push_back(std::move(event));
}

// Takes events out for good; those beyond the limit stay queued in order. The queue has no lock of
// its own, so push and take rely on the one the caller holds.
std::deque<Json> BoundedEventQueue::take(std::size_t limit) {
  std::deque<Json> taken;
  while (!events_.empty() && taken.size() < limit) {
    taken.push_back(std::move(events_.front()));
    events_.pop_front();
  }
  return taken;
}

BrokerGatewaySocketBundle::~BrokerGatewaySocketBundle() {
  stop_event.set();
}

namespace broker_gateway_socket {
namespace broker_gateway_bundle_cpp {

// Holds a plain pointer and does not own the clock, so an installed clock must stay alive until
// another one, or null, replaces it.
std::atomic<const Clock*>& installed_clock() {
  static std::atomic<const Clock*> clock{nullptr};
  return clock;
}

// The registry lock also guards the error memory.
std::recursive_mutex& registry_lock() {
  static std::recursive_mutex lock;
  return lock;
}

std::map<std::string, BundlePtr>& sessions() {
  static std::map<std::string, BundlePtr> registry;
  return registry;
}

std::map<std::string, Json>& last_error_status() {
  static std::map<std::string, Json> memory;
  return memory;
}

// Counts bytes, not characters; a text no longer than count comes back whole.
std::string last_chars(std::string_view text, std::size_t count) {
  return std::string(text.size() > count ? text.substr(text.size() - count) : text);
}

std::string trimmed_text(const Json& value) {
  return trim(to_text(value));
}

bool has_non_null(const Json& status, const char* name) {
  const auto it = status.find(name);
  return it != status.end() && !it->is_null();
}

// Depth first: of a mapping its named members, then all its values walked.
void gather_texts(const Json& value, std::vector<std::string>& texts) {
  if (value.is_object()) {
    // Scalars under these names are collected here and again by the walk below. The repetition
    // does no harm because the joined text is only searched for fragments.
    for (const char* name : {"code", "error_code", "message", "detail", "reason"}) {
      const auto it = value.find(name);
      if (it == value.end() || it->is_object() || it->is_array()) continue;
      std::string text = trimmed_text(*it);
      if (!text.empty()) texts.push_back(std::move(text));
    }
    for (const auto& member : value) gather_texts(member, texts);
    return;
  }
  if (value.is_array()) {
    for (const auto& element : value) gather_texts(element, texts);
    return;
  }
  std::string text = trimmed_text(value);
  if (!text.empty()) texts.push_back(std::move(text));
}

// Blanks a text that reports only a passing lack of broker time, so that _bundle_error_text moves
// on to the next source.
std::string transient_free(const std::string& text) {
  return _is_transient_broker_time_error(Json(text)) ? std::string() : text;
}

// The flag flips with each event, so the mark appears and disappears on alternate events and a
// display can show activity.
const char* pulse(const std::atomic<bool>& flag) {
  return flag.load() ? "*" : "";
}

// The prefix carries its own trailing underscore: "common_" gives common_delay_ms. Each value is
// loaded separately, so a record taken while events arrive may mix two moments.
void put_event_channel(Json& record, const char* prefix, const BrokerGatewayEventChannel& channel) {
  const std::string p(prefix);
  record[p + "delay_ms"] = channel.delay_ms.load();
  record[p + "count"] = channel.count.load();
  record[p + "pulse"] = pulse(channel.pulse);
  record[p + "last_type"] = channel.last_type.get();
  record[p + "last_received_ms"] = channel.last_received_ms.load();
}

void put_command_channel(Json& record, const char* prefix, const BrokerGatewayCommandChannel& channel) {
  const std::string p(prefix);
  record[p + "delay_ms"] = channel.delay_ms.load();
  record[p + "count"] = channel.count.load();
  record[p + "pulse"] = pulse(channel.pulse);
  record[p + "last_received_ms"] = channel.last_received_ms.load();
}

// Credentials are dropped by name, whatever else the field holds.
bool is_secret_field(std::string_view name) {
  const std::string lower = to_lower(trim(name));
  // The word ticket is matched anywhere in the name, so a field such as order_ticket is dropped as
  // well.
  return redaction::is_sensitive_key(lower) || lower.find("ticket") != std::string::npos;
}

}  // namespace broker_gateway_bundle_cpp

namespace bundle = broker_gateway_bundle_cpp;

void set_clock(const Clock* clock) {
  bundle::installed_clock().store(clock);
}

const Clock& clock() {
  const Clock* installed = bundle::installed_clock().load();
  return installed ? *installed : system_clock();
}

qint64 _now_ms() {
  return clock().wall_ms();
}

// Monotonic time is for measuring gaps, since wall time from _now_ms can jump when the system
// clock is adjusted. The two must not be subtracted from each other.
qint64 _perf_ms() {
  return clock().monotonic_ms();
}

// Applying this to a finished key changes nothing, so callers may pass a raw id or a key. A blank
// session gets a new random id on each call, so a lookup with a blank text finds no bundle, and
// neither does a later call with the same blank text.
std::string _session_key(std::string_view session) {
  std::string text = trim(session);
  if (text.empty()) text = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  if (text.starts_with(BROKER_GATEWAY_SESSION_PREFIX)) return text;
  return std::string(BROKER_GATEWAY_SESSION_PREFIX) + text;
}

std::string _raw_session_id(std::string_view session) {
  const std::string text = trim(session);
  if (!text.starts_with(BROKER_GATEWAY_SESSION_PREFIX)) return text;
  return trim(std::string_view(text).substr(BROKER_GATEWAY_SESSION_PREFIX.size()));
}

std::string session_tail(std::string_view key) {
  return bundle::last_chars(key, 16);
}

std::string thread_tail(std::string_view key) {
  return bundle::last_chars(key, 12);
}

BundlePtr _bundle_for_session(std::string_view session) {
  const std::string key = _session_key(session);
  std::lock_guard lock(bundle::registry_lock());
  const auto it = bundle::sessions().find(key);
  return it == bundle::sessions().end() ? nullptr : it->second;
}

// The displaced bundle is only handed back, not closed. Registering the same bundle again returns
// null, so the caller does not close the one still in use.
BundlePtr register_bundle(const BundlePtr& bundle) {
  if (!bundle) return nullptr;
  std::lock_guard lock(bundle::registry_lock());
  // For a new key operator[] creates a null slot, which makes previous null too. The old pointer
  // has to be copied before the slot is overwritten.
  BundlePtr& slot = bundle::sessions()[bundle->session_key];
  BundlePtr previous = slot == bundle ? nullptr : slot;
  slot = bundle;
  return previous;
}

BundlePtr unregister_session(std::string_view session) {
  const std::string key = _session_key(session);
  std::lock_guard lock(bundle::registry_lock());
  const auto it = bundle::sessions().find(key);
  if (it == bundle::sessions().end()) return nullptr;
  // Moved out before the erase, so that if this is the last reference the bundle is destroyed by
  // the caller, after the registry lock is released.
  BundlePtr taken = std::move(it->second);
  bundle::sessions().erase(it);
  return taken;
}

bool unregister_bundle(const BundlePtr& bundle) {
  if (!bundle) return false;
  std::lock_guard lock(bundle::registry_lock());
  const auto it = bundle::sessions().find(bundle->session_key);
  // Compares the pointer, not just the key: a bundle that closes late must not remove the one that
  // has replaced it under the same key.
  if (it == bundle::sessions().end() || it->second != bundle) return false;
  bundle::sessions().erase(it);
  return true;
}

// The connection fields are fixed to a disconnected state, while delays, counts and last errors
// are copied as the bundle last had them.
Json error_status_record(const BrokerGatewaySocketBundle& b, const std::string& error) {
  Json record = Json::object();
  record["connected"] = false;
  record["stream_line"] = _line_status(b.stream_line_status.get());
  record["command_line"] = _line_status(b.command_line_status.get());
  record["session"] = "Disconnected";
  record["stream_socket"] = "Dead";
  record["command_socket"] = "Dead";
  record["error"] = error;
  record["error_message"] = error;
  record["stream_error"] = b.stream_last_error.get();
  record["command_error"] = b.command_last_error.get();
  bundle::put_event_channel(record, "stream_event_", b.stream_event);
  bundle::put_event_channel(record, "position_event_", b.position_event);
  record["snap_delay_ms"] = b.snapshot.delay_ms.load();
  record["snapshot_delay_ms"] = b.snapshot.delay_ms.load();
  record["snapshot_count"] = b.snapshot.count.load();
  record["snapshot_pulse"] = bundle::pulse(b.snapshot.pulse);
  record["snapshot_last_type"] = b.snapshot.last_type.get();
  record["snapshot_last_received_ms"] = b.snapshot.last_received_ms.load();
  bundle::put_event_channel(record, "common_", b.common);
  bundle::put_command_channel(record, "command_api_ack_", b.command_api_ack);
  bundle::put_command_channel(record, "command_first_response_", b.command_first_response);
  record["session_connected_at_ms"] = b.session_connected_at_ms.load();
  record["warmup_ready"] = false;
  record["warmup_state"] = "Disconnected";
  record["warmup_missing"] = Json::array();
  return record;
}

void _remember_bundle_error(const BundlePtr& b, std::string_view error) {
  if (!b) return;
  std::string text = trim(error);
  // Without a given reason the bundle's own errors are asked. If they have none either, the
  // earlier memory for this key stays as it was.
  if (text.empty()) text = _bundle_error_text(b.get());
  if (text.empty()) return;
  (void)capture("broker gateway error memory", [&] {
    // The record is built before the lock is taken, so the registry is held only for the store.
    Json record = error_status_record(*b, text);
    std::lock_guard lock(bundle::registry_lock());
    bundle::last_error_status()[b->session_key] = std::move(record);
  });
}

// Returns a copy, so the caller can use it without the lock. An entry stays until a newer error
// replaces it or forget_error_status removes it.
std::optional<Json> remembered_error_status(std::string_view session) {
  const std::string key = _session_key(session);
  std::lock_guard lock(bundle::registry_lock());
  const auto it = bundle::last_error_status().find(key);
  if (it == bundle::last_error_status().end()) return std::nullopt;
  return it->second;
}

void forget_error_status(std::string_view session) {
  const std::string key = _session_key(session);
  std::lock_guard lock(bundle::registry_lock());
  bundle::last_error_status().erase(key);
}

std::string _payload_text(const Json& payload, std::initializer_list<const char*> names) {
  if (!payload.is_object()) return {};
  for (const char* name : names) {
    const auto it = payload.find(name);
    if (it == payload.end()) continue;
    std::string text = bundle::trimmed_text(*it);
    if (!text.empty()) return text;
  }
  return {};
}

std::string _payload_role(const Json& payload) {
  return to_upper(_payload_text(payload, {"connection_type", "role"}));
}

// The failures differ in kind: a missing or blank frame reads as a lost connection, while bad JSON
// gives the parser's text and valid JSON in another form gives the not-compact error. Only a
// compact payload is expanded and returned.
Result<Json> _loads_wire_payload(const std::optional<WebSocketFrame>& frame) {
  if (!frame || trim(frame->data).empty()) return Failure{BROKER_GATEWAY_EMPTY_RESPONSE};
  // Bytes that are not UTF-8 become replacement characters rather than a failure.
  const std::string text =
      frame->binary
          ? to_std(QString::fromUtf8(frame->data.data(), static_cast<qsizetype>(frame->data.size())))
          : frame->data;
  Json value;
  try {
    value = parse_json_or_throw(text);
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
  if (!is_compact_payload(value)) return Failure{BROKER_GATEWAY_NOT_COMPACT};
  return Result<Json>::success(expand_payload(value));
}

std::string _dumps_wire_payload(const Json& payload) {
  // Works on a copy, so the caller's payload does not gain the compact flag. Anything but an
  // object is sent as just {"compact": true}.
  Json message = payload.is_object() ? payload : Json::object();
  message["compact"] = true;
  return compact_json(message);
}

// Falls back to BK for any other code, blank ones included, so a stored line is one of three
// words.
std::string _line_status(const Json& value) {
  const std::string code = to_upper(bundle::trimmed_text(value));
  return code == "BK" || code == "TK" || code == "BRG" ? code : "BK";
}

// Brings several spellings to one word, "warm_up" to "Warming Up"; a word it does not know counts
// as Dead.
std::string _session_status(const Json& value) {
  const std::string word = to_lower(bundle::trimmed_text(value));
  if (word == "live") return "Live";
  if (word == "ready") return "Ready";
  if (word == "warmup" || word == "warm_up" || word == "warming" || word == "warming up") return "Warming Up";
  if (word == "disconnected") return "Disconnected";
  return "Dead";
}

// Expects the words _session_status produces. A raw "warmup" is refused here, although it becomes
// an accepted word once normalized.
bool _session_state_allows_monitoring(std::string_view word) {
  const std::string lower = to_lower(trim(word));
  return lower == "live" || lower == "ready" || lower == "warming up";
}

bool _bundle_has_authoritative_session_status(const BrokerGatewaySocketBundle& b) {
  const Json status = b.broker_status.get();
  return status.is_object() && status.contains("session");
}

bool _bundle_session_live(const BrokerGatewaySocketBundle& b) {
  // Until the stored broker status has a session member, the session counts as live, because
  // session_status starts as Dead and would otherwise block a session nobody has reported on.
  if (!_bundle_has_authoritative_session_status(b)) return true;
  return _session_state_allows_monitoring(_session_status(b.session_status.get()));
}

bool _ws_is_open(const std::shared_ptr<BlockingWebSocket>& socket) {
  return socket && socket->is_open();
}

// "timeout" must be the whole text, while "timed out" may stand anywhere: "read timed out"
// matches, "read timeout" does not.
bool _is_socket_timeout(std::string_view error) {
  const std::string text = to_lower(trim(error));
  return text == "timeout" || text.find("timed out") != std::string::npos;
}

Json _status_from_payload(const Json& payload) {
  if (!payload.is_object()) return Json::object();
  for (const char* name : {"broker_status", "status"}) {
    const auto it = payload.find(name);
    // A member that is not an object is passed over, so {"status": "ok"} yields an empty object,
    // which callers take as no status.
    if (it != payload.end() && it->is_object()) return *it;
  }
  return Json::object();
}

bool _is_transient_broker_time_error(const Json& value) {
  if (value.is_null() || (value.is_string() && value.get<std::string>().empty()) ||
      ((value.is_array() || value.is_object()) && value.empty())) {
    return false;
  }
  std::vector<std::string> texts;
  bundle::gather_texts(value, texts);
  // All texts are searched as one, so the parts of a pattern may come from different members: a
  // message "broker time" with a detail "redis snapshot" matches.
  std::string joined;
  for (const std::string& text : texts) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  const std::string t = to_lower(joined);
  if (t.empty()) return false;
  const auto has = [&t](std::string_view part) { return t.find(part) != std::string::npos; };
  // The last two tests need a second word beside the broker time phrase, so "broker time context
  // is missing" is transient while "broker time" alone is an ordinary error.
  return has("fx_meta_redis_broker_time_unavailable") || has("broker_time_unavailable") ||
         (has("broker time") && has("redis snapshot")) ||
         (has("broker time context") && (has("required") || has("missing") || has("invalid")));
}

std::string _error_text_from_status(const Json& status) {
  if (!status.is_object()) return {};
  // The order is the priority. With {"error_message": "", "error": {"code": "E1"}} the blank text
  // is passed over and E1 is returned; a transient entry is skipped the same way, so it cannot
  // hide a real error after it.
  for (const char* name :
       {"error_message", "error", "session_error", "stream_error", "command_error", "detail", "message"}) {
    const auto it = status.find(name);
    if (it == status.end() || _is_transient_broker_time_error(*it)) continue;
    const std::string text =
        it->is_object() ? _payload_text(*it, {"message", "code", "detail"}) : bundle::trimmed_text(*it);
    if (!text.empty()) return text;
  }
  return {};
}

std::string _bundle_error_text(const BrokerGatewaySocketBundle* b) {
  if (!b) return {};
  // Security errors come first, then session, command and stream errors; the stored broker status
  // is asked last.
  for (const std::string& text : {b->security_last_error.get(), b->session_last_error.get(),
                                  b->command_last_error.get(), b->stream_last_error.get()}) {
    const std::string kept = bundle::transient_free(trim(text));
    if (!kept.empty()) return kept;
  }
  return bundle::transient_free(_error_text_from_status(b->broker_status.get()));
}

void _apply_broker_status_payload(BrokerGatewaySocketBundle& b, const Json& payload, std::string_view line) {
  const Json status = _status_from_payload(payload);
  // The stream line only proves that messages still arrive. Status, session and error fields are
  // taken from the command line alone, so a status on the stream cannot overwrite them.
  if (to_upper(line) == "STREAM") {
    if (!status.empty()) b.stream_last_message_ms = _now_ms();
    return;
  }
  if (status.empty()) {
    // An answer without a status still refreshes the time, since it shows the command socket is in
    // use.
    b.command_last_update_ms = _now_ms();
    return;
  }
  b.broker_status.set(status);
  const std::string error = _error_text_from_status(status);
  // A status without an error leaves the earlier session error in place; nothing here clears it.
  if (!error.empty()) b.session_last_error.set(error);
  const bool has_line = bundle::has_non_null(status, "line");
  // A line's own member wins over the shared one: {"line": "TK", "command_line": "BRG"} sets the
  // stream line to TK and the command line to BRG. With none of them present, the stored values
  // stay.
  if (status.contains("stream_line") || has_line) {
    b.stream_line_status.set(
        _line_status(status.contains("stream_line") ? status["stream_line"] : status["line"]));
  }
  if (status.contains("command_line") || has_line) {
    b.command_line_status.set(
        _line_status(status.contains("command_line") ? status["command_line"] : status["line"]));
  }
  b.command_last_update_ms = _now_ms();
  if (status.contains("session")) b.session_status.set(_session_status(status["session"]));
}

void _magic_trace_log(std::string_view event, const Json& fields) {
  // A trace never disturbs the path it follows.
  (void)capture("broker gateway trace", [&] {
    // Tested first, so that with tracing off no fields are copied or filtered.
    if (!diagnostic_traces_enabled({"VANTREL_MAGIC_TRADE_TRACE", "VANTREL_BROKER_GATEWAY_TRACE"})) return;
    Json kept = Json::object();
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (!bundle::is_secret_field(it.key())) kept[it.key()] = it.value();
      }
    }
    write_diagnostic_trace(QDir(diagnostic_logs_dir()).filePath(QString::fromUtf8(MAGIC_COMMAND_TRACE_FILE)),
                           "broker_gateway", event, kept);
  });
}

}  // namespace broker_gateway_socket
}  // namespace vantrel
