// What a chart paints around and under its candles, read back from the
// shown widget: candle bodies at ordinary widths, the dates on the time
// axis, and no labels on a chart without bars.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <optional>
#include <utility>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/axis_item.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {
namespace chart_frame_paint_test {

// Tuesday 14 November 2023, 10:00 UTC.
constexpr qint64 kTuesday10 = 1699956000;

// Bodies of one price unit, wicks of a fifth above and below, rising and
// falling in turn.
Json body_bars(int count, qint64 start) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i) {
    const bool up = i % 2 == 0;
    out.push_back({{"time", start + 60 * qint64(i)},
                   {"open", up ? 100.0 : 101.0},
                   {"high", 101.2},
                   {"low", 99.8},
                   {"close", up ? 101.0 : 100.0}});
  }
  return out;
}

struct ShownChart {
  explicit ShownChart(int width, const Json& bars) {
    view.resize(width, 520);
    view.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.set_time_zone("UTC");
    view.set_context("XAUUSD", "M1");
    view.set_price_precision(2, 0.01);
    view.set_candles(charting::parse_candle_payloads(bars));
    for (int i = 0; i < 3; ++i) {
      QTest::qWait(40);
      QApplication::processEvents();
    }
  }
  QImage viewport_image() const { return view.scene().plot()->viewport()->grab().toImage(); }
  QPoint at(double x, double y) const {
    const plot::PlotWidget* plot = view.scene().plot();
    return plot->mapFromScene(plot->viewBox()->mapViewToScene({x, y}));
  }
  plot::AxisItem* axis(plot::PlotItem::AxisSide side) const {
    return view.scene().plot()->plotItem()->axis(side);
  }
  ManualClock clock;
  NativeChartView view{nullptr, &clock};
};

// Full-colour pixels of one row within 6 px of a bar's column.
int run(const QImage& image, QPoint centre, const QColor& colour) {
  int count = 0;
  for (int x = centre.x() - 6; x <= centre.x() + 6; ++x)
    if (x >= 0 && x < image.width() && image.pixelColor(x, centre.y()) == colour) ++count;
  return count;
}

// The default window over 208 bars on a 900 px chart leaves about four
// pixels a bar: every body shows, wider than its wick.
TEST(ChartFramePaint, BodiesShowOnANineHundredPixelChart) {
  ShownChart chart(900, body_bars(208, kTuesday10));
  const QImage image = chart.viewport_image();
  const plot::ViewRange r = chart.view.scene().plot()->viewBox()->viewRange();
  const QColor up(chart.view.look().up_color()), down(chart.view.look().down_color());
  int bars = 0, bodies = 0, thin_wicks = 0;
  // A bar cut in half by an edge of the window is left out.
  for (int i = std::max(0, int(std::ceil(r[0][0] + 0.5))); i < 208 && i <= r[0][1] - 0.5; ++i) {
    const QColor colour = i % 2 == 0 ? up : down;
    ++bars;
    const int body = run(image, chart.at(i, 100.5), colour);
    const int wick = run(image, chart.at(i, 101.1), colour);
    if (body >= 2) ++bodies;
    if (wick < body) ++thin_wicks;
  }
  ASSERT_GT(bars, 150);
  EXPECT_EQ(bodies, bars) << "bars whose body was found";
  EXPECT_EQ(thin_wicks, bars) << "bars whose wick is narrower than the body";
}

bool dated(const QString& text) {
  return text.contains('\n') && text.contains(QStringLiteral(" Nov"));
}

// Labels the axis paints lie inside it, and pixels of text show in them.
void expect_drawn(const ShownChart& chart, const QList<plot::AxisItem::Label>& labels) {
  plot::AxisItem* axis = chart.axis(plot::PlotItem::AxisSide::Bottom);
  const QImage image = chart.viewport_image();
  const QRectF inside = axis->boundingRect();
  const QColor background = image.pixelColor(chart.view.scene().plot()->mapFromScene(
      axis->mapToScene(QPointF(inside.right() - 1, inside.bottom() - 2))));
  for (const plot::AxisItem::Label& label : labels) {
    EXPECT_TRUE(inside.contains(label.rect)) << label.text.toStdString();
    const QRect on_screen =
        chart.view.scene().plot()->mapFromScene(axis->mapToScene(label.rect)).boundingRect();
    int ink = 0;
    for (int y = on_screen.top(); y <= on_screen.bottom(); ++y)
      for (int x = on_screen.left(); x <= on_screen.right(); ++x)
        if (image.rect().contains(x, y) && image.pixelColor(x, y) != background) ++ink;
    EXPECT_GT(ink, 10) << label.text.toStdString();
  }
}

TEST(ChartFramePaint, TheTimeAxisShowsTheDateOfEveryDayItCovers) {
  struct Case {
    const char* name;
    int bars;
    qint64 start;
    std::optional<std::pair<double, double>> window;  // else the default one
    QStringList dates;                                // the day labels that must show
  };
  const Case cases[] = {
      {"120 bars within a morning", 120, kTuesday10, std::nullopt, {"14 Nov"}},
      {"192 bars within a morning", 192, kTuesday10, std::nullopt, {"14 Nov"}},
      {"600 bars from 20:00, the newest ones", 600, kTuesday10 + 10 * 3600, std::nullopt, {"15 Nov"}},
      {"600 bars from 20:00 over midnight", 600, kTuesday10 + 10 * 3600, std::pair{150.0, 350.0},
       {"14 Nov", "15 Nov"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShownChart chart(900, body_bars(c.bars, c.start));
    if (c.window) {
      chart.view.scene().plot()->viewBox()->setXRange(c.window->first, c.window->second, 0.0);
      QTest::qWait(40);
      QApplication::processEvents();
    }
    const QList<plot::AxisItem::Label> labels =
        chart.axis(plot::PlotItem::AxisSide::Bottom)->visibleLabels();
    ASSERT_GE(labels.size(), 3);
    QStringList shown;
    for (const plot::AxisItem::Label& label : labels)
      if (dated(label.text)) shown << label.text.section('\n', 0, 0);
    EXPECT_EQ(shown, c.dates);
    expect_drawn(chart, labels);
  }
}

// Without bars the axes have nothing to say: no default 0..1 prices, no
// times of the epoch.
TEST(ChartFramePaint, AnEmptyChartShowsNoAxisLabels) {
  ShownChart chart(900, Json::array());
  EXPECT_TRUE(chart.axis(plot::PlotItem::AxisSide::Bottom)->visibleLabels().isEmpty());
  EXPECT_TRUE(chart.axis(plot::PlotItem::AxisSide::Right)->visibleLabels().isEmpty());
  // Bars that arrive label both, and taking them away again clears them.
  chart.view.set_candles(charting::parse_candle_payloads(body_bars(120, kTuesday10)));
  QApplication::processEvents();
  EXPECT_FALSE(chart.axis(plot::PlotItem::AxisSide::Bottom)->visibleLabels().isEmpty());
  EXPECT_FALSE(chart.axis(plot::PlotItem::AxisSide::Right)->visibleLabels().isEmpty());
  chart.view.set_candles({});
  QApplication::processEvents();
  EXPECT_TRUE(chart.axis(plot::PlotItem::AxisSide::Bottom)->visibleLabels().isEmpty());
  EXPECT_TRUE(chart.axis(plot::PlotItem::AxisSide::Right)->visibleLabels().isEmpty());
}

}  // namespace chart_frame_paint_test
}  // namespace vantrel::charting
