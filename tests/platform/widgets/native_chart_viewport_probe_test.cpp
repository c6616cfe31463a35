#include <gtest/gtest.h>

#include <QRegularExpression>

#include "core/value_rules.h"
#include "platform/widgets/native_chart_viewport_probe.h"

namespace vantrel {
namespace native_chart_viewport_probe_test {

// The test process runs on the offscreen platform (and under Xvfb in some
// set-ups): whatever the graphics stack can do, the probe answers one of
// its two forms and never takes the process down.
TEST(NativeChartViewportProbe, AnswersOpenGlOrTheRasterFallback) {
  const Json r = platform::run_native_chart_viewport_probe();
  ASSERT_TRUE(r.is_object());
  std::vector<std::string> keys;
  for (const auto& [k, v] : r.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"ok", "mode", "reason", "message", "timestamp"}));
  EXPECT_TRUE(QRegularExpression("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$")
                  .match(QString::fromStdString(r["timestamp"].get<std::string>()))
                  .hasMatch());
  if (r["ok"].get<bool>()) {
    EXPECT_EQ(r["mode"], "opengl");
    EXPECT_EQ(r["reason"], "probe_passed");
    EXPECT_EQ(r["message"], "Native chart OpenGL viewport probe passed.");
  } else {
    EXPECT_EQ(r["mode"], "raster");
    EXPECT_EQ(r["reason"], "probe_failed");
    const std::string message = r["message"].get<std::string>();
    EXPECT_TRUE(starts_with_ci(message, platform::VIEWPORT_PROBE_FAILED_PREFIX)) << message;
    EXPECT_GT(message.size(), std::string(platform::VIEWPORT_PROBE_FAILED_PREFIX).size());
  }
  // A second run in the same process answers the same way.
  EXPECT_EQ(platform::run_native_chart_viewport_probe()["mode"], r["mode"]);
}

}  // namespace native_chart_viewport_probe_test
}  // namespace vantrel
