// The trade journal entry dialog through its controls: what it shows, the
// rule that a required entry is left only by Save, the entry it hands back,
// the theme it paints, and screenshots in both themes.
#include "ui/journal/trade_journal_dialog.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/journal_settings.h"
#include "ui/journal/journal_value_form.h"

namespace vantrel {
namespace trade_journal_dialog_test {

// Builds the journal dialog directly from argument structs and checks it through its labels,
// buttons, form and returned entry. Most cases share a small form with one text field and one
// yes/no field, put into the default settings and wrapped by args_for, so a test states just the
// entry, trade id, required flag or theme it is about. Tests of leaving the dialog show it first,
// because they judge by whether it is still visible. Entry tests skip showing it and compare what
// get_entry returns with what was passed in.
Json two_fields() {
  Json settings = default_journal_settings();
  settings["fields"] = Json::array({
      {{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}},
      {{"id", "plan"}, {"label", "Followed plan"}, {"type", "boolean"}},
  });
  return settings;
}

// Callers that need other fields or no summary change the returned struct before handing it to the
// dialog.
TradeJournalDialogArgs args_for(const Json& entry, const std::string& trade_id, bool required = false,
                                const QString& theme = QStringLiteral("dark")) {
  TradeJournalDialogArgs args;
  args.theme = theme;
  args.settings = two_fields();
  args.entry = entry;
  args.trade_id = trade_id;
  args.summary = QStringLiteral("XAUUSD BUY 0.10 | P/L +12.50 | 2026-12-17 10:00 -> 2026-12-17 11:00");
  args.required = required;
  return args;
}

// Looks the label up by object name. A missing label gives an empty string, so comparing with
// expected text fails cleanly without a null access.
QString label_text(const QDialog& dialog, const char* name) {
  const auto* label = dialog.findChild<QLabel*>(QString::fromLatin1(name));
  return label ? label->text() : QString();
}

TEST(TradeJournalDialog, ShowsTitleSummaryAndTheFormInTheScrollArea) {
  TradeJournalDialog dialog(args_for(Json{{"values", {{"setup", "breakout"}}}}, "501"));
  EXPECT_EQ(dialog.windowTitle(), "Trade Journal");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_EQ(dialog.size(), QSize(860, 760));
  EXPECT_EQ(dialog.minimumSize(), QSize(700, 560));
  EXPECT_EQ(label_text(dialog, "journalTitle"), "Trade Journal");
  EXPECT_TRUE(label_text(dialog, "journalSummary").startsWith("XAUUSD BUY 0.10 | P/L +12.50"));
  // An optional entry gets no such label at all, rather than a hidden one.
  EXPECT_EQ(dialog.findChild<QLabel*>("journalRequired"), nullptr);
  ASSERT_NE(dialog.scroll_area(), nullptr);
  EXPECT_TRUE(dialog.scroll_area()->widgetResizable());
  EXPECT_EQ(dialog.scroll_area()->frameShape(), QFrame::NoFrame);
  ASSERT_NE(dialog.form(), nullptr);
  // isAncestorOf is false for the widget itself, so the form has to sit inside the scroll area's
  // content widget, not be that widget.
  EXPECT_TRUE(dialog.scroll_area()->widget()->isAncestorOf(dialog.form()));
  ASSERT_EQ(dialog.form()->cards().size(), 2u);
  // Cards are found by field id, and the stored value for that id fills the card's line edit.
  EXPECT_EQ(dialog.form()->card("setup")->line->text(), "breakout");
  ASSERT_NE(dialog.save_button(), nullptr);
  ASSERT_NE(dialog.cancel_button(), nullptr);

  // Without a summary no summary label is made.
  TradeJournalDialogArgs bare = args_for(Json(), "501");
  bare.summary.clear();
  TradeJournalDialog plain(std::move(bare));
  EXPECT_EQ(plain.findChild<QLabel*>("journalSummary"), nullptr);
}

TEST(TradeJournalDialog, ARequiredEntryIsLeftOnlyBySaving) {
  TradeJournalDialog dialog(args_for(Json(), "501", true));
  EXPECT_EQ(dialog.cancel_button(), nullptr);
  // Counting the buttons also rules out a second way out that cancel_button() does not report.
  EXPECT_EQ(dialog.findChildren<QPushButton*>().size(), 1);
  EXPECT_EQ(label_text(dialog, "journalRequired"), "This journal entry is required. Save it to continue.");
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));

