// One chart panel with generated candles, a live bar, the countdown, the
// broker-gateway monitor and a toast, in one theme.
//   chart_panel_gallery [--mode dark|light] [--header-scale 1.5] [--screenshot PATH]
// With --screenshot the window is grabbed after its first paint, saved as
// PATH and the program quits (works on the offscreen platform too).
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QPixmap>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <vector>

#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "domain/bar_json.h"
#include "theming/theme_manager.h"
#include "ui/chart_panel/chart_panel.h"

namespace chart_panel_gallery {

// Builds count one-minute bars, oldest first, the newest opening at last_open_s (in seconds).
// Prices come from sines of the index, so a given count yields the same shape on each run and just
// the times move. A count of 0 gives an empty array, which main could not use, since it takes the
// last bar.
vantrel::Json candles(qint64 last_open_s, int count) {
  vantrel::Json bars = vantrel::Json::array();
  double price = 2030.0;
  for (int i = 0; i < count; ++i) {
    const double open = price;
    const double close = open + std::sin(i * 0.21) * 1.6 + std::cos(i * 0.05) * 0.7;
    // The wick reaches at least 0.6 past the body on both sides, so low <= open, close <= high
    // still holds after rounding to cents.
    const double high = std::max(open, close) + 0.6 + std::fabs(std::sin(i * 1.3));
    const double low = std::min(open, close) - 0.6 - std::fabs(std::cos(i * 0.7));
    const auto cents = [](double v) { return std::round(v * 100.0) / 100.0; };
    // Counts back from the newest bar: with count 240, i = 0 lies 239 * 60 = 14340 seconds before
    // last_open_s and i = 239 falls exactly on it.
    bars.push_back({{"time", last_open_s - (count - 1 - i) * 60},
                    {"open", cents(open)},
                    {"high", cents(high)},
                    {"low", cents(low)},
                    {"close", cents(close)},
                    {"volume", 100 + i}});
    // Carries the unrounded close, so rounding errors don't add up; the next open still matches
    // this close, because both round the same value.
    price = close;
  }
  return bars;
}

}  // namespace chart_panel_gallery

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addHelpOption();
  parser.addOption({QStringLiteral("mode"), QStringLiteral("dark or light"), QStringLiteral("mode"),
                    QStringLiteral("dark")});
  parser.addOption({QStringLiteral("header-scale"), QStringLiteral("chartHeaderScale"),
                    QStringLiteral("scale"), QStringLiteral("1.0")});
  parser.addOption(
      {QStringLiteral("screenshot"), QStringLiteral("save a screenshot and quit"), QStringLiteral("path")});
  parser.process(app);
  const std::string mode = parser.value(QStringLiteral("mode")).toStdString();
  vantrel::theming::apply_theme(&app, mode);

  vantrel::ChartPanelServices services;
  // Captures mode by value, so the callback does not depend on the local string.
  services.theme_mode = [mode] { return mode; };
  auto* panel = new vantrel::ChartPanel({"XAUUSD", "EURUSD", "GBPUSD"}, {}, nullptr, false, services);
  panel->resize(1100, 640);
  panel->set_precision(2, 0.01);
  panel->apply_display_settings(
      vantrel::Json{{"chartHeaderScale", parser.value(QStringLiteral("header-scale")).toDouble()}});
  panel->apply_theme(QString::fromStdString(mode));
  if (panel->view()) panel->view()->set_theme(QString::fromStdString(mode));
  const qint64 now_ms = QDateTime::currentMSecsSinceEpoch();
  // Integer division drops the seconds, so the order of the two operations matters: 1700000045000
  // ms / 60000 = 28333334, times 60 = 1700000040, the start of the current minute in seconds.
  const qint64 open_s = now_ms / 60000 * 60;
  const vantrel::Json bars = chart_panel_gallery::candles(open_s, 240);
  const std::vector<vantrel::Bar> shown = vantrel::bars_from_json(bars);
  panel->set_bars(shown);
  panel->arm_live_feed();
  // A copy of the newest bar, so shown stays as it is. It keeps the open time of the current
  // minute; back() needs at least one bar.
  vantrel::Bar live = shown.back();
  live.confirmed = false;  // the bar still forming
  // Passes the same now_ms that placed the bars, so clock and live bar agree on the current
  // minute.
  panel->update_candle_countdown_clock(vantrel::Json{{"utc_time_ms", now_ms}});
  panel->set_live_feed_status(QStringLiteral("XAUUSD"), QStringLiteral("M1"), live);
  panel->seed_live_countdown(QStringLiteral("XAUUSD"), QStringLiteral("M1"), live);
  vantrel::live_feed_texts::GatewayMonitorStatus monitor;
  monitor.session = "live";
  monitor.stream_line = "TK";
  monitor.stream_event_count = 12;
  monitor.stream_event_delay_ms = 85;
  monitor.broker_offset_text = "UTC+03:00";
  monitor.broker_time_text = "15:04:05";
  monitor.broker_utc_text = "12:04:05";
  panel->set_broker_gateway_monitor_status(monitor);
  panel->show();
  panel->show_status_toast(QStringLiteral("BUY 0.01 XAUUSD opened at 2031.40"), 10000,
                           QStringLiteral("success"));

  if (parser.isSet(QStringLiteral("screenshot"))) {
    const QString path = parser.value(QStringLiteral("screenshot"));
    // The timer can fire only once app.exec() runs. With panel as its context, the callback is
    // dropped if the panel is destroyed first.
    QTimer::singleShot(600, panel, [panel, path] {
      // A failed save is reported on stderr; the program quits either way.
      if (!panel->grab().save(path)) std::fprintf(stderr, "could not save %s\n", qPrintable(path));
      QApplication::quit();
    });
  }
  const int code = app.exec();
  // Widgets must be gone before the QApplication, which is destroyed when main returns.
  delete panel;
  return code;
}
