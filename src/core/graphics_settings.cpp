/*
 * Picks the graphics configuration for one start and derives the chart viewport mode and the
 * performance profile from it. Settings travel as text, from the store or from a JSON override,
 * through one shared parser into a GraphicsConfig, which is normalised again before use. An "auto"
 * mode is then turned into a concrete choice from the platform and from failure phrases found in
 * the GPU log. The boot guard lives in the store and spans starts: it is armed during start-up,
 * and if it is still armed at the next start, that start takes the safe configuration.
 * prepare_graphics_start runs these steps in the order they depend on.
 */
#include "core/graphics_settings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <limits>

#include "core/clock.h"
#include "core/config.h"
#include "core/runtime_profile.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel::graphics_settings {

namespace graphics_settings_cpp {

// Entries must be lower case, because normalize_render_mode lower-cases its input before
// comparing.
constexpr std::array<std::string_view, 6> kRenderModes = {"auto",       "software",    "angle_d3d9",
                                                          "gl_desktop", "angle_d3d11", "swiftshader"};

// Blank text takes the fallback, but other unknown text is false even when the fallback is true.
// So "enabled" for disable_direct_composition, whose default is true, reads as false.
bool bool_text(std::string_view text, bool fallback) {
  const std::string t = to_lower(trim(text));
  if (t.empty()) return fallback;
  return t == "1" || t == "true" || t == "yes" || t == "on";
}

// The narrowing cast relies on the result lying within lo..hi, which are ints themselves.
int int_text(std::string_view text, int fallback, int lo, int hi) {
  return static_cast<int>(int_in_range(text, fallback, lo, hi));
}

// Writes the two texts that bool_text reads back as the same value.
const char* bool_stored(bool value) {
  return value ? "1" : "0";
}

// Field texts by name, from the store or from a mapping.
template <class Lookup>
GraphicsConfig config_from_texts(Lookup&& text_of) {
  // The lookup receives both the store key and the plain field name and uses whichever suits its
  // source. It must answer empty text for a missing field, as that is what selects the defaults
  // held in d.
  const GraphicsConfig d;
  GraphicsConfig c;
  c.render_mode = normalize_render_mode(text_of(KEY_RENDER_MODE, "render_mode"));
  c.webgl_enabled = bool_text(text_of(KEY_WEBGL_ENABLED, "webgl_enabled"), d.webgl_enabled);
  c.accel_2d_canvas_enabled =
      bool_text(text_of(KEY_ACCEL_2D_CANVAS_ENABLED, "accel_2d_canvas_enabled"), d.accel_2d_canvas_enabled);
  c.ignore_gpu_blocklist =
      bool_text(text_of(KEY_IGNORE_GPU_BLOCKLIST, "ignore_gpu_blocklist"), d.ignore_gpu_blocklist);
  c.devtools_port = int_text(text_of(KEY_DEVTOOLS_PORT, "devtools_port"), d.devtools_port, 0, 65535);
  c.enable_logging = bool_text(text_of(KEY_ENABLE_LOGGING, "enable_logging"), d.enable_logging);
  c.log_verbosity = int_text(text_of(KEY_LOG_VERBOSITY, "log_verbosity"), d.log_verbosity, 0, 3);
  c.extra_chromium_flags = trim(text_of(KEY_EXTRA_CHROMIUM_FLAGS, "extra_chromium_flags"));
  c.disable_direct_composition = bool_text(
      text_of(KEY_DISABLE_DIRECT_COMPOSITION, "disable_direct_composition"), d.disable_direct_composition);
  return c;
}

// The whole argument has to match after trimming and lower-casing: "--Safe-Graphics" counts,
// "--safe-graphics=1" does not.
bool has_safe_graphics_arg(const QStringList& args) {
  return std::any_of(args.begin(), args.end(), [](const QString& a) {
    return a.trimmed().toLower() == QLatin1String(SAFE_GRAPHICS_ARG);
  });
}

// Counts matches that do not overlap. The needle must not be empty: the search position would then
// stop advancing and the loop would not end.
qsizetype count_of(const QString& text, const QString& needle) {
  qsizetype n = 0;
  for (qsizetype at = text.indexOf(needle); at >= 0; at = text.indexOf(needle, at + needle.size())) ++n;
  return n;
}

// Answers the tail in lower case, so phrases searched in it must be lower case too. A log of
// 200,000 bytes is read from offset 20,000; one within the limit is read whole. A failed open or
// seek gives empty text, which the caller reports as no log.
QString read_log_tail(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  const qint64 size = f.size();
  if (size > WEBENGINE_LOG_TAIL_BYTES && !f.seek(size - WEBENGINE_LOG_TAIL_BYTES)) return {};
  QString text = QString::fromUtf8(f.readAll());
  // Bytes that do not decode (a character cut by the tail included) are dropped.
  text.remove(QChar::ReplacementCharacter);
  return text.toLower();
}

// The rows below are filled by position. A field added or moved here needs the same change in each
// row, and swapping two neighbouring ints would still compile.
struct ProfileRow {
  const char* name;
  const char* tier;
  int update_flush_ms;
  int feed_flush_ms;
  int crosshair_sync_fps;
  double viewstate_save_interval_s;
  int overlay_redraw_fps;
  int text_measure_cache_size;
  int chart_load_candles;
  int background_workers;
  int chart_init_concurrency;
  int history_workers;
  const char* video_quality_cap;
};

constexpr ProfileRow kUltraLow{"ultra_low_cpu", "ultra_low", 650, 66, 18, 25.0, 24, 768, 250, 1, 1, 1, "low"};
constexpr ProfileRow kGpuAssistedWeak{
    "gpu_assisted_weak_cpu", "weak", 320, 50, 24, 14.0, 40, 1280, 600, 2, 1, 2, "low"};
constexpr ProfileRow kCompatibility{
    "compatibility_cpu", "weak", 500, 50, 24, 20.0, 36, 1024, 400, 2, 1, 2, "low"};
constexpr ProfileRow kBalanced{"balanced", "standard", 500, 33, 20, 10.0, 45, 768, 1000, 3, 2, 3, ""};
constexpr ProfileRow kPerformance{"performance", "standard", 300, 25, 30, 6.0, 60, 1536, 1400, 4, 2, 4, ""};

}  // namespace graphics_settings_cpp

