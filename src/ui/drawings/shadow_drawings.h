#pragma once
// The drawings shadow writer: snapshots handed in on the GUI
// thread wait as pending, a flush moves them into a mailbox (newest per key)
// and queues their keys, and the thread "vantrel_drawings_shadow" writes
// each key's newest snapshot to the store. At close the pending snapshots
// are drained within a bound, then the thread gets its stop marker and a
// bounded join; when work is left the close finishes it on its own thread.
#include <QObject>
#include <QPointer>
#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

class QThread;
class QTimer;

namespace vantrel {

class CandleStore;

inline constexpr std::size_t SHADOW_DRAWINGS_QUEUE_CAPACITY = 128;
inline constexpr int SHADOW_DRAWINGS_RETRY_MS = 250;
inline constexpr int SHADOW_DRAWINGS_DRAIN_POLL_MS = 50;
inline constexpr int SHADOW_DRAWINGS_DRAIN_LIMIT_MS = 4000;
inline constexpr int SHADOW_DRAWINGS_STOP_MARKER_WAIT_MS = 250;
inline constexpr int SHADOW_DRAWINGS_JOIN_MS = 1000;

// The three drawing flags of an engine mode ("shadow", "shadow_read", "db";
// anything else: all off).
struct DrawingsEngineFlags {
  bool shadow_enabled = false;
  bool restore_enabled = false;
  bool db_primary = false;
};
DrawingsEngineFlags drawings_engine_flags(std::string_view mode);

class ShadowDrawings {
 public:
  // Writes one snapshot; runs on the writer thread.
  using Snapshot = std::function<void(CandleStore& store)>;

  // The flush timer is a child of `timer_parent`.
  ShadowDrawings(CandleStore& store, std::string_view engine_mode, QObject* timer_parent);
  ~ShadowDrawings();

  const DrawingsEngineFlags& flags() const { return flags_; }
  QThread* thread() const { return thread_object_ ? thread_ : nullptr; }

  // GUI thread: the key's newest snapshot waits for the next flush.
  void queue_snapshot(const std::string& key, Snapshot snapshot, int flush_delay_ms = 0);
  void _shadow_flush_drawings_pending();
  // True when nothing is pending, in the mailbox or unfinished in the queue.
  bool idle() const;
  // Close: hand over and wait for the writer within its bound, then stop
  // it. When the bound ends with work left, the close waits for the task in
  // hand, writes the rest itself and joins the writer.
  void drain_and_stop();
  // Snapshots recorded and not yet handed over.
  std::size_t pending_count() const { return pending_.size(); }
  // Snapshots written so far.
  std::size_t written() const;

 private:
  // Shared with the writer thread, which may outlive a close that gave up on it.
  struct State {
    std::mutex mu;  // the mailbox and the queue
    std::condition_variable changed;
    std::map<std::string, Snapshot> latest_tasks;
    std::deque<std::optional<std::string>> queue;  // nullopt: the stop marker
    std::set<std::string> enqueued_keys;
    std::size_t unfinished = 0;
    std::size_t written = 0;  // snapshots written, on either thread
    bool stop_now = false;    // the close takes over: end after the current task
  };

  void start_thread();
  void finish_on_gui_thread();
  static void worker_loop(const std::shared_ptr<State>& state, CandleStore& store);

  CandleStore& store_;
  DrawingsEngineFlags flags_;
  QTimer* flush_timer_ = nullptr;
  QThread* thread_ = nullptr;
  QPointer<QObject> thread_object_;          // a finished thread deletes itself
  std::map<std::string, Snapshot> pending_;  // GUI thread only
  std::shared_ptr<State> state_;
  bool stopped_ = false;
  QObject context_;  // context of the family's connections: none outlives the family
};

}  // namespace vantrel
