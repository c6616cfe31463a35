// Drags on a rendered chart with real mouse events: the Ctrl-drag
// duplicate, the move state other panels follow, the Shift edit of a
// trend's end, the footprint drag of Fibonacci and risk-reward drawings
// without guide, and extras that follow a drag in place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cmath>

#include "application/drawings/payloads.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Fixture with two shown charts of the same symbol, a_ as M1 and b_ as M5, both fed the same 100
// one-minute bars. A test installs shapes, plays a press, moves and a release through Mouse, and
// checks the editor both between the steps and after the event loop has run. Stored shapes and
// drawn items are checked separately, because some drags move the items first and write the stored
// points at the release. The probe gives access to editor state such as the moving id and the
// deferred render.
class ChartDrawingMovesTest : public ::testing::Test {
 protected:
  // Both charts get the same bars and the same view, so a shape lies at the same bars and prices
  // on each of them.
  void SetUp() override {
    for (auto* v : {&a_, &b_}) {
      *v = std::make_unique<NativeChartView>(nullptr, &clock_);
      (*v)->resize(1000, 600);
      (*v)->show();
    }
    QApplication::processEvents();
    a_->set_context("EURUSD", "M1");
    b_->set_context("EURUSD", "M5");
    for (auto* v : {a_.get(), b_.get()}) {
      v->set_price_precision(5, 0.00001);
      v->set_candles(charting::parse_candle_payloads(bars(100)));
      v->viewport().set_manual_y_zoom_locked(true);
      v->scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 99.0}, {1.09, 1.11}}});
    }
  }
  // Modifiers and buttons are the application's: leave none behind.
  void TearDown() override {
    // An ASSERT can end a test in mid-drag with Ctrl or Shift down. This press and release without
    // modifiers, on a widget no chart knows, resets that state before the next test.
    QWidget idle;
    idle.resize(10, 10);
    QTest::mouseEvent(QTest::MousePress, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseEvent(QTest::MouseRelease, &idle, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
  }

  // The candles are identical, so what differs on the chart comes from the drawings.
  static Json bars(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
      out.push_back(
          {{"time", kStart + i * 60}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
    return out;
  }
  static qint64 at(int bar) { return kStart + bar * 60; }
  // Gives a shape without style or lock; tests add those keys themselves. Bars become times here,
  // so bar 20 is stored as kStart + 1200.
  static Json two_point(const char* id, const char* kind, int bar1, double p1, int bar2, double p2) {
    return {{"id", id}, {"type", kind}, {"t1", at(bar1)}, {"p1", p1}, {"t2", at(bar2)}, {"p2", p2}};
  }
  // Replaces whatever was installed before, which lets a loop start each row from the same shapes.
  // A drag begun before the event loop has run would move the item without its signals being
  // connected.
  static void install(NativeChartView& v, Json shapes) {
    v.drawing_editor().set_drawings_state(Json{{"shapes", std::move(shapes)}});
    QApplication::processEvents();  // the region signals connect a turn later
  }
  // Null without a record. The cast itself is unchecked, so the caller must know that this
  // drawing's main item is a ROI.
  static plot::ROI* roi_of(NativeChartView& v, const std::string& id) {
    const DrawingItemRecord* record = v.drawing_editor().drawing_item(id);
    return record ? static_cast<plot::ROI*>(record->item->toGraphicsObject()) : nullptr;
  }
  // Scene position of one stored point, with the time turned into a bar position first. The caller
  // names the two keys, so it can ask for either end. The result is dereferenced unchecked and
  // needs a chart that is laid out.
  static QPointF scene_at(NativeChartView& v, const Json& shape, const char* t, const char* p) {
    return *v.scene().scene_pos_for_plot_point(v.bars().plot_x_for_time(shape.at(t).get<double>(), false),
                                               shape.at(p).get<double>());
  }
  // Halfway between the stored ends, not the drawn ones. For a trend from bar 20 at 1.095 to bar
  // 40 at 1.105 this is bar 30 at 1.1, a point on the line where a press takes hold of it.
  static QPointF middle(NativeChartView& v, const std::string& id) {
    const Json& s = *v.drawing_editor().shape_by_id(id);
    return (scene_at(v, s, "t1", "p1") + scene_at(v, s, "t2", "p2")) / 2.0;
  }
  // Returns false when there is nothing left to undo. Tests call it once more than they expect
  // steps, to show that a drag made exactly one.
  static bool undo(NativeChartView& v) { return v.drawing_editor().drawing_history().undo(); }
  // Counts the stored shapes in the payload, not the items drawn, so the copy of a Ctrl-drag
  // counts while the drag is still going on.
  static std::size_t shape_count(const NativeChartView& v) {
    return v.drawing_editor().drawings_payload()["shapes"].size();
  }
  // Null outside a duplicate session.
  static Json duplicate_state(const NativeChartView& v) {
    return ChartDrawingEditorProbe::duplicate_state(v);
  }
  // ASSERT needs a function that returns void, and a failure ends this helper, not the test that
  // called it.
  static void activate(NativeChartView& v) {
    v.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
  }
  // Another window takes the activation, as when the user switches away.
  void window_went_inactive(NativeChartView& v) {
    ASSERT_TRUE(v.isActiveWindow()) << "activate the chart first";
    // Kept in a member, so the other window stays open after this function returns and the chart
    // does not get the activation back in the middle of the test.
    other_ = std::make_unique<QWidget>();
    other_->resize(200, 100);
    other_->show();
    other_->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !v.isActiveWindow(); }, 5000));
  }
  // Empty when no drawing is moving.
  static const std::string& moving(const NativeChartView& v) { return ChartDrawingEditorProbe::moving_id(v); }
  static bool render_deferred(const NativeChartView& v) {
    return ChartDrawingEditorProbe::render_deferred_while_moving(v);
  }
  static bool duplicate_syncing(const NativeChartView& v) {
    return ChartDrawingEditorProbe::duplicate_syncing(v);
  }
  // A duplicate sync that failed half-way leaves its guard up.
  static void leave_duplicate_sync_guard_up(NativeChartView& v) {
    ChartDrawingEditorProbe::leave_duplicate_sync_guard_up(v);
  }
  static int renders(const NativeChartView& v) { return ChartDrawingEditorProbe::render_count(v); }
  // The button goes up over another widget: the view never sees the release.
  static void release_elsewhere() {
    // The application sees the button go up, but the chart does not, so its drawing still counts
    // as moving afterwards.
    QWidget other;
    other.resize(10, 10);
    QTest::mouseEvent(QTest::MouseRelease, &other, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QApplication::processEvents();
  }
  static std::set<std::string> hidden_ids(const NativeChartView& v) {
    return ChartDrawingEditorProbe::externally_hidden_ids(v);
  }
  // Asks for a render. While a drawing moves the editor notes the request and carries it out
  // later, which render_deferred shows.
  static void render(NativeChartView& v) { v.drawing_editor().render_drawings(); }
  // Distance in pixels without a sign: it does not say whether the level is above or below the
  // point. Empty when there is no distance to give.
  static std::optional<double> primary_level_distance(const NativeChartView& v, const std::string& id,
                                                      QPointF scene) {
    return ChartDrawingEditorProbe::fib_rr_primary_level_distance(v, id, scene);
  }
  // The scene y of a drawing's primary level line at scene x.
  static double primary_level_y(const NativeChartView& v, const std::string& id, double x, double near_y) {
    // The distance has no sign, so both candidates are formed and the upper one is measured again.
    // With the level at y 300 and near_y 320, d is 20, and y 300 measures 0, so it is taken. With
    // the level at 340, y 300 measures 40 and the lower candidate, 340, is returned. Without a
    // distance the result is near_y itself.
    const double d = primary_level_distance(v, id, QPointF(x, near_y)).value_or(0.0);
    const double above = near_y - d, below = near_y + d;
    return primary_level_distance(v, id, QPointF(x, above)).value_or(1e9) < 0.5 ? above : below;
  }
  static bool hover(NativeChartView& v, QPointF scene) {
    return v.drawing_editor().refresh_fib_rr_hover_cursor(scene);
  }
  // True when the extras are up to date or there is nothing to update, false when the drawing has
  // to be built again.
  static bool preview(NativeChartView& v, const std::string& id) {
    return ChartDrawingEditorProbe::preview_overlays(v, id);
  }
  static void set_tool_mode(NativeChartView& v, const QString& mode) { v.set_tool_mode(mode); }
  static void select(NativeChartView& v, const std::string& id) { ChartDrawingEditorProbe::select(v, id); }
  // Takes a drawing's extras away, as a failed build would leave it.
  static void drop_extras(NativeChartView& v, const std::string& id) {
    DrawingItemRecord& record = ChartDrawingEditorProbe::record(v, id);
    // Takes items from the back and stops at one, so the drawing's main item stays in the scene
    // and in the record.
    while (record.items.size() > 1) {
      v.scene().remove_item(record.items.back());
      record.items.pop_back();
    }
  }

  // Spontaneous mouse events on the view's viewport, so the application's
  // modifiers and buttons follow them as they do for a user.
  struct Mouse {
    NativeChartView& view;
    // Where the pointer was last, in viewport pixels. A move starts from here, and a release
    // happens here.
    QPoint last;
    QWidget* viewport() const { return view.scene().plot()->viewport(); }
    void press(QPointF scene, Qt::KeyboardModifiers mods = Qt::NoModifier) {
      // Rounds to whole viewport pixels, so a press can land a fraction of a pixel off the scene
      // point asked for.
      last = view.scene().plot()->mapFromScene(scene);
      QTest::mouseEvent(QTest::MousePress, viewport(), Qt::LeftButton, mods, last);
    }
    // Moves by an offset from the last position, in equal steps. Each step is worked out from the
    // starting point, so rounding does not add up: (20, -24) in 4 steps gives (5, -6), (10, -12),
    // (15, -18) and (20, -24). The callback runs after the event has been delivered and so sees
    // the chart in mid-drag.
    void move(QPoint by, int steps, Qt::KeyboardModifiers mods = Qt::NoModifier,
              const std::function<void()>& after_step = {}) {
      const QPoint from = last;
      for (int i = 1; i <= steps; ++i) {
        last = from + by * i / steps;
        // A move event names no button of its own; the application remembers the one held since
        // the press.
        QTest::mouseEvent(QTest::MouseMove, viewport(), Qt::NoButton, mods, last);
        if (after_step) after_step();
      }
    }
    void release(Qt::KeyboardModifiers mods = Qt::NoModifier) {
      QTest::mouseEvent(QTest::MouseRelease, viewport(), Qt::LeftButton, mods, last);
    }
    // Runs the event loop at the end, unlike press and release. After a drag a test has to do that
    // itself before it looks at work put off to a later turn.
    void click(QPointF scene) {
      press(scene);
      release();
      QApplication::processEvents();
    }
  };

  static constexpr qint64 kStart = 1'700'000'040;
  // Declared before the charts, which hold its address, so it is destroyed after them.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> a_, b_;
  std::unique_ptr<QWidget> other_;
};

namespace chart_drawing_editor_moves_test {

// Follows one Ctrl-drag through its phases: the copy at the first step, the source during the
// drag, the stored result after the release, and the undo history.
TEST_F(ChartDrawingMovesTest, CtrlDragOfATrendDropsOneSelectedCopyThatUndoRemoves) {
  NativeChartView& v = *a_;
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105)}));
  // A copy by value, to compare with the stored shape after the editor's state has changed.
  const Json source = *v.drawing_editor().shape_by_id("t");
  Mouse mouse{v, {}};
  mouse.click(middle(v, "t"));
  ASSERT_EQ(v.drawing_editor().selected_drawing_id(), "t");
  // Created after the click, so the count covers the drag alone.
  QSignalSpy emitted(v.chart_bridge(), &NativeChartBridge::drawings_changed);

  mouse.press(middle(v, "t"), Qt::ControlModifier);
  bool copy_showed_at_first_step = false;
  int step = 0;
  // The first of the four steps goes 10 px right and about 8 px down, already past the 4 px at
  // which a drag starts. The callback looks at this step and skips the later ones.
  mouse.move(QPoint(40, 30), 4, Qt::ControlModifier, [&] {
    if (++step != 1) return;
    copy_showed_at_first_step =
        shape_count(v) == 2 && v.drawing_editor().drawing_item("t") != nullptr &&
        v.drawing_editor().drawing_item(v.drawing_editor().selected_drawing_id()) != nullptr &&
        v.drawing_editor().selected_drawing_id() != "t";
  });
  EXPECT_TRUE(copy_showed_at_first_step) << "the copy follows from the first movement";
  EXPECT_EQ(*v.drawing_editor().shape_by_id("t"), source) << "the source stays";
  ASSERT_NE(v.drawing_editor().drawing_item("t"), nullptr) << "and stays drawn";
  EXPECT_FALSE(v.drawing_editor().drawing_item("t")->item->acceptedMouseButtons() & Qt::LeftButton)
      << "its stand-in takes no mouse";
  mouse.release(Qt::ControlModifier);
  QApplication::processEvents();

  ASSERT_EQ(shape_count(v), 2u);
  const std::string copy = v.drawing_editor().selected_drawing_id();
  ASSERT_NE(copy, "t");
  // Finding the prefix at position 0 means that the id starts with it: the copy gets an id of its
  // own.
  EXPECT_EQ(copy.rfind("native-", 0), 0u) << copy;
  EXPECT_EQ(*v.drawing_editor().shape_by_id("t"), source);
  // The drag went right and down, so the copy lies at a later time and a lower price than its
  // source.
  EXPECT_GT(v.drawing_editor().shape_by_id(copy)->at("t1").get<qint64>(), source.at("t1").get<qint64>());
  EXPECT_LT(v.drawing_editor().shape_by_id(copy)->at("p1").get<double>(), source.at("p1").get<double>());
  EXPECT_EQ(emitted.count(), 1);
  EXPECT_TRUE(duplicate_state(v).is_null()) << "the session ends with the render";
  ASSERT_NE(v.drawing_editor().drawing_item("t"), nullptr);
  EXPECT_TRUE(v.drawing_editor().drawing_item("t")->item->acceptedMouseButtons() & Qt::LeftButton)
      << "rebuilt for real";

  ASSERT_TRUE(undo(v)) << "one create step";
  EXPECT_EQ(shape_count(v), 1u);
  EXPECT_EQ(v.drawing_editor().shape_by_id(copy), nullptr);
  EXPECT_FALSE(undo(v)) << "and no other";
}

