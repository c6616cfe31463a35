/*
 * Decides which pages of an earlier copy the next one can take over. A walk takes start() before
 * it reads or writes and hands it to keep() with its own write totals; a later walk with equal
 * bounds asks reusable(). Both judge by the two change journals, and when a journal cannot answer,
 * nothing is reused.
 */
#include "application/chart_replay/hydration_memo.h"

#include <algorithm>

#include "storage/change_journal.h"

namespace vantrel::chart_replay {

namespace hydration_memo_cpp {

bool touches(const ChangeJournal::Span& span, qint64 first, qint64 last) {
  return span.first <= last && first <= span.last;
}

bool rests_on(const ReplayHydrationMemo::Page& page, const ChangeJournal::Span& days) {
  return days.first <= page.last_day && (page.first_day == 0 || days.last >= page.first_day);
}

// Newest page first, each one's times below the one before.
bool apart(const std::vector<ReplayHydrationMemo::Page>& pages) {
  const ReplayHydrationMemo::Page* newer = nullptr;
  for (const ReplayHydrationMemo::Page& page : pages) {
    if (!page.rows) continue;
    if (page.first_t > page.last_t || (newer && page.last_t >= newer->first_t)) return false;
    newer = &page;
  }
  return true;
}

}  // namespace hydration_memo_cpp

namespace hmc = hydration_memo_cpp;

ReplayHydrationMemo::Start ReplayHydrationMemo::start() const {
  return Start{history_day_changes().position(), candle_row_changes().position()};
}

ReplayHydrationMemo::Reuse ReplayHydrationMemo::reusable(const Pair& pair, const Walk& walk) const {
  Reuse out;
  const auto it = entries_.find(pair);
  if (it == entries_.end() || !(it->second.walk == walk)) return out;
  const Entry& entry = it->second;
  const auto days = history_day_changes().changed_since(pair.first, pair.second, entry.days_at);
  const auto rows = candle_row_changes().changed_since(pair.first, pair.second, entry.rows_at);
  if (!days || !rows) return out;
  for (const Page& page : entry.pages) {
    // A changed day may change this page and so every older one.
    if (std::any_of(days->spans.begin(), days->spans.end(),
                    [&](const ChangeJournal::Span& d) { return hmc::rests_on(page, d); }))
      break;
    // A changed row leaves the page's read standing, so the loop goes on and only flags the write.
    const bool rewrite =
        !page.repeatable ||
        (page.rows && std::any_of(rows->spans.begin(), rows->spans.end(), [&](const ChangeJournal::Span& r) {
           return hmc::touches(r, page.first_t, page.last_t);
         }));
    out.pages.push_back(page);
    out.rewrite.push_back(rewrite);
  }
  return out;
}

void ReplayHydrationMemo::keep(const Pair& pair, const Walk& walk, std::vector<Page> pages, Start start,
                               qint64 writes, qint64 rows) {
  entries_.erase(pair);
  // The walk's own writes are in the journal too: 3 writes changing 40 rows must show as exactly 3
  // spans and 40 rows, or the entry stays erased.
  const auto changed = candle_row_changes().changed_since(pair.first, pair.second, start.rows);
  // Rows somebody else wrote meanwhile may sit under a page already written.
  if (!changed || qint64(changed->spans.size()) != writes || changed->rows != rows) return;
  if (!hmc::apart(pages)) return;
  // Days count from before the walk, so a day changed during it is noticed next time; rows count
  // from after it, so its own writes force no rewrite.
  entries_[pair] = Entry{walk, std::move(pages), start.days, changed->position};
}

}  // namespace vantrel::chart_replay
