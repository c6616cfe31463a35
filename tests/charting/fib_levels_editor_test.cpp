/*
 * Builds the level editor from JSON lists, works it through its buttons and colour chips, and
 * reads the outcome back with levels(). What comes back is what the rows hold, so numbers return
 * clamped and missing fields return as defaults. Row changes have to be complete when a click
 * returns, because the checks follow without a turn of the event loop. The colour dialog is modal
 * and is therefore answered from a timer that runs while the click is still in progress.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QColorDialog>
#include <QDoubleSpinBox>
#include <QLocale>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "charting/native/fib_levels_editor.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel::charting {
namespace fib_levels_editor_test {

std::vector<double> values(const Json& levels) {
  std::vector<double> out;
  for (const Json& l : levels) out.push_back(l["value"].get<double>());
  return out;
}

std::vector<bool> separators(const FibLevelsEditor& editor) {
  std::vector<bool> out;
  for (const FibLevelRow* row : editor.rows()) out.push_back(row->separator_visible());
  return out;
}

TEST(FibLevelsEditorTest, SixDefaultsInGold) {
  // At construction both null and an empty list mean the six defaults. Passing an empty list to
  // set_levels later empties the editor instead.
  for (const Json& given : {Json(), Json::array()}) {
    FibLevelsEditor editor(given);
    const Json levels = editor.levels();
    EXPECT_EQ(values(levels), (std::vector<double>{0, 0.236, 0.382, 0.5, 0.618, 1}));
    for (const Json& l : levels) {
      EXPECT_EQ(l["color"], "#d4af37");
      EXPECT_EQ(l["visible"], true);
    }
  }
  FibLevelsEditor editor;
  FibLevelRow* row = editor.rows().front();
  // The editor is not shown in this test, so the sizes must already be set on the widgets and
  // cannot come from a layout made for display.
  EXPECT_EQ(row->visibility_switch()->size(), QSize(row->visibility_switch()->sizeHint()));
  EXPECT_EQ(row->value_box()->size(), QSize(80, 24));
  EXPECT_EQ(row->color_chip()->size(), QSize(46, 24));
  EXPECT_EQ(row->remove_button()->text(), "-");
}

TEST(FibLevelsEditorTest, AddingALevel) {
  FibLevelsEditor editor;
  editor.set_levels(Json::parse(R"([{"value": 0.5}, {"value": 0.618}])"));
  editor.add_button()->click();
  // A new level is the last value plus 0.1: 0.618 gives 0.718.
  EXPECT_EQ(values(editor.levels()), (std::vector<double>{0.5, 0.618, 0.718}));
  EXPECT_EQ(editor.levels().back()["visible"], true);
  EXPECT_EQ(editor.levels().back()["color"], "#d4af37");

  editor.set_levels(Json::array());
  EXPECT_TRUE(editor.rows().isEmpty());
  EXPECT_EQ(editor.levels(), Json::array());
  // With no last row to step from, the new level starts at 1.272.
  editor.add_level();
  EXPECT_EQ(values(editor.levels()), (std::vector<double>{1.272}));

  // 10 plus 0.1 would pass the upper limit, so the new row stops at 10 as well; equal levels are
  // allowed to stand side by side.
  editor.set_levels(Json::parse(R"([{"value": 10}])"));
  editor.add_level();
  EXPECT_EQ(values(editor.levels()), (std::vector<double>{10, 10}));  // not sorted, clamped
}

TEST(FibLevelsEditorTest, ValuesAndColoursAsShownAndReadBack) {
  FibLevelsEditor editor;
  // 12 is cut to 10, text that is no number reads as 0, a negative value is kept, and an empty
  // object gets value 0, the gold colour and visible. The colour parts 10, 20 and 30 are 0a, 14
  // and 1e in hex.
  editor.set_levels(Json::parse(R"j([{"value": 12}, {"value": "abc", "visible": false},
                                    {"value": -0.5, "color": "rgba(10, 20, 30, 0.5)"
}, {}])j"));
  const Json levels = editor.levels();
  ASSERT_EQ(levels.size(), 4u);
  // The box shows the number as the user's locale writes it.
  EXPECT_EQ(editor.rows()[0]->value_box()->text(), QLocale().toString(10.0, 'f', 4));
  EXPECT_EQ(values(levels), (std::vector<double>{10, 0, -0.5, 0}));
  EXPECT_EQ(levels[1]["visible"], false);
  EXPECT_EQ(levels[2]["color"], "#0a141e");  // the alpha dropped
  EXPECT_EQ(levels[3]["color"], "#d4af37");
  EXPECT_EQ(levels[3]["visible"], true);
}

TEST(FibLevelsEditorTest, OnlyTheLastRowHidesItsSeparator) {
  FibLevelsEditor editor;
  // A separator stands between two rows, so removing the last row must hide the one on its
  // predecessor, and adding a row must bring it back.
  EXPECT_EQ(separators(editor), (std::vector<bool>{true, true, true, true, true, false}));
  editor.rows()[2]->remove_button()->click();  // from the middle
  EXPECT_EQ(separators(editor), (std::vector<bool>{true, true, true, true, false}));
  editor.rows().back()->remove_button()->click();  // the last
  EXPECT_EQ(separators(editor), (std::vector<bool>{true, true, true, false}));
  // 0.382 went from the middle and 1 from the end.
  EXPECT_EQ(values(editor.levels()), (std::vector<double>{0, 0.236, 0.5, 0.618}));
  editor.add_level();
  EXPECT_EQ(separators(editor), (std::vector<bool>{true, true, true, true, false}));
  while (!editor.rows().isEmpty()) editor.rows().front()->remove_button()->click();
  EXPECT_EQ(editor.levels(), Json::array());
  QCoreApplication::processEvents();  // the removed rows go
}

TEST(FibLevelsEditorTest, ColourDialog) {
  FibLevelsEditor editor;
  editor.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
  FibColorChip* chip = editor.rows()[1]->color_chip();
  // Rejecting comes first, while the row still has its default gold to fall back to.
  for (bool accept : {false, true}) {
    auto* poll = new QTimer(&editor);
    QString seen;
    // The click below does not return until the dialog closes, so this handler has to be in place
    // before it and runs inside the dialog's own event loop. That also keeps the captured local
    // seen alive for as long as the timer ticks.
    QObject::connect(poll, &QTimer::timeout, [poll, accept, &seen] {
      auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
      // The first ticks may come before the dialog is up; the timer then tries again.
      if (!dialog) return;
      poll->stop();
      seen = dialog->windowTitle();
      EXPECT_FALSE(dialog->testOption(QColorDialog::ShowAlphaChannel));
      // The colour is set in both passes, so that rejecting has a choice to discard.
      dialog->setCurrentColor(QColor(0x12, 0x34, 0x56));
      if (accept) {
        dialog->accept();
      } else {
        dialog->reject();
      }
    });
    poll->start(10);
    chip->click();
    EXPECT_EQ(seen, "Choose Level Color");
    EXPECT_EQ(editor.levels()[1]["color"], accept ? "#123456" : "#d4af37") << accept;
  }
}

}  // namespace fib_levels_editor_test
}  // namespace vantrel::charting
