/*
 * Builds the modal General window, fills its controls from a Json of settings and hands the edited
 * values back through getters and values(). The constructor's order matters: the controls come
 * first, then the zone list, then the given values, since selecting a zone searches the filled
 * list. Zone ids come from the first source that yields some, and each row pairs a readable label
 * with the id in its item data. Labels and typed text pass through the same parser on the way
 * back, so what the box shows can be read again as an id. No setting is saved here: Save and
 * Cancel only end the dialog, and the caller reads the controls.
 */
#include "ui/dialogs/general_settings_dialog.h"

#include <QComboBox>
#include <QDateTime>
#include <QDirIterator>
#include <QDoubleSpinBox>
#include <QFile>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSlider>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "core/clock.h"
#include "core/general_settings.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/timezone_utils.h"
#include "core/value_rules.h"
#include "platform/media/alert_sound_player.h"
#include "theming/window_chrome.h"
#include "ui/widgets/better_combo_box.h"
#include "ui/dialogs/settings_dialog_parts.h"
#include "ui/widgets/typed_spin_box.h"

namespace vantrel {

namespace general_settings_dialog_cpp {

namespace gs = general_settings;

constexpr int BOX_WIDTH = 110;
// The slider works in whole percent while the setting is a factor, so position 85 stands for 0.85.
constexpr int DEFAULT_UI_PERCENT = 100;
constexpr int MIN_UI_PERCENT = 50;
constexpr int MAX_UI_PERCENT = 150;
constexpr const char* BUNDLED_ZONES_FILE = "iana_timezones.txt";
// Shown above the full list for quick reach. _build_zone_list drops repeats, so these do not
// appear a second time below.
constexpr const char* COMMON_ZONES[] = {"Asia/Tehran", "Asia/Tokyo", "Europe/London", "America/New_York"};

// The text is what the box shows; the id goes into the item's data and is what the setting holds.
struct AlertSound {
  const char* text;
  int id;
};
// Keep the ids running from 1 in row order: get_alert_sound_id falls back to the row index plus
// one, which matches only while they do.
constexpr AlertSound ALERT_SOUNDS[] = {
    {"Sound 1 (Bell)", 1},    {"Sound 2 (Chime)", 2},    {"Sound 3 (Beep)", 3},
    {"Sound 4 (Warning)", 4}, {"Sound 5 (Question)", 5},
};

const QString UI_SCALE_TIP = QStringLiteral(
    "Applied after restart. Lower values make the whole UI smaller; higher values make it larger.");

// Expects trimmed, lower-case text. The words include "system local" because that is the label
// shown for the system row, and it must parse back to its id.
bool is_system_word(const QString& lower) {
  return lower == QLatin1String("system") || lower == QLatin1String("system local") ||
         lower == QLatin1String("local") || lower == QLatin1String("default");
}

// Expects lower-case text, like is_system_word; "z" is the ISO 8601 mark for UTC.
bool is_utc_word(const QString& lower) {
  return lower == QLatin1String("utc") || lower == QLatin1String("gmt") || lower == QLatin1String("z");
}

// A stored or typed id names a file under a zone folder only in this shape,
// so no text reaches outside the folder.
bool plain_zone_name(const QString& id) {
  // Dots, a leading slash and empty parts do not match: "../x", "/etc" and "a//b" are refused,
  // while "Etc/GMT+5" and "America/New_York" pass.
  static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9_+-]+(/[A-Za-z0-9_+-]+)*$"));
  return shape.match(id).hasMatch();
}

// Compiled zone files begin with these four bytes. Zone folders also hold plain text tables, which
// this check leaves out, and a file that cannot be opened counts as no zone.
bool is_zone_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) && file.read(4) == "TZif";
}

// Compares by character code and not by locale, so the order does not change with the user's
// language; capitals come before small letters.
void sort_code_points(QStringList& ids) {
  std::sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
    return QStringView(a).compare(QStringView(b), Qt::CaseSensitive) < 0;
  });
}

// Keeps the Area/Location names for the list. Single names such as EST are left out of it but can
// still be typed, and load_zone tries to resolve them.
QStringList with_slash(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids)
    if (id.contains(QLatin1Char('/'))) out << id;
  return out;
}

// Qt knows the Area/Location names; single names such as EST only as the
// machine's zone files.
std::optional<QTimeZone> load_zone(const QString& id) {
  // The lookup without file checks comes first; the folders are tried only when it finds nothing.
  if (auto zone = _qt_time_zone(id.toStdString())) return zone;
  // This has to stay ahead of the loop, which joins the id to a folder path.
  if (!plain_zone_name(id)) return std::nullopt;
  for (const QString& root : general_settings_dialog::platform_zone_roots()) {
    if (!is_zone_file(root + QLatin1Char('/') + id)) continue;
    // The file only shows that the name belongs to a zone. Qt builds the zone from the id by its
    // own lookup, which may still fail, hence the check below.
    const QTimeZone zone(id.toUtf8());
    if (zone.isValid()) return zone;
  }
  return std::nullopt;
}

