/*
 * Drags lines and a region across a shown plot and checks whether the item or the view behind it
 * takes the movement. The fixture's view spans 100 units in x and 50 in y, so expected positions
 * come from the pixels dragged times the units per pixel of the data area. Signal spies attached
 * before each drag tell steps along the way from the single finish at its end.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "platform/plot/infinite_line.h"
#include "platform/plot/linear_region_item.h"
#include "plot_fixture.h"

namespace vantrel::plot::testing {
namespace infinite_line_test {

using InfiniteLineTest = PlotFixture;

TEST_F(InfiniteLineTest, DraggedLineEmitsDragAndFinishAndTakesTheDragFromTheView) {
  auto* line = new InfiniteLine(25.0, Qt::Horizontal, QPen(Qt::green), true);
  const QPen hover(Qt::yellow, 3);
  line->setHoverPen(hover);
  plot.addItem(line);
  QSignalSpy dragged(line, &InfiniteLine::sigDragged);
  QSignalSpy changed(line, &InfiniteLine::sigPositionChanged);
  QSignalSpy finished(line, &InfiniteLine::sigPositionChangeFinished);
  // Gathered over every sigDragged, because a check after the release could not tell whether the
  // hover pen was lost midway.
  bool hoverPenWhileDragging = true;
  QObject::connect(line, &InfiniteLine::sigDragged, &plot,
                   [&] { hoverPenWhileDragging = hoverPenWhileDragging && line->currentPen().width() == 3; });
  const ViewRange before = box()->viewRange();

  // From a pixel just off the line (inside its hit band) down by 40 px.
  const QPoint from = viewportPoint({50.0, 25.0}) + QPoint(0, 3);
  drag(from, from + QPoint(0, 40));

  EXPECT_GE(dragged.count(), 1);
  EXPECT_GE(changed.count(), 1);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_TRUE(hoverPenWhileDragging);
  EXPECT_FALSE(line->isMoving());
  // View y grows upwards, so dragging down lowers the value: on a data area 500 px high, 40 px is
  // 4 units and 25 becomes 21. The 3 px grab offset does not enter, as the line moves by the
  // pointer's travel rather than jumping to it.
  const double unitsPerPixel = 50.0 / plot.dataSceneRect().height();
  EXPECT_NEAR(line->value(), 25.0 - 40.0 * unitsPerPixel, 1e-9);
  EXPECT_EQ(box()->viewRange(), before);
}

TEST_F(InfiniteLineTest, VerticalLineFollowsThePointerInX) {
  auto* line = new InfiniteLine(40.0, Qt::Vertical, QPen(Qt::white), true);
  plot.addItem(line);
  QSignalSpy finished(line, &InfiniteLine::sigPositionChangeFinished);
  const QPoint from = viewportPoint({40.0, 10.0});
  // The 15 px of vertical travel must not matter. On a data area 800 px wide, 80 px to the left is
  // 10 units, taking 40 to 30.
  drag(from, from + QPoint(-80, 15));
  EXPECT_EQ(finished.count(), 1);
  EXPECT_NEAR(line->value(), 40.0 - 80.0 * 100.0 / plot.dataSceneRect().width(), 1e-9);
}

TEST_F(InfiniteLineTest, FixedLineLeavesTheDragToTheView) {
  auto* line = new InfiniteLine(25.0, Qt::Horizontal, QPen(Qt::green), false);
  plot.addItem(line);
  QSignalSpy dragged(line, &InfiniteLine::sigDragged);
  QSignalSpy finished(line, &InfiniteLine::sigPositionChangeFinished);
  const QPoint from = viewportPoint({50.0, 25.0});
  drag(from, from + QPoint(80, 0));
  EXPECT_EQ(dragged.count(), 0);
  EXPECT_EQ(finished.count(), 0);
  EXPECT_DOUBLE_EQ(line->value(), 25.0);
  EXPECT_LT(box()->viewRange()[0][0], 0.0);  // the view panned
}

TEST_F(InfiniteLineTest, RegionReportsItsBoundsAndPassesClicksThroughWhenFixed) {
  // The bounds are passed in descending order and must be reported in ascending order.
  auto* region = new LinearRegionItem(60.0, 20.0, QBrush(QColor(0, 0, 255, 40)), false);
  plot.addItem(region, true);
  EXPECT_EQ(region->region(), (std::array<double, 2>{20.0, 60.0}));
  QSignalSpy changed(region, &LinearRegionItem::sigRegionChanged);
  region->setRegion(10.0, 30.0);
  // Both bounds move, yet listeners hear of it once.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(region->acceptedMouseButtons(), Qt::NoButton);
  // The edge lines are items of their own, so they too must accept no button, or a press on an
  // edge would not reach the view.
  EXPECT_EQ(region->lines()[0]->acceptedMouseButtons(), Qt::NoButton);

  region->setMovable(true);
  QSignalSpy finished(region, &LinearRegionItem::sigRegionChangeFinished);
  // x = 20 is the middle of 10..30, away from both edges, so the drag moves the whole region and
  // keeps its width.
  const QPoint from = viewportPoint({20.0, 25.0});
  drag(from, from + QPoint(40, 0));
  EXPECT_EQ(finished.count(), 1);
  const double shift = 40.0 * 100.0 / plot.dataSceneRect().width();
  EXPECT_NEAR(region->region()[0], 10.0 + shift, 1e-9);
  EXPECT_NEAR(region->region()[1], 30.0 + shift, 1e-9);
}

}  // namespace infinite_line_test
}  // namespace vantrel::plot::testing
