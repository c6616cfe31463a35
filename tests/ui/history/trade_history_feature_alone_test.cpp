// The whole Trade History feature without the main window: its dock on a
// plain main window, the real store, the loopback relay, and a real chart
// panel for the overlays.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "charting/native/chart_history_overlays.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/native_chart_view.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/user_archives.h"
#include "storage/sqlite_store.h"
#include "support/loopback_relay.h"
#include "support/plain_trade_dock_frame.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/accounts/trade_connection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/shell_dialogs.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_table_model.h"

namespace vantrel {
namespace trade_history_feature_alone_test {

// The selection the accounts family would answer: a relay session.
struct RelayConnection final : TradeConnection {
  std::string host_text;
  int port_number = 0;
  std::string session() const override { return "s-1"; }
  std::string host() const override { return host_text; }
  int port() const override { return port_number; }
  long long account_id() const override { return 0; }
  bool connected() const override { return true; }
};

// A position's opening and closing deal, as the relay lists them.
Json closed_deals(long long position, long long open_s, double profit) {
  const auto deal = [&](long long ticket, int type, int entry, long long at, double p) {
    return Json{{"ticket", ticket}, {"position_id", position}, {"symbol", "EURUSD"}, {"type", type},
                {"entry", entry},   {"volume", 0.1},           {"price", 1.1},       {"time", at},
                {"profit", p},      {"reason", 0}};
  };
  return Json::array({deal(position * 10, 0, 0, open_s, 0.0), deal(position * 10 + 1, 1, 1, open_s + 60, profit)});
}

struct TradeHistoryFeatureAlone : test::TempStoreTest {
  void SetUp() override {
    test::TempStoreTest::SetUp();
    connection.host_text = relay.host();
    connection.port_number = relay.port();
    window.resize(1400, 900);
    panel = new ChartPanel({"EURUSD"}, {}, &window);
    window.setCentralWidget(panel);
    TradeHistoryFeature::Dependencies d;
    d.connection = &connection;
    d.clock = &clock;
    d.store = store.get();
    d.parent = &window;
    d.frame = std::make_shared<test::PlainTradeDockFrame>(prompts);
    d.placement.register_dock = [this](QDockWidget* dock) { window.addDockWidget(Qt::BottomDockWidgetArea, dock); };
    d.placement.show_dock = [](QDockWidget* dock) { dock->show(); };
    panels = {panel};
    d.chart_panels = &panels;
    feature = std::make_unique<TradeHistoryFeature>(std::move(d));
    feature->install();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    feature.reset();
    test::TempStoreTest::TearDown();
  }
  TradeHistoryDock& dock() { return *feature->dock(); }
  // The trade ids of the shown rows, in their order.
  std::vector<long long> shown_ids() {
    std::vector<long long> ids;
    const TradeHistoryTableModel* model = dock().table_model();
    for (int row = 0; model && row < model->rowCount(); ++row) ids.push_back(model->line(row)->trade_id);
    return ids;
  }
  std::vector<long long> overlay_ids() {
    auto& lines = dynamic_cast<charting::ChartTradeLines&>(panel->view()->trade_overlays());
    std::vector<long long> ids;
    for (const Json& record : lines.history_overlays().payloads()) ids.push_back(record["trade_id"].get<long long>());
    return ids;
  }
  std::string status() { return dock().status_label()->text().toStdString(); }

