// The display settings dialog through its widgets: where the sliders open,
// what a preset, a drag, a key step and Reset report to the preview, and the
// saved presets' combo with Load, Save Current and Delete.
#include "ui/dialogs/display_settings_dialog_impl.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <memory>
#include <stdexcept>
#include <vector>

#include "core/display_settings.h"

namespace vantrel {
namespace display_settings_dialog_test {

namespace ds = display_settings;

// Records what the dialog reports through its two callbacks, in order. The callbacks capture the
// fixture, which is fine as long as each dialog is a local of the test body and so dies first.
class DisplayDialogTest : public ::testing::Test {
 protected:
  // Returns a dialog already on screen, since the tests send it real mouse and key events. The
  // exposure check is an EXPECT because ASSERT can't be used in a function that returns a value.
  std::unique_ptr<DisplaySettingsDialogImpl> open(const Json& settings, double ui_scale = 1.0,
                                                  const Json& presets = Json::array()) {
    DisplaySettingsDialogArgs args;
    args.theme = "dark";
    args.settings = settings;
    args.ui_scale_factor = ui_scale;
    args.custom_presets = presets;
    args.preview = [this](const Json& s) { previews.push_back(s); };
    args.presets_changed = [this](const Json& p) { preset_lists.push_back(p); };
    auto dialog = std::make_unique<DisplaySettingsDialogImpl>(args);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  // Each preset holds a single scale and no UI scale, which the loading test relies on. The first
  // gets topBarScale 0.5, the second 0.6, and so on.
  static Json presets_named(std::initializer_list<const char*> names) {
    Json list = Json::array();
    double scale = 0.5;
    for (const char* name : names) {
      list.push_back(Json{{"name", name}, {"settings", {{"topBarScale", scale}}}});
      scale += 0.1;
    }
    return list;
  }
  // The name goes in as given, blanks included, so trimming and cutting are left to the dialog.
  static void save_as(DisplaySettingsDialogImpl& dialog, const QString& name) {
    dialog.name_field()->setText(name);
    QTest::mouseClick(dialog.save_current_button(), Qt::LeftButton);
  }

  // Grows with each report from any dialog opened by the fixture; tests clear it before the step
  // they want to count.
  std::vector<Json> previews;
  std::vector<Json> preset_lists;
};

TEST_F(DisplayDialogTest, OpensOnTheNormalisedValuesAndHandsThemBack) {
  // One value for each way of normalising: 2.0 is cut to the maximum of 1.4, 0.854 rounds to 85%,
  // and a text instead of a number becomes 100%.
  auto dialog = open(Json{{"topBarScale", 2.0}, {"dockTabsScale", 0.854}, {"axisTagsScale", "big"}}, 1.26);
  EXPECT_EQ(dialog->windowTitle(), "Display Settings");
  EXPECT_EQ(dialog->slider("topBarScale")->value(), 140);
  EXPECT_EQ(dialog->value_label("topBarScale")->text(), "140%");
  EXPECT_EQ(dialog->slider("dockTabsScale")->value(), 85);
  EXPECT_EQ(dialog->slider("axisTagsScale")->value(), 100);
  EXPECT_EQ(dialog->slider(ds::PRESET_UI_SCALE_KEY)->value(), 126);
  // The maximum belongs to the key: 140 for the top bar, 150 for the chart header.
  EXPECT_EQ(dialog->slider("topBarScale")->maximum(), 140);
  EXPECT_EQ(dialog->slider("chartHeaderScale")->maximum(), 150);
  EXPECT_EQ(dialog->slider(ds::PRESET_UI_SCALE_KEY)->minimum(), 50);
  // With tracking off, Qt holds back valueChanged until the handle is released. The single preview
  // per drag depends on this.
  EXPECT_FALSE(dialog->slider("topBarScale")->hasTracking());
  EXPECT_DOUBLE_EQ(dialog->get_settings()["topBarScale"].get<double>(), 1.4);
  // Three keys went in and 14 come back, so the missing ones are filled in.
  EXPECT_EQ(dialog->get_settings().size(), 14u);
  EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), 1.26);
  // Opening previews nothing; Save is what Enter presses.
  EXPECT_TRUE(previews.empty());
  EXPECT_TRUE(dialog->save_button()->isDefault());
  // Buttons in a QDialog are autoDefault unless told otherwise, and one that has the focus would
  // then take Enter from Save.
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(dialog->preset_button(i)->autoDefault());
  for (QPushButton* b : {dialog->load_button(), dialog->save_current_button(), dialog->delete_button()})
    EXPECT_FALSE(b->autoDefault());
  EXPECT_EQ(display_percent_text(0.85), "85%");
  // A value that is not a number is shown as 100% and not as a meaningless figure.
  EXPECT_EQ(display_percent_text(std::nan("")), "100%");
}

TEST_F(DisplayDialogTest, BuiltInPresetsSetEverySliderWithOnePreview) {
  auto dialog = open(Json::object());
  struct Case {
    int index;
    int detail;
    int ui;
  };
  // Each case gives a preset's index, the percentage it sets on every detail slider, and its UI
  // scale. Preset 2, for example, puts the sliders at 38, previews 0.38 for each key and sets the
  // UI scale to 95.
  for (const Case& k : {Case{0, 30, 85}, Case{2, 38, 95}, Case{4, 75, 110}}) {
    previews.clear();
    QTest::mouseClick(dialog->preset_button(k.index), Qt::LeftButton);
    // A preset moves many sliders, but the preview must run once, with all of them already in
    // place.
    ASSERT_EQ(previews.size(), 1u) << k.index;
    for (const auto& key : ds::DISPLAY_SCALE_KEYS) {
      EXPECT_EQ(dialog->slider(key.key)->value(), k.detail) << key.key;
      EXPECT_DOUBLE_EQ(previews[0][key.key].get<double>(), k.detail / 100.0) << key.key;
    }
    EXPECT_EQ(dialog->slider(ds::PRESET_UI_SCALE_KEY)->value(), k.ui);
    EXPECT_EQ(dialog->value_label(ds::PRESET_UI_SCALE_KEY)->text(), QString::number(k.ui) + "%");
    // The UI scale is never previewed.
    EXPECT_FALSE(previews[0].contains(ds::PRESET_UI_SCALE_KEY));
    EXPECT_EQ(dialog->status_label()->text(), QString("Applied: ") + DISPLAY_PRESETS[k.index].name);
  }
  // Left from the last case of the loop, preset 4 with its 110%.
  EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), 1.1);

  previews.clear();
  QTest::mouseClick(dialog->reset_button(), Qt::LeftButton);
  ASSERT_EQ(previews.size(), 1u);
  // Compared as a whole object, so Reset must preview the complete defaults and not just the keys
  // that changed.
  EXPECT_EQ(previews[0], ds::default_display_settings());
  EXPECT_EQ(dialog->slider(ds::PRESET_UI_SCALE_KEY)->value(), 100);
  EXPECT_EQ(dialog->status_label()->text(), "Reset to defaults");
}

