#include "domain/bar_json.h"

#include <QDateTime>
#include <QString>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/value_rules.h"

namespace vantrel {
namespace bar_json_cpp {

std::optional<qint64> truncated(double value) {
  if (!std::isfinite(value)) return std::nullopt;
  const double t = std::trunc(value);
  if (t >= 9.2233720368547758e18 || t < -9.2233720368547758e18) return std::nullopt;
  return static_cast<qint64>(t);
}

std::optional<qint64> integer_text(std::string_view text) {
  const std::string t = trim(text);
  if (t.empty()) return std::nullopt;
  errno = 0;
  char* end = nullptr;
  const long long n = std::strtoll(t.c_str(), &end, 10);
  if (end != t.c_str() + t.size() || errno != 0) return std::nullopt;
  return static_cast<qint64>(n);
}

qint64 floor_div_1000(qint64 ms) {
  return ms / 1000 - (ms % 1000 < 0 ? 1 : 0);
}

}  // namespace bar_json_cpp

std::optional<qint64> parse_iso_epoch_milliseconds(std::string_view text) {
  QString s = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).trimmed();
  if (s.isEmpty()) return std::nullopt;
  // "2024-03-15 10:00:00" is as common as the T form.
  if (s.size() > 10 && s.at(10) == QLatin1Char(' ')) s[10] = QLatin1Char('T');
  QDateTime dt = QDateTime::fromString(s, Qt::ISODateWithMs);
  if (!dt.isValid()) dt = QDateTime::fromString(s, Qt::ISODate);
  if (!dt.isValid()) return std::nullopt;
  // A time without a zone is a server time, and servers speak UTC.
  if (dt.timeSpec() == Qt::LocalTime) dt.setTimeSpec(Qt::UTC);
  return dt.toMSecsSinceEpoch();
}

std::optional<qint64> parse_iso_epoch_seconds(std::string_view text) {
  const std::optional<qint64> ms = parse_iso_epoch_milliseconds(text);
  if (!ms) return std::nullopt;
  return bar_json_cpp::floor_div_1000(*ms);
}

qint64 coerce_epoch_seconds(const Json& value, qint64 fallback) {
  std::optional<qint64> whole;
  switch (value.type()) {
    case Json::value_t::number_integer:
      whole = value.get<qint64>();
      break;
    case Json::value_t::number_unsigned: {
      const auto u = value.get<unsigned long long>();
      if (u <= static_cast<unsigned long long>(std::numeric_limits<qint64>::max()))
        whole = static_cast<qint64>(u);
      break;
    }
    case Json::value_t::number_float:
      whole = bar_json_cpp::truncated(value.get<double>());
      break;
    case Json::value_t::string: {
      const std::string t = trim(value.get_ref<const std::string&>());
      if (t.empty()) return fallback;
      if (auto n = bar_json_cpp::integer_text(t)) {
        whole = n;
      } else if (auto d = to_number(std::string_view(t))) {
        whole = bar_json_cpp::truncated(*d);
      } else if (auto iso = parse_iso_epoch_seconds(t)) {
        return *iso != 0 ? *iso : fallback;
      }
      break;
    }
    default:
      break;
  }
  if (!whole || *whole == 0) return fallback;
  return epoch_seconds_from_number(*whole);
}

std::optional<qint64> whole_number(const Json& value) {
  switch (value.type()) {
    case Json::value_t::number_integer:
      return value.get<qint64>();
    case Json::value_t::number_unsigned: {
      const auto u = value.get<unsigned long long>();
      if (u > static_cast<unsigned long long>(std::numeric_limits<qint64>::max())) return std::nullopt;
      return static_cast<qint64>(u);
    }
    case Json::value_t::number_float:
      return bar_json_cpp::truncated(value.get<double>());
    case Json::value_t::string:
      return bar_json_cpp::integer_text(value.get_ref<const std::string&>());
    default:
      return std::nullopt;
  }
}

