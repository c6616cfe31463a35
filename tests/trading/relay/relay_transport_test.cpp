// The relay envelope and its transports against relays on 127.0.0.1 that
// the tests run: the JSON-lines TCP relay with its fault modes, the HTTP
// relay, the broker gateway's command socket and the Tarvosk service.
#include "trading/relay/relay_transport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/config.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_http_server.h"
#include "support/loopback_relay.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace vantrel {
namespace relay_transport_test {

using test::LoopbackRelay;
using test::LoopbackRelayReply;
using test::ScopedEnv;

// An id is exactly 32 lower-case hexadecimal digits without dashes, as regex_match has to cover
// the whole text. The is_string test comes first because get would throw on another type.
bool is_request_id(const Json& value) {
  return value.is_string() && std::regex_match(value.get<std::string>(), std::regex("[0-9a-f]{32}"));
}

// The text is cut at the first "::" and both halves are trimmed, so "a::b::c" gives session a and
// token b::c. A demo session is the exception: it is trimmed but kept whole, so the "::x" in
// "demo:1001::x" is not taken for a token.
TEST(RelayEnvelope, SessionSplits) {
  struct Case {
    const char* session;
    const char* left;
    const char* token;
  };
  const Case cases[] = {
      {"", "", ""},
      {"   ", "", ""},
      {"  abc  ", "abc", ""},
      {"abc::tok", "abc", "tok"},
      {" abc :: tok ", "abc", "tok"},
      {"abc::", "abc", ""},
      {"::tok", "", "tok"},
      {"a::b::c", "a", "b::c"},
      {"demo:1001::x", "demo:1001::x", ""},
      {" DEMO:7 ", "DEMO:7", ""},
      {"broker-gateway:s-1", "broker-gateway:s-1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    const relay::SessionAuth auth = relay::split_proxy_session_auth(c.session);
    EXPECT_EQ(auth.session, c.left);
    EXPECT_EQ(auth.token, c.token);
  }
  // The token is trimmed before it joins the envelope. A blank one adds no key at all, so a relay
  // does not get an empty token.
  EXPECT_EQ(relay::attach_proxy_session_auth(Json{{"cmd", "x"}}, " t "), (Json{{"cmd", "x"}, {"token", "t"}}));
  EXPECT_EQ(relay::attach_proxy_session_auth(Json{{"cmd", "x"}}, "  "), (Json{{"cmd", "x"}}));
}

TEST(RelayEnvelope, EndpointsErrorTextsAndTimeOuts) {
  const std::pair<const char*, bool> endpoints[] = {
      {"HTTPS://RELAY.EXAMPLE.COM/api", true}, {" http://10.0.0.5:8080/r ", true}, {" Broker-Gateway ", true},
      {"broker-gateway", true},                 {"relay.example.com", false},        {"127.0.0.1", false},
      {"", false},                              {"ftp://relay", false},             {"httpx://relay", false},
  };
  for (const auto& [host, http] : endpoints) EXPECT_EQ(relay::is_http_proxy_endpoint(host), http) << host;

  // The message is preferred, then the code, then an error that is plain text or a number. Empty
  // values are passed over, and the bare word "error" is left when nothing else can be shown.
  const std::pair<Json, const char*> errors[] = {
      {Json{{"ok", false}, {"error", {{"code", "C1"}, {"message", "went wrong"}}}}, "went wrong"},
      {Json{{"error", {{"code", "C1"}}}}, "C1"},
      {Json{{"error", {{"code", ""}, {"message", ""}}}}, "error"},
      {Json{{"error", "plain text"}}, "plain text"},
      {Json{{"error", 42}}, "42"},
      {Json{{"error", ""}}, "error"},
      {Json{{"ok", false}}, "error"},
      {Json::array(), "error"},
  };
  for (const auto& [reply, text] : errors) EXPECT_EQ(relay::reply_error_text(reply), text) << reply.dump();

  // Zero means "not given" and takes the default of 45 seconds. Other values are cut to whole
  // seconds and raised to at least 5, so 7.9 becomes 7, while 4.9 and -3 become 5.
  const std::pair<double, int> http_s[] = {{0, 45}, {2, 5}, {4.9, 5}, {7.9, 7}, {60, 60}, {-3, 5}};
  for (const auto& [given, used] : http_s) EXPECT_EQ(relay::relay_http_timeout_s(given), used) << given;
  // The same rule with a default of 12 seconds: 2 is raised to 5 and 30.5 is cut to 30.
  const std::pair<double, int> tarvosk_s[] = {{0, 12}, {2, 5}, {12, 12}, {30.5, 30}};
  for (const auto& [given, used] : tarvosk_s) EXPECT_EQ(relay::tarvosk_timeout_s(given), used) << given;
  // Fractions are kept here, so 2.5 stays 2.5. The floor is 0.02 seconds, and 0 still stands for
  // 45.
  const std::pair<double, double> gateway_s[] = {{0, 45}, {0.001, 0.02}, {2.5, 2.5}, {10, 10}};
  for (const auto& [given, used] : gateway_s) EXPECT_DOUBLE_EQ(relay::relay_gateway_timeout_s(given), used) << given;
}

// The code or the sentence is enough by itself, and it may stand in the error text, in the reply's
// error code or details, or in an error that is plain text. A null reply is accepted and gives
// false.
TEST(RelayEnvelope, TarvoskUnsupportedTest) {
  struct Case {
    std::string error;
    Json reply;
    bool unsupported;
  };
  const Case cases[] = {
      {"order.modify failed [FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED]", Json::object(), true},
      {"command failed", Json{{"error", {{"code", "FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED"}}}}, true},
      {"", Json{{"error", {{"details", "order.cancel is not supported by the fx_tarvosk HTTP live trade adapter"}}}},
       true},
      {"", Json{{"error", "FX_TARVOSK_HTTP_COMMAND_UNSUPPORTED"}}, true},
      {"fx_tarvosk_http_command_unsupported", Json::object(), false},  // letter case counts
      {"NOT SUPPORTED BY THE FX_TARVOSK HTTP LIVE TRADE ADAPTER", Json::object(), false},
      {"timeout", Json{{"error", {{"code", "TIMEOUT"}}}}, false},
      {"", Json(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error + " " + c.reply.dump());
    EXPECT_EQ(relay::proxy_error_is_fx_tarvosk_unsupported(c.error, c.reply), c.unsupported);
  }
}

// ---- TCP relay

class TcpRelay : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so a relay that could not listen is not
  // mistaken for a transport fault.
  void SetUp() override { ASSERT_TRUE(relay.listening()); }

  // Sends a bare envelope without id, session or token, so its bytes are known in advance; the
  // framing test counts them.
  relay::TcpExchange exchange(const relay::TcpExchangeOptions& options = {}) {
    return relay::proxy_tcp_exchange(relay.host(), relay.port(), Json{{"cmd", "symbols.list"}}, options);
  }
  // Runs the whole command path: the session is split, an envelope is made, the callback adds the
  // symbol and the result is sent. The nullptr means that no demo handler is given.
  Result<Json> command(const std::string& session, const std::string& host = {}) {
    return relay::relay_command_call({host.empty() ? relay.host() : host, relay.port(), session}, "positions.list",
                                     {10, 45}, nullptr, [](Json envelope) -> Result<Json> {
                                       envelope["symbol"] = "EURUSD";
                                       return Result<Json>::success(std::move(envelope));
                                     });
  }

  // GoogleTest builds a new fixture for each test, so queued replies and the request log do not
  // carry over from one test to the next.
  LoopbackRelay relay;
};

// The reply ends at the first line feed or, without one, when the relay closes the connection. The
// four framings must give the same object.
TEST_F(TcpRelay, RepliesArriveWhateverTheirFraming) {
  struct Case {
    const char* name;
    LoopbackRelayReply reply;
  };
  LoopbackRelayReply unterminated = LoopbackRelayReply::of({{"ok", true}, {"data", {{"n", 1}}}});
  unterminated.line_feed = false;
  LoopbackRelayReply trailing = LoopbackRelayReply::of({{"ok", true}, {"data", {{"n", 1}}}});
  // A reader that went on past the line feed would meet "ok": false or text that does not parse,
  // and the case would fail.
  trailing.after_line = "{\"ok\":false}\nnot json at all";
  // The byte 0xff cannot occur in UTF-8. It stands after the closing brace, and the object before
  // it must still be read.
  LoopbackRelayReply undecodable = LoopbackRelayReply::raw("{\"ok\":true,\"data\":{\"n\":1}}\xff");
  const Case cases[] = {
      {"three chunks", LoopbackRelayReply::of({{"ok", true}, {"data", {{"n", 1}}}}).in_chunks(3, 60)},
      {"closed without a line feed", unterminated},
      {"bytes after the line feed", trailing},
      {"an undecodable byte", undecodable},
  };
  for (const Case& c : cases) {
    relay.push_reply(c.reply);
    const relay::TcpExchange out = exchange();
    ASSERT_TRUE(out.reply.ok) << c.name << ": " << out.reply.error;
    EXPECT_EQ(out.reply.data, (Json{{"ok", true}, {"data", {{"n", 1}}}})) << c.name;
    EXPECT_EQ(out.failure, relay::TcpFailure::none) << c.name;
    // The count includes the line feed that ends the request: 22 bytes of JSON make 23 sent.
    EXPECT_EQ(out.bytes_sent, static_cast<qint64>(dump_compact(Json{{"cmd", "symbols.list"}}).size() + 1));
  }
  EXPECT_EQ(relay.requests().back().line, "{\"cmd\":\"symbols.list\"}");
}

// A stored port past the range is refused, never truncated into one: the
// relay's own port plus 2^32 once narrowed to the relay's port and reached it.
TEST_F(TcpRelay, AStoredPortPastTheRangeIsRefusedNotTruncated) {
  const long long port = relay.port();
  // Adding or taking away 2^32 leaves the low 32 bits unchanged, so a narrowing cast would give
  // back the live port. 0 and 65536 lie just outside the accepted range of 1 to 65535.
  for (const long long stored : {port + (1LL << 32), port - (1LL << 32), 0LL, -1LL, 65536LL}) {
    SCOPED_TRACE(stored);
    // 0 is the mark of an unusable port, and the command call below turns it into the "invalid
    // relay port" error.
    EXPECT_EQ(relay::relay_port(stored), 0);
    // A good reply is queued so that a request that did get through would succeed and so break the
    // test.
    relay.push_reply(LoopbackRelayReply::of({{"ok", true}, {"data", {{"symbols", {"EURUSD"}}}}}));
    const Result<Json> refused = relay::relay_command_call({relay.host(), relay::relay_port(stored), "s1::tok"},
                                                           "symbols.list", {10, 45}, nullptr);
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find("invalid relay port"), std::string::npos) << refused.error;
  }
  // Checked after the loop, so it covers the five refused ports together.
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_EQ(relay::relay_port(port), port);
  EXPECT_EQ(relay::relay_port(1), 1);
  EXPECT_EQ(relay::relay_port(65535), 65535);
}

// The connect_reply option changes the error text but not the kind of failure. An unreadable reply
// to a connect shows the start of what came back, so that an HTML page can be recognised.
TEST_F(TcpRelay, BadRepliesFailWithTheirTexts) {
  struct Case {
    const char* name;
    LoopbackRelayReply reply;
    bool connect_reply;
    // "[1,2]" is valid JSON, but a reply has to be an object, so it is reported as not_json too.
    relay::TcpFailure failure;
    std::string error;  // "*" : any non-empty text of the parser
  };
  // At 306 characters it is longer than the 200 that the connect error quotes, so the cut is
  // tested as well.
  const std::string garbage = "<html>" + std::string(300, 'x');
  const Case cases[] = {
      {"empty line", LoopbackRelayReply::raw("   "), false, relay::TcpFailure::empty_line, "empty response"},
      {"empty line to connect", LoopbackRelayReply::raw(""), true, relay::TcpFailure::empty_line,
       "empty response from proxy"},
      {"not JSON", LoopbackRelayReply::raw(garbage), false, relay::TcpFailure::not_json, "*"},
      {"not JSON to connect", LoopbackRelayReply::raw(garbage), true, relay::TcpFailure::not_json,
       "invalid JSON response: " + garbage.substr(0, 200)},
      {"not an object", LoopbackRelayReply::raw("[1,2]"), false, relay::TcpFailure::not_json,
       "invalid JSON response"},
  };
  for (const Case& c : cases) {
    relay.push_reply(c.reply);
    relay::TcpExchangeOptions options;
    options.connect_reply = c.connect_reply;
    const relay::TcpExchange out = exchange(options);
    EXPECT_FALSE(out.reply.ok) << c.name;
    EXPECT_EQ(out.failure, c.failure) << c.name;
    EXPECT_EQ(out.reply.data, Json::object()) << c.name;
    if (c.error == "*") {
      EXPECT_FALSE(out.reply.error.empty()) << c.name;
      // The parser's own text has to come through here; the general one belongs to a reply that
      // parses but is not an object.
      EXPECT_NE(out.reply.error, "invalid JSON response") << c.name;
    } else {
      EXPECT_EQ(out.reply.error, c.error) << c.name;
    }
  }
}

// Four bounds are tried in turn: the length of the line, the time of the whole exchange, the wait
// for a silent relay, and cancellation. The options object is reused from the second step on, so a
// value set in one step holds in the next until it is changed.
TEST_F(TcpRelay, ALongLineASlowTrickleAndASilentRelayFailAtTheirBounds) {
  // Nine mebibytes on a single line go past the cap. Reading must stop near the cap and not take
  // in the whole line first; the 4096 bytes allow for the last read going over it.
  relay.push_reply(LoopbackRelayReply::raw("{\"ok\":true,\"data\":\"" + std::string(9 * 1024 * 1024, 'a') + "\"}"));
  relay::TcpExchange out = exchange();
  EXPECT_FALSE(out.reply.ok);
  EXPECT_EQ(out.reply.error, relay::RELAY_REPLY_TOO_LONG_ERROR);
  EXPECT_LE(out.bytes_received, relay::RELAY_TCP_LINE_CAP_BYTES + 4096);

  // A byte a second never trips the 2 s read time-out; the whole exchange
  // is bounded by connect (0.5 s) plus 2 s.
  const std::string line = dump_compact(Json{{"ok", true}, {"data", Json::object()}});
  // One chunk more than the line has characters, because the line feed counts as a byte too.
  relay.push_reply(LoopbackRelayReply::raw(line).in_chunks(static_cast<int>(line.size()) + 1, 1000));
  relay::TcpExchangeOptions options;
  options.timeout_s = 2;
  options.connect_timeout_ms = 500;
  QElapsedTimer timer;
  timer.start();
  out = exchange(options);
  EXPECT_EQ(out.reply.error, relay::RELAY_REPLY_TIMED_OUT_ERROR);
  // The bound is 2.5 seconds, and 2.4 to 6 seconds are accepted so that timer steps or a busy
  // machine do not fail the test.
  EXPECT_GE(timer.elapsed(), 2400);
  EXPECT_LT(timer.elapsed(), 6000);
  // At least two bytes must have come in, which shows that the exchange was cut off in the middle
  // of a reply and not while waiting for its first byte.
  EXPECT_GE(out.bytes_received, 2);

  LoopbackRelayReply silent;
  silent.silent = true;
  relay.push_reply(silent);
  // The connect limit of 500 ms still holds from the step before; just the reply time is
  // shortened.
  options.timeout_s = 0.3;
  timer.restart();
  out = exchange(options);
  EXPECT_FALSE(out.reply.ok);
  EXPECT_FALSE(out.reply.error.empty());
  // Silence counts as a transport failure, unlike an empty line, which is a reply of its own kind.
  EXPECT_EQ(out.failure, relay::TcpFailure::transport);
  EXPECT_LT(timer.elapsed(), 4000);

  std::atomic<bool> cancel{false};
  relay.push_reply(silent);
  options.timeout_s = 10;
  options.cancelled = [&] { return cancel.load(); };
  // The flag is set before the exchange starts, so a request that is already cancelled must end
  // with the cancel text and not with a time-out after 10 seconds.
  cancel = true;
  out = exchange(options);
  EXPECT_EQ(out.reply.error, relay::RELAY_REQUEST_CANCELLED_ERROR);
}

TEST_F(TcpRelay, ARelayThatIsNotThereFailsWithTheSocketText) {
  // The probe lets the system pick a free port, and the end of the inner block closes it again.
  // The block is needed: with the probe still listening, the connection would be accepted.
  quint16 closed_port = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    closed_port = probe.serverPort();
  }
  const relay::TcpExchange out =
      relay::proxy_tcp_exchange("127.0.0.1", closed_port, Json{{"cmd", "symbols.list"}}, {});
  EXPECT_FALSE(out.reply.ok);
  EXPECT_EQ(out.failure, relay::TcpFailure::transport);
  EXPECT_FALSE(out.reply.error.empty());
  // Zero bytes sent tells the caller that the command cannot have reached a relay.
  EXPECT_EQ(out.bytes_sent, 0);
}

