/*
 * Runs the settings actions of the main window: it opens a dialog, stores what was accepted, and
 * brings the chart panels and listeners up to date. The constructor loads defaults, chart panel
 * settings and per-slot colour overrides into memory; later actions work on those copies and write
 * them back to the store. Panel settings are layered, with the theme's section first, then
 * "shared", then the slot's own colours, and the last one wins. Most openers tell a failure to
 * open, which is reported, from a dismissed dialog, which ends the action quietly. Changes that
 * need a fresh start all go through _restart_app.
 */
#include "ui/settings/settings_feature.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <memory>

#include "core/async.h"
#include "core/clock.h"
#include "core/config.h"
#include "core/diagnostic_traces.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/settings.h"
#include "core/user_archives.h"
#include "core/value_rules.h"
#include "storage/sqlite_store.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/chart_panel/chart_panel_settings.h"
#include "ui/common/dock_pieces.h"
#include "ui/common/guarded_connect.h"
#include "ui/common/shell_dialogs.h"
#include "ui/common/theme_mode.h"

namespace vantrel {

namespace settings_feature_cpp {

namespace gs = general_settings;

// The same three names are spelled out in color_triple_from and drive the loop in
// _on_chart_properties, so a new colour has to be added in both lists.
constexpr const char* COLOR_KEYS[] = {"backgroundColor", "upColor", "downColor"};

// Lays the parts over each other in order, a later part replacing an earlier one key by key. With
// upColor "#111111" in the first part and "#222222" in the second, the result is "#222222"; a
// colour found in neither stays null. The three keys are present in the result whatever the input.
Json color_triple_from(std::initializer_list<const Json*> parts) {
  Json triple = {{"backgroundColor", nullptr}, {"upColor", nullptr}, {"downColor", nullptr}};
  for (const Json* part : parts) {
    // A missing section arrives as a null pointer from section() and simply adds nothing.
    if (!part || !part->is_object()) continue;
    for (const char* key : COLOR_KEYS) {
      if (part->contains(key)) triple[key] = part->at(key);
    }
  }
  return triple;
}

// Returns a pointer into `settings`, not a copy, so it is good only while that object lives and is
// not changed. A missing key and a value that is not an object both give null.
const Json* section(const Json& settings, const std::string& key) {
  if (!settings.is_object() || !settings.contains(key)) return nullptr;
  const Json& part = settings.at(key);
  return part.is_object() ? &part : nullptr;
}

// Anything but a string, such as the null left by color_triple_from, becomes an empty text, which
// callers read as "no colour".
QString color_text(const Json& value) {
  return value.is_string() ? QString::fromStdString(value.get<std::string>()).trimmed() : QString();
}

// The fifteen general settings in the dialog's order, each with its fallback.
struct GeneralSetting {
  const char* key;
  Json fallback;
};
// This table drives both reading and storing, in this order. A new row also needs a branch in
// read_general and in write_general, since both treat an unmatched key as magnet_hard_px.
const std::vector<GeneralSetting>& general_setting_table() {
  static const std::vector<GeneralSetting> table = {
      {"chart_load_candles", 1000}, {"chart_default_zoom", 200}, {"chart_right_margin_bars", 20},
      {"pan_speed_x", 1.9},         {"pan_speed_y", 1.35},       {"wheel_zoom_speed", 1.0},
      {"update_flush_ms", 500},     {"crosshair_sync_fps", 20},  {"viewstate_save_interval_s", 10.0},
      {"ui_scale_factor", 1.0},     {"time_zone", "system"},     {"alert_sound_id", 1},
      {"magnet_mode", "soft"},      {"magnet_soft_px", 14},      {"magnet_hard_px", 30},
  };
  return table;
}

Json read_general(CandleStore& store, const std::string& key) {
  if (key == "chart_load_candles") return gs::get_chart_load_candles(store);
  if (key == "chart_default_zoom") return gs::get_chart_default_zoom(store);
  if (key == "chart_right_margin_bars") return gs::get_chart_right_margin_bars(store);
  if (key == "pan_speed_x") return gs::get_pan_speed_x(store);
  if (key == "pan_speed_y") return gs::get_pan_speed_y(store);
  if (key == "wheel_zoom_speed") return gs::get_wheel_zoom_speed(store);
  if (key == "update_flush_ms") return gs::get_update_flush_ms(store);
  if (key == "crosshair_sync_fps") return gs::get_crosshair_sync_fps(store);
  if (key == "viewstate_save_interval_s") return gs::get_viewstate_save_interval_s(store);
  // The display scale is the one setting here that is not read through the candle store.
  if (key == "ui_scale_factor") return settings::get_ui_scale_factor();
  if (key == "time_zone") return gs::get_time_zone(store);
  if (key == "alert_sound_id") return gs::get_alert_sound_id(store);
  if (key == "magnet_mode") return gs::get_magnet_mode(store);
  if (key == "magnet_soft_px") return gs::get_magnet_soft_px(store);
  // The last key has no test of its own, so any key not matched above ends up here.
  return gs::get_magnet_hard_px(store);
}

// The stored value as its setter normalised it.
Json write_general(CandleStore& store, const std::string& key, const Json& value) {
  if (key == "chart_load_candles") return gs::set_chart_load_candles(store, value);
  if (key == "chart_default_zoom") return gs::set_chart_default_zoom(store, value);
  if (key == "chart_right_margin_bars") return gs::set_chart_right_margin_bars(store, value);
  if (key == "pan_speed_x") return gs::set_pan_speed_x(store, value);
  if (key == "pan_speed_y") return gs::set_pan_speed_y(store, value);
  if (key == "wheel_zoom_speed") return gs::set_wheel_zoom_speed(store, value);
  if (key == "update_flush_ms") return gs::set_update_flush_ms(store, value);
  if (key == "crosshair_sync_fps") return gs::set_crosshair_sync_fps(store, value);
  if (key == "viewstate_save_interval_s") return gs::set_viewstate_save_interval_s(store, value);
  if (key == "ui_scale_factor") return settings::set_ui_scale_factor(value);
  // The zone's setter takes a string, so a value of another type is handed over as empty text
  // instead of failing in the conversion.
  if (key == "time_zone") return gs::set_time_zone(store, value.is_string() ? value.get<std::string>() : "");
  if (key == "alert_sound_id") return gs::set_alert_sound_id(store, value);
  if (key == "magnet_mode") return gs::set_magnet_mode(store, value);
  if (key == "magnet_soft_px") return gs::set_magnet_soft_px(store, value);
  return gs::set_magnet_hard_px(store, value);
}

}  // namespace settings_feature_cpp

// ---- the Trade Panel Tools dialog

QString trade_panel_tools_stylesheet(bool dark) {
  const QString bg = dark ? "#0b0f14" : "#f7f8fa";
  const QString title = dark ? "#FFD54A" : "#111827";
  const QString check = dark ? "#cfd8e3" : "#374151";
  const QString border = dark ? "rgba(255,213,74,105)" : "rgba(0,0,0,38)";
  // An unticked box's edge at 3:1 on the dialog; the buttons keep the softer border.
  const QString edge = dark ? "rgba(255,213,74,140)" : "rgba(0,0,0,128)";
  // Placeholders are numbered by the order in arg(): %1 background, %2 title, %3 check text, %4
  // button border, %5 box edge. %2 serves the label, the button text and the fill of a ticked box,
  // so changing it changes all three.
  return QStringLiteral(
             "QDialog { background: %1; }"
             "QLabel { color: %2; font-weight: 800; background: transparent; }"
             "QCheckBox { color: %3; font-weight: 600; padding: 3px 2px; background: transparent; }"
             "QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1px solid %5;"
             " background: transparent; }"
             "QCheckBox::indicator:checked { background: %2; border: 1px solid %2; }"
             "QPushButton { color: %2; padding: 5px 12px; border: 1px solid %4; border-radius: 7px;"
             " background: transparent; }"
             "QPushButton:hover { background: rgba(255,255,255,18); }")
      .arg(bg, title, check, border, edge);
}

// Builds the dialog without running it. The caller has to delete the returned dialog or leave it
// to `parent`; the widgets in it belong to the dialog. `checks` holds one box per tool in the
// order of TRADE_PANEL_TOOL_KEYS, and the caller relies on that order to match boxes to keys.
TradePanelToolsDialog build_trade_panel_tools_dialog(QWidget* parent, const QString& theme,
                                                     const Json& tools) {
  TradePanelToolsDialog built;
  auto* dialog = new QDialog(parent);
  built.dialog = dialog;
  dialog->setObjectName(QStringLiteral("tradePanelToolsDialog"));
  dialog->setWindowTitle(QStringLiteral("Trade Panel Tools"));
  dialog->setModal(true);
  dialog->setFixedWidth(300);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(14, 14, 14, 14);
  layout->setSpacing(9);
  auto* title = new QLabel(QStringLiteral("Trade Panel Tools"), dialog);
  layout->addWidget(title);
  const auto& keys = chart_panel_settings::TRADE_PANEL_TOOL_KEYS;
  const auto& labels = chart_panel_settings::TRADE_PANEL_TOOL_LABELS;
  // Keys and labels are parallel lists read with one index, so they must keep the same length and
  // order.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto* box =
        new QCheckBox(QString::fromUtf8(labels[i].data(), static_cast<int>(labels[i].size())), dialog);
    const std::string key(keys[i]);
    // A tool counts as on unless it is stored as off: with {"a": false}, the box for "a" is
    // unticked while a tool missing from the object is ticked. If `tools` is no object at all,
    // every box starts ticked.
    box->setChecked(!tools.is_object() || !tools.contains(key) || truthy(tools.at(key)));
    layout->addWidget(box);
    built.checks.push_back(box);
  }
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto* save = new QPushButton(QStringLiteral("Save"), dialog);
  auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog);
  save->setDefault(true);
  QObject::connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  buttons->addWidget(save);
  buttons->addWidget(cancel);
  // The button row was made without a parent; adding it here hands it to the dialog's layout.
  layout->addLayout(buttons);
  dialog->setStyleSheet(
      trade_panel_tools_stylesheet(theme.compare(QLatin1String("dark"), Qt::CaseInsensitive) == 0));
  return built;
}

