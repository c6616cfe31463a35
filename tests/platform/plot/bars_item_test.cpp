#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsItem>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <algorithm>
#include <vector>

#include "platform/plot/bars_item.h"
#include "plot_fixture.h"

namespace vantrel::plot::testing {
namespace bars_item_test {

std::vector<OhlcBar> ladder(int count) {
  std::vector<OhlcBar> bars;
  for (int i = 0; i < count; ++i) {
    const bool up = i % 2 == 0;
    bars.push_back({double(i), up ? 10.0 : 30.0, 40.0, 5.0, up ? 30.0 : 10.0});
  }
  return bars;
}

TEST(BarsItem, IndexRangeFindsTheBarsInsideAnXSpan) {
  BarsItem item;
  item.setBars(ladder(100));
  struct Case {
    double x0, x1;
    std::size_t first, last;
  };
  const std::vector<Case> cases = {
      {10.0, 20.0, 10, 21},     {9.5, 20.5, 10, 21}, {-50.0, 3.2, 0, 4},   {98.7, 500.0, 99, 100},
      {200.0, 300.0, 100, 100}, {-9.0, -1.0, 0, 0},  {20.0, 10.0, 10, 21},
  };
  for (const Case& c : cases) {
    const auto [first, last] = item.indexRange(c.x0, c.x1);
    EXPECT_EQ(first, c.first) << c.x0 << ".." << c.x1;
    EXPECT_EQ(last, c.last) << c.x0 << ".." << c.x1;
  }
  BarsItem unsorted;
  unsorted.setBars({{5, 1, 2, 0, 1}, {1, 1, 2, 0, 1}, {3, 1, 2, 0, 1}});
  EXPECT_EQ(unsorted.bars()[0].x, 1.0);
  EXPECT_EQ(unsorted.indexRange(2, 6), (std::pair<std::size_t, std::size_t>{1, 3}));
}

using BarsPaintTest = PlotFixture;

TEST_F(BarsPaintTest, PaintsRisingAndFallingBodiesWhereTheyBelong) {
  auto* item = new BarsItem();
  const QColor up(0, 200, 0), down(200, 0, 0), background(16, 19, 22);
  item->setColors(up, down);
  item->setBars(ladder(2000));
  plot.addItem(item);
  plot.setBackground(background);
  box()->setRange(ViewRange{{{999.5, 1009.5}, {0.0, 50.0}}});
  QSignalSpy painted(item, &BarsItem::sigPainted);

  QImage image(plot.viewport()->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  {
    QPainter p(&image);
    plot.render(&p, QRectF(), plot.viewport()->rect());
  }
  EXPECT_GE(painted.count(), 1);
  const auto at = [&](double x, double y) {
    return image.pixelColor(plot.mapFromScene(box()->mapViewToScene({x, y})));
  };
  EXPECT_EQ(at(1000.0, 20.0), up);           // bar 1000 rises
  EXPECT_EQ(at(1001.0, 20.0), down);         // bar 1001 falls
  EXPECT_EQ(at(1000.0, 37.0), up);           // its wick
  EXPECT_EQ(at(1000.45, 20.0), background);  // the gap between bodies
  EXPECT_EQ(at(1000.0, 45.0), background);   // above the high

  item->setHollowUp(true);
  image.fill(Qt::black);
  {
    QPainter p(&image);
    plot.render(&p, QRectF(), plot.viewport()->rect());
  }
  EXPECT_EQ(at(1000.0, 20.0), background);  // rising bodies are outlines now
  EXPECT_EQ(at(1001.0, 20.0), down);
}

// However narrow a bar gets while it keeps a pixel column of its own, its
// body shows in full colour and its wick reads apart from it: thinner, or
// fainter when both share one column.
TEST_F(BarsPaintTest, BodiesStayVisibleAndWicksDistinctDownToOnePixel) {
  auto* item = new BarsItem();
  const QColor up(0, 200, 0), down(200, 0, 0), background(16, 19, 22);
  item->setColors(up, down);
  item->setBars(ladder(4000));
  plot.addItem(item);
  plot.setBackground(background);
  const double width = box()->sceneBoundingRect().width();  // the data area, without the axes
  for (const double px_per_bar : {1.5, 2.0, 2.9, 4.0, 4.3, 6.0, 11.0}) {
    const double span = width / px_per_bar;
    box()->setRange(ViewRange{{{1000.0, 1000.0 + span}, {0.0, 50.0}}}, 0.0);
    QImage image(plot.viewport()->size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    {
      QPainter p(&image);
      plot.render(&p, QRectF(), plot.viewport()->rect());
    }
    // The unbroken run of full-colour pixels through a bar's column in one row.
    const auto run = [&](int bar, double y, const QColor& colour) {
      const QPoint c = viewportPoint({double(bar), y});
      const auto full = [&](int x) {
        return x >= 0 && x < image.width() && image.pixelColor(x, c.y()) == colour;
      };
      int x0 = c.x();
      if (!full(x0)) x0 = full(c.x() - 1) ? c.x() - 1 : full(c.x() + 1) ? c.x() + 1 : -1;
      if (x0 < 0) return 0;
      int left = x0, right = x0;
      while (full(left - 1)) --left;
      while (full(right + 1)) ++right;
      return right - left + 1;
    };
    int bodies = 0;
    for (int bar = 1010; bar < 1010 + 40; ++bar) {
      const QColor colour = bar % 2 == 0 ? up : down;
      const int body = run(bar, 20.0, colour);
      const int wick = run(bar, 37.0, colour);
      if (body >= 1) ++bodies;
      EXPECT_GT(body, wick) << px_per_bar << " px per bar, bar " << bar;
      // The wick is there, in some shade of the bar's colour.
      const QColor shade = image.pixelColor(viewportPoint({double(bar), 37.0}));
      const bool tinted = bar % 2 == 0 ? shade.green() > background.green() : shade.red() > background.red();
      const QPoint l = viewportPoint({double(bar), 37.0});
      bool near = tinted;
      for (int dx = -1; dx <= 1 && !near; ++dx) {
        const QColor c = image.pixelColor(l.x() + dx, l.y());
        near = bar % 2 == 0 ? c.green() > background.green() : c.red() > background.red();
      }
      EXPECT_TRUE(near) << px_per_bar << " px per bar, bar " << bar << ": no wick";
    }
    EXPECT_EQ(bodies, 40) << px_per_bar << " px per bar";
  }
}

// Bars of uneven heights over [first, last), so a shifted copy never matches.
std::vector<OhlcBar> uneven(int first, int last) {
  std::vector<OhlcBar> bars;
  for (int i = first; i < last; ++i) {
    const double open = 20.0 + double((i * 7) % 11);
    const double close = open + double((i * 5) % 9) - 4.0;
    bars.push_back({double(i), open, std::max(open, close) + 1.0 + (i % 3), std::min(open, close) - 1.0, close});
  }
  return bars;
}

QImage shown(PlotWidget& plot) {
  QApplication::processEvents();
  return plot.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

int differing_pixels(const QImage& a, const QImage& b) {
  int diffs = 0;
  for (int y = 0; y < std::min(a.height(), b.height()); ++y)
    for (int x = 0; x < std::min(a.width(), b.width()); ++x) diffs += a.pixel(x, y) != b.pixel(x, y);
  return diffs;
}

// A cached layer whose bars reach far past the view (the candle base keeps
// a margin of bars on either side): after its window or bounds change, with
// or without the view moving along, it shows exactly what an uncached
// layer shows. Qt's device cache used to shift its old pixels by how far
// the layer's edge moved and repaint only the strip that came in.
TEST_F(BarsPaintTest, ACachedLayerShowsItsNewWindowWhereTheViewPutsIt) {
  struct Case {
    const char* what;
    int first, last;      // bars before
    int first2, last2;    // bars after
    double x0, x1;        // view before
    double dx;            // view moved by
  };
  const std::vector<Case> cases = {
      {"window grown on the left, view still", 400, 1001, 395, 1001, 900.5, 1000.5, 0.0},
      {"window shrunk on the left, view still", 400, 1001, 406, 1001, 900.5, 1000.5, 0.0},
      {"view scrolled on, window rebuilt around it", 400, 1001, 406, 1007, 900.5, 1000.5, 6.0},
      {"a new bar, view and window moved along", 400, 1001, 401, 1002, 900.5, 1000.5, 1.0},
      {"the view scrolled back, window kept", 400, 1001, 400, 1001, 900.5, 1000.5, -3.0},
  };
  plot.setBackground(QColor(16, 19, 22));
  for (const Case& c : cases) {
    auto* item = new BarsItem();
    item->setColors(QColor(0, 200, 0), QColor(200, 0, 0));
    item->setCacheMode(QGraphicsItem::DeviceCoordinateCache);
    item->setBars(uneven(c.first, c.last));
    plot.addItem(item);
    box()->setRange(ViewRange{{{c.x0, c.x1}, {0.0, 50.0}}}, 0.0);
    shown(plot);
    if (c.dx != 0.0) box()->setRange(ViewRange{{{c.x0 + c.dx, c.x1 + c.dx}, {0.0, 50.0}}}, 0.0);
    item->setBars(uneven(c.first2, c.last2));
    const QImage cached = shown(plot);
    item->setCacheMode(QGraphicsItem::NoCache);
    const QImage fresh = shown(plot);
    EXPECT_EQ(differing_pixels(cached, fresh), 0) << c.what;
    plot.removeItem(item);
    delete item;
  }
}

TEST(BarsItem, BoundsGrowWithNewBarsAndKeepStillForTicksInside) {
  BarsItem item;
  item.setBars(ladder(10));
  const QRectF before = item.boundingRect();
  item.setBar(9, {9.0, 10.0, 20.0, 8.0, 12.0});
  EXPECT_EQ(item.boundingRect(), before);
  item.appendBar({10.0, 12.0, 90.0, 11.0, 50.0});
  EXPECT_GT(item.boundingRect().bottom(), 89.0);  // y grows upwards in view units
  EXPECT_GT(item.boundingRect().right(), 10.0);
  EXPECT_EQ(item.bars().size(), 11u);
}

}  // namespace bars_item_test
}  // namespace vantrel::plot::testing
