// scripts/check-layers on the real tree and on a small planted one.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "support/script_run.h"
#include "support/test_files.h"

namespace vantrel {
namespace check_layers_test {

using LayerCheck = test::ScriptRun;

LayerCheck check_layers(const QString& src) {
  return test::run_script(QStringLiteral("check-layers"), {src});
}

TEST(CheckLayers, TheTreePasses) {
  const LayerCheck run = check_layers(QStringLiteral(VANTREL_SOURCE_DIR "/src"));
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
}

TEST(CheckLayers, AnUpIncludeFailsWithItsFileAndLine) {
  QTemporaryDir dir;
  const QString src = dir.path();
  ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/src/README.md"), src + "/README.md"));
  ASSERT_TRUE(test::write_file(src + "/storage/store.h", "#pragma once\n#include \"core/json.h\"\n"));
  ASSERT_TRUE(test::write_file(src + "/core/json.h",
                               "#pragma once\n// the JSON alias\n#include <string>\n"
                               "#include \"storage/store.h\"\n"));
  // Allowed: the store builds the local bridge's account repository.
  ASSERT_TRUE(test::write_file(src + "/storage/sqlite_store.cpp", "#include \"local_meta/storage.h\"\n"));
  ASSERT_TRUE(
      test::write_file(src + "/local_meta/storage.h", "#pragma once\n#include \"storage/store.h\"\n"));

  LayerCheck run = check_layers(src);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.out.contains("core/json.h:4: includes \"storage/store.h\" (layer 4) from layer 0"))
      << run.out.toStdString();
  EXPECT_FALSE(run.out.contains("sqlite_store.cpp")) << run.out.toStdString();

  // A folder the map does not place fails too, until it is placed.
  ASSERT_TRUE(test::write_file(src + "/core/json.h", "#pragma once\n"));
  ASSERT_TRUE(test::write_file(src + "/gadgets/gadget.h", "#pragma once\n"));
  run = check_layers(src);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.out.contains("gadgets/gadget.h:1: folder not on the layer map")) << run.out.toStdString();

  QFile::remove(src + "/gadgets/gadget.h");
  run = check_layers(src);
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
}

TEST(CheckLayers, AnInternalHeaderServesItsFolderAlone) {
  QTemporaryDir dir;
  const QString src = dir.path();
  ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/src/README.md"), src + "/README.md"));
  ASSERT_TRUE(test::write_file(src + "/storage/store_internal.h", "#pragma once\n"));
  ASSERT_TRUE(test::write_file(src + "/storage/store.cpp", "#include \"storage/store_internal.h\"\n"));
  LayerCheck run = check_layers(src);
  EXPECT_EQ(run.code, 0) << run.out.toStdString();

  // Higher in the map, so only the internal rule can refuse it.
  ASSERT_TRUE(test::write_file(src + "/ui/panel.cpp", "// panel\n#include \"storage/store_internal.h\"\n"));
  run = check_layers(src);
  EXPECT_EQ(run.code, 1);
  EXPECT_TRUE(run.out.contains("ui/panel.cpp:2: includes \"storage/store_internal.h\", internal to storage"))
      << run.out.toStdString();
}

}  // namespace check_layers_test
}  // namespace vantrel
