#include "ui/drawings/shadow_drawings.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel {

DrawingsEngineFlags drawings_engine_flags(std::string_view mode) {
  const std::string m = to_lower(trim(mode));
  if (m == "shadow") return {true, false, false};
  if (m == "shadow_read") return {true, true, false};
  if (m == "db") return {true, true, true};
  return {};
}

ShadowDrawings::ShadowDrawings(CandleStore& store, std::string_view engine_mode, QObject* timer_parent)
    : store_(store), flags_(drawings_engine_flags(engine_mode)), state_(std::make_shared<State>()) {
  flush_timer_ = new QTimer(timer_parent);
  flush_timer_->setSingleShot(true);
  QObject::connect(flush_timer_, &QTimer::timeout, &context_, [this] { _shadow_flush_drawings_pending(); });
  if (flags_.shadow_enabled) start_thread();
}

ShadowDrawings::~ShadowDrawings() {
  drain_and_stop();
}

void ShadowDrawings::start_thread() {
  const std::shared_ptr<State> state = state_;
  CandleStore* store = &store_;
  QThread* thread = QThread::create([state, store] { worker_loop(state, *store); });
  thread->setObjectName(QStringLiteral("vantrel_drawings_shadow"));
  // Finished threads delete themselves; one still running at close is left to end.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread->start();
  thread_ = thread;
  thread_object_ = thread;
}

void ShadowDrawings::worker_loop(const std::shared_ptr<State>& state, CandleStore& store) {
  for (;;) {
    std::optional<std::string> key;
    {
      std::unique_lock<std::mutex> hold(state->mu);
      state->changed.wait(hold, [&] { return !state->queue.empty() || state->stop_now; });
      if (state->stop_now) return;  // the close writes what is left
      key = state->queue.front();
      state->queue.pop_front();
    }
    state->changed.notify_all();  // room in the queue
    // The key stays in the set while it is written, so a newer snapshot of
    // it lands in the mailbox without a second queue entry and is written next.
    while (key) {
      Snapshot snapshot;
      {
        std::lock_guard<std::mutex> hold(state->mu);
        const auto it = state->latest_tasks.find(*key);
        if (it == state->latest_tasks.end()) {
          state->enqueued_keys.erase(*key);
          break;
        }
        snapshot = std::move(it->second);
        state->latest_tasks.erase(it);
      }
      if (snapshot) (void)capture("vantrel_drawings_shadow.write", [&] { snapshot(store); });
      {
        std::lock_guard<std::mutex> hold(state->mu);
        ++state->written;
        if (state->stop_now) {
          state->enqueued_keys.erase(*key);
          --state->unfinished;
          state->changed.notify_all();
          return;
        }
      }
    }
    {
      std::lock_guard<std::mutex> hold(state->mu);
      --state->unfinished;
    }
    state->changed.notify_all();
    if (!key) return;
  }
}

void ShadowDrawings::queue_snapshot(const std::string& key, Snapshot snapshot, int flush_delay_ms) {
  if (!flags_.shadow_enabled || stopped_ || !snapshot) return;
  pending_[key] = std::move(snapshot);
  // A running timer keeps its time, so a stream of changes is handed over
  // at most one delay after the first of them.
  if (!flush_timer_->isActive()) flush_timer_->start(std::max(0, flush_delay_ms));
}

void ShadowDrawings::_shadow_flush_drawings_pending() {
  if (!flags_.shadow_enabled || pending_.empty()) return;
  flush_timer_->stop();  // what it was armed for is handed over now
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
      ++state_->unfinished;
    }
  }
  state_->changed.notify_all();
  if (full && !flush_timer_->isActive()) flush_timer_->start(SHADOW_DRAWINGS_RETRY_MS);
}

bool ShadowDrawings::idle() const {
  std::lock_guard<std::mutex> hold(state_->mu);
  return pending_.empty() && state_->latest_tasks.empty() && state_->unfinished == 0;
}

void ShadowDrawings::drain_and_stop() {
  if (stopped_) return;
  stopped_ = true;
  if (flush_timer_) flush_timer_->stop();
  if (!flags_.shadow_enabled || !thread()) return;
  QElapsedTimer draining;
  draining.start();
  for (;;) {
    _shadow_flush_drawings_pending();
    if (idle() || draining.elapsed() > SHADOW_DRAWINGS_DRAIN_LIMIT_MS) break;
    QThread::msleep(SHADOW_DRAWINGS_DRAIN_POLL_MS);
  }
  if (idle()) {
    {
      // The marker goes in whatever the bound: a refused marker would leave
      // the writer running against a store that is about to close.
      std::lock_guard<std::mutex> hold(state_->mu);
      state_->queue.push_back(std::nullopt);
      ++state_->unfinished;
    }
    state_->changed.notify_all();
    if (thread_->wait(QDeadlineTimer(SHADOW_DRAWINGS_JOIN_MS))) {
      thread_ = nullptr;
      return;
    }
  }
  finish_on_gui_thread();
}

void ShadowDrawings::finish_on_gui_thread() {
  // Nothing recorded is lost at close: the writer ends after its current
  // task, and what it did not reach is written here before the store closes.
  {
    std::lock_guard<std::mutex> hold(state_->mu);
    state_->stop_now = true;
  }
  state_->changed.notify_all();
  if (QThread* running = thread()) running->wait();
  thread_ = nullptr;
  std::map<std::string, Snapshot> left;
  {
    std::lock_guard<std::mutex> hold(state_->mu);
    left = std::move(state_->latest_tasks);
    state_->latest_tasks.clear();
    state_->queue.clear();
    state_->enqueued_keys.clear();
    state_->unfinished = 0;
  }
  for (auto& [key, snapshot] : pending_) left[key] = std::move(snapshot);
  pending_.clear();
  for (auto& [key, snapshot] : left) {
    if (snapshot) (void)capture("ShadowDrawings._shadow_write_at_close", [&] { snapshot(store_); });
    std::lock_guard<std::mutex> hold(state_->mu);
    ++state_->written;
  }
}

std::size_t ShadowDrawings::written() const {
  std::lock_guard<std::mutex> hold(state_->mu);
  return state_->written;
}

}  // namespace vantrel
