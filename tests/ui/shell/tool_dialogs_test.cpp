// The window's tool dialogs on a real window and store: the corner's
// money-management button opens the dialog over the window, and what the
// user saves there is what the window's sizing reads next; a chart's alert
// button opens its symbol's alerts, and what is added there is drawn on
// the charts.
#include "ui/shell/tool_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <functional>
#include <memory>
#include <vector>

#include "charting/native/native_chart_view.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/modal_answerer.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/plan_manager_dialog.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/main_window.h"
#include "ui/workspace/chart_lifecycle.h"
#include "ui/main_window_menus.h"
#include "ui/money_management/money_management.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace tool_dialogs_test {

class ToolDialogsTest : public test::TempStoreTest {};

// Opens the dialog three times from the same button. The fixed value expected on opening is 0,
// then 12.5, then 12.5 again because the 99 was cancelled; after the last round 30 is stored.
TEST_F(ToolDialogsTest, CornerButtonOpensTheMoneyManagementDialogOverTheWindow) {
  MainWindow window(*store, MainWindowTestAccess::quiet());
  window.resize(1400, 850);
  window.show();
  QToolButton* button = window.menus().mm_setting_btn();
  ASSERT_TRUE(button->isEnabled());

  // Each opening is a fresh dialog filled from the store.
  struct Opening {
    // Picks the button that ends the opening: Save when true, Cancel when false.
    bool save;
    double fixed_value;
  };
  const Opening openings[] = {{true, 12.5}, {false, 99}, {true, 30}};
  double saved = 0;
  for (const Opening& o : openings) {
    bool seen = false;
    // Both start values are ones a correct opening can't give, so a result that was never filled
    // in can't pass for a real one.
    double shown = -1;
    QPoint offset(9999, 9999);
    // The click on the corner button returns only once the modal dialog is closed, so the dialog
    // has to be answered from inside its own event loop. The timer must therefore be running
    // before the click.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<MoneyManagementDialog*>(QApplication::activeModalWidget());
      // The timer keeps firing every 10 ms, so ticks before the dialog is up, or after it was
      // answered, must do nothing. The cast also gives null for a modal widget of another type.
      if (!dialog || seen) return;
      seen = true;
      // Read before setValue below, otherwise the test would see its own number instead of what
      // the dialog loaded.
      shown = dialog->fixed_row().value->value();
      offset = dialog->geometry().center() - window.geometry().center();
      dialog->fixed_row().value->setValue(o.fixed_value);
      QTest::mouseClick(o.save ? dialog->save_button() : dialog->cancel_button(), Qt::LeftButton);
    });
    poll.start();
    QTest::mouseClick(button, Qt::LeftButton);
    poll.stop();
    ASSERT_TRUE(seen);
    EXPECT_EQ(shown, saved);
    // The centres may differ by some pixels, up to 40 across and 60 down, since geometry() leaves
    // out the window frame.
    EXPECT_LE(std::abs(offset.x()), 40);
    EXPECT_LE(std::abs(offset.y()), 60);
    // A cancelled opening leaves the expectation alone, so the checks below also prove that 99
    // reached neither the store nor the window.
    if (o.save) saved = o.fixed_value;
    const Json record = Json::parse(store->get_state(MoneyManagementDialog::STATE_KEY, "{}"));
    EXPECT_EQ(record["risk"]["fixed"]["value"], saved);
    // The same window is asked after each round, so a saved value has to reach its sizing without
    // the window being built again.
    EXPECT_EQ(window.money_management()._money_management_state_payload()["risk_value"], saved);
  }
}

using test::ModalAnswerer;

