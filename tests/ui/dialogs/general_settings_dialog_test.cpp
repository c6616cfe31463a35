// The "General" window: opened from Setting → General on a real window and
// store, what it shows of the stored values and what Save, Cancel and Reset
// leave in the store; its time-zone list, labels and text rules; its zone
// sources; the alert sound list and preview.
#include "ui/dialogs/general_settings_dialog.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <functional>
#include <stdexcept>

#include "core/clock.h"
#include "core/config.h"
#include "core/general_settings.h"
#include "core/settings.h"
#include "platform/media/alert_sound_player.h"
#include "storage/alert_sounds.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"

namespace vantrel {
namespace general_settings_dialog_test {

namespace gs = general_settings;
namespace gsd = general_settings_dialog;

// 2023-11-14 and 2024-07-03: Paris on winter and on summer time.
constexpr qint64 WINTER_MS = 1'700'000'000'000;
// The label cases alone use this one. The fixture's clock stands at WINTER_MS, so the dialogs in
// these tests show winter offsets, such as London at UTC+00:00.
constexpr qint64 SUMMER_MS = 1'720'000'000'000;

// QFile::open creates no folders, so the parent path is made first. A failed assertion leaves this
// helper, not the calling test. The bytes are flushed when `file` is destroyed on return, before
// the caller reads them back.
void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// Zone sources of a test's own lists, each read when asked; none lists nothing.
class ListedZones : public gsd::ZoneSources {
 public:
  using List = std::function<QStringList()>;
  // A list left out, or given as nullptr, is an empty std::function. Calling one throws
  // std::bad_function_call, so the getters test it first and answer with an empty list. A source
  // that is meant to fail is therefore given as a function that throws.
  explicit ListedZones(List platform = {}, List bundled = {}, List qt = {})
      : platform_(std::move(platform)), bundled_(std::move(bundled)), qt_(std::move(qt)) {}
  QStringList platform() const override { return platform_ ? platform_() : QStringList(); }
  QStringList bundled() const override { return bundled_ ? bundled_() : QStringList(); }
  QStringList qt() const override { return qt_ ? qt_() : QStringList(); }

 private:
  List platform_, bundled_, qt_;
};

// An item without user data gives an empty string and still takes its place, so a position in the
// result equals the row in the box. The blank rows between the groups appear as "" in the expected
// lists.
QStringList zone_ids_of(const QComboBox* box) {
  QStringList ids;
  for (int i = 0; i < box->count(); ++i) ids << box->itemData(i).toString();
  return ids;
}

// The window works on the same store as the test, so a test seeds the store before the dialog
// opens and reads it again afterwards. The menu path goes through make_window() and
// open_general(); checks of handed values go through make_dialog(), which passes no store.
class GeneralSettingsDialogTest : public test::TempStoreTest {
 protected:
  std::unique_ptr<MainWindow> make_window() {
    MainWindow::Options options = MainWindowTestAccess::quiet();
    options.clock = &clock;
    auto window = std::make_unique<MainWindow>(*store, options);
    // New prompts for a new window let restart_questions() count from zero, which the loop over UI
    // scales relies on. open_general() works through this object, so a window has to be made
    // first.
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    return window;
  }
  // Setting → General; `script` works the dialog, whose result answers the run.
  bool open_general(MainWindow& window, const std::function<void(GeneralSettingsDialog&)>& script) {
    // The scripted run happens inside trigger(), so `seen` is settled on return. It stays false if
    // no General dialog came up; the tests assert on it because the checks inside `script` would
    // otherwise be skipped unnoticed.
    bool seen = false;
    prompts->on_exec = [&](QDialog& shown) {
      auto* dialog = qobject_cast<GeneralSettingsDialog*>(&shown);
      // Another kind of dialog is turned away unscripted. The cast gives both returns the type
      // int, which a lambda with a deduced return type requires.
      if (!dialog) return int(QDialog::Rejected);
      seen = true;
      script(*dialog);
      // The result left by the script's click is handed back as the answer of the run, so the
      // calling code goes on as it would after a real modal dialog.
      return dialog->result();
    };
    QAction* entry = window.menus().action(CommandId::GeneralSettings);
    // trigger() does nothing on a disabled action; without this check a disabled entry would show
    // up merely as a dialog that was not seen.
    EXPECT_TRUE(entry->isEnabled());
    entry->trigger();
    return seen;
  }
  // A dialog on its own, with a zone list of the given sources (none: no zone at all).
  std::unique_ptr<GeneralSettingsDialog> make_dialog(const Json& values,
                                                     const gsd::ZoneSources& zones = ListedZones()) {
    // Results are read through the dialog's getters and values(). `zones` may be the default
    // argument, a temporary that ends with the calling statement, so it is there to be read during
    // construction; the clock lives as long as the fixture.
    GeneralSettingsDialogArgs args;
    args.theme = "dark";
    args.values = values;
    args.zones = &zones;
    args.clock = &clock;
    return std::make_unique<GeneralSettingsDialog>(args);
  }
  void store_ui_scale_raw(double factor) {
    // The whole record is loaded, changed in one member and saved again, which keeps the other
    // settings. Going around set_ui_scale_factor() puts a factor such as 0.3, below the slider's
    // 50%, into the record as it is.
    Json record = settings::load_settings();
    record["ui_scale_factor"] = factor;
    ASSERT_TRUE(settings::save_settings(record));
  }
  int restart_questions() const {
    int n = 0;
    // The comparison is a bool, added as 0 or 1. Kind, title and full text must match, so a
    // reworded question is not counted and other prompts do not disturb the number.
    for (const test::AskedPrompt& p : prompts->asked)
      n += p.kind == "question" && p.title == "Display Zoom" &&
           p.text == "Display Zoom will be applied after restart.\n\nRestart Vantrel now?";
    return n;
  }

