// The diagnosis settings dialog through its widgets in a data folder of its
// own: the seven switches, the theme, the three folder buttons, and the
// snapshot written on a worker while a platform command hangs.
#include "ui/dialogs/diagnosis_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>
#include <thread>

#include "core/diagnostic_traces.h"
#include "support/event_loop_stall.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_home.h"

namespace vantrel {
namespace diagnosis_settings_dialog_test {

// Creates the parent folders as well, so a name such as "sub/inner.log" works. A failed ASSERT
// here leaves this helper, not the calling test, which carries on with the failure recorded.
void touch(const QString& path) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write("x");
}

// The dialogs get a pointer to the fixture's prompts. That holds because they are locals of the
// test body and are destroyed before the fixture.
class DiagnosisDialogTest : public test::TempHomeTest {
 protected:
  // The members after the prompts stay empty; a test that needs one sets it on the returned value,
  // as the closed-dialog test does with launch.
  DiagnosisSettingsDialogArgs args(const QString& theme, const Json& settings) {
    return DiagnosisSettingsDialogArgs{theme, settings, &prompts, {}, nullptr};
  }
  test::FakePrompts prompts;
};

TEST_F(DiagnosisDialogTest, ClearingTakesOnlyLogFilesDirectlyInside) {
  const QString dir = diagnostic_logs_dir();
  // A missing folder is made and holds nothing to remove.
  ASSERT_FALSE(QDir(dir).exists());
  EXPECT_EQ(diagnosis_settings_dialog::clear_diagnostic_logs(dir), 0);
  EXPECT_TRUE(QDir(dir).exists());

  // The last suffix decides, in any case: "startup.log.1" ends in "1" and "log" has no suffix, so
  // both stay. "old.log" is a folder despite its name, and must be neither removed nor emptied.
  const struct {
    const char* name;
    bool removed;
  } files[] = {
      {"TRACE.JSONL", true},      {"chart_reload.log", true},  {"notes.TXT", true},      {"bundle.Zip", true},
      {"system_info.json", true}, {"notes.md", false},         {"startup.log.1", false}, {"log", false},
      {"sub/inner.log", false},   {"old.log/kept.txt", false},
  };
  for (const auto& file : files) touch(dir + "/" + file.name);
  EXPECT_EQ(diagnosis_settings_dialog::clear_diagnostic_logs(dir), 5);
  for (const auto& file : files) EXPECT_EQ(QFile::exists(dir + "/" + file.name), !file.removed) << file.name;
}

TEST_F(DiagnosisDialogTest, ShowsTheSevenGroupsAndHandsBackOnlyThem) {
  // The text "yes" counts as switched on, and "foreign" is a key that no switch stands for.
  const Json opened = {{"chart_reload", true}, {"local_meta", "yes"}, {"foreign", true}};
  DiagnosisSettingsDialog dialog(args("", opened));
  EXPECT_EQ(dialog.windowTitle(), "Diagnosis Settings");
  EXPECT_EQ(dialog.size(), QSize(760, 620));
  EXPECT_EQ(dialog.minimumSize(), QSize(640, 520));
  EXPECT_EQ(dialog.folder_label()->text(), diagnostic_logs_dir());
  const auto boxes = dialog.findChildren<QCheckBox*>();
  ASSERT_EQ(boxes.size(), 7);
  const auto& options = diagnostic_trace_options();
  for (std::size_t i = 0; i < options.size(); ++i) {
    QCheckBox* box = dialog.option_box(std::string(options[i].key));
    ASSERT_NE(box, nullptr);
    // findChildren returns siblings in the order they were created, so comparing pointers pins the
    // order of the switches to the option table.
    EXPECT_EQ(box, boxes[static_cast<int>(i)]);  // table order
    EXPECT_EQ(box->text().toStdString(), options[i].label);
    const bool on = options[i].key == "chart_reload" || options[i].key == "local_meta";
    EXPECT_EQ(box->isChecked(), on) << options[i].key;
  }
  dialog.option_box("chart_reload")->setChecked(false);
  dialog.option_box("auth_public")->setChecked(true);
  const Json settings = dialog.get_settings();
  // All seven keys come back although two known ones were passed in; the unknown key is dropped
  // instead of being carried through.
  EXPECT_EQ(settings.size(), 7u);
  EXPECT_FALSE(settings.contains("foreign"));
  EXPECT_EQ(settings["chart_reload"], false);
  EXPECT_EQ(settings["local_meta"], true);
  EXPECT_EQ(settings["auth_public"], true);
  // "auth_public" would come first in a sorted object, so this also checks that the result keeps
  // its insertion order.
  EXPECT_EQ(settings.begin().key(), "magic_trade");
}

TEST_F(DiagnosisDialogTest, ThemeColoursFollowTheMode) {
  // An empty theme is dark, but an unknown one such as "blue" is light. The chart properties
  // dialog treats "blue" the other way round, so the two rules can't be swapped.
  const struct {
    const char* theme;
    const char* background;
    const char* text;
    const char* border;
  } cases[] = {
      {"", "#0a0d12", "#f5d94f", "rgba(255,213,74,70)"},
      {" DARK ", "#0a0d12", "#f5d94f", "rgba(255,213,74,70)"},
      {"light", "#ffffff", "#111827", "rgba(0,0,0,45)"},
      {"blue", "#ffffff", "#111827", "rgba(0,0,0,45)"},
  };
  for (const auto& c : cases) {
    DiagnosisSettingsDialog dialog(args(c.theme, Json()));
    const QString sheet = dialog.styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("background: %1; color: %2;").arg(c.background, c.text)))
        << c.theme;
    EXPECT_TRUE(sheet.contains(c.border)) << c.theme;
  }
}

