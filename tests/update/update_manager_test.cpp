// The update manager against a loopback HTTPS site whose certificate the
// test trusts: manifest reading, the HTTPS rule on every hop, the token's
// origin, download, digest, staging and a cancelling shutdown.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTemporaryDir>

#include <zlib.h>

#include <optional>
#include <tuple>
#include <vector>

#include "core/config.h"
#include "core/user_archives.h"
#include "support/loopback_http_server.h"
#include "update/update_manager.h"
#include "update/update_runner.h"

#include <zip.h>

namespace vantrel {
namespace update_manager_test {

using test::LoopbackHttpServer;
using test::LoopbackReply;

// The servers' own certificates join the process's trust for one test.
class TrustedLoopback {
 public:
  TrustedLoopback() : saved_(QSslConfiguration::defaultConfiguration()) {}
  ~TrustedLoopback() { QSslConfiguration::setDefaultConfiguration(saved_); }
  void trust(const LoopbackHttpServer& server) {
    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.addCaCertificates(QSslCertificate::fromData(QByteArray::fromStdString(server.certificate_pem())));
    QSslConfiguration::setDefaultConfiguration(conf);
  }

 private:
  QSslConfiguration saved_;
};

std::string hex_sha256(const std::string& bytes) {
  return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex().toStdString();
}

std::string zip_bytes(const std::vector<ArchiveMember>& members) {
  QTemporaryDir dir;
  const QString path = dir.filePath("p.zip");
  _atomic_zip_write(path, members);
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

// A package of one deflated stream of `stream_mib` MiB of zeros that
// `entries` directory entries all point at: a few KB on the wire, gigabytes
// unpacked. Entries named `same_name` repeat the one local name, so the
// directory agrees with what it points at and only the sizes give it away.
std::string overlapping_zip(int stream_mib, int entries, bool same_name) {
  const std::string zeros(static_cast<std::size_t>(stream_mib) << 20, '\0');
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  std::string packed(deflateBound(&z, static_cast<uLong>(zeros.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(zeros.data()));
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = reinterpret_cast<Bytef*>(packed.data());
  z.avail_out = static_cast<uInt>(packed.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  packed.resize(z.total_out);
  deflateEnd(&z);
  const auto crc = static_cast<quint32>(crc32(0, reinterpret_cast<const Bytef*>(zeros.data()),
                                              static_cast<uInt>(zeros.size())));
  std::string out;
  const auto u16 = [&](quint32 v) { out += static_cast<char>(v & 0xff), out += static_cast<char>((v >> 8) & 0xff); };
  const auto u32 = [&](quint32 v) { u16(v & 0xffff), u16(v >> 16); };
  const auto sizes = [&] { u32(crc), u32(static_cast<quint32>(packed.size())), u32(static_cast<quint32>(zeros.size())); };
  u32(0x04034b50), u16(20), u16(0), u16(8), u16(0), u16(0x21), sizes(), u16(1), u16(0);
  out += 'a';
  out += packed;
  const auto directory_at = static_cast<quint32>(out.size());
  for (int i = 0; i < entries; ++i) {
    const std::string name = same_name ? std::string("a") : "f" + std::to_string(i);
    u32(0x02014b50), u16(20), u16(20), u16(0), u16(8), u16(0), u16(0x21), sizes();
    u16(static_cast<quint32>(name.size())), u16(0), u16(0), u16(0), u16(0), u32(0), u32(0);
    out += name;
  }
  const auto directory_size = static_cast<quint32>(out.size()) - directory_at;
  u32(0x06054b50), u16(0), u16(0), u16(static_cast<quint32>(entries)), u16(static_cast<quint32>(entries));
  u32(directory_size), u32(directory_at), u16(0);
  return out;
}

QByteArray read_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Every signal the manager gave, in order.
struct Seen {
  std::vector<std::string> statuses;
  std::vector<std::pair<qint64, qint64>> progress;
  std::optional<UpdateInfo> checked;
  std::optional<std::string> failed;
  std::optional<std::pair<QString, QString>> staged;
  int answers() const { return (checked ? 1 : 0) + (failed ? 1 : 0) + (staged ? 1 : 0); }
};

class UpdateManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(site.listening());
    trust.trust(site);
    QDir(update::updates_dir()).removeRecursively();
    write_installed("0.1.0");
    manager = std::make_unique<SiteUpdateManager>();
    manager->set_manifest_url(site.url("/updates/latest.json"));
    QObject::connect(manager.get(), &SiteUpdateManager::status,
                     [this](const QString& text) { seen.statuses.push_back(text.toStdString()); });
    QObject::connect(manager.get(), &SiteUpdateManager::progress,
                     [this](qint64 done, qint64 total) { seen.progress.emplace_back(done, total); });
    QObject::connect(manager.get(), &SiteUpdateManager::checked, [this](const UpdateInfo& info) { seen.checked = info; });
    QObject::connect(manager.get(), &SiteUpdateManager::failed,
                     [this](const QString& error) { seen.failed = error.toStdString(); });
    QObject::connect(manager.get(), &SiteUpdateManager::staged, [this](const QString& stage, const QString& version) {
      seen.staged = std::make_pair(stage, version);
    });
  }
  void TearDown() override {
    manager.reset();
    QFile::remove(config::installed_version_file());
    QDir(update::updates_dir()).removeRecursively();
  }
  static void write_installed(const char* version) {
    QDir().mkpath(QFileInfo(config::installed_version_file()).absolutePath());
    QFile marker(config::installed_version_file());
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly | QIODevice::Truncate));
    marker.write(version);
  }
  void serve_manifest(const std::string& json) { site.set_reply("/updates/latest.json", {200, json}); }
  bool wait_answer(int timeout_ms = 20000) {
    return QTest::qWaitFor([&] { return seen.answers() > 0; }, timeout_ms);
  }
  UpdateInfo check_ok(const std::string& json) {
    seen = {};
    serve_manifest(json);
    manager->check();
    EXPECT_TRUE(wait_answer());
    EXPECT_FALSE(seen.failed) << *seen.failed;
    return seen.checked.value_or(UpdateInfo{});
  }
  std::string check_error(const std::string& json) {
    seen = {};
    serve_manifest(json);
    manager->check();
    EXPECT_TRUE(wait_answer());
    return seen.failed.value_or("(no failure)");
  }
  UpdateInfo package_info(const std::string& path, const std::string& bytes, const std::string& kind = "") {
    UpdateInfo info;
    info.latest_version = "0.3.9";
    info.package_url = site.url(path);
    info.sha256 = hex_sha256(bytes);
    info.kind = kind;
    return info;
  }
  bool download(const UpdateInfo& info) {
    seen = {};
    manager->download_and_stage(info);
    return wait_answer();
  }

  TrustedLoopback trust;
  LoopbackHttpServer site{LoopbackHttpServer::Options{true, 0}};
  std::unique_ptr<SiteUpdateManager> manager;
  Seen seen;
};

TEST(UpdateVersionRules, TriplesAndPlainNames) {
  struct Case {
    const char* a;
    const char* b;
    int order;  // sign of a - b
  };
  for (const Case& c : {Case{"1.2.3", "1.2.3.9", 0}, Case{"1.2", "1.2.0", 0}, Case{"2.0.0-rc1", "2.0.0", 0},
                        Case{"1.10.0", "1.9.9", 1}, Case{"v1.2.x", "1.2.0", 0}, Case{"", "0.0.0", 0},
                        Case{"0.1.0", "0.3.9", -1}}) {
    const auto a = update::_semver_tuple(c.a);
    const auto b = update::_semver_tuple(c.b);
    EXPECT_EQ(a < b ? -1 : (a > b ? 1 : 0), c.order) << c.a << " vs " << c.b;
  }
  for (const char* ok : {"0.3.9", "1.0.0-rc1+build_7", "2"}) EXPECT_TRUE(update::is_plain_version_name(ok)) << ok;
  for (const char* bad : {"..", ".", "1/2", "1\\2", "a b", "1:2", "", "0.3.9\n"}) {
    EXPECT_FALSE(update::is_plain_version_name(bad)) << bad;
  }
}

TEST_F(UpdateManagerTest, ManifestIsReadTrimmedResolvedAndCompared) {
  const std::string sha = std::string(64, 'A');
  UpdateInfo info = check_ok(R"({"version":" 0.3.9 ","url":"pkg/app.zip","sha256":" )" + sha +
                             R"( ","notes":" Faster ","update_time":" 2026-01-02 ","debug_count":"7",
                                "history_url":"/updates/history.json","extra":1})");
  EXPECT_TRUE(info.available);
  EXPECT_EQ(info.current_version, "0.1.0");
  EXPECT_EQ(info.latest_version, "0.3.9");
  EXPECT_EQ(info.package_url, site.url("/updates/pkg/app.zip"));
  EXPECT_EQ(info.sha256, std::string(64, 'a'));
  EXPECT_EQ(info.notes, "Faster");
  EXPECT_EQ(info.kind, "zip");
  EXPECT_EQ(info.update_time, "2026-01-02");
  EXPECT_EQ(info.debug_count, 7);
  EXPECT_EQ(info.history_url, site.url("/updates/history.json"));
  EXPECT_EQ(seen.statuses, std::vector<std::string>{"Checking for updates..."});
  EXPECT_FALSE(manager->is_busy());