// ---- the feature

SettingsFeature::SettingsFeature(Dependencies deps, QObject* parent)
    : QObject(parent), deps_(std::move(deps)) {
  // The defaults must be set first, because _load_chart_panel_settings starts from defaults_ and
  // merges the stored settings with them.
  defaults_ = chart_panel_settings::normalize_settings(chart_panel_settings::load_defaults());
  settings_ = _load_chart_panel_settings();
  overrides_ = _load_chart_panel_overrides();
  price_alert_sound_id_ = general_settings::get_alert_sound_id(deps_.store);
}

QString SettingsFeature::theme_key() const {
  // Qualified with the namespace because the member of the same name would otherwise hide the free
  // function.
  return vantrel::theme_key(deps_.theme);
}

// The one place where settings_ changes after construction. The signal goes out for previews and
// for going back to earlier settings too, so a listener can't take it to mean that something was
// saved.
void SettingsFeature::_set_settings(const Json& settings) {
  settings_ = settings;
  emit chart_panel_settings_changed(settings_);
}

// Text that doesn't parse, or parses to something other than an object, leaves the normalised
// defaults in force. Stored settings are merged with the defaults before they are normalised.
Json SettingsFeature::_load_chart_panel_settings() {
  Json loaded = chart_panel_settings::normalize_settings(defaults_);
  const std::string text = deps_.store.get_state(chart_panel_settings::STATE_KEY, "");
  const std::optional<Json> stored = parse_json(text);
  if (stored && stored->is_object())
    loaded =
        chart_panel_settings::normalize_settings(chart_panel_settings::merge_settings(defaults_, *stored));
  return loaded;
}

