/*
 * Holds the state of a replay session and guards chart changes against it. The constructor sets up
 * the data provider from the given stores and optional feed. While a session is ready, playing or
 * paused, a context change needs consent and then ends the session.
 */
#include "ui/chart_replay/chart_replay_coordinator.h"

#include <utility>

#include "application/chart_replay/data_provider.h"
#include "application/chart_replay/history_feed.h"

namespace vantrel {

ChartReplayCoordinator::ChartReplayCoordinator(Options options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  // Reads options_ because the argument has been moved from. Without a feed the provider gets a
  // null pointer; otherwise it borrows the adapter owned here.
  if (options_.feed) feed_port_ = std::make_unique<chart_replay::DpReplayHistoryFeed>(*options_.feed);
  chart_replay::ReplayDataProvider::Options provider;
  provider.store = options_.store;
  provider.feed = feed_port_.get();
  provider.history_store = options_.history_store;
  provider.sanitizer = options_.sanitizer;
  provider_ = std::make_unique<chart_replay::ReplayDataProvider>(std::move(provider));
}

ChartReplayCoordinator::~ChartReplayCoordinator() = default;

bool ChartReplayCoordinator::active() const {
  return state_ != ReplaySessionState::idle && state_ != ReplaySessionState::stopped;
}

bool ChartReplayCoordinator::start_requested(int requester_idx) {
  (void)requester_idx;
  return false;
}

bool ChartReplayCoordinator::handle_replay_event(int panel_idx, const std::string& event, qint64 time) {
  (void)panel_idx, (void)event, (void)time;
  return active();
}

bool ChartReplayCoordinator::can_change_chart_context(const std::string& description) {
  const bool holding = state_ == ReplaySessionState::ready || state_ == ReplaySessionState::playing ||
                       state_ == ReplaySessionState::paused;
  if (!holding) return true;
  // A refusal leaves the session as it was; with no callback set, it is stopped without asking.
  if (options_.confirm_change && !options_.confirm_change(description)) return false;
  stop();
  return true;
}

void ChartReplayCoordinator::stop() {
  state_ = ReplaySessionState::stopped;
  control_panel_idx_ = -1;
}

}  // namespace vantrel