TEST_F(DiagnosisDialogTest, FolderButtonsOpenAndClearAtOnce) {
  const QString dir = diagnostic_logs_dir();
  DiagnosisSettingsDialog dialog(args("dark", Json()));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  // Opened after being made; a desktop that cannot open it gets a warning.
  QTest::mouseClick(dialog.open_logs_button(), Qt::LeftButton);
  EXPECT_TRUE(QDir(dir).exists());
  ASSERT_EQ(prompts.opened_folders.size(), 1u);
  EXPECT_EQ(prompts.opened_folders.back(), dir);
  EXPECT_EQ(prompts.count("warning"), 0);
  // The fake now reports that the folder could not be opened, which brings the same button to its
  // warning path.
  prompts.folder_opens = false;
  QTest::mouseClick(dialog.open_logs_button(), Qt::LeftButton);
  ASSERT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(prompts.asked.back().title, "Diagnosis Settings");
  EXPECT_EQ(prompts.asked.back().text, "Could not open logs folder:\n" + dir);

  // No removes nothing and shows nothing more.
  touch(dir + "/TRACE.JSONL");
  touch(dir + "/notes.md");
  // Emptied so that the indexes below count from the first click on Clear.
  prompts.asked.clear();
  prompts.answer_yes = false;
  QTest::mouseClick(dialog.clear_logs_button(), Qt::LeftButton);
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].kind, "question");
  EXPECT_EQ(prompts.asked[0].text, "Clear diagnostic log files in:\n" + dir + "?");
  EXPECT_TRUE(QFile::exists(dir + "/TRACE.JSONL"));

  prompts.answer_yes = true;
  QTest::mouseClick(dialog.clear_logs_button(), Qt::LeftButton);
  // The refused question is entry 0, the accepted one entry 1 and the report entry 2. The count in
  // the report is 1 because "notes.md" is not a log file.
  ASSERT_EQ(prompts.asked.size(), 3u);
  EXPECT_EQ(prompts.asked[2].kind, "information");
  EXPECT_EQ(prompts.asked[2].text, "Removed 1 diagnostic file(s).");
  EXPECT_FALSE(QFile::exists(dir + "/TRACE.JSONL"));
  EXPECT_TRUE(QFile::exists(dir + "/notes.md"));

  // Cancel does not bring them back, and the settings file was never touched.
  dialog.reject();
  EXPECT_FALSE(QFile::exists(dir + "/TRACE.JSONL"));
  // Nothing is saved by the dialog itself along this path, so the settings file does not exist
  // even after the folder has been cleared.
  EXPECT_FALSE(QFile::exists(diagnostic_settings_file()));
}

