// The money-management dialog on a real store in a temporary HOME: the
// record it writes, the record it shows, Cancel, the switch of the risk
// model, and a store that refuses the write.
#include "ui/dialogs/money_management_dialog.h"

#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QDoubleSpinBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>

#include <string>

#include "core/json.h"
#include "storage/sqlite.h"
#include "storage/sqlite_store.h"
#include "support/message_box_answerer.h"
#include "support/temp_store.h"
#include "trading/money/mm_settings.h"
#include "ui/widgets/theme_toggle.h"

namespace vantrel {
namespace money_management_dialog_test {

using test::BoxAnswerer;

// Opens the money management dialog on a temporary store, works its controls, and compares the
// record kept under STATE_KEY. The dialog shows the stored record once it is built and writes on
// Save, so a test stores its record before it constructs the dialog. For the table of stored
// records, the controls are gathered into one plain struct and turned into compact JSON text,
// which makes a case a single string comparison. Records are compared as text as well, so key
// order and the form of the numbers count.
constexpr const char* kDefaultRecord = R"({
  "risk_mode": "fixed",
  "risk": {"fixed": {"value": 0.0, "lot_risk": 0.0, "boost": 0.0},
           "percent": {"value": 0.0, "lot_risk": 0.0, "boost": 0.0}},
  "risk_controls": {"min_lot_loss_cap_pct": 50.0, "lot_002_upgrade_cap_pct": 50.0},
  "auto_exit": {"enabled": false, "round_mode": "round_high", "rows": []},
  "defaults": {"trail": {"enabled": false, "value": 0.0},
               "risk_free": {"enabled": false, "value": 0.0},
               "default_tp": {"enabled": false, "value": 0.0},
               "auto_rr": {"enabled": true, "candles": 3, "remove_after_close": true}}})";

// What the controls show, in a form a table can hold.
struct Shown {
  // These defaults equal what an empty store shows, so a table case states only what differs from
  // them.
  int mode = MoneyManagementDialog::FIXED_ID;
  // Both row arrays hold value, lot_risk and boost, in that order.
  double fixed[3] = {0, 0, 0};
  double percent[3] = {0, 0, 0};
  // The first is min_lot_loss_cap, the second lot_002_upgrade_cap.
  double caps[2] = {50, 50};
  bool trail_on = false;
  double trail = 0;
  bool tp_on = false;
  double tp = 0;
  bool rr_on = true;
  int candles = 3;
};

// Reads the controls through the dialog's accessors, so the result is what a user would see and
// not what the record says.
Shown shown_by(const MoneyManagementDialog& d) {
  Shown s;
  // With no button checked this is -1, which matches neither model and fails the comparison.
  s.mode = d.risk_mode_group()->checkedId();
  // The two arrays are paired by index: entry 0 is the fixed row, entry 1 the percent row. Their
  // orders must change together.
  const MoneyManagementDialog::RiskRow* rows[] = {&d.fixed_row(), &d.percent_row()};
  double* into[] = {s.fixed, s.percent};
  for (int i = 0; i < 2; ++i) {
    into[i][0] = rows[i]->value->value();
    into[i][1] = rows[i]->lot_risk->value();
    into[i][2] = rows[i]->boost->value();
  }
  s.caps[0] = d.min_lot_loss_cap()->value();
  s.caps[1] = d.lot_002_upgrade_cap()->value();
  s.trail_on = d.trail_switch()->isChecked();
  s.trail = d.trail_value()->value();
  s.tp_on = d.default_tp_switch()->isChecked();
  s.tp = d.default_tp_value()->value();
  s.rr_on = d.auto_rr_switch()->isChecked();
  s.candles = d.auto_rr_candles()->value();
  return s;
}

// Gives one line of text for the whole struct, so a failed case prints both sides in full without
// a comparison operator or printer for Shown.
std::string describe(const Shown& s) {
  Json out = Json::object();
  out["mode"] = s.mode;
  out["fixed"] = {s.fixed[0], s.fixed[1], s.fixed[2]};
  out["percent"] = {s.percent[0], s.percent[1], s.percent[2]};
  out["caps"] = {s.caps[0], s.caps[1]};
  out["trail"] = {s.trail_on, s.trail};
  out["tp"] = {s.tp_on, s.tp};
  out["rr"] = {s.rr_on, s.candles};
  return dump_compact(out);
}

