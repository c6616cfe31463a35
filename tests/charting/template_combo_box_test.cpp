/*
 * Drives a template picker and its popup list with simulated mouse and key events on a shown
 * window. populate turns JSON entries into rows after three fixed ones, a click or key in the
 * popup picks a row, and the picker answers with signals. Those signals can come later than the
 * event that causes them, so tests wait for them with eventually instead of checking at once.
 * Deleting also asks in a modal box, and its answer has to be arranged before the click that opens
 * it.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <functional>

#include "charting/native/template_combo_box.h"

namespace vantrel::charting {
namespace template_combo_box_test {

// Ids and names run on from first_id. Rows 0 to 2 are fixed, so with the default first_id entry i
// sits at row 3 + i with id 5 + i: row 4 is T6.
Json templates(int n, int first_id = 5) {
  Json out = Json::array();
  for (int i = 0; i < n; ++i)
    out.push_back({{"id", first_id + i}, {"name", "T" + std::to_string(first_id + i)}});
  return out;
}

QIcon delete_icon() {
  QPixmap pixmap(13, 13);
  pixmap.fill(Qt::red);
  return QIcon(pixmap);
}

// Answers the next modal question box with the given key once it shows,
// after checking what it asks.
void answer_next_question(int key, QString* asked = nullptr, Qt::TextFormat* format = nullptr) {
  // The timer has to run before the click, since a modal box can hold the caller in its own event
  // loop until it is answered. It outlives this function, so it lives on the heap and deletes
  // itself once it has found a box.
  auto* poll = new QTimer;
  QObject::connect(poll, &QTimer::timeout, [poll, key, asked, format] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    poll->stop();
    poll->deleteLater();
    // The texts are read before the key is sent, because the key closes the box and may destroy
    // it. The pointers have to stay valid until then.
    if (asked) *asked = box->windowTitle() + " | " + box->text();
    if (format) *format = box->textFormat();
    QTest::keyClick(box, Qt::Key(key));
  });
  poll->start(10);
}

// Shows a picker in a small window for each test. The window is the picker's parent and deletes
// it. Row points are in the coordinates of the list's viewport, so clicks go to rows_viewport()
// and not to the list.
class TemplateComboTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_.resize(300, 60);
    picker_ = new TemplateComboBox(&window_);
    picker_->setGeometry(10, 10, 120, 26);
    window_.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_));
  }
  TemplatePopup* popup() const { return picker_->popup(); }
  QWidget* rows_viewport() const { return popup()->list_view()->viewport(); }
  QPoint row_centre(int row) const {
    return popup()->list_view()->visualRect(popup()->model()->index(row, 0)).center();
  }
  QPoint icon_centre(int row) const {
    const QModelIndex index = popup()->model()->index(row, 0);
    return popup()
        ->delegate()
        ->delete_icon_rect_for_index(popup()->list_view()->visualRect(index), TEMPLATE_ROW_KIND_CUSTOM)
        .center();
  }
  void open() {
    QTest::mouseClick(picker_, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup()->isVisible(); }, 3000));
  }
  static bool eventually(const std::function<bool()>& condition) { return QTest::qWaitFor(condition, 3000); }

  QWidget window_;
  TemplateComboBox* picker_ = nullptr;
};

TEST_F(TemplateComboTest, RowsAndTheReadSurface) {
  // Ids 0 and -3 and the entry without an id are dropped, which leaves 3 rows after the 3 fixed
  // ones. The text "9" and the number 4.0 are read as whole ids, names are trimmed, and a blank
  // name becomes "Template 7".
  picker_->populate(
      Json::parse(R"([{"id": 0, "name": "zero"}, {"id": -3, "name": "neg"}, {"id": 7, "name": "  "},
                                    {"id": "9", "name": " Wide "}, {"name": "no id"}, {"id": 4.0, "name": "four"}])"),
      9);
  ASSERT_EQ(picker_->count(), 6);
  EXPECT_EQ(picker_->rows()[0], (TemplateRow{"Save as New Template", -101, "action_save"}));
  EXPECT_EQ(picker_->rows()[1], (TemplateRow{"Reset Default Template", -102, "action_reset"}));
  EXPECT_EQ(picker_->rows()[2], (TemplateRow{"Default Template", 0, "template_default"}));
  EXPECT_EQ(picker_->rows()[3], (TemplateRow{"Template 7", 7, "template_custom"}));
  EXPECT_EQ(picker_->rows()[4], (TemplateRow{"Wide", 9, "template_custom"}));
  EXPECT_EQ(picker_->rows()[5].id, 4);
  EXPECT_EQ(picker_->text(), "Wide");
  EXPECT_EQ(picker_->currentData(), 9);
  EXPECT_EQ(picker_->currentIndex(), 4);
  EXPECT_EQ(picker_->itemData(3).toLongLong(), 7);
  EXPECT_FALSE(picker_->itemData(6).isValid());
  // No value counts as id 0, the default template, at row 2.
  EXPECT_EQ(picker_->findData(QVariant()), 2);
  EXPECT_EQ(picker_->findData("7"), 3);
  EXPECT_EQ(picker_->findData("x"), -1);
  EXPECT_EQ(picker_->findData(42), -1);
  picker_->setCurrentIndex(0);  // an action row: nothing
  EXPECT_EQ(picker_->currentData(), 9);
  picker_->setCurrentIndex(3);
  EXPECT_EQ(picker_->text(), "Template 7");
  picker_->set_current_template_id(99);  // unknown: the default row's label
  EXPECT_EQ(picker_->text(), "Default Template");
  EXPECT_EQ(picker_->currentIndex(), -1);
}

TEST_F(TemplateComboTest, NamesShowAsPlainText) {
  picker_->populate(Json::parse(R"([{"id": 3, "name": "<b>x</b> & y"}])"), 3);
  const auto* label = picker_->findChild<QLabel*>("templateComboLabel");
  ASSERT_TRUE(label);
  EXPECT_EQ(label->text(), "<b>x</b> & y");
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  // Qt tooltips detect rich text by themselves, so the name is escaped here, unlike in the label
  // set to plain text.
  EXPECT_TRUE(picker_->toolTip().contains("&lt;b&gt;x&lt;/b&gt; &amp; y"));
  EXPECT_EQ(popup()->model()->item(3)->text(), "<b>x</b> & y");

  picker_->set_delete_icon(delete_icon());
  open();
  QString asked;
  Qt::TextFormat format = Qt::RichText;
  answer_next_question(Qt::Key_Escape, &asked, &format);
  QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, icon_centre(3));
  ASSERT_TRUE(eventually([&] { return !asked.isEmpty(); }));
  EXPECT_EQ(asked, "Delete Template | Delete '<b>x</b> & y'?");
  EXPECT_EQ(format, Qt::PlainText);
}

TEST_F(TemplateComboTest, PopupSizeAndPlace) {
  const struct {
    int templates;
    int height;
  } cases[] = {{0, 98}, {6, 260}, {20, 260}};
  for (const auto& c : cases) {
    picker_->populate(templates(c.templates));
    open();
    // The 3 fixed rows need 98 px. With 6 templates the list has 9 rows and already meets the
    // limit of 260, so 20 templates give the same height.
    EXPECT_EQ(popup()->height(), c.height) << c.templates;
    EXPECT_EQ(popup()->width(), 220);
    const QPoint below = picker_->mapToGlobal(QPoint(0, picker_->height())) + QPoint(0, 4);
    EXPECT_EQ(popup()->pos(), below) << c.templates;
    QTest::mouseClick(picker_, Qt::LeftButton);  // a second press closes it
    ASSERT_TRUE(eventually([&] { return !popup()->isVisible(); }));
  }
  // Near the screen's bottom it opens above the picker.
  const QRect area = window_.screen()->availableGeometry();
  window_.move(area.left() + 20, area.bottom() - 80);
  ASSERT_TRUE(eventually([&] { return window_.pos().y() > area.bottom() - 200; }));
  picker_->populate(templates(2));
  open();
  const int picker_top = picker_->mapToGlobal(QPoint(0, 0)).y();
  // QRect::bottom() is the last row inside, so + 1 gives the edge, which stays 4 px above the
  // picker.
  EXPECT_EQ(popup()->geometry().bottom() + 1, picker_top - 4);
  EXPECT_GE(popup()->y(), area.top());
}

TEST_F(TemplateComboTest, PressOnARowAndReleaseOnAnotherChoosesTheFirst) {
  picker_->populate(templates(3));
  QSignalSpy chosen(picker_, &TemplateComboBox::template_selected);
  open();
  // The press decides the row: row 3 is T5, and neither the move nor the release over row 5
  // changes that.
  QTest::mousePress(rows_viewport(), Qt::LeftButton, {}, row_centre(3));
  QTest::mouseMove(rows_viewport(), row_centre(5));
  EXPECT_EQ(popup()->list_view()->currentIndex().row(), 3);  // the highlight stays
  QTest::mouseRelease(rows_viewport(), Qt::LeftButton, {}, row_centre(5));
  EXPECT_FALSE(popup()->isVisible());
  EXPECT_EQ(chosen.count(), 0);  // after the event
  ASSERT_TRUE(eventually([&] { return chosen.count() == 1; }));
  EXPECT_EQ(chosen.first().first().toLongLong(), 5);
  EXPECT_EQ(picker_->text(), "T5");
}

TEST_F(TemplateComboTest, ActionRows) {
  picker_->populate(templates(2), 6);
  QSignalSpy save(picker_, &TemplateComboBox::save_requested);
  QString label_at_reset;
  // The label is read inside the slot, which shows that the default is already selected when the
  // signal is sent.
  QObject::connect(picker_, &TemplateComboBox::reset_requested, [&] { label_at_reset = picker_->text(); });
  open();
  QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, row_centre(0));
  ASSERT_TRUE(eventually([&] { return save.count() == 1; }));
  EXPECT_EQ(picker_->text(), "T6");
  picker_->on_activated(1);
  ASSERT_TRUE(eventually([&] { return !label_at_reset.isEmpty(); }));
  EXPECT_EQ(label_at_reset, "Default Template");
  EXPECT_EQ(picker_->currentData(), 0);
}

TEST_F(TemplateComboTest, Keys) {
  picker_->populate(templates(2));
  QSignalSpy chosen(picker_, &TemplateComboBox::template_selected);
  QSignalSpy save(picker_, &TemplateComboBox::save_requested);
  open();
  QTest::keyClick(popup()->list_view(), Qt::Key_Escape);
  EXPECT_FALSE(popup()->isVisible());
  open();
  QTest::keyClick(popup()->list_view(), Qt::Key_Down);  // from the default row to T5
  QTest::keyClick(popup()->list_view(), Qt::Key_Return);
  ASSERT_TRUE(eventually([&] { return chosen.count() == 1; }));
  EXPECT_EQ(chosen.first().first().toLongLong(), 5);
  EXPECT_EQ(save.count(), 0);
}

TEST_F(TemplateComboTest, DeleteIconAsksFirst) {
  picker_->populate(templates(3), 6);
  QSignalSpy deleted(picker_, &TemplateComboBox::delete_requested);
  QString label_at_delete;
  QObject::connect(picker_, &TemplateComboBox::delete_requested, [&] { label_at_delete = picker_->text(); });
  // No icon set: a click there chooses the row.
  QSignalSpy chosen(picker_, &TemplateComboBox::template_selected);
  open();
  EXPECT_TRUE(popup()
                  ->delegate()
                  ->delete_icon_rect_for_index(QRect(0, 0, 200, 30), TEMPLATE_ROW_KIND_CUSTOM)
                  .isEmpty());
  // x 190 lies at the right end of the row, where an icon would be; with none it is an ordinary
  // click on T6.
  QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, QPoint(190, row_centre(4).y()));
  ASSERT_TRUE(eventually([&] { return chosen.count() == 1; }));
  picker_->set_current_template_id(6);

  picker_->set_delete_icon(delete_icon());
  for (const char* kind :
       {TEMPLATE_ROW_KIND_DEFAULT, TEMPLATE_ROW_KIND_ACTION_SAVE, TEMPLATE_ROW_KIND_ACTION_RESET})
    EXPECT_TRUE(popup()->delegate()->delete_icon_rect_for_index(QRect(0, 0, 200, 30), kind).isEmpty())
        << kind;
  // QRect::right() is 199 for a width of 200, so the left edge is 199 - 13 - 8 = 178. The centre
  // row is 14 and half the icon is 6, so the top is 8.
  EXPECT_EQ(popup()->delegate()->delete_icon_rect_for_index(QRect(0, 0, 200, 30), TEMPLATE_ROW_KIND_CUSTOM),
            QRect(199 - 13 - 8, 14 - 6, 13, 13));

  // No and Escape: nothing.
  for (int key : {int(Qt::Key_N), int(Qt::Key_Escape)}) {
    open();
    QString asked;
    answer_next_question(key, &asked);
    QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, icon_centre(4));
    ASSERT_TRUE(eventually([&] { return !asked.isEmpty(); }));
    // One more event pass, so a signal sent late would be counted before the check for 0.
    QCoreApplication::processEvents();
    EXPECT_EQ(deleted.count(), 0) << key;
    EXPECT_EQ(picker_->text(), "T6");
  }

  // Yes on another template keeps the selection.
  open();
  answer_next_question(Qt::Key_Y);
  QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, icon_centre(5));
  ASSERT_TRUE(eventually([&] { return deleted.count() == 1; }));
  // takeFirst empties the spy, so the next wait for a count of 1 sees only the second delete.
  EXPECT_EQ(deleted.takeFirst().first().toLongLong(), 7);
  EXPECT_EQ(label_at_delete, "T6");

  // Yes on the selected one shows the default first.
  open();
  answer_next_question(Qt::Key_Y);
  QTest::mouseClick(rows_viewport(), Qt::LeftButton, {}, icon_centre(4));
  ASSERT_TRUE(eventually([&] { return deleted.count() == 1; }));
  EXPECT_EQ(deleted.first().first().toLongLong(), 6);
  EXPECT_EQ(label_at_delete, "Default Template");

  // A press on the icon released off it chooses the template instead.
  chosen.clear();
  open();
  QTest::mousePress(rows_viewport(), Qt::LeftButton, {}, icon_centre(5));
  // 60 px left of the row's centre is still on row 5 but off the icon at its right end.
  QTest::mouseRelease(rows_viewport(), Qt::LeftButton, {}, row_centre(5) - QPoint(60, 0));
  ASSERT_TRUE(eventually([&] { return chosen.count() == 1; }));
  EXPECT_EQ(chosen.first().first().toLongLong(), 7);
}

TEST_F(TemplateComboTest, PopulatingWhileOpenKeepsThePopupRow) {
  picker_->populate(templates(3), 5);
  open();
  QTest::keyClick(popup()->list_view(), Qt::Key_Down);  // T6
  // The popup keeps its highlight by id, T6, while the picker's own selection follows the id
  // passed in, 5.
  picker_->populate(templates(4), 5);
  EXPECT_EQ(popup()->current_row_id(), 6);
  EXPECT_EQ(picker_->text(), "T5");
  QTest::keyClick(popup()->list_view(), Qt::Key_Escape);
}

TEST_F(TemplateComboTest, Themes) {
  picker_->set_theme(" LIGHT ");
  EXPECT_EQ(picker_->theme(), "light");
  EXPECT_TRUE(picker_->styleSheet().contains("#ffffff"));
  EXPECT_TRUE(popup()->styleSheet().contains("#ffffff"));
  // An unknown name falls back to dark, even when light was in use.
  picker_->set_theme("sepia");
  EXPECT_EQ(picker_->theme(), "dark");
  EXPECT_TRUE(popup()->styleSheet().contains("#0f141b"));
}

}  // namespace template_combo_box_test
}  // namespace vantrel::charting
