#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/redaction.h"

namespace vantrel::redaction {
namespace redaction_test {

TEST(Redaction, SensitiveKeysInEverySpelling) {
  const struct {
    const char* key;
    bool sensitive;
  } cases[] = {
      {"token", true},
      {"accessToken", true},
      {"AccessToken", true},
      {"desktop_token", true},
      {"DESKTOP_TOKEN", true},
      {"X-Auth-Token", true},
      {"tokens", true},
      {"refreshToken", true},
      {"password", true},
      {"brokerPassword", true},
      {"broker_password_blob", true},
      {"passwd", true},
      {"client_secret", true},
      {"clientSecret", true},
      {"Authorization", true},
      {"proxy-authorization", true},
      {"Set-Cookie", true},
      {"sessionCookie", true},
      {"userCredentials", true},
      {"apiKey", true},
      {"api_key", true},
      {"X-Api-Key", true},
      {"privateKey", true},
      {"  Password  ", true},
      {"symbol", false},
      {"account_id", false},
      {"session", false},
      {"author", false},
      {"pass", false},
      {"keyboard", false},
      {"tok", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_sensitive_key(c.key), c.sensitive) << c.key;
}

TEST(Redaction, TextRules) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"GET /api?user=bob&password=hunter2&next=1", "GET /api?user=bob&password=[REDACTED]&next=1"},
      {"Authorization: Bearer abc.def-123", "Authorization:[REDACTED] [REDACTED]"},
      {"header bearer   xyz==", "header bearer [REDACTED]"},
      {"Basic dXNlcjpwYXNz", "Basic [REDACTED]"},
      {"https://user:pa55@example.com/path", "https://[REDACTED]@example.com/path"},
      {"wss://me@host:443/ws and ftp://a:b@c", "wss://[REDACTED]@host:443/ws and ftp://[REDACTED]@c"},
      {"secret = s3cr3t, next", "secret=[REDACTED], next"},
      {"API_KEY:abc;rest", "API_KEY:[REDACTED];rest"},
      // Inside a longer word the assignment rule does not apply.
      {"client_secret=abc", "client_secret=abc"},
      {"plain text stays", "plain text stays"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_text(c.in), c.out) << c.in;
}

TEST(Redaction, TextLimitCountsCharacters) {
  std::string cut(128, 'a');
  cut += "...[truncated]";
  EXPECT_EQ(redact_text(std::string(200, 'a'), 128), cut);
  EXPECT_EQ(redact_text(std::string(128, 'a'), 128), std::string(128, 'a'));
  // Two-byte characters are cut whole, never in the middle of a sequence.
  std::string persian;
  for (int i = 0; i < 130; ++i) persian += "\xD8\xA7";
  std::string expected;
  for (int i = 0; i < 128; ++i) expected += "\xD8\xA7";
  EXPECT_EQ(truncate_text(persian, 128), expected + "...[truncated]");
}

TEST(Redaction, RelaySessionLosesItsToken) {
  EXPECT_EQ(strip_session_token("abc123::tok::more"), "abc123");
  EXPECT_EQ(strip_session_token("abc123"), "abc123");
  EXPECT_EQ(strip_session_token("::tok"), "");
  const Json safe = safe_value(
      Json{{"mt5_proxy_session", "relay-7::secret-token"}, {"proxySession", "r::t"}, {"session", "demo:42"}});
  EXPECT_EQ(safe["mt5_proxy_session"], "relay-7");
  EXPECT_EQ(safe["proxySession"], "r");
  EXPECT_EQ(safe["session"], "demo:42");
}

TEST(Redaction, SafeValueMasksAndBounds) {
  Json nested = "leaf";
  for (int i = 0; i < 8; ++i) nested = Json{{"k", nested}};
  Json list = Json::array();
  Json map = Json::object();
  for (int i = 0; i < 150; ++i) {
    list.push_back(i);
    map["m" + std::to_string(i)] = i;
  }
  const Json value = {{"accessToken", "abc"},
                      {"nested", nested},
                      {"list", list},
                      {"map", map},
                      {"nan", std::numeric_limits<double>::quiet_NaN()},
                      {"inf", -std::numeric_limits<double>::infinity()},
                      {"bytes", Json::binary({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})},
                      {"inner", {{"cookie", {1, 2}}, {"url", "http://u:p@h"}}}};
  const Json safe = safe_value(value);
  EXPECT_EQ(safe["accessToken"], REDACTED);
  // A map given at depth 0 is the first level; the seventh is cut.
  Json at = safe_value(nested);
  for (int level = 1; level < 7; ++level) {
    ASSERT_TRUE(at.is_object()) << level;
    at = at["k"];
  }
  EXPECT_EQ(at, "[MAX_DEPTH]");
  EXPECT_EQ(safe["list"].size(), 101u);
  EXPECT_EQ(safe["list"][99], 99);
  EXPECT_EQ(safe["list"][100], "[TRUNCATED:50]");
  EXPECT_EQ(safe["map"].size(), 101u);
  EXPECT_EQ(safe["map"]["_truncated_items"], 50);
  EXPECT_FALSE(safe["map"].contains("m100"));
  EXPECT_EQ(safe["nan"], "nan");
  EXPECT_EQ(safe["inf"], "-inf");
  EXPECT_EQ(safe["bytes"], "<bytes:10>");
  EXPECT_EQ(safe["inner"]["cookie"], REDACTED);
  EXPECT_EQ(safe["inner"]["url"], "http://[REDACTED]@h");
}

}  // namespace redaction_test
}  // namespace vantrel::redaction
