/*
 * Checks the drawing of closed trades on the chart, by setting records through the view's trade
 * overlays and reading the resulting plot items back. The fixture tests go from JSON records and
 * loaded bars to lines, labels and dots, while the two policy tests call the time and price
 * functions directly with small inputs. Positions on the x axis are bar indices, so most
 * expectations turn a time into (time - first bar) / 60. Items read back belong to one rebuild and
 * have to be read again after records or bars change.
 */
#include "charting/native/chart_history_overlays.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_trade_lines.h"
#include "charting/native/history_overlay_policy.h"
#include "charting/native/models.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_history_overlays_test {

// The first loaded bar opens here and the bars are a minute apart, so kTen + 600 is bar 10.
constexpr qint64 kTen = 1'704'448'800;  // 2024-01-05 10:00 UTC

// What a rebuild drew, read back from the plot items.
struct Drawn {
  // Borrowed pointers into the last rebuild; they are not owned, and a new list, new bars or a
  // clear makes them stale.
  std::vector<plot::CurveItem*> lines;
  std::vector<plot::TextItem*> texts;
  std::vector<plot::ScatterItem*> dots;
  // Counts every item, also one that is neither line, text nor dots, so a stray item shows up in
  // the count checks.
  std::size_t count = 0;

  // Gives the first text with this label, or null when there is none; tests that draw several
  // trades cannot tell equal labels apart.
  plot::TextItem* text(const QString& label) const {
    for (plot::TextItem* t : texts)
      if (t->toPlainText() == label) return t;
    return nullptr;
  }
  // Label -> price of the level line drawn in the label's colour at its height.
  std::map<std::string, double> levels() const {
    // A label counts only if a two-point line has exactly its height and its colour. A label
    // without its line is therefore missing from the result, and so is a marker whose colour no
    // line at that height shares.
    std::map<std::string, double> out;
    for (plot::TextItem* t : texts) {
      for (plot::CurveItem* line : lines)
        if (line->points().size() == 2 && line->points()[0].y() == t->pos().y() &&
            line->pen().color() == t->color())
          out[t->toPlainText().toStdString()] = t->pos().y();
    }
    return out;
  }
};

// Fixture with a shown 1000 x 600 chart of 200 one-minute bars around 100.0, each spanning 99.5 to
// 100.5.
class HistoryOverlaysTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(1000, 600);
    view_->show();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(2, 0.01);
    load_bars(kTen, 200, 100.0);
    // Handles the pending show and resize events first, so the plot has its real size before a
    // test measures anything.
    QApplication::processEvents();
  }
  // Bars each minute from start, open and close at the price, 0.5 either side.
  void load_bars(qint64 start, int count, double price) {
    // The candle covers price - 0.5 to price + 0.5; the bars replace the earlier ones, and records
    // already set are drawn again on them.
    Json bars = Json::array();
    for (int i = 0; i < count; ++i)
      bars.push_back({{"time", start + 60 * i}, {"open", price}, {"high", price + 0.5}, {"low", price - 0.5},
                      {"close", price}});
    view_->set_candles(charting::parse_candle_payloads(bars));
  }
  // Shows bars 0 to 199 with the given price limits. The limits decide how many pixels lie between
  // two labels, and with that whether they stack.
  void frame(double low, double high) {
    view_->viewport().set_manual_y_zoom_locked(true);
    view_->scene().plot()->viewBox()->setRange(plot::ViewRange{{{0.0, 199.0}, {low, high}}});
  }
  ChartHistoryOverlays& overlays() {
    // Casting to a reference throws std::bad_cast if the view holds another kind of overlays, so a
    // test stops here rather than reading a wrong object.
    return dynamic_cast<ChartTradeLines&>(view_->trade_overlays()).history_overlays();
  }
  // Sorts the current items by type. An item that is no graphics object gives null, which
  // qobject_cast accepts, so it only raises the count.
  Drawn drawn() {
    Drawn out;
    for (QGraphicsItem* item : overlays().items()) {
      ++out.count;
      QGraphicsObject* o = item->toGraphicsObject();
      if (auto* c = qobject_cast<plot::CurveItem*>(o)) out.lines.push_back(c);
      if (auto* t = qobject_cast<plot::TextItem*>(o)) out.texts.push_back(t);
      if (auto* s = qobject_cast<plot::ScatterItem*>(o)) out.dots.push_back(s);
    }
    return out;
  }
  // A trade that closes at its entry price 300 s after it opened. With the default open time it
  // runs from bar 10 to bar 15.
  static Json rr(const std::string& side, double entry, double stop, int targets, qint64 open = kTen + 600) {
    return {{"kind", "rr"},
            {"side", side},
            {"entry", entry},
            {"stop", stop},
            {"exit", entry},
            {"open_time", open},
            {"close_time", open + 300},
            {"tp_levels_visible", targets},
            {"result_color", "#4ADE80"},
            {"rr_line_color", "#F87171"},
            {"entry_color", "#FFD54A"}};
  }

  // Declared before the view, which holds a pointer to it: members are destroyed in reverse order,
  // so the clock outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

