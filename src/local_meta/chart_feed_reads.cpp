// The reading half of the Darid-Izor chart feed: one terminal read per
// (symbol, timeframe) behind a 2-second cache, the conversion of broker-clock
// rates into bar records with UTC and broker times side by side, the gap
// retry, and the purge of stored rows off the H2/H4 grid.
#include <QDateTime>
#include <QThread>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "core/clock.h"
#include "core/field_rules.h"
#include "core/value_rules.h"
#include "domain/timeframes.h"
#include "feeds/dp_chart_feed_frames.h"
#include "local_meta/chart_feed.h"
#include "local_meta/client.h"
#include "local_meta/time_sync.h"
#include "storage/sqlite_store.h"

namespace vantrel {
namespace chart_feed_reads_cpp {

// NaN and the infinities become 0.0, so price fields that pass through here hold finite numbers
// and keep their float type.
double finite_or_zero(double value) {
  return std::isfinite(value) ? value : 0.0;
}

// "yyyy-MM-ddTHH:mm:ssZ" of a UTC time in years 1 to 9999, else empty; by
// hand, as one preload formats up to 200,000 of them.
std::string utc_text(qint64 seconds) {
  constexpr qint64 kDay = 86'400;
  qint64 days = seconds / kDay;
  qint64 second_of_day = seconds % kDay;
  // Division truncates toward zero, so a time before 1970 leaves a negative remainder. For -1
  // second, day 0 and second -1 become day -1 and second 86,399, which is 1969-12-31T23:59:59Z.
  if (second_of_day < 0) {
    second_of_day += kDay;
    --days;
  }
  // Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
  const qint64 z = days + 719'468;
  // An era is 400 years, or 146,097 days, counted from 1 March of year 0. Subtracting 146,096
  // first makes the division round down when z is negative.
  const qint64 era = (z >= 0 ? z : z - 146'096) / 146'097;
  const qint64 doe = z - era * 146'097;
  // Takes out the leap days before dividing by 365, which gives a year of the era from 0 to 399.
  // The last term stops the era's final day from spilling into year 400.
  const qint64 yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
  // Days since 1 March. Starting the year there puts 29 February last, so month lengths don't
  // depend on leap years.
  const qint64 doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Months run from 0 for March to 11 for February, and every five months from March span 153
  // days. Worked through for day 11,016: z is 730,484, era 4, doe 146,096, yoe 399, doy 365, mp
  // 11, day 29, month 2, year 2000, so 2000-02-29.
  const qint64 mp = (5 * doy + 2) / 153;
  const qint64 day = doy - (153 * mp + 2) / 5 + 1;
  const qint64 month = mp < 10 ? mp + 3 : mp - 9;
  // January and February close the March-based year, so they belong to the next civil year.
  const qint64 year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  // Must come before the digits are written: the year field has four places, and put would
  // silently drop a fifth digit or garble a negative year.
  if (year < 1 || year > 9999) return {};
  char text[21];
  // Fills the field from its last digit backwards with leading zeros, so 7 in width 2 gives "07".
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
  // The length is passed explicitly because the buffer is never given a terminating zero.
  return std::string(text, 20);
}

// A key the bar does not hold yet, added at its end without a search.
void append(Json& bar, const char* key, Json value) {
  // Goes to the vector beneath the ordered object, which skips the duplicate check. A key that is
  // already there would be stored twice, so callers must pass new ones. The bar must already be an
  // object, or get_ref throws.
  static_cast<Json::object_t::Container&>(bar.get_ref<Json::object_t&>()).emplace_back(key, std::move(value));
}

// The tick's price when above 0.
std::optional<double> positive_price(const Json& tick, const char* key) {
  // Checked first because value() throws on anything but an object. A missing key then reads as
  // null rather than failing.
  if (!tick.is_object()) return std::nullopt;
  const auto value = to_finite(tick.value(key, Json()));
  return value && *value > 0 ? value : std::nullopt;
}

// Estimates how many bars are missing from a run of open times; 0 means no suspicious hole. The
// keys may come unsorted and with duplicates, since both are dealt with before the gaps are
// measured.
int gap_penalty(std::vector<qint64> keys, std::string_view timeframe) {
  const qint64 step = timeframe_seconds(to_upper(trim(timeframe)), 60);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  // With four keys there are three gaps, and only the oldest of them is counted; fewer keys leave
  // nothing to judge.
  if (keys.size() < 4) return 0;
  int penalty = 0;
  // The two gaps ending at the two newest keys do not count.
  for (std::size_t i = 1; i + 2 < keys.size(); ++i) {
    const qint64 gap = keys[i] - keys[i - 1];
    // A single missing bar, a gap of two steps, is tolerated, and so is a break above 12 hours
    // such as a weekend. With a step of 14,400 only a gap of exactly 43,200 still counts, and with
    // larger steps nothing does.
    if (gap < 3 * step || gap > 43'200) continue;
    // Adds the number of bars absent from the gap: with a step of 300, a gap of 1,200 seconds adds
    // 1,200 / 300 - 1 = 3.
    penalty += static_cast<int>(std::max<qint64>(1, gap / step - 1));
  }
  return penalty;
}

// The penalty of the bars a read converts to: their keys are the rates' times.
int read_gap_penalty(const std::vector<LocalMetaRate>& rates, std::string_view timeframe) {
  std::vector<qint64> keys;
  // Looks at the newest 48 rates. The size test keeps the unsigned subtraction from wrapping on
  // shorter reads.
  for (std::size_t i = rates.size() > 48 ? rates.size() - 48 : 0; i < rates.size(); ++i)
    keys.push_back(rates[i].time);
  return gap_penalty(std::move(keys), timeframe);
}

// Whether the base's normaliser keeps the converted bars' times and offset
// as they are: each UTC time reads back as itself and the offset implied by
// the two times is the bar's own. Anything else takes the normaliser's own
// route. The rates ascend, and the times that read back as themselves are
// one range of magnitudes (seconds), so the first and the last decide.
bool normalised_as_converted(const std::vector<LocalMetaRate>& rates, std::size_t begin, std::size_t end,
                             qint64 offset) {
  constexpr qint64 kWeek = 604'800;
  // An offset beyond a week either way is left to the normaliser's route.
  if (offset > kWeek || offset < -kWeek) return false;
  // An empty range needs no conversion, and returning here also keeps end - 1 below from wrapping.
  if (begin >= end) return true;
  const auto reads_back = [&](std::size_t i) {
    const qint64 utc = rates[i].time - offset;
    return utc > 0 && utc_seconds_from_value(Json(utc)) == utc;
  };
  return reads_back(begin) && reads_back(end - 1);
}

// A published history bar built straight from a rate: its keys, made once
// and copied into each bar, and where the values that differ between bars
// sit among them.
constexpr std::size_t kPublishedKeys = 18;
// The positions are a contract: is_published_layout, overwrite_published and the fresh build in
// published_history_bars all address fields by index, so a key that is added or moved must change
// in all of them.
const std::array<std::string, kPublishedKeys>& published_keys() {
  static const std::array<std::string, kPublishedKeys> keys = {"time",
                                                               "broker_open_ts",
                                                               "open_time_utc",
                                                               "close_time_utc",
                                                               "broker_open_time",
                                                               "open",
                                                               "high",
                                                               "low",
                                                               "close",
                                                               "volume",
                                                               "confirmed",
                                                               "source",
                                                               "status",
                                                               "broker_offset_minutes",
                                                               "utc_offset",
                                                               "utc_offset_sec",
                                                               LOCAL_META_RUNTIME_EPOCH_FIELD,
                                                               LOCAL_META_ACCOUNT_ID_FIELD};
  return keys;
}

// Whether an earlier bar has the layout the direct build gives, so writing
// the varying values into it makes the bar a fresh build would.
bool is_published_layout(const Json& bar) {
  // The size test comes first because the checks below index all eighteen fields without a bounds
  // check.
  if (!bar.is_object() || bar.size() != kPublishedKeys) return false;
  const auto& fields = static_cast<const Json::object_t::Container&>(bar.get_ref<const Json::object_t&>());
  const auto is_int = [&](std::size_t i) { return fields[i].second.is_number_integer(); };
  const auto is_float = [&](std::size_t i) { return fields[i].second.is_number_float(); };
  const auto is_text = [&](std::size_t i, std::string_view text) {
    return fields[i].second.is_string() && fields[i].second.get_ref<const std::string&>() == text;
  };
  const auto& keys = published_keys();
  for (std::size_t i = 0; i < kPublishedKeys; ++i)
    if (fields[i].first != keys[i]) return false;
  // Varying fields are checked for type, since overwrite_published takes typed references that
  // throw on a mismatch. Constant fields are checked for value, since nothing rewrites them when a
  // bar is reused.
  return is_int(0) && is_int(1) && is_int(2) && fields[3].second.is_null() && is_text(4, "") && is_float(5) &&
         is_float(6) && is_float(7) && is_float(8) && is_float(9) && fields[10].second.is_boolean() &&
         fields[10].second.get<bool>() && is_text(11, LOCAL_META_HISTORY_SOURCE) && is_text(12, "closed") &&
         is_int(13) && is_int(14) && is_int(15) && is_int(16) && is_int(17);
}

// Refills a recycled bar in place, without allocating keys or strings. Call it only on a bar that
// is_published_layout accepted; the fields it skips (3, 4, 10, 11 and 12) keep their old values.
void overwrite_published(Json& bar, const LocalMetaRate& rate, qint64 utc, double volume, qint64 minutes,
                         qint64 epoch, qint64 account) {
  auto& fields = static_cast<Json::object_t::Container&>(bar.get_ref<Json::object_t&>());
  const auto set_int = [&](std::size_t i, qint64 value) {
    fields[i].second.get_ref<Json::number_integer_t&>() = value;
  };
  const auto set_float = [&](std::size_t i, double value) {
    fields[i].second.get_ref<Json::number_float_t&>() = value;
  };
  set_int(0, utc);
  set_int(1, rate.time);
  set_int(2, utc);
  set_float(5, finite_or_zero(rate.open));
  set_float(6, finite_or_zero(rate.high));
  set_float(7, finite_or_zero(rate.low));
  set_float(8, finite_or_zero(rate.close));
  set_float(9, volume);
  set_int(13, minutes);
  set_int(14, minutes);
  // Seconds are rebuilt from the rounded minutes: an offset of 10,805 gives 180 minutes and is
  // written as 10,800, while utc was computed with the exact offset.
  set_int(15, minutes * 60);
  set_int(16, epoch);
  set_int(17, account);
}

}  // namespace chart_feed_reads_cpp

// Upper limit on the bars requested in one read, which read_rates_shared uses to clamp the
// caller's count. Case and surrounding blanks don't matter. Names are matched whole except for the
// H family, so "MN1" or an empty name gets the final 50,000.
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

// The same measure as read_gap_penalty, for bars already in JSON form. It looks at the newest 48,
// and each must be an object because value() throws otherwise.
int _recent_history_gap_penalty(const Json& bars, std::string_view timeframe) {
  if (!bars.is_array()) return 0;
  std::vector<qint64> keys;
  const std::size_t from = bars.size() > 48 ? bars.size() - 48 : 0;
  for (std::size_t i = from; i < bars.size(); ++i) {
    qint64 key = _safe_int(bars[i].value("broker_open_ts", Json(0)));
    // The broker open time is preferred; the UTC time stands in when it is missing or not
    // positive. A bar with neither is left out rather than counted as time 0, which would distort
    // the gaps.
    if (key <= 0) key = _safe_int(bars[i].value("time", Json(0)));
    if (key > 0) keys.push_back(key);
  }
  return chart_feed_reads_cpp::gap_penalty(std::move(keys), timeframe);
}

// Asks the context's resolver for the broker's name of a symbol. Without a resolver, or when it
// fails or answers blank, the symbol comes back exactly as passed in, so a lookup problem doesn't
// stop the read.
std::string LocalMetaChartFeed::_resolve_broker_symbol(const LocalMetaChartContext& context,
                                                       std::string_view symbol) {
  const std::string full = trim(symbol);
  if (!context.resolve_symbol) return std::string(symbol);
  const auto resolved = capture("darid-izor symbol resolver", [&] { return context.resolve_symbol(full); });
  if (resolved.ok && !trim(resolved.data).empty()) return trim(resolved.data);
  return std::string(symbol);
}

// Keeps one client per account signature in a list ordered from least to most recently used. The
// lock covers both lookup and creation, so two threads can't build separate clients for the same
// account. A client dropped from the front lives on while a caller still holds its pointer.
std::shared_ptr<LocalMetaTerminalClient> LocalMetaChartFeed::_client(const LocalMetaChartContext& context) {
  const LocalMetaAccountSignature key = _account_signature(context);
  std::lock_guard lock(cache_lock_);
  for (auto it = client_cache_.begin(); it != client_cache_.end(); ++it) {
    if (it->first != key) continue;
    // Moves the hit to the end without copying it, which marks it as the last to be evicted.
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

// Requests the newest count bars, since position 0 is the current bar. cache_lock_ is already
// released when the terminal is asked, and the temporary pointer from _client keeps the client
// alive for the whole call even if another thread evicts it.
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

// Finds how many seconds the broker clock is ahead of UTC. An offset given in the context wins and
// is not remembered; otherwise it is estimated from the tick time against the current UTC time,
// with the account's last offset as a hint, and falls back to 0.
qint64 LocalMetaChartFeed::_context_offset_sec(const LocalMetaChartContext& context,
                                               const LocalMetaRates& reply) {
  if (context.time_context.is_object()) {
    const auto it = context.time_context.find("broker_utc_offset_sec");
    if (it != context.time_context.end() && !it->is_null()) return to_int(*it).value_or(0);
  }
  const LocalMetaAccountSignature key = _account_signature(context);
  std::optional<qint64> previous;
  {
    // Held just long enough to copy the old value. The estimate runs unlocked, so if two threads
    // estimate for one account, the later write stands.
    std::lock_guard lock(cache_lock_);
    if (const auto it = remembered_offsets_.find(key); it != remembered_offsets_.end()) previous = it->second;
  }
  const qint64 tick_ms = tick_time_msc(reply.tick);
  const qint64 now_ms = reply.utc_now_msc > 0 ? reply.utc_now_msc : clock_->wall_ms();
  std::vector<qint64> samples;
  // Without a tick time the estimator gets no samples and has just the previous offset to go by.
  if (tick_ms > 0) samples.push_back(tick_ms);
  const qint64 offset = estimate_broker_utc_offset_sec(samples, now_ms, previous).value_or(0);
  std::lock_guard lock(cache_lock_);
  remembered_offsets_[key] = offset;
  return offset;
}

// Pairs a terminal reply with its cleaned names and clock offset. The rates it returns have
// positive times in ascending order, which the gap check and normalised_as_converted rely on.
// Equal times are kept, in the order received.
LocalMetaChartFeed::RateRead LocalMetaChartFeed::rate_read(const LocalMetaChartContext& context,
                                                           std::string_view symbol,
                                                           std::string_view broker_symbol,
                                                           std::string_view timeframe, LocalMetaRates reply) {
  RateRead read;
  read.symbol = to_upper(trim(symbol));
  read.broker_symbol = std::string(broker_symbol);
  read.timeframe = to_upper(trim(timeframe));
  if (!reply.rates.empty()) {
    read.offset_sec = _context_offset_sec(context, reply);
    std::erase_if(reply.rates, [](const LocalMetaRate& rate) { return rate.time <= 0; });
    // The terminal answers oldest first; sorting would copy 200,000 rates.
    const auto older = [](const LocalMetaRate& a, const LocalMetaRate& b) { return a.time < b.time; };
    if (!std::is_sorted(reply.rates.begin(), reply.rates.end(), older))
      std::stable_sort(reply.rates.begin(), reply.rates.end(), older);
  }
  read.reply = std::move(reply);
  return read;
}

// Converts a whole reply in one go. The reply is copied, because rate_read filters and may reorder
// the one it is given.
Json LocalMetaChartFeed::_contract_bars_from_rates(const LocalMetaChartContext& context,
                                                   std::string_view symbol, std::string_view broker_symbol,
                                                   std::string_view timeframe, const LocalMetaRates& reply,
                                                   std::string_view source, bool live) {
  return contract_bars(context, rate_read(context, symbol, broker_symbol, timeframe, reply), source, live);
}

// Turns the rates in [begin, end) into bar objects, with end cut to the number of rates, so a
// large read can be converted in pieces. An empty or inverted range gives an empty array.
Json LocalMetaChartFeed::contract_bars(const LocalMetaChartContext& context, const RateRead& read,
                                       std::string_view source, bool live, std::size_t begin,
                                       std::size_t end) const {
  namespace r = chart_feed_reads_cpp;
  const std::vector<LocalMetaRate>& rates = read.reply.rates;
  end = std::min(end, rates.size());
  Json out = Json::array();
  if (begin >= end) return out;
  out.get_ref<Json::array_t&>().reserve(end - begin);
  const qint64 offset = read.offset_sec;
  // Halves go to the even minute: 90 seconds gives 2, and 150 seconds also gives 2.
  const qint64 minutes = static_cast<qint64>(round_half_even(static_cast<double>(offset) / 60.0));
  const std::string src(source);
  const bool stamped = context.runtime_epoch.has_value();
  const qint64 account_id = to_int(context.account_id).value_or(0);
  for (std::size_t i = begin; i < end; ++i) {
    const LocalMetaRate& rate = rates[i];
    // Compared with the full read, not with end, so a piece that stops early contains no current
    // bar.
    const bool live_bar = live && i + 1 == rates.size();
    // Broker time minus the offset is UTC: 1,700,010,000 with an offset of 7,200 gives
    // 1,700,002,800.
    const qint64 utc = rate.time - offset;
    Json bar = Json::object();
    // 22 covers the eighteen fixed fields, the two account stamps, spread and real_volume. A live
    // bar can add six more, so neither kind has to regrow.
    bar.get_ref<Json::object_t&>().reserve(live_bar ? 30 : 22);
    r::append(bar, "symbol", read.symbol);
    r::append(bar, "broker_symbol", read.broker_symbol);
    r::append(bar, "timeframe", read.timeframe);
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
      const LocalMetaRates& reply = read.reply;
      if (!reply.tick.empty()) {
        // Prices that are absent or not above 0 are left out, so readers must expect these keys to
        // be missing.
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

// Builds history bars by one of two routes: through contract_bars and the normaliser, or directly
// from the rates when normalising would change nothing. The direct route recycles bars from spare
// and hands back what is left in unused; the other leaves the spares untouched.
LocalMetaChartFeed::PublishedBars LocalMetaChartFeed::published_history_bars(
    const RateRead& read, std::size_t begin, std::size_t end, const LocalMetaChartContext& started,
    const FeedPair& pair, Json spare) {
  namespace r = chart_feed_reads_cpp;
  const std::vector<LocalMetaRate>& rates = read.reply.rates;
  end = std::min(end, rates.size());
  // Keeps begin from passing end, so end - begin below can't wrap to a huge reserve.
  begin = std::min(begin, end);
  // A missing epoch is published as 0 here, whereas contract_bars leaves the field out.
  const qint64 epoch = started.runtime_epoch.value_or(0);
  const qint64 account = to_int(started.account_id).value_or(0);
  PublishedBars out;
  if (spare.is_array()) out.unused = std::move(spare);
  if (!r::normalised_as_converted(rates, begin, end, read.offset_sec)) {
    out.bars = _normalize_dp_bars(contract_bars(started, read, LOCAL_META_HISTORY_SOURCE, false, begin, end),
                                  pair, &out.used_known_offset);
    for (auto& bar : out.bars) {
      // Stamped after normalising, so both routes end with the same epoch and account values.
      bar[LOCAL_META_RUNTIME_EPOCH_FIELD] = epoch;
      bar[LOCAL_META_ACCOUNT_ID_FIELD] = account;
    }
    return out;
  }
  // What the normaliser makes of the converted bars, built straight from the
  // rates: the same keys in the same order, without 200,000 bars in between.
  out.reusable = true;
  const qint64 minutes = static_cast<qint64>(round_half_even(static_cast<double>(read.offset_sec) / 60.0));
  auto& list = out.bars.get_ref<Json::array_t&>();
  list.reserve(end - begin);
  auto& spares = out.unused.get_ref<Json::array_t&>();
  for (std::size_t i = begin; i < end; ++i) {
    const LocalMetaRate& rate = rates[i];
    const qint64 utc = rate.time - read.offset_sec;
    const double volume = static_cast<double>(rate.tick_volume != 0 ? rate.tick_volume : rate.real_volume);
    Json bar;
    // Just the last spare is tested for each rate. One with another layout is dropped and a fresh
    // bar built in its place, so a poor spare costs one build and can't block the ones behind it.
    if (!spares.empty() && r::is_published_layout(spares.back())) {
      bar = std::move(spares.back());
      spares.pop_back();
      r::overwrite_published(bar, rate, utc, volume, minutes, epoch, account);
    } else {
      if (!spares.empty()) spares.pop_back();
      bar = Json::object();
      auto& fields = static_cast<Json::object_t::Container&>(bar.get_ref<Json::object_t&>());
      fields.reserve(r::kPublishedKeys);
      const auto& keys = r::published_keys();
      // The current field count picks the next key, so the calls below must follow the order of
      // published_keys and number exactly eighteen.
      const auto add = [&](Json value) { fields.emplace_back(keys[fields.size()], std::move(value)); };
      add(utc);
      add(rate.time);
      add(utc);
      add(Json());
      add("");
      add(r::finite_or_zero(rate.open));
      add(r::finite_or_zero(rate.high));
      add(r::finite_or_zero(rate.low));
      add(r::finite_or_zero(rate.close));
      add(volume);
      add(true);
      add(LOCAL_META_HISTORY_SOURCE);
      add("closed");
      add(minutes);
      add(minutes);
      add(minutes * 60);
      add(epoch);
      add(account);
    }
    list.push_back(std::move(bar));
  }
  return out;
}

// The cache holds raw rates, so the bars are built anew on each call with the caller's own source
// and live flag.
Json LocalMetaChartFeed::_read_contract_bars(const LocalMetaChartContext& context, std::string_view symbol,
                                             std::string_view timeframe, int count, std::string_view source,
                                             bool live, bool cache, std::optional<qint64> generation) {
  return contract_bars(context,
                       *read_rates_shared(context, symbol, timeframe, count, source, live, cache, generation),
                       source, live);
}

// Goes from cache to terminal, then gap retry, purge and cache store. The generation is checked
// again after each slow stage, and a caller whose generation is no longer current gets an empty
// read. A terminal failure throws instead.
std::shared_ptr<const LocalMetaChartFeed::RateRead> LocalMetaChartFeed::read_rates_shared(
    const LocalMetaChartContext& context, std::string_view raw_symbol, std::string_view raw_timeframe,
    int count, std::string_view source, bool live, bool cache, std::optional<qint64> generation) {
  namespace r = chart_feed_reads_cpp;
  // An empty read rather than a null pointer, so callers such as _read_contract_bars can
  // dereference the result unchecked.
  const auto empty = std::make_shared<const RateRead>();
  if (!_local_history_generation_is_current(generation, context)) return empty;
  const std::string symbol = to_upper(trim(raw_symbol));
  const std::string timeframe = to_upper(trim(raw_timeframe));
  const std::string broker = _resolve_broker_symbol(context, symbol);
  // The time projection is part of the key because a read carries its computed offset; the same
  // rates under another projection must not be shared.
  const RateKey key{_account_signature(context), _time_projection_signature(context), broker, timeframe};
  // Zero or negative counts ask for one bar, and 100,000 bars of H4 are cut to 60,000.
  const int wanted = std::clamp(count, 1, _history_fetch_cap(timeframe));
  if (cache) {
    std::lock_guard lock(cache_lock_);
    const double now = clock_->monotonic_s();
    rate_cache_.remove_if([&](const auto& entry) {
      return now - entry.second.read_monotonic > LOCAL_META_HISTORY_CACHE_TTL_S;
    });
    for (auto it = rate_cache_.begin(); it != rate_cache_.end(); ++it) {
      // A larger read satisfies a smaller request: one cached for 500 bars serves a request for
      // 200, and the caller receives the whole read.
      if (it->first != key || it->second.count < wanted) continue;
      rate_cache_.splice(rate_cache_.end(), rate_cache_, it);
      if (!_local_history_generation_is_current(generation, context)) return empty;
      return rate_cache_.back().second.read;
    }
  }
  const bool history = source == LOCAL_META_HISTORY_SOURCE;
  std::optional<qint64> token;
  // The current cycle id goes along as the tick cache token for live-source reads alone.
  // live_lock_ is released before the terminal is asked.
  if (live && source == LOCAL_META_LIVE_SOURCE) {
    std::lock_guard lock(live_lock_);
    if (live_cycle_id_ > 0) token = live_cycle_id_;
  }
  auto reply = read_rates(context, broker, timeframe, wanted, token);
  // Tested before the error, so a read that failed after its generation ended returns empty
  // instead of throwing.
  if (!_local_history_generation_is_current(generation, context)) return empty;
  if (!reply.ok) {
    throw std::runtime_error(trim(reply.error).empty() ? "MT5 rates failed for " + broker + "/" + timeframe
                                                       : reply.error);
  }
  auto read =
      std::make_shared<RateRead>(rate_read(context, symbol, broker, timeframe, std::move(reply.data)));
  if (history && !live) {
    const int penalty = r::read_gap_penalty(read->reply.rates, timeframe);
    if (penalty > 0 && _local_history_generation_is_current(generation, context)) {
      // One pause and one retry, giving the terminal time to fill a hole. The calling thread
      // blocks, but no lock is held here.
      QThread::msleep(static_cast<unsigned long>(LOCAL_META_HISTORY_STABILITY_RETRY_DELAY_S * 1000));
      auto again = read_rates(context, broker, timeframe, wanted, std::nullopt);
      // A failed retry is ignored and the first read stands.
      if (again.ok) {
        auto second =
            std::make_shared<RateRead>(rate_read(context, symbol, broker, timeframe, std::move(again.data)));
        const std::size_t size = read->reply.rates.size();
        const std::size_t second_size = second->reply.rates.size();
        const int second_penalty = r::read_gap_penalty(second->reply.rates, timeframe);
        // The retry wins with fewer missing bars, or with the same penalty and more rates. With
        // penalty 3 both times, 500 rates replace 498; a full tie keeps the first read.
        if (second_size > 0 &&
            (second_penalty < penalty || (second_penalty == penalty && second_size > size)))
          read = std::move(second);
      }
    }
  }
  if (!_local_history_generation_is_current(generation, context)) return empty;
  // Done after a history read that brought rates, so stored rows are not purged on the strength of
  // an empty answer.
  if (history && !read->reply.rates.empty()) _purge_misaligned_local_meta_history_cache(symbol, timeframe);
  if (cache) {
    std::lock_guard lock(cache_lock_);
    if (!_local_history_generation_is_current(generation, context)) return empty;
    // Leaves one entry per key, so a larger read replaces the smaller one that could not serve
    // this request.
    rate_cache_.remove_if([&](const auto& entry) { return entry.first == key; });
    // Stores the count asked for, not the count received. If 5,000 were wanted and the terminal
    // had 1,200, the next request for 5,000 still hits. The age runs from the end of the read.
    rate_cache_.push_back({key, RateEntry{wanted, read, clock_->monotonic_s()}});
    while (rate_cache_.size() > LOCAL_META_HISTORY_CACHE_MAX_ENTRIES) rate_cache_.pop_front();
  }
  return read;
}

// Acts on hour timeframes whose grid is wider than an hour; H1, other families and an unknown grid
// of 0 return without touching the store.
void LocalMetaChartFeed::_purge_misaligned_local_meta_history_cache(std::string_view symbol,
                                                                    std::string_view raw_timeframe) {
  const std::string timeframe = to_upper(trim(raw_timeframe));
  if (!store_ || timeframe.empty() || timeframe[0] != 'H') return;
  const qint64 grid = timeframe_seconds(timeframe, 0);
  if (grid <= 3600) return;
  (void)store_->delete_off_grid_bars(LOCAL_META_HISTORY_SOURCE, {{timeframe, grid}}, to_upper(trim(symbol)));
}

// Names no symbol and lists H2 and H4 explicitly, while the per-symbol purge takes its grid from
// whichever H timeframe was read.
void LocalMetaChartFeed::_purge_all_misaligned_local_meta_history_cache() {
  if (!store_) return;
  (void)store_->delete_off_grid_bars(LOCAL_META_HISTORY_SOURCE, {{"H2", 7'200}, {"H4", 14'400}});
}

}  // namespace vantrel
