#pragma once
// The graphics choice: the user's saved settings (app_state keys "gfx."),
// the choice in force for one start (`GraphicsConfig`), the failure signals
// read from the GPU log, the boot guard that sends the start after an early
// death down the safe path, the native chart viewport mode, and the runtime
// performance profile built from the choice. Everything here runs before
// the Qt application exists except where a comment says otherwise; nothing
// throws.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"

namespace vantrel {

class CandleStore;
class Clock;

// Fields in stored order; the defaults are the safe configuration.
struct GraphicsConfig {
  std::string render_mode = "software";
  bool webgl_enabled = false;
  bool accel_2d_canvas_enabled = false;
  bool ignore_gpu_blocklist = false;
  int devtools_port = 0;
  bool enable_logging = false;
  int log_verbosity = 1;
  std::string extra_chromium_flags;
  bool disable_direct_composition = true;

  friend bool operator==(const GraphicsConfig&, const GraphicsConfig&) = default;
};

namespace graphics_settings {

inline constexpr const char* KEY_RENDER_MODE = "gfx.render_mode";
inline constexpr const char* KEY_WEBGL_ENABLED = "gfx.webgl_enabled";
inline constexpr const char* KEY_ACCEL_2D_CANVAS_ENABLED = "gfx.accel_2d_canvas_enabled";
inline constexpr const char* KEY_IGNORE_GPU_BLOCKLIST = "gfx.ignore_gpu_blocklist";
inline constexpr const char* KEY_DEVTOOLS_PORT = "gfx.devtools_port";
inline constexpr const char* KEY_ENABLE_LOGGING = "gfx.enable_logging";
inline constexpr const char* KEY_LOG_VERBOSITY = "gfx.log_verbosity";
inline constexpr const char* KEY_EXTRA_CHROMIUM_FLAGS = "gfx.extra_chromium_flags";
inline constexpr const char* KEY_DISABLE_DIRECT_COMPOSITION = "gfx.disable_direct_composition";
inline constexpr const char* KEY_BOOT_GUARD = "gfx.boot_guard";
inline constexpr const char* KEY_BOOT_FAILS = "gfx.boot_fails";
inline constexpr const char* KEY_SOFTWARE_CPU_BOOST = "gfx.software_cpu_boost";
inline constexpr const char* KEY_VIEWPORT_MODE = "gfx.native_chart_viewport_mode";
inline constexpr const char* KEY_VIEWPORT_LAST_PROBE = "gfx.native_chart_viewport_last_probe";

inline constexpr const char* SAFE_GRAPHICS_ARG = "--safe-graphics";
inline constexpr const char* GFX_OVERRIDE_ENV = "VANTREL_GFX_OVERRIDE_JSON";
inline constexpr const char* VIEWPORT_MODE_ENV = "VANTREL_NATIVE_CHART_VIEWPORT_MODE";
inline constexpr const char* WEBENGINE_LOG_NAME = "webengine.log";
inline constexpr qint64 WEBENGINE_LOG_TAIL_BYTES = 180'000;
inline constexpr qint64 WEBENGINE_LOG_ROTATE_BYTES = 5'000'000;

inline constexpr const char* VIEWPORT_RASTER = "raster";
inline constexpr const char* VIEWPORT_OPENGL = "opengl";
inline constexpr const char* BOOT_FALLBACK_REASON = "boot_guard_fallback";
inline constexpr const char* BOOT_FALLBACK_MESSAGE =
    "The app is using transient CPU mode for this safe boot; the saved mode was preserved.";

// One of "auto", "software", "angle_d3d9", "gl_desktop", "angle_d3d11",
// "swiftshader" (trimmed, lower-cased); anything else is "software".
std::string normalize_render_mode(std::string_view mode);
GraphicsConfig normalize_graphics_config(const GraphicsConfig& config);
// The record from a mapping of field names to values, each read by the text
// rules of the stored keys; missing fields take the defaults.
GraphicsConfig graphics_config_from_mapping(const Json& mapping);

GraphicsConfig get_graphics_config(CandleStore& store);
// Writes every key on its own (one failing write does not stop the others)
// and answers the normalised record.
GraphicsConfig set_graphics_config(CandleStore& store, const GraphicsConfig& config);
GraphicsConfig safe_fallback_config();

// The choice for this start: safe for "--safe-graphics", else the one-shot
// override of VANTREL_GFX_OVERRIDE_JSON or the saved choice, with "auto"
// resolved.
GraphicsConfig effective_graphics_config(CandleStore& store, const QStringList& args);

// data_dir()/diagnosis/webengine.log, creating the folder when missing.
QString chromium_log_file();
// The signals of the log's last 180,000 bytes, keys in stored order; all
// false or 0 for a missing, empty or unreadable log.
Json recent_webengine_failure_signals(const QString& log_file = {});
// Creates the log when missing; over 5,000,000 bytes it is renamed with
// ".1" appended (or emptied when that fails).
void rotate_webengine_log(const QString& log_file = {});

// "auto" becomes a concrete path for this machine and the log's signals.
GraphicsConfig resolve_auto_graphics_config(const GraphicsConfig& config);
// The same with the signals and the platform given.
GraphicsConfig resolve_auto_graphics_config(const GraphicsConfig& config, const Json& gpu_signals,
                                            bool windows);

// Whether the previous start died before clearing the guard; counts one
// more failed start when it did.
bool boot_guard_should_fallback(CandleStore& store);
void boot_guard_begin(CandleStore& store, const Clock& clock);
void boot_guard_begin(CandleStore& store);
void boot_guard_clear(CandleStore& store);

// "raster" (the default) or "opengl".
std::string normalize_native_chart_viewport_mode(std::string_view mode);
std::string get_native_chart_viewport_mode(CandleStore& store);
std::string set_native_chart_viewport_mode(CandleStore& store, std::string_view mode);
// "raster" for a safe start, else the saved mode.
std::string effective_native_chart_viewport_mode(CandleStore& store, bool safe_fallback);

// Local "yyyy-MM-dd HH:mm:ss".
std::string probe_timestamp(const Clock& clock);
// Stores a copy of the probe result with a `timestamp` added when it has
// none, and answers the stored object.
Json set_native_chart_viewport_probe_result(CandleStore& store, const Json& result, const Clock& clock);
Json set_native_chart_viewport_probe_result(CandleStore& store, const Json& result);
// The stored object, or an empty one.
Json get_native_chart_viewport_probe_result(CandleStore& store);
// Records a safe start: `ok` false, `mode` "raster", the reason ("boot_guard_fallback" when blank).
Json note_native_chart_boot_fallback(CandleStore& store, std::string_view reason, const Clock& clock);
Json note_native_chart_boot_fallback(CandleStore& store, std::string_view reason = BOOT_FALLBACK_REASON);

// What the profile builder takes from the machine; unset means the real one.
struct MachineFacts {
  std::optional<int> cpu_count;
  std::optional<Json> gpu_signals;  // the GPU log's failure signals
};

// One of the five runtime profiles for a graphics choice (the defaults when
// none), keys in published order.
Json build_runtime_perf_profile(const std::optional<GraphicsConfig>& config = std::nullopt,
                                const MachineFacts& machine = {});

// What the graphics steps of one start decided.
struct GraphicsStart {
  GraphicsConfig config;
  bool boot_fallback = false;  // the previous start died early
  bool safe_start = false;     // boot_fallback or "--safe-graphics"
  std::string viewport_mode;   // published in VANTREL_NATIVE_CHART_VIEWPORT_MODE
  Json profile;                // published in VANTREL_RUNTIME_PROFILE_JSON
};

// The graphics steps of start-up, before the Qt application exists: boot
// guard check, the choice, GPU log housekeeping, arming the guard and the
// two environment variables.
GraphicsStart prepare_graphics_start(CandleStore& store, const QStringList& args, const Clock& clock,
                                     const MachineFacts& machine = {});
GraphicsStart prepare_graphics_start(CandleStore& store, const QStringList& args);

}  // namespace graphics_settings
}  // namespace vantrel
