// The journal glue on a real store with a fake recorder: counter numbers of
// new recordings, a finished recording's path and the re-sync after it, the
// search for a shared recording, the ready check behind the Video link, and
// the journal forced after a close.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QtEndian>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/async.h"
#include "core/general_settings.h"
#include "core/journal_settings.h"
#include "storage/sqlite_store.h"
#include "support/direct_recorder_port.h"
#include "support/ffmpeg_media.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/simulated_capture_backend.h"
#include "support/temp_store.h"
#include "support/test_files.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/history/trade_history_redraw.h"
#include "ui/journal/journal_feature.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/trading/risk_lock.h"

namespace vantrel {

namespace journal_feature_test {

MainWindow::Options quiet() {
  return MainWindowTestAccess::quiet();
}

// Films nothing and keeps the arguments of the latest sync. Its active set stays empty unless a
// test fills it, so the recording keys seen with this fake come from the events a test sends.
class FakeRecorder : public JournalRecorderPort {
 public:
  void sync_positions(const Json& positions, const Json& settings, QWidget*) override {
    ++syncs;
    // Overwritten by each sync: a test has to look before it syncs again, while syncs tells
    // whether another one came.
    last_positions = positions;
    last_settings = settings;
  }
  std::set<std::string> active_trade_keys() const override { return active; }
  bool is_trade_busy(const std::string& key) const override { return active.count(key) > 0; }
  void stop_all(bool) override { ++stops; }
  int syncs = 0;
  int stops = 0;
  Json last_positions, last_settings;
  std::set<std::string> active;
};

// Plays a user who saves each journal at once, and notes which trades were asked for and whether
// the journal was required.
class FakeJournalDialogs : public ShellJournalDialogs {
 public:
  Result<std::unique_ptr<JournalRecorderPort>> create_recorder(QWidget*, JournalRecorderCallbacks) override {
    auto made = std::make_unique<FakeRecorder>();
    // The journal takes ownership of the recorder and this raw pointer only watches it. It stays
    // null until the journal first needs a recorder, so tests check it after a sync, and it must
    // not be used once the journal has let the recorder go.
    recorder = made.get();
    return Result<std::unique_ptr<JournalRecorderPort>>::success(std::move(made));
  }
  Result<std::optional<Json>> trade_journal(QWidget*, const QString&, const Json&, const Json& entry,
                                            const std::string& key, const QString& summary,
                                            bool required) override {
    opened.push_back({key, required});
    summaries.push_back(summary.toStdString());
    // Starts from the entry handed in, so members such as a video path survive the save; the
    // values object is replaced as a whole.
    Json saved = entry;
    saved["values"] = Json{{"f1", "done"}};
    saved["updated_at_ms"] = 1;
    // A filled optional inside a success stands for a saved dialog.
    return Result<std::optional<Json>>::success(saved);
  }
  FakeRecorder* recorder = nullptr;
  std::vector<std::pair<std::string, bool>> opened;
  std::vector<std::string> summaries;
};

// size counts the whole box with its 8-byte header, so box("free", 8) is a header with no content.
QByteArray box(const char* type, int size) {
  return test::mp4_box(type, size);
}

// Opening with WriteOnly truncates, so a path can be used again for the next case, and the bytes
// are flushed when the QFile goes out of scope, before the caller reads them. The assertion leaves
// just this helper: a test goes on after a failed open.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

QByteArray playable() {
  return test::playable_mp4();
}

// A whole window on a real store, with fake dialogs and a fake recorder put in before the first
// sync. Counter 5 and the folder are stored before the window is built, so the expected numbers
// and paths below start from them.
class JournalTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    folder = QDir(home_path()).filePath("videos");
    Json settings = default_journal_settings();
    settings["record_video"] = true;
    settings["trade_counter"] = 5;
    settings["video_save_dir"] = folder.toStdString();
    (void)save_journal_settings(*store, settings);
    window = std::make_unique<MainWindow>(*store, quiet());
    dialogs = std::make_shared<FakeJournalDialogs>();
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    journal().set_dialogs(dialogs);
    // Tests that save other journal settings straight to the store repeat this call before they
    // use the journal again.
    journal().set_feature_flags(true, true);
    // Taken last, because building and setting up the window may already have asked for redraws;
    // tests compare against this count and not against zero.
    history_redraws_before = history_refreshes();
  }
  void TearDown() override {
    // The window works on the store, so it goes before the base class takes the store down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  JournalFeature& journal() { return window->journal(); }

  QString folder;
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<FakeJournalDialogs> dialogs;
  // The history's deferred redraws, which the journal's refresh requests ask for.
  int history_refreshes() { return window->trade_history_if_built()->redraw()->deferred_requests(); }
  int history_redraws_before = 0;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(JournalTest, NewPositionsTakeTheCounterInTextOrder) {
  journal()._sync_journal_video_recording_positions(
      Json::array({Json{{"ticket", 9}}, Json{{"ticket", 10}}, Json{{"x", 1}}}));
  ASSERT_NE(dialogs->recorder, nullptr);
  // The row without a ticket has no key to be filmed under and is dropped.
  EXPECT_EQ(dialogs->recorder->last_positions.size(), 2u);
  // As text "10" sorts before "9", so 10 takes 5 and 9 takes 6 although 9 came first in the list.
  // The counter is left at 7, the next free number.
  EXPECT_EQ(dialogs->recorder->last_settings.at("_video_counter_by_trade_key"), (Json{{"10", 5}, {"9", 6}}));
  EXPECT_EQ(load_journal_settings(*store).at("trade_counter"), 7);
  // A position keeps its number while it stays open; a closed one gives it up.
  journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 9}}, Json{{"ticket", 11}}}));
  // Ticket 10 is gone from the list, 9 keeps its 6, and the new 11 takes the stored 7.
  EXPECT_EQ(dialogs->recorder->last_settings.at("_video_counter_by_trade_key"), (Json{{"11", 7}, {"9", 6}}));

  // With recording off no number is given.
  Json off = load_journal_settings(*store);
  off["record_video"] = false;
  (void)save_journal_settings(*store, off);
  journal().set_feature_flags(true, true);
  journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 12}}}));
  // The numbers held by 9 and 11 go as well, not just the one that 12 would have taken.
  EXPECT_EQ(dialogs->recorder->last_settings.at("_video_counter_by_trade_key"), Json::object());
  EXPECT_TRUE(journal().counter_assignments().empty());
}