  ManualClock clock{WINTER_MS};
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(GeneralSettingsDialogTest, TheEntryShowsTheStoredValuesAsItsBoxesHoldThemAndSavesThoseBack) {
  // The seeds meet different limits: 5000 is over the candle box's 2000, 1.234 has one digit more
  // than the pan box shows, EST is not in the zone list and 0.3 lies under the slider's 50.
  ASSERT_TRUE(store->set_state(gs::KEY_CHART_LOAD_CANDLES, "5000"));
  ASSERT_TRUE(store->set_state(gs::KEY_PAN_SPEED_X, "1.234"));
  ASSERT_TRUE(store->set_state(gs::KEY_TIME_ZONE, "EST"));
  store_ui_scale_raw(0.3);
  auto window = make_window();
  const bool seen = open_general(*window, [](GeneralSettingsDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), "General");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.candles_box()->value(), 2000);
    EXPECT_DOUBLE_EQ(dialog.pan_x_box()->value(), 1.23);
    EXPECT_EQ(dialog.pan_x_box()->text(), "1.23");
    EXPECT_EQ(dialog.ui_scale_slider()->value(), 50);
    EXPECT_EQ(dialog.ui_scale_label()->text(), "50%");
    // A zone the list does not carry is shown, not added.
    EXPECT_EQ(dialog.time_zone_box()->currentText(), "EST (UTC-05:00)");
    EXPECT_EQ(dialog.time_zone_box()->findData("EST"), -1);
    // isHidden() tells the widget's own state, so it works on a dialog that was not shown, where
    // isVisible() would be false for its children anyway. The hidden box still holds a value, and
    // Save stores it.
    EXPECT_TRUE(dialog.update_flush_box()->isHidden());
    EXPECT_EQ(dialog.update_flush_box()->value(), gs::DEFAULT_UPDATE_FLUSH_MS);
    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
  });
  ASSERT_TRUE(seen);
  EXPECT_EQ(gs::get_chart_load_candles(*store), 2000);
  EXPECT_DOUBLE_EQ(gs::get_pan_speed_x(*store), 1.23);
  EXPECT_EQ(gs::get_time_zone(*store), "EST");
  EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 0.5);
  // Read as 0.5 and saved as 0.5: nothing moved.
  EXPECT_EQ(restart_questions(), 0);
}