TEST_F(DisplayDialogTest, ADragReportsOnceOnReleaseAndKeysAtOnce) {
  auto dialog = open(Json::object());
  QSlider* slider = dialog->slider("chartToolsScale");
  // QSlider's own initStyleOption is protected, so the option is filled in by hand; the style
  // needs the range and position to tell where the handle is.
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QPoint start = handle.center();
  // The press has to land on the handle. On the groove it could move the slider by a page or a
  // jump instead of starting a drag.
  QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, start);
  for (int dx = 10; dx <= 80; dx += 10) QTest::mouseMove(slider, start + QPoint(dx, 0));
  EXPECT_TRUE(previews.empty());
  QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, start + QPoint(80, 0));
  ASSERT_EQ(previews.size(), 1u);
  // How many steps 80 pixels make depends on the style and the slider's width, so the test asks
  // for a rise and then compares the preview with the slider's own value.
  EXPECT_GT(slider->value(), 100);
  EXPECT_DOUBLE_EQ(previews[0]["chartToolsScale"].get<double>(), slider->value() / 100.0);
  EXPECT_EQ(dialog->status_label()->text(), "Custom values");

  previews.clear();
  slider->setFocus();
  // A key press has no release to wait for, so each of the two keys gives a preview of its own.
  QTest::keyClick(slider, Qt::Key_Right);
  QTest::keyClick(slider, Qt::Key_PageDown);
  ASSERT_EQ(previews.size(), 2u);
  // The UI scale's slider moves the scale, and previews the unchanged settings.
  QSlider* ui = dialog->slider(ds::PRESET_UI_SCALE_KEY);
  ui->setFocus();
  QTest::keyClick(ui, Qt::Key_Right);
  ASSERT_EQ(previews.size(), 3u);
  EXPECT_EQ(previews[2], previews[1]);
  // One key step is one percent, from 1.0 to 1.01.
  EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), 1.01);
  EXPECT_EQ(dialog->value_label(ds::PRESET_UI_SCALE_KEY)->text(), "101%");
}

