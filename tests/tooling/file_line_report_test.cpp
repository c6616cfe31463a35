/*
 * Runs the file and line report inside the test process and checks its text, its JSON and its exit
 * codes. Command-line behaviour goes through run(), which captures both output streams; scan() is
 * called with an Options value where the numbers matter more than the layout. A stored fixture
 * tree gives fixed totals, and temporary folders supply ignored names, a missing root and odd file
 * contents.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sstream>

#include "support/test_files.h"
#include "tooling/file_line_report.h"

namespace vantrel {
namespace file_line_report_test {

namespace flr = file_line_report;

// The path is cleaned so that its spelling can stand in for {ROOT} in the expected texts, which
// are compared exactly.
QString fixture_root() {
  return QDir::cleanPath(QStringLiteral(VANTREL_TEST_DATA_DIR "/file_line_report/tree"));
}

// The search resumes after the inserted text, so a replacement that contains the placeholder is
// not replaced again. The placeholder must not be empty, since an empty one is found everywhere
// and the loop would never end.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct ToolRun {
  int code;
  std::string out;
  std::string err;
};

ToolRun run(const std::vector<std::string>& args, const QString& default_root = QDir::currentPath()) {
  std::ostringstream out;
  std::ostringstream err;
  // The namespace is needed here: a bare run would name this wrapper.
  const int code = flr::run(args, default_root, out, err);
  return {code, out.str(), err.str()};
}

TEST(FileLineReport, TextAndJsonOfTheFixtureTree) {
  QTemporaryDir tmp;
  const std::string json_path = tmp.filePath("report.json").toStdString();
  const std::string root = fixture_root().toStdString();
  // Values are given both as a separate argument and after an equals sign, so both spellings are
  // covered.
  const ToolRun r =
      run({"--root", root, "--ignore-dir", "skipme", "--top-ext-per-dir=2", "--json", json_path});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(
      r.out,
      replaced(replaced(test::read_file(VANTREL_TEST_DATA_DIR "/file_line_report/expected.txt").toStdString(),
                        "{ROOT}", root),
               "{JSON}", json_path));

  const std::string expected_json = replaced(
      test::read_file(VANTREL_TEST_DATA_DIR "/file_line_report/expected.json").toStdString(), "{ROOT}", root);
  EXPECT_EQ(test::read_file(QString::fromStdString(json_path)).toStdString(), expected_json);
}

TEST(FileLineReport, ScopesAndFilters) {
  const std::string root = fixture_root().toStdString();
  flr::Options options;
  options.root = fixture_root();
  options.dir_scope = "direct";
  const flr::Report direct = flr::scan(options);
  ASSERT_EQ(direct.per_directory.size(), 4u);  // skipme is not ignored here
  EXPECT_EQ(direct.per_directory[0].first, ".");
  // In direct scope a folder counts just the files it holds itself, so the root has 5 of the 11.
  EXPECT_EQ(direct.per_directory[0].second.totals().files, 5);
  EXPECT_EQ(direct.grand.files, 11);

  options.dir_scope = "recursive";
  const flr::Report recursive = flr::scan(options);
  // In recursive scope a folder includes everything below it, so the root's totals must equal the
  // grand totals.
  EXPECT_EQ(recursive.per_directory[0].second.totals().files, recursive.grand.files);
  EXPECT_EQ(recursive.per_directory[0].second.totals().total_bytes, recursive.grand.total_bytes);

  // No extension tables, and small folders left out.
  const ToolRun r =
      run({"--root", root, "--top-ext-per-dir", "0", "--min-files-per-dir", "3", "--no-default-ignores"});
  EXPECT_EQ(r.out.find("Ignored dirs"), std::string::npos);
  // The two kinds add up to the whole: 9 text files and 2 binary ones make 11.
  EXPECT_NE(r.out.find("\n[DIR] .\n  files=11, text=9, binary=2, lines(text)=14, bytes=66\n"),
            std::string::npos)
      << r.out;
  // The minimum is 3 files, so src with 5 keeps its block while the folders checked next lose
  // theirs.
  EXPECT_NE(r.out.find("\n  [DIR] src\n    files=5,"), std::string::npos);
  EXPECT_EQ(r.out.find("[DIR] src/deep"), std::string::npos);
  EXPECT_EQ(r.out.find("[DIR] skipme"), std::string::npos);
  EXPECT_EQ(r.out.find("| LINES(text) |"), std::string::npos);
}

TEST(FileLineReport, IgnoredNamesAndAMissingRoot) {
  QTemporaryDir tmp;
  QDir(tmp.path()).mkpath("build/deep");
  QDir(tmp.path()).mkpath("keep/build");
  // Opening for writing creates an empty file, and the temporary QFile closes it at the end of the
  // statement.
  QFile(tmp.filePath("build/deep/a.txt")).open(QIODevice::WriteOnly);
  QFile(tmp.filePath("keep/build/b.txt")).open(QIODevice::WriteOnly);
  QFile(tmp.filePath("keep/c.txt")).open(QIODevice::WriteOnly);
  flr::Options options;
  options.root = tmp.path();
  // An ignored name counts at any depth: build/deep/a.txt and keep/build/b.txt are both skipped,
  // which leaves keep/c.txt.
  EXPECT_EQ(flr::scan(options).grand.files, 1);
  // The root itself is scanned even under an ignored name.
  options.root = tmp.filePath("build");
  EXPECT_EQ(flr::scan(options).grand.files, 1);

  const ToolRun missing = run({"--root", tmp.filePath("nothing").toStdString()});
  // A missing root is reported as an empty tree with exit code 0, not as an error.
  EXPECT_EQ(missing.code, 0);
  EXPECT_NE(missing.out.find("  Total files       : 0\n"), std::string::npos);
  EXPECT_EQ(missing.out.find("[DIR]"), std::string::npos);
  EXPECT_TRUE(missing.out.ends_with("=== Per-directory report (scope: recursive) ===\n")) << missing.out;

  // "~" is the home folder.
  flr::Options home;
  home.root = "~";
  // The options are filled in directly here, so the expansion has to happen in scan() and not in
  // the argument parsing.
  EXPECT_EQ(flr::scan(home).root, QDir::cleanPath(QDir::homePath()));

  // The JSON path names an existing folder, so it cannot be opened for writing. The failure is
  // told in the normal output and the exit code stays 0.
  const ToolRun bad_json =
      run({"--root", tmp.path().toStdString(), "--json", tmp.filePath("keep").toStdString()});
  EXPECT_EQ(bad_json.code, 0);
  EXPECT_NE(bad_json.out.find("\nCould not write JSON report: "), std::string::npos);
}

TEST(FileLineReport, CommandLineErrors) {
  // In order: a value outside the allowed words, a number that is not whole, a missing value, an
  // unknown option, and a value given to a plain switch.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--dir-scope", "sideways"},
                                             {"--top-ext-per-dir", "1.5"},
                                             {"--root"},
                                             {"--bogus"},
                                             {"--follow-symlinks=1"}}) {
    const ToolRun r = run(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_TRUE(r.err.starts_with("usage: file_line_report")) << r.err;
    EXPECT_TRUE(r.out.empty()) << "nothing is scanned";
  }
  // Asking for help is no error: the text goes to the normal output with code 0, while the cases
  // above use the error stream and code 2.
  const ToolRun help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Recursive file report: overall + per-folder (direct/recursive) by extension"),
            std::string::npos);
}

TEST(FileLineReport, ExtensionsSniffingAndLines) {
  // A leading dot alone or a trailing one gives no extension. Case is folded, and of several parts
  // just the last counts, so a.b.C gives .c; .tar.gz and .tar.xz stay whole.
  const std::vector<std::pair<std::string, std::string>> exts = {
      {".bashrc", "<no_ext>"}, {"name.", "<no_ext>"}, {"Makefile", "<no_ext>"}, {"archive.TAR.GZ", ".tar.gz"},
      {"a.tar.xz", ".tar.xz"}, {"a.b.C", ".c"},       {"x.tgz", ".tgz"}};
  for (const auto& [name, ext] : exts) EXPECT_EQ(flr::normalize_ext(name), ext) << name;
  EXPECT_EQ(flr::binary_exts().size(), 63u);
  EXPECT_FALSE(flr::binary_exts().count(".tar.gz"));

  QTemporaryDir tmp;
  const auto file = [&](const char* name, const QByteArray& bytes) {
    QFile f(tmp.filePath(name));
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    // Closed before the path is returned, so the bytes are on disk when the reader opens the file.
    f.close();
    return tmp.filePath(name);
  };
  EXPECT_FALSE(flr::looks_binary_by_sniffing(file("empty", "")));
  // The length is passed because the data holds zero bytes, and the literal is split so that the
  // hex escape does not swallow the letter a. The byte order mark makes this text; the same
  // characters without it, next, count as binary.
  EXPECT_FALSE(flr::looks_binary_by_sniffing(file("u16", QByteArray("\xFF\xFE"
                                                                    "a\0\n\0",
                                                                    6))));
  EXPECT_TRUE(flr::looks_binary_by_sniffing(file("u16raw", QByteArray("a\0\n\0", 4))));
  // Three control bytes in nine are enough to count as binary, while three tabs in nine are not.
  EXPECT_TRUE(flr::looks_binary_by_sniffing(file("ctl",
                                                 "\x01\x02\x03"
                                                 "abcdef")));
  EXPECT_FALSE(flr::looks_binary_by_sniffing(file("tabs", "\t\t\tabcdef")));
  // A file that cannot be opened counts as binary here, while the line count below gives no value
  // at all.
  EXPECT_TRUE(flr::looks_binary_by_sniffing(tmp.filePath("absent")));

  EXPECT_EQ(flr::count_lines_fast(file("e", "")), 0);
  // A last line without a newline still counts, so both spellings of two lines give 2.
  EXPECT_EQ(flr::count_lines_fast(file("ab", "a\nb")), 2);
  EXPECT_EQ(flr::count_lines_fast(file("abn", "a\nb\n")), 2);
  EXPECT_EQ(flr::count_lines_fast(tmp.filePath("absent")), std::nullopt);
}

}  // namespace file_line_report_test
}  // namespace vantrel