TEST_F(ChartDrawingMovesTest, NoMotionOrCtrlLetGoFirstLeavesNoCopy) {
  NativeChartView& v = *a_;
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105)}));
  Mouse mouse{v, {}};
  mouse.click(middle(v, "t"));

  // Press and release at the same point: Ctrl alone must neither make a copy nor leave an undo
  // step.
  mouse.press(middle(v, "t"), Qt::ControlModifier);
  mouse.release(Qt::ControlModifier);
  QApplication::processEvents();
  EXPECT_EQ(shape_count(v), 1u) << "a Ctrl click copies nothing";
  EXPECT_FALSE(undo(v));

  const double p1 = v.drawing_editor().shape_by_id("t")->at("p1").get<double>();
  // Ctrl is down at the press but not during the moves. What counts is the modifier when the drag
  // gets going, so the trend itself moves and no copy appears.
  mouse.press(middle(v, "t"), Qt::ControlModifier);
  mouse.move(QPoint(0, 30), 3, Qt::NoModifier);
  mouse.release();
  QApplication::processEvents();
  EXPECT_EQ(shape_count(v), 1u) << "Ctrl let go before the drag: a plain move";
  EXPECT_LT(v.drawing_editor().shape_by_id("t")->at("p1").get<double>(), p1);
  EXPECT_TRUE(duplicate_state(v).is_null());
}