// The GPU listing runs through a login shell, which reads the profile in
// the test's home folder: there the command is made to hang 3 s.
TEST_F(DiagnosisDialogTest, SystemInfoIsWrittenOffTheGuiThread) {
  QFile profile(QDir::homePath() + "/.bash_profile");
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  // A shell function is found before a program on the PATH, so the test does not depend on a real
  // lspci and its output is known.
  profile.write("lspci() { sleep 3; echo 'VGA held adapter'; }\n");
  // Closing flushes the text to disk, which must happen before the click starts the shell that
  // reads it.
  profile.close();

  DiagnosisSettingsDialog dialog(args("light", Json()));
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  QElapsedTimer took;
  took.start();
  bool disabled = false;
  // The click runs in the first function, and the second stays true until the information prompt
  // appears, with 15 s as the limit. The button's state is read right after the click because it
  // is enabled again once the answer is in.
  const qint64 stall = test::longest_event_loop_stall_ms(
      [&] {
        QTest::mouseClick(dialog.write_info_button(), Qt::LeftButton);
        disabled = !dialog.write_info_button()->isEnabled();
      },
      [&] { return prompts.count("information") == 0; }, 15000);
  EXPECT_TRUE(disabled);
  // Without this lower bound the stall check would prove nothing, since a listing that never hung
  // could not block the loop. It allows 100 ms of slack on the 3 s sleep.
  EXPECT_GE(took.elapsed(), 2900);  // the command really was held
  // Running the command on the GUI thread would show up as a stall of about 3000 ms.
  EXPECT_LT(stall, 500);
  ASSERT_EQ(prompts.count("information"), 1);
  EXPECT_EQ(prompts.asked.back().text, "System info was written to:\n" + diagnostic_system_snapshot_file());
  EXPECT_TRUE(dialog.write_info_button()->isEnabled());

  QFile written(diagnostic_system_snapshot_file());
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  const Json snapshot = parse_json(written.readAll().toStdString()).value_or(Json());
  EXPECT_EQ(snapshot["event"], "diagnostic_system_info");
  // The one echoed line becomes the one GPU entry, with its text taken whole as the name.
  EXPECT_EQ(snapshot["system"]["hardware"]["gpus"], (Json::array({Json{{"name", "VGA held adapter"}}})));
}

// A dialog closed while its snapshot is written: the answer is dropped, nothing breaks.
TEST_F(DiagnosisDialogTest, AClosedDialogDropsTheSnapshotAnswer) {
  QFile profile(QDir::homePath() + "/.bash_profile");
  ASSERT_TRUE(profile.open(QIODevice::WriteOnly));
  profile.write("lspci() { sleep 1; }\n");
  profile.close();
  // Stays null if the dialog never hands over a job, so the check after the block stops the test
  // before a join on nothing.
  std::thread* worker = nullptr;
  // Declared outside the block so that the thread outlives the dialog. It must be joined before it
  // is destroyed, because destroying a joinable std::thread ends the process.
  std::unique_ptr<std::thread> owned;
  {
    DiagnosisSettingsDialogArgs a = args("dark", Json());
    // Replaces the way the job is started, which gives the test a handle to wait on.
    a.launch = [&](std::function<void()> job) {
      owned = std::make_unique<std::thread>(std::move(job));
      worker = owned.get();
    };
    DiagnosisSettingsDialog dialog(std::move(a));
    // The dialog is never shown, so click() is called directly instead of sending a mouse event.
    // The block then ends and destroys the dialog while the command can still be in its one-second
    // sleep.
    dialog.write_info_button()->click();
  }
  ASSERT_NE(worker, nullptr);
  worker->join();
  // The join shows that the job is finished, but an answer it posted would still be waiting in the
  // event queue. Running the loop gives it a chance to arrive before the prompts are counted.
  QTest::qWait(50);
  EXPECT_EQ(prompts.count("information"), 0);
  // Closing the dialog drops the message, not the work: the file is still written.
  EXPECT_TRUE(QFile::exists(diagnostic_system_snapshot_file()));
}

}  // namespace diagnosis_settings_dialog_test
}  // namespace vantrel
