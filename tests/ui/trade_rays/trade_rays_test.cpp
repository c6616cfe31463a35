// The trade-rays manager: money math on a real store, holds on a moved
// clock, snapshots, pending-order texts, and, installed in a real window,
// the relay's symbol information from the loopback JSON-lines relay and
// the drawings reports of every chart.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>

#include "application/trading_runtime/account_connection.h"
#include "application/trading_runtime/live_trade_lists.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/plan_window_fixture.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace trade_rays_test {

// Builds a request for the cases below. The levels are Json so that a null can mean no line, and
// an empty optional volume means the size is not known. The account key is left empty, so the
// position falls to the monitored account or, with none, gets a uid such as "ticket:1".
PositionLinesRequest position(const std::string& symbol, long long ticket, double entry, Json sl, Json tp,
                              const std::string& side = "buy", std::optional<double> volume = 1.0,
                              int chart_id = 1, std::optional<int> flush_delay_ms = -1) {
  PositionLinesRequest r;
  r.chart_id = chart_id;
  r.symbol = symbol;
  r.ticket = ticket;
  r.entry = entry;
  r.sl = std::move(sl);
  r.tp = std::move(tp);
  r.side = side;
  r.volume = volume;
  r.flush_delay_ms = flush_delay_ms;
  return r;
}

// The monitored account, and the Darid-Izor chart metadata money management
// reads its trade math from, with how often it asked.
class StaticSources final : public TradeRaysSources {
 public:
  // Empty means that no account is monitored, which the dependencies report as an empty optional
  // and not as an empty key.
  std::string account;
  Json mm_math = Json::object();
  int mm_asked = 0;
};

// A Darid-Izor account selected, its charts' metadata the sources' math.
struct DaridIzorCharts final : MoneyManagementAccount {
  explicit DaridIzorCharts(std::shared_ptr<StaticSources> s) : sources(std::move(s)) {}
  bool local_meta_selected() override { return true; }
  // Hands out the same math for whatever symbol is asked and counts the call, so a case can prove
  // that the figures came by this route and how often.
  Json chart_symbol_metadata(const std::string&) override {
    ++sources->mm_asked;
    return sources->mm_math;
  }
  std::shared_ptr<StaticSources> sources;
};

// Runs the manager without a window, on a temporary store and a clock that moves only when a case
// advances it. The manager is given plain pointers to the connection, the lists and money
// management, so these members have to outlive it.
class TradeRaysStoreTest : public test::TempStoreTest {
 protected:
  ManualClock clock;
  std::shared_ptr<StaticSources> sources = std::make_shared<StaticSources>();
  // The selected account's connection and the pending-order states, as the accounts hold them.
  AccountConnection connection;
  LiveTradeLists lists;
  // Money management on the store, a Darid-Izor account selected.
  std::unique_ptr<MoneyManagement> money;
  std::unique_ptr<TradeRays> rays;

  void SetUp() override {
    test::TempStoreTest::SetUp();
    _install_repo(nullptr);  // the demo broker opens this case's data folder
    MoneyManagement::Dependencies m;
    m.store = store.get();
    m.clock = &clock;
    m.account = std::make_shared<DaridIzorCharts>(sources);
    money = std::make_unique<MoneyManagement>(std::move(m));
    // Construction takes the store, the clock and the account lookup. The other features arrive
    // through bind, which is why a case that rebuilds the manager has to bind it again.
    rays = std::make_unique<TradeRays>(deps());
    rays->bind(features());
  }
  TradeRaysDeps deps() {
    TradeRaysDeps d{*store, clock, {}, sources, {}};
    // The lambda shares ownership of the sources and reads the account at each call, so a case can
    // switch accounts after the manager was built.
    d.monitor_account_key = [s = sources]() -> std::optional<std::string> {
      if (s->account.empty()) return std::nullopt;
      return s->account;
    };
    return d;
  }
  TradeRaysFeatures features() {
    return {.connection = &connection, .live_lists = &lists, .money_management = money.get()};
  }
  void TearDown() override {
    // Released in reverse order of creation: the manager points to money management, and money
    // management points to the store that the base class takes down last.
    rays.reset();
    money.reset();
    _install_repo(nullptr);
    test::TempStoreTest::TearDown();
  }
  void store_metadata(const std::string& symbol, int digits, double point, double point_value) {
    ASSERT_TRUE(store->replace_chart_symbol_metadata(
        {Json{{"symbol", symbol}, {"digits", digits}, {"point", point}, {"point_value_usd", point_value}}}));
  }
  // Asks for the text that a level line would carry at the given price, worked out from the
  // position's meta, without drawing anything.
  std::string label(const std::string& uid, const std::string& role, double price, int chart_id = 1) {
    return TradeRaysTestAccess::level_label(*rays, chart_id, uid, role, price);
  }
};

