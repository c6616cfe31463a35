#pragma once
// The data proxy's storage as the terminal sees it: phase and control mode,
// the broker clock as the proxy last saw it, and the last catalog refresh.
// Seeded once per thread start from the proxy's report over HTTP, then kept
// by its control WebSocket on a thread of its own; every change goes out as
// one `snapshot_changed` carrying the whole picture.
#include <QObject>
#include <QPointer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

class QThread;

namespace vantrel {

class CandleStore;

inline constexpr double CONTROL_WS_IDLE_RECONNECT_S = 30.0;

struct DpControlTimings {
  int idle_reconnect_ms = 30000;
  int reconnect_pause_ms = 800;
  int no_url_retry_ms = 500;
  int connect_timeout_ms = 5000;
  double report_timeout_s = 5.0;
  int stop_wait_ms = 2000;
};

// The readers of what the proxy sends, pure and any thread. A control
// frame's patch of the snapshot ({} for frames that change nothing), or why
// the frame is broken.
Result<Json> dp_control_frame_patch(std::string_view data, bool binary);
// The seed of the storage report's body; nothing when it does not qualify.
std::optional<Json> dp_control_report_patch(const std::string& body);

class DpControlSession : public QObject {
  Q_OBJECT

 public:
  using ApiBaseProvider = std::function<std::string()>;

  DpControlSession(CandleStore* store, ApiBaseProvider api_base_provider, DpControlTimings timings = {},
                   QObject* parent = nullptr);
  ~DpControlSession() override;

  // Restarts the thread when the base changed.
  void set_api_base_url(std::string_view base);
  // Starts the control thread unless it is alive.
  void start();
  // Waits up to two seconds for the thread, then forgets it.
  void stop();
  // The broker clock of `storage_time` in milliseconds; 0 when unknown.
  qint64 latest_broker_time_msc() const;
  Json latest_storage_state() const;
  // {storage_state, storage_time, catalog}
  Json snapshot() const;

 signals:
  void snapshot_changed(const vantrel::Json& snapshot);

 private:
  class Worker;
  friend class Worker;

  std::string api_base() const;
  std::string control_ws_url() const;
  std::string report_url() const;
  // Applies the sections of the patch for the thread of that generation;
  // a thread left over from before a restart changes nothing.
  void update_snapshot(qint64 generation, const Json& patch);
  void set_last_error(qint64 generation, std::string text);

  CandleStore* const store_;
  const ApiBaseProvider api_base_provider_;
  const DpControlTimings timings_;

  mutable std::mutex mu_;
  std::string api_base_override_;
  Json storage_state_ = Json::object();
  Json storage_time_ = Json::object();
  Json catalog_ = Json::object();
  std::string last_error_;
  qint64 generation_ = 0;
  QPointer<QThread> thread_;
  std::vector<QPointer<QThread>> started_threads_;  // joined at teardown, also after stop gave up
  Worker* worker_ = nullptr;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace vantrel
