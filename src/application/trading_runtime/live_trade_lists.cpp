#include "application/trading_runtime/live_trade_lists.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#if defined(__linux__)
#include <pthread.h>
#endif

namespace vantrel {

namespace live_trade_lists_cpp {

// Its rows are records: emptying each in place spares the JSON library's
// per-record heap stack, which would otherwise cost as much again as the
// values themselves.
void take_apart(Json* list) {
  for (Json& row : *list)
    if (row.is_object()) row.get_ref<Json::object_t&>().clear();
  delete list;
}

// Takes the lists their last holders let go apart on its own thread, so the
// GUI thread that publishes a new one every poll does not pay for the old.
// A holder may outlive the lists (a reader's snapshot), so this outlives
// them too, through the snapshots' deleters; once stopped it takes a list
// apart on the thread that lets it go.
class ListReleaser {
 public:
  ~ListReleaser() { stop(); }

  void release(Json* list) {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!stopped_) {
        queue_.push_back(list);
        if (!worker_.joinable()) worker_ = std::thread([this] { run(); });
        if (parked_) wake_.notify_one();
        return;
      }
    }
    take_apart(list);
  }

  // Takes apart what is queued and joins the worker.
  void stop() {
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (stopped_ && !worker_.joinable()) return;
      stopped_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
    std::vector<Json*> left;
    {
      std::lock_guard<std::mutex> guard(lock_);
      left.swap(queue_);
    }
    for (Json* list : left) take_apart(list);
  }

  std::size_t queued() const {
    std::lock_guard<std::mutex> guard(lock_);
    return queue_.size() + busy_;
  }

 private:
  // While lists keep coming the worker looks for them every PERIOD instead
  // of being woken: a wake from the publishing thread costs it more than a
  // list's release. Its frees then seldom meet that thread's allocations at
  // the allocator's lock, the publishing pass being over. It parks after a
  // quiet second and is woken by the next list.
  static constexpr std::chrono::milliseconds PERIOD{20};
  static constexpr int QUIET_PERIODS = 50;

  void run() {
#if defined(__linux__)
    pthread_setname_np(pthread_self(), "vantrel-lists");
#endif
    std::unique_lock<std::mutex> guard(lock_);
    int quiet = 0;
    std::vector<Json*> batch;
    while (true) {
      if (queue_.empty() && !stopped_ && quiet >= QUIET_PERIODS) {
        parked_ = true;
        wake_.wait(guard, [this] { return stopped_ || !queue_.empty(); });
        parked_ = false;
      }
      if (!stopped_) (void)wake_.wait_for(guard, PERIOD, [this] { return stopped_; });
      quiet = queue_.empty() ? quiet + 1 : 0;
      batch.swap(queue_);
      busy_ = batch.size();
      guard.unlock();
      for (Json* list : batch) take_apart(list);
      batch.clear();
      guard.lock();
      busy_ = 0;
      // The queue keeps its room, so a release seldom allocates.
      if (queue_.empty()) queue_.swap(batch);
      if (stopped_ && queue_.empty()) return;
    }
  }

  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Json*> queue_;
  std::size_t busy_ = 0;
  bool parked_ = false;
  bool stopped_ = false;
  std::thread worker_;
};

// The list replaced is let go after the lock, so readers never wait on it.
void replace(WholeValue<JsonSnapshot>& slot, JsonSnapshot next) {
  const JsonSnapshot previous = slot.get();
  slot.set(std::move(next));
}

}  // namespace live_trade_lists_cpp

using namespace live_trade_lists_cpp;

LiveTradeLists::LiveTradeLists()
    : releaser_(std::make_shared<ListReleaser>()),
      positions_(list_snapshot(Json::array())),
      pending_orders_(list_snapshot(Json::array())),
      pending_order_states_(std::make_shared<const Json>(Json::object())) {}

// The slots' own lists go after this, taken apart here on this thread.
LiveTradeLists::~LiveTradeLists() {
  releaser_->stop();
}

JsonSnapshot LiveTradeLists::list_snapshot(Json rows) const {
  // Made without const, so the last holder may take it apart.
  auto* list = new Json(rows.is_array() ? std::move(rows) : Json::array());
  return JsonSnapshot(
      list, [releaser = releaser_](const Json* held) { releaser->release(const_cast<Json*>(held)); });
}

std::size_t LiveTradeLists::releases_queued() const {
  return releaser_->queued();
}

void LiveTradeLists::publish_positions(Json rows) {
  replace(positions_, list_snapshot(std::move(rows)));
}

void LiveTradeLists::publish_pending_orders(Json rows) {
  replace(pending_orders_, list_snapshot(std::move(rows)));
}

void LiveTradeLists::publish_pending_order_states(Json states) {
  pending_order_states_.set(
      std::make_shared<const Json>(states.is_object() ? std::move(states) : Json::object()));
}

}  // namespace vantrel
