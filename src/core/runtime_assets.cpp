/*
 * Finds the shipped asset folders, copies chosen sub-folders into the data folder and resolves
 * asset names to file paths. A `RuntimeAssetLayout` carries the data folder, the shipped roots and
 * the version through these steps, and the overloads without one use the current layout. Names
 * pass through `relative_path` before they are joined to a root. Lookups try the data folder first
 * and the shipped roots after it, so they also work for files that were not copied. Category
 * lookups share a process-wide hit cache guarded by a mutex.
 */
#include "core/runtime_assets.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <mutex>
#include <unordered_map>

#include "core/config.h"
#include "core/json.h"

namespace vantrel {
namespace runtime_assets_cpp {

const QString BUNDLE_FOLDER = QStringLiteral("OSKEL_CHART_KELM");

// Listed in order of preference, since lookups take the first root that has the file.
QStringList executable_asset_roots(const QString& dir) {
  return {dir + QStringLiteral("/_internal/") + BUNDLE_FOLDER + QStringLiteral("/assets"),
          dir + QStringLiteral("/") + BUNDLE_FOLDER + QStringLiteral("/assets"),
          dir + QStringLiteral("/assets")};
}

// The path a root stands for: the real one when it exists, else the clean absolute one.
QString resolved(const QString& path) {
  const QFileInfo info(path);
  // The canonical path is empty for something that does not exist, hence the fallback.
  const QString real = info.canonicalFilePath();
  return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

// With `resolve` false the paths are only made clean and absolute, which
// keeps a repeated lookup down to one file check.
QStringList unique_roots(const QStringList& roots, bool resolve) {
  QStringList out;
  QStringList seen;
  for (const QString& root : roots) {
    if (root.trimmed().isEmpty()) continue;
    const QString path = resolve ? resolved(root) : QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    // Folding is for comparison alone: "/App/Assets" and "/app/assets" count as one root, and the
    // first spelling is the one returned.
    const QString folded = path.toCaseFolded();
    if (seen.contains(folded)) continue;
    seen << folded;
    out << path;
  }
  return out;
}

// Trimmed non-empty parts joined; nothing when no part is left or the
// path would leave the folder it is looked up in.
std::optional<QString> relative_path(const QStringList& parts) {
  QStringList kept;
  for (const QString& part : parts) {
    const QString p = part.trimmed();
    if (!p.isEmpty()) kept << p;
  }
  if (kept.isEmpty()) return std::nullopt;
  // Cleaning comes before the checks so that inner ".." steps are already folded:
  // "icons/../sounds" becomes "sounds" and passes, while "icons/../../x" becomes "../x" and is
  // refused. Backslashes are turned first so they count as separators too.
  const QString joined = QDir::cleanPath(kept.join(QLatin1Char('/')).replace(QLatin1Char('\\'), '/'));
  if (joined.isEmpty() || joined == QLatin1String(".") || joined == QLatin1String("..") ||
      joined.startsWith(QLatin1String("../")) || QDir::isAbsolutePath(joined))
    return std::nullopt;
  return joined;
}

// Makes "/icons/" and "icons" the same category; without this the leading slash would make
// `relative_path` refuse it as absolute.
QString strip_slashes(QString text) {
  text = text.trimmed();
  while (!text.isEmpty() && (text.front() == '/' || text.front() == '\\')) text.remove(0, 1);
  while (!text.isEmpty() && (text.back() == '/' || text.back() == '\\')) text.chop(1);
  return text;
}

bool same_bytes(const QString& a, const QString& b) {
  const QFileInfo fa(a), fb(b);
  // A missing target or a differing size settles the answer without reading either file.
  if (!fb.isFile() || fa.size() != fb.size()) return false;
  QFile x(a), y(b);
  if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly)) return false;
  return x.readAll() == y.readAll();
}

// Copies through a temporary file so a failed copy never leaves half a file.
bool copy_with_time(const QString& source, const QString& target) {
  const QString part = target + QStringLiteral(".part");
  // QFile::copy does not overwrite, so a leftover part file from an interrupted run would make the
  // copy fail.
  QFile::remove(part);
  if (!QFile::copy(source, part)) return false;
  {
    QFile f(part);
    // The file must be open for its time to be set, and Append opens it without cutting its
    // content. Failing to set the time does not fail the copy.
    if (f.open(QIODevice::Append))
      f.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime);
  }
  // QFile::rename does not replace an existing file either, so the old target has to go first.
  if (QFileInfo::exists(target) && !QFile::remove(target)) {
    QFile::remove(part);
    return false;
  }
  if (!QFile::rename(part, target)) {
    QFile::remove(part);
    return false;
  }
  return true;
}

