// The journal feature built alone, without a window: its real store, the
// real journal dialogs and the real recorder thread filming through the
// simulated capture. What the window shows arrives through the signals.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QSignalSpy>
#include <QThread>
#include <QWidget>

#include "application/trading_runtime/live_trade_lists.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/journal_settings.h"
#include "storage/sqlite_store.h"
#include "support/journal_edition.h"
#include "support/look_alone.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_store.h"
#include "ui/accounts/account_connection.h"
#include "ui/history/trade_history_feature.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_video_recorder_proxy.h"
#include "ui/journal/trade_journal_dialog.h"

namespace vantrel {
namespace journal_feature_alone_test {

// Builds the feature from its parts as a window would, with a plain widget in the window's place.
// The settings are stored before the feature exists, and the parts it is handed are made before it
// and released after it.
class JournalFeatureAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    // A failed assertion here ends SetUp early and skips the test body, but TearDown still runs,
    // so feature may be null there.
    ASSERT_TRUE(test::use_journal_edition(home_path()));
    folder = QDir(home_path()).filePath("videos");
    Json settings = default_journal_settings();
    settings["record_video"] = true;
    // The first trade filmed takes number 5, which is where the "5 - " in the expected file name
    // comes from.
    settings["trade_counter"] = 5;
    settings["video_save_dir"] = folder.toStdString();
    settings["prompt_journal_after_close"] = true;
    settings["fields"] = Json::array({{{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}}});
    (void)save_journal_settings(*store, settings);

    widget = std::make_unique<QWidget>();
    prompts = std::make_shared<test::FakePrompts>();
    in_force.set_prompts(prompts);
    // Supplies the theme that the feature's dependencies ask for, so it has to exist before the
    // feature.
    look = std::make_unique<test::LookAlone>(frame, *store, panels);
    feature = std::make_unique<JournalFeature>(JournalFeature::Dependencies{
        .store = *store, .window = widget.get(), .dialogs = in_force, .theme = look->theme});
    feature->set_live_lists(positions);
    history = std::make_unique<TradeHistoryFeature>(
        TradeHistoryFeature::Dependencies{.connection = &connection, .clock = &system_clock()});
    feature->set_trade_history(*history);
    JournalFeature* journal = feature.get();
    dialogs = std::make_shared<JournalDialogs>(JournalDialogs::Dependencies{*journal, in_force});
    // The environment is set before the dialogs are handed to the feature, so a recorder created
    // later already films through the simulated capture.
    JournalRecorderEnvironment environment;
    environment.backend = std::make_shared<test::SimulatedCaptureBackend>();
    // A fixed answer keeps the tests independent of the disk they run on.
    environment.free_bytes = [](const QString&) { return qint64(-1); };
    dialogs->set_recorder_environment(std::move(environment));
    // The spy is connected before set_dialogs so that the one announcement of the change is not
    // missed.
    QSignalSpy changed(journal, &JournalFeature::dialogs_changed);
    journal->set_dialogs(dialogs);
    EXPECT_EQ(changed.count(), 1);
  }
  void TearDown() override {
    // Recording stops while the widget, the theme and the store are still there; the feature then
    // goes before the things it was given.
    if (feature) feature->stop_recorder();
    feature.reset();
    history.reset();
    look.reset();
    widget.reset();
    test::leave_journal_edition();
    test::TempStoreTest::TearDown();
  }
  // Null until a sync has built the recorder, since the thread is looked up by its object name
  // among the widget's descendants.
  QThread* recorder_thread() const {
    return widget->findChild<QThread*>(QString::fromLatin1(JOURNAL_VIDEO_RECORDER_THREAD_NAME));
  }
  Json stored_entries() {
    return parse_json(store->get_state(STATE_KEY_JOURNAL_ENTRIES, ""))
        .value_or(Json())
        .value("entries", Json());
  }

  QString folder;
  // The open positions as the monitor publishes them, and the Trade History's rows.
  LiveTradeLists positions;
  AccountConnection connection;
  std::unique_ptr<TradeHistoryFeature> history;
  QMainWindow frame;
  std::vector<ChartPanel*> panels;
  std::unique_ptr<test::LookAlone> look;
  std::unique_ptr<QWidget> widget;
  DialogsInForce in_force;
  std::shared_ptr<test::FakePrompts> prompts;
  std::shared_ptr<JournalDialogs> dialogs;
  std::unique_ptr<JournalFeature> feature;
};

