// The window side of the settings dialogs on a real store: chart colour
// overrides by slot, the chart-panel preview and its cancel, the trade panel
// tools, the general settings' restart question, diagnosis and About; and
// the report context with its refresh queue.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QStatusBar>
#include <QTest>

#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/settings.h"
#include "storage/sqlite_store.h"
#include "support/held_history_relay.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "theming/theme_manager.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/common/command_table.h"
#include "ui/dialogs/update_dialog.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_refresh.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/quote_lines/quote_lines.h"
#include "ui/settings/reports.h"
#include "ui/settings/settings_feature.h"
#include "ui/shell/theme.h"

namespace vantrel {

namespace settings_feature_test {

MainWindow::Options quiet() {
  return MainWindowTestAccess::quiet();
}

// Runs the settings feature inside a whole MainWindow, with faked prompts and settings dialogs
// supplying the user's answers. Launching and quitting are replaced by counters, so a restart can
// be followed to its end without starting a process or ending the test run.
class SettingsGlueTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, quiet());
    prompts = std::make_shared<test::FakePrompts>();
    dialogs = std::make_shared<test::FakeSettingsDialogs>();
    window->set_prompts(prompts);
    window->set_settings_dialogs(dialogs);
    // This launcher succeeds every time; the test of a failed launch installs its own over it.
    glue().set_launcher([this](const QString&, const QStringList&) {
      ++launches;
      return true;
    });
    glue().set_quit([this] { ++quits; });
  }
  void TearDown() override {
    // The window was built on *store, so it must be gone before the store fixture is torn down.
    window.reset();
    test::TempStoreTest::TearDown();
  }
  SettingsFeature& glue() { return window->settings(); }
  // Gives null both for an absent entry and for unparsable text. A comparison with Json::object()
  // therefore proves that an empty object was really written.
  Json stored_overrides() {
    const std::optional<std::string> text = store->get_kv(KV_KEY_CHART_PANEL_OVERRIDES);
    return text ? parse_json(*text).value_or(Json()) : Json();
  }

  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
  std::shared_ptr<test::FakeSettingsDialogs> dialogs;
  int launches = 0;
  int quits = 0;
};

TEST_F(SettingsGlueTest, ChartPropertiesStoreOnlyWhatDiffersFromTheDefaults) {
  // Two panels make slots 0 and 1 exist, so that a change to slot 1 can be checked against an
  // untouched slot 0.
  MainWindowTestAccess::add_panel(*window);
  MainWindowTestAccess::add_panel(*window);
  const Json base = glue()._base_panel_colors();
  const std::string background = base.at("backgroundColor").get<std::string>();
  ASSERT_FALSE(background.empty());

  // The empty downColor counts as no override: the stored entry below holds the other two colours
  // only.
  dialogs->properties_values =
      Json{{"backgroundColor", "#123456"}, {"upColor", "#00ff00"}, {"downColor", ""}};
  // Taken before the call, because accepting the dialog changes the effective colours. The dialog
  // must have been opened with these earlier values.
  const Json initial = glue()._effective_panel_colors(1);
  glue()._on_chart_properties(1);
  EXPECT_EQ(stored_overrides(), (Json{{"1", {{"backgroundColor", "#123456"}, {"upColor", "#00ff00"}}}}));
  EXPECT_EQ(glue()._effective_panel_colors(1).at("backgroundColor"), "#123456");
  EXPECT_EQ(glue()._effective_panel_colors(0).at("backgroundColor"), base.at("backgroundColor"));
  EXPECT_EQ(dialogs->shown_initial, initial);

  // The theme's own background in other letter case removes that override only.
  QString other_case = QString::fromStdString(background);
  // Flips the letter case whichever way the theme writes it: "#0a0b0c" differs from its upper case
  // and becomes "#0A0B0C", while "#FFFFFF" equals it and becomes "#ffffff".
  other_case = other_case == other_case.toUpper() ? other_case.toLower() : other_case.toUpper();
  // The answer names no upColor, and the stored override for it survives: a key absent from the
  // answer is left as it was.
  dialogs->properties_values = Json{{"backgroundColor", other_case.toStdString()}};
  glue()._on_chart_properties(1);
  EXPECT_EQ(stored_overrides(), (Json{{"1", {{"upColor", "#00ff00"}}}}));

  // All three defaults remove the slot's entry.
  dialogs->properties_values = base;
  glue()._on_chart_properties(1);
  // The slot's key goes as well, leaving {} and not {"1":{}}.
  EXPECT_EQ(stored_overrides(), Json::object());

  // A slot outside the panels opens nothing; a cancel changes nothing.
  dialogs->shown_initial = nullptr;
  glue()._on_chart_properties(5);
  EXPECT_TRUE(dialogs->shown_initial.is_null());
  // No answer at all stands for a cancel, unlike an answer holding the defaults, which would
  // remove overrides.
  dialogs->properties_values.reset();
  glue()._on_chart_properties(0);
  EXPECT_EQ(stored_overrides(), Json::object());
}

