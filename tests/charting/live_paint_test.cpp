#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"

namespace vantrel::charting {
namespace {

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
// whole repaint shows there (cached layers, culled grid lines and labels).
TEST(LivePaint, StripsPaintExactlyWhatAWholeFrameShows) {
  ManualClock clock;
  NativeChartView view(nullptr, &clock);
  view.resize(960, 540);
  view.show();
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
  view.set_candles(live_paint_bars(600));
  QApplication::processEvents();
  QWidget* vp = view.plot_widget()->viewport();
  ASSERT_TRUE(view.chart_grid_visible());
  ASSERT_FALSE(view.grid_vertical_scene_positions().isEmpty());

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

}  // namespace
}  // namespace vantrel::charting
