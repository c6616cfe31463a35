#pragma once
// A real HTTP peer on 127.0.0.1 for tests: the site, a data server, the
// token check. It listens on a free port in a thread of its own, so a test
// may call it with blocking clients from its own thread without deadlock.
//
//   LoopbackHttpServer site;
//   site.set_reply("/updates/latest.json", {404, "missing"});
//   site.set_reply("/", LoopbackReply::never());  // a peer that hangs
//   ... config::is_server_reachable(site.base_url()) ...
//   EXPECT_EQ(site.request_count("/updates/latest.json"), 1);
//
// Paths match exactly (no query); anything unmatched gets the fallback
// reply, 404 unless set. Handlers run on the server's thread. With
// `tls` the server speaks HTTPS with a fresh self-signed certificate for
// 127.0.0.1, which clients must not trust unless told to.
//
// WebSocket upgrades on the same port go to the socket handler of their
// path (others are closed at once). The server owns the socket; the handler
// wires it up on the server's thread and may parent timers to it:
//   site.set_socket_handler("/ws/proxy/live/", [](QWebSocket* ws) { ... });
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QWebSocket;

namespace vantrel::test {

using LoopbackHeaders = std::vector<std::pair<std::string, std::string>>;

struct LoopbackReply {
  LoopbackReply() = default;
  LoopbackReply(int status_code, std::string body_text = {}, LoopbackHeaders header_list = {})
      : status(status_code), body(std::move(body_text)), headers(std::move(header_list)) {}

  int status = 200;
  std::string body;
  LoopbackHeaders headers;
  int delay_ms = 0;           // answer this much later
  bool never_answer = false;  // keep the connection open and say nothing
  bool chunked = false;       // no Content-Length: the body goes in chunks
  long long stall_after_bytes = -1;  // from 0: send that much of the body, then nothing

  static LoopbackReply never() {
    LoopbackReply reply;
    reply.never_answer = true;
    return reply;
  }
};

struct LoopbackRequest {
  std::string method;  // "GET", "POST", ...
  std::string path;
  std::string query;  // without "?"
  LoopbackHeaders headers;
  std::string body;

  // First header of that name, any letter case; "" when absent.
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const;
  // Decoded value of the first query item of that name; "" when absent.
  std::string query_value(std::string_view name) const;
  bool has_query(std::string_view name) const;
};

using LoopbackHandler = std::function<LoopbackReply(const LoopbackRequest&)>;

using LoopbackSocketHandler = std::function<void(QWebSocket* socket)>;

class LoopbackHttpServer {
 public:
  struct Options {
    bool tls = false;
    quint16 port = 0;  // 0: any free port
  };
  LoopbackHttpServer();
  explicit LoopbackHttpServer(Options options);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // Closes the listener and every open socket; later calls do nothing. A
  // peer whose handlers use its own members calls this first in its
  // destructor.
  void stop();

  bool listening() const;
  quint16 port() const;
  // "http://127.0.0.1:<port>" (or https), no trailing slash.
  std::string base_url() const;
  std::string url(std::string_view path) const;
  // With `tls`, the server's self-signed certificate (PEM), which a client
  // may pin as its only trust anchor.
  std::string certificate_pem() const;

  void set_reply(const std::string& path, LoopbackReply reply);
  void set_handler(const std::string& path, LoopbackHandler handler);
  void set_fallback(LoopbackReply reply);
  void set_fallback_handler(LoopbackHandler handler);
  void set_socket_handler(const std::string& path, LoopbackSocketHandler handler);
  // Runs `work` on the server's thread and waits for it.
  void run_on_server_thread(const std::function<void()>& work) const;

  std::vector<LoopbackRequest> requests() const;
  int request_count(std::string_view path) const;
  // WebSocket handshakes, as requests with method "WEBSOCKET".
  std::vector<LoopbackRequest> socket_requests() const;
  int socket_count(std::string_view path) const;
  void clear_requests();
  // Waits, turning the caller's event loop, until at least `count`
  // requests have arrived in all.
  bool wait_for_requests(int count, int timeout_ms) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
