/*
 * Drives the trade lines of a shown chart through payloads, badge updates and mouse events, and
 * checks the drawn items, the exported state and the signals of the chart's bridge against each
 * other. Position payloads enter through the view and are held as shapes, each drawn as a line
 * with an action overlay; pending orders enter through the drawing editor but share the same
 * overlay type and layout. Rendering is put off while a line is dragged, a menu is open or a
 * button is pressed, so several tests run the event loop before they look again. Many tests
 * compare a partial update with a forced refresh of all overlays, which serves as the reference
 * layout. Helper functions for labels, amounts and price limits are also tested on plain JSON,
 * without a view.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include "charting/native/annotation_label_item.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/chart_scene.h"
#include "charting/native/chart_themes.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/guide_line_item.h"
#include "charting/native/level_band_overlay_item.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "charting/native/trade_line_labels.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::charting {

// Each test gets its own view with bars already loaded. The helpers work in scene coordinates and
// convert to viewport pixels just before an event is sent, so a test can aim at a price or at an
// overlay's rectangle.
class ChartTradeLinesTest : public ::testing::Test {
 protected:
  // Each bar spans 1.0985 to 1.1015, which leaves the prices most tests use, such as 1.099 and
  // 1.1012, within the range of the bars. Closes cycle through seven values from 1.1 to 1.1006.
  // Bar times start on a full minute, and bar i is at 1,700,000,040 + 60 × i, a sum the
  // risk-reward test repeats to place its drawing.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    for (int i = 0; i < 300; ++i)
      bars.push_back({{"time", 1'700'000'040 + 60 * i},
                      {"open", 1.1},
                      {"high", 1.1015},
                      {"low", 1.0985},
                      {"close", 1.1 + 0.0001 * (i % 7)}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    QApplication::processEvents();
  }

  // The cast is to a reference, so a view with another kind of trade overlays makes it throw
  // std::bad_cast instead of yielding null.
  ChartTradeLines& trade() { return dynamic_cast<ChartTradeLines&>(view_->trade_overlays()); }

  // The id depends on the role alone and keeps ticket 77 even when another uid is passed, so tests
  // with several positions must set the id and the ticket themselves. Two lines of one role would
  // otherwise share an id.
  static Json line(const std::string& role, double price, const Json& extra_style = Json::object(),
                   const std::string& uid = "demo:1:77") {
    Json style{{"tag", "trade_sltp"},
               {"role", role},
               {"uid", uid},
               {"ticket", 77},
               {"account_key", "demo:1"},
               {"symbol", "EURUSD"},
               {"side", "buy"},
               {"volume", 0.1},
               {"point", 0.00001},
               {"point_value_usd", 1.0},
               {"text", role == "entry" ? "BUY 0.1" : role},
               {"strokeColor", role == "sl" ? "#FF3B30" : (role == "tp" ? "#34C759" : "#FFD400")}};
    // Extra members win over the defaults. A null given here is stored as a JSON null and does not
    // remove the member, which is how tests express a missing point or side.
    for (auto it = extra_style.begin(); it != extra_style.end(); ++it) style[it.key()] = it.value();
    return Json{{"id", "trade-demo-1-77-" + role},
                {"type", "hline"},
                {"p", price},
                {"locked", false},
                {"style", style}};
  }
  static Json payload(Json shapes) { return Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", shapes}}; }
  // The order entry, stop loss, take profit is relied on: tests reach into the shapes by index 0,
  // 1 and 2.
  static Json position(double sl = 1.099, double tp = 1.1012) {
    return payload(Json::array({line("entry", 1.1), line("sl", sl), line("tp", tp)}));
  }

  // Returns null for a line that is not drawn. Tests keep the pointer and compare it later, since
  // an unchanged pointer shows that the line was reused and not built again.
  plot::InfiniteLine* line_item(const std::string& role) {
    const auto& lines = trade().trade_position_lines();
    const auto it = lines.find("trade-demo-1-77-" + role);
    return it == lines.end() ? nullptr : it->second.line;
  }
  ManagedTradeActionOverlayItem* overlay(const std::string& role) {
    const auto& lines = trade().trade_position_lines();
    const auto it = lines.find("trade-demo-1-77-" + role);
    // The index holds the overlay through a guarded pointer, so this is null both when there is no
    // line and when its overlay has been destroyed.
    return it == lines.end() ? nullptr : it->second.overlay.data();
  }
  Json exported() { return Json::parse(view_->export_trade_positions_state().toStdString()); }
  // The result points into the state that was passed in. That state must live as long as the
  // pointer is used; a temporary is good only to the end of its full expression.
  const Json* exported_shape(const Json& state, const std::string& role) {
    for (const Json& s : state["shapes"])
      if (s["id"] == "trade-demo-1-77-" + role) return &s;
    return nullptr;
  }

  QWidget* viewport() { return view_->scene().plot()->viewport(); }
  QPoint to_viewport(QPointF scene) { return view_->scene().plot()->mapFromScene(scene); }
  // Takes the horizontal middle of the plot, well away from the overlays that are laid out against
  // the right axis on a wide chart, so a press here reaches the line itself.
  QPointF line_point(double price) {
    const QRectF data = view_->scene().plot_data_scene_rect();
    return {data.center().x(), *view_->scene().scene_y_for_price(price)};
  }
  // Qt separates the button that caused the event from the buttons held after it. A press
  // therefore passes the left button twice, a move passes none and left, and a release passes left
  // and none. Delivery is synchronous, so the handlers have run when this returns.
  void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(viewport()->mapToGlobal(at)), button, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(viewport(), &event);
  }
  void press(QPointF scene) {
    send(QEvent::MouseButtonPress, to_viewport(scene), Qt::LeftButton, Qt::LeftButton);
  }
  void release(QPointF scene) {
    send(QEvent::MouseButtonRelease, to_viewport(scene), Qt::LeftButton, Qt::NoButton);
  }
  void click(QPointF scene) {
    press(scene);
    release(scene);
  }
  // Presses at a scene point, moves by steps with the button held, releases.
  void drag(QPointF from_scene, QPoint step, int steps, const std::function<void(int)>& after_step = {}) {
    // The start is rounded to a viewport pixel once and each move is offset from it, so rounding
    // does not add up. A step of (0, 12) taken three times visits 12, 24 and 36 pixels below the
    // start and releases at 36. The callback runs while the button is still held, which lets a
    // test act in the middle of a drag; the event loop runs only after the release.
    const QPoint from = to_viewport(from_scene);
    send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
      send(QEvent::MouseMove, from + step * i, Qt::NoButton, Qt::LeftButton);
      if (after_step) after_step(i);
    }
    send(QEvent::MouseButtonRelease, from + step * steps, Qt::LeftButton, Qt::NoButton);
    QApplication::processEvents();
  }

  // Drops the rendered items and draws them again from the editor's shapes. The shapes stay the
  // same but the items are new, so item pointers taken before this call must not be used
  // afterwards.
  static void rebuild_drawings(NativeChartView& v) {
    ChartDrawingEditorProbe::clear_rendered(v);
    v.drawing_editor().render_drawings();
  }

  // The view holds this clock's address, so the clock has to be declared first in order to be
  // destroyed last.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

namespace chart_trade_lines_test {

// --- Payload, index and in-place update ---------------------------------------------

TEST_F(ChartTradeLinesTest, TheRealTradeLinesAreTheViewsDefault) {
  EXPECT_NE(dynamic_cast<ChartTradeLines*>(&view_->trade_overlays()), nullptr);
  EXPECT_EQ(view_->export_trade_positions_state().toStdString(),
            R"({"v":1,"engine":"native-trade","shapes":[]})");
}

TEST_F(ChartTradeLinesTest, AnEqualPayloadKeepsEveryItemAndAMovedPriceUpdatesInPlace) {
  // The spies are attached before the first payload, so the zero counts further down cover the
  // initial load as well as the moved stop loss.
  QSignalSpy changed(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed);
  QSignalSpy modes(view_->chart_bridge(), &NativeChartBridge::trade_tool_mode_changed);
  view_->set_trade_positions_state(position());
  ASSERT_EQ(trade().trade_position_lines().size(), 3u);
  plot::InfiniteLine* sl = line_item("sl");
  ManagedTradeActionOverlayItem* sl_overlay = overlay("sl");
  ASSERT_TRUE(sl && sl_overlay);
  // The same payload as text, spaced differently: nothing is rendered again.
  view_->set_trade_positions_state(QString::fromStdString(position().dump(2)));
  // Identity of the pointers is the proof here: comparing values would also pass if the items had
  // been deleted and built again from an equal payload.
  EXPECT_EQ(line_item("sl"), sl);
  EXPECT_EQ(overlay("sl"), sl_overlay);
  // A manager push that moves a line reuses it and announces nothing.
  view_->set_trade_positions_state(position(1.0992));
  EXPECT_EQ(line_item("sl"), sl);
  EXPECT_EQ(overlay("sl"), sl_overlay);
  EXPECT_DOUBLE_EQ(sl->value(), 1.0992);
  EXPECT_TRUE(trade().moving_position_line_id().empty());
  // The calls so far left the second argument at its default, which is silent. Only the calls that
  // pass false below may raise the count.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(modes.count(), 0);
  // Not silent: a changed payload is announced once, an equal one not at all.
  view_->set_trade_positions_state(position(1.0993), false);
  view_->set_trade_positions_state(position(1.0993), false);
  // Two calls with the same price must give one signal: the first changes 1.0992 to 1.0993, the
  // second finds the held payload equal. The signal carries the symbol and the full exported text,
  // so a receiver needs no second read.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.front()[0].toString(), "EURUSD");
  EXPECT_EQ(changed.front()[1].toString(), view_->export_trade_positions_state());
  // A shape that leaves the payload takes its line and overlay along.
  QPointer<ManagedTradeActionOverlayItem> tp_overlay = overlay("tp");
  view_->set_trade_positions_state(payload(Json::array({line("entry", 1.1), line("sl", 1.0993)})));
  EXPECT_EQ(trade().trade_position_lines().count("trade-demo-1-77-tp"), 0u);
  // Either outcome is accepted: the overlay is already destroyed, which clears the guarded
  // pointer, or it still awaits deletion but has left the scene.
  EXPECT_TRUE(!tp_overlay || !tp_overlay->scene());
}

// The manager hands its shapes over without writing them: the chart holds
// what the same payload's text gives, updates a changed shape's line in
// place, and a missing version reads two as the text's does.
TEST_F(ChartTradeLinesTest, HandedOverShapesHoldWhatTheirTextHolds) {
  // A horizontal line like the others except for its tag, so that the tag alone can be the reason
  // it is dropped.
  Json other = line("tp", 1.1012);
  other["id"] = "other";
  other["style"]["tag"] = "something_else";
  // Shapes are shared as const, so a change is expressed by putting a new pointer in the list and
  // not by editing the shape that the chart may also hold.
  const auto shared = [](Json shape) { return std::make_shared<const Json>(std::move(shape)); };
  TradePositionShapes given{
      1, {shared(line("entry", 1.1)), shared(line("sl", 1.099)), shared(other), shared(line("tp", 1.1012))}};
  QSignalSpy changed(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed);
  // Not silent, so the first hand-over is announced once. That count of one then stays the
  // reference: both the equal text and the silent updates after it must leave it alone.
  view_->trade_overlays().set_trade_position_shapes(given, false);
  ASSERT_EQ(changed.count(), 1);
  const std::string held = view_->export_trade_positions_state().toStdString();
  // The text of the same shapes is the same payload: nothing changes, nothing is announced.
  view_->set_trade_positions_state(QString::fromStdString(dump_compact(trade_position_shapes_payload(given))),
                                   false);
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(view_->export_trade_positions_state().toStdString(), held);
  ASSERT_EQ(exported()["shapes"].size(), 3u) << "the untagged shape is dropped";
  EXPECT_EQ(exported()["v"], 1);
  // Handed over again with the stop moved: the kept lines stay, the stop's moves in place.
  view_->trade_overlays().set_trade_position_shapes(given, true);
  plot::InfiniteLine* entry = line_item("entry");
  plot::InfiniteLine* sl = line_item("sl");
  ASSERT_TRUE(entry && sl);
  // Only this slot gets a new pointer; the entry and the take profit keep theirs. The expected
  // result is one line moved in place and the others untouched.
  given.shapes[1] = shared(line("sl", 1.0992));
  view_->trade_overlays().set_trade_position_shapes(given, true);
  EXPECT_EQ(line_item("entry"), entry);
  EXPECT_EQ(line_item("sl"), sl);
  EXPECT_DOUBLE_EQ(sl->value(), 1.0992);
  EXPECT_EQ((*exported_shape(exported(), "sl"))["p"], 1.0992);
  EXPECT_EQ(changed.count(), 1) << "silent";
  // No version, or a missing shape in the list (the whole decode then takes the rest).
  struct Case {
    // Both rows start from the same four shapes, of which one has a foreign tag. Without a hole
    // three remain; with the take profit's slot empty, only the entry and the stop loss do.
    // Version 0 stands for no version and is exported as 2, while version 1 is kept even when a
    // slot is empty.
    const char* name;
    long long version;
    bool hole;
    long long expected_v;
    std::size_t expected_shapes;
  } cases[] = {{"no version", 0, false, 2, 3}, {"a missing shape", 1, true, 1, 2}};
  for (const Case& c : cases) {
    TradePositionShapes next{c.version, given.shapes};
    // The list was copied into a new object, so emptying slot 3 does not affect the shapes of the
    // other case.
    if (c.hole) next.shapes[3] = nullptr;
    view_->trade_overlays().set_trade_position_shapes(next, true);
    EXPECT_EQ(exported()["v"], c.expected_v) << c.name;
    EXPECT_EQ(exported()["shapes"].size(), c.expected_shapes) << c.name;
    EXPECT_EQ(trade().trade_position_lines().size(), c.expected_shapes) << c.name;
  }
}

TEST_F(ChartTradeLinesTest, OnlyTaggedHorizontalLinesAreKeptAndAMissingVersionReadsTwo) {
  // Two shapes that must be dropped for different reasons: one is horizontal with a foreign tag,
  // the other has the right tag but is vertical. Only the entry meets both conditions.
  Json other = line("sl", 1.0995);
  other["id"] = "other";
  other["style"]["tag"] = "something_else";
  Json vertical = line("tp", 1.1);
  vertical["type"] = "vline";
  vertical["t"] = 1'700'000'100;
  // A null version means that the member is left out altogether. Missing, zero and non-numeric
  // versions read as 2, while 1 and 3 pass through, so 2 is a fallback and not an upper limit.
  struct Case {
    Json v;
    long long expected;
  } cases[] = {{Json(), 2}, {0, 2}, {"x", 2}, {1, 1}, {3, 3}};
  for (const Case& c : cases) {
    Json state{{"engine", "whatever"}, {"shapes", Json::array({line("entry", 1.1), other, vertical})}};
    if (!c.v.is_null()) state["v"] = c.v;
    view_->set_trade_positions_state(state);
    const Json held = exported();
    EXPECT_EQ(held["v"], c.expected) << c.v.dump();
    // The engine name of the input is not kept: the export states its own, whatever the payload
    // said.
    EXPECT_EQ(held["engine"], "native-trade");
    ASSERT_EQ(held["shapes"].size(), 1u) << c.v.dump();
    EXPECT_EQ(held["shapes"][0]["id"], "trade-demo-1-77-entry");
  }
  EXPECT_EQ(trade().trade_position_lines().size(), 1u);
  // Text that is no JSON mapping empties the payload and removes every line.
  view_->set_trade_positions_state(QString("not json"));
  EXPECT_TRUE(exported()["shapes"].empty());
  EXPECT_TRUE(trade().trade_position_lines().empty());
}

TEST_F(ChartTradeLinesTest, AnUnlockedEntryLineDoesNotDragAndAStopLossDoes) {
  // The entry is not marked as locked, yet it must not be movable: the role decides before the
  // flag does. Fixed lines are stacked at 135 and movable ones at 140, so a stop loss lying on an
  // entry is the one on top.
  view_->set_trade_positions_state(position());
  plot::InfiniteLine* entry = line_item("entry");
  plot::InfiniteLine* sl = line_item("sl");
  ASSERT_TRUE(entry && sl);
  EXPECT_FALSE(entry->movable());
  EXPECT_DOUBLE_EQ(entry->zValue(), 135.0);
  EXPECT_TRUE(sl->movable());
  EXPECT_DOUBLE_EQ(sl->zValue(), 140.0);
  // A locked stop loss sits with the locked lines.
  Json locked = position();
  locked["shapes"][1]["locked"] = true;
  view_->set_trade_positions_state(locked);
  EXPECT_FALSE(line_item("sl")->movable());
  EXPECT_DOUBLE_EQ(line_item("sl")->zValue(), 135.0);
  view_->set_trade_positions_state(position());
  QSignalSpy changed(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed);
  // Downwards in the scene is towards lower prices, so this pulls 36 pixels below a buy's entry,
  // on the stop-loss side. The entry has to keep its price although the gesture began on it.
  drag(line_point(1.1), QPoint(0, 12), 3);
  EXPECT_DOUBLE_EQ(line_item("entry")->value(), 1.1);
  // A drag from the entry is the bracket drag: the stop loss moves to where it ended.
  EXPECT_EQ(changed.count(), 1);
  const double bracket_sl = line_item("sl")->value();
  // The stop loss was at 1.099 and is now between that and the entry, so it was set to the release
  // price and not shifted by the distance of the drag, which would have taken it below 1.099.
  EXPECT_GT(bracket_sl, 1.099);
  EXPECT_LT(bracket_sl, 1.1);
  // The same gesture started on the stop loss itself drags that line directly, and each of the two
  // drags is announced once.
  drag(line_point(bracket_sl), QPoint(0, 12), 3);
  EXPECT_LT(line_item("sl")->value(), bracket_sl);
  EXPECT_EQ(changed.count(), 2);
}

TEST_F(ChartTradeLinesTest, APayloadPushedMidDragIsDrawnOnReleaseAndEmittedWithTheDraggedPrice) {
  view_->set_trade_positions_state(position());
  QSignalSpy changed(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed);
  QSignalSpy modes(view_->chart_bridge(), &NativeChartBridge::trade_tool_mode_changed);
  // Both signals write to one list, because separate spies count signals but cannot show which
  // came first.
  std::vector<std::string> order;
  QObject::connect(view_->chart_bridge(), &NativeChartBridge::trade_tool_mode_changed, view_.get(),
                   [&](const QString& mode, bool active) {
                     order.push_back(mode.toStdString() + (active ? ":on" : ":off"));
                   });
  QObject::connect(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed, view_.get(),
                   [&] { order.push_back("payload"); });
  // The pushed payload differs in two places the drag does not touch, the take profit and the
  // entry's text, and carries the stop loss at its old price. The payload sent on release must
  // therefore merge both sides: the pushed values and the dragged price.
  Json pushed = position(1.099, 1.1014);
  pushed["shapes"][0]["style"]["text"] = "BUY 0.1 pushed";
  bool deferred_during_drag = false;
  // The push comes at the second of three moves, with the button held and one more move to follow,
  // so the drag must go on with its line after the payload has changed.
  drag(line_point(1.099), QPoint(0, 10), 3, [&](int step) {
    if (step != 2) return;
    view_->set_trade_positions_state(pushed);
    deferred_during_drag = trade().render_deferred();
    // Held at once, drawn later: the take profit has not moved yet.
    EXPECT_EQ(exported()["shapes"][2]["p"], 1.1014);
    EXPECT_DOUBLE_EQ(line_item("tp")->value(), 1.1012);
  });
  EXPECT_TRUE(deferred_during_drag);
  EXPECT_FALSE(trade().render_deferred());
  EXPECT_DOUBLE_EQ(line_item("tp")->value(), 1.1014);
  // The drag mode ends before the payload is announced, so a receiver of the payload already sees
  // the drag as finished. One payload entry also shows that the deferred push caused no
  // announcement of its own.
  ASSERT_EQ(order, (std::vector<std::string>{"trade_line_drag:on", "trade_line_drag:off", "payload"}));
  const Json sent = Json::parse(changed.front()[1].toString().toStdString());
  const double dragged = line_item("sl")->value();
  EXPECT_LT(dragged, 1.099);
  // The sent price must equal the drawn line's value: the stop loss in the pushed payload was
  // still at 1.099 and must not overwrite the dragged one.
  EXPECT_DOUBLE_EQ((*exported_shape(sent, "sl"))["p"].get<double>(), dragged);
  EXPECT_EQ((*exported_shape(sent, "entry"))["style"]["text"], "BUY 0.1 pushed");
  EXPECT_DOUBLE_EQ((*exported_shape(sent, "tp"))["p"].get<double>(), 1.1014);
  // The released line reads its money at the new level.
  const std::string text = (*exported_shape(sent, "sl"))["style"]["text"];
  EXPECT_EQ(text.rfind("sl-", 0), 0u) << text;
  EXPECT_TRUE(trade().moving_position_line_id().empty());
}

// --- Badges ----------------------------------------------------------------------------

TEST_F(ChartTradeLinesTest, ABadgeUpdateMatchedByUidPatchesTheEntryAndOneOnAStopLossIsIgnored) {
  view_->set_trade_positions_state(position());
  ManagedTradeActionOverlayItem* entry_overlay = overlay("entry");
  plot::InfiniteLine* entry_line = line_item("entry");
  // The id matches no line on purpose, so the entry can only be found through its uid. The stop
  // loss and the take profit share that uid, which makes this also a check that the badge goes to
  // the entry.
  const Json update{{"id", "unknown"},
                    {"uid", "demo:1:77"},
                    {"profitBadgeText", "P/L +12.50"},
                    {"profitBadgeFill", "#34C759"},
                    {"profitBadgeStroke", "#34C759"},
                    {"profitBadgeTextColor", "#34C759"}};
  view_->set_trade_position_profit_badges(
      Json{{"v", 1}, {"engine", "native-trade-profit-badges"}, {"updates", Json::array({update})}});
  const Json held = exported();
  EXPECT_EQ((*exported_shape(held, "entry"))["style"]["profitBadgeText"], "P/L +12.50");
  EXPECT_EQ(line_item("entry"), entry_line);
  // The label joins the line's text and the badge with two spaces, a format the later tests build
  // their expected strings from.
  EXPECT_EQ(entry_overlay->label_text(), "BUY 0.1  P/L +12.50");
  // The same update again changes nothing and lays nothing out.
  const int layouts = entry_overlay->layout_count();
  view_->set_trade_position_profit_badges(Json{{"updates", Json::array({update})}});
  EXPECT_EQ(entry_overlay->layout_count(), layouts);
  // By id, on a stop loss: not an entry line, so ignored.
  Json on_sl = update;
  on_sl["id"] = "trade-demo-1-77-sl";
  on_sl["uid"] = "";
  on_sl["profitBadgeText"] = "P/L -1.00";
  view_->set_trade_position_profit_badges(
      QString::fromStdString(Json{{"updates", Json::array({on_sl})}}.dump()));
  const Json after = exported();
  EXPECT_FALSE((*exported_shape(after, "sl"))["style"].contains("profitBadgeText"));
  EXPECT_EQ((*exported_shape(after, "entry"))["style"]["profitBadgeText"], "P/L +12.50");
  // A bad payload is ignored.
  view_->set_trade_position_profit_badges(QString("{"));
  // Comparing the whole export shows that truncated JSON changed nothing at all, not just that the
  // badge text survived.
  EXPECT_EQ(exported(), after);
}

// Many positions on one chart, each an entry, a stop loss and a take profit.
class ManyPositionsBadgesTest : public ChartTradeLinesTest {
 protected:
  // Forty positions give 120 lines on one chart, dense enough that labels share rows and have to
  // make way for each other.
  static constexpr int kCount = 40;
  static std::string entry_id(int i) { return "trade-demo-1-" + std::to_string(100 + i) + "-entry"; }
  // Shapes come in threes, so position i has its entry at index 3 × i, then its stop loss and its
  // take profit; tests use 18 and 21 for positions 6 and 7. Entries are 0.00005 apart. With the
  // stop loss 0.0004 below its entry, the stop of position 15 lies at the price of entry 7
  // (1.09975 − 0.0004 = 1.09935), so rows are shared by design.
  static Json many(double amount_base) {
    Json shapes = Json::array();
    for (int i = 0; i < kCount; ++i) {
      const std::string uid = "demo:1:" + std::to_string(100 + i);
      const double entry = 1.0990 + 0.002 * i / kCount;
      for (const auto& [role, price] :
           {std::pair<std::string, double>{"entry", entry}, {"sl", entry - 0.0004}, {"tp", entry + 0.0008}}) {
        Json shape =
            line(role, price,
                 role == "entry" ? Json{{"profitBadgeText", badge(amount_base + i)}} : Json::object(), uid);
        // The shared helper names shapes after ticket 77, so the id and ticket are replaced here;
        // without that all forty positions would collide on three ids.
        shape["id"] = "trade-demo-1-" + std::to_string(100 + i) + "-" + role;
        shape["style"]["ticket"] = 100 + i;
        shapes.push_back(shape);
      }
    }
    return payload(shapes);
  }
  // Two decimals and a fixed plus sign, so amounts with equally many digits give texts of equal
  // length, for example P/L +17.00 and P/L +27.00.
  static std::string badge(double amount) {
    char text[32];
    std::snprintf(text, sizeof text, "P/L +%.2f", amount);
    return text;
  }
  // Carries all the ways to name a position: id, uid, and ticket with account. A test that wants
  // to check one of them overwrites or empties the others.
  static Json update(int i, const std::string& text) {
    return Json{{"id", entry_id(i)},
                {"uid", "demo:1:" + std::to_string(100 + i)},
                {"ticket", 100 + i},
                {"account_key", "demo:1"},
                {"profitBadgeText", text},
                {"profitBadgeFill", "rgba(52,199,89,0.14)"},
                {"profitBadgeStroke", "#34C759"},
                {"profitBadgeTextColor", "#6DFF98"}};
  }
  static Json updates(const Json& list) {
    return Json{{"v", 1}, {"engine", "native-trade-profit-badges"}, {"updates", list}};
  }
  // A snapshot of what an overlay shows, compared as a whole. The printer makes a failed
  // comparison show the rectangles and the text instead of raw bytes.
  struct Laid {
    QRectF label, bounds;
    QString text;
    bool visible;
    bool operator==(const Laid&) const = default;
    friend void PrintTo(const Laid& l, std::ostream* os) {
      const auto rect = [os](const QRectF& r) {
        *os << '(' << r.x() << ", " << r.y() << ' ' << r.width() << 'x' << r.height() << ')';
      };
      *os << '"' << l.text.toStdString() << "\" label ";
      rect(l.label);
      *os << " bounds ";
      rect(l.bounds);
      *os << (l.visible ? " shown" : " hidden");
    }
  };
  // Lines whose overlay is gone are left out, so the size of the map also tells how many overlays
  // exist. The values are copies and stay valid after the next layout.
  std::map<std::string, Laid> laid_out() {
    std::map<std::string, Laid> out;
    for (const auto& [id, entry] : trade().trade_position_lines())
      if (const ManagedTradeActionOverlayItem* item = entry.overlay.data())
        out[id] = Laid{item->label_rect(), item->bounds(), item->label_text(), item->isVisible()};
    return out;
  }
  // Sends the update as text and not as a mapping, so these tests go through the text reader as
  // well as the badge layout.
  void push(const Json& list) {
    view_->set_trade_position_profit_badges(QString::fromStdString(dump_spaced(updates(list))));
  }
};

TEST_F(ManyPositionsBadgesTest, ANewBadgeShowsOnItsEntryAloneAndLaysItOutAsAWholeLayoutWould) {
  // Position 7 starts with P/L +17.00. The cases then replace it with a text of equal length, a
  // much longer one, a shorter one and one without an amount, each applied on top of the layout
  // the case before it left.
  view_->set_trade_positions_state(many(10.0));
  trade().refresh_managed_trade_overlays(true);
  std::map<std::string, Laid> before = laid_out();
  ASSERT_EQ(before.size(), std::size_t(3 * kCount));
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {{"same width", badge(20.0 + 7)},
               {"wider", "P/L +1,234,567.89"},
               {"narrower", "P/L -1.00"},
               {"no amount", "P/L n/a"}};
  for (const Case& c : cases) {
    push(Json::array({update(7, c.text)}));
    const std::map<std::string, Laid> after = laid_out();
    EXPECT_EQ(after.at(entry_id(7)).text, QString::fromStdString("BUY 0.1  " + c.text)) << c.what;
    // Other entries stay, and so do the labels off its row; those on it may make way.
    const QRectF row = after.at(entry_id(7)).bounds;
    for (const auto& [id, laid] : after) {
      // Two overlays count as sharing a row when their vertical extents, widened by 2 pixels,
      // overlap. Only stop-loss and take-profit labels on the changed entry's row may move; any
      // entry, on the row or not, must stay put.
      const bool on_row = laid.bounds.top() < row.bottom() + 2.0 && row.top() < laid.bounds.bottom() + 2.0;
      const bool entry = id.size() > 6 && id.compare(id.size() - 6, 6, "-entry") == 0;
      if (id != entry_id(7) && (entry || !on_row)) {
        EXPECT_EQ(laid, before.at(id)) << c.what << ": " << id << " changed";
      }
    }
    // What a whole layout of every overlay gives is what the badge left.
    trade().refresh_managed_trade_overlays(true);
    // The snapshot was taken before the forced refresh and compared after it. A difference means
    // the partial update left a label where the full layout would not put it. The refreshed state
    // becomes the reference for the next case.
    EXPECT_EQ(laid_out(), after) << c.what;
    before = laid_out();
    // Index 21 is the entry of position 7, three shapes for each position before it.
    EXPECT_EQ(
        Json::parse(
            view_->export_trade_positions_state().toStdString())["shapes"][21]["style"]["profitBadgeText"],
        c.text)
        << c.what;
  }
}

// Badge after badge, the texts go into the memory of the last ones where
// nothing else holds it: a text handed out before still reads as it did,
// and the labels end as a whole layout lays them out.
TEST_F(ManyPositionsBadgesTest, BadgeAfterBadgeLeavesTheTextsHandedOutBeforeAsTheyWere) {
  view_->set_trade_positions_state(many(10.0));
  trade().refresh_managed_trade_overlays(true);
  // The sequence changes the text's length, its sign and, in the last one, its characters to
  // letters outside ASCII. Reused memory thus has to cope with longer, shorter and wider content
  // than it held before.
  const std::vector<std::string> texts = {"P/L +11.00",    "P/L +12.00",    "P/L +13.00",       "P/L -4.00",
                                          "P/L +1,234.50", "P/L +5,678.25", "P/L \u00e9t\u00e9"};
  // Copies of a QString share one buffer until one of them is written to. Holding these copies
  // forces the overlay to leave that buffer alone, while the rounds that are not held leave it
  // free for reuse.
  std::vector<QString> held;
  for (std::size_t round = 0; round < texts.size(); ++round) {
    // The second push repeats the text of the first, so the path for an unchanged badge runs in
    // each round too. Two entries are updated together, so a buffer mixed up between them would
    // show as a wrong text.
    for (int repeat = 0; repeat < 2; ++repeat)
      push(Json::array({update(7, texts[round]), update(8, texts[round])}));
    const QString expected = QString::fromStdString("BUY 0.1  " + texts[round]);
    const ManagedTradeActionOverlayItem* item = trade().trade_position_lines().at(entry_id(7)).overlay.data();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->label_text(), expected) << round;
    EXPECT_EQ(item->last_label().pnl, QString::fromStdString(texts[round])) << round;
    // Every other round's texts are kept by the test, the rest let go.
    if (round % 2 == 0) held.push_back(item->label_text());
  }
  // Only even rounds were kept, so held[i] belongs to texts[2 × i]: held[1] is the text of round
  // 2, P/L +13.00.
  for (std::size_t i = 0; i < held.size(); ++i)
    EXPECT_EQ(held[i], QString::fromStdString("BUY 0.1  " + texts[2 * i])) << "held " << i;
  const std::map<std::string, Laid> badged = laid_out();
  trade().refresh_managed_trade_overlays(true);
  EXPECT_EQ(laid_out(), badged);
}

TEST_F(ManyPositionsBadgesTest, ABadgeOnAMovedChartOrAnOpenMenuIsLaidOutWhole) {
  view_->set_trade_positions_state(many(10.0));
  trade().refresh_managed_trade_overlays(true);
  // The chart scrolls; its overlays wait for the coalesced refresh.
  const double y_before = laid_out().at(entry_id(3)).label.center().y();
  // Moves the visible window by 0.0004 in price without refreshing the overlays. The badge that
  // follows finds recorded positions that no longer fit the chart, so patching only the label's
  // text or width would leave it at the old height.
  view_->scene().plot()->viewBox()->translateBy(0.0, 0.0004);
  push(Json::array({update(3, "P/L +99.00")}));
  const double y_after = laid_out().at(entry_id(3)).label.center().y();
  // Entry 3 is at 1.0990 + 0.00015 = 1.09915, and its label must be centred on that price as the
  // moved chart maps it. The next check makes sure that the chart had really moved.
  EXPECT_NEAR(y_after, *view_->scene().scene_y_for_price(1.0990 + 0.002 * 3 / kCount), 1.0);
  EXPECT_NE(y_after, y_before);
  // An open menu sits under the label and follows its left edge (one position, clear of others).
  view_->set_trade_positions_state(position());
  trade().refresh_managed_trade_overlays(true);
  ManagedTradeActionOverlayItem* item = overlay("entry");
  click(item->label_rect().center());
  ASSERT_TRUE(item->menu_visible());
  Json wide = update(3, "P/L +1,234,567.89");
  // The id is redirected to ticket 77 while the uid still names ticket 103, which is not on the
  // chart any more, so the match is made by id.
  wide["id"] = "trade-demo-1-77-entry";
  push(Json::array({wide}));
  EXPECT_TRUE(item->menu_visible());
  // The longer badge changes where the label begins, and the menu has to be moved with it while it
  // stays open.
  EXPECT_NEAR(item->menu_rect().left(), item->label_rect().left(), 0.01);
  EXPECT_TRUE(item->label_text().endsWith("P/L +1,234,567.89"));
}

TEST_F(ManyPositionsBadgesTest, TheLabelsPinnedBesideAnEntryFollowItsNewWidthInTheSameFlush) {
  // A stop loss and a take profit a few pixels off the entry: their labels
  // sit on the entry's row, pinned left of its label.
  view_->set_trade_positions_state(payload(Json::array(
      {line("entry", 1.1, {{"profitBadgeText", "P/L +1.00"}}), line("sl", 1.09998), line("tp", 1.10001)})));
  trade().refresh_managed_trade_overlays(true);
  // Takes a new snapshot at each call, so it gives the current label and not the one from before a
  // push.
  const auto label = [&](const std::string& role) { return laid_out().at("trade-demo-1-77-" + role).label; };
  ASSERT_LT(label("sl").right(), label("entry").left());
  ASSERT_LT(label("tp").right(), label("entry").left());
  // The entry's label is stretched 1000 pixels to the left, which leaves its height as it was.
  // Since the stop loss is known to lie left of it, an intersection then means that the two share
  // a row.
  ASSERT_TRUE(label("sl").intersects(label("entry").adjusted(-1000.0, 0.0, 0.0, 0.0)));
  struct Case {
    // The cases go wider, equal, narrower and wider again, so the neighbours must move away from
    // the entry, stay, come back and move away once more.
    const char* what;
    std::string text;
  } cases[] = {{"wider", "P/L +1,234,567.89"},
               {"same width", "P/L +7,654,321.98"},
               {"narrower", "P/L -1.00"},
               {"wider again", "P/L -98,765.43"}};
  for (const Case& c : cases) {
    // The update is built for ticket 100, so id, uid and ticket are all changed to describe
    // position 77.
    Json u = update(0, c.text);
    u["id"] = "trade-demo-1-77-entry";
    u["uid"] = "demo:1:77";
    u["ticket"] = 77;
    push(Json::array({u}));
    const std::map<std::string, Laid> patched = laid_out();
    ASSERT_TRUE(patched.at("trade-demo-1-77-entry").text.endsWith(QString::fromStdString(c.text))) << c.what;
    for (const char* role : {"sl", "tp"}) {
      // The neighbours may touch the entry's label but not reach into it. This is checked before
      // the forced refresh, which would otherwise repair an overlap left by the badge update.
      EXPECT_LE(patched.at(std::string("trade-demo-1-77-") + role).label.right(),
                patched.at("trade-demo-1-77-entry").label.left())
          << c.what << ": the " << role << " label overlaps the entry's";
    }
    // Where a whole layout puts every label.
    trade().refresh_managed_trade_overlays(true);
    EXPECT_EQ(laid_out(), patched) << c.what;
  }
}

TEST_F(ManyPositionsBadgesTest, AnEntryBadgedBeforeIsReadAgainOnceItsShapeOrTheThemeChanged) {
  // Entry 6 has no colours of its own: its line takes the theme's accent.
  Json shapes = many(10.0);
  // Shape 18 is the entry of position 6. Erasing a member that is not there has no effect, so the
  // loop works for both keys.
  for (const char* key : {"strokeColor", "textColor"}) shapes["shapes"][18]["style"].erase(key);
  view_->set_trade_positions_state(shapes);
  trade().refresh_managed_trade_overlays(true);
  const auto entry = [&](int i) { return trade().trade_position_lines().at(entry_id(i)).overlay.data(); };
  const auto exported_badge = [&](int i) {
    return exported()["shapes"][3 * i]["style"]["profitBadgeText"].get<std::string>();
  };
  // The first badge adds the colour members, the next ones patch them.
  for (const char* text : {"P/L +1.00", "P/L +2.00", "P/L +3.00"}) {
    // The initial payload gives entries a badge text but no badge colours. The first update
    // therefore adds members to the style, and the later ones find them in place and only replace
    // the values.
    push(Json::array({update(5, text)}));
    EXPECT_EQ(entry(5)->label_text(), QString("BUY 0.1  ") + text);
    EXPECT_EQ(exported_badge(5), text);
  }
  EXPECT_EQ(exported()["shapes"][15]["style"]["profitBadgeTextColor"], "#6DFF98");
  // A push that changes the entry's own text and colour.
  Json pushed = exported();
  pushed["shapes"][15]["style"]["text"] = "SELL 0.3";
  pushed["shapes"][15]["style"]["strokeColor"] = "#123456";
  // The badge has been patched several times by now, so anything remembered about entry 5 is stale
  // once this payload replaces its text and colour. The next badge must combine SELL 0.3 with the
  // new amount.
  view_->set_trade_positions_state(pushed);
  push(Json::array({update(5, "P/L -4.00")}));
  EXPECT_EQ(entry(5)->label_text(), "SELL 0.3  P/L -4.00");
  EXPECT_EQ(entry(5)->last_label().line_color, "#123456");
  // A shape changed in place through the lines' own look-up.
  (*trade().trade_position_shape_by_id(entry_id(5)))["style"]["text"] = "SELL 0.5";
  push(Json::array({update(5, "P/L -5.00")}));
  EXPECT_EQ(entry(5)->label_text(), "SELL 0.5  P/L -5.00");
  // A new theme gives the uncoloured entry its accent, badge after badge.
  push(Json::array({update(6, "P/L +6.00")}));
  for (const char* theme : {"light", "dark", "light"}) {
    view_->set_theme(theme);
    // The theme's first letter ends the badge text, giving P/L +6.0l and P/L +6.0d in turn. Each
    // push therefore differs from the one before and cannot be skipped as unchanged.
    push(Json::array({update(6, std::string("P/L +6.0") + theme[0])}));
    EXPECT_EQ(entry(6)->last_label().line_color, chart_theme(theme).accent.name()) << theme;
    EXPECT_EQ(entry(6)->label_text(), QString("BUY 0.1  P/L +6.0") + theme[0]);
  }
  // Whatever the memos held, a whole layout draws the same.
  // The theme's own whole layout runs first.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !trade().overlay_refresh_pending(); }, 5000));
  // Both entries are updated in one push and in reverse order of their position, so what is
  // remembered for one must not be applied to the other.
  push(Json::array({update(6, "P/L +7.00"), update(5, "P/L -7.00")}));
  EXPECT_EQ(entry(5)->label_text(), "SELL 0.5  P/L -7.00");
  EXPECT_EQ(entry(6)->label_text(), "BUY 0.1  P/L +7.00");
  const std::map<std::string, Laid> patched = laid_out();
  trade().refresh_managed_trade_overlays(true);
  EXPECT_EQ(laid_out(), patched);
}

TEST_F(ManyPositionsBadgesTest, ABadgeTextReadsAsItsMappingWould) {
  // Each payload text against the same payload given as a mapping, on a fresh chart each.
  const std::string ok = dump_spaced(update(2, "P/L +5.00"));
  // No expected result is written down for these texts. Each is judged by whether the text reader
  // and the mapping reader leave the same exported state, which covers repeated keys, ids of the
  // wrong type, tickets given as a string or a fraction, entries that are no objects, and text cut
  // off before its end.
  std::vector<std::string> cases = {
      "  " + dump_spaced(updates(Json::array({update(2, "P/L +5.00")}))) + "\n",
      R"({"updates": [{"id": "trade-demo-1-102-entry", "profitBadgeText": "P/L +1.00", "profitBadgeText": "P/L +2.00"}]})",
      R"({"updates": [{"id": 5, "uid": "demo:1:102", "profitBadgeText": "P/L +3.00"}]})",
      R"({"updates": [{"id": "", "ticket": "102", "account_key": "demo:1", "profitBadgeText": "P/L +4.00"}]})",
      R"({"updates": [{"id": "", "ticket": 102.0, "profitBadgeText": "P/L +4.50"}]})",
      R"({"updates": [7, "x", null, )" + ok + R"(], "v": 1})",
      R"({"meta": {"a": [1]}, "updates": [)" + ok + R"(]})",
      R"({"updates": [{"id": "trade-demo-1-102-entry", "extra": {"nested": true}, "profitBadgeText": 12}]})",
      R"({"updates": [)" + ok + R"(], "updates": []})",
      R"({"updates": 3})",
      R"([)" + ok + R"(])",
      R"({"updates": [)" + ok + R"(])",
  };
  // The text the trade rays write, and that text changed where a reader
  // of its layout alone would go wrong.
  const std::string written =
      dump_spaced(updates(Json::array({update(2, "P/L +5.00"), update(3, "P/L -6.00")})));
  // Replaces the first occurrence only, and the searched part must exist: a failed find would make
  // replace throw std::out_of_range.
  const auto with = [&written](const std::string& from, const std::string& to) {
    std::string text = written;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  // Each variant keeps most of the usual layout and breaks one assumption about it: escaped
  // characters, quotes within a text, characters outside ASCII, numbers in exponent form or with a
  // leading zero, text after the end, a missing space, or a number where a string is usual.
  for (const std::string& text :
       {written, with(R"("P/L +5.00")", R"("P/L \u002b5.00")"), with(R"("P/L -6.00")", R"("P/L \"6\"")"),
        with(R"("P/L +5.00")", "\"P/L +5,00 \xe2\x82\xac\""), with(R"("ticket": 103)", R"("ticket": 1.03e2)"),
        with(R"("ticket": 102)", R"("ticket": -0)"), with(R"("ticket": 102)", R"("ticket": 0102)"),
        with("}]}", "}]} x"), with("}, {", "},{"), with(R"("id": "trade-demo-1-103-entry")", R"("id": 103)")})
    cases.push_back(text);
  for (const std::string& text : cases) {
    // Starts from a full payload and ends with an empty one, which removes the lines, so nothing
    // remembered from one run can help the next. The export is taken before the clearing.
    const auto applied = [&](bool as_mapping) {
      view_->set_trade_positions_state(many(10.0));
      if (as_mapping) {
        const std::optional<Json> mapping = parse_json(text);
        // Text that does not parse, or whose top level is no object, is not applied on this side
        // at all. The reader of text must then leave the payload unchanged as well for the two
        // exports to agree.
        if (mapping && mapping->is_object()) view_->set_trade_position_profit_badges(*mapping);
      } else {
        view_->set_trade_position_profit_badges(QString::fromStdString(text));
      }
      std::string out = view_->export_trade_positions_state().toStdString();
      view_->set_trade_positions_state(payload(Json::array()));
      return out;
    };
    EXPECT_EQ(applied(false), applied(true)) << text;
  }
  // The usual text patches its entry.
  view_->set_trade_positions_state(many(10.0));
  // The comparison above would also pass if both readers ignored every update, so this shows that
  // an ordinary one does take effect.
  push(Json::array({update(2, "P/L +5.00")}));
  EXPECT_EQ(laid_out().at(entry_id(2)).text, "BUY 0.1  P/L +5.00");
}

TEST_F(ManyPositionsBadgesTest, AnAmountLabelIsAsWideAsItsShapedTexts) {
  view_->set_trade_positions_state(many(10.0));
  // The expected widths come from this font, so its family, size and weight have to match those of
  // the overlay's label.
  QFont font(QApplication::font().family());
  font.setPointSizeF(8.5);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  for (const char* amount : {"+0.00", "-12.50", "+1,234.56", "+98,765,432.10", "+7.77", "n/a", "-0.01"}) {
    const std::string text = std::string("P/L ") + amount;
    push(Json::array({update(5, text)}));
    // Text, badge prefix and amount, their gaps, the menu caret and the insets.
    const double expected = metrics.horizontalAdvance("BUY 0.1") + metrics.horizontalAdvance("P/L ") +
                            metrics.horizontalAdvance(amount) + 14.0 + 12.0 + 16.0;
    EXPECT_DOUBLE_EQ(laid_out().at(entry_id(5)).label.width(), std::max(42.0, expected)) << text;
  }
}

// An amount whose digits alone change keeps the label's width and place,
// taken from the last one without measuring; any other change is measured.
TEST_F(ManyPositionsBadgesTest, AnAmountWhoseDigitsAloneChangeIsLaidOutAsAWholeLayoutWould) {
  view_->set_trade_positions_state(many(10.0));
  trade().refresh_managed_trade_overlays(true);
  QFont font(QApplication::font().family());
  font.setPointSizeF(8.5);
  font.setBold(true);
  const QFontMetricsF metrics(font);
  // Each after the one before: digits alone, then a separator, a sign, a
  // digit more, letters of as many characters and digits among them.
  for (const char* amount : {"+1,234.56", "+9,870.12", "+1,111.11", "+1,111.11", "+8,888.80", "+8.888,80",
                             "-8.888,80", "-18.888,80", "-18.888,8a", "-18.888,8b", "-18.888,81"}) {
    // From +1,234.56 to +9,870.12 only digits differ, so the width may be carried over. From
    // +8,888.80 to +8.888,80 the length is equal but the separators swap places, and from 8a to 8b
    // a letter changes; carrying the width over there could be wrong.
    const std::string text = std::string("P/L ") + amount;
    push(Json::array({update(5, text)}));
    const double expected = metrics.horizontalAdvance("BUY 0.1") + metrics.horizontalAdvance("P/L ") +
                            metrics.horizontalAdvance(amount) + 14.0 + 12.0 + 16.0;
    const std::map<std::string, Laid> patched = laid_out();
    EXPECT_EQ(patched.at(entry_id(5)).text, QString::fromStdString("BUY 0.1  " + text));
    EXPECT_DOUBLE_EQ(patched.at(entry_id(5)).label.width(), std::max(42.0, expected)) << text;
    trade().refresh_managed_trade_overlays(true);
    // The width alone would not reveal a label in the wrong place, so the whole layout is compared
    // too. The refresh also gives the next amount a clean starting point.
    EXPECT_EQ(laid_out(), patched) << text;
  }
}

// --- Labels ------------------------------------------------------------------------------

TEST_F(ChartTradeLinesTest, TheLiveLevelLabelReadsTheMoneyAtThePrice) {
  const Json entry = line("entry", 1.1);
  // With a point and its value the money is points × value × volume: 0.001 / 0.00001 = 100 points,
  // × 1.0 × 0.1 = 10.00. USDCHF has neither, so it is worked out from the pair: 0.001 × 100,000 ×
  // 1 lot = 100 francs, and 100 / 0.899 = 111.23 dollars. That uses the level's own price and the
  // stop loss's volume of 1.0, not the entry's 0.1.
  struct Case {
    const char* what;
    Json sl_style;
    Json entry_style;
    double entry_price;
    double price;
    std::string expected;
  } cases[] = {
      {"100 points", Json::object(), Json::object(), 1.1, 1.1 - 0.001, "sl-10.00"},
      {"5 points", Json::object(), Json::object(), 1.1, 1.1 - 0.00005, "sl-0.5"},
      {"5 points, broker",
       {{"account_key", "broker:local:3"}},
       Json::object(),
       1.1,
       1.1 - 0.00005,
       "sl-0.50"},
      {"in profit", Json::object(), Json::object(), 1.1, 1.1 + 0.001, "sl+10.00"},
      {"USDCHF spot",
       {{"symbol", "USDCHF"}, {"volume", 1.0}, {"point", nullptr}, {"point_value_usd", nullptr}},
       {{"symbol", "USDCHF"}, {"point", nullptr}, {"point_value_usd", nullptr}},
       0.9,
       0.899,
       "sl-111.23"},
      {"no money data",
       {{"symbol", "ZZZ"}, {"point", nullptr}, {"point_value_usd", nullptr}},
       {{"symbol", "ZZZ"}, {"point", nullptr}, {"point_value_usd", nullptr}},
       1.1,
       1.099,
       "SL"},
  };
  for (const Case& c : cases) {
    Json e = line("entry", c.entry_price, c.entry_style);
    Json sl = line("sl", c.price, c.sl_style);
    // The price formatter returns a question mark, so a label that fell back to printing the price
    // would be noticed: none of the expected texts contains one.
    const std::string label = trade_position_live_level_label(payload(Json::array({e, sl})), sl, c.price,
                                                              [](double) { return "?"; });
    EXPECT_EQ(label, c.expected) << c.what;
  }
  // Without an entry line: the role and the price with the chart's digits.
  view_->set_trade_positions_state(payload(Json::array({line("sl", 1.099)})));
  // Here the chart supplies the price format, and its precision of 5 gives 1.09900 with the
  // trailing zeros. An entry's label is simply its own text, since it has no distance to itself.
  EXPECT_EQ(trade().trade_position_live_level_label(line("sl", 1.099), 1.099), "SL 1.09900");
  EXPECT_EQ(trade().trade_position_live_level_label(entry, 1.1), "BUY 0.1");
}

TEST(TradeLineAmountsTest, FreeAndFixedFormats) {
  // Without a number of decimals the format adapts to the size: 1234.5 gets two decimals and no
  // thousands separator, 0.125 keeps three, and 0.0012345 is cut to 0.00123. With a number of
  // decimals the separators appear. Zero has no sign, and neither has 1e-12, which would otherwise
  // read as +0.00.
  struct Case {
    double value;
    std::optional<int> decimals;
    std::string unsigned_text, signed_text;
  } cases[] = {
      {1234.5, std::nullopt, "1234.50", "+1234.50"},
      {-1234.5, 2, "1,234.50", "-1,234.50"},
      {0.125, std::nullopt, "0.125", "+0.125"},
      {0.5, std::nullopt, "0.5", "+0.5"},
      {-0.0012345, std::nullopt, "0.00123", "-0.00123"},
      {0.0, std::nullopt, "0", "0"},
      {1e-12, 2, "0.00", "0.00"},
      {1234.6, 0, "1,235", "+1,235"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(trade_line_unsigned_amount(c.value, c.decimals), c.unsigned_text) << c.value;
    EXPECT_EQ(trade_line_signed_amount(c.value, c.decimals), c.signed_text) << c.value;
  }
  // The pair check ignores case and surrounding spaces. XAUUSD has the same six-letter shape as a
  // currency pair but must not count as one.
  EXPECT_TRUE(trade_line_probable_spot_pair(" usdchf "));
  EXPECT_FALSE(trade_line_probable_spot_pair("XAUUSD"));
  EXPECT_TRUE(trade_line_broker_account_key("trade-account:broker:local:2"));
  EXPECT_FALSE(trade_line_broker_account_key("demo:1"));
}

// --- Pending-order helpers ------------------------------------------------------------------

Json pending(const std::string& role, double price, const Json& extra = Json::object()) {
  // The pending counterpart of the position line: its own tag, a client tag in place of a uid, and
  // no point or point value unless a test adds them. Without those, labels fall back to price
  // distances.
  Json style{{"tag", "trade_pending_order"},
             {"role", role},
             {"state", "draft"},
             {"client_tag", "ct-1"},
             {"symbol", "EURUSD"},
             {"side", "buy"},
             {"volume", 1.0},
             {"entry_price", 1.1},
             {"text", role}};
  for (auto it = extra.begin(); it != extra.end(); ++it) style[it.key()] = it.value();
  return Json{
      {"id", "pending-ct-1-" + role}, {"type", "hline"}, {"p", price}, {"locked", false}, {"style", style}};
}

TEST(PendingOrderLevelsTest, LevelsStayOnTheirSideAndReadTheirMoney) {
  // Only the order carries a point. The level being limited has none, so the step must be found on
  // another line of the same order, and it takes precedence over the minimum move of 0.01 passed
  // as the last argument: 1.1 + 0.00001 = 1.10001, not 1.11.
  const Json order = pending("order", 1.1, {{"point", 0.00001}});
  const Json drawings{{"shapes", Json::array({order, pending("sl", 1.099), pending("tp", 1.102)})}};
  // A buy's take profit dragged below the order stays one point above it.
  EXPECT_DOUBLE_EQ(*pending_constrain_level_price(drawings, pending("tp", 1.102), 1.099, 0.01), 1.10001);
  EXPECT_DOUBLE_EQ(*pending_constrain_level_price(drawings, pending("sl", 1.099), 1.2, 0.01), 1.09999);
  // A price already on its proper side passes through unchanged, and a price that is not a number
  // gives no result instead of a limited one.
  EXPECT_DOUBLE_EQ(*pending_constrain_level_price(drawings, pending("sl", 1.099), 1.098, 0.01), 1.098);
  EXPECT_FALSE(pending_constrain_level_price(drawings, pending("sl", 1.099), std::nan(""), 0.01));
  // No point anywhere: the chart's minimum move is the step.
  const Json bare{{"shapes", Json::array({pending("order", 1.1)})}};
  // The step is now the minimum move that was passed in: 1.1 + 0.001 = 1.101.
  EXPECT_DOUBLE_EQ(*pending_constrain_level_price(bare, pending("tp", 1.102), 1.05, 0.001), 1.101);
  // The order kind tells the side when no line names one.
  const Json sells{
      {"shapes", Json::array({pending("order", 1.1, {{"side", nullptr}, {"order_kind", "SELL_LIMIT"}})})}};
  const Json sell = pending("tp", 1.09, {{"side", nullptr}});
  EXPECT_EQ(pending_trade_side(sells, sell), "sell");
  // For a sell the sides are mirrored: a take profit dragged up to 1.2 is held one step below the
  // order, at 1.1 − 0.001 = 1.099.
  EXPECT_DOUBLE_EQ(*pending_constrain_level_price(sells, sell, 1.2, 0.001), 1.099);
  // Without money data the badge is the price distance; a stop loss is always negative.
  EXPECT_EQ(pending_level_live_label(bare, pending("sl", 1.0975), 1.0975), "SL  P/L -0.0025");
  // This stop loss lies above the order, as the one before lies below it, both by 0.0025. The
  // label is the same for both, since the sign comes from the role and not from the direction.
  EXPECT_EQ(pending_level_live_label(bare, pending("sl", 1.1025), 1.1025), "SL  P/L -0.0025");
  EXPECT_EQ(pending_level_live_label(bare, pending("tp", 1.1), 1.1), "TP  P/L 0");
  EXPECT_EQ(pending_level_live_label(bare, pending("order", 1.1), 1.1), "order");
  Json tp = pending("tp", 1.1025, {{"profitBadgeText", "old"}, {"profitBadgeFill", "#fff"}});
  // The shape is edited in place. The amount becomes part of the text, so the old badge members
  // are removed; left in, they would show a second and outdated amount.
  update_pending_level_live_style(bare, tp, 1.1025);
  EXPECT_EQ(tp["style"]["text"], "TP  P/L +0.0025");
  EXPECT_FALSE(tp["style"].contains("profitBadgeText"));
  EXPECT_FALSE(tp["style"].contains("profitBadgeFill"));
}

// --- Action overlays ------------------------------------------------------------------------

TEST_F(ChartTradeLinesTest, TheEntryOverlayClosesAndItsMenuAsksForAPartialClose) {
  view_->set_trade_positions_state(position());
  ManagedTradeActionOverlayItem* entry = overlay("entry");
  ASSERT_TRUE(entry && entry->isVisible());
  EXPECT_EQ(entry->button_rect("trade_close").size(), QSizeF(24, 22));
  EXPECT_EQ(overlay("sl")->button_rect("trade_cancel_sl").size(), QSizeF(16, 16));
  EXPECT_TRUE(entry->label_clickable());
  const QRectF axis = view_->scene().right_axis_scene_rect();
  // The overlay is anchored to the price axis: the close button ends 8 pixels before it, and the
  // label lies further left.
  EXPECT_NEAR(entry->button_rect("trade_close").right(), axis.left() - 8.0, 0.01);
  QSignalSpy actions(view_->chart_bridge(), &NativeChartBridge::trade_line_action_requested);
  click(entry->label_rect().center());
  ASSERT_TRUE(entry->menu_visible());
  EXPECT_EQ(trade().open_menu_ids(), (std::set<std::string>{"trade-demo-1-77-entry"}));
  std::vector<std::string> ids;
  for (const auto& [id, rect] : entry->menu_button_rects()) ids.push_back(id);
  // The order counts here, as it is the order in which the menu offers its buttons.
  EXPECT_EQ(ids, (std::vector<std::string>{"trade_close_5", "trade_close_10", "trade_close_25",
                                           "trade_close_50", "trade_rf"}));
  click(entry->menu_button_rect("trade_close_25").center());
  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actions.front()[0].toLongLong(), 77);
  EXPECT_EQ(actions.front()[1].toString(), "EURUSD");
  // The signal carries the button's id without its trade_ prefix. Choosing an item also closes the
  // menu and clears both the open-menu and the active-action sets, which would otherwise keep
  // later payloads waiting.
  EXPECT_EQ(actions.front()[2].toString(), "close_25");
  EXPECT_FALSE(entry->menu_visible());
  EXPECT_TRUE(trade().open_menu_ids().empty());
  EXPECT_TRUE(trade().active_action_ids().empty());
  click(overlay("tp")->button_rect("trade_cancel_tp").center());
  ASSERT_EQ(actions.count(), 2);
  EXPECT_EQ(actions.back()[2].toString(), "cancel_tp");
}

TEST_F(ChartTradeLinesTest, AStopLossOnTheEntryRowSitsBesideTheEntryOverlay) {
  // The stop loss is two points above the entry, too close for both overlays to take the place
  // next to the axis.
  view_->set_trade_positions_state(position(1.10002));
  ManagedTradeActionOverlayItem* entry = overlay("entry");
  ManagedTradeActionOverlayItem* sl = overlay("sl");
  ASSERT_TRUE(entry && sl);
  // Unites the label with the buttons, because the visible overlay is both. The null check lets
  // the first button start the union when there is no label.
  const auto parts = [](const ManagedTradeActionOverlayItem* item) {
    QRectF out = item->label_rect();
    for (const auto& [id, rect] : item->button_rects()) out = out.isNull() ? rect : out.united(rect);
    return out;
  };
  // The stop loss ends about 5 pixels left of the entry's overlay, with a tolerance of three
  // quarters of a pixel. The check after it keeps the displaced overlay at least 10 pixels inside
  // the plot.
  EXPECT_NEAR(parts(sl).right(), parts(entry).left() - 5.0, 0.76);
  EXPECT_GE(parts(sl).left(), view_->scene().plot_data_scene_rect().left() + 10.0 - 0.01);
}

TEST_F(ChartTradeLinesTest, TenRefreshRequestsWithinTheIntervalLayTheOverlaysOutOnce) {
  view_->set_trade_positions_state(position());
  // Lets a refresh left over from the payload finish first; it would otherwise be counted among
  // the layouts caused by the ten requests.
  QTest::qWait(120);
  std::map<std::string, int> before;
  for (const std::string role : {"entry", "sl", "tp"}) before[role] = overlay(role)->layout_count();
  // The argument false asks for a coalesced refresh. All ten requests must end in a single pending
  // one, which raises each overlay's layout count by exactly one after the wait.
  for (int i = 0; i < 10; ++i) trade().refresh_managed_trade_overlays(false);
  EXPECT_TRUE(trade().overlay_refresh_pending());
  QTest::qWait(200);
  EXPECT_FALSE(trade().overlay_refresh_pending());
  for (const std::string role : {"entry", "sl", "tp"})
    EXPECT_EQ(overlay(role)->layout_count(), before[role] + 1) << role;
}

TEST_F(ChartTradeLinesTest, PayloadsWaitWhileAMenuIsOpen) {
  view_->set_trade_positions_state(position());
  click(overlay("entry")->label_rect().center());
  ASSERT_TRUE(overlay("entry")->menu_visible());
  view_->set_trade_positions_state(position(1.0992));
  // The new stop price is accepted but not drawn, so the line still stands at 1.099. Drawing it
  // now could replace the overlay whose menu is open.
  EXPECT_TRUE(trade().render_deferred());
  EXPECT_DOUBLE_EQ(line_item("sl")->value(), 1.099);
  // A press elsewhere on the chart closes the menu; the latest payload is drawn.
  click(line_point(1.1008) - QPointF(200, 0));
  EXPECT_FALSE(overlay("entry")->menu_visible());
  // Closing the menu does not have to draw the waiting payload at once, so the event loop gets a
  // turn before the line is read.
  QApplication::processEvents();
  EXPECT_FALSE(trade().render_deferred());
  EXPECT_DOUBLE_EQ(line_item("sl")->value(), 1.0992);
  // Escape closes an open menu too.
  click(overlay("entry")->label_rect().center());
  ASSERT_TRUE(overlay("entry")->menu_visible());
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(view_->scene().plot(), &escape);
  EXPECT_FALSE(overlay("entry")->menu_visible());
}

// Adds pending orders, which live in the drawing editor and not in the trade index. Their overlays
// are therefore looked up through drawing records, but share types, buttons and layout with those
// of positions.
class PendingOverlaysTest : public ChartTradeLinesTest {
 protected:
  static Json drawings(const std::string& state, const Json& extra = Json::object()) {
    Json order_style{{"state", state}, {"point", 0.00001}, {"strokeColor", "#69C9FF"}};
    // The extra members go to the order line alone; the stop loss and the take profit only receive
    // the state.
    for (auto it = extra.begin(); it != extra.end(); ++it) order_style[it.key()] = it.value();
    return Json{
        {"v", 2},
        {"shapes", Json::array({pending("order", 1.1, order_style), pending("sl", 1.099, {{"state", state}}),
                                pending("tp", 1.101, {{"state", state}})})}};
  }
  // Null in three cases: the drawing does not exist, it has no overlay, or the item is of another
  // type. Tests that expect no overlay first check that the drawing itself exists.
  ManagedTradeActionOverlayItem* drawing_overlay(const std::string& role) {
    const DrawingItemRecord* record = view_->drawing_editor().drawing_item("pending-ct-1-" + role);
    if (!record || !record->managed_trade_action_item) return nullptr;
    return qobject_cast<ManagedTradeActionOverlayItem*>(
        record->managed_trade_action_item->toGraphicsObject());
  }
  std::vector<std::string> buttons(const std::string& role) {
    std::vector<std::string> out;
    if (ManagedTradeActionOverlayItem* item = drawing_overlay(role))
      for (const auto& [id, rect] : item->button_rects()) out.push_back(id);
    // Sorted so that expected lists can be written alphabetically, whatever order the overlay
    // keeps its buttons in.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PendingOverlaysTest, StopLossLinesHaveNoneADraftSetAndXAPlacedOrderX) {
  view_->drawing_editor().set_drawings_state(drawings("draft"));
  ASSERT_TRUE(view_->drawing_editor().drawing_item("pending-ct-1-sl"));
  // In a draft only the order line has an overlay; the two levels are drawn without one. The
  // drawing record was checked first, so null here means no overlay and not no line.
  EXPECT_EQ(drawing_overlay("sl"), nullptr);
  EXPECT_EQ(drawing_overlay("tp"), nullptr);
  ASSERT_TRUE(drawing_overlay("order"));
  EXPECT_TRUE(drawing_overlay("order")->isVisible());
  EXPECT_EQ(buttons("order"), (std::vector<std::string>{"pending_cancel", "pending_set"}));
  view_->drawing_editor().set_drawings_state(drawings("draft", {{"showSetButtons", false}}));
  // With the set button switched off the draft's cancel button changes too: pending_cancel_order
  // takes the place of pending_cancel, the same id a placed order uses.
  EXPECT_EQ(buttons("order"), (std::vector<std::string>{"pending_cancel_order"}));
  view_->drawing_editor().set_drawings_state(drawings("placed", {{"order_ticket", 501}}));
  EXPECT_EQ(buttons("order"), (std::vector<std::string>{"pending_cancel_order"}));
  QSignalSpy cancels(view_->chart_bridge(), &NativeChartBridge::pending_order_cancel_requested);
  click(drawing_overlay("order")->button_rect("pending_cancel_order").center());
  ASSERT_EQ(cancels.count(), 1);
  EXPECT_EQ(cancels.front()[0].toString(), "ct-1");
  EXPECT_EQ(cancels.front()[1].toLongLong(), 501);
  EXPECT_EQ(cancels.front()[2].toString(), "EURUSD");
}

// A placed order's level lines carry their label and a remove button that asks
// for that level's removal; the drawing draws no label of its own for them.
TEST_F(PendingOverlaysTest, APlacedOrdersLevelLinesCarryARemoveButton) {
  const Json placed{{"ticket", 501}, {"order_ticket", 501}, {"state", "placed"}};
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2},
           {"shapes", Json::array({pending("order", 1.1, placed), pending("sl", 1.099, placed),
                                   pending("tp", 1.101, placed)})}});
  // One spy covers both roles. The loop clicks the stop loss first, so the entries are read
  // further down in that order: 0 for the stop loss, 1 for the take profit.
  QSignalSpy removals(view_->chart_bridge(), &NativeChartBridge::pending_order_line_action_requested);
  for (const std::string role : {"sl", "tp"}) {
    SCOPED_TRACE(role);
    ManagedTradeActionOverlayItem* item = drawing_overlay(role);
    ASSERT_TRUE(item);
    EXPECT_TRUE(item->isVisible());
    const std::string id = "pending_cancel_" + role;
    EXPECT_EQ(buttons(role), std::vector<std::string>{id});
    EXPECT_EQ(item->button_rect(id).size(), QSizeF(16, 16));
    EXPECT_FALSE(item->label_rect().isEmpty()) << "the label sits beside the button";
    // Goes through all the items that make up the drawing. Items that are not graphics objects
    // cannot be annotation labels, so the null from the conversion is passed over.
    for (QGraphicsItem* part : view_->drawing_editor().drawing_item("pending-ct-1-" + role)->items) {
      QGraphicsObject* object = part ? part->toGraphicsObject() : nullptr;
      EXPECT_FALSE(object && qobject_cast<AnnotationLabelItem*>(object)) << "no second label";
    }
    click(item->button_rect(id).center());
  }
  ASSERT_EQ(removals.count(), 2);
  // A level whose text ends with the money its badge shows says it once.
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2},
           {"shapes",
            Json::array({pending("order", 1.1, placed), pending("sl", 1.099,
                                                                {{"ticket", 501},
                                                                 {"state", "placed"},
                                                                 {"text", "SL  P/L -100.00"},
                                                                 {"profitBadgeText", "P/L -100.00"}})})}});
  // The amount is present in both the text and the badge. The state must split it into a main part
  // and an amount and show it once, not as SL  P/L -100.00  P/L -100.00.
  const Json sl = trade().managed_trade_overlay_state("pending-ct-1-sl");
  EXPECT_EQ(sl.value("label", ""), "SL  P/L -100.00");
  EXPECT_EQ(sl.value("label_main", ""), "SL");
  EXPECT_EQ(sl.value("label_pnl", ""), "P/L -100.00");
  EXPECT_EQ(removals[0][0].toString(), "ct-1");
  EXPECT_EQ(removals[0][1].toLongLong(), 501);
  EXPECT_EQ(removals[0][2].toString(), "EURUSD");
  EXPECT_EQ(removals[0][3].toString(), "cancel_sl");
  EXPECT_EQ(removals[1][3].toString(), "cancel_tp");
}

// A resize of the chart (a dock opened below it) moves the drawings that lie
// in scene pixels at once: the pending-order lines and the levels of a
// risk-reward drawing stay at their prices.
TEST_F(PendingOverlaysTest, AResizeKeepsPendingLinesAndRiskRewardLevelsAtTheirPrices) {
  const Json placed{{"ticket", 501}, {"order_ticket", 501}, {"state", "placed"}};
  // The drawing spans bars 250 to 260 of the 300 loaded, so both of its ends lie on existing bars.
  // Its prices, 1.1 and 1.099, are the two levels looked for after the resize.
  const Json rr{{"id", "rr-1"},
                {"type", "rr"},
                {"t1", 1'700'000'040 + 60 * 250},
                {"p1", 1.1},
                {"t2", 1'700'000'040 + 60 * 260},
                {"p2", 1.099},
                {"style", {{"tag", "auto_rr_snapshot"}}}};
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2},
           {"shapes", Json::array({pending("order", 1.1005, placed), pending("sl", 1.0995, placed), rr})}});
  QTest::qWait(150);
  // Minus one stands for a line that was not found; it is far from any expected height, so a
  // missing line fails the comparison instead of ending the test in a null access.
  const auto line_y = [&](const std::string& id) {
    const DrawingItemRecord* record = view_->drawing_editor().drawing_item(id);
    auto* line = record ? qobject_cast<GuideLineItem*>(record->item->toGraphicsObject()) : nullptr;
    return line ? line->lineStart().y() : -1.0;
  };
  // The levels are not separate items but entries in the band's list, with heights already in
  // scene pixels. This is why a resize must rewrite them.
  const auto rr_level_ys = [&] {
    std::vector<double> out;
    const DrawingItemRecord* record = view_->drawing_editor().drawing_item("rr-1");
    for (QGraphicsItem* part : record ? record->items : std::vector<QGraphicsItem*>{}) {
      auto* band = part ? qobject_cast<LevelBandOverlayItem*>(part->toGraphicsObject()) : nullptr;
      if (band)
        for (const Json& l : band->lines()) out.push_back(l.value("y1", -1.0));
    }
    return out;
  };
  const auto near_any = [](const std::vector<double>& ys, double y) {
    return std::any_of(ys.begin(), ys.end(), [y](double v) { return std::abs(v - y) < 1.0; });
  };
  // The first height is the one the chart already has, so the checks run once without a resize. A
  // failure at 380 alone then points to the resize and not to the initial drawing.
  for (const int height : {600, 380}) {
    SCOPED_TRACE(height);
    if (height != view_->height()) {
      view_->resize(1000, height);
      QTest::qWait(250);  // the resize's own turn and the overlays' coalesced refresh
    }
    const double order_y = *view_->scene().scene_y_for_price(1.1005);
    EXPECT_NEAR(line_y("pending-ct-1-order"), order_y, 0.5);
    EXPECT_NEAR(line_y("pending-ct-1-sl"), *view_->scene().scene_y_for_price(1.0995), 0.5);
    ASSERT_TRUE(drawing_overlay("sl"));
    EXPECT_NEAR(drawing_overlay("sl")->label_rect().center().y(), *view_->scene().scene_y_for_price(1.0995),
                1.0);
    const std::vector<double> levels = rr_level_ys();
    ASSERT_FALSE(levels.empty());
    EXPECT_TRUE(near_any(levels, *view_->scene().scene_y_for_price(1.1))) << "the entry level";
    EXPECT_TRUE(near_any(levels, *view_->scene().scene_y_for_price(1.099))) << "the stop level";
  }
}

TEST_F(PendingOverlaysTest, PressOnOneButtonAndReleaseOnAnotherDoesNothing) {
  view_->drawing_editor().set_drawings_state(drawings("draft"));
  ManagedTradeActionOverlayItem* order = drawing_overlay("order");
  ASSERT_TRUE(order);
  QSignalSpy sets(view_->chart_bridge(), &NativeChartBridge::pending_order_set_requested);
  QSignalSpy cancels(view_->chart_bridge(), &NativeChartBridge::pending_order_cancel_requested);
  const QRectF set = order->button_rect("pending_set");
  const QRectF cancel = order->button_rect("pending_cancel");
  press(set.center());
  // The press marks the overlay as active without acting. The action needs the release on the same
  // button, and a release elsewhere must still clear the mark, since a mark left behind would hold
  // back later payloads.
  EXPECT_EQ(trade().active_action_ids(), (std::set<std::string>{"pending-ct-1-order"}));
  release(cancel.center());
  EXPECT_EQ(sets.count(), 0);
  EXPECT_EQ(cancels.count(), 0);
  EXPECT_TRUE(trade().active_action_ids().empty());
  // The gap between the buttons takes the press: the line below stays.
  const QPointF gap((cancel.left() + set.right()) / 2.0, set.center().y());
  // Confirms that the chosen point belongs to no button. Without this the drag below would prove
  // nothing about the gap.
  ASSERT_TRUE(order->action_at(gap).empty());
  drag(gap, QPoint(0, 15), 2);
  EXPECT_DOUBLE_EQ(view_->drawing_editor().shape_by_id("pending-ct-1-order")->at("p").get<double>(), 1.1);
  EXPECT_EQ(sets.count() + cancels.count(), 0);
  click(set.center());
  ASSERT_EQ(sets.count(), 1);
  EXPECT_EQ(sets.front()[0].toString(), "ct-1");
  // The signal carries the order's price, which also shows that neither the crossed press nor the
  // drag in the gap had moved the line.
  EXPECT_DOUBLE_EQ(sets.front()[1].toDouble(), 1.1);
}

TEST_F(PendingOverlaysTest, APayloadWaitingOnAPressedPendingOverlayIsDrawnWhenTheOverlayIsRebuilt) {
  // The position's entry overlay sits clear of the order's.
  const auto away = [](double sl) {
    // The entry is at 1.1008 while the order is at 1.1, so the press on the order's button cannot
    // land on the position's overlay.
    return payload(Json::array({line("entry", 1.1008), line("sl", sl), line("tp", 1.1012)}));
  };
  view_->set_trade_positions_state(away(1.099));
  view_->drawing_editor().set_drawings_state(drawings("draft"));
  QPointer<ManagedTradeActionOverlayItem> order = drawing_overlay("order");
  ASSERT_TRUE(order);
  // A press without its release: the overlay stays active, and the payload pushed next has to wait
  // for it.
  press(order->button_rect("pending_cancel").center());
  ASSERT_EQ(trade().active_action_ids(), (std::set<std::string>{"pending-ct-1-order"}));
  view_->set_trade_positions_state(away(1.0992));
  EXPECT_TRUE(trade().render_deferred());
  // The drawing render pass builds the pending overlay anew under the held button.
  rebuild_drawings(*view_);
  // The old overlay may already be deleted, in which case the guarded pointer is null. The check
  // still holds, because it then requires the rebuilt overlay to exist.
  EXPECT_NE(drawing_overlay("order"), order.data());
  QApplication::processEvents();
  // The release can no longer reach the overlay that was pressed, as that one is gone. Rebuilding
  // must clear its mark and let the payload through; otherwise the chart would wait for good.
  EXPECT_TRUE(trade().active_action_ids().empty());
  EXPECT_FALSE(trade().render_deferred());
  EXPECT_DOUBLE_EQ(line_item("sl")->value(), 1.0992);
  // Sent after the checks, to end the press that was begun above.
  release(line_point(1.1));
}

TEST_F(PendingOverlaysTest, ADraggedPendingTakeProfitStaysAPointAboveTheOrder) {
  view_->drawing_editor().set_drawings_state(drawings("draft"));
  const QRectF data = view_->scene().plot_data_scene_rect();
  // Starts 100 pixels left of the centre and pulls down by 6 × 40 = 240 pixels, far enough to pass
  // the order at 1.1. The price must stop one point above it, at 1.1 + 0.00001.
  drag(QPointF(data.center().x() - 100, *view_->scene().scene_y_for_price(1.101)), QPoint(0, 40), 6);
  const Json* tp = view_->drawing_editor().shape_by_id("pending-ct-1-tp");
  ASSERT_TRUE(tp);
  EXPECT_NEAR(tp->at("p").get<double>(), 1.10001, 1e-9);
  EXPECT_EQ(tp->at("style").at("text"), "TP  P/L +0.00001");
}

// --- Overlays laid apart -------------------------------------------------------------------

namespace {

// Label and buttons of every shown overlay, by shape id.
std::map<std::string, QRectF> shown_parts(ChartTradeLines& trade) {
  std::map<std::string, QRectF> out;
  for (const ManagedTradeActionOverlayItem* item : trade.managed_trade_action_overlay_items()) {
    // Overlays that are hidden or have no bounds are skipped, so a test can compare the size of
    // the result with the number of overlays it expects to see.
    if (!item->isVisible() || item->bounds().isNull()) continue;
    QRectF parts = item->label_rect();
    for (const auto& [id, rect] : item->button_rects()) parts = parts.isNull() ? rect : parts.united(rect);
    out[item->shape_id()] = parts;
  }
  return out;
}

testing::AssertionResult none_covers_another(const std::map<std::string, QRectF>& parts) {
  // Compares each pair once, starting the inner loop just after the outer one. Rectangles that
  // merely touch do not count as intersecting in Qt, so overlays may lie edge to edge.
  for (auto a = parts.begin(); a != parts.end(); ++a)
    for (auto b = std::next(a); b != parts.end(); ++b)
      if (a->second.intersects(b->second))
        return testing::AssertionFailure() << a->first << " and " << b->first << " cover each other";
  return testing::AssertionSuccess();
}

}  // namespace

// A position's lines and a placed order's lines a few pixels from them, in
// whichever order they reach the chart: the same places, none covering
// another; once the order's lines go, the position's are where they would be
// alone again.
TEST_F(PendingOverlaysTest, OverlaysAreLaidApartWhicheverCameFirst) {
  const Json placed{{"ticket", 501}, {"order_ticket", 501}, {"state", "placed"}};
  const double tp = 1.1012;
  // The height of 0.0001 on screen, divided by ten, is the number of pixels one point of 0.00001
  // takes. Measuring ten points at once and dividing gives the scale of the current window, which
  // the test does not set itself.
  const double px =
      std::fabs(*view_->scene().scene_y_for_price(tp) - *view_->scene().scene_y_for_price(tp + 0.0001)) /
      10.0;
  // Turns a distance in pixels into whole points. If a point takes 0.5 pixels, 4 / 0.5 = 8 points
  // give 1.10112; if it takes more than 8, the maximum still keeps the two lines one point apart.
  const double near_tp = tp - 0.00001 * std::max(1.0, std::round(4.0 / px));  // 4 pixels below
  const Json orders{{"v", 2},
                    {"shapes", Json::array({pending("order", 1.1003, placed), pending("sl", 1.099, placed),
                                            pending("tp", near_tp, placed)})}};
  const Json positions = payload(Json::array({line("entry", 1.1008), line("sl", 1.099), line("tp", tp)}));
  const Json none{{"v", 2}, {"shapes", Json::array()}};
  const auto show_positions = [&] { view_->set_trade_positions_state(positions); };
  const auto show_orders = [&] { view_->drawing_editor().set_drawings_state(orders); };
  const auto redraw_orders = [&] { rebuild_drawings(*view_); };
  struct Case {
    const char* what;
    std::vector<std::function<void()>> steps;
  } cases[] = {
      {"position first", {show_positions, show_orders}},
      {"order first", {show_orders, show_positions}},
      {"order drawn again", {show_positions, show_orders, redraw_orders}},
  };
  std::optional<std::map<std::string, QRectF>> first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both sources are emptied before each case, so that the order of arrival is the only
    // difference between them.
    view_->set_trade_positions_state(payload(Json::array()));
    view_->drawing_editor().set_replace_managed_trade_overlays_once(true);
    view_->drawing_editor().set_drawings_state(none);
    QApplication::processEvents();
    for (const auto& step : c.steps) {
      step();
      QApplication::processEvents();
    }
    const std::map<std::string, QRectF> laid = shown_parts(trade());
    ASSERT_EQ(laid.size(), 6u);
    EXPECT_TRUE(none_covers_another(laid));
    // The first case sets the reference and also passes the comparison with itself; the later ones
    // must match it rectangle by rectangle.
    if (!first) first = laid;
    EXPECT_EQ(laid, *first);
  }
  // The order goes: the position's take profit and stop loss move back.
  const QRectF axis = view_->scene().right_axis_scene_rect();
  const double anchor = (axis.isNull() ? view_->scene().plot_data_scene_rect().right() : axis.left()) - 8.0;
  // Makes sure that the take profit had been pushed aside by the order. If it had stood at the
  // anchor all along, finding it there at the end would show nothing.
  ASSERT_LT(first->at("trade-demo-1-77-tp").right(), anchor - 1.0) << "it made way";
  view_->drawing_editor().set_replace_managed_trade_overlays_once(true);
  view_->drawing_editor().set_drawings_state(none);
  QApplication::processEvents();
  for (const char* role : {"tp", "sl"})
    EXPECT_NEAR(shown_parts(trade()).at(std::string("trade-demo-1-77-") + role).right(), anchor, 0.01)
        << role;
}

// Two positions on one row: the later ticket's entry makes way, and follows
// the other's label as a badge widens and narrows it, where a whole layout
// would put it.
TEST_F(ChartTradeLinesTest, AnEntryOfAnotherTicketOnTheRowMakesWayAndFollowsItsBadge) {
  const auto entry = [](int ticket, double price) {
    Json shape = line("entry", price, Json::object(), "demo:1:" + std::to_string(ticket));
    shape["id"] = "trade-demo-1-" + std::to_string(ticket) + "-entry";
    shape["style"]["ticket"] = ticket;
    return shape;
  };
  // The two entries are one point apart and have equal texts, so only the ticket decides which of
  // them keeps the place by the axis.
  view_->set_trade_positions_state(payload(Json::array({entry(77, 1.1), entry(78, 1.10001)})));
  const auto laid = [&] { return shown_parts(trade()); };
  ASSERT_EQ(laid().size(), 2u);
  EXPECT_TRUE(none_covers_another(laid()));
  EXPECT_LT(laid().at("trade-demo-1-78-entry").right(), laid().at("trade-demo-1-77-entry").left());
  for (const char* text : {"P/L +1,234,567.89", "P/L +2.00", "P/L -98,765.43"}) {
    SCOPED_TRACE(text);
    // The update names only the entry of ticket 77. The other entry receives no badge, yet it must
    // be laid out again because its neighbour's width changed.
    view_->set_trade_position_profit_badges(
        Json{{"updates", Json::array({Json{{"id", "trade-demo-1-77-entry"}, {"profitBadgeText", text}}})}});
    const std::map<std::string, QRectF> badged = laid();
    // The gap between the two is 6 pixels at each width, so the displaced entry comes back when
    // the badge shrinks and does not stay at its furthest position.
    EXPECT_NEAR(badged.at("trade-demo-1-78-entry").right(), badged.at("trade-demo-1-77-entry").left() - 6.0,
                0.01);
    trade().refresh_managed_trade_overlays(true);
    EXPECT_EQ(laid(), badged);
  }
}

// On a chart too narrow to lay them apart, two take profits overlap: a press
// at any pixel acts on the overlay drawn there on top, never on one under
// it, and where neither is drawn, on neither.
TEST_F(PendingOverlaysTest, APressActsOnTheOverlayDrawnOnTopAtItsPixel) {
  view_->resize(230, 600);
  QTest::qWait(150);
  const Json placed{{"ticket", 501}, {"order_ticket", 501}, {"state", "placed"}};
  const double tp = 1.1012;
  const double px =
      std::fabs(*view_->scene().scene_y_for_price(tp) - *view_->scene().scene_y_for_price(tp + 0.0001)) /
      10.0;
  // Labels wider than half the plot.
  const Json wide{{"text", "TP  P/L +1,234,567.89"}};
  // Places the order's take profit about 10 pixels below the position's, so that the overlays
  // overlap in part and some pixels belong to only one of them.
  Json order_tp = pending("tp", tp - 0.00001 * std::max(1.0, std::round(10.0 / px)), placed);
  order_tp["style"]["text"] = wide["text"];
  view_->set_trade_positions_state(payload(Json::array({line("entry", 1.1), line("tp", tp, wide)})));
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2}, {"shapes", Json::array({pending("order", 1.0998, placed), order_tp})}});
  QTest::qWait(50);
  ManagedTradeActionOverlayItem* mine = overlay("tp");
  ManagedTradeActionOverlayItem* order = drawing_overlay("tp");
  ASSERT_TRUE(mine && order && mine->isVisible() && order->isVisible());
  // The rest of the test depends on this overlap. If the layout found room for both, each pixel
  // would have one candidate and the stacking order would not be tested.
  ASSERT_TRUE(mine->bounds().intersects(order->bounds())) << "the chart leaves no room to lay them apart";
  QSignalSpy positions(view_->chart_bridge(), &NativeChartBridge::trade_line_action_requested);
  QSignalSpy orders(view_->chart_bridge(), &NativeChartBridge::pending_order_line_action_requested);
  QGraphicsScene* scene = view_->scene().plot()->scene();
  const QRectF area = mine->bounds().united(order->bounds());
  int acted = 0;
  for (double y = area.top() + 0.5; y < area.bottom(); y += 2.0)
    for (double x = area.left() + 0.5; x < area.right(); x += 3.0) {
      // The scene point of the pixel pressed.
      const QPointF at = view_->scene().plot()->mapToScene(to_viewport(QPointF(x, y)));
      // What is drawn there on top: the first overlay in stacking order whose label or button holds it.
      std::string expected;
      // The scene lists items from the topmost down, so the first overlay whose label or button
      // holds the point is the one seen there. Areas inside an overlay's bounds where it draws
      // neither are skipped, and the overlay beneath gets its turn.
      for (QGraphicsItem* item : scene->items(at)) {
        auto* top = item->toGraphicsObject()
                        ? qobject_cast<ManagedTradeActionOverlayItem*>(item->toGraphicsObject())
                        : nullptr;
        if (!top || (top != mine && top != order)) continue;
        const bool drawn = top->label_rect().contains(at) ||
                           std::any_of(top->button_rects().begin(), top->button_rects().end(),
                                       [&](const auto& b) { return b.second.contains(at); });
        if (!drawn) continue;
        // Empty when the point is on a label that offers no action. The search still stops,
        // because a label on top must also shield the button under it.
        expected = top->action_at(at);
        break;
      }
      positions.clear();
      orders.clear();
      click(at);
      QApplication::processEvents();
      std::string got;
      // One click must not raise two signals. That case gets a text of its own, which matches no
      // action id and so fails the comparison.
      if (positions.count() + orders.count() > 1) {
        got = "more than one action";
      } else if (positions.count() == 1) {
        got = positions.front()[2].toString() == "cancel_tp" ? "trade_cancel_tp" : "another action";
      } else if (orders.count() == 1) {
        got = orders.front()[3].toString() == "cancel_tp" ? "pending_cancel_tp" : "another action";
      }
      acted += !got.empty();
      ASSERT_EQ(got, expected) << "at " << x << ", " << y;
    }
  // Most sampled points can expect no action, and the comparison holds for them even if no button
  // works. The count makes sure that a fair number of clicks did trigger one.
  EXPECT_GT(acted, 10) << "both buttons were pressed";
}

}  // namespace chart_trade_lines_test
}  // namespace vantrel::charting
