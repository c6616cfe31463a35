// The plan combo, the workspace of the last run, the plan manager's
// reconciliation and the reply plans of an offscreen window on a real store.
#include <gtest/gtest.h>

#include <QPushButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <cstdlib>
#include <functional>

#include "storage/sqlite_store.h"
#include "support/event_tally.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/temp_store.h"
#include "trading/account_selection.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/command_table.h"
#include "ui/common/shell_widgets.h"
#include "ui/dialogs/plan_manager_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/symbols/symbol_scopes.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace workspace_feature_test {

// Opens whole offscreen windows on a real store and checks how the workspace follows the stored
// state, the plan combo and the plan dialogs. The windows start without their collaborators. A
// test writes plans and state keys, opens a window as the next run would, and reads the result
// from the combo entries, the chart panels and the store. Dialog steps are scripted as functions
// that change the store while the dialog is open, and the window has to reconcile itself once it
// closes. The last tests cover the combo's width and centred text.
MainWindow::Options quiet() {
  MainWindow::Options options;
  options.start_collaborators = false;
  return options;
}

// The user inside the window's real plan dialogs: each scripted step runs
// on the real store while its dialog is open, then the dialog ends.
struct ScriptedDialogs {
  // Either function may be left empty: the plan manager is then just closed, and the reply dialog
  // ends with a default answer.
  std::function<void()> plan_manager;
  std::function<ReplyPlanDialogResult()> reply_manager;
  std::optional<long long> reply_preselected;
  // Both answerers capture this, so the struct must stay at one address; the fixture holds it
  // through a unique_ptr.
  test::ModalAnswerer<PlanManagerDialog> plan_managers{[this](PlanManagerDialog& d) {
    if (plan_manager) plan_manager();
    QTest::mouseClick(d.close_button(), Qt::LeftButton);
  }};
  test::ModalAnswerer<ReplyPlanManagerDialog> reply_managers{[this](ReplyPlanManagerDialog& d) {
    // Read before the script touches the dialog, so it holds what the window had preselected.
    reply_preselected = d.selected_plan_id();
    const ReplyPlanDialogResult answer = reply_manager ? reply_manager() : ReplyPlanDialogResult{};
    // The id is set for a rejected dialog too, which lets a test cancel with another plan
    // selected.
    d.set_current_selected_id(answer.selected_plan_id);
    if (answer.accepted) d.accept(); else d.reject();
  }};
};

// A Darid-Izor account with no symbols stored (no list, no metadata, no
// favourites): the symbol scopes offer none.
void select_account_without_symbols(MainWindow& window) {
  MainWindowTestAccess::set_selected_trade_account(window,
                                                   parse_selected_trade_account_state("darid-izor:local:3"));
  // A failed assertion here leaves only this helper; the calling test goes on.
  ASSERT_TRUE(window.symbol_scopes().active_symbols_for_ui().empty());
}

