// The drawing items that live in the plot's view box (item coordinates are
// plot x and price): freehand strokes, editable paths and text.
#include <gtest/gtest.h>

#include <QGraphicsTextItem>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

#include "charting/native/freehand.h"
#include "charting/native/interactive_text.h"
#include "charting/native/path_roi.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"
#include "support/scene_mouse.h"

namespace vantrel::charting {
namespace plot_drawing_items_test {

// A shown plot showing x 0..100 and prices 100..200.
class PlotItemsTest : public ::testing::Test {
 protected:
  // The window must be exposed before anything is measured, since the pixel distances used in the
  // tests depend on its shown size. The range is set last, so each test starts from the same
  // mapping of plot units to pixels. A failed ASSERT in here makes GoogleTest skip the test body.
  void SetUp() override {
    plot_.resize(800, 600);
    plot_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot_));
    box()->setRange(plot::ViewRange{{{0.0, 100.0}, {100.0, 200.0}}});
  }
  plot::ViewBox* box() const { return plot_.viewBox(); }
  // Scene y grows downwards while prices grow upwards, so a higher price gives a smaller y. Tests
  // add pixel offsets to the result: at(50, 150) + QPointF(0, 13) is a point 13 px below the price
  // 150.
  QPointF at(double x, double price) const { return box()->mapViewToScene(QPointF(x, price)); }
  // Scene pixels per plot unit along x and per price unit along y.
  double px_x() const { return at(1, 150).x() - at(0, 150).x(); }
  // The higher price is subtracted from the lower one, the reverse of px_x, so that the result is
  // positive. Both values hold for the current range and change when a test zooms.
  double px_y() const { return at(0, 150).y() - at(0, 151).y(); }
  // Where an item that keeps its pixel size shows (scene and viewport pixels agree here).
  QRectF on_screen(const QGraphicsItem& item) const {
    return item.deviceTransform(plot_.viewportTransform()).mapRect(item.boundingRect());
  }
  // Runs the event loop until the condition holds (a deadline, not a sleep).
  static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 3000); }

  // Must stay declared before mouse_, whose initialiser takes this plot's scene; members are built
  // in order of declaration.
  plot::PlotWidget plot_;
  ::vantrel::test::SceneMouse mouse_{plot_.plotScene()};
};

// ---------------------------------------------------------------- point rules

TEST(FreehandPoints, Normalize) {
  // Eight entries go in and four come out. A missing "t" counts as 0 and a price given as a
  // numeric string is parsed. [7], "x", the entry with "abc" and [1, null] are dropped without
  // ending the run, and [5, 6, 7] keeps its first two values.
  const Json raw = Json::parse(R"([{"p": 1.5}, [3, 4], [7], "x", {"t": "", "p": "2.5"}, {"t": "abc", "p": 1},
                                   [1, null], [5, 6, 7]])");
  EXPECT_EQ(normalize_freehand_points(raw), (FreehandPoints{{0.0, 1.5}, {3, 4}, {0.0, 2.5}, {5, 6}}));
  // A lone point is doubled by default so that a stroke has two ends to draw between; passing
  // false turns that off. Callers that ask for the default may therefore rely on getting either no
  // points or at least two.
  EXPECT_EQ(normalize_freehand_points(Json::parse("[[1, 2]]")), (FreehandPoints{{1, 2}, {1, 2}}));
  EXPECT_EQ(normalize_freehand_points(Json::parse("[[1, 2]]"), false), (FreehandPoints{{1, 2}}));
  // Input that is not an array gives no points, even an object that would be a valid entry inside
  // one.
  EXPECT_TRUE(normalize_freehand_points(Json()).empty());
  EXPECT_TRUE(normalize_freehand_points(Json::parse(R"({"t": 1, "p": 2})")).empty());
  // Values that are no finite numbers would poison the painted path.
  EXPECT_EQ(normalize_freehand_points(Json::parse(R"([["inf", 1], [2, 3]])")),
            (FreehandPoints{{2, 3}, {2, 3}}));
}

