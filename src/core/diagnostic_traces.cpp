#include "core/diagnostic_traces.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QThread>

#include <algorithm>
#include <filesystem>

#include <sys/utsname.h>
#include <unistd.h>

#include "core/clock.h"
#include "core/config.h"
#include "core/diagnosis_utils.h"
#include "core/redaction.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"

namespace vantrel {
namespace diagnostic_traces_cpp {

constexpr qint64 SETTINGS_STAT_TTL_MS = 1000;

// Nanosecond modification time, -1 for a missing or unreadable file.
qint64 file_mtime(const QString& file) {
  std::error_code ec;
  const auto t = std::filesystem::last_write_time(std::filesystem::path(file.toStdString()), ec);
  if (ec) return -1;
  return static_cast<qint64>(t.time_since_epoch().count());
}

Json read_settings_file(const QString& file) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return Json::object();
  const QByteArray text = f.readAll();
  if (text.trimmed().isEmpty()) return Json::object();
  auto parsed = parse_json(text.toStdString());
  return parsed ? std::move(*parsed) : Json::object();
}

bool file_has_content(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.size() > 0;
}

bool append_line(const QString& path, const std::string& line) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append)) return false;
  const QByteArray bytes = QByteArray::fromStdString(line);
  return f.write(bytes) == bytes.size();
}

std::mutex& header_mutex() {
  static std::mutex m;
  return m;
}

std::mutex& trace_mutex() {
  static std::mutex m;
  return m;
}

std::mutex& screen_provider_mutex() {
  static std::mutex m;
  return m;
}

std::function<Json()>& screen_provider() {
  static std::function<Json()> provider;
  return provider;
}

// One block of the system record; a block that throws is left out.
template <class F>
void add_block(Json& record, const char* key, F&& gather) {
  (void)capture(key, [&] {
    Json value = gather();
    if (!value.is_discarded()) record[key] = std::move(value);
  });
}

Json runtime_block() {
#if defined(__clang__)
  const char* implementation = "clang";
  const char* version = __clang_version__;
#elif defined(__GNUC__)
  const char* implementation = "gcc";
  const char* version = __VERSION__;
#else
  const char* implementation = "c++";
  const char* version = "";
#endif
  return {{"version", version},
          {"executable", executable_path().toStdString()},
          {"implementation", implementation},
          {"frozen", is_packaged_build()}};
}

Json platform_block() {
  struct utsname u {};
  if (uname(&u) != 0) return Json(Json::value_t::discarded);
  return {{"system", u.sysname},
          {"release", u.release},
          {"version", u.version},
          {"machine", u.machine},
          {"processor", u.machine}};
}

Json enabled_options() {
  Json keys = Json::array();
  std::vector<std::string> on;
  const Json settings = load_diagnostic_settings();
  for (const auto& [key, value] : settings.items()) {
    if (value.is_boolean() && value.get<bool>()) on.push_back(key);
  }
  std::sort(on.begin(), on.end());
  for (auto& k : on) keys.push_back(k);
  return keys;
}

}  // namespace diagnostic_traces_cpp

const std::vector<DiagnosticTraceOption>& diagnostic_trace_options() {
  static const std::vector<DiagnosticTraceOption> options = {
      {"magic_trade",
       "Magic trade flow / latency",
       "Logs Magic order timing, worker state, post-open sync, and trade overlay timing.",
       {"VANTREL_MAGIC_TRADE_TRACE", "VANTREL_CLASSIC_LATENCY_TRACE"}},
      {"chart_reload",
       "Chart reload / loading",
       "Logs chart reload lifecycle, loading gates, snapshots, and render-window refreshes.",
       {"VANTREL_CHART_RELOAD_TRACE"}},
      {"broker_gateway",
       "Broker gateway stream",
       "Logs broker gateway socket, reconnect, stream, readiness, and broker mutation details.",
       {"VANTREL_BROKER_GATEWAY_TRACE", "VANTREL_BROKER_PARTIAL_TRACE"}},
      {"local_meta",
       "Local MetaTrader integration",
       "Logs Darid-Izor connection, polling, account switching, and order timing details.",
       {"VANTREL_LOCAL_META_TRACE"}},
      {"trade_overlays",
       "Trade overlays / render sync",
       "Logs trade-ray flushes, profit badge updates, and chart-side trade shape sync.",
       {"VANTREL_TRADE_OVERLAY_TRACE"}},
      {"live_feed",
       "Live candles / symbols",
       "Logs live feed, symbol catalog, and candle loading diagnostics used by support.",
       {"VANTREL_LIVE_FEED_TRACE"}},
      {"auth_public",
       "Auth / public services",
       "Logs auth verification and public-message service failures.",
       {"VANTREL_AUTH_TRACE"}},
  };
  return options;
}

