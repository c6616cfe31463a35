#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <chrono>
#include <future>
#include <thread>

#include "core/async.h"
#include "core/clock.h"
#include "local_meta/activity_gate.h"
#include "local_meta/async_orders.h"
#include "local_meta/consent.h"
#include "local_meta/engine.h"
#include "platform/simulated_mt5_terminal.h"
#include "support/temp_store.h"
#include "support/terminal_fixture.h"

namespace vantrel {
namespace engine_test {

bool wait_for_state(const std::string& request_id, const std::string& state, int timeout_ms = 5000) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < deadline) {
    if (get_local_meta_async_order_status(request_id).value("state", std::string()) == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

class LocalMetaEngineTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    path_ = test::make_terminal_file(home_path());
    test::detach_terminal_for_test();
    terminal_ = std::make_shared<SimulatedMt5Terminal>(
        Json{{"terminal_path", path_},
             {"accounts", Json::array({Json{{"login", 12345}, {"server", "Broker-Live"}}})},
             {"symbols", Json::array({Json{{"name", "EURUSD"}}})},
             {"ticks", Json{{"EURUSD", Json{{"bid", 1.1}, {"ask", 1.2}}}}},
             {"positions",
              Json::array({Json{{"ticket", 9001}, {"symbol", "EURUSD"}, {"type", 0}, {"volume", 0.1}}})}},
        system_clock());
    const auto id = store->upsert_local_meta_account_cache(
        Json{{"terminal_path", path_}, {"account_number", "12345"}, {"server_name", "Broker-Live"}});
    ASSERT_TRUE(id);
    account_id_ = *id;
    epoch_ = resume_local_meta_activity();
    ASSERT_GT(epoch_, 0);
  }
  void TearDown() override {
    (void)quiesce_local_meta_activity();
    test::TempStoreTest::TearDown();
  }

  void give_consent() {
    const Json record = *store->get_local_meta_account_cache(account_id_);
    const auto receipt = bind_local_meta_consent_account_id(
        build_local_meta_consent_record(record, "account_add"), account_id_);
    ASSERT_TRUE(receipt);
    ASSERT_TRUE(store->upsert_local_meta_account_cache(apply_local_meta_consent_record(record, *receipt)));
    ASSERT_TRUE(has_current_local_meta_consent(*store->get_local_meta_account_cache(account_id_)));
  }

  std::unique_ptr<LocalMetaTradeEngine> engine() {
    SelectedTradeAccount selection;
    selection.family = "darid-izor";
    selection.kind = "local";
    selection.local_account_id = account_id_;
    CandleStore* s = store.get();
    return std::make_unique<LocalMetaTradeEngine>(
        selection, nullptr, [s](qint64 id) { return s->get_local_meta_account_cache(id); }, terminal_);
  }

  MarketOrderRequest buy() const {
    MarketOrderRequest request;
    request.symbol = " eurusd ";
    request.side = "BUY";
    request.volume = 0.1;
    return request;
  }

  std::string path_;
  qint64 account_id_ = 0;
  qint64 epoch_ = 0;
  std::shared_ptr<SimulatedMt5Terminal> terminal_;
};

TEST_F(LocalMetaEngineTest, WithoutConsentNewOrdersAreRefusedAndClosesStillWork) {
  auto e = engine();
  const std::size_t statuses = local_meta_async_order_status_count();
  const TradeEngineResult refused = e->open_market_order(buy());
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, LOCAL_META_CONSENT_REQUIRED_ERROR);
  EXPECT_EQ(e->create_order("EURUSD", "buy_limit", 1, {Json(1.0), {}, {}, ""}, std::nullopt).error,
            LOCAL_META_CONSENT_REQUIRED_ERROR);
  EXPECT_EQ(local_meta_async_order_status_count(), statuses);

  PositionCloseRequest close;
  close.ticket = 9001;
  const TradeEngineResult closed = e->close_position(close);
  EXPECT_TRUE(closed.ok) << closed.error;
  close.volume = 0.0;
  EXPECT_EQ(e->partial_close_position(close).error, "Position close volume is not available.");
}

