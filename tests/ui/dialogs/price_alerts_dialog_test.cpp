// The price-alert editor and list on a real store in a temporary HOME, the
// modal editor and the message boxes answered as a user would: start
// values, the record the editor hands back, the tables and their formats,
// the active switch, Add, Edit, Delete and the history.
#include "ui/dialogs/price_alerts_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/json.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "support/contrast_meter.h"
#include "support/message_box_answerer.h"
#include "support/modal_answerer.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"

namespace vantrel {
namespace price_alerts_dialog_test {

using test::BoxAnswerer;

// Plays the user in each editor that opens: `fill` sees it first, then Save
// or Cancel closes it.
class EditorAnswerer {
 public:
  // Must be alive before the click that opens the editor, because that click returns only once the
  // editor has closed. The callback holds this, so the object has to stay where it was built.
  explicit EditorAnswerer(bool save, std::function<void(EditPriceAlertDialog&)> fill = {})
      : modal_([this, save, fill = std::move(fill)](EditPriceAlertDialog& editor) {
          title = editor.windowTitle();
          // Title and price are read before fill runs, so they show how the editor opened and not
          // what the test then entered.
          price = editor.price_field()->value();
          if (fill) fill(editor);
          if (editor.isVisible())  // Enter in the fields may have saved already
            QTest::mouseClick(save ? editor.save_button() : editor.cancel_button(), Qt::LeftButton);
        }) {}
  int opened() const { return modal_.runs; }
  QString title;
  // Stays -1 until an editor opens, which keeps "never opened" apart from a start price of 0.
  double price = -1;

