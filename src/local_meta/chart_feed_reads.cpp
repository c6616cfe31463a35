// The reading half of the Darid-Izor chart feed: one terminal read per
// (symbol, timeframe) behind a 2-second cache, the conversion of broker-clock
// rates into bar records with UTC and broker times side by side, the gap
// retry, and the purge of stored rows off the H2/H4 grid.
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "local_meta/chart_feed.h"
#include "local_meta/client.h"
#include "local_meta/time_sync.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace chart_feed_reads_cpp {

double finite_or_zero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

// "yyyy-MM-ddTHH:mm:ssZ" of a UTC time in years 1 to 9999, else empty; by
// hand, as one preload formats up to 200,000 of them.
std::string utc_text(qint64 seconds) {
  constexpr qint64 kDay = 86'400;
  qint64 days = seconds / kDay;
  qint64 second_of_day = seconds % kDay;
  if (second_of_day < 0) {
    second_of_day += kDay;
    --days;
  }
  // Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
  const qint64 z = days + 719'468;
  const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
  const qint64 doe = z - era * 146'097;
  const qint64 yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const qint64 mp = (5 * doy + 2) / 153;
  const qint64 day = doy - (153 * mp + 2) / 5 + 1;
  const qint64 month = mp < 10 ? mp + 3 : mp - 9;
  const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 1 || year > 9999) return {};
  char text[21];
  const auto put = [&text](int at, qint64 value, int width) {
    for (int i = width - 1; i >= 0; --i, value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
  };
  put(0, year, 4);
  text[4] = '-';
  put(5, month, 2);
  text[7] = '-';
  put(8, day, 2);
  text[10] = 'T';
  put(11, second_of_day / 3'600, 2);
  text[13] = ':';
  put(14, second_of_day / 60 % 60, 2);
  text[16] = ':';
  put(17, second_of_day % 60, 2);
  text[19] = 'Z';
  return std::string(text, 20);
}

// A key the bar does not hold yet, added at its end without a search.
void append(Json& bar, const char* key, Json value) {
  static_cast<Json::object_t::Container&>(bar.get_ref<Json::object_t&>()).emplace_back(key, std::move(value));
}

// The tick's price when above 0.
std::optional<double> positive_price(const Json& tick, const char* key) {
  if (!tick.is_object()) return std::nullopt;
  const auto value = to_finite(tick.value(key, Json()));
  return value && *value > 0 ? value : std::nullopt;
}

}  // namespace chart_feed_reads_cpp

int _history_fetch_cap(std::string_view raw) {
  const std::string timeframe = to_upper(trim(raw));
  if (timeframe == "M1") return 200'000;
  if (timeframe == "M2" || timeframe == "M3" || timeframe == "M4" || timeframe == "M5") return 150'000;
  if (timeframe == "M10" || timeframe == "M12" || timeframe == "M15" || timeframe == "M20" ||
      timeframe == "M30")
    return 100'000;
  if (!timeframe.empty() && timeframe[0] == 'H') return 60'000;
  if (timeframe == "D1") return 12'000;
  if (timeframe == "W1") return 3'000;
  return 50'000;
}

