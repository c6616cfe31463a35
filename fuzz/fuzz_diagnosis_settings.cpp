// The diagnosis settings file.
#include "core/diagnostic_traces.h"
#include "fuzz_support.h"

#include <QFileInfo>

// The input becomes the settings file on disk, is loaded from there and normalised once more; no
// result is compared, only survived.
VANTREL_FUZZ_TARGET(fuzz_diagnosis_settings) {
  using namespace vantrel;
  fuzz::ensure_app();
  QDir().mkpath(QFileInfo(diagnostic_settings_file()).absolutePath());
  fuzz::write_file(diagnostic_settings_file(), data, size);
  const Json settings = load_diagnostic_settings(true);
  (void)normalize_diagnostic_settings(settings);
  return 0;
}