// A window on a stored plan of two charts: slot 0 shows EURUSD and slot 1 shows XAUUSD.
class ToolDialogsAlertsTest : public test::TempStoreTest {
 protected:
  // The plan is stored before the window is built, and the window then has to come up with a panel
  // for each of the two charts. A failed ASSERT in here keeps the test body from running, so the
  // tests may index both panels.
  void SetUp() override {
    test::TempStoreTest::SetUp();
    const auto plan = store->create_plan("Two", "HC2");
    ASSERT_TRUE(plan.ok);
    ASSERT_TRUE(store->set_plan_chart(plan.data, 0, "EURUSD", "M1").ok);
    ASSERT_TRUE(store->set_plan_chart(plan.data, 1, "XAUUSD", "M1").ok);
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    window->resize(1400, 850);
    window->show();
    MainWindowTestAccess::attach_bodies(*window);
    ASSERT_EQ(window->chart_panels().size(), 2u);
  }
  // The window was built on the store by reference, so it has to go before the base class tears
  // down.
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // Slots count from zero; at() throws on a slot that has no panel.
  ChartPanel& panel(int slot) { return *window->chart_panels().at(static_cast<std::size_t>(slot)); }
  std::unique_ptr<MainWindow> window;
};

TEST_F(ToolDialogsAlertsTest, AChartsAlertButtonListsItsSymbolAndDrawsWhatIsAdded) {
  const auto gold = store->create_price_alert("XAUUSD", 2000.0, "cross", true, true, "", 2, false);
  // An alert for the other chart's symbol, which would turn up in the list if it were not filtered
  // by symbol.
  ASSERT_TRUE(store->create_price_alert("EURUSD", 1.1));
  ASSERT_TRUE(gold);
  QToolButton* button = panel(1).findChild<ChartPanelHeaderBar*>()->alerts_button();
  ASSERT_TRUE(button->isEnabled());

  QString title;
  std::vector<qint64> listed;
  // Both answerers are set up before the click, because the list and the editor opened from it run
  // and close within that one click.
  ModalAnswerer<EditPriceAlertDialog> editors([](EditPriceAlertDialog& e) {
    e.price_field()->setValue(2100.0);
    QTest::mouseClick(e.save_button(), Qt::LeftButton);
  });
  ModalAnswerer<PriceAlertsDialog> lists([&](PriceAlertsDialog& d) {
    title = d.windowTitle();
    // The first column's item carries the alert id under UserRole, so rows are compared by id and
    // not by their text.
    for (int row = 0; row < d.alerts_table()->rowCount(); ++row)
      listed.push_back(d.alerts_table()->item(row, 0)->data(Qt::UserRole).toLongLong());
    // Add runs the editor inside this step; Close ends the list after it.
    QTimer::singleShot(0, &d, [&d] {
      QTest::mouseClick(d.add_button(), Qt::LeftButton);
      QTest::mouseClick(d.close_button(), Qt::LeftButton);
    });
  });
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(lists.runs, 1);
  EXPECT_EQ(title, QStringLiteral("Price Alerts — XAUUSD"));
  EXPECT_EQ(listed, std::vector<qint64>{*gold});
  EXPECT_EQ(editors.runs, 1);

  const auto stored = store->list_price_alerts("XAUUSD");
  ASSERT_EQ(stored.size(), 2u);
  // The alert at 2000.0 is expected first and the new one after it, in the order they were
  // created.
  const Json& added = stored[1];
  EXPECT_EQ(added.at("price"), 2100.0);
  EXPECT_EQ(added.at("owner_chart_id"), 2) << "the chart the list was opened from";
  const qint64 id = added.at("id").get<qint64>();
  EXPECT_TRUE(panel(1).view()->price_alerts().item(id)) << "the change reached the charts";
  // The EURUSD chart must not pick up an alert that belongs to XAUUSD.
  EXPECT_FALSE(panel(0).view()->price_alerts().item(id));
}