// Four commands are sent one after another and then checked in the relay's log, entry by entry, in
// the order of the sessions array.
TEST_F(TcpRelay, CommandHeadSendsOneConnectionPerRequestWithItsEnvelope) {
  relay.set_answer([](const Json& request) {
    return LoopbackRelayReply::of({{"ok", true}, {"data", {{"echo", request.value("cmd", "")}}}});
  });
  // Four spellings of the session s1: with a token, without one, with an empty one, and padded
  // with a token that itself holds "::".
  const std::string sessions[] = {"s1::tok", "s1", "s1::", " s1 :: a::b "};
  for (const std::string& session : sessions) {
    const Result<Json> answer = command(session);
    ASSERT_TRUE(answer.ok) << session << ": " << answer.error;
    EXPECT_EQ(answer.data.at("data").at("echo"), "positions.list");
  }
  const auto log = relay.requests();
  ASSERT_EQ(log.size(), 4u);
  EXPECT_EQ(relay.connection_count(), 4);
  for (std::size_t i = 0; i < log.size(); ++i) {
    // Connections are numbered from 1, so request i on connection i + 1 shows that no connection
    // was used twice.
    EXPECT_EQ(log[i].connection, static_cast<int>(i) + 1);
    EXPECT_TRUE(is_request_id(log[i].json.at("id"))) << log[i].line;
    EXPECT_EQ(log[i].json.at("cmd"), "positions.list");
    EXPECT_EQ(log[i].json.at("session"), "s1");
    EXPECT_EQ(log[i].json.at("symbol"), "EURUSD");
  }
  // The id is made anew for a command, even when command and session are the same.
  EXPECT_NE(log[0].json.at("id"), log[1].json.at("id"));
  EXPECT_EQ(log[0].json.at("token"), "tok");
  EXPECT_FALSE(log[1].json.contains("token"));
  // The session "s1::" has an empty token, which must leave the key out just as "s1" does.
  EXPECT_FALSE(log[2].json.contains("token"));
  EXPECT_EQ(log[3].json.at("token"), "a::b");
}

