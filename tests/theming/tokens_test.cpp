/*
 * Pins the theme's token tables and the colours and palette built from them. Tokens come from
 * tokens_for() for a mode, with_derived() fills in the ones that depend on others, and
 * build_palette() turns a table into Qt palette roles. The tests follow that path, and they also
 * feed in empty and partial tables to fix the fallbacks. Only the icon test writes files, so it
 * alone runs on the temporary home fixture.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include "core/config.h"
#include "core/json.h"
#include "support/temp_home.h"
#include "support/test_files.h"
#include "theming/palette.h"
#include "theming/tokens.h"

namespace vantrel::theming {
namespace tokens_test {

using TokensTest = test::TempHomeTest;

// Case and surrounding spaces are ignored, so "  LiGhT " is light. Other words, and the empty
// string, fall back to dark instead of failing.
TEST(ThemeTokens, ModesNormaliseToLightOnlyForTheWordLight) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"light", "light"}, {"  LiGhT ", "light"}, {"", "dark"}, {"DARK", "dark"}, {"sepia", "dark"}};
  for (const auto& [mode, expected] : cases) {
    const ThemeTokens table = tokens_for(mode);
    EXPECT_EQ(table.size(), 70u) << mode;
    EXPECT_EQ(table.value("mode"), expected) << mode;
    EXPECT_EQ(table.value("bg_window"), expected == "light" ? "#ffffff" : "#0b0f14") << mode;
  }
}

TEST(ThemeTokens, BothTablesHaveEveryTokenInOrder) {
  const std::vector<std::string> first = {"mode", "bg_window", "bg_panel", "bg_popup", "fg"};
  const std::vector<std::string> last = {"panel_bg", "panel_border", "loading_bg", "loading_fg",
                                         "font_size_sm"};
  for (const char* mode : {"dark", "light"}) {
    const ThemeTokens table = tokens_for(mode);
    const auto& entries = table.entries();
    ASSERT_EQ(entries.size(), 70u);
    for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(entries[i].first, first[i]);
    // The table has 70 entries, so the last five sit at 65 to 69. A token added or removed moves
    // these positions and the counts, which have to be changed together.
    for (std::size_t i = 0; i < last.size(); ++i) EXPECT_EQ(entries[65 + i].first, last[i]);
    // These two pin the seam in the order: 70 entries less the 37 that deriving an empty table
    // gives is 33, the index of selection_bg.
    EXPECT_EQ(entries[32].first, "icon_spin_down");
    EXPECT_EQ(entries[33].first, "selection_bg");
    for (const auto& [name, value] : entries) EXPECT_FALSE(value.empty()) << name;
  }
}

TEST(ThemeTokens, DerivedTokensFollowTheirChains) {
  struct Case {
    const char* mode;
    const char* token;
    const char* value;
  };
  // The rgba() texts carry alpha as 0 to 255, not as a fraction: dark fg_disabled is the text
  // colour #FFD54A, or 255,213,74, at alpha 115.
  const Case cases[] = {
      {"dark", "accent_border", "#87CEEB"},
      {"dark", "popup_bg", "#000000"},
      {"light", "popup_bg", "#ffffff"},
      {"dark", "tab_bg", "#0a0d12"},
      {"light", "tab_bg", "#e3e3e3"},
      {"dark", "fg_disabled", "rgba(255,213,74,115)"},
      {"light", "input_disabled_bg", "rgba(0,0,0,8)"},
      {"dark", "chart_tool_bg", "rgba(255,255,255,15)"},
      {"light", "loading_fg", "#111827"},
      {"dark", "chart_tool_radius", "0"},
      {"light", "danger_hover_bg", "rgba(239,68,68,40)"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(tokens_for(c.mode).value(c.token), c.value) << c.mode << " " << c.token;
}

TEST(ThemeTokens, DerivingAnEmptyOrPartialTableUsesTheFallbacks) {
  // With no input, what comes out is just the derived tokens, each at the end of its fallback
  // chain.
  const ThemeTokens empty = with_derived({});
  EXPECT_EQ(empty.size(), 37u);
  const std::vector<std::pair<const char*, const char*>> expected = {
      {"input_hover_border", "#888"},
      {"accent_border", "#87CEEB"},
      {"fg_disabled", "#777"},
      {"input_disabled_bg", "#e3e3e3"},
      {"popup_bg", "#ffffff"},
      {"btn_hover_bg", "transparent"},
      {"tool_bg", "transparent"},
      {"tool_fg", "#000000"},
      {"chart_tool_bg", "transparent"},
      {"dialog_bg", "#ffffff"},
      {"selection_bg", "rgba(135,206,235,80)"},
      {"font_size_sm", "12"},
  };
  for (const auto& [name, value] : expected) EXPECT_EQ(empty.value(name), value) << name;

  // A value already in the table wins, so a theme can set a derived token outright.
  EXPECT_EQ(with_derived({{"accent_border", "#123456"}}).value("accent_border"), "#123456");
  const ThemeTokens accent = with_derived({{"accent", "#abcdef"}});
  EXPECT_EQ(accent.value("accent_border"), "#abcdef");
  EXPECT_EQ(accent.value("toggle_active_border"), "#abcdef");
  // When both are given, focus comes before accent for the border tokens; with accent alone, as
  // above, they take accent.
  const ThemeTokens focus = with_derived({{"accent", "#abcdef"}, {"focus", "#010203"}});
  EXPECT_EQ(focus.value("accent_border"), "#010203");
  EXPECT_EQ(focus.value("toggle_active_border"), "#010203");
}

TEST_F(TokensTest, IconTokensPreferTheDataFolderCopy) {
  // Read before the local copy exists, so this is the packaged path that the later checks compare
  // with.
  const QString packaged = QString::fromStdString(tokens_for("light").value("icon_combo_arrow"));
  EXPECT_TRUE(packaged.endsWith(QStringLiteral("/icons/chevron_down.svg"))) << packaged.toStdString();
  EXPECT_FALSE(packaged.startsWith(config::data_dir()));
  EXPECT_FALSE(packaged.contains(QLatin1Char('\\')));

  const QString local = config::data_dir() + QStringLiteral("/icons/chevron_down.svg");
  ASSERT_TRUE(test::write_file(local, "<svg/>"));
  // The same call now gives another path, so the data folder is looked at on each call and not
  // just once.
  const QString picked = QString::fromStdString(tokens_for("light").value("icon_combo_arrow"));
  // The canonical path is compared because a temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(picked, QFileInfo(local).canonicalFilePath());
  // The choice is made file by file: dark uses chevron_down_gold.svg, which has no local copy, so
  // it still comes from the packaged folder.
  EXPECT_EQ(QString::fromStdString(tokens_for("dark").value("icon_combo_arrow")),
            packaged.left(packaged.lastIndexOf(QLatin1Char('/'))) + QStringLiteral("/chevron_down_gold.svg"));
}

TEST(ThemeTokens, QssPathsAreAbsoluteWithForwardSlashes) {
  // The file need not exist. Backslashes are turned round because a style sheet reads them as
  // escapes.
  EXPECT_EQ(qss_path(QStringLiteral("/no/such\\dir/x.svg")), QStringLiteral("/no/such/dir/x.svg"));
  EXPECT_TRUE(QDir::isAbsolutePath(qss_path(QStringLiteral("relative.svg"))));
}

// Each channel is bg + (fg - bg) * alpha / 255, rounded. For the first case red is 11 + 244 * 15 /
// 255 = 25.35, so 25 or 0x19, and blue is 20 + 235 * 15 / 255 = 33.8, so 34 or 0x22. Alpha 0
// leaves the background and 255 replaces it.
TEST(ThemePalette, BlendingMatchesTheWorkedExamples) {
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"#0b0f14", "rgba(255,255,255,15)", "#191d22"}, {"#0b0f14", "rgba(255,255,255,31)", "#292c31"},
      {"#ffffff", "rgba(0,0,0,15)", "#f0f0f0"},       {"#ffffff", "rgba(0,0,0,46)", "#d1d1d1"},
      {"#ffffff", "rgba(1,2,3,0)", "#ffffff"},        {"#ffffff", "rgba(1,2,3,255)", "#010203"},
  };
  for (const auto& [bg, fg, expected] : cases) {
    const QColor blended = blend_over(parse_token_color(bg), parse_token_color(fg));
    EXPECT_EQ(blended.name().toStdString(), expected) << fg << " over " << bg;
    EXPECT_EQ(blended.alpha(), 255);
  }
}

TEST(ThemePalette, ColourTextsParseWithAlphaOrBecomeBlack) {
  EXPECT_EQ(parse_token_color("rgba(255,213,74,115)"), QColor(255, 213, 74, 115));
  EXPECT_EQ(parse_token_color("#FFD54A"), QColor(255, 213, 74));
  // Text that does not parse gives opaque black, which is a valid colour and not equal to a
  // default QColor.
  EXPECT_EQ(parse_token_color("not a colour"), QColor(0, 0, 0));
  EXPECT_EQ(parse_token_color(""), QColor(0, 0, 0));
}

TEST(ThemePalette, RolesOfBothModesAndOfAnEmptyTable) {
  struct Case {
    const char* mode;
    QPalette::ColorRole role;
    QPalette::ColorGroup group;
    QColor value;
  };
  // Button and Mid are expected as opaque blends: dark #191d22 and #292c31 are the first two
  // results of the blending test. Placeholder and disabled text keep their alpha of 115 instead.
  const Case cases[] = {
      {"dark", QPalette::Window, QPalette::Active, QColor("#0b0f14")},
      {"dark", QPalette::WindowText, QPalette::Inactive, QColor("#FFD54A")},
      {"dark", QPalette::Base, QPalette::Active, QColor("#0a0d12")},
      {"dark", QPalette::Button, QPalette::Active, QColor("#191d22")},
      {"dark", QPalette::Mid, QPalette::Active, QColor("#292c31")},
      {"dark", QPalette::PlaceholderText, QPalette::Active, QColor(255, 213, 74, 115)},
      {"dark", QPalette::Text, QPalette::Disabled, QColor(255, 213, 74, 115)},
      {"light", QPalette::Button, QPalette::Active, QColor("#f0f0f0")},
      {"light", QPalette::Mid, QPalette::Disabled, QColor("#d1d1d1")},
      {"light", QPalette::Base, QPalette::Active, QColor("#ffffff")},
      {"light", QPalette::Highlight, QPalette::Active, QColor("#87CEEB")},
      {"light", QPalette::HighlightedText, QPalette::Active, QColor("#ffffff")},
      {"light", QPalette::ButtonText, QPalette::Disabled, QColor(17, 24, 39, 115)},
      {"light", QPalette::LinkVisited, QPalette::Active, QColor("#87CEEB")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(build_palette(tokens_for(c.mode)).color(c.group, c.role), c.value) << c.mode << " " << c.role;
  }
  // An empty table uses fallbacks that belong to the palette: Highlight becomes #3b82f6, where the
  // light table gives #87CEEB.
  const QPalette empty = build_palette({});
  EXPECT_EQ(empty.color(QPalette::Window), QColor("#000000"));
  EXPECT_EQ(empty.color(QPalette::Text), QColor("#ffffff"));
  EXPECT_EQ(empty.color(QPalette::ButtonText), QColor("#ffffff"));
  EXPECT_EQ(empty.color(QPalette::Button), QColor("#000000"));
  EXPECT_EQ(empty.color(QPalette::Mid), QColor("#333333"));
  EXPECT_EQ(empty.color(QPalette::Highlight), QColor("#3b82f6"));
}

}  // namespace tokens_test
}  // namespace vantrel::theming
