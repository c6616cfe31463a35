#pragma once
// The release metadata the build installs in installed_core_dir():
// "release_history.json" (the release document) or, when that is missing
// or broken, "release_record.json" (the current release record alone).
// Read once per process; nothing here fails.
#include <QString>

#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::release_history {

// The release document; an empty object when neither file yields one.
Json release_snapshot();
// A copy of the document's `current_release` object, or an empty object.
Json current_release();
// The document's `releases` records by version, non-objects left out.
Json all_releases();
// The current release's notes: "fa-ir", "fa", "farsi" and "persian" pick
// Persian, anything else English; "" when missing, with no fallback.
std::string release_notes(std::string_view language = "en");
void clear_release_history_cache();

// For tests: read the two files from another folder ("" for the installed
// one); clears the cache.
void set_release_folder(const QString& folder);

}  // namespace vantrel::release_history
