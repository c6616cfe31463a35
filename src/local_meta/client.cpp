#include "local_meta/client.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/attempt.h"
#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "local_meta/account_fields.h"
#include "local_meta/activity_gate.h"
#include "local_meta/forensics.h"
#include "local_meta/trace.h"
#include "local_meta/ward_haven_bridge.h"
#include "platform/mt5_terminal.h"

namespace vantrel {

namespace local_meta_process {

std::recursive_timed_mutex& mt5_lock() {
  static std::recursive_timed_mutex lock;
  return lock;
}
std::optional<LocalMetaSignature>& current_signature() {
  static std::optional<LocalMetaSignature> signature;
  return signature;
}
std::recursive_mutex& symbol_cache_lock() {
  static std::recursive_mutex lock;
  return lock;
}
std::map<LocalMetaSignature, std::vector<std::string>>& symbol_names_cache() {
  static std::map<LocalMetaSignature, std::vector<std::string>> cache;
  return cache;
}
std::map<LocalMetaSignature, Json>& symbol_metadata_cache() {
  static std::map<LocalMetaSignature, Json> cache;
  return cache;
}

}  // namespace local_meta_process

namespace client_cpp {

bool placeholder_server(const std::string& server) {
  return local_meta_fields::placeholder_server(server);
}

bool decimal_digits(std::string_view text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Two decimal logins compare by value, so "012345" is the terminal's 12345;
// anything else compares as text.
bool same_login(const std::string& reported, const std::string& configured) {
  if (decimal_digits(reported) && decimal_digits(configured)) {
    const auto strip = [](const std::string& s) {
      const auto first = s.find_first_not_of('0');
      return first == std::string::npos ? std::string("0") : s.substr(first);
    };
    return strip(reported) == strip(configured);
  }
  return reported == configured;
}

std::string canonical_path(const std::string& path) {
  const QFileInfo info(QString::fromStdString(path));
  QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty()) return case_fold(trimmed(path));
  return case_fold(QDir::cleanPath(canonical).toStdString());
}

bool on_gui_thread() {
  const QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Held for the frame; finished (and the lock left) on every path.
class FrameLock {
 public:
  bool acquire() {
    auto& lock = local_meta_process::mt5_lock();
    if (on_gui_thread()) {
      held_ = lock.try_lock_for(std::chrono::milliseconds(LOCAL_META_GUI_LOCK_WAIT_MS));
    } else {
      lock.lock();
      held_ = true;
    }
    return held_;
  }
  ~FrameLock() {
    if (held_) local_meta_process::mt5_lock().unlock();
  }

 private:
  bool held_ = false;
};

}  // namespace client_cpp

std::tuple<bool, Json, std::string> as_tuple(const LocalMetaResult& result) {
  return {result.ok, result.data, result.error};
}

std::string _mt5_import_error_message(std::string_view detail, bool native_core_missing) {
  const std::string text = "(" + trimmed(detail) + ")";
  if (native_core_missing)
    return "The MetaTrader5 native runtime is missing or was quarantined by security software. Open Windows "
           "Security > Virus & threat protection > Protection history, restore/allow the Vantrel MetaTrader5 "
           "file if it was quarantined, then run the Vantrel 0.3.8 Full Setup again. Do not disable "
           "antivirus "
           "protection. " +
           text;
  return "The MetaTrader5 integration runtime is not available. Run the official Vantrel 0.3.8 Full Setup to "
         "repair Darid-Izor support. " +
         text;
}

Json LocalMetaConnectionDiagnostics::as_json() const {
  return Json{
      {"stage", stage}, {"elapsed_ms", elapsed_ms}, {"mt5_last_error", mt5_last_error}, {"error", error}};
}

LocalMetaTerminalClient::LocalMetaTerminalClient(std::string_view terminal_path,
                                                 std::string_view account_number,
                                                 LocalMetaClientOptions options)
    : terminal_path_(local_meta_fields::unquoted(terminal_path)),
      account_number_(trimmed(account_number)),
      account_id_(positive_id(options.account_id).value_or(0)),
      server_name_(trimmed(options.server_name)),
      connection_timeout_ms_(normalized_connection_budget_ms(options.connection_timeout_ms)),
      runtime_epoch_(std::move(options.runtime_epoch)),
      clock_(options.clock ? options.clock : &system_clock()),
      mt5_(std::move(options.mt5_module)) {}

qint64 LocalMetaTerminalClient::normalized_connection_budget_ms(const Json& value) {
  const std::optional<long long> parsed = value.is_boolean() ? std::nullopt : to_whole_int(value);
  const qint64 budget = parsed && *parsed != 0 ? *parsed : _DEFAULT_CONNECTION_BUDGET_MS;
  return std::clamp<qint64>(budget, LOCAL_META_MIN_CONNECTION_BUDGET_MS, LOCAL_META_MAX_CONNECTION_BUDGET_MS);
}

std::optional<qint64> LocalMetaTerminalClient::_account_login_value() const {
  if (!client_cpp::decimal_digits(account_number_)) return std::nullopt;
  return positive_id(Json(account_number_));
}

std::string LocalMetaTerminalClient::_server_value() const {
  return client_cpp::placeholder_server(server_name_) ? std::string() : server_name_;
}

LocalMetaSignature LocalMetaTerminalClient::_cache_signature(const Json& account) const {
  std::string login = text_of(account, "login");
  std::string server = text_of(account, "server");
  if (login.empty()) login = account_number_;
  if (server.empty()) server = _server_value();
  return {client_cpp::canonical_path(terminal_path_), trimmed(login), case_fold(trimmed(server))};
}

LocalMetaSignature LocalMetaTerminalClient::expected_signature() const {
  return {client_cpp::canonical_path(terminal_path_), account_number_, case_fold(_server_value())};
}

std::string LocalMetaTerminalClient::_last_error_text(const Mt5TerminalLibrary& mt5) {
  // The text describes a failure already being reported; a library that
  // cannot say more gives its exception's text instead.
  auto text = attempt([&] {
    const Mt5LastError error = mt5.last_error();
    std::vector<std::string> parts;
    parts.push_back(std::to_string(error.code));
    if (!trimmed(error.description).empty()) parts.push_back(trimmed(error.description));
    std::string out;
    for (const auto& part : parts) out += (out.empty() ? "" : " ") + part;
    return out;
  });
  return text ? std::move(text.data) : std::move(text.error);
}

LocalMetaConnectionDiagnostics LocalMetaTerminalClient::last_connection_diagnostics() const {
  std::lock_guard<std::mutex> guard(diagnostics_lock_);
  return last_connection_diagnostics_;
}

void LocalMetaTerminalClient::clear_symbol_cache(const Json& account) {
  const LocalMetaSignature key = _cache_signature(account);
  {
    std::lock_guard<std::recursive_mutex> guard(local_meta_process::symbol_cache_lock());
    local_meta_process::symbol_names_cache().erase(key);
    local_meta_process::symbol_metadata_cache().erase(key);
  }
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  broker_symbol_names_by_key_.clear();
  broker_symbol_catalog_loaded_ = false;
  selected_symbols_.clear();
  tick_snapshot_cache_.clear();
}

void LocalMetaTerminalClient::forget_selection() {
  std::lock_guard<std::mutex> guard(symbol_memory_lock_);
  selected_symbols_.clear();
  tick_snapshot_cache_.clear();
}

void LocalMetaTerminalClient::trace(std::string_view event, Json fields) const {
  Json record = {{"account_id", account_id_}};
  record.update(fields);
  local_meta_trace(event, record);
}

void LocalMetaTerminalClient::set_diagnostics(const std::string& stage, qint64 start_ms,
                                              const std::string& last_error, const std::string& error) {
  std::lock_guard<std::mutex> guard(diagnostics_lock_);
  last_connection_diagnostics_ = {stage, std::max<qint64>(0, clock_->monotonic_ms() - start_ms), last_error,
                                  error};
}

qint64 LocalMetaTerminalClient::_remaining_timeout_ms(qint64 deadline_ms) const {
  const qint64 left = deadline_ms - clock_->monotonic_ms();
  if (left <= 0) return 0;
  return std::clamp<qint64>(left, 1, _MAX_MT5_ATTEMPT_TIMEOUT_MS);
}

void LocalMetaTerminalClient::detach(const Mt5TerminalLibrary& mt5) {
  if (const auto shut = attempt([&] { mt5.shutdown(); }); !shut)
    trace("mt5_shutdown_failed", Json{{"error", shut.error}});
  local_meta_process::current_signature().reset();
  forget_selection();
}

Result<std::shared_ptr<const Mt5TerminalLibrary>> LocalMetaTerminalClient::_load_mt5() {
  if (mt5_) return Result<std::shared_ptr<const Mt5TerminalLibrary>>::success(mt5_);
  std::shared_ptr<const Mt5TerminalLibrary> installed = mt5_terminal_library();
  if (!installed || !installed->available())
    return Failure{_mt5_import_error_message("not available on this platform")};
  mt5_ = installed;
  return Result<std::shared_ptr<const Mt5TerminalLibrary>>::success(mt5_);
}

LocalMetaResult LocalMetaTerminalClient::_call(const Operation& operation, std::string_view label,
                                               double ttl_s) {
  const std::string name = label.empty() ? std::string("unknown") : std::string(label);
  const double ttl = ttl_s > 0 ? ttl_s : 0;
  const qint64 started_ms = clock_->monotonic_ms();
  LocalMetaForensics& recorder = local_meta_forensics();
  const bool recording = recorder.enabled();
  struct CallRegistration {
    std::string id;
    ~CallRegistration() { forensic_call_exit(id); }
  } registration;
  if (recording) {
    registration.id = forensic_call_enter(name, Json{{"account_id", account_id_},
                                                     {"account_number", account_number_},
                                                     {"terminal_path", terminal_path_},
                                                     {"server", server_name_}});
    forensic_trace("mt5_call_requested", Json{{"operation", name},
                                              {"account_id", account_id_},
                                              {"account_number", account_number_},
                                              {"server", server_name_},
                                              {"terminal_path", terminal_path_},
                                              {"runtime_epoch", runtime_epoch_.value_or(Json())}});
  }

  std::unique_ptr<LocalMetaActivityToken> token;
  if (runtime_epoch_) {
    token = begin_local_meta_activity(*runtime_epoch_);
    if (!token) {
      if (recording)
        forensic_trace("mt5_call_rejected",
                       Json{{"operation", name}, {"reason", LOCAL_META_RUNTIME_INACTIVE_ERROR}});
      return Failure{LOCAL_META_RUNTIME_INACTIVE_ERROR};
    }
  }

  Result<std::shared_ptr<const Mt5TerminalLibrary>> loaded = Failure{""};
  {
    ForensicSpan span("mt5.import_module", Json{{"operation", name}});
    loaded = _load_mt5();
  }
  if (!loaded.ok) {
    if (recording)
      forensic_trace("mt5_call_failed",
                     Json{{"operation", name}, {"stage", "import"}, {"error", loaded.error}});
    return Failure{loaded.error};
  }
  LocalMetaResult result = call_with_library(*loaded.data, operation, name, ttl, started_ms);
  // The lock is left inside call_with_library; the token is finished after it.
  if (token) token->finish();
  return result;
}

LocalMetaResult LocalMetaTerminalClient::call_with_library(const Mt5TerminalLibrary& mt5,
                                                           const Operation& operation,
                                                           const std::string& label, double ttl_s,
                                                           qint64 started_ms) {
  const bool recording = local_meta_forensics().enabled();
  client_cpp::FrameLock lock;
  bool locked = false;
  {
    ForensicSpan span("mt5.global_lock_wait", Json{{"operation", label}});
    locked = lock.acquire();
  }
  if (!locked) {
    if (recording)
      forensic_trace(
          "mt5_call_failed",
          Json{{"operation", label}, {"stage", "lock"}, {"error", LOCAL_META_TERMINAL_BUSY_ERROR}});
    return Failure{LOCAL_META_TERMINAL_BUSY_ERROR};
  }
  LocalMetaConnection connection;
  {
    ForensicSpan span("mt5.ensure_connected", Json{{"operation", label}});
    connection = _ensure_connected(mt5, ttl_s);
  }
  LocalMetaResult result;
  std::string stage = "connection";
  if (!connection.ok) {
    result = LocalMetaResult::failure(connection.error, Json{{"account", connection.account}});
  } else {
    stage = "operation";
    ForensicSpan span("mt5.native_operation", Json{{"operation", label}});
    try {
      result = operation(mt5, connection.account);
    } catch (const std::exception& e) {
      span.fail(e);
      result = Failure{e.what()};
    }
  }
  if (recording) {
    Json completed = {
        {"operation", label}, {"elapsed_ms", clock_->monotonic_ms() - started_ms}, {"stage", stage}};
    completed.update(forensic_result_summary(result.ok, result.data, result.error));
    forensic_trace("mt5_call_completed", completed);
  }
  return result;
}

std::string LocalMetaTerminalClient::_validate_config() const {
  if (terminal_path_.empty()) return "MetaTrader executable path is required.";
  if (terminal_path_.find('\0') != std::string::npos) return "MetaTrader executable path is invalid.";
  const QFileInfo info(QString::fromStdString(terminal_path_));
  if (!info.exists() || !info.isFile()) return "MetaTrader executable was not found: " + terminal_path_;
  if (account_number_.empty()) return "MetaTrader account number is required.";
  return {};
}

LocalMetaConnection LocalMetaTerminalClient::_ensure_connected(const Mt5TerminalLibrary& mt5, double ttl_s) {
  const qint64 start_ms = clock_->monotonic_ms();
  const qint64 deadline_ms = start_ms + connection_timeout_ms_;
  if (const std::string error = _validate_config(); !error.empty()) {
    set_diagnostics("validate_config", start_ms, "", error);
    trace("mt5_config_error", Json{{"account_number", account_number_}, {"error", error}});
    return {false, Json::object(), error};
  }
  const LocalMetaSignature expected = expected_signature();
  auto& current = local_meta_process::current_signature();
  if (current == expected && ttl_s > 0 && last_verified_signature_ == expected &&
      !last_verified_account_.empty() &&
      clock_->monotonic_ms() - last_verified_monotonic_ms_ <= static_cast<qint64>(ttl_s * 1000.0)) {
    set_diagnostics("cached_account", start_ms, "", "");
    return {true, last_verified_account_, {}};
  }
  if (current == expected) {
    LocalMetaConnection reused = _read_account(mt5, "reuse", expected);
    if (reused.ok) {
      set_diagnostics("reuse_account", start_ms, "", "");
      return reused;
    }
    trace("mt5_session_reuse_failed", Json{{"account_number", account_number_}, {"error", reused.error}});
    detach(mt5);
  }
  const std::string server = _server_value();
  if (const auto lock = ward_haven_status_before_initialize(Json(account_number_), server)) {
    const std::string day = lock->day_label.empty() ? std::string("current") : lock->day_label;
    const std::string error = std::string(WARD_HAVEN_LOCKED_ERROR_PREFIX) + " WardHaven has locked account " +
                              account_number_ + " for trading day " + day + ".";
    set_diagnostics("ward_haven_locked", start_ms, "", error);
    trace("mt5_initialize_blocked_by_ward_haven", Json{{"account_number", account_number_},
                                                       {"day_label", lock->day_label},
                                                       {"marker_id", lock->marker_id}});
    return {false, Json::object(), error};
  }
  return attach_and_verify(mt5, expected, start_ms, deadline_ms);
}

// From the detach before attaching to the verified account.
LocalMetaConnection LocalMetaTerminalClient::attach_and_verify(const Mt5TerminalLibrary& mt5,
                                                               const LocalMetaSignature& expected,
                                                               qint64 start_ms, qint64 deadline_ms) {
  detach(mt5);
  trace("mt5_initialize_enter", Json{{"account_number", account_number_},
                                     {"signature_changed", true},
                                     {"login_requested", _account_login_value().has_value()},
                                     {"server", _server_value()}});
  const qint64 attach_start = clock_->monotonic_ms();
  bool attached = false;
  try {
    attached = _initialize_terminal(mt5, deadline_ms);
  } catch (const std::exception& e) {
    set_diagnostics("initialize", start_ms, _last_error_text(mt5), e.what());
    trace("mt5_initialize_exception",
          Json{{"elapsed_ms", clock_->monotonic_ms() - attach_start}, {"error", e.what()}});
    return LocalMetaConnection{false, Json::object(), e.what()};
  }
  trace("mt5_initialize_done", Json{{"ok", attached}, {"elapsed_ms", clock_->monotonic_ms() - attach_start}});
  if (!attached) {
    const std::string last_error = _last_error_text(mt5);
    std::string error = last_error.empty() ? std::string("MetaTrader initialize failed.") : last_error;
    if (clock_->monotonic_ms() >= deadline_ms)
      error = "MetaTrader initialize exceeded the " + std::to_string(connection_timeout_ms_) +
              " ms connection deadline. Last error: " + error;
    set_diagnostics("initialize", start_ms, last_error, error);
    return LocalMetaConnection{false, Json::object(), error};
  }
  LocalMetaConnection read = _read_account(mt5, "initialize", expected);
  if (!read.ok) {
    const Json first_record = read.account;
    const auto [switched, switch_error] =
        _switch_terminal_login(mt5, deadline_ms, {text_of(first_record, "server")});
    if (switched) {
      read = _read_account(mt5, "login_switch", expected);
    } else if (!first_record.empty()) {
      read.error = read.error.empty()
                       ? switch_error
                       : read.error + " Auto-switch to " + account_number_ + " failed: " + switch_error;
    }
  }
  if (!read.ok) {
    detach(mt5);
    set_diagnostics("login_switch", start_ms, _last_error_text(mt5), read.error);
    return LocalMetaConnection{false, read.account, read.error};
  }
  local_meta_process::current_signature() = expected;
  set_diagnostics("connected", start_ms, "", "");
  return read;
}

LocalMetaConnection LocalMetaTerminalClient::_read_account(const Mt5TerminalLibrary& mt5,
                                                           const std::string& stage,
                                                           const LocalMetaSignature& expected) {
  const bool reuse = stage == "reuse";
  const qint64 start = clock_->monotonic_ms();
  if (!reuse) trace("mt5_account_info_enter", Json{{"stage", stage}});
  Json record;
  try {
    ForensicSpan span("mt5.native.account_info", Json{{"account_id", account_id_}, {"stage", stage}});
    record = mt5.account_info();
  } catch (const std::exception& e) {
    trace("mt5_account_info_exception",
          Json{{"stage", stage}, {"elapsed_ms", clock_->monotonic_ms() - start}, {"error", e.what()}});
    return {false, Json::object(), e.what()};
  }
  if (!reuse)
    trace("mt5_account_info_done",
          Json{{"stage", stage}, {"ok", !record.is_null()}, {"elapsed_ms", clock_->monotonic_ms() - start}});
  if (record.is_null()) {
    const std::string last_error = _last_error_text(mt5);
    return {false, Json::object(),
            last_error.empty() ? "MetaTrader account_info is not available." : last_error};
  }
  Json account = record.is_object() ? record : Json::object();
  const std::string login = trimmed(to_text(account.value("login", Json())));
  if (!client_cpp::same_login(login, account_number_)) {
    last_verified_signature_.reset();
    last_verified_account_ = Json::object();
    last_verified_monotonic_ms_ = 0;
    return {false, account,
            "MetaTrader is logged into account " + (login.empty() ? std::string("unknown") : login) +
                ", expected " + account_number_ + "."};
  }
  last_verified_signature_ = expected;
  last_verified_account_ = account;
  last_verified_monotonic_ms_ = clock_->monotonic_ms();
  return {true, account, {}};
}

bool LocalMetaTerminalClient::_initialize_terminal(const Mt5TerminalLibrary& mt5, qint64 deadline_ms) {
  const auto attempt = [&](const Mt5InitializeRequest& request) {
    ForensicSpan span("mt5.native.initialize", Json{{"account_id", account_id_},
                                                    {"timeout_ms", request.timeout_ms},
                                                    {"terminal_path", terminal_path_}});
    return mt5.initialize(request);
  };
  Mt5InitializeRequest request;
  request.path = terminal_path_;
  qint64 timeout = _remaining_timeout_ms(deadline_ms);
  if (timeout == 0) return false;
  request.timeout_ms = static_cast<int>(timeout);
  if (attempt(request)) return true;
  const auto login = _account_login_value();
  if (!login) return false;
  timeout = _remaining_timeout_ms(deadline_ms);
  if (timeout == 0) return false;
  request.login = login;
  request.server = _server_value();
  request.timeout_ms = static_cast<int>(timeout);
  const auto with_login = vantrel::attempt([&] { return attempt(request); });
  if (!with_login) trace("mt5_initialize_exception", Json{{"elapsed_ms", 0}, {"error", with_login.error}});
  return with_login && with_login.data;
}

std::pair<bool, std::string> LocalMetaTerminalClient::_switch_terminal_login(
    const Mt5TerminalLibrary& mt5, qint64 deadline_ms, const std::vector<std::string>& server_hints) {
  const auto login = _account_login_value();
  if (!login) return {false, "MetaTrader account number must be numeric for terminal account switching."};
  std::vector<std::string> candidates;
  const auto add = [&candidates](const std::string& server) {
    for (const auto& known : candidates)
      if (case_fold(known) == case_fold(server)) return;
    candidates.push_back(server);
  };
  if (!_server_value().empty()) add(_server_value());
  for (const auto& hint : server_hints)
    if (!client_cpp::placeholder_server(hint)) add(trimmed(hint));
  add("");
  Json listed = Json::array();
  for (const auto& c : candidates) listed.push_back(c);
  trace("mt5_login_switch_enter", Json{{"account_number", account_number_}, {"server_candidates", listed}});
  const qint64 switch_start = clock_->monotonic_ms();
  std::string error;
  for (const auto& server : candidates) {
    const qint64 timeout = _remaining_timeout_ms(deadline_ms);
    if (timeout == 0) {
      error = "connection deadline (" + std::to_string(connection_timeout_ms_) + " ms) expired";
      break;
    }
    const qint64 attempt_start = clock_->monotonic_ms();
    bool ok = false;
    try {
      ForensicSpan span(
          "mt5.native.login",
          Json{{"account_id", account_id_}, {"login", *login}, {"server", server}, {"timeout_ms", timeout}});
      ok = mt5.login(*login, server, static_cast<int>(timeout));
    } catch (const std::exception& e) {
      error = e.what();
      trace(
          "mt5_login_switch_exception",
          Json{{"server", server}, {"elapsed_ms", clock_->monotonic_ms() - attempt_start}, {"error", error}});
      continue;
    }
    error = ok ? std::string() : _last_error_text(mt5);
    trace("mt5_login_switch_attempt_done", Json{{"server", server},
                                                {"ok", ok},
                                                {"elapsed_ms", clock_->monotonic_ms() - attempt_start},
                                                {"error", error}});
    if (ok) {
      trace("mt5_login_switch_done",
            Json{{"ok", true}, {"elapsed_ms", clock_->monotonic_ms() - switch_start}, {"server", server}});
      return {true, {}};
    }
  }
  const std::string fallback =
      error.empty() ? std::string("MetaTrader could not switch to the requested account.") : error;
  trace("mt5_login_switch_done",
        Json{{"ok", false}, {"elapsed_ms", clock_->monotonic_ms() - switch_start}, {"error", fallback}});
  return {false, "MetaTrader could not switch to account " + account_number_ + " automatically (" + fallback +
                     "). Open MetaTrader, select or log in to that account, then click Test & Add again."};
}

LocalMetaResult LocalMetaTerminalClient::test_connection() {
  return _call(
      [](const Mt5TerminalLibrary&, const Json& account) {
        return LocalMetaResult::success(Json{{"account", account}});
      },
      "test_connection");
}

LocalMetaResult LocalMetaTerminalClient::account_info() {
  return _call(
      [](const Mt5TerminalLibrary&, const Json& account) { return LocalMetaResult::success(account); },
      "account_info");
}

LocalMetaResult LocalMetaTerminalClient::terminal_info() {
  return _call(
      [](const Mt5TerminalLibrary& mt5, const Json&) {
        const Json info = mt5.terminal_info();
        if (info.is_null()) {
          const std::string error = _last_error_text(mt5);
          return LocalMetaResult::failure(error.empty() ? "MetaTrader terminal_info failed." : error,
                                          Json::object());
        }
        return LocalMetaResult::success(info.is_object() ? info : Json::object());
      },
      "terminal_info");
}

}  // namespace vantrel
