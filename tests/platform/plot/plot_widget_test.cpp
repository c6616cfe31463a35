#include <gtest/gtest.h>

#include <QGraphicsTextItem>
#include <QImage>
#include <QPainter>

#include "platform/plot/axis_item.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/text_item.h"
#include "plot_fixture.h"

namespace vantrel::plot::testing {
namespace plot_widget_test {

using PlotWidgetTest = PlotFixture;

TEST_F(PlotWidgetTest, OpenGLViewportFallsBackToRasterWhenNoContextCanBeMade) {
  const bool gl = plot.useOpenGL(true);
  EXPECT_EQ(gl, openGLAvailable());
  EXPECT_EQ(plot.isUsingOpenGL(), gl);
  EXPECT_EQ(plot.viewportBackend(), gl ? "opengl" : "raster");
  EXPECT_TRUE(plot.viewport()->hasMouseTracking());
  EXPECT_TRUE(plot.useOpenGL(false));
  EXPECT_EQ(plot.viewportBackend(), "raster");
}

TEST_F(PlotWidgetTest, RemovedItemsLeaveTheSceneAndBoundsSkipIgnoredOnes) {
  auto* curve = new CurveItem();
  curve->setData({{10, 1}, {20, 3}});
  auto* ignored = new CurveItem();
  ignored->setData({{-500, -500}, {500, 500}});
  plot.addItem(curve);
  plot.addItem(ignored, true);
  const auto bounds = box()->childrenBounds();
  ASSERT_TRUE(bounds.has_value());
  EXPECT_NEAR(bounds->left(), 10.0, 1.0);
  EXPECT_NEAR(bounds->right(), 20.0, 1.0);

  plot.removeItem(ignored);
  EXPECT_EQ(ignored->scene(), nullptr);
  EXPECT_EQ(ignored->parentItem(), nullptr);
  delete ignored;
  EXPECT_EQ(box()->addedItems().size(), 1);
}

TEST_F(PlotWidgetTest, TextKeepsItsPixelSizeAndSitsOnItsAnchor) {
  auto* text = new TextItem("Label", QColor(Qt::white), QPointF(0.0, 1.0));
  text->setPos(50, 25);
  plot.addItem(text);
  // Where it is drawn: an item that ignores transformations has to be mapped through the view.
  const auto drawn = [&] {
    return text->deviceTransform(plot.viewportTransform()).mapRect(text->boundingRect());
  };
  const QRectF before = drawn();
  const QPointF anchor = box()->mapViewToScene({50, 25});
  EXPECT_NEAR(before.left(), anchor.x(), 1e-6);
  EXPECT_NEAR(before.bottom(), anchor.y(), 1e-6);

  box()->setRange(ViewRange{{{40.0, 60.0}, {20.0, 30.0}}});
  const QRectF after = drawn();
  EXPECT_NEAR(after.width(), before.width(), 1e-6);
  EXPECT_NEAR(after.height(), before.height(), 1e-6);

  text->setAnchor(QPointF(0.5, 0.5));
  EXPECT_NEAR(drawn().center().x(), box()->mapViewToScene({50, 25}).x(), 1e-6);
  text->setHtml("<b>bold</b>");
  EXPECT_EQ(text->toPlainText(), "bold");
  text->setAngle(90);
  EXPECT_NEAR(drawn().width(), before.height(), 1e-6);
}

// Counts the texts asked for and labels ticks with a prefix.
class CountingAxis final : public AxisItem {
 public:
  CountingAxis() : AxisItem(Orientation::Bottom) {}
  QStringList tickStrings(const QList<double>& values, double scale, double spacing) override {
    ++calls;
    lastValues = values;
    lastSpacing = spacing;
    EXPECT_EQ(scale, 1.0);
    QStringList out;
    for (double v : values) out.append("#" + QString::number(v));
    return out;
  }
  int calls = 0;
  QList<double> lastValues;
  double lastSpacing = 0;
};

TEST(AxisItem, TickTextsComeFromTheHookOncePerRange) {
  auto* axis = new CountingAxis();
  PlotWidget plot(nullptr, nullptr, axis);
  plot.resize(800, 600);
  plot.show();
  QApplication::processEvents();
  plot.viewBox()->setRange(ViewRange{{{0.0, 100.0}, {0.0, 1.0}}});

  QImage image(plot.viewport()->size(), QImage::Format_RGB32);
  const auto paint = [&] {
    QPainter p(&image);
    plot.render(&p, QRectF(), plot.viewport()->rect());
  };
  paint();
  ASSERT_GE(axis->calls, 1);
  const int calls = axis->calls;
  paint();
  EXPECT_EQ(axis->calls, calls);  // same range, cached texts
  ASSERT_GE(axis->lastValues.size(), 2);
  for (double v : axis->lastValues) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
  }
  EXPECT_DOUBLE_EQ(axis->lastValues[1] - axis->lastValues[0], axis->lastSpacing);
  plot.viewBox()->setXRange(1000.0, 1100.0);
  paint();
  EXPECT_GT(axis->calls, calls);
  EXPECT_GE(axis->lastValues.front(), 1000.0);
}

TEST(AxisItem, TickValuesLieOnAOneTwoFiveGrid) {
  AxisItem axis(AxisItem::Orientation::Bottom);
  EXPECT_EQ(axis.tickValues(0.0, 100.0, 500.0), (QList<double>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(axis.tickValues(3.0, 13.0, 100.0), (QList<double>{10}));
  EXPECT_EQ(axis.tickValues(1.0, 1.0, 500.0), QList<double>());
  EXPECT_EQ(axis.tickStrings({0.5, 1.0, 1.5}, 1.0, 0.5), (QStringList{"0.5", "1.0", "1.5"}));
  EXPECT_EQ(axis.tickStrings({-0.0000000001, 20}, 1.0, 20), (QStringList{"0", "20"}));
}

}  // namespace plot_widget_test
}  // namespace vantrel::plot::testing