TEST_F(SettingsGlueTest, OverridesBelongToSlotPositionsAcrossWindows) {
  // Written before the next window is built, because that window must pick the overrides up from
  // the store by itself. The key is the slot number as text.
  ASSERT_TRUE(store->set_kv(KV_KEY_CHART_PANEL_OVERRIDES, R"({"0":{"backgroundColor":"#010203"}})"));
  MainWindow next(*store, quiet());
  EXPECT_EQ(next.settings()._effective_panel_colors(0).at("backgroundColor"), "#010203");
  EXPECT_NE(next.settings()._effective_panel_colors(1).at("backgroundColor"), "#010203");
  // An override text that is no object loads as none.
  ASSERT_TRUE(store->set_kv(KV_KEY_CHART_PANEL_OVERRIDES, "[1,2]"));
  MainWindow third(*store, quiet());
  EXPECT_EQ(third.settings().chart_panel_overrides(), Json::object());
}

TEST_F(SettingsGlueTest, PreviewsThenCancelRestoreThePanelsAndWriteNothing) {
  ChartPanel* panel = MainWindowTestAccess::add_panel(*window);
  (void)panel;
  const Json before = glue().chart_panel_settings();
  // Panel colours are kept under the key of the theme in force, so the previews and the answer
  // below must use the same key to take effect.
  const std::string theme = glue().theme_key().toStdString();
  // Two previews in a row, so that the cancel has to go back to the state before the first and not
  // merely undo the last.
  dialogs->previews = {Json{{theme, {{"backgroundColor", "#111111"}}}},
                       Json{{theme, {{"backgroundColor", "#222222"}}}}};
  dialogs->panel_settings_answer.reset();
  glue()._open_chart_panel_settings();
  EXPECT_EQ(glue().chart_panel_settings(), before);
  // The fallback "none" comes back only while the key has no stored value, so the previews did not
  // write either.
  EXPECT_EQ(store->get_state(chart_panel_settings::STATE_KEY, "none"), "none");

  // Accepting stores the normalised answer and keeps it in force.
  dialogs->previews.clear();
  dialogs->panel_settings_answer = Json{{theme, {{"backgroundColor", "#333333"}}}};
  glue()._open_chart_panel_settings();
  const Json saved = parse_json(store->get_state(chart_panel_settings::STATE_KEY, "")).value_or(Json());
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved.at(theme).at("backgroundColor"), "#333333");
  // The value in force and the one parsed back from the store must be identical, or this window
  // and the next one to open would show different colours.
  EXPECT_EQ(glue().chart_panel_settings(), saved);
  MainWindow next(*store, quiet());
  EXPECT_EQ(next.settings().chart_panel_settings().at(theme).at("backgroundColor"), "#333333");
}

TEST_F(SettingsGlueTest, TradePanelToolsSaveTheSixSwitches) {
  MainWindowTestAccess::add_panel(*window);
  // The handler works on the dialog the feature really builds; only its exec is replaced. The
  // EXPECT checks inside are deliberate: an ASSERT returns without a value and would not compile
  // in a function returning int.
  prompts->on_exec = [](QDialog& dialog) {
    const QList<QCheckBox*> boxes = dialog.findChildren<QCheckBox*>();
    EXPECT_EQ(boxes.size(), 6);
    EXPECT_EQ(dialog.windowTitle(), "Trade Panel Tools");
    EXPECT_EQ(dialog.width(), 300);
    for (QCheckBox* box : boxes) {
      // Nothing has been stored yet, so this also fixes the default: every tool is on.
      EXPECT_TRUE(box->isChecked());
      if (box->text() == "Magic" || box->text() == "Classic") box->setChecked(false);
    }
    return int(QDialog::Accepted);
  };
  glue()._open_trade_panel_tools_settings();
  // All six switches are written, not just the two that were turned off.
  const Json expected = {{"market", true}, {"limit", true},    {"stop", true},
                         {"magic", false}, {"parallel", true}, {"classic", false}};
  EXPECT_EQ(glue()._current_trade_panel_tools_settings(), expected);
  const Json saved = parse_json(store->get_state(chart_panel_settings::STATE_KEY, "")).value_or(Json());
  // The tools sit under "shared" and so apply to both themes, whereas the panel colours sit under
  // a theme's key.
  EXPECT_EQ(saved.at("shared").at("tradePanelTools"), expected);

  // Cancel stores nothing.
  prompts->on_exec = [](QDialog&) { return int(QDialog::Rejected); };
  // A marker is put in the store behind the feature's back. Any write on cancel would replace "{}"
  // with the full settings, which are still in force.
  ASSERT_TRUE(store->set_state(chart_panel_settings::STATE_KEY, "{}"));
  glue()._open_trade_panel_tools_settings();
  EXPECT_EQ(store->get_state(chart_panel_settings::STATE_KEY, ""), "{}");
}

TEST_F(SettingsGlueTest, DisplayZoomAsksForARestartOnlyWhenItReallyChanged) {
  struct Case {
    double zoom;
    bool asks;
  };
  // A step from 1.0 to 1.004 is too small to count as a change, while 1.1 is large enough to ask.
  for (const Case& k : {Case{1.004, false}, Case{1.1, true}}) {
    SCOPED_TRACE(k.zoom);
    (void)settings::set_ui_scale_factor(1.0);
    // Cleared in each round, so that the count below belongs to this zoom alone.
    prompts->asked.clear();
    dialogs->general_answer = Json{{"ui_scale_factor", k.zoom}, {"time_zone", "utc"}, {"alert_sound_id", 3}};
    // The restart is declined, yet the time zone and the alert sound must be stored all the same:
    // the question decides only about restarting.
    prompts->answer_yes = false;
    glue()._open_general_settings();
    EXPECT_EQ(prompts->count("question"), k.asks ? 1 : 0);
    EXPECT_EQ(general_settings::get_time_zone(*store), "utc");
    EXPECT_EQ(glue().price_alert_sound_id(), 3);
    EXPECT_EQ(launches, 0);
  }
  // The list was emptied at the start of each round, so its front is the question asked for 1.1.
  EXPECT_EQ(prompts->asked.front().title, "Display Zoom");
  EXPECT_EQ(prompts->asked.front().text,
            "Display Zoom will be applied after restart.\n\nRestart Vantrel now?");
  EXPECT_EQ(dialogs->shown_general.size(), 15u);

  // Yes restarts: a detached start, the shutdown, the quit.
  (void)settings::set_ui_scale_factor(1.0);
  // The answer in the fake still holds a zoom of 1.1, and the factor has just been put back to
  // 1.0, so the same question comes up again and is now accepted.
  prompts->answer_yes = true;
  glue()._open_general_settings();
  EXPECT_EQ(launches, 1);
  EXPECT_EQ(quits, 1);
  EXPECT_TRUE(window->background_threads().shut_down());

  // A cancelled dialog stores nothing.
  dialogs->general_answer.reset();
  // "system" differs from the "utc" the earlier answers stored, so a write on cancel would show.
  ASSERT_TRUE(store->set_state(general_settings::KEY_TIME_ZONE, "system"));
  glue()._open_general_settings();
  EXPECT_EQ(general_settings::get_time_zone(*store), "system");
}

TEST_F(SettingsGlueTest, AuthenticationRestartsOnlyOnAChange) {
  // Neither no answer nor an answer of "unchanged" may restart. The launches are checked after the
  // loop, which covers both.
  for (const std::optional<bool>& changed : {std::optional<bool>(), std::optional<bool>(false)}) {
    dialogs->auth_changed = changed;
    glue()._open_authentication();
  }
  EXPECT_EQ(launches, 0);
  dialogs->auth_changed = true;
  glue()._open_authentication();
  EXPECT_EQ(launches, 1);
}

TEST_F(SettingsGlueTest, AFailedLaunchKeepsRunningAndSaysSo) {
  glue().set_launcher([](const QString&, const QStringList&) { return false; });
  glue()._restart_app();
  EXPECT_EQ(quits, 0);
  // The background threads must still be running: the launch has to succeed before anything is
  // shut down, or a failure would leave a window that no longer works.
  EXPECT_FALSE(window->background_threads().shut_down());
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().text, "Could not restart the app: startDetached() returned False");
}

