#include "local_meta/account_probe.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "local_meta/activity_gate.h"
#include "local_meta/trace.h"

namespace vantrel {

namespace account_probe {

std::string or_dash(const std::string& text) {
  return text.empty() ? "-" : text;
}

// A numeric login reads as its whole-number text, so 111 and 111.0 agree.
std::string login_text(const Json& value) {
  if (value.is_number_float()) {
    const double d = value.get<double>();
    if (std::isfinite(d) && std::floor(d) == d) return std::to_string(static_cast<long long>(d));
  }
  return trim(to_text(value));
}

std::string with_details(const std::string& error, const std::string& stage, qint64 elapsed_ms,
                         const std::string& terminal, const std::string& account, const std::string& server,
                         const std::string& last_error) {
  std::string text = error + " [stage=" + stage + "; elapsed_ms=" + std::to_string(elapsed_ms) +
                     "; terminal=" + or_dash(terminal) + "; account=" + or_dash(account) +
                     "; server=" + or_dash(server);
  if (!last_error.empty()) text += "; MetaTrader last_error=" + last_error;
  return text + "]";
}

}  // namespace account_probe

std::string local_meta_record_terminal_path(const Json& record) {
  return first_text(record, {"terminal_path", "metatrader_path"});
}

std::string local_meta_record_account_number(const Json& record) {
  if (!record.is_object()) return {};
  for (const char* key : {"account_number", "account_no", "login"}) {
    const auto it = record.find(key);
    if (it == record.end()) continue;
    std::string text = account_probe::login_text(*it);
    if (!text.empty()) return text;
  }
  return {};
}

std::string local_meta_record_server(const Json& record) {
  return first_text(record, {"server_name", "server"});
}

std::string local_meta_symbol_cache_identity(const Json& record) {
  std::string path = to_lower(local_meta_record_terminal_path(record));
  std::replace(path.begin(), path.end(), '\\', '/');
  return path + "|" + local_meta_record_account_number(record);
}

bool _coerce_local_meta_bool(const Json& value) {
  if (value.is_string()) {
    const std::string word = to_lower(trim(value.get<std::string>()));
    return !(word.empty() || word == "0" || word == "no" || word == "off" || word == "false" ||
             word == "disabled");
  }
  return truthy(value);
}

bool _local_meta_algo_trading_disabled(const Json& info) {
  if (!info.is_object()) return false;
  const auto terminal = info.find("terminal_info");
  if (terminal != info.end() && terminal->is_object()) {
    if (terminal->contains("tradeapi_disabled") && _coerce_local_meta_bool((*terminal)["tradeapi_disabled"]))
      return true;
    if (terminal->contains("trade_allowed")) return !_coerce_local_meta_bool((*terminal)["trade_allowed"]);
  }
  if (info.contains("algo_trade_allowed")) return !_coerce_local_meta_bool(info["algo_trade_allowed"]);
  return false;
}

std::string local_meta_connection_timeout_error(qint64 elapsed_ms, const Json& record) {
  return "Darid-Izor connection timed out after " +
         std::to_string(std::max(LOCAL_META_STARTUP_DEADLINE_MS, elapsed_ms)) +
         " ms [stage=native_connection; terminal=" +
         account_probe::or_dash(local_meta_record_terminal_path(record)) +
         "; account=" + account_probe::or_dash(local_meta_record_account_number(record)) +
         "; server=" + account_probe::or_dash(local_meta_record_server(record)) + "].";
}

LocalMetaConnection _connect_selected_local_meta_terminal(long long account_id, const Json& record,
                                                          const LocalMetaProbeOptions& options) {
  const Clock& clock = options.clock ? *options.clock : system_clock();
  const qint64 started = clock.monotonic_ms();
  const std::string terminal = local_meta_record_terminal_path(record);
  const std::string account_number = local_meta_record_account_number(record);
  const std::string server = local_meta_record_server(record);
  if (terminal.empty())
    return {false, Json::object(),
            account_probe::with_details("MetaTrader executable path is required.", "validate_config", 0, "",
                                        account_number, server, "")};
  if (account_number.empty())
    return {false, Json::object(),
            account_probe::with_details("MetaTrader account number is required.", "validate_config", 0,
                                        terminal, "", server, "")};
  local_meta_trace("account_select_connect_enter",
                   Json{{"account_id", account_id}, {"account_number", account_number}, {"server", server}});

  bool ok = false;
  Json account = Json::object();
  std::string error;
  LocalMetaConnectionDiagnostics diagnostics;
  try {
    LocalMetaClientOptions client_options;
    client_options.mt5_module = options.mt5_module;
    client_options.account_id = account_id;
    client_options.server_name = server;
    client_options.connection_timeout_ms = LOCAL_META_SELECT_CONNECTION_BUDGET_MS;
    client_options.runtime_epoch =
        options.runtime_epoch ? *options.runtime_epoch : Json(current_local_meta_activity_epoch());
    client_options.clock = options.clock;
    LocalMetaTerminalClient client(terminal, account_number, client_options);
    LocalMetaResult info = client.account_info();
    ok = info.ok;
    error = info.error;
    account = info.data;
    diagnostics = client.last_connection_diagnostics();
    if (ok) {
      const LocalMetaResult terminal_info = client.terminal_info();
      if (terminal_info.ok && terminal_info.data.is_object() && account.is_object()) {
        account["terminal_info"] = terminal_info.data;
        if (terminal_info.data.contains("trade_allowed"))
          account["algo_trade_allowed"] = _coerce_local_meta_bool(terminal_info.data["trade_allowed"]);
      } else if (!terminal_info.ok && !terminal_info.error.empty() && account.is_object()) {
        account["terminal_info_error"] = terminal_info.error;
      }
    }
  } catch (const std::exception& e) {
    ok = false;
    error = e.what();
    diagnostics = LocalMetaConnectionDiagnostics{};
    diagnostics.stage = "client_exception";
    diagnostics.error = error;
  }
  if (!account.is_object()) account = Json::object();
  const std::string actual_login = account_probe::login_text(account.value("login", Json("")));
  if (ok && actual_login != account_number) {
    ok = false;
    error = "MetaTrader is logged into account " +
            (actual_login.empty() ? std::string("unknown") : actual_login) + ", expected " + account_number +
            ".";
  }
  const qint64 elapsed = std::max<qint64>(0, clock.monotonic_ms() - started);
  const std::string stage =
      diagnostics.stage.empty() || diagnostics.stage == "idle" ? "account_info" : diagnostics.stage;
  if (!ok) {
    const std::string base = first_text({error, diagnostics.error, "Darid-Izor connection failed."});
    error = account_probe::with_details(base, stage, elapsed, terminal, account_number, server,
                                        diagnostics.mt5_last_error);
  } else {
    error.clear();
  }
  local_meta_trace("account_select_connect_done", Json{{"account_id", account_id},
                                                       {"requested_account", account_number},
                                                       {"actual_account", actual_login},
                                                       {"server", server},
                                                       {"ok", ok},
                                                       {"stage", stage},
                                                       {"elapsed_ms", elapsed},
                                                       {"mt5_last_error", diagnostics.mt5_last_error},
                                                       {"error", error}});
  return {ok, account, error};
}

}  // namespace vantrel
