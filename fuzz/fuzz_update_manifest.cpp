// The update site's manifest as the manager reads it: texts, URLs resolved
// against the manifest's own, the version compared with the installed one.
#include "fuzz_support.h"
#include "update/update_manager.h"

VANTREL_FUZZ_TARGET(fuzz_update_manifest) {
  using namespace vantrel;
  const std::optional<Json> manifest = parse_json(fuzz::text_of(data, size));
  if (!manifest) return 0;
  const Result<UpdateInfo> info =
      update::read_update_manifest(*manifest, "https://vantrel.example/updates/latest.json", "0.1.0");
  fuzz::check(info.ok || !info.error.empty());
  if (!info.ok) return 0;
  // What names the package file and the stage folder is a plain name.
  if (info.data.available) fuzz::check(update::is_plain_version_name(info.data.latest_version));
  return 0;
}