// The first and last points stay whatever their distance; an inner point stays when it is further
// away than the tolerance in x or in y. With 0.5, (0.7, 0) goes because it is 0.1 past (0.6, 0),
// while (0.7, 0.6) stays for its step of 0.6 in y. (1, 1) is just 0.3 and 0.4 further on, but it
// is the end.
TEST(FreehandPoints, Simplify) {
  const struct {
    const char* name;
    const char* raw;
    double tx, ty;
    // With zero tolerance, steps below 1e-9 still count as no step: 1.5e-9 lies 0.5e-9 past the
    // kept 1e-9 and goes.
    FreehandPoints expected;
  } cases[] = {
      {"two equal points stay two", "[[1, 1], [1, 1]]", 0.5, 0.5, {{1, 1}, {1, 1}}},
      {"empty stays empty", "[]", 0.5, 0.5, {}},
      {"one point is doubled", "[[2, 3]]", 0.5, 0.5, {{2, 3}, {2, 3}}},
      {"inner points within the tolerances go",
       "[[0, 0], [0.1, 0.1], [0.2, -0.1], [0.3, 0.2], [5, 5]]",
       0.5,
       0.5,
       {{0, 0}, {5, 5}}},
      {"a point far enough in x or y stays",
       "[[0, 0], [0.6, 0], [0.7, 0], [0.7, 0.6], [1, 1]]",
       0.5,
       0.5,
       {{0, 0}, {0.6, 0}, {0.7, 0.6}, {1, 1}}},
      {"a negative tolerance counts as its size",
       "[[0, 0], [0.6, 0], [1, 0]]",
       -0.5,
       -0.5,
       {{0, 0}, {0.6, 0}, {1, 0}}},
      {"zero tolerance keeps what lies 1e-9 away",
       "[[0, 0], [1e-9, 0], [1.5e-9, 0], [1, 0]]",
       0,
       0,
       {{0, 0}, {1e-9, 0}, {1, 0}}},
      {"all points coincide", "[[1, 1], [1, 1], [1, 1], [1, 1]]", 0.5, 0.5, {{1, 1}, {1, 1}}},
  };
  // The raw JSON goes straight in, so these cases also cover the normalising: one point comes back
  // as two.
  for (const auto& c : cases)
    EXPECT_EQ(simplify_freehand_points(Json::parse(c.raw), c.tx, c.ty), c.expected) << c.name;
}

// ---------------------------------------------------------------- freehand stroke

TEST_F(PlotItemsTest, AStrokeOfOnePointPaintsAsATinySegment) {
  // A path with a single moveTo has no segment and would paint nothing. The second element lies
  // 1e-6 further along x at the same price, and the round cap turns that into a dot as wide as the
  // pen.
  FreehandStrokeItem dot("s", {{50, 150}}, QPen(Qt::white, 4, Qt::SolidLine, Qt::RoundCap));
  const QPainterPath path = dot.path();
  ASSERT_EQ(path.elementCount(), 2);
  EXPECT_NEAR(path.elementAt(1).x - path.elementAt(0).x, 1e-6, 1e-12);
  EXPECT_DOUBLE_EQ(path.elementAt(1).y, 150);
}

// Widths of 0 and -2 both become 1, for the stroke's pen and for the selection pen, and a pick
// padding of 1 is raised to 4. The pen is cosmetic, so its width is in screen pixels; otherwise it
// would be scaled by the plot's very different x and price units.
TEST_F(PlotItemsTest, PensAreNormalised) {
  FreehandStrokeItem stroke("s", {{10, 150}, {90, 150}}, QPen(Qt::white, 0),
                            {QPen(Qt::yellow, -2), false, 1.0});
  EXPECT_TRUE(stroke.pen().isCosmetic());
  EXPECT_DOUBLE_EQ(stroke.pen().widthF(), 1.0);
  EXPECT_DOUBLE_EQ(stroke.selectionPen()->widthF(), 1.0);
  EXPECT_DOUBLE_EQ(stroke.pickPadding(), 4.0);
}