// The first part goes through the commands that are answered without asking the relay, the second
// through a reply in which the relay itself refuses.
TEST_F(TcpRelay, CommandHeadRefusesDemoRoutesAndFailedReplies) {
  // Without a session left of the "::" there is no connection to use, and a token alone does not
  // change that.
  for (const char* session : {"", "   ", "::tok"}) {
    const Result<Json> answer = command(session);
    EXPECT_FALSE(answer.ok);
    EXPECT_EQ(answer.error, "not connected") << session;
  }
  std::string demo_seen;
  // The demo handler gets the session trimmed, but with its capitals and its "::x" still in place.
  // Its result is handed back as it is, so a list is allowed although a relay reply has to be an
  // object.
  const Result<Json> demo = relay::relay_command_call(
      {relay.host(), relay.port(), " Demo:1001::x "}, "positions.list", {},
      [&](const std::string& session) -> Result<Json> {
        demo_seen = session;
        return Result<Json>::success(Json::array({1}));
      });
  ASSERT_TRUE(demo.ok);
  EXPECT_EQ(demo_seen, "Demo:1001::x");
  EXPECT_EQ(demo.data, Json::array({1}));
  // Without a handler a demo session gets a fixed error and is not passed on to the relay.
  EXPECT_EQ(relay::relay_command_call({relay.host(), relay.port(), "demo:1"}, "x", {}, nullptr).error,
            relay::DEMO_NOT_SERVED_ERROR);

  // Fields that fail are answered unsent.
  const Result<Json> refused = relay::relay_command_call(
      {relay.host(), relay.port(), "s1"}, "symbol.info", {}, nullptr,
      [](Json) -> Result<Json> { return Failure{"symbol is required"}; });
  EXPECT_EQ(refused.error, "symbol is required");
  // Has to stand before the reply queued below, as the next command does reach the relay and would
  // fill the log.
  EXPECT_TRUE(relay.requests().empty());

  relay.push_reply(LoopbackRelayReply::of({{"ok", false}, {"error", {{"code", "NO_TERMINAL"}}}}));
  const Result<Json> failed = command("s1");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.error, "NO_TERMINAL");
  // A refused command keeps the whole reply as its data, so a caller can act on the code and not
  // just on the text.
  EXPECT_EQ(failed.data.at("error").at("code"), "NO_TERMINAL");
}

