#pragma once
// A WebSocket client for callers that block: connect, send and receive wait
// with a time-out on the caller's thread while the socket itself lives on
// an event-loop thread of its own. Safe to use from several threads at once;
// never throws.
#include <memory>
#include <string>

#include "core/result.h"

namespace vantrel {

struct WebSocketFrame {
  std::string data;  // UTF-8 for text frames, the raw bytes for binary ones
  bool binary = false;
};

struct WebSocketConnectOptions {
  double timeout_s = 20.0;     // bounds the handshake
  std::string pinned_ca_file;  // empty: the system's trust
};

class BlockingWebSocket {
 public:
  // Opens the URL exactly as given, without extra headers.
  static Result<std::shared_ptr<BlockingWebSocket>> connect(const std::string& url,
                                                            const WebSocketConnectOptions& options);
  ~BlockingWebSocket();
  BlockingWebSocket(const BlockingWebSocket&) = delete;
  BlockingWebSocket& operator=(const BlockingWebSocket&) = delete;

  // Fails once the socket is closed, or when the socket thread does not take
  // the frame within the time-out.
  Result<bool> send_text(const std::string& text, double timeout_s = 5.0);
  // The next frame; frames that arrived before a close are still delivered.
  // Fails with WEBSOCKET_READ_TIMED_OUT when none came in time, and with the
  // close reason once the socket is closed and drained.
  Result<WebSocketFrame> receive(double timeout_s);
  // Idempotent; wakes every pending receive.
  void close();
  bool is_open() const;

  struct State;

 private:
  explicit BlockingWebSocket(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

inline constexpr const char* WEBSOCKET_READ_TIMED_OUT = "timed out";

}  // namespace vantrel
