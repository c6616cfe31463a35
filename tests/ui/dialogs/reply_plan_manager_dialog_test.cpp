// The replay plan manager on a real store: what it writes under
// "reply_plans" (ids, members, start forms, unknown members kept), how the
// form follows layout plans and the first chart row, how a stored plan is
// loaded back, the table, and a store that refuses the write.
#include "ui/dialogs/reply_plan_manager_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include <QDateTime>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "storage/sqlite_store.h"
#include "support/shell_dialog_fakes.h"
#include "support/store_fixture.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {
namespace reply_plan_manager_dialog_test {

// Drives the dialog through its widgets on the fixture's store, then compares the JSON list under
// REPLY_PLANS_KEY with the form and the table. A test seeds the store with put() or layout(),
// calls open(), clicks, and reads the result back with stored(). The fake prompts answer the
// delete question and record the messages, and the fixture clock fixes the timestamps. Stored
// order and table order can differ, so rows are looked up by id.
class ReplyPlansTest : public test::StoreFixture {
 protected:
  // The dialog works on the fixture's own store, prompts and clock, so a test can change them
  // while it is open. In "d = open()" the new dialog is built before the old one is destroyed.
  std::unique_ptr<ReplyPlanManagerDialog> open() {
    return std::make_unique<ReplyPlanManagerDialog>(*store, &prompts, nullptr, &clock);
  }
  // A key that was never written reads as an empty list, so a test can call this before the first
  // save.
  Json stored() {
    const std::string text = store->get_kv(REPLY_PLANS_KEY, std::string("[]")).value_or("[]");
    return Json::parse(text);
  }
  // The assertion ends this helper only, not the test that called it.
  void put(const char* text) { ASSERT_TRUE(store->set_kv(REPLY_PLANS_KEY, text)); }
  // EXPECT is used because ASSERT needs a function that returns void. In a fresh store the ids run
  // 1, 2, 3 in order of creation, and some tests write those numbers into their JSON.
  qint64 layout(const std::string& name, const std::string& code) {
    const auto id = store->create_plan(name, code);
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  static std::vector<std::string> timeframes(const ReplyPlanManagerDialog& d) {
    std::vector<std::string> out;
    for (const auto& row : d.chart_rows()) out.push_back(row.timeframe->currentText().toStdString());
    return out;
  }
  static std::vector<std::string> symbols(const ReplyPlanManagerDialog& d) {
    std::vector<std::string> out;
    for (const auto& row : d.chart_rows()) out.push_back(row.symbol->currentText().toStdString());
    return out;
  }
  // The id sits in the first column's user data. Gives -1 for a plan the table does not list,
  // which the delete test checks for.
  static int row_of(const ReplyPlanManagerDialog& d, long long id) {
    for (int row = 0; row < d.table()->rowCount(); ++row)
      if (d.table()->item(row, 0)->data(Qt::UserRole).toLongLong() == id) return row;
    return -1;
  }
  static std::vector<int> selected_rows(const ReplyPlanManagerDialog& d) {
    std::vector<int> out;
    for (const QModelIndex& index : d.table()->selectionModel()->selectedRows()) out.push_back(index.row());
    return out;
  }
  // The text must match a listed entry: findText gives -1 otherwise, and the combo would then be
  // left with no entry chosen.
  static void pick(BetterComboBox* combo, const char* text) { combo->setCurrentIndex(combo->findText(text)); }
  // click() runs the save before it returns, so the store and the form can be checked on the next
  // line.
  void save_named(ReplyPlanManagerDialog& d, const QString& name) {
    d.name_field()->setText(name);
    d.save_button()->click();
  }

  test::FakePrompts prompts;
};

TEST_F(ReplyPlansTest, WithoutLayoutPlansTheBuiltInEntryGivesThreeCharts) {
  auto d = open();
  EXPECT_EQ(d->windowTitle(), "Replay Project");
  ASSERT_EQ(d->kelm_plan_combo()->count(), 1);
  EXPECT_EQ(d->kelm_plan_combo()->currentText(), "Default (HC3)");
  ASSERT_EQ(d->chart_rows().size(), 3u);
  EXPECT_EQ(d->save_button()->text(), "Create");
  EXPECT_TRUE(d->days_radio()->isChecked());

  // The spaces at both ends must be gone from the stored name, while the one inside it stays.
  save_named(*d, QString::fromUtf8("  طرح اول  "));
  const std::string raw = store->get_kv(REPLY_PLANS_KEY).value_or("");
  // The raw text is searched because escaped characters would look the same once parsed.
  EXPECT_NE(raw.find("طرح اول"), std::string::npos) << "non-ASCII is written as itself: " << raw;
  const Json plans = stored();
  ASSERT_EQ(plans.size(), 1u);
  const Json& plan = plans[0];
  // Comparing the keys as a list also checks the order in which they are written, not only that
  // they are there.
  std::vector<std::string> keys;
  for (auto it = plan.begin(); it != plan.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "created_at", "updated_at", "name", "kelm_plan_id",
                                            "kelm_plan_name", "kelm_layout_code", "chart_count", "charts",
                                            "start"}));
  EXPECT_EQ(plan["id"], 1);
  EXPECT_EQ(plan["created_at"], 1'700'000'000);
  EXPECT_EQ(plan["name"], "طرح اول");
  // The built-in entry has no layout plan behind it, so the id is null and name and code are
  // empty; only the chart count of 3 is recorded.
  EXPECT_TRUE(plan["kelm_plan_id"].is_null());
  EXPECT_EQ(plan["kelm_plan_name"], "");
  EXPECT_EQ(plan["kelm_layout_code"], "");
  EXPECT_EQ(plan["chart_count"], 3);
  EXPECT_EQ(plan["charts"], Json::parse(R"([{"symbol":"XAUUSD","tf":"M1"},{"symbol":"XAUUSD","tf":"M5"},
                                            {"symbol":"XAUUSD","tf":"M15"}])"));
  EXPECT_EQ(plan["start"], Json::parse(R"({"mode":"days_before","n":1})"));
  // After the save the form holds the stored plan 1, so another click would update it instead of
  // adding a second one.
  EXPECT_EQ(d->save_button()->text(), "Save");
  EXPECT_EQ(d->editing_plan_id(), 1);
}

TEST_F(ReplyPlansTest, TheDisplayPlanSetsTheChartRows) {
  const qint64 unnamed = layout("Unnamed", "GRID4X2");
  // The name is blanked directly in the table, so the entry must take its label from the id: "Plan
  // 1 (GRID4X2)".
  exec("UPDATE plans SET name = '' WHERE id = ?", {sqlite::Value(unnamed)});
  layout(" Wide ", "hc4");
  layout("Odd", "XYZ");
  auto d = open();
  BetterComboBox* combo = d->kelm_plan_combo();
  // Three layout plans give three entries: the built-in one is offered only when there are none.
  ASSERT_EQ(combo->count(), 3);
  EXPECT_EQ(combo->itemText(0), "Plan 1 (GRID4X2)");
  EXPECT_EQ(combo->itemText(1), "Wide (HC4)");
  // GRID4X2 gives 8 charts and HC4 gives 4; XYZ is not a known code and falls back to 3.
  const std::size_t rows[] = {8, 4, 3};
  for (int i = 0; i < 3; ++i) {
    combo->setCurrentIndex(i);
    EXPECT_EQ(d->chart_rows().size(), rows[i]) << i;
  }
  combo->setCurrentIndex(1);
  save_named(*d, "Four");
  const Json plan = stored()[0];
  // The second layout was created as " Wide " with "hc4", yet the plan records the trimmed name
  // and the upper-case code.
  EXPECT_EQ(plan["kelm_plan_id"], 2);
  EXPECT_EQ(plan["kelm_plan_name"], "Wide");
  EXPECT_EQ(plan["kelm_layout_code"], "HC4");
  EXPECT_EQ(plan["chart_count"], 4);
  EXPECT_EQ(plan["charts"].size(), 4u);

  // Case does not matter, a grid gives the product of its two numbers (3X2 is 6), and an unknown
  // or empty code gives 3.
  const std::pair<const char*, int> counts[] = {{"HC2", 2}, {"hc3", 3}, {"HC4", 4}, {"VC2", 2}, {"VC3", 3},
                                                {"GRID2X2", 4}, {"GRID3X2", 6}, {"GRID4X2", 8}, {"XYZ", 3},
                                                {"", 3}};
  for (const auto& [code, n] : counts) EXPECT_EQ(reply_chart_count(code), n) << code;
}

TEST_F(ReplyPlansTest, NewIdsFollowTheLargestStored) {
  auto d = open();
  save_named(*d, "First");
  EXPECT_EQ(stored()[0]["id"], 1);

  // The ids "x" and missing do not count, so the largest is 5 and the next plan gets 6. Those
  // records stay in the store all the same, which makes six in all after the save.
  put(R"([{"id": 1, "name": "a"}, {"id": "x", "name": "b"}, {"id": 2, "name": "c"}, {"name": "d"},
          {"id": 5, "name": "e"}])");
  d = open();
  d->new_button()->click();
  save_named(*d, "Sixth");
  EXPECT_EQ(stored().back()["id"], 6);
  EXPECT_EQ(stored().size(), 6u);