TEST_F(PlotItemsTest, ThePickBandIsEquallyWideOnScreenAtAnyZoom) {
  auto* stroke = new FreehandStrokeItem("s", {{10, 150}, {90, 150}}, QPen(Qt::white, 2));
  plot_.addItem(stroke);
  // Pen 2 + padding 8: 10 px, 5 either side.
  for (double span : {100.0, 10.0, 1000.0}) {
    // The range stays centred on 150, so the stroke remains at mid-height while 4.5 px stands for
    // 100 times more price at span 1000 than at span 10. The shape has to follow each change of
    // range rather than be computed once.
    box()->setYRange(150 - span / 2, 150 + span / 2);
    const QPointF on = at(50, 150);
    EXPECT_TRUE(stroke->shape().contains(stroke->mapFromScene(on + QPointF(0, 4.5)))) << span;
    EXPECT_FALSE(stroke->shape().contains(stroke->mapFromScene(on + QPointF(0, 5.5)))) << span;
    // The bounding rectangle must cover the band too, because a Qt scene looks items up by it
    // before it asks for their shape.
    EXPECT_TRUE(stroke->boundingRect().contains(stroke->mapFromScene(on + QPointF(0, 4.5)))) << span;
  }
}

// Selection happens inside the mouse handler, the signal later. A listener may thus delete or
// rebuild the stroke without pulling it from under its own handler. The id is sent trimmed: "
// pen-1 " arrives as "pen-1".
TEST_F(PlotItemsTest, AClickEmitsClickedAfterTheHandlerReturns) {
  auto* stroke = new FreehandStrokeItem("  pen-1 ", {{10, 150}, {90, 150}}, QPen(Qt::white, 2));
  plot_.addItem(stroke);
  QSignalSpy clicked(stroke, &FreehandStrokeItem::clicked);
  QSignalSpy finished(stroke, &FreehandStrokeItem::move_finished);
  mouse_.click(at(50, 150));
  EXPECT_TRUE(stroke->isSelected());
  EXPECT_EQ(clicked.count(), 0);  // deferred to the next turn of the event loop
  ASSERT_TRUE(eventually([&] { return clicked.count() == 1; }));
  EXPECT_EQ(clicked.first().first().toString(), "pen-1");
  EXPECT_EQ(finished.count(), 0);
}

// move_started is sent directly from the first move and not repeated by the second; move_finished
// waits for the event loop. A gesture that moved the stroke does not also count as a click.
TEST_F(PlotItemsTest, ADragMovesTheItemAndReportsItsStartAndEnd) {
  auto* stroke = new FreehandStrokeItem("pen-1", {{10, 150}, {50, 160}, {90, 150}}, QPen(Qt::white, 2),
                                        {std::nullopt, true, 8.0});
  plot_.addItem(stroke);
  QSignalSpy started(stroke, &FreehandStrokeItem::move_started);
  QSignalSpy finished(stroke, &FreehandStrokeItem::move_finished);
  QSignalSpy clicked(stroke, &FreehandStrokeItem::clicked);
  const QPointF from = at(10, 150);
  mouse_.press(from);
  mouse_.move(from + QPointF(20, 0));
  EXPECT_EQ(started.count(), 1);  // at once
  mouse_.move(from + QPointF(40, -20));
  mouse_.release(from + QPointF(40, -20));
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(finished.count(), 0);
  ASSERT_TRUE(eventually([&] { return finished.count() == 1; }));
  EXPECT_EQ(clicked.count(), 0);

  // The drag ends 40 px right and 20 px up. Up is negative in the scene but a higher price, so
  // both parts of the offset are positive in plot units. points() has to return the moved
  // positions, not the ones given at construction.
  const QPointF offset(40 / px_x(), 20 / px_y());
  const FreehandPoints moved = stroke->points();
  ASSERT_EQ(moved.size(), 3u);
  EXPECT_NEAR(moved[0].x(), 10 + offset.x(), 1e-9);
  EXPECT_NEAR(moved[0].y(), 150 + offset.y(), 1e-9);
  EXPECT_NEAR(moved[2].x(), 90 + offset.x(), 1e-9);

  // New points keep the offset of the drag.
  stroke->set_points({{0, 100}, {1, 101}});
  EXPECT_NEAR(stroke->points()[0].x(), offset.x(), 1e-9);
  EXPECT_NEAR(stroke->points()[1].y(), 101 + offset.y(), 1e-9);
}

