// The journal settings dialog through its controls: the microphone list
// with no input and with two, the record built from the switches and
// lists, the values shown for stored records, the folder chooser, the
// switch labels and the initial size.
#include "ui/journal/journal_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTest>

#include <algorithm>
#include <stdexcept>

#include "core/journal_settings.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/journal/journal_field_definitions_editor.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace journal_settings_dialog_test {

// The first device has blanks around its name and an id that is not readable text; the second has
// no name at all. They cover the trimming, the substitute name and the writing of ids in hex.
std::vector<platform::AudioInputDevice> two_microphones() {
  return {{QStringLiteral("  Desk Mic  "), QByteArray("\x01\xAB", 2)}, {QString(), QByteArray("usb-7")}};
}

QStringList entries(const QComboBox* box) {
  QStringList texts;
  for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
  return texts;
}

class JournalSettingsDialogTest : public test::TempStoreTest {
 protected:
  // The dialog gets the address of the fixture's prompts, which outlive the dialogs that the tests
  // hold as locals. Unless a test passes its own reader, the two devices above are found.
  std::unique_ptr<JournalSettingsDialog> open(const Json& settings,
                                              platform::AudioInputReader microphones = two_microphones) {
    JournalSettingsDialogArgs args;
    args.theme = QStringLiteral("dark");
    args.settings = settings;
    args.prompts = &prompts;
    args.microphones = std::move(microphones);
    return std::make_unique<JournalSettingsDialog>(std::move(args));
  }
  static Json with(std::initializer_list<std::pair<const char*, Json>> members) {
    // Starting from the defaults, the given members are replaced or added, so a test names just
    // the values it is about.
    Json settings = default_journal_settings();
    for (const auto& [key, value] : members) settings[key] = value;
    return settings;
  }
  test::FakePrompts prompts;
};

TEST_F(JournalSettingsDialogTest, WithoutAnInputOnlyNoMicrophoneFoundIsOfferedAndAudioIsOff) {
  const platform::AudioInputReader none = [] { return std::vector<platform::AudioInputDevice>{}; };
  // The return type is spelled out because a body that just throws would be deduced as void, which
  // the reader type does not accept. A failing reader must look the same as one that finds no
  // device.
  const platform::AudioInputReader failing = []() -> std::vector<platform::AudioInputDevice> {
    throw std::runtime_error("no audio service");
  };
  for (const auto& reader : {none, failing}) {
    // The record asks for recording with a stored device, so the switch being off below comes from
    // the lack of an input and not from the settings.
    auto dialog = open(with({{"record_microphone", true}, {"microphone_device_id", "01ab"}}), reader);
    dialog->show();
    EXPECT_EQ(entries(dialog->microphone_box()), QStringList{"No microphone found"});
    EXPECT_FALSE(dialog->microphone_box()->isEnabled());
    EXPECT_FALSE(dialog->microphone_switch()->isEnabled());
    EXPECT_FALSE(dialog->microphone_switch()->isChecked());
    // Its label cannot turn it back on.
    QTest::mouseClick(dialog->switch_label(dialog->microphone_switch()), Qt::LeftButton);
    EXPECT_FALSE(dialog->microphone_switch()->isChecked());
    // The record follows what the controls show: recording is off and the stored "01ab" is not
    // carried over.
    const Json saved = dialog->get_settings();
    EXPECT_EQ(saved["record_microphone"], false);
    EXPECT_EQ(saved["microphone_device_id"], "");
  }
}

TEST_F(JournalSettingsDialogTest, DevicesAreListedByHexIdAndTheStoredChoiceIsSelected) {
  auto dialog = open(default_journal_settings());
  QComboBox* box = dialog->microphone_box();
  // The two fixed entries come first, then the devices in the reader's order. The outer blanks of
  // "  Desk Mic  " are gone, and the nameless device is called "Microphone".
  EXPECT_EQ(entries(box),
            (QStringList{"System default microphone", "No microphone audio", "Desk Mic", "Microphone"}));
  EXPECT_EQ(box->itemData(0).toString(), "");
  // This marker exists within the list alone: with the entry chosen, get_settings() writes an
  // empty id and turns recording off.
  EXPECT_EQ(box->itemData(1).toString(), "__none__");
  // The raw bytes 01 AB are written as lowercase hex, which turns an id of arbitrary bytes into
  // text that a JSON record can hold.
  EXPECT_EQ(box->itemData(2).toString(), "01ab");
  EXPECT_EQ(box->itemData(3).toString(), "7573622d37");
  EXPECT_TRUE(box->isEnabled());
  EXPECT_TRUE(dialog->microphone_switch()->isEnabled());

  struct Case {
    bool record;
    const char* id;
    const char* shown;
  };
  const Case cases[] = {
      {true, "", "System default microphone"},
      {true, "7573622d37", "Microphone"},
      {true, "  01ab ", "Desk Mic"},                    // the record's id is cleaned first
      {true, "deadbeef", "System default microphone"},  // gone device: the first entry
      {false, "01ab", "No microphone audio"},           // recording off wins over the id
  };
  for (const Case& c : cases) {
    auto reopened = open(with({{"record_microphone", c.record}, {"microphone_device_id", c.id}}));
    EXPECT_EQ(reopened->microphone_box()->currentText(), c.shown) << c.id << " " << c.record;
    // The switch shows the stored flag even for "deadbeef": a device that is gone moves the list
    // to the default microphone but does not turn recording off.
    EXPECT_EQ(reopened->microphone_switch()->isChecked(), c.record) << c.id;
  }
}

