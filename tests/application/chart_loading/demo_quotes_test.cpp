// The live quotes a pair session hands the demo broker, with the broker
// itself on the test's data folder: each one reaches it, in the order the
// packs came, so a stop touched by one pack between two others still fills,
// and a demo call right after a pack sees it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "application/chart_loading/loading_fixture.h"
#include "storage/sqlite_store.h"
#include "trading/demo_engine.h"
#include "trading/demo_engine_repo.h"

namespace vantrel::chart_loading {
namespace chart_loading_demo_quotes_test {

constexpr const char* kSession = "demo:1001";

class DemoQuotesTest : public test::LoadingFixture {
 protected:
  void SetUp() override {
    test::LoadingFixture::SetUp();
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", Json::object()}}).ok);
    (void)store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}});
    _install_repo(std::make_shared<DemoRepo>(DemoRepoOptions{QString(), &clock, 5000}));
    CoordinatorOptions options = default_options();
    options.demo_push_live_bar = nullptr;  // the demo broker's own intake
    make(std::move(options));
    add_panel("EURUSD", "M1");
    coordinator->load_panel(0);
    session = coordinator->session(PairKey::make(":EURUSD", "M1"));
    ASSERT_NE(session, nullptr);
  }
  void TearDown() override {
    test::LoadingFixture::TearDown();
    _install_repo(nullptr);
  }
  // A pack of the minute that starts at `time`, as it forms.
  void pack(qint64 time, double price) {
    clock.set_wall_ms(std::max(clock.wall_ms(), (time + 30) * 1000));
    Bar bar = test::make_bar(time, price);
    bar.high = bar.low = bar.close = price;
    ChartLoadingTestAccess::push_quote(*session, {bar});
  }
  double demo_bid() { return demo_symbol_tick_call(kSession, "EURUSD").data.value("bid", 0.0); }

  PairSession* session = nullptr;
};

TEST_F(DemoQuotesTest, EachPackReachesTheDemoBrokerInTheOrderItCame) {
  const qint64 minute = clock.wall_ms() / 1000 / 60 * 60;
  pack(minute - 60, 1.1);
  pack(minute, 1.1);
  ASSERT_DOUBLE_EQ(demo_bid(), 1.1) << "the demo quotes a symbol from its second price on";
  const Result<Json> opened =
      demo_order_create_call(kSession, "EURUSD", "buy", Json(0.1), Json(), Json(1.0995), Json(), "");
  ASSERT_TRUE(opened.ok) << opened.error;
  ASSERT_EQ(demo_positions_list_call(kSession, "EURUSD").data.size(), 1u);

  // The next minutes' packs: the middle one goes through the stop, the last is back above it.
  pack(minute + 60, 1.1002);
  pack(minute + 120, 1.099);
  pack(minute + 180, 1.101);
  EXPECT_DOUBLE_EQ(demo_bid(), 1.101) << "the newest pack is the quote";
  EXPECT_TRUE(demo_positions_list_call(kSession, "EURUSD").data.empty()) << "the stop was touched on the way";
}

}  // namespace chart_loading_demo_quotes_test
}  // namespace vantrel::chart_loading
