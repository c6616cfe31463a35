// Commands over a gateway session's command socket: the waiters, the
// on-demand reader, the status probe and keep-alive, and the command call
// with its warm-up gate, duplicate window and acknowledgement rule.
#include <QThread>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/value_rules.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"

namespace vantrel {
namespace broker_gateway_socket {
namespace broker_gateway_commands_cpp {

using SteadyClock = std::chrono::steady_clock;

// An equal command is held back up to and including this age. With a first send at 10'000 ms, a
// repeat at 13'000 is refused and one at 13'001 goes through.
constexpr qint64 DUPLICATE_WINDOW_MS = 3'000;
constexpr const char* COMMAND_TIMED_OUT = "broker gateway command timed out";
constexpr const char* STILL_SYNCING = "Broker data is still syncing. Please try again in a moment.";

// A function-local static is built on first use and in a thread-safe way, so timings can be read
// before other globals are set up.
std::mutex& timings_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Hands out a bare reference, so the caller must hold timings_mutex for as long as it reads or
// writes through it.
BrokerGatewayTimings& current_timings() {
  static BrokerGatewayTimings value;
  return value;
}

// Id128 prints the UUID as 32 hex digits without braces or hyphens.
std::string random_hex() {
  return QUuid::createUuid().toString(QUuid::Id128).toStdString();
}

// Zero, NaN and infinity select the 45 second default. Other values are kept but raised to at
// least 0.02 s, so 5 stays 5 while 0.005 and -1 both become 0.02.
double command_timeout(double timeout_s) {
  if (!std::isfinite(timeout_s) || timeout_s == 0) return 45.0;
  return std::max(0.02, timeout_s);
}

// Converts fractional seconds to the clock's own integer ticks, since a time_point on this clock
// cannot hold a double.
SteadyClock::time_point after(SteadyClock::time_point from, double seconds) {
  return from + std::chrono::duration_cast<SteadyClock::duration>(std::chrono::duration<double>(seconds));
}

// Names a detached thread of a bundle; Qt reports it in traces.
void name_thread(const std::string& name) {
  if (QThread* thread = QThread::currentThread()) thread->setObjectName(QString::fromStdString(name));
}

// The change is made under the waiter's mutex, the same one the waiting call holds while it tests
// its fields, so a wake-up cannot slip in between test and wait. Notifying after the unlock spares
// the woken thread from blocking on that mutex at once.
void wake(const std::shared_ptr<CommandWaiter>& waiter, const std::function<void(CommandWaiter&)>& change) {
  {
    std::lock_guard lock(waiter->mutex);
    change(*waiter);
  }
  waiter->condition.notify_all();
}

// Builds a local answer in the same shape as a gateway error, so callers can read id, code and
// message without caring which side refused.
Json refusal(const std::string& type, const std::string& id, const std::string& code,
             const std::string& message) {
  return Json{
      {"type", type}, {"ok", false}, {"id", id}, {"error", Json{{"code", code}, {"message", message}}}};
}

void trace(const char* event, const std::string& trace_id, const std::string& cmd, const std::string& key,
           Json fields = Json::object(), const std::string& req_id = {}) {
  Json record = {{"trace_id", trace_id}, {"cmd", cmd}, {"session_tail", session_tail(key)}};
  if (!req_id.empty()) record["req_id"] = req_id;
  // Event fields are copied last, so a field with the same name as a common one, such as req_id,
  // replaces it.
  for (auto it = fields.begin(); it != fields.end(); ++it) record[it.key()] = it.value();
  _magic_trace_log(event, record);
}

// One transport failure ends every waiting command and the socket.
void fail_line(const BundlePtr& b, const std::string& error, const std::string& reason) {
  b->command_last_error.set(error);
  // Takes command_reader_lock inside, so fail_line must be called without it. The waiters are
  // failed before the reconnect attempt, so blocked callers return without waiting for its
  // outcome.
  _fail_command_waiters(*b, error);
  if (!_attempt_bundle_light_reconnect(b, reason)) _drop_bundle(b);
}

// A waiter with an answer or an error is settled. An unconfirmed one counts until its deadline,
// since its late result is still wanted. An ordinary waiter past its deadline still counts until
// its own caller removes it.
bool waiter_active(CommandWaiter& w, SteadyClock::time_point now) {
  std::lock_guard lock(w.mutex);
  if (w.response || !w.error.empty()) return false;
  return !(w.unconfirmed && now >= w.deadline);
}

// Whether a command still needs the reader; expired unconfirmed waiters go.
bool any_active_waiter(BrokerGatewaySocketBundle& b) {
  const auto now = SteadyClock::now();
  bool active = false;
  for (auto it = b.command_waiters.begin(); it != b.command_waiters.end();) {
    bool expired = false;
    {
      // This scope has to end before waiter_active is called, as that function locks the same
      // mutex again.
      std::lock_guard lock(it->second->mutex);
      expired = it->second->unconfirmed && now >= it->second->deadline;
    }
    if (expired) {
      it = b.command_waiters.erase(it);
      continue;
    }
    active = active || waiter_active(*it->second, now);
    ++it;
  }
  return active;
}

// Runs for as long as some waiter needs an answer, then exits; the next command starts a new
// reader through _ensure_command_reader.
void command_reader_loop(const BundlePtr& b) {
  name_thread("broker-gateway-command-reader-" + thread_tail(b->session_key));
  while (!b->stop_event.is_set()) {
    {
      // The check for waiters and the clearing of the flag happen under one lock. A command
      // registered before the check keeps this thread going; one registered after it finds the
      // flag false and starts another reader. Clearing the flag outside the lock would leave a gap
      // in which a command has no reader.
      std::lock_guard lock(b->command_reader_lock);
      if (!any_active_waiter(*b)) {
        b->command_reader_running = false;
        return;
      }
    }
    // The local shared_ptr keeps the socket object alive during the blocking read, even if the
    // bundle lets go of its own pointer meanwhile.
    const std::shared_ptr<BlockingWebSocket> socket = b->command_ws;
    if (!socket) break;
    const Result<WebSocketFrame> frame = socket->receive(timings().command_read_timeout_s);
    // A read timeout just means nothing arrived. Going back to the top gives the loop a chance to
    // see a stop request or that the last waiter has gone.
    if (!frame && _is_socket_timeout(frame.error)) {
      (void)b->stop_event.wait_for(0.01);
      continue;
    }
    // A bundle closed under the read has already said why it ended.
    if (b->stop_event.is_set()) break;
    // A failed read, text that does not parse and JSON that is not an object all end up as one
    // failed message, so a single branch below shuts the line down.
    Result<Json> message = frame ? _loads_wire_payload(frame.data) : Result<Json>(Failure{frame.error});
    if (message && !message.data.is_object()) message = Failure{"invalid broker gateway command response"};
    if (!message) {
      fail_line(b, _format_socket_transport_error(message.error), "command_reader");
      break;
    }
    // A false result means the line or session itself is unusable. A rejected command comes back
    // as true and ends just its own waiter.
    const auto [ok, error] = _handle_command_socket_payload(b, message.data);
    if (!ok) {
      fail_line(b, error.empty() ? "broker gateway command response failed" : error, "command_status");
      break;
    }
  }
  std::lock_guard lock(b->command_reader_lock);
  b->command_reader_running = false;
}

// Waits before probing, so the first probe goes out one full interval after the start. The
// interval is read afresh on each pass, which lets a set_timings change take effect from the next
// wait.
void keepalive_loop(const BundlePtr& b) {
  name_thread("broker-gateway-command-keepalive-" + thread_tail(b->session_key));
  for (;;) {
    if (b->stop_event.wait_for(timings().keepalive_interval_s)) break;
    const Result<Json> probe = capture("broker gateway keep-alive", [&] {
      return _command_status_probe_locked(b, timings().keepalive_probe_timeout_s, "status");
    });
    if (probe) continue;
    b->command_last_error.set(probe.error.empty() ? "broker gateway status probe failed" : probe.error);
    // One failed probe ends this loop, whether or not the reconnect succeeds. The flag cleared
    // below is what allows start_keepalive to launch another.
    if (!_attempt_bundle_light_reconnect(b, "command_keepalive")) _drop_bundle(b);
    break;
  }
  b->command_keepalive_running = false;
}

// Brings equal values to equal text for the duplicate check. A float is written with 8 decimals
// and then stripped: 0.10 gives "0.1", 2.0 gives "2", and -0.0 gives "0".
std::string fingerprint_value(const Json& value) {
  if (value.is_number_float()) {
    std::string text = format_fixed(value.get<double>(), 8);
    // Zeros are stripped only when there is a decimal point; without this test a text such as
    // "100" would shrink to "1".
    if (text.find('.') != std::string::npos) {
      while (!text.empty() && text.back() == '0') text.pop_back();
      if (!text.empty() && text.back() == '.') text.pop_back();
    }
    return text == "-0" ? "0" : text;
  }
  // Null, false and integer 0 become empty text, the same as a field that is absent, so a request
  // with "sl": 0 matches one without sl.
  if (value.is_null() || value == Json(false) || (value.is_number_integer() && value.get<long long>() == 0))
    return {};
  return to_lower(trim(to_text(value)));
}

// Depth first with an explicit stack; the last pushed is visited first.
std::vector<Json> walk_error_details(const Json& details) {
  std::vector<Json> found;
  // The stack holds pointers into details, which must therefore stay unchanged during the walk.
  // The results are copies and may outlive it.
  std::vector<const Json*> stack = {&details};
  while (!stack.empty()) {
    const Json* item = stack.back();
    stack.pop_back();
    if (item->is_object()) {
      const bool holds = std::any_of(ERROR_DETAIL_KEYS.begin(), ERROR_DETAIL_KEYS.end(),
                                     [&](std::string_view key) { return item->contains(std::string(key)); });
      // A matching object is recorded before its members are walked, and they are walked even so.
      // Outer details thus come before nested ones, while of two array elements the second comes
      // first. This order decides which items survive the cap in _format_gateway_error.
      if (holds) found.push_back(*item);
      for (const auto& member : *item) stack.push_back(&member);
    } else if (item->is_array()) {
      for (const auto& element : *item) stack.push_back(&element);
    }
  }
  return found;
}

// Null, empty strings and empty containers count as absent. Zero and false count as present, since
// they can be meaningful in an error detail.
bool present(const Json& value) {
  if (value.is_null()) return false;
  if (value.is_string()) return !value.get<std::string>().empty();
  if (value.is_array() || value.is_object()) return !value.empty();
  return true;
}

// After an unconfirmed send the late answer goes to the stream's queue,
// where the positions monitor reconciles it.
void deliver_late(const BundlePtr& b, const Json& payload) {
  Json event = payload;
  event["late_command_result"] = true;
  // A receive time already in the payload is kept; otherwise the time of this hand-over stands in.
  if (!event.contains("received_at_ms")) event["received_at_ms"] = _now_ms();
  std::lock_guard lock(b->stream_lock);
  b->stream_events.push(std::move(event));
}

}  // namespace broker_gateway_commands_cpp

namespace cmds = broker_gateway_commands_cpp;

// Returns a copy taken under the lock, so a caller sees one consistent set even while set_timings
// runs.
BrokerGatewayTimings timings() {
  std::lock_guard lock(cmds::timings_mutex());
  return cmds::current_timings();
}

void set_timings(BrokerGatewayTimings value) {
  std::lock_guard lock(cmds::timings_mutex());
  cmds::current_timings() = value;
}

// The map key is the trimmed id. A waiter with a blank id is not stored, as no answer could be
// matched to it, and registering an id a second time replaces the earlier waiter.
void _register_command_waiter(BrokerGatewaySocketBundle& b, const std::shared_ptr<CommandWaiter>& waiter) {
  const std::string id = trim(waiter->command_id);
  if (id.empty()) return;
  std::lock_guard lock(b.command_reader_lock);
  b.command_waiters[id] = waiter;
}

void _pop_command_waiter(BrokerGatewaySocketBundle& b, const std::string& command_id,
                         const std::shared_ptr<CommandWaiter>& only) {
  std::lock_guard lock(b.command_reader_lock);
  const auto it = b.command_waiters.find(trim(command_id));
  // With `only` given, the entry is removed just when it is still that very waiter. A call whose
  // id was reused therefore cannot remove the newer call's waiter as it finishes.
  if (it == b.command_waiters.end() || (only && it->second != only)) return;
  b.command_waiters.erase(it);
}

void _fail_command_waiters(BrokerGatewaySocketBundle& b, const std::string& error) {
  std::vector<std::shared_ptr<CommandWaiter>> waiters;
  {
    // The waiters are copied out and the map is cleared under the lock, then woken after it is
    // released, so woken callers can take command_reader_lock for their own clean-up without
    // contending with this loop.
    std::lock_guard lock(b.command_reader_lock);
    for (auto& [id, waiter] : b.command_waiters) waiters.push_back(waiter);
    b.command_waiters.clear();
  }
  // The text must not be empty: waiting calls treat an empty error as "no error yet" and would go
  // on waiting.
  const std::string text = error.empty() ? "broker gateway command socket failed" : error;
  for (const auto& waiter : waiters) cmds::wake(waiter, [&](CommandWaiter& w) { w.error = text; });
}

// The status carried by a message is judged before its id is looked at, so a message reporting a
// broken line or dead session fails the line even when it also answers a command. The returned
// pair is {line still usable, error text}.
std::pair<bool, std::string> _handle_command_socket_payload(const BundlePtr& b, const Json& payload) {
  if (!payload.is_object()) return {false, "invalid broker gateway command response"};
  _apply_broker_status_payload(*b, payload, "COMMAND");
  const Json status = _status_from_payload(payload);
  const std::string error = _error_text_from_status(status);
  if (!error.empty()) {
    b->command_last_error.set(error);
    return {false, error};
  }
  if (status.contains("session") && _session_status(status["session"]) == "Dead") {
    std::string detail = trim(to_text(status.value("session_detail", Json())));
    if (detail.empty()) detail = "broker gateway session is dead";
    b->session_last_error.set(detail);
    return {false, detail};
  }
  const std::string type = to_lower(trim(to_text(payload.value("type", Json()))));
  const std::string id = _payload_text(payload, {"id", "command_id"});
  const bool probe_answer = type == "pong" || type == "status" || type == "heartbeat";
  // Noted before the id check, so a pong or heartbeat without an id still counts as a sign of
  // life.
  if (probe_answer) b->command_last_pong_ms = _now_ms();
  if (id.empty()) return {true, {}};
  std::shared_ptr<CommandWaiter> waiter;
  {
    std::lock_guard lock(b->command_reader_lock);
    const auto it = b->command_waiters.find(id);
    if (it != b->command_waiters.end()) waiter = it->second;
  }
  // An answer nobody waits for, for instance one arriving after its caller timed out, is dropped
  // and the line stays up.
  if (!waiter) return {true, {}};
  if (type == "command.accepted") {
    _record_command_api_ack_timing(*b, id);
    cmds::trace("bgw_command_accepted", waiter->trace_id, waiter->command, b->session_key,
                Json{{"response_id", id}}, id);
    // Acceptance is not the final answer. It lifts the acknowledgement limit, and the caller goes
    // on waiting for the result until its full deadline.
    cmds::wake(waiter, [&](CommandWaiter& w) {
      w.accepted = true;
      w.accepted_payload = payload;
    });
    return {true, {}};
  }
  if (type == "command.result" || type == "command.rejected") {
    _record_command_api_ack_timing(*b, id);
    bool late = false;
    cmds::wake(waiter, [&](CommandWaiter& w) {
      // A result also proves acceptance, so a gateway may send it without a separate
      // command.accepted.
      w.accepted = true;
      w.response = payload;
      // Read under the same mutex under which the caller sets unconfirmed. Either the response
      // lands first and the caller returns it, or unconfirmed is set first and the result goes to
      // the stream queue; it cannot go both ways.
      late = w.unconfirmed;
    });
    if (late) {
      _pop_command_waiter(*b, id, waiter);
      cmds::deliver_late(b, payload);
    }
    return {true, {}};
  }
  if (probe_answer) cmds::wake(waiter, [&](CommandWaiter& w) { w.response = payload; });
  return {true, {}};
}

// Call this after the waiter is registered. A reader started earlier could find no active waiter
// and exit at once.
void _ensure_command_reader(const BundlePtr& b) {
  if (!b || !b->command_ws || b->stop_event.is_set()) return;
  std::lock_guard lock(b->command_reader_lock);
  if (b->command_reader_running) return;
  // Set under the lock and before the thread exists, so two commands sent together cannot start
  // two readers on one socket. The thread's copy of the pointer keeps the bundle alive.
  b->command_reader_running = true;
  std::thread([b] {
    (void)capture("broker gateway command reader", [&] { cmds::command_reader_loop(b); });
  }).detach();
}

void start_keepalive(const BundlePtr& b) {
  // The atomic exchange lets exactly one of several simultaneous callers see false and start the
  // thread.
  if (b->command_keepalive_running.exchange(true)) return;
  std::thread([b] { (void)capture("broker gateway keep-alive", [&] { cmds::keepalive_loop(b); }); }).detach();
}

std::string _command_name(const Json& request) {
  if (!request.is_object()) return {};
  return _payload_text(request, {"cmd", "command", "type"});
}

bool _command_is_status(const Json& request) {
  const std::string name = to_lower(_command_name(request));
  return name == "ping" || name == "pong" || name == "status" || name == "heartbeat";
}

// Decides which commands get the short acknowledgement limit. The name is lowercased first, so
// "Order.Close" matches the "order." prefix.
bool _command_is_mutating(const Json& request) {
  const std::string name = to_lower(_command_name(request));
  if (name.starts_with("order.") || name.starts_with("position.")) return true;
  return std::find(WARMUP_MUTATING_COMMANDS.begin(), WARMUP_MUTATING_COMMANDS.end(), name) !=
         WARMUP_MUTATING_COMMANDS.end();
}

bool _command_requires_warmup(const Json& request) {
  if (!request.is_object()) return false;
  if (_command_is_mutating(request)) return true;
  const std::string name = to_lower(_command_name(request));
  // Only a JSON true counts here; 1 or the text "true" does not. Mutating commands have already
  // returned above, whatever this flag says.
  const bool fast = request.value("fastExecute", Json(false)) == Json(true);
  return fast && name != "ping" && name != "status" && name != "heartbeat";
}

// Leaves out id and client_tag, so a repeat with a fresh id still matches. An order.open for
// EURUSD with volume 0.10 starts "order.open|symbol=eurusd|side=|order_type=|volume=0.1", with
// absent fields left blank but still named.
std::string _mutation_fingerprint(const Json& request) {
  if (!request.is_object()) return {};
  std::string text = to_lower(_command_name(request));
  for (const char* name :
       {"symbol", "side", "order_type", "volume", "price", "sl", "stopLoss", "tp", "risk_amount"}) {
    const auto it = request.find(name);
    text +=
        std::string("|") + name + "=" + (it == request.end() ? std::string() : cmds::fingerprint_value(*it));
  }
  // Two closes of different positions are two commands.
  text += "|ticket=" +
          to_lower(_payload_text(request, {"ticket", "position", "position_id", "order", "order_id"}));
  return text;
}

std::pair<bool, std::string> _reserve_mutation_send(BrokerGatewaySocketBundle& b, const Json& request,
                                                    qint64 now_ms) {
  const std::string fingerprint = _mutation_fingerprint(request);
  if (fingerprint.empty()) return {true, fingerprint};
  std::lock_guard lock(b.command_timing_lock);
  // Expired entries are removed on each call, which keeps the map down to the commands of the last
  // window.
  for (auto it = b.mutation_recent.begin(); it != b.mutation_recent.end();) {
    it = now_ms - it->second > cmds::DUPLICATE_WINDOW_MS ? b.mutation_recent.erase(it) : std::next(it);
  }
  const auto it = b.mutation_recent.find(fingerprint);
  if (it != b.mutation_recent.end() && it->second > 0 && now_ms - it->second <= cmds::DUPLICATE_WINDOW_MS) {
    // The stored time is left alone on a refusal, so repeated attempts do not extend the window.
    return {false, fingerprint};
  }
  // Check and store share one lock, so of two equal commands arriving together just one gets
  // through. The time is stored before the send and counts whatever its outcome.
  b.mutation_recent[fingerprint] = now_ms;
  return {true, fingerprint};
}

// Joins message, code and details: "No money" with code E10 and the items a=1 and b=2 gives "No
// money [E10] (a=1; b=2)". Without a message the code takes its place and is not repeated in
// brackets.
std::string _format_gateway_error(const Json& error) {
  if (_is_transient_broker_time_error(error)) return cmds::STILL_SYNCING;
  const std::string code = error.is_object() ? trim(to_text(error.value("code", Json()))) : std::string();
  std::string message = error.is_object() ? trim(to_text(error.value("message", Json()))) : std::string();
  if (message.empty()) message = code.empty() ? "broker gateway command failed" : code;
  std::vector<std::string> items;
  if (error.is_object() && error.contains("details")) {
    for (const Json& detail : cmds::walk_error_details(error["details"])) {
      for (std::string_view key : ERROR_DETAIL_KEYS) {
        const auto it = detail.find(std::string(key));
        if (it == detail.end() || !cmds::present(*it)) continue;
        std::string item = std::string(key) + "=" + to_text(*it);
        // The same key and value often sit at several nesting levels, so equal items are listed
        // once and do not use up the cap of 8.
        if (std::find(items.begin(), items.end(), item) == items.end()) items.push_back(std::move(item));
      }
    }
  }
  if (items.size() > 8) items.resize(8);
  std::string text = message;
  if (!code.empty() && message.find(code) == std::string::npos) text += " [" + code + "]";
  if (!items.empty()) {
    std::string joined;
    for (const std::string& item : items) joined += (joined.empty() ? "" : "; ") + item;
    text += " (" + joined + ")";
  }
  return text;
}

std::string _format_socket_transport_error(const std::string& error) {
  const std::string text = error.empty() ? std::string("transport failure") : error;
  // The phrases below are compared with a lowercased copy and must be lowercase themselves. On a
  // match the fixed "not connected" text goes in front and the original wording is kept behind it.
  const std::string lower = to_lower(text);
  for (const char* lost :
       {"winerror 10054", "forcibly closed", "connection reset", "connection aborted",
        "socket is already closed", "connection to remote host was lost", "broken pipe", "websocket closed",
        "websocket is closed", "remote host closed", "connection closed"}) {
    if (lower.find(lost) != std::string::npos) return std::string(BROKER_GATEWAY_NOT_CONNECTED) + ": " + text;
  }
  return text;
}

Result<Json> _broker_gateway_command_call_bundle(const BundlePtr& b, const Json& request_in,
                                                 double timeout_s) {
  Json request = request_in.is_object() ? request_in : Json::object();
  if (!request.contains("id")) request["id"] = cmds::random_hex();
  const std::string id = trim(to_text(request["id"]));
  const double timeout = cmds::command_timeout(timeout_s);
  // A missing id was filled in above, but one supplied blank is refused, because its answer could
  // not be matched to a waiter.
  if (id.empty()) return Failure{"broker gateway command id is empty"};
  if (!b || !b->command_ws) return Failure{"broker gateway command socket is not connected"};
  const std::string name = _command_name(request);
  const std::string trace_id = request.contains("client_tag") ? to_text(request["client_tag"]) : id;
  const bool status_command = _command_is_status(request);
  const bool mutating = _command_is_mutating(request);
  const auto start = cmds::SteadyClock::now();
  // Both limits count from here, so time spent queueing for the send lock is taken off the time
  // left for the answer.
  const auto deadline = cmds::after(start, timeout);
  const auto ack_deadline = cmds::after(start, MUTATION_COMMAND_ACK_TIMEOUT_S);

  auto waiter = std::make_shared<CommandWaiter>(id);
  // The fields are filled in before registration, since from then on the reader thread can reach
  // the waiter.
  waiter->command = name;
  waiter->trace_id = trace_id;
  waiter->deadline = deadline;
  // Registered before the send: a reader may already be running for another command, and a quick
  // answer would otherwise find no waiter and be dropped.
  _register_command_waiter(*b, waiter);
  // For endings after which no answer is wanted. The unconfirmed path below must not use it,
  // because removing the waiter would lose the late result.
  const auto give_up = [&](const std::string& error) {
    b->command_last_error.set(error);
    _pop_command_waiter(*b, id, waiter);
    _untrack_command_pending(*b, id);
  };
  cmds::trace(
      "bgw_command_send_attempt", trace_id, name, b->session_key,
      Json{{"timeout_s", timeout}, {"ack_timeout_s", mutating ? MUTATION_COMMAND_ACK_TIMEOUT_S : 0.0}}, id);

  std::unique_lock send(b->command_send_lock, std::defer_lock);
  // The lock covers just the send, not the wait for the answer, so several commands can be in
  // flight at once. A mutating command queues no longer than its acknowledgement limit.
  if (!send.try_lock_until(mutating ? std::min(ack_deadline, deadline) : deadline)) {
    const std::string error = mutating ? MUTATION_COMMAND_ACK_TIMEOUT_ERROR : cmds::COMMAND_TIMED_OUT;
    give_up(error);
    cmds::trace("bgw_command_send_timeout", trace_id, name, b->session_key, Json{{"err", error}}, id);
    // Nothing has been sent at this point, so the answer is "command.rejected" rather than
    // "command.unconfirmed".
    return Result<Json>::failure(
        error,
        cmds::refusal("command.rejected", id,
                      mutating ? "BROKER_GATEWAY_ACK_TIMEOUT" : "BROKER_GATEWAY_COMMAND_TIMEOUT", error));
  }
  // The lock may be won just as the limit passes. Checking again here keeps a mutating command
  // from going out after its time and lets the refusal truthfully say it was not sent.
  if (mutating && cmds::SteadyClock::now() >= ack_deadline) {
    send.unlock();
    give_up(MUTATION_COMMAND_ACK_TIMEOUT_ERROR);
    cmds::trace("bgw_command_not_sent_ack_deadline", trace_id, name, b->session_key,
                Json{{"err", MUTATION_COMMAND_ACK_TIMEOUT_ERROR}}, id);
    return Result<Json>::failure(MUTATION_COMMAND_ACK_TIMEOUT_ERROR,
                                 cmds::refusal("command.rejected", id, "BROKER_GATEWAY_ACK_TIMEOUT",
                                               MUTATION_COMMAND_ACK_TIMEOUT_ERROR));
  }
  // Tracked before the send, because the reader can handle the acknowledgement as soon as the text
  // is out.
  if (!status_command) _track_command_pending(*b, id);
  const Result<bool> sent = b->command_ws->send_text(_dumps_wire_payload(request));
  if (!sent) {
    const std::string error = _format_socket_transport_error(sent.error);
    give_up(error);
    cmds::trace("bgw_command_send_exception", trace_id, name, b->session_key, Json{{"err", error}}, id);
    if (!_attempt_bundle_light_reconnect(b, "command_send")) _drop_bundle(b);
    return Failure{error};
  }
  send.unlock();
  cmds::trace("bgw_command_sent", trace_id, name, b->session_key, Json::object(), id);
  _ensure_command_reader(b);

  Json response;
  {
    std::unique_lock lock(waiter->mutex);
    for (;;) {
      // Tested before the error and the deadlines, so an answer that has already arrived is
      // returned even if time ran out meanwhile.
      if (waiter->response) {
        response = *waiter->response;
        break;
      }
      if (!waiter->error.empty()) {
        const std::string error = waiter->error;
        // The waiter's mutex is released before _pop_command_waiter takes command_reader_lock.
        // Holding both here would reverse the order used by any_active_waiter and could deadlock
        // with the reader.
        lock.unlock();
        _pop_command_waiter(*b, id, waiter);
        _untrack_command_pending(*b, id);
        cmds::trace("bgw_command_wait_error", trace_id, name, b->session_key, Json{{"err", error}}, id);
        return Failure{error};
      }
      const auto now = cmds::SteadyClock::now();
      if (mutating && !waiter->accepted && now >= ack_deadline) {
        // Sent but unacknowledged: the broker may still act on it, so the
        // caller hears "not confirmed" and the result, if it comes, goes to
        // the stream's queue.
        waiter->unconfirmed = true;
        lock.unlock();
        // The waiter stays registered. any_active_waiter keeps the reader going for it until the
        // full deadline, and a result within that time goes through deliver_late.
        b->command_last_error.set(MUTATION_COMMAND_UNCONFIRMED_ERROR);
        cmds::trace("bgw_command_ack_timeout", trace_id, name, b->session_key,
                    Json{{"err", MUTATION_COMMAND_UNCONFIRMED_ERROR}}, id);
        Json answer = cmds::refusal("command.unconfirmed", id, "BROKER_GATEWAY_ACK_TIMEOUT",
                                    MUTATION_COMMAND_UNCONFIRMED_ERROR);
        answer["pending"] = true;
        return Result<Json>::failure(MUTATION_COMMAND_UNCONFIRMED_ERROR, std::move(answer));
      }
      // An accepted mutating command ends here like any other command, on the full deadline.
      if (now >= deadline) {
        lock.unlock();
        give_up(cmds::COMMAND_TIMED_OUT);
        cmds::trace("bgw_command_timeout", trace_id, name, b->session_key, Json::object(), id);
        return Failure{cmds::COMMAND_TIMED_OUT};
      }
      auto until = (mutating && !waiter->accepted) ? std::min(deadline, ack_deadline) : deadline;
      // Each wait is held between 10 and 250 ms: a limit 3 ms away waits 10, one 20 s away waits
      // 250 and then loops. The floor prevents a tight loop near the limit, and an answer still
      // wakes the wait early.
      until = std::clamp(until, now + std::chrono::milliseconds(10), now + std::chrono::milliseconds(250));
      waiter->condition.wait_until(lock, until);
    }
  }
  _pop_command_waiter(*b, id, waiter);
  // A missing ok, or anything but a JSON true, counts as failure. The whole response travels with
  // the failure, so the caller can still read its id, type and error.
  if (response.value("ok", Json(false)) == Json(true)) {
    cmds::trace(
        "bgw_command_result_ok", trace_id, name, b->session_key,
        Json{{"response_id", response.value("id", Json())}, {"timing", response.value("timing", Json())}},
        id);
    return Result<Json>::success(std::move(response));
  }
  const Json error = response.value("error", Json());
  std::string text = error.is_object() ? _format_gateway_error(error) : trim(to_text(error));
  if (text.empty()) text = "broker gateway command failed";
  cmds::trace("bgw_command_result_error", trace_id, name, b->session_key,
              Json{{"response_id", response.value("id", Json())},
                   {"response_type", response.value("type", Json())},
                   {"err", text}},
              id);
  return Result<Json>::failure(text, std::move(response));
}

Result<Json> _command_status_probe_locked(const BundlePtr& b, double timeout_s,
                                          const std::string& message_type) {
  // Has no cmd field, so its type serves as the command name and marks it as a status command. The
  // fresh id routes the answer through the ordinary waiters.
  const Json probe = {
      {"type", message_type}, {"id", "status-" + cmds::random_hex()}, {"client_sent_at_ms", _now_ms()}};
  const Result<Json> answer = _broker_gateway_command_call_bundle(b, probe, timeout_s);
  const Json status = _status_from_payload(answer.data);
  if (answer && answer.data.value("ok", Json(false)) == Json(true)) {
    b->command_last_pong_ms = _now_ms();
    b->command_last_error.set("");
    return Result<Json>::success(status);
  }
  // The status goes back with the failure too, so a caller can see what the gateway reported.
  return Result<Json>::failure(answer.error.empty() ? "broker gateway status probe timed out" : answer.error,
                               status);
}

}  // namespace broker_gateway_socket

namespace bgw = broker_gateway_socket;

Result<Json> broker_gateway_probe_status(std::string_view session, double timeout_s) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b)
    return Result<Json>::failure(BROKER_GATEWAY_NOT_CONNECTED, broker_gateway_connection_status(session));
  const Result<Json> probe = bgw::_command_status_probe_locked(b, timeout_s, "status");
  if (!probe) {
    // The connection status returned below is read after the reconnect or drop, so it shows the
    // state that these left behind.
    b->command_last_error.set(probe.error);
    if (!bgw::_attempt_bundle_light_reconnect(b, "probe_status")) bgw::_drop_bundle(b);
    return Result<Json>::failure(probe.error.empty() ? "broker gateway status probe failed" : probe.error,
                                 broker_gateway_connection_status(session));
  }
  return Result<Json>::success(broker_gateway_connection_status(session));
}