TEST_F(GeneralSettingsDialogTest, OnlyAMovedUiScaleAsksToRestart) {
  // The question depends on where the slider ends, not on whether it was touched. From a stored
  // 1.0, the moves 120 and 100 end at the start and ask nothing, while one step to 101 saves 1.01
  // and asks once.
  struct Case {
    double stored;
    std::vector<int> moves;
    double saved;
    int asked;
  };
  const Case cases[] = {
      {1.26, {}, 1.26, 0},
      {1.0, {126}, 1.26, 1},
      {1.0, {120, 100}, 1.0, 0},
      {1.0, {101}, 1.01, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    // back() on an empty vector is undefined, so -1 marks a case without moves in the trace.
    SCOPED_TRACE(k.moves.empty() ? -1 : k.moves.back());
    // The setter returns the factor it kept; asserting on it makes sure that the case starts from
    // its stated value.
    ASSERT_DOUBLE_EQ(settings::set_ui_scale_factor(Json(k.stored)), k.stored);
    auto window = make_window();
    ASSERT_TRUE(open_general(*window, [&](GeneralSettingsDialog& dialog) {
      for (int position : k.moves) {
        dialog.ui_scale_slider()->setValue(position);
        EXPECT_EQ(dialog.ui_scale_label()->text(), QString::number(position) + "%");
      }
      QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    }));
    EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), k.saved);
    EXPECT_EQ(restart_questions(), k.asked);
  }
}

