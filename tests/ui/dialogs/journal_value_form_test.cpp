// The journal value form through its controls: stored values shown and
// read back under the journal's value rules, the range coupling, the
// formatting buttons, oversized documents, and the wheel scroll area
// taking the wheel from the boxes only while the form can scroll.
#include "ui/journal/journal_value_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/journal_settings.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace journal_value_form_test {

// Builds a JournalValueForm from a JSON array of field definitions and an object of stored values,
// works its widgets through the pointers held by the cards, and compares what values() gives back.
// The seven definitions here cover one field of each type they name and serve the tests on stored
// values, formatting and oversized documents; the other tests define smaller sets. The cards point
// at widgets of their form, so a card is used only while its form lives. The wheel tests put a
// form of twelve number fields inside a scroll area and send it wheel events directly.
Json seven_fields() {
  return Json::array({
      {{"id", "notes"}, {"label", "Notes"}, {"type", "rich_text"}},
      {{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}},
      {{"id", "score"}, {"label", "Score"}, {"type", "number"}},
      {{"id", "plan"}, {"label", "Followed plan"}, {"type", "boolean"}},
      {{"id", "grade"}, {"label", "Grade"}, {"type", "range"}, {"min", 0}, {"max", 10}},
      {{"id", "result"}, {"label", "Result"}, {"type", "option"}, {"options", {"Win", "Loss"}}},
      {{"id", "checks"}, {"label", ""}, {"type", "checklist"}, {"options", {"Win", "Loss", "News"}}},
  });
}

// Searches below the card's frame by object name. A missing label gives an empty string, so the
// caller's comparison fails instead of the test crashing on a null pointer.
QString header_text(const JournalValueCard& card, const char* object_name) {
  const auto* label = card.frame->findChild<QLabel*>(QString::fromLatin1(object_name));
  return label ? label->text() : QString();
}

TEST(JournalValueForm, WithoutFieldsShowsItsNoteAndReadsNothing) {
  JournalValueForm form(Json::array(), Json{{"gone", "x"}});
  const auto* note = form.findChild<QLabel*>("journalEmpty");
  ASSERT_NE(note, nullptr);
  EXPECT_EQ(note->text(), "No journal fields are defined.");
  EXPECT_TRUE(form.cards().empty());
  // An empty object is expected, not a null Json; the two do not compare equal.
  EXPECT_EQ(form.values(), Json::object());

  // A field without an id gets no card; a value without a field is dropped.
  JournalValueForm blank(
      Json::array({{{"id", "  "}, {"label", "Nameless"}}, {{"id", "keep"}, {"type", "line"}}}),
      Json{{"gone", "x"}, {"keep", " kept "}});
  // The id made of blanks counts as no id, which leaves one card. The assertion must stop the test
  // here, since the next line indexes the list.
  ASSERT_EQ(blank.cards().size(), 1U);
  // The field has no label, so its header falls back to the id.
  EXPECT_EQ(header_text(blank.cards()[0], "journalFieldLabel"), "keep");
  // The extra parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(blank.values(), (Json{{"keep", "kept"}}));
}

TEST(JournalValueForm, ShowsStoredValuesNormalisedAndReadsThemBack) {
  // Nearly every value needs a conversion or a fallback: a number and a switch stored as text, 15
  // above the maximum of 10, an option that is not offered, "win" in the wrong case, and a key
  // without a field.
  const Json stored = {{"notes", "plain words"},
                       {"setup", " breakout "},
                       {"score", "2.5"},
                       {"plan", "yes"},
                       {"grade", 15},
                       {"result", "Gone"},
                       {"checks", {"win", "Loss", "News"}},
                       {"unknown", 1}};
  JournalValueForm form(seven_fields(), stored);
  ASSERT_EQ(form.cards().size(), 7U);
  const JournalValueCard& grade = *form.card("grade");
  EXPECT_EQ(grade.number->value(), 10.0);
  // The slider runs in thousandths of the range, so 15 clamped to 10 on 0..10 puts it at 1000.
  EXPECT_EQ(grade.slider->value(), 1000);
  EXPECT_EQ(form.card("plan")->toggle_label->text(), "On");
  EXPECT_EQ(form.card("plan")->toggle->scale(), 0.75);
  EXPECT_FALSE(form.card("plan")->toggle->show_icons());
  // "Gone" is not among the options, so the first one is selected.
  EXPECT_EQ(form.card("result")->option->currentText(), "Win");
  const std::vector<QCheckBox*>& checks = form.card("checks")->checks;
  ASSERT_EQ(checks.size(), 3U);
  // Checklist entries match by exact case: "win" does not tick "Win".
  EXPECT_FALSE(checks[0]->isChecked());
  EXPECT_TRUE(checks[1]->isChecked());
  EXPECT_EQ(form.card("notes")->rich->toPlainText(), "plain words");
  EXPECT_EQ(header_text(*form.card("checks"), "journalFieldLabel"), "checks");
  EXPECT_EQ(header_text(*form.card("setup"), "journalTypeBadge"), "Single Line Text");

  const Json values = form.values();
  EXPECT_EQ(values.size(), 7U);
  const std::string notes = values["notes"].get<std::string>();
  // Rich text is read back as HTML, even though it was stored as plain words.
  EXPECT_EQ(notes.front(), '<');
  EXPECT_NE(notes.find("plain words"), std::string::npos);
  EXPECT_EQ(values["setup"], "breakout");
  EXPECT_EQ(values["score"], 2.5);
  EXPECT_EQ(values["plan"], true);
  EXPECT_EQ(values["grade"], 10.0);
  EXPECT_EQ(values["result"], "Win");
  EXPECT_EQ(values["checks"], (Json{"Loss", "News"}));

  // Input read back the same way: a blank editor is empty, the switch follows its label.
  form.card("notes")->rich->setPlainText("  \n\t ");
  QTest::mouseClick(form.card("plan")->toggle, Qt::LeftButton);
  EXPECT_EQ(form.card("plan")->toggle_label->text(), "Off");
  form.card("score")->number->setValue(-7.125);
  // Qt's HTML for a blank document is still full of markup, so the empty string cannot be plain
  // toHtml() output.
  EXPECT_EQ(form.values()["notes"], "");
  EXPECT_EQ(form.values()["plan"], false);
  // Needs a box that accepts negatives and at least three decimals; QDoubleSpinBox's own defaults
  // are a minimum of 0 and two decimals.
  EXPECT_EQ(form.values()["score"], -7.125);
}

