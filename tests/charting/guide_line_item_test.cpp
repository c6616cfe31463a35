/*
 * Places guide lines and horizontal rays in a graphics scene over a fake chart and drives them
 * with simulated mouse input. The chart is 800 by 400 px for plot x 0 to 100 and prices 100 to
 * 200, and scene y grows as the price falls; the expected numbers follow from that. Items take a
 * changed data area from the host when sync_geometry runs, so a test that alters the host has to
 * sync before it checks. Besides values and geometry, the tests fix the order of the signals, with
 * clicked and pressed ahead of any drag and finished ahead of released.
 */
#include <gtest/gtest.h>

#include <QGraphicsScene>
#include <QPainterPath>
#include <memory>
#include <string>
#include <vector>

#include "charting/fake_drawing_host.h"
#include "charting/native/guide_line_item.h"
#include "charting/paint_probe.h"
#include "support/scene_mouse.h"

namespace vantrel::charting {
namespace guide_line_item_test {

using test::FakeDrawingHost;

// The six signals in the order they arrived.
std::vector<std::string>* record_signals(GuideItemBase* item, std::vector<std::string>* log) {
  // The connections keep the log pointer, so the vector must live for as long as the item may
  // still emit.
  QObject::connect(item, &GuideItemBase::sigClicked, [log] { log->push_back("clicked"); });
  QObject::connect(item, &GuideItemBase::sigPressed, [log] { log->push_back("pressed"); });
  QObject::connect(item, &GuideItemBase::sigDragged, [log] { log->push_back("dragged"); });
  QObject::connect(item, &GuideItemBase::sigPositionChanged, [log] { log->push_back("changed"); });
  QObject::connect(item, &GuideItemBase::sigPositionChangeFinished, [log] { log->push_back("finished"); });
  // The moved flag is written into the text, so comparing one vector checks both the order and the
  // flag.
  QObject::connect(item, &GuideItemBase::sigReleased,
                   [log](bool moved) { log->push_back(moved ? "released(true)" : "released(false)"); });
  return log;
}

class GuideLineItemTest : public ::testing::Test {
 protected:
  GuideLineItem* add_line(const char* orientation, double value, bool movable = true, bool interactive = true,
                          bool auto_show = true) {
    auto* line = new GuideLineItem(&host_, {orientation, movable, interactive, auto_show});
    // The scene now owns the line. A test that takes it out with removeItem has to delete it.
    scene_.addItem(line);
    line->setValue(value);
    return line;
  }
  HorizontalRayItem* add_ray(double x, double price, bool selected, bool movable = true) {
    auto* ray = new HorizontalRayItem(&host_, {movable, true, true});
    scene_.addItem(ray);
    ray->setAnchor(x, price);
    ray->setSelected(selected);
    return ray;
  }