namespace gfx = graphics_settings_cpp;

std::string normalize_render_mode(std::string_view mode) {
  const std::string m = to_lower(trim(mode));
  for (const std::string_view known : gfx::kRenderModes) {
    if (m == known) return m;
  }
  // Blank text ends up here too, so a mode that was never chosen reads the same as the default in
  // GraphicsConfig.
  return "software";
}

// Applies the same limits as config_from_texts, for records built in code rather than parsed from
// text; keep the two in step. Running it twice changes nothing more, so callers may normalise
// freely.
GraphicsConfig normalize_graphics_config(const GraphicsConfig& config) {
  GraphicsConfig c = config;
  c.render_mode = normalize_render_mode(c.render_mode);
  c.devtools_port = std::clamp(c.devtools_port, 0, 65535);
  c.log_verbosity = std::clamp(c.log_verbosity, 0, 3);
  c.extra_chromium_flags = trim(c.extra_chromium_flags);
  return c;
}

// A mapping that is not an object answers empty text for each field and so gives the default
// record.
GraphicsConfig graphics_config_from_mapping(const Json& mapping) {
  return gfx::config_from_texts([&](const char*, const char* field) {
    if (!mapping.is_object()) return std::string();
    const auto it = mapping.find(field);
    return it == mapping.end() ? std::string() : to_text(*it);
  });
}

// Out-of-range or unknown stored text is corrected in the answer on each read; the store itself is
// left as it is.
GraphicsConfig get_graphics_config(CandleStore& store) {
  return gfx::config_from_texts([&](const char* key, const char*) { return store.get_state(key); });
}

