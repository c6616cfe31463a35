// Relay replies through the program's own TCP and HTTP relay clients: a
// loopback peer answers the request with the input (after its first byte),
// as one TCP line or as an HTTP body; the first byte picks the command and
// the transport. Every command's reply reader runs on what arrives.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <thread>

#include "application/trading_runtime/relay_trade_commands.h"
#include "fuzz_support.h"

namespace fuzz_relay_reply {

// One connection at a time: read the request, send the reply, close.
class Peer {
 public:
  Peer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listener_, 8) != 0 || ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &length) != 0)
      std::abort();
    port_ = ntohs(at.sin_port);
    std::thread([this] { serve(); }).detach();
  }
  int port() const { return port_; }
  void set_reply(std::string bytes) {
    std::lock_guard lock(mu_);
    reply_ = std::move(bytes);
  }

 private:
  void serve() {
    for (;;) {
      const int client = ::accept(listener_, nullptr, nullptr);
      if (client < 0) continue;
      std::string request;
      char buffer[4096];
      for (;;) {
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        request.append(buffer, static_cast<std::size_t>(got));
        if (complete(request)) break;
      }
      std::string reply;
      {
        std::lock_guard lock(mu_);
        reply = reply_;
      }
      if (request.rfind("POST ", 0) == 0) {
        reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(reply.size()) + "\r\nConnection: close\r\n\r\n" + reply;
      } else {
        reply += '\n';
      }
      std::size_t sent = 0;
      while (sent < reply.size()) {
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      ::shutdown(client, SHUT_RDWR);
      ::close(client);
    }
  }
  // A TCP request is one line; an HTTP one its headers and Content-Length body.
  static bool complete(const std::string& request) {
    if (request.rfind("POST ", 0) != 0) return request.find('\n') != std::string::npos;
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    std::size_t length = 0;
    const std::size_t at = request.find("Content-Length: ");
    if (at != std::string::npos && at < end) length = std::stoul(request.substr(at + 16));
    return request.size() >= end + 4 + length;
  }

  int listener_ = -1;
  int port_ = 0;
  std::mutex mu_;
  std::string reply_;
};

}  // namespace fuzz_relay_reply

VANTREL_FUZZ_TARGET(fuzz_relay_reply) {
  using namespace vantrel;
  fuzz::ensure_app();
  static fuzz_relay_reply::Peer peer;
  if (size == 0) return 0;
  std::string reply(fuzz::text_of(data + 1, size - 1));
  // A TCP reply is one line: what follows a line feed is never read.
  if (!(data[0] & 0x80)) reply = reply.substr(0, reply.find('\n'));
  peer.set_reply(std::move(reply));
  const std::string host = "127.0.0.1";
  const relay::RelayEndpoint at = (data[0] & 0x80)
                                      ? relay::RelayEndpoint{"http://" + host + ":" + std::to_string(peer.port()) + "/relay",
                                                             0, "s1::tok"}
                                      : relay::RelayEndpoint{host, peer.port(), "s1::tok"};
  const Result<Json> out = [&]() -> Result<Json> {
    switch (data[0] & 0x0f) {
      case 0: return relay::order_create(at, "EURUSD", "buy", 0.1);
      case 1: return relay::positions_list(at);
      case 2: return relay::pending_orders_list(at);
      case 3: return relay::account_info(at);
      case 4: return relay::symbols_list(at);
      case 5: return relay::history_get(at, "deals", Json(0), Json(1'700'000'000));
      case 6: return relay::symbol_tick(at, "EURUSD");
      case 7: return relay::symbol_costs(at, "EURUSD");
      case 8: return relay::broker_time(at, true);
      case 9: return relay::position_modify(at, 9, std::nullopt, 1.0, std::nullopt);
      case 10: return relay::position_close(at, 9, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
      case 11: {
        relay::MagicPositionRequest magic;
        magic.symbol = "EURUSD";
        magic.side = "buy";
        return relay::position_create_magic(at, magic);
      }
      default: return relay::pending_order_cancel(at, 9, std::nullopt);
    }
  }();
  fuzz::check(out.ok || !out.error.empty());
  return 0;
}