// Qt reads a zone's file again for every new zone object; kept here, the
// list's few hundred labels cost the file reads once per run, not per opening.
std::optional<QTimeZone> known_zone(const QString& id) {
  // The mutex guards the map, which is shared by all callers for the life of the process.
  static std::mutex mutex;
  static QHash<QString, std::optional<QTimeZone>> zones;
  constexpr qsizetype MAX_KEPT = 4096;  // typed names are kept too
  {
    // Held for the lookup only, so a slow file read does not block other threads. Two threads may
    // then load the same zone at once; the later insert simply replaces an equal entry.
    std::lock_guard lock(mutex);
    const auto it = zones.constFind(id);
    if (it != zones.constEnd()) return *it;
  }
  // A failed lookup is kept as well, as an empty optional, so an unknown name is not searched for
  // in the folders each time.
  std::optional<QTimeZone> zone = load_zone(id);
  std::lock_guard lock(mutex);
  // The whole map is dropped at the limit instead of single entries; a zone needed again is just
  // loaded again.
  if (zones.size() >= MAX_KEPT) zones.clear();
  zones.insert(id, zone);
  return zone;
}

std::optional<long long> whole_number(const Json& values, const char* key) {
  return to_whole_int(json_member(values, key));
}

// Gives the fallback when the member yields no whole number; a number too large for int is
// limited, not replaced.
int int_or(const Json& values, const char* key, int fallback) {
  const std::optional<long long> value = whole_number(values, key);
  if (!value) return fallback;
  // Clamped before the cast, which would otherwise change the value: 3000000000 becomes
  // 2147483647, and the spin box then lowers it to its own maximum.
  return static_cast<int>(
      std::clamp<long long>(*value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
}

// The result is not limited here; the range of the box that receives it does that.
double real_or(const Json& values, const char* key, double fallback) {
  return to_finite(json_member(values, key)).value_or(fallback);
}

// A value that is not a string reads as empty, which the callers take as the default: the system
// zone, or the soft magnet.
QString text_or_empty(const Json& values, const char* key) {
  const Json& value = json_member(values, key);
  return value.is_string() ? to_qstring(value.get<std::string>()) : QString();
}

// The range is set before a value arrives, so a later setValue is held within it. The parent owns
// the box.
QSpinBox* int_box(QWidget* parent, int lo, int hi) {
  auto* box = new TypedSpinBox(parent);
  box->setRange(lo, hi);
  box->setSingleStep(1);
  box->setFixedWidth(BOX_WIDTH);
  return box;
}

QDoubleSpinBox* real_box(QWidget* parent, double lo, double hi, int decimals, double step) {
  auto* box = new TypedDoubleSpinBox(parent);
  // Set before the range, because QDoubleSpinBox rounds its limits and value to the decimals in
  // force.
  box->setDecimals(decimals);
  box->setRange(lo, hi);
  box->setSingleStep(step);
  box->setFixedWidth(BOX_WIDTH);
  return box;
}

// The object name picks the rule in the style sheet, so it must match a selector in
// _apply_theme_style.
QLabel* heading(QWidget* parent, const QString& text, const char* object_name) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QLatin1String(object_name));
  return label;
}

// Label, controls, then stretch, 10 px apart.
QHBoxLayout* add_row(QVBoxLayout* root, QWidget* parent, const QString& text,
                     std::initializer_list<QWidget*> controls) {
  auto* row = new QHBoxLayout();
  row->setSpacing(10);
  row->addWidget(new QLabel(text, parent));
  for (QWidget* control : controls) row->addWidget(control);
  row->addStretch(1);
  root->addLayout(row);
  return row;
}

}  // namespace general_settings_dialog_cpp

namespace general_settings_dialog {

// TZDIR replaces the standard folders and does not add to them; a value of blanks only counts as
// unset.
QStringList platform_zone_roots() {
  const QByteArray tzdir = qgetenv("TZDIR");
  if (!tzdir.trimmed().isEmpty()) return {QString::fromLocal8Bit(tzdir.trimmed())};
  return {QStringLiteral("/usr/share/zoneinfo"), QStringLiteral("/usr/lib/zoneinfo"),
          QStringLiteral("/usr/share/lib/zoneinfo"), QStringLiteral("/etc/zoneinfo")};
}

// Walks the folders and returns the sorted Area/Location ids of real zone files. An id found under
// two roots is listed once, and a root that does not exist adds nothing.
QStringList platform_zone_ids(const QStringList& roots) {
  using namespace general_settings_dialog_cpp;
  QSet<QString> seen;
  QStringList ids;
  for (const QString& root : roots) {
    const QString prefix = root + QLatin1Char('/');
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString path = it.next();
      // The path below the root is the id: "/usr/share/zoneinfo/Asia/Tokyo" gives "Asia/Tokyo".
      const QString id = path.mid(prefix.size());
      // right/ holds the leap-second variants and posix/ copies of the same zones.
      if (id.startsWith(QLatin1String("right/")) || id.startsWith(QLatin1String("posix/"))) continue;
      // The cheap tests come first, so a file is opened only for a new name that contains a slash.
      if (!id.contains(QLatin1Char('/')) || seen.contains(id) || !is_zone_file(path)) continue;
      seen.insert(id);
      ids << id;
    }
  }
  sort_code_points(ids);
  return ids;
}

