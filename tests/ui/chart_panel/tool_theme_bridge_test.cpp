/*
 * Drives ToolThemeBridge as its callers do, through text arguments and JSON text replies, against
 * a database file under a temporary home. Templates are saved, listed, updated and deleted, and
 * each tool and mode also has a last template id and last settings. The tests cover how tool, mode
 * and name are normalised, which error word each refusal carries, how two bridges share one file,
 * and what is answered when the store cannot open.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "core/config.h"
#include "core/json.h"
#include "support/scoped_env.h"
#include "ui/chart_panel/tool_theme_bridge.h"

namespace vantrel {
namespace tool_theme_bridge_test {

// Throws on text that is not JSON, so a malformed reply fails the test at once instead of
// comparing as an empty value.
Json reply(const QString& text) {
  return parse_json_or_throw(to_std(text));
}

class ToolThemeBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(home.isValid()); }
  // Uses EXPECT because a GoogleTest ASSERT cannot stand in a function that returns a value; after
  // a failure the helper still goes on to parse the data.
  Json list(ToolThemeBridge& b, const char* tool, const char* mode) {
    const Result<QString> r = b.listTemplates(tool, mode);
    EXPECT_TRUE(r.ok) << r.error;
    return reply(r.data);
  }
  // Declared before the HOME override, whose initialiser reads its path. The reverse order on
  // destruction also ends the override before the folder is removed.
  QTemporaryDir home;
  test::ScopedEnv home_env{"HOME", home.path().toStdString()};
  test::ScopedEnv profile_env{"VANTREL_RUNTIME_PROFILE_JSON", std::nullopt};
};

TEST_F(ToolThemeBridgeTest, SavesOneRowPerToolModeAndName) {
  // The data folder does not exist yet: the store makes it.
  ToolThemeBridge bridge(config::db_file());
  const Json first = reply(bridge.saveTemplate("box", "dark", "Mine", R"({"fillColor":"#111111"})"));
  // Tool, mode and name are trimmed, and the first two also ignore case, so this save hits the
  // same row: the id stays and the colour changes to #222222.
  const Json second = reply(bridge.saveTemplate(" Box ", "DARK", " Mine ", R"({"fillColor":"#222222"})"));
  ASSERT_EQ(first["ok"], true);
  EXPECT_EQ(first["id"], second["id"]);
  const Json light = reply(bridge.saveTemplate("box", "LIGHT", "Mine", R"({"fillColor":"#333333"})"));
  EXPECT_NE(light["id"], first["id"]);
  // A mode other than light counts as dark, which is why this row turns up in the dark list below,
  // and why listing with "anything" finds it.
  EXPECT_EQ(reply(bridge.saveTemplate("box", "sepia", "Other", "[1]"))["ok"], true);

  const Json dark = list(bridge, "BOX", "anything");
  ASSERT_EQ(dark.size(), 2u);
  EXPECT_EQ(dark[0]["name"], "Mine");
  EXPECT_EQ(dark[0]["settings"]["fillColor"], "#222222");
  EXPECT_EQ(dark[1]["name"], "Other");
  EXPECT_EQ(dark[1]["settings"], Json::object());  // an array reads as no settings
  EXPECT_EQ(list(bridge, "box", " light ")[0]["settings"]["fillColor"], "#333333");

  struct Case {
    QString tool, name, settings;
    const char* error;
  };
  // A blank tool or name answers invalid, unparsable settings answer bad_json. Empty settings text
  // is no error, as the save after the loop shows.
  for (const Case& c : {Case{"box", "", "{}", "invalid"}, Case{" ", "n", "{}", "invalid"},
                        Case{"box", "n", "{bad", "bad_json"}}) {
    const Json r = reply(bridge.saveTemplate(c.tool, "dark", c.name, c.settings));
    EXPECT_EQ(r, (Json{{"ok", false}, {"error", c.error}})) << c.error;
  }
  EXPECT_EQ(reply(bridge.saveTemplate("trend", "dark", "Empty", ""))["ok"], true);
}

TEST_F(ToolThemeBridgeTest, LastTemplatesAndSettings) {
  ToolThemeBridge bridge(config::db_file());
  const long long id = reply(bridge.saveTemplate("box", "dark", "T", "{}"))["id"].get<long long>();
  EXPECT_EQ(bridge.getLastTemplateId("box", "dark"), 0);
  EXPECT_EQ(reply(bridge.setLastTemplateId("box", "dark", id))["ok"], true);
  EXPECT_EQ(bridge.getLastTemplateId(" BOX", "dark"), id);
  EXPECT_EQ(bridge.getLastTemplateId("box", "light"), 0);
  // Deleting a last template clears it.
  EXPECT_EQ(reply(bridge.deleteTemplate(id)), (Json{{"ok", true}}));
  EXPECT_EQ(bridge.getLastTemplateId("box", "dark"), 0);
  // An id that is not a number is answered with ok false and no error word.
  EXPECT_EQ(reply(bridge.deleteTemplate("word")), (Json{{"ok", false}}));

  // The setter stores an id without looking for its template, so callers may read back an id that
  // has no row. A negative id reads back as 0, the value for none.
  EXPECT_EQ(reply(bridge.setLastTemplateId("box", "dark", 999))["ok"], true);  // not checked here
  EXPECT_EQ(bridge.getLastTemplateId("box", "dark"), 999);
  EXPECT_EQ(reply(bridge.setLastTemplateId("box", "dark", -5))["ok"], true);
  EXPECT_EQ(bridge.getLastTemplateId("box", "dark"), 0);
  EXPECT_EQ(reply(bridge.setLastTemplateId("", "dark", 3))["error"], "invalid");

  // Unset settings read as an empty object in text form, so a caller can parse the answer without
  // a special case.
  EXPECT_EQ(bridge.getLastSettings("trend", "dark"), "{}");
  EXPECT_EQ(reply(bridge.setLastSettings("trend", "dark", "not json"))["error"], "bad_json");
  EXPECT_EQ(reply(bridge.setLastSettings("", "dark", "{}"))["error"], "invalid");
  ASSERT_EQ(reply(bridge.setLastSettings("trend", "dark", R"({"strokeColor":"#abcdef","text":"é"})"))["ok"],
            true);
  EXPECT_EQ(reply(bridge.getLastSettings("trend", "dark"))["text"], "é");
  ASSERT_EQ(reply(bridge.setLastSettings("trend", "dark", R"({"strokeColor":"#000000"})"))["ok"], true);
  EXPECT_EQ(reply(bridge.getLastSettings("trend", "dark"))["strokeColor"], "#000000");
  EXPECT_EQ(reply(bridge.clearLastSettings("trend", "dark")), (Json{{"ok", true}}));
  EXPECT_EQ(bridge.getLastSettings("trend", "dark"), "{}");
  EXPECT_EQ(reply(bridge.clearLastSettings(" ", "dark"))["error"], "invalid");

  EXPECT_EQ(reply(bridge.updateTemplate(0, "{}"))["error"], "invalid");
  // Updating an id that has no row still answers ok, so ok does not prove that a template changed;
  // only the id 0 is refused here.
  EXPECT_EQ(reply(bridge.updateTemplate(12345, "{}")), (Json{{"ok", true}}));
}

// Both bridges stay open throughout, so each must read the file again instead of relying on rows
// it listed earlier. The change travels both ways: first saves, second updates, first sees 0.5.
TEST_F(ToolThemeBridgeTest, ASecondStoreSeesTheFirstsTemplates) {
  ToolThemeBridge first(config::db_file());
  ToolThemeBridge second(config::db_file());
  const long long id =
      reply(first.saveTemplate("fib", "dark", "Gold", R"({"levels":[]})"))["id"].get<long long>();
  ASSERT_EQ(list(second, "fib", "dark").size(), 1u);
  EXPECT_EQ(reply(second.updateTemplate(id, R"({"levels":[0.5]})"))["ok"], true);
  EXPECT_EQ(list(first, "fib", "dark")[0]["settings"]["levels"][0], 0.5);
}

// With no usable database the bridge does not throw. Listing returns a failed Result, saving
// answers the error db, and the two getters fall back to the values they give for nothing stored.
TEST_F(ToolThemeBridgeTest, AStoreThatCannotOpenAnswersItsFailures) {
  QTemporaryDir not_a_file;
  ToolThemeBridge dir_store(not_a_file.path());  // a folder is no database
  EXPECT_FALSE(dir_store.listTemplates("box", "dark").ok);
  EXPECT_EQ(reply(dir_store.saveTemplate("box", "dark", "n", "{}"))["error"], "db");
  EXPECT_EQ(dir_store.getLastSettings("box", "dark"), "{}");
  EXPECT_EQ(dir_store.getLastTemplateId("box", "dark"), 0);
  EXPECT_EQ(reply(dir_store.deleteTemplate(1)), (Json{{"ok", false}}));
}

}  // namespace tool_theme_bridge_test
}  // namespace vantrel