TEST_F(GeneralSettingsDialogTest, ResetThenCancelStoresNothingAndResetThenSaveStoresEveryDefault) {
  (void)gs::set_chart_load_candles(*store, 50);
  (void)gs::set_chart_default_zoom(*store, 30);
  (void)gs::set_chart_right_margin_bars(*store, 5);
  (void)gs::set_pan_speed_x(*store, 3.0);
  (void)gs::set_pan_speed_y(*store, 2.5);
  (void)gs::set_wheel_zoom_speed(*store, 4.0);
  (void)gs::set_update_flush_ms(*store, 120);
  (void)gs::set_crosshair_sync_fps(*store, 60);
  (void)gs::set_viewstate_save_interval_s(*store, 30.0);
  (void)gs::set_time_zone(*store, "Asia/Tokyo");
  (void)gs::set_alert_sound_id(*store, 4);
  (void)gs::set_magnet_mode(*store, "hard");
  (void)gs::set_magnet_soft_px(*store, 20);
  (void)gs::set_magnet_hard_px(*store, 60);
  (void)settings::set_ui_scale_factor(Json(1.3));
  // These fourteen values are kept in the store. The UI scale is kept in the settings record
  // instead, so it is checked apart from this list.
  const char* keys[] = {
      gs::KEY_CHART_LOAD_CANDLES, gs::KEY_CHART_DEFAULT_ZOOM, gs::KEY_CHART_RIGHT_MARGIN_BARS,
      gs::KEY_PAN_SPEED_X,        gs::KEY_PAN_SPEED_Y,        gs::KEY_WHEEL_ZOOM_SPEED,
      gs::KEY_UPDATE_FLUSH_MS,    gs::KEY_CROSSHAIR_SYNC_FPS, gs::KEY_VIEWSTATE_SAVE_INTERVAL_S,
      gs::KEY_TIME_ZONE,          gs::KEY_ALERT_SOUND_ID,     gs::KEY_MAGNET_MODE,
      gs::KEY_MAGNET_SOFT_PX,     gs::KEY_MAGNET_HARD_PX};
  // Raw texts are compared, so a value rewritten in another spelling would count as a change too.
  // The fallback "missing" makes an absent key stand out.
  const auto stored_texts = [&] {
    std::vector<std::string> texts;
    for (const char* key : keys) texts.push_back(store->get_state(key, "missing"));
    return texts;
  };
  // The snapshot is taken before the window exists, so a write to these keys during the window's
  // start would also fail the comparison after Cancel.
  const std::vector<std::string> before = stored_texts();
  auto window = make_window();

  ASSERT_TRUE(open_general(*window, [](GeneralSettingsDialog& dialog) {
    EXPECT_EQ(dialog.get_time_zone(), "Asia/Tokyo");
    EXPECT_EQ(dialog.get_magnet_mode(), "hard");
    // The faked run does not show the dialog, so it is shown here. Without that, isVisible() could
    // not tell whether Reset had closed it.
    dialog.show();
    QTest::mouseClick(dialog.reset_button(), Qt::LeftButton);
    EXPECT_TRUE(dialog.isVisible());
    // focusWidget() names the child that holds the focus within this window, even if the window
    // itself is not the active one.
    EXPECT_EQ(dialog.focusWidget(), dialog.save_button());
    EXPECT_EQ(dialog.get_time_zone(), "system");
    EXPECT_EQ(dialog.ui_scale_label()->text(), "100%");
    QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
  }));
  EXPECT_EQ(stored_texts(), before);
  EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 1.3);
  EXPECT_EQ(restart_questions(), 0);

  // The second opening uses the same window and prompts. It starts from the old values again, as
  // Cancel stored nothing, and the question count runs on: 0 after Cancel, 1 after Save, because
  // the scale went from 1.3 to 1.0.
  ASSERT_TRUE(open_general(*window, [](GeneralSettingsDialog& dialog) {
    QTest::mouseClick(dialog.reset_button(), Qt::LeftButton);
    QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
  }));
  EXPECT_EQ(gs::get_chart_load_candles(*store), gs::DEFAULT_CHART_LOAD_CANDLES);
  EXPECT_EQ(gs::get_chart_default_zoom(*store), gs::DEFAULT_CHART_DEFAULT_ZOOM);
  EXPECT_EQ(gs::get_chart_right_margin_bars(*store), gs::DEFAULT_CHART_RIGHT_MARGIN_BARS);
  EXPECT_DOUBLE_EQ(gs::get_pan_speed_x(*store), gs::DEFAULT_PAN_SPEED_X);
  EXPECT_DOUBLE_EQ(gs::get_pan_speed_y(*store), gs::DEFAULT_PAN_SPEED_Y);
  EXPECT_DOUBLE_EQ(gs::get_wheel_zoom_speed(*store), gs::DEFAULT_WHEEL_ZOOM_SPEED);
  // The raw text shows what the key itself holds, written form included, where a getter hands back
  // a parsed value. The zone and the magnet mode below are read the same way.
  EXPECT_EQ(store->get_state(gs::KEY_UPDATE_FLUSH_MS, ""), "500");
  EXPECT_EQ(gs::get_crosshair_sync_fps(*store), gs::DEFAULT_CROSSHAIR_SYNC_FPS);
  EXPECT_DOUBLE_EQ(gs::get_viewstate_save_interval_s(*store), gs::DEFAULT_VIEWSTATE_SAVE_INTERVAL_S);
  EXPECT_EQ(store->get_state(gs::KEY_TIME_ZONE, ""), "system");
  EXPECT_EQ(gs::get_alert_sound_id(*store), gs::DEFAULT_ALERT_SOUND_ID);
  EXPECT_EQ(store->get_state(gs::KEY_MAGNET_MODE, ""), "soft");
  EXPECT_EQ(gs::get_magnet_soft_px(*store), gs::DEFAULT_MAGNET_SOFT_PX);
  EXPECT_EQ(gs::get_magnet_hard_px(*store), gs::DEFAULT_MAGNET_HARD_PX);
  EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 1.0);
  EXPECT_EQ(restart_questions(), 1);
}

