/*
 * Keeps a bounded queue of changes, numbered by a growing position, and answers what happened to a
 * pair after a given one. The lock guards queue, position and known_from_ together, so an answer's
 * spans match the position returned with it.
 */
#include "storage/change_journal.h"

#include <algorithm>

namespace vantrel {

ChangeJournal::ChangeJournal(std::size_t capacity) : capacity_(std::max<std::size_t>(1, capacity)) {}

qint64 ChangeJournal::position() const {
  std::lock_guard<std::mutex> guard(lock_);
  return position_;
}

void ChangeJournal::record(std::string_view symbol, std::string_view timeframe, Span keys, qint64 rows) {
  std::lock_guard<std::mutex> guard(lock_);
  ++position_;
  entries_.push_back(Entry{std::string(symbol), std::string(timeframe),
                           Span{std::min(keys.first, keys.last), std::max(keys.first, keys.last)},
                           std::max<qint64>(0, rows), position_});
  while (entries_.size() > capacity_) {
    // A reader standing at the dropped entry's position has already seen it and can still be
    // answered. With capacity 2 and changes 1, 2, 3, known_from_ becomes 1: position 1 gets
    // changes 2 and 3, position 0 gets nothing.
    known_from_ = entries_.front().position;
    entries_.pop_front();
  }
}

void ChangeJournal::record_unknown() {
  std::lock_guard<std::mutex> guard(lock_);
  known_from_ = ++position_;
  entries_.clear();
}

std::optional<ChangeJournal::Changes> ChangeJournal::changed_since(std::string_view symbol,
                                                                   std::string_view timeframe,
                                                                   qint64 position) const {
  std::lock_guard<std::mutex> guard(lock_);
  if (position < known_from_) return std::nullopt;
  Changes out;
  out.position = position_;
  // Positions rise through the queue, so the walk from the newest can stop at the first one
  // already seen.
  for (auto it = entries_.rbegin(); it != entries_.rend() && it->position > position; ++it) {
    if (it->symbol != symbol || it->timeframe != timeframe) continue;
    out.spans.push_back(it->keys);
    out.rows += it->rows;
  }
  std::reverse(out.spans.begin(), out.spans.end());
  return out;
}

// Never destroyed: a store may still commit from another static's destructor at exit.
ChangeJournal& candle_row_changes() {
  static ChangeJournal* const journal = new ChangeJournal;
  return *journal;
}

ChangeJournal& history_day_changes() {
  static ChangeJournal* const journal = new ChangeJournal;
  return *journal;
}

}  // namespace vantrel
