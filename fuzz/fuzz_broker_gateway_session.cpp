// Replies of the broker gateway's session open and reconnect: the first
// byte picks the status, the rest is the body. A reply either opens the
// session or fails with a reason; URLs it names are read against the one
// asked.
#include "core/http_request.h"
#include "desktop_api/broker_gateway.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_broker_gateway_session) {
  using namespace vantrel;
  if (size == 0) return 0;
  HttpResponse response;
  static constexpr int kStatuses[] = {200, 201, 0, 401, 403, 404, 500, 502};
  response.status = kStatuses[data[0] % 8];
  response.body = std::string(fuzz::text_of(data + 1, size - 1));
  const BrokerGatewayOpenSessionResult opened = read_broker_gateway_session_reply(
      response, {"https://gateway.example/api/v1/session/open", "instance-1", "demo-broker", "501",
                 "broker gateway open-session failed"});
  fuzz::check(opened.ok ? opened.error.empty() && !opened.client_instance_id.empty() : !opened.error.empty());
  fuzz::check(opened.response_preview.size() <= 4 * 1024);
  fuzz::check(opened.security_policy.is_object());
  const BrokerGatewayOpenSessionResult resumed =
      read_broker_gateway_session_reply(response, {"https://gateway.example/api/v1/session/reconnect",
                                                   "instance-1",
                                                   {},
                                                   {},
                                                   "broker gateway reconnect failed"});
  fuzz::check(resumed.ok == opened.ok);
  return 0;
}