// Writes first and changes memory after, so a refused write returns false with settings_ untouched
// and no signal sent. Both the store and memory get the normalised form. The panels are not
// touched; callers apply the settings to them.
bool SettingsFeature::_save_chart_panel_settings(const Json& settings) {
  const Json normalised = chart_panel_settings::normalize_settings(settings);
  if (!deps_.store.set_state(chart_panel_settings::STATE_KEY, dump_compact(normalised))) return false;
  _set_settings(normalised);
  return true;
}

void SettingsFeature::_apply_to_panel(ChartPanel* panel) {
  if (!panel) return;
  panel->apply_chart_panel_settings(settings_, theme_key());
}

void SettingsFeature::_apply_chart_panel_settings_to_all() {
  if (!settings_.is_object()) return;
  for (ChartPanel* panel : deps_.panels) _apply_to_panel(panel);
}

// Overrides are one object keyed by slot number as text, for example {"2": {"upColor":
// "#00aa00"}}. A missing entry, unreadable text or another JSON type gives an empty object, so
// lookups by key can go ahead.
Json SettingsFeature::_load_chart_panel_overrides() {
  const std::optional<std::string> text = deps_.store.get_kv(KV_KEY_CHART_PANEL_OVERRIDES);
  if (!text) return Json::object();
  const std::optional<Json> stored = parse_json(*text);
  return stored && stored->is_object() ? *stored : Json::object();
}