// Goes down the sources of money math in order of preference: the stored symbol row, the demo
// contract, then a plain currency pair rule. Fields that a meta already has are kept, and where
// nothing applies the label falls back to the bare role.
TEST_F(TradeRaysStoreTest, MoneyMathFromTheStoreTheDemoContractsAndSpotPairs) {
  store_metadata("XYZUSD", 5, 0.00001, 1.0);
  // The lower-case symbol still finds the stored row. The stop is 0.001 away, or 100 points of
  // 0.00001, at 1.0 a point and 2 lots: 200. The target is 50 points away, which gives 100.
  rays->create_lines_for_position(position("xyzusd", 1, 1.1, 1.099, 1.1005, "buy", 2.0));
  EXPECT_EQ(label("ticket:1", "sl", 1.099), "sl-200.00") << "stored point and point value";
  EXPECT_EQ(label("ticket:1", "tp", 1.1005), "tp+100.00");
  EXPECT_EQ(TradeRaysTestAccess::meta(*rays, 1, "ticket:1")->value("digits", 0), 5);

  // Tick data the meta already had does not beat the point.
  TradeRaysTestAccess::put_meta(*rays, 2,
                                {{"uid", "ticket:2"},
                                 {"ticket", 2},
                                 {"symbol", "XYZUSD"},
                                 {"side", "buy"},
                                 {"entry", 1.1},
                                 {"trade_tick_size", 0.00001},
                                 {"trade_tick_value", 5.0}});
  TradeRaysTestAccess::ensure(*rays, 2, "ticket:2");
  // By ticks the loss would be 100 x 5.0 = 500. The label says 100, so the stored point value won,
  // and the absent volume was counted as one lot.
  EXPECT_EQ(label("ticket:2", "sl", 1.099, 2), "sl-100.00");

  // A known non-zero field is never overwritten.
  TradeRaysTestAccess::put_meta(*rays, 3,
                                {{"uid", "ticket:3"},
                                 {"ticket", 3},
                                 {"symbol", "XYZUSD"},
                                 {"side", "sell"},
                                 {"entry", 1.1},
                                 {"point", 0.0001},
                                 {"point_value_usd", 3.0}});
  TradeRaysTestAccess::ensure(*rays, 3, "ticket:3");
  const Json& kept = *TradeRaysTestAccess::meta(*rays, 3, "ticket:3");
  EXPECT_EQ(kept["point"], 0.0001);
  EXPECT_EQ(kept["point_value_usd"], 3.0);
  EXPECT_EQ(kept["digits"], 5) << "the unknown field is filled";
  // The meta's own figures are used: 0.001 over a point of 0.0001 is 10 points, times 3.0 gives
  // 30. The price lies below the entry, which is a gain for a sell.
  EXPECT_EQ(label("ticket:3", "tp", 1.099, 3), "tp+30.00");

  // No stored row: the demo contract's pip value (10 a pip and lot).
  rays->create_lines_for_position(position("EURUSD", 4, 1.1, 1.099, nullptr));
  EXPECT_EQ(label("ticket:4", "sl", 1.099), "sl-100.00");

  // Pairs nobody knows: 100,000 a lot; one beginning with USD over the level's price.
  rays->create_lines_for_position(position("EURNOK", 5, 11.0, 10.99, nullptr, "buy", 0.1));
  EXPECT_EQ(label("ticket:5", "sl", 10.99), "sl-100.00");
  // Here 0.1 x 100,000 = 10,000 is in the second currency. Divided by the level's own price of
  // 10.1 it gives 990.099, shown as 990.10. Dividing by the entry would have given 1,000.
  rays->create_lines_for_position(position("USDNOK", 6, 10.0, nullptr, 10.1));
  EXPECT_EQ(label("ticket:6", "tp", 10.1), "tp+990.10");
  // A sell's take profit below the entry gains.
  rays->create_lines_for_position(position("EURNOK", 7, 11.0, nullptr, 10.9, "sell", 0.01));
  EXPECT_EQ(label("ticket:7", "tp", 10.9), "tp+100.00");
  // Nothing to value it by, or no side: "SL" and "TP".
  rays->create_lines_for_position(position("GER40", 8, 15000.0, 14900.0, nullptr));
  EXPECT_EQ(label("ticket:8", "sl", 14900.0), "SL");
  rays->create_lines_for_position(position("EURNOK", 9, 11.0, 10.9, nullptr, ""));
  EXPECT_EQ(label("ticket:9", "sl", 10.9), "SL");
  // A uid without a meta is answered with the bare role as well and is not an error.
  EXPECT_EQ(label("ticket:404", "tp", 1.0), "TP");
}

