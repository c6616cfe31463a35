/*
 * Checks that the libraries the program depends on are loaded and work, and writes the result as a
 * JSON report. Each component has a loader that fills in its entry and throws when a check fails;
 * the report builder runs them one by one and turns an exception into a failed entry. The build
 * profile and the release metadata are checked in the same report. One failure makes the whole
 * report not ok, but the remaining checks still run, and the exit code tells a failed check from a
 * report that could not be written.
 */
#include "bootstrap/widgets/runtime_selftest.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSaveFile>
#include <QWebSocket>
#include <QWidget>

#include <dlfcn.h>
#include <sqlite3.h>
#include <zip.h>
#include <zlib.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.h"
#include "core/features.h"
#include "core/release_history.h"
#include "core/result.h"
#include "core/runtime_assets.h"
#include "core/value_rules.h"
#include "platform/media/ffmpeg_locator.h"

#if __has_include("platform/plot/plot_widget.h")
#include "platform/plot/plot_widget.h"
// Whether the header exists at compile time decides this; the plot component and its place in the
// list are both compiled only with it.
#define VANTREL_SELFTEST_HAS_PLOT_LAYER 1
#endif

namespace vantrel::bootstrap {

namespace runtime_selftest_cpp {

// A type of its own lets error_text tell a check that failed here from an exception thrown by
// other code.
class SelftestFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What load has written before it throws stays in the entry, so a failed check can still show the
// version and file it got to.
struct Component {
  std::string module;
  // Fills `version` and `file` of the entry and runs the extra check;
  // throws on failure.
  std::function<void(Json& entry)> load;
};

// The loaded file that holds this address; "" for the executable's own code.
std::string library_file(const void* address) {
  Dl_info info{};
  if (!address || dladdr(address, &info) == 0 || !info.dli_fname) return {};
  // Links are resolved because the version is read from the file name: the link "libQt6Gui.so.6"
  // would give only "6", the file behind it "6.4.2". A path that does not exist gives an empty
  // string.
  const QString path = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalFilePath();
  return path.toStdString();
}

// "libQt6Gui.so.6.4.2" gives "6.4.2".
std::string version_from_file(const std::string& file, const std::string& fallback) {
  const std::string name = QFileInfo(QString::fromStdString(file)).fileName().toStdString();
  const auto at = name.find(".so.");
  // The 4 skips ".so." itself. A name such as "libQt6Gui.so" has no such part and gives the
  // fallback.
  return at == std::string::npos ? fallback : name.substr(at + 4);
}

void loaded(Json& entry, std::string version, std::string file) {
  // Tested before anything is written, so an entry without a library file has neither version nor
  // file.
  if (file.empty()) throw SelftestFailure("library file not found");
  entry["version"] = std::move(version);
  entry["file"] = std::move(file);
}

Component sqlite_component() {
  return {"sqlite3", [](Json& entry) {
            // The address of one of the library's own functions leads to the file that was really
            // loaded, not merely the one expected.
            loaded(entry, sqlite3_libversion(),
                   library_file(reinterpret_cast<const void*>(&sqlite3_libversion)));
            sqlite3* db = nullptr;
            if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
              // SQLite can hand back a handle even when opening fails, and that handle has to be
              // closed too.
              sqlite3_close(db);
              throw SelftestFailure("cannot open an in-memory database");
            }
            const int rc =
                sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES (1);", nullptr, nullptr, nullptr);
            // Closed before the result is looked at, so the throw below does not leak the
            // connection.
            sqlite3_close(db);
            if (rc != SQLITE_OK) throw SelftestFailure("in-memory database refused a statement");
          }};
}

Component metatrader_component() {
  return {"MetaTrader5", [](Json& entry) {
            // Nothing is thrown, so the entry stays ok and the missing library does not fail the
            // report.
            entry["available"] = false;
            entry["note"] = "The MetaTrader 5 terminal library is not available on this platform.";
          }};
}

Component zlib_component() {
  return {"zlib", [](Json& entry) {
            loaded(entry, zlibVersion(), library_file(reinterpret_cast<const void*>(&zlibVersion)));
            const std::string text(256, 'v');
            // The worst-case size for 256 bytes. compress2 replaces it with the real packed size,
            // which uncompress then needs, so the two calls must keep this order.
            uLongf packed_size = compressBound(static_cast<uLong>(text.size()));
            std::vector<Bytef> packed(packed_size);
            std::vector<Bytef> unpacked(text.size());
            uLongf unpacked_size = static_cast<uLongf>(unpacked.size());
            if (compress2(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()),
                          static_cast<uLong>(text.size()), Z_BEST_SPEED) != Z_OK ||
                uncompress(unpacked.data(), &unpacked_size, packed.data(), packed_size) != Z_OK ||
                std::string(unpacked.begin(), unpacked.end()) != text) {
              throw SelftestFailure("deflate round trip failed");
            }
          }};
}

