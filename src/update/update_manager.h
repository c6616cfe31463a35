#pragma once
// The updater's manager: reads the update manifest over HTTPS, downloads a
// newer package, proves it against the manifest's SHA-256 and stages it in
// the data folder's `updates` folder. Every network and file step runs on
// one short-lived worker thread.
//
// The main window's silent checks reach it through the base `UpdateManager`
// (manifest URL, token, one check at a time, `checked` / `failed` callbacks);
// the base checks nothing, `SiteUpdateManager` is the real one.
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

class QThread;

namespace vantrel {

struct UpdateInfo {
  bool available = false;
  std::string current_version;
  std::string latest_version;
  std::string package_url;
  std::string sha256;  // lower case
  std::string notes;
  std::string kind;  // "exe", "zip" or what the manifest named, lower case
  std::string update_time;
  long long debug_count = 0;
  std::string history_url;
};

class UpdateManager {
 public:
  using Checked = std::function<void(const UpdateInfo& info)>;
  using Failed = std::function<void(const std::string& error)>;

  virtual ~UpdateManager() = default;

  // Called from whatever thread the check runs on.
  void on_checked(Checked checked) { checked_ = std::move(checked); }
  void on_failed(Failed failed) { failed_ = std::move(failed); }

  // Trimmed; empty means the default manifest URL.
  virtual void set_manifest_url(const std::string& url) { (void)url; }
  virtual void set_user_token(const std::string& token) { (void)token; }
  virtual bool is_busy() const { return false; }
  // Ignored while a check runs. The base one answers at once that nothing
  // was checked, so what waits for a check's answer goes on.
  virtual void check() { emit_failed("updates are not checked in this build"); }
  // Stops a running check or download and waits for it up to the time-out.
  virtual void shutdown(int timeout_ms) { (void)timeout_ms; }

 protected:
  void emit_checked(const UpdateInfo& info) const {
    if (checked_) checked_(info);
  }
  void emit_failed(const std::string& error) const {
    if (failed_) failed_(error);
  }

 private:
  Checked checked_;
  Failed failed_;
};

namespace update {

inline constexpr const char* UPDATER_USER_AGENT = "Vantrel-KELM-Updater";
inline constexpr const char* HTTPS_REQUIRED_TEXT = "HTTPS is required by settings";
inline constexpr const char* INVALID_MANIFEST_TEXT = "Invalid manifest";
inline constexpr int MANIFEST_TIMEOUT_MS = 5000;
inline constexpr int PACKAGE_STEP_TIMEOUT_MS = 30000;
inline constexpr qint64 DOWNLOAD_CHUNK_BYTES = 262144;
inline constexpr qint64 DIGEST_CHUNK_BYTES = 1048576;
inline constexpr int OWNER_SHUTDOWN_MS = 6500;

// The first three dotted parts as numbers: each part's first run of digits,
// 0 when it has none or is missing.
std::array<long long, 3> _semver_tuple(std::string_view version);
// Letters, digits, ".", "-", "_" and "+", not dots alone: the version names
// files and folders, so it must not reach outside them.
bool is_plain_version_name(std::string_view version);
// Trimmed text begins with "https://", any case.
bool is_https_url(std::string_view url);
// Same scheme, host and port: where the user's token may go.
bool same_url_origin(std::string_view a, std::string_view b);
// "exe" when the URL ends with ".exe" (any case), else "zip".
std::string kind_for_package_url(std::string_view url);
// The info's kind trimmed and lower-cased, or the one its URL gives.
std::string package_kind(const UpdateInfo& info);

// A fetched manifest read into an info: texts trimmed, URLs resolved against
// the manifest URL, the version checked against the current one.
Result<UpdateInfo> read_update_manifest(const Json& manifest, const std::string& manifest_url,
                                        const std::string& current_version);

// updates/package-<version>.exe or .zip, and updates/stage/<version>.
QString package_file_path(const UpdateInfo& info);
QString stage_folder_path(const std::string& version);

// A GET under the manager's rules: HTTPS on every hop, both headers, the
// token only to `origin`'s scheme, host and port, each blocking step within
// the time-out. The body as it came.
Result<std::string> fetch_update_text(const std::string& url, const std::string& origin, const std::string& token,
                                      int step_timeout_ms);

// Lower-case hexadecimal SHA-256 of a file, read in 1 MiB pieces.
Result<std::string> file_sha256_hex(const QString& path);
// What one package may unpack to: a release is a few hundred MB of a few
// thousand files, while a crafted archive of a few KB claims gigabytes.
struct ExtractLimits {
  qint64 max_entries = 100000;
  qint64 max_bytes = qint64{2} << 30;
};
// Every archive entry written inside `stage` as a plain file or folder:
// drives, leading separators, "." and ".." parts are dropped. An archive
// whose directory and entries disagree (entries sharing their data too), or
// that holds more entries or bytes than the limits, is refused; the claimed
// sizes before anything is written, the bytes read while writing.
Result<bool> extract_zip_into(const QString& archive, const QString& stage, const ExtractLimits& limits = {});

}  // namespace update

// The real manager. Signals arrive on the thread the manager lives on
// (the GUI thread); the base callbacks fire there too, after the signal.
class SiteUpdateManager : public QObject, public UpdateManager {
  Q_OBJECT

 public:
  explicit SiteUpdateManager(QObject* parent = nullptr);
  ~SiteUpdateManager() override;

  void set_manifest_url(const std::string& url) override;
  void set_user_token(const std::string& token) override;
  bool is_busy() const override;
  void check() override;
  void download_and_stage(const UpdateInfo& info);
  // Cancels the worker (its request is aborted, a partial package removed,
  // nothing more emitted) and waits for it up to the time-out.
  void shutdown(int timeout_ms = 6000) override;

  struct WorkerLink;

 signals:
  void status(const QString& text);
  void progress(qint64 downloaded, qint64 total);
  void checked(const vantrel::UpdateInfo& info);
  void failed(const QString& error);
  void staged(const QString& stage_folder, const QString& version);

 private:
  void start_worker(const QString& mode, std::shared_ptr<const UpdateInfo> info);
  void release_worker();

  std::string manifest_url_;
  std::string token_;
  std::shared_ptr<WorkerLink> link_;
  QPointer<QThread> thread_;
};

}  // namespace vantrel