int _recent_history_gap_penalty(const Json& bars, std::string_view timeframe) {
  if (!bars.is_array()) return 0;
  const qint64 step = timeframe_seconds(to_upper(trim(timeframe)), 60);
  std::vector<qint64> keys;
  const std::size_t from = bars.size() > 48 ? bars.size() - 48 : 0;
  for (std::size_t i = from; i < bars.size(); ++i) {
    qint64 key = _safe_int(bars[i].value("broker_open_ts", Json(0)));
    if (key <= 0) key = _safe_int(bars[i].value("time", Json(0)));
    if (key > 0) keys.push_back(key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  if (keys.size() < 4) return 0;
  int penalty = 0;
  // The two gaps ending at the two newest keys do not count.
  for (std::size_t i = 1; i + 2 < keys.size(); ++i) {
    const qint64 gap = keys[i] - keys[i - 1];
    if (gap < 3 * step || gap > 43'200) continue;
    penalty += static_cast<int>(std::max<qint64>(1, gap / step - 1));
  }
  return penalty;
}

std::string LocalMetaChartFeed::_resolve_broker_symbol(const LocalMetaChartContext& context,
                                                       std::string_view symbol) {
  const std::string full = trim(symbol);
  if (!context.resolve_symbol) return std::string(symbol);
  const auto resolved = capture("darid-izor symbol resolver", [&] { return context.resolve_symbol(full); });
  if (resolved.ok && !trim(resolved.data).empty()) return trim(resolved.data);
  return std::string(symbol);
}

std::shared_ptr<LocalMetaTerminalClient> LocalMetaChartFeed::_client(const LocalMetaChartContext& context) {
  const LocalMetaAccountSignature key = _account_signature(context);
  std::lock_guard lock(cache_lock_);
  for (auto it = client_cache_.begin(); it != client_cache_.end(); ++it) {
    if (it->first != key) continue;
    client_cache_.splice(client_cache_.end(), client_cache_, it);
    return client_cache_.back().second;
  }
  LocalMetaClientOptions options;
  options.mt5_module = mt5_module_;
  options.account_id = context.account_id;
  options.server_name = context.server_name;
  options.runtime_epoch = context.runtime_epoch ? std::optional<Json>(*context.runtime_epoch) : std::nullopt;
  options.clock = clock_;
  auto client = std::make_shared<LocalMetaTerminalClient>(context.terminal_path, context.account_number,
                                                          std::move(options));
  client_cache_.emplace_back(key, client);
  while (client_cache_.size() > LOCAL_META_CLIENT_CACHE_MAX_ENTRIES) client_cache_.pop_front();
  return client;
}

Result<LocalMetaRates> LocalMetaChartFeed::read_rates(const LocalMetaChartContext& context,
                                                      const std::string& broker_symbol,
                                                      const std::string& timeframe, int count,
                                                      std::optional<qint64> token) {
  LocalMetaRatesRequest request;
  request.symbol = broker_symbol;
  request.timeframe = timeframe;
  request.start_pos = 0;
  request.count = count;
  request.include_symbol_info = false;
  if (token) request.tick_cache_token = Json(*token);
  return _client(context)->copy_rates_from_pos(request);
}

qint64 LocalMetaChartFeed::_context_offset_sec(const LocalMetaChartContext& context,
                                               const LocalMetaRates& reply) {
  if (context.time_context.is_object()) {
    const auto it = context.time_context.find("broker_utc_offset_sec");
    if (it != context.time_context.end() && !it->is_null()) return to_int(*it).value_or(0);
  }
  const LocalMetaAccountSignature key = _account_signature(context);
  std::optional<qint64> previous;
  {
    std::lock_guard lock(cache_lock_);
    if (const auto it = remembered_offsets_.find(key); it != remembered_offsets_.end()) previous = it->second;
  }
  const qint64 tick_ms = tick_time_msc(reply.tick);
  const qint64 now_ms = reply.utc_now_msc > 0 ? reply.utc_now_msc : clock_->wall_ms();
  std::vector<qint64> samples;
  if (tick_ms > 0) samples.push_back(tick_ms);
  const qint64 offset = estimate_broker_utc_offset_sec(samples, now_ms, previous).value_or(0);
  std::lock_guard lock(cache_lock_);
  remembered_offsets_[key] = offset;
  return offset;
}

Json LocalMetaChartFeed::_contract_bars_from_rates(const LocalMetaChartContext& context,
                                                   std::string_view symbol, std::string_view broker_symbol,
                                                   std::string_view timeframe, const LocalMetaRates& reply,
                                                   std::string_view source, bool live) {
  namespace r = chart_feed_reads_cpp;
  Json out = Json::array();
  if (reply.rates.empty()) return out;
  out.get_ref<Json::array_t&>().reserve(reply.rates.size());
  const qint64 offset = _context_offset_sec(context, reply);
  const qint64 minutes = static_cast<qint64>(round_half_even(static_cast<double>(offset) / 60.0));
  std::vector<const LocalMetaRate*> rates;
  rates.reserve(reply.rates.size());
  for (const auto& rate : reply.rates)
    if (rate.time > 0) rates.push_back(&rate);
  std::stable_sort(rates.begin(), rates.end(),
                   [](const LocalMetaRate* a, const LocalMetaRate* b) { return a->time < b->time; });
  const std::string full = to_upper(trim(symbol));
  const std::string tf = to_upper(trim(timeframe));
  const std::string broker(broker_symbol);
  const std::string src(source);
  const bool stamped = context.runtime_epoch.has_value();
  const qint64 account_id = to_int(context.account_id).value_or(0);
  for (std::size_t i = 0; i < rates.size(); ++i) {
    const LocalMetaRate& rate = *rates[i];
    const bool live_bar = live && i + 1 == rates.size();
    const qint64 utc = rate.time - offset;
    Json bar = Json::object();
    bar.get_ref<Json::object_t&>().reserve(live_bar ? 30 : 22);
    r::append(bar, "symbol", full);
    r::append(bar, "broker_symbol", broker);
    r::append(bar, "timeframe", tf);
    r::append(bar, "time", utc);
    r::append(bar, "broker_open_ts", rate.time);
    r::append(bar, "open_time_utc", utc);
    r::append(bar, "open_time_utc_text", r::utc_text(utc));
    r::append(bar, "open", r::finite_or_zero(rate.open));
    r::append(bar, "high", r::finite_or_zero(rate.high));
    r::append(bar, "low", r::finite_or_zero(rate.low));
    r::append(bar, "close", r::finite_or_zero(rate.close));
    r::append(bar, "volume",
              static_cast<double>(rate.tick_volume != 0 ? rate.tick_volume : rate.real_volume));
    r::append(bar, "confirmed", !live_bar);
    r::append(bar, "status", live_bar ? "current" : "closed");
    r::append(bar, "source", src);
    r::append(bar, "broker_offset_minutes", minutes);
    r::append(bar, "utc_offset", minutes);
    r::append(bar, "utc_offset_sec", offset);
    if (stamped) {
      r::append(bar, "_local_meta_runtime_epoch", *context.runtime_epoch);
      r::append(bar, "_local_meta_account_id", account_id);
    }
    if (rate.spread != 0) r::append(bar, "spread", rate.spread);
    if (rate.real_volume > 0) r::append(bar, "real_volume", rate.real_volume);
    if (live_bar) {
      if (!reply.tick.empty()) {
        for (const char* key : {"bid", "ask", "last"})
          if (const auto price = r::positive_price(reply.tick, key)) bar[key] = *price;
        if (const qint64 tick_ms = tick_time_msc(reply.tick); tick_ms > 0) {
          bar["tick_time_msc"] = tick_ms;
          bar["mt5_tick_time_msc"] = tick_ms;
        }
      }
      bar["utc_time_msc"] = reply.utc_now_msc > 0 ? reply.utc_now_msc : clock_->wall_ms();
    }
    out.push_back(std::move(bar));
  }
  return out;
}

Json LocalMetaChartFeed::_read_contract_bars(const LocalMetaChartContext& context, std::string_view symbol,
                                             std::string_view timeframe, int count, std::string_view source,
                                             bool live, bool cache, std::optional<qint64> generation) {
  return *read_contract_bars_shared(context, symbol, timeframe, count, source, live, cache, generation);
}

std::shared_ptr<const Json> LocalMetaChartFeed::read_contract_bars_shared(
    const LocalMetaChartContext& context, std::string_view raw_symbol, std::string_view raw_timeframe,
    int count, std::string_view source, bool live, bool cache, std::optional<qint64> generation) {
  const auto empty = std::make_shared<const Json>(Json::array());
  if (!_local_history_generation_is_current(generation, context)) return empty;
  const std::string symbol = to_upper(trim(raw_symbol));
  const std::string timeframe = to_upper(trim(raw_timeframe));
  const std::string broker = _resolve_broker_symbol(context, symbol);
  const RateKey key{_account_signature(context), _time_projection_signature(context), broker, timeframe};
  const int wanted = std::clamp(count, 1, _history_fetch_cap(timeframe));
  if (cache) {
    std::lock_guard lock(cache_lock_);
    const double now = clock_->monotonic_s();
    rate_cache_.remove_if([&](const auto& entry) {
      return now - entry.second.read_monotonic > LOCAL_META_HISTORY_CACHE_TTL_S;
    });
    for (auto it = rate_cache_.begin(); it != rate_cache_.end(); ++it) {
      if (it->first != key || it->second.count < wanted) continue;
      rate_cache_.splice(rate_cache_.end(), rate_cache_, it);
      if (!_local_history_generation_is_current(generation, context)) return empty;
      return rate_cache_.back().second.bars;
    }
  }
  const bool history = source == LOCAL_META_HISTORY_SOURCE;
  std::optional<qint64> token;
  if (live && source == LOCAL_META_LIVE_SOURCE) {
    std::lock_guard lock(live_lock_);
    if (live_cycle_id_ > 0) token = live_cycle_id_;
  }
  auto reply = read_rates(context, broker, timeframe, wanted, token);
  if (!_local_history_generation_is_current(generation, context)) return empty;
  if (!reply.ok) {
    throw std::runtime_error(trim(reply.error).empty() ? "MT5 rates failed for " + broker + "/" + timeframe
                                                       : reply.error);
  }
  Json bars = _contract_bars_from_rates(context, symbol, broker, timeframe, reply.data, source, live);
  if (history && !live) {
    const int penalty = _recent_history_gap_penalty(bars, timeframe);
    if (penalty > 0 && _local_history_generation_is_current(generation, context)) {
      QThread::msleep(static_cast<unsigned long>(LOCAL_META_HISTORY_STABILITY_RETRY_DELAY_S * 1000));
      auto again = read_rates(context, broker, timeframe, wanted, std::nullopt);
      if (again.ok) {
        Json second = _contract_bars_from_rates(context, symbol, broker, timeframe, again.data, source, live);
        const int second_penalty = _recent_history_gap_penalty(second, timeframe);
        if (!second.empty() &&
            (second_penalty < penalty || (second_penalty == penalty && second.size() > bars.size())))
          bars = std::move(second);
      }
    }
  }
  if (!_local_history_generation_is_current(generation, context)) return empty;
  if (history && !bars.empty()) _purge_misaligned_local_meta_history_cache(symbol, timeframe);
  if (cache) {
    std::lock_guard lock(cache_lock_);
    if (!_local_history_generation_is_current(generation, context)) return empty;
    rate_cache_.remove_if([&](const auto& entry) { return entry.first == key; });
    auto shared = std::make_shared<const Json>(std::move(bars));
    rate_cache_.push_back({key, RateEntry{wanted, shared, clock_->monotonic_s()}});
    while (rate_cache_.size() > LOCAL_META_HISTORY_CACHE_MAX_ENTRIES) rate_cache_.pop_front();
    return shared;
  }
  return std::make_shared<const Json>(std::move(bars));
}

void LocalMetaChartFeed::_purge_misaligned_local_meta_history_cache(std::string_view symbol,
                                                                    std::string_view raw_timeframe) {
  const std::string timeframe = to_upper(trim(raw_timeframe));
  if (!store_ || timeframe.empty() || timeframe[0] != 'H') return;
  const qint64 grid = timeframe_seconds(timeframe, 0);
  if (grid <= 3600) return;
  (void)store_->delete_off_grid_bars(LOCAL_META_HISTORY_SOURCE, {{timeframe, grid}}, to_upper(trim(symbol)));
}

void LocalMetaChartFeed::_purge_all_misaligned_local_meta_history_cache() {
  if (!store_) return;
  (void)store_->delete_off_grid_bars(LOCAL_META_HISTORY_SOURCE, {{"H2", 7'200}, {"H4", 14'400}});
}

}  // namespace vantrel
