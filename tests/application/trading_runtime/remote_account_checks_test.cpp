// What the remote accounts tab reads of a remote record and of a failed
// refresh, and its mt5.connect checks against relays on 127.0.0.1: the
// JSON-lines TCP relay with its fault modes, and HTTP relays, one of them
// over TLS with a certificate made for the test.
#include "application/trading_runtime/remote_account_checks.h"

#include <gtest/gtest.h>

#include <QSslCertificate>
#include <QSslConfiguration>

#include <regex>
#include <string>
#include <vector>

#include "application/trading_runtime/account_status.h"
#include "support/loopback_http_server.h"
#include "support/loopback_relay.h"

namespace vantrel {
namespace remote_account_checks_test {

using test::LoopbackRelay;
using test::LoopbackRelayReply;

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

TEST(RemoteAccountChecks, EndpointTextsGiveHostAndPort) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {
      {"relayhost:9000", "relayhost", 9000},
      {" relayhost : 9000 ", "relayhost", 9000},
      {"relayhost", "relayhost", 8900},
      {"relayhost:65535", "relayhost", 65535},
      {"relayhost:65536", "relayhost", 8900},
      {"relayhost:0", "relayhost", 8900},
      {"relayhost:abc", "relayhost:abc", 8900},
      {":9000", ":9000", 9000},
      {"fe80::1", "fe80::1", 8900},
      {"[::1]:9000", "[::1]:9000", 8900},
      {"", "", 8900},
      {"   ", "", 8900},
  };
  for (const Case& c : cases) {
    const RemoteHostPort parsed = _parse_host_port(c.text);
    EXPECT_EQ(parsed.host, c.host) << '"' << c.text << '"';
    EXPECT_EQ(parsed.port, c.port) << '"' << c.text << '"';
  }
}

TEST(RemoteAccountChecks, StatusesGiveTheRowColoursAndTheBindingText) {
  struct Case {
    Json record;
    const char* state;
    const char* text_colour;  // "" for the list's own colours
    const char* background;
    const char* binding;
  };
  const Case cases[] = {
      {Json{{"container_status", "Connection Failed"}, {"mt5_binding_status", "connected"}},
       "container_disconnected", "#FCA5A5", "#5A1A1A", "Container is not reachable. MetaTrader status is unknown."},
      {Json{{"proxy_status", "online"}, {"mt5_status", "Not Logged In"}}, "mt5_not_connected", "#FBBF24",
       "#4A3210", "MetaTrader account is not connected inside the container."},
      {Json{{"remote_container_status", "unknown"}, {"mt5_binding_status", "not_connected"}, {"can_connect", true}},
       "", "", "", "Not checked yet."},
      {Json{{"remote_container_status", ""}, {"account_binding_status", " Logged-In "}}, "", "", "",
       "MetaTrader account is connected."},
      {Json{{"mt5_binding_status", "bound"}, {"can_connect", false}}, "", "", "",
       "MetaTrader account is connected."},
      {Json{{"can_connect", false}}, "", "", "", "Waiting for website provisioning."},
      {Json::object(), "", "", "", "Not checked yet."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.dump());
    const std::string state = remote_account_runtime_visual_state(c.record);
    EXPECT_EQ(state, c.state);
    const auto colours = remote_visual_state_colors(state);
    EXPECT_EQ(colours ? colours->text : "", std::string(c.text_colour));
    EXPECT_EQ(colours ? colours->background : "", std::string(c.background));
    EXPECT_EQ(_format_remote_binding_status(c.record), c.binding);
  }
  // The first field with a value counts, normalised: a blank one is passed over, one of hyphens is not.
  EXPECT_EQ(_remote_container_status(Json{{"container_status", "  "}, {"proxy_status", "Up Now"}}), "up_now");
  EXPECT_EQ(_remote_container_status(Json{{"container_status", "--"}, {"proxy_status", "Up Now"}}), "");
  EXPECT_EQ(_remote_mt5_status(Json{{"mt5_binding_status", nullptr}, {"mt5_status", "Not-Ready"}}), "not_ready");
}

TEST(RemoteAccountChecks, FailedRefreshesGiveTheirSupportCodeReasonAndDetails) {
  struct Case {
    int status;
    int auth_status;
    const char* error;
    const char* auth_error;
    const char* code;
    const char* reason;
  };
  const Case cases[] = {
      {0, 0, "timed out", "", "REMOTE-SYNC-TIMEOUT", "The Vantrel site did not respond in time."},
      {503, 0, "HTTP 503", "", "REMOTE-SYNC-503", "The Vantrel site could not complete the request right now."},
      {429, 0, "rate limited: connection throttled", "", "REMOTE-SYNC-429",
       "The Vantrel site is not reachable from this computer."},
      {0, 401, "", "Token is invalid.", "REMOTE-SYNC-401",
       "Desktop access is not authorized for this site. Refresh the desktop token from the website."},
      {404, 200, "", "", "REMOTE-SYNC-404",
       "The configured Vantrel site was reached, but the remote accounts service was not found."},
      {0, 0, "", "Network is unreachable", "REMOTE-SYNC-NETWORK",
       "The Vantrel site is not reachable from this computer."},
      {0, 0, "<urlopen error>", "", "REMOTE-SYNC-NETWORK", "The Vantrel site is not reachable from this computer."},
      {0, 0, "bad reply", "", "REMOTE-SYNC-FAILED", "Remote account sync could not be completed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.error);
    RemoteAccountsFetchResult result;
    result.status_code = c.status;
    result.auth_status_code = c.auth_status;
    result.error = c.error;
    result.auth_error = c.auth_error;
    EXPECT_EQ(_remote_support_code(result), c.code);
    EXPECT_EQ(_remote_sync_reason(result), c.reason);
  }

  RemoteAccountsFetchResult failed;
  failed.base_url = "https://site.example";
  failed.status_code = 503;
  EXPECT_EQ(_build_remote_fetch_details(failed, 3),
            "Remote account sync could not be completed.\n"
            "Support Code: REMOTE-SYNC-503\n"
            "Reason: The Vantrel site could not complete the request right now.\n"
            "Connected Email: Not resolved\n"
            "Configured Site: https://site.example\n"
            "Remote HTTP Status: 503\n"
            "Auth HTTP Status: -\n"
            "Cached Accounts Kept: 3\n"
            "Action: Check the Vantrel site address and desktop token. If they look correct, contact support "
            "with the support code.");
}

TEST(RemoteAccountChecks, SetupPageComesFromTheSiteElseTheRecord) {
  const Json record{{"portal_url", ""}, {"setup_url", "https://portal.example/setup"}};
  EXPECT_EQ(_remote_dashboard_url("https://site.example/ ", record),
            "https://site.example/dashboard/remote-accounts/");
  EXPECT_EQ(_remote_dashboard_url("", record), "https://portal.example/setup");
  EXPECT_EQ(_remote_dashboard_url("", Json{{"portal_url", "https://p.example"}, {"setup_url", "x"}}),
            "https://p.example");
  EXPECT_EQ(_remote_dashboard_url("", Json::object()), "");
  // Only a web page goes to the browser.
  for (const char* link : {"file:///C:/Windows/system32/calc.exe", "javascript:alert(1)", "https://", "portal"})
    EXPECT_EQ(_remote_dashboard_url("", Json{{"portal_url", link}}), "") << link;
}

TEST(RemoteAccountChecks, ProbeFailuresClassifyByTheFirstGroupThatMatches) {
  struct Case {
    const char* error;
    const char* container;
    const char* mt5;
    const char* code;
  };
  const Case cases[] = {
      {"MT5 IPC timeout while logging in", "connected", "not_connected", "MT5-BINDING-NOT-READY"},
      {"trade server unavailable", "connected", "not_connected", "MT5-BINDING-NOT-READY"},
      {"UNAUTHORIZED", "not_ready", "unknown", "REMOTE-AUTH-NOT-READY"},
      {"Invalid token for relay", "not_ready", "unknown", "REMOTE-AUTH-NOT-READY"},
      {"Connection refused", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {"empty response from proxy", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {"remote relay URL must use https", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {"[WinError 10054] forcibly closed", "disconnected", "unknown", "REMOTE-CONTAINER-OFFLINE"},
      {REMOTE_REPLY_NOT_OBJECT_ERROR, "unknown", "unknown", "REMOTE-CHECK-FAILED"},
      {"", "unknown", "unknown", "REMOTE-CHECK-FAILED"},
  };
  for (const Case& c : cases) {
    const RemoteConnectErrorClass failure = _remote_probe_failure_status(Json(c.error));
    EXPECT_EQ(failure.container_status, c.container) << c.error;
    EXPECT_EQ(failure.mt5_status, c.mt5) << c.error;
    EXPECT_EQ(failure.support_code, c.code) << c.error;
  }
  EXPECT_EQ(_remote_probe_failure_status(Json("")).message,
            "Remote account status could not be confirmed. Contact support with the support code.");
  EXPECT_EQ(_remote_probe_failure_status(Json("no ipc")).message,
            "MetaTrader is not connected for this remote account. Open the Remote Accounts page and complete the "
            "account setup.");
}

TEST(RemoteAccountChecks, TcpProbeSendsOneConnectLineAndReadsTheReply) {
  LoopbackRelay relay;
  ASSERT_TRUE(relay.listening());
  relay.push_reply(LoopbackRelayReply::ok(Json{{"session", "sess-9"}}).in_chunks(3, 20));
  const Result<Json> passed = _proxy_mt5_connect_probe(relay.host(), relay.port(), "5001", "  tok-1 ", "Srv-Live");
  ASSERT_TRUE(passed.ok) << passed.error;
  EXPECT_EQ(passed.data, Json("sess-9"));
  ASSERT_EQ(relay.requests().size(), 1u);
  const Json sent = relay.requests().front().json;
  EXPECT_EQ(keys_of(sent), (std::vector<std::string>{"id", "cmd", "login", "password", "server", "token",
                                                      "use_terminal", "timeout_ms"}));
  EXPECT_TRUE(std::regex_match(sent.value("id", std::string()), std::regex("[0-9a-f]{32}"))) << sent.dump();
  EXPECT_EQ(sent["cmd"], "mt5.connect");
  EXPECT_EQ(sent["login"], "5001");
  EXPECT_EQ(sent["password"], REMOTE_SAVED_LOGIN_MARKER);
  EXPECT_EQ(sent["server"], "Srv-Live");
  EXPECT_EQ(sent["token"], "tok-1");
  EXPECT_EQ(sent["use_terminal"], true);
  EXPECT_EQ(sent["timeout_ms"], 30000);

  struct Case {
    const char* name;
    LoopbackRelayReply reply;
    const char* error;
  };
  const Case failures[] = {
      {"an error object", LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "IPC timeout"}}}}),
       "IPC timeout"},
      {"an error code", LoopbackRelayReply::of({{"ok", false}, {"error", {{"code", "NOT_LOGGED"}}}}), "NOT_LOGGED"},
      {"an error text", LoopbackRelayReply::of({{"ok", false}, {"error", "terminal is offline"}}),
       "terminal is offline"},
      {"no error", LoopbackRelayReply::of({{"data", {}}}), "error"},
      {"not an object", LoopbackRelayReply::raw("[1,2]"), REMOTE_REPLY_NOT_OBJECT_ERROR},
      {"close without reply", LoopbackRelayReply::raw(""), "empty response from proxy"},
  };
  for (const Case& c : failures) {
    relay.push_reply(c.reply);
    const Result<Json> failed = _proxy_mt5_connect_probe(relay.host(), relay.port(), "5001", "tok", "Srv");
    EXPECT_FALSE(failed.ok) << c.name;
    EXPECT_EQ(failed.error, c.error) << c.name;
  }
  EXPECT_EQ(_remote_probe_failure_status(Json(std::string(REMOTE_REPLY_NOT_OBJECT_ERROR))).support_code,
            "REMOTE-CHECK-FAILED");