// The flush has a writer that may keep text between calls, so each result is compared with the
// payload built afresh from the metas. The metas change, vanish and return between the calls to
// catch stale text.
TEST_F(TradeRaysStoreTest, TheBadgeFlushWritesTheSpacedPayloadOfItsUpdates) {
  // The fields are Json so that one table can hold numeric and text tickets, missing values and
  // strings with quotes, control characters or bytes that are not valid UTF-8.
  struct Meta {
    std::string uid;
    Json ticket;
    Json account;
    Json profit;
  } metas[] = {{"ticket:1", 1, "demo:1", 12.5},
               {"quote\"and\\slash", 2, " spaced ", -3.0},
               {"caf\u00e9:\u6771", "77", "k\u00e4ufer\n\ttab", 0.0},
               {"ticket:4", Json(), Json(), 1234567.891},
               {"ticket:5", 5, 9, Json()},  // no profit: no badge, no update
               {"bad\xff\xfe"
                "bytes",
                6,
                "a\x01"
                "b",
                -0.004},
               {"ticket:8", 8, "x\xff"
                "y",
                8.0}};
  // The set starts with a uid that has no meta, which must be skipped without leaving an empty
  // entry or a stray comma.
  std::set<std::string> uids{"ticket:404"};
  for (const Meta& m : metas) {
    Json meta{{"uid", m.uid}, {"symbol", "EURUSD"}, {"profit", m.profit}};
    // A null in the table leaves the key out of the meta altogether, so the writer meets an absent
    // field here and not a stored null.
    if (!m.ticket.is_null()) meta["ticket"] = m.ticket;
    if (!m.account.is_null()) meta["account_key"] = m.account;
    TradeRaysTestAccess::put_meta(*rays, 1, meta);
    uids.insert(m.uid);
  }
  const std::string written = TradeRaysTestAccess::badge_updates_written(*rays, 1, uids);
  EXPECT_EQ(written, TradeRaysTestAccess::badge_updates_text(*rays, 1, uids));
  // Seven metas less the one without a profit make six updates. The text has to parse again, so
  // the quotes, control characters and broken bytes must have been written as valid JSON.
  EXPECT_EQ(parse_json(written)->at("updates").size(), 6u);
  // Written again after positions took another ticket or account: nothing
  // of the last text stays for them, and a subset skips the others.
  TradeRaysTestAccess::put_meta(
      *rays, 1, {{"uid", "ticket:1"}, {"ticket", 10}, {"account_key", "demo:2"}, {"profit", 1.0}});
  TradeRaysTestAccess::put_meta(*rays, 1, {{"uid", "ticket:4"}, {"ticket", 4}, {"profit", -2.0}});
  // First the whole set, then a single uid: text prepared for the larger request must not leak
  // into the smaller one.
  for (const std::set<std::string>& asked : {uids, std::set<std::string>{"ticket:4"}}) {
    const std::string again = TradeRaysTestAccess::badge_updates_written(*rays, 1, asked);
    EXPECT_EQ(again, TradeRaysTestAccess::badge_updates_text(*rays, 1, asked));
  }
  EXPECT_NE(TradeRaysTestAccess::badge_updates_written(*rays, 1, uids)
                .find(R"("uid": "ticket:1", "ticket": 10, "account_key": "demo:2")"),
            std::string::npos);
  // The spaces after colons and commas are part of the expected text, so this is a comparison of
  // exact bytes and not of parsed values.
  EXPECT_EQ(TradeRaysTestAccess::badge_updates_written(*rays, 1, {"ticket:404"}),
            R"({"v": 1, "engine": "native-trade-profit-badges", "updates": []})");
  // A meta gone, then another stored and the first again: each flush reads the metas there are.
  TradeRaysTestAccess::erase_meta(*rays, 1, "ticket:1");
  EXPECT_EQ(TradeRaysTestAccess::badge_updates_written(*rays, 1, uids),
            TradeRaysTestAccess::badge_updates_text(*rays, 1, uids));
  EXPECT_EQ(parse_json(TradeRaysTestAccess::badge_updates_written(*rays, 1, uids))->at("updates").size(), 5u);
  TradeRaysTestAccess::put_meta(*rays, 1, {{"uid", "ticket:7"}, {"ticket", 7}, {"profit", 7.0}});
  TradeRaysTestAccess::put_meta(*rays, 1, {{"uid", "ticket:1"}, {"ticket", 11}, {"profit", -1.5}});
  uids.insert("ticket:7");
  const std::string back = TradeRaysTestAccess::badge_updates_written(*rays, 1, uids);
  EXPECT_EQ(back, TradeRaysTestAccess::badge_updates_text(*rays, 1, uids));
  // The returned position has no account key, so an empty text is written. The "demo:2" it carried
  // before it was erased must not come back with it.
  EXPECT_NE(back.find(R"("uid": "ticket:1", "ticket": 11, "account_key": "", "profitBadgeText": "P/L -1.50")"),
            std::string::npos);
}

