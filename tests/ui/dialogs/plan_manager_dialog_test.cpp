// The layout plan manager on a real store, its name and layout boxes
// answered as a user would: the name rules, refused and accepted renames,
// cancelled boxes, the order moves and a layout code the chooser lacks.
#include "ui/dialogs/plan_manager_dialog.h"

#include <gtest/gtest.h>

#include <QInputDialog>
#include <QListWidget>
#include <QPushButton>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "application/workspace/controller.h"
#include "storage/sqlite_store.h"
#include "support/shell_dialog_fakes.h"
#include "support/store_fixture.h"
#include "ui/widgets/better_combo_box.h"

namespace vantrel {
namespace plan_manager_dialog_test {

// How the user answers one Add or Edit: the name typed (none: Cancel in the
// name box), then the layout picked, or Cancel or the close button.
struct Entry {
  // Left empty, this cancels the name box and the layout box is never reached, so code and leave
  // go unused.
  std::optional<QString> name;
  std::string code = "HC2";
  enum class Leave { Ok, Cancel, Close } leave = Leave::Ok;
};

// Every box the dialog runs ends up in answer(), which takes its reply from entries and records
// what the box showed at first. Tests queue one Entry per Add or Edit before the click that needs
// it.
class PlanManagerTest : public test::StoreFixture {
 protected:
  void SetUp() override {
    test::StoreFixture::SetUp();
    prompts.on_exec = [this](QDialog& d) { return answer(d); };
  }

  // A QInputDialog is the name box; any other dialog is taken to be the layout box. One Entry
  // serves both: an accepted name leaves it at the front and the layout box removes it. An Entry
  // still queued after a click therefore shows that the layout box did not run.
  int answer(QDialog& d) {
    if (auto* input = qobject_cast<QInputDialog*>(&d)) {
      shown_names.push_back(input->textValue());
      EXPECT_EQ(input->windowTitle(), "Plan Name");
      EXPECT_EQ(input->labelText(), "Name (max 10 chars):");
      // With nothing queued the name box is cancelled, so front() is not read from an empty queue.
      // An Entry without a name is removed here because no layout box will follow to do it.
      if (entries.empty() || !entries.front().name) {
        if (!entries.empty()) entries.pop_front();
        return QDialog::Rejected;
      }
      // Handed over exactly as queued, blanks and excess length included, so the checks on it are
      // the dialog's own.
      input->setTextValue(*entries.front().name);
      return QDialog::Accepted;
    }
    EXPECT_EQ(d.windowTitle(), "Layout");
    auto* chooser = d.findChild<BetterComboBox*>();
    EXPECT_TRUE(chooser && chooser->lineEdit() && chooser->lineEdit()->isReadOnly());
    // Recorded before the index is changed below, so this is the code the box opened with and not
    // the one picked.
    shown_codes.push_back(chooser->currentData().toString().toStdString());
    EXPECT_FALSE(entries.empty());
    // A copy, because pop_front() destroys the element and entry is still read afterwards.
    const Entry entry = entries.front();
    entries.pop_front();
    chooser->setCurrentIndex(chooser->findData(QString::fromStdString(entry.code)));
    if (entry.leave == Entry::Leave::Close) {
      d.close();
    } else {
      for (QPushButton* button : d.findChildren<QPushButton*>())
        if (button->text() == (entry.leave == Entry::Leave::Ok ? "OK" : "Cancel")) button->click();
    }
    return d.result();
  }

