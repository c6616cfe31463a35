/*
 * Orders, merges and picks bars by one key: the broker open time or, without one, the UTC open
 * time. merge_series first reduces each side to index lists through keyed_side, then walks both
 * lists in step, or goes through a map when either side is out of order. The two page tests start
 * from the newest fallback bar found by latest_bar, and the signature builders reduce bars to
 * plain values that can be compared. Nothing here keeps state between calls.
 */
#include "application/chart_loading/series_policy.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/value_rules.h"

namespace vantrel::chart_loading {

namespace series_policy_cpp {

// Positions of the bars with a positive key, adjacent equal keys collapsed
// to the later one; tells whether the keys never decrease. Positions rather
// than copies, so the merge copies each bar once.
bool keyed_side(const std::vector<Bar>& bars, std::vector<std::size_t>& out) {
  out.clear();
  out.reserve(bars.size());
  bool ordered = true;
  qint64 last = 0;
  for (std::size_t i = 0; i < bars.size(); ++i) {
    const qint64 key = bar_identity_key(bars[i]);
    if (key <= 0) continue;
    if (!out.empty()) {
      // Only neighbours are compared: keys 5, 3, 5 report out of order and keep all three
      // positions, and the map in merge_series then removes the repeat.
      if (key < last) ordered = false;
      if (key == last) {
        out.back() = i;
        continue;
      }
    }
    out.push_back(i);
    last = key;
  }
  return ordered;
}

}  // namespace series_policy_cpp

std::vector<Bar> merge_series(const std::vector<Bar>& left, const std::vector<Bar>& right) {
  using namespace series_policy_cpp;
  std::vector<std::size_t> a;
  std::vector<std::size_t> b;
  const bool left_ordered = keyed_side(left, a);
  const bool right_ordered = keyed_side(right, b);
  std::vector<Bar> out;
  if (!left_ordered || !right_ordered) {
    // The map sorts and removes repeats in one go. Right is assigned after left, and later
    // positions after earlier ones, so the order of these loops decides which bar survives. The
    // pointers lead into the caller's vectors, which outlive the map.
    std::map<qint64, const Bar*> by_key;
    for (std::size_t i : a) by_key[bar_identity_key(left[i])] = &left[i];
    for (std::size_t j : b) by_key[bar_identity_key(right[j])] = &right[j];
    out.reserve(by_key.size());
    for (const auto& entry : by_key) out.push_back(*entry.second);
    return out;
  }
  out.reserve(a.size() + b.size());
  // Each side is strictly increasing after collapsing, so the output only
  // needs a new bar appended, or the last one replaced on an equal key.
  auto put = [&out](const Bar& bar) {
    if (!out.empty() && bar_identity_key(out.back()) == bar_identity_key(bar)) {
      out.back() = bar;
    } else {
      out.push_back(bar);
    }
  };
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const Bar& x = left[a[i]];
    const Bar& y = right[b[j]];
    const qint64 kx = bar_identity_key(x);
    const qint64 ky = bar_identity_key(y);
    if (kx < ky) {
      put(x);
      ++i;
    } else if (ky < kx) {
      put(y);
      ++j;
    } else {
      // Both sides advance but only the right bar is put: left 10, 20 and right 20, 30 give 10,
      // the right side's 20, then 30.
      put(y);
      ++i;
      ++j;
    }
  }
  for (; i < a.size(); ++i) put(left[a[i]]);
  for (; j < b.size(); ++j) put(right[b[j]]);
  return out;
}

std::vector<Bar> tail_window(const std::vector<Bar>& bars, int limit) {
  if (limit <= 0) limit = LIVE_TAIL_LIMIT;
  std::vector<Bar> kept;
  kept.reserve(bars.size());
  for (const Bar& bar : bars) {
    // The filter looks at the UTC time alone, so a bar with just a broker time is dropped here
    // although merge_series would keep it.
    if (bar.time > 0) kept.push_back(bar);
  }
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Bar& x, const Bar& y) { return bar_identity_key(x) < bar_identity_key(y); });
  // After the ascending sort the surplus is at the front: 14 bars with a limit of 11 lose the
  // first 3.
  if (static_cast<int>(kept.size()) > limit) kept.erase(kept.begin(), kept.end() - limit);
  return kept;
}