// The charts' own add and edit requests run the editor through the window.
TEST_F(ToolDialogsAlertsTest, TheChartsAddAndEditRunTheEditor) {
  QString title;
  double start = 0;
  ModalAnswerer<EditPriceAlertDialog> editors([&](EditPriceAlertDialog& e) {
    title = e.windowTitle();
    start = e.price_field()->value();
    // The title is saved as the note, so the stored alert itself tells which editor wrote it last.
    e.note_field()->setText(title);
    QTest::mouseClick(e.save_button(), Qt::LeftButton);
  });
  window->chart_lifecycle().on_price_alert_add_from_chart(1, "XAUUSD", "M1", 2050.5);
  EXPECT_EQ(title, "New Alert");
  EXPECT_EQ(start, 2050.5) << "the clicked price";
  const auto stored = store->list_price_alerts("XAUUSD");
  ASSERT_EQ(stored.size(), 1u);
  const qint64 id = stored[0].at("id").get<qint64>();
  EXPECT_EQ(stored[0].at("note"), "New Alert");

  // The price is moved in the store, from 2050.5 to 2060.0, before the edit is asked for. An
  // editor filled from anything older than the store would still start at 2050.5.
  PriceAlertChanges moved;
  moved.price = 2060.0;
  ASSERT_TRUE(store->update_price_alert(id, moved));
  window->chart_lifecycle().on_price_alert_edit_from_chart(1, id);
  // One answerer serves both requests, so its count covers the add and the edit.
  EXPECT_EQ(editors.runs, 2);
  EXPECT_EQ(title, "Edit Alert");
  EXPECT_EQ(start, 2060.0) << "the stored alert";
  EXPECT_EQ(store->get_price_alert(id)->at("note"), "Edit Alert");
}

// Without a current bar in the store, "Use last" offers the last live price
// the alert check saw for the symbol.
TEST_F(ToolDialogsAlertsTest, UseLastOffersTheLastLivePriceWithoutAStoredCurrentBar) {
  // Starts as true, so the check for a disabled button fails if the editor never opens.
  bool enabled_before = true;
  {
    // Lives in its own block so that it is gone before the second answerer waits for the same
    // dialog type.
    ModalAnswerer<EditPriceAlertDialog> before([&](EditPriceAlertDialog& e) {
      enabled_before = e.use_last_button()->isEnabled();
      QTest::mouseClick(e.cancel_button(), Qt::LeftButton);
    });
    window->chart_lifecycle().on_price_alert_add_from_chart(1, "XAUUSD", "M1", 2050.5);
  }
  EXPECT_FALSE(enabled_before) << "no price seen yet";

  // Feeds in 2044.25 as a live price through the alert check; no bar is written to the store.
  window->chart_lifecycle().maybe_check_price_alerts("XAUUSD", 2044.25, 0);
  bool enabled = false;
  double taken = 0;
  ModalAnswerer<EditPriceAlertDialog> after([&](EditPriceAlertDialog& e) {
    enabled = e.use_last_button()->isEnabled();
    QTest::mouseClick(e.use_last_button(), Qt::LeftButton);
    // Read after "Use last" and before Cancel: the field started at the clicked 2050.5 and must
    // now hold 2044.25.
    taken = e.price_field()->value();
    QTest::mouseClick(e.cancel_button(), Qt::LeftButton);
  });
  // The symbol is in lower case on purpose: the price seen for "XAUUSD" has to be found whatever
  // the case.
  window->chart_lifecycle().on_price_alert_add_from_chart(1, "xauusd", "M1", 2050.5);
  EXPECT_TRUE(enabled);
  EXPECT_DOUBLE_EQ(taken, 2044.25);
  EXPECT_TRUE(store->list_price_alerts("XAUUSD").empty()) << "both cancelled";
}

// The plan buttons of the corner run the real dialogs over the window; the
// window reads what they stored.
class ToolDialogsPlansTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    ASSERT_TRUE(store->create_plan("Alpha", "HC2").ok);
    window = std::make_unique<MainWindow>(*store, MainWindowTestAccess::quiet());
    // Set before any button is clicked, so prompts raised from the dialogs are answered by the
    // fake instead of waiting for a user.
    window->set_prompts(prompts);
    window->resize(1400, 850);
    window->show();
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  // The combo's texts from top to bottom, so a comparison checks the order as well as the names.
  std::vector<QString> plan_entries() const {
    std::vector<QString> out;
    QComboBox* combo = window->menus().plan_combo();
    for (int i = 0; i < combo->count(); ++i) out.push_back(combo->itemText(i));
    return out;
  }
  // Shared with the window, which lets a test change the answers after handing the object over.
  std::shared_ptr<test::FakePrompts> prompts = std::make_shared<test::FakePrompts>();
  std::unique_ptr<MainWindow> window;
};

