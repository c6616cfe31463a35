// scripts/check-json-readers on the real tree and on a small planted one.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "support/script_run.h"
#include "support/test_files.h"

namespace vantrel {
namespace check_json_readers_test {

using ReaderCheck = test::ScriptRun;

// An empty list passes no folders, which leaves the choice of what to check to the script.
ReaderCheck check_json_readers(const QStringList& folders) {
  return test::run_script(QStringLiteral("check-json-readers"), folders);
}

TEST(CheckJsonReaders, TheTreePasses) {
  const ReaderCheck run = check_json_readers({});
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
}

// The planted tree must pass first, so that each later failure can only come from the line added
// to history.cpp.
TEST(CheckJsonReaders, ADirectReadFailsWithItsFileAndLine) {
  QTemporaryDir dir;
  const QString src = dir.path() + "/src";
  // The one reader and a comment that names the call pass.
  ASSERT_TRUE(test::write_file(src + "/core/json.cpp", "Json v = Json::parse(text.begin(), text.end());\n"));
  ASSERT_TRUE(test::write_file(src + "/feeds/frames.cpp", "  // not Json::parse(body): the depth limit\n"));
  ReaderCheck run = check_json_readers({src});
  EXPECT_EQ(run.code, 0) << run.out.toStdString();

  // The forms differ on purpose: the alias, the full namespace, a binary format, the event parser
  // and the literal suffix must each be caught.
  for (const char* line :
       {"  Json payload = Json::parse(inflated, nullptr, false);", "  auto v = nlohmann::json::parse(text);",
        "  auto v = nlohmann::ordered_json::from_cbor(bytes);",
        "  const bool ok = Json::sax_parse(a, b, &reader);", "  auto v = R\"({})\"_json;"}) {
    SCOPED_TRACE(line);
    ASSERT_TRUE(test::write_file(src + "/feeds/history.cpp", QByteArray("// history\n") + line + "\n"));
    run = check_json_readers({src});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("feeds/history.cpp:2: calls the JSON library's reader"))
        << run.out.toStdString();
    // The comment in frames.cpp must stay unreported even in a run that fails.
    EXPECT_FALSE(run.out.contains("frames.cpp")) << run.out.toStdString();
  }
}

}  // namespace check_json_readers_test
}  // namespace vantrel