TEST_F(HistoryOverlaysTest, RulerLevelsFollowTheSideAndTheTargetCount) {
  struct Case {
    const char* name;
    Json record;
    std::map<std::string, double> levels;
  };
  // One unit of risk is the distance from entry to stop, and target n lies n units from the entry
  // on the side away from the stop. A sell from 100 with stop 101 puts its targets at 99 and 98.
  // The number of targets is kept within 1 to 3, so 7 gives three and 0 gives one.
  const Case cases[] = {
      {"buy, two targets", rr("buy", 100, 99, 2), {{"S", 99}, {"E", 100}, {"1", 101}, {"2", 102}}},
      {"sell, two targets", rr("sell", 100, 101, 2), {{"S", 101}, {"E", 100}, {"1", 99}, {"2", 98}}},
      {"three at most", rr("BUY", 100, 99, 7), {{"S", 99}, {"E", 100}, {"1", 101}, {"2", 102}, {"3", 103}}},
      {"one at least", rr("sell", 100, 101, 0), {{"S", 101}, {"E", 100}, {"1", 99}}},
  };
  for (const Case& c : cases) {
    view_->trade_overlays().set_history_trade_overlays(Json::array({c.record}));
    const Drawn d = drawn();
    EXPECT_EQ(d.levels(), c.levels) << c.name;
    // Together with the levels check this rules out a line without a label.
    EXPECT_EQ(d.lines.size(), c.levels.size()) << c.name;
    ASSERT_NE(d.text("•"), nullptr) << c.name;
    EXPECT_EQ(d.text("•")->color(), QColor("#4ADE80")) << c.name << ": the close marker in the result colour";
    EXPECT_EQ(d.text("E")->color(), QColor("#FFD54A")) << c.name;
    EXPECT_EQ(d.text("S")->color(), QColor("#F87171")) << c.name;
    // Three candles from the entry bar (bar 10).
    EXPECT_DOUBLE_EQ(d.lines[0]->points()[0].x(), 10.0) << c.name;
    EXPECT_DOUBLE_EQ(d.lines[0]->points()[1].x(), 13.0) << c.name;
    EXPECT_EQ(d.lines[0]->pen().dashPattern(), (QList<qreal>{6, 3, 1, 3})) << c.name;
    // The close is 900 s after the first bar, and 900 / 60 = 15; the marker stands at its own bar,
    // not at the ruler's end.
    EXPECT_DOUBLE_EQ(d.text("•")->pos().x(), 15.0) << c.name << ": at the close bar";
  }
}

