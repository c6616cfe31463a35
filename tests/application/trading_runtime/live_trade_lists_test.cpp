#include "application/trading_runtime/live_trade_lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace vantrel {

TEST(LiveTradeLists, ListsStartEmptyAndTakeOnlyTheirShape) {
  LiveTradeLists lists;
  EXPECT_EQ(*lists.positions(), Json::array());
  EXPECT_EQ(*lists.pending_orders(), Json::array());
  EXPECT_EQ(*lists.pending_order_states(), Json::object());

  lists.publish_positions(Json::array({Json{{"ticket", 1}}}));
  lists.publish_pending_orders(Json{{"not", "a list"}});
  lists.publish_pending_order_states(Json::array({1}));
  EXPECT_EQ(lists.positions()->size(), 1u);
  EXPECT_EQ(*lists.pending_orders(), Json::array());
  EXPECT_EQ(*lists.pending_order_states(), Json::object());
}

// A list is taken apart only when its last holder lets it go: a reader's
// snapshot outlives replacements and the lists themselves, nested values and all.
TEST(LiveTradeLists, AHeldListStaysWholeUntilItsLastHolderLetsGo) {
  const Json rows =
      Json::array({Json{{"ticket", 1}, {"symbol", "EURUSD"}, {"mm", Json{{"risk", 2.5}}}},
                   Json::array({1, 2}), Json{{"ticket", 2}, {"comment", std::string(40, 'x')}}});
  JsonSnapshot held;
  {
    LiveTradeLists lists;
    lists.publish_positions(rows);
    held = lists.positions();
    lists.publish_positions(Json::array());
    EXPECT_EQ(*held, rows);
    lists.publish_positions(rows);
    EXPECT_EQ(*lists.positions(), rows);
  }
  EXPECT_EQ(*held, rows);
}

// A reader holding a snapshot keeps scanning what it took while the owner
// replaces the list; every snapshot is one whole published list.
TEST(LiveTradeLists, WorkerReadersSeeWholeListsWhileTheOwnerSwapsThem) {
  LiveTradeLists lists;
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        const JsonSnapshot rows = lists.positions();
        const JsonSnapshot pending = lists.pending_orders();
        for (const JsonSnapshot& list : {rows, pending}) {
          if (list->empty()) continue;
          const int first = list->front().at("ticket").get<int>();
          for (const Json& row : *list)
            if (row.at("ticket").get<int>() != first) torn.fetch_add(1);
        }
      }
    });
  }
  for (int round = 1; round <= 400; ++round) {
    Json rows = Json::array();
    for (int i = 0; i < 20; ++i) rows.push_back(Json{{"ticket", round}});
    lists.publish_positions(rows);
    lists.publish_pending_orders(rows);
    lists.publish_pending_order_states(Json{{"tag", Json{{"order_ticket", round}}}});
  }
  stop.store(true);
  for (std::thread& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lists.positions()->front().at("ticket"), 400);
}

}  // namespace vantrel