TEST_F(SettingsGlueTest, DiagnosisNamesTheGroupsSwitchedOn) {
  // Starting from the loaded settings gives every known key, so switching them all off below
  // leaves no option at its default.
  Json chosen = load_diagnostic_settings(true);
  for (auto it = chosen.begin(); it != chosen.end(); ++it) it.value() = false;
  dialogs->diagnosis_answer = chosen;
  glue()._open_diagnosis_settings();
  EXPECT_EQ(window->statusBar()->currentMessage(), "Diagnosis logging disabled.");
  chosen["live_feed"] = true;
  chosen["auth_public"] = true;
  dialogs->diagnosis_answer = chosen;
  glue()._open_diagnosis_settings();
  const QString message = window->statusBar()->currentMessage();
  EXPECT_TRUE(message.startsWith("Diagnosis logging enabled: ")) << message.toStdString();
  // The names are looked for one by one, so the test does not depend on the order in which the
  // message lists them.
  EXPECT_TRUE(message.contains("live_feed")) << message.toStdString();
  EXPECT_TRUE(message.contains("auth_public")) << message.toStdString();
}

TEST_F(SettingsGlueTest, AboutAndTheDefaultsOfMissingDialogs) {
  glue()._open_about_dialog();
  ASSERT_EQ(prompts->count("information"), 1);
  EXPECT_EQ(prompts->asked.back().title, "About");
  EXPECT_TRUE(prompts->asked.back().text.startsWith("Vantrel\n\nAll market data"));
  EXPECT_FALSE(prompts->asked.back().text.contains("TradingView"));
  // The update dialog is built: it opens over the window and closes.
  bool shown = false;
  QWidget* over = nullptr;
  QString title;
  // The update dialog blocks its caller in a modal loop, so the check is queued beforehand and
  // runs inside that loop. It copies what it needs into locals, and reject() ends the loop so that
  // the call below can return.
  QTimer::singleShot(0, window.get(), [&] {
    auto* dialog = qobject_cast<UpdateDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    shown = true;
    over = dialog->parentWidget();
    title = dialog->windowTitle();
    dialog->reject();
  });
  glue()._open_update_dialog();
  ASSERT_TRUE(shown);
  EXPECT_EQ(over, window.get());
  EXPECT_EQ(title, "Update");
  // The single entry is the About box from above.
  EXPECT_EQ(prompts->asked.size(), 1u);  // no "Unable to open" warning
}