bool SettingsFeature::_save_chart_panel_overrides() {
  return deps_.store.set_kv(KV_KEY_CHART_PANEL_OVERRIDES,
                            dump_compact(overrides_.is_object() ? overrides_ : Json::object()));
}

// The colours a slot shows with no overrides of its own. "shared" comes after the theme's section,
// so a colour set in both is taken from "shared".
Json SettingsFeature::_base_panel_colors() const {
  using namespace settings_feature_cpp;
  return color_triple_from({section(settings_, theme_key().toStdString()), section(settings_, "shared")});
}

// Same layers as _base_panel_colors with the slot's overrides on top. The two must keep the same
// base order, or the properties dialog would compare a slot with defaults it doesn't have.
Json SettingsFeature::_effective_panel_colors(int slot) const {
  using namespace settings_feature_cpp;
  return color_triple_from({section(settings_, theme_key().toStdString()), section(settings_, "shared"),
                            section(overrides_, std::to_string(slot))});
}

// Without a stored tools entry the normaliser gets an empty object, so the dialog is filled from
// the normaliser's result in either case.
Json SettingsFeature::_current_trade_panel_tools_settings() const {
  const Json* shared = settings_feature_cpp::section(settings_, "shared");
  return chart_panel_settings::normalize_trade_panel_tools(
      shared && shared->contains("tradePanelTools") ? shared->at("tradePanelTools") : Json::object());
}

// Gives the panel its stored overrides and ties its requests to this feature. `slot` is captured
// by value and later used as an index into deps_.panels, so it must be the panel's position in
// that list.
void SettingsFeature::connect_panel(ChartPanel* panel, int slot) {
  if (!panel) return;
  const std::string key = std::to_string(slot);
  panel->set_panel_overrides(overrides_.contains(key) ? overrides_.at(key) : Json::object());
  guarded_connect(panel, &ChartPanel::properties_requested, this, "SettingsFeature._on_chart_properties",
                  [this, slot] { _on_chart_properties(slot); });
  guarded_connect(panel, &ChartPanel::trade_panel_settings_requested, this,
                  "SettingsFeature._open_trade_panel_tools_settings",
                  [this] { _open_trade_panel_tools_settings(); });
}

void SettingsFeature::report_dialog_failure(const QString& title, const std::string& error) {
  qWarning("SettingsFeature: the %s dialog did not open: %s", qPrintable(title), error.c_str());
  deps_.dialogs.prompts().warning(deps_.window, title, QString::fromStdString(error));
}

// For failed writes after a dialog has closed: a passing status message, not another box to
// dismiss.
void SettingsFeature::_post_save_failure(const QString& what) {
  emit status_message(QStringLiteral("Could not save the %1.").arg(what), 9000);
}

// The store's own path comes first, so archives are made from the database in use; the configured
// file serves only when the store names none.
QString SettingsFeature::db_path() const {
  return deps_.store.db_path().isEmpty() ? config::db_file() : deps_.store.db_path();
}

// ---- chart properties

