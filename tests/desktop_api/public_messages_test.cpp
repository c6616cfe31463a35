/*
 * Checks the path of public messages from the site's reply to the line shown to the user. The
 * first tests cover building the URL, fetching with one fallback path, and finding the list in
 * replies of different shapes. The later ones hand lists straight to compose_public_messages,
 * which drops repeated, blank and expired entries and joins the rest as plain or rich text. Time
 * is passed in as UTC microseconds, so expiry is tested without a clock. Markup is also checked
 * through sanitize_public_html on its own.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include "desktop_api/public_messages.h"
#include "desktop_api/site_http.h"
#include "support/loopback_http_server.h"

namespace vantrel::public_messages {
namespace public_messages_test {

// Qt gives milliseconds, so the result is a multiple of 1000 and a caller that needs the last
// microseconds has to add them.
qint64 utc_us(int y, int mo, int d, int h, int mi, int s) {
  return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc()).toMSecsSinceEpoch() * 1000;
}

TEST(PublicMessages, TheListComesFromTheFirstShapeThatHoldsOne) {
  const Json a = Json::array({Json{{"id", 1}}});
  const Json b = Json::array({Json{{"id", 2}}});
  // The two lists differ by id, so each row shows which member was picked. "results" wins over
  // "messages" even when it is written later, and "data" wins over "messages". A "results" that
  // holds no list is passed over in favour of "items". Where no list is found the answer is an
  // empty array, not an error.
  const std::pair<Json, Json> cases[] = {
      {a, a},
      {Json{{"results", Json{{"items", a}}}}, a},
      {Json{{"data", a}, {"messages", b}}, a},
      {Json{{"results", "x"}, {"items", b}}, b},
      {Json{{"messages", b}, {"results", a}}, a},
      {Json{{"results", Json{{"items", "no"}}}}, Json::array()},
      {Json(5), Json::array()},
      {Json::object(), Json::array()},
  };
  for (const auto& [reply, expected] : cases)
    EXPECT_EQ(extract_public_message_list(reply), expected) << reply.dump();
}

TEST(PublicMessages, UrlAlwaysAsksFromTheStart) {
  // The blanks around the base and its trailing slash are removed, so the joined path has no
  // double slash. The path part "/base" is kept.
  EXPECT_EQ(desktop_public_messages_url(" https://site.test/base/ ", Json(0)),
            "https://site.test/base/api/desktop/public-messages/?since_id=0&limit=50");
  EXPECT_EQ(desktop_public_messages_url("https://s.test", Json(-4)),
            "https://s.test/api/desktop/public-messages/?since_id=0&limit=50");
  // A negative id or one that is no number does not reach the query; it is sent as 0.
  EXPECT_EQ(desktop_public_messages_url("https://s.test", Json("x")),
            "https://s.test/api/desktop/public-messages/?since_id=0&limit=50");
  // A blank base gives an empty URL rather than a path without a host.
  EXPECT_EQ(desktop_public_messages_url("  ", Json(0)), "");
}

TEST(PublicMessages, A404FallsBackOnceWithTheSameQueryAndHeaders) {
  // Only the fallback path has a reply, so the first request gets the server's 404. The counts
  // below show one request to each path.
  test::LoopbackHttpServer site;
  site.set_reply("/sa/api/public-messages/",
                 {200, R"({"results": {"items": [{"id": 3, "text": "hello"}]}})"});
  const std::string url = desktop_public_messages_url(site.base_url(), Json(0));
  const Result<Json> result = fetch_public_messages(url, "tok");
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_EQ(result.data, Json::array({Json{{"id", 3}, {"text", "hello"}}}));
  EXPECT_EQ(site.request_count("/api/desktop/public-messages/"), 1);
  EXPECT_EQ(site.request_count("/sa/api/public-messages/"), 1);
  // Runs over both requests, so a fallback that lost the query or the token headers would fail
  // here.
  for (const test::LoopbackRequest& request : site.requests()) {
    EXPECT_EQ(request.query, "since_id=0&limit=50");
    EXPECT_EQ(request.header("X-Desktop-Token"), "tok");
    EXPECT_EQ(request.header("Authorization"), "Bearer tok");
    EXPECT_EQ(request.header("User-Agent"), "Vantrel-KELM");
  }
}

TEST(PublicMessages, FailuresAreReportedAndNothingIsGuessed) {
  struct Case {
    test::LoopbackReply reply;
    bool ok;
    std::string error_start;
    Json list;
  };
  // An oversized body is refused for its size and not as bad JSON. An empty body with status 200
  // is a success with no messages, and a filled "data" is used although "messages" is an empty
  // list.
  const Case cases[] = {
      {{500, "server broke"}, false, "HTTP 500: server broke", Json()},
      {{200, "{not json"}, false, "the public messages reply is not JSON", Json()},
      {{200, std::string(MAX_PUBLIC_MESSAGES_BYTES + 10, ' ')},
       false,
       "the public messages reply is larger",
       Json()},
      {{200, ""}, true, "", Json::array()},
      {{200, R"({"data": [{"id": 1}], "messages": []})"}, true, "", Json::array({Json{{"id", 1}}})},
  };
  for (const Case& k : cases) {
    // A fresh server for each case, so its request counts start at zero. None of these replies is
    // a 404, so the fallback path must stay unused, whether the fetch fails or succeeds.
    test::LoopbackHttpServer site;
    site.set_reply("/api/desktop/public-messages/", k.reply);
    const Result<Json> result =
        fetch_public_messages(desktop_public_messages_url(site.base_url(), Json(0)), "t");
    EXPECT_EQ(result.ok, k.ok) << result.error;
    // rfind with position 0 tests for a prefix. For the successful cases error_start is empty,
    // which matches any text, so there ok and the list are the real checks.
    EXPECT_EQ(result.error.rfind(k.error_start, 0), 0u) << result.error;
    if (k.ok) { EXPECT_EQ(result.data, k.list); }
    // A second 404 is a failure, never a third request.
    EXPECT_EQ(site.request_count("/sa/api/public-messages/"), 0);
  }
  // No replies are set, so both paths give 404. The fetch stops after the second and reports that
  // status.
  test::LoopbackHttpServer missing;
  const Result<Json> both_missing =
      fetch_public_messages(desktop_public_messages_url(missing.base_url(), Json(0)), "t");
  EXPECT_FALSE(both_missing.ok);
  EXPECT_EQ(both_missing.error.rfind("HTTP 404", 0), 0u);
  EXPECT_EQ(missing.requests().size(), 2u);
  // The token never travels in the clear to a public host.
  const Result<Json> plain = fetch_public_messages("http://93.184.216.34/api/desktop/public-messages/", "t");
  EXPECT_FALSE(plain.ok);
  EXPECT_EQ(plain.error, site_http::PLAIN_HTTP_TOKEN_ERROR);
}

TEST(PublicMessages, RepeatedIdsEmptyTextsAndExpiry) {
  // The last microsecond of the day, 23:59:59.999999. The helper supplies whole seconds, hence the
  // addition.
  const qint64 last_us = utc_us(2026, 3, 10, 23, 59, 59) + 999'999;
  // One row per rule: the second 7 is dropped as a repeat, "pk" stands in for a missing id, and an
  // empty text falls back to "message". "2026-03-10" expires with that day, while "soon" cannot be
  // read as a date and sets no limit. The bare string at the end is ignored.
  const Json messages = Json::array({
      Json{{"id", 7}, {"text", "first"}},
      Json{{"id", 7}, {"text", "second"}},
      Json{{"pk", 8}, {"text", ""}, {"message", "from message"}},
      Json{{"id", 9}, {"text", "dated"}, {"expire_date", "2026-03-10"}},
      Json{{"id", 10}, {"text", "not a date"}, {"expires_at", "soon"}},
      "not an object",
  });
  // Shown through the last microsecond of the day; gone at that instant.
  EXPECT_EQ(compose_public_messages(messages, last_us - 1).text, "first | from message | dated | not a date");
  EXPECT_EQ(compose_public_messages(messages, last_us).text, "first | from message | not a date");
  // The first of an id blocks the later ones even when it shows nothing.
  const Json blocked = Json::array({Json{{"id", 7}, {"text", "  "}}, Json{{"id", 7}, {"text", "later"}}});
  EXPECT_FALSE(compose_public_messages(blocked, 0).visible);
  // A time without a zone is read as UTC, so it equals the same time with Z.
  EXPECT_EQ(public_message_expiry_us("2026-03-10T12:00:00Z"),
            public_message_expiry_us("2026-03-10T12:00:00"));
  // The offset is applied: 14:00 at +02:00 is 12:00 UTC.
  EXPECT_EQ(public_message_expiry_us("2026-03-10T14:00:00+02:00"),
            public_message_expiry_us("2026-03-10T12:00:00Z"));
  EXPECT_EQ(public_message_expiry_us("2026-03-10"), last_us);
  // An impossible date gives no value, which is different from a time already past: a message with
  // such a date would still be shown.
  EXPECT_FALSE(public_message_expiry_us("2026-13-40").has_value());
}

TEST(PublicMessages, HtmlPlainTextAndLinks) {
  // One message with markup makes the whole line rich. The plain one beside it then has to be
  // escaped, or its "<" would be read as the start of a tag.
  const PublicMessagesLine mixed = compose_public_messages(
      Json::array({Json{{"text", "<b>New</b> version"}}, Json{{"text", "a < b"}}}), 0);
  EXPECT_TRUE(mixed.rich);
  EXPECT_EQ(mixed.text, QString("<b>New</b> version") + HTML_SEPARATOR + "a &lt; b");
  // A plain message with a link becomes rich as well. The ampersand is escaped in both places, but
  // the quotes just inside the href, where they would end the attribute; in the visible text they
  // stay as they are.
  const PublicMessagesLine link =
      compose_public_messages(Json::array({Json{{"text", "See https://x.test/a?b=1&c=\"2\" now"}}}), 0);
  EXPECT_TRUE(link.rich);
  EXPECT_EQ(
      link.text.toStdString(),
      "See <a href=\"https://x.test/a?b=1&amp;c=&quot;2&quot;\">https://x.test/a?b=1&amp;c=\"2\"</a> now");
  // Without markup or a link the text is left unescaped, because the line is not marked rich and
  // entities would be shown literally.
  const PublicMessagesLine plain = compose_public_messages(Json::array({Json{{"text", "x > y & z"}}}), 0);
  EXPECT_FALSE(plain.rich);
  EXPECT_EQ(plain.text, "x > y & z");
  // Detection is looser than a parser: "x</y" counts without a closing bracket and "< i>" despite
  // the blank. A digit after the bracket does not count, nor does the lone comparison in "a < b".
  const std::pair<const char*, bool> html_tests[] = {
      {"", false},          {"a < b", false}, {"x</y", true},    {"line<BR>", true},
      {"<A href=x>", true}, {"< i>x", true},  {"1 <2> 3", false}};
  for (const auto& [text, html] : html_tests) EXPECT_EQ(looks_like_html(text), html) << text;
}

TEST(PublicMessages, PeerMarkupOutsideTheAllowListStaysInert) {
  // Disallowed tags are turned into visible text, not removed, and a link with a refused scheme
  // loses its closing tag the same way. On allowed tags the attributes are filtered: onclick goes,
  // and a style keeps its color but not its background, which leaves a bare span. Accepted tags
  // are written anew, so a single-quoted href comes out in double quotes with the inner quote
  // escaped.
  const std::pair<std::string, std::string> cases[] = {
      {"<script>alert(1)</script>hi", "&lt;script&gt;alert(1)&lt;/script&gt;hi"},
      {"<b onclick=\"steal()\">bold</b>", "<b>bold</b>"},
      {"<a href=\"javascript:alert(1)\">x</a>", "&lt;a href=\"javascript:alert(1)\"&gt;x&lt;/a&gt;"},
      {"<a href='https://ok.test/?q=\"'>ok</a>", "<a href=\"https://ok.test/?q=&quot;\">ok</a>"},
      {"<span style=\"color:#ff0\">c</span><span style=\"background:url(x)\">d</span>",
       "<span style=\"color:#ff0;\">c</span><span>d</span>"},
      {"<img src=x onerror=y><br/><i>i</i>", "&lt;img src=x onerror=y&gt;<br><i>i</i>"},
  };
  for (const auto& [html, expected] : cases) EXPECT_EQ(sanitize_public_html(html), expected) << html;
  // The same kind of input goes through the whole composition, so the test also fails if that path
  // stops calling the sanitiser.
  const QString shown =
      compose_public_messages(Json::array({Json{{"text", "<script>x()</script><b onclick=\"y()\">b</b>"}},
                                           Json{{"text", "<a href=\"javascript:z()\">z</a>"}}}),
                              0)
          .text;
  EXPECT_FALSE(shown.contains("<script", Qt::CaseInsensitive));
  // The pattern looks for the word inside a tag, so the same word in escaped, visible text would
  // not count as a failure.
  EXPECT_FALSE(QRegularExpression("<[^>]*onclick").match(shown).hasMatch());
  EXPECT_FALSE(QRegularExpression("<a[^>]*javascript").match(shown).hasMatch());
}

}  // namespace public_messages_test
}  // namespace vantrel::public_messages
