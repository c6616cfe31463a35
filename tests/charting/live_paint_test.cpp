#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QTest>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace live_paint_test {

Json live_paint_bars(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    const double close = 1.1 + 0.0003 * ((i * 7) % 11) - 0.0015;
    out.push_back({{"time", 1'700'000'040 + 60 * qint64(i)},
                   {"open", 1.1},
                   {"high", std::max(1.1, close) + 0.0004},
                   {"low", std::min(1.1, close) - 0.0004},
                   {"close", close}});
  }
  return out;
}

// A live frame repaints a few strips; what they show must be exactly what a
// whole repaint shows there (culled grid lines and labels), before the first
// tick and after it, when the candle base beneath is a cached pixmap.
TEST(LivePaint, StripsPaintExactlyWhatAWholeFrameShows) {
  for (const bool ticked : {false, true}) {
    SCOPED_TRACE(ticked ? "after a tick" : "before any tick");
    ManualClock clock;
    NativeChartView view(nullptr, &clock);
    view.resize(960, 540);
    view.show();
    view.set_context("EURUSD", "M1");
    view.set_price_precision(5, 0.00001);
    view.set_candles(charting::parse_candle_payloads(live_paint_bars(600)));
    QApplication::processEvents();
    if (ticked) {
      Json tick = view.bars().all().back().to_mapping();
      tick["close"] = tick["close"].get<double>() + 0.00002;
      clock.advance_ms(1000);
      view.update_candle(charting::Candle::from_mapping(tick).value());
      for (int i = 0; i < 4; ++i) {
        QTest::qWait(60);
        QApplication::processEvents();
      }
    }
    QWidget* vp = view.scene().plot()->viewport();
    ASSERT_TRUE(view.look().grid_visible());
    ASSERT_FALSE(view.scene().grid_vertical_scene_positions().isEmpty());

    QImage whole(vp->size(), QImage::Format_ARGB32_Premultiplied);
    whole.fill(Qt::magenta);
    vp->render(&whole);

    QRegion strips(0, vp->height() / 2 - 21, vp->width(), 18);
    strips += QRect(0, vp->height() / 2 + 3, vp->width(), 17);
    strips += QRect(vp->width() - 137, 37, 9, 301);
    strips += QRect(0, vp->height() - 30, vp->width(), 30);                     // the time axis
    for (int x = 0; x < vp->width(); x += 23) strips += QRect(x, 120, 11, 40);  // many narrow pieces
    QImage pieces = whole.copy();
    {
      QPainter p(&pieces);
      for (const QRect& r : strips) p.fillRect(r, Qt::magenta);
    }
    vp->render(&pieces, strips.boundingRect().topLeft(), strips);
    int diffs = 0;
    for (int y = 0; y < whole.height(); ++y)
      for (int x = 0; x < whole.width(); ++x)
        if (whole.pixel(x, y) != pieces.pixel(x, y)) {
          if (diffs < 12)
            ADD_FAILURE() << "pixel " << x << "," << y << " whole " << std::hex << whole.pixel(x, y)
                          << " pieces " << pieces.pixel(x, y) << std::dec;
          ++diffs;
        }
    EXPECT_EQ(diffs, 0);
  }
}

// Gold-like M1 bars on a gentle fall. The camera follows the newest one
// down with the same price span, a pure shift of the window that brings
// strips from under the time axis into the plot.
Json rollover_bar(int i) {
  const double open = 2000.0 - 0.05 * i + 0.4 * ((i * 5) % 7);
  const double close = open + 0.3 * (((i * 3) % 5) - 2);
  return {{"time", 1'700'000'040 + 60 * qint64(i)},
          {"open", open},
          {"high", std::max(open, close) + 0.35},
          {"low", std::min(open, close) - 0.35},
          {"close", close}};
}

Json rollover_bars(int count) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) out.push_back(rollover_bar(i));
  return out;
}

