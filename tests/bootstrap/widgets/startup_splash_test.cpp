/*
 * Pins down how the startup splash sizes itself, lays out its message and picks its colour. A raw
 * scale setting is normalized first, then divides both the canvas and the text layout, so the
 * physical size stays the same under the UI scale. The layout is tested as plain pieces of text,
 * font and rectangle, apart from the painting.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QVariant>

#include "bootstrap/widgets/startup_splash.h"

namespace vantrel::bootstrap {
namespace startup_splash_test {

TEST(StartupSplash, ScaleIsANumberWithinHalfAndOneAndAHalf) {
  // Usable numbers are clamped, so 0.3 gives 0.5 and 2.0 gives 1.5. Zero, negatives, NaN, an unset
  // value and unreadable text fall back to 1.0 instead of to the lower bound.
  const std::vector<std::pair<QVariant, double>> cases = {
      {QVariant(1.5), 1.5},   {QVariant(0.3), 0.5},    {QVariant(2.0), 1.5}, {QVariant(1.25), 1.25},
      {QVariant("0.8"), 0.8}, {QVariant("wide"), 1.0}, {QVariant(0.0), 1.0}, {QVariant(-1.0), 1.0},
      {QVariant(), 1.0},      {QVariant(qQNaN()), 1.0}};
  for (const auto& [input, expected] : cases) {
    EXPECT_DOUBLE_EQ(_normalize_splash_scale(input), expected) << input.toString().toStdString();
  }
}

TEST(StartupSplash, CanvasKeepsItsPhysicalSizeUnderTheUiScale) {
  auto splash = _create_connecting_splash(QIcon(), 1.5);
  ASSERT_TRUE(splash);
  EXPECT_DOUBLE_EQ(splash->splash_scale(), 1.5);
  EXPECT_DOUBLE_EQ(splash->pixmap().devicePixelRatio(), 1.5);
  // The pixmap keeps the base size in device pixels; its pixel ratio of 1.5 is what makes the
  // widget smaller in logical units.
  EXPECT_EQ(splash->pixmap().size(), QSize(SPLASH_BASE_WIDTH, SPLASH_BASE_HEIGHT));
  // The base width over 1.5 is not a whole number, so one unit of slack covers the rounding.
  EXPECT_NEAR(splash->width(), 373, 1);
  EXPECT_NEAR(splash->height(), 227, 1);
  EXPECT_TRUE(splash->windowFlags().testFlag(Qt::WindowStaysOnTopHint));

  auto plain = _create_connecting_splash(QIcon(), QVariant("not a number"));
  EXPECT_DOUBLE_EQ(plain->splash_scale(), 1.0);
  EXPECT_EQ(plain->size(), QSize(SPLASH_BASE_WIDTH, SPLASH_BASE_HEIGHT));
}

TEST(StartupSplash, OneLineStartsAtTheScaledStatusSize) {
  const QFont base = QApplication::font();
  const auto pieces = _splash_message_pieces("  Connecting...  ", 1.5, 373, base);
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].text, "Connecting...");
  EXPECT_EQ(pieces[0].font.pixelSize(), 9);  // 13 / 1.5, rounded
  EXPECT_FALSE(pieces[0].font.bold());
  // The side margin is 24 at scale 1.0 and 24 / 1.5 = 16 here, taken off both sides of the width.
  EXPECT_EQ(pieces[0].rect, QRect(16, 188, 373 - 32, 28));
  EXPECT_TRUE(_splash_message_pieces(" \n  \n", 1.0, 560, base).empty());
}

TEST(StartupSplash, FurtherLinesJoinIntoTheAddress) {
  const QFont base = QApplication::font();
  // The first line is the status; the later ones are joined by a space into a single second piece.
  // The status is bold here, unlike a status that stands alone.
  const auto pieces = _splash_message_pieces("Connected\nhttps://site.example\n(second try)", 1.0, 560, base);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].text, "Connected");
  EXPECT_TRUE(pieces[0].font.bold());
  EXPECT_EQ(pieces[0].font.pixelSize(), 13);
  EXPECT_EQ(pieces[0].rect, QRect(24, 276, 512, 20));
  EXPECT_EQ(pieces[1].text, "https://site.example (second try)");
  EXPECT_FALSE(pieces[1].font.bold());
  EXPECT_EQ(pieces[1].font.pixelSize(), 11);
  EXPECT_EQ(pieces[1].rect, QRect(24, 298, 512, 26));
}

TEST(StartupSplash, AVeryLongAddressShrinksThenNarrowsToHalfWidthAtMost) {
  const QFont base = QApplication::font();
  // Too wide even at the smallest size: the font first drops from 11 to 7 pixels, then is
  // condensed to a stretch of 50, and the text is still returned whole.
  const QString address = "https://" + QString(400, QLatin1Char('w')) + ".example";
  const auto pieces = _splash_message_pieces("Connected\n" + address, 1.0, 560, base);
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[1].text, address);
  EXPECT_EQ(pieces[1].font.pixelSize(), 7);
  EXPECT_EQ(pieces[1].font.stretch(), 50);

  const QString longer = "https://" + QString(70, QLatin1Char('a')) + ".example";
  const auto fitted = _splash_message_pieces("Connected\n" + longer, 1.0, 560, base);
  // Measured with the returned font, so the chosen size and stretch are checked together.
  const int advance = QFontMetrics(fitted[1].font).horizontalAdvance(longer);
  EXPECT_LE(advance, fitted[1].rect.width() + 2);
}

TEST(StartupSplash, MessageColourFallsBackToTheSplashGrey) {
  auto splash = _create_connecting_splash(QIcon(), 1.0);
  // An unknown colour name makes an invalid QColor, which selects the default grey.
  splash->showMessage("Connecting...", Qt::AlignBottom, QColor("not a colour"));
  EXPECT_EQ(splash->message_color(), QColor(210, 210, 210));
  splash->showMessage("Connecting...", Qt::AlignBottom, QColor(1, 2, 3));
  EXPECT_EQ(splash->message_color(), QColor(1, 2, 3));
  _show_startup_message(splash.get(), qApp, "Connected\nhttp://127.0.0.1:8080");
  EXPECT_EQ(splash->message(), "Connected\nhttp://127.0.0.1:8080");
  // The helper passes no colour of its own here, so the grey returns and the earlier (1, 2, 3)
  // does not linger.
  EXPECT_EQ(splash->message_color(), QColor(210, 210, 210));
  // A missing splash must be accepted by all three helpers; getting through these calls is the
  // check.
  _show_startup_message(nullptr, qApp, "nothing happens");
  _close_startup_splash(nullptr, qApp);
  _finish_startup_splash(nullptr, nullptr, qApp);
}

TEST(StartupSplash, LogoComesFromTheShippedAssets) {
  // An empty icon can supply no pixmap, so the logo has to come from another source.
  const QPixmap logo = _load_splash_logo_pixmap(QIcon());
  EXPECT_FALSE(logo.isNull());
}

}  // namespace startup_splash_test
}  // namespace vantrel::bootstrap
