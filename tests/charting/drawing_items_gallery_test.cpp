// The drawing items on a real chart view, which is their host: the maps
// they ask of it, and a gallery of every item rendered to an image (kept as
// build/screenshots/drawing_items_gallery.png to look at).
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QTest>
#include <cmath>

#include "charting/native/annotation_label_item.h"
#include "charting/native/freehand.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "core/clock.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace drawing_items_gallery_test {

// Builds a repeatable price series, with no random input, in which each bar opens at the previous
// close. For the first bar the sine is 0 and the step is -0.4, so it opens at 100 and closes at
// 99.6, with a high of 100.3 and a low of 99.3.
Json gallery_bars(int count) {
  Json out = Json::array();
  double p = 100.0;
  for (int i = 0; i < count; ++i) {
    const double next = p + std::sin(i / 6.0) * 0.8 + (i % 5 == 0 ? -0.4 : 0.25);
    // The start is a multiple of 60, so with a step of 60 seconds each bar begins on a full
    // minute.
    out.push_back({{"time", 1'700'000'040 + qint64(i) * 60},
                   {"open", p},
                   {"high", std::max(p, next) + 0.3},
                   {"low", std::min(p, next) - 0.3},
                   {"close", next}});
    p = next;
  }
  return out;
}

// Gives each test a shown view with 120 bars and a snapshot of its visible range, so that tests
// can place items by fractions instead of fixed times and prices.
class ChartHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_.resize(900, 560);
    view_.show();
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test goes on to sample a
    // window that never appeared.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view_));
    // Two decimals and a step of 0.01 are what the rounding checks on prices below rely on.
    view_.set_price_precision(2, 0.01);
    view_.set_candles(charting::parse_candle_payloads(gallery_bars(120)));
    // Pending events are handled before the range is read, because the corners are stored once and
    // do not follow later changes of the view.
    QCoreApplication::processEvents();
    const plot::ViewRange r = view_.scene().plot()->viewBox()->viewRange();
    x0_ = r[0][0], x1_ = r[0][1], y0_ = r[1][0], y1_ = r[1][1];
  }
  // A plot point at fractions of the visible range (0, 0 bottom-left).
  QPointF frac(double fx, double fy) const { return {x0_ + fx * (x1_ - x0_), y0_ + fy * (y1_ - y0_)}; }
  QGraphicsScene* scene() const { return view_.scene().plot()->scene(); }
  plot::PlotItem* plot() const { return view_.scene().plot()->plotItem(); }

  // The clock must stay declared before the view: the view receives its address on construction,
  // and members are destroyed in reverse order, so the clock outlives it.
  ManualClock clock_;
  NativeChartView view_{nullptr, &clock_};
  double x0_ = 0, x1_ = 1, y0_ = 0, y1_ = 1;
};

TEST_F(ChartHostTest, TheViewAnswersTheItemsMaps) {
  const DrawingItemHost& host = view_.scene();
  const QRectF data = host.plot_data_scene_rect();
  ASSERT_FALSE(data.isEmpty());
  const auto range = host.visible_price_range();
  ASSERT_TRUE(range);
  EXPECT_DOUBLE_EQ(range->low, y0_);
  EXPECT_DOUBLE_EQ(range->high, y1_);

  const QPointF p = frac(0.25, 0.75);
  const auto scene_pos = host.scene_pos_for_plot_point(p.x(), p.y());
  ASSERT_TRUE(scene_pos);
  EXPECT_TRUE(data.contains(*scene_pos));
  // Mapping to the scene and back must return the same plot point, so the two maps are checked
  // against each other.
  const auto back = host.scene_to_point(*scene_pos);
  ASSERT_TRUE(back);
  EXPECT_NEAR(back->x(), p.x(), 1e-6);
  EXPECT_NEAR(back->y(), p.y(), 1e-6);
  EXPECT_NEAR(*host.scene_y_for_price(p.y()), scene_pos->y(), 1e-6);
  // The price read from a scene y is snapped to the 0.01 step, so it is compared with the rounded
  // price, not with p.y() itself.
  EXPECT_NEAR(*host.price_for_scene_y(scene_pos->y()), std::round(p.y() * 100) / 100, 1e-9);
  // Coordinates that are not finite give an empty result in both directions.
  EXPECT_FALSE(host.scene_pos_for_plot_point(std::nan(""), 1.0));
  EXPECT_FALSE(host.scene_to_point(QPointF(INFINITY, 0)));
}

