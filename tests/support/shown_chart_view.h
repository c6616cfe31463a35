#pragma once
// A chart view shown and active on a EURUSD M1 chart of 400 flat one-minute
// bars, for tests that drive it with real pointer events.
#include <QApplication>
#include <QTest>

#include <memory>

#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/json.h"

namespace vantrel::test_support {

constexpr qint64 kShownChartStart = 1'700'000'040;

inline Json minute_bars_json(int count, qint64 start = kShownChartStart) {
  Json out = Json::array();
  for (int i = 0; i < count; ++i)
    out.push_back({{"time", start + 60 * qint64(i)},
                   {"open", 1.1},
                   {"high", 1.1006},
                   {"low", 1.0994},
                   {"close", 1.1 + 0.0001 * (i % 5)}});
  return out;
}

// Null when the window could not be activated (the caller's assertion says so).
inline std::unique_ptr<charting::NativeChartView> make_shown_chart_view(Clock& clock) {
  auto view = std::make_unique<charting::NativeChartView>(nullptr, &clock);
  view->resize(1000, 600);
  view->show();
  view->set_context("EURUSD", "M1");
  view->set_price_precision(5, 0.00001);
  view->set_candles(charting::parse_candle_payloads(minute_bars_json(400)));
  view->activateWindow();
  if (!QTest::qWaitForWindowActive(view.get())) return nullptr;
  QApplication::processEvents();
  return view;
}

}  // namespace vantrel::test_support