// ---- HTTP relay

class HttpRelay : public TcpRelay {
 protected:
  // Uses the relay of the base fixture through its HTTP address. The default of 5 seconds equals
  // the floor of the HTTP time-out, so it is not raised.
  Result<Json> post(const Json& request, const std::string& token = "desk", double timeout_s = 5) {
    return relay::proxy_http_call(relay.http_url(), request, token, timeout_s);
  }
};

// The padded token must go out trimmed, once as a bearer token and once in the header of its own.
// The reply's accented letter has to survive the way back too.
TEST_F(HttpRelay, PostsTheRequestWithFourHeaders) {
  relay.push_reply(LoopbackRelayReply::ok({{"n", "é"}}));
  const Json request = {{"id", "abc"}, {"cmd", "symbol.info"}, {"session", "s1"}, {"symbol", "DAX€"}};
  const Result<Json> answer = post(request, " desk ");
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.data, (Json{{"ok", true}, {"data", {{"n", "é"}}}}));
  const auto sent = relay.http().requests();
  // Has to be an ASSERT, because the lines below index into the list.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "POST");
  EXPECT_EQ(sent[0].header("Content-Type"), "application/json");
  EXPECT_EQ(sent[0].header("Accept"), "application/json");
  EXPECT_EQ(sent[0].header("Authorization"), "Bearer desk");
  EXPECT_EQ(sent[0].header("X-Desktop-Token"), "desk");
  EXPECT_EQ(sent[0].body, dump_compact(request));  // non-ASCII as it is
}