// A poll hands the same trades again with their profits moved: the mapping
// the recorder gets is always the one a fresh sync would build, whether the
// keys come as before, with a repeated key (the later row wins) or reordered.
TEST_F(JournalTest, EachSyncHandsThePositionsAsTheyAreNow) {
  const auto row = [](long long ticket, double profit) {
    return Json{{"ticket", ticket}, {"profit", profit}};
  };
  // Input rows and the mapping expected from them. The cases run in order on one journal, so each
  // meets what the one before left behind and their order matters. With 9 listed twice, at profit
  // 1.0 and then 4.0, the row with 4.0 stays. A null ticket falls back to the position, and the
  // text "13" in the last case gives the same key as the position 13 just before it, with a
  // different row under it.
  const std::vector<std::pair<Json, Json>> cases{
      {Json::array({row(9, 1.0), row(10, 2.0)}), Json{{"9", row(9, 1.0)}, {"10", row(10, 2.0)}}},
      {Json::array({row(9, 1.5), row(10, -2.0)}), Json{{"9", row(9, 1.5)}, {"10", row(10, -2.0)}}},
      {Json::array({row(9, 1.5), Json{{"ticket", 10}, {"profit", 3}, {"swap", 0.5}}}),
       Json{{"9", row(9, 1.5)}, {"10", Json{{"ticket", 10}, {"profit", 3}, {"swap", 0.5}}}}},
      {Json::array({row(9, 1.0), row(10, 2.0), row(9, 4.0)}), Json{{"9", row(9, 4.0)}, {"10", row(10, 2.0)}}},
      {Json::array({row(9, 5.0), row(10, 2.0), row(9, 6.0)}), Json{{"9", row(9, 6.0)}, {"10", row(10, 2.0)}}},
      {Json::array({row(10, 2.5), row(9, 6.0)}), Json{{"10", row(10, 2.5)}, {"9", row(9, 6.0)}}},
      {Json::array({row(10, 2.5), Json{{"x", 1}}, row(9, 7.0)}),
       Json{{"10", row(10, 2.5)}, {"9", row(9, 7.0)}}},
      // Another ticket in the same place, then keys that come from the position.
      {Json::array({row(11, 2.5), Json{{"x", 1}}, row(9, 7.0)}),
       Json{{"11", row(11, 2.5)}, {"9", row(9, 7.0)}}},
      {Json::array({Json{{"ticket", nullptr}, {"position", 12}}, Json{{"x", 1}}, row(9, 7.0)}),
       Json{{"12", Json{{"ticket", nullptr}, {"position", 12}}}, {"9", row(9, 7.0)}}},
      {Json::array({Json{{"ticket", nullptr}, {"position", 13}}, Json{{"x", 1}}, row(9, 7.0)}),
       Json{{"13", Json{{"ticket", nullptr}, {"position", 13}}}, {"9", row(9, 7.0)}}},
      {Json::array({Json{{"ticket", "13"}}, Json{{"x", 1}}, row(9, 7.0)}),
       Json{{"13", Json{{"ticket", "13"}}}, {"9", row(9, 7.0)}}},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    journal()._sync_journal_video_recording_positions(cases[i].first);
    ASSERT_NE(dialogs->recorder, nullptr);
    EXPECT_EQ(dialogs->recorder->last_positions, cases[i].second) << i;
    // The text is compared too because JSON equality treats 3 and 3.0 as the same number; the
    // profit written as the integer 3 has to arrive as an integer.
    EXPECT_EQ(dialogs->recorder->last_positions.dump(), cases[i].second.dump()) << i;
  }
}