  // Deleting 6 lets the next new plan take 6 again.
  d->table()->selectRow(row_of(*d, 6));
  prompts.answer_yes = true;
  d->delete_button()->click();
  EXPECT_EQ(prompts.asked.back().text, "Delete selected plan?");
  EXPECT_EQ(row_of(*d, 6), -1);
  // The deleted plan was the one in the form, so the form goes back to composing a new plan.
  EXPECT_EQ(d->save_button()->text(), "Create");
  save_named(*d, "Again");
  // With 6 gone the largest id is 5 again, so an id is unique among the stored plans but not over
  // time.
  EXPECT_EQ(stored().back()["id"], 6);
  EXPECT_EQ(stored().back()["name"], "Again");
  // Six records are stored, but only ids 1, 2, 5 and 6 have a row.
  EXPECT_EQ(d->table()->rowCount(), 4) << "the records without a whole-number id are not listed";

  // Past the largest id there is none larger: the smallest free one, never
  // an overflowed negative.
  for (const char* text :
       {R"([{"id": 9223372036854775807, "name": "last"}, {"id": 1, "name": "a"}])",
        R"([{"id": "9223372036854775807", "name": "last"}, {"id": 1}, {"id": 2}, {"id": 4}])"}) {
    SCOPED_TRACE(text);
    put(text);
    d = open();
    save_named(*d, "Next");
    EXPECT_EQ(stored().back()["name"], "Next");
    // The first text ends with three records and 1 is taken, so the new id is 2. The second has 1,
    // 2 and 4 taken, so it is 3. There the largest id is a string of digits and still counts; if
    // it did not, the new id would be 5.
    EXPECT_EQ(stored().back()["id"], stored().size() == 3u ? 2 : 3);
    EXPECT_EQ(d->editing_plan_id(), stored().back()["id"].get<long long>());
  }
}