  // Both headers on the site's own requests.
  const auto requests = site.requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().header("User-Agent"), "Vantrel-KELM-Updater");
  EXPECT_FALSE(requests.back().has_header("X-User-Token"));  // no token set
  manager->set_user_token("  tok-123 ");
  check_ok(R"({"version":"0.3.9","url":"a.zip","sha256":"ab"})");
  EXPECT_EQ(site.requests().back().header("X-User-Token"), "tok-123");

  struct Case {
    const char* json;
    bool available;
    const char* kind;
    long long debug_count;
  };
  for (const Case& c : {
           Case{R"({"version":"0.1.0","url":"a.zip","sha256":"ab"})", false, "zip", 0},
           Case{R"({"version":"0.0.9","url":"a.zip","sha256":"ab"})", false, "zip", 0},
           Case{R"({"version":"0.3.9","url":"","sha256":"ab"})", false, "zip", 0},
           Case{R"({"version":"0.3.9","url":"https://cdn.example/APP.EXE","sha256":"ab","debug_count":3.9})", true,
                "exe", 3},
           Case{R"({"version":"0.3.9","url":"a.zip","kind":" MSI ","sha256":"ab","debug_count":"x"})", true, "msi",
                0},
           Case{R"({"version":0.4,"url":"a.zip","sha256":"ab"})", true, "zip", 0},
       }) {
    const UpdateInfo got = check_ok(c.json);
    EXPECT_EQ(got.available, c.available) << c.json;
    EXPECT_EQ(got.kind, c.kind) << c.json;
    EXPECT_EQ(got.debug_count, c.debug_count) << c.json;
  }
  EXPECT_EQ(check_ok(R"({"url":"a.zip","sha256":"ab"})").latest_version, "0.1.0");

  for (const char* bad : {R"({"version":"0.3.9","url":"a.zip"})", R"({"version":"0.3.9","url":"a.zip","sha256":" "})",
                          R"({"version":"..","url":"a.zip","sha256":"ab"})", R"({"version":"1/2","url":"a","sha256":"ab"})",
                          R"({"version":"a b","url":"a","sha256":"ab"})", R"({"version":"1:2","url":"a","sha256":"ab"})",
                          R"([1,2])"}) {
    EXPECT_EQ(check_error(bad), "Invalid manifest") << bad;
  }
  EXPECT_FALSE(check_error("{not json").empty());
  site.set_reply("/updates/latest.json", {500, "down"});
  seen = {};
  manager->check();
  ASSERT_TRUE(wait_answer());
  EXPECT_EQ(seen.failed.value_or(""), "HTTP Error 500: Internal Server Error");
}