  // Declared before the scene because the items hold its address: members are destroyed in reverse
  // order, so the scene and its items go first.
  FakeDrawingHost host_;
  QGraphicsScene scene_;
  ::vantrel::test::SceneMouse mouse_{&scene_};
};

TEST_F(GuideLineItemTest, OrientationFromItsText) {
  // Blanks and case are ignored, and text that is not recognised, the empty string included, means
  // horizontal.
  const struct {
    const char* text;
    bool vertical;
  } cases[] = {{"V", true}, {"  vertical ", true}, {"vert", true}, {"", false}, {"h", false}, {"x", false}};
  for (const auto& c : cases) {
    GuideLineItem line(&host_, {.orientation = c.text});
    EXPECT_EQ(line.vertical(), c.vertical) << c.text;
  }
}

TEST_F(GuideLineItemTest, DraggingAMovableLineEmitsEachStepInPriceSteps) {
  GuideLineItem* line = add_line("horizontal", 150.0);
  ASSERT_TRUE(line->isVisible());
  // (200 - 150) / 100 * 400 px puts the price 150 at y 200.
  EXPECT_DOUBLE_EQ(line->lineStart().y(), 200.0);
  std::vector<std::string> log;
  record_signals(line, &log);
  std::vector<double> values;
  // Reading the value inside the handler shows that it is already the new one when the signal
  // arrives.
  QObject::connect(line, &GuideItemBase::sigPositionChanged, [&] { values.push_back(line->value()); });

  // One price unit is 4 px, so 10 px down is 2.5 off the price. 21 px gives 144.75, which is 289.5
  // steps of 0.5 and rounds to 290 steps; 20.5 px gives 289.75 steps and lands on the same 145.
  mouse_.press({400, 200});
  mouse_.move({400, 210});    // 147.5
  mouse_.move({400, 221});    // 144.75 rounds to 145.0
  mouse_.move({400, 220.5});  // still 145.0: no signal
  mouse_.release({400, 230});

  EXPECT_EQ(log, (std::vector<std::string>{"clicked", "pressed", "dragged", "changed", "dragged", "changed",
                                           "finished", "released(true)"}));
  EXPECT_EQ(values, (std::vector<double>{147.5, 145.0}));
  EXPECT_DOUBLE_EQ(line->value(), 142.5);  // the release position, without a signal
  EXPECT_DOUBLE_EQ(line->lineStart().y(), 230.0);
  EXPECT_FALSE(line->dragActive());
}

TEST_F(GuideLineItemTest, PressAndReleaseWithoutMotion) {
  // A line that cannot be moved still reports the click and the press; movability affects dragging
  // alone.
  for (bool movable : {true, false}) {
    GuideLineItem* line = add_line("horizontal", 150.0, movable);
    std::vector<std::string> log;
    record_signals(line, &log);
    mouse_.press({300, 202});
    if (!movable) mouse_.move({300, 260});  // no drag without movability
    mouse_.release({300, 202});
    EXPECT_EQ(log, (std::vector<std::string>{"clicked", "pressed", "released(false)"})) << movable;
    // A click 2 px off the line does not pull it to the pointer unreported.
    EXPECT_DOUBLE_EQ(line->value(), 150.0);
    // Removed before the next pass, or two lines would lie under the same pointer position.
    scene_.removeItem(line);
    delete line;
  }
}

TEST_F(GuideLineItemTest, ADragThatComesBackStillFinishes) {
  GuideLineItem* line = add_line("vertical", 50.0);
  EXPECT_DOUBLE_EQ(line->lineStart().x(), 400.0);
  std::vector<std::string> log;
  record_signals(line, &log);
  mouse_.press({400, 100});
  // 60 px is 7.5 plot units away, and the next move brings the line back to 50. The moved flag
  // tells whether there was a drag, not whether the final value differs.
  mouse_.move({460, 100});
  mouse_.move({400, 100});
  mouse_.release({400, 100});
  EXPECT_EQ(log.back(), "released(true)");
  EXPECT_EQ(log[log.size() - 2], "finished");
  EXPECT_DOUBLE_EQ(line->value(), 50.0);
}

TEST_F(GuideLineItemTest, VerticalLineMovesContinuouslyInPlotX) {
  GuideLineItem* line = add_line("v", 50.0);
  mouse_.drag({400, 100}, {403, 100}, 1);
  // 3 px at 8 px a unit is 0.375. Plot x has no step to round to, unlike the price of a horizontal
  // line.
  EXPECT_DOUBLE_EQ(line->value(), 50.375);
}

TEST_F(GuideLineItemTest, GeometryAndHitBand) {
  GuideLineItem* line = add_line("horizontal", 150.0);
  // Half extent 0.5 + 5 = 5.5 px, grown by 2 px on every side.
  EXPECT_EQ(line->boundingRect(), QRectF(0, 200 - 5.5, 800, 11).adjusted(-2, -2, 2, 2));
  // The hit band is the 5.5 px without the extra 2 px of the bounds: y 206 lies inside the
  // bounding rectangle but cannot be hit.
  EXPECT_TRUE(line->shape().contains(QPointF(300, 205)));
  EXPECT_FALSE(line->shape().contains(QPointF(300, 206)));

  // Above the visible range: drawn above the data area, not hidden.
  line->setValue(250.0);
  EXPECT_TRUE(line->isVisible());
  // (200 - 250) / 100 * 400 is -200.
  EXPECT_DOUBLE_EQ(line->lineStart().y(), -200.0);

  // The vertical line crosses the middle of the visible prices.
  GuideLineItem* v = add_line("vertical", 25.0);
  EXPECT_EQ(v->lineStart(), QPointF(200, 0));
  EXPECT_EQ(v->lineEnd(), QPointF(200, 400));
}

TEST_F(GuideLineItemTest, AnEmptyDataAreaHidesAllAndOnlyDrawingItemsComeBack) {
  GuideLineItem* drawing = add_line("horizontal", 150.0);
  HorizontalRayItem* ray = add_ray(10, 150, false);
  GuideLineItem* crosshair = add_line("vertical", 30.0, false, false, false);
  EXPECT_FALSE(crosshair->isVisible());  // shown by its owner only
  // Shown by hand, so that finding it hidden later can be put down to the empty data area.
  crosshair->show();
  crosshair->sync_geometry();
  ASSERT_TRUE(crosshair->isVisible());

  // With an empty area the host returns no position for any point or price, so the items have
  // nothing to draw from.
  host_.data = QRectF();
  // The list type is written out because the pointers have different types and the compiler could
  // not deduce a common one.
  for (GuideItemBase* item : std::initializer_list<GuideItemBase*>{drawing, ray, crosshair}) {
    item->sync_geometry();
    EXPECT_FALSE(item->isVisible());
    EXPECT_TRUE(item->boundingRect().isEmpty());
    EXPECT_TRUE(item->shape().isEmpty());
  }

  host_.data = QRectF(0, 0, 800, 400);
  for (GuideItemBase* item : std::initializer_list<GuideItemBase*>{drawing, ray, crosshair})
    item->sync_geometry();
  EXPECT_TRUE(drawing->isVisible());
  EXPECT_TRUE(ray->isVisible());
  // Its geometry is back, as the next check shows, but without auto-show a sync does not make it
  // visible again; its owner has to call show.
  EXPECT_FALSE(crosshair->isVisible());
  EXPECT_FALSE(crosshair->boundingRect().isEmpty());
}

TEST_F(GuideLineItemTest, NonInteractiveLinesTakeNoInput) {
  // Movable is true on purpose: a line that is not interactive takes no buttons, hover or cursor
  // even then.
  GuideLineItem* crosshair = add_line("horizontal", 150.0, true, false, true);
  EXPECT_EQ(crosshair->acceptedMouseButtons(), Qt::NoButton);
  EXPECT_FALSE(crosshair->acceptHoverEvents());
  QPen hover(Qt::red, 3);
  crosshair->setHoverPen(hover);
  mouse_.move({300, 200});
  EXPECT_FALSE(crosshair->hovered());
  EXPECT_FALSE(crosshair->hasCursor());
}

TEST_F(GuideLineItemTest, HoverSetsTheCursorAndPen) {
  GuideLineItem* line = add_line("horizontal", 150.0);
  line->setHoverPen(QPen(Qt::red, 3));
  mouse_.move({300, 201});
  EXPECT_TRUE(line->hovered());
  EXPECT_EQ(line->cursor().shape(), Qt::SizeVerCursor);
  mouse_.move({300, 300});
  EXPECT_FALSE(line->hovered());
  EXPECT_EQ(line->cursor().shape(), Qt::ArrowCursor);

  // 75 plot units are 600 px, where the pointer goes next.
  GuideLineItem* fixed = add_line("vertical", 75.0, false);
  mouse_.move({600, 100});
  EXPECT_TRUE(fixed->hovered());
  EXPECT_EQ(fixed->cursor().shape(), Qt::ArrowCursor);  // not movable: no drag cursor
}

TEST_F(GuideLineItemTest, PensAreCosmeticAndAnEqualPenChangesNothing) {
  GuideLineItem* line = add_line("horizontal", 150.0);
  EXPECT_EQ(line->pen().color(), QColor("#94a3b8"));
  EXPECT_TRUE(line->pen().isCosmetic());
  // A QPen of width 2 is not cosmetic by itself, so the item has to make it so; otherwise the line
  // would grow with the view's scale.
  line->setPen(QPen(QColor("#ff0000"), 2));
  EXPECT_TRUE(line->pen().isCosmetic());
  EXPECT_EQ(line->hoverPen().color(), QColor("#94a3b8"));  // the hover pen stays
}

TEST_F(GuideLineItemTest, ASyncThatChangesNothingRepaintsNothing) {
  auto* line = new test::Counted<GuideLineItem>(
      &host_, GuideLineItem::Options{.orientation = "horizontal", .movable = true});
  scene_.addItem(line);
  line->setValue(150.0);
  test::PaintProbe probe(&scene_);
  ASSERT_TRUE(probe.exposed());
  // The first paints must be over before the count is taken, or they would be mistaken for
  // repaints caused by the syncs.
  ASSERT_TRUE(probe.flush());
  const int painted = line->paints;
  ASSERT_GT(painted, 0);

  line->sync_geometry();
  line->sync_geometry();
  line->setValue(150.0);
  ASSERT_TRUE(probe.flush());
  EXPECT_EQ(line->paints, painted);

  // A real change has to raise the count, which shows that the equal count above was not due to
  // painting having stopped.
  line->setValue(160.0);
  ASSERT_TRUE(probe.flush());
  EXPECT_GT(line->paints, painted);
}

// ---------------------------------------------------------------- the ray

TEST_F(GuideLineItemTest, RayRunsFromItsAnchorToTheRightEdge) {
  // 20 units are 160 px. An anchor at -10 lies 80 px left of the area and the ray is cut to start
  // at 0, while 120 lies past the right edge and leaves nothing to draw. A price outside the range
  // hides the ray, although a horizontal guide line stays visible there.
  const struct {
    const char* name;
    double x, price;
    bool visible;
    double left;
  } cases[] = {
      {"inside", 20, 150, true, 160},
      {"left of the area starts at its edge", -10, 150, true, 0},
      {"right of the area", 120, 150, false, 0},
      {"above the area", 20, 210, false, 0},
      {"below the area", 20, 90, false, 0},
  };
  for (const auto& c : cases) {
    HorizontalRayItem* ray = add_ray(c.x, c.price, false);
    EXPECT_EQ(ray->isVisible(), c.visible) << c.name;
    if (c.visible) {
      EXPECT_DOUBLE_EQ(ray->lineStart().x(), c.left) << c.name;
      EXPECT_DOUBLE_EQ(ray->lineEnd().x(), 800) << c.name;
    } else {
      EXPECT_TRUE(ray->boundingRect().isEmpty()) << c.name;
    }
  }
  // A selected ray whose anchor lies left of the area still draws its handle there.
  HorizontalRayItem* left = add_ray(-1, 150, true);
  EXPECT_EQ(left->anchorScenePoint(), QPointF(-8, 200));
  EXPECT_FALSE(left->handleRect().isEmpty());
}

TEST_F(GuideLineItemTest, APressOnTheHandleMovesTheAnchorElsewhereKeepsTheOffset) {
  // (166, 205) is about 7.8 px from the anchor and (160, 191) is 9 px away, so both catch the
  // handle. (500, 202) is far from it but within the hit band of the line.
  const struct {
    const char* name;
    QPointF press;
    const char* mode;
  } presses[] = {
      {"on the handle", {166, 205}, "anchor"},
      {"9 px above the anchor, inside the hit circle", {160, 191}, "anchor"},
      {"on the line", {500, 202}, "move"},
  };
  for (const auto& c : presses) {
    HorizontalRayItem* ray = add_ray(20, 150, true);  // scene (160, 200)
    std::vector<std::string> log;
    record_signals(ray, &log);
    mouse_.press(c.press);
    EXPECT_EQ(ray->dragMode(), c.mode) << c.name;
    const QPointF to = c.press + QPointF(40, -20);
    mouse_.move(to);
    // In anchor mode the anchor jumps to the pointer: from (166, 205) it ends at (206, 185), which
    // is x 25.75 and price 153.75, not rounded to the 0.5 step. In move mode it shifts by the
    // distance travelled, to 25 and 155, so the ray does not jump at the press.
    const QPointF expected =
        std::string(c.mode) == "anchor"
            ? *host_.scene_to_point(to)
            : QPointF(20 + 40.0 / 8.0, 150 + 20.0 / 4.0);  // 8 px a plot unit, 4 px a price
    EXPECT_NEAR(ray->startPlotX(), expected.x(), 1e-9) << c.name;
    EXPECT_NEAR(ray->priceValue(), expected.y(), 1e-9) << c.name;
    EXPECT_EQ(ray->cursor().shape(), Qt::SizeAllCursor) << c.name;
    // Releasing where the last move ended adds no further change, so the log holds one dragged and
    // one changed.
    mouse_.release(to);
    EXPECT_TRUE(ray->dragMode().isEmpty());
    EXPECT_EQ(log, (std::vector<std::string>{"clicked", "pressed", "dragged", "changed", "finished",
                                             "released(true)"}))
        << c.name;
    // The next ray has the same anchor and must not be stacked on this one.
    scene_.removeItem(ray);
    delete ray;
  }
}

TEST_F(GuideLineItemTest, AnUnselectedRayHasNoHandleToGrab) {
  HorizontalRayItem* ray = add_ray(20, 150, false);
  // About 3 px from the anchor, where a selected ray would have taken the press as a grab of its
  // handle.
  mouse_.press({163, 201});
  EXPECT_EQ(ray->dragMode(), "move");
  mouse_.release({163, 201});
}

TEST_F(GuideLineItemTest, DeselectingARayShrinksBoundsAndHitShapeAtOnce) {
  HorizontalRayItem* ray = add_ray(20, 150, true);
  const QRectF selected_bounds = ray->boundingRect();
  // 9 px below the line is outside its 5.5 px band, so the handle alone makes this point part of
  // the shape.
  EXPECT_TRUE(ray->shape().contains(QPointF(160, 209)));
  EXPECT_TRUE(selected_bounds.contains(QPointF(160, 209)));
  // No sync_geometry follows: the selection change itself has to refresh the bounds and the shape.
  ray->setSelected(false);
  EXPECT_TRUE(ray->handleRect().isEmpty());
  EXPECT_FALSE(ray->shape().contains(QPointF(160, 209)));
  EXPECT_LT(ray->boundingRect().height(), selected_bounds.height());
  EXPECT_EQ(ray->boundingRect(), QRectF(160, 200 - 5.5, 640, 11).adjusted(-2, -2, 2, 2));
}

}  // namespace guide_line_item_test
}  // namespace vantrel::charting