// The names must match in number and order: a stamp for icons, sounds does not match a request for
// sounds, icons. A stamp that cannot be opened or parsed counts as a mismatch, which leads to a
// full comparison of the files.
bool stamp_matches(const QString& file, const QString& version, const QStringList& names) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const auto stamp = parse_json(f.readAll().toStdString());
  if (!stamp || !stamp->is_object()) return false;
  const Json& v = (*stamp)["version"];
  const Json& dirs = (*stamp)["subdirs"];
  if (!v.is_string() || !dirs.is_array() || v.get<std::string>() != version.toStdString()) return false;
  if (dirs.size() != static_cast<size_t>(names.size())) return false;
  for (qsizetype i = 0; i < names.size(); ++i) {
    if (!dirs[i].is_string() || dirs[i].get<std::string>() != names[i].toStdString()) return false;
  }
  return true;
}

void write_stamp(const QString& file, const QString& version, const QStringList& names) {
  Json dirs = Json::array();
  for (const QString& n : names) dirs.push_back(n.toStdString());
  const Json stamp = {{"version", version.toStdString()}, {"subdirs", dirs}};
  // QSaveFile puts the new text in place on commit, so an interrupted write does not leave a
  // half-written stamp.
  QSaveFile f(file);
  if (!f.open(QIODevice::WriteOnly)) return;
  f.write(QByteArray::fromStdString(dump_ascii(stamp)));
  f.commit();
}

std::mutex& hit_cache_mutex() {
  static std::mutex m;
  return m;
}

// Maps a lookup key to the path found for it. Hold `hit_cache_mutex` while using the returned
// reference.
std::unordered_map<std::string, QString>& hit_cache() {
  static std::unordered_map<std::string, QString> cache;
  return cache;
}

}  // namespace runtime_assets_cpp

QStringList default_runtime_asset_subdirs() {
  return {QStringLiteral("icons"), QStringLiteral("sounds"), QStringLiteral("default-chart-panel")};
}

QString executable_path() {
  // On Linux this link names the running program even before a QCoreApplication exists. Elsewhere
  // the path is normally absent, and the application object is asked instead.
  const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
  if (!self.isEmpty()) return self;
  if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
  return {};
}

QString executable_dir() {
  const QString exe = executable_path();
  // With no known executable the current working directory stands in.
  return exe.isEmpty() ? QDir::currentPath() : QFileInfo(exe).absolutePath();
}

bool is_packaged_build() {
#ifdef VANTREL_PACKAGED_BUILD
  return true;
#else
  return false;
#endif
}

QStringList candidate_packaged_asset_roots() {
  // The executable does not move while it runs.
  static const QStringList roots = [] {
    const QString dir = executable_dir();
    QStringList list;
    // In a packaged build this equals the last of the executable's own roots; `unique_roots` drops
    // the second mention, so the folder keeps its first place.
    list << (is_packaged_build() ? dir + QStringLiteral("/assets")
                                 : QStringLiteral(VANTREL_SOURCE_DIR) + QStringLiteral("/assets"));
    list << runtime_assets_cpp::executable_asset_roots(dir);
    return runtime_assets_cpp::unique_roots(list, true);
  }();
  return roots;
}

RuntimeAssetLayout current_runtime_asset_layout() {
  return {config::data_dir(), candidate_packaged_asset_roots(), is_packaged_build(), config::app_version()};
}

bool is_present_asset(const QString& path) {
  if (path.isEmpty()) return false;
  const QFileInfo info(path);
  // An empty file counts as absent, so a zero-byte copy in the data folder does not hide the
  // shipped file.
  return info.isFile() && info.size() > 0;
}

QStringList ensure_runtime_assets(const QStringList& names, const RuntimeAssetLayout& layout) {
  QStringList requested;
  for (const QString& n : names) {
    const QString t = n.trimmed();
    if (!t.isEmpty()) requested << t;
  }
  const QString stamp = layout.data_dir + QLatin1Char('/') + QLatin1String(RUNTIME_ASSET_STAMP);
  // A matching stamp ends the call before any file is compared. Development runs skip the stamp,
  // so edits to the source assets are picked up on the next call.
  if (layout.packaged && runtime_assets_cpp::stamp_matches(stamp, layout.version, requested)) return {};
  QDir().mkpath(layout.data_dir);

  QStringList written;
  const QDir data(layout.data_dir);
  for (const QString& name : requested) {
    const auto rel = runtime_assets_cpp::relative_path({name});
    // Names that `relative_path` refuses are skipped, and the rest are still copied. "." is among
    // them, so a whole root cannot be requested.
    if (!rel) continue;
    QString source;
    // The first root that has the folder supplies all of it; files from later roots are not merged
    // in.
    for (const QString& root : layout.packaged_roots) {
      const QString candidate = root + QLatin1Char('/') + *rel;
      if (QFileInfo(candidate).isDir()) {
        source = candidate;
        break;
      }
    }
    if (source.isEmpty()) continue;
    const QString target_dir = data.filePath(*rel);
    if (!QDir().mkpath(target_dir)) continue;

    const QDir source_dir(source);
    QDirIterator it(source, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
      const QString file = it.next();
      const QString target = QDir(target_dir).filePath(source_dir.relativeFilePath(file));
      if (!QDir().mkpath(QFileInfo(target).absolutePath())) continue;
      // Identical files are left alone and do not appear in the returned list.
      if (runtime_assets_cpp::same_bytes(file, target)) continue;
      if (runtime_assets_cpp::copy_with_time(file, target)) written << target;
    }
  }
  // Written after the copying, so a run that is cut off midway leaves no new stamp and the next
  // one compares the files again.
  if (layout.packaged) runtime_assets_cpp::write_stamp(stamp, layout.version, requested);
  return written;
}

