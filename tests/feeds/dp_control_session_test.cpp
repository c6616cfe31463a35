/*
 * Drives a DpControlSession against a loopback peer that serves both the HTTP report and the
 * control WebSocket. The fixture collects each snapshot_changed payload, so the tests can follow
 * how the report seeds the state and how later frames change parts of it. They also cover reports
 * that give no usable state, reconnects after silence or a malformed field, and a change of API
 * base. Frames go out through the peer's newest socket, so a test has to see a connection before
 * it sends.
 */
#include <gtest/gtest.h>

#include "feeds/dp_control_session.h"
#include "feeds/feed_test_support.h"

namespace vantrel::test {
namespace dp_control_session_test {

class DpControlSessionTest : public ::testing::Test {
 protected:
  // The base is copied into the provider, and the slash it adds must not show up in the requested
  // paths. The session is its own connection context, so replacing or resetting it also ends
  // delivery into payloads.
  void make_session(DpControlTimings timings = {}) {
    const std::string base = peer.base_url();
    session = std::make_unique<DpControlSession>(
        nullptr, [base] { return base + "/"; }, timings);
    QObject::connect(session.get(), &DpControlSession::snapshot_changed, session.get(),
                     [this](const Json& payload) { payloads.push_back(payload); });
  }
  // Members are destroyed in reverse order, payloads before session. Resetting here ends the
  // session while the vector its lambda writes to still exists.
  void TearDown() override { session.reset(); }
  void send(const Json& frame) {
    peer.last_socket()->sendTextMessage(QString::fromStdString(dump_compact(frame)));
  }