// The stop is 1.0 away, or 100 ticks of 0.01 at 1.0 each, which makes 100. One question to money
// management settles it, and no lookup at the relay is started for such an account.
TEST_F(TradeRaysStoreTest, DaridIzorMathComesFromMoneyManagementAndAsksNoRelay) {
  sources->account = "trade-account:darid-izor:7";
  sources->mm_math = {{"trade_tick_size", 0.01}, {"trade_tick_value", 1.0}, {"digits", 2}, {"point", 0.01}};
  rays->create_lines_for_position(position("GER40", 11, 15000.0, 14999.0, nullptr));
  EXPECT_EQ(sources->mm_asked, 1);
  EXPECT_EQ(label("trade-account:darid-izor:7:11", "sl", 14999.0), "sl-100.00");
  EXPECT_FALSE(TradeRaysTestAccess::lookup_running(*rays));
}

TEST_F(TradeRaysStoreTest, SnapshotsAndHolds) {
  sources->account = "trade-account:remote:5";
  // A ticket that nobody drew still gets a complete snapshot: its uid is formed from the monitored
  // account, the chart list is empty and the remaining fields are null.
  const Json unknown = rays->get_position_snapshot(99);
  EXPECT_EQ(unknown["uid"], "trade-account:remote:5:99");
  EXPECT_EQ(unknown["chart_ids"], Json::array());
  for (const char* field : {"symbol", "side", "volume", "entry", "sl", "tp"})
    EXPECT_TRUE(unknown[field].is_null()) << field;

  // The same ticket is drawn on chart 2 without side, volume or levels, then on chart 1 with them.
  // The snapshot has to pass over the gaps in the first meta and fill each field from the second.
  rays->create_lines_for_position(position("EURUSD", 12, 1.1, nullptr, nullptr, "", std::nullopt, 2));
  rays->create_lines_for_position(position("EURUSD", 12, 1.1, 1.09, 1.12, "sell", 0.3, 1));
  const Json snap = rays->get_position_snapshot(12);
  EXPECT_EQ(snap["chart_ids"], Json::array({2, 1})) << "in the order the metas were made";
  EXPECT_EQ(snap["side"], "sell");
  EXPECT_EQ(snap["volume"], 0.3) << "the first meta with a volume";
  EXPECT_EQ(snap["sl"], 1.09);
  EXPECT_EQ(snap["tp"], 1.12);
  EXPECT_EQ(rays->get_position_snapshot(12, "trade-account:remote:6")["chart_ids"], Json::array());

  // A new meta shows the flat badge until its profit is known.
  EXPECT_EQ(TradeRaysTestAccess::entry_badge(*rays, 1, "trade-account:remote:5:12")->text, "P/L 0.00");

  // Lines just drawn are held 5,000 ms; every hold is a deadline on the clock.
  const std::string uid = "trade-account:remote:5:12";
  EXPECT_TRUE(TradeRaysTestAccess::held(*rays, 1, uid));
  // A hold is over when the clock reaches its deadline: at 4,999 ms it still stands, one
  // millisecond later it does not. This is also why a hold of zero or less is never seen as
  // active.
  clock.advance_ms(4999);
  EXPECT_TRUE(TradeRaysTestAccess::held(*rays, 1, uid));
  clock.advance_ms(1);
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, uid));
  TradeRaysTestAccess::hold(*rays, 1, uid, 0);
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, uid)) << "a 0 ms hold is over in the same millisecond";
  TradeRaysTestAccess::hold(*rays, 1, uid, -5);
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, uid));
  TradeRaysTestAccess::hold(*rays, 1, uid, 1000);
  TradeRaysTestAccess::hold(*rays, 2, uid, 1000);
  // With a chart id only that chart's hold is cleared. The empty optional further down clears the
  // uid's remaining hold without naming a chart.
  TradeRaysTestAccess::clear_hold(*rays, uid, 2);
  EXPECT_TRUE(TradeRaysTestAccess::held(*rays, 1, uid));
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 2, uid));
  TradeRaysTestAccess::clear_hold(*rays, uid, std::nullopt);
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, uid));
  // Chart id 0 and a blank uid name nothing that could be held, so both are answered with no.
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 0, uid));
  EXPECT_FALSE(TradeRaysTestAccess::held(*rays, 1, " "));
}