  // One string per plan in the store's order, as name/layout code/priority: Alpha on GRID3X2 in
  // first place reads "Alpha/GRID3X2/1". One comparison then covers content and order.
  std::vector<std::string> stored() {
    std::vector<std::string> out;
    for (const Json& plan : store->get_plans().data)
      out.push_back(plan["name"].get<std::string>() + "/" + plan["layout_code"].get<std::string>() + "/" +
                    std::to_string(plan["priority"].get<long long>()));
    return out;
  }
  std::vector<QString> rows(const PlanManagerDialog& d) {
    std::vector<QString> out;
    for (int i = 0; i < d.plan_list()->count(); ++i) out.push_back(d.plan_list()->item(i)->text());
    return out;
  }
  // Writes to the store directly, so tests call it before they build the dialog. It uses EXPECT
  // since gtest's ASSERT macros need a function that returns void.
  qint64 plan(const std::string& name, const std::string& code) {
    const auto id = store->create_plan(name, code);
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }

  test::FakePrompts prompts;
  std::deque<Entry> entries;
  std::vector<QString> shown_names;
  std::vector<std::string> shown_codes;
};

TEST_F(PlanManagerTest, TheWindowListsPlansWithTheirLayoutLabels) {
  plan("Scalp", "HC2");
  // A code with no entry in the layout table: its row shows the raw code in the brackets where a
  // label would be.
  plan("Odd", "XYZ");
  PlanManagerDialog d(*store, &prompts);
  EXPECT_EQ(d.windowTitle(), "Manage KELM Plans");
  EXPECT_TRUE(d.isModal());
  EXPECT_EQ(rows(d), (std::vector<QString>{QString::fromUtf8("Scalp    (دو چارت کنار هم)"), "Odd    (XYZ)"}));
  EXPECT_EQ(d.plan_list()->currentRow(), 0);
  EXPECT_EQ(d.plans_changed().size(), 2u);

  // Every offered code is one the workspace lays out as its label says.
  const std::pair<int, int> grids[] = {{1, 2}, {1, 3}, {1, 4}, {2, 1}, {3, 1}, {2, 2}, {2, 3}, {2, 4}};
  // grids is matched to LAYOUTS by position, so adding or reordering a layout there needs the same
  // change here.
  for (std::size_t i = 0; i < LAYOUTS.size(); ++i)
    EXPECT_EQ(layout_slots(LAYOUTS[i].code), grids[i]) << LAYOUTS[i].code;
}

TEST_F(PlanManagerTest, NamesAreTrimmedAndCountedInCharacters) {
  struct Case {
    QString typed;
    std::optional<std::string> stored;  // none: refused with "Invalid"
  };
  // Length counts after trimming and in characters, not bytes: "  KLMNOPQRST  " is 14 typed
  // characters but 10 kept. The ten Persian letters take 20 bytes in UTF-8 and still pass; the
  // eleventh is refused.
  const Case cases[] = {
      {"ABCDEFGHIJ", "ABCDEFGHIJ"},
      {"ABCDEFGHIJK", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"  Scalp  ", "Scalp"},
      {"  KLMNOPQRST  ", "KLMNOPQRST"},
      {QString::fromUtf8("ابپتثجچحخد"), "ابپتثجچحخد"},
      {QString::fromUtf8("ابپتثجچحخدذ"), std::nullopt},
  };
  PlanManagerDialog d(*store, &prompts);
  std::size_t expected_plans = 0;
  // All cases share one dialog and one store, so plans pile up and the accepted names must differ
  // from each other, or the uniqueness rule would refuse them.
  for (const Case& c : cases) {
    prompts.asked.clear();
    entries = {Entry{c.typed, "VC2"}};
    d.add_button()->click();
    const auto plans = store->get_plans().data;
    if (c.stored) {
      ++expected_plans;
      ASSERT_EQ(plans.size(), expected_plans) << c.typed.toStdString();
      // A new plan goes to the end of the order, so the last one is the one just added.
      EXPECT_EQ(plans.back()["name"], *c.stored);
      EXPECT_EQ(plans.back()["layout_code"], "VC2");
      EXPECT_TRUE(prompts.asked.empty());
      EXPECT_TRUE(entries.empty()) << "the layout box was shown";
    } else {
      EXPECT_EQ(plans.size(), expected_plans) << c.typed.toStdString();
      ASSERT_EQ(prompts.asked.size(), 1u);
      EXPECT_EQ(prompts.asked[0].title, "Invalid");
      EXPECT_EQ(prompts.asked[0].text, "Name is required and must be <= 10 characters.");
      EXPECT_EQ(entries.size(), 1u) << "no layout box after a refused name";
      entries.clear();
    }
  }
  EXPECT_EQ(d.plan_list()->count(), static_cast<int>(expected_plans));
}

TEST_F(PlanManagerTest, ATakenNameIsRefusedAndAPlanMayKeepItsOwn) {
  plan("Alpha", "HC2");
  plan("Beta", "HC3");
  PlanManagerDialog d(*store, &prompts);
  const std::vector<std::string> before = stored();

  entries = {Entry{"Beta", "HC4"}};
  d.add_button()->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].title, "Error");
  EXPECT_EQ(prompts.asked[0].text, "Name must be unique.");
  EXPECT_EQ(stored(), before);

