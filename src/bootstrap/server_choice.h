#pragma once
// Start-up's choice of the site server: the region's candidates probed in
// parallel on at most four worker threads, the first reachable one in list
// order winning as soon as every candidate before it has failed. A site
// override on a private or loopback host is taken without a probe.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::bootstrap {

inline constexpr int STARTUP_PROBE_MAX_WORKERS = 4;
inline constexpr double STARTUP_PROBE_TIMEOUT_S = 1.8;
inline constexpr int STARTUP_PROBE_SLICE_MS = 50;
inline constexpr const char* STARTUP_PROBE_THREAD_PREFIX = "vantrel-startup-probe";

// One entry per candidate: nothing while pending, else whether it answered.
using ProbeResults = std::vector<std::optional<bool>>;

// The index of the first reachable entry once every entry before it has
// failed; nothing while an earlier entry is pending or when none is reachable.
std::optional<std::size_t> _preferred_completed_reachable(const ProbeResults& results);

using ProbeFunction = std::function<bool(const std::string& base, double timeout_s)>;

// Probes the candidates, in list order, on min(max_workers, count) released
// worker threads. Destroying it (or cancel) drops the probes not yet
// started; running ones finish on their own and their answers are dropped.
class StartupProbe {
 public:
  StartupProbe(std::vector<std::string> candidates, ProbeFunction probe = {},
               int max_workers = STARTUP_PROBE_MAX_WORKERS, double timeout_s = STARTUP_PROBE_TIMEOUT_S);
  ~StartupProbe();
  StartupProbe(const StartupProbe&) = delete;
  StartupProbe& operator=(const StartupProbe&) = delete;

  // Waits at most timeout_ms for a probe to complete; the results so far.
  ProbeResults wait_any(int timeout_ms);
  ProbeResults results() const;
  void cancel();

  struct State;

 private:
  std::shared_ptr<State> state_;
};

struct ServerChoiceHooks {
  // The splash's message; two lines joined by a line feed.
  std::function<void(const QString&)> show_message;
  // Processes pending Qt events between waits.
  std::function<void()> process_events;
  ProbeFunction probe;  // empty: config::is_server_reachable
};

// The chosen base, already made the server default; nothing when no
// candidate is reachable or the choice itself failed.
std::optional<std::string> choose_startup_server(std::string_view region, const ServerChoiceHooks& hooks);

// The probe's list for the region: trimmed, empty entries dropped, in order;
// the built-in site list when the lookup fails.
std::vector<std::string> startup_server_candidates(std::string_view region);

}  // namespace vantrel::bootstrap