  // Nobody listening: the operating system's refusal, classed as the network's.
  quint16 closed = 0;
  {
    LoopbackRelay gone;
    closed = gone.port();
  }
  const Result<Json> refused = _proxy_mt5_connect_probe("127.0.0.1", closed, "5001", "tok", "Srv");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(_remote_probe_failure_status(Json(refused.error)).support_code, "REMOTE-CONTAINER-OFFLINE")
      << refused.error;
}

// The loopback server's certificate trusted for the test's length.
class TrustedTls {
 public:
  explicit TrustedTls(const test::LoopbackHttpServer& server) : saved_(QSslConfiguration::defaultConfiguration()) {
    QSslConfiguration trusted = saved_;
    trusted.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.certificate_pem())));
    QSslConfiguration::setDefaultConfiguration(trusted);
  }
  ~TrustedTls() { QSslConfiguration::setDefaultConfiguration(saved_); }

 private:
  QSslConfiguration saved_;
};

TEST(RemoteAccountChecks, HttpProbePostsToTheRelayWithBothTokenHeaders) {
  test::LoopbackHttpServer relay(test::LoopbackHttpServer::Options{true, 0});
  ASSERT_TRUE(relay.listening());
  const TrustedTls trust(relay);
  const test::LoopbackHeaders json{{"Content-Type", "application/json"}};
  relay.set_reply("/relay/", {401, Json{{"error", {{"code", "UNAUTHORIZED"}}}}.dump(), json});
  const std::string url = relay.url("/relay/");
  ASSERT_EQ(url.rfind("https://", 0), 0u);

  const Result<Json> refused = _proxy_mt5_connect_probe_http(url, "desk-token", "5001", "Srv-Live");
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "UNAUTHORIZED");
  EXPECT_EQ(_remote_probe_failure_status(Json(refused.error)).support_code, "REMOTE-AUTH-NOT-READY");
  ASSERT_EQ(relay.request_count("/relay/"), 1);
  const test::LoopbackRequest posted = relay.requests().front();
  EXPECT_EQ(posted.method, "POST");
  EXPECT_EQ(posted.header("Authorization"), "Bearer desk-token");
  EXPECT_EQ(posted.header("X-Desktop-Token"), "desk-token");
  EXPECT_EQ(posted.header("Accept"), "application/json");
  const Json body = parse_json_object(posted.body);
  EXPECT_EQ(keys_of(body),
            (std::vector<std::string>{"id", "cmd", "login", "password", "server", "use_terminal", "timeout_ms"}));

  struct Case {
    const char* name;
    test::LoopbackReply reply;
    bool ok;
    const char* error;
  };
  const Case cases[] = {
      {"ok", {200, Json{{"ok", true}, {"data", {{"session", "h-1"}}}}.dump(), json}, true, ""},
      {"an error message", {500, Json{{"error", {{"message", "no IPC"}, {"code", "X"}}}}.dump(), json}, false,
       "no IPC"},
      {"an error body without one", {502, "Bad Gateway"}, false, "HTTP 502"},
      {"not JSON", {200, "<html>"}, false, "invalid JSON response"},
      {"an empty body", {200, ""}, false, "error"},
  };
  for (const Case& c : cases) {
    relay.set_reply("/relay/", c.reply);
    const Result<Json> answer = _proxy_mt5_connect_probe_http(url, "desk-token", "5001", "Srv-Live");
    EXPECT_EQ(answer.ok, c.ok) << c.name << ": " << answer.error;
    if (!c.ok) {
      EXPECT_EQ(answer.error, c.error) << c.name;
    }
  }

  // The token never leaves unless it may; nothing is sent without one.
  const int before = static_cast<int>(relay.requests().size());
  EXPECT_EQ(_proxy_mt5_connect_probe_http("http://relay.example.com/relay/", "desk-token", "5001", "Srv").error,
            "remote relay URL must use https");
  EXPECT_EQ(_proxy_mt5_connect_probe_http(url, " ", "5001", "Srv").error, "desktop token is not available");
  EXPECT_EQ(_proxy_mt5_connect_probe_http("  ", "desk-token", "5001", "Srv").error,
            "remote relay URL is not available");
  EXPECT_EQ(static_cast<int>(relay.requests().size()), before);

  // Plain http to a loopback relay is allowed.
  LoopbackRelay plain;
  plain.push_reply(LoopbackRelayReply::ok(Json{{"session", "p-1"}}));
  const Result<Json> local = _proxy_mt5_connect_probe_http(plain.http_url(), "desk-token", "5001", "Srv");
  EXPECT_TRUE(local.ok) << local.error;
  EXPECT_EQ(local.data, Json("p-1"));
}

}  // namespace remote_account_checks_test
}  // namespace vantrel
