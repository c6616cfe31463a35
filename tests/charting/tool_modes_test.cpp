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
#include <QShortcut>
#include <QTest>
#include <QToolButton>

#include "charting/chart_tools_fixture.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/config.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace tool_modes_test_cpp {

void write_file(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray png_of(const QColor& colour) {
  QImage image(8, 8, QImage::Format_ARGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace tool_modes_test_cpp

namespace tmt = tool_modes_test_cpp;

class ToolModesTest : public ChartToolsTest {
 protected:
  void SetUp() override {
    open_view({1000, 700}, 300, [](int i) { return TestBar{1.1, 1.1006, 1.0994, 1.1 + 0.0001 * (i % 5)}; });
  }
  QToolButton* magnet() const { return magnet_button(); }
  QRect panel_geometry() const { return panel()->geometry(); }
  void save_screenshot(const QString& name) {
    const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
    QDir().mkpath(dir);
    QApplication::processEvents();
    ASSERT_TRUE(panel()->grab().save(dir + "/" + name));
  }
};

TEST_F(ToolModesTest, PanelHoldsEveryToolInOrderWithTheMagnetLast) {
  ASSERT_NE(view_->tools_panel(), nullptr);
  EXPECT_EQ(view_->tools_panel()->objectName(), "nativeToolsPanel");
  EXPECT_TRUE(view_->tools_panel()->isVisible());
  EXPECT_EQ(buttons().size(), 17u);
  std::vector<QString> order;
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
  EXPECT_EQ(shortcuts().size(), 10u);

  view_->toggle_tools();
  EXPECT_FALSE(view_->tools_panel()->isVisible());
  view_->toggle_tools();
  EXPECT_TRUE(view_->tools_panel()->isVisible());
}

TEST_F(ToolModesTest, ModeNamesAreTrimmedAndFoldedAndUnknownOnesArePointer) {
  const std::pair<const char*, const char*> cases[] = {
      {"TREND ", "trend"}, {"laser", "pointer"}, {"", "pointer"}, {" Fib", "fib"}, {"cursor", "cursor"}};
  for (const auto& [in, out] : cases) {
    set_mode(in);
    EXPECT_EQ(view_->tool_mode(), out) << in;
    for (const auto& [key, b] : buttons())
      EXPECT_EQ(b->isChecked(), key == out) << in << " " << key.toStdString();
  }
  // Clicking the active tool keeps it.
  set_mode("box");
  QTest::mouseClick(button("box"), Qt::LeftButton);
  EXPECT_EQ(view_->tool_mode(), "box");
  EXPECT_TRUE(button("box")->isChecked());
  QTest::mouseClick(button("ruler"), Qt::LeftButton);
  EXPECT_EQ(view_->tool_mode(), "ruler");
}

TEST_F(ToolModesTest, MiddleClicksGoTrendThenCrosshairThenPointer) {
  set_mode("trend");
  QWidget* vp = view_->plot_widget()->viewport();
  const QPoint at = vp->rect().center();
  QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at);
  EXPECT_EQ(view_->tool_mode(), "cursor");
  QTest::mouseClick(vp, Qt::MiddleButton, Qt::NoModifier, at);
  EXPECT_EQ(view_->tool_mode(), "pointer");
  EXPECT_FALSE(view_->crosshair_visible());
}

TEST_F(ToolModesTest, PanelSitsAtItsCornerOrAtTheOriginOfATinyView) {
  view_->resize(1000, 900);
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry().topLeft(), QPoint(12, 72));
  view_->layout()->setSizeConstraint(QLayout::SetNoConstraint);
  view_->setMinimumSize(0, 0);
  view_->resize(40, 60);
  ASSERT_EQ(view_->size(), QSize(40, 60));
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry().topLeft(), QPoint(0, 0));
}

TEST_F(ToolModesTest, AnAnchorWidensToTheButtonsAndAShortOneScrollsToTheActiveTool) {
  // Wider buttons than the narrowest anchor.
  set_scale(1.5);
  const int content_height = content()->sizeHint().height();
  const int content_width = content()->sizeHint().width();
  ASSERT_GT(content_width, 42);
  view_->set_tools_panel_anchor(-5, 40, 10, 200);
  EXPECT_EQ(panel_geometry(), QRect(0, 40, content_width, 200));
  ASSERT_GT(content_height, 200);
  QScrollBar* bar = scroll()->verticalScrollBar();
  const int top = bar->value();
  set_mode("arrow");
  const QWidget* scroll_viewport = scroll()->viewport();
  const QRect in_view(button("arrow")->mapTo(scroll_viewport, QPoint(0, 0)), button("arrow")->size());
  EXPECT_GT(bar->value(), top);
  EXPECT_TRUE(scroll_viewport->rect().contains(in_view));
  EXPECT_LE(in_view.bottom(), scroll_viewport->height() - 8);

  // A tall anchor does not stretch the panel beyond its buttons.
  view_->set_tools_panel_anchor(20, 30, 60, 2000);
  view_->resize(1000, 2400);
  QApplication::processEvents();
  position();
  EXPECT_EQ(panel_geometry(), QRect(20, 30, 60, content_height));
}