// Goes straight to the socket, without the warm-up gate, the duplicate check or the reshaped
// answer of broker_gateway_proxy_call.
Result<Json> broker_gateway_command_call(std::string_view session, const Json& request, double timeout_s) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b || !b->command_ws) return Failure{"broker gateway command socket is not connected"};
  return bgw::_broker_gateway_command_call_bundle(b, request, timeout_s);
}

Result<Json> broker_gateway_proxy_call(std::string_view session, const Json& request_in, double timeout_s) {
  Json request = request_in.is_object() ? request_in : Json::object();
  const BundlePtr b = bgw::_bundle_for_session(session);
  const std::string name = bgw::_command_name(request);
  const std::string tag = request.contains("client_tag") ? to_text(request["client_tag"]) : std::string();
  const std::string key = bgw::_session_key(session);
  bgw::cmds::trace("bgw_proxy_enter", tag, name, key, Json{{"timeout_s", timeout_s}});
  if (!b) {
    bgw::cmds::trace("bgw_proxy_no_bundle", tag, name, key);
    return Failure{BROKER_GATEWAY_NOT_CONNECTED};
  }
  // Both fields are taken out before the request is serialised, so they do not go over the wire.
  request.erase("session");
  request.erase("token");
  // Set here rather than left to the command call, so refusals made before any send carry the same
  // id as the traces.
  if (!request.contains("id")) request["id"] = bgw::cmds::random_hex();
  const std::string id = to_text(request["id"]);
  const std::string trace_id = tag.empty() ? id : tag;
  if (!b->command_ws) {
    bgw::cmds::trace("bgw_proxy_no_command_socket", trace_id, name, key, Json::object(), id);
    return Failure{"broker gateway command socket is not connected"};
  }
  if (bgw::_command_requires_warmup(request)) {
    bgw::WarmupAnswer ready = bgw::_bundle_trade_ready(*b);
    // Waits only if the immediate check says no, so a bundle that is already warm adds no delay.
    if (!ready.ready) ready = bgw::_wait_bundle_trade_ready(b, MUTATION_WARMUP_WAIT_TIMEOUT_S, 0.05);
    if (!ready.ready) {
      std::string message = MUTATION_WARMUP_WAIT_TIMEOUT_ERROR;
      const Json missing = ready.record.value("missing", Json::array());
      if (!missing.empty()) {
        std::string joined;
        // The message names at most four missing items: with a to f missing it ends in "a, b, c,
        // d". The full record goes into the refusal's details.
        for (std::size_t i = 0; i < missing.size() && i < 4; ++i) {
          joined += (i ? ", " : "") + to_text(missing[i]);
        }
        message += ": " + joined;
      }
      bgw::cmds::trace("bgw_proxy_warmup_timeout", trace_id, name, key,
                       Json{{"missing", missing},
                            {"warmup_state", ready.record.value("state", "")},
                            {"warmup_elapsed_ms", ready.record.value("elapsed_ms", 0)}},
                       id);
      Json refusal = {
          {"ok", false},
          {"id", id},
          {"error",
           {{"code", "BROKER_GATEWAY_WARMUP_TIMEOUT"}, {"message", message}, {"details", ready.record}}}};
      return Result<Json>::failure(message, std::move(refusal));
    }
    // Reserved after the warm-up gate, so a command refused there does not block its own retry.
    // The check covers every command that needs warm-up, including fastExecute ones that are not
    // mutating.
    const auto [reserved, fingerprint] = bgw::_reserve_mutation_send(*b, request, bgw::_now_ms());
    if (!reserved) {
      const std::string message =
          "Duplicate broker command suppressed while previous order is still settling";
      bgw::cmds::trace("bgw_proxy_duplicate_block", trace_id, name, key, Json{{"fingerprint", fingerprint}},
                       id);
      Json refusal = {
          {"ok", false},
          {"id", id},
          {"error", {{"code", "BROKER_GATEWAY_DUPLICATE_COMMAND_SUPPRESSED"}, {"message", message}}}};
      return Result<Json>::failure(message, std::move(refusal));
    }
  }
  bgw::cmds::trace(
      "bgw_proxy_send_path", trace_id, name, key,
      Json{{"command_line", b->command_line_status.get()}, {"stream_line", b->stream_line_status.get()}}, id);
  Result<Json> answer = bgw::_broker_gateway_command_call_bundle(b, request, timeout_s);
  if (!answer) {
    bgw::cmds::trace("bgw_proxy_result_error", trace_id, name, key,
                     Json{{"err", answer.error}, {"response_type", answer.data.value("type", Json())}}, id);
    // Passed on unchanged, so the caller still sees the data of an unconfirmed command, such as
    // pending.
    return answer;
  }
  const Json& response = answer.data;
  // Absent and null are both turned into an empty object, here and for timing, so a success has
  // the same shape whatever the gateway left out.
  const Json data =
      response.contains("data") && !response["data"].is_null() ? response["data"] : Json::object();
  const Json timing =
      response.contains("timing") && !response["timing"].is_null() ? response["timing"] : Json::object();
  bgw::cmds::trace("bgw_proxy_result_ok", trace_id, name, key,
                   Json{{"response_id", response.value("id", Json())}, {"timing", timing}}, id);
  return Result<Json>::success(
      Json{{"ok", true}, {"id", response.value("id", Json())}, {"data", data}, {"timing", timing}});
}

}  // namespace vantrel