 private:
  // Declared after title and price, so both exist before the callback that writes to them is set
  // up, and are destroyed only after it.
  test::ModalAnswerer<EditPriceAlertDialog> modal_;
};

// Each test works on a store of its own and builds the dialog through open(), which collects its
// change notices in changes.
class PriceAlertsDialogTest : public test::TempStoreTest {
 protected:
  // Stores a one-shot "cross" alert owned by chart 1, bypassing the dialog. A failed insert is
  // reported and gives 0, since ASSERT cannot be used in a function that returns a value.
  qint64 alert(const char* symbol, double price, bool active = true, const char* note = "") {
    const auto id = store->create_price_alert(symbol, price, "cross", true, active, note, 1, false);
    EXPECT_TRUE(id);
    return id.value_or(0);
  }
  // The dialog is built but not shown, and its tables are already filled at that point. Tests that
  // need painting, focus or real mouse positions call show() themselves. owner is a Json so that
  // odd values can be passed in.
  std::unique_ptr<PriceAlertsDialog> open(const std::string& symbol,
                                          std::optional<double> last = std::nullopt,
                                          std::optional<double> crosshair = std::nullopt, Json owner = 1) {
    PriceAlertsDialogArgs args;
    args.symbol = symbol;
    args.last_price = last;
    args.crosshair_price = crosshair;
    // Captures the fixture, so the dialog must not outlive it; tests keep the dialog in a local
    // variable.
    args.on_change = [this](const std::string& s) { changes.push_back(s); };
    args.owner_chart_id = std::move(owner);
    return std::make_unique<PriceAlertsDialog>(*store, std::move(args));
  }
  static QString cell(QTableWidget* table, int row, int column) {
    const QTableWidgetItem* item = table->item(row, column);
    return item ? item->text() : QStringLiteral("<none>");
  }
  static void select_row(PriceAlertsDialog& d, int row) { d.alerts_table()->selectRow(row); }
  static void click(QPushButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

  // One symbol per notice, so its size is the number of times the dialog has reported a change.
  std::vector<std::string> changes;
};

TEST_F(PriceAlertsDialogTest, TheListIsTheTrimmedUpperCaseSymbolsOwn) {
  const qint64 low = alert("EURUSD", 1.05);
  // Stored under a lower-case symbol and still expected in the EURUSD list.
  const qint64 high = alert("eurusd", 1.1, true, "breakout");
  const qint64 off = alert("EURUSD", 1.0, false);
  alert("XAUUSD", 2000.0);
  ASSERT_TRUE(store->mark_price_alert_triggered(high, 1'700'000'000));

  auto dialog = open(" eurusd ");
  EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Price Alerts — EURUSD"));
  EXPECT_TRUE(dialog->isModal());
  EXPECT_EQ(dialog->symbol(), "EURUSD");
  ASSERT_EQ(dialog->tabs()->count(), 2);
  EXPECT_EQ(dialog->tabs()->tabText(0), "Alerts");
  EXPECT_EQ(dialog->tabs()->tabText(1), "History");

  QTableWidget* t = dialog->alerts_table();
  ASSERT_EQ(t->rowCount(), 3);
  const QStringList headers = {"Active", "Price", "Condition", "One-shot", "Note", "Last Trigger"};
  for (int c = 0; c < t->columnCount(); ++c) EXPECT_EQ(t->horizontalHeaderItem(c)->text(), headers[c]);
  EXPECT_EQ(t->selectionBehavior(), QAbstractItemView::SelectRows);
  EXPECT_EQ(t->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(t->editTriggers(), QAbstractItemView::NoEditTriggers);

  // Active ones first by price, every cell carrying the alert's id.
  const qint64 order[] = {low, high, off};
  for (int row = 0; row < 3; ++row)
    for (int c = 0; c < t->columnCount(); ++c)
      EXPECT_EQ(t->item(row, c)->data(Qt::UserRole).toLongLong(), order[row]) << row << "," << c;
  EXPECT_EQ(t->item(0, 0)->checkState(), Qt::Checked);
  EXPECT_EQ(t->item(2, 0)->checkState(), Qt::Unchecked);
  // The cell holds nothing but its check box.
  EXPECT_TRUE(t->item(0, 0)->text().isEmpty());
  EXPECT_EQ(cell(t, 1, 1), "1.1");
  EXPECT_EQ(cell(t, 1, 2), "Crossing (any)");
  EXPECT_EQ(cell(t, 1, 3), "Yes");
  EXPECT_EQ(cell(t, 1, 4), "breakout");
  // The expected text is made with the same local-time conversion, so the test does not depend on
  // the machine's time zone.
  EXPECT_EQ(cell(t, 1, 5), QDateTime::fromSecsSinceEpoch(1'700'000'000).toString("yyyy-MM-dd HH:mm:ss"));
  EXPECT_EQ(cell(t, 0, 5), "-") << "never fired";
}

TEST_F(PriceAlertsDialogTest, TheOwnerChartIdIsAWholeNumberFromOne) {
  // A number given as text is read, a fraction is cut and not rounded (2.9 gives 2), and anything
  // below 1 or not a number becomes 1.
  const std::pair<Json, int> cases[] = {{Json(3), 3},  {Json("4"), 4}, {Json(0), 1},
                                        {Json(-2), 1}, {Json("x"), 1}, {Json(2.9), 2}};
  for (const auto& [given, expected] : cases) {
    EXPECT_EQ(open("EURUSD", std::nullopt, std::nullopt, given)->owner_chart_id(), expected)
        << dump_compact(given);
  }
}

TEST_F(PriceAlertsDialogTest, TheIconIsTheDataFoldersAlertFile) {
  // With no icon of its own a widget reports the application's, so this also needs the test
  // application to have none set.
  EXPECT_TRUE(open("EURUSD")->windowIcon().isNull()) << "no file, no icon";
  ASSERT_TRUE(QDir().mkpath(config::data_dir() + "/icons"));
  QFile file(config::data_dir() + "/icons/alert.svg");
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16"><rect width="16" height="16"/></svg>)");
  // Closed first so that the SVG is written out before the next dialog reads it. That dialog has
  // to be a new one, as the first was built while the file did not exist.
  file.close();
  EXPECT_FALSE(open("EURUSD")->windowIcon().isNull());
}

// A new alert starts at the crosshair, else the last price, else 0; each
// price button only with its price.
TEST_F(PriceAlertsDialogTest, ANewAlertsStartPriceAndItsButtons) {
  struct Case {
    const char* name;
    std::optional<double> last;
    std::optional<double> crosshair;
    double start;
  };
  // The crosshair wins when both prices are there. A price of 0 or below counts as absent: last
  // -1.0 with crosshair 0.0 starts at 0 with both buttons disabled.
  const Case cases[] = {
      {"both", 1.2, 1.3, 1.3},
      {"last only", 1.2, std::nullopt, 1.2},
      {"neither", std::nullopt, std::nullopt, 0.0},
      {"none above 0", -1.0, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty Json means a new alert. The leading blank and lower case of the symbol must be gone
    // from the payload checked below.
    EditPriceAlertDialog editor(" eurusd", Json(), c.last, c.crosshair);
    EXPECT_EQ(editor.windowTitle(), "New Alert");
    EXPECT_EQ(editor.price_field()->value(), c.start);
    const bool has_last = c.last && *c.last > 0;
    const bool has_cross = c.crosshair && *c.crosshair > 0;
    EXPECT_EQ(editor.use_last_button()->isEnabled(), has_last);
    EXPECT_EQ(editor.use_crosshair_button()->isEnabled(), has_cross);
    // In the "both" case the field opens at 1.3, this click takes it to 1.2 and the crosshair
    // click brings it back, so each button is seen to change the value.
    if (has_last) {
      click(editor.use_last_button());
      EXPECT_EQ(editor.price_field()->value(), *c.last);
    }
    if (has_cross) {
      click(editor.use_crosshair_button());
      EXPECT_EQ(editor.price_field()->value(), *c.crosshair);
    }
    // Compared as text, so the order of the keys and the way numbers are written count as well as
    // the values. The price is taken from the field because the clicks above may have changed it.
    EXPECT_EQ(dump_compact(editor.result_payload()),
              dump_compact(Json{{"symbol", "EURUSD"},
                                {"price", editor.price_field()->value()},
                                {"condition", "cross"},
                                {"is_one_shot", true},
                                {"is_active", true},
                                {"sync_all_charts", false},
                                {"note", ""}}));
  }
}

TEST_F(PriceAlertsDialogTest, AnEditedAlertShowsItsStoredValues) {
  struct Case {
    const char* name;
    Json alert;
    int condition_index;
    const char* saved_condition;
  };
  // An unlisted or absent condition falls back to the first choice, so saving "wedge" writes
  // "cross" in its place. Case is ignored on reading and lower case is written back.
  const Case cases[] = {
      {"unlisted", {{"id", 5}, {"price", 1.25}, {"condition", "wedge"}}, 0, "cross"},
      {"upper case", {{"id", 5}, {"price", 1.25}, {"condition", "CROSS_DOWN"}}, 2, "cross_down"},
      {"absent", {{"id", 5}, {"price", 1.25}}, 0, "cross"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EditPriceAlertDialog editor("EURUSD", c.alert, 1.2, 1.3);
    EXPECT_EQ(editor.windowTitle(), "Edit Alert");
    EXPECT_EQ(editor.price_field()->value(), 1.25) << "the alert's price wins over both";
    EXPECT_EQ(editor.condition_combo()->currentIndex(), c.condition_index);
    EXPECT_EQ(editor.result_payload().at("condition"), c.saved_condition);
  }
  // Both flags and the sync setting are the opposite of a new alert's defaults, so a field that
  // failed to load would show up in the payload.
  EditPriceAlertDialog editor("EURUSD",
                              {{"id", 6},
                               {"price", "2.5"},
                               {"condition", "cross_up"},
                               {"is_one_shot", false},
                               {"is_active", false},
                               {"sync_all_charts", true},
                               {"note", " keep "}},
                              std::nullopt, std::nullopt);
  EXPECT_EQ(editor.condition_combo()->currentText(), "Crossing up (↑)");
  // The price given as the text "2.5" comes back as a number, and the note keeps its outer blanks,
  // unlike the symbol.
  EXPECT_EQ(dump_compact(editor.result_payload()), R"({"symbol":"EURUSD","price":2.5,"condition":"cross_up",)"
                                                   R"("is_one_shot":false,"is_active":false,)"
                                                   R"("sync_all_charts":true,"note":" keep "})");
}

// What is typed into the price field, ended with Enter, is what Save hands
// back and what the list then shows.
TEST_F(PriceAlertsDialogTest, PricesReadAsTyped) {
  struct Case {
    const char* typed;
    double value;
    const char* shown;
  };
  const Case cases[] = {{"1.5", 1.5, "1.5"}, {"2", 2.0, "2"}, {"0.00001234", 0.00001234, "0.00001234"}};
  auto dialog = open("EURUSD", 1.1);
  dialog->show();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Built with save off: if Enter failed to save, the answerer would press Cancel, no alert
    // would be stored and the count of three below would fail.
    EditorAnswerer editors(false, [&](EditPriceAlertDialog& editor) {
      QLineEdit* line = editor.price_field()->findChild<QLineEdit*>();
      // The field opens with 1.1, the last price; selecting it all makes the typed digits replace
      // that text instead of joining it.
      line->selectAll();
      QTest::keyClicks(line, c.typed);
      QTest::keyClick(line, Qt::Key_Return);  // Enter saves
    });
    click(dialog->add_button());
    EXPECT_EQ(editors.opened(), 1);
  }
  const auto stored = store->list_price_alerts("EURUSD");
  ASSERT_EQ(stored.size(), 3u);
  // Maps each case to its place in price order: 1.5 is in row 1, 2 in row 2 and 0.00001234 in row
  // 0.
  const int rows[] = {1, 2, 0};  // by price
  for (int i = 0; i < 3; ++i) {
    // Exact equality on purpose: the typed price must reach the store without being rounded on the
    // way, even at eight decimals.
    EXPECT_EQ(stored[rows[i]].at("price").get<double>(), cases[i].value);
    EXPECT_EQ(cell(dialog->alerts_table(), rows[i], 1), cases[i].shown);
  }
  EXPECT_EQ(changes.size(), 3u);
}

TEST_F(PriceAlertsDialogTest, UntickingActiveStoresItNotifiesOnceAndMovesTheRowDown) {
  const qint64 first = alert("EURUSD", 1.0);
  alert("EURUSD", 1.1);
  auto dialog = open("eurusd");
  QTableWidget* t = dialog->alerts_table();
  ASSERT_EQ(t->item(0, 0)->data(Qt::UserRole).toLongLong(), first);
  // Setting the state in code emits the same itemChanged signal as a click on the box, so the
  // dialog's handler runs before this call returns.
  t->item(0, 0)->setCheckState(Qt::Unchecked);  // the user's click on the box
  EXPECT_FALSE(store->get_price_alert(first)->at("is_active").get<bool>());
  EXPECT_EQ(changes, std::vector<std::string>{"EURUSD"});
  QCoreApplication::processEvents();  // the refill runs once the change is delivered
  ASSERT_EQ(t->rowCount(), 2);
  // The alert at 1.0 was first by price; once inactive it goes below the active one at 1.1.
  EXPECT_EQ(t->item(1, 0)->data(Qt::UserRole).toLongLong(), first);
  EXPECT_EQ(t->item(1, 0)->checkState(), Qt::Unchecked);
  EXPECT_EQ(t->item(0, 0)->checkState(), Qt::Checked);

  // A change in another column is none of the switch's business.
  t->item(0, 4)->setText("typed");
  QCoreApplication::processEvents();
  // Still only the notice from the untick: neither refilling the table, which sets check states
  // again, nor the edited note added one.
  EXPECT_EQ(changes.size(), 1u);
}

// In either theme an unticked "Active" box stands out from its cell, with
// no row selected.
TEST_F(PriceAlertsDialogTest, AnUntickedActiveBoxCanBeSeenInBothThemes) {
  alert("EURUSD", 1.0, false);
  // The theme belongs to the whole application, so it is remembered here and put back at the end
  // for the tests that follow.
  const bool was_light = theming::application_theme_is_light();
  for (const char* mode : {"dark", "light"}) {
    theming::apply_theme(qApp, mode, true);
    auto dialog = open("EURUSD");
    dialog->show();
    QTableWidget* t = dialog->alerts_table();
    // A selected or current cell is painted in other colours, which could make the box stand out
    // for the wrong reason.
    t->clearSelection();
    t->setCurrentItem(nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    ASSERT_EQ(t->item(0, 0)->checkState(), Qt::Unchecked);
    const QRect cell = t->visualItemRect(t->item(0, 0));
    const QImage image = t->viewport()->grab(cell).toImage();
    // Two pixels in from the right edge at mid height is plain cell background, since the box sits
    // at the other end and the cell has no text.
    const QColor ground = image.pixelColor(image.width() - 2, image.height() / 2);
    int strongest = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Keeps the largest difference in any one colour channel, not a sum. Against a ground of
        // (40, 40, 40) a pixel of (130, 60, 40) gives 90, which just passes.
        strongest = std::max({strongest, std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                              std::abs(c.blue() - ground.blue())});
      }
    EXPECT_GE(strongest, 90) << mode;
  }
  theming::apply_theme(qApp, was_light ? "light" : "dark", true);
}

// The New Alert editor from Add: its unticked "Sync across charts" box and
// its ticked ones show a box at least 3:1 against the dialog, in both themes.
TEST_F(PriceAlertsDialogTest, TheEditorsBoxesCanBeSeenTickedOrNotInBothThemes) {
  const bool was_light = theming::application_theme_is_light();
  for (const char* mode : {"dark", "light"}) {
    theming::apply_theme(qApp, mode, true);
    auto dialog = open("EURUSD", 1.1);
    dialog->show();
    // Filled while the editor is open, as its boxes can be measured only then, and checked after
    // it has closed.
    std::vector<std::pair<std::string, test::ContrastFinding>> seen;
    EditorAnswerer editors(false, [&](EditPriceAlertDialog& editor) {
      // A failed ASSERT in here leaves only this callback, not the test, which is why the number
      // of measured boxes is checked again after the click.
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
      // These two checks make sure that one box of each state is measured; a changed default would
      // otherwise quietly drop the unticked or the ticked case.
      ASSERT_FALSE(editor.sync_box()->isChecked());
      ASSERT_TRUE(editor.one_shot_box()->isChecked());
      for (QCheckBox* box : {editor.sync_box(), editor.one_shot_box()})
        seen.emplace_back(box->text().toStdString(), test::ContrastMeter::indicator_of(box));
    });
    click(dialog->add_button());
    ASSERT_EQ(editors.opened(), 1) << mode;
    ASSERT_EQ(seen.size(), 2u) << mode;
    for (const auto& [text, found] : seen)
      EXPECT_GE(found.ratio, test::NON_TEXT_CONTRAST)
          << mode << ": " << text << " " << found.ink.name().toStdString() << " on "
          << found.background.name().toStdString();
  }
  theming::apply_theme(qApp, was_light ? "light" : "dark", true);
}

TEST_F(PriceAlertsDialogTest, AddCreatesForTheOwnerChartOrWarns) {
  // No price at all: the editor starts at 0, which the store refuses.
  {
    auto dialog = open("EURUSD");
    // Set up before the click, because the warning opens and has to be answered while the click is
    // still running.
    BoxAnswerer boxes;
    EditorAnswerer editors(true);
    click(dialog->add_button());
    EXPECT_EQ(editors.title, "New Alert");
    // Shows that an editor did open at 0, as the recorder would otherwise still hold -1.
    EXPECT_EQ(editors.price, 0.0);
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Error");
    EXPECT_EQ(boxes.seen[0].text, "Failed to create alert.");
    EXPECT_EQ(boxes.seen[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(store->list_price_alerts("EURUSD").empty());
    EXPECT_TRUE(changes.empty());
  }
  // Last price, crosshair and owner chart all differ, so each stored value can be traced back to
  // its source.
  auto dialog = open("EURUSD", 1.1, 1.2, 3);
  {
    // Scoped so that this answerer is gone before the saving one below is set up; two at once
    // could both react to the same editor.
    EditorAnswerer cancelled(false);
    click(dialog->add_button());
    EXPECT_EQ(cancelled.opened(), 1);
    EXPECT_TRUE(store->list_price_alerts("EURUSD").empty());
  }
  // Each choice differs from a new alert's default, so the stored record proves that it was passed
  // on.
  EditorAnswerer editors(true, [](EditPriceAlertDialog& e) {
    e.condition_combo()->setCurrentIndex(1);
    e.sync_box()->setChecked(true);
    e.note_field()->setText("n");
  });
  click(dialog->add_button());
  EXPECT_EQ(editors.price, 1.2) << "the crosshair";
  const auto stored = store->list_price_alerts("EURUSD");
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].at("price"), 1.2);
  EXPECT_EQ(stored[0].at("condition"), "cross_up");
  EXPECT_EQ(stored[0].at("owner_chart_id"), 3);
  EXPECT_EQ(stored[0].at("sync_all_charts"), true);
  EXPECT_EQ(stored[0].at("note"), "n");
  // One notice for the saved alert; the cancelled editor before it sent none.
  EXPECT_EQ(changes, std::vector<std::string>{"EURUSD"});
  EXPECT_EQ(dialog->alerts_table()->rowCount(), 1);
}

TEST_F(PriceAlertsDialogTest, EditRereadsTheAlertAndKeepsItsOwner) {
  // Owned by chart 4 while the dialog below is opened for chart 2, so an edit that wrote the
  // dialog's own chart would be noticed.
  const auto id = store->create_price_alert("EURUSD", 1.1, "cross_down", false, true, "old", 4, false);
  ASSERT_TRUE(id);
  auto dialog = open("EURUSD", 1.0, std::nullopt, 2);
  dialog->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
  select_row(*dialog, 0);

  // Cancelled after a double click: nothing changes, nobody is told.
  {
    EditorAnswerer cancelled(false);
    QTableWidget* t = dialog->alerts_table();
    const QRect rect = t->visualItemRect(t->item(0, 2));
    // An item view takes a double click as one only on the cell last pressed, hence the single
    // click first. Both go to the viewport because visualItemRect() is in its coordinates.
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, rect.center());
    EXPECT_EQ(cancelled.opened(), 1);
    EXPECT_EQ(cancelled.title, "Edit Alert");
    EXPECT_TRUE(changes.empty());
  }
  // The stored record changed behind the dialog: the editor shows the store's.
  PriceAlertChanges behind;
  behind.note = "newer";
  ASSERT_TRUE(store->update_price_alert(*id, behind));
  // Copied out of the editor, which is gone by the time the value is checked.
  QString note_shown;
  {
    EditorAnswerer editors(true, [&](EditPriceAlertDialog& e) {
      note_shown = e.note_field()->text();
      e.price_field()->setValue(1.15);
      e.one_shot_box()->setChecked(true);
    });
    click(dialog->edit_button());
  }
  EXPECT_EQ(note_shown, "newer");
  const Json stored = *store->get_price_alert(*id);
  EXPECT_EQ(stored.at("price"), 1.15);
  // A field not touched in the editor is saved back as it was.
  EXPECT_EQ(stored.at("condition"), "cross_down");
  EXPECT_EQ(stored.at("is_one_shot"), true);
  EXPECT_EQ(stored.at("owner_chart_id"), 4);
  // Only the saved edit is reported; the cancelled one and the direct write to the store are not.
  EXPECT_EQ(changes, std::vector<std::string>{"EURUSD"});
  EXPECT_EQ(cell(dialog->alerts_table(), 0, 1), "1.15");

  // A price of 0 leaves the stored one while the rest is saved.
  EditorAnswerer zero(true, [](EditPriceAlertDialog& e) {
    e.price_field()->setValue(0);
    e.note_field()->setText("zero");
  });
  // The row is picked again because the saved edit has updated the table, and Edit does nothing
  // without a selected row.
  select_row(*dialog, 0);
  click(dialog->edit_button());
  EXPECT_EQ(store->get_price_alert(*id)->at("price"), 1.15);
  EXPECT_EQ(store->get_price_alert(*id)->at("note"), "zero");
}

TEST_F(PriceAlertsDialogTest, DeleteAsksWithTheShortestStoredPrice) {
  struct Case {
    double price;
    QMessageBox::StandardButton answer;
    const char* question;
  };
  // The question writes the price in its shortest exact form, with ".0" on whole numbers and an
  // exponent for tiny ones. It therefore differs from the table, which shows 0.00001234 in full
  // and leaves out the ".0".
  const Case cases[] = {
      {100.0, QMessageBox::No, "Delete alert at 100.0 ?"},
      {100.0, QMessageBox::Yes, "Delete alert at 100.0 ?"},
      {0.00001234, QMessageBox::Yes, "Delete alert at 1.234e-05 ?"},
      {1.23456789, QMessageBox::Yes, "Delete alert at 1.23456789 ?"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.question);
    changes.clear();
    const qint64 id = alert("EURUSD", c.price);
    auto dialog = open("EURUSD");
    select_row(*dialog, 0);
    BoxAnswerer boxes({c.answer});
    click(dialog->delete_button());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Delete Alert");
    EXPECT_EQ(boxes.seen[0].text, c.question);
    const bool deleted = c.answer == QMessageBox::Yes;
    EXPECT_EQ(store->get_price_alert(id).has_value(), !deleted);
    EXPECT_EQ(dialog->alerts_table()->rowCount(), deleted ? 0 : 1);
    EXPECT_EQ(changes.size(), deleted ? 1u : 0u);
    // After No the alert is still stored. Left there, it would give the next case two alerts, and
    // its table would not be empty after the delete.
    if (!deleted) { ASSERT_TRUE(store->delete_price_alert(id)); }
  }
}

TEST_F(PriceAlertsDialogTest, EditAndDeleteWithoutARowDoNothing) {
  alert("EURUSD", 1.1);
  auto dialog = open("EURUSD");
  // Clears any selection the dialog may have made on opening, so that the buttons really have no
  // row to work on.
  dialog->alerts_table()->clearSelection();
  // Yes and Save stand ready, so a question or an editor that opened by mistake would go through
  // and be seen in the checks below.
  BoxAnswerer boxes({QMessageBox::Yes});
  EditorAnswerer editors(true);
  click(dialog->edit_button());
  click(dialog->delete_button());
  EXPECT_EQ(editors.opened(), 0);
  EXPECT_TRUE(boxes.seen.empty());
  EXPECT_EQ(store->list_price_alerts("EURUSD").size(), 1u);
  EXPECT_TRUE(changes.empty());
}

TEST_F(PriceAlertsDialogTest, TheHistoryListsTheNewest250AndClearsOnYes) {
  const qint64 id = alert("EURUSD", 1.1);
  // Events are one second apart and the list runs newest first, so row r shows event 299 - r. Row
  // 0 is event 299 and the last row, 249, is event 50; the oldest fifty are cut off.
  for (int i = 0; i < 300; ++i) {
    // Odd events belong to the alert and even ones have none, so row 0 (event 299) shows the id
    // and row 1 (event 298) a dash.
    const long long alert_id = i % 2 ? id : 0;  // 0: an event without its alert
    ASSERT_TRUE(store->log_price_alert_event(alert_id, "EURUSD", "cross_up", 1.1, 1.10000123, "n",
                                             1'700'000'000 + i));
  }
  // An event of another symbol, which must stay out of this list and survive the clearing at the
  // end.
  ASSERT_TRUE(store->log_price_alert_event(id, "XAUUSD", "cross", 2000.0, 2000.5));
  auto dialog = open("EURUSD");
  dialog->show();
  QTableWidget* h = dialog->history_table();
  const QStringList headers = {"Time", "Alert ID", "Level", "Hit", "Condition", "Note"};
  for (int c = 0; c < h->columnCount(); ++c) EXPECT_EQ(h->horizontalHeaderItem(c)->text(), headers[c]);
  ASSERT_EQ(h->rowCount(), PriceAlertsDialog::HISTORY_LIMIT);
  const auto time_of = [](int i) {
    return QDateTime::fromSecsSinceEpoch(1'700'000'000 + i).toString("yyyy-MM-dd HH:mm:ss");
  };
  EXPECT_EQ(cell(h, 0, 0), time_of(299));
  EXPECT_EQ(cell(h, 249, 0), time_of(50));
  EXPECT_EQ(cell(h, 0, 1), QString::number(id));
  EXPECT_EQ(cell(h, 1, 1), "-") << "an event without its alert";
  EXPECT_EQ(cell(h, 0, 2), "1.1");
  EXPECT_EQ(cell(h, 0, 3), "1.10000123");
  EXPECT_EQ(cell(h, 0, 4), "Crossing up (↑)");
  EXPECT_EQ(cell(h, 0, 5), "n");

  // Switching to the tab reads the store again.
  ASSERT_TRUE(store->clear_price_alert_events("EURUSD"));
  ASSERT_TRUE(store->log_price_alert_event(id, "EURUSD", "cross", 1.1, 1.2));
  dialog->tabs()->setCurrentIndex(1);
  EXPECT_EQ(h->rowCount(), 1);

  {
    // Answered No first, in a scope of its own, so that this answerer is gone before the one that
    // says Yes.
    BoxAnswerer boxes({QMessageBox::No});
    click(dialog->clear_history_button());
    ASSERT_EQ(boxes.seen.size(), 1u);
    EXPECT_EQ(boxes.seen[0].title, "Clear history");
    EXPECT_EQ(boxes.seen[0].text, "Clear alert trigger history for this symbol?");
    EXPECT_EQ(h->rowCount(), 1);
  }
  BoxAnswerer boxes({QMessageBox::Yes});
  click(dialog->clear_history_button());
  EXPECT_EQ(h->rowCount(), 0);
  EXPECT_TRUE(store->list_price_alert_events("EURUSD").empty());
  EXPECT_EQ(store->list_price_alert_events("XAUUSD").size(), 1u) << "another symbol's history stays";
  EXPECT_TRUE(changes.empty()) << "clearing the history tells nobody";
}

TEST(PriceAlertTexts, PricesAndTimes) {
  // At most eight decimals, rounded, with trailing zeros and a bare point removed: 1950.0 gives
  // "1950" and 123456789.123456789 gives "123456789.12345679". Tiny prices get no exponent, and a
  // price held as text is read as a number first.
  const std::pair<Json, const char*> prices[] = {
      {Json(1.2345), "1.2345"}, {Json(1950.0), "1950"}, {Json(0.00001234), "0.00001234"},
      {Json(2), "2"},           {Json("1.50"), "1.5"},  {Json(123456789.123456789), "123456789.12345679"},
  };
  for (const auto& [value, text] : prices)
    EXPECT_EQ(price_alert_price_text(value), text) << dump_compact(value);
  // Null, zero, negative, non-numeric and impossibly large times all count as never; 1e300 is far
  // beyond any integer of seconds, so it must be caught before it is converted.
  const Json times[] = {Json(), Json(0), Json(-5), Json("x"), Json(1e300)};
  for (const Json& t : times) EXPECT_EQ(price_alert_time_text(t), "-") << dump_compact(t);
  // A condition without a label is shown as its own name in lower case, while a known one is found
  // whatever its case.
  EXPECT_EQ(price_alert_condition_text(Json("Odd_One")), "odd_one");
  EXPECT_EQ(price_alert_condition_text(Json("CROSS")), "Crossing (any)");
}

}  // namespace price_alerts_dialog_test
}  // namespace vantrel
