#pragma once
// Where the data proxy lives and what every request to it carries: the API
// base as the feeds keep it, the WebSocket URLs built from its host, and the
// token headers.
#include <string>
#include <string_view>

#include "core/http_request.h"

namespace vantrel {

class CandleStore;

// Trimmed, without trailing slashes.
std::string strip_api_base(std::string_view text);
// "ws" (or "wss" for an https base) on the base's host and port with the
// fixed path; "" for a base without a host. A base without a scheme is http.
std::string dp_ws_url(std::string_view api_base, std::string_view path);
// User-Agent, Accept and, when a desktop token is stored, the three token headers.
HttpHeaders dp_request_headers(CandleStore* store);
// The headers as the server's history requests carry them, token included;
// a plain socket to a public host is logged once per host.
HttpHeaders dp_socket_headers(HttpHeaders headers, std::string_view url);

}  // namespace vantrel