  // Local noon of today: the start-up range (today and the next two days) holds the trades.
  const long long noon_s = QDateTime(QDate::currentDate(), QTime(12, 0)).toSecsSinceEpoch();
  ManualClock clock{noon_s * 1000};
  test::LoopbackRelay relay;
  RelayConnection connection;
  test::FakePrompts prompts;  // the folder Save History is given; the boxes shown
  QMainWindow window;
  ChartPanel* panel = nullptr;
  std::vector<ChartPanel*> panels;
  std::unique_ptr<TradeHistoryFeature> feature;
};

TEST_F(TradeHistoryFeatureAlone, ARefreshShowsTheRelaysTradesAFailureItsErrorAndTheChartFollows) {
  Json deals = Json::array();
  for (long long position : {501, 502})
    for (const Json& deal : closed_deals(position, noon_s - 3600 + position, 5.0)) deals.push_back(deal);
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", deals}}}}));

  // The Trade History command: the dock shown, its forced fetch answered.
  feature->open();
  ASSERT_NE(dock().dock(), nullptr);
  EXPECT_TRUE(dock().dock()->isVisible());
  ASSERT_TRUE(wait_until([&] { return shown_ids().size() == 2u; }, 10000)) << status();
  EXPECT_EQ(shown_ids(), (std::vector<long long>{502, 501})) << "the latest open first";
  EXPECT_EQ(status(), "Showing 2 closed trade(s).");
  EXPECT_EQ(feature->rows().size(), 2u);
  EXPECT_TRUE(feature->last_error().empty());
  ASSERT_FALSE(relay.requests().empty());

  // Shown on the chart: the panel's symbol gets both trades; off clears them.
  EXPECT_TRUE(overlay_ids().empty());
  QCheckBox* check = dock().show_on_chart_check();
  QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
  ASSERT_TRUE(feature->overlays_shown());
  EXPECT_EQ(overlay_ids().size(), 2u);

  // The relay fails the next Refresh: the error shows, the rows and the chart's trades go.
  relay.push_reply(test::LoopbackRelayReply::of({{"ok", false}, {"error", "relay is restarting"}}));
  QTest::mouseClick(dock().refresh_button(), Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !feature->last_error().empty(); }, 10000));
  ASSERT_TRUE(wait_until([&] { return shown_ids().empty(); }, 5000));
  EXPECT_NE(status().find("Refresh failed: "), std::string::npos) << status();
  EXPECT_NE(status().find("relay is restarting"), std::string::npos) << status();
  EXPECT_EQ(dock().hint_label()->text(), "Try another date range or click Refresh.");
  EXPECT_TRUE(overlay_ids().empty());

  QTest::mouseClick(check, Qt::LeftButton, Qt::NoModifier, QPoint(8, check->height() / 2));
  EXPECT_FALSE(feature->overlays_shown());
}

// Save History is the feature's own: no journal, the trades the relay lists
// written to the chosen folder.
TEST_F(TradeHistoryFeatureAlone, SaveHistoryWritesTheRelaysTradesWithoutAJournal) {
  Json deals = Json::array();
  for (long long position : {601, 602, 603})
    for (const Json& deal : closed_deals(position, noon_s - 3600 + position, 2.5)) deals.push_back(deal);
  const auto answer = [&] {
    relay.push_reply(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", deals}}}}));
  };
  answer();
  feature->open();
  ASSERT_TRUE(wait_until([&] { return shown_ids().size() == 3u; }, 10000)) << status();
  const std::size_t asked = relay.requests().size();

  QPushButton* save = dock().save_button();
  ASSERT_TRUE(save->isEnabled());
  EXPECT_EQ(save->toolTip(), "Save the selected trades and journals; safely move available videos");
  const QDir out(home_path() + "/saved");
  ASSERT_TRUE(out.mkpath("."));
  prompts.folder_name = out.path();
  answer();  // the range is fetched again before it is saved
  QTest::mouseClick(save, Qt::LeftButton);
  ASSERT_TRUE(wait_until([&] { return !prompts.asked.empty() && prompts.asked.back().kind != "folder"; }, 10000))
      << status();
  const QString title = prompts.asked.back().title;
  const QString text = prompts.asked.back().text;
  EXPECT_EQ(title, "Trade History Saved") << text.toStdString();
  EXPECT_TRUE(text.contains("Trades: 3")) << text.toStdString();
  EXPECT_TRUE(text.contains("Journals: 0")) << text.toStdString();
  EXPECT_GT(relay.requests().size(), asked);
  const QStringList folders = out.entryList({"Vantrel_History_*"}, QDir::Dirs);
  ASSERT_EQ(folders.size(), 1);
  const QStringList archives =
      QDir(out.filePath(folders.front())).entryList({QString("history_*") + HISTORY_EXTENSION}, QDir::Files);
  ASSERT_EQ(archives.size(), 1);
  EXPECT_GT(QFileInfo(QDir(out.filePath(folders.front())).filePath(archives.front())).size(), 0);
  ASSERT_TRUE(wait_until([&] { return save->isEnabled() && save->text() == "Save History..."; }, 5000));
}

}  // namespace trade_history_feature_alone_test
}  // namespace vantrel
