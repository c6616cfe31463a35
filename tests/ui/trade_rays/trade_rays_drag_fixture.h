#pragma once
// A trade-rays manager of its own over a real two-chart window (EURUSD M1
// and M5) on a moved clock and scheduler, handed the window's money
// management and live lists of its own, with what the window would answer
// kept in one place: the modifies, statuses and bursts the manager asked
// for. A modify waits until the test answers it.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "application/trading_runtime/live_trade_lists.h"
#include "application/trading_runtime/trade_rays_core.h"
#include "core/clock.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/manual_scheduler.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/money_management/money_management.h"
#include "ui/trade_rays/trade_rays.h"
#include "ui/trade_rays/trade_rays_test_access.h"

namespace vantrel::test {

inline constexpr const char* kDragAccount = "trade-account:vantrel:demo:1001";

class DragSources final : public TradeRaysSources {
 public:
  struct Modify {
    long long ticket = 0;
    std::string symbol;
    std::optional<double> sl, tp;
    std::function<void(bool)> done;
  };
  std::string account = kDragAccount;
  double materialized_tp = 0.0;
  std::vector<Modify> modifies;
  std::vector<std::pair<std::string, int>> statuses;
  int bursts = 0;
  std::vector<std::pair<std::string, Json>> events;

  void modify_position(long long ticket, const std::string& symbol, std::optional<double> sl,
                       std::optional<double> tp, std::function<void(bool)> done) override {
    modifies.push_back({ticket, symbol, sl, tp, std::move(done)});
  }
  // The statuses and trace events the manager announces.
  void record(TradeRays& rays) {
    QObject::connect(&rays, &TradeRays::status_wanted,
                     [this](const std::string& text, int timeout_ms) { statuses.emplace_back(text, timeout_ms); });
    QObject::connect(&rays, &TradeRays::trade_latency_traced,
                     [this](const std::string& event, const Json& fields) { events.emplace_back(event, fields); });
  }
  int count(const std::string& event, int chart_id) const {
    int n = 0;
    for (const auto& [name, fields] : events)
      if (name == "trade_rays_" + event && fields.value("chart_id", 0) == chart_id) ++n;
    return n;
  }
};

// The Darid-Izor trade lines' take profit, as the sources set it.
class MaterializedTakeProfits final : public DaridIzorTradeRows {
 public:
  explicit MaterializedTakeProfits(std::shared_ptr<DragSources> sources) : sources_(std::move(sources)) {}
  Json local_meta_pl_row(long long) const override { return Json(); }
  std::string local_meta_pl_account_key() const override { return {}; }
  double materialized_default_tp(const std::string&, long long) const override {
    return sources_->materialized_tp;
  }

 private:
  std::shared_ptr<DragSources> sources_;
};

class TradeRaysDragTest : public PlanWindowTest {
 protected:
  ManualClock clock;
  ManualScheduler scheduler{clock};
  std::shared_ptr<DragSources> sources = std::make_shared<DragSources>();
  // The monitor's live rows the manager reads.
  LiveTradeLists lists;
  Json rows = Json::array();
  std::unique_ptr<TradeRays> rays;

  void SetUp() override {
    PlanWindowTest::SetUp();
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    open_plan("VC2", {{"EURUSD", "M1"}, {"EURUSD", "M5"}}, options);
    ASSERT_EQ(window->chart_panels().size(), 2u);
    TradeRaysDeps deps{*store, clock, [this] { return window->chart_panels(); }, sources, {}};
    deps.scheduler = &scheduler;
    deps.monitor_account_key = [s = sources]() -> std::optional<std::string> {
      if (s->account.empty()) return std::nullopt;
      return s->account;
    };
    rays = std::make_unique<TradeRays>(std::move(deps));
    sources->record(*rays);
    // No tool modes: the manager's own drags hold its charts.
    rays->bind({.live_lists = &lists,
                .money_management = &window->money_management(),
                .local_meta_rows = std::make_shared<MaterializedTakeProfits>(sources)});
    QObject::connect(rays.get(), &TradeRays::trade_sync_burst_wanted, [s = sources] { ++s->bursts; });
  }
  // The money-management settings as the settings dialog stores them.
  void store_settings(const Json& record) {
    ASSERT_TRUE(store->set_state(MONEY_MANAGEMENT_STATE_KEY, dump_compact(record)));
  }
  void TearDown() override {
    rays.reset();
    PlanWindowTest::TearDown();
  }

  static std::string uid(long long ticket) { return trade_rays::make_uid(kDragAccount, ticket); }
  // A position on chart 1 with point 0.00001 and digits 5, and its live row
  // at the price; the charts are given its lines.
  void place(long long ticket, const std::string& side, double entry, Json sl, Json tp, double price) {
    PositionLinesRequest r;
    r.chart_id = 1;
    r.symbol = "EURUSD";
    r.ticket = ticket;
    r.entry = entry;
    r.sl = sl;
    r.tp = tp;
    r.side = side;
    r.volume = 0.1;
    r.account_key = kDragAccount;
    r.flush_delay_ms = -1;
    rays->create_lines_for_position(r);
    Json& meta = *TradeRaysTestAccess::meta(*rays, 1, uid(ticket));
    meta["point"] = 0.00001;
    meta["digits"] = 5;
    rows.push_back({{"ticket", ticket},
                    {"symbol", "EURUSD"},
                    {"type", side == "buy" ? 0 : 1},
                    {"price_open", entry},
                    {"price_current", price},
                    {"sl", sl.is_null() ? Json(0.0) : sl},
                    {"tp", tp.is_null() ? Json(0.0) : tp}});
    lists.publish_positions(rows);
    rays->flush_position_overlays_now();
  }
  // The chart's lines as its view reports them after a drag, with the
  // given roles at their new prices (a role priced 0 is left out).
  void drag(int chart_id, long long ticket, const std::map<std::string, double>& prices) {
    Json shapes = Json::array();
    for (const std::string role : {"entry", "sl", "tp"}) {
      const auto at = prices.find(role);
      if (at == prices.end() || at->second <= 0.0) continue;
      shapes.push_back({{"id", "trade-" + trade_rays::uid_slug(uid(ticket)) + "-" + role},
                        {"type", "hline"},
                        {"p", at->second},
                        {"style",
                         {{"tag", "trade_sltp"},
                          {"uid", uid(ticket)},
                          {"ticket", ticket},
                          {"account_key", kDragAccount},
                          {"symbol", "EURUSD"},
                          {"role", role}}}});
    }
    rays->handle_trade_positions_changed(
        chart_id, "EURUSD", dump_compact(Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", shapes}}));
  }
  const TradeRays::DragState* state(long long ticket, int chart_id = 1) {
    return TradeRaysTestAccess::drag_state(*rays, chart_id, uid(ticket));
  }
  TradeRays::Levels shown(long long ticket, int chart_id = 1) {
    return TradeRaysTestAccess::levels(*rays, chart_id, uid(ticket)).value_or(TradeRays::Levels{});
  }
  // Lets the Qt timers that are due run, for a while.
  static void settle(int ms = 100) {
    QElapsedTimer since;
    since.start();
    while (since.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
};

}  // namespace vantrel::test