// An id of nothing but blanks is trimmed away, and a stroke without an id keeps quiet about
// clicks, double clicks and drags, although it is movable here.
TEST_F(PlotItemsTest, AStrokeWithoutAnIdEmitsNothing) {
  auto* stroke =
      new FreehandStrokeItem("  ", {{10, 150}, {90, 150}}, QPen(Qt::white, 2), {std::nullopt, true, 8.0});
  plot_.addItem(stroke);
  int heard = 0;
  // The four signals share one signature, which lets them stand in one list; the lambda takes no
  // arguments, as Qt lets a slot ignore those of the signal.
  for (auto sig : {&FreehandStrokeItem::clicked, &FreehandStrokeItem::double_clicked,
                   &FreehandStrokeItem::move_started, &FreehandStrokeItem::move_finished})
    QObject::connect(stroke, sig, [&heard] { ++heard; });
  mouse_.click(at(30, 150));
  mouse_.double_click(at(30, 150));
  mouse_.drag(at(30, 150), at(40, 140));
  // Silence can't be waited for, so a second stroke with an id is clicked afterwards. Deferred
  // signals of the first would have been queued earlier, so once the marker's click arrives they
  // would have been heard. The marker lies far from the first stroke, so its click can't hit that
  // one.
  auto* marker = new FreehandStrokeItem("m", {{1, 101}, {2, 102}}, QPen(Qt::white, 2));
  plot_.addItem(marker);
  QSignalSpy flushed(marker, &FreehandStrokeItem::clicked);
  mouse_.click(at(1.5, 101.5));
  ASSERT_TRUE(eventually([&] { return flushed.count() == 1; }));
  EXPECT_EQ(heard, 0);
}

// The double click leaves a signal pending when the stroke is destroyed. The pending call must be
// dropped together with its stroke; running it would touch a deleted object.
TEST_F(PlotItemsTest, AStrokeRemovedBeforeTheDeferredSignalSaysNothing) {
  auto* stroke = new FreehandStrokeItem("pen-1", {{10, 150}, {90, 150}}, QPen(Qt::white, 2));
  plot_.addItem(stroke);
  QObject receiver;
  int heard = 0;
  QObject::connect(stroke, &FreehandStrokeItem::clicked, &receiver, [&heard] { ++heard; });
  QObject::connect(stroke, &FreehandStrokeItem::double_clicked, &receiver, [&heard] { ++heard; });
  mouse_.double_click(at(50, 150));
  // Taking the stroke out of the plot first hands it back to the test, which then has to delete
  // it.
  plot_.plotItem()->removeItem(stroke);
  delete stroke;
  // A later stroke's click shows the event loop has turned.
  auto* other = new FreehandStrokeItem("pen-2", {{10, 120}, {90, 120}}, QPen(Qt::white, 2));
  plot_.addItem(other);
  QSignalSpy later(other, &FreehandStrokeItem::clicked);
  mouse_.click(at(50, 120));
  ASSERT_TRUE(eventually([&] { return later.count() == 1; }));
  EXPECT_EQ(heard, 0);
}