TEST_F(ChartHostTest, ALineDraggedOnTheChartMovesInItsPriceSteps) {
  // addItem passes ownership to the scene, so the test does not delete the line.
  auto* line = new GuideLineItem(&view_.scene(), {.orientation = "horizontal", .movable = true});
  scene()->addItem(line);
  line->setValue(frac(0, 0.5).y());
  // The line is grabbed at its own height in the middle of the data area, clear of the edges.
  const QPointF on = QPointF(view_.scene().plot_data_scene_rect().center().x(), line->lineStart().y());
  // The mouse events go to the viewport, which takes its own pixel coordinates, so each scene
  // point is mapped first.
  QTest::mousePress(view_.scene().plot()->viewport(), Qt::LeftButton, {},
                    view_.scene().plot()->mapFromScene(on));
  QTest::mouseMove(view_.scene().plot()->viewport(), view_.scene().plot()->mapFromScene(on + QPointF(0, 37)));
  QTest::mouseRelease(view_.scene().plot()->viewport(), Qt::LeftButton, {},
                      view_.scene().plot()->mapFromScene(on + QPointF(0, 37)));
  EXPECT_NEAR(line->value() * 100, std::round(line->value() * 100), 1e-6);
  // The 2 pixel allowance covers the snap to a price step and the rounding of the mouse position
  // to whole pixels.
  EXPECT_NEAR(*view_.scene().scene_y_for_price(line->value()), on.y() + 37, 2.0);
}

// Pixels of a colour (within a small tolerance) inside a rectangle.
int count_colour(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 24) {
  int n = 0;
  // Clipping keeps pixelColor within the image. An area wholly outside becomes empty and counts 0.
  // The loops use <= because QRect's right and bottom are inclusive.
  const QRect r = area.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) <= tolerance &&
          std::abs(c.green() - colour.green()) <= tolerance &&
          std::abs(c.blue() - colour.blue()) <= tolerance)
        ++n;
    }
  return n;
}

