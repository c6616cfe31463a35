/*
 * Runs the quotes poller thread of a trade account and paints what it reports on the chart panels
 * as spread text, ask line and bid line. A start works out the account's identity and the symbols
 * on screen, then hands them to the running thread or launches a new one. A report is checked for
 * its account and for repeats, its broker time is taken, and its quotes replace the kept ones,
 * from which the panels are painted. When the broker offset changed on the way, the live position
 * rows get their times worked out again. The members poller_, identity_ and symbols_ describe one
 * thread and are set and cleared together.
 */
#include "ui/accounts/darid_izor/quotes.h"

#include <QDeadlineTimer>
#include <QString>
#include <QVariant>

#include <algorithm>
#include <set>
#include <utility>

#include "application/trading_runtime/real_server_quotes.h"
#include "application/trading_runtime/symbol_mappings.h"
#include "charting/native/native_chart_view.h"
#include "core/clock.h"
#include "core/value_rules.h"
#include "local_meta/pollers.h"
#include "storage/sqlite_store.h"
#include "ui/accounts/darid_izor/positions.h"
#include "ui/accounts/darid_izor/quote_lines_source.h"
#include "ui/accounts/darid_izor_context.h"
#include "ui/accounts/trade_accounts.h"
#include "ui/chart_panel/chart_panel.h"
#include "ui/common/background_threads.h"
#include "ui/common/window_constants.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_feature.h"
#include "ui/positions/positions_monitor.h"

