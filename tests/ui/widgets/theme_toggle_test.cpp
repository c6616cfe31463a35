/*
 * Checks the toggle's geometry, mouse handling and painting on real ThemeToggle widgets. The scale
 * test compares a toggle built at a scale with one rescaled later, so both routes must agree. The
 * mouse test counts signals while it sends presses and releases, and the paint test grabs the
 * widget into an image and compares single pixels with positions derived from its width and
 * height.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <limits>

#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace theme_toggle_test {

TEST(ThemeToggleTest, ScaleGivesFixedSizeGlyphsAndKnob) {
  struct Case {
    double scale;
    QSize size;
    int glyph_pt;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The sizes are 62x26 and 12 pt times a scale held to 0.75 to 1.5, with halves rounded to the
  // even number: 0.75 gives 46.5 and 19.5, so 46x20, and 1.25 gives 77.5 and 32.5, so 78x32. Zero,
  // NaN and infinity fall back to 1.0, but -3.0 is raised to 0.75.
  const Case cases[] = {
      {0.5, {46, 20}, 9},  {0.56, {46, 20}, 9},  {0.75, {46, 20}, 9}, {0.82, {51, 21}, 10},
      {1.0, {62, 26}, 12}, {1.25, {78, 32}, 15}, {1.5, {93, 39}, 18}, {2.0, {93, 39}, 18},
      {0.0, {62, 26}, 12}, {nan, {62, 26}, 12},  {inf, {62, 26}, 12}, {-3.0, {46, 20}, 9},
  };
  for (const Case& c : cases) {
    ThemeToggle built(nullptr, false, c.scale);
    ThemeToggle rescaled(nullptr, true, 1.0);
    rescaled.set_scale(c.scale);
    for (ThemeToggle* toggle : {&built, &rescaled}) {
      EXPECT_EQ(toggle->size(), c.size) << c.scale;
      EXPECT_EQ(toggle->sizeHint(), c.size) << c.scale;
      // The layout can neither stretch nor shrink it.
      EXPECT_EQ(toggle->minimumSize(), c.size) << c.scale;
      EXPECT_EQ(toggle->maximumSize(), c.size) << c.scale;
      EXPECT_EQ(toggle->glyph_point_size(), c.glyph_pt) << c.scale;
    }
  }
  ThemeToggle defaults;
  EXPECT_EQ(defaults.size(), QSize(62, 26));
  EXPECT_TRUE(defaults.show_icons());
  EXPECT_TRUE(defaults.isCheckable());
  EXPECT_EQ(defaults.focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(defaults.cursor().shape(), Qt::PointingHandCursor);
}

TEST(ThemeToggleTest, OnlyALeftReleaseInsideFlipsAndNoClickedFollows) {
  ThemeToggle toggle(nullptr, false, 1.0);
  toggle.show();
  QSignalSpy toggled(&toggle, &QAbstractButton::toggled);
  QSignalSpy clicked(&toggle, &QAbstractButton::clicked);
  const QPoint inside = toggle.rect().center();

  QTest::mousePress(&toggle, Qt::LeftButton, {}, inside);
  // Releasing 10 px past the right edge must clear the pressed state without flipping.
  QTest::mouseRelease(&toggle, Qt::LeftButton, {}, QPoint(toggle.width() + 10, inside.y()));
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_FALSE(toggle.isDown());
  QTest::mouseClick(&toggle, Qt::RightButton, {}, inside);
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_EQ(toggled.count(), 0);

  QTest::mouseClick(&toggle, Qt::LeftButton, {}, inside);
  EXPECT_TRUE(toggle.isChecked());
  EXPECT_FALSE(toggle.isDown());
  ASSERT_EQ(toggled.count(), 1);
  EXPECT_TRUE(toggled.at(0).at(0).toBool());
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, inside);
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_EQ(toggled.count(), 2);
  // After two flips clicked has still not fired, so code that reacts to the toggle has to connect
  // to toggled.
  EXPECT_EQ(clicked.count(), 0);

  toggle.setEnabled(false);
  QTest::mouseClick(&toggle, Qt::LeftButton, {}, inside);
  EXPECT_FALSE(toggle.isChecked());
  EXPECT_EQ(toggled.count(), 2);
}

// Coordinates are image pixels, which match widget coordinates at a device pixel ratio of 1.
QColor toggle_pixel(const QImage& image, int x, int y) {
  return image.pixelColor(x, y);
}

TEST(ThemeToggleTest, PaintsTrackByStateAndGlyphsAndTheKnobAtItsEnd) {
  struct Case {
    bool icons;
    bool on;
    const char* track;
  };
  // Icons change the track colour only in the on state; both off rows share one colour.
  const Case cases[] = {
      {false, true, "#16a34a"}, {true, true, "#3a3f46"}, {false, false, "#cfd3d7"}, {true, false, "#cfd3d7"}};
  for (const Case& c : cases) {
    ThemeToggle toggle(nullptr, c.icons, 1.0);
    toggle.setChecked(c.on);
    const QImage image = toggle.grab().toImage();
    const int w = toggle.width();
    const int h = toggle.height();
    const int d = h - 4;
    // At 62x26 the knob is 22 px wide and starts at x = 38 when on (62 - 22 - 2) or at x = 2 when
    // off.
    const int knob_left = c.on ? w - d - 2 : 2;
    const std::string where = std::string(c.icons ? "icons " : "plain ") + (c.on ? "on" : "off");
    // The flat top of the track, clear of the glyphs and the knob.
    EXPECT_EQ(toggle_pixel(image, w / 2, 1).name().toStdString(), c.track) << where;
    EXPECT_EQ(toggle_pixel(image, knob_left + d / 2, h / 2).name().toStdString(), "#ffffff") << where;
    // The knob's other end shows the track, or the glyph of that half.
    const int far_x = c.on ? 2 + d / 2 : w - 2 - d / 2;
    // With icons the far pixel may fall on a glyph, so it is compared on plain toggles only.
    if (!c.icons) {
      EXPECT_EQ(toggle_pixel(image, far_x, h / 2).name().toStdString(), c.track) << where;
      // The knob's edges, to the pixel: white just inside, track just outside.
      for (int x : {knob_left + 1, knob_left + d - 2})
        EXPECT_EQ(toggle_pixel(image, x, h / 2).name().toStdString(), "#ffffff") << where << " x " << x;
      for (int x : {knob_left - 1, knob_left + d})
        EXPECT_EQ(toggle_pixel(image, x, h / 2).name().toStdString(), c.track) << where << " x " << x;
    }
    // The glyph left uncovered: the sun when on, the moon when off.
    const int free_from = c.on ? h / 2 : w / 2;
    // At 62 px wide this scans x from 13 to 30 when on and from 31 to 48 when off, which keeps
    // clear of both the knob and the rounded ends.
    const int free_to = c.on ? w / 2 : w - h / 2;
    int marked = 0;
    for (int x = free_from; x < free_to; ++x) {
      for (int y = 3; y < h - 3; ++y) {
        if (toggle_pixel(image, x, y).name().toStdString() != c.track) ++marked;
      }
    }
    if (c.icons) {
      EXPECT_GT(marked, 0) << where;
    } else {
      EXPECT_EQ(marked, 0) << where;
    }
  }
}

}  // namespace theme_toggle_test
}  // namespace vantrel
