// The trade rays' map of values in the order stored, and its finder of keys
// asked in ascending order.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/trade_rays/trade_rays.h"

namespace vantrel {
namespace insertion_map_test {

using Key = std::pair<int, std::string>;

TEST(InsertionMap, TheAscendingFinderFindsWhatFindFinds) {
  // Two charts, with gaps the finder must step over or search past.
  InsertionMap<Key, int> map;
  int n = 0;
  for (const int chart : {1, 2})
    for (const char* uid : {"a:1", "a:2", "a:4", "a:5", "a:6", "a:7", "b:1", "c:9"}) map[{chart, uid}] = ++n;
  map.erase({1, "a:5"});
  const std::vector<std::string> asked[] = {
      {"a:1", "a:2", "a:4", "a:6", "b:1", "c:9"},  // all there, in order
      {"a:0", "a:3", "a:5", "a:8", "c:9", "d:1"},  // absent ones between and past the end
      {"a:1", "a:7", "b:1"},                       // further apart than a step or two
      {"c:9", "a:1", "b:1", "a:2", "a:2"},         // out of order and twice
      {},
  };
  for (const int chart : {0, 1, 2, 3})
    for (const auto& uids : asked) {
      auto finder = InsertionMap<Key, int>::AscendingFinder(map);
      for (const std::string& uid : uids) {
        const int* expected = map.find({chart, uid});
        const int* found = finder.find({chart, uid});
        EXPECT_EQ(found, expected) << "chart " << chart << ", " << uid;
      }
    }
  // Updated in place: found at its place, its value the new one.
  map[{2, "a:4"}] = 99;
  auto finder = InsertionMap<Key, int>::AscendingFinder(map);
  ASSERT_NE(finder.find({2, "a:4"}), nullptr);
  EXPECT_EQ(*finder.find({2, "a:4"}), 99);
  EXPECT_EQ(map.begin()->second, 1);
}

}  // namespace insertion_map_test
}  // namespace vantrel
