// The include checks' compiler launcher (cmake/include_check_compiler) on
// small planted files, run as ninja runs it: CHECKER, then the command CMake
// wrote for the build compiler. Once with clang as the checker and once with
// the build compiler standing in for it.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <string>

#include "support/script_run.h"
#include "support/test_files.h"

namespace vantrel {
namespace include_check_test {

class IncludeCheck : public ::testing::TestWithParam<const char*> {
 protected:
  // ninja makes the object's folder before it runs a command.
  IncludeCheck() { QDir().mkpath(tmp_.path() + QStringLiteral("/out")); }

  QString dir() const { return tmp_.path(); }

  // The launcher as ninja runs it: the checker, then CMake's command.
  test::ScriptRun launch(const QStringList& flags) {
    QStringList args{QString::fromUtf8(GetParam()), QStringLiteral(VANTREL_CXX_COMPILER),
                     QStringLiteral("-std=c++20")};
    return test::run_program(QStringLiteral(VANTREL_SOURCE_DIR "/cmake/include_check_compiler"),
                             args << flags);
  }

  // One file through the launcher as the check targets compile it.
  test::ScriptRun check(const QString& source, const QStringList& extra = {}) {
    return launch(QStringList{QStringLiteral("-I") + dir()}
                  << extra
                  << QStringList{QStringLiteral("-MD"), QStringLiteral("-MT"), object(),
                                 QStringLiteral("-MF"), object() + QStringLiteral(".d"), QStringLiteral("-o"),
                                 object(), QStringLiteral("-c"), source});
  }

  QString object() const { return dir() + QStringLiteral("/out/file.o"); }

  void write(const QString& name, const char* text) {
    ASSERT_TRUE(test::write_file(dir() + "/" + name, text));
  }

 private:
  QTemporaryDir tmp_;
};

TEST_P(IncludeCheck, AFileThatLeansOnABatchNeighbourFailsAlone) {
  // In a unity batch this compiles after any file that included <string>.
  write("greeting.cpp", "std::string greeting() { return \"hello\"; }\n");
  test::ScriptRun run = check(dir() + "/greeting.cpp");
  EXPECT_NE(run.code, 0) << run.out.toStdString();
  EXPECT_FALSE(QFileInfo::exists(object())) << "a failed check must not leave an up-to-date object";

  write("greeting.cpp", "#include <string>\nstd::string greeting() { return \"hello\"; }\n");
  run = check(dir() + "/greeting.cpp");
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
  EXPECT_TRUE(QFileInfo::exists(object())) << "ninja needs the object to count the check as done";
}

TEST_P(IncludeCheck, AHeaderIsCompiledAloneUnlessItsOwnFileLeadsWithIt) {
  // The header leans on <string> without including it.
  write("name.h", "#pragma once\nstd::string name();\n");
  struct Case {
    const char* what;
    const char* lead;  // name.cpp's text; nullptr: there is no name.cpp
    bool passes;
  };
  const Case cases[] = {
      {"its own file includes it first", "#include \"name.h\"\nstd::string name() { return {}; }\n", true},
      {"its own file includes something else first",
       "// comment lines do not count\n#include <string>\n#include \"name.h\"\n", false},
      {"no file of its own", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    QFile::remove(dir() + "/name.cpp");
    QFile::remove(object());
    if (c.lead) write("name.cpp", c.lead);
    const QString lead_line =
        c.lead ? QStringLiteral("// lead: ") + dir() + QStringLiteral("/name.cpp\n") : QString();
    ASSERT_TRUE(test::write_file(dir() + "/check_name_h.cpp",
                                 (lead_line + QStringLiteral("#include \"name.h\"\n")).toUtf8()));

    const test::ScriptRun run = check(dir() + "/check_name_h.cpp");
    EXPECT_EQ(run.code == 0, c.passes) << run.out.toStdString();
    if (c.passes) {
      // The skip still tells ninja to look again when the leading file changes.
      QFile dep(object() + QStringLiteral(".d"));
      ASSERT_TRUE(dep.open(QIODevice::ReadOnly));
      EXPECT_TRUE(QString::fromUtf8(dep.readAll()).contains(dir() + QStringLiteral("/name.cpp")));
      // And the standalone check of that file is what catches the header.
      const test::ScriptRun own = check(dir() + "/name.cpp");
      EXPECT_NE(own.code, 0) << own.out.toStdString();
    }
  }
}

TEST_P(IncludeCheck, APrecompiledHeaderIsReadByTheFilesChecked) {
  // As CMake builds a target's precompiled header, then uses it.
  write("cmake_pch.hxx", "#pragma once\n#include <string>\n#include <vector>\n");
  write("cmake_pch.hxx.cxx", "/* generated */\n");
  const QString pch = dir() + "/cmake_pch.hxx";
  const QStringList create{QStringLiteral("-Winvalid-pch"),
                           QStringLiteral("-x"),
                           QStringLiteral("c++-header"),
                           QStringLiteral("-include"),
                           pch,
                           QStringLiteral("-o"),
                           pch + QStringLiteral(".gch"),
                           QStringLiteral("-c"),
                           pch + QStringLiteral(".cxx")};
  // Built twice, as when the target's flags change: the second build must not
  // read the first through -include.
  for (int build = 0; build < 2; ++build) {
    const test::ScriptRun built = launch(create);
    ASSERT_EQ(built.code, 0) << built.out.toStdString();
  }

  // The precompiled header is the checker's own kind, so it can read it.
  QFile gch(pch + QStringLiteral(".gch"));
  ASSERT_TRUE(gch.open(QIODevice::ReadOnly));
  const QByteArray magic = gch.read(4);
  const bool clang = QString::fromUtf8(GetParam()).contains(QStringLiteral("clang"));
  EXPECT_EQ(magic, clang ? QByteArray("CPCH") : QByteArray("gpch")) << magic.toHex().toStdString();

  write("names.cpp", "std::vector<std::string> names() { return {\"a\"}; }\n");
  const test::ScriptRun run =
      check(dir() + "/names.cpp", {QStringLiteral("-Winvalid-pch"), QStringLiteral("-include"), pch});
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
  EXPECT_FALSE(run.out.contains(QStringLiteral("invalid"))) << run.out.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Checkers, IncludeCheck, ::testing::Values(VANTREL_CHECK_CXX, VANTREL_CXX_COMPILER),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return info.index == 0 ? std::string("Checker") : std::string("BuildCompiler");
                         });

}  // namespace include_check_test
}  // namespace vantrel