TEST_F(DisplayDialogTest, SavedPresetsReplaceByFoldedNameCutAndLoad) {
  auto dialog = open(Json{{"topBarScale", 0.8}}, 1.2, presets_named({"Desk", "Οδός"}));
  QComboBox* combo = dialog->presets_combo();
  ASSERT_EQ(combo->count(), 2);
  // The first preset is selected on opening and its name is put in the field.
  EXPECT_EQ(dialog->name_field()->text(), "Desk");
  EXPECT_TRUE(dialog->load_button()->isEnabled());

  // Only the case differs: replaced in place, under the name as typed.
  save_as(*dialog, "  DESK ");
  ASSERT_EQ(preset_lists.size(), 1u);
  Json list = preset_lists.back();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["name"], "DESK");
  // What is saved is the sliders' present state, 0.8, and not the 0.5 the replaced preset held.
  // The UI scale is stored beside the detail scales under its own key.
  EXPECT_DOUBLE_EQ(list[0]["settings"]["topBarScale"].get<double>(), 0.8);
  EXPECT_DOUBLE_EQ(list[0]["settings"][ds::PRESET_UI_SCALE_KEY].get<double>(), 1.2);
  EXPECT_EQ(combo->currentText(), "DESK");
  EXPECT_EQ(dialog->status_label()->text(), "Saved: DESK");
  // Case folding, not lower case: a final sigma is the same letter.
  save_as(*dialog, QString::fromUtf8("ΟΔΌΣ"));
  EXPECT_EQ(preset_lists.back().size(), 2u);
  EXPECT_EQ(preset_lists.back()[1]["name"], "ΟΔΌΣ");

  // Sixty characters are saved under their first forty-eight.
  const QString long_name = QString(60, QChar(0x00e9));
  save_as(*dialog, long_name);
  list = preset_lists.back();
  ASSERT_EQ(list.size(), 3u);
  // The limit counts characters, not bytes: this letter takes two bytes in UTF-8, so a cut at 48
  // bytes would keep 24 of them.
  EXPECT_EQ(QString::fromStdString(list[2]["name"].get<std::string>()), long_name.left(48));
  EXPECT_EQ(combo->currentText(), long_name.left(48));

  // An empty name asks for one.
  const std::size_t saves = preset_lists.size();
  // The name is trimmed before it is tested, so blanks count as empty, and the list is not
  // reported again.
  save_as(*dialog, "   ");
  EXPECT_EQ(dialog->status_label()->text(), "Enter a preset name first");
  EXPECT_EQ(preset_lists.size(), saves);

  // Choosing and loading a preset without a UI scale leaves the UI scale alone.
  Json plain = presets_named({"Plain"});
  auto other = open(Json::object(), 0.9, plain);
  // Both dialogs report into the same vectors, so earlier entries have to go before the load is
  // counted.
  previews.clear();
  QTest::mouseClick(other->load_button(), Qt::LeftButton);
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(other->slider("topBarScale")->value(), 50);
  // A scale the preset does not mention goes to its default of 100%, unlike the UI scale, which
  // keeps its 90%.
  EXPECT_EQ(other->slider("dockTabsScale")->value(), 100);
  EXPECT_EQ(other->slider(ds::PRESET_UI_SCALE_KEY)->value(), 90);
  EXPECT_EQ(other->status_label()->text(), "Loaded: Plain");

  dialog->slider(ds::PRESET_UI_SCALE_KEY)->setValue(90);
  EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), 0.9);
  // The combo still stands on the long name at index 2, so this is a real change of selection. It
  // fills in the name and status but applies nothing; the 0.9 set above goes back to the saved 1.2
  // with the click on Load.
  combo->setCurrentIndex(0);
  EXPECT_EQ(dialog->name_field()->text(), "DESK");
  EXPECT_EQ(dialog->status_label()->text(), "Selected: DESK");
  QTest::mouseClick(dialog->load_button(), Qt::LeftButton);
  EXPECT_DOUBLE_EQ(dialog->get_ui_scale_factor(), 1.2);
}