TEST_F(ToolModesTest, ScaleSetsButtonsIconsAndStylesheetMetrics) {
  struct Case {
    double scale;
    QSize button;
    int icon;
    const char* min_width;
  };
  const Case cases[] = {{1.0, {26, 29}, 19, "min-width: 25px"},
                        {1.25, {32, 36}, 24, "min-width: 31px"},
                        {0.3, {20, 22}, 14, "min-width: 19px"}};
  for (const Case& c : cases) {
    set_scale(c.scale);
    for (QToolButton* b : {button("pointer"), button("arrow"), magnet()}) {
      EXPECT_EQ(b->size(), c.button) << c.scale;
      EXPECT_EQ(b->iconSize(), QSize(c.icon, c.icon)) << c.scale;
    }
    EXPECT_TRUE(panel()->styleSheet().contains(c.min_width)) << c.scale;
  }
}

TEST_F(ToolModesTest, StylesheetFollowsTheTheme) {
  EXPECT_TRUE(stylesheet().contains("rgba(255,213,74,220)"));
  view_->set_theme("light");
  EXPECT_TRUE(panel()->styleSheet().contains("rgba(37,99,235,220)"));
  EXPECT_TRUE(panel()->styleSheet().contains("background: rgba(255,255,255,236)"));
}

TEST_F(ToolModesTest, IconsComeFromTheDataFolderThenThePackageAndEmbeddedRastersWin) {
  const QString icons = config::data_dir() + "/icons";
  // An SVG that wraps a PNG shows the PNG.
  const QByteArray red = tmt::png_of(Qt::red);
  tmt::write_file(
      icons + "/wrapped.svg",
      "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><image HREF=\"data:image/png;base64," +
          red.toBase64() + "\" width='8' height='8'/></svg>");
  const QImage shown = icon("wrapped.svg").pixmap(8, 8).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(QColor(shown.pixel(4, 4)), QColor(Qt::red));
  // A raster Qt cannot decode here (WebP needs its plugin): the SVG itself, as vector.
  tmt::write_file(icons + "/webp.svg",
                  "<svg xmlns='http://www.w3.org/2000/svg' width='8' height='8'><rect width='8' height='8' "
                  "fill='#00ff00'/><image href='data:image/webp;base64,UklGRgAAAABXRUJQ'/></svg>");
  const QImage vector = icon("webp.svg").pixmap(8, 8).toImage();
  ASSERT_FALSE(vector.isNull());
  EXPECT_EQ(QColor(vector.pixel(4, 4)), QColor("#00ff00"));
  // Only the PNG of an SVG name exists: the PNG serves.
  tmt::write_file(icons + "/onlypng.png", tmt::png_of(Qt::blue));
  EXPECT_EQ(icon_path(" onlypng.svg "), icons + "/onlypng.png");
  // An empty file in the data folder gives way to the packaged icon.
  tmt::write_file(icons + "/pointer.svg", QByteArray());
  const std::optional<QString> pointer = icon_path("pointer.svg");
  ASSERT_TRUE(pointer);
  EXPECT_NE(*pointer, icons + "/pointer.svg");
  EXPECT_TRUE(pointer->endsWith("assets/icons/pointer.svg"));
  EXPECT_FALSE(icon("pointer.svg").isNull());
  // A plain SVG loads as a vector icon; a missing one is empty, and stays cached.
  EXPECT_FALSE(icon("trend_gold.svg").isNull());
  EXPECT_TRUE(icon("no-such-icon.svg").isNull());
  EXPECT_TRUE(icon_cache().count("no-such-icon.svg"));
}

TEST_F(ToolModesTest, PenClearsTheSelectionAndHidesTheFocusPanel) {
  append(Json{{"type", "hline"}, {"p", 1.1}});
  ASSERT_FALSE(view_->selected_drawing_id().empty());
  view_->drawing_properties_panel()->show();
  set_mode("pen");
  EXPECT_TRUE(view_->selected_drawing_id().empty());
  EXPECT_FALSE(view_->drawing_properties_panel()->isVisible());
}

TEST_F(ToolModesTest, ScreenshotsDarkAndLightAtTwoScales) {
  set_mode("trend");
  for (const char* theme : {"dark", "light"})
    for (const double scale : {1.0, 1.25}) {
      view_->set_theme(theme);
      set_scale(scale);
      save_screenshot(QString("tools_panel_%1_%2.png").arg(theme).arg(scale == 1.0 ? "1" : "1.25"));
    }
}

}  // namespace vantrel::charting