// Rows named by the token of the last sync here take only the members
// listed as written; any other sync in between, another token or a member a
// key is read from sends the rows through the full sync. Either way the
// recorder gets the rows as they are now.
TEST_F(JournalTest, RowsSyncedUnderATokenTakeOnlyTheMembersWritten) {
  const auto row = [](long long ticket, double profit, const char* comment = "") {
    return Json{{"ticket", ticket}, {"profit", profit}, {"comment", comment}};
  };
  const auto by_key = [](const Json& rows) {
    Json out = Json::object();
    for (const Json& r : rows) out[std::to_string(r.at("ticket").get<long long>())] = r;
    return out;
  };
  // Against row_begin {0, 1, 2}: member 1 (the profit) of each row, or member 0 (the ticket).
  const std::vector<std::uint32_t> profit{1, 1}, tickets{0, 0};
  // before names the sync that the listed members were compared with, and after names this one. A
  // plain step goes through the ordinary sync and uses neither token nor members.
  struct Step {
    const char* what;
    Json rows;
    bool plain;  // through the sync without a token
    unsigned long long before, after;
    const std::vector<std::uint32_t>* members;
  };
  // The steps build on each other, and the comment texts expose a shortcut taken wrongly. After
  // the plain sync the recorder holds "x" and "y"; the next step lists only profits, so patching
  // would leave those texts where the rows have empty ones. Token 7 does not match the 3 handed
  // over before it, and patching there would miss the "z". Writing ticket 11 over 9 changes a key,
  // which a patch under the old key could not show. The last step matches token 5 and may take the
  // profits alone.
  const std::vector<Step> steps{
      {"the first rows", Json::array({row(9, 1.0), row(10, 2.0)}), false, 0, 1, nullptr},
      {"profits written", Json::array({row(9, 1.5), row(10, 2.5)}), false, 1, 2, &profit},
      {"another caller's rows", Json::array({row(9, 7.0, "x"), row(10, 8.0, "y")}), true, 0, 0, nullptr},
      {"the token before the other sync", Json::array({row(9, 3.0), row(10, 4.0)}), false, 2, 3, &profit},
      {"another token", Json::array({row(9, 3.5, "z"), row(10, 4.5)}), false, 7, 4, &profit},
      {"a ticket written", Json::array({row(11, 3.5, "z"), row(10, 4.5)}), false, 4, 5, &tickets},
      {"profits written again", Json::array({row(11, 5.0, "z"), row(10, 6.0)}), false, 5, 6, &profit},
  };
  // Row i owns the listed members from row_begin[i] up to row_begin[i + 1]: with {0, 1, 2} the
  // first row has entry 0 and the second has entry 1.
  const std::vector<std::uint32_t> row_begin{0, 1, 2};
  for (const Step& step : steps) {
    if (step.plain) {
      journal()._sync_journal_video_recording_positions(step.rows);
    } else {
      // Without members there is nothing for the offsets to describe, so both pointers are null
      // together.
      journal()._sync_journal_video_recording_positions_moved(
          step.rows, step.before, step.after, step.members ? &row_begin : nullptr, step.members);
    }
    ASSERT_NE(dialogs->recorder, nullptr);
    EXPECT_EQ(dialogs->recorder->last_positions.dump(), by_key(step.rows).dump()) << step.what;
  }
}

