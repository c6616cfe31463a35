/*
 * Reads the release metadata at most once and answers queries from a cached copy. The first call
 * to `release_snapshot` loads the document under a mutex, and the other getters derive their
 * answers from the copy it returns. Setting another folder or clearing the cache drops the
 * document, so the next getter reads the disk again.
 */
#include "core/release_history.h"

#include <QFile>

#include <mutex>
#include <optional>

#include "core/config.h"
#include "core/value_rules.h"

namespace vantrel::release_history {

namespace release_history_cpp {

struct CacheState {
  // Guards both fields below; hold it for any access to them.
  std::mutex mu;
  QString folder;  // "" for the installed one
  // Empty means not read yet. A failed read is stored as an empty object, so it is not retried
  // until the cache is cleared.
  std::optional<Json> document;
};

CacheState& cache_state() {
  static CacheState state;
  return state;
}

// The parsed file, or nothing when it is missing, unreadable or not JSON.
std::optional<Json> read_json_file(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  QByteArray raw = file.readAll();
  // A UTF-8 byte order mark is three bytes and no part of the JSON text, so it goes before
  // parsing.
  if (raw.startsWith("\xEF\xBB\xBF")) raw.remove(0, 3);
  return parse_json(std::string_view(raw.constData(), static_cast<std::size_t>(raw.size())));
}

Json read_document(const QString& override_folder) {
  const QString folder = override_folder.isEmpty() ? config::installed_core_dir() : override_folder;
  // Without this check an empty folder would make the paths below start at the file system root.
  if (folder.isEmpty()) return Json::object();
  if (auto history = read_json_file(folder + QStringLiteral("/release_history.json"))) {
    // Once the history file parses, the record file is not consulted, even when the history is not
    // an object.
    return history->is_object() ? *history : Json::object();
  }
  const auto record = read_json_file(folder + QStringLiteral("/release_record.json"));
  if (!record || !record->is_object()) return Json::object();
  // The trimmed version becomes the key: a record with " 1.4.0 " is filed under "1.4.0". A blank
  // one leaves `releases` empty while `current_release` still holds the record.
  const std::string version = trim(to_text(record->value("version", Json())));
  Json releases = Json::object();
  if (!version.empty()) releases[version] = *record;
  return Json{{"schema_version", 1},
              {"current_version", version},
              {"current_release", *record},
              {"releases", std::move(releases)}};
}

}  // namespace release_history_cpp

Json release_snapshot() {
  auto& s = release_history_cpp::cache_state();
  std::lock_guard lock(s.mu);
  // The lock is held during the read, so threads arriving together wait for one load instead of
  // each doing their own.
  if (!s.document) s.document = release_history_cpp::read_document(s.folder);
  return *s.document;
}

Json current_release() {
  const Json document = release_snapshot();
  const Json current = document.value("current_release", Json());
  return current.is_object() ? current : Json::object();
}

Json all_releases() {
  const Json document = release_snapshot();
  const Json releases = document.value("releases", Json());
  Json out = Json::object();
  if (!releases.is_object()) return out;
  for (auto it = releases.begin(); it != releases.end(); ++it) {
    if (it.value().is_object()) out[it.key()] = it.value();
  }
  return out;
}

std::string release_notes(std::string_view language) {
  const std::string lang = to_lower(trim(language));
  const bool persian = lang == "fa-ir" || lang == "fa" || lang == "farsi" || lang == "persian";
  const Json notes = current_release().value("notes", Json());
  if (!notes.is_object()) return {};
  const Json text = notes.value(persian ? "fa" : "en", Json());
  return truthy(text) ? trim(to_text(text)) : std::string();
}

void clear_release_history_cache() {
  auto& s = release_history_cpp::cache_state();
  std::lock_guard lock(s.mu);
  s.document.reset();
}

void set_release_folder(const QString& folder) {
  auto& s = release_history_cpp::cache_state();
  std::lock_guard lock(s.mu);
  // Folder and document change under one lock, so no reader can pair the new folder with the old
  // document.
  s.folder = folder;
  s.document.reset();
}

}  // namespace vantrel::release_history
