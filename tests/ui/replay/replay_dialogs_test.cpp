// The replay dialogs offscreen: the theme each one takes (given, from its
// parent, or dark), the look that theme paints, the checking dialog's
// message and bar, and the answers the failure dialog and the change
// question give for what a user presses.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QMargins>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <memory>

#include "support/modal_answerer.h"
#include "ui/replay/replay_dialogs.h"

namespace vantrel {
namespace replay_dialogs_test {

// The colour the dialog paints at its top-left inside corner.
QColor corner_colour(QWidget& dialog) {
  // The size is at least 360 by 160, so the sampled pixel lies inside any of the dialogs.
  // Polishing applies the style sheet to a widget that was never shown, and the grab then paints
  // it without a screen.
  dialog.resize(dialog.sizeHint().expandedTo(QSize(360, 160)));
  dialog.ensurePolished();
  // The point lies within the margins that the checking and failure dialogs keep around their
  // contents (22 left, 20 top), so it meets background and no label.
  return dialog.grab().toImage().pixelColor(12, 4);
}

// The key the dialog took, whether its sheet carries that palette and what it paints.
struct Made {
  QString key;
  QString sheet;
  QColor corner;
};

template <class D>
Made inspect(std::unique_ptr<QWidget> widget) {
  // The cast is to a reference, so a wrong dialog type throws instead of giving a null pointer.
  // The widget dies when the function returns, which is why the result holds copies only.
  auto& dialog = dynamic_cast<D&>(*widget);
  return {dialog.theme_key(), dialog.styleSheet(), corner_colour(dialog)};
}

// The dialogs have different constructors. Wrapping each in a function of parent and theme lets
// one table of cases run over them all.
struct Kind {
  const char* name;
  std::function<Made(QWidget* parent, const std::optional<QString>& theme)> make;
};

// Each maker hands its dialog to inspect, which destroys it before returning. The dialog is
// therefore gone before the test's parent widget, which would otherwise delete it as its child.
const Kind kKinds[] = {
    {"checking",
     [](QWidget* parent, const std::optional<QString>& theme) {
       return inspect<ReplayCheckingDialog>(std::make_unique<ReplayCheckingDialog>(parent, "x", theme));
     }},
    {"failure",
     [](QWidget* parent, const std::optional<QString>& theme) {
       return inspect<ReplayFailureDialog>(
           std::make_unique<ReplayFailureDialog>(parent, "", "", true, theme));
     }},
    {"change",
     [](QWidget* parent, const std::optional<QString>& theme) {
       return inspect<ReplayParticipantChangeDialog>(
           std::make_unique<ReplayParticipantChangeDialog>(parent, "", theme));
     }},
};

// A given theme settles the matter even when it is unusable: an empty one under a light parent
// gives dark, not light. The parent is asked only when no theme is given. Outer spaces and case
// are ignored in both, and unknown names such as "sepia" end as dark.
TEST(ReplayDialogs, EachTakesTheGivenThemeElseItsParentsElseDark) {
  struct Case {
    std::optional<QString> theme;
    std::optional<QString> parent_theme;  // none: no parent
    bool has_parent;
    const char* key;
  };
  const Case cases[] = {
      {QStringLiteral(" LIGHT "), std::nullopt, false, "light"},
      {QStringLiteral("light"), QStringLiteral("dark"), true, "light"},
      {QStringLiteral(""), QStringLiteral("light"), true, "dark"},
      {QStringLiteral("sepia"), std::nullopt, false, "dark"},
      {std::nullopt, std::nullopt, false, "dark"},
      {std::nullopt, std::nullopt, true, "dark"},  // a parent without a theme
      {std::nullopt, QStringLiteral(" Light"), true, "light"},
  };
  for (const Kind& kind : kKinds) {
    for (const Case& c : cases) {
      QWidget parent;
      // The parent's theme is read from this dynamic property. A parent without it counts like no
      // parent at all.
      if (c.parent_theme) parent.setProperty("_theme", *c.parent_theme);
      const Made made = kind.make(c.has_parent ? &parent : nullptr, c.theme);
      const ReplayDialogPalette& palette = replay_dialog_palette(QString::fromLatin1(c.key));
      const std::string where = std::string(kind.name) + " theme " +
                                (c.theme ? '"' + c.theme->toStdString() + '"' : std::string("none"));
      EXPECT_EQ(made.key, c.key) << where;
      // The expected palette is looked up by the expected key, so the key the dialog reports and
      // the colours it uses must agree.
      EXPECT_TRUE(made.sheet.contains("background: " + palette.bg)) << where;
      EXPECT_FALSE(made.sheet.contains('@')) << where;
      // The sheet's selectors reach the dialog itself.
      EXPECT_EQ(made.corner.name(), palette.bg) << where;
    }
  }
}

// The change is tried in both directions: the first dialog goes from light to dark, the other two
// start dark by default and turn light.
TEST(ReplayDialogs, ApplyThemeReplacesTheWholeLook) {
  ReplayCheckingDialog checking(nullptr, "x", QStringLiteral("light"));
  checking.apply_theme(QStringLiteral("dark"));
  EXPECT_EQ(checking.theme_key(), "dark");
  // The old background must be gone from the sheet. Appending the new sheet to the old one would
  // pass the colour check below but fail here.
  EXPECT_FALSE(checking.styleSheet().contains(replay_dialog_palette("light").bg));
  EXPECT_EQ(corner_colour(checking).name(), replay_dialog_palette("dark").bg);
  ReplayFailureDialog failure(nullptr, "", "", false);
  failure.apply_theme(QStringLiteral("Light"));
  EXPECT_EQ(corner_colour(failure).name(), replay_dialog_palette("light").bg);
  ReplayParticipantChangeDialog change(nullptr, "");
  change.apply_theme(QStringLiteral("light"));
  EXPECT_EQ(corner_colour(change).name(), replay_dialog_palette("light").bg);
}

TEST(ReplayDialogs, TheCheckingDialogShowsItsMessageOnlyWhenItSaysMore) {
  ReplayCheckingDialog dialog;
  EXPECT_EQ(dialog.windowTitle(), "Chart Replay");
  EXPECT_EQ(dialog.windowModality(), Qt::WindowModal);
  EXPECT_EQ(dialog.layout()->contentsMargins(), QMargins(22, 20, 22, 20));
  // Equal minimum and maximum fix the width, so a longer message cannot make the dialog wider
  // while it is open.
  EXPECT_EQ(dialog.minimumWidth(), 360);
  EXPECT_EQ(dialog.maximumWidth(), 360);
  EXPECT_EQ(dialog.title_label()->text(), "Checking data ...");
  // The dialog is never shown here, and a child of an unshown window is never visible. Only
  // isHidden tells whether the label itself was switched off.
  EXPECT_TRUE(dialog.message_label()->isHidden());
  // A range from 0 to 0 is how a Qt progress bar is told to show that it is busy without a
  // percentage.
  EXPECT_EQ(dialog.progress_bar()->maximum(), 0);
  EXPECT_FALSE(dialog.progress_bar()->isTextVisible());
  struct Case {
    const char* message;
    bool shown;
    const char* text;
  };
  // The message is trimmed and then compared with the title. A message that only repeats "Checking
  // data ..." would stand twice in the dialog, so its label is emptied and hidden, just as for an
  // empty message.
  for (const Case& c :
       {Case{"  Fetching EURUSD M1  ", true, "Fetching EURUSD M1"}, Case{"Checking data ...", false, ""},
        Case{" Checking data ... ", false, ""}, Case{"Loading", true, "Loading"}, Case{"", false, ""}}) {
    dialog.set_message(c.message);
    EXPECT_EQ(!dialog.message_label()->isHidden(), c.shown) << c.message;
    EXPECT_EQ(dialog.message_label()->text(), c.text) << c.message;
  }
}

TEST(ReplayDialogs, TheCheckingBarShowsAClampedPercentElseBusy) {
  ReplayCheckingDialog dialog;
  struct Case {
    std::optional<int> value;
    int maximum;  // 0: busy
    int shown;
    bool text;
  };
  // Too high is clamped, so 150 shows as 100, but a negative value is not raised to 0: it means
  // busy, like no value. Zero is a true percentage.
  const Case cases[] = {{150, 100, 100, true},
                        {42, 100, 42, true},
                        {-1, 0, 0, false},
                        {0, 100, 0, true},
                        {std::nullopt, 0, 0, false}};
  for (const Case& c : cases) {
    // One dialog goes through all the cases, so the bar must also switch from a percentage to busy
    // and back: 42, then -1, then 0.
    dialog.set_progress(c.value);
    const QProgressBar& bar = *dialog.progress_bar();
    const std::string where = c.value ? std::to_string(*c.value) : "none";
    EXPECT_EQ(bar.minimum(), 0) << where;
    EXPECT_EQ(bar.maximum(), c.maximum) << where;
    // A busy bar has no percentage to compare, so the value is checked only when there is a range.
    if (c.maximum) { EXPECT_EQ(bar.value(), c.shown) << where; }
    EXPECT_EQ(bar.isTextVisible(), c.text) << where;
  }
  // A message comes with the value; an empty one keeps the last.
  dialog.set_progress(10, "Fetching replay data...");
  EXPECT_EQ(dialog.message_label()->text(), "Fetching replay data...");
  // Blank text beside a value leaves the label alone, unlike set_message, where an empty text
  // hides it. Progress can thus advance without repeating the message.
  dialog.set_progress(20, "  ");
  EXPECT_EQ(dialog.message_label()->text(), "Fetching replay data...");
}

std::vector<QString> button_texts(ReplayFailureDialog& dialog) {
  std::vector<QString> out;
  // The box is found by its type, so this relies on the dialog having a button box; without one
  // the pointer would be null.
  auto* box = dialog.findChild<QDialogButtonBox*>();
  for (QAbstractButton* button : box->buttons()) out.push_back(button->text());
  return out;
}

// Only the button for the earliest start accepts. Escape, the Close button and closing the window
// all reject with the choice "close".
TEST(ReplayDialogs, TheFailureDialogAnswersWhatTheUserPressed) {
  struct Case {
    bool earliest_offered;
    std::function<void(ReplayFailureDialog&)> act;
    const char* choice;
    int result;
  };
  // The earliest button is pressed only where it was offered, since the dialog returns null for it
  // otherwise.
  const Case cases[] = {
      {false, [](ReplayFailureDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, "close",
       QDialog::Rejected},
      {true, [](ReplayFailureDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, "close", QDialog::Rejected},
      {true, [](ReplayFailureDialog& d) { d.earliest_button()->click(); }, "earliest", QDialog::Accepted},
      {true, [](ReplayFailureDialog& d) { d.close_button()->click(); }, "close", QDialog::Rejected},
      {false, [](ReplayFailureDialog& d) { d.close(); }, "close", QDialog::Rejected},
  };
  for (const Case& c : cases) {
    ReplayFailureDialog dialog(nullptr, "Replay cannot start from this point", "EURUSD M1: missing data",
                               c.earliest_offered);
    // The choice is "close" before anything is pressed, so a way out that sets nothing still gives
    // a valid answer.
    EXPECT_EQ(dialog.choice(), "close");
    EXPECT_EQ(button_texts(dialog).size(), c.earliest_offered ? 2u : 1u);
    EXPECT_EQ(dialog.earliest_button() != nullptr, c.earliest_offered);
    // exec blocks until the dialog ends, so the one who answers must be in place beforehand. The
    // run count below shows that the result came from this action and not from the dialog ending
    // by itself.
    test::ModalAnswerer<ReplayFailureDialog> user(c.act);
    const int result = dialog.exec();
    EXPECT_EQ(user.runs, 1);
    EXPECT_EQ(dialog.choice(), c.choice) << c.choice;
    EXPECT_EQ(result, c.result) << c.choice;
  }
}

// A title of blanks counts as missing, like the empty body, and both get a standard text. The
// window title is the same either way.
TEST(ReplayDialogs, TheFailureDialogFillsMissingTexts) {
  ReplayFailureDialog plain(nullptr, " ", "", true);
  EXPECT_EQ(plain.windowTitle(), "Chart Replay");
  EXPECT_EQ(plain.windowModality(), Qt::WindowModal);
  EXPECT_EQ(plain.layout()->contentsMargins(), QMargins(22, 20, 22, 18));
  EXPECT_EQ(plain.minimumWidth(), 520);
  EXPECT_EQ(plain.title_label()->text(), "Replay cannot start");
  EXPECT_EQ(plain.body_label()->text(), "Replay data is not available.");
  // Other interaction flags may be set too, so only the bit for selecting with the mouse is
  // tested.
  EXPECT_TRUE(plain.body_label()->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_EQ(button_texts(plain), (std::vector<QString>{"Start from earliest available point", "Close"}));
}

// The safe answer is No: Enter and Escape both give it, and the replay is given up only by
// pressing Yes.
TEST(ReplayDialogs, TheChangeQuestionAnswersNoUnlessYesIsChosen) {
  struct Case {
    const char* message;
    const char* informative;
    std::function<void(ReplayParticipantChangeDialog&)> act;
    int answer;
  };
  // A key press goes to the widget with the focus, as it would for a user. Offscreen there may be
  // none, and then the box itself takes the key and presses its default button.
  const auto enter = [](ReplayParticipantChangeDialog& box) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : &box, Qt::Key_Return);
  };
  // An empty message is replaced by the standard warning; any other is shown as it is.
  const Case cases[] = {
      {"", "Changing this chart may fail the active replay if enough data is not available.", enter,
       QMessageBox::No},
      {"Switch EURUSD?", "Switch EURUSD?",
       [](ReplayParticipantChangeDialog& b) { b.button(QMessageBox::Yes)->click(); }, QMessageBox::Yes},
      {"Switch?", "Switch?", [](ReplayParticipantChangeDialog& b) { QTest::keyClick(&b, Qt::Key_Escape); },
       QMessageBox::No},
  };
  for (const Case& c : cases) {
    ReplayParticipantChangeDialog box(nullptr, c.message);
    EXPECT_EQ(box.windowTitle(), "Chart Replay");
    EXPECT_EQ(box.text(), "Replay is active");
    EXPECT_EQ(box.informativeText(), c.informative);
    EXPECT_EQ(box.icon(), QMessageBox::Warning);
    // Enter triggers the default button, so this is what keeps a hasty key press from ending the
    // replay.
    EXPECT_EQ(box.defaultButton(), box.button(QMessageBox::No));
    test::ModalAnswerer<ReplayParticipantChangeDialog> user(c.act);
    // exec returns the code of the standard button pressed here, not Accepted or Rejected as in
    // the failure dialog.
    EXPECT_EQ(box.exec(), c.answer) << c.message;
    EXPECT_EQ(user.runs, 1);
  }
}

// The checking, failure and change dialogs as they paint, in both themes.
TEST(ReplayDialogs, ScreenshotsInBothThemes) {
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  // Saving an image does not create folders, so the target must exist first. mkpath also succeeds
  // when it is already there.
  ASSERT_TRUE(QDir().mkpath(out));
  for (const char* mode : {"dark", "light"}) {
    SCOPED_TRACE(mode);
    const QString theme = QString::fromLatin1(mode);
    ReplayCheckingDialog checking(nullptr, REPLAY_CHECKING_TITLE, theme);
    checking.set_progress(40, QStringLiteral("Checking XAUUSD M1 ..."));
    // The earliest start is offered so that the picture shows both buttons, and the two paragraphs
    // show how the body wraps.
    ReplayFailureDialog failure(nullptr, QStringLiteral("Replay data"),
                                QStringLiteral("XAUUSD M1: local data starts at 2026-12-17 23:55.\n\n"
                                               "The earliest start that every chart can replay is 2026-12-18 00:10."),
                                true, theme);
    ReplayParticipantChangeDialog change(nullptr, QStringLiteral("Changing the symbol stops the replay. Continue?"),
                                         theme);
    // The dialogs are held as plain widget pointers to objects on this loop's stack, so the list
    // must not outlive the pass for one theme.
    const std::pair<QWidget*, const char*> shots[] = {
        {&checking, "checking"}, {&failure, "failure"}, {&change, "change"}};
    for (const auto& [dialog, name] : shots) {
      dialog->show();
      // Grabbing before the window is up could catch an unfinished layout. The wait gives up after
      // a time limit, and the test then stops here.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      // A short run of the event loop lets pending layout and paint events finish before the grab.
      QTest::qWait(30);
      // The theme is part of the name, as in replay_checking_dark.png, so the second pass does not
      // overwrite the first.
      const QString path = out + QStringLiteral("/replay_%1_%2.png").arg(QLatin1String(name), theme);
      ASSERT_TRUE(dialog->grab().save(path)) << name;
      // The test asks only that a file with content was written. The pictures are compared with
      // nothing, so a changed look does not fail here.
      EXPECT_GT(QFileInfo(path).size(), 0) << name;
      dialog->hide();
    }
  }
}

}  // namespace replay_dialogs_test
}  // namespace vantrel
