/*
 * Keeps one settings object for all chart panels and pushes it, whole, to each panel on every
 * change. Edits from the open dialog and hours fetched from the data server both end in the same
 * path: replace the in-memory settings, write the file, then apply to the panels. The toggle
 * buttons take a separate path through the store's state keys, where a click on one panel is saved
 * and mirrored to the others. Toggles need a wiring pass over the existing panels before clicks
 * are shared.
 */
#include "ui/sessions/sessions.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QToolButton>

#include <array>

#include "core/general_settings.h"
#include "core/result.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/session_times.h"
#include "ui/common/api_base_source.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/theme_mode.h"

namespace vantrel {

namespace sessions_cpp {

// The wiring pass indexes its array of stored states by position in this list, so that array's
// size must match. A new kind also needs a branch in the three lookups below.
constexpr std::array<const char*, 4> TOGGLE_KINDS = {"sessions", "day", "week", "month"};

}  // namespace sessions_cpp

// An unknown kind gives null, which both callers treat as "skip this button".
QToolButton* panel_toggle_button(const ChartPanel& panel, const std::string& kind) {
  if (kind == "sessions") return panel.session_button();
  if (kind == "day") return panel.day_sep_button();
  if (kind == "week") return panel.week_sep_button();
  if (kind == "month") return panel.month_sep_button();
  return nullptr;
}

void call_panel_toggle_handler(ChartPanel& panel, const std::string& kind, bool on) {
  if (kind == "sessions") panel.on_sessions_toggled(on);
  if (kind == "day") panel.on_day_sep_toggled(on);
  if (kind == "week") panel.on_week_sep_toggled(on);
  if (kind == "month") panel.on_month_sep_toggled(on);
}

// Anything not matched falls through to the month key, so a kind added without its own branch
// would share the month separator's saved state.
const char* panel_toggle_key(const std::string& kind) {
  if (kind == "sessions") return TOGGLE_KEY_SESSIONS;
  if (kind == "day") return TOGGLE_KEY_DAY_SEP;
  if (kind == "week") return TOGGLE_KEY_WEEK_SEP;
  return TOGGLE_KEY_MONTH_SEP;
}

// The loader called here reads only the file and the defaults, so it may run before settings_
// holds a value.
SessionsFeature::SessionsFeature(Dependencies dependencies)
    : d_(std::move(dependencies)), settings_(load_sessions_settings()) {}

// ---- the settings file

Json SessionsFeature::_default_sessions_settings() {
  const auto color = [](const char* text, double opacity) {
    return Json{{"color", text}, {"opacity", opacity}};
  };
  return Json{{"auto", true},
              {"show_times", true},
              {"show_midline", true},
              {"base_tz", "fixed:+03:30"},
              {"times", Json::object()},
              {"colors",
               {{"asia", color("#FACC15", 0.1)},
                {"london", color("#22C55E", 0.1)},
                {"ny", color("#EF4444", 0.1)},
                {"day_sep", color("#FFB6C1", 0.35)},
                {"week_sep", color("#A855F7", 0.45)},
                {"month_sep", color("#800080", 0.45)}}}};
}

// Starts from the defaults and lays the stored values over them, so a missing, unreadable or
// malformed file yields plain defaults. Top-level keys not named here are dropped.
Json SessionsFeature::load_sessions_settings(const QString& path) {
  Json settings = _default_sessions_settings();
  QFile file(path);
  if (!file.exists() || !file.open(QIODevice::ReadOnly)) return settings;
  const QByteArray bytes = file.readAll();
  const std::optional<Json> stored =
      parse_json(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (!stored || !stored->is_object()) return settings;
  // These four are copied with whatever type the file holds; only "times" and "colors" are checked
  // to be objects.
  for (const char* key : {"auto", "show_times", "show_midline", "base_tz"}) {
    if (stored->contains(key)) settings[key] = stored->at(key);
  }
  if (stored->contains("times") && stored->at("times").is_object()) settings["times"] = stored->at("times");
  if (stored->contains("colors") && stored->at("colors").is_object()) {
    // Colors merge by name, but each stored entry replaces its default whole. A file with only
    // "asia" keeps the default "london" and "ny", while an "asia" entry without "opacity" does not
    // get 0.1 back.
    for (auto it = stored->at("colors").begin(); it != stored->at("colors").end(); ++it)
      settings["colors"][it.key()] = it.value();
  }
  return settings;
}

bool SessionsFeature::save_sessions_settings(const QString& path, const Json& settings) {
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;
  // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed or
  // short write leaves the previous settings intact.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  // Settings that are not an object are written as an empty object, which loads back as the
  // defaults.
  const std::string text = dump_pretty(settings.is_object() ? settings : Json::object(), 2);
  if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

Json SessionsFeature::load_sessions_settings() const {
  return load_sessions_settings(session_times::settings_file());
}

bool SessionsFeature::save_sessions_settings(const Json& settings) const {
  return save_sessions_settings(session_times::settings_file(), settings);
}

// ---- the dialog and live application

QDialog* SessionsFeature::sessions_settings_dialog() const {
  return dialog_.data();
}

void SessionsFeature::_open_sessions_settings() {
  SessionsDialogArgs args;
  args.theme = theme_key(d_.theme);
  args.settings = settings_;
  args.defaults = _default_sessions_settings();
  args.api_base = QString::fromStdString(d_.api_base.api_base_url());
  args.store = &d_.store;
  args.parent = d_.dialog_parent;
  // The dialog calls this while it is open, so a throw from saving or applying is caught here
  // instead of travelling back into the dialog's code.
  args.changed = [this](const Json& settings) {
    (void)capture("SessionsFeature._on_sessions_settings_changed",
                  [&] { _on_sessions_settings_changed(settings); });
  };
  const Result<QDialog*> opened = capture("SessionsFeature._open_sessions_settings", [&] {
    return d_.dialogs.settings_dialogs().sessions_settings(args);
  });
  // Two failures share this warning: the opener threw, or it succeeded but returned no dialog.
  if (!opened.ok || !opened.data) {
    d_.dialogs.prompts().warning(d_.dialog_parent, QStringLiteral("Sessions"),
                         QStringLiteral("Failed to open sessions settings: ") +
                             QString::fromStdString(opened.ok ? "no dialog" : opened.error));
    return;
  }
  QDialog* dialog = opened.data;
  dialog_ = dialog;
  // Once the dialog finishes, fetched hours must no longer be passed to it, even if the object
  // still exists. Using context_ as receiver ends the connection when this object is destroyed.
  QObject::connect(dialog, &QDialog::finished, &context_, [this] { dialog_ = nullptr; });
  dialog->setModal(false);
  dialog->show();
}

// A value that is not an object leaves memory and file alone, and the current settings are simply
// applied again. The save result is ignored, so new settings take effect for this run even when
// the disk refuses them.
void SessionsFeature::_on_sessions_settings_changed(const Json& settings) {
  if (settings.is_object()) {
    settings_ = settings;
    (void)save_sessions_settings(settings_);
  }
  _apply_sessions_to_all();
}

// The panel gets its settings before the signal goes out, so listeners find them already applied.
// The display zone is read from the store on each call, not cached.
void SessionsFeature::apply_sessions_to_panel(ChartPanel* panel) {
  if (!panel || !settings_.is_object()) return;
  panel->apply_sessions_settings(settings_);
  emit session_time_context_changed(panel, QString::fromStdString(general_settings::get_time_zone(d_.store)));
}

void SessionsFeature::_apply_sessions_to_all() {
  if (!settings_.is_object()) return;
  for (ChartPanel* panel : d_.panels) apply_sessions_to_panel(panel);
}

void SessionsFeature::on_fetched_session_times(const Json& times) {
  // A missing "auto" counts as on; only a present, falsy value blocks the fetched hours.
  if (settings_.is_object() && settings_.contains("auto") && !truthy(settings_.at("auto"))) return;
  if (!settings_.is_object()) settings_ = _default_sessions_settings();
  if (!settings_.contains("auto")) settings_["auto"] = true;
  // A reply that is not an object clears the stored hours instead of keeping the old ones.
  settings_["times"] = times.is_object() ? times : Json::object();
  (void)save_sessions_settings(settings_);
  _apply_sessions_to_all();
  if (dialog_) {
    d_.dialogs.settings_dialogs().apply_external_times(dialog_, times);
  }
}

// ---- panel toggles

bool SessionsFeature::_bool_state(const std::string& key, bool fallback) const {
  // Absent and blank values give the fallback, but unrecognized text gives false: with fallback
  // true, "" yields true, " Yes " yields true and "maybe" yields false.
  const std::optional<std::string> stored = d_.store.read_state(key, "");
  if (!stored) return fallback;
  const std::string text = to_lower(trim(*stored));
  if (text.empty()) return fallback;
  return text == "1" || text == "true" || text == "yes" || text == "on";
}

void SessionsFeature::_set_bool_state(const std::string& key, bool value) {
  (void)d_.store.set_state(key, value ? "1" : "0");
}

// Covers the panels present at the time of the call. Each call adds another connection per button,
// so a repeated call would make one click run the sync more than once.
void SessionsFeature::_wire_panel_toggles() {
  using sessions_cpp::TOGGLE_KINDS;
  std::array<bool, 4> stored{};
  for (std::size_t i = 0; i < TOGGLE_KINDS.size(); ++i)
    stored[i] = _bool_state(panel_toggle_key(TOGGLE_KINDS[i]));
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    for (std::size_t i = 0; i < TOGGLE_KINDS.size(); ++i) {
      const std::string kind = TOGGLE_KINDS[i];
      QToolButton* button = panel_toggle_button(*panel, kind);
      if (!button) continue;
      {
        // With signals blocked, setting the button cannot trigger slots already attached to
        // toggled; the handler is then called once by hand, even when the checked state did not
        // change.
        const QSignalBlocker quiet(button);
        button->setChecked(stored[i]);
      }
      call_panel_toggle_handler(*panel, kind, stored[i]);
      QPointer<ChartPanel> source(panel);
      QObject::connect(button, &QToolButton::toggled, panel,
                       [this, kind, source](bool checked) { _sync_toggle(kind, checked, source.data()); });
    }
  }
}

// The state is saved first, then copied to the other panels; the source is skipped because its
// button already changed. With panels A, B and C, switching A on while C is already on updates
// only B.
void SessionsFeature::_sync_toggle(const std::string& kind, bool checked, ChartPanel* source) {
  _set_bool_state(panel_toggle_key(kind), checked);
  for (ChartPanel* panel : d_.panels) {
    if (!panel || panel == source) continue;
    QToolButton* button = panel_toggle_button(*panel, kind);
    if (!button || button->isChecked() == checked) continue;
    {
      // Without the blocker, setChecked would emit toggled and re-enter this method for every
      // panel it updates.
      const QSignalBlocker quiet(button);
      button->setChecked(checked);
    }
    call_panel_toggle_handler(*panel, kind, checked);
  }
}

}  // namespace vantrel
