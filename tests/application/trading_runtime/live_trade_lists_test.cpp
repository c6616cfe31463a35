#include "application/trading_runtime/live_trade_lists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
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

// Lists let go are taken apart on the lists' worker, whichever thread lets
// go last: readers dropping snapshots on their own threads while the owner
// publishes, and snapshots outliving the lists, which then go where they are
// let go. Every list handed over is taken apart (no queue left behind), and
// every snapshot still held reads whole to the end.
TEST(LiveTradeLists, ListsLetGoAnywhereAreTakenApartWhileHeldOnesStayWhole) {
  const auto list_of = [](int round) {
    Json rows = Json::array();
    for (int i = 0; i < 30; ++i)
      rows.push_back(Json{{"ticket", round}, {"comment", std::string(40, 'c')}, {"mm", Json{{"risk", i}}}});
    return rows;
  };
  std::vector<JsonSnapshot> outliving;
  std::atomic<int> torn{0};
  {
    auto lists = std::make_unique<LiveTradeLists>();
    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
      readers.emplace_back([&] {
        std::vector<JsonSnapshot> kept;
        while (!stop.load()) {
          kept.push_back(lists->positions());
          if (kept.size() > 5) kept.erase(kept.begin());  // often the last holder of the oldest
          for (const JsonSnapshot& list : kept) {
            if (list->empty()) continue;
            const int first = list->front().at("ticket").get<int>();
            for (const Json& row : *list)
              if (row.at("ticket").get<int>() != first ||
                  row.at("comment").get_ref<const std::string&>().size() != 40)
                torn.fetch_add(1);
          }
        }
      });
    }
    for (int round = 1; round <= 300; ++round) {
      lists->publish_positions(list_of(round));
      if (round % 100 == 0) outliving.push_back(lists->positions());
    }
    stop.store(true);
    for (std::thread& t : readers) t.join();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (lists->releases_queued() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(lists->releases_queued(), 0u) << "the worker takes apart what it is handed";
    lists->publish_positions(list_of(301));
    lists.reset();  // drains and joins with lists still queued and held
  }
  EXPECT_EQ(torn.load(), 0);
  ASSERT_EQ(outliving.size(), 3u);
  for (std::size_t i = 0; i < outliving.size(); ++i) EXPECT_EQ(*outliving[i], list_of(100 * int(i + 1)));
  outliving.clear();  // taken apart here, the worker being gone
}

}  // namespace vantrel