  // Escape, close() and a direct reject() are tried in turn, and the dialog must withstand all
  // three. Blocking just one would leave the other routes open.
  QTest::keyClick(&dialog, Qt::Key_Escape);
  EXPECT_TRUE(dialog.isVisible());
  // QWidget::close returns false when the close event was ignored.
  EXPECT_FALSE(dialog.close());  // the window frame's close button
  EXPECT_TRUE(dialog.isVisible());
  dialog.reject();
  EXPECT_TRUE(dialog.isVisible());

  // Nothing was filled in, so an empty form can be saved too: required means saved, not filled.
  dialog.save_button()->click();
  EXPECT_FALSE(dialog.isVisible());
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(TradeJournalDialog, AnOptionalEntryIsLeftByCancelEscapeOrClose) {
  // Each way gets its own new dialog in the loop below, since a dialog that has been left cannot
  // show whether the next way works.
  const std::function<void(TradeJournalDialog&)> ways[] = {
      [](TradeJournalDialog& d) { d.cancel_button()->click(); },
      [](TradeJournalDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); },
      [](TradeJournalDialog& d) { EXPECT_TRUE(d.close()); },
  };
  int way = 0;
  for (const auto& leave : ways) {
    SCOPED_TRACE(way++);
    TradeJournalDialog dialog(args_for(Json(), "501"));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    leave(dialog);
    EXPECT_FALSE(dialog.isVisible());
    // Rejected is 0, which is also the result of a dialog that has not finished, so the visibility
    // check above is what proves it was left.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
  }
}

TEST(TradeJournalDialog, TheEntryKeepsItsVideoAndCreationTimeUnderTheTradeIdPassed) {
  // A stored entry: its video path and creation time stay, the update time is now.
  const qint64 before = QDateTime::currentMSecsSinceEpoch();
  // The entry says trade 777 while the caller passes "501.0". The passed id wins and loses its
  // ".0", giving "501".
  TradeJournalDialog stored(args_for(Json{{"trade_id", "777"},
                                          {"values", {{"setup", "pullback"}}},
                                          {"created_at_ms", 1'700'000'000'000LL},
                                          {"updated_at_ms", 1'700'000'000'500LL},
                                          {"video_path", "/videos/12 - trade_501.mp4"}},
                                     "501.0"));
  EXPECT_EQ(stored.trade_id(), "501");
  // The spaces at both ends are there to be trimmed: get_entry must give "pullback retest".
  stored.form()->card("setup")->line->setText(QStringLiteral("  pullback retest "));
  const Json entry = stored.get_entry();
  // Together with the reading taken at the start, this brackets the update time without needing a
  // fixed clock.
  const qint64 after = QDateTime::currentMSecsSinceEpoch();
  EXPECT_EQ(entry.at("trade_id"), "501");
  EXPECT_EQ(entry.at("video_path"), "/videos/12 - trade_501.mp4");
  EXPECT_EQ(entry.at("created_at_ms"), 1'700'000'000'000LL);
  EXPECT_GE(entry.at("updated_at_ms").get<qint64>(), before);
  EXPECT_LE(entry.at("updated_at_ms").get<qint64>(), after);
  EXPECT_EQ(entry.at("values").at("setup"), "pullback retest");
  // The stored values never mentioned plan, yet a yes/no field still comes back as false rather
  // than being left out.
  EXPECT_EQ(entry.at("values").at("plan"), false);

  // No creation time: both times are the same now.
  TradeJournalDialog fresh(args_for(Json(), "502"));
  const Json made = fresh.get_entry();
  EXPECT_EQ(made.at("trade_id"), "502");
  // Equality down to the millisecond expects one clock reading to serve both fields.
  EXPECT_EQ(made.at("created_at_ms"), made.at("updated_at_ms"));
  EXPECT_GE(made.at("created_at_ms").get<qint64>(), before);
  EXPECT_EQ(made.at("video_path"), "");

  // Without a trade id the entry's own is kept.
  TradeJournalDialog own(args_for(Json{{"trade_id", "778"}}, ""));
  EXPECT_EQ(own.get_entry().at("trade_id"), "778");
}