class PlansTest : public test::TempStoreTest {
 protected:
  qint64 plan(const char* name, const char* layout) {
    const auto id = store->create_plan(name, layout);
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  // Every window of a test shares the one store, so whatever is stored before this call is what
  // the last run left behind.
  std::unique_ptr<MainWindow> open() { return std::make_unique<MainWindow>(*store, quiet()); }
  static QComboBox* combo(MainWindow& w) { return w.shell_widgets().plan_combo; }
  // Index 0 is the single entry and the plans follow from index 1 in the store's order.
  static std::vector<std::string> entries(MainWindow& w) {
    std::vector<std::string> out;
    for (int i = 0; i < combo(w)->count(); ++i) out.push_back(combo(w)->itemText(i).toStdString());
    return out;
  }
  static std::string chart_of(MainWindow& w, int slot = 0) {
    // at() throws for a slot that does not exist, so too few panels end the test with an exception
    // and not with a read past the end.
    ChartPanel* panel = w.chart_panels().at(static_cast<std::size_t>(slot));
    return QString(panel->symbol() + QLatin1Char(' ') + panel->timeframe()).toStdString();
  }
  std::unique_ptr<ScriptedDialogs> dialogs = std::make_unique<ScriptedDialogs>();
};

TEST_F(PlansTest, FirstRunOpensOneChartOnTheFirstActiveSymbolElseBtcusd) {
  {
    // The inner scope destroys this window before a second one opens on the same store.
    auto w = open();
    ASSERT_EQ(w->chart_panels().size(), 1u);
    EXPECT_EQ(chart_of(*w), "XAUUSD M1");  // the first of the default symbols
    EXPECT_EQ(entries(*w), std::vector<std::string>{"Single-Chart"});
    EXPECT_EQ(combo(*w)->currentIndex(), 0);
    EXPECT_EQ(combo(*w)->itemData(0).toString(), "single");
    EXPECT_EQ(store->get_state("mode"), "single");
  }
  // Without active symbols or a stored symbol, a pick of the single entry opens BTCUSD.
  auto w = open();
  select_account_without_symbols(*w);
  // Both sources of a symbol are now empty, the account's and the stored one, which is what it
  // takes to reach the fallback.
  ASSERT_TRUE(store->set_state("single_symbol", ""));
  // Called directly, because the combo is already at index 0 and setting it again would emit
  // nothing.
  w->workspace()._on_plan_changed(0);
  EXPECT_EQ(chart_of(*w), "BTCUSD M1");
}

TEST_F(PlansTest, TheLastRunsWorkspaceComesBack) {
  const qint64 a = plan("Alpha", "HC2");
  const qint64 b = plan("Beta", "VC3");
  // An empty chart or an unset plan means that the value is not checked for that case.
  struct Case {
    const char* name;
    std::map<std::string, std::string> state;
    std::string mode;
    std::optional<qint64> plan;
    int index;
    std::string chart;
  };
  // The cases run in order on one store and overwrite only their own keys. The last one therefore
  // still finds Beta's id under last_plan_id, and single mode must win over it.
  const std::vector<Case> cases = {
      {"stored plan", {{"mode", "plan"}, {"last_plan_id", std::to_string(b)}}, "plan", b, 2, ""},
      {"deleted plan id opens the first", {{"mode", "plan"}, {"last_plan_id", "9999"}}, "plan", a, 1, ""},
      {"unreadable id opens the first", {{"mode", "plan"}, {"last_plan_id", "x"}}, "plan", a, 1, ""},
      {"unknown mode counts as plan",
       {{"mode", "grid"}, {"last_plan_id", std::to_string(b)}},
       "plan",
       b,
       2,
       ""},
      {"single with its chart",
       {{"mode", "single"}, {"single_symbol", "EURUSD"}, {"single_tf", "H1"}},
       "single",
       std::nullopt,
       0,
       "EURUSD H1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [key, value] : c.state) ASSERT_TRUE(store->set_state(key, value));
    auto w = open();
    // The window writes back what it really opened: "grid" becomes "plan", and the id 9999 becomes
    // Alpha's.
    EXPECT_EQ(store->get_state("mode"), c.mode);
    EXPECT_EQ(combo(*w)->currentIndex(), c.index);
    EXPECT_EQ(entries(*w), (std::vector<std::string>{"Single-Chart", "Alpha", "Beta"}));
    if (c.plan) {
      EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(*c.plan));
    }
    if (!c.chart.empty()) {
      EXPECT_EQ(chart_of(*w), c.chart);
    }
  }
}

TEST_F(PlansTest, SingleModeWithoutSymbolsOpensXauusd) {
  ASSERT_TRUE(store->set_state("mode", "single"));
  ASSERT_TRUE(store->set_state("single_symbol", ""));
  // The account without symbols is selected after the window restored, so
  // the restore is run again with it in place.
  auto w = open();
  select_account_without_symbols(*w);
  w->workspace()._restore_snapshot();
  // A restore without symbols ends at XAUUSD, while a pick of the single entry ends at BTCUSD; the
  // two fallbacks are separate.
  EXPECT_EQ(chart_of(*w), "XAUUSD M1");
}

TEST_F(PlansTest, PickingAnEntrySwitchesTheWorkspace) {
  const qint64 a = plan("Alpha", "HC2");
  auto w = open();
  // No mode was stored. With a plan present the window opens it and records its id, where an empty
  // store gives the single chart.
  ASSERT_EQ(store->get_state("last_plan_id"), std::to_string(a));
  ASSERT_EQ(w->chart_panels().size(), 2u);
  // Written while the window is open, so the pick must read the store at that moment and not a
  // value kept from the start. Spaces and lower case are cleaned up on the way.
  ASSERT_TRUE(store->set_state("single_symbol", " gbpusd "));
  ASSERT_TRUE(store->set_state("single_tf", "h4"));
  combo(*w)->setCurrentIndex(0);  // the user's pick reaches the handler
  EXPECT_EQ(store->get_state("mode"), "single");
  EXPECT_EQ(chart_of(*w), "GBPUSD H4");
  EXPECT_EQ(w->shell_widgets().single_symbol_combo->currentText(), "GBPUSD");
  combo(*w)->setCurrentIndex(1);
  EXPECT_EQ(store->get_state("mode"), "plan");
  EXPECT_EQ(w->chart_panels().size(), 2u);
}

TEST_F(PlansTest, ThePlanManagerReloadsOnlyWhatItChanged) {
  const qint64 a = plan("Alpha", "HC2");
  const qint64 b = plan("Beta", "VC3");
  ASSERT_TRUE(store->set_state("last_plan_id", std::to_string(b)));
  auto w = open();
  ASSERT_EQ(w->chart_panels().size(), 3u);
  // Kept only to compare addresses: the same front panel after the dialog shows that the charts
  // were not rebuilt.
  const ChartPanel* before = w->chart_panels().front();

  // A rename and a move up keep the workspace; the entry shows the new name.
  dialogs->plan_manager = [&] {
    ASSERT_TRUE(store->update_plan(b, "Beta renamed", "VC3"));
    // Moves the plan from combo index 2 to 1, and the selection must follow it.
    ASSERT_TRUE(store->move_plan(b, -1));
  };
  w->workspace()._open_plan_manager();
  EXPECT_EQ(w->chart_panels().front(), before);
  EXPECT_EQ(entries(*w), (std::vector<std::string>{"Single-Chart", "Beta renamed", "Alpha"}));
  EXPECT_EQ(combo(*w)->currentIndex(), 1);

  // A new layout of the active plan opens the first plan of the list.
  dialogs->plan_manager = [&] { ASSERT_TRUE(store->update_plan(b, "Beta renamed", "GRID2X2")); };
  w->workspace()._open_plan_manager();
  // After the move above Beta is both the active plan and the first in the list, so its id stays
  // the same. The reload shows in the panels, which go from three to four.
  EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(b));
  EXPECT_EQ(w->chart_panels().size(), 4u);
  EXPECT_EQ(combo(*w)->currentIndex(), 1);