TEST_F(ReplyPlansTest, LaterRowsFollowTheFirstUntilTheUserChangesThem) {
  layout("Three", "HC3");
  layout("Four", "GRID2X2");
  auto d = open();
  const auto& rows = d->chart_rows();
  ASSERT_EQ(rows.size(), 3u);
  pick(rows[0].timeframe, "D1");
  // Following rows take the next larger timeframes in turn. Above D1 there is only W1, so both
  // later rows show it.
  EXPECT_EQ(timeframes(*d), (std::vector<std::string>{"D1", "W1", "W1"}));

  // A row the user changed keeps its value.
  pick(rows[1].timeframe, "M5");
  // Changing only the symbol pins the third row's symbol; its timeframe still follows the first
  // row.
  rows[2].symbol->setCurrentIndex(1);
  const std::string third = rows[2].symbol->currentText().toStdString();
  pick(rows[0].timeframe, "H1");
  rows[0].symbol->setCurrentIndex(2);
  const std::string first = rows[0].symbol->currentText().toStdString();
  // The second row is pinned at M5 and takes no step, so the third gets H4, the first step after
  // H1, and not D1.
  EXPECT_EQ(timeframes(*d), (std::vector<std::string>{"H1", "M5", "H4"}));
  // The second row had only its timeframe changed, so its symbol still follows the first row.
  EXPECT_EQ(symbols(*d), (std::vector<std::string>{first, first, third}));

  // Another display plan discards the input: every row takes the defaults.
  d->kelm_plan_combo()->setCurrentIndex(1);
  // The rows are fetched again because this layout has four charts, where the earlier one had
  // three.
  pick(d->chart_rows()[0].timeframe, "H4");
  EXPECT_EQ(timeframes(*d), (std::vector<std::string>{"H4", "D1", "W1", "W1"}));
  d->kelm_plan_combo()->setCurrentIndex(0);
  // Back on the first layout, neither the H1 nor the pinned M5 has come back.
  EXPECT_EQ(timeframes(*d), (std::vector<std::string>{"M1", "M5", "M15"}));
  EXPECT_EQ(symbols(*d)[1], symbols(*d)[0]);
}