// Reads one id per line, skipping blank lines and those starting with "#". A file that cannot be
// opened gives an empty list, which sends _get_all_iana_timezones on to its next source.
QStringList _load_bundled_iana_timezones(const QString& path) {
  using namespace general_settings_dialog_cpp;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QString text = QString::fromUtf8(file.readAll());
  QStringList ids;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    // Trimming also removes the carriage return left by Windows line ends.
    const QString id = line.trimmed();
    if (id.isEmpty() || id.startsWith(QLatin1Char('#'))) continue;
    ids << id;
  }
  ids = with_slash(ids);
  sort_code_points(ids);
  return ids;
}

QStringList qt_zone_ids() {
  using namespace general_settings_dialog_cpp;
  QStringList ids;
  for (const QByteArray& raw : QTimeZone::availableTimeZoneIds()) {
    QString id = QString::fromUtf8(raw);
    // Bytes that are not valid UTF-8 decode to this character, so they are taken out of the name.
    id.remove(QChar::ReplacementCharacter);
    ids << id;
  }
  ids.sort();
  return with_slash(ids);
}

// The folders are walked on the first call only, so a TZDIR changed after that does not alter this
// list.
QStringList ZoneSources::platform() const {
  // The machine's zone files do not change while the program runs.
  static const QStringList ids = platform_zone_ids(platform_zone_roots());
  return ids;
}

QStringList ZoneSources::bundled() const {
  const std::optional<QString> path =
      resolve_packaged_asset({QLatin1String(general_settings_dialog_cpp::BUNDLED_ZONES_FILE)});
  return path ? _load_bundled_iana_timezones(*path) : QStringList();
}

QStringList ZoneSources::qt() const {
  return qt_zone_ids();
}

const ZoneSources& default_zone_sources() {
  static const ZoneSources sources;
  return sources;
}

// The sources are not merged: the first one that succeeds with a non-empty list supplies
// everything, and a failed or empty one passes the turn on. If none delivers, the result is empty
// and the box offers just the system, UTC and common rows.
QStringList _get_all_iana_timezones(const ZoneSources& sources) {
  QStringList found;
  // The order here is the order of preference.
  for (QStringList (ZoneSources::*source)() const : {&ZoneSources::platform, &ZoneSources::bundled, &ZoneSources::qt}) {
    const Result<QStringList> ids =
        capture("GeneralSettingsDialog._get_all_iana_timezones", [&] { return (sources.*source)(); });
    if (ids.ok && !ids.data.isEmpty()) {
      found = ids.data;
      break;
    }
  }
  // The sources are not relied on to be tidy: ids are trimmed, and blanks and repeats dropped,
  // with the first occurrence keeping its place.
  QSet<QString> seen;
  QStringList out;
  for (const QString& entry : found) {
    const QString id = entry.trimmed();
    if (id.isEmpty() || seen.contains(id)) continue;
    seen.insert(id);
    out << id;
  }
  return out;
}

// Turns seconds east of UTC into text: 12600 gives "UTC+03:30", -12600 gives "UTC-03:30" and 0
// gives "UTC+00:00". Seconds beyond a full minute are dropped.
QString _format_utc_offset(long long seconds) {
  // The parts are computed from the absolute value and the sign is added apart. For -1800 the
  // hours are 0, so a sign taken from them would be lost.
  const long long magnitude = std::llabs(seconds);
  return QStringLiteral("UTC%1%2:%3")
      .arg(seconds < 0 ? QLatin1Char('-') : QLatin1Char('+'))
      .arg(magnitude / 3600, 2, 10, QLatin1Char('0'))
      .arg((magnitude % 3600) / 60, 2, 10, QLatin1Char('0'));
}

// Makes the text of a row from an id. _zone_id_from_text must be able to undo it, so change the
// two together.
QString _zone_display_label(const QString& id, qint64 now_ms) {
  using namespace general_settings_dialog_cpp;
  if (id.isEmpty()) return {};
  const QString lower = id.toLower();
  if (lower == QLatin1String("system") || lower == QLatin1String("local") ||
      lower == QLatin1String("default"))
    return QStringLiteral("System Local");
  if (is_utc_word(lower)) return QStringLiteral("UTC");
  const std::optional<QTimeZone> zone = known_zone(id);
  // An id that cannot be resolved is shown as it stands, without an offset.
  if (!zone) return id;
  // The offset is the one in force at the given moment, daylight saving included: Europe/London
  // shows UTC+01:00 in July and UTC+00:00 in January.
  const int offset = zone->offsetFromUtc(QDateTime::fromMSecsSinceEpoch(now_ms, QTimeZone::utc()));
  return id + QStringLiteral(" (") + _format_utc_offset(offset) + QLatin1Char(')');
}

