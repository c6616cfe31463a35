/*
 * Fetches the update manifest, judges whether it offers something newer, and downloads, verifies
 * and stages the package on a worker thread. SiteUpdateManager gives the thread its own copy of
 * the job, and the worker answers through post_to_manager, which queues the signals onto the
 * manager's thread. Both sides share a WorkerLink, whose flag stops the worker and whose mutex
 * guards the pointer back to the manager. A download keeps a fixed order: version name check,
 * streaming to disk, digest comparison, emptied stage folder, then unpacking or copying. A
 * cancelled run emits no result.
 */
#include "update/update_manager.h"

#include <zip.h>

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <exception>
#include <mutex>
#include <utility>

#include "core/config.h"
#include "core/utf8_text.h"
#include "core/value_rules.h"
#include "update/update_runner.h"

namespace vantrel {

// Held by the manager, the job and the queued calls, so it lives as long as any of them needs it.
// The mutex covers the manager pointer; the flag is atomic because the transfer polls it without
// the lock.
struct SiteUpdateManager::WorkerLink {
  std::mutex mu;
  SiteUpdateManager* manager = nullptr;  // cleared when the manager goes
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

namespace update_manager_cpp {

using Link = std::shared_ptr<SiteUpdateManager::WorkerLink>;

// Runs `deliver` on the manager's thread unless the worker was cancelled or
// the manager is gone by then.
void post_to_manager(const Link& link, std::function<void(SiteUpdateManager&)> deliver) {
  std::lock_guard lock(link->mu);
  if (!link->manager || link->cancelled->load()) return;
  SiteUpdateManager* manager = link->manager;
  // The lock is still held while the call is queued. The manager's destructor needs the same lock
  // before it goes on, so the object cannot vanish in between. Calls still queued when it is
  // destroyed are dropped by Qt, so the plain pointer in the lambda is not used after that.
  QMetaObject::invokeMethod(
      manager,
      [link, manager, deliver = std::move(deliver)] {
        // Asked again, because a cancel can come while the call waits in the event queue.
        if (!link->cancelled->load()) deliver(*manager);
      },
      Qt::QueuedConnection);
}

// One transfer and its sinks. begin may be empty and runs once at most, before the first take;
// take must be set. Both see nothing of redirects or error answers, and a Failure from either
// aborts the transfer and becomes its result.
struct Fetch {
  std::string url;
  std::string origin;  // the site's URL: only there does the token go
  std::string token;
  int step_timeout_ms = update::MANIFEST_TIMEOUT_MS;
  std::shared_ptr<const std::atomic<bool>> cancel;
  // Called once the answer's headers are in: its Content-Length or 0.
  std::function<Result<bool>(qint64 total)> begin;
  std::function<Result<bool>(const QByteArray& chunk)> take;
};

// Counts the redirects, not the requests: hops 0 to 10 allow eleven requests, and an eleventh
// redirect fails.
constexpr int MAX_REDIRECTS = 10;

bool redirect_status(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// GET with redirects followed by hand, so every hop passes the HTTPS rule
// and the token stays on the site's origin.
Result<bool> fetch_streamed(const Fetch& fetch) {
  // Created here because a network access manager must be used in the thread it lives in.
  QNetworkAccessManager network;
  QUrl current(QString::fromStdString(trim(fetch.url)));
  for (int hop = 0; hop <= MAX_REDIRECTS; ++hop) {
    if (!update::is_https_url(current.toString().toStdString())) return Failure{update::HTTPS_REQUIRED_TEXT};
    if (fetch.cancel->load()) return Failure{"cancelled"};
    QNetworkRequest request(current);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Limits the time without any data moving, not the whole transfer, so a slow but steady
    // download goes on.
    request.setTransferTimeout(fetch.step_timeout_ms);
    request.setRawHeader("User-Agent", update::UPDATER_USER_AGENT);
    // Decided anew for every hop on a fresh request, so a redirect from the site to a storage host
    // on another origin goes out without the token.
    if (!fetch.token.empty() && update::same_url_origin(current.toString().toStdString(), fetch.origin)) {
      request.setRawHeader("X-User-Token", QByteArray::fromStdString(fetch.token));
    }
    QNetworkReply* reply = network.get(request);
    // Bounds what is held in memory when the disk is slower than the network. In return the body
    // has to be read, or the reply stalls before it finishes; that is why drain also empties
    // bodies it does not want.
    reply->setReadBufferSize(update::DOWNLOAD_CHUNK_BYTES);
    QEventLoop loop;
    bool cancelled = false;
    bool began = false;
    std::string sink_error;
    const auto status_code = [reply] {
      return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    const auto drain = [&] {
      const int status = status_code();
      if (status < 200 || status >= 300) {
        reply->readAll();  // an error page or a redirect's body is not the package
        return;
      }
      if (!sink_error.empty()) return;
      if (!began) {
        began = true;
        const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        const Result<bool> started = fetch.begin ? fetch.begin(length > 0 ? length : 0) : Result<bool>::success(true);
        if (!started) {
          sink_error = started.error;
          reply->abort();
          return;
        }
      }
      while (reply->bytesAvailable() > 0) {
        const Result<bool> taken = fetch.take(reply->read(update::DOWNLOAD_CHUNK_BYTES));
        if (!taken) {
          sink_error = taken.error;
          reply->abort();
          return;
        }
      }
    };
    // The loop is the context object, so the connection ends with this hop. drain refers to local
    // variables, while the reply itself lives on until deleteLater takes effect.
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer cancel_poll;
    // The flag sends no signal, so the loop looks at it every 25 ms. abort() makes the reply
    // finish, and that ends the loop.
    QObject::connect(&cancel_poll, &QTimer::timeout, &loop, [&] {
      if (cancelled || !fetch.cancel->load()) return;
      cancelled = true;
      reply->abort();
    });
    cancel_poll.start(25);
    // A reply that has already finished sends no second signal, and exec() would wait without end.
    if (!reply->isFinished()) loop.exec();
    cancel_poll.stop();
    if (!reply->isFinished()) {
      // The loop was ended from outside: the answer is not complete.
      cancelled = true;
      reply->abort();
    }
    // Takes what is still buffered at the end. It also lets begin run for a successful answer with
    // an empty body, for which readyRead need not come.
    if (!cancelled && sink_error.empty() && reply->error() == QNetworkReply::NoError) drain();
    const int status = status_code();
    const QString location = QString::fromUtf8(reply->rawHeader("Location")).trimmed();
    const QNetworkReply::NetworkError error = reply->error();
    const QString error_text = reply->errorString();
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString().trimmed();
    reply->deleteLater();
    // The order matters: a cancel and a sink error both abort the reply, which leaves a network
    // error of its own. Asking for them first reports the true cause.
    if (cancelled) return Failure{"cancelled"};
    if (!sink_error.empty()) return Failure{sink_error};
    if (redirect_status(status) && !location.isEmpty()) {
      // Location may be relative: /files/p.zip is taken against the current address. The result
      // goes through the HTTPS test at the top of the loop.
      current = current.resolved(QUrl(location));
      continue;
    }
    // Status 0 means no HTTP answer came at all; then the network error below gives the text.
    if (status != 0 && (status < 200 || status >= 300)) {
      return Failure{"HTTP Error " + std::to_string(status) + ": " + reason.toStdString()};
    }
    // Aborts by cancel or sink were answered above, so the one left here is the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError) return Failure{"timed out"};
    if (error != QNetworkReply::NoError) return Failure{error_text.toStdString()};
    if (!began && fetch.begin) {
      const Result<bool> started = fetch.begin(0);
      if (!started) return started;
    }
    return Result<bool>::success(true);
  }
  return Failure{"too many redirects"};
}

Result<std::string> fetch_text(const std::string& url, const std::string& origin, const std::string& token,
                               int step_timeout_ms, std::shared_ptr<const std::atomic<bool>> cancel) {
  std::string body;
  Fetch fetch;
  fetch.url = url;
  fetch.origin = origin;
  fetch.token = token;
  fetch.step_timeout_ms = step_timeout_ms;
  fetch.cancel = std::move(cancel);
  // Capturing body by reference works because fetch_streamed returns after its last call to take.
  fetch.take = [&body](const QByteArray& chunk) -> Result<bool> {
    body.append(chunk.constData(), static_cast<std::size_t>(chunk.size()));
    return Result<bool>::success(true);
  };
  const Result<bool> fetched = fetch_streamed(fetch);
  if (!fetched) return Failure{fetched.error};
  return Result<std::string>::success(std::move(body));
}

// Copied into the thread, so a manifest URL or token set later affects the next worker and not
// this one. info stays null for a check.
struct WorkerJob {
  QString mode;
  std::shared_ptr<const UpdateInfo> info;
  std::string manifest_url;
  std::string token;
  Link link;
  std::shared_ptr<const std::atomic<bool>> cancel() const { return link->cancelled; }
};

void post_status(const Link& link, const char* text) {
  post_to_manager(link, [text = QString::fromLatin1(text)](SiteUpdateManager& m) { emit m.status(text); });
}

Result<Json> fetch_manifest(const WorkerJob& job) {
  const Result<std::string> fetched = fetch_text(job.manifest_url, job.manifest_url, job.token,
                                                 update::MANIFEST_TIMEOUT_MS, job.cancel());
  if (!fetched) return Failure{fetched.error};
  const std::string& body = fetched.data;
  try {
    Json manifest = parse_json_or_throw(utf8_drop_invalid(body));
    if (!manifest.is_object()) return Failure{update::INVALID_MANIFEST_TEXT};
    return Result<Json>::success(std::move(manifest));
  } catch (const std::exception& e) {
    return Failure{e.what()};
  }
}

Result<UpdateInfo> run_check(const WorkerJob& job) {
  post_status(job.link, "Checking for updates...");
  const Result<Json> manifest = fetch_manifest(job);
  if (!manifest) return Failure{manifest.error};
  return update::read_update_manifest(manifest.data, job.manifest_url, config::get_current_version());
}

Result<bool> copy_as_update_exe(const QString& package, const QString& stage) {
  const QString target = QDir(stage).filePath(QStringLiteral("update.exe"));
  // The fixed name is what the installing step looks for, whatever the package was called.
  // QFile::copy does not overwrite, so it relies on the stage having just been emptied. Carrying
  // over the file times is a best effort.
  if (QFile::copy(package, target)) {
    const QFileInfo source(package);
    QFile copied(target);
    if (copied.open(QIODevice::ReadWrite)) {
      copied.setFileTime(source.lastModified(), QFileDevice::FileModificationTime);
      copied.setFileTime(source.lastRead(), QFileDevice::FileAccessTime);
    }
    return Result<bool>::success(true);
  }
  // When copying fails the package itself is moved into the stage, and its old path is then empty.
  if (QFile::rename(package, target)) return Result<bool>::success(true);
  return Failure{"could not stage the package as " + target.toStdString()};
}

// Notes how far a download came, for a cancel to undo. During the transfer the partial package
// goes; during verification nothing does, as package_done is set and staging is not; later the
// stage goes and the complete package stays. A check leaves both flags false and the path empty,
// so no file is removed.
struct DownloadCleanup {
  QString package;
  QString stage;
  bool package_done = false;
  bool staging = false;
  void on_cancel() const {
    if (!package_done) QFile::remove(package);
    if (staging) QDir(stage).removeRecursively();
  }
};

Result<std::pair<QString, QString>> run_download(const WorkerJob& job, DownloadCleanup& cleanup) {
  if (!job.info) return Failure{"Missing update info"};
  const UpdateInfo& info = *job.info;
  if (trim(info.package_url).empty()) return Failure{"No package URL"};
  // The version names the package file and the stage folder.
  if (!update::is_plain_version_name(info.latest_version)) return Failure{update::INVALID_MANIFEST_TEXT};
  const std::string kind = update::package_kind(info);
  post_status(job.link, "Downloading update...");
  if (!QDir().mkpath(update::updates_dir())) {
    return Failure{"could not create " + update::updates_dir().toStdString()};
  }
  const QString package_path = update::package_file_path(info);
  cleanup.package = package_path;
  QFile package(package_path);
  qint64 total = 0;
  qint64 done = 0;
  Fetch fetch;
  fetch.url = info.package_url;
  fetch.origin = job.manifest_url;
  fetch.token = job.token;
  fetch.step_timeout_ms = update::PACKAGE_STEP_TIMEOUT_MS;
  fetch.cancel = job.cancel();
  // The file is opened once a successful answer is in, so an HTTP error does not wipe a package
  // left from an earlier download. A total of 0 means the length is not known.
  fetch.begin = [&](qint64 length) -> Result<bool> {
    total = length;
    if (!package.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return Failure{"could not write " + package_path.toStdString() + ": " + package.errorString().toStdString()};
    }
    return Result<bool>::success(true);
  };
  fetch.take = [&](const QByteArray& chunk) -> Result<bool> {
    if (package.write(chunk) != chunk.size()) {
      return Failure{"could not write " + package_path.toStdString() + ": " + package.errorString().toStdString()};
    }
    done += chunk.size();
    post_to_manager(job.link, [done, total](SiteUpdateManager& m) { emit m.progress(done, total); });
    return Result<bool>::success(true);
  };
  const Result<bool> fetched = fetch_streamed(fetch);
  package.close();
  if (!fetched) return Failure{fetched.error};
  cleanup.package_done = true;

  post_status(job.link, "Verifying package...");
  // Reads back what is on disk. The file had to be closed first, or its buffered end would be
  // missing from the digest.
  const Result<std::string> digest = update::file_sha256_hex(package_path);
  if (!digest) return Failure{digest.error};
  const std::string expected = to_lower(trim(info.sha256));
  // Both sides are lower-case hex here, and an empty expected digest counts as a mismatch instead
  // of skipping the check.
  if (expected.empty() || digest.data != expected) return Failure{"SHA256 mismatch"};
  if (job.cancel()->load()) return Failure{"cancelled"};

  const QString stage = update::stage_folder_path(info.latest_version);
  cleanup.stage = stage;
  // Set before the folder is touched, so a cancel from here on clears it. Emptying it first keeps
  // files of an earlier attempt out of this bundle. The version check above matters doubly here,
  // because the version names the folder that is deleted.
  cleanup.staging = true;
  QDir(stage).removeRecursively();
  if (!QDir().mkpath(stage)) return Failure{"could not create " + stage.toStdString()};
  if (kind == "zip") {
    post_status(job.link, "Extracting...");
    const Result<bool> extracted = update::extract_zip_into(package_path, stage);
    if (!extracted) {
      // A refused package leaves no part of itself to be applied.
      QDir(stage).removeRecursively();
      return Failure{"The update package cannot be unpacked: " + extracted.error};
    }
  } else {
    post_status(job.link, "Staging...");
    const Result<bool> copied = copy_as_update_exe(package_path, stage);
    if (!copied) return Failure{copied.error};
  }
  return Result<std::pair<QString, QString>>::success(std::make_pair(stage, QString::fromStdString(info.latest_version)));
}

// kind tells which fields hold something: error for failed, info for checked, stage and version
// for staged.
struct WorkerOutcome {
  enum class Kind { failed, checked, staged } kind = Kind::failed;
  std::string error;
  UpdateInfo info;
  QString stage;
  QString version;
};

// The worker's whole run; a cancelled run answers nothing.
std::optional<WorkerOutcome> run_worker(const WorkerJob& job) {
  WorkerOutcome outcome;
  DownloadCleanup cleanup;
  Result<bool> ran = capture("UpdateThread", [&]() -> Result<bool> {
    if (job.mode == QLatin1String("check")) {
      Result<UpdateInfo> info = run_check(job);
      if (!info) return Failure{info.error};
      outcome.kind = WorkerOutcome::Kind::checked;
      outcome.info = std::move(info.data);
      return Result<bool>::success(true);
    }
    if (job.mode == QLatin1String("download")) {
      Result<std::pair<QString, QString>> staged = run_download(job, cleanup);
      if (!staged) return Failure{staged.error};
      outcome.kind = WorkerOutcome::Kind::staged;
      outcome.stage = staged.data.first;
      outcome.version = staged.data.second;
      return Result<bool>::success(true);
    }
    return Failure{"Invalid update mode"};
  });
  // Asked after the run whatever its result, so a download that completed just before the cancel
  // is dropped too and its stage removed.
  if (job.cancel()->load()) {
    cleanup.on_cancel();
    return std::nullopt;
  }
  if (!ran) {
    outcome.kind = WorkerOutcome::Kind::failed;
    outcome.error = ran.error;
  }
  return outcome;
}

}  // namespace update_manager_cpp

namespace update {

// Takes the first run of digits from each of the first three dotted pieces: v1.12.0-rc2 gives 1,
// 12, 0. Missing pieces and pieces without digits stay 0, so 1.2 equals 1.2.0 and a suffix such as
// -rc2 does not count in a comparison.
std::array<long long, 3> _semver_tuple(std::string_view version) {
  std::array<long long, 3> parts{0, 0, 0};
  const QStringList pieces = QString::fromUtf8(version.data(), static_cast<qsizetype>(version.size())).split('.');
  for (int i = 0; i < 3 && i < pieces.size(); ++i) {
    const QString piece = pieces[i].trimmed();
    qsizetype start = 0;
    while (start < piece.size() && !(piece[start] >= '0' && piece[start] <= '9')) ++start;
    qsizetype end = start;
    while (end < piece.size() && piece[end] >= '0' && piece[end] <= '9') ++end;
    if (end == start) continue;
    // Digits past what a number holds saturate rather than wrap.
    long long value = 0;
    for (qsizetype k = start; k < end; ++k) {
      const int digit = piece[k].unicode() - '0';
      // The division tests for overflow before multiplying. With value 922337203685477580 a digit
      // 7 still fits and gives exactly the maximum, while a digit 8 is over the limit and
      // saturates. Once at the maximum, value stays there for all further digits.
      value = value > (std::numeric_limits<long long>::max() - digit) / 10 ? std::numeric_limits<long long>::max()
                                                                           : value * 10 + digit;
    }
    parts[static_cast<std::size_t>(i)] = value;
  }
  return parts;
}

// The version becomes a file name, a folder name and script text, so separators, spaces and quotes
// are out. A name made of dots alone is refused because "." and ".." mean folders; 1.2.0+b3
// passes.
bool is_plain_version_name(std::string_view version) {
  if (version.empty()) return false;
  bool only_dots = true;
  for (const char c : version) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                    c == '-' || c == '_' || c == '+';
    if (!ok) return false;
    only_dots = only_dots && c == '.';
  }
  return !only_dots;
}

bool is_https_url(std::string_view url) {
  return to_lower(trim(url)).rfind("https://", 0) == 0;
}

bool same_url_origin(std::string_view a, std::string_view b) {
  const QUrl left(QString::fromStdString(trim(a)));
  const QUrl right(QString::fromStdString(trim(b)));
  if (!left.isValid() || !right.isValid() || left.host().isEmpty()) return false;
  // A port left out equals an explicit default one, such as 443 for https. Taking the default from
  // the left side is enough, as differing schemes already make the result false.
  const int default_port = left.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 ? 443 : 80;
  return left.scheme().compare(right.scheme(), Qt::CaseInsensitive) == 0 &&
         left.host().compare(right.host(), Qt::CaseInsensitive) == 0 &&
         left.port(default_port) == right.port(default_port);
}

std::string kind_for_package_url(std::string_view url) {
  const std::string lower = to_lower(trim(url));
  // Just the last four characters count, so anything after .exe gives zip. The length test keeps
  // size() - 4 from wrapping for short text.
  return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0 ? "exe" : "zip";
}

std::string package_kind(const UpdateInfo& info) {
  const std::string kind = to_lower(trim(info.kind));
  return kind.empty() ? kind_for_package_url(info.package_url) : kind;
}

namespace update_manager_read {

std::string manifest_text(const Json& manifest, const char* key) {
  return trim(to_text(json_member(manifest, key)));
}

std::string resolved_url(const std::string& base, const std::string& reference) {
  // An empty reference would resolve to the base, and a manifest without a package link would then
  // offer itself as the package.
  if (reference.empty()) return {};
  return QUrl(QString::fromStdString(base)).resolved(QUrl(QString::fromStdString(reference))).toString().toStdString();
}

}  // namespace update_manager_read

using update_manager_read::manifest_text;
using update_manager_read::resolved_url;

Result<UpdateInfo> read_update_manifest(const Json& manifest, const std::string& manifest_url,
                                        const std::string& current_version) {
  if (!manifest.is_object()) return Failure{INVALID_MANIFEST_TEXT};
  UpdateInfo info;
  const std::string version = manifest_text(manifest, "version");
  info.package_url = resolved_url(manifest_url, manifest_text(manifest, "url"));
  info.sha256 = to_lower(manifest_text(manifest, "sha256"));
  info.notes = manifest_text(manifest, "notes");
  info.kind = to_lower(manifest_text(manifest, "kind"));
  if (info.kind.empty()) info.kind = kind_for_package_url(info.package_url);
  info.update_time = manifest_text(manifest, "update_time");
  info.debug_count = to_whole_int(json_member(manifest, "debug_count")).value_or(0);
  info.history_url = resolved_url(manifest_url, manifest_text(manifest, "history_url"));
  // A digest is demanded even when there is nothing newer. A version may be missing, but one that
  // is present must be usable as a name.
  if (info.sha256.empty() || (!version.empty() && !is_plain_version_name(version))) {
    return Failure{INVALID_MANIFEST_TEXT};
  }
  info.current_version = current_version;
  info.latest_version = version.empty() ? current_version : version;
  // The arrays compare number by number, so 1.10.0 is newer than 1.9.3, which a text comparison
  // would get wrong. An equal or older version is not offered, nor is one without a package link.
  info.available = !version.empty() && !info.package_url.empty() &&
                   _semver_tuple(version) > _semver_tuple(current_version);
  return Result<UpdateInfo>::success(std::move(info));
}

QString package_file_path(const UpdateInfo& info) {
  const QString name = QStringLiteral("package-") + QString::fromStdString(info.latest_version) +
                       (package_kind(info) == "exe" ? QStringLiteral(".exe") : QStringLiteral(".zip"));
  return QDir(updates_dir()).filePath(name);
}

QString stage_folder_path(const std::string& version) {
  return QDir(updates_dir()).filePath(QStringLiteral("stage/") + QString::fromStdString(version));
}

Result<std::string> fetch_update_text(const std::string& url, const std::string& origin, const std::string& token,
                                      int step_timeout_ms) {
  // This flag has no other holder and stays false, so the call cannot be cancelled; it blocks its
  // caller until the answer, an error or the timeout.
  return update_manager_cpp::fetch_text(url, origin, trim(token), step_timeout_ms,
                                        std::make_shared<const std::atomic<bool>>(false));
}

Result<std::string> file_sha256_hex(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return Failure{"could not read " + path.toStdString() + ": " + file.errorString().toStdString()};
  }
  QCryptographicHash hash(QCryptographicHash::Sha256);
  while (!file.atEnd()) {
    const QByteArray piece = file.read(DIGEST_CHUNK_BYTES);
    // An empty piece can be the end or a failed read. Without this test a read error could keep
    // the loop going, since atEnd() need not turn true.
    if (piece.isEmpty() && file.error() != QFileDevice::NoError) {
      return Failure{"could not read " + path.toStdString() + ": " + file.errorString().toStdString()};
    }
    hash.addData(piece);
  }
  return Result<std::string>::success(hash.result().toHex().toStdString());
}

namespace update_manager_zip {

// The entry's name as a path inside the stage, "" when nothing is left.
QString contained_entry_path(const QString& name) {
  // Parts that could lead out are dropped, not resolved: ../../a.txt becomes a.txt, and C:\x\..\y
  // becomes x/y. Backslashes count as separators so that names written on Windows split the same
  // way.
  QStringList kept;
  const QStringList parts = QString(name).replace(QLatin1Char('\\'), QLatin1Char('/')).split(QLatin1Char('/'));
  for (qsizetype i = 0; i < parts.size(); ++i) {
    QString part = parts[i];
    // A drive ("C:") at the start names no folder of the stage.
    if (kept.isEmpty() && i == 0 && part.size() >= 2 && part[1] == QLatin1Char(':') && part[0].isLetter()) {
      part = part.mid(2);
    }
    if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) continue;
    kept << part;
  }
  return kept.join(QLatin1Char('/'));
}

struct ZipArchive {
  zip_t* handle = nullptr;
  // zip_discard closes the archive without writing changes back.
  ~ZipArchive() {
    if (handle) zip_discard(handle);
  }
};

struct ZipEntryFile {
  zip_file_t* handle = nullptr;
  ~ZipEntryFile() {
    if (handle) zip_fclose(handle);
  }
};

}  // namespace update_manager_zip

Result<bool> extract_zip_into(const QString& archive, const QString& stage, const ExtractLimits& limits) {
  using namespace update_manager_zip;
  // Works in two passes: the first adds up the claimed sizes before anything is written, the
  // second unpacks and counts the real bytes. A Failure in the second pass leaves the files
  // written so far, and the caller has to clear the stage.
  int code = 0;
  ZipArchive zip{zip_open(QFile::encodeName(archive).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code)};
  if (!zip.handle) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return Failure{"could not open the archive: " + text};
  }
  const QDir root(stage);
  const zip_int64_t count = zip_get_num_entries(zip.handle, 0);
  if (count < 0 || count > limits.max_entries) {
    return Failure{"the package holds more than " + std::to_string(limits.max_entries) + " entries"};
  }
  const std::string too_large =
      "the package unpacks to more than " + std::to_string(limits.max_bytes / (1024 * 1024)) + " MiB";
  qint64 claimed = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(zip.handle, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      return Failure{std::string("archive error: ") + zip_strerror(zip.handle)};
    }
    if (!(stat.valid & ZIP_STAT_SIZE)) continue;
    // claimed stays at or below the limit, so the subtraction cannot go negative and the sum
    // cannot overflow. With a limit of 100 and 70 claimed, a size of 40 exceeds the remaining 30.
    if (stat.size > static_cast<zip_uint64_t>(limits.max_bytes - claimed)) return Failure{too_large};
    claimed += static_cast<qint64>(stat.size);
  }
  qint64 written = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* raw = zip_get_name(zip.handle, static_cast<zip_uint64_t>(i), 0);
    if (!raw) return Failure{std::string("archive error: ") + zip_strerror(zip.handle)};
    const QString name = QString::fromUtf8(raw);
    const QString inside = contained_entry_path(name);
    if (inside.isEmpty()) continue;
    const QString target = root.filePath(inside);
    // Folders are told by the end of the raw name, since the contained path has lost its last
    // slash.
    if (name.endsWith(QLatin1Char('/')) || name.endsWith(QLatin1Char('\\'))) {
      if (!QDir().mkpath(target)) return Failure{"could not create " + target.toStdString()};
      continue;
    }
    // An archive need not list a folder before the files in it.
    if (!QDir().mkpath(QFileInfo(target).absolutePath())) {
      return Failure{"could not create " + QFileInfo(target).absolutePath().toStdString()};
    }
    ZipEntryFile entry{zip_fopen_index(zip.handle, static_cast<zip_uint64_t>(i), 0)};
    if (!entry.handle) return Failure{std::string("archive error: ") + zip_strerror(zip.handle)};
    // Whatever the entry claims to be (a link too), it lands as a plain file.
    QFile out(target);
    // Two entries can lead to the same path, such as a.txt and ./a.txt; the later one replaces the
    // earlier.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
      return Failure{"could not write " + target.toStdString() + ": " + out.errorString().toStdString()};
    }
    QByteArray buffer(static_cast<qsizetype>(DOWNLOAD_CHUNK_BYTES), Qt::Uninitialized);
    for (;;) {
      const zip_int64_t read = zip_fread(entry.handle, buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
      if (read < 0) return Failure{std::string("archive error: ") + zip_file_strerror(entry.handle)};
      if (read == 0) break;
      written += read;
      // The sizes in the headers are claims, so the real count is tested too, and before the
      // write.
      if (written > limits.max_bytes) return Failure{too_large};
      if (out.write(buffer.constData(), read) != read) {
        return Failure{"could not write " + target.toStdString() + ": " + out.errorString().toStdString()};
      }
    }
    // An executable packed on a Unix system stays one; other mode bits are not taken.
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The upper 16 bits hold the Unix mode. 0755 has execute bits within 0111 and marks the file
    // executable, 0644 has none and leaves it alone.
    if (zip_file_get_external_attributes(zip.handle, static_cast<zip_uint64_t>(i), 0, &system, &attributes) == 0 &&
        system == ZIP_OPSYS_UNIX && ((attributes >> 16) & 0111) != 0) {
      out.setPermissions(out.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    }
  }
  return Result<bool>::success(true);
}

}  // namespace update