std::optional<qint64> offset_seconds_from_payload(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  for (const char* key : {"utc_offset_sec", "utc_offset", "broker_offset_minutes"}) {
    auto it = record.find(key);
    if (it == record.end() || it->is_null()) continue;
    std::optional<qint64> n;
    if (it->is_string() && trim(it->get_ref<const std::string&>()).empty()) {
      n = 0;
    } else if (!it->is_boolean()) {
      n = whole_number(*it);
    }
    if (!n) return std::nullopt;
    return *n >= -720 && *n <= 720 ? *n * 60 : *n;
  }
  return std::nullopt;
}

std::optional<Bar> bar_from_json(const Json& record) {
  if (!record.is_object()) return std::nullopt;
  Bar bar;
  const auto member = [&](const char* key) -> const Json* {
    auto it = record.find(key);
    return it == record.end() ? nullptr : &*it;
  };
  if (const Json* v = member("time")) bar.time = whole_number(*v).value_or(0);
  if (const Json* v = member("broker_open_ts")) bar.broker_open_ts = coerce_epoch_seconds(*v, 0);
  if (const Json* v = member("open_time_utc")) bar.open_time_utc = coerce_epoch_seconds(*v, 0);
  if (const Json* v = member("close_time_utc")) bar.close_time_utc = coerce_epoch_seconds(*v, 0);
  if (const Json* v = member("broker_open_time"); v && !v->is_null())
    bar.broker_open_time = trim(to_text(*v));
  if (const Json* v = member("open")) bar.open = to_finite(*v).value_or(0.0);
  if (const Json* v = member("high")) bar.high = to_finite(*v).value_or(0.0);
  if (const Json* v = member("low")) bar.low = to_finite(*v).value_or(0.0);
  if (const Json* v = member("close")) bar.close = to_finite(*v).value_or(0.0);
  if (const Json* v = member("volume"); v && !v->is_null()) bar.volume = to_finite(*v);
  if (const Json* v = member("confirmed")) bar.confirmed = truthy(*v);
  if (const Json* v = member("source"); v && !v->is_null()) bar.source = trim(to_text(*v));
  bar.utc_offset_sec = offset_seconds_from_payload(record);
  return bar;
}

std::vector<Bar> bars_from_json(const Json& records) {
  std::vector<Bar> out;
  if (!records.is_array()) return out;
  out.reserve(records.size());
  for (const Json& item : records) {
    if (auto bar = bar_from_json(item)) out.push_back(std::move(*bar));
  }
  return out;
}

Json bar_to_json(const Bar& bar) {
  Json j = Json::object();
  j["time"] = bar.time;
  j["broker_open_ts"] = bar.broker_open_ts;
  j["open_time_utc"] = bar.open_time_utc;
  j["close_time_utc"] = bar.close_time_utc;
  j["broker_open_time"] = bar.broker_open_time.str();
  j["open"] = bar.open;
  j["high"] = bar.high;
  j["low"] = bar.low;
  j["close"] = bar.close;
  j["volume"] = bar.volume ? Json(*bar.volume) : Json(nullptr);
  j["confirmed"] = bar.confirmed;
  j["source"] = bar.source.str();
  if (bar.utc_offset_sec) j["utc_offset_sec"] = *bar.utc_offset_sec;
  return j;
}

Json bars_to_json(const std::vector<Bar>& bars) {
  Json out = Json::array();
  for (const Bar& bar : bars) out.push_back(bar_to_json(bar));
  return out;
}

Json current_bar_to_json(const CurrentBar& bar) {
  Json j = Json::object();
  j["time"] = bar.time;
  j["open"] = bar.open;
  j["high"] = bar.high;
  j["low"] = bar.low;
  j["close"] = bar.close;
  j["volume"] = bar.volume;
  j["bid"] = bar.bid;
  j["ask"] = bar.ask;
  return j;
}

}  // namespace vantrel