TEST_F(ReplyPlansTest, StartChoicesRoundTrip) {
  // One start choice: how to make it in the widgets, the JSON it must store, and the text the
  // table must show for it.
  struct Case {
    const char* name;
    std::function<void(ReplyPlanManagerDialog&)> choose;
    const char* stored;
    const char* shown;
  };
  const Case cases[] = {
      {"all",
       [](ReplyPlanManagerDialog& d) {
         // Weeks and 7 are set first to show that "all data" overrides a live choice: neither
         // reaches the stored start.
         d.weeks_radio()->setChecked(true);
         d.weeks_spin()->setValue(7);
         d.all_data_box()->setChecked(true);
       },
       R"({"mode":"all_data"})", "All server data"},
      {"time",
       [](ReplyPlanManagerDialog& d) {
         d.datetime_radio()->setChecked(true);
         d.datetime_edit()->setDateTime(QDateTime(QDate(2024, 5, 1), QTime(10, 30)));
       },
       R"({"mode":"datetime","datetime":"2024-05-01 10:30"})", "From 2024-05-01 10:30"},
      {"days", [](ReplyPlanManagerDialog& d) { d.days_spin()->setValue(3650); }, R"({"mode":"days_before","n":3650})",
       "3650 day(s) before"},
      {"weeks",
       [](ReplyPlanManagerDialog& d) {
         d.weeks_radio()->setChecked(true);
         d.weeks_spin()->setValue(3);
       },
       R"({"mode":"weeks_before","n":3})", "3 week(s) before"},
      {"months",
       [](ReplyPlanManagerDialog& d) {
         d.months_radio()->setChecked(true);
         d.months_spin()->setValue(240);
       },
       R"({"mode":"months_before","n":240})", "240 month(s) before"},
  };
  for (const Case& c : cases) {
    // Emptying the list for each case makes the saved plan id 1 in row 0, as the checks below
    // expect.
    put("[]");
    auto d = open();
    c.choose(*d);
    // Ticking "all data" only disables the other start inputs; it does not move the selection to
    // another radio.
    if (d->all_data_box()->isChecked()) {
      EXPECT_FALSE(d->weeks_radio()->isEnabled());
      EXPECT_FALSE(d->datetime_edit()->isEnabled());
      EXPECT_TRUE(d->weeks_radio()->isChecked()) << "the radio stays selected";
    }
    save_named(*d, c.name);
    EXPECT_EQ(stored()[0]["start"], Json::parse(c.stored)) << c.name;
    EXPECT_EQ(d->table()->item(0, 2)->text(), c.shown);

    // Loaded back in a new dialog.
    auto again = open();
    again->table()->selectRow(0);
    EXPECT_EQ(again->editing_plan_id(), 1);
    EXPECT_EQ(again->all_data_box()->isChecked(), std::string(c.name) == "all");
    const Json start = Json::parse(c.stored);
    // The stored start holds only the mode, so the 7 weeks are lost on reload and the form shows
    // the days default of 1.
    if (start["mode"] == "all_data") {
      EXPECT_TRUE(again->days_radio()->isChecked());
      EXPECT_EQ(again->days_spin()->value(), 1);
      EXPECT_TRUE(again->all_data_box()->isChecked());
    }
    if (start["mode"] == "datetime") {
      EXPECT_EQ(again->datetime_edit()->dateTime(), QDateTime(QDate(2024, 5, 1), QTime(10, 30)));
    }
    if (start["mode"] == "weeks_before") { EXPECT_EQ(again->weeks_spin()->value(), 3); }
    if (start["mode"] == "months_before") { EXPECT_EQ(again->months_spin()->value(), 240); }
  }

  // The readers' defaults: an unlisted mode is days, a missing or zero n is 1.
  const std::pair<const char*, const char*> texts[] = {{R"({})", "1 day(s) before"},
                                                       {R"({"mode":"odd","n":4})", "4 day(s) before"},
                                                       {R"({"mode":"weeks_before","n":0})", "1 week(s) before"},
                                                       {R"({"mode":"datetime"})", "From a specific time"}};
  // The second text shows that an unlisted mode still uses its n: "odd" with 4 reads as 4 days. A
  // datetime start without its value gets a general text, not an error.
  for (const auto& [start, text] : texts) EXPECT_EQ(reply_start_text(Json::parse(start)), text) << start;
}