TEST_F(TradeRaysStoreTest, PendingOrderLevelsTakeTheCatalogsMath) {
  store_metadata("XYZUSD", 5, 0.00001, 1.0);
  // The catalog wins over the order's own fields here.
  lists.publish_pending_order_states(
      {{"tag-1",
        {{"symbol", "XYZUSD"},
         {"side", "buy"},
         {"price", 1.1},
         {"volume", 1.0},
         {"order_kind", "buy_limit"},
         {"point", 0.1},
         {"point_value_usd", 99.0}}}});
  EXPECT_EQ(TradeRaysTestAccess::pending_label(*rays, "tag-1", "sl", 1.1010), "SL  P/L -100.00")
      << "a stop loss above a buy limit's entry still loses";
  EXPECT_EQ(TradeRaysTestAccess::pending_label(*rays, "tag-1", "tp", 1.0990), "TP  P/L +100.00");
  // An unknown tag and a blank one both end in the bare role.
  EXPECT_EQ(TradeRaysTestAccess::pending_label(*rays, "unknown", "tp", 1.2), "TP");
  EXPECT_EQ(TradeRaysTestAccess::pending_label(*rays, " ", "sl", 1.2), "SL");
}

// A lookup that times out is remembered as failed for 60,000 ms of the manual clock. Without that
// pause each label drawn meanwhile would open another request to a relay that does not answer.
TEST_F(TradeRaysStoreTest, ASilentRelayIsAskedOncePerMinute) {
  test::LoopbackRelay relay;
  relay.set_answer([](const Json&) {
    test::LoopbackRelayReply reply;
    reply.silent = true;
    return reply;
  });
  sources->account = "trade-account:remote:5";
  connection.set_session(Json("relay-session-1"), "127.0.0.1", relay.port(), 0);
  // The relay's own reply time-out, shortened so the silence ends within the case.
  TradeRaysDeps d = deps();
  d.symbol_info_timeouts.tcp_s = 0.3;
  // The time-out is handed over at construction, so the manager is built anew. The assignment
  // destroys the one from SetUp, and the new one knows no features until it is bound.
  rays = std::make_unique<TradeRays>(d);
  rays->bind(features());
  const std::string uid = "trade-account:remote:5:1";
  rays->create_lines_for_position(position("GER40", 1, 15000.0, 14990.0, nullptr));
  ASSERT_TRUE(relay.wait_for_requests(1, 10000));
  EXPECT_EQ(label(uid, "sl", 14990.0), "SL") << "the relay has not answered";
  // The failure has to be recorded before the clock moves, otherwise the minute would be counted
  // from a later time.
  ASSERT_TRUE(wait_until([&] { return !TradeRaysTestAccess::lookup_running(*rays); }, 10000));
  for (int i = 0; i < 5; ++i) EXPECT_EQ(label(uid, "sl", 14990.0), "SL");
  clock.advance_ms(59'999);
  EXPECT_EQ(label(uid, "sl", 14990.0), "SL");
  EXPECT_EQ(relay.requests().size(), 1u);
  clock.advance_ms(1);
  // Reading the label is what starts the second lookup. The text is still bare, because the call
  // returns without waiting for the answer.
  EXPECT_EQ(label(uid, "sl", 14990.0), "SL");
  ASSERT_TRUE(relay.wait_for_requests(2, 10000)) << "asked again a minute after it failed";
  ASSERT_TRUE(wait_until([&] { return !TradeRaysTestAccess::lookup_running(*rays); }, 10000));
  EXPECT_EQ(relay.requests().size(), 2u);
}

// ---- installed in the window, against the loopback JSON-lines relay

// The selected remote account, whose key the positions monitor answers, and its relay.
struct RelaySources {
  std::string selection = "vantrel:remote:5";
  std::string key = "trade-account:vantrel:remote:5";
  std::string host = "127.0.0.1";
  int port = 0;
  std::string session = "relay-session-1";
};

void select_account(MainWindow& window, const std::string& selection) {
  (void)window.trade_accounts()._set_selected_trade_account_state(selection, false);
}

// Puts the manager inside a real window with two charts of one symbol, so that flushes, signals
// and lookups take their normal way through the event loop. The window uses the manual clock for
// its retry times, while the relay answers in real time.
class TradeRaysWindowTest : public test::PlanWindowTest {
 protected:
  ManualClock clock;
  test::LoopbackRelay relay;
  std::shared_ptr<RelaySources> sources = std::make_shared<RelaySources>();

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    _install_repo(nullptr);
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC2", {{"GER40", "M1"}, {"GER40", "M5"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 2u);
    ASSERT_TRUE(relay.listening());
    // The relay's port is known only once it listens, so it is copied before the session that
    // carries it is set.
    sources->port = relay.port();
    select_account(*window, sources->selection);
    set_session(sources->session);
  }
  void TearDown() override {
    test::PlanWindowTest::TearDown();
    _install_repo(nullptr);
  }
  TradeRays& rays() { return window->trade_rays(); }
  // The selected account's connection, as the accounts hold it.
  void set_session(const std::string& session) {
    sources->session = session;
    window->trade_accounts().set_session(Json(session), sources->host, sources->port, 0);
  }
  // The text of a role's line on a chart as its view holds it; empty when none.
  std::string shown(int slot, long long ticket, const std::string& role) {
    const Json held =
        parse_json(panel(slot).view()->export_trade_positions_state().toStdString()).value_or(Json());
    for (const Json& shape : held.value("shapes", Json::array())) {
      const Json& style = shape.value("style", Json::object());
      if (style.value("ticket", 0LL) == ticket && style.value("role", "") == role)
        return style.value("text", "");
    }
    return {};
  }
  // Draws a buy of one lot on chart 1 with its stop 10.0 below the entry. The delay of 0 lets the
  // flush follow at once, unlike the -1 that the store cases use, and an empty account leaves the
  // position to the selected one.
  void draw_ger40(long long ticket, const std::string& account = {}) {
    PositionLinesRequest r = position("GER40", ticket, 15000.0, 14990.0, nullptr, "buy", 1.0, 1, 0);
    r.account_key = account;
    rays().create_lines_for_position(r);
  }
  void flush_many(int times) {
    for (int i = 0; i < times; ++i) {
      // Flushes work out the labels again and could each start a lookup. Events are processed
      // after each one so that such a request would really reach the relay and be counted.
      rays().flush_position_overlays_now();
      QCoreApplication::processEvents();
    }
  }
  // One tick is 1.0 and worth 0.5, so the stop drawn 10.0 away costs 10 x 0.5 = 5.00, the amount
  // that the cases below wait for.
  static Json info_reply() {
    return Json{{"ok", true}, {"data", {{"info", {{"trade_tick_size", 1.0}, {"trade_tick_value", 0.5}}}}}};
  }
};

