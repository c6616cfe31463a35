/*
 * Keeps a working JSON record of the session settings and hands a full copy to the change callback
 * after an edit. The constructor fills the controls, connects them, then queues a lookup of cached
 * hours for the event loop. Edits write into settings_ and end in _emit, which repairs the record
 * and reads the two display switches from their boxes. Hours from the store and from
 * apply_external_times both pass through _apply_session_setting_dict, which fills the inputs with
 * their signals blocked. The auto_ box decides whether hours can be typed or loaded.
 */
#include "ui/dialogs/sessions_settings_dialog.h"

#include <QCheckBox>
#include <QColor>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

#include "core/result.h"
#include "core/sessions_settings.h"
#include "core/value_rules.h"
#include "ui/chart_panel/session_times.h"
#include "ui/common/shell_dialogs.h"
#include "ui/dialogs/settings_dialog_parts.h"
#include "ui/sessions/sessions.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace sessions_settings_dialog_cpp {

// Erased from settings_ whenever _ensure_structs runs, so a stored record that still has them
// loses them by the next emission.
constexpr const char* DROPPED_KEYS[] = {"time_zone", "timezone", "utc_diff_min", "utc_diff"};

struct TimeRow {
  const char* start_label;
  const char* end_label;
};
// The order must match session_times::SESSION_KEYS, which _build indexes by row * 2 + side:
// "London End" is row 1, side 1, so key 3.
constexpr TimeRow TIME_ROWS[] = {
    {"Asia Start", "Asia End"}, {"London Start", "London End"}, {"NY Start", "NY End"}};

QString time_text(const Json& times, const char* key) {
  return to_qstring(to_text(json_member(times, key)));
}

}  // namespace sessions_settings_dialog_cpp

SessionsSettingsDialog::SessionsSettingsDialog(const SessionsDialogArgs& args, ColorPicker pick_color)
    : QDialog(args.parent),
      theme_mode_(args.theme),
      settings_(args.settings.is_object() ? args.settings : Json::object()),
      store_(args.store),
      on_change_(args.changed),
      pick_color_(std::move(pick_color)) {
  // Empty defaults count as none given, so that Reset has a record to restore.
  defaults_ = args.defaults.is_object() && !args.defaults.empty() ? args.defaults : _make_default_settings();
  QString base = args.api_base.trimmed();
  while (base.endsWith(QLatin1Char('/'))) base.chop(1);
  api_base_url_ = base;
  _build();
  // Every control takes its value before it is connected: opening emits nothing.
  _set_initial_values();
  // Must follow the initial values, because it reads the state of auto_.
  _apply_readonly();
  _connect_controls();
  // Waits for the event loop, so the caller has the finished dialog before a cached load can call
  // on_change_. With the dialog as context, the call is dropped if the dialog is destroyed first.
  QTimer::singleShot(0, this, [this] { _init_times(); });
}

Json SessionsSettingsDialog::_make_default_settings() {
  return SessionsFeature::_default_sessions_settings();
}

// Null for an unknown key; _apply_session_setting_dict relies on that to skip entries that have no
// input.
QLineEdit* SessionsSettingsDialog::time_input(const std::string& key) const {
  const auto it = time_inputs_.find(key);
  return it == time_inputs_.end() ? nullptr : it->second;
}

// ---- building