TEST(JournalValueForm, RangeBoundsAndUnreadableValues) {
  // Field a has its bounds reversed; they are sorted to -1..2.5.
  const Json fields = Json::array({{{"id", "a"}, {"type", "range"}, {"min", 2.5}, {"max", -1}},
                                   {{"id", "b"}, {"type", "range"}, {"min", 0}, {"max", 1}}});
  JournalValueForm form(fields, Json{{"a", "not a number"}});
  const JournalValueCard& a = *form.card("a");
  // An unreadable value starts at the lower bound, which is slider position 0.
  EXPECT_EQ(a.number->value(), -1.0);
  EXPECT_EQ(a.slider->value(), 0);
  QStringList bounds;
  // The bound labels are told apart by having no object name. Another unnamed label on the card
  // would join this list and break the comparison.
  for (const QLabel* label : a.frame->findChildren<QLabel*>())
    if (label->objectName().isEmpty()) bounds << label->text();
  EXPECT_EQ(bounds, (QStringList{"-1.0", "2.5"}));

  // On 0..1 each side moves the other, halves to even.
  const JournalValueCard& b = *form.card("b");
  b.slider->setValue(500);
  EXPECT_EQ(b.number->value(), 0.5);
  b.number->setValue(0.25);
  EXPECT_EQ(b.slider->value(), 250);
  // 0.0005 lies at 0.5 slider steps and goes to 0, while 0.0015 lies at 1.5 and goes to 2.
  // Rounding halves upwards would give 1 for the first.
  b.number->setValue(0.0005);
  EXPECT_EQ(b.slider->value(), 0);
  b.number->setValue(0.0015);
  EXPECT_EQ(b.slider->value(), 2);
  // The value comes from the box. Slider position 2 means 0.002, so the slider's move must not be
  // written back over 0.0015.
  EXPECT_EQ(form.values()["b"], 0.0015);
}

TEST(JournalValueForm, FormatButtonsBoldOnceAndToggleItalicAndUnderline) {
  JournalValueForm form(seven_fields(), Json());
  const JournalValueCard& notes = *form.card("notes");
  EXPECT_EQ(notes.bold->toolTip(), "Bold");
  notes.rich->setPlainText("strong words");
  // The selection makes the buttons format existing text; without one they would only set the
  // format for typing.
  notes.rich->selectAll();
  QTest::mouseClick(notes.bold, Qt::LeftButton);
  // A second click leaves the text bold, unlike the italic and underline buttons.
  QTest::mouseClick(notes.bold, Qt::LeftButton);
  EXPECT_EQ(notes.rich->textCursor().charFormat().fontWeight(), 700);
  QTest::mouseClick(notes.italic, Qt::LeftButton);
  QTest::mouseClick(notes.underline, Qt::LeftButton);
  EXPECT_TRUE(notes.rich->fontItalic());
  EXPECT_TRUE(notes.rich->fontUnderline());
  // Turning italic off must leave underline on, so one button may not reset the other's format.
  QTest::mouseClick(notes.italic, Qt::LeftButton);
  EXPECT_FALSE(notes.rich->fontItalic());
  EXPECT_TRUE(notes.rich->fontUnderline());
  EXPECT_NE(form.values()["notes"].get<std::string>().find("font-weight:700"), std::string::npos);
}