TEST_F(JournalSettingsDialogTest, AudioIsRecordedOnlyWithTheSwitchOnAndADeviceOrTheDefault) {
  struct Case {
    bool switch_on;
    int entry;
    bool record;
    const char* id;
  };
  // Recording needs the switch on and an entry other than 1, "No microphone audio". In the last
  // case the switch is off, yet the id of the chosen device is still saved.
  const Case cases[] = {
      {true, 0, true, ""},   {true, 1, false, ""},  {true, 2, true, "01ab"},
      {false, 0, false, ""}, {false, 1, false, ""}, {false, 3, false, "7573622d37"},
  };
  for (const Case& c : cases) {
    auto dialog = open(default_journal_settings());
    dialog->microphone_switch()->setChecked(c.switch_on);
    dialog->microphone_box()->setCurrentIndex(c.entry);
    const Json saved = dialog->get_settings();
    // The streamed values name the failing case, as the loop itself sets no trace.
    EXPECT_EQ(saved["record_microphone"], c.record) << c.switch_on << " " << c.entry;
    EXPECT_EQ(saved["microphone_device_id"], c.id) << c.switch_on << " " << c.entry;
  }
}

TEST_F(JournalSettingsDialogTest, StoredValuesShowAsTheUserReadsThem) {
  struct Case {
    const char* quality;
    const char* shown;
  };
  // Stored quality goes by more than one spelling: "ultra", "5" and "Normal" each find their
  // entry, and a word that is not known shows as Low.
  for (const Case& c : {Case{"ultra", "Extra"}, Case{"something", "Low"}, Case{"5", "Extra High"},
                        Case{"Normal", "Medium"}}) {
    auto dialog = open(with({{"video_quality", c.quality}}));
    EXPECT_EQ(dialog->quality_box()->currentText(), c.shown) << c.quality;
  }

  const QString folder = QDir(home_path()).filePath("clips");
  auto dialog = open(with({{"video_post_close_seconds", 0},
                           {"video_quality", "high"},
                           {"video_save_dir", folder.toStdString()},
                           {"trade_counter", 42},
                           {"record_video", true},
                           {"prompt_journal_after_close", true}}));
  // A stored 0 is a real value and must show as "0.0 sec", not be replaced by a default.
  EXPECT_EQ(dialog->post_close_box()->text(), "0.0 sec");
  EXPECT_EQ(dialog->folder_edit()->text(), folder);
  EXPECT_EQ(dialog->folder_edit()->placeholderText(), "Video folder");
  EXPECT_EQ(dialog->counter_box()->value(), 42);
  EXPECT_TRUE(dialog->record_video_switch()->isChecked());
  EXPECT_TRUE(dialog->prompt_switch()->isChecked());
  EXPECT_EQ(dialog->prompt_switch()->toolTip(),
            "Open a required journal dialog whenever a position is fully closed.");
  // Untouched, the record comes back as it went in.
  Json saved = dialog->get_settings();
  EXPECT_EQ(saved["video_post_close_seconds"], 0.0);
  EXPECT_EQ(saved["video_quality"], "high");
  EXPECT_EQ(saved["video_save_dir"], folder.toStdString());
  EXPECT_EQ(saved["trade_counter"], 42);

  // Reset sets the counter box to 1, not back to the 42 it was opened with; the record takes it
  // over in the get_settings() call below.
  QTest::mouseClick(dialog->counter_reset_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->counter_box()->value(), 1);
  // Blank text counts as no folder, so the saved record gets the default videos folder instead of
  // the blanks.
  dialog->folder_edit()->setText(QStringLiteral("   "));
  dialog->post_close_box()->setValue(2.5);
  // The fifth entry is saved under its key "extra_high", not under the label that the list shows.
  dialog->quality_box()->setCurrentIndex(4);
  saved = dialog->get_settings();
  EXPECT_EQ(saved["trade_counter"], 1);
  EXPECT_EQ(saved["video_save_dir"], default_journal_videos_dir());
  EXPECT_EQ(saved["video_post_close_seconds"], 2.5);
  EXPECT_EQ(saved["video_quality"], "extra_high");
}

