// The scene-pixel label items: annotation labels and level bands.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>

#include "charting/native/annotation_label_item.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/paint_probe.h"

namespace vantrel::charting {
namespace scene_label_items_test {

// The position is fixed at (300, 200), and the tests below write those numbers into their expected
// edges. Paddings, opacity and z value are not set here.
AnnotationLabelState label_state(const QString& text, double ax, double ay, double rotation = 0.0) {
  AnnotationLabelState s;
  s.text = text;
  s.font = QApplication::font();
  s.scene_pos = QPointF(300, 200);
  s.anchor_x = ax;
  s.anchor_y = ay;
  s.rotation_deg = rotation;
  return s;
}

// Paints the item alone onto a transparent image of the scene's size.
QImage render(QGraphicsItem& item, QSize size = {600, 400}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // With the scene transform set, image pixel (x, y) stands for scene point (x, y), so tests look
  // up colours at scene coordinates. paint gets no style option, so both items have to draw
  // without an exposed rectangle.
  painter.setTransform(item.sceneTransform());
  item.paint(&painter, nullptr, nullptr);
  return image;
}

// ---------------------------------------------------------------- annotation label

TEST(AnnotationLabel, AnchorsPlaceTheLabelAtItsPosition) {
  QGraphicsScene scene;
  auto* label = new AnnotationLabelItem;
  scene.addItem(label);
  const struct {
    double ax, ay;
    QPointF corner_of_rect;  // which point of the scene rectangle sits at (300, 200)
  } cases[] = {{0, 0, {0, 0}}, {1, 1, {1, 1}}, {0.5, 0.5, {0.5, 0.5}}, {-2, 3, {0, 1}}};
  // Anchors are fractions of the label's size, held to 0..1. In the last case -2 acts as 0 and 3
  // as 1, which puts the left edge at x 300 and the bottom edge at y 200.
  for (const auto& c : cases) {
    label->set_state(label_state("EURUSD 1.0850", c.ax, c.ay));
    const QRectF r = label->sceneBoundingRect();
    EXPECT_NEAR(r.left() + c.corner_of_rect.x() * r.width(), 300, 1e-9) << c.ax << "," << c.ay;
    EXPECT_NEAR(r.top() + c.corner_of_rect.y() * r.height(), 200, 1e-9) << c.ax << "," << c.ay;
  }
  EXPECT_EQ(label->acceptedMouseButtons(), Qt::NoButton);
  EXPECT_TRUE(label->flags() & QGraphicsItem::ItemIgnoresTransformations);
}

TEST(AnnotationLabel, ARotationTurnsItAboutItsAnchor) {
  QGraphicsScene scene;
  auto* label = new AnnotationLabelItem;
  scene.addItem(label);
  label->set_state(label_state("vertical", 0, 0));
  const QSizeF size = label->boundingRect().size();
  label->set_state(label_state("vertical", 0, 0, 90));
  const QRectF turned = label->sceneBoundingRect();
  // Clockwise on screen: the label now hangs down from the anchor, to its left.
  EXPECT_NEAR(turned.left(), 300 - size.height(), 1e-6);
  // A quarter turn points the label's own x axis down and its y axis left. An upright box of w by
  // h at the anchor then covers x from 300 - h to 300 and y from 200 to 200 + w.
  EXPECT_NEAR(turned.right(), 300, 1e-6);
  EXPECT_NEAR(turned.top(), 200, 1e-6);
  EXPECT_NEAR(turned.height(), size.width(), 1e-6);
  // Anchored at its middle, the label keeps its centre through the same turn.
  label->set_state(label_state("vertical", 0.5, 0.5, 90));
  EXPECT_NEAR(label->sceneBoundingRect().center().x(), 300, 1e-6);
  EXPECT_NEAR(label->sceneBoundingRect().center().y(), 200, 1e-6);
}

TEST(AnnotationLabel, LinesAreCentredOverEachOther) {
  AnnotationLabelItem label;
  label.set_state(label_state("ab\nA much longer line\n", 0, 0));
  ASSERT_EQ(label.lineCount(), 2);  // a trailing line break adds no line
  const auto rects = label.paintedLineRects();
  EXPECT_NEAR(rects[0].center().x(), rects[1].center().x(), 1e-6);
  EXPECT_LT(rects[0].width(), rects[1].width());
  EXPECT_LT(rects[0].center().y(), rects[1].center().y());
  EXPECT_NEAR(rects[1].center().y() - rects[0].center().y(), label.lineSpacing(), 1e-6);
  // Two lines plus the default 4 px of padding above and below.
  EXPECT_NEAR(label.boundingRect().height(), 2 * label.lineSpacing() + 2 * 4.0, 1e-6);
}

// Outlines are shared between labels: each still takes its own font's.
TEST(AnnotationLabel, EachLabelTakesItsOwnFontsOutline) {
  // Each call builds a new item, so nothing can carry over from one width to the next except what
  // the labels share.
  const auto width = [](int point_size, bool bold) {
    AnnotationLabelState s = label_state("Level 12", 0, 0);
    s.font.setPointSize(point_size);
    s.font.setBold(bold);
    AnnotationLabelItem label;
    label.set_state(s);
    return label.paintedLineRects().at(0).width();
  };
  const double small = width(10, false);
  EXPECT_GT(small, 0.0);
  EXPECT_DOUBLE_EQ(width(10, false), small) << "the same font and text: the same outline";
  EXPECT_GT(width(20, false), 1.5 * small);
  EXPECT_NE(width(10, true), small) << "bold is another font";
}

TEST(AnnotationLabel, PaddingsAndEmptyText) {
  AnnotationLabelItem label;
  label.set_state(label_state("", 0, 0));
  // An empty text still takes one line, at least 1 px high. Height is that line plus 4 px above
  // and below; width is only the 8 px of padding on each side.
  const double spacing = std::max(1.0, QFontMetricsF(QApplication::font()).lineSpacing());
  EXPECT_NEAR(label.boundingRect().height(), spacing + 8.0, 1e-9);
  EXPECT_NEAR(label.boundingRect().width(), 16.0, 1e-9);

  AnnotationLabelState s = label_state("x", 0, 0);
  s.padding_x = -3;
  s.padding_y = 10;
  label.set_state(s);
  EXPECT_DOUBLE_EQ(label.paddingX(), 0.0);
  EXPECT_DOUBLE_EQ(label.paddingY(), 10.0);
  label.set_state(label_state("x", 0, 0));  // no paddings given: kept
  EXPECT_DOUBLE_EQ(label.paddingX(), 0.0);
  EXPECT_DOUBLE_EQ(label.paddingY(), 10.0);

  // Opacity is held to at most 1, so 3 becomes 1, while the z value passes through unchanged.
  s.opacity = 3;
  s.z_value = 118;
  label.set_state(s);
  EXPECT_DOUBLE_EQ(label.opacity(), 1.0);
  EXPECT_DOUBLE_EQ(label.zValue(), 118);
}

TEST(AnnotationLabel, PaintsFillBorderAndText) {
  QGraphicsScene scene;
  auto* label = new AnnotationLabelItem;
  scene.addItem(label);
  AnnotationLabelState s = label_state("MMMM", 0, 0);
  s.show_fill = true;
  s.fill_color = QColor("#2563eb");
  s.text_color = QColor("#ffffff");
  label->set_state(s);
  const QImage image = render(*label);
  const QRectF r = label->sceneBoundingRect();
  // Three pixels in from the left is still inside the 8 px side padding, so the sample meets plain
  // fill and no glyph.
  EXPECT_EQ(image.pixelColor(QPoint(int(r.left()) + 3, int(r.center().y()))), QColor("#2563eb"));
  int white = 0;
  for (int x = int(r.left()); x < int(r.right()); ++x)
    if (image.pixelColor(QPoint(x, int(r.center().y()))) == QColor("#ffffff")) ++white;
  EXPECT_GT(white, 0);
}

// ---------------------------------------------------------------- level band

Json line(double x1, double y, const Json& extra = Json::object()) {
  Json l = {{"x1", x1}, {"y1", y}, {"x2", x1 + 200}, {"y2", y}, {"color", "#ff0000"}, {"width", 1}};
  // Keys in extra replace the defaults one by one, so an x1 of "abc" spoils that entry only and x2
  // stays a number.
  l.update(extra);
  return l;
}

int coloured_run(const QImage& image, int y, int x0, int x1) {
  int n = 0;
  for (int x = x0; x < x1; ++x) n += image.pixelColor(QPoint(x, y)).alpha() > 0 ? 1 : 0;
  return n;
}

TEST(LevelBand, AnEqualLayoutRepaintsOnce) {
  QGraphicsScene scene;
  auto* band = new test::Counted<LevelBandOverlayItem>;
  scene.addItem(band);
  test::PaintProbe probe(&scene);
  ASSERT_TRUE(probe.exposed());
  ASSERT_TRUE(probe.flush());
  const Json lines = Json::array({line(100, 100), line(100, 150)});
  const Json labels = Json::array({{{"text", "0.618"}, {"x", 310}, {"y", 100}}});
  band->set_layout(lines, labels);
  ASSERT_TRUE(probe.flush());
  const int painted = band->paints;
  EXPECT_GT(painted, 0);
  band->set_layout(lines, labels);
  ASSERT_TRUE(probe.flush());
  EXPECT_EQ(band->paints, painted);
  // A changed layout has to raise the count; this also shows that the probe still sees paints, so
  // the equal count above means something.
  band->set_layout(Json::array({line(100, 110)}), labels);
  ASSERT_TRUE(probe.flush());
  EXPECT_GT(band->paints, painted);
}

TEST(LevelBand, LinesWidthsAndDashes) {
  LevelBandOverlayItem band;
  band.set_layout(Json::array({line(100, 50, {{"width", 0}}), line(100, 100, {{"dash", {4, 2}}}),
                               line(100, 150, {{"dash", {4, 2, 1}}}), line(100, 200, {{"x1", "abc"}}),
                               line(100, 250, {{"color", ""}})}),
                  Json::array());
  const QImage image = render(band);
  EXPECT_EQ(coloured_run(image, 50, 100, 300), 200);  // width 0 drawn 1 px wide
  // Row 49 stays clear, so the line fills row 50 alone and is not spread half covered over two
  // rows.
  EXPECT_EQ(image.pixelColor(QPoint(150, 49)).alpha(), 0);
  // The pattern repeats every 6 px at width 1. In 200 px that is 33 repeats of 4 painted pixels
  // plus the 2 left over, about 134.
  const int dashed = coloured_run(image, 100, 100, 300);
  EXPECT_GT(dashed, 100);
  EXPECT_LT(dashed, 160);                              // 4 on, 2 off
  EXPECT_EQ(coloured_run(image, 150, 100, 300), 200);  // a pattern Qt refuses stays solid
  EXPECT_EQ(coloured_run(image, 200, 0, 600), 0);      // unreadable entry skipped
  // An empty colour falls back to this gold.
  EXPECT_EQ(image.pixelColor(QPoint(150, 250)), QColor("#d4af37"));
  // The skipped entry adds nothing to the bounds either.
  EXPECT_EQ(band.boundingRect(), QRectF(96, 46, 208, 208));
}

TEST(LevelBand, LabelsSitOverLinesAtTheirPlace) {
  LevelBandOverlayItem band;
  const Json labels = Json::array({{{"text", "61.8%"}, {"x", 150}, {"y", 100}, {"color", "#00ff00"}},
                                   {{"text", ""}, {"x", 500}, {"y", 300}},
                                   {{"text", "tiny"}, {"x", 20}, {"y", 300}, {"font_size", 0}}});
  band.set_layout(Json::array({line(100, 100)}), labels);
  const QImage image = render(band);
  // Both ends start at the far side, so if no green is found green_left stays 600 and the check
  // against 153 fails. Asking for low red keeps out the red line beneath the label.
  int green_left = 600, green_top = 400, green_bottom = 0;
  for (int y = 80; y < 120; ++y)
    for (int x = 100; x < 300; ++x)
      if (image.pixelColor(QPoint(x, y)).green() > 200 && image.pixelColor(QPoint(x, y)).red() < 80) {
        green_left = std::min(green_left, x);
        green_top = std::min(green_top, y);
        green_bottom = std::max(green_bottom, y);
      }
  EXPECT_GE(green_left, 150);
  EXPECT_LE(green_left, 153);
  EXPECT_LE(std::abs((green_top + green_bottom) / 2 - 100), 3);
  // The empty label adds nothing; the one of size 0 is laid out at 8 pt.
  QFont font = QApplication::font();
  font.setPointSize(8);
  const QRectF tight = QFontMetricsF(font).tightBoundingRect("tiny");
  const QRectF tiny =
      QRectF(20, 300 - tight.height() / 2, tight.width() + 4, tight.height()).adjusted(-2, -2, 2, 2);
  EXPECT_TRUE(band.boundingRect().contains(tiny));
  // The line ends at x 300; an empty label counted at x 500 would push the right edge past 480.
  EXPECT_LT(band.boundingRect().right(), 480);
  EXPECT_NEAR(band.boundingRect().bottom(), tiny.bottom(), 1e-9);
}

TEST(LevelBand, AnEmptyLayoutDrawsNothing) {
  LevelBandOverlayItem band;
  band.set_layout(Json(), Json());
  EXPECT_TRUE(band.boundingRect().isEmpty());
  // An absent entry is an empty mapping: a line at the origin, a label without text.
  band.set_layout(Json::array({nullptr}), Json::array({nullptr}));
  EXPECT_EQ(band.lines(), Json::array({Json::object()}));
  // The line has no length at (0, 0), so its bounds are just the 4 px margin on each side: -4 to
  // 4.
  EXPECT_EQ(band.boundingRect(), QRectF(-4, -4, 8, 8));
  band.set_layout(Json::array(), Json::array({nullptr}));
  EXPECT_TRUE(band.boundingRect().isEmpty());
  EXPECT_EQ(band.acceptedMouseButtons(), Qt::NoButton);
  const QImage image = render(band);
  EXPECT_EQ(coloured_run(image, 100, 0, 600), 0);
}

// A repaint of part of the view draws only the lines and labels it exposes:
// each strip, however it cuts the band's lines and labels, shows exactly
// what a whole frame shows there.
TEST(LevelBand, APartlyExposedBandPaintsWhatAWholeFrameShows) {
  QGraphicsScene scene;
  auto* band = new LevelBandOverlayItem;
  scene.addItem(band);
  band->set_layout(Json::array({line(100, 100), line(100, 150, {{"dash", {4, 2}}}), line(60, 260, {{"width", 3}})}),
                   Json::array({{{"text", "61.8% (1.23456)"}, {"x", 310}, {"y", 100}, {"color", "#00ff00"}},
                                {{"text", "TP 2.5R"}, {"x", 310}, {"y", 150}, {"font_size", 11}},
                                {{"text", "gjpqy|"}, {"x", 120}, {"y", 262}}}));
  QGraphicsView view(&scene);
  // Scene rectangle and viewport are both 600 by 400, with no frame or scroll bars, so scene units
  // equal viewport pixels and the strips can use the layout's numbers.
  view.setSceneRect(0, 0, 600, 400);
  view.setFrameShape(QFrame::NoFrame);
  view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view.resize(600, 400);
  QWidget* vp = view.viewport();
  QImage whole(vp->size(), QImage::Format_ARGB32_Premultiplied);
  whole.fill(Qt::magenta);
  vp->render(&whole);
  // Several strips cut at an edge. The line at y 260 is 3 px thick and covers 258.5 to 261.5, so
  // rows 257 and 258 just reach it; the first dash from x 100 stops at 104, so columns 103 and 104
  // hold a dash's end and a gap's start.
  const struct {
    const char* what;
    QRect strip;
  } cases[] = {
      {"through a label's middle", QRect(330, 90, 20, 20)},
      {"a label's last pixel column", QRect(300, 140, 11, 20)},
      {"just under a label", QRect(300, 157, 120, 6)},
      {"a descender's row", QRect(110, 262, 80, 8)},
      {"a line's end alone", QRect(298, 98, 4, 4)},
      {"a thick line's edge", QRect(150, 257, 30, 2)},
      {"a dash's gap", QRect(103, 149, 2, 3)},
      {"beside everything", QRect(450, 300, 40, 40)},
  };
  for (const auto& c : cases) {
    QImage pieces = whole.copy();
    {
      // The strip is wiped first, so it can match the whole frame only if the partial render draws
      // it again. The painter has to end before vp->render opens its own on the same image.
      QPainter p(&pieces);
      p.fillRect(c.strip, Qt::magenta);
    }
    // The offset puts the strip back at its own place; by default it would land at (0, 0).
    vp->render(&pieces, c.strip.topLeft(), QRegion(c.strip));
    int diffs = 0;
    // All pixels are compared, so paint spilling outside the strip fails too.
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x) diffs += whole.pixel(x, y) != pieces.pixel(x, y) ? 1 : 0;
    EXPECT_EQ(diffs, 0) << c.what;
  }
}

}  // namespace scene_label_items_test
}  // namespace vantrel::charting
