// View states on a real store in a temporary HOME: the usability rule, the
// cache and key per symbol and timeframe, the hand-over to a panel's view,
// the exported-state rules and the open-chart flush at close.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QVariant>

#include "charting/native/native_chart_view.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/plan_window_fixture.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/main_window.h"
#include "ui/drawings/drawings_glue.h"
#include "ui/workspace/view_states.h"

namespace vantrel {
namespace view_states_test {

std::string state(const std::string& x_time, const std::string& y = "[1.0,1.2]",
                  const std::string& engine = "native") {
  return R"({"engine":")" + engine + R"(","x":[10,20],"x_time":)" + x_time + R"(,"y":)" + y + "}";
}

TEST(ViewStateRules, UsabilityEdges) {
  struct Case {
    std::string text;
    bool usable;
  };
  const Case cases[] = {
      {state("[946684799,946690000]"), false},            // one second before 2000
      {state("[946684800,946684801]"), true},             // exactly at 2000, later right edge
      {state("[946684800.2,946684800.9]"), false},        // both in the same whole second
      {state("[1700003600,1700000000]"), true},           // reversed order
      {state("[1700000000,1700003600]", "[1.0]"), true},  // a one-item y is ignored
      {state("[1700000000,1700003600]", R"(["a","b"])"), false},
      {state("[1700000000,1700003600]", "7"), true},  // a y that is no list is ignored
      {state("[1700000000,1700003600]", "[1.0,1.2]", " Native "), true},
      {state("[1700000000,1700003600]", "[1.0,1.2]", "tv"), false},
      {state("[1700000000]"), false},
      {state("[1700000000,1700003600,1700007200]"), false},
      {state(R"([1700000000,"x"])"), false},
      {R"({"engine":"native","x":[],"x_time":[],"y":[]})", false},
      {"not json", false},
      {"[1,2]", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(view_state_json_is_usable(c.text), c.usable) << c.text;
  EXPECT_EQ(view_state_db_key(" eurusd ", ""), "view_state:EURUSD:M1");
  EXPECT_EQ(view_state_db_key("EURUSD", "h1"), "view_state:EURUSD:H1");
}

class ViewStatesTest : public test::PlanWindowTest {
 protected:
  const std::string good = state("[1700000000,1700003600]");
  const std::string other = state("[1700010000,1700013600]");

  void SetUp() override {
    test::PlanWindowTest::SetUp();
    open_plan("VC2", {{"EURUSD", "M15"}, {"GBPUSD", "M1"}});
  }
  ViewStates& states() { return window->view_states(); }
  std::string stored(const std::string& key) { return store->get_kv(key).value_or("<none>"); }
};

TEST_F(ViewStatesTest, ReportsAreCheckedCachedAndStored) {
  states().on_panel_view_state(1, "eurusd", "h1", good);
  EXPECT_EQ(stored("view_state:EURUSD:H1"), good);
  EXPECT_EQ(states().view_state_by_symbol_tf().at("EURUSD|H1"), good);
  EXPECT_EQ(window->drawings_glue().last_interacted_panel_idx(), 1);
  // An empty report changes nothing; an unusable one empties the entry.
  states().on_panel_view_state(0, "EURUSD", "H1", "  ");
  EXPECT_EQ(stored("view_state:EURUSD:H1"), good);
  states().on_panel_view_state(0, "EURUSD", "H1", state("[1,2]"));
  EXPECT_EQ(stored("view_state:EURUSD:H1"), "");
  EXPECT_EQ(states().view_state_by_symbol_tf().count("EURUSD|H1"), 0u);
  // A stored state of another engine is emptied the first time it is read.
  store->set_kv("view_state:GBPUSD:M1", state("[1700000000,1700003600]", "[1,2]", "tv"));
  EXPECT_EQ(states().get_saved_view_state("GBPUSD", "M1"), "");
  EXPECT_EQ(stored("view_state:GBPUSD:M1"), "");
  store->set_kv("view_state:GBPUSD:M5", good);
  EXPECT_EQ(states().get_saved_view_state(" gbpusd", "m5"), good);
}

TEST_F(ViewStatesTest, ASavedStateReachesOnlyItsTimeframeAndNotAResetPanel) {
  charting::NativeChartView& view = *panel(0).view();
  states().on_panel_view_state(0, "EURUSD", "H1", good);
  states().apply_view_state_to_panel_obj(panel(0));
  EXPECT_TRUE(view.view_state().pending().isEmpty()) << "an H1 state is not applied on M15";
  states().on_panel_view_state(0, "EURUSD", "M15", other);
  states().apply_view_state_to_panel_obj(panel(0));
  EXPECT_EQ(view.view_state().pending().toStdString(), other);
  panel(0).setProperty("_force_reset_view_once", true);
  states().apply_view_state_to_panel_obj(panel(0));
  EXPECT_TRUE(view.view_state().pending().isEmpty());
  EXPECT_TRUE(panel(0).property("_force_reset_view_once").toBool()) << "the flag is not taken here";
}

TEST_F(ViewStatesTest, ExportedStatesFollowTheirRules) {
  states().on_panel_view_state(0, "EURUSD", "M15", good);
  // Longer than 200,000 characters: ignored, the saved state stays.
  Json big = parse_json(other).value();
  big["pad"] = std::string(200001, 'x');
  states().persist_view_export("EURUSD", "M15", big);
  EXPECT_EQ(stored("view_state:EURUSD:M15"), good);
  const std::string padded =
      other.substr(0, other.size() - 1) + R"(,"pad":")" + std::string(200001 - other.size() - 9, 'x') + "\"}";
  ASSERT_EQ(padded.size(), 200001u);
  states().persist_view_export("EURUSD", "M15", Json(padded));
  EXPECT_EQ(stored("view_state:EURUSD:M15"), good);
  // No candles behind it: ignored.
  states().persist_view_export("EURUSD", "M15", Json(R"({"engine":"native","x":[],"x_time":[],"y":[]})"));
  EXPECT_EQ(stored("view_state:EURUSD:M15"), good);
  // A mapping is taken as its JSON text.
  states().persist_view_export("EURUSD", "M15", parse_json(other).value());
  EXPECT_EQ(parse_json(stored("view_state:EURUSD:M15")), parse_json(other));
  // Unusable with a range: cleared.
  states().persist_view_export("EURUSD", "M15", Json(state("[946684799,946690000]")));
  EXPECT_EQ(stored("view_state:EURUSD:M15"), "");
}

TEST_F(ViewStatesTest, ClosingWithoutCandlesKeepsTheSavedStateAndFlushesTheCache) {
  states().on_panel_view_state(0, "EURUSD", "M15", good);
  store->set_kv("view_state:EURUSD:M15", "lost");  // the cache writes it again at the flush
  close_window();
  EXPECT_EQ(stored("view_state:EURUSD:M15"), good);
  window.reset();
}

}  // namespace view_states_test
}  // namespace vantrel
