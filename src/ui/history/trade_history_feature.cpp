#include "ui/history/trade_history_feature.h"

#include <algorithm>
#include <utility>

#include "core/clock.h"
#include "core/scheduler.h"
#include "core/value_rules.h"
#include "ui/trade_connection.h"

namespace vantrel {

TradeHistoryFeature::TradeHistoryFeature(const TradeConnection& connection, const Clock& clock,
                                         Scheduler* scheduler, Launcher launcher, QObject* parent)
    : QObject(parent),
      connection_(connection),
      clock_(clock),
      scheduler_(scheduler ? *scheduler : qt_scheduler()),
      launcher_(std::move(launcher)) {}

TradeHistoryFeature::~TradeHistoryFeature() = default;

void TradeHistoryFeature::set_rows(Json rows) {
  rows_ = std::make_shared<const Json>(rows.is_array() ? std::move(rows) : Json::array());
  ++rows_revision_;
  emit rows_changed();
}

void TradeHistoryFeature::mark_updated() {
  last_update_ms_ = clock_.wall_ms();
}

void TradeHistoryFeature::reset() {
  ++request_token_;
  // The same revision: the redraw that follows a switch compares the size.
  rows_ = std::make_shared<const Json>(Json::array());
  last_error_.clear();
  last_update_ms_ = 0;
}

void TradeHistoryFeature::schedule_refresh(const std::string& reason, int delay_ms) {
  const long long token = ++auto_refresh_token_;
  std::string source = trim(reason);
  if (source.empty()) source = "auto";
  const auto run = [this, token, source] {
    // A later schedule superseded this one.
    if (token == auto_refresh_token_) refresh(true, source);
  };
  const int delay = std::max(0, delay_ms);
  if (delay == 0) return run();
  if (!scheduler_.single_shot(delay, this, run)) run();
}

void TradeHistoryFeature::start_fetch(TradeHistoryFetchJob job, long long token) {
  run_off_thread(
      this, "MainWindow._TradeHistoryWorker.run",
      [job = std::move(job)] { return fetch_trade_history_rows(job); },
      [this, token](const Result<Json>& answer) {
        TradeHistoryAnswer delivered;
        delivered.token = token;
        delivered.ok = answer.ok;
        delivered.rows = answer.ok && answer.data.is_array() ? answer.data : Json::array();
        delivered.error = answer.error;
        emit fetched(delivered);
      },
      launcher_);
}

}  // namespace vantrel