TEST_F(UpdateManagerTest, EveryHopMustBeHttps) {
  LoopbackHttpServer plain;
  plain.set_reply("/updates/latest.json", {200, R"({"version":"9.0.0","url":"a.zip","sha256":"ab"})"});
  manager->set_manifest_url(plain.url("/updates/latest.json"));
  seen = {};
  manager->check();
  ASSERT_TRUE(wait_answer());
  EXPECT_EQ(seen.failed.value_or(""), "HTTPS is required by settings");

  // A redirect from the HTTPS site down to http is not followed.
  manager->set_manifest_url(site.url("/updates/latest.json"));
  site.set_reply("/updates/latest.json", {302, "", {{"Location", plain.url("/updates/latest.json")}}});
  seen = {};
  manager->check();
  ASSERT_TRUE(wait_answer());
  EXPECT_EQ(seen.failed.value_or(""), "HTTPS is required by settings");
  EXPECT_EQ(plain.requests().size(), 0u);

  // One to another HTTPS path is.
  site.set_reply("/updates/latest.json", {302, "", {{"Location", "/moved.json"}}});
  site.set_reply("/moved.json", {200, R"({"version":"9.0.0","url":"a.zip","sha256":"ab"})"});
  seen = {};
  manager->check();
  ASSERT_TRUE(wait_answer());
  ASSERT_TRUE(seen.checked);
  EXPECT_TRUE(seen.checked->available);

  // A package URL that is http is refused before any request.
  UpdateInfo info = package_info("/p.zip", "x");
  info.package_url = plain.url("/p.zip");
  ASSERT_TRUE(download(info));
  EXPECT_EQ(seen.failed.value_or(""), "HTTPS is required by settings");
  EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(UpdateManagerTest, ZipPackageIsVerifiedAndStagedInsideTheStage) {
  const std::string zip = zip_bytes({{"../evil", "E"}, {"/abs/x", "X"}, {"a/./b", "B"}, {"dir/", ""},
                                     {"C:\\win\\y.txt", "Y"}});
  site.set_reply("/p.zip", {200, zip});
  UpdateInfo info = package_info("/p.zip", zip);
  info.sha256 = QString::fromStdString(info.sha256).toUpper().toStdString();
  manager->set_user_token("tok-123");
  ASSERT_TRUE(download(info));
  ASSERT_TRUE(seen.staged) << seen.failed.value_or("");
  const QString stage = update::stage_folder_path("0.3.9");
  EXPECT_EQ(seen.staged->first, stage);
  EXPECT_EQ(seen.staged->second, "0.3.9");
  EXPECT_EQ(read_file(stage + "/evil"), "E");
  EXPECT_EQ(read_file(stage + "/abs/x"), "X");
  EXPECT_EQ(read_file(stage + "/a/b"), "B");
  EXPECT_EQ(read_file(stage + "/win/y.txt"), "Y");
  EXPECT_TRUE(QFileInfo(stage + "/dir").isDir());
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(stage).absolutePath() + "/evil"));
  EXPECT_EQ(read_file(update::updates_dir() + "/package-0.3.9.zip").toStdString(), zip);
  EXPECT_EQ(seen.statuses,
            (std::vector<std::string>{"Downloading update...", "Verifying package...", "Extracting..."}));
  ASSERT_FALSE(seen.progress.empty());
  EXPECT_EQ(seen.progress.back(), std::make_pair(static_cast<qint64>(zip.size()), static_cast<qint64>(zip.size())));
  EXPECT_EQ(site.requests().back().header("X-User-Token"), "tok-123");
  EXPECT_EQ(site.requests().back().header("User-Agent"), "Vantrel-KELM-Updater");

  // Staging again replaces the earlier content entirely.
  const std::string second = zip_bytes({{"only.txt", "2"}});
  site.set_reply("/p.zip", {200, second});
  ASSERT_TRUE(download(package_info("/p.zip", second)));
  ASSERT_TRUE(seen.staged);
  EXPECT_EQ(QDir(stage).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"only.txt"});

  // A wrong digest stages nothing.
  QDir(stage).removeRecursively();
  UpdateInfo wrong = package_info("/p.zip", second);
  wrong.sha256 = hex_sha256("something else");
  ASSERT_TRUE(download(wrong));
  EXPECT_EQ(seen.failed.value_or(""), "SHA256 mismatch");
  EXPECT_FALSE(QFileInfo::exists(stage));
  wrong.sha256.clear();
  ASSERT_TRUE(download(wrong));
  EXPECT_EQ(seen.failed.value_or(""), "SHA256 mismatch");
}

