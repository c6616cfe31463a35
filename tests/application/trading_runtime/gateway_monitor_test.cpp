#include "application/trading_runtime/gateway_monitor.h"
#include "application/trading_runtime/gateway_errors.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/clock.h"
#include "core/user_archives.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/scoped_env.h"
#include "support/store_fixture.h"

namespace vantrel {
namespace gateway_monitor_test {

TEST(GatewayMonitor, OffsetAndClockTexts) {
  struct Offset {
    Json seconds;
    std::string text;
  };
  const Offset offsets[] = {{12600, "UTC+03:30"}, {0, "UTC+00:00"},    {-18000, "UTC-05:00"},
                            {90, "UTC+00:02"},    {30, "UTC+00:00"},   {"3600", "UTC+01:00"},
                            {"1.5", "missing"},   {Json(), "missing"}, {3600.9, "UTC+01:00"}};
  for (const Offset& o : offsets) {
    SCOPED_TRACE(o.seconds.dump());
    EXPECT_EQ(_broker_offset_text_from_context(Json{{"broker_utc_offset_sec", o.seconds}}), o.text);
  }
  EXPECT_EQ(_broker_offset_text_from_context(Json("x")), "missing");
  EXPECT_EQ(_broker_clock_text_from_context(Json{{"broker_time_msc", 1700000000123LL}}, "broker_time"),
            "22:13:20");
  EXPECT_EQ(_broker_clock_text_from_context(Json{{"broker_time", 1700000000}}, "broker_time"), "22:13:20");
  EXPECT_EQ(_broker_clock_text_from_context(Json{{"broker_time_msc", nullptr}, {"broker_time", 1700000000}},
                                            "broker_time"),
            "22:13:20");
  EXPECT_EQ(_broker_clock_text_from_context(Json{{"utc_time", 0}}, "utc_time"), "-");
  EXPECT_EQ(_broker_clock_text_from_context(Json{{"utc_time", "x"}}, "utc_time"), "-");
  EXPECT_EQ(_broker_clock_text_from_context(Json::array(), "utc_time"), "-");
}

TEST(GatewayMonitor, MonitorValues) {
  const Json warm = broker_gateway_monitor_values(
      Json{{"session", "warming up"}, {"warmup_missing", {"a", "b", "c", "d"}}, {"stream_line", " live "}});
  EXPECT_EQ(warm["session_note"], "Preparing: a, b, c");
  EXPECT_EQ(warm["stream_line"], "LIVE");
  EXPECT_EQ(warm["command_line"], "BK");
  EXPECT_EQ(broker_gateway_monitor_values(
                Json{{"session", "Warmup"}, {"warmup_missing", Json::array()}})["session_note"],
            "Preparing trade line");
  const Json syncing = broker_gateway_monitor_values(
      Json{{"session", "Live"}, {"session_danger", true}, {"error", "broker time context missing"}});
  EXPECT_EQ(syncing["error_message"], "");
  EXPECT_EQ(syncing["session_danger"], false);
  EXPECT_EQ(syncing["session_note"], "Syncing broker time");
  const Json noted = broker_gateway_monitor_values(
      Json{{"session", "Live"}, {"session_note", "kept"}, {"command_error", "broker_time_unavailable"}});
  EXPECT_EQ(noted["session_note"], "kept");
  const Json none = broker_gateway_monitor_values(Json());
  EXPECT_EQ(none["stream_line"], "BK");
  EXPECT_EQ(none["command_line"], "BK");
  EXPECT_EQ(none["session"], "Dead");
  EXPECT_EQ(none["broker_time_missing"], true);
  EXPECT_EQ(none["broker_offset_text"], "missing");
  EXPECT_EQ(none["visible"], true);
  const Json timed =
      broker_gateway_monitor_values(Json{{"session", "Live"},
                                         {"error_message", "socket lost"},
                                         {"snapshot_delay_ms", 40},
                                         {"session_dead_final", true}},
                                    Json{{"broker_utc_offset_sec", 7200}, {"broker_time", 1700000000}});
  EXPECT_EQ(timed["broker_time_missing"], false);
  EXPECT_EQ(timed["broker_offset_text"], "UTC+02:00");
  EXPECT_EQ(timed["broker_time_text"], "22:13:20");
  EXPECT_EQ(timed["snap_delay_ms"], 40);
  EXPECT_EQ(timed["error_message"], "socket lost");
  EXPECT_EQ(timed["session_danger"], true);
  EXPECT_TRUE(timed["stream_event_count"].is_null());
}

TEST(GatewayMonitor, StatusAnswers) {
  struct Case {
    Json status;
    bool active;
    bool ready;
  };
  const Case cases[] = {
      {{{"connected", true}, {"session", " Live "}}, true, false},
      {{{"connected", true}, {"session", "Ready"}}, true, true},
      {{{"connected", true}, {"session", "Ready"}, {"warmup_missing", {"x"}}}, true, false},
      {{{"connected", true}, {"session", "Ready"}, {"warmup_missing", "x"}}, true, true},
      {{{"connected", true}, {"session", "warming up"}, {"warmup_ready", true}}, true, true},
      {{{"connected", false}, {"session", "Ready"}, {"trade_ready", true}}, false, true},
      {Json(), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status.dump());
    EXPECT_EQ(_broker_gateway_status_is_active(c.status), c.active);
    EXPECT_EQ(_broker_gateway_status_is_trade_ready(c.status), c.ready);
  }
  const Json failed = broker_gateway_status_read_failure("boom");
  EXPECT_EQ(failed["session"], "Disconnected");
  EXPECT_EQ(failed["error"], "boom");
}

class ReconnectStateTest : public ::testing::Test {
 protected:
  ReconnectStateTest()
      : clock(1'700'000'000'000),
        state(clock, {[this](const Json& s) { shown.push_back(s); }, [this](qint64 d) { polls.push_back(d); },
                      [this](long long) { return last_checked; }}) {}
  ManualClock clock;
  std::vector<Json> shown;
  std::vector<qint64> polls;
  double last_checked = 0;
  BrokerGatewayReconnectState state;
};

TEST_F(ReconnectStateTest, FastAttemptsThenTheSilentPhase) {
  state.set_attempt(3);
  state.reconnect_failed("socket lost");  // attempt 0: the stored one
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown.back()["session_note"], "Try{3} - Connecting ...");
  EXPECT_EQ(shown.back()["session"], "Disconnected");
  EXPECT_EQ(polls.back(), 5000);
  EXPECT_EQ(state.snapshot().next_ms, clock.wall_ms() + 5000);
  EXPECT_FALSE(state.snapshot().exhausted);