// Places one of each kind of item in its own part of the chart, takes a single picture, then
// counts colours at the places where each item should have painted. Moving an item means checking
// that it does not cover another's sample area.
TEST_F(ChartHostTest, Gallery) {
  const QColor gold("#d4af37"), sky("#38bdf8"), marker("#facc15"), violet("#a855f7"), band("#f97316");
  auto* hline = new GuideLineItem(&view_.scene(), {.orientation = "horizontal"});
  hline->setPen(QPen(gold, 1));
  auto* vline = new GuideLineItem(&view_.scene(), {.orientation = "vertical"});
  vline->setPen(QPen(gold, 2, Qt::DashLine));
  auto* ray = new HorizontalRayItem(&view_.scene(), {.movable = true});
  ray->setPen(QPen(sky, 2));
  for (QGraphicsItem* item : std::initializer_list<QGraphicsItem*>{hline, vline, ray}) {
    item->setZValue(90);
    scene()->addItem(item);
  }
  hline->setValue(frac(0, 0.85).y());
  vline->setValue(frac(0.12, 0).x());
  ray->setAnchor(frac(0.3, 0.62).x(), frac(0.3, 0.62).y());
  // Selection matters here: the handle sampled at the anchor belongs to the selected ray.
  ray->setSelected(true);

  FreehandPoints stroke;
  // The stroke has 41 points, so stroke[20], sampled later, is its exact middle, at 0.45 + 0.15 =
  // 0.60 of the width.
  for (int i = 0; i <= 40; ++i) stroke.push_back(frac(0.45 + 0.3 * i / 40.0, 0.3 + 0.06 * std::sin(i / 4.0)));
  QColor halo = sky;
  halo.setAlpha(110);
  // The halo pen is 13 wide and the stroke 5, which leaves about 4 pixels of halo on each side.
  auto* pen_item = new FreehandStrokeItem("marker-1", stroke, QPen(marker, 5, Qt::SolidLine, Qt::RoundCap),
                                          {QPen(halo, 13, Qt::SolidLine, Qt::RoundCap), false, 8.0});
  pen_item->setZValue(90);
  plot()->addItem(pen_item, true);
  pen_item->setSelected(true);

  EditablePathROI::Options path_options;
  path_options.pen = QPen(violet, 2);
  auto* path = new EditablePathROI({frac(0.05, 0.1), frac(0.15, 0.3), frac(0.25, 0.15), frac(0.38, 0.28)},
                                   path_options);
  path->setZValue(90);
  plot()->addItem(path, true);

  auto* text = new InteractiveTextItem("text-1", "שלום עולם\nמחיר   1.0850");
  text->setZValue(90);
  plot()->addItem(text, true);
  text->setPos(frac(0.62, 0.62));
  text->applyTextStyle({.color = QColor("#e5e7eb"),
                        .font_size = 13,
                        .font_family = "DejaVu Sans",
                        .anchor = QPointF(0, 1),
                        .direction = "rtl",
                        .text_align = "right"});

  auto* label = new AnnotationLabelItem;
  scene()->addItem(label);
  AnnotationLabelState s;
  s.text = "Vertical 12:30";
  s.font = QFont("DejaVu Sans", 9);
  s.text_color = QColor("#111827");
  // The label is placed in scene coordinates, so the plot point is mapped first. The result is
  // dereferenced unchecked, which relies on the point being finite and inside the visible range.
  s.scene_pos = *view_.scene().scene_pos_for_plot_point(frac(0.12, 0.5).x(), frac(0.12, 0.5).y());
  s.anchor_x = 0.5;
  s.anchor_y = 1.0;
  s.rotation_deg = -90;
  s.show_fill = true;
  s.fill_color = gold;
  s.z_value = 118;
  label->set_state(s);

  const QRectF data = view_.scene().plot_data_scene_rect();
  Json lines = Json::array(), labels = Json::array();
  const char* levels[] = {"0.0", "0.382", "0.618", "1.0"};
  for (int i = 0; i < 4; ++i) {
    // The four levels lie at 0.55, 0.65, 0.75 and 0.85 of the data height; the second one is
    // sampled at the end.
    const double y = data.top() + data.height() * (0.55 + 0.1 * i);
    lines.push_back({{"x1", data.left() + data.width() * 0.8},
                     {"y1", y},
                     {"x2", data.right() - 4},
                     {"y2", y},
                     {"color", band.name().toStdString()},
                     {"width", 1},
                     {"dash", {4, 3}}});
    labels.push_back({{"text", levels[i]},
                      {"x", data.left() + data.width() * 0.8 + 2},
                      {"y", y - 8},
                      {"color", band.name().toStdString()},
                      {"font_size", 8}});
  }
  auto* levels_item = new LevelBandOverlayItem;
  levels_item->setZValue(90);
  scene()->addItem(levels_item);
  levels_item->set_layout(lines, labels);

  const QImage image = view_.grab().toImage();
  const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  EXPECT_TRUE(image.save(dir + "/drawing_items_gallery.png"));

  const QPoint widget_offset = view_.scene().plot()->mapTo(&view_, QPoint(0, 0));
  // Goes from the scene to the viewport and then to the grabbed view. The result is used directly
  // as an image pixel, which holds at a device pixel ratio of 1.
  const auto px = [&](QPointF scene_pos) {
    return view_.scene().plot()->mapFromScene(scene_pos) + widget_offset;
  };
  // The lines, across the data area.
  const QPoint h = px(hline->lineStart() + QPointF(data.width() * 0.5, 0));
  EXPECT_GT(count_colour(image, QRect(h.x() - 40, h.y() - 1, 80, 3), gold), 40);
  // The selected ray's filled handle at its anchor.
  const QPoint anchor = px(ray->anchorScenePoint());
  // The area has 49 pixels and its outermost ring just 24, so more than 30 matches need a filled
  // handle, not an outline.
  EXPECT_GT(count_colour(image, QRect(anchor.x() - 3, anchor.y() - 3, 7, 7), sky), 30);
  // The marker with its halo: the stroke's colour in the middle, the halo around it.
  const QPoint mid = px(plot()->viewBox()->mapViewToScene(stroke[20]));
  EXPECT_GT(count_colour(image, QRect(mid.x() - 1, mid.y() - 1, 3, 3), marker, 40), 0);
  const QColor halo_on_bg = QColor(0x2c, 0x6b, 0x8a);  // sky at alpha 110 over the dark background
  // The strip is 14 tall around the middle, so it reaches past the 5 wide stroke into the halo.
  EXPECT_GT(count_colour(image, QRect(mid.x() - 1, mid.y() - 7, 3, 14), halo_on_bg, 40), 0);
  // The path's segments.
  const QPoint path_mid = px(plot()->viewBox()->mapViewToScene((frac(0.05, 0.1) + frac(0.15, 0.3)) / 2));
  EXPECT_GT(count_colour(image, QRect(path_mid.x() - 3, path_mid.y() - 3, 7, 7), violet), 0);
  // The right-to-left text and the turned label.
  const QRect text_rect =
      QRectF(px(text->sceneBoundingRect().topLeft()), px(text->sceneBoundingRect().bottomRight())).toRect();
  EXPECT_GT(count_colour(image, text_rect, QColor("#e5e7eb"), 40), 20);
  const QRect label_rect = label->sceneBoundingRect().toRect().translated(widget_offset);
  EXPECT_GT(label_rect.height(), label_rect.width());  // turned a quarter
  // The fill must cover over a third of the label, which leaves room for the text drawn on top of
  // it.
  EXPECT_GT(count_colour(image, label_rect, gold, 10), label_rect.width() * label_rect.height() / 3);
  // The dashed level lines have gaps.
  const double band_y = data.top() + data.height() * 0.65;
  const QPoint b0 = px(QPointF(data.left() + data.width() * 0.8, band_y));
  // Dashes of 4 with gaps of 3 colour about 120 * 4 / 7, or 69, of the 120 pixels. A solid line
  // would exceed the upper bound of 100, and a missing one would fail the lower bound of 40.
  const int on = count_colour(image, QRect(b0.x() + 2, b0.y(), 120, 1), band);
  EXPECT_GT(on, 40);
  EXPECT_LT(on, 100);
}

}  // namespace drawing_items_gallery_test
}  // namespace vantrel::charting