// Normalising comes first, so the texts written are ones config_from_texts reads back to the same
// record. The answer is that record whether or not the writes succeeded.
GraphicsConfig set_graphics_config(CandleStore& store, const GraphicsConfig& config) {
  const GraphicsConfig c = normalize_graphics_config(config);
  store.set_state(KEY_RENDER_MODE, c.render_mode);
  store.set_state(KEY_WEBGL_ENABLED, gfx::bool_stored(c.webgl_enabled));
  store.set_state(KEY_ACCEL_2D_CANVAS_ENABLED, gfx::bool_stored(c.accel_2d_canvas_enabled));
  store.set_state(KEY_IGNORE_GPU_BLOCKLIST, gfx::bool_stored(c.ignore_gpu_blocklist));
  store.set_state(KEY_DEVTOOLS_PORT, std::to_string(c.devtools_port));
  store.set_state(KEY_ENABLE_LOGGING, gfx::bool_stored(c.enable_logging));
  store.set_state(KEY_LOG_VERBOSITY, std::to_string(c.log_verbosity));
  store.set_state(KEY_EXTRA_CHROMIUM_FLAGS, c.extra_chromium_flags);
  store.set_state(KEY_DISABLE_DIRECT_COMPOSITION, gfx::bool_stored(c.disable_direct_composition));
  // GraphicsConfig has no field for this key, so each save writes "0" whatever the record holds.
  store.set_state(KEY_SOFTWARE_CPU_BOOST, "0");
  return c;
}

// The safe configuration is simply the member defaults of GraphicsConfig. Changing a default there
// also changes what a start after a failed boot uses.
GraphicsConfig safe_fallback_config() {
  return GraphicsConfig{};
}

GraphicsConfig effective_graphics_config(CandleStore& store, const QStringList& args) {
  if (gfx::has_safe_graphics_arg(args)) return safe_fallback_config();
  GraphicsConfig chosen;
  // An unset variable, or text that does not parse to an object, falls through to the saved
  // choice. An override replaces the saved record instead of being merged into it:
  // {"render_mode":"gl_desktop"} leaves webgl_enabled at its default of false even when the store
  // has it on.
  const auto override_json = parse_json(qEnvironmentVariable(GFX_OVERRIDE_ENV).toStdString());
  if (override_json && override_json->is_object()) {
    chosen = graphics_config_from_mapping(*override_json);
  } else {
    chosen = get_graphics_config(store);
  }
  return normalize_graphics_config(resolve_auto_graphics_config(chosen));
}

QString chromium_log_file() {
  QDir().mkpath(config::diag_dir());
  return config::diag_dir() + QLatin1Char('/') + QLatin1String(WEBENGINE_LOG_NAME);
}

// Each flag is a plain substring test over the log tail, so a single mention is enough to raise
// it.
Json recent_webengine_failure_signals(const QString& log_file) {
  const QString text = gfx::read_log_tail(log_file.isEmpty() ? chromium_log_file() : log_file);
  const auto has = [&](std::initializer_list<const char*> needles) {
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* n) { return text.contains(QLatin1String(n)); });
  };
  const auto count = [&](const char* a, const char* b) {
    return static_cast<long long>(gfx::count_of(text, QLatin1String(a)) +
                                  gfx::count_of(text, QLatin1String(b)));
  };
  Json s = Json::object();
  s["has_log"] = !text.isEmpty();
  // The third phrase raises the flag but is left out of the count below. A log holding that phrase
  // alone gives true with a count of 0, which stays under the threshold of 2 in
  // resolve_auto_graphics_config.
  s["direct_composition_error"] =
      has({"direct_composition_support", "idcompositiondevice4", "disable-direct-composition"});
  s["gles3_failure"] = has({"failed to create gles3 context", "fallback to gles2"});
  s["shared_context_failure"] = has({"failed to create shared context", "contextresult::kfatalfailure"});
  s["gpu_channel_failure"] = has({"gpu_channel_manager.cc", "gpu process", "context lost"});
  s["renderer_termination"] =
      has({"renderprocess", "renderer process terminated", "render process terminated"});
  // Counts add up the matches of both phrases, not log lines: one line containing both adds 2.
  s["direct_composition_error_count"] = count("direct_composition_support", "idcompositiondevice4");
  s["gles3_failure_count"] = count("failed to create gles3 context", "fallback to gles2");
  s["shared_context_failure_count"] =
      count("failed to create shared context", "contextresult::kfatalfailure");
  // Any one of the five flags marks the path unstable. This summary is what the profile builder
  // looks at and what resolve_auto_graphics_config tests first.
  s["unstable_gpu_path"] = s["direct_composition_error"].get<bool>() || s["gles3_failure"].get<bool>() ||
                           s["shared_context_failure"].get<bool>() || s["gpu_channel_failure"].get<bool>() ||
                           s["renderer_termination"].get<bool>();
  return s;
}

