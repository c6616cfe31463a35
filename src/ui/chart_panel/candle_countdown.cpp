#include "ui/chart_panel/candle_countdown.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/clock.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"

namespace vantrel {
namespace candle_countdown {
namespace candle_countdown_cpp {

constexpr qint64 YEAR_2000_MS = 946'684'800'000;

qint64 round_ms(double value) {
  return static_cast<qint64>(std::llround(value));
}

qint64 epoch_from_number(double number) {
  if (!std::isfinite(number) || number <= 0) return 0;
  if (number > 10'000'000'000'000.0) return round_ms(number / 1000.0);
  if (number > 10'000'000'000.0) return round_ms(number);
  return round_ms(number * 1000.0);
}

const Json* find(const Json& object, const char* key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

// A clock payload's own bar open, read from the first time key it carries.
qint64 payload_open_ms(const Json& payload);

bool non_empty_non_zero(const Json* value) {
  if (!value || value->is_null()) return false;
  if (value->is_string()) return !trim(value->get<std::string>()).empty();
  if (value->is_number()) return value->get<double>() != 0.0;
  return truthy(*value);
}

}  // namespace candle_countdown_cpp

qint64 timeframe_seconds(std::string_view timeframe) {
  std::string code = to_upper(trim(timeframe));
  if (code.empty()) code = "M1";
  if (const TimeframeSpec* spec = find_timeframe(code)) return spec->minutes * 60;
  if (code.size() < 2) return 0;
  const std::string digits = code.substr(1);
  if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const qint64 n = std::stoll(digits.substr(0, 12));
  switch (code[0]) {
    case 'M':
      return n * 60;
    case 'H':
      return n * 3600;
    case 'D':
      return n * 86400;
    case 'W':
      return n * 604800;
    default:
      return 0;
  }
}

qint64 coerce_epoch_ms(const Json& value) {
  if (value.is_null() || value.is_boolean()) return 0;
  if (value.is_number()) return candle_countdown_cpp::epoch_from_number(value.get<double>());
  if (!value.is_string()) return 0;
  const std::string text = trim(value.get<std::string>());
  if (text.empty()) return 0;
  if (const auto number = to_number(std::string_view(text)); number && *number > 0) {
    return candle_countdown_cpp::epoch_from_number(*number);
  }
  QDateTime when = QDateTime::fromString(to_qstring(text), Qt::ISODateWithMs);
  if (!when.isValid()) return 0;
  if (when.timeSpec() == Qt::LocalTime) when.setTimeSpec(Qt::UTC);  // a time without zone is UTC
  return candle_countdown_cpp::epoch_from_number(static_cast<double>(when.toMSecsSinceEpoch()));
}

qint64 candle_countdown_cpp::payload_open_ms(const Json& payload) {
  for (const char* key :
       {"time_ms", "open_time_ms", "t_ms", "time", "t", "open_time", "bar_time_utc_sec", "open_time_utc"}) {
    if (const Json* v = find(payload, key)) {
      if (const qint64 ms = coerce_epoch_ms(*v); ms > 0) return ms;
    }
  }
  return 0;
}

qint64 bar_open_ms(const Bar& bar) {
  using candle_countdown_cpp::epoch_from_number;
  if (const qint64 ms = epoch_from_number(static_cast<double>(bar.time)); ms > 0) return ms;
  return epoch_from_number(static_cast<double>(bar.open_time_utc));
}

qint64 bar_close_ms(const Bar& bar, qint64 open_ms, qint64 period_ms) {
  const qint64 close = candle_countdown_cpp::epoch_from_number(static_cast<double>(bar.close_time_utc));
  if (close > open_ms) return close;
  return open_ms > 0 && period_ms > 0 ? open_ms + period_ms : 0;
}

bool bar_is_closed(const Bar& bar) {
  return bar.confirmed;
}

std::string format_remaining(qint64 remaining_ms, bool with_hours, bool with_millis) {
  remaining_ms = std::max<qint64>(0, remaining_ms);
  const qint64 total_s = remaining_ms / 1000, millis = remaining_ms % 1000;
  char buffer[64];
  if (with_hours) {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld:%02lld", static_cast<long long>(total_s / 3600),
                  static_cast<long long>(total_s / 60 % 60), static_cast<long long>(total_s % 60));
  } else {
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(total_s / 60),
                  static_cast<long long>(total_s % 60));
  }
  std::string text = buffer;
  if (with_millis) {
    std::snprintf(buffer, sizeof buffer, ".%03lld", static_cast<long long>(millis));
    text += buffer;
  }
  return text;
}

int refresh_delay_ms(qint64 monotonic_ms) {
  qint64 delay = 100 - (monotonic_ms % 100);
  if (delay <= 5) delay += 100;
  return static_cast<int>(std::max<qint64>(30, delay));
}

qint64 clamp_display_sync_ms(qint64 value, qint64 period_ms) {
  if (period_ms <= 0) return 0;
  const qint64 cap = std::min<qint64>(10'000, std::max<qint64>(1'000, period_ms / 4));
  return std::min(std::max<qint64>(0, value), cap);
}

}  // namespace candle_countdown

