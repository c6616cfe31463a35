/*
 * Drives a standalone trade panel, with no chart behind it, through its setters, its buttons and
 * raw mouse events, then reads the result back from button state, dynamic properties, the style
 * sheet and emitted signals. Signal spies stand in for the listeners, so a test can tell a change
 * that is announced from one that is only applied. Each test builds its own panel and nothing is
 * shared between them, but within a test the steps build on each other: spies keep counting and
 * the trade type, tool and visibility carry over.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "ui/chart_panel/chart_panel_scale.h"
#include "ui/chart_panel/chart_panel_trade_panel.h"

namespace vantrel {
namespace chart_panel_trade_panel_test {

// isVisibleTo asks whether the widget would show if the panel were shown. Most tests never show
// the panel, and plain isVisible() would then be false for everything in it.
bool shown_in(QWidget* widget, QWidget* panel) {
  return widget->isVisibleTo(panel);
}

TEST(ChartPanelTradePanel, UiStateRoundTripsAndHidesWhatTheTypeLacks) {
  ChartPanelTradePanel panel;
  QSignalSpy changed(&panel, &ChartPanelTradePanel::ui_changed);
  // Without the second argument this restores state silently: the stop segment is checked, yet the
  // spy stays at 0.
  panel.set_ui_state(Json{{"open", false}, {"trade_type", "stop"}});
  EXPECT_EQ(panel.ui_state(), (Json{{"open", false}, {"trade_type", "stop"}}));
  EXPECT_TRUE(panel.segment_button(QStringLiteral("stop"))->isChecked());
  EXPECT_EQ(changed.count(), 0);
  panel.set_ui_state(Json{{"open", true}, {"trade_type", "stop"}});
  EXPECT_FALSE(shown_in(panel.parallel_button(), &panel));
  EXPECT_FALSE(shown_in(panel.classic_row(), &panel));
  EXPECT_TRUE(shown_in(panel.magic_button(), &panel));
  // An unknown type, an empty object and null all land on the defaults. The first pass starts from
  // "stop", so the move to "market" is a real change there.
  for (const Json& state : {Json{{"trade_type", "foo"}}, Json::object(), Json()}) {
    panel.set_ui_state(state);
    EXPECT_EQ(panel.ui_state(), (Json{{"open", true}, {"trade_type", "market"}})) << state.dump();
  }
  EXPECT_TRUE(shown_in(panel.classic_row(), &panel));
  panel.set_ui_state(Json{{"trade_type", "limit"}}, true);
  // Counted from the start of the test, not from the call above. The first restore left the spy at
  // 0, so both signals fall among the later calls.
  EXPECT_EQ(changed.count(), 2);

  // The user's own clicks: a segment and the collapse each tell once.
  changed.clear();
  panel.segment_button(QStringLiteral("market"))->click();
  // ASSERT, because at(0) on an empty spy would read out of range.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).value<Json>(), (Json{{"open", true}, {"trade_type", "market"}}));
  panel.collapse_button()->click();
  ASSERT_EQ(changed.count(), 2);
  EXPECT_EQ(changed.at(1).at(0).value<Json>(), (Json{{"open", false}, {"trade_type", "market"}}));
  EXPECT_FALSE(shown_in(panel.classic_row(), &panel));
}

TEST(ChartPanelTradePanel, SegmentsTakeTheirCornersFromWhatShows) {
  ChartPanelTradePanel panel;
  panel.set_tools_visibility(Json{{"market", false}, {"limit", false}});
  EXPECT_EQ(panel.segment_button(QStringLiteral("stop"))->property("segPos").toString(),
            QStringLiteral("single"));
  // Each call replaces the previous visibility instead of merging with it: "market" is not named
  // here and counts as shown again. With "limit" hidden between them, market and stop become
  // neighbours and take the outer corners.
  panel.set_tools_visibility(Json{{"limit", false}});
  EXPECT_EQ(panel.segment_button(QStringLiteral("market"))->property("segPos").toString(),
            QStringLiteral("left"));
  EXPECT_EQ(panel.segment_button(QStringLiteral("stop"))->property("segPos").toString(),
            QStringLiteral("right"));
  EXPECT_FALSE(shown_in(panel.segment_button(QStringLiteral("limit")), &panel));
}

TEST(ChartPanelTradePanel, MagicAndParallelExcludeEachOtherAndTellTheChart) {
  ChartPanelTradePanel panel;
  QSignalSpy magic(&panel, &ChartPanelTradePanel::magic_mode_applied);
  QSignalSpy parallel(&panel, &ChartPanelTradePanel::parallel_mode_applied);
  panel.set_magic_active(true);
  ASSERT_FALSE(magic.isEmpty());
  EXPECT_EQ(magic.last().at(0).toBool(), true);
  EXPECT_EQ(magic.last().at(1).toString(), QStringLiteral("market"));
  // Switching Parallel on also announces Magic as off, so a listener hears both changes.
  panel.set_parallel_active(true);
  EXPECT_FALSE(panel.magic_button()->isChecked());
  EXPECT_TRUE(panel.parallel_button()->isChecked());
  EXPECT_EQ(magic.last().at(0).toBool(), false);
  EXPECT_EQ(parallel.last().at(0).toBool(), true);

  // The chart's own report moves the button and is not sent back.
  const auto magic_before = magic.count();
  const auto parallel_before = parallel.count();
  // The mode name is matched without regard to case or surrounding spaces.
  panel.mirror_tool_mode(QStringLiteral(" Parallel "), false);
  EXPECT_FALSE(panel.parallel_button()->isChecked());
  panel.mirror_tool_mode(QStringLiteral("MAGIC"), true);
  EXPECT_TRUE(panel.magic_button()->isChecked());
  EXPECT_EQ(magic.count(), magic_before);
  EXPECT_EQ(parallel.count(), parallel_before);

  // Parallel is a market tool: another type or hiding it switches it off.
  panel.set_parallel_active(true);
  panel.set_tools_visibility(Json{{"parallel", false}});
  EXPECT_FALSE(panel.parallel_button()->isChecked());
  // Lifts the hiding, so that the refusal below comes from the limit type alone.
  panel.set_tools_visibility(Json::object());
  panel.set_ui_state(Json{{"trade_type", "limit"}});
  panel.set_parallel_active(true);
  EXPECT_FALSE(panel.parallel_button()->isChecked());
  // A type change re-applies a Magic that is on, for the new type.
  panel.set_magic_active(true);
  panel.segment_button(QStringLiteral("stop"))->click();
  EXPECT_EQ(magic.last().at(1).toString(), QStringLiteral("stop"));
}

TEST(ChartPanelTradePanel, AMagicDragEndingOverThePanelCancelsTheTool) {
  ChartPanelTradePanel panel;
  panel.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  panel.set_magic_active(true);
  ASSERT_TRUE(panel.magic_button()->isChecked());
  QPushButton* buy = panel.buy_button();
  QSignalSpy actions(&panel, &ChartPanelTradePanel::action_clicked);
  const QPoint at = buy->rect().center();
  QTest::mousePress(buy, Qt::LeftButton, Qt::NoModifier, at);
  // The drag arrives with the left button held.
  QMouseEvent move(QEvent::MouseMove, at, buy->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  // sendEvent delivers at once, so the button has handled the drag before the release arrives.
  QApplication::sendEvent(buy, &move);
  // Released inside the button it was pressed on, which would normally count as a click. The empty
  // spy shows that the cancelling drag swallows it.
  QTest::mouseRelease(buy, Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_FALSE(panel.magic_button()->isChecked());
  EXPECT_EQ(actions.count(), 0);
  // With Magic off the same gesture clicks.
  QTest::mouseClick(buy, Qt::LeftButton, Qt::NoModifier, at);
  ASSERT_EQ(actions.count(), 1);
  EXPECT_EQ(actions.at(0).at(0).toString(), QStringLiteral("buy"));
}

TEST(ChartPanelTradePanel, ScalesAndThemes) {
  ChartPanelTradePanel panel;
  ChartPanelScale scale;
  scale.set_settings(Json{{"tradePanelScale", 1.5}});
  panel.apply_theme(true, scale);
  panel.apply_scale(scale);
  // The text is 11px at the default scale, as the end of this test shows. 11 * 1.5 = 16.5, and the
  // sheet carries 16, not 17.
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("font-size: 16px;")));
  EXPECT_TRUE(panel.styleSheet().contains(
      QStringLiteral(":checked { background: #0b0f14; border-color: #0b0f14; color: #ffffff;")));
  EXPECT_EQ(panel.buy_button()->size(), QSize(74, 33));
  EXPECT_EQ(panel.segment_button(QStringLiteral("limit"))->size(), QSize(84, 27));
  EXPECT_EQ(panel.magic_button()->width(), 38);
  // No apply_scale follows, yet the font returns to 11px: the sheet is built from the scale handed
  // to apply_theme, not from the one applied earlier.
  panel.apply_theme(false, ChartPanelScale());
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("font-size: 11px;")));
  EXPECT_TRUE(panel.styleSheet().contains(QStringLiteral("border: 2px solid #FFD54A;")));
}

}  // namespace chart_panel_trade_panel_test
}  // namespace vantrel
