// The window's own journal dialogs in an edition with the journal, on a
// real store: a position opened with recording on films it on the recorder
// thread, the trade journal entry dialog saves into the stored entries and
// the recording's path joins the entry when the window closes; a recorder
// thread stuck past every wait is kept and the window still goes cleanly.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThread>

#include "core/async.h"
#include "core/journal_settings.h"
#include "storage/sqlite_store.h"
#include "support/journal_edition.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_capture_backend.h"
#include "support/stalling_capture_backend.h"
#include "support/temp_store.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_value_form.h"
#include "ui/journal/journal_video_recorder_proxy.h"
#include "ui/journal/trade_journal_dialog.h"
#include "ui/main_window.h"

namespace vantrel {
namespace journal_entry_test {

class JournalEntryWindowTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(test::use_journal_edition(home_path()));
    folder = QDir(home_path()).filePath("videos");
    Json settings = default_journal_settings();
    settings["record_video"] = true;
    settings["trade_counter"] = 5;
    settings["video_save_dir"] = folder.toStdString();
    settings["fields"] = Json::array({{{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}}});
    (void)save_journal_settings(*store, settings);
  }
  void TearDown() override {
    window.reset();
    test::leave_journal_edition();
    test::TempStoreTest::TearDown();
  }
  void open_window(std::shared_ptr<JournalCaptureBackend> backend) {
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    auto* installed = dynamic_cast<JournalDialogs*>(&window->journal().dialogs());
    ASSERT_NE(installed, nullptr);
    JournalRecorderEnvironment environment;
    environment.backend = std::move(backend);
    environment.free_bytes = [](const QString&) { return qint64(-1); };
    installed->set_recorder_environment(std::move(environment));
  }
  JournalFeature& journal() { return window->journal(); }
  QThread* recorder_thread() const {
    return window->findChild<QThread*>(QString::fromLatin1(JOURNAL_VIDEO_RECORDER_THREAD_NAME));
  }
  void open_position_9() {
    EXPECT_EQ(recorder_thread(), nullptr);
    journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 9}}}));
    ASSERT_NE(recorder_thread(), nullptr);
    EXPECT_TRUE(recorder_thread()->isRunning());
    ASSERT_TRUE(wait_until([&] { return journal().recording_keys() == std::set<std::string>{"9"}; }, 3000));
  }
  Json stored_entries() {
    return parse_json(store->get_state(STATE_KEY_JOURNAL_ENTRIES, "")).value_or(Json()).value("entries", Json());
  }

  QString folder;
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(JournalEntryWindowTest, ARecordedTradesEntryIsSavedAndGetsItsVideoWhenTheWindowCloses) {
  open_window(std::make_shared<test::SimulatedCaptureBackend>());
  open_position_9();

  prompts->on_exec = [](QDialog& dialog) { return dialog.exec(); };
  QWidget* parent = nullptr;
  bool shown = false;
  QString summary;
  test::ModalAnswerer<TradeJournalDialog> answer([&](TradeJournalDialog& dialog) {
    parent = dialog.parentWidget();
    shown = dialog.isVisible();
    if (auto* label = dialog.findChild<QLabel*>("journalSummary")) summary = label->text();
    EXPECT_NE(dialog.cancel_button(), nullptr);
    dialog.form()->card("setup")->line->setText(QStringLiteral("breakout"));
    dialog.save_button()->click();
  });
  const Json row{{"id", 9}, {"symbol", "XAUUSD"}, {"side", "BUY"}, {"volume", 0.1}, {"profit", 12.5}};
  EXPECT_TRUE(journal()._open_trade_journal_dialog(row, "9"));
  EXPECT_EQ(answer.runs, 1);
  EXPECT_TRUE(shown);
  EXPECT_EQ(parent, window.get());
  EXPECT_TRUE(summary.startsWith("XAUUSD")) << summary.toStdString();
  Json entries = stored_entries();
  ASSERT_TRUE(entries.contains("9")) << entries.dump();
  EXPECT_EQ(entries["9"]["trade_id"], "9");
  EXPECT_EQ(entries["9"]["values"], (Json{{"setup", "breakout"}}));
  EXPECT_GT(entries["9"]["created_at_ms"].get<long long>(), 0);

  // Closing stops the recording; its file is ready within the wait and its
  // path joins the saved entry before the thread is gone.
  QPointer<QThread> thread = recorder_thread();
  window->close();
  EXPECT_TRUE(thread.isNull());
  entries = stored_entries();
  EXPECT_EQ(entries["9"]["video_path"], QDir(folder).filePath("5 - trade_9.mp4").toStdString());
  EXPECT_EQ(entries["9"]["values"], (Json{{"setup", "breakout"}}));
}

// The counter the trade was filmed under stays in its entry when the user
// writes the journal later, in the next run.
TEST_F(JournalEntryWindowTest, AJournalWrittenAfterARestartKeepsTheCounterItWasFilmedUnder) {
  open_window(std::make_shared<test::SimulatedCaptureBackend>());
  open_position_9();
  window->close();
  const std::string filmed = QDir(folder).filePath("5 - trade_9.mp4").toStdString();
  ASSERT_EQ(stored_entries()["9"]["video_path"], filmed);
  EXPECT_EQ(stored_entries()["9"]["video_counter"], 5);
  window.reset();

  open_window(std::make_shared<test::SimulatedCaptureBackend>());
  prompts->on_exec = [](QDialog& dialog) { return dialog.exec(); };
  test::ModalAnswerer<TradeJournalDialog> answer([&](TradeJournalDialog& dialog) {
    dialog.form()->card("setup")->line->setText(QStringLiteral("pullback"));
    dialog.save_button()->click();
  });
  EXPECT_TRUE(journal()._open_trade_journal_dialog(Json{{"id", 9}, {"symbol", "XAUUSD"}}, "9"));
  EXPECT_EQ(answer.runs, 1);
  const Json entry = stored_entries()["9"];
  EXPECT_EQ(entry["values"], (Json{{"setup", "pullback"}}));
  EXPECT_EQ(entry["video_path"], filmed);
  EXPECT_EQ(entry["video_counter"], 5);
}

TEST_F(JournalEntryWindowTest, ARecorderThreadStuckPastItsWaitsIsKeptAndTheWindowGoesCleanly) {
  auto stalling = std::make_shared<test::StallingCaptureBackend>();
  open_window(stalling);
  open_position_9();
  QPointer<QThread> thread = recorder_thread();
  const std::size_t kept = BackgroundThreads::retained();

  QElapsedTimer took;
  took.start();
  window->close();
  // The 4,000 ms wait for the recordings, then 1,000 ms for the thread.
  EXPECT_GE(took.elapsed(), PROXY_SHUTDOWN_WAIT_MS + THREAD_QUIT_WAIT_MS - 50);
  EXPECT_TRUE(stalling->gate().is_stalled());
  ASSERT_FALSE(thread.isNull());
  EXPECT_TRUE(thread->isRunning());
  EXPECT_EQ(thread->parent(), nullptr);
  EXPECT_EQ(BackgroundThreads::retained(), kept + 1);

  window.reset();
  ASSERT_FALSE(thread.isNull());
  EXPECT_TRUE(thread->isRunning());

  // Once the capture lets go, the thread ends, is let go and deleted.
  stalling->gate().release();
  EXPECT_TRUE(wait_until([&] { return BackgroundThreads::retained() == kept; }, 5000));
  EXPECT_TRUE(wait_until([&] { return thread.isNull(); }, 3000));
}

}  // namespace journal_entry_test
}  // namespace vantrel