void SettingsFeature::_on_chart_properties(int slot) {
  using namespace settings_feature_cpp;
  const std::vector<ChartPanel*>& panels = deps_.panels;
  // The slot number was fixed when the panel was connected, so it is checked against the list as
  // it is now.
  if (slot < 0 || slot >= static_cast<int>(panels.size())) return;
  const Result<std::optional<ChartPropertiesAnswer>> answer = deps_.dialogs.settings_dialogs().chart_properties(
      deps_.window, theme_key(), _effective_panel_colors(slot), _base_panel_colors());
  if (!answer.ok) return report_dialog_failure(QStringLiteral("Chart Properties"), answer.error);
  // No data means the dialog was left without accepting, and nothing is changed.
  if (!answer.data) return;
  const std::string key = std::to_string(slot);
  // Starts from the slot's present overrides, so a colour the dialog leaves out keeps its stored
  // value.
  Json slot_overrides =
      overrides_.contains(key) && overrides_.at(key).is_object() ? overrides_.at(key) : Json::object();
  for (const char* color : COLOR_KEYS) {
    const QString value = answer.data->values.is_object() && answer.data->values.contains(color)
                              ? color_text(answer.data->values.at(color))
                              : QString();
    // An empty colour is no answer: it neither sets nor removes an override.
    if (value.isEmpty()) continue;
    const QString fallback = answer.data->defaults.is_object() && answer.data->defaults.contains(color)
                                 ? color_text(answer.data->defaults.at(color))
                                 : QString();
    // Only differences from the defaults are stored. With a default of "#26A69A", the answer
    // "#26a69a" matches regardless of case and removes the override, so the slot follows the base
    // colours again; "#ff0000" is kept as an override.
    if (!fallback.isEmpty() && value.compare(fallback, Qt::CaseInsensitive) == 0) {
      slot_overrides.erase(color);
    } else {
      slot_overrides[color] = value.toStdString();
    }
  }
  // A slot with nothing of its own loses its entry, so the stored object lists only slots that
  // differ.
  if (slot_overrides.empty()) {
    overrides_.erase(key);
  } else {
    overrides_[key] = slot_overrides;
  }
  // A failed write is only reported: the new colours stay in overrides_ and on the panel.
  if (!_save_chart_panel_overrides()) _post_save_failure(QStringLiteral("chart colours"));
  ChartPanel* panel = panels[static_cast<std::size_t>(slot)];
  // The panel gets its overrides before the settings are applied, so that the pass below already
  // works with the new colours.
  panel->set_panel_overrides(slot_overrides);
  _apply_to_panel(panel);
}

// ---- chart-panel settings with preview

void SettingsFeature::_open_chart_panel_settings() {
  // Previews overwrite settings_ while the dialog is open, so this copy is the only way back to
  // the earlier state.
  const Json before = settings_;
  // Shows a candidate on the panels without writing it. Each preview is merged with defaults_ and
  // not with the preview before it, so successive previews don't pile up.
  const auto preview = [this](const Json& previewed) {
    _set_settings(
        chart_panel_settings::normalize_settings(chart_panel_settings::merge_settings(defaults_, previewed)));
    _apply_chart_panel_settings_to_all();
  };
  const Result<std::optional<Json>> answer =
      deps_.dialogs.settings_dialogs().chart_panel_settings(deps_.window, theme_key(), settings_, defaults_, preview);
  // A dialog that failed and one that was dismissed both undo the previews; only the failure is
  // also reported.
  if (!answer.ok || !answer.data) {
    _set_settings(before);
    _apply_chart_panel_settings_to_all();
    if (!answer.ok) report_dialog_failure(QStringLiteral("Chart Panel"), answer.error);
    return;
  }
  // A refused write leaves the settings from before the dialog in force.
  _set_settings(before);
  if (!_save_chart_panel_settings(*answer.data)) _post_save_failure(QStringLiteral("chart panel settings"));
  // Needed whether or not the write succeeded, since the panels still show the last preview.
  _apply_chart_panel_settings_to_all();
}

// ---- trade-panel tools

