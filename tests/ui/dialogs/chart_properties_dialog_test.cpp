// The chart properties dialog through its widgets: colour normalisation
// against the theme's defaults, the button look, picking and Reset.
#include "ui/dialogs/chart_properties_dialog.h"

#include <gtest/gtest.h>

#include <QPushButton>
#include <QTest>

#include "support/shell_dialog_fakes.h"

namespace vantrel {
namespace chart_properties_dialog_test {

// "#fallbk" is not a valid colour itself, so a case that returns it proves the fallback came back
// untouched. "#ABC" doubles each digit to "#aabbcc", " 123456 " is trimmed and given its "#", and
// five or seven digits are refused rather than padded or cut.
TEST(ChartPropertiesColor, NormalisesToLowerCaseSixDigitsOrFallsBack) {
  const std::pair<const char*, const char*> cases[] = {
      {"#ABC", "#aabbcc"},    {" 123456 ", "#123456"},        {"fff", "#ffffff"},
      {"", "#fallbk"},        {"rgba(0,0,0,0.5)", "#fallbk"}, {"#12345", "#fallbk"},
      {"#zzzzzz", "#fallbk"}, {"#1234567", "#fallbk"},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(chart_properties_dialog::normalize_color(QString::fromLatin1(text), "#fallbk"), expected)
        << text;
}

TEST(ChartPropertiesDialog, StartsFromTheInitialColoursOverTheDefaults) {
  // Each key takes a different route: the background is usable as given, upColor is unusable and
  // drops to the theme default "#00ff00", and downColor is null with no default either, so the
  // built-in "#ef5350" is used.
  const Json initial = {{"backgroundColor", "#ABC"}, {"upColor", "rgba(0,0,0,0.5)"}, {"downColor", nullptr}};
  const Json defaults = {{"backgroundColor", "#0B0F14"}, {"upColor", "#00ff00"}};
  ChartPropertiesDialog dark("", initial, defaults, nullptr);
  EXPECT_EQ(dark.windowTitle(), "Chart Properties");
  // The button shows upper case, while values() hands back the lower-case form.
  EXPECT_EQ(dark.color_button(0)->text(), "#AABBCC");
  EXPECT_EQ(dark.values(),
            (Json{{"backgroundColor", "#aabbcc"}, {"upColor", "#00ff00"}, {"downColor", "#ef5350"}}));
  EXPECT_EQ(dark.defaults(),
            (Json{{"backgroundColor", "#0b0f14"}, {"upColor", "#00ff00"}, {"downColor", "#ef5350"}}));
  EXPECT_TRUE(dark.styleSheet().contains("#0e1220"));

  // The theme's own fallbacks where the defaults have nothing usable.
  ChartPropertiesDialog light(" LIGHT ", Json(), Json{{"backgroundColor", 5}}, nullptr);
  // A number is not a usable colour, so the 5 gives way to white. The theme text is trimmed and
  // compared without regard to case.
  EXPECT_EQ(light.defaults()["backgroundColor"], "#ffffff");
  EXPECT_EQ(light.values(), light.defaults());
  EXPECT_TRUE(light.styleSheet().contains("#101828"));
  ChartPropertiesDialog other("blue", Json(), Json(), nullptr);
  // An unknown theme name gets the dark background.
  EXPECT_EQ(other.defaults()["backgroundColor"], "#0b0f14");
}

TEST(ChartPropertiesDialog, ButtonTextIsDarkOnlyOnLightColours) {
  // "#b3b3b3" and "#b2b2b2" sit on either side of the threshold, one grey level apart. "#ffff00"
  // shows that brightness is not the plain mean of the channels: its mean of 170 is below the 178
  // of "#b2b2b2", yet it counts as light.
  const std::pair<const char*, const char*> cases[] = {
      {"#f0f0f0", "#111827"}, {"#ffff00", "#111827"}, {"#b3b3b3", "#111827"},
      {"#b2b2b2", "#ffffff"}, {"#26a69a", "#ffffff"}, {"#0b0f14", "#ffffff"},
  };
  for (const auto& [fill, text] : cases) {
    ChartPropertiesDialog dialog("dark", Json{{"upColor", fill}}, Json(), nullptr);
    const QString sheet = dialog.color_button(1)->styleSheet();
    EXPECT_TRUE(sheet.contains(QStringLiteral("color: %1;").arg(text))) << fill << " " << sheet.toStdString();
    EXPECT_TRUE(sheet.contains(QStringLiteral("background: %1;").arg(fill))) << fill;
  }
}

TEST(ChartPropertiesDialog, PickingAndResetChangeTheValues) {
  test::FakePrompts prompts;
  ChartPropertiesDialog dialog("dark", Json{{"upColor", "#111111"}}, Json(), &prompts);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  prompts.picked = QColor("#A1B2C3");
  QTest::mouseClick(dialog.color_button(2), Qt::LeftButton);
  EXPECT_EQ(dialog.values()["downColor"], "#a1b2c3");
  EXPECT_EQ(dialog.color_button(2)->text(), "#A1B2C3");
  // An invalid QColor is what a cancelled colour picker returns; the background has to keep its
  // value.
  prompts.picked = QColor();
  QTest::mouseClick(dialog.color_button(0), Qt::LeftButton);
  EXPECT_EQ(dialog.values()["backgroundColor"], "#0b0f14");

  QTest::mouseClick(dialog.reset_button(), Qt::LeftButton);
  // Reset goes to the defaults, not to the colours the dialog opened with: upColor was "#111111"
  // and becomes "#26a69a". The result of 0 below shows that the dialog has not been accepted by
  // it.
  EXPECT_EQ(dialog.values(), dialog.defaults());
  EXPECT_EQ(dialog.color_button(1)->text(), "#26A69A");
  EXPECT_EQ(dialog.result(), 0);
  QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

}  // namespace chart_properties_dialog_test
}  // namespace vantrel
