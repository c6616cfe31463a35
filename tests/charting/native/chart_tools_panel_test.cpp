// The chart's tools panel on a shown view: every tool in order with the
// magnet last, its corner and anchor placement (scrolling to the chosen
// tool), its metrics at each tools scale, its theme, and where its icons
// come from.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include "charting/native/chart_tools_panel.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "support/shown_chart_view.h"

namespace vantrel::charting {
namespace chart_tools_panel_test {

// The ASSERT ends only this helper, so after a failed open the calling test runs on. Truncate
// replaces what an earlier run left under the same name, and the QFile destructor closes the file
// on return, so the icon loader reads complete bytes.
void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

// PNG is lossless, so a test can compare a decoded pixel with the fill colour exactly.
QByteArray png_of(const QColor& colour) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

class ChartToolsPanelTest : public ::testing::Test {
 protected:
  // The window has to be exposed before the tests read geometry or visibility. A failed ASSERT
  // here makes gtest skip the test body. The last processEvents lets work queued by the candles
  // finish first.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 700);
    view_->show();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    view_->set_candles(charting::parse_candle_payloads(test_support::minute_bars_json(300)));
    QApplication::processEvents();
  }
  ChartToolsPanel& tools() { return view_->tools(); }
  QToolButton* button(const QString& mode) { return tools().tool_button(mode); }
  const std::map<QString, QToolButton*>& buttons() { return tools().tool_buttons(); }
  QToolButton* magnet() { return tools().action_button("magnet"); }
  QFrame* content() { return tools().content(); }
  QFrame* panel() { return tools().frame(); }
  QScrollArea* scroll() { return tools().scroll_area(); }
  QRect panel_geometry() { return panel()->geometry(); }
  void position() { tools().position(); }
  QString stylesheet() { return tools().stylesheet(); }
  QIcon icon(const QString& name) { return tools().load_icon(name); }
  std::optional<QString> icon_path(const QString& name) { return tools().resolve_icon_path(name); }
  // Goes through the view's display settings rather than the panel, so the path from the setting
  // to the buttons is tested too.
  void set_scale(double scale) { view_->apply_display_settings(Json{{"chartToolsScale", scale}}); }
  // Through the tool's own button, as a user picks it.
  void set_mode(const QString& mode) {
    // The mode is read back from the view, not from the button, which proves that the click
    // reached the chart.
    QToolButton* b = button(mode);
    ASSERT_NE(b, nullptr);
    b->click();
    ASSERT_EQ(view_->tool_mode(), mode);
  }
  void save_screenshot(const QString& name) {
    const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    // Pending style and layout changes are applied before the grab. Only the saving is checked;
    // the picture is compared with nothing.
    QApplication::processEvents();
    ASSERT_TRUE(panel()->grab().save(dir + "/" + name));
  }