void settle_paints() {
  for (int i = 0; i < 4; ++i) {
    QTest::qWait(60);
    QApplication::processEvents();
  }
}

QImage argb(const QImage& image) {
  return image.convertToFormat(QImage::Format_ARGB32);
}

int differing_pixels(const QImage& a, const QImage& b, const char* what) {
  if (a.size() != b.size()) {
    ADD_FAILURE() << what << ": sizes differ";
    return -1;
  }
  int diffs = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (a.pixel(x, y) != b.pixel(x, y)) {
        if (diffs < 6)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " " << std::hex << a.pixel(x, y) << " vs "
                        << b.pixel(x, y) << std::dec;
        ++diffs;
      }
  return diffs;
}

void show_chart(NativeChartView& view, const Json& bars) {
  view.resize(900, 520);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  view.set_context("XAUUSD", "M1");
  view.set_price_precision(2, 0.01);
  view.set_candles(charting::parse_candle_payloads(bars));
  settle_paints();
}

// New bars that move the window (the camera scrolls it along and refits the
// prices) repaint the plot against the new mapping everywhere: what is on
// screen and what grab() gives equal a chart drawn afresh from the same
// bars in the same window.
TEST(LivePaint, RolloversThatMoveTheWindowLeaveNoStaleCandles) {
  ManualClock clock;
  Json bars = rollover_bars(400);
  NativeChartView view(nullptr, &clock);
  show_chart(view, bars);
  const plot::ViewRange before = view.scene().plot()->viewBox()->viewRange();
  const int moves = view.viewport().camera_move_count();

  // Bars roll over once a minute until the camera has scrolled the window
  // along, each with a tick after it.
  const auto scrolled = [&] { return view.scene().plot()->viewBox()->viewRange()[0][1] != before[0][1]; };
  for (int i = 0; i < 80 && !(i > 20 && scrolled()); ++i) {
    Json bar = rollover_bar(400 + i);
    clock.advance_ms(60'000);
    view.update_candle(charting::Candle::from_mapping(bar).value());
    settle_paints();
    bar["close"] = bar["close"].get<double>() - 0.1;
    clock.advance_ms(500);
    view.update_candle(charting::Candle::from_mapping(bar).value());
    settle_paints();
    bars.push_back(bar);
  }
  const plot::ViewRange after = view.scene().plot()->viewBox()->viewRange();
  ASSERT_GT(view.viewport().camera_move_count(), moves) << "the camera never moved";
  ASSERT_NE(before[0][1], after[0][1]) << "the window did not scroll";
  ASSERT_NE(before[1][1], after[1][1]) << "the price range did not move";

  NativeChartView fresh(nullptr, &clock);
  show_chart(fresh, bars);
  fresh.scene().plot()->viewBox()->setRange(after, 0.0);
  settle_paints();
  // Its own fit of the prices may have moved them again; with the fit now
  // tracking this window, the same range once more stays put.
  fresh.scene().plot()->viewBox()->setRange(after, 0.0);
  settle_paints();
  ASSERT_EQ(fresh.scene().plot()->viewBox()->viewRange(), after);

  const QImage expected = argb(fresh.scene().plot()->viewport()->grab().toImage());
  QWidget* vp = view.scene().plot()->viewport();
  EXPECT_EQ(differing_pixels(argb(vp->grab().toImage()), expected, "grab"), 0);
  // On screen the tool bar and the other overlays sit over the plot; both
  // windows carry the same ones.
  const QRect area(vp->mapTo(&view, QPoint(0, 0)), vp->size());
  const QImage shown = argb(view.screen()->grabWindow(view.winId()).toImage()).copy(area);
  const QImage shown_fresh = argb(fresh.screen()->grabWindow(fresh.winId()).toImage()).copy(area);
  EXPECT_EQ(differing_pixels(shown, shown_fresh, "screen"), 0);
}

}  // namespace live_paint_test
}  // namespace vantrel::charting