// Turns a label or typed text into an id. System and UTC words are folded to "system" and "utc";
// other text keeps its case and is not checked against the known zones. Blank text gives an empty
// id.
QString _zone_id_from_text(const QString& text) {
  using namespace general_settings_dialog_cpp;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return {};
  const QString lower = trimmed.toLower();
  if (is_system_word(lower)) return QStringLiteral("system");
  if (is_utc_word(lower)) return QStringLiteral("utc");
  // Cuts off the offset a label carries: "Asia/Tehran (UTC+03:30)" gives "Asia/Tehran".
  const int label = trimmed.indexOf(QLatin1String(" (UTC"));
  return label >= 0 ? trimmed.left(label).trimmed() : trimmed;
}

}  // namespace general_settings_dialog

GeneralSettingsDialog::GeneralSettingsDialog(const GeneralSettingsDialogArgs& args) : QDialog(args.parent) {
  const QString mode = args.theme.trimmed().toLower();
  // No theme means dark; a word other than "dark" means light.
  dark_ = mode.isEmpty() || mode == QLatin1String("dark");
  // Read once, so all labels of this window show offsets for the same moment. It must be set
  // before the zone list is built.
  now_ms_ = (args.clock ? *args.clock : system_clock()).wall_ms();
  _build();
  _build_zone_list(args.zones ? *args.zones : general_settings_dialog::default_zone_sources());
  _set_initial_values(args.values);
  _apply_theme_style();
}