// A zip whose entries carry the Unix mode given, or none for a package
// made on Windows.
std::string zip_with_modes(const std::vector<std::tuple<std::string, std::string, std::optional<unsigned>>>& members) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath("m.zip"));
  int code = 0;
  zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
  if (!zip) return {};
  for (const auto& [name, body, mode] : members) {
    zip_source_t* source = zip_source_buffer(zip, body.data(), body.size(), 0);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
    if (mode) zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_UNIX, zip_uint32_t(*mode) << 16);
    else zip_file_set_external_attributes(zip, zip_uint64_t(index), 0, ZIP_OPSYS_DOS, 0);
  }
  if (zip_close(zip) != 0) return {};
  QFile file(QString::fromUtf8(path));
  return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

TEST_F(UpdateManagerTest, AnExecutablePackedOnUnixStaysExecutable) {
  const std::string zip = zip_with_modes({{"exe_folder/vantrel", "#!/bin/sh\n", 0100755},
                                          {"exe_folder/notes.txt", "n", 0100644},
                                          {"exe_folder/from_windows.exe", "w", std::nullopt}});
  ASSERT_FALSE(zip.empty());
  site.set_reply("/p.zip", {200, zip});
  ASSERT_TRUE(download(package_info("/p.zip", zip)));
  ASSERT_TRUE(seen.staged) << seen.failed.value_or("");
  const QString stage = update::stage_folder_path("0.3.9") + "/exe_folder";
  EXPECT_TRUE(QFileInfo(stage + "/vantrel").isExecutable());
  EXPECT_FALSE(QFileInfo(stage + "/notes.txt").isExecutable());
  EXPECT_FALSE(QFileInfo(stage + "/from_windows.exe").isExecutable());
}