void SettingsFeature::_open_trade_panel_tools_settings() {
  TradePanelToolsDialog built =
      build_trade_panel_tools_dialog(deps_.window, theme_key(), _current_trade_panel_tools_settings());
  // Takes ownership so that each way out of this function deletes the dialog; otherwise it would
  // live on as a child of the window after every opening. Deleting it also removes it from the
  // window's children, so it is not deleted twice.
  std::unique_ptr<QDialog> owner(built.dialog);
  if (deps_.window) center_on(*deps_.window, built.dialog);
  if (deps_.dialogs.prompts().exec(*built.dialog) != QDialog::Accepted) return;
  // Works on a copy, so settings_ stays as it was if the write is refused. The other sections are
  // carried over unchanged.
  Json next = settings_.is_object() ? settings_ : Json::object();
  // The assignment into "shared" below needs an object there, so a missing or wrongly typed
  // section is replaced first.
  if (!next.contains("shared") || !next.at("shared").is_object()) next["shared"] = Json::object();
  Json tools = Json::object();
  const auto& keys = chart_panel_settings::TRADE_PANEL_TOOL_KEYS;
  // Box i belongs to key i, as build_trade_panel_tools_dialog filled both in the same order. Each
  // tool is written out, ticked or not.
  for (std::size_t i = 0; i < keys.size(); ++i) tools[std::string(keys[i])] = built.checks[i]->isChecked();
  next["shared"]["tradePanelTools"] = tools;
  if (!_save_chart_panel_settings(next)) _post_save_failure(QStringLiteral("trade panel tools"));
  _apply_chart_panel_settings_to_all();
}

// ---- general settings

Json SettingsFeature::_read_general_settings() const {
  using namespace settings_feature_cpp;
  Json values = Json::object();
  for (const GeneralSetting& setting : general_setting_table())
    values[setting.key] = read_general(deps_.store, setting.key);
  return values;
}

// Writes the keys present in `values` and leaves the others as stored. `previous_scale` has to be
// read before the dialog opens, because by the end of the loop the old scale is overwritten.
void SettingsFeature::_store_general_settings(const Json& values, double previous_scale) {
  using namespace settings_feature_cpp;
  std::optional<double> stored_scale;
  std::optional<int> stored_sound;
  for (const GeneralSetting& setting : general_setting_table()) {
    if (!values.is_object() || !values.contains(setting.key)) continue;
    // The setters answer what they kept, normalised to the setting's type.
    const Json stored = write_general(deps_.store, setting.key, values.at(setting.key));
    if (std::string_view(setting.key) == "ui_scale_factor" && stored.is_number())
      stored_scale = stored.get<double>();
    if (std::string_view(setting.key) == "alert_sound_id" && stored.is_number())
      stored_sound = stored.get<int>();
  }
  // If no numeric sound id came back from the loop, the cached one is read again from the store.
  price_alert_sound_id_ = stored_sound ? *stored_sound : general_settings::get_alert_sound_id(deps_.store);
  // The trade texts read the display zone from memory.
  (void)general_settings::refresh_cached_time_zone(deps_.store);
  // Sent after the sound id and the cached time zone are renewed, so listeners that read them get
  // the new values.
  emit general_settings_stored();
  // Compares the scale as stored, not as typed, and ignores tiny differences: 1.0 to 1.25 differs
  // by 0.25 and asks for a restart, while 1.0 to 1.004 does not.
  if (stored_scale && std::fabs(*stored_scale - previous_scale) > 0.005) {
    const bool restart = deps_.dialogs.prompts().question(
        deps_.window, QStringLiteral("Display Zoom"),
        QStringLiteral("Display Zoom will be applied after restart.\n\nRestart Vantrel now?"), true);
    if (restart) _restart_app();
  }
}

void SettingsFeature::_open_general_settings() {
  const Json values = _read_general_settings();
  const Result<std::optional<Json>> answer =
      deps_.dialogs.settings_dialogs().general_settings(deps_.window, theme_key(), values);
  if (!answer.ok) return report_dialog_failure(QStringLiteral("General"), answer.error);
  if (!answer.data) return;
  // The scale comes from the values read before the dialog ran; 1.0 stands in if it is missing or
  // not a number.
  _store_general_settings(*answer.data, to_number_or(values.value("ui_scale_factor", Json(1.0)), 1.0));
}

// ---- authentication and restart

