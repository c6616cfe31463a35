#pragma once
// The user's Magic trade on a chart: the trade panel's order type and Magic
// button, then a drag on the chart's viewport from the entry to the stop.
// The panel must be shown at a chart's size with the prices on its axis.
#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>

#include "charting/native/native_chart_view.h"
#include "platform/plot/plot_widget.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"

namespace vantrel::test {

// The drag waits until the axis draws the stop within `settled_within`
// (by default a twentieth of the distance from the entry).
inline void drag_magic(ChartPanel& panel, const char* order_type, double entry, double stop,
                       double settled_within = 0.0) {
  charting::NativeChartView& view = *panel.view();
  ChartPanelTradePanel* trade = panel.findChild<ChartPanelTradePanel*>();
  ASSERT_TRUE(trade);
  trade->segment_button(QString::fromLatin1(order_type))->click();
  if (!trade->magic_button()->isChecked()) trade->magic_button()->click();
  ASSERT_TRUE(trade->magic_button()->isChecked());
  QWidget* viewport = view.scene().plot()->viewport();
  const auto at_price = [&](double price) {
    const QRectF data = view.scene().plot_data_scene_rect();
    return view.scene().plot()->mapFromScene(
        QPointF(data.center().x(), *view.scene().scene_y_for_price(price)));
  };
  const auto send = [&](QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(viewport->mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(viewport, &event);
  };
  const auto price_at = [&](QPoint p) {
    return view.scene().scene_to_point(view.scene().plot()->mapToScene(p))->y();
  };
  const double tolerance =
      settled_within > 0.0 ? settled_within : std::max(1e-9, std::fabs(entry - stop) / 20.0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return std::abs(price_at(at_price(stop)) - stop) < tolerance; }, 5000))
      << "the chart reads " << price_at(at_price(stop)) << " where " << stop << " is drawn";
  const QPoint from = at_price(entry);
  const QPoint to = at_price(stop);
  send(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

}  // namespace vantrel::test
