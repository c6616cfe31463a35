#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "domain/bar_json.h"
#include "domain/bars.h"

namespace vantrel {
namespace bars_test {

// No text of a bar is ever cut, short or long, copied or moved.
TEST(BarText, KeepsEveryTextWhole) {
  const std::string cases[] = {
      "",
      "history-file-cache",
      "2024-03-15T10:00:00+03:00",
      "2024-03-15T10:00:00.000000+03:00",  // 32 bytes: was cut to "...+03:0"
      std::string(BarText::INLINE_CAPACITY, 'x'),
      std::string(BarText::INLINE_CAPACITY + 1, 'y'),
      "server-feed:" + std::string(300, 'z') + "\xD9\x85",
  };
  for (const std::string& text : cases) {
    BarText t(text);
    EXPECT_EQ(t.view(), text);
    EXPECT_EQ(std::string(t.c_str()), text);
    BarText copy = t;
    EXPECT_EQ(copy, text);
    BarText moved = std::move(copy);
    EXPECT_EQ(moved, text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty
    moved = moved;              // self-assignment keeps the text
    EXPECT_EQ(moved, text);
    moved = moved.view();  // assigning its own text as well
    EXPECT_EQ(moved, text);
    moved = "short";
    EXPECT_EQ(moved, "short");
  }
}

TEST(BarText, BarsCarryLongTextsThroughCopiesAndJson) {
  Bar bar;
  bar.time = 1'710'486'000;
  bar.broker_open_time = "2024-03-15T10:00:00.000000+03:00";
  bar.source = "a-long-source-name-of-a-relay-server-feed";
  std::vector<Bar> bars(50, bar);
  bars.reserve(500);  // a move of every element
  for (const Bar& b : bars) {
    EXPECT_EQ(b.broker_open_time, "2024-03-15T10:00:00.000000+03:00");
    EXPECT_EQ(b.source, "a-long-source-name-of-a-relay-server-feed");
  }
  const Json j = bar_to_json(bar);
  EXPECT_EQ(j["broker_open_time"], "2024-03-15T10:00:00.000000+03:00");
  EXPECT_EQ(j["source"], "a-long-source-name-of-a-relay-server-feed");
  auto back = bar_from_json(j);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->broker_open_time, bar.broker_open_time);
  EXPECT_EQ(back->source, bar.source);
}

}  // namespace bars_test
}  // namespace vantrel
