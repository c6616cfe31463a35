/*
 * Saves the sizes of the workspace splitters for each layout and decides which saved sizes may be
 * applied again. A key names the layout, the splitter readings become a state object stored under
 * such a key, and on restoring the items are matched by id against the current splitters. Whatever
 * cannot be read or does not fit is left alone, so the current sizes stay.
 */
#include <gtest/gtest.h>

#include "application/workspace/splitter_layouts.h"

namespace vantrel {
namespace splitter_layouts_test {

TEST(SplitterLayouts, KeysAndTheStoredForm) {
  EXPECT_EQ(workspace_layout_key(" Single ", 7), "single");
  EXPECT_EQ(workspace_layout_key("plan", 7), "plan:7");
  // A plan without an id has no key of its own, and neither has an empty mode, so the result is
  // empty.
  EXPECT_EQ(workspace_layout_key("plan", std::nullopt), "");
  EXPECT_EQ(workspace_layout_key("", std::nullopt), "");
  // Text that does not parse, or parses to something other than an object, reads as no layouts.
  for (const char* stored : {"", "garbage", "[1, 2]", "\"text\""})
    EXPECT_EQ(parse_splitter_layouts(stored), Json::object()) << stored;
  const Json layouts = {{"plan:3", {{"v", 1}, {"items", Json::array({{{"id", "Ré"}, {"count", 2}}})}}}};
  // The stored text has a space after each comma and colon, keeps the key order and writes
  // non-ASCII letters unescaped.
  EXPECT_EQ(dump_splitter_layouts(layouts),
            "{\"plan:3\": {\"v\": 1, \"items\": [{\"id\": \"Ré\", \"count\": 2}]}}");
  EXPECT_EQ(dump_splitter_layouts(Json::array()), "{}");
  EXPECT_EQ(parse_splitter_layouts(dump_splitter_layouts(layouts)), layouts);
}

TEST(SplitterLayouts, StateKeepsSplittersWorthRestoring) {
  // Two of the five readings are kept: the root and the unnamed one, which still has 100 left
  // after its negative size is raised to 0.
  const std::vector<WorkspaceSplitterReading> splitters = {
      {"vantrelWorkspaceSplitterRoot", "h", {420, 300, 480}},
      {"", "v", {100, -5}},   // unnamed; a negative size counts as 0
      {"one", "h", {900}},    // one child: nothing to drag
      {"zero", "h", {0, 0}},  // collapsed: nothing to keep
      {"unread", "", {1, 2}},
  };
  const Json state = workspace_splitter_state(splitters);
  EXPECT_EQ(state.at("v"), 1);
  ASSERT_EQ(state.at("items").size(), 2u);
  EXPECT_EQ(state.at("items")[0], (Json{{"id", "vantrelWorkspaceSplitterRoot"},
                                        {"orientation", "h"},
                                        {"count", 3},
                                        {"sizes", {420, 300, 480}}}));
  // An unnamed splitter is identified by its position in the readings, here 1, so the order of the
  // readings must stay stable between saving and restoring.
  EXPECT_EQ(state.at("items")[1].at("id"), "splitter:1");
  EXPECT_EQ(state.at("items")[1].at("sizes"), (Json{100, 0}));
}

TEST(SplitterLayouts, OnlyFittingItemsAreRestoredTable) {
  const std::vector<WorkspaceSplitterReading> current = {
      {"vantrelWorkspaceSplitterRoot", "h", {400, 400, 400}}};
  struct Case {
    const char* name;
    Json item;
    bool restored;
  };
  // Fits the current splitter in id, orientation and count. The variants below each spoil one
  // aspect of it.
  const Json good = {
      {"id", "vantrelWorkspaceSplitterRoot"}, {"orientation", "h"}, {"count", 3}, {"sizes", {420, 300, 480}}};
  Json other_count = good;
  other_count["count"] = 2;
  // The sizes are changed along with the count, so the item is consistent in itself and is refused
  // only for not matching the three current children.
  other_count["sizes"] = {600, 600};
  Json other_orientation = good;
  other_orientation["orientation"] = "v";
  Json short_sizes = good;
  short_sizes["sizes"] = {420, 300};
  Json zero_sum = good;
  zero_sum["sizes"] = {0, -1, 0};
  Json text_size = good;
  text_size["sizes"] = {420, "wide", 480};
  Json other_id = good;
  other_id["id"] = "vantrelWorkspaceSplitterRow0";
  const Case cases[] = {
      {"fits", good, true},
      {"count of another layout", other_count, false},
      {"orientation", other_orientation, false},
      {"sizes short of the count", short_sizes, false},
      {"sizes add up to 0", zero_sum, false},
      {"unreadable size", text_size, false},
      {"unknown id", other_id, false},
  };
  for (const Case& c : cases) {
    const auto sizes =
        workspace_splitter_sizes_to_restore({{"v", 1}, {"items", Json::array({c.item})}}, current);
    // The result has one entry per current splitter, in the same order, and an empty optional
    // where nothing is restored.
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].has_value(), c.restored) << c.name;
    // The sizes come back unscaled.
    if (c.restored) { EXPECT_EQ(*sizes[0], (std::vector<int>{420, 300, 480})); }
  }
  // A later item with the same id wins; a state without items restores nothing.
  Json later = good;
  later["sizes"] = {100, 100, 1000};
  const auto sizes = workspace_splitter_sizes_to_restore({{"items", Json::array({good, later})}}, current);
  EXPECT_EQ(*sizes[0], (std::vector<int>{100, 100, 1000}));
  EXPECT_FALSE(workspace_splitter_sizes_to_restore({{"items", "x"}}, current)[0]);
  EXPECT_FALSE(workspace_splitter_sizes_to_restore("x", current)[0]);
}

}  // namespace splitter_layouts_test
}  // namespace vantrel