class MoneyManagementDialogTest : public test::TempStoreTest {
 protected:
  std::string stored() { return store->get_state(MoneyManagementDialog::STATE_KEY, "<none>"); }
  Json stored_json() { return Json::parse(stored()); }
  void store_record(const std::string& text) {
    // A failed assertion leaves only this helper; the calling test runs on, with the failure
    // recorded.
    ASSERT_TRUE(store->set_state(MoneyManagementDialog::STATE_KEY, text));
  }
  // Goes through the button, so the test covers the same path as a user's click, including how the
  // dialog closes or stays open.
  static void save(MoneyManagementDialog& dialog) { QTest::mouseClick(dialog.save_button(), Qt::LeftButton); }
};

TEST_F(MoneyManagementDialogTest, SavingAnEmptyStoreWritesTheDefaultRecordInOrder) {
  MoneyManagementDialog dialog(*store);
  EXPECT_EQ(dialog.objectName(), "moneyManagementDialog");
  EXPECT_EQ(dialog.windowTitle(), "Money Management Setting");
  EXPECT_TRUE(dialog.isModal());
  EXPECT_EQ(dialog.size(), QSize(940, 760));
  EXPECT_EQ(dialog.minimumSize(), QSize(900, 720));
  // The mask must come out as zero: one of these three hints alone fails the check.
  EXPECT_FALSE(dialog.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                                       Qt::WindowContextHelpButtonHint));
  EXPECT_TRUE(dialog.windowFlags() & Qt::WindowCloseButtonHint);
  EXPECT_EQ(dialog.findChildren<QFrame*>(QStringLiteral("mmSectionFrame")).size(), 2);
  EXPECT_EQ(dialog.findChildren<QLabel*>(QStringLiteral("mmSectionHint")).size(), 2);

  // The switches are the compact ones, held at their lowest scale.
  for (ThemeToggle* toggle : {dialog.auto_rr_switch(), dialog.trail_switch(), dialog.default_tp_switch()}) {
    EXPECT_FALSE(toggle->show_icons());
    EXPECT_EQ(toggle->size(), QSize(46, 20));
  }
  struct Field {
    QAbstractSpinBox* box;
    double max;
    QString suffix;
  };
  // A sample across both rows, not the full set: amounts reach a million, caps 1000, and boost,
  // trail and take-profit 100. The clamping cases of the table rest on these limits.
  const Field fields[] = {{dialog.fixed_row().value, 1e6, " $"},   {dialog.percent_row().value, 1e6, " %"},
                          {dialog.fixed_row().lot_risk, 1e6, ""},  {dialog.percent_row().boost, 100, " %"},
                          {dialog.min_lot_loss_cap(), 1000, " %"}, {dialog.lot_002_upgrade_cap(), 1000, " %"},
                          {dialog.trail_value(), 100, ""},         {dialog.default_tp_value(), 100, ""}};
  for (const Field& f : fields) {
    // The table holds the common base class, which has no maximum or decimals, so the cast is
    // needed. It gives null for another kind of box, and the assertion then stops the test.
    auto* box = qobject_cast<QDoubleSpinBox*>(f.box);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->buttonSymbols(), QAbstractSpinBox::NoButtons);
    EXPECT_EQ(box->maximum(), f.max);
    EXPECT_EQ(box->decimals(), 2);
    EXPECT_EQ(box->suffix(), f.suffix);
  }
  EXPECT_EQ(dialog.auto_rr_candles()->minimum(), 1);
  EXPECT_EQ(dialog.auto_rr_candles()->maximum(), 500);
  EXPECT_EQ(dialog.auto_rr_candles()->buttonSymbols(), QAbstractSpinBox::NoButtons);
  // The ids are written as numbers, so a change to the dialog's constants shows up here.
  EXPECT_EQ(dialog.risk_mode_group()->id(dialog.fixed_row().use), 1);
  EXPECT_EQ(dialog.risk_mode_group()->id(dialog.percent_row().use), 2);

  save(dialog);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const Json written = stored_json();
  // Parsing drops the line breaks of the expected text, but the dump keeps key order and tells 0.0
  // from 0, so both must match.
  EXPECT_EQ(dump_compact(written), dump_compact(Json::parse(kDefaultRecord)));
  // The program's own reader takes the record as written.
  const Json payload = money_management_payload_from_text(stored());
  // The reader returns flat keys: the record's defaults.auto_rr.candles arrives as
  // auto_rr_candles.
  EXPECT_EQ(payload["risk_mode"], "fixed");
  EXPECT_EQ(payload["auto_rr_enabled"], true);
  EXPECT_EQ(payload["auto_rr_candles"], 3);
}

