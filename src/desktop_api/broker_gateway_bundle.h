#pragma once
// The shared ground of the broker-gateway socket client: its constants, the
// per-session socket bundle and command waiter records, the process-wide
// registry and error memory, and the helpers every operation of the client
// uses (wire reader and writer, line and session words, status application,
// error choice, the trace). Callers outside the client hold only a session
// key; see broker_gateway_socket.h.
//
// Lock order, outer first; no code takes them the other way round:
//   command_send_lock, reconnect_lock, the registry lock, a waiter's
//   condition, command_reader_lock, stream_lock, command_timing_lock, the
//   trace lock.
#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "core/whole_value.h"
#include "trading/ports/broker_gateway_sessions.h"

namespace vantrel {

class BlockingWebSocket;
class Clock;
struct WebSocketFrame;

inline constexpr double COMMAND_KEEPALIVE_INTERVAL_S = 30.0;
inline constexpr double COMMAND_STATUS_TIMEOUT_S = 5.0;
inline constexpr double MUTATION_COMMAND_ACK_TIMEOUT_S = 2.0;
inline constexpr const char* MUTATION_COMMAND_ACK_TIMEOUT_ERROR =
    "Order canceled because the 2-second acknowledgement timeout expired.";
inline constexpr double MUTATION_WARMUP_WAIT_TIMEOUT_S = 2.0;
// Once a trade command went out, a missing acknowledgement does not mean
// the broker did not act on it.
inline constexpr const char* MUTATION_COMMAND_UNCONFIRMED_ERROR =
    "Order not confirmed: the gateway did not acknowledge it within 2 seconds; its result will follow from "
    "the "
    "broker.";
inline constexpr const char* MUTATION_WARMUP_WAIT_TIMEOUT_ERROR =
    "Order canceled because the 2-second broker readiness timeout expired.";
inline constexpr qint64 SOCKET_STALE_AFTER_MS = 90'000;
inline constexpr qint64 WARMUP_SOFT_TIMEOUT_MS = 2'500;
inline constexpr std::size_t STREAM_EVENT_CAPACITY = 5'000;
inline constexpr std::array<std::string_view, 9> WARMUP_MUTATING_COMMANDS = {
    "order.cancel",           "order.create",           "order.modify",
    "position.close",         "position.modify",        "position.create.magic",
    "position.partial.close", "position.partial_close", "order.market"};
inline constexpr std::array<std::string_view, 12> ERROR_DETAIL_KEYS = {
    "required_right", "retcode", "retcode_value", "description",    "account", "login",
    "symbol",         "command", "operation",     "manager_server", "address", "ruvo_report"};

inline constexpr const char* BROKER_GATEWAY_NOT_CONNECTED = "broker gateway socket is not connected";
inline constexpr const char* BROKER_GATEWAY_EMPTY_RESPONSE =
    "broker gateway socket is not connected: empty response";
inline constexpr const char* BROKER_GATEWAY_NOT_COMPACT = "broker gateway response is not compact wire JSON";

// A stream channel: gaps between stream events of one kind.
struct BrokerGatewayEventChannel {
  std::atomic<qint64> last_received_ms{0};  // wall clock
  std::atomic<qint64> last_perf_ms{0};      // monotonic
  std::atomic<qint64> delay_ms{0};
  std::atomic<qint64> count{0};
  WholeValue<std::string> last_type;
  std::atomic<bool> pulse{false};  // flips on every event
};

// A command channel: delays from a command's send to one kind of answer.
struct BrokerGatewayCommandChannel {
  std::atomic<qint64> last_received_ms{0};
  std::atomic<qint64> delay_ms{0};
  std::atomic<qint64> count{0};
  std::atomic<bool> pulse{false};
};

// A set-once signal every loop of a bundle tests or waits on.
class StopEvent {
 public:
  void set();
  bool is_set() const;
  // True when set, at once or within the time.
  bool wait_for(double seconds) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool set_ = false;
};

// The stream events waiting for a drain; when full the oldest goes.
class BoundedEventQueue {
 public:
  explicit BoundedEventQueue(std::size_t capacity = STREAM_EVENT_CAPACITY) : capacity_(capacity) {}
  void push(Json event);
  // Up to `limit` events, oldest first.
  std::deque<Json> take(std::size_t limit);
  std::size_t size() const { return events_.size(); }
  void clear() { events_.clear(); }