void SettingsFeature::_open_authentication() {
  const Result<std::optional<bool>> answer = deps_.dialogs.settings_dialogs().authentication(deps_.window, deps_.store);
  if (!answer.ok) {
    deps_.dialogs.prompts().warning(
        deps_.window, QStringLiteral("Authentication"),
        QStringLiteral("Failed to open authentication: ") + QString::fromStdString(answer.error));
    return;
  }
  // Only an explicit true restarts the app; an empty answer or false leaves it running.
  if (answer.data && *answer.data) _restart_app();
}

void SettingsFeature::_restart_app() {
  const QString program = QCoreApplication::applicationFilePath();
  // The first argument is the program itself, which is passed separately. Without dropping it, the
  // new process would receive its own name as an extra argument.
  const QStringList arguments = QCoreApplication::arguments().mid(1);
  // `launcher_` takes the place of the real process start when it is set, as `quit_` does for the
  // real quit below.
  const bool started =
      launcher_ ? launcher_(program, arguments) : QProcess::startDetached(program, arguments);
  // The app quits only once the new process has started, so a failed start leaves the user with
  // the running one.
  if (!started) {
    deps_.dialogs.prompts().warning(deps_.window, QStringLiteral("Restart"),
                            QStringLiteral("Could not restart the app: startDetached() returned False"));
    return;
  }
  // Announced while the application is still fully up, before the quit is asked for.
  emit restarting();
  if (quit_) {
    quit_();
  } else {
    QCoreApplication::quit();
  }
}

// ---- diagnosis

void SettingsFeature::_open_diagnosis_settings() {
  const Json current = load_diagnostic_settings(true);
  const Result<std::optional<Json>> answer =
      deps_.dialogs.settings_dialogs().diagnosis_settings(deps_.window, theme_key(), current);
  if (!answer.ok) {
    deps_.dialogs.prompts().warning(
        deps_.window, QStringLiteral("Diagnosis Settings"),
        QStringLiteral("Failed to open diagnosis settings: ") + QString::fromStdString(answer.error));
    return;
  }
  if (!answer.data) return;
  // The file at once; the snapshot on a worker, as its platform commands may take seconds.
  const Json saved = store_diagnostic_settings(*answer.data);
  // Judged by the settings as stored, not as answered. With every option off no snapshot is made.
  if (any_diagnostic_option_on(saved)) {
    const vantrel::Launcher launch =
        deps_.worker_launcher ? deps_.worker_launcher("_DiagnosisSnapshotThread", {}) : vantrel::Launcher{};
    // The result handler is empty on purpose: the settings are already stored, and the status
    // message below doesn't wait for the snapshot or depend on it.
    run_off_thread(
        this, "SettingsFeature.write_diagnostic_system_snapshot",
        [] { return write_diagnostic_system_snapshot(); }, [](const Result<QString>&) {}, launch);
  }
  // Lists the names of options that are exactly true. For {"a": true, "b": false, "n": 3} the
  // message names only "a", as a number doesn't count as a switch.
  QStringList on;
  if (saved.is_object()) {
    for (auto it = saved.begin(); it != saved.end(); ++it) {
      if (it.value().is_boolean() && it.value().get<bool>()) on << QString::fromStdString(it.key());
    }
  }
  if (on.isEmpty()) {
    emit status_message(QStringLiteral("Diagnosis logging disabled."), 7000);
  } else {
    emit status_message(QStringLiteral("Diagnosis logging enabled: ") + on.join(", "), 9000);
  }
}

// ---- user-settings archives

QString SettingsFeature::proposed_settings_archive_name(const QDateTime& local) {
  // The time runs from year down to second with padded fields, so names sort in order of time. Two
  // exports within the same second propose the same name.
  return QStringLiteral("Vantrel_Settings_") + local.toString(QStringLiteral("yyyyMMdd_HHmmss")) +
         QString::fromUtf8(SETTINGS_EXTENSION);
}