TEST_F(MoneyManagementDialogTest, StoredRecordsAreShownWithTheirFallbacksAndClamps) {
  struct Case {
    const char* name;
    std::string text;
    Shown shown;
  };
  // Starts from the default Shown and applies the one change a case describes.
  auto with = [](auto change) {
    Shown s;
    change(s);
    return s;
  };
  // Fallback and clamp differ by case. A candle count of 0 or a text gives the default 3, while -5
  // is raised to 1, 900 lowered to 500 and 12.9 cut to 12. A cap of 0 is kept as 0, and only an
  // absent cap gives 50.
  const Case cases[] = {
      {"nothing stored", "", Shown{}},
      {"not JSON", "{oops", Shown{}},
      {"an array", "[1,2]", Shown{}},
      {"percent in capitals between blanks", R"({"risk_mode": " PERCENT "})",
       with([](Shown& s) { s.mode = MoneyManagementDialog::PERCENT_ID; })},
      {"an unknown model", R"({"risk_mode": "martingale"})", Shown{}},
      {"risk as text",
       R"({"risk_mode": "percent", "risk": "x", "risk_controls": {"min_lot_loss_cap_pct": 7}})",
       with([](Shown& s) {
         // The unusable risk member leaves the rows at zero but does not stop the model and the
         // caps from being read.
         s.mode = MoneyManagementDialog::PERCENT_ID;
         s.caps[0] = 7;
       })},
      {"both rows",
       R"({"risk": {"fixed": {"value": 25, "lot_risk": "4.5", "boost": 10},
                    "percent": {"value": 1.25, "lot_risk": null, "boost": 3}}})",
       with([](Shown& s) {
         // "4.5" is read as a number although stored as text. The null lot_risk below counts as 0
         // and the boost after it is still read, unlike "abc" in the next case, which ends its
         // row.
         s.fixed[0] = 25, s.fixed[1] = 4.5, s.fixed[2] = 10;
         s.percent[0] = 1.25, s.percent[2] = 3;
       })},
      {"an unreadable member zeroes the rest of its row",
       R"({"risk": {"fixed": {"value": 5, "lot_risk": "abc", "boost": 7}}})",
       with([](Shown& s) { s.fixed[0] = 5; })},
      {"a stored value beyond the range", R"({"risk": {"fixed": {"value": 2000000, "boost": 150}}})",
       with([](Shown& s) {
         // The limits of the boxes do the clamping: 2,000,000 becomes 1,000,000, and a boost of
         // 150 becomes 100.
         s.fixed[0] = 1'000'000;
         s.fixed[2] = 100;
       })},
      {"cap 0 and cap absent", R"({"risk_controls": {"min_lot_loss_cap_pct": 0}})",
       with([](Shown& s) { s.caps[0] = 0; })},
      {"only risk_free", R"({"defaults": {"risk_free": {"enabled": true, "value": 1.5}}})",
       with([](Shown& s) {
         // Without a trail member, risk_free supplies both the switch and the value.
         s.trail_on = true;
         s.trail = 1.5;
       })},
      {"trail before risk_free",
       R"({"defaults": {"trail": {"enabled": 1, "value": 2}, "risk_free": {"enabled": false, "value": 9}}})",
       with([](Shown& s) {
         // When both are present trail wins, and its enabled of 1 counts as true.
         s.trail_on = true;
         s.trail = 2;
       })},
      {"a take-profit value that is no number",
       R"({"defaults": {"default_tp": {"enabled": true, "value": "far"}}})",
       with([](Shown& s) { s.tp_on = true; })},
      {"candles 0", R"({"defaults": {"auto_rr": {"enabled": false, "candles": 0}}})",
       with([](Shown& s) { s.rr_on = false; })},
      {"candles -5", R"({"defaults": {"auto_rr": {"candles": -5}}})", with([](Shown& s) { s.candles = 1; })},
      {"candles 900", R"({"defaults": {"auto_rr": {"candles": 900}}})",
       with([](Shown& s) { s.candles = 500; })},
      {"candles 12.9", R"({"defaults": {"auto_rr": {"candles": 12.9}}})",
       with([](Shown& s) { s.candles = 12; })},
      {"candles as text", R"({"defaults": {"auto_rr": {"candles": "many"}}})", Shown{}},
      {"defaults of the wrong kind", R"({"defaults": [1], "risk_controls": "none"})", Shown{}},
  };
  // The cases share one store, so each writes its own text first and replaces what the case before
  // it left.
  for (const Case& c : cases) {
    if (c.text.empty()) {
      (void)store->set_state(MoneyManagementDialog::STATE_KEY, "");
    } else {
      store_record(c.text);
    }
    // Built anew in each round, after the record is in place.
    MoneyManagementDialog dialog(*store);
    EXPECT_EQ(describe(shown_by(dialog)), describe(c.shown)) << c.name;
  }
}