TEST_F(HistoryOverlaysTest, TheCandidateOnALoadedBarWhoseCandleHoldsThePriceWins) {
  // Two hours after the first bar, while each block holds only 60 one-minute bars, so there is a
  // gap of an hour between the blocks.
  const qint64 noon = kTen + 7200;
  struct Case {
    const char* name;
    double second_bars_price;  // 0: the noon bar is not loaded
    double entry;
    qint64 expected;
  };
  // The first block spans 99.5 to 100.5 and the second 104.5 to 105.5. 105.2 fits only the second
  // and 99.8 only the first. If both candles hold the price the order in the record decides.
  const Case cases[] = {
      {"only 10:00 loaded", 0.0, 100.0, kTen},
      {"both loaded, the price in the second bar", 105.0, 105.2, noon},
      {"both loaded, the price in the first bar", 105.0, 99.8, kTen},
      {"both hold the price: the first listed", 100.0, 100.0, kTen},
  };
  for (const Case& c : cases) {
    Json bars = Json::array();
    for (int i = 0; i < 60; ++i)
      bars.push_back({{"time", kTen + 60 * i}, {"open", 100}, {"high", 100.5}, {"low", 99.5}, {"close", 100}});
    if (c.second_bars_price > 0)
      for (int i = 0; i < 60; ++i)
        bars.push_back({{"time", noon + 60 * i},
                        {"open", c.second_bars_price},
                        {"high", c.second_bars_price + 0.5},
                        {"low", c.second_bars_price - 0.5},
                        {"close", c.second_bars_price}});
    view_->set_candles(charting::parse_candle_payloads(bars));
    // The plain open_time repeats the noon candidate, so a result of 10:00 shows that the choice
    // was made by bars and price and not by this field.
    const Json record{{"open_time_candidates", {kTen, noon}}, {"open_time", noon}};
    EXPECT_EQ(overlays()._history_overlay_time_for_payload(record, "open_time", c.entry), c.expected) << c.name;
  }
}

TEST(HistoryOverlayPolicy, TimeScoresAndTheNearestCandle) {
  // The gap between the third and the fourth bar is wide on purpose: a time can lie inside the
  // loaded range and still be far from any bar.
  const std::vector<qint64> times{kTen, kTen + 60, kTen + 120, kTen + 600};
  const std::span<const qint64> t(times);
  // 30 s from the bar at +120 and inside the range, hence distance 30 and outside flag 0.
  EXPECT_EQ(history_overlay_time_alignment_score(kTen + 150, t, 60), (HistoryTimeScore{30, 0}));
  // Outside the range two bar lengths are added to the distance: 30 + 2 * 60 = 150, with flag 1.
  EXPECT_EQ(history_overlay_time_alignment_score(kTen + 630, t, 60), (HistoryTimeScore{150, 1}))
      << "30 s after the last bar of M1";
  // A bar length of 0 counts as one second here: 10 + 2 * 1 = 12.
  EXPECT_EQ(history_overlay_time_alignment_score(kTen - 10, t, 0), (HistoryTimeScore{12, 1}))
      << "two bars of at least a second";
  EXPECT_EQ(history_overlay_time_alignment_score(kTen + 60, t, 60), (HistoryTimeScore{0, 0}));
  // Without bars there is nothing to measure against, and the score is neutral rather than
  // infinite.
  EXPECT_EQ(history_overlay_time_alignment_score(kTen, {}, 60), (HistoryTimeScore{0, 0}));
  // Zero stands for a missing time and gets an infinite distance, so it loses to a real candidate.
  EXPECT_TRUE(std::isinf(history_overlay_time_alignment_score(0, t, 60).distance));

  // Times before the first or after the last bar go to the end bars; only an empty list gives no
  // candle.
  EXPECT_EQ(history_overlay_candle_for_time(kTen - 500, t), 0u);
  EXPECT_EQ(history_overlay_candle_for_time(kTen + 9999, t), 3u);
  EXPECT_EQ(history_overlay_candle_for_time(kTen + 30, t), 0u) << "a tie goes to the earlier bar";
  EXPECT_EQ(history_overlay_candle_for_time(kTen + 31, t), 1u);
  EXPECT_EQ(history_overlay_candle_for_time(kTen, {}), std::nullopt);

  // 30 s after the last bar loses to a candidate inside the range 150 s
  // from a bar (on the outside flag), and wins over one 151 s from a bar.
  CandleSeries bars;
  for (qint64 at : times) bars.push_back({at, 1.0, 1.5, 0.5, 1.0, 0});
  // +450 is 150 s from the bar at +600 with flag 0, and +630 also scores 150 but with flag 1.
  // Distance is compared first and the flag only breaks the tie.
  const Json near{{"open_time_candidates", {kTen + 630, kTen + 450}}};
  EXPECT_EQ(history_overlay_time_for_payload(near, "open_time", std::nullopt, bars, 60, 0.01), kTen + 450);
  // One second earlier the inside candidate is 151 s away, and the distance alone decides for
  // +630.
  const Json far{{"open_time_candidates", {kTen + 630, kTen + 449}}};
  EXPECT_EQ(history_overlay_time_for_payload(far, "open_time", std::nullopt, bars, 60, 0.01), kTen + 630);
  // A record without any time gives 0, the value used for "no time".
  EXPECT_EQ(history_overlay_time_for_payload(Json::object(), "open_time", 1.0, bars, 60, 0.01), 0);

  EXPECT_DOUBLE_EQ(history_overlay_price_alignment_score(kTen, 1.2, bars, 0.01), 0.0);
  // 2.5 is 1.0 above the high of 1.5. The score is a distance in price, not in steps of 0.01, and
  // is 0 anywhere within the candle.
  EXPECT_DOUBLE_EQ(history_overlay_price_alignment_score(kTen, 2.5, bars, 0.01), 1.0);
  // A missing price scores 0 and so leaves the choice to the times.
  EXPECT_DOUBLE_EQ(history_overlay_price_alignment_score(kTen, std::nullopt, bars, 0.01), 0.0);
}

