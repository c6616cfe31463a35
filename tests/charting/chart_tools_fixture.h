/*
 * Puts a real chart view on screen, fills it with generated one-minute bars and drives it with
 * synthetic mouse events, so that tests exercise the same input path as a user. A test calls
 * open_view once, which builds and shows the view and then loads bars, and may call load or
 * set_range later to change the data or the visible window. Plot coordinates become viewport
 * pixels through at, and the pointer helpers take those pixels. The remaining helpers read the
 * view's tools, drafts and magnet directly, so they need a view that is already open.
 */
#pragma once
// A shown chart view with one-minute bars, for the tests of the tools panel,
// drawing drafts, the magnet and the hunt detector: pointer events on its
// viewport at plot points, and the view's internals those tests read.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QShortcut>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <functional>

#include "charting/native/chart_drawing_editor.h"
#include "charting/native/chart_drawing_editor_probe.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "platform/plot/plot_widget.h"
#include "platform/plot/view_box.h"

namespace vantrel::charting {

// Prices of one bar without its time, which load adds from the bar's index.
struct TestBar {
  double open, high, low, close;
};

// The view does not exist until open_view has run, so a test that skips it dereferences a null
// pointer in any helper that reads the view.
class ChartToolsTest : public ::testing::Test {
 protected:
  // This lies 20 seconds past a full minute (1,700,000,000 = 60 × 28,333,333 + 20), so bar times
  // step by 60 without falling on minute boundaries.
  static constexpr qint64 kStart = 1'700'000'000;

  // Shows the view at the size, then loads the bars.
  void open_view(QSize size, int count, const std::function<TestBar(int)>& bar) {
    view_ = std::make_unique<NativeChartView>(nullptr, &clock_);
    view_->resize(size);
    view_->show();
    view_->set_context("EURUSD", "M1");
    view_->set_price_precision(5, 0.00001);
    // A failed ASSERT returns from open_view alone, not from the test: the bars are then not
    // loaded, but the test body goes on.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view_.get()));
    QApplication::processEvents();
    load(count, bar);
  }
  void load(int count, const std::function<TestBar(int)>& bar) {
    Json bars = Json::array();
    for (int i = 0; i < count; ++i) {
      const TestBar b = bar(i);
      bars.push_back({{"time", kStart + i * 60},
                      {"open", b.open},
                      {"high", b.high},
                      {"low", b.low},
                      {"close", b.close}});
    }
    view_->set_candles(charting::parse_candle_payloads(bars));
    QApplication::processEvents();
  }
  void set_range(double left, double right, double low, double high) {
    // The zero padding keeps the window exactly as given, which tests that reason in pixels per
    // price depend on.
    view_->scene().plot()->viewBox()->setRange(plot::ViewRange{{{left, right}, {low, high}}}, 0.0);
  }

  // Pointer events on the plot's viewport; positions are viewport pixels.
  QWidget* viewport() const { return view_->scene().plot()->viewport(); }
  QPoint at(double plot_x, double price) const {
    // The scene's answer is an optional that is dereferenced unchecked, so the point must be one
    // the scene can map.
    return view_->scene().plot()->mapFromScene(*view_->scene().scene_pos_for_plot_point(plot_x, price));
  }
  void press(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mousePress(viewport(), b, m, p);
  }
  void move(QPoint p) {
    // Built by hand to state that the left button is held during the move, which makes it a drag.
    // No button caused the event, hence NoButton first.
    QMouseEvent e(QEvent::MouseMove, p, viewport()->mapToGlobal(p), Qt::NoButton, Qt::LeftButton,
                  Qt::NoModifier);
    QApplication::sendEvent(viewport(), &e);
  }
  void release(QPoint p, Qt::MouseButton b = Qt::LeftButton, Qt::KeyboardModifiers m = Qt::NoModifier) {
    QTest::mouseRelease(viewport(), b, m, p);
  }
  void click(QPoint p, Qt::MouseButton b = Qt::LeftButton) {
    press(p, b);
    release(p, b);
  }
  Json shapes() const { return view_->drawing_editor().drawings_payload()["shapes"]; }
  void set_mode(const QString& mode) { view_->set_tool_mode(mode); }
  void append(const Json& shape) { ChartDrawingEditorProbe::append_shape(*view_, shape); }
  std::size_t undo_depth() const { return view_->drawing_editor().drawing_history().undo_depth(); }

  // Tools panel
  const std::map<QString, QToolButton*>& buttons() const { return view_->tools().tool_buttons(); }
  QToolButton* button(const QString& mode) const { return view_->tools().tool_buttons().at(mode); }
  QToolButton* magnet_button() const { return view_->tools().action_buttons().at("magnet"); }
  QList<QShortcut*> shortcuts() const { return view_->findChildren<QShortcut*>(Qt::FindDirectChildrenOnly); }

  // Drafts
  const Json& draft() const { return view_->drawing_editor().draft_shape(); }
  const std::vector<QGraphicsItem*>& previews() const {
    return ChartDrawingEditorProbe::draft_previews(*view_);
  }
  std::size_t preview_items() const { return previews().size(); }
  void purge() { view_->drawing_editor().purge_untracked_scene_drawing_items(); }

  // Magnet and hunt detector
  ChartDrawingMagnet& magnet() const { return view_->magnet(); }
  std::pair<qint64, double> snap(const char* tool, double x, double y) const {
    return magnet().snap_point(tool, x, y);
  }
  void set_magnet(bool on, const char* mode = nullptr) {
    magnet().set_state(on, mode ? std::optional<QString>(mode) : std::nullopt);
  }
  double active_threshold() const { return magnet().active_threshold_px(); }
  QAction* menu_action(const QString& key) const { return magnet().menu_action(key); }
  ChartHoverPoint hover(double x, double y) const { return magnet().hover_point(x, y); }
  ChartDrawingMagnet::HuntSnap hunt_snap(double x, double y) const { return magnet().hunt_snap(x, y); }
  const std::vector<QGraphicsItem*>& marks() const { return magnet().hunt_marks(); }
  QTimer* expiry() const { return magnet().hunt_expiry_timer(); }

  // Declared before the view because the view is given its address: members are destroyed in
  // reverse order, so the clock outlives the view.
  ManualClock clock_;
  std::unique_ptr<NativeChartView> view_;
};

}  // namespace vantrel::charting
