// Replays the inputs kept under data/fuzz/<harness> through the fuzz
// harnesses built into this executable, and the cases generated here: the
// crashing inputs of earlier fuzzing stay fixed.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <string>

#include "core/json.h"
#include "core/settings.h"
#include "core/user_archives.h"
#include "fuzz_support.h"
#include "support/scoped_env.h"

namespace vantrel {
namespace fuzz_replay_test {

int replay(const std::string& target, const QByteArray& input) {
  auto it = fuzz::targets().find(target);
  if (it == fuzz::targets().end()) {
    ADD_FAILURE() << "no fuzz harness named " << target;
    return -1;
  }
  // Harnesses point HOME at their own folder; the other tests keep theirs.
  test::ScopedEnv home("HOME", qgetenv("HOME").toStdString());
  return it->second(reinterpret_cast<const uint8_t*>(input.constData()), static_cast<size_t>(input.size()));
}

std::string nested(int depth, char open, char close, const std::string& inner = "1") {
  return std::string(depth, open) + inner + std::string(depth, close);
}

TEST(FuzzReplay, KeptInputsReadWithoutFault) {
  const QDir root(QStringLiteral(VANTREL_TEST_DATA_DIR "/fuzz"));
  const QStringList harnesses = root.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  ASSERT_FALSE(harnesses.isEmpty());
  int inputs = 0;
  for (const QString& harness : harnesses) {
    QDirIterator files(root.filePath(harness), QDir::Files);
    while (files.hasNext()) {
      const QString path = files.next();
      QFile f(path);
      ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
      SCOPED_TRACE(path.toStdString());
      EXPECT_NO_THROW(replay(harness.toStdString(), f.readAll()));
      ++inputs;
    }
  }
  EXPECT_GT(inputs, 0);
}

TEST(FuzzReplay, EveryHarnessReplaysWithoutFaultOnEmptyAndTinyInputs) {
  ASSERT_GE(fuzz::targets().size(), 10u);
  for (const auto& [name, target] : fuzz::targets()) {
    SCOPED_TRACE(name);
    for (const char* input : {"", "\x01", "{", "[]", "{}", "\x01{}", "null"})
      EXPECT_NO_THROW(replay(name, QByteArray(input)));
  }
}

// Generated deep nesting: every JSON reader refuses it as unreadable.
TEST(FuzzReplay, DeepNestingIsRefusedByEveryJsonReader) {
  const std::string deep = "{\"a\":" + nested(100000, '[', ']') + ",\"b\":1}";
  EXPECT_FALSE(parse_json(deep));
  EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH + 1, '[', ']')));
  EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH, '[', ']')));
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(parse_json("[\"" + std::string(5000, '[') + "\\\"" + std::string(5000, '{') + "\"]"));
  EXPECT_TRUE(parse_json_object(deep).empty());
  EXPECT_THROW(parse_json_or_throw(deep), std::runtime_error);

  for (const char* target :
       {"fuzz_json", "fuzz_settings_file", "fuzz_diagnosis_settings", "fuzz_site_list", "fuzz_release_notes",
        "fuzz_journal", "fuzz_bar_records", "fuzz_consent", "fuzz_site_reply", "fuzz_broker_time_cache"}) {
    SCOPED_TRACE(target);
    EXPECT_NO_THROW(replay(target, QByteArray::fromStdString(deep)));
  }
  // A manifest whose magic nests 100,000 levels, and the same as a payload.
  EXPECT_NO_THROW(replay("fuzz_settings_archive",
                         QByteArray::fromStdString("\x01{\"magic\":" + nested(100000, '[', ']') + "}")));
  EXPECT_NO_THROW(replay("fuzz_settings_archive", QByteArray::fromStdString("\x00" + deep)));
  // A day body that nests deep hands over to the document reader.
  EXPECT_NO_THROW(
      replay("fuzz_day_file", QByteArray::fromStdString("{\"a\":[[" + nested(100000, '{', '}', "") + "]]}")));
}

// Generated wide objects: an account.info reply whose account has 100,000
// members and rows of as many keys read through the relay client and the
// trade-row readers (the reader once spent half a minute on each).
TEST(FuzzReplay, WideObjectsReadThroughTheReplyReaders) {
  std::string members;
  for (int i = 0; i < 100000; ++i) members += (i ? ",\"k" : "\"k") + std::to_string(i) + "\":" + std::to_string(i);
  EXPECT_NO_THROW(replay("fuzz_relay_reply",
                         QByteArray::fromStdString("\x03{\"ok\":true,\"data\":{\"account\":{" + members + "}}}")));
  EXPECT_NO_THROW(replay("fuzz_trade_rows", QByteArray::fromStdString("\x01[{" + members + "}]")));
  EXPECT_NO_THROW(replay("fuzz_json", QByteArray::fromStdString("{" + members + "}")));
}

// Generated records for the plan and stream readers: replay plans beside
// the largest id there is (the next id once overflowed), and a gateway
// position upserted twice with 100,000 members, which the reducer lays over
// the stored row (that overlay cost the square of the members).
TEST(FuzzReplay, PlanAndStreamRecordsAtTheirEdges) {
  EXPECT_NO_THROW(
      replay("fuzz_replay_plans", QByteArray(R"([{"id": 9223372036854775807}, {"id": 1}, {"id": "2"}])")));
  EXPECT_NO_THROW(replay("fuzz_replay_plans", QByteArray(R"([{"id": "9223372036854775807"}])")));
  std::string members;
  for (int i = 0; i < 100000; ++i) members += ",\"k" + std::to_string(i) + "\":" + std::to_string(i);
  const std::string row =
      R"({"ticket":7,"symbol":"EURUSD","type":0,"volume":0.1,"price_open":1.1)" + members + "}";
  const std::string upsert = R"({"type":"position.upsert","position":)" + row + "}";
  EXPECT_NO_THROW(replay("fuzz_gateway_stream",
                         QByteArray::fromStdString("[{\"events\":[" + upsert + "," + upsert + "]}]")));
  EXPECT_NO_THROW(replay(
      "fuzz_layout_plans",
      QByteArray::fromStdString(R"({"plans":[{"id":1,"layout_code":"GRID4X2"}],"charts":{"0":{"tf":"H1")" +
                                members + "}}}")));
}

// A settings file nested 100,000 levels deep reads as a broken file: the
// defaults, the file kept aside, no crash.
TEST(FuzzReplay, DeepSettingsFileReadsAsBroken) {
  QTemporaryDir home;
  test::ScopedEnv env("HOME", home.path().toStdString());
  QDir().mkpath(home.path() + "/.vantrel");
  QFile f(settings::settings_file());
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(QByteArray::fromStdString("{\"theme_mode\":" + nested(100000, '[', ']') + "}"));
  f.close();
  const Json record = settings::load_settings();
  EXPECT_EQ(record, settings::default_settings());
}

}  // namespace fuzz_replay_test
}  // namespace vantrel
