#pragma once
// What a dialog that tests a Darid-Izor account asks of the window holding
// the process's Darid-Izor runtime: its one runtime lock, its connection
// state, and tracking of a worker that calls the terminal, so the window
// waits for that worker before it connects and at shutdown. The dialog
// takes the first of its ancestors that is a host.
#include <string>

class QThread;
class QWidget;

namespace vantrel {

class LocalMetaRuntimeLock;

// The property that marks a thread as a Darid-Izor consumer: the window
// waits for it to end before a new connection and never terminates it.
inline constexpr const char* LOCAL_META_CONSUMER_TAG = "_vantrel_local_meta_consumer";

class LocalMetaHost {
 public:
  // Null when the window has none.
  virtual LocalMetaRuntimeLock* local_meta_host_runtime_lock() const = 0;
  // "idle", "pending", "connecting", "connected", "failed", ...
  virtual std::string local_meta_host_connection_state() const = 0;
  // The worker joins the window's background threads; one marked as a
  // Darid-Izor consumer counts among the drains of a new connection.
  virtual void track_local_meta_worker(QThread* worker) = 0;
  // A tracked worker that never started is handed back.
  virtual void untrack_local_meta_worker(QThread* worker) = 0;

 protected:
  ~LocalMetaHost() = default;
};

// The widget itself or its nearest ancestor that is a host; null when none is.
LocalMetaHost* find_local_meta_host(QWidget* from);

}  // namespace vantrel
