#include "ui/history/trade_history_feature.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QThread>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "application/trading_runtime/trade_connection.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "support/loopback_relay.h"
#include "support/manual_scheduler.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"

namespace vantrel {
namespace trade_history_feature_test {

// The selection the accounts family would answer; the feature only reads it.
struct SelectedConnection final : TradeConnection {
  std::string session_text;
  std::string host_text;
  int port_number = 0;
  std::string session() const override { return session_text; }
  std::string host() const override { return host_text; }
  int port() const override { return port_number; }
  long long account_id() const override { return 0; }
  bool connected() const override { return !session_text.empty(); }
};

// Named threads as the window starts them; each remembers where its job ran.
struct ThreadLauncher {
  Launcher launcher() {
    return [this](std::function<void()> body) {
      QThread* thread = QThread::create([this, body = std::move(body)] {
        ran_on.store(QThread::currentThread());
        body();
      });
      thread->setObjectName(QString::fromLatin1(TRADE_HISTORY_WORKER_NAME));
      threads.push_back(thread);
      thread->start();
    };
  }
  ~ThreadLauncher() {
    for (QThread* thread : threads) {
      thread->wait(10000);
      delete thread;
    }
  }
  std::atomic<QThread*> ran_on{nullptr};
  std::vector<QThread*> threads;
};

Json closed_deals(long long position, long long open_s) {
  const auto deal = [&](long long ticket, int type, int entry, long long at, double profit) {
    return Json{{"ticket", ticket},   {"position_id", position},
                {"symbol", "EURUSD"}, {"type", type},
                {"entry", entry},     {"volume", 0.1},
                {"price", 1.1},       {"time", at},
                {"profit", profit},   {"reason", 0}};
  };
  return Json::array(
      {deal(position * 10, 0, 0, open_s, 0.0), deal(position * 10 + 1, 1, 1, open_s + 60, 5.0)});
}

struct TradeHistoryFeatureTest : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
  }
  void TearDown() override {
    feature.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  void build() {
    TradeHistoryFeature::Dependencies d;
    d.connection = &connection;
    d.clock = &clock;
    d.scheduler = &scheduler;
    d.launcher = threads.launcher();
    feature = std::make_unique<TradeHistoryFeature>(std::move(d));
  }
  TradeHistoryFetchJob job_for(TradeHistoryFetchJob::Kind kind) const {
    TradeHistoryFetchJob job;
    job.kind = kind;
    job.session = connection.session();
    job.host = connection.host();
    job.port = connection.port();
    job.from_s = now_s - 86400;
    job.to_s = now_s + 86400;
    return job;
  }
  // Starts the job under a new token; the answer as the GUI thread got it.
  std::optional<TradeHistoryAnswer> fetch(TradeHistoryFetchJob job, TradeHistoryPrepare prepare = {}) {
    std::optional<TradeHistoryAnswer> got;
    const QMetaObject::Connection heard = QObject::connect(
        feature.get(), &TradeHistoryFeature::fetched, feature.get(), [&](const TradeHistoryAnswer& answer) {
          EXPECT_EQ(QThread::currentThread(), qApp->thread());
          got = answer;
        });
    const long long token = feature->advance_request_token();
    feature->start_fetch(std::move(job), token, std::move(prepare));
    EXPECT_FALSE(got) << "answered before the worker ran";
    EXPECT_TRUE(wait_until([&] { return got.has_value(); }, 10000));
    if (got) { EXPECT_EQ(got->token, token); }
    QObject::disconnect(heard);
    return got;
  }

  const long long now_s = QDateTime::currentSecsSinceEpoch();
  ManualClock clock{now_s * 1000};
  test::ManualScheduler scheduler{clock};
  SelectedConnection connection;
  ThreadLauncher threads;
  std::unique_ptr<TradeHistoryFeature> feature;
};

TEST_F(TradeHistoryFeatureTest, TheDemoBrokersClosedTradesAreFetchedOnTheWorker) {
  for (long long at : {now_s - 60, now_s})
    demo_push_live_bar("EURUSD", "M1", {{"time", at}, {"close", 1.1}, {"bid", 1.1}, {"ask", 1.1001}});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(demo_order_create_call("demo:1001", "EURUSD", "buy", 0.1).ok);
    const Result<Json> open = demo_positions_list_call("demo:1001");
    ASSERT_TRUE(open.ok && !open.data.empty()) << open.error;
    ASSERT_TRUE(demo_position_close_call("demo:1001", to_int_or(open.data.back().at("ticket"), 0)).ok);
  }
  connection.session_text = "demo:1001";
  build();
  // The rows are made ready on the worker too, from the fetched ones.
  std::atomic<QThread*> prepared_on{nullptr};
  const TradeHistoryPrepare first_two = [&](const Json& fetched) {
    prepared_on.store(QThread::currentThread());
    return Json::array({fetched.at(0), fetched.at(1)});
  };
  const std::optional<TradeHistoryAnswer> answer = fetch(job_for(TradeHistoryFetchJob::Kind::Demo), first_two);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->ok) << answer->error;
  ASSERT_EQ(answer->rows().size(), 3u);
  for (const Json& row : answer->rows()) EXPECT_EQ(row.value("symbol", ""), "EURUSD");
  ASSERT_NE(threads.ran_on.load(), nullptr);
  EXPECT_NE(threads.ran_on.load(), qApp->thread());
  ASSERT_NE(answer->prepared, nullptr);
  EXPECT_EQ(*answer->prepared, Json::array({answer->rows().at(0), answer->rows().at(1)}));
  EXPECT_EQ(prepared_on.load(), threads.ran_on.load());

  // Made again from the same rows; a making that throws leaves the answer without them.
  // (making, ready rows)
  const std::pair<TradeHistoryPrepare, std::optional<std::size_t>> remakes[] = {
      {[](const Json& fetched) { return Json::array({fetched.at(2)}); }, 1u},
      {[](const Json& fetched) -> Json { return fetched.at(7); }, std::nullopt},
  };
  for (const auto& [making, ready] : remakes) {
    std::optional<TradeHistoryAnswer> again;
    const QMetaObject::Connection heard = QObject::connect(
        feature.get(), &TradeHistoryFeature::fetched, feature.get(),
        [&](const TradeHistoryAnswer& delivered) { again = delivered; });
    feature->start_prepare(answer->fetched, answer->token, making);
    ASSERT_TRUE(wait_until([&] { return again.has_value(); }, 10000));
    QObject::disconnect(heard);
    EXPECT_TRUE(again->ok);
    EXPECT_EQ(again->token, answer->token);
    EXPECT_EQ(again->rows(), answer->rows());
    if (ready) {
      ASSERT_NE(again->prepared, nullptr);
      EXPECT_EQ(again->prepared->size(), *ready);
    } else {
      EXPECT_EQ(again->prepared, nullptr);
    }
  }
}

