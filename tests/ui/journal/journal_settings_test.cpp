// The journal settings dialog run by the window's own journal dialogs from
// the Journal menu, on a real store in an edition with the journal: the
// accept rule, the microphone choices stored and shown again, the values
// a save stores, and the deleted fields' values removed only by Save.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStatusBar>
#include <QTableWidget>

#include <functional>

#include "core/journal_settings.h"
#include "storage/sqlite_store.h"
#include "support/journal_edition.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/common/command_table.h"
#include "ui/journal/journal_dialogs.h"
#include "ui/journal/journal_feature.h"
#include "ui/journal/journal_field_definitions_editor.h"
#include "ui/journal/journal_settings_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace journal_settings_test {

using Drive = std::function<void(JournalSettingsDialog&)>;

std::vector<platform::AudioInputDevice> two_microphones() {
  return {{QStringLiteral("Desk Mic"), QByteArray("desk")},
          {QStringLiteral("Headset"), QByteArray("\x0f\xf0", 2)}};
}

class JournalSettingsWindowTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(test::use_journal_edition(home_path()));
  }
  void TearDown() override {
    window.reset();
    test::leave_journal_edition();
    test::TempStoreTest::TearDown();
  }
  // The window over what the store holds now, with the microphones given.
  void open_window(platform::AudioInputReader microphones = two_microphones) {
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    auto* installed = dynamic_cast<JournalDialogs*>(&window->journal().dialogs());
    ASSERT_NE(installed, nullptr);
    installed->set_audio_inputs(std::move(microphones));
  }
  // Opens the dialog from its menu entry; `drive` acts on it and its last
  // word (Save or Cancel) is the answer.
  void run(const Drive& drive) {
    prompts->on_exec = [drive](QDialog& shown) {
      auto& dialog = dynamic_cast<JournalSettingsDialog&>(shown);
      drive(dialog);
      return dialog.result();
    };
    QAction* entry = window->menus().action(CommandId::JournalSettings);
    ASSERT_TRUE(entry->isEnabled());
    entry->trigger();
  }
  Json stored_settings() {
    return parse_json(store->get_state(STATE_KEY_JOURNAL_SETTINGS, "")).value_or(Json());
  }
  Json stored_entries() {
    return parse_json(store->get_state(STATE_KEY_JOURNAL_ENTRIES, ""))
        .value_or(Json())
        .value("entries", Json());
  }
  void store_settings(const Json& settings) {
    ASSERT_TRUE(store->set_state(STATE_KEY_JOURNAL_SETTINGS, settings.dump()));
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(JournalSettingsWindowTest, TheMenuEntryOpensTheDialogOverTheWindow) {
  open_window();
  QAction* entry = window->menus().action(CommandId::JournalSettings);
  EXPECT_TRUE(entry->isEnabled());
  EXPECT_NE(entry->toolTip(), QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  QMenu* journal = nullptr;
  for (QAction* menu : window->menuBar()->actions())
    if (menu->text() == "Journal") journal = menu->menu();
  ASSERT_NE(journal, nullptr);
  EXPECT_TRUE(journal->actions().contains(entry));
  QWidget* parent = nullptr;
  run([&](JournalSettingsDialog& dialog) {
    parent = dialog.parentWidget();
    dialog.cancel_button()->click();
  });
  EXPECT_EQ(parent, window.get());
  EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(JournalSettingsWindowTest, ARequiredJournalNeedsAFieldBeforeItSaves) {
  open_window();
  bool stayed_open = false;
  run([&](JournalSettingsDialog& dialog) {
    dialog.prompt_switch()->setChecked(true);
    dialog.save_button()->click();
    stayed_open = dialog.result() != QDialog::Accepted;
    // The user adds a field and saves again.
    dialog.field_editor()->add_button()->click();
    dialog.save_button()->click();
  });
  EXPECT_TRUE(stayed_open);
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked[0].title, "Journal Settings");
  EXPECT_EQ(prompts->asked[0].text,
            "Add at least one journal field before requiring a journal entry after close.");
  const Json stored = stored_settings();
  EXPECT_EQ(stored["prompt_journal_after_close"], true);
  ASSERT_EQ(stored["fields"].size(), 1u);
  EXPECT_EQ(stored["fields"][0]["label"], "New Field");
  EXPECT_EQ(window->statusBar()->currentMessage(), "Journal settings saved.");
  EXPECT_EQ(window->journal()._journal_settings_current()["fields"], stored["fields"]);
}

TEST_F(JournalSettingsWindowTest, WithoutAnInputTheMicrophoneIsStoredOff) {
  Json settings = default_journal_settings();
  settings["record_microphone"] = true;
  settings["microphone_device_id"] = "6465736b";
  store_settings(settings);
  open_window([] { return std::vector<platform::AudioInputDevice>{}; });
  QStringList shown;
  bool list_enabled = true, switch_enabled = true;
  run([&](JournalSettingsDialog& dialog) {
    for (int i = 0; i < dialog.microphone_box()->count(); ++i) shown << dialog.microphone_box()->itemText(i);
    list_enabled = dialog.microphone_box()->isEnabled();
    switch_enabled = dialog.microphone_switch()->isEnabled();
    dialog.save_button()->click();
  });
  EXPECT_EQ(shown, QStringList{"No microphone found"});
  EXPECT_FALSE(list_enabled);
  EXPECT_FALSE(switch_enabled);
  EXPECT_EQ(stored_settings()["record_microphone"], false);
  EXPECT_EQ(stored_settings()["microphone_device_id"], "");
}

TEST_F(JournalSettingsWindowTest, MicrophoneChoicesAreStoredAndShownAgain) {
  open_window();
  struct Case {
    bool switch_on;
    const char* entry;
    bool stored_record;
    const char* stored_id;
    const char* reopened_entry;
  };
  const Case cases[] = {
      {true, "No microphone audio", false, "", "No microphone audio"},
      {false, "Headset", false, "0ff0", "No microphone audio"},
      {true, "Headset", true, "0ff0", "Headset"},
      {true, "System default microphone", true, "", "System default microphone"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.entry) + (c.switch_on ? " on" : " off");
    run([&](JournalSettingsDialog& dialog) {
      dialog.microphone_switch()->setChecked(c.switch_on);
      dialog.microphone_box()->setCurrentIndex(dialog.microphone_box()->findText(c.entry));
      dialog.save_button()->click();
    });
    EXPECT_EQ(stored_settings()["record_microphone"], c.stored_record) << label;
    EXPECT_EQ(stored_settings()["microphone_device_id"], c.stored_id) << label;
    QString reopened;
    bool switch_on = !c.stored_record;
    run([&](JournalSettingsDialog& dialog) {
      reopened = dialog.microphone_box()->currentText();
      switch_on = dialog.microphone_switch()->isChecked();
      dialog.cancel_button()->click();
    });
    EXPECT_EQ(reopened, c.reopened_entry) << label;
    EXPECT_EQ(switch_on, c.stored_record) << label;
  }
}

TEST_F(JournalSettingsWindowTest, StoredValuesShowAndComeBackThroughSave) {
  // Written as an older or hand-edited copy would hold them.
  store_settings(Json{{"video_quality", "ultra"},
                      {"video_post_close_seconds", 0},
                      {"trade_counter", 42},
                      {"video_save_dir", QDir(home_path()).filePath("clips").toStdString()}});
  open_window();
  QString quality, seconds;
  int counter_after_reset = 0;
  Json stored_meanwhile;
  run([&](JournalSettingsDialog& dialog) {
    quality = dialog.quality_box()->currentText();
    seconds = dialog.post_close_box()->text();
    dialog.counter_reset_button()->click();
    counter_after_reset = dialog.counter_box()->value();
    stored_meanwhile = stored_settings();
    dialog.folder_edit()->clear();
    dialog.save_button()->click();
  });
  EXPECT_EQ(quality, "Extra");
  EXPECT_EQ(seconds, "0.0 sec");
  EXPECT_EQ(counter_after_reset, 1);
  EXPECT_EQ(stored_meanwhile["trade_counter"], 42);
  Json stored = stored_settings();
  EXPECT_EQ(stored["video_quality"], "extra");
  EXPECT_EQ(stored["video_post_close_seconds"], 0.0);
  EXPECT_EQ(stored["trade_counter"], 1);
  EXPECT_EQ(stored["video_save_dir"], default_journal_videos_dir());
  EXPECT_TRUE(QDir(QString::fromStdString(default_journal_videos_dir())).exists());

  store_settings(Json{{"video_quality", "cinematic"}});
  window->journal().set_feature_flags(true, false);
  run([&](JournalSettingsDialog& dialog) {
    quality = dialog.quality_box()->currentText();
    dialog.cancel_button()->click();
  });
  EXPECT_EQ(quality, "Low");
}

TEST_F(JournalSettingsWindowTest, ADeletedFieldLosesItsValuesOnlyOnSave) {
  Json settings = default_journal_settings();
  settings["fields"] = Json::array({{{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}},
                                    {{"id", "mood"}, {"label", "Mood"}, {"type", "line_text"}}});
  store_settings(settings);
  ASSERT_TRUE(store->set_state(
      STATE_KEY_JOURNAL_ENTRIES,
      Json{{"entries",
            {{"101", make_journal_entry(Json("101"), Json{{"setup", "breakout"}, {"mood", "calm"}})}}}}
          .dump()));
  open_window();
  prompts->answer_yes = true;
  const auto delete_setup = [](JournalSettingsDialog& dialog) {
    dialog.field_editor()->table()->selectRow(0);
    dialog.field_editor()->delete_button()->click();
  };

  run([&](JournalSettingsDialog& dialog) {
    delete_setup(dialog);
    dialog.cancel_button()->click();
  });
  // The field had data, so the user was asked first.
  EXPECT_EQ(prompts->count("question"), 1);
  EXPECT_EQ(stored_settings()["fields"].size(), 2u);
  EXPECT_EQ(stored_entries()["101"]["values"], (Json{{"setup", "breakout"}, {"mood", "calm"}}));

  run([&](JournalSettingsDialog& dialog) {
    delete_setup(dialog);
    dialog.save_button()->click();
  });
  ASSERT_EQ(stored_settings()["fields"].size(), 1u);
  EXPECT_EQ(stored_settings()["fields"][0]["id"], "mood");
  EXPECT_EQ(stored_entries()["101"]["values"], (Json{{"mood", "calm"}}));
  EXPECT_EQ(window->journal()._journal_entries_current()["101"]["values"], (Json{{"mood", "calm"}}));
  EXPECT_EQ(window->statusBar()->currentMessage(), "Journal settings saved.");
}

}  // namespace journal_settings_test
}  // namespace vantrel
