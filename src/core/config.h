#pragma once
// Product identity, the data folder and the paths beneath it.
#include <QString>

namespace vantrel::config {

inline constexpr const char* APP_NAME = "Vantrel";

// The embedded version, trimmed; "0.1.0" when the build has none.
QString app_version();

// `~/.vantrel`, read from HOME at each call so tests can move it.
QString data_dir();
QString diag_dir();                // data_dir()/diagnosis
QString db_file();                 // data_dir()/vantrel_cache.sqlite
QString installed_version_file();  // data_dir()/installed_version.txt

}  // namespace vantrel::config
