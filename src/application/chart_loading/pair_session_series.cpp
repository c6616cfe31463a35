// A pair session's series helpers: the chart-cache seed, maturity of
// unconfirmed bars, gapless tails, the live window and the live fold into
// the base, the memory page and the broker cursor of a chart time.
#include <algorithm>
#include <map>
#include <set>

#include "application/chart_loading/coordinator.h"
#include "core/clock.h"
#include "core/result.h"
#include "core/value_rules.h"

namespace vantrel::chart_loading {

// A missing cache or a failed read gives an empty seed, not an error.
std::vector<Bar> PairSession::_load_local_seed() {
  std::vector<Bar> bars;
  capture("chart cache seed", [&] {
    if (!cache) return;
    auto read = cache->get_recent_bars_with_current(full_symbol, timeframe, bootstrap_seed_count);
    if (read.ok) bars = std::move(read.data);
  });
  return _sanitize_bars(bars);
}

// Decides whether a bar is old enough to count as closed, trying the strongest evidence first: a
// newer bar already seen, then the broker clock, then the local clock.
bool PairSession::_bar_is_mature(const Bar& bar) const {
  if (bar.time <= 0) return false;
  const qint64 b = bar.broker_open_ts;
  const qint64 step = _tf_seconds();
  if (b > 0 && health.latest_broker_open_ts > b) return true;
  qint64 broker_ms = 0;
  capture("latest_broker_time_msc", [&] { broker_ms = control.latest_broker_time_msc(); });
  // The broker clock is in milliseconds and bar times in seconds. With a step of 60 and a clock of
  // 1000000, the limit is 1000 - 120 = 880: a bar opened at 880 is mature, one at 900 is not.
  if (broker_ms > 0 && b > 0) return b <= broker_ms / 1000 - 2 * step;
  // Reached when the broker clock is unknown or the bar has no broker time; the chart time is then
  // held against the local clock.
  const qint64 now = clock().wall_ms() / 1000;
  if (now <= 0) return false;
  return bar.time <= now - 2 * step;
}

bool PairSession::_is_mature_unconfirmed_bar(const Bar& bar) const {
  return !bar.confirmed && _bar_is_mature(bar);
}

// Spans the closed bars that still lack confirmation, or nothing if there are none. Times 180,
// 120, 120 give first 120, last 180 and count 2, as a repeated time counts once.
std::optional<UnconfirmedWindow> PairSession::_mature_unconfirmed_window(const std::vector<Bar>& bars) const {
  std::vector<const Bar*> found;
  for (const Bar& bar : bars) {
    if (_is_mature_unconfirmed_bar(bar)) found.push_back(&bar);
  }
  if (found.empty()) return std::nullopt;
  std::stable_sort(found.begin(), found.end(), [](const Bar* a, const Bar* b) { return a->time < b->time; });
  std::set<qint64> times;
  for (const Bar* bar : found) {
    if (bar->time > 0) times.insert(bar->time);
  }
  UnconfirmedWindow window;
  window.first_t = found.front()->time;
  window.last_t = found.back()->time;
  window.first_broker_open_ts = found.front()->broker_open_ts;
  window.count = static_cast<int>(times.size());
  return window;
}

std::vector<Bar> PairSession::_drop_mature_unconfirmed_bars(const std::vector<Bar>& bars) const {
  std::vector<Bar> out;
  for (const Bar& bar : bars) {
    if (!_is_mature_unconfirmed_bar(bar)) out.push_back(bar);
  }
  return out;
}

// Keeps the unbroken run that ends at the newest bar. With a step of 60, times 60, 120, 240, 300
// leave 240 and 300. Bars must come in ascending order; those without a continuity time are
// dropped first.
std::vector<Bar> PairSession::_latest_contiguous_tail(const std::vector<Bar>& bars) const {
  std::vector<Bar> kept;
  for (const Bar& bar : bars) {
    if (continuity_time(bar) > 0) kept.push_back(bar);
  }
  if (kept.size() < 2) return kept;
  const qint64 step = _tf_seconds();
  std::size_t start = kept.size() - 1;
  while (start > 0 && continuity_time(kept[start]) - continuity_time(kept[start - 1]) == step) --start;
  return std::vector<Bar>(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
}

// True only if the page's last bar lies exactly one step before before_t, so an overlap fails just
// as a gap does.
bool PairSession::_local_page_attaches_before(const std::vector<Bar>& page, qint64 before_t) const {
  if (page.empty() || before_t <= 0) return false;
  qint64 cursor = _lookup_broker_before(before_t);
  qint64 latest = page.back().broker_open_ts;
  // Both sides switch to chart time together, since subtracting a chart time from a broker time
  // would not measure the gap.
  if (cursor <= 0 || latest <= 0) {
    cursor = before_t;
    latest = page.back().time;
  }
  if (latest <= 0) return false;
  return cursor - latest == _tf_seconds();
}

// Marks each bar confirmed or not and fills in only an empty source, so a bar keeps the origin it
// came with.
std::vector<Bar> PairSession::_recovery_tail_bars(const std::vector<Bar>& bars) const {
  std::vector<Bar> out(bars);
  for (Bar& bar : out) {
    // The shared bar record carries no `status`; the feed marks closed
    // live bars confirmed, which this reads.
    if (bar.confirmed || _bar_is_mature(bar)) {
      bar.confirmed = true;
      if (bar.source.empty()) bar.source = "dp-recovery";
    } else {
      bar.confirmed = false;
      if (bar.source.empty()) bar.source = "dp-live-tail";
    }
  }
  return out;
}

// If the host call fails, the input is returned unchanged so the series is not lost; callers then
// cannot count on sorted, unique keys.
std::vector<Bar> PairSession::_sanitize_bars(const std::vector<Bar>& bars) const {
  std::vector<Bar> out;
  if (!capture("sanitize_bar_series_for_chart",
               [&] { out = host.sanitize_bar_series_for_chart(full_symbol, timeframe, bars); })) {
    return bars;
  }
  return out;
}

// Merges new bars into the live window, starting from the tail of the base when the window is
// empty. For an equal key the incoming bar wins, and bars without a positive key are left out.
std::vector<Bar> PairSession::_merge_live_window(const std::vector<Bar>& bars) {
  const std::vector<Bar> start = live_window.empty() ? tail_window(base_snapshot) : live_window;
  std::map<qint64, Bar> by_key;
  for (const Bar& bar : start) {
    if (bar_identity_key(bar) > 0) by_key[bar_identity_key(bar)] = bar;
  }
  for (const Bar& bar : bars) {
    if (bar_identity_key(bar) > 0) by_key[bar_identity_key(bar)] = bar;
  }
  std::vector<Bar> out;
  out.reserve(std::min<std::size_t>(by_key.size(), LIVE_TAIL_LIMIT));
  auto it = by_key.begin();
  // The map is in ascending key order, so skipping from its front drops the oldest bars.
  if (by_key.size() > static_cast<std::size_t>(LIVE_TAIL_LIMIT)) {
    std::advance(it, static_cast<std::ptrdiff_t>(by_key.size() - LIVE_TAIL_LIMIT));
  }
  for (; it != by_key.end(); ++it) out.push_back(it->second);
  live_window = out;
  return out;
}

// Folds live bars into the base in place: a known key is overwritten and a newer one appended. A
// key that is neither in the indexed tail nor above the last is skipped, so nothing is inserted
// mid-series.
void PairSession::_merge_live_into_base_snapshot(const std::vector<Bar>& bars) {
  std::vector<Bar> incoming;
  for (const Bar& bar : bars) {
    if (bar.time > 0) incoming.push_back(bar);
  }
  if (incoming.empty()) return;
  std::stable_sort(incoming.begin(), incoming.end(),
                   [](const Bar& a, const Bar& b) { return bar_identity_key(a) < bar_identity_key(b); });
  if (base_snapshot.empty()) {
    base_snapshot = tail_window(incoming);
    return;
  }
  // Only the end of the base is indexed, which spares a scan of long history. The span grows with
  // the batch: 100 incoming bars index at least 104.
  const std::size_t span =
      std::max<std::size_t>({static_cast<std::size_t>(LIVE_TAIL_LIMIT + 4), incoming.size() + 4, 32});
  std::map<qint64, std::size_t> index;
  const std::size_t from = base_snapshot.size() > span ? base_snapshot.size() - span : 0;
  for (std::size_t i = from; i < base_snapshot.size(); ++i) {
    const qint64 k = bar_identity_key(base_snapshot[i]);
    if (k > 0) index[k] = i;
  }
  qint64 last = bar_identity_key(base_snapshot.back());
  for (const Bar& bar : incoming) {
    const qint64 k = bar_identity_key(bar);
    if (k <= 0) continue;
    auto found = index.find(k);
    if (found != index.end()) {
      base_snapshot[found->second] = bar;
    } else if (k > last) {
      base_snapshot.push_back(bar);
      index[k] = base_snapshot.size() - 1;
      // Moving last forward makes a repeat of this key later in the batch an overwrite, not a
      // second append.
      last = k;
    }
  }
}

void PairSession::_push_trade_quote_from_live(const std::vector<Bar>& bars) {
  if (bars.empty()) return;
  const Bar last = bars.back();
  const TradeQuoteSignature sig = trade_quote_signature(full_symbol, timeframe, last);
  // An unchanged signature is not pushed again, so repeated deliveries of the same bar give one
  // quote.
  if (sig.empty || sig == last_trade_quote_signature_) return;
  last_trade_quote_signature_ = sig;
  coordinator.push_demo_quote(last, full_symbol, timeframe);
}

BarPage PairSession::_get_memory_bars_before(qint64 before_t, qint64 count) const {
  BarPage page;
  if (base_snapshot.empty() || before_t <= 0) return page;
  std::vector<Bar> older;
  for (const Bar& bar : base_snapshot) {
    if (bar.time < before_t) older.push_back(bar);
  }
  if (older.empty()) return page;
  // A count of 0 selects the configured page size; a negative one is raised to 1.
  const qint64 limit = std::max<qint64>(1, count != 0 ? count : coordinator.options().lazy_page_size);
  if (static_cast<qint64>(older.size()) > limit) {
    page.has_more = true;
    // Drops from the front to keep the bars nearest before_t: of 500 older bars with a limit of
    // 200, the first 300 go.
    older.erase(older.begin(), older.end() - limit);
  }
  page.bars = std::move(older);
  return page;
}

// Finds the broker time for a chart time. An exact match decides alone, giving 0 if that bar has
// no broker time. Otherwise the nearest earlier bar with one is used, then the first later one:
// with chart times 100 and 160, a lookup of 130 takes the broker time of 100.
qint64 PairSession::_lookup_broker_before(qint64 before_t) const {
  if (before_t <= 0) return 0;
  for (auto it = base_snapshot.rbegin(); it != base_snapshot.rend(); ++it) {
    if (it->time == before_t) return it->broker_open_ts > 0 ? it->broker_open_ts : 0;
  }
  qint64 older = 0;
  qint64 newer = 0;
  for (const Bar& bar : base_snapshot) {
    if (bar.time <= 0 || bar.broker_open_ts <= 0) continue;
    if (bar.time < before_t) {
      older = bar.broker_open_ts;
    } else if (bar.time > before_t && newer == 0) {
      newer = bar.broker_open_ts;
    }
  }
  return older > 0 ? older : newer;
}

}  // namespace vantrel::chart_loading
