#pragma once
// What a replay run has copied from the daily history files into the Store,
// so that the copy it makes again after every reply reads and compares only
// the pages something has changed since: a day the page's read rests on
// (history_day_changes()) or a Store row in the times it wrote
// (candle_row_changes()). Anything the journals cannot tell, or a row
// written by anyone else while the run copied, makes the next copy a whole
// one. Kept for one run, on the GUI thread.
#include <QtGlobal>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::chart_replay {

class ReplayHydrationMemo {
 public:
  using Pair = std::pair<std::string, std::string>;  // symbol and timeframe as the Store keeps them

  // Where a walk over the pages starts and stops; walks with other bounds share nothing.
  struct Walk {
    qint64 cursor = 0;
    qint64 floor = 0;
    bool operator==(const Walk&) const = default;
  };
  struct Page {
    qint64 cursor = 0;  // read strictly before it
    qint64 oldest = 0;  // its smallest positive broker-or-time, 0 for none
    bool more = false;
    qint64 first_day = 0;  // the days its read rests on; 0: every day up to last_day
    qint64 last_day = 0;
    bool rows = false;  // its write had bars
    qint64 first_t = 0;
    qint64 last_t = 0;
    std::optional<qint64> utc_offset;  // what its write remembers
    bool repeatable = true;            // false: its write runs again every time
  };
  // The pages of the run's last walk that still read the same, and which of
  // them must write again because rows in their times changed.
  struct Reuse {
    std::vector<Page> pages;
    std::vector<bool> rewrite;
  };
  // The journals' positions before a walk reads or writes.
  struct Start {
    qint64 days = 0;
    qint64 rows = 0;
  };

  Start start() const;
  Reuse reusable(const Pair& pair, const Walk& walk) const;
  // The walk just made, whose own writes were `writes` calls changing `rows`
  // rows; kept when nobody else changed the pair's rows meanwhile and its
  // pages' times do not overlap (then a page written alone ends as the whole
  // walk would leave it).
  void keep(const Pair& pair, const Walk& walk, std::vector<Page> pages, Start start, qint64 writes,
            qint64 rows);
  void clear() { entries_.clear(); }

 private:
  struct Entry {
    Walk walk;
    std::vector<Page> pages;
    qint64 days_at = 0;
    qint64 rows_at = 0;
  };
  std::map<Pair, Entry> entries_;
};

}  // namespace vantrel::chart_replay