TEST(JournalValueForm, AnOversizedDocumentComesBackAsItsTextWhichReloadsIntact) {
  struct Case {
    int lines;
    int line_chars;
  };
  // Bold lines whose markup passes the limit though their text does not,
  // and text alone past the limit, cut to it.
  for (const Case c : {Case{600, 20}, Case{1000, 30}}) {
    QStringList lines;
    // One character fewer than line_chars leaves room for the newline: 600 lines of 19 characters
    // and 599 newlines make 11,999, and the second case makes 29,999.
    for (int i = 0; i < c.lines; ++i) lines << QString(c.line_chars - 1, QChar(u'a' + i % 26));
    const QString text = lines.join(QLatin1Char('\n'));
    JournalValueForm form(seven_fields(), Json());
    QTextEdit* editor = form.card("notes")->rich;
    editor->setPlainText(text);
    editor->selectAll();
    QTest::mouseClick(form.card("notes")->bold, Qt::LeftButton);
    // Confirms the premise of both cases, that the markup is longer than 30,000 characters.
    ASSERT_GT(editor->toHtml().size(), 30'000);

    const std::string saved = form.values()["notes"].get<std::string>();
    // Trimming comes after the cut, which may fall just behind a newline.
    const QString expected = text.left(MAX_JOURNAL_FIELD_VALUE_LEN).trimmed();
    EXPECT_EQ(to_qstring(saved), expected) << c.lines;
    JournalValueForm reloaded(seven_fields(), Json{{"notes", saved}});
    // The line breaks must survive the reload; plain text loaded as HTML would have them collapsed
    // into spaces.
    EXPECT_EQ(reloaded.card("notes")->rich->toPlainText(), expected) << c.lines;
  }
}

class JournalWheelScrollAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Json fields = Json::array();
    for (int i = 0; i < 12; ++i)
      fields.push_back({{"id", "n" + std::to_string(i)}, {"label", "Number"}, {"type", "number"}});
    area_.setWidgetResizable(true);
    area_.setFrameShape(QFrame::NoFrame);
    auto* content = new QWidget();
    form_ = new JournalValueForm(fields, Json{{"n0", 3}}, content);
    auto* layout = new QVBoxLayout(content);
    layout->addWidget(form_);
    // The scroll area takes ownership of content, which in turn owns the form, so form_ is never
    // deleted here. The layout is set before this call, as Qt requires.
    area_.setWidget(content);
  }

  // One wheel notch up over the first number box. The pointer's widget is
  // the box's line edit; a wheel sent by a test does not bubble up from
  // there as the window system's does, so the box itself can be the target.
  void wheel_over_box(bool line_edit) {
    QDoubleSpinBox* box = form_->card("n0")->number;
    QWidget* target = box;
    if (line_edit) target = box->findChild<QLineEdit*>();
    ASSERT_NE(target, nullptr);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    // An angle delta of 120 is one notch, and the empty pixel delta leaves the angle as the only
    // measure of the turn.
    QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &event);
  }

  JournalWheelScrollArea area_;
  JournalValueForm* form_ = nullptr;
};

TEST_F(JournalWheelScrollAreaTest, AWheelOverABoxScrollsTheFormAndKeepsTheValue) {
  area_.resize(360, 220);
  area_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area_));
  QScrollBar* bar = area_.verticalScrollBar();
  ASSERT_GT(bar->maximum(), bar->minimum());
  // Starts at the bottom because a turn up lowers the bar's value. The two turns that follow need
  // room for two full steps.
  bar->setValue(bar->maximum());
  // The expected step has a floor of 36: a single step of 10 gives 36, one of 20 gives 60.
  const int step = std::max(36, 3 * bar->singleStep());
  for (const bool line_edit : {true, false}) {
    const int before = bar->value();
    wheel_over_box(line_edit);
    EXPECT_EQ(bar->value(), before - step) << line_edit;
    EXPECT_EQ(form_->card("n0")->number->value(), 3.0) << line_edit;
  }
  // At the top the bar has nowhere to go, but the box still does not take the turn.
  bar->setValue(0);
  wheel_over_box(false);
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(form_->card("n0")->number->value(), 3.0);
}

TEST_F(JournalWheelScrollAreaTest, WhenTheFormFitsTheBoxTakesTheWheel) {
  area_.resize(500, 2000);
  area_.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&area_));
  ASSERT_EQ(area_.verticalScrollBar()->maximum(), area_.verticalScrollBar()->minimum());
  wheel_over_box(false);
  // One notch adds one single step, 3 to 4, now that there is nothing to scroll.
  EXPECT_EQ(form_->card("n0")->number->value(), 4.0);
}

}  // namespace journal_value_form_test
}  // namespace vantrel
