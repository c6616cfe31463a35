/*
 * Runs the broker gateway socket client against a loopback peer that plays the command socket, the
 * stream socket and the HTTP reconnect endpoint. A test scripts the peer's replies, connects under
 * session s-1, calls the client's functions and checks both their results and the frames the peer
 * received. Socket work happens on other threads, so tests wait in real time for frames or states,
 * while warm-up age, the duplicate window and the reconnect throttle follow a clock the test moves
 * by hand. That clock, the timings and the remembered errors are shared by the whole client
 * module, so tear-down has to put them back. The mirror tests at the end open no socket: they
 * register a bundle themselves and hand it messages directly.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/async.h"
#include "core/clock.h"
#include "desktop_api/broker_gateway_bundle.h"
#include "desktop_api/broker_gateway_ops.h"
#include "desktop_api/broker_gateway_socket.h"
#include "desktop_api/broker_gateway_urls.h"
#include "support/local_peer_gateway.h"
#include "support/loopback_gateway_session.h"
#include "support/loopback_http_server.h"

namespace vantrel {
namespace broker_gateway_socket_test {

namespace bgw = broker_gateway_socket;
using test::GatewayReply;
using test::GatewayRole;
using test::LoopbackGatewayPeer;

// Commands carry their name in "cmd" and subscriptions in "type", so "cmd" is read first and
// "type" is the fallback. The object check comes first because value() throws on other JSON kinds.
// Order is kept: front() is the earliest match and back() the latest.
std::vector<Json> of_type(const std::vector<Json>& frames, const std::string& type) {
  std::vector<Json> found;
  for (const Json& frame : frames) {
    if (frame.is_object() && frame.value("cmd", frame.value("type", "")) == type) found.push_back(frame);
  }
  return found;
}

// A loopback WSS gateway named as the public gateway, its certificate
// pinned as the gateway CA; every case closes what it connected.
class GatewaySession : public ::testing::Test {
 protected:
  void SetUp() override {
    // A failed pin ends SetUp here and gtest skips the test body, but TearDown still runs, with no
    // keys to close.
    ASSERT_TRUE(test::pin_loopback_gateway(gateway, dir));
    bgw::set_clock(&clock);
  }
  void TearDown() override {
    // Sockets are closed while the manual clock is still installed, because the clock is a member
    // of this fixture and the client must not be left holding a pointer to it. The list may hold a
    // key twice; closing again is harmless. Errors outlive their bundle, so they are forgotten
    // separately, or the next test under s-1 would see them.
    for (const std::string& key : keys) {
      close_broker_gateway_socket(key);
      bgw::forget_error_status(key);
    }
    bgw::set_timings({});
    bgw::set_clock(nullptr);
    set_broker_gateway_endpoints({});
  }

  // The expected session and account are what the first message on each socket is compared with;
  // they match what the peer announces when a test scripts nothing else.
  BrokerGatewayConnectRequest request() const {
    BrokerGatewayConnectRequest r;
    r.command_url = gateway.command_url();
    r.stream_url = gateway.stream_url();
    r.timeout_s = 5;
    r.expected_session_id = "s-1";
    r.expected_trading_account = "1001";
    return r;
  }

  Result<std::string> connect(const BrokerGatewayConnectRequest& r) {
    Result<std::string> key = connect_broker_gateway_socket(r);
    if (key) keys.push_back(key.data);
    // The fixed key is recorded even when connecting failed, because a failure on the stream
    // socket leaves an error remembered under it that TearDown has to forget.
    keys.push_back("broker-gateway:s-1");
    return key;
  }

  // Connected, with the command line through and every warm-up item seen.
  std::string ready_session() {
    // Announces the command line as BRG in the first message, so that warm-up item needs no later
    // probe. The manual clock is not moved in this helper, so readiness has to come from messages,
    // not from elapsed time.
    gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                         {"connection_type", "COMMAND"},
                                                         {"session_id", "s-1"},
                                                         {"trading_account", "1001"},
                                                         {"status", {{"line", "BRG"}, {"session", "live"}}}});
    const Result<std::string> key = connect(request());
    EXPECT_TRUE(key.ok) << key.error;
    EXPECT_TRUE(gateway.wait_for_frames(GatewayRole::stream, 1, 5000));
    // Between them the two events bring account state, a tick under a "common:" subscription key
    // and a broker time context. They are sent after the subscribe frame has reached the peer.
    gateway.send(GatewayRole::stream,
                 Json{{"type", "position.upsert"}, {"position", {{"ticket", 11}, {"symbol", "EURUSD"}}}});
    gateway.send(GatewayRole::stream, Json{{"type", "quote.tick"},
                                           {"subscription_key", "common:EURUSD"},
                                           {"quote", {{"bid", 1.1}}},
                                           {"broker_time_context", {{"offset_s", 7200}}}});
    // The events are applied on another thread, so the status is polled; on a timeout the dump
    // shows which items are still missing.
    EXPECT_TRUE(wait_until(
        [&] { return broker_gateway_connection_status(key.data).value("warmup_ready", false); }, 5000))
        << broker_gateway_connection_status(key.data).dump();
    return key.data;
  }

  // Orders are acknowledged and answered after the delays their comment names.
  void answer_orders() {
    // The order's comment is the acknowledgement delay in milliseconds and must be a decimal
    // number, or std::stoi throws. "1500" gives command.accepted after 1,500 ms and command.result
    // after 1,700 ms. Status probes are answered too, since an unanswered keep-alive probe would
    // drop the connection. Other commands get no reply.
    gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<GatewayReply> {
      const std::string type = frame.value("cmd", frame.value("type", ""));
      const std::string id = frame.value("id", "");
      if (type == "status") return {{Json{{"type", "status"}, {"id", id}, {"ok", true}}}};
      if (type != "order.create") return {};
      const int ack = std::stoi(frame.value("comment", "0"));
      return {{Json{{"type", "command.accepted"}, {"id", id}}, ack},
              {Json{{"type", "command.result"}, {"id", id}, {"ok", true}, {"data", {{"retcode", 10009}}}},
               ack + 200}};
    });
  }

  // "session" and "token" are there to be stripped before sending; AcknowledgementRule checks
  // that. Two calls with the same comment build identical orders, which DuplicateWindow relies on.
  Json order(const std::string& comment) const {
    return Json{{"cmd", "order.create"}, {"symbol", "EURUSD"}, {"order_type", "buy"},
                {"volume", 0.1},         {"comment", comment}, {"session", "broker-gateway:s-1"},
                {"token", "desk"}};
  }

  LoopbackGatewayPeer gateway;
  QTemporaryDir dir;
  // Stands still unless a test advances it, which is what lets a test check a limit to the
  // millisecond.
  ManualClock clock;
  std::vector<std::string> keys;
};

// Connecting returns the full key, "broker-gateway:" plus the session id, while lookups accept the
// bare id "s-1" as well.
TEST_F(GatewaySession, ConnectYieldsTheSessionKeyAndSubscribes) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  EXPECT_EQ(key.data, "broker-gateway:s-1");
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));
  ASSERT_TRUE(gateway.wait_for_frames(GatewayRole::stream, 1, 5000));
  const Json subscribe = gateway.frames(GatewayRole::stream).front();
  // Compared as a whole object, so an extra or missing field in the subscription fails the test
  // too.
  EXPECT_EQ(subscribe, (Json{{"type", "subscribe"}, {"symbol", "EURUSD"}, {"compact", true}}));
  const Json meta = broker_gateway_session_reconnect_metadata(key.data);
  EXPECT_EQ(meta.at("trading_account"), "1001");
  EXPECT_EQ(meta.at("stream_symbol"), "EURUSD");

  // A deliberate close leaves no error of its own behind, so the status falls back to the generic
  // not-connected text. The second close finds nothing under the id and must simply return.
  close_broker_gateway_socket("s-1");
  EXPECT_FALSE(broker_gateway_socket_connected("s-1"));
  EXPECT_EQ(broker_gateway_connection_status("s-1").at("error"), BROKER_GATEWAY_NOT_CONNECTED)
      << "close remembers nothing";
  close_broker_gateway_socket("s-1");
}

// Checks which first messages are refused and what the status says afterwards. The command socket
// is judged before the stream socket: a refusal there is returned to the caller but not
// remembered, while a refusal on the stream socket is both returned and remembered.
TEST_F(GatewaySession, IdentityChecks) {
  // std::nullopt scripts no first message for that socket.
  struct Case {
    const char* name;
    std::optional<Json> command_first;
    std::optional<Json> stream_first;
    std::string error;
    bool remembered;  // the stream socket failed after the command socket was accepted
  };
  const Json command = {
      {"ok", true}, {"connection_type", "COMMAND"}, {"session_id", "s-1"}, {"trading_account", "1001"}};
  const Json stream = {
      {"ok", true}, {"connection_type", "STREAM"}, {"session_id", "s-1"}, {"trading_account", "1001"}};
  // The bad messages are copies of a good one with a single field changed or removed, so the
  // expected error can come from that field alone.
  Json stream_role = command;
  stream_role["connection_type"] = "STREAM";
  Json no_id = command;
  no_id.erase("session_id");
  Json other_account = stream;
  other_account["trading_account"] = "2002";
  Json not_ok = command;
  not_ok["ok"] = false;
  // The "plain JSON" case is a JSON string that contains JSON text, not an object; it is refused
  // for its encoding before its "ok" could count.
  const std::vector<Case> cases = {
      {"stream role on the command socket", stream_role, std::nullopt,
       "broker gateway security mismatch: socket role", false},
      {"no session id", no_id, std::nullopt, "broker gateway security mismatch: session_id", false},
      {"stream of another account", command, other_account,
       "broker gateway security mismatch: trading_account", true},
      {"unconfirmed", not_ok, std::nullopt, "socket did not confirm the connection", false},
      {"plain JSON", Json("{\"ok\":true}"), std::nullopt, BROKER_GATEWAY_NOT_COMPACT, false},
  };
  for (const Case& c : cases) {
    // Both scripts are set again for each case, so a message from the previous case cannot leak
    // into this one.
    gateway.set_first_message(GatewayRole::command, c.command_first);
    gateway.set_first_message(GatewayRole::stream, c.stream_first);
    const Result<std::string> key = connect(request());
    EXPECT_FALSE(key.ok) << c.name;
    EXPECT_EQ(key.error, c.error) << c.name;
    EXPECT_FALSE(broker_gateway_socket_connected("s-1")) << c.name;
    const Json status = broker_gateway_connection_status("s-1");
    EXPECT_EQ(status.at("error"), c.remembered ? c.error : std::string(BROKER_GATEWAY_NOT_CONNECTED))
        << c.name;
    // Without this, the error remembered by the stream case would show up in the status of the
    // "unconfirmed" case that follows it.
    bgw::forget_error_status("s-1");
  }
  // An empty request has neither URL and is turned down with its own error.
  EXPECT_EQ(connect_broker_gateway_socket(BrokerGatewayConnectRequest{}).error,
            "broker gateway requires both command and stream socket URLs");
}

TEST_F(GatewaySession, AReconnectForTheSameKeyReplacesTheFirstBundle) {
  ASSERT_TRUE(connect(request()).ok);
  // Holding the pointer keeps the replaced bundle alive, so its stop event and socket can still be
  // inspected once the key leads to the new one.
  const BundlePtr first = bgw::_bundle_for_session("s-1");
  ASSERT_TRUE(connect(request()).ok);
  EXPECT_NE(bgw::_bundle_for_session("s-1"), first);
  EXPECT_TRUE(first->stop_event.is_set());
  EXPECT_FALSE(bgw::_ws_is_open(first->command_ws));
  EXPECT_TRUE(broker_gateway_socket_connected("s-1"));
}

// Takes a session from nothing received to Ready. The first message reports the command line as
// BK, which does not satisfy warm-up, so that item stays missing until a probe reports BRG.
TEST_F(GatewaySession, WarmUpReachesReady) {
  gateway.set_first_message(GatewayRole::command, Json{{"ok", true},
                                                       {"connection_type", "COMMAND"},
                                                       {"session_id", "s-1"},
                                                       {"trading_account", "1001"},
                                                       {"status", {{"line", "BK"}}}});
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  // One second after connecting is still too early for warm-up to let an item go, so the list
  // holds the five items in their fixed order.
  clock.advance_ms(1000);
  Json status = broker_gateway_connection_status(key.data);
  EXPECT_EQ(status.at("session"), "Warming Up");
  EXPECT_EQ(status.at("warmup_missing"),
            Json::array({"stream_line", "command_line", "state_snapshot", "broker_time", "common_tick"}));

  gateway.send(GatewayRole::stream, Json{{"type", "position.upsert"}, {"position", {{"ticket", 5}}}});
  // The event has to be applied before the clock moves again, and that happens on another thread;
  // the event count shows when it is done.
  ASSERT_TRUE(wait_until(
      [&] { return broker_gateway_connection_status(key.data).at("stream_event_count").get<int>() == 1; },
      5000))
      << broker_gateway_connection_status(key.data).dump();
  ASSERT_TRUE(broker_gateway_probe_status(key.data).ok);  // the probe's answer puts the command line on BRG
  // Now 1,000 + 2,000 = 3,000 ms have passed since connecting. The test sent neither a tick nor a
  // broker time itself, yet both items must be off the list by this point.
  clock.advance_ms(2000);
  status = broker_gateway_connection_status(key.data);
  EXPECT_EQ(status.at("warmup_missing"), Json::array()) << status.dump();
  EXPECT_EQ(status.at("session"), "Ready");
  EXPECT_EQ(status.at("trade_ready"), true);
  EXPECT_EQ(status.at("stream_line"), "BRG");
  EXPECT_EQ(status.at("position_event_count"), 1);

  // Ready is latched while connected.
  bgw::_apply_broker_status_payload(*bgw::_bundle_for_session(key.data),
                                    Json{{"status", {{"command_line", "BK"}}}}, "COMMAND");
  EXPECT_EQ(broker_gateway_connection_status(key.data).at("session"), "Ready");
}

// An order must be acknowledged within a limit that lies between 1,500 and 2,100 ms here, whatever
// longer timeout the caller passes. A missed limit does not mean the order failed, so its result
// is still delivered later, through the stream events.
TEST_F(GatewaySession, AcknowledgementRule) {
  const std::string key = ready_session();
  answer_orders();
  // Acknowledged at 1,500 ms and answered at 1,700 ms: inside the limit, so the caller gets the
  // gateway's result directly.
  const Result<Json> on_time = broker_gateway_proxy_call(key, order("1500"), 10);
  ASSERT_TRUE(on_time.ok) << on_time.error;
  EXPECT_EQ(on_time.data.at("data").at("retcode"), 10009);
  EXPECT_EQ(on_time.data.at("timing"), Json::object());
  // "session" and "token" serve the local call and must not reach the gateway; "compact" is added
  // on the way out.
  const Json sent = of_type(gateway.frames(GatewayRole::command), "order.create").front();
  EXPECT_FALSE(sent.contains("session"));
  EXPECT_FALSE(sent.contains("token"));
  EXPECT_EQ(sent.at("compact"), true);

  clock.advance_ms(5000);  // out of the duplicate window
  // The acknowledgement at 2,100 ms is too late although the call allows 10 s. The order did reach
  // the gateway, so the error says unconfirmed and "pending" is true, and the result still arrives
  // at about 2,300 ms.
  const Result<Json> late = broker_gateway_proxy_call(key, order("2100"), 10);
  ASSERT_FALSE(late.ok);
  EXPECT_EQ(late.error, MUTATION_COMMAND_UNCONFIRMED_ERROR);
  EXPECT_EQ(late.data.at("error").at("code"), "BROKER_GATEWAY_ACK_TIMEOUT");
  EXPECT_EQ(late.data.at("pending"), true);
  Json delivered;
  ASSERT_TRUE(wait_until(
      [&] {
        // Draining removes events from the queue, so a match has to be saved at once; the next
        // poll would not see it again.
        for (const Json& event : broker_gateway_drain_stream_events(key)) {
          if (event.value("late_command_result", false)) delivered = event;
        }
        return !delivered.is_null();
      },
      5000));
  EXPECT_EQ(delivered.at("type"), "command.result");
  // The id returned with the timeout is what ties the late result to its order.
  EXPECT_EQ(delivered.at("id"), late.data.at("id"));
}

// An identical order is suppressed up to and including 3,000 ms after the first and allowed at
// 3,001 ms. Suppressed attempts do not restart the window: those at 1,000 and 3,000 ms leave the
// one at 3,001 ms free to go.
TEST_F(GatewaySession, DuplicateWindow) {
  const std::string key = ready_session();
  answer_orders();
  ASSERT_TRUE(broker_gateway_proxy_call(key, order("0"), 10).ok);
  clock.advance_ms(1000);
  const Result<Json> again = broker_gateway_proxy_call(key, order("0"), 10);
  ASSERT_FALSE(again.ok);
  EXPECT_EQ(again.data.at("error").at("code"), "BROKER_GATEWAY_DUPLICATE_COMMAND_SUPPRESSED");
  clock.advance_ms(2000);
  EXPECT_FALSE(broker_gateway_proxy_call(key, order("0"), 10).ok)
      << "3,000 ms after the first is still inside";
  clock.advance_ms(1);
  EXPECT_TRUE(broker_gateway_proxy_call(key, order("0"), 10).ok);
  // Two of the four calls reached the gateway, so suppression happens before sending.
  EXPECT_EQ(of_type(gateway.frames(GatewayRole::command), "order.create").size(), 2u);

  // Closes of two different positions are two commands.
  Json close_a = {{"cmd", "position.close"}, {"symbol", "EURUSD"}, {"side", "buy"}, {"ticket", 1}};
  Json close_b = close_a;
  close_b["ticket"] = 2;
  const BundlePtr b = bgw::_bundle_for_session(key);
  // Reserves directly, without sending, and at one and the same time, so the ticket alone decides:
  // ticket 1 passes, ticket 2 passes as a different command, and ticket 1 again is refused. The
  // first member of the returned pair says whether the command may go out.
  EXPECT_TRUE(bgw::_reserve_mutation_send(*b, close_a, clock.wall_ms()).first);
  EXPECT_TRUE(bgw::_reserve_mutation_send(*b, close_b, clock.wall_ms()).first);
  EXPECT_FALSE(bgw::_reserve_mutation_send(*b, close_a, clock.wall_ms()).first);
}

// No stream event is sent, so warm-up cannot finish. The peer would answer a trade with success,
// so the refusal has to come from the client.
TEST_F(GatewaySession, WarmUpGateRefusesTradesNotQueries) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<GatewayReply> {
    return {{Json{
        {"type", "command.result"}, {"id", frame.value("id", "")}, {"ok", true}, {"data", Json::array()}}}};
  });
  const Result<Json> query = broker_gateway_proxy_call(key.data, Json{{"cmd", "positions.list"}}, 5);
  EXPECT_TRUE(query.ok) << query.error;
  const Result<Json> trade = broker_gateway_proxy_call(key.data, order("0"), 5);
  ASSERT_FALSE(trade.ok);
  EXPECT_EQ(trade.data.at("error").at("code"), "BROKER_GATEWAY_WARMUP_TIMEOUT");
  // The fixed text comes first and the missing items follow the colon, so callers can match the
  // prefix and users can still see what is outstanding.
  EXPECT_TRUE(trade.error.starts_with(std::string(MUTATION_WARMUP_WAIT_TIMEOUT_ERROR) + ": ")) << trade.error;
  EXPECT_NE(trade.error.find("state_snapshot"), std::string::npos) << trade.error;
  // Proves the order was held back, not sent and then given up on; otherwise it could still be
  // executed.
  EXPECT_TRUE(of_type(gateway.frames(GatewayRole::command), "order.create").empty());
}

// A gateway error becomes message, then code in brackets, then details as key=value pairs joined
// by semicolons.
TEST_F(GatewaySession, GatewayErrorsAreFormatted) {
  const std::string key = ready_session();
  gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<GatewayReply> {
    return {{Json{{"type", "command.rejected"},
                  {"id", frame.value("id", "")},
                  {"ok", false},
                  {"error",
                   {{"code", "TRADE_REJECTED"},
                    {"message", "Trade rejected"},
                    {"details", {{"retcode", 10027}, {"symbol", "XAUUSD"}}}}}}}};
  });
  const Result<Json> answer = broker_gateway_command_call(key, Json{{"cmd", "symbol.info"}}, 5);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "Trade rejected [TRADE_REJECTED] (retcode=10027; symbol=XAUUSD)");
  // Three special forms: this code alone is replaced by a readable sentence, an empty error gets a
  // generic text, and a code already contained in the message, as X1 in "failed X1", is not
  // appended a second time.
  EXPECT_EQ(bgw::_format_gateway_error(Json{{"code", "BROKER_TIME_UNAVAILABLE"}}),
            "Broker data is still syncing. Please try again in a moment.");
  EXPECT_EQ(bgw::_format_gateway_error(Json::object()), "broker gateway command failed");
  EXPECT_EQ(bgw::_format_gateway_error(Json{{"code", "X1"}, {"message", "failed X1"}}), "failed X1");
}

TEST_F(GatewaySession, KeepAliveProbesAndDropsADeadLine) {
  // Set before connecting so that the first keep-alive wait already uses the short interval.
  // TearDown restores the defaults.
  bgw::BrokerGatewayTimings fast;
  fast.keepalive_interval_s = 0.1;
  fast.keepalive_probe_timeout_s = 0.5;
  bgw::set_timings(fast);
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  ASSERT_TRUE(
      wait_until([&] { return of_type(gateway.frames(GatewayRole::command), "status").size() >= 3; }, 5000));
  const Json probe = of_type(gateway.frames(GatewayRole::command), "status").front();
  EXPECT_TRUE(probe.value("id", "").starts_with("status-"));
  // The id is the prefix plus 32 characters.
  EXPECT_EQ(probe.value("id", "").size(), std::string("status-").size() + 32);
  EXPECT_TRUE(broker_gateway_socket_connected(key.data));

  // The gateway stops answering; without a reconnect token the bundle drops.
  gateway.set_on_message(GatewayRole::command, nullptr);
  // A probe left unanswered for 0.5 s takes the bundle out of the registry; its timeout text then
  // stays readable as the status error.
  ASSERT_TRUE(wait_until([&] { return bgw::_bundle_for_session(key.data) == nullptr; }, 5000));
  const Json status = broker_gateway_connection_status(key.data);
  EXPECT_EQ(status.at("connected"), false);
  EXPECT_EQ(status.at("error"), "broker gateway command timed out");
}

// For an unknown session the error is found both in the result and in its data. On a live session
// a probe needs no finished warm-up and returns the line the gateway reported.
TEST_F(GatewaySession, ProbeStatus) {
  const Result<Json> none = broker_gateway_probe_status("s-none");
  EXPECT_FALSE(none.ok);
  EXPECT_EQ(none.error, BROKER_GATEWAY_NOT_CONNECTED);
  EXPECT_EQ(none.data.at("error"), BROKER_GATEWAY_NOT_CONNECTED);
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  const Result<Json> probed = broker_gateway_probe_status(key.data);
  ASSERT_TRUE(probed.ok) << probed.error;
  EXPECT_EQ(probed.data.at("command_line"), "BRG");
}

// A stream status with session "dead" ends the connection even though both sockets are still open.
// Its session_detail becomes the remembered error, and later drains return an empty array instead
// of failing.
TEST_F(GatewaySession, ADeadSessionDropsTheBundle) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  gateway.send(GatewayRole::stream,
               Json{{"type", "state.pulse"},
                    {"status", {{"session", "dead"}, {"session_detail", "closed by broker"}}}});
  ASSERT_TRUE(wait_until([&] { return bgw::_bundle_for_session(key.data) == nullptr; }, 5000));
  const Json status = broker_gateway_connection_status(key.data);
  EXPECT_EQ(status.at("error"), "closed by broker");
  EXPECT_EQ(status.at("session"), "Disconnected");
  EXPECT_EQ(broker_gateway_drain_stream_events(key.data), Json::array());
  EXPECT_EQ(broker_gateway_stream_snapshot(key.data).at("error"), "broker gateway stream is not connected");
}

TEST_F(GatewaySession, CommandStatusErrorFailsTheWaitingCommand) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  // The reply says ok, but the error inside its status outweighs that: the waiting command fails
  // with that text and the bundle is dropped with the same error.
  gateway.set_on_message(GatewayRole::command, [](const Json& frame) -> std::vector<GatewayReply> {
    return {{Json{{"type", "status"},
                  {"id", frame.value("id", "")},
                  {"ok", true},
                  {"status", {{"error", "broker login lost"}}}}}};
  });
  const Result<Json> answer = broker_gateway_command_call(key.data, Json{{"cmd", "account.info"}}, 5);
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, "broker login lost");
  ASSERT_TRUE(wait_until([&] { return bgw::_bundle_for_session(key.data) == nullptr; }, 5000));
  EXPECT_EQ(broker_gateway_connection_status(key.data).at("error"), "broker login lost");
}

// Checks how many events one drain returns and when the symbol argument causes a new subscription.
TEST_F(GatewaySession, DrainIsBoundedAndFollowsTheSymbol) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  for (int i = 0; i < 1200; ++i) {
    gateway.send(GatewayRole::stream, Json{{"type", "quote.tick"}, {"quote", {{"bid", i}}}});
  }
  ASSERT_TRUE(wait_until(
      [&] { return broker_gateway_connection_status(key.data).at("stream_event_count").get<int>() == 1200; },
      10000));
  // A limit of 0 does not mean none: it yields 1,000 events. Of the 1,200 queued, bids 0 to 999 go
  // out here and 1000 to 1199 stay for the next drain.
  EXPECT_EQ(broker_gateway_drain_stream_events(key.data, "", 0).size(), 1000u);
  // The symbol is compared regardless of case, so "eurusd" matches the running EURUSD
  // subscription.
  const Json rest = broker_gateway_drain_stream_events(key.data, "eurusd");
  ASSERT_EQ(rest.size(), 200u);
  EXPECT_EQ(rest.back().at("quote").at("bid"), 1199);
  EXPECT_EQ(of_type(gateway.frames(GatewayRole::stream), "subscribe").size(), 1u)
      << "same symbol: no subscription";

  // Asking for another symbol moves the subscription as a side effect, even though there is
  // nothing to return.
  EXPECT_EQ(broker_gateway_drain_stream_events(key.data, "gbpusd", 5), Json::array());
  ASSERT_TRUE(gateway.wait_for_frames(GatewayRole::stream, 2, 5000));
  EXPECT_EQ(of_type(gateway.frames(GatewayRole::stream), "subscribe").back().at("symbol"), "GBPUSD");
  // The subscription already follows GBPUSD, so no third frame is sent. The ticks named no symbol,
  // and the last quote, bid 1199, survives the switch.
  const Json snapshot = broker_gateway_stream_snapshot(key.data, "GBPUSD");
  EXPECT_EQ(of_type(gateway.frames(GatewayRole::stream), "subscribe").size(), 2u);
  EXPECT_EQ(snapshot.at("quote").at("bid"), 1199);
  EXPECT_EQ(snapshot.at("ok"), true);
}

TEST_F(GatewaySession, ClosingFailsTheWaitingCommand) {
  const Result<std::string> key = connect(request());
  ASSERT_TRUE(key.ok) << key.error;
  gateway.set_on_message(GatewayRole::command, nullptr);
  // A placeholder the call must overwrite; it differs from the expected error, so a missing write
  // would show.
  Result<Json> answer = Failure{"not yet"};
  std::thread caller([&] {
    answer = broker_gateway_command_call(key.data, Json{{"cmd", "account.info"}}, 10);
  });
  // The frame's arrival proves the command is in flight; closing earlier would test a call made
  // without a connection.
  ASSERT_TRUE(gateway.wait_for_frames(GatewayRole::command, 1, 5000));
  close_broker_gateway_socket(key.data);
  // The answer is written by the other thread and may be read after the join, not before. Closing
  // has to wake the caller, which would otherwise wait out its 10 s.
  caller.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_EQ(answer.error, BROKER_GATEWAY_NOT_CONNECTED);
}

// Resuming through the gateway's reconnect endpoint on the same peer.
class GatewayLightReconnect : public GatewaySession {
 protected:
  // The reply hands out relative URLs, which the client has to resolve itself, and a new token,
  // "rt-2", to replace the "rt-1" it was asked with.
  void reply_session(const std::string& id) {
    gateway.http().set_reply(
        kReconnectPath, {200,
                         R"({"ok":true,"session":{"id":")" + id +
                             R"(","session_epoch":"3"},)"
                             R"("socket":{"stream_url":"/ws/stream/","command_url":"/ws/command/",)"
                             R"("reconnect_url":"/api/v1/sessions/reconnect/","reconnect_token":"rt-2"}})",
                         {{"Content-Type", "application/json"}}});
  }
  // The URL and token are what make a session resumable; connect() with a plain request() gives
  // one that is dropped for good when it fails.
  Result<std::string> connect_resumable() {
    BrokerGatewayConnectRequest r = request();
    r.reconnect_url = gateway.http().url(kReconnectPath);
    r.reconnect_token = "rt-1";
    return connect(r);
  }
  static constexpr const char* kReconnectPath = "/api/v1/sessions/reconnect/";
};

TEST_F(GatewayLightReconnect, ALostCommandSocketIsResumedUnderTheSameKey) {
  reply_session("s-1");
  const Result<std::string> key = connect_resumable();
  ASSERT_TRUE(key.ok) << key.error;
  // Held until the end so that the old bundle's address cannot be reused, which would make the
  // comparison with the new one unreliable.
  const BundlePtr first = bgw::_bundle_for_session(key.data);
  gateway.set_on_message(GatewayRole::command, nullptr);
  Result<Json> answer = Failure{"not yet"};
  std::thread caller([&] {
    answer = broker_gateway_command_call(key.data, Json{{"cmd", "account.info"}}, 10);
  });
  ASSERT_TRUE(gateway.wait_for_frames(GatewayRole::command, 1, 5000));
  // The waiting command is failed, not carried over to the resumed connection. Its error may have
  // text after the not-connected prefix, hence starts_with.
  gateway.close_all(GatewayRole::command);
  caller.join();
  EXPECT_FALSE(answer.ok);
  EXPECT_TRUE(answer.error.starts_with(BROKER_GATEWAY_NOT_CONNECTED)) << answer.error;
  // The change could also mean the bundle is gone; the connected check further down rules that
  // out.
  ASSERT_TRUE(wait_until([&] { return bgw::_bundle_for_session(key.data) != first; }, 5000));
  EXPECT_TRUE(first->stop_event.is_set());
  EXPECT_EQ(gateway.http().request_count(kReconnectPath), 1);
  const Json body = Json::parse(gateway.http().requests().at(0).body);
  EXPECT_EQ(body.at("reconnect_token"), "rt-1");
  EXPECT_EQ(body.at("session_id"), "s-1");
  EXPECT_TRUE(broker_gateway_socket_connected(key.data));
  // The token from the reply has replaced the one used, ready for a later resume.
  EXPECT_EQ(broker_gateway_session_reconnect_metadata(key.data).at("reconnect_token"), "rt-2");
}

TEST_F(GatewayLightReconnect, ThrottledAndNeedsAToken) {
  reply_session("s-1");
  const Result<std::string> key = connect_resumable();
  ASSERT_TRUE(key.ok) << key.error;
  const BundlePtr b = bgw::_bundle_for_session(key.data);
  gateway.http().set_reply(kReconnectPath, {503, "busy"});
  // The 503 makes the first attempt fail. The clock has not moved when the second follows, so that
  // one is refused by the throttle without a request, and the count stays at 1.
  EXPECT_FALSE(bgw::_attempt_bundle_light_reconnect(b, "probe_status"));
  EXPECT_FALSE(bgw::_attempt_bundle_light_reconnect(b, "probe_status")) << "within 1,200 ms";
  EXPECT_EQ(gateway.http().request_count(kReconnectPath), 1);
  EXPECT_FALSE(b->session_last_error.get().empty());

  const Result<std::string> plain = connect(request());  // replaces it, without a token
  ASSERT_TRUE(plain.ok) << plain.error;
  // Moves well past the 1,200 ms throttle, so the refusal that follows can be put down to the
  // missing token.
  clock.advance_ms(5000);
  EXPECT_FALSE(bgw::_attempt_bundle_light_reconnect(bgw::_bundle_for_session(plain.data), "probe_status"));
  EXPECT_EQ(gateway.http().request_count(kReconnectPath), 1);
}

TEST_F(GatewayLightReconnect, AReplyNamingAnotherSessionEndsTheOldOne) {
  reply_session("s-2");
  const Result<std::string> key = connect_resumable();
  ASSERT_TRUE(key.ok) << key.error;
  // connect() recorded the s-1 key alone, so the session opened by the reconnect has to be added
  // for TearDown to close.
  keys.push_back("broker-gateway:s-2");
  // Changed after the first connect, so that the new sockets announce the s-2 session the reply
  // names and pass the identity check.
  gateway.identity.session_id = "s-2";
  // The attempt counts as a success although the old key is gone: the new session lives under its
  // own key, and the old key's status says which one.
  EXPECT_TRUE(bgw::_attempt_bundle_light_reconnect(bgw::_bundle_for_session(key.data), "probe_status"));
  EXPECT_EQ(bgw::_bundle_for_session(key.data), nullptr);
  EXPECT_EQ(broker_gateway_connection_status(key.data).at("error"),
            "broker gateway reconnect opened another session: broker-gateway:s-2");
  EXPECT_TRUE(broker_gateway_socket_connected("s-2"));
}

// The mirror, fed message by message as the stream reader applies them.
class GatewayMirror : public ::testing::Test {
 protected:
  void SetUp() override {
    bgw::set_clock(&clock);
    // There is no connect step to set the subscribed symbol, so it is set by hand; symbol checks
    // and the snapshot's fallback depend on it.
    b->stream_symbol = "EURUSD";
    // Registering lets the public snapshot and drain functions find the bundle by the id
    // "s-mirror".
    bgw::register_bundle(b);
  }
  void TearDown() override {
    bgw::unregister_bundle(b);
    bgw::set_clock(nullptr);
  }
  void apply(const Json& message) {
    // Gives successive messages different times, so a test can tell from an update time whether a
    // message was taken in.
    clock.advance_ms(10);
    bgw::_apply_stream_payload(*b, message);
  }
  Json mirror() const { return broker_gateway_stream_snapshot("s-mirror"); }
  // Empties the queue as it reads, so a second call shows just what came in between.
  Json drain() const { return broker_gateway_drain_stream_events("s-mirror"); }

  ManualClock clock;
  BundlePtr b = std::make_shared<BrokerGatewaySocketBundle>("broker-gateway:s-mirror");
};

TEST_F(GatewayMirror, DeferredSnapshotThenFullOne) {
  EXPECT_EQ(mirror().at("ok"), false) << "nothing yet";
  // A deferred snapshot announces that data will follow. The position it carries is ignored, the
  // update time stays 0 and no event is queued.
  apply(Json{{"type", "snapshot"}, {"deferred", true}, {"positions", Json::array({{{"ticket", 1}}})}});
  Json m = mirror();
  EXPECT_EQ(m.at("deferred"), true);
  EXPECT_EQ(m.at("ok"), false);
  EXPECT_EQ(m.at("positions"), Json::array());
  EXPECT_EQ(m.at("positions_update_ms"), 0);
  EXPECT_EQ(drain(), Json::array());

  // Fields are normalized on the way in: type "limit" with side "Buy" becomes "buy_limit",
  // "eurusd" becomes "EURUSD", and "state" is shown as "account". The queued event is renamed to
  // "snapshot.full" and stamped with the time of receipt.
  apply(Json{
      {"type", "snapshot"},
      {"positions", Json::array({{{"ticket", 1}, {"sl", 1.05}}})},
      {"orders", Json::array({{{"order", 9}, {"type", "limit"}, {"side", "Buy"}, {"symbol", "eurusd"}}})},
      {"state", {{"balance", 1000}}}});
  m = mirror();
  EXPECT_EQ(m.at("ok"), true);
  EXPECT_EQ(m.at("positions").size(), 1u);
  EXPECT_EQ(m.at("orders").at(0).at("type_name"), "buy_limit");
  EXPECT_EQ(m.at("orders").at(0).at("symbol"), "EURUSD");
  EXPECT_EQ(m.at("account").at("balance"), 1000);
  EXPECT_EQ(m.at("symbol"), "EURUSD") << "falls back to the subscribed symbol";
  const Json events = drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events.at(0).at("type"), "snapshot.full");
  EXPECT_EQ(events.at(0).at("received_at_ms"), clock.wall_ms());
}

// An empty position list may mean that positions are closed or merely that none were sent.
// Clearing on the wrong one would hide open positions, so the message has to prove that it speaks
// for this symbol and account.
TEST_F(GatewayMirror, PositionSnapshotsClearOnlyWhenAuthoritative) {
  struct Case {
    const char* name;
    Json message;
    bool cleared;
  };
  // Authority comes from "authoritative", "complete" or a closing reason. A bootstrap reason
  // cancels it, and so does a foreign symbol or account, but scope "account" lifts the symbol
  // check: GBPUSD then clears a EURUSD position.
  const std::vector<Case> cases = {
      {"not authoritative", Json{{"positions", Json::array()}}, false},
      {"authoritative, same symbol", Json{{"authoritative", true}, {"symbol", "EURUSD"}}, true},
      {"closed by reason", Json{{"reason", "positions.closed"}}, true},
      {"bootstrap", Json{{"authoritative", true}, {"reason", "pl_bootstrap_1"}}, false},
      {"another symbol", Json{{"authoritative", true}, {"symbol", "GBPUSD"}}, false},
      {"another account", Json{{"complete", true}, {"trading_account", "9"}}, false},
      {"account-wide", Json{{"authoritative", true}, {"symbol", "GBPUSD"}, {"scope", "account"}}, true},
  };
  for (const Case& c : cases) {
    // Puts one position back for each case, since an earlier case may have cleared it.
    apply(Json{{"type", "positions.snapshot"},
               {"symbol", "EURUSD"},
               {"trading_account", "1001"},
               {"positions", Json::array({{{"ticket", 1}}})}});
    const qint64 before = mirror().at("positions_update_ms");
    Json message = c.message;
    message["type"] = "positions.snapshot";
    apply(message);
    const Json m = mirror();
    EXPECT_EQ(m.at("positions").empty(), c.cleared) << c.name;
    // A refused snapshot must leave the update time alone as well, or old positions would look
    // freshly confirmed.
    EXPECT_EQ(m.at("positions_update_ms").get<qint64>() > before, c.cleared) << c.name;
  }
}

TEST_F(GatewayMirror, UpsertsRemovalsAndErrors) {
  apply(Json{{"type", "position.upsert"}, {"position", {{"ticket", 7}, {"sl", 1.1}, {"tp", 1.3}}}});
  apply(Json{{"type", "position.upsert"}, {"position", {{"ticket", 7}, {"sl", nullptr}, {"tp", 0}}}});
  Json row = mirror().at("positions").at(0);
  EXPECT_EQ(row.at("sl"), 1.1) << "null keeps the old level";
  EXPECT_EQ(row.at("tp"), 0) << "zero overwrites it";
  // The row is found although the closing message calls its number "position_id" and the upsert
  // called it "ticket".
  apply(Json{{"type", "position.closed"}, {"position", {{"position_id", 7}, {"profit", 3}}}});
  EXPECT_EQ(mirror().at("positions"), Json::array());

  // A deal may come under "deal" or "history". New deals go to the front, while a repeated id is
  // updated where it stands: d1 gets profit 2 but stays behind d2.
  apply(Json{{"type", "history.deal"}, {"deal", {{"id", "d1"}, {"profit", 1}}}});
  apply(Json{{"type", "history.deal"}, {"history", {{"id", "d2"}}}});
  apply(Json{{"type", "history.deal"}, {"deal", {{"id", "d1"}, {"profit", 2}}}});
  const Json history = mirror().at("history");
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history.at(0).at("id"), "d2") << "newest first";
  EXPECT_EQ(history.at(1).at("profit"), 2);

  // Other field names are accepted: "orderId" becomes ticket "5" as text, "Sell Stop" becomes
  // "sell_stop" and "qty" becomes "volume". The removal below sends the ticket as the number 5, so
  // matching has to work across text and number.
  apply(
      Json{{"type", "order.upsert"}, {"order", {{"orderId", 5}, {"orderType", "Sell Stop"}, {"qty", 0.2}}}});
  Json order = mirror().at("orders").at(0);
  EXPECT_EQ(order.at("type_name"), "sell_stop");
  EXPECT_EQ(order.at("ticket"), "5");
  EXPECT_EQ(order.at("volume"), 0.2);
  apply(Json{{"type", "order.deleted"}, {"ticket", 5}});
  EXPECT_EQ(mirror().at("orders"), Json::array());

  // With no message in the error, its code serves as the text.
  apply(Json{{"type", "error"}, {"error", {{"code", "E1"}}}});
  EXPECT_EQ(mirror().at("error"), "E1");
  EXPECT_EQ(mirror().at("ok"), false);
  apply(Json{{"type", "state.pulse"}});
  EXPECT_EQ(mirror().at("error"), "E1") << "unknown types leave the error";
  // This text is not kept as an error, and it also clears the E1 that stood before.
  apply(Json{{"type", "error"}, {"error", "broker time context missing"}});
  EXPECT_EQ(mirror().at("error"), "");

  // Discards the events queued so far, so that the next drains show the broker time messages
  // alone.
  drain();
  apply(Json{{"type", "broker.time"}, {"broker_time", Json::object()}});
  EXPECT_EQ(drain(), Json::array()) << "an empty context is not queued";
  // When both are present, "broker_time" is taken over "data". A context with content is mirrored,
  // queued and noted for warm-up.
  apply(Json{{"type", "broker.time"}, {"data", {{"x", 1}}}, {"broker_time", {{"offset_s", 3600}}}});
  EXPECT_EQ(mirror().at("broker_time_context").at("offset_s"), 3600);
  EXPECT_EQ(drain().size(), 1u);
  EXPECT_GT(b->warmup_broker_time_seen_ms.load(), 0);
}

TEST_F(GatewayMirror, QueueKeepsTheNewestFiveThousand) {
  // Five more than the queue holds, so the oldest, 0 to 4, are dropped and 5 is the first left.
  for (int i = 0; i < 5005; ++i) bgw::_apply_stream_payload(*b, Json{{"type", "quote.tick"}, {"n", i}});
  // A negative limit still returns one event. That leaves 4,999, which the larger limit below
  // takes in one go.
  const Json first = broker_gateway_drain_stream_events("s-mirror", "", -3);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first.at(0).at("n"), 5);
  EXPECT_EQ(broker_gateway_drain_stream_events("s-mirror", "", 10000).size(), 4999u);
}

}  // namespace broker_gateway_socket_test
}  // namespace vantrel
