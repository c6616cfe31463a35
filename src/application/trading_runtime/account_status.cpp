/*
 * Turns account records, status words and relay errors into the labels, state names, colours and
 * sentences the user sees, and decides how a stored selection is applied again. Labels and titles
 * read records through first_field, which passes over blank values, so they agree on what counts
 * as missing. Runtime status flows one way: raw field to normalised word, container and binding
 * words to a visual state, state to colours or a sentence. Error texts run through ordered
 * fragment tables in which the first hit decides. The menu plan is a chain of early returns, so
 * there too the order of the tests carries meaning.
 */
#include "application/trading_runtime/account_status.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "core/value_rules.h"

namespace vantrel {
namespace account_status_cpp {

// A field's value as text: whole reals without their ".0" (account numbers
// arrive as numbers too), texts trimmed; flags, lists and mappings say nothing.
std::string field_text(const Json& value) {
  if (value.is_string()) return trim(value.get<std::string>());
  if (value.is_number_float()) {
    const double d = value.get<double>();
    // Below this bound a double holds whole numbers exactly and the cast cannot overflow, so
    // 5012.0 becomes "5012". Fractions, huge values, NaN and infinity go to to_text instead.
    if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e15)
      return std::to_string(static_cast<long long>(d));
    return to_text(value);
  }
  // Only integers are left here, since the reals returned above. Null is not a number either and
  // ends as empty text.
  if (value.is_number()) return to_text(value);
  return {};
}

// Unlike a plain first-text read, a blank value does not end the search.
std::string first_field(const Json& record, std::initializer_list<const char*> fields) {
  // Anything but a mapping reads as a record without fields, so callers may pass a nested value of
  // unknown type.
  if (!record.is_object()) return {};
  // The order of the names is their priority. With login "  " and account_number 5012, asking for
  // both in that order gives "5012".
  for (const char* field : fields) {
    const auto it = record.find(field);
    if (it == record.end()) continue;
    std::string text = field_text(*it);
    if (!text.empty()) return text;
  }
  return {};
}

// Whole-word and case-sensitive: callers lower the word first and list the choices in lower case.
bool one_of(std::string_view word, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

// Matches a fragment at any position, even inside a longer word, so short fragments catch more
// than they seem to.
bool contains_any(const std::string& text, std::initializer_list<std::string_view> fragments) {
  return std::any_of(fragments.begin(), fragments.end(),
                     [&text](std::string_view f) { return text.find(f) != std::string::npos; });
}

// "demo", "real" or "live" followed by a backslash, a slash or a space.
bool starts_with_word(const std::string& compare, std::string_view word) {
  // The length test rejects the bare word as well and guarantees that the character read next
  // exists. Bare words are handled by the one_of lists of the caller.
  if (compare.size() <= word.size() || compare.compare(0, word.size(), word) != 0) return false;
  const char next = compare[word.size()];
  return next == '\\' || next == '/' || next == ' ';
}

// "<Word> (<detail>)" with the text after the first four characters, its
// separators trimmed; the word alone without a detail.
std::string with_detail(const std::string& text, const char* word) {
  // The fixed 4 works because the words passed in, demo, real and live, all have four letters; a
  // longer word would need its own length. "live/ECN_" leaves "/ECN_", then "ECN", and ends as
  // "Live (ECN)". The detail keeps its original case.
  std::string detail = text.size() > 4 ? text.substr(4) : std::string();
  const auto separator = [](char c) {
    return c == ' ' || c == '\\' || c == '/' || c == '-' || c == ':' || c == '_';
  };
  while (!detail.empty() && separator(detail.front())) detail.erase(detail.begin());
  while (!detail.empty() && separator(detail.back())) detail.pop_back();
  return detail.empty() ? std::string(word) : std::string(word) + " (" + detail + ")";
}

// The last component of a terminal path, Windows separators included.
std::string terminal_file(std::string path) {
  // With one kind of separator left, the trailing ones can be dropped before the cut:
  // "C:\Apps\Term\" gives "Term", and a path of separators alone gives empty text.
  std::replace(path.begin(), path.end(), '\\', '/');
  while (!path.empty() && path.back() == '/') path.pop_back();
  const auto cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// One row of an error table: any one of the fragments selects the outcome. An initializer_list
// only refers to its array, so a row must be initialised in place, as the static tables below do;
// assigning a temporary list later would leave it dangling.
struct ErrorGroup {
  std::initializer_list<std::string_view> fragments;
  RemoteConnectErrorClass outcome;
};

}  // namespace account_status_cpp

using namespace account_status_cpp;

// ---- labels

std::string format_demo_account_label(const Json& record) {
  // A name given by the user or the record wins outright, and the number is read only when both
  // name fields are blank. Number 1001 then gives "vTl-Demo-1001".
  std::string label = first_field(record, {"display_name", "name"});
  if (!label.empty()) return label;
  const std::string number = first_field(record, {"account_no"});
  return number.empty() ? std::string("Vantrel Demo") : "vTl-Demo-" + number;
}

std::string format_trade_account_label(const Json& record) {
  std::string label = first_field(record, {"display_name"});
  if (!label.empty()) return label;
  const std::string login = first_field(record, {"login", "account_number"});
  const std::string server = first_field(record, {"server_name", "broker_server_name"});
  // Both halves keep their place, a dash marking the missing one: login 7001 without a server
  // gives "7001 / -".
  return (login.empty() ? "-" : login) + " / " + (server.empty() ? "-" : server);
}

std::string format_broker_account_label(const Json& record) {
  std::string label = first_field(record, {"display_name"});
  if (!label.empty()) return label;
  std::string broker = first_field(record, {"broker_name", "broker"});
  if (broker.empty()) broker = "Broker";
  const std::string number = first_field(record, {"account_number", "account_no", "login"});
  return number.empty() ? broker : number + " / " + broker;
}

std::string format_local_meta_account_label(const Json& record) {
  std::string label = first_field(record, {"display_name"});
  if (!label.empty()) return label;
  const std::string number = first_field(record, {"account_number", "account_no", "login"});
  // Without a number the terminal path is not looked at, even if the record has one.
  if (number.empty()) return "Darid-Izor";
  const std::string file = terminal_file(first_field(record, {"terminal_path"}));
  return file.empty() ? "Darid-Izor " + number : "Darid-Izor " + number + " / " + file;
}

// ---- title

std::string account_title_field(const Json& record, std::initializer_list<const char*> fields) {
  if (!record.is_object()) return {};
  std::string own = first_field(record, fields);
  if (!own.empty()) return own;
  // The nested mapping is asked only after every name has failed on the record itself, so the last
  // name there still beats the first name in raw.
  const auto raw = record.find("raw");
  return raw == record.end() ? std::string() : first_field(*raw, fields);
}

// Works on two copies: compare, folded for the tests, and text, which keeps the spelling for
// details and unknown types. Exact words are tested before the prefixes, and the family counts
// only when the type is blank.
std::string format_account_type_for_title(std::string_view type_text, std::string_view family_text) {
  const std::string text = trim(type_text);
  std::string compare = to_lower(text);
  // Lets one spelling in the lists cover both forms: "DEMO_ACCOUNT" is tested as "demo-account".
  std::replace(compare.begin(), compare.end(), '_', '-');
  if (one_of(compare, {"vantrel-demo", "demo", "demo-account"})) return "Demo";
  if (starts_with_word(compare, "demo")) return with_detail(text, "Demo");
  // A bare "live" is shown as "Real", while "live" with a detail keeps its own word, as in "Live
  // (ECN)".
  if (one_of(compare, {"live-account", "real-account", "live", "real"})) return "Real";
  if (starts_with_word(compare, "real")) return with_detail(text, "Real");
  if (starts_with_word(compare, "live")) return with_detail(text, "Live");
  if (one_of(compare, {"broker", "broker-account"})) return "Broker";
  if (one_of(compare, {"remote", "remote-account"})) return "Remote";
  if (one_of(compare, {"local meta", "local metatrader", "darid-izortrader", "darid-izor"}))
    return "Darid-Izor";
  // An unknown type is shown as it came and beats the family: "Contest" in the demo family stays
  // "Contest".
  if (!text.empty()) return text;
  const std::string family = to_lower(trim(family_text));
  if (family == "demo") return "Demo";
  if (family == "broker") return "Broker";
  if (family == "remote") return "Remote";
  if (family == "darid-izor") return "Darid-Izor";
  return {};
}

void append_unique_title_part(std::vector<std::string>& parts, std::string_view value) {
  std::string part = trim(value);
  if (part.empty()) return;
  // Only the comparison is folded; the part is added in its own case, and the first spelling to
  // arrive is the one that stays.
  const std::string folded = to_lower(part);
  for (const std::string& present : parts) {
    if (to_lower(trim(present)) == folded) return;
  }
  parts.push_back(std::move(part));
}

// Collects number, server and type, each from the record or its raw mapping, and joins those that
// are neither blank nor repeated. Number 5012 with server "Demo" and type "demo" gives "5012 /
// Demo".
std::string format_trade_account_title_label(const Json& record, std::string_view fallback_label,
                                             std::string_view family_text) {
  const std::string family = to_lower(trim(family_text));
  const std::string number = account_title_field(
      record, {"account_number", "account_no", "login", "account", "trading_account", "mt5_login"});
  std::string server = account_title_field(
      record, {"server_name", "broker_server_name", "manager_server", "server", "mt5_server"});
  const std::string type = format_account_type_for_title(
      account_title_field(record, {"account_type", "account_group", "group", "type", "kind"}), family);
  // The family names a server only when the record names none. A family outside these four leaves
  // it blank, and the part drops out of the title.
  if (server.empty()) {
    const std::string broker = account_title_field(record, {"broker_name", "broker"});
    if (family == "demo")
      server = "Vantrel Demo";
    else if (family == "broker")
      server = broker.empty() ? "Broker Gateway" : broker;
    else if (family == "remote")
      server = broker.empty() ? "Remote" : broker;
    else if (family == "darid-izor")
      server = "Local MetaTrader";
  }
  std::vector<std::string> parts;
  append_unique_title_part(parts, number);
  // Must run before the server is added: the emptiness of parts is what tells that the number is
  // missing.
  if (parts.empty()) append_unique_title_part(parts, fallback_label);
  append_unique_title_part(parts, server);
  append_unique_title_part(parts, type);
  // Reached only when number, fallback, server and type are all blank.
  if (parts.empty()) {
    const std::string fallback = trim(fallback_label);
    return fallback.empty() ? std::string("Vantrel") : fallback;
  }
  std::string label;
  for (const std::string& part : parts) label += (label.empty() ? "" : " / ") + part;
  return label;
}

std::string trade_account_window_title(std::string_view title_label, std::string_view state_text) {
  // Only the state is trimmed; the label goes into the title as given. A blank state adds no
  // arrow.
  const std::string state = trim(state_text);
  return state.empty() ? std::string(title_label) : std::string(title_label) + " -> " + state;
}

// ---- runtime status

std::string normalize_remote_runtime_status(const Json& value) {
  const std::string text = to_lower(trim(value.is_string() ? value.get<std::string>() : field_text(value)));
  std::string out;
  bool gap = false;
  // A separator is remembered, not written, until the next letter or digit arrives. Runs therefore
  // shrink to one underscore and a trailing run vanishes, while the test for empty output drops a
  // leading one: "--Not  Connected!" becomes "not_connected".
  for (const char c : text) {
    // The cast is needed because isalnum is undefined for negative values, which the bytes of
    // non-ASCII text can be where char is signed.
    if (std::isalnum(static_cast<unsigned char>(c))) {
      if (gap && !out.empty()) out += '_';
      gap = false;
      out += c;
    } else {
      gap = true;
    }
  }
  return out;
}

std::string _remote_container_status(const Json& record) {
  // The chosen text is wrapped as Json again because the normaliser takes a value, not a string.
  // No status field at all gives empty text.
  return normalize_remote_runtime_status(
      Json(first_field(record, {"remote_container_status", "container_connection_status", "container_status",
                                "proxy_connection_status", "proxy_status"})));
}

std::string _remote_mt5_status(const Json& record) {
  return normalize_remote_runtime_status(Json(
      first_field(record, {"mt5_binding_status", "meta_trader_account_binding_status",
                           "metatrader_account_binding_status", "account_binding_status", "mt5_status"})));
}

// The container is judged first, so one that is down hides whatever the binding says. A blank or
// unlisted container word gives no state even when the binding reads "offline", because a binding
// problem is reported only through a container known to be up.
std::string remote_account_runtime_visual_state(const Json& record) {
  const std::string container = _remote_container_status(record);
  const std::string binding = _remote_mt5_status(record);
  if (one_of(container, {"down", "offline", "unreachable", "disconnected", "connection_failed"}))
    return "container_disconnected";
  if (one_of(container, {"ready", "online", "connected", "reachable"}) &&
      one_of(binding, {"offline", "not_ready", "disconnected", "not_connected", "not_logged_in",
                       "binding_failed", "binding_missing"}))
    return "mt5_not_connected";
  return {};
}

// The colours are string literals, so the pointers stay valid for the whole run.
std::optional<RemoteStateColors> remote_visual_state_colors(std::string_view state) {
  if (state == "container_disconnected") return RemoteStateColors{"#FCA5A5", "#5A1A1A"};
  if (state == "mt5_not_connected") return RemoteStateColors{"#FBBF24", "#4A3210"};
  return std::nullopt;
}

std::string _format_remote_binding_status(const Json& record) {
  const std::string state = remote_account_runtime_visual_state(record);
  if (state == "container_disconnected") return "Container is not reachable. MetaTrader status is unknown.";
  if (state == "mt5_not_connected") return "MetaTrader account is not connected inside the container.";
  // The binding word is enough here: "bound" counts as connected even if the container status is
  // blank, since only the two problem states returned above.
  if (one_of(_remote_mt5_status(record), {"bound", "ready", "online", "connected", "logged_in"}))
    return "MetaTrader account is connected.";
  const auto can = record.is_object() ? record.find("can_connect") : record.end();
  // Only a can_connect that is present and false means waiting; a record without the field falls
  // through to "Not checked yet."
  if (record.is_object() && can != record.end() && !truthy(*can)) return "Waiting for website provisioning.";
  return "Not checked yet.";
}

RemoteConnectErrorClass classify_remote_connect_error(const Json& error) {
  // The text is lowered once, so every fragment in the table must be lower case or it could never
  // match. An error that is not a string is searched in its text form.
  const std::string text = to_lower(error.is_string() ? error.get<std::string>() : to_text(error));
  // Searched in this order: a MetaTrader error that mentions a time-out is
  // still the terminal's, not the network's.
  static const ErrorGroup groups[] = {
      {{"mt5_error", "initialize failed", "ipc timeout", "no ipc", "terminal is offline", "not logged",
        "not connected", "account_info", "broker connection", "trade server"},
       {"connected", "not_connected",
        "MetaTrader is not connected for this remote account. Open the Remote Accounts page on the website.",
        "MT5-BINDING-NOT-READY"}},
      {{"unauthorized", "forbidden", "invalid token", "missing token", "access token"},
       {"not_ready", "unknown",
        "Remote account access is not ready. Refresh from the website, then try again.",
        "REMOTE-AUTH-NOT-READY"}},
      {{"connection refused", "actively refused", "timed out", "timeout", "empty response", "invalid json",
        "connection reset", "forcibly closed", "no route", "network is unreachable", "host is unreachable",
        "winerror 10061", "winerror 10054"},
       {"disconnected", "unknown", "The remote container is not reachable right now.",
        "REMOTE-CONTAINER-OFFLINE"}},
  };
  // The first row that matches ends the search: "Unauthorized: request timed out" is an access
  // error although the network row holds "timed out".
  for (const ErrorGroup& group : groups) {
    if (contains_any(text, group.fragments)) return group.outcome;
  }
  return {"unknown", "unknown", "Remote account status could not be confirmed.", "REMOTE-CHECK-FAILED"};
}

// Also matches the relay's own wording: "Remote socket closed" gives REMOTE-CONTAINER-OFFLINE
// here, while classify_remote_connect_error leaves it at REMOTE-CHECK-FAILED. A fragment meant for
// both must be added to both tables.
RemoteConnectErrorClass _remote_probe_failure_status(const Json& error) {
  const std::string text = to_lower(trim(error.is_string() ? error.get<std::string>() : to_text(error)));
  // Tried in this order: "ipc timeout" is the terminal's, not the network's.
  static const ErrorGroup groups[] = {
      {{"mt5_error", "initialize failed", "ipc timeout", "no ipc", "terminal is offline", "not logged",
        "not connected", "account_info", "broker connection", "trade server"},
       {"connected", "not_connected",
        "MetaTrader is not connected for this remote account. Open the Remote Accounts page and complete the "
        "account setup.",
        "MT5-BINDING-NOT-READY"}},
      {{"unauthorized", "forbidden", "invalid token", "missing token", "access token"},
       {"not_ready", "unknown", "Remote account access is not ready. Refresh from the website, then try again.",
        "REMOTE-AUTH-NOT-READY"}},
      {{"connection refused", "actively refused", "timed out", "timeout", "empty response", "invalid json",
        "connection reset", "forcibly closed", "no route", "network is unreachable", "host is unreachable",
        "not reachable", "remote socket", "remote relay", "remote ssh", "winerror 10061", "winerror 10054"},
       {"disconnected", "unknown",
        "The remote container is not reachable right now. Try again, or contact support with the support code.",
        "REMOTE-CONTAINER-OFFLINE"}},
  };
  for (const ErrorGroup& group : groups) {
    if (contains_any(text, group.fragments)) return group.outcome;
  }
  return {"unknown", "unknown", "Remote account status could not be confirmed. Contact support with the support code.",
          "REMOTE-CHECK-FAILED"};
}

std::string remote_connect_error_notice(const RemoteConnectErrorClass& error) {
  // The messages above end with a full stop, so the support code reads as a second sentence.
  return error.message + " Support code: " + error.support_code;
}

std::string broker_runtime_status_text(std::string_view container_text, std::string_view mt5_text) {
  const std::string container = trim(container_text);
  const std::string mt5 = trim(mt5_text);
  // Case matters only for the result: two connected sides give the lower-case word, other texts
  // come back trimmed in their own case. "Online" with "Not logged in" gives "Not logged in".
  if (to_lower(container) == "connected" && to_lower(mt5) == "connected") return "connected";
  return mt5.empty() ? container : mt5;
}

std::string remote_account_not_connected_message(const SelectedTradeAccount& selection) {
  if (selection.is_local_meta())
    return "Darid-Izor is not connected. Open Darid-Izor, run Test & Add, then select the account again.";
  if (selection.is_broker())
    return "Broker gateway socket is not connected. Open Broker Account, run Test & Add, then select the "
           "account "
           "again.";
  // The text for every kind that is neither local nor broker, not for remote accounts alone.
  return "Remote account is not connected to MetaTrader. Open the Remote Accounts page on the website, set "
         "the "
         "account there, then refresh from site.";
}

// ---- the menu's re-apply

TradeAccountsMenuReapplyPlan trade_accounts_menu_reapply_plan(const SelectedTradeAccount& stored,
                                                              TradeAccountGateFlags flags, bool demo_listed) {
  using Reapply = TradeAccountsMenuReapply;
  // Stands first so that the flag overrides the kind tests below; a stored remote or broker
  // account then never reaches its own action.
  if (flags.remote_broker_disabled && (stored.is_remote() || stored.is_broker())) return {Reapply::DataOnly};
  if (stored.is_vantrel_data_only() || stored.key.empty()) return {Reapply::DataOnly};
  // A demo account no longer listed has nothing to be selected, so the plan falls back to data
  // only.
  if (stored.is_demo()) return {demo_listed ? Reapply::Demo : Reapply::DataOnly};
  if (stored.is_broker()) return {Reapply::Broker};
  if (stored.is_local_meta()) return {Reapply::LocalMeta};
  if (stored.is_ruvo()) return {Reapply::RuvoPlaceholder};
  // A remote selection needs a positive local id; without one it ends here silently.
  if (!stored.is_remote() || stored.local_account_id <= 0) return {Reapply::DataOnly};
  // Tested after the id, so the notice is given only for a remote account that would otherwise be
  // selected.
  if (flags.remote_under_development) return {Reapply::DataOnly, "remote_under_development"};
  return {Reapply::Remote};
}

}  // namespace vantrel