TEST(TradeJournalDialog, WithoutFieldsShowsTheEmptyNoteAndGivesNoValues) {
  // The stored value belongs to a field id that the settings do not define.
  TradeJournalDialogArgs args = args_for(Json{{"values", {{"gone", "x"}}}}, "501");
  args.settings["fields"] = Json::array();
  TradeJournalDialog dialog(std::move(args));
  EXPECT_EQ(label_text(dialog, "journalEmpty"), "No journal fields are defined.");
  // Values are gathered from the defined fields, so "gone" is not carried over. The result is an
  // empty object, not null.
  EXPECT_EQ(dialog.get_entry().at("values"), Json::object());
}

TEST(TradeJournalDialog, DarkOnlyWhenTheThemeReadsDarkOrIsEmpty) {
  struct Case {
    const char* theme;
    bool dark;
  };
  // The theme is trimmed and compared without case, so " DaRk " is dark. It must match as a whole,
  // so "darkish" is light, as is an unknown name like "blue".
  for (const Case& c : {Case{" DaRk ", true}, Case{"", true}, Case{"dark", true}, Case{"light", false},
                        Case{"Light", false}, Case{"blue", false}, Case{"darkish", false}}) {
    SCOPED_TRACE(c.theme);
    TradeJournalDialog dialog(args_for(Json(), "501", false, QString::fromLatin1(c.theme)));
    EXPECT_EQ(dialog.dark(), c.dark);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The margin left of the title shows the dialog's own background.
    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.pixelColor(4, 4).name(), c.dark ? "#0a0d12" : "#ffffff");
    // Each of these two colours belongs to one theme's style sheet, so the pair shows that the
    // sheets are not mixed.
    EXPECT_EQ(dialog.styleSheet().contains("#f5d94f"), c.dark);
    EXPECT_EQ(dialog.styleSheet().contains("#111827"), !c.dark);
  }
}

TEST(TradeJournalDialog, ScreenshotsInBothThemes) {
  const QString out = QString::fromUtf8(VANTREL_BINARY_DIR) + QStringLiteral("/screenshots");
  ASSERT_TRUE(QDir().mkpath(out));
  Json settings = default_journal_settings();
  // One field of each of seven types, so the pictures show the different kinds of card together.
  settings["fields"] = Json::array({
      {{"id", "notes"}, {"label", "Notes"}, {"type", "rich_text"}},
      {{"id", "setup"}, {"label", "Setup"}, {"type", "line_text"}},
      {{"id", "score"}, {"label", "Score"}, {"type", "number"}},
      {{"id", "plan"}, {"label", "Followed plan"}, {"type", "boolean"}},
      {{"id", "grade"}, {"label", "Grade"}, {"type", "range"}, {"min", 0}, {"max", 10}},
      {{"id", "result"}, {"label", "Result"}, {"type", "option"}, {"options", {"Win", "Loss"}}},
      {{"id", "checks"}, {"label", "Checks"}, {"type", "checklist"}, {"options", {"Trend", "News"}}},
  });
  // Each field gets a value that fits its type: grade 6 lies within 0 to 10, and checks ticks one
  // of its two options.
  const Json entry{{"values",
                    {{"notes", "<b>Waited</b> for the retest."},
                     {"setup", "breakout"},
                     {"score", 7},
                     {"plan", true},
                     {"grade", 6},
                     {"result", "Win"},
                     {"checks", {"Trend"}}}}};
  for (const char* mode : {"dark", "light"}) {
    for (const bool required : {false, true}) {
      SCOPED_TRACE(std::string(mode) + (required ? " required" : ""));
      TradeJournalDialogArgs args = args_for(entry, "501", required, QString::fromLatin1(mode));
      // Replaces the two-field settings that args_for put in.
      args.settings = settings;
      TradeJournalDialog dialog(std::move(args));
      dialog.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
      // Gives the event loop a moment to finish layout and painting before the grab.
      QTest::qWait(30);
      // The flag adds a suffix, so the loops write four files, for example trade_journal_dark.png
      // and trade_journal_dark_required.png, without overwriting one another.
      const QString path = out + QStringLiteral("/trade_journal_%1%2.png")
                                     .arg(QLatin1String(mode), required ? QStringLiteral("_required") : QString());
      ASSERT_TRUE(dialog.grab().save(path));
      EXPECT_GT(QFileInfo(path).size(), 0);
    }
  }
}

}  // namespace trade_journal_dialog_test
}  // namespace vantrel
