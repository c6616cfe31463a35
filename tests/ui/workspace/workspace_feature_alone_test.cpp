// The workspace feature built alone: the real store, plain widgets for the
// corner row and the container, no window.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "application/workspace/splitter_layouts.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "support/workspace_alone.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/workspace/workspace_feature.h"

namespace vantrel {
namespace workspace_feature_alone_test {

// Drives the workspace feature directly, with the fixture in the place of the window: it owns the
// widgets, the canned answers and the dialogs, and the feature works through pointers to them. A
// test seeds plans and state keys in the store, then calls the feature or moves the plan combo.
// Results are read from the emitted signals, the widgets and the store. A signal that asks for a
// workspace opens none here, so the signal itself is the outcome. Chart sizes need a container
// handed over first and a restore scheduled after it.
class WorkspaceFeatureAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    WorkspaceFeature::Dependencies d{*store};
    d.plan_combo = &plan_combo;
    d.single_symbol_combo = &symbol_combo;
    d.reply_plan_label = &reply_label;
    d.dialog_parent = &root;
    // These values come back in the checks: two symbols make a symbol combo of two entries, and
    // "light" is the theme the reply-plan dialog receives.
    answers.symbols.list = {"EURUSD", "XAUUSD"};
    answers.theme.value = "light";
    d.symbols = &answers.symbols;
    d.theme = &answers.theme;
    d.dialogs = &dialogs;
    feature = std::make_unique<WorkspaceFeature>(std::move(d));
    feature->set_overlay_parent(&root);
    root.resize(900, 500);
  }
  void TearDown() override {
    // The feature goes first, while the widgets, dialogs and store it refers to still exist. The
    // container follows; deleting a child widget takes it out of its parent, so root does not
    // delete it again.
    feature.reset();
    container.reset();
    test::TempStoreTest::TearDown();
  }
  qint64 plan(const char* name, const char* layout) {
    const auto id = store->create_plan(name, layout);
    // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(id.ok) << id.error;
    return id.data;
  }
  // A container as the window builds one: a named splitter of chart panels.
  QSplitter* build_container(int panels) {
    // The assignment deletes the container of an earlier call together with its splitter, so a
    // caller must drop the old splitter pointer and keep the returned one.
    container = std::make_unique<QWidget>(&root);
    auto* layout = new QVBoxLayout(container.get());
    auto* splitter = new QSplitter(Qt::Horizontal);
    splitter->setObjectName(QStringLiteral("vantrelWorkspaceSplitterRoot"));
    for (int i = 0; i < panels; ++i) splitter->addWidget(new ChartPanel({"XAUUSD"}, {}, nullptr, true));
    layout->addWidget(splitter);
    container->resize(900, 500);
    container->show();
    feature->set_container(container.get());
    return splitter;
  }
  // Reads the store on each call, so a check sees what was really written and not what the feature
  // holds in memory.
  Json layouts() { return parse_splitter_layouts(store->get_state(STATE_KEY_WORKSPACE_SPLITTER_LAYOUTS)); }

  // The reply-plan dialog as the user answers it; it records what it was asked.
  struct Dialogs final : WorkspaceDialogs {
    void run_plan_manager() override {}
    ReplyPlanDialogResult run_reply_plan_manager(std::optional<long long> current,
                                                 const std::string& theme) override {
      asked = {current, theme};
      return answer;
    }
    void run_money_management_dialog() override {}
    QDialog* symbol_list_dialog() override { return nullptr; }
    void refresh_symbol_list_dialog() override {}
    void center_dialog(QDialog*) override {}
    std::pair<std::optional<long long>, std::string> asked;
    ReplyPlanDialogResult answer;
  };

  // Declared before the container and so destroyed after it. The other order would let root delete
  // its child and the unique_ptr delete it a second time.
  QWidget root;
  QComboBox plan_combo;
  QComboBox symbol_combo;
  QLabel reply_label;
  std::unique_ptr<QWidget> container;
  test::WindowAnswersAlone answers;
  Dialogs dialogs;
  std::unique_ptr<WorkspaceFeature> feature;
};

