/*
 * Gives each test a new plot whose view is set before the test body runs, and turns view
 * coordinates into viewport pixels. The mouse and wheel helpers build Qt events and deliver them
 * synchronously, so a test can check results as soon as a helper returns.
 */
#pragma once
// A shown plot of known size and range, and mouse input sent to its viewport
// the way a user's would arrive.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QWheelEvent>

#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::plot::testing {

class PlotFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    plot.resize(800, 600);
    plot.show();
    // Pending show and resize events are handled before the range is set, so tests map coordinates
    // against a laid-out plot.
    QApplication::processEvents();
    box()->setRange(ViewRange{{{0.0, 100.0}, {0.0, 50.0}}}, 0.0);
  }

  ViewBox* box() const { return plot.viewBox(); }
  QPoint viewportPoint(QPointF view) const { return plot.mapFromScene(box()->mapViewToScene(view)); }

  // button is the one that changed and buttons are those still held, which is why moves pass
  // NoButton with the held button, and a release the reverse.
  void mouse(QEvent::Type type, QPoint pos, Qt::MouseButton button, Qt::MouseButtons buttons,
             Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* vp = plot.viewport();
    QMouseEvent event(type, QPointF(pos), QPointF(vp->mapToGlobal(pos)), button, buttons, modifiers);
    QApplication::sendEvent(vp, &event);
  }

  // Press, moves in steps, release: a drag as the scene sees it.
  void drag(QPoint from, QPoint to, Qt::MouseButton button = Qt::LeftButton, int steps = 4) {
    mouse(QEvent::MouseButtonPress, from, button, button);
    for (int i = 1; i <= steps; ++i) {
      // Multiplying before dividing makes the last step land exactly on the target; 40 px in 4
      // steps gives 10, 20, 30 and 40.
      const QPoint p = from + (to - from) * i / steps;
      mouse(QEvent::MouseMove, p, Qt::NoButton, button);
    }
    mouse(QEvent::MouseButtonRelease, to, button, Qt::NoButton);
  }

  void click(QPoint at, Qt::MouseButton button = Qt::LeftButton) {
    mouse(QEvent::MouseButtonPress, at, button, button);
    mouse(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
  }

  // delta is the vertical angle in eighths of a degree, so 120 is one notch of a common wheel.
  void wheel(QPoint at, int delta) {
    QWidget* vp = plot.viewport();
    QWheelEvent event(QPointF(at), QPointF(vp->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &event);
  }

  PlotWidget plot;
};

}  // namespace vantrel::plot::testing