  // Deleting the active plan opens the first plan left.
  dialogs->plan_manager = [&] { ASSERT_TRUE(store->delete_plan(b)); };
  w->workspace()._open_plan_manager();
  EXPECT_EQ(store->get_state("last_plan_id"), std::to_string(a));
  EXPECT_EQ(entries(*w), (std::vector<std::string>{"Single-Chart", "Alpha"}));

  // Deleting the last plan opens the single workspace in M1.
  dialogs->plan_manager = [&] { ASSERT_TRUE(store->delete_plan(a)); };
  w->workspace()._open_plan_manager();
  EXPECT_EQ(store->get_state("mode"), "single");
  EXPECT_EQ(combo(*w)->currentIndex(), 0);
  EXPECT_EQ(w->chart_panels().size(), 1u);
  EXPECT_EQ(w->chart_panels().front()->timeframe(), "M1");
  // One run for each call above, which proves that every scripted step had a dialog open around
  // it.
  EXPECT_EQ(dialogs->plan_managers.runs, 4);
}

TEST_F(PlansTest, ReplyPlanLabelAndItsDialog) {
  // The name is trimmed first and may then hold 20 characters. These 21 digits are cut to 17 plus
  // three dots, 20 in all, while exactly 20 stay whole and blanks give an empty label.
  EXPECT_EQ(WorkspaceFeature::_format_reply_plan_label(" 123456789012345678901 "), "12345678901234567...");
  EXPECT_EQ(WorkspaceFeature::_format_reply_plan_label("12345678901234567890"), "12345678901234567890");
  EXPECT_EQ(WorkspaceFeature::_format_reply_plan_label("  "), "");

  ASSERT_TRUE(store->set_kv("reply_plans",
                            R"([{"id": 4, "name": "  A backtest plan of 21c "}, 7, {"id": "x", "name": "no"},
                                {"id": "5", "name": "Five"}])"));
  ASSERT_TRUE(store->set_state("reply_plan_id", "4"));
  auto w = open();
  WorkspaceFeature& plans = w->workspace();
  QLabel* label = w->shell_widgets().reply_plan_label;
  // The bare 7 is dropped because it is no object. The entry with id "x" is still loaded, though
  // it cannot be found by that id, while the text "5" counts as a number.
  EXPECT_EQ(plans._load_reply_plans().size(), 3u);
  EXPECT_EQ(plans.active_reply_plan_id(), 4);
  // The trimmed name has 22 characters, so the label shows 17 and the dots; the tooltip keeps the
  // whole name.
  EXPECT_EQ(label->text(), "A backtest plan o...");
  EXPECT_EQ(label->toolTip(), "A backtest plan of 21c");
  EXPECT_TRUE(plans._find_reply_plan(Json("5")));
  EXPECT_FALSE(plans._find_reply_plan(Json("x")));

  // Chosen in the dialog: stored and shown.
  dialogs->reply_manager = [] { return ReplyPlanDialogResult{true, 5}; };
  // A click on the real button runs the whole path: dialog, store, then label.
  w->menus().reply_btn()->click();
  EXPECT_EQ(dialogs->reply_preselected, 4);
  EXPECT_EQ(store->get_state("reply_plan_id"), "5");
  EXPECT_EQ(label->text(), "Five");

  // Cancelled after deleting the active plan: the choice is cleared.
  dialogs->reply_manager = [&] {
    // Plan 5, the active one, is gone from the new list. The 4 in the cancelled answer must not be
    // taken over, so no plan remains selected.
    EXPECT_TRUE(store->set_kv("reply_plans", R"([{"id": 4, "name": "Four"}])"));
    return ReplyPlanDialogResult{false, 4};
  };
  w->menus().reply_btn()->click();
  EXPECT_FALSE(plans.active_reply_plan_id());
  EXPECT_EQ(store->get_state("reply_plan_id"), "");
  EXPECT_EQ(label->text(), "");

  // Unreadable stored values count as none.
  ASSERT_TRUE(store->set_kv("reply_plans", "{broken"));
  EXPECT_TRUE(plans._load_reply_plans().empty());
  ASSERT_TRUE(store->set_state("reply_plan_id", "four"));
  plans._restore_reply_plan_selection();
  EXPECT_FALSE(plans.active_reply_plan_id());
}

