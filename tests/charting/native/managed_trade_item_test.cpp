/*
 * Compares a chart that has been through a chain of small label updates, pixel by pixel, with a
 * new chart laid out from its exported state. The helpers at the top build trade lines and badge
 * updates whose ids must agree, since an update finds its line by them. Chart wraps a shown view
 * and offers its picture in several ways: from the screen, or drawn off screen. The changes build
 * on one another, so their order matters. All charts of the test share one manual clock that is
 * not advanced, so time adds no difference between them.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsScene>
#include <QGraphicsSceneHoverEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "charting/native/chart_trade_lines.h"
#include "charting/native/managed_trade_item.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting::managed_trade_item_test {

// The test addresses positions up to index 5 directly, so this must stay at 6 or more.
constexpr int kPositions = 12;

// Used for the lines, the badge updates and the overlay lookup alike: position 3's entry is
// "trade-demo-1-103-entry".
std::string position_id(int i, const std::string& role) {
  return "trade-demo-1-" + std::to_string(100 + i) + "-" + role;
}

// The sign is always printed: 10 gives "P/L +10.00" and -3.25 gives "P/L -3.25". There are no
// thousands separators, so the wide amount in the test is written out by hand.
std::string badge(double amount) {
  char text[32];
  std::snprintf(text, sizeof text, "P/L %+.2f", amount);
  return text;
}

// The three roles of a position share uid and ticket and differ in id, which is how they are told
// to belong together.
Json trade_line(int i, const std::string& role, double price, const std::string& colour) {
  Json style{{"tag", "trade_sltp"},       {"role", role},           {"uid", "demo:1:" + std::to_string(100 + i)},
             {"ticket", 100 + i},          {"account_key", "demo:1"}, {"symbol", "EURUSD"},
             {"side", "buy"},              {"volume", 0.1},           {"point", 0.00001},
             {"point_value_usd", 1.0},     {"text", role == "entry" ? "BUY 0.1" : role},
             {"strokeColor", colour}};
  // Only the entry line carries a badge; position 3 starts with 10 + 4.11, "P/L +14.11".
  if (role == "entry") style["profitBadgeText"] = badge(10.0 + 1.37 * i);
  return Json{{"id", position_id(i, role)}, {"type", "hline"}, {"p", price}, {"locked", false}, {"style", style}};
}

// Positions close enough that their labels overlap, each with a stop and a target.
Json positions(const std::string& entry_colour = "#FFD400") {
  Json shapes = Json::array();
  for (int i = 0; i < kPositions; ++i) {
    // Entries lie 0.00015 apart, from 1.0992 to 1.10085, inside the candles' range of 1.0985 to
    // 1.1015. The multiplication comes first and is in double, so dividing by the integer count
    // loses nothing.
    const double entry = 1.0992 + 0.0018 * i / kPositions;
    shapes.push_back(trade_line(i, "entry", entry, entry_colour));
    shapes.push_back(trade_line(i, "sl", entry - 0.0004 - 0.00001 * i, "#FF3B30"));
    shapes.push_back(trade_line(i, "tp", entry + 0.0008 + 0.000013 * i, "#34C759"));
  }
  return Json{{"v", 1}, {"engine", "native-trade"}, {"shapes", shapes}};
}

// Addresses the entry line, the one with a badge. Uid, ticket and account key repeat those of
// trade_line.
Json badge_update(int i, const std::string& text, const std::string& colour) {
  return Json{{"id", position_id(i, "entry")},
              {"uid", "demo:1:" + std::to_string(100 + i)},
              {"ticket", 100 + i},
              {"account_key", "demo:1"},
              {"profitBadgeText", text},
              {"profitBadgeFill", "rgba(52,199,89,0.14)"},
              {"profitBadgeStroke", "#34C759"},
              {"profitBadgeTextColor", colour}};
}

// Several rounds, because a timer that fires in one may queue a repaint for the next. The waiting
// is in real time: the manual clock does not drive Qt's event loop.
void settle() {
  for (int i = 0; i < 4; ++i) {
    QTest::qWait(30);
    QApplication::processEvents();
  }
}

// Brings every picture to one format without premultiplied alpha, so the comparison does not
// depend on how each was taken.
QImage argb(const QImage& image) { return image.convertToFormat(QImage::Format_ARGB32); }

// Returns -1 for different sizes, so a caller expecting 0 fails in that case too.
int differing_pixels(const QImage& a, const QImage& b, const std::string& what) {
  if (a.size() != b.size()) {
    ADD_FAILURE() << what << ": sizes differ";
    return -1;
  }
  int diffs = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        // Just the first four differences are printed, to keep the log short, but all are counted.
        if (diffs < 4)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " " << std::hex << a.pixel(x, y) << " vs "
                        << b.pixel(x, y) << std::dec;
        ++diffs;
      }
  return diffs;
}

// A chart with overlapping trade labels, shown the way the program shows it.
struct Chart {
  explicit Chart(ManualClock& clock) : view(std::make_unique<NativeChartView>(nullptr, &clock)) {
    view->resize(1000, 600);
    view->show();
    // A constructor cannot use gtest's fatal assertions, so the result is stored for the test to
    // check.
    shown = QTest::qWaitForWindowExposed(view.get());
    view->set_context("EURUSD", "M1");
    view->set_price_precision(5, 0.00001);
    Json bars = Json::array();
    // Fixed bars, with closes cycling from 1.1 to 1.1006, give every chart the same background.
    for (int i = 0; i < 300; ++i)
      bars.push_back({{"time", 1'700'000'040 + 60 * i},
                      {"open", 1.1},
                      {"high", 1.1015},
                      {"low", 1.0985},
                      {"close", 1.1 + 0.0001 * (i % 7)}});
    view->set_candles(charting::parse_candle_payloads(bars));
    settle();
  }
  // A cast to a reference throws std::bad_cast if the view has another kind of overlay, instead of
  // giving null.
  ChartTradeLines& trade() { return dynamic_cast<ChartTradeLines&>(view->trade_overlays()); }
  // Null if no line has this id, so the test asserts on one overlay before it relies on them.
  ManagedTradeActionOverlayItem* overlay(int i, const std::string& role) {
    const auto& lines = trade().trade_position_lines();
    const auto it = lines.find(position_id(i, role));
    return it == lines.end() ? nullptr : it->second.overlay.data();
  }
  void lay_out(const Json& state) {
    view->set_trade_positions_state(state);
    trade().refresh_managed_trade_overlays(true);
    settle();
  }
  // Sent as JSON text in its own envelope, apart from the full state. The list may name just some
  // of the positions.
  void badges(const Json& list) {
    view->set_trade_position_profit_badges(QString::fromStdString(
        dump_spaced(Json{{"v", 1}, {"engine", "native-trade-profit-badges"}, {"updates", list}})));
    settle();
  }
  QWidget* viewport() const { return view->scene().plot()->viewport(); }
  // The first move goes one pixel below the target, so the second is a real change of position
  // even if the pointer was already there.
  void hover(QPointF scene) {
    const QPoint at = view->scene().plot()->mapFromScene(scene);
    QTest::mouseMove(viewport(), at + QPoint(0, 1));
    QTest::mouseMove(viewport(), at);
    settle();
  }
  // What is on screen now over the plot, as the window shows it; the tool
  // bar floating over it (with a hover state of its own) left out.
  QImage on_screen() const {
    const QRect area(viewport()->mapTo(view.get(), QPoint(0, 0)), viewport()->size());
    // Taken from the screen and not with grab(), which would paint the widget anew and so hide
    // anything a partial repaint had left behind.
    QImage shown = argb(view->screen()->grabWindow(view->winId()).toImage());
    if (const QWidget* tools = view->tools().frame(); tools && tools->isVisible()) {
      QPainter painter(&shown);
      // Blackened before the crop, while the picture is still in the window's coordinates, to
      // which the tool bar is mapped.
      painter.fillRect(QRect(tools->mapTo(view.get(), QPoint(0, 0)), tools->size()), Qt::black);
    }
    return shown.copy(area);
  }
  QImage rendered(qreal ratio) const {
    // At ratio 2 the image has 2000 x 1200 pixels but still measures 1000 x 600 for the painter,
    // so the scene is drawn in finer detail and not cropped.
    QImage image(QSize(1000, 600) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::black);
    QPainter painter(&image);
    view->scene().plot()->scene()->render(&painter, QRectF(0, 0, 1000, 600), QRectF(0, 0, 1000, 600));
    // The painter must let go of the image before it is converted.
    painter.end();
    return argb(image);
  }

  std::unique_ptr<NativeChartView> view;
  bool shown = false;
};

// Relabel after relabel, each repainting only its label over a box kept
// from the last paint: what the screen shows then is what a chart laid out
// afresh from the same state shows, whatever changed (the amount's digits,
// its width, its colour, the theme, the line's colour, a hovered button),
// and so is the scene drawn at other pixel ratios.
TEST(ManagedTradeLabelPaint, WhatRelabelsLeaveOnScreenIsWhatAFreshChartShows) {
  ManualClock clock;
  Chart live(clock);
  ASSERT_TRUE(live.shown);
  live.lay_out(positions());
  ASSERT_NE(live.overlay(3, "entry"), nullptr);
  // Two charts without visible labels would match as well, so this makes sure there is something
  // to compare.
  ASSERT_TRUE(live.overlay(3, "entry")->isVisible());
  std::string entry_colour = "#FFD400", theme = "dark";
  std::optional<QPointF> hovered;
  const auto close_button = [&](int i) { return live.overlay(i, "entry")->button_rect("trade_close").center(); };
  // Each round skips every third position: round 1 leaves out 2, 5, 8 and 11. Updated and
  // untouched labels therefore overlap. Position 4 goes from 15.48 to 15.92 in that round.
  const auto digits = [&](int round) {
    Json list = Json::array();
    for (int i = 0; i < kPositions; ++i)
      if ((i + round) % 3 != 0) list.push_back(badge_update(i, badge(10.0 + 1.37 * i + 0.11 * round * (i % 5)), "#6DFF98"));
    live.badges(list);
  };
  // Run in the listed order on the same live chart. The changes also record the line colour, the
  // theme and the hover in the variables above, which later steps and the fresh charts read.
  struct Case {
    const char* what;
    std::function<void()> change;
  } cases[] = {
      {"new digits", [&] { digits(1); }},
      {"new digits again", [&] { digits(2); }},
      {"a wider and a narrower amount",
       [&] { live.badges(Json::array({badge_update(3, "P/L +1,234,567.89", "#6DFF98"),
                                      badge_update(5, "P/L -1.00", "#6DFF98")})); }},
      {"the amount's colour", [&] { live.badges(Json::array({badge_update(4, badge(-3.25), "#FF6B6B")})); }},
      {"the amount's colour back", [&] { live.badges(Json::array({badge_update(4, badge(8.25), "#6DFF98")})); }},
      {"the entry line's colour, labels as wide",
       [&] {
         entry_colour = "#3B82F6";
         // Lays out the whole state again, so the badges return to their starting amounts along
         // with the new colour.
         live.lay_out(positions(entry_colour));
       }},
      {"a hovered close button", [&] {
         // Kept as a scene point, because every fresh chart from here on has to be given the same
         // hover.
         hovered = close_button(2);
         live.hover(*hovered);
       }},
      {"a relabel under the hover", [&] { live.badges(Json::array({badge_update(2, badge(99.99), "#6DFF98")})); }},
      {"the light theme", [&] {
         theme = "light";
         live.view->set_theme("light");
         live.trade().refresh_managed_trade_overlays(true);
         settle();
       }},
      {"digits in the light theme", [&] { digits(3); }},
  };
  for (const Case& c : cases) {
    c.change();
    Chart fresh(clock);
    fresh.view->set_theme(QString::fromStdString(theme));
    // The export is the only way the amounts reach the fresh chart, so it has to contain the badge
    // updates made since the last layout.
    fresh.lay_out(Json::parse(live.view->export_trade_positions_state().toStdString()));
    // Another window at the same place sees no pointer move: the hover is
    // handed to its label directly.
    if (hovered) {
      ManagedTradeActionOverlayItem* item = fresh.overlay(2, "entry");
      QGraphicsSceneHoverEvent move(QEvent::GraphicsSceneHoverMove);
      move.setScenePos(*hovered);
      fresh.view->scene().plot()->scene()->sendEvent(item, &move);
      settle();
      // Both charts must agree on the hovered button first, or the pixels would differ because of
      // the setup and not the painting.
      ASSERT_EQ(item->hovered_action(), live.overlay(2, "entry")->hovered_action()) << c.what;
    }
    // A label of another size or place stops the test here with a clear message, before the pixel
    // comparison.
    ASSERT_EQ(fresh.overlay(3, "entry")->label_rect(), live.overlay(3, "entry")->label_rect()) << c.what;
    EXPECT_EQ(differing_pixels(live.on_screen(), fresh.on_screen(), std::string(c.what) + ", on screen"), 0);
    // Here both widgets are painted anew, which tells a wrong label apart from one that is merely
    // stale on the screen.
    EXPECT_EQ(differing_pixels(argb(live.viewport()->grab().toImage()), argb(fresh.viewport()->grab().toImage()),
                               std::string(c.what) + ", grabbed"),
              0);
  }
  // The label is changed before each drawing, to 84.84 and then 42.42. Going back to 1.0 after 2.0
  // checks that nothing kept from the finer drawing is reused at the wrong size.
  for (const qreal ratio : {2.0, 1.0}) {
    live.badges(Json::array({badge_update(1, badge(42.42 * ratio), "#6DFF98")}));
    Chart fresh(clock);
    fresh.view->set_theme(QString::fromStdString(theme));
    fresh.lay_out(Json::parse(live.view->export_trade_positions_state().toStdString()));
    EXPECT_EQ(differing_pixels(live.rendered(ratio), fresh.rendered(ratio), "drawn at ratio " + std::to_string(ratio)),
              0);
  }
}

}  // namespace vantrel::charting::managed_trade_item_test