// Creates the controls with their ranges and connections but no stored values. The dialog is the
// parent of the controls, so Qt frees them with it.
void GeneralSettingsDialog::_build() {
  using namespace general_settings_dialog_cpp;
  setObjectName(QStringLiteral("generalSettingsDialog"));
  setWindowTitle(QStringLiteral("General"));
  setModal(true);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 12, 12, 12);
  root->setSpacing(10);
  root->addWidget(heading(this, QStringLiteral("General"), "generalSettingsTitle"));
  root->addWidget(heading(this, QStringLiteral("Display Zoom"), "generalSettingsHeading"));

  ui_scale_ = new QSlider(Qt::Horizontal, this);
  ui_scale_->setRange(MIN_UI_PERCENT, MAX_UI_PERCENT);
  ui_scale_->setSingleStep(1);
  ui_scale_->setPageStep(5);
  ui_scale_->setTickPosition(QSlider::TicksBelow);
  ui_scale_->setTickInterval(10);
  ui_scale_->setMinimumWidth(180);
  ui_scale_->setToolTip(UI_SCALE_TIP);
  ui_scale_label_ = new QLabel(this);
  ui_scale_label_->setAlignment(Qt::AlignCenter);
  ui_scale_label_->setMinimumWidth(52);
  ui_scale_label_->setToolTip(UI_SCALE_TIP);
  connect(ui_scale_, &QSlider::valueChanged, this, [this](int percent) { _format_ui_scale_factor(percent); });
  auto* scale_row = new QHBoxLayout();
  scale_row->setSpacing(10);
  scale_row->addWidget(new QLabel(QStringLiteral("UI scale"), this));
  scale_row->addWidget(ui_scale_, 1);
  scale_row->addWidget(ui_scale_label_);
  scale_row->addStretch(1);
  root->addLayout(scale_row);
  root->addSpacing(4);

  time_zone_ = new QComboBox(this);
  time_zone_->setEditable(true);
  // A typed zone stays in the edit field only; Enter does not add it as a row.
  time_zone_->setInsertPolicy(QComboBox::NoInsert);
  time_zone_->setMaxVisibleItems(24);
  time_zone_->setFixedWidth(290);
  // The box and its list are not sized by their texts: measuring some 550
  // zone labels at every opening would cost more than the rest of the window.
  time_zone_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  // The list view then measures one row and uses that height for the rest.
  if (auto* list = qobject_cast<QListView*>(time_zone_->view())) list->setUniformItemSizes(true);
  time_zone_->setToolTip(QStringLiteral(
      "Choose system/UTC or any IANA timezone. You can also type an IANA name like Asia/Tehran."));
  add_row(root, this, QStringLiteral("Time zone"), {time_zone_});

  alert_sound_ = new BetterComboBox(this);
  // The id travels as item data, so the wording of a row can change without touching the setting.
  for (const AlertSound& sound : ALERT_SOUNDS) alert_sound_->addItem(QLatin1String(sound.text), sound.id);
  alert_sound_->setFixedWidth(220);
  alert_sound_->setToolTip(QStringLiteral("Plays for ~10 seconds when a Price Alert triggers"));
  test_ = new QPushButton(QStringLiteral("Test"), this);
  // Push buttons in a QDialog are auto-default unless told otherwise, so with the focus on Test
  // the Enter key would play the sound.
  test_->setAutoDefault(false);
  test_->setFixedWidth(70);
  test_->setToolTip(QStringLiteral("Play a short preview"));
  connect(test_, &QPushButton::clicked, this, [this] { _on_test_alert_sound(); });
  add_row(root, this, QStringLiteral("Alert sound"), {alert_sound_, test_});

  candles_ = int_box(this, 1, gs::MAX_CHART_LOAD_CANDLES);
  add_row(root, this, QStringLiteral("Initial candles on load (lazy-load older candles)"), {candles_});
  zoom_ = int_box(this, gs::MIN_CHART_DEFAULT_ZOOM, gs::MAX_CHART_DEFAULT_ZOOM);
  zoom_->setToolTip(
      QStringLiteral("Used by Reset View, chart open, reload, symbol change, and timeframe change."));
  add_row(root, this, QStringLiteral("Chart default zoom (visible bars)"), {zoom_});
  margin_ = int_box(this, gs::MIN_CHART_RIGHT_MARGIN_BARS, gs::MAX_CHART_RIGHT_MARGIN_BARS);
  margin_->setToolTip(
      QStringLiteral("How many empty bars remain on the right after Reset View or a fresh load."));
  add_row(root, this, QStringLiteral("Chart right margin (bars)"), {margin_});
  root->addSpacing(6);

  root->addWidget(heading(this, QStringLiteral("Performance & Navigation"), "generalSettingsHeading"));
  // The decimals also limit what comes back: a stored 1.234 within the range is read again as
  // 1.23.
  pan_x_ = real_box(this, gs::MIN_PAN_SPEED, gs::MAX_PAN_SPEED, 2, 0.05);
  add_row(root, this, QStringLiteral("Pointer pan speed (X)"), {pan_x_});
  pan_y_ = real_box(this, gs::MIN_PAN_SPEED, gs::MAX_PAN_SPEED, 2, 0.05);
  add_row(root, this, QStringLiteral("Pointer pan speed (Y)"), {pan_y_});
  wheel_ = real_box(this, gs::MIN_WHEEL_ZOOM_SPEED, gs::MAX_WHEEL_ZOOM_SPEED, 2, 0.05);
  wheel_->setToolTip(QStringLiteral("Higher = faster zoom per wheel step"));
  add_row(root, this, QStringLiteral("Mouse wheel zoom speed"), {wheel_});
  // Kept and handed back, never shown: the flush interval has no row.
  flush_ = int_box(this, gs::MIN_UPDATE_FLUSH_MS, gs::MAX_UPDATE_FLUSH_MS);
  flush_->hide();
  crosshair_ = int_box(this, gs::MIN_CROSSHAIR_SYNC_FPS, gs::MAX_CROSSHAIR_SYNC_FPS);
  crosshair_->setToolTip(QStringLiteral("Lower values reduce CPU on multi-chart layouts"));
  add_row(root, this, QStringLiteral("Crosshair sync max FPS"), {crosshair_});
  auto_save_ = real_box(this, gs::MIN_VIEWSTATE_SAVE_INTERVAL_S, gs::MAX_VIEWSTATE_SAVE_INTERVAL_S, 1, 0.2);
  auto_save_->setToolTip(
      QStringLiteral("How often to save view/zoom state (lower = more accurate but more CPU)"));
  add_row(root, this, QStringLiteral("Auto-save view (s)"), {auto_save_});
  root->addSpacing(4);

  root->addWidget(heading(this, QStringLiteral("Magnet"), "generalSettingsHeading"));
  magnet_mode_ = new BetterComboBox(this);
  // The lower-case data is what findData and get_magnet_mode compare, so it must stay "soft" and
  // "hard" whatever the shown text says.
  magnet_mode_->addItem(QStringLiteral("Soft"), QStringLiteral("soft"));
  magnet_mode_->addItem(QStringLiteral("Hard"), QStringLiteral("hard"));
  magnet_mode_->setFixedWidth(BOX_WIDTH);
  magnet_mode_->setToolTip(
      QStringLiteral("Choose which magnet threshold the Magnet tool uses when it is enabled"));
  add_row(root, this, QStringLiteral("Magnet mode"), {magnet_mode_});
  soft_ = int_box(this, gs::MIN_MAGNET_PX, gs::MAX_MAGNET_PX);
  add_row(root, this, QStringLiteral("Magnet strength (Soft) px"), {soft_});
  hard_ = int_box(this, gs::MIN_MAGNET_PX, gs::MAX_MAGNET_PX);
  add_row(root, this, QStringLiteral("Magnet strength (Hard) px"), {hard_});

  const ResetCancelSave buttons = add_reset_cancel_save(this, root, ResetPlacement::Left);
  reset_ = buttons.reset;
  cancel_ = buttons.cancel;
  save_ = buttons.save;
  reset_->setToolTip(QStringLiteral("Reset to defaults (dialog stays open)"));
  // Accept and reject only close the window with a result. Cancel does not put the earlier values
  // back into the controls, so the getters should be read after an accept.
  connect(save_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
  connect(reset_, &QPushButton::clicked, this, [this] { _on_reset_clicked(); });
}

