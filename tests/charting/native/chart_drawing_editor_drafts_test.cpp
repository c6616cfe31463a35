/*
 * Drives the drawing tools with simulated mouse and key events on a real chart view and checks the
 * draft, its preview items and the stored shapes. A press opens a draft or, for some tools, stores
 * the shape at once; moves update the draft, and a release or, for a path, a right click finishes
 * it. The fixture builds a fresh view for each test, and positions are given as bar index and
 * price, then turned into viewport pixels.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <cmath>

#include "charting/chart_tools_fixture.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace drafts_test_cpp {

// Time of bar 0. Bars are 60 seconds apart, so bar 250 is at 1'700'015'000.
constexpr qint64 kStart = 1'700'000'000;

}  // namespace drafts_test_cpp

namespace dft = drafts_test_cpp;

class DraftsTest : public ChartToolsTest {
 protected:
  // Lows and highs stay within 1.0988 to 1.1016, well inside the visible 1.095 to 1.105, and bars
  // 200 to 300 are in view. Positions used by the tests have to lie in that window.
  void SetUp() override {
    open_view({1000, 600}, 300, [](int i) {
      return TestBar{1.1000, 1.1010 + 0.0001 * (i % 7), 1.0990 - 0.0001 * (i % 3), 1.1002};
    });
    set_range(200, 300, 1.095, 1.105);
    QApplication::processEvents();
  }
  // Goes from a stored time and price back to the screen, where angles can be measured. The result
  // is dereferenced unchecked, so the point must be one the scene can map.
  QPointF scene_of(qint64 t, double p) const {
    return *view_->scene().scene_pos_for_plot_point(view_->bars().plot_x_for_time(double(t), false), p);
  }
};

TEST_F(DraftsTest, ATrendClickedAtOneSpotIsASelectedZeroLengthTrendThenPointer) {
  set_mode("trend");
  const QPoint p = at(250, 1.1003);
  press(p);
  EXPECT_TRUE(view_->drawing_editor().has_drawing_draft());
  // Panning is off while the draft is open, or the drag would move the chart under it; the release
  // has to turn it back on.
  EXPECT_FALSE(view_->scene().plot()->viewBox()->mouseEnabledX());
  release(p);
  EXPECT_FALSE(view_->drawing_editor().has_drawing_draft());
  ASSERT_EQ(shapes().size(), 1u);
  const Json trend = shapes()[0];
  EXPECT_EQ(trend["type"], "trend");
  EXPECT_EQ(trend["t1"], trend["t2"]);
  EXPECT_EQ(trend["t1"], dft::kStart + 250 * 60);
  EXPECT_EQ(trend["p1"], trend["p2"]);
  EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), trend["id"]);
  EXPECT_EQ(view_->tool_mode(), "pointer");
  EXPECT_TRUE(view_->scene().plot()->viewBox()->mouseEnabledX());
  EXPECT_EQ(preview_items(), 0u);
}

TEST_F(DraftsTest, ShiftTurnsATrendToMultiplesOf45DegreesOnScreenButNotARuler) {
  struct Case {
    const char* tool;
    QPoint offset;
    double expected_degrees;  // negative: not snapped
  };
  // Screen y grows downwards, so a negative offset points up and gives a negative angle. (150,
  // -140) is about -43 degrees and snaps to -45; (-200, 30) is about 171 and snaps to 180. The
  // ruler's (150, -100) stays near -34, some 11 degrees from the nearest multiple.
  const Case cases[] = {{"trend", {200, -12}, 0},   {"trend", {150, -140}, -45}, {"trend", {6, -150}, -90},
                        {"trend", {-200, 30}, 180}, {"ruler", {150, -100}, -1},  {"arrow", {200, -12}, -1}};
  const QPoint origin = at(240, 1.1000);
  for (const Case& c : cases) {
    set_mode(c.tool);
    press(origin);
    // No move comes before it, so the end point and the Shift state are both taken from the
    // release.
    release(origin + c.offset, Qt::LeftButton, Qt::ShiftModifier);
    const Json shape = shapes().back();
    const QPointF a = scene_of(shape["t1"].get<qint64>(), shape["p1"].get<double>());
    const QPointF b = scene_of(shape["t2"].get<qint64>(), shape["p2"].get<double>());
    const double degrees = std::atan2(b.y() - a.y(), b.x() - a.x()) * 180 / M_PI;
    // Exactly -1 marks a free angle; -45 and -90 are real targets.
    if (c.expected_degrees == -1) {
      const double off = std::fabs(std::remainder(degrees, 45.0));
      EXPECT_GT(off, 3.0) << c.tool << " " << degrees;
    } else {
      // The end's time snaps to a bar: a few pixels sideways at most.
      EXPECT_NEAR(std::remainder(degrees - c.expected_degrees, 360.0), 0.0, 3.0) << c.tool << " " << degrees;
    }
  }
}

TEST_F(DraftsTest, APenClickStoresTwoEqualPointsSelectsNothingAndThePenStays) {
  // Stored first, so the stroke is expected at index 1 and an existing shape is there that could
  // wrongly be selected.
  append(Json{{"type", "hline"}, {"p", 1.1}});
  set_mode("pen");
  const QPoint p = at(250.3, 1.1001);
  click(p);
  ASSERT_EQ(shapes().size(), 2u);
  const Json stroke = shapes()[1];
  EXPECT_EQ(stroke["type"], "pen");
  ASSERT_EQ(stroke["points"].size(), 2u);
  EXPECT_EQ(stroke["points"][0], stroke["points"][1]);
  EXPECT_TRUE(view_->drawing_editor().selected_drawing_id().empty());
  EXPECT_EQ(view_->tool_mode(), "pen");
}

TEST_F(DraftsTest, AMarkerTipFollowsSmallMovesAndSamplesLargerOnes) {
  set_mode("marker");
  const QPoint p = at(250, 1.1);
  press(p);
  move(p + QPoint(10, 0));  // the second sample is always kept
  ASSERT_EQ(draft()["points"].size(), 2u);
  move(p + QPoint(30, 0));
  ASSERT_EQ(draft()["points"].size(), 3u);
  move(p + QPoint(31, 0));  // under 1.5 px: only the tip moves
  EXPECT_EQ(draft()["points"].size(), 3u);
  // About 36 px from the last kept sample, so it is stored. The release at the same spot adds no
  // fifth point.
  move(p + QPoint(60, 20));
  EXPECT_EQ(draft()["points"].size(), 4u);
  EXPECT_EQ(preview_items(), 1u);
  release(p + QPoint(60, 20));
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0]["points"].size(), 4u);
  EXPECT_EQ(view_->tool_mode(), "marker");
}

TEST_F(DraftsTest, PathClicksAddVerticesAndARightClickStoresOrDropsIt) {
  QSignalSpy alerts(view_->chart_bridge(), &NativeChartBridge::price_alert_add_requested);
  QSignalSpy changes(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  // One vertex: the right click drops the draft.
  set_mode("path");
  click(at(230, 1.1));
  EXPECT_EQ(draft()["points"].size(), 1u);
  EXPECT_EQ(preview_items(), 1u);  // the single dot
  click(at(240, 1.1), Qt::RightButton);
  EXPECT_FALSE(view_->drawing_editor().has_drawing_draft());
  EXPECT_EQ(shapes().size(), 0u);
  // Dropping a draft that was never stored must not announce a change.
  EXPECT_EQ(changes.count(), 0);
  EXPECT_EQ(view_->tool_mode(), "pointer");

  set_mode("path");
  // The repeated click at bar 240 adds no vertex, so four clicks give three points.
  for (const QPoint& p : {at(230, 1.1), at(240, 1.102), at(240, 1.102), at(260, 1.099)}) click(p);
  EXPECT_EQ(draft()["points"].size(), 3u);
  const QPoint finish = at(270, 1.1);
  click(finish, Qt::RightButton);
  // The menu event is sent by hand at the spot of the finishing click; it must not be taken for a
  // request to add a price alert.
  QContextMenuEvent menu(QContextMenuEvent::Mouse, finish, viewport()->mapToGlobal(finish));
  QApplication::sendEvent(viewport(), &menu);
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0]["type"], "path");
  EXPECT_EQ(shapes()[0]["points"].size(), 3u);
  EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), shapes()[0]["id"]);
  EXPECT_EQ(view_->tool_mode(), "pointer");
  EXPECT_EQ(alerts.count(), 0);
}

TEST_F(DraftsTest, ABoxPressOnThePriceScaleDragsItAndAPathPressThereAddsAVertex) {
  const QRectF axis = view_->scene().right_axis_scene_rect();
  ASSERT_FALSE(axis.isEmpty());
  const QPoint on_scale = view_->scene().plot()->mapFromScene(QPointF(axis.right() - 20, axis.center().y()));
  set_mode("box");
  press(on_scale);
  EXPECT_TRUE(view_->price_scale_drag_active());
  EXPECT_FALSE(view_->drawing_editor().has_drawing_draft());
  release(on_scale);
  EXPECT_FALSE(view_->price_scale_drag_active());
  EXPECT_EQ(shapes().size(), 0u);

  // The same spot now belongs to the path, whose clicks win over the scale drag.
  set_mode("path");
  click(on_scale);
  EXPECT_FALSE(view_->price_scale_drag_active());
  EXPECT_EQ(draft()["points"].size(), 1u);
}

TEST_F(DraftsTest, EscapeChangesNothing) {
  set_mode("fib");
  const QPoint p = at(240, 1.1);
  press(p);
  move(p + QPoint(80, -60));
  // A copy taken before the key, the mode change and the theme change, none of which may touch the
  // draft. The release then still stores a fib, although the mode is already pointer.
  const Json before = draft();
  QTest::keyClick(viewport(), Qt::Key_Escape);
  set_mode("pointer");
  view_->set_theme("light");
  EXPECT_EQ(draft(), before);
  EXPECT_TRUE(view_->drawing_editor().has_drawing_draft());
  release(p + QPoint(80, -60));
  ASSERT_EQ(shapes().size(), 1u);
  EXPECT_EQ(shapes()[0]["type"], "fib");
}

TEST_F(DraftsTest, APressCreatesLinesRaysAndTextsAtOnce) {
  struct Case {
    const char* tool;
    std::vector<const char*> fields;
  };
  const Case cases[] = {
      {"hline", {"p"}}, {"vline", {"t"}}, {"ray", {"t1", "p1", "t2", "p2"}}, {"text", {"t", "p"}}};
  for (const Case& c : cases) {
    set_mode(c.tool);
    press(at(250, 1.1001));
    EXPECT_FALSE(view_->drawing_editor().has_drawing_draft()) << c.tool;
    release(at(250, 1.1001));
    const Json shape = shapes().back();
    EXPECT_EQ(shape["type"], c.tool);
    for (const char* f : c.fields) EXPECT_TRUE(shape.contains(f)) << c.tool << " " << f;
    EXPECT_EQ(view_->drawing_editor().selected_drawing_id(), shape["id"]);
    EXPECT_EQ(view_->tool_mode(), "pointer") << c.tool;
  }
  // Indices follow the order of the cases, which holds only if each press and release stores one
  // shape. The ray's second point is one bar later at the same price.
  EXPECT_EQ(shapes()[1]["t"], dft::kStart + 250 * 60);
  EXPECT_EQ(shapes()[2]["t2"].get<qint64>() - shapes()[2]["t1"].get<qint64>(), 60);
  EXPECT_EQ(shapes()[2]["p2"], shapes()[2]["p1"]);
  EXPECT_EQ(shapes()[3]["text"], "Text");
}

TEST_F(DraftsTest, EveryKindPreviewsWhileItIsDrawn) {
  struct Case {
    const char* tool;
    std::size_t items;  // at least
  };
  const Case cases[] = {{"trend", 1}, {"ruler", 1},  {"arrow", 2}, {"fib", 2}, {"rr", 2},
                        {"box", 1},   {"circle", 1}, {"hunt", 2},  {"path", 1}};
  for (const Case& c : cases) {
    set_mode(c.tool);
    const QPoint p = at(240, 1.1);
    press(p);
    move(p + QPoint(90, -40));
    EXPECT_GE(preview_items(), c.items) << c.tool;
    // Preview items survive the drawing purge.
    purge();
    EXPECT_GE(preview_items(), c.items) << c.tool;
    for (QGraphicsItem* item : previews()) EXPECT_NE(item->scene(), nullptr) << c.tool;
    // A path is not finished by a release: it needs another vertex and then a right click.
    if (std::string(c.tool) == "path") {
      click(p + QPoint(90, -40));
      click(p + QPoint(90, -40), Qt::RightButton);
    } else {
      release(p + QPoint(90, -40));
    }
    EXPECT_EQ(preview_items(), 0u) << c.tool;
  }
  // A single-click box previews one bar wide and one price step high.
  set_mode("box");
  press(at(250, 1.1));
  ASSERT_EQ(preview_items(), 1u);
  const auto* outline = dynamic_cast<plot::CurveItem*>(previews()[0]);
  ASSERT_NE(outline, nullptr);
  const QRectF rect = QPolygonF(outline->points()).boundingRect();
  // Plot x counts bars, so one bar is 1.0 wide; the height is the smallest price step.
  EXPECT_NEAR(rect.width(), 1.0, 1e-9);
  EXPECT_NEAR(rect.height(), 0.00001, 1e-12);
  release(at(250, 1.1));
  // The circle is a 33-point polyline.
  set_mode("circle");
  press(at(250, 1.1));
  move(at(260, 1.102));
  const auto* ring = dynamic_cast<plot::CurveItem*>(previews()[0]);
  ASSERT_NE(ring, nullptr);
  EXPECT_EQ(ring->points().size(), 33);
  release(at(260, 1.102));
}

}  // namespace vantrel::charting
