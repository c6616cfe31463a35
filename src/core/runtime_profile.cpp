/*
 * Passes the performance profile through an environment variable as JSON text and reads settings
 * back from it. The tier and integer readers use the profile they are given, or parse the
 * published one afresh when it is empty.
 */
#include "core/runtime_profile.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <thread>

#include "core/value_rules.h"

namespace vantrel::runtime_profile {

namespace runtime_profile_cpp {

Json profile_or_published(const Json& profile) {
  // An empty object counts as not given, so a caller cannot use `{}` to avoid the published
  // profile.
  if (profile.is_object() && !profile.empty()) return profile;
  return load_runtime_profile();
}

}  // namespace runtime_profile_cpp

Json load_runtime_profile() {
  return load_runtime_profile(Json(qEnvironmentVariable(RUNTIME_PROFILE_ENV).toStdString()));
}

Json load_runtime_profile(const Json& raw) {
  if (raw.is_object()) return raw;
  if (!raw.is_string()) return Json::object();
  return parse_json_object(raw.get_ref<const std::string&>());
}

bool publish_runtime_profile(const Json& profile) {
  return qputenv(RUNTIME_PROFILE_ENV, QByteArray::fromStdString(dump_spaced(profile)));
}

std::string runtime_profile_tier(const Json& profile) {
  const Json p = runtime_profile_cpp::profile_or_published(profile);
  const auto member = [&](const char* key) { return p.contains(key) ? p.at(key) : Json(); };
  std::string label = to_lower(trim(to_text(member("tier"))));
  // The name is consulted just when the tier is blank.
  if (label.empty()) label = to_lower(trim(to_text(member("name"))));
  if (label == "ultra-low" || label == "ultralow" || label == "ultra_low" || label == "ultra_low_cpu") {
    return "ultra_low";
  }
  if (label == "low-end" || label == "low" || label == "weak" || label == "low_end" ||
      label == "compatibility_cpu" || label == "gpu_assisted_weak_cpu") {
    return "weak";
  }
  // A label in neither list decides nothing; the flags come next, the lower tier first, then the
  // processor count.
  if (truthy(member("ultra_low_cpu"))) return "ultra_low";
  if (truthy(member("weak_cpu"))) return "weak";
  long long cpus = to_whole_int(member("cpu_count")).value_or(0);
  // A missing, unreadable or non-positive count is replaced by this machine's. If that is 0 as
  // well, neither range below matches and the tier is "standard".
  if (cpus <= 0) cpus = logical_cpu_count();
  if (cpus == 1 || cpus == 2) return "ultra_low";
  if (cpus == 3 || cpus == 4) return "weak";
  return "standard";
}

long long runtime_profile_int(std::string_view key, long long fallback, const Json& profile,
                              std::optional<long long> minimum, std::optional<long long> maximum) {
  const Json p = runtime_profile_cpp::profile_or_published(profile);
  const auto it = p.find(std::string(key));
  long long v = fallback;
  if (it != p.end()) v = to_whole_int(*it).value_or(fallback);
  // The limits apply to the fallback too. The maximum comes last, so it wins if they cross:
  // minimum 4 and maximum 2 give 2.
  if (minimum) v = std::max(v, *minimum);
  if (maximum) v = std::min(v, *maximum);
  return v;
}

int logical_cpu_count() {
  return static_cast<int>(std::thread::hardware_concurrency());
}

}  // namespace vantrel::runtime_profile