TEST_F(JournalSettingsDialogTest, BrowseReplacesTheFolderOnlyWhenOneIsChosen) {
  const QString folder = QDir(home_path()).filePath("clips");
  auto dialog = open(with({{"video_save_dir", folder.toStdString()}}));
  // An empty name is the chooser's answer when it is cancelled. The edit must then keep its
  // folder.
  prompts.folder_name.clear();
  QTest::mouseClick(dialog->browse_button(), Qt::LeftButton);
  // The assertion guards the read of asked[0] below, which needs one recorded prompt.
  ASSERT_EQ(prompts.count("folder"), 1);
  EXPECT_EQ(prompts.asked[0].title, "Select Video Folder");
  EXPECT_EQ(dialog->folder_edit()->text(), folder);
  prompts.folder_name = QDir(home_path()).filePath("elsewhere");
  QTest::mouseClick(dialog->browse_button(), Qt::LeftButton);
  EXPECT_EQ(dialog->folder_edit()->text(), prompts.folder_name);
  // The chosen folder reaches the record through the edit, so it is saved without a further step.
  EXPECT_EQ(dialog->get_settings()["video_save_dir"], prompts.folder_name.toStdString());
}

TEST_F(JournalSettingsDialogTest, ASwitchLabelFlipsItsSwitch) {
  auto dialog = open(default_journal_settings());
  dialog->show();
  for (ThemeToggle* toggle :
       {dialog->record_video_switch(), dialog->prompt_switch(), dialog->microphone_switch()}) {
    QLabel* label = dialog->switch_label(toggle);
    // The label is used through its pointer from here on, so the test stops if the switch has
    // none.
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->objectName(), "journalSwitchLabel");
    EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_EQ(toggle->scale(), 0.82);
    EXPECT_FALSE(toggle->show_icons());
    const bool before = toggle->isChecked();
    QTest::mouseClick(label, Qt::LeftButton);
    EXPECT_EQ(toggle->isChecked(), !before) << label->text().toStdString();
    // The right button flips the switch as well, so after the left click before it the state is
    // back at `before`.
    QTest::mouseClick(label, Qt::RightButton);
    EXPECT_EQ(toggle->isChecked(), before) << label->text().toStdString();
  }
  EXPECT_EQ(dialog->switch_label(dialog->record_video_switch())->text(), "Record video for each trade");
}

TEST_F(JournalSettingsDialogTest, OpensAtThreeQuartersOfTheScreenAndNeverBelowItsMinimum) {
  auto dialog = open(default_journal_settings());
  EXPECT_EQ(dialog->windowTitle(), "Journal Settings");
  EXPECT_EQ(dialog->minimumSize(), QSize(940, 700));
  QScreen* screen = QGuiApplication::primaryScreen();
  ASSERT_NE(screen, nullptr);
  // The available area leaves out space reserved by the desktop, such as a taskbar, so the dialog
  // is measured against the room it can really use.
  const QRect area = screen->availableGeometry();
  // A screen area 1920 wide gives 1440. One 1000 wide would give 750, so the minimum of 940
  // applies. Fractions are cut off, as in the expected value here.
  EXPECT_EQ(dialog->width(), std::max(940, static_cast<int>(area.width() * 0.75)));
  EXPECT_EQ(dialog->height(), std::max(700, static_cast<int>(area.height() * 0.75)));
  // The fields come from the record, through the editor.
  auto with_fields =
      open(with({{"fields", Json::array({new_journal_field("Setup"), new_journal_field("Notes")})}}));
  EXPECT_EQ(with_fields->field_editor()->fields().size(), 2u);
}

TEST_F(JournalSettingsDialogTest, ScreenshotsWithThreeFieldsInBothThemes) {
  // The pictures go into the build folder and not into a temporary one, so they are still there to
  // look at after the run.
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  const Json fields =
      Json::array({new_journal_field("Setup"), new_journal_field("Emotion"), new_journal_field("Lesson")});
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    // The arguments are built anew for each theme because they are moved into the dialog below.
    JournalSettingsDialogArgs args;
    args.theme = QString::fromLatin1(mode);
    args.settings = with({{"fields", fields}, {"record_video", true}, {"prompt_journal_after_close", true}});
    args.prompts = &prompts;
    args.microphones = two_microphones;
    JournalSettingsDialog dialog(std::move(args));
    // The pictures are taken at the smallest allowed size, where the layout has the least room.
    dialog.resize(dialog.minimumSize());
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_EQ(dialog.field_editor()->fields().size(), 3u);
    // The wait runs the event loop for 50 ms, so pending layout and paint events are handled
    // before the picture is taken.
    QTest::qWait(50);
    const QString path = out + QStringLiteral("/journal_settings_%1.png").arg(QLatin1String(mode));
    ASSERT_TRUE(dialog.grab().save(path));
    EXPECT_GT(QFileInfo(path).size(), 0);
  }
}

}  // namespace journal_settings_dialog_test
}  // namespace vantrel