TEST_F(JournalTest, AFinishedRecordingSetsItsPathAndSyncsAgainLater) {
  journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 42}}}));
  // Counted before the finished event, so that an increase can only be a sync that came later.
  const int syncs = dialogs->recorder->syncs;
  journal()._on_journal_video_event("started", Json{{"trade_key", "42"}});
  // The fake recorder reports no active trades, so this key was taken from the started event.
  EXPECT_EQ(journal().recording_keys(), std::set<std::string>{"42"});
  const QString path = QDir(folder).filePath("5 - trade_42.mp4");
  journal()._on_journal_video_recorded("42", path);
  QElapsedTimer clock;
  // Runs from just before the finished event, which makes the 600 ms below a lower bound for the
  // delayed sync.
  clock.start();
  journal()._on_journal_video_event("finished", Json{{"trade_key", "42"}, {"path", path.toStdString()}});
  EXPECT_TRUE(journal().recording_keys().empty());
  EXPECT_EQ(window->statusBar()->currentMessage(), "Journal video saved: " + path);
  EXPECT_EQ(journal()._journal_entries_current().at("42").at("video_path"), path.toStdString());
  // Read from the store as well, since the check before it would pass on an entry held in memory
  // alone.
  EXPECT_EQ(load_journal_entries(*store).at("42").at("video_path"), path.toStdString());
  EXPECT_GE(history_refreshes(), history_redraws_before + 1);
  ASSERT_TRUE(wait_until([&] { return dialogs->recorder->syncs > syncs; }, 3000));
  EXPECT_GE(clock.elapsed(), 600);
}

// A file can stand for several trades: 42 appears in the tickets part of the name, while the trade
// part names 41.
TEST_F(JournalTest, ASharedRecordingIsFoundForEachOfItsTrades) {
  ASSERT_TRUE(QDir().mkpath(folder));
  write_file(QDir(folder).filePath("3 - tickets_41-42 - trade_41.mp4"), playable());
  // A decoy: its name contains "trade_42" as the beginning of another number, so a plain text
  // match would offer it for trade 42.
  write_file(QDir(folder).filePath("trade_420.mp4"), playable());
  const Json row = {{"id", 42}, {"symbol", "EURUSD"}};
  const TradeVideoStatus status = journal()._trade_video_status_for_row(row);
  EXPECT_TRUE(status.ready);
  EXPECT_TRUE(status.path.endsWith("3 - tickets_41-42 - trade_41.mp4")) << status.path.toStdString();
  EXPECT_EQ(status.tooltip, "Open trade video");
  // The found path is kept on the entry.
  EXPECT_TRUE(QString::fromStdString(
                  journal()._journal_entries_current().at("42").at("video_path").get<std::string>())
                  .endsWith("trade_41.mp4"));
}

TEST_F(JournalTest, ASmallFileDisablesTheVideoLink) {
  ASSERT_TRUE(QDir().mkpath(folder));
  // Both needed boxes are there, but 24 + 64 = 88 bytes is below the 4,096-byte minimum.
  write_file(QDir(folder).filePath("trade_77.mp4"), box("ftyp", 24) + box("moov", 64));
  EXPECT_FALSE(is_journal_video_file_ready(QDir(folder).filePath("trade_77.mp4")));
  const TradeVideoStatus status = journal()._trade_video_status_for_row(Json{{"id", 77}});
  EXPECT_FALSE(status.ready);
  EXPECT_EQ(status.tooltip, "Trade video file exists but is not a finalized playable MP4 yet");
  QToolButton* link =
      journal()._make_trade_history_link_button("Video", "#7b8794", status.tooltip, {}, status.ready);
  EXPECT_FALSE(link->isEnabled());
  EXPECT_EQ(link->height(), 22);
  delete link;
  // The opposite case: 24 + 4,096 bytes are enough, but there is no moov box.
  write_file(QDir(folder).filePath("trade_78.mp4"), box("ftyp", 24) + box("free", 4096));
  // Trade 79, asked for next, has no file at all and gets a different tooltip from trade 77, whose
  // file exists but cannot be played.
  EXPECT_FALSE(is_journal_video_file_ready(QDir(folder).filePath("trade_78.mp4")));
  EXPECT_EQ(journal()._trade_video_status_for_row(Json{{"id", 79}}).tooltip,
            "Trade video file is not available yet");
}