TEST_F(ReplyPlansTest, AStoredPlanLoadsIntoTheForm) {
  const qint64 hc2 = layout("Two", "HC2");
  const qint64 vc3 = layout("Tall", "VC3");
  const qint64 hc4 = layout("Four", "HC4");
  (void)hc2;
  // The stored layout plan, else one of the same code, else one of the same count, else the current entry.
  put(R"([{"id": 1, "name": "By id", "kelm_plan_id": 3, "kelm_layout_code": "VC3", "chart_count": 3,
           "charts": [{"symbol": "eurusd", "tf": "h1"}, {"symbol": "NOTLISTED", "tf": ""}], "updated_at": 40},
          {"id": 2, "name": "By code", "kelm_plan_id": 99, "kelm_layout_code": "vc3", "chart_count": 4,
           "updated_at": 30},
          {"id": 3, "name": "By count", "kelm_plan_id": 99, "kelm_layout_code": "ZZZ", "chart_count": 4,
           "start": {"mode": "months_before", "n": 9999}, "updated_at": 20},
          {"id": 4, "name": "No match", "kelm_plan_id": 99, "kelm_layout_code": "ZZZ", "chart_count": 6,
           "updated_at": 10}])");
  auto d = open();
  EXPECT_EQ(d->table()->item(0, 0)->text(), "By id") << "newest first";
  // Selecting a row loads that plan into the form; the result is the id of the layout plan the
  // combo then shows. The order of the calls matters, as each starts from the entry the one before
  // left.
  const auto load = [&](long long id) {
    d->table()->selectRow(row_of(*d, id));
    return d->kelm_plan_combo()->currentData().toLongLong();
  };
  // The id 3 wins although the code VC3 and the count 3 both point to the other layout.
  EXPECT_EQ(load(1), hc4);
  EXPECT_EQ(d->name_field()->text(), "By id");
  // Stored symbols and timeframes are shown in upper case: "eurusd" becomes EURUSD and "h1"
  // becomes H1.
  EXPECT_EQ(symbols(*d)[0], "EURUSD");
  EXPECT_EQ(symbols(*d)[1], "NOTLISTED") << "stored text that the list lacks is kept";
  // The empty stored timeframe shows as M1 and takes no step, so the last two rows get H4 and D1,
  // the first and second step after H1.
  EXPECT_EQ(timeframes(*d), (std::vector<std::string>{"H1", "M1", "H4", "D1"}))
      << "the rows past the stored charts follow the first";
  // No layout has id 99, so the code decides, whatever its case. It goes before the count, as 4
  // charts would have given the HC4 layout.
  EXPECT_EQ(load(2), vc3);
  // Neither id 99 nor code ZZZ exists, so the count of 4 decides.
  EXPECT_EQ(load(3), hc4);
  EXPECT_EQ(d->months_spin()->value(), 240) << "clamped to the spin box";
  EXPECT_TRUE(d->months_radio()->isChecked());
  // No layout has 6 charts, so the combo keeps the entry that loading plan 3 left there.
  EXPECT_EQ(load(4), hc4) << "the entry stays as it was";
  EXPECT_EQ(d->editing_plan_id(), 4);

  // Saving the loaded plan keeps the stored members it does not know, in order.
  put(R"([{"id": 1, "extra": "kept", "name": "Old", "created_at": 5, "updated_at": 6, "charts": []}, 7])");
  d = open();
  d->table()->selectRow(0);
  // 90,000 ms are 90 seconds, so the update time becomes 1,700,000,090 while the creation time
  // stays 5.
  clock.advance_ms(90'000);
  save_named(*d, "New");
  const Json plans = stored();
  ASSERT_EQ(plans.size(), 1u) << "non-objects are gone after a save";
  std::vector<std::string> keys;
  for (auto it = plans[0].begin(); it != plans[0].end(); ++it) keys.push_back(it.key());
  // Members already stored keep their places, including the unknown "extra"; the ones the record
  // lacked are added at the end.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "extra", "name", "created_at", "updated_at", "charts",
                                            "kelm_plan_id", "kelm_plan_name", "kelm_layout_code", "chart_count",
                                            "start"}));
  EXPECT_EQ(plans[0]["created_at"], 5);
  EXPECT_EQ(plans[0]["updated_at"], 1'700'000'090);
  EXPECT_EQ(plans[0]["name"], "New");
}

