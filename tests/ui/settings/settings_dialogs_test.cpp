// The window's settings dialogs on a real window and store: the "Setting"
// entries and the chart's Properties button open the real dialogs, and what
// the user does there is what the window stores, previews and undoes.
#include "ui/settings/settings_dialogs.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTabBar>
#include <QTableView>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>

#include "charting/native/native_chart_view.h"
#include "core/display_settings.h"
#include "core/settings.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "trading/demo_engine.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/accounts/trade_accounts_dock.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/chart_panel/session_times.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/chart_properties_dialog.h"
#include "ui/dialogs/display_settings_dialog_impl.h"
#include "ui/dialogs/sessions_settings_dialog.h"
#include "ui/history/trade_history_dock.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/positions/live_trades_dock.h"
#include "ui/positions/positions_monitor.h"
#include "ui/sessions/sessions.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/docks.h"
#include "ui/shell/scaling.h"
#include "ui/shell/theme.h"
#include "ui/trade_tables/trade_columns.h"
#include "ui/widgets/dock_widgets.h"

namespace vantrel {
namespace settings_dialogs_test {

namespace ds = display_settings;

// Opens the settings dialogs as a user would, from the menu entries and the chart's Properties
// button, and compares the window's live state with the store after saving and after cancelling.
// The display dialog runs its real modal loop and is driven by a polling timer; the chart panel
// and properties dialogs are handed to `prompts->on_exec`; the sessions dialog is not modal and
// stays open beside the test. `make_window` also creates the prompts, so a test calls it before
// touching them. Text sizes are checked on grabbed pixels, since a changed font alone does not
// prove what was painted.
class SettingsDialogsTest : public test::TempStoreTest {
 protected:
  // Called by the test itself instead of SetUp, so that a test can fill the store before the
  // window is built on it. Each call also replaces `prompts`.
  std::unique_ptr<MainWindow> make_window() {
    auto window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
    return window;
  }
  // A missing key and a text that does not parse both give a default Json.
  Json stored_overrides() {
    const std::optional<std::string> text = store->get_kv(KV_KEY_CHART_PANEL_OVERRIDES);
    return text ? parse_json(*text).value_or(Json()) : Json();
  }
  // Runs the display dialog's modal loop: `script` drives it once it shows.
  static bool run_display_dialog(MainWindow& window,
                                 const std::function<void(DisplaySettingsDialogImpl&)>& script) {
    bool seen = false;
    // Triggering the entry blocks until the dialog closes, so the script has to run from inside
    // that loop. The timer looks every 10 ms for the dialog to become the active modal widget.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<DisplaySettingsDialogImpl*>(QApplication::activeModalWidget());
      if (!dialog || seen) return;
      // Set before the script runs: a script that waits lets the timer fire again, and without the
      // mark it would be started a second time inside itself.
      seen = true;
      script(*dialog);
    });
    poll.start();
    // Comes back only once the dialog is closed, so every script has to end with Save, Cancel or a
    // reject.
    window.menus().action(CommandId::DisplaySettings)->trigger();
    // False when the dialog never came up. Callers check it, because otherwise the expectations
    // inside the script would be skipped unnoticed.
    return seen;
  }
  // The button is found by its tooltip, so a changed tooltip yields nullptr here.
  static QToolButton* properties_button(ChartPanel* panel) {
    for (QToolButton* button : panel->findChildren<QToolButton*>())
      if (button->toolTip() == "Properties") return button;
    return nullptr;
  }

  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(SettingsDialogsTest, TheEntriesAndThePropertiesButtonAreEnabled) {
  auto window = make_window();
  ChartPanel* panel = MainWindowTestAccess::add_panel(*window);
  // This fixture installs no dialogs, so the cast shows that the window came with the real ones by
  // itself.
  ASSERT_NE(dynamic_cast<SettingsDialogs*>(&window->settings_dialogs()), nullptr);
  for (CommandId id : {CommandId::GeneralSettings, CommandId::DisplaySettings, CommandId::ChartPanelSettings,
                       CommandId::SessionsSettings}) {
    QAction* action = window->menus().action(id);
    EXPECT_TRUE(action->isEnabled()) << action->text().toStdString();
    // An entry that is enabled but still carries the "not available yet" tip would be only half
    // connected.
    EXPECT_NE(action->toolTip(), NOT_AVAILABLE_YET_TIP);
  }
  QToolButton* properties = properties_button(panel);
  ASSERT_NE(properties, nullptr);
  EXPECT_TRUE(properties->isEnabled());
}

TEST_F(SettingsDialogsTest, ASavedPresetOutlivesCancelWhileThePreviewsAreUndone) {
  auto window = make_window();
  // Cancel must not lead to a restart, so being asked at all fails the test.
  window->display_scaling().set_restart_question([] {
    ADD_FAILURE() << "cancel asked to restart";
    return false;
  });
  const Json before = window->display_scaling().display_settings();
  // The fallback "none" lets "nothing stored" be compared as well: if the key was missing before,
  // it must still be missing after Cancel.
  const std::string stored_before = store->get_state(ds::STATE_KEY_DISPLAY_SETTINGS, "none");
  Json previewed;
  const bool seen = run_display_dialog(*window, [&](DisplaySettingsDialogImpl& dialog) {
    // The preset takes effect on the window at once, which is why its settings can be read before
    // the dialog ends. Saving the current values under a name writes to the store right away, and
    // Cancel afterwards undoes only the preview.
    QTest::mouseClick(dialog.preset_button(0), Qt::LeftButton);
    previewed = window->display_scaling().display_settings();
    dialog.name_field()->setText("Small");
    QTest::mouseClick(dialog.save_current_button(), Qt::LeftButton);
    QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
  });
  ASSERT_TRUE(seen);
  EXPECT_DOUBLE_EQ(previewed["topBarScale"].get<double>(), 0.3);
  EXPECT_EQ(window->display_scaling().display_settings(), before);
  EXPECT_EQ(store->get_state(ds::STATE_KEY_DISPLAY_SETTINGS, "none"), stored_before);
  const Json presets = ds::load_display_custom_presets(*store);
  ASSERT_EQ(presets.size(), 1u);
  EXPECT_EQ(presets[0]["name"], "Small");
  // The saved preset carries the UI scale beside the display settings, here the 0.85 of the first
  // preset.
  EXPECT_DOUBLE_EQ(presets[0]["settings"][ds::PRESET_UI_SCALE_KEY].get<double>(), 0.85);

  // The next opening offers it.
  ASSERT_TRUE(run_display_dialog(*window, [](DisplaySettingsDialogImpl& dialog) {
    // The name typed in the first opening is offered in the second, so it was read back from the
    // store. The reject ends the modal loop.
    EXPECT_EQ(dialog.presets_combo()->currentText(), "Small");
    dialog.reject();
  }));
}

TEST_F(SettingsDialogsTest, SavingAsksToRestartOnlyWhenTheUiScaleMoved) {
  struct Case {
    int ui_percent;
    int asked;
  };
  // The dock tabs move to 120 in both rounds, but only the first moves the UI scale, from 100 to
  // 110, and only that one may ask.
  for (const Case& k : {Case{110, 1}, Case{100, 0}}) {
    SCOPED_TRACE(k.ui_percent);
    (void)settings::set_ui_scale_factor(Json(1.0));
    // Built after the UI scale is back at 1.0. The first round leaves it at 1.1, and the second
    // would then fail on the slider's starting value of 100.
    auto window = make_window();
    int asked = 0;
    // The comma expression counts the question and answers no.
    window->display_scaling().set_restart_question([&] { return ++asked, false; });
    ASSERT_TRUE(run_display_dialog(*window, [&](DisplaySettingsDialogImpl& dialog) {
      EXPECT_EQ(dialog.slider(ds::PRESET_UI_SCALE_KEY)->value(), 100);
      dialog.slider(ds::PRESET_UI_SCALE_KEY)->setValue(k.ui_percent);
      dialog.slider("dockTabsScale")->setValue(120);
      QTest::mouseClick(dialog.save_button(), Qt::LeftButton);
    }));
    EXPECT_EQ(asked, k.asked);
    // The scale is stored even though the restart was declined: 110 on the slider is kept as 1.1.
    EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), k.ui_percent / 100.0);
    EXPECT_DOUBLE_EQ(ds::load_display_settings(*store)["dockTabsScale"].get<double>(), 1.2);
  }
}

