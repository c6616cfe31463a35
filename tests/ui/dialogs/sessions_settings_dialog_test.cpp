// The sessions dialog through its widgets on a real store: what it opens on
// and emits, typed and server hours, the legacy cache on the first turn,
// colours and Reset.
#include "ui/dialogs/sessions_settings_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <vector>

#include "core/sessions_settings.h"
#include "support/temp_store.h"
#include "ui/common/shell_dialogs.h"
#include "ui/sessions/sessions.h"

namespace vantrel {
namespace sessions_settings_dialog_test {

// Opens the dialog on a given record and store, works its controls, and checks each record it
// sends through the changed callback. The callback adds every record to one list, so tests check
// both how many were sent and what the last one holds. The colour picker is replaced by a function
// that notes its arguments and returns a preset colour. Cached hours arrive on an event loop turn
// after construction, so tests call next_turn() before they count them.
class SessionsDialogTest : public test::TempStoreTest {
 protected:
  std::unique_ptr<SessionsSettingsDialog> open(const Json& settings, const Json& defaults = Json()) {
    SessionsDialogArgs args;
    args.theme = "dark";
    args.settings = settings;
    args.defaults = defaults;
    // The outer spaces and trailing slashes are deliberate: the dialog must report the address
    // without them.
    args.api_base = " http://127.0.0.1:9/api// ";
    args.store = store.get();
    args.changed = [this](const Json& s) { emitted.push_back(s); };
    auto picker = [this](QWidget*, const QColor& initial, const QString& title) {
      picks.push_back({initial, title});
      return picked;
    };
    auto dialog = std::make_unique<SessionsSettingsDialog>(args, picker);
    // Counted after construction and before show(), because showing runs events that may already
    // bring in the cached hours. The list must be empty beforehand for this to mean "sent while
    // building".
    emitted_building = emitted.size();
    // Shown, so clicks land on laid-out controls; showing runs the first turn.
    dialog->show();
    // The wait runs the event loop, so work queued by the constructor can be done before this
    // returns.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }
  static void next_turn() { QCoreApplication::processEvents(); }
  // On the box itself: a check box's middle may lie past its text.
  static void click(QCheckBox* box) {
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
  }
  void cache(const Json& payload) {
    ASSERT_TRUE(sessions_settings::set_cached_session_payload(*store, payload, 4102444800));
  }
  // The default record with Auto off: the hours belong to the user, so the inputs are enabled and
  // the cache is not used.
  static Json manual() {
    Json record = SessionsFeature::_default_sessions_settings();
    record["auto"] = false;
    return record;
  }

  std::vector<Json> emitted;
  std::size_t emitted_building = 0;
  struct Pick {
    QColor initial;
    QString title;
  };
  std::vector<Pick> picks;
  // Left unset this is an invalid colour, which the dialog takes as a cancelled pick.
  QColor picked;
};

TEST_F(SessionsDialogTest, OpensQuietlyOnTheRecordWithFallbacksForWhatItLacks) {
  Json record = manual();
  // Each entry is broken in its own way: asia lacks its colour, london is not an object, ny has
  // text for its opacity, and day_sep is missing.
  record["colors"]["asia"] = Json{{"opacity", 0.2}};
  record["colors"]["london"] = "red";
  record["colors"]["ny"] = Json{{"color", "#010203"}, {"opacity", "x"}};
  record["colors"].erase("day_sep");
  record["times"] = Json{{"NyStart", "9:5"}, {"AsiaEnd", nullptr}};
  record["time_zone"] = "Asia/Tehran";
  record["utc_diff"] = 210;
  record["utc_diff_min"] = 210;
  record["timezone"] = "x";
  record["custom"] = "kept";
  record.erase("show_midline");
  auto dialog = open(record);
  next_turn();
  EXPECT_EQ(emitted_building, 0u);
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(dialog->windowTitle(), "Sessions");
  EXPECT_FALSE(dialog->isModal());
  EXPECT_EQ(dialog->api_base_url(), "http://127.0.0.1:9/api");

  struct Row {
    int row;
    const char* text;
    double opacity;
  };
  // The fallback is chosen for each value alone: asia keeps its 0.2 and gets only a colour, while
  // ny keeps its colour and gets only an opacity. These fallbacks are not the default record's
  // values: asia shows #FFD54A here, but #FACC15 when opened on the defaults.
  for (const Row& k : {Row{0, "#FFD54A", 0.2}, Row{1, "#22C55E", 0.1}, Row{2, "#010203", 0.1},
                       Row{3, "#FFB6C1", 0.6}, Row{4, "#A855F7", 0.45}}) {
    EXPECT_EQ(dialog->color_button(k.row)->text(), k.text) << k.row;
    EXPECT_DOUBLE_EQ(dialog->opacity_box(k.row)->value(), k.opacity) << k.row;
  }
  EXPECT_TRUE(dialog->color_button(0)->styleSheet().contains("background:#FFD54A;"));
  // Each swatch's text stands out on it, whatever the theme's button text.
  for (const auto& [row, text] : {std::pair{0, "#111111"}, std::pair{1, "#111111"}, std::pair{2, "#FFFFFF"}}) {
    QPushButton* button = dialog->color_button(row);
    // The style sheet reaches the palette only when the button is polished, so this must come
    // before the colour is read.
    button->ensurePolished();
    EXPECT_EQ(button->palette().color(QPalette::ButtonText).name(QColor::HexRgb).toUpper(), text) << row;
  }
  // A loaded hour is shown as stored, without padding to 09:05, and a null shows as an empty
  // input.
  EXPECT_EQ(dialog->time_input("NyStart")->text(), "9:5");
  EXPECT_TRUE(dialog->time_input("AsiaEnd")->text().isEmpty());
  EXPECT_TRUE(dialog->time_input("NyStart")->isEnabled());
  EXPECT_TRUE(dialog->show_midline_box()->isChecked());
  EXPECT_EQ(dialog->time_input("AsiaStart")->placeholderText(), "HH:MM");

  // The first change sends the whole record, minus the zone keys, with
  // nothing written for what only showed.
  click(dialog->show_times_box());
  ASSERT_EQ(emitted.size(), 1u);
  const Json& out = emitted[0];
  for (const char* key : {"time_zone", "timezone", "utc_diff_min", "utc_diff"})
    EXPECT_FALSE(out.contains(key)) << key;
  EXPECT_EQ(out["custom"], "kept");
  EXPECT_FALSE(out["show_times"].get<bool>());
  EXPECT_TRUE(out["show_midline"].get<bool>());
  // The button shows a fallback colour for asia, but the record sent must still lack it, and
  // day_sep must still be absent.
  EXPECT_FALSE(out["colors"]["asia"].contains("color"));
  EXPECT_FALSE(out["colors"].contains("day_sep"));
  EXPECT_EQ(out["base_tz"], "fixed:+03:30");
}

TEST_F(SessionsDialogTest, TypedHoursAreTrimmedAndTheAutoSwitchLocksThem) {
  auto dialog = open(manual());
  QLineEdit* asia = dialog->time_input("AsiaStart");
  asia->setFocus();
  // Keys are sent one by one and each may send a record, so only the last one is compared.
  QTest::keyClicks(asia, " 9:5 ");
  ASSERT_FALSE(emitted.empty());
  // Only the record is trimmed; the input keeps the spaces the user typed.
  EXPECT_EQ(emitted.back()["times"]["AsiaStart"], "9:5");
  EXPECT_EQ(asia->text(), " 9:5 ");

  // Typed hours are the user's: fetched ones do not reach them.
  emitted.clear();
  dialog->apply_external_times(Json{{"AsiaStart", "01:00"}});
  EXPECT_TRUE(emitted.empty());
  EXPECT_EQ(asia->text(), " 9:5 ");

  click(dialog->auto_box());
  // Just one record is sent: hours are already there, so the cache is not tried after the switch.
  ASSERT_EQ(emitted.size(), 1u);
  EXPECT_TRUE(emitted[0]["auto"].get<bool>());
  for (const char* key : {"AsiaStart", "NyEnd"}) {
    EXPECT_FALSE(dialog->time_input(key)->isEnabled()) << key;
    EXPECT_TRUE(dialog->time_input(key)->isReadOnly()) << key;
  }
  // An empty object and a value that is not an object are both ignored, so the count stays at one.
  dialog->apply_external_times(Json::object());
  dialog->apply_external_times(Json("01:00"));
  EXPECT_EQ(emitted.size(), 1u);
}

TEST_F(SessionsDialogTest, ServerNamesAndInputKeysFillTheSameInputs) {
  auto dialog = open(SessionsFeature::_default_sessions_settings());
  // The first look at the cache must be over before the cases count records.
  next_turn();
  struct Case {
    const char* key;
    const char* input;
  };
  // Names match without regard to case or outer spaces, and both "ny" and "newyork" lead to the
  // same input.
  const Case cases[] = {
      {"newyork_start_time", "NyStart"}, {" NY_START_TIME ", "NyStart"}, {"NyStart", "NyStart"},
      {"ny_end_time", "NyEnd"},          {"newyork_end_time", "NyEnd"},  {"London_Start_Time", "LondonStart"},
      {"asia_end_time", "AsiaEnd"}};
  int n = 0;
  for (const Case& k : cases) {
    // The values run 10:00, 11:00 and so on, so every call is a real change and sends exactly one
    // record.
    const std::string value = "1" + std::to_string(n++) + ":00";
    dialog->apply_external_times(Json{{k.key, value}, {"unknown", "05:00"}});
    ASSERT_EQ(emitted.size(), static_cast<std::size_t>(n)) << k.key;
    EXPECT_EQ(dialog->time_input(k.input)->text().toStdString(), value) << k.key;
    EXPECT_EQ(emitted.back()["times"][k.input], value) << k.key;
    EXPECT_FALSE(emitted.back()["times"].contains("unknown"));
  }
  // The later of two keys for one input wins.
  dialog->apply_external_times(Json{{"NyStart", "01:00"}, {"ny_start_time", "02:00"}});
  EXPECT_EQ(dialog->time_input("NyStart")->text(), "02:00");

  // Empty hours clear quietly; the next change carries the cleared record.
  const std::size_t before = emitted.size();
  dialog->apply_external_times(Json{{"NyStart", ""}, {"ny_end_time", nullptr}});
  // Clearing sends nothing, yet the dialog's own record has changed, as the next click shows. A
  // null is stored as an empty string.
  EXPECT_EQ(emitted.size(), before);
  EXPECT_TRUE(dialog->time_input("NyStart")->text().isEmpty());
  EXPECT_TRUE(dialog->time_input("NyEnd")->text().isEmpty());
  click(dialog->show_midline_box());
  EXPECT_EQ(emitted.back()["times"]["NyStart"], "");
  EXPECT_EQ(emitted.back()["times"]["NyEnd"], "");
}

TEST_F(SessionsDialogTest, TheLegacyCacheFillsEmptyServerHoursOnceOnTheFirstTurn) {
  struct Case {
    const char* name;
    Json payload;
    Json settings;
    std::size_t emissions;
  };
  Json filled = SessionsFeature::_default_sessions_settings();
  // One hour is enough to keep the cache out: the other empty inputs are not filled from it.
  filled["times"] = Json{{"AsiaStart", "04:00"}};
  // The hours may sit under "session_setting" or at the top level, and server names and input keys
  // may be mixed.
  const Json nested = {{"session_setting", {{"asia_start_time", "02:00"}, {"NyEnd", "22:00"}}}};
  const Case cases[] = {
      {"nested", nested, SessionsFeature::_default_sessions_settings(), 1},
      {"flat", Json{{"london_start_time", "11:00"}}, SessionsFeature::_default_sessions_settings(), 1},
      {"no cache", Json::object(), SessionsFeature::_default_sessions_settings(), 0},
      {"typed hours", nested, manual(), 0},
      {"hours there", nested, filled, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    emitted.clear();
    cache(k.payload);
    auto dialog = open(k.settings);
    EXPECT_EQ(emitted_building, 0u);
    next_turn();
    ASSERT_EQ(emitted.size(), k.emissions);
    if (k.emissions == 0) continue;
    const Json& times = emitted[0]["times"];
    if (k.payload.contains("session_setting")) {
      // The whole object is compared, so hours the cache lacks must not appear, not even as empty
      // strings.
      EXPECT_EQ(times, (Json{{"AsiaStart", "02:00"}, {"NyEnd", "22:00"}}));
      EXPECT_EQ(dialog->time_input("NyEnd")->text(), "22:00");
    } else {
      EXPECT_EQ(times, (Json{{"LondonStart", "11:00"}}));
    }
  }

  // Switching Auto on with no hours tries the cache once more.
  cache(nested);
  // With Auto off, opening does not use the cache, so the hours can only come from the switch
  // below.
  Json empty_manual = manual();
  auto dialog = open(empty_manual);
  emitted.clear();
  click(dialog->auto_box());
  // The first record is the switch itself; the second carries the hours found in the cache.
  ASSERT_EQ(emitted.size(), 2u);
  EXPECT_EQ(emitted[1]["times"]["AsiaStart"], "02:00");
}

TEST_F(SessionsDialogTest, ColoursComeFromThePickerAndOpacityMakesItsEntry) {
  Json record = manual();
  record["colors"]["london"] = "red";
  auto dialog = open(record);
  picked = QColor("#ABCDEF");
  QTest::mouseClick(dialog->color_button(0), Qt::LeftButton);
  ASSERT_EQ(picks.size(), 1u);
  EXPECT_EQ(picks[0].title, "Pick Asia Session Color");
  // The picker starts on the stored colour, not on a fallback.
  EXPECT_EQ(picks[0].initial, QColor("#FACC15"));
  ASSERT_EQ(emitted.size(), 1u);
  // The record holds the colour in lower case while the button shows it in upper case. The opacity
  // goes along unchanged.
  EXPECT_EQ(emitted[0]["colors"]["asia"], (Json{{"color", "#abcdef"}, {"opacity", 0.1}}));
  EXPECT_EQ(dialog->color_button(0)->text(), "#ABCDEF");

  picked = QColor();
  QTest::mouseClick(dialog->color_button(5), Qt::LeftButton);
  // A cancelled pick sends nothing and leaves the button's colour as it was.
  EXPECT_EQ(emitted.size(), 1u);
  EXPECT_EQ(dialog->color_button(5)->text(), "#800080");

  dialog->opacity_box(1)->setValue(0.35);
  ASSERT_EQ(emitted.size(), 2u);
  // The unusable "red" is replaced by an object with the opacity only; the fallback colour on the
  // button is not written into it.
  EXPECT_EQ(emitted[1]["colors"]["london"], (Json{{"opacity", 0.35}}));
}

TEST_F(SessionsDialogTest, ResetEmitsTheDefaultsOnceThenTriesTheCache) {
  Json record = manual();
  record["base_tz"] = "UTC";
  record["show_times"] = false;
  record["times"] = Json{{"AsiaStart", "01:00"}};
  record["colors"]["ny"] = Json{{"color", "#000000"}, {"opacity", 0.9}};
  record["utc_diff"] = 60;
  cache(Json{{"ny_start_time", "17:00"}});
  auto dialog = open(record);
  next_turn();
  // Auto is off and an hour is present, so the waiting cache entry is not used on opening.
  ASSERT_TRUE(emitted.empty());

  QTest::mouseClick(dialog->reset_button(), Qt::LeftButton);
  // Checked before the next turn, because the cached hours come as a separate second record.
  ASSERT_EQ(emitted.size(), 1u);
  // Equality with the defaults also shows that the old utc_diff and the typed hour are gone.
  EXPECT_EQ(emitted[0], SessionsFeature::_default_sessions_settings());
  EXPECT_EQ(dialog->color_button(2)->text(), "#EF4444");
  EXPECT_DOUBLE_EQ(dialog->opacity_box(2)->value(), 0.1);
  EXPECT_DOUBLE_EQ(dialog->opacity_box(3)->value(), 0.35);
  EXPECT_TRUE(dialog->show_times_box()->isChecked());
  EXPECT_TRUE(dialog->auto_box()->isChecked());
  EXPECT_TRUE(dialog->time_input("AsiaStart")->text().isEmpty());
  // The defaults have Auto on, so Reset also locks the inputs that were open for typing.
  EXPECT_FALSE(dialog->time_input("AsiaStart")->isEnabled());
  EXPECT_EQ(dialog->reset_button()->toolTip(), "Restore default session settings");
  next_turn();
  ASSERT_EQ(emitted.size(), 2u);
  // Reset left the hours empty with Auto on, which is what lets the cache fill them.
  EXPECT_EQ(emitted[1]["times"], (Json{{"NyStart", "17:00"}}));

  // Given defaults are what Reset restores.
  emitted.clear();
  Json mine = manual();
  mine["base_tz"] = "fixed:+01:00";
  auto other = open(record, mine);
  QTest::mouseClick(other->reset_button(), Qt::LeftButton);
  ASSERT_EQ(emitted.size(), 1u);
  // The given defaults have Auto off, so the result is exactly that record and the inputs stay
  // open.
  EXPECT_EQ(emitted[0], mine);
  EXPECT_TRUE(other->time_input("AsiaStart")->isEnabled());
}

}  // namespace sessions_settings_dialog_test
}  // namespace vantrel
