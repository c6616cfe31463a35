// The theme showcase: its controls and their roles, the chart-tool icon by
// the application's theme mode, and Close hiding the dialog.
#include "ui/dialogs/theme_showcase_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>

#include <map>
#include <optional>

#include "core/runtime_assets.h"
#include "support/temp_home.h"
#include "ui/widgets/color_swatch_button.h"

namespace vantrel {
namespace theme_showcase_dialog_test {

// The application's theme for one case, put back afterwards.
class ScopedAppTheme {
 public:
  // The old value is read before the new one is written. If no theme was set, before_ is an
  // invalid QVariant, and writing that back in the destructor removes the dynamic property again.
  explicit ScopedAppTheme(const QVariant& theme) : before_(qApp->property("theme")) {
    qApp->setProperty("theme", theme);
  }
  ~ScopedAppTheme() { qApp->setProperty("theme", before_); }

 private:
  QVariant before_;
};

// Both sides of a comparison are drawn at the same fixed size, so icons from different QIcon
// objects can be compared by their pixels.
QImage showcase_icon_image(const QIcon& icon) {
  return icon.pixmap(QSize(20, 20)).toImage();
}

TEST(ThemeShowcaseDialogTest, ControlsCarryTheirRolesAndTexts) {
  ThemeShowcaseDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Theme Showcase");
  EXPECT_FALSE(dialog.isModal());
  EXPECT_EQ(dialog.size(), QSize(720, 520));

  std::map<QString, QWidget*> by_role;
  for (QWidget* w : dialog.findChildren<QWidget*>()) {
    const QString role = w->property("role").toString();
    // A role used twice would leave a single entry here, so the count below is of distinct roles,
    // not of widgets.
    if (!role.isEmpty()) by_role[role] = w;
  }
  // Counted before the lookups because operator[] would insert a null widget for a missing role,
  // and the lines below dereference what they get.
  ASSERT_EQ(by_role.size(), 5u);
  EXPECT_EQ(qobject_cast<QLabel*>(by_role["dialogTitle"])->text(), "Theme Showcase");
  EXPECT_EQ(qobject_cast<QPushButton*>(by_role["danger"])->text(), "Danger QPushButton");
  EXPECT_EQ(qobject_cast<QToolButton*>(by_role["panelTool"])->text(), "Tool");
  auto* toggle = qobject_cast<QToolButton*>(by_role["textToggle"]);
  EXPECT_EQ(toggle->text(), "S");
  EXPECT_TRUE(toggle->isCheckable() && toggle->isChecked());
  EXPECT_EQ(toggle->size(), QSize(26, 22));
  EXPECT_EQ(by_role["chartTool"], dialog.chart_tool_button());
  EXPECT_EQ(dialog.chart_tool_button()->property("iconName").toString(), "reload");
  EXPECT_EQ(dialog.chart_tool_button()->size(), QSize(28, 28));
  EXPECT_TRUE(dialog.chart_tool_button()->text().isEmpty());

  QStringList pushes;
  for (QPushButton* b : dialog.findChildren<QPushButton*>()) {
    // A colour swatch found among the push buttons is skipped and checked on its own further down.
    // The suffix folds the enabled state into the text, so one list comparison covers number,
    // order, text and state.
    if (!qobject_cast<ColorSwatchButton*>(b)) pushes << b->text() + (b->isEnabled() ? "" : " (off)");
  }
  EXPECT_EQ(pushes, (QStringList{"Default QPushButton", "Disabled QPushButton (off)", "Danger QPushButton",
                                 "Close"}));
  auto* edit = dialog.findChild<QLineEdit*>();
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->placeholderText(), QString::fromUtf8("QLineEdit placeholder\u2026"));
  auto* combo = dialog.findChild<QComboBox*>();
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(2), "Three");
  auto* swatch = dialog.findChild<ColorSwatchButton*>();
  ASSERT_NE(swatch, nullptr);
  EXPECT_EQ(swatch->colorName(), "#22c55e");
  EXPECT_TRUE(swatch->isEnabled());

  QTableWidget* table = dialog.table();
  // The size is asserted first because item() returns null outside the table. Texts count from
  // one: item(2, 1) is the third row and second column, "R3C2".
  ASSERT_EQ(table->rowCount(), 4);
  ASSERT_EQ(table->columnCount(), 3);
  EXPECT_EQ(table->horizontalHeaderItem(1)->text(), "Col B");
  EXPECT_EQ(table->item(0, 0)->text(), "R1C1");
  EXPECT_EQ(table->item(3, 2)->text(), "R4C3");
  EXPECT_EQ(table->item(2, 1)->text(), "R3C2");
  EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(0), QHeaderView::Stretch);
  EXPECT_FALSE(table->alternatingRowColors());
  EXPECT_EQ(table->selectionBehavior(), QAbstractItemView::SelectRows);
}

class ShowcaseIconTest : public test::TempHomeTest {};

TEST_F(ShowcaseIconTest, ChartToolIconFollowsTheThemeMode) {
  const std::optional<QString> gold = resolve_icon_asset({QStringLiteral("reload_gold.svg")});
  const std::optional<QString> plain = resolve_icon_asset({QStringLiteral("reload.svg")});
  // Both files must resolve, since the optionals are dereferenced next.
  ASSERT_TRUE(gold && plain);
  const QImage gold_image = showcase_icon_image(QIcon(*gold));
  const QImage plain_image = showcase_icon_image(QIcon(*plain));
  // If the two drawings were equal, the comparisons in the loop could not tell which icon the
  // dialog chose.
  ASSERT_NE(gold_image, plain_image);
  struct Case {
    QVariant theme;
    bool light;
  };
  // Anything that is not light gives the gold icon, including an unset property and an empty
  // string. The last case shows that blanks and letter case do not matter: " Light " counts as
  // light.
  const Case cases[] = {{QVariant(), false},
                        {QString(), false},
                        {QStringLiteral("dark"), false},
                        {QStringLiteral("light"), true},
                        {QStringLiteral(" Light "), true}};
  for (const Case& c : cases) {
    // Set before the dialog is built, because the icon is read without any refresh. The dialog is
    // destroyed first, then the theme is put back for the next case.
    ScopedAppTheme theme(c.theme);
    ThemeShowcaseDialog dialog;
    EXPECT_EQ(showcase_icon_image(dialog.chart_tool_button()->icon()), c.light ? plain_image : gold_image)
        << c.theme.toString().toStdString();
  }
  ThemeShowcaseDialog dialog;
  // The mode is passed in here and the application's property is left alone, so the plain icon
  // must come from the argument.
  dialog.refresh_icons(QStringLiteral("light"));
  EXPECT_EQ(showcase_icon_image(dialog.chart_tool_button()->icon()), plain_image);
}

TEST(ThemeShowcaseDialogTest, CloseHidesTheDialogItsParentKeeps) {
  QWidget parent;
  // The parent on the stack owns the dialog and deletes it at the end of the test. The QPointer
  // would turn null if Close deleted it earlier.
  QPointer<ThemeShowcaseDialog> dialog = new ThemeShowcaseDialog(&parent);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  QTest::mouseClick(dialog->close_button(), Qt::LeftButton);
  EXPECT_FALSE(dialog->isVisible());
  // Events posted by the click get their turn before the pointer is checked.
  QCoreApplication::processEvents();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_EQ(dialog->parent(), &parent);
  dialog->show();
  EXPECT_TRUE(dialog->isVisible());
}

}  // namespace theme_showcase_dialog_test
}  // namespace vantrel