// Every row of a tree, groups and their rows, in order.
std::vector<QTreeWidgetItem*> tree_rows(QTreeWidget* tree) {
  std::vector<QTreeWidgetItem*> rows;
  // Goes two levels deep: anything below a group's direct children is not listed.
  for (int g = 0; g < tree->topLevelItemCount(); ++g) {
    rows.push_back(tree->topLevelItem(g));
    for (int i = 0; i < tree->topLevelItem(g)->childCount(); ++i) rows.push_back(tree->topLevelItem(g)->child(i));
  }
  return rows;
}

// Heights in the order of `tree_rows`, so two results can be compared as whole vectors as long as
// the tree keeps its rows.
std::vector<int> row_heights(QTreeWidget* tree) {
  std::vector<int> heights;
  for (QTreeWidgetItem* row : tree_rows(tree)) heights.push_back(tree->visualItemRect(row).height());
  return heights;
}

// The largest difference in any one channel: (10, 20, 30) against (12, 50, 31) gives 30.
int colour_distance(const QColor& a, const QColor& b) {
  return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

// How wide a row's text is painted: the span of the pixels at least halfway
// from the row's background to its text colour (an unknown colour counts as
// far off), in the band its text crosses.
int painted_text_width(const QImage& shot, const QRect& row, const QBrush& text) {
  // Taken 6 px from the right edge. The scan below stops 8 px short of it, so the sampled pixel is
  // never part of what is measured. The text must not reach that far, or the background would be
  // read from a letter.
  const QColor background = shot.pixelColor(row.right() - 6, row.center().y());
  // With a background at 20 and text at 200 the halfway mark is 90: a pixel at 120 is 100 away and
  // counts, while one at 80 is 60 away and is dropped as a soft letter edge.
  const int halfway = text.style() == Qt::NoBrush ? 60 : colour_distance(text.color(), background) / 2;
  int left = -1, right = -1;
  // Leaves out 5 px at the top and bottom of the row, so lines drawn along its edges are not taken
  // for text.
  for (int y = row.top() + 5; y <= row.bottom() - 5; ++y) {
    for (int x = row.left() + 4; x <= row.right() - 8; ++x) {
      if (colour_distance(shot.pixelColor(x, y), background) <= halfway) continue;
      if (left < 0 || x < left) left = x;
      right = std::max(right, x);
    }
  }
  // Both ends count: 10 to 19 is 10 px. A row without a matching pixel gives 0.
  return left < 0 ? 0 : right - left + 1;
}

TEST_F(SettingsDialogsTest, PreviewsKeepTheAccountRowsWholeAndCancelPutsBackThePlanComboAndTheRows) {
  auto window = make_window();
  window->resize(1600, 1000);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  window->docks().show_dock(window->accounts_dock().dock());
  QTreeWidget* tree = window->accounts_dock().tree();
  // The tree has to be visible before anything is measured: the row rectangles and the picture
  // below depend on its layout.
  ASSERT_TRUE(QTest::qWaitFor([&] { return tree->isVisible(); }, 5000));
  QComboBox* plan = window->shell_widgets().plan_combo;
  ASSERT_NE(plan, nullptr);
  QWidget* corner = window->menuBar()->cornerWidget(Qt::TopRightCorner);
  ASSERT_NE(corner, nullptr);
  // Lets pending layout work finish, so the values kept for comparison are the settled ones.
  QTest::qWait(50);
  const QRect plan_before = plan->geometry();
  const int corner_width_before = corner->width();
  const std::vector<int> rows_before = row_heights(tree);
  ASSERT_GT(rows_before.size(), 5u);

  // The dock sheet pads every row by 6 px above and below its text.
  const auto whole_rows = [&](const char* where) {
    for (QTreeWidgetItem* row : tree_rows(tree)) {
      // Resolving keeps what the row sets itself, such as bold, and takes the rest from the tree's
      // current font. A text 15 px high then needs a row of at least 27 px.
      const int text = QFontMetrics(row->font(0).resolve(tree->font())).height();
      EXPECT_GE(tree->visualItemRect(row).height(), text + 12) << where << " " << row->text(0).toStdString();
    }
  };
  // Every row's text is painted in the size the view gives it, bold groups
  // and italic notices included; rows whose text is cut short are skipped.
  // Gives each measured row's painted width.
  const auto rows_in_their_size = [&](const std::string& where, bool notices_fit) {
    // The picture covers the whole tree widget while the row rectangles are relative to its
    // viewport, hence the shift by the viewport's position below.
    const QImage shot = tree->grab().toImage();
    std::map<std::string, int> painted;
    int groups = 0, notices = 0;
    for (QTreeWidgetItem* row : tree_rows(tree)) {
      const QRect rect = tree->visualItemRect(row).translated(tree->viewport()->pos());
      const QFont font = row->font(0).resolve(tree->font());
      const std::string text = row->text(0).toStdString();
      const int advance = QFontMetrics(font).horizontalAdvance(row->text(0));
      // Text of 100 px needs a row at least 124 px wide to be measured. A shortened text would be
      // painted narrower than its full advance and fail for the wrong reason.
      if (advance + 24 > rect.width()) continue;
      groups += font.bold() ? 1 : 0;
      notices += font.italic() ? 1 : 0;
      const int width = painted[text] = painted_text_width(shot, rect, row->foreground(0));
      // For an advance of 200 px the painted width may lie between 190 and 206. A row still
      // painted at its old size after a larger scale is set falls well below that.
      EXPECT_GE(width, advance * 0.95) << where << " " << text;
      EXPECT_LE(width, advance * 1.03) << where << " " << text;
    }
    // Keeps the check from passing with nothing measured: if every row were skipped, the loop
    // would have tested nothing.
    EXPECT_GE(groups, 1) << where;
    // A sidebar at its narrowest cuts every notice short at the largest scale.
    if (notices_fit) {
      EXPECT_GE(notices, 1) << where;
    }
    return painted;
  };
  // The sidebar's second width pass (80 ms after the show) has run.
  QTest::qWait(100);
  const std::map<std::string, int> painted_before = rows_in_their_size("start", true);
  const bool seen = run_display_dialog(*window, [&](DisplaySettingsDialogImpl& dialog) {
    // These names only label failures; their order has to follow the buttons 0 to 4.
    const char* presets[] = {"compact", "laptop", "full hd", "qhd", "4k (75 %)"};
    for (int i = 0; i < 5; ++i) {
      QTest::mouseClick(dialog.preset_button(i), Qt::LeftButton);
      whole_rows(presets[i]);
    }
    // 30 and 75 must still show a notice in full, while 150 may cut them all. The tests run inside
    // the open dialog, so they see the preview and not a saved state.
    for (int percent : {30, 150, 75}) {
      dialog.slider("dockContentScale")->setValue(percent);
      whole_rows(std::to_string(percent).c_str());
      (void)rows_in_their_size(std::to_string(percent), percent < 100);
    }
    QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
  });
  ASSERT_TRUE(seen);
  QTest::qWait(50);
  // Only rows measured both times are compared: a row cut short at the start has no earlier width.
  for (const auto& [text, width] : rows_in_their_size("after cancel", true)) {
    if (painted_before.count(text)) {
      EXPECT_EQ(width, painted_before.at(text)) << text;
    }
  }
  // The corner has the room its row asks for again, the combo its width, and
  // nothing of the row is cut off at the corner's edge.
  EXPECT_EQ(corner->width(), corner->sizeHint().width());
  EXPECT_EQ(corner->width(), corner_width_before);
  EXPECT_EQ(plan->size(), plan_before.size());
  EXPECT_LT(plan->mapTo(corner, plan->rect().topRight()).x(), corner->width());
  // `right()` is the last column inside a widget: in a corner 400 px wide, a part may reach 399 at
  // most.
  for (QWidget* part : corner->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (part->isVisible()) {
      EXPECT_LE(part->geometry().right(), corner->width() - 1) << part->metaObject()->className();
    }
  }
  // The heights must match exactly, row by row, so a scale left behind on a single row shows up.
  EXPECT_EQ(row_heights(tree), rows_before);
}

// The demo account with one position still open and one closed in two parts.
class SettingsDialogsTradesTest : public SettingsDialogsTest {
 protected:
  void SetUp() override {
    SettingsDialogsTest::SetUp();
    // Cleared here and again in TearDown, so these tests neither start with a repo left by others
    // nor leave one behind.
    _install_repo(nullptr);
    // Account and symbol are stored before any window is built, so they are there when the demo
    // orders name them.
    ASSERT_EQ(store->replace_demo_accounts_cache({Json{{"account_no", "1001"}, {"leverage", 100}}}), 1);
    ASSERT_TRUE(store->replace_symbols({{"EURUSD", 1}}).ok);
  }
  void TearDown() override {
    _install_repo(nullptr);
    SettingsDialogsTest::TearDown();
  }
  // Places a buy of 0.2, closes 0.1 of it and then the rest, and opens a sell of 0.1 that stays.
  // That leaves one open row and one closed position made of two parts. It asserts inside a
  // helper, so the caller has to ask for fatal failures itself.
  static void trades_on_the_demo_account(MainWindow& window) {
    // Two bars a minute apart give the symbol a bid and an ask before the first order is placed.
    const long long now = QDateTime::currentSecsSinceEpoch();
    for (long long at : {now - 60, now})
      demo_push_live_bar("EURUSD", "M1", {{"time", at}, {"close", 1.1}, {"bid", 1.1}, {"ask", 1.1001}});
    window.trade_accounts()._select_trade_account_demo("1001");
    ASSERT_TRUE(demo_order_create_call("demo:1001", "EURUSD", "buy", 0.2).ok);
    const Result<Json> open_rows = demo_positions_list_call("demo:1001");
    ASSERT_TRUE(open_rows.ok && !open_rows.data.empty()) << open_rows.error;
    // The ticket is taken while the buy is the position just opened; both closes below need it.
    const long long ticket = to_int_or(open_rows.data.back().at("ticket"), 0);
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket, "", 0.1).ok);
    // Without a volume the close takes all that is left, here the other 0.1.
    ASSERT_TRUE(demo_position_close_call("demo:1001", ticket).ok);
    ASSERT_TRUE(demo_order_create_call("demo:1001", "EURUSD", "sell", 0.1).ok);
  }
};

