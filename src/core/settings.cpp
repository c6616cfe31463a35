/*
 * Reads and writes one JSON object on disk, which is the only state; nothing is kept in memory
 * between calls. read_file sorts the file into missing, usable or unusable, and both load and
 * save_settings act on that verdict. Getters load the record, pick one member and normalise it,
 * while setters normalise first and pass the value to update.
 */
#include "core/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>

#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel::settings {

namespace settings_cpp {

// Missing and unusable are kept apart because only an unusable file has to be moved away before a
// new one is written.
enum class FileState { missing, usable, unusable };

struct Reading {
  FileState state = FileState::missing;
  Json record;
};

Reading read_file(const QString& path) {
  Reading out;
  QFile f(path);
  if (!f.exists()) return out;
  // Unusable is assumed until the bytes parse, so a failed open, a failed read and broken JSON all
  // end the same way.
  out.state = FileState::unusable;
  if (!f.open(QIODevice::ReadOnly)) return out;
  const QByteArray bytes = f.readAll();
  // readAll returns what it got even when reading fails, so the error is checked before half a
  // file is parsed.
  if (f.error() != QFileDevice::NoError) return out;
  auto parsed = parse_json(std::string_view(bytes.constData(), static_cast<size_t>(bytes.size())));
  if (parsed && parsed->is_object()) {
    out.state = FileState::usable;
    out.record = std::move(*parsed);
  }
  return out;
}

// Keeps the user's broken file for inspection rather than writing defaults
// over it. True when the file is out of the way.
bool move_aside(const QString& path) {
  const QString base = path + QLatin1String(CORRUPT_SUFFIX);
  // Takes the first free name of ".corrupt", ".corrupt.1" up to ".corrupt.999", so earlier broken
  // files survive. With all of them taken the file stays where it is.
  for (int n = 0; n < 1000; ++n) {
    const QString target = n == 0 ? base : base + QLatin1Char('.') + QString::number(n);
    if (QFileInfo::exists(target)) continue;
    return QFile::rename(path, target);
  }
  return false;
}

// writable turns false only when an unusable file could not be moved. update then skips the save,
// so defaults do not replace that file.
Json load(bool* writable) {
  QDir().mkpath(config::data_dir());
  const QString path = settings_file();
  Reading r = read_file(path);
  if (writable) *writable = true;
  if (r.state == FileState::usable) return std::move(r.record);
  if (r.state == FileState::unusable && !move_aside(path) && writable) *writable = false;
  return default_settings();
}

// A missing key comes back as null, so the getters treat it like a stored null.
Json member(const Json& record, const char* key) {
  const auto it = record.find(key);
  return it == record.end() ? Json() : *it;
}

// Loads, changes one key and saves the whole record.
void update(const char* key, Json value) {
  bool writable = true;
  Json record = load(&writable);
  record[key] = std::move(value);
  if (writable) save_settings(record);
}

}  // namespace settings_cpp

QString settings_file() {
  return config::data_dir() + QLatin1Char('/') + QLatin1String(SETTINGS_FILE_NAME);
}

Json default_settings() {
  Json out = Json::object();
  out["update_manifest_url"] = get_update_manifest_url();
  out["update_force_https"] = true;
  out["theme"] = "dark";
  out["ui_scale_factor"] = DEFAULT_UI_SCALE_FACTOR;
  out["server_list_url"] = get_server_list_url();
  out["last_notified_update_version"] = "";
  return out;
}

Json load_settings() {
  return settings_cpp::load(nullptr);
}

bool save_settings(const Json& record) {
  if (!QDir().mkpath(config::data_dir())) return false;
  const QString path = settings_file();
  // save_settings can be called without a load before it, so it looks at the file itself; a
  // missing or usable file is simply replaced.
  if (settings_cpp::read_file(path).state == settings_cpp::FileState::unusable &&
      !settings_cpp::move_aside(path)) {
    return false;
  }
  QSaveFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  const std::string text = dump_pretty(record, 2);
  // After a short write the temporary file is dropped and the previous settings stay in place.
  if (f.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
    f.cancelWriting();
    return false;
  }
  return f.commit();
}

std::string get_theme_mode() {
  const Json theme = settings_cpp::member(load_settings(), "theme");
  // " Light " gives light; "blue", an empty text or a missing key gives dark.
  return to_lower(trim(theme.is_null() ? "dark" : to_text(theme))) == "light" ? "light" : "dark";
}

std::string set_theme_mode(std::string_view mode) {
  const std::string theme = to_lower(trim(mode)) == "light" ? "light" : "dark";
  settings_cpp::update("theme", theme);
  return theme;
}

double normalize_ui_scale_factor(const Json& value) {
  double v = to_number(value).value_or(DEFAULT_UI_SCALE_FACTOR);
  // Comparisons with NaN are false, so clamp would let it through; it is replaced first.
  if (std::isnan(v)) v = DEFAULT_UI_SCALE_FACTOR;
  // 0.2 becomes 0.5, 7 becomes 1.5 and 1.234 becomes 1.23.
  return round_half_even(std::clamp(v, MIN_UI_SCALE_FACTOR, MAX_UI_SCALE_FACTOR), 2);
}

double get_ui_scale_factor() {
  return normalize_ui_scale_factor(settings_cpp::member(load_settings(), "ui_scale_factor"));
}

double set_ui_scale_factor(const Json& value) {
  const double scale = normalize_ui_scale_factor(value);
  settings_cpp::update("ui_scale_factor", scale);
  return scale;
}

std::string get_last_notified_update_version() {
  return trim(to_text(settings_cpp::member(load_settings(), "last_notified_update_version")));
}

std::string set_last_notified_update_version(std::string_view version) {
  const std::string v = trim(version);
  settings_cpp::update("last_notified_update_version", v);
  return v;
}

std::string get_update_manifest_url() {
  return config::get_update_manifest_url();
}

std::string get_server_list_url() {
  std::string base = trim(config::get_api_base_url());
  while (!base.empty() && base.back() == '/') base.pop_back();
  // A base of "host/api//" gives "host/api/data-servers"; an empty base gives an empty text and
  // not a bare path.
  return base.empty() ? std::string() : base + "/data-servers";
}

bool get_update_force_https() {
  return true;
}

}  // namespace vantrel::settings
