// Shows every kind of item of the plotting layer in one plot.
//   plot_demo [--opengl] [--screenshot PATH]
// With --screenshot the window is grabbed after its first paint, saved as
// PATH and the program quits.
#include <QApplication>
#include <QCommandLineParser>
#include <QGraphicsTextItem>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "platform/plot/axis_item.h"
#include "platform/plot/bars_item.h"
#include "platform/plot/curve_item.h"
#include "platform/plot/infinite_line.h"
#include "platform/plot/linear_region_item.h"
#include "platform/plot/plot_item.h"
#include "platform/plot/plot_scene.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/roi_shapes.h"
#include "platform/plot/scatter_item.h"
#include "platform/plot/signal_proxy.h"
#include "platform/plot/text_item.h"
#include "platform/plot/view_box.h"

namespace plot_demo {

using namespace vantrel::plot;

// Shows the tick-text hook: prices with two decimals.
class PriceAxis final : public AxisItem {
 public:
  PriceAxis() : AxisItem(Orientation::Right) {}
  // Returns one string per value in the same order, so 101.5 becomes "101.50". The two other
  // arguments are ignored, which fixes the decimals at every zoom level.
  QStringList tickStrings(const QList<double>& values, double, double) override {
    QStringList out;
    for (double v : values) out.append(QString::number(v, 'f', 2));
    return out;
  }
};

// Takes the screenshot once the viewport has painted.
class FirstPaint final : public QObject {
 public:
  // Watches one widget and grabs another: main installs this filter on the plot's viewport, while
  // window is the whole plot widget. It does not own the window.
  FirstPaint(QWidget* window, QString path) : window_(window), path_(std::move(path)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The filter sees the event before the viewport handles it, so nothing is painted yet; it only
    // starts a timer. armed_ keeps this to one shot, since grab() makes the widgets paint again.
    if (event->type() == QEvent::Paint && !armed_) {
      armed_ = true;
      QTimer::singleShot(100, this, [this] {
        // The QPointer turns null if the window is destroyed before the timer fires; that counts
        // as a failed save. The exit code passed here becomes the return value of app.exec() in
        // main.
        const bool ok = window_ && window_->grab().save(path_);
        std::fprintf(ok ? stdout : stderr, ok ? "Saved %s\n" : "Could not save %s\n", qPrintable(path_));
        QApplication::exit(ok ? 0 : 1);
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> window_;
  QString path_;
  bool armed_ = false;
};

// Random walk with a fixed seed, so repeated runs of one build draw the same bars. Each bar opens
// at the previous close and its x is its index, so x positions in populate() are bar numbers.
std::vector<OhlcBar> makeBars(int count) {
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0.0, 0.35);
  std::vector<OhlcBar> bars;
  double close = 100.0;
  for (int i = 0; i < count; ++i) {
    const double open = close;
    close = open + step(rng) + 0.02 * std::sin(i / 25.0);
    // Wicks use absolute values, so the high is never below the body and the low never above it.
    const double high = std::max(open, close) + std::abs(step(rng)) * 0.6;
    const double low = std::min(open, close) - std::abs(step(rng)) * 0.6;
    bars.push_back({double(i), open, high, low, close});
  }
  return bars;
}

// Cosmetic pens keep their width in pixels. Otherwise the plot's transform would scale them, and a
// width of 1.5 would stretch with the zoom.
QPen pen(const QColor& color, double width = 1.0, Qt::PenStyle style = Qt::SolidLine) {
  QPen p(color, width, style);
  p.setCosmetic(true);
  return p;
}

// Adds the items, then connects the pointer readout and fits the view. The fixed indices and x
// positions below assume 240 bars: data[100] must exist, and the items sit between x = 0 and 239.
void populate(PlotWidget& plot) {
  const std::vector<OhlcBar> data = makeBars(240);

  auto* bars = new BarsItem();
  bars->setBars(data);
  plot.addItem(bars);

  // Mean of the last 20 closes, kept as a running sum. At i = 19 the sum holds closes 0 to 19 and
  // gives the first point; at i = 20 close 0 drops out before the division. 240 bars give 221
  // points.
  QList<QPointF> average;
  double sum = 0.0;
  for (std::size_t i = 0; i < data.size(); ++i) {
    sum += data[i].close;
    if (i >= 20) sum -= data[i - 20].close;
    if (i >= 19) average.append(QPointF(data[i].x, sum / 20.0));
  }
  auto* curve = new CurveItem(pen(QColor("#facc15"), 1.5));
  curve->setData(average);
  plot.addItem(curve);

  QList<QPointF> peaks;
  // A peak is a high that no bar within three places on either side exceeds; equal highs can both
  // be marked. The bounds keep j inside the data, so the first and last three bars are never
  // tested. Writing i + 3 < size avoids unsigned wrap-around for short data.
  for (std::size_t i = 3; i + 3 < data.size(); ++i) {
    bool peak = true;
    for (std::size_t j = i - 3; j <= i + 3; ++j) peak = peak && data[j].high <= data[i].high;
    // The extra 0.4 is in price units and lifts the marker clear of the wick.
    if (peak) peaks.append(QPointF(data[i].x, data[i].high + 0.4));
  }
  auto* markers = new ScatterItem();
  markers->setSymbol(ScatterItem::Symbol::Triangle);
  markers->setSize(9);
  markers->setBrush(QColor("#a855f7"));
  markers->setPen(pen(QColor("#f5f3ff")));
  markers->setData(peaks);
  plot.addItem(markers);

  auto* region = new LinearRegionItem(150, 175, QColor(56, 189, 248, 40), true);
  region->lines()[0]->setPen(pen(QColor("#38bdf8")));
  region->lines()[1]->setPen(pen(QColor("#38bdf8")));
  plot.addItem(region, true);

  auto* level = new InfiniteLine(data.back().close, Qt::Horizontal, pen(QColor("#22c55e")), true);
  level->setHoverPen(pen(QColor("#86efac"), 2.0));
  level->setLabel("Movable level", 0.9, QColor("#22c55e"));
  plot.addItem(level, true);
  auto* marker = new InfiniteLine(60, Qt::Vertical, pen(QColor("#94a3b8"), 1.0, Qt::DashLine), false);
  marker->setLabel("Vertical line", 0.95);
  plot.addItem(marker, true);

  // The shapes below take their heights from the close of bar 100, so they stay near the bars if
  // the walk is changed.
  const double mid = data[100].close;
  auto* segment =
      new LineSegmentROI(QPointF(20, mid - 3), QPointF(70, mid + 2), QPointF(), pen(QColor("#f97316"), 2));
  plot.addItem(segment, true);

  auto* box = new RectROI(QPointF(90, mid - 4), QSizeF(35, 3), false, true);
  box->setPen(pen(QColor("#e879f9")));
  box->setBrush(QColor(232, 121, 249, 40));
  plot.addItem(box, true);

  auto* ellipse = new EllipseROI(QPointF(195, mid + 1), QSizeF(30, 3.5));
  ellipse->setPen(pen(QColor("#2dd4bf")));
  for (Handle* h : ellipse->getHandles()) {
    h->setOutline(Handle::kRoundOutline);
    h->setFilled(true);
    h->setBrush(QColor("#2dd4bf"));
    h->setRadius(6);
  }
  plot.addItem(ellipse, true);

  auto* path = new PolyLineROI(
      {QPointF(130, mid + 3), QPointF(145, mid + 5), QPointF(160, mid + 2.5), QPointF(180, mid + 4.5)});
  path->setPen(pen(QColor("#fb7185"), 1.5));
  plot.addItem(path, true);

  auto* plain = new TextItem("Plain text item", QColor("#e2e8f0"), QPointF(0.0, 1.0));
  plain->setPos(5, data[5].high + 1.5);
  plot.addItem(plain, true);
  auto* rich = new TextItem();
  rich->setHtml("<b>HTML</b> <i>text</i>, <span style='color:#f97316'>rotated</span>");
  rich->setAnchor(QPointF(0.5, 0.5));
  rich->setAngle(20);
  QFont font = rich->font();
  font.setPointSizeF(13);
  rich->setFont(font);
  rich->setPos(60, data[60].low - 4.0);
  plot.addItem(rich, true);

  // The pointer position, passed through the rate-limited proxy.
  auto* readout = new TextItem("move the pointer", QColor("#94a3b8"), QPointF(0, 0));
  readout->setPos(2, 0);
  plot.addItem(readout, true);
  auto* proxy = new SignalProxy(30, &plot);
  proxy->follow(plot.plotScene(), &PlotScene::sigMouseMoved);
  ViewBox* box2 = plot.viewBox();
  // The signal carries a scene position, which must be mapped to plot coordinates before it reads
  // as bar and price. args.value(0) gives an invalid QVariant for an empty list instead of
  // failing, which turns into the point (0, 0).
  QObject::connect(proxy, &SignalProxy::sigDelayed, &plot, [readout, box2](const QVariantList& args) {
    const QPointF v = box2->mapSceneToView(args.value(0).toPointF());
    readout->setText(QString("x %1  y %2").arg(v.x(), 0, 'f', 1).arg(v.y(), 0, 'f', 2));
  });
  // Pins the readout to the view while it is panned or zoomed: 1% in from the left edge, at the
  // upper y bound. An x range of 0 to 200 puts it at x = 2. With readout as context, the
  // connection ends when the item is destroyed.
  QObject::connect(box2, &ViewBox::sigRangeChanged, readout, [readout](ViewBox*, const ViewRange& r) {
    readout->setPos(r[0][0] + (r[0][1] - r[0][0]) * 0.01, r[1][1]);
  });

  box2->setMouseEnabled(true, true);
  // Fitting comes last so that the items exist and the handler above is connected to move the
  // readout to the new range.
  box2->autoRange(0.03);
}

}  // namespace plot_demo

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription("Every item kind of the plotting layer.");
  parser.addHelpOption();
  const QCommandLineOption screenshot("screenshot", "Grab the window after its first paint and quit.",
                                      "path");
  const QCommandLineOption opengl("opengl", "Try the OpenGL viewport.");
  parser.addOption(screenshot);
  parser.addOption(opengl);
  parser.process(app);

  vantrel::plot::PlotWidget plot(nullptr, nullptr, nullptr, new plot_demo::PriceAxis());
  plot.setWindowTitle("Plot layer demo");
  plot.setTitle("Plot layer demo");
  // useOpenGL() is tried only when the option is given; if it fails, the demo carries on.
  if (parser.isSet(opengl) && !plot.useOpenGL(true))
    std::fprintf(stderr, "OpenGL unavailable; raster viewport.\n");
  plot.resize(1400, 850);
  plot_demo::populate(plot);

  // Installing a filter does not transfer ownership, so this pointer keeps the grabber alive until
  // exec() returns.
  std::unique_ptr<plot_demo::FirstPaint> grabber;
  if (parser.isSet(screenshot)) {
    grabber = std::make_unique<plot_demo::FirstPaint>(&plot, parser.value(screenshot));
    // Scroll-area widgets receive their paint events on the viewport, not on the widget itself.
    // The filter goes on after the OpenGL choice, since a viewport swapped in later would not have
    // it, and before show(), so the first paint is caught.
    plot.viewport()->installEventFilter(grabber.get());
  }
  plot.show();
  return app.exec();
}