TEST_F(TradeHistoryFeatureTest, ARelaysDealsBecomeClosedTradesAndItsErrorsComeBackAsText) {
  test::LoopbackRelay relay;
  Json deals = Json::array();
  for (long long position : {501, 502})
    for (const Json& deal : closed_deals(position, now_s - 3600)) deals.push_back(deal);
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", deals}}}}));
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", false}, {"error", "relay is restarting"}}));
  connection.session_text = "s-1";
  connection.host_text = relay.host();
  connection.port_number = relay.port();
  build();

  const std::optional<TradeHistoryAnswer> rows = fetch(job_for(TradeHistoryFetchJob::Kind::Relay));
  ASSERT_TRUE(rows);
  EXPECT_TRUE(rows->ok) << rows->error;
  ASSERT_EQ(rows->rows().size(), 2u);
  EXPECT_EQ(rows->rows().at(0).value("side", ""), "BUY");
  const std::vector<test::LoopbackRelayRequest> asked = relay.requests();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked.at(0).json.value("cmd", ""), "history.get");
  EXPECT_EQ(asked.at(0).json.value("session", ""), "s-1");

  const std::optional<TradeHistoryAnswer> failed = fetch(job_for(TradeHistoryFetchJob::Kind::Relay));
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->ok);
  EXPECT_NE(failed->error.find("relay is restarting"), std::string::npos) << failed->error;
  EXPECT_TRUE(failed->rows().empty());
}

TEST_F(TradeHistoryFeatureTest, AnAnswerForAFeatureThatIsGoneIsDropped) {
  test::LoopbackRelay relay;
  std::mutex mu;
  std::condition_variable cv;
  bool asked = false;
  bool released = false;
  relay.set_answer([&](const Json&) {
    std::unique_lock lock(mu);
    asked = true;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return released; });
    return test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", closed_deals(601, now_s - 60)}}}});
  });
  connection.session_text = "s-1";
  connection.host_text = relay.host();
  connection.port_number = relay.port();
  build();
  bool delivered = false;
  QObject::connect(feature.get(), &TradeHistoryFeature::fetched, qApp, [&] { delivered = true; });
  feature->start_fetch(job_for(TradeHistoryFetchJob::Kind::Relay), feature->advance_request_token());
  {
    std::unique_lock lock(mu);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked; }));
  }
  feature.reset();  // the window closed while the relay was still answering
  {
    std::lock_guard lock(mu);
    released = true;
  }
  cv.notify_all();
  for (QThread* thread : threads.threads) ASSERT_TRUE(thread->wait(10000));
  QCoreApplication::processEvents();
  EXPECT_FALSE(delivered);
}

TEST_F(TradeHistoryFeatureTest, RowsCountRevisionsAndAnAccountSwitchForgetsThem) {
  build();
  QSignalSpy changed(feature.get(), &TradeHistoryFeature::rows_changed);
  feature->set_rows(Json::array({{{"id", 1}}, {{"id", 2}}}));
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(feature->rows().size(), 2u);
  const long long revision = feature->rows_revision();
  feature->set_rows(Json::object());  // not a list: none
  EXPECT_TRUE(feature->rows().empty());
  EXPECT_EQ(feature->rows_revision(), revision + 1);

  feature->set_rows(Json::array({{{"id", 3}}}));
  feature->set_last_error("relay busy");
  clock.advance_ms(5000);
  feature->mark_updated();
  EXPECT_EQ(feature->last_update_ms(), now_s * 1000 + 5000);
  const long long token = feature->request_token();
  feature->reset();
  EXPECT_GT(feature->request_token(), token);
  EXPECT_TRUE(feature->rows().empty());
  EXPECT_EQ(feature->last_error(), "");
  EXPECT_EQ(feature->last_update_ms(), 0);
}

}  // namespace trade_history_feature_test
}  // namespace vantrel
