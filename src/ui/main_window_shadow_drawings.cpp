/*
 * Writes drawing snapshots to the candle store on one background thread, keeping just the newest
 * waiting snapshot for a key. queue_snapshot gathers them in pending_, a timer flushes them into
 * the shared State, and worker_loop takes out one key at a time. The mutex guards State alone, so
 * pending_, the flags and the timer belong to the window's thread. drain_and_stop flushes the rest
 * and ends the thread, within time limits.
 */
#include "ui/main_window_shadow_drawings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "core/result.h"
#include "core/value_rules.h"
#include "ui/main_window.h"

namespace vantrel {

// Case and outer spaces do not matter: " Shadow_Read " becomes "shadow_read" and sets the first
// two flags. An unknown or empty mode gives the default flags.
DrawingsEngineFlags drawings_engine_flags(std::string_view mode) {
  const std::string m = to_lower(trim(mode));
  if (m == "shadow") return {true, false, false};
  if (m == "shadow_read") return {true, true, false};
  if (m == "db") return {true, true, true};
  return {};
}

MainWindowShadowDrawings::MainWindowShadowDrawings(MainWindow& window, std::string_view engine_mode)
    : window_(window), flags_(drawings_engine_flags(engine_mode)), state_(std::make_shared<State>()) {
  flush_timer_ = new QTimer(&window_);
  flush_timer_->setSingleShot(true);
  // The timer is the window's child, but the connection hangs on context_, so no timeout reaches
  // this object once it is gone.
  QObject::connect(flush_timer_, &QTimer::timeout, &context_,
                   [this] { window_._safe_call("_shadow_flush_drawings_pending"); });
  window_.register_handler("_shadow_flush_drawings_pending", [this] { _shadow_flush_drawings_pending(); });
  if (flags_.shadow_enabled) start_thread();
}

MainWindowShadowDrawings::~MainWindowShadowDrawings() {
  drain_and_stop();
}

void MainWindowShadowDrawings::start_thread() {
  const bool started = static_cast<bool>(capture("MainWindow._start_shadow_drawings_thread", [&] {
    // The thread holds its own share of State, so the mutex and queue survive if the join in
    // drain_and_stop runs out of time.
    const std::shared_ptr<State> state = state_;
    CandleStore* store = &window_.store();
    QThread* thread = QThread::create([state, store] { worker_loop(state, *store); });
    thread->setObjectName(QStringLiteral("vantrel_drawings_shadow"));
    // Finished threads delete themselves; one still running at close is left to end.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    thread_ = thread;
  }));
  if (!started) {
    // Without a writer nothing would reach the store, so later queue_snapshot calls return at
    // once.
    flags_.shadow_enabled = false;
    flags_.db_primary = false;
    thread_ = nullptr;
  }
}

void MainWindowShadowDrawings::worker_loop(const std::shared_ptr<State>& state, CandleStore& store) {
  for (;;) {
    std::optional<std::string> key;
    Snapshot snapshot;
    {
      std::unique_lock<std::mutex> hold(state->mu);
      state->changed.wait(hold, [&] { return !state->queue.empty(); });
      key = state->queue.front();
      state->queue.pop_front();
      if (key) {
        // Released before the write, so a snapshot that arrives while this one is being written
        // queues its key again and is not lost.
        state->enqueued_keys.erase(*key);
        const auto it = state->latest_tasks.find(*key);
        if (it != state->latest_tasks.end()) {
          snapshot = std::move(it->second);
          state->latest_tasks.erase(it);
        }
      }
    }
    state->changed.notify_all();  // room in the queue
    // Runs outside the lock, so a slow write does not block a flush. The result is dropped: a
    // failed write is not repeated.
    if (key && snapshot) (void)capture("vantrel_drawings_shadow.write", [&] { snapshot(store); });
    {
      std::lock_guard<std::mutex> hold(state->mu);
      --state->unfinished;
    }
    state->changed.notify_all();
    if (!key) return;
  }
}

void MainWindowShadowDrawings::queue_snapshot(const std::string& key, Snapshot snapshot, int flush_delay_ms) {
  if (!flags_.shadow_enabled || stopped_ || !snapshot) return;
  pending_[key] = std::move(snapshot);
  // Each call restarts the timer: with a 500 ms delay, calls at 0 and 300 ms lead to one flush at
  // 800 ms.
  flush_timer_->start(std::max(0, flush_delay_ms));
}

void MainWindowShadowDrawings::_shadow_flush_drawings_pending() {
  if (!flags_.shadow_enabled || pending_.empty()) return;
  // Moved out first, because the loop below puts entries back into pending_ when the queue is
  // full.
  std::map<std::string, Snapshot> waiting = std::move(pending_);
  pending_.clear();
  bool full = false;
  {
    std::lock_guard<std::mutex> hold(state_->mu);
    for (auto& [key, snapshot] : waiting) {
      if (state_->enqueued_keys.count(key)) {
        state_->latest_tasks[key] = std::move(snapshot);  // its key is queued already
        continue;
      }
      if (state_->queue.size() >= SHADOW_DRAWINGS_QUEUE_CAPACITY) {
        pending_[key] = std::move(snapshot);  // back as pending, tried again shortly
        full = true;
        continue;
      }
      state_->latest_tasks[key] = std::move(snapshot);
      state_->queue.push_back(key);
      state_->enqueued_keys.insert(key);
      // Counts queue entries up to the end of their write, so idle stays false while the last one
      // is still being written.
      ++state_->unfinished;
    }
  }
  state_->changed.notify_all();
  if (full) flush_timer_->start(SHADOW_DRAWINGS_RETRY_MS);
}

bool MainWindowShadowDrawings::idle() const {
  std::lock_guard<std::mutex> hold(state_->mu);
  return pending_.empty() && state_->latest_tasks.empty() && state_->unfinished == 0;
}

void MainWindowShadowDrawings::drain_and_stop() {
  if (stopped_) return;
  stopped_ = true;
  if (flush_timer_) flush_timer_->stop();
  if (!flags_.shadow_enabled || !thread_) return;
  QElapsedTimer draining;
  draining.start();
  for (;;) {
    _shadow_flush_drawings_pending();
    // Polls because a full queue may need several flushes before everything is handed over; past
    // the limit the rest is given up.
    if (idle() || draining.elapsed() > SHADOW_DRAWINGS_DRAIN_LIMIT_MS) break;
    QThread::msleep(SHADOW_DRAWINGS_DRAIN_POLL_MS);
  }
  {
    std::unique_lock<std::mutex> hold(state_->mu);
    // A full queue skips the marker: the writer then stays until the process ends.
    if (state_->changed.wait_for(hold, std::chrono::milliseconds(SHADOW_DRAWINGS_STOP_MARKER_WAIT_MS),
                                 [&] { return state_->queue.size() < SHADOW_DRAWINGS_QUEUE_CAPACITY; })) {
      state_->queue.push_back(std::nullopt);
      // The empty key is counted too, since the worker lowers the count for it before leaving its
      // loop.
      ++state_->unfinished;
    }
  }
  state_->changed.notify_all();
  thread_->wait(QDeadlineTimer(SHADOW_DRAWINGS_JOIN_MS));
  thread_ = nullptr;
}

}  // namespace vantrel
