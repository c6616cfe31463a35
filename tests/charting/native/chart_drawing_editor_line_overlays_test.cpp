// Labels and axis tags of line drawings on a rendered chart, the text rules
// all labels share, and a gallery of every drawing's overlays in both themes
// (saved as pictures when VANTREL_SCREENSHOT_DIR names a folder).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>

#include "application/drawings/payloads.h"
#include "charting/native/annotation_label_item.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/last_price_overlay_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/time_axis_item.h"
#include "core/clock.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Fixture with one shown chart of 200 identical one-minute bars, viewed at bars 0 to 119 and
// prices 1.09 to 1.11. A test hands shapes to set_drawings_state, takes the drawn items from the
// editor's records, and then changes the view or the style to see whether the same items follow.
// Where an item's place is compared with a price or an edge, both are brought into scene pixels
// first, except where a test reads pos() in plot units.
class ChartLineOverlaysTest : public ::testing::Test {
 protected:
  // The range is set after the candles are loaded, so a test starts from known coordinates
  // whatever loading did to the view.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    QApplication::processEvents();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    for (int i = 0; i < 200; ++i)
      bars.push_back(
          {{"time", kStart + i * 60}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    view_->viewport().set_manual_y_zoom_locked(true);
    range(0.0, 119.0, 1.09, 1.11);
  }
  // Refreshes the overlays directly after setting the range, so a test can read the new positions
  // on its next line without running the event loop.
  void range(double x0, double x1, double y0, double y1) {
    view_->scene().plot()->viewBox()->setRange(plot::ViewRange{{{x0, x1}, {y0, y1}}});
    view_->drawing_editor().refresh_dynamic_drawing_overlays();
  }
  // Time of a bar in seconds: at(60) is 1'700'000'040 + 3600 = 1'700'003'640.
  static qint64 at(int bar) { return kStart + bar * 60; }
  // Finds the first item of type T beside the drawing's main item, which is items[0] and is
  // skipped. A null record gives null, as does a record without a match. Items that are no
  // QGraphicsObject are passed over, because qobject_cast needs a QObject.
  template <class T>
  static T* extra(const DrawingItemRecord* record) {
    for (std::size_t i = 1; record && i < record->items.size(); ++i)
      if (QGraphicsObject* o = record->items[i]->toGraphicsObject())
        if (auto* item = qobject_cast<T*>(o)) return item;
    return nullptr;
  }
  AnnotationLabelItem* label(const char* id) {
    return extra<AnnotationLabelItem>(view_->drawing_editor().drawing_item(id));
  }
  // Counts the items of the whole scene, so an item made and not attached to a drawing's record
  // would show up as well.
  std::size_t scene_items() const { return view_->scene().plot()->plotScene()->items().size(); }
  QRectF data_area() const { return view_->scene().plot_data_scene_rect(); }
  static QString display(const QString& text) {
    return ChartDrawingEditorProbe::display_text_for_render(text);
  }
  int renders() const { return ChartDrawingEditorProbe::render_count(*view_); }
  // The selection comes first because the style patch goes to whatever drawing is selected.
  void edit_selected(const std::string& id, const Json& style_patch) {
    ChartDrawingEditorProbe::select(*view_, id);
    ChartDrawingEditorProbe::apply_selected_updates(*view_, style_patch);
  }

  // A multiple of 60, so the bars lie on whole minutes.
  static constexpr qint64 kStart = 1'700'000'040;
  // Declared before the view, which holds its address: members are destroyed in reverse order, so
  // the clock outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

namespace chart_drawing_editor_line_overlays_test {

// Builds a shape for set_drawings_state, for boxes, circles and other kinds as well as lines. The
// points stay at the top level, while text, alignment and visibility options go under "style".
Json line(const char* id, const char* kind, Json geometry, Json style = Json::object()) {
  Json shape = std::move(geometry);
  shape["id"] = id;
  shape["type"] = kind;
  shape["style"] = std::move(style);
  return shape;
}

// Three stages: where labels and tags sit at first, a pan by ten bars, and a price range that
// leaves the line out and then takes it in again. The item pointers taken in the first stage are
// used in the later ones, so the items have to survive.
TEST_F(ChartLineOverlaysTest, LineLabelsAndTagsSitByTheirLinesAndFollowPansInPlace) {
  view_->drawing_editor().set_drawings_state(
      Json{{"shapes",
            {line("plain", "hline", {{"p", 1.095}}),
             line("h", "hline", {{"p", 1.1}},
                  {{"text", "Support"}, {"textAlign", "right"}, {"textVAlign", "middle"}}),
             line("above", "hline", {{"p", 1.105}}, {{"text", "Top"}, {"textVAlign", "top"}}),
             line("v", "vline", {{"t", at(60)}}, {{"text", "Open"}}),
             line("t", "trend", {{"t1", at(20)}, {"p1", 1.095}, {"t2", at(50)}, {"p2", 1.105}},
                  {{"text", "Up"}, {"textAlign", "left"}}),
             line("order", "hline", {{"p", 1.102}},
                  {{"text", "Buy"}, {"tag", "trade_pending_order"}, {"role", "order"}})}}});
  QApplication::processEvents();
  for (const char* id : {"plain", "h", "above", "v", "t"})
    ASSERT_NE(view_->drawing_editor().drawing_item(id), nullptr) << id;
  ASSERT_EQ(view_->drawing_editor().drawing_item("plain")->items.size(), 2u)
      << "without text, only the price tag";
  EXPECT_NE(extra<LastPriceOverlayItem>(view_->drawing_editor().drawing_item("plain")), nullptr);
  // An order's own line has neither; beside the line it carries only its action overlay.
  if (const DrawingItemRecord* order = view_->drawing_editor().drawing_item("order")) {
    ASSERT_EQ(order->items.size(), 2u);
    EXPECT_NE(order->managed_trade_action_item, nullptr);
    EXPECT_EQ(order->items[1], order->managed_trade_action_item);
  }

  AnnotationLabelItem* h = label("h");
  ASSERT_NE(h, nullptr);
  const QRectF h_box = h->mapRectToScene(h->boundingRect());
  EXPECT_LT(h_box.right(), data_area().right()) << "one pad inside the right edge";
  // With the check above, this puts the label's right end in the last 60 px of the data area,
  // which a centred or left-aligned label would miss.
  EXPECT_GT(h_box.right(), data_area().right() - 60);
  EXPECT_NEAR(h_box.center().y(), *view_->scene().scene_y_for_price(1.1), 1.0) << "centred on its line";
  AnnotationLabelItem* above = label("above");
  ASSERT_NE(above, nullptr);
  // Scene y grows downwards, so a bottom edge with a smaller y than the line lies above it.
  EXPECT_LT(above->mapRectToScene(above->boundingRect()).bottom(), *view_->scene().scene_y_for_price(1.105));

  AnnotationLabelItem* v = label("v");
  ASSERT_NE(v, nullptr);
  EXPECT_DOUBLE_EQ(v->rotation(), 90.0) << "a vertical line's label reads downwards";
  EXPECT_NE(extra<TimeAxisOverlayItem>(view_->drawing_editor().drawing_item("v")), nullptr);
  AnnotationLabelItem* t = label("t");
  ASSERT_NE(t, nullptr);
  // Qt turns clockwise for positive angles, so text along a line that rises to the right has a
  // negative rotation.
  EXPECT_LT(t->rotation(), 0.0) << "turned to a line rising to the right";
  EXPECT_GT(t->rotation(), -90.0);

  const int builds = h->geometryBuilds();
  const double h_x = h->scenePos().x(), v_x = v->scenePos().x();
  const std::size_t items = scene_items();
  // Bar 60 goes from 60/119 to 50/119 of the width, a shift of about 8 percent. That is some 50 px
  // on an area 600 px wide, well over the 20 px asked below.
  range(10.0, 129.0, 1.09, 1.11);
  EXPECT_EQ(label("h"), h) << "the same label, placed again";
  EXPECT_EQ(label("v"), v);
  EXPECT_EQ(scene_items(), items) << "a pan creates no item";
  EXPECT_NEAR(h->scenePos().x(), h_x, 0.5) << "the right-aligned label keeps to the right edge";
  EXPECT_LT(v->scenePos().x(), v_x - 20) << "the vertical line's label moves with it";
  EXPECT_EQ(h->geometryBuilds(), builds) << "a moved label keeps its glyphs";

  LastPriceOverlayItem* tag = extra<LastPriceOverlayItem>(view_->drawing_editor().drawing_item("h"));
  ASSERT_NE(tag, nullptr);
  EXPECT_TRUE(tag->isVisible());
  // The line's price of 1.1 is now below the visible range. The tag must be hidden and not
  // deleted, since the same pointer is read again after the range comes back.
  range(10.0, 129.0, 1.12, 1.14);
  EXPECT_FALSE(tag->isVisible()) << "off the data area";
  range(10.0, 129.0, 1.09, 1.11);
  EXPECT_TRUE(tag->isVisible()) << "and back";
}

// Checks the text rule by itself first, then through labels on the chart.
TEST_F(ChartLineOverlaysTest, RightToLeftTextGetsItsMarkAndBlankTextNoLabel) {
  const QString arabic = QString::fromUtf8("مقاومة");
  // U+200F is the right-to-left mark. Put in front, it gives the whole text that direction even
  // when it begins with neutral characters. U+200E, in the next check, is its left-to-right
  // counterpart and must not get a second mark before it.
  EXPECT_EQ(display(arabic), QChar(0x200F) + arabic);
  EXPECT_EQ(display(QChar(0x200E) + arabic), QChar(0x200E) + arabic) << "a text with a mark keeps it";
  EXPECT_EQ(display("Support"), "Support");
  EXPECT_EQ(display(""), "");

  view_->drawing_editor().set_drawings_state(
      Json{{"shapes",
            {line("ar", "hline", {{"p", 1.1}}, {{"text", "مقاومة"}}),
             line("blank", "vline", {{"t", at(30)}}, {{"text", "   "}})}}});
  ASSERT_NE(label("ar"), nullptr);
  EXPECT_TRUE(label("ar")->text().startsWith(QChar(0x200F)));
  EXPECT_EQ(label("blank"), nullptr) << "spaces only: no label";
}

TEST_F(ChartLineOverlaysTest, ZonesPlaceTheirLabelsAndAnExtendedBoxKeepsToTheEdge) {
  view_->drawing_editor().set_drawings_state(Json{
      {"shapes",
       {line("ext", "box", {{"t1", at(20)}, {"p1", 1.095}, {"t2", at(30)}, {"p2", 1.1}},
             {{"extendSide", "right"}}),
        line("out", "box", {{"t1", at(40)}, {"p1", 1.1}, {"t2", at(50)}, {"p2", 1.096}},
             {{"text", "Above"}, {"textPlacement", "outside"}, {"textVAlign", "middle"}, {"opacity", 0.3}}),
        line("dot", "box", {{"t1", at(60)}, {"p1", 1.1}, {"t2", at(60)}, {"p2", 1.1}}),
        line("c", "circle", {{"t1", at(70)}, {"p1", 1.096}, {"t2", at(90)}, {"p2", 1.104}},
             {{"text", "Zone"}, {"textAlign", "right"}, {"textVAlign", "top"}})}}});
  // The ROI's own rectangle in scene pixels, from its local origin to its size. The cast is
  // unchecked and the record is not tested for null, so this is for ids known to be drawn as a
  // zone.
  const auto rect_of = [&](const char* id) {
    auto* roi = static_cast<plot::ROI*>(view_->drawing_editor().drawing_item(id)->item->toGraphicsObject());
    return roi->mapRectToScene(QRectF(QPointF(0, 0), roi->size()));
  };
  // A zone's text is a plot::TextItem, unlike a line's AnnotationLabelItem, so the label() helper
  // would find nothing here.
  const auto text_of = [&](const char* id) {
    return extra<plot::TextItem>(view_->drawing_editor().drawing_item(id));
  };
  // The stored box ends at bar 30. With a shift of 15 the view spans bars 15 to 134, and with -25
  // it spans -25 to 94, so the drawn right edge has to be worked out anew after each pan.
  for (const double shift : {0.0, 15.0, -25.0}) {
    range(shift, 119.0 + shift, 1.09, 1.11);
    EXPECT_NEAR(rect_of("ext").right(), data_area().right(), 1.5) << "after a pan of " << shift;
  }
  EXPECT_EQ(view_->drawing_editor().shape_by_id("ext")->at("t2"), at(30)) << "the stored end stays";
  range(0.0, 119.0, 1.09, 1.11);

  plot::TextItem* above = text_of("out");
  ASSERT_NE(above, nullptr);
  // pos() is in plot units, where a larger y is a higher price, the reverse of scene y. The box's
  // upper price is 1.1.
  EXPECT_GT(above->pos().y(), 1.1) << "outside and middle: above the box";
  EXPECT_EQ(above->anchor(), QPointF(0.5, 1.0)) << "standing on its point";
  EXPECT_DOUBLE_EQ(above->opacity(), 1.0) << "a zone's opacity never fades its text";

  const QRectF dot = rect_of("dot");
  // Width of one bar in pixels, from the distance between plot x 0 and 1. The price is the same
  // for both points and does not affect it.
  const double bar_px = view_->scene().scene_pos_for_plot_point(1, 1.1)->x() -
                        view_->scene().scene_pos_for_plot_point(0, 1.1)->x();
  EXPECT_NEAR(dot.width(), bar_px, 0.5) << "coinciding points: one bar wide";
  EXPECT_GT(dot.height(), 0.0);

  plot::TextItem* zone = text_of("c");
  ASSERT_NE(zone, nullptr);
  EXPECT_EQ(zone->anchor(), QPointF(1.0, 1.0));
  const QRectF circle = rect_of("c");
  const QPointF point = zone->scenePos();
  // These four checks confine the label's point to the upper right quarter of the circle's
  // rectangle.
  EXPECT_GT(point.x(), circle.center().x());
  EXPECT_LT(point.y(), circle.center().y()) << "towards the upper right, inside";
  EXPECT_LT(point.x(), circle.right());
  EXPECT_GT(point.y(), circle.top());
}

TEST_F(ChartLineOverlaysTest, ABoxWhoseTextComesGetsItsLabelInPlace) {
  view_->drawing_editor().set_drawings_state(
      Json{{"shapes", {line("b", "box", {{"t1", at(20)}, {"p1", 1.095}, {"t2", at(30)}, {"p2", 1.1}})}}});
  // Root item and render count are noted before the edit: a full render would raise the count, and
  // a rebuilt zone would have another address.
  QGraphicsItem* root = view_->drawing_editor().drawing_item("b")->item;
  ASSERT_EQ(extra<plot::TextItem>(view_->drawing_editor().drawing_item("b")), nullptr);
  const int before = renders();
  edit_selected("b", {{"text", "Demand"}});
  EXPECT_EQ(renders(), before) << "no render";
  EXPECT_EQ(view_->drawing_editor().drawing_item("b")->item, root) << "the same zone";
  plot::TextItem* label = extra<plot::TextItem>(view_->drawing_editor().drawing_item("b"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->toPlainText(), "Demand");
  // The label is read through the old pointer, so clearing the text must hide the item and leave
  // it alive.
  edit_selected("b", {{"text", ""}});
  EXPECT_FALSE(label->isVisible()) << "no text, no label";
}

// Every overlay in both themes, for the eye; the checks only make sure each
// drawing got its extras.
TEST_F(ChartLineOverlaysTest, GalleryOfOverlaysInBothThemes) {
  Json hidden_fib = line("fib", "fib", {{"t1", at(5)}, {"p1", 1.093}, {"t2", at(25)}, {"p2", 1.099}},
                         {{"fibGuideVisible", false}});
  // The drawings with times lie between bars 5 and 112, inside the 0 to 119 view. The two
  // risk-reward drawings differ in direction: "buy" has its second price below the first (1.098
  // under 1.1), "sell" above it (1.101).
  view_->drawing_editor().set_drawings_state(
      Json{{"shapes",
            {hidden_fib, line("buy", "rr", {{"t1", at(30)}, {"p1", 1.1}, {"t2", at(40)}, {"p2", 1.098}}),
             line("sell", "rr", {{"t1", at(45)}, {"p1", 1.1}, {"t2", at(55)}, {"p2", 1.101}}),
             line("ruler", "ruler", {{"t1", at(60)}, {"p1", 1.094}, {"t2", at(75)}, {"p2", 1.097}}),
             line("h", "hline", {{"p", 1.106}}, {{"text", "Resistance"}}),
             line("v", "vline", {{"t", at(80)}}, {{"text", "London open"}}),
             line("t", "trend", {{"t1", at(85)}, {"p1", 1.092}, {"t2", at(110)}, {"p2", 1.104}},
                  {{"text", "Channel"}}),
             line("ar", "hline", {{"p", 1.092}}, {{"text", "مقاومة"}, {"textAlign", "left"}}),
             line("box_in", "box", {{"t1", at(88)}, {"p1", 1.1}, {"t2", at(100)}, {"p2", 1.098}},
                  {{"text", "Inside"}, {"textPlacement", "inside"}}),
             line("box_out", "box", {{"t1", at(102)}, {"p1", 1.1}, {"t2", at(112)}, {"p2", 1.098}},
                  {{"text", "Outside"}, {"textPlacement", "outside"}}),
             line("circle", "circle", {{"t1", at(10)}, {"p1", 1.105}, {"t2", at(22)}, {"p2", 1.108}},
                  {{"text", "Zone"}, {"textAlign", "right"}, {"textVAlign", "top"}})}}});
  for (const char* id : {"fib", "buy", "sell", "ruler", "h", "v", "t", "ar"})
    EXPECT_GE(view_->drawing_editor().drawing_item(id)->items.size(), 2u) << id;
  // Empty when the variable is unset. The loop then still grabs a frame in each theme and checks
  // that it is not null, but writes no file.
  const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR");
  for (const char* theme : {"dark", "light"}) {
    view_->set_theme(theme);
    // Setting the range again refreshes the overlays after the theme change, before the frame is
    // grabbed.
    range(0.0, 119.0, 1.09, 1.11);
    QApplication::processEvents();
    const QImage frame = view_->grab().toImage();
    EXPECT_FALSE(frame.isNull());
    if (!dir.isEmpty()) {
      // mkpath makes missing parent folders too and accepts a folder that exists. The pictures are
      // drawing-overlays-dark.png and drawing-overlays-light.png.
      QDir().mkpath(QString::fromUtf8(dir));
      frame.save(QString::fromUtf8(dir) + "/drawing-overlays-" + theme + ".png");
    }
  }
}

}  // namespace chart_drawing_editor_line_overlays_test
}  // namespace vantrel::charting