TEST_F(ReplyPlansTest, ASaveKeepsTheSavedPlanInTheFormWhateverIsPreset) {
  put(R"([{"id": 1, "name": "Preset", "updated_at": 100}])");
  auto d = open();
  // The preset both marks the caller's choice and loads that plan into the form.
  d->set_current_selected_id(1);
  ASSERT_EQ(d->editing_plan_id(), 1);
  ASSERT_EQ(selected_rows(*d), std::vector<int>{0});

  // New empties the form but leaves the caller's choice at 1, which is checked again further down.
  d->new_button()->click();
  EXPECT_EQ(d->name_field()->text(), "");
  EXPECT_EQ(d->save_button()->text(), "Create");
  save_named(*d, "Mine");
  EXPECT_EQ(d->editing_plan_id(), 2);
  EXPECT_EQ(d->name_field()->text(), "Mine");
  EXPECT_EQ(selected_rows(*d), std::vector<int>{row_of(*d, 2)});
  // The next edit lands on the saved plan, not on the preset.
  save_named(*d, "Mine again");
  // The second save changed plan 2 where it stands, so the stored order is unchanged.
  EXPECT_EQ(stored()[0]["name"], "Preset");
  EXPECT_EQ(stored()[1]["name"], "Mine again");
  // The plan in the form (2) and the plan the caller gets (1) are kept apart; saving must not
  // change the caller's choice.
  EXPECT_EQ(d->selected_plan_id(), 1);

  // Hidden by the filter, the saved plan keeps the form but no row is selected.
  d->filter_field()->setText("PRES");
  // The filter ignores case: "PRES" matches "Preset" but not "Mine again".
  EXPECT_TRUE(d->table()->isRowHidden(row_of(*d, 2)));
  EXPECT_FALSE(d->table()->isRowHidden(row_of(*d, 1)));
  // The save must keep the filter, and the lack of a visible row must not empty the form.
  save_named(*d, "Mine third");
  EXPECT_TRUE(selected_rows(*d).empty());
  EXPECT_EQ(d->editing_plan_id(), 2);
  EXPECT_EQ(d->name_field()->text(), "Mine third");
}