QStringList ensure_runtime_assets(const QStringList& names) {
  return ensure_runtime_assets(names, current_runtime_asset_layout());
}

std::optional<QString> resolve_packaged_asset(const QStringList& parts, const QStringList& roots) {
  const auto rel = runtime_assets_cpp::relative_path(parts);
  if (!rel) return std::nullopt;
  for (const QString& root : roots) {
    const QString candidate = root + QLatin1Char('/') + *rel;
    if (is_present_asset(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<QString> resolve_packaged_asset(const QStringList& parts) {
  return resolve_packaged_asset(parts, candidate_packaged_asset_roots());
}

std::optional<QString> resolve_runtime_asset(const QStringList& parts, const RuntimeAssetLayout& layout) {
  const auto rel = runtime_assets_cpp::relative_path(parts);
  if (!rel) return std::nullopt;
  const QString local = layout.data_dir + QLatin1Char('/') + *rel;
  if (is_present_asset(local)) return local;
  // The roots receive the original parts, which are checked and cleaned again there.
  return resolve_packaged_asset(parts, layout.packaged_roots);
}

std::optional<QString> resolve_runtime_asset(const QStringList& parts) {
  return resolve_runtime_asset(parts, current_runtime_asset_layout());
}

std::optional<QString> resolve_first_runtime_asset(const QString& category, const QStringList& names,
                                                   const RuntimeAssetLayout& layout) {
  const QString cat = runtime_assets_cpp::strip_slashes(category);
  const auto cat_rel = runtime_assets_cpp::relative_path({cat});
  QStringList candidates;
  for (const QString& n : names) {
    const auto rel = runtime_assets_cpp::relative_path({n});
    if (rel) candidates << *rel;
  }
  // An unusable category or a list with no usable name gives nothing, without touching the cache
  // or the disk.
  if (cat.isEmpty() || !cat_rel || candidates.isEmpty()) return std::nullopt;

  // The data folder goes first because the search below walks the roots in order.
  QStringList roots{layout.data_dir + QLatin1Char('/') + *cat_rel};
  for (const QString& root : layout.packaged_roots) roots << root + QLatin1Char('/') + *cat_rel;
  roots = runtime_assets_cpp::unique_roots(roots, false);

  // The key holds the category, the names in order and the roots, so lookups under different
  // layouts do not share hits. The control character keeps the list ["a", "b"] apart from the
  // single name "ab".
  const std::string key = cat.toLower().toStdString() + '\n' + candidates.join(QChar(0x1f)).toStdString() +
                          '\n' + roots.join(QChar(0x1f)).toStdString();
  {
    std::lock_guard lock(runtime_assets_cpp::hit_cache_mutex());
    auto& cache = runtime_assets_cpp::hit_cache();
    const auto hit = cache.find(key);
    if (hit != cache.end()) {
      // The file may have been deleted or emptied since it was remembered, so a hit is checked
      // again; a stale one is erased and the full search runs.
      if (is_present_asset(hit->second)) return hit->second;
      cache.erase(hit);
    }
  }
  for (const QString& root : roots) {
    // Names vary fastest: with names a, b the data folder's b wins over a shipped a.
    for (const QString& name : candidates) {
      const QString path = root + QLatin1Char('/') + name;
      if (!is_present_asset(path)) continue;
      // The lock is taken after the file checks, so disk access in this search does not hold up
      // other threads. Misses are not stored, so a file that appears later is found.
      std::lock_guard lock(runtime_assets_cpp::hit_cache_mutex());
      runtime_assets_cpp::hit_cache()[key] = path;
      return path;
    }
  }
  return std::nullopt;
}

std::optional<QString> resolve_first_runtime_asset(const QString& category, const QStringList& names) {
  return resolve_first_runtime_asset(category, names, current_runtime_asset_layout());
}

std::optional<QString> resolve_icon_asset(const QStringList& names) {
  return resolve_first_runtime_asset(QStringLiteral("icons"), names);
}

}  // namespace vantrel
