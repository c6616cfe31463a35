/*
 * Exercises the chart header bar through its real widgets, comparing what the combos and buttons
 * show with what the header reports. Signal spies separate user actions, which emit, from
 * programmatic setters, which must stay silent. Sizes are checked after a scale object is handed
 * to apply_scale(), and tooltips are checked both when set and when restored.
 */
#include <gtest/gtest.h>

#include <QFontMetrics>

#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <algorithm>

#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel_header_bar.h"
#include "ui/chart_panel/chart_panel_scale.h"

namespace vantrel {
namespace chart_panel_header_bar_test {

TEST(ChartPanelHeaderBar, SymbolsMergeIgnoringCaseAndKeepTheCurrentOne) {
  ChartPanelHeaderBar header;
  QSignalSpy changed(&header, &ChartPanelHeaderBar::selection_changed);
  // The first spelling wins when names differ only in case, so "eurusd" stays and "EURUSD" is
  // dropped, as is the blank entry. Filling the list selects the first symbol without emitting
  // selection_changed.
  header.set_symbols({"eurusd", "EURUSD", "  ", "XAUUSD"});
  BetterComboBox* combo = header.symbol_combo();
  ASSERT_EQ(combo->count(), 2);
  EXPECT_EQ(combo->itemText(0), QStringLiteral("eurusd"));
  EXPECT_EQ(combo->itemText(1), QStringLiteral("XAUUSD"));
  EXPECT_EQ(header.symbol(), QStringLiteral("eurusd"));
  EXPECT_EQ(changed.count(), 0);

  combo->setCurrentIndex(1);
  EXPECT_EQ(changed.count(), 1);
  // The selected XAUUSD is absent from the new list, so it is appended after the two new entries
  // and stays selected. Without this, a list refresh would switch the chart's symbol.
  header.set_symbols({"GBPUSD", "BTCUSD"});
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), QStringLiteral("XAUUSD"));
  EXPECT_EQ(header.symbol(), QStringLiteral("XAUUSD"));

  // The symbol is trimmed but keeps its case, while the timeframe is converted to upper case to
  // match its combo entry.
  header.set_selection(QStringLiteral(" usdjpy "), QStringLiteral("h4"));
  EXPECT_EQ(header.symbol(), QStringLiteral("usdjpy"));
  EXPECT_EQ(header.timeframe(), QStringLiteral("H4"));
  EXPECT_EQ(header.timeframe_combo()->currentIndex(), 6);
  header.show_timeframe_quietly(QStringLiteral("H1"));
  EXPECT_EQ(header.timeframe(), QStringLiteral("H1"));
  // Still the single emission from setCurrentIndex(): replacing the list, set_selection() and
  // show_timeframe_quietly() added none.
  EXPECT_EQ(changed.count(), 1);
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("GBPUSD"));
}

TEST(ChartPanelHeaderBar, TooltipsFallBackToTheSymbolItself) {
  ChartPanelHeaderBar header;
  header.set_symbols({"EURUSD", "XAUUSD"});
  // Keys are trimmed and matched ignoring case, and the tip text is trimmed too. An empty tip
  // counts as none, so XAUUSD shows its own name.
  header.set_symbol_tooltips({{QStringLiteral(" eurusd "), QStringLiteral(" Euro vs US Dollar ")},
                              {QStringLiteral("XAUUSD"), QString()},
                              {QStringLiteral("  "), QStringLiteral("dropped")}});
  BetterComboBox* combo = header.symbol_combo();
  EXPECT_EQ(combo->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("Euro vs US Dollar"));
  EXPECT_EQ(combo->itemData(1, Qt::ToolTipRole).toString(), QStringLiteral("XAUUSD"));
  // The combo and its inner line edit both carry the tip of the current symbol, here the first
  // entry.
  EXPECT_EQ(combo->toolTip(), QStringLiteral("Euro vs US Dollar"));
  EXPECT_EQ(combo->lineEdit()->toolTip(), QStringLiteral("Euro vs US Dollar"));
}

TEST(ChartPanelHeaderBar, SymbolComboFitsItsLongestEntry) {
  ChartPanelHeaderBar header;
  // Repeats the expected width rule: the text width plus 44 pixels, held between 78 and 260.
  // Measuring with the combo's own font keeps the expectation valid whatever font the platform
  // supplies.
  const auto fitted = [&header](const QString& sample) {
    const int measured = QFontMetrics(header.symbol_combo()->font()).horizontalAdvance(sample);
    return std::clamp(measured + 44, 78, 260);
  };
  header.set_symbols({});
  // An empty list is sized as if it held BTCUSD, and equal minimum and maximum widths fix the
  // combo at that size.
  EXPECT_EQ(header.symbol_combo()->minimumWidth(), fitted(QStringLiteral("BTCUSD")));
  EXPECT_EQ(header.symbol_combo()->maximumWidth(), header.symbol_combo()->minimumWidth());
  header.set_symbols({"A"});
  EXPECT_EQ(header.symbol_combo()->minimumWidth(), 78);
  // Eighty wide letters go far past the upper limit, so one very long name cannot stretch the
  // header.
  header.set_symbols({"EURUSD", QString(80, QLatin1Char('W'))});
  EXPECT_EQ(header.symbol_combo()->maximumWidth(), 260);
}

