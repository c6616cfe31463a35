#pragma once
// A relay of the relay command protocol on 127.0.0.1, in its three forms:
// the JSON-lines TCP relay (a QTcpServer on a thread of its own), the HTTP
// relay and the local Tarvosk service (handlers on one LoopbackHttpServer).
//
//   LoopbackRelay relay;
//   relay.push_reply(LoopbackRelayReply::of({{"ok", true}, {"data", {}}}).in_chunks(3, 20));
//   ... proxy_tcp_exchange("127.0.0.1", relay.port(), request, options) ...
//   EXPECT_EQ(relay.requests().front().json["cmd"], "positions.list");
//
// Every TCP request is answered by the next queued reply, else by the
// answer function (default: ok with empty data), and logged with the
// connection it came on. The HTTP relay at http_url() answers the same way
// (the reply's `http_status` and body); Tarvosk answers at tarvosk_base_url()
// through its own handler. HTTP requests are in http().requests().
#include <QtGlobal>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/loopback_http_server.h"

namespace vantrel::test {

struct LoopbackRelayReply {
  std::string body;              // the reply line without its line feed, or the HTTP body
  int http_status = 200;         // the HTTP relay only
  int chunks = 1;                // TCP: written in this many pieces
  int chunk_delay_ms = 0;        // TCP: pause before each piece after the first
  bool line_feed = true;         // TCP: false writes the line without one, then closes
  std::string after_line;        // TCP: bytes sent right after the line feed
  bool close_after = true;       // TCP: close once everything is written
  bool silent = false;           // TCP: read the request, send nothing, keep the connection

  static LoopbackRelayReply of(const Json& reply);
  static LoopbackRelayReply raw(std::string text);
  static LoopbackRelayReply ok(const Json& data = Json::object());
  // The same reply sent in `n` pieces with `delay_ms` before each later one.
  LoopbackRelayReply in_chunks(int n, int delay_ms = 0) const;
};

struct LoopbackRelayRequest {
  int connection = 0;  // 1 for the first connection the relay accepted
  std::string line;    // as received, without its line feed
  Json json;           // the line parsed; null when it is not JSON
};

using LoopbackRelayAnswer = std::function<LoopbackRelayReply(const Json& request)>;

class LoopbackRelay {
 public:
  LoopbackRelay();
  ~LoopbackRelay();
  LoopbackRelay(const LoopbackRelay&) = delete;
  LoopbackRelay& operator=(const LoopbackRelay&) = delete;

  bool listening() const;
  std::string host() const { return "127.0.0.1"; }
  quint16 port() const;  // the TCP relay
  // The HTTP relay's URL and the Tarvosk base URL, on the same server.
  std::string http_url() const;
  std::string tarvosk_base_url() const;
  LoopbackHttpServer& http();

  void set_answer(LoopbackRelayAnswer answer);
  void push_reply(LoopbackRelayReply reply);
  // Tarvosk paths below "/vantrel-api/"; unset: 404.
  void set_tarvosk_handler(LoopbackHandler handler);

  std::vector<LoopbackRelayRequest> requests() const;  // the TCP relay's
  int connection_count() const;
  // Waits, without needing the caller's event loop, for that many TCP requests.
  bool wait_for_requests(std::size_t count, int timeout_ms) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantrel::test