// With an error status the text comes from the error object if there is one, otherwise from the
// status number. With status 200 the body must be an object whose ok is true. The data keeps the
// parsed object and is an empty object where the body was not one.
TEST_F(HttpRelay, FailuresCarryTheirTextAndData) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string error;
    Json data;
  };
  const Json code_only = {{"error", {{"code", "RELAY_DOWN"}}}};
  const Json not_ok = {{"ok", false}, {"error", "terminal busy"}};
  // An empty body with status 200 is read as an empty object, not as bad JSON. It has no ok and no
  // error field, so just the word "error" remains.
  const Case cases[] = {
      {"an error object with only a code", 503, dump_compact(code_only), "RELAY_DOWN", code_only},
      {"an error body that is not JSON", 502, "<html>bad gateway</html>", "HTTP 502", Json::object()},
      {"an error body without an error object", 500, "{\"detail\":\"x\"}", "HTTP 500", Json{{"detail", "x"}}},
      {"an error body that is a list", 400, "[1]", "HTTP 400", Json::object()},
      {"a success body that is not JSON", 200, "nope", "invalid JSON response", Json::object()},
      {"a success body that is a list", 200, "[]", "invalid JSON response", Json::object()},
      {"a reply that is not ok", 200, dump_compact(not_ok), "terminal busy", not_ok},
      {"an empty success body", 200, "", "error", Json::object()},
  };
  for (const Case& c : cases) {
    LoopbackRelayReply reply = LoopbackRelayReply::raw(c.body);
    reply.http_status = c.status;
    relay.push_reply(reply);
    const Result<Json> answer = post(Json{{"cmd", "x"}});
    EXPECT_FALSE(answer.ok) << c.name;
    EXPECT_EQ(answer.error, c.error) << c.name;
    EXPECT_EQ(answer.data, c.data) << c.name;
  }
}