std::string diagnostic_option_for_env(std::string_view env_name) {
  for (const auto& option : diagnostic_trace_options()) {
    for (auto env : option.env_vars) {
      if (env == env_name) return std::string(option.key);
    }
  }
  return {};
}

QString diagnostic_settings_file() {
  return config::data_dir() + QLatin1Char('/') + QLatin1String(DIAGNOSTIC_SETTINGS_FILE_NAME);
}

QString diagnostic_logs_dir() {
  return config::diag_dir();
}

QString diagnostic_system_snapshot_file() {
  return config::diag_dir() + QStringLiteral("/system_info.json");
}

bool env_flag_enabled(const char* name) {
  return name && *name && env_flag(name, false);
}

Json normalize_diagnostic_settings(const Json& value) {
  Json out = Json::object();
  for (const auto& option : diagnostic_trace_options()) {
    const std::string key(option.key);
    bool on = false;
    if (value.is_object()) {
      const auto it = value.find(key);
      on = it != value.end() && truthy(*it);
    }
    out[key] = on;
  }
  return out;
}

DiagnosticSettingsCache::DiagnosticSettingsCache(const Clock& clock) : clock_(clock) {}

Json DiagnosticSettingsCache::load(const QString& file, bool force) {
  {
    std::lock_guard lock(mutex_);
    if (!force && cached_ && file_ == file &&
        clock_.monotonic_ms() - checked_ms_ < diagnostic_traces_cpp::SETTINGS_STAT_TTL_MS)
      return settings_;
  }
  const qint64 mtime = diagnostic_traces_cpp::file_mtime(file);
  std::lock_guard lock(mutex_);
  if (!force && cached_ && file_ == file && mtime_ == mtime) {
    checked_ms_ = clock_.monotonic_ms();
    return settings_;
  }
  settings_ = normalize_diagnostic_settings(diagnostic_traces_cpp::read_settings_file(file));
  file_ = file;
  mtime_ = mtime;
  checked_ms_ = clock_.monotonic_ms();
  cached_ = true;
  return settings_;
}

Json DiagnosticSettingsCache::save(const QString& file, const Json& settings) {
  Json normalized = normalize_diagnostic_settings(settings);
  QDir().mkpath(QFileInfo(file).absolutePath());
  {
    QSaveFile f(file);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(QByteArray::fromStdString(dump_pretty(normalized, 2, true)));
      f.commit();
    }
  }
  std::lock_guard lock(mutex_);
  settings_ = normalized;
  file_ = file;
  mtime_ = diagnostic_traces_cpp::file_mtime(file);
  checked_ms_ = clock_.monotonic_ms();
  cached_ = true;
  return normalized;
}

namespace diagnostic_traces_cpp {
DiagnosticSettingsCache& process_settings_cache() {
  static DiagnosticSettingsCache cache(system_clock());
  return cache;
}
}  // namespace diagnostic_traces_cpp

Json load_diagnostic_settings(bool force) {
  Result<Json> loaded = capture("diagnostic settings load", [&] {
    return diagnostic_traces_cpp::process_settings_cache().load(diagnostic_settings_file(), force);
  });
  return loaded.ok ? std::move(loaded.data) : normalize_diagnostic_settings(Json::object());
}

Json store_diagnostic_settings(const Json& settings) {
  Result<Json> saved = capture("diagnostic settings save", [&] {
    return diagnostic_traces_cpp::process_settings_cache().save(diagnostic_settings_file(), settings);
  });
  return saved.ok ? std::move(saved.data) : normalize_diagnostic_settings(settings);
}

bool any_diagnostic_option_on(const Json& settings) {
  return std::any_of(settings.begin(), settings.end(),
                     [](const Json& v) { return v.is_boolean() && v.get<bool>(); });
}

Json save_diagnostic_settings(const Json& settings) {
  Json normalized = store_diagnostic_settings(settings);
  if (any_diagnostic_option_on(normalized)) write_diagnostic_system_snapshot();
  return normalized;
}

bool diagnostic_option_enabled(std::string_view key) {
  const Json settings = load_diagnostic_settings();
  const auto it = settings.find(std::string(key));
  return it != settings.end() && it->is_boolean() && it->get<bool>();
}

bool diagnostic_traces_enabled(const std::vector<std::string>& env_names) {
  const bool global = env_flag_enabled(DIAGNOSTIC_TRACES_ENV);
  if (env_names.empty()) {
    if (global) return true;
    return any_diagnostic_option_on(load_diagnostic_settings());
  }
  if (global) {
    for (const auto& name : env_names) {
      if (env_flag_enabled(name.c_str())) return true;
    }
  }
  for (const auto& name : env_names) {
    const std::string key = diagnostic_option_for_env(name);
    if (!key.empty() && diagnostic_option_enabled(key)) return true;
  }
  return false;
}