TEST_F(JournalTest, ACloseOpensARequiredJournalAfterAbout900Ms) {
  Json settings = load_journal_settings(*store);
  settings["prompt_journal_after_close"] = true;
  // At least one field has to be configured: the end of this test shows that a close queues
  // nothing without any.
  settings["fields"] = Json::array({new_journal_field("Setup"), new_journal_field("Lesson")});
  (void)save_journal_settings(*store, settings);
  journal().set_feature_flags(true, true);
  ASSERT_TRUE(journal()._forced_journal_after_close_enabled());
  // The history holds the closed trade, as the account's history would; the
  // fetch the journal asks for is recorded, not run against no account
  // (which would empty the list and leave the journal to wait it out).
  std::vector<std::pair<std::string, int>> fetches;
  // Cuts the window's own handler off this signal before the recording one is connected, so the
  // rows set below stay in place.
  QObject::disconnect(&journal(), &JournalFeature::history_fetch_requested, &window->trade_history_feature(),
                      nullptr);
  QObject::connect(
      &journal(), &JournalFeature::history_fetch_requested,
      [&](const QString& reason, int delay_ms) { fetches.emplace_back(reason.toStdString(), delay_ms); });
  window->trade_history_feature().set_rows(Json::array({Json{{"id", 55}, {"symbol", "EURUSD"}}}));
  QElapsedTimer clock;
  clock.start();
  // The close also brings its own row as a fallback. That row has no symbol, which is how the
  // summary check further down can tell it from the history's row.
  journal()._queue_forced_journal_after_close(Json(55), Json::array({Json{{"ticket", 55}, {"type", 1}}}));
  EXPECT_EQ(journal().forced_journal_pending(), 1u);
  EXPECT_EQ(fetches, (std::vector<std::pair<std::string, int>>{{"position.closed", 800}}));
  ASSERT_TRUE(wait_until([&] { return !dialogs->opened.empty(); }, 4000));
  // Set somewhat below the nominal 900 ms to leave room for timer rounding; the wait above bounds
  // the other side at 4 seconds.
  EXPECT_GE(clock.elapsed(), 850);
  // The second value is the required flag: this journal was forced by the close.
  EXPECT_EQ(dialogs->opened.front(), std::make_pair(std::string("55"), true));
  // Opened on the history's row of the trade, not on the fallback of the close.
  ASSERT_EQ(dialogs->summaries.size(), 1u);
  EXPECT_NE(dialogs->summaries.front().find("EURUSD"), std::string::npos) << dialogs->summaries.front();
  // Journaled now: a second close of it asks nothing.
  journal()._queue_forced_journal_after_close(Json(55));
  EXPECT_EQ(journal().forced_journal_pending(), 0u);

  // Without fields nothing is queued.
  settings["fields"] = Json::array();
  (void)save_journal_settings(*store, settings);
  journal().set_feature_flags(true, true);
  // A trade not seen before, so the empty queue cannot be put down to 55 being journaled already.
  // The prompt setting is still on, which leaves the missing fields as the reason.
  journal()._queue_forced_journal_after_close(Json(56));
  EXPECT_EQ(journal().forced_journal_pending(), 0u);
}