  // Declared before view_, which holds a pointer to it: members are destroyed in reverse order, so
  // the clock outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

TEST_F(ChartToolsPanelTest, PanelHoldsEveryToolInOrderWithTheMagnetLast) {
  ASSERT_NE(view_->tools().frame(), nullptr);
  EXPECT_EQ(view_->tools().frame()->objectName(), "nativeToolsPanel");
  EXPECT_TRUE(view_->tools().frame()->isVisible());
  // The magnet is an action and not in this map, so the order below has 18 entries for 17 tools.
  EXPECT_EQ(buttons().size(), 17u);
  std::vector<QString> order;
  // findChildren follows the parent's child list, so this compares the order in which the buttons
  // stand there, not their painted positions. A button without a toolMode property is listed by
  // its action, as "action:magnet".
  for (QToolButton* b : content()->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
    order.push_back(b->property("toolMode").isValid() ? b->property("toolMode").toString()
                                                      : "action:" + b->property("toolAction").toString());
  const std::vector<QString> expected{"pointer", "cursor", "hline",  "vline", "trend", "ray",
                                      "hunt",    "box",    "circle", "text",  "fib",   "rr",
                                      "ruler",   "marker", "pen",    "path",  "arrow", "action:magnet"};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(content()->findChildren<QFrame*>("nativeToolsDivider").size(), 5);
  EXPECT_EQ(button("hunt")->toolTip(), "Hunt Detector");
  EXPECT_TRUE(button("pointer")->isChecked());
  EXPECT_FALSE(button("pointer")->icon().isNull());

  view_->tools().toggle();
  EXPECT_FALSE(view_->tools().frame()->isVisible());
  view_->tools().toggle();
  EXPECT_TRUE(view_->tools().frame()->isVisible());
}

TEST_F(ChartToolsPanelTest, PanelSitsAtItsCornerOrAtTheOriginOfATinyView) {
  view_->resize(1000, 900);
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry().topLeft(), QPoint(12, 72));
  // The layout's minimum size would otherwise keep the window larger than 40 x 60. In a view that
  // small the usual corner, 72 pixels down, would lie below the bottom edge, so the panel falls
  // back to the origin.
  view_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  view_->setMinimumSize(0, 0);
  view_->resize(40, 60);
  ASSERT_EQ(view_->size(), QSize(40, 60));
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry().topLeft(), QPoint(0, 0));
}

TEST_F(ChartToolsPanelTest, AnAnchorWidensToTheButtonsAndAShortOneScrollsToTheActiveTool) {
  // Wider buttons than the narrowest anchor.
  set_scale(1.5);
  // Read from the size hints after scaling, so the expected rectangles follow the real button
  // sizes instead of fixed numbers.
  const int content_height = content()->sizeHint().height();
  const int content_width = content()->sizeHint().width();
  ASSERT_GT(content_width, 42);
  // The left edge -5 is raised to 0 and the width 10 grows to the content's width, while the top
  // 40 and the height 200 are kept.
  view_->tools().set_anchor(-5, 40, 10, 200);
  EXPECT_EQ(panel_geometry(), QRect(0, 40, content_width, 200));
  // Without content taller than the anchor there would be nothing to scroll, and the checks below
  // would prove nothing.
  ASSERT_GT(content_height, 200);
  QScrollBar* bar = scroll()->verticalScrollBar();
  const int top = bar->value();
  // The arrow is the last tool in the column, so picking it has to move the bar down.
  set_mode("arrow");
  const QWidget* scroll_viewport = scroll()->viewport();
  const QRect in_view(button("arrow")->mapTo(scroll_viewport, QPoint(0, 0)), button("arrow")->size());
  EXPECT_GT(bar->value(), top);
  EXPECT_TRUE(scroll_viewport->rect().contains(in_view));
  // bottom() is the button's last pixel row. In a viewport 200 high it may be 192 at most, which
  // leaves rows 193 to 199 free below the button.
  EXPECT_LE(in_view.bottom(), scroll_viewport->height() - 8);

  // A tall anchor does not stretch the panel beyond its buttons.
  view_->tools().set_anchor(20, 30, 60, 2000);
  // At 2400 the view has room for 30 + 2000, so the content's height is what limits the panel, not
  // the window.
  view_->resize(1000, 2400);
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry(), QRect(20, 30, 60, content_height));
}

TEST_F(ChartToolsPanelTest, ScaleSetsButtonsIconsAndStylesheetMetrics) {
  struct Case {
    double scale;
    QSize button;
    int icon;
    const char* min_width;
  };
  // Sizes are the 1.0 sizes times the scale, rounded: 29 x 1.25 = 36.25 gives 36. The 0.3 case
  // shows a lower limit: 26 x 0.3 would be about 8, but the expected 20 x 22 is what a scale of
  // 0.75 gives.
  const Case cases[] = {{1.0, {26, 29}, 19, "min-width: 25px"},
                        {1.25, {32, 36}, 24, "min-width: 31px"},
                        {0.3, {20, 22}, 14, "min-width: 19px"}};
  for (const Case& c : cases) {
    set_scale(c.scale);
    for (QToolButton* b : {button("pointer"), button("arrow"), magnet()}) {
      EXPECT_EQ(b->size(), c.button) << c.scale;
      EXPECT_EQ(b->iconSize(), QSize(c.icon, c.icon)) << c.scale;
    }
    // The stylesheet's minimum width is one pixel less than the button's in each case: 25 for 26,
    // 31 for 32, 19 for 20.
    EXPECT_TRUE(panel()->styleSheet().contains(c.min_width)) << c.scale;
  }
}