// Fills the box in three groups: system and UTC, the common zones, then the full list, with
// separators between them. The row text is the label and Qt::UserRole holds the id, the role
// findData and currentData use by default.
void GeneralSettingsDialog::_build_zone_list(const general_settings_dialog::ZoneSources& zones) {
  using namespace general_settings_dialog_cpp;
  // Filled first and handed over whole: added one by one, the box would
  // redo its size and its completer for every zone.
  auto* model = new QStandardItemModel(time_zone_);
  // Holds the ids already added, shared by all three groups.
  QSet<QString> listed;
  const auto add = [&](const QString& text) {
    // Normalised before the duplicate test, so an entry "GMT" becomes "utc" and is not listed
    // again.
    const QString zone = general_settings_dialog::_zone_id_from_text(text);
    if (zone.isEmpty() || listed.contains(zone)) return;
    listed.insert(zone);
    auto* item = new QStandardItem(general_settings_dialog::_zone_display_label(zone, now_ms_));
    item->setData(zone, Qt::UserRole);
    model->appendRow(item);
  };
  add(QStringLiteral("system"));
  add(QStringLiteral("utc"));
  // Two rows are in place here, so this is 2; the four common zones then make full_start 6.
  const int common_start = model->rowCount();
  for (const char* zone : COMMON_ZONES) add(QLatin1String(zone));
  const QStringList all = general_settings_dialog::_get_all_iana_timezones(zones);
  const int full_start = model->rowCount();
  for (const QString& id : all) add(id);
  time_zone_->setModel(model);
  // The later one first, so the earlier position still holds.
  if (!all.isEmpty()) time_zone_->insertSeparator(full_start);
  time_zone_->insertSeparator(common_start);
}

// Puts the given settings into the controls, with a default for each missing or unusable one.
// Numbers outside a box's range end at its nearest limit.
void GeneralSettingsDialog::_set_initial_values(const Json& values) {
  using namespace general_settings_dialog_cpp;
  candles_->setValue(int_or(values, "chart_load_candles", gs::DEFAULT_CHART_LOAD_CANDLES));
  zoom_->setValue(int_or(values, "chart_default_zoom", gs::DEFAULT_CHART_DEFAULT_ZOOM));
  margin_->setValue(int_or(values, "chart_right_margin_bars", gs::DEFAULT_CHART_RIGHT_MARGIN_BARS));
  pan_x_->setValue(real_or(values, "pan_speed_x", gs::DEFAULT_PAN_SPEED_X));
  pan_y_->setValue(real_or(values, "pan_speed_y", gs::DEFAULT_PAN_SPEED_Y));
  wheel_->setValue(real_or(values, "wheel_zoom_speed", gs::DEFAULT_WHEEL_ZOOM_SPEED));
  flush_->setValue(int_or(values, "update_flush_ms", gs::DEFAULT_UPDATE_FLUSH_MS));
  crosshair_->setValue(int_or(values, "crosshair_sync_fps", gs::DEFAULT_CROSSHAIR_SYNC_FPS));
  auto_save_->setValue(real_or(values, "viewstate_save_interval_s", gs::DEFAULT_VIEWSTATE_SAVE_INTERVAL_S));
  soft_->setValue(int_or(values, "magnet_soft_px", gs::DEFAULT_MAGNET_SOFT_PX));
  hard_->setValue(int_or(values, "magnet_hard_px", gs::DEFAULT_MAGNET_HARD_PX));

  const std::optional<double> scale = to_finite(json_member(values, "ui_scale_factor"));
  // Rounded, not cut, since the product can fall just short: 0.57 * 100 is slightly under 57 in
  // floating point and a plain cast would give 56.
  const double percent = scale ? round_half_even(*scale * 100.0) : DEFAULT_UI_PERCENT;
  // Limited while still a double, so a huge factor cannot overflow the int: 2.5 gives 250 and ends
  // at 150.
  const int position = static_cast<int>(std::clamp<double>(percent, MIN_UI_PERCENT, MAX_UI_PERCENT));
  ui_scale_->setValue(position);
  // Called directly because the slider sends no signal when the value does not change. It rests at
  // 50 after setRange, so a stored factor of 0.5 would leave the label blank.
  _format_ui_scale_factor(position);

  _select_zone(text_or_empty(values, "time_zone"));
  _select_alert_sound(int_or(values, "alert_sound_id", gs::DEFAULT_ALERT_SOUND_ID));
  // Anything but "hard", a missing value included, selects soft.
  const bool hard = text_or_empty(values, "magnet_mode").trimmed().toLower() == QLatin1String("hard");
  magnet_mode_->setCurrentIndex(
      magnet_mode_->findData(hard ? QStringLiteral("hard") : QStringLiteral("soft")));
}

// Selects the row of a stored zone, or shows the zone as edit text when it is not listed. Blank
// text means the system zone.
void GeneralSettingsDialog::_select_zone(const QString& zone) {
  QString id =
      general_settings_dialog::_zone_id_from_text(zone.trimmed().isEmpty() ? QStringLiteral("system") : zone);
  if (id.isEmpty()) id = QStringLiteral("system");
  // Searches the ids in the item data, not the labels, whose offsets change over the year.
  const int index = time_zone_->findData(id);
  if (index >= 0) {
    time_zone_->setCurrentIndex(index);
    return;
  }
  // Shown, not added: the list stays the database's.
  time_zone_->setEditText(general_settings_dialog::_zone_display_label(id, now_ms_));
}

