// Every number field of the settings, money-management, journal, alert and
// drawing dialogs, built as the program builds them over a real store, typed
// into key by key with each text of the one typed table: when the edit ends
// the field shows and holds the number typed, or, when it does not take the
// text, the number it held before; never another number ("0,5" is a half,
// never 5; "1e2" is neither 100 nor 12; "1,2,3" is not 123). The money
// management fields are saved after each text and read back from the store.
// The chart's lot box and the pending-order edit run the same table on the
// real window (classic_orders_test, pending_orders_dock_test).
#include <QAbstractSpinBox>
#include <QApplication>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "charting/native/drawing_properties_dialog.h"
#include "charting/native/drawing_properties_inputs.h"
#include "charting/native/drawing_properties_panel.h"
#include "charting/native/fib_levels_editor.h"
#include "core/clock.h"
#include "core/json.h"
#include "storage/sqlite_store.h"
#include "support/temp_store.h"
#include "support/typed_number_texts.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/chart_panel_settings_dialog.h"
#include "ui/dialogs/general_settings_dialog.h"
#include "ui/dialogs/money_management_dialog.h"
#include "ui/dialogs/price_alerts_dialog.h"
#include "ui/dialogs/reply_plan_manager_dialog.h"
#include "ui/dialogs/sessions_settings_dialog.h"
#include "ui/journal/journal_field_definitions_editor.h"
#include "ui/journal/journal_settings_dialog.h"
#include "ui/journal/journal_value_form.h"

namespace vantrel {
namespace typed_number_fields_test {

using test::TypedText;

// One number box under test. The box is borrowed from a dialog the fixture owns, so that dialog
// has to stay alive for as long as the box is used.
struct Field {
  std::string name;
  QAbstractSpinBox* box = nullptr;
  // The number its owner keeps after a save, where the test saves; else the box's.
  std::function<double()> saved;
};

// QAbstractSpinBox has no value() of its own, so the box is tried as a QDoubleSpinBox first and
// taken as a QSpinBox otherwise. Whole numbers are widened to double, so that one comparison
// serves both kinds. The box has to be one of the two, since the second cast is not checked.
double value_of(const QAbstractSpinBox& box) {
  if (const auto* d = qobject_cast<const QDoubleSpinBox*>(&box)) return d->value();
  return qobject_cast<const QSpinBox*>(&box)->value();
}

// The cast to int drops a fraction. The test passes 3 or a limit of the same box, which for a
// QSpinBox is a whole number, so nothing is lost there.
void set_value(QAbstractSpinBox& box, double value) {
  if (auto* d = qobject_cast<QDoubleSpinBox*>(&box)) return d->setValue(value);
  qobject_cast<QSpinBox*>(&box)->setValue(static_cast<int>(value));
}

struct Range {
  double lo = 0, hi = 0;
  int decimals = 0;  // 0: whole numbers
};

// The limits are read from the built box rather than written down here, so a field whose range
// changes is still judged by the range it really has.
Range range_of(const QAbstractSpinBox& box) {
  if (const auto* d = qobject_cast<const QDoubleSpinBox*>(&box))
    return {d->minimum(), d->maximum(), d->decimals()};
  const auto* s = qobject_cast<const QSpinBox*>(&box);
  return {double(s->minimum()), double(s->maximum()), 0};
}

// The text a field shows for a number it holds: "." and its decimals, no grouping.
std::string shown_for(double value, int decimals) {
  // QString::number writes "." whatever the locale is. A half at two decimals gives "0.50", and 3
  // at no decimals gives "3".
  return QString::number(value, 'f', decimals).toStdString();
}

// Builds all the dialogs once per test and lists their number boxes in fields, so the test itself
// is one loop that knows nothing of any dialog.
class TypedNumberFields : public test::TempStoreTest {
 protected:
  void SetUp() override {
    // The dialogs are built over the inherited store, so the base set-up has to come first.
    test::TempStoreTest::SetUp();
    build_fields();
  }