  // Renaming Alpha to Beta is refused; keeping its own name with a new layout passes.
  prompts.asked.clear();
  // One Entry per Edit click below. The blanks around Alpha show that the name is trimmed before
  // it is compared with the plan's own.
  entries = {Entry{"Beta", "HC2"}, Entry{" Alpha ", "GRID3X2"}};
  // Row 0, Alpha, has been current since the dialog opened, so both Edits act on it.
  d.edit_button()->click();
  EXPECT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(stored(), before);
  d.edit_button()->click();
  // Still 1, so the second Edit raised no warning.
  EXPECT_EQ(prompts.count("warning"), 1);
  EXPECT_EQ(stored(), (std::vector<std::string>{"Alpha/GRID3X2/1", "Beta/HC3/2"}));
  EXPECT_EQ(shown_names, (std::vector<QString>{"", "Alpha", "Alpha"})) << "Edit pre-fills the name";
  // Three codes for one Add and two Edits: the layout box also ran for the two refused names, so
  // the uniqueness check comes after it. A name that is too long, by contrast, is refused before
  // it.
  EXPECT_EQ(shown_codes, (std::vector<std::string>{"HC2", "HC2", "HC2"}));
  EXPECT_EQ(d.plan_list()->currentRow(), 0);
}

TEST_F(PlanManagerTest, CancellingEitherBoxChangesNothing) {
  plan("Alpha", "HC2");
  PlanManagerDialog d(*store, &prompts);
  const std::vector<std::string> before = stored();
  // Both buttons go through the same three ways out: Cancel in the name box, Cancel in the layout
  // box, and closing the layout box.
  for (QPushButton* button : {d.add_button(), d.edit_button()}) {
    for (const Entry& entry : {Entry{std::nullopt}, Entry{"Gamma", "VC3", Entry::Leave::Cancel},
                               Entry{"Gamma", "VC3", Entry::Leave::Close}}) {
      entries = {entry};
      button->click();
      // Empty means the boxes really opened and used the Entry; without this, a button that did
      // nothing would pass as well.
      EXPECT_TRUE(entries.empty());
      EXPECT_EQ(stored(), before) << button->text().toStdString();
    }
  }
  EXPECT_TRUE(prompts.asked.empty());
}

