// The settings file read at start-up.
#include "core/settings.h"
#include "fuzz_support.h"

#include <QFileInfo>

VANTREL_FUZZ_TARGET(fuzz_settings_file) {
  using namespace vantrel;
  using namespace vantrel::settings;
  fuzz::ensure_app();
  fuzz::write_file(settings_file(), data, size);
  const Json record = load_settings();
  (void)normalize_ui_scale_factor(record.value("ui_scale_factor", Json()));
  (void)get_theme_mode();
  (void)get_server_list_url();
  // Broken files are kept aside, at most a thousand; clear them, or every
  // later input reads a full folder.
  const QFileInfo file(settings_file());
  for (const QString& name : file.dir().entryList({file.fileName() + CORRUPT_SUFFIX + "*"}, QDir::Files))
    file.dir().remove(name);
  return 0;
}