qint64 CandleCloseCountdown::wall_ms() const {
  return clock_.wall_ms();
}
qint64 CandleCloseCountdown::mono_ms() const {
  return clock_.monotonic_ms();
}

qint64 CandleCloseCountdown::remember_trusted_now(qint64 epoch_ms, qint64 mono_ms) {
  if (epoch_ms <= candle_countdown::candle_countdown_cpp::YEAR_2000_MS || mono_ms <= 0) return 0;
  trusted_now_ms_ = epoch_ms;
  trusted_now_mono_ms_ = mono_ms;
  return epoch_ms;
}

std::optional<int> CandleCloseCountdown::broker_offset_for(const Json& payload) {
  using candle_countdown::candle_countdown_cpp::find;
  if (const Json* given = find(payload, "broker_offset_minutes"); given && !given->is_null()) {
    if (const auto minutes = to_whole_int(*given)) {
      broker_offset_minutes_ = static_cast<int>(*minutes);
      return broker_offset_minutes_;
    }
  }
  const qint64 open = candle_countdown::candle_countdown_cpp::payload_open_ms(payload);
  if (const Json* broker_open = find(payload, "broker_open_ts"); broker_open && open > 0) {
    const qint64 broker_ms = candle_countdown::coerce_epoch_ms(*broker_open);
    if (broker_ms > 0) {
      const auto minutes = static_cast<qint64>(std::llround((broker_ms - open) / 60000.0));
      if (std::llabs(minutes) <= 10'080) {
        broker_offset_minutes_ = static_cast<int>(minutes);
        return broker_offset_minutes_;
      }
    }
  }
  return broker_offset_minutes_;
}

qint64 CandleCloseCountdown::trusted_now_from_payload(const Json& payload, qint64 mono_ms) {
  using candle_countdown::candle_countdown_cpp::find;
  for (const char* key : {"utc_time_msc", "utc_time_ms", "server_utc_time_ms", "server_time_ms", "utc_time",
                          "server_utc_time", "tick_time_us", "tick_time_msc", "tick_time_ms"}) {
    if (const Json* v = find(payload, key)) {
      if (const qint64 ms = candle_countdown::coerce_epoch_ms(*v); ms > 0)
        return remember_trusted_now(ms, mono_ms);
    }
  }
  qint64 broker = 0;
  for (const char* key : {"broker_time_msc", "broker_time_ms", "broker_time"}) {
    if (const Json* v = find(payload, key)) {
      if (const qint64 ms = candle_countdown::coerce_epoch_ms(*v); ms > 0) {
        broker = ms;
        break;
      }
    }
  }
  if (broker <= 0) return 0;
  const auto offset = broker_offset_for(payload);
  if (!offset) return 0;
  qint64 utc = broker - static_cast<qint64>(*offset) * 60'000;
  const qint64 open = candle_countdown::candle_countdown_cpp::payload_open_ms(payload);
  if (open > 0 && std::llabs(broker - open) < std::llabs(utc - open)) utc = broker;
  return remember_trusted_now(utc, mono_ms);
}

qint64 CandleCloseCountdown::trusted_now_ms(const Json* payload, qint64 mono_ms) {
  if (payload && !has_trusted_clock()) {
    if (const qint64 ms = trusted_now_from_payload(*payload, mono_ms); ms > 0) return ms;
  }
  if (has_trusted_clock() && mono_ms >= trusted_now_mono_ms_)
    return trusted_now_ms_ + (mono_ms - trusted_now_mono_ms_);
  return 0;
}

