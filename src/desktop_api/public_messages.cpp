#include "desktop_api/public_messages.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <set>

#include "core/http_request.h"
#include "core/value_rules.h"
#include "desktop_api/site_http.h"

namespace vantrel::public_messages {

namespace public_messages_cpp {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString escape(const QString& text, bool quotes) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if (c == '&')
      out += QStringLiteral("&amp;");
    else if (c == '<')
      out += QStringLiteral("&lt;");
    else if (c == '>')
      out += QStringLiteral("&gt;");
    else if (quotes && c == '"')
      out += QStringLiteral("&quot;");
    else if (quotes && c == '\'')
      out += QStringLiteral("&#x27;");
    else
      out += c;
  }
  return out;
}

// The first member present (even when null), for the id.
const Json* first_present(const Json& object, std::initializer_list<const char*> keys) {
  for (const char* key : keys) {
    const auto it = object.find(key);
    if (it != object.end()) return &*it;
  }
  return nullptr;
}

std::string error_text(const HttpResponse& response) {
  if (!response.answered()) return response.error;
  return "HTTP " + std::to_string(response.status) + ": " +
         QString::fromStdString(site_http::utf8_lenient(response.body)).left(200).toStdString();
}

HttpResponse get(const std::string& url, const std::string& token) {
  HttpRequest request;
  request.url = url;
  request.headers = site_http::make_desktop_headers(token);
  request.options.timeout_s = PUBLIC_MESSAGES_TIMEOUT_S;
  request.max_body_bytes = MAX_PUBLIC_MESSAGES_BYTES + 1;
  return http_request(request);
}

QString safe_colour(const QString& style) {
  static const QRegularExpression rule(QStringLiteral(
      R"(^\s*color\s*:\s*(#[0-9a-fA-F]{3,8}|[a-zA-Z]{1,20}|rgba?\(\s*[0-9.]+\s*,\s*[0-9.]+\s*,\s*[0-9.]+\s*(,\s*[0-9.]+\s*)?\))\s*;?\s*$)"));
  const auto match = rule.match(style);
  return match.hasMatch() ? match.captured(1) : QString();
}

}  // namespace public_messages_cpp

using public_messages_cpp::qs;

std::string desktop_api_base(std::string_view base) {
  return site_http::strip_base(base);
}

std::string desktop_public_messages_url(std::string_view base, const Json& since_id) {
  const std::string root = desktop_api_base(base);
  if (root.empty()) return {};
  long long since = 0;
  if (const auto n = to_whole_int(since_id); n && *n > 0) since = *n;
  return site_http::join(root, PUBLIC_MESSAGES_PATH) + "?since_id=" + std::to_string(since) +
         "&limit=" + std::to_string(PUBLIC_MESSAGES_LIMIT);
}

Result<Json> fetch_public_messages(const std::string& url, const std::string& token,
                                   const std::function<bool()>& stop_requested) {
  if (url.empty()) return Result<Json>::success(Json::array());
  if (!site_http::token_transport_allowed(url)) return Failure{site_http::PLAIN_HTTP_TOKEN_ERROR};
  HttpResponse response = public_messages_cpp::get(url, token);
  const std::string primary = PUBLIC_MESSAGES_PATH;
  if (response.answered() && response.status == 404 && url.find(primary) != std::string::npos) {
    if (stop_requested && stop_requested()) return Failure{"stopped"};
    std::string fallback = url;
    fallback.replace(fallback.find(primary), primary.size(), PUBLIC_MESSAGES_FALLBACK_PATH);
    response = public_messages_cpp::get(fallback, token);
  }
  if (!response.ok()) return Failure{public_messages_cpp::error_text(response)};
  if (static_cast<long long>(response.body.size()) > MAX_PUBLIC_MESSAGES_BYTES)
    return Failure{"the public messages reply is larger than 1 MiB"};
  const std::string text = site_http::utf8_lenient(response.body);
  if (QString::fromStdString(text).trimmed().isEmpty()) return Result<Json>::success(Json::array());
  const std::optional<Json> parsed = parse_json(text);
  if (!parsed) return Failure{"the public messages reply is not JSON"};
  return Result<Json>::success(extract_public_message_list(*parsed));
}

Json extract_public_message_list(const Json& reply) {
  if (reply.is_array()) return reply;
  if (!reply.is_object()) return Json::array();
  for (const char* key : {"results", "data", "messages", "items"}) {
    const auto it = reply.find(key);
    if (it != reply.end() && it->is_array()) return *it;
  }
  const auto results = reply.find("results");
  if (results != reply.end() && results->is_object()) {
    const auto items = results->find("items");
    if (items != results->end() && items->is_array()) return *items;
  }
  return Json::array();
}

std::optional<qint64> public_message_expiry_us(std::string_view raw) {
  const QString text = qs(raw).trimmed();
  if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    const QDate day = QDate::fromString(text, Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    const qint64 start_ms = QDateTime(day, QTime(0, 0), QTimeZone::utc()).toMSecsSinceEpoch();
    return (start_ms + 86'400'000) * 1000 - 1;
  }
  QDateTime when = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!when.isValid()) return std::nullopt;
  // A time without an offset counts as UTC.
  if (when.timeSpec() == Qt::LocalTime) when = QDateTime(when.date(), when.time(), QTimeZone::utc());
  return when.toMSecsSinceEpoch() * 1000;
}

