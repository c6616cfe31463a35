#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/release_history.h"

namespace vantrel::release_history {
namespace release_history_test {

class ReleaseHistory : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  void write(const char* name, const QByteArray& text) {
    QFile file(dir_.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    clear_release_history_cache();
  }
  void SetUp() override { set_release_folder(dir_.path()); }
  void TearDown() override { set_release_folder({}); }
};

const char* kHistory = R"({
  "schema_version": 1, "current_version": "0.3.8", "edition": "public", "current_record_sha256": "ab",
  "current_release": {"version": "0.3.8", "notes": {"en": "  Faster charts. ", "fa": " نمودار سریع‌تر "},
                      "date": "2024-05-01"},
  "releases": {"0.3.8": {"version": "0.3.8"}, "0.3.7": {"version": "0.3.7"}, "junk": 5}
})";

TEST_F(ReleaseHistory, NothingInstalled) {
  EXPECT_EQ(release_snapshot(), Json::object());
  EXPECT_EQ(current_release(), Json::object());
  EXPECT_EQ(all_releases(), Json::object());
  EXPECT_EQ(release_notes(), "");
}

TEST_F(ReleaseHistory, ReleaseDocument) {
  write("release_history.json", kHistory);
  EXPECT_EQ(release_snapshot()["current_version"], "0.3.8");
  EXPECT_EQ(current_release()["date"], "2024-05-01");
  const Json releases = all_releases();
  EXPECT_EQ(releases.size(), 2u);
  EXPECT_TRUE(releases.contains("0.3.7"));
  EXPECT_FALSE(releases.contains("junk"));
  EXPECT_EQ(release_notes(), "Faster charts.");
  EXPECT_EQ(release_notes("FA-IR"), "نمودار سریع‌تر");
  EXPECT_EQ(release_notes(" persian "), "نمودار سریع‌تر");
  EXPECT_EQ(release_notes("de"), "Faster charts.");
  EXPECT_EQ(release_notes(""), "Faster charts.");
}

TEST_F(ReleaseHistory, NoFallbackToTheOtherLanguage) {
  write("release_history.json", R"({"current_release": {"notes": {"en": "Only English"}}})");
  EXPECT_EQ(release_notes("fa"), "");
  EXPECT_EQ(release_notes("en"), "Only English");
  write("release_history.json", R"({"current_release": {"notes": "not an object"}, "releases": []})");
  EXPECT_EQ(release_notes("en"), "");
  EXPECT_EQ(all_releases(), Json::object());
  write("release_history.json", R"({"current_release": [1]})");
  EXPECT_EQ(current_release(), Json::object());
}

TEST_F(ReleaseHistory, RecordFileStandsInForAMissingOrBrokenDocument) {
  write("release_record.json",
        "\xEF\xBB\xBF{\"version\": \" 0.4.0 \", \"notes\": {\"en\": \"New\"}, \"extra\": 1}");
  const Json doc = release_snapshot();
  EXPECT_EQ(doc["schema_version"], 1);
  EXPECT_EQ(doc["current_version"], "0.4.0");
  EXPECT_EQ(doc["current_release"]["extra"], 1);
  EXPECT_EQ(doc["releases"]["0.4.0"]["notes"]["en"], "New");
  EXPECT_EQ(release_notes(), "New");

  write("release_history.json", "{broken");
  EXPECT_EQ(release_snapshot()["current_version"], "0.4.0");

  write("release_record.json", R"({"version": "  ", "notes": {}})");
  EXPECT_EQ(release_snapshot()["releases"], Json::object());
}

TEST_F(ReleaseHistory, DocumentOfAnotherKindIsEmptyEvenWithARecord) {
  write("release_record.json", R"({"version": "0.4.0"})");
  write("release_history.json", R"([{"version": "0.4.0"}])");
  EXPECT_EQ(release_snapshot(), Json::object());
  EXPECT_EQ(current_release(), Json::object());
}

TEST_F(ReleaseHistory, ReadOnceUntilCleared) {
  write("release_history.json", kHistory);
  EXPECT_EQ(release_snapshot()["current_version"], "0.3.8");
  QFile file(dir_.filePath("release_history.json"));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"current_version": "0.3.9"})");
  file.close();
  EXPECT_EQ(release_snapshot()["current_version"], "0.3.8");
  clear_release_history_cache();
  EXPECT_EQ(release_snapshot()["current_version"], "0.3.9");
}

}  // namespace release_history_test
}  // namespace vantrel::release_history
