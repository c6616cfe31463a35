#pragma once
// The support recorder for hangs around the Darid-Izor terminal: for one run
// it keeps a timeline of bridge events, dumps every thread's stack when the
// GUI thread stops answering or a terminal call runs long, keeps the largest
// broker catalog seen, and packs it all in one ZIP for the maker's support.
// Off by default; while off every entry point returns after one flag test.
#include <QString>
#include <QtGlobal>

#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json.h"

namespace vantrel {

class Clock;

inline constexpr const char* LOCAL_META_FORENSICS_ENV = "VANTREL_LOCAL_META_FORENSICS";
inline constexpr int FORENSIC_QUEUE_LIMIT = 20'000;

struct LocalMetaForensicsOptions {
  QString root_dir;                 // empty: the data folder's diagnosis/local_meta_forensics
  const Clock* clock = nullptr;     // null: the system clock
  bool watchdog_thread = true;      // false: the owner calls watchdog_tick itself
  std::optional<bool> switched_on;  // set: decides instead of the environment and the build
};

// The value as a support file may hold it, masked under its field name:
// credentials redacted, logins shown by their last four characters, texts,
// mappings, lists and nesting bounded.
Json forensic_mask(std::string_view key, const Json& value, int depth = 0);

// Whether the environment and the build switch the recorder on.
bool local_meta_forensics_switched_on();

class LocalMetaForensics {
 public:
  explicit LocalMetaForensics(LocalMetaForensicsOptions options = {});
  ~LocalMetaForensics();
  LocalMetaForensics(const LocalMetaForensics&) = delete;
  LocalMetaForensics& operator=(const LocalMetaForensics&) = delete;

  // The session folder, or nothing when off or when the folder cannot be written.
  std::optional<QString> start();
  void stop();
  bool enabled() const { return enabled_.load(std::memory_order_relaxed); }

  void heartbeat(std::string_view stage = "qt_event_loop");
  void trace(std::string_view event, const Json& fields = Json::object());
  // A 12-digit id, or "" while off.
  std::string call_enter(std::string_view operation, const Json& fields = Json::object());
  void call_exit(const std::string& call_id);
  void catalog_snapshot(const Json& symbols, qint64 account_id);
  // One pass of the watchdog: GUI stalls, then long terminal calls.
  void watchdog_tick();

  std::optional<QString> session_dir() const;
  QString bundle_path() const;
  qint64 dropped_events() const;
  const Clock& clock() const { return *clock_; }

 private:
  struct State;
  void dump_threads(qint64 gap_ms, const std::string& stage, int threshold_s);
  void build_bundle();

  const Clock* clock_;
  LocalMetaForensicsOptions options_;
  std::atomic<bool> enabled_{false};
  std::unique_ptr<State> state_;
};

// The one recorder of the process.
LocalMetaForensics& local_meta_forensics();

std::optional<QString> start_local_meta_forensics();
void stop_local_meta_forensics();
void forensic_heartbeat(std::string_view stage = "qt_event_loop");
void forensic_trace(std::string_view event, const Json& fields = Json::object());
std::string forensic_call_enter(std::string_view operation, const Json& fields = Json::object());
void forensic_call_exit(const std::string& call_id);
std::optional<QString> forensic_session_dir();
void forensic_catalog_snapshot(const Json& symbols, qint64 account_id);

// A small mapping of a terminal result for traces; works while off too.
Json forensic_result_summary(bool ok, const Json& data, const std::string& error);

// A traced scope: "span_enter" now, "span_exit" or "span_error" at its end.
class ForensicSpan {
 public:
  ForensicSpan(std::string_view span, const Json& fields = Json::object(),
               LocalMetaForensics& recorder = local_meta_forensics());
  ~ForensicSpan();
  ForensicSpan(const ForensicSpan&) = delete;
  ForensicSpan& operator=(const ForensicSpan&) = delete;

  const std::string& id() const { return id_; }
  void fail(const std::exception& error);

 private:
  LocalMetaForensics* recorder_ = nullptr;  // null while the recorder is off
  std::string span_;
  std::string id_;
  Json fields_;
  qint64 start_ms_ = 0;
  bool ended_ = false;
};

// Runs `fn` inside a span; an exception is traced and goes on.
template <class F>
decltype(auto) with_forensic_span(std::string_view span, const Json& fields, F&& fn) {
  ForensicSpan scope(span, fields);
  try {
    return std::forward<F>(fn)();
  } catch (const std::exception& error) {
    scope.fail(error);
    throw;
  }
}

}  // namespace vantrel
