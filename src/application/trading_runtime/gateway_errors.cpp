/*
 * Classifies broker gateway and trade failures, packs them into one line of text and words them
 * for the user. A failed session open is judged from its result and packed as prefix, status, code
 * and message parted by bars; the text tests later split that line again, so the prefix settles
 * the class without a search of the wording. Text without a known prefix is judged by phrases
 * alone. Where both classes could apply, missing credentials are tested before a rejected login.
 * The rest tells passing broker-time errors from lasting ones and finds the ticket in a trade
 * result. Nothing is kept between calls.
 */
#include "application/trading_runtime/gateway_errors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/value_rules.h"
#include "desktop_api/broker_gateway.h"

namespace vantrel {

namespace gateway_errors_cpp {

// Credentials missing at session open.
constexpr std::array<std::string_view, 6> OPEN_CREDENTIALS_REQUIRED = {
    "CLIENT_TOKEN_MISSING",     "BROKER_EMAIL_REQUIRED",       "VANTREL_TOKEN_MISSING",
    "TRADING_ACCOUNT_REQUIRED", "BROKER_CREDENTIALS_REQUIRED", "BROKER_ACCOUNT_METADATA_INCOMPLETE"};
// Authentication rejected at session open.
constexpr std::array<std::string_view, 13> OPEN_AUTH_REJECTED = {"BROKER_INACTIVE",
                                                                 "BROKER_NOT_FOUND",
                                                                 "INVALID_CREDENTIALS",
                                                                 "BROKER_AUTH_REJECTED",
                                                                 "BROKER_EMAIL_MISMATCH",
                                                                 "VANTREL_AUTH_REJECTED",
                                                                 "VANTREL_TOKEN_INVALID",
                                                                 "ACCOUNT_NOT_AUTHORIZED",
                                                                 "TARVOSK_NOT_CONFIGURED",
                                                                 "BROKER_RUNTIME_ROUTE_FAILED",
                                                                 "MANAGER_SERVER_NOT_CONFIGURED",
                                                                 "VANTREL_ACCOUNT_SCOPE_MISMATCH",
                                                                 "MANAGER_ACCOUNT_NOT_CONFIGURED"};
// The same two questions asked of an error text.
constexpr std::array<std::string_view, 8> TEXT_AUTH_REJECTED = {
    "BROKER_INACTIVE",        "BROKER_NOT_FOUND",
    "INVALID_CREDENTIALS",    "BROKER_AUTH_REJECTED",
    "BROKER_EMAIL_MISMATCH",  "VANTREL_AUTH_REJECTED",
    "ACCOUNT_NOT_AUTHORIZED", "VANTREL_ACCOUNT_SCOPE_MISMATCH"};
// Narrower than the session-open list: CLIENT_TOKEN_MISSING counts there but not here. The lists
// are independent, so a new code must be added to each one that should know it.
constexpr std::array<std::string_view, 3> TEXT_CREDENTIALS_REQUIRED = {
    "BROKER_EMAIL_REQUIRED", "VANTREL_TOKEN_MISSING", "TRADING_ACCOUNT_REQUIRED"};

constexpr const char* OPEN_SESSION_FAILED = "broker gateway open-session failed";
constexpr const char* BROKER_DATA_SYNCING = "Broker data is still syncing. Please try again in a moment.";
constexpr const char* TRADE_PREPARING = "Trade connection is still preparing. Please try again in a moment.";
constexpr const char* ORDER_SETTLING =
    "Previous order is still settling. Please wait for broker confirmation.";
constexpr const char* ALGO_TRADING_DISABLED =
    "MetaTrader rejected the order because Algo Trading/AutoTrading is disabled. Turn on Algo Trading in "
    "MetaTrader and try again.";

// Matches whole codes with exact case, so callers upper-case and trim the code first.
template <std::size_t N>
bool in_set(const std::array<std::string_view, N>& set, std::string_view code) {
  return std::find(set.begin(), set.end(), code) != set.end();
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// Plain substring search that minds case. Callers fold the text first, so a new phrase must be
// written in the case that caller uses.
bool contains_any(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return contains(text, p); });
}

// Keeps the separator out of a field: a code "A|B" would otherwise shift the message when the line
// is split again. It becomes "A/B".
std::string pipe_free(std::string_view text) {
  std::string out = trim(text);
  std::replace(out.begin(), out.end(), '|', '/');
  return out;
}

std::string text_field(const Json& record, const char* key) {
  if (!record.is_object()) return {};
  const auto it = record.find(key);
  if (it == record.end() || it->is_null()) return {};
  return to_text(*it);
}

// Text that looks like a JSON object or list, parsed; nothing otherwise.
std::optional<Json> bracketed_json(const std::string& text) {
  if (text.size() < 2) return std::nullopt;
  const bool object = text.front() == '{' && text.back() == '}';
  const bool list = text.front() == '[' && text.back() == ']';
  // Only text bracketed at both ends is handed to the parser, so plain words, bare numbers and
  // quoted strings stay text.
  if (!object && !list) return std::nullopt;
  return parse_json(text);
}

// Zero and false are values here, not blanks; only null, white space and empty containers count.
bool is_blank_value(const Json& value) {
  return value.is_null() || (value.is_string() && trim(value.get<std::string>()).empty()) ||
         (value.is_array() && value.empty()) || (value.is_object() && value.empty());
}

// Counts the bytes that do not continue a UTF-8 character, so a two-byte "é" counts once and the
// length limit is not stricter for accented text.
std::size_t code_points(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(
      text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Declared ahead because the two ticket readers call each other: a mapping may hold a value that
// is itself a mapping or list.
std::string single_ticket_text(const Json& value);

// The order is the priority: a mapping with both a `ticket` and a `deal` gives the ticket.
constexpr std::array<const char*, 9> TICKET_KEYS = {
    "ticket", "position", "positionId", "position_id", "order", "orderId", "order_id", "deal", "id"};

// A key whose value yields no ticket does not end the search, so {"ticket": 0, "order": 12345}
// gives "12345".
std::string mapping_ticket_text(const Json& record) {
  for (const char* key : TICKET_KEYS) {
    const auto it = record.find(key);
    if (it == record.end()) continue;
    std::string text = single_ticket_text(*it);
    if (!text.empty()) return text;
  }
  return {};
}

// Brings a ticket of unknown shape to one text form; empty means none. Lists give the first item
// that yields a ticket, and mappings are searched by key.
std::string single_ticket_text(const Json& value) {
  if (is_blank_value(value)) return {};
  if (value.is_object()) return mapping_ticket_text(value);
  if (value.is_array()) {
    for (const Json& item : value) {
      std::string text = single_ticket_text(item);
      if (!text.empty()) return text;
    }
    return {};
  }
  // A flag such as {"order": true} says yes or no and must not be shown as a ticket.
  if (value.is_boolean()) return {};
  if (value.is_number()) {
    const double number = value.get<double>();
    if (number == 0.0) return {};
    // Whole positive numbers lose their decimals, so 12345.0 gives "12345". The upper bound keeps
    // the cast inside long long; other numbers keep their own text.
    if (number > 0 && std::isfinite(number) && std::floor(number) == number && number < 9.2e18)
      return std::to_string(static_cast<long long>(number));
    return to_text(value);
  }
  const std::string text = trim(to_text(value));
  if (text.empty() || text == "0" || text == "0.0") return {};
  // Numeric text gets the same form as a number, so "12345.0" and 12345 give the same ticket.
  if (const auto number = to_number(std::string_view(text));
      number && *number > 0 && std::floor(*number) == *number && *number < 9.2e18)
    return std::to_string(static_cast<long long>(*number));
  // Other text passes only when it is short and free of brackets and line breaks, which keeps
  // messages and dumped structures from being taken for a ticket.
  if (text.size() > 32) return {};
  if (text.find_first_of("{}[]\n\r") != std::string::npos) return {};
  return text;
}

}  // namespace gateway_errors_cpp

using namespace gateway_errors_cpp;

// Packs the fields in the order the splitter below expects; change both together. A blank prefix
// becomes the auth-reject one and an unreadable status becomes 0. Status 401, code "X" and message
// "a|b" give the prefix followed by "|401|X|a/b".
std::string _broker_gateway_error_payload(std::string_view prefix, const Json& status, std::string_view code,
                                          std::string_view message) {
  std::string head = trim(prefix);
  if (head.empty()) head = BROKER_GATEWAY_AUTH_REJECT_PREFIX;
  const long long status_code = is_blank_value(status) ? 0 : to_int_or(status, 0);
  return head + "|" + std::to_string(status_code) + "|" + pipe_free(code) + "|" + pipe_free(message);
}

GatewayErrorParts _broker_gateway_error_parts(std::string_view error) {
  const std::string text = trim(error);
  std::vector<std::string> pieces;
  std::size_t start = 0;
  // Stops after three bars, so any further bar stays in the message.
  while (pieces.size() < 3) {
    const std::size_t bar = text.find('|', start);
    if (bar == std::string::npos) break;
    pieces.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  pieces.push_back(text.substr(start));
  // Ordinary error text may hold bars too, so four pieces count only with a known prefix. Anything
  // else comes back whole as the message, with prefix and code empty and status 0.
  if (pieces.size() == 4 && (pieces[0] == BROKER_GATEWAY_AUTH_REJECT_PREFIX ||
                             pieces[0] == BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX)) {
    return {pieces[0], to_whole_int(Json(trim(pieces[1]))).value_or(0), trim(pieces[2]), trim(pieces[3])};
  }
  return {{}, 0, {}, text};
}

// True for a listed code in any letter case, or for either phrase in the error text when the code
// is missing or unknown.
bool _broker_gateway_open_session_credentials_required(const Json& result) {
  const std::string code = to_upper(trim(text_field(result, "reason_code")));
  if (in_set(OPEN_CREDENTIALS_REQUIRED, code)) return true;
  const std::string error = to_lower(text_field(result, "error"));
  return contains_any(error, {"metadata is incomplete", "credentials required"});
}

bool _broker_gateway_open_session_auth_rejected(const Json& result) {
  const long long status = result.is_object() ? to_int_or(result.value("status_code", Json()), 0) : 0;
  // These two HTTP statuses settle the matter whatever the code says.
  if (status == 401 || status == 403) return true;
  const std::string code = to_upper(trim(text_field(result, "reason_code")));
  if (in_set(OPEN_AUTH_REJECTED, code)) return true;
  // Catches whole families beyond the list, so VANTREL_TOKEN_EXPIRED counts as well.
  // VANTREL_TOKEN_MISSING also matches, although it means missing credentials, so callers that
  // tell the two apart must test for those first.
  if (code.rfind("VANTREL_", 0) == 0 && contains_any(code, {"AUTH", "TOKEN", "SCOPE"})) return true;
  return code.rfind("BROKER_AUTH", 0) == 0 || code.rfind("ACCOUNT_AUTH", 0) == 0;
}

// A classified failure is returned packed, so the text tests can recognise it by its prefix. Any
// other failure becomes plain "code: message" text, with a stock message when the result has none.
std::string _broker_gateway_open_session_error(const Json& result) {
  const std::string code = trim(text_field(result, "reason_code"));
  std::string message = trim(text_field(result, "error"));
  if (message.empty()) message = OPEN_SESSION_FAILED;
  const Json status = result.is_object() ? result.value("status_code", Json()) : Json();
  // Must come before the rejection test, which is also true for some missing-credential codes and
  // would give them the wrong prefix.
  if (_broker_gateway_open_session_credentials_required(result))
    return _broker_gateway_error_payload(BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX, status, code, message);
  if (_broker_gateway_open_session_auth_rejected(result))
    return _broker_gateway_error_payload(BROKER_GATEWAY_AUTH_REJECT_PREFIX, status, code, message);
  if (!code.empty() && code != message) return code + ": " + message;
  // Reached when there is no code or the code equals the message, so the same words are not
  // printed twice.
  return code.empty() ? message : code;
}

// Either sign is enough: the transport name in any letter case, or a session-open URL that is not
// blank.
bool _is_broker_gateway_account(const Json& account) {
  if (!account.is_object()) return false;
  if (to_lower(trim(text_field(account, "socket_transport"))) == "broker_gateway_wss") return true;
  return !trim(text_field(account, "broker_gateway_session_open_url")).empty();
}

// The counterpart for the typed result, without classifying or packing. A code without a message
// stands alone here, whereas the JSON version adds the stock message to it.
std::string _broker_gateway_open_error_text(const BrokerGatewayOpenSessionResult& result) {
  const std::string code = trim(result.reason_code);
  const std::string message = trim(result.error);
  if (!code.empty() && !message.empty() && code != message) return code + ": " + message;
  if (!code.empty()) return code;
  return message.empty() ? std::string(OPEN_SESSION_FAILED) : message;
}

bool _broker_gateway_error_is_auth_rejected(std::string_view error) {
  const GatewayErrorParts parts = _broker_gateway_error_parts(error);
  if (parts.prefix == BROKER_GATEWAY_AUTH_REJECT_PREFIX) return true;
  // A code is present only if the text had a known prefix, so this line matters for text packed as
  // missing credentials whose code names a rejection.
  if (in_set(TEXT_AUTH_REJECTED, to_upper(parts.code))) return true;
  // With an empty message the whole text is searched, so wording elsewhere in the line still
  // counts.
  const std::string message = to_lower(parts.message.empty() ? std::string(error) : parts.message);
  return contains_any(message, {"broker authentication", "credentials rejected", "not authorized"});
}

// Works like the rejection test, with its own prefix, codes and phrases. Both can be true for one
// text, for example an auth-reject prefix with the code VANTREL_TOKEN_MISSING.
bool _broker_gateway_error_is_credentials_required(std::string_view error) {
  const GatewayErrorParts parts = _broker_gateway_error_parts(error);
  if (parts.prefix == BROKER_GATEWAY_CREDENTIALS_REQUIRED_PREFIX) return true;
  if (in_set(TEXT_CREDENTIALS_REQUIRED, to_upper(parts.code))) return true;
  const std::string message = to_lower(parts.message.empty() ? std::string(error) : parts.message);
  return contains_any(message, {"metadata is incomplete", "credentials required"});
}

bool _broker_gateway_error_needs_reconnect(std::string_view error) {
  const std::string text = to_lower(trim(error));
  // These must be ruled out first, because the same text may also hold a phrase from the list
  // below: "403 forbidden: session_device_mismatch" gives false.
  if (contains_any(text, {"broker gateway security mismatch", "session_duplicate_active_socket",
                          "session_epoch_mismatch", "session_device_mismatch"}))
    return false;
  // Missing or rejected credentials also ask for a reconnect, even though the socket itself may
  // not have failed.
  if (_broker_gateway_error_is_credentials_required(error) || _broker_gateway_error_is_auth_rejected(error))
    return true;
  return contains_any(text, {"broker gateway socket is not connected",
                             "broker gateway command socket is not connected",
                             "session_not_found",
                             "session not found",
                             "session_not_active",
                             "session not active",
                             "socket_session_not_found",
                             "socket_session_not_active",
                             "socket_ticket_not_usable",
                             "socket_ticket_not_found",
                             "handshake status 403",
                             "403 forbidden",
                             "command_runtime_not_ready",
                             "runtime readiness failed",
                             "command runtime not ready",
                             "socket is already closed",
                             "connection to remote host was lost",
                             "forcibly closed",
                             "winerror 10054",
                             "empty response",
                             "connection reset",
                             "connection aborted",
                             "broken pipe"});
}

// Independent of the other tests: "scope_mismatch" is also part of VANTREL_ACCOUNT_SCOPE_MISMATCH,
// so one error can be both an account-scope error and an auth rejection.
bool _broker_gateway_error_is_account_scope(std::string_view error) {
  return contains_any(
      to_lower(error),
      {"tarvosk_account_not_found", "tarvosk account", "trade_command_rejected_scope_mismatch", "scope_mismatch"});
}

// Any text that does not point to missing credentials gets the rejection message, so call this
// only for errors already known to be one of the two. The server code is added only when the text
// was packed with one.
std::string _broker_gateway_user_auth_reject_message(std::string_view error) {
  const GatewayErrorParts parts = _broker_gateway_error_parts(error);
  const std::string detail = parts.code.empty() ? std::string() : " Server code: " + parts.code + ".";
  if (_broker_gateway_error_is_credentials_required(error))
    return BROKER_GATEWAY_CREDENTIALS_REQUIRED_USER_MESSAGE + detail;
  return BROKER_GATEWAY_AUTH_REJECT_USER_MESSAGE + detail;
}

// Gathers the text of the whole value, however deeply nested, and searches it as one lower-case
// string. The phrases may therefore sit in different fields, and the order of the walk hardly
// matters.
bool _broker_time_error_is_transient(const Json& error) {
  if (is_blank_value(error)) return false;
  std::vector<std::string> collected;
  // An explicit stack instead of recursion, so deep nesting does not use up the call stack. When
  // the visit limit is reached, the text gathered so far is still judged.
  std::vector<Json> stack{error};
  // Bounded so that a pathological value cannot keep the walk going.
  std::size_t visits = 0;
  while (!stack.empty() && ++visits < 100000) {
    Json value = std::move(stack.back());
    stack.pop_back();
    if (value.is_object()) {
      // These fields are gathered at once, before their siblings are walked. Their values are also
      // pushed below and may be gathered twice, which does not change a substring search.
      for (const char* key : {"code", "error_code", "message", "detail", "reason"}) {
        const auto it = value.find(key);
        if (it == value.end() || it->is_null()) continue;
        if (std::string text = trim(to_text(*it)); !text.empty()) collected.push_back(std::move(text));
      }
      for (const auto& item : value.items()) stack.push_back(item.value());
    } else if (value.is_array()) {
      for (const Json& item : value) stack.push_back(item);
    } else {
      std::string text = trim(to_text(value));
      // A string that itself holds JSON goes back on the stack parsed, so an error wrapped in text
      // is searched like a plain one.
      if (auto parsed = bracketed_json(text)) {
        stack.push_back(std::move(*parsed));
      } else if (!text.empty()) {
        collected.push_back(std::move(text));
      }
    }
  }
  std::string joined;
  for (const std::string& text : collected) {
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  joined = to_lower(joined);
  if (joined.empty()) return false;
  if (contains_any(joined, {"fx_meta_redis_broker_time_unavailable", "broker_time_unavailable"})) return true;
  if (contains(joined, "broker time") && contains(joined, "redis snapshot")) return true;
  return contains(joined, "broker time context") && contains_any(joined, {"required", "missing", "invalid"});
}

// Tests run from the most specific to the least: passing broker-time errors, JSON with a known
// code or message, known phrases, then the text itself, shortened. Blank errors give the fallback.
std::string _trade_user_error_message(const Json& error, std::string_view fallback) {
  if (_broker_time_error_is_transient(error)) return BROKER_DATA_SYNCING;
  const std::string text =
      trim(error.is_string() ? error.get<std::string>() : (error.is_null() ? "" : to_text(error)));
  if (text.empty()) return std::string(fallback);
  // A JSON list also parses but is not a mapping, so it goes on to the plain-text tests below.
  if (auto parsed = bracketed_json(text); parsed && parsed->is_object()) {
    const Json& record = *parsed;
    const auto inner = record.find("error");
    // A nested error mapping is answered entirely inside this branch; the outer `message` and
    // `detail` are not consulted, even if it is empty.
    if (inner != record.end() && inner->is_object()) {
      const std::string code = trim(text_field(*inner, "code"));
      std::string message = trim(text_field(*inner, "message"));
      if (message.empty()) message = trim(text_field(*inner, "detail"));
      // Known codes come before the message, so the user reads the program's own wording and not
      // the server's.
      if (code == "BROKER_GATEWAY_WARMUP_TIMEOUT") return TRADE_PREPARING;
      if (code == "BROKER_GATEWAY_DUPLICATE_COMMAND_SUPPRESSED") return ORDER_SETTLING;
      if (!message.empty()) return message;
      return code.empty() ? std::string(fallback) : code;
    }
    // Only strings count, so a number or list under these keys is not shown. If none is usable,
    // the fallback is returned rather than raw JSON.
    for (const char* key : {"message", "detail", "error"}) {
      const auto it = record.find(key);
      if (it != record.end() && it->is_string() && !trim(it->get<std::string>()).empty())
        return trim(it->get<std::string>());
    }
    return std::string(fallback);
  }
  const std::string lower = to_lower(text);
  if (contains_any(lower, {"broker_gateway_warmup_timeout", "readiness timeout"})) return TRADE_PREPARING;
  if (contains_any(lower, {"duplicate broker command", "duplicate_command"})) return ORDER_SETTLING;
  if (contains_any(lower, {"autotrading disabled", "retcode=10027", "retcode 10027"}))
    return ALGO_TRADING_DISABLED;
  if (code_points(text) <= 180) return text;
  // Keeping 177 characters leaves room for the three dots within the limit of 180. Spaces and tabs
  // at the cut are dropped so the dots follow a word directly.
  std::string cut = left_chars(text, 177);
  while (!cut.empty() && (cut.back() == ' ' || cut.back() == '\t')) cut.pop_back();
  return cut + "...";
}

// The result's own fields win over the nested ones, and `request` is searched last. {"ok": true,
// "result": {"order": 77}} gives "77"; a result that is not a mapping is read as the ticket
// itself.
std::string _trade_result_ticket_text(const Json& result) {
  if (!result.is_object()) return single_ticket_text(result);
  if (std::string text = mapping_ticket_text(result); !text.empty()) return text;
  for (const char* key : {"result", "data", "tarvosk", "request"}) {
    const auto it = result.find(key);
    // Only nested mappings are opened here, so a list under `data` is passed over.
    if (it == result.end() || !it->is_object()) continue;
    if (std::string text = mapping_ticket_text(*it); !text.empty()) return text;
  }
  return {};
}

}  // namespace vantrel