TEST_F(ChartToolsPanelTest, StylesheetFollowsTheTheme) {
  // The fixture sets no theme, so this is the default one. The light checks read the sheet set on
  // the frame, which shows that set_theme also applies it.
  EXPECT_TRUE(stylesheet().contains("rgba(255,213,74,220)"));
  view_->set_theme("light");
  EXPECT_TRUE(panel()->styleSheet().contains("rgba(37,99,235,220)"));
  EXPECT_TRUE(panel()->styleSheet().contains("background: rgba(255,255,255,236)"));
}

TEST_F(ChartToolsPanelTest, IconsComeFromTheDataFolderThenThePackageAndEmbeddedRastersWin) {
  const QString icons = config::data_dir() + "/icons";
  // An SVG that wraps a PNG shows the PNG.
  const QByteArray red = png_of(Qt::red);
  // The attribute is written HREF on purpose: the search for an embedded raster must ignore case.
  // It must also accept either quote, since the WebP file below uses single ones.
  write_file(
      icons + "/wrapped.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image HREF=\"data:image/png;base64," +
          red.toBase64() + "\" width='8' height='8'/></svg>");
  const QImage shown = icon("wrapped.svg").pixmap(8, 8).toImage();
  ASSERT_FALSE(shown.isNull());
  // A pixel in the middle of the 8 x 8 picture, away from any blending at the edges.
  EXPECT_EQ(QColor(shown.pixel(4, 4)), QColor(Qt::red));
  // A raster Qt cannot decode here (WebP needs its plugin): the SVG itself, as vector.
  write_file(icons + "/webp.svg",
             "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' "
             "fill='#00ff00'/><image href='data:image/webp;base64,UklGRgAAAABXRUJQ'/></svg>");
  // Green comes only from the rect, so seeing it proves that the SVG was drawn and not given up
  // along with its image.
  const QImage vector = icon("webp.svg").pixmap(8, 8).toImage();
  ASSERT_FALSE(vector.isNull());
  EXPECT_EQ(QColor(vector.pixel(4, 4)), QColor("#00ff00"));
  // Only the PNG of an SVG name exists: the PNG serves.
  write_file(icons + "/onlypng.png", png_of(Qt::blue));
  // The blanks around the name are trimmed before the lookup as well.
  EXPECT_EQ(icon_path(" onlypng.svg "), icons + "/onlypng.png");
  // An empty file in the data folder gives way to the packaged icon.
  write_file(icons + "/pointer.svg", QByteArray());
  const std::optional<QString> pointer = icon_path("pointer.svg");
  ASSERT_TRUE(pointer);
  EXPECT_NE(*pointer, icons + "/pointer.svg");
  // Only the end of the path is compared, because the folder above it depends on where the program
  // is installed or built.
  EXPECT_TRUE(pointer->endsWith("assets/icons/pointer.svg"));
  EXPECT_FALSE(icon("pointer.svg").isNull());
  // A plain SVG loads as a vector icon; a missing one is empty, and stays cached.
  EXPECT_FALSE(icon("trend_gold.svg").isNull());
  EXPECT_TRUE(icon("no-such-icon.svg").isNull());
  // The failed lookup is remembered as an empty icon, so the name counts as cached although
  // nothing was found.
  EXPECT_TRUE(tools().icon_cached("no-such-icon.svg"));
}

TEST_F(ChartToolsPanelTest, ScreenshotsDarkAndLightAtTwoScales) {
  // Picks a tool other than the default pointer, so the pictures show the checked style on a
  // button that was clicked.
  set_mode("trend");
  for (const char* theme : {"dark", "light"})
    for (const double scale : {1.0, 1.25}) {
      view_->set_theme(theme);
      set_scale(scale);
      // Gives four files, from tools_panel_dark_1.png to tools_panel_light_1.25.png.
      save_screenshot(QString("tools_panel_%1_%2.png").arg(theme).arg(scale == 1.0 ? "1" : "1.25"));
    }
}

}  // namespace chart_tools_panel_test
}  // namespace vantrel::charting
