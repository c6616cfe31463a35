/*
 * Covers the state kept for one gateway session, a bundle of a stream and a command socket, and
 * the registry that finds bundles by session key. Incoming frames are expanded from the compact
 * form, and a status payload then updates the bundle's line codes, session word, errors and time
 * stamps. From these come the answers callers ask for: whether the session is live, whether it is
 * connected and which error to show. Most cases work on a bundle without sockets and a hand-driven
 * clock; the last ones connect to a loopback gateway. Clock, registry and remembered errors are
 * global, so the fixture has to restore them after each test.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <set>
#include <string>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "desktop_api/blocking_websocket.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/compact_protocol.h"
#include "support/local_peer_gateway.h"
#include "support/scoped_env.h"
#include "support/temp_home.h"

namespace vantrel {
namespace broker_gateway_bundle_test {

namespace bgw = broker_gateway_socket;

// Every case gets its own clock and leaves the registry as it found it.
class GatewayBundle : public ::testing::Test {
 protected:
  // The gateway code reads time through this global pointer, so it has to be set before a test
  // touches a bundle.
  void SetUp() override { bgw::set_clock(&clock); }
  // Undoes both global effects a bundle may have had. Unregistering one that was never registered,
  // or was replaced, has to be harmless, because the tests rarely register all they create.
  void TearDown() override {
    for (const BundlePtr& b : registered) {
      bgw::unregister_bundle(b);
      bgw::forget_error_status(b->session_key);
    }
    // The clock is a member of the fixture and dies with it, so the global pointer must not keep
    // pointing at it.
    bgw::set_clock(nullptr);
  }

  // Only notes the bundle for the clean-up; it is not in the global registry until a test calls
  // register_bundle. Two calls with the same id give two separate bundles under one key.
  BundlePtr bundle(const std::string& id) {
    auto b = std::make_shared<BrokerGatewaySocketBundle>(bgw::_session_key(id));
    registered.push_back(b);
    return b;
  }

  ManualClock clock;
  std::vector<BundlePtr> registered;
};

TEST(GatewaySessionKeys, KeysIdsAndHosts) {
  const std::string a = bgw::_session_key("  ");
  const std::string b = bgw::_session_key("");
  // A blank id gets a fresh random key of 32 hex digits each time, so sessions without an id
  // cannot collide.
  EXPECT_NE(a, b);
  ASSERT_EQ(a.size(), std::string("broker-gateway:").size() + 32);
  // The search starts at 15, the length of the prefix including its colon.
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef", 15), std::string::npos) << a;
  // A lookup must not generate a key the way the line above does; a blank id simply finds nothing.
  EXPECT_EQ(bgw::_bundle_for_session(""), nullptr);

  struct Case {
    std::string text, key, raw;
  };
  // The prefix is matched with exact case, so "Broker-Gateway:s-3" is taken as a raw id and gets a
  // prefix of its own. Spaces right after the prefix stay in the key but are trimmed from the raw
  // id.
  for (const Case& c :
       {Case{"broker-gateway:s-1", "broker-gateway:s-1", "s-1"}, Case{" s-1 ", "broker-gateway:s-1", "s-1"},
        Case{"broker-gateway:  s-2 ", "broker-gateway:  s-2", "s-2"},
        Case{"Broker-Gateway:s-3", "broker-gateway:Broker-Gateway:s-3", "Broker-Gateway:s-3"}}) {
    EXPECT_EQ(bgw::_session_key(c.text), c.key) << c.text;
    EXPECT_EQ(bgw::_raw_session_id(c.text), c.raw) << c.text;
  }

  struct Probe {
    std::string text;
    bool host, session;
  };
  // The bare word marks a host and ignores case, while a session needs the prefix with its colon.
  // Neither test accepts a real host name or empty text.
  for (const Probe& p : {Probe{"broker-gateway", true, false}, Probe{"  BROKER-Gateway ", true, false},
                         Probe{"broker-gateway:s-1", false, true}, Probe{" broker-gateway:s-1", false, true},
                         Probe{"gateway.vantrel.app", false, false}, Probe{"", false, false}}) {
    EXPECT_EQ(is_broker_gateway_host(p.text), p.host) << p.text;
    EXPECT_EQ(is_broker_gateway_session(p.text), p.session) << p.text;
    // The session object must give the same answer as the free function.
    EXPECT_EQ(BrokerGatewaySocketSessions().is_broker_gateway_session(p.text), p.session) << p.text;
  }
  // The id has 19 characters; the session tail keeps the last 16 and the thread tail the last 12.
  EXPECT_EQ(bgw::session_tail("broker-gateway:0123456789abcdefXYZ"), "3456789abcdefXYZ");
  EXPECT_EQ(bgw::thread_tail("broker-gateway:0123456789abcdefXYZ"), "789abcdefXYZ");
}

TEST(GatewayWords, LineCodesAndSessionWords) {
  // Unknown codes, empty text, null and numbers all fall back to BK, so the result is always one
  // of the known codes.
  for (const auto& [in, out] : std::vector<std::pair<Json, std::string>>{{"brg", "BRG"},
                                                                         {" tk ", "TK"},
                                                                         {"BK", "BK"},
                                                                         {"XX", "BK"},
                                                                         {"", "BK"},
                                                                         {nullptr, "BK"},
                                                                         {7, "BK"}}) {
    EXPECT_EQ(bgw::_line_status(in), out) << in.dump();
  }
  // Several spellings of warming up lead to one word, and anything unknown reads as Dead. A new
  // state from the gateway would therefore look like an ended session until it is added here.
  for (const auto& [in, out] : std::vector<std::pair<Json, std::string>>{{"LIVE", "Live"},
                                                                         {"ready", "Ready"},
                                                                         {"Warming Up", "Warming Up"},
                                                                         {"warm_up", "Warming Up"},
                                                                         {"warmup", "Warming Up"},
                                                                         {"warming", "Warming Up"},
                                                                         {" disconnected ", "Disconnected"},
                                                                         {"closing", "Dead"},
                                                                         {"", "Dead"},
                                                                         {nullptr, "Dead"}}) {
    EXPECT_EQ(bgw::_session_status(in), out) << in.dump();
  }
  // This check expects the normalized word. "Warming" alone is refused, although _session_status
  // would have turned it into "Warming Up".
  for (const auto& [word, allowed] : std::vector<std::pair<std::string, bool>>{
           {"Live", true}, {" READY", true}, {"warming up", true}, {"Warming", false}, {"Dead", false}}) {
    EXPECT_EQ(bgw::_session_state_allows_monitoring(word), allowed) << word;
  }
}

TEST(GatewayWords, PayloadTextAndRole) {
  const Json payload = {{"a", "  "}, {"b", nullptr}, {"c", 0}, {"role", "stream"}, {"d", " x "}};
  // The list of keys sets the priority, not the order in the payload. Missing, null and blank
  // values are skipped, but the number 0 is a value and gives "0" before d is reached.
  EXPECT_EQ(bgw::_payload_text(payload, {"missing", "a", "b", "c", "d"}), "0");
  EXPECT_EQ(bgw::_payload_text(payload, {"a", "b", "d"}), "x");
  EXPECT_EQ(bgw::_payload_text(Json::array(), {"a"}), "");
  EXPECT_EQ(bgw::_payload_role(payload), "STREAM");
  // connection_type comes before role when both are present.
  EXPECT_EQ(bgw::_payload_role(Json{{"connection_type", "command"}, {"role", "stream"}}), "COMMAND");
  EXPECT_EQ(bgw::_payload_role(Json{{"ok", true}}), "");
}

TEST(GatewayWire, ReaderRefusesWhatIsNotAnEnvelope) {
  struct Case {
    // An empty optional stands for a read that brought no frame, which is to be reported like an
    // empty one.
    std::optional<WebSocketFrame> frame;
    std::string error;  // empty: any parser message
  };
  // Valid JSON that is not in the compact form is refused too, so plain JSON, a wrong version mark
  // and an array all give the same error.
  const std::vector<Case> cases = {
      {std::nullopt, BROKER_GATEWAY_EMPTY_RESPONSE},
      {WebSocketFrame{"", false}, BROKER_GATEWAY_EMPTY_RESPONSE},
      {WebSocketFrame{" \n\t", false}, BROKER_GATEWAY_EMPTY_RESPONSE},
      {WebSocketFrame{R"({"type":"pong","ok":true})", false}, BROKER_GATEWAY_NOT_COMPACT},
      {WebSocketFrame{R"({"$":2,"_":{}})", false}, BROKER_GATEWAY_NOT_COMPACT},
      {WebSocketFrame{"[1,2]", false}, BROKER_GATEWAY_NOT_COMPACT},
      {WebSocketFrame{"{not json", false}, ""},
  };
  for (const Case& c : cases) {
    const Result<Json> read = bgw::_loads_wire_payload(c.frame);
    const std::string shown = c.frame ? c.frame->data : "<none>";
    ASSERT_FALSE(read.ok) << shown;
    // The wording comes from the JSON parser, so the test only asks for some text that differs
    // from the error for valid but uncompacted JSON.
    if (c.error.empty()) {
      EXPECT_FALSE(read.error.empty()) << shown;
      EXPECT_NE(read.error, BROKER_GATEWAY_NOT_COMPACT) << shown;
    } else {
      EXPECT_EQ(read.error, c.error) << shown;
    }
  }
}

TEST(GatewayWire, WriterMarksCompactAndReaderExpands) {
  // The message says compact is false on purpose: the writer has to overwrite it with true.
  const Json message = {{"type", "order.create"}, {"id", "c-1"}, {"compact", false}, {"symbol", "EURUSD"}};
  const std::string text = bgw::_dumps_wire_payload(message);
  const std::optional<Json> sent = parse_json(text);
  ASSERT_TRUE(sent && is_compact_payload(*sent)) << text;
  const Json expanded = expand_payload(*sent);
  EXPECT_EQ(expanded.at("compact"), true);
  EXPECT_EQ(expanded.at("symbol"), "EURUSD");

  // The frame type must not matter, since the peer may send the same envelope as text or as
  // binary.
  for (bool binary : {false, true}) {
    const Result<Json> read = bgw::_loads_wire_payload(WebSocketFrame{text, binary});
    ASSERT_TRUE(read.ok) << read.error;
    EXPECT_EQ(read.data, expanded);
  }
  // Bytes that are not UTF-8 are replaced, not refused.
  const std::string broken = compact_json(Json{{"message", "x"}});
  std::string bytes = broken;
  // The stray byte goes in after the text is built, right before the x of the message. It comes
  // back as the three bytes of U+FFFD, followed by the x.
  bytes.insert(bytes.find('x'), "\xff");
  const Result<Json> read = bgw::_loads_wire_payload(WebSocketFrame{bytes, true});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.data.at("message"), "\xEF\xBF\xBDx");
}

TEST(GatewayErrors, TransientBrokerTimeErrors) {
  struct Case {
    Json value;
    bool transient;
  };
  // The phrase "broker time context" is not enough; it needs a word such as missing, required or
  // invalid with it. The error code is found inside longer codes, in any case, and at any depth of
  // nested objects and arrays, as the details row shows. Blank and empty values are no error at
  // all.
  const std::vector<Case> cases = {
      {"broker time context missing", true},
      {"Broker Time Context is REQUIRED", true},
      {"broker time context invalid for symbol", true},
      {"broker time context", false},
      {"Waiting for Broker Time from the Redis Snapshot", true},
      {"broker time only", false},
      {"FX_META_REDIS_BROKER_TIME_UNAVAILABLE", true},
      {Json{{"code", "Broker_Time_Unavailable"}}, true},
      {Json{{"details",
             Json::array({Json{{"inner", Json::array({Json{{"reason", "broker_time_unavailable"}}})}}})}},
       true},
      {Json{{"code", "TRADE_DISABLED"}, {"message", "Trading is disabled"}}, false},
      {nullptr, false},
      {"", false},
      {Json::array(), false},
      {Json::object(), false},
      {"   ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bgw::_is_transient_broker_time_error(c.value), c.transient) << c.value.dump();
  }
}

TEST(GatewayErrors, ErrorTextOfAStatus) {
  struct Case {
    Json status;
    std::string text;
  };
  // Row by row: error_message comes before message and error; a transient error is passed over in
  // favour of detail; inside an error object message comes before code and code before detail; a
  // blank error does not hide session_error.
  const std::vector<Case> cases = {
      {Json{{"message", "m"}, {"error", "e"}, {"error_message", "em"}}, "em"},
      {Json{{"error", "broker time context missing"}, {"detail", "d"}}, "d"},
      {Json{{"error", Json{{"code", "C"}, {"detail", "D"}}}}, "C"},
      {Json{{"error", Json{{"message", " M "}, {"code", "C"}}}}, "M"},
      {Json{{"error", "  "}, {"session_error", "se"}}, "se"},
      {Json{{"session", "live"}}, ""},
      {Json::array({"x"}), ""},
  };
  for (const Case& c : cases) EXPECT_EQ(bgw::_error_text_from_status(c.status), c.text) << c.status.dump();
  // broker_status is preferred, but only if it is an object. A plain text status such as "ok"
  // gives an empty object, so callers can look up fields without checking the type.
  EXPECT_EQ(bgw::_status_from_payload(Json{{"broker_status", {{"a", 1}}}, {"status", {{"b", 2}}}}),
            (Json{{"a", 1}}));
  EXPECT_EQ(bgw::_status_from_payload(Json{{"broker_status", "x"}, {"status", {{"b", 2}}}}),
            (Json{{"b", 2}}));
  EXPECT_EQ(bgw::_status_from_payload(Json{{"status", "ok"}}), Json::object());
}

TEST_F(GatewayBundle, CommandStatusSetsLinesSessionAndErrors) {
  struct Case {
    Json status;
    std::string stream_line, command_line, session;
  };
  // "line" sets both lines and the two specific fields override it for their own line, so
  // command_line TK with line BRG gives BRG and TK. A line that is not mentioned stays at BK, and
  // a session that is not mentioned stays Dead.
  const std::vector<Case> cases = {
      {Json{{"line", "brg"}}, "BRG", "BRG", "Dead"},
      {Json{{"stream_line", "TK"}}, "TK", "BK", "Dead"},
      {Json{{"command_line", "TK"}, {"line", "BRG"}}, "BRG", "TK", "Dead"},
      {Json{{"line", nullptr}, {"session", "ready"}}, "BK", "BK", "Ready"},
      {Json{{"session", "warm_up"}}, "BK", "BK", "Warming Up"},
  };
  for (const Case& c : cases) {
    // A new bundle per row keeps the values of the previous row from showing through.
    const BundlePtr b = bundle("s-lines");
    bgw::_apply_broker_status_payload(*b, Json{{"type", "status"}, {"broker_status", c.status}}, "command");
    EXPECT_EQ(b->stream_line_status.get(), c.stream_line) << c.status.dump();
    EXPECT_EQ(b->command_line_status.get(), c.command_line) << c.status.dump();
    EXPECT_EQ(b->session_status.get(), c.session) << c.status.dump();
    EXPECT_EQ(b->broker_status.get(), c.status);
    // The stamp comes from the injected clock; the connected check later measures the silence of
    // the command line from it.
    EXPECT_EQ(b->command_last_update_ms.load(), clock.wall_ms());
  }
}

TEST_F(GatewayBundle, AuthoritativeSessionDecidesLiveness) {
  const BundlePtr b = bundle("s-live");
  // The session word starts as Dead, yet the bundle counts as live until the gateway has said
  // something about the session. Without this exception each new connection would look dead before
  // its first status.
  EXPECT_TRUE(bgw::_bundle_session_live(*b)) << "no status yet counts as live";
  EXPECT_EQ(b->session_status.get(), "Dead");
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"line", "BK"}}}}, "COMMAND");
  // A status without a session field says nothing about the session, so the exception still holds.
  EXPECT_FALSE(bgw::_bundle_has_authoritative_session_status(*b));
  EXPECT_TRUE(bgw::_bundle_session_live(*b));
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"session", "disconnected"}}}}, "COMMAND");
  EXPECT_TRUE(bgw::_bundle_has_authoritative_session_status(*b));
  EXPECT_FALSE(bgw::_bundle_session_live(*b));
  // A null session is an answer, unlike a missing one: it reads as Dead and the bundle is no
  // longer live.
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"session", nullptr}}}}, "COMMAND");
  EXPECT_EQ(b->session_status.get(), "Dead");
  EXPECT_FALSE(bgw::_bundle_session_live(*b));
  // A later status can bring the session back, so Dead is not final.
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"session", "LIVE"}}}}, "COMMAND");
  EXPECT_TRUE(bgw::_bundle_session_live(*b));
}

TEST_F(GatewayBundle, StreamStatusOnlyStampsTheStreamLine) {
  const BundlePtr b = bundle("s-stream");
  // The payload claims line BRG and a dead session, but it came by the stream, so lines, session
  // and stored status stay as they were. Only the command side decides them; the stream merely
  // proves that it is still delivering.
  bgw::_apply_broker_status_payload(*b, Json{{"broker_status", {{"line", "BRG"}, {"session", "dead"}}}},
                                    "stream");
  EXPECT_EQ(b->stream_line_status.get(), "BK");
  EXPECT_EQ(b->command_line_status.get(), "BK");
  EXPECT_EQ(b->broker_status.get(), Json::object());
  EXPECT_EQ(b->stream_last_message_ms.load(), clock.wall_ms());
  EXPECT_EQ(b->command_last_update_ms.load(), 0);

  const BundlePtr quiet = bundle("s-stream-quiet");
  // A tick carries no status, so this function does not stamp the stream for it.
  bgw::_apply_broker_status_payload(*quiet, Json{{"type", "tick"}}, "STREAM");
  EXPECT_EQ(quiet->stream_last_message_ms.load(), 0);
  // On the command side any payload counts as a sign of life, even a pong without a status, and it
  // leaves the stored status alone.
  bgw::_apply_broker_status_payload(*quiet, Json{{"type", "pong"}}, "COMMAND");
  EXPECT_EQ(quiet->command_last_update_ms.load(), clock.wall_ms());
  EXPECT_EQ(quiet->broker_status.get(), Json::object());
}

TEST_F(GatewayBundle, TransientStatusErrorKeepsTheLastSessionError) {
  const BundlePtr b = bundle("s-transient");
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"error", "login refused"}}}}, "COMMAND");
  EXPECT_EQ(b->session_last_error.get(), "login refused");
  // A transient error must not replace the reason the user has to see, and an empty error does not
  // clear it either.
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"error", "broker time context missing"}}}},
                                    "COMMAND");
  EXPECT_EQ(b->session_last_error.get(), "login refused");
  bgw::_apply_broker_status_payload(*b, Json{{"status", {{"error", ""}}}}, "COMMAND");
  EXPECT_EQ(b->session_last_error.get(), "login refused");
}

TEST_F(GatewayBundle, BundleErrorTextOrder) {
  const BundlePtr b = bundle("s-errors");
  EXPECT_EQ(bgw::_bundle_error_text(nullptr), "");
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "");
  // The sources are filled from the weakest to the strongest, so each new one has to take over:
  // status, stream, command, session, security.
  b->broker_status.set(Json{{"error", "from status"}});
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "from status");
  b->stream_last_error.set("stream broke");
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "stream broke");
  // The command error would normally beat the stream error, but it is transient and is passed
  // over.
  b->command_last_error.set("broker_time_unavailable");
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "stream broke") << "transient errors never count";
  b->session_last_error.set("session ended");
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "session ended");
  b->security_last_error.set("broker gateway security mismatch: trading_account");
  EXPECT_EQ(bgw::_bundle_error_text(b.get()), "broker gateway security mismatch: trading_account");
}

TEST_F(GatewayBundle, ErrorMemoryRecordAndItsLifetime) {
  const BundlePtr quiet = bundle("s-quiet");
  quiet->stream_last_error.set("Broker time context required");
  bgw::_remember_bundle_error(quiet);
  // The remembered record is what remains after a bundle is gone, so a passing condition must not
  // be kept as the reason for its end.
  EXPECT_FALSE(bgw::remembered_error_status(quiet->session_key))
      << "only a transient error: nothing remembered";
  // A missing bundle is ignored.
  bgw::_remember_bundle_error(nullptr);

  const BundlePtr b = bundle("s-dropped");
  // Set in lower case on purpose; the record has to show the normalized BRG.
  b->stream_line_status.set("brg");
  b->command_last_error.set("command broke");
  b->stream_event.count = 4;
  b->stream_event.pulse = true;
  b->stream_event.last_type.set("snapshot");
  b->snapshot.delay_ms = 12;
  b->command_api_ack.count = 2;
  b->session_connected_at_ms = 1234;
  bgw::_remember_bundle_error(b);
  // Found by the raw id although it is stored under the full key, so the lookup normalizes its
  // argument.
  const std::optional<Json> record = bgw::remembered_error_status("s-dropped");
  ASSERT_TRUE(record);
  std::vector<std::string> names;
  for (auto it = record->begin(); it != record->end(); ++it) names.push_back(it.key());
  // The order is part of the check: the names are collected by walking the record, which keeps the
  // order of insertion. A field that is added or moved in the record has to be changed here as
  // well.
  const std::vector<std::string> expected = {"connected",
                                             "stream_line",
                                             "command_line",
                                             "session",
                                             "stream_socket",
                                             "command_socket",
                                             "error",
                                             "error_message",
                                             "stream_error",
                                             "command_error",
                                             "stream_event_delay_ms",
                                             "stream_event_count",
                                             "stream_event_pulse",
                                             "stream_event_last_type",
                                             "stream_event_last_received_ms",
                                             "position_event_delay_ms",
                                             "position_event_count",
                                             "position_event_pulse",
                                             "position_event_last_type",
                                             "position_event_last_received_ms",
                                             "snap_delay_ms",
                                             "snapshot_delay_ms",
                                             "snapshot_count",
                                             "snapshot_pulse",
                                             "snapshot_last_type",
                                             "snapshot_last_received_ms",
                                             "common_delay_ms",
                                             "common_count",
                                             "common_pulse",
                                             "common_last_type",
                                             "common_last_received_ms",
                                             "command_api_ack_delay_ms",
                                             "command_api_ack_count",
                                             "command_api_ack_pulse",
                                             "command_api_ack_last_received_ms",
                                             "command_first_response_delay_ms",
                                             "command_first_response_count",
                                             "command_first_response_pulse",
                                             "command_first_response_last_received_ms",
                                             "session_connected_at_ms",
                                             "warmup_ready",
                                             "warmup_state",
                                             "warmup_missing"};
  EXPECT_EQ(names, expected);
  EXPECT_EQ(record->at("connected"), false);
  EXPECT_EQ(record->at("stream_line"), "BRG");
  // The bundle still holds its starting word Dead, but a remembered record describes a dropped
  // connection and says Disconnected.
  EXPECT_EQ(record->at("session"), "Disconnected");
  EXPECT_EQ(record->at("error"), "command broke");
  EXPECT_EQ(record->at("error_message"), "command broke");
  // A pulse is shown as a star or as empty text, not as true or false.
  EXPECT_EQ(record->at("stream_event_pulse"), "*");
  EXPECT_EQ(record->at("position_event_pulse"), "");
  EXPECT_EQ(record->at("stream_event_count"), 4);
  // The same delay of 12 appears under a short and a long name, and both have to stay equal.
  EXPECT_EQ(record->at("snap_delay_ms"), 12);
  EXPECT_EQ(record->at("snapshot_delay_ms"), 12);
  EXPECT_EQ(record->at("command_api_ack_count"), 2);
  EXPECT_EQ(record->at("session_connected_at_ms"), 1234);
  EXPECT_EQ(record->at("warmup_missing"), Json::array());

  // A text passed in goes before the bundle's own errors, is trimmed and replaces the earlier
  // record.
  bgw::_remember_bundle_error(b, "  told  ");
  EXPECT_EQ(bgw::remembered_error_status(b->session_key)->at("error"), "told");
  bgw::forget_error_status("broker-gateway:s-dropped");
  EXPECT_FALSE(bgw::remembered_error_status("s-dropped"));
}

TEST_F(GatewayBundle, RegistryReplacesAndUnregistersOnlyItsOwn) {
  const BundlePtr first = bundle("s-reg");
  const BundlePtr second = bundle("s-reg");
  EXPECT_EQ(bgw::register_bundle(first), nullptr);
  EXPECT_EQ(bgw::_bundle_for_session("s-reg"), first);
  // Registering returns the bundle that was pushed out, so the caller can shut it down; null means
  // the key was free.
  EXPECT_EQ(bgw::register_bundle(second), first);
  // Compares the bundle itself and not just its key. Otherwise an old connection that ends late
  // would remove its successor.
  EXPECT_FALSE(bgw::unregister_bundle(first)) << "a newer bundle under the key stays";
  EXPECT_EQ(bgw::_bundle_for_session("broker-gateway:s-reg"), second);
  // Removal by id takes whatever is registered and hands it back; a second call finds nothing.
  EXPECT_EQ(bgw::unregister_session(" s-reg "), second);
  EXPECT_EQ(bgw::unregister_session("s-reg"), nullptr);
}

TEST_F(GatewayBundle, ReconnectMetadata) {
  // An unknown session gives an empty object, not null, so callers can read fields from it
  // directly.
  EXPECT_EQ(broker_gateway_session_reconnect_metadata("s-none"), Json::object());
  const BundlePtr b = bundle("s-meta");
  b->session_epoch = "3";
  b->reconnect_url = "https://127.0.0.1/api/v1/sessions/reconnect/";
  b->reconnect_token = "rt-1";
  b->trading_account = "1001";
  b->stream_symbol = "EURUSD";
  // The metadata is looked up through the registry, so the bundle has to be registered first.
  bgw::register_bundle(b);
  const Json meta = broker_gateway_session_reconnect_metadata("broker-gateway:s-meta");
  std::vector<std::string> names;
  for (auto it = meta.begin(); it != meta.end(); ++it) names.push_back(it.key());
  // Compared in order, like the record of remembered errors.
  EXPECT_EQ(names, (std::vector<std::string>{"session_id", "session_key", "session_uuid", "session_epoch",
                                             "client_instance_id", "reconnect_url", "reconnect_token",
                                             "broker_slug", "trading_account", "socket_url", "stream_url",
                                             "command_url", "stream_symbol", "updated_at_ms"}));
  EXPECT_EQ(meta.at("session_id"), "s-meta") << "an empty session id falls back to the key's";
  EXPECT_EQ(meta.at("session_key"), "broker-gateway:s-meta");
  EXPECT_EQ(meta.at("reconnect_token"), "rt-1");
  // The stamp is the time of the call according to the injected clock.
  EXPECT_EQ(meta.at("updated_at_ms"), clock.wall_ms());
}

TEST(GatewayQueues, EventQueueDropsTheOldestAndStopEventWakes) {
  // Five pushes into a queue of three drop 0 and 1, so the first event taken is 2.
  BoundedEventQueue queue(3);
  for (int i = 0; i < 5; ++i) queue.push(Json{{"n", i}});
  EXPECT_EQ(queue.size(), 3u);
  const std::deque<Json> first = queue.take(2);
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first.front().at("n"), 2);
  // Asking for more than is left returns what there is and does not wait.
  EXPECT_EQ(queue.take(10).size(), 1u);
  BoundedEventQueue full;
  // Ten more than the default capacity pushes out 0 to 9, which leaves 10 at the front.
  for (std::size_t i = 0; i < STREAM_EVENT_CAPACITY + 10; ++i) full.push(Json(i));
  EXPECT_EQ(full.size(), STREAM_EVENT_CAPACITY);
  EXPECT_EQ(full.take(1).front(), Json(10));

  StopEvent stop;
  // False means that the time ran out without a stop.
  EXPECT_FALSE(stop.wait_for(0.01));
  std::thread setter([&stop] { stop.set(); });
  // The event stays set, so this passes whether the thread sets it before or after the wait
  // begins. The 10 seconds are only an upper limit.
  EXPECT_TRUE(stop.wait_for(10));
  setter.join();
  EXPECT_TRUE(stop.is_set());
}

// Runs in a temporary home directory, so the trace file never lands among the real logs.
class GatewayTrace : public test::TempHomeTest {
 protected:
  QString trace_file() const { return QDir(diagnostic_logs_dir()).filePath(MAGIC_COMMAND_TRACE_FILE); }
};

TEST_F(GatewayTrace, SecretsNeverReachTheFile) {
  // Both switches have to be on, the global one and the one for this group; the next test leaves
  // the global one off.
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, "1");
  test::ScopedEnv group("VANTREL_BROKER_GATEWAY_TRACE", "1");
  // Fields are left out by name. The list mixes exact names, a name with password in the middle
  // and a capitalised header, while the error field has to survive.
  bgw::_magic_trace_log("bgw_socket_drop", Json{{"session_tail", "s-1"},
                                                {"password", "hunter2"},
                                                {"broker_password_blob", "b"},
                                                {"reconnect_token", "rt-1"},
                                                {"token", "t"},
                                                {"command_ticket", "ct-1"},
                                                {"Authorization", "Bearer x"},
                                                {"error", "stream broke"}});
  QFile file(trace_file());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QList<QByteArray> lines = file.readAll().trimmed().split('\n');
  ASSERT_EQ(lines.size(), 2) << "the header, then the event";
  EXPECT_TRUE(lines.front().contains("broker_gateway"));
  // A last line that is not JSON becomes a null value without names, so the comparison below fails
  // cleanly instead of throwing.
  const Json record = parse_json(lines.back().toStdString()).value_or(Json());
  std::vector<std::string> names;
  for (auto it = record.begin(); it != record.end(); ++it) names.push_back(it.key());
  // The whole field is dropped, not just its value, so even the name of a secret does not appear.
  EXPECT_EQ(names, (std::vector<std::string>{"ts_utc", "event", "pid", "thread", "session_tail", "error"}));
  EXPECT_EQ(record.at("event"), "bgw_socket_drop");
  // Only values long enough to be unmistakable are searched for; the one-letter values are covered
  // by the list of names above.
  for (const char* secret : {"hunter2", "rt-1", "ct-1", "Bearer"}) {
    EXPECT_FALSE(lines.back().contains(secret)) << secret;
  }
}

TEST_F(GatewayTrace, OffWritesNothing) {
  test::ScopedEnv global(DIAGNOSTIC_TRACES_ENV, std::nullopt);
  test::ScopedEnv group("VANTREL_BROKER_GATEWAY_TRACE", "1");
  bgw::_magic_trace_log("bgw_socket_drop", Json{{"session_tail", "s-1"}});
  // Not even the directory may be created while tracing is off.
  EXPECT_FALSE(QDir(diagnostic_logs_dir()).exists());
}

// Both sockets of a real loopback gateway, built into a bundle by hand.
class GatewayConnected : public GatewayBundle {
 protected:
  void SetUp() override {
    // The base has to run first, because it installs the clock that the bundle functions read.
    GatewayBundle::SetUp();
    ASSERT_TRUE(gateway.listening());
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("ca.pem");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    const std::string pem = gateway.certificate_pem();
    file.write(pem.data(), static_cast<qint64>(pem.size()));
    // Closing flushes the certificate to disk; the connects below read the file by its path.
    file.close();
    const WebSocketConnectOptions options{5, path.toStdString()};
    auto command = BlockingWebSocket::connect(gateway.command_url(), options);
    auto stream = BlockingWebSocket::connect(gateway.stream_url(), options);
    // Both results have to be good before the pointers in them are used.
    ASSERT_TRUE(command.ok && stream.ok) << command.error << stream.error;
    // The gateway speaks first on the command socket. This greeting has to be read here, both to
    // take it off the socket and to learn the session id.
    const Result<Json> hello = bgw::_loads_wire_payload(command.data->receive(5).data);
    ASSERT_TRUE(hello.ok) << hello.error;
    EXPECT_EQ(bgw::_payload_role(hello.data), "COMMAND");
    // The key comes from the id the peer announced, which the tests below address as s-1.
    live = bundle(hello.data.value("session_id", ""));
    live->command_ws = command.data;
    live->stream_ws = stream.data;
    // The connected check takes an id and goes through the registry, so an unregistered bundle
    // would never count as connected.
    bgw::register_bundle(live);
  }

  test::LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  BundlePtr live;
};

TEST_F(GatewayConnected, ConnectedNeedsOpenFreshSocketsAndALiveSession) {
  // Neither line has a time stamp yet, and that does not count as silence.
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));
  EXPECT_TRUE(BrokerGatewaySocketSessions().broker_gateway_socket_connected("broker-gateway:s-1"));
  EXPECT_FALSE(broker_gateway_socket_connected("s-other"));

  live->stream_last_message_ms = clock.wall_ms();
  live->command_last_update_ms = clock.wall_ms();
  // Silence of exactly the limit is still accepted; only more than that is stale.
  clock.advance_ms(SOCKET_STALE_AFTER_MS);
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));
  // The command line is refreshed, so the next step makes the stream alone too old. One silent
  // line is enough to lose the connected state.
  live->command_last_update_ms = clock.wall_ms();
  clock.advance_ms(1);
  EXPECT_FALSE(broker_gateway_socket_connected("s-1")) << "stream silent for 90,001 ms";
  live->stream_last_message_ms = clock.wall_ms();
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));

  // Open sockets and fresh stamps do not help when the gateway says the session is gone. Warming
  // up counts as live and restores the connection.
  bgw::_apply_broker_status_payload(*live, Json{{"status", {{"session", "disconnected"}}}}, "COMMAND");
  EXPECT_FALSE(broker_gateway_socket_connected("s-1"));
  bgw::_apply_broker_status_payload(*live, Json{{"status", {{"session", "warming up"}}}}, "COMMAND");
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));

  gateway.close_all(test::GatewayRole::stream);
  // The close reaches the client on another thread some time later, so the test has to wait for it
  // before it checks.
  ASSERT_TRUE(wait_until([&] { return !bgw::_ws_is_open(live->stream_ws); }, 5000));
  EXPECT_FALSE(broker_gateway_socket_connected("s-1"));
}

TEST_F(GatewayConnected, StoppedBundleIsNotConnected) {
  // The stop flag alone ends the connected state, while both sockets are still open.
  live->stop_event.set();
  EXPECT_FALSE(broker_gateway_socket_connected("s-1"));
  EXPECT_FALSE(bgw::_ws_is_open(nullptr));
}

}  // namespace broker_gateway_bundle_test
}  // namespace vantrel