TEST_F(GeneralSettingsDialogTest, ATypedZoneIsStoredAsTypedCutAtItsOffset) {
  struct Case {
    const char* typed;
    const char* stored;
  };
  auto window = make_window();
  // A typed name need not be a known zone: "Mars/Base" is stored as it stands. The offset in
  // brackets is dropped, and GMT is stored as utc. One window serves these cases, so an opening
  // starts from the zone saved by the case before it.
  for (const Case& k :
       {Case{"Mars/Base", "Mars/Base"}, Case{"Asia/Tehran (UTC+03:30)", "Asia/Tehran"}, Case{"GMT", "utc"}}) {
    SCOPED_TRACE(k.typed);
    ASSERT_TRUE(open_general(*window, [&](GeneralSettingsDialog& dialog) {
      // setText() changes the edit but not the current item, so the right value is stored only if
      // Save reads the text.
      dialog.time_zone_box()->lineEdit()->setText(QString::fromLatin1(k.typed));
      QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    }));
    EXPECT_EQ(store->get_state(gs::KEY_TIME_ZONE, ""), k.stored);
  }
}

TEST_F(GeneralSettingsDialogTest, HandedValuesFallBackToTheirDefaultsAndClampToTheirBoxes) {
  struct Case {
    Json values;
    int candles;
    double pan_x;
    int ui_percent;
    double ui_factor;
    double auto_save;
  };
  // Candles are cut to whole numbers (12.7 gives 12), the save interval is rounded to one decimal
  // (0.26 gives 0.3), and values are held in range: -5 gives 1 candle, 9.0 gives a pan speed of
  // 5.0, 500 gives 120 seconds. The text " 42 " is read as a number, while "12.7" for candles,
  // "abc" and "x" give the default, as do an absent key and a null record.
  const Case cases[] = {
      {Json{{"chart_load_candles", 12.7}, {"pan_speed_x", 9.0}, {"ui_scale_factor", 0.3}}, 12, 5.0, 50, 0.5,
       10.0},
      {Json{{"chart_load_candles", "12.7"}, {"pan_speed_x", "abc"}, {"ui_scale_factor", 1.26}}, 1000, 1.9,
       126, 1.26, 10.0},
      {Json{{"chart_load_candles", " 42 "}, {"ui_scale_factor", "x"}, {"viewstate_save_interval_s", 0.26}},
       42, 1.9, 100, 1.0, 0.3},
      {Json(nullptr), 1000, 1.9, 100, 1.0, 10.0},
      {Json{{"chart_load_candles", -5}, {"ui_scale_factor", 7}, {"viewstate_save_interval_s", 500}}, 1, 1.9,
       150, 1.5, 120.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.values.dump());
    auto dialog = make_dialog(k.values);
    EXPECT_EQ(dialog->get_candles_on_load(), k.candles);
    EXPECT_DOUBLE_EQ(dialog->get_pan_speed_x(), k.pan_x);
    EXPECT_EQ(dialog->ui_scale_slider()->value(), k.ui_percent);
    EXPECT_EQ(dialog->ui_scale_label()->text(), QString::number(k.ui_percent) + "%");
    EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), k.ui_factor);
    EXPECT_DOUBLE_EQ(dialog->get_viewstate_save_interval_s(), k.auto_save);
    // values() hands back the full set of fifteen members however few were passed in, including
    // the flush interval whose box is hidden.
    const Json back = dialog->values();
    EXPECT_EQ(back.size(), 15u);
    EXPECT_EQ(back["chart_load_candles"], k.candles);
    EXPECT_EQ(back["update_flush_ms"], gs::DEFAULT_UPDATE_FLUSH_MS);
    EXPECT_EQ(back["time_zone"], "system");
  }
}