TEST_F(WorkspaceFeatureAloneTest, TheLastRunsPlanIsAskedForAndAPickAsksForItsWorkspace) {
  plan("Alpha", "HC2");
  const qint64 beta = plan("Beta", "HC3");
  ASSERT_TRUE(store->set_state("mode", "plan"));
  ASSERT_TRUE(store->set_state("last_plan_id", std::to_string(beta)));
  // Stored with spaces and in lower case on purpose: the pair must leave the feature as EURUSD and
  // H1.
  ASSERT_TRUE(store->set_state("single_symbol", " eurusd "));
  ASSERT_TRUE(store->set_state("single_tf", "h1"));
  // A spy records only what is emitted after its construction, so both are set up before the
  // restore.
  QSignalSpy plans(feature.get(), &WorkspaceFeature::plan_requested);
  QSignalSpy singles(feature.get(), &WorkspaceFeature::single_requested);

  feature->restore();
  ASSERT_EQ(plan_combo.count(), 3);
  EXPECT_EQ(plan_combo.itemText(0), "Single-Chart");
  EXPECT_EQ(plan_combo.currentText(), "Beta");
  ASSERT_EQ(plans.count(), 1) << "the restore's own selection asks nothing more";
  EXPECT_EQ(plans.at(0).at(0).toLongLong(), beta);
  EXPECT_EQ(singles.count(), 0);
  EXPECT_EQ(symbol_combo.count(), 2) << "the active symbols";

  // The user picks the single entry: the stored pair, in capitals.
  plan_combo.setCurrentIndex(0);
  // The combo stood at index 2, Beta, so going to 0 is a change; Qt does not emit
  // currentIndexChanged for an index that stays the same.
  ASSERT_EQ(singles.count(), 1);
  EXPECT_EQ(singles.at(0).at(0).toString(), "EURUSD");
  EXPECT_EQ(singles.at(0).at(1).toString(), "H1");
  EXPECT_EQ(symbol_combo.currentText(), "EURUSD");

  // A stored single workspace comes back as one.
  ASSERT_TRUE(store->set_state("mode", "single"));
  ASSERT_TRUE(store->set_state("single_symbol", "XAUUSD"));
  feature->_restore_snapshot();
  // The combo is already at index 0 here, so this second request comes from the restore and not
  // from a changed selection.
  ASSERT_EQ(singles.count(), 2);
  EXPECT_EQ(singles.at(1).at(0).toString(), "XAUUSD");
  EXPECT_EQ(plan_combo.currentIndex(), 0);
}

TEST_F(WorkspaceFeatureAloneTest, TheReplyPlanDialogGetsTheThemeAndItsChoiceIsStored) {
  // The plans are kept as a JSON list with numeric ids, while the selected id is kept apart from
  // them as text.
  ASSERT_TRUE(store->set_kv("reply_plans", R"([{"id": 4, "name": "Four"}, {"id": 5, "name": "Five"}])"));
  ASSERT_TRUE(store->set_state("reply_plan_id", "4"));
  feature->restore();
  EXPECT_EQ(reply_label.text(), "Four");

  dialogs.answer = ReplyPlanDialogResult{true, 5};
  feature->_open_reply_plan_manager();
  // The dialog is asked with the plan active before it opened, 4, and not with the 5 it is about
  // to answer.
  EXPECT_EQ(dialogs.asked.first, 4);
  EXPECT_EQ(dialogs.asked.second, "light");
  EXPECT_EQ(store->get_state("reply_plan_id"), "5");
  EXPECT_EQ(reply_label.text(), "Five");
}

