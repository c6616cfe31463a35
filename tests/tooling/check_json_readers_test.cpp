// scripts/check-json-readers on the real tree and on a small planted one.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>

#include "support/test_files.h"

namespace vantrel {
namespace {

struct ReaderCheck {
  int code = -1;
  QString out;
};

ReaderCheck check_json_readers(const QStringList& folders) {
  QProcess p;
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(QStringLiteral(VANTREL_SOURCE_DIR "/scripts/check-json-readers"), folders);
  if (!p.waitForFinished(60000)) return {};
  return {p.exitCode(), QString::fromUtf8(p.readAll())};
}

TEST(CheckJsonReaders, TheTreePasses) {
  const ReaderCheck run = check_json_readers({});
  EXPECT_EQ(run.code, 0) << run.out.toStdString();
}

TEST(CheckJsonReaders, ADirectReadFailsWithItsFileAndLine) {
  QTemporaryDir dir;
  const QString src = dir.path() + "/src";
  // The one reader and a comment that names the call pass.
  ASSERT_TRUE(test::write_file(src + "/core/json.cpp", "Json v = Json::parse(text.begin(), text.end());\n"));
  ASSERT_TRUE(test::write_file(src + "/feeds/frames.cpp", "  // not Json::parse(body): the depth limit\n"));
  ReaderCheck run = check_json_readers({src});
  EXPECT_EQ(run.code, 0) << run.out.toStdString();

  struct Case {
    const char* line;
  };
  for (const Case& c : {Case{"  Json payload = Json::parse(inflated, nullptr, false);"},
                        Case{"  auto v = nlohmann::json::parse(text);"},
                        Case{"  auto v = nlohmann::ordered_json::from_cbor(bytes);"},
                        Case{"  const bool ok = Json::sax_parse(a, b, &reader);"},
                        Case{"  auto v = R\"({})\"_json;"}}) {
    SCOPED_TRACE(c.line);
    ASSERT_TRUE(test::write_file(src + "/feeds/history.cpp", QString("// history\n") + c.line + "\n"));
    run = check_json_readers({src});
    EXPECT_EQ(run.code, 1);
    EXPECT_TRUE(run.out.contains("feeds/history.cpp:2: calls the JSON library's reader")) << run.out.toStdString();
    EXPECT_FALSE(run.out.contains("frames.cpp")) << run.out.toStdString();
  }
}

}  // namespace
}  // namespace vantrel
