#pragma once
// The chart the drawing benchmarks share: a shown 1600 x 900 EURUSD M1 view
// with five-digit prices, and flat one-minute bars to put on it.
#include <QApplication>

#include "charting/native/native_chart_view.h"
#include "core/json.h"

namespace vantrel::charting {

inline void show_eurusd_m1_view(NativeChartView& view) {
  view.resize(1600, 900);
  view.show();
  QApplication::processEvents();
  view.set_context("EURUSD", "M1");
  view.set_price_precision(5, 0.00001);
}

inline Json flat_m1_bars(qint64 start, int count) {
  Json bars = Json::array();
  for (int i = 0; i < count; ++i)
    bars.push_back(
        {{"time", start + qint64(i) * 60}, {"open", 1.1}, {"high", 1.102}, {"low", 1.098}, {"close", 1.101}});
  return bars;
}

}  // namespace vantrel::charting
