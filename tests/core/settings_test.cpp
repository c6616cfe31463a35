/*
 * Runs the settings store against a real file below a temporary HOME, so a test starts without a
 * settings file. Raw bytes go in through the fixture's write_file and come back through the
 * getters, while setters are checked by parsing the file from disk. The tests hold the store to
 * three rules: values are normalised on reading, a save keeps keys it does not know, and a file
 * that cannot be used is moved aside before a new one is written.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "core/config.h"
#include "core/settings.h"
#include "support/scoped_env.h"

namespace vantrel {
namespace settings_test {

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }

  QString file() const { return settings::settings_file(); }
  // The folder is made first because opening a QFile for writing does not create parent folders.
  // The file is closed when f goes out of scope, so the bytes are on disk before the store reads
  // them.
  void write_file(const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(config::data_dir()));
    QFile f(file());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  }
  // A file that cannot be opened and an empty file both give an empty array.
  QByteArray read_file(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
  // Text that does not parse becomes a null Json, which is why callers check is_object() before
  // looking at keys.
  Json file_json() { return parse_json(read_file(file()).toStdString()).value_or(Json()); }

  // The order of these two members matters: home_env is initialised from home.path(), so home has
  // to be built first. On the way out home_env is destroyed before the folder is deleted.
  QTemporaryDir home;
  test::ScopedEnv home_env{"HOME", home.path().toStdString()};
};

TEST_F(SettingsFile, PathAndDefaultRecord) {
  EXPECT_EQ(file(), home.path() + "/.vantrel/settings.json");
  const Json d = settings::default_settings();
  std::vector<std::string> keys;
  for (const auto& [k, v] : d.items()) keys.push_back(k);
  // Comparing vectors checks the order as well as the names, since a save writes the keys in this
  // order.
  EXPECT_EQ(keys,
            (std::vector<std::string>{"update_manifest_url", "update_force_https", "theme", "ui_scale_factor",
                                      "server_list_url", "last_notified_update_version"}));
  EXPECT_EQ(d["update_manifest_url"], config::get_update_manifest_url());
  EXPECT_EQ(d["update_force_https"], true);
  EXPECT_EQ(d["theme"], "dark");
  EXPECT_EQ(d["ui_scale_factor"], 1.0);
  EXPECT_EQ(d["last_notified_update_version"], "");
}

TEST_F(SettingsFile, MissingFileReadsAsDefaultsWithoutWriting) {
  EXPECT_EQ(settings::load_settings(), settings::default_settings());
  // Loading creates the data folder even though it leaves the file unwritten.
  EXPECT_TRUE(QFileInfo(config::data_dir()).isDir());
  EXPECT_FALSE(QFileInfo::exists(file()));
  EXPECT_EQ(settings::get_theme_mode(), "dark");
  EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 1.0);
  EXPECT_EQ(settings::get_last_notified_update_version(), "");
}

TEST_F(SettingsFile, FirstSetterWritesTheWholeRecord) {
  EXPECT_EQ(settings::set_theme_mode(" LIGHT "), "light");
  const Json on_disk = file_json();
  ASSERT_TRUE(on_disk.is_object());
  // One setter call on a missing file stores the six default keys, not just the theme.
  EXPECT_EQ(on_disk.size(), 6u);
  EXPECT_EQ(on_disk["theme"], "light");
  EXPECT_EQ(settings::get_theme_mode(), "light");
  // Indented by two, with the key order of the default record.
  EXPECT_TRUE(read_file(file()).startsWith("{\n  \"update_manifest_url\": "));
  // An unknown mode falls back to dark, and that fallback replaces the stored "light".
  EXPECT_EQ(settings::set_theme_mode("sepia"), "dark");
  EXPECT_EQ(file_json()["theme"], "dark");
}

TEST_F(SettingsFile, ObjectIsKeptWithUnknownKeysAndNonAscii) {
  write_file(R"({"theme": "LIGHT", "custom": {"name": "تهران"}})");
  const Json record = settings::load_settings();
  EXPECT_EQ(record.size(), 2u) << "missing keys are not filled in";
  EXPECT_EQ(settings::get_theme_mode(), "light");
  EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 1.0);

  // The setter trims its text and changes one key. The raw "LIGHT" checked below stays as it was,
  // because the getter lowercases on reading without writing back.
  EXPECT_EQ(settings::set_last_notified_update_version("  2.4.1 "), "2.4.1");
  EXPECT_EQ(settings::get_last_notified_update_version(), "2.4.1");
  const QByteArray text = read_file(file());
  EXPECT_TRUE(text.contains("\"name\": \"تهران\"")) << text.toStdString();
  EXPECT_EQ(file_json()["theme"], "LIGHT");
}

TEST_F(SettingsFile, UiScaleIsClampedAndRounded) {
  // The range is 0.5 to 1.5, numeric text is accepted, and other text or null gives 1.0. The last
  // two cases are exact ties in binary: 0.625 goes to 0.62 and 0.875 to 0.88, so halves round to
  // the even digit.
  struct Case {
    Json stored;
    double expected;
  } cases[] = {{1.234, 1.23}, {2, 1.5},       {0.1, 0.5},        {"1.25", 1.25},
               {"big", 1.0},  {nullptr, 1.0}, {0.125 * 5, 0.62}, {0.875, 0.88}};
  for (const auto& c : cases) {
    Json record = Json::object();
    record["ui_scale_factor"] = c.stored;
    // The record is saved with the value as given, so the limits seen here are applied by the
    // getter.
    ASSERT_TRUE(settings::save_settings(record));
    EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), c.expected) << c.stored.dump();
  }
  EXPECT_DOUBLE_EQ(settings::set_ui_scale_factor(1.499), 1.5);
  EXPECT_EQ(file_json()["ui_scale_factor"], 1.5);
  EXPECT_DOUBLE_EQ(settings::set_ui_scale_factor("0.9"), 0.9);
  EXPECT_DOUBLE_EQ(settings::set_ui_scale_factor("tiny"), 1.0);
}

TEST_F(SettingsFile, UnusableFileIsMovedAsideNotOverwritten) {
  struct Case {
    const char* name;
    QByteArray bytes;
  } cases[] = {{"broken JSON", "{\"theme\": \"light\","}, {"array", "[1, 2]"}, {"empty", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Names set aside by the previous case are cleared too. Otherwise ".corrupt" would be taken
    // and the next file would get a numbered name.
    for (const QString& old : QDir(config::data_dir()).entryList({"settings.json*"})) {
      QFile::remove(config::data_dir() + "/" + old);
    }
    write_file(c.bytes);
    // This first load moves the file, so the getters after it meet a missing file and answer with
    // defaults.
    EXPECT_EQ(settings::load_settings(), settings::default_settings());
    EXPECT_EQ(settings::get_theme_mode(), "dark");
    EXPECT_DOUBLE_EQ(settings::get_ui_scale_factor(), 1.0);
    EXPECT_EQ(read_file(file() + ".corrupt"), c.bytes);
    EXPECT_FALSE(QFileInfo::exists(file()));
  }
  // A second broken file keeps the first one aside too.
  write_file("{oops");
  EXPECT_EQ(settings::set_theme_mode("light"), "light");
  // This is the empty file left by the last case of the loop, still under the first name.
  EXPECT_EQ(read_file(file() + ".corrupt"), QByteArray());
  EXPECT_EQ(read_file(file() + ".corrupt.1"), QByteArray("{oops"));
  EXPECT_EQ(file_json()["theme"], "light");
}

TEST_F(SettingsFile, SaveRefusesToReplaceAFileItCannotMoveAside) {
  write_file("{broken");
  // Every name aside is taken, so the file cannot be moved out of the way.
  QDir data(config::data_dir());
  ASSERT_TRUE(data.mkdir("settings.json.corrupt"));
  // Together with the plain name this takes 1000 names, ".corrupt" and ".corrupt.1" to
  // ".corrupt.999".
  for (int n = 1; n < 1000; ++n) ASSERT_TRUE(data.mkdir(QString("settings.json.corrupt.%1").arg(n)));
  EXPECT_EQ(settings::get_theme_mode(), "dark");
  // The setter returns the normalised value even when it could not be stored; save_settings is
  // what reports the failure.
  EXPECT_EQ(settings::set_theme_mode("light"), "light");
  EXPECT_FALSE(settings::save_settings(settings::default_settings()));
  EXPECT_EQ(read_file(file()), QByteArray("{broken"));
}

TEST_F(SettingsFile, UrlsComeFromTheServerDefault) {
  EXPECT_EQ(settings::get_update_manifest_url(), config::get_update_manifest_url());
  const std::string api = config::get_api_base_url();
  EXPECT_EQ(settings::get_server_list_url(), api.empty() ? "" : api + "/data-servers");
  // The stored URLs and the false flag are ignored: the getters answer from config, and HTTPS
  // stays forced.
  write_file(R"({"update_manifest_url": "http://elsewhere/x.json", "server_list_url": "http://elsewhere/list",
                 "update_force_https": false})");
  EXPECT_EQ(settings::get_update_manifest_url(), config::get_update_manifest_url());
  EXPECT_TRUE(settings::get_update_force_https());
}

}  // namespace settings_test
}  // namespace vantrel