void rotate_webengine_log(const QString& log_file) {
  const QString path = log_file.isEmpty() ? chromium_log_file() : log_file;
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.exists()) {
    if (f.open(QIODevice::WriteOnly)) f.close();
    return;
  }
  if (f.size() <= WEBENGINE_LOG_ROTATE_BYTES) return;
  const QString rotated = path + QLatin1String(".1");
  // QFile::rename does not overwrite an existing file, so the older ".1" has to go first. One
  // rotated log is kept at most.
  if (QFileInfo::exists(rotated)) QFile::remove(rotated);
  if (QFile::rename(path, rotated)) return;
  // Reached when the rename failed, for instance because another process holds the file. Emptying
  // it in place still bounds its size, at the price of losing its contents.
  if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.close();
}

GraphicsConfig resolve_auto_graphics_config(const GraphicsConfig& config) {
#ifdef Q_OS_WIN
  constexpr bool windows = true;
#else
  constexpr bool windows = false;
#endif
  GraphicsConfig c = normalize_graphics_config(config);
  // Returning before the log is read spares explicit modes the file access.
  if (c.render_mode != "auto") return c;
  return resolve_auto_graphics_config(c, recent_webengine_failure_signals(), windows);
}

GraphicsConfig resolve_auto_graphics_config(const GraphicsConfig& config, const Json& gpu_signals,
                                            bool windows) {
  GraphicsConfig c = normalize_graphics_config(config);
  if (c.render_mode != "auto") return c;
  // Elsewhere the mode stays "auto" unless the signals below force "software", so later code still
  // has to accept "auto".
  if (windows) {
    c.render_mode = "angle_d3d11";
    c.disable_direct_composition = true;
  }
  // Signals that are not an object, and keys that are absent, count as not raised.
  const auto flag = [&](const char* key) {
    return gpu_signals.is_object() && truthy(gpu_signals.value(key, Json()));
  };
  if (!flag("unstable_gpu_path")) return c;
  const bool hard = flag("gles3_failure") || flag("shared_context_failure") || flag("gpu_channel_failure") ||
                    flag("renderer_termination");
  const long long dc_count =
      gpu_signals.is_object() ? to_int_or(gpu_signals.value("direct_composition_error_count", Json()), 0) : 0;
  // Direct composition errors alone need two matches to give up the GPU path. With a count of 1 on
  // Windows the mode stays "angle_d3d11" and just WebGL and the accelerated canvas are switched
  // off; with 2 it becomes "software". A hard signal is enough by itself.
  if (hard || (flag("direct_composition_error") && dc_count >= 2)) c.render_mode = "software";
  c.webgl_enabled = false;
  c.accel_2d_canvas_enabled = false;
  c.disable_direct_composition = true;
  return c;
}

// Blank text means disarmed, which is what boot_guard_clear stores. The guard is left armed here,
// and each call on an armed guard adds to the count, so call this once per start and before
// boot_guard_begin.
bool boot_guard_should_fallback(CandleStore& store) {
  const auto armed = store.read_state(KEY_BOOT_GUARD);
  if (!armed || trim(*armed).empty()) return false;
  // The upper limit is one below the largest value so that adding 1 cannot overflow.
  const long long fails =
      int_in_range(store.get_state(KEY_BOOT_FAILS), 0, 0, std::numeric_limits<long long>::max() - 1);
  store.set_state(KEY_BOOT_FAILS, std::to_string(fails + 1));
  return true;
}

