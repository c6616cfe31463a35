#pragma once
// The main window as start-up needs it for now: built on the open store,
// restoring a saved Darid-Izor selection under a deadline, and stopping its
// tracked background threads in order. The full shell grows from here.
#include <QMainWindow>

#include <functional>
#include <string>
#include <vector>

class QThread;

namespace vantrel {

class CandleStore;

inline constexpr const char* STATE_KEY_SELECTED_TRADE_ACCOUNT = "trade_accounts.selected";
inline constexpr int LOCAL_META_CONNECT_DEADLINE_MS = 30000;

class MainWindow : public QMainWindow {
  Q_OBJECT
 public:
  using LocalMetaCompletion = std::function<void(bool ok, const std::string& message)>;

  // The constructor does not show the window.
  explicit MainWindow(CandleStore& store, QWidget* parent = nullptr);
  ~MainWindow() override;

  CandleStore& store() { return store_; }

  // Once per window: cancels waiting Darid-Izor connection work (its
  // completion gets false and "Vantrel is shutting down."), then asks each
  // tracked thread to stop and waits for them up to the time.
  void shutdown_background_threads(int timeout_ms);
  bool background_threads_shut_down() const { return shut_down_; }

  // True when the saved selection is a Darid-Izor account: the completion
  // is then called exactly once with (ok, message), possibly before this
  // returns. False, without calling it, for any other selection.
  bool begin_startup_local_meta_connection(LocalMetaCompletion completion);

  // The deadline of one attempt: ignored unless it is the current attempt
  // and that attempt is still connecting.
  void _on_local_meta_connection_timeout(qint64 attempt_id);
  // The current Darid-Izor connection attempt, 0 when there is none.
  qint64 _local_meta_connect_attempt_id() const { return local_meta_attempt_id_; }

  // A background thread the window stops when it shuts down: the stop
  // request (empty: the thread's interruption request) and then the wait.
  void track_background_thread(QThread* thread, std::function<void()> request_stop = {});

 private:
  struct TrackedThread;
  struct LocalMetaAttempt {
    qint64 id = 0;
    bool connecting = false;
    LocalMetaCompletion completion;
  };

  void _complete_local_meta_attempt(bool ok, const std::string& message);

  CandleStore& store_;
  bool shut_down_ = false;
  qint64 local_meta_attempt_id_ = 0;
  LocalMetaAttempt attempt_;
  std::vector<TrackedThread> tracked_;
};

}  // namespace vantrel