TEST_F(DisplayDialogTest, DeleteRemovesTheNameAndDoesNothingOnTheEmptyItem) {
  auto dialog = open(Json::object(), 1.0, presets_named({"One"}));
  // "One" is already selected on opening, so Delete acts on it without a choice being made first.
  QTest::mouseClick(dialog->delete_button(), Qt::LeftButton);
  ASSERT_EQ(preset_lists.size(), 1u);
  EXPECT_TRUE(preset_lists[0].empty());
  EXPECT_EQ(dialog->status_label()->text(), "Deleted: One");
  QComboBox* combo = dialog->presets_combo();
  // The one remaining item is the placeholder, not a preset, which is why the count is 1 while the
  // reported list is empty.
  ASSERT_EQ(combo->count(), 1);
  EXPECT_EQ(combo->currentText(), NO_SAVED_PRESETS);
  EXPECT_FALSE(dialog->load_button()->isEnabled());
  EXPECT_FALSE(dialog->delete_button()->isEnabled());
  EXPECT_TRUE(dialog->name_field()->text().isEmpty());

  // With nothing saved, Delete and Load change nothing.
  dialog->delete_button()->setEnabled(true);
  dialog->load_button()->setEnabled(true);
  // The buttons were enabled by hand so that the clicks reach their handlers. The handlers must
  // check for the placeholder themselves and not rely on the disabled state.
  QTest::mouseClick(dialog->delete_button(), Qt::LeftButton);
  EXPECT_EQ(preset_lists.size(), 1u);
  EXPECT_EQ(dialog->status_label()->text(), "Deleted: One");
  previews.clear();
  QTest::mouseClick(dialog->load_button(), Qt::LeftButton);
  EXPECT_TRUE(previews.empty());
  EXPECT_EQ(dialog->status_label()->text(), "No saved preset selected");
}

TEST_F(DisplayDialogTest, ATwentyFirstPresetIsRefusedButAReplacementIsNot) {
  // Exactly at the limit, with names P1 to P20.
  Json twenty = Json::array();
  for (int i = 1; i <= 20; ++i)
    twenty.push_back(Json{{"name", "P" + std::to_string(i)}, {"settings", Json::object()}});
  auto dialog = open(Json::object(), 1.0, twenty);
  save_as(*dialog, "New");
  // A refused save must not reach the callback, or the owner would be told of a change that did
  // not happen.
  EXPECT_TRUE(preset_lists.empty());
  EXPECT_EQ(dialog->status_label()->text(), "At most 20 saved presets; delete one first.");
  EXPECT_EQ(dialog->presets_combo()->count(), 20);
  // Folds to the same name as "P20", so it replaces the entry at index 19 and the list stays at
  // 20. The limit applies to additions alone.
  save_as(*dialog, "p20");
  ASSERT_EQ(preset_lists.size(), 1u);
  EXPECT_EQ(preset_lists[0].size(), 20u);
  EXPECT_EQ(preset_lists[0][19]["name"], "p20");
}

TEST_F(DisplayDialogTest, ThrowingCallbacksAreSwallowed) {
  DisplaySettingsDialogArgs args;
  int previewed = 0;
  args.preview = [&](const Json&) {
    // Counted before the throw, so the 1 checked below shows that the callback was reached and
    // that saving a preset does not preview.
    ++previewed;
    throw std::runtime_error("preview broke");
  };
  args.presets_changed = [](const Json&) { throw std::runtime_error("store broke"); };
  DisplaySettingsDialogImpl dialog(args);
  dialog.preset_button(1)->click();
  dialog.name_field()->setText("Kept");
  dialog.save_current_button()->click();
  EXPECT_EQ(previewed, 1);
  // The dialog keeps its own list up to date even when the callback that reports it throws, so the
  // new preset is there and selected.
  EXPECT_EQ(dialog.presets_combo()->currentText(), "Kept");
  EXPECT_EQ(dialog.status_label()->text(), "Saved: Kept");
  // The preset's value of 30 stays on the slider although its preview threw.
  EXPECT_EQ(dialog.slider("topBarScale")->value(), 30);
  // Light theme text or any other than "dark" is light; the sheet follows.
  EXPECT_TRUE(dialog.styleSheet().contains("#FFD54A"));
  DisplaySettingsDialogArgs light;
  light.theme = " Light";
  EXPECT_TRUE(DisplaySettingsDialogImpl(light).styleSheet().contains("#111827"));
}

}  // namespace display_settings_dialog_test
}  // namespace vantrel