qint64 CandleCloseCountdown::display_sync_ms(qint64 mono_ms) const {
  if (sync_duration_ms_ <= 0 || sync_start_mono_ms_ <= 0) return sync_target_ms_;
  const qint64 elapsed = mono_ms - sync_start_mono_ms_;
  if (elapsed >= sync_duration_ms_) return sync_target_ms_;
  const double share =
      static_cast<double>(std::max<qint64>(0, elapsed)) / static_cast<double>(sync_duration_ms_);
  return static_cast<qint64>(std::llround(sync_start_ms_ + (sync_target_ms_ - sync_start_ms_) * share));
}

qint64 CandleCloseCountdown::anchored_now_ms(qint64 mono_ms) {
  if (const qint64 trusted = trusted_now_ms(nullptr, mono_ms); trusted > 0) return trusted;
  if (recv_wall_ms_ > 0 && recv_mono_ms_ > 0 && mono_ms >= recv_mono_ms_)
    return recv_wall_ms_ + (mono_ms - recv_mono_ms_);
  return wall_ms();
}

qint64 CandleCloseCountdown::display_now_ms(qint64 mono_ms) {
  qint64 now = anchored_now_ms(mono_ms) - std::max<qint64>(0, display_sync_ms(mono_ms));
  if (open_ms_ > 0) now = std::max(now, open_ms_);
  return now;
}

bool CandleCloseCountdown::anchor_from_bar(const Bar& bar, qint64 period_s) {
  const qint64 period = period_s * 1000;
  const qint64 open = candle_countdown::bar_open_ms(bar);
  const qint64 close = candle_countdown::bar_close_ms(bar, open, period);
  if (open <= 0 || close <= open || period <= 0) return false;

  const qint64 recv_mono = mono_ms();
  qint64 recv_epoch = trusted_now_ms(nullptr, recv_mono);
  if (recv_epoch <= 0) recv_epoch = wall_ms();
  const bool trusted = has_trusted_clock();

  if (open_ms_ > 0 && open < open_ms_) return true;
  if (open == open_ms_ && !predicted_) return true;

  const qint64 lag = recv_epoch - open;
  sync_start_ms_ = display_sync_ms(recv_mono);
  sync_target_ms_ = trusted ? 0 : candle_countdown::clamp_display_sync_ms(lag, period);
  sync_start_mono_ms_ = recv_mono;
  sync_duration_ms_ = period;
  open_ms_ = open;
  close_ms_ = close;
  period_ms_ = period;
  recv_wall_ms_ = recv_epoch;
  recv_mono_ms_ = recv_mono;
  predicted_ = false;
  return true;
}

bool CandleCloseCountdown::update_clock(const Json& payload) {
  using candle_countdown::candle_countdown_cpp::find;
  using candle_countdown::candle_countdown_cpp::non_empty_non_zero;
  if (!payload.is_object()) return false;
  if (has_trusted_clock() && has_anchor()) return false;
  if (find(payload, "utc_time")) {
    bool other = false;
    for (const char* key : {"broker_time_msc", "broker_time_ms", "utc_time_msc", "utc_time_ms",
                            "tick_time_us", "tick_time_msc", "updated_at"}) {
      other = other || non_empty_non_zero(find(payload, key));
    }
    if (!other) return false;
  }
  if (trusted_now_from_payload(payload, mono_ms()) <= 0) return false;
  return has_anchor();
}

std::optional<CandleCloseCountdown::Reading> CandleCloseCountdown::read() {
  if (close_ms_ <= 0 || period_ms_ <= 0) return std::nullopt;
  const qint64 now = display_now_ms(mono_ms());
  if (now >= close_ms_) {
    const qint64 n = std::max<qint64>(1, (now - close_ms_) / period_ms_ + 1);
    open_ms_ += n * period_ms_;
    close_ms_ += n * period_ms_;
    predicted_ = true;
  }
  qint64 remaining = std::max<qint64>(0, close_ms_ - now);
  if (remaining >= period_ms_) remaining = period_ms_ - 1;
  const bool hours = period_ms_ >= 3'600'000;
  return Reading{"Close: " + candle_countdown::format_remaining(remaining, hours, true),
                 candle_countdown::format_remaining(remaining, hours, false)};
}

void CandleCloseCountdown::clear() {
  open_ms_ = close_ms_ = period_ms_ = 0;
  recv_wall_ms_ = recv_mono_ms_ = 0;
  predicted_ = false;
  sync_start_ms_ = sync_target_ms_ = sync_start_mono_ms_ = sync_duration_ms_ = 0;
}

}  // namespace vantrel
