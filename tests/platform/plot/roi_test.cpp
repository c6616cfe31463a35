/*
 * Exercises the plot's regions of interest: saving and restoring them, their change signals,
 * resizing by handles, and mouse drags and clicks. Regions are added to the fixture's plot first,
 * because mapping and mouse input go through its view. Some tests call the region directly, while
 * others send mouse input at viewport points computed from view coordinates. Signal spies count
 * what was announced, so both the final geometry and the number of notifications are pinned.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <functional>
#include <memory>

#include "core/json.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/roi_shapes.h"
#include "plot_fixture.h"

namespace vantrel::plot::testing {
namespace roi_test {

using RoiTest = PlotFixture;

// The copy is built by the same factory but is not edited, so whatever it shares with the edited
// original must have come through setState().
TEST_F(RoiTest, SavedStateRestoresTheSameRegion) {
  struct Case {
    const char* name;
    std::function<ROI*()> make;
    std::function<void(ROI*)> edit;
  };
  const std::vector<Case> cases = {
      {"rect",
       [] {
         return new RectROI({10, 5}, {20, 8});
       },
       [](ROI* r) {
         r->setPos({12.5, 6.0});
         r->setSize({7.25, 3.5});
       }},
      {"ellipse",
       [] {
         return new EllipseROI({40, 20}, {10, 10});
       },
       [](ROI* r) {
         r->setSize({4.0, 9.0});
       }},
      {"segment",
       [] {
         return new LineSegmentROI({1, 2}, {30, 12});
       },
       [](ROI* r) {
         r->setPos({3.0, -1.5});
       }},
      {"polyline",
       [] {
         return new PolyLineROI({{0, 0}, {10, 5}, {20, 1}}, true);
       },
       [](ROI* r) {
         // Goes from three points to four and from closed to open, so restoring has to change the
         // number of handles as well as their places. The cast holds because this case's own
         // factory makes the path.
         static_cast<PolyLineROI*>(r)->setPoints({{1, 1}, {2, 3}, {5, 8}, {13, 21}}, false);
       }},
  };
  for (const Case& c : cases) {
    ROI* original = c.make();
    plot.addItem(original);
    c.edit(original);
    const Json saved = original->saveState();

    ROI* copy = c.make();
    plot.addItem(copy);
    QSignalSpy finished(copy, &ROI::sigRegionChangeFinished);
    copy->setState(saved);
    EXPECT_EQ(copy->saveState(), saved) << c.name;
    EXPECT_EQ(copy->getLocalHandlePositions(), original->getLocalHandlePositions()) << c.name;
    EXPECT_GE(finished.count(), 1) << c.name;
  }
  // Point regions carry their points relative to pos, the path its closed flag.
  auto* path = new PolyLineROI({{1, 2}, {3, 4}}, true, {10, 20});
  plot.addItem(path);
  // The points stay (1, 2) and (3, 4) although pos is (10, 20). Comparing text also pins the order
  // of the keys and the form of whole numbers, 10.0 rather than 10.
  EXPECT_EQ(
      dump_compact(path->saveState()),
      R"({"pos":[10.0,20.0],"size":[1.0,1.0],"angle":0.0,"closed":true,"points":[[1.0,2.0],[3.0,4.0]]})");
}

TEST_F(RoiTest, StateSignalsFollowChangesOnly) {
  auto* r = new RectROI({10, 10}, {5, 5});
  plot.addItem(r);
  QSignalSpy changed(r, &ROI::sigRegionChanged);
  QSignalSpy finished(r, &ROI::sigRegionChangeFinished);
  r->setPos({10, 10});  // same place: finished, no change
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(finished.count(), 1);
  // The last argument holds back the finished signal, as in the middle of a drag, so its count
  // stays at 1 while the change is still reported.
  r->setPos({11, 10}, true, false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(finished.count(), 1);
}

TEST_F(RoiTest, ScaleHandleResizesAboutItsFixedPoint) {
  auto* r = new RectROI({10, 10}, {20, 10});  // handle (1, 1), fixed (0, 0)
  plot.addItem(r);
  QSignalSpy changed(r, &ROI::sigRegionChanged);
  QSignalSpy finished(r, &ROI::sigRegionChangeFinished);
  Handle* h = r->getHandles().first();
  // The first move makes the size 40 by 30 without finishing; the second brings it to 30 by 20 and
  // finishes. Hence two changes but one finish, with pos unmoved.
  r->movePoint(h, box()->mapViewToScene(QPointF(50, 40)), false);
  r->movePoint(h, box()->mapViewToScene(QPointF(40, 30)), true);
  EXPECT_NEAR(r->pos().x(), 10.0, 1e-9);
  EXPECT_NEAR(r->pos().y(), 10.0, 1e-9);
  EXPECT_NEAR(r->size().width(), 30.0, 1e-9);
  EXPECT_NEAR(r->size().height(), 20.0, 1e-9);
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(finished.count(), 1);

  auto* centred = new RectROI({10, 10}, {20, 10}, true);  // fixed at the centre (20, 15)
  plot.addItem(centred);
  // The handle ends 15 right of and 10 above the centre (20, 15). The opposite corner mirrors it,
  // which gives a size of 30 by 20 and a pos of (5, 5).
  centred->movePoint(centred->getHandles().first(), box()->mapViewToScene(QPointF(35, 25)));
  EXPECT_NEAR(centred->size().width(), 30.0, 1e-9);
  EXPECT_NEAR(centred->size().height(), 20.0, 1e-9);
  EXPECT_NEAR(centred->pos().x(), 5.0, 1e-9);
  EXPECT_NEAR(centred->pos().y(), 5.0, 1e-9);
}

TEST_F(RoiTest, DraggingBodyAndHandlesByMouseStaysInsideTheBounds) {
  auto* seg = new LineSegmentROI({0, 0}, {10, 10}, {20, 20});
  plot.addItem(seg);
  seg->setMaxBounds(QRectF(0, 0, 60, 40));
  QSignalSpy started(seg, &ROI::sigRegionChangeStarted);
  QSignalSpy finished(seg, &ROI::sigRegionChangeFinished);

  // The body: from the middle of the segment far up and right.
  drag(viewportPoint({25, 25}), viewportPoint({95, 60}));
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_NEAR(seg->pos().x(), 50.0, 1e-9);  // right edge 60
  EXPECT_NEAR(seg->pos().y(), 30.0, 1e-9);  // top 40

  // The second handle, dragged beyond the bounds, stops at their corner.
  box()->setRange(ViewRange{{{-50.0, 100.0}, {-30.0, 50.0}}});
  drag(plot.mapFromScene(seg->getSceneHandlePositions().at(1)), viewportPoint({-30, -20}));
  EXPECT_EQ(started.count(), 2);
  EXPECT_EQ(finished.count(), 2);
  const Json state = seg->saveState();
  // A point is stored relative to pos, so the sum is its place in the view: the corner (0, 0) of
  // the bounds.
  EXPECT_NEAR(state["pos"][0].get<double>() + state["points"][1][0].get<double>(), 0.0, 1e-9);
  EXPECT_NEAR(state["pos"][1].get<double>() + state["points"][1][1].get<double>(), 0.0, 1e-9);
  EXPECT_EQ(seg->getLocalHandlePositions().at(0), QPointF(0, 0));
}

TEST_F(RoiTest, FixedRegionLeavesTheDragToTheView) {
  auto* r = new RectROI({40, 20}, {20, 10});
  r->setTranslatable(false);
  plot.addItem(r);
  drag(viewportPoint({50, 25}), viewportPoint({40, 25}));
  EXPECT_DOUBLE_EQ(r->pos().x(), 40.0);
  // The drag went 10 units to the left, so the view took it and its lower x edge rose above 0.
  EXPECT_GT(box()->viewRange()[0][0], 0.0);
}

TEST_F(RoiTest, RightClickRemovesAPathVertexWhileMoreThanTwoRemain) {
  auto* path = new PolyLineROI({{10, 10}, {30, 30}, {50, 10}});
  plot.addItem(path);
  QSignalSpy finished(path, &ROI::sigRegionChangeFinished);
  click(viewportPoint({30, 30}), Qt::RightButton);
  EXPECT_EQ(path->handles().size(), 2);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(path->getLocalHandlePositions(), (QList<QPointF>{{10, 10}, {50, 10}}));
  // With two vertices left, a right click on one of them must change nothing.
  click(viewportPoint({50, 10}), Qt::RightButton);
  EXPECT_EQ(path->handles().size(), 2);
}

TEST_F(RoiTest, ClickOnTheBodyIsReportedWithTheEvent) {
  auto* r = new EllipseROI({40, 20}, {20, 10});
  plot.addItem(r);
  Qt::MouseButton button = Qt::NoButton;
  QObject::connect(r, &ROI::sigClicked, &plot, [&](ROI*, MouseClickEvent* e) { button = e->button(); });
  click(viewportPoint({50, 25}));
  EXPECT_EQ(button, Qt::LeftButton);
  button = Qt::NoButton;
  // Relative to the centre (50, 25) and radii 10 and 5, this point gives 0.81 + 0.64 = 1.45, more
  // than 1, so it is outside.
  click(viewportPoint({41, 21}));  // inside the box but outside the ellipse
  EXPECT_EQ(button, Qt::NoButton);
}

}  // namespace roi_test
}  // namespace vantrel::plot::testing