  // A null box, such as one from a cast that did not match, is reported by its name and left out
  // of the list. The assertion returns from add alone, so the remaining fields are still looked
  // at, but a fatal failure during SetUp keeps the test body from running.
  void add(std::string name, QAbstractSpinBox* box, std::function<double()> saved = {}) {
    ASSERT_NE(box, nullptr) << name;
    fields.push_back({std::move(name), box, std::move(saved)});
  }

  // The money-management record saved by the dialog's own Save, one member of it.
  std::function<double()> mm_saved(std::vector<std::string> path) {
    // Nothing is read when the function is made. Each call clicks Save, reads the record back from
    // the store and walks down the path, so {"risk", "fixed", "value"} ends at
    // record["risk"]["fixed"]["value"]. The path is captured by copy because the caller's list is
    // gone by then.
    return [this, path] {
      mm->save_button()->click();
      const Json record = parse_json_object(store->get_state(MoneyManagementDialog::STATE_KEY, ""));
      const Json* at = &record;
      for (const std::string& key : path) at = &json_member(*at, key.c_str());
      // An entry that is no number comes back as -1, so it shows up as a failed comparison and not
      // as an exception.
      return at->is_number() ? at->get<double>() : -1.0;
    };
  }

  void build_fields() {
    mm = std::make_unique<MoneyManagementDialog>(*store);
    // Both risk rows have the same three boxes. The key serves twice, in the name shown on a
    // failure and in the path of the saved record.
    for (auto [row, key] : {std::pair{&mm->fixed_row(), "fixed"}, std::pair{&mm->percent_row(), "percent"}}) {
      const std::string at = std::string("money management, ") + key + " risk ";
      add(at + "value", row->value, mm_saved({"risk", key, "value"}));
      add(at + "0.01 lot risk", row->lot_risk, mm_saved({"risk", key, "lot_risk"}));
      add(at + "boost", row->boost, mm_saved({"risk", key, "boost"}));
    }
    add("money management, 0.01 lot max loss exception", mm->min_lot_loss_cap(),
        mm_saved({"risk_controls", "min_lot_loss_cap_pct"}));
    add("money management, 0.01 -> 0.02 upgrade", mm->lot_002_upgrade_cap(),
        mm_saved({"risk_controls", "lot_002_upgrade_cap_pct"}));
    add("money management, auto RR candles", mm->auto_rr_candles(),
        mm_saved({"defaults", "auto_rr", "candles"}));
    add("money management, trail", mm->trail_value(), mm_saved({"defaults", "trail", "value"}));
    add("money management, default TP", mm->default_tp_value(),
        mm_saved({"defaults", "default_tp", "value"}));

    GeneralSettingsDialogArgs general_args;
    general_args.theme = "dark";
    // What the boxes start with does not matter, since the test sets the number held before each
    // text.
    general_args.values = Json::object();
    general_args.clock = &clock;
    general = std::make_unique<GeneralSettingsDialog>(general_args);
    // These fields get no saved function, so only the box's own text and value are checked. The
    // common base class lets whole-number and decimal boxes share the list.
    for (auto [name, box] : std::vector<std::pair<const char*, QAbstractSpinBox*>>{
             {"candles", general->candles_box()},
             {"default zoom", general->default_zoom_box()},
             {"right margin", general->right_margin_box()},
             {"pan speed x", general->pan_x_box()},
             {"pan speed y", general->pan_y_box()},
             {"wheel zoom speed", general->wheel_zoom_box()},
             {"update flush", general->update_flush_box()},
             {"crosshair sync", general->crosshair_box()},
             {"view-state auto save", general->auto_save_box()},
             {"magnet soft", general->soft_box()},
             {"magnet hard", general->hard_box()}})
      add(std::string("general settings, ") + name, box);

    ChartPanelSettingsDialogArgs panel_args;
    panel_args.theme = "dark";
    panel_args.current = chart_panel_settings::normalize_settings(chart_panel_settings::builtin_defaults());
    panel_args.defaults = panel_args.current;
    chart_panel = std::make_unique<ChartPanelSettingsDialog>(panel_args);
    add("chart-panel settings, day grid opacity", chart_panel->day().grid_opacity);
    add("chart-panel settings, day grid width", chart_panel->day().grid_width);
    add("chart-panel settings, night grid opacity", chart_panel->night().grid_opacity);
    add("chart-panel settings, night grid width", chart_panel->night().grid_width);

    alert = std::make_unique<EditPriceAlertDialog>("EURUSD", Json(), std::nullopt, std::nullopt);
    // The alert's number is read from the payload the dialog would hand over, not from the store.
    // A payload without a price gives -1.
    add("price alert, price", alert->price_field(),
        [this] { return alert->result_payload().value("price", -1.0); });

    SessionsDialogArgs sessions_args;
    sessions_args.theme = "dark";
    sessions_args.settings = Json::object();
    sessions_args.store = store.get();
    sessions = std::make_unique<SessionsSettingsDialog>(sessions_args);
    // The loop follows COLOR_ROWS itself, so a row added to that table is tested without a change
    // here.
    for (int row = 0; row < int(SessionsSettingsDialog::COLOR_ROWS.size()); ++row)
      add(std::string("sessions settings, opacity of ") + SessionsSettingsDialog::COLOR_ROWS[row].label,
          sessions->opacity_box(row));

    JournalSettingsDialogArgs journal_args;
    journal_args.theme = "dark";
    journal_args.settings = Json::object();
    // An empty device list keeps the dialog independent of the microphones of the machine the test
    // runs on.
    journal_args.microphones = [] { return std::vector<platform::AudioInputDevice>{}; };
    journal = std::make_unique<JournalSettingsDialog>(std::move(journal_args));
    add("journal settings, video after close", journal->post_close_box());
    add("journal settings, trade counter", journal->counter_box());

    definitions = std::make_unique<JournalFieldDefinitionsEditor>(
        Json::array({Json{{"id", "mood"}, {"label", "Mood"}, {"type", "range"}, {"min", 0}, {"max", 10}}}),
        nullptr, nullptr);
    add("journal field, range minimum", definitions->min_box());
    add("journal field, range maximum", definitions->max_box());

    values = std::make_unique<JournalValueForm>(
        Json::array({Json{{"id", "score"}, {"label", "Score"}, {"type", "number"}},
                     Json{{"id", "mood"}, {"label", "Mood"}, {"type", "range"}, {"min", -5}, {"max", 5}}}),
        Json::object());
    add("journal entry, number", values->card("score")->number,
        [this] { return values->values().value("score", -1.0); });
    add("journal entry, range", values->card("mood")->number,
        [this] { return values->values().value("mood", -1.0); });

    fib = std::make_unique<charting::DrawingPropertiesDialog>(
        "fib", Json{{"type", "fib"}, {"style", Json::object()}}, "dark");
    auto* levels = qobject_cast<charting::FibLevelsEditor*>(fib->control("fibLevels"));
    // front() needs a row to return, so a missing editor or an empty one ends the building here.
    // The failure is fatal, and the test body does not run on the shorter list.
    ASSERT_TRUE(levels && !levels->rows().isEmpty());
    add("drawing properties, fib level", levels->rows().front()->value_box());
    // A control that is missing or of another class makes the cast give null, which add reports
    // under this name.
    add("drawing properties, line width", qobject_cast<QSpinBox*>(fib->control("lineWidth")));
    add("drawing properties, fib label size", qobject_cast<QSpinBox*>(fib->control("fibTextSize")));
    rr = std::make_unique<charting::DrawingPropertiesDialog>(
        "rr", Json{{"type", "rr"}, {"style", Json::object()}}, "dark");
    add("drawing properties, TP levels", qobject_cast<QSpinBox*>(rr->control("tpLevels")));
    add("drawing properties, RR label size", qobject_cast<QSpinBox*>(rr->control("rrTextSize")));
    drawing_panel = std::make_unique<charting::DrawingPropertiesPanel>();
    add("drawing panel, opacity", drawing_panel->opacity_spin());

    replay = std::make_unique<ReplyPlanManagerDialog>(*store, nullptr, nullptr, &clock);
    add("replay plans, days", replay->days_spin());
    add("replay plans, weeks", replay->weeks_spin());
    add("replay plans, months", replay->months_spin());
  }

