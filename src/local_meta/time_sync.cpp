#include "local_meta/time_sync.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/clock.h"
#include "core/config.h"
#include "core/field_rules.h"
#include "core/value_rules.h"

namespace vantrel {
namespace time_sync_cpp {

// An entry this much older than a new one with the same offset is rewritten.
constexpr qint64 kRefreshAfterMs = 60'000;
constexpr qint64 kMinOffsetMinutes = std::numeric_limits<qint64>::min() / 60;
constexpr qint64 kMaxOffsetMinutes = std::numeric_limits<qint64>::max() / 60;

qint64 now_ms(const Clock* clock) {
  return (clock ? *clock : system_clock()).wall_ms();
}

qint64 round_to_grid(double value, qint64 step) {
  return static_cast<qint64>(round_half_even(value / static_cast<double>(step))) * step;
}

qint64 minutes_of(qint64 offset_sec) {
  return static_cast<qint64>(round_half_even(static_cast<double>(offset_sec) / 60.0));
}

std::string date_key(qint64 utc_ms) {
  return QDateTime::fromMSecsSinceEpoch(utc_ms, Qt::UTC)
      .date()
      .toString(QStringLiteral("yyyy-MM-dd"))
      .toStdString();
}

// An integer value of the record, or nothing when the key holds none.
std::optional<qint64> int_field(const Json& record, const char* key) {
  if (!record.is_object()) return std::nullopt;
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return std::nullopt;
  return static_cast<qint64>(to_int(*it).value_or(0));
}

qint64 positive_or_zero(const std::optional<qint64>& value) {
  return value && *value > 0 ? *value : 0;
}

std::string lower_text(const Json& record, const char* key) {
  return to_lower(trim(text_of(record, key)));
}

Json read_cache_object(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return Json::object();
  const auto parsed = parse_json(file.readAll().toStdString());
  return parsed && parsed->is_object() ? *parsed : Json::object();
}

}  // namespace time_sync_cpp

qint64 tick_time_msc(const Json& tick) {
  if (!tick.is_object()) return 0;
  for (const auto& [key, scale] : {std::pair{"time_msc", 1}, {"time_ms", 1}, {"time", 1000}}) {
    const qint64 value = _safe_int(tick.value(key, Json(0)));
    if (value > 0) return value * scale;
  }
  return 0;
}

std::optional<qint64> estimate_broker_utc_offset_sec(const std::vector<qint64>& tick_times_ms,
                                                     qint64 utc_now_ms, std::optional<qint64> previous) {
  namespace t = time_sync_cpp;
  const double now = static_cast<double>(utc_now_ms) / 1000.0;
  if (now <= 0) return previous;
  std::vector<qint64> samples;
  for (const qint64 tick_ms : tick_times_ms) {
    if (tick_ms <= 0) continue;
    const double difference = static_cast<double>(tick_ms) / 1000.0 - now;
    const qint64 rounded = t::round_to_grid(difference, BROKER_OFFSET_ROUNDING_SEC);
    if (std::abs(static_cast<double>(rounded) - difference) > BROKER_OFFSET_MAX_RESIDUAL_SEC) continue;
    if (rounded < BROKER_OFFSET_MIN_SEC || rounded > BROKER_OFFSET_MAX_SEC) continue;
    samples.push_back(rounded);
  }
  if (samples.empty()) return previous;
  std::sort(samples.begin(), samples.end());
  const std::size_t mid = samples.size() / 2;
  if (samples.size() % 2 == 1) return samples[mid];
  // The mean of two disagreeing samples is no broker's offset: back to the grid.
  const double mean = (static_cast<double>(samples[mid - 1]) + static_cast<double>(samples[mid])) / 2.0;
  return t::round_to_grid(mean, BROKER_OFFSET_ROUNDING_SEC);
}

std::string tick_time_basis_from_offset(qint64 offset_sec) {
  return std::llabs(offset_sec) < 60 ? "utc" : "broker";
}

Json build_time_context(std::optional<qint64> offset_sec, qint64 utc_now_ms, std::string_view source) {
  if (!offset_sec || utc_now_ms <= 0) return Json::object();
  const qint64 offset = *offset_sec;
  const std::string basis = tick_time_basis_from_offset(offset);
  const qint64 utc_s = utc_now_ms / 1000;
  Json context = Json::object();
  context["source"] = std::string(source.empty() ? "darid-izor.tick" : source);
  context["broker_utc_offset_sec"] = offset;
  context["broker_offset_minutes"] = time_sync_cpp::minutes_of(offset);
  context["mt5_time_basis"] = basis;
  context["tick_time_basis"] = basis;
  context["position_time_basis"] = "utc";
  context["position_time_basis_source"] = "MetaTrader5.positions_get.time";
  context["utc_time_msc"] = utc_now_ms;
  context["utc_time"] = utc_s;
  context["broker_time_msc"] = utc_now_ms + offset * 1000;
  context["broker_time"] = utc_s + offset;
  context["generated_at_utc_msc"] = utc_now_ms;
  context["date_key"] = time_sync_cpp::date_key(utc_now_ms);
  context["ttl_sec"] = BROKER_TIME_CONTEXT_TTL_SEC;
  context["valid"] = true;
  return context;
}

Json normalize_time_context(const Json& value, const Clock* clock) {
  namespace t = time_sync_cpp;
  if (!value.is_object()) return Json::object();
  Json context = value;
  std::optional<qint64> offset = t::int_field(context, "broker_utc_offset_sec");
  if (!offset) {
    // Minutes beyond what seconds can hold are no offset.
    if (const auto minutes = t::int_field(context, "broker_offset_minutes");
        minutes && *minutes >= t::kMinOffsetMinutes && *minutes <= t::kMaxOffsetMinutes)
      offset = *minutes * 60;
  }
  if (!offset) return Json::object();
  const std::string offset_basis = tick_time_basis_from_offset(*offset);
  std::string tick_basis = t::lower_text(context, "tick_time_basis");
  if (tick_basis.empty()) tick_basis = t::lower_text(context, "mt5_time_basis");
  if (tick_basis != "utc" && tick_basis != "broker") tick_basis = offset_basis;
  std::string position_basis = t::lower_text(context, "position_time_basis");
  if (position_basis != "utc" && position_basis != "auto" && position_basis != "broker")
    position_basis = "utc";

  context["broker_utc_offset_sec"] = *offset;
  context["broker_offset_minutes"] = t::minutes_of(*offset);
  context["mt5_time_basis"] = tick_basis;
  context["tick_time_basis"] = tick_basis;
  context["position_time_basis"] = position_basis;
  qint64 generated = t::positive_or_zero(t::int_field(context, "generated_at_utc_msc"));
  if (generated <= 0) generated = t::positive_or_zero(t::int_field(context, "utc_time_msc"));
  if (generated <= 0) generated = t::now_ms(clock);
  context["generated_at_utc_msc"] = generated;
  if (trim(text_of(context, "date_key")).empty()) context["date_key"] = t::date_key(generated);
  const qint64 ttl = t::int_field(context, "ttl_sec").value_or(BROKER_TIME_CONTEXT_TTL_SEC);
  context["ttl_sec"] = std::max(BROKER_TIME_CONTEXT_MIN_TTL_SEC, ttl);
  const bool valid = !context.contains("valid") || context["valid"].is_null() || truthy(context["valid"]);
  context["valid"] = valid;
  return valid ? context : Json::object();
}

namespace time_sync_cpp {

struct PositionBasis {
  std::string basis;
  std::string reason;
  qint64 utc_now = 0;
  qint64 broker_now = 0;
  std::optional<qint64> utc_distance;
  std::optional<qint64> broker_distance;
};

qint64 seconds_of_ms(const Json& context, const char* key) {
  return positive_or_zero(int_field(context, key)) / 1000;
}

// The context's clock readings the basis decision compares a time with.
struct ContextNow {
  qint64 utc_now = 0;
  qint64 broker_now = 0;
};

ContextNow context_now(qint64 offset, const Json& context) {
  ContextNow out;
  out.utc_now = seconds_of_ms(context, "tick_utc_now_msc");
  if (out.utc_now <= 0) out.utc_now = positive_or_zero(int_field(context, "utc_time"));
  if (out.utc_now <= 0) out.utc_now = seconds_of_ms(context, "utc_time_msc");
  if (out.utc_now <= 0) out.utc_now = seconds_of_ms(context, "generated_at_utc_msc");
  out.broker_now = seconds_of_ms(context, "broker_time_msc");
  if (out.broker_now <= 0) out.broker_now = positive_or_zero(int_field(context, "broker_time"));
  if (out.broker_now <= 0 && out.utc_now > 0) out.broker_now = out.utc_now + offset;
  return out;
}

PositionBasis decide_position_time_basis(qint64 raw, qint64 offset, const ContextNow& now) {
  PositionBasis out;
  if (std::llabs(offset) < 60) {
    out.basis = "utc";
    out.reason = "broker offset is near zero";
    return out;
  }
  out.utc_now = now.utc_now;
  out.broker_now = now.broker_now;
  if (now.utc_now > 0) out.utc_distance = std::llabs(raw - now.utc_now);
  if (now.broker_now > 0) out.broker_distance = std::llabs(raw - now.broker_now);
  // The terminal reports a position's time on its trade server's clock,
  // however long ago it opened: nearness to either clock tells nothing once
  // a position is older than the offset.
  out.basis = "broker";
  out.reason = "position times are on the broker clock";
  return out;
}

PositionBasis _resolve_position_time_basis(qint64 raw, qint64 offset, const Json& context) {
  return decide_position_time_basis(raw, offset, context_now(offset, context));
}

Json plain_position_time(qint64 raw) {
  return Json{{"chart_time", raw}, {"utc_time", raw},    {"raw_time", raw},
              {"offset_sec", 0},   {"basis", "unknown"}, {"converted", false}};
}

Json optional_int(const std::optional<qint64>& value) {
  return value ? Json(*value) : Json();
}

}  // namespace time_sync_cpp

Json position_time_for_chart(const Json& raw_time, const Json& context) {
  namespace t = time_sync_cpp;
  const auto number = to_finite(raw_time);
  const qint64 raw = number ? static_cast<qint64>(std::floor(*number)) : 0;
  if (raw <= 0) return t::plain_position_time(0);
  const Json normalized = normalize_time_context(context);
  if (normalized.empty()) return t::plain_position_time(raw);
  const qint64 offset = t::int_field(normalized, "broker_utc_offset_sec").value_or(0);
  const t::PositionBasis decided = t::_resolve_position_time_basis(raw, offset, normalized);
  bool converted = decided.basis == "broker";
  qint64 utc = converted ? raw - offset : raw;
  if (utc <= 0) {
    utc = raw;
    converted = false;
  }
  std::string tick_basis = trim(text_of(normalized, "tick_time_basis"));
  if (tick_basis.empty()) tick_basis = trim(text_of(normalized, "mt5_time_basis"));
  if (tick_basis.empty()) tick_basis = tick_time_basis_from_offset(offset);
  std::string context_basis = trim(text_of(normalized, "position_time_basis"));
  if (context_basis.empty()) context_basis = "utc";
  Json out = Json::object();
  out["chart_time"] = utc;
  out["utc_time"] = utc;
  out["raw_time"] = raw;
  out["offset_sec"] = offset;
  out["basis"] = decided.basis;
  out["tick_basis"] = tick_basis;
  out["context_position_basis"] = context_basis;
  out["basis_reason"] = decided.reason;
  out["utc_now"] = decided.utc_now;
  out["broker_now"] = decided.broker_now;
  out["utc_distance_sec"] = t::optional_int(decided.utc_distance);
  out["broker_distance_sec"] = t::optional_int(decided.broker_distance);
  out["converted"] = converted;
  out["source"] = normalized.value("source", Json());
  out["date_key"] = normalized.value("date_key", Json());
  return out;
}

PositionTimeConverter::PositionTimeConverter(const Json& context) {
  namespace t = time_sync_cpp;
  const Json normalized = normalize_time_context(context);
  if (normalized.empty()) return;
  valid_ = true;
  offset_ = t::int_field(normalized, "broker_utc_offset_sec").value_or(0);
  const t::ContextNow now = t::context_now(offset_, normalized);
  utc_now_ = now.utc_now;
  broker_now_ = now.broker_now;
}

qint64 PositionTimeConverter::chart_time(qint64 raw) const {
  if (raw <= 0) return 0;
  if (!valid_) return raw;
  const time_sync_cpp::PositionBasis decided =
      time_sync_cpp::decide_position_time_basis(raw, offset_, {utc_now_, broker_now_});
  const qint64 utc = decided.basis == "broker" ? raw - offset_ : raw;
  return utc > 0 ? utc : raw;
}

std::string broker_time_cache_key(const BrokerTimeAccount& account) {
  const long long id = to_int(account.account_id).value_or(0);
  std::string path = to_lower(trim(account.terminal_path));
  std::replace(path.begin(), path.end(), '\\', '/');
  return std::to_string(id) + "|" + trim(account.account_number) + "|" + trim(account.server) + "|" + path;
}

std::string broker_time_cache_path() {
  return QDir(config::data_dir())
      .filePath(QStringLiteral("local_meta/") + QString::fromLatin1(BROKER_TIME_CACHE_FILE))
      .toStdString();
}

Json load_cached_time_context(const BrokerTimeAccount& account, const Clock* clock) {
  const Json all = time_sync_cpp::read_cache_object(QString::fromStdString(broker_time_cache_path()));
  const auto entry = all.find(broker_time_cache_key(account));
  if (entry == all.end() || !entry->is_object()) return Json::object();
  const Json context = normalize_time_context(*entry, clock);
  if (context.empty()) return context;
  // The file is outside bytes: an offset no broker runs at would shift every
  // chart time by days.
  const qint64 offset = time_sync_cpp::int_field(context, "broker_utc_offset_sec").value_or(0);
  if (offset < BROKER_OFFSET_MIN_SEC || offset > BROKER_OFFSET_MAX_SEC) return Json::object();
  const qint64 generated = time_sync_cpp::int_field(context, "generated_at_utc_msc").value_or(0);
  const qint64 ttl_sec = time_sync_cpp::int_field(context, "ttl_sec").value_or(BROKER_TIME_CONTEXT_TTL_SEC);
  const qint64 now = time_sync_cpp::now_ms(clock);
  // A time-to-live that reaches back past the epoch never runs out (and its
  // milliseconds would not fit).
  if (generated > 0 && ttl_sec < now / 1000 && generated < now - ttl_sec * 1000) return Json::object();
  return context;
}

bool save_cached_time_context(const Json& context, const BrokerTimeAccount& account, const Clock* clock) {
  namespace t = time_sync_cpp;
  const Json normalized = normalize_time_context(context, clock);
  if (normalized.empty()) return false;
  const std::string key = broker_time_cache_key(account);
  const QString path = QString::fromStdString(broker_time_cache_path());
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  Json all = t::read_cache_object(path);
  if (const auto old = all.find(key); old != all.end() && old->is_object()) {
    const qint64 old_generated = t::int_field(*old, "generated_at_utc_msc").value_or(0);
    const qint64 new_generated = t::int_field(normalized, "generated_at_utc_msc").value_or(0);
    const bool same_offset =
        t::int_field(*old, "broker_utc_offset_sec") == t::int_field(normalized, "broker_utc_offset_sec");
    if (same_offset && new_generated - old_generated <= t::kRefreshAfterMs) return true;
  }
  all[key] = normalized;
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const std::string text = dump_pretty(all, 2, true);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace vantrel