// Three refusals made before a connection is opened: a blank address, a blank token, and plain
// http to a host that is not local.
TEST_F(HttpRelay, NothingIsSentWithoutAUrlATokenOrASafeTransport) {
  EXPECT_EQ(relay::proxy_http_call("  ", Json::object(), "desk").error, relay::RELAY_URL_MISSING_ERROR);
  // The address is valid here, so the refusal can come from the blank token alone.
  EXPECT_EQ(post(Json::object(), "  ").error, relay::DESKTOP_TOKEN_MISSING_ERROR);
  QElapsedTimer timer;
  timer.start();
  // Plain http is accepted for the loopback relay in the tests above, but not for a remote name,
  // where the token would cross the network unencrypted.
  const Result<Json> plain = relay::proxy_http_call("http://relay.example.com/api", Json::object(), "desk");
  EXPECT_EQ(plain.error, relay::RELAY_URL_PLAIN_HTTP_ERROR);
  EXPECT_LT(timer.elapsed(), 1000) << "refused before any lookup";
  EXPECT_TRUE(relay.http().requests().empty());
}

// The relay holds back its answer for 2.5 seconds, longer than the 2 asked for. The call succeeds
// because the time-out is raised to 5.
TEST_F(HttpRelay, ATimeOutOfTwoSecondsWaitsFive) {
  relay.set_answer([](const Json&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    return LoopbackRelayReply::ok();
  });
  const Result<Json> answer = post(Json{{"cmd", "x"}}, "desk", 2);
  EXPECT_TRUE(answer.ok) << answer.error;
}

// ---- broker gateway

TEST(GatewayRelay, ThePseudoHostReachesTheCommandSocketWithoutSessionAndToken) {
  // Has to live until the end of the test, as key and gateway below are references into it.
  test::LoopbackGatewaySession session;
  const Result<std::string>& key = session.key;
  ASSERT_TRUE(key.ok) << key.error;
  test::LoopbackGatewayPeer& gateway = session.gateway;
  // Answers symbol.info and leaves other frames without a reply. The request's id is sent back
  // with the result, and the test compares the two at the end.
  gateway.set_on_message(test::GatewayRole::command, [](const Json& frame) -> std::vector<test::GatewayReply> {
    if (frame.value("cmd", "") != "symbol.info") return {};
    return {{Json{{"type", "command.result"},
                  {"id", frame.value("id", "")},
                  {"ok", true},
                  {"data", {{"info", {{"digits", 5}}}}}}}};
  });
  // The padded, capitalised host must still be recognised as the gateway. The session is the key
  // with a token added, so that both have something to leave out of the frame.
  const Result<Json> answer = relay::relay_command_call(
      {" Broker-Gateway ", 443, key.data + "::tok"}, "symbol.info", {15, 5}, nullptr, [](Json envelope) -> Result<Json> {
        envelope["symbol"] = "EURUSD";
        return Result<Json>::success(std::move(envelope));
      });
  ASSERT_TRUE(answer.ok) << answer.error;
  EXPECT_EQ(answer.data.at("data").at("info").at("digits"), 5);
  std::optional<Json> sent;
  for (const Json& frame : gateway.frames(test::GatewayRole::command)) {
    // Other frames may arrive on the same socket, and some may not be objects, so the type is
    // tested before value() is called.
    if (frame.is_object() && frame.value("cmd", "") == "symbol.info") sent = frame;
  }
  ASSERT_TRUE(sent.has_value());
  // Unlike the TCP relay's requests, the frame carries neither session nor token.
  EXPECT_FALSE(sent->contains("session"));
  EXPECT_FALSE(sent->contains("token"));
  EXPECT_TRUE(is_request_id(sent->at("id")));
  EXPECT_EQ(sent->at("id"), answer.data.at("id"));
  EXPECT_EQ(sent->at("symbol"), "EURUSD");
}