TEST_F(MoneyManagementDialogTest, SavingWritesWhatIsShownWithPartialExitsOff) {
  // Holds values beyond the range, partial exits switched on and an unknown key, so a save that
  // merely copied the old record would fail the checks below.
  store_record(R"({"risk_mode": "percent",
                   "risk": {"fixed": {"value": 2000000, "lot_risk": 3, "boost": 150},
                            "percent": {"value": 1.5, "lot_risk": 0, "boost": 0}},
                   "auto_exit": {"enabled": true, "round_mode": "exact", "rows": [{"tp": 1, "close_pct": 50}]},
                   "defaults": {"risk_free": {"enabled": true, "value": 1.5},
                                "auto_rr": {"candles": 900}},
                   "extra": "dropped"})");
  MoneyManagementDialog dialog(*store);
  save(dialog);
  const Json written = stored_json();
  EXPECT_EQ(written["risk_mode"], "percent");
  // Written from the boxes, not from the old record: the amounts are clamped, and the stored 3
  // comes back as 3.0.
  EXPECT_EQ(dump_compact(written["risk"]["fixed"]), R"({"value":1000000.0,"lot_risk":3.0,"boost":100.0})");
  // The stored row and the "exact" rounding do not survive a save; the block is written in its
  // default form.
  EXPECT_EQ(dump_compact(written["auto_exit"]), R"({"enabled":false,"round_mode":"round_high","rows":[]})");
  EXPECT_EQ(dump_compact(written["defaults"]["trail"]), R"({"enabled":true,"value":1.5})");
  // One pair of controls feeds both members, so they are written alike.
  EXPECT_EQ(written["defaults"]["risk_free"], written["defaults"]["trail"]);
  EXPECT_EQ(written["defaults"]["auto_rr"]["candles"], 500);
  EXPECT_FALSE(written.contains("extra"));
  const Json payload = money_management_payload_from_text(stored());
  EXPECT_EQ(payload["risk_mode"], "percent");
  // Taken from the percent row because that model is chosen; the fixed row would give 1,000,000.
  EXPECT_EQ(payload["risk_value"], 1.5);
  EXPECT_EQ(payload["trail_enabled"], true);
}

