/*
 * Checks the plot widget, its text labels and its axis by calling them directly and by painting
 * them into images. The widget tests add items to the fixture's plot and then ask its box or the
 * item itself where things ended up. The label tests need no plot: a label is drawn alone in a
 * small scene and its picture is compared with that of a Qt text item or of another label. The
 * axis tests count calls to the tick text hook across repeated paints, and check tick values and
 * texts on an axis that stands alone.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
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

// The result of useOpenGL(true) depends on the machine, so it is compared with openGLAvailable()
// and the other checks follow from it. Mouse tracking is looked at after the switch, since Qt
// reports moves without a pressed button only to a widget that has it on.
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
  // Had the ignored curve counted, left would be -500. The tolerance of 1.0 leaves room for a
  // small margin around the points.
  EXPECT_NEAR(bounds->left(), 10.0, 1.0);
  EXPECT_NEAR(bounds->right(), 20.0, 1.0);

  plot.removeItem(ignored);
  EXPECT_EQ(ignored->scene(), nullptr);
  EXPECT_EQ(ignored->parentItem(), nullptr);
  // Once out of the scene the item belongs to the caller again, so the test deletes it. The count
  // that follows must then be 1, the first curve.
  delete ignored;
  EXPECT_EQ(box()->addedItems().size(), 1);
}

TEST_F(PlotWidgetTest, TextKeepsItsPixelSizeAndSitsOnItsAnchor) {
  // Anchor (0, 1) is the bottom left corner of the text, so that corner of the drawn rectangle
  // must fall on the view point (50, 25).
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

  // Zooms in to spans of 20 by 10 centred on the label's own point; a label that scaled with the
  // data would grow here.
  box()->setRange(ViewRange{{{40.0, 60.0}, {20.0, 30.0}}});
  const QRectF after = drawn();
  EXPECT_NEAR(after.width(), before.width(), 1e-6);
  EXPECT_NEAR(after.height(), before.height(), 1e-6);

  text->setAnchor(QPointF(0.5, 0.5));
  EXPECT_NEAR(drawn().center().x(), box()->mapViewToScene({50, 25}).x(), 1e-6);
  text->setHtml("<b>bold</b>");
  EXPECT_EQ(text->toPlainText(), "bold");
  text->setAngle(90);
  // A quarter turn swaps the sides, so the drawn width is now the height of one text line. That
  // height is still the one measured at the start.
  EXPECT_NEAR(drawn().width(), before.height(), 1e-6);
}

// A label drawn alone in a scene, as a picture.
QImage rendered(QGraphicsItem* item) {
  QGraphicsScene scene(0, 0, 200, 120);
  scene.addItem(item);
  QImage image(200, 120, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so without the fill two pictures of the same label could
  // differ.
  image.fill(QColor(20, 24, 32));
  QPainter p(&image);
  scene.render(&p, QRectF(0, 0, 200, 120), QRectF(0, 0, 200, 120));
  p.end();
  // A scene deletes the items it still holds when it is destroyed. The callers pass items that
  // live on their stack and draw some of them twice, so the item has to leave first.
  scene.removeItem(item);
  return image;
}

TEST(TextItem, PlainLabelsDrawWhatTheirOwnTextItemWould) {
  QFont big;
  big.setPointSize(20);
  big.setBold(true);
  const QString texts[] = {"S", "12", QString::fromUtf8("▲"), "trailing  ", "two\nlines", "", "a\tb"};
  for (const QFont& font : {QFont(), big}) {
    for (const QString& text : texts) {
      SCOPED_TRACE(text.toStdString() + " / " + font.toString().toStdString());
      const QPointF anchor(0.5, 1.0);
      TextItem label(text, QColor("#4ADE80"), anchor);
      label.setFont(font);
      label.setPos(100, 80);
      QGraphicsTextItem reference;
      reference.setDefaultTextColor(QColor("#4ADE80"));
      reference.setFont(font);
      reference.setPlainText(text);
      const QSizeF size = reference.boundingRect().size();
      // The Qt item has no anchor, so the shift is made by hand: anchor (0.5, 1.0) moves it left
      // by half its width and up by its full height.
      reference.setPos(100 - anchor.x() * size.width(), 80 - anchor.y() * size.height());
      EXPECT_EQ(label.boundingRect(), QRectF(QPointF(-anchor.x() * size.width(), -size.height()), size));
      EXPECT_EQ(label.toPlainText(), text);
      const QImage picture = rendered(&label);
      EXPECT_EQ(picture, rendered(&reference));
      // Asking for the inner item keeps the label as it was.
      ASSERT_NE(label.textItem(), nullptr);
      EXPECT_EQ(label.textItem()->toPlainText(), text);
      EXPECT_EQ(rendered(&label), picture);
    }
  }
}

TEST(TextItem, LabelsWithTheSameTextKeepTheirOwnColourAndFont) {
  TextItem green("E", QColor("#4ADE80"));
  TextItem red("E", QColor("#F87171"));
  // The text is the same and the colour is not, so a drawing looked up by text alone would fail
  // here.
  EXPECT_NE(rendered(&green), rendered(&red));
  QFont big;
  big.setPointSize(20);
  red.setFont(big);
  EXPECT_GT(red.boundingRect().height(), green.boundingRect().height());
  EXPECT_EQ(red.font(), big);
  red.setPlainText("S");
  EXPECT_EQ(red.toPlainText(), "S");
  EXPECT_EQ(green.toPlainText(), "E");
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
  // Lets the pending show and layout events run, so that the viewport has its size before the
  // image is made from it.
  QApplication::processEvents();
  plot.viewBox()->setRange(ViewRange{{{0.0, 100.0}, {0.0, 1.0}}});

  QImage image(plot.viewport()->size(), QImage::Format_RGB32);
  const auto paint = [&] {
    QPainter p(&image);
    plot.render(&p, QRectF(), plot.viewport()->rect());
  };
  paint();
  ASSERT_GE(axis->calls, 1);
  // The count is a baseline and not a fixed number, because showing the widget may already have
  // painted the axis.
  const int calls = axis->calls;
  paint();
  EXPECT_EQ(axis->calls, calls);  // same range, cached texts
  ASSERT_GE(axis->lastValues.size(), 2);
  for (double v : axis->lastValues) {
    EXPECT_GE(v, 0.0);
    EXPECT_LE(v, 100.0);
  }
  EXPECT_DOUBLE_EQ(axis->lastValues[1] - axis->lastValues[0], axis->lastSpacing);
  // The new range shares no value with the old one, so the texts kept from before cannot serve and
  // the hook must run again.
  plot.viewBox()->setXRange(1000.0, 1100.0);
  paint();
  EXPECT_GT(axis->calls, calls);
  EXPECT_GE(axis->lastValues.front(), 1000.0);
}

TEST(AxisItem, TickValuesLieOnAOneTwoFiveGrid) {
  AxisItem axis(AxisItem::Orientation::Bottom);
  // The arguments are the lower end, the upper end and the length to fill. A length of 500 gives
  // steps of 20; 3 to 13 over 100 leaves room for the single multiple 10; an empty span gives no
  // ticks.
  EXPECT_EQ(axis.tickValues(0.0, 100.0, 500.0), (QList<double>{0, 20, 40, 60, 80, 100}));
  EXPECT_EQ(axis.tickValues(3.0, 13.0, 100.0), (QList<double>{10}));
  EXPECT_EQ(axis.tickValues(1.0, 1.0, 500.0), QList<double>());
  EXPECT_EQ(axis.tickStrings({0.5, 1.0, 1.5}, 1.0, 0.5), (QStringList{"0.5", "1.0", "1.5"}));
  // The spacing decides the decimals, and a tiny negative rounding error must print as "0", not
  // "-0".
  EXPECT_EQ(axis.tickStrings({-0.0000000001, 20}, 1.0, 20), (QStringList{"0", "20"}));
}

}  // namespace plot_widget_test
}  // namespace vantrel::plot::testing