// As with a click, the stroke is selected before the handler returns and the signal follows on a
// later turn of the event loop.
TEST_F(PlotItemsTest, ADoubleClickSelectsAndReportsLater) {
  auto* stroke = new FreehandStrokeItem("pen-1", {{10, 150}, {90, 150}}, QPen(Qt::white, 2));
  plot_.addItem(stroke);
  QSignalSpy twice(stroke, &FreehandStrokeItem::double_clicked);
  mouse_.double_click(at(50, 150));
  EXPECT_TRUE(stroke->isSelected());
  EXPECT_EQ(twice.count(), 0);
  ASSERT_TRUE(eventually([&] { return twice.count() == 1; }));
}

// ---------------------------------------------------------------- editable path

class PathTest : public PlotItemsTest {
 protected:
  EditablePathROI* add_path(const QList<QPointF>& points, bool closed = false) {
    EditablePathROI::Options options;
    options.closed = closed;
    auto* path = new EditablePathROI(points, options);
    plot_.addItem(path);
    return path;
  }
  // Local positions equal plot coordinates as long as the path itself has not been moved; the
  // tests below compare them on that footing.
  static QList<QPointF> vertices(const EditablePathROI& path) { return path.getLocalHandlePositions(); }
  void ctrl_click(QPointF scene) { mouse_.click(scene, Qt::LeftButton, Qt::ControlModifier); }
  void right_click(QPointF scene) { mouse_.click(scene, Qt::RightButton); }
};

// Inserting also selects the path and still sends sigClicked once. A path needs two vertices to
// have a segment, so checkRemoveHandle allows a removal at three and refuses it at two.
TEST_F(PathTest, ACtrlClickOnTheSegmentInsertsAVertexAndRemovalStopsAtTwo) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  QSignalSpy clicked(path, &plot::ROI::sigClicked);
  ctrl_click(at(50, 150));
  ASSERT_EQ(vertices(*path).size(), 3);
  EXPECT_NEAR(vertices(*path)[1].x(), 50, 1e-9);
  EXPECT_TRUE(path->isSelected());
  EXPECT_EQ(clicked.count(), 1);

  EXPECT_TRUE(path->checkRemoveHandle(path->getHandles()[1]));
  right_click(at(50, 150));
  // The removal may come after the right click returns, hence the wait. For the refused one there
  // is nothing to wait for, so pending events are run before the count is checked.
  ASSERT_TRUE(eventually([&] { return vertices(*path).size() == 2; }));
  EXPECT_FALSE(path->checkRemoveHandle(path->getHandles()[0]));
  right_click(at(20, 150));
  QCoreApplication::processEvents();
  EXPECT_EQ(vertices(*path).size(), 2);
}

// The limit is 12 px and inclusive: 13 px off is refused and leaves the path untouched, 12 px is
// accepted.
TEST_F(PathTest, InsertionTolerance) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  const QPointF mid = at(50, 150);
  EXPECT_FALSE(path->insert_point_from_scene_pos(mid + QPointF(0, 13)));
  EXPECT_EQ(vertices(*path).size(), 2);
  // This point lies on the line through the segment but 13 px beyond its end, so the distance must
  // be taken to the segment, not to the endless line, where it would be 0.
  EXPECT_FALSE(path->insert_point_from_scene_pos(at(80, 150) + QPointF(13, 0)));  // past the end
  EXPECT_TRUE(path->insert_point_from_scene_pos(mid + QPointF(0, 12)));
  EXPECT_EQ(vertices(*path).size(), 3);
  // A segment of no length counts as a point: 3 and 4 away gives 5, without a division by zero.
  // (5, 3) projects inside the segment and is 3 away; (14, 3) projects past the end, so it is
  // measured to (10, 0): 4 and 3 give 5.
  EXPECT_DOUBLE_EQ(EditablePathROI::distance_to_segment({3, 4}, {0, 0}, {0, 0}), 5.0);
  EXPECT_DOUBLE_EQ(EditablePathROI::distance_to_segment({5, 3}, {0, 0}, {10, 0}), 3.0);
  EXPECT_DOUBLE_EQ(EditablePathROI::distance_to_segment({14, 3}, {0, 0}, {10, 0}), 5.0);
}