TEST_F(GeneralSettingsDialogTest, TheSoundAndMagnetListsSelectByIdAndTestPlaysTheSelectedSound) {
  struct Case {
    Json sound;
    const char* shown;
    int id;
    Json magnet;
    const char* mode;
  };
  // The unknown id 7 and the unreadable "x" select sound 1, while "3" and 4.0 are taken as whole
  // ids. The magnet mode is trimmed and matched in any letter case, so " HARD " is hard; empty,
  // unknown and null values give soft.
  const Case cases[] = {
      {7, "Sound 1 (Bell)", 1, "hard", "hard"},      {"3", "Sound 3 (Beep)", 3, " HARD ", "hard"},
      {4.0, "Sound 4 (Warning)", 4, "", "soft"},     {"x", "Sound 1 (Bell)", 1, "magnetic", "soft"},
      {5, "Sound 5 (Question)", 5, nullptr, "soft"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sound.dump());
    auto dialog = make_dialog(Json{{"alert_sound_id", k.sound}, {"magnet_mode", k.magnet}});
    EXPECT_EQ(dialog->alert_sound_box()->currentText(), k.shown);
    EXPECT_EQ(dialog->get_alert_sound_id(), k.id);
    EXPECT_EQ(dialog->get_magnet_mode(), k.mode);
  }

  auto dialog = make_dialog(Json{{"alert_sound_id", 1}});
  // Row 2 holds sound 3. Choosing it after opening with sound 1 shows that Test follows the
  // current selection and not the handed id.
  dialog->alert_sound_box()->setCurrentIndex(2);
  const QString played = config::data_dir() + "/sounds/" + alert_sound_file_name(3);
  // The sound file that the click creates is the proof of the preview, so it must not exist
  // beforehand.
  ASSERT_FALSE(QFile::exists(played));
  QTest::mouseClick(dialog->test_button(), Qt::LeftButton);
  EXPECT_TRUE(QFile::exists(played));
  stop_alert_sound();
}

TEST_F(GeneralSettingsDialogTest, TheZoneListHoldsTheFixedItemsThenTheFullListOnce) {
  auto dialog = make_dialog(Json{{"time_zone", "Asia/Tokyo"}}, gsd::default_zone_sources());
  const QComboBox* box = dialog->time_zone_box();
  ASSERT_GT(box->count(), 100);
  EXPECT_TRUE(box->isEditable());
  EXPECT_EQ(box->insertPolicy(), QComboBox::NoInsert);
  EXPECT_EQ(box->maxVisibleItems(), 24);
  const QStringList ids = zone_ids_of(box);
  // Two general items, a blank row, four zones and another blank row fill rows 0 to 7. The full
  // list starts at row 8, hence the mid(8) below.
  EXPECT_EQ(ids.mid(0, 8), (QStringList{"system", "utc", "", "Asia/Tehran", "Asia/Tokyo", "Europe/London",
                                        "America/New_York", ""}));
  EXPECT_EQ(box->itemText(0), "System Local");
  EXPECT_EQ(box->itemText(1), "UTC");
  EXPECT_EQ(box->itemText(3), "Asia/Tehran (UTC+03:30)");
  // Tokyo is one of the fixed items, so the full list has to leave it out.
  EXPECT_EQ(ids.count("Asia/Tokyo"), 1);
  EXPECT_EQ(box->currentText(), "Asia/Tokyo (UTC+09:00)");
  QStringList full = ids.mid(8);
  QStringList sorted = full;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(full, sorted);
  EXPECT_TRUE(full.contains("Europe/Paris"));
}

TEST_F(GeneralSettingsDialogTest, TheZoneIsReadFromTheEditTextThenTheCurrentItem) {
  struct Case {
    const char* text;
    const char* current;  // the item made current first
    const char* zone;
  };
  // The text wins over the current item unless it is blank: "   " with Asia/Tokyo current gives
  // Asia/Tokyo. Europe/Paris is not in this dialog's list, so its id can come from the text alone.
  const Case cases[] = {
      {"Europe/Paris (UTC+01:00)", "system", "Europe/Paris"},
      {"gmt", "system", "utc"},
      {"GMT", "system", "utc"},
      {"z", "system", "utc"},
      {"Z", "system", "utc"},
      {"System Local", "utc", "system"},
      {"local", "utc", "system"},
      {"DEFAULT", "utc", "system"},
      {"", "utc", "utc"},
      {"   ", "Asia/Tokyo", "Asia/Tokyo"},
      {"Mars/Base", "system", "Mars/Base"},
  };
  auto dialog = make_dialog(Json::object());
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text);
    QComboBox* box = dialog->time_zone_box();
    // The order matters: setCurrentIndex() writes the item's text into the edit, so the text of
    // the case is set after it. The items named in `current` are fixed ones, present without a
    // zone source.
    box->setCurrentIndex(box->findData(QString::fromLatin1(k.current)));
    box->lineEdit()->setText(QString::fromLatin1(k.text));
    EXPECT_EQ(dialog->get_time_zone(), k.zone);
  }
}