// How wide a delegate-painted cell's text is drawn, and how wide the font
// the view gives the cell sets it.
struct CellText {
  int painted = 0;
  int advance = 0;
};

// Measures one cell in a fresh picture, so the cell has to be scrolled into view first. Both
// widths are in pixels and comparable at any scale.
CellText cell_text(QTableView* table, const QModelIndex& index) {
  const QImage shot = table->grab().toImage();
  const QRect rect = table->visualRect(index).translated(table->viewport()->pos());
  // A cell without a font of its own gives a default QFont here, which resolves to the table's
  // font.
  const QFont font = index.data(Qt::FontRole).value<QFont>().resolve(table->font());
  // A cell without a text colour yields an empty brush, and `painted_text_width` then uses its
  // fixed threshold.
  const QVariant foreground = index.data(Qt::ForegroundRole);
  return {painted_text_width(shot, rect, foreground.canConvert<QBrush>() ? foreground.value<QBrush>() : QBrush()),
          QFontMetrics(font).horizontalAdvance(index.data(Qt::DisplayRole).toString())};
}

// The Live Trades' bold P/L figures and the Trade History's coloured bold
// cells, which their delegates paint themselves, follow the dock-content
// scale like the cells around them and come back on Cancel.
TEST_F(SettingsDialogsTradesTest, PreviewsPaintTheDelegatesCellsInTheScaledSize) {
  auto window = make_window();
  MainWindowTestAccess::open_release_gate(*window);
  window->resize(1600, 1000);
  window->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
  trades_on_the_demo_account(*window);
  // A fatal failure inside the helper ended only the helper; without this line the test would go
  // on without its trades.
  if (HasFatalFailure()) return;
  struct Case {
    const char* dock;
    std::function<QModelIndex()> open;  // opens the dock; the cell once it is listed
  };
  // Filled in by each row's `open`, which captures it by reference, so it must not be used before
  // that call.
  QTableView* table = nullptr;
  const Case cases[] = {
      {"live trades",
       [&] {
         window->positions_monitor()->open_dock(BottomDock::LiveTrades);
         table = window->positions_monitor()->live_trades()->table();
         EXPECT_TRUE(wait_until([&] { return table->model()->rowCount() == 1; }, 5000));
         return table->model()->index(0, LIVE_TRADES_PL_COLUMN);
       }},
      {"trade history",
       [&] {
         QTabBar* bar = window->docks().bottom_edge_tabbar();
         QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(2).center());
         // Asked for after the click on the tab, because the dock is built only when it is needed.
         TradeHistoryDock* history = window->trade_history_if_built();
         EXPECT_NE(history, nullptr);
         // ASSERT cannot be used in a lambda that returns a value. The invalid index returned
         // instead stops the test at the check after `open`.
         if (!history) return QModelIndex();
         table = history->table();
         // One row, not two: both partial closes belong to the same position, and the measured
         // cell is in its partial count column.
         EXPECT_TRUE(wait_until([&] { return table->model()->rowCount() == 1; }, 5000));
         return table->model()->index(0, window->trade_columns_if_built()->_trade_history_col_index("partial_count"));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dock);
    const QModelIndex index = c.open();
    ASSERT_TRUE(index.isValid());
    ASSERT_TRUE(index.data(Qt::FontRole).value<QFont>().bold());
    // The picture holds only what is visible, so the cell must be in view. The same is done again
    // after scaling, which can push it out.
    table->scrollTo(index);
    QTest::qWait(100);
    const CellText before = cell_text(table, index);
    const qreal size_before = table->font().pointSizeF();
    ASSERT_GT(before.advance, 0);
    CellText scaled;
    qreal size_scaled = 0;
    ASSERT_TRUE(run_display_dialog(*window, [&](DisplaySettingsDialogImpl& dialog) {
      dialog.slider("dockContentScale")->setValue(150);
      QTest::qWait(50);
      table->scrollTo(index);
      scaled = cell_text(table, index);
      size_scaled = table->font().pointSizeF();
      QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    }));
    QTest::qWait(50);
    // A 9 point font must come to about 13.5 at 150 %, give or take half a point.
    EXPECT_NEAR(size_scaled, size_before * 1.5, 0.5);
    for (const CellText& at : {before, scaled}) {
      EXPECT_GE(at.painted, at.advance * 0.85) << at.advance;
      EXPECT_LE(at.painted, at.advance * 1.03) << at.advance;
    }
    // At 150 % the text should grow by about half. A delegate that kept its old font would stay
    // near a ratio of 1 and fail here.
    EXPECT_GT(scaled.painted, before.painted * 1.3);
    EXPECT_EQ(cell_text(table, index).painted, before.painted) << "after cancel";
  }
}

