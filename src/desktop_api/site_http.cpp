#include "desktop_api/site_http.h"

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "core/attempt.h"
#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel::site_http {

HttpHeaders make_desktop_headers(std::string_view token) {
  HttpHeaders headers{{"User-Agent", USER_AGENT}, {"Accept", "application/json"}};
  const std::string t = trim(token);
  if (!t.empty()) {
    headers.emplace_back("X-User-Token", t);
    headers.emplace_back("X-Desktop-Token", t);
    headers.emplace_back("Authorization", "Bearer " + t);
  }
  return headers;
}

bool token_transport_allowed(std::string_view url) {
  const QUrl parsed(to_qstring(trim(url)));
  const QString scheme = parsed.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  return scheme == QLatin1String("http") && config::is_private_or_local_host(to_std(parsed.host()));
}

std::string strip_base(std::string_view base) {
  std::string out = trim(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

std::string join(std::string_view base, std::string_view path) {
  std::size_t start = 0;
  while (start < path.size() && path[start] == '/') ++start;
  return strip_base(base) + "/" + std::string(path.substr(start));
}

std::string utf8_lenient(std::string_view bytes) {
  // Drops what does not decode rather than writing replacement marks.
  const QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  QString kept;
  kept.reserve(text.size());
  for (const QChar c : text)
    if (c != QChar::ReplacementCharacter) kept.append(c);
  return to_std(kept);
}

std::string make_preview(std::string_view text, std::size_t limit) {
  std::string flat = trim(text);
  for (char& c : flat)
    if (c == '\r' || c == '\n') c = ' ';
  const QString q = to_qstring(flat);
  if (static_cast<std::size_t>(q.size()) <= limit) return flat;
  QString cut = q.left(static_cast<qsizetype>(limit));
  while (!cut.isEmpty() && cut.back().isSpace()) cut.chop(1);
  return to_std(cut) + "...";
}

std::string extract_payload_error(const Json& payload) {
  if (!payload.is_object()) return {};
  const std::string code = first_truthy_text(payload, {"reason_code"});
  const std::string reason = first_truthy_text(payload, {"reason", "message", "error"});
  if (!code.empty() && !reason.empty()) return code + ": " + reason;
  return code.empty() ? reason : code;
}

std::string extract_user_email(const Json& payload) {
  if (!payload.is_object()) return {};
  if (auto it = payload.find("user"); it != payload.end() && it->is_object()) {
    const std::string email = trim(to_text(it->value("email", Json())));
    if (!email.empty()) return email;
  }
  return trim(to_text(payload.value("email", Json())));
}

Json first_truthy(const Json& object, std::initializer_list<const char*> keys) {
  if (!object.is_object()) return nullptr;
  for (const char* key : keys) {
    auto it = object.find(key);
    if (it != object.end() && truthy(*it)) return *it;
  }
  return nullptr;
}

std::string first_truthy_text(const Json& object, std::initializer_list<const char*> keys) {
  return trim(to_text(first_truthy(object, keys)));
}

std::string utc_now_iso(qint64 wall_ms) {
  return to_std(QDateTime::fromMSecsSinceEpoch(wall_ms, Qt::UTC).toString("yyyy-MM-ddTHH:mm:ss")) + "Z";
}

JsonRequestResult http_json_get(const std::string& url, const HttpHeaders& headers, double timeout_s) {
  config::RequestOptions options;
  options.timeout_s = timeout_s;
  options.verify_tls = true;
  return json_request_result(http_get(url, headers, options));
}

JsonRequestResult json_request_result(const HttpResponse& response) {
  JsonRequestResult result;
  if (!response.answered()) {
    result.error = response.error.empty() ? "request failed" : response.error;
    return result;
  }
  result.status_code = response.status;
  const std::string body = utf8_lenient(response.body);
  result.body_preview = make_preview(body);
  if (response.ok()) {
    if (trim(body).empty()) {
      result.ok = true;
      result.payload = Json::array();
      return result;
    }
    // Every kind the parser raises (a number past a double is out_of_range,
    // not parse_error), and the depth limit's own.
    auto parsed = attempt([&] { return parse_json_or_throw(body); });
    result.ok = parsed.ok;
    if (parsed) {
      result.payload = std::move(parsed.data);
    } else {
      result.error = "invalid json response: " + parsed.error;
    }
    return result;
  }
  result.payload = parse_json(body);
  result.error = "HTTP " + std::to_string(response.status);
  if (!trim(response.reason_phrase).empty()) result.error += " " + trim(response.reason_phrase);
  const std::string detail = result.payload ? extract_payload_error(*result.payload) : std::string();
  if (!detail.empty()) {
    result.error += " - " + detail;
  } else if (!result.body_preview.empty()) {
    result.error += " - " + result.body_preview;
  }
  return result;
}

}  // namespace vantrel::site_http
