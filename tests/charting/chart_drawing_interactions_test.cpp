// The ordered drawing interactions behind the chart's drawing-tools seam:
// the built tools answer first and stay when others are installed or taken
// away, an event stops at the first tool that takes it, every tool hears a
// window transition even when one fails, and any tool's gesture or waiting
// refresh is the chart's.
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <stdexcept>
#include <string>
#include <vector>

#include "charting/native/chart_drawing_interactions.h"

namespace vantrel::charting {
namespace chart_drawing_interactions_test {

struct Log {
  std::vector<std::string> calls;
};

class Recording final : public ChartDrawingTools {
 public:
  Recording(Log& log, std::string name, bool takes = false) : log_(log), name_(std::move(name)), takes_(takes) {}
  bool gesture = false, pending = false, throws_on_reset = false;

  bool gesture_active() const override { return gesture; }
  bool refresh_pending() const override { return pending; }
  void reset_for_window_transition() override {
    log_.calls.push_back(name_ + " reset");
    if (throws_on_reset) throw std::runtime_error("reset failed");
  }
  bool handle_viewport_mouse(QMouseEvent*) override {
    log_.calls.push_back(name_ + " mouse");
    return takes_;
  }

 private:
  Log& log_;
  std::string name_;
  bool takes_;
};

TEST(ChartDrawingInteractions, BuiltToolsComeFirstAndStayWhateverIsInstalled) {
  Log log;
  auto built = std::make_unique<Recording>(log, "built");
  Recording* b = built.get();
  ChartDrawingInteractions tools(std::move(built));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);

  EXPECT_FALSE(tools.handle_viewport_mouse(&press));
  auto other = std::make_unique<Recording>(log, "other", true);
  Recording* o = other.get();
  tools.set_installed(std::move(other));
  EXPECT_TRUE(tools.handle_viewport_mouse(&press));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"built mouse", "built mouse", "other mouse"}));

  // Any tool's state is the chart's.
  EXPECT_FALSE(tools.gesture_active());
  o->gesture = true;
  EXPECT_TRUE(tools.gesture_active());
  o->gesture = false;
  b->pending = true;
  EXPECT_TRUE(tools.refresh_pending());
  EXPECT_FALSE(tools.gesture_active());

  // Installing nothing takes the other tools away, never the built ones.
  tools.set_installed(nullptr);
  log.calls.clear();
  EXPECT_FALSE(tools.handle_viewport_mouse(&press));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"built mouse"}));
  EXPECT_TRUE(tools.refresh_pending());
}

TEST(ChartDrawingInteractions, AFirstToolThatTakesTheEventEndsTheRoutingAndEveryToolResets) {
  Log log;
  auto built = std::make_unique<Recording>(log, "built", true);
  Recording* b = built.get();
  ChartDrawingInteractions tools(std::move(built));
  tools.set_installed(std::make_unique<Recording>(log, "other"));
  QMouseEvent move(QEvent::MouseMove, QPointF(1, 1), QPointF(1, 1), Qt::NoButton, Qt::NoButton,
                   Qt::NoModifier);
  EXPECT_TRUE(tools.handle_viewport_mouse(&move));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"built mouse"}));

  log.calls.clear();
  b->throws_on_reset = true;
  tools.reset_for_window_transition();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"built reset", "other reset"}));
}

}  // namespace chart_drawing_interactions_test
}  // namespace vantrel::charting