  state.reconnect_failed("socket lost", 5, false, Json{{"server_session_dead", true}, {"session_note", "x"}});
  EXPECT_EQ(shown.back()["session_danger"], true);
  EXPECT_FALSE(shown.back().contains("session_note"));
  EXPECT_EQ(shown.back()["session"], "Dead");
  EXPECT_EQ(polls.back(), 60000);
  EXPECT_TRUE(state.snapshot().exhausted);

  const std::size_t before = shown.size();
  state.reconnect_failed("again", 0, true, Json(), 1234);
  EXPECT_EQ(shown.size(), before);  // silent: no monitor, no timer
  EXPECT_EQ(polls.size(), 2u);
  EXPECT_EQ(state.snapshot().next_ms, clock.wall_ms() + 1234);
  EXPECT_EQ(state.snapshot().last_error, "again");

  const qint64 token = state.snapshot().token;
  state.reset();
  EXPECT_EQ(state.snapshot().attempt, 0);
  EXPECT_FALSE(state.snapshot().exhausted);
  EXPECT_EQ(state.snapshot().next_ms, 0);
  EXPECT_EQ(state.snapshot().token, token + 1);
}

TEST_F(ReconnectStateTest, RecoveryStatus) {
  state.set_attempt(7);
  EXPECT_EQ(state.recovery_monitor_status(Json{{"session", "Live"}})["session_note"],
            "Try{5} - Connecting ...");
  state.set_attempt(2);
  const Json dead = state.recovery_monitor_status(Json{{"session", "dead"}, {"session_authoritative", true}});
  EXPECT_EQ(dead["session"], "Dead");
  EXPECT_EQ(dead["session_note"], "Try{2} - Connecting ...");
  state.reconnect_failed("x", 5);
  const Json exhausted = state.recovery_monitor_status(Json{{"session", "Live"}, {"session_note", "n"}});
  EXPECT_EQ(exhausted["session_danger"], true);
  EXPECT_FALSE(exhausted.contains("session_note"));
  EXPECT_EQ(exhausted["session"], "Disconnected");
}

TEST_F(ReconnectStateTest, AuthenticationRejectionsCountPerAccount) {
  EXPECT_FALSE(state.record_auth_rejected(7, "not authorized"));
  EXPECT_FALSE(state.record_auth_rejected(7, "not authorized"));
  EXPECT_FALSE(state.record_auth_rejected(9, "not authorized"));
  EXPECT_EQ(state.snapshot().auth_reject_count, 1);
  EXPECT_FALSE(state.auth_reconnect_blocked(9));
  EXPECT_FALSE(state.record_auth_rejected(9, "not authorized"));
  EXPECT_TRUE(state.record_auth_rejected(9, "not authorized"));
  EXPECT_TRUE(state.snapshot().auth_reject_blocked);
  EXPECT_TRUE(state.snapshot().exhausted);
  EXPECT_EQ(state.snapshot().next_ms, 0);
  EXPECT_EQ(shown.back()["session"], "Dead");
  EXPECT_EQ(shown.back()["session_danger"], true);
  EXPECT_EQ(shown.back()["session_note"], BROKER_GATEWAY_AUTH_REJECT_USER_MESSAGE);
  EXPECT_TRUE(state.auth_reconnect_blocked(9));
  EXPECT_FALSE(state.auth_reconnect_blocked(7));
  EXPECT_FALSE(state.auth_reconnect_blocked(0));
}

TEST_F(ReconnectStateTest, CredentialsRequiredBlocksAtOnce) {
  EXPECT_TRUE(state.record_auth_rejected(4, "BROKER_GATEWAY_CREDENTIALS_REQUIRED|0|X|m"));
  EXPECT_EQ(state.snapshot().auth_reject_count, 3);
  EXPECT_EQ(shown.back()["session_note"],
            std::string(BROKER_GATEWAY_CREDENTIALS_REQUIRED_USER_MESSAGE) + " Server code: X.");
}

TEST_F(ReconnectStateTest, ALaterCheckLiftsTheBlockAndPolledQuestionsKeepBlockedAt) {
  state.block_auto_reconnect(5, "BROKER_GATEWAY_AUTH_REJECTED|401|INVALID_CREDENTIALS|no");
  const double blocked_at = state.snapshot().auth_reject_blocked_at;
  EXPECT_DOUBLE_EQ(blocked_at, 1'700'000'000.0);
  // Polled every 500 ms for a minute: blocked-at stays.
  for (int i = 0; i < 120; ++i) {
    clock.advance_ms(500);
    EXPECT_TRUE(state.auth_reconnect_blocked(5));
  }
  EXPECT_DOUBLE_EQ(state.snapshot().auth_reject_blocked_at, blocked_at);
  last_checked = blocked_at;  // equal: still blocked
  EXPECT_TRUE(state.auth_reconnect_blocked(5));
  last_checked = blocked_at + 30;  // a Test/Add after the block
  EXPECT_FALSE(state.auth_reconnect_blocked(5));
  EXPECT_FALSE(state.snapshot().auth_reject_blocked);
  EXPECT_EQ(state.snapshot().auth_reject_account_id, 0);
}

TEST_F(ReconnectStateTest, ResetOfAnotherAccountChangesNothing) {
  state.block_auto_reconnect(5, "x");
  state.reset_auth_reject(6);
  EXPECT_TRUE(state.snapshot().auth_reject_blocked);
  state.reset_auth_reject(0);
  EXPECT_FALSE(state.snapshot().auth_reject_blocked);
}

class ReconnectRecordTest : public test::StoreFixture {
 protected:
  QTemporaryDir home;
  test::ScopedEnv home_env{"HOME", home.path().toStdString()};
  Json metadata{{"session_id", "s-1"},
                {"session_epoch", 3},
                {"client_instance_id", "c-1"},
                {"reconnect_url", "wss://gw/r"},
                {"reconnect_token", "tok-secret-123"},
                {"trading_account", "7001"}};
};

TEST_F(ReconnectRecordTest, TheTokenIsStoredProtectedAndReadBack) {
  ASSERT_TRUE(remember_broker_gateway_reconnect_state(*store, 7, metadata, 1'700'000'000'000));
  const std::string stored = store->get_state("broker_gateway_reconnect_state:7");
  EXPECT_EQ(stored.find("tok-secret-123"), std::string::npos);
  EXPECT_NE(stored.find("reconnect_token_protected"), std::string::npos);
  const Json loaded = load_broker_gateway_reconnect_state(*store, 7);
  EXPECT_EQ(loaded["reconnect_token"], "tok-secret-123");
  EXPECT_EQ(loaded["account_id"], 7);
  EXPECT_EQ(loaded["saved_at_ms"], 1'700'000'000'000);
  EXPECT_FALSE(loaded.contains("reconnect_token_protected"));
  ASSERT_TRUE(clear_broker_gateway_reconnect_state(*store, 7));
  EXPECT_TRUE(load_broker_gateway_reconnect_state(*store, 7).empty());
}

TEST_F(ReconnectRecordTest, APlainTokenRecordIsUsedAndRewrittenProtected) {
  ASSERT_TRUE(store->set_state("broker_gateway_reconnect_state:8",
                               R"({"session_id":"s","reconnect_token":"old-plain"})"));
  EXPECT_EQ(load_broker_gateway_reconnect_state(*store, 8)["reconnect_token"], "old-plain");
  EXPECT_EQ(store->get_state("broker_gateway_reconnect_state:8").find("old-plain"), std::string::npos);
  EXPECT_EQ(load_broker_gateway_reconnect_state(*store, 8)["reconnect_token"], "old-plain");
}

TEST_F(ReconnectRecordTest, MetadataWithoutAnEpochOrTokenLeavesTheRecord) {
  ASSERT_TRUE(remember_broker_gateway_reconnect_state(*store, 7, metadata, 1));
  const std::string before = store->get_state("broker_gateway_reconnect_state:7");
  Json no_epoch = metadata;
  no_epoch.erase("session_epoch");
  EXPECT_FALSE(remember_broker_gateway_reconnect_state(*store, 7, no_epoch, 2));
  Json no_token = metadata;
  no_token["reconnect_token"] = "";
  EXPECT_FALSE(remember_broker_gateway_reconnect_state(*store, 7, no_token, 2));
  EXPECT_EQ(store->get_state("broker_gateway_reconnect_state:7"), before);
  EXPECT_EQ(_broker_gateway_reconnect_state_key(to_int_or(Json("x"), 0)), "broker_gateway_reconnect_state:0");
  // Settings archives leave the records out.
  EXPECT_FALSE(_is_exportable_app_state_key(_broker_gateway_reconnect_state_key(7)));
  ASSERT_TRUE(store->set_state("broker_gateway_reconnect_state:3", "[1,2]"));
  EXPECT_TRUE(load_broker_gateway_reconnect_state(*store, 3).empty());
  ASSERT_TRUE(store->set_state("broker_gateway_reconnect_state:3", "{broken"));
  EXPECT_TRUE(load_broker_gateway_reconnect_state(*store, 3).empty());
}

}  // namespace gateway_monitor_test
}  // namespace vantrel
