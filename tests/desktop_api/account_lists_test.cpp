/*
 * Checks how the demo and remote account lists are fetched over HTTP and how their rows are
 * brought into one shape. The fetch tests talk to a loopback peer whose replies can be replaced
 * per path, then read the result struct, which carries the rows, the error and a trace of the
 * attempts. A fetch tries its list paths in turn and also asks auth/me for the user's email. The
 * row and helper tests at the end need no peer and call the normalizing functions directly.
 */
#include <gtest/gtest.h>

#include "core/clock.h"
#include "desktop_api/broker_accounts.h"
#include "desktop_api/demo_accounts.h"
#include "desktop_api/remote_accounts.h"
#include "desktop_api/site_http.h"
#include "support/local_peer.h"

namespace vantrel {
namespace account_lists_test {

using test::LocalPeer;
using test::LoopbackReply;

// The peer is started with this token, so a request with another one gets a 401 from auth/me.
constexpr const char* kToken = "VANTREL-lists-token";
const test::LoopbackHeaders kJson = {{"Content-Type", "application/json"}};

LocalPeer::Options peer_options() {
  LocalPeer::Options options;
  options.token = kToken;
  return options;
}

// Each test gets its own peer, so replies replaced in one test cannot leak into the next.
class AccountLists : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(site.listening()); }
  LocalPeer site{peer_options()};
};

// With no reply replaced, the peer's built-in lists are read: one demo account and no remote ones.
// An empty list is still a success.
TEST_F(AccountLists, ThePeersOwnLists) {
  const DemoAccountsFetchResult demo = fetch_demo_accounts_detailed(site.base_url(), kToken);
  ASSERT_TRUE(demo.ok) << demo.error;
  EXPECT_EQ(demo.endpoint, "api/desktop/demo-accounts/");
  ASSERT_EQ(demo.items.size(), 1u);
  EXPECT_EQ(demo.items[0]["account_no"], "1001");
  EXPECT_EQ(demo.items[0]["leverage"], 100);
  EXPECT_EQ(demo.connected_email, "local-dev@127.0.0.1");
  const RemoteAccountsFetchResult remote = fetch_remote_accounts_detailed(site.base_url(), kToken);
  EXPECT_TRUE(remote.ok) << remote.error;
  EXPECT_TRUE(remote.items.empty());
}

// A 404 means the path does not exist on this site, so the fetch moves on to the next spelling.
// The rows mix good, incomplete and malformed entries to show that a bad one is dropped without
// failing the list.
TEST_F(AccountLists, DemoListFallsBackToTheSecondPath) {
  site.server().set_reply("/api/desktop/demo-accounts/", LoopbackReply(404, "missing"));
  site.server().set_reply("/api/desktop/demo_accounts/", LoopbackReply(200,
                                                                       R"({"results": [
      {"login": 12345, "balance": "2500", "leverage": "1:100"},
      {"account_no": " 777 ", "name": "Main", "initial_margin": 10000, "leverage": 200},
      {"name": "no number"}, "junk"]})",
                                                                       kJson));
  // The trailing slash has to be removed from the base, or the joined url would hold a double
  // slash.
  const DemoAccountsFetchResult r = fetch_demo_accounts_detailed(site.base_url() + "/", kToken);
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.base_url, site.base_url());
  EXPECT_EQ(r.endpoint, "api/desktop/demo_accounts/");
  EXPECT_EQ(r.url, site.base_url() + "/api/desktop/demo_accounts/");
  EXPECT_EQ(r.status_code, 200);
  // Every try is recorded in order, including the one that succeeded.
  EXPECT_EQ(r.attempts,
            (std::vector<std::string>{"api/desktop/demo-accounts/ -> HTTP 404 Not Found - missing",
                                      "api/desktop/demo_accounts/ -> HTTP 200"}));
  // The first count is of entries as received, the second of those kept. The entry without a
  // number and the bare string make the difference between 4 and 2.
  EXPECT_EQ(r.api_count, 4);
  EXPECT_EQ(r.normalized_count, 2);
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0]["account_no"], "12345");
  // A row without a name gets one built from its account number.
  EXPECT_EQ(r.items[0]["display_name"], "vTl-Demo-12345");
  // The text balance "2500" is taken as the margin, converted to a number.
  EXPECT_EQ(r.items[0]["initial_margin"], 2500.0);
  // "1:100" is not a plain number, so the leverage reads as 0 and not as 100.
  EXPECT_EQ(r.items[0]["leverage"], 0);
  EXPECT_EQ(r.items[1]["account_no"], "777");
  EXPECT_EQ(r.items[1]["display_name"], "Main");
  EXPECT_EQ(r.items[1]["leverage"], 200);
  // The list reply holds no email; this one comes from the separate auth/me call.
  EXPECT_EQ(r.connected_email, "local-dev@127.0.0.1");
  EXPECT_EQ(r.auth_status_code, 200);
  EXPECT_EQ(r.auth_url, site.base_url() + "/api/desktop/auth/me");
  // The token travels in the headers only.
  for (const auto& request : site.server().requests()) {
    EXPECT_EQ(request.header("X-User-Token"), kToken);
    EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + kToken);
  }
  // The preview may end up on a screen or in a log, so the token must not show in it.
  EXPECT_EQ(r.response_preview.find(kToken), std::string::npos);
}