// Three reasons to refuse a copy: the "locked" flag on the shape itself, and two values of "tag"
// in its style. The same three shapes serve the whole loop, so the count must still be 3 after
// each attempt.
TEST_F(ChartDrawingMovesTest, LockedAutomaticAndTradeDrawingsNeverDuplicate) {
  Json locked = two_point("locked", "trend", 20, 1.095, 40, 1.105);
  locked["locked"] = true;
  Json automatic = two_point("auto", "rr", 50, 1.1, 60, 1.098);
  automatic["style"] = {{"tag", "auto_rr_snapshot"}};
  Json trade = two_point("trade", "trend", 70, 1.095, 90, 1.105);
  trade["style"] = {{"tag", "trade_sltp"}};
  NativeChartView& v = *a_;
  install(v, Json::array({locked, automatic, trade}));
  for (const char* id : {"locked", "auto", "trade"}) {
    select(v, id);  // as if selected, whatever a click would allow
    render(v);
    QApplication::processEvents();
    Mouse mouse{v, {}};
    mouse.press(middle(v, id), Qt::ControlModifier);
    mouse.move(QPoint(30, 20), 3, Qt::ControlModifier);
    mouse.release(Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(shape_count(v), 3u) << id;
    EXPECT_TRUE(duplicate_state(v).is_null()) << id;
  }
}

TEST_F(ChartDrawingMovesTest, AFibKeepsItsPointsUntilReleaseAndARayKeepsOneBar) {
  NativeChartView& v = *a_;
  install(
      v, Json::array({two_point("f", "fib", 20, 1.096, 40, 1.104), two_point("r", "ray", 60, 1.1, 62, 1.1)}));
  const Json fib = *v.drawing_editor().shape_by_id("f");
  // Left edge of the first line of the Fibonacci band. The item is looked up at each call, so the
  // value is right even if the drag replaced it.
  const auto band_x = [&] {
    QGraphicsObject* o = v.drawing_editor().drawing_item("f")->items.at(1)->toGraphicsObject();
    return qobject_cast<LevelBandOverlayItem*>(o)->lines()[0]["x1"].get<double>();
  };
  Mouse mouse{v, {}};
  mouse.click(middle(v, "f"));
  const double x_before = band_x();
  bool stored_kept = true;
  double last_x = x_before;
  mouse.press(middle(v, "f"));
  // The flag gathers the result of each step, so one step that wrote to the stored shape is enough
  // to fail the test.
  mouse.move(QPoint(30, 0), 3, Qt::NoModifier, [&] {
    stored_kept = stored_kept && *v.drawing_editor().shape_by_id("f") == fib;
    last_x = band_x();
  });
  EXPECT_TRUE(stored_kept) << "the stored points wait for the release";
  // The edge is measured in pixels: a drag of 30 px must move it by more than 20.
  EXPECT_GT(last_x, x_before + 20) << "while the band follows";
  mouse.release();
  QApplication::processEvents();
  EXPECT_GT(v.drawing_editor().shape_by_id("f")->at("t1").get<qint64>(), fib.at("t1").get<qint64>());

  // Bar 70 is past the ray's second point at bar 62. The press still hits, because a ray runs on
  // beyond that point.
  const QPointF on_ray = *v.scene().scene_pos_for_plot_point(70, 1.1);
  mouse.click(on_ray);
  const double bar_px =
      v.scene().scene_pos_for_plot_point(1, 1.1)->x() - v.scene().scene_pos_for_plot_point(0, 1.1)->x();
  mouse.press(on_ray);
  // Five bars to the right take the start from bar 60 to about 65. The end is then stored one bar
  // after it, near 66, and not at 67 as a plain shift of both points would give.
  mouse.move(QPoint(int(bar_px * 5), 0), 5);
  mouse.release();
  QApplication::processEvents();
  const Json& ray = *v.drawing_editor().shape_by_id("r");
  EXPECT_GT(ray.at("t1").get<qint64>(), at(62)) << "moved past its old end";
  EXPECT_EQ(ray.at("t2").get<qint64>(), ray.at("t1").get<qint64>() + 60) << "one bar long";
}

TEST_F(ChartDrawingMovesTest, AMovingDrawingLooksUnselectedAndAFibWithoutBandGetsOneAgain) {
  NativeChartView& v = *a_;
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105),
                          two_point("f", "fib", 50, 1.096, 70, 1.104)}));
  Mouse mouse{v, {}};
  mouse.click(middle(v, "t"));
  // Taken while the trend is selected, so it is the wider pen. The width read during the drag has
  // to be smaller, and the one after the release equal again.
  const double selected_width = roi_of(v, "t")->pen().widthF();
  double width_while_moving = 0.0;
  mouse.press(middle(v, "t"));
  mouse.move(QPoint(20, 10), 3, Qt::NoModifier, [&] { width_while_moving = roi_of(v, "t")->pen().widthF(); });
  EXPECT_LT(width_while_moving, selected_width) << "a moving drawing shows unselected";
  mouse.release();
  QApplication::processEvents();
  EXPECT_DOUBLE_EQ(roi_of(v, "t")->pen().widthF(), selected_width) << "selected again once it lies";

  ASSERT_EQ(v.drawing_editor().drawing_item("f")->items.size(), 2u);
  // Leaves the Fibonacci drawing with its main item only. The refresh that follows has to notice
  // the missing band and make a new one, without a call to render_drawings here.
  drop_extras(v, "f");
  v.drawing_editor().refresh_dynamic_drawing_overlays();
  ASSERT_EQ(v.drawing_editor().drawing_item("f")->items.size(), 2u) << "built again";
  EXPECT_NE(
      qobject_cast<LevelBandOverlayItem*>(v.drawing_editor().drawing_item("f")->items[1]->toGraphicsObject()),
      nullptr);
}

