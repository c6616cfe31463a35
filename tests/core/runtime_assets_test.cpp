/*
 * Checks the copy of shipped asset folders into a data folder and the lookups that choose between
 * the two. The fixture builds a small shipped tree in a temporary directory and describes it with
 * a layout that lists a missing root before the real one, so copies and lookups have to pass over
 * a root that does not exist. Copy tests compare the returned list of written paths and the stamp
 * file, while lookup tests change files between calls to see which copy wins. The last test works
 * on the source tree's own assets and the configured data folder instead.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/config.h"
#include "core/json.h"
#include "core/runtime_assets.h"

namespace vantrel {
namespace runtime_assets_test {

// Parent folders are made first because QFile::open does not create them. A failed ASSERT returns
// from this helper only: the failure is recorded, but the calling test goes on.
void put(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  f.write(bytes);
}

// A missing file and an empty one both read as an empty array, so tests that care about existence
// ask QFileInfo.
QByteArray get(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A shipped root with the three runtime folders and a data folder.
class RuntimeAssets : public ::testing::Test {
 protected:
  void SetUp() override {
    shipped_ = tmp_.path() + "/app/assets";
    put(shipped_ + "/icons/pointer.svg", "<svg>pointer</svg>");
    put(shipped_ + "/icons/sub/deep.svg", "<svg>deep</svg>");
    put(shipped_ + "/sounds/alert_1.wav", QByteArray(2048, 'w'));
    put(shipped_ + "/default-chart-panel/default.json", "{\"light\":{}}");
    // This folder is not in the default list, so its absence from the data folder later shows that
    // only the named subfolders are copied.
    put(shipped_ + "/other/not_copied.txt", "x");
  }
  RuntimeAssetLayout layout(bool packaged, const QString& version = "9.9.9") const {
    return {tmp_.path() + "/data", {tmp_.path() + "/missing-root", shipped_}, packaged, version};
  }
  QString data(const QString& rel) const { return tmp_.path() + "/data/" + rel; }

  // GoogleTest makes a new fixture object for each test, so each one starts from its own tree,
  // which the destructor deletes.
  QTemporaryDir tmp_;
  QString shipped_;
};

TEST_F(RuntimeAssets, PackagedCopyWritesTheStampAndASecondRunCopiesNothing) {
  // A time well in the past: a copy stamped with the current time could not pass for one that kept
  // the source's time.
  const QDateTime shipped_time = QDateTime::fromSecsSinceEpoch(1'600'000'000);
  {
    QFile f(shipped_ + "/icons/pointer.svg");
    // setFileTime needs an open file, and Append opens it for writing without cutting its
    // contents. The block closes the file before the copy starts.
    ASSERT_TRUE(f.open(QIODevice::Append));
    ASSERT_TRUE(f.setFileTime(shipped_time, QFileDevice::FileModificationTime));
  }
  const QStringList written = ensure_runtime_assets(default_runtime_asset_subdirs(), layout(true));
  QStringList expected = {data("icons/pointer.svg"), data("icons/sub/deep.svg"), data("sounds/alert_1.wav"),
                          data("default-chart-panel/default.json")};
  QStringList sorted = written;
  // The order in which files are copied is not part of the check, so both lists are sorted before
  // they are compared.
  sorted.sort();
  expected.sort();
  EXPECT_EQ(sorted, expected);
  EXPECT_EQ(get(data("icons/sub/deep.svg")), "<svg>deep</svg>");
  EXPECT_EQ(QFileInfo(data("icons/pointer.svg")).lastModified(), shipped_time);
  EXPECT_FALSE(QFileInfo::exists(data("other")));
  EXPECT_EQ(get(data(RUNTIME_ASSET_STAMP)),
            R"({"version":"9.9.9","subdirs":["icons","sounds","default-chart-panel"]})");

  // Same build again: only the stamp is read, even though a file differs now.
  put(data("icons/pointer.svg"), "user edit");
  EXPECT_TRUE(ensure_runtime_assets(default_runtime_asset_subdirs(), layout(true)).isEmpty());
  EXPECT_EQ(get(data("icons/pointer.svg")), "user edit");
}

TEST_F(RuntimeAssets, NewVersionRewritesOnlyChangedFilesAndKeepsUserFiles) {
  ensure_runtime_assets(default_runtime_asset_subdirs(), layout(true, "1.0.0"));
  put(shipped_ + "/icons/pointer.svg", "<svg>pointer v2</svg>");
  put(data("icons/mine.svg"), "<svg>mine</svg>");
  // Version 1.1.0 does not match the stamped 1.0.0, so the files are compared again. One of the
  // four differs and is rewritten, the three equal ones stay out of the list, and mine.svg
  // survives because it has no shipped counterpart.
  const QStringList written = ensure_runtime_assets(default_runtime_asset_subdirs(), layout(true, "1.1.0"));
  EXPECT_EQ(written, QStringList{data("icons/pointer.svg")});
  EXPECT_EQ(get(data("icons/pointer.svg")), "<svg>pointer v2</svg>");
  EXPECT_EQ(get(data("icons/mine.svg")), "<svg>mine</svg>");
  EXPECT_TRUE(get(data(RUNTIME_ASSET_STAMP)).contains("\"1.1.0\""));
}

TEST_F(RuntimeAssets, StampInAnotherOrderOrBrokenMeansCopyAgain) {
  ensure_runtime_assets({"icons", "sounds"}, layout(true));
  put(data("icons/pointer.svg"), "user edit");
  // Names are trimmed and blank ones dropped, which leaves sounds, icons. The stamp says icons,
  // sounds, and order counts, so the copy runs again and replaces the edited file.
  EXPECT_EQ(ensure_runtime_assets({" sounds ", "", "icons"}, layout(true)),
            QStringList{data("icons/pointer.svg")});
  EXPECT_EQ(get(data(RUNTIME_ASSET_STAMP)), R"({"version":"9.9.9","subdirs":["sounds","icons"]})");

  // The folder names below are in the order last stamped, so it is the unreadable stamp alone that
  // causes the new copy.
  put(data(RUNTIME_ASSET_STAMP), "{not json");
  put(data("icons/pointer.svg"), "user edit");
  EXPECT_EQ(ensure_runtime_assets({"sounds", "icons"}, layout(true)).size(), 1);
}

TEST_F(RuntimeAssets, DevelopmentRunWritesNoStampAndComparesBytes) {
  // Four is the number of files under the three default folders. With no stamp to stop it, the
  // second run looks at them again and writes none, because the contents are equal.
  EXPECT_EQ(ensure_runtime_assets(default_runtime_asset_subdirs(), layout(false)).size(), 4);
  EXPECT_FALSE(QFileInfo::exists(data(RUNTIME_ASSET_STAMP)));
  EXPECT_TRUE(ensure_runtime_assets(default_runtime_asset_subdirs(), layout(false)).isEmpty());
  put(data("sounds/alert_1.wav"), "short");
  EXPECT_EQ(ensure_runtime_assets({"sounds"}, layout(false)), QStringList{data("sounds/alert_1.wav")});
  // Names that would leave the folders are skipped.
  EXPECT_TRUE(ensure_runtime_assets({"../app", "/etc"}, layout(false)).isEmpty());
}

TEST_F(RuntimeAssets, LookupsPreferTheDataFolderAndSkipEmptyFiles) {
  const auto l = layout(false);
  // An empty file in the data folder counts as absent, so both lookups go on to the shipped copy.
  // Once it has content, the data folder wins.
  put(data("icons/pointer.svg"), "");
  EXPECT_EQ(resolve_runtime_asset({"icons", "pointer.svg"}, l), shipped_ + "/icons/pointer.svg");
  EXPECT_EQ(resolve_first_runtime_asset("icons", {"pointer.svg"}, l), shipped_ + "/icons/pointer.svg");
  put(data("icons/pointer.svg"), "local");
  EXPECT_EQ(resolve_runtime_asset({" icons ", "", "pointer.svg"}, l), data("icons/pointer.svg"));
  EXPECT_EQ(resolve_packaged_asset({"icons", "pointer.svg"}, l.packaged_roots),
            shipped_ + "/icons/pointer.svg");

  // The data folder beats every shipped folder, whatever the name order.
  put(data("icons/second.svg"), "<svg/>");
  put(shipped_ + "/icons/first.svg", "<svg/>");
  // first.svg comes earlier in the list but exists only in the shipped folder. All names are tried
  // in the data folder before a shipped root is searched, so second.svg is the answer. The slashes
  // around the folder name are dropped.
  EXPECT_EQ(resolve_first_runtime_asset("/icons\\", {"first.svg", " ", "second.svg"}, l),
            data("icons/second.svg"));

  EXPECT_FALSE(resolve_first_runtime_asset("icons", {"none.svg"}, l));
  // A folder name with nothing left after cleaning gives no result, although pointer.svg exists
  // under icons.
  EXPECT_FALSE(resolve_first_runtime_asset(" / ", {"pointer.svg"}, l));
  EXPECT_FALSE(resolve_first_runtime_asset("icons", {"", "  "}, l));
  EXPECT_FALSE(resolve_packaged_asset({" ", ""}, l.packaged_roots));
  EXPECT_FALSE(resolve_packaged_asset({"..", "data", "icons", "pointer.svg"}, l.packaged_roots));
  // From the data folder this name leads back to an existing file:
  // data/icons/../../data/icons/pointer.svg is data/icons/pointer.svg. The empty answer therefore
  // comes from the dots, not from a missing file.
  EXPECT_FALSE(resolve_first_runtime_asset("icons", {"../../data/icons/pointer.svg"}, l));
}

TEST_F(RuntimeAssets, CachedHitThatVanishesFallsBackToTheShippedCopy) {
  const auto l = layout(false);
  put(data("icons/cached.svg"), "local");
  put(shipped_ + "/icons/cached.svg", "shipped");
  EXPECT_EQ(resolve_first_runtime_asset("icons", {"cached.svg"}, l), data("icons/cached.svg"));
  // The repeated call is deliberate: the first can fill the cache and the second can be answered
  // from it. After the file is deleted, a remembered path must not be handed out without a new
  // look at the disk.
  EXPECT_EQ(resolve_first_runtime_asset("icons", {"cached.svg"}, l), data("icons/cached.svg"));
  ASSERT_TRUE(QFile::remove(data("icons/cached.svg")));
  EXPECT_EQ(resolve_first_runtime_asset("icons", {"cached.svg"}, l), shipped_ + "/icons/cached.svg");
  EXPECT_EQ(resolve_first_runtime_asset("icons", {"cached.svg"}, l), shipped_ + "/icons/cached.svg");
}

TEST(ShippedAssets, DevelopmentRunFindsTheSourceTreeAssets) {
  EXPECT_FALSE(is_packaged_build());
  const QStringList roots = candidate_packaged_asset_roots();
  ASSERT_FALSE(roots.isEmpty());
  EXPECT_EQ(roots.first(), QDir(VANTREL_SOURCE_DIR "/assets").canonicalPath());
  QStringList unique = roots;
  // removeDuplicates returns how many entries it took out, so 0 means that no root is listed
  // twice.
  EXPECT_EQ(unique.removeDuplicates(), 0);
  EXPECT_TRUE(roots.last().endsWith("/assets"));

  for (const char* name : {"pointer.svg", "pointer_gold.svg", "kelm.svg", "chevron_down_gold.svg", "lock.svg",
                           "magic.png", "dock_close_tile.png", "transparent_1px.png", "alert.svg"})
    EXPECT_TRUE(resolve_icon_asset({name}).has_value()) << name;
  EXPECT_TRUE(resolve_packaged_asset({"app.ico"}).has_value());
  EXPECT_TRUE(resolve_packaged_asset({"splash_logo.png"}).has_value());
  const auto panel = resolve_packaged_asset({"default-chart-panel", "default.json"});
  // This has to be an ASSERT, because the optional is dereferenced right after it.
  ASSERT_TRUE(panel.has_value());
  const Json defaults = parse_json_object(get(*panel).toStdString());
  EXPECT_EQ(defaults["dark"]["backgroundColor"], "#0b0f14");
  EXPECT_EQ(defaults["shared"]["tradePanelTools"].size(), 6u);

  // The real copy into the test's own data folder.
  EXPECT_FALSE(ensure_runtime_assets().isEmpty());
  EXPECT_TRUE(QFileInfo::exists(config::data_dir() + "/default-chart-panel/default.json"));
  EXPECT_FALSE(QFileInfo::exists(config::data_dir() + "/" + RUNTIME_ASSET_STAMP));
  EXPECT_TRUE(ensure_runtime_assets().isEmpty());
  // The copied folders are removed so that another run on the same data folder starts without
  // them. Otherwise the first ensure_runtime_assets call above would find equal files and return
  // an empty list.
  for (const QString& sub : default_runtime_asset_subdirs())
    QDir(config::data_dir() + "/" + sub).removeRecursively();
}

}  // namespace runtime_assets_test
}  // namespace vantrel