bool looks_like_html(std::string_view raw) {
  const QString text = qs(raw).trimmed();
  if (text.isEmpty()) return false;
  if (text.contains(QStringLiteral("</")) || text.contains(QStringLiteral("<br"), Qt::CaseInsensitive) ||
      text.contains(QStringLiteral("<a "), Qt::CaseInsensitive))
    return true;
  static const QRegularExpression tag(QStringLiteral(R"(<\s*[A-Za-z][^>]*>)"));
  return tag.match(text).hasMatch();
}

std::string linkify_plain_text(std::string_view raw) {
  const QString text = qs(raw);
  if (text.isEmpty()) return {};
  static const QRegularExpression address(QStringLiteral(R"(https?://[^\s<]+)"));
  QString out;
  qsizetype at = 0;
  for (auto it = address.globalMatch(text); it.hasNext();) {
    const auto match = it.next();
    out += public_messages_cpp::escape(text.mid(at, match.capturedStart() - at), false);
    const QString url = match.captured(0);
    out += QStringLiteral("<a href=\"%1\">%2</a>")
               .arg(public_messages_cpp::escape(url, true), public_messages_cpp::escape(url, false));
    at = match.capturedEnd();
  }
  out += public_messages_cpp::escape(text.mid(at), false);
  return out.toStdString();
}

std::string sanitize_public_html(std::string_view raw) {
  using public_messages_cpp::escape;
  const QString html = qs(raw);
  static const QRegularExpression tag_rule(QStringLiteral(R"(<(/?)\s*([A-Za-z][A-Za-z0-9]*)([^<>]*)>)"));
  static const QRegularExpression attr_rule(
      QStringLiteral(R"(([A-Za-z_:][-A-Za-z0-9_:.]*)\s*=\s*("[^"]*"|'[^']*'|[^\s"'>]+))"));
  static const std::set<QString> simple = {"b", "i", "u", "strong", "em", "br"};
  QString out;
  qsizetype at = 0;
  int open_links = 0;
  for (auto it = tag_rule.globalMatch(html); it.hasNext();) {
    const auto match = it.next();
    out += html.mid(at, match.capturedStart() - at)
               .replace('<', QStringLiteral("&lt;"))
               .replace('>', QStringLiteral("&gt;"));
    at = match.capturedEnd();
    const bool closing = !match.captured(1).isEmpty();
    const QString name = match.captured(2).toLower();
    QString kept;
    if (simple.count(name)) {
      kept = name == "br" ? QStringLiteral("<br>") : QStringLiteral("<%1%2>").arg(closing ? "/" : "", name);
    } else if (name == "span" || name == "a") {
      if (closing) {
        if (name == "span")
          kept = QStringLiteral("</span>");
        else if (open_links > 0)
          kept = QStringLiteral("</a>"), --open_links;
      } else {
        QString href;
        QString colour;
        for (auto a = attr_rule.globalMatch(match.captured(3)); a.hasNext();) {
          const auto attr = a.next();
          QString value = attr.captured(2);
          if (value.startsWith('"') || value.startsWith('\'')) value = value.mid(1, value.size() - 2);
          const QString key = attr.captured(1).toLower();
          if (name == "a" && key == "href") href = value.trimmed();
          if (name == "span" && key == "style") colour = public_messages_cpp::safe_colour(value);
        }
        if (name == "span") {
          kept = colour.isEmpty() ? QStringLiteral("<span>")
                                  : QStringLiteral("<span style=\"color:%1;\">").arg(colour);
        } else if (href.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                   href.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive)) {
          kept = QStringLiteral("<a href=\"%1\">").arg(escape(href, true));
          ++open_links;
        }
      }
    }
    out += kept.isEmpty() ? escape(match.captured(0), false) : kept;
  }
  out += html.mid(at).replace('<', QStringLiteral("&lt;")).replace('>', QStringLiteral("&gt;"));
  return out.toStdString();
}

PublicMessagesLine compose_public_messages(const Json& messages, qint64 now_us) {
  PublicMessagesLine line;
  if (!messages.is_array()) return line;
  std::set<long long> seen;
  std::vector<std::string> texts;
  for (const Json& message : messages) {
    if (!message.is_object()) continue;
    if (const Json* id = public_messages_cpp::first_present(message, {"id", "pk", "message_id"})) {
      if (const auto n = to_whole_int(*id)) {
        if (!seen.insert(*n).second) continue;
      }
    }
    const std::string text =
        QString::fromStdString(site_http::first_truthy_text(message, {"text", "message", "title"}))
            .trimmed()
            .toStdString();
    if (text.empty()) continue;
    const std::string expiry =
        site_http::first_truthy_text(message, {"expire_date", "expires_at", "expire_at"});
    if (!expiry.empty()) {
      const auto until = public_message_expiry_us(expiry);
      if (until && *until <= now_us) continue;
    }
    texts.push_back(text);
  }
  if (texts.empty()) return line;
  line.visible = true;
  bool any_html = false;
  for (const std::string& t : texts) any_html = any_html || looks_like_html(t);
  QString joined;
  if (any_html) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i) joined += QString::fromUtf8(HTML_SEPARATOR);
      joined += looks_like_html(texts[i]) ? qs(sanitize_public_html(texts[i]))
                                          : public_messages_cpp::escape(qs(texts[i]), false);
    }
    line.rich = true;
  } else {
    for (std::size_t i = 0; i < texts.size(); ++i)
      joined += (i ? QStringLiteral(" | ") : QString()) + qs(texts[i]);
    static const QRegularExpression address(QStringLiteral(R"(https?://[^\s<]+)"));
    if (address.match(joined).hasMatch()) {
      joined = qs(linkify_plain_text(joined.toStdString()));
      line.rich = true;
    }
  }
  line.text = joined;
  return line;
}

}  // namespace vantrel::public_messages
