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

// The feature folders of ui have one rank each: a .cpp that includes a
// feature above its own fails as a header would; a folder nested in a feature
// takes its rank, the window's own files take the window's, and a new ui
// folder is refused until the map places it.
TEST(CheckLayers, FeatureFoldersKeepTheirOrder) {
  struct Case {
    const char* file;
    const char* include;
    int code;
    const char* says;  // empty: nothing is printed for the file
  };
  const Case cases[] = {
      {"ui/positions/planted.cpp", "ui/trading/planted.h", 1,
       "ui/positions/planted.cpp:2: includes \"ui/trading/planted.h\" (layer 25) from layer 19"},
      {"ui/trading/planted.cpp", "ui/positions/planted.h", 0, ""},
      {"ui/accounts/darid_izor/planted.cpp", "ui/trading/planted.h", 1,
       "ui/accounts/darid_izor/planted.cpp:2: includes \"ui/trading/planted.h\" (layer 25) from layer 20"},
      {"ui/accounts/darid_izor/planted.cpp", "ui/positions/planted.h", 0, ""},
      {"ui/trading/planted.cpp", "ui/main_window_planted.h", 1,
       "ui/trading/planted.cpp:2: includes \"ui/main_window_planted.h\" (layer 27) from layer 25"},
      {"ui/main_window_planted.cpp", "ui/quote_lines/planted.h", 0, ""},
      {"ui/shell/planted.cpp", "ui/main_window_planted.h", 0, ""},
      {"charting/native/planted.cpp", "ui/widgets/planted.h", 0, ""},
      {"charting/native/planted.cpp", "ui/chart_panel/planted.h", 1,
       "charting/native/planted.cpp:2: includes \"ui/chart_panel/planted.h\" (layer 9) from layer 8"},
      {"ui/gadgets/planted.cpp", "ui/common/planted.h", 1,
       "ui/gadgets/planted.cpp:1: folder ui/gadgets not on the layer map beside its siblings"},
  };
  for (const Case& c : cases) {
    QTemporaryDir dir;
    const QString src = dir.path();
    ASSERT_TRUE(QFile::copy(QStringLiteral(VANTREL_SOURCE_DIR "/src/README.md"), src + "/README.md"));
    ASSERT_TRUE(test::write_file(src + "/" + c.include, "#pragma once\n"));
    ASSERT_TRUE(
        test::write_file(src + "/" + c.file, QByteArray("// planted\n#include \"") + c.include + "\"\n"));
    const LayerCheck run = check_layers(src);
    EXPECT_EQ(run.code, c.code) << c.file << " -> " << c.include << "\n" << run.out.toStdString();
    if (*c.says) EXPECT_TRUE(run.out.contains(c.says)) << c.file << "\n" << run.out.toStdString();
  }
}

}  // namespace check_layers_test
}  // namespace vantrel
