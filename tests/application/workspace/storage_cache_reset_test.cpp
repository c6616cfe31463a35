// The texts and counts of the storage cache reset.
#include <gtest/gtest.h>

#include "application/workspace/storage_cache_reset.h"
#include "core/number_text.h"
#include "infrastructure/storage/candle_query_repository.h"

namespace vantrel {
namespace storage_cache_reset_test {

// Units step by 1024 and end at GB, so 5 TiB shows as 5 × 1024 = 5,120.0 GB. Bytes are whole
// numbers and larger units have one decimal. Negative, text and null sizes count as 0.
TEST(StorageCacheReset, SizesInTheirUnits) {
  struct Case {
    Json size;
    const char* text;
  };
  const double tib = 1024.0 * 1024.0 * 1024.0 * 1024.0;
  const Case cases[] = {
      {0, "0 B"},
      {1023, "1,023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {-5, "0 B"},
      {"x", "0 B"},
      {Json(), "0 B"},
      {1048576, "1.0 MB"},
      {5 * tib, "5,120.0 GB"},
      {1500000.0 * tib, "1,536,000,000.0 GB"},
  };
  for (const Case& c : cases) EXPECT_EQ(format_cache_bytes(c.size), c.text) << c.size.dump();
}

// Digits after the point are not grouped, the minus sign does not count as a digit, and text that
// is not a number passes through unchanged.
TEST(StorageCacheReset, ThousandsGroupOnlyTheWholePart) {
  EXPECT_EQ(group_thousands("1234567.891"), "1,234,567.891");
  EXPECT_EQ(group_thousands("-1000"), "-1,000");
  EXPECT_EQ(group_thousands("999"), "999");
  EXPECT_EQ(group_thousands("abc"), "abc");
  EXPECT_EQ(grouped_int(12345), "12,345");
}

TEST(StorageCacheReset, CountsQuestionAndResult) {
  CandleCacheCounts candles;
  candles.candles = 1200;
  candles.bar_current = 34;
  const Json counts =
      storage_cache_counts({{"history_files", 2}, {"history_bytes", 1536}, {"history_days", 1001}}, candles);
  // 1200 candles and 34 current bars make 1234 legacy records; the 2 history files bring the total
  // to 1236. The 1001 indexed days are not part of it.
  EXPECT_EQ(counts.at("legacy_total"), 1234);
  EXPECT_EQ(counts.at("total"), 1236);
  EXPECT_EQ(counts.at("history_complete_days"), 0) << "absent keys read as 0";
  EXPECT_EQ(storage_cache_reset_question(counts),
            "This will delete 2 history file cache item(s) (1.5 KB) and 1,001 indexed day row(s).\n\n"
            "It will also clear 1,234 legacy candle database record(s), if any.\n\n"
            "All charts will reload and request history from the DP again.\n\nDo you want to continue?");
  // The number of files comes from the reset's own result, 1 rather than the 2 counted before. The
  // days and legacy records come from the earlier counts.
  EXPECT_EQ(storage_cache_reset_done({{"history_files", 1}}, counts),
            "Deleted 1 history cache file(s), 1,001 indexed day row(s), and 1,234 legacy candle record(s). "
            "Charts will reload now.");
}

}  // namespace storage_cache_reset_test
}  // namespace vantrel