namespace vantrel {

namespace darid_izor_quotes_cpp {

// The kept quote of one symbol as the panels show it, worked out once per apply.
struct ShownQuote {
  std::string symbol;
  QString qsymbol;
  QString spread;
  // Empty when the quote gives no readable price; the panel's line for that side is then cleared
  // rather than left at an old price.
  std::optional<double> ask;
  std::optional<double> bid;
  QString bid_text;
};

// The five quote-line settings, read once for a whole apply.
struct LineSettings {
  bool show_ask = true;
  bool show_bid = true;
  QString ask_color;
  QString bid_color;  // empty: the chart's own price-line colour
};

LineSettings read_line_settings(const DaridIzorQuoteLines& lines) {
  LineSettings settings;
  settings.show_ask = lines._real_server_show_ask_line_enabled();
  settings.show_bid = lines._real_server_show_bid_line_instead_of_price_line_enabled();
  settings.ask_color = lines._real_server_ask_line_color();
  if (lines._real_server_apply_bid_line_color_enabled())
    settings.bid_color = lines._real_server_bid_line_color();
  return settings;
}

// The first kept quote of the panel's symbol on the panel; none: its quote lines go.
void paint_panel(ChartPanel& panel, const std::vector<ShownQuote>& shown, const LineSettings& settings,
                 const DaridIzorQuoteLines& lines) {
  // Symbols are compared by the matching rule instead of by equality, so more than one quote can
  // fit a panel; the order of `shown` decides which one it takes.
  const std::string symbol = panel.symbol().toStdString();
  const auto match = std::find_if(shown.begin(), shown.end(), [&](const ShownQuote& item) {
    return _real_server_symbols_match(symbol, item.symbol);
  });
  if (match == shown.end()) return lines.clear_panel_quote_lines(panel, true, true, true);
  // Without both prices the spread shown before stays.
  if (!match->spread.isEmpty()) panel.set_real_server_spread_text(match->spread, match->qsymbol, true);
  // The spread text belongs to the panel and is set before this check, so a panel without a view
  // still gets it.
  charting::NativeChartView* view = panel.view();
  if (!view) return;
  // A setting switched off and a missing price end the same way, in a clear, so a line drawn
  // earlier does not linger. With both settings on and a quote holding only a bid of 1.1, the ask
  // line goes and the bid is shown at 1.1.
  if (settings.show_ask && match->ask) {
    view->price_lines().set_ask_line_state(true, *match->ask, QString(), settings.ask_color);
  } else {
    view->price_lines().clear_ask_line();
  }
  if (settings.show_bid && match->bid) {
    view->price_lines().set_override(true, *match->bid, match->bid_text, settings.bid_color);
  } else {
    view->price_lines().clear_override();
  }
}

// The cache file is read on every save: it is written again only for a new
// offset or after this long, as the saver itself would.
constexpr qint64 TIME_CACHE_RESAVE_MS = 60'000;

}  // namespace darid_izor_quotes_cpp

namespace mwlmq = darid_izor_quotes_cpp;

// `alive_` is the receiver of the thread's connections that call into this object. Qt drops a
// connection with its receiver, queued calls included, so the lambdas holding `this` do not run
// once the object is gone.
DaridIzorQuotes::DaridIzorQuotes(DaridIzorPollerDependencies deps, PositionsMonitor& monitor)
    : d_(std::move(deps)), monitor_(monitor), alive_(std::make_unique<QObject>()) {}

DaridIzorQuotes::~DaridIzorQuotes() {
  // The window's shutdown waits for the thread; it only needs asking.
  if (LocalMetaQuotesPollerThread* thread = quotes_poller()) thread->stop();
}

// The cast holds because `launch` is the one place here that puts a thread into `poller_`, and it
// creates this type.
LocalMetaQuotesPollerThread* DaridIzorQuotes::quotes_poller() const {
  return static_cast<LocalMetaQuotesPollerThread*>(poller_.data());
}

// Names the step like "DaridIzorQuotes._local_meta_quote_texts" and reduces its outcome to a bool.
// The callers here drop that bool and carry on with their next step.
bool DaridIzorQuotes::step(const char* name, const std::function<void()>& body) {
  return static_cast<bool>(capture(std::string("DaridIzorQuotes.") + name, body));
}

// Looks the symbol up trimmed and in upper case, so " eurusd " finds EURUSD. A missing entry or
// one that is not an object gives an empty object, and the caller gets a copy.
Json DaridIzorQuotes::kept_quote(const std::string& symbol) const {
  const auto it = last_quotes_.find(to_upper(trim(symbol)));
  return it != last_quotes_.end() && it->is_object() ? *it : Json::object();
}

// ---- symbols

std::vector<std::string> DaridIzorQuotes::_local_meta_visible_quote_symbols(long long account_id) {
  // An id of zero or less stands for the selected account, here as in the start below.
  TradeAccounts& accounts = d_.trade_accounts;
  if (account_id <= 0) account_id = accounts._selected_trade_account_local_id();
  const AccountSymbolSnapshot snapshot = accounts.symbol_snapshot(account_id);
  // The thread asks the terminal, so each chart symbol is resolved through the account's own
  // symbol snapshot. Blank text stays blank and is left out by the callers.
  const auto broker_of = [&](const std::string& text) {
    const std::string symbol = to_upper(trim(text));
    return symbol.empty() ? symbol : resolve_trade_symbol(symbol, snapshot);
  };
  std::vector<std::string> symbols;
  for (ChartPanel* panel : d_.panels) {
    if (!panel) continue;
    if (std::string broker = broker_of(panel->symbol().toStdString()); !broker.empty())
      symbols.push_back(std::move(broker));
  }
  // The primary chart's symbol is only a fallback for when no panel gave one.
  if (symbols.empty()) {
    if (std::string broker = broker_of(d_.trade_accounts.primary_chart_symbol()); !broker.empty())
      symbols.push_back(std::move(broker));
  }
  // The start compares this list with `symbols_` by vector equality, order included, to see
  // whether the running thread needs new symbols.
  return normalize_quote_symbols(symbols);
}

// ---- start, stop, finished

void DaridIzorQuotes::_start_local_meta_quotes_poller(long long account_id) {
  TradeAccounts& accounts = d_.trade_accounts;
  if (account_id <= 0) account_id = accounts._selected_trade_account_local_id();
  // Without a selected account there is nothing to start, and a running thread is left as it is.
  // The cases below, where the context, the identity or the symbols are lacking, stop it and clear
  // the panels instead.
  if (account_id <= 0) return;
  const DaridIzorContext& context = d_.darid_izor_context;
  if (!context._is_local_meta_trade_context()) return _stop_local_meta_quotes_poller(true);
  const std::optional<Json> record = d_.store.get_local_meta_account_cache(account_id);
  const std::optional<LocalMetaPollerIdentity> identity =
      record ? local_meta_poller_identity(account_id, *record) : std::nullopt;
  if (!identity) return _stop_local_meta_quotes_poller(true);
  const std::vector<std::string> symbols = _local_meta_visible_quote_symbols(account_id);
  if (symbols.empty()) return _stop_local_meta_quotes_poller(true);

  // Other symbols on screen go to the running thread: a new one would cost
  // a wait on the GUI thread while the old one ends its terminal call.
  if (LocalMetaQuotesPollerThread* running = quotes_poller();
      running && identity_ && *identity_ == *identity) {
    // Same account and terminal, other symbols: going from EURUSD to EURUSD and GBPUSD only
    // updates the list, and the thread keeps running.
    if (symbols != symbols_) {
      running->update_symbols(symbols);
      symbols_ = symbols;
    }
    // A thread that has ended but has not been forgotten yet still matches the identity; it falls
    // through to be replaced.
    if (running->isRunning()) return;
  }
  // The panels are not cleared here, so the prices shown stay until the new thread's first report.
  // The stop also drops the last signature, so that report is not taken for a repeat.
  _stop_local_meta_quotes_poller(false);
  // Done before the launch, so a cached broker time can serve until the first report brings its
  // own.
  remember_cached_time_context(account_id, *record);
  (void)launch(*identity, symbols);
}

bool DaridIzorQuotes::launch(const LocalMetaPollerIdentity& identity,
                             const std::vector<std::string>& symbols) {
  auto* thread = new LocalMetaQuotesPollerThread(
      identity.terminal_path, identity.account_number, identity.account_id, symbols,
      d_.cadence.local_quotes_ms, 60'000, identity.server_name, nullptr);
  ++pollers_created_;
  // Set before the thread starts, because the reports connected below are accepted only while
  // `poller_` is the thread they came from.
  poller_ = thread;
  identity_ = identity;
  symbols_ = symbols;
  // A guarded pointer: it turns null when the thread object is deleted, so the lambdas below can
  // outlast the thread without touching freed memory.
  const QPointer<LocalMetaQuotesPollerThread> heard(thread);
  connect_current_poller_reports(
      thread, alive_.get(), [this, heard] { return heard && heard.data() == poller_.data(); },
      [this](const Json& payload) {
        (void)step("_on_local_meta_quotes_snapshot", [&] { _on_local_meta_quotes_snapshot(payload); });
      },
      [this](const Json& payload) {
        (void)step("_on_local_meta_quotes_poll_failed", [&] { _on_local_meta_quotes_poll_failed(payload); });
      });
  thread->setProperty(LOCAL_META_POLLER_KIND_PROPERTY, QStringLiteral("quotes"));
  // Queued to `alive_`, so the handler runs on the GUI thread although the signal comes from the
  // ending one. It is connected ahead of the deleteLater below, so the thread object still exists
  // when the handler compares pointers.
  QObject::connect(
      thread, &QThread::finished, alive_.get(),
      [this, heard] {
        (void)step("_on_local_meta_poller_finished_signal", [&] {
          // The monitor's shared poller, when there is one, handles the end of both kinds of
          // thread and is told which kind this was; otherwise the members are cleared here
          // directly.
          if (DaridIzorPoller* shared = monitor_.local_meta_poller()) {
            shared->_on_local_meta_poller_finished_signal(heard.data(), "quotes");
          } else {
            forget_finished_poller(heard.data());
          }
        });
      },
      Qt::QueuedConnection);
  // Without a parent it outlives a window that goes while it is in a terminal call.
  QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
  d_.threads.track(
      thread,
      [heard] {
        if (heard) heard->stop();
      },
      LOCAL_META_QUOTES_POLLER_SLOT);
  thread->start();
  // A thread that already finished counts as started: its finished signal does the clean-up.
  if (thread->isRunning() || thread->isFinished()) return true;
  // The start failed, so no finished signal will come. The members are rolled back, or the next
  // start would find a matching identity for a thread that does not run, and the object is deleted
  // by hand.
  poller_ = nullptr;
  identity_.reset();
  symbols_.clear();
  thread->deleteLater();
  return false;
}

void DaridIzorQuotes::_stop_local_meta_quotes_poller(bool clear_panels) {
  // Taken before `poller_` is cleared. From then on, reports of this thread no longer match the
  // current poller.
  const QPointer<LocalMetaQuotesPollerThread> thread = quotes_poller();
  poller_ = nullptr;
  identity_.reset();
  symbols_.clear();
  // A new thread may report the very same quotes; with the old signature kept they would be
  // dropped as a repeat and not painted.
  last_signature_ = Json();
  if (clear_panels) _clear_local_meta_quote_panels();
  if (!thread) return;
  // Disconnected before the wait, so a thread still inside a terminal call
  // cannot paint the panels again.
  QObject::disconnect(thread.data(), &LocalMetaPollerThread::snapshotReady, alive_.get(), nullptr);
  // Only the two report signals are cut. The finished connections stay, since the thread still
  // deletes itself through them.
  QObject::disconnect(thread.data(), &LocalMetaPollerThread::failed, alive_.get(), nullptr);
  thread->stop();
  // The wait blocks the GUI thread, so it is bounded. A thread that takes longer runs on until its
  // call returns, then ends and is deleted.
  if (thread->isRunning()) (void)thread->wait(QDeadlineTimer(LOCAL_META_POLLER_STOP_WAIT_MS));
}

void DaridIzorQuotes::forget_finished_poller(QThread* thread) {
  // A late finish must not clear the state of a successor: if thread A was replaced by B and A
  // ends afterwards, `poller_` holds B and nothing changes.
  if (!thread || poller_.data() != thread) return;
  poller_ = nullptr;
  identity_.reset();
  symbols_.clear();
}

// ---- painting

void DaridIzorQuotes::_clear_local_meta_quote_panels(bool clear_spread, bool clear_ask, bool clear_bid,
                                                     bool clear_cache) {
  if (clear_cache) {
    // Quotes and signature go together; otherwise the next report with the same signature would be
    // skipped while the cache is empty.
    last_quotes_ = Json::object();
    last_signature_ = Json();
  }
  for (ChartPanel* panel : d_.panels)
    if (panel) d_.quote_lines.clear_panel_quote_lines(*panel, clear_spread, clear_ask, clear_bid);
}

void DaridIzorQuotes::_refresh_local_meta_quotes_for_visible_panels() {
  const DaridIzorContext& context = d_.darid_izor_context;
  // The start and the repaint below are separate steps, so the panels are repainted from the cache
  // even when the poller was not started.
  if (!context._is_local_meta_trade_context()) return;
  (void)step("_start_local_meta_quotes_poller", [this] { _start_local_meta_quotes_poller(); });
  (void)step("_refresh_local_meta_quote_panels_from_cache",
             [this] { _refresh_local_meta_quote_panels_from_cache(); });
}

void DaridIzorQuotes::_refresh_local_meta_quote_panels_from_cache() {
  if (last_quotes_.empty()) {
    // With no quotes kept there is nothing to paint, but a bid line whose setting was just
    // switched off still has to go. Spread, ask and cache are left alone.
    if (!d_.quote_lines._real_server_show_bid_line_instead_of_price_line_enabled())
      _clear_local_meta_quote_panels(false, false, true, false);
    return;
  }
  // A copy, because the apply step replaces `last_quotes_` and its argument should not refer to
  // the object being replaced.
  const Json kept = last_quotes_;
  _apply_local_meta_quotes_to_panels(kept);
}

void DaridIzorQuotes::_apply_local_meta_quotes_to_panels(const Json& quotes) {
  const DaridIzorContext& context = d_.darid_izor_context;
  if (!context._is_local_meta_trade_context()) return _clear_local_meta_quote_panels();
  DaridIzorQuoteLines& lines = d_.quote_lines;
  Json kept = Json::object();
  if (quotes.is_object()) {
    for (const auto& [key, quote] : quotes.items()) {
      if (!quote.is_object()) continue;
      // The terminal's names become the system symbols the charts use. A quote without one is left
      // out, and when two names lead to the same system symbol, the later one in the iteration
      // replaces the earlier.
      const std::string system = lines._local_meta_quote_system_symbol(key, quote);
      if (system.empty()) continue;
      Json copy = quote;
      copy["symbol"] = system;
      kept[system] = std::move(copy);
    }
  }
  // Replaced as a whole, not merged: a symbol absent from these quotes is no longer kept, and
  // panels showing it lose their quote lines in the painting below.
  last_quotes_ = std::move(kept);

  const mwlmq::LineSettings settings = mwlmq::read_line_settings(lines);
  std::vector<mwlmq::ShownQuote> shown;
  for (const auto& [system, quote] : last_quotes_.items()) {
    mwlmq::ShownQuote item{system, QString::fromStdString(system), {}, {}, {}, {}};
    (void)step("_local_meta_quote_texts", [&] {
      item.spread = lines._format_real_server_spread_text(system, quote);
      item.ask = _real_server_quote_float(quote, {"ask"});
      item.bid = _real_server_quote_float(quote, {"bid"});
      if (item.bid) item.bid_text = lines._format_real_server_price_text(system, quote, *item.bid);
    });
    // Added even when the step above stopped half-way. Whatever was not filled in stays empty and
    // is treated as a missing price or text.
    shown.push_back(std::move(item));
  }
  for (ChartPanel* panel : d_.panels)
    if (panel) mwlmq::paint_panel(*panel, shown, settings, lines);
}

// ---- reports

void DaridIzorQuotes::_on_local_meta_quotes_snapshot(const Json& payload) {
  const DaridIzorContext& context = d_.darid_izor_context;
  if (!context._is_local_meta_trade_context()) return;
  const Json report = payload.is_object() ? payload : Json::object();
  long long account_id = to_int(report.value("account_id", Json(0))).value_or(0);
  const long long selected = d_.trade_accounts._selected_trade_account_local_id();
  // A report of an account that is no longer selected may still arrive after a switch; it is
  // dropped. A report without an account id is taken as the selected account's.
  if (account_id > 0 && account_id != selected) return;
  if (account_id <= 0) account_id = selected;
  const Json signature = report.value("signature", Json());
  // An equal signature means nothing new, so the whole report is skipped, its broker time
  // included. A report without a signature is handled each time.
  if (!signature.is_null()) {
    if (signature == last_signature_) return;
    last_signature_ = signature;
  }
  ++snapshots_taken_;

  // Read before the time context is taken, because that step overwrites it; the comparison at the
  // end needs the old value.
  const std::optional<qint64> previous = context.last_broker_offset_sec();
  const Json time_context = report.value("broker_time_context", Json());
  if (time_context.is_object() && !time_context.empty())
    (void)step("_store_local_meta_broker_time_context", [&] { take_time_context(account_id, time_context); });

  Json quotes = Json::object();
  const Json given = report.value("quotes", Json::object());
  if (given.is_object())
    for (const auto& [key, quote] : given.items()) quotes[to_upper(trim(key))] = quote;
  (void)step("_apply_local_meta_quotes_to_panels", [&] { _apply_local_meta_quotes_to_panels(quotes); });

  const std::optional<qint64> offset = context.last_broker_offset_sec();
  // The first known offset counts as a change too: from none to 10800 the rows are reworked, from
  // 10800 to 10800 they are not.
  if (offset && offset != previous)
    (void)step("_local_meta_broker_offset_changed", [this] { follow_offset_change(); });
}

void DaridIzorQuotes::_on_local_meta_quotes_poll_failed(const Json& payload) {
  // The panels keep the last quote until the next report or a stop: a
  // missed tick is no reason to take the prices off the charts.
  (void)payload;
  ++failures_heard_;
}

// ---- broker time

void DaridIzorQuotes::remember_cached_time_context(long long account_id, const Json& record) {
  (void)step("_remember_cached_local_meta_time_context", [&] {
    const Json cached = d_.darid_izor_context._remember_cached_local_meta_time_context(account_id, record);
    if (!cached.is_object() || cached.empty()) return;
    TradeAccounts& accounts = d_.trade_accounts;
    // Broker times are kept under the monitor's account key, so without a key there is nowhere to
    // put the cached context.
    const std::optional<std::string> key = monitor_._get_trade_monitor_account_key();
    if (!key || key->empty()) return;
    // A fresher context of a report stays.
    if (!accounts.broker_time_context_for(*key).empty()) return;
    accounts.remember_broker_time_context(cached, *key);
  });
}

void DaridIzorQuotes::take_time_context(long long account_id, const Json& context) {
  TradeAccounts& accounts = d_.trade_accounts;
  const std::optional<std::string> key = monitor_._get_trade_monitor_account_key();
  if (!key || key->empty()) return;
  accounts.remember_broker_time_context(context, *key);
  // Read back after storing, so the offset and the saved cache come from what the accounts hold,
  // not from the raw report. Without an offset there, neither the last offset nor the cache file
  // changes.
  const Json stored = accounts.broker_time_context_for(*key);
  const std::optional<long long> offset = to_int(stored.value("broker_utc_offset_sec", Json()));
  if (!offset) return;
  DaridIzorContext& darid_izor = d_.darid_izor_context;
  darid_izor.set_last_broker_offset_sec(*offset);
  const qint64 now = d_.clock.wall_ms();
  // With an unchanged offset saved at 100000 ms, a report at 130000 writes nothing and one at
  // 160000 saves again; a new offset is saved at once.
  if (saved_offset_ != offset || now - saved_ms_ >= mwlmq::TIME_CACHE_RESAVE_MS) {
    darid_izor._save_local_meta_time_context(account_id, stored);
    saved_offset_ = offset;
    saved_ms_ = now;
  }
}

void DaridIzorQuotes::follow_offset_change() {
  const std::optional<std::string> key = monitor_._get_trade_monitor_account_key();
  // The shared pointer keeps the old rows alive while the new ones, built apart from them, are
  // stored in their place.
  const std::shared_ptr<const Json> live = monitor_.live_trades_positions();
  if (key && !key->empty() && live && live->is_array() && !live->empty()) {
    // The rows' times went to UTC under the old offset, or under none before
    // the first quotes; they are worked out again from the broker times they
    // keep, so Live Trades shows them on the chart's clock and the drawings
    // start at the corrected chart time. An unchanged terminal sends no
    // report that would do it.
    TradeAccounts& accounts = d_.trade_accounts;
    // One conversion is prepared for the whole pass; where none is given, each row is converted on
    // its own through the accounts.
    const auto to_utc = accounts.broker_time_to_utc_for_pass(*key);
    Json rows = Json::array();
    std::set<long long> tickets;
    for (const Json& row : *live) {
      if (!row.is_object()) continue;
      // Every valid ticket is handed to the drawings sync as one to draw again, since the start
      // time of each drawing may have moved.
      if (const qint64 ticket = position_ticket(row); ticket > 0) tickets.insert(ticket);
      Json shown = row;
      for (const char* prefix : {"time", "time_update"}) {
        if (to_utc) {
          to_utc(shown, prefix);
        } else {
          shown = accounts.broker_time_to_utc(shown, *key, prefix);
        }
      }
      rows.push_back(std::move(shown));
    }
    (void)step("_store_local_meta_positions", [&] {
      // Stored before the tables are refreshed, so that they show the corrected times.
      monitor_.store_local_meta_positions(rows, *key);
      monitor_.refresh_position_tables();
    });
    (void)step("_local_meta_sync_auto_rr_from_positions",
               [&] { d_.positions._local_meta_sync_auto_rr_from_positions(*key, rows, tickets); });
  }
  // Independent of the positions above: the history is refreshed even when no position is open,
  // but only if its window has been opened.
  const TradeHistoryDock* history = d_.trade_history.dock();
  if (history && history->window_opened())
    (void)step("_schedule_trade_history_auto_refresh", [this] {
      d_.trade_history.schedule_refresh(LOCAL_META_BROKER_TIME_REFRESH_REASON,
                                        LOCAL_META_BROKER_TIME_REFRESH_DELAY_MS);
    });
}

// ---- the families' doors

void PositionsMonitor::set_local_meta_quotes(std::unique_ptr<DaridIzorQuotes> quotes) {
  // The member's deleter is a different type from the default one of the argument, so the pointer
  // is released and taken over instead of being moved. An earlier object is destroyed by the
  // reset.
  local_meta_quotes_.reset(quotes.release());
}

// Defined here, where the class is complete, so that its destructor runs; code that only has a
// forward declaration can still own the object.
void DaridIzorPollerDelete::operator()(DaridIzorQuotes* quotes) const {
  delete quotes;
}

void PositionsMonitor::start_local_meta_quotes_poller(long long account_id) {
  // Until the window has handed over the quotes object, this and the two functions below do
  // nothing.
  if (local_meta_quotes_)
    (void)_step("_start_local_meta_quotes_poller",
                [&] { local_meta_quotes_->_start_local_meta_quotes_poller(account_id); });
}

void PositionsMonitor::stop_local_meta_quotes_poller(bool clear_panels) {
  if (local_meta_quotes_)
    (void)_step("_stop_local_meta_quotes_poller",
                [&] { local_meta_quotes_->_stop_local_meta_quotes_poller(clear_panels); });
}

void PositionsMonitor::forget_local_meta_quotes_poller(QThread* thread) {
  if (local_meta_quotes_) local_meta_quotes_->forget_finished_poller(thread);
}

}  // namespace vantrel