// An id without a row selects the first sound, so the box is not left without a selection.
void GeneralSettingsDialog::_select_alert_sound(int sound_id) {
  const int index = alert_sound_->findData(sound_id);
  alert_sound_->setCurrentIndex(index >= 0 ? index : 0);
}

void GeneralSettingsDialog::_format_ui_scale_factor(int percent) {
  ui_scale_label_->setText(QString::number(percent) + QLatin1Char('%'));
}

// Plays the sound selected at this moment, whether or not it is ever saved.
void GeneralSettingsDialog::_on_test_alert_sound() {
  const int id = get_alert_sound_id();
  // The player stops a sound still playing and falls back to the beep itself.
  play_alert_sound(Json(id < general_settings::MIN_ALERT_SOUND_ID || id > general_settings::MAX_ALERT_SOUND_ID
                            ? general_settings::DEFAULT_ALERT_SOUND_ID
                            : id));
}

// Puts the defaults into the controls only; they count once the user saves. A new setting needs a
// line here as well as in _set_initial_values and values().
void GeneralSettingsDialog::_on_reset_clicked() {
  using namespace general_settings_dialog_cpp;
  // Changes the edit text but not the current row, which is enough because get_time_zone reads the
  // text first.
  time_zone_->setEditText(QLatin1String(gs::DEFAULT_TIME_ZONE));
  _select_alert_sound(gs::DEFAULT_ALERT_SOUND_ID);
  candles_->setValue(gs::DEFAULT_CHART_LOAD_CANDLES);
  zoom_->setValue(gs::DEFAULT_CHART_DEFAULT_ZOOM);
  margin_->setValue(gs::DEFAULT_CHART_RIGHT_MARGIN_BARS);
  pan_x_->setValue(gs::DEFAULT_PAN_SPEED_X);
  pan_y_->setValue(gs::DEFAULT_PAN_SPEED_Y);
  wheel_->setValue(gs::DEFAULT_WHEEL_ZOOM_SPEED);
  flush_->setValue(gs::DEFAULT_UPDATE_FLUSH_MS);
  crosshair_->setValue(gs::DEFAULT_CROSSHAIR_SYNC_FPS);
  auto_save_->setValue(gs::DEFAULT_VIEWSTATE_SAVE_INTERVAL_S);
  // The percent label follows through the valueChanged connection; if the slider is already at
  // 100, the label is right as it is.
  ui_scale_->setValue(DEFAULT_UI_PERCENT);
  soft_->setValue(gs::DEFAULT_MAGNET_SOFT_PX);
  magnet_mode_->setCurrentIndex(magnet_mode_->findData(QLatin1String(gs::DEFAULT_MAGNET_MODE)));
  hard_->setValue(gs::DEFAULT_MAGNET_HARD_PX);
  // With the focus on Save, the next key press can confirm the reset at once.
  save_->setFocus();
}

// This and the getters below read the controls live, so they also show edits not yet saved, within
// the ranges set in _build.
int GeneralSettingsDialog::get_candles_on_load() const {
  return candles_->value();
}
int GeneralSettingsDialog::get_chart_default_zoom() const {
  return zoom_->value();
}
int GeneralSettingsDialog::get_chart_right_margin_bars() const {
  return margin_->value();
}
double GeneralSettingsDialog::get_pan_speed_x() const {
  return pan_x_->value();
}
double GeneralSettingsDialog::get_pan_speed_y() const {
  return pan_y_->value();
}
double GeneralSettingsDialog::get_wheel_zoom_speed() const {
  return wheel_->value();
}
// The box is hidden, so this is the value loaded at the start, held to its range, or the default
// after a reset.
int GeneralSettingsDialog::get_update_flush_ms() const {
  return flush_->value();
}
int GeneralSettingsDialog::get_crosshair_sync_fps() const {
  return crosshair_->value();
}
double GeneralSettingsDialog::get_viewstate_save_interval_s() const {
  return auto_save_->value();
}
int GeneralSettingsDialog::get_magnet_soft_px() const {
  return soft_->value();
}
int GeneralSettingsDialog::get_magnet_hard_px() const {
  return hard_->value();
}

// Undoes the conversion in _set_initial_values: position 85 gives 0.85, rounded to two decimals.
double GeneralSettingsDialog::get_ui_scale_factor() const {
  return round_half_even(ui_scale_->value() / 100.0, 2);
}

// The text comes first, because a typed zone has no row of its own. The current row's id is used
// only when the text is blank, and the default after that. A name that resolves to no zone is
// still returned as typed.
QString GeneralSettingsDialog::get_time_zone() const {
  QString id = general_settings_dialog::_zone_id_from_text(time_zone_->currentText());
  if (id.isEmpty()) {
    const QString data = time_zone_->currentData().toString();
    if (!data.trimmed().isEmpty()) id = data;
  }
  if (id.isEmpty()) id = QLatin1String(general_settings::DEFAULT_TIME_ZONE);
  // Ids taken from the row data or the default have not been through _zone_id_from_text, so the
  // remaining aliases are folded here.
  const QString lower = id.toLower();
  if (lower == QLatin1String("local") || lower == QLatin1String("default")) return QStringLiteral("system");
  if (lower == QLatin1String("gmt")) return QStringLiteral("utc");
  return id;
}

