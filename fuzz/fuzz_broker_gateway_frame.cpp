// Frames of the broker-gateway sockets: the first byte picks a text or a
// binary frame, the rest is the frame. The wire reader takes only the
// compact envelope; what it gives is read for roles and status and applied
// to a session's bundle as the command and stream lines do. Any object put
// in the envelope comes out with the same members.
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "desktop_api/compact_protocol.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_broker_gateway_frame) {
  using namespace vantrel;
  namespace bgs = broker_gateway_socket;
  if (size == 0) return 0;
  const std::string_view rest = fuzz::text_of(data + 1, size - 1);
  const Result<Json> payload =
      bgs::_loads_wire_payload(WebSocketFrame{std::string(rest), (data[0] & 1) != 0});
  fuzz::check(payload.ok || !payload.error.empty());
  if (payload.ok) {
    (void)bgs::_payload_text(payload.data, {"type", "event", "session_id"});
    (void)bgs::_payload_role(payload.data);
    const Json status = bgs::_status_from_payload(payload.data);
    (void)bgs::_error_text_from_status(status);
    (void)bgs::_is_transient_broker_time_error(payload.data);
    (void)bgs::_session_status(payload.data.value("session_status", Json()));
    (void)bgs::_line_status(payload.data.value("line_status", Json()));
    BrokerGatewaySocketBundle bundle("broker-gateway:fuzz");
    bgs::_apply_broker_status_payload(bundle, payload.data, (data[0] & 2) ? "STREAM" : "command");
    (void)bgs::_bundle_session_live(bundle);
    (void)bgs::_bundle_error_text(&bundle);
    (void)bgs::_dumps_wire_payload(payload.data);
  }
  // The trip keeps every member; it may reorder them (extension members go
  // last) and spell a "type" text that is itself an event alias in full, so
  // one trip is compared with two.
  if (const std::optional<Json> value = parse_json(rest); value && value->is_object()) {
    const Json wrapped = compact_payload(*value);
    fuzz::check(is_compact_payload(wrapped));
    const Json once = expand_payload(wrapped);
    fuzz::check(once.is_object() && once.size() == value->size());
    for (const auto& member : value->items()) fuzz::check(once.contains(member.key()));
    fuzz::check(expand_payload(compact_payload(once)) == once);
    const std::optional<Json> sent = parse_json(compact_json(*value));
    fuzz::check(sent && expand_payload(*sent) == once);
  }
  return 0;
}