// The vertex at (50, 170) ends the first segment and starts the second, so the click is equally
// near to both, and the earlier one takes the new point. It lands at index 1 and pushes the old
// vertex to index 2. The new point went through scene coordinates and is compared with a
// tolerance.
TEST_F(PathTest, ACtrlClickOnAnInnerVertexInsertsBeforeIt) {
  EditablePathROI* path = add_path({{20, 150}, {50, 170}, {80, 150}});
  ctrl_click(at(50, 170));
  const QList<QPointF> v = vertices(*path);
  ASSERT_EQ(v.size(), 4);
  EXPECT_NEAR(v[1].x(), 50, 1e-6);
  EXPECT_NEAR(v[1].y(), 170, 1e-6);
  EXPECT_EQ(v[2], QPointF(50, 170));
  EXPECT_EQ(v[3], QPointF(80, 150));
}

// Without Ctrl, or with inserting switched off, the click must still be reported by sigClicked, so
// that selecting a path does not depend on whether it can be edited.
TEST_F(PathTest, ClicksThatDoNotInsert) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  QSignalSpy clicked(path, &plot::ROI::sigClicked);
  mouse_.click(at(50, 150));  // no modifier
  EXPECT_EQ(vertices(*path).size(), 2);
  path->setInsertEnabled(false);
  ctrl_click(at(50, 150));
  EXPECT_EQ(vertices(*path).size(), 2);
  EXPECT_EQ(clicked.count(), 2);  // both ordinary clicks
}

// The copy starts with four vertices and closed, the saved path has three and is open. setState
// must therefore replace the vertices and the flag, not merge them; comparing the two saved states
// covers the position as well.
TEST_F(PathTest, SavedStateRoundTrips) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  ASSERT_TRUE(path->insert_point_from_scene_pos(at(60, 150)));
  const Json state = path->saveState();
  EXPECT_EQ(state["closed"], false);
  ASSERT_EQ(state["points"].size(), 3u);
  EXPECT_NEAR(state["points"][1][0].get<double>(), 60, 1e-6);
  ASSERT_TRUE(state.contains("pos"));

  EditablePathROI* copy = add_path({{0, 100}, {1, 101}, {2, 102}, {3, 103}}, true);
  copy->setState(state);
  EXPECT_FALSE(copy->closed());
  EXPECT_EQ(vertices(*copy), vertices(*path));
  EXPECT_EQ(copy->saveState(), state);
}

// Replacing two points by three reports 2 + 3 + 1 = 6 times, and one insertion reports twice.
// Listeners are called while the vertices are still being swapped, so they must cope with a path
// that is not complete yet.
TEST_F(PathTest, EveryChangeOfTheHandlesIsReportedFinished) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  QSignalSpy finished(path, &plot::ROI::sigRegionChangeFinished);
  path->setPoints({{10, 110}, {20, 120}, {30, 130}});
  EXPECT_EQ(finished.count(), 2 + 3 + 1);  // each removal, each addition, the end
  finished.clear();
  ASSERT_TRUE(path->insert_point_from_scene_pos(at(15, 115)));
  EXPECT_EQ(finished.count(), 2);
}

// The same three vertices are tried closed and open, and just the closed path covers (35, 150). A
// point put on the closing segment goes behind the last vertex, at index 3; index 0 would change
// where the path starts.
TEST_F(PathTest, AClosedPathHasItsClosingSegment) {
  EditablePathROI* path = add_path({{20, 120}, {80, 120}, {50, 180}}, true);
  const QPointF closing = at(35, 150);  // halfway from the last vertex back to the first
  EXPECT_TRUE(path->shape().contains(path->mapFromScene(closing)));
  EditablePathROI* open = add_path({{20, 120}, {80, 120}, {50, 180}});
  EXPECT_FALSE(open->shape().contains(open->mapFromScene(closing)));
  ASSERT_TRUE(path->insert_point_from_scene_pos(closing));
  EXPECT_EQ(vertices(*path).size(), 4);
  EXPECT_NEAR(vertices(*path)[3].x(), 35, 1e-6);
}