TEST_F(JournalFeatureAloneTest, AnOpenPositionIsFilmedNumberedAndItsVideoJoinsTheEntry) {
  // The spies come before the first sync because first() below has to be the very first message
  // sent.
  QSignalSpy indicator(feature.get(), &JournalFeature::recording_indicator_changed);
  QSignalSpy status(feature.get(), &JournalFeature::status_message);
  QSignalSpy refreshed(feature.get(), &JournalFeature::history_refresh_requested);

  // With no positions given, the feature reads the open ones itself; the
  // recorder is built under the given widget.
  positions.publish_positions(Json::array({Json{{"ticket", 9}, {"symbol", "XAUUSD"}}}));
  feature->_sync_journal_video_recording_positions();
  ASSERT_NE(recorder_thread(), nullptr);
  // The thread exists as soon as the sync returns, but the news that filming began comes from that
  // thread, so it has to be waited for.
  ASSERT_TRUE(wait_until([&] { return feature->recording_keys() == std::set<std::string>{"9"}; }, 3000));
  EXPECT_EQ(feature->counter_assignments(), (std::map<std::string, long long>{{"9", 5}}));
  // Number 5 went to trade 9, and the next free number is stored at once, so a later trade cannot
  // take 5 again.
  EXPECT_EQ(load_journal_settings(*store).value("trade_counter", Json(0)), 6);
  ASSERT_GE(indicator.count(), 1);
  // The signal carries the on or off state first and the tooltip text second.
  EXPECT_EQ(indicator.last().at(0).toBool(), true);
  EXPECT_EQ(indicator.last().at(1).toString(), "Journal video recording");
  ASSERT_GE(status.count(), 1);
  EXPECT_EQ(status.first().at(0).toString(), "Journal video recording started for trade 9.");

  // Stopping lets the recording finish; its path joins the stored entry.
  feature->stop_recorder();
  const QString expected = QDir(folder).filePath("5 - trade_9.mp4");
  // The file is finished after the stop call, so the stored entry is polled until it names the
  // path. The checks after this rely on that wait.
  ASSERT_TRUE(wait_until(
      [&] {
        return stored_entries().value("9", Json::object()).value("video_path", Json("")) ==
               expected.toStdString();
      },
      5000))
      << stored_entries().dump();
  EXPECT_TRUE(is_journal_video_file_ready(expected));
  EXPECT_GE(refreshed.count(), 1);
  EXPECT_EQ(indicator.last().at(0).toBool(), false);
  EXPECT_TRUE(feature->recording_keys().empty());
}

TEST_F(JournalFeatureAloneTest, AClosedTradeAsksForItsJournalOverTheGivenWidgetAndSavesIt) {
  QSignalSpy fetch(feature.get(), &JournalFeature::history_fetch_requested);
  QSignalSpy redraw(feature.get(), &JournalFeature::history_redraw_requested);
  QWidget* parent = nullptr;
  bool journal_dialog = false;
  // Stands in for the dialog's exec(): nothing is shown or typed, and the answer is Accepted, so
  // the entry is saved as the dialog was opened.
  prompts->on_exec = [&](QDialog& dialog) {
    parent = dialog.parentWidget();
    journal_dialog = dynamic_cast<TradeJournalDialog*>(&dialog) != nullptr;
    return int(QDialog::Accepted);
  };

  positions.publish_positions(Json::array({Json{{"ticket", 9}, {"symbol", "XAUUSD"}, {"type", 0}}}));
  feature->_queue_forced_journal_after_close(Json::array({9}));
  // Nothing in this fixture answers the fetch request; the test plays the history's part itself by
  // setting the rows below.
  ASSERT_EQ(fetch.count(), 1);
  EXPECT_EQ(fetch.first().at(0).toString(), "position.closed");
  EXPECT_EQ(fetch.first().at(1).toInt(), 800);
  EXPECT_EQ(feature->forced_journal_pending(), 1u);

  // The closing deal reaches the history; the drain opens the journal for it.
  history->set_rows(Json::array({Json{{"id", 9}, {"symbol", "XAUUSD"}, {"side", "BUY"}, {"profit", 3.5}}}));
  // Waits for the empty queue and the redraw request together, so the checks below do not depend
  // on which of them comes first.
  ASSERT_TRUE(wait_until([&] { return feature->forced_journal_pending() == 0 && !redraw.isEmpty(); }, 5000));
  EXPECT_EQ(parent, widget.get());
  EXPECT_TRUE(journal_dialog);
  EXPECT_TRUE(stored_entries().contains("9")) << stored_entries().dump();

  // Asked once: a second close of the same trade queues nothing.
  feature->_queue_forced_journal_after_close(Json::array({9}));
  // The entry for trade 9 is stored by now, so the repeated close leaves the queue empty.
  EXPECT_EQ(feature->forced_journal_pending(), 0u);
}

}  // namespace journal_feature_alone_test
}  // namespace vantrel