TEST_F(SettingsGlueTest, ArchivesProposeADatedNameAndReportTheirCounts) {
  EXPECT_EQ(SettingsFeature::proposed_settings_archive_name(QDateTime(QDate(2025, 3, 1), QTime(14, 25, 30))),
            "Vantrel_Settings_20250301_142530.vtlsettings");
  // An empty name stops the export after the proposal, and no message is shown for it.
  prompts->save_name.clear();
  glue()._export_user_settings_archive();
  EXPECT_TRUE(prompts->proposed_path.endsWith(".vtlsettings"));
  EXPECT_TRUE(prompts->asked.empty());

  // The file goes into the fixture's home folder. This export runs to its end, and the archive it
  // writes is what the restore below opens.
  prompts->save_name = QDir(home_path()).filePath("mine.vtlsettings");
  glue()._export_user_settings_archive();
  ASSERT_EQ(prompts->count("information"), 1) << prompts->asked.back().text.toStdString();
  EXPECT_EQ(prompts->asked.back().title, "User Settings Saved");
  EXPECT_TRUE(prompts->asked.back().text.contains("Passwords and authentication tokens were not included."));

  // Declining the restore writes nothing.
  prompts->open_name = prompts->save_name;
  prompts->answer_yes = false;
  glue()._import_user_settings_archive();
  // The last prompt is the restore's own question, so the archive was accepted far enough to ask,
  // and the refusal ended it without an error.
  EXPECT_EQ(prompts->asked.back().title, "Restore User Settings");
  EXPECT_EQ(prompts->count("critical"), 0);
}