TEST_F(JournalTest, CompletionFollowsTheFieldsWithData) {
  Json settings = load_journal_settings(*store);
  Json a = new_journal_field("A"), b = new_journal_field("B"), c = new_journal_field("C");
  settings["fields"] = Json::array({a, b, c});
  (void)save_journal_settings(*store, settings);
  journal().set_feature_flags(true, true);
  // Read back through the journal because the entry's values are keyed by the field ids, not by
  // the labels.
  const Json fields = journal()._journal_settings_current().at("fields");
  Json entries = Json::object();
  entries["7"] = make_journal_entry(Json("7"), Json{{fields[0].at("id").get<std::string>(), "x"},
                                                    {fields[1].at("id").get<std::string>(), 3}});
  journal()._save_journal_entries_current(entries);
  // Two of the three fields have data, so the state is partial; trade 8 has no entry and counts as
  // empty.
  EXPECT_EQ(journal()._trade_journal_completion_state("7"), "partial");
  EXPECT_EQ(journal()._trade_journal_completion_state("8"), "empty");
  // Side, volume and both times are missing from the row and show as dashes, while the profit is
  // given two decimals and its sign.
  EXPECT_EQ(journal()._trade_journal_summary_text(Json{{"symbol", "EURUSD"}, {"profit", -2.5}}),
            "EURUSD - - | P/L -2.50 | - -> -");
}

// The dialog's header line reads its times in the chosen zone, as the trade
// tables do, whatever the machine's zone.
TEST_F(JournalTest, TheSummaryTimesAreInTheChosenZone) {
  // The opening time is in seconds and the closing time in milliseconds, and both have to be
  // understood. They lie 15 seconds apart: 07:20:40 and 07:20:55 in UTC, nine hours later in
  // Tokyo.
  const Json row{{"symbol", "XAUUSD"}, {"side", "buy"},           {"volume", 0.1},
                 {"profit", 1.25},     {"open_time", 1798442440}, {"close_time", 1798442455LL * 1000}};
  struct Case {
    const char* zone;
    const char* text;
  };
  for (const Case& c :
       {Case{"Asia/Tokyo", "XAUUSD buy 0.1 | P/L +1.25 | 2026-12-28 16:20:40 -> 2026-12-28 16:20:55"},
        Case{"utc", "XAUUSD buy 0.1 | P/L +1.25 | 2026-12-28 07:20:40 -> 2026-12-28 07:20:55"}}) {
    (void)general_settings::set_time_zone(*store, c.zone);
    // The same window answers for both zones, so a zone saved in the store takes effect without
    // building the journal again.
    EXPECT_EQ(journal()._trade_journal_summary_text(row).toStdString(), c.text) << c.zone;
  }
}

// The glue over the real recorder (on the window's thread, capture simulated).
class RecorderDialogs : public ShellJournalDialogs {
 public:
  // Passes the journal's callbacks on to a real recorder, so events reach the journal by
  // themselves and no test has to send them. The port belongs to the journal afterwards, and port
  // just watches it.
  Result<std::unique_ptr<JournalRecorderPort>> create_recorder(QWidget*,
                                                               JournalRecorderCallbacks callbacks) override {
    JournalRecorderEnvironment environment;
    environment.backend = backend;
    auto made = std::make_unique<test::DirectRecorderPort>(std::move(callbacks), environment);
    port = made.get();
    return Result<std::unique_ptr<JournalRecorderPort>>::success(std::move(made));
  }
  // Made together with the dialogs and not with the recorder, so a test can set faults before the
  // first recording starts.
  std::shared_ptr<test::SimulatedCaptureBackend> backend = std::make_shared<test::SimulatedCaptureBackend>();
  test::DirectRecorderPort* port = nullptr;
};

TEST_F(JournalTest, APositionIsFilmedUnderItsCounterAndItsEntryGetsTheFile) {
  auto real = std::make_shared<RecorderDialogs>();
  // Replaces the fixture's fake before the first sync, which is when the recorder gets created.
  journal().set_dialogs(real);
  journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 9}}}));
  ASSERT_NE(real->port, nullptr);
  // No wait is needed, as the recorder runs on this thread and has reported its start by the time
  // the sync returns.
  EXPECT_EQ(journal().recording_keys(), std::set<std::string>{"9"});
  EXPECT_EQ(window->statusBar()->currentMessage(), "Journal video recording started for trade 9.");
  // The menu bar's dot shows while a trade is filmed.
  QLabel* dot = window->menus().journal_recording_dot();
  ASSERT_NE(dot, nullptr);
  // isHidden() asks about the label's own state, so the check does not depend on the window being
  // on screen, as isVisible() would.
  EXPECT_FALSE(dot->isHidden());
  EXPECT_EQ(dot->toolTip(), "Journal video recording");
  // With the position gone from the list the recording ends. The file is finished later, hence the
  // wait for the path in the entry.
  journal()._sync_journal_video_recording_positions(Json::array());
  const std::string path = QDir(folder).filePath("5 - trade_9.mp4").toStdString();
  ASSERT_TRUE(wait_until(
      [&] {
        const Json entries = journal()._journal_entries_current();
        return entries.contains("9") && entries.at("9").at("video_path") == path;
      },
      5000));
  EXPECT_TRUE(journal().recording_keys().empty());
  EXPECT_TRUE(dot->isHidden());
  EXPECT_TRUE(is_journal_video_file_ready(QString::fromStdString(path)));
}