TEST_F(AccountLists, FailuresStopOrExhaustThePaths) {
  // Only a missing path is worth another try. A 500 ends the fetch after one attempt, which the
  // request count of 0 on the second path confirms.
  site.server().set_reply("/api/desktop/remote-accounts/", LoopbackReply(500, "boom"));
  RemoteAccountsFetchResult r = fetch_remote_accounts_detailed(site.base_url(), kToken);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "HTTP 500 Internal Server Error - boom");
  EXPECT_EQ(r.attempts.size(), 1u);
  EXPECT_EQ(site.server().request_count("/api/desktop/remote_accounts/"), 0);

  site.server().set_reply(
      "/api/desktop/remote-accounts/",
      LoopbackReply(401, R"({"reason_code": "TOKEN_EXPIRED", "reason": "Sign in again."})", kJson));
  r = fetch_remote_accounts_detailed(site.base_url(), kToken);
  // A JSON error body is turned into "code: reason" after the status line, instead of being shown
  // raw.
  EXPECT_EQ(r.error, "HTTP 401 Unauthorized - TOKEN_EXPIRED: Sign in again.");

  // Every path 404 and auth/me refused.
  for (const char* path :
       {"/api/desktop/demo-accounts/", "/api/desktop/demo_accounts/", "/api/desktop/accounts/demo/"})
    site.server().set_reply(path, LoopbackReply(404, "missing"));
  // With all three demo paths missing, the error adds the auth/me outcome. That tells a refused
  // token apart from a site that lacks the list.
  const DemoAccountsFetchResult none = fetch_demo_accounts_detailed(site.base_url(), "wrong-token");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.status_code, 404);
  // The endpoint names the path that answered, so it stays empty when none did.
  EXPECT_EQ(none.endpoint, "");
  EXPECT_EQ(none.attempts.size(), 3u);
  EXPECT_EQ(none.error,
            "demo accounts endpoint not found. auth/me: HTTP 401 Unauthorized - INVALID: Token is invalid.");
  EXPECT_EQ(none.auth_status_code, 401);

  // Blank input counts as missing, for the base as well as for the token.
  EXPECT_EQ(fetch_demo_accounts_detailed("  ", kToken).error, "desktop api base is not configured");
  EXPECT_EQ(fetch_demo_accounts_detailed(site.base_url(), " ").error, "desktop token is missing");
  // A token is not to travel over plain http to a host that is not local.
  const DemoAccountsFetchResult plain = fetch_demo_accounts_detailed("http://site.example", kToken);
  EXPECT_EQ(plain.error, site_http::PLAIN_HTTP_TOKEN_ERROR);
}

