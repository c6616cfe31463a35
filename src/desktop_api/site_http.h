#pragma once
// What every site client shares: the desktop-token headers, the rule that
// keeps the token off plain-text connections to public hosts, the blocking
// JSON GET with its preview and error texts, and the lenient readers of
// peer JSON ("the first truthy of several members").
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/http_request.h"
#include "core/json.h"

namespace vantrel::site_http {

inline constexpr const char* USER_AGENT = "Vantrel-KELM";

// `User-Agent` and `Accept`, plus `X-User-Token`, `X-Desktop-Token` and a
// bearer `Authorization` when the token is not blank.
HttpHeaders make_desktop_headers(std::string_view token);

// Whether a desktop token may travel to the URL: https, or plain http to a
// loopback or private host. Anything else would show the token to every hop.
bool token_transport_allowed(std::string_view url);
inline constexpr const char* PLAIN_HTTP_TOKEN_ERROR =
    "the desktop token is not sent over plain http to a public host";

// The base trimmed and without trailing slashes.
std::string strip_base(std::string_view base);
// The base, one "/", then the path without its leading slashes.
std::string join(std::string_view base, std::string_view path);

struct JsonRequestResult {
  bool ok = false;
  int status_code = 0;
  std::optional<Json> payload{};
  std::string error{};
  std::string body_preview{};
};

// GET with the headers and the time-out; certificates are always verified.
JsonRequestResult http_json_get(const std::string& url, const HttpHeaders& headers, double timeout_s);
// The same result for a reply already in hand; never throws.
JsonRequestResult json_request_result(const HttpResponse& response);

// Trimmed, line breaks as blanks, at most `limit` characters then "...".
std::string make_preview(std::string_view text, std::size_t limit = 400);
// "reason_code: reason" of an error object (either alone); empty otherwise.
std::string extract_payload_error(const Json& payload);
// "user"."email", else "email"; empty for anything but an object.
std::string extract_user_email(const Json& payload);

// The value of the first member whose value is truthy; null when none.
Json first_truthy(const Json& object, std::initializer_list<const char*> keys);
// The same as trimmed text ("" when none); numbers in their JSON form.
std::string first_truthy_text(const Json& object, std::initializer_list<const char*> keys);
// The UTF-8 text with undecodable bytes dropped.
std::string utf8_lenient(std::string_view bytes);
// UTC time to whole seconds, "2026-01-02T03:04:05Z".
std::string utc_now_iso(qint64 wall_ms);

}  // namespace vantrel::site_http