Component libzip_component() {
  return {
      "libzip", [](Json& entry) {
        loaded(entry, zip_libzip_version(), library_file(reinterpret_cast<const void*>(&zip_libzip_version)));
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* source = zip_source_buffer_create(nullptr, 0, 0, &error);
        // On success the archive takes over the source; on failure the source still belongs to
        // this function, which is why it is freed below only when there is no archive.
        zip_t* archive = source ? zip_open_from_source(source, ZIP_CREATE | ZIP_TRUNCATE, &error) : nullptr;
        // Copied into a string now, because the text belongs to the error object that the next
        // line releases.
        const std::string message = zip_error_strerror(&error);
        zip_error_fini(&error);
        if (!archive) {
          if (source) zip_source_free(source);
          throw SelftestFailure("cannot open an in-memory archive: " + message);
        }
        // Discarding closes the archive without writing it and releases the source with it.
        zip_discard(archive);
      }};
}

Component qt_component(std::string module, const void* symbol, std::function<void()> check = {}) {
  return {module, [symbol, check](Json& entry) {
            const std::string file = library_file(symbol);
            // The version comes from the library's file name where it has one, otherwise from the
            // running Qt.
            loaded(entry, version_from_file(file, qVersion()), file);
            if (check) check();
          }};
}

#ifdef VANTREL_SELFTEST_HAS_PLOT_LAYER
Component plot_component() {
  // Built into the program itself, so its file is the executable.
  return {"vantrel.platform.plot", [](Json& entry) {
            loaded(entry, config::app_version().toStdString(),
                   library_file(&plot::PlotWidget::staticMetaObject));
          }};
}
#endif

Component ffmpeg_component() {
  return {"ffmpeg", [](Json& entry) {
            const platform::FfmpegLookup found = platform::locate_ffmpeg();
            entry["version"] = "";
            entry["file"] = found.path.toStdString();
            // Journal videos are only recorded and compacted when ffmpeg is there.
            entry["available"] = !found.path.isEmpty();
            // Thrown after the fields are filled, so the entry shows available as false together
            // with the reason.
            if (found.path.isEmpty()) throw SelftestFailure(found.reason.toStdString());
          }};
}

std::vector<Component> components(bool mt5_first) {
  std::vector<Component> list;
  // Only the first two entries change places; the order matters because the checks run in list
  // order.
  if (mt5_first) {
    list.push_back(metatrader_component());
    list.push_back(sqlite_component());
  } else {
    list.push_back(sqlite_component());
    list.push_back(metatrader_component());
  }
  list.push_back(zlib_component());
  list.push_back(libzip_component());
  list.push_back(qt_component("QtCore", &QObject::staticMetaObject));
  list.push_back(qt_component("QtGui", &QGuiApplication::staticMetaObject, [] {
    // QImage works without an application object, and the self-test creates none. One pixel is
    // read back to show that the fill took effect.
    QImage image(2, 2, QImage::Format_ARGB32);
    image.fill(Qt::red);
    if (image.pixelColor(1, 1) != QColor(Qt::red)) throw SelftestFailure("image painting failed");
  }));
  list.push_back(qt_component("QtWidgets", &QWidget::staticMetaObject));
#ifdef VANTREL_SELFTEST_HAS_PLOT_LAYER
  list.push_back(plot_component());
#endif
  list.push_back(qt_component("QtWebSockets", &QWebSocket::staticMetaObject));
  return list;
}

std::string error_text(const std::exception& e) {
  const bool ours = dynamic_cast<const SelftestFailure*>(&e) != nullptr;
  return std::string(ours ? "SelftestFailure" : "Error") + ": " + e.what();
}

void fail(Json& where, const std::string& error, const std::string& stage) {
  where["error"] = error;
  where["traceback"] = stage + ": " + error;
}

}  // namespace runtime_selftest_cpp