SiteUpdateManager::SiteUpdateManager(QObject* parent) : QObject(parent) {}

SiteUpdateManager::~SiteUpdateManager() {
  if (link_) {
    // The flag goes first so the worker stops soon; the lock then waits for a call being queued at
    // this moment. The destructor does not wait for the thread, which keeps its own job and link
    // and goes on without the manager.
    link_->cancelled->store(true);
    std::lock_guard lock(link_->mu);
    link_->manager = nullptr;
  }
  if (thread_) thread_->requestInterruption();
}

void SiteUpdateManager::set_manifest_url(const std::string& url) {
  manifest_url_ = trim(url);
}

void SiteUpdateManager::set_user_token(const std::string& token) {
  token_ = trim(token);
}

bool SiteUpdateManager::is_busy() const {
  return link_ != nullptr;
}

void SiteUpdateManager::check() {
  start_worker(QStringLiteral("check"), nullptr);
}

void SiteUpdateManager::download_and_stage(const UpdateInfo& info) {
  start_worker(QStringLiteral("download"), std::make_shared<const UpdateInfo>(info));
}

void SiteUpdateManager::start_worker(const QString& mode, std::shared_ptr<const UpdateInfo> info) {
  // A call while a worker is active is dropped without a signal; is_busy() tells beforehand.
  if (link_) return;
  auto link = std::make_shared<WorkerLink>();
  link->manager = this;
  update_manager_cpp::WorkerJob job;
  job.mode = mode;
  job.info = std::move(info);
  job.manifest_url = manifest_url_.empty() ? trim(config::get_update_manifest_url()) : manifest_url_;
  job.token = token_;
  job.link = link;
  link_ = link;
  QThread* thread = QThread::create([job] {
    std::optional<update_manager_cpp::WorkerOutcome> outcome = update_manager_cpp::run_worker(job);
    if (!outcome) return;
    update_manager_cpp::post_to_manager(job.link, [link = job.link, outcome = std::move(*outcome)](
                                                      SiteUpdateManager& manager) {
      // After shutdown() and a new start, an answer of the earlier worker must not release or
      // speak for the current one.
      if (manager.link_ != link) return;
      // Idle again before the answer, so its receivers may start the next one.
      manager.release_worker();
      using Kind = update_manager_cpp::WorkerOutcome::Kind;
      switch (outcome.kind) {
        case Kind::checked:
          emit manager.checked(outcome.info);
          manager.emit_checked(outcome.info);
          break;
        case Kind::staged:
          emit manager.staged(outcome.stage, outcome.version);
          break;
        case Kind::failed:
          emit manager.failed(QString::fromStdString(outcome.error));
          manager.emit_failed(outcome.error);
          break;
      }
    });
  });
  thread->setObjectName(QStringLiteral("UpdateThread-") + mode);
  // The thread has no parent, so it deletes itself once it has finished, even if the manager is
  // gone by then.
  connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  thread_ = thread;
  thread->start();
}

void SiteUpdateManager::release_worker() {
  // Drops just the manager's share of the link; a worker still running keeps it through its job.
  link_.reset();
  thread_.clear();
}

void SiteUpdateManager::shutdown(int timeout_ms) {
  if (!link_) return;
  // Set before waiting, or the worker would run on through the timeout. A negative timeout counts
  // as 0. When the wait runs out the manager is idle all the same, and the set flag keeps the late
  // worker from delivering anything.
  link_->cancelled->store(true);
  if (thread_) {
    // No quit(): it would end the worker's local event loop mid-request.
    thread_->requestInterruption();
    thread_->wait(QDeadlineTimer(std::max(0, timeout_ms)));
  }
  release_worker();
}

}  // namespace vantrel