TEST_F(ChartDrawingMovesTest, AZoneDraggedPastAnEdgeStopsThere) {
  NativeChartView& v = *a_;
  install(v, Json::array({two_point("b", "box", 80, 1.098, 95, 1.102)}));
  Mouse mouse{v, {}};
  mouse.click(middle(v, "b"));
  mouse.press(middle(v, "b"));
  // The box ends at bar 95 and the view at bar 99, so there is room for 4 bars. On a chart 1000 px
  // wide a bar takes at most about 10 px, so 300 px asks for some 30 bars and the box must stop
  // early.
  mouse.move(QPoint(300, 0), 6);
  mouse.release();
  QApplication::processEvents();
  const Json& box = *v.drawing_editor().shape_by_id("b");
  EXPECT_LE(v.bars().plot_x_for_time(box.at("t2").get<double>(), false), 99.0 + 1e-6)
      << "stopped at the right edge";
  // Bars 80 to 95 are 15 bars, or 900 seconds. The box must be held back as a whole, not cut off
  // at the edge.
  EXPECT_EQ(box.at("t2").get<qint64>() - box.at("t1").get<qint64>(), 15 * 60) << "without changing size";
}

// The window's relay as the main window wires it: every other panel of the
// symbol, whatever its timeframe.
void relay(NativeChartView& from, NativeChartView& to) {
  // The receiving view is the connection's context object, so the connection ends with it and the
  // lambda cannot be called with a dead reference.
  QObject::connect(from.chart_bridge(), &NativeChartBridge::drawing_move_state_changed, &to,
                   [&to](const QString& symbol, const QString&, const QString& id, bool active) {
                     // The symbol is trimmed and put in upper case before the comparison. The
                     // timeframe argument is left out, which is how a move on the M1 chart reaches
                     // the M5 chart.
                     if (symbol.trimmed().toUpper() == to.bars().symbol())
                       to.drawing_editor().set_external_drawing_move_hidden(id.toStdString(), active);
                   });
}

TEST_F(ChartDrawingMovesTest, AMovingRiskRewardHidesOnTheOtherPanelAndATrendDoesNot) {
  const Json shapes =
      Json::array({two_point("r", "rr", 20, 1.1, 40, 1.096), two_point("t", "trend", 60, 1.095, 80, 1.105)});
  install(*a_, shapes);
  install(*b_, shapes);
  // One direction only: a_ reports and b_ hides.
  relay(*a_, *b_);
  const auto shown_on_b = [&](const char* id) {
    return b_->drawing_editor().drawing_item(id)->item->isVisible();
  };
  Mouse mouse{*a_, {}};

  mouse.click(middle(*a_, "r"));
  mouse.press(middle(*a_, "r"));
  bool hidden_during = true, kept_hidden_through_render = true;
  // Each step checks b_ twice, before and after a render there. A render must apply the hiding
  // again, or the drawing would reappear in mid-move.
  mouse.move(QPoint(20, 10), 3, Qt::NoModifier, [&] {
    hidden_during = hidden_during && !shown_on_b("r");
    render(*b_);  // a re-render there keeps it hidden
    kept_hidden_through_render = kept_hidden_through_render && !shown_on_b("r");
  });
  EXPECT_TRUE(hidden_during);
  EXPECT_TRUE(kept_hidden_through_render);
  EXPECT_TRUE(shown_on_b("t"));
  mouse.release();
  QApplication::processEvents();
  EXPECT_TRUE(shown_on_b("r")) << "back when the move ends";
  EXPECT_TRUE(hidden_ids(*b_).empty());

  // The spy starts after the risk-reward drag has ended, so the count of 0 below concerns the
  // trend alone.
  QSignalSpy states(a_->chart_bridge(), &NativeChartBridge::drawing_move_state_changed);
  mouse.click(middle(*a_, "t"));
  mouse.press(middle(*a_, "t"));
  mouse.move(QPoint(20, 10), 3, Qt::NoModifier, [&] { EXPECT_TRUE(shown_on_b("t")); });
  mouse.release();
  QApplication::processEvents();
  EXPECT_EQ(states.count(), 0) << "a trend's move is its panel's own";
}

