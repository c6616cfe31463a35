// The "Storage" menu's cache reset on a real store in a temporary HOME,
// with the question and result boxes answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>

#include "core/config.h"
#include "domain/bars.h"
#include "storage/sqlite_store.h"
#include "support/message_box_answerer.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {
namespace storage_reset_test {

using test::BoxAnswerer;

// Checks that the cached candles and day files go only after a Yes, and that the charts are told
// to reload before the result box appears. The fixture fills the store with closed bars, one
// current bar and a remembered UTC offset, and puts one day file under the data directory. One
// test triggers the menu action and scripts the answers to its boxes. The other calls the chart
// lifecycle directly, in a window whose coordinator fails to construct, and expects only the
// store's share to be counted and deleted.
class MainWindowStorageResetTest : public test::TempStoreTest {
 protected:
  // Has to return void, because the ASSERT_ macros leave the function with a bare return.
  void fill_caches() {
    std::vector<Bar> bars;
    for (int i = 0; i < 1200; ++i) {
      Bar bar;
      // One bar a minute: the last, i = 1199, is at 1'700'071'940, so the current bar at
      // 1'700'072'000 is the next minute. Together they make the 1,201 records the tests expect.
      bar.time = 1'700'000'000 + 60 * i;
      bar.open = bar.high = bar.low = bar.close = 2000.0;
      bar.confirmed = true;
      bars.push_back(bar);
    }
    ASSERT_TRUE(store->upsert_bars(":XAUUSD", "M1", bars).ok);
    ASSERT_TRUE(
        store
            ->upsert_current_bar(
                ":XAUUSD", "M1",
                Json{{"time", 1'700'072'000}, {"open", 1.0}, {"high", 1.0}, {"low", 1.0}, {"close", 1.0}})
            .ok);
    store->remember_utc_offset(":XAUUSD", "M1", 7200);
    ASSERT_TRUE(store->get_kv("utc_offset_sec::XAUUSD:M1"));
    const QString hist = QDir(config::data_dir()).filePath("cache/hist/XAUUSD");
    ASSERT_TRUE(QDir().mkpath(hist));
    // The file is closed when this function returns, which flushes it, so its full size is on disk
    // before the reset counts it: 1536 / 1024 gives the "1.5 KB" of the question.
    QFile day(hist + "/2024-01-02.vtld");
    ASSERT_TRUE(day.open(QIODevice::WriteOnly));
    ASSERT_EQ(day.write(QByteArray(1536, 'x')), 1536);
  }
  // A missing directory lists as empty, so 0 is right whether the reset removes the files or the
  // whole folder.
  qint64 hist_files() {
    return static_cast<qint64>(
        QDir(QDir(config::data_dir()).filePath("cache/hist/XAUUSD")).entryList(QDir::Files).size());
  }
};

TEST_F(MainWindowStorageResetTest, NoKeepsEverythingYesClearsAndReloadsBeforeTheResult) {
  const auto plan = store->create_plan("Three", "HC3");
  ASSERT_TRUE(plan.ok);
  MainWindow::Options options;
  options.start_collaborators = false;
  std::vector<std::string> reasons;
  options.on_chart_reload = [&](int, bool, bool, const std::string& reason) { reasons.push_back(reason); };
  MainWindow window(*store, options);
  ASSERT_EQ(window.chart_panels().size(), 3u);
  fill_caches();
  // Drops whatever the window reported while it was built, so that the reasons below come from the
  // reset alone.
  reasons.clear();

  {
    // The block ends this answerer before the one that says Yes is created.
    BoxAnswerer no({QMessageBox::No});
    window.menus().action(CommandId::ResetStorageCache)->trigger();
    ASSERT_EQ(no.seen.size(), 1u);
    EXPECT_EQ(no.seen[0].title, "Reset Cache");
    EXPECT_EQ(no.seen[0].text.toStdString(),
              "This will delete 1 history file cache item(s) (1.5 KB) and 0 indexed day row(s).\n\n"
              "It will also clear 1,201 legacy candle database record(s), if any.\n\n"
              "All charts will reload and request history from the DP again.\n\nDo you want to continue?");
  }
  EXPECT_EQ(store->count_candle_cache_records().total, 1201);
  EXPECT_EQ(hist_files(), 1);
  EXPECT_TRUE(reasons.empty());

  std::size_t reloads_at_result = 0;
  BoxAnswerer yes({QMessageBox::Yes, QMessageBox::Ok});
  // Each call overwrites the count, so what remains is the number of reloads seen at the last box,
  // the result.
  yes.on_box = [&] { reloads_at_result = reasons.size(); };
  window.menus().action(CommandId::ResetStorageCache)->trigger();
  ASSERT_EQ(yes.seen.size(), 2u);
  EXPECT_EQ(yes.seen[1].title, "Reset Cache");
  EXPECT_EQ(yes.seen[1].text.toStdString(),
            "Deleted 1 history cache file(s), 0 indexed day row(s), and 1,201 legacy candle record(s). "
            "Charts will reload now.");
  EXPECT_EQ(reasons, (std::vector<std::string>{"reset-cache", "reset-cache", "reset-cache"}));
  EXPECT_EQ(reloads_at_result, 3u) << "the reloads started before the result box";
  EXPECT_EQ(store->count_candle_cache_records().candles, 0);
  EXPECT_EQ(store->count_candle_cache_records().bar_current, 0);
  EXPECT_FALSE(store->remembered_utc_offset(":XAUUSD", "M1"));
  EXPECT_FALSE(store->get_kv("utc_offset_sec::XAUUSD:M1"));
  EXPECT_EQ(hist_files(), 0);
  for (ChartPanel* panel : window.chart_panels()) {
    EXPECT_TRUE(panel->live_feed_status_text().contains("Cache reset. Reloading history..."))
        << panel->live_feed_status_text().toStdString();
  }
}

TEST_F(MainWindowStorageResetTest, WithoutACoordinatorOnlyTheStoreIsCounted) {
  MainWindow::Options options;
  options.start_collaborators = false;
  options.fail_coordinator_construction = true;
  MainWindow window(*store, options);
  fill_caches();
  const Json counts = window.chart_lifecycle().count_storage_cache_records();
  // The day file written by fill_caches() is on disk, yet counts as 0 here.
  EXPECT_EQ(counts.at("history_files"), 0);
  EXPECT_EQ(counts.at("history_bytes"), 0);
  EXPECT_EQ(counts.at("history_days"), 0);
  EXPECT_EQ(counts.at("legacy_total"), 1201);
  const Result<Json> deleted = window.chart_lifecycle().reset_storage_cache_records();
  ASSERT_TRUE(deleted.ok) << deleted.error;
  EXPECT_EQ(deleted.data.at("legacy_total"), 1201);
  EXPECT_EQ(store->count_candle_cache_records().total, 0);
  EXPECT_EQ(hist_files(), 1) << "the day files belong to the coordinator";
}

}  // namespace storage_reset_test
}  // namespace vantrel