// Stores the time in whole seconds. The check above tests just that the text is not blank, so the
// number does not affect the decision.
void boot_guard_begin(CandleStore& store, const Clock& clock) {
  store.set_state(KEY_BOOT_GUARD, std::to_string(clock.wall_ms() / 1000));
}

void boot_guard_begin(CandleStore& store) {
  boot_guard_begin(store, system_clock());
}

// Resetting the count together with the guard makes it a count of failed starts in a row.
void boot_guard_clear(CandleStore& store) {
  store.set_state(KEY_BOOT_GUARD, "");
  store.set_state(KEY_BOOT_FAILS, "0");
}

std::string normalize_native_chart_viewport_mode(std::string_view mode) {
  return to_lower(trim(mode)) == VIEWPORT_OPENGL ? VIEWPORT_OPENGL : VIEWPORT_RASTER;
}

std::string get_native_chart_viewport_mode(CandleStore& store) {
  return normalize_native_chart_viewport_mode(store.get_state(KEY_VIEWPORT_MODE));
}

std::string set_native_chart_viewport_mode(CandleStore& store, std::string_view mode) {
  const std::string m = normalize_native_chart_viewport_mode(mode);
  store.set_state(KEY_VIEWPORT_MODE, m);
  return m;
}

// The saved mode is not touched by a safe start, so the next ordinary start uses it again.
std::string effective_native_chart_viewport_mode(CandleStore& store, bool safe_fallback) {
  return safe_fallback ? VIEWPORT_RASTER : get_native_chart_viewport_mode(store);
}

std::string probe_timestamp(const Clock& clock) {
  return QDateTime::fromMSecsSinceEpoch(clock.wall_ms())
      .toLocalTime()
      .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))
      .toStdString();
}

// A result that is not an object is replaced by one holding just the timestamp. A timestamp
// already present is kept, whatever its value.
Json set_native_chart_viewport_probe_result(CandleStore& store, const Json& result, const Clock& clock) {
  Json out = result.is_object() ? result : Json::object();
  if (!out.contains("timestamp")) out["timestamp"] = probe_timestamp(clock);
  store.set_state(KEY_VIEWPORT_LAST_PROBE, dump_spaced(out));
  return out;
}

Json set_native_chart_viewport_probe_result(CandleStore& store, const Json& result) {
  return set_native_chart_viewport_probe_result(store, result, system_clock());
}

Json get_native_chart_viewport_probe_result(CandleStore& store) {
  return parse_json_object(store.get_state(KEY_VIEWPORT_LAST_PROBE));
}

Json note_native_chart_boot_fallback(CandleStore& store, std::string_view reason) {
  return note_native_chart_boot_fallback(store, reason, system_clock());
}

// Goes into the same key as real probe results, so it replaces the last one stored.
Json note_native_chart_boot_fallback(CandleStore& store, std::string_view reason, const Clock& clock) {
  const std::string r = trim(reason);
  Json note = Json::object();
  note["ok"] = false;
  note["mode"] = VIEWPORT_RASTER;
  note["reason"] = r.empty() ? std::string(BOOT_FALLBACK_REASON) : r;
  note["message"] = BOOT_FALLBACK_MESSAGE;
  return set_native_chart_viewport_probe_result(store, note, clock);
}

