// The chart lifecycle controller's roads over a recording host.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "ui/controllers/chart_lifecycle.h"

namespace vantrel {
namespace chart_lifecycle_test {

// Writes every action the controller asks for into calls as one text line, so a test can compare
// both the actions and their order. The public fields set what the host answers, and may be
// changed between calls on a live controller.
class RecordingHost final : public ChartLifecycleHost {
 public:
  // Two panels make 0 and 1 the valid indexes; the edge test uses 2 and -1 as the nearest ones
  // outside.
  int panels = 2;
  bool with_body = true;
  bool body_check_throws = false;
  bool coordinator = true;
  bool coordinator_throws = false;
  std::vector<std::string> calls;

  int chart_panel_count() const override { return panels; }
  bool panel_has_chart_body(int) const override {
    if (body_check_throws) throw std::runtime_error("no panel");
    return with_body;
  }
  bool loader_active() const override { return coordinator; }
  void reload_chart_data(int idx, bool reset, bool clear, const std::string& reason) override {
    calls.push_back("reload " + args(idx, reset, clear, reason));
  }
  void load_panel_data(int idx, const std::string& reason) override {
    calls.push_back("load " + std::to_string(idx) + " " + reason);
  }
  void queue_panel_body_attach(int idx, bool reset, bool clear, const std::string& reason) override {
    calls.push_back("attach " + args(idx, reset, clear, reason));
  }
  void suspend_lazy_history(int idx, int ms) override {
    calls.push_back("suspend " + std::to_string(idx) + " " + std::to_string(ms));
  }
  void coordinator_load_panel(int idx, bool reset, bool clear, const std::string& reason) override {
    // Recorded before the throw, so a refused load still appears in calls.
    calls.push_back("coordinator " + args(idx, reset, clear, reason));
    if (coordinator_throws) throw std::runtime_error("refused");
  }
  void queue_durir_init_load(int idx, bool reset, bool clear) override {
    calls.push_back("init " + args(idx, reset, clear, ""));
  }
  void set_panel_loading(int idx, bool loading) override {
    calls.push_back("loading " + std::to_string(idx) + (loading ? " on" : " off"));
  }
  void clear_panel_chart(int idx, bool reset, const std::string& full, const std::string& tf) override {
    calls.push_back("clear " + std::to_string(idx) + (reset ? " reset " : " keep ") + full + " " + tf);
  }
  // Lower-case symbol and blank timeframe, so that the cleared chart shows the controller's own
  // clean-up: :XAUUSD and M1.
  std::string panel_full_symbol(int) const override { return ":xauusd"; }
  std::string panel_timeframe(int) const override { return " "; }

 private:
  // Builds for example "1 reset clear why"; an empty reason leaves no trailing space.
  static std::string args(int idx, bool reset, bool clear, const std::string& reason) {
    return std::to_string(idx) + (reset ? " reset" : " keep") + (clear ? " clear" : " stay") +
           (reason.empty() ? "" : " " + reason);
  }
};

using Calls = std::vector<std::string>;

// Each case follows one reload through the controller's choices: a panel without a body is only
// queued for attaching, otherwise a view reset first pauses lazy history for 1500 ms, and then the
// coordinator or the init queue does the load. The lists are compared whole, so an extra call or a
// swapped order fails.
TEST(ChartLifecycleController, ReloadRoads) {
  struct Case {
    const char* name;
    bool body;
    bool coordinator;
    bool reset;
    Calls calls;
  };
  const Case cases[] = {
      {"no body yet: the attach queue, nothing else", false, true, true, {"attach 1 reset clear why"}},
      {"the coordinator after the lazy pause",
       true,
       true,
       true,
       {"suspend 1 1500", "coordinator 1 reset clear why"}},
      {"no pause without a view reset", true, true, false, {"coordinator 1 keep clear why"}},
      {"without a coordinator: the init queue", true, false, true, {"suspend 1 1500", "init 1 reset clear"}},
  };
  for (const Case& c : cases) {
    RecordingHost host;
    host.with_body = c.body;
    host.coordinator = c.coordinator;
    ChartLifecycleController controller(host, {});
    controller.reload_chart_data(1, c.reset, true, "why");
    EXPECT_EQ(host.calls, c.calls) << c.name;
  }
}

TEST(ChartLifecycleController, EdgesAndFailures) {
  RecordingHost host;
  ChartLifecycleController controller(host, {});
  controller.reload_chart_data(2);
  controller.reload_chart_data(-1);
  EXPECT_TRUE(host.calls.empty()) << "outside the panel list";

  // Only the last call is compared, because the view reset puts a suspend entry before it.
  controller.reload_chart_data(0, true, false, "");
  EXPECT_EQ(host.calls.back(), "coordinator 0 reset stay reload") << "an empty reason is a reload";

  host.calls.clear();
  // When the coordinator throws, the controller swallows it and switches the loading mark off, so
  // the panel is not left showing a load that never started.
  host.coordinator_throws = true;
  controller.reload_chart_data(0, false, true, "x");
  EXPECT_EQ(host.calls, (Calls{"coordinator 0 keep clear x", "loading 0 off"}));

  host.calls.clear();
  host.coordinator_throws = false;
  // An exception from the body check counts as having a body: the load goes to the coordinator and
  // not to the attach queue.
  host.body_check_throws = true;
  controller.reload_chart_data(0, false, true, "x");
  EXPECT_EQ(host.calls, (Calls{"coordinator 0 keep clear x"})) << "a failed body check goes on";

  // With candle loading disabled the pause still comes first, but the chart is then cleared
  // instead of loaded, and neither loader is called.
  RecordingHost disabled_host;
  ChartLifecycleConfig config;
  config.candle_loading_disabled = true;
  ChartLifecycleController disabled(disabled_host, config);
  disabled.reload_chart_data(1, true, true, "load");
  EXPECT_EQ(disabled_host.calls, (Calls{"suspend 1 1500", "clear 1 reset :XAUUSD M1"}));
}

// The reload button goes to the host's load_panel_data while a loader is active and to the init
// queue otherwise, without the lazy pause of a normal reload. load_panel_data on the controller
// goes through the host's reload with reset and clear both set, and takes "load" as its reason
// when none is given.
TEST(ChartLifecycleController, ReloadButtonAndLoads) {
  RecordingHost host;
  ChartLifecycleController controller(host, {});
  controller.on_load_data(1);
  // The controller asks the host on each call, so this switch takes effect without making a new
  // one.
  host.coordinator = false;
  controller.on_load_data(1);
  controller.load_panel_data(0);
  controller.load_panel_data(0, "context-change");
  EXPECT_EQ(host.calls, (Calls{"load 1 reload", "init 1 reset clear", "reload 0 reset clear load",
                               "reload 0 reset clear context-change"}));
  // Pins the default values, so a changed default has to be changed here too.
  const ChartLifecycleConfig defaults;
  EXPECT_EQ(defaults.initial_stream_load_candles, 300);
  EXPECT_EQ(defaults.online_server_snapshot_debug_count, 500);
  EXPECT_EQ(defaults.local_first_startup_seed_candles, 300);
  EXPECT_FALSE(defaults.online_server_snapshot_debug);
  EXPECT_FALSE(defaults.candle_loading_disabled);
}

}  // namespace chart_lifecycle_test
}  // namespace vantrel
