#pragma once
// The simulated terminal's moving market. Each symbol the scenario's
// "market" section names follows a price path that depends on the time
// alone, so one scenario and one clock give the same quotes and bars on
// every run. A changed description (a scenario read again) or a quote set by
// a test starts a new stretch of the path at that moment; what came before
// stays as it was, as a terminal's history does.
#include <QtGlobal>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace vantrel {

struct SimulatedQuote {
  double bid = 0.0;
  double ask = 0.0;
  qint64 time_ms = 0;  // UTC
};

class SimulatedMarket {
 public:
  // The scenario as first read at `now_ms`: the section's "start_utc_ms",
  // else that moment, is when each symbol's described price holds.
  void start(const Json& scenario, qint64 now_ms);
  // The scenario read again at `now_ms`: a symbol whose description changed
  // goes on from now, from its new price when that changed, else from its
  // quote; a symbol left out stops moving.
  void reread(const Json& scenario, qint64 now_ms);
  // A quote given by hand: the symbol goes on from it.
  void restart_at(const std::string& symbol, double bid, double ask, qint64 now_ms);
  // The catalog's digits and point, which the prices are rounded to.
  void use_catalog(const Json& symbols);

  bool moves(const std::string& symbol) const { return paths_.count(symbol) > 0; }
  bool any_moves() const { return !paths_.empty(); }
  // The quote in force at `utc_ms`: the last tick at or before it.
  std::optional<SimulatedQuote> quote(const std::string& symbol, qint64 utc_ms) const;
  // Ticks come on this grid of UTC milliseconds.
  qint64 tick_ms() const { return tick_ms_; }
  // Bars of `timeframe_s` seconds as copy_rates_from_pos counts them (start 0
  // ends at the bar forming at `now_ms`), times on the broker clock. `listed`
  // rows (UTC times) of the scenario come first; the path's bars follow the
  // last of them, or begin the history span before the start.
  Json rates(const std::string& symbol, qint64 timeframe_s, const Json& listed, int start, int count,
             qint64 now_ms, qint64 offset_s) const;

 private:
  struct Stretch {
    qint64 from_ms = 0;    // first moment it describes (the first one: all before too)
    qint64 anchor_ms = 0;  // when its price holds
    double anchor_bid = 0.0;
    double anchor_ask = 0.0;
    double spread = 0.0;
    double swing = 0.0;  // size of the hour's waves, in price
    double shift = 0.0;  // anchor_bid less the wave at the anchor
  };
  struct Path {
    std::vector<Stretch> stretches;
    int digits = 5;
    double point = 0.00001;
    std::uint64_t seed = 0;  // from the name: each symbol has waves of its own
    std::array<double, 4> phases{};
    Json description;  // what the scenario said, to tell a change
  };

  static Path path_for(const std::string& name);
  const Stretch& stretch_at(const Path& path, qint64 utc_ms) const;
  double wave(const Path& path, const Stretch& stretch, qint64 utc_ms) const;
  SimulatedQuote quote_of(const Path& path, qint64 utc_ms) const;
  Json bar(const Path& path, qint64 open_broker_s, qint64 timeframe_s, qint64 now_ms, qint64 offset_s) const;
  void add_stretch(Path& path, qint64 at_ms, double bid, double ask, double spread, double swing) const;
  void read_settings(const Json& section);

  std::map<std::string, Path> paths_;
  qint64 tick_ms_ = 1000;
  qint64 history_s_ = 30 * 86'400;
  qint64 start_ms_ = 0;
};

}  // namespace vantrel
