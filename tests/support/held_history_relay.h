#pragma once
// A loopback relay whose "history.get" replies wait until the test lets each
// go, so a Trade History fetch stays in flight for as long as a test needs;
// every other command is answered at once.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "support/loopback_relay.h"

namespace vantrel::test {

struct HeldHistoryRelay {
  HeldHistoryRelay() {
    relay.set_answer([this](const Json& request) {
      if (request.value("cmd", "") != "history.get") return LoopbackRelayReply::ok();
      std::unique_lock lock(mu);
      const int n = ++asked;
      sessions.push_back(request.value("session", ""));
      cv.wait_for(lock, std::chrono::seconds(10), [&] { return released >= n; });
      return replies.size() >= static_cast<std::size_t>(n) ? replies[n - 1] : LoopbackRelayReply::ok();
    });
  }
  ~HeldHistoryRelay() {
    {
      std::lock_guard lock(mu);
      released = 1 << 20;
    }
    cv.notify_all();
  }
  // The reply of the next request, sent once it has come (or at once when it is out).
  void let_through(LoopbackRelayReply reply) {
    {
      std::lock_guard lock(mu);
      replies.push_back(std::move(reply));
      ++released;
    }
    cv.notify_all();
  }
  int asked_count() {
    std::lock_guard lock(mu);
    return asked;
  }
  std::string session_of(int n) {
    std::lock_guard lock(mu);
    return n >= 1 && n <= static_cast<int>(sessions.size()) ? sessions[n - 1] : std::string();
  }

  std::mutex mu;
  std::condition_variable cv;
  int asked = 0;
  int released = 0;
  std::vector<LoopbackRelayReply> replies;
  std::vector<std::string> sessions;
  LoopbackRelay relay;  // last: its thread ends before the members it waits on
};

}  // namespace vantrel::test
