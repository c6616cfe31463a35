// Renders a chart view over a fixture of bars to a PNG, for screenshots.
//   QT_QPA_PLATFORM=offscreen chart_screenshot OUT.png [--hollow] [--line]
//       [--theme light] [--bars N] [--size WxH] [--zone ID] [--ask PIPS] [--sessions]
//       [--overlays] [--replay] [--history]
// --overlays adds a trend line, a Fibonacci retracement and a box, two price
// alerts and another chart's crosshair. --replay starts a replay 40 bars
// before the end; its control bar is a window of its own, so the picture is
// then the whole screen (run it on a real display, not offscreen).
// --history hands the chart three closed trades of the Trade History (a
// winning buy ruler with a moved stop, a losing sell ruler and a trade
// without a stop) and adds an automatic risk-reward snapshot of a position.
// The fixture is a seeded random walk of M15 EURUSD bars with a weekend gap
// and one flat bar (open = high = low = close) near the right edge; the
// newest bar is the one forming now, so the price tag shows its countdown.
#include <QApplication>
#include <QCommandLineParser>
#include <QDateTime>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cmath>
#include <cstdio>
#include <random>

#include "charting/factory.h"
#include "charting/native/chart_drawing_editor.h"
#include "charting/native/native_chart_view.h"
#include "core/json.h"
#include "ui/trade_tables/trade_history_overlay_records.h"