TEST_F(AccountLists, ReplyShapes) {
  const char* path = "/api/desktop/demo-accounts/";
  // An empty body with status 200 reads as an empty list, whereas a body that is not JSON is an
  // error.
  site.server().set_reply(path, LoopbackReply(200, ""));
  DemoAccountsFetchResult r = fetch_demo_accounts_detailed(site.base_url(), kToken);
  EXPECT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.items.empty());

  site.server().set_reply(path, LoopbackReply(200, "not json"));
  r = fetch_demo_accounts_detailed(site.base_url(), kToken);
  EXPECT_FALSE(r.ok);
  // Finding the text at position 0 checks the prefix only, because the rest is the parser's own
  // wording.
  EXPECT_EQ(r.error.rfind("invalid json response: ", 0), 0u) << r.error;
  EXPECT_EQ(r.response_preview, "not json");

  // The rows may sit one level deeper, under results and then accounts, and the number may be
  // called acc_no.
  site.server().set_reply(
      path, LoopbackReply(200, R"({"results": {"accounts": [{"acc_no": "5"}]}, "email": "x@y"})", kJson));
  // auth/me has to be emptied here, since its email would otherwise be used before the one in the
  // list.
  site.server().set_reply("/api/desktop/auth/me", LoopbackReply(200, "{}", kJson));
  r = fetch_demo_accounts_detailed(site.base_url(), kToken);
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0]["account_no"], "5");
  EXPECT_EQ(r.connected_email, "x@y") << "from the list when auth/me has none";

  // The short form returns just success, error and rows, without the attempts and status details.
  const Result<Json> triple = fetch_demo_accounts(site.base_url(), kToken);
  EXPECT_TRUE(triple.ok);
  EXPECT_EQ(triple.data.size(), 1u);
}

// The list readers promise not to throw: a number past a double is the
// parser's out_of_range, deep nesting its own limit; both are the invalid
// reply, with the preview kept.
TEST_F(AccountLists, RepliesTheParserRefusesAreInvalidJson) {
  const char* path = "/api/desktop/demo-accounts/";
  // 1e400 is above the largest double, once inside a row and once as the whole body. The third
  // body nests 100,000 arrays.
  for (const std::string& body :
       {std::string(R"({"results": [{"account_no": "5", "leverage": 1e400}]})"), std::string("1e400"),
        "{\"results\":" + std::string(100'000, '[') + std::string(100'000, ']') + "}"}) {
    // The nested body is over 200,000 characters long, so the trace shows only its start.
    SCOPED_TRACE(body.substr(0, 60));
    site.server().set_reply(path, LoopbackReply(200, body, kJson));
    DemoAccountsFetchResult r;
    EXPECT_NO_THROW(r = fetch_demo_accounts_detailed(site.base_url(), kToken));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error.rfind("invalid json response: ", 0), 0u) << r.error;
    EXPECT_TRUE(r.items.empty());
    EXPECT_FALSE(r.response_preview.empty());
  }
}

TEST(AccountRows, RemoteRows) {
  const auto relay = normalize_remote_account(*parse_json(R"({
      "id": "7", "proxy_endpoint": "relay.test:7000", "connection_token": "secret",
      "password": "hunter2", "status": "ACTIVE", "has_vnc_setup": 1})"));
  ASSERT_TRUE(relay);
  // The id arrives as text and is stored as a number; it also feeds the display name Remote-7.
  EXPECT_EQ((*relay)["id"], 7);
  EXPECT_EQ((*relay)["display_name"], "Remote-7");
  // Host and port are split from the endpoint "relay.test:7000", while the joined form is kept
  // beside them.
  EXPECT_EQ((*relay)["proxy_host"], "relay.test");
  EXPECT_EQ((*relay)["proxy_port"], 7000);
  EXPECT_EQ((*relay)["proxy_endpoint"], "relay.test:7000");
  EXPECT_EQ((*relay)["socket_token"], "secret");
  // Passwords are blanked even though the reply held one, so they cannot travel on with the row.
  EXPECT_EQ((*relay)["password"], "");
  EXPECT_EQ((*relay)["trading_password"], "");
  EXPECT_EQ((*relay)["status"], "active");
  // Without a relay url the row uses the direct connection; the second row below has one and uses
  // the relay.
  EXPECT_EQ((*relay)["socket_transport"], "direct_tcp");
  EXPECT_EQ((*relay)["can_connect"], true);
  EXPECT_EQ((*relay)["has_vnc_setup"], true);
  // The reply says nothing about is_active, so the default is true.
  EXPECT_EQ((*relay)["is_active"], true);

  const auto named = normalize_remote_account(*parse_json(
      R"({"id": 3, "login": "1001", "server_name": "Broker-Live", "relay_url": "https://relay.test/x",
          "is_active": false, "proxy_endpoint": "h:notaport"})"));
  ASSERT_TRUE(named);
  // Login and server name together come before the generated name.
  EXPECT_EQ((*named)["display_name"], "1001 / Broker-Live");
  EXPECT_EQ((*named)["account_number"], "1001");
  EXPECT_EQ((*named)["broker_server_name"], "Broker-Live");
  EXPECT_EQ((*named)["socket_transport"], "desktop_http_relay");
  // "notaport" makes the whole endpoint invalid, so the host is not kept either. The row can still
  // connect, because the relay url does not need it.
  EXPECT_EQ((*named)["proxy_host"], "");
  EXPECT_EQ((*named)["is_active"], false);
  EXPECT_EQ((*named)["can_connect"], true);

  // A row needs a positive numeric id: zero, text, a missing id and a reply that is not an object
  // all give nothing.
  for (const char* bad : {R"({"id": 0})", R"({"id": "x"})", R"({"name": "no id"})", "[1]"})
    EXPECT_FALSE(normalize_remote_account(*parse_json(bad))) << bad;

  // The host in the endpoint text replaces the given one, but 99999 is no valid port, so the given
  // 0 stays.
  const ProxyEndpoint kept = _parse_proxy_endpoint("given", 0, "other:99999");
  EXPECT_EQ(kept.host, "other");
  EXPECT_EQ(kept.port, 0) << "a port outside 1..65535 is not taken";
}