// Packages that unpack past any release (entries sharing one stream, more
// entries or bytes than the limits) are refused, with nothing staged.
TEST_F(UpdateManagerTest, PackagesThatUnpackPastTheLimitsAreRefused) {
  const QString stage = update::stage_folder_path("0.3.9");
  for (const bool same_name : {false, true}) {
    SCOPED_TRACE(same_name);
    const std::string bomb = overlapping_zip(64, 64, same_name);
    EXPECT_LT(bomb.size(), 100000u);
    site.set_reply("/bomb.zip", {200, bomb});
    ASSERT_TRUE(download(package_info("/bomb.zip", bomb)));
    EXPECT_FALSE(seen.staged);
    EXPECT_EQ(seen.failed.value_or("").rfind("The update package cannot be unpacked: ", 0), 0u)
        << seen.failed.value_or("(staged)");
    EXPECT_FALSE(QFileInfo::exists(stage));
  }

  // The limits themselves, on ordinary archives.
  QTemporaryDir dir;
  const QString path = dir.filePath("p.zip");
  const std::string three = zip_bytes({{"a", std::string(1000, 'x')}, {"b/c", std::string(1000, 'y')}, {"d", "z"}});
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(three.data(), static_cast<qint64>(three.size()));
  file.close();
  struct Case {
    update::ExtractLimits limits;
    std::string error;  // empty: unpacked
  };
  const std::vector<Case> cases = {
      {{3, 2001}, ""},
      {{2, 2001}, "the package holds more than 2 entries"},
      {{3, 2000}, "the package unpacks to more than 0 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    const QString into = dir.filePath("stage");
    QDir(into).removeRecursively();
    const Result<bool> unpacked = update::extract_zip_into(path, into, c.limits);
    EXPECT_EQ(unpacked.ok ? std::string() : unpacked.error, c.error);
    if (c.error.empty()) { EXPECT_EQ(read_file(into + "/b/c"), QByteArray(1000, 'y')); }
    // The claimed sizes are checked before a file is written.
    if (!c.error.empty()) { EXPECT_FALSE(QFileInfo::exists(into + "/a")); }
  }
}

TEST_F(UpdateManagerTest, OtherKindsAreCopiedAsUpdateExeAndUnknownLengthsReportZero) {
  const std::string bytes = "MZ fake installer";
  LoopbackReply reply{200, bytes};
  reply.chunked = true;
  site.set_reply("/setup.msi", reply);
  ASSERT_TRUE(download(package_info("/setup.msi", bytes, "msi")));
  ASSERT_TRUE(seen.staged) << seen.failed.value_or("");
  EXPECT_EQ(read_file(update::updates_dir() + "/package-0.3.9.zip").toStdString(), bytes);
  EXPECT_EQ(read_file(update::stage_folder_path("0.3.9") + "/update.exe").toStdString(), bytes);
  EXPECT_EQ(seen.statuses.back(), "Staging...");
  ASSERT_FALSE(seen.progress.empty());
  EXPECT_EQ(seen.progress.back().second, 0);
  EXPECT_EQ(seen.progress.back().first, static_cast<qint64>(bytes.size()));

  // Kind "exe" keeps the .exe name.
  site.set_reply("/app.exe", {200, bytes});
  UpdateInfo exe = package_info("/app.exe", bytes);
  ASSERT_TRUE(download(exe));
  ASSERT_TRUE(seen.staged);
  EXPECT_TRUE(QFileInfo::exists(update::updates_dir() + "/package-0.3.9.exe"));

  for (const auto& [field, expected] : std::vector<std::pair<int, std::string>>{
           {0, "No package URL"}, {1, "Invalid manifest"}}) {
    UpdateInfo bad = exe;
    if (field == 0) bad.package_url.clear();
    if (field == 1) bad.latest_version = "../x";
    ASSERT_TRUE(download(bad));
    EXPECT_EQ(seen.failed.value_or(""), expected);
  }
}

TEST_F(UpdateManagerTest, TheTokenStaysOnTheSitesOrigin) {
  LoopbackHttpServer cdn{LoopbackHttpServer::Options{true, 0}};
  trust.trust(cdn);
  const std::string bytes = zip_bytes({{"f", "1"}});
  cdn.set_reply("/p.zip", {200, bytes});
  manager->set_user_token("tok-123");
  UpdateInfo info = package_info("/p.zip", bytes);
  info.package_url = cdn.url("/p.zip");
  ASSERT_TRUE(download(info));
  ASSERT_TRUE(seen.staged) << seen.failed.value_or("");
  ASSERT_EQ(cdn.requests().size(), 1u);
  EXPECT_FALSE(cdn.requests().front().has_header("X-User-Token"));
  EXPECT_EQ(cdn.requests().front().header("User-Agent"), "Vantrel-KELM-Updater");

  // Nor does a redirect from the site carry it off.
  site.set_reply("/p.zip", {302, "", {{"Location", cdn.url("/p.zip")}}});
  ASSERT_TRUE(download(package_info("/p.zip", bytes)));
  ASSERT_TRUE(seen.staged) << seen.failed.value_or("");
  EXPECT_EQ(site.requests().back().header("X-User-Token"), "tok-123");
  ASSERT_EQ(cdn.requests().size(), 2u);
  EXPECT_FALSE(cdn.requests().back().has_header("X-User-Token"));
}

TEST_F(UpdateManagerTest, BusyChecksAreDroppedAndShutdownCancelsAtOnce) {
  site.set_reply("/updates/latest.json", LoopbackReply::never());
  seen = {};
  manager->check();
  EXPECT_TRUE(manager->is_busy());
  ASSERT_TRUE(site.wait_for_requests(1, 10000));
  manager->check();  // dropped
  QTest::qWait(100);
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_EQ(seen.answers(), 0);
  manager->shutdown(6500);
  EXPECT_FALSE(manager->is_busy());

  // A download stalled half-way: shutdown returns quickly, no package left.
  const std::string bytes(600000, 'z');
  LoopbackReply slow{200, bytes};
  slow.stall_after_bytes = 300000;
  site.set_reply("/p.zip", slow);
  seen = {};
  site.clear_requests();
  manager->download_and_stage(package_info("/p.zip", bytes));
  const QString package = update::updates_dir() + "/package-0.3.9.zip";
  ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.progress.empty(); }, 10000));
  EXPECT_TRUE(QFileInfo::exists(package));
  QElapsedTimer clock;
  clock.start();
  manager->shutdown(6500);
  EXPECT_LT(clock.elapsed(), 200);
  EXPECT_FALSE(manager->is_busy());
  ASSERT_TRUE(QTest::qWaitFor([&] { return !QFileInfo::exists(package); }, 5000));
  QTest::qWait(200);
  EXPECT_EQ(seen.answers(), 0);
  EXPECT_FALSE(QFileInfo::exists(update::stage_folder_path("0.3.9")));

  // The manager works again afterwards.
  UpdateInfo info = check_ok(R"({"version":"0.3.9","url":"a.zip","sha256":"ab"})");
  EXPECT_TRUE(info.available);
}

}  // namespace update_manager_test
}  // namespace vantrel
