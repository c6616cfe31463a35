#pragma once
// The site's public announcements: the request with its one 404 fall-back,
// the lenient reading of the reply, expiry, and the one line of text the
// window shows. Peer HTML is cut to a small allow-list; everything else is
// shown as text, so a message can never run script or open odd links.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace vantrel::public_messages {

inline constexpr const char* PUBLIC_MESSAGES_PATH = "/api/desktop/public-messages/";
inline constexpr const char* PUBLIC_MESSAGES_FALLBACK_PATH = "/sa/api/public-messages/";
inline constexpr int PUBLIC_MESSAGES_LIMIT = 50;
inline constexpr double PUBLIC_MESSAGES_TIMEOUT_S = 5.0;
inline constexpr long long MAX_PUBLIC_MESSAGES_BYTES = 1024 * 1024;
inline constexpr const char* HTML_SEPARATOR = " <span style=\"color:#ffffff;\"> | </span> ";

// The site base trimmed, without trailing slashes.
std::string desktop_api_base(std::string_view base);
// Empty without a base; a since id that is no integer, or negative, is 0.
std::string desktop_public_messages_url(std::string_view base, const Json& since_id);

// Blocking GET with the desktop headers and the 404 fall-back; the list of
// the reply. The stop test runs between the two requests.
Result<Json> fetch_public_messages(const std::string& url, const std::string& token,
                                   const std::function<bool()>& stop_requested = {});

// The reply itself when a list; else the first list among `results`,
// `data`, `messages`, `items`, else `results`.`items`; else empty.
Json extract_public_message_list(const Json& reply);

// Microseconds since the epoch in UTC at which the message stops showing;
// nothing when the text cannot be read.
std::optional<qint64> public_message_expiry_us(std::string_view text);

bool looks_like_html(std::string_view text);
// Web addresses become anchors; the rest is escaped.
std::string linkify_plain_text(std::string_view text);
// The allowed tags kept in a plain form, every other tag escaped.
std::string sanitize_public_html(std::string_view html);

struct PublicMessagesLine {
  bool visible = false;
  QString text;
  bool rich = false;
};
// The bar's line for the messages current at `now_us`.
PublicMessagesLine compose_public_messages(const Json& messages, qint64 now_us);

}  // namespace vantrel::public_messages
