/*
 * Checks the demo account's arithmetic, first in the pure functions for volume, margin and profit,
 * then through whole trades on an account of 5000 at leverage 100. A trade test pushes bars to set
 * the price, opens, moves the clock and price, closes, and then compares the snapshot, the deals
 * and the balance. Together they pin one rule: the balance changes by exactly what the exit deals
 * book.
 */
#include <gtest/gtest.h>

#include "core/value_rules.h"
#include "trading/demo/demo_fixture.h"

namespace vantrel {
namespace demo_money_test {

using demo_test::at;
using demo_test::DemoFixture;
using demo_test::kAccount;
using demo_test::ms_at;
using demo_test::ok_data;

// Volume is divided by the step, rounded with halves going to the even step, and cut to the
// maximum. With step 0.01, 0.015 is 1.5 steps and becomes 0.02, while 0.025 is 2.5 steps and also
// becomes 0.02. A minus sign is dropped, numeric text is read, and unusable input gives 0, as does
// a volume that rounds to no step at all.
TEST(DemoMoney, VolumeQuantisation) {
  const DemoSymbolSpec eur = *builtin_demo_spec("EURUSD");
  const DemoSymbolSpec dji = *builtin_demo_spec("DJIUSD");
  struct Case {
    const DemoSymbolSpec* spec;
    Json volume;
    double want;
  };
  const Case cases[] = {
      {&eur, 0.015, 0.02}, {&eur, 0.025, 0.02},  {&eur, 0.0149, 0.01}, {&eur, 0.005, 0.0},
      {&eur, 0.004, 0.0},  {&eur, 0.014, 0.01},  {&eur, 150, 100.0},   {&eur, 250, 100.0},
      {&eur, -0.3, 0.3},   {&eur, "0.07", 0.07}, {&eur, "x", 0.0},     {&eur, nullptr, 0.0},
      {&dji, 0.25, 0.2},   {&dji, 0.04, 0.0},    {&dji, 1.26, 1.3},
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(_quantize_volume(*c.spec, c.volume), c.want) << c.volume.dump();

  DemoSymbolSpec odd = eur;
  odd.volume_step = 0;  // a missing step counts as 0.01
  EXPECT_DOUBLE_EQ(_quantize_volume(odd, 0.123), 0.12);
}

TEST(DemoMoney, MarginAndProfit) {
  const DemoSymbolSpec xau = *builtin_demo_spec("XAUUSD");
  const DemoSymbolSpec eur = *builtin_demo_spec("EURUSD");
  // Price times volume times contract size over leverage: 2000 * 0.5 * 100 / 100 = 1000.
  EXPECT_DOUBLE_EQ(_margin_required(2000.00, 0.5, 100, xau), 1000.0);
  EXPECT_DOUBLE_EQ(_margin_required(2000.00, 0.5, 0, xau), 100000.0);  // leverage at least 1
  // A zero price or a negative volume needs no margin, rather than giving a negative one.
  EXPECT_EQ(_margin_required(0, 0.5, 100, xau), 0.0);
  EXPECT_EQ(_margin_required(2000.0, -1, 100, xau), 0.0);
  // Gold earns 100 per 1.00 of movement and lot, so 3.50 gives 350.
  EXPECT_DOUBLE_EQ(_profit_for_diff(xau, 2003.50 - 2000.00, 1.0), 350.0);
  EXPECT_DOUBLE_EQ(_profit_for_diff(xau, 1.00, 1.0), 100.0);
  // 0.0010 is 10 pips at 10.0 each. The tolerance is there because the difference is not exact in
  // binary.
  EXPECT_NEAR(_profit_for_diff(eur, 0.0010, 1.0), 100.0, 1e-9);
  DemoSymbolSpec broken = eur;
  // Without a pip value there is nothing to scale by, and the result is 0.
  broken.pip_value = 0;
  EXPECT_EQ(_profit_for_diff(broken, 0.0010, 1.0), 0.0);
}

class DemoMoneyAccount : public DemoFixture {
 protected:
  void SetUp() override {
    DemoFixture::SetUp();
    add_default_catalog();
    // The cached margin becomes the starting balance, so the row is added before the account is
    // first used.
    add_cache(kAccount, "Practice", 5000.0, 100);
  }
};

TEST_F(DemoMoneyAccount, GoldRoundTripRaisesTheBalanceBy350) {
  warm("XAUUSD", 2000.00);
  const Json order = ok_data(repo->order_create(kAccount, "XAUUSD", "buy", 1.0));
  EXPECT_DOUBLE_EQ(order["price_open"].get<double>(), 2000.00);

  // The price moves in a new minute, so the second quote comes from a later bar than the entry.
  clock.advance_ms(60'000);
  push("XAUUSD", at(10, 31), 2003.50);
  const Json info = ok_data(repo->account_info(kAccount));
  EXPECT_DOUBLE_EQ(info["profit"].get<double>(), 350.0);
  EXPECT_DOUBLE_EQ(info["equity"].get<double>(), 5350.0);
  // Margin stays at the opening price: 2000.00 * 1.0 * 100 / 100, although the market is at
  // 2003.50. Equity is 5000 + 350.
  EXPECT_DOUBLE_EQ(info["margin"].get<double>(), 2000.0);

  const Json close = ok_data(repo->position_close(kAccount, to_int_or(order["position"], 0)));
  EXPECT_EQ(close["retcode"], RETCODE_DONE);
  EXPECT_DOUBLE_EQ(close["price"].get<double>(), 2003.50);
  const Json deals = ok_data(repo->history(kAccount, "deals", 0, nullptr));
  ASSERT_EQ(deals.size(), 2u);
  EXPECT_EQ(deals[1]["entry"], DEAL_ENTRY_OUT);
  EXPECT_EQ(deals[1]["type"], POSITION_TYPE_BUY);  // the exit deal carries the position's type
  EXPECT_DOUBLE_EQ(deals[1]["profit"].get<double>(), 350.0);
  EXPECT_DOUBLE_EQ(ok_data(repo->account_info(kAccount))["balance"].get<double>(), 5350.0);
}

TEST_F(DemoMoneyAccount, GoldSellLosesTheSame) {
  warm("XAUUSD", 2000.00);
  const Json order = ok_data(repo->order_create(kAccount, "XAUUSD", "sell", 1.0));
  clock.advance_ms(60'000);
  push("XAUUSD", at(10, 31), 2003.50);
  ok_data(repo->position_close(kAccount, to_int_or(order["position"], 0)));
  // The mirror of the buy: 5000 - 350.
  EXPECT_DOUBLE_EQ(ok_data(repo->account_info(kAccount))["balance"].get<double>(), 4650.0);
}

TEST_F(DemoMoneyAccount, SnapshotMarginLevelAndStoredPrices) {
  Json info = ok_data(repo->account_info(kAccount));
  // With no open position there is no margin to divide by, and the level is reported as 0.
  EXPECT_EQ(info["margin_level"], 0.0);
  EXPECT_EQ(info["login"], kAccount);
  EXPECT_EQ(info["name"], "Practice");
  EXPECT_EQ(info["leverage"], 100);
  EXPECT_EQ(info["currency"], "USD");

  warm("XAUUSD", 2000.00);
  ok_data(repo->order_create(kAccount, "XAUUSD", "buy", 0.5));
  info = ok_data(repo->account_info(kAccount));
  EXPECT_DOUBLE_EQ(info["margin"].get<double>(), 1000.0);
  EXPECT_DOUBLE_EQ(info["margin_free"].get<double>(), 4000.0);
  // Equity over margin in percent: 5000 / 1000 * 100. Free margin is what remains, 5000 - 1000.
  EXPECT_DOUBLE_EQ(info["margin_level"].get<double>(), 500.0);

  // After a restart there is no live quote: the stored bars price the position.
  restart();
  add_flat_candle("XAUUSD", "M1", at(10, 35), 2001.00);
  info = ok_data(repo->account_info(kAccount));
  // 1.00 of movement on half a lot: 1.00 * 100 * 0.5.
  EXPECT_DOUBLE_EQ(info["profit"].get<double>(), 50.0);
}

TEST_F(DemoMoneyAccount, PartialClosesAddUpToTheInitialVolume) {
  warm("EURUSD", 1.10000);
  const Json order = ok_data(repo->order_create(kAccount, "EURUSD", "buy", 1.0));
  const long long ticket = to_int_or(order["position"], 0);
  // An empty symbol skips the symbol check; a given one is compared without regard to case, as the
  // last close shows.
  Json r = ok_data(repo->position_close(kAccount, ticket, "", 0.3));
  EXPECT_EQ(r["retcode"], RETCODE_DONE_PARTIAL);
  EXPECT_DOUBLE_EQ(r["volume"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(ok_data(repo->positions(kAccount))[0]["volume"].get<double>(), 0.7);
  ok_data(repo->position_close(kAccount, ticket, "", 0.2));
  ok_data(repo->position_close(kAccount, ticket, "", 0.1));
  // The earlier closes took 0.3, 0.2 and 0.1, so 0.4 is left. Asking for 5.0 is cut to that rest
  // and counts as a full close, not a partial one.
  r = ok_data(repo->position_close(kAccount, ticket, "eurusd", 5.0));
  EXPECT_EQ(r["retcode"], RETCODE_DONE);
  EXPECT_NEAR(r["volume"].get<double>(), 0.4, 1e-9);
  EXPECT_NEAR(main->query_value("SELECT SUM(volume) FROM demo_deals WHERE entry = 1")->to_double(), 1.0,
              1e-9);
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_deals WHERE entry = 1"), 4);
  EXPECT_TRUE(ok_data(repo->positions(kAccount)).empty());

  // The ledger invariant: balance = base balance + the exits' results.
  EXPECT_NEAR(main->query_value("SELECT balance - base_balance FROM demo_account_state")->to_double(),
              main->query_value("SELECT SUM(profit + swap + commission) FROM demo_deals WHERE entry = 1")
                  ->to_double(),
              1e-9);
}

TEST_F(DemoMoneyAccount, CloseCoreRefusalsAndAlreadyClosed) {
  warm("EURUSD", 1.10000);
  const Json order = ok_data(repo->order_create(kAccount, "EURUSD", "sell", 1.0));
  const qint64 ticket = order["position"].get<qint64>();
  // 0.001 lots round to 0 and are refused instead of being read as a request to close everything.
  EXPECT_EQ(repo->position_close(kAccount, ticket, "", 0.001).error, "close volume is invalid");
  EXPECT_EQ(repo->position_close(kAccount, ticket, "GBPUSD").error, "position symbol mismatch");
  EXPECT_EQ(repo->position_close(kAccount, 0).error, "position ticket is required");
  EXPECT_EQ(repo->position_close(kAccount, ticket + 99).error, "position not found");
  ok_data(repo->position_close(kAccount, ticket));
  // Through the public call a closed ticket is just unknown. The answer for a position that is
  // already closed comes from the locked function tested below.
  EXPECT_EQ(repo->position_close(kAccount, ticket).error, "position not found");

  // _close_position_locked expects the caller to hold the lock. The guard lives to the end of the
  // test, so the remaining checks read through the main connection.
  auto guard = repo->lock();
  DemoPositionRow row;
  // The row carries only the ticket, and the close price passed in is 1.2. The volume of 1.0 and
  // price of 1.1 in the answer must therefore come from the stored exit deal.
  row.ticket = ticket;
  const auto again = repo->_close_position_locked(kAccount, row, 1.2, DEAL_REASON_CLIENT);
  ASSERT_TRUE(again.ok);
  EXPECT_EQ(again.data["already_closed"], true);
  EXPECT_EQ(again.data["deal"], main->query_value("SELECT MAX(ticket) FROM demo_deals")->to_int64());
  EXPECT_DOUBLE_EQ(again.data["volume"].get<double>(), 1.0);
  EXPECT_DOUBLE_EQ(again.data["price"].get<double>(), 1.1);
  // Still one entry and one exit: closing again must not book a second result.
  EXPECT_EQ(count("SELECT COUNT(*) FROM demo_deals"), 2);
}

}  // namespace demo_money_test
}  // namespace vantrel
