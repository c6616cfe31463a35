// A chart panel and its offscreen view behind the replay ports: what replay
// reads of them and what its calls do to the real view, the forming candle
// included, and a port whose panel is gone.
#include <gtest/gtest.h>

#include "application/chart_replay/intrabar.h"
#include "charting/native/native_chart_view.h"
#include "replay_charts_fixture.h"

namespace vantrel::chart_replay {

namespace replay_ports_test {

using test::hour;
using test::minute;

// Slot 0 stays empty and the chart goes into slot 1. add_chart numbers a chart from the slots
// already there plus one, so this one has panel index 1 and chart id 2, and a mix-up of the two
// shows.
class ReplayPorts : public test::ReplayChartsTest {
 protected:
  void SetUp() override {
    ReplayChartsTest::SetUp();
    add_empty_slot();
    port = &add_chart("eurusd", "H1", test::stored_bars(hour(0), hour(10), 3'600, 1.2));
    view = port->view();
    ASSERT_TRUE(view);
  }
  // Goes past the port to the panel's own view, so a case can check what a port call did there and
  // not just what the port answered.
  charting::NativeChartView& native() const { return *port->panel()->view(); }

  // Both pointers are borrowed: the base fixture owns the port, and the view port is reached
  // through it.
  ChartPanelReplayPort* port = nullptr;
  ReplayViewPort* view = nullptr;
};

TEST_F(ReplayPorts, ReadThePanelAndItsView) {
  const auto charts = participants();
  ASSERT_EQ(charts.size(), 1u);
  EXPECT_EQ(charts[0].panel_idx, 1);
  EXPECT_EQ(charts[0].chart_id, 2);
  EXPECT_EQ(charts[0].symbol, "EURUSD");
  EXPECT_EQ(charts[0].full_symbol, "FX:EURUSD");
  EXPECT_EQ(charts[0].timeframe, "H1");
  EXPECT_EQ(charts[0].timeframe_minutes, 60);
  EXPECT_EQ(charts[0].local_timestamps.size(), 10u);

  // Five seconds past the open still finds the bar that opened at hour 3.
  const std::optional<Bar> bar = view->replay_candle_payload_for_time(hour(3) + 5);
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->time, hour(3));
  EXPECT_NEAR(bar->close, 1.2, 0.01);  // as the view holds it, at its precision
  // Both ends of the range are included.
  EXPECT_EQ(vantrel::test::times_of(view->candles_between(hour(2), hour(4))),
            (std::vector<qint64>{hour(2), hour(3), hour(4)}));
  EXPECT_EQ(view->default_visible_candles(), 200);
  EXPECT_EQ(view->default_right_margin_bars(), 20);
  EXPECT_TRUE(port->apply_replay_default_position());
}

TEST_F(ReplayPorts, ReplayCallsDriveTheView) {
  const std::vector<Bar> replay_bars = test::stored_bars(hour(-5), hour(5), 3'600, 1.3);
  // Ten bars, hours -5 to 4, with the cursor on hour 2.
  ASSERT_EQ(view->enter_chart_replay_dataset(replay_bars, hour(2), false, false, false), std::optional(true));
  EXPECT_TRUE(native().replay().active());
  EXPECT_EQ(native().bars().all().size(), replay_bars.size());
  EXPECT_TRUE(view->set_replay_live_render_suspended(true));
  // Live bars wait while the replay holds the view.
  port->panel()->set_bars(test::stored_bars(hour(0), hour(3), 3'600));
  // Three live bars were just set, yet the view still counts the ten replay bars.
  EXPECT_EQ(native().bars().all().size(), replay_bars.size());

  // The hour at the cursor as it stood after its first two minutes.
  const IntrabarSeries series =
      IntrabarSeries::from_rows(test::stored_bars(minute(60), minute(120), 60, 1.31));
  // Index 6 is the bar of hour 1 (-5 + 6), the hour the minute rows from 60 on belong to. Cursor
  // and row times must fall in that bar's hour.
  const std::optional<PartialCandle> partial = series.partial_candle(replay_bars[6], minute(61), 3'600);
  ASSERT_TRUE(partial);
  view->sync_chart_replay_to_time(hour(1), &*partial);
  EXPECT_EQ(native().replay().cursor_time(), hour(1));
  ASSERT_TRUE(native().replay().partial_candle());
  EXPECT_DOUBLE_EQ(native().replay().partial_candle()->close, partial->bar.close);
  // A null partial candle clears the one set by the sync before it.
  view->sync_chart_replay_to_time(hour(2), nullptr);
  EXPECT_FALSE(native().replay().partial_candle());

  // Three more hours make 13 bars. The update swaps the dataset while the replay stays active,
  // with no second enter call.
  const std::vector<Bar> grown = test::stored_bars(hour(-5), hour(8), 3'600, 1.3);
  EXPECT_EQ(view->update_chart_replay_dataset(grown, hour(2)), std::optional(true));
  EXPECT_EQ(native().bars().all().size(), grown.size());

  view->stop_chart_replay(true, false);
  EXPECT_FALSE(native().replay().active());
  EXPECT_EQ(native().bars().all().size(), 3u);  // the live bars that waited
}

TEST_F(ReplayPorts, APortWhosePanelIsGoneAnswersNothing) {
  // Made with plain new and kept out of the fixture's lists, so the case can delete the panel
  // while its port lives on.
  auto* panel = new ChartPanel({"XAUUSD"}, ChartPanel::ChangeCallback{}, nullptr, false, panel_services());
  auto gone = std::make_unique<ChartPanelReplayPort>(*panel);
  // Fetched while the panel lives and called after its deletion, so the view port must not depend
  // on the panel's lifetime.
  ReplayViewPort* view_port = gone->view();
  ASSERT_TRUE(view_port);
  delete panel;
  EXPECT_EQ(gone->view(), nullptr);
  EXPECT_EQ(gone->symbol(), "");
  EXPECT_EQ(gone->chart_id(), std::nullopt);
  EXPECT_FALSE(gone->apply_replay_default_position());
  EXPECT_EQ(view_port->replay_available_times(), std::nullopt);
  EXPECT_EQ(view_port->enter_chart_replay_dataset({}, 1, true, false, false), std::nullopt);
  EXPECT_FALSE(view_port->set_replay_live_render_suspended(true));
  view_port->stop_chart_replay(true, true);
  // The slot pointer is not null here, so collecting has to drop the port by what it answers.
  EXPECT_TRUE(collect_replay_participants(std::vector<ReplayPanelPort*>{gone.get()}, {}).empty());
}

}  // namespace replay_ports_test

}  // namespace vantrel::chart_replay