TEST_F(TradeRaysWindowTest, EveryChartsDrawingsReportReachesTheManager) {
  // Both panels are wired, as the report below comes from the second one. With only the first
  // connected it would not reach the manager.
  for (int i = 0; i < 2; ++i) window->chart_lifecycle().wire_panel_view_signals(window->chart_panels()[i], i);
  draw_ger40(7, sources->key);
  const std::string uid = trade_rays::make_uid(sources->key, 7);
  // A position line that reached the second chart's drawings, moved there.
  const Json moved = {{"id", "trade-" + trade_rays::uid_slug(uid) + "-sl"},
                      {"type", "hline"},
                      {"p", 14980.0},
                      {"style", {{"tag", "trade_sltp"}, {"ticket", 7}, {"role", "sl"}, {"uid", uid}}}};
  // Built as the native drawing payload, with the stop at 14980 where the position was drawn with
  // 14990, so the report has to be read as a drag.
  const QString payload = QString::fromStdString(
      dump_compact(Json{{"v", 2}, {"engine", "native"}, {"shapes", Json::array({moved})}}));
  Q_EMIT panel(1).view()->chart_bridge()->drawings_changed(QStringLiteral("GER40"), QStringLiteral("M5"),
                                                           payload);
  const TradeRays::DragState* state = TradeRaysTestAccess::drag_state(rays(), panel(1).chart_id(), uid);
  ASSERT_NE(state, nullptr);
  EXPECT_TRUE(state->dirty);
  EXPECT_EQ(state->desired.sl, 14980.0);
  EXPECT_EQ(state->previous.sl, 14990.0) << "the chart's own cache is empty: the position's snapshot";
  // The drag belongs to the chart that reported it. The first chart, on which the lines were
  // drawn, gets no state of its own.
  EXPECT_EQ(TradeRaysTestAccess::drag_state(rays(), panel(0).chart_id(), uid), nullptr);
}