Json build_runtime_selftest_report() {
  namespace s = runtime_selftest_cpp;
  Json report = Json::object();
  report["ok"] = true;
  const std::string order_text = to_lower(trim(qgetenv(RUNTIME_SELFTEST_ORDER_ENV).toStdString()));
  // Blanks and case are ignored, so " MT5-First " selects this order. Other text keeps sqlite3
  // first, yet is still echoed in the report's order field.
  const bool mt5_first = order_text == "mt5-first";
  (void)capture("self-test runtime", [&] {
    report["frozen"] = is_packaged_build();
    report["executable"] = executable_path().toStdString();
    report["runtime_version"] = std::string("Qt ") + qVersion() + ", compiled with " + __VERSION__;
  });
  report["order"] = order_text.empty() ? std::string(RUNTIME_SELFTEST_DEFAULT_ORDER) : order_text;
  report["checks"] = Json::array();

  std::vector<s::Component> list = s::components(mt5_first);
  // The ffmpeg check joins the list only when the journal feature is on. If reading the profile
  // throws, edition and features are reset to empty values, so no half-read profile is reported.
  try {
    report["edition"] = features::build_edition();
    Json features_on = Json::object();
    const Json matrix = features::feature_matrix();
    for (const auto& item : matrix.items()) {
      features_on[item.key()] = features::feature_enabled(item.key());
    }
    report["features"] = features_on;
    if (features::feature_enabled("journal")) list.push_back(s::ffmpeg_component());
  } catch (const std::exception& e) {
    report["ok"] = false;
    report["edition"] = "";
    report["features"] = Json::object();
    report["feature_profile_error"] = s::error_text(e);
    report["feature_profile_traceback"] = "reading the build profile: " + s::error_text(e);
  }

  try {
    const Json snapshot = release_history::release_snapshot();
    const Json current = release_history::current_release();
    if (current.empty() || !current.contains("notes") || !current["notes"].is_object()) {
      throw s::SelftestFailure("Embedded bilingual release metadata is missing");
    }
    const Json& notes = current["notes"];
    // Missing, non-text and blank notes all give false. That is only recorded: a missing language
    // does not fail the report, while notes that are no object at all do.
    const auto has_text = [&](const char* key) {
      return notes.contains(key) && notes[key].is_string() && !trim(notes[key].get<std::string>()).empty();
    };
    report["release"] = {{"edition", to_text(snapshot.value("edition", Json()))},
                         {"version", to_text(current.value("version", Json()))},
                         {"record_sha256", to_text(snapshot.value("current_record_sha256", Json()))},
                         {"has_fa", has_text("fa")},
                         {"has_en", has_text("en")}};
  } catch (const std::exception& e) {
    report["ok"] = false;
    report["release"] = Json::object();
    report["release_metadata_error"] = s::error_text(e);
    report["release_metadata_traceback"] = "reading the release metadata: " + s::error_text(e);
  }

  // Each load has its own try block, so one broken library does not keep the others from being
  // checked.
  for (const s::Component& component : list) {
    Json entry = Json::object();
    entry["module"] = component.module;
    entry["ok"] = true;
    try {
      component.load(entry);
    } catch (const std::exception& e) {
      entry["ok"] = false;
      s::fail(entry, s::error_text(e), "loading " + component.module);
    } catch (...) {
      // The report is this failure's log.
      entry["ok"] = false;
      s::fail(entry, "Error: unknown failure", "loading " + component.module);
    }
    if (!entry["ok"].get<bool>()) report["ok"] = false;
    report["checks"].push_back(std::move(entry));
  }
  return report;
}

int run_runtime_selftest() {
  Result<Json> built = capture("self-test report", [] { return build_runtime_selftest_report(); });
  // If building the report failed, a bare report with ok set to false is still written, and the
  // exit code is that of a failed check.
  const Json report = built.ok ? std::move(built.data) : Json{{"ok", false}};
  const Result<int> written = capture("self-test write", [&] {
    QString path = QString::fromStdString(trim(qgetenv(RUNTIME_SELFTEST_OUTPUT_ENV).toStdString()));
    if (path.isEmpty())
      path = executable_dir() + QLatin1Char('/') + QLatin1String(RUNTIME_SELFTEST_REPORT_NAME);
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath())) return RUNTIME_SELFTEST_EXIT_NOT_WRITTEN;
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a write that
    // fails leaves an earlier report as it was.
    QSaveFile file(info.absoluteFilePath());
    const QByteArray bytes = QByteArray::fromStdString(dump_pretty(report, 2) + "\n");
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
      return RUNTIME_SELFTEST_EXIT_NOT_WRITTEN;
    }
    return RUNTIME_SELFTEST_EXIT_OK;
  });
  // A report that was not written takes precedence over a failed check in the exit code.
  if (!written.ok || written.data != RUNTIME_SELFTEST_EXIT_OK) return RUNTIME_SELFTEST_EXIT_NOT_WRITTEN;
  return report.value("ok", false) ? RUNTIME_SELFTEST_EXIT_OK : RUNTIME_SELFTEST_EXIT_FAILED_CHECK;
}

}  // namespace vantrel::bootstrap
