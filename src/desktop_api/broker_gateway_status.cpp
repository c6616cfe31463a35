// Warm-up, timing channels and the connection status of gateway sessions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/value_rules.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"

namespace vantrel {
namespace broker_gateway_socket {
namespace broker_gateway_status_cpp {

// Age in milliseconds past which an unfinished command is pruned from a table that is within its
// limit.
constexpr qint64 PENDING_MAX_AGE_MS = 120'000;
constexpr std::size_t PENDING_PRUNE_BATCH = 64;
constexpr std::size_t PENDING_LIMIT = 256;
constexpr std::size_t PENDING_KEEP = 192;

// What the status and readiness tests read of a bundle at one moment.
struct Liveness {
  bool command_open = false;
  bool stream_open = false;
  // Latest sign of life on the command line, an update or a pong; 0 means nothing was heard yet.
  qint64 command_heard_ms = 0;
  qint64 stream_heard_ms = 0;
  bool command_fresh = false;
  bool stream_fresh = false;
  // While this is false, the status reports the server session as Live instead of the stored word.
  bool authoritative = false;
  bool session_ready = false;
  bool connected = false;
};

// An open socket that was not heard from yet counts as fresh, so a new connection is not called
// stale before its first message. A silence of exactly the limit still passes.
bool fresh(bool open, qint64 heard_ms, qint64 now) {
  return open && (heard_ms <= 0 || now - heard_ms <= SOCKET_STALE_AFTER_MS);
}

// Takes stream_lock itself to copy the stream pointer, so it must not be called with that lock
// held.
Liveness liveness(BrokerGatewaySocketBundle& b, qint64 now) {
  Liveness l;
  std::shared_ptr<BlockingWebSocket> stream;
  {
    std::lock_guard lock(b.stream_lock);
    stream = b.stream_ws;
  }
  l.command_open = _ws_is_open(b.command_ws);
  l.stream_open = _ws_is_open(stream);
  l.command_heard_ms = std::max(b.command_last_update_ms.load(), b.command_last_pong_ms.load());
  l.stream_heard_ms = std::max(b.stream_last_message_ms.load(), b.stream_last_update_ms.load());
  l.command_fresh = fresh(l.command_open, l.command_heard_ms, now);
  l.stream_fresh = fresh(l.stream_open, l.stream_heard_ms, now);
  l.authoritative = _bundle_has_authoritative_session_status(b);
  l.session_ready = _bundle_session_live(b);
  // Open sockets are not enough: both lines must be fresh and the gateway's session live.
  l.connected = l.command_fresh && l.stream_fresh && l.session_ready;
  return l;
}

// 0 when the connect time is unknown or the clock has stepped back behind it.
qint64 elapsed_since_connect(const BrokerGatewaySocketBundle& b, qint64 now) {
  const qint64 at = b.session_connected_at_ms.load();
  return at > 0 ? std::max<qint64>(0, now - at) : 0;
}

Json warmup_missing(BrokerGatewaySocketBundle& b, qint64 now, const Liveness& l) {
  Json missing = Json::array();
  // Without a connection only its own gaps are listed; the warm-up marks below would say nothing
  // useful yet.
  if (!l.connected) {
    if (!l.command_fresh) missing.push_back("command_socket");
    if (!l.stream_fresh) missing.push_back("stream_socket");
    if (!l.session_ready) missing.push_back("server_session");
    return missing;
  }
  // One counted stream event is enough to prove the line, even if its status does not say so.
  if (b.stream_line_status.get() != "BRG" && b.stream_event.count.load() == 0)
    missing.push_back("stream_line");
  if (b.command_line_status.get() != "BRG") missing.push_back("command_line");
  if (b.warmup_state_seen_ms.load() == 0) missing.push_back("state_snapshot");
  // Broker time and a common tick are wanted only during the soft period after the connect. Later
  // they stop blocking, so a session that never gets them can still become ready; the lines and
  // the state snapshot have no such limit.
  const bool soft = elapsed_since_connect(b, now) < WARMUP_SOFT_TIMEOUT_MS;
  if (b.warmup_broker_time_seen_ms.load() == 0 && soft) missing.push_back("broker_time");
  if (b.common.count.load() == 0 && b.stream_quote_update_ms.load() == 0 && soft)
    missing.push_back("common_tick");
  return missing;
}

// Readiness is kept once reached: with warmup_ready_at_ms set, only a lost connection makes the
// answer false, and it turns true again as soon as the session is connected.
WarmupAnswer warmup_status(BrokerGatewaySocketBundle& b, qint64 now, const Liveness& l) {
  Json missing = Json::array();
  bool ready = false;
  if (l.connected && b.warmup_ready_at_ms.load() > 0) {
    ready = true;
  } else {
    missing = warmup_missing(b, now, l);
    ready = l.connected && missing.empty();
    // Stamped once, so ready_at_ms keeps the time of the first ready answer.
    if (ready && b.warmup_ready_at_ms.load() == 0) b.warmup_ready_at_ms = now;
  }
  Json record = Json::object();
  record["ready"] = ready;
  record["state"] = ready ? "Ready" : (l.connected ? "Warming Up" : "Disconnected");
  record["missing"] = missing;
  record["elapsed_ms"] = elapsed_since_connect(b, now);
  record["ready_at_ms"] = b.warmup_ready_at_ms.load();
  record["state_seen_ms"] = b.warmup_state_seen_ms.load();
  record["broker_time_seen_ms"] = b.warmup_broker_time_seen_ms.load();
  return {ready, std::move(record)};
}

// The caller holds stream_lock, because the steps here read and then write several values that
// belong together.
void record_event(BrokerGatewayEventChannel& channel, const BrokerGatewaySocketBundle& b,
                  const std::string& type, qint64 now) {
  const qint64 perf = _perf_ms();
  const qint64 last = channel.last_perf_ms.load();
  const qint64 connected = b.session_connected_perf_ms.load();
  // Time since the channel's previous event, or since the connect for its first. With the connect
  // at 4,000, events at 4,300 and 4,420 give 300 and 120.
  const qint64 delay = last > 0 ? perf - last : (connected > 0 ? perf - connected : 0);
  channel.delay_ms = std::max<qint64>(0, delay);
  channel.last_perf_ms = perf;
  channel.last_received_ms = now;
  channel.last_type.set(type);
  channel.count += 1;
  // Flips with each event, so it changes even when type and delay repeat.
  channel.pulse = !channel.pulse.load();
}

void record_command(BrokerGatewayCommandChannel& channel, qint64 delay, qint64 now) {
  channel.delay_ms = delay;
  channel.last_received_ms = now;
  channel.count += 1;
  channel.pulse = !channel.pulse.load();
}

// Marks one command channel of a pending command, under command_timing_lock.
void record_pending(BrokerGatewaySocketBundle& b, const std::string& id, const char* flag,
                    BrokerGatewayCommandChannel& channel) {
  std::lock_guard lock(b.command_timing_lock);
  const auto it = b.command_pending.find(id);
  // Each flag is recorded once per command: an unknown id or a repeated message leaves the channel
  // untouched.
  if (it == b.command_pending.end() || it->second.value(flag, false)) return;
  const qint64 perf = _perf_ms();
  const qint64 sent = it->second.value("sent_perf_ms", qint64{0});
  it->second[flag] = true;
  record_command(channel, sent > 0 ? std::max<qint64>(0, perf - sent) : 0, _now_ms());
  // With both the acknowledgement and the first response seen, in whichever order, the entry has
  // served its purpose.
  if (it->second.value("api_ack_recorded", false) && it->second.value("first_response_recorded", false)) {
    b.command_pending.erase(it);
  }
  _prune_command_pending_locked(b, perf);
}

bool deferred(const Json& payload) {
  return payload.value("deferred", Json(false)) == Json(true);
}

// Looks for a non-empty broker time object in the payload and then in nested "data" members, at
// most 32 levels deep, so odd nesting cannot keep it busy for long.
bool has_broker_time_context(const Json& payload) {
  const Json* level = &payload;
  for (int depth = 0; depth < 32 && level->is_object(); ++depth) {
    for (const char* name : {"broker_time_context", "broker_time"}) {
      const auto it = level->find(name);
      if (it != level->end() && it->is_object() && !it->empty()) return true;
    }
    const auto data = level->find("data");
    if (data == level->end()) break;
    level = &*data;
  }
  return false;
}

// The fixed record of a session the client knows nothing about.
Json not_connected_record() {
  // A blank bundle goes through the same builder as the other error records, which keeps the
  // common members alike.
  BrokerGatewaySocketBundle blank("");
  Json record = error_status_record(blank, BROKER_GATEWAY_NOT_CONNECTED);
  record.erase("stream_error");
  record.erase("command_error");
  record.erase("session_connected_at_ms");
  record["warmup_elapsed_ms"] = 0;
  return record;
}

// The gateway's own word wins over local freshness. "LIVE " gives Live and other text gives Dead;
// freshness decides only when the member is missing or null.
std::string socket_word(const Json& status, const char* name, bool fresh_line) {
  const auto it = status.find(name);
  if (it != status.end() && !it->is_null()) return to_lower(trim(to_text(*it))) == "live" ? "Live" : "Dead";
  return fresh_line ? "Live" : "Dead";
}

}  // namespace broker_gateway_status_cpp

namespace status = broker_gateway_status_cpp;

WarmupAnswer _bundle_trade_ready(BrokerGatewaySocketBundle& b) {
  const qint64 now = _now_ms();
  return status::warmup_status(b, now, status::liveness(b, now));
}

// Polls until the bundle is ready, the time is up or the bundle is stopped. A timeout of 0, a
// negative or a non-finite one means a single check.
WarmupAnswer _wait_bundle_trade_ready(const BundlePtr& b, double timeout_s, double poll_interval_s) {
  if (!b) return {};
  if (!std::isfinite(timeout_s) || timeout_s < 0) timeout_s = 0;
  if (!std::isfinite(poll_interval_s) || poll_interval_s <= 0) poll_interval_s = 0.05;
  // Keeps the pause between 10 and 250 ms, so polling neither spins nor reacts too late.
  poll_interval_s = std::clamp(poll_interval_s, 0.01, 0.25);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeout_s);
  for (;;) {
    WarmupAnswer answer = _bundle_trade_ready(*b);
    if (answer.ready || timeout_s == 0) return answer;
    const auto now = std::chrono::steady_clock::now();
    if (b->stop_event.is_set() || now >= deadline) {
      answer.ready = false;
      return answer;
    }
    const double left = std::chrono::duration<double>(deadline - now).count();
    // Waiting on the stop event instead of sleeping lets a close end the wait at once. The last
    // pause is cut to the time left, and the loop then checks once more.
    if (b->stop_event.wait_for(std::min(poll_interval_s, left))) {
      answer.ready = false;
      return answer;
    }
  }
}

// Sorts one stream message into the channels it belongs to and sets the warm-up marks. A full
// snapshot with positions advances stream_event, position_event and snapshot; a deferred one
// advances stream_event alone.
void _record_stream_timings(BrokerGatewaySocketBundle& b, const Json& payload, const std::string& type) {
  const qint64 now = _now_ms();
  std::lock_guard lock(b.stream_lock);
  // These types are housekeeping, so they neither advance the stream channel nor prove the stream
  // line for the warm-up.
  if (!type.empty() && type != "pong" && type != "refresh" && type != "connected" && type != "subscribed") {
    status::record_event(b.stream_event, b, type, now);
  }
  const bool full = type == "snapshot" && !status::deferred(payload);
  if (type == "position.upsert" || type == "position.closed" || type == "position.partial_closed" ||
      type == "positions.snapshot" || (full && payload.contains("positions"))) {
    status::record_event(b.position_event, b, type, now);
  }
  if (type == "positions.snapshot" || full) status::record_event(b.snapshot, b, type, now);
  if (type == "quote.tick") {
    std::string source = to_lower(trim(to_text(payload.value("source", Json()))));
    if (source.empty()) source = to_lower(trim(to_text(payload.value("stream_source", Json()))));
    // A quote counts as common if its source contains "common" in any case, or if it carries a
    // subscription key or an account type.
    if (source.find("common") != std::string::npos || !_payload_text(payload, {"subscription_key"}).empty() ||
        !_payload_text(payload, {"account_type"}).empty()) {
      status::record_event(b.common, b, type, now);
    }
  }
  // Warm-up marks.
  if (status::has_broker_time_context(payload)) b.warmup_broker_time_seen_ms = now;
  if (type != "broker.time") {
    static const std::vector<std::string> state_types = {
        "order.upsert",    "account.state",   "order.deleted",     "orders.snapshot",
        "position.closed", "position.upsert", "positions.snapshot"};
    // These types, or a full snapshot, satisfy the warm-up's state_snapshot requirement.
    if (full || std::find(state_types.begin(), state_types.end(), type) != state_types.end()) {
      b.warmup_state_seen_ms = now;
    }
  }
  const std::string command_id = _payload_text(payload, {"command_id"});
  if (!command_id.empty()) {
    // Takes command_timing_lock inside stream_lock. Code that needs both must keep this order, or
    // two threads can block each other.
    status::record_pending(b, command_id, "first_response_recorded", b.command_first_response);
  }
}

void _record_command_api_ack_timing(BrokerGatewaySocketBundle& b, const std::string& request_id) {
  status::record_pending(b, request_id, "api_ack_recorded", b.command_api_ack);
}

void _track_command_pending(BrokerGatewaySocketBundle& b, const std::string& request_id) {
  if (trim(request_id).empty()) return;
  const qint64 perf = _perf_ms();
  std::lock_guard lock(b.command_timing_lock);
  // Tracking an id again replaces its entry, which restarts its timing and clears both flags.
  b.command_pending[request_id] = Json{{"sent_perf_ms", perf},
                                       {"sent_wall_ms", _now_ms()},
                                       {"api_ack_recorded", false},
                                       {"first_response_recorded", false}};
  _prune_command_pending_locked(b, perf);
}

// Forgets a command without recording a timing; an unknown id does nothing.
void _untrack_command_pending(BrokerGatewaySocketBundle& b, const std::string& request_id) {
  std::lock_guard lock(b.command_timing_lock);
  b.command_pending.erase(request_id);
}

// Up to 256 entries, only those older than 120 s go, at most 64 a call. Above that, the oldest go
// whatever their age until 192 are left: 257 entries lose 65, which leaves room before the next
// sort.
void _prune_command_pending_locked(BrokerGatewaySocketBundle& b, qint64 perf_now) {
  auto& table = b.command_pending;
  if (table.size() <= status::PENDING_LIMIT) {
    std::size_t removed = 0;
    for (auto it = table.begin(); it != table.end() && removed < status::PENDING_PRUNE_BATCH;) {
      if (perf_now - it->second.value("sent_perf_ms", qint64{0}) > status::PENDING_MAX_AGE_MS) {
        it = table.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    return;
  }
  std::vector<std::pair<qint64, std::string>> by_age;
  for (const auto& [id, entry] : table) by_age.emplace_back(entry.value("sent_perf_ms", qint64{0}), id);
  // Sorts by send time, then by id where the times are equal.
  std::sort(by_age.begin(), by_age.end());
  for (std::size_t i = 0; i + status::PENDING_KEEP < by_age.size(); ++i) table.erase(by_age[i].second);
}

}  // namespace broker_gateway_socket

namespace bgw = broker_gateway_socket;

bool broker_gateway_socket_connected(std::string_view session) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  // Checked before the sockets, since a bundle being closed sets its stop event while they may
  // still be open.
  if (!b || b->stop_event.is_set()) return false;
  const bgw::status::Liveness l = bgw::status::liveness(*b, bgw::_now_ms());
  if (!l.command_open || !l.stream_open) return false;
  return l.connected;
}

Json broker_gateway_connection_status(std::string_view session) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b) {
    // An ended session answers with its remembered record, and only a session without one gets the
    // fixed record.
    if (std::optional<Json> remembered = bgw::remembered_error_status(session)) return *remembered;
    return bgw::status::not_connected_record();
  }
  const qint64 now = bgw::_now_ms();
  const bgw::status::Liveness l = bgw::status::liveness(*b, now);
  const bgw::WarmupAnswer warmup = bgw::status::warmup_status(*b, now, l);
  const std::string word = bgw::_session_status(b->session_status.get());
  // Until the session is connected, this word tells of the command line and the gateway's session.
  // Once connected, the next line puts the warm-up state, Ready or Warming Up, in its place.
  std::string session_word = !l.command_fresh ? "Disconnected" : (l.authoritative ? word : "Live");
  if (l.connected) session_word = warmup.record["state"].get<std::string>();
  const std::string route_stream_line = bgw::_line_status(b->stream_line_status.get());
  const bool stream_through = l.connected && l.stream_fresh && b->stream_event.count.load() > 0;
  const Json gateway_status = b->broker_status.get();
  const std::string error = bgw::_bundle_error_text(b.get());

  Json r = Json::object();
  r["connected"] = l.connected;
  r["session_authoritative"] = l.authoritative;
  // Only an authoritative status can declare the session dead; without one it is taken as live.
  r["server_session_dead"] = l.authoritative && word == "Dead";
  r["broker_slug"] = b->broker_slug;
  r["trading_account"] = b->trading_account;
  // Once connected with at least one event received, the line shows BRG even if the gateway's
  // route status differs; route_stream_line keeps that status.
  r["stream_line"] = stream_through ? std::string("BRG") : route_stream_line;
  r["route_stream_line"] = route_stream_line;
  r["command_line"] = bgw::_line_status(b->command_line_status.get());
  r["session"] = session_word;
  r["server_session"] = l.authoritative ? word : std::string("Live");
  r["warmup_ready"] = warmup.ready;
  r["trade_ready"] = warmup.ready;
  r["warmup_state"] = warmup.record["state"];
  r["warmup_missing"] = warmup.record["missing"];
  r["warmup_elapsed_ms"] = warmup.record["elapsed_ms"];
  r["warmup_ready_at_ms"] = b->warmup_ready_at_ms.load();
  r["stream_socket"] = bgw::status::socket_word(gateway_status, "stream_socket", l.stream_fresh);
  r["command_socket"] = bgw::status::socket_word(gateway_status, "command_socket", l.command_fresh);
  r["stream_last_message_ms"] = l.stream_heard_ms;
  r["command_last_message_ms"] = l.command_heard_ms;
  // The channel members in the order of the remembered record.
  const Json channels = bgw::error_status_record(*b, error);
  // Copies only the timing channel members. The others in that record are skipped, so they cannot
  // overwrite the live values set above.
  for (auto it = channels.begin(); it != channels.end(); ++it) {
    const std::string& key = it.key();
    if (key.find("_event_") != std::string::npos || key.starts_with("snap") || key.starts_with("common_") ||
        key.starts_with("command_api_ack_") || key.starts_with("command_first_response_")) {
      r[key] = it.value();
    }
  }
  r["session_connected_at_ms"] = b->session_connected_at_ms.load();
  r["error"] = error;
  r["error_message"] = error;
  r["stream_error"] = b->stream_last_error.get();
  r["command_error"] = b->command_last_error.get();
  return r;
}

}  // namespace vantrel