std::vector<Bar> bars_in_span(const std::vector<Bar>& bars, qint64 start, qint64 end) {
  std::vector<Bar> out;
  for (const Bar& bar : bars) {
    const qint64 t = continuity_time(bar);
    if (t >= start && t < end) out.push_back(bar);
  }
  return out;
}

std::optional<Bar> oldest_bar(const std::vector<Bar>& bars) {
  const Bar* best = nullptr;
  for (const Bar& bar : bars) {
    // The strict comparison keeps the first of several equal bars.
    if (!best || continuity_time(bar) < continuity_time(*best)) best = &bar;
  }
  return best ? std::optional<Bar>(*best) : std::nullopt;
}

std::optional<Bar> latest_bar(const std::vector<Bar>& bars) {
  const Bar* best = nullptr;
  for (const Bar& bar : bars) {
    // Here >= lets the last of several equal bars win, as the right side does in a merge.
    if (!best || continuity_time(bar) >= continuity_time(*best)) best = &bar;
  }
  return best ? std::optional<Bar>(*best) : std::nullopt;
}

bool remote_page_reaches_fallback(const std::vector<Bar>& remote, const std::vector<Bar>& fallback,
                                  qint64 timeframe_seconds) {
  if (remote.empty() || fallback.empty()) return false;
  const auto newest = latest_bar(fallback);
  const qint64 f = newest ? continuity_time(*newest) : 0;
  if (f <= 0) return false;
  std::set<qint64> times;
  for (const Bar& bar : remote) {
    const qint64 t = continuity_time(bar);
    if (t > 0) times.insert(t);
  }
  if (times.empty()) return false;
  if (times.count(f)) return true;
  // A timeframe of 0 or less counts as one second, so the step is at least 1.
  const qint64 step = std::max<qint64>(1, timeframe_seconds);
  // With f = 600 and a step of 300, a next time of 900 joins. A next time of 1200 leaves a gap and
  // fails, and so does 700, because only the first time past f is compared.
  auto next = times.upper_bound(f);
  return next != times.end() && *next == f + step;
}

bool remote_has_bars_after_fallback(const std::vector<Bar>& remote, const std::vector<Bar>& fallback) {
  if (remote.empty() || fallback.empty()) return false;
  const auto newest = latest_bar(fallback);
  const qint64 f = newest ? continuity_time(*newest) : 0;
  if (f <= 0) return false;
  return std::any_of(remote.begin(), remote.end(), [f](const Bar& bar) { return continuity_time(bar) > f; });
}

std::vector<Bar> history_confirmed_bars(const std::vector<Bar>& bars, std::string_view source) {
  std::string fill = trim(source);
  if (fill.empty()) fill = "dp-history";
  std::vector<Bar> out(bars);
  for (Bar& bar : out) {
    bar.confirmed = true;
    if (trim(bar.source.view()).empty()) bar.source = fill;
  }
  return out;
}

std::vector<Bar> live_provisional_bars(const std::vector<Bar>& bars) {
  std::vector<Bar> out(bars);
  for (Bar& bar : out) {
    bar.confirmed = false;
    bar.source = "dp-live";
  }
  return out;
}

LiveWindowSignature live_window_signature(const std::vector<Bar>& bars) {
  LiveWindowSignature out;
  out.reserve(bars.size());
  for (const Bar& bar : bars) {
    // The source is not part of the entry, so a change of source alone leaves the signature equal.
    out.emplace_back(bar.time, bar.broker_open_ts, bar.open, bar.high, bar.low, bar.close, bar.volume,
                     bar.confirmed);
  }
  return out;
}

TradeQuoteSignature trade_quote_signature(std::string_view full_symbol, std::string_view timeframe,
                                          const std::optional<Bar>& bar) {
  TradeQuoteSignature sig;
  if (!bar) return sig;
  // The flag keeps a signature for a real bar different from the one for no bar, even when the
  // bar's values are zero.
  sig.empty = false;
  sig.full_symbol = to_upper(trim(full_symbol));
  sig.timeframe = to_upper(trim(timeframe));
  if (sig.timeframe.empty()) sig.timeframe = "M1";
  sig.time = bar->time;
  sig.close = bar->close;
  return sig;
}

}  // namespace vantrel::chart_loading
