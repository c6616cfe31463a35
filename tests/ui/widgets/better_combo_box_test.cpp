#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include "core/clock.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {

class BetterComboBoxTest {
 public:
  static QLineEdit* filtered(const BetterComboBox& combo) { return combo.filtered_line_edit_; }
  static void request(BetterComboBox& combo) { combo._request_show_popup(); }
};

namespace better_combo_box_test {

class CountingCombo : public BetterComboBox {
 public:
  void showPopup() override {
    ++opened;
    BetterComboBox::showPopup();
  }
  int opened = 0;
};

struct ComboFixture : ::testing::Test {
  void SetUp() override {
    combo.set_clock(&clock);
    combo.addItems({QStringLiteral("EURUSD"), QStringLiteral("XAUUSD"), QStringLiteral("GBPUSD")});
    combo.setEditable(true);
    combo.resize(160, 28);
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
  }
  void TearDown() override { qApp->setProperty("theme", QVariant()); }

  bool popup_visible() const { return combo.view()->window()->isVisible(); }

  ManualClock clock;
  CountingCombo combo;
};

TEST_F(ComboFixture, TwoClicksCloseTogetherOpenThePopupOnce) {
  QTest::mouseClick(&combo, Qt::LeftButton);
  EXPECT_EQ(combo.opened, 1);
  EXPECT_TRUE(popup_visible());
  combo.hidePopup();

  clock.advance_ms(100);
  QTest::mouseClick(&combo, Qt::LeftButton);
  EXPECT_EQ(combo.opened, 1);
  EXPECT_FALSE(popup_visible());

  clock.advance_ms(100);
  QTest::mouseClick(combo.lineEdit(), Qt::LeftButton);
  EXPECT_EQ(combo.opened, 2);
  EXPECT_TRUE(popup_visible());

  // Open already: a click on the line edit does not open it again.
  clock.advance_ms(1000);
  BetterComboBoxTest::request(combo);
  EXPECT_EQ(combo.opened, 2);
  combo.hidePopup();
}

TEST_F(ComboFixture, TheLineEditTakesNoTyping) {
  QLineEdit* edit = combo.lineEdit();
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isReadOnly());
  EXPECT_EQ(edit->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(BetterComboBoxTest::filtered(combo), edit);
  const QString before = edit->text();
  QTest::keyClicks(edit, QStringLiteral("abc"));
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClick(edit, Qt::Key_Delete);
  EXPECT_EQ(edit->text(), before);
  EXPECT_EQ(combo.currentIndex(), 0);

  combo.setEditable(false);
  EXPECT_EQ(BetterComboBoxTest::filtered(combo), nullptr);
  combo.setEditable(true);
  EXPECT_EQ(BetterComboBoxTest::filtered(combo), combo.lineEdit());
}

// Input as the window system delivers it: a release after a press that
// opened the popup goes to the popup, not to the combo.
TEST_F(ComboFixture, AClickOpensTheListAndAClickOnAnItemPicksIt) {
  QWindow* window = combo.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint centre = combo.mapTo(combo.window(), combo.rect().center());
  QTest::mouseMove(window, centre);
  QTest::mousePress(window, Qt::LeftButton, {}, centre);
  QTest::mouseRelease(window, Qt::LeftButton, {}, centre);
  ASSERT_TRUE(QTest::qWaitFor([&] { return popup_visible(); }, 1000));
  QTest::qWait(50);
  EXPECT_TRUE(popup_visible()) << "the release of the opening click closed the list";
  EXPECT_EQ(combo.currentIndex(), 0);

  QAbstractItemView* list = combo.view();
  QWindow* popup = list->window()->windowHandle();
  ASSERT_NE(popup, nullptr);
  const QPoint item =
      list->viewport()->mapTo(list->window(), list->visualRect(combo.model()->index(2, 0)).center());
  QTest::mouseMove(popup, item);
  QTest::mousePress(popup, Qt::LeftButton, {}, item);
  QTest::mouseRelease(popup, Qt::LeftButton, {}, item);
  EXPECT_TRUE(QTest::qWaitFor([&] { return !popup_visible(); }, 1000));
  EXPECT_EQ(combo.currentIndex(), 2);
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("GBPUSD"));
}

TEST_F(ComboFixture, ArrowKeysMoveTheSelection) {
  combo.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&combo));
  combo.setFocus(Qt::MouseFocusReason);
  QWindow* window = combo.window()->windowHandle();
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(combo.currentIndex(), 1);
  QTest::keyClick(window, Qt::Key_Down);
  EXPECT_EQ(combo.currentIndex(), 2);
  QTest::keyClick(window, Qt::Key_Up);
  EXPECT_EQ(combo.currentIndex(), 1);
  // Keys that reach the line edit itself move it the same way, and type nothing.
  QTest::keyClick(combo.lineEdit(), Qt::Key_Down);
  EXPECT_EQ(combo.currentIndex(), 2);
  QTest::keyClicks(combo.lineEdit(), QStringLiteral("x"));
  EXPECT_EQ(combo.lineEdit()->text(), QStringLiteral("GBPUSD"));
  EXPECT_FALSE(popup_visible());
}

TEST_F(ComboFixture, ThePopupListFollowsTheTheme) {
  qApp->setProperty("theme", QStringLiteral(" Light"));
  combo.showPopup();
  EXPECT_TRUE(combo.view()->styleSheet().contains(QStringLiteral("background-color: #ffffff")));
  EXPECT_TRUE(combo.view()->styleSheet().contains(QStringLiteral("color: #111827")));
  combo.hidePopup();
  qApp->setProperty("theme", QVariant());
  combo.showPopup();
  EXPECT_TRUE(combo.view()->styleSheet().contains(QStringLiteral("background-color: #000000")));
  EXPECT_TRUE(combo.view()->styleSheet().contains(QStringLiteral("color: #FFD54A")));
  EXPECT_TRUE(combo.view()->styleSheet().contains(QStringLiteral("border: 1px solid #87CEEB")));
  combo.hidePopup();
}

TEST(ComboPopupPosition, GoesBelowOnlyWithRoom) {
  const QRect screen(0, 0, 1920, 1080);  // bottom row 1079, right column 1919
  const QSize popup(200, 300);
  struct Case {
    QPoint anchor;
    int top;
    std::optional<QPoint> expected;
  };
  const Case cases[] = {
      // 100 px below, 600 above: stays where Qt put it.
      {{100, 979}, 600, std::nullopt},
      // 250 px below: at least 220, so below, pushed up to the bottom edge.
      {{100, 829}, 800, QPoint(100, 779)},
      // Plenty of room: right under the combo.
      {{100, 200}, 172, QPoint(100, 200)},
      // Near the right edge: moved left to end at the available right edge.
      {{1800, 200}, 172, QPoint(1719, 200)},
      // Past the left edge: kept inside.
      {{-50, 200}, 172, QPoint(0, 200)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(combo_popup_position(c.anchor, c.top, screen, popup), c.expected)
        << c.anchor.x() << "," << c.anchor.y();
  }
  // A small popup goes below when it fits, even with more room above.
  EXPECT_EQ(combo_popup_position({10, 979}, 900, screen, QSize(100, 90)), QPoint(10, 979));
}

}  // namespace better_combo_box_test
}  // namespace vantrel