namespace chart_screenshot {

vantrel::Json fixture_bars(int count, qint64 newest_time) {
  std::mt19937 rng(7);
  std::normal_distribution<double> step(0.0, 0.0006);
  vantrel::Json bars = vantrel::Json::array();
  double close = 1.0850;
  qint64 t = newest_time - qint64(count - 1) * 900 - 2 * 86400;
  for (int i = 0; i < count; ++i) {
    const double open = close;
    close = open + step(rng);
    double high = std::max(open, close) + std::abs(step(rng)) * 0.6;
    double low = std::min(open, close) - std::abs(step(rng)) * 0.6;
    double o = open, c = close;
    if (i == count - 12) o = c = high = low = open;  // a flat bar
    bars.push_back(
        {{"time", t}, {"open", o}, {"high", high}, {"low", low}, {"close", c}, {"volume", 10 + i % 7}});
    t += 900;
    if (i == count / 2) t += 2 * 86400;  // a weekend
  }
  return bars;
}

}  // namespace chart_screenshot

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addPositionalArgument("out", "PNG file to write");
  parser.addOption({"hollow", "hollow candles"});
  parser.addOption({"line", "line chart"});
  parser.addOption({"theme", "dark or light", "theme", "dark"});
  parser.addOption({"bars", "number of bars", "bars", "240"});
  parser.addOption({"size", "WxH", "size", "1280x720"});
  parser.addOption({"zone", "display time zone", "zone", "UTC"});
  parser.addOption({"ask", "ask line this many ticks above the close", "ask"});
  parser.addOption({"sessions", "Asia, London and New York boxes with day and week separators"});
  parser.addOption({"overlays", "drawings, price alerts and a mirrored crosshair"});
  parser.addOption({"replay", "a replay with its control bar (grabs the whole screen)"});
  parser.addOption({"history", "closed trades of the history and an automatic risk-reward snapshot"});
  parser.process(app);
  if (parser.positionalArguments().isEmpty()) parser.showHelp(2);
  const QString out = parser.positionalArguments().front();
  const QStringList size = parser.value("size").split('x');
  const int w = size.value(0).toInt() > 0 ? size.value(0).toInt() : 1280;
  const int h = size.value(1).toInt() > 0 ? size.value(1).toInt() : 720;

  std::unique_ptr<vantrel::charting::NativeChartView> view(vantrel::charting::create_chart_view());
  view->resize(w, h);
  view->show();
  QApplication::processEvents();
  view->set_context("eurusd", "m15");
  view->set_price_precision(5, 0.00001);
  vantrel::Json settings = vantrel::Json::object();
  if (parser.isSet("hollow")) settings["chartType"] = "Hollow";
  if (parser.isSet("line")) settings["chartType"] = "Line";
  view->apply_chart_panel_settings(settings);
  if (parser.value("theme") == "light") view->set_theme("light");
  view->set_time_zone(parser.value("zone"));
  if (parser.isSet("sessions"))
    view->sessions().set_config({{"enabled", true},
                                 {"separators", {{"day", true}, {"week", true}, {"month", false}}},
                                 {"times",
                                  {{"AsiaStart", "03:30"},
                                   {"AsiaEnd", "11:30"},
                                   {"LondonStart", "10:30"},
                                   {"LondonEnd", "19:30"},
                                   {"NyStart", "16:30"},
                                   {"NyEnd", "23:30"}}},
                                 {"colors", vantrel::Json::object()},
                                 {"show_times", true},
                                 {"show_midline", true},
                                 {"sessions_tz", "fixed:+03:30"},
                                 {"calendar_tz", "UTC"}});
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  view->set_candles(vantrel::charting::parse_candle_payloads(
      chart_screenshot::fixture_bars(parser.value("bars").toInt(), now - now % 900)));
  // A live tick: the countdown runs while the feed is fresh.
  view->update_candle(view->bars().all().back());
  if (parser.isSet("ask"))
    view->price_lines().set_ask_line_state(
        true, view->bars().all().back().close + parser.value("ask").toDouble() * 0.00001);
  if (parser.isSet("overlays")) {
    const auto& bars = view->bars().all();
    const std::size_t n = bars.size();
    const auto at = [&](std::size_t back) { return bars.at(n > back ? n - 1 - back : 0); };
    const double last = at(0).close;
    vantrel::Json shapes = vantrel::Json::array();
    shapes.push_back({{"id", "trend"}, {"type", "trend"}, {"t1", at(150).time}, {"p1", at(150).low},
                      {"t2", at(70).time}, {"p2", at(70).high}, {"style", {{"text", "Trend"}}}});
    shapes.push_back({{"id", "fib"}, {"type", "fib"}, {"t1", at(120).time}, {"p1", at(120).high},
                      {"t2", at(90).time}, {"p2", at(90).low}, {"style", {{"fibShowText", true}}}});
    shapes.push_back({{"id", "box"}, {"type", "box"}, {"t1", at(60).time}, {"p1", last + 0.0015},
                      {"t2", at(40).time}, {"p2", last - 0.0010}});
    view->drawing_editor().set_drawings_state(vantrel::Json{{"shapes", shapes}});
    view->price_alerts().set_alerts(
        vantrel::Json::array({{{"id", 1}, {"price", last + 0.0020}}, {{"id", 2}, {"price", last - 0.0025}}}));
    view->crosshair().set_external(at(100).time, at(100).close, true);
  }
  if (parser.isSet("history")) {
    const auto& bars = view->bars().all();
    const std::size_t n = bars.size();
    const auto at = [&](std::size_t back) { return bars.at(n > back ? n - 1 - back : 0); };
    const auto row = [&](long long id, const char* side, std::size_t open_back, std::size_t close_back,
                         double entry, double exit, double stop, double profit) {
      vantrel::Json r{{"id", id},          {"symbol", "EURUSD"},          {"side", side},
                      {"entry_price", entry}, {"exit_price", exit},        {"profit", profit},
                      {"open_time", at(open_back).time}, {"close_time", at(close_back).time}};
      if (stop > 0) {
        r["sl_trace"] = vantrel::Json::array(
            {{{"time_msc", at(open_back).time * 1000}, {"value", stop}},
             {{"time_msc", at(open_back - 4).time * 1000}, {"value", entry + (entry - stop) * 0.2}}});
      }
      return r;
    };
    const double a = at(90).close, b = at(60).close, c = at(30).close;
    vantrel::Json records = vantrel::Json::array();
    vantrel::TradeHistoryOverlayContext context;
    context.light = parser.value("theme") == "light";
    context.selected_trade_id = 1;
    for (const vantrel::Json& r : {row(1, "buy", 90, 80, a, a + 0.0026, a - 0.0010, 26.0),
                                   row(2, "sell", 60, 52, b, b + 0.0008, b + 0.0012, -8.0),
                                   row(3, "buy", 30, 22, c, c + 0.0004, 0.0, 4.0)})
      if (const std::optional<vantrel::Json> record = vantrel::trade_history_overlay_item_for_row(r, context))
        records.push_back(*record);
    view->trade_overlays().set_history_trade_overlays(records);
    const double entry = at(12).close;
    view->auto_rr().create(entry, entry - 0.0008, 6,
                           {{"uid", "demo:1001:9"},
                            {"ticket", 9},
                            {"account_key", "demo:1001"},
                            {"symbol", "EURUSD"},
                            {"side", "buy"},
                            {"open_time", at(12).time}});
  }
  const bool replay = parser.isSet("replay");
  if (replay) {
    const std::size_t n = view->bars().all().size();
    view->replay().set_controls_default_position(24, 24);
    view->replay().start_at_index(n > 40 ? (long long)(n - 40) : 0);
  }
  QApplication::processEvents();
  QScreen* screen = QGuiApplication::primaryScreen();
  const QPixmap picture = replay && screen ? screen->grabWindow(0) : view->grab();
  const bool ok = picture.save(out);
  std::fprintf(ok ? stdout : stderr, ok ? "Saved %s\n" : "Could not save %s\n", qPrintable(out));
  return ok ? 0 : 1;
}