TEST_F(PlansTest, TheComboWidensForAWideFontAndNeverShrinks) {
  auto w = open();
  QComboBox* c = combo(*w);
  EXPECT_EQ(c->minimumWidth(), MAIN_PLAN_COMBO_MIN_WIDTH);
  EXPECT_EQ(c->maximumWidth(), MAIN_PLAN_COMBO_MAX_WIDTH);
  QFont wide = c->lineEdit()->font();
  wide.setPointSize(40);
  c->lineEdit()->setFont(wide);
  w->workspace()._ensure_plan_combo_text_capacity();
  const int widened = c->minimumWidth();
  EXPECT_GT(widened, MAIN_PLAN_COMBO_MAX_WIDTH);
  // The minimum has grown past the old maximum, so the maximum must rise with it to keep the two
  // limits consistent.
  EXPECT_EQ(c->maximumWidth(), widened);
  wide.setPointSize(6);
  c->lineEdit()->setFont(wide);
  w->workspace()._ensure_plan_combo_text_capacity();
  // The small font needs less room, yet the width reached before is kept.
  EXPECT_EQ(c->minimumWidth(), widened);
  w->workspace()._enforce_plan_combo_text_alignment();
  EXPECT_EQ(c->lineEdit()->alignment(), Qt::AlignCenter);
  EXPECT_EQ(c->itemData(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignCenter));
}

// The combo's layout events make the window centre its text again; the
// centring must not ask for another layout, or the GUI thread never rests.
TEST_F(PlansTest, TheCentredComboTextSettlesAndStaysCentredAfterAResize) {
  auto w = open();
  w->resize(1600, 1000);
  w->show();
  QComboBox* c = combo(*w);
  QLineEdit* edit = c->lineEdit();
  ASSERT_TRUE(edit);
  const auto settle = [](int ms) {
    // Runs for the full time even when no event is waiting, so a layout request that keeps
    // returning has time to show up.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  };
  // Both centres are in the combo's coordinates, as the edit is its child. One pixel is allowed
  // because QRect::center rounds to whole pixels.
  const auto centred = [&] { return std::abs(edit->geometry().center().x() - c->rect().center().x()) <= 1; };
  // The first layouts and paints of a new window are expected, so they pass before the counting
  // starts.
  settle(300);

  test::EventTally tally({c, edit});
  settle(500);
  EXPECT_EQ(tally.count(c, QEvent::LayoutRequest), 0);
  EXPECT_EQ(tally.count(edit, QEvent::Paint), 0);
  EXPECT_TRUE(centred());

  // Forces a new geometry on the line edit, so the text has to be centred once more.
  c->setMinimumWidth(c->width() + 40);
  settle(300);
  EXPECT_TRUE(centred());
  EXPECT_EQ(edit->alignment(), Qt::AlignCenter);
  // Drops the events the resize itself caused; only the idle time after it must count zero.
  tally.clear();
  settle(500);
  EXPECT_EQ(tally.count(c, QEvent::LayoutRequest), 0);
  EXPECT_EQ(tally.count(edit, QEvent::Paint), 0);
}

}  // namespace workspace_feature_test
}  // namespace vantrel