// A successful answer is kept for the pair of account and symbol. A second ticket on GER40 is
// valued from it without asking, while the same symbol under another account starts one new
// request.
TEST_F(TradeRaysWindowTest, OneRequestPerAccountAndSymbolAfterASuccess) {
  relay.set_answer([](const Json&) { return test::LoopbackRelayReply::of(info_reply()); });
  draw_ger40(1);
  ASSERT_TRUE(wait_until([&] { return shown(0, 1, "sl") == "sl-5.00"; }, 10000)) << shown(0, 1, "sl");
  EXPECT_EQ(shown(1, 1, "sl"), "sl-5.00") << "every chart of the symbol";
  ASSERT_EQ(relay.requests().size(), 1u);
  const Json request = relay.requests()[0].json;
  EXPECT_EQ(request["cmd"], "symbol.info");
  EXPECT_EQ(request["symbol"], "GER40");
  EXPECT_EQ(request["session"], "relay-session-1");

  draw_ger40(2);
  flush_many(5);
  EXPECT_EQ(shown(0, 2, "sl"), "sl-5.00") << "from the cache";
  EXPECT_EQ(relay.requests().size(), 1u);

  draw_ger40(3, "trade-account:remote:6");
  ASSERT_TRUE(relay.wait_for_requests(2, 10000)) << "another account asks again";
  // Waiting for the second lookup to end makes the flushes after it meaningful: they could now
  // start a third request if the answer had not been kept.
  ASSERT_TRUE(wait_until([&] { return !TradeRaysTestAccess::lookup_running(rays()); }, 10000));
  flush_many(3);
  EXPECT_EQ(relay.requests().size(), 2u);
}

// Flushes again and again while a lookup hangs and measures how long the event loop was ever
// blocked. It also shows that a lookup in progress keeps the repeated flushes from starting
// others.
TEST_F(TradeRaysWindowTest, ASilentRelayNeverHoldsTheEventLoop) {
  relay.set_answer([](const Json&) {
    test::LoopbackRelayReply reply;
    reply.silent = true;
    return reply;
  });
  // A timer of the GUI thread notes the longest gap between its ticks.
  QElapsedTimer since;
  // Each tick restarts the stopwatch and returns the time since the last tick. A blocked thread
  // delivers the tick late, so the blockage shows up as one large gap.
  qint64 worst_gap_ms = 0;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout,
                   [&] { worst_gap_ms = std::max(worst_gap_ms, since.restart()); });
  since.start();
  ticker.start();
  draw_ger40(1);
  int flushes = 0;
  QTimer flusher;
  flusher.setInterval(20);
  QObject::connect(&flusher, &QTimer::timeout, [&] {
    rays().flush_position_overlays_now();
    ++flushes;
  });
  flusher.start();
  // Thirty flushes at 20 ms take at least about 600 ms, long enough for the request to go out and
  // for the repeated flushes to run into it.
  ASSERT_TRUE(wait_until([&] { return flushes >= 30; }, 10000));
  flusher.stop();
  ticker.stop();
  // A lookup on the GUI thread would hold it for the relay's whole 15 s
  // time-out; a loaded test machine alone can stall it for tens of ms.
  EXPECT_LT(worst_gap_ms, 1000) << "the GUI thread was held";
  EXPECT_EQ(relay.requests().size(), 1u) << "one request while it stays silent";
  EXPECT_EQ(shown(0, 1, "sl"), "SL") << "meanwhile the label has no amount";
  EXPECT_TRUE(TradeRaysTestAccess::lookup_running(rays()));
}