// ---- Tarvosk

class Tarvosk : public test::TempHomeTest {
 protected:
  // The base class's SetUp runs first to prepare the home folder, on which the data folder in the
  // last test depends.
  void SetUp() override {
    test::TempHomeTest::SetUp();
    ASSERT_TRUE(relay.listening());
    // The handler looks at next when a request arrives, so a test can change the answer between
    // requests without setting a new handler. The lock covers a request that is served while the
    // test thread writes.
    relay.set_tarvosk_handler([this](const test::LoopbackRequest&) {
      std::lock_guard lock(mu);
      return next;
    });
  }
  void answer_with(test::LoopbackReply reply) {
    std::lock_guard lock(mu);
    next = std::move(reply);
  }

  // Has to be declared before base, whose initialiser asks the relay for its address: members are
  // built in the order of their declaration.
  LoopbackRelay relay;
  std::mutex mu;
  test::LoopbackReply next{200, "{}"};
  ScopedEnv token{"FX_TARVOSK_SERVICE_TOKEN", "svc-1"};
  ScopedEnv meta_token{"FX_META_TEST_SERVICE_TOKEN", std::nullopt};
  // The two added slashes check that the base address is cleaned up before a path is joined to it.
  // The other two base variables are cleared so that a value from the machine running the tests
  // cannot take over.
  ScopedEnv base{"VANTREL_TARVOSK_BASE_URL", relay.tarvosk_base_url() + "//"};
  ScopedEnv base2{"FX_TARVOSK_BASE_URL", std::nullopt};
  ScopedEnv base3{"FX_META_TEST_TARGET_BASE_URL", std::nullopt};
};

TEST_F(Tarvosk, PutAndDeleteCarryTheServiceToken) {
  // The slashes added by the fixture must be gone.
  EXPECT_EQ(relay::local_fx_tarvosk_base_url(), relay.tarvosk_base_url());
  answer_with({200, "{\"code\":\"OK\",\"result\":{\"retcode\":10009}}"});
  // The method is trimmed and put in capitals, and the double slash at the start of the path
  // shrinks to one, as the log below shows.
  const Result<Json> put =
      relay::local_fx_tarvosk_json_request(" put ", "//vantrel-api/accounts/7/orders/9", Json{{"price", 1.25}});
  ASSERT_TRUE(put.ok) << put.error;
  EXPECT_EQ(put.data.at("result").at("retcode"), 10009);
  // DELETE sends its body as well; the symbol travels in it.
  const Result<Json> del =
      relay::local_fx_tarvosk_json_request("delete", "/vantrel-api/accounts/7/orders/9", Json{{"symbol", "EURUSD"}});
  ASSERT_TRUE(del.ok) << del.error;
  const auto sent = relay.http().requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].method, "PUT");
  EXPECT_EQ(sent[1].method, "DELETE");
  for (const auto& r : sent) {
    EXPECT_EQ(r.path, "/vantrel-api/accounts/7/orders/9");
    EXPECT_EQ(r.header("X-Service-Token"), "svc-1");
    EXPECT_EQ(r.header("Authorization"), "Bearer svc-1");
    EXPECT_EQ(r.header("Content-Type"), "application/json");
    EXPECT_EQ(r.header("Accept"), "application/json");
  }
  EXPECT_EQ(sent[0].body, "{\"price\":1.25}");
  EXPECT_EQ(sent[1].body, "{\"symbol\":\"EURUSD\"}");
}

