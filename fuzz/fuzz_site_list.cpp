// The installed site list and the site base override.
#include "core/config.h"
#include "fuzz_support.h"

VANTREL_FUZZ_TARGET(fuzz_site_list) {
  using namespace vantrel;
  fuzz::ensure_app();
  static const QString path = fuzz::home() + QStringLiteral("/sites.json");
  fuzz::write_file(path, data, size);
  config::set_sites_file(path);
  (void)config::server_list();
  (void)config::emergency_server_list();
  config::set_sites_file(QString());

  // Normalising is idempotent, and what it keeps names a host.
  const std::string_view text = fuzz::text_of(data, size);
  const std::string once = config::normalize_site_base(text.substr(0, 512));
  fuzz::check(config::normalize_site_base(once) == once);
  fuzz::check(once.empty() || !config::site_host_of(once).empty());
  return 0;
}
