/*
 * Writes diagnostic events as text or JSON lines to log files, each writer first asking
 * diagnostic_traces_enabled whether its trace is on. The two JSON writers pass their fields
 * through clean_secrets before anything reaches a file, and trade latency events take the magic
 * trade writer under a prefixed name. This code keeps no state between calls.
 */
#include "ui/common/traces.h"

#include "core/result.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <optional>

#include "application/trading_runtime/trade_latency.h"
#include "core/diagnostic_traces.h"
#include "core/json_object_writer.h"
#include "core/redaction.h"
#include "core/value_rules.h"

namespace vantrel {

namespace traces_cpp {

// Opens, appends and closes on every call, so no handle stays open between lines. The directory is
// made first because QFile creates a missing file but not its folders; a short write counts as
// failure.
bool append_text(const QString& path, const std::string& line) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  QFile file(path);
  if (!file.open(QIODevice::Append | QIODevice::WriteOnly)) return false;
  return file.write(line.data(), static_cast<qint64>(line.size())) == static_cast<qint64>(line.size());
}

bool is_secret_key(std::string_view key) {
  return redaction::is_sensitive_key(trim(key));
}

// A session value keeps its id and loses the token after "::".
Json without_session_token(std::string_view key, const Json& value) {
  // Only a string is cut; a number or null under a session key passes through as it is.
  if (value.is_string() && redaction::is_session_key(key)) {
    return redaction::strip_session_token(value.get<std::string>());
  }
  return value;
}

// Sessions cut and secret keys masked, or left out without a mask, at every
// depth, so a nested reply cannot carry them into a file.
Json clean_secrets(const Json& value, const std::optional<Json>& mask) {
  if (value.is_object()) {
    Json out = Json::object();
    JsonObjectWriter members(out);
    for (auto it = value.begin(); it != value.end(); ++it) {
      if (!is_secret_key(it.key())) {
        // The child is cleaned before its session check, so nested values are rebuilt from the
        // inside out. A key that is both secret and a session key never gets here: the secret test
        // wins.
        members[it.key()] = without_session_token(it.key(), clean_secrets(it.value(), mask));
      } else if (mask) {
        members[it.key()] = *mask;
      }
    }
    return out;
  }
  if (value.is_array()) {
    Json out = Json::array();
    for (const Json& item : value) out.push_back(clean_secrets(item, mask));
    return out;
  }
  return value;
}

}  // namespace traces_cpp

void _magic_trace_log(std::string_view event, const Json& fields) {
  // A trace never disturbs the path it follows: a failure is logged and dropped.
  (void)capture("magic trade trace", [&] {
    if (!diagnostic_traces_enabled(
            {MAGIC_TRADE_TRACE_ENV, CLASSIC_LATENCY_TRACE_ENV, TRADE_OVERLAY_TRACE_ENV})) {
      return;
    }
    const Json kept = fields.is_object() ? traces_cpp::clean_secrets(fields, std::nullopt) : Json::object();
    write_diagnostic_trace(QDir(diagnostic_logs_dir()).filePath(QString::fromUtf8(MAGIC_COMMAND_TRACE_FILE)),
                           "magic_trade", event, kept);
  });
}

bool trade_latency_trace_enabled(std::string_view event) {
  const Result<bool> enabled = capture("trade latency trace gate", [&] {
    if (diagnostic_traces_enabled(
            {MAGIC_TRADE_TRACE_ENV, CLASSIC_LATENCY_TRACE_ENV, CLASSIC_LATENCY_AUTOTEST_ENV}))
      return true;
    // rfind with position 0 can match only at the start, so this is a prefix test that does not
    // search the whole name.
    return event.rfind(TRADE_RAYS_EVENT_PREFIX, 0) == 0 &&
           diagnostic_traces_enabled({TRADE_OVERLAY_TRACE_ENV});
  });
  // A gate that failed counts as off.
  return enabled.ok && enabled.data;
}

void write_trade_latency_event(std::string_view event, const Json& fields) {
  _magic_trace_log(std::string(TRADE_LATENCY_EVENT_PREFIX) + std::string(event), fields);
}

void _append_symbol_catalog_sync_log(std::string_view message) {
  // Asked before the path is made, so a disabled trace creates no directory.
  if (!diagnostic_traces_enabled({"VANTREL_LIVE_FEED_TRACE"})) return;
  const QString path = QDir(diagnostic_logs_dir()).filePath(QString::fromUtf8(SYMBOL_CATALOG_SYNC_LOG_FILE));
  QDir().mkpath(QFileInfo(path).absolutePath());
  ensure_diagnostic_log_header(path, "live_feed");
  const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
  traces_cpp::append_text(path, "[" + stamp.toStdString() + "] " + std::string(message) + "\n");
}

QString _broker_partial_trace_path() {
  // A value of blanks only counts as unset, since it is trimmed before the test.
  const QString configured = qEnvironmentVariable(BROKER_PARTIAL_TRACE_FILE_ENV).trimmed();
  if (!configured.isEmpty()) return configured;
  return QDir(diagnostic_logs_dir()).filePath(QString::fromUtf8(BROKER_PARTIAL_TRACE_FILE));
}

Json _broker_partial_trace_clean(const Json& value) {
  return traces_cpp::clean_secrets(value, Json("***"));
}

bool _broker_partial_trace_enabled() { return diagnostic_traces_enabled({"VANTREL_BROKER_PARTIAL_TRACE"}); }

void _broker_partial_trace(std::string_view stage, const Json& fields) {
  // A trace never disturbs the path it follows: a failure is logged and dropped.
  (void)capture("broker partial-close trace", [&] {
    if (!_broker_partial_trace_enabled()) return;
    Json record = {{"component", "windows_app"},
                   {"stage", std::string(stage)},
                   {"ts_ms", QDateTime::currentMSecsSinceEpoch()},
                   {"pid", QCoreApplication::applicationPid()}};
    const Json cleaned = _broker_partial_trace_clean(fields.is_object() ? fields : Json::object());
    // Cleaning comes before the merge, so only the caller's fields are cleaned, not the four set
    // above.
    json_merge_into(record, cleaned);
    // The unordered form keeps its keys sorted.
    const nlohmann::json sorted(record);
    const QString path = _broker_partial_trace_path();
    QDir().mkpath(QFileInfo(path).absolutePath());
    ensure_diagnostic_log_header(path, "broker_gateway");
    // dump(-1) puts no line breaks in the record, and strings escape theirs, so one record is one
    // line. The ignore handler drops invalid UTF-8 bytes where the default would throw and lose
    // the record.
    traces_cpp::append_text(path,
                            sorted.dump(-1, ' ', false, nlohmann::json::error_handler_t::ignore) + "\n");
  });
}

}  // namespace vantrel
