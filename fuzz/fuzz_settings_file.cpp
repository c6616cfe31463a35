// The settings file read at start-up.
#include "core/settings.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_settings_file) {
  using namespace vantrel;
  using namespace vantrel::settings;
  fuzz::ensure_app();
  fuzz::write_file(settings_file(), data, size);
  const Json record = load_settings();
  (void)normalize_ui_scale_factor(record.value("ui_scale_factor", Json()));
  (void)get_theme_mode();
  (void)get_server_list_url();
  return 0;
}
