#pragma once
// The switchboard of the optional support traces: the seven trace groups,
// the diagnosis settings file with its cached reading, the rule that decides
// whether a trace is on, the header line of every trace file and the system
// snapshot. The trace writers live with what they trace and call in here.
#include <QString>

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vantrel {

class Clock;

struct DiagnosticTraceOption {
  std::string_view key;
  std::string_view label;
  std::string_view description;
  std::vector<std::string_view> env_vars;
};

// DIAGNOSTIC_TRACE_OPTIONS, in display order.
const std::vector<DiagnosticTraceOption>& diagnostic_trace_options();

inline constexpr const char* DIAGNOSTIC_TRACES_ENV = "VANTREL_ENABLE_DIAGNOSTIC_TRACES";
inline constexpr const char* DIAGNOSTIC_SETTINGS_FILE_NAME = "diagnosis_settings.json";
// The trade command trace, shared by the window's trade tracing and the
// broker-gateway client.
inline constexpr const char* MAGIC_COMMAND_TRACE_FILE = "magic_command_trace.log";

// The group key an environment variable belongs to, or "".
std::string diagnostic_option_for_env(std::string_view env_name);

QString diagnostic_settings_file();         // data folder / diagnosis_settings.json
QString diagnostic_logs_dir();              // data folder / diagnosis
QString diagnostic_system_snapshot_file();  // diagnosis / system_info.json

// "1", "on", "yes" or "true", trimmed and in any case.
bool env_flag_enabled(const char* name);

// Exactly the seven group keys, in table order, each a boolean by the
// truth of its value; anything but an object is all off.
Json normalize_diagnostic_settings(const Json& value);

// The settings file read at most once a second, and parsed again only
// when its modification time changed.
class DiagnosticSettingsCache {
 public:
  explicit DiagnosticSettingsCache(const Clock& clock);
  Json load(const QString& file, bool force = false);
  // Normalises, writes the file (a failure keeps the value for this process) and caches.
  Json save(const QString& file, const Json& settings);

 private:
  const Clock& clock_;
  std::recursive_mutex mutex_;
  bool cached_ = false;
  QString file_;
  qint64 mtime_ = -1;
  qint64 checked_ms_ = 0;
  Json settings_;
};

Json load_diagnostic_settings(bool force = false);
// Also writes the system snapshot when any group is on.
Json save_diagnostic_settings(const Json& settings);
// The settings file and the cached copy only: for a caller that writes the
// snapshot elsewhere, since collecting it may wait seconds on platform commands.
Json store_diagnostic_settings(const Json& settings);
// Whether the normalised settings switch any group on.
bool any_diagnostic_option_on(const Json& settings);
bool diagnostic_option_enabled(std::string_view key);

// With names: on when the global switch and one of the names are on, or
// when one of the names belongs to a group the settings switch on. With no
// names: on when the global switch is on or any group is switched on.
bool diagnostic_traces_enabled(const std::vector<std::string>& env_names = {});

// ISO 8601 UTC with milliseconds and "Z".
std::string utc_text(qint64 epoch_ms);
std::string utc_now_text();
// The thread's object name, else "MainThread" or "Thread-<id>".
std::string current_thread_name();

// Screens are a GUI matter; the UI layer installs the provider.
void set_qt_screen_info_provider(std::function<Json()> provider);

Json collect_diagnostic_system_info(const Json& extra = Json::object());
// Rewrites diagnosis/system_info.json; returns its path also when writing failed.
QString write_diagnostic_system_snapshot(const Json& extra = Json::object());

// Writes the "diagnostic_header" line into a missing or empty trace file.
void ensure_diagnostic_log_header(const QString& path, std::string_view component,
                                  const Json& extra = Json::object());

// The writers' shared pattern once they know their trace is on: header,
// then one line of `ts_utc`, `event`, `pid`, `thread` and the fields, with
// credentials masked. Returns whether the line was written.
bool write_diagnostic_trace(const QString& path, std::string_view component, std::string_view event,
                            const Json& fields = Json::object());

}  // namespace vantrel