int GeneralSettingsDialog::get_alert_sound_id() const {
  bool ok = false;
  const int id = alert_sound_->currentData().toInt(&ok);
  if (ok) return id;
  // Reached when the row's data is not a number; the first row then gives 1, in line with
  // ALERT_SOUNDS. With no row selected the default id is returned.
  return alert_sound_->currentIndex() >= 0 ? alert_sound_->currentIndex() + 1
                                           : general_settings::DEFAULT_ALERT_SOUND_ID;
}

// With no row selected the data is empty, which gives "soft".
QString GeneralSettingsDialog::get_magnet_mode() const {
  return magnet_mode_->currentData().toString().trimmed().toLower() == QLatin1String("hard")
             ? QStringLiteral("hard")
             : QStringLiteral("soft");
}

// Uses the same keys that _set_initial_values reads, so the object can be given back as the values
// of a later dialog. Keep the two in step.
Json GeneralSettingsDialog::values() const {
  Json out = Json::object();
  out["chart_load_candles"] = get_candles_on_load();
  out["chart_default_zoom"] = get_chart_default_zoom();
  out["chart_right_margin_bars"] = get_chart_right_margin_bars();
  out["pan_speed_x"] = get_pan_speed_x();
  out["pan_speed_y"] = get_pan_speed_y();
  out["wheel_zoom_speed"] = get_wheel_zoom_speed();
  out["update_flush_ms"] = get_update_flush_ms();
  out["crosshair_sync_fps"] = get_crosshair_sync_fps();
  out["viewstate_save_interval_s"] = get_viewstate_save_interval_s();
  out["ui_scale_factor"] = get_ui_scale_factor();
  out["time_zone"] = get_time_zone().toStdString();
  out["alert_sound_id"] = get_alert_sound_id();
  out["magnet_mode"] = get_magnet_mode().toStdString();
  out["magnet_soft_px"] = get_magnet_soft_px();
  out["magnet_hard_px"] = get_magnet_hard_px();
  return out;
}

void GeneralSettingsDialog::_apply_theme_style() {
  // The system draws the title bar and the style sheet does not reach it, so it is themed apart.
  theming::apply_native_title_bar_theme(this, dark_ ? "dark" : "light");
  // One set of colours for the style sheet; both themes must fill every field.
  struct Palette {
    const char* background;
    const char* text;
    const char* field_background;
    const char* field_text;
    const char* field_border;
    const char* list_background;
    const char* list_selection;
    const char* button_background;
    const char* button_border;
    const char* default_border;
  };
  // Values are matched to the fields by position and all have the same type, so a swapped pair
  // would still compile and only show as wrong colours.
  static constexpr Palette DARK = {"#0a0d12",
                                   "#FFD54A",
                                   "#000000",
                                   "#FFD54A",
                                   "rgba(255,255,255,41)",
                                   "#0a0d12",
                                   "rgba(255,213,74,46)",
                                   "rgba(255,255,255,15)",
                                   "rgba(255,255,255,41)",
                                   "#FFD54A"};
  static constexpr Palette LIGHT = {"#ffffff",        "#0b0f14", "#ffffff",        "#000000",
                                    "rgba(0,0,0,41)", "#ffffff", "rgba(0,0,0,20)", "rgba(0,0,0,8)",
                                    "rgba(0,0,0,36)", "#0b0f14"};
  const Palette& p = dark_ ? DARK : LIGHT;
  // The arg overload that takes several strings does not accept a plain const char*, so each
  // colour is wrapped.
  const auto c = [](const char* value) { return QLatin1String(value); };
  // Joined from three pieces, each with its own arg call, so the markers start again at %1 in
  // each. The rules without an object name still reach only this dialog and its children, because
  // the sheet is set on the dialog.
  setStyleSheet(
      QStringLiteral("QDialog#generalSettingsDialog { background: %1; color: %2; }"
                     "QDialog#generalSettingsDialog QLabel { color: %2; background: transparent; }"
                     "QLabel#generalSettingsTitle { font-size: 14px; font-weight: bold; }"
                     "QLabel#generalSettingsHeading { font-size: 13px; font-weight: bold; }")
          .arg(c(p.background), c(p.text)) +
      QStringLiteral("QSpinBox, QDoubleSpinBox, QComboBox, QLineEdit { background: %1; color: %2;"
                     " border: 1px solid %3; border-radius: 8px; padding: 2px 6px; }"
                     "QComboBox QAbstractItemView { background: %4; color: %2;"
                     " selection-background-color: %5; }")
          .arg(c(p.field_background), c(p.field_text), c(p.field_border), c(p.list_background),
               c(p.list_selection)) +
      QStringLiteral("QPushButton { color: %1; background: %2; border: 1px solid %3; border-radius: 10px;"
                     " padding: 4px 12px; }"
                     "QPushButton:default { border: 1px solid %4; }")
          .arg(c(p.text), c(p.button_background), c(p.button_border), c(p.default_border)));
}

}  // namespace vantrel
