// The sessions settings file (defaults, the lenient loader, whole-file
// writes) with its live application, and the four panel toggles that hold
// for every panel and are remembered in app_state.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QToolButton>

#include "core/general_settings.h"
#include "storage/sqlite_store.h"
#include "support/main_window_test_access.h"
#include "support/shell_dialog_fakes.h"
#include "support/temp_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/session_times.h"
#include "ui/common/command_table.h"
#include "ui/main_window.h"
#include "ui/main_window_menus.h"
#include "ui/sessions/sessions.h"
#include "ui/workspace/chart_lifecycle.h"

namespace vantrel {

namespace sessions_test {

MainWindow::Options quiet() {
  return MainWindowTestAccess::quiet();
}

// WriteOnly truncates, so earlier content is gone, and the file is closed when the function
// returns, ready for a loader to read. ASSERT_TRUE needs a function returning void, and on failure
// it leaves this helper but not the calling test.
void write_file(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// The two failures stay distinct: a file that cannot be opened gives null, one that does not parse
// gives the string "unreadable". Neither can equal a settings object, so a comparison fails with a
// telling value.
Json read_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return nullptr;
  return parse_json(file.readAll().toStdString()).value_or(Json("unreadable"));
}

using SessionsFileTest = test::TempStoreTest;

TEST_F(SessionsFileTest, TheLoaderTakesWhatItCanAndDefaultsTheRest) {
  const QString path = session_times::settings_file();
  const Json defaults = SessionsFeature::_default_sessions_settings();
  EXPECT_EQ(SessionsFeature::load_sessions_settings(path), defaults);
  EXPECT_EQ(defaults.at("colors").at("week_sep"), (Json{{"color", "#A855F7"}, {"opacity", 0.45}}));

  struct Case {
    const char* name;
    const char* text;
    std::function<void(const Json&)> check;
  };
  // Colours merge by name but not within an entry: giving asia just a colour drops its default
  // opacity, while london keeps its whole default. A null base zone is a value of its own and is
  // not replaced by the default. A wrong type costs its own key alone, but a document that is no
  // object, or does not parse, yields all defaults.
  const Case cases[] = {
      {"asia colour only", R"({"colors":{"asia":{"color":"#000000"}}})",
       [&](const Json& s) {
         EXPECT_EQ(s.at("colors").at("asia"), (Json{{"color", "#000000"}}));
         EXPECT_EQ(s.at("colors").at("london"), defaults.at("colors").at("london"));
         EXPECT_EQ(s.at("base_tz"), "fixed:+03:30");
       }},
      {"null base zone", R"({"base_tz":null})",
       [](const Json& s) { EXPECT_TRUE(s.at("base_tz").is_null()); }},
      {"times as a list", R"({"times":[1,2]})",
       [](const Json& s) { EXPECT_EQ(s.at("times"), Json::object()); }},
      {"a list", "[1,2,3]", [&](const Json& s) { EXPECT_EQ(s, defaults); }},
      {"broken JSON", "{\"auto\": tru", [&](const Json& s) { EXPECT_EQ(s, defaults); }},
      {"foreign keys dropped", R"({"auto":false,"other":1})",
       [](const Json& s) {
         EXPECT_EQ(s.at("auto"), false);
         EXPECT_FALSE(s.contains("other"));
       }},
  };
  // Every case overwrites the same path, so the loader has to read the file anew on each call.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    write_file(path, k.text);
    k.check(SessionsFeature::load_sessions_settings(path));
  }
}

// The store must outlive the window built on it. SetUp therefore runs the base first, and TearDown
// drops the window before the base cleans up. The fake prompts record the messages that the window
// would otherwise show.
class SessionsGlueTest : public test::TempStoreTest {
 protected:
  void SetUp() override {
    test::TempStoreTest::SetUp();
    window = std::make_unique<MainWindow>(*store, quiet());
    prompts = std::make_shared<test::FakePrompts>();
    window->set_prompts(prompts);
  }
  void TearDown() override {
    window.reset();
    test::TempStoreTest::TearDown();
  }
  std::unique_ptr<MainWindow> window;
  std::shared_ptr<test::FakePrompts> prompts;
};

TEST_F(SessionsGlueTest, BrokenFileLoadsTheDefaultsAndTheNextEditRewritesIt) {
  const QString path = session_times::settings_file();
  write_file(path, "{broken");
  // A second window is built after the broken file is written, so that its own loading meets that
  // file; the fixture's window was made earlier.
  MainWindow next(*store, quiet());
  SessionsFeature& sessions = next.sessions();
  EXPECT_EQ(sessions.sessions_settings(), SessionsFeature::_default_sessions_settings());
  ChartPanel* panel = MainWindowTestAccess::add_panel(next);
  Json edited = sessions.sessions_settings();
  edited["show_midline"] = false;
  edited["times"] = Json{{"AsiaStart", "02:00"}};
  // One call has three effects checked below: the whole object goes to the file, the copy in
  // memory is replaced, and the open panel receives the new settings.
  sessions._on_sessions_settings_changed(edited);
  EXPECT_EQ(read_file(path), edited);
  EXPECT_EQ(sessions.sessions_settings(), edited);
  // The fallback is true, so a panel that never received the key would fail here.
  EXPECT_EQ(panel->sessions_config().value("show_midline", Json(true)), false);
}

TEST_F(SessionsGlueTest, FetchedHoursFollowTheAutoSwitch) {
  const QString path = session_times::settings_file();
  SessionsFeature& sessions = window->sessions();
  Json manual = sessions.sessions_settings();
  manual["auto"] = false;
  sessions._on_sessions_settings_changed(manual);
  // With the automatic switch off, fetched hours are discarded. The change just before has already
  // written the file with empty times, so that is what must still be there. The same hours are
  // sent again below with the switch on, and then they are stored.
  sessions.on_fetched_session_times(Json{{"AsiaStart", "01:00"}});
  EXPECT_EQ(read_file(path).at("times"), Json::object());
  manual["auto"] = true;
  sessions._on_sessions_settings_changed(manual);
  sessions.on_fetched_session_times(Json{{"AsiaStart", "01:00"}});
  EXPECT_EQ(read_file(path).at("times"), (Json{{"AsiaStart", "01:00"}}));
}

// The window keeps one copy of the file: a base zone and colours chosen in
// the dialog hold through the next render and through hours a panel
// fetches, and the dialog's apply refreshes each panel's zones.
TEST_F(SessionsGlueTest, DialogEditsHoldThroughRendersAndFetchedHours) {
  const QString path = session_times::settings_file();
  // The file and the general time zone are set before the window is built. The file names just the
  // base zone; the loader fills in the other keys.
  write_file(path, R"({"base_tz":"fixed:+02:00"})");
  (void)general_settings::set_time_zone(*store, "utc");
  MainWindow next(*store, quiet());
  ChartPanel* panel = MainWindowTestAccess::add_panel(next);
  SessionsFeature& sessions = next.sessions();
  ChartLifecycle& lifecycle = next.chart_lifecycle();
  lifecycle.refresh_panel_session_time_context(*panel);  // a first render
  EXPECT_EQ(panel->sessions_config().at("base_tz"), "fixed:+02:00");

  Json edited = sessions.sessions_settings();
  edited["base_tz"] = "fixed:+05:00";
  edited["show_times"] = false;
  edited["colors"]["asia"] = Json{{"color", "#123456"}, {"opacity", 0.3}};
  sessions._on_sessions_settings_changed(edited);
  // The apply refreshed the panel's zones: the display zone is the general one.
  EXPECT_EQ(panel->sessions_config().value("display_tz", Json("")), "utc");
  // The two zones come from different places: the sessions zone follows the base zone chosen in
  // the dialog, the display zone the general setting.
  EXPECT_EQ(panel->sessions_config().at("sessions_tz"), "fixed:+05:00");

  // A render pushes the window's settings into the panel again. If the lifecycle held a copy from
  // before the edit, "fixed:+02:00" would come back here.
  lifecycle.refresh_panel_session_time_context(*panel);  // the next reload renders
  EXPECT_EQ(panel->sessions_config().at("base_tz"), "fixed:+05:00");

  const Json hours = {{"AsiaStart", "02:00"}, {"AsiaEnd", "10:00"}};
  // The hours arrive by way of the lifecycle and must replace "times" alone. The expected object
  // is the edited one plus the hours, so losing the hidden times or the asia colour on the way
  // would show in the file.
  lifecycle.on_panel_session_times_updated(hours);
  Json expected = edited;
  expected["times"] = hours;
  EXPECT_EQ(read_file(path), expected);
  EXPECT_EQ(sessions.sessions_settings(), expected);
  EXPECT_EQ(panel->sessions_config().at("base_tz"), "fixed:+05:00");
  EXPECT_EQ(panel->sessions_config().at("times"), hours);
}

TEST_F(SessionsGlueTest, AMissingSessionsDialogIsReported) {
  // Without the dialog the command says so on hover; opened anyway, the glue reports it.
  window->set_settings_dialogs(std::make_shared<ShellSettingsDialogs>());
  QAction* command = window->menus().action(CommandId::SessionsSettings);
  EXPECT_FALSE(command->isEnabled());
  EXPECT_EQ(command->toolTip(), QString::fromLatin1(NOT_AVAILABLE_YET_TIP));
  // Calling the handler directly goes round the disabled command, which could not be triggered
  // from the menu.
  window->sessions()._open_sessions_settings();
  ASSERT_EQ(prompts->count("warning"), 1);
  EXPECT_EQ(prompts->asked.back().title, "Sessions");
  // Just the fixed start of the message is compared, as the rest carries the details of the
  // failure.
  EXPECT_TRUE(prompts->asked.back().text.startsWith("Failed to open sessions settings: "));
  EXPECT_EQ(window->sessions().sessions_settings_dialog(), nullptr);
}

TEST_F(SessionsGlueTest, StoredTogglesReadLeniently) {
  struct Case {
    const char* stored;
    bool on;
  };
  // After trimming and ignoring case, "yes", "on", "true" and "1" switch on. Other text does not,
  // and "2" shows that numbers are not read as zero or non-zero.
  const Case cases[] = {{"Yes", true}, {" on ", true}, {"TRUE", true}, {"1", true},
                        {"2", false},  {"off", false}, {"", false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.stored);
    ASSERT_TRUE(store->set_state(TOGGLE_KEY_DAY_SEP, k.stored));
    EXPECT_EQ(window->sessions()._bool_state(TOGGLE_KEY_DAY_SEP), k.on);
  }
  // The fallback applies to a key that was not stored. An empty stored string is different: it
  // reads as off in the table above.
  EXPECT_TRUE(window->sessions()._bool_state("tog.never", true));
}

TEST_F(SessionsGlueTest, ADayToggleInOnePanelSwitchesTheOthersAndIsStored) {
  std::vector<ChartPanel*> panels;
  for (int i = 0; i < 4; ++i) panels.push_back(MainWindowTestAccess::add_panel(*window));
  // Wiring applies the stored states to the panels that exist by now, so they are added first.
  // With nothing stored, the day separator starts off.
  window->sessions()._wire_panel_toggles();
  // Wiring writes nothing.
  for (const char* key : {TOGGLE_KEY_SESSIONS, TOGGLE_KEY_DAY_SEP, TOGGLE_KEY_WEEK_SEP, TOGGLE_KEY_MONTH_SEP})
    EXPECT_EQ(store->get_state(key, "unset"), "unset") << key;
  for (ChartPanel* panel : panels) {
    EXPECT_FALSE(panel->day_sep_button()->isChecked());
    EXPECT_FALSE(panel->sessions_config().value("separators", Json::object()).value("day", false));
  }

  // setChecked emits toggled but not clicked, so the wiring has to listen to toggled. One change
  // must then reach the store, the buttons of all four panels and their separator settings, and
  // leave the week toggle alone.
  panels[2]->day_sep_button()->setChecked(true);
  EXPECT_EQ(store->get_state(TOGGLE_KEY_DAY_SEP, ""), "1");
  for (ChartPanel* panel : panels) {
    EXPECT_TRUE(panel->day_sep_button()->isChecked());
    EXPECT_TRUE(panel->sessions_config().at("separators").at("day").get<bool>());
  }
  EXPECT_FALSE(panels[0]->week_sep_button()->isChecked());

  // A window built afterwards starts with it on.
  MainWindow next(*store, quiet());
  // The new window shares nothing with the first but the store, so the "1" written above is what
  // turns its panel on when the toggles are wired.
  ChartPanel* fresh = MainWindowTestAccess::add_panel(next);
  next.sessions()._wire_panel_toggles();
  EXPECT_TRUE(fresh->day_sep_button()->isChecked());
  EXPECT_TRUE(fresh->sessions_config().at("separators").at("day").get<bool>());
}

}  // namespace sessions_test
}  // namespace vantrel