void SettingsFeature::_export_user_settings_archive() {
  // Sent before anything is read or asked, so listeners can write out pending state in time for
  // the archive. It goes out even if the file prompt is then cancelled.
  emit saving_user_settings();
  const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
  // Falls back to the home folder where there is no "Documents" folder, so the prompt opens in a
  // folder that exists.
  const QString folder = QDir(documents).exists() ? documents : QDir::homePath();
  // The time comes from the injected clock and is converted to local time, which the name is meant
  // to show.
  const QString proposed = QDir(folder).filePath(
      proposed_settings_archive_name(QDateTime::fromMSecsSinceEpoch(deps_.clock.wall_ms())));
  ShellPrompts& prompts = deps_.dialogs.prompts();
  const QString path = prompts.save_file_name(deps_.window, QStringLiteral("Save Vantrel User Settings"),
                                              proposed, QString::fromUtf8(USER_SETTINGS_FILTER));
  if (path.isEmpty()) return;
  const Result<SettingsExportResult> written =
      try_export_user_settings(db_path(), config::data_dir(), path, config::app_version().toStdString());
  if (!written.ok) {
    prompts.critical(
        deps_.window, QStringLiteral("Save User Settings"),
        QStringLiteral("Could not save user settings:\n\n") + QString::fromStdString(written.error));
    return;
  }
  prompts.information(
      deps_.window, QStringLiteral("User Settings Saved"),
      QStringLiteral("Vantrel user settings were saved successfully.\n\nFile:\n%1\n\nSettings: %2\n"
                     "Workspace records: %3\nPasswords and authentication tokens were not included.")
          .arg(written.data.path)
          .arg(written.data.app_state_count)
          .arg(written.data.table_row_count));
}

void SettingsFeature::_import_user_settings_archive() {
  ShellPrompts& prompts = deps_.dialogs.prompts();
  const QString path = prompts.open_file_name(deps_.window, QStringLiteral("Restore Vantrel User Settings"),
                                              QDir::homePath(), QString::fromUtf8(USER_SETTINGS_FILTER));
  if (path.isEmpty()) return;
  // Asked after the file is picked and before the import, so up to this point either prompt can be
  // refused without any change.
  const bool go = prompts.question(
      deps_.window, QStringLiteral("Restore User Settings"),
      QStringLiteral(
          "The saved workspace, visual settings, drawings, templates and alerts will replace their "
          "current values. Trading history, journals, passwords and login tokens will not be "
          "changed.\n\nContinue?"),
      false);
  if (!go) return;
  const Result<SettingsImportResult> restored = try_import_user_settings(db_path(), config::data_dir(), path);
  if (!restored.ok) {
    prompts.critical(
        deps_.window, QStringLiteral("Restore User Settings"),
        QStringLiteral("Could not restore user settings:\n\n") + QString::fromStdString(restored.error));
    return;
  }
  // The import doesn't reload settings_ or overrides_, which keep their earlier values until a
  // restart builds this object again. The backup path is shown whichever way the user answers.
  const bool restart = prompts.question(
      deps_.window, QStringLiteral("User Settings Restored"),
      QStringLiteral(
          "Vantrel user settings were restored successfully.\n\nA restart is required to apply every "
          "restored setting. Restart Vantrel now?\n\nAutomatic recovery backup:\n%1")
          .arg(restored.data.backup_path),
      true);
  if (restart) _restart_app();
}

// ---- update and about

void SettingsFeature::_open_update_dialog() {
  // Only a failure to open matters here; the flag in a successful result is not used.
  const Result<bool> shown = deps_.dialogs.settings_dialogs().update_dialog(deps_.window, deps_.store);
  if (!shown.ok) {
    deps_.dialogs.prompts().warning(
        deps_.window, QStringLiteral("Update"),
        QStringLiteral("Unable to open update dialog:\n") + QString::fromStdString(shown.error));
  }
}

QString SettingsFeature::about_text() {
  // Read as UTF-8 because the text holds a typographic apostrophe, which a Latin-1 reading would
  // garble.
  return QString::fromUtf8(config::APP_NAME) +
         QString::fromUtf8(
             "\n\nAll market data displayed in this application is supplied by the user’s "
             "configured data sources/server.");
}

void SettingsFeature::_on_about() {
  deps_.dialogs.prompts().information(deps_.window, QStringLiteral("About"), about_text());
}

}  // namespace vantrel