TEST(GeneralSettingsZoneTexts, IdsLabelsAndOffsets) {
  struct IdCase {
    const char* text;
    const char* id;
  };
  // The offset in brackets and outer blanks are removed, and the aliases match in any letter case.
  // Blank text gives an empty id, not an alias, which is the case where the dialog turns to its
  // current item.
  for (const IdCase& k :
       {IdCase{"Europe/Paris (UTC+01:00)", "Europe/Paris"}, IdCase{" Mars/Base ", "Mars/Base"},
        IdCase{"EST (UTC-05:00)", "EST"}, IdCase{"gMt", "utc"}, IdCase{"Z", "utc"},
        IdCase{"system local", "system"}, IdCase{"Default", "system"}, IdCase{"  ", ""}}) {
    EXPECT_EQ(gsd::_zone_id_from_text(k.text), k.id) << k.text;
  }

  struct OffsetCase {
    long long seconds;
    const char* text;
  };
  // 12'600 seconds are 3 h 30 min. Leftover seconds are dropped, so 3'599 gives 00:59. The sign is
  // kept apart from the digits: -20'700 is minus 5 h 45 min, where a floored division would give
  // -06 for the hours.
  for (const OffsetCase& k :
       {OffsetCase{12'600, "UTC+03:30"}, OffsetCase{-18'000, "UTC-05:00"}, OffsetCase{0, "UTC+00:00"},
        OffsetCase{3'599, "UTC+00:59"}, OffsetCase{-20'700, "UTC-05:45"}, OffsetCase{50'400, "UTC+14:00"}}) {
    EXPECT_EQ(gsd::_format_utc_offset(k.seconds), k.text) << k.seconds;
  }

  struct LabelCase {
    const char* id;
    qint64 now_ms;
    const char* label;
  };
  // The moment decides the offset: Paris moves from +01:00 to +02:00, while EST stays at -05:00 in
  // July. An id that names no zone comes back unchanged and without an offset, text that looks
  // like a path included.
  for (const LabelCase& k :
       {LabelCase{"Europe/Paris", WINTER_MS, "Europe/Paris (UTC+01:00)"},
        LabelCase{"Europe/Paris", SUMMER_MS, "Europe/Paris (UTC+02:00)"},
        LabelCase{"EST", SUMMER_MS, "EST (UTC-05:00)"}, LabelCase{"Mars/Base", WINTER_MS, "Mars/Base"},
        LabelCase{"../../etc/passwd", WINTER_MS, "../../etc/passwd"},
        LabelCase{"LOCAL", WINTER_MS, "System Local"}, LabelCase{"z", WINTER_MS, "UTC"},
        LabelCase{"", WINTER_MS, ""}}) {
    EXPECT_EQ(gsd::_zone_display_label(k.id, k.now_ms), k.label) << k.id;
  }
}

TEST(GeneralSettingsZoneSources, TheFirstSourceWithAnIdServesTrimmedAndWithoutRepeats) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString bundled_file = dir.path() + "/iana_timezones.txt";
  write_file(
      bundled_file,
      "# zones\n\n Europe/Paris \nEST\nAmerica/New_York\n#Asia/Hidden\r\nAfrica/Abidjan\r\nEurope/Paris\n"
      "\xc3\x89tat/Zone\n");
  // Lines are trimmed, and blank lines, # lines and names without a slash, such as EST, are
  // dropped. The result is sorted with É after the ASCII letters. The repeated Europe/Paris stays
  // at this stage; _get_all_iana_timezones() removes it.
  const QStringList bundled = gsd::_load_bundled_iana_timezones(bundled_file);
  EXPECT_EQ(bundled, (QStringList{"Africa/Abidjan", "America/New_York", "Europe/Paris", "Europe/Paris",
                                  QString::fromUtf8("\xc3\x89tat/Zone")}));
  EXPECT_TRUE(gsd::_load_bundled_iana_timezones(dir.path() + "/missing.txt").isEmpty());

  const auto from_file = [&] { return gsd::_load_bundled_iana_timezones(bundled_file); };
  const auto never = [] { return QStringList{"Never/Used"}; };
  const auto nothing = [] { return QStringList(); };
  // The return type is spelled out because a body that just throws would be deduced as void, which
  // does not fit the list type.
  const auto failing = []() -> QStringList { throw std::runtime_error("zone folder unreadable"); };
  const QStringList expected{"Africa/Abidjan", "America/New_York", "Europe/Paris",
                             QString::fromUtf8("\xc3\x89tat/Zone")};
  // The sources are tried in the order platform, bundled, qt. An empty one and a throwing one both
  // pass the turn on, and "Never/Used" would show up here if the ids of the source after the
  // serving one were taken or added.
  EXPECT_EQ(gsd::_get_all_iana_timezones(ListedZones(nothing, from_file, never)), expected);
  EXPECT_EQ(gsd::_get_all_iana_timezones(ListedZones(failing, from_file, never)), expected);
  EXPECT_EQ(gsd::_get_all_iana_timezones(ListedZones(nullptr, nothing, never)), QStringList{"Never/Used"});
  EXPECT_EQ(gsd::_get_all_iana_timezones(ListedZones([] { return QStringList{" A/B ", "", "A/B", "C/D"}; },
                                                     never, never)),
            (QStringList{"A/B", "C/D"}));
  EXPECT_TRUE(gsd::_get_all_iana_timezones(ListedZones()).isEmpty());

  // The shipped list is found where the other assets are.
  const QStringList shipped = gsd::default_zone_sources().bundled();
  EXPECT_GT(shipped.size(), 300);
  EXPECT_TRUE(shipped.contains("Asia/Tehran"));
  EXPECT_TRUE(std::is_sorted(shipped.begin(), shipped.end()));
}

TEST(GeneralSettingsZoneSources, ThePlatformListIsItsAreaZoneFilesOutsideRightAndPosix) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The content starts with the TZif mark that compiled zone files carry; notes.tab below lacks
  // it.
  const QByteArray zone = QByteArray("TZif2") + QByteArray(40, '\0');
  write_file(dir.path() + "/Zeta/A", zone);
  write_file(dir.path() + "/Area/One", zone);
  write_file(dir.path() + "/Area/Deep/Two", zone);
  write_file(dir.path() + "/Area/notes.tab", "# not a zone\n");
  write_file(dir.path() + "/right/Area/One", zone);
  write_file(dir.path() + "/posix/Area/One", zone);
  write_file(dir.path() + "/Single", zone);
  // An id is the path below the root, and the list is sorted: Zeta/A was written first and comes
  // last. Deeper folders count, while right, posix and a file lying directly in the root, such as
  // Single, are left out. A root that does not exist adds nothing.
  EXPECT_EQ(gsd::platform_zone_ids({dir.path(), dir.path() + "/missing"}),
            (QStringList{"Area/Deep/Two", "Area/One", "Zeta/A"}));
}

TEST_F(GeneralSettingsDialogTest, WithoutAnyZoneSourceTheListHoldsTheSixFixedItems) {
  auto dialog = make_dialog(Json{{"time_zone", "Europe/London"}});
  const QComboBox* box = dialog->time_zone_box();
  // Six items and one blank row make seven entries. The second blank row, which parts the fixed
  // items from the full list, is absent when that list is empty.
  EXPECT_EQ(zone_ids_of(box), (QStringList{"system", "utc", "", "Asia/Tehran", "Asia/Tokyo", "Europe/London",
                                           "America/New_York"}));
  EXPECT_EQ(box->currentText(), "Europe/London (UTC+00:00)");
  EXPECT_EQ(dialog->get_time_zone(), "Europe/London");
}

}  // namespace general_settings_dialog_test
}  // namespace vantrel
