#pragma once
// Which stored keys changed, for a reader that keeps something derived from
// stored rows or files and wants to know cheaply whether it still holds.
// Every change names its pair (symbol, timeframe) and the keys it touched
// (bar times, day starts); the reader remembers a position and later asks
// which keys of its pair changed after it. An answer is never narrower than
// the truth: when the journal cannot tell, it says so. Safe from any thread.
#include <QtGlobal>

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel {

class ChangeJournal {
 public:
  struct Span {
    qint64 first = 0;
    qint64 last = 0;  // inclusive
    bool operator==(const Span&) const = default;
  };
  struct Changes {
    std::vector<Span> spans;
    qint64 rows = 0;      // the changes those spans stand for
    qint64 position = 0;  // the answer holds up to here
  };

  explicit ChangeJournal(std::size_t capacity = 4096);

  // Moves with every recorded change.
  qint64 position() const;
  // Keys first..last of the pair, changed `rows` times; call it once the
  // change is visible to every reader.
  void record(std::string_view symbol, std::string_view timeframe, Span keys, qint64 rows = 1);
  // A change that cannot be named: no position before it can be answered.
  void record_unknown();
  // The pair's changes after the position; nothing when they are no longer
  // known (an unnamed change, or more changes than the journal keeps).
  std::optional<Changes> changed_since(std::string_view symbol, std::string_view timeframe,
                                       qint64 position) const;

 private:
  struct Entry {
    std::string symbol;
    std::string timeframe;
    Span keys;
    qint64 rows = 0;
    qint64 position = 0;
  };

  mutable std::mutex lock_;
  std::size_t capacity_;
  std::deque<Entry> entries_;  // oldest first
  qint64 position_ = 0;
  qint64 known_from_ = 0;  // positions below it cannot be answered
};

// Bar times of `candles` rows, as committed through any connection of this
// process (storage/candle_row_changes.h feeds it).
ChangeJournal& candle_row_changes();
// Day starts of the daily history files whose reads may answer differently,
// as written or marked by any history file store of this process.
ChangeJournal& history_day_changes();

}  // namespace vantrel
