#pragma once
// Features that only some build editions ship. The answer is fixed by the
// build: `build_profile.json` in installed_core_dir() may name the edition
// ("public" or "internal") and switch single features ({"features":
// {"journal": true}}); without it a packaged build (is_packaged_build) is
// the public edition and any other build the internal one.
#include <QString>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::features {

// "public" or "internal".
std::string build_edition();
// A given edition answers from the catalogue alone, never from the profile.
bool feature_enabled(std::string_view name, std::optional<std::string_view> edition = std::nullopt);
// The catalogue keyed by feature: {"label", "description", "public", "internal"}.
Json feature_matrix();
// Forgets the profile read so far; the next question reads the file again.
void clear_feature_profile_cache();

// For tests: read the profile from another file ("" for the installed one),
// and pretend to be packaged or not (nothing for the build's own answer).
// Both clear the profile cache.
void set_build_profile_path(const QString& path);
void set_packaged_override(std::optional<bool> packaged);

}  // namespace vantrel::features