// ---- reports

TEST_F(SettingsGlueTest, ReportContextCutsTheSessionAndSamplesTheLastThirty) {
  // The report keeps only what stands before "::", so "s1::secret" appears as "s1". The cases
  // further down show that a session without the separator is kept whole and a null one stays
  // null.
  window->trade_accounts().set_session(Json("s1::secret"), "127.0.0.1", 9100, 0);
  Json positions = Json::array();
  // Tickets run from 0 to 44. The sample takes the last 30, so it begins at ticket 45 - 30 = 15.
  // The "extra" field is there to show that unlisted fields are dropped.
  for (int i = 0; i < 45; ++i) positions.push_back(Json{{"ticket", i}, {"symbol", "EURUSD"}, {"extra", 1}});
  LiveTradeLists& lists = window->trade_accounts().live_trade_lists();
  lists.publish_positions(std::move(positions));
  // The bare 5 is not an object: it is counted among the two pending orders but left out of their
  // sample.
  lists.publish_pending_orders(Json::array({Json{{"ticket", 7}, {"price", 1.2}}, 5}));
  MainWindowTestAccess::add_panel(*window);
  const std::size_t panels = window->chart_panels().size();
  const Json context = window->reports()._trade_tools_report_context();
  EXPECT_EQ(context.at("mt5_proxy_session"), "s1");
  EXPECT_EQ(context.at("mt5_proxy_port"), 9100);
  EXPECT_EQ(context.at("live_positions_count"), 45);
  ASSERT_EQ(context.at("live_positions_sample").size(), 30u);
  EXPECT_EQ(context.at("live_positions_sample").front().at("ticket"), 15);
  EXPECT_FALSE(context.at("live_positions_sample").front().contains("extra"));
  // A listed field that the position lacks appears as null and is not omitted.
  EXPECT_TRUE(context.at("live_positions_sample").front().at("tp").is_null());
  EXPECT_EQ(context.at("live_pending_orders_count"), 2);
  EXPECT_EQ(context.at("live_pending_orders_sample"), Json::array({Json{{"ticket", 7}, {"price", 1.2}}}));
  ASSERT_EQ(context.at("panels").size(), panels);
  EXPECT_EQ(context.at("panels").back().at("symbol"), "XAUUSD");
  EXPECT_TRUE(context.at("trade_monitor_connected").is_null());

  window->trade_accounts().set_session(Json("plain"), "127.0.0.1", 9100, 0);
  EXPECT_EQ(window->reports()._trade_tools_report_context().at("mt5_proxy_session"), "plain");
  window->trade_accounts().set_session(Json(), "127.0.0.1", 9100, 0);
  EXPECT_TRUE(window->reports()._trade_tools_report_context().at("mt5_proxy_session").is_null());

  // The menu command is triggered to show that the action leads to the report dialog with the
  // store's path and a built context.
  window->menus().action(CommandId::TradeToolsReport)->trigger();
  EXPECT_EQ(dialogs->report_db_path, store->db_path());
  EXPECT_TRUE(dialogs->report_context.contains("selected_trade_account"));
}

