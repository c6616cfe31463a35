#include "bootstrap/server_choice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "bootstrap/startup_workers.h"
#include "core/config.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::bootstrap {

struct StartupProbe::State {
  std::mutex mu;
  std::condition_variable changed;
  std::vector<std::string> candidates;
  ProbeFunction probe;
  double timeout_s = STARTUP_PROBE_TIMEOUT_S;
  std::size_t next = 0;
  bool cancelled = false;
  ProbeResults results;
  int completions = 0;
};

namespace server_choice_cpp {

void run_worker(const std::shared_ptr<StartupProbe::State>& state) {
  for (;;) {
    std::size_t index = 0;
    std::string base;
    {
      std::lock_guard lock(state->mu);
      if (state->cancelled || state->next >= state->candidates.size()) return;
      index = state->next++;
      base = state->candidates[index];
    }
    const Result<bool> probed =
        capture("startup probe", [&] { return state->probe(base, state->timeout_s); });
    const bool reachable = probed.ok && probed.data;
    std::lock_guard lock(state->mu);
    state->results[index] = reachable;
    ++state->completions;
    state->changed.notify_all();
  }
}

}  // namespace server_choice_cpp

std::optional<std::size_t> _preferred_completed_reachable(const ProbeResults& results) {
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].has_value()) return std::nullopt;
    if (*results[i]) return i;
  }
  return std::nullopt;
}

StartupProbe::StartupProbe(std::vector<std::string> candidates, ProbeFunction probe, int max_workers,
                           double timeout_s)
    : state_(std::make_shared<State>()) {
  state_->candidates = std::move(candidates);
  state_->probe = probe ? std::move(probe) : ProbeFunction([](const std::string& base, double t) {
    return config::is_server_reachable(base, t);
  });
  state_->timeout_s = timeout_s;
  state_->results.assign(state_->candidates.size(), std::nullopt);
  const std::size_t workers =
      std::min<std::size_t>(static_cast<std::size_t>(std::max(1, max_workers)), state_->candidates.size());
  for (std::size_t k = 0; k < workers; ++k) {
    start_released_worker(QStringLiteral("%1_%2").arg(QLatin1String(STARTUP_PROBE_THREAD_PREFIX)).arg(k),
                          [state = state_] { server_choice_cpp::run_worker(state); });
  }
}

StartupProbe::~StartupProbe() {
  cancel();
}

ProbeResults StartupProbe::wait_any(int timeout_ms) {
  std::unique_lock lock(state_->mu);
  const int seen = state_->completions;
  const bool pending = state_->completions < static_cast<int>(state_->candidates.size());
  if (pending) {
    state_->changed.wait_for(lock, std::chrono::milliseconds(std::max(0, timeout_ms)),
                             [&] { return state_->completions != seen; });
  }
  return state_->results;
}

ProbeResults StartupProbe::results() const {
  std::lock_guard lock(state_->mu);
  return state_->results;
}

void StartupProbe::cancel() {
  std::lock_guard lock(state_->mu);
  state_->cancelled = true;
}

std::vector<std::string> startup_server_candidates(std::string_view region) {
  Result<std::vector<std::string>> listed =
      capture("startup candidates", [&] { return config::get_bootstrap_server_candidates(region); });
  const std::vector<std::string> raw = listed.ok ? std::move(listed.data) : config::server_list();
  std::vector<std::string> out;
  for (const std::string& base : raw) {
    std::string t = trim(base);
    if (!t.empty()) out.push_back(std::move(t));
  }
  return out;
}

std::optional<std::string> choose_startup_server(std::string_view region, const ServerChoiceHooks& hooks) {
  const auto show = [&](const QString& message) {
    if (hooks.show_message) hooks.show_message(message);
  };
  Result<std::optional<std::string>> answer = capture("startup server choice", [&] {
    std::optional<std::string> chosen;
    const Result<std::string> override_read =
        capture("startup site override", [] { return config::get_site_base_override(); });
    const std::string override_base = override_read.ok ? override_read.data : std::string();
    if (!override_base.empty() && config::should_skip_startup_probe()) {
      chosen = config::set_server_default(override_base);
      show(QStringLiteral("Local test server\n") + QString::fromStdString(*chosen));
    }
    const std::vector<std::string> candidates = startup_server_candidates(region);
    if (!chosen && !candidates.empty()) {
      show(QStringLiteral("Connecting...\nchecking available servers in parallel"));
      StartupProbe probe(candidates, hooks.probe);
      ProbeResults results = probe.results();
      const auto pending = [&] {
        return std::any_of(results.begin(), results.end(), [](const auto& r) { return !r.has_value(); });
      };
      // Probes may all have answered before the first look.
      for (;;) {
        if (const auto index = _preferred_completed_reachable(results)) {
          chosen = config::set_server_default(candidates[*index]);
          break;
        }
        if (!pending()) break;
        results = probe.wait_any(STARTUP_PROBE_SLICE_MS);
        if (hooks.process_events) hooks.process_events();
      }
    }
    if (chosen) show(QStringLiteral("Connected\n") + QString::fromStdString(*chosen));
    return chosen;
  });
  return answer.ok ? answer.data : std::nullopt;
}

}  // namespace vantrel::bootstrap
