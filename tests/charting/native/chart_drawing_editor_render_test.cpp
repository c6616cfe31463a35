/*
 * Drives a shown NativeChartView through its drawing editor and checks what stored shapes become
 * in the scene, how they look when selected, and what a drag stores, emits and leaves to undo.
 * Candles and drawings go in through the public calls, while a probe reads render counts,
 * selection and other inner state. Much of the editor's work is deferred, so the tests check once
 * straight after a call and again after processEvents; the place of those event turns is part of
 * what is being tested. Rendering replaces items, so records and item pointers are fetched again
 * after it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsEffect>
#include <QGraphicsPolygonItem>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "application/drawings/payloads.h"
#include "charting/native/candle_item.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/freehand.h"
#include "charting/native/grid_overlay.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/interactive_text.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/path_roi.h"
#include "charting/native/policy/drawing_overlay_policy.h"
#include "charting/native/price_alert_item.h"
#include "core/clock.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi_shapes.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// A stand-in for the drawing model's items: lines become infinite lines in
// the scene, strokes and paths curves in the plot; it keeps what it was asked.
class StandInItems final : public DrawingItemFactory {
 public:
  // Plot points per shape id, as the editor passed them in. An id that is missing here means the
  // factory was not asked for a stroke, path or marker with that id.
  std::map<std::string, std::vector<QPointF>> points;
  // Writes in_scene for lines alone; for curves the caller's value stands. The new item is
  // returned as a raw pointer and nothing here keeps or deletes it.
  QGraphicsItem* create_root_item(NativeChartView& view, const DrawingItemSpec& spec,
                                  bool& in_scene) override {
    if (spec.kind == "hline") {
      in_scene = false;
      return new plot::InfiniteLine(record_field(*spec.shape, "p").get<double>(), Qt::Horizontal, spec.pen);
    }
    if (spec.kind == "pen" || spec.kind == "marker" || spec.kind == "path") {
      points[spec.shape_id] = spec.plot_points;
      auto* curve = new plot::CurveItem();
      // The curve takes its x and y values as two parallel arrays, so each point is split and the
      // order of points is kept.
      QVector<double> xs, ys;
      for (const QPointF& p : spec.plot_points) {
        xs << p.x();
        ys << p.y();
      }
      curve->setData(xs, ys);
      curve->setPen(spec.pen);
      return curve;
    }
    // Other kinds get no item from here. Trends, boxes and circles still end up with a root in the
    // tests below, so theirs are not built by this factory.
    Q_UNUSED(view);
    return nullptr;
  }
};

// The one-click trade mode, switched by the test.
class StandInTradeCursor final : public ChartTradeOverlays {
 public:
  // A plain flag: flipping it notifies nobody, so a test has to apply the item state afterwards
  // for items to follow.
  bool on = false;
  QCursor cursor{Qt::CrossCursor};
  // A null pointer means the trade mode is off. The pointer leads to a member, so it is good for
  // as long as this object lives.
  const QCursor* active_trade_tool_cursor() const override { return on ? &cursor : nullptr; }
};

// The wrappers around the probe are static and take the view as an argument, so a test can also
// use them on a second view of its own, as the ruler test does with one that has no candles.
class ChartDrawingRenderTest : public ::testing::Test {
 protected:
  // The view is shown and its events are run before anything else, so the layout has real sizes by
  // the time tests turn prices and bars into pixels. The factory is installed before a test stores
  // any drawing.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    // A fixed pixel size keeps text measures independent of the desktop's default font.
    QFont font = view_->font();
    font.setPixelSize(12);
    view_->setFont(font);
    view_->show();
    QApplication::processEvents();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    auto items = std::make_unique<StandInItems>();
    // Ownership moves to the editor on the next line, so the raw pointer has to be taken first.
    items_ = items.get();
    view_->drawing_editor().set_drawing_item_factory(std::move(items));
  }

  // Bars are one minute apart and all alike, with wicks from 1.098 to 1.102. Tests rely on that
  // band when they need a spot that no candle covers. The last of bars(100) opens at kStart + 99 *
  // 60.
  static Json bars(int count) {
    Json out = Json::array();
    for (int i = 0; i < count; ++i)
      out.push_back(
          {{"time", kStart + i * 60}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
    return out;
  }
  // The opening time of a bar by its index in bars(): at(10) is kStart + 600.
  static Json at(int bar) { return kStart + bar * 60; }

  NativeChartView& view() { return *view_; }
  // The count runs on from the moment the view is built, so tests take it before a step and
  // compare the difference.
  static int renders(const NativeChartView& v) { return ChartDrawingEditorProbe::render_count(v); }
  static void select(NativeChartView& v, const std::string& id) { ChartDrawingEditorProbe::select(v, id); }
  static const std::string& moving(NativeChartView& v) { return ChartDrawingEditorProbe::moving_id(v); }
  static void set_moving(NativeChartView& v, const std::string& id) {
    ChartDrawingEditorProbe::set_moving(v, id);
  }
  static void render(NativeChartView& v) { v.drawing_editor().render_drawings(); }
  static void clear_rendered(NativeChartView& v) { ChartDrawingEditorProbe::clear_rendered(v); }
  static void set_dpi(NativeChartView& v, double dpi) { ChartDrawingEditorProbe::set_dpi(v, dpi); }
  static double handle_px(const NativeChartView& v) {
    return ChartDrawingEditorProbe::rem_like_px(v, 1.0, 12.0, 24.0);
  }
  static QPen freehand_pen(const NativeChartView& v, const Json& shape) {
    return ChartDrawingEditorProbe::freehand_pen(v, shape);
  }
  static void flush_refresh(NativeChartView& v) { ChartDrawingEditorProbe::flush_deferred_refresh(v); }
  // The accessor hands out a const layer, while the list of kept items in the clearing test needs
  // a mutable QGraphicsItem pointer.
  static CandleItem* candles(const NativeChartView& v) {
    return const_cast<CandleItem*>(v.candle_layers().candle_layer());
  }
  static void lock_y_zoom(NativeChartView& v) { v.viewport().set_manual_y_zoom_locked(true); }
  static void apply_state(NativeChartView& v, const std::string& id) {
    ChartDrawingEditorProbe::apply_item_state(v, id);
  }
  static int geometry_flushes(const NativeChartView& v) {
    return ChartDrawingEditorProbe::geometry_flush_count(v);
  }
  static bool undo(NativeChartView& v) { return v.drawing_editor().drawing_history().undo(); }
  static std::string ruler_text(const NativeChartView& v, const Json& shape) {
    return ChartDrawingEditorProbe::ruler_label(v, shape);
  }
  // The keys name further style entries to look under. With none given, the checks below still
  // find fontSize.
  static int label_size(const NativeChartView& v, const Json& style, std::vector<std::string> keys = {}) {
    return ChartDrawingEditorProbe::tool_label_font_size(v, style, keys);
  }
  // Mouse events on the plot's viewport at a scene point, moved by steps.
  void press_drag_release(QPointF scene_from, QPoint step, int steps,
                          const std::function<void()>& after_step = {}) {
    // A graphics view receives its mouse input through its viewport widget, so events sent to the
    // plot itself would not take the same path.
    QWidget* viewport = view().scene().plot()->viewport();
    // Converted once, before the press. The pointer path is then fixed in pixels, even if the item
    // under it moves or the range changes during the drag.
    const QPoint from = view().scene().plot()->mapFromScene(scene_from);
    // sendEvent runs the handlers before it returns, but not queued calls or timers. Whatever the
    // editor puts off to a later turn is therefore still pending when the whole gesture is over.
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    // With steps at 0 the loop is skipped, and press and release land on the same pixel: a plain
    // click.
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
      // A move carries no button of its own, just the set of held ones, as Qt reports real moves.
      // Offsets count from the start: a step of 15 pixels gives 15, 30, 45 and so on, with no
      // rounding that adds up.
      send(QEvent::MouseMove, from + step * i, Qt::NoButton, Qt::LeftButton);
      if (after_step) after_step();
    }
    send(QEvent::MouseButtonRelease, from + step * steps, Qt::LeftButton, Qt::NoButton);
  }

  // A whole minute, being a multiple of 60, so M1 bars begin on their proper boundaries.
  static constexpr qint64 kStart = 1'700'000'040;
  // Declared before the view, which holds a pointer to it. Members are destroyed in reverse order,
  // so the view goes first.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
  // Not owned, and meant for use while this factory is the installed one. The tests that install
  // the standard factory leave it alone.
  StandInItems* items_ = nullptr;
};

namespace chart_drawing_editor_render_test {

QColor selection_colour(const char* theme) {
  // Converted to a string first because comparing two char pointers would compare addresses. Any
  // name but "light" gets the dark theme's colour.
  return QColor(std::string(theme) == "light" ? "#2563eb" : "#38bdf8");
}

// The times are Json, so both at() and plain integers fit. The points need not be in rising order:
// the first test has a box whose p1 lies above its p2.
Json two_point(const char* id, const char* kind, Json t1, double p1, Json t2, double p2) {
  return {{"id", id}, {"type", kind}, {"t1", t1}, {"p1", p1}, {"t2", t2}, {"p2", p2}};
}

// Gives false for null and for plain items that are not QObjects. qobject_cast also accepts
// subclasses, so this checks for "is a T" and not for the exact class. Each instance fits the
// function pointers in the test tables.
template <class T>
bool is(QGraphicsItem* item) {
  QGraphicsObject* o = item ? item->toGraphicsObject() : nullptr;
  return o && qobject_cast<T*>(o);
}

TEST_F(ChartDrawingRenderTest, EachShapeGetsOneRecordWithItsKindsRoot) {
  // Eleven shapes, of which nine can be drawn. The marker without points and the unknown kind must
  // be skipped without disturbing the others.
  const Json shapes = Json::array({
      two_point("trend", "trend", at(10), 1.099, at(40), 1.101),
      two_point("fib", "fib", at(50), 1.099, at(60), 1.101),
      two_point("rr", "rr", at(70), 1.1, at(80), 1.101),
      two_point("ruler", "ruler", at(90), 1.099, at(95), 1.1),
      two_point("arrow", "arrow", at(100), 1.099, at(120), 1.101),
      two_point("box", "box", at(130), 1.1005, at(140), 1.0995),
      two_point("circle", "circle", at(150), 1.099, at(160), 1.101),
      {{"id", "line"}, {"type", "hline"}, {"p", 1.1}},
      {{"id", "dot"}, {"type", "pen"}, {"points", {{at(20), 1.1}}}},
      {{"id", "empty"}, {"type", "marker"}, {"points", Json::array()}},
      {{"id", "odd"}, {"type", "spiral"}},
  });
  view().drawing_editor().set_drawings_state(Json{{"shapes", shapes}});
  EXPECT_EQ(view().drawing_editor().drawing_item_count(), 0u) << "no bars yet";
  // The shapes were stored while there were no bars to place them on. Setting the candles is
  // enough to draw them; the test makes no render call of its own.
  view().set_candles(charting::parse_candle_payloads(bars(200)));
  const struct {
    const char* id;
    bool (*root_is)(QGraphicsItem*);
  } rows[] = {{"trend", is<plot::LineSegmentROI>}, {"fib", is<plot::LineSegmentROI>},
              {"rr", is<plot::LineSegmentROI>},    {"ruler", is<plot::LineSegmentROI>},
              {"arrow", is<plot::LineSegmentROI>}, {"box", is<plot::RectROI>},
              {"circle", is<plot::EllipseROI>},    {"line", is<plot::InfiniteLine>},
              {"dot", is<plot::CurveItem>}};
  for (const auto& row : rows) {
    const DrawingItemRecord* record = view().drawing_editor().drawing_item(row.id);
    ASSERT_NE(record, nullptr) << row.id;
    EXPECT_TRUE(row.root_is(record->item)) << row.id;
    // The root leads the list, and parts such as bands or labels follow it. band_of below depends
    // on that order.
    EXPECT_EQ(record->items.front(), record->item) << row.id;
    EXPECT_NE(record->item->scene(), nullptr) << row.id;
  }
  // Equal to the table's nine rows, so no record was made for the two shapes that cannot be drawn.
  EXPECT_EQ(view().drawing_editor().drawing_item_count(), std::size(rows));
  EXPECT_EQ(view().drawing_editor().drawing_item("empty"), nullptr);
  EXPECT_EQ(view().drawing_editor().drawing_item("odd"), nullptr);
  ASSERT_EQ(items_->points["dot"].size(), 2u) << "a single point is drawn doubled";
  EXPECT_EQ(items_->points["dot"][0], items_->points["dot"][1]);
  // The factory was not even asked: an empty stroke is dropped before it gets that far.
  EXPECT_EQ(items_->points.count("empty"), 0u);
  const DrawingItemRecord* arrow = view().drawing_editor().drawing_item("arrow");
  ASSERT_NE(arrow->arrow_child, nullptr);
  EXPECT_EQ(static_cast<QGraphicsPolygonItem*>(arrow->arrow_child)->polygon().size(), 4);
  EXPECT_DOUBLE_EQ(arrow->arrow_child->zValue(), 90.5);

  // A tick rebuilds nothing; a new bar rebuilds.
  const int before = renders(view());
  // Same time as the last bar with a new close, so it updates that bar and adds none.
  Json tick = bars(200).back();
  tick["close"] = 1.1015;
  view().update_candle(charting::Candle::from_mapping(tick).value());
  EXPECT_EQ(renders(view()), before);
  Json next = tick;
  // bars(200) ends at index 199, so this time is one bar past the end and the update appends.
  next["time"] = kStart + 200 * 60;
  view().update_candle(charting::Candle::from_mapping(next).value());
  EXPECT_EQ(renders(view()), before + 1);
}

TEST_F(ChartDrawingRenderTest, DeferredRefreshesCoalesceAndWaitForAMove) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {two_point("t", "trend", at(10), 1.099, at(40), 1.101)}}});
  QSignalSpy spy(view().chart_bridge(), &NativeChartBridge::drawings_changed);
  const int before = renders(view());
  // Three requests before the event loop runs must melt into one render and one drawings_changed.
  for (int i = 0; i < 3; ++i) view().drawing_editor().schedule_deferred_drawings_refresh(true);
  QApplication::processEvents();
  EXPECT_EQ(renders(view()), before + 1);
  EXPECT_EQ(spy.count(), 1);

  // While a shape is being moved, the scheduled refresh must neither render nor emit. The request
  // is held back and not dropped, which the flush below shows.
  set_moving(view(), "t");
  view().drawing_editor().schedule_deferred_drawings_refresh(true);
  QApplication::processEvents();
  EXPECT_EQ(renders(view()), before + 1);
  EXPECT_EQ(spy.count(), 1);
  set_moving(view(), "");  // the move ends and flushes again
  // Clearing the id does nothing by itself here. The flush pays the one refresh still owed,
  // including the emission asked for with it.
  flush_refresh(view());
  EXPECT_EQ(renders(view()), before + 2);
  EXPECT_EQ(spy.count(), 2);

  // The variant that just emits also merges its requests: two calls add one signal, and the render
  // count stays where it was.
  view().drawing_editor().schedule_deferred_drawings_emit();
  view().drawing_editor().schedule_deferred_drawings_emit();
  QApplication::processEvents();
  EXPECT_EQ(spy.count(), 3);
  EXPECT_EQ(renders(view()), before + 2);
}

TEST_F(ChartDrawingRenderTest, RemovedItemsAreDetachedAtOnceAndDestroyedOnTheNextTurn) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().drawing_editor().set_drawings_state(Json{{"shapes",
                                                   {two_point("b", "box", at(10), 1.099, at(40), 1.101),
                                                    two_point("t", "trend", at(50), 1.099, at(60), 1.101)}}});
  // QPointer turns null when its object is destroyed, which lets the test tell "detached but
  // alive" from "gone".
  std::vector<QPointer<QGraphicsObject>> old;
  for (const char* id : {"b", "t"})
    for (QGraphicsItem* item : view().drawing_editor().drawing_item(id)->items)
      if (QGraphicsObject* object = item->toGraphicsObject()) old.emplace_back(object);
  // At least the two roots have to be watched, or the loops below could pass with nothing to
  // check.
  ASSERT_GE(old.size(), 2u);
  // No event turn lies between the two passes, so the first pass's items are still waiting for
  // destruction when the second one replaces its own.
  render(view());
  render(view());  // a second pass in the same turn removes the first pass's items too
  for (const auto& item : old) {
    ASSERT_FALSE(item.isNull()) << "never destroyed at once";
    // Out of the scene and hidden at once, yet still alive, so a pointer held elsewhere during
    // this turn does not dangle.
    EXPECT_EQ(item->scene(), nullptr);
    EXPECT_FALSE(item->isVisible());
  }
  // Deferred deletions are delivered by name here because processEvents, called outside a running
  // event loop, does not handle them.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& item : old) EXPECT_TRUE(item.isNull());
  ASSERT_NE(view().drawing_editor().drawing_item("b"), nullptr);
  EXPECT_NE(view().drawing_editor().drawing_item("b")->item->scene(), nullptr) << "the new items stay";
}

TEST_F(ChartDrawingRenderTest, ClearingPurgesStrayDrawingItemsAndKeepsTheChartsOwn) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().price_alerts().set_alerts(Json::array({{{"id", 7}, {"price", 1.1}}}));
  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {two_point("b", "box", at(10), 1.099, at(40), 1.101)}}});
  // Two items with no drawing record behind them: a text added through the plot, and a region put
  // straight into the scene. Clearing has to find both without the editor's own list.
  auto* text = new plot::TextItem("stray");
  view().scene().plot()->addItem(text, true);
  auto* region = new plot::RectROI(QPointF(5, 1.099), QSizeF(3, 0.001));
  view().scene().plot()->plotScene()->addItem(region);
  QPointer<QGraphicsObject> text_guard(text), region_guard(region);

  clear_rendered(view());
  // Detached or already destroyed will both do at this point. Destruction is demanded further
  // down, after the deferred deletions have run.
  EXPECT_TRUE(!text_guard || !text_guard->scene());
  EXPECT_TRUE(!region_guard || !region_guard->scene());
  // These belong to the chart and must survive the sweep. The alert is looked up by the id 7 it
  // was given above.
  for (QGraphicsItem* kept : std::initializer_list<QGraphicsItem*>{
           candles(view()), view().crosshair().vertical(), view().crosshair().external_vertical(),
           view().grid_overlay(), view().price_lines().last_price_line(), view().price_alerts().item(7)}) {
    ASSERT_NE(kept, nullptr);
    EXPECT_NE(kept->scene(), nullptr);
  }
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(text_guard.isNull());
  EXPECT_TRUE(region_guard.isNull());
}

TEST_F(ChartDrawingRenderTest, ASelectedLockedBoxCannotBeDragged) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  // 99 bars across a view 1000 pixels wide make a bar about 10 pixels at most, so the 90 pixel
  // drag below covers roughly nine bars or more.
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 99.0}, {1.09, 1.11}}});
  const Json free = two_point("free", "box", at(60), 1.095, at(80), 1.105);
  Json locked_box = two_point("locked", "box", at(20), 1.095, at(40), 1.105);
  // The flag is what sets the two boxes apart in behaviour; their size and price range are the
  // same.
  locked_box["locked"] = true;
  view().drawing_editor().set_drawings_state(Json{{"shapes", {locked_box, free}}});
  QWidget* viewport = view().scene().plot()->viewport();
  const auto drag_box = [&](const char* id) {
    // Selecting comes before rendering so that the fresh item carries the selected look, and the
    // item is looked up after the render because the previous one has been replaced.
    select(view(), id);
    render(view());
    auto* roi = static_cast<plot::ROI*>(view().drawing_editor().drawing_item(id)->item->toGraphicsObject());
    const QPointF centre = roi->mapToScene(roi->boundingRect().center());
    const QPoint from = view().scene().plot()->mapFromScene(centre);
    const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
      QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons,
                        Qt::NoModifier);
      QApplication::sendEvent(viewport, &event);
    };
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int step = 1; step <= 6; ++step)
      send(QEvent::MouseMove, from + QPoint(step * 15, 0), Qt::NoButton, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, from + QPoint(90, 0), Qt::LeftButton, Qt::NoButton);
    return roi;
  };
  // The unlocked box is the control. Without it, the check on the locked one would also pass if
  // the events missed their target. It is examined before the next drag_box call, whose render
  // replaces this item.
  plot::ROI* free_roi = drag_box("free");
  const double free_start = view().bars().plot_x_for_time(at(60).get<double>(), false);
  EXPECT_GT(free_roi->saveState()["pos"][0].get<double>(), free_start + 1.0)
      << "the drag reaches unlocked boxes";

  plot::ROI* roi = drag_box("locked");
  // Exactly where bar 20 puts it: not a fraction of a bar may be lost to the drag.
  EXPECT_DOUBLE_EQ(roi->saveState()["pos"][0].get<double>(),
                   view().bars().plot_x_for_time(at(20).get<double>(), false));
  EXPECT_NE(roi->graphicsEffect(), nullptr) << "selected look: shadow";
  EXPECT_EQ(int(roi->pen().widthF()), 2) << "selected look: wider pen";
  for (plot::Handle* h : roi->getHandles()) EXPECT_FALSE(h->isVisible()) << "a locked box shows no handles";
  EXPECT_DOUBLE_EQ(roi->zValue(), 120.0);
}

TEST_F(ChartDrawingRenderTest, HandleSizeFollowsTheScreenAndMarkersAreTranslucent) {
  // The size grows with the resolution up to a ceiling: 96 / 6 is 16 and 144 / 6 is 24, while 300
  // / 6 would be 50 and is held at 24.
  set_dpi(view(), 96);
  EXPECT_DOUBLE_EQ(handle_px(view()), 16.0);
  set_dpi(view(), 144);
  EXPECT_DOUBLE_EQ(handle_px(view()), 24.0);
  set_dpi(view(), 300);
  EXPECT_DOUBLE_EQ(handle_px(view()), 24.0);

  view().set_candles(charting::parse_candle_payloads(bars(100)));
  // Set back from 300 before the box is drawn, so the expected handle diameter is the 24 found
  // above for 144.
  set_dpi(view(), 144);
  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {two_point("b", "box", at(10), 1.099, at(40), 1.101)}}});
  select(view(), "b");
  render(view());
  auto* roi = static_cast<plot::ROI*>(view().drawing_editor().drawing_item("b")->item->toGraphicsObject());
  ASSERT_EQ(roi->getHandles().size(), 8);
  for (plot::Handle* h : roi->getHandles()) {
    EXPECT_DOUBLE_EQ(h->radius() * 2.0, 24.0);
    EXPECT_TRUE(h->filled());
    EXPECT_TRUE(h->isVisible());
  }

  // No width is given in the style, so the 6 is the marker's default. The colour comes from the
  // style, but its alpha is replaced by 120.
  const QPen marker = freehand_pen(view(), {{"type", "marker"}, {"style", {{"markerColor", "#ff0000"}}}});
  EXPECT_EQ(marker.color().alpha(), 120);
  EXPECT_EQ(marker.color().red(), 255);
  EXPECT_EQ(int(marker.widthF()), 6);
}

// Selected beside unselected in both themes. With VANTREL_SCREENSHOT_DIR set
// the frames are written there to be looked at.
TEST_F(ChartDrawingRenderTest, SelectedDrawingsStandOutInBothThemes) {
  view().set_candles(charting::parse_candle_payloads(bars(120)));
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 119.0}, {1.094, 1.106}}});
  Json shapes = Json::array();
  const char* kinds[] = {"trend", "arrow", "box", "circle", "fib"};
  for (int row = 0; row < 2; ++row)
    for (int i = 0; i < 5; ++i) {
      // The plain row spans 1.1005 to 1.1045 and the row to be selected 1.095 to 1.099. Each
      // reaches past the candles' band of 1.098 to 1.102, which leaves clear background for the
      // pixel check. Five shapes, 23 bars apart, end at bar 112 of 120.
      const double low = row == 0 ? 1.1005 : 1.095;
      shapes.push_back(two_point((std::string(kinds[i]) + (row ? "-selected" : "")).c_str(), kinds[i],
                                 at(5 + i * 23), low, at(20 + i * 23), low + 0.004));
    }
  view().drawing_editor().set_drawings_state(Json{{"shapes", shapes}});
  for (const char* theme : {"dark", "light"}) {
    view().set_theme(theme);
    for (const char* kind : kinds) {
      // Just one drawing can be selected, so each kind needs its own render, and both records are
      // fetched after it.
      select(view(), std::string(kind) + "-selected");
      render(view());
      const DrawingItemRecord* selected =
          view().drawing_editor().drawing_item(std::string(kind) + "-selected");
      const DrawingItemRecord* plain = view().drawing_editor().drawing_item(kind);
      ASSERT_TRUE(selected && plain) << kind;
      EXPECT_NE(selected->item->graphicsEffect(), nullptr) << theme << " " << kind;
      EXPECT_EQ(plain->item->graphicsEffect(), nullptr) << theme << " " << kind;
      EXPECT_GT(selected->item->zValue(), plain->item->zValue()) << theme << " " << kind;
    }
    // One drawing is selected at a time; the frame shows the box selected.
    lock_y_zoom(view());
    // The range is set again for each theme so that the sampled prices lie at known places in the
    // frame.
    view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 119.0}, {1.094, 1.106}}});
    select(view(), "box-selected");
    render(view());
    QApplication::processEvents();
    QElapsedTimer painting;
    painting.start();
    // Grabbing paints the whole view at once, shadow effects included, which is why the time is
    // taken around this call.
    const QImage frame = view().grab().toImage();
    EXPECT_LT(painting.elapsed(), 2000) << "the shadow blurs only what can show";
    ASSERT_FALSE(frame.isNull());
    // Just outside the left edge of each box, above and below the candles:
    // the selected one glows in the selection colour, the other does not.
    const auto glow = [&](const char* id, double price) {
      const auto* roi =
          static_cast<plot::ROI*>(view().drawing_editor().drawing_item(id)->item->toGraphicsObject());
      // Just the x of this corner is used, as the box's left edge. The height of the sample comes
      // from the price.
      const QPointF edge = roi->mapToScene(QPointF(0.0, 0.0));
      const QPointF at = view().scene().plot()->viewBox()->mapViewToScene(QPointF(0.0, price));
      const QPoint px = view().scene().plot()->mapTo(
          &view(), view().scene().plot()->mapFromScene(QPointF(edge.x() - 5.0, at.y())));
      // The grabbed image counts physical pixels and the widget logical ones. At a ratio of 2, the
      // widget's point (100, 50) is pixel (200, 100).
      const QColor c = frame.pixelColor(px * frame.devicePixelRatio());
      const QColor s = selection_colour(theme);
      // The distance from the selection colour, summed over the channels: 0 is a match. Against
      // the dark theme's colour, a black pixel would score 56 + 189 + 248 = 493.
      return std::abs(c.red() - s.red()) + std::abs(c.green() - s.green()) + std::abs(c.blue() - s.blue());
    };
    // 1.097 is inside the selected box's span and below the candles' lows; 1.1035 is inside the
    // plain box's span and above their highs. The margin of 20 keeps small differences in shade
    // from deciding the result.
    EXPECT_LT(glow("box-selected", 1.097), glow("box", 1.1035) - 20) << theme;
    if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty())
      frame.save(QString::fromUtf8(dir) + "/drawings-" + theme + ".png");
  }
}

TEST_F(ChartDrawingRenderTest, TheTradeCursorOverridesDrawingsUntilItEnds) {
  auto trade = std::make_unique<StandInTradeCursor>();
  // Taken before the move below. The object stays where it is on the heap, so the reference
  // remains good while the view keeps it.
  StandInTradeCursor& mode = *trade;
  view().set_trade_overlays(std::move(trade));
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().drawing_editor().set_drawings_state(Json{{"shapes",
                                                   {two_point("b", "box", at(10), 1.099, at(40), 1.101),
                                                    two_point("f", "fib", at(50), 1.099, at(60), 1.101)}}});
  select(view(), "b");
  render(view());
  QGraphicsItem* box = view().drawing_editor().drawing_item("b")->item;
  // Kept from before the trade mode, as the yardstick for what has to come back afterwards.
  const Qt::MouseButtons box_buttons = box->acceptedMouseButtons();
  ASSERT_NE(box_buttons, Qt::NoButton);
  EXPECT_FALSE(box->hasCursor()) << "a box has no cursor of its own";
  EXPECT_EQ(view().drawing_editor().drawing_item("f")->item->cursor().shape(), Qt::ArrowCursor);
  auto* roi = static_cast<plot::ROI*>(box->toGraphicsObject());
  for (plot::Handle* h : roi->getHandles()) EXPECT_EQ(h->cursor().shape(), Qt::OpenHandCursor);

  mode.on = true;
  apply_state(view(), "b");
  apply_state(view(), "b");  // twice: what the item accepted is remembered once
  EXPECT_EQ(box->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(box->acceptedMouseButtons(), Qt::NoButton);
  EXPECT_FALSE(box->acceptHoverEvents());
  for (plot::Handle* h : roi->getHandles()) {
    EXPECT_EQ(h->cursor().shape(), Qt::CrossCursor);
    EXPECT_EQ(h->acceptedMouseButtons(), Qt::NoButton);
  }

  mode.on = false;
  apply_state(view(), "b");
  EXPECT_FALSE(box->hasCursor());
  // If the second pass above had stored the accepted buttons anew, it would have stored NoButton,
  // and the box would stay deaf to the mouse here.
  EXPECT_EQ(box->acceptedMouseButtons(), box_buttons);
  for (plot::Handle* h : roi->getHandles()) {
    EXPECT_EQ(h->cursor().shape(), Qt::OpenHandCursor);
    EXPECT_NE(h->acceptedMouseButtons(), Qt::NoButton);
  }
}

TEST_F(ChartDrawingRenderTest, LinesGetAGeometryPassInTheNextTurnAndAfter80Ms) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {two_point("b", "box", at(10), 1.099, at(40), 1.101)}}});
  QApplication::processEvents();
  EXPECT_EQ(geometry_flushes(view()), 0) << "boxes need no pass";

  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {{{"id", "l"}, {"type", "hline"}, {"p", 1.1}}}}});
  // Storing the line has already rendered once, so this is a second render in the same turn. The
  // counter is still 0 because the pass waits for the event loop.
  render(view());  // a second render while one pass is queued queues none
  EXPECT_EQ(geometry_flushes(view()), 0);
  QApplication::processEvents();
  EXPECT_EQ(geometry_flushes(view()), 1);
  // The second pass comes from a timer, so the event loop is spun until it has fired, with 2
  // seconds as a generous limit for slow machines.
  EXPECT_TRUE(QTest::qWaitFor([&] { return geometry_flushes(view()) == 2; }, 2000));
  // Here the wait is meant to run out: 200 ms is well beyond the 80 ms delay, so a timer queued by
  // the other render would have shown itself.
  EXPECT_FALSE(QTest::qWaitFor([&] { return geometry_flushes(view()) > 2; }, 200));
}

TEST_F(ChartDrawingRenderTest, AClickSelectsAndADragCommitsOnceWithOneUndoStep) {
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  lock_y_zoom(view());
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 99.0}, {1.09, 1.11}}});
  view().drawing_editor().set_drawings_state(Json{{"shapes",
                                                   {two_point("b", "box", at(20), 1.095, at(40), 1.105),
                                                    two_point("t", "trend", at(60), 1.095, at(80), 1.105)}}});
  QApplication::processEvents();  // the region signals connect a turn later
  const auto centre = [&](const char* id) {
    auto* roi = static_cast<plot::ROI*>(view().drawing_editor().drawing_item(id)->item->toGraphicsObject());
    // The middle of the bounding box is also a point on a diagonal line, so the same lookup hits
    // both the box and the trend. The item is fetched on each call because it may have been
    // replaced.
    return roi->mapToScene(roi->boundingRect().center());
  };
  press_drag_release(centre("b"), {}, 0);
  EXPECT_EQ(view().drawing_editor().selected_drawing_id(), "b") << "a click selects";
  EXPECT_NE(view().drawing_editor().drawing_item("b")->item->graphicsEffect(), nullptr)
      << "restyled in place";

  // Both spies start after the click, so they count the drag alone.
  QSignalSpy emitted(view().chart_bridge(), &NativeChartBridge::drawings_changed);
  QSignalSpy moves(view().chart_bridge(), &NativeChartBridge::drawing_move_state_changed);
  press_drag_release(centre("b"), QPoint(15, 0), 6);
  EXPECT_EQ(moves.count(), 0) << "only Fibonacci and risk-reward moves are told to other panels";
  EXPECT_TRUE(moving(view()).empty()) << "the move ended";
  EXPECT_EQ(emitted.count(), 0) << "the commit emits a turn later";
  // Runs the turn in which the commit is announced. Six move steps still make one signal.
  QApplication::processEvents();
  EXPECT_EQ(emitted.count(), 1);
  const qint64 moved_t1 = view().drawing_editor().shape_by_id("b")->at("t1").get<qint64>();
  EXPECT_GT(moved_t1, at(20).get<qint64>());
  // Both ends shift by the same time, so the box keeps its width of 20 bars, 1200 seconds.
  EXPECT_EQ(view().drawing_editor().shape_by_id("b")->at("t2").get<qint64>() - moved_t1, 20 * 60);

  // One undo has to bring back the start exactly, which shows that the six steps were not recorded
  // one by one.
  ASSERT_TRUE(undo(view()));
  EXPECT_EQ(view().drawing_editor().shape_by_id("b")->at("t1"), at(20));

  // A trend that is not selected does not move; selected, it does.
  press_drag_release(centre("t"), QPoint(0, 20), 3);
  EXPECT_EQ(view().drawing_editor().shape_by_id("t")->at("p1").get<double>(), 1.095);
  press_drag_release(centre("t"), {}, 0);
  QApplication::processEvents();
  // 60 pixels down. The range of 0.02 fills at most 600 pixels, so the price drops by about 0.002
  // or more, from 1.095 to 1.093 or lower.
  press_drag_release(centre("t"), QPoint(0, 20), 3);
  QApplication::processEvents();
  EXPECT_LT(view().drawing_editor().shape_by_id("t")->at("p1").get<double>(), 1.095);
}

// Expects exactly a root and one overlay. Null covers a missing record, a different number of
// items and an overlay of another class, so callers need a single assertion.
LevelBandOverlayItem* band_of(const DrawingItemRecord* record) {
  if (!record || record->items.size() != 2) return nullptr;
  QGraphicsObject* object = record->items[1]->toGraphicsObject();
  return object ? qobject_cast<LevelBandOverlayItem*>(object) : nullptr;
}

TEST_F(ChartDrawingRenderTest, LevelBandsFollowPansInPlace) {
  view().set_candles(charting::parse_candle_payloads(bars(120)));
  lock_y_zoom(view());
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 119.0}, {1.094, 1.106}}});
  Json hidden = two_point("fib", "fib", at(10), 1.096, at(40), 1.104);
  hidden["style"] = {{"fibGuideVisible", false}};
  view().drawing_editor().set_drawings_state(
      Json{{"shapes",
            {hidden, two_point("buy", "rr", at(50), 1.1, at(50), 1.098),
             two_point("sell", "rr", at(80), 1.1, at(90), 1.101),
             two_point("ruler", "ruler", at(95), 1.099, at(110), 1.1)}}});
  LevelBandOverlayItem* fib = band_of(view().drawing_editor().drawing_item("fib"));
  ASSERT_NE(fib, nullptr);
  EXPECT_EQ(fib->lines().size(), 6u);
  EXPECT_EQ(fib->labels().size(), 6u);
  EXPECT_EQ(static_cast<plot::ROI*>(view().drawing_editor().drawing_item("fib")->item->toGraphicsObject())
                ->pen()
                .color()
                .alpha(),
            0)
      << "a hidden guide keeps its item, not its line";
  LevelBandOverlayItem* buy = band_of(view().drawing_editor().drawing_item("buy"));
  ASSERT_NE(buy, nullptr);
  ASSERT_EQ(buy->labels().size(), 5u);
  EXPECT_EQ(buy->labels()[0]["text"], "SL");
  // Scene y grows downwards, so the smaller value is the higher price. With p2 below p1 the
  // drawing is a buy; the sell further down has p2 above p1 and the comparison turns round.
  EXPECT_LT(buy->lines()[2]["y1"].get<double>(), buy->lines()[1]["y1"].get<double>())
      << "a buy's target is above";
  const double buy_width = buy->lines()[0]["x2"].get<double>() - buy->lines()[0]["x1"].get<double>();
  // The scene width of one bar, measured between plot x 0 and 1, serves as the unit for the width
  // and shift checks.
  const double bar_px = view().scene().scene_pos_for_plot_point(1, 1.1)->x() -
                        view().scene().scene_pos_for_plot_point(0, 1.1)->x();
  EXPECT_NEAR(buy_width, 3 * bar_px, 0.5) << "coinciding times span three bars";
  LevelBandOverlayItem* sell = band_of(view().drawing_editor().drawing_item("sell"));
  ASSERT_NE(sell, nullptr);
  EXPECT_GT(sell->lines()[2]["y1"].get<double>(), sell->lines()[1]["y1"].get<double>())
      << "a sell's target is below";
  const DrawingItemRecord* ruler = view().drawing_editor().drawing_item("ruler");
  ASSERT_EQ(ruler->items.size(), 2u);
  auto* ruler_label = static_cast<plot::TextItem*>(ruler->items[1]->toGraphicsObject());
  // From 1.099 to 1.1 is 0.001, or 100 points of 0.00001. Divided by 1.099 that is 0.091 percent,
  // shown as +0.09%. Bars 95 to 110 make 15.
  EXPECT_EQ(ruler_label->toPlainText().toStdString(), "100 pt | +0.09% | 15 bars");

  const double x_before = fib->lines()[0]["x1"].get<double>();
  const std::size_t items_before = view().scene().plot()->plotScene()->items().size();
  // Both ends of the x range move up by 5, so the content has to slide left by five bar widths
  // while its prices stay put.
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{5.0, 124.0}, {1.094, 1.106}}});
  view().drawing_editor().refresh_dynamic_drawing_overlays();
  EXPECT_EQ(band_of(view().drawing_editor().drawing_item("fib")), fib) << "the same item, laid out again";
  EXPECT_NEAR(fib->lines()[0]["x1"].get<double>(), x_before - 5 * bar_px, 0.5);
  // An unchanged total shows that the new layout neither added items to the scene nor lost any.
  EXPECT_EQ(view().scene().plot()->plotScene()->items().size(), items_before);

  for (const char* theme : {"dark", "light"}) {
    view().set_theme(theme);
    view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 119.0}, {1.094, 1.106}}});
    view().drawing_editor().refresh_dynamic_drawing_overlays();
    QApplication::processEvents();
    const QImage frame = view().grab().toImage();
    if (const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR"); !dir.isEmpty())
      frame.save(QString::fromUtf8(dir) + "/levels-" + theme + ".png");
  }
}

TEST_F(ChartDrawingRenderTest, RulersCountTheBarsTheyCover) {
  // Friday 20:00 to 23:00 and Monday 00:00 to 02:00 UTC on H1.
  const qint64 friday = 1'700'251'200 + 20 * 3600;  // 2023-11-17 20:00
  // Friday 20:00 plus 52 hours is Monday 00:00, so the weekend lies between the fourth and the
  // fifth bar.
  const qint64 monday = friday + 52 * 3600;
  Json h1 = Json::array();
  for (qint64 t :
       {friday, friday + 3600, friday + 7200, friday + 10800, monday, monday + 3600, monday + 7200})
    h1.push_back({{"time", t}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
  view().set_context("EURUSD", "H1");
  view().set_candles(charting::parse_candle_payloads(h1));
  // From Friday 21:00, index 1, to Monday 01:00, index 5, makes 4 bars, although 52 hours lie
  // between them.
  const Json across = two_point("r", "ruler", friday + 3600, 1.1, monday + 3600, 1.1);
  EXPECT_EQ(ruler_text(view(), across), "0 pt | +0.00% | 4 bars") << "bars, not hours";

  // With no candles there are no bars to count, so the number comes from the timeframe: 5400
  // seconds over the 900 of M15 is 6.
  NativeChartView empty(nullptr, &clock_);
  empty.set_context("EURUSD", "M15");
  empty.set_price_precision(5, 0.00001);
  EXPECT_EQ(ruler_text(empty, two_point("r", "ruler", kStart, 1.1, kStart + 5400, 1.1)),
            "0 pt | +0.00% | 6 bars");

  EXPECT_EQ(label_size(view(), {{"fontSize", 14}}), 14);
  // None of the keys is present, so the default of 10 applies.
  EXPECT_EQ(label_size(view(), Json::object(), {"rrTextSize", "fibTextSize"}), 10);
  // The first key is missing from the style, so the search goes on to the second and finds 16.
  EXPECT_EQ(label_size(view(), {{"fibTextSize", 16}}, {"rrTextSize", "fibTextSize"}), 16);
}

TEST_F(ChartDrawingRenderTest, TheStandardFactoryBuildsTheDrawingModelsItems) {
  // Replaced before any drawing is stored, so the shapes below are all built by the standard
  // factory.
  view().drawing_editor().set_drawing_item_factory(make_standard_drawing_item_factory());
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  view().drawing_editor().set_drawings_state(
      Json{{"shapes",
            {{{"id", "h"}, {"type", "hline"}, {"p", 1.1}},
             {{"id", "v"}, {"type", "vline"}, {"t", at(30)}},
             two_point("r", "ray", at(40), 1.1, at(50), 1.1),
             {{"id", "x"}, {"type", "text"}, {"t", at(20)}, {"p", 1.1}, {"text", ""}},
             {{"id", "p"}, {"type", "path"}, {"points", {{at(10), 1.1}, {at(20), 1.101}}}},
             {{"id", "s"}, {"type", "pen"}, {"points", {{at(60), 1.1}, {at(61), 1.1}}}}}}});
  const struct {
    const char* id;
    bool (*root_is)(QGraphicsItem*);
    // True for items that stand in the scene on their own. The others have a parent item, which is
    // what the parentItem check below compares.
    bool in_scene;
  } rows[] = {{"h", is<GuideLineItem>, true},     {"v", is<GuideLineItem>, true},
              {"r", is<HorizontalRayItem>, true}, {"x", is<InteractiveTextItem>, false},
              {"p", is<EditablePathROI>, false},  {"s", is<FreehandStrokeItem>, false}};
  for (const auto& row : rows) {
    const DrawingItemRecord* record = view().drawing_editor().drawing_item(row.id);
    ASSERT_NE(record, nullptr) << row.id;
    EXPECT_TRUE(row.root_is(record->item)) << row.id;
    EXPECT_EQ(record->item->parentItem() == nullptr, row.in_scene) << row.id;
  }
  // Both line kinds share one class, so the type check alone could not tell a vertical line from a
  // horizontal one.
  EXPECT_TRUE(static_cast<GuideLineItem*>(view().drawing_editor().drawing_item("v")->item->toGraphicsObject())
                  ->vertical());
  EXPECT_EQ(
      static_cast<InteractiveTextItem*>(view().drawing_editor().drawing_item("x")->item->toGraphicsObject())
          ->rawText()
          .toStdString(),
      "Text");
}

TEST_F(ChartDrawingRenderTest, ADraggedHorizontalLineFollowsEachStepAndCommitsOnce) {
  view().drawing_editor().set_drawing_item_factory(make_standard_drawing_item_factory());
  view().set_candles(charting::parse_candle_payloads(bars(100)));
  lock_y_zoom(view());
  view().scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 99.0}, {1.09, 1.11}}});
  view().drawing_editor().set_drawings_state(
      Json{{"shapes", {{{"id", "h"}, {"type", "hline"}, {"p", 1.1}}}}});
  QApplication::processEvents();
  QSignalSpy emitted(view().chart_bridge(), &NativeChartBridge::drawings_changed);
  // The grab point lies on the line itself: halfway across the data area, at the height of its
  // price.
  const QPointF on_line(view().scene().plot_data_scene_rect().center().x(),
                        *view().scene().scene_y_for_price(1.1));
  std::vector<double> seen;
  // The callback runs after each move and before the release, so it records the price as stored in
  // the middle of the drag. Four steps of 12 pixels go down 48.
  press_drag_release(on_line, QPoint(0, 12), 4, [&] {
    seen.push_back(view().drawing_editor().shape_by_id("h")->at("p").get<double>());
  });
  const double moved = view().drawing_editor().shape_by_id("h")->at("p").get<double>();
  EXPECT_LT(moved, 1.1) << "dragged down";
  EXPECT_EQ(emitted.count(), 0);
  QApplication::processEvents();
  EXPECT_EQ(emitted.count(), 1) << "one emission, after the release";
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_GT(seen[1], seen[3]) << "the stored price follows every step";
  // The release adds no shift of its own: the committed price is the one from the last move.
  EXPECT_DOUBLE_EQ(seen[3], moved);
  // Goes through the view's key handling, unlike the undo helper, which calls the history
  // directly.
  QTest::keyClick(&view(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_DOUBLE_EQ(view().drawing_editor().shape_by_id("h")->at("p").get<double>(), 1.1)
      << "Ctrl+Z: one step puts it back";
  // The history is empty after one undo, so the four steps of the drag made a single entry and
  // storing the drawings made none.
  EXPECT_FALSE(undo(view())) << "and there is no other";
}

}  // namespace chart_drawing_editor_render_test
}  // namespace vantrel::charting