TEST_F(SettingsDialogsTest, ChartPanelEntryPreviewsOnThePanelsAndSavesOrUndoes) {
  auto window = make_window();
  ChartPanel* panel = MainWindowTestAccess::add_panel(*window);
  SettingsFeature& glue = window->settings();
  // Kept as a copy from before the first preview, to compare with after Cancel and after Save.
  const Json before = glue.chart_panel_settings();
  const QColor shown_before(QString::fromStdString(before["dark"]["backgroundColor"].get<std::string>()));
  struct Run {
    bool save;
  };
  // Cancel has to come first: its checks expect an untouched store, which the saving round changes
  // for good.
  for (const Run& run : {Run{false}, Run{true}}) {
    SCOPED_TRACE(run.save);
    QColor previewed;
    // The fake colour picker answers with this colour.
    prompts->picked = QColor("#224466");
    prompts->on_exec = [&](QDialog& shown) {
      auto* dialog = qobject_cast<ChartPanelSettingsDialog*>(&shown);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return int(QDialog::Rejected);
      dialog->show();
      EXPECT_EQ(dialog->tabs()->currentIndex(), 1);
      QTest::mouseClick(dialog->night().background, Qt::LeftButton);
      // Read while the dialog is still open: the panel must show the colour before anything is
      // saved.
      previewed = panel->view()->look().background_color();
      QTest::mouseClick(run.save ? dialog->save_button() : dialog->cancel_button(), Qt::LeftButton);
      return dialog->result();
    };
    window->menus().action(CommandId::ChartPanelSettings)->trigger();
    EXPECT_EQ(previewed, QColor("#224466"));
    // After Cancel three things must be as before: the settings in memory, the colour on the
    // panel, and the store, which still has no entry.
    if (!run.save) {
      EXPECT_EQ(glue.chart_panel_settings(), before);
      EXPECT_EQ(panel->view()->look().background_color(), shown_before);
      EXPECT_EQ(store->get_state(chart_panel_settings::STATE_KEY, "none"), "none");
    }
  }
  const Json saved = parse_json(store->get_state(chart_panel_settings::STATE_KEY, "")).value_or(Json());
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["dark"]["backgroundColor"], "#224466");
  // The dialog saves the settings as a whole, so the parts it does not edit have to come through
  // unchanged.
  EXPECT_EQ(saved["shared"]["tradePanelTools"], before["shared"]["tradePanelTools"]);
  EXPECT_EQ(panel->view()->look().background_color(), QColor("#224466"));
}