std::string utc_text(qint64 epoch_ms) {
  return QDateTime::fromMSecsSinceEpoch(epoch_ms, Qt::UTC)
      .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz'Z'"))
      .toStdString();
}

std::string utc_now_text() {
  return utc_text(system_clock().wall_ms());
}

std::string current_thread_name() {
  const QString name = QThread::currentThread()->objectName();
  if (!name.isEmpty()) return name.toStdString();
  const pid_t tid = gettid();
  if (tid == getpid()) return "MainThread";
  return "Thread-" + std::to_string(tid);
}

void set_qt_screen_info_provider(std::function<Json()> provider) {
  std::lock_guard lock(diagnostic_traces_cpp::screen_provider_mutex());
  diagnostic_traces_cpp::screen_provider() = std::move(provider);
}

Json collect_diagnostic_system_info(const Json& extra) {
  namespace d = diagnostic_traces_cpp;
  Json info = Json::object();
  info["app_version"] = config::app_version().toStdString();
  d::add_block(info, "runtime", d::runtime_block);
  d::add_block(info, "platform", d::platform_block);
  d::add_block(info, "diagnosis", [] {
    return Json{{"settings_file", diagnostic_settings_file().toStdString()},
                {"logs_dir", diagnostic_logs_dir().toStdString()},
                {"enabled_options", d::enabled_options()}};
  });
  d::add_block(info, "hardware", [] { return collect_hardware_info(config::data_dir()); });
  d::add_block(info, "windows_display_devices", [] {
    Json devices = collect_windows_display_devices();
    return devices.empty() ? Json(Json::value_t::discarded) : devices;
  });
  d::add_block(info, "qt", [] { return Json{{"qt_version", qVersion()}}; });
  d::add_block(info, "qt_screens", [] {
    std::function<Json()> provider;
    {
      std::lock_guard lock(d::screen_provider_mutex());
      provider = d::screen_provider();
    }
    if (!QCoreApplication::instance() || !provider) return Json(Json::value_t::discarded);
    return provider();
  });
  if (!extra.is_null() && !extra.empty()) {
    d::add_block(info, "extra", [&] { return redaction::safe_value(extra); });
  }
  return info;
}

QString write_diagnostic_system_snapshot(const Json& extra) {
  const QString path = diagnostic_system_snapshot_file();
  (void)capture("diagnostic snapshot", [&] {
    const Json snapshot = {{"ts_utc", utc_now_text()},
                           {"event", "diagnostic_system_info"},
                           {"system", collect_diagnostic_system_info(extra)}};
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly)) {
      f.write(QByteArray::fromStdString(dump_pretty(snapshot, 2)));
      f.commit();
    }
  });
  return path;
}

void ensure_diagnostic_log_header(const QString& path, std::string_view component, const Json& extra) {
  (void)capture("diagnostic log header", [&] {
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (diagnostic_traces_cpp::file_has_content(path)) return;
    // Collected before the lock: on Windows this can take seconds.
    const Json header = {{"ts_utc", utc_now_text()},
                         {"event", "diagnostic_header"},
                         {"component", std::string(component)},
                         {"system", collect_diagnostic_system_info(extra)}};
    const std::string line = dump_spaced(header) + "\n";
    std::lock_guard lock(diagnostic_traces_cpp::header_mutex());
    if (diagnostic_traces_cpp::file_has_content(path)) return;
    diagnostic_traces_cpp::append_line(path, line);
  });
}

bool write_diagnostic_trace(const QString& path, std::string_view component, std::string_view event,
                            const Json& fields) {
  const Result<bool> written = capture("diagnostic trace", [&] {
    ensure_diagnostic_log_header(path, component, Json::object());
    Json record = {{"ts_utc", utc_now_text()},
                   {"event", std::string(event)},
                   {"pid", QCoreApplication::applicationPid()},
                   {"thread", current_thread_name()}};
    if (fields.is_object()) {
      for (auto it = fields.begin(); it != fields.end(); ++it) {
        if (record.contains(it.key())) continue;
        record[it.key()] = redaction::safe_member(it.key(), it.value());
      }
    }
    const std::string line = dump_compact(record) + "\n";
    std::lock_guard lock(diagnostic_traces_cpp::trace_mutex());
    return diagnostic_traces_cpp::append_line(path, line);
  });
  return written.ok && written.data;
}

}  // namespace vantrel
