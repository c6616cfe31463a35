// The journal field editor through its widgets: ids kept through every
// edit, the delete question and the deleted set, the list rules applied on
// each edit, the field limit and the button and form states.
#include "ui/journal/journal_field_definitions_editor.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <stdexcept>

#include "core/journal_settings.h"
#include "support/shell_dialog_fakes.h"

namespace vantrel {
namespace journal_field_definitions_editor_test {

// The tests address these fields by row: setup is 0, score is 1, result is 2. The ids differ from
// the labels, so a test can tell whether an edit touched the one or the other.
Json three_fields() {
  return Json::array({
      {{"id", "setup"}, {"label", "Setup"}, {"type", "rich_text"}},
      {{"id", "score"}, {"label", "Score"}, {"type", "number"}},
      {{"id", "result"}, {"label", "Result"}, {"type", "option"}, {"options", {"Win", "Loss"}}},
  });
}

// A failed assertion returns from this helper alone, and the test goes on with whatever row is
// current.
void select_row(JournalFieldDefinitionsEditor& editor, int row) {
  editor.table()->selectRow(row);
  ASSERT_EQ(editor.table()->currentRow(), row);
}

// The type is looked up by its stored key, so the helper depends neither on the shown wording nor
// on the order of the list.
void choose_type(JournalFieldDefinitionsEditor& editor, const char* key) {
  const int index = editor.type_box()->findData(QString::fromLatin1(key));
  ASSERT_GE(index, 0) << key;
  editor.type_box()->setCurrentIndex(index);
}

// Key events are used because QLineEdit reports textEdited for typing but not for setText().
// Backspace on the selection clears the old name first, and the new one then arrives letter by
// letter.
void type_name(JournalFieldDefinitionsEditor& editor, const QString& text) {
  editor.name_edit()->selectAll();
  QTest::keyClick(editor.name_edit(), Qt::Key_Backspace);
  QTest::keyClicks(editor.name_edit(), text);
}

std::vector<std::string> ids_of(const Json& fields) {
  std::vector<std::string> ids;
  for (const Json& field : fields) ids.push_back(field["id"].get<std::string>());
  return ids;
}

TEST(JournalFieldDefinitionsEditor, RenameTypeChangeAndMoveKeepTheId) {
  // The null arguments are the check for saved data and the prompts. Neither is needed here, as no
  // field is deleted.
  JournalFieldDefinitionsEditor editor(three_fields(), nullptr, nullptr);
  select_row(editor, 1);
  type_name(editor, "Conviction");
  EXPECT_EQ(editor.table()->item(1, 0)->text(), "Conviction");
  // The id travels as user data on the name cell, so it stays with its row while the visible text
  // changes.
  EXPECT_EQ(editor.table()->item(1, 0)->data(Qt::UserRole).toString(), "score");

  // A switch to range takes the bounds the boxes hold; the range box shows.
  choose_type(editor, "range");
  EXPECT_FALSE(editor.range_panel()->isHidden());
  EXPECT_TRUE(editor.options_panel()->isHidden());
  EXPECT_EQ(editor.table()->item(1, 1)->text(), "Range");
  Json fields = editor.fields();
  EXPECT_EQ(fields[1],
            (Json{{"id", "score"}, {"label", "Conviction"}, {"type", "range"}, {"min", 0}, {"max", 10}}));

  // Row 1 goes up to row 0, and the selection goes with the field: the form still shows
  // "Conviction". From here on setup is row 1 and result stays row 2.
  QTest::mouseClick(editor.move_up_button(), Qt::LeftButton);
  EXPECT_EQ(ids_of(editor.fields()), (std::vector<std::string>{"score", "setup", "result"}));
  EXPECT_EQ(editor.table()->currentRow(), 0);
  EXPECT_EQ(editor.name_edit()->text(), "Conviction");

  // Option to checklist keeps the options; rich text to option gets the default one.
  select_row(editor, 2);
  choose_type(editor, "checklist");
  select_row(editor, 1);
  choose_type(editor, "option");
  fields = editor.fields();
  EXPECT_EQ(
      fields[2],
      (Json{{"id", "result"}, {"label", "Result"}, {"type", "checklist"}, {"options", {"Win", "Loss"}}}));
  EXPECT_EQ(fields[1],
            (Json{{"id", "setup"}, {"label", "Setup"}, {"type", "option"}, {"options", {"Option 1"}}}));
}

TEST(JournalFieldDefinitionsEditor, DeleteAsksOnlyForFieldsWithData) {
  test::FakePrompts prompts;
  std::vector<std::string> asked_about;
  // The callback answers in three ways: setup has data, score has none, and result throws.
  JournalFieldDefinitionsEditor editor(
      three_fields(),
      [&](const std::string& id) {
        asked_about.push_back(id);
        if (id == "result") throw std::runtime_error("entries unreadable");
        return id == "setup";
      },
      &prompts);

  // No row was selected by hand: the editor opens with its first field selected, so this click
  // concerns Setup. The question is answered with no, which leaves both the list and the deleted
  // set as they were.
  QTest::mouseClick(editor.delete_button(), Qt::LeftButton);
  ASSERT_EQ(prompts.count("question"), 1);
  EXPECT_EQ(prompts.asked[0].title, "Journal Settings");
  EXPECT_EQ(prompts.asked[0].text,
            "'Setup' has saved journal data. Delete the field and remove those values?");
  EXPECT_EQ(ids_of(editor.fields()), (std::vector<std::string>{"setup", "score", "result"}));
  EXPECT_TRUE(editor.deleted_field_ids().empty());

  prompts.answer_yes = true;
  QTest::mouseClick(editor.delete_button(), Qt::LeftButton);
  EXPECT_EQ(ids_of(editor.fields()), (std::vector<std::string>{"score", "result"}));
  EXPECT_EQ(editor.table()->currentRow(), 0);

  // A failing answer counts as no data; the last row's deletion selects the new last one.
  select_row(editor, 1);
  QTest::mouseClick(editor.delete_button(), Qt::LeftButton);
  // The count is still 2, both from Setup. The field whose check threw was deleted without a
  // question.
  EXPECT_EQ(prompts.count("question"), 2);
  EXPECT_EQ(editor.table()->currentRow(), 0);

  // Added and deleted in one opening, it still lands in the set.
  QTest::mouseClick(editor.add_button(), Qt::LeftButton);
  // Only score was left, so the added field is at index 1. Its id is generated and has to be read
  // before the deletion, as it cannot be known in advance.
  const std::string added = editor.fields()[1]["id"].get<std::string>();
  EXPECT_EQ(added.size(), 12U);
  editor.delete_selected_field();
  EXPECT_EQ(prompts.count("question"), 2);
  std::vector<std::string> deleted = editor.deleted_field_ids();
  // Both lists are sorted before the comparison, so the test does not depend on the order in which
  // the deleted ids come back.
  std::sort(deleted.begin(), deleted.end());
  std::vector<std::string> expected{"setup", "result", added};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(deleted, expected);
  EXPECT_EQ(ids_of(editor.fields()), (std::vector<std::string>{"score"}));
}

TEST(JournalFieldDefinitionsEditor, EditsGoThroughTheListRules) {
  JournalFieldDefinitionsEditor editor(three_fields(), nullptr, nullptr);
  select_row(editor, 2);
  editor.options_edit()->setFocus();
  editor.options_edit()->selectAll();
  QTest::keyClicks(editor.options_edit(), "Win, win");
  QTest::keyClick(editor.options_edit(), Qt::Key_Return);
  QTest::keyClicks(editor.options_edit(), " Loss ");
  // Commas and line breaks both part the options, blanks around them go, and "win" is dropped as a
  // repeat of "Win" in another letter case. Two plain strings in braces make a JSON array here,
  // not a key with its value.
  EXPECT_EQ(editor.fields()[2]["options"], (Json{"Win", "Loss"}));

  // An emptied name is named by its place.
  type_name(editor, "  ");
  // Row 2 is the third field, hence "Field 3". The table shows the replacement name, but the edit
  // keeps the typed blanks, so the text is not changed under the user's hands.
  EXPECT_EQ(editor.fields()[2]["label"], "Field 3");
  EXPECT_EQ(editor.table()->item(2, 0)->text(), "Field 3");
  EXPECT_EQ(editor.name_edit()->text(), "  ");

  struct Bounds {
    double min, max;
    Json stored_min, stored_max;
  };
  // Equal bounds get a maximum one higher (5 and 5 give 5 to 6), and reversed ones are swapped (10
  // and 0 give 0 to 10). Whole values are stored as integers, so 2.0 becomes 2 while 2.5 stays a
  // fraction.
  const Bounds cases[] = {{5, 5, 5, 6}, {10, 0, 0, 10}, {2.0, 2.5, 2, 2.5}, {-3.25, 7, -3.25, 7}};
  select_row(editor, 1);
  choose_type(editor, "range");
  for (const Bounds& c : cases) {
    editor.min_box()->setValue(c.min);
    editor.max_box()->setValue(c.max);
    const Json field = editor.fields()[1];
    EXPECT_EQ(field["min"], c.stored_min) << c.min << ".." << c.max;
    EXPECT_EQ(field["max"], c.stored_max) << c.min << ".." << c.max;
    // The boxes keep what was typed until the field is selected again.
    EXPECT_EQ(editor.min_box()->value(), c.min);
    EXPECT_EQ(editor.max_box()->value(), c.max);
    // JSON numbers compare equal across types, 2 and 2.0 alike, so the checks above cannot see the
    // difference and the integer type is tested separately.
    EXPECT_EQ(field["min"].is_number_integer(), c.stored_min.is_number_integer()) << c.min;
  }
}

TEST(JournalFieldDefinitionsEditor, AStoredRangeEndingAtZeroSurvivesAnUntouchedSave) {
  // A maximum of 0 must not be mistaken for an absent bound and replaced. Comparing with
  // normalize_journal_fields() shows that opening the editor changes nothing beyond the list
  // rules.
  const Json stored =
      Json::array({{{"id", "r"}, {"label", "Risk"}, {"type", "range"}, {"min", -10}, {"max", 0}}});
  JournalFieldDefinitionsEditor editor(stored, nullptr, nullptr);
  EXPECT_EQ(editor.min_box()->value(), -10.0);
  EXPECT_EQ(editor.max_box()->value(), 0.0);
  EXPECT_EQ(editor.fields(), normalize_journal_fields(stored));
}

TEST(JournalFieldDefinitionsEditor, ShowsAFieldPastTheLimitButHandsBackTheFirst64) {
  Json many = Json::array();
  // The fields carry nothing but an id, f0 to f63, which fills the list exactly to its limit.
  for (int i = 0; i < MAX_JOURNAL_FIELDS; ++i) many.push_back({{"id", "f" + std::to_string(i)}});
  JournalFieldDefinitionsEditor editor(many, nullptr, nullptr);
  QTest::mouseClick(editor.add_button(), Qt::LeftButton);
  EXPECT_EQ(editor.table()->rowCount(), MAX_JOURNAL_FIELDS + 1);
  EXPECT_EQ(editor.table()->currentRow(), MAX_JOURNAL_FIELDS);
  EXPECT_EQ(editor.table()->item(MAX_JOURNAL_FIELDS, 0)->text(), "New Field");
  // The default name comes selected, so the first typed letter replaces it.
  EXPECT_EQ(editor.name_edit()->selectedText(), "New Field");
  const Json fields = editor.fields();
  // The table holds 65 rows, but fields() cuts the list at 64, so the new field is the one left
  // out and f63 is last.
  ASSERT_EQ(fields.size(), static_cast<std::size_t>(MAX_JOURNAL_FIELDS));
  EXPECT_EQ(fields.back()["id"], "f63");
}

TEST(JournalFieldDefinitionsEditor, ButtonsFollowTheSelection) {
  JournalFieldDefinitionsEditor editor(three_fields(), nullptr, nullptr);
  struct Expect {
    int row;
    bool up, down;
  };
  for (const Expect& e : {Expect{0, false, true}, Expect{1, true, true}, Expect{2, true, false}}) {
    select_row(editor, e.row);
    EXPECT_TRUE(editor.rename_button()->isEnabled()) << e.row;
    EXPECT_TRUE(editor.delete_button()->isEnabled()) << e.row;
    EXPECT_EQ(editor.move_up_button()->isEnabled(), e.up) << e.row;
    EXPECT_EQ(editor.move_down_button()->isEnabled(), e.down) << e.row;
  }
  // Row 2 is still selected from the loop, so a move down has nowhere to go, nor has the move up
  // from row 0 below. Called directly, past the disabled buttons, both must leave list and
  // selection alone.
  editor.move_selected_field(1);
  select_row(editor, 0);
  editor.move_selected_field(-1);
  EXPECT_EQ(ids_of(editor.fields()), (std::vector<std::string>{"setup", "score", "result"}));
  EXPECT_EQ(editor.table()->currentRow(), 0);

  // Clearing the selection empties the form.
  editor.table()->clearSelection();
  // clearSelection() does not change the table's current cell, so the form has to follow the
  // selection and not the current row.
  EXPECT_FALSE(editor.rename_button()->isEnabled());
  EXPECT_FALSE(editor.name_edit()->isEnabled());
  EXPECT_FALSE(editor.empty_hint()->isHidden());
}

TEST(JournalFieldDefinitionsEditor, WithoutFieldsTheFormIsDisabledWithItsHint) {
  test::FakePrompts prompts;
  // A value that is not an array is treated as an empty list of fields.
  JournalFieldDefinitionsEditor editor(Json("not a list"), nullptr, &prompts);
  EXPECT_EQ(editor.table()->rowCount(), 0);
  EXPECT_FALSE(editor.empty_hint()->isHidden());
  EXPECT_EQ(editor.empty_hint()->text(), "Select a field or add a new one.");
  for (QWidget* control : std::initializer_list<QWidget*>{editor.name_edit(), editor.type_box(),
                                                          editor.rename_button(), editor.delete_button(),
                                                          editor.move_up_button(), editor.move_down_button()})
    EXPECT_FALSE(control->isEnabled());
  EXPECT_TRUE(editor.add_button()->isEnabled());
  EXPECT_TRUE(editor.range_panel()->isHidden());
  EXPECT_TRUE(editor.options_panel()->isHidden());
  // Disabled buttons pass on no click, so the two methods are called directly: without a selection
  // they do nothing and ask nothing, and fields() gives an empty array, not null.
  editor.delete_selected_field();
  editor.move_selected_field(1);
  EXPECT_EQ(editor.fields(), Json::array());
  EXPECT_TRUE(prompts.asked.empty());
}

}  // namespace journal_field_definitions_editor_test
}  // namespace vantrel