 private:
  std::size_t capacity_;
  std::deque<Json> events_;
};

// One command waiting for its answer; everything but the id is guarded by
// `mutex` and announced through `condition`.
struct CommandWaiter {
  explicit CommandWaiter(std::string id) : command_id(std::move(id)) {}
  const std::string command_id;
  std::string command;
  std::string trace_id;
  std::mutex mutex;
  std::condition_variable condition;
  bool accepted = false;
  std::optional<Json> accepted_payload;
  std::optional<Json> response;
  std::string error;
  // Past its acknowledgement deadline the caller has been told the command
  // is unconfirmed; the waiter stays until `deadline` so that the late
  // result still reaches the stream's event queue.
  bool unconfirmed = false;
  std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();
};

// Two sockets of one gateway session with everything the client knows of
// it. Built by connect, never reused after close. Fields without a lock are
// replaced whole (atomics and WholeValue) by the thread that sees the event.
struct BrokerGatewaySocketBundle {
  explicit BrokerGatewaySocketBundle(std::string key) : session_key(std::move(key)) {}
  ~BrokerGatewaySocketBundle();
  BrokerGatewaySocketBundle(const BrokerGatewaySocketBundle&) = delete;
  BrokerGatewaySocketBundle& operator=(const BrokerGatewaySocketBundle&) = delete;

  // Identity, fixed once the bundle is built.
  const std::string session_key;
  std::string session_id;
  std::string session_uuid;
  std::string session_epoch;
  std::string client_instance_id;
  std::string reconnect_url;
  std::string reconnect_token;  // a credential: never traced
  std::string socket_url;
  std::string stream_url;
  std::string command_url;
  std::string broker_slug;
  std::string trading_account;

  // Sockets, locks, stop signal and threads.
  std::shared_ptr<BlockingWebSocket> stream_ws;   // stream_lock; cleared only by detach
  std::shared_ptr<BlockingWebSocket> command_ws;  // set at build, never replaced
  std::recursive_timed_mutex command_send_lock;
  std::recursive_mutex command_reader_lock;
  std::recursive_mutex stream_lock;
  std::recursive_mutex command_timing_lock;
  std::recursive_mutex reconnect_lock;
  StopEvent stop_event;
  // The bundle's threads are detached and each holds the bundle; these
  // say which run.
  std::atomic<bool> stream_thread_running{false};
  bool command_reader_running = false;  // command_reader_lock
  std::atomic<bool> command_keepalive_running{false};

  // Stream state, written by the stream mirror under stream_lock.
  std::string stream_symbol;
  Json stream_snapshot = Json::object();
  BoundedEventQueue stream_events;
  WholeValue<std::string> stream_last_error;
  std::atomic<qint64> stream_last_update_ms{0};
  std::atomic<qint64> stream_positions_update_ms{0};
  std::atomic<qint64> stream_orders_update_ms{0};
  std::atomic<qint64> stream_account_update_ms{0};
  std::atomic<qint64> stream_history_update_ms{0};
  std::atomic<qint64> stream_quote_update_ms{0};

  // Status, written without a lock.
  WholeValue<std::string> command_last_error;
  WholeValue<std::string> stream_line_status{std::string("BK")};
  WholeValue<std::string> command_line_status{std::string("BK")};
  WholeValue<std::string> session_status{std::string("Dead")};
  WholeValue<Json> broker_status{Json::object()};
  std::atomic<qint64> stream_last_message_ms{0};