TEST_F(SettingsDialogsTest, ChartPropertiesTurnTheChosenColoursIntoTheSlotsOverrides) {
  ASSERT_TRUE(
      store->set_kv(KV_KEY_CHART_PANEL_OVERRIDES,
                    R"({"0":{"upColor":"#ABC","backgroundColor":"#123456"},"1":{"downColor":"#010101"}})"));
  // Built after the overrides are stored, so the window starts with them. The keys "0" and "1" are
  // the positions of the chart panels.
  auto window = make_window();
  while (window->chart_panels().size() < 2) MainWindowTestAccess::add_panel(*window);
  ChartPanel* panel = window->chart_panels()[0];
  // The dark background picked later counts as the default only in the dark theme.
  ASSERT_EQ(window->theme_family().mode(), "dark");
  QToolButton* properties = properties_button(panel);
  ASSERT_NE(properties, nullptr);
  using Script = std::function<void(ChartPropertiesDialog&)>;
  // Presses Properties, runs the script and ends with OK or Cancel. `seen` catches a button that
  // opens nothing, as the script's own checks would then never run.
  const auto open = [&](const Script& script, bool ok) {
    bool seen = false;
    prompts->on_exec = [&](QDialog& shown) {
      auto* dialog = qobject_cast<ChartPropertiesDialog*>(&shown);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return int(QDialog::Rejected);
      seen = true;
      dialog->show();
      script(*dialog);
      QTest::mouseClick(ok ? dialog->ok_button() : dialog->cancel_button(), Qt::LeftButton);
      return dialog->result();
    };
    QTest::mouseClick(properties, Qt::LeftButton);
    EXPECT_TRUE(seen);
  };

  // #ABC shows as #AABBCC and comes back as #aabbcc.
  open([](ChartPropertiesDialog& d) { EXPECT_EQ(d.color_button(1)->text(), "#AABBCC"); }, true);
  // OK without any change still rewrites the slot in the normal form. A colour already written
  // that way, like the background, stays as it was.
  EXPECT_EQ(stored_overrides()["0"], (Json{{"upColor", "#aabbcc"}, {"backgroundColor", "#123456"}}));

  // Picking the dark theme's own background removes that override.
  prompts->picked = QColor("#0b0f14");
  open([](ChartPropertiesDialog& d) { QTest::mouseClick(d.color_button(0), Qt::LeftButton); }, true);
  EXPECT_EQ(stored_overrides()["0"], (Json{{"upColor", "#aabbcc"}}));
  EXPECT_EQ(panel->view()->look().background_color(), QColor("#0b0f14"));

  // A near-white pick shows dark text; Cancel keeps what is stored.
  prompts->picked = QColor("#fafafa");
  open(
      [](ChartPropertiesDialog& d) {
        QTest::mouseClick(d.color_button(0), Qt::LeftButton);
        EXPECT_TRUE(d.color_button(0)->styleSheet().contains("color: #111827;"));
      },
      false);
  EXPECT_EQ(stored_overrides()["0"], (Json{{"upColor", "#aabbcc"}}));
  EXPECT_EQ(panel->view()->look().background_color(), QColor("#0b0f14"));

  // Reset, then OK: the slot's entry goes; the other slot keeps its own.
  open([](ChartPropertiesDialog& d) { QTest::mouseClick(d.reset_button(), Qt::LeftButton); }, true);
  // The key "0" has to be gone altogether, not left behind with an empty object.
  EXPECT_EQ(stored_overrides(), (Json{{"1", {{"downColor", "#010101"}}}}));
  // What the window holds in memory must agree with the store after all four openings.
  EXPECT_EQ(window->settings().chart_panel_overrides(), stored_overrides());
}

TEST_F(SettingsDialogsTest, TheSessionsEntryOpensALiveDialogWhoseChangesReachTheFileAndEveryPanel) {
  auto window = make_window();
  while (window->chart_panels().size() < 2) MainWindowTestAccess::add_panel(*window);
  SessionsFeature& sessions = window->sessions();
  window->menus().action(CommandId::SessionsSettings)->trigger();
  // The entry returns at once because the dialog is not modal, so the dialog is fetched from the
  // sessions feature, which keeps track of it.
  auto* dialog = qobject_cast<SessionsSettingsDialog*>(sessions.sessions_settings_dialog());
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(prompts->count("warning"), 0);
  // Reads the file anew on each call; a missing or unreadable file gives a default Json.
  const auto stored = [] {
    QFile file(session_times::settings_file());
    if (!file.open(QIODevice::ReadOnly)) return Json();
    return parse_json(file.readAll().toStdString()).value_or(Json());
  };

  // Hours a panel fetched reach the open dialog.
  sessions.on_fetched_session_times(Json{{"AsiaStart", "02:30"}});
  EXPECT_EQ(dialog->time_input("AsiaStart")->text(), "02:30");

  QCheckBox* midline = dialog->show_midline_box();
  // Clicks 6 px from the left, on the box itself: the middle of a wide check box can lie beyond
  // its label, where a click has no effect.
  QTest::mouseClick(midline, Qt::LeftButton, {}, QPoint(6, midline->height() / 2));
  prompts->picked = QColor("#123456");
  QTest::mouseClick(dialog->color_button(1), Qt::LeftButton);
  // There is no Save here: each change has to be in the file as soon as its click returns.
  const Json file = stored();
  ASSERT_TRUE(file.is_object());
  EXPECT_FALSE(file["show_midline"].get<bool>());
  EXPECT_EQ(file["colors"]["london"]["color"], "#123456");
  EXPECT_EQ(file["times"]["AsiaStart"], "02:30");
  for (ChartPanel* panel : window->chart_panels()) {
    // The fallback is true, so a panel that never received the key fails as well.
    EXPECT_EQ(panel->sessions_config().value("show_midline", Json(true)), false);
    EXPECT_EQ(panel->sessions_config().at("colors").at("london").at("color"), "#123456");
  }

  // Closed, it is forgotten and freed; the next opening is a new dialog.
  QPointer<QDialog> closed(dialog);
  dialog->close();
  EXPECT_EQ(sessions.sessions_settings_dialog(), nullptr);
  // Closing only schedules the deletion, and it would wait for the event loop. Sending the
  // deferred deletes by hand carries it out now; `dialog` must not be used after this.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(closed.isNull());
  window->menus().action(CommandId::SessionsSettings)->trigger();
  auto* reopened = qobject_cast<SessionsSettingsDialog*>(sessions.sessions_settings_dialog());
  ASSERT_NE(reopened, nullptr);
  // The new dialog starts from the saved state: the midline stays off and the picked colour is
  // shown.
  EXPECT_FALSE(reopened->show_midline_box()->isChecked());
  EXPECT_EQ(reopened->color_button(1)->text(), "#123456");
}

}  // namespace settings_dialogs_test
}  // namespace vantrel