TEST_F(ChartDrawingMovesTest, DeactivatingTheWindowMidCtrlDragRemovesTheCopy) {
  NativeChartView& v = *a_;
  // The chart has to be the active window first, otherwise there would be no activation to lose
  // later.
  activate(v);
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105)}));
  const Json source = *v.drawing_editor().shape_by_id("t");
  Mouse mouse{v, {}};
  mouse.click(middle(v, "t"));
  mouse.press(middle(v, "t"), Qt::ControlModifier);
  mouse.move(QPoint(40, 30), 3, Qt::ControlModifier);
  // Makes sure the copy exists before the window changes. Without it, the count of 1 below would
  // prove nothing.
  ASSERT_EQ(shape_count(v), 2u);

  // The button is still down here. Losing the activation has to undo the duplicate by itself: the
  // copy goes, the source is selected again and its points are as before.
  window_went_inactive(v);
  EXPECT_EQ(shape_count(v), 1u);
  EXPECT_EQ(v.drawing_editor().selected_drawing_id(), "t");
  EXPECT_EQ(*v.drawing_editor().shape_by_id("t"), source);
  EXPECT_TRUE(duplicate_state(v).is_null());
  const QPointF back = middle(v, "t");
  const QRectF shown = roi_of(v, "t")->mapRectToScene(roi_of(v, "t")->boundingRect());
  EXPECT_TRUE(shown.contains(back)) << "the dragged items went back to the source";
}

// A move whose release never comes: the chart core sees it as a gesture
// (no time-axis drag, no idle clear) until the window goes inactive, which
// ends it and renders what it held back.
TEST_F(ChartDrawingMovesTest, AMoveHoldsTheChartUntilTheWindowGoesInactiveWhichEndsIt) {
  NativeChartView& v = *a_;
  activate(v);
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105)}));
  Mouse mouse{v, {}};
  mouse.click(middle(v, "t"));
  mouse.press(middle(v, "t"));
  mouse.move(QPoint(40, 30), 3);
  release_elsewhere();
  ASSERT_EQ(moving(v), "t");
  // The middle of the time axis, a place where a drag could start if no drawing were moving. The
  // same point is tried again after the move has ended.
  const QPointF axis = v.scene().bottom_axis_scene_rect().center();

  EXPECT_TRUE(v.drawing_tools().gesture_active());
  EXPECT_TRUE(v.has_blocking_chart_interaction());
  EXPECT_FALSE(v.can_start_bottom_time_axis_drag(axis));
  // Sets the mark and at once asks to clear it if the chart is idle. The mark must stay, because
  // the moving drawing counts as activity.
  v.mark_chart_interaction();
  v.clear_chart_interaction_if_idle();
  EXPECT_TRUE(v.has_active_chart_interaction()) << "a moving drawing keeps the mark";
  // Both requests come in mid-move. Even after a turn of the event loop they must still be
  // waiting, neither carried out nor lost.
  render(v);
  v.drawing_editor().schedule_deferred_drawings_refresh();
  QApplication::processEvents();
  EXPECT_TRUE(render_deferred(v));
  EXPECT_TRUE(v.drawing_tools().refresh_pending()) << "the refresh waits for the move";
  const int before = renders(v);

  window_went_inactive(v);
  // Checked before the event loop is run again here: by the time the window is inactive, the move
  // is over and the deferral flag is down. The render itself is checked after the next turn.
  EXPECT_TRUE(moving(v).empty());
  EXPECT_FALSE(render_deferred(v));
  QApplication::processEvents();
  EXPECT_GT(renders(v), before) << "what the move held back is rendered";
  EXPECT_FALSE(v.drawing_tools().gesture_active());
  EXPECT_FALSE(v.drawing_tools().refresh_pending());
  EXPECT_FALSE(v.has_blocking_chart_interaction());
  EXPECT_TRUE(v.can_start_bottom_time_axis_drag(axis));
  // With the move over, a render is no longer put off.
  render(v);
  EXPECT_FALSE(render_deferred(v));
}

// The same, with the window really losing activation to another window: the
// moving drawing, the duplicate's sync guard and the held-back render are
// all cleared, the other panels see the move end, and the chart draws again.
TEST_F(ChartDrawingMovesTest, AnotherWindowTakingActivationEndsAMoveWhoseReleaseNeverCame) {
  NativeChartView& v = *a_;
  activate(v);
  install(v, Json::array({two_point("r", "rr", 20, 1.1, 40, 1.096)}));
  // Created before the click, so it also records the start of the move. The end signals are
  // therefore counted before and after, and compared.
  QSignalSpy states(v.chart_bridge(), &NativeChartBridge::drawing_move_state_changed);
  Mouse mouse{v, {}};
  mouse.click(middle(v, "r"));
  mouse.press(middle(v, "r"));
  mouse.move(QPoint(40, 30), 3);
  release_elsewhere();
  ASSERT_EQ(moving(v), "r");
  // Sets the guard by hand, to show that the end of the move clears it even when no sync is left
  // to do so.
  leave_duplicate_sync_guard_up(v);
  render(v);
  v.drawing_editor().schedule_deferred_drawings_refresh();
  QApplication::processEvents();
  ASSERT_TRUE(render_deferred(v));
  const int before = renders(v);
  // The signal carries symbol, timeframe, id and active, so s[2] is the drawing and s[3] is false
  // when its move ends.
  const int ended_before = int(std::count_if(states.begin(), states.end(), [](const QList<QVariant>& s) {
    return s[2].toString() == "r" && !s[3].toBool();
  }));

  QWidget other;
  other.resize(200, 100);
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !v.isActiveWindow(); }, 5000));
  QApplication::processEvents();
  EXPECT_TRUE(moving(v).empty());
  EXPECT_FALSE(duplicate_syncing(v));
  EXPECT_FALSE(render_deferred(v));
  const int ended = int(std::count_if(states.begin(), states.end(), [](const QList<QVariant>& s) {
    return s[2].toString() == "r" && !s[3].toBool();
  }));
  EXPECT_EQ(ended, ended_before + 1) << "the other panels see the move end once";
  // Waits up to 2 seconds because the held-back render may need further turns of the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return renders(v) > before; }, 2000)) << "the held-back render runs";
  EXPECT_FALSE(v.has_blocking_chart_interaction());
}

