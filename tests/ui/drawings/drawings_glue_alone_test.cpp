// The drawings glue on its own, without a window: real chart panels on a
// real store, the glue's real shadow writer with the drawings table as the
// stored form, and the trade account whose automatic risk-reward shapes are
// shown.
#include <gtest/gtest.h>

#include <QObject>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "storage/sqlite_store_internal.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/drawings/shadow_drawings.h"

namespace vantrel {
namespace drawings_glue_alone_test {

using Ids = std::vector<std::string>;

Json hline(const std::string& id, double price) {
  return Json{{"id", id}, {"type", "hline"}, {"p", price}};
}

Json auto_rr(const std::string& id, const std::string& account) {
  return Json{{"id", id},
              {"type", "rr"},
              {"t1", 1700000000},
              {"p1", 1.1},
              {"t2", 1700003600},
              {"p2", 1.2},
              {"style", {{"tag", "auto_rr_snapshot"}, {"account_key", account}}}};
}

std::string report(const Json& shapes) {
  return dump_compact(Json{{"v", 2}, {"engine", "native"}, {"shapes", shapes}});
}

class DrawingsGlueAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    TempStoreTest::SetUp();
    for (const char* symbol : {"EURUSD", "EURUSD", "GBPUSD"}) {
      auto* panel = new ChartPanel({"EURUSD", "GBPUSD"}, {}, nullptr, /*defer_view=*/true);
      panel->set_selection(QString::fromStdString(symbol), "M1");
      ASSERT_TRUE(panel->ensure_chart_body());
      panels.push_back(panel);
    }
    glue = std::make_unique<DrawingsGlue>(DrawingsGlue::Dependencies{
        .store = *store, .panels = panels, .engine_mode = "db", .account = monitored});
  }
  void TearDown() override {
    glue.reset();
    for (ChartPanel* panel : panels) delete panel;
    panels.clear();
    TempStoreTest::TearDown();
  }

  Ids shown(int slot) {
    Ids ids;
    const Json& payload = panels[static_cast<std::size_t>(slot)]->view()->drawing_editor().drawings_payload();
    if (!payload.is_object() || !payload.contains("shapes")) return ids;
    for (const Json& shape : payload["shapes"]) ids.push_back(shape.value("id", std::string()));
    std::sort(ids.begin(), ids.end());
    return ids;
  }
  // "active", "deleted" or "" when the table has no such row.
  std::string row(const std::string& id) {
    return CandleStoreInternals::with_connection(*store, [&](sqlite::Database& db) {
      const auto value = db.query_value("SELECT deleted_at IS NULL FROM drawings WHERE drawing_id = ?", {id});
      if (!value) return std::string();
      return value->to_int64() ? std::string("active") : std::string("deleted");
    });
  }

  // The account the positions monitor keys, as a test sets it.
  struct Monitored final : MonitoredTradeAccount {
    Result<std::string> monitor_account_key() override {
      if (account.empty()) return Failure{"no account"};
      return Result<std::string>::success(account);
    }
    std::string account = "demo:1001";
  };

  std::vector<ChartPanel*> panels;
  Monitored monitored;
  std::unique_ptr<DrawingsGlue> glue;
};

TEST_F(DrawingsGlueAloneTest, AReportReachesThePanelsOfItsSymbolAndTheTable) {
  glue->on_panel_drawings(0, "eurusd ", "M1", report(Json::array({hline("a1", 1.1)})));
  EXPECT_EQ(shown(0), Ids{"a1"});
  EXPECT_EQ(shown(1), Ids{"a1"});
  EXPECT_EQ(shown(2), Ids{}) << "another symbol";
  ASSERT_TRUE(QTest::qWaitFor([&] { return glue->shadow().idle(); }, 5000));
  EXPECT_EQ(row("a1"), "active");

  // Removed on the other panel: soft-deleted before the writer runs.
  glue->on_panel_drawings(1, "EURUSD", "M1", report(Json::array()));
  EXPECT_EQ(row("a1"), "deleted");
  EXPECT_EQ(shown(0), Ids{});
}

// The automatic risk-reward shapes shown are the monitored account's, as it
// is asked at each report.
TEST_F(DrawingsGlueAloneTest, OnlyTheMonitoredAccountsAutomaticShapesAreShown) {
  const Json shapes =
      Json::array({hline("h1", 1.1), auto_rr("mine", "demo:1001"), auto_rr("theirs", "demo:2002")});
  glue->on_panel_drawings(0, "EURUSD", "M1", report(shapes));
  EXPECT_EQ(shown(1), (Ids{"h1", "mine"}));
  monitored.account = "demo:2002";
  glue->apply_drawings_to_panel(1);
  EXPECT_EQ(shown(1), (Ids{"h1", "theirs"}));
}

}  // namespace drawings_glue_alone_test
}  // namespace vantrel
