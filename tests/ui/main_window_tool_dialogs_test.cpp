// The window's tool dialogs on a real window and store: the corner's
// money-management button opens the dialog over the window, and what the
// user saves there is what the window's sizing reads next.
#include "ui/main_window_tool_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/temp_store.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/main_window_money_management.h"

namespace vantrel {
namespace main_window_tool_dialogs_test {

class ToolDialogsTest : public test::TempStoreTest {};

TEST_F(ToolDialogsTest, CornerButtonOpensTheMoneyManagementDialogOverTheWindow) {
  MainWindow window(*store, MainWindowTestAccess::quiet());
  window.resize(1400, 850);
  window.show();
  ASSERT_NE(dynamic_cast<MainWindowToolDialogs*>(&window.dialogs_family()), nullptr);
  QToolButton* button = window.menus().mm_setting_btn();
  ASSERT_TRUE(button->isEnabled());

  // Each opening is a fresh dialog filled from the store.
  struct Opening {
    bool save;
    double fixed_value;
  };
  const Opening openings[] = {{true, 12.5}, {false, 99}, {true, 30}};
  double saved = 0;
  for (const Opening& o : openings) {
    bool seen = false;
    double shown = -1;
    QPoint offset(9999, 9999);
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<MoneyManagementDialog*>(QApplication::activeModalWidget());
      if (!dialog || seen) return;
      seen = true;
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
    EXPECT_LE(std::abs(offset.x()), 40);
    EXPECT_LE(std::abs(offset.y()), 60);
    if (o.save) saved = o.fixed_value;
    const Json record = Json::parse(store->get_state(MoneyManagementDialog::STATE_KEY, "{}"));
    EXPECT_EQ(record["risk"]["fixed"]["value"], saved);
    EXPECT_EQ(window.money_management()._money_management_state_payload()["risk_value"], saved);
  }
}

}  // namespace main_window_tool_dialogs_test
}  // namespace vantrel