// A deferred refresh or drawings-only emission keeps the interaction mark
// until it has run.
TEST_F(ChartDrawingMovesTest, AWaitingDrawingsRefreshKeepsTheInteractionMarkUntilItRuns) {
  NativeChartView& v = *a_;
  install(v, Json::array({two_point("t", "trend", 20, 1.095, 40, 1.105)}));
  // Runs the same sequence for the full refresh and for the emission alone. Either one waiting
  // must keep the mark when a clear is asked for; once it has run, the same call clears it.
  for (const bool emit_only : {false, true}) {
    v.mark_chart_interaction();
    if (emit_only)
      v.drawing_editor().schedule_deferred_drawings_emit();
    else
      v.drawing_editor().schedule_deferred_drawings_refresh();
    v.clear_chart_interaction_if_idle();
    EXPECT_TRUE(v.has_active_chart_interaction()) << emit_only;
    QApplication::processEvents();
    EXPECT_FALSE(v.drawing_tools().refresh_pending()) << emit_only;
    v.clear_chart_interaction_if_idle();
    EXPECT_FALSE(v.has_active_chart_interaction()) << emit_only;
  }
}

TEST_F(ChartDrawingMovesTest, ShiftDraggingOneEndSnapsAboutTheOther) {
  NativeChartView& v = *a_;
  const Json start = two_point("t", "trend", 30, 1.098, 60, 1.102);
  // One drag: the end that is grabbed, the way out, an optional way back, and whether the line
  // should end up at a multiple of 45 degrees.
  struct Case {
    const char* name;
    const char* end;  // "t1" or "t2"; empty for the whole line
    QPoint by;
    QPoint back;  // a drag starts only past 4 px: out, then back
    bool snaps;
  } cases[] = {
      {"second end 20 px off", "t2", QPoint(20, -24), QPoint(), true},
      {"first end", "t1", QPoint(-20, 24), QPoint(), true},
      {"whole line", "", QPoint(20, -24), QPoint(), false},
      {"3 px", "t2", QPoint(6, -6), QPoint(-4, 4), false},
  };
  for (const Case& c : cases) {
    install(v, Json::array({start}));
    Mouse mouse{v, {}};
    mouse.click(middle(v, "t"));
    const std::string end = c.end;
    // An empty end means the whole line, grabbed at its middle. Otherwise the press lands on the
    // stored point, t1 with p1 or t2 with p2.
    const QPointF from = end.empty() ? middle(v, "t") : scene_at(v, start, c.end, end == "t1" ? "p1" : "p2");
    mouse.press(from, Qt::ShiftModifier);
    mouse.move(c.by, 4, Qt::ShiftModifier);
    // Out by (6, -6) and back by (-4, 4) leaves the pointer at (2, -2), about 3 px from the press.
    // The drag has started by then, but an end so close to its old place must not snap.
    if (!c.back.isNull()) mouse.move(c.back, 2, Qt::ShiftModifier);
    mouse.release(Qt::ShiftModifier);
    QApplication::processEvents();
    const Json& s = *v.drawing_editor().shape_by_id("t");
    const QPointF a = scene_at(v, s, "t1", "p1"), b = scene_at(v, s, "t2", "p2");
    // Scene y grows downwards, so its sign is turned to make a rising line's angle positive.
    const double angle = std::atan2(-(b.y() - a.y()), b.x() - a.x()) * 180.0 / M_PI;
    // Distance in degrees to the nearest multiple of 45. At 50 degrees the quotient is 1.11, which
    // is 0.11 from 1, and that times 45 gives 5. At 44 degrees the result is 1.
    const double to_45 = std::abs(angle / 45.0 - std::round(angle / 45.0)) * 45.0;
    EXPECT_LT(s.at("t1").get<qint64>(), s.at("t2").get<qint64>()) << c.name << ": the ends keep their order";
    if (c.snaps) {
      EXPECT_LT(to_45, 3.0) << c.name << " at " << angle;
      // The end that was not grabbed is the pivot: its time must be equal and its price the same
      // within 1e-9.
      const char* fixed_t = end == "t2" ? "t1" : "t2";
      const char* fixed_p = end == "t2" ? "p1" : "p2";
      EXPECT_EQ(s.at(fixed_t), start.at(fixed_t)) << c.name;
      EXPECT_NEAR(s.at(fixed_p).get<double>(), start.at(fixed_p).get<double>(), 1e-9) << c.name;
    } else {
      EXPECT_GT(to_45, 3.0) << c.name << " at " << angle;
    }
    if (!end.empty() || !c.snaps) { EXPECT_TRUE(undo(v)) << c.name << ": one step back"; }
  }
}

