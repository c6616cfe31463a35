/*
 * Exercises the chart's trade tools end to end: the bracket drag that adds a stop or target to a
 * position or pending order, the armed one-click drag, the parallel stop line, and the cursors
 * that go with them. Mouse and key events are sent into the plot, and the tests then read back
 * three things: the signals of the chart bridge, the exported shapes, and the live state of the
 * tools. The fixture logs the signals into one shared list, so a test checks their order across
 * kinds as well as their presence. Two plain tests check the id and role rules on their own, and a
 * chart without candles.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/chart_trade_tools.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace chart_trade_tools_test {

// A chart of 300 one-minute bars (last close 1.1005) driven through its
// real viewport: presses, moves and releases go the way the plot gets them.
class ChartTradeToolsTest : public ::testing::Test {
 protected:
  // Builds the chart first and connects the recorders last, so loading the bars leaves nothing in
  // the log. A test therefore starts from an empty order_ and sees just the signals its own steps
  // cause.
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    // The closes cycle through seven values. The last index is 299, and 299 % 7 is 5, so the last
    // close is 1.1 + 0.0005 = 1.1005. Highs and lows are the same on every bar, which lets a test
    // aim at 1.1015 without caring which bar lies under the pointer.
    for (int i = 0; i < 300; ++i)
      bars.push_back({{"time", 1'700'000'040 + 60 * i},
                      {"open", 1.1},
                      {"high", 1.1015},
                      {"low", 1.0985},
                      {"close", 1.1 + 0.0001 * (i % 7)}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    // Pending show and resize work runs here, before a test turns prices into pixels. Coordinates
    // taken earlier could belong to another layout.
    QApplication::processEvents();
    order_.clear();
    // The view is the context object of these connections, so they end with it. The lambdas write
    // into the fixture's vectors, which must therefore outlive the view.
    QObject::connect(view_->chart_bridge(), &NativeChartBridge::trade_tool_mode_changed, view_.get(),
                     [this](const QString& tool, bool active) {
                       order_.push_back(tool.toStdString() + (active ? ":on" : ":off"));
                     });
    QObject::connect(view_->chart_bridge(), &NativeChartBridge::trade_positions_changed, view_.get(),
                     [this] { order_.push_back("positions"); });
    QObject::connect(view_->chart_bridge(), &NativeChartBridge::drawings_changed, view_.get(),
                     [this] { order_.push_back("drawings"); });
    QObject::connect(view_->chart_bridge(), &NativeChartBridge::magic_trade_requested, view_.get(),
                     [this](double entry, double stop, const QString& type) {
                       order_.push_back("magic_request:" + type.toStdString());
                       requests_.push_back({entry, stop});
                     });
    // This signal carries a stop but no entry, so the stop is stored in both halves of the pair to
    // share requests_ with the one-click tool.
    QObject::connect(view_->chart_bridge(), &NativeChartBridge::parallel_trade_requested, view_.get(),
                     [this](double stop) {
                       order_.push_back("parallel_request");
                       requests_.push_back({stop, stop});
                     });
  }
  // Destroys the view while order_ and requests_ still exist. Left to member destruction, the
  // vectors would go first, because they are declared after view_. The override cursor belongs to
  // the whole application, so one left behind would leak into the next test; checking after the
  // reset also covers the destructor's cleanup.
  void TearDown() override {
    view_.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }

  // The cast to a reference throws std::bad_cast if the view holds another kind of overlay, so a
  // wrong type fails the test instead of yielding a null pointer.
  ChartTradeLines& lines() { return dynamic_cast<ChartTradeLines&>(view_->trade_overlays()); }
  ChartTradeTools& tools() { return lines().trade_tools(); }

  // Builds one line of a buy position with ticket 77. Entries in extra are merged into the style
  // and win over the defaults there, but they can't reach top-level keys such as "locked", which
  // is true just for the entry role. A test that needs another value there sets it on the returned
  // shape.
  static Json position_line(const std::string& role, double price, const Json& extra = Json::object()) {
    Json style{{"tag", "trade_sltp"}, {"role", role},       {"uid", "demo:1:77"},   {"ticket", 77},
               {"account_key", "demo:1"}, {"symbol", "EURUSD"}, {"side", "buy"},  {"volume", 0.1},
               {"point", 0.00001},      {"digits", 5},       {"lineWidth", 2},     {"text", "BUY 0.1"}};
    for (auto it = extra.begin(); it != extra.end(); ++it) style[it.key()] = it.value();
    return Json{{"id", "trade-demo-1-77-" + role}, {"type", "hline"}, {"p", price}, {"locked", role == "entry"},
                {"style", style}};
  }
  static Json positions(Json shapes) { return Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", shapes}}; }
  // Builds a sell limit order line as a drawing rather than as part of the positions payload. It
  // has an "order_ticket" but no plain "ticket", which matters where the levels derived from it
  // are checked.
  static Json pending_order(const std::string& state, double price) {
    return Json{{"id", "pending-ct-9-order"},
                {"type", "hline"},
                {"p", price},
                {"locked", false},
                {"style",
                 {{"tag", "trade_pending_order"}, {"role", "order"}, {"state", state}, {"client_tag", "ct-9"},
                  {"order_ticket", 555}, {"account_key", "demo:1"}, {"symbol", "EURUSD"}, {"side", "sell"},
                  {"order_kind", "SELL_LIMIT"}, {"volume", 0.2}, {"strokeColor", "#69C9FF"}, {"text", "SELL"}}}};
  }
  // Reads the positions back through the view's export, so the checks see what a caller would get
  // and not the tool's internal state.
  Json held_positions() { return Json::parse(view_->export_trade_positions_state().toStdString()); }
  // Returns a pointer into the given payload, or null if no shape has that id. The payload must
  // live as long as the pointer is used: keep it in a local, or finish with the result inside the
  // same full expression.
  const Json* held(const Json& payload, const std::string& id) {
    for (const Json& s : payload["shapes"])
      if (s["id"] == id) return &s;
    return nullptr;
  }

  QWidget* viewport() { return view_->scene().plot()->viewport(); }
  // Maps a price to a viewport point in the middle column of the plot area, shifted by dx pixels.
  // The result is rounded to whole pixels, so reading the price back there need not give the same
  // number. That is why tests compare with price_at() of the point they pressed instead of with
  // the price they started from.
  QPoint at_price(double price, int dx = 0) {
    const QRectF data = view_->scene().plot_data_scene_rect();
    return view_->scene().plot()->mapFromScene(
               QPointF(data.center().x(), *view_->scene().scene_y_for_price(price))) +
           QPoint(dx, 0);
  }
  // The price the chart reads at a viewport point, as a drag there reads it.
  double price_at(QPoint p) {
    return view_->scene().scene_to_point(view_->scene().plot()->mapToScene(p))->y();
  }
  // Delivers the event synchronously, so its direct effects can be checked on return. For Qt,
  // button is the one that changed and buttons are those held afterwards: a move therefore has no
  // button but the left one held, and a release has the left button but none held.
  void send(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(viewport()->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport(), &event);
  }
  void press(QPoint at) { send(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton); }
  void move(QPoint at) { send(QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton); }
  void release(QPoint at) { send(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton); }
  // Goes through the halfway point, so the tool sees two moves before the release. The start is
  // never moved onto itself, and the queued work left by the release runs before returning.
  void drag(QPoint from, QPoint to) {
    press(from);
    move(from + (to - from) / 2);
    move(to);
    release(to);
    QApplication::processEvents();
  }
  // Keys go to the plot widget, while mouse events go to its viewport.
  void key(int k) {
    QKeyEvent event(QEvent::KeyPress, k, Qt::NoModifier);
    QApplication::sendEvent(view_->scene().plot(), &event);
  }

  // Declared before view_, which keeps a pointer to it, so the clock is still alive whenever the
  // view is destroyed.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
  // Signal names in order of arrival, such as "magic:on" or "positions". Tests clear it after
  // their setup steps so that a comparison covers one action.
  std::vector<std::string> order_;
  std::vector<std::pair<double, double>> requests_;
};

using Events = std::vector<std::string>;

// --- Bracket drag -----------------------------------------------------------------------

TEST_F(ChartTradeToolsTest, ABuyWithTheMarketAboveItsEntryGetsItsLevelFromWhereTheDragEnds) {
  view_->set_trade_positions_state(positions(Json::array({position_line("entry", 1.1)})));
  const QPoint entry = at_price(1.1);
  // The market is what the last-price line shows; a pointer row a few pixels above the entry.
  const QPoint market = entry - QPoint(0, 30);
  // The override is the price read at a pixel, not a round number. A release on that same pixel
  // then reads the identical double, which the "exactly at the market" step below depends on.
  view_->price_lines().set_override(true, price_at(market));
  ASSERT_DOUBLE_EQ(*tools().trade_bracket_current_market_price(), price_at(market));

  // Released 2 px lower: the drag never started and nothing is written.
  drag(entry, entry + QPoint(0, 2));
  // The mode is announced on the press and again on the release, even when the pointer moved too
  // little to make a level.
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off"}));
  EXPECT_EQ(held_positions()["shapes"].size(), 1u);
  EXPECT_FALSE(tools().bracket_drag_active());

  // Between the entry and the market: in profit, so a stop loss.
  order_.clear();
  // Screen y grows downwards, so subtracting 10 moves up in price. The release lies 10 px above
  // the entry and 20 px below the market. For a position the market is the reference: a buy level
  // below it is a stop, even though it is above the entry.
  press(entry);
  move(entry - QPoint(0, 10));
  ASSERT_TRUE(tools().bracket_preview_line()->isVisible());
  EXPECT_EQ(tools().bracket_preview_line()->pen().color(), QColor("#FF3B30"));
  release(entry - QPoint(0, 10));
  // The mode goes off before the new positions are announced, so a listener that handles
  // "positions" already finds the drag finished.
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off", "positions"}));
  EXPECT_FALSE(tools().bracket_preview_line()->isVisible());
  const Json with_sl = held_positions();
  const Json* sl = held(with_sl, "trade-demo-1-77-sl");
  ASSERT_TRUE(sl);
  EXPECT_DOUBLE_EQ((*sl)["p"].get<double>(), price_at(entry - QPoint(0, 10)));
  EXPECT_EQ((*sl)["locked"], false);
  EXPECT_EQ((*sl)["style"]["role"], "sl");
  EXPECT_EQ((*sl)["style"]["strokeColor"], "#FF3B30");
  EXPECT_EQ((*sl)["style"]["text"], "SL");
  EXPECT_EQ((*sl)["style"]["uid"], "demo:1:77");
  // Ticket, uid, line width and digits come from the entry line's style; role, text and colour are
  // set for the new level.
  EXPECT_EQ((*sl)["style"]["ticket"], 77);
  EXPECT_EQ((*sl)["style"]["lineWidth"], 2);
  EXPECT_EQ((*sl)["style"]["dash"], Json::array({2.0, 4.0}));
  EXPECT_EQ((*sl)["style"]["digits"], 5);
  // The level must also exist as a rendered line on the chart, not just in the exported payload.
  EXPECT_EQ(lines().trade_position_lines().count("trade-demo-1-77-sl"), 1u);

  // Exactly at the market: a take profit.
  order_.clear();
  // Price and reference are equal here, and a tie counts as the target side.
  drag(entry, market);
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off", "positions"}));
  const Json with_tp = held_positions();
  const Json* tp = held(with_tp, "trade-demo-1-77-tp");
  ASSERT_TRUE(tp);
  EXPECT_EQ((*tp)["style"]["strokeColor"], "#34C759");
  EXPECT_EQ((*tp)["style"]["text"], "TP");
}

TEST_F(ChartTradeToolsTest, AnExistingStopMovesInPlaceAndAnUnchangedReleaseWritesNothing) {
  Json sl = position_line("sl", 1.099, {{"role", "sl"}, {"text", "SL -12"}, {"custom", "kept"}});
  // Set on the shape itself because the helper's extra values go into the style. The drag has to
  // unlock the line again.
  sl["locked"] = true;
  view_->set_trade_positions_state(positions(Json::array({position_line("entry", 1.1), sl})));
  const QPoint entry = at_price(1.1);
  const QPoint below = entry + QPoint(0, 15);
  drag(entry, below);
  const Json after = held_positions();
  // Still two shapes: the level id derived from the entry matches the stop already there, so that
  // shape is updated and no second one is added. Its text is rewritten from "SL -12" to "SL",
  // while the unknown "custom" key survives.
  ASSERT_EQ(after["shapes"].size(), 2u);
  const Json* moved = held(after, "trade-demo-1-77-sl");
  ASSERT_TRUE(moved);
  EXPECT_DOUBLE_EQ((*moved)["p"].get<double>(), price_at(below));
  EXPECT_EQ((*moved)["locked"], false);
  EXPECT_EQ((*moved)["style"]["text"], "SL");
  EXPECT_EQ((*moved)["style"]["strokeColor"], "#FF3B30");
  EXPECT_EQ((*moved)["style"]["custom"], "kept");
  // The same release again finds nothing to change: only the mode signals.
  order_.clear();
  // The same pixel gives the same price, and with nothing changed no "positions" signal follows
  // the mode pair.
  drag(entry, below);
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off"}));
}

TEST_F(ChartTradeToolsTest, EscapeMidDragWritesNothingAndTheReleaseGoesOn) {
  view_->set_trade_positions_state(positions(Json::array({position_line("entry", 1.1)})));
  const QPoint entry = at_price(1.1);
  press(entry);
  move(entry + QPoint(0, 20));
  ASSERT_TRUE(tools().bracket_preview_line()->isVisible());
  // Escape itself ends the mode and hides the preview. The later release must add neither a second
  // "off" nor a level, which the exact list below proves.
  key(Qt::Key_Escape);
  EXPECT_FALSE(tools().bracket_drag_active());
  EXPECT_FALSE(tools().bracket_preview_line()->isVisible());
  release(entry + QPoint(0, 20));
  QApplication::processEvents();
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off"}));
  EXPECT_EQ(held_positions()["shapes"].size(), 1u);
}

TEST_F(ChartTradeToolsTest, APlacedPendingSellGetsItsStopAboveAndItsTargetBelowAndADraftStartsNothing) {
  // The market stays far below the order: it does not count for an order.
  view_->price_lines().set_override(true, 1.0990);
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2}, {"shapes", Json::array({pending_order("placed", 1.1)})}});
  QSignalSpy drawings(view_->chart_bridge(), &NativeChartBridge::drawings_changed);
  const QPoint order = at_price(1.1);
  drag(order, order - QPoint(0, 20));
  drag(order, order + QPoint(0, 25));
  ASSERT_EQ(drawings.count(), 2);
  // A pending order lives among the drawings, so its new levels are announced with "drawings" and
  // never with "positions". Each drag writes once.
  EXPECT_EQ(order_, (Events{"trade_bracket_drag:on", "trade_bracket_drag:off", "drawings",
                            "trade_bracket_drag:on", "trade_bracket_drag:off", "drawings"}));
  // The third argument of the signal holds the payload as JSON text. The last emission is used
  // because it contains the results of both drags.
  const Json payload = Json::parse(drawings.back()[2].toString().toStdString());
  const Json* sl = held(payload, "pending-ct-9-sl");
  const Json* tp = held(payload, "pending-ct-9-tp");
  ASSERT_TRUE(sl && tp);
  EXPECT_GT((*sl)["p"].get<double>(), 1.1);
  EXPECT_LT((*tp)["p"].get<double>(), 1.1);
  for (const Json* level : {sl, tp}) {
    EXPECT_EQ((*level)["style"]["tag"], "trade_pending_order");
    EXPECT_EQ((*level)["style"]["client_tag"], "ct-9");
    EXPECT_EQ((*level)["style"]["order_ticket"], 555);
    // The order line has no "ticket" of its own; the value is filled from its "order_ticket".
    EXPECT_EQ((*level)["style"]["ticket"], 555);
    EXPECT_EQ((*level)["style"]["state"], "placed");
    EXPECT_EQ((*level)["style"]["order_kind"], "SELL_LIMIT");
  }
  EXPECT_EQ((*sl)["style"]["role"], "sl");
  EXPECT_EQ((*tp)["style"]["role"], "tp");

  // A draft order line starts nothing: the press goes on to the line itself.
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2}, {"shapes", Json::array({pending_order("draft", 1.1)})}});
  order_.clear();
  press(order);
  EXPECT_FALSE(tools().bracket_drag_active());
  release(order);
  EXPECT_TRUE(order_.empty());
}

TEST_F(ChartTradeToolsTest, ThePressGoesToTheNearerLineAndAnEntryWithoutTicketStartsNothing) {
  Json no_ticket = position_line("entry", 1.1);
  // A ticket of 0 counts as no ticket, so there is no position to which a level could be attached.
  no_ticket["style"]["ticket"] = 0;
  view_->set_trade_positions_state(positions(Json::array({no_ticket})));
  press(at_price(1.1));
  EXPECT_FALSE(tools().bracket_drag_active());
  release(at_price(1.1));
  EXPECT_TRUE(order_.empty());

  // A position line and a pending line 4 px apart: each press finds the nearer one.
  view_->set_trade_positions_state(positions(Json::array({position_line("entry", 1.1)})));
  const QRectF data = view_->scene().plot_data_scene_rect();
  const double y = *view_->scene().scene_y_for_price(1.1);
  view_->drawing_editor().set_drawings_state(
      Json{{"v", 2},
           {"shapes", Json::array({pending_order("placed", *view_->scene().price_for_scene_y(y + 4.0))})}});
  // Looks up a line at an offset in scene pixels from the entry line and returns its id, or an
  // empty string if none is within reach.
  const auto found = [&](double dy) -> std::string {
    const Json* shape = tools().trade_entry_shape_at_scene_pos(QPointF(data.center().x(), y + dy));
    return shape ? (*shape)["id"].get<std::string>() : std::string();
  };
  // With the lines at 0 and 4, offset 1 is 1 px from the position and 3 px from the order, and
  // offset 3 is the reverse. At offset 2 both are 2 px away, and the position line wins the tie.
  // At -6.5 the nearer line is 6.5 px off, which is already out of reach.
  EXPECT_EQ(found(1.0), "trade-demo-1-77-entry");
  EXPECT_EQ(found(3.0), "pending-ct-9-order");
  EXPECT_EQ(found(2.0), "trade-demo-1-77-entry");
  EXPECT_EQ(found(-6.5), "");
}

TEST(ChartTradeBracketRules, LevelIdsAndRoles) {
  const auto shape = [](const std::string& id, const Json& style) {
    return Json{{"id", id}, {"type", "hline"}, {"style", style}};
  };
  const std::string long_uid(200, 'a');
  // An id ending in "-entry" or "-order" keeps its stem and swaps the ending for the role.
  // Otherwise the stem is built from the client tag, the uid or the ticket, with unsuitable
  // characters turned into dashes: " ct 9 / x " is trimmed and becomes "ct-9---x". A tag of
  // slashes leaves nothing usable, so "pending" takes its place; a position with no identity gets
  // "position".
  struct IdCase {
    Json shape;
    std::string role, expected;
  } ids[] = {
      {shape("trade-demo-1-77-entry", {{"tag", "trade_sltp"}}), "sl", "trade-demo-1-77-sl"},
      {shape("pending-ct-9-order", {{"tag", "trade_pending_order"}}), "tp", "pending-ct-9-tp"},
      {shape("line", {{"tag", "trade_pending_order"}, {"client_tag", " ct 9 / x "}}), "sl", "pending-ct-9---x-sl"},
      {shape("line", {{"tag", "trade_pending_order"}, {"client_tag", "///"}}), "sl", "pending-pending-sl"},
      {shape("line", {{"tag", "trade_sltp"}, {"uid", "demo:1:77"}}), "tp", "trade-demo-1-77-tp"},
      {shape("line", {{"tag", "trade_sltp"}, {"ticket", 42}}), "sl", "trade-42-sl"},
      {shape("", {{"tag", "trade_sltp"}}), "sl", "trade-position-sl"},
  };
  for (const IdCase& c : ids) EXPECT_EQ(trade_bracket_level_id(c.shape, c.role), c.expected) << c.shape.dump();
  const std::string hashed = trade_bracket_level_id(shape("x", {{"uid", long_uid}}), "sl");
  // The middle part is capped at 96 characters: 83 from the uid, a dash and 12 hex digits. For the
  // 200-letter uid the id is 6 + 96 + 3 = 105 characters long.
  ASSERT_EQ(hashed.size(), std::string("trade-").size() + 96 + std::string("-sl").size());
  EXPECT_EQ(hashed.substr(0, 6 + 83), "trade-" + std::string(83, 'a'));
  EXPECT_EQ(hashed[6 + 83], '-');
  // Starting at index 90, the first character that is not a hex digit is the dash of "-sl" at
  // index 102, so exactly 12 digits lie between.
  EXPECT_EQ(hashed.find_first_not_of("0123456789abcdef", 6 + 84), 6u + 96u);

  // A buy has its stop below the reference and a sell above it; equal prices give the target for
  // both. A side that is neither, priced below the reference, gives a stop as a buy would.
  struct RoleCase {
    const char* side;
    double reference, price;
    const char* expected;
  } roles[] = {{"buy", 1.1, 1.09, "sl"},  {"buy", 1.1, 1.11, "tp"},  {"buy", 1.1, 1.1, "tp"},
               {"sell", 1.1, 1.11, "sl"}, {"sell", 1.1, 1.09, "tp"}, {"sell", 1.1, 1.1, "tp"},
               {"other", 1.1, 1.09, "sl"}};
  for (const RoleCase& c : roles)
    EXPECT_EQ(trade_bracket_role_for_price(c.side, c.reference, c.price), c.expected) << c.side << " " << c.price;
}

// --- One-click trade -------------------------------------------------------------------

TEST_F(ChartTradeToolsTest, TheOrderTypeIsNormalisedAndEveryCallIsAnnounced) {
  struct Case {
    const char* given;
    const char* stored;
  } cases[] = {{"Limit", "limit"}, {" STOP ", "stop"}, {"market", "market"}, {"", "market"}, {"iceberg", "market"}};
  for (const Case& c : cases) {
    view_->set_magic_trade_mode(true, c.given);
    EXPECT_EQ(tools().magic_order_type().toStdString(), c.stored) << c.given;
  }
  // Arming while already armed is announced again, so five calls give five signals. The two calls
  // that disarm below are both announced too, which makes seven.
  EXPECT_EQ(order_, Events(5, "magic:on"));
  view_->set_magic_trade_mode(false);
  view_->set_magic_trade_mode(false);
  EXPECT_EQ(order_.back(), "magic:off");
  EXPECT_EQ(order_.size(), 7u);
  EXPECT_FALSE(tools().magic_armed());
}

TEST_F(ChartTradeToolsTest, AnArmedDragRequestsOneTradeAndDisarms) {
  view_->set_magic_trade_mode(true, "Limit");
  const QPoint from = at_price(1.1), to = from + QPoint(20, 40);
  press(from);
  ASSERT_TRUE(tools().magic_drag_active());
  ASSERT_TRUE(tools().magic_preview_icon() && tools().magic_preview_icon()->isVisible());
  // The icon marks the entry: it sits at the press point and must stay there when the pointer
  // moves on to the stop.
  EXPECT_EQ(tools().magic_preview_icon()->pos(), view_->scene().plot()->mapToScene(from));
  EXPECT_EQ(tools().transient_ruler_source(), "magic");
  move(to);
  EXPECT_EQ(tools().magic_preview_icon()->pos(), view_->scene().plot()->mapToScene(from));
  release(to);
  // The request goes out before the tool reports itself disarmed, and it carries the normalised
  // order type. One drag uses up the arming.
  EXPECT_EQ(order_, (Events{"magic:on", "magic_request:limit", "magic:off"}));
  ASSERT_EQ(requests_.size(), 1u);
  // The press gives the entry price and the release gives the stop.
  EXPECT_DOUBLE_EQ(requests_[0].first, price_at(from));
  EXPECT_DOUBLE_EQ(requests_[0].second, price_at(to));
  EXPECT_FALSE(tools().magic_armed());
  EXPECT_FALSE(tools().transient_ruler_active());
  EXPECT_FALSE(tools().magic_preview_icon()->isVisible());
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);
}

TEST_F(ChartTradeToolsTest, ADragTooShortOrWithoutDistanceRequestsNothingAndStaysArmed) {
  view_->set_magic_trade_mode(true, "market");
  const QPoint from = at_price(1.1);
  // (2, 2) changes the price but is too short. (3, 0) stays on the same pixel row, so entry and
  // stop would be the same price. (0, 3) is long enough and has a price distance, so it alone
  // makes a request.
  struct Case {
    QPoint offset;
    bool requested;
  } cases[] = {{{2, 2}, false}, {{3, 0}, false}, {{0, 3}, true}};
  for (const Case& c : cases) {
    order_.clear();
    requests_.clear();
    view_->set_magic_trade_mode(true);
    order_.clear();
    drag(from, from + c.offset);
    EXPECT_EQ(requests_.size(), c.requested ? 1u : 0u) << c.offset.x() << "," << c.offset.y();
    EXPECT_EQ(tools().magic_armed(), !c.requested);
    EXPECT_FALSE(tools().magic_drag_active());
    if (!c.requested) {
      // A rejected drag is silent: no "magic:off" either, since the tool stays armed for another
      // try.
      EXPECT_TRUE(order_.empty());
    }
  }
}

TEST_F(ChartTradeToolsTest, ShiftDisarmsAndEscapeIsConsumedOnlyWhenItCancelledSomething) {
  view_->set_magic_trade_mode(true);
  order_.clear();
  key(Qt::Key_Shift);
  EXPECT_FALSE(tools().magic_armed());
  EXPECT_EQ(order_, (Events{"magic:off"}));
  // A drag cut short by Shift requests nothing.
  view_->set_magic_trade_mode(true);
  press(at_price(1.1));
  move(at_price(1.1) + QPoint(0, 30));
  key(Qt::Key_Shift);
  // The button is still down when Shift cancels the drag, so this release arrives with no drag to
  // finish and must not request a trade.
  release(at_price(1.1) + QPoint(0, 30));
  EXPECT_TRUE(requests_.empty());
  EXPECT_FALSE(tools().transient_ruler_active());

  QKeyEvent idle(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // Calls the handler directly because its return value is the point here: false leaves Escape to
  // others when nothing was active, true means it was used up by disarming.
  EXPECT_FALSE(lines().handle_key(&idle));
  view_->set_magic_trade_mode(true);
  QKeyEvent armed(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  EXPECT_TRUE(lines().handle_key(&armed));
  EXPECT_FALSE(tools().magic_armed());
}

TEST_F(ChartTradeToolsTest, ArmedThePriceScaleStartsNothingAndAnActionButtonStartsADrag) {
  view_->set_trade_positions_state(positions(Json::array(
      {position_line("entry", 1.1), position_line("sl", 1.099, {{"role", "sl"}, {"text", "SL"}})})));
  QApplication::processEvents();
  QSignalSpy actions(view_->chart_bridge(), &NativeChartBridge::trade_line_action_requested);
  view_->set_magic_trade_mode(true);
  const QRectF axis = view_->scene().right_axis_scene_rect();
  ASSERT_FALSE(axis.isEmpty());
  // This press is level with the entry line, but on the price axis and outside the plot area. It
  // must neither begin a drag nor use up the arming.
  press(view_->scene().plot()->mapFromScene(
      QPointF(axis.center().x(), *view_->scene().scene_y_for_price(1.1))));
  EXPECT_FALSE(tools().magic_drag_active());
  release(view_->scene().plot()->mapFromScene(
      QPointF(axis.center().x(), *view_->scene().scene_y_for_price(1.1))));
  EXPECT_TRUE(tools().magic_armed());

  const auto& rendered = lines().trade_position_lines();
  ManagedTradeActionOverlayItem* overlay = rendered.at("trade-demo-1-77-sl").overlay.data();
  ASSERT_TRUE(overlay);
  const QRectF button = overlay->button_rect("trade_cancel_sl");
  ASSERT_FALSE(button.isNull());
  const QPoint on_button = view_->scene().plot()->mapFromScene(button.center());
  // While armed, the one-click tool takes the press ahead of the cancel button under it. The
  // result must be one trade request and no line action, or a single click would do both.
  press(on_button);
  EXPECT_TRUE(tools().magic_drag_active());
  move(on_button + QPoint(0, 40));
  release(on_button + QPoint(0, 40));
  EXPECT_EQ(requests_.size(), 1u);
  EXPECT_EQ(actions.count(), 0);
}

TEST_F(ChartTradeToolsTest, TheOneClickRulerKeepsThePointersPriceAndTheCrosshairRulerSnaps) {
  view_->magnet().set_state(true, "hard");
  // Two pixels below every bar's high, well within the magnet's reach.
  const QPoint near_high = at_price(1.1015) + QPoint(0, 2);
  const double pointer_price = price_at(near_high);
  // If both prices were equal, the checks below could not tell a snapped ruler from an unsnapped
  // one.
  ASSERT_NE(pointer_price, 1.1015);

  view_->set_magic_trade_mode(true);
  press(near_high);
  ASSERT_TRUE(tools().transient_ruler_active());
  const Json magic = tools().transient_ruler_shape();
  EXPECT_DOUBLE_EQ(magic["p1"].get<double>(), pointer_price);
  // Only the price is left unsnapped. The time still falls on a bar, which is why it is a whole
  // number of 60-second steps from the first bar.
  EXPECT_EQ((magic["t1"].get<long long>() - 1'700'000'040) % 60, 0);
  EXPECT_EQ(magic["style"]["strokeColor"], "#a855f7");
  // Ends the ruler and disarms the tool, so the next press at the same point reaches the crosshair
  // ruler instead.
  key(Qt::Key_Escape);
  release(near_high);

  view_->set_tool_mode("cursor");
  press(near_high);
  ASSERT_TRUE(tools().transient_ruler_active());
  EXPECT_EQ(tools().transient_ruler_source(), "cursor");
  const Json cursor = tools().transient_ruler_shape();
  EXPECT_DOUBLE_EQ(cursor["p1"].get<double>(), 1.1015);
  EXPECT_EQ((cursor["t1"].get<long long>() - 1'700'000'040) % 60, 0);
  move(near_high + QPoint(60, 40));
  EXPECT_NE(tools().transient_ruler_shape()["t2"], cursor["t1"]);
  release(near_high + QPoint(60, 40));
  EXPECT_FALSE(tools().transient_ruler_active());
  EXPECT_TRUE(requests_.empty());
}

// --- Parallel stop line ----------------------------------------------------------------

TEST_F(ChartTradeToolsTest, TheParallelLineStartsAtTheLastCloseKeepsItsPriceAndSetRequestsATrade) {
  view_->set_parallel_trade_mode(true);
  plot::InfiniteLine* line = tools().parallel_line();
  ASSERT_TRUE(line);
  EXPECT_DOUBLE_EQ(line->value(), 1.1005);
  EXPECT_EQ(line->labelText(), "Market Stop");
  EXPECT_EQ(line->pen().color(), QColor("#a855f7"));
  line->setValue(1.0992);
  // Showing the line a second time must keep the same item and the price the user moved it to, not
  // put it back at the last close.
  view_->set_parallel_trade_mode(true);
  EXPECT_EQ(tools().parallel_line(), line);
  EXPECT_DOUBLE_EQ(line->value(), 1.0992);
  QApplication::processEvents();

  // SET on the line's own overlay, clicked like a user does.
  ManagedTradeActionOverlayItem* overlay = tools().parallel_overlay();
  ASSERT_TRUE(overlay && overlay->isVisible());
  const QRectF set = overlay->button_rect("parallel_set");
  ASSERT_FALSE(set.isNull());
  EXPECT_FALSE(overlay->button_rect("parallel_cancel").isNull());
  order_.clear();
  const QPoint on_set = view_->scene().plot()->mapFromScene(set.center());
  press(on_set);
  release(on_set);
  QApplication::processEvents();
  // The request is emitted first, with the line's current price, and then the tool turns itself
  // off. From here on the old line pointer must not be used, as the tool no longer holds a line.
  EXPECT_EQ(order_, (Events{"parallel_request", "parallel:off"}));
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_DOUBLE_EQ(requests_[0].first, 1.0992);
  EXPECT_FALSE(tools().parallel_active());
  EXPECT_EQ(tools().parallel_line(), nullptr);
}

// The line of the tool in use wins over the trade lines beneath it: the
// Parallel line pressed where a position's entry and stop lines lie moves
// itself, and neither a bracket drag nor a level move of the position starts.
TEST_F(ChartTradeToolsTest, TheParallelLineTakesAPressOverThePositionLinesBeneathIt) {
  for (const char* role : {"entry", "sl"}) {
    SCOPED_TRACE(role);
    // One pass puts the parallel line over the entry, the other over the stop, so both ways a
    // position could react to the press are covered.
    const double under = std::string(role) == "entry" ? 1.1 : 1.099;
    view_->set_trade_positions_state(
        positions(Json::array({position_line("entry", 1.1), position_line("sl", 1.099, {{"text", "SL"}})})), true);
    view_->set_parallel_trade_mode(true);
    plot::InfiniteLine* line = tools().parallel_line();
    ASSERT_TRUE(line);
    line->setValue(under);
    QApplication::processEvents();
    order_.clear();
    const QPoint from = at_price(under, -150);
    drag(from, from + QPoint(0, 40));
    EXPECT_LT(line->value(), under - 0.0002) << "the Parallel line followed the mouse";
    EXPECT_EQ(held(held_positions(), "trade-demo-1-77-tp"), nullptr) << "no take profit was made";
    ASSERT_TRUE(held(held_positions(), "trade-demo-1-77-sl"));
    // With a stop already present, a bracket drag downwards from the entry would move that stop.
    // Its unchanged price thus rules out a bracket drag as well as a direct move of the stop line.
    EXPECT_DOUBLE_EQ(held(held_positions(), "trade-demo-1-77-sl")->at("p").get<double>(), 1.099);
    EXPECT_EQ(std::count(order_.begin(), order_.end(), "positions"), 0);
    view_->set_parallel_trade_mode(false);
  }
}

TEST_F(ChartTradeToolsTest, TheParallelLineGoesWithXEscapeOrTheOneClickTool) {
  struct Case {
    const char* how;
    Events expected;
  } cases[] = {{"x", {"parallel:off"}}, {"escape", {"parallel:off"}}, {"magic", {"magic:on"}},
               {"clear", {}}, {"off", {"parallel:off"}}};
  for (const Case& c : cases) {
    view_->set_parallel_trade_mode(true);
    QApplication::processEvents();
    order_.clear();
    const std::string how = c.how;
    if (how == "x") {
      // Calls the action handler directly with the id reserved for the parallel line, in place of
      // a click on its button.
      lines().on_managed_trade_action_requested("__parallel__", "parallel_cancel");
    } else if (how == "escape") {
      key(Qt::Key_Escape);
    } else if (how == "magic") {
      view_->set_magic_trade_mode(true);
    } else if (how == "clear") {
      view_->clear_parallel_trade_draft();
    } else {
      view_->set_parallel_trade_mode(false);
    }
    EXPECT_EQ(order_, c.expected) << how;
    EXPECT_FALSE(tools().parallel_active()) << how;
    EXPECT_EQ(tools().parallel_line(), nullptr) << how;
    EXPECT_EQ(lines().managed_trade_overlay_state("__parallel__"), (Json{{"visible", false}})) << how;
    // The "magic" case leaves that tool armed, so it is turned off before the next pass. The
    // resulting signal is dropped by the clear at the top of the loop.
    view_->set_magic_trade_mode(false);
  }
  // Showing the line disarms the one-click tool without a "magic" announcement.
  view_->set_magic_trade_mode(true);
  order_.clear();
  view_->set_parallel_trade_mode(true);
  EXPECT_EQ(order_, (Events{"parallel:on"}));
  EXPECT_FALSE(tools().magic_armed());
}

// With no last close to start from, the line falls back to 1.0. The clock is declared before the
// view so that it outlives it.
TEST(ChartTradeToolsEmpty, AChartWithoutCandlesPutsTheParallelLineAtOne) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  view.resize(800, 500);
  view.show();
  view.set_parallel_trade_mode(true);
  auto& tools = dynamic_cast<ChartTradeLines&>(view.trade_overlays()).trade_tools();
  ASSERT_TRUE(tools.parallel_line());
  EXPECT_DOUBLE_EQ(tools.parallel_line()->value(), 1.0);
}

// --- Cursors -----------------------------------------------------------------------------

TEST_F(ChartTradeToolsTest, ArmedTheApplicationShowsTheOneClickCursorAndDrawingsLetGoOfTheMouse) {
  view_->drawing_editor().set_drawings_state(Json{
      {"v", 2},
      {"shapes",
       Json::array({Json{
           {"id", "h1"}, {"type", "hline"}, {"p", 1.1008}, {"locked", false}, {"style", Json::object()}}})}});
  const DrawingItemRecord* drawing = view_->drawing_editor().drawing_item("h1");
  ASSERT_TRUE(drawing && drawing->item);
  // Remembered before arming, so that disarming can be checked to restore the exact mask and not
  // just some accepted button.
  const Qt::MouseButtons buttons = drawing->item->acceptedMouseButtons();
  ASSERT_NE(buttons, Qt::NoButton);

  view_->set_magic_trade_mode(true);
  const QCursor* app = QApplication::overrideCursor();
  ASSERT_TRUE(app);
  EXPECT_EQ(app->pixmap().size(), QSize(20, 20));
  EXPECT_EQ(app->hotSpot(), QPoint(14, 4));
  EXPECT_EQ(viewport()->cursor().shape(), Qt::BitmapCursor);
  // With no accepted buttons the drawing cannot take the press, so a one-click drag can start on
  // top of it. It needs the tool's cursor as well, because an item's own cursor would otherwise
  // show over it.
  EXPECT_EQ(view_->drawing_editor().drawing_item("h1")->item->acceptedMouseButtons(), Qt::NoButton);
  EXPECT_EQ(view_->drawing_editor().drawing_item("h1")->item->cursor().pixmap().size(), QSize(20, 20));
  // Arming twice pushes one cursor only.
  view_->set_magic_trade_mode(true);
  view_->set_magic_trade_mode(false);
  // Qt keeps override cursors on a stack. A second push would need a second restore, and one
  // disarm would then leave a cursor behind for the whole application.
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(view_->drawing_editor().drawing_item("h1")->item->acceptedMouseButtons(), buttons);
  EXPECT_EQ(viewport()->cursor().shape(), Qt::ArrowCursor);

  // Disarmed over the price scale: the vertical resize cursor.
  const QRectF axis = view_->scene().right_axis_scene_rect();
  // A hover, with no button held. The cursor is checked after the event loop has run for 80 ms,
  // not straight after the move.
  send(QEvent::MouseMove, view_->scene().plot()->mapFromScene(QPointF(axis.center().x(), axis.center().y())),
       Qt::NoButton, Qt::NoButton);
  QTest::qWait(80);
  EXPECT_EQ(viewport()->cursor().shape(), Qt::SizeVerCursor);
}

TEST_F(ChartTradeToolsTest, AHiddenOrDestroyedArmedViewGivesTheApplicationCursorBack) {
  view_->set_magic_trade_mode(true);
  ASSERT_TRUE(QApplication::overrideCursor());
  // Hiding gives the application cursor back but does not disarm the tool, so showing the view
  // again has to push it once more. The view is then destroyed while armed, which must release it
  // too.
  view_->hide();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  view_->show();
  EXPECT_TRUE(QApplication::overrideCursor());
  view_.reset();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace chart_trade_tools_test
}  // namespace vantrel::charting