TEST_F(WorkspaceFeatureAloneTest, ChartSizesAreKeptPerLayoutAndReset) {
  QSignalSpy reset_available(feature.get(), &WorkspaceFeature::layout_reset_available);
  QSignalSpy statuses(feature.get(), &WorkspaceFeature::status_message);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  QSplitter* splitter = build_container(3);
  // Lets the event loop lay the splitter out, so that the sizes read below are real pixel widths.
  QTest::qWait(20);
  feature->set_active_workspace("plan", 7);
  feature->schedule_workspace_splitter_restore("plan", 7);
  ASSERT_FALSE(reset_available.isEmpty());
  EXPECT_TRUE(reset_available.last().at(0).toBool());

  const QList<int> equal = splitter->sizes();
  const int total = equal[0] + equal[1] + equal[2];
  // The last part takes the rounding rest: a total of 890 gives 445, 222 and 223. The sum equals
  // the total, so QSplitter has no difference to spread over the panels.
  const QList<int> dragged = {total / 2, total / 4, total - total / 2 - total / 4};
  splitter->setSizes(dragged);
  // setSizes does not emit splitterMoved, so the signal of a user's drag is sent by hand.
  emit splitter->splitterMoved(dragged[0], 1);
  // The save is delayed: it is pending right after the move, and the store is read only once it
  // has run.
  EXPECT_TRUE(feature->splitter_save_pending());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !feature->splitter_save_pending(); }, 2000));
  ASSERT_TRUE(layouts().contains("plan:7")) << layouts().dump();
  EXPECT_EQ(layouts().at("plan:7").at("items").at(0).at("sizes"), (Json{dragged[0], dragged[1], dragged[2]}));

  // A new container of the same layout gets the sizes back without saving them again.
  QSignalSpy changed(feature.get(), &WorkspaceFeature::layout_sizes_changed);
  splitter = build_container(3);
  QTest::qWait(20);
  feature->schedule_workspace_splitter_restore("plan", 7);
  ASSERT_TRUE(QTest::qWaitFor([&] { return splitter->sizes() == dragged; }, 2000)) << splitter->sizes().size();
  // The restore reports changed sizes but leaves no save pending, which tells it apart from a
  // drag.
  EXPECT_FALSE(changed.isEmpty());
  EXPECT_FALSE(feature->splitter_save_pending());

  feature->_reset_current_workspace_splitter_state();
  // One pixel of difference is allowed, as a width that three does not divide cannot be split
  // evenly.
  EXPECT_LE(std::abs(splitter->sizes()[0] - splitter->sizes()[2]), 1);
  EXPECT_FALSE(layouts().contains("plan:7"));
  ASSERT_FALSE(statuses.isEmpty());
  EXPECT_EQ(statuses.last().at(0).toString(), "Current plan chart sizes reset.");

  // No splitters: nothing to reset, and the command says so.
  container.reset();
  feature->schedule_workspace_splitter_restore("single", std::nullopt);
  EXPECT_FALSE(reset_available.last().at(0).toBool());
  feature->_reset_current_workspace_splitter_state();
  EXPECT_EQ(statuses.last().at(0).toString(), "No chart layout sizes to reset.");
}

TEST_F(WorkspaceFeatureAloneTest, TheOverlayShowsTheNewestOwnerUntilTheLastLetsGo) {
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  feature->show_loading(WORKSPACE_LOADING_OWNER, WORKSPACE_LOADING_MESSAGE);
  feature->show_loading("account", "Connecting ...");
  QWidget* overlay = feature->loading_overlay();
  ASSERT_TRUE(overlay);
  EXPECT_EQ(overlay->parentWidget(), &root);
  EXPECT_EQ(overlay->geometry(), root.rect());
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(feature->loading_label()->text(), "Connecting ...");
  feature->hide_loading("account");
  // Letting go of the newest owner brings back the message of the one before it; the overlay hides
  // only when no owner is left.
  EXPECT_TRUE(overlay->isVisible());
  EXPECT_EQ(feature->loading_label()->text(), WORKSPACE_LOADING_MESSAGE);
  feature->hide_loading(WORKSPACE_LOADING_OWNER);
  EXPECT_FALSE(overlay->isVisible());
  EXPECT_TRUE(feature->loading_owners().empty());
}

}  // namespace workspace_feature_alone_test
}  // namespace vantrel