void SessionsSettingsDialog::_build() {
  using namespace sessions_settings_dialog_cpp;
  setObjectName(QStringLiteral("sessionsSettingsDialog"));
  setWindowTitle(QStringLiteral("Sessions"));
  setModal(false);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);
  auto* heading = new QLabel(QStringLiteral("Sessions Settings"), this);
  QFont font = heading->font();
  font.setPixelSize(14);
  font.setBold(true);
  heading->setFont(font);
  root->addWidget(heading);

  auto* colors = new QGridLayout();
  colors->setHorizontalSpacing(10);
  colors->setVerticalSpacing(8);
  for (int row = 0; row < static_cast<int>(COLOR_ROWS.size()); ++row) {
    auto* button = new QPushButton(this);
    // Push buttons in a dialog are auto-default, and Enter in an hour field would otherwise press
    // one of them. Reset is set the same way.
    button->setAutoDefault(false);
    button->setFixedWidth(110);
    auto* opacity = new TypedDoubleSpinBox(this);
    // The box clamps and rounds what it is given: a stored 1.7 becomes 1.0 and 0.123 becomes 0.12.
    // Filling the box at opening does not write back, so settings_ keeps the stored number until
    // the opacity is edited.
    opacity->setRange(0.0, 1.0);
    opacity->setSingleStep(0.05);
    opacity->setDecimals(2);
    opacity->setFixedWidth(90);
    colors->addWidget(new QLabel(QString::fromLatin1(COLOR_ROWS[row].label), this), row, 0);
    colors->addWidget(button, row, 1);
    colors->addWidget(new QLabel(QStringLiteral("Opacity"), this), row, 2);
    colors->addWidget(opacity, row, 3);
    color_buttons_[row] = button;
    opacity_boxes_[row] = opacity;
  }
  root->addLayout(colors);

  auto_ = new QCheckBox(QStringLiteral("Auto (use server session hours)"), this);
  root->addWidget(auto_);

  auto* times = new QGridLayout();
  times->setHorizontalSpacing(10);
  times->setVerticalSpacing(6);
  for (int row = 0; row < static_cast<int>(std::size(TIME_ROWS)); ++row) {
    const char* labels[] = {TIME_ROWS[row].start_label, TIME_ROWS[row].end_label};
    for (int side = 0; side < 2; ++side) {
      const std::string key = session_times::SESSION_KEYS[static_cast<std::size_t>(row * 2 + side)];
      auto* input = new QLineEdit(this);
      input->setPlaceholderText(QStringLiteral("HH:MM"));
      // Each side takes a label and an input: start fills columns 0 and 1, end columns 2 and 3.
      times->addWidget(new QLabel(QString::fromLatin1(labels[side]), this), row, side * 2);
      times->addWidget(input, row, side * 2 + 1);
      time_inputs_[key] = input;
    }
  }
  root->addLayout(times);

  show_times_ = new QCheckBox(QStringLiteral("Show start/end labels on chart"), this);
  show_midline_ = new QCheckBox(QStringLiteral("Show 50% session line"), this);
  root->addWidget(show_times_);
  root->addWidget(show_midline_);

  auto* footer = new QHBoxLayout();
  footer->addStretch(1);
  reset_ = new QPushButton(QStringLiteral("Reset"), this);
  reset_->setAutoDefault(false);
  reset_->setToolTip(QStringLiteral("Restore default session settings"));
  footer->addWidget(reset_);
  root->addLayout(footer);
}

void SessionsSettingsDialog::_set_initial_values() {
  using namespace sessions_settings_dialog_cpp;
  // Reads settings_ without repairing it, so a missing switch shows as on, the same value
  // _ensure_structs later stores for it.
  auto_->setChecked(flag_or_true(settings_, "auto"));
  show_times_->setChecked(flag_or_true(settings_, "show_times"));
  show_midline_->setChecked(flag_or_true(settings_, "show_midline"));
  const Json& colors = object_member(settings_, "colors");
  for (std::size_t row = 0; row < COLOR_ROWS.size(); ++row) {
    // An entry that is no object, or no usable colour or opacity, shows the
    // row's fallback rather than keeping the dialog from opening.
    const ColorRow& spec = COLOR_ROWS[row];
    const Json& entry = object_member(colors, spec.key);
    const Json& color = json_member(entry, "color");
    const QString text = color.is_string() ? to_qstring(color.get<std::string>()).trimmed() : QString();
    _btn_color(color_buttons_[row], text.isEmpty() ? QString::fromLatin1(spec.shown_color) : text);
    // Only a value that gives no number falls back; a stored opacity of 0 is a number and stays 0.
    opacity_boxes_[row]->setValue(to_finite(json_member(entry, "opacity")).value_or(spec.shown_opacity));
  }
  const Json& times = object_member(settings_, "times");
  for (const auto& [key, input] : time_inputs_) input->setText(time_text(times, key.c_str()));
}

void SessionsSettingsDialog::_connect_controls() {
  for (int row = 0; row < static_cast<int>(COLOR_ROWS.size()); ++row) {
    connect(color_buttons_[row], &QPushButton::clicked, this, [this, row] { _pick_color(row); });
    connect(opacity_boxes_[row], &QDoubleSpinBox::valueChanged, this,
            [this, row](double value) { _on_opacity(row, value); });
  }
  // textChanged also fires when code calls setText, so from here on code that fills an input must
  // block its signals or cause an emission for each field.
  for (const auto& [key, input] : time_inputs_) {
    // The key is copied into the handler, which outlives the loop.
    connect(input, &QLineEdit::textChanged, this,
            [this, key = key](const QString& text) { _on_time_edited(key, text); });
  }
  connect(auto_, &QCheckBox::toggled, this, [this](bool on) { _on_auto_toggled(on); });
  connect(show_times_, &QCheckBox::toggled, this, [this] { _emit(); });
  connect(show_midline_, &QCheckBox::toggled, this, [this] { _emit(); });
  connect(reset_, &QPushButton::clicked, this, [this] { _on_reset_clicked(); });
}

