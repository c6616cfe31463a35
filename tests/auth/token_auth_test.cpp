/*
 * Verifies a desktop token against a list of candidate auth servers and remembers the region, the
 * token and the server that accepted it. The region selects a base URL, backup addresses follow it
 * as further candidates, and the walk stops at the first answer that is a verdict on the token.
 * Network failures, HTTP errors and malformed answers move it on, and the last result is the one
 * reported. A valid answer also moves the global server default, so tests that check the default
 * set it first. Loopback peers play the servers, and a temporary sites file points the regions at
 * them.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include "auth/token_auth.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/http_request.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/loopback_site_peer.h"
#include "support/scoped_env.h"
#include "support/scoped_sites_file.h"

namespace vantrel::auth {
namespace token_auth_test {

using test::LoopbackReply;
using test::LoopbackSitePeer;
using test::ScopedEnv;
using VerifyMode = LoopbackSitePeer::VerifyMode;

constexpr const char* kToken = "VANTREL-0123456789abcdef";

using SitesFile = test::ScopedSitesFile;

// Gives each test two listening peers that accept the same token, with the base override unset so
// that the machine's own environment cannot redirect the requests.
class TokenAuth : public ::testing::Test {
 protected:
  ScopedEnv no_override_{config::SITE_BASE_OVERRIDE_ENV, std::nullopt};
  LoopbackSitePeer site_;
  LoopbackSitePeer second_;
  void SetUp() override {
    // A fatal failure here keeps the test body from running against a peer that has no port.
    ASSERT_TRUE(site_.listening());
    ASSERT_TRUE(second_.listening());
    site_.set_valid_token(kToken);
    second_.set_valid_token(kToken);
  }
};

TEST(AuthRegion, WordsNormaliseAndPersist) {
  // Words that are not recognised, such as "germany", and an empty word give "ir"; "out" needs one
  // of its known words.
  const std::vector<std::pair<std::string, std::string>> words = {
      {"iran", "ir"},      {"FA", "ir"},       {"i", "ir"},     {"", "ir"},    {"germany", "ir"},
      {" global ", "out"}, {"Outside", "out"}, {"intl", "out"}, {"co", "out"}, {"o", "out"}};
  for (const auto& [word, code] : words) EXPECT_EQ(normalize_region(word), code) << word;

  QTemporaryDir dir;
  auto opened = CandleStore::open(dir.filePath("store.sqlite"));
  ASSERT_TRUE(opened.ok) << opened.error;
  // Refers to the store held by the open result, so that result must outlive it.
  CandleStore& store = *opened.data;
  EXPECT_EQ(get_auth_region(store), "ir");
  // Returns the normalised code and stores that code, not the word it was given.
  EXPECT_EQ(set_auth_region(store, "  GLOBAL "), "out");
  EXPECT_EQ(store.get_state(STATE_KEY_AUTH_REGION), "out");
  EXPECT_EQ(get_auth_region(store), "out");
  // Writes past the setter to show that the value is normalised again on reading.
  store.set_state(STATE_KEY_AUTH_REGION, "somewhere");
  EXPECT_EQ(get_auth_region(store), "ir");
  store.close();
  // A closed store cannot be read: the default, never a failure.
  EXPECT_EQ(get_auth_region(store), "ir");
  // The setter still returns the chosen code when the store can no longer take it.
  EXPECT_EQ(set_auth_region(store, "out"), "out");
}

TEST_F(TokenAuth, BaseUrlsFollowTheRegionOrTheOverride) {
  {
    // The first list holds the base for "ir" and then the one for "out"; the second holds backup
    // addresses. The added slash must be gone from the result.
    SitesFile sites({site_.base_url() + "/", "https://abroad.example"}, {"203.0.113.7"});
    EXPECT_EQ(auth_base_url_for_region("ir"), site_.base_url());
    EXPECT_EQ(auth_base_url_for_region("out"), "https://abroad.example");
    // The order is the given base, the region's own base, then the backup address, which gets an
    // https prefix because it has no scheme.
    EXPECT_EQ(_build_auth_candidate_bases(" https://given.example// ", "ir"),
              (std::vector<std::string>{"https://given.example", site_.base_url(), "https://203.0.113.7"}));
    // A given base equal to the region's base is listed once.
    EXPECT_EQ(_build_auth_candidate_bases(site_.base_url(), "ir"),
              (std::vector<std::string>{site_.base_url(), "https://203.0.113.7"}));
    // Without a region there are no further candidates, so only the given base is tried.
    EXPECT_EQ(_build_auth_candidate_bases("https://given.example", std::nullopt),
              std::vector<std::string>{"https://given.example"});
    // With neither a base nor a region, the current site base is the single candidate.
    EXPECT_EQ(_build_auth_candidate_bases("", std::nullopt),
              std::vector<std::string>{config::get_site_base_url()});
  }
  // The override wins over both regions and over the backup addresses, so the walk has one
  // candidate.
  ScopedEnv override_env(config::SITE_BASE_OVERRIDE_ENV, second_.base_url() + "/");
  EXPECT_EQ(auth_base_url_for_region("out"), second_.base_url());
  EXPECT_EQ(_build_auth_candidate_bases("", "ir"), std::vector<std::string>{second_.base_url()});
  EXPECT_EQ(get_auth_base_url(), second_.base_url());
}

TEST_F(TokenAuth, ValidTokenMovesTheServerDefault) {
  // Set to another address first, so that the move to the peer can be seen.
  config::set_server_default("https://elsewhere.example");
  // The spaces around the token must not reach the server; the header check below expects the bare
  // token.
  const VerifyResult r = verify_token(site_.base_url(), std::string("  ") + kToken + " ", 5.0);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.reason_code, "OK");
  EXPECT_EQ(r.reason, "Token is valid.");
  EXPECT_EQ(r.server_time, "2024-05-01T10:00:00Z");
  EXPECT_EQ(r.base_url, site_.base_url());
  EXPECT_EQ(config::get_server_default(), site_.base_url());

  const auto requests = site_.server().requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, AUTH_VERIFY_PATH);
  // The token travels in one header only, and the body stays empty.
  EXPECT_TRUE(requests[0].body.empty());
  EXPECT_EQ(requests[0].header("User-Agent"), AUTH_USER_AGENT);
  EXPECT_EQ(requests[0].header("X-Desktop-Token"), kToken);
  EXPECT_FALSE(requests[0].has_header("Authorization"));
  EXPECT_FALSE(requests[0].has_header("X-User-Token"));
}

TEST_F(TokenAuth, TheWalkAloneLeavesTheServerDefault) {
  config::set_server_default("https://elsewhere.example");
  // Makes the same request as the test above, but the global default must stay where it was.
  const VerifyResult r = verify_token_without_switching(site_.base_url(), kToken, 5.0);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.base_url, site_.base_url());
  EXPECT_EQ(config::get_server_default(), "https://elsewhere.example");
}

TEST_F(TokenAuth, ValidateAndPersistKeepsOnlyAValidToken) {
  QTemporaryDir dir;
  auto opened = CandleStore::open(dir.filePath("store.sqlite"));
  ASSERT_TRUE(opened.ok) << opened.error;
  CandleStore& store = *opened.data;
  // The peer is the base for "out", so both calls reach it through their region words.
  SitesFile sites({"https://home.example", site_.base_url()}, {});
  VerifyResult r = validate_and_persist(store, "global", "wrong", 5.0);
  EXPECT_FALSE(r.valid);
  // The region is saved even though the token was refused, while the token itself is saved only
  // after a valid answer.
  EXPECT_EQ(get_auth_region(store), "out");
  EXPECT_EQ(get_saved_token(store), "");
  r = validate_and_persist(store, "outside", std::string(" ") + kToken, 5.0);
  EXPECT_TRUE(r.valid);
  EXPECT_EQ(r.base_url, site_.base_url());
  // Saved without the leading space it was entered with.
  EXPECT_EQ(get_saved_token(store), kToken);
  clear_saved_token(store);
  EXPECT_EQ(get_saved_token(store), "");
}

TEST_F(TokenAuth, ArgumentFailuresSendNothing) {
  const VerifyResult r = verify_token(site_.base_url(), "   ", 5.0);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.reason_code, "TOKEN_MISSING");
  EXPECT_EQ(r.reason, "Token is required.");
  // No candidate was contacted, so the result names no base.
  EXPECT_EQ(r.base_url, "");
  EXPECT_EQ(site_.verify_count(), 0);
}

// What one candidate's answer means, and whether the walk goes on to the next.
TEST_F(TokenAuth, AnswersDecideWhetherTheWalkGoesOn) {
  struct Case {
    std::string name;
    std::function<void(LoopbackSitePeer&)> setup;
    bool ok;
    bool valid;
    std::string code;
    // The beginning of the reason when the walk goes on, and the complete reason when it stops.
    std::string reason_start;
    bool next_tried;
  };
  // Longer than the 220 characters of a server response that a reason may quote.
  const std::string long_body(300, 'x');
  // An HTML page or an empty body with a success status counts as a refusal of the token and ends
  // the walk. A JSON list is a bad response and moves it on, as do the HTTP errors, including 401.
  const std::vector<Case> cases = {
      {"rejected token", [](LoopbackSitePeer&) {}, true, false, "INVALID", "Token is invalid.", false},
      {"html page", [](LoopbackSitePeer& p) { p.set_verify_body("<html><body>hello</body></html>"); }, true,
       false, "INVALID", "Token is invalid.", false},
      {"empty body", [](LoopbackSitePeer& p) { p.set_verify_body(""); }, true, false, "INVALID",
       "Token is invalid.", false},
      {"json list", [](LoopbackSitePeer& p) { p.set_verify_body("[]"); }, false, false, "BAD_RESPONSE",
       "Invalid server response.", true},
      {"blank reason code",
       [](LoopbackSitePeer& p) { p.set_verify_body(R"({"valid": false, "reason_code": "   "})"); }, true,
       false, "UNKNOWN", "Token is invalid.", false},
      {"service code",
       [](LoopbackSitePeer& p) {
         p.set_verify_body(
             R"({"ok": true, "valid": false, "reason_code": "EXPIRED", "reason": " Token expired. "})");
       },
       true, false, "EXPIRED", "Token expired.", false},
      {"unauthorised", [](LoopbackSitePeer& p) { p.set_verify_failure(401, R"({"detail": "no"})"); }, false,
       false, "HTTP_401",
       "The auth server responded with HTTP 401: Unauthorized.\nThe selected authentication server was "
       "reached, "
       "but it returned an unexpected response for token verification.\nServer response: {\"detail\": "
       "\"no\"}",
       true},
      {"gateway down", [](LoopbackSitePeer& p) { p.set_verify_failure(502, ""); }, false, false, "HTTP_502",
       "The auth server responded with HTTP 502: Bad Gateway.", true},
      {"method not allowed", [long_body](LoopbackSitePeer& p) { p.set_verify_failure(405, long_body); },
       false, false, "HTTP_405",
       "The auth server responded with HTTP 405 Method Not Allowed.\nThe selected authentication server is "
       "reachable, but its verify endpoint rejected the POST request.\nThis usually points to "
       "website/domain/reverse-proxy routing issues, not to an invalid token.\nServer response: " +
           std::string(220, 'x'),
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh peers for each case, so their verify counts start at 0.
    LoopbackSitePeer first;
    LoopbackSitePeer next;
    first.set_valid_token(kToken);
    // The second peer accepts a different token, so it answers INVALID, a code that none of the
    // cases that move on has for the first peer.
    next.set_valid_token("another");
    c.setup(first);
    // The first peer is the region's base and the second its only backup, which fixes the order of
    // the walk.
    SitesFile sites({first.base_url(), "https://abroad.example"}, {next.base_url()});
    const VerifyResult r = verify_token(auth_base_url_for_region("ir"), "wrong-token", 5.0, "ir");
    if (c.next_tried) {
      EXPECT_EQ(next.verify_count(), 1);
      EXPECT_EQ(r.base_url, next.base_url());
      EXPECT_EQ(r.reason_code, "INVALID");
      // The first candidate's own result, checked on its own.
      const VerifyResult once = _verify_token_once(first.base_url(), "wrong-token", 5.0);
      EXPECT_EQ(once.ok, c.ok);
      EXPECT_EQ(once.valid, c.valid);
      EXPECT_EQ(once.reason_code, c.code);
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test.
      EXPECT_EQ(once.reason.rfind(c.reason_start, 0), 0u) << once.reason;
      // A prefix test would also pass with all 300 characters quoted; full equality shows the cut
      // at 220.
      if (c.code == "HTTP_405") {
        EXPECT_EQ(once.reason, c.reason_start);
      }
      EXPECT_EQ(once.base_url, first.base_url());
    } else {
      EXPECT_EQ(next.verify_count(), 0);
      EXPECT_EQ(r.ok, c.ok);
      EXPECT_EQ(r.valid, c.valid);
      EXPECT_EQ(r.reason_code, c.code);
      EXPECT_EQ(r.reason, c.reason_start);
      EXPECT_EQ(r.base_url, first.base_url());
    }
  }
}

TEST_F(TokenAuth, ValidOnALaterCandidateMovesTheDefaultThere) {
  site_.set_verify_failure(503, "maintenance");
  // The two flags disagree on purpose: valid decides that the token is accepted and the default
  // moves, while ok is passed on as sent. The missing reason code is filled in as OK.
  second_.set_verify_body(R"({"ok": false, "valid": true})");
  SitesFile sites({site_.base_url(), "https://abroad.example"}, {second_.base_url()});
  config::set_server_default(site_.base_url());
  const VerifyResult r = verify_token(auth_base_url_for_region("ir"), kToken, 5.0, "ir");
  EXPECT_TRUE(r.valid);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.reason_code, "OK");
  EXPECT_EQ(r.base_url, second_.base_url());
  EXPECT_EQ(config::get_server_default(), second_.base_url());
  // The failing server was asked once, with no retry before moving on.
  EXPECT_EQ(site_.verify_count(), 1);
}

TEST_F(TokenAuth, NetworkFailuresMoveOnAndTheLastOneIsReported) {
  // Listening on port 0 makes the system pick a free port. Closing it again leaves an address that
  // refuses connections.
  QTcpServer probe;
  ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
  const std::string closed_base = "http://127.0.0.1:" + std::to_string(probe.serverPort());
  probe.close();
  // The peer takes the request but sends no answer, so the call ends by its timeout.
  site_.set_verify_mode(VerifyMode::Silent);
  SitesFile sites({site_.base_url(), "https://abroad.example"}, {closed_base});

  // The first candidate times out after 0.5 seconds and the second refuses, so the refusal is the
  // result that is reported.
  const VerifyResult r = verify_token(auth_base_url_for_region("ir"), kToken, 0.5, "ir");
  EXPECT_EQ(site_.verify_count(), 1);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.valid);
  EXPECT_EQ(r.reason_code, "NETWORK_REFUSED");
  EXPECT_EQ(r.base_url, closed_base);
  EXPECT_EQ(r.reason.rfind("The auth server actively refused the connection.\nThis usually means", 0), 0u);
  EXPECT_NE(r.reason.find("\nDetails: "), std::string::npos);

  // Asks the silent peer alone, because its timeout was hidden behind the later refusal.
  const VerifyResult silent = _verify_token_once(site_.base_url(), kToken, 0.3);
  EXPECT_EQ(silent.reason_code, "NETWORK_TIMEOUT");
  EXPECT_EQ(silent.reason.rfind(
                "The app could not reach the auth server in time.\nThis usually points to internet, "
                "DNS, firewall, or filtering issues.",
                0),
            0u);
}

TEST(TokenAuthFailures, TransportDetailsAreClassified) {
  // The timeout flag decides even with an empty detail; otherwise the code is chosen from words in
  // the text. A text without a known phrase, or no text at all, gives NETWORK_ERROR.
  const std::vector<std::tuple<std::string, bool, std::string>> cases = {
      {"", true, "NETWORK_TIMEOUT"},
      {"Socket operation timed out", false, "NETWORK_TIMEOUT"},
      {"read timeout", false, "NETWORK_TIMEOUT"},
      {"[Errno 11001] getaddrinfo failed", false, "NETWORK_DNS"},
      {"Name or service not known", false, "NETWORK_DNS"},
      {"Host nowhere.invalid not found", false, "NETWORK_DNS"},
      {"Connection refused", false, "NETWORK_REFUSED"},
      {"SSL handshake failed", false, "NETWORK_ERROR"},
      {"", false, "NETWORK_ERROR"},
  };
  for (const auto& [detail, timed_out, code] : cases) {
    const VerifyResult r = _verify_transport_failure(detail, timed_out, "https://site.example");
    EXPECT_EQ(r.reason_code, code) << detail;
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.base_url, "https://site.example");
    // The details line appears exactly when there is detail text, so an empty one leaves no bare
    // label.
    EXPECT_EQ(r.reason.find("Details: ") != std::string::npos, !detail.empty()) << detail;
  }
  EXPECT_EQ(_verify_transport_failure("", false, "").reason,
            "The app could not complete the auth request.\nThis is usually a network, routing, or server "
            "availability issue.");

  // The code is trimmed and compared without regard to case. Codes that say something about the
  // token or the arguments end the walk, and so does an empty code.
  for (const auto& [code, next] : std::vector<std::pair<std::string, bool>>{{"NETWORK_DNS", true},
                                                                            {" http_502 ", true},
                                                                            {"BAD_RESPONSE", true},
                                                                            {"INVALID", false},
                                                                            {"TOKEN_MISSING", false},
                                                                            {"BASE_URL_MISSING", false},
                                                                            {"", false},
                                                                            {"EXPIRED", false}}) {
    EXPECT_EQ(_should_try_next_auth_candidate(code), next) << code;
  }

  // A response that never received a status reads as HTTP 0 with a generic phrase, and its blank
  // body adds no server response line.
  HttpResponse no_status;
  no_status.body = "  ";
  const VerifyResult r = _verify_http_failure(no_status, "https://site.example");
  EXPECT_EQ(r.reason_code, "HTTP_ERROR");
  EXPECT_EQ(
      r.reason,
      "The auth server responded with HTTP 0: HTTP error.\nThe selected authentication server was reached, "
      "but it returned an unexpected response for token verification.");
}

TEST_F(TokenAuth, TraceRecordsEachAttemptWithoutTheToken) {
  // Tracing needs both variables, the one for the whole group and the one for auth.
  ScopedEnv traces(DIAGNOSTIC_TRACES_ENV, "1");
  ScopedEnv auth_trace("VANTREL_AUTH_TRACE", "1");
  // Lines left by an earlier run would upset the exact line count below.
  QFile::remove(auth_verify_trace_file());
  site_.set_verify_failure(500, "oops");
  SitesFile sites({site_.base_url(), "https://abroad.example"}, {second_.base_url()});
  // The padded upper-case region must be recorded as "ir".
  const VerifyResult r = verify_token(auth_base_url_for_region("ir"), kToken, 5.0, " IR ");
  ASSERT_TRUE(r.valid);

  QFile file(auth_verify_trace_file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray all = file.readAll();
  // Searches the raw bytes, so the token is caught in whichever field it might appear.
  EXPECT_FALSE(all.contains(kToken));
  const QList<QByteArray> lines = all.trimmed().split('\n');
  // One header line and one line for each of the two attempts, the failed one first.
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(parse_json_object(lines[0].toStdString()).value("event", ""), "diagnostic_header");
  const Json first = parse_json_object(lines[1].toStdString());
  // The keys are compared in written order, which works because the parsed object keeps its
  // insertion order.
  std::vector<std::string> keys;
  for (const auto& item : first.items()) keys.push_back(item.key());
  EXPECT_EQ(keys,
            (std::vector<std::string>{"ts", "region", "base_url", "valid", "ok", "reason_code", "dns"}));
  EXPECT_EQ(first["region"], "ir");
  EXPECT_EQ(first["base_url"], site_.base_url());
  EXPECT_EQ(first["reason_code"], "HTTP_500");
  EXPECT_EQ(first["dns"]["host"], "127.0.0.1");
  // The host is already an address, so it resolves to itself and the test needs no name server.
  EXPECT_EQ(first["dns"]["resolved"], Json::array({"127.0.0.1"}));
  // Times are written in UTC with an explicit offset.
  EXPECT_TRUE(first["ts"].get<std::string>().ends_with("+00:00"));
  const Json second = parse_json_object(lines[2].toStdString());
  EXPECT_EQ(second["valid"], true);
  EXPECT_EQ(second["base_url"], second_.base_url());
  QFile::remove(auth_verify_trace_file());
}

TEST_F(TokenAuth, NoTraceWhileTheGroupIsOff) {
  // The auth switch stays on below, so this shows that it has no effect while the group is off.
  ScopedEnv traces(DIAGNOSTIC_TRACES_ENV, std::nullopt);
  ScopedEnv auth_trace("VANTREL_AUTH_TRACE", "1");
  // Without this, a file from an earlier run would fail the check at the end.
  QFile::remove(auth_verify_trace_file());
  EXPECT_TRUE(verify_token(site_.base_url(), kToken, 5.0).valid);
  EXPECT_FALSE(QFile::exists(auth_verify_trace_file()));
}

}  // namespace token_auth_test
}  // namespace vantrel::auth
