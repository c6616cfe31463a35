#include "auth/token_auth.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostInfo>
#include <QUrl>

#include <algorithm>
#include <mutex>

#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/http_request.h"
#include "core/json.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"

namespace vantrel::auth {

namespace token_auth_cpp {

std::string strip_base(std::string_view base) {
  std::string out = trim(base);
  while (!out.empty() && out.back() == '/') out.pop_back();
  return out;
}

// Undecodable bytes are dropped, as the site's pages are not ours to trust.
std::string utf8_lossy(const std::string& bytes) {
  QString text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
  text.remove(QChar::ReplacementCharacter);
  return text.toStdString();
}

VerifyResult client_failure(std::string code, std::string reason, std::string base_url = {}) {
  VerifyResult r;
  r.reason_code = std::move(code);
  r.reason = std::move(reason);
  r.base_url = std::move(base_url);
  return r;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

std::mutex& trace_mutex() {
  static std::mutex mu;
  return mu;
}

Json resolve_host(const std::string& base_url) {
  const QUrl url(QString::fromStdString(base_url));
  Json dns = Json::object();
  const QString host = url.host();
  dns["host"] = host.toStdString();
  Json resolved = Json::array();
  if (host.isEmpty()) {
    dns["resolved"] = resolved;
    return dns;
  }
  const QHostInfo info = QHostInfo::fromName(host);
  for (const auto& address : info.addresses()) {
    const std::string text = address.toString().toStdString();
    if (std::find(resolved.begin(), resolved.end(), Json(text)) == resolved.end()) resolved.push_back(text);
  }
  dns["resolved"] = resolved;
  if (info.error() != QHostInfo::NoError) {
    const std::string message = info.errorString().trimmed().toStdString();
    dns["error"] = message.empty() ? std::string("QHostInfo::HostInfoError") : message;
  }
  return dns;
}

// A trace never changes the result.
void trace_attempt(std::optional<std::string_view> region, const VerifyResult& result) {
  (void)capture("auth trace", [&] {
    if (!diagnostic_traces_enabled({"VANTREL_AUTH_TRACE"})) return;
    Json line = Json::object();
    line["ts"] =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString() +
        "+00:00";
    line["region"] = region ? to_lower(trim(*region)) : std::string();
    line["base_url"] = result.base_url;
    line["valid"] = result.valid;
    line["ok"] = result.ok;
    line["reason_code"] = result.reason_code;
    line["dns"] = resolve_host(result.base_url);
    const QString path = auth_verify_trace_file();
    std::lock_guard lock(trace_mutex());
    QDir().mkpath(diagnostic_logs_dir());
    ensure_diagnostic_log_header(path, "auth_public");
    QFile file(path);
    if (!file.open(QIODevice::Append)) return;
    file.write(QByteArray::fromStdString(dump_compact(line) + "\n"));
  });
}

}  // namespace token_auth_cpp

std::string normalize_region(std::string_view word) {
  return config::normalize_auth_region(word);
}

std::string get_auth_region(CandleStore& store) {
  const auto stored = store.read_state(STATE_KEY_AUTH_REGION, config::REGION_IRAN);
  return normalize_region(stored.value_or(std::string(config::REGION_IRAN)));
}

std::string set_auth_region(CandleStore& store, std::string_view region) {
  const std::string code = normalize_region(region);
  store.set_state(STATE_KEY_AUTH_REGION, code);
  return code;
}

std::string auth_base_url_for_region(std::string_view region) {
  for (const std::string& base : config::get_auth_server_candidates(region)) {
    const std::string stripped = token_auth_cpp::strip_base(base);
    if (!stripped.empty()) return stripped;
  }
  return token_auth_cpp::strip_base(config::get_site_base_url());
}

std::string get_auth_base_url() {
  return token_auth_cpp::strip_base(config::get_site_base_url());
}

std::vector<std::string> _build_auth_candidate_bases(std::string_view auth_base_url,
                                                     std::optional<std::string_view> region) {
  std::vector<std::string> raw;
  const std::string given = token_auth_cpp::strip_base(auth_base_url);
  if (!given.empty()) raw.push_back(given);
  if (region) {
    for (const std::string& base : config::get_auth_server_candidates(*region)) raw.push_back(base);
  } else if (given.empty()) {
    raw.push_back(config::get_site_base_url());
  }
  std::vector<std::string> out;
  for (const std::string& entry : raw) {
    std::string base = token_auth_cpp::strip_base(entry);
    if (base.empty() || std::find(out.begin(), out.end(), base) != out.end()) continue;
    out.push_back(std::move(base));
  }
  return out;
}

bool _should_try_next_auth_candidate(std::string_view reason_code) {
  const std::string code = to_upper(trim(reason_code));
  return code.rfind("NETWORK_", 0) == 0 || code.rfind("HTTP_", 0) == 0 || code == "BAD_RESPONSE";
}

VerifyResult _verify_http_failure(const HttpResponse& response, const std::string& base_url) {
  const int status = response.status;
  const std::string phrase =
      response.reason_phrase.empty() ? std::string("HTTP error") : response.reason_phrase;
  const QString body = QString::fromStdString(token_auth_cpp::utf8_lossy(response.body)).trimmed();
  std::string reason;
  if (status == 405) {
    reason =
        "The auth server responded with HTTP 405 Method Not Allowed.\n"
        "The selected authentication server is reachable, but its verify endpoint rejected the POST "
        "request.\n"
        "This usually points to website/domain/reverse-proxy routing issues, not to an invalid token.";
  } else {
    reason = "The auth server responded with HTTP " + std::to_string(status) + ": " + phrase +
             ".\nThe selected authentication server was reached, but it returned an unexpected response for "
             "token verification.";
  }
  if (!body.isEmpty()) reason += "\nServer response: " + body.left(220).toStdString();
  return token_auth_cpp::client_failure(status == 0 ? "HTTP_ERROR" : "HTTP_" + std::to_string(status),
                                        std::move(reason), base_url);
}

VerifyResult _verify_transport_failure(std::string_view detail, bool timed_out, const std::string& base_url) {
  using token_auth_cpp::contains;
  const std::string text = trim(detail);
  const std::string lower = to_lower(text);
  std::string code;
  std::string lines;
  if (timed_out || contains(lower, "timed out") || contains(lower, "timeout")) {
    code = "NETWORK_TIMEOUT";
    lines =
        "The app could not reach the auth server in time.\n"
        "This usually points to internet, DNS, firewall, or filtering issues.";
  } else if (contains(lower, "getaddrinfo failed") || contains(lower, "name or service not known") ||
             contains(lower, "no such host") || contains(lower, "11001") ||
             // How our HTTP client words an unknown host.
             (lower.rfind("host ", 0) == 0 && contains(lower, " not found"))) {
    code = "NETWORK_DNS";
    lines =
        "The auth domain could not be resolved.\n"
        "This usually points to DNS/filtering/internet issues rather than a token problem.";
  } else if (contains(lower, "refused")) {
    code = "NETWORK_REFUSED";
    lines =
        "The auth server actively refused the connection.\n"
        "This usually means the service or proxy on that host is not accepting this request.";
  } else {
    code = "NETWORK_ERROR";
    lines =
        "The app could not complete the auth request.\n"
        "This is usually a network, routing, or server availability issue.";
  }
  if (!text.empty()) lines += "\nDetails: " + text;
  return token_auth_cpp::client_failure(std::move(code), std::move(lines), base_url);
}

VerifyResult _verify_token_once(const std::string& base_url, const std::string& token, double timeout_s) {
  HttpRequest request;
  request.method = "POST";
  request.url = base_url + AUTH_VERIFY_PATH;
  request.headers = {{"User-Agent", AUTH_USER_AGENT}, {"X-Desktop-Token", token}};
  request.options = config::urlopen_kwargs_for(request.url, timeout_s);
  const HttpResponse response = http_request(request);
  if (!response.answered()) return _verify_transport_failure(response.error, response.timed_out, base_url);
  if (response.status < 200 || response.status > 299) return _verify_http_failure(response, base_url);

  const std::string body = token_auth_cpp::utf8_lossy(response.body);
  Json doc = parse_json(body).value_or(Json::object());
  if (!doc.is_object()) {
    return token_auth_cpp::client_failure("BAD_RESPONSE", "Invalid server response.", base_url);
  }
  VerifyResult r;
  r.ok = doc.contains("ok") ? truthy(doc["ok"]) : true;
  r.valid = doc.contains("valid") && truthy(doc["valid"]);
  const Json code = doc.value("reason_code", Json());
  r.reason_code = trim(truthy(code) ? to_text(code) : std::string(r.valid ? "OK" : "INVALID"));
  if (r.reason_code.empty()) r.reason_code = "UNKNOWN";
  const Json reason = doc.value("reason", Json());
  r.reason =
      trim(truthy(reason) ? to_text(reason) : std::string(r.valid ? "Token is valid." : "Token is invalid."));
  r.server_time = trim(to_text(doc.value("server_time", Json())));
  r.base_url = base_url;
  return r;
}

VerifyResult verify_token_without_switching(std::string_view auth_base_url, std::string_view token,
                                            double timeout_s, std::optional<std::string_view> region) {
  const Result<VerifyResult> verified = capture("token verify", [&]() -> VerifyResult {
    const std::string clean_token = trim(token);
    const std::vector<std::string> candidates = _build_auth_candidate_bases(auth_base_url, region);
    if (candidates.empty())
      return token_auth_cpp::client_failure("BASE_URL_MISSING", "Auth base URL is not set.");
    if (clean_token.empty()) return token_auth_cpp::client_failure("TOKEN_MISSING", "Token is required.");
    VerifyResult last;
    for (const std::string& base : candidates) {
      last = _verify_token_once(base, clean_token, timeout_s);
      token_auth_cpp::trace_attempt(region, last);
      if (last.valid || !_should_try_next_auth_candidate(last.reason_code)) return last;
    }
    return last;
  });
  return verified.ok ? verified.data : _verify_transport_failure(verified.error, false, {});
}

VerifyResult verify_token(std::string_view auth_base_url, std::string_view token, double timeout_s,
                          std::optional<std::string_view> region) {
  VerifyResult result = verify_token_without_switching(auth_base_url, token, timeout_s, region);
  if (result.valid && !result.base_url.empty()) {
    (void)capture("auth site base", [&] { config::set_server_default(result.base_url); });
  }
  return result;
}

VerifyResult validate_and_persist(CandleStore& store, std::string_view region, std::string_view token,
                                  double timeout_s) {
  const std::string code = set_auth_region(store, region);
  VerifyResult result = verify_token(auth_base_url_for_region(code), token, timeout_s, code);
  if (result.valid) {
    const auto saved = general_settings::set_desktop_token(store, token);
    if (!saved.ok) qWarning("auth: %s", saved.error.c_str());
  }
  return result;
}

std::string get_saved_token(CandleStore& store) {
  return trim(general_settings::get_desktop_token(store));
}

void clear_saved_token(CandleStore& store) {
  (void)general_settings::set_desktop_token(store, "");
}

QString auth_verify_trace_file() {
  return diagnostic_logs_dir() + QLatin1Char('/') + QLatin1String(AUTH_TRACE_FILE_NAME);
}

}  // namespace vantrel::auth