TEST_F(PathTest, TheHitBandIsScreenPixels) {
  EditablePathROI* path = add_path({{20, 150}, {80, 150}});
  // Insert tolerance 12: a band of 12 px, 6 either side.
  EXPECT_TRUE(path->shape().contains(path->mapFromScene(at(50, 150) + QPointF(0, 5.5))));
  EXPECT_FALSE(path->shape().contains(path->mapFromScene(at(50, 150) + QPointF(0, 6.5))));
  // The bounding rectangle comes from the widened shape, not from the bare vertices; a level path
  // like this one would otherwise have a rectangle without height.
  EXPECT_EQ(path->boundingRect(), path->shape().boundingRect());
  path->setHandlesVisible(false);
  for (plot::Handle* h : path->getHandles()) EXPECT_FALSE(h->isVisible());
}

// ---------------------------------------------------------------- text

TEST_F(PlotItemsTest, ApplyTextStyle) {
  InteractiveTextItem text("t-1", "hello");
  text.applyTextStyle({.font_size = 3.0, .font_family = "DejaVu Sans", .direction = " RTL "});
  EXPECT_EQ(text.fontSize(), 6);
  EXPECT_EQ(text.fontFamily(), "DejaVu Sans");
  EXPECT_EQ(text.textDirection(), "rtl");
  text.applyTextStyle({.font_size = 14.9, .font_family = "", .direction = "", .text_align = " Center"});
  EXPECT_EQ(text.fontSize(), 14);
  EXPECT_EQ(text.fontFamily(), "DejaVu Sans");
  EXPECT_EQ(text.textDirection(), "auto");
  EXPECT_EQ(text.textAlign(), "center");
  // A size that is not a number is ignored and the 14 stays; an invalid colour ends up as white
  // rather than reaching the style text.
  text.applyTextStyle({.color = QColor(), .font_size = std::nan(""), .text_align = ""});
  EXPECT_EQ(text.fontSize(), 14);
  EXPECT_EQ(text.textColor(), QColor("#ffffff"));
  EXPECT_EQ(text.textAlign(), "left");
  EXPECT_EQ(text.richText(),
            "<div style=\"color:#ffffff;font-size:14pt;font-family:'DejaVu Sans';text-align:left;"
            "direction:auto;white-space:pre-wrap;\">hello</div>");
}

// Typed text is escaped, so tags and ampersands show as typed. Line breaks become <br>, and
// white-space:pre-wrap keeps the three spaces that HTML would fold into one.
TEST_F(PlotItemsTest, TextShowsMarkupLiterallyWithItsLinesAndSpaces) {
  InteractiveTextItem text("t-1", "");
  const QString typed = "<b>bold</b> & co\nsecond   line";
  text.applyTextStyle(
      {.text = typed, .color = QColor(0x11, 0x22, 0x33, 0x80), .font_family = "Evil' \"Font"});
  EXPECT_EQ(text.textItem()->document()->toPlainText(), typed);
  EXPECT_TRUE(text.richText().contains("&lt;b&gt;bold&lt;/b&gt; &amp; co<br>second   line"));
  EXPECT_TRUE(text.richText().contains("color:#112233;"));  // drawn opaque
  // Quotes would end the style value early and lose what follows.
  EXPECT_TRUE(text.richText().contains("font-family:'Evil Font';"));
  // Counts lines whether the break starts a new block or not: one block of two lines gives 2 + 1 -
  // 1, two blocks of one line each give 1 + 2 - 1. Both are 2.
  EXPECT_EQ(text.textItem()->document()->firstBlock().layout()->lineCount() +
                text.textItem()->document()->blockCount() - 1,
            2);
}

