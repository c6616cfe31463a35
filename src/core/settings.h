#pragma once
// The settings file `settings.json` in the data folder: theme, overall UI
// scale and update bookkeeping. Start-up reads it before the Qt application
// exists, so it lives in a file and not in the store. Every getter reads the
// file afresh; every setter rewrites the whole object it read, so keys it
// does not know survive. Nothing here throws.
#include <QString>

#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel::settings {

inline constexpr double DEFAULT_UI_SCALE_FACTOR = 1.0;
inline constexpr double MIN_UI_SCALE_FACTOR = 0.5;
inline constexpr double MAX_UI_SCALE_FACTOR = 1.5;

inline constexpr const char* SETTINGS_FILE_NAME = "settings.json";
// A file that is there but unusable is moved to this name (or this name and
// ".<n>") instead of being overwritten.
inline constexpr const char* CORRUPT_SUFFIX = ".corrupt";

// data_dir()/settings.json
QString settings_file();

// The record with its six keys in order, as a fresh installation has it.
Json default_settings();

// The stored object unchanged (missing keys are not filled in), else the
// default record. A file that is there but is no JSON object is moved aside
// to "settings.json.corrupt" and the defaults serve this run.
Json load_settings();
// Writes the record through a temporary file and a rename, indented by 2,
// non-ASCII kept. False when it was not written; an unusable file that
// cannot be moved aside is never overwritten.
bool save_settings(const Json& record);

// "dark" or "light".
std::string get_theme_mode();
std::string set_theme_mode(std::string_view mode);

// A number (1.0 when it is none) clamped into 0.5..1.5 and rounded to two
// decimals, exact halves to even.
double normalize_ui_scale_factor(const Json& value);
double get_ui_scale_factor();
double set_ui_scale_factor(const Json& value);

std::string get_last_notified_update_version();
std::string set_last_notified_update_version(std::string_view version);

// From the current server default, never from the file.
std::string get_update_manifest_url();
std::string get_server_list_url();
// Update downloads go over HTTPS only.
bool get_update_force_https();

}  // namespace vantrel::settings
