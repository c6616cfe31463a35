// The settings feature built alone with the real settings dialogs over a
// plain main window: a real store, chart panels, a clock, the window's
// theme, and the prompts the user answers. What the window must do in turn
// (repaint its theme, tune, save its layout, shut down) goes out as signals.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDateTime>
#include <QDialog>
#include <QMainWindow>
#include <QPushButton>

#include "core/clock.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/look_alone.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/dialogs/diagnosis_settings_dialog.h"
#include "ui/settings/settings_dialogs.h"
#include "ui/settings/settings_feature.h"

namespace vantrel {
namespace settings_feature_alone_test {

// Every outgoing effect lands in one list, order: a signal handler pushes a fixed word, a status
// message pushes its own text, and the quit hook pushes "quit". A test can therefore compare a
// whole sequence at once, and an empty list shows that nothing went out.
class SettingsFeatureAloneTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    prompts = std::make_shared<test::FakePrompts>();
    in_force.set_prompts(prompts);
    // The dialogs are built with in_force and are then placed in it, so prompts and dialogs are
    // both set before the feature receives it.
    dialogs = std::make_shared<SettingsDialogs>(SettingsDialogs::Dependencies{clock, in_force, {}, &frame});
    in_force.set_settings_dialogs(dialogs);
    look = std::make_unique<test::LookAlone>(frame, *store, panels);
    feature = std::make_unique<SettingsFeature>(
        SettingsFeature::Dependencies{*store, clock, panels, &frame, in_force, look->theme, {}});
    // The attempt is counted before launch_ok is returned, so a failed launch raises launches too.
    feature->set_launcher([this](const QString&, const QStringList&) { return ++launches, launch_ok; });
    feature->set_quit([this] { order.push_back("quit"); });
    QObject::connect(feature.get(), &SettingsFeature::restarting, [this] { order.push_back("restarting"); });
    QObject::connect(feature.get(), &SettingsFeature::saving_user_settings,
                     [this] { order.push_back("saving"); });
    QObject::connect(feature.get(), &SettingsFeature::status_message,
                     [this](const QString& text, int) { order.push_back(text.toStdString()); });
  }
  void TearDown() override {
    // The feature goes first because it was given look->theme and the panel list. The look, which
    // was also given the panels, follows. Only then are the panels deleted, and the store fixture
    // is torn down last.
    feature.reset();
    look.reset();
    for (ChartPanel* panel : panels) delete panel;
    panels.clear();
    test::TempStoreTest::TearDown();
  }
  ChartPanel* add_panel() {
    auto* panel = new ChartPanel({"XAUUSD"}, {}, &frame);
    // The slot number is the list's size before the push: the first panel gets 0, the second 1.
    feature->connect_panel(panel, static_cast<int>(panels.size()));
    panels.push_back(panel);
    return panel;
  }

  ManualClock clock{1'740'838'530'000};  // 2025-03-01 14:15:30 UTC
  QMainWindow frame;
  std::vector<ChartPanel*> panels;
  DialogsInForce in_force;
  std::shared_ptr<test::FakePrompts> prompts;
  std::shared_ptr<SettingsDialogs> dialogs;
  std::unique_ptr<test::LookAlone> look;
  std::unique_ptr<SettingsFeature> feature;
  int launches = 0;
  bool launch_ok = true;
  std::vector<std::string> order;
};

// A panel's own button opens the real dialog; the answer is stored and
// announced, so the window's theme paints with it.
TEST_F(SettingsFeatureAloneTest, APanelsToolsButtonStoresTheSwitchesAndAnnouncesTheSettings) {
  ChartPanel* panel = add_panel();
  std::vector<Json> changed;
  QObject::connect(feature.get(), &SettingsFeature::chart_panel_settings_changed,
                   [&](const Json& settings) { changed.push_back(settings); });
  QWidget* parent = nullptr;
  // This runs in place of the dialog's exec. The parent is read here, while the dialog is certain
  // to exist, and checked after the call.
  prompts->on_exec = [&](QDialog& dialog) {
    parent = dialog.parentWidget();
    for (QCheckBox* box : dialog.findChildren<QCheckBox*>())
      if (box->text() == "Parallel") box->setChecked(false);
    return int(QDialog::Accepted);
  };
  emit panel->trade_panel_settings_requested();
  EXPECT_EQ(parent, &frame);
  EXPECT_FALSE(feature->_current_trade_panel_tools_settings().at("parallel").get<bool>());
  // A missing or unparsable state becomes a null Json, on which the at() below throws, so the test
  // cannot pass without a real write.
  const Json saved = parse_json(store->get_state(chart_panel_settings::STATE_KEY, "")).value_or(Json());
  EXPECT_EQ(saved.at("shared").at("tradePanelTools").at("parallel"), false);
  // One accepted dialog gives one announcement carrying the full settings, not just the changed
  // switch.
  ASSERT_EQ(changed.size(), 1u);
  EXPECT_EQ(changed.front(), feature->chart_panel_settings());
}

TEST_F(SettingsFeatureAloneTest, ARestartAnnouncesItselfBeforeTheQuitAndNotWhenTheLaunchFails) {
  feature->_restart_app();
  EXPECT_EQ(order, (std::vector<std::string>{"restarting", "quit"}));
  // Only the list is cleared. The launch counter runs on, which is why it reads 2 after one good
  // and one failed restart.
  order.clear();
  launch_ok = false;
  feature->_restart_app();
  EXPECT_TRUE(order.empty());
  EXPECT_EQ(launches, 2);
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().text, "Could not restart the app: startDetached() returned False");
}

TEST_F(SettingsFeatureAloneTest, AnExportFirstLetsTheWindowSaveAndProposesTheClocksTime) {
  // With an empty save name the export ends once a path has been proposed. The window is still
  // asked to save beforehand, and no prompt follows.
  prompts->save_name.clear();
  feature->_export_user_settings_archive();
  EXPECT_EQ(order, std::vector<std::string>{"saving"});
  // The expected name goes through local time, as fromMSecsSinceEpoch does by default, so the test
  // holds in any time zone. The manual clock makes the match exact to the second.
  const QString expected =
      SettingsFeature::proposed_settings_archive_name(QDateTime::fromMSecsSinceEpoch(clock.wall_ms()));
  EXPECT_TRUE(prompts->proposed_path.endsWith(expected)) << prompts->proposed_path.toStdString();
  EXPECT_TRUE(prompts->asked.empty());
}

TEST_F(SettingsFeatureAloneTest, DiagnosisAllClearIsToldThroughTheStatusSignal) {
  prompts->on_exec = [](QDialog& shown) {
    // A reference cast throws std::bad_cast if some other dialog is shown, so the wrong dialog
    // cannot pass unnoticed.
    auto& dialog = dynamic_cast<DiagnosisSettingsDialog&>(shown);
    for (const auto& option : diagnostic_trace_options())
      dialog.option_box(std::string(option.key))->setChecked(false);
    // Clicking the dialog's own button lets its real save code run and set the result that is
    // returned here.
    dialog.save_button()->click();
    return dialog.result();
  };
  feature->_open_diagnosis_settings();
  EXPECT_EQ(order, std::vector<std::string>{"Diagnosis logging disabled."});
  EXPECT_FALSE(any_diagnostic_option_on(load_diagnostic_settings(true)));
}

}  // namespace settings_feature_alone_test
}  // namespace vantrel
