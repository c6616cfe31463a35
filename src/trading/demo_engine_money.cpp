// Demo money: volume quantisation, margin, profit, the account snapshot, the
// deal ledger, balance updates and the close core every close goes through.
// Amounts are USD without conversion; swap and commission are always 0.
#include <QByteArray>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "core/value_rules.h"
#include "trading/demo_engine_query.h"
#include "trading/demo_engine_repo.h"
#include "trading/demo_engine_rows.h"

namespace vantrel {
namespace demo_engine_money_cpp {

// As many decimals as the step shows with eight decimals, trailing zeros off.
int step_decimals(double step) {
  std::string text = format_fixed(step, 8);
  const auto dot = text.find('.');
  if (dot == std::string::npos) return 0;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') return 0;
  return static_cast<int>(text.size() - dot - 1);
}

// A volume on the symbol's step, written with the step's decimals: repeated
// partial closes must not leave 0.19999999999999998 lots.
double on_step(const DemoSymbolSpec& spec, double volume) {
  const double step = spec.volume_step > 0 ? spec.volume_step : 0.01;
  return round_half_even(round_half_even(volume / step) * step, step_decimals(step));
}

// Whether the symbol's base currency is the account's (USDJPY, USDCHF):
// one lot is then the contract size in USD, whatever the price.
bool base_is_account_currency(const std::string& symbol) {
  return symbol.size() == 6 && symbol.compare(0, 3, ACCOUNT_CURRENCY) == 0 &&
         std::all_of(symbol.begin(), symbol.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace demo_engine_money_cpp

namespace demo_rows {

double position_profit_at(const DemoSymbolSpec& spec, const DemoPositionRow& row, double bid, double ask) {
  const double diff = row.type == POSITION_TYPE_SELL ? row.price_open - ask : bid - row.price_open;
  return _profit_for_diff(spec, diff, row.volume);
}

DemoDealRow entry_deal(const DemoPositionRow& position, qint64 order_id) {
  DemoDealRow deal;
  deal.account_no = position.account_no;
  deal.position_id = position.ticket;
  deal.order_id = order_id;
  deal.symbol = position.symbol;
  deal.type = position.type;
  deal.entry = DEAL_ENTRY_IN;
  deal.reason = DEAL_REASON_CLIENT;
  deal.volume = position.volume;
  deal.price = position.price_open;
  deal.comment = position.comment;
  deal.magic = position.magic;
  deal.when = std::make_pair(position.time, position.time_msc);
  return deal;
}

}  // namespace demo_rows

double _quantize_volume(const DemoSymbolSpec& spec, const Json& volume) {
  const auto v = to_finite(volume);
  const double amount = v ? std::fabs(*v) : 0.0;
  if (!(amount > 0)) return 0.0;
  const double step = spec.volume_step > 0 ? spec.volume_step : 0.01;
  double q = round_half_even(amount / step) * step;
  if (q < spec.volume_min - 1e-12) return 0.0;
  if (q > spec.volume_max) q = spec.volume_max;
  return round_half_even(q, demo_engine_money_cpp::step_decimals(step));
}

double _margin_required(double price, double volume, long long leverage, const DemoSymbolSpec& spec) {
  if (!(price > 0) || !(volume > 0) || !std::isfinite(price) || !std::isfinite(volume)) return 0.0;
  const double contract = spec.contract_size > 0 ? spec.contract_size : 1.0;
  const double notional = demo_engine_money_cpp::base_is_account_currency(spec.symbol)
                              ? contract * std::fabs(volume)
                              : std::fabs(price) * contract * std::fabs(volume);
  return notional / static_cast<double>(std::max<long long>(1, leverage));
}

double _profit_for_diff(const DemoSymbolSpec& spec, double diff, double volume) {
  const double pip_size = spec.pip_size();
  if (!(pip_size > 0) || !(spec.pip_value > 0)) return 0.0;
  return diff / pip_size * spec.pip_value * volume;
}

// ---- floating profit and the snapshot

double DemoRepo::_position_profit(std::string_view account_no, const DemoPositionRow& row,
                                  const std::optional<DemoQuote>& quote) {
  auto guard = lock();
  const auto spec = _spec_for_symbol_locked(row.symbol);
  if (!spec) return 0.0;
  std::optional<DemoQuote> q = quote;
  if (!q) q = ok_value(_quote_locked(account_no, *spec));
  const double bid = q ? q->bid : row.price_open;
  const double ask = q ? q->ask : row.price_open;
  return demo_rows::position_profit_at(*spec, row, bid, ask);
}

Json DemoRepo::_account_snapshot_locked(std::string_view account_no) {
  const Json state = ensure_account(account_no);
  const std::string number = trimmed(account_no);
  const qint64 leverage = std::max<qint64>(1, to_int_or(state.value("leverage", Json(100)), 100));
  const double balance = to_number_or(state.value("balance", Json(0.0)), 0.0);

  std::vector<DemoPositionRow> open;
  {
    Query q(*this, std::string("SELECT ") + demo_rows::POSITION_COLUMNS +
                       " FROM demo_positions WHERE account_no = ? AND closed = 0 ORDER BY ticket ASC");
    q.bind({number});
    while (q.step()) open.push_back(demo_rows::read_position(q.statement()));
  }
  struct Priced {
    std::optional<DemoSymbolSpec> spec;
    std::optional<DemoQuote> quote;
  };
  std::map<std::string, Priced> by_symbol;
  double floating = 0.0;
  double margin = 0.0;
  for (const auto& row : open) {
    auto it = by_symbol.find(row.symbol);
    if (it == by_symbol.end()) {
      Priced p;
      p.spec = _spec_for_symbol_locked(row.symbol);
      if (p.spec) p.quote = ok_value(_quote_locked(number, *p.spec));
      it = by_symbol.emplace(row.symbol, std::move(p)).first;
    }
    const Priced& p = it->second;
    if (!p.spec) continue;
    if (p.quote) floating += demo_rows::position_profit_at(*p.spec, row, p.quote->bid, p.quote->ask);
    margin += _margin_required(row.price_open, row.volume, leverage, *p.spec);
  }
  const double equity = balance + floating;
  const double free_margin = equity - margin;
  const double level = margin > 0 ? equity / margin * 100.0 : 0.0;
  std::string currency = trim(state.value("currency", std::string()));
  if (currency.empty()) currency = std::string(ACCOUNT_CURRENCY);
  std::string name = trim(state.value("display_name", std::string()));
  if (name.empty()) name = "vTl-Demo-" + number;
  return {{"login", number},
          {"account_no", number},
          {"balance", demo_rows::round6(balance)},
          {"equity", demo_rows::round6(equity)},
          {"profit", demo_rows::round6(floating)},
          {"margin", demo_rows::round6(margin)},
          {"margin_free", demo_rows::round6(free_margin)},
          {"margin_level", demo_rows::round6(level)},
          {"leverage", leverage},
          {"currency", currency},
          {"name", name}};
}

Result<Json> DemoRepo::account_info(std::string_view account_no) {
  return guarded(Json::object(), [&]() -> Result<Json> {
    _sync_locked(account_no);
    return Result<Json>::success(_account_snapshot_locked(account_no));
  });
}

// ---- ledger

std::pair<qint64, qint64> DemoRepo::when_or_now(std::optional<std::pair<qint64, qint64>> when) const {
  if (!when || when->first <= 0) return now_pair();
  return {when->first, when->second > 0 ? when->second : when->first * 1000};
}

qint64 DemoRepo::_record_deal_locked(const DemoDealRow& deal) {
  const auto [sec, msc] = when_or_now(deal.when);
  begin_write_locked();
  Query q(*this,
          "INSERT INTO demo_deals (account_no, position_id, order_id, symbol, type, entry, reason, volume, "
          "price, profit, swap, commission, magic, comment, time, time_msc) "
          "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 0.0, 0.0, ?, ?, ?, ?)");
  q.bind({trimmed(deal.account_no), deal.position_id, deal.order_id, demo_rows::upper_trimmed(deal.symbol),
          deal.type, deal.entry, deal.reason, deal.volume, deal.price, deal.profit,
          deal.magic != 0 ? deal.magic : static_cast<qint64>(MAGIC), deal.comment, sec, msc});
  q.run();
  return db_.last_insert_rowid();
}

void DemoRepo::_update_balance_locked(std::string_view account_no, double amount) {
  begin_write_locked();
  Query q(*this,
          "UPDATE demo_account_state SET balance = balance + ?, "
          "updated_at = CAST(strftime('%s','now') AS INTEGER) WHERE account_no = ?");
  q.bind({amount, trimmed(account_no)});
  q.run();
}

// ---- close core

Result<Json> DemoRepo::_close_position_locked(std::string_view account_no, const DemoPositionRow& row,
                                              double close_price, int reason, std::optional<double> volume,
                                              std::optional<std::pair<qint64, qint64>> when) {
  const std::string number = trimmed(account_no);
  const auto current = position_row_locked(number, row.ticket);
  if (!current) return Failure{"position not found"};
  const DemoPositionRow& cur = *current;
  if (cur.closed != 0) {
    qint64 deal = 0;
    double deal_volume = 0.0;
    double deal_price = 0.0;
    {
      Query q(*this,
              "SELECT ticket, volume, price FROM demo_deals WHERE account_no = ? AND position_id = ? AND "
              "entry = 1 "
              "ORDER BY time_msc DESC, time DESC, ticket DESC LIMIT 1");
      q.bind({number, cur.ticket});
      if (q.step()) {
        deal = q.statement().column_int64(0);
        deal_volume = q.statement().column_double(1);
        deal_price = q.statement().column_double(2);
      }
    }
    return Result<Json>::success({{"retcode", RETCODE_DONE},
                                  {"order", cur.ticket},
                                  {"position", cur.ticket},
                                  {"deal", deal},
                                  {"volume", deal_volume},
                                  {"price", cur.close_price > 0 ? cur.close_price : deal_price},
                                  {"already_closed", true}});
  }
  const auto spec = _spec_for_symbol_locked(cur.symbol);
  if (!spec) return Failure{"unsupported symbol"};
  if (!(cur.volume > 0)) return Failure{"position volume is invalid"};

  double close_volume = cur.volume;
  if (volume) {
    close_volume = _quantize_volume(*spec, Json(*volume));
    if (!(close_volume > 0)) return Failure{"close volume is invalid"};
    close_volume = std::min(close_volume, cur.volume);
  }
  const double diff =
      cur.type == POSITION_TYPE_SELL ? cur.price_open - close_price : close_price - cur.price_open;
  const double profit = _profit_for_diff(*spec, diff, close_volume);

  auto [sec, msc] = when_or_now(when);
  // A trigger is dated at its bar's open, which can lie before the opening
  // of a position opened inside the bar, or before a partial close or a
  // level change made in it: a close never precedes what its position last did.
  const qint64 last_msc = std::max(cur.time_msc > 0 ? cur.time_msc : cur.time * 1000,
                                   cur.time_update_msc > 0 ? cur.time_update_msc : cur.time_update * 1000);
  if (last_msc > msc) {
    msc = last_msc;
    sec = last_msc / 1000;
  }

  int retcode = RETCODE_DONE;
  begin_write_locked();
  if (close_volume >= cur.volume - 1e-12) {
    Query q(*this,
            "UPDATE demo_positions SET closed = 1, close_time = ?, close_time_msc = ?, close_price = ?, "
            "close_reason = ?, time_update = ?, time_update_msc = ? "
            "WHERE account_no = ? AND ticket = ? AND closed = 0");
    q.bind({sec, msc, close_price, reason, sec, msc, number, cur.ticket});
    if (q.run() == 0) {
      return Result<Json>::success({{"retcode", RETCODE_DONE},
                                    {"order", cur.ticket},
                                    {"position", cur.ticket},
                                    {"deal", 0},
                                    {"volume", 0.0},
                                    {"price", close_price},
                                    {"already_closed", true}});
    }
  } else {
    Query q(*this,
            "UPDATE demo_positions SET volume = ?, time_update = ?, time_update_msc = ? "
            "WHERE account_no = ? AND ticket = ? AND closed = 0 AND ABS(volume - ?) <= 1e-9");
    q.bind({demo_engine_money_cpp::on_step(*spec, std::max(0.0, cur.volume - close_volume)), sec, msc, number,
            cur.ticket, cur.volume});
    if (q.run() == 0) return Failure{"position changed while closing"};
    retcode = RETCODE_DONE_PARTIAL;
  }
  DemoDealRow exit;
  exit.account_no = number;
  exit.position_id = exit.order_id = cur.ticket;
  exit.symbol = cur.symbol;
  exit.type = cur.type;
  exit.entry = DEAL_ENTRY_OUT;
  exit.reason = reason;
  exit.volume = close_volume;
  exit.price = close_price;
  exit.profit = profit;
  exit.comment = cur.comment;
  exit.magic = cur.magic;
  exit.when = std::make_pair(sec, msc);
  const qint64 deal = _record_deal_locked(exit);
  _update_balance_locked(number, profit);
  _invalidate_position_runtime_locked(cur.ticket);
  return Result<Json>::success({{"retcode", retcode},
                                {"order", cur.ticket},
                                {"position", cur.ticket},
                                {"deal", deal},
                                {"volume", close_volume},
                                {"price", close_price}});
}

}  // namespace vantrel
