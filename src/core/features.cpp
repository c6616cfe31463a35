/*
 * Answers whether a feature is on, from a fixed catalogue and an optional JSON build profile. The
 * profile is read on the first question and kept in one process-wide state under a mutex; callers
 * get copies they can use without the lock. feature_enabled takes the profile's switch first, then
 * the catalogue column of the edition in force, which build_edition picks from the profile or the
 * packaging. The setters drop the kept profile, so the next question reads the file again.
 */
#include "core/features.h"

#include <QFile>

#include <array>
#include <mutex>

#include "core/config.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"

namespace vantrel::features {

namespace features_cpp {

struct FeatureSpec {
  std::string_view key;
  std::string_view label;
  std::string_view description;
  bool public_edition;
  bool internal_edition;
};

// Keys must be lower case, because feature_enabled lowers the name before find compares it
// exactly. local_meta_forensics is off in both editions, so only a profile switch can turn it on.
constexpr std::array<FeatureSpec, 3> FEATURES = {{
    {"journal", "Journal", "Trade journal, forced journal entry, and journal video/audio recording.", false,
     true},
    {"journal_review", "Journal Review",
     "Local vtlhistory report library, trade analytics, journal review, and media browser.", false, true},
    {"local_meta_forensics", "Local Meta Forensics",
     "Temporary support diagnostics for Darid-Izor startup, MetaTrader calls, catalog, quotes, positions, "
     "and UI "
     "stalls.",
     false, false},
}};

struct ProfileState {
  std::mutex mu;
  QString path;  // "" for the installed one
  std::optional<bool> packaged;
  bool loaded = false;
  Json profile = Json::object();
};

ProfileState& profile_state() {
  static ProfileState state;
  return state;
}

Json read_profile(const QString& override_path) {
  QString path = override_path;
  if (path.isEmpty()) {
    const QString core = config::installed_core_dir();
    if (core.isEmpty()) return Json::object();
    path = core + QStringLiteral("/build_profile.json");
  }
  QFile file(path);
  // A file that cannot be opened counts as an empty profile, which leaves the edition to the
  // packaging and the features to the catalogue.
  if (!file.open(QIODevice::ReadOnly)) return Json::object();
  QByteArray raw = file.readAll();
  // A UTF-8 byte order mark, which some Windows editors write, is not JSON, so it is cut off
  // before parsing.
  if (raw.startsWith("\xEF\xBB\xBF")) raw.remove(0, 3);
  return parse_json_object(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
}

// The profile and whether the build counts as packaged, read once.
std::pair<Json, bool> profile_and_packaging() {
  auto& s = profile_state();
  std::lock_guard lock(s.mu);
  if (!s.loaded) {
    s.profile = read_profile(s.path);
    s.loaded = true;
  }
  return {s.profile, s.packaged.value_or(is_packaged_build())};
}

std::optional<std::string> valid_edition(std::string_view text) {
  const std::string e = to_lower(trim(text));
  if (e == "public" || e == "internal") return e;
  return std::nullopt;
}

const FeatureSpec* find(std::string_view key) {
  for (const auto& spec : FEATURES) {
    if (spec.key == key) return &spec;
  }
  return nullptr;
}

}  // namespace features_cpp

std::string build_edition() {
  const auto [profile, packaged] = features_cpp::profile_and_packaging();
  const Json edition = profile.value("edition", Json());
  // The type check keeps a number or null from reaching get_ref, which throws on a mismatch. A
  // text that names no known edition falls through to the packaging.
  if (edition.is_string()) {
    if (auto e = features_cpp::valid_edition(edition.get_ref<const std::string&>())) return *e;
  }
  return packaged ? "public" : "internal";
}

bool feature_enabled(std::string_view name, std::optional<std::string_view> edition) {
  const std::string key = to_lower(trim(name));
  const auto* spec = features_cpp::find(key);
  // A name outside the catalogue is off even when the profile switches it on.
  if (!spec) return false;
  std::optional<std::string> chosen = edition ? features_cpp::valid_edition(*edition) : std::nullopt;
  // With {"features": {"journal": true}} in the profile, a public build has the journal on here,
  // while a call that passes "public" skips the switches and gets the catalogue's false.
  if (!edition) {
    const Json profile = features_cpp::profile_and_packaging().first;
    const Json switches = profile.value("features", Json());
    if (switches.is_object() && switches.contains(key)) return truthy(switches.at(key));
  }
  const std::string in_force = chosen ? *chosen : build_edition();
  return in_force == "public" ? spec->public_edition : spec->internal_edition;
}

Json feature_matrix() {
  Json out = Json::object();
  for (const auto& spec : features_cpp::FEATURES) {
    out[std::string(spec.key)] = {{"label", std::string(spec.label)},
                                  {"description", std::string(spec.description)},
                                  {"public", spec.public_edition},
                                  {"internal", spec.internal_edition}};
  }
  return out;
}

void clear_feature_profile_cache() {
  auto& s = features_cpp::profile_state();
  std::lock_guard lock(s.mu);
  s.loaded = false;
  s.profile = Json::object();
}

void set_build_profile_path(const QString& path) {
  auto& s = features_cpp::profile_state();
  std::lock_guard lock(s.mu);
  s.path = path;
  s.loaded = false;
}

void set_packaged_override(std::optional<bool> packaged) {
  auto& s = features_cpp::profile_state();
  std::lock_guard lock(s.mu);
  s.packaged = packaged;
  s.loaded = false;
}

}  // namespace vantrel::features