TEST(ChartPanelHeaderBar, ScalesWithTheDisplaySettings) {
  ChartPanelHeaderBar header;
  ChartPanelScale scale;
  header.apply_scale(scale);
  EXPECT_EQ(header.height(), 28);
  scale.set_settings(Json{{"chartHeaderScale", 1.5}});
  // The height follows the factor, 28 * 1.5 = 42, and the icon buttons take the same width, which
  // keeps them square.
  header.apply_scale(scale);
  EXPECT_EQ(header.height(), 42);
  EXPECT_EQ(header.reset_view_button()->width(), 42);
  EXPECT_EQ(header.reset_view_button()->iconSize(), QSize(24, 24));
  EXPECT_DOUBLE_EQ(header.reset_view_button()->font().pointSizeF(), 13.5);
  EXPECT_EQ(header.session_button()->width(), 42);
  EXPECT_EQ(header.timeframe_combo()->minimumWidth(), 162);
  EXPECT_EQ(header.timeframe_combo()->maximumWidth(), 201);
  // Plain scaling would give 28 * 0.3 = 8.4, but small factors are limited: the height stops at 22
  // and the timeframe widths at about half of their values for 1.5.
  scale.set_settings(Json{{"chartHeaderScale", 0.3}});
  header.apply_scale(scale);
  EXPECT_EQ(header.height(), 22);
  EXPECT_EQ(header.timeframe_combo()->minimumWidth(), 81);
  EXPECT_EQ(header.timeframe_combo()->maximumWidth(), 100);
  // A factor of 2.0 gives 42 rather than 56, the same as 1.5. Going from 22 back to 42 also shows
  // that sizes are worked out afresh and do not compound over repeated calls.
  scale.set_settings(Json{{"chartHeaderScale", 2.0}});
  header.apply_scale(scale);
  EXPECT_EQ(header.height(), 42);
}

TEST(ChartPanelHeaderBar, SyncToolsAndTheReloadGuard) {
  ChartPanelHeaderBar header;
  QSignalSpy sync(&header, &ChartPanelHeaderBar::sync_tools_toggled);
  // Setting the state from code updates the button without emitting, so a caller can mirror a
  // shared state without setting off its own handler. The click below flips it to on and emits
  // once with the new value.
  header.set_sync_tools_enabled(false);
  EXPECT_FALSE(header.sync_tools_enabled());
  EXPECT_FALSE(header.sync_button()->isChecked());
  EXPECT_EQ(sync.count(), 0);
  header.sync_button()->click();
  ASSERT_EQ(sync.count(), 1);
  EXPECT_TRUE(sync.at(0).at(0).toBool());
  EXPECT_TRUE(header.sync_tools_enabled());

  // Disabling the button during a reload blocks a second click, and the tooltip gives the reason.
  // Both must return to normal when the reload ends.
  header.set_reload_in_progress(true);
  EXPECT_FALSE(header.reload_button()->isEnabled());
  EXPECT_EQ(header.reload_button()->toolTip(), QStringLiteral("Reload is in progress"));
  header.set_reload_in_progress(false);
  EXPECT_TRUE(header.reload_button()->isEnabled());
  EXPECT_EQ(header.reload_button()->toolTip(), QStringLiteral("Reload Data"));
}

TEST(ChartPanelHeaderBar, AnUnavailableControlSaysSoAndGetsItsTipBack) {
  ChartPanelHeaderBar header;
  QToolButton* alerts = header.alerts_button();
  set_chart_panel_control_available(alerts, false, QStringLiteral("Not available yet"));
  EXPECT_FALSE(alerts->isEnabled());
  EXPECT_EQ(alerts->toolTip(), QStringLiteral("Not available yet"));
  // A second call while already unavailable must not save the current tooltip as the original;
  // otherwise enabling would bring back "Not available yet" instead of "Alerts". The text passed
  // when enabling is not shown.
  set_chart_panel_control_available(alerts, false, QStringLiteral("Still not available"));
  set_chart_panel_control_available(alerts, true, QStringLiteral("ignored"));
  EXPECT_TRUE(alerts->isEnabled());
  EXPECT_EQ(alerts->toolTip(), QStringLiteral("Alerts"));
}

}  // namespace chart_panel_header_bar_test
}  // namespace vantrel