TEST_F(ChartDrawingMovesTest, AShiftEditThatStraysFromTheLineGoesToADraftAndIsWrittenBackAtRelease) {
  NativeChartView& v = *a_;
  const Json start = two_point("t", "trend", 30, 1.098, 60, 1.102);
  const struct {
    const char* name;
    bool shift_kept;
  } rows[] = {{"Shift held to the end", true}, {"Shift let go midway", false}};
  for (const auto& row : rows) {
    install(v, Json::array({start}));
    // The shape as the editor stores it, which is what one undo has to bring back.
    const Json stored = *v.drawing_editor().shape_by_id("t");
    Mouse mouse{v, {}};
    mouse.click(middle(v, "t"));
    QSignalSpy emitted(v.chart_bridge(), &NativeChartBridge::drawings_changed);
    mouse.press(scene_at(v, start, "t2", "p2"), Qt::ShiftModifier);
    bool drafted = false, trend_hidden = true;
    // Steps before the draft appears are skipped. From then on the trend must stay hidden, or both
    // lines would show at once.
    mouse.move(QPoint(20, -24), 4, Qt::ShiftModifier, [&] {
      if (!v.drawing_editor().has_drawing_draft()) return;
      drafted = true;
      trend_hidden = trend_hidden && !v.drawing_editor().drawing_item("t")->item->isVisible();
    });
    ASSERT_TRUE(drafted) << row.name << ": the end strayed from the 45-degree line";
    EXPECT_TRUE(trend_hidden) << row.name << ": the draft stands in for the trend";
    const Qt::KeyboardModifiers rest = row.shift_kept ? Qt::ShiftModifier : Qt::NoModifier;
    // The drag goes on with or without Shift. Letting go of the key must not end the session or
    // write anything back before the release.
    mouse.move(QPoint(10, -6), 2, rest);
    EXPECT_TRUE(v.drawing_editor().has_drawing_draft()) << row.name << ": the session goes on";
    EXPECT_EQ(emitted.count(), 0) << row.name;
    mouse.release(rest);
    QApplication::processEvents();

    EXPECT_FALSE(v.drawing_editor().has_drawing_draft()) << row.name;
    EXPECT_EQ(shape_count(v), 1u) << row.name << ": the draft made no drawing of its own";
    EXPECT_EQ(v.drawing_editor().selected_drawing_id(), "t") << row.name;
    ASSERT_NE(v.drawing_editor().drawing_item("t"), nullptr);
    EXPECT_TRUE(v.drawing_editor().drawing_item("t")->item->isVisible()) << row.name;
    EXPECT_EQ(emitted.count(), 1) << row.name;
    const Json& s = *v.drawing_editor().shape_by_id("t");
    // The edit went through a draft, so the write-back has to keep the trend's id and the order of
    // its points.
    EXPECT_EQ(s.at("t1"), start.at("t1")) << row.name << ": the first end stays first and where it was";
    EXPECT_NEAR(s.at("p1").get<double>(), 1.098, 1e-9) << row.name;
    const QPointF a = scene_at(v, s, "t1", "p1"), b = scene_at(v, s, "t2", "p2");
    const double angle = std::atan2(-(b.y() - a.y()), b.x() - a.x()) * 180.0 / M_PI;
    const double to_45 = std::abs(angle / 45.0 - std::round(angle / 45.0)) * 45.0;
    if (row.shift_kept) {
      EXPECT_LT(to_45, 1.0) << row.name << " at " << angle;
    } else {
      // The 8 px leave room for an end that lands on a bar and not exactly under the pointer.
      EXPECT_NEAR(b.x(), mouse.last.x(), 8.0) << row.name << ": the end where the pointer let go";
      EXPECT_GT(to_45, 3.0) << row.name << " at " << angle;
    }
    ASSERT_TRUE(undo(v)) << row.name;
    EXPECT_EQ(*v.drawing_editor().shape_by_id("t"), stored)
        << row.name << ": one step back to before the drag";
    EXPECT_FALSE(undo(v)) << row.name;
  }
}

TEST_F(ChartDrawingMovesTest, ARiskRewardWithoutGuideDragsFromNearItsPrimaryLevelOnly) {
  NativeChartView& v = *a_;
  Json rr = two_point("r", "rr", 20, 1.1, 40, 1.096);
  // Without the guide, the drawing is taken hold of near its primary level.
  rr["style"] = {{"rrGuideVisible", false}};
  const double bar_px =
      v.scene().scene_pos_for_plot_point(1, 1.1)->x() - v.scene().scene_pos_for_plot_point(0, 1.1)->x();
  // What a row expects of the two stored points: both move alike, neither moves, or exactly one
  // does.
  enum Moves { kWhole, kNothing, kOneEnd };
  const struct {
    const char* name;
    bool near_handle;
    // How far below the level the press lands. The 6 and 8 px rows lie on either side of the reach
    // within which the drawing can be grabbed.
    double below_level_px;
    Qt::KeyboardModifiers mods;
    Moves moves;
  } rows[] = {
      {"6 px from the level", false, 6.0, Qt::NoModifier, kWhole},
      {"8 px from the level", false, 8.0, Qt::NoModifier, kNothing},
      {"within 10 px of a handle: the handle's own drag", true, 3.0, Qt::NoModifier, kOneEnd},
      {"with Ctrl", false, 6.0, Qt::ControlModifier, kWhole},
      {"a click", false, 6.0, Qt::NoModifier, kNothing},
  };
  for (const auto& row : rows) {
    v.scene().plot()->viewBox()->setRange(
        plot::ViewRange{{{0.0, 99.0}, {1.09, 1.11}}});  // a missed press pans
    install(v, Json::array({rr}));
    // Clears the selection, so the press itself has to find the drawing.
    select(v, "");
    const double mid_x = middle(v, "r").x();
    const double level_y = primary_level_y(v, "r", mid_x, middle(v, "r").y());
    // The handle at an end of the primary level, pressed just inside the level.
    QPointF handle = roi_of(v, "r")->getHandles().front()->scenePos();
    // Picks the handle whose height is nearest to the level.
    for (plot::Handle* h : roi_of(v, "r")->getHandles())
      if (std::abs(h->scenePos().y() - level_y) < std::abs(handle.y() - level_y)) handle = h->scenePos();
    // Near a handle the press goes 4 px towards the middle. With 3 px below the level that is 5 px
    // from a handle lying on it, inside the 10 px where the handle takes the drag.
    const double x = row.near_handle ? handle.x() + (handle.x() < mid_x ? 4.0 : -4.0) : mid_x;
    const QPointF press(x, level_y + row.below_level_px);
    // Confirms the distance before the press, so a wrong outcome below is due to the drag and not
    // to a misplaced pointer.
    ASSERT_NEAR(*primary_level_distance(v, "r", press), row.below_level_px, 0.5) << row.name;
    QSignalSpy emitted(v.chart_bridge(), &NativeChartBridge::drawings_changed);
    Mouse mouse{v, {}};
    const bool click = std::string(row.name) == "a click";
    mouse.press(press, row.mods);
    if (!click) mouse.move(QPoint(int(bar_px * 5), 30), 3, row.mods);
    mouse.release(row.mods);
    QApplication::processEvents();

    const bool copied = row.mods & Qt::ControlModifier;
    ASSERT_EQ(shape_count(v), copied ? 2u : 1u) << row.name;
    // With Ctrl the copy is the drawing that moved, and it is the selected one. Otherwise the
    // original is checked.
    const std::string moved = copied ? v.drawing_editor().selected_drawing_id() : "r";
    ASSERT_NE(v.drawing_editor().shape_by_id(moved), nullptr) << row.name;
    const Json& s = *v.drawing_editor().shape_by_id(moved);
    const qint64 dt1 = s.at("t1").get<qint64>() - at(20), dt2 = s.at("t2").get<qint64>() - at(40);
    const double dp1 = s.at("p1").get<double>() - 1.1, dp2 = s.at("p2").get<double>() - 1.096;
    const bool first_kept = dt1 == 0 && std::abs(dp1) < 1e-12,
               second_kept = dt2 == 0 && std::abs(dp2) < 1e-12;
    if (row.moves == kWhole) {
      // The pixel offset was cut to a whole number and may fall just short of five bars, yet the
      // result is exactly 300 seconds: times land on whole bars.
      EXPECT_EQ(dt1, 5 * 60) << row.name;
      EXPECT_EQ(dt2, dt1) << row.name << ": the whole drawing moves";
      // The drag went 30 px down, so the price falls. The second price has to change by the same
      // amount.
      EXPECT_LT(dp1, 0.0) << row.name;
      EXPECT_NEAR(dp2, dp1, 1e-9) << row.name;
      EXPECT_EQ(emitted.count(), 1) << row.name;
      ASSERT_TRUE(undo(v)) << row.name;
      if (copied) {
        EXPECT_EQ(record_field(*v.drawing_editor().shape_by_id("r"), "t1"), rr.at("t1"))
            << "the source stays";
        EXPECT_EQ(shape_count(v), 1u) << "one create step";
      } else {
        EXPECT_EQ(v.drawing_editor().shape_by_id("r")->at("t1"), rr.at("t1"))
            << row.name << ": one update step";
      }
      EXPECT_FALSE(undo(v)) << row.name << ": and no other";
    } else if (row.moves == kNothing) {
      EXPECT_TRUE(first_kept && second_kept) << row.name;
      EXPECT_FALSE(undo(v)) << row.name;
      if (click) {
        EXPECT_EQ(v.drawing_editor().selected_drawing_id(), "r") << "a click only selects";
      }
      EXPECT_EQ(emitted.count(), 0) << row.name;
    } else {
      // Two bools that differ: exactly one of the points stayed where it was.
      EXPECT_NE(first_kept, second_kept) << row.name << ": one end moved, the other not";
    }
    EXPECT_TRUE(hidden_ids(*b_).empty());
  }
}