// The button's text doubles as the row's current colour: _pick_color reads it back as the picker's
// starting value. A blank colour becomes white.
void SessionsSettingsDialog::_btn_color(QPushButton* button, const QString& color) {
  const QString shown = color.trimmed().isEmpty() ? QStringLiteral("#FFFFFF") : color.trimmed().toUpper();
  button->setText(shown);
  // The theme's button text may be the swatch's own colour: the text takes
  // black or white, whichever stands out on the swatch.
  const QColor swatch(shown);
  // Undoes the sRGB curve, since relative luminance is a weighted sum of linear channels.
  const auto linear = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  // A text that QColor cannot parse counts as white, which gives it dark text.
  const double luminance = swatch.isValid() ? 0.2126 * linear(swatch.redF()) + 0.7152 * linear(swatch.greenF()) +
                                                  0.0722 * linear(swatch.blueF())
                                            : 1.0;
  // The higher of the two contrast ratios.
  const bool light = (luminance + 0.05) / 0.05 >= 1.05 / (luminance + 0.05);
  // Amber #FFD54A has a luminance of about 0.69: black rates 14.9 against 1.4 for white, so the
  // text is dark. Purple #800080 has about 0.06, black rates 2.2 against 9.4, and the text is
  // white.
  button->setStyleSheet(QStringLiteral("QPushButton{background:%1; color:%2; border:1px solid rgba(0,0,0,64);"
                                       " border-radius:6px; padding:2px 6px;}")
                            .arg(shown, light ? QStringLiteral("#111111") : QStringLiteral("#FFFFFF")));
}

// ---- changes

Json& SessionsSettingsDialog::_color_entry(const char* key) {
  // Makes sure "colors" is an object before it is indexed by key. The returned reference points
  // into settings_, and both callers assign through it at once.
  _ensure_structs();
  Json& entry = settings_["colors"][key];
  if (!entry.is_object()) entry = Json::object();
  return entry;
}

void SessionsSettingsDialog::_pick_color(int row) {
  const ColorRow& spec = COLOR_ROWS[static_cast<std::size_t>(row)];
  QPushButton* button = color_buttons_[static_cast<std::size_t>(row)];
  const QColor initial(button->text());
  const QString title = QStringLiteral("Pick %1 Color").arg(QString::fromLatin1(spec.label));
  const QColor chosen =
      pick_color_ ? pick_color_(this, initial, title) : ShellPrompts().pick_color(this, initial, title);
  // A cancelled pick leaves the record and the button alone and emits nothing.
  if (!chosen.isValid()) return;
  // HexRgb leaves out alpha, which has its own opacity box. The record gets lower case, while
  // _btn_color shows capitals.
  const QString name = chosen.name(QColor::HexRgb).toLower();
  _color_entry(spec.key)["color"] = name.toStdString();
  _btn_color(button, name);
  _emit();
}

void SessionsSettingsDialog::_on_opacity(int row, double value) {
  _color_entry(COLOR_ROWS[static_cast<std::size_t>(row)].key)["opacity"] = value;
  _emit();
}

// Runs at each keystroke and does not check the format: typing "09:30" also emits "0", "09", "09:"
// and "09:3", so the callback must cope with unfinished hours.
void SessionsSettingsDialog::_on_time_edited(const std::string& key, const QString& text) {
  _ensure_structs();
  settings_["times"][key] = text.trimmed().toStdString();
  _emit();
}

// The new mode is emitted first; a cached load that finds hours then emits a second time. Hours
// already in the record stay when Auto is switched on, as the load runs only when there are none.
void SessionsSettingsDialog::_on_auto_toggled(bool on) {
  _ensure_structs();
  settings_["auto"] = on;
  _apply_readonly();
  _emit();
  if (on && !_has_any_times()) (void)_load_times_from_local_db();
}

void SessionsSettingsDialog::_on_reset_clicked() {
  using namespace sessions_settings_dialog_cpp;
  // A failure ends the reset where it stands.
  (void)capture("SessionsSettingsDialog.reset", [this] {
    settings_ = defaults_.is_object() && !defaults_.empty() ? defaults_ : _make_default_settings();
    _ensure_structs();
    for (auto [box, key] : {std::pair{auto_, "auto"}, std::pair{show_times_, "show_times"},
                            std::pair{show_midline_, "show_midline"}}) {
      // Unblocked, the first box to change would run _emit in mid-reset. That copies show_times_
      // and show_midline_ into settings_ while they may still show the old state, overwriting the
      // defaults just restored.
      const QSignalBlocker quiet(box);
      box->setChecked(flag_or_true(settings_, key));
    }
    const Json& times = object_member(settings_, "times");
    for (const auto& [key, input] : time_inputs_) {
      const QSignalBlocker quiet(input);
      input->setText(time_text(times, key.c_str()));
    }
    const Json& colors = object_member(settings_, "colors");
    for (std::size_t row = 0; row < COLOR_ROWS.size(); ++row) {
      const Json& entry = object_member(colors, COLOR_ROWS[row].key);
      const Json& color = json_member(entry, "color");
      _btn_color(color_buttons_[row], color.is_string() ? to_qstring(color.get<std::string>()) : QString());
      if (const std::optional<double> opacity = to_finite(json_member(entry, "opacity"))) {
        const QSignalBlocker quiet(opacity_boxes_[row]);
        opacity_boxes_[row]->setValue(*opacity);
      }
    }
    _apply_readonly();
    _emit();
    // Defaults without hours are filled from the cache as at opening, queued so that the reset's
    // own emission is finished first.
    if (auto_->isChecked() && !_has_any_times()) QTimer::singleShot(0, this, [this] { _init_times(); });
  });
}

