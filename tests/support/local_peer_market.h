#pragma once
// The simulated market of the local peer: ten symbols whose prices follow a
// seeded random walk, on a broker clock a fixed number of minutes ahead of
// UTC, closed from broker Saturday 00:00 to Monday 00:00 except for crypto.
//
// Every bar is a pure function of (seed, symbol, minute), so any stretch of
// history can be rebuilt on demand and a test sees exactly what a first run
// sees. Within a minute the price moves in half-second steps along a
// Brownian bridge between the minute's open and close, so the live current
// bar grows into the closed bar the history later serves.
#include <QtGlobal>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace vantrel {
class Clock;
}

namespace vantrel::test {

struct PeerSymbol {
  std::string symbol;
  int digits = 5;
  double point = 0.00001;
  double spread_points = 0.0;
  double point_value_usd = 1.0;
  double base_price = 1.0;
  double daily_volatility = 0.005;  // typical daily move, as a fraction of the price
  bool trades_weekends = false;
  std::string provider_code;
};

// The ten default symbols, in their default order.
const std::vector<PeerSymbol>& peer_symbols();
// By display symbol, any letter case, an exchange prefix ("X:EURUSD") ignored.
const PeerSymbol* find_peer_symbol(std::string_view symbol);

// Seconds of a timeframe the history API serves (M1 to W1); 0 for others.
qint64 peer_timeframe_seconds(std::string_view timeframe);

struct PeerBar {
  qint64 broker_open_ts = 0;  // broker wall clock read as UTC, seconds
  qint64 time = 0;            // UTC open, seconds
  double open = 0.0;
  double high = 0.0;
  double low = 0.0;
  double close = 0.0;
  double volume = 0.0;
  bool closed = true;  // false for the bar still forming
};

class LocalMarket {
 public:
  struct Options {
    quint64 seed = 1;
    int broker_offset_minutes = 120;
    int history_days = 400;  // how far back history reaches from now
  };

  LocalMarket(Options options, const Clock& clock);

  qint64 now_ms() const;
  int broker_offset_minutes() const { return options_.broker_offset_minutes; }
  qint64 to_broker_s(qint64 utc_s) const { return utc_s + options_.broker_offset_minutes * 60LL; }
  qint64 to_utc_s(qint64 broker_s) const { return broker_s - options_.broker_offset_minutes * 60LL; }
  // Broker open time of the oldest bar history serves.
  qint64 history_start_broker_s() const;

  bool is_open(const PeerSymbol& symbol, qint64 utc_s) const;
  // Bucket start on the broker clock (W1 on Monday); 0 for a timeframe not served.
  static qint64 bucket_start(qint64 broker_s, std::string_view timeframe);

  // The closed one-minute bar opening at `minute_utc_s` (a multiple of 60),
  // or nothing while the market is closed.
  std::optional<PeerBar> m1_bar(const PeerSymbol& symbol, qint64 minute_utc_s) const;
  // The bar of the minute holding `at_ms`, as it stands at that instant.
  std::optional<PeerBar> m1_partial(const PeerSymbol& symbol, qint64 at_ms) const;
  // Bid at that instant (the last trade of a closed market); ask is bid + spread.
  double bid(const PeerSymbol& symbol, qint64 at_ms) const;
  double ask(const PeerSymbol& symbol, qint64 at_ms) const;

  // The bar of one bucket as of `now_ms`: the bucket holding now is partial,
  // a bucket without a traded minute gives nothing.
  std::optional<PeerBar> bucket_bar(const PeerSymbol& symbol, std::string_view timeframe,
                                    qint64 bucket_broker_s) const;
  // The newest `count` bars of the timeframe up to now (the forming one
  // included), oldest first; with `from_broker_s` only bars opening at or
  // after it. Bars opening at or after `before_broker_s` are left out when it
  // is positive.
  std::vector<PeerBar> latest_bars(const PeerSymbol& symbol, std::string_view timeframe, int count,
                                   qint64 from_broker_s = 0, qint64 before_broker_s = 0) const;
  // Every bar of one broker day, oldest first.
  std::vector<PeerBar> day_bars(const PeerSymbol& symbol, std::string_view timeframe,
                                qint64 day_start_broker_s) const;

 private:
  double log_price_at_minute(const PeerSymbol& symbol, qint64 minute_index) const;
  double round_price(const PeerSymbol& symbol, double price) const;
  // Half-second path of one minute: 121 log prices from open to close.
  void minute_path(const PeerSymbol& symbol, qint64 minute_index, double* path) const;
  double minute_volume(const PeerSymbol& symbol, qint64 minute_index) const;
  std::uint64_t symbol_seed(const PeerSymbol& symbol) const;

  Options options_;
  const Clock& clock_;
  mutable std::mutex cache_mu_;
  mutable std::map<std::tuple<std::string, qint64, qint64>, std::optional<PeerBar>> closed_buckets_;
};

}  // namespace vantrel::test
