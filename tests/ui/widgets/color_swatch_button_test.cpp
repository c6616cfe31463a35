/*
 * Checks how a swatch turns colour text into a QColor, picks a readable text colour for it, and
 * shows it as a button. The parsing and contrast tests call free functions; the others build a
 * ColorSwatchButton and read back its text, size hint and border. The border test also depends on
 * the application-wide "theme" property, which outlives a single test, so it clears that property
 * at both ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "ui/widgets/color_swatch_button.h"

namespace vantrel {
namespace color_swatch_button_test {

TEST(ColorSwatch, ParsesColourTexts) {
  struct Case {
    const char* text;
    QColor expected;
  };
  // An alpha up to 1 is a fraction and a larger one is on the 0 to 255 scale: 0.06 gives 0.06 *
  // 255 = 15.3, so 15, while 128 stays 128. 999 is capped at 255, and an alpha that is no number
  // leaves the colour opaque.
  const Case cases[] = {
      {"rgba(255,0,0,0.5)", QColor(255, 0, 0, 128)},
      {"rgba(255,0,0,128)", QColor(255, 0, 0, 128)},
      {"RGBA(1, 2, 3, 1)", QColor(1, 2, 3, 255)},
      {" rgba( 0 , 0 , 0 , 0.06 ) ", QColor(0, 0, 0, 15)},
      {"rgba(0,0,0,999)", QColor(0, 0, 0, 255)},
      {"rgba(0,0,0,1.2.3)", QColor(0, 0, 0, 255)},
      {"#26a69a", QColor(38, 166, 154)},
      {"white", QColor(255, 255, 255)},
      {"no colour", QColor(9, 9, 9)},
      {"   ", QColor(9, 9, 9)},
  };
  for (const auto& c : cases) {
    const QColor got = parse_swatch_color(QString::fromLatin1(c.text), QColor(9, 9, 9));
    // rgb() reports an opaque value whatever the alpha, so alpha is compared separately, with 1 of
    // slack for rounding 127.5.
    EXPECT_EQ(got.rgb(), c.expected.rgb()) << c.text;
    EXPECT_NEAR(got.alpha(), c.expected.alpha(), 1) << c.text;
  }
}

TEST(ColorSwatch, TextColourFollowsLuminance) {
  EXPECT_EQ(ideal_text_color(QColor("#ffffff")), QColor("#111827"));
  EXPECT_EQ(ideal_text_color(QColor("#FFD54A")), QColor("#111827"));
  EXPECT_EQ(ideal_text_color(QColor("#0b0f14")), QColor("#ffffff"));
  // Red 255 occurs in #FFD54A too, which gets dark text, so the brightest channel does not decide.
  EXPECT_EQ(ideal_text_color(QColor(255, 0, 0)), QColor("#ffffff"));
}

TEST(ColorSwatch, ShowsTheHexCodeOrItsLabel) {
  ColorSwatchButton swatch(QStringLiteral("rgba(255,0,0,0.5)"));
  EXPECT_EQ(swatch.text(), QStringLiteral("#FF0000"));
  EXPECT_EQ(swatch.colorName(), QStringLiteral("#ff0000"));
  EXPECT_NEAR(swatch.color().alpha(), 128, 1);

  // Unreadable text turns the swatch white; the earlier red is not kept.
  swatch.setColor(QStringLiteral("not a colour"));
  EXPECT_EQ(swatch.text(), QStringLiteral("#FFFFFF"));
  swatch.setDisplayLabel(QStringLiteral("  Up colour "));
  EXPECT_EQ(swatch.text(), QStringLiteral("Up colour"));
  swatch.setColor(QStringLiteral("#26a69a"));
  EXPECT_EQ(swatch.text(), QStringLiteral("Up colour"));
  EXPECT_EQ(swatch.colorName(), QStringLiteral("#26a69a"));
  swatch.setDisplayLabel(QString());
  EXPECT_EQ(swatch.text(), QStringLiteral("#26A69A"));
  EXPECT_EQ(swatch.height(), 26);
  EXPECT_EQ(swatch.focusPolicy(), Qt::StrongFocus);
}

TEST(ColorSwatch, SizeHintHonoursANarrowMaximum) {
  ColorSwatchButton swatch;
  EXPECT_EQ(swatch.sizeHint(), QSize(110, 26));
  swatch.setMaximumWidth(80);
  // A maximum width of 80 leaves the hint at 110; 110 is also a floor that a long label exceeds.
  EXPECT_EQ(swatch.sizeHint().width(), 110);
  ColorSwatchButton labelled;
  labelled.setDisplayLabel(QStringLiteral("A rather long label for a colour choice"));
  EXPECT_GT(labelled.sizeHint().width(), 110);
}

TEST(ColorSwatch, BorderFollowsThemeAndFocus) {
  // A window test run earlier may leave the application light.
  qApp->setProperty("theme", QVariant());
  QWidget window;
  auto* other = new QLineEdit(&window);
  auto* swatch = new ColorSwatchButton(QStringLiteral("#ffffff"), &window);
  swatch->move(0, 40);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  // A widget has keyboard focus only while its window is active.
  QApplication::setActiveWindow(&window);
  other->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return other->hasFocus(); }, 2000));
  EXPECT_EQ(swatch->border_color(), QColor(255, 255, 255, 64));
  qApp->setProperty("theme", QStringLiteral("light"));
  EXPECT_EQ(swatch->border_color(), QColor(0, 0, 0, 64));

  swatch->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return swatch->hasFocus(); }, 2000));
  EXPECT_EQ(swatch->border_color(), QColor("#87CEEB"));
  qApp->setProperty("theme", QVariant());
  EXPECT_EQ(swatch->border_color(), QColor("#87CEEB"));
  swatch->grab();  // paints by hand without failing
}

}  // namespace color_swatch_button_test
}  // namespace vantrel