// A relay's fetch of the history is held in flight while refreshes are asked.
TEST_F(SettingsGlueTest, RequestsDuringAFetchGiveOneRefreshForcedOnce) {
  // The relay keeps each request unanswered until let_through, which lets the test decide how long
  // a fetch stays in flight. The window asks this relay, so it has to be destroyed first.
  test::HeldHistoryRelay held;
  TradeAccounts& accounts = window->trade_accounts();
  (void)accounts._set_selected_trade_account_state("vantrel:remote:3", false);
  accounts.set_session(Json("s-1"), held.relay.host(), held.relay.port(), 3);
  TradeHistoryRefresh& fetch = *window->trade_history_if_built()->fetch();
  fetch._trade_history_refresh(true);
  // Waits until the request has reached the relay; before that, the requests below might not fall
  // within a running fetch.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.asked_count() == 1; }, 5000));
  ASSERT_TRUE(fetch.inflight());
  // A copy of the counters, so the later checks count only refreshes asked after this point.
  const TradeHistoryRefresh::Asked before = fetch.asked();
  Reports& reports = window->reports();
  // Three requests merge into one pending refresh. The force is kept once asked for: the last
  // call, without force, does not take it back.
  reports._queue_trade_history_refresh(false);
  reports._queue_trade_history_refresh(true);
  reports._queue_trade_history_refresh(false);
  // A drain during a fetch asks nothing and keeps both the pending mark and its force for later.
  reports._drain_trade_history_refresh_queue();
  EXPECT_TRUE(reports.trade_history_refresh_pending());
  EXPECT_TRUE(reports.trade_history_pending_force());
  // The fetch ends: its drain asks one refresh, forced, on a later pass of the loop.
  held.let_through(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", Json::array()}}}}));
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.asked().count == before.count + 1; }, 5000));
  EXPECT_EQ(fetch.asked().forced, before.forced + 1);
  // A little more time in the event loop, so that a second refresh wrongly queued for the merged
  // requests would show up in the count.
  QTest::qWait(20);
  EXPECT_EQ(fetch.asked().count, before.count + 1);
  EXPECT_FALSE(reports.trade_history_refresh_pending());
  // With no fetch running a drain still asks on a later pass, not within itself.
  held.let_through(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", Json::array()}}}}));
  // The drained refresh made a second request, which the relay also held. Once it is answered, no
  // fetch is running, as the next step needs.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.asked_count() == 2 && !fetch.inflight(); }, 5000));
  reports._queue_trade_history_refresh(true);
  reports._drain_trade_history_refresh_queue();
  // Checked before the event loop runs again: the drain has returned and the count has not moved.
  // It reaches before.count + 2 only in the wait that follows.
  EXPECT_EQ(fetch.asked().count, before.count + 1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return fetch.asked().count == before.count + 2; }, 2000));
  EXPECT_EQ(fetch.asked().forced, before.forced + 2);
  held.let_through(test::LoopbackRelayReply::of({{"ok", true}, {"data", {{"items", Json::array()}}}}));
  // The third fetch is finished too, so none is in flight when the window is destroyed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return held.asked_count() == 3 && !fetch.inflight(); }, 5000));
  window.reset();  // before the relay it asks
}

}  // namespace settings_feature_test
}  // namespace vantrel

namespace vantrel {
namespace settings_feature_test {

// Pictures of the two dialogs the window builds itself, in both themes,
// written when VANTREL_SCREENSHOT_DIR names a folder.
TEST_F(SettingsGlueTest, DialogScreenshots) {
  // An unset variable gives an empty value. The dialogs are then still built and checked in both
  // themes, and only the saving is skipped.
  const QByteArray dir = qgetenv("VANTREL_SCREENSHOT_DIR");
  // The application's theme is shared by every later test: it is put back.
  const char* before = theming::application_theme_is_light() ? "light" : "dark";
  for (const char* theme : {"dark", "light"}) {
    window->theme_family().apply_theme(theme);
    // The unique_ptr deletes the dialog at the end of each round, though the window is its parent.
    // Qt allows this, since a deleted child removes itself from its parent.
    std::unique_ptr<QDialog> tools(
        build_trade_panel_tools_dialog(window.get(), theme, Json{{"magic", false}}).dialog);
    tools->adjustSize();
    EXPECT_EQ(tools->width(), 300);
    RealServerSettingsDialog real = window->quote_lines().build_real_server_settings_dialog(window.get());
    std::unique_ptr<QDialog> real_owner(real.dialog);
    real.dialog->adjustSize();
    EXPECT_EQ(real.ask_color->text(), "#a855f7");
    // Placed after the checks, so that they run whether or not pictures are wanted.
    if (dir.isEmpty()) continue;
    tools->grab().save(
        QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("trade_panel_tools_%1.png").arg(theme)));
    real.dialog->grab().save(
        QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("real_server_settings_%1.png").arg(theme)));
  }
  window->theme_family().apply_theme(before);
}

}  // namespace settings_feature_test
}  // namespace vantrel