  LoopbackControlPeer peer;
  std::unique_ptr<DpControlSession> session;
  std::vector<Json> payloads;
};

const Json kReport = {{"storage",
                       {{"phase", "live"},
                        {"control_mode", "auto"},
                        {"snapshot_status", "ready"},
                        {"active_run_id", "r1"},
                        {"runtime_symbol_count", 10},
                        {"reference_tick_time_broker_text", "2024.03.15 14:00:00"},
                        {"reference_tick_time_utc_iso", "2024-03-15T12:00:00Z"}}}};

TEST_F(DpControlSessionTest, ReportSeedThenStorageTimeFrame) {
  peer.report_body = dump_compact(kReport);
  make_session();
  session->start();
  ASSERT_TRUE(wait_until([&] { return !payloads.empty() && peer.last_socket(); }, kWaitMs));
  EXPECT_EQ(peer.paths.back(), "/ws/proxy/control/");
  EXPECT_EQ(payloads[0]["storage_state"]["phase"], "live");
  EXPECT_EQ(payloads[0]["storage_state"]["runtime_symbol_count"], 10);
  EXPECT_EQ(payloads[0]["storage_time"]["broker_time_text"], "2024.03.15 14:00:00");
  // The report carries broker time as text and no millisecond value, so the numeric clock stays 0
  // until a storage_time frame arrives.
  EXPECT_EQ(session->latest_broker_time_msc(), 0);

  // The millisecond value is broker wall time counted as if it were UTC: 1710511200123 reads as
  // 14:00:00.123, which is 120 minutes ahead of the 12:00 in utc_time.
  send({{"type", "control_state"},
        {"payload",
         {{"type", "storage_time"},
          {"broker_time_msc", 1710511200123},
          {"broker_time_text", "2024.03.15 14:00:00"},
          {"utc_time", "2024-03-15T12:00:00Z"},
          {"broker_offset_minutes", 120},
          {"symbol", "EURUSD"}}}});
  ASSERT_TRUE(wait_until([&] { return payloads.size() == 2; }, kWaitMs));
  EXPECT_EQ(session->latest_broker_time_msc(), 1710511200123);
  EXPECT_EQ(payloads[1]["storage_time"]["broker_offset_minutes"], 120);
  EXPECT_EQ(payloads[1]["storage_time"]["updated_at"], "");
  EXPECT_EQ(payloads[1]["storage_state"]["phase"], "live");
  EXPECT_EQ(payloads[1]["last_error"], "");

  // A payload without inner type replaces the storage state whole.
  send({{"type", "CONTROL_STATE"}, {"payload", {{"phase", "paused"}}}});
  // The frame before this one has its type in capitals and must count too, so the two frames
  // together bring the total from two payloads to four.
  send({{"type", "control_state"}, {"payload", {{"type", "catalog_refresh"}, {"count", 3}}}});
  ASSERT_TRUE(wait_until([&] { return payloads.size() == 4; }, kWaitMs));
  EXPECT_EQ(payloads[2]["storage_state"], Json({{"phase", "paused"}}));
  EXPECT_EQ(payloads[3]["catalog"], Json({{"type", "catalog_refresh"}, {"count", 3}}));
  EXPECT_EQ(session->snapshot()["storage_time"]["broker_time_msc"], 1710511200123);

  // Other types, non-objects and compressed frames are ignored.
  send({{"type", "other"}});
  peer.last_socket()->sendBinaryMessage(QByteArray("fxdpz1:") + QByteArray("\x01\x02", 2));
  peer.last_socket()->sendTextMessage("[1]");
  EXPECT_FALSE(wait_until([&] { return payloads.size() > 4; }, 200));
}

TEST_F(DpControlSessionTest, ReportsThatSeedNothingOrUnknown) {
  struct Case {
    int status;
    std::string body;
    bool seeds;
    const char* phase;
  };
  const std::vector<Case> cases = {
      {404, dump_compact(kReport), false, ""},
      {200, "not json", false, ""},
      {200, R"({"other":1})", false, ""},
      {200, "[1,2]", true, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body + " " + std::to_string(c.status));
    payloads.clear();
    peer.report_status = c.status;
    peer.report_body = c.body;
    // The peer is shared by all the cases and keeps its old sockets, so a new connection shows as
    // growth over this count.
    const std::size_t sockets_before = peer.sockets.size();
    make_session();
    session->start();
    ASSERT_TRUE(wait_until([&] { return peer.sockets.size() > sockets_before; }, kWaitMs));
    if (c.seeds) {
      // There is no further wait here: the seed must already have been emitted when the socket
      // opens. An array has no fields to read, so the defaults "unknown" and 0 fill the snapshot.
      ASSERT_EQ(payloads.size(), 1u);
      EXPECT_EQ(payloads[0]["storage_state"]["phase"], c.phase);
      EXPECT_EQ(payloads[0]["storage_state"]["control_mode"], "unknown");
      EXPECT_EQ(payloads[0]["storage_time"]["broker_time_msc"], 0);
    } else {
      EXPECT_TRUE(payloads.empty());
    }
    session.reset();
  }
}

TEST_F(DpControlSessionTest, BadIntegerFieldOrSilenceReconnectsWithTheError) {
  DpControlTimings timings;
  timings.idle_reconnect_ms = 300;
  make_session(timings);
  session->start();
  ASSERT_TRUE(wait_until([&] { return peer.sockets.size() == 1; }, kWaitMs));
  // Nothing is sent on the first socket, so the second one comes from the 300 ms idle limit.
  ASSERT_TRUE(wait_until([&] { return peer.sockets.size() == 2; }, 4000));
  // The idle error is read from the next snapshot, and this harmless frame brings one about. The
  // text gives seconds, hence the match on "0.".
  send({{"type", "control_state"}, {"payload", {{"type", "catalog_refresh"}}}});
  ASSERT_TRUE(wait_until([&] { return !payloads.empty(); }, kWaitMs));
  EXPECT_NE(payloads.back()["last_error"].get<std::string>().find("control websocket idle for 0."),
            std::string::npos);
  send({{"type", "control_state"}, {"payload", {{"type", "storage_time"}, {"broker_time_msc", "soon"}}}});
  ASSERT_TRUE(wait_until([&] { return peer.sockets.size() == 3; }, 4000));
  EXPECT_EQ(session->latest_broker_time_msc(), 0);
}

TEST_F(DpControlSessionTest, SameBaseChangesNothingNewBaseReseeds) {
  peer.report_body = dump_compact(kReport);
  make_session();
  // This test does not call start(), yet one report request and one socket must follow. The base
  // differs from the provider's by nothing but its spelling, and neither this slash nor the double
  // one below may cause a second request.
  session->set_api_base_url(peer.base_url() + "/");
  ASSERT_TRUE(wait_until([&] { return peer.report_requests == 1 && peer.sockets.size() == 1; }, kWaitMs));
  session->set_api_base_url(peer.base_url() + "//");
  EXPECT_FALSE(wait_until([&] { return peer.report_requests > 1; }, 200));
  LoopbackControlPeer other;
  other.report_body = dump_compact(kReport);
  session->set_api_base_url(other.base_url());
  ASSERT_TRUE(wait_until([&] { return other.report_requests == 1 && other.sockets.size() == 1; }, kWaitMs));
  EXPECT_TRUE(wait_until([&] { return peer.disconnects == 1; }, kWaitMs));
}

}  // namespace dp_control_session_test
}  // namespace vantrel::test