Json build_runtime_perf_profile(const std::optional<GraphicsConfig>& config, const MachineFacts& machine) {
  const GraphicsConfig c = normalize_graphics_config(config.value_or(GraphicsConfig{}));
  const Json gpu_signals = machine.gpu_signals ? *machine.gpu_signals : recent_webengine_failure_signals();
  int cpus = machine.cpu_count ? *machine.cpu_count : runtime_profile::logical_cpu_count();
  // An unusable count is treated as 4, which lands in the weak tier rather than the standard one.
  if (cpus <= 0) cpus = 4;

  const bool ultra_low = cpus <= 2;
  const bool weak = cpus <= 4;
  const bool unstable = gpu_signals.is_object() && truthy(gpu_signals.value("unstable_gpu_path", Json()));
  // Any one cautious setting is enough, including WebGL or the accelerated canvas being off under
  // an otherwise accelerated mode.
  const bool safe_gpu = c.render_mode == "software" || c.render_mode == "swiftshader" ||
                        c.render_mode == "angle_d3d9" || !c.webgl_enabled || !c.accel_2d_canvas_enabled ||
                        unstable;
  const bool accelerated =
      weak && !safe_gpu &&
      (c.render_mode == "auto" || c.render_mode == "angle_d3d11" || c.render_mode == "gl_desktop");

  // The order of the tests matters, since a machine with 2 CPUs is also weak. 2 gives
  // ultra_low_cpu; 4 gives gpu_assisted_weak_cpu when accelerated, else compatibility_cpu; 6 gives
  // balanced; 8 gives performance. Above 4 CPUs the graphics choice no longer affects the row.
  const gfx::ProfileRow& row = ultra_low     ? gfx::kUltraLow
                               : accelerated ? gfx::kGpuAssistedWeak
                               : weak        ? gfx::kCompatibility
                               : cpus >= 8   ? gfx::kPerformance
                                             : gfx::kBalanced;
  Json p = Json::object();
  p["name"] = row.name;
  p["tier"] = ultra_low ? "ultra_low" : weak ? "weak" : "standard";
  p["cpu_count"] = cpus;
  p["ultra_low_cpu"] = ultra_low;
  p["weak_cpu"] = weak;
  p["safe_gpu_mode"] = safe_gpu;
  p["signals"] = gpu_signals;
  p["update_flush_ms"] = row.update_flush_ms;
  p["feed_flush_ms"] = row.feed_flush_ms;
  p["crosshair_sync_fps"] = row.crosshair_sync_fps;
  p["viewstate_save_interval_s"] = row.viewstate_save_interval_s;
  p["overlay_redraw_fps"] = row.overlay_redraw_fps;
  p["text_measure_cache_size"] = row.text_measure_cache_size;
  p["chart_load_candles"] = row.chart_load_candles;
  p["background_workers"] = row.background_workers;
  p["chart_init_concurrency"] = row.chart_init_concurrency;
  p["history_workers"] = row.history_workers;
  p["video_quality_cap"] = row.video_quality_cap;
  p["adaptive_governor"] = true;
  p["adaptive_governor_interval_ms"] = 500;
  return p;
}

GraphicsStart prepare_graphics_start(CandleStore& store, const QStringList& args, const Clock& clock,
                                     const MachineFacts& machine) {
  GraphicsStart out;
  // Has to come before boot_guard_begin below: once this start has armed the guard, the check
  // would take it for a previous start that died.
  out.boot_fallback = boot_guard_should_fallback(store);
  if (out.boot_fallback) {
    out.config = safe_fallback_config();
    // Recorded for a boot fallback but not for a start made safe by the argument alone.
    note_native_chart_boot_fallback(store, BOOT_FALLBACK_REASON, clock);
  } else {
    out.config = effective_graphics_config(store, args);
  }
  out.safe_start = out.boot_fallback || gfx::has_safe_graphics_arg(args);
  // Comes after the choice, because resolving "auto" reads the log that this may rename or empty.
  rotate_webengine_log();
  // Armed for safe starts as well, and still armed on return. Until boot_guard_clear runs, the
  // next start will count this one as failed.
  boot_guard_begin(store, clock);
  out.profile = build_runtime_perf_profile(out.config, machine);
  runtime_profile::publish_runtime_profile(out.profile);
  out.viewport_mode = effective_native_chart_viewport_mode(store, out.safe_start);
  // Changes the environment of this process, which child processes started later inherit by
  // default.
  qputenv(VIEWPORT_MODE_ENV, QByteArray::fromStdString(out.viewport_mode));
  return out;
}

GraphicsStart prepare_graphics_start(CandleStore& store, const QStringList& args) {
  return prepare_graphics_start(store, args, system_clock());
}

}  // namespace vantrel::graphics_settings