TEST_F(ReplyPlansTest, SelectAndDeleteAnswerTheCaller) {
  put(R"([{"id": 1, "name": "One", "updated_at": 2}, {"id": 2, "name": "Two", "updated_at": 1}])");
  auto d = open();
  d->set_current_selected_id(2);
  // With no row selected, Select has nothing to return even though a preset was given.
  d->table()->clearSelection();
  d->select_button()->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].title, "Select");
  EXPECT_EQ(prompts.asked[0].text, "Select a plan from the list.");
  // The result is still 0, not Accepted: the message must not close the dialog with a choice.
  EXPECT_EQ(d->result(), 0);

  // Deleting the preset plan leaves none chosen, also after Close.
  d->table()->selectRow(row_of(*d, 2));
  // Answering no must leave both records in the store.
  prompts.answer_yes = false;
  d->delete_button()->click();
  EXPECT_EQ(stored().size(), 2u);
  prompts.answer_yes = true;
  d->delete_button()->click();
  EXPECT_EQ(stored().size(), 1u);
  EXPECT_FALSE(d->selected_plan_id());
  d->close_button()->click();
  EXPECT_EQ(d->result(), QDialog::Rejected);
  EXPECT_FALSE(d->selected_plan_id());

  d = open();
  d->set_current_selected_id(7);
  EXPECT_EQ(d->selected_plan_id(), 7) << "a preset that is not listed stays";
  d->table()->selectRow(0);
  // Select replaces the preset 7 with the plan in the selected row.
  d->select_button()->click();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(d->selected_plan_id(), 1);
}

TEST_F(ReplyPlansTest, ValidationStopsTheSave) {
  auto d = open();
  save_named(*d, "   ");
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].title, "Name");
  EXPECT_EQ(prompts.asked[0].text, "Plan name is required.");
  // The key does not exist at all, so the check on the name comes before any write.
  EXPECT_FALSE(store->get_kv(REPLY_PLANS_KEY));
  EXPECT_EQ(d->name_field()->maxLength(), 100);
}

TEST_F(ReplyPlansTest, AStoredObjectBecomesAOneElementArray) {
  put(R"({"id": 1, "name": "not a list"})");
  auto d = open();
  // An object is not a list of plans, so nothing is listed, even though it has an id and a name.
  EXPECT_EQ(d->table()->rowCount(), 0);
  save_named(*d, "Only");
  const Json plans = stored();
  ASSERT_TRUE(plans.is_array());
  ASSERT_EQ(plans.size(), 1u);
  // The old object is dropped, so numbering starts at 1 again.
  EXPECT_EQ(plans[0]["id"], 1);
}

TEST_F(ReplyPlansTest, AReadOnlyStoreWarnsAndShowsWhatIsStored) {
  put(R"([{"id": 1, "name": "Kept", "updated_at": 1}])");
  auto d = open();
  // SQLite now refuses writes but still reads, so the dialog can show the stored list after the
  // failed save.
  exec("PRAGMA query_only = 1");
  save_named(*d, "Lost");
  ASSERT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(prompts.asked[0].text, "Could not save replay plans.");
  ASSERT_EQ(d->table()->rowCount(), 1);
  EXPECT_EQ(d->table()->item(0, 0)->text(), "Kept");
  EXPECT_EQ(d->save_button()->text(), "Create") << "the form still composes the new plan";
  EXPECT_EQ(d->name_field()->text(), "Lost");

  d->table()->selectRow(0);
  prompts.answer_yes = true;
  d->delete_button()->click();
  // Warnings are counted by kind because the delete also asks its question. The row has to stay,
  // as the record is still stored.
  EXPECT_EQ(prompts.count("warning"), 2);
  EXPECT_EQ(d->table()->rowCount(), 1);
}

TEST_F(ReplyPlansTest, TheThemeChoosesTheIconSet) {
  auto d = open();
  // No icon is set until a theme has been applied.
  for (QLabel* label : d->icon_labels()) EXPECT_TRUE(label->pixmap().isNull());
  for (const char* mode : {"light", "dark"}) {
    d->apply_theme(mode);
    // The count is checked first because the loop below would pass on an empty list.
    ASSERT_EQ(d->icon_labels().size(), 5u);
    for (QLabel* label : d->icon_labels()) {
      EXPECT_FALSE(label->pixmap().isNull()) << mode;
      // The size is taken in device-independent pixels, so it is 18 by 18 whatever the screen's
      // scale.
      EXPECT_EQ(label->pixmap().deviceIndependentSize().toSize(), QSize(18, 18));
    }
  }
}

}  // namespace reply_plan_manager_dialog_test
}  // namespace vantrel