// An error status fails first, and there the inner error code goes before the outer message. With
// status 200, a status of "success" or an s of "ok" outranks a bad code; without them the code
// must be absent, OK or SUCCESS. The s field is trimmed and its letter case ignored, but the code
// is not treated so.
TEST_F(Tarvosk, CodeAndStatusRules) {
  struct Case {
    int status;
    std::string body;
    bool ok;
    std::string error;
  };
  // An empty body with status 200 counts as success here, whereas the HTTP relay above reports an
  // error for it.
  const Case cases[] = {
      {200, "{}", true, ""},
      {200, "", true, ""},
      {200, "{\"code\":\"E1\",\"status\":\"success\"}", true, ""},
      {200, "{\"code\":\"E1\",\"s\":\" OK \"}", true, ""},
      {200, "{\"code\":\"SUCCESS\"}", true, ""},
      {200, "{\"code\":\"E1\",\"message\":\"order not found\"}", false, "order not found"},
      {200, "{\"code\":\"E1\"}", false, "E1"},
      {200, "{\"code\":\"ok\"}", false, "ok"},  // the code is compared exactly
      {200, "[1]", false, "invalid JSON response"},
      {200, "nope", false, "invalid JSON response"},
      {404, "{\"message\":\"outer\",\"error\":{\"code\":\"INNER\"}}", false, "INNER"},
      {409, "{\"code\":\"CONFLICT\"}", false, "CONFLICT"},
      {500, "{\"error\":{}}", false, "HTTP 500"},
      {503, "<html>", false, "HTTP 503"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    answer_with({c.status, c.body});
    const Result<Json> answer = relay::local_fx_tarvosk_json_request("GET", "/vantrel-api/health");
    EXPECT_EQ(answer.ok, c.ok);
    EXPECT_EQ(answer.error, c.error);
  }
}

// Goes from no token to the strongest source step by step: nothing set, the .env of the data
// folder, the one in its fx_tarvosk folder, and last the environment. A newly added source has to
// win over those before it, so the order of the steps matters.
TEST_F(Tarvosk, TheTokenComesFromItsVariablesOrTheDataFolderOnly) {
  // Hides the value set by the fixture, which would otherwise answer before the files are looked
  // at.
  ScopedEnv no_token{"FX_TARVOSK_SERVICE_TOKEN", std::nullopt};
  QTemporaryDir tree;
  ASSERT_TRUE(tree.isValid());
  ASSERT_TRUE(QDir(tree.path()).mkpath("work"));
  // Makes the parent folder first, because the fx_tarvosk folder may not exist when its file is
  // written.
  const auto write = [](const QString& path, const std::string& text) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.data(), static_cast<qint64>(text.size()));
  };
  // Tokens are put in the working directory and in its parent. A search from the current folder
  // upwards would find one of them and make the next checks fail.
  write(tree.filePath(".env"), "FX_TARVOSK_SERVICE_TOKEN=planted\n");
  write(tree.filePath("work/.env"), "FX_TARVOSK_SERVICE_TOKEN=planted-here\n");
  const QString old_cwd = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(tree.filePath("work")));
  EXPECT_EQ(relay::local_fx_tarvosk_service_token(), "");
  // The base address is valid, so it is the missing token that stops the request before it is
  // sent.
  const Result<Json> unsent = relay::local_fx_tarvosk_json_request("GET", "/vantrel-api/health");
  EXPECT_EQ(unsent.error, relay::TARVOSK_TOKEN_MISSING_ERROR);
  EXPECT_TRUE(relay.http().requests().empty());

  const QString data = config::data_dir();
  // The commented line is skipped, the blanks around the equals sign are dropped, and both layers
  // of quotes come off, which leaves outer.
  write(data + "/.env", "# FX_TARVOSK_SERVICE_TOKEN=commented\nFX_TARVOSK_SERVICE_TOKEN = \"'outer'\"\n");
  EXPECT_EQ(relay::local_fx_tarvosk_service_token(), "outer");
  // A line without an equals sign and an unrelated key are passed over, and the second variable
  // name is accepted in a file too.
  write(data + "/fx_tarvosk/.env", "OTHER=1\nno equals sign\nFX_META_TEST_SERVICE_TOKEN='inner'\n");
  EXPECT_EQ(relay::local_fx_tarvosk_service_token(), "inner");
  {
    // The environment wins over both files, and its value is trimmed.
    ScopedEnv meta{"FX_META_TEST_SERVICE_TOKEN", " from-env "};
    EXPECT_EQ(relay::local_fx_tarvosk_service_token(), "from-env");
  }
  // The working directory belongs to the whole process, so it is put back before the temporary
  // folder goes and other tests run.
  QDir::setCurrent(old_cwd);

  // A token can be found in the files by now, so the refusal is due to plain http with a remote
  // name.
  ScopedEnv public_base{"VANTREL_TARVOSK_BASE_URL", "http://tarvosk.example.com"};
  EXPECT_EQ(relay::local_fx_tarvosk_json_request("GET", "/x").error, relay::TARVOSK_URL_PLAIN_HTTP_ERROR);
  // With the other two base variables cleared by the fixture, the built-in address is what
  // remains.
  ScopedEnv no_base{"VANTREL_TARVOSK_BASE_URL", std::nullopt};
  EXPECT_EQ(relay::local_fx_tarvosk_base_url(), relay::TARVOSK_DEFAULT_BASE_URL);
}

}  // namespace relay_transport_test
}  // namespace vantrel