// The alignment and direction must reach both the document's default option and the block made
// from the HTML, since a block's own format takes precedence over the default.
TEST_F(PlotItemsTest, TextDirectionAndAlignmentReachTheDocument) {
  InteractiveTextItem text("t-1", "שלום עולם");
  text.applyTextStyle({.direction = "rtl", .text_align = "right"});
  const QTextDocument* doc = text.textItem()->document();
  EXPECT_EQ(doc->defaultTextOption().textDirection(), Qt::RightToLeft);
  EXPECT_EQ(doc->defaultTextOption().alignment(), Qt::AlignRight);
  EXPECT_EQ(doc->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignRight);
  EXPECT_EQ(doc->firstBlock().textDirection(), Qt::RightToLeft);
}

// The anchor is the fraction of the label's rectangle that sits on pos(): (1, 1) puts its bottom
// right corner there, (0, 0) its top left. Changing it must move the label at once, without
// another setPos.
TEST_F(PlotItemsTest, TextAnchorPlacesTheLabel) {
  auto* text = new InteractiveTextItem("t-1", "anchored");
  plot_.addItem(text);
  text->setPos(50, 150);
  text->applyTextStyle({.anchor = QPointF(1.0, 1.0)});
  const QRectF r = on_screen(*text);
  EXPECT_NEAR(r.right(), at(50, 150).x(), 0.5);
  EXPECT_NEAR(r.bottom(), at(50, 150).y(), 0.5);
  text->applyTextStyle({.anchor = QPointF(0.0, 0.0)});
  EXPECT_NEAR(on_screen(*text).left(), at(50, 150).x(), 0.5);
  EXPECT_NEAR(on_screen(*text).top(), at(50, 150).y(), 0.5);
}

// Unlike the strokes, the text sends its signals inside the mouse handlers, so the counts are
// checked without waiting. Listeners run while the item is still handling the event and must not
// delete it there.
TEST_F(PlotItemsTest, TextClicksAndDragsReportAtOnce) {
  auto* text = new InteractiveTextItem("t-1", "drag me", {QColor("#ffffff"), QPointF(0.0, 1.0), true});
  plot_.addItem(text);
  text->setPos(50, 150);
  text->applyTextStyle({.font_size = 12});
  QSignalSpy clicked(text, &InteractiveTextItem::clicked);
  QSignalSpy started(text, &InteractiveTextItem::move_started);
  QSignalSpy finished(text, &InteractiveTextItem::move_finished);
  QSignalSpy twice(text, &InteractiveTextItem::double_clicked);
  // Taken after the font size is set, since that changes the rectangle the clicks have to hit.
  const QPointF inside = on_screen(*text).center();
  mouse_.click(inside);
  EXPECT_EQ(clicked.count(), 1);  // inside the release handler
  EXPECT_TRUE(text->isSelected());
  mouse_.double_click(inside);
  EXPECT_EQ(twice.count(), 1);

  // Clicks heard so far are dropped, so the check below shows that the drag itself adds none.
  clicked.clear();
  mouse_.press(inside);
  mouse_.move(inside + QPointF(30, 0));
  mouse_.move(inside + QPointF(60, 20));
  mouse_.release(inside + QPointF(60, 20));
  EXPECT_EQ(started.count(), 1);
  EXPECT_EQ(finished.count(), 1);
  EXPECT_EQ(clicked.count(), 0);
  // The release is 60 px right and 20 px down of the press; down means a lower price, hence the
  // minus.
  EXPECT_NEAR(text->pos().x(), 50 + 60 / px_x(), 1e-6);
  EXPECT_NEAR(text->pos().y(), 150 - 20 / px_y(), 1e-6);
}

}  // namespace plot_drawing_items_test
}  // namespace vantrel::charting