TEST_F(PlanManagerTest, MovesKeepTheMovedPlanSelected) {
  plan("A", "HC2");
  plan("B", "HC2");
  plan("C", "HC2");
  PlanManagerDialog d(*store, &prompts);
  // Shortens each row to its first letter and last digit, so "A/HC2/1" becomes "A1". That works
  // only with one-letter names and priorities below 10.
  const auto order = [this] {
    std::string out;
    for (const std::string& row : stored()) out += row.substr(0, 1) + row.back();
    return out;
  };
  ASSERT_EQ(d.plan_list()->currentRow(), 0);
  d.up_button()->click();
  EXPECT_EQ(order(), "A1B2C3") << "the first plan does not move up";
  d.down_button()->click();
  // The second Down moves A again only because the selection went with it: A1B2C3, then B1A2C3,
  // then B1C2A3. Had row 0 stayed current, B would have moved instead.
  d.down_button()->click();
  EXPECT_EQ(order(), "B1C2A3") << "two Downs move the first plan two places";
  EXPECT_EQ(d.plan_list()->currentRow(), 2);
  d.down_button()->click();
  EXPECT_EQ(order(), "B1C2A3") << "the last plan does not move down";
  d.up_button()->click();
  EXPECT_EQ(order(), "B1A2C3");
  EXPECT_EQ(d.plan_list()->currentItem()->text().left(1), "A");
}

TEST_F(PlanManagerTest, DeleteAsksFirstAndRenumbers) {
  plan("A", "HC2");
  plan("B", "HC3");
  plan("C", "HC4");
  PlanManagerDialog d(*store, &prompts);
  d.plan_list()->setCurrentRow(1);
  // The first click is answered No and must leave all three plans; the second, on the same row, is
  // answered Yes.
  prompts.answer_yes = false;
  d.delete_button()->click();
  ASSERT_EQ(prompts.asked.size(), 1u);
  EXPECT_EQ(prompts.asked[0].title, "Delete");
  EXPECT_EQ(prompts.asked[0].text, "Delete this plan?");
  EXPECT_EQ(stored().size(), 3u);
  prompts.answer_yes = true;
  d.delete_button()->click();
  // C moves up from priority 3 to 2, leaving no gap where B was.
  EXPECT_EQ(stored(), (std::vector<std::string>{"A/HC2/1", "C/HC4/2"}));
  // The deleted plan was in row 1; the selection ends on A and not on C, which took that row.
  EXPECT_EQ(d.plan_list()->currentRow(), 0);
}

TEST_F(PlanManagerTest, WithoutPlansTheRowButtonsDoNothing) {
  PlanManagerDialog d(*store, &prompts);
  EXPECT_EQ(d.plan_list()->count(), 0);
  // QListWidget reports -1 when it has no current row, the state each row button has to cope with
  // here.
  EXPECT_EQ(d.plan_list()->currentRow(), -1);
  for (QPushButton* button : {d.edit_button(), d.delete_button(), d.up_button(), d.down_button()}) button->click();
  EXPECT_TRUE(shown_names.empty());
  EXPECT_TRUE(prompts.asked.empty());
  EXPECT_TRUE(stored().empty());
}

TEST_F(PlanManagerTest, AnUnknownLayoutCodeOffersTheFirstAndSavesIt) {
  plan("Odd", "XYZ");
  PlanManagerDialog d(*store, &prompts);
  Entry keep{"Odd"};
  keep.code = "";  // leave the chooser as offered
  entries = {keep};
  // Replaces the fixture's handler, since answer() would set the chooser's index itself. This one
  // accepts the layout box untouched and passes only the name box on to answer().
  prompts.on_exec = [this](QDialog& dialog) {
    if (!qobject_cast<QInputDialog*>(&dialog)) {
      shown_codes.push_back(dialog.findChild<BetterComboBox*>()->currentData().toString().toStdString());
      dialog.accept();
      return dialog.result();
    }
    return answer(dialog);
  };
  d.edit_button()->click();
  EXPECT_EQ(shown_codes, std::vector<std::string>{"HC2"});
  // Accepting without a choice rewrites the stored XYZ to HC2, the code the chooser had fallen
  // back to.
  EXPECT_EQ(stored(), std::vector<std::string>{"Odd/HC2/1"});
}

TEST_F(PlanManagerTest, CloseAcceptsTheDialog) {
  PlanManagerDialog d(*store, &prompts);
  d.close_button()->click();
  EXPECT_EQ(d.result(), QDialog::Accepted);
}

}  // namespace plan_manager_dialog_test
}  // namespace vantrel