TEST(AccountRows, DemoRowsAndBrokers) {
  // The clock counts milliseconds and the row stores whole seconds, so the trailing 500 ms are cut
  // off.
  ManualClock clock(1'700'000'000'500);
  // Other field names are accepted for number, margin and leverage. A margin that is no number
  // becomes 0 instead of dropping the row.
  const auto row =
      normalize_demo_account(*parse_json(R"({"accountNumber": 42, "margin": "x", "lever": 50})"), clock);
  ASSERT_TRUE(row);
  EXPECT_EQ((*row)["account_no"], "42");
  EXPECT_EQ((*row)["initial_margin"], 0.0);
  EXPECT_EQ((*row)["leverage"], 50);
  EXPECT_EQ((*row)["fetched_at"], 1'700'000'000);

  ASSERT_EQ(list_supported_brokers().size(), 1u);
  EXPECT_EQ(get_supported_broker("  Ruvo-Finance ")["slug"], "ruvo-finance");
  EXPECT_EQ(get_supported_broker("RUVO-FINANCE")["name"], "Ruvo-Finance");
  // An unknown name gives the default broker, not an empty result, so callers cannot use this
  // lookup to test whether a broker is supported.
  EXPECT_EQ(get_supported_broker("unknown")["slug"], "ruvo-finance");
  EXPECT_TRUE(get_supported_broker().contains("session_open_url"));
}

TEST(SiteHttp, PreviewsAndTokenTransport) {
  // Carriage return and line feed each become one space, which is why two stand between a and b.
  EXPECT_EQ(site_http::make_preview("  a\r\nb  "), "a  b");
  const std::string longer(450, 'x');
  // 450 characters are cut to 400 and the dots are added on top, making 403.
  EXPECT_EQ(site_http::make_preview(longer), std::string(400, 'x') + "...");
  EXPECT_EQ(site_http::extract_payload_error(*parse_json(R"({"reason_code": "A"})")), "A");
  EXPECT_EQ(site_http::extract_payload_error(*parse_json(R"({"message": " m "})")), "m");
  EXPECT_EQ(site_http::extract_payload_error(Json::array()), "");
  // An empty email inside user does not hide a filled one at the top level.
  EXPECT_EQ(site_http::extract_user_email(*parse_json(R"({"user": {"email": ""}, "email": "b@c"})")), "b@c");
  // A blank token adds no token headers, leaving the two general ones.
  EXPECT_TRUE(site_http::make_desktop_headers(" ").size() == 2u);
  EXPECT_TRUE(site_http::token_transport_allowed("https://site.example/x"));
  EXPECT_TRUE(site_http::token_transport_allowed("http://127.0.0.1:8000"));
  // Plain http is allowed for loopback and private network addresses. A public host over http and
  // a text without a scheme are both refused.
  EXPECT_TRUE(site_http::token_transport_allowed("http://192.168.1.5"));
  EXPECT_FALSE(site_http::token_transport_allowed("http://site.example"));
  EXPECT_FALSE(site_http::token_transport_allowed("site.example"));
}

}  // namespace account_lists_test
}  // namespace vantrel
