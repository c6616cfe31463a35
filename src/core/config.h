#pragma once
// Product identity, the data folder and the paths beneath it, the built-in
// defaults, the two regions with their site candidates, the site override,
// the current server default with its endpoint URLs, the request options of
// every site and data-server call, the reachability probe and the
// installed-version marker.
//
// Site hosts are deployment values. The built-in ones can be replaced by
// "sites.json" in installed_core_dir(), a JSON object:
//   {"server_list": ["https://<home-region site>", "https://<international site>"],
//    "emergency_server_list": ["<bare address or URL>", ...]}
// `server_list` needs at least two texts (home region first); a missing or
// broken file, or a member of the wrong shape, keeps the built-in value.
#include <QString>

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vantrel::config {

inline constexpr const char* APP_NAME = "Vantrel";

// The embedded version, trimmed; "0.1.0" when the build has none.
QString app_version();

// `~/.vantrel`, read from HOME at each call so tests can move it.
QString data_dir();
QString diag_dir();                // data_dir()/diagnosis
QString db_file();                 // data_dir()/vantrel_cache.sqlite
QString installed_version_file();  // data_dir()/installed_version.txt

// The `core` folder beside the executable, where the build places its
// profile, release metadata and site lists; "" when it cannot be told.
QString installed_core_dir();

inline constexpr std::array<std::string_view, 10> DEFAULT_SYMBOLS = {
    "XAUUSD", "EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "NZDUSD", "USDCAD", "DJIUSD", "BTCUSD", "ETHUSD"};
inline constexpr std::string_view DEFAULT_EXCHANGE = "";
inline constexpr std::string_view DRAWINGS_ENGINE = "db";
inline constexpr int DRAWINGS_TRASH_LIMIT = 100;
inline constexpr int CHECK_PUBLIC_MESSAGE = 2;  // minutes

inline constexpr std::string_view REGION_IRAN = "ir";
inline constexpr std::string_view REGION_OUTSIDE = "out";
inline constexpr const char* SITE_BASE_OVERRIDE_ENV = "VANTREL_SITE_BASE_OVERRIDE";
// A developer's explicit "1": certificates of a private or local site
// override go unchecked. Never implied by the host alone.
inline constexpr const char* SITE_TLS_UNVERIFIED_ENV = "VANTREL_SITE_TLS_UNVERIFIED";
inline constexpr const char* SITE_TLS_UNVERIFIED_WARNING =
    "TLS certificates of the site override are not checked (developer setting)";

inline constexpr std::string_view WS_MARKET_PATH = "/ws/market/";
inline constexpr std::string_view API_BASE_PATH = "/backend/api";
inline constexpr std::string_view UPDATE_MANIFEST_PATH = "/updates/latest.json";

// Progressive bootstrap of server charts, read from the environment once.
bool remote_progressive_bootstrap_enabled();
int remote_progressive_bootstrap_bars();
// The same, read from the environment now.
bool read_remote_progressive_bootstrap_enabled();
int read_remote_progressive_bootstrap_bars();

// The two public site bases (home region first) and the fallback bases.
std::vector<std::string> server_list();
std::vector<std::string> emergency_server_list();
// Reads the site lists from another file ("" for the installed one).
void set_sites_file(const QString& path);

std::string normalize_auth_region(std::string_view region);
std::string preferred_site_host_for_region(std::string_view region);

// A base as the module keeps it: trimmed, with a scheme, no trailing slash.
std::string normalize_site_base(std::string_view base);
// The host of a base, with or without a scheme.
std::string site_host_of(std::string_view base);
bool is_private_or_local_host(std::string_view host);

std::string get_site_base_override();
bool should_skip_startup_probe();
// True when the developer setting is on and the override is private or
// local: requests to the override then skip certificate checks.
bool site_tls_unverified();

// What one HTTP or WebSocket request to a site or data server uses.
struct RequestOptions {
  double timeout_s = 2.0;
  bool verify_tls = true;
};
RequestOptions urlopen_kwargs_for(std::string_view url, double timeout_s = 2.0);

std::vector<std::string> get_auth_server_candidates(std::string_view region);
std::vector<std::string> get_bootstrap_server_candidates(std::string_view region);

std::string ws_url_for(std::string_view base);
std::string api_base_for(std::string_view base);
std::string update_manifest_url_for(std::string_view base);

// Makes a base the server default and returns the base in force; with a
// site override set the override stays.
std::string set_server_default(std::string_view base);
std::string get_server_default();
std::string get_ws_url();
std::string get_site_base_url();  // the override when one is set
std::string get_api_base_url();
std::string get_update_manifest_url();

// Whether the site answers one of its three probe URLs below status 500.
bool is_server_reachable(std::string_view base, double timeout_s = 2.0);

// The embedded version; rewrites the marker file when it says otherwise.
std::string get_current_version();
// Writes the marker file; the data is what was written ("" for empty text).
Result<std::string> set_installed_version(std::string_view version);

}  // namespace vantrel::config