TEST_F(LocalMetaEngineTest, AMarketOrderIsAcknowledgedAtOnceAndFinishesOnItsThread) {
  give_consent();
  auto e = engine();
  // Another call holds the terminal; the acknowledgement does not wait for it.
  terminal_->hold("positions_get");
  auto poller = std::async(std::launch::async, [&] { return e->list_positions("", std::nullopt).ok; });
  ASSERT_TRUE(wait_until([&] { return terminal_->waiting("positions_get") == 1; }, 5000));

  // The process's first order thread pays one-time start-up costs; not what is timed here.
  (void)submit_local_meta_async_order([] { return LocalMetaResult::success(Json::object()); }, {});
  MarketOrderRequest request = buy();
  request.comment = std::string(40, 'x');
  request.price = 1.25;
  const auto start = std::chrono::steady_clock::now();
  const TradeEngineResult ack = e->open_market_order(request);
  const auto took =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  ASSERT_TRUE(ack.ok) << ack.error;
  // Waiting for the held call would never return; a loaded machine alone
  // can take tens of milliseconds.
  EXPECT_LT(took.count(), 1000000);
  EXPECT_EQ(ack.data["pending"], true);
  EXPECT_FALSE(ack.data.contains("retcode"));
  EXPECT_EQ(ack.data["comment"], std::string(31, 'x'));
  EXPECT_EQ(ack.data["symbol"], "eurusd");
  EXPECT_EQ(ack.data["type"], 0);
  EXPECT_EQ(ack.data["price_current"], 1.25);
  EXPECT_FALSE(ack.data.contains("sl"));
  const std::string id = ack.data["clientRequestId"];
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(get_local_meta_async_order_status(id)["worker_mode"], "thread");

  terminal_->release("positions_get");
  EXPECT_TRUE(poller.get());
  ASSERT_TRUE(wait_for_state(id, "done"));
  const Json status = get_local_meta_async_order_status(id);
  EXPECT_EQ(status["data"]["retcode"], 10009);
  EXPECT_EQ(status["order_type"], "buy");
  EXPECT_TRUE(get_local_meta_async_order_status("no-such-id").empty());

  // Pending types wait for the terminal; market types in any spelling do not.
  const TradeEngineResult pending =
      e->create_order("EURUSD", "buy_limit", 1, {Json(1.0), {}, {}, ""}, std::nullopt);
  EXPECT_TRUE(pending.ok) << pending.error;
  EXPECT_EQ(pending.data["retcode"], 10009);
  const TradeEngineResult market = e->create_order("EURUSD", "  SELL ", 1, {}, std::nullopt);
  EXPECT_EQ(market.data["local_meta_async_ack"], true);
  EXPECT_EQ(e->create_order("EURUSD", "hold", 1, {Json(1.0), {}, {}, ""}, std::nullopt).error,
            "Unsupported Darid-Izor pending order type: hold");
  MarketOrderRequest odd = buy();
  odd.side = "short";
  odd.symbol = "";
  EXPECT_EQ(e->open_market_order(odd).error, "Unsupported Darid-Izor market side.");
  odd.side = "sell";
  odd.volume = 0;
  EXPECT_EQ(e->open_market_order(odd).error, "symbol is required");
}

TEST_F(LocalMetaEngineTest, AnEngineOfARetiredEpochFailsItsOrdersWithTheGateText) {
  give_consent();
  auto old = engine();
  ASSERT_TRUE(quiesce_local_meta_activity().done());
  ASSERT_GT(resume_local_meta_activity(), epoch_);
  const TradeEngineResult ack = old->open_market_order(buy());
  ASSERT_TRUE(ack.ok) << ack.error;
  const std::string id = ack.data["clientRequestId"];
  ASSERT_TRUE(wait_for_state(id, "failed"));
  EXPECT_EQ(get_local_meta_async_order_status(id)["error"], LOCAL_META_RUNTIME_INACTIVE_ERROR);
  EXPECT_EQ(old->get_account_state(std::nullopt).error, LOCAL_META_RUNTIME_INACTIVE_ERROR);
  EXPECT_TRUE(engine()->get_account_state(std::nullopt).ok);
}

TEST_F(LocalMetaEngineTest, TheAccountComesFromTheContextThenTheSelection) {
  auto e = engine();
  TradeConnectionContext context;
  context.session = "darid-izor:42";
  EXPECT_EQ(e->_resolve_account_id(context), 42);
  context.account_id = 7;
  EXPECT_EQ(e->_resolve_account_id(context), 7);
  EXPECT_EQ(e->_resolve_account_id(std::nullopt), account_id_);
  context = {};
  EXPECT_EQ(e->_resolve_account_id(context), account_id_);
  TradeConnectionContext unknown;
  unknown.account_id = account_id_ + 100;
  EXPECT_EQ(e->get_account_state(unknown).error, "Darid-Izor account configuration is not available.");
}

TEST(LocalMetaAsyncOrders, TheStatusTableKeepsRunningOrdersAndDropsTheOldestFinished) {
  const auto quick = [] { return LocalMetaResult::success(Json{{"retcode", 10009}}); };
  LocalMetaAsyncOrder order{1, "EURUSD", "buy", 0.1, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
  std::vector<std::string> finished;
  for (std::size_t i = 0; i < _MAX_STATUSES; ++i) {
    finished.push_back(submit_local_meta_async_order(quick, order)["clientRequestId"]);
    ASSERT_TRUE(wait_for_state(finished.back(), "done"));
  }
  const std::string next = submit_local_meta_async_order(quick, order)["clientRequestId"];
  ASSERT_TRUE(wait_for_state(next, "done"));
  EXPECT_TRUE(get_local_meta_async_order_status(finished[0]).empty());
  EXPECT_FALSE(get_local_meta_async_order_status(finished[1]).empty());
  EXPECT_EQ(local_meta_async_order_status_count(), _MAX_STATUSES);

  std::promise<void> go;
  std::shared_future<void> released = go.get_future().share();
  std::vector<std::string> running;
  for (int i = 0; i < 250; ++i)
    running.push_back(submit_local_meta_async_order(
        [released] {
          released.wait();
          return LocalMetaResult::success(Json::object());
        },
        order)["clientRequestId"]);
  for (const auto& id : running) ASSERT_TRUE(wait_for_state(id, "running")) << id;
  EXPECT_EQ(local_meta_async_order_status_count(), 250u);
  go.set_value();
  // The first 50 to finish are pruned at once; the table settles at 200.
  const auto done_count = [&running] {
    int n = 0;
    for (const auto& id : running)
      n += get_local_meta_async_order_status(id).value("state", std::string()) == "done";
    return n;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (done_count() < static_cast<int>(_MAX_STATUSES) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(done_count(), static_cast<int>(_MAX_STATUSES));
  EXPECT_EQ(local_meta_async_order_status_count(), _MAX_STATUSES);
}

}  // namespace engine_test
}  // namespace vantrel
