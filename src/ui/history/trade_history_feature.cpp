/*
 * Keeps the closed-trade rows with their error, update time and revision, and runs the workers
 * that fetch them or make them ready. A refresh request goes to the dock, which exists between
 * install and uninstall; outside that span such calls do nothing or answer false. Both kinds of
 * worker end in one delivery step that stamps the request token on the answer and emits it. That
 * step does not store the rows; they change only through set_rows or reset.
 */
#include "ui/history/trade_history_feature.h"

#include <algorithm>
#include <utility>

#include "application/trading_runtime/trade_connection.h"
#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "ui/history/trade_history_dock.h"
#include "ui/history/trade_history_shown_rows.h"
#include "ui/trade_tables/trade_dock_frame.h"

namespace vantrel {

// The references are read from d_, not from the parameter, which has been moved from by then; d_
// must therefore stay declared before them. A null connection or clock is not tested here.
TradeHistoryFeature::TradeHistoryFeature(Dependencies dependencies, QObject* parent)
    : QObject(parent),
      d_(std::move(dependencies)),
      connection_(*d_.connection),
      clock_(*d_.clock),
      scheduler_(d_.scheduler ? *d_.scheduler : qt_scheduler()),
      launcher_(d_.launcher),
      rows_(trade_history_list(Json::array())) {}

// Defined here because the header only forward-declares TradeHistoryDock, and the unique_ptr needs
// the complete type to delete it.
TradeHistoryFeature::~TradeHistoryFeature() = default;

void TradeHistoryFeature::install() {
  if (dock_) return;
  // Stored before its install runs, so code that asks for dock() during the install already finds
  // it.
  dock_ = std::make_unique<TradeHistoryDock>(*this);
  dock_->install();
}

void TradeHistoryFeature::uninstall() {
  dock_.reset();
}

ShellPrompts& TradeHistoryFeature::prompts() const {
  return d_.frame->prompts();
}

void TradeHistoryFeature::open() {
  if (dock_) dock_->_open_trade_history_window();
}

void TradeHistoryFeature::refresh(bool force, const std::string& source) {
  if (dock_) dock_->refresh_rows(force, source);
}

bool TradeHistoryFeature::inflight() const {
  return dock_ && dock_->fetch_inflight();
}

bool TradeHistoryFeature::overlays_shown() const {
  return dock_ && dock_->overlays_shown();
}

void TradeHistoryFeature::refresh_overlays() {
  if (dock_) dock_->refresh_overlays();
}

void TradeHistoryFeature::redraw_window(bool allow_defer) {
  if (dock_) dock_->_refresh_trade_history_window(allow_defer);
}

void TradeHistoryFeature::set_rows(Json rows) {
  set_rows(trade_history_list(rows.is_array() ? std::move(rows) : Json::array()));
}

void TradeHistoryFeature::set_rows(std::shared_ptr<const Json> rows) {
  // The list let go here may be the last holder of thousands of rows: it goes to a worker to be freed.
  rows_ = rows && rows->is_array() ? std::move(rows) : trade_history_list(Json::array());
  // Raised before the signal, so a slot that compares revisions sees the new number.
  ++rows_revision_;
  emit rows_changed();
}

void TradeHistoryFeature::mark_updated() {
  last_update_ms_ = clock_.wall_ms();
}

void TradeHistoryFeature::reset() {
  ++request_token_;
  // The same revision: the redraw that follows a switch compares the size.
  rows_ = trade_history_list(Json::array());
  last_error_.clear();
  last_update_ms_ = 0;
  if (dock_) dock_->clear_expanded_ids();
}

void TradeHistoryFeature::schedule_refresh(const std::string& reason, int delay_ms) {
  // Two calls with a 500 ms delay take tokens 1 and 2; when the first timer fires it finds 2 and
  // does nothing, and the second refreshes.
  const long long token = ++auto_refresh_token_;
  std::string source = trim(reason);
  if (source.empty()) source = "auto";
  const auto run = [this, token, source] {
    // A later schedule superseded this one.
    if (token == auto_refresh_token_) refresh(true, source);
  };
  // Zero or a negative delay refreshes within this call, and the raised token still cancels a
  // refresh that was waiting.
  const int delay = std::max(0, delay_ms);
  if (delay == 0) return run();
  if (!scheduler_.single_shot(delay, this, run)) run();
}

void TradeHistoryFeature::start_fetch(TradeHistoryFetchJob job, long long token, TradeHistoryPrepare prepare) {
  // Only shared lists come back: the GUI thread neither copies nor frees the rows.
  auto work = [job = std::move(job), prepare = std::move(prepare)] {
    Result<Json> fetched = fetch_trade_history_rows(job);
    TradeHistoryAnswer answer;
    answer.ok = fetched.ok;
    answer.error = std::move(fetched.error);
    answer.fetched =
        trade_history_list(fetched.ok && fetched.data.is_array() ? std::move(fetched.data) : Json::array());
    // A failed preparation leaves ok true and prepared null, so a receiver must test prepared
    // separately.
    if (answer.ok && prepare) {
      Result<Json> ready = capture("TradeHistoryFeature._TradeHistoryWorker.prepare",
                                   [&] { return prepare(*answer.fetched); });
      if (ready.ok) answer.prepared = trade_history_list(std::move(ready.data));
    }
    return answer;
  };
  run_off_thread(
      this, "TradeHistoryFeature._TradeHistoryWorker.run", std::move(work),
      [this, token](const Result<TradeHistoryAnswer>& answer) { deliver(token, answer); }, launcher_);
}

// Unlike start_fetch, this calls prepare without testing it, so it must not be empty.
void TradeHistoryFeature::start_prepare(std::shared_ptr<const Json> fetched, long long token,
                                        TradeHistoryPrepare prepare) {
  auto work = [fetched = std::move(fetched), prepare = std::move(prepare)] {
    TradeHistoryAnswer answer;
    answer.ok = true;
    answer.fetched = fetched ? fetched : trade_history_list(Json::array());
    Result<Json> ready =
        capture("TradeHistoryFeature._TradeHistoryWorker.prepare", [&] { return prepare(*answer.fetched); });
    if (ready.ok) answer.prepared = trade_history_list(std::move(ready.data));
    return answer;
  };
  run_off_thread(
      this, "TradeHistoryFeature._TradeHistoryWorker.prepare", std::move(work),
      [this, token](const Result<TradeHistoryAnswer>& answer) { deliver(token, answer); }, launcher_);
}

// Stale answers are emitted too: a receiver has to compare the token with request_token() itself.
void TradeHistoryFeature::deliver(long long token, const Result<TradeHistoryAnswer>& answer) {
  TradeHistoryAnswer delivered;
  // The outer ok covers the worker's run, the inner one the fetch.
  if (answer.ok) delivered = answer.data;
  else delivered.error = answer.error;
  delivered.token = token;
  if (!delivered.fetched) delivered.fetched = trade_history_list(Json::array());
  emit fetched(delivered);
}

}  // namespace vantrel
