/*
 * Checks which edition the build reports and which features that turns on. The answer depends on
 * three pieces of process-wide state: the packaged override, the profile path and the cached
 * profile. The fixture points the path into a temporary folder and undoes the override and path
 * afterwards, so tests start without a profile. Without a usable profile, a source build counts as
 * internal and a packaged one as public.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "core/features.h"

namespace vantrel::features {
namespace features_test {

class Features : public ::testing::Test {
 protected:
  QTemporaryDir dir_;
  QString profile_path() const { return dir_.filePath("build_profile.json"); }
  // The cache is cleared after the file is closed, so the next question reads the complete new
  // text. A failed ASSERT here leaves this helper but not the calling test.
  void write_profile(const QByteArray& text) {
    QFile file(profile_path());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    clear_feature_profile_cache();
  }
  void SetUp() override { set_build_profile_path(profile_path()); }  // no file yet
  // Both settings outlive the fixture, so leaving them in place would change the edition seen by
  // later tests.
  void TearDown() override {
    set_packaged_override(std::nullopt);
    set_build_profile_path({});
  }
};

TEST_F(Features, FromSourceWithoutProfileIsInternal) {
  EXPECT_EQ(build_edition(), "internal");
  EXPECT_TRUE(feature_enabled("journal"));
  EXPECT_TRUE(feature_enabled("journal_review"));
  EXPECT_FALSE(feature_enabled("local_meta_forensics"));
}

TEST_F(Features, PackagedWithoutProfileIsPublic) {
  set_packaged_override(true);
  EXPECT_EQ(build_edition(), "public");
  for (const char* f : {"journal", "journal_review", "local_meta_forensics"})
    EXPECT_FALSE(feature_enabled(f)) << f;
}

// The edition is trimmed and lower-cased, so "  Internal " works. An unknown word or a value that
// is not text falls back to public in a packaged build.
TEST_F(Features, ProfileEdition) {
  set_packaged_override(true);
  write_profile(R"({"edition": "  Internal "})");
  EXPECT_EQ(build_edition(), "internal");
  EXPECT_TRUE(feature_enabled("journal"));
  write_profile(R"({"edition": "beta"})");
  EXPECT_EQ(build_edition(), "public");
  write_profile(R"({"edition": 1})");
  EXPECT_EQ(build_edition(), "public");
}

// With no edition argument the profile's own switches win, so "journal": 0 turns the feature off.
// A valid argument skips them and asks the catalogue, where journal is on for internal and
// local_meta_forensics is off for both editions.
TEST_F(Features, ProfileSwitchesAnswerOnlyWithoutAGivenEdition) {
  write_profile(R"({"features": {"local_meta_forensics": true, "journal": 0}})");
  EXPECT_TRUE(feature_enabled("local_meta_forensics"));
  EXPECT_FALSE(feature_enabled("journal"));
  EXPECT_FALSE(feature_enabled("local_meta_forensics", "public"));
  EXPECT_FALSE(feature_enabled("local_meta_forensics", "internal"));
  EXPECT_TRUE(feature_enabled("journal", " INTERNAL "));
  EXPECT_FALSE(feature_enabled("journal", "public"));
  // An invalid edition still answers from the catalogue, for the build's edition.
  EXPECT_TRUE(feature_enabled("journal", "beta"));
  EXPECT_FALSE(feature_enabled("local_meta_forensics", "beta"));
}

TEST_F(Features, NamesAndBrokenProfiles) {
  EXPECT_TRUE(feature_enabled("  JOURNAL "));
  EXPECT_FALSE(feature_enabled("no_such_feature"));
  EXPECT_FALSE(feature_enabled(""));
  // The build is marked as packaged so that the fallback is public, which sets a rejected profile
  // apart from one read as internal.
  set_packaged_override(true);
  for (const char* broken : {R"(["internal"])", "{not json", "", "\"internal\""}) {
    write_profile(broken);
    EXPECT_EQ(build_edition(), "public") << broken;
  }
  // A UTF-8 byte order mark before the JSON is skipped. The brace ends the last hex escape, as it
  // is not a hex digit.
  write_profile("\xEF\xBB\xBF{\"edition\": \"internal\"}");
  EXPECT_EQ(build_edition(), "internal");
}

TEST_F(Features, ProfileIsReadOnceUntilCleared) {
  write_profile(R"({"edition": "public"})");
  EXPECT_EQ(build_edition(), "public");
  // Written directly because write_profile would clear the cache, and this test needs the stale
  // answer first.
  QFile file(profile_path());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(R"({"edition": "internal"})");
  file.close();
  EXPECT_EQ(build_edition(), "public");
  clear_feature_profile_cache();
  EXPECT_EQ(build_edition(), "internal");
}

TEST_F(Features, MatrixIsACopyOfTheCatalogue) {
  Json matrix = feature_matrix();
  ASSERT_EQ(matrix.size(), 3u);
  EXPECT_EQ(matrix["journal"]["label"], "Journal");
  EXPECT_EQ(matrix["journal_review"]["label"], "Journal Review");
  EXPECT_EQ(matrix["local_meta_forensics"]["public"], false);
  EXPECT_EQ(matrix["local_meta_forensics"]["internal"], false);
  EXPECT_EQ(matrix["journal"]["internal"], true);
  // Changing the returned object must reach neither a later matrix nor the feature lookup.
  matrix["journal"]["internal"] = false;
  EXPECT_EQ(feature_matrix()["journal"]["internal"], true);
  EXPECT_TRUE(feature_enabled("journal"));
}

}  // namespace features_test
}  // namespace vantrel::features