TEST_F(MoneyManagementDialogTest, SwitchingTheModelKeepsBothRowsAndCancelWritesNothing) {
  {
    MoneyManagementDialog dialog(*store);
    // Laid out, so the clicks land on the controls whatever style an
    // earlier window left the application in.
    dialog.show();
    dialog.fixed_row().value->setValue(40);
    dialog.fixed_row().lot_risk->setValue(6);
    dialog.percent_row().value->setValue(0.75);
    dialog.percent_row().boost->setValue(12.5);
    QTest::mouseClick(dialog.percent_row().use, Qt::LeftButton);
    EXPECT_TRUE(dialog.percent_row().use->isChecked());
    // The button group is exclusive, so checking one model clears the other.
    EXPECT_FALSE(dialog.fixed_row().use->isChecked());
    QTest::mouseClick(dialog.trail_switch(), Qt::LeftButton);
    dialog.trail_value()->setValue(0.5);
    save(dialog);
  }
  const Json written = stored_json();
  EXPECT_EQ(written["risk_mode"], "percent");
  // Both rows are written whichever model is active, so the fixed amounts are still there after a
  // switch back. The two raw strings join into one text.
  EXPECT_EQ(dump_compact(written["risk"]), R"({"fixed":{"value":40.0,"lot_risk":6.0,"boost":0.0},)"
                                           R"("percent":{"value":0.75,"lot_risk":0.0,"boost":12.5}})");
  EXPECT_EQ(dump_compact(written["defaults"]["risk_free"]), R"({"enabled":true,"value":0.5})");

  // Kept as raw text, so even a rewrite with equal values in another layout would show.
  const std::string before = stored();
  for (const bool by_close : {false, true}) {
    MoneyManagementDialog dialog(*store);
    dialog.show();
    EXPECT_EQ(shown_by(dialog).percent[0], 0.75);
    QTest::mouseClick(dialog.fixed_row().use, Qt::LeftButton);
    dialog.fixed_row().value->setValue(999);
    QTest::mouseClick(dialog.auto_rr_switch(), Qt::LeftButton);
    if (by_close) {
      // Closing a visible QDialog goes through reject(), which is why the dialog is shown first.
      dialog.close();
    } else {
      QTest::mouseClick(dialog.cancel_button(), Qt::LeftButton);
    }
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    // The result is already Rejected on a new dialog, so this check is the one that proves it
    // closed.
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(stored(), before) << (by_close ? "close" : "cancel");
  }
}

TEST_F(MoneyManagementDialogTest, AStoreThatRefusesTheWriteKeepsTheDialogOpenAndTheRecord) {
  // Must be stored before the triggers exist, as they would refuse this write too.
  store_record(R"({"risk_mode": "fixed", "risk": {"fixed": {"value": 10}}})");
  const std::string before = stored();
  {
    // A second connection to the same file. Triggers belong to the database, so they also bind the
    // store's own connection, and this one goes out of scope before the dialog saves.
    sqlite::Database other(store->db_path());
    // Insert and update are both blocked, so the write fails whichever statement it uses. ABORT
    // undoes the failed statement, and reads still work.
    other.exec(
        "CREATE TRIGGER mm_refuse_insert BEFORE INSERT ON app_state BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
    other.exec(
        "CREATE TRIGGER mm_refuse_update BEFORE UPDATE ON app_state BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END");
  }
  MoneyManagementDialog dialog(*store);
  dialog.show();
  dialog.fixed_row().value->setValue(55);
  // Has to exist before the click, because the warning appears while save() is still running.
  BoxAnswerer answerer;
  save(dialog);
  ASSERT_EQ(answerer.seen.size(), 1u);
  EXPECT_EQ(answerer.seen[0].text, "Could not save the money management settings.");
  EXPECT_EQ(answerer.seen[0].icon, QMessageBox::Warning);
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  // The typed amount stays in the box for another attempt, while the store still holds the record
  // with 10.
  EXPECT_EQ(dialog.fixed_row().value->value(), 55);
  EXPECT_EQ(stored(), before);
}

}  // namespace money_management_dialog_test
}  // namespace vantrel