// A start that cannot capture fails once and keeps the trade's number: the
// glue used to drop it and sync again, burning a number each time.
TEST_F(JournalTest, AStartThatCannotCaptureKeepsTheTradesCounter) {
  auto real = std::make_shared<RecorderDialogs>();
  // Set before the first sync so that the very first start already fails.
  real->backend->faults().unavailable = true;
  journal().set_dialogs(real);
  // The position stays open over four syncs. Taking a new number each time would leave the stored
  // counter at 9; one number for the trade leaves it at 6.
  for (int i = 0; i < 4; ++i)
    journal()._sync_journal_video_recording_positions(Json::array({Json{{"ticket", 9}}}));
  ASSERT_NE(real->port, nullptr);
  EXPECT_EQ(journal().counter_assignments(), (std::map<std::string, long long>{{"9", 5}}));
  EXPECT_EQ(load_journal_settings(*store).at("trade_counter"), 6);
  EXPECT_EQ(real->port->recorder().last_error(), JOURNAL_VIDEO_UNAVAILABLE_TEXT);
  EXPECT_EQ(window->statusBar()->currentMessage(), JOURNAL_VIDEO_UNAVAILABLE_TEXT);
  EXPECT_TRUE(journal().recording_keys().empty());

  // Any other error still gives the number up.
  journal()._on_journal_video_event("error", Json{{"trade_key", "9"}, {"message", "recorder broke"}});
  EXPECT_TRUE(journal().counter_assignments().empty());
}

// ---- the ready test

// The header of a box whose size field is 1: the 64-bit size follows its type.
QByteArray large_header(const char* type, quint64 size) {
  // Sixteen bytes: a 4-byte size field, the 4-byte type and the 8-byte large size.
  QByteArray bytes(16, '\0');
  // Box sizes are big-endian, so the last of the four bytes is the lowest and the field reads as
  // 1.
  bytes[3] = 1;
  bytes.replace(4, 4, type);
  qToBigEndian<quint64>(size, bytes.data() + 8);
  return bytes;
}

// size is what the header claims and includes its 16 bytes. A claim of 16 or less adds no content,
// so size 15 makes a 16-byte box that understates itself.
QByteArray large_box(const char* type, quint64 size) {
  return large_header(type, size) + QByteArray(static_cast<qsizetype>(size > 16 ? size - 16 : 0), '\0');
}

// A box whose size field is 0: it runs to the end of the file.
QByteArray open_box(const char* type, int size) {
  // Only the size field is cleared; the box still takes up size bytes, so other boxes can be put
  // behind it.
  return box(type, size).replace(0, 4, QByteArray(4, '\0'));
}

// Each box is a bare 8-byte header, so many boxes can be made while the file stays small.
QByteArray boxes(const char* type, int count) {
  QByteArray bytes;
  for (int i = 0; i < count; ++i) bytes += box(type, 8);
  return bytes;
}

