/*
 * Declares the calls through which connect, readers, commands and status work on one shared
 * BrokerGatewaySocketBundle. A connect builds the bundle, starts its keepalive, sends the stream
 * subscription, starts the stream reader and then registers the bundle. Stream messages and
 * command acknowledgements feed the timing calls, whose marks the warm-up calls read to decide
 * whether trading may start. A bundle ends through the close or drop call, and both set its stop
 * event, which also cuts a readiness wait short.
 */
#pragma once
// The operations the parts of the broker-gateway client share with each
// other (connect, readers, commands, status); not for callers outside it.
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"
#include "desktop_api/broker_gateway_bundle.h"

namespace vantrel::broker_gateway_socket {

// Settings the tests shorten; the defaults are the client's.
struct BrokerGatewayTimings {
  double keepalive_interval_s = COMMAND_KEEPALIVE_INTERVAL_S;
  double command_read_timeout_s = 1.0;
  double stream_read_timeout_s = 5.0;
  // Goes into the resume request and again into the socket connect that follows, so a light
  // reconnect can last longer than this value.
  double light_reconnect_timeout_s = 8.0;
  double keepalive_probe_timeout_s = COMMAND_STATUS_TIMEOUT_S;
};
BrokerGatewayTimings timings();
void set_timings(BrokerGatewayTimings timings);

// Warm-up and status.
struct WarmupAnswer {
  bool ready = false;
  // Names the state and what is still missing, also when ready is false; it stays an empty object
  // when the wait was given no bundle.
  Json record = Json::object();
};
// Not a pure read: the first ready answer stamps warmup_ready_at_ms in the bundle.
WarmupAnswer _bundle_trade_ready(BrokerGatewaySocketBundle& bundle);
WarmupAnswer _wait_bundle_trade_ready(const BundlePtr& bundle, double timeout_s,
                                      double poll_interval_s = 0.05);
void _record_stream_timings(BrokerGatewaySocketBundle& bundle, const Json& payload, const std::string& type);
void _record_command_api_ack_timing(BrokerGatewaySocketBundle& bundle, const std::string& request_id);
// Must run before the reply can arrive, as timings for an unknown id are ignored.
void _track_command_pending(BrokerGatewaySocketBundle& bundle, const std::string& request_id);
void _untrack_command_pending(BrokerGatewaySocketBundle& bundle, const std::string& request_id);
// The caller holds command_timing_lock, and perf_now must come from _perf_ms, the clock the
// entries were stamped with.
void _prune_command_pending_locked(BrokerGatewaySocketBundle& bundle, qint64 perf_now);

// Connection and ends.
bool _attempt_bundle_light_reconnect(const BundlePtr& bundle, const std::string& reason);
// Leaves the registry alone; a registered bundle has to be unregistered by the caller.
void _close_bundle(const BundlePtr& bundle);
void _drop_bundle(const BundlePtr& bundle);
// A null socket means the bundle's current stream.
void _detach_stream_socket(const BundlePtr& bundle,
                           const std::shared_ptr<BlockingWebSocket>& socket = nullptr);
std::string _validate_connected_payload(const Json& payload, std::string_view expected_role,
                                        const Json& expected_identity);

// Commands and their reader.
void _register_command_waiter(BrokerGatewaySocketBundle& bundle,
                              const std::shared_ptr<CommandWaiter>& waiter);
void _pop_command_waiter(BrokerGatewaySocketBundle& bundle, const std::string& command_id,
                         const std::shared_ptr<CommandWaiter>& only = nullptr);
void _fail_command_waiters(BrokerGatewaySocketBundle& bundle, const std::string& error = {});
std::pair<bool, std::string> _handle_command_socket_payload(const BundlePtr& bundle, const Json& payload);
void _ensure_command_reader(const BundlePtr& bundle);
void start_keepalive(const BundlePtr& bundle);
Result<Json> _broker_gateway_command_call_bundle(const BundlePtr& bundle, const Json& request,
                                                 double timeout_s = 45);
Result<Json> _command_status_probe_locked(const BundlePtr& bundle,
                                          double timeout_s = COMMAND_STATUS_TIMEOUT_S,
                                          const std::string& message_type = "status");
std::string _command_name(const Json& request);
bool _command_is_status(const Json& request);
bool _command_is_mutating(const Json& request);
bool _command_requires_warmup(const Json& request);
std::string _mutation_fingerprint(const Json& request);
std::pair<bool, std::string> _reserve_mutation_send(BrokerGatewaySocketBundle& bundle, const Json& request,
                                                    qint64 now_ms);
std::string _format_gateway_error(const Json& error);
std::string _format_socket_transport_error(const std::string& error);

// The stream.
bool _send_stream_subscribe(const BundlePtr& bundle, const std::string& symbol);
void start_stream_reader(const BundlePtr& bundle);
void _apply_stream_payload(BrokerGatewaySocketBundle& bundle, const Json& payload);

}  // namespace vantrel::broker_gateway_socket
