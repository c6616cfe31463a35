/*
 * Tests the view box that maps data coordinates to the scene, together with the events and axis
 * layout around it. Ranges are set by call or by simulated mouse input and read back through
 * viewRange(), while mapping is checked against the data area's rectangle. The fixture's view
 * starts at x 0 to 100 and y 0 to 50, and several expected numbers build on that. Drag events are
 * examined with a box that records them, clicks through the scene's signals. The last test checks
 * how axes and title take room from the data area.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <cmath>
#include <vector>

#include "platform/plot/axis_item.h"
#include "platform/plot/mouse_events.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "plot_fixture.h"

namespace vantrel::plot::testing {
namespace view_box_test {

using ViewBoxTest = PlotFixture;

void expectNear(QPointF a, QPointF b, double tolerance) {
  EXPECT_NEAR(a.x(), b.x(), tolerance);
  EXPECT_NEAR(a.y(), b.y(), tolerance);
}

TEST_F(ViewBoxTest, RangeSetWithoutPaddingIsReadBackAndMapsToTheDataArea) {
  // A plain range, a very narrow y span of under 0.008, and x values near a billion, where
  // rounding in the mapping would show first.
  const std::vector<ViewRange> ranges = {
      {{{0.0, 100.0}, {0.0, 50.0}}},
      {{{-120.0, 1379.5}, {1.08452, 1.09217}}},
      {{{1.0e9, 1.0e9 + 1500.0}, {-3.0, -1.0}}},
  };
  for (const ViewRange& r : ranges) {
    ASSERT_TRUE(box()->setRange(r, 0.0));
    const ViewRange got = box()->viewRange();
    EXPECT_DOUBLE_EQ(got[0][0], r[0][0]);
    EXPECT_DOUBLE_EQ(got[0][1], r[0][1]);
    EXPECT_DOUBLE_EQ(got[1][0], r[1][0]);
    EXPECT_DOUBLE_EQ(got[1][1], r[1][1]);

    // The visible corners are the corners of the data area; y grows upwards.
    const QRectF area = plot.dataSceneRect();
    // Scene y grows downwards, so the top left corner pairs the lowest x with the highest y.
    expectNear(box()->mapViewToScene(QPointF(r[0][0], r[1][1])), area.topLeft(), 1e-6);
    expectNear(box()->mapViewToScene(QPointF(r[0][1], r[1][0])), area.bottomRight(), 1e-6);

    for (double fx : {0.0, 0.13, 0.5, 0.97}) {
      for (double fy : {0.0, 0.41, 1.0}) {
        const QPointF view(r[0][0] + fx * (r[0][1] - r[0][0]), r[1][0] + fy * (r[1][1] - r[1][0]));
        const QPointF back = box()->mapSceneToView(box()->mapViewToScene(view));
        // The x tolerance grows with the value because a double's steps do: near 1e9 it is about
        // 0.001. The y tolerance is tied to the span, so that the narrow range is held to a
        // correspondingly fine one.
        EXPECT_NEAR(back.x(), view.x(), std::abs(view.x()) * 1e-12 + 1e-9);
        EXPECT_NEAR(back.y(), view.y(), std::abs(r[1][1] - r[1][0]) * 1e-9);
      }
    }
  }
}

TEST_F(ViewBoxTest, PaddingWidensEachSideByItsShareOfTheSpan) {
  // The span of 10 times 0.1 adds 1 on both sides, giving 9 to 21. For y below, the span of 4
  // times 0.25 also adds 1, turning 1 to 5 into 0 to 6.
  box()->setXRange(10.0, 20.0, 0.1);
  EXPECT_DOUBLE_EQ(box()->viewRange()[0][0], 9.0);
  EXPECT_DOUBLE_EQ(box()->viewRange()[0][1], 21.0);
  EXPECT_DOUBLE_EQ(box()->viewRange()[1][1], 50.0);  // y untouched
  box()->setYRange(5.0, 1.0, 0.25);                  // reversed bounds are put in order
  EXPECT_DOUBLE_EQ(box()->viewRange()[1][0], 0.0);
  EXPECT_DOUBLE_EQ(box()->viewRange()[1][1], 6.0);
}

TEST_F(ViewBoxTest, RangeSignalComesOncePerChangeAndUnusableRangesAreRefused) {
  std::vector<ViewRange> seen;
  QObject::connect(box(), &ViewBox::sigRangeChanged, &plot,
                   [&](ViewBox*, const ViewRange& r) { seen.push_back(r); });
  // This is the range the view already has, so no signal may come.
  box()->setXRange(0.0, 100.0);  // unchanged
  EXPECT_TRUE(seen.empty());
  box()->setXRange(5.0, 105.0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0][0][0], 5.0);
  // A refused request returns false, sends no signal and leaves the earlier range of 5 to 105
  // standing.
  EXPECT_FALSE(box()->setXRange(NAN, 3.0));
  EXPECT_FALSE(box()->setRange(ViewRange{{{0.0, INFINITY}, {0.0, 1.0}}}));
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_DOUBLE_EQ(box()->viewRange()[0][0], 5.0);
}

TEST_F(ViewBoxTest, LimitsHoldForEveryRangeRequest) {
  // In order: lowest x, highest x, smallest span, largest span. The span is settled before the
  // edges: 0 to 3000 becomes 750 to 2250 around its centre, then moves down by 651 to end at 1599.
  box()->setLimits({-120.0, 1599.0, 24.0, 1500.0});
  struct Case {
    double x0, x1, want0, want1;
  };
  const std::vector<Case> cases = {
      {-200.0, -100.0, -120.0, -20.0},   // panned past the left edge: span kept
      {1550.0, 1650.0, 1499.0, 1599.0},  // past the right edge
      {0.0, 3000.0, 99.0, 1599.0},       // too wide: 1500 around the centre, then pushed left
      {50.0, 60.0, 43.0, 67.0},          // too narrow: 24 around the centre
      {100.0, 400.0, 100.0, 400.0},      // inside: kept exactly
  };
  // The cases run on one box without a reset, so a result may depend on the request but not on the
  // range left by the case before.
  for (const Case& c : cases) {
    box()->setXRange(c.x0, c.x1);
    EXPECT_DOUBLE_EQ(box()->viewRange()[0][0], c.want0) << c.x0 << ".." << c.x1;
    EXPECT_DOUBLE_EQ(box()->viewRange()[0][1], c.want1) << c.x0 << ".." << c.x1;
  }
}

TEST_F(ViewBoxTest, LimitsHoldWhileTheMousePansAndZooms) {
  box()->setLimits({-120.0, 1599.0, 24.0, 1500.0});
  box()->setXRange(0.0, 100.0);
  const QRectF area = plot.dataSceneRect();
  // The two points are 0.9 of the width apart, so one drag moves the view by 90 units: first to
  // -90, then to a wished -180 that the limit stops at -120 with the span still 100.
  const QPoint left = plot.mapFromScene(area.center() - QPointF(area.width() * 0.45, 0));
  const QPoint right = plot.mapFromScene(area.center() + QPointF(area.width() * 0.45, 0));
  // Dragging right moves the view towards lower x; twice the width would reach -180.
  drag(left, right);
  drag(left, right);
  EXPECT_DOUBLE_EQ(box()->viewRange()[0][0], -120.0);
  EXPECT_NEAR(box()->viewRange()[0][1] - box()->viewRange()[0][0], 100.0, 1e-9);

  const QPoint centre = plot.mapFromScene(area.center());
  // Far more notches than needed, so the span comes to rest on its limit of 1500, and in the loop
  // below on 24. The checks hold whatever the zoom factor of a notch is.
  for (int i = 0; i < 80; ++i) wheel(centre, -120);  // zoom out
  const ViewRange out = box()->viewRange();
  EXPECT_NEAR(out[0][1] - out[0][0], 1500.0, 1e-6);
  EXPECT_GE(out[0][0], -120.0);
  EXPECT_LE(out[0][1], 1599.0);
  for (int i = 0; i < 80; ++i) wheel(centre, 120);  // zoom in
  EXPECT_NEAR(box()->viewRange()[0][1] - box()->viewRange()[0][0], 24.0, 1e-6);
}

TEST_F(ViewBoxTest, MouseMovesOnlyTheEnabledAxes) {
  box()->setMouseEnabled(true, false);
  // The drag is diagonal on purpose: x follows it by 10 units while y, which is switched off, must
  // stay exactly as it was.
  drag(viewportPoint({50.0, 25.0}), viewportPoint({40.0, 35.0}));
  EXPECT_NEAR(box()->viewRange()[0][0], 10.0, 1e-9);
  EXPECT_DOUBLE_EQ(box()->viewRange()[1][0], 0.0);
  EXPECT_DOUBLE_EQ(box()->viewRange()[1][1], 50.0);

  box()->setMouseEnabled(false, false);
  const ViewRange before = box()->viewRange();
  drag(viewportPoint({50.0, 25.0}), viewportPoint({20.0, 5.0}));
  wheel(viewportPoint({50.0, 25.0}), 120);
  EXPECT_EQ(box()->viewRange(), before);
}

// Records what the chart view reads from a drag.
class RecordingViewBox final : public ViewBox {
 public:
  struct Seen {
    bool start, finish;
    Qt::MouseButton button;
    QPointF down, pos, last;
  };
  // The values are copied out during the call, and the base class is not called, so recording a
  // drag does not pan the view.
  void mouseDragEvent(MouseDragEvent& event) override {
    seen.push_back({event.isStart(), event.isFinish(), event.button(), event.buttonDownPos(), event.pos(),
                    event.lastPos()});
    event.accept();
  }
  std::vector<Seen> seen;
};

TEST(ViewBoxDragEvent, CarriesStartFinishButtonAndPositionsInBoxCoordinates) {
  auto* box = new RecordingViewBox();
  PlotWidget plot(nullptr, box);
  plot.resize(800, 600);
  plot.show();
  QApplication::processEvents();

  const QPointF origin = box->sceneBoundingRect().topLeft();
  const QPoint from = plot.mapFromScene(origin + QPointF(100, 100));
  const QPoint to = plot.mapFromScene(origin + QPointF(160, 140));
  QSignalSpy clicks(plot.plotScene(), &PlotScene::sigMouseClicked);
  const auto send = [&](QEvent::Type type, QPoint pos, Qt::MouseButton b, Qt::MouseButtons bs) {
    QMouseEvent e(type, QPointF(pos), QPointF(plot.viewport()->mapToGlobal(pos)), b, bs, Qt::NoModifier);
    QApplication::sendEvent(plot.viewport(), &e);
  };
  send(QEvent::MouseButtonPress, from, Qt::RightButton, Qt::RightButton);
  // For a move, Qt gives no button as the cause but still lists the held ones, which is why the
  // two arguments differ.
  send(QEvent::MouseMove, from + QPoint(2, 1), Qt::NoButton, Qt::RightButton);  // under the drag distance
  send(QEvent::MouseMove, from + QPoint(30, 20), Qt::NoButton, Qt::RightButton);
  send(QEvent::MouseMove, to, Qt::NoButton, Qt::RightButton);
  send(QEvent::MouseButtonRelease, to, Qt::RightButton, Qt::NoButton);

  // Five mouse events make three drag events: the press and the move of (2, 1) give none, the next
  // move starts the drag, the one after continues it and the release finishes it.
  ASSERT_EQ(box->seen.size(), 3u);
  EXPECT_TRUE(box->seen.front().start);
  EXPECT_FALSE(box->seen.front().finish);
  EXPECT_TRUE(box->seen.back().finish);
  for (std::size_t i = 0; i < box->seen.size(); ++i) {
    EXPECT_EQ(box->seen[i].button, Qt::RightButton);
    expectNear(box->seen[i].down, QPointF(100, 100), 1e-9);
    // The last position always equals the position of the event before, so a handler can add up
    // the steps without losing any.
    if (i > 0) expectNear(box->seen[i].last, box->seen[i - 1].pos, 1e-9);
  }
  // The first event has no predecessor and reports the press point, so the distance covered before
  // the drag was recognised is not lost.
  expectNear(box->seen.front().last, QPointF(100, 100), 1e-9);
  expectNear(box->seen.back().pos, QPointF(160, 140), 1e-9);
  EXPECT_EQ(clicks.count(), 0);  // a drag is no click
}

TEST_F(ViewBoxTest, SceneReportsClicksAndDoubleClicks) {
  std::vector<std::pair<Qt::MouseButton, bool>> seen;
  std::vector<QPointF> at;
  // The event is read inside the handler and its values are copied, because the checks run after
  // the handler has returned.
  QObject::connect(plot.plotScene(), &PlotScene::sigMouseClicked, &plot, [&](MouseClickEvent* e) {
    seen.emplace_back(e->button(), e->isDoubleClick());
    at.push_back(e->scenePos());
  });
  QSignalSpy moves(plot.plotScene(), &PlotScene::sigMouseMoved);
  const QPoint p = viewportPoint({30.0, 20.0});
  mouse(QEvent::MouseMove, p, Qt::NoButton, Qt::NoButton);
  EXPECT_EQ(moves.count(), 1);
  click(p, Qt::RightButton);
  mouse(QEvent::MouseButtonPress, p, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);
  // Qt sends a double click as press, release, double click, release. The first release is
  // reported as a single click and the second as a double one, so with the right click there are
  // three entries.
  mouse(QEvent::MouseButtonDblClick, p, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, p, Qt::LeftButton, Qt::NoButton);

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(Qt::RightButton, false));
  EXPECT_EQ(seen[1], std::make_pair(Qt::LeftButton, false));
  EXPECT_EQ(seen[2], std::make_pair(Qt::LeftButton, true));
  expectNear(at[0], plot.mapToScene(p), 1e-9);
}

TEST_F(ViewBoxTest, AxesTakeTheirRoomAndFollowTheirSize) {
  PlotItem* item = plot.plotItem();
  AxisItem* right = item->axis(PlotItem::AxisSide::Right);
  right->setWidth(52);
  item->axis(PlotItem::AxisSide::Bottom)->setHeight(40);
  const QRectF area = plot.dataSceneRect();
  // The whole viewport is shared out: the right axis takes 52 of the width and the bottom axis 40
  // of the height, so the left and top sides take nothing at this point.
  EXPECT_DOUBLE_EQ(area.width(), plot.viewport()->width() - 52.0);
  EXPECT_DOUBLE_EQ(area.height(), plot.viewport()->height() - 40.0);
  EXPECT_DOUBLE_EQ(right->sceneBoundingRect().left(), area.right());

  item->hideAxis(PlotItem::AxisSide::Right);
  EXPECT_DOUBLE_EQ(plot.dataSceneRect().width(), plot.viewport()->width());
  plot.setTitle("Title");
  // A title takes a row above the data area, and clearing it must give that room back.
  EXPECT_GT(plot.dataSceneRect().top(), 0.0);
  plot.setTitle(QString());
  EXPECT_DOUBLE_EQ(plot.dataSceneRect().top(), 0.0);
}

}  // namespace view_box_test
}  // namespace vantrel::plot::testing