TEST_F(ChartDrawingMovesTest, AClickNearTheLevelOfAFootprintOnlySelectsAndTheHoverFindsIt) {
  NativeChartView& v = *a_;
  Json fib = two_point("f", "fib", 20, 1.104, 40, 1.096);
  fib["style"] = {{"fibGuideVisible", false}};
  install(v, Json::array({fib}));
  // Takes the shape back as the editor stores it, since the check after the click compares against
  // the stored form.
  fib = *v.drawing_editor().shape_by_id("f");
  const double x = middle(v, "f").x();
  // 5 px below the level, inside the reach. The point 200 px further down is the counter-example.
  const QPointF near_level(x, primary_level_y(v, "f", x, middle(v, "f").y()) + 5.0);
  const QPointF far_away(x, near_level.y() + 200.0);
  EXPECT_TRUE(hover(v, near_level));
  EXPECT_EQ(v.scene().plot()->viewport()->cursor().shape(), Qt::ArrowCursor);
  EXPECT_FALSE(hover(v, far_away));
  set_tool_mode(v, "cursor");
  EXPECT_FALSE(hover(v, near_level)) << "only in pointer mode";
  // Back to pointer mode before the click, since the hover in cursor mode did not find the
  // drawing.
  set_tool_mode(v, "pointer");

  QSignalSpy emitted(v.chart_bridge(), &NativeChartBridge::drawings_changed);
  Mouse mouse{v, {}};
  mouse.click(near_level);
  EXPECT_EQ(v.drawing_editor().selected_drawing_id(), "f");
  EXPECT_EQ(*v.drawing_editor().shape_by_id("f"), fib);
  EXPECT_EQ(emitted.count(), 0);
  EXPECT_FALSE(undo(v));
  EXPECT_FALSE(v.has_blocking_chart_interaction()) << "the press left nothing running";
}

TEST_F(ChartDrawingMovesTest, ARulersLabelFollowsItsDragInPlace) {
  NativeChartView& v = *a_;
  install(v, Json::array(
                 {two_point("m", "ruler", 20, 1.098, 30, 1.1), two_point("f", "fib", 50, 1.096, 70, 1.104)}));
  const Json stored = *v.drawing_editor().shape_by_id("m");
  // Looks the label up anew at each call. Comparing the result with the first pointer shows
  // whether the drag replaced the item.
  const auto label = [&]() -> plot::TextItem* {
    const DrawingItemRecord* record = v.drawing_editor().drawing_item("m");
    return record && record->items.size() > 1
               ? qobject_cast<plot::TextItem*>(record->items[1]->toGraphicsObject())
               : nullptr;
  };
  plot::TextItem* const before = label();
  ASSERT_NE(before, nullptr);
  const QString text_before = before->toPlainText();
  const QPointF pos_before = before->pos();
  const std::size_t scene_items = v.scene().plot()->plotScene()->items().size();
  Mouse mouse{v, {}};
  mouse.click(middle(v, "m"));
  const double bar_px =
      v.scene().scene_pos_for_plot_point(1, 1.1)->x() - v.scene().scene_pos_for_plot_point(0, 1.1)->x();
  mouse.press(middle(v, "m"));
  bool same_label = true, stored_kept = true;
  // Four steps of about one bar each. The label must move along, while the stored shape stays as
  // it was until the release.
  mouse.move(QPoint(int(bar_px * 4), 0), 4, Qt::NoModifier, [&] {
    same_label = same_label && label() == before;
    stored_kept = stored_kept && *v.drawing_editor().shape_by_id("m") == stored;
  });
  EXPECT_TRUE(same_label) << "placed again, not built again";
  EXPECT_TRUE(stored_kept) << "the stored ends wait for the release";
  // The position is in plot units, where one bar is 1: a drag of about 4 bars has to move the
  // label by more than 3.
  EXPECT_GT(before->pos().x(), pos_before.x() + 3.0) << "the label follows the drag";
  EXPECT_EQ(v.scene().plot()->plotScene()->items().size(), scene_items) << "no item made during the drag";
  mouse.release();
  QApplication::processEvents();
  EXPECT_GT(v.drawing_editor().shape_by_id("m")->at("t1").get<qint64>(), stored.at("t1").get<qint64>());
  EXPECT_FALSE(text_before.isEmpty());

  // Without a label there is nothing to update; a Fibonacci drawing without
  // its band must be built again.
  drop_extras(v, "m");
  drop_extras(v, "f");
  // The ruler reports success and stays at one item: the preview does not make the missing label.
  // For the Fibonacci drawing the answer is false, which tells the caller to build it again.
  EXPECT_TRUE(preview(v, "m"));
  EXPECT_EQ(v.drawing_editor().drawing_item("m")->items.size(), 1u);
  EXPECT_FALSE(preview(v, "f"));
}

}  // namespace chart_drawing_editor_moves_test
}  // namespace vantrel::charting