TEST_F(ToolDialogsPlansTest, ThePlanManagersChangesShowInThePlanCombo) {
  QPushButton* manage = window->menus().manage_btn();
  ASSERT_TRUE(manage->isEnabled());
  // Adding a plan raises two prompts: a text input for the name, and a dialog whose combo box is
  // set to the entry with data "VC3". The fake answers both without running them; accept() sets
  // the result that is returned.
  prompts->on_exec = [](QDialog& d) {
    if (auto* name = qobject_cast<QInputDialog*>(&d)) {
      name->setTextValue(QStringLiteral("Beta"));
      return int(QDialog::Accepted);
    }
    auto* chooser = d.findChild<BetterComboBox*>();
    chooser->setCurrentIndex(chooser->findData(QStringLiteral("VC3")));
    d.accept();
    return d.result();
  };
  ModalAnswerer<PlanManagerDialog> managers([](PlanManagerDialog& d) {
    QTest::mouseClick(d.add_button(), Qt::LeftButton);
    // The new plan comes after Alpha at row 1; moving it up turns Alpha, Beta into Beta, Alpha.
    d.plan_list()->setCurrentRow(1);
    QTest::mouseClick(d.up_button(), Qt::LeftButton);
    QTest::mouseClick(d.close_button(), Qt::LeftButton);
  });
  QTest::mouseClick(manage, Qt::LeftButton);
  ASSERT_EQ(managers.runs, 1);
  EXPECT_EQ(plan_entries(), (std::vector<QString>{"Single-Chart", "Beta", "Alpha"}));
  // Alpha went from index 1 to index 2 in the combo, so keeping the old index would have switched
  // the plan to Beta.
  EXPECT_EQ(window->menus().plan_combo()->currentText(), "Alpha") << "the active plan stays";
}

TEST_F(ToolDialogsPlansTest, AReplayPlanChosenInTheDialogBecomesTheActiveOne) {
  // The plan with id 2 is second in the record and also has the lower updated_at, so it is the one
  // expected at row 1.
  ASSERT_TRUE(store->set_kv(REPLY_PLANS_KEY, R"([{"id": 1, "name": "One", "updated_at": 2},
                                                 {"id": 2, "name": "Second plan", "updated_at": 1}])"));
  QPushButton* button = window->menus().reply_btn();
  ASSERT_TRUE(button->isEnabled());
  bool icons = false;
  {
    ModalAnswerer<ReplyPlanManagerDialog> dialogs([&](ReplyPlanManagerDialog& d) {
      icons = !d.icon_labels().front()->pixmap().isNull();
      d.table()->selectRow(1);
      QTest::mouseClick(d.select_button(), Qt::LeftButton);
    });
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_EQ(dialogs.runs, 1);
  }
  EXPECT_TRUE(icons) << "the window's theme reached the dialog";
  // The choice has to arrive in three places: the workspace's active id, the stored state, where
  // it is text, and the label.
  EXPECT_EQ(window->workspace().active_reply_plan_id(), 2);
  EXPECT_EQ(store->get_state("reply_plan_id"), "2");
  EXPECT_EQ(window->menus().reply_plan_label()->text(), "Second plan");

  // The active plan deleted in the dialog, which is then closed: none is active.
  prompts->answer_yes = true;
  // The reopened dialog must already have the active plan selected, since no row is picked before
  // Delete. It is left through Close, not Select, so the window has to notice the deletion without
  // being given a new choice.
  ModalAnswerer<ReplyPlanManagerDialog> deleting([](ReplyPlanManagerDialog& d) {
    EXPECT_EQ(d.selected_plan_id(), 2);
    QTest::mouseClick(d.delete_button(), Qt::LeftButton);
    QTest::mouseClick(d.close_button(), Qt::LeftButton);
  });
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_EQ(deleting.runs, 1);
  EXPECT_FALSE(window->workspace().active_reply_plan_id());
  EXPECT_EQ(window->menus().reply_plan_label()->text(), "");
}

}  // namespace tool_dialogs_test
}  // namespace vantrel