// The verdict rests on the file's size and on a walk over its top-level boxes, and the cases sit
// on both sides of each limit.
TEST(JournalVideoReady, TheBoxWalkFindsFtypAndMoovWithinItsLimits) {
  // Lifts the small cases over the 4,096-byte minimum, so that their result comes from the walk
  // and not from the size.
  const QByteArray padding = box("free", 4096);
  // The first two cases differ by one byte: 24 + 4,007 + 64 = 4,095 and 24 + 4,008 + 64 = 4,096. A
  // box of size 0 swallows what follows, so a moov behind it is not found. The largest 64-bit size
  // added to offset 24 would wrap round to 23, and the walk must stop there instead of going back.
  // With ftyp first and 510 free boxes the moov is number 512, the last one looked at; one more
  // puts it out of reach.
  const struct {
    const char* name;
    QByteArray bytes;
    bool ready;
  } cases[] = {
      {"4,095 bytes", box("ftyp", 24) + box("free", 4095 - 24 - 64) + box("moov", 64), false},
      {"4,096 bytes", box("ftyp", 24) + box("free", 4096 - 24 - 64) + box("moov", 64), true},
      {"moov before ftyp", box("moov", 64) + padding + box("ftyp", 24), true},
      {"no moov however large", box("ftyp", 24) + box("mdat", 65536), false},
      {"64-bit size", box("ftyp", 24) + large_box("mdat", 16 + 4096) + box("moov", 64), true},
      {"64-bit size of its header alone", box("ftyp", 24) + large_box("skip", 16) + padding + box("moov", 64),
       true},
      {"64-bit size below its header", box("ftyp", 24) + large_box("skip", 15) + padding + box("moov", 64),
       false},
      {"64-bit size past the end", box("ftyp", 24) + large_header("mdat", 1ULL << 40) + padding, false},
      {"64-bit size that wraps around",
       box("ftyp", 24) + large_header("mdat", ~0ULL) + padding + box("moov", 64), false},
      {"size 0 runs to the end", box("ftyp", 24) + open_box("mdat", 8192) + box("moov", 64), false},
      {"size 0 as the last box", box("moov", 64) + padding + open_box("ftyp", 24), true},
      {"32-bit size below its header", box("ftyp", 24) + box("skip", 7) + padding + box("moov", 64), false},
      {"32-bit size of its header alone", box("ftyp", 24) + box("skip", 8) + padding + box("moov", 64), true},
      {"moov as the 512th box", box("ftyp", 24) + boxes("free", 510) + box("moov", 64), true},
      {"moov as the 513th box", box("ftyp", 24) + boxes("free", 511) + box("moov", 64), false},
      {"a header cut short", box("ftyp", 24) + padding + box("moov", 64).left(6), false},
  };
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  for (const auto& c : cases) {
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    // One path serves for all cases, so each write has to replace the whole file before it.
    write_file(path, c.bytes);
    EXPECT_EQ(is_journal_video_file_ready(path), c.ready) << c.name;
  }
  // A missing file, a folder and an empty path give a plain false, so callers can ask without
  // checking the path first.
  EXPECT_FALSE(is_journal_video_file_ready(dir.filePath(QStringLiteral("missing.mp4"))));
  EXPECT_FALSE(is_journal_video_file_ready(dir.path()));
  EXPECT_FALSE(is_journal_video_file_ready(QString()));
}

// Tries the same check on real encoder output, and is skipped where ffmpeg is not installed.
TEST(JournalVideoReady, FilesWrittenByFfmpegAreReadyUntilTheirMoovIsCut) {
  if (test::system_ffmpeg().isEmpty()) GTEST_SKIP() << "no ffmpeg on the search path";
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // With faststart the index (moov) is put in front of the media data (mdat); without it the index
  // comes last.
  for (const bool faststart : {false, true}) {
    const QByteArray clip = test::ffmpeg_test_mp4(faststart);
    ASSERT_FALSE(clip.isEmpty());
    const std::vector<std::string> types = test::mp4_top_boxes(clip);
    // A type that is absent gives the number of boxes, one past the last position.
    const auto at = [&](const char* type) {
      return std::find(types.begin(), types.end(), type) - types.begin();
    };
    // Makes sure the clip has the layout the loop asks for; otherwise both rounds could test the
    // same order.
    EXPECT_EQ(at("moov") < at("mdat"), faststart);
    const QString path = dir.filePath(QStringLiteral("clip.mp4"));
    write_file(path, clip);
    EXPECT_TRUE(is_journal_video_file_ready(path)) << faststart;
    // Only this layout ends with the index, so cutting there leaves the media data whole. indexOf
    // finds the type, and the box begins 4 bytes earlier with its size field, hence the - 4.
    if (!faststart) {
      // As a recorder leaves it before writing the index at the end.
      write_file(path, clip.left(clip.indexOf("moov") - 4));
      EXPECT_FALSE(is_journal_video_file_ready(path));
    }
  }
}

}  // namespace journal_feature_test
}  // namespace vantrel