  // Dialogs below are given the address of this clock. Members are destroyed in reverse order, so
  // it has to be declared before them to outlive them.
  ManualClock clock{1'900'000'000'000};
  std::vector<Field> fields;
  std::unique_ptr<MoneyManagementDialog> mm;
  std::unique_ptr<GeneralSettingsDialog> general;
  std::unique_ptr<ChartPanelSettingsDialog> chart_panel;
  std::unique_ptr<EditPriceAlertDialog> alert;
  std::unique_ptr<SessionsSettingsDialog> sessions;
  std::unique_ptr<JournalSettingsDialog> journal;
  std::unique_ptr<JournalFieldDefinitionsEditor> definitions;
  std::unique_ptr<JournalValueForm> values;
  std::unique_ptr<charting::DrawingPropertiesDialog> fib;
  std::unique_ptr<charting::DrawingPropertiesDialog> rr;
  std::unique_ptr<charting::DrawingPropertiesPanel> drawing_panel;
  std::unique_ptr<ReplyPlanManagerDialog> replay;
};

// Each text starts from the same held number, is typed as a user would type it, and is judged only
// after the edit has ended: first the text shown, then the value of the box, then what the owner
// keeps, where that can be read.
TEST_F(TypedNumberFields, ATypedNumberIsTheNumberKeptOrTheFieldKeepsWhatItHeld) {
  for (const Field& field : fields) {
    SCOPED_TRACE(field.name);
    QAbstractSpinBox& box = *field.box;
    const Range range = range_of(box);
    // A number the field holds that no text of the table means.
    const double held = std::clamp(3.0, range.lo, range.hi);
    for (const TypedText& typed : test::TYPED_TEXTS) {
      SCOPED_TRACE(typed.label());
      // Set anew for each text, so that no result leaks into the next one. The held number is 3
      // where the range allows it; a box running from 5 to 100 would hold 5.
      set_value(box, held);
      // selectAll leaves out a prefix and a suffix, so the Backspace clears the number alone. That
      // is why both are expected around the typed text below. They are read as properties because
      // QAbstractSpinBox has no accessor for them.
      box.selectAll();
      QTest::keyClick(&box, Qt::Key_Backspace);
      QTest::keyClicks(&box, QString::fromLatin1(typed.text));
      EXPECT_EQ(box.text().toStdString(), box.property("prefix").toString().toStdString() + typed.text +
                                              box.property("suffix").toString().toStdString())
          << "no keystroke is dropped while the field is edited";
      if (typed.enter) QTest::keyClick(&box, Qt::Key_Return);
      // The event is sent straight to the box, as the dialogs are never shown and have no real
      // focus to lose. After Return it comes as a second end of the same edit, which must not
      // change the number again.
      QFocusEvent leave(QEvent::FocusOut, Qt::MouseFocusReason);
      QApplication::sendEvent(&box, &leave);

      // No value means that the text is not taken, and then the held number is expected. At two
      // decimals with 3 held, a text taken as a half must show "0.50", and one that is turned down
      // must show "3.00".
      const double kept = test::taken_by_field(typed, range.lo, range.hi, range.decimals).value_or(held);
      EXPECT_EQ(box.property("cleanText").toString().toStdString(), shown_for(kept, range.decimals))
          << "the field shows the number it holds";
      EXPECT_DOUBLE_EQ(value_of(box), kept);
      // Comes last because for the money-management fields the call clicks Save. An empty function
      // tests false and must not be called.
      if (field.saved) EXPECT_DOUBLE_EQ(field.saved(), kept) << "what the owner keeps";
    }
  }
}

}  // namespace typed_number_fields_test
}  // namespace vantrel