// Here the relay does answer, but with an error. That counts as a failure just like silence: the
// label stays bare and the next question waits for a full minute.
TEST_F(TradeRaysWindowTest, AFailedLookupIsAskedAgainAfterSixtySeconds) {
  relay.set_answer([](const Json&) {
    return test::LoopbackRelayReply::of({{"ok", false}, {"error", {{"message", "unknown symbol"}}}});
  });
  draw_ger40(1);
  ASSERT_TRUE(relay.wait_for_requests(1, 10000));
  ASSERT_TRUE(wait_until([&] { return !TradeRaysTestAccess::lookup_running(rays()); }, 10000));
  flush_many(5);
  clock.advance_ms(59'999);
  flush_many(2);
  EXPECT_EQ(relay.requests().size(), 1u);
  EXPECT_EQ(shown(0, 1, "sl"), "SL");

  // The good answer is installed while the pause still has one millisecond to run, so it can only
  // be fetched by the retry and not by an earlier request.
  relay.set_answer([](const Json&) { return test::LoopbackRelayReply::of(info_reply()); });
  clock.advance_ms(1);
  flush_many(1);
  ASSERT_TRUE(relay.wait_for_requests(2, 10000));
  ASSERT_TRUE(wait_until([&] { return shown(0, 1, "sl") == "sl-5.00"; }, 10000)) << shown(0, 1, "sl");
}

// The reply is cut into two pieces 600 ms apart, which leaves time to see the line drawn without
// an amount. The case calls no flush itself, so the change to money on both charts has to come
// from the arrival of the answer.
TEST_F(TradeRaysWindowTest, ALateAnswerTurnsTheBareLabelIntoMoneyAtTheNextFlush) {
  relay.push_reply(test::LoopbackRelayReply::of(info_reply()).in_chunks(2, 600));
  draw_ger40(1);
  ASSERT_TRUE(wait_until([&] { return !shown(0, 1, "sl").empty(); }, 10000));
  EXPECT_EQ(shown(0, 1, "sl"), "SL") << "drawn before the relay answers";
  EXPECT_EQ(shown(0, 1, "entry"), "BUY 1");
  ASSERT_TRUE(wait_until([&] { return shown(0, 1, "sl") == "sl-5.00"; }, 10000)) << shown(0, 1, "sl");
  EXPECT_EQ(shown(1, 1, "sl"), "sl-5.00");
  EXPECT_EQ(relay.requests().size(), 1u);
}

// The relay would answer with usable figures, so a label that stays "SL" and an empty request list
// together show that it was not asked. The three draws cover a gateway session, a local selection
// with an ordinary session, and a remote selection with a session of the local kind.
TEST_F(TradeRaysWindowTest, DaridIzorAndGatewaySessionsAskNoRelay) {
  relay.set_answer([](const Json&) { return test::LoopbackRelayReply::of(info_reply()); });
  set_session("broker-gateway:abc");
  draw_ger40(1);
  set_session("relay-session-1");
  select_account(*window, "darid-izor:local:3");
  draw_ger40(2);
  select_account(*window, sources->selection);
  set_session("darid-izor:3");
  draw_ger40(3);
  // Waits until the last line is on the chart, since an empty request list would prove nothing
  // before the draws had been flushed.
  ASSERT_TRUE(wait_until([&] { return shown(0, 3, "sl") == "SL"; }, 10000));
  flush_many(3);
  EXPECT_TRUE(relay.requests().empty());
  EXPECT_FALSE(TradeRaysTestAccess::lookup_running(rays()));
  EXPECT_EQ(shown(0, 1, "sl"), "SL");
  EXPECT_EQ(TradeRaysTestAccess::level_label(rays(), 1, "trade-account:darid-izor:3:2", "sl", 14990.0), "SL");
}

}  // namespace trade_rays_test
}  // namespace vantrel