TEST(HistoryOverlayPolicy, TimesInSecondsOrMillisecondsAndTheirCandidates) {
  // From 10,000,000,000 upwards a number is read as milliseconds, below that as seconds. Halves
  // round to the even second: ...000.5 goes down to ...000 and ...001.5 up to ...002. Negative
  // numbers, text, null and booleans all become 0.
  const std::pair<Json, long long> cases[] = {
      {Json(9'999'999'999LL), 9'999'999'999LL},
      {Json(10'000'000'000LL), 10'000'000},
      {Json(1'700'000'000'500LL), 1'700'000'000},  // half a second, to even
      {Json(1'700'000'001'500LL), 1'700'000'002},
      {Json(2.5), 2},
      {Json(3.5), 4},
      {Json(-60), 0},
      {Json("soon"), 0},
      {Json(), 0},
      {Json(true), 0},
  };
  for (const auto& [value, seconds] : cases) EXPECT_EQ(coerce_history_overlay_time(value), seconds) << value;

  // The listed candidates come first, in their order, then the plain field and its utc, chart,
  // broker_raw and raw variants. "x", the zero and the repeated 300 and 100 drop out, the last
  // value is turned from milliseconds into 500,000,000 s, and the field ending in _user is not
  // read.
  const Json record{{"close_time_candidates", {300, "x", 100, 300}},
                    {"close_time", 100},
                    {"close_time_utc", 200'000},
                    {"close_time_chart", 0},
                    {"close_time_broker_raw", 400'000},
                    {"close_time_raw", 500'000'000'000LL},
                    {"close_time_user", 999}};
  EXPECT_EQ(history_overlay_time_candidates(record, "close_time"),
            (std::vector<long long>{300, 100, 200'000, 400'000, 500'000'000}));
}

TEST_F(HistoryOverlaysTest, CloseLabelsStackToTheRight) {
  // A price range where one unit of risk is a few pixels: every label is
  // within 12 px of the next.
  frame(0.0, 1000.0);
  // With a risk of 0.5 the levels run from 99.5 to 101.5. That is 2 out of 1000 in price, at most
  // 1.2 px in a view 600 px high.
  view_->trade_overlays().set_history_trade_overlays(Json::array({rr("buy", 100, 99.5, 3)}));
  Drawn d = drawn();
  // The sideways step is 0.7 of a bar, but at least 0.35; the positions below are in bar units.
  const double step = std::max(view_->bars().bar_step() * 0.7, 0.35);
  // From the top of the scene down: 3, 2, 1, E, S.
  const std::vector<std::pair<const char*, int>> stacks{{"3", 0}, {"2", 1}, {"1", 2}, {"E", 3}, {"S", 4}};
  for (const auto& [name, stack] : stacks) {
    ASSERT_NE(d.text(name), nullptr) << name;
    EXPECT_NEAR(d.text(name)->pos().x(), 13.0 + stack * step, 1e-9) << name;
    EXPECT_EQ(d.text(name)->anchor(), QPointF(0.0, 0.5)) << name;
  }

  // Far apart, every label sits at the ruler's end.
  frame(95.0, 106.0);
  // The risk is now 2 in a range of 11, so neighbours are more than 12 px apart once the plot is
  // taller than 66 px, and no label has to move.
  view_->trade_overlays().set_history_trade_overlays(Json::array({rr("buy", 100, 98, 3)}));
  d = drawn();
  for (const char* name : {"S", "E", "1", "2", "3"}) EXPECT_DOUBLE_EQ(d.text(name)->pos().x(), 13.0) << name;
}

TEST_F(HistoryOverlaysTest, WhatEachKindDrawsAndWhatDrawsNothing) {
  // The kind is given in capitals with spaces around it, and must be recognised all the same.
  Json no_stop{{"kind", " NO_SL "}, {"entry", 100.2}, {"exit", 100.4}, {"open_time", kTen + 60},
               {"close_time", kTen + 600}, {"result_color", "#DC2626"}, {"neutral_color", "#6B7280"}};
  view_->trade_overlays().set_history_trade_overlays(Json::array({no_stop}));
  Drawn d = drawn();
  ASSERT_EQ(d.count, 3u);
  ASSERT_EQ(d.lines.size(), 1u);
  // Without a stop there is no ruler, only one dashed line from entry to exit: +60 s is bar 1 and
  // +600 s is bar 10.
  EXPECT_EQ(d.lines[0]->points(), (QList<QPointF>{{1.0, 100.2}, {10.0, 100.4}}));
  EXPECT_EQ(d.lines[0]->pen().style(), Qt::DashLine);
  EXPECT_EQ(d.text("▲")->color(), QColor("#6B7280"));
  EXPECT_EQ(d.text("▼")->color(), QColor("#DC2626"));
  EXPECT_EQ(d.text("▼")->anchor(), QPointF(0.5, 0.5));

  // Closed exactly on the first loaded bar.
  Json first = rr("buy", 100, 99, 1, kTen);
  first["close_time"] = kTen;
  view_->trade_overlays().set_history_trade_overlays(Json::array({first}));
  EXPECT_DOUBLE_EQ(drawn().text("•")->pos().x(), 0.0);

  // Nothing: zero risk, no open time, an unknown kind, a price that is no number.
  Json no_open = rr("buy", 100, 99, 2);
  // The record has no candidate list either, so no open time can be worked out.
  no_open.erase("open_time");
  Json spoiled = rr("buy", 100, 99, 2);
  spoiled["entry"] = "a hundred";
  Json bad_colour = no_stop;
  // One unreadable colour keeps the whole record from being drawn; there is no fallback to the
  // theme, which is used only when a colour is absent.
  bad_colour["neutral_color"] = "not a colour";
  Json unknown = rr("buy", 100, 99, 2);
  unknown["kind"] = "box";
  // The first record has its stop at the entry, so the risk is zero and no ruler can be scaled.
  view_->trade_overlays().set_history_trade_overlays(
      Json::array({rr("buy", 100, 100, 2), no_open, spoiled, bad_colour, unknown, 42, "text"}));
  EXPECT_EQ(drawn().count, 0u);
  // Of the seven entries only 42 and "text" are dropped from the list. The five objects are kept
  // though none of them can be drawn, so the payloads do not tell what is visible.
  EXPECT_EQ(overlays().payloads().size(), 5u) << "the non-mappings were dropped";

  // Without colours the theme's palette.
  view_->set_theme("light");
  // Side, target count, exit, close time and colours are all absent here, yet the ruler and the
  // close marker are still drawn.
  view_->trade_overlays().set_history_trade_overlays(
      Json::array({Json{{"kind", "rr"}, {"entry", 100}, {"stop", 99}, {"open_time", kTen}}}));
  d = drawn();
  EXPECT_EQ(d.text("S")->color(), QColor("#16a34a"));
  EXPECT_EQ(d.text("E")->color(), QColor("#7c6f00"));
  EXPECT_EQ(d.text("•")->color(), QColor("#6b7280"));
}

TEST_F(HistoryOverlaysTest, LaterStopAndTargetMovesBecomeDots) {
  Json record = rr("buy", 100, 99, 1);
  // Only the first entry gives a dot: the others have a zero time, a value that is no number, or
  // are no object at all. One bad entry does not spoil the rest.
  record["sl_points"] = Json::array({Json{{"time", kTen + 660}, {"value", 99.5}}, Json{{"time", 0}, {"value", 1}},
                                     Json{{"time", kTen + 720}, {"value", "x"}}, 7});
  record["tp_points"] = Json::array({Json{{"time", kTen + 720}, {"value", 102}}, Json{{"time", kTen + 780}, {"value", 103}}});
  view_->trade_overlays().set_history_trade_overlays(Json::array({record}));
  Drawn d = drawn();
  // All stop moves share one scatter and all target moves another, the stop's being drawn first.
  ASSERT_EQ(d.dots.size(), 2u);
  EXPECT_EQ(d.dots[0]->points(), (QList<QPointF>{{11.0, 99.5}}));
  EXPECT_EQ(d.dots[1]->points(), (QList<QPointF>{{12.0, 102}, {13.0, 103}}));
  EXPECT_DOUBLE_EQ(d.dots[0]->size(), 4.0);
  EXPECT_EQ(d.dots[0]->brush().color(), QColor("#F87171"));
  EXPECT_EQ(d.count, 3u * 2 + 1 + 2) << "S, E and one target with labels, the close marker, two scatters";

  // Highlighting a trade enlarges its dots from 4 to 6.
  record["highlighted"] = true;
  view_->trade_overlays().set_history_trade_overlays(Json::array({record}));
  EXPECT_DOUBLE_EQ(drawn().dots[0]->size(), 6.0);
}

// One line per item of the overlays' group, in the order they are drawn:
// kind, geometry, text and colours.
std::vector<std::string> picture(const std::vector<QGraphicsItem*>& items) {
  std::vector<std::string> out;
  // front() below needs at least one item.
  if (items.empty()) return out;
  // Walks the children of the shared parent rather than the given items. An item left over from an
  // earlier list would then appear in the picture, and the order compared is the order of drawing.
  for (QGraphicsItem* item : items.front()->parentItem()->childItems()) {
    QGraphicsObject* o = item->toGraphicsObject();
    std::string line;
    const auto points = [&](const QList<QPointF>& ps) {
      for (const QPointF& p : ps) line += " " + std::to_string(p.x()) + "," + std::to_string(p.y());
    };
    if (auto* c = qobject_cast<plot::CurveItem*>(o)) {
      line = "line " + c->pen().color().name().toStdString() + " " + std::to_string(int(c->pen().style())) +
             " " + std::to_string(c->pen().dashPattern().size());
      points(c->points());
    } else if (auto* t = qobject_cast<plot::TextItem*>(o)) {
      line = "text " + t->toPlainText().toStdString() + " " + t->color().name().toStdString() + " " +
             std::to_string(t->anchor().x()) + " " + std::to_string(t->boundingRect().width());
      points({t->pos()});
    } else if (auto* d = qobject_cast<plot::ScatterItem*>(o)) {
      line = "dots " + d->brush().color().name().toStdString() + " " + std::to_string(d->size());
      points(d->points());
    }
    // An item that is hidden or outside the scene is marked, so it cannot pass for one that is
    // really shown.
    out.push_back(line + (item->scene() && item->isVisible() ? "" : " hidden"));
  }
  return out;
}

TEST_F(HistoryOverlaysTest, AChangedListDrawsWhatAFreshBuildDrawsAndLeavesNothingBehind) {
  Json dotted = rr("buy", 100, 99, 3);
  dotted["sl_points"] = Json::array({Json{{"time", kTen + 660}, {"value", 99.5}}});
  dotted["tp_points"] = Json::array({Json{{"time", kTen + 720}, {"value", 102}}});
  dotted["highlighted"] = true;
  const Json no_stop{{"kind", "no_sl"},           {"entry", 100.2},           {"exit", 100.4},
                     {"open_time", kTen + 60},    {"close_time", kTen + 600}, {"result_color", "#DC2626"},
                     {"neutral_color", "#6B7280"}};
  // The lists differ in length, kinds and target counts, and come to 23, 15, 7 and 29 items. Going
  // from one to another therefore needs items added, dropped and put to another use.
  const Json lists[] = {
      Json::array({dotted, no_stop, rr("sell", 100, 101, 1, kTen + 1200)}),
      Json::array({no_stop, rr("sell", 100, 101.5, 2, kTen + 300), no_stop}),
      Json::array({rr("buy", 100, 99, 1, kTen + 900)}),
      Json::array({dotted, dotted, no_stop}),
  };
  for (const Json& before : lists) {
    // All 16 pairs are tried, including a list followed by itself.
    for (const Json& after : lists) {
      view_->trade_overlays().set_history_trade_overlays(before);
      view_->trade_overlays().set_history_trade_overlays(after);
      const std::vector<QGraphicsItem*> reused = overlays().items();
      ASSERT_FALSE(reused.empty());
      // Only this list's items are left in the group.
      EXPECT_EQ(std::size_t(reused.front()->parentItem()->childItems().size()), reused.size());
      // The picture is taken as text before the clear below, after which the pointers in reused
      // may no longer be valid.
      const std::vector<std::string> drawn_over = picture(reused);
      // Clearing first makes the next build start from nothing, which is the reference for the one
      // drawn over the earlier list.
      view_->trade_overlays().clear_history_trade_overlays();
      view_->trade_overlays().set_history_trade_overlays(after);
      EXPECT_EQ(drawn_over, picture(overlays().items()));
    }
  }

  // A plot that let the group go gets the overlays back on the next rebuild.
  view_->scene().remove_item(overlays().items().front()->parentItem());
  view_->trade_overlays().refresh_history_trade_overlays();
  ASSERT_FALSE(overlays().items().empty());
  for (QGraphicsItem* item : overlays().items()) EXPECT_NE(item->scene(), nullptr);
}

TEST_F(HistoryOverlaysTest, NewBarsRedrawTheSameTradesAndAnEmptyListClears) {
  view_->trade_overlays().set_history_trade_overlays(Json::array({rr("buy", 100, 99, 2)}));
  // Four levels, S, E and two targets, with a line and a label each, and the close marker: 4 * 2 +
  // 1 = 9.
  ASSERT_EQ(drawn().count, 9u);
  EXPECT_DOUBLE_EQ(drawn().lines[0]->points()[0].x(), 10.0);

  // The drawing render's purge leaves them alone.
  view_->drawing_editor().purge_untracked_scene_drawing_items();
  EXPECT_EQ(drawn().count, 9u);
  for (QGraphicsItem* item : overlays().items()) EXPECT_NE(item->scene(), nullptr);

  // Bars from 30 minutes earlier: the entry bar is now bar 40.
  load_bars(kTen - 1800, 200, 100.0);
  ASSERT_EQ(drawn().count, 9u);
  EXPECT_DOUBLE_EQ(drawn().lines[0]->points()[0].x(), 40.0);
  view_->trade_overlays().refresh_history_trade_overlays();
  EXPECT_EQ(drawn().count, 9u) << "a refresh rebuilds, it does not add";

  view_->trade_overlays().set_history_trade_overlays(Json::array());
  EXPECT_EQ(drawn().count, 0u);
  view_->trade_overlays().set_history_trade_overlays(Json::array({rr("buy", 100, 99, 2)}));
  // Clearing also forgets the records, not just their items; otherwise the bars loaded below would
  // bring the trade back.
  view_->trade_overlays().clear_history_trade_overlays();
  EXPECT_EQ(drawn().count, 0u);
  EXPECT_TRUE(overlays().payloads().empty());
  load_bars(kTen, 200, 100.0);
  EXPECT_EQ(drawn().count, 0u) << "forgotten records stay forgotten";
}

}  // namespace chart_history_overlays_test
}  // namespace vantrel::charting