// Looks at the box and not at settings_, so auto_ must have its new state before this is called.
void SessionsSettingsDialog::_apply_readonly() {
  const bool typed = !auto_->isChecked();
  for (const auto& [key, input] : time_inputs_) {
    input->setReadOnly(!typed);
    input->setEnabled(typed);
  }
}

// ---- session hours

bool SessionsSettingsDialog::_has_any_times() const {
  const Json& times = json_member(settings_, "times");
  if (!times.is_object()) return false;
  // One filled value is enough, whatever its key. Blank strings, which _on_time_edited stores for
  // a cleared input, count as no hours.
  for (const auto& [key, value] : times.items()) {
    if (!trim(to_text(value)).empty()) return true;
  }
  return false;
}

void SessionsSettingsDialog::_init_times() {
  // Hours already in the record win over cached ones.
  if (_has_any_times()) return;
  (void)_load_times_from_local_db();
}

bool SessionsSettingsDialog::_load_times_from_local_db() {
  if (!store_ || !auto_->isChecked()) return false;
  const std::optional<Json> payload = sessions_settings::get_cached_session_payload(*store_);
  if (!payload || !payload->is_object() || payload->empty()) return false;
  // The hours may sit under "session_setting" or directly in the payload; an empty nested object
  // counts as absent.
  const Json& nested = json_member(*payload, "session_setting");
  return _apply_session_setting_dict(nested.is_object() && !nested.empty() ? nested : *payload);
}

// Keys are translated by session_key_for, and those without an input are skipped. Returns true,
// and emits, only if at least one applied value is not blank.
bool SessionsSettingsDialog::_apply_session_setting_dict(const Json& source) {
  if (!source.is_object()) return false;
  _ensure_structs();
  bool any = false;
  for (const auto& [source_key, value] : source.items()) {
    const std::string key = session_times::session_key_for(source_key);
    QLineEdit* input = time_input(key);
    if (!input) continue;
    const std::string text = to_text(value);
    {
      // Without the blocker each setText would run _on_time_edited, giving up to six emissions
      // with half-updated hours instead of the single one below.
      const QSignalBlocker quiet(input);
      input->setText(to_qstring(text));
    }
    settings_["times"][key] = text;
    any = any || !trim(text).empty();
  }
  if (any) _emit();
  return any;
}

void SessionsSettingsDialog::apply_external_times(const Json& times) {
  // Unlike _init_times there is no test for hours already present: fetched ones replace them.
  if (!times.is_object() || times.empty() || !auto_->isChecked()) return;
  (void)capture("SessionsSettingsDialog.apply_external_times",
                [&] { (void)_apply_session_setting_dict(times); });
}

// ---- the record

void SessionsSettingsDialog::_ensure_structs() {
  using namespace sessions_settings_dialog_cpp;
  // Runs before each write by key and again in _emit, so those writes find objects in place and
  // the callback gets a record with all its parts.
  if (!settings_.is_object()) settings_ = Json::object();
  // A part that is no object cannot take an entry: it starts over empty.
  for (const char* key : {"colors", "times"}) {
    if (!settings_.contains(key) || !settings_.at(key).is_object()) settings_[key] = Json::object();
  }
  for (const char* key : {"auto", "show_times", "show_midline"}) {
    // Added only when absent, so a stored false survives.
    if (!settings_.contains(key)) settings_[key] = true;
  }
  for (const char* key : DROPPED_KEYS) settings_.erase(key);
}

void SessionsSettingsDialog::_emit() {
  _ensure_structs();
  // The handlers of these two boxes only call _emit, so this is where their state enters the
  // record; "auto" is written by _on_auto_toggled.
  settings_["show_times"] = show_times_->isChecked();
  settings_["show_midline"] = show_midline_->isChecked();
  // The callback gets a temporary copy, so changes to settings_ while it runs do not alter what it
  // reads.
  if (on_change_) on_change_(Json(settings_));
}

}  // namespace vantrel
