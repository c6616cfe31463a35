#pragma once
// The one blocking HTTP call for the places that must wait for an answer
// (start-up probe, token checks, catalog fetches). It runs a local event
// loop with its own network manager in the calling thread, so it works on
// the GUI thread and in worker threads alike; it never throws. Once the
// application object is going, an exchange is refused, or given up within
// about 50 ms, with the error "the application is closing"; one whose thread
// is asked to quit gives up at once, with that error on the GUI thread and
// "the thread is stopping" on another.
#include <atomic>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config.h"

namespace vantrel {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, DELETE or any other verb
  std::string url;
  HttpHeaders headers;
  std::string body;
  config::RequestOptions options;  // time-out for the whole exchange, TLS verification
  // When set, the only trust anchors (PEM file), with TLS 1.2 or newer and
  // the peer's certificate and host name required.
  std::string pinned_ca_file;
  // Above 0, the body is read up to this many bytes and the rest dropped.
  long long max_body_bytes = 0;
  // When set and raised (from any thread), the exchange is given up within
  // about 50 ms and answered with the error "cancelled".
  std::shared_ptr<const std::atomic<bool>> cancel;
};

struct HttpResponse {
  int status = 0;             // 0 when no HTTP status arrived
  std::string reason_phrase;  // the status line's phrase as the peer sent it
  HttpHeaders headers;
  std::string body;
  // Empty when the peer answered, whatever the status; otherwise why there
  // is no answer (time-out, refused connection, TLS failure, bad URL).
  std::string error;
  bool timed_out = false;

  bool answered() const { return error.empty(); }
  bool ok() const { return error.empty() && status >= 200 && status < 300; }
  // First header of that name, any letter case; "" when absent.
  std::string header(std::string_view name) const;
};

HttpResponse http_request(const HttpRequest& request);
HttpResponse http_get(std::string url, HttpHeaders headers = {}, config::RequestOptions options = {});

}  // namespace vantrel
