/*
 * Drives the panel that edits a selected drawing's style. A fixture places it in a shown 1000 by
 * 300 parent and loads it through set_state, whose capabilities decide which controls appear and
 * which style key a colour reads. The tests then work the controls as a user would and watch the
 * panel's signals. Some signals come later, after a timer or a closed dialog, so the tests wait
 * for those in the event loop instead of checking at once.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLocale>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "charting/native/drawing_properties_inputs.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/template_combo_box.h"
#include "ui/widgets/color_swatch_button.h"

namespace vantrel::charting {
namespace drawing_properties_panel_test {

Json all_capabilities() {
  // color_key, secondary_color_key, and opacity_key where a test adds it, name the style field a
  // control works on; the rest are switches.
  return {{"color_key", "strokeColor"},
          {"secondary_color_key", "fillColor"},
          {"line_width", true},
          {"dash", true},
          {"opacity", true},
          {"extend_side", true},
          {"border_visibility", true},
          {"properties", true}};
}

// Each test gets its own parent and panel. parent_ owns the panel as its Qt child, so panel_ is a
// plain pointer that must not be deleted here.
class PanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_.resize(1000, 300);
    panel_ = new DrawingPropertiesPanel(&parent_);
    parent_.show();
    // The mouse and popup tests work on a window that is on screen, so a test stops here if the
    // parent is not exposed in time.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
  }
  // Every one of the panel's signals, counted together.
  int count_signals() {
    // The lambdas capture the address of emitted_, so they go on counting after this method
    // returns.
    int* n = &emitted_;
    // These signals take no arguments and so have one pointer type, which lets a single list hold
    // them; the others are connected one by one.
    for (auto sig :
         {&DrawingPropertiesPanel::template_save_requested, &DrawingPropertiesPanel::template_reset_requested,
          &DrawingPropertiesPanel::lock_requested, &DrawingPropertiesPanel::delete_requested,
          &DrawingPropertiesPanel::properties_requested})
      QObject::connect(panel_, sig, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::position_changed, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::template_selected, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::template_delete_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::color_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::secondary_color_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::width_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::dash_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::opacity_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::extend_requested, [n] { ++*n; });
    QObject::connect(panel_, &DrawingPropertiesPanel::border_visibility_requested, [n] { ++*n; });
    return emitted_;
  }
  void load(const Json& style, const Json& caps = all_capabilities(), bool locked = false) {
    // A fresh State each time, so nothing from an earlier load carries over in it. One template
    // with id 4 is listed and selected.
    DrawingPropertiesPanel::State s;
    s.kind = "trend";
    s.style = style;
    s.capabilities = caps;
    s.locked = locked;
    s.templates = Json::parse(R"([{"id": 4, "name": "Mine"}])");
    s.selected_template_id = 4;
    panel_->set_state(s);
  }

  QWidget parent_;
  DrawingPropertiesPanel* panel_ = nullptr;
  int emitted_ = 0;
};

TEST_F(PanelTest, SetStateEmitsNothing) {
  count_signals();
  load(Json::parse(R"({"strokeColor": "#ff0000", "lineWidth": 5, "dash": [6, 4], "opacity": 0.4,
                       "extendSide": "right", "showBorder": false})"));
  load(Json::parse(R"({"lineWidth": 1, "opacity": 0.9, "extendSide": "left"})"));
  // Runs queued events so that a signal posted for later would be counted as well.
  QCoreApplication::processEvents();
  EXPECT_EQ(emitted_, 0);
  EXPECT_EQ(panel_->width_combo()->currentText(), "1px");
  EXPECT_EQ(panel_->template_combo()->text(), "Mine");
  // The user's own edits do emit.
  panel_->width_combo()->setCurrentIndex(3);
  panel_->opacity_spin()->setValue(0.5);
  EXPECT_EQ(emitted_, 2);
}

// The width and style boxes are cut to their current text; their lists
// still show every entry whole.
TEST_F(PanelTest, DropDownListsAreAsWideAsTheirLongestEntry) {
  load(Json::parse(R"({"lineWidth": 1, "dash": [6, 4]})"));
  for (QComboBox* combo : {panel_->width_combo(), panel_->dash_combo()}) {
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    // The popup may take a moment to appear, and the row rectangles are measured once its list is
    // on screen.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->window()->isVisible(); }, 1000));
    const QFontMetrics fm(list->font());
    int longest = 0;
    for (int i = 0; i < combo->count(); ++i) {
      const QString text = combo->itemText(i);
      const int advance = fm.horizontalAdvance(text);
      longest = std::max(longest, advance);
      const QRect row = list->visualRect(combo->model()->index(i, 0));
      EXPECT_GE(row.width(), advance) << text.toStdString();
    }
    EXPECT_GE(list->viewport()->width(), longest) << combo->currentText().toStdString();
    EXPECT_GT(list->window()->width(), combo->width());
    combo->hidePopup();
  }
  const QStringList styles = [&] {
    QStringList out;
    for (int i = 0; i < panel_->dash_combo()->count(); ++i) out << panel_->dash_combo()->itemText(i);
    return out;
  }();
  EXPECT_TRUE(styles.contains("Medium Dash"));
  EXPECT_TRUE(styles.contains("Dash Dot Dot"));
}

TEST_F(PanelTest, LoadedValues) {
  // Fill opacity defaults to 0.18 and may be 0, while plain opacity defaults to 1.00 and is raised
  // from 0.01 to 0.05. A null fillOpacity falls back to opacity, but a stored 0 does not. Width 0
  // takes the default 2px and 12 is cut to 8px. The side is trimmed and matched without regard to
  // case; an unknown one becomes Edge.
  const struct {
    const char* name;
    const char* style;
    const char* opacity_key;
    const char* opacity_text;
    const char* width;
    const char* dash;
    const char* extend;
  } cases[] = {
      {"fill rules without values", "{}", "fillOpacity", "0.18 op", "2px", "Solid", "Edge"},
      {"fill opacity 0", R"({"fillOpacity": 0, "opacity": 0.7})", "fillOpacity", "0.00 op", "2px", "Solid",
       "Edge"},
      {"fill falls back to opacity", R"({"fillOpacity": null, "opacity": 0.7})", "fillOpacity", "0.70 op",
       "2px", "Solid", "Edge"},
      {"opacity floor", R"({"opacity": 0.01, "lineWidth": 12})", "opacity", "0.05 op", "8px", "Solid",
       "Edge"},
      {"width 0", R"({"lineWidth": 0, "dash": [7, 3, 1]})", "opacity", "1.00 op", "2px", "Dash", "Edge"},
      {"capital side", R"({"extendSide": " Both "})", "opacity", "1.00 op", "2px", "Solid", "Both"},
      {"unknown side", R"({"extendSide": "up"})", "opacity", "1.00 op", "2px", "Solid", "Edge"},
  };
  for (const auto& c : cases) {
    Json caps = all_capabilities();
    caps["opacity_key"] = c.opacity_key;
    load(Json::parse(c.style), caps);
    // The spin box writes its number as the user's locale does.
    EXPECT_EQ(panel_->opacity_spin()->text(),
              QString::fromUtf8(c.opacity_text).replace(QLatin1Char('.'), QLocale().decimalPoint()))
        << c.name;
    EXPECT_EQ(panel_->width_combo()->currentText(), c.width) << c.name;
    EXPECT_EQ(panel_->dash_combo()->currentText(), c.dash) << c.name;
    EXPECT_EQ(panel_->extend_combo()->currentText(), c.extend) << c.name;
  }
  // These follow from the last case, whose style sets neither width nor opacity.
  EXPECT_EQ(panel_->width_combo()->toolTip(), "2px");
  EXPECT_EQ(panel_->opacity_spin()->toolTip(), "1.00 opacity");
}

TEST_F(PanelTest, ColoursBorderAndLock) {
  Json caps = all_capabilities();
  caps["color_key"] = "bgColor";
  // The empty bgColor counts as missing, so the main swatch shows strokeColor, and the absent
  // fillColor falls back the same way. showBorder 0 reads as false.
  load(Json::parse(R"({"bgColor": "", "strokeColor": "#112233", "showBorder": 0})"), caps, true);
  EXPECT_EQ(panel_->primary_swatch()->colorName(), "#112233");
  EXPECT_EQ(panel_->primary_swatch()->text(), "BG");
  EXPECT_EQ(panel_->secondary_swatch()->colorName(), "#112233");
  EXPECT_FALSE(panel_->border_button()->isChecked());
  // Tooltips name what the next click will do, not the present state.
  EXPECT_EQ(panel_->border_button()->toolTip(), "Show border");
  EXPECT_TRUE(panel_->lock_button()->isChecked());
  EXPECT_EQ(panel_->lock_button()->toolTip(), "Unlock drawing");
  // With strokeColor absent the swatch goes on to textColor, and a missing showBorder means the
  // border is on.
  load(Json::parse(R"({"textColor": "#00ff00"})"));
  EXPECT_EQ(panel_->primary_swatch()->colorName(), "#00ff00");
  EXPECT_EQ(panel_->primary_swatch()->text(), "CL");
  EXPECT_TRUE(panel_->border_button()->isChecked());
}

TEST_F(PanelTest, CapabilitiesDecideWhatShows) {
  load(Json::object(), Json::object());
  // isHidden reads each widget's own flag, so the check does not depend on whether the panel
  // itself is visible.
  for (QWidget* w : std::initializer_list<QWidget*>{panel_->primary_swatch(), panel_->secondary_swatch(),
                                                    panel_->width_combo(), panel_->dash_combo(),
                                                    panel_->opacity_spin(), panel_->extend_combo(),
                                                    panel_->border_button(), panel_->properties_button()})
    EXPECT_TRUE(w->isHidden());
  for (QWidget* w :
       std::initializer_list<QWidget*>{panel_->template_combo(), panel_->lock_button(),
                                       panel_->delete_button(), panel_->left_grip(), panel_->right_grip()})
    EXPECT_FALSE(w->isHidden());
  // The template box shows unless its capability is explicitly false, the reverse of the switches
  // above.
  load(Json::object(), Json{{"template", false}});
  EXPECT_TRUE(panel_->template_combo()->isHidden());
}

TEST_F(PanelTest, BorderClicksAreDebounced) {
  load(Json::object());
  QSignalSpy border(panel_, &DrawingPropertiesPanel::border_visibility_requested);
  auto* timer = panel_->findChild<QTimer*>("drawingPropertiesBorderTimer");
  ASSERT_TRUE(timer);
  // The button and its tooltip change at once; the signal waits for the timer and carries the
  // final state, so three clicks give a single false.
  for (int i = 0; i < 3; ++i) panel_->border_button()->click();  // well within 60 ms
  EXPECT_EQ(panel_->border_button()->toolTip(), "Show border");
  ASSERT_TRUE(QTest::qWaitFor([&] { return border.count() == 1; }, 3000));
  EXPECT_EQ(border.first().first().toBool(), false);  // checked, unchecked, checked, unchecked
  EXPECT_FALSE(timer->isActive());
}

TEST_F(PanelTest, ChoicesEmitTheirData) {
  load(Json::object());
  QSignalSpy width(panel_, &DrawingPropertiesPanel::width_requested);
  QSignalSpy dash(panel_, &DrawingPropertiesPanel::dash_requested);
  QSignalSpy extend(panel_, &DrawingPropertiesPanel::extend_requested);
  QSignalSpy opacity(panel_, &DrawingPropertiesPanel::opacity_requested);
  // Index 4 stands for 5 px and extend index 3 for both. For opacity, three steps of 0.05 down
  // from the default 1.00 give 0.85.
  panel_->width_combo()->setCurrentIndex(4);
  panel_->dash_combo()->setCurrentIndex(1);
  panel_->extend_combo()->setCurrentIndex(3);
  panel_->opacity_spin()->stepBy(-3);
  EXPECT_EQ(width.first().first().toInt(), 5);
  EXPECT_FALSE(dash.first().first().toString().isEmpty());
  EXPECT_EQ(extend.first().first().toString(), "both");
  EXPECT_NEAR(opacity.first().first().toDouble(), 0.85, 1e-9);
}

TEST_F(PanelTest, AColourChosenInTheDialogIsEmittedAfterItCloses) {
  load(Json::parse(R"({"strokeColor": "#112233"})"));
  QSignalSpy colour(panel_, &DrawingPropertiesPanel::color_requested);
  // The click below blocks in the modal dialog's own event loop, so the timer that answers the
  // dialog must be running first.
  auto* poll = new QTimer(panel_);
  QString title;
  QObject::connect(poll, &QTimer::timeout, [poll, &title] {
    auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    // Stopped before accept, so that the timer does not fire again once the dialog has been
    // answered.
    poll->stop();
    title = dialog->windowTitle() + " " + dialog->currentColor().name();
    dialog->setCurrentColor(QColor(0xab, 0xcd, 0xef));
    dialog->accept();
  });
  poll->start(10);
  panel_->primary_swatch()->click();
  EXPECT_EQ(title, "Choose Color #112233");
  // The dialog has closed, yet the signal waits for the event loop to run.
  EXPECT_EQ(colour.count(), 0);
  ASSERT_TRUE(QTest::qWaitFor([&] { return colour.count() == 1; }, 3000));
  EXPECT_EQ(colour.first().first().toString(), "#abcdef");
  EXPECT_EQ(panel_->primary_swatch()->colorName(), "#abcdef");
}

TEST_F(PanelTest, AGripDragStaysInsideTheParent) {
  load(Json::object());
  panel_->show();
  panel_->move(100, 100);
  QSignalSpy moved(panel_, &DrawingPropertiesPanel::position_changed);
  // Events go to the panel itself, so the grip's centre is taken in panel coordinates.
  const QPoint grip = panel_->left_grip()->geometry().center();
  QTest::mousePress(panel_, Qt::LeftButton, {}, grip);
  EXPECT_EQ(panel_->cursor().shape(), Qt::ClosedHandCursor);
  QTest::mouseMove(panel_, grip + QPoint(30, 20));
  EXPECT_EQ(panel_->pos(), QPoint(130, 120));
  // Positions are relative to the panel, now at 130, 120, so the drag aims at x -270 and y 1020;
  // the panel stops at 0 and at the parent's height less its own.
  QTest::mouseMove(panel_, grip + QPoint(-400, 900));  // far outside the parent
  EXPECT_EQ(panel_->pos(), QPoint(0, 300 - panel_->height()));
  QTest::mouseRelease(panel_, Qt::LeftButton, {}, grip + QPoint(-400, 900));
  // At least one report for each of the two moves and the release.
  ASSERT_GE(moved.count(), 3);
  EXPECT_EQ(moved.last().at(0).toInt(), 0);
  EXPECT_EQ(moved.last().at(1).toInt(), 300 - panel_->height());

  // A press off the grips drags nothing.
  moved.clear();
  QTest::mousePress(panel_, Qt::LeftButton, {},
                    panel_->delete_button()->geometry().bottomRight() + QPoint(0, 2));
  QTest::mouseMove(panel_, QPoint(5, 5));
  QTest::mouseRelease(panel_, Qt::LeftButton, {}, QPoint(5, 5));
  EXPECT_EQ(moved.count(), 0);
}

TEST_F(PanelTest, CompactMode) {
  load(Json::object(), all_capabilities());
  panel_->show();
  const QSize wide = panel_->sizeHint();
  // set_compact_mode returns whether the mode changed; the panel starts wide, so asking for that
  // gives false.
  EXPECT_FALSE(panel_->set_compact_mode(false));
  EXPECT_TRUE(panel_->set_compact_mode(true));
  EXPECT_TRUE(panel_->is_compact_mode());
  // Compact mode takes the grip's width down to 0, and leaving it restores 10.
  EXPECT_EQ(panel_->left_grip()->width(), 0);
  EXPECT_FALSE(panel_->set_compact_mode(true));
  const QSize tall = panel_->sizeHint();
  EXPECT_GT(tall.height(), wide.height());
  EXPECT_LT(tall.width(), wide.width());
  EXPECT_TRUE(panel_->set_compact_mode(false));
  EXPECT_EQ(panel_->left_grip()->width(), 10);
}

TEST_F(PanelTest, ScreenshotsInBothThemesAndModes) {
  QMap<QString, QIcon> icons;
  for (const char* name : {"delete", "lock", "properties"}) {
    QPixmap p(13, 13);
    p.fill(QColor("#94a3b8"));
    icons.insert(name, QIcon(p));
  }
  // No control checked here goes by this name; set_icons has to put up with it.
  icons.insert("unknown", QIcon());
  panel_->set_icons(icons);
  EXPECT_EQ(panel_->delete_button()->iconSize(), QSize(13, 13));
  EXPECT_EQ(panel_->properties_button()->iconSize(), QSize(12, 12));
  load(Json::parse(R"({"strokeColor": "#38bdf8", "fillColor": "#22c55e", "lineWidth": 3, "dash": [6, 4],
                       "opacity": 0.8, "extendSide": "right"})"));
  panel_->show();
  const QString dir = QString(VANTREL_BINARY_DIR) + "/screenshots";
  QDir().mkpath(dir);
  for (const char* theme : {"dark", "light"}) {
    for (bool compact : {false, true}) {
      panel_->set_theme(theme);
      panel_->set_compact_mode(compact);
      // parent_ has no layout to resize the panel, so it is fitted to its new size hint by hand
      // before the grab.
      panel_->adjustSize();
      QCoreApplication::processEvents();
      const QImage image = panel_->grab().toImage();
      EXPECT_FALSE(image.isNull());
      EXPECT_TRUE(image.save(
          QString("%1/drawing_properties_panel_%2%3.png").arg(dir, theme, compact ? "_compact" : "")));
    }
  }
  EXPECT_EQ(panel_->theme(), "light");
}

}  // namespace drawing_properties_panel_test
}  // namespace vantrel::charting
