#include "application/trading_runtime/gateway_monitor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "application/trading_runtime/gateway_errors.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "infrastructure/storage/stored_secret.h"
#include "storage/sqlite_store.h"

namespace vantrel {

namespace gateway_monitor_cpp {

constexpr const char* TOKEN_FIELD = "reconnect_token";
constexpr const char* PROTECTED_TOKEN_FIELD = "reconnect_token_protected";
constexpr const char* PROTECTION_TAG_FIELD = "reconnect_token_protection";

bool is_true(const Json& value) {
  return value.is_boolean() && value.get<bool>();
}

std::string text(const Json& value) {
  return value.is_null() ? std::string() : trim(to_text(value));
}

std::string session_word(const Json& status) {
  return to_lower(text(json_member(status, "session")));
}

Json dead_status() {
  return Json{{"stream_line", "BK"}, {"command_line", "BK"}, {"session", "Dead"}};
}

// "Dead" when the server declared the session dead, else "Disconnected".
void set_recovery_session_word(Json& status) {
  const bool dead = is_true(json_member(status, "server_session_dead")) ||
                    (is_true(json_member(status, "session_authoritative")) && session_word(status) == "dead");
  status["session"] = dead ? "Dead" : "Disconnected";
}

void drop_note(Json& status) {
  status.erase("session_note");
  status.erase("session_detail");
}

std::string try_note(int attempt) {
  return "Try{" + std::to_string(std::min(attempt, BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS)) +
         "} - Connecting ...";
}

std::string two_digits(long long value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%02lld", value);
  return buffer;
}

}  // namespace gateway_monitor_cpp

using namespace gateway_monitor_cpp;

std::string _broker_offset_text_from_context(const Json& context) {
  const Json& offset = json_member(context, "broker_utc_offset_sec");
  if (offset.is_null()) return "missing";
  const auto seconds = to_whole_int(offset);
  if (!seconds || offset.is_boolean()) return "missing";
  const long long minutes = static_cast<long long>(round_half_even(static_cast<double>(*seconds) / 60.0));
  const long long magnitude = std::llabs(minutes);
  return std::string("UTC") + (minutes >= 0 ? "+" : "-") + two_digits(magnitude / 60) + ":" +
         two_digits(magnitude % 60);
}

std::string _broker_clock_text_from_context(const Json& context, std::string_view key) {
  if (!context.is_object()) return "-";
  const std::string base(key);
  Json value = json_member(context, (base + "_msc").c_str());
  if (value.is_null()) value = json_member(context, base.c_str());
  if (value.is_boolean()) return "-";
  const auto number = to_finite(value);
  if (!number || *number >= 9.2e18) return "-";
  long long seconds = static_cast<long long>(std::trunc(*number));
  if (seconds <= 0) return "-";
  if (seconds > 9999999999LL) seconds /= 1000;
  const long long of_day = seconds % 86400;
  return two_digits(of_day / 3600) + ":" + two_digits((of_day / 60) % 60) + ":" + two_digits(of_day % 60);
}

bool _broker_gateway_status_is_active(const Json& status) {
  if (!is_true(json_member(status, "connected"))) return false;
  const std::string word = session_word(status);
  return word == "live" || word == "ready" || word == "warming up";
}

bool _broker_gateway_status_is_trade_ready(const Json& status) {
  if (is_true(json_member(status, "trade_ready")) || is_true(json_member(status, "warmup_ready"))) return true;
  const Json& missing = json_member(status, "warmup_missing");
  const bool none_missing = !missing.is_array() || missing.empty();
  return is_true(json_member(status, "connected")) && session_word(status) == "ready" && none_missing;
}

Json broker_gateway_status_read_failure(std::string_view error) {
  return Json{{"connected", false},
              {"stream_line", "BK"},
              {"command_line", "BK"},
              {"session", "Disconnected"},
              {"error", std::string(error)}};
}

Json broker_gateway_monitor_values(const Json& status_in, const Json& fallback_time_context, bool visible) {
  const Json status = status_in.is_object() ? status_in : Json::object();
  auto line = [&](const char* key) {
    std::string value = to_upper(text(json_member(status, key)));
    return value.empty() ? std::string("BK") : value;
  };
  Json values = Json::object();
  values["stream_line"] = line("stream_line");
  values["command_line"] = line("command_line");
  std::string session = text(json_member(status, "session"));
  if (session.empty()) session = "Dead";
  values["session"] = session;

  std::string note = text(json_member(status, "session_note"));
  if (note.empty()) note = text(json_member(status, "session_detail"));
  const std::string word = to_lower(session);
  if (note.empty() && (word == "warmup" || word == "warming" || word == "warming up")) {
    std::string missing;
    const Json& list = json_member(status, "warmup_missing");
    if (list.is_array()) {
      int taken = 0;
      for (const Json& item : list) {
        if (taken++ == 3) break;
        if (!missing.empty()) missing += ", ";
        missing += to_text(item);
      }
    }
    note = missing.empty() ? "Preparing trade line" : "Preparing: " + missing;
  }
  bool danger = is_true(json_member(status, "session_danger")) || is_true(json_member(status, "session_dead_final"));

  for (const char* key :
       {"stream_event_delay_ms", "stream_event_count", "stream_event_pulse", "position_event_delay_ms",
        "position_event_count", "position_event_pulse", "snapshot_count", "snapshot_pulse", "common_pulse",
        "command_api_ack_delay_ms", "command_api_ack_count", "command_api_ack_pulse",
        "command_first_response_delay_ms", "command_first_response_count", "command_first_response_pulse"})
    values[key] = json_member(status, key);
  auto either = [&](const char* key, const char* fallback) {
    return status.contains(key) ? status[key] : json_member(status, fallback);
  };
  values["snap_delay_ms"] = either("snap_delay_ms", "snapshot_delay_ms");
  values["common_delay_ms"] = either("common_delay_ms", "common_snapshot_delay_ms");
  values["common_count"] = either("common_count", "common_snapshot_count");

  Json context = json_member(status, "broker_time_context");
  if (!context.is_object())
    context = fallback_time_context.is_object() ? fallback_time_context : Json::object();
  values["broker_offset_text"] = _broker_offset_text_from_context(context);
  values["broker_time_text"] = _broker_clock_text_from_context(context, "broker_time");
  values["broker_utc_text"] = _broker_clock_text_from_context(context, "utc_time");
  const Json& valid = json_member(context, "valid");
  values["broker_time_missing"] =
      !(!(valid.is_boolean() && !valid.get<bool>()) && !json_member(context, "broker_utc_offset_sec").is_null());

  std::string error;
  for (const char* key : {"error_message", "error", "stream_error", "command_error"}) {
    error = text(json_member(status, key));
    if (!error.empty()) break;
  }
  if (!error.empty() && _broker_time_error_is_transient(Json(error))) {
    error.clear();
    danger = false;
    if (note.empty()) note = "Syncing broker time";
  }
  values["session_note"] = note;
  values["session_danger"] = danger;
  values["error_message"] = error;
  values["visible"] = visible;
  return values;
}

// ---- reconnect state

BrokerGatewayReconnectState::BrokerGatewayReconnectState(const Clock& clock, Hooks hooks)
    : clock_(clock), hooks_(std::move(hooks)) {}

BrokerGatewayReconnectState::Snapshot BrokerGatewayReconnectState::snapshot() const {
  std::lock_guard lock(mu_);
  return state_;
}

Json BrokerGatewayReconnectState::recovery_status_locked(const Json& status_in) const {
  Json status = status_in.is_object() ? status_in : Json::object();
  set_recovery_session_word(status);
  if (state_.exhausted) {
    status["session_danger"] = true;
    drop_note(status);
  } else if (state_.attempt > 0) {
    status["session_note"] = try_note(state_.attempt);
  }
  return status;
}

Json BrokerGatewayReconnectState::recovery_monitor_status(const Json& status) const {
  std::lock_guard lock(mu_);
  return recovery_status_locked(status);
}

void BrokerGatewayReconnectState::reset() {
  std::lock_guard lock(mu_);
  state_.attempt = 0;
  state_.exhausted = false;
  state_.next_ms = 0;
  ++state_.token;
}

qint64 BrokerGatewayReconnectState::advance_token() {
  std::lock_guard lock(mu_);
  return ++state_.token;
}

void BrokerGatewayReconnectState::set_attempt(int attempt) {
  std::lock_guard lock(mu_);
  state_.attempt = std::max(0, attempt);
  state_.next_ms = 0;
}

void BrokerGatewayReconnectState::reconnect_failed(std::string_view error, int attempt, bool silent_retry,
                                                   const Json& status_in,
                                                   std::optional<qint64> next_delay_ms) {
  Json status;
  qint64 delay = -1;
  {
    std::lock_guard lock(mu_);
    const qint64 now = clock_.wall_ms();
    state_.last_error = std::string(error);
    status = status_in.is_object() ? status_in : dead_status();
    set_recovery_session_word(status);
    const auto delay_or = [&](qint64 fallback) {
      return next_delay_ms ? std::max<qint64>(0, *next_delay_ms) : fallback;
    };
    if (silent_retry) {
      state_.exhausted = true;
      state_.next_ms = now + delay_or(BROKER_GATEWAY_RECOVERY_SILENT_DELAY_MS);
      return;
    }
    const int number = attempt != 0 ? attempt : state_.attempt;
    if (number >= BROKER_GATEWAY_RECOVERY_FAST_ATTEMPTS) {
      status["session_danger"] = true;
      drop_note(status);
      state_.exhausted = true;
      state_.next_ms = now + delay_or(BROKER_GATEWAY_RECOVERY_SILENT_DELAY_MS);
    } else {
      if (number > 0) status["session_note"] = try_note(number);
      state_.next_ms = now + delay_or(BROKER_GATEWAY_RECOVERY_FAST_DELAY_MS);
    }
    delay = std::max<qint64>(0, state_.next_ms - now);
  }
  if (hooks_.show_monitor) (void)capture("broker gateway monitor", [&] { hooks_.show_monitor(status); });
  if (delay >= 0 && hooks_.schedule_poll)
    (void)capture("broker gateway retry", [&] { hooks_.schedule_poll(delay); });
}

void BrokerGatewayReconnectState::reset_auth_reject(long long account_id) {
  std::lock_guard lock(mu_);
  if (account_id > 0 && state_.auth_reject_account_id > 0 && account_id != state_.auth_reject_account_id)
    return;
  state_.auth_reject_account_id = 0;
  state_.auth_reject_count = 0;
  state_.auth_reject_blocked = false;
  state_.auth_reject_blocked_at = 0.0;
  state_.auth_reject_last_error.clear();
}

Json BrokerGatewayReconnectState::block_locked(long long account_id, std::string_view error,
                                               const Json& status_in) {
  state_.auth_reject_account_id = account_id;
  state_.auth_reject_blocked = true;
  state_.auth_reject_blocked_at = static_cast<double>(clock_.wall_ms()) / 1000.0;
  state_.auth_reject_last_error = std::string(error);
  state_.exhausted = true;
  state_.next_ms = 0;
  Json status = status_in.is_object() ? status_in : dead_status();
  status["session"] = "Dead";
  status["session_danger"] = true;
  status["session_note"] = _broker_gateway_user_auth_reject_message(error);
  return status;
}

void BrokerGatewayReconnectState::block_auto_reconnect(long long account_id, std::string_view error,
                                                       const Json& status) {
  Json shown;
  {
    std::lock_guard lock(mu_);
    shown = block_locked(account_id, error, status);
  }
  if (hooks_.show_monitor) (void)capture("broker gateway monitor", [&] { hooks_.show_monitor(shown); });
}

bool BrokerGatewayReconnectState::record_auth_rejected(long long account_id, std::string_view error,
                                                       const Json& status) {
  Json shown;
  {
    std::lock_guard lock(mu_);
    if (_broker_gateway_error_is_credentials_required(error)) {
      state_.auth_reject_count = BROKER_GATEWAY_AUTH_REJECT_FAST_ATTEMPTS;
      shown = block_locked(account_id, error, status);
    } else {
      state_.auth_reject_count = state_.auth_reject_account_id == account_id && state_.auth_reject_count > 0
                                     ? state_.auth_reject_count + 1
                                     : 1;
      state_.auth_reject_account_id = account_id;
      state_.auth_reject_last_error = std::string(error);
      if (state_.auth_reject_count < BROKER_GATEWAY_AUTH_REJECT_FAST_ATTEMPTS) return false;
      shown = block_locked(account_id, error, status);
    }
  }
  if (hooks_.show_monitor) (void)capture("broker gateway monitor", [&] { hooks_.show_monitor(shown); });
  return true;
}

bool BrokerGatewayReconnectState::auth_reconnect_blocked(long long account_id) {
  if (account_id <= 0) return false;
  double blocked_at = 0.0;
  {
    std::lock_guard lock(mu_);
    if (!state_.auth_reject_blocked || state_.auth_reject_account_id != account_id) return false;
    blocked_at = state_.auth_reject_blocked_at;
  }
  double checked = 0.0;
  if (hooks_.last_checked_at) {
    auto read = capture("broker account check time", [&] { return hooks_.last_checked_at(account_id); });
    checked = read.ok ? read.data : 0.0;
  }
  if (checked > blocked_at) {
    reset_auth_reject(account_id);
    return false;
  }
  // Asked at every poll: the block and its monitor are shown again, but
  // blocked-at stays, so a later Test/Add can still lift it.
  Json shown;
  {
    std::lock_guard lock(mu_);
    if (!state_.auth_reject_blocked || state_.auth_reject_account_id != account_id) return false;
    std::string error = state_.auth_reject_last_error;
    if (error.empty()) error = BROKER_GATEWAY_AUTH_REJECT_PREFIX;
    const double kept = state_.auth_reject_blocked_at;
    shown = block_locked(account_id, error, Json());
    state_.auth_reject_blocked_at = kept;
  }
  if (hooks_.show_monitor) (void)capture("broker gateway monitor", [&] { hooks_.show_monitor(shown); });
  return true;
}

// ---- the reconnect record

std::string _broker_gateway_reconnect_state_key(long long account_id) {
  return BROKER_GATEWAY_RECONNECT_STATE_PREFIX + std::to_string(account_id);
}

namespace gateway_monitor_cpp {

// The record as stored: the token moved into its protected field.
std::optional<Json> protected_record(Json record) {
  const std::string token = text(json_member(record, TOKEN_FIELD));
  record.erase(TOKEN_FIELD);
  if (token.empty()) return record;
  const ProtectedSecret secret = _protect_broker_secret(token);
  if (secret.blob.empty()) return std::nullopt;
  record[PROTECTED_TOKEN_FIELD] = secret.blob;
  record[PROTECTION_TAG_FIELD] = secret.tag;
  return record;
}

bool write_record(CandleStore& store, long long account_id, const Json& record) {
  const auto stored = protected_record(record);
  if (!stored) return false;
  return store.set_state(_broker_gateway_reconnect_state_key(account_id), dump_compact(*stored));
}

}  // namespace gateway_monitor_cpp

Json load_broker_gateway_reconnect_state(CandleStore& store, long long account_id) {
  auto read = capture("broker gateway reconnect record", [&]() -> Json {
    const std::string stored = store.get_state(_broker_gateway_reconnect_state_key(account_id));
    if (trim(stored).empty()) return Json::object();
    const auto parsed = parse_json(stored);
    if (!parsed || !parsed->is_object()) return Json::object();
    Json record = *parsed;
    if (record.contains(PROTECTED_TOKEN_FIELD)) {
      const std::string blob = text(record[PROTECTED_TOKEN_FIELD]);
      const std::string tag = text(json_member(record, PROTECTION_TAG_FIELD));
      record.erase(PROTECTED_TOKEN_FIELD);
      record.erase(PROTECTION_TAG_FIELD);
      const std::string token = _unprotect_broker_secret(blob, tag);
      if (!token.empty()) record[TOKEN_FIELD] = token;
    } else if (!text(json_member(record, TOKEN_FIELD)).empty()) {
      // An older record kept the token in the clear: use it, store it protected.
      (void)write_record(store, account_id, record);
    }
    return record;
  });
  return read.ok ? read.data : Json::object();
}

bool remember_broker_gateway_reconnect_state(CandleStore& store, long long account_id, const Json& metadata,
                                             qint64 now_ms) {
  auto written = capture("broker gateway reconnect record", [&]() -> bool {
    if (!metadata.is_object()) return false;
    if (text(json_member(metadata, TOKEN_FIELD)).empty() || text(json_member(metadata, "session_epoch")).empty())
      return false;
    Json record = metadata;
    record["account_id"] = account_id;
    record["saved_at_ms"] = now_ms;
    return write_record(store, account_id, record);
  });
  return written.ok && written.data;
}

bool clear_broker_gateway_reconnect_state(CandleStore& store, long long account_id) {
  auto cleared = capture("broker gateway reconnect record", [&] {
    return store.set_state(_broker_gateway_reconnect_state_key(account_id), "");
  });
  return cleared.ok && cleared.data;
}

}  // namespace vantrel
