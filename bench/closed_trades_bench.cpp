// The trade history's two hot paths: folding a long range of MetaTrader deals
// into closed-trade rows on the history worker (20,000 deals of 5,000
// positions: scale-ins, partial closes and reversals interleaved in time),
// and the date-time texts of a full history table, each reading the display
// zone as the table does (the kept copy of the real store's setting).
#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <string>

#include "application/trading_runtime/closed_trade_rows.h"
#include "application/trading_runtime/trade_texts.h"
#include "core/general_settings.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace closed_trades_bench {

constexpr long long kStart = 1'700'000'000;

Json mt5_deal(long long ticket, long long position, int type, int entry, double volume, double price,
              long long time_s, double commission, double profit, const char* comment) {
  return Json{
      {"ticket", ticket},   {"order", ticket},  {"time", time_s}, {"time_msc", time_s * 1000 + ticket % 1000},
      {"type", type},       {"entry", entry},   {"magic", 2026},  {"position_id", position},
      {"reason", 3},        {"volume", volume}, {"price", price}, {"commission", commission},
      {"swap", -0.1},       {"profit", profit}, {"fee", 0.0},     {"symbol", "EURUSD"},
      {"comment", comment}, {"external_id", ""}};
}

// Four deals per position, the positions' lifetimes overlapping; in time
// order as a terminal lists them, or grouped by position.
Json deals_of(int positions, bool in_time_order) {
  Json deals = Json::array();
  long long ticket = 1;
  for (int p = 0; p < positions; ++p) {
    const long long id = 500'000 + p;
    const long long t = kStart + p * 7;
    const int side = p % 2;
    const int other = 1 - side;
    switch (p % 4) {
      case 0:  // scale-in, then one close
        deals.push_back(mt5_deal(ticket++, id, side, 0, 0.5, 1.1000, t, -2, 0, ""));
        deals.push_back(mt5_deal(ticket++, id, side, 0, 0.5, 1.1020, t + 300, -2, 0, ""));
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.4, 1.1040, t + 900, -1.6, 8, ""));
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.6, 1.1050, t + 1500, -2.4, 15, "[tp 1.1050]"));
        break;
      case 1:  // partial closes
        deals.push_back(mt5_deal(ticket++, id, side, 0, 1.0, 1.1000, t, -4, 0, "Vantrel-magic"));
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.3, 1.0990, t + 600, -1.2, -3, ""));
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.3, 1.0980, t + 1200, -1.2, -6, ""));
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.4, 1.0970, t + 1800, -1.6, -12, "[sl 1.0970]"));
        break;
      case 2:  // reversal, then the new leg closes
        deals.push_back(mt5_deal(ticket++, id, side, 0, 1.0, 1.1000, t, -4, 0, ""));
        deals.push_back(mt5_deal(ticket++, id, other, 2, 1.5, 1.1030, t + 700, -6, 30, ""));
        deals.push_back(mt5_deal(ticket++, id, side, 1, 0.2, 1.1010, t + 1100, -0.8, 4, ""));
        deals.push_back(mt5_deal(ticket++, id, side, 1, 0.3, 1.1000, t + 1400, -1.2, 9, ""));
        break;
      default:  // closed by the opposite position, opened before the range
        deals.push_back(mt5_deal(ticket++, id, other, 1, 0.5, 1.1000, t + 200, -2, 5, ""));
        deals.push_back(mt5_deal(ticket++, id + 1'000'000, side, 0, 0.5, 1.1000, t, -2, 0, ""));
        deals.push_back(mt5_deal(ticket++, id + 1'000'000, other, 3, 0.5, 1.1010, t + 800, -2, 5, ""));
        deals.push_back(mt5_deal(ticket++, 0, 2, 0, 0, 0, t, 0, 100, "deposit"));
        break;
    }
  }
  if (in_time_order) {
    auto& list = deals.get_ref<Json::array_t&>();
    std::stable_sort(list.begin(), list.end(), [](const Json& a, const Json& b) {
      return a["time_msc"].get<long long>() < b["time_msc"].get<long long>();
    });
    // A copy lays the deals out in list order, as reading a reply does.
    const Json listed = deals;
    return listed;
  }
  return deals;
}

// As in the history refresh, the rows shown stay until the new list replaces
// them, and that replacement (on the GUI thread there) is not the fold's time.
void BM_Fold20000DealsOf5000Positions(benchmark::State& state, bool in_time_order) {
  const Json deals = deals_of(5000, in_time_order);
  Json shown = Json::array();
  for (auto _ : state) {
    Json rows = _build_closed_trade_rows_from_deals(deals, kStart - 86'400, kStart + 30 * 86'400);
    state.PauseTiming();
    shown = std::move(rows);
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(shown.size());
  state.SetItemsProcessed(state.iterations() * static_cast<long long>(deals.size()));
}
BENCHMARK_CAPTURE(BM_Fold20000DealsOf5000Positions, InTimeOrder, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Fold20000DealsOf5000Positions, GroupedByPosition, false)->Unit(benchmark::kMillisecond);

// Texts of 4,000 times in a named zone (the costliest kind) or the machine's zone.
void BM_4000DateTimeTexts(benchmark::State& state, const char* zone) {
  QTemporaryDir home;
  CandleStore store(home.filePath("vantrel_cache.sqlite"));
  (void)general_settings::set_time_zone(store, zone);
  std::size_t chars = 0;
  for (auto _ : state) {
    chars = 0;
    for (int i = 0; i < 4000; ++i) {
      const Json time_msc = (kStart + i * 97LL) * 1000 + i % 1000;
      chars += _format_trade_time_text(time_msc, _trade_display_time_zone_id(store)).size();
    }
    benchmark::DoNotOptimize(chars);
  }
  state.SetItemsProcessed(state.iterations() * 4000);
}
BENCHMARK_CAPTURE(BM_4000DateTimeTexts, Tokyo, "Asia/Tokyo")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_4000DateTimeTexts, System, "system")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_4000DateTimeTexts, Utc, "utc")->Unit(benchmark::kMillisecond);

}  // namespace closed_trades_bench
}  // namespace vantrel

BENCHMARK_MAIN();
