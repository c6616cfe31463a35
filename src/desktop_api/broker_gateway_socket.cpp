/*
 * Answers simple questions about hosts and session names, and collects from a live bundle what is
 * needed to resume its session. The session class passes its calls on to the free functions, so
 * trading sees the same answers.
 */
#include "desktop_api/broker_gateway_socket.h"

#include "core/value_rules.h"
#include "desktop_api/broker_gateway_bundle.h"

namespace vantrel {

namespace bgw = broker_gateway_socket;

bool is_broker_gateway_host(std::string_view host) {
  return to_lower(trim(host)) == BROKER_GATEWAY_HOST;
}

bool is_broker_gateway_session(std::string_view session) {
  // Unlike the host test, this one is case-sensitive after trimming.
  return trim(session).starts_with(BROKER_GATEWAY_SESSION_PREFIX);
}

Json broker_gateway_session_reconnect_metadata(std::string_view session) {
  const BundlePtr b = bgw::_bundle_for_session(session);
  if (!b) return Json::object();
  Json record = Json::object();
  record["session_id"] = b->session_id.empty() ? bgw::_raw_session_id(b->session_key) : b->session_id;
  record["session_key"] = b->session_key;
  record["session_uuid"] = b->session_uuid;
  record["session_epoch"] = b->session_epoch;
  record["client_instance_id"] = b->client_instance_id;
  record["reconnect_url"] = b->reconnect_url;
  record["reconnect_token"] = b->reconnect_token;
  record["broker_slug"] = b->broker_slug;
  record["trading_account"] = b->trading_account;
  record["socket_url"] = b->socket_url;
  record["stream_url"] = b->stream_url;
  record["command_url"] = b->command_url;
  {
    // Connecting writes the symbol under this lock, so it is read under it too.
    std::lock_guard lock(b->stream_lock);
    record["stream_symbol"] = b->stream_symbol;
  }
  record["updated_at_ms"] = bgw::_now_ms();
  return record;
}

bool BrokerGatewaySocketSessions::is_broker_gateway_session(std::string_view session) const {
  // The vantrel:: prefix is needed: the bare name would find this member again and recurse without
  // end.
  return vantrel::is_broker_gateway_session(session);
}

bool BrokerGatewaySocketSessions::broker_gateway_socket_connected(std::string_view session) const {
  return vantrel::broker_gateway_socket_connected(session);
}

}  // namespace vantrel
