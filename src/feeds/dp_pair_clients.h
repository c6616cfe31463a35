#pragma once
// The per-pair WebSocket clients of the data-proxy chart feed: the live
// client (one per symbol, on the one-minute lane) and the history client
// (one per symbol and timeframe; built in full, never started by the
// running program). Each client runs on a thread of its own with its own
// event loop and hands everything it receives to its feed.
#include <QPointer>
#include <QString>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/json.h"

class QThread;

namespace vantrel {

class DpChartFeed;

using FeedPair = std::pair<std::string, std::string>;

struct DpClientTimings {
  int idle_reconnect_ms = 20000;  // live client only
  int reconnect_pause_ms = 800;
  int no_url_retry_ms = 500;
  int connect_timeout_ms = 5000;
};

class DpPairClient : public std::enable_shared_from_this<DpPairClient> {
 public:
  enum class Kind { live, history };

  DpPairClient(DpChartFeed* owner, Kind kind, std::string_view symbol, std::string_view timeframe);
  ~DpPairClient();
  DpPairClient(const DpPairClient&) = delete;
  DpPairClient& operator=(const DpPairClient&) = delete;

  // Starts the client's thread unless it is alive.
  void start();
  // Sets the stop flag and closes the socket on the client's thread; does
  // not wait for the thread.
  void stop();
  // Bounded join, for teardown; true when the thread has ended.
  bool wait(int timeout_ms);
  bool thread_alive() const;

  Kind kind() const { return kind_; }
  const FeedPair& key() const { return key_; }
  const std::string& symbol() const { return key_.first; }
  const std::string& timeframe() const { return key_.second; }
  QString thread_name() const;
  // Live: connected; history: connected and subscribed.
  bool is_connected() const;
  std::string last_error() const;
  // History client: starts the client and queues a copy of the message;
  // anything but "subscribe" waits for the subscription.
  void enqueue(const Json& message);

 private:
  class Worker;
  friend class Worker;

  bool stopping() const;
  void set_last_error(std::string text);
  void detach_worker(Worker* worker);
  std::vector<Json> take_outgoing();

  DpChartFeed* const owner_;
  const Kind kind_;
  const FeedPair key_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> connected_{false};
  std::atomic<bool> subscribed_{false};

  mutable std::mutex mu_;
  QPointer<QThread> thread_;
  Worker* worker_ = nullptr;
  std::string last_error_;
  std::deque<Json> outgoing_;
};

}  // namespace vantrel