  // Timing channels, the stream ones under stream_lock, the command ones
  // under command_timing_lock.
  BrokerGatewayEventChannel stream_event;
  BrokerGatewayEventChannel position_event;
  std::atomic<qint64> command_last_update_ms{0};
  std::atomic<qint64> command_last_pong_ms{0};
  std::atomic<qint64> session_connected_at_ms{0};
  std::atomic<qint64> session_connected_perf_ms{0};
  BrokerGatewayEventChannel snapshot;
  std::atomic<qint64> warmup_state_seen_ms{0};
  std::atomic<qint64> warmup_broker_time_seen_ms{0};
  std::atomic<qint64> warmup_ready_at_ms{0};
  BrokerGatewayEventChannel common;
  BrokerGatewayCommandChannel command_api_ack;
  BrokerGatewayCommandChannel command_first_response;

  // Command tables and errors.
  std::map<std::string, Json> command_pending;                            // command_timing_lock
  std::map<std::string, std::shared_ptr<CommandWaiter>> command_waiters;  // command_reader_lock
  std::map<std::string, qint64> mutation_recent;                          // command_timing_lock
  WholeValue<std::string> session_last_error;
  WholeValue<std::string> security_last_error;
  qint64 reconnect_last_attempt_ms = 0;  // reconnect_lock
};

using BundlePtr = std::shared_ptr<BrokerGatewaySocketBundle>;

namespace broker_gateway_socket {

// The clock of the whole client; tests move a manual one (null restores
// the system clock).
void set_clock(const Clock* clock);
const Clock& clock();
qint64 _now_ms();
qint64 _perf_ms();

// Session keys and the registry.
std::string _session_key(std::string_view session);
std::string _raw_session_id(std::string_view session);
std::string session_tail(std::string_view key);  // last 16 characters
std::string thread_tail(std::string_view key);   // last 12 characters
BundlePtr _bundle_for_session(std::string_view session);
// Registers the bundle; answers the one it displaced, for the caller to close.
BundlePtr register_bundle(const BundlePtr& bundle);
// Takes the key's bundle out of the registry.
BundlePtr unregister_session(std::string_view session);
// Unregisters the bundle only while it is the one registered for its key.
bool unregister_bundle(const BundlePtr& bundle);

// Error memory: why a session ended, kept after its bundle is gone.
void _remember_bundle_error(const BundlePtr& bundle, std::string_view error = {});
std::optional<Json> remembered_error_status(std::string_view session);
void forget_error_status(std::string_view session);
Json error_status_record(const BrokerGatewaySocketBundle& bundle, const std::string& error);

// Message helpers.
std::string _payload_text(const Json& payload, std::initializer_list<const char*> names);
std::string _payload_role(const Json& payload);
// The wire reader: no frame, or a blank one, is a connection failure.
Result<Json> _loads_wire_payload(const std::optional<WebSocketFrame>& frame);
// The wire writer: every message goes out with `compact` true.
std::string _dumps_wire_payload(const Json& payload);

std::string _line_status(const Json& value);
std::string _session_status(const Json& value);
bool _session_state_allows_monitoring(std::string_view word);
bool _bundle_has_authoritative_session_status(const BrokerGatewaySocketBundle& bundle);
bool _bundle_session_live(const BrokerGatewaySocketBundle& bundle);
bool _ws_is_open(const std::shared_ptr<BlockingWebSocket>& socket);
bool _is_socket_timeout(std::string_view error);

Json _status_from_payload(const Json& payload);
bool _is_transient_broker_time_error(const Json& value);
std::string _error_text_from_status(const Json& status);
std::string _bundle_error_text(const BrokerGatewaySocketBundle* bundle);
// `line` is "COMMAND" or "STREAM", any letter case.
void _apply_broker_status_payload(BrokerGatewaySocketBundle& bundle, const Json& payload,
                                  std::string_view line);

// One line in the trade trace when tracing is on; fields whose name marks a
// credential (tokens, tickets, passwords, authorization) are never written.
void _magic_trace_log(std::string_view event, const Json& fields = Json::object());

}  // namespace broker_gateway_socket
}  // namespace vantrel
